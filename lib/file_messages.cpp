// Record-manager statuses shown to the user: the status message of a status
// and the box that names a file in use. The record-manager layer
// (lib/recmgr.h) answers statuses only; screens show them through here.
#include "lib/file_messages.h"

#include <algorithm>
#include <string>
#include <vector>

#include "lib/keys.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screen.h"

namespace {

void show_message_number(int number) { show_message(number, nullptr); }

}  // namespace

int open_files(int* handles, int& status, const int* list) {
  int flags = 0;
  int file = open_file_list(handles, status, list, &flags);
  if (file == 0) return 0;
  if (status == kStatusFileInUse || status == kStatusPermission) show_file_in_use(file, flags);
  else show_file_status(status);
  return file;
}

int show_file_status(int status, int) {
  show_message_number(file_status_message(status));
  return 0;
}

void show_file_in_use(int file_number, int open_flags) {
  if (file_number == kFileGnrl) {
    show_message_number(Res(1013));
    return;
  }
  // List 222: item 0 the template for a shared open, item 1 for an exclusive
  // one, item n + 1 the description of file n.
  std::vector<std::string> list;
  load_text_list(Res(222), list);
  bool exclusive = (open_flags & 0xFF00) == kOpenExclusive;
  std::string templ = list.size() > (exclusive ? 1u : 0u) ? list[exclusive ? 1 : 0] : "%s";
  std::string description = file_number >= 1 && static_cast<size_t>(file_number) + 1 < list.size()
                                ? list[file_number + 1]
                                : std::string(file_name(file_number));
  std::string text;
  size_t mark = templ.find("%s");
  if (mark == std::string::npos)
    text = templ + " " + description;
  else
    text = templ.substr(0, mark) + description + templ.substr(mark + 2);
  // Centred in a box of at least 64 columns; a long text is wrapped at
  // blanks over the box's five rows.
  constexpr int kMaxLine = 70;
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t blank = text.find(' ', at);
    std::string word = text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
    at = blank == std::string::npos ? text.size() : blank + 1;
    while (word.size() > static_cast<size_t>(kMaxLine)) {
      if (!line.empty()) lines.push_back(line), line.clear();
      lines.push_back(word.substr(0, kMaxLine));
      word.erase(0, kMaxLine);
    }
    if (!line.empty() && line.size() + 1 + word.size() > static_cast<size_t>(kMaxLine))
      lines.push_back(line), line.clear();
    if (!word.empty()) line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  if (lines.size() > 5) lines.resize(5);
  size_t longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, l.size());
  int width = std::max(64, static_cast<int>(longest) + 6);
  int left = (80 - width) / 2;
  ScopedWindow window;
  if (window.open(5, 7, left, 13, left + width - 1) != 0) return;
  show_window(*window);
  int first_row = 3 - static_cast<int>(lines.size() - 1) / 2;
  for (size_t i = 0; i < lines.size(); ++i) {
    int column = 1 + (width - 2 - static_cast<int>(lines[i].size())) / 2;
    write_in_window(*window, lines[i], first_row + static_cast<int>(i), column, window->interior_attr);
  }
  for (;;) {
    int key = get_key();
    if (key == kKeyEnter || key == kKeyMouse) break;
  }
}
