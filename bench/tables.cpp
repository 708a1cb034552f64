// Edit > Tables > Interface: the time from F10 to the next key wait (the
// checks of the ten accounts, the counts of customers and products, the
// merged update of the Interface record in its transaction, the screen
// closing) against the record-manager operations that F10 performs, sent
// by hand. Runs a real server on a temporary socket; the screen draws on
// the headless console.
//
//   bench_tables [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/general.h"
#include "lib/keys.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "modules/masters/chart.h"
#include "modules/masters/tables.h"
#include "platform/console.h"
#include "platform/keys_bios.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace key = plat::key;
using A = rec::Acct;
using Clock = std::chrono::steady_clock;

constexpr Date kDate = 20260314;
// Interface accounts 1..10: Detail accounts (no departments).
const char* const kAccountNumbers[] = {"3100", "1200", "2100", "1300", "4000",
                                          "4100", "5000", "1100", "2200", "2300"};

struct World {
  fs::path root;
  RecordFile accounts;
  bool ok = false;

  World() {
    root = fs::temp_directory_path() / ("tlv4_bench_tables_" + std::to_string(::getpid()));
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
    for (int k = 1; k <= 10; ++k)
      set_interface_account(records.interface_record, k, kAccountNumbers[k - 1]);
    {
      RecordFile general;
      if (general.open(kFileGnrl, kGeneralLongestRecord) != 0) return;
      if (insert_new_company_records(general.handle(), records) != 0) return;
    }
    if (accounts.open(kFileAcct, int(A::kLength)) != 0) return;
    for (const char* n : kAccountNumbers)
      if (!add(n)) return;
    if (!add("9999")) return;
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
  bool add(const std::string& number) {
    chart::AccountRecord r = chart::new_account_record();
    A::caAcctNo.set(r, number);
    A::caName.set(r, "Account " + number);
    A::cLevel.set(r, '1');
    A::cGenDet.set(r, 'D');
    char k[11];
    chart::number_key(number, k);
    return write_record(int(r.size()), r.data(), k, accounts.handle(), kOpInsert) == 0;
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
