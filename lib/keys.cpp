// Keyboard, mouse and the function-key line.
#include "lib/keys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lib/dates.h"
#include "lib/record.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/memory.h"
#include "platform/video.h"

// Turns raw keyboard words and mouse driver states into single key codes, and keeps the key line
// and its Options pop-up in step with a program's key table. get_key is the centre: it polls the
// keyboard and then the mouse, and a click comes back as kKeyMouse with its details left in
// g_mouse for the caller to read. A key table is started first, then extended from text, and ends
// at the first entry whose key is -1. Key lines form a stack, and drawing goes to the top one.
// Until g_mouse.mode says a mouse is present, the mouse functions leave the driver alone, except
// mouse_present, which looks for it.
MouseState g_mouse;

namespace {

// Scan code 46, the C of kLetterScan, with character 3.
constexpr uint16_t kWordCtrlC = 0x2E03;

// Remembers what the driver was last told, so that repeated calls to show_pointer or hide_pointer
// do not reach it twice.
bool g_pointer_visible = false;
// Also true while a VersionBoxHeldBack exists without any box on the screen.
bool g_version_box_open = false;

bool mouse_in_use() { return g_mouse.mode == kMouseModePresent; }

// Only meaningful when the character byte is 0: the same scan codes with a character are ordinary
// typing. The first three ranges cover the letter rows.
bool is_alt_scan(int scan) {
  return (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) ||
         (scan >= 44 && scan <= 50) || (scan >= 104 && scan <= 113) ||
         (scan >= 120 && scan <= 131);
}

// Scan codes of the letters A..Z on the keyboard.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace

// ---- Key codes ---------------------------------------------------------------

int alt_letter_key(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 0;
  return kKeyAlt + kLetterScan[letter - 'A'];
}

// The reverse of alt_letter_key, always giving a capital; 0 when the code belongs to no letter.
char alt_key_letter(int code) {
  for (int i = 0; i < 26; ++i)
    if (kKeyAlt + kLetterScan[i] == code) return char('A' + i);
  return 0;
}

int key_code_from_word(uint16_t word) {
  // 0 means no key, and get_key goes on waiting when it sees it.
  if (word == 0 || word == kWordCtrlC) return 0;
  int character = word & 0xFF;
  int scan = word >> 8;
  // A character wins over its scan code: 0x1E61 gives 97, the letter a. Without one the scan code
  // decides: 0x1E00 gives kKeyAlt + 30, and 0x3B00, which is F1, gives kKeyExtended + 59.
  if (character != 0) return character;
  return (is_alt_scan(scan) ? kKeyAlt : kKeyExtended) + scan;
}

// Takes F1 to F10 and SF1 to SF10 in capitals: F10 gives 1092 and SF1 gives 1108. Any other name
// gives 0, which a key table uses for an entry without a key.
int key_name_code(std::string_view name) {
  auto number = [](std::string_view digits) {
    // At most two digits, so the sum cannot overflow. -1 falls below the range test at the end,
    // just like a name with an unknown prefix.
    if (digits.empty() || digits.size() > 2) return -1;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  if (name.empty()) return 0;
  int n = -1, base = 0;
  if (name[0] == 'F') {
    n = number(name.substr(1));
    base = 1082;
  } else if (name[0] == 'S' && name.size() > 1 && name[1] == 'F') {
    n = number(name.substr(2));
    base = 1107;
  }
  if (n < 1 || n > 10) return 0;
  return base + n;
}

std::string key_code_name(int code) {
  if (code >= kKeyF1 && code <= kKeyF10) return "F" + std::to_string(code - 1082);
  if (code >= kKeyShiftF1 && code <= kKeyShiftF10) return "SF" + std::to_string(code - 1107);
  return "";
}

// ---- Mouse -------------------------------------------------------------------

void load_mouse_state(std::span<const uint8_t> bytes) {
  // Too short a span leaves the whole mouse state as it was, never half loaded.
  if (bytes.size() < 12) return;
  auto word = [&](int i) { return get_i16(bytes, size_t(i) * 2); };
  g_mouse.mode = word(0);
  g_mouse.row = word(1);
  g_mouse.column = word(2);
  g_mouse.buttons = word(3);
  g_mouse.previous_row = word(4);
  g_mouse.previous_column = word(5);
}

void store_mouse_state(std::span<uint8_t> bytes) {
  if (bytes.size() < 12) return;
  // The order must match load_mouse_state: six words at bytes 0, 2, 4, 6, 8 and 10.
  const int16_t words[6] = {g_mouse.mode,    g_mouse.row,          g_mouse.column,
                            g_mouse.buttons, g_mouse.previous_row, g_mouse.previous_column};
  for (int i = 0; i < 6; ++i) put_i16(bytes, size_t(i) * 2, words[i]);
}

bool mouse_present() {
  // The reset is tried only when a driver is installed. Its outcome sets the mode that the other
  // mouse functions test, so this or load_mouse_state has to come before them.
  bool present = plat::mouse_driver_installed() && plat::mouse_reset() == -1;
  g_mouse.mode = present ? kMouseModePresent : kMouseModeNone;
  // The pointer counts as hidden after the reset, so the next show_pointer really reaches the
  // driver.
  g_pointer_visible = false;
  return present;
}

void show_pointer() {
  if (!mouse_in_use() || g_pointer_visible) return;
  plat::mouse_show();
  g_pointer_visible = true;
}

void hide_pointer() {
  if (!mouse_in_use() || !g_pointer_visible) return;
  plat::mouse_hide();
  g_pointer_visible = false;
}

bool pointer_visible() { return mouse_in_use() && g_pointer_visible; }

int mouse_position_and_buttons(int& row, int& column) {
  if (!mouse_in_use()) {
    // Without a mouse the last stored position is given with no button down, so loops that wait
    // for a release end at once.
    row = g_mouse.row;
    column = g_mouse.column;
    return 0;
  }
  int buttons = 0, x = 0, y = 0;
  plat::mouse_status(buttons, x, y);
  // The driver counts 8 units to a character cell: y 100 is row 12.
  row = y / 8;
  column = x / 8;
  return buttons;
}

void wait_for_release() {
  if (!mouse_in_use()) return;
  int row = 0, column = 0;
  while (mouse_position_and_buttons(row, column) != 0) plat::wait_for_input(1);
}

int button_presses(int button) {
  // Button 0 is the left one and 1 the right one, one less than the button states kept in g_mouse.
  if (!mouse_in_use() || button < 0 || button > 1) return 0;
  int x = 0, y = 0;
  return plat::mouse_presses(button, x, y);
}

void limit_rows(int first, int last) {
  // Both limits are cells and are turned into driver units: row 24 becomes 192.
  if (mouse_in_use()) plat::mouse_limit_y(first * 8, last * 8);
}

void limit_columns(int first, int last) {
  if (mouse_in_use()) plat::mouse_limit_x(first * 8, last * 8);
}

// Paces an action repeated under a held button. The first call for an action waits up to delay
// times 2 ticks, so a delay of 4 waits 8 ticks. The count then stays at 0, and further calls
// return without waiting while the button is down and they follow within 4 ticks.
void repeat_pace(int action, int delay) {
  static int last_action = -1;
  static uint32_t last_call = 0;
  static int count = 0;
  if (!mouse_in_use()) return;
  uint32_t now = plat::bios_ticks();
  // The difference is unsigned, so a tick count that went back gives a huge value and starts the
  // delay afresh, as a long gap does.
  if (action != last_action || now - last_call > 4) count = delay;
  last_action = action;
  int row = 0, column = 0;
  bool down = mouse_position_and_buttons(row, column) != 0;
  while (down && count > 0) {
    plat::wait_ticks(2);
    --count;
    down = mouse_position_and_buttons(row, column) != 0;
  }
  if (!down) count = delay;   // let go early: the next press waits again
  last_call = plat::bios_ticks();
}

void pointer_shape(uint8_t character, uint8_t attribute) {
  if (!mouse_in_use()) return;
  // The attribute goes into the high byte: character 0x18 with attribute 0x4F is passed as 0x4F18.
  plat::mouse_text_pointer(0, uint16_t(attribute << 8 | character));
}

// ---- get key -----------------------------------------------------------------

namespace {

// A button press from the driver: 0 when none is down, else the mouse
// state is updated and the event's button state returned.
int read_mouse_event(bool click_mode, bool release_mode) {
  int row = 0, column = 0;
  int buttons = mouse_position_and_buttons(row, column);
  if (buttons == 0) return 0;
  // With both buttons down the press counts as left.
  int state = (buttons & 1) ? kButtonLeft : kButtonRight;
  if (release_mode) wait_for_release();
  if (click_mode) {
    plat::wait_ticks(5);                       // more than 4 ticks
    // state - 1 turns the button state into the driver's button number. Exactly two presses make a
    // double click, and adding 3 gives 4 for the left button and 5 for the right.
    if (button_presses(state - 1) == 2) {
      state += 3;
      if (release_mode) wait_for_release();
    }
  }
  // Presses counted so far belong to this event, not to the next one.
  button_presses(0);
  button_presses(1);
  g_mouse.previous_row = g_mouse.row;
  g_mouse.previous_column = g_mouse.column;
  // Row and column were taken before any waiting, so the event keeps the place of the press even
  // if the pointer moved before the release.
  g_mouse.row = int16_t(row);
  g_mouse.column = int16_t(column);
  g_mouse.buttons = int16_t(state);
  return state;
}

}  // namespace

namespace {
GetKeyHook g_get_key_hook = nullptr;
}  // namespace

// There is one hook at a time: a new one replaces the old, and null removes it.
void set_get_key_hook(GetKeyHook hook) { g_get_key_hook = hook; }

int get_key(bool click_mode, bool release_mode) {
  // Runs once per call, before the first look at the keyboard, and not again while waiting.
  if (g_get_key_hook) g_get_key_hook();
  for (;;) {
    if (plat::key_waiting()) {
      int code = key_code_from_word(plat::read_key_word());
      if (code == 0) continue;             // Ctrl-C and empty words
      // These keys open the version box and are swallowed. While it is open or held back they are
      // returned like other keys, which stops the box from opening over itself.
      if ((code == kKeyCtrlB || code == kKeyCtrlU) && !g_version_box_open) {
        show_version_box();
        continue;
      }
      return code;
    }
    // A waiting key is always taken before a mouse press.
    if (mouse_in_use() && read_mouse_event(click_mode, release_mode) != 0) return kKeyMouse;
    plat::wait_for_input(1);
  }
}

// ---- Key tables --------------------------------------------------------------

namespace {

struct DefaultHandler {
  int key;
  KeyHandler handler;
};

// Made on first use: the facilities install theirs from static
// initializers of their own files, which may run before this file's. F4 is
// the date window's, whatever the program links.
DefaultHandler* default_handlers() {
  static DefaultHandler defaults[kFixedKeyEntries] = {
      {kKeyF1, nullptr}, {kKeyF2, nullptr}, {kKeyShiftF1, nullptr},
      {kKeyShiftF2, nullptr},
      {kKeyF4, [](const KeyContext&) { return change_working_date(); }}};
  return defaults;
}

KeyHandler default_handler(int key) {
  for (int i = 0; i < kFixedKeyEntries; ++i)
    if (default_handlers()[i].key == key) return default_handlers()[i].handler;
  return nullptr;
}

// Copies the default handler as it stands now, so a default changed later does not reach this
// entry. Text too long for the field is cut.
void set_entry(KeyEntry& e, int key, int place, const char* text) {
  e = KeyEntry{};
  e.key = int16_t(key);
  e.place = int16_t(place);
  e.enabled = 1;
  std::snprintf(e.text, sizeof e.text, "%s", text);
  e.handler = default_handler(key);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The carriage return is dropped at the end, so text with CR LF line ends parses the same.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool single_digit(std::string_view s, int16_t& value) {
  if (s.size() != 1 || s[0] < '0' || s[0] > '9') return false;
  value = int16_t(s[0] - '0');
  return true;
}

// One line of a key-entries text: 0, or 1 when it is malformed.
int parse_key_line(std::string_view line, KeyEntry& e) {
  std::string_view fields[5];
  for (int i = 0; i < 4; ++i) {
    size_t comma = line.find(',');
    if (comma == std::string_view::npos) return 1;
    fields[i] = trim(line.substr(0, comma));
    line.remove_prefix(comma + 1);
  }
  fields[4] = trim(line);   // the text may hold commas of its own
  e = KeyEntry{};
  // An unknown name is not an error: the entry gets key 0 and serves as a plain text row in the
  // Options pop-up.
  e.key = int16_t(key_name_code(fields[0]));
  if (!single_digit(fields[1], e.field_first) || !single_digit(fields[2], e.place) ||
      !single_digit(fields[3], e.enabled))
    return 1;
  // Text that would leave no room for the terminating zero is refused, not cut.
  if (fields[4].size() >= sizeof e.text) return 1;
  std::memcpy(e.text, fields[4].data(), fields[4].size());
  return 0;
}

// The first two words of a key text: the label and the description.
void split_key_text(std::string_view text, std::string_view& label,
                    std::string_view& description) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    label = description = {};
    return;
  }
  text.remove_prefix(start);
  size_t end = text.find(' ');
  label = text.substr(0, end);
  description = {};
  if (end == std::string_view::npos) return;
  text.remove_prefix(end);
  start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return;
  text.remove_prefix(start);
  // The description is one word: "F5 New item" gives the label F5 and the description New.
  description = text.substr(0, text.find(' '));
}

}  // namespace

int start_key_table(KeyTable& table) {
  for (auto& e : table.entries) e = KeyEntry{};
  set_entry(table.entries[0], kKeyF1, kPlaceLine, "F1 Help");
  set_entry(table.entries[1], kKeyF2, kPlaceLine, "F2 Options");
  // The literal is split because F is a hexadecimal digit and would otherwise be read as part of
  // the \x18 escape.
  set_entry(table.entries[2], kKeyShiftF1, kPlacePopUp, "\x18" "F1 Help Index ");
  set_entry(table.entries[3], kKeyShiftF2, kPlacePopUp, "\x18" "F2 Calculator ");
  set_entry(table.entries[4], kKeyF4, kPlacePopUp, " F4 Date ");
  // Ends the table here; load_key_entries_from_text later writes its first entry over this one.
  table.entries[kFixedKeyEntries] = KeyEntry{};
  return kFixedKeyEntries;
}

// The bound stops the count even in a table without an end entry.
int key_entry_count(const KeyTable& table) {
  int n = 0;
  while (n < kKeyTableEntries && table.entries[n].key != -1) ++n;
  return n;
}

// The first match wins when a key occurs twice. The pointer leads into the table itself, so
// changes through it take effect there.
KeyEntry* find_key_entry(KeyTable& table, int key) {
  int n = key_entry_count(table);
  for (int i = 0; i < n; ++i)
    if (table.entries[i].key == key) return &table.entries[i];
  return nullptr;
}

const KeyEntry* find_key_entry(const KeyTable& table, int key) {
  // The cast is sound because the other overload only reads, and the result is const again.
  return find_key_entry(const_cast<KeyTable&>(table), key);
}

int load_key_entries_from_text(std::string_view text, KeyTable& table) {
  // Lines are parsed into a separate array and copied once all are good, so a malformed line or a
  // lack of room leaves the table unchanged.
  KeyEntry parsed[kKeyTableEntries];
  int count = 0;
  int first = key_entry_count(table);
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (trim(line).empty()) continue;
    if (first + count >= kKeyTableEntries - 1) return 1;   // no room for it and the end
    if (parse_key_line(line, parsed[count]) != 0) return 1;
    ++count;
  }
  for (int i = 0; i < count; ++i) table.entries[first + i] = parsed[i];
  table.entries[first + count] = KeyEntry{};
  return 0;
}

int load_key_entries(int resource_number, KeyTable& table) {
  std::string text;
  if (resource_text(resource_number, text) != 0) return 1;
  return load_key_entries_from_text(text, table);
}

void set_default_key_handler(int key, KeyHandler handler) {
  // A key outside the five fixed ones is ignored.
  for (int i = 0; i < kFixedKeyEntries; ++i)
    if (default_handlers()[i].key == key) default_handlers()[i].handler = handler;
}

// ---- The key line ------------------------------------------------------------

namespace {

constexpr int kMaxKeyLines = 10;

// One level of the stack. table is the address of the caller's table, which must stay alive while
// its line can be redrawn.
struct KeyLine {
  Window window;
  const KeyTable* table = nullptr;
};
KeyLine g_lines[kMaxKeyLines];
int g_line_depth = 0;

// Walks the place-1 entries of a table as they lie on the line: calls
// fn(entry, first column, label, description) for each.
template <typename Fn>
void for_each_line_entry(const KeyTable& table, Fn fn) {
  // "F1 Help" starts at column 1 and is 7 wide, so the next entry starts at 9, and after "F2
  // Options" the one following starts at 20. Drawing and clicks share this walk, which keeps them
  // agreed on the columns.
  int column = 1;
  int n = key_entry_count(table);
  for (int i = 0; i < n; ++i) {
    const KeyEntry& e = table.entries[i];
    if (e.place != kPlaceLine) continue;
    std::string_view label, description;
    split_key_text(e.text, label, description);
    fn(e, column, label, description);
    int width = int(label.size()) + (description.empty() ? 0 : 1 + int(description.size()));
    column += width + 1;
  }
}

void draw_key_line(KeyLine& line, const KeyTable& table) {
  Window& w = line.window;
  // Whichever table was drawn last becomes the one that redraw_if_shown compares with.
  line.table = &table;
  uint8_t text_attr = g_colour_set[kSlotKeyDescription];
  uint8_t label_attr = g_colour_set[kSlotKeyLabel];
  write_in_window(w, std::string(size_t(w.right - w.left), ' '), 0, 0, text_attr);
  for_each_line_entry(table, [&](const KeyEntry& e, int column, std::string_view label,
                                 std::string_view description) {
    // A disabled entry keeps its place, but its label loses the highlight colour.
    write_in_window(w, label, 0, column, e.enabled == 1 ? label_attr : text_attr);
    if (!description.empty())
      write_in_window(w, description, 0, column + int(label.size()) + 1, text_attr);
  });
}

KeyLine* top_line() { return g_line_depth > 0 ? &g_lines[g_line_depth - 1] : nullptr; }

void redraw_if_shown(const KeyTable& table) {
  KeyLine* line = top_line();
  if (line && line->table == &table) draw_key_line(*line, table);
}

}  // namespace

void show_key_line(const KeyTable& table) {
  int row = 0, column = 0;
  get_cursor_position(row, column);
  // At ten lines no further window is opened and the table is drawn on the top line instead.
  if (g_line_depth < kMaxKeyLines) {
    KeyLine& line = g_lines[g_line_depth];
    if (open_window(line.window, 1, 0, 0, 0, 78, kBoxNone, 0, ' ', nullptr) != 0 ||
        show_window(line.window) != 0) {
      // The depth has not been raised yet, so closing the window leaves the stack as it was.
      close_window(line.window);
      set_cursor_position(row, column);
      return;
    }
    ++g_line_depth;
  }
  draw_key_line(*top_line(), table);
  set_cursor_position(row, column);
}

void hide_key_line() {
  KeyLine* line = top_line();
  if (!line) return;
  int row = 0, column = 0;
  get_cursor_position(row, column);
  close_window(line->window);
  line->table = nullptr;
  --g_line_depth;
  set_cursor_position(row, column);
}

// Draws the given table on the top line even when another one is shown there; redraw_if_shown does
// not.
void redraw_key_line(const KeyTable& table) {
  KeyLine* line = top_line();
  if (line) draw_key_line(*line, table);
}

int key_line_depth() { return g_line_depth; }

void set_key_state(KeyTable& table, int key, int enabled) {
  KeyEntry* e = find_key_entry(table, key);
  if (!e) return;
  e->enabled = int16_t(enabled);
  if (e->place == kPlaceLine) redraw_if_shown(table);
}

void register_key_handler(KeyTable& table, int key, KeyHandler handler) {
  KeyEntry* e = find_key_entry(table, key);
  if (!e) return;
  e->handler = handler;
  // Taking the handler away also disables the key. Setting a handler does not enable it: that is
  // left to set_key_state.
  if (!handler) {
    e->enabled = 0;
    if (e->place == kPlaceLine) redraw_if_shown(table);
  }
}

void mark_key_entry(KeyTable& table, int key) {
  KeyEntry* e = find_key_entry(table, key);
  if (e) e->mark = 1;
}

int key_line_click(KeyTable& table) {
  // Only the column is looked at, so the caller must already know that the click was on the key
  // line.
  int clicked = g_mouse.column;
  int code = 0;
  for_each_line_entry(table, [&](const KeyEntry& e, int column, std::string_view label,
                                 std::string_view description) {
    if (code != 0 || e.enabled != 1) return;
    // For "F1 Help" at column 1, columns 1 to 7 hit and the blank at column 8 does not.
    int width = int(label.size()) + (description.empty() ? 0 : 1 + int(description.size()));
    // Strictly between the blank columns that bound the entry's text.
    if (clicked > column - 1 && clicked < column + width) code = e.key;
  });
  // A click on F2 opens the pop-up at once and returns the key chosen there, or 0 if it was
  // cancelled.
  if (code == kKeyF2) return options_pop_up(table);
  return code;
}

int options_pop_up(KeyTable& table) {
  int n = key_entry_count(table);
  int count = 0, longest = 0, before_f2 = 0;
  bool seen_f2 = false;
  for (int i = 0; i < n; ++i) {
    const KeyEntry& e = table.entries[i];
    int length = int(strnlen(e.text, sizeof e.text));
    if (e.key == kKeyF2) seen_f2 = true;
    // Adds up the texts ahead of F2 to place the window near that label: "F1 Help" gives 7, so the
    // left edge is column 8.
    if (!seen_f2) before_f2 += length;
    if (e.place == kPlacePopUp) {
      ++count;
      longest = std::max(longest, length);
    }
  }
  if (!seen_f2) before_f2 = 0;
  int left = 1 + before_f2;
  int right = left + longest + 4;
  if (right > plat::kColumns - 1) {
    // Moves the window left by the amount it overhangs. On 80 columns, a left edge of 60 with a
    // longest text of 20 would end at 84, so it becomes 55 to 79.
    left = std::max(0, left - (right - (plat::kColumns - 1)));
    right = std::min(plat::kColumns - 1, left + longest + 4);
  }
  int bottom = std::min(3 + count, plat::video_rows() - 2);
  ScopedWindow window;
  if (window.open(2, 1, left, bottom, right) != 0 || show_window(*window) != 0) return 0;
  Window& w = *window;
  // Row r of the window shows rows_entry[r - 1].
  const KeyEntry* rows_entry[kKeyTableEntries] = {};
  int rows = 0;
  // The limit matters on a short screen: entries that do not fit are left out of rows_entry, so
  // neither a key nor a click can choose them.
  for (int i = 0; i < n && rows < bottom - 2; ++i) {
    const KeyEntry& e = table.entries[i];
    if (e.place != kPlacePopUp) continue;
    rows_entry[rows++] = &e;
    int row = rows;
    std::string_view text(e.text, strnlen(e.text, sizeof e.text));
    // A row without a key is a heading in the frame colour, and the choice below passes it over.
    if (e.key == 0) {
      write_in_window(w, text, row, 2, w.frame_attr);
      continue;
    }
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) continue;
    text.remove_prefix(start);
    size_t end = text.find(' ');
    std::string_view label = text.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // A two-character label is set one column in, so that F4 and the three-character Shift labels
    // both have their descriptions at column 6.
    int column = label.size() == 2 ? 3 : 2;
    write_in_window(w, label, row, column, e.enabled == 1 ? w.frame_attr : w.interior_attr);
    write_in_window(w, rest, row, column + int(label.size()) + 1, w.interior_attr);
  }
  int result = -1;
  while (result < 0) {
    // Waits for the release, so one held press is not handled again on the next turn.
    int key = get_key(false, true);
    if (key == kKeyEsc) {
      result = 0;
    } else if (key == kKeyMouse) {
      if (g_mouse.buttons == kButtonRight || g_mouse.buttons == kButtonRightDouble) {
        result = 0;
      } else {
        // The test for 1 to rows also keeps out clicks that point_in_window reports outside the
        // filled rows.
        int row = point_in_window(w, g_mouse.row, g_mouse.column);
        if (row >= 1 && row <= rows && rows_entry[row - 1]->enabled == 1 &&
            rows_entry[row - 1]->key != 0)
          result = rows_entry[row - 1]->key;
      }
    } else {
      for (int i = 0; i < rows; ++i)
        if (rows_entry[i]->key == key && rows_entry[i]->enabled == 1) result = key;
    }
    // Reached with a negative result when a key or click chose nothing; the pop-up stays open.
    if (result < 0) plat::beep();
  }
  return result;
}

// ---- Version box -------------------------------------------------------------

int open_version_box(Window& w) {
  if (open_window(w, 1, 20, 1, 24, 35, kBoxSingle, 0, ' ', nullptr) != 0 ||
      show_window(w) != 0) {
    // On failure the window is closed here. On success it stays open, and closing it is up to the
    // caller.
    close_window(w);
    return 1;
  }
  write_in_window(w, version_line(), 1, 2, w.interior_attr);
  write_in_window(w, version_date_line(), 2, 2, w.interior_attr);
  // The free block is measured and shown only when the memory chain checks out.
  if (plat::memory_chain_status() != 0) {
    write_in_window(w, "RAM CORRUPTED", 3, 10, w.interior_attr);
  } else {
    write_in_window(w, "Available ram :", 3, 2, w.interior_attr);
    write_in_window(w, std::to_string(plat::largest_free_block()), 3, 18, w.interior_attr);
  }
  return 0;
}

// Keeps the earlier value, so guards can be nested: the end of an inner one leaves the box held
// back for the outer one.
VersionBoxHeldBack::VersionBoxHeldBack() : was_held_(g_version_box_open) { g_version_box_open = true; }
VersionBoxHeldBack::~VersionBoxHeldBack() { g_version_box_open = was_held_; }

void show_version_box() {
  if (g_version_box_open) return;
  ScopedWindow w;
  if (open_version_box(*w) != 0) return;
  VersionBoxHeldBack open;
  // Any key or click ends the box and is dropped. The guard above makes Ctrl-B and Ctrl-U close it
  // too.
  get_key(false, true);
}
