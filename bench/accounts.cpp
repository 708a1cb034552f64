// The chart of accounts: the account lookup over 10,000 accounts (opening
// and paging, against the record manager's own reads of the same pages;
// a screen refresh, 1/60 s, is the time to stay within), and one setup
// entry posted up a chain of nine levels (against the bare record-manager
// operations it performs: the journal counter, the header, two lines, the
// nine accounts and "D", in one transaction). Runs a real server on a
// temporary socket; the windows draw on the headless console.
//
//   bench_accounts [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/general.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "modules/masters/accounts.h"
#include "modules/masters/chart.h"
#include "modules/masters/ledger.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keys_bios.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace key = plat::key;
using A = rec::Acct;

constexpr int kAccounts = 10000;
constexpr int kPages = 10;
constexpr int kShown = 10;        // rows of the lookup's default place (height 16)
constexpr Date kDate = 20260314;

struct World {
  fs::path root;
  RecordFile accounts;
  bool ok = false;

  World() {
    root = fs::temp_directory_path() / ("tlv4_bench_accounts_" + std::to_string(::getpid()));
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
    fs::path shipped = fs::path(TLV4_BUILD_PROGDIR) / "TLV4BASE";
    fs::copy_file(shipped / "Tlv4DBCL.db", root / "BASE" / "Tlv4DBCL.db");
    std::string company = (root / "ACME").string();
    set_working_date(kDate);
    start_record_manager(kScratchSize, (root / "BASE").string(), company);
    if (create_files_from_definition(company, (shipped / "Tlv4File.dat").string()) != 0) return;
    NewCompanyRecords records;
    build_new_company_records(records, kDate);
    {
      RecordFile general;
      if (general.open(kFileGnrl, kGeneralLongestRecord) != 0) return;
      if (insert_new_company_records(general.handle(), records) != 0) return;
    }
    if (accounts.open(kFileAcct, int(A::kLength)) != 0) return;
    Transaction load;
    load.begin();
    // A chain of nine levels L1 .. L9, then the chart's Detail accounts.
    for (int k = 1; k <= 9; ++k)
      if (!add("L" + std::to_string(k), k, k == 1 ? "" : "L" + std::to_string(k - 1), k == 9 ? 'D' : 'G'))
        return;
    for (int i = 0; i < kAccounts - 9; ++i)
      if (!add(std::to_string(100000 + i), 1, "", 'D')) return;
    if (load.commit() != 0) return;
    ledger::SetupFiles files;
    if (!files.open(accounts.handle()).ok()) return;   // "D"
    plat::console_open_headless(25, true);
    set_default_colours(false);
    if (open_resources((shipped / "Tlv4Scr.dat").string().c_str()) != 0) return;
    ok = true;
  }
  ~World() {
    accounts.close();
    close_all_files();
    close_resources();
    uint8_t pos[kPositionBlockSize] = {}, k[kKeyBufferLength] = {};
    uint16_t len = 0;
    record_manager_call(kOpStop, pos, nullptr, len, k, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  bool add(const std::string& number, int level, const std::string& general, char gen_det) {
    chart::AccountRecord r = chart::new_account_record();
    A::caAcctNo.set(r, number);
    A::caName.set(r, "Account " + number);
    A::caGenAcctNo.set(r, general);
    A::cLevel.set(r, uint8_t('0' + level));
    A::cGenDet.set(r, uint8_t(gen_det));
    char k[11];
    chart::number_key(number, k);
    return write_record(int(r.size()), r.data(), k, accounts.handle(), kOpInsert) == 0;
  }

  // What the record manager does for one page of the lookup: a Get and
  // the record's position for each row.
  void get_page(int first_op) {
    chart::AccountRecord r{};
    uint8_t k[kKeyBufferLength] = {};
    int status = read_record(int(r.size()), r.data(), k, accounts.handle(), first_op);
    for (int i = 0; i < kShown && status == 0; ++i) {
      uint32_t p = 0;
      record_position(p, accounts.handle(), kPositionTake);
      if (i + 1 < kShown) status = read_record(int(r.size()), r.data(), k, accounts.handle(), kOpGetNext);
    }
  }
};

World* world(benchmark::State& state) {
  static World w;
  if (w.ok) return &w;
  state.SkipWithError("the company could not be made");
  return nullptr;
}

void BM_AccountLookupOpenAndPage(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  for (auto _ : state) {
    for (int i = 0; i < kPages; ++i) plat::headless_push_key_word(key::kPgDn);
    plat::headless_push_key_word(key::kEsc);
    chart::AccountRecord chosen{};
    benchmark::DoNotOptimize(account_lookup(chosen, w->accounts.handle(), {}, true));
  }
  state.counters["pages"] = kPages + 1;
}
BENCHMARK(BM_AccountLookupOpenAndPage)->Unit(benchmark::kMillisecond);

void BM_RecordManagerPages(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  for (auto _ : state) {
    uint8_t answer[kStatBufferTotal];
    file_statistics(w->accounts.handle(), answer);
    w->get_page(kOpGetFirst);
    for (int i = 0; i < kPages; ++i) w->get_page(kOpGetNext);
  }
  state.counters["pages"] = kPages + 1;
}
BENCHMARK(BM_RecordManagerPages)->Unit(benchmark::kMillisecond);

void BM_SetupEntryUpNineLevels(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  ledger::SetupFiles files;
  if (!files.open(w->accounts.handle()).ok()) return state.SkipWithError("entry files");
  chart::AccountRecord leaf{};
  chart::read_account(w->accounts.handle(), "L9", leaf);
  for (auto _ : state)
    if (!ledger::post_setup_entry(files, leaf, ledger::kAccountsSetup, kDate, 1.0, 2).ok())
      return state.SkipWithError("posting failed");
}
BENCHMARK(BM_SetupEntryUpNineLevels)->Unit(benchmark::kMillisecond);

// The same operations sent by hand: the journal counter read with a lock
// and updated, the header and two lines inserted, each of the nine
// accounts and "D" read with a lock and updated, in one transaction.
void BM_RecordManagerPostingOperations(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  RecordFile journal, headers, lines;
  if (journal.open(kFileGLJL, int(rec::GLJL::kLength), kOpenNormal, kBiasSingleNoWait) != 0 ||
      headers.open(kFileGLTH, int(rec::GLTH::kLength), kOpenNormal, kBiasSingleNoWait) != 0 ||
      lines.open(kFileGLTD, int(rec::GLTD::kLength)) != 0)
    return state.SkipWithError("entry files");
  int h = w->accounts.handle();
  int32_t counter = 10000;   // source "TS": apart from the posting benchmark's
  for (auto _ : state) {
    Transaction txn;
    txn.begin();
    rec::GLJL::Bytes j{};
    char jk[7] = "SU    ";
    journal.read(kOpGetEqual, j, jk);
    rec::GLJL::lLastEntry.set(j, rec::GLJL::lLastEntry.get(j) + 1);
    journal.write(kOpUpdate, j, jk);
    std::string number = ledger::entry_number_text(++counter);
    rec::GLTH::Bytes header{};
    std::memcpy(header.data(), "TS    ", 7);
    std::memcpy(header.data() + 7, number.c_str(), 6);
    uint8_t k[kKeyBufferLength] = {};
    headers.write(kOpInsert, header, k);
    for (int line = 0; line < 2; ++line) {
      rec::GLTD::Bytes l{};
      std::memcpy(l.data(), header.data(), 13);
      rec::GLTD::iLine.set(l, int16_t(line));
      lines.write(kOpInsert, l, k);
    }
    for (const char* n : {"L9", "L8", "L7", "L6", "L5", "L4", "L3", "L2", "L1", "D"}) {
      chart::AccountRecord r{};
      char key[11];
      chart::number_key(n, key);
      read_record(int(r.size()), r.data(), key, h, kOpGetEqual + kBiasSingleNoWait);
      A::dCurBal.set(r, A::dCurBal.get(r) + 1);
      write_record(int(r.size()), r.data(), key, h, kOpUpdate);
    }
    txn.commit();
  }
}
BENCHMARK(BM_RecordManagerPostingOperations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
