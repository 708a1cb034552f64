/*
 * Plays a queue of scripted key and mouse events to a program under test and reads its screen back
 * from video memory. Tests append events to the script; the input calls then pull them out one at
 * a time through headless_step, which passes them on to the key buffer or the mouse state. After a
 * mouse event the script stands still until the program has looked at the mouse or has idled long
 * enough. Once the script is used up, idling or a blocking read feeds Esc words, up to a limit
 * that ends the process.
 */
#include "platform/headless.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/input.h"
#include "platform/keys_bios.h"
#include "platform/video.h"

namespace plat {
namespace {

enum class EventKind { key, mouse, double_press };
struct Event {
  EventKind kind;
  uint16_t word;
  int x, y, buttons;
};

// After this much idling (100 waits, or 100000 bare polls) once the script
// is used up, the program gets an Esc; after kMaxEscapes of them the test
// has looped forever and the process ends.
constexpr int kIdleBeforeEscape = 100 * kIdleWait;
constexpr int kMaxEscapes = 200;

struct HeadlessState {
  std::deque<Event> script;
  // Holds back the script after a mouse event, key events included, until the program reads the
  // mouse.
  bool mouse_unseen = false;
  bool mouse_present = true;
  int idle_polls = 0;
  int escapes_fed = 0;
  int beeps = 0;
  // Driver coordinates of the last scripted click, so that a later release lands on the same spot.
  int last_x = 0, last_y = 0;
};
HeadlessState g_hl;

void feed_escape_word() {
  // The count goes up before the test, so 200 Esc words are delivered and the 201st request ends
  // the process.
  if (++g_hl.escapes_fed > kMaxEscapes) {
    std::fprintf(stderr,
                 "\nheadless console: the key script is used up and the program still "
                 "reads keys (%d Esc fed); ending the test\n",
                 kMaxEscapes);
    // _Exit runs no atexit handlers and need not flush streams, so the message is flushed by hand.
    std::fflush(stderr);
    std::_Exit(86);
  }
  int x = 0, y = 0;
  // The release is reported where the pointer already is, so feeding Esc does not move the mouse.
  mouse_position(x, y);
  input_mouse_event(x, y, 0);  // a held button is let go
  input_push_key_word(key::kEsc);
  g_hl.idle_polls = 0;
}

}  // namespace

bool headless_step() {
  if (g_hl.script.empty() || g_hl.mouse_unseen) return false;
  Event ev = g_hl.script.front();
  g_hl.script.pop_front();
  g_hl.idle_polls = 0;
  switch (ev.kind) {
    case EventKind::key:
      input_push_key_word(ev.word);
      break;
    case EventKind::mouse:
      input_mouse_event(ev.x, ev.y, ev.buttons);
      g_hl.mouse_unseen = true;
      break;
    case EventKind::double_press:
      input_mouse_double_press(ev.x, ev.y, ev.buttons);
      g_hl.mouse_unseen = true;
      break;
  }
  return true;
}

void headless_idle(int weight) {
  // Waits and polls share one counter: 99 waits and 1000 bare polls make 99000 + 1000 = 100000,
  // which reaches the limit. A delivered event sets it back to 0.
  g_hl.idle_polls += weight;
  if (g_hl.idle_polls >= kIdleBeforeEscape) {
    g_hl.mouse_unseen = false;
    if (g_hl.script.empty()) {
      feed_escape_word();
    } else {
      // The program never looks at the mouse: let the script go on.
      g_hl.idle_polls = 0;
    }
  }
}

void headless_feed_escape() { feed_escape_word(); }
void headless_mouse_seen() { g_hl.mouse_unseen = false; }
bool headless_script_empty() { return g_hl.script.empty(); }
void headless_count_beep() { ++g_hl.beeps; }

// Drops the script and all counts too; headless_set_mouse keeps them and resets the key buffer and
// mouse state instead.
void headless_reset(bool mouse_present) {
  g_hl = HeadlessState{};
  g_hl.mouse_present = mouse_present;
}

void headless_set_mouse(bool present) {
  g_hl.mouse_present = present;
  input_reset(present);
}

bool headless_mouse_present() { return g_hl.mouse_present; }

// ---- console.h: the script and the screen read-back -----------------------

void headless_push_key_word(uint16_t word) {
  g_hl.script.push_back({EventKind::key, word, 0, 0, 0});
}

void headless_push_text(std::string_view text) {
  while (!text.empty()) {
    size_t used = 0;
    char32_t cp = decode_utf8(text, used);
    // Nothing decoded means remove_prefix would not advance, and the loop would never end.
    if (used == 0) break;
    uint8_t code;
    if (used == 1) {
      code = static_cast<uint8_t>(text[0]);
    } else {
      int c = unicode_to_cp437(cp);
      code = static_cast<uint8_t>(c < 0 ? '?' : c);
    }
    text.remove_prefix(used);
    headless_push_key_word(key::char_word(code));
  }
}

// Row 5, column 10 becomes x 80, y 40. Without `hold` the release is queued as an event of its
// own, so the program can see the button down first.
void headless_push_click(int row, int column, int buttons, bool hold) {
  g_hl.last_x = column * 8;
  g_hl.last_y = row * 8;
  g_hl.script.push_back({EventKind::mouse, 0, g_hl.last_x, g_hl.last_y, buttons});
  if (!hold) headless_push_release();
}

void headless_push_double_click(int row, int column, int buttons) {
  g_hl.last_x = column * 8;
  g_hl.last_y = row * 8;
  // Both presses travel in one event; as separate events the script would pause between them.
  g_hl.script.push_back({EventKind::double_press, 0, g_hl.last_x, g_hl.last_y, buttons});
  headless_push_release();
}

void headless_push_release() {
  g_hl.script.push_back({EventKind::mouse, 0, g_hl.last_x, g_hl.last_y, 0});
}

// Script entries of every kind count, so a plain click adds two: press and release.
size_t headless_keys_left() { return g_hl.script.size() + input_keys_buffered(); }

std::string headless_row_bytes(int row) {
  if (row < 0 || row >= video_rows()) return std::string(kColumns, ' ');
  std::string out(kColumns, ' ');
  const uint8_t* cells = video_memory() + row * kRowBytes;
  // A cell is two bytes, character first and attribute second, hence the step of 2 here and the +
  // 1 in headless_attr.
  for (int c = 0; c < kColumns; ++c) out[c] = static_cast<char>(cells[c * 2]);
  return out;
}

std::string headless_row_text(int row) { return cp437_to_utf8(headless_row_bytes(row)); }

uint8_t headless_attr(int row, int column) {
  if (row < 0 || row >= video_rows() || column < 0 || column >= kColumns) return 0;
  return video_memory()[row * kRowBytes + column * 2 + 1];
}

uint8_t headless_char(int row, int column) {
  if (row < 0 || row >= video_rows() || column < 0 || column >= kColumns) return 0;
  return video_memory()[row * kRowBytes + column * 2];
}

std::string headless_screen_text() {
  std::string out;
  for (int r = 0; r < video_rows(); ++r) {
    out += headless_row_text(r);
    out += '\n';
  }
  return out;
}

int headless_beeps() { return g_hl.beeps; }

}  // namespace plat
