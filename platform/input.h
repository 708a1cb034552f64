// The BIOS keyboard and the mouse driver, fed by the console (terminal or
// headless). Key words are as the BIOS gives them: scan code in the high
// byte, character in the low byte (0 for extended keys). Alt keys give
// character 0 and their BIOS scan code (Alt-A: 0x1E00).
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// Interrupt 16h function 1: true when a key word waits (does not remove it).
bool key_waiting();
// Interrupt 16h function 0: removes and returns the next key word; waits
// for one when none is there (flushing the video first).
uint16_t read_key_word();

// Waits until a key or a mouse event arrives or `max_ticks` clock ticks
// have passed (a tick is 1/18.2 s); flushes the video first. Returns true
// when input arrived. Lets callers that poll avoid spinning.
bool wait_for_input(int max_ticks);

// Mouse driver (interrupt 33h). Coordinates are driver coordinates:
// column * 8 and row * 8. Buttons: bit 0 left, bit 1 right.
bool mouse_driver_installed();       // the interrupt 33h vector is set
int mouse_reset();                   // function 0: -1 (0xFFFF) when present, else 0
void mouse_show();                   // function 1
void mouse_hide();                   // function 2
void mouse_status(int& buttons, int& x, int& y);          // function 3
int mouse_presses(int button, int& x, int& y);            // function 5: presses since last call
int mouse_releases(int button, int& x, int& y);           // function 6
void mouse_set_position(int x, int y);                    // function 4
void mouse_limit_x(int min_x, int max_x);                 // function 7
void mouse_limit_y(int min_y, int max_y);                 // function 8
void mouse_text_pointer(uint16_t screen_mask, uint16_t cursor_mask);  // function 10

// ---- Fed by the consoles ------------------------------------------------
// The key buffer and the mouse driver's state, as the consoles fill them.
void input_reset(bool mouse_present);          // empties keys, resets the mouse
void input_push_key_word(uint16_t word);       // appends to the key buffer
// A mouse report in driver coordinates with the buttons now down; presses
// and releases are counted from the change of the buttons.
void input_mouse_event(int x, int y, int buttons);
// A double click at one report: two presses counted, the button left down.
void input_mouse_double_press(int x, int y, int buttons);
size_t input_keys_buffered();
// The screen now has `rows` rows: a mouse limited to the whole screen
// stays limited to the whole (new) screen.
void input_screen_rows_changed(int old_rows, int rows);
bool mouse_pointer_visible();                  // shown (show/hide count at 0)
void mouse_pointer_masks(uint16_t& screen_mask, uint16_t& cursor_mask);
void mouse_position(int& x, int& y);           // without touching any state

}  // namespace plat
