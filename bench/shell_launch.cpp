// Launch latency of the shell: from Enter on a menu entry to the first
// screen of a minimal module program arriving at the terminal, against a
// bare fork and exec of a program that does nothing (the limit; the goal
// is to stay within twice it).
//
// The shell runs in-process with its real module launcher on a
// pseudo-terminal whose other side a reader thread watches for the
// module's first screen. The minimal module
// program is the built stand-in tlv4-2 (linked as every program is): it
// takes the block, opens the terminal and the resource file and paints its
// box; the reader answers its key wait.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "lib/handover.h"
#include "lib/keys.h"
#include "lib/screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keys_bios.h"
#include "platform/process.h"
#include "platform/video.h"
#include "shell/dispatch.h"
#include "shell/menu.h"
#include "shell/shell.h"

using Clock = std::chrono::steady_clock;

namespace {

// The first line of the stand-in's box (data/resources/standin.res).
constexpr const char* kMarker = "This entry belongs to the transaction modules,";

// The built program directory, or another one named by TLV4_BENCH_PROGDIR
// (to compare programs linked in other ways).
const std::string kProgDir = std::getenv("TLV4_BENCH_PROGDIR") ? std::getenv("TLV4_BENCH_PROGDIR")
                                                               : TLV4_BUILD_PROGDIR;

// ---- The terminal the module gets -------------------------------------------

struct Pty {
  int master = -1, slave = -1;
  std::thread reader;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> seen_at{0};   // steady-clock ns when the marker arrived
  std::string tail;

  bool open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return false;
    winsize ws{25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &ws);
    reader = std::thread([this] { read_loop(); });
    return true;
  }
  // Notes when the box arrives and answers its key wait with Enter.
  void read_loop() {
    char buf[65536];
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) continue;
      tail.append(buf, static_cast<size_t>(n));
      if (tail.find(kMarker) != std::string::npos) {
        if (seen_at == 0) seen_at = Clock::now().time_since_epoch().count();
        tail.clear();
        (void)!::write(master, "\r", 1);
      } else if (tail.size() > 64) {
        tail.erase(0, tail.size() - 64);
      }
    }
  }
  void close() {
    stop = true;
    if (reader.joinable()) reader.join();
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
};

// Runs a program with the pseudo-terminal as its terminal, as the shell's
// own terminal would be handed to it.
int run_on_pty(Pty& pty, const std::string& program, const std::vector<std::string>& args,
               int& exit_code) {
  int saved[3];
  for (int fd = 0; fd < 3; ++fd) {
    saved[fd] = dup(fd);
    dup2(pty.slave, fd);
  }
  int rc = plat::run_program(program, args, exit_code);
  for (int fd = 0; fd < 3; ++fd) {
    dup2(saved[fd], fd);
    ::close(saved[fd]);
  }
  return rc;
}

// A block as the first run leaves it, with the shipped data base.
int prepare_block() {
  if (create_handover_block(kProgDir) != 0) return 1;
  uint8_t* block = handover_block();
  default_colour_set(false, block + kHoColourSet);
  ho_set_word(block, kHoMenuTable, 1);
  ho_set_word(block, kHoMouseMode, kMouseModeNone);
  ho_set_word(block, kHoStartLines, 25);
  ho_set_word(block, kHoLineMode, 25);
  ho_set_long(block, kHoStartDate, 19901022);
  ho_set_long(block, kHoWorkingDate, 19901022);
  ho_set_text(block, kHoDataBaseDir, kHoDirSize, kProgDir + "/TLV4BASE");
  return 0;
}

// Waits for the module's screen after it ended; false when it never came.
bool screen_arrived(const Pty& pty) {
  auto deadline = Clock::now() + std::chrono::seconds(2);
  while (pty.seen_at == 0 && Clock::now() < deadline) std::this_thread::yield();
  return pty.seen_at != 0;
}

// ---- Benchmarks ---------------------------------------------------------------

int64_t spawn_and_wait(const char* path) {
  char* argv[] = {const_cast<char*>(path), nullptr};
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execv(path, argv);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return (Clock::now() - t0).count();
}

// The limit: fork, exec and wait for a program that does nothing.
void BM_BareForkExecTrue(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(spawn_and_wait("/bin/true") / 1e9);
}
BENCHMARK(BM_BareForkExecTrue)->UseManualTime()->Unit(benchmark::kMicrosecond);

// For comparison: the module program loaded and ended at once (without a
// block it stops at its first check), which is what loading it costs.
void BM_BareForkExecModuleProgram(benchmark::State& state) {
  std::string path = kProgDir + "/tlv4-2";
  for (auto _ : state) state.SetIterationTime(spawn_and_wait(path.c_str()) / 1e9);
}
BENCHMARK(BM_BareForkExecModuleProgram)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The module program started straight (no menus, no shell), to its first
// screen: what the module itself costs.
void BM_ModuleAloneToScreen(benchmark::State& state) {
  Pty pty;
  if (!pty.open() || prepare_block() != 0) {
    state.SkipWithError("no pseudo-terminal or hand-over block");
    return;
  }
  setenv("TERM", "xterm-256color", 1);
  std::string program = kProgDir + "/tlv4-2";
  std::vector<std::string> args = {handover_address_arg()};
  int failures = 0;
  for (auto _ : state) {
    pty.seen_at = 0;
    int64_t t0 = Clock::now().time_since_epoch().count();
    int exit_code = 0;
    run_on_pty(pty, program, args, exit_code);
    if (!screen_arrived(pty)) {
      ++failures;
      state.SetIterationTime(0);
      continue;
    }
    state.SetIterationTime((pty.seen_at - t0) / 1e9);
  }
  release_handover_block();
  pty.close();
  if (failures) state.SkipWithError("the module's screen did not arrive");
}
BENCHMARK(BM_ModuleAloneToScreen)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The keys of one pass through the menus, typed at the shell's key waits
// once the screen is shown: Alt-T opens Transactions at General Ledger
// (TLV4-2), Enter chooses it.
int g_master = -1;
int g_waits = 0;                    // key waits of the shell in this pass
std::atomic<int64_t> g_enter_at{0};
void type_next_key() {
  plat::video_flush();
  if (g_waits == 0) (void)!::write(g_master, "\x1bt", 2);
  if (g_waits == 1) {
    g_enter_at = Clock::now().time_since_epoch().count();
    (void)!::write(g_master, "\r", 1);
  }
  ++g_waits;
}

// Enter on Transactions > General Ledger to the module's first screen at
// the terminal: the shell runs on the same pseudo-terminal as the module,
// so the key decoding, the hand-over of the terminal and the start of the
// program are all in the figure.
void BM_MenuEnterToModuleScreen(benchmark::State& state) {
  Pty pty;
  if (!pty.open()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  setenv("TERM", "xterm-256color", 1);
  if (plat::console_open_terminal_on(pty.slave, pty.slave, "xterm-256color") != 0 ||
      prepare_block() != 0) {
    state.SkipWithError("no terminal console or hand-over block");
    return;
  }
  detect_display();
  load_colour_set(std::span<const uint8_t>(handover_block(), kHoColourSetSize));
  g_mouse = MouseState{};
  g_mouse.mode = kMouseModeNone;
  reset_menus();
  Shell shell;
  shell.program_dir = kProgDir;
  shell.hooks = real_shell_hooks();
  std::atomic<int64_t> spawn_at{0};
  shell.hooks.run_program = [&pty, &spawn_at](const std::string& program,
                                              const std::vector<std::string>& args,
                                              int& exit_code) {
    spawn_at = Clock::now().time_since_epoch().count();
    return run_on_pty(pty, program, args, exit_code);
  };
  double shell_share_ns = 0;
  g_master = pty.master;
  set_key_wait_observer(type_next_key);
  menu_run(menu_table(1), -1, -1, -1, -1);
  int failures = 0;
  for (auto _ : state) {
    pty.seen_at = 0;
    g_enter_at = 0;
    g_waits = 0;
    int value = menu_loop();
    dispatch_command(shell, current_menu_table(), value);
    // The module has ended; its output may still be on its way.
    if (!screen_arrived(pty) || value != 201) {
      ++failures;
      state.SetIterationTime(0);
      continue;
    }
    state.SetIterationTime((pty.seen_at - g_enter_at) / 1e9);
    shell_share_ns += static_cast<double>(spawn_at - g_enter_at);
  }
  // The shell's own share: from Enter to handing the program to the
  // platform's launcher.
  state.counters["shell_us"] =
      benchmark::Counter(shell_share_ns / 1e3 / static_cast<double>(state.iterations()));
  set_key_wait_observer(nullptr);
  plat::console_close();
  release_handover_block();
  pty.close();
  if (failures) state.SkipWithError("the module's screen did not arrive");
}
BENCHMARK(BM_MenuEnterToModuleScreen)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
