/*
 * Draws the installer's screens in text-mode video memory and reads its answers from the keyboard.
 * Screen output goes cell by cell through put_cell, which drops anything outside the screen; input
 * goes through read_key, which edit_field, key_prompt and wait_for_any_key share. installer_screen
 * paints the frame and wipes what was there, so texts and fields have to be drawn after it. No
 * state is kept here between calls except the screen and the cursor.
 */
#include "install/tui.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/input.h"
#include "platform/keys_bios.h"
#include "platform/video.h"

namespace {

constexpr uint8_t kNormalAttribute = 0x07;
constexpr uint8_t kFieldAttribute = 0x70;   // black on grey
constexpr int kFrameBottom = 21;
constexpr int kDividerRow = 2;
constexpr int kLastColumn = plat::kColumns - 1;

// Code page 437 double lines.
constexpr uint8_t kHorizontal = 0xCD, kVertical = 0xBA, kTopLeft = 0xC9, kTopRight = 0xBB,
                  kBottomLeft = 0xC8, kBottomRight = 0xBC, kLeftTee = 0xCC, kRightTee = 0xB9;

// A cell is two bytes, character then attribute, so column 3 starts 6 bytes into its row. The
// bounds check keeps an overlong text from running into the next row or past the buffer.
void put_cell(int row, int column, uint8_t character, uint8_t attribute) {
  if (row < 0 || row >= plat::video_rows() || column < 0 || column >= plat::kColumns) return;
  uint8_t* cell = plat::video_memory() + row * plat::kRowBytes + column * 2;
  cell[0] = character;
  cell[1] = attribute;
}

void fill_screen(uint8_t attribute) {
  for (int r = 0; r < plat::video_rows(); ++r)
    for (int c = 0; c < plat::kColumns; ++c) put_cell(r, c, ' ', attribute);
}

void horizontal_line(int row, uint8_t left, uint8_t right) {
  put_cell(row, 0, left, kScreenAttribute);
  for (int c = 1; c < kLastColumn; ++c) put_cell(row, c, kHorizontal, kScreenAttribute);
  put_cell(row, kLastColumn, right, kScreenAttribute);
}

void show_cursor_at(int row, int column) {
  plat::set_cursor(row, column);
  plat::set_cursor_shape(6, 7);
}

// Cells beyond the value are filled with blanks, so a character just deleted disappears at the
// next redraw.
void draw_field(int row, int column, int width, const std::string& value) {
  for (int i = 0; i < width; ++i) {
    uint8_t ch = i < int(value.size()) ? uint8_t(value[size_t(i)]) : uint8_t(' ');
    put_cell(row, column + i, ch, kFieldAttribute);
  }
}

// The character of a key word (0 for extended keys) and its scan code.
struct Key {
  uint8_t character;
  uint8_t scan;
};

// Extended keys arrive with a low byte of 0 or 0xE0, and both are reduced to 0 so that callers
// test one value: 0x4BE0, the grey Left key, becomes character 0 and scan 0x4B.
Key read_key() {
  uint16_t word = plat::read_key_word();
  uint8_t ch = uint8_t(word & 0xFF);
  if (ch == 0xE0) ch = 0;
  return {ch, uint8_t(word >> 8)};
}

}  // namespace

void installer_screen() {
  hide_cursor();
  fill_screen(kScreenAttribute);
  horizontal_line(0, kTopLeft, kTopRight);
  horizontal_line(kDividerRow, kLeftTee, kRightTee);
  horizontal_line(kFrameBottom, kBottomLeft, kBottomRight);
  for (int r = 1; r < kFrameBottom; ++r) {
    if (r == kDividerRow) continue;
    put_cell(r, 0, kVertical, kScreenAttribute);
    put_cell(r, kLastColumn, kVertical, kScreenAttribute);
  }
  put_text(install_text::kTitle);
}

void clear_whole_screen() {
  fill_screen(kNormalAttribute);
  plat::set_cursor(0, 0);
  plat::set_cursor_shape(6, 7);
  plat::video_flush();
}

void put_text(int row, int column, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    put_cell(row, column + int(i), uint8_t(text[i]), kScreenAttribute);
}

void put_text(const PlacedText& text) { put_text(text.row, text.column, text.text); }

void put_lines(TextLines lines) {
  for (const PlacedText& line : lines) put_text(line);
}

// Within rows 1 to 20 clearing stops before column 79 to spare the right border; other rows are
// cleared to the edge. The left border is not spared if column is 0.
void clear_row(int row, int column) {
  int end = row > 0 && row < kFrameBottom ? kLastColumn : plat::kColumns;
  for (int c = column; c < end; ++c) put_cell(row, c, ' ', kScreenAttribute);
}

void hide_cursor() { plat::set_cursor_shape(0x20, 0); }

// Edits value in place and redraws it before each key. The width must be at least 1, and allowed
// must be in capitals because typed letters are raised first; an empty allowed admits any
// printable character. The cursor never passes the end of the text or the last cell, which keeps
// the indexing below valid. After Escape value holds whatever was typed so far, so callers must go
// by the Answer.
Answer edit_field(int row, int column, int width, std::string& value, std::string_view allowed,
                  bool required) {
  if (int(value.size()) > width) value.resize(size_t(width));
  // At the end of the text, or on the last cell of a full field (where a
  // typed character replaces the one there).
  int cursor = std::min(int(value.size()), width - 1);
  for (;;) {
    draw_field(row, column, width, value);
    show_cursor_at(row, column + cursor);
    Key key = read_key();
    if (key.character == 0x1B) {
      hide_cursor();
      return Answer::kCancelled;
    }
    if (key.character == '\r') {
      if (required && value.empty()) {
        plat::beep();
        continue;
      }
      hide_cursor();
      return Answer::kAccepted;
    }
    if (key.character == '\b') {
      if (cursor > 0) value.erase(size_t(--cursor), 1);
      continue;
    }
    if (key.character == 0) {
      switch (key.scan) {
        case plat::key::kScanHome: cursor = 0; break;
        case plat::key::kScanEnd: cursor = std::min(int(value.size()), width - 1); break;
        case plat::key::kScanLeft: if (cursor > 0) --cursor; break;
        case plat::key::kScanRight: if (cursor < int(value.size()) && cursor < width - 1) ++cursor; break;
        case plat::key::kScanDel: if (cursor < int(value.size())) value.erase(size_t(cursor), 1); break;
        default: break;
      }
      continue;
    }
    if (key.character < 32 || key.character > 126) continue;
    char typed = char(std::toupper(key.character));
    if (!allowed.empty() && allowed.find(typed) == std::string_view::npos) {
      plat::beep();
      continue;
    }
    // Inserts while there is room and overwrites once the field is full: with width 3, "AB" and
    // the cursor at the end, C gives "ABC", and a following D gives "ABD".
    if (int(value.size()) < width) {
      value.insert(size_t(cursor), 1, typed);
      if (cursor < width - 1) ++cursor;
    } else {
      value[size_t(cursor)] = typed;
      if (cursor < width - 1) ++cursor;
    }
  }
}

// The field is one cell wide and starts full, so typing N replaces the Y. Del can empty it, and
// Enter then only beeps. On Escape yes is still set, but means nothing.
Answer ask_yes_no(int row, int column, bool& yes) {
  std::string value = "Y";
  Answer answer = edit_field(row, column, 1, value, "YN", true);
  yes = value == "Y";
  return answer;
}

// Keys other than Enter and Escape are ignored. The row is cleared on the way out because the next
// text there may be shorter, as kPressAnyKey is.
Answer key_prompt() {
  put_text(install_text::kContinueOrExit);
  hide_cursor();
  for (;;) {
    Key key = read_key();
    if (key.character == '\r' || key.character == 0x1B) {
      clear_row(install_text::kContinueOrExit.row);
      return key.character == '\r' ? Answer::kAccepted : Answer::kCancelled;
    }
  }
}

// Extended keys and Escape count as well; the prompt stays on the screen afterwards.
void wait_for_any_key() {
  put_text(install_text::kPressAnyKey);
  hide_cursor();
  read_key();
}
