// The statement run of a Financial report of 500 lines over a chart of
// 10,000 accounts, to an Ascii file, against the record-manager reads the
// run performs (its lines in key order and an account for each account
// line) timed alone, side by side in one run. Runs a real record manager
// on a temporary socket.
//
//   bench_statement_run
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "generated/records.h"
#include "lib/dates.h"
#include "lib/dictionary.h"
#include "lib/general.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "modules/reports/statement.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kAccounts = 10000;
// Line n names account n * (kAccounts / kLines), so kLines must not exceed kAccounts: the step
// would be 0 and each account line would read the same record.
constexpr int kLines = 500;
constexpr int kTotalEvery = 50;   // a total line after 49 account lines

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Keeps the smallest time, since other work on the machine can lengthen a run but not shorten it.
// With runs at 0 the result is 1e30.
double best_of(int runs, const std::function<double()>& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, f());
  return best;
}

// Answers the run's question about its output without a screen: text to the file at path, with the
// page length taken over from the settings passed in. Messages go to stderr, which keeps them out
// of the table main prints.
struct Hooks : reports::RunHooks {
  std::string path;
  int ask_output(reports::OutputSettings& s, reports::OutputRequest& r) override {
    r.destination = reports::Destination::kText;
    r.file_path = path;
    r.lines_per_page = s.lines_per_page;
    return 0;
  }
  void show_message(int n) override { std::fprintf(stderr, "message %d\n", n); }
  void show_status(int s) override { std::fprintf(stderr, "status %d\n", s); }
};

std::string account_number(int i) {
  char text[16];
  // Leading zeros make text order the same as number order: 20 becomes "A0000020" and sorts before
  // "A0000100".
  std::snprintf(text, sizeof text, "A%07d", i);
  return text;
}

bool fill_accounts(int handle) {
  for (int i = 0; i < kAccounts; ++i) {
    rec::Acct::Bytes a{};
    rec::Acct::caAcctNo.set(a, account_number(i));
    rec::Acct::caName.set(a, "Account " + std::to_string(i));
    rec::Acct::dCurBal.set(a, 100.0 + i % 977);
    for (int p = 0; p < 13; ++p) rec::Acct::dBudget[p].set(a, 10.0 * p);
    uint8_t key[kKeyBufferLength] = {};
    if (write_record(int(a.size()), a.data(), key, handle, kOpInsert) != 0) return false;
  }
  return true;
}

// The report BIG: number, name, current balance and a year's budget
// (a computed column); accumulator TA; 500 lines.
bool make_report(ReportFiles& files, ReportHeader& header, std::span<const FieldEntry> fields, int count) {
  // Gives the position of the first field whose name begins with the text; 0 stands for not found,
  // and the column loop then fails the report. "Budget 1" would also match a "Budget 10" listed
  // earlier, so the order of the list counts.
  auto position_of = [&](const char* name) {
    for (int i = 0; i < count; ++i)
      if (std::string(fields[size_t(i)].caName).rfind(name, 0) == 0) return fields[size_t(i)].lPosition;
    return 0;
  };
  new_report_header(header, "BIG");
  header.cType = kReportFinancial;
  header.cOwnHeading = 2;
  const char* columns[] = {"Account No.", "Account Name", "Current Balance", "Budget 1"};
  for (int k = 0; k < 4; ++k) {
    header.columns[k].cKind = kColumnField;
    header.columns[k].lPosition = position_of(columns[k]);
    std::snprintf(header.columns[k].caTitle, 16, "%-15s", columns[k]);
    if (header.columns[k].lPosition == 0) return false;
  }
  AccumulatorRecord acc;
  new_accumulators(acc, "BIG");
  acc.accumulators[0].cInUse = 1;
  std::strcpy(acc.accumulators[0].caName, "TA  ");
  std::vector<uint8_t> buf(kAccumulatorLength, 0);
  encode_accumulators(acc, buf);
  if (write_detail(files, buf) != 0) return false;
  for (int n = 0; n < kLines; ++n) {
    StatementLine l;
    report_name_key("BIG", l.caRepName);
    l.iSequence = int16_t(kFirstStatementLine + n);
    // n = 49 gives the first total line and n = 499 the last, so 10 lines are totals and 490 name
    // an account. A total line sets no account number, and by that reads_alone tells the two
    // apart.
    if ((n + 1) % kTotalEvery == 0) {
      std::snprintf(l.caDescription, sizeof l.caDescription, "%-25s", "Total so far");
      std::snprintf(l.caPrintControl, sizeof l.caPrintControl, "%-12s", "TA");
      l.cStyle = '=';
      l.cSpacing = 1;
    } else {
      std::snprintf(l.caAcctNo, sizeof l.caAcctNo, "%-10s", account_number(n * (kAccounts / kLines)).c_str());
      std::snprintf(l.caDescription, sizeof l.caDescription, "%-25s", "A line of the statement");
      std::snprintf(l.caAccumulators, sizeof l.caAccumulators, "%-17s", "+TA");
      std::snprintf(l.caPrintControl, sizeof l.caPrintControl, "%-12s", "YES");
    }
    std::vector<uint8_t> line(kReportDetailLength, 0);
    encode_statement_line(l, line);
    uint8_t key[kKeyBufferLength] = {};
    if (write_record(kReportDetailLength, line.data(), key, files.detail, kOpInsert) != 0) return false;
  }
  return true;
}

// The reads of the run alone: the accumulators, the lines in key order,
// the account of each account line.
double reads_alone(ReportFiles& files, int accounts) {
  auto t0 = Clock::now();
  std::vector<uint8_t> buf(kReportDetailLength, 0);
  read_detail(files, "BIG", 1, buf);
  // A line holding only the report name is encoded, and the front of the record serves as the
  // search key. This relies on the key being the first kReportDetailKeyLength bytes of the
  // encoding.
  StatementLine first;
  report_name_key("BIG", first.caRepName);
  encode_statement_line(first, buf);
  uint8_t key[kKeyBufferLength] = {};
  std::memcpy(key, buf.data(), kReportDetailKeyLength);
  int read = 0;
  // The first read sets the position in key order from which each get-next moves on. Any status
  // but 0 ends the loop, be it the end of the file or an error, so the count checked afterwards is
  // what shows a walk cut short.
  for (int s = read_record(kReportDetailLength, buf.data(), key, files.detail, kOpGetGreaterOrEqual); s == 0;
       s = read_record(kReportDetailLength, buf.data(), key, files.detail, kOpGetNext)) {
    StatementLine l;
    decode_statement_line(buf, l);
    if (std::memcmp(l.caRepName, first.caRepName, kReportNameWidth) != 0) break;
    ++read;
    if (l.caAcctNo[0] == ' ' || l.caAcctNo[0] == 0) continue;
    rec::Acct::Bytes a{};
    uint8_t account_key[kKeyBufferLength] = {};
    std::memcpy(account_key, l.caAcctNo, 11);
    read_record(int(a.size()), a.data(), account_key, accounts, kOpGetEqual);
  }
  double t = seconds_since(t0);
  if (read != kLines) std::fprintf(stderr, "%d lines read\n", read);
  return t;
}

}  // namespace

int main() {
  // The process number keeps runs side by side apart; remove_all clears what an earlier process of
  // the same number may have left.
  fs::path root = fs::temp_directory_path() / ("tlv4_bench_statement_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "rm");
  fs::create_directories(root / "BASE");
  fs::create_directories(root / "ACME");
  fs::permissions(root / "rm", fs::perms::owner_all, fs::perm_options::replace);
  // Must be set before the record manager is started: its socket then appears in root/rm, where
  // the end of main looks for it.
  setenv("TLV4RM", ((root / "rm").string() + "/").c_str(), 1);
  int code = -1;
  // The program has to come back with exit code 0 while the record manager goes on serving the
  // calls below; this is no wait for its end.
  if (plat::run_program(std::string(TLV4_BUILD_PROGDIR) + "/btrieve", std::vector<std::string>{}, code) != 0 || code != 0) {
    std::fprintf(stderr, "the record manager did not start\n");
    return 1;
  }
  const fs::path shipped = fs::path(TLV4_BUILD_PROGDIR) / "TLV4BASE";
  for (const char* f : {"Tlv4File.dat", "Tlv4DBCL.db", "Tlv4REPH.db", "Tlv4REPD.db"})
    fs::copy_file(shipped / f, root / "BASE" / f);
  start_record_manager(kScratchSize, (root / "BASE").string(), (root / "ACME").string());
  g_today = 20240615;
  int accounts = 0, dict = 0;
  ReportFiles files{};
  std::array<FieldEntry, kFieldListSize> list{};
  int count = 0;
  ReportHeader header;
  // The company: its General file (the periods) and the chart of accounts.
  const std::string definition = (root / "BASE" / "Tlv4File.dat").string();
  int general = 0;
  NewCompanyRecords records;
  build_new_company_records(records, g_today);
  // The steps build on each other, and && stops at the first that fails: a file is created before
  // it is opened, opened before it is filled, and the field list is loaded before make_report
  // looks up its columns in it.
  bool ok = create_file_from_definition((root / "ACME").string(), kFileNames[kFileGnrl], definition) == 0 &&
            open_file(general, file_path(kFileGnrl), 0, kOpenNormal, 0) == 0 &&
            insert_new_company_records(general, records) == 0 &&
            create_file_from_definition((root / "ACME").string(), "Tlv4Acct.db", definition) == 0 &&
            open_file(accounts, file_path(kFileAcct), int(rec::Acct::kLength), kOpenNormal, 0) == 0 &&
            fill_accounts(accounts) && open_report_files(files) == 0 &&
            open_file(dict, file_path(kFileDBCL), 0, kOpenNormal, 0) == 0 &&
            load_field_list("Tlv4Acct.db", dict, list, count, false) == 0 && make_report(files, header, list, count);
  if (!ok) {
    std::fprintf(stderr, "the company or the report could not be made\n");
    return 1;
  }
  Hooks hooks;
  hooks.path = (root / "BIG.TXT").string();
  HeadingRecord heading;
  new_heading(heading, "BIG");
  statements::StatementRequest request;
  request.header = &header;
  request.fields = list;
  request.field_count = count;
  request.detail_handle = files.detail;
  request.heading = &heading;
  double run = best_of(7, [&] {
    auto t0 = Clock::now();
    statements::StatementResult r = statements::run_statement(request, hooks);
    double t = seconds_since(t0);
    if (r != statements::StatementResult::kDone) std::fprintf(stderr, "the run did not finish\n");
    return t;
  });
  // Timed after the runs and over the same open files, so the reads meet a record manager that has
  // already served these records.
  double reads = best_of(7, [&] { return reads_alone(files, accounts); });
  std::printf("%-44s %10s %10s %8s\n", "statement run", "run ms", "reads ms", "ratio");
  // A ratio of 1.00 would mean that the run takes no longer than its reads, 1.50 that it takes
  // half as long again.
  std::printf("%-44s %10.2f %10.2f %8.2f\n", "500 lines over 10,000 accounts, Ascii file", run * 1e3, reads * 1e3,
              run / reads);
  close_all_files();
  uint8_t pos[kPositionBlockSize] = {}, key[kKeyBufferLength] = {};
  uint16_t len = 0;
  record_manager_call(kOpStop, pos, nullptr, len, key, 0);
  std::error_code ec;
  // Waits at most 50 * 20 ms = 1 second for the socket to go, so that the directory is not removed
  // under a record manager still ending. With an error code passed, a failed removal does not
  // throw.
  for (int i = 0; i < 50 && fs::exists(root / "rm" / "btrieve.sock"); ++i) usleep(20000);
  fs::remove_all(root, ec);
  return 0;
}
