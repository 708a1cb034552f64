// The terminal console's driver (ncursesw): renders video memory to the
// terminal and decodes the terminal's input into key words and mouse
// reports. Reached through console.h, video.h and input.h; the rest of the
// system never calls it directly.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

int terminal_open();              // as console_open_terminal
// Opens on the given descriptors and terminal type; rows 0 asks the
// terminal its size (and takes over its signals), else the size is given
// (a memory sink for benchmarks and tests).
int terminal_open_on(int in_fd, int out_fd, const char* term_type, int rows, int columns);
void terminal_close();            // restores the terminal
// Restores the terminal and draws what video memory shows on its normal
// screen (the user's screen cleared first), the cursor below it.
void terminal_close_leaving_screen();
// keep_screen: the screen is left as it is for a program of this system
// (see console_suspend); else the terminal is restored as at close.
void terminal_suspend(bool keep_screen);
void terminal_resume();
bool terminal_can_show_rows(int rows);
bool terminal_has_colour();
bool terminal_has_mouse();

// Writes the cells that changed since the last flush (and the cursor).
void terminal_flush();
// Reads what the terminal sent, waiting up to `timeout_ms` (-1: until
// something arrives) and decodes it into the key buffer and mouse state.
// True when a key word or mouse report was produced.
bool terminal_read_input(int timeout_ms);
void terminal_beep();
// The program has read the mouse state: the next queued report may follow.
void terminal_mouse_seen();

}  // namespace plat
