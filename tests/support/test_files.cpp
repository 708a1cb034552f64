#include "tests/support/test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/resource.h"

namespace tlv4test {

std::string make_temp_dir(const std::string& stem) {
  std::string pattern = "/tmp/" + stem + "-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

void remove_temp_dir(const std::string& directory) {
  if (directory.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

std::string read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  return bool(out);
}

int open_resource_pair(const std::string& directory, const std::vector<uint8_t>& data,
                       const std::vector<uint8_t>& index) {
  std::string dir = directory;
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  if (!write_file_bytes(dir + "Tlv4Scr.dat", data) || !write_file_bytes(dir + "Tlv4Scr.ndx", index))
    return -1;
  return open_resources((dir + "Tlv4Scr.dat").c_str());
}

}  // namespace tlv4test
