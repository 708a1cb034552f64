// The drawing program from its start to the chart on the terminal, against
// a bare fork and exec of a program that does nothing (the module-launch
// goal: within twice that).
//
// plx runs on a pseudo-terminal of 80x25 whose other side a reader thread
// watches for the end of the chart (the reset that follows its last
// cell); the reader then answers the key wait. The chart is the two-series
// bar chart of the tests, with titles, grid, legend and figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/plx/plx_fixture.h"
#include "tests/support/test_files.h"

using Clock = std::chrono::steady_clock;

namespace {

const std::string kProgDir = std::getenv("TLV4_BENCH_PROGDIR") ? std::getenv("TLV4_BENCH_PROGDIR")
                                                               : TLV4_BUILD_PROGDIR;
// What plx writes after the chart's last cell.
constexpr const char* kChartEnd = "\x1b[0m\x1b[?7h";

struct Pty {
  int master = -1, slave = -1;
  std::thread reader;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> seen_at{0};
  std::string tail;

  bool open() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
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
      tail.append(buf, size_t(n));
      if (tail.find(kChartEnd) != std::string::npos) {
        if (seen_at == 0) seen_at = Clock::now().time_since_epoch().count();
        tail.clear();
        (void)!::write(master, "x", 1);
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

// Starts `path` with the pseudo-terminal as its terminal: its process id.
pid_t start_on(const Pty* pty, const std::string& path, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pty) {
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, pty->slave, fd);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

double bare_fork_exec_true() {
  auto t0 = Clock::now();
  pid_t pid = start_on(nullptr, "/bin/true", {});
  int status = 0;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Each iteration times both, side by side; the ratio is plx's time over
// the bare start's.
void BM_PlxStartToChartOnTerminal(benchmark::State& state) {
  std::string charts = tlv4test::make_temp_dir("bench-plx");
  setenv("TLV4CHARTS", charts.c_str(), 1);
  setenv("TERM", "xterm-256color", 1);
  plxtest::SharedChart chart;
  Pty pty;
  if (charts.empty() || !chart.put(plxtest::sample_block()) || !pty.open()) {
    state.SkipWithError("no pseudo-terminal or block");
    return;
  }
  const std::string plx = kProgDir + "/plx";
  const std::vector<std::string> args = {chart.address()};
  int failures = 0;
  double plx_total = 0, bare_total = 0;
  for (auto _ : state) {
    bare_total += bare_fork_exec_true();
    pty.seen_at = 0;
    int64_t t0 = Clock::now().time_since_epoch().count();
    pid_t pid = start_on(&pty, plx, args);
    int status = 0;
    waitpid(pid, &status, 0);
    if (pty.seen_at == 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failures;
      state.SetIterationTime(0);
      continue;
    }
    double t = (pty.seen_at - t0) / 1e9;
    plx_total += t;
    state.SetIterationTime(t);
  }
  pty.close();
  tlv4test::remove_temp_dir(charts);
  if (failures) {
    state.SkipWithError("the chart did not arrive");
    return;
  }
  double n = double(state.iterations());
  state.counters["bare_us"] = benchmark::Counter(bare_total / n * 1e6);
  state.counters["ratio"] = benchmark::Counter(plx_total / bare_total);
}
BENCHMARK(BM_PlxStartToChartOnTerminal)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
