// Help topics and the Help Index, and the compiler of their sources.
#include "lib/help.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "lib/record.h"
#include "lib/calc.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "lib/sourcefiles.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "recman/engine.h"
#include "recman/keys.h"

// ---- Records ---------------------------------------------------------------------

namespace {

void put_text(HelpRecord& r, std::string_view text) {
  size_t n = std::min(text.size(), size_t(kHelpTextSize - 1));
  std::memcpy(r.bytes + kHelpTextOffset, text.data(), n);
  r.bytes[kHelpTextOffset + n] = 0;
}

}  // namespace

HelpRecord help_header_record(int topic, int width, int line_count) {
  HelpRecord r;
  put_i16(r.bytes + kHelpTopicOffset, topic);
  put_i16(r.bytes + kHelpLineOffset, 0);
  put_i16(r.bytes + kHelpWidthOffset, width);
  put_text(r, std::to_string(line_count));
  return r;
}

HelpRecord help_line_record(int topic, int line, std::string_view text) {
  HelpRecord r;
  put_i16(r.bytes + kHelpTopicOffset, topic);
  put_i16(r.bytes + kHelpLineOffset, line);
  put_text(r, text);
  return r;
}

int16_t help_record_topic(const HelpRecord& record) {
  return get_i16(record.bytes + kHelpTopicOffset);
}
int16_t help_record_line(const HelpRecord& record) { return get_i16(record.bytes + kHelpLineOffset); }
int help_record_width(const HelpRecord& record) {
  return get_u16(record.bytes + kHelpWidthOffset);
}
std::string help_record_text(const HelpRecord& record) {
  const char* text = reinterpret_cast<const char*>(record.bytes + kHelpTextOffset);
  return std::string(text, strnlen(text, kHelpTextSize));
}

// ---- Reading a topic ----------------------------------------------------------------

namespace {

struct Topic {
  int width = 0;
  int line_count = 0;
  std::vector<std::string> lines;
};

int help_file_number(int file_choice) {
  return file_choice == kHelpFromIndexFile ? kFileNdx : kFileDtl;
}

// Opens the help file of file_choice: 0 with the handle, or shows 604.
int open_help_file(int file_choice, RecordFile& file) {
  int status = file.open(help_file_number(file_choice), kHelpRecordLength, kOpenReadOnly);
  if (status != 0) {
    show_message(Res(604));
    return status;
  }
  return 0;
}

// Reads the header and the lines of a topic: 0, 4 when the header is
// missing, or another status of the record manager.
int read_topic(int handle, int topic, Topic& out) {
  uint8_t key[4] = {};
  HelpRecord record;
  put_i16(key, topic);
  put_i16(key + 2, 0);
  int status = read_record(kHelpRecordLength, record.bytes, key, handle, kOpGetEqual);
  if (status != 0) return status;
  out.width = std::clamp(help_record_width(record), 1, kHelpMaxWidth);
  out.line_count = std::clamp(std::atoi(help_record_text(record).c_str()), 0, 32767);
  out.lines.clear();
  if (out.line_count == 0) return 0;
  put_i16(key, topic);
  put_i16(key + 2, 1);
  status = read_record(kHelpRecordLength, record.bytes, key, handle, kOpGetEqual);
  while (status == 0 && help_record_topic(record) == topic &&
         int(out.lines.size()) < out.line_count) {
    out.lines.push_back(help_record_text(record));
    status = read_record(kHelpRecordLength, record.bytes, key, handle, kOpGetNext);
  }
  return 0;
}

// The window of a shown topic and the line at its top.
struct TopicView {
  ScopedWindow window;
  const Topic* topic = nullptr;
  int page = 0;       // interior rows
  int first = 0;      // index of the line on the first row
  bool scrolls = false;
  uint8_t attribute = 0;
};

int last_first(const TopicView& v) { return std::max(0, v.topic->line_count - v.page); }

void draw_row(TopicView& v, int row) {
  int interior = v.window->right - v.window->left - 1;
  std::string text(size_t(interior), ' ');
  size_t index = size_t(v.first + row - 1);
  if (index < v.topic->lines.size()) {
    const std::string& line = v.topic->lines[index];
    text.replace(0, std::min(line.size(), text.size()), line.substr(0, text.size()));
  }
  write_in_window(*v.window, text, row, 1, v.attribute);
}

void draw_page(TopicView& v) {
  for (int row = 1; row <= v.page; ++row) draw_row(v, row);
  if (v.scrolls) set_vertical_thumb(*v.window, v.first);
}

void go_to(TopicView& v, int first) {
  first = std::clamp(first, 0, last_first(v));
  if (first == v.first) return;
  if (first == v.first + 1) {
    ++v.first;
    scroll_window(*v.window, 1);
    draw_row(v, v.page);
    set_vertical_thumb(*v.window, v.first);
  } else if (first == v.first - 1) {
    --v.first;
    scroll_window(*v.window, -1);
    draw_row(v, 1);
    set_vertical_thumb(*v.window, v.first);
  } else {
    v.first = first;
    draw_page(v);
  }
}

// Acts on a movement key; false when the key is not one.
bool move_view(TopicView& v, int key) {
  switch (key) {
    case kKeyHome: case kKeyCtrlHome: go_to(v, 0); return true;
    case kKeyEnd: case kKeyCtrlEnd: go_to(v, last_first(v)); return true;
    case kKeyPgUp: go_to(v, v.first - v.page); return true;
    case kKeyPgDn: go_to(v, v.first + v.page); return true;
    case kKeyUp: go_to(v, v.first - 1); return true;
    case kKeyDown: go_to(v, v.first + 1); return true;
    default: return false;
  }
}

// A left press on the scroll bar: the key it reports, repeated while the
// button is held, or the line its thumb was dragged to.
void bar_click(TopicView& v) {
  int answer = scroll_bar_click(*v.window, g_mouse.row, g_mouse.column);
  if (answer == 0) {
    wait_for_release();
    return;
  }
  if (answer < 300) {
    go_to(v, thumb_line(*v.window, true, answer));
    wait_for_release();
    return;
  }
  move_view(v, answer);
  // Held down: the key again, paced, while the pointer stays on the cell
  // pressed (a page key stops when the thumb reaches the pointer).
  const int press_row = g_mouse.row, press_column = g_mouse.column;
  const int cell = press_row - v.window->top - 1;
  auto still_applies = [&] {
    int row = 0, column = 0;
    if (!(mouse_position_and_buttons(row, column) & 1)) return false;
    if (row != press_row || column != press_column) return false;
    int thumb = v.window->scroll.vertical_thumb;
    if (answer == kKeyPgUp) return cell < thumb;
    if (answer == kKeyPgDn) return cell > thumb;
    return true;
  };
  while (still_applies()) {
    repeat_pace(answer, 4);
    if (!still_applies()) break;
    int before = v.first;
    move_view(v, answer);
    if (v.first == before) break;   // at the end
  }
  wait_for_release();
}

void run_topic(const Topic& topic) {
  TopicView v;
  v.topic = &topic;
  int lines = topic.line_count;
  int left = 36 - topic.width / 2;
  int right = left + topic.width + 6;
  int top = 1, bottom = 23;
  v.scrolls = lines > kHelpMaxUnscrolled;
  if (!v.scrolls) {
    top = 11 - lines / 2;
    bottom = top + lines + 2;
  }
  if (v.window.open(4, top, left, bottom, right, kBoxSingle, 1, ' ', " Help ") != 0) return;
  v.attribute = v.window->interior_attr;
  v.page = bottom - top - 1;
  if (v.scrolls) {
    set_window_scroll_region(*v.window, 1, 1, bottom - top - 1, right - left - 1);
    show_vertical_bar(*v.window, last_first(v) + 1);
  }
  draw_page(v);
  show_window(*v.window);
  for (;;) {
    int key = get_key(false, !v.scrolls);
    if (key == kKeyEsc) break;
    if (key == kKeyMouse) {
      if (g_mouse.buttons == kButtonRight || g_mouse.buttons == kButtonRightDouble) {
        wait_for_release();
        break;
      }
      if (v.scrolls && g_mouse.buttons == kButtonLeft) bar_click(v);
      else wait_for_release();
      continue;
    }
    if (v.scrolls) move_view(v, key);
  }
}

}  // namespace

void show_help_topic(int topic, int file_choice) {
  Topic t;
  int status = 0;
  {
    RecordFile file;
    if (open_help_file(file_choice, file) != 0) return;
    status = read_topic(file.handle(), topic, t);
  }
  if (status == kStatusKeyNotFound || status == kStatusEndOfFile) {
    show_message(Res(644));
    return;
  }
  if (status != 0) {
    show_file_status(status);
    return;
  }
  run_topic(t);
}

// ---- The Help Index -------------------------------------------------------------------

namespace {

constexpr int kIndexWidth = 38;

void draw_index_entry(Window& window, const PickItem& item, uint8_t attribute, int row) {
  std::string text = " " + item.text;
  text.resize(size_t(kIndexWidth), ' ');
  write_in_window(window, text, row, 1, attribute);
}

}  // namespace

void help_index() {
  PickList list;
  {
    RecordFile file;
    if (open_help_file(kHelpFromIndexFile, file) != 0) return;
    uint8_t key[4] = {};
    HelpRecord record;
    put_i16(key, kHelpIndexTopic);
    put_i16(key + 2, 1);
    int status = file.read(kOpGetEqual, record.bytes, key);
    int number = 0;
    while (status == 0 && help_record_topic(record) == kHelpIndexTopic) {
      pick_list_add(list, help_record_text(record), ++number);
      status = file.read(kOpGetNext, record.bytes, key);
    }
  }
  if (list.count == 0) {
    show_message(Res(644));
    return;
  }
  ScopedWindow window;
  if (open_pick_window(*window, 3, 18, kIndexWidth, 1, list, " Help Index ") != 0) return;
  show_window(*window);
  int row = 1;
  PickItem* start = list.first;
  for (;;) {
    int answer = pick_from_list(*window, list, draw_index_entry, window->interior_attr, 1, start, row);
    if (answer != kPickChosen || !list.current) break;
    start = list.current;
    show_help_topic(list.current->value, kHelpFromIndexFile);
  }
}

int help_key(int key, int help_number, KeyTable* key_table) {
  if (key_table) redraw_key_line(*key_table);
  if (key == kKeyShiftF1) help_index();
  else show_help_topic(help_number, kHelpFromTopicFile);
  if (key_table) redraw_key_line(*key_table);
  return kKeyEsc;
}

void install_help_keys() { set_default_key_handler(kKeyShiftF2, calculator_key_handler); }

namespace {
[[maybe_unused]] const bool g_help_keys_installed = (install_help_keys(), true);
}  // namespace

// ---- The source compiler ----------------------------------------------------------------

namespace {

// UTF-8 to code page 437; false (with the column) when a character has no code.
bool to_cp437(std::string_view text, std::string& out, int& bad_column) {
  out.clear();
  int column = 0;
  while (!text.empty()) {
    size_t used = 0;
    char32_t ch = plat::decode_utf8(text, used);
    if (used == 0) used = text.size();
    int code = plat::unicode_to_cp437(ch);
    if (code <= 0 || ch == 0xFFFD) {
      bad_column = column;
      return false;
    }
    out.push_back(char(code));
    text.remove_prefix(used);
    ++column;
  }
  return true;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return trim_right(s);
}

bool parse_number(std::string_view text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

constexpr int kIndexEntryMax = kIndexWidth - 1;
constexpr int kMaxTopicLines = 32767;

int finish_topic(HelpTopicSource* topic, std::string& error) {
  if (!topic) return 0;
  while (!topic->lines.empty() && topic->lines.back().empty()) topic->lines.pop_back();
  if (topic->lines.empty()) {
    error = source_place(topic->file, topic->line) + "topic " + std::to_string(topic->number) +
            " has no text";
    return 1;
  }
  return 0;
}

}  // namespace

int parse_help_source(std::string_view text, const std::string& file_name,
                      std::vector<HelpTopicSource>& out, std::string& error) {
  std::istringstream in{std::string(text)};
  std::string raw;
  int line_number = 0;
  size_t first_new = out.size();
  HelpTopicSource* current = nullptr;
  auto fail = [&](const std::string& what) {
    error = source_place(file_name, line_number) + what;
    out.resize(first_new);
    return 1;
  };
  while (std::getline(in, raw)) {
    ++line_number;
    std::string_view line = trim_right(raw);
    if (line.find('\t') != std::string_view::npos) return fail("tab character (use blanks)");
    if (!line.empty() && line.front() == '#') continue;
    if (!line.empty() && line.front() == '@') {
      if (finish_topic(current, error) != 0) {
        out.resize(first_new);
        return 1;
      }
      size_t space = line.find(' ');
      std::string_view kind = line.substr(1, space == std::string_view::npos ? line.npos : space - 1);
      std::string_view rest = space == std::string_view::npos ? "" : trim(line.substr(space));
      size_t end = rest.find(' ');
      std::string_view number_text = rest.substr(0, end);
      std::string_view title = end == std::string_view::npos ? "" : trim(rest.substr(end));
      HelpTopicSource topic;
      if (kind == "topic") topic.file_choice = kHelpFromTopicFile;
      else if (kind == "index") topic.file_choice = kHelpFromIndexFile;
      else return fail("unknown block \"@" + std::string(kind) + "\" (use @topic or @index)");
      if (!parse_number(number_text, topic.number) || topic.number < 1 || topic.number > 32767)
        return fail("topic number must be 1..32767");
      int bad = 0;
      if (title.empty()) return fail("topic " + std::to_string(topic.number) + " needs a title");
      if (!to_cp437(title, topic.title, bad))
        return fail("title: character " + std::to_string(bad + 1) + " has no code page 437 form");
      if (topic.file_choice == kHelpFromIndexFile && int(topic.title.size()) > kIndexEntryMax)
        return fail("index title longer than " + std::to_string(kIndexEntryMax) + " characters");
      topic.file = file_name;
      topic.line = line_number;
      out.push_back(std::move(topic));
      current = &out.back();
      continue;
    }
    if (!line.empty() && line.front() == '|') {
      if (!current) return fail("text line outside a topic");
      std::string converted;
      int bad = 0;
      if (!to_cp437(line.substr(1), converted, bad))
        return fail("character " + std::to_string(bad + 2) + " has no code page 437 form");
      if (int(converted.size()) > kHelpMaxWidth)
        return fail("line longer than " + std::to_string(kHelpMaxWidth) + " characters");
      if (int(current->lines.size()) >= kMaxTopicLines) return fail("topic has too many lines");
      current->lines.push_back(std::move(converted));
      continue;
    }
    if (!trim(line).empty())
      return fail("text lines begin with \"|\", comments with \"#\"");
  }
  if (finish_topic(current, error) != 0) {
    out.resize(first_new);
    return 1;
  }
  return 0;
}

int parse_help_directory(const std::string& host_directory, std::vector<HelpTopicSource>& out,
                         std::string& error) {
  out.clear();
  int status = for_each_source_file(
      host_directory, "*.hlp", "help sources", error,
      [&](const std::string& name, const std::string&, const std::string& text) {
        return parse_help_source(text, name, out, error);
      });
  if (status != 0) return 1;
  std::map<std::pair<int, int>, const HelpTopicSource*> seen;
  std::set<int> entries;
  for (const HelpTopicSource& t : out) {
    auto [it, fresh] = seen.emplace(std::make_pair(t.file_choice, t.number), &t);
    if (!fresh) {
      error = source_place(t.file, t.line) + (t.file_choice == kHelpFromIndexFile ? "index " : "topic ") +
              std::to_string(t.number) + " is already defined at " + it->second->file + ":" +
              std::to_string(it->second->line);
      return 1;
    }
    if (t.file_choice == kHelpFromIndexFile) entries.insert(t.number);
  }
  int expected = 1;
  for (int n : entries) {
    if (n != expected) {
      error = "index entries must be numbered 1.." + std::to_string(entries.size()) +
              " without gaps: entry " + std::to_string(expected) + " is missing";
      return 1;
    }
    ++expected;
  }
  return 0;
}

std::vector<HelpRecord> help_file_records(const std::vector<HelpTopicSource>& topics,
                                          int file_choice) {
  std::vector<const HelpTopicSource*> chosen;
  for (const HelpTopicSource& t : topics)
    if (t.file_choice == file_choice) chosen.push_back(&t);
  std::sort(chosen.begin(), chosen.end(),
            [](const HelpTopicSource* a, const HelpTopicSource* b) { return a->number < b->number; });
  std::vector<HelpRecord> records;
  if (file_choice == kHelpFromIndexFile && !chosen.empty()) {
    int width = 1;
    for (const HelpTopicSource* t : chosen) width = std::max(width, int(t->title.size()));
    records.push_back(help_header_record(kHelpIndexTopic, width, int(chosen.size())));
    int line = 0;
    for (const HelpTopicSource* t : chosen)
      records.push_back(help_line_record(kHelpIndexTopic, ++line, t->title));
  }
  for (const HelpTopicSource* t : chosen) {
    int width = 1;
    for (const std::string& l : t->lines) width = std::max(width, int(l.size()));
    records.push_back(help_header_record(t->number, width, int(t->lines.size())));
    int line = 0;
    for (const std::string& l : t->lines) records.push_back(help_line_record(t->number, ++line, l));
  }
  return records;
}

// ---- Writing through the engine -------------------------------------------------------------

namespace {

constexpr int kClient = 1;

struct EngineFile {
  rm::Engine& engine;
  uint8_t pos[kPositionBlockSize] = {};
  uint8_t key[kKeyBufferLength] = {};
  uint8_t data[1024] = {};

  int call(int op, int key_num, uint16_t length) {
    rm::Call c;
    c.op = int16_t(op);
    c.key_num = int8_t(key_num);
    c.pos_block = pos;
    c.key = key;
    c.data = data;
    c.capacity = sizeof data;
    c.data_len = length;
    int status = engine.call(kClient, c);
    last_length = c.data_len;
    return status;
  }
  void set_key_text(const std::string& text) {
    std::memset(key, 0, sizeof key);
    std::memcpy(key, text.data(), std::min(text.size(), sizeof key - 1));
  }
  int last_length = 0;
};

// The Create data: record length 84, page 1024, one key of two signed
// 16-bit integer segments (topic, line).
uint16_t help_file_spec(uint8_t* d) {
  std::memset(d, 0, 48);
  put_i16(d + 0, kHelpRecordLength);
  put_i16(d + 2, 1024);
  put_i16(d + 4, 1);
  uint8_t* s = d + 16;
  put_i16(s + 0, 1);
  put_i16(s + 2, 2);
  put_i16(s + 4, rm::kKeySegmented | rm::kKeyExtendedType);
  s[10] = rm::kTypeInteger;
  s = d + 32;
  put_i16(s + 0, 3);
  put_i16(s + 2, 2);
  put_i16(s + 4, rm::kKeyExtendedType);
  s[10] = rm::kTypeInteger;
  return 48;
}

std::string status_text(const char* what, int status) {
  return std::string(what) + " failed with record-manager status " + std::to_string(status);
}

}  // namespace

int write_help_file(const std::string& host_path, const std::vector<HelpRecord>& records,
                    std::string& error) {
  const std::string& path = host_path;
  std::string temporary = path + ".new";
  if (plat::file_exists(temporary)) plat::delete_file(temporary);
  rm::Engine engine;
  EngineFile file{engine};
  file.set_key_text(temporary);
  int status = file.call(kOpCreate, 0, help_file_spec(file.data));
  if (status != 0) {
    error = path + ": " + status_text("Create", status);
    return 1;
  }
  file.set_key_text(temporary);
  status = file.call(kOpOpen, 0, 0);
  if (status != 0) {
    error = path + ": " + status_text("Open", status);
    plat::delete_file(temporary);
    return 1;
  }
  for (const HelpRecord& r : records) {
    std::memcpy(file.data, r.bytes, kHelpRecordLength);
    std::memset(file.key, 0, sizeof file.key);
    status = file.call(kOpInsert, 0, kHelpRecordLength);
    if (status != 0) {
      error = path + ": topic " + std::to_string(help_record_topic(r)) + " line " +
              std::to_string(help_record_line(r)) + ": " + status_text("Insert", status);
      break;
    }
  }
  int closed = file.call(kOpClose, 0, 0);
  engine.close_all();
  if (status == 0 && closed != 0) {
    error = path + ": " + status_text("Close", closed);
    status = closed;
  }
  if (status == 0) {
    int dos = replace_host_file(temporary, path);
    if (dos != 0) {
      error = path + ": cannot replace the file (DOS error " + std::to_string(dos) + ")";
      status = 1;
    }
  }
  if (status != 0) {
    plat::delete_file(temporary);
    return 1;
  }
  return 0;
}

int read_help_file(const std::string& host_path, std::vector<HelpRecord>& records,
                   std::string& error) {
  records.clear();
  const std::string& path = host_path;
  rm::Engine engine;
  EngineFile file{engine};
  file.set_key_text(path);
  int status = file.call(kOpOpen, -2, 0);
  if (status != 0) {
    error = path + ": " + status_text("Open", status);
    return 1;
  }
  status = file.call(kOpGetFirst, 0, kHelpRecordLength);
  while (status == 0) {
    HelpRecord r;
    std::memcpy(r.bytes, file.data, kHelpRecordLength);
    records.push_back(r);
    status = file.call(kOpGetNext, 0, kHelpRecordLength);
  }
  file.call(kOpClose, 0, 0);
  engine.close_all();
  if (status != 9) {
    error = path + ": " + status_text("Get", status);
    return 1;
  }
  return 0;
}
