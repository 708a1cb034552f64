// The lookup window over 100,000 accounts: opening and paging, and search
// as you type, against the record manager's own cost for the records the
// window shows (the same Get operations, and their positions, sent
// straight to the record manager). Runs a real server on a temporary
// socket; the window draws on the headless console.
//
//   bench_lookup [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keys_bios.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace key = plat::key;

constexpr int kRecords = 100000;
constexpr int kLength = 487;
constexpr int kHeight = 23;               // window rows: 17 records shown
constexpr int kShown = kHeight - 6;
constexpr int kPages = 10;

struct World {
  fs::path root;
  int handle = 0;
  std::vector<uint8_t> record = std::vector<uint8_t>(kLength);
  bool ok = false;

  World() {
    root = fs::temp_directory_path() / ("tlv4_bench_lookup_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "rm");
    fs::create_directories(root / "BASE");
    fs::create_directories(root / "ACME");
    fs::permissions(root / "rm", fs::perms::owner_all, fs::perm_options::replace);
    setenv("TLV4RM", ((root / "rm").string() + "/").c_str(), 1);
    int exit_code = -1;
    std::vector<std::string> none;
    if (plat::run_program(std::string(TLV4_BUILD_PROGDIR) + "/btrieve", none, exit_code) != 0 || exit_code != 0)
      return;
    fs::copy_file(fs::path(TLV4_BUILD_PROGDIR) / "TLV4BASE" / "Tlv4DBCL.db", root / "BASE" / "Tlv4DBCL.db");
    std::string company = (root / "ACME").string();
    start_record_manager(kScratchSize, (root / "BASE").string(), company);
    if (create_file_from_definition(company, "Tlv4Acct.db", std::string(TLV4_SOURCE_DIR) + "/data/Tlv4File.dat") != 0)
      return;
    if (open_file(handle, file_path(kFileAcct), 0, kOpenNormal, 0) != 0) return;
    transaction(kOpBeginTransaction, handle, 1);
    for (int i = 0; i < kRecords; ++i) {
      std::vector<uint8_t> r(kLength, 0);
      char text[32];
      std::snprintf(text, sizeof text, "%-10d", 1000000 + i);
      std::memcpy(r.data(), text, 10);
      std::snprintf(text, sizeof text, "%-10d", 9000000 - i);
      std::memcpy(r.data() + 11, text, 10);
      std::snprintf(text, sizeof text, "Account number %-10d", i);
      std::memcpy(r.data() + 22, text, 25);
      std::memcpy(r.data() + 49, "Asset          ", 15);
      r[65] = '1';
      r[66] = 'D';
      double balance = i * 1.25;
      std::memcpy(r.data() + 87, &balance, 8);
      uint8_t k[16] = {};
      if (write_record(kLength, r.data(), k, handle, kOpInsert) != 0) return;
    }
    transaction(kOpEndTransaction, handle, 1);
    plat::console_open_headless(25, true);
    set_default_colours(false);
    ok = true;
  }
  ~World() {
    close_all_files();
    uint8_t pos[kPositionBlockSize] = {}, k[kKeyBufferLength] = {};
    uint16_t len = 0;
    record_manager_call(kOpStop, pos, nullptr, len, k, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  int run_lookup() {
    LookupDescriptor d;
    d.key_count = 2;
    d.file_number = kFileAcct;
    d.record_length = kLength;
    d.handle = handle;
    d.record = record.data();
    return lookup(nullptr, 28, 1, 1, kHeight, 78, false, " Accounts ", d, nullptr,
                  {"caAcctNo", "caName", "caTypeDesc", "dCurBal"});
  }
  // The file's statistics: the record count behind the scroll bar and the
  // key layout (the window asks once when it opens).
  void stat() {
    uint8_t answer[kStatBufferTotal];
    file_statistics(handle, answer);
  }
  // What the record manager does for the records of one page: a Get and
  // the record's position for each.
  int get_page(int first_op, const char* search) {
    uint8_t k[kKeyBufferLength] = {};
    if (search) {
      std::memset(k, ' ', 10);
      std::memcpy(k, search, std::strlen(search));
    }
    int status = read_record(kLength, record.data(), k, handle, first_op);
    for (int i = 0; i < kShown && status == 0; ++i) {
      uint32_t p = 0;
      record_position(p, handle, kPositionTake);
      if (i + 1 < kShown) status = read_record(kLength, record.data(), k, handle, kOpGetNext);
    }
    return status;
  }
};

// The shared world, or null (the benchmark skipped) when it could not be
// set up.
World* world(benchmark::State& state) {
  static World w;
  if (w.ok) return &w;
  state.SkipWithError("no record manager");
  return nullptr;
}

// The codes typed into the search, the same for the window and the
// record manager.
constexpr const char* kTargets[] = {"1050000", "1099990", "1000500", "1075555"};

void BM_LookupOpenAndPage(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  for (auto _ : state) {
    for (int i = 0; i < kPages; ++i) plat::headless_push_key_word(key::kPgDn);
    plat::headless_push_key_word(key::kEsc);
    benchmark::DoNotOptimize(w->run_lookup());
  }
  state.counters["pages"] = kPages + 1;
}
BENCHMARK(BM_LookupOpenAndPage)->Unit(benchmark::kMillisecond);

void BM_RecordManagerOpenAndPage(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  for (auto _ : state) {
    w->stat();
    w->get_page(kOpGetFirst, nullptr);
    for (int i = 0; i < kPages; ++i) {
      uint32_t p = 0;
      record_position(p, w->handle, kPositionTake);
      uint8_t k[kKeyBufferLength] = {};
      std::memcpy(k, &p, 4);
      read_record(kLength, w->record.data(), k, w->handle, kOpGetDirect);
      w->get_page(kOpGetNext, nullptr);
    }
  }
  state.counters["pages"] = kPages + 1;
}
BENCHMARK(BM_RecordManagerOpenAndPage)->Unit(benchmark::kMillisecond);

void BM_LookupSearchAsYouType(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  for (auto _ : state) {
    for (const char* t : kTargets) {
      plat::headless_push_text(t);
      plat::headless_push_key_word(key::kEnter);
    }
    plat::headless_push_key_word(key::kEsc);
    benchmark::DoNotOptimize(w->run_lookup());
  }
  state.counters["searches"] = std::size(kTargets);
}
BENCHMARK(BM_LookupSearchAsYouType)->Unit(benchmark::kMillisecond);

void BM_RecordManagerSearch(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  for (auto _ : state) {
    w->stat();
    w->get_page(kOpGetFirst, nullptr);
    for (const char* t : kTargets) w->get_page(kOpGetGreaterOrEqual, t);
  }
  state.counters["searches"] = std::size(kTargets);
}
BENCHMARK(BM_RecordManagerSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
