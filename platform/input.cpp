/*
 * Keeps the key buffer and the mouse driver's state between the consoles, which fill them, and the
 * program, which reads them. Calls such as key_waiting and mouse_status first let the console
 * deliver: the headless script moves on by one event, or the terminal is read. They then answer
 * from g_keys and g_mouse. Button presses and releases are counted as reports come in, so a
 * program can ask for them later even if the button has changed again.
 */
#include "platform/input.h"

#include <deque>
#include <utility>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace plat {
namespace {

constexpr size_t kKeyBufferMax = 256;  // keys typed ahead beyond this are dropped

// Counts since the program last asked, with the place of the latest press and release. Asking
// clears the count but keeps the place.
struct ButtonCounts {
  int presses = 0, releases = 0;
  int press_x = 0, press_y = 0, release_x = 0, release_y = 0;
};

struct MouseState {
  bool present = false;
  int visible_count = -1;  // shown when 0 (reset leaves it hidden)
  int x = 0, y = 0;
  int buttons = 0;
  // The limits cover 80 columns and 25 rows of 8 units: 80 * 8 - 1 = 639 and 25 * 8 - 1 = 199. A
  // reset fits max_y to the real row count.
  int min_x = 0, max_x = 639, min_y = 0, max_y = 199;
  ButtonCounts counts[2];
  uint16_t screen_mask = 0x77FF, cursor_mask = 0x7700;
};

std::deque<uint16_t> g_keys;
MouseState g_mouse;

bool on_terminal() { return console_is_open() && !console_is_headless(); }

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void reset_mouse_driver(bool present) {
  // Starting from a fresh state also lets go of buttons, clears the counts, widens the limits and
  // hides the pointer. With 25 rows the pointer lands at x 320, y 96.
  MouseState m;
  m.present = present;
  m.max_y = video_rows() * 8 - 1;
  m.x = 320;
  m.y = (video_rows() / 2) * 8;
  g_mouse = m;
}

// Only changes count: going from 1 to 3 adds one press of button 1 and nothing for button 0.
// g_mouse.x and g_mouse.y must be up to date before the call, as they are stored as the place of
// the change.
void apply_buttons(int buttons) {
  for (int b = 0; b < 2; ++b) {
    int bit = 1 << b;
    bool was = (g_mouse.buttons & bit) != 0;
    bool now = (buttons & bit) != 0;
    if (now && !was) {
      ++g_mouse.counts[b].presses;
      g_mouse.counts[b].press_x = g_mouse.x;
      g_mouse.counts[b].press_y = g_mouse.y;
    } else if (was && !now) {
      ++g_mouse.counts[b].releases;
      g_mouse.counts[b].release_x = g_mouse.x;
      g_mouse.counts[b].release_y = g_mouse.y;
    }
  }
  g_mouse.buttons = buttons & 3;
}

}  // namespace

// ---- Fed by the consoles ----------------------------------------------------

void input_reset(bool mouse_present) {
  g_keys.clear();
  reset_mouse_driver(mouse_present);
}

void input_push_key_word(uint16_t word) {
  // When the buffer is full the new word is lost and the older ones stay in order.
  if (g_keys.size() < kKeyBufferMax) g_keys.push_back(word);
}

void input_mouse_event(int x, int y, int buttons) {
  g_mouse.x = clamp(x, g_mouse.min_x, g_mouse.max_x);
  g_mouse.y = clamp(y, g_mouse.min_y, g_mouse.max_y);
  apply_buttons(buttons);
}

// From a released button this runs 0, 1, 0, 1 for the left one: two presses and one release.
void input_mouse_double_press(int x, int y, int buttons) {
  input_mouse_event(x, y, buttons);
  input_mouse_event(x, y, 0);
  input_mouse_event(x, y, buttons);
}

size_t input_keys_buffered() { return g_keys.size(); }

void input_screen_rows_changed(int old_rows, int rows) {
  // Going from 25 to 50 rows moves a max_y of 199 to 399. Limits the program chose itself don't
  // match and are left alone; setting the position again pulls the pointer inside a smaller
  // screen.
  if (g_mouse.min_y == 0 && g_mouse.max_y == old_rows * 8 - 1) {
    g_mouse.max_y = rows * 8 - 1;
    mouse_set_position(g_mouse.x, g_mouse.y);
  }
}
bool mouse_pointer_visible() { return g_mouse.present && g_mouse.visible_count >= 0; }

void mouse_pointer_masks(uint16_t& screen_mask, uint16_t& cursor_mask) {
  screen_mask = g_mouse.screen_mask;
  cursor_mask = g_mouse.cursor_mask;
}

void mouse_position(int& x, int& y) {
  x = g_mouse.x;
  y = g_mouse.y;
}

// ---- Interrupt 16h --------------------------------------------------------------

bool key_waiting() {
  if (g_keys.empty()) {
    if (console_is_headless()) {
      // A step may deliver a mouse event, in which case no key waits but the call does not count
      // as idling either.
      if (!headless_step()) headless_idle(kIdlePoll);
    } else if (on_terminal()) {
      video_flush_if_due();  // a program working between polls shows its progress
      terminal_read_input(0);
    }
  }
  return !g_keys.empty();
}

uint16_t read_key_word() {
  video_flush();
  while (g_keys.empty()) {
    if (console_is_headless()) {
      if (!headless_step()) {
        if (!g_keys.empty()) break;
        // A failed step has two causes. With the script empty, Esc is fed so the loop can end;
        // otherwise an unseen mouse event blocks the script, and marking it seen lets the next
        // round go on. Its button counts stay available to mouse_presses and mouse_releases.
        if (headless_script_empty()) {
          headless_feed_escape();
        } else {
          headless_mouse_seen();  // a program blocked on the keyboard passes mouse events by
        }
      }
    } else if (on_terminal()) {
      terminal_read_input(-1);
    } else {
      return 0;  // no console: nothing will ever come
    }
  }
  uint16_t word = g_keys.front();
  g_keys.pop_front();
  return word;
}

bool wait_for_input(int max_ticks) {
  video_flush();
  if (!g_keys.empty()) return true;
  if (console_is_headless()) {
    if (headless_step()) return true;
    headless_idle(kIdleWait);
    advance_test_ticks(static_cast<uint32_t>(max_ticks > 0 ? max_ticks : 0));
    // Checked again because headless_idle may just have fed an Esc.
    return !g_keys.empty();
  }
  if (!on_terminal()) {
    wait_ticks(max_ticks);
    return false;
  }
  // 18 ticks give 988 ms, rounded down. Zero or less becomes 0, so a negative count can't turn
  // into the -1 that read_key_word passes for its blocking read.
  int ms = max_ticks <= 0 ? 0 : static_cast<int>(max_ticks * 1000.0 / 18.2065);
  return terminal_read_input(ms) || !g_keys.empty();
}

// ---- Interrupt 33h --------------------------------------------------------------

bool mouse_driver_installed() {
  if (console_is_headless()) return headless_mouse_present();
  return on_terminal() && terminal_has_mouse();
}

int mouse_reset() {
  bool present = mouse_driver_installed();
  reset_mouse_driver(present);
  return present ? -1 : 0;
}

void mouse_show() {
  // Shows don't pile up above 0, but hides do: after two hides the count is -2 and two shows are
  // needed.
  if (g_mouse.visible_count < 0) ++g_mouse.visible_count;
}

void mouse_hide() { --g_mouse.visible_count; }

void mouse_status(int& buttons, int& x, int& y) {
  if (console_is_headless()) {
    if (!headless_step()) headless_idle(kIdlePoll);
    // Must follow the step: the event just delivered is the one reported below, and clearing the
    // mark earlier would leave the script blocked behind it.
    headless_mouse_seen();
  } else if (on_terminal()) {
    video_flush_if_due();
    terminal_read_input(0);
    terminal_mouse_seen();
  }
  buttons = g_mouse.present ? g_mouse.buttons : 0;
  x = g_mouse.x;
  y = g_mouse.y;
}

int mouse_presses(int button, int& x, int& y) {
  if (button < 0 || button > 1) {
    x = g_mouse.x;
    y = g_mouse.y;
    return 0;
  }
  if (console_is_headless()) {
    // No script step here: the counts cover events that other calls have already brought in.
    headless_mouse_seen();
  } else if (on_terminal()) {
    terminal_read_input(0);
    terminal_mouse_seen();
  }
  ButtonCounts& c = g_mouse.counts[button];
  int n = c.presses;
  c.presses = 0;
  // The place is given even when the count is 0; after a reset with no press yet it is 0, 0.
  x = c.press_x;
  y = c.press_y;
  return n;
}

int mouse_releases(int button, int& x, int& y) {
  if (button < 0 || button > 1) {
    x = g_mouse.x;
    y = g_mouse.y;
    return 0;
  }
  if (console_is_headless()) headless_mouse_seen();
  else if (on_terminal()) terminal_read_input(0);
  ButtonCounts& c = g_mouse.counts[button];
  int n = c.releases;
  c.releases = 0;
  x = c.release_x;
  y = c.release_y;
  return n;
}

// Moves the pointer without touching the buttons, so no press or release is counted.
void mouse_set_position(int x, int y) {
  g_mouse.x = clamp(x, g_mouse.min_x, g_mouse.max_x);
  g_mouse.y = clamp(y, g_mouse.min_y, g_mouse.max_y);
}

void mouse_limit_x(int min_x, int max_x) {
  // clamp needs the lower bound first, so limits given the wrong way round are swapped.
  if (min_x > max_x) std::swap(min_x, max_x);
  g_mouse.min_x = min_x;
  g_mouse.max_x = max_x;
  mouse_set_position(g_mouse.x, g_mouse.y);
}

void mouse_limit_y(int min_y, int max_y) {
  if (min_y > max_y) std::swap(min_y, max_y);
  g_mouse.min_y = min_y;
  g_mouse.max_y = max_y;
  mouse_set_position(g_mouse.x, g_mouse.y);
}

void mouse_text_pointer(uint16_t screen_mask, uint16_t cursor_mask) {
  g_mouse.screen_mask = screen_mask;
  g_mouse.cursor_mask = cursor_mask;
}

}  // namespace plat
