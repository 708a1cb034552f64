/*
 * Chooses a pair of switch texts by free memory, lets command-line arguments replace either one,
 * and sets the result among the fixed arguments for starting the record manager. The switches stay
 * text throughout. A value becomes a number only for its range check, so a refused argument leaves
 * the earlier choice standing.
 */
#include "shell/switches.h"

#include <cctype>

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // Only the text is folded to upper case, so the prefix has to be given in upper case.
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The one- or two-digit value after the three prefix characters, or -1
// when the fourth character is not a digit 1-9. The text of the value is
// returned through `digits`.
int switch_value(std::string_view arg, std::string& digits) {
  if (arg.size() < 4 || arg[3] < '1' || arg[3] > '9') return -1;
  digits.assign(1, arg[3]);
  if (arg.size() >= 5 && is_digit(arg[4])) digits.push_back(arg[4]);
  return std::stoi(digits);
}

void apply_one(std::string& target, std::string_view arg, const char* prefix, int low, int high) {
  std::string digits;
  int value = switch_value(arg, digits);
  // The -1 for a malformed value lies below both low limits and is refused here as well. "/m:645"
  // yields the digits "64", which fit 40-64, and is stored as "/M:64".
  if (value >= low && value <= high) target = std::string(prefix) + digits;
}

}  // namespace

RmSwitches default_rm_switches(long free_bytes) {
  if (free_bytes >= 500000) return {"/M:48", "/B:16"};
  return {"/M:40", "/B:5"};
}

void apply_switch_args(RmSwitches& sw, std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (starts_with_nocase(arg, "/M:"))
      apply_one(sw.memory, arg, "/M:", 40, 64);
    else if (starts_with_nocase(arg, "/B:"))
      apply_one(sw.buffer, arg, "/B:", 5, 32);
  }
}

std::string transaction_switch(std::string_view program_dir) {
  std::string_view dir = program_dir;
  if (dir.size() >= 2 && dir[1] == ':' && std::isalpha(static_cast<unsigned char>(dir[0])))
    dir.remove_prefix(2);
  return "/T:" + std::string(dir) + "\\BTRIEVE.TRN";
}

std::vector<std::string> rm_start_args(const RmSwitches& sw, std::string_view program_dir) {
  return {sw.memory, "/P:4096", transaction_switch(program_dir), sw.buffer, "/F:100", "/E"};
}
