/*
 * Reads the program's sources line by line, so a pattern cannot match across a line break.
 */
#include "tests/support/code_scan.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

int scan_code(const std::regex& pattern,
              const std::function<void(const std::string& place, const std::smatch& match)>& visit) {
  int matches = 0;
  for (const char* top : {"lib", "shell", "modules", "outside", "install"}) {
    fs::path root = fs::path(TLV4_SOURCE_DIR) / top;
    // A missing directory is passed over, as the iterator would throw on it.
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::string file = fs::relative(entry.path(), TLV4_SOURCE_DIR).string();
      std::ifstream in(entry.path(), std::ios::binary);
      std::string line;
      int line_number = 0;
      while (std::getline(in, line)) {
        ++line_number;
        // Several matches on one line are counted and visited separately. A match points into
        // `line`, so a visitor must copy what it wants to keep.
        for (std::sregex_iterator m(line.begin(), line.end(), pattern), end; m != end; ++m) {
          ++matches;
          visit(file + ":" + std::to_string(line_number), *m);
        }
      }
    }
  }
  return matches;
}
