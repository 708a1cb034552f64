// Resource files: reading by number, painting, message boxes, texts and
// lists; and the compiler of the resource sources in data/resources.
#include "lib/resource.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lib/record.h"
#include "lib/format.h"
#include "lib/keys.h"
#include "lib/recmgr.h"
#include "lib/screen.h"
#include "lib/sourcefiles.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/memory.h"
#include "platform/video.h"

namespace {

// ---- Open files ------------------------------------------------------------

plat::DosFile g_data;
// Holds one 6-byte entry for each number from 1 up, telling where in g_data that resource lies and
// how long it is. The two files are opened and closed as a pair.
plat::DosFile g_index;

// Where the failure messages go: standard output, which on the PC is the
// screen at the cursor. With a console open they are written into video
// memory from (row, 0) on; without one to the process's standard output.
void print_at(int row, const char* text) {
  if (!plat::console_is_open()) {
    std::fputs(text, stdout);
    std::fflush(stdout);
    return;
  }
  int rows = plat::video_rows();
  int column = 0;
  std::string run;
  auto flush_run = [&]() {
    // Text is gathered into runs, so each row is written with one call; flushing also moves column
    // past what was written.
    if (!run.empty()) write_text_at(row, column, run, 0x07);
    column += static_cast<int>(run.size());
    run.clear();
  };
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      flush_run();
      // There is no scrolling: once the last row is reached, further lines are written over it.
      row = std::min(row + 1, rows - 1);
      column = 0;
    } else {
      run.push_back(*p);
      // A run that reaches the right edge is written out and the text goes on at the start of the
      // next row.
      if (column + static_cast<int>(run.size()) >= plat::kColumns) {
        flush_run();
        row = std::min(row + 1, rows - 1);
        column = 0;
      }
    }
  }
  flush_run();
  set_cursor_position(row, std::min(column, plat::kColumns - 1));
}

// The format must take exactly one int. Text beyond 95 characters is cut off by snprintf.
void print_failure(int row, const char* format, int value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  print_at(row, text);
}

constexpr int kOpenMessageRow = 2;
constexpr int kReadMessageRow = 22;

std::string index_path_for(const char* data_path) {
  std::string path = data_path;
  size_t slash = path.find_last_of("\\/");
  size_t dot = path.find_last_of('.');
  // A dot counts as the start of an extension only after the last slash, so "scr.dat" gives
  // "scr.ndx" while "a.b\scr" keeps its directory and gives "a.b\scr.ndx".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    path.erase(dot);
  return path + ".ndx";
}


// ---- Message boxes -----------------------------------------------------------

struct Box {
  Window window;
  std::vector<ResourceButton> buttons;
  int type = 0;
  int escape_answer = -1;   // the button Escape chooses; -1: Escape is ignored
};
// A stack: entries below g_box_depth are the boxes on the screen, the last of them on top. The
// array never moves its elements, so run_box can hold a reference to its box while nested boxes
// open above it.
std::array<Box, kMaxBoxDepth> g_boxes;
// Also the index of the entry the next box will use.
int g_box_depth = 0;

uint8_t slot(int n) { return g_colour_set[n]; }

// The attribute of the current button and of the others' text.
uint8_t current_button_attr(int type) { return type == 5 ? slot(14) : slot(12); }

// Buttons keep screen coordinates for the mouse test, so the window's top left corner is
// subtracted here to get the coordinates write_in_window was given when run_box first drew them.
void draw_button(Box& box, const ResourceButton& b, bool current) {
  uint8_t interior, frame;
  window_attributes(box.type, interior, frame);
  int row = b.row - box.window.top;
  int column = b.first_column - box.window.left;
  if (current) {
    write_in_window(box.window, b.text, row, column, current_button_attr(box.type));
    return;
  }
  // The whole text goes down first and its second character is then written over it in the frame
  // colour, because text[1] is the hot letter. In " Yes " that is the Y.
  write_in_window(box.window, b.text, row, column, interior);
  if (b.text.size() >= 2)
    write_in_window(box.window, b.text.substr(1, 1), row, column + 1, frame);
}

// Repaints the whole set, so the button that has just lost the selection goes back to its normal
// colours.
void draw_buttons(Box& box, int current) {
  for (size_t i = 0; i < box.buttons.size(); ++i)
    draw_button(box, box.buttons[i], static_cast<int>(i) == current);
}

// Changes the letters a to z only; other codes come back as they are.
int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Reads keys until a button is chosen; returns its number.
int wait_for_answer(Box& box) {
  int count = static_cast<int>(box.buttons.size());
  int current = 0;
  // With a single button there is nothing to move between, so the colours run_box gave it stay.
  if (count >= 2) draw_buttons(box, current);
  for (;;) {
    int key = get_key(false, true);
    // A box without buttons is also ended by Enter and then answers 0.
    if (key == kKeyEnter) return current;
    // The range test makes Escape do nothing when the box has fewer buttons than the caller's
    // escape_answer supposes.
    if (key == kKeyEsc && box.escape_answer >= 0 && box.escape_answer < count)
      return box.escape_answer;
    if (key == kKeyMouse) {
      // The left button must be the only one down; other mouse events are passed over.
      if (g_mouse.buttons != kButtonLeft) continue;
      for (int i = 0; i < count; ++i) {
        const ResourceButton& b = box.buttons[i];
        // Both end columns belong to the button.
        if (g_mouse.row == b.row && g_mouse.column >= b.first_column &&
            g_mouse.column <= b.last_column)
          return i;
      }
      continue;
    }
    if (count < 2) continue;
    int next = -1;
    if (key == kKeyTab || key == kKeyRight || key == kKeyDown) {
      next = (current + 1) % count;
    } else if (key == kKeyShiftTab || key == kKeyUp || key == kKeyLeft) {
      // Adding count first keeps the remainder from going negative: with three buttons, going back
      // from 0 gives (0 + 3 - 1) % 3 = 2.
      next = (current + count - 1) % count;
    } else if ((key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z')) {
      // A hot letter answers at once, without Enter. When two buttons share a letter, the first
      // one is taken.
      for (int i = 0; i < count; ++i)
        if (upper(static_cast<uint8_t>(box.buttons[i].hot_letter)) == upper(key))
          return i;
      // Only a letter that matches no button beeps; other unused keys are ignored silently.
      plat::beep();
      continue;
    } else {
      continue;
    }
    current = next;
    draw_buttons(box, current);
  }
}

}  // namespace

// ---- The file pair -------------------------------------------------------------

int open_resources(const char* data_path) {
  // Lets a second call switch to another pair without the caller closing the first.
  close_resources();
  int error = g_data.open(data_path, plat::OpenMode::kRead);
  if (error != 0) {
    print_failure(kOpenMessageRow, "Unable to open data file result = %2d\n", error);
    return error;
  }
  error = g_index.open(index_path_for(data_path), plat::OpenMode::kRead);
  if (error != 0) {
    print_failure(kOpenMessageRow, "Unable to open index file result = %2d\n", error);
    // The data file is closed again so that a failed call leaves neither file open.
    g_data.close();
    return error;
  }
  return 0;
}

int open_resources() { return open_resources(file_path(kFileScr)); }

void close_resources() {
  if (g_index.is_open()) g_index.close();
  if (g_data.is_open()) g_data.close();
}

bool resources_open() { return g_data.is_open() && g_index.is_open(); }

// ---- Reading -------------------------------------------------------------------

int read_resource(int number, std::vector<uint8_t>& bytes) {
  // Emptied before anything can fail, so a caller never sees the bytes of an earlier resource
  // after an error.
  bytes.clear();
  int64_t position = 0;
  // Entry n starts at (n - 1) * 6, so resource 3 is read from byte 12. Numbers below 1 are refused
  // because they would give a negative position.
  if (number < 1 || !g_index.is_open() ||
      g_index.seek(int64_t(number - 1) * 6, plat::SeekFrom::kStart, position) != 0) {
    print_at(kReadMessageRow, "Invalid seek on resource index.\n");
    return 2;
  }
  uint8_t entry[6];
  size_t done = 0;
  int error = g_index.read(entry, done);
  // A number past the end of the index shows up here as a short read. The message then gives the
  // count of bytes read, while a file error is given as a negative number.
  if (error != 0 || done != sizeof entry) {
    print_failure(kReadMessageRow, "Invalid read on resource index result = %3d\n",
                  error != 0 ? -error : static_cast<int>(done));
    return 2;
  }
  // An entry is a 4-byte offset into the data file followed by a 2-byte length, as
  // build_resource_files writes it.
  uint32_t offset = get_u32(entry);
  uint16_t length = get_u16(entry + 4);
  if (!g_data.is_open() ||
      g_data.seek(offset, plat::SeekFrom::kStart, position) != 0) {
    print_at(kReadMessageRow, "Invalid seek on resource data.\n");
    return 2;
  }
  try {
    // The buffer is two zero bytes longer than the resource, and callers get it at that size. A
    // last text without its own terminator therefore still finds a zero in parse_resource.
    bytes.assign(size_t(length) + 2, 0);
  } catch (const std::bad_alloc&) {
    print_at(kReadMessageRow, "Insufficient ram in read resource data.");
    return 2;
  }
  done = 0;
  // Length 0 marks a number no resource uses. Nothing is read for it, and the test below turns it
  // into a failure with result 0.
  error = length == 0 ? 0 : g_data.read(std::span<uint8_t>(bytes.data(), length), done);
  if (error != 0 || length == 0 || done != length) {
    print_failure(kReadMessageRow, "Invalid read on resource data result = %3d\n",
                  error != 0 ? -error : static_cast<int>(done));
    bytes.clear();
    bytes.shrink_to_fit();
    return 2;
  }
  return 0;
}

std::vector<ResourceItem> parse_resource(std::span<const uint8_t> bytes) {
  std::vector<ResourceItem> items;
  size_t i = 1;   // the leading byte is not interpreted
  // The end byte counts only where a row byte is expected; the same value inside a text, column or
  // kind is ordinary data. The other test makes sure that row, column and kind are all there.
  while (i + 3 <= bytes.size() && bytes[i] != kResourceEnd) {
    const uint8_t* text = bytes.data() + i + 3;
    size_t room = bytes.size() - (i + 3);
    const void* zero = std::memchr(text, 0, room);
    if (zero == nullptr) break;   // unterminated text: the resource ends here
    size_t length = static_cast<const uint8_t*>(zero) - text;
    ResourceItem item;
    item.row = bytes[i];
    item.column = bytes[i + 1];
    item.kind = bytes[i + 2];
    item.text.assign(reinterpret_cast<const char*>(text), length);
    items.push_back(std::move(item));
    // Steps over the three header bytes, the text and its zero: an item with the text "OK" takes 3
    // + 2 + 1 = 6 bytes.
    i += 3 + length + 1;
  }
  return items;
}

// Returns 0, or 2 with items empty; read_resource has by then printed the reason.
int read_resource_items(int number, std::vector<ResourceItem>& items) {
  items.clear();
  std::vector<uint8_t> bytes;
  if (read_resource(number, bytes) != 0) return 2;
  items = parse_resource(bytes);
  return 0;
}

// ---- Using a resource ------------------------------------------------------------

int paint_resource(Window& window, int number, int window_type) {
  std::vector<ResourceItem> items;
  // Everything is read before the first write, so a failure leaves the window as it was.
  if (read_resource_items(number, items) != 0) return 2;
  uint8_t interior, frame;
  window_attributes(window_type, interior, frame);
  uint8_t highlight = (window_type == 2 || window_type == 4 || window_type == 7)
                          ? slot(5) : frame;
  for (const ResourceItem& item : items) {
    // A kind other than the three named ones is painted with attribute 15.
    uint8_t attr = item.kind == kItemPlain       ? interior
                   : item.kind == kItemHighlight ? highlight
                   : item.kind == kItemHotButton ? slot(14)
                                                 : uint8_t(15);
    // Row and column are used as window coordinates unchanged, whereas run_box moves them by one
    // to clear the frame.
    if (!item.text.empty())
      write_in_window(window, item.text, item.row, item.column, attr);
  }
  return 0;
}

namespace {

// The widest a text of a box with values may grow (its column included).
constexpr int kValueRowEnd = 72;

// Each "%s" in the texts takes the next value; a text that then ends past
// kValueRowEnd goes on in the rows below it, at its column, and the rows
// after it move down.
void fill_values(std::vector<ResourceItem>& items, std::span<const std::string_view> values) {
  size_t next = 0;
  for (ResourceItem& item : items)
    for (size_t at = item.text.find("%s"); at != std::string::npos && next < values.size();
         at = item.text.find("%s", at)) {
      // The search goes on behind the inserted value, so a "%s" inside a value is left alone. Once
      // the values run out, any "%s" still in the texts stays there as text.
      item.text.replace(at, 2, values[next]);
      at += values[next++].size();
    }
  std::vector<ResourceItem> laid;
  int moved = 0;
  for (ResourceItem& item : items) {
    // Carries the rows added by earlier items over to this one. Items are taken in order, so one
    // that follows a split item on the same row moves down too.
    item.row += moved;
    // An item at column 2 has room for 70 characters, so a text of 150 becomes rows of 70, 70 and
    // 10, and the items after it move down by two. The minimum of 8 keeps the loop below advancing
    // when an item starts near or past kValueRowEnd.
    size_t room = size_t(std::max(8, kValueRowEnd - item.column));
    while (item.text.size() > room) {
      ResourceItem part = item;
      part.text.resize(room);
      laid.push_back(std::move(part));
      item.text.erase(0, room);
      ++item.row;
      ++moved;
    }
    laid.push_back(std::move(item));
  }
  items = std::move(laid);
}

// The box of message_box over its items; Escape chooses the button
// `escape_answer` (-1: Escape is ignored). `shown` tells whether it could
// be shown (the answer is then the button chosen, otherwise message_box's
// failure value).
int run_box(int mode, int row, int column, int window_type, int shadow,
            const std::vector<ResourceItem>& items, KeyTable* key_table, int escape_answer,
            bool& shown) {
  shown = false;
  // Each open box needs its own entry in g_boxes, so a box beyond the greatest depth is refused.
  if (g_box_depth >= kMaxBoxDepth) return 1;

  int greatest = 0, rows = 0, last_row = -1;
  for (const ResourceItem& item : items) {
    greatest = std::max(greatest, static_cast<int>(item.text.size()) + item.column);
    // Items side by side on one row count once, provided they follow each other. Empty rows count
    // as well, because parse_laid_out_row stores an empty item for them.
    if (item.row != last_row) ++rows;
    last_row = item.row;
  }
  shadow = shadow ? 1 : 0;
  // height and width are distances from the first to the last row and column, not counts. Three
  // rows of text without a shadow give 4, so the window covers five rows: the text and the frame
  // above and below it.
  int height = shadow + rows + 1;
  int width = shadow + greatest + 1;
  int top = row, left = column;
  // 255 asks for centring: with a height of 4 the box starts at row (24 - 4) / 2 = 10. A box too
  // large to centre starts at 0.
  if (row == 255) top = std::max(0, (24 - height) / 2);
  if (column == 255) left = std::max(0, (79 - width) / 2);
  // These limits apply only to a position the caller gave; a centred one goes on to open_window
  // without them.
  if ((row != 255 && top + height > 22) || (column != 255 && left + width > 78))
    return 1;

  // The entry is only borrowed until g_box_depth is raised below, so the failure returns in
  // between have no depth to restore.
  Box& box = g_boxes[g_box_depth];
  box.buttons.clear();
  box.type = window_type;
  box.escape_answer = escape_answer;
  if (open_window(box.window, window_type, top, left, top + height, left + width,
                  kBoxSingle, shadow, ' ', nullptr) != 0)
    return 1;
  uint8_t interior, frame;
  window_attributes(window_type, interior, frame);
  for (const ResourceItem& item : items) {
    // One row and one column are left for the frame.
    int r = item.row + 1, c = item.column + 1;
    if (item.kind == kItemPlain) {
      write_in_window(box.window, item.text, r, c, interior);
    } else if (item.kind == kItemHighlight) {
      write_in_window(box.window, item.text, r, c, current_button_attr(window_type));
    } else if (item.kind == kItemHotButton) {
      write_in_window(box.window, item.text, r, c, interior);
      if (item.text.size() >= 2)
        write_in_window(box.window, item.text.substr(1, 1), r, c + 1, frame);
    } else {
      write_in_window(box.window, item.text, r, c, 15);
    }
    // Only these two kinds can be chosen. Those beyond kMaxButtons are still drawn, but neither
    // keys nor mouse reach them.
    if ((item.kind == kItemHighlight || item.kind == kItemHotButton) &&
        box.buttons.size() < kMaxButtons) {
      ResourceButton b;
      // Screen coordinates, to be compared with g_mouse directly. A text of 5 characters starting
      // at column 10 covers columns 10 to 14.
      b.row = top + r;
      b.first_column = left + c;
      // The maximum keeps an empty text from ending before its first column; it then covers one
      // column.
      b.last_column = b.first_column + std::max<int>(0, item.text.size() - 1);
      b.text = item.text;
      // 0 equals no letter key, so a button with a text shorter than two characters has no hot
      // letter.
      b.hot_letter = item.text.size() >= 2 ? item.text[1] : 0;
      box.buttons.push_back(std::move(b));
    }
  }
  if (show_window(box.window) != 0) {
    close_window(box.window);
    return 1;
  }
  shown = true;
  // Mode 1 leaves the box on the screen and returns at once; its entry stays in use until
  // close_message_box.
  if (mode == 1) {
    ++g_box_depth;
    return 0;
  }
  ++g_box_depth;   // nested boxes opened from here stack above this one
  // Only mode 2 with a table shows a key line; the other waiting cases leave the key line alone.
  bool key_line = mode == 2 && key_table != nullptr;
  if (key_line) show_key_line(*key_table);
  HiddenCursor no_cursor;
  int answer = wait_for_answer(box);
  if (key_line) hide_key_line();
  --g_box_depth;
  close_window(box.window);
  box.buttons.clear();
  return answer;
}

}  // namespace

// Returns the chosen button, counted from 0, or 0 for mode 1 once the box is up. It gives 2 when
// the resource cannot be read and 1 when the box cannot be shown; question_box is the form that
// keeps failures apart from answers.
int message_box(int mode, int row, int column, int window_type, int shadow,
                int number, KeyTable* key_table) {
  bool shown = false;
  std::vector<ResourceItem> items;
  if (read_resource_items(number, items) != 0) return 2;
  return run_box(mode, row, column, window_type, shadow, items, key_table, -1, shown);
}

int question_box(int row, int column, int window_type, int shadow, int number,
                 KeyTable* key_table) {
  bool shown = false;
  std::vector<ResourceItem> items;
  if (read_resource_items(number, items) != 0) return kNotAnswered;
  int answer = run_box(key_table ? 2 : 3, row, column, window_type, shadow, items, key_table, -1, shown);
  // shown is what separates button 1 from run_box's failure value 1.
  return shown ? answer : kNotAnswered;
}

// Takes down the topmost box, so boxes left up by mode 1 must be closed in the reverse of the
// order in which they were opened. With none open it does nothing.
void close_message_box() {
  if (g_box_depth == 0) return;
  Box& box = g_boxes[--g_box_depth];
  close_window(box.window);
  box.buttons.clear();
}

WaitNotice::WaitNotice(int number, int window_type) {
  // Mode 1 returns 0 only when the box is up, and up_ remembers that, so close() never takes down
  // another box in place of one that failed to appear.
  up_ = message_box(1, 255, 255, window_type, 0, number, nullptr) == 0;
  // No key is waited for here, so the screen is brought up to date explicitly before the caller
  // goes on with its work.
  plat::video_flush();
}

// Clearing up_ makes a second call do nothing. A box left open above the notice has to be closed
// first, since close_message_box takes the topmost one.
void WaitNotice::close() {
  if (up_) close_message_box();
  up_ = false;
}

// Shows a centred box of type 5 with a shadow and waits; the key line appears only when a table is
// given.
int show_message(int number, KeyTable* key_table) {
  return message_box(key_table ? 2 : 3, 255, 255, 5, 1, number, key_table);
}

int ask_question(int number) { return message_box(3, 255, 255, 0, 1, number, nullptr); }

// The values go into the texts before run_box measures them, so the box grows to fit. A resource
// that cannot be read and a box that cannot be shown both give kNotAnswered.
int ask_question(int number, int escape_answer, std::initializer_list<std::string_view> values) {
  std::vector<ResourceItem> items;
  if (read_resource_items(number, items) != 0) return kNotAnswered;
  fill_values(items, std::span<const std::string_view>(values.begin(), values.size()));
  bool shown = false;
  int answer = run_box(3, 255, 255, 0, 1, items, nullptr, escape_answer, shown);
  return shown ? answer : kNotAnswered;
}

// Unlike the ask_question form with values, this one passes failures on as numbers: 2 for a
// resource that cannot be read, 1 for a box that cannot be shown.
int show_message(int number, std::initializer_list<std::string_view> values) {
  std::vector<ResourceItem> items;
  if (read_resource_items(number, items) != 0) return 2;
  fill_values(items, std::span<const std::string_view>(values.begin(), values.size()));
  bool shown = false;
  return run_box(3, 255, 255, 5, 1, items, nullptr, -1, shown);
}

int confirm_leave(std::string_view field1, KeyTable* key_table) {
  // With a blank field1 the question is not asked at all.
  if (is_blank(field1)) return 29007;
  int answer = message_box(key_table ? 2 : 3, 255, 255, 3, 1, Res(238), key_table);
  // Answer 1 is the second button, as buttons count from 0; an answer of 0 gives 29007, the same
  // result as a blank field.
  return answer == 1 ? 29000 : 29007;
}

namespace {
// Both stay null until set_confirm_form_access is called. confirm_handler reaches a form only
// through them, and does without the text or the table while they are null.
FormFieldText g_form_field_text = nullptr;
FormKeyTable g_form_key_table = nullptr;
}  // namespace

void set_confirm_form_access(FormFieldText field_text, FormKeyTable key_table) {
  g_form_field_text = field_text;
  g_form_key_table = key_table;
}

int confirm_handler(Form* form) {
  const char* field1 = form && g_form_field_text ? g_form_field_text(form, '1') : nullptr;
  KeyTable* table = form && g_form_key_table ? g_form_key_table(form) : nullptr;
  // A null pointer cannot be turned into a string_view, so a missing text is passed on as "".
  return confirm_leave(field1 ? field1 : "", table);
}

int memory_check(int32_t bytes) {
  // The chain is tested before the free block is measured, and damage gets a message of its own.
  if (plat::memory_chain_status() == plat::kErrMemoryDamaged) {
    show_message(Res(572));
    return 1;
  }
  // The block must be larger than the request; one of exactly the size asked for is refused.
  if (plat::largest_free_block() > bytes) return 0;
  show_message(Res(573));
  return 1;
}

int resource_text(int number, std::string& text) {
  text.clear();
  std::vector<ResourceItem> items;
  if (read_resource_items(number, items) != 0) return 2;
  // Only the first item is used. A resource without items still succeeds and gives an empty text.
  if (!items.empty()) text = std::move(items.front().text);
  return 0;
}

int resource_text(char* buffer, size_t size, int number) {
  if (buffer == nullptr || size == 0) return 2;
  // Set before reading, so the buffer holds an empty string when the call fails after this point.
  buffer[0] = 0;
  std::string text;
  if (resource_text(number, text) != 0) return 2;
  // One byte is kept for the terminator: a buffer of 5 bytes receives "Scre" from "Screen", and
  // the call still returns 0.
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return 0;
}

int load_text_list(int number, std::vector<std::string>& list) {
  list.clear();
  std::vector<ResourceItem> items;
  if (read_resource_items(number, items) != 0) return 2;
  for (ResourceItem& item : items) list.push_back(std::move(item.text));
  return 0;
}

// Fills the caller's array with malloc'ed copies and a null pointer after the last one. The null
// takes up one of the places, so a capacity of 10 holds at most 9 texts and the rest are dropped.
// The caller releases the copies with free_text_list.
int load_text_list(int number, char** list, size_t capacity) {
  if (list == nullptr || capacity == 0) return 2;
  list[0] = nullptr;
  std::vector<std::string> texts;
  if (load_text_list(number, texts) != 0) return 2;
  size_t n = std::min(texts.size(), capacity - 1);
  for (size_t i = 0; i < n; ++i) {
    char* copy = static_cast<char*>(std::malloc(texts[i].size() + 1));
    if (copy == nullptr) {
      // Ends the list at the copy that failed, so free_text_list releases just those already made
      // and does not run into unset pointers.
      list[i] = nullptr;
      free_text_list(list);
      return 2;
    }
    std::memcpy(copy, texts[i].c_str(), texts[i].size() + 1);
    list[i] = copy;
  }
  list[n] = nullptr;
  return 0;
}

// Frees the texts but not the array itself, which belongs to the caller. Each entry is set to
// null, so a second call finds an empty list.
void free_text_list(char** list) {
  if (list == nullptr) return;
  for (char** p = list; *p != nullptr; ++p) {
    std::free(*p);
    *p = nullptr;
  }
}

// ---- The resource source compiler ----------------------------------------------

namespace {

// Ties the word after @ in a source to the first byte of the compiled resource.
struct BlockKind {
  const char* name;
  uint8_t lead;
};
constexpr BlockKind kBlockKinds[] = {
    {"screen", kBlockScreen}, {"form", kBlockScreen},   {"message", kBlockMessage},
    {"question", kBlockQuestion}, {"list", kBlockList}, {"text", kBlockText},
    {"keys", kBlockKeys},
};

// In these blocks the place of a text in the source row gives its column, and marks make its kind.
// In the others a row is taken as one literal text.
bool laid_out(uint8_t lead) {
  return lead == kBlockScreen || lead == kBlockMessage || lead == kBlockQuestion;
}

const char* block_name(uint8_t lead) {
  // The first match wins. "screen" and "form" share one byte, so a compiled form is written back
  // as a screen.
  for (const BlockKind& k : kBlockKinds)
    if (k.lead == lead) return k.name;
  return "screen";
}

constexpr int kMaxRow = 79;          // rows of a laid-out block
constexpr int kListRowCap = 79;      // row byte of list items from here on

// One source character: its code page 437 byte, or -1 when it has none.
struct SourceChar {
  char32_t ch;
  int code;
};

// Decodes a UTF-8 row into characters with their code page 437 codes.
int decode_row(std::string_view text, std::vector<SourceChar>& out, std::string& what) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t used = 0;
    char32_t ch = plat::decode_utf8(text.substr(i), used);
    // Should the decoder report that it used nothing, the rest of the row is taken as one
    // character, so the loop always ends.
    if (used == 0) used = text.size() - i;
    if (ch == U'\t') {
      what = "a tab (columns would be ambiguous); use blanks";
      return 1;
    }
    int code = plat::unicode_to_cp437(ch);
    // Code 0 is refused as well, because a zero byte ends a text in the compiled form. The column
    // in the message counts characters, not UTF-8 bytes.
    if (ch == 0xFFFD || code <= 0) {
      what = "a character with no code page 437 form at column " +
             std::to_string(out.size());
      return 1;
    }
    out.push_back({ch, code});
    i += used;
  }
  return 0;
}

// Drops the closing bar, or the trailing blanks when there is none.
void trim_row_end(std::vector<SourceChar>& row) {
  // Only one bar is dropped, and blanks in front of it stay: "OK  |" keeps both blanks, "OK||"
  // keeps one bar, and "OK  " becomes "OK".
  if (!row.empty() && row.back().ch == U'|') {
    row.pop_back();
    return;
  }
  while (!row.empty() && row.back().ch == U' ') row.pop_back();
}

std::string to_bytes(const std::vector<SourceChar>& chars, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) s.push_back(static_cast<char>(chars[i].code));
  return s;
}

char32_t closing_mark(char32_t open) {
  // The backquote closes itself.
  return open == U'[' ? U']' : open == U'{' ? U'}' : U'`';
}

// The bar is not among these. One that belongs at the end of a text is kept by writing a second
// bar after it.
bool is_mark(char32_t ch) {
  return ch == U'[' || ch == U']' || ch == U'{' || ch == U'}' || ch == U'`' ||
         ch == U'\\';
}

// A backslash at row[at] writes the mark or blank after it as text; any
// other use is refused, so that no character of the source is lost ("C:\ACME"
// must be written "C:\\ACME"). 0, or 1 and what is wrong.
int read_escape(const std::vector<SourceChar>& row, size_t at, int column, std::string& what) {
  if (at + 1 < row.size() && (is_mark(row[at + 1].ch) || row[at + 1].ch == U' ')) return 0;
  what = "a backslash at column " + std::to_string(column) +
         (at + 1 < row.size() ? " before a character it does not escape"
                              : " at the end of the row") +
         " (a backslash is written \\\\; \\ before [ ] { } ` or a blank writes that character)";
  return 1;
}

// Splits a laid-out row into items.
int parse_laid_out_row(const std::vector<SourceChar>& row, int row_number,
                       bool kept_blanks, std::vector<ResourceItem>& items,
                       std::string& what) {
  // Remembered to see at the end whether this row added any item.
  size_t first_item = items.size();
  // Counts screen columns, which differ from source positions: an escape takes two source
  // characters but one column, while a mark takes up a column of its own.
  int column = 0;
  bool open = false;       // a plain item is being built
  std::string plain;       // its text, trailing blanks included
  int plain_column = 0;
  int blanks = 0;          // blanks since its last non-blank character
  auto end_plain = [&](bool keep_blanks) {
    if (!open) return;
    // Blanks behind the last word belong to the gap before the next item, not to the text.
    if (!keep_blanks) plain.resize(plain.size() - blanks);
    items.push_back({uint8_t(row_number), uint8_t(plain_column), kItemPlain, plain});
    open = false;
    plain.clear();
    blanks = 0;
  };
  int trailing_start = -1;   // column where a run of blanks after a mark began
  size_t i = 0;
  while (i < row.size()) {
    char32_t ch = row[i].ch;
    if (ch == U'[' || ch == U'{' || ch == U'`') {
      end_plain(false);
      trailing_start = -1;
      char32_t close = closing_mark(ch);
      std::string text;
      size_t j = i + 1;
      int inner = 0;
      bool closed = false;
      while (j < row.size()) {
        if (row[j].ch == U'\\') {
          if (read_escape(row, j, column + 1 + inner, what) != 0) return 1;
          text.push_back(static_cast<char>(row[j + 1].code));
          j += 2;
          ++inner;
          continue;
        }
        // Only the matching mark ends the item; other marks inside it are plain text, so "{a[b}"
        // is one button with the text "a[b".
        if (row[j].ch == close) {
          closed = true;
          break;
        }
        text.push_back(static_cast<char>(row[j].code));
        ++j;
        ++inner;
      }
      if (!closed) {
        what = std::string("no closing ") + char(close) + " for the mark at column " +
               std::to_string(column);
        return 1;
      }
      uint8_t kind = ch == U'[' ? kItemHighlight : ch == U'{' ? kItemHotButton : kItemBright;
      if (column + 1 > 255) {
        what = "an item beyond column 255";
        return 1;
      }
      // The text starts one column after its mark. In "  [OK] No" the mark is at column 2, so "OK"
      // is stored at 3; both marks and the text take up 4 columns, and "No" follows at 7.
      items.push_back({uint8_t(row_number), uint8_t(column + 1), kind, text});
      column += inner + 2;
      i = j + 1;
      continue;
    }
    // A backquote needs no case here, since it is always taken as an opening mark above.
    if (ch == U']' || ch == U'}') {
      what = std::string("a ") + char(ch) + " with no opening mark at column " +
             std::to_string(column) + " (write \\" + char(ch) + " for the character)";
      return 1;
    }
    int code = row[i].code;
    if (ch == U'\\') {
      if (read_escape(row, i, column, what) != 0) return 1;
      code = row[i + 1].code;
      ch = row[i + 1].ch;
      i += 2;
      // Only ch changes, to get past the blank handling below; code still holds the blank, which
      // is what is stored.
      if (ch == U' ') ch = U'x';   // an escaped blank is text
    } else {
      ++i;
    }
    if (ch == U' ') {
      if (open) {
        plain.push_back(' ');
        ++blanks;
      } else if (trailing_start < 0) {
        trailing_start = column;
      }
      ++column;
      continue;
    }
    // One blank stays inside a text, while two or more divide it: "Name  Age" becomes "Name" at
    // column 0 and "Age" at column 6.
    if (open && blanks >= 2) end_plain(false);
    if (!open) {
      open = true;
      plain_column = column;
      trailing_start = -1;
    }
    plain.push_back(static_cast<char>(code));
    blanks = 0;
    ++column;
  }
  if (column > 256) {
    what = "a row wider than 255 columns";
    return 1;
  }
  if (open) {
    end_plain(kept_blanks);
  } else if (kept_blanks && trailing_start >= 0) {
    // Blanks closed by a bar but not following a plain text become an item of their own: "[OK]  |"
    // gives "OK" at column 1 and two blanks at column 4.
    items.push_back({uint8_t(row_number), uint8_t(trailing_start), kItemPlain,
                     std::string(column - trailing_start, ' ')});
  }
  // An empty row still gets an item, because the compiled form has no other record of it and
  // run_box counts rows by their items.
  if (items.size() == first_item)
    items.push_back({uint8_t(row_number), 0, kItemPlain, std::string()});
  return 0;
}

int parse_number(std::string_view text, size_t& i, int& value) {
  while (i < text.size() && text[i] == ' ') ++i;
  size_t start = i;
  long v = 0;
  // Nine digits at most, so the value cannot overflow. A tenth digit stays unread at i, where the
  // caller can refuse it.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 9)
    v = v * 10 + (text[i++] - '0');
  if (i == start) return 1;
  value = static_cast<int>(v);
  return 0;
}

}  // namespace

// Adds the blocks of one file to out without clearing it, so several files can gather in one list.
// On an error it returns 1 with the place and the reason; blocks read before it remain in out.
int parse_resource_source(std::string_view text, const std::string& file_name,
                          std::vector<ResourceSource>& out, std::string& error) {
  // Points into out, whose elements may move when it grows. It is therefore set again after each
  // push_back, and finish() has to run before that.
  ResourceSource* current = nullptr;
  int row_count = 0;                 // rows of the current block
  std::vector<std::string> key_rows;
  auto finish = [&]() {
    if (current != nullptr && current->block == kBlockKeys && !key_rows.empty()) {
      std::string joined;
      for (size_t k = 0; k < key_rows.size(); ++k) {
        if (k) joined.push_back('\n');
        joined += key_rows[k];
      }
      // The rows of a keys block become a single item, joined by line feeds, and go in front of
      // items the block wrote with '='.
      current->items.insert(current->items.begin(),
                            ResourceItem{0, 0, kItemPlain, joined});
    }
    key_rows.clear();
  };
  int line_number = 0;
  size_t pos = 0;
  std::vector<SourceChar> chars;
  std::string what;
  // The <= lets an empty text, or the empty piece after a final line feed, still pass through
  // once.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line_number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    auto fail = [&](const std::string& message) {
      error = source_place(file_name, line_number) + message;
      return 1;
    };
    // A comment needs its # in the first column. A row of text that begins with # is not affected,
    // as it starts with '|'.
    if (line.empty() || line[0] == '#') {
      if (end == text.size()) break;
      continue;
    }
    if (line.find_first_not_of(' ') == std::string_view::npos) {
      if (end == text.size()) break;
      continue;
    }
    if (line[0] == '@') {
      finish();
      size_t i = 1;
      size_t name_end = line.find(' ', 1);
      std::string_view name = line.substr(1, name_end == std::string_view::npos
                                                 ? std::string_view::npos
                                                 : name_end - 1);
      const BlockKind* kind = nullptr;
      for (const BlockKind& k : kBlockKinds)
        if (name == k.name) kind = &k;
      if (kind == nullptr)
        return fail("unknown block kind \"" + std::string(name) +
                    "\" (screen, form, message, question, list, text or keys)");
      i = 1 + name.size();
      int number = 0;
      // Something attached to the digits is refused, as in "@list 12a"; text after a blank is not
      // looked at.
      if (parse_number(line, i, number) != 0 || number < 1 || number > 65535 ||
          (i < line.size() && line[i] != ' '))
        return fail("a block needs a resource number from 1 to 65535: @" +
                    std::string(name) + " <number>");
      ResourceSource source;
      source.number = number;
      source.block = kind->lead;
      source.file = file_name;
      source.line = line_number;
      out.push_back(std::move(source));
      current = &out.back();
      row_count = 0;
      continue;
    }
    if (line[0] != '|' && line[0] != '=')
      return fail("a line must start with '|' (a row), '=' (an item), '@' (a block) "
                  "or '#' (a comment)");
    if (current == nullptr) return fail("a row before the first @ block");
    // An explicit item carries its own row, column and kind. It does not advance row_count, so it
    // can stand between rows without moving them.
    if (line[0] == '=') {
      size_t i = 1;
      int r = 0, c = 0, k = 0;
      if (parse_number(line, i, r) || parse_number(line, i, c) || parse_number(line, i, k))
        return fail("an item is written = <row> <column> <kind> |text");
      while (i < line.size() && line[i] == ' ') ++i;
      if (i >= line.size() || line[i] != '|')
        return fail("an item is written = <row> <column> <kind> |text");
      if (r > 255 || c > 255 || k > 255) return fail("row, column and kind go up to 255");
      if (r == kResourceEnd)
        return fail("row 94 cannot be stored (its byte ends a resource)");
      if (decode_row(line.substr(i + 1), chars, what) != 0) return fail(what);
      // Without a closing bar the trailing blanks stay here, unlike in a row that starts with '|'.
      if (!chars.empty() && chars.back().ch == U'|') chars.pop_back();
      current->items.push_back(
          {uint8_t(r), uint8_t(c), uint8_t(k), to_bytes(chars, 0, chars.size())});
      continue;
    }
    if (decode_row(line.substr(1), chars, what) != 0) return fail(what);
    // Must be noted before trim_row_end removes the bar.
    bool kept = !chars.empty() && chars.back().ch == U'|';
    trim_row_end(chars);
    if (laid_out(current->block)) {
      if (row_count > kMaxRow) return fail("a block has more than 80 rows");
      if (parse_laid_out_row(chars, row_count, kept, current->items, what) != 0)
        return fail(what);
    } else if (current->block == kBlockKeys) {
      key_rows.push_back(to_bytes(chars, 0, chars.size()));
    } else {
      // The row byte stops at 79, so in a long list it never reaches 94, which would end the
      // resource. The order of the items, not this byte, carries a list's order.
      current->items.push_back({uint8_t(std::min(row_count, kListRowCap)), 0, kItemPlain,
                                to_bytes(chars, 0, chars.size())});
    }
    ++row_count;
    if (end == text.size()) break;
  }
  finish();
  return 0;
}

static int check_duplicates(const std::vector<ResourceSource>& resources, std::string& error) {
  std::vector<const ResourceSource*> sorted;
  for (const ResourceSource& r : resources) sorted.push_back(&r);
  // The stable sort keeps equal numbers in the order they were read, so the error names the later
  // definition and points back to the earlier one.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](auto* a, auto* b) { return a->number < b->number; });
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i]->number == sorted[i - 1]->number) {
      error = source_place(sorted[i]->file, sorted[i]->line) + "resource " +
              std::to_string(sorted[i]->number) + " is already defined at " +
              sorted[i - 1]->file + ":" + std::to_string(sorted[i - 1]->line);
      return 1;
    }
  }
  return 0;
}

int parse_resource_directory(const std::string& host_directory,
                             std::vector<ResourceSource>& out, std::string& error) {
  int status = for_each_source_file(
      host_directory, "*.res", "resource sources", error,
      [&](const std::string&, const std::string& path, const std::string& text) {
        return parse_resource_source(text, path, out, error);
      });
  if (status != 0) return 1;
  // Done after the last file, so that a number used in two different files is found too.
  return check_duplicates(out, error);
}

// The reverse of parse_resource. It checks nothing: an item on row 94 or a zero inside a text
// would make the reader stop early or split the text.
std::vector<uint8_t> encode_resource(const ResourceSource& resource) {
  std::vector<uint8_t> bytes;
  bytes.push_back(resource.block);
  for (const ResourceItem& item : resource.items) {
    bytes.push_back(item.row);
    bytes.push_back(item.column);
    bytes.push_back(item.kind);
    bytes.insert(bytes.end(), item.text.begin(), item.text.end());
    bytes.push_back(0);
  }
  bytes.push_back(kResourceEnd);
  return bytes;
}

int build_resource_files(const std::vector<ResourceSource>& resources,
                         std::vector<uint8_t>& data, std::vector<uint8_t>& index,
                         std::string& error) {
  data.clear();
  index.clear();
  // Checked first, because two resources with one number would write to the same index entry.
  if (check_duplicates(resources, error) != 0) return 1;
  std::vector<const ResourceSource*> sorted;
  for (const ResourceSource& r : resources) {
    if (r.number < 1 || r.number > 65535) {
      error = source_place(r.file, r.line) + "resource number " + std::to_string(r.number) +
              " is outside 1..65535";
      return 1;
    }
    sorted.push_back(&r);
  }
  std::sort(sorted.begin(), sorted.end(),
            [](auto* a, auto* b) { return a->number < b->number; });
  // The index runs up to the greatest number, with zeros for those not used: a greatest number of
  // 600 makes 3600 bytes. read_resource fails on such an entry and dump_resource_files passes over
  // it.
  if (!sorted.empty()) index.assign(size_t(sorted.back()->number) * 6, 0);
  for (const ResourceSource* r : sorted) {
    std::vector<uint8_t> bytes = encode_resource(*r);
    // The length has to fit the 2 bytes it gets in the index.
    if (bytes.size() > 65535) {
      error = source_place(r->file, r->line) + "resource " + std::to_string(r->number) +
              " is longer than 65535 bytes";
      return 1;
    }
    for (const ResourceItem& item : r->items) {
      if (item.text.find('\0') != std::string::npos) {
        error = source_place(r->file, r->line) + "resource " + std::to_string(r->number) +
                " holds a zero byte in a text";
        return 1;
      }
    }
    // The offset is the size of the data so far, which is why it is taken before the bytes are
    // appended.
    uint32_t offset = static_cast<uint32_t>(data.size());
    uint16_t length = static_cast<uint16_t>(bytes.size());
    uint8_t* e = index.data() + size_t(r->number - 1) * 6;
    put_u32(e, offset);
    put_u16(e + 4, length);
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  return 0;
}

// ---- Dumping a compiled pair back to source --------------------------------------

namespace {

std::string utf8(std::string_view bytes) { return plat::cp437_to_utf8(bytes); }

// A literal row: the text, with a closing bar when the end needs one.
std::string literal_row(std::string_view text) {
  std::string row = "|" + utf8(text);
  // Without the extra bar, the parser would drop trailing blanks or take the text's own last bar
  // as the closing one.
  if (!text.empty() && (text.back() == ' ' || text.back() == '|')) row.push_back('|');
  return row;
}

std::string explicit_item(const ResourceItem& item) {
  std::string line = "= " + std::to_string(item.row) + " " + std::to_string(item.column) +
                     " " + std::to_string(item.kind) + " " + literal_row(item.text);
  return line;
}

std::string escaped(std::string_view text) {
  std::string out;
  // Works on code page 437 bytes one at a time, so the backslash lands in front of the mark
  // itself.
  for (char c : text) {
    if (is_mark(static_cast<unsigned char>(c))) out.push_back('\\');
    out += utf8(std::string_view(&c, 1));
  }
  return out;
}

// Laid-out rows for the items; false when they are not in row order.
bool laid_out_rows(const std::vector<ResourceItem>& items, std::string& out) {
  int row = -1;
  int column = 0;          // screen column reached on the current row
  std::string line;
  bool line_open = false;
  bool needs_bar = false;
  auto close_line = [&]() {
    if (!line_open) return;
    if (needs_bar) line.push_back('|');
    out += line + "\n";
    line_open = false;
  };
  for (const ResourceItem& item : items) {
    if (item.row < row) return false;
    // Opens each row up to the item's own; rows passed on the way are written as a lone "|".
    while (row < item.row) {
      close_line();
      ++row;
      line = "|";
      line_open = true;
      column = 0;
      needs_bar = false;
      if (row < item.row) {
        close_line();   // an empty row (only valid with an empty item; checked later)
      }
    }
    // A marked item begins one column earlier, where its opening mark goes.
    int start = item.kind == kItemPlain ? item.column : item.column - 1;
    // Fails when the item overlaps what is already on the row. A marked item at column 0 fails
    // too, having no column for its mark.
    if (start < column) return false;
    line.append(start - column, ' ');
    column = start;
    if (item.kind == kItemPlain) {
      line += escaped(item.text);
      column += static_cast<int>(item.text.size());
      needs_bar = !item.text.empty() && (item.text.back() == ' ' || item.text.back() == '|');
    } else {
      char open = item.kind == kItemHighlight ? '[' : item.kind == kItemHotButton ? '{' : '`';
      if (item.kind != kItemHighlight && item.kind != kItemHotButton && item.kind != kItemBright)
        return false;
      line.push_back(open);
      line += escaped(item.text);
      line.push_back(static_cast<char>(closing_mark(static_cast<unsigned char>(open))));
      column += static_cast<int>(item.text.size()) + 2;
      needs_bar = false;
    }
  }
  close_line();
  return true;
}

std::string render_block(const ResourceSource& r, bool force_explicit) {
  std::string out = std::string("@") + block_name(r.block) + " " + std::to_string(r.number) + "\n";
  if (!force_explicit) {
    if (laid_out(r.block)) {
      std::string rows;
      // When the items do not fit the row form, control falls through to the explicit items at the
      // end.
      if (laid_out_rows(r.items, rows)) return out + rows;
    } else if (r.block == kBlockKeys) {
      // Only what finish() in the parser would have built can be written as plain rows: one item
      // with text, at row 0 and column 0.
      if (r.items.size() == 1 && r.items[0].row == 0 && r.items[0].column == 0 &&
          r.items[0].kind == 0 && !r.items[0].text.empty()) {
        std::string_view text = r.items[0].text;
        size_t p = 0;
        for (;;) {
          size_t nl = text.find('\n', p);
          out += literal_row(text.substr(p, nl == std::string_view::npos ? nl : nl - p)) + "\n";
          if (nl == std::string_view::npos) break;
          p = nl + 1;
        }
        return out;
      }
      if (r.items.empty()) return out;
    } else {
      // Row, column and kind are left out here. If they differ from what the parser would assign,
      // dump_resource_files notices and asks for the explicit form.
      for (const ResourceItem& item : r.items) out += literal_row(item.text) + "\n";
      return out;
    }
  }
  for (const ResourceItem& item : r.items) out += explicit_item(item) + "\n";
  return out;
}

}  // namespace

// Turns each used entry into source text and accepts it only if compiling that text gives back the
// same bytes. On an error, text holds the blocks finished so far.
int dump_resource_files(std::span<const uint8_t> data, std::span<const uint8_t> index,
                        std::string& text, std::string& error) {
  text.clear();
  if (index.size() % 6 != 0) {
    error = "the index is " + std::to_string(index.size()) +
            " bytes long, not a whole number of 6-byte entries";
    return 1;
  }
  for (size_t n = 1; n <= index.size() / 6; ++n) {
    const uint8_t* e = index.data() + (n - 1) * 6;
    uint32_t offset = get_u32(e);
    uint16_t length = get_u16(e + 4);
    if (length == 0) continue;
    // Added as size_t, so an offset near the top of 32 bits does not wrap round where size_t is
    // wider.
    if (size_t(offset) + length > data.size()) {
      error = "resource " + std::to_string(n) + " lies beyond the end of the data file";
      return 1;
    }
    std::span<const uint8_t> bytes = data.subspan(offset, length);
    ResourceSource r;
    r.number = static_cast<int>(n);
    r.block = bytes[0];
    r.items = parse_resource(bytes);
    std::string block;
    bool done = false;
    // The readable form is tried first and the explicit one only if it does not come back
    // identical.
    for (bool force : {false, true}) {
      block = render_block(r, force);
      std::vector<ResourceSource> back;
      std::string ignored;
      if (parse_resource_source(block, "dump", back, ignored) == 0 && back.size() == 1 &&
          encode_resource(back[0]) == std::vector<uint8_t>(bytes.begin(), bytes.end())) {
        done = true;
        break;
      }
    }
    // Reached, for example, when the first byte belongs to no known block kind: block_name then
    // writes "screen", and that compiles to a different byte.
    if (!done) {
      error = "resource " + std::to_string(n) + " cannot be written back as source";
      return 1;
    }
    text += block + "\n";
  }
  return 0;
}
