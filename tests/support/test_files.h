// Files that tests write and read back: whole files, a compiled resource
// pair put in place and opened, and what a program prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tlv4test {

// A new empty directory under /tmp named after `stem`
// ("/tmp/<stem>-XXXXXX"), or "" when none can be made.
std::string make_temp_dir(const std::string& stem);

// Removes a directory made by make_temp_dir with all it holds (nothing for "").
void remove_temp_dir(const std::string& directory);

// The whole file as bytes in a string ("" when it cannot be read).
std::string read_file_text(const std::string& path);

// Writes the bytes as the whole file: false when it cannot be written.
bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes a compiled pair (build_resource_files) as Tlv4Scr.dat and
// Tlv4Scr.ndx in `directory` and opens it: 0, -1 when a file cannot be
// written, or the status of open_resources.
int open_resource_pair(const std::string& directory, const std::vector<uint8_t>& data,
                       const std::vector<uint8_t>& index);

// Runs a program (no shell) with the arguments and waits for it: its exit
// code (-1 when it could not run or did not exit), what it wrote on
// standard output and standard error in `output`.
int run_program_output(const std::string& program, const std::vector<std::string>& args,
                       std::string& output);

}  // namespace tlv4test
