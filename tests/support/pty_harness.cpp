/*
 * Runs a program on a pseudo-terminal and keeps a libvterm emulator in step with what it writes.
 * Output travels one way: pump() reads the master side, feed() stores the raw bytes and hands them
 * to the emulator, and callbacks record cursor, bell and mode changes in the harness. The screen
 * therefore advances only while a test is waiting or pumping. The wait functions repeat a
 * condition and a pump until a deadline, and wait_exit() also collects the child, after which the
 * process number is cleared.
 */
#include "tests/support/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <vterm.h>

#include "platform/cp437.h"

namespace tlv4test {
namespace {

// The monotonic clock keeps the deadlines right when the system time is changed during a test.
double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace

// libvterm takes plain C callbacks, so these are static functions that get the harness back
// through `user`. The struct stays outside the unnamed namespace because the friend declaration in
// the header names it in tlv4test. Returning 1 tells libvterm the event was handled.
struct PtyCallbacks {
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* h = static_cast<PtyHarness*>(user);
    switch (prop) {
      case VTERM_PROP_ALTSCREEN: h->altscreen_ = val->boolean; break;
      case VTERM_PROP_CURSORVISIBLE: h->cursor_visible_ = val->boolean; break;
      case VTERM_PROP_MOUSE: h->mouse_mode_ = val->number; break;
      default: break;
    }
    return 1;
  }
  static int movecursor(VTermPos pos, VTermPos, int, void* user) {
    auto* h = static_cast<PtyHarness*>(user);
    h->cursor_row_ = pos.row;
    h->cursor_column_ = pos.col;
    return 1;
  }
  static int bell(void* user) {
    ++static_cast<PtyHarness*>(user)->bells_;
    return 1;
  }
  static void output(const char* s, size_t len, void* user) {
    // Answers to the program's queries go back to it.
    auto* h = static_cast<PtyHarness*>(user);
    // The emulator exists from the constructor on, before start() has opened a terminal to answer
    // to.
    if (h->master_ >= 0) {
      ssize_t ignored = ::write(h->master_, s, len);
      (void)ignored;
    }
  }
};

namespace {
// The entries go by position in libvterm's struct, so a callback added here must stand in its own
// slot; null slots are not called.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, PtyCallbacks::movecursor, PtyCallbacks::settermprop,
    PtyCallbacks::bell, nullptr, nullptr, nullptr,
};
}  // namespace

PtyHarness::PtyHarness(int rows, int columns) : rows_(rows), columns_(columns) {
  VTerm* vt = vterm_new(rows, columns);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_set_callbacks(screen, &kScreenCallbacks, this);
  // Without the second buffer libvterm does not carry out the switch to the alternate screen, and
  // altscreen_ would never become true.
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  vterm_output_set_callback(vt, PtyCallbacks::output, this);
  vterm_ = vt;
  screen_ = screen;
}

// A child not yet collected by wait_exit() is killed and reaped here, so no process or zombie
// outlives the harness.
PtyHarness::~PtyHarness() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(static_cast<VTerm*>(vterm_));
}

bool PtyHarness::start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // One child at a time: a new start is refused until wait_exit() has cleared pid_.
  if (argv.empty() || pid_ > 0) return false;
  std::vector<std::string> environment = env;
  auto has = [&](const char* name) {
    size_t n = std::strlen(name);
    for (const std::string& e : environment) {
      // The '=' must follow the name directly: "HOMEDIR=/x" does not count as HOME, since the
      // character after the first four is 'D'.
      if (e.compare(0, n, name) == 0 && e.size() > n && e[n] == '=') return true;
    }
    return false;
  };
  if (!has("TERM")) environment.push_back("TERM=xterm-256color");
  if (!has("LANG")) environment.push_back("LANG=C.UTF-8");
  if (!has("PATH")) environment.push_back("PATH=/usr/bin:/bin");
  if (!has("HOME")) environment.push_back("HOME=/tmp");

  // Everything the child needs is prepared before fork.
  std::vector<char*> args, envp;
  // These pointers refer into the strings of argv and environment, so neither vector may change
  // from here until the fork.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(columns_);
  struct termios tio {};
  cfmakeraw(&tio);
  // A terminal as a shell leaves it: canonical input, echo, signals.
  tio.c_iflag = ICRNL | IXON | IUTF8;
  tio.c_oflag = OPOST | ONLCR;
  tio.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  tio.c_cflag = CS8 | CREAD;
  // With ISIG on, sending byte 3 raises SIGINT in the foreground program as long as it has not
  // changed the modes itself.
  tio.c_cc[VINTR] = 3;
  tio.c_cc[VQUIT] = 28;
  tio.c_cc[VERASE] = 127;
  tio.c_cc[VKILL] = 21;
  tio.c_cc[VEOF] = 4;
  tio.c_cc[VSUSP] = 26;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);

  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &tio, &ws);
  if (pid < 0) return false;
  if (pid == 0) {
    execve(args[0], args.data(), envp.data());
    // _exit skips the exit handlers and buffered output copied from the test process. A failed
    // execve thus appears as exit code 127 in the wait status, while start() has already returned
    // true.
    _exit(127);
  }
  // A program another harness starts later must not hold this terminal.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  master_ = master;
  pid_ = pid;
  eof_ = false;
  return true;
}

void PtyHarness::send(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void PtyHarness::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  // The emulator takes the new size before the ioctl raises SIGWINCH, so the program's redraw is
  // interpreted at the right width.
  vterm_set_size(static_cast<VTerm*>(vterm_), rows, columns);
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyHarness::feed(const char* bytes, size_t length) {
  output_.append(bytes, length);
  vterm_input_write(static_cast<VTerm*>(vterm_), bytes, length);
}

void PtyHarness::pump(int timeout_ms) {
  if (master_ < 0 || eof_) return;
  pollfd pfd{master_, POLLIN, 0};
  int wait = timeout_ms;
  for (;;) {
    int n = poll(&pfd, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    // A timeout ends the pump without setting eof_, so a later call can read on.
    if (n <= 0) return;
    char buffer[8192];
    ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      eof_ = true;  // EIO: the program's side of the terminal is closed
      return;
    }
    feed(buffer, static_cast<size_t>(got));
    wait = 0;  // take what else is there, without waiting
  }
}

bool PtyHarness::wait_until(const std::function<bool()>& done, int timeout_ms) {
  double deadline = now_ms() + timeout_ms;
  for (;;) {
    // The condition is tested before the time and eof_, so text that came with the last read still
    // counts, and a timeout of 0 checks once.
    if (done()) return true;
    double left = deadline - now_ms();
    if (left <= 0 || eof_) return false;
    // Rounded up: with 0.4 ms left the cast gives 0, and the added 1 makes poll wait instead of
    // spinning.
    pump(static_cast<int>(left) + 1);
  }
}

bool PtyHarness::wait_for_text(std::string_view text, int timeout_ms) {
  return wait_until([&] { return screen_text().find(text) != std::string::npos; }, timeout_ms);
}

bool PtyHarness::wait_for_text_at(int row, std::string_view text, int timeout_ms) {
  return wait_until([&] { return row_text(row).find(text) != std::string::npos; }, timeout_ms);
}

bool PtyHarness::wait_for_text_gone(std::string_view text, int timeout_ms) {
  return wait_until([&] { return screen_text().find(text) == std::string::npos; }, timeout_ms);
}

// Positions in the result are bytes, not columns: a box-drawing character takes three bytes in
// UTF-8. Use cell() to look at a given column.
std::string PtyHarness::row_text(int row) const {
  std::string out;
  auto* screen = static_cast<VTermScreen*>(screen_);
  for (int c = 0; c < columns_; ++c) {
    VTermScreenCell cell{};
    VTermPos pos{row, c};
    vterm_screen_get_cell(screen, pos, &cell);
    if (cell.chars[0] == 0) {
      if (cell.width != 0) out += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) plat::append_utf8(out, cell.chars[i]);
  }
  return out;
}

std::string PtyHarness::screen_text() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    out += row_text(r);
    // The line break keeps a search from matching across two rows, so text the program wrapped is
    // not found as one piece.
    out += '\n';
  }
  return out;
}

ScreenCell PtyHarness::cell(int row, int column) const {
  ScreenCell out;
  VTermScreenCell cell{};
  VTermPos pos{row, column};
  vterm_screen_get_cell(static_cast<VTermScreen*>(screen_), pos, &cell);
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) plat::append_utf8(out.text, cell.chars[i]);
  auto colour = [](const VTermColor& c, bool fg) {
    // Tested first, because a default colour also carries an ordinary indexed or RGB value.
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return static_cast<int>(c.indexed.idx);
    // The bit above the 24 colour bits keeps RGB apart from palette numbers: red 0, green 0, blue
    // 5 gives 0x1000005, not 5.
    return 0x1000000 | (c.rgb.red << 16) | (c.rgb.green << 8) | c.rgb.blue;
  };
  out.fg = colour(cell.fg, true);
  out.bg = colour(cell.bg, false);
  out.bold = cell.attrs.bold;
  out.blink = cell.attrs.blink;
  out.reverse = cell.attrs.reverse;
  out.underline = cell.attrs.underline != 0;
  return out;
}

void PtyHarness::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

int PtyHarness::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  double deadline = now_ms() + timeout_ms;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Cleared once the child is reaped, so that signal() and the destructor cannot hit a reused
      // process number.
      pid_ = -1;
      pump(0);  // what it wrote last
      return status;
    }
    double left = deadline - now_ms();
    if (left <= 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    // After end of output pump() returns at once, and going on with it would make this loop spin.
    // A pidfd becomes readable when the process ends; where it cannot be had, 2 ms sleeps pace the
    // loop.
    if (eof_) {
      // Output closed: wait on the process itself.
      int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
      if (pidfd >= 0) {
        pollfd pfd{pidfd, POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(left) + 1);
        close(pidfd);
      } else {
        struct timespec ts{0, 2000000};
        nanosleep(&ts, nullptr);
      }
    } else {
      // Slices of at most 51 ms let waitpid notice an exit even when another process still holds
      // the terminal open.
      pump(static_cast<int>(left < 50 ? left : 50) + 1);
    }
  }
}

bool PtyHarness::line_modes_restored() const {
  struct termios tio {};
  // The master side reports the line settings the program left, and it stays open after
  // wait_exit(), so this can be asked once the program has ended.
  if (master_ < 0 || tcgetattr(master_, &tio) != 0) return false;
  return (tio.c_lflag & ICANON) && (tio.c_lflag & ECHO) && (tio.c_lflag & ISIG) &&
         (tio.c_iflag & ICRNL) && (tio.c_oflag & OPOST);
}

}  // namespace tlv4test
