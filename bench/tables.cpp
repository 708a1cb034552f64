// Edit > Tables > Interface: the time from F10 to the next key wait (the
// checks of the ten accounts, the counts of customers and products, the
// merged update of the Interface record in its transaction, the screen
// closing) against the record-manager operations that F10 performs, sent
// by hand. Runs a real server on a temporary socket; the screen draws on
// the headless console.
//
//   bench_tables [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/company.h"
#include "lib/general.h"
#include "lib/keys.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "modules/masters/chart.h"
#include "modules/masters/tables.h"
#include "platform/console.h"
#include "platform/keys_bios.h"

namespace {

namespace key = plat::key;
using A = rec::Acct;
using Clock = std::chrono::steady_clock;

constexpr Date kDate = 20260314;
// Interface accounts 1..10: Detail accounts (no departments).
const char* const kAccountNumbers[] = {"3100", "1200", "2100", "1300", "4000",
                                          "4100", "5000", "1100", "2200", "2300"};

struct World {
  benchsupport::Company company{"tables", kDate, [](NewCompanyRecords& records) {
    for (int k = 1; k <= 10; ++k) set_interface_account(records.interface_record, k, kAccountNumbers[k - 1]);
  }};
  RecordFile accounts;
  bool ok = false;

  World() {
    if (!company.ok() || accounts.open(kFileAcct, int(A::kLength)) != 0) return;
    for (const char* n : kAccountNumbers)
      if (!benchsupport::add_account(accounts.handle(), n, 1, "", 'D')) return;
    if (!benchsupport::add_account(accounts.handle(), "9999", 1, "", 'D')) return;
    ok = company.open_screens();
  }
};

World* world(benchmark::State& state) {
  static World w;
  if (w.ok) return &w;
  state.SkipWithError("the company could not be made");
  return nullptr;
}

Clock::time_point g_last_wait;

// F10 on the Interface screen with interface account 10 typed anew (one of
// two numbers in turn, so that every save changes the record): the time
// from the key wait that takes F10 to the screen's end.
void BM_InterfaceF10ToNextKeyWait(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  set_get_key_hook([] { g_last_wait = Clock::now(); });
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) plat::headless_push_key_word(key::kEnter);   // to field 11
    plat::headless_push_key_word(key::kCtrlBackspace);
    plat::headless_push_text(++round % 2 ? "9999" : "2300");
    plat::headless_push_key_word(key::kF10);
    tables_interface();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - g_last_wait).count());
  }
  set_get_key_hook(nullptr);
  // A refused F10 would time a message instead of the save.
  InterfaceRecord stored{};
  if (!read_interface_record(stored.data()) ||
      interface_account(stored, 10).rfind(round % 2 ? "9999" : "2300", 0) != 0)
    state.SkipWithError("F10 did not save the Interface record");
}
BENCHMARK(BM_InterfaceF10ToNextKeyWait)->UseManualTime()->Unit(benchmark::kMillisecond);

// What F10 asks of the record manager: the two counts, the ten accounts,
// the transaction switch, the General file opened for the write, the
// record read with a lock and updated in a transaction, the file closed.
void BM_RecordManagerInterfaceOperations(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  RecordFile customers, products;
  if (customers.open(kFileCust, int(rec::Cust::kLength)) != 0 ||
      products.open(kFileProd, int(rec::Prod::kLength)) != 0)
    return state.SkipWithError("files");
  int round = 0;
  for (auto _ : state) {
    int32_t count = 0;
    record_count(customers.handle(), count);
    record_count(products.handle(), count);
    for (const char* n : kAccountNumbers) {
      chart::AccountRecord r{};
      chart::read_account(w->accounts.handle(), n, r, kKeepPosition);
    }
    benchmark::DoNotOptimize(company_uses_transactions());
    RecordFile general;
    general.open(kFileGnrl, kInterfaceLength);
    Transaction txn;
    txn.begin();
    InterfaceRecord r{};
    uint8_t k[kGeneralKeyLength] = {};
    std::memcpy(k, kKindInterface, 15);
    general.read(kOpGetEqual + kBiasSingleNoWait, r, k);
    set_interface_account(r, 10, ++round % 2 ? "9999" : "2300");
    general.write(kOpUpdate, r, k);
    txn.commit();
  }
}
BENCHMARK(BM_RecordManagerInterfaceOperations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
