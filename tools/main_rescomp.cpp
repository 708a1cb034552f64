// rescomp: compiles the resource sources (data/resources/*.res) into the
// resource pair Tlv4Scr.dat / Tlv4Scr.ndx, and dumps a pair back to text.
//
//   rescomp --out <base directory> <source directory>
//   rescomp --check <source directory>
//   rescomp --dump <Tlv4Scr.dat> <Tlv4Scr.ndx>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/resource.h"
#include "lib/sourcefiles.h"

namespace {

// Returns 2, so a script can tell a wrong command line from a run that failed, which gives 1.
int usage() {
  std::fprintf(stderr,
               "usage: rescomp --out <base directory> <source directory>\n"
               "       rescomp --check <source directory>\n"
               "       rescomp --dump <data file> <index file>\n");
  return 2;
}

// Prints what went wrong; the tool's answer for it.
int failed(const std::string& error) {
  std::fprintf(stderr, "rescomp: %s\n", error.c_str());
  return 1;
}

// Parses and builds both files in memory before it writes either one, so an error in the sources
// leaves an existing pair in base as it was.
int compile(const std::string& base, const std::string& sources) {
  std::vector<ResourceSource> resources;
  std::string error;
  if (parse_resource_directory(sources, resources, error) != 0) return failed(error);
  std::vector<uint8_t> data, index;
  if (build_resource_files(resources, data, index, error) != 0) return failed(error);
  std::string dir = directory_with_slash(base);
  int e = write_host_file(dir + "Tlv4Scr.dat", data);
  // Skipped when the data file could not be written; e then still holds that first error for the
  // message below.
  if (e == 0) e = write_host_file(dir + "Tlv4Scr.ndx", index);
  if (e != 0) {
    std::fprintf(stderr, "rescomp: cannot write the resource files in %s (DOS error %d)\n",
                 base.c_str(), e);
    return 1;
  }
  std::printf("rescomp: %zu resources, %zu bytes of data\n", resources.size(), data.size());
  return 0;
}

// Stops after parsing and prints nothing on success. An error that only build_resource_files
// detects shows up with --out, not here.
int check(const std::string& sources) {
  std::vector<ResourceSource> resources;
  std::string error;
  if (parse_resource_directory(sources, resources, error) != 0) return failed(error);
  return 0;
}

// Takes the data file first, then the index. Text reaches stdout only after the whole pair is
// decoded, so a failed dump prints no partial text there.
int dump(const std::string& data_path, const std::string& index_path) {
  std::vector<uint8_t> data, index;
  int e = read_host_file(data_path, data);
  if (e != 0) {
    std::fprintf(stderr, "rescomp: cannot read %s (DOS error %d)\n", data_path.c_str(), e);
    return 1;
  }
  e = read_host_file(index_path, index);
  if (e != 0) {
    std::fprintf(stderr, "rescomp: cannot read %s (DOS error %d)\n", index_path.c_str(), e);
    return 1;
  }
  std::string text, error;
  if (dump_resource_files(data, index, text, error) != 0) return failed(error);
  // Written by length rather than as a format string, so percent signs and zero bytes in the text
  // do not disturb the output.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--out") == 0) return compile(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return check(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--dump") == 0) return dump(argv[2], argv[3]);
  return usage();
}
