// A listing report over the demo generator's customers to an Ascii file,
// against the sqlite3 command-line tool writing the same rows and columns
// from a plain SQLite table of the same data, side by side in one run:
//   1. in key order (customer number) over 100,000 customers;
//   2. sorted by a column without a key (the city: the run adds a private
//      index), over 10,000, 100,000 and 1,000,000 customers, with the cost
//      per record and per n log n so that the growth can be read off.
// Runs a real record manager on a temporary socket.
//
//   bench_report_listing [--quick]     (--quick: 10,000 and 100,000 only)
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "generated/records.h"
#include "lib/dictionary.h"
#include "lib/format.h"
#include "lib/general.h"
#include "lib/recmgr.h"
#include "modules/reports/listing.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Lets a report run without an operator: ask_output hands over the request that run_report filled
// in beforehand and returns 0, leaving the settings argument untouched. Messages and status go to
// stderr, so they don't mix with the result table on stdout.
struct Hooks : reports::RunHooks {
  reports::OutputRequest request;
  int ask_output(reports::OutputSettings&, reports::OutputRequest& r) override {
    r = request;
    return 0;
  }
  void show_message(int n) override { std::fprintf(stderr, "message %d\n", n); }
  void show_status(int s) override { std::fprintf(stderr, "status %d\n", s); }
};

// One set of test data per size, in its own directory N<count>/ACME under the root. The
// constructor does all the work and returns at the first step that fails. ok_ is set only by the
// last step, so callers must check ok() before using the company. It also switches the
// process-wide company directory, which is why run_report and run_scan set it again for
// themselves.
class Company {
 public:
  Company(const fs::path& root, int count) : dir_(root / ("N" + std::to_string(count))) {
    fs::create_directories(dir_ / "ACME");
    company_ = (dir_ / "ACME").string();
    std::string definition = std::string(TLV4_BUILD_PROGDIR) + "/TLV4BASE/Tlv4File.dat";
    std::vector<std::string> args = {"--count", std::to_string(count), "--customers-only",
                                     "--definition", definition, company_};
    int code = -1;
    std::string tool = std::string(TLV4_BUILD_PROGDIR) + "/../tools/mkdemo";
    if (plat::run_program(tool, args, code) != 0 || code != 0) return;
    set_company_directory(company_);
    if (create_file_from_definition(company_, kFileNames[kFileGnrl], definition) != 0) return;
    int g = 0;
    if (open_file(g, file_path(kFileGnrl), 0, kOpenNormal, 0) != 0) return;
    NewCompanyRecords records;
    build_new_company_records(records, 20240615);
    insert_new_company_records(g, records);
    close_file(g);
    ok_ = plain_table();
  }
  bool ok() const { return ok_; }
  const std::string& company() const { return company_; }
  std::string db() const { return (dir_ / "plain.sqlite").string(); }

 private:
  // The same customers in a plain table, read through the record manager.
  bool plain_table() {
    sqlite3* db = nullptr;
    if (sqlite3_open(this->db().c_str(), &db) != SQLITE_OK) return false;
    // The BEGIN at the end of this string opens one transaction around all the inserts, closed by
    // the COMMIT after the loop. Without it SQLite would commit each row on its own, which would
    // make filling the larger tables very slow.
    sqlite3_exec(db,
                 "CREATE TABLE customers(custno TEXT PRIMARY KEY, name TEXT, city TEXT, state TEXT,"
                 " creditlimit REAL, curbal REAL); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO customers VALUES(?,?,?,?,?,?)", -1, &insert, nullptr);
    int h = 0;
    if (open_file(h, file_path(kFileCust), 0, kOpenNormal, 0) != 0) return false;
    rec::Cust::Bytes r{};
    uint8_t key[64] = {};
    // Rows go into the table in the order the record manager delivers them, so SQLite's implicit
    // rowid follows that order. The city query in run_sqlite relies on this to break ties.
    for (int s = read_record(int(r.size()), r.data(), key, h, kOpGetFirst); s == 0;
         s = read_record(int(r.size()), r.data(), key, h, kOpGetNext)) {
      std::string fields[4] = {rec::Cust::caCustNo.get(r), rec::Cust::caName.get(r), rec::Cust::caCity.get(r),
                               rec::Cust::caState.get(r)};
      // SQLite numbers parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it copy the text,
      // which matters because the strings die at the end of each pass while the bindings outlast
      // it.
      for (int i = 0; i < 4; ++i) sqlite3_bind_text(insert, i + 1, fields[i].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 5, rec::Cust::dCreditLimit.get(r));
      sqlite3_bind_double(insert, 6, rec::Cust::dCurBal.get(r));
      sqlite3_step(insert);
      // A stepped statement must be reset before new values can be bound for the next customer.
      sqlite3_reset(insert);
    }
    close_file(h);
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
  }

  fs::path dir_;
  std::string company_;
  bool ok_ = false;
};

// The report: number, name, city, state, credit limit, balance.
double run_report(const Company& c, bool by_city, std::array<FieldEntry, kFieldListSize>& list, int count,
                  long& lines) {
  set_company_directory(c.company());
  // Finds a dictionary entry by its trimmed name among the first count entries; a name that isn't
  // found gives the first entry, with no error. It returns a reference into the caller's list, so
  // the address taken for subtotal_field stays valid throughout the run.
  auto field = [&](const char* name) -> const FieldEntry& {
    for (int i = 0; i < count; ++i)
      if (trim(list[i].caName, 3) == name) return list[i];
    return list[0];
  };
  ReportHeader h;
  new_report_header(h, "BENCH");
  h.iPrimaryFile = kFileCust;
  const char* columns[] = {"Customer No.", "Customer Name", "City", "State", "Credit Limit", "Current Balance"};
  for (int k = 0; k < 6; ++k) {
    h.columns[k].cKind = kColumnField;
    h.columns[k].lPosition = field(columns[k]).lPosition;
    std::snprintf(h.columns[k].caTitle, sizeof h.columns[k].caTitle, "%s", columns[k]);
  }
  h.cPrintMode = 2;
  Hooks hooks;
  hooks.request.destination = reports::Destination::kText;
  hooks.request.file_path = c.company() + "/REPORT.PRN";
  reports::ListingRequest r;
  r.header = &h;
  // Choosing City here is what turns the run into the sorted case; null leaves the report in key
  // order.
  r.subtotal_field = by_city ? &field("City") : nullptr;
  r.fields = list;
  r.field_count = count;
  // Only run_listing is timed; building the header, hooks and request stays outside the figure.
  auto start = Clock::now();
  reports::RunResult result = reports::run_listing(r, hooks);
  double t = seconds_since(start);
  lines = reports::last_run_counts().lines_printed;
  if (result != reports::RunResult::kDone) std::fprintf(stderr, "the report did not finish\n");
  return t;
}

// Times the whole command-line tool, including process start, opening the database, sorting and
// writing the file. The tool handles its arguments in order, so .output redirects before the query
// prints.
double run_sqlite(const Company& c, bool by_city) {
  std::string out = c.company() + "/sqlite.txt";
  // Ordering by custno can use the index SQLite makes for the primary key, while city has no index
  // and needs a sort. The rowid after city gives customers of the same city a fixed order.
  std::string query =
      "SELECT printf(' %-10s %-30s %-15s %-3s %12.2f %12.2f', custno, name, city, state, creditlimit, curbal)"
      " FROM customers ORDER BY " +
      std::string(by_city ? "city, rowid" : "custno") + ";";
  std::vector<std::string> args = {"-batch", c.db(), ".output " + out, query};
  int code = -1;
  auto start = Clock::now();
  if (plat::run_program("/usr/bin/sqlite3", args, code) != 0 || code != 0)
    std::fprintf(stderr, "sqlite3 failed\n");
  return seconds_since(start);
}

// The record manager's own part: the same records read in key order, nothing done with them.
double run_scan(const Company& c) {
  set_company_directory(c.company());
  int h = 0;
  if (open_file(h, file_path(kFileCust), 0, kOpenNormal, 0) != 0) return 0;
  rec::Cust::Bytes r{};
  uint8_t key[64] = {};
  auto start = Clock::now();
  for (int s = read_record(int(r.size()), r.data(), key, h, kOpGetFirst); s == 0;
       s = read_record(int(r.size()), r.data(), key, h, kOpGetNext)) {
  }
  double t = seconds_since(start);
  close_file(h);
  return t;
}

// Keeps the fastest run, since other load on the machine mostly adds time. With runs at 0 it would
// return the 1e9 starting value.
double best_of(int runs, const std::function<double()>& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) best = std::min(best, f());
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  // The process id keeps benchmarks running at the same time apart; remove_all then clears
  // anything left by an earlier process with the same id.
  fs::path root = fs::temp_directory_path() / ("tlv4_bench_report_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "rm");
  fs::create_directories(root / "BASE");
  fs::permissions(root / "rm", fs::perms::owner_all, fs::perm_options::replace);
  // Must be set before the record manager is launched, because the child process inherits the
  // environment as it is at that moment.
  setenv("TLV4RM", ((root / "rm").string() + "/").c_str(), 1);
  int code = -1;
  std::vector<std::string> none;
  if (plat::run_program(std::string(TLV4_BUILD_PROGDIR) + "/btrieve", none, code) != 0 || code != 0) {
    std::fprintf(stderr, "the record manager did not start\n");
    return 1;
  }
  fs::copy_file(fs::path(TLV4_BUILD_PROGDIR) / "TLV4BASE" / "Tlv4DBCL.db", root / "BASE" / "Tlv4DBCL.db");
  start_record_manager(kScratchSize, (root / "BASE").string(), (root / "BASE").string());
  // The same fixed date as the one given to build_new_company_records, so results don't depend on
  // the day of the run.
  g_today = 20240615;
  std::array<FieldEntry, kFieldListSize> list{};
  int count = 0;
  int dict = 0;
  open_file(dict, file_path(kFileDBCL), 0, kOpenNormal, 0);
  // The field list is loaded once and serves the reports of every size.
  load_field_list("Tlv4Cust.db", dict, list, count, false);
  close_file(dict);

  std::printf("%-34s %10s %10s %10s %8s\n", "report over customers", "records", "report s", "sqlite3 s", "ratio");
  std::vector<int> sizes = quick ? std::vector<int>{10000, 100000} : std::vector<int>{10000, 100000, 1000000};
  double per_nlogn_first = 0;
  for (int n : sizes) {
    Company company(root, n);
    if (!company.ok()) {
      std::fprintf(stderr, "no company of %d customers\n", n);
      return 1;
    }
    int runs = n >= 1000000 ? 1 : 3;
    long lines = 0;
    // Key order is normally measured at 100,000 only; setting H17DBG in the environment, to any
    // value, measures it at every size.
    if (n == 100000 || getenv("H17DBG")) {
      double ours = best_of(runs, [&] { return run_report(company, false, list, count, lines); });
      double theirs = best_of(runs, [&] { return run_sqlite(company, false); });
      double scan = best_of(runs, [&] { return run_scan(company); });
      std::printf("%-34s %10d %10.3f %10.3f %8.2f   (the record manager's scan alone: %.3f s)\n",
                  "key order, Ascii file", n, ours, theirs, ours / theirs, scan);
    }
    double ours = best_of(runs, [&] { return run_report(company, true, list, count, lines); });
    double theirs = best_of(runs, [&] { return run_sqlite(company, true); });
    double per_record_us = ours / n * 1e6;
    // Nanoseconds per n log2 n. For example, 10,000 records in 0.05 s give 5 us per record and
    // about 376 ns here; 100,000 in 0.5 s give 5 us again but about 301 ns, printed as x0.80. A
    // factor near 1 means growth like n log n, a falling one growth closer to linear.
    double per_nlogn = ours / (n * std::log2(double(n))) * 1e9;
    // Zero means not yet set, so the first size becomes the base for the factor of all later rows.
    if (per_nlogn_first == 0) per_nlogn_first = per_nlogn;
    std::printf("%-34s %10d %10.3f %10.3f %8.2f   %.2f us/record, %.2f ns per n log n (x%.2f)\n",
                "sorted by city (private index)", n, ours, theirs, ours / theirs, per_record_us, per_nlogn,
                per_nlogn / per_nlogn_first);
    std::fflush(stdout);
    // The report is expected to print one line per customer; lines holds the count of the latest
    // run.
    if (lines != n) std::fprintf(stderr, "%ld lines for %d records\n", lines, n);
  }
  close_all_files();
  uint8_t pos[kPositionBlockSize] = {}, key[kKeyBufferLength] = {};
  uint16_t len = 0;
  record_manager_call(kOpStop, pos, nullptr, len, key, 0);
  std::error_code ec;
  // Waits up to 50 times 20 ms, about one second, for the stopped record manager's socket to
  // disappear before its directory is deleted. The error code passed to remove_all keeps a failed
  // deletion from throwing.
  for (int i = 0; i < 50 && fs::exists(root / "rm" / "btrieve.sock"); ++i) usleep(20000);
  fs::remove_all(root, ec);
  return 0;
}
