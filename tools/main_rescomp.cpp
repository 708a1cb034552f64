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
#include "platform/dosfs.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: rescomp --out <base directory> <source directory>\n"
               "       rescomp --check <source directory>\n"
               "       rescomp --dump <data file> <index file>\n");
  return 2;
}

int read_file(const std::string& path, std::vector<uint8_t>& bytes) {
  plat::DosFile file;
  int error = file.open(path, plat::OpenMode::kRead);
  if (error != 0) return error;
  bytes.assign(static_cast<size_t>(file.size() > 0 ? file.size() : 0), 0);
  size_t done = 0;
  error = file.read(bytes, done);
  bytes.resize(done);
  return error;
}

// Writes beside the target and renames over it, so that a failed run never
// leaves a half-written file.
int write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temporary = path + ".new";
  plat::DosFile file;
  int error = file.create(temporary);
  if (error != 0) return error;
  size_t done = 0;
  error = file.write(bytes, done);
  if (error == 0 && done != bytes.size()) error = plat::kErrDiskFull;
  int closed = file.close();
  if (error == 0) error = closed;
  if (error == 0) {
    if (plat::file_exists(path)) error = plat::delete_file(path);
    if (error == 0) error = plat::rename_file(temporary, path);
  }
  if (error != 0) plat::delete_file(temporary);
  return error;
}

int compile(const std::string& base, const std::string& sources) {
  std::vector<ResourceSource> resources;
  std::string error;
  if (parse_resource_directory(sources, resources, error) != 0) {
    std::fprintf(stderr, "rescomp: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> data, index;
  if (build_resource_files(resources, data, index, error) != 0) {
    std::fprintf(stderr, "rescomp: %s\n", error.c_str());
    return 1;
  }
  std::string dir = base;
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  int e = write_file(dir + "Tlv4Scr.dat", data);
  if (e == 0) e = write_file(dir + "Tlv4Scr.ndx", index);
  if (e != 0) {
    std::fprintf(stderr, "rescomp: cannot write the resource files in %s (DOS error %d)\n",
                 base.c_str(), e);
    return 1;
  }
  std::printf("rescomp: %zu resources, %zu bytes of data\n", resources.size(), data.size());
  return 0;
}

int check(const std::string& sources) {
  std::vector<ResourceSource> resources;
  std::string error;
  if (parse_resource_directory(sources, resources, error) != 0) {
    std::fprintf(stderr, "rescomp: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int dump(const std::string& data_path, const std::string& index_path) {
  std::vector<uint8_t> data, index;
  int e = read_file(data_path, data);
  if (e != 0) {
    std::fprintf(stderr, "rescomp: cannot read %s (DOS error %d)\n", data_path.c_str(), e);
    return 1;
  }
  e = read_file(index_path, index);
  if (e != 0) {
    std::fprintf(stderr, "rescomp: cannot read %s (DOS error %d)\n", index_path.c_str(), e);
    return 1;
  }
  std::string text, error;
  if (dump_resource_files(data, index, text, error) != 0) {
    std::fprintf(stderr, "rescomp: %s\n", error.c_str());
    return 1;
  }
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
