// Installing from the larger diskettes: the whole installation of the
// accounting programs by `install` (run in-process on the headless
// console, starting the shipped `pkunzip` for each archive) against
// `unzip -qq -o` of the same archives into the same directories, side by
// side in each iteration. Goal: at most 1.5 times the baseline.
//
// Drive A: holds both diskettes of the 1.2 MB set at once, so that the
// diskette change is only an Enter. Needs the diskettes target built and
// `unzip` on PATH.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "install/installer.h"
#include "install/lists.h"
#include "platform/console.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kDiskettes = fs::path(TLV4_BUILD_PROGDIR).parent_path() / "diskettes" / "1200k";

// Accounting for the first time, no payroll, the proposed drive and path,
// the diskette change, no CONFIG.SYS check, the last screen.
constexpr const char* kKeys = "\r\r\rN\r\r\r\rN\r\r";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool run_unzip(const std::string& archive, const std::string& destination) {
  std::vector<std::string> args = {"unzip", "-qq", "-o", archive, "-d", destination};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "unzip", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void InstallAgainstUnzip(benchmark::State& state) {
  std::string root = tlv4test::make_temp_dir("tlv4-bench-install");
  if (root.empty()) return state.SkipWithError("no temporary directory");
  const std::string a = root + "/a", c = root + "/c", target = c + "/TLV4";
  fs::create_directories(a);
  fs::create_directories(c);
  std::error_code ec;
  for (const char* disk : {"disk1", "disk2"}) {
    for (const auto& e : fs::directory_iterator(kDiskettes / disk, ec))
      fs::copy_file(e.path(), a + "/" + e.path().filename().string(), ec);
  }
  if (!fs::exists(a + "/install") || ec) {
    tlv4test::remove_temp_dir(root);
    return state.SkipWithError("build the diskettes first (cmake --build build --target diskettes)");
  }
  setenv("TLV4DRIVES", ("A=" + a + ";C=" + c).c_str(), 1);
  setenv("TLV4FLOPPY_BYTES", "1228800", 1);
  fs::path saved_cwd = fs::current_path();
  fs::current_path(c);
  const std::vector<ListEntry> list = archive_list(Product::kAccounting, 1228800, true);

  double install_total = 0, unzip_total = 0;
  for (auto _ : state) {
    fs::remove_all(target);
    auto start = Clock::now();
    plat::console_open_headless();
    plat::headless_push_text(kKeys);
    InstallOutcome outcome = run_install();
    plat::console_close();
    double install_time = seconds_since(start);
    if (outcome.exit_code != 0) {
      state.SkipWithError(("install: " + outcome.message).c_str());
      break;
    }

    fs::remove_all(target);
    fs::create_directories(target + "/TLV4BASE");
    start = Clock::now();
    bool unzipped = true;
    for (const ListEntry& entry : list) {
      if (!entry.text.ends_with(".zip")) continue;
      unzipped = unzipped && run_unzip(a + "/" + std::string(entry.text),
                                       entry.base ? target + "/TLV4BASE" : target);
    }
    double unzip_time = seconds_since(start);
    if (!unzipped) {
      state.SkipWithError("unzip failed (is it installed?)");
      break;
    }
    state.SetIterationTime(install_time);
    install_total += install_time;
    unzip_total += unzip_time;
  }
  if (state.iterations() > 0 && unzip_total > 0) {
    double n = double(state.iterations());
    state.counters["install_ms"] = benchmark::Counter(install_total / n * 1e3);
    state.counters["unzip_ms"] = benchmark::Counter(unzip_total / n * 1e3);
    state.counters["ratio"] = benchmark::Counter(install_total / unzip_total);
  }
  fs::current_path(saved_cwd);
  unsetenv("TLV4DRIVES");
  unsetenv("TLV4FLOPPY_BYTES");
  tlv4test::remove_temp_dir(root);
}
BENCHMARK(InstallAgainstUnzip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
