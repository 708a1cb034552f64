// Small ZIP archives for the installer's and the unpacker's tests, written
// with libzip: ordinary files, links, any entry name, stored or deflated.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tlv4test {

struct ZipMember {
  std::string name;
  std::string data;           // the file's bytes, or a link's target
  uint32_t mode = S_IFREG | 0644;
  int64_t mtime = 0;          // 0: now
};

// Writes the archive (false when libzip refuses). `stored` keeps the data
// uncompressed, so that a test can find and damage it in the file.
bool write_zip(const std::string& path, const std::vector<ZipMember>& members, bool stored = false);

}  // namespace tlv4test
