// Version texts of the system: the lines the version box shows, set by each
// program at start-up (the shell's own until then).
#include <string>
#include <string_view>

#include "lib/keys.h"

namespace {
std::string g_version_line = "Version       : 4.10 /N";
std::string g_date_line = "Date          : 10/22/90";
}  // namespace

void set_version_texts(std::string_view version_line, std::string_view date_line) {
  g_version_line = std::string(version_line);
  g_date_line = std::string(date_line);
}

const std::string& version_line() { return g_version_line; }
const std::string& version_date_line() { return g_date_line; }
