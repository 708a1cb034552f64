// Files of the build-time compilers (tools/rescomp, tools/helpc): listing a
// directory of sources, reading a whole file, and writing one so that a
// failed run never leaves it half-written. Paths are host paths, handled
// through the platform's file layer; results are 0 or a DOS error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The start of a message about a place in a source: "file:line: ".
std::string source_place(const std::string& file, int line);

// The directory with a closing "/" (unchanged when it has one or is empty).
std::string directory_with_slash(const std::string& directory);

// The names (no directory) of the plain files of `directory` that match
// `pattern` ("*.res"), sorted. No match is 0 with an empty list.
int list_source_files(const std::string& directory, const char* pattern,
                      std::vector<std::string>& names);

// Reads each file of `directory` matching `pattern` in name order and hands
// it to `use` (its name, its path, its text), stopping at the first `use`
// that does not return 0. 0; 1 with `error` set when the directory cannot be
// listed ("<directory>: cannot list the <what> (DOS error N)") or a file
// cannot be read ("<path>: cannot be read (DOS error N)"); or what `use`
// returned.
int for_each_source_file(
    const std::string& directory, const char* pattern, const char* what, std::string& error,
    const std::function<int(const std::string& name, const std::string& path,
                            const std::string& text)>& use);

// The whole contents of a file.
int read_host_file(const std::string& path, std::string& text);
int read_host_file(const std::string& path, std::vector<uint8_t>& bytes);

// Puts the finished file `temporary` in the place of `path` (an old file
// there is removed first).
int replace_host_file(const std::string& temporary, const std::string& path);

// Writes `bytes` to path + ".new" and then replaces `path` with it; on any
// failure the temporary file is removed and `path` is left as it was.
int write_host_file(const std::string& path, const std::vector<uint8_t>& bytes);
