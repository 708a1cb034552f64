// End-to-end test harness: runs a real program on a pseudo-terminal whose
// other side is read by libvterm, so that a test can type keys, wait for
// text to appear (no sleeping), read cells and colours back, and check that
// the program left the terminal as it found it.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tlv4test {

struct ScreenCell {
  std::string text;        // the character as UTF-8 ("" for an empty cell)
  int fg = -1, bg = -1;    // palette index, -1 for the terminal's default colour
  bool bold = false, blink = false, reverse = false, underline = false;
};

class PtyHarness {
 public:
  explicit PtyHarness(int rows = 25, int columns = 80);
  ~PtyHarness();
  PtyHarness(const PtyHarness&) = delete;
  PtyHarness& operator=(const PtyHarness&) = delete;

  // Starts `argv` on the pseudo-terminal with the environment `env`
  // ("NAME=value"; TERM is xterm-256color and LANG C.UTF-8 unless given).
  // False when it could not be started.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

  void send(std::string_view bytes);   // what the keyboard sends
  // The terminal window changes size (the program gets SIGWINCH).
  void resize(int rows, int columns);

  // Reads the program's output until `text` is on the screen (anywhere, or
  // on `row`), or the timeout has passed, or the program has closed its
  // terminal. True when the text is there.
  bool wait_for_text(std::string_view text, int timeout_ms = 10000);
  bool wait_for_text_at(int row, std::string_view text, int timeout_ms = 10000);
  // Until the text is gone from the screen.
  bool wait_for_text_gone(std::string_view text, int timeout_ms = 10000);
  // Until `done` answers true about the screen.
  bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000);
  // Reads whatever output is there, waiting up to `timeout_ms` for the
  // first byte.
  void pump(int timeout_ms);

  std::string row_text(int row) const;     // the row as UTF-8, trailing blanks kept
  std::string screen_text() const;         // all rows, '\n' after each
  ScreenCell cell(int row, int column) const;
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }

  // Sends a signal to the program.
  void signal(int sig);
  // Waits for the program to end, reading its output meanwhile. Returns
  // the wait status (as waitpid gives it), or -1 when it has not ended
  // within the timeout (it is then killed).
  int wait_exit(int timeout_ms = 10000);
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }   // the program's process, while it runs

  // The terminal as the program left it.
  bool alternate_screen() const { return altscreen_; }
  bool cursor_shown() const { return cursor_visible_; }
  int mouse_mode() const { return mouse_mode_; }   // 0: no mouse reporting
  // Canonical input, echo and signals as a shell expects them.
  bool line_modes_restored() const;
  int bells() const { return bells_; }
  const std::string& output() const { return output_; }   // every byte written
  size_t output_size() const { return output_.size(); }

 private:
  void feed(const char* bytes, size_t length);

  int rows_, columns_;
  int master_ = -1;
  pid_t pid_ = -1;
  void* vterm_ = nullptr;
  void* screen_ = nullptr;
  bool altscreen_ = false;
  bool cursor_visible_ = true;
  int mouse_mode_ = 0;
  int bells_ = 0;
  int cursor_row_ = 0, cursor_column_ = 0;
  bool eof_ = false;
  std::string output_;
  friend struct PtyCallbacks;
};

}  // namespace tlv4test
