// Launch latency of the shell: from Enter on a menu entry to the first
// screen of a minimal module program arriving at the terminal, against a
// bare fork and exec of a program that does nothing (the limit; the goal
// is to stay within twice it).
//
// The shell runs in-process on the headless console with its real module
// launcher; the module's terminal is a pseudo-terminal whose other side a
// reader thread watches for the module's first screen. The minimal module
// program is this executable started under the name tlv4-2.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kMarker = "MINIMAL-MODULE-SCREEN";

// ---- The minimal module program --------------------------------------------

int minimal_module(int argc, char** argv) {
  if (map_handover_block(argc, argv) != 0) return 1;
  uint8_t* block = handover_block();
  load_colour_set(std::span<const uint8_t>(block + kHoColourSet, kHoColourSetSize));
  if (plat::console_open_terminal() != 0) return 1;
  detect_display();
  fill_cells(0, 0, 0, 0, ' ', g_colour_set[2]);
  write_text_at(12, 30, kMarker, g_colour_set[2]);
  plat::video_flush();
  plat::console_close();
  release_handover_block();
  return 0;
}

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

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// A program directory whose tlv4-2 is this executable.
std::string program_dir() {
  static std::string dir = [] {
    std::string d = (fs::temp_directory_path() / ("tlv4-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(d);
    fs::remove(d + "/tlv4-2");
    fs::create_symlink(self_path(), d + "/tlv4-2");
    fs::remove(d + "/nothing");
    fs::create_symlink(self_path(), d + "/nothing");
    return d;
  }();
  return dir;
}

// ---- Benchmarks ---------------------------------------------------------------

int64_t spawn_and_wait(const char* path) {
  char* argv[] = {const_cast<char*>(path), nullptr};
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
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

// For comparison: the same for this (large, dynamically linked) executable
// doing nothing, which is what every module program costs to load.
void BM_BareForkExecSystemBinary(benchmark::State& state) {
  std::string path = program_dir() + "/nothing";
  for (auto _ : state) state.SetIterationTime(spawn_and_wait(path.c_str()) / 1e9);
}
BENCHMARK(BM_BareForkExecSystemBinary)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The minimal module program started straight (no menus, no shell), to
// its first screen: what the module itself costs.
void BM_ModuleAloneToScreen(benchmark::State& state) {
  Pty pty;
  if (!pty.open() || create_handover_block(program_dir()) != 0) {
    state.SkipWithError("no pseudo-terminal or hand-over block");
    return;
  }
  setenv("TERM", "xterm-256color", 1);
  default_colour_set(false, handover_block());
  std::string program = program_dir() + "/tlv4-2";
  std::vector<std::string> args = {handover_address_arg()};
  int failures = 0;
  for (auto _ : state) {
    pty.seen_at = 0;
    int64_t t0 = Clock::now().time_since_epoch().count();
    int exit_code = 0;
    run_on_pty(pty, program, args, exit_code);
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (pty.seen_at == 0 && Clock::now() < deadline) std::this_thread::yield();
    if (pty.seen_at == 0) {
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

std::atomic<int64_t> g_enter_at{0};
void note_enter() {
  // Called at every key wait of the shell; the last key left is the Enter.
  if (plat::headless_keys_left() == 1) g_enter_at = Clock::now().time_since_epoch().count();
}

// Enter on Transactions > General Ledger (TLV4-2) to the module's first
// screen at the terminal.
void BM_MenuEnterToModuleScreen(benchmark::State& state) {
  Pty pty;
  if (!pty.open()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  setenv("TERM", "xterm-256color", 1);
  plat::console_open_headless(25, true);
  plat::set_test_ticks(true, 1000);
  if (create_handover_block(program_dir()) != 0) {
    state.SkipWithError("no hand-over block");
    return;
  }
  uint8_t* block = handover_block();
  default_colour_set(false, block);
  ho_set_word(block, kHoMenuTable, 1);
  ho_set_word(block, kHoMouseMode, kMouseModeNone);
  load_colour_set(std::span<const uint8_t>(block, kHoColourSetSize));
  g_mouse = MouseState{};
  g_mouse.mode = kMouseModeNone;
  reset_menus();
  Shell shell;
  shell.program_dir = program_dir();
  shell.hooks = real_shell_hooks();
  std::atomic<int64_t> spawn_at{0};
  shell.hooks.run_program = [&pty, &spawn_at](const std::string& program,
                                              const std::vector<std::string>& args,
                                              int& exit_code) {
    spawn_at = Clock::now().time_since_epoch().count();
    return run_on_pty(pty, program, args, exit_code);
  };
  double shell_share_ns = 0;
  set_key_wait_observer(note_enter);
  menu_run(menu_table(1), -1, -1, -1, -1);
  int failures = 0;
  for (auto _ : state) {
    pty.seen_at = 0;
    g_enter_at = 0;
    plat::headless_push_key_word(plat::key::alt_char('T'));
    plat::headless_push_key_word(plat::key::kHome);
    plat::headless_push_key_word(plat::key::kEnter);
    int value = menu_loop();
    dispatch_command(shell, current_menu_table(), value);
    // The module has ended; its output may still be on its way.
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (pty.seen_at == 0 && Clock::now() < deadline) std::this_thread::yield();
    if (pty.seen_at == 0 || value != 201) {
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
  release_handover_block();
  plat::console_close();
  pty.close();
  if (failures) state.SkipWithError("the module's screen did not arrive");
}
BENCHMARK(BM_MenuEnterToModuleScreen)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::string name = fs::path(argv[0]).filename().string();
  if (name == "tlv4-2") return minimal_module(argc, argv);
  if (name == "nothing") return 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(program_dir(), ec);
  return 0;
}
