// The installer's screens: text written straight into video memory, keys
// read from the BIOS keyboard, and one-line entry fields of its own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "install/texts.h"

// Yellow on black: every installer screen.
constexpr uint8_t kScreenAttribute = 14;

// A fresh installer screen: blanks in attribute 14, the double-line frame
// from row 0 to row 21 with its dividing line at row 2, and the title.
void installer_screen();
// Blanks in the normal attribute, cursor home (the screen a program leaves).
void clear_whole_screen();

void put_text(const PlacedText& text);
void put_text(int row, int column, std::string_view text);
void put_lines(TextLines lines);
// Blanks a row from `column` to the frame (or the screen's edge below it).
void clear_row(int row, int column = 1);
void hide_cursor();

enum class Answer { kAccepted, kCancelled };

// A one-line entry field of `width` cells at (row, column) holding `value`:
// printable characters (turned to capitals, and limited to `allowed` when
// it is not empty) are typed at the cursor; Backspace deletes to its left,
// Delete at it; Home, End, Left and Right move; Enter accepts (not an empty
// field when `required`), Escape cancels.
Answer edit_field(int row, int column, int width, std::string& value, std::string_view allowed,
                  bool required = false);
// A Yes/No field (one cell, "Y" or "N", starting with "Y"): `yes` on Enter.
Answer ask_yes_no(int row, int column, bool& yes);
// "Press <Enter> to Continue or <Esc> to Exit" on row 23: waits for Enter
// (accepted) or Escape (cancelled); other keys are ignored.
Answer key_prompt();
// The last screen's prompt: waits for any key.
void wait_for_any_key();
