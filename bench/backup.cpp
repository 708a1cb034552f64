// Backup and restore of a company of about 100 MB (the demo generator's
// data) to a fixed-disk set, against tar writing and reading the same files
// side by side in one run: `tar -cf` of the company's files, `tar -xf` of
// that archive into an empty directory. Each figure is the best of three.
// Runs a real record manager on a temporary socket.
//
//   bench_backup [--count N]     (demo customers, vendors and products; default 40,000)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/general.h"
#include "lib/recmgr.h"
#include "modules/files/backup.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The fastest of three runs is the one least disturbed by other work on the machine. The start
// value of 1e30 loses to the first real time. Since f runs three times, it must be repeatable: it
// either overwrites its own output or takes a fresh directory for each round.
double best_of_three(const std::function<double()>& f) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) best = std::min(best, f());
  return best;
}

// f returns true on success. A failure ends the whole program, so a step that broke off early
// cannot pass for a fast one.
template <typename F>
double timed(F f) {
  auto t = Clock::now();
  if (!f()) {
    std::fprintf(stderr, "a step failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Progress calls do nothing, so terminal output adds nothing to the measured time. Each question
// is answered with false, so nothing waits for a person at the keyboard.
struct Quiet : TransferDialog {
  void locking(std::string_view) override {}
  void transferring(std::string_view, int64_t) override {}
  void error(int message, std::string_view detail, int, int) override {
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    std::fprintf(stderr, "message %d %.*s\n", message, int(detail.size()), detail.data());
  }
  void status(int s, std::string_view name) override {
    std::fprintf(stderr, "status %d %.*s\n", s, int(name.size()), name.data());
  }
  bool insert_disk(int, int) override { return false; }
  bool ask(int) override { return false; }
  bool prove_password(std::span<const uint8_t>, int) override { return false; }
};

// True only when the call itself worked and the program exited with 0. Starting code at -1 keeps
// an exit code that was never filled in from looking like success.
bool run(const std::string& program, const std::vector<std::string>& args) {
  int code = -1;
  return plat::run_program(program, args, code) == 0 && code == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 40000;
  if (argc > 2 && std::strcmp(argv[1], "--count") == 0) count = std::atoi(argv[2]);
  fs::path root = fs::temp_directory_path() / ("tlv4_bench_backup_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "rm");
  fs::permissions(root / "rm", fs::perms::owner_all, fs::perm_options::replace);
  // Set before the server is started, because a child process receives its environment at its
  // start.
  setenv("TLV4RM", ((root / "rm").string() + "/").c_str(), 1);
  if (!run(std::string(TLV4_BUILD_PROGDIR) + "/btrieve", {})) {
    std::fprintf(stderr, "the record manager did not start\n");
    return 1;
  }
  std::string definition = std::string(TLV4_BUILD_PROGDIR) + "/TLV4BASE/Tlv4File.dat";
  std::string company = (root / "DEMO").string();
  fs::create_directories(company);
  if (!run(std::string(TLV4_BUILD_PROGDIR) + "/../tools/mkdemo",
           {"--count", std::to_string(count), "--definition", definition, company})) {
    std::fprintf(stderr, "mkdemo failed\n");
    return 1;
  }
  start_record_manager(kScratchSize, (root / "BASE").string(), company);
  // Only files that mkdemo did not make are created here, so the demo data stays as generated.
  // Counting starts at 1, leaving out entry 0 of the names.
  for (int n = 1; n <= kLastCompanyFile; ++n)
    if (!fs::exists(fs::path(company) / kFileNames[n])) create_file_from_definition(company, kFileNames[n], definition);
  {
    RecordFile general;
    NewCompanyRecords records;
    build_new_company_records(records, 20260314);
    if (general.open(kFileGnrl, 0) == 0) insert_new_company_records(general.handle(), records);
  }
  int64_t bytes = 0;
  std::vector<std::string> names;
  // Names are kept without their directory, to match the -C option given to tar below. The loop
  // comes after the inserts above so that the sizes include the new records.
  for (auto& e : fs::directory_iterator(company)) {
    bytes += int64_t(e.file_size());
    names.push_back(e.path().filename().string());
  }

  Quiet quiet;
  std::string set_dir = (root / "SET").string(), tar = (root / "set.tar").string();
  // All three rounds write to the same set directory, and the restore below reads what the last
  // one left there.
  double backup = best_of_three([&] {
    return timed([&] { return run_backup({company, set_dir}, quiet) == TransferResult::kDone; });
  });
  std::vector<std::string> tar_c = {"-cf", tar, "-C", company};
  tar_c.insert(tar_c.end(), names.begin(), names.end());
  double tar_create = best_of_three([&] { return timed([&] { return run("/usr/bin/tar", tar_c); }); });

  // The counter is shared by both measurements: restore goes into BACK0 to BACK2, tar into TARX3
  // to TARX5. Each round thus gets an unused directory.
  int round = 0;
  double restore = best_of_three([&] {
    std::string into = (root / ("BACK" + std::to_string(round++))).string();
    return timed([&] { return run_restore({into, set_dir}, quiet) == TransferResult::kDone; });
  });
  double tar_extract = best_of_three([&] {
    fs::path into = root / ("TARX" + std::to_string(round++));
    // tar -C needs an existing directory; it is made outside the timed part.
    fs::create_directories(into);
    return timed([&] { return run("/usr/bin/tar", {"-xf", tar, "-C", into.string()}); });
  });

  std::printf("company of %zu files, %.1f MB\n", names.size(), double(bytes) / 1e6);
  std::printf("%-10s %10s %10s %8s\n", "", "ours s", "tar s", "ratio");
  // A ratio above 1 means tar was faster: 3 s against 2 s prints 1.50.
  std::printf("%-10s %10.3f %10.3f %8.2f\n", "backup", backup, tar_create, backup / tar_create);
  std::printf("%-10s %10.3f %10.3f %8.2f\n", "restore", restore, tar_extract, restore / tar_extract);

  uint8_t pos[kPositionBlockSize] = {}, key[kKeyBufferLength] = {};
  uint16_t length = 0;
  // The server is stopped before its folder is removed. The error_code form of remove_all reports
  // a failure without throwing.
  record_manager_call(kOpStop, pos, nullptr, length, key, 0);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
