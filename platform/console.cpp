/*
 * Records which console is open and whether it is suspended, and leaves the work to the terminal,
 * headless, video and input modules. Opening one kind ends the other, and a successful open
 * installs the wait hook. Suspending and resuming act on a terminal alone, and the flag makes a
 * repeated call do nothing.
 */
#include "platform/console.h"

#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace plat {
namespace {

enum class Kind { none, headless, terminal };
Kind g_kind = Kind::none;
bool g_suspended = false;

// A wait (plat::wait_ticks) shows what the program drew and, on a
// terminal, keeps reading it, so that mouse presses made meanwhile are
// counted (double clicks).
bool wait_on_console(int milliseconds) {
  // Flushed before the kind is tested, so a headless wait also shows what was drawn; the false
  // then makes wait_ticks sleep.
  video_flush();
  if (g_kind != Kind::terminal) return false;
  terminal_read_input(milliseconds);
  return true;
}

}  // namespace

int console_open_terminal() { return console_open_terminal_on(0, 1, nullptr, 0, 0); }

int console_open_terminal_on(int in_fd, int out_fd, const char* term_type, int rows, int columns) {
  // A terminal already open stays as it is, and the new descriptors are ignored.
  if (g_kind == Kind::terminal) return 0;
  if (g_kind == Kind::headless) console_close();
  int rc = terminal_open_on(in_fd, out_fd, term_type, rows, columns);
  if (rc != 0) return rc;
  g_kind = Kind::terminal;
  set_wait_hook(wait_on_console);
  video_share_with_programs();
  input_reset(terminal_has_mouse());
  return 0;
}

void console_open_headless(int rows, bool colour) {
  if (g_kind == Kind::terminal) terminal_close();
  g_kind = Kind::headless;
  g_suspended = false;
  set_wait_hook(wait_on_console);
  video_reset(rows, colour);
  headless_reset(true);
  input_reset(true);
}

void console_close() {
  if (g_kind == Kind::terminal) terminal_close();
  // The wait hook stays installed; with no console open it returns false.
  g_kind = Kind::none;
  g_suspended = false;
}

void console_close_leaving_screen() {
  if (g_kind == Kind::terminal) terminal_close_leaving_screen();
  g_kind = Kind::none;
  g_suspended = false;
}

bool console_is_open() { return g_kind != Kind::none; }
bool console_is_headless() { return g_kind == Kind::headless; }

void console_suspend() {
  if (g_kind != Kind::terminal || g_suspended) return;
  terminal_suspend(true);
  g_suspended = true;
}

void console_suspend_to_normal_screen() {
  if (g_kind != Kind::terminal || g_suspended) return;
  terminal_suspend(false);
  g_suspended = true;
}

void console_resume() {
  if (g_kind != Kind::terminal || !g_suspended) return;
  terminal_resume();
  g_suspended = false;
}

}  // namespace plat
