// plx: the drawing program. TLV4-4 starts it with the address of a drawing
// block (lib/drawing_block.h) and waits; plx reads the block (never
// writing to it), checks it and draws the chart: on the terminal for
// printer id 0, otherwise on the printer the id names (outside/plx_output.h)
// as a PDF or PNG, written by plx-print. Either way it leaves an SVG copy of
// the chart in the chart directory.
//
//   plx ADDRESS                  draw the chart ("SSSS:OOOO")
//   plx --dump ADDRESS           the checked block as text, nothing drawn
//   plx --output FILE ADDRESS    the chart into FILE (.pdf, .png or .svg)
//
// On the terminal the chart takes the whole screen (80x25 at least) until
// a key is pressed; the screen is then given back (tlv4-4 repaints its own).
//
// Exit codes: 0 drawn; 1 the block was refused (no block at the address, or
// one that fails its checks); 2 the chart could not be written (the file,
// the printer, or the SVG copy); 3 no printer for the chart's printer id;
// 7 no terminal of at least 80x25 to draw on; 8 no memory for the block;
// 64 wrong arguments.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "outside/chart.h"
#include "outside/chart_scene.h"
#include "outside/chart_terminal.h"
#include "outside/chart_vector.h"
#include "outside/plx_output.h"
#include "platform/printer.h"
#include "platform/process.h"
#include "platform/shmem.h"

namespace {

constexpr int kDrawn = 0, kRefused = 1, kNotWritten = 2, kNoPrinter = 3, kNoTerminal = 7, kNoMemory = 8,
              kUsage = 64;
// The SVG copy's page, in points.
constexpr double kCopyWidth = 960, kCopyHeight = 640;

int say(const std::string& text, int code) {
  std::fprintf(stderr, "plx: %s\n", text.c_str());
  return code;
}

int usage() {
  std::fprintf(stderr,
               "usage: plx ADDRESS | plx --dump ADDRESS | plx --output FILE.pdf|.png|.svg ADDRESS\n"
               "  ADDRESS: the drawing block's address, SSSS:OOOO, as tlv4-4 gives it\n");
  return kUsage;
}

// The block at the address, copied out of the shared memory: 0, or an
// exit code.
int take_block(const char* address_text, plx::Chart& chart) {
  uint32_t address = 0;
  if (plat::parse_far_address_text(address_text, address) != 0) return say("no block address", kRefused);
  plat::SharedBlock shared;
  int status = shared.map_read_only(address);
  if (status == 8) return say("no memory for the block", kNoMemory);
  if (status != 0) return say("there is no drawing block at " + std::string(address_text), kRefused);
  std::vector<uint8_t> block(shared.data(), shared.data() + std::min(shared.size(), drawing_block::kSize));
  shared.release();
  plx::BlockCheck check = plx::read_chart_block(block, chart);
  if (!check.ok()) return say("block refused: " + plx::describe(check), kRefused);
  return 0;
}

std::string chart_title(const plx::Chart& chart) {
  for (const plx::Title& t : chart.titles)
    if (!t.text.empty()) return plx::utf8_of(t.text);
  return "Chart";
}

std::string svg_of(const plx::Chart& chart) {
  plx::Frame frame = plx::page_frame(kCopyWidth, kCopyHeight);
  return plx::render_svg(plx::lay_out_chart(chart, frame), frame, chart_title(chart));
}

// The SVG copy in the chart directory: 0 or kNotWritten.
int leave_copy(const plx::Chart& chart) {
  std::string directory, path;
  int error = plx::make_chart_directory(directory);
  if (error == 0) error = plx::write_new_file(directory, "chart", ".svg", svg_of(chart), path);
  if (error != 0) return say("cannot leave the chart's copy in " + directory + ": " + std::strerror(error), kNotWritten);
  return 0;
}

// ---- Files and printers --------------------------------------------------------

// A PDF or PNG of the chart at `path` (replaced), by plx-print.
int print_to_file(const char* address_text, const std::string& path) {
  const std::string program = plat::program_directory() + "/plx-print";
  std::vector<std::string> args = {path, address_text};
  int exit_code = 0;
  if (int error = plat::run_program(program, args, exit_code); error != 0)
    return say("cannot start plx-print: " + std::string(plat::dos_error_text(error)), kNotWritten);
  if (exit_code == kRefused) return kRefused;
  return exit_code == 0 ? 0 : kNotWritten;
}

int write_file(const plx::Chart& chart, const char* address_text, const std::string& path, plx::Format format) {
  if (format == plx::Format::kSvg) {
    int error = plx::replace_file(path, svg_of(chart));
    return error == 0 ? 0 : say("cannot write " + path + ": " + std::strerror(error), kNotWritten);
  }
  return print_to_file(address_text, path);
}

// The chart to the printer its id names.
int print_chart(const plx::Chart& chart, const char* address_text) {
  int port_word = 0;
  int status = plx::find_printer_port(chart.printer_id, plx::printer_base_directory(), port_word);
  if (status == 1) return say("no printer has the graphics id " + std::to_string(chart.printer_id), kNoPrinter);
  if (status != 0) return say("the printer file cannot be read (status " + std::to_string(status) + ")", kNoPrinter);
  std::string charts;
  plx::make_chart_directory(charts);
  plx::Destination d = plx::destination_of_port(port_word, charts);
  switch (d.kind) {
    case plx::Destination::kNone: return say("the printer's port has no printer", kNoPrinter);
    case plx::Destination::kFile: return write_file(chart, address_text, d.path, d.format);
    case plx::Destination::kNewFileIn: {
      // The name is taken first, so that no other chart gets it.
      std::string path;
      if (int error = plx::write_new_file(d.path, "chart", ".pdf", "", path); error != 0)
        return say("cannot write a chart in " + d.path + ": " + std::strerror(error), kNotWritten);
      int code = print_to_file(address_text, path);
      if (code != 0) ::unlink(path.c_str());
      return code;
    }
    case plx::Destination::kProgram: break;
  }
  // A printer program gets the PDF on its input.
  std::string path;
  if (int error = plx::write_new_file(charts, ".print", ".pdf", "", path); error != 0)
    return say("cannot write the chart for the printer: " + std::string(std::strerror(error)), kNotWritten);
  int code = print_to_file(address_text, path);
  if (code == 0) {
    FILE* pdf = std::fopen(path.c_str(), "rb");
    std::string bytes;
    char buf[65536];
    for (size_t n; pdf && (n = std::fread(buf, 1, sizeof buf, pdf)) > 0;) bytes.append(buf, n);
    if (pdf) std::fclose(pdf);
    plat::PrinterSink sink;
    if (bytes.empty() || sink.open(plx::port_of_word(port_word), charts) != 0 || sink.write(bytes) != 0 || sink.close() != 0)
      code = say("the printer did not take the chart", kNotWritten);
  }
  ::unlink(path.c_str());
  return code;
}

// ---- The terminal ------------------------------------------------------------------

termios g_saved_modes;
bool g_modes_saved = false;
bool g_own_screen = false;        // plx entered the alternate screen itself
volatile sig_atomic_t g_resized = 0;

void write_all(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

// The terminal as it was: attributes, the screen, the cursor, the modes.
// Async-signal-safe.
void give_terminal_back() {
  static const char kOwn[] = "\x1b[0m\x1b[?7h\x1b[2J\x1b[?1049l\x1b[?25h";
  static const char kShared[] = "\x1b[0m\x1b[?7h\x1b[2J\x1b[H\x1b[?25h";
  if (g_own_screen) (void)!::write(STDOUT_FILENO, kOwn, sizeof kOwn - 1);
  else (void)!::write(STDOUT_FILENO, kShared, sizeof kShared - 1);
  if (g_modes_saved) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_modes);
}

void on_end_signal(int sig) {
  give_terminal_back();
  ::_exit(128 + sig);
}

void on_resize(int) { g_resized = 1; }

bool terminal_size(int& columns, int& rows) {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return false;
  columns = std::min<int>(ws.ws_col, 400);
  rows = std::min<int>(ws.ws_row, 200);
  return true;
}

void draw_on_terminal(const plx::Chart& chart, int columns, int rows) {
  plx::Scene scene = plx::lay_out_chart(chart, plx::terminal_frame(columns, rows));
  write_all("\x1b[?25l" + plx::terminal_bytes(plx::rasterise(scene, columns, rows), columns, rows));
}

int show_on_terminal(const plx::Chart& chart, bool started_by_system) {
  int columns = 0, rows = 0;
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO) || !terminal_size(columns, rows))
    return say("no terminal to draw on", kNoTerminal);
  if (columns < 80 || rows < 25)
    return say("the terminal has " + std::to_string(columns) + "x" + std::to_string(rows) +
                   " characters; the chart needs 80x25",
               kNoTerminal);
  if (::tcgetattr(STDIN_FILENO, &g_saved_modes) != 0) return say("no terminal to draw on", kNoTerminal);
  g_modes_saved = true;
  g_own_screen = !started_by_system;
  struct sigaction end{}, resize{};
  end.sa_handler = on_end_signal;
  sigemptyset(&end.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::sigaction(sig, &end, nullptr);
  resize.sa_handler = on_resize;
  sigemptyset(&resize.sa_mask);
  ::sigaction(SIGWINCH, &resize, nullptr);
  termios raw = g_saved_modes;
  raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= tcflag_t(~(IXON | ICRNL));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  if (g_own_screen) write_all("\x1b[?1049h");

  draw_on_terminal(chart, columns, rows);
  int code = leave_copy(chart);
  // Any key: the bytes of one key come together; what follows is dropped.
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int n = ::poll(&p, 1, -1);
    if (n < 0 && errno == EINTR) {
      if (g_resized) {
        g_resized = 0;
        if (terminal_size(columns, rows) && columns >= 80 && rows >= 25) draw_on_terminal(chart, columns, rows);
      }
      continue;
    }
    if (n < 0 || (p.revents & (POLLHUP | POLLERR))) break;
    char buf[64];
    if (::read(STDIN_FILENO, buf, sizeof buf) != 0) break;
  }
  give_terminal_back();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const bool started_by_system = plat::env_is_set("TLV4PARENT");
  plat::end_with_parent();
  std::vector<std::string> args(argv + 1, argv + argc);
  bool dump = false;
  std::string output;
  if (args.size() == 2 && args[0] == "--dump") dump = true, args.erase(args.begin());
  else if (args.size() == 3 && args[0] == "--output") output = args[1], args.erase(args.begin(), args.begin() + 2);
  if (args.size() != 1 || args[0].rfind("--", 0) == 0) return usage();
  plx::Format format = plx::Format::kPdf;
  if (!output.empty() && !plx::format_of(output, format)) return usage();

  plx::Chart chart;
  if (int code = take_block(args[0].c_str(), chart); code != 0) return code;
  if (dump) {
    std::fputs(plx::dump_chart(chart).c_str(), stdout);
    return std::fflush(stdout) == 0 ? kDrawn : kNotWritten;
  }
  if (!output.empty()) {
    int code = write_file(chart, args[0].c_str(), output, format);
    int copy = leave_copy(chart);
    return code != 0 ? code : copy;
  }
  if (chart.printer_id == 0) return show_on_terminal(chart, started_by_system);
  int code = print_chart(chart, args[0].c_str());
  int copy = leave_copy(chart);
  return code != 0 ? code : copy;
}
