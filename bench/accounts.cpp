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

#include <cstring>
#include <string>
#include <vector>

#include "bench/company.h"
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

namespace {

namespace key = plat::key;
using A = rec::Acct;

constexpr int kAccounts = 10000;
constexpr int kPages = 10;
constexpr int kShown = 10;        // rows of the lookup's default place (height 16)
constexpr Date kDate = 20260314;

struct World {
  benchsupport::Company company{"accounts", kDate};
  RecordFile accounts;
  bool ok = false;

  World() {
    if (!company.ok() || accounts.open(kFileAcct, int(A::kLength)) != 0) return;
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
    ok = company.open_screens();
  }
  bool add(const std::string& number, int level, const std::string& general, char gen_det) {
    return benchsupport::add_account(accounts.handle(), number, level, general, gen_det);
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
