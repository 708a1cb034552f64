// Customers: the customer lookup in name order over 50,000 customers
// (opening, ten pages down, and a search typed letter by letter) against
// the record manager's own reads of the same records, and an open-balance
// setup of 200 lines from F10 to done against the record-manager
// operations it performs (the duplicate check of each document, the
// transaction with the 200 open items, the journal counter, the entry's
// header and lines, both accounts and the customer). Runs a real server on
// a temporary socket; the windows draw on the headless console.
//
//   bench_customers [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bench/company.h"
#include "lib/general.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "modules/masters/customers.h"
#include "modules/masters/ledger.h"
#include "modules/masters/opening.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keys_bios.h"

namespace {

namespace key = plat::key;
using Cu = rec::Cust;
using O = rec::AROP;

constexpr int kCustomers = 50000;
constexpr int kPages = 10;
constexpr int kShown = 10;            // rows of the lookup's default place (height 16)
constexpr int kLines = 200;
constexpr Date kDate = 20260314;
// Typed into the search one letter more each time, each ended with Enter.
constexpr const char* kSearches[] = {"M", "MA", "MAR", "MARK"};

const char* const kFirst[] = {"Alpha", "Bravo", "Cedar", "Delta", "Maple", "Marble", "Market", "Nova",
                              "Orbit", "Pine", "Quartz", "River", "Summit", "Tango", "Union", "Vista"};
const char* const kSecond[] = {"Traders", "Supplies", "Retail", "Works", "Foods", "Systems", "Stores"};

struct World {
  benchsupport::Company company{"customers", kDate, [](NewCompanyRecords& records) {
    set_interface_account(records.interface_record, 2, "1100");
    rec::Interface::cLookupCustVend.set(records.interface_record, 2);   // name order
  }};
  RecordFile customers, accounts, open_items;
  int next_owner = 0;
  bool ok = false;

  World() {
    if (!company.ok() || accounts.open(kFileAcct, int(rec::Acct::kLength)) != 0 ||
        customers.open(kFileCust, int(Cu::kLength)) != 0 || open_items.open(kFileAROP, int(O::kLength)) != 0)
      return;
    if (!benchsupport::add_account(accounts.handle(), "1100", 1, "", 'D')) return;
    Transaction load;
    load.begin();
    for (int i = 0; i < kCustomers; ++i) {
      unsigned h = unsigned(i) * 2654435761u;
      char name[31];
      std::snprintf(name, sizeof name, "%s %s %05u", kFirst[h % 16], kSecond[(h >> 8) % 7], (h >> 12) % 100000);
      if (!add_customer("C" + std::to_string(100000 + i), name)) return;
    }
    if (load.commit() != 0) return;
    ledger::SetupFiles files;
    if (!files.open(accounts.handle()).ok()) return;   // "D"
    ok = company.open_screens();
  }
  bool add_customer(const std::string& number, const std::string& name) {
    CustomerRecord r = new_customer_record();
    Cu::caCustNo.set(r, number);
    Cu::caName.set(r, name);
    uint8_t k[kKeyBufferLength] = {};
    return customers.write(kOpInsert, r, k) == 0;
  }
  // A customer of its own for each setup, so that its documents are new.
  std::string fresh_owner() {
    std::string number = "S" + std::to_string(100000 + next_owner++);
    add_customer(number, "Setup " + number);
    return number;
  }
  static std::vector<opening::Line> lines() {
    std::vector<opening::Line> out(kLines);
    for (int i = 0; i < kLines; ++i) {
      O::caDocNo.set(out[size_t(i)], "D" + std::to_string(10000 + i));
      O::cDocType.set(out[size_t(i)], i % 10 == 9 ? 'C' : 'I');
      O::lDocDate.set(out[size_t(i)], kDate);
      O::lDueDate.set(out[size_t(i)], kDate);
      O::dAmount.set(out[size_t(i)], 10.0 + i);
    }
    return out;
  }

  // What the record manager does for one page of the lookup: a Get and
  // the record's position for each row.
  int get_page(int first_op, const char* search) {
    CustomerRecord r{};
    uint8_t k[kKeyBufferLength] = {};
    if (search) {
      std::memset(k, ' ', 30);
      std::memcpy(k, search, std::strlen(search));
    }
    int status = customers.read(first_op, r, k);
    for (int i = 0; i < kShown && status == 0; ++i) {
      uint32_t p = 0;
      record_position(p, customers.handle(), kPositionTake);
      if (i + 1 < kShown) status = customers.read(kOpGetNext, r, k);
    }
    return status;
  }
};

World* world(benchmark::State& state) {
  static World w;
  if (w.ok) return &w;
  state.SkipWithError("the company could not be made");
  return nullptr;
}

void BM_CustomerLookupByName(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  for (auto _ : state) {
    for (int i = 0; i < kPages; ++i) plat::headless_push_key_word(key::kPgDn);
    for (const char* s : kSearches) {
      plat::headless_push_text(s);
      plat::headless_push_key_word(key::kEnter);
    }
    plat::headless_push_key_word(key::kEsc);
    CustomerRecord chosen{};
    benchmark::DoNotOptimize(customer_lookup(chosen, w->customers.handle(), {}, false));
  }
  state.counters["pages"] = kPages + 1 + int(std::size(kSearches));
}
BENCHMARK(BM_CustomerLookupByName)->Unit(benchmark::kMillisecond);

// The same records read straight: the file's statistics, the first page
// and ten more on the name key, and a page for each letter of the search.
void BM_RecordManagerReadsByName(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  for (auto _ : state) {
    uint8_t answer[kStatBufferTotal];
    file_statistics(w->customers.handle(), answer);
    select_key(w->customers.handle(), 1, -1);
    w->get_page(kOpGetFirst, nullptr);
    for (int i = 0; i < kPages; ++i) w->get_page(kOpGetNext, nullptr);
    for (const char* s : kSearches) w->get_page(kOpGetGreaterOrEqual, s);
    select_key(w->customers.handle(), 0, -1);
  }
  state.counters["pages"] = kPages + 1 + int(std::size(kSearches));
}
BENCHMARK(BM_RecordManagerReadsByName)->Unit(benchmark::kMillisecond);

void BM_OpeningSetupOf200Lines(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  ledger::SetupFiles setup;
  if (!setup.open(w->accounts.handle()).ok()) return state.SkipWithError("entry files");
  opening::Files files{.party = w->customers.handle(), .open_items = w->open_items.handle(), .setup = &setup};
  for (auto _ : state) {
    state.PauseTiming();
    std::string owner = w->fresh_owner();
    std::vector<opening::Line> lines = World::lines();
    plat::headless_push_key_word(key::kF10);
    state.ResumeTiming();
    if (!opening::setup_window(Party::kCustomer, files, owner, "Setup", "", "1100", 2, lines))
      return state.SkipWithError("the setup was not posted");
  }
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_OpeningSetupOf200Lines)->Unit(benchmark::kMillisecond);

// The same operations sent by hand: each document looked for among the
// owner's open items, then in one transaction the 200 inserts, the journal
// counter read with a lock and updated, the header and two lines, both
// accounts and the customer read with a lock and updated.
void BM_RecordManagerSetupOperations(benchmark::State& state) {
  World* w = world(state);
  if (!w) return;
  RecordFile journal, headers, details;
  if (journal.open(kFileGLJL, int(rec::GLJL::kLength), kOpenNormal, kBiasSingleNoWait) != 0 ||
      headers.open(kFileGLTH, int(rec::GLTH::kLength), kOpenNormal, kBiasSingleNoWait) != 0 ||
      details.open(kFileGLTD, int(rec::GLTD::kLength)) != 0)
    return state.SkipWithError("entry files");
  int32_t counter = 50000;   // entry numbers apart from the setup benchmark's
  for (auto _ : state) {
    state.PauseTiming();
    std::string owner = w->fresh_owner();
    std::vector<opening::Line> lines = World::lines();
    state.ResumeTiming();
    O::Bytes found{};
    for (opening::Line& l : lines) {
      uint8_t k[kKeyBufferLength] = {};
      std::memcpy(k, owner.c_str(), owner.size());
      std::memcpy(k + 11, l.data() + 11, 11);
      w->open_items.read(kOpGetGreaterOrEqual + kKeepPosition, found, k);
    }
    Transaction txn;
    txn.begin();
    for (opening::Line& l : lines) {
      O::caOwner.set(l, owner);
      uint8_t k[kKeyBufferLength] = {};
      w->open_items.write(kOpInsert, l, k);
    }
    rec::GLJL::Bytes j{};
    char jk[7] = "TS    ";
    if (journal.read(kOpGetEqual, j, jk) == 0) {
      journal.write(kOpUpdate, j, jk);
    } else {
      std::memcpy(j.data(), jk, 7);
      journal.write(kOpInsert, j, jk);
    }
    std::string number = ledger::entry_number_text(++counter);
    rec::GLTH::Bytes header{};
    std::memcpy(header.data(), "TS    ", 7);
    std::memcpy(header.data() + 7, number.c_str(), 6);
    uint8_t hk[kKeyBufferLength] = {};
    headers.write(kOpInsert, header, hk);
    for (int line = 0; line < 2; ++line) {
      rec::GLTD::Bytes d{};
      std::memcpy(d.data(), header.data(), 13);
      rec::GLTD::iLine.set(d, int16_t(line));
      uint8_t dk[kKeyBufferLength] = {};
      details.write(kOpInsert, d, dk);
    }
    for (const char* account : {"1100", "D"}) {
      chart::AccountRecord a{};
      char k[11];
      chart::number_key(account, k);
      w->accounts.read(kOpGetEqual + kBiasSingleNoWait, a, k);
      w->accounts.write(kOpUpdate, a, k);
    }
    CustomerRecord c{};
    uint8_t ck[kKeyBufferLength] = {};
    std::memcpy(ck, owner.c_str(), owner.size());
    std::memset(ck + owner.size(), ' ', 10 - owner.size());
    w->customers.read(kOpGetEqual + kBiasSingleNoWait, c, ck);
    w->customers.write(kOpUpdate, c, ck);
    txn.commit();
  }
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_RecordManagerSetupOperations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
