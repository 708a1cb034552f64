// Two File-menu runs that write many records, each against what its
// record-manager work costs alone, side by side in one run:
//   1. Import of a transfer file of 10,000 lines, against the 10,001
//      record-manager inserts it performs (the same lines and header,
//      inserted in one transaction into empty entry files);
//   2. Conversion of the large generated version-3 company (more than
//      50,000 records): records per second, and the share of the time the
//      record-manager calls take (timed around every call).
// Runs a real record manager on a temporary socket.
//
//   bench_import_convert [--runs N]     (default 3; the best run is shown)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "generated/records.h"
#include "lib/general.h"
#include "lib/recmgr.h"
#include "modules/files/convert.h"
#include "modules/files/import.h"
#include "modules/masters/chart.h"
#include "modules/masters/ledger.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "recman/rmcall.h"
#include "tools/v3gen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string definition() { return std::string(TLV4_BUILD_PROGDIR) + "/TLV4BASE/Tlv4File.dat"; }

// A new company in dir with `accounts` Detail accounts "A0001" ...
bool make_company(const fs::path& dir, int accounts) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The directory must be set before the files are opened, because they are opened by file number
  // alone, with no path.
  set_company_directory(dir.string());
  if (create_files_from_definition(dir.string(), definition()) != 0) return false;
  NewCompanyRecords records;
  build_new_company_records(records, 20240615);
  RecordFile general, file;
  if (general.open(kFileGnrl, kGeneralLongestRecord) != 0 ||
      insert_new_company_records(general.handle(), records) != 0)
    return false;
  if (file.open(kFileAcct, int(rec::Acct::kLength)) != 0) return false;
  Transaction txn;
  txn.begin();
  for (int i = 1; i <= accounts; ++i) {
    chart::AccountRecord r = chart::new_account_record();
    char number[16];
    // Gives A0001 to A0100 for 100 accounts, the same numbers that transfer_text and run_inserts
    // use in their lines.
    std::snprintf(number, sizeof number, "A%04d", i);
    rec::Acct::caAcctNo.set(r, number);
    rec::Acct::cGenDet.set(r, 'D');
    rec::Acct::cLevel.set(r, '1');
    uint8_t key[kKeyBufferLength] = {};
    if (file.write(kOpInsert, r, key) != 0) return false;
  }
  return txn.commit() == 0;
}

// Replaces the file by a new one made from the definition, so every timed run starts from the same
// state. Both callers keep their open files in local variables, which are gone before the next
// round gets here.
void empty_file(int number) {
  plat::delete_file(file_path(number));
  create_file_from_definition(company_directory(), kFileNames[number], definition());
}

// ---- 1. Import ------------------------------------------------------------------------

constexpr int kLines = 10000, kAccounts = 100;

std::string transfer_text() {
  std::string text = "CONS,Bench,20240615\r\n";
  for (int i = 0; i < kLines; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "A%04d,\"Line %d, of the bench\",%c,%d.25\r\n", 1 + i % kAccounts, i,
                  i % 2 ? 'C' : 'D', 10 + i / 2);
    text += line;
  }
  return text;
}

double run_import(const std::string& path) {
  // Emptied before the clock starts, so making the files is not counted. The journal is included
  // here but not in run_inserts, which does not touch it.
  for (int f : {kFileGLTH, kFileGLTD, kFileGLJL}) empty_file(f);
  Clock::time_point t = Clock::now();
  TransferImport im;
  ImportProblem p = im.open(path);
  // Each step runs only if the ones before it succeeded, so the message printed below belongs to
  // the first step that failed.
  if (p.ok()) p = im.read_header();
  if (p.ok()) p = im.check();
  if (p.ok()) p = im.post();
  if (!p.ok()) std::fprintf(stderr, "import: message %d status %d\n", p.message, p.status);
  // The time is taken before the locals are destroyed, so the cleanup of im is not part of it.
  return seconds_since(t);
}

// The baseline for run_import: the bare inserts, with no file to parse and nothing to check.
// Opening the two files and the commit are inside the measured time.
double run_inserts() {
  for (int f : {kFileGLTH, kFileGLTD}) empty_file(f);
  Clock::time_point t = Clock::now();
  RecordFile headers, details;
  headers.open(kFileGLTH, int(rec::GLTH::kLength), kOpenExclusive);
  details.open(kFileGLTD, int(rec::GLTD::kLength), kOpenExclusive);
  Transaction txn;
  txn.begin();
  for (int i = 0; i < kLines; ++i) {
    char account[16];
    std::snprintf(account, sizeof account, "A%04d", 1 + i % kAccounts);
    // Lines are numbered from 1 to 10,000 within a single entry, so no two share a number. The
    // amount can stay at 10.25 because nothing here adds the lines up.
    rec::GLTD::Bytes l = ledger::entry_line("CONS", "00001", i + 1, account, "Line of the bench",
                                            i % 2 ? 'C' : 'D', 10.25, 20240615);
    uint8_t key[kKeyBufferLength] = {};
    details.write(kOpInsert, l, key);
  }
  // The single header brings the count to 10,001 inserts, all in the one transaction.
  rec::GLTH::Bytes h = ledger::setup_header("CONS", "00001", 20240615, 1);
  uint8_t key[kKeyBufferLength] = {};
  headers.write(kOpInsert, h, key);
  txn.commit();
  return seconds_since(t);
}

// ---- 2. Conversion --------------------------------------------------------------------

double g_in_record_manager = 0;

// Returns the seconds of one whole conversion and sets share to the part spent in record-manager
// calls: 2 s out of 5 s gives 0.4. The old company is written afresh each time, before the clock
// and the call counter start.
double run_conversion(const fs::path& root, const v3gen::Company& company, double& share) {
  fs::path old_dir = root / "OLD", new_dir = root / "NEW";
  fs::remove_all(old_dir);
  fs::remove_all(new_dir);
  v3gen::write_company(company, old_dir.string());
  g_in_record_manager = 0;
  // The hook passes each call on unchanged and adds its duration to the global sum. len is a
  // reference so that a length set by the call gets back to the caller.
  set_record_manager_call_for_tests([](int op, uint8_t* pos, void* data, uint16_t& len, void* key, int k) {
    Clock::time_point t = Clock::now();
    int rc = rm::record_manager_call(int16_t(op), pos, data, len, key, int8_t(k));
    g_in_record_manager += seconds_since(t);
    return rc;
  });
  Clock::time_point t = Clock::now();
  {
    // The inner block destroys the Conversion before the total is taken, so its cleanup counts as
    // part of the run.
    convert::Conversion c;
    // Zero means success; the first other value skips all later steps and is the message reported.
    int m = c.check_old(old_dir.string());
    if (m == 0) m = c.check_new(new_dir.string());
    if (m == 0) m = c.read_old_settings();
    if (m == 0) m = c.create_company();
    if (m == 0) m = c.close_periods(0);
    if (m == 0) m = c.check_old_entries();
    if (m == 0) m = c.convert_tables();
    if (m == 0) m = c.finish();
    if (m != 0) std::fprintf(stderr, "conversion: message %d status %d\n", m, c.status());
  }
  double total = seconds_since(t);
  // The hook is taken off again so that later calls, such as the stop at the end of main, are no
  // longer timed.
  set_record_manager_call_for_tests({});
  share = g_in_record_manager / total;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  // Zero or text that is not a number becomes one run, so the figures printed come from a real run
  // and not from the start values.
  if (argc > 2 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
  fs::path root = fs::temp_directory_path() / ("tlv4_bench_import_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "rm");
  fs::create_directories(root / "BASE");
  fs::permissions(root / "rm", fs::perms::owner_all, fs::perm_options::replace);
  setenv("TLV4RM", ((root / "rm").string() + "/").c_str(), 1);
  int code = -1;
  std::vector<std::string> none;
  if (plat::run_program(std::string(TLV4_BUILD_PROGDIR) + "/btrieve", none, code) != 0 || code != 0) {
    std::fprintf(stderr, "the record manager did not start\n");
    return 1;
  }
  // The benchmark works on copies, because it changes this folder: the conversion rounds delete a
  // file in it.
  for (const char* f : {"Tlv4File.dat", "Tlv4DBCL.db", "Tlv4REPH.db", "Tlv4REPD.db"})
    fs::copy_file(fs::path(TLV4_BUILD_PROGDIR) / "TLV4BASE" / f, root / "BASE" / f);
  // No company exists yet, so BASE stands in as the company directory until make_company sets its
  // own.
  start_record_manager(kScratchSize, (root / "BASE").string(), (root / "BASE").string());
  // Both dates are fixed to the date used in the company and the transfer file, so the result does
  // not depend on the day of the run.
  set_today(20240615);
  set_working_date(20240615);

  if (!make_company(root / "ACME", kAccounts)) {
    std::fprintf(stderr, "no company\n");
    return 1;
  }
  std::string path = (root / "BENCH.TRF").string();
  {
    std::string text = transfer_text();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    // Closing writes out the buffered text, which must be complete before run_import reads the
    // file.
    std::fclose(f);
  }
  double import_best = 1e9, inserts_best = 1e9;
  for (int r = 0; r < runs; ++r) {
    // The two measurements alternate, so a slow spell of the machine tends to affect both sides of
    // the ratio.
    import_best = std::min(import_best, run_import(path));
    inserts_best = std::min(inserts_best, run_inserts());
  }
  std::printf("%-46s %10s %10s %8s\n", "", "ours s", "base s", "ratio");
  std::printf("%-46s %10.3f %10.3f %8.2f\n", "import of 10,000 lines / its 10,001 inserts", import_best,
              inserts_best, import_best / inserts_best);
  // Shows the import result before the long conversion begins, even when the output goes to a
  // pipe.
  std::fflush(stdout);

  v3gen::Company company = v3gen::large_company(v3gen::Family::kTl3, 2024);
  double best = 1e9, best_share = 0;
  for (int r = 0; r < runs; ++r) {
    // run_conversion deletes OLD and NEW at its start, so the current company is first set to
    // ACME, which remains.
    set_company_directory((root / "ACME").string());
    // Not among the files copied into BASE above, so removing it gives each round the same
    // starting point. A missing file is no error here.
    fs::remove(root / "BASE" / "Tlv4CID.db");
    double share = 0;
    double t = run_conversion(root, company, share);
    if (t < best) {
      best = t;
      // The share is kept together with its time, so both printed figures describe the same run.
      best_share = share;
    }
  }
  std::printf("%-46s %10.3f s  %8.0f records/s  %4.0f%% in the record manager\n",
              ("conversion of " + std::to_string(company.record_count()) + " records").c_str(), best,
              company.record_count() / best, best_share * 100);

  close_all_files();
  uint8_t pos[kPositionBlockSize] = {}, key[kKeyBufferLength] = {};
  uint16_t len = 0;
  record_manager_call(kOpStop, pos, nullptr, len, key, 0);
  std::error_code ec;
  // Waits for the socket file to disappear after the stop, at most 50 times 20 ms, or about one
  // second, before the folder is removed.
  for (int i = 0; i < 50 && fs::exists(root / "rm" / "btrieve.sock"); ++i) usleep(20000);
  fs::remove_all(root, ec);
  return 0;
}
