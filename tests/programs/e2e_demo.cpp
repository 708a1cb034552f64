// A tiny program for the end-to-end tests of the terminal console: text on
// the screen, a window shown over it and hidden again, a key line, and the
// code of the last key on the bottom row.
//   F5 or 'w': show the window     F6 or 'h': hide it
//   'b': beep    'd': 43-line mode   F10 or Esc: quit (exit code 0)
//   's': hand the terminal to a "child" (a line read in cooked mode)
//   'r': run this program as a child (argument "child") that draws a
//        window over the screen it finds: 'x' hides it and ends, 'k' dies
//        of SIGSEGV; the last key line then shows its exit code
//   'q': exit(3) straight away, leaving the restore to the exit handler
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/keys.h"
#include "lib/screen.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/video.h"

namespace {

void draw_background() {
  for (int row = 1; row < plat::video_rows() - 1; ++row) {
    char line[81];
    std::snprintf(line, sizeof line, "Background line %02d: the quick brown fox jumps over the lazy dog", row);
    write_text_at(row, 0, line, 0x07);
  }
}

void show_last_key(int code) {
  char line[81];
  std::snprintf(line, sizeof line, "Last key: %-6d", code);
  fill_cells(plat::video_rows() - 1, 0, 1, 0, ' ', 0x70);
  write_text_at(plat::video_rows() - 1, 0, line, 0x70);
}

// The child: a window over whatever the parent left on the shared screen.
int run_as_child() {
  if (plat::console_open_terminal() != 0) return 20;
  detect_display();
  set_default_colours(plat::video_mode() == plat::kModeMono);
  Window window;
  open_window(window, 0, 3, 10, 7, 69, 2, 1, ' ', "Child window");
  write_in_window(window, "Drawn by the child", 2, 4, window.interior_attr);
  show_window(window);
  for (;;) {
    int code = get_key(false, true);
    if (code == 'k') std::raise(SIGSEGV);
    if (code == 'x' || code == kKeyEsc) break;
  }
  close_window(window);
  plat::console_close();
  return 7;
}

int run_child() {
  std::vector<std::string> args = {"child"};
  int exit_code = 0;
  plat::console_suspend();
  int rc = plat::run_program("e2e_demo", args, exit_code);
  plat::console_resume();
  return rc != 0 ? -rc : 1000 + exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "child") == 0) return run_as_child();
  int rc = plat::console_open_terminal();
  if (rc != 0) return 10 + rc;
  detect_display();
  set_default_colours(plat::video_mode() == plat::kModeMono);
  mouse_present();
  draw_background();

  KeyTable keys;
  start_key_table(keys);
  load_key_entries_from_text("F5,0,1,1,F5 Window\nF6,0,1,1,F6 Hide\nF10,0,1,1,F10 Quit\n", keys);
  show_key_line(keys);
  show_last_key(0);

  Window window;
  open_window(window, 0, 8, 20, 14, 59, 2, 1, ' ', "Demo window");
  write_in_window(window, "Hello from the window", 2, 9, window.interior_attr);
  write_in_window(window, "\xDA\xC4\xBF \xB0\xB1\xB2 \x18\x19\x1A\x1B", 4, 12, window.interior_attr);

  for (;;) {
    int code = get_key(false, true);
    if (code == kKeyEsc || code == kKeyF10) break;
    if ((code == kKeyF5 || code == 'w') && window.state == 0) show_window(window);
    if ((code == kKeyF6 || code == 'h') && window.state == 1) hide_window(window);
    if (code == 'b') plat::beep();
    if (code == 'q') std::exit(3);
    if (code == 's') {
      plat::console_suspend_to_normal_screen();
      std::printf("Suspended: type a line\n");
      std::fflush(stdout);
      char line[80];
      if (std::fgets(line, sizeof line, stdin) == nullptr) line[0] = 0;
      plat::console_resume();
    }
    if (code == 'd' && plat::set_video_rows(43) != 0) code = -43;
    if (code == 'r') code = run_child();
    show_last_key(code);
  }
  close_window(window);
  hide_key_line();
  plat::console_close();
  return 0;
}
