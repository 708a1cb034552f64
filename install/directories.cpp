#include "install/directories.h"

#include <cctype>

#include "platform/dosfs.h"

namespace {

// The current directory of a drive as a DOS path ("C:\WORK"); the root
// for a drive that is not the current one.
std::string drive_directory(char drive) {
  if (plat::current_drive() == drive) {
    std::string current = plat::current_directory();
    if (plat::path_drive(current) == drive) return current;
  }
  return std::string(1, drive) + ":\\";
}

void strip_trailing_backslash(std::string& path) {
  while (path.size() > 2 && path.back() == '\\') path.pop_back();
  if (path.size() == 3 && path[1] == ':' && path[2] == '\\') path.pop_back();
}

// Makes each missing directory of a DOS path ("C:\A\B").
bool make_directories(const std::string& path) {
  for (size_t at = 3; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '\\') continue;
    std::string part = path.substr(0, at);
    if (part.back() == '\\') continue;
    if (plat::directory_exists(part)) continue;
    if (plat::make_directory(part) != plat::kDosOk) return false;
  }
  return plat::directory_exists(path);
}

}  // namespace

bool accept_directory(std::string& path) {
  if (path.empty() || !std::isalpha(static_cast<unsigned char>(path[0]))) return false;
  char drive = char(std::toupper(static_cast<unsigned char>(path[0])));
  if (path.size() >= 2 && path[1] != ':') return false;
  if (path.find(':', 2) != std::string::npos) return false;
  if (plat::drive_ready(drive) != plat::kDosOk) return false;
  if (path.size() <= 3) {
    if (path.size() == 3 && path[2] != '\\') return false;
    if (path.size() < 3) path = drive_directory(drive);
  } else {
    if (path[2] != '\\') {   // "C:TLV4": below the drive's current directory
      std::string base = drive_directory(drive);
      strip_trailing_backslash(base);
      path = base + "\\" + path.substr(2);
    }
    strip_trailing_backslash(path);
    if (!make_directories(path)) return false;
  }
  strip_trailing_backslash(path);
  return true;
}

