// The terminal console on ncursesw: terminfo, colours and change-only
// output through ncurses; raw input bytes read here and decoded by
// KeyDecoder (keydecode.h) into BIOS key words and mouse reports.
#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>
#undef timeout

#include "platform/cp437.h"
#include "platform/input.h"
#include "platform/keydecode.h"
#include "platform/keys_bios.h"
#include "platform/process.h"
#include "platform/video.h"

namespace plat {
namespace {

// A lone Esc: no further byte within this time (ESCDELAY, as curses
// programs take it, sets another). Esc is the most used key (back,
// cancel), so the wait is short; on a link that delivers the rest of a
// key's sequence late (a slow remote session) it grows, up to
// kEscDelayMostMs, to twice the longest gap seen inside a sequence.
constexpr int kEscDelayDefaultMs = 25;
constexpr int kEscDelayMostMs = 100;
int g_esc_delay_ms = kEscDelayDefaultMs;
bool g_esc_delay_set = false;   // by ESCDELAY: kept as it is
constexpr int kMaxHangupEscapes = 100;
constexpr size_t kMaxQueuedMouse = 64;  // terminal gone: Esc keys, then the program ends
const char kMouseOn[] = "\033[?1000h\033[?1002h\033[?1006h";
const char kMouseOff[] = "\033[?1006l\033[?1002l\033[?1000l";
// xterm: Alt sends ESC before the key (not the key with bit 7 set, which
// arrives as an accented letter); the mode is saved and put back.
const char kAltEscapeOn[] = "\033[?1036s\033[?1036h";
const char kAltEscapeOff[] = "\033[?1036r";

struct TerminalState {
  bool open = false;
  bool suspended = false;
  bool screen_kept = false;     // suspended with the screen left as it is (see below)
  bool taken_over = false;      // opened on the screen a parent program holds
  bool repaint_pending = false; // resumed after a program drew: cursor unknown
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  int in_fd = -1, out_fd = -1;
  bool real_tty = false;        // opened on the process's terminal (signals, size)
  bool colour = false;
  bool colours16 = false;
  bool blink = false;
  bool mouse = false;
  bool xterm = false;           // takes xterm's private modes (Alt as ESC prefix)
  bool utf8 = true;
  int term_rows = 25, term_columns = 80;
  bool too_small = false;
  uint8_t shown[kMaxRows * kRowBytes];
  bool shown_valid = false;
  int shown_rows = 0;
  int cursor_mode = -1;          // curs_set value last set
  int cursor_row = -1, cursor_column = -1;  // where the cursor was last put
  short pair_of[256];            // (curses fg * 16 + bg) -> colour pair, 0 = not yet
  int next_pair = 1;
  KeyDecoder decoder;
  int hangup_escapes = 0;
  double pending_since = 0;  // when the decoder last took a byte and was left waiting
  std::deque<DecodedInput> mouse_queue;   // reports not yet given to the driver
  bool mouse_unseen = false;              // the last report given has not been read
};
TerminalState g_term;

// For the signal handlers: what puts the terminal back, prepared at open.
struct termios g_saved_termios;
bool g_have_saved_termios = false;
char g_restore_bytes[256];
size_t g_restore_length = 0;
// What a program that took the screen over from its parent puts back: only
// its own input modes (the parent takes the terminal back itself).
char g_handback_bytes[128];
size_t g_handback_length = 0;
pid_t g_screen_parent = 0;  // that parent, while it lives
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_restore_needed = 0;
pid_t g_owner_pid = 0;  // a child forked meanwhile leaves the terminal to us
bool g_atexit_registered = false;

bool cap_present(const char* name) {
  char* s = tigetstr(name);
  return s != nullptr && s != reinterpret_cast<char*>(-1);
}

void append_cap(std::string& out, const char* name) {
  char* s = tigetstr(name);
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) out += s;
}

void write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// The parent that handed this program its screen is still there to take
// it back (async-signal-safe).
bool parent_takes_screen_back() { return g_screen_parent != 0 && getppid() == g_screen_parent; }

// A program that took the screen over from its parent owns the terminal
// only while that parent lives: once the parent is gone, the terminal may
// be another program's (a shell started again), and is left alone.
bool screen_no_longer_ours() { return g_screen_parent != 0 && getppid() != g_screen_parent; }

void (*g_signal_end_hook)() = nullptr;

// Async-signal-safe: the saved terminal modes and the reset strings.
void restore_from_signal() {
  if (!g_restore_needed || getpid() != g_owner_pid) return;
  g_restore_needed = 0;
  if (screen_no_longer_ours()) return;
  if (g_term.out_fd >= 0) {
    if (parent_takes_screen_back()) write_all(g_term.out_fd, g_handback_bytes, g_handback_length);
    else write_all(g_term.out_fd, g_restore_bytes, g_restore_length);
  }
  if (g_have_saved_termios && g_term.in_fd >= 0) tcsetattr(g_term.in_fd, TCSANOW, &g_saved_termios);
}

void on_fatal_signal(int sig) {
  // The program this one runs ends first and hands the terminal back;
  // then what the program asked for; then the terminal is restored.
  if (getpid() == g_owner_pid) {
    end_running_program();
    if (g_signal_end_hook) g_signal_end_hook();
  }
  restore_from_signal();
  // SA_RESETHAND put the default action back; SA_NODEFER lets it act now.
  raise(sig);
}

void on_winch(int) { g_resized = 1; }

// A program suspended for another one keeps the screen as it is and names
// itself in this setting; a program of this system started meanwhile (its
// child) draws on over that screen, as on the PC, where every program drew
// on the one screen: no leaving the alternate screen between them, no
// clearing. A program started on its own enters the alternate screen and
// leaves it at its end.
constexpr const char* kScreenHolderSetting = "TLV4TERMINAL";

// The parent holding the screen for this program, or 0: the setting names
// it, and it is this program's parent (a setting left over in a program
// that another started is ignored).
pid_t screen_holder_from_setting() {
  const char* named = std::getenv(kScreenHolderSetting);
  if (named == nullptr) return 0;
  char* end = nullptr;
  long pid = std::strtol(named, &end, 10);
  pid_t parent = getppid();
  return end != named && *end == '\0' && pid > 1 && pid == parent ? parent : 0;
}

void write_cap(const char* name) {
  char* s = tigetstr(name);
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) write_all(g_term.out_fd, s, std::strlen(s));
}

// What the terminal shows is not what ncurses last sent (another program
// drew meanwhile): every cell is sent again at the next flush, none cleared
// first, and the cursor is put where ncurses takes it to be.
void forget_what_is_shown() {
  redrawwin(stdscr);
  g_term.shown_valid = false;
  g_term.cursor_mode = -1;
  g_term.repaint_pending = true;
}

// ncurses' first update enters the alternate screen and clears it. On a
// screen taken over from the parent that goes to a null sink: ncurses then
// takes the screen to be in its state, and forget_what_is_shown makes the
// first frame overwrite every cell.
void swallow_first_update() {
  std::fflush(g_term.out);
  int fd = fileno(g_term.out);
  int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink >= 0 && dup2(sink, fd) >= 0) {
    wnoutrefresh(stdscr);
    doupdate();
    std::fflush(g_term.out);
    dup2(g_term.out_fd, fd);
  }
  if (sink >= 0) close(sink);
  forget_what_is_shown();
}

// The first flush after forget_what_is_shown: attributes off, the
// terminal's cursor where ncurses takes it to be, and shown or hidden as
// wanted (a program killed outright may have left any of them otherwise).
void place_cursor_as_ncurses_thinks(int mode) {
  write_cap("sgr0");
  int y = 0, x = 0;
  getyx(curscr, y, x);
  if (y < 0 || x < 0) y = x = 0;
  if (char* cup = tigetstr("cup"); cup != nullptr && cup != reinterpret_cast<char*>(-1)) {
    const char* move = tiparm(cup, y, x);
    if (move != nullptr) write_all(g_term.out_fd, move, std::strlen(move));
  }
  write_cap(mode == 0 ? "civis" : mode == 2 ? "cvvis" : "cnorm");
}

// The input modes of our own: mouse reporting, Alt as ESC prefix.
void input_modes_on() {
  if (g_term.xterm) write_all(g_term.out_fd, kAltEscapeOn, sizeof kAltEscapeOn - 1);
  if (g_term.mouse) write_all(g_term.out_fd, kMouseOn, sizeof kMouseOn - 1);
}

void input_modes_off() {
  if (g_term.mouse) write_all(g_term.out_fd, kMouseOff, sizeof kMouseOff - 1);
  if (g_term.xterm) write_all(g_term.out_fd, kAltEscapeOff, sizeof kAltEscapeOff - 1);
}

void install_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // the program (or nohup) ignores it: so do we
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction winch {};
  winch.sa_handler = on_winch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = 0;  // interrupt poll() so that a resize is seen at once
  sigaction(SIGWINCH, &winch, nullptr);
}

void restore_at_exit() {
  if (g_term.open && getpid() == g_owner_pid) terminal_close();
}

bool query_size(int fd, int& rows, int& columns) {
  struct winsize ws {};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  columns = ws.ws_col;
  return true;
}

// `text` in lines of at most `width` characters, broken at blanks (a word
// longer than a line is broken where it must be).
std::vector<std::string> wrap_at_blanks(const std::string& text, int width) {
  std::vector<std::string> lines;
  size_t limit = static_cast<size_t>(std::max(width, 1));
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) break;
    size_t end = at + limit;
    if (end >= text.size()) {
      lines.push_back(text.substr(at));
      break;
    }
    size_t blank = text.rfind(' ', end);
    if (blank == std::string::npos || blank <= at) blank = end;
    lines.push_back(text.substr(at, blank - at));
    at = blank;
  }
  return lines;
}

void print_too_small(FILE* to, int rows, int columns, int need_rows) {
  char text[256];
  std::snprintf(text, sizeof text,
                "The screen is too small: this program needs a terminal of at least 80 columns "
                "and %d lines, and this one has %d columns and %d lines. Enlarge the window "
                "and start again.",
                need_rows, columns, rows);
  for (const std::string& line : wrap_at_blanks(text, columns)) std::fprintf(to, "%s\n", line.c_str());
  std::fflush(to);
}

bool locale_is_utf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// The terminal is taken to speak UTF-8 (every current terminal and SSH
// session does) unless the locale names another character set than plain
// ASCII; the setting TLV4CHARSET=acs asks for line drawing through the
// terminal's alternate character set instead (terminals without Unicode).
// Only the character type is set: numbers and dates keep the "C" forms the
// rest of the system uses.
void choose_locale() {
  if (const char* want = std::getenv("TLV4CHARSET"); want && std::strcmp(want, "acs") == 0) {
    std::setlocale(LC_CTYPE, "C");
    return;
  }
  std::setlocale(LC_CTYPE, "");
  if (locale_is_utf8()) return;
  const char* cs = nl_langinfo(CODESET);
  if (cs && std::strcmp(cs, "ANSI_X3.4-1968") != 0 && std::strcmp(cs, "ASCII") != 0) return;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr && locale_is_utf8()) return;
  }
}

bool mouse_wanted(const char* term) {
  if (const char* m = std::getenv("TLV4MOUSE")) return std::strcmp(m, "0") != 0;
  if (cap_present("kmous")) return true;
  std::string t = term;
  for (const char* prefix : {"xterm", "screen", "tmux", "rxvt", "putty", "alacritty", "kitty",
                             "foot", "vte", "gnome", "konsole", "st-", "wezterm", "iterm"}) {
    if (t.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// ---- Drawing ------------------------------------------------------------------

// PC colour numbers (blue = 1, red = 4) to the terminal's (red = 1, blue = 4).
constexpr short kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Every colour goes out as the explicit colour it is, white on black too:
// pair 0 (the terminal's own default colours, which ncurses also falls
// back to after resetting attributes) is never used for a cell, so that a
// terminal with a light background shows the PC's colours throughout.
short pair_for(short fg, short bg) {
  int slot = fg * 16 + bg;
  if (g_term.pair_of[slot] == 0) {
    if (g_term.next_pair >= COLOR_PAIRS) return 0;
    short pair = static_cast<short>(g_term.next_pair++);
    init_pair(pair, fg, bg);
    g_term.pair_of[slot] = pair;
  }
  return g_term.pair_of[slot];
}

// An attribute byte as terminal attributes and colours (-1 without
// colour: the monochrome adapter).
void colours_for(uint8_t a, attr_t& attrs, short& fg_out, short& bg_out, bool& invisible) {
  attrs = A_NORMAL;
  fg_out = bg_out = -1;
  invisible = false;
  bool blink_bit = (a & 0x80) != 0;
  if (!g_term.colour) {
    // The monochrome adapter: underline (x1), normal, bright, reverse (7x).
    int fg = a & 0x07, bg = (a >> 4) & 0x07;
    if (fg == 0 && bg == 0) invisible = true;
    else if (bg == 7 && fg == 0) attrs |= A_REVERSE;
    else if (bg != 0) attrs |= A_REVERSE;
    else if (fg == 1) attrs |= A_UNDERLINE;
    if (a & 0x08) attrs |= A_BOLD;
    if (blink_bit && g_term.blink) attrs |= A_BLINK;
    return;
  }
  int fg = a & 0x0F, bg = (a >> 4) & 0x07;
  if (blink_bit) {
    if (g_term.blink) attrs |= A_BLINK;
    else if (g_term.colours16) bg |= 0x08;  // no blink: the bright background
  }
  if (g_term.colours16) {
    fg_out = static_cast<short>(kPcToAnsi[fg & 7] + (fg & 8));
    bg_out = static_cast<short>(kPcToAnsi[bg & 7] + (bg & 8));
  } else {
    fg_out = kPcToAnsi[fg & 7];
    bg_out = kPcToAnsi[bg & 7];
    if (fg & 8) attrs |= A_BOLD;
  }
}

void attributes_for(uint8_t a, attr_t& attrs, short& pair, bool& invisible) {
  short fg, bg;
  colours_for(a, attrs, fg, bg, invisible);
  pair = fg < 0 ? 0 : pair_for(fg, bg);
}

// A plain character for terminals whose locale has no UTF-8.
char ascii_fallback(uint8_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
  switch (c) {
    case 0x00: case 0xFF: return ' ';
    case 0xB3: case 0xBA: return '|';
    case 0xC4: case 0xCD: return '-';
    case 0xB0: case 0xB1: case 0xB2: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
      return '#';
    case 0x18: case 0x1E: return '^';
    case 0x19: case 0x1F: return 'v';
    case 0x1A: case 0x10: return '>';
    case 0x1B: case 0x11: return '<';
    case 0x12: return '|';
    case 0xFE: case 0x07: case 0xF9: case 0xFA: return '*';
    default: break;
  }
  if (c >= 0xB4 && c <= 0xDA) return '+';
  return '?';
}

// The terminal's own line-drawing character for a code page 437 one, for
// terminals without Unicode (null: none).
const cchar_t* line_drawing(uint8_t c) {
  switch (c) {
    case 0xC4: case 0xCD: return WACS_HLINE;
    case 0xB3: case 0xBA: return WACS_VLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return WACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return WACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return WACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return WACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return WACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return WACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return WACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return WACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return WACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2: return WACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return WACS_BLOCK;
    case 0x18: case 0x1E: return WACS_UARROW;
    case 0x19: case 0x1F: return WACS_DARROW;
    case 0x1A: case 0x10: return WACS_RARROW;
    case 0x1B: case 0x11: return WACS_LARROW;
    case 0xF8: return WACS_DEGREE;
    case 0xF1: return WACS_PLMINUS;
    case 0xF9: case 0xFA: case 0x07: case 0xFE: return WACS_BULLET;
    default: return nullptr;
  }
}

void draw_cell(int row, int column, uint8_t ch, uint8_t a) {
  attr_t attrs;
  short pair;
  bool invisible;
  attributes_for(a, attrs, pair, invisible);
  wchar_t text[CCHARW_MAX + 1] = {L' ', 0};
  if (!invisible) {
    char32_t u = cp437_to_unicode(ch);
    char mb[MB_LEN_MAX];
    if (g_term.utf8 || (u >= 0x20 && u < 0x7F)) {
      text[0] = static_cast<wchar_t>(u);
    } else if (const cchar_t* line = line_drawing(ch)) {
      attr_t line_attrs = 0;
      short line_pair = 0;
      getcchar(line, text, &line_attrs, &line_pair, nullptr);
      attrs |= line_attrs & A_ALTCHARSET;
    } else if (std::wctomb(mb, static_cast<wchar_t>(u)) > 0) {
      text[0] = static_cast<wchar_t>(u);  // the locale's character set has it
    } else {
      text[0] = static_cast<wchar_t>(static_cast<unsigned char>(ascii_fallback(ch)));
    }
  }
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  mvwadd_wch(stdscr, row, column, &cc);
}

void show_too_small_message() {
  werase(stdscr);
  wattrset(stdscr, A_NORMAL);
  char text[160];
  std::snprintf(text, sizeof text, "Screen too small: %dx%d, needs 80x%d. Enlarge the window to go on.",
                g_term.term_columns, g_term.term_rows, video_rows());
  int row = 0;
  for (const std::string& line : wrap_at_blanks(text, g_term.term_columns)) {
    if (row >= g_term.term_rows) break;
    mvwaddnstr(stdscr, row++, 0, line.c_str(), g_term.term_columns);
  }
  wnoutrefresh(stdscr);
  doupdate();
  std::fflush(g_term.out);
}

void handle_resize() {
  if (!g_resized) return;
  g_resized = 0;
  int rows = 0, columns = 0;
  if (!query_size(g_term.out_fd, rows, columns)) return;
  g_term.term_rows = rows;
  g_term.term_columns = columns;
  resize_term(rows, columns);
  clearok(curscr, TRUE);
  g_term.shown_valid = false;
}

}  // namespace

// ---- Opening and closing ------------------------------------------------------------

int terminal_open_on(int in_fd, int out_fd, const char* term_type, int rows, int columns) {
  if (g_term.open) return 0;
  const char* term = term_type ? term_type : std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    std::fprintf(stderr, "No usable terminal: set TERM to the terminal's type.\n");
    return 2;
  }
  bool real = rows == 0;
  if (real) {
    if (!isatty(in_fd) || !isatty(out_fd)) {
      std::fprintf(stderr, "No usable terminal: standard input and output must be a terminal.\n");
      return 2;
    }
    if (query_size(out_fd, rows, columns) && (rows < 25 || columns < 80)) {
      print_too_small(stderr, rows, columns, 25);
      return 1;
    }
    if (rows == 0) {
      rows = 25;
      columns = 80;
    }
  }
  choose_locale();
  g_term.utf8 = locale_is_utf8();
  g_have_saved_termios = tcgetattr(in_fd, &g_saved_termios) == 0;

  int out_dup = dup(out_fd), in_dup = dup(in_fd);
  FILE* out = out_dup >= 0 ? fdopen(out_dup, "w") : nullptr;
  FILE* in = in_dup >= 0 ? fdopen(in_dup, "r") : nullptr;
  if (out == nullptr || in == nullptr) {
    if (out) std::fclose(out); else if (out_dup >= 0) close(out_dup);
    if (in) std::fclose(in); else if (in_dup >= 0) close(in_dup);
    return 2;
  }
  SCREEN* screen = newterm(term, out, in);
  if (screen == nullptr) {
    std::fclose(out);
    std::fclose(in);
    std::fprintf(stderr, "No usable terminal: the terminal type \"%s\" is not known.\n", term);
    return 2;
  }
  set_term(screen);
  if (!cap_present("cup")) {
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
    std::fprintf(stderr, "No usable terminal: \"%s\" cannot place the cursor.\n", term);
    return 2;
  }
  g_term.screen = screen;
  g_term.out = out;
  g_term.in = in;
  g_term.in_fd = in_fd;
  g_term.out_fd = out_fd;
  g_term.real_tty = real;
  g_term.term_rows = rows;
  g_term.term_columns = columns;
  if (!real || is_term_resized(rows, columns)) resize_term(rows, columns);

  raw();          // Ctrl-C, Ctrl-Z, Ctrl-S are keys, not signals or flow control
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);

  g_term.colour = has_colors();
  if (g_term.colour) {
    start_color();
    use_default_colors();
    g_term.colours16 = COLORS >= 16;
  }
  std::memset(g_term.pair_of, 0, sizeof g_term.pair_of);
  g_term.next_pair = 1;
  // What ncurses clears with is the PC's white on black, sent as such.
  if (g_term.colour) wbkgdset(stdscr, ' ' | COLOR_PAIR(pair_for(COLOR_WHITE, COLOR_BLACK)));
  // Bit 7 of an attribute blinks where the terminal can; the setting
  // TLV4BLINK=0 asks for the bright background instead (terminals that
  // take the blink code but do not blink).
  g_term.blink = cap_present("blink");
  if (const char* b = std::getenv("TLV4BLINK")) g_term.blink = std::strcmp(b, "0") != 0 && g_term.blink;
  g_term.mouse = mouse_wanted(term);
  g_term.xterm = std::strncmp(term, "xterm", 5) == 0;

  KeyDecoderOptions options;
  // What Backspace sends: the terminal's erase character when it has one,
  // else what terminfo says.
  if (g_have_saved_termios && g_saved_termios.c_cc[VERASE] != _POSIX_VDISABLE) {
    options.backspace_is_del = g_saved_termios.c_cc[VERASE] != 0x08;
  } else if (char* kbs = tigetstr("kbs"); kbs && kbs != reinterpret_cast<char*>(-1)) {
    options.backspace_is_del = !(kbs[0] == 0x08 && kbs[1] == 0);
  }
  options.ss3_arrows_are_ctrl = std::strncmp(term, "putty", 5) == 0;
  g_term.decoder = KeyDecoder(options);
  g_esc_delay_ms = kEscDelayDefaultMs;
  g_esc_delay_set = false;
  if (const char* d = std::getenv("ESCDELAY")) {
    int ms = std::atoi(d);
    if (ms >= 1 && ms <= 2000) {
      g_esc_delay_ms = ms;
      g_esc_delay_set = true;
    }
  }
  g_term.mouse_queue.clear();
  g_term.mouse_unseen = false;
  g_term.hangup_escapes = 0;

  // What the signal handlers write: mouse off, attributes off, cursor
  // shown, the normal screen back.
  std::string restore = kMouseOff;
  if (g_term.xterm) restore += kAltEscapeOff;
  append_cap(restore, "sgr0");
  append_cap(restore, "cnorm");
  append_cap(restore, "rmcup");
  g_restore_length = std::min(restore.size(), sizeof g_restore_bytes);
  std::memcpy(g_restore_bytes, restore.data(), g_restore_length);
  std::string handback = kMouseOff;
  if (g_term.xterm) handback += kAltEscapeOff;
  append_cap(handback, "sgr0");
  g_handback_length = std::min(handback.size(), sizeof g_handback_bytes);
  std::memcpy(g_handback_bytes, handback.data(), g_handback_length);
  pid_t holder = real ? screen_holder_from_setting() : 0;
  unsetenv(kScreenHolderSetting);  // for this program only

  video_reset(25, g_term.colour);
  g_term.shown_valid = false;
  g_term.cursor_mode = -1;
  g_term.too_small = false;
  g_term.suspended = false;
  g_term.screen_kept = false;
  g_term.repaint_pending = false;
  g_term.taken_over = holder != 0;
  g_screen_parent = holder;
  g_term.open = true;
  g_restore_needed = 1;
  g_owner_pid = getpid();
  if (real) {
    install_signal_handlers();
    if (!g_atexit_registered) {
      std::atexit(restore_at_exit);
      g_atexit_registered = true;
    }
  }
  input_modes_on();
  wclear(stdscr);
  if (g_term.taken_over) swallow_first_update();
  return 0;
}

int terminal_open() { return terminal_open_on(STDIN_FILENO, STDOUT_FILENO, nullptr, 0, 0); }

void set_signal_end_hook(void (*hook)()) { g_signal_end_hook = hook; }

void terminal_close() {
  if (!g_term.open) return;
  bool hand_back = g_term.taken_over && parent_takes_screen_back();
  if (g_term.taken_over && screen_no_longer_ours()) {
    // Nothing is written: the terminal is no longer this program's (what
    // ncurses still holds goes nowhere).
    int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink >= 0) {
      dup2(sink, fileno(g_term.out));
      close(sink);
    }
  } else if (!g_term.suspended && hand_back) {
    // The parent takes the terminal back: the last frame stays on the
    // screen for it, the alternate screen is not left.
    terminal_flush();
    std::fflush(g_term.out);
    write_all(g_term.out_fd, g_handback_bytes, g_handback_length);
  } else if (!g_term.suspended) {
    std::fflush(g_term.out);
    input_modes_off();
    curs_set(1);
    endwin();
  } else if (g_term.screen_kept && !hand_back) {
    write_all(g_term.out_fd, g_restore_bytes, g_restore_length);
  }
  if (g_term.screen_kept) unsetenv(kScreenHolderSetting);
  std::fflush(g_term.out);
  delscreen(g_term.screen);
  std::fclose(g_term.out);
  std::fclose(g_term.in);
  g_term.screen = nullptr;
  g_term.out = g_term.in = nullptr;
  g_term.open = false;
  g_restore_needed = 0;
  if (g_have_saved_termios && !screen_no_longer_ours())
    tcsetattr(g_term.in_fd, TCSANOW, &g_saved_termios);
}

namespace {

void append_colour_cap(std::string& out, const char* name, short colour) {
  char* cap = tigetstr(name);
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
  if (const char* s = tiparm(cap, colour)) out += s;
}

void append_cell_text(std::string& out, uint8_t ch) {
  char32_t u = cp437_to_unicode(ch);
  if (!g_term.utf8 && (u < 0x20 || u >= 0x7F)) {
    out += ascii_fallback(ch);
    return;
  }
  char mb[4];
  int n = 0;
  if (u < 0x80) {
    mb[n++] = static_cast<char>(u);
  } else if (u < 0x800) {
    mb[n++] = static_cast<char>(0xC0 | (u >> 6));
    mb[n++] = static_cast<char>(0x80 | (u & 0x3F));
  } else {
    mb[n++] = static_cast<char>(0xE0 | (u >> 12));
    mb[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    mb[n++] = static_cast<char>(0x80 | (u & 0x3F));
  }
  out.append(mb, static_cast<size_t>(n));
}

bool blank_cell(const uint8_t* cell) {
  return (cell[0] == ' ' || cell[0] == 0) && (cell[1] & 0x70) == 0;
}

// Video memory as bytes for the normal screen: cleared, then every row
// that holds something, in its colours; the cursor below the last one.
std::string frame_for_normal_screen() {
  std::string out;
  append_cap(out, "clear");
  const uint8_t* video = video_memory();
  int rows = std::min(video_rows(), g_term.term_rows);
  int last_row = -1;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* line = video + r * kRowBytes;
    int end = kColumns;
    while (end > 0 && blank_cell(line + (end - 1) * 2)) --end;
    if (end == 0) continue;
    last_row = r;
    if (const char* move = tiparm(tigetstr("cup"), r, 0)) out += move;
    int shown_attr = -1;
    for (int c = 0; c < end; ++c) {
      uint8_t attr = line[c * 2 + 1];
      if (attr != shown_attr) {
        attr_t attrs;
        short fg, bg;
        bool invisible;
        colours_for(attr, attrs, fg, bg, invisible);
        append_cap(out, "sgr0");
        if (attrs & A_BOLD) append_cap(out, "bold");
        if (attrs & A_REVERSE) append_cap(out, "rev");
        if (attrs & A_UNDERLINE) append_cap(out, "smul");
        if (attrs & A_BLINK) append_cap(out, "blink");
        if (fg >= 0) {
          append_colour_cap(out, "setaf", fg);
          append_colour_cap(out, "setab", bg);
        }
        shown_attr = attr;
      }
      append_cell_text(out, line[c * 2]);
    }
    append_cap(out, "sgr0");
  }
  if (const char* move = tiparm(tigetstr("cup"), last_row + 1, 0)) out += move;
  return out;
}

}  // namespace

void terminal_close_leaving_screen() {
  if (!g_term.open) return;
  bool ours = !g_term.suspended && !(g_term.taken_over && screen_no_longer_ours());
  std::string frame = ours ? frame_for_normal_screen() : std::string();
  int out_fd = g_term.out_fd;
  terminal_close();
  if (!frame.empty()) write_all(out_fd, frame.data(), frame.size());
}

void terminal_suspend(bool keep_screen) {
  if (!g_term.open || g_term.suspended) return;
  if (keep_screen) {
    // The last frame stays; the terminal's modes are the user's again (a
    // program that dies leaves them so); a signal meanwhile still restores.
    terminal_flush();
    std::fflush(g_term.out);
    input_modes_off();
    write_cap("sgr0");
    if (g_have_saved_termios) tcsetattr(g_term.in_fd, TCSANOW, &g_saved_termios);
    setenv(kScreenHolderSetting, std::to_string(getpid()).c_str(), 1);
    g_term.suspended = true;
    g_term.screen_kept = true;
    return;
  }
  terminal_flush();
  input_modes_off();
  curs_set(1);
  g_term.cursor_mode = -1;
  endwin();
  std::fflush(g_term.out);
  g_term.suspended = true;
  g_restore_needed = 0;
}

void terminal_resume() {
  if (!g_term.open || !g_term.suspended) return;
  bool kept = g_term.screen_kept;
  if (kept) unsetenv(kScreenHolderSetting);
  g_term.suspended = false;
  g_term.screen_kept = false;
  g_restore_needed = 1;
  reset_prog_mode();
  raw();
  noecho();
  nonl();
  input_modes_on();
  if (kept) {
    int rows = 0, columns = 0;
    if (g_term.real_tty && query_size(g_term.out_fd, rows, columns) &&
        (rows != g_term.term_rows || columns != g_term.term_columns))
      g_resized = 1;
  } else {
    g_resized = 1;  // the child may have seen the terminal change size
  }
  handle_resize();
  g_term.decoder.reset();
  g_term.mouse_queue.clear();
  g_term.mouse_unseen = false;
  if (kept) {
    // The program drew on the screen: repainted (without clearing) at the
    // next flush, after the caller has set the cursor as it wants it.
    forget_what_is_shown();
    return;
  }
  clearok(curscr, TRUE);
  g_term.shown_valid = false;
  terminal_flush();
}

bool terminal_can_show_rows(int rows) {
  if (!g_term.open) return rows == 25;
  return g_term.term_rows >= rows && g_term.term_columns >= kColumns;
}

bool terminal_has_colour() { return g_term.open && g_term.colour; }
bool terminal_has_mouse() { return g_term.open && g_term.mouse; }

// ---- Output ----------------------------------------------------------------------------

void terminal_flush() {
  if (!g_term.open || g_term.suspended) return;
  handle_resize();
  int rows = video_rows();
  bool fits = g_term.term_rows >= rows && g_term.term_columns >= kColumns;
  if (!fits) {
    if (!g_term.too_small) {
      g_term.too_small = true;
      show_too_small_message();
    }
    return;
  }
  if (g_term.too_small) {
    g_term.too_small = false;
    werase(stdscr);
    clearok(curscr, TRUE);
    g_term.shown_valid = false;
  }
  const uint8_t* video = video_memory();
  if (g_term.repaint_pending) {
    int start = 0, end = 0;
    get_cursor_shape(start, end);
    int mode = cursor_visible() ? (start == 0 ? 2 : 1) : 0;
    place_cursor_as_ncurses_thinks(mode);
    curs_set(mode);
    g_term.cursor_mode = mode;
    g_term.repaint_pending = false;
  }
  bool all = !g_term.shown_valid || g_term.shown_rows != rows;
  if (g_term.shown_valid && g_term.shown_rows > rows) werase(stdscr);  // 43 lines back to 25
  bool changed = false;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* src = video + r * kRowBytes;
    uint8_t* seen = g_term.shown + r * kRowBytes;
    if (!all && std::memcmp(src, seen, kRowBytes) == 0) continue;
    for (int c = 0; c < kColumns; ++c) {
      if (all || src[c * 2] != seen[c * 2] || src[c * 2 + 1] != seen[c * 2 + 1]) {
        draw_cell(r, c, src[c * 2], src[c * 2 + 1]);
        changed = true;
      }
    }
    std::memcpy(seen, src, kRowBytes);
  }
  g_term.shown_valid = true;
  g_term.shown_rows = rows;

  int cursor_row = 0, cursor_column = 0;
  get_cursor(cursor_row, cursor_column);
  int start = 0, end = 0;
  get_cursor_shape(start, end);
  int mode = cursor_visible() ? (start == 0 ? 2 : 1) : 0;
  bool cursor_same = mode == g_term.cursor_mode &&
                     (mode == 0 || (cursor_row == g_term.cursor_row && cursor_column == g_term.cursor_column));
  if (!changed && cursor_same && !all) return;  // nothing to send
  if (mode != g_term.cursor_mode) {
    // curs_set writes at once: first the cells, then the cursor.
    if (changed) wnoutrefresh(stdscr);
    curs_set(mode);
    g_term.cursor_mode = mode;
  }
  g_term.cursor_row = cursor_row;
  g_term.cursor_column = cursor_column;
  if (mode != 0) wmove(stdscr, cursor_row, cursor_column);
  wnoutrefresh(stdscr);
  doupdate();
  std::fflush(g_term.out);
}

void terminal_beep() {
  if (!g_term.open || g_term.suspended) return;
  std::fflush(g_term.out);
  write_all(g_term.out_fd, "\a", 1);
}

// ---- Input -------------------------------------------------------------------------------

namespace {

void apply_mouse(const DecodedInput& in) {
  input_mouse_event(in.column * 8, in.row * 8, in.buttons);
  g_term.mouse_unseen = true;
}

// Mouse reports reach the driver one at a time: the next only once the
// program has looked at the last (a press and its release read together
// must not leave the program seeing neither).
bool apply_queued_mouse() {
  if (g_term.mouse_queue.empty() || g_term.mouse_unseen) return false;
  apply_mouse(g_term.mouse_queue.front());
  g_term.mouse_queue.pop_front();
  return true;
}

bool drain_decoder() {
  bool produced = false;
  DecodedInput in;
  while (g_term.decoder.next(in)) {
    produced = true;
    if (in.kind == DecodedInput::key) {
      input_push_key_word(in.word);
    } else if (g_term.mouse_unseen || !g_term.mouse_queue.empty()) {
      g_term.mouse_queue.push_back(in);
      if (g_term.mouse_queue.size() > kMaxQueuedMouse) {
        // The program is not reading the mouse: keep its state current.
        while (!g_term.mouse_queue.empty()) {
          apply_mouse(g_term.mouse_queue.front());
          g_term.mouse_queue.pop_front();
        }
      }
    } else {
      apply_mouse(in);
    }
  }
  return produced;
}

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The rest of a sequence arrived `gap_ms` after its start: a link that
// splits sequences this late gets a longer Esc delay, so that the next
// one is not taken for Esc and letters.
void note_sequence_gap(double gap_ms) {
  if (g_esc_delay_set || gap_ms * 2 <= g_esc_delay_ms) return;
  g_esc_delay_ms = std::min(kEscDelayMostMs, static_cast<int>(gap_ms * 2 + 1));
}

// The terminal is gone (end of input, hang-up): the program is given Esc
// keys to wind down and is ended when it keeps reading.
void terminal_gone() {
  if (++g_term.hangup_escapes > kMaxHangupEscapes) {
    terminal_close();
    std::_Exit(1);
  }
  input_push_key_word(key::kEsc);
}

}  // namespace

void terminal_mouse_seen() { g_term.mouse_unseen = false; }

bool terminal_read_input(int timeout_ms) {
  if (!g_term.open) return false;
  if (g_term.suspended) {
    // Another program owns the terminal: nothing to read meanwhile.
    int ms = timeout_ms < 0 ? 10 : std::min(timeout_ms, 10);
    if (ms > 0) poll(nullptr, 0, ms);
    return false;
  }
  if (apply_queued_mouse()) return true;
  double deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  for (;;) {
    if (g_resized) {
      handle_resize();
      terminal_flush();
    }
    // A lone Esc (or an unfinished sequence) that no byte followed within
    // the Esc delay is complete now.
    if (g_term.decoder.pending() && now_ms() - g_term.pending_since >= g_esc_delay_ms) {
      g_term.decoder.timeout();
      if (drain_decoder()) return true;
    }
    int wait_ms = -1;
    if (deadline >= 0) wait_ms = std::max(0, static_cast<int>(deadline - now_ms() + 0.999));
    if (g_term.decoder.pending()) {
      int esc_left = std::max(0, static_cast<int>(g_term.pending_since + g_esc_delay_ms - now_ms() + 0.999));
      if (wait_ms < 0 || esc_left < wait_ms) wait_ms = esc_left;
    }
    pollfd pfd{g_term.in_fd, POLLIN, 0};
    int n = poll(&pfd, 1, wait_ms);
    if (n < 0 && errno != EINTR) {
      terminal_gone();
      return true;
    }
    if (n > 0) {
      if (!(pfd.revents & POLLIN)) {
        terminal_gone();  // hang-up or error on the terminal
        return true;
      }
      char buffer[4096];
      ssize_t got = ::read(g_term.in_fd, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        terminal_gone();
        return true;
      }
      if (got > 0) {
        if (g_term.decoder.pending()) note_sequence_gap(now_ms() - g_term.pending_since);
        g_term.decoder.feed(std::string_view(buffer, static_cast<size_t>(got)));
        if (g_term.decoder.pending()) g_term.pending_since = now_ms();
        if (drain_decoder()) return true;
      }
    }
    bool esc_due = g_term.decoder.pending() && now_ms() - g_term.pending_since >= g_esc_delay_ms;
    if (deadline >= 0 && now_ms() >= deadline && !esc_due) return false;
  }
}

}  // namespace plat
