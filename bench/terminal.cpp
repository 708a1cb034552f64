// The terminal console's output and latency, in-process: the console is
// opened on a pipe (keys) and a memory file (what the terminal would get),
// as xterm-256color at 80x25.
//   UnchangedRepaint   bytes written when nothing changed (goal 0)
//   OneChangedCell     bytes for one changed cell
//   FullWindowShow     bytes for showing (and hiding) an 80x25 window
//   KeyToFlush         time from a key's bytes arriving to the changed
//                      screen having been written
//   EscToScreen        the same for a lone Esc, which waits for the Esc
//                      delay (goal under 30 ms); baseline: the former
//                      delay of 100 ms (ESCDELAY=100), ratio printed
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "lib/screen.h"
#include "platform/console.h"
#include "platform/input.h"
#include "platform/video.h"

namespace {

void fill_screen() {
  for (int row = 0; row < 25; ++row) {
    char line[81];
    std::snprintf(line, sizeof line, "%-80s", "Row of text on the screen below the window, with some words");
    write_text_at(row, 0, line, 0x07);
  }
}

// The console on a memory file, the screen filled with text and flushed;
// taken() then counts only what the benchmark writes.
struct Sink {
  int out = -1;
  int keys[2] = {-1, -1};
  bool open() {
    out = memfd_create("terminal-bench", 0);
    if (out < 0 || pipe(keys) != 0) return false;
    if (plat::console_open_terminal_on(keys[0], out, "xterm-256color", 25, 80) != 0) return false;
    set_default_colours(false);
    fill_screen();
    plat::video_flush();
    taken();
    return true;
  }
  ~Sink() {
    plat::console_close();
    if (out >= 0) close(out);
    if (keys[0] >= 0) close(keys[0]);
    if (keys[1] >= 0) close(keys[1]);
  }
  // Bytes written since the last call; the file is rewound now and then.
  long taken() {
    off_t at = lseek(out, 0, SEEK_CUR);
    long n = static_cast<long>(at - mark);
    mark = at;
    if (at > (64 << 20)) {
      lseek(out, 0, SEEK_SET);
      mark = 0;
    }
    return n;
  }
  off_t mark = 0;
};

void UnchangedRepaint(benchmark::State& state) {
  Sink sink;
  if (!sink.open()) return state.SkipWithError("no terminal console");
  long bytes = 0;
  for (auto _ : state) {
    plat::video_flush();
    bytes += sink.taken();
  }
  state.counters["bytes_per_repaint"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(UnchangedRepaint);

void OneChangedCell(benchmark::State& state) {
  Sink sink;
  if (!sink.open()) return state.SkipWithError("no terminal console");
  long bytes = 0;
  uint8_t ch = 'A';
  for (auto _ : state) {
    put_cell(12, 40, ch, 0x07);
    ch = ch == 'A' ? 'B' : 'A';
    plat::video_flush();
    bytes += sink.taken();
  }
  state.counters["bytes_per_change"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(OneChangedCell);

void FullWindowShow(benchmark::State& state) {
  Sink sink;
  if (!sink.open()) return state.SkipWithError("no terminal console");
  Window window;
  if (open_window(window, 1, 0, 0, 24, 79, 2, 0, ' ', "Full screen") != 0)
    return state.SkipWithError("no window");
  long shown = 0, hidden = 0;
  for (auto _ : state) {
    show_window(window);
    plat::video_flush();
    shown += sink.taken();
    hide_window(window);
    plat::video_flush();
    hidden += sink.taken();
  }
  close_window(window);
  state.counters["bytes_per_show"] = benchmark::Counter(double(shown) / double(state.iterations()));
  state.counters["bytes_per_hide"] = benchmark::Counter(double(hidden) / double(state.iterations()));
}
BENCHMARK(FullWindowShow);

void KeyToFlush(benchmark::State& state) {
  Sink sink;
  if (!sink.open()) return state.SkipWithError("no terminal console");
  int n = 0;
  for (auto _ : state) {
    // F5 arrives from the terminal...
    if (write(sink.keys[1], "\x1b[15~", 5) != 5) return state.SkipWithError("pipe");
    uint16_t word = plat::read_key_word();
    // ...the program answers it on the screen, and the change goes out.
    char text[16];
    std::snprintf(text, sizeof text, "%04X %6d", word, ++n);
    write_text_at(24, 60, text, 0x70);
    plat::video_flush();
  }
  sink.taken();
}
BENCHMARK(KeyToFlush);

// Esc arrives, the program answers it on the screen: milliseconds.
double esc_to_screen_ms(Sink& sink, int n) {
  auto start = std::chrono::steady_clock::now();
  if (write(sink.keys[1], "\x1b", 1) != 1) return -1;
  uint16_t word = plat::read_key_word();
  char text[16];
  std::snprintf(text, sizeof text, "%04X %6d", word, n);
  write_text_at(24, 60, text, 0x70);
  plat::video_flush();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void EscToScreen(benchmark::State& state) {
  double total = 0;
  int n = 0;
  {
    unsetenv("ESCDELAY");
    Sink sink;
    if (!sink.open()) return state.SkipWithError("no terminal console");
    for (auto _ : state) {
      double ms = esc_to_screen_ms(sink, ++n);
      if (ms < 0) return state.SkipWithError("pipe");
      total += ms;
    }
  }
  double baseline = 0;
  constexpr int kBaselineRuns = 5;
  {
    setenv("ESCDELAY", "100", 1);
    Sink sink;
    bool opened = sink.open();
    unsetenv("ESCDELAY");
    if (!opened) return state.SkipWithError("no terminal console");
    for (int i = 0; i < kBaselineRuns; ++i) baseline += esc_to_screen_ms(sink, i);
  }
  double ms = total / n, base_ms = baseline / kBaselineRuns;
  state.counters["esc_to_screen_ms"] = ms;
  state.counters["delay_100_ms"] = base_ms;
  state.counters["ratio"] = ms / base_ms;
}
BENCHMARK(EscToScreen)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
