// Text video memory: the cell buffer the library draws into, as on the PC.
// 80 columns by 25 or 43 rows, two bytes a cell (code page 437 character,
// attribute), a row is 160 bytes: cell (r, c) is at r * 160 + c * 2.
// A console (terminal or headless, see console.h) presents it.
#pragma once
#include <cstdint>

namespace plat {

constexpr int kColumns = 80;
constexpr int kRowBytes = 160;
constexpr int kMaxRows = 43;

// BIOS video modes the layer reports: 3 = 80x25 colour text, 7 = monochrome.
constexpr int kModeColour = 3;
constexpr int kModeMono = 7;

uint8_t* video_memory();          // base of the text buffer (segment B800h/B000h)
int video_rows();                 // rows in use: 25 or 43
int set_video_rows(int rows);     // 25 or 43; 0 when the console can show them, else 1
int video_mode();                 // kModeColour or kModeMono
uint16_t video_segment();         // 0xB800, or 0xB000 in mode 7

// Cursor (BIOS interrupt 10h functions 01h, 02h, 03h). Shape start values
// with bit 5 set (0x20) hide the cursor.
void get_cursor(int& row, int& column);
void set_cursor(int row, int column);
void set_cursor_shape(int start_line, int end_line);
void get_cursor_shape(int& start_line, int& end_line);

// Presents the changed cells now. Reading a key, waiting for input and
// waiting ticks flush by themselves.
void video_flush();
// Flushes when the last flush is more than a tick old (polling loops).
void video_flush_if_due();

// Sound the bell (character 7 written to the console).
void beep();

// ---- For the consoles ----------------------------------------------------
// Clears video memory to blanks in attribute 07h, sets rows and adapter
// mode (colour: mode 3, else mode 7), homes the cursor, normal shape.
void video_reset(int rows, bool colour);

// Keeps video memory in a shared block that programs started from here
// draw into as well (called when the terminal console opens).
void video_share_with_programs();

// The cursor is shown: shape not hidden and position on the screen.
bool cursor_visible();

}  // namespace plat
