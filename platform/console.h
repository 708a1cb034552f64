// The console presents video memory and delivers keys and mouse events.
// Two kinds: the terminal (ncursesw, for the real programs) and the
// headless console (in-process screen tests: keys from a script, the
// screen read back as text and attributes).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plat {

// Settings the terminal console reads at open: TERM (the terminfo entry),
// TLV4MOUSE=0/1 (mouse reporting off/on; default: on where the terminal
// reports the mouse), TLV4BLINK=0 (bit 7 of an attribute as a bright
// background rather than blink), TLV4CHARSET=acs (line drawing through the
// terminal's alternate character set, for terminals without Unicode),
// ESCDELAY (milliseconds after which a lone Esc is a key; default 25,
// growing up to 100 on a link that delivers sequences in late pieces).
//
// Opens the terminal console: 0 on success; 1 when the terminal is smaller
// than 80x25 (a clear message was printed and the terminal left as it was);
// 2 when there is no usable terminal. The terminal is restored by
// console_close and on every exit, SIGTERM and SIGHUP included.
int console_open_terminal();
// What a program does, besides restoring the terminal, when SIGTERM, SIGHUP
// or a fault ends it while the terminal console is open. The order: the
// program it runs is ended and awaited, then `hook` runs (async-signal-safe
// calls only), then the terminal is restored. nullptr clears.
void set_signal_end_hook(void (*hook)());

// The terminal console on other descriptors, for benchmarks and tests:
// `term_type` names the terminfo entry; rows and columns 0 ask the
// terminal, otherwise they give the size of a sink that is no terminal.
int console_open_terminal_on(int in_fd, int out_fd, const char* term_type, int rows = 0,
                             int columns = 0);

// Opens the headless console with the given rows (25 or 43) and colour or
// monochrome display. Resets video memory, cursor, keys and mouse.
void console_open_headless(int rows = 25, bool colour = true);

void console_close();
// Closes the console leaving what the screen shows on the terminal's
// normal screen (a message box a program leaves up as it ends, as on the
// PC, where the screen stayed as the last program left it).
void console_close_leaving_screen();
bool console_is_open();
bool console_is_headless();

// Suspends the console while another program owns the terminal (the shell
// running a module). The screen stays as it is (the alternate screen, the
// last frame, the cursor); the terminal's modes are the user's again
// (line input, echo, no mouse reporting). A program of this system started
// meanwhile draws on over that screen and leaves it so at its end: no
// flash of the user's own screen between the two. console_resume takes the
// terminal back; the next flush repaints every cell, without clearing.
// The terminal is still restored when this program ends or is killed
// meanwhile.
void console_suspend();
// For a program that is not of this system (a command shell, a line of
// our own): the terminal as at console_close, the normal screen and the
// cursor shown. console_resume takes it back and repaints at once.
void console_suspend_to_normal_screen();
void console_resume();

// ---- Headless console -------------------------------------------------
// Keys are queued as BIOS key words (see keys_bios.h for the scan codes).
void headless_push_key_word(uint16_t word);
void headless_push_text(std::string_view text);     // ordinary characters
// A mouse event at a text cell: buttons as the driver reports them (bit 0
// left, bit 1 right); a press is followed by its release unless `hold`.
void headless_push_click(int row, int column, int buttons, bool hold = false);
void headless_push_release();
// A double click: the driver has counted two presses of `buttons` when the
// program first sees the button down; the release follows.
void headless_push_double_click(int row, int column, int buttons);
// Without a mouse driver (mouse_driver_installed() false) or with one.
void headless_set_mouse(bool present);
size_t headless_keys_left();

// When the script is used up, a read that would block gets Esc words; after
// 200 of them the test process is ended with a message (a test that loops
// forever is a failing test, not a hang).

std::string headless_row_text(int row);           // 80 characters, CP437 as UTF-8
std::string headless_row_bytes(int row);          // 80 raw CP437 bytes
uint8_t headless_attr(int row, int column);
uint8_t headless_char(int row, int column);
std::string headless_screen_text();               // all rows, '\n' after each
int headless_beeps();                             // bells sounded since open

// Code page 437 to Unicode, all 256 codes.
char32_t cp437_to_unicode(uint8_t code);
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace plat
