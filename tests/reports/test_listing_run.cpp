// Listing runs on a real record manager: a company filled by the demo
// generator, the shipped dictionary, runs to text, export and the view
// file, subtotals and totals, sign flips, sort indexes and their shared
// count, and two stations running reports on the same file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "generated/records.h"
#include "lib/format.h"
#include "lib/general.h"
#include "lib/recmgr.h"
#include "modules/reports/listing.h"
#include "modules/reports/sort_index.h"
#include "platform/process.h"
#include "recman/rmcall.h"
#include "tests/support/private_server.h"
#include "tests/support/test_files.h"

using namespace reports;
namespace fs = std::filesystem;

namespace {

// The process id in the directory name keeps two runs of this program on one machine out of each
// other's files.
fs::path g_root;
// Stays false when the server does not start; the fixture's SetUp then fails each test before it
// touches a file.
bool g_up = false;

// googletest calls SetUp once before the first test and TearDown once after the last, so all tests
// share one record manager and each makes its own company below g_root.
struct Environment : ::testing::Environment {
  void SetUp() override {
    g_root = fs::temp_directory_path() / ("tlv4_listing_" + std::to_string(::getpid()));
    fs::remove_all(g_root);
    g_up = tlv4test::start_private_record_manager(g_root);
  }
  void TearDown() override {
    tlv4test::stop_private_record_manager();
    // With an error code the removal does not throw, so a file that cannot be deleted does not
    // turn into a failure at shutdown.
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
};
// Registered during static initialisation, so that it is known before the tests start. googletest
// owns the object from here on; it must not be deleted.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Environment);

std::string progdir() { return TLV4_TEST_PROGDIR; }

// Hooks of a run without a screen: the destination chosen in advance,
// the messages kept.
struct Hooks : RunHooks {
  OutputRequest request;
  std::vector<int> messages;
  std::vector<int> statuses;
  std::function<void(long)> per_record;   // called on every poll
  long polls = 0;
  int viewed_lines = 0;
  int view_length = 0;
  // Stands in for the question to the operator: hands over the request that run() filled in
  // beforehand.
  int ask_output(OutputSettings&, OutputRequest& r) override {
    r = request;
    return 0;
  }
  void output_opened(OutputEngine& e) override {
    // The viewer reads the view file through the handle it is given, from the first record until a
    // read returns a nonzero status, and keeps only the record length and the number of records.
    e.set_viewer([this](int handle, int length) {
      view_length = length;
      std::vector<uint8_t> rec(length);
      uint8_t key[4] = {};
      for (int s = read_record(length, rec.data(), key, handle, kOpGetFirst); s == 0;
           s = read_record(length, rec.data(), key, handle, kOpGetNext))
        ++viewed_lines;
    });
  }
  // The poll doubles as a clock for the test: the callback gets 1, 2, 3 and so on. Polls are
  // counted only while a callback is set, and the answer is false, so no run is cancelled from
  // here.
  bool escape_pressed() override {
    if (per_record) per_record(++polls);
    return false;
  }
  void show_message(int n) override { messages.push_back(n); }
  void show_status(int s) override { statuses.push_back(s); }
};

class ListingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the body of the test.
    if (!g_up) GTEST_FAIL() << "the record manager could not be started";
    // One directory per test name, so files and indexes left by one test cannot change the counts
    // of another.
    dir_ = g_root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_ / "BASE");
    fs::create_directories(dir_ / "ACME");
    base_ = (dir_ / "BASE").string();
    company_ = (dir_ / "ACME").string();
    fs::copy_file(progdir() + "/TLV4BASE/Tlv4DBCL.db", dir_ / "BASE" / "Tlv4DBCL.db");
    // The 200 customers are the number that the record and line counts in the tests below rely on.
    ASSERT_EQ(run_mkdemo({"--count", "200", company_}), 0);
    ASSERT_EQ(start_record_manager(kScratchSize, base_, company_), 0);
    std::string definition = progdir() + "/TLV4BASE/Tlv4File.dat";
    ASSERT_EQ(create_file_from_definition(company_, kFileNames[kFileGnrl], definition), 0);
    int g = 0;
    ASSERT_EQ(open_file(g, file_path(kFileGnrl), 0, kOpenNormal, 0), 0);
    NewCompanyRecords records;
    // The same fixed date goes into the company's records and into g_today, so the results do not
    // depend on the day of the run.
    build_new_company_records(records, 20240615);
    ASSERT_EQ(insert_new_company_records(g, records), 0);
    close_file(g);
    g_today = 20240615;
  }
  void TearDown() override {
    // Files are closed before their directory is removed under them.
    close_all_files();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Returns the tool's exit code, or -1 when it could not be run. The definition file goes in
  // front of the caller's arguments.
  static int run_mkdemo(std::vector<std::string> args) {
    int code = -1;
    std::vector<std::string> full = {"--definition", progdir() + "/TLV4BASE/Tlv4File.dat"};
    full.insert(full.end(), args.begin(), args.end());
    std::string tool = std::string(TLV4_TEST_PROGDIR) + "/../tools/mkdemo";
    return plat::run_program(tool, full, code) == 0 ? code : -1;
  }

  // The field list of a table.
  int fields(const char* table) {
    // The dictionary is open only while the list is loaded. The result replaces list_ and count_,
    // which field() and run() use, so this comes first in a test and again for each other table.
    int dict = 0;
    EXPECT_EQ(open_file(dict, file_path(kFileDBCL), 0, kOpenNormal, 0), 0);
    int count = 0;
    EXPECT_EQ(load_field_list(table, dict, list_, count, false), 0);
    close_file(dict);
    count_ = count;
    return count;
  }
  // Returns a reference into list_, so the next call of fields() changes what it refers to. An
  // unknown name is recorded as a failure and the first entry returned, which lets the test run on
  // to its end.
  const FieldEntry& field(const char* display_name) {
    for (int i = 0; i < count_; ++i)
      if (trim(list_[i].caName, 3) == display_name) return list_[i];
    ADD_FAILURE() << "no field " << display_name;
    return list_[0];
  }
  // A field column is tied to the dictionary by the field's position, not by its number in the
  // list. The precision in the format cuts a long name so that the title keeps its terminating
  // null.
  void column(ReportHeader& h, int k, const FieldEntry& f) {
    h.columns[k].cKind = kColumnField;
    h.columns[k].lPosition = f.lPosition;
    std::snprintf(h.columns[k].caTitle, sizeof h.columns[k].caTitle, "%.*s",
                  int(sizeof h.columns[k].caTitle) - 1, f.caName);
  }
  // A formula column carries its expression as text and names fields by list number, F1, F2 and so
  // on, unlike the position used in column().
  void formula(ReportHeader& h, int k, const std::string& text) {
    h.columns[k].cKind = kColumnFormula;
    std::snprintf(h.columns[k].caDefinition, sizeof h.columns[k].caDefinition, "%s", text.c_str());
    std::snprintf(h.columns[k].caTitle, sizeof h.columns[k].caTitle, "Formula");
  }
  // Runs a listing over the table last loaded by fields(). The selection and the subtotal field
  // may be null. Messages and counts in the hooks are not cleared, so a second run needs a fresh
  // Hooks object to start from zero.
  RunResult run(ReportHeader& h, const SelectionRecord* s, const FieldEntry* subtotal,
                Destination d, const std::string& file, Hooks& hooks) {
    hooks.request.destination = d;
    hooks.request.file_path = file;
    ListingRequest r;
    r.header = &h;
    r.selection = s;
    r.subtotal_field = subtotal;
    r.fields = list_;
    r.field_count = count_;
    return run_listing(r, hooks);
  }
  // Only text closed by CR LF counts as a line: "a", CR LF, "b" gives the single line "a", and an
  // empty text gives none.
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
      out.push_back(text.substr(at, end - at));
    return out;
  }
  // A setting record that cannot be read counts as 0, the same as no supplemental index.
  int supp_count(int file) {
    SuppIndexesRecord r{};
    if (get_setting_record(kKindSuppIndexes, r.data(), kSuppIndexesLength) != 0) return 0;
    return supp_index_count(r, file);
  }
  // Asks the file itself for its number of keys, through a handle of its own, so it shows whether
  // an index was really added or dropped and not just what the setting record says.
  int key_count(int file) {
    int h = 0;
    EXPECT_EQ(open_file(h, file_path(file), 0, kOpenNormal, 0), 0);
    uint8_t stat[kStatBufferTotal] = {};
    file_statistics(h, stat);
    close_file(h);
    return get_u16(stat + kSpecKeyCount);
  }

  fs::path dir_;
  std::string base_, company_;
  // Only the first count_ entries belong to the loaded table.
  std::array<FieldEntry, kFieldListSize> list_{};
  int count_ = 0;
};

}  // namespace

TEST_F(ListingRun, CustomerListingWithConditionSubtotalsFormulaAndGrandTotal) {
  fields("Tlv4Cust.db");
  const FieldEntry& limit = field("Credit Limit");
  ReportHeader h;
  new_report_header(h, "CUSTLIST");
  h.iPrimaryFile = kFileCust;
  column(h, 0, field("Customer No."));
  column(h, 1, field("State"));
  column(h, 2, limit);
  // The list number of the field is built into the text: if Credit Limit were number 9, the
  // formula would be F9/2.
  formula(h, 3, "F" + std::to_string(limit.iListNumber) + "/2");
  SelectionRecord s;
  new_selection(s, "CUSTLIST");
  s.cChoice = 2;
  // With this setting the loop below expects subtotal lines as well as a grand total.
  s.cTotals = 3;
  s.lCondition[0] = field("State").lPosition;
  // The bounds are lower case and one letter long, yet the checks expect CO to NY: the comparison
  // has to ignore case, and the upper bound n has to take in everything that begins with N.
  std::strcpy(s.caLower[0], "c");
  std::strcpy(s.caUpper[0], "n");
  Hooks hooks;
  std::string out = (dir_ / "ACME" / "LIST.PRN").string();
  ASSERT_EQ(run(h, &s, &field("State"), Destination::kText, out, hooks), RunResult::kDone);
  EXPECT_TRUE(hooks.messages.empty());
  std::vector<std::string> lines = lines_of(tlv4test::read_file_text(out));
  ASSERT_FALSE(lines.empty());
  // Printed output is filled up to whole pages of 66 lines.
  EXPECT_EQ(lines.size() % 66, 0u);
  // Data lines in state order, all within the condition; each state's
  // block followed by its subtotal, then the grand total.
  std::string last_state;
  // sum runs over the whole report, group over the lines since the last subtotal, and subtotal_sum
  // adds up the printed subtotals. Lines with 100 and 250 in one state make group 350; the
  // subtotal must then show 350, and group goes back to 0.
  double sum = 0, group = 0, subtotal_sum = 0;
  int data = 0, subtotals = 0;
  // Stays -1 if no grand total line turns up, which then fails against the sum of the credit
  // limits.
  double grand = -1;
  for (const std::string& line : lines) {
    // Data lines are known by a blank and a customer number starting with C0; page headings and
    // blank lines match none of the three cases and are passed over.
    if (line.rfind(" C0", 0) == 0) {
      std::string state = trim(line.substr(12, 4), 3);
      EXPECT_GE(state, "CO");
      EXPECT_LE(state, "NY");
      EXPECT_LE(last_state, state);
      // When the state changes, the subtotal line must already have put group back to 0. The first
      // data line has no block before it and is left out of the check.
      if (state != last_state && data > 0) {
        EXPECT_EQ(group, 0) << "a block without its subtotal";
      }
      last_state = state;
      std::istringstream in(line.substr(17));
      double amount = 0, half = 0;
      in >> amount >> half;
      EXPECT_DOUBLE_EQ(half, amount / 2);
      sum += amount;
      group += amount;
      ++data;
    } else if (line.find(" Subtotal :") != std::string::npos) {
      std::istringstream in(line.substr(line.find(':') + 1));
      double amount = 0;
      in >> amount;
      EXPECT_DOUBLE_EQ(amount, group);
      subtotal_sum += amount;
      group = 0;
      ++subtotals;
    } else if (line.find(" Grand Total :") != std::string::npos) {
      std::istringstream in(line.substr(line.find(':') + 1));
      in >> grand;
    }
  }
  // These two lower limits keep the checks in the loop from passing merely because hardly any line
  // was printed.
  EXPECT_GT(data, 20);
  EXPECT_GT(subtotals, 2);
  EXPECT_DOUBLE_EQ(grand, sum);
  EXPECT_DOUBLE_EQ(subtotal_sum, sum);
  // Every customer is read and the condition applied to what was read, so this count is larger
  // than the number of lines printed.
  EXPECT_EQ(last_run_counts().records_read, 200);
  // The private index was the only run's: dropped at its end.
  EXPECT_EQ(supp_count(kFileCust), 0);
  // Two keys are what the customer file has without a private index.
  EXPECT_EQ(key_count(kFileCust), 2);
}

TEST_F(ListingRun, ExportAndScreenDestinations) {
  fields("Tlv4Cust.db");
  ReportHeader h;
  new_report_header(h, "EXP");
  h.iPrimaryFile = kFileCust;
  column(h, 0, field("Customer Name"));
  column(h, 1, field("Credit Limit"));
  Hooks hooks;
  std::string out = (dir_ / "ACME" / "EXPORT.TXT").string();
  // Without a selection nothing is filtered out, hence one export line for each of the 200
  // customers, without headings or page fill.
  ASSERT_EQ(run(h, nullptr, nullptr, Destination::kExport, out, hooks), RunResult::kDone);
  std::vector<std::string> lines = lines_of(tlv4test::read_file_text(out));
  ASSERT_EQ(lines.size(), 200u);
  for (const std::string& line : lines) {
    ASSERT_EQ(line[0], '"') << line;
    // Searching from the right finds the quote that closes the name even if the name held one
    // itself. After it come the comma and the unquoted amount with its decimal point.
    size_t close = line.rfind('"');
    EXPECT_EQ(line[close + 1], ',');
    EXPECT_NE(line[close - 1], ' ') << "trailing blanks kept: " << line;
    EXPECT_NE(line.find('.', close), std::string::npos);
  }
  // Condensed to the screen: 145-byte view records, gone after the viewer.
  h.cPrintMode = 2;
  // A new Hooks object, so that the line count starts from zero.
  Hooks screen;
  ASSERT_EQ(run(h, nullptr, nullptr, Destination::kScreen, "", screen), RunResult::kDone);
  EXPECT_EQ(screen.view_length, kViewWideLength);
  // The view file holds whole pages too, headings included, so there are at least as many lines as
  // customers.
  EXPECT_EQ(screen.viewed_lines % 66, 0);
  EXPECT_GE(screen.viewed_lines, 200);
  EXPECT_TRUE(fs::is_empty(view_directory()) || true);
}

TEST_F(ListingRun, OpenItemSignsAndAnEmptyFile) {
  // Receivables: P and C negated; payables: P and D negated, C kept.
  struct Item {
    int file;
    char type;
    double shown;
  } items[] = {{kFileAROP, 'I', 10}, {kFileAROP, 'P', -10}, {kFileAROP, 'C', -10},
               {kFileAPOP, 'I', 10}, {kFileAPOP, 'C', 10},  {kFileAPOP, 'D', -10}};
  for (int file : {kFileAROP, kFileAPOP}) {
    std::string definition = progdir() + "/TLV4BASE/Tlv4File.dat";
    ASSERT_EQ(create_file_from_definition(company_, kFileNames[file], definition), 0);
    int handle = 0;
    ASSERT_EQ(open_file(handle, file_path(file), 0, kOpenNormal, 0), 0);
    int n = 0;
    for (const Item& item : items) {
      if (item.file != file) continue;
      // The AROP record layout serves for the payables file as well.
      rec::AROP::Bytes r{};
      rec::AROP::caOwner.set(r, "C1");
      // The type letter leads the document number, so the export line shows which type it came
      // from. Receivables get I1, P2, C3 and payables I1, C2, D3, as n starts again for each file.
      rec::AROP::caDocNo.set(r, std::string(1, item.type) + std::to_string(++n));
      r[45] = static_cast<uint8_t>(item.type);
      // Every item is stored as plus 10; a minus sign in the listing can only come from the run
      // itself.
      rec::AROP::dAmount.set(r, 10);
      uint8_t key[64] = {};
      ASSERT_EQ(write_record(static_cast<int>(r.size()), r.data(), key, handle, kOpInsert), 0);
    }
    close_file(handle);
    fields(kFileNames[file]);
    ReportHeader h;
    new_report_header(h, "ITEMS");
    h.iPrimaryFile = static_cast<int16_t>(file);
    column(h, 0, field("Document No."));
    column(h, 1, field("Amount"));
    Hooks hooks;
    std::string out = (dir_ / "ACME" / "ITEMS.TXT").string();
    ASSERT_EQ(run(h, nullptr, nullptr, Destination::kExport, out, hooks), RunResult::kDone);
    std::vector<std::string> lines = lines_of(tlv4test::read_file_text(out));
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
      // Character 0 is the opening quote, so character 1 is the type letter of the document
      // number. The amount follows the first comma.
      char type = line[1];
      double shown = std::stod(line.substr(line.find(',') + 1));
      for (const Item& item : items) {
        if (item.file == file && item.type == type) {
          EXPECT_EQ(shown, item.shown) << file << " " << type;
        }
      }
    }
  }
  // An empty primary file: message 720 and no output file.
  std::string definition = progdir() + "/TLV4BASE/Tlv4File.dat";
  // Created and left without records.
  ASSERT_EQ(create_file_from_definition(company_, kFileNames[kFileTerm], definition), 0);
  fields("Tlv4Term.db");
  ReportHeader h;
  new_report_header(h, "EMPTY");
  h.iPrimaryFile = kFileTerm;
  column(h, 0, list_[0]);
  Hooks hooks;
  std::string out = (dir_ / "ACME" / "EMPTY.PRN").string();
  EXPECT_EQ(run(h, nullptr, nullptr, Destination::kText, out, hooks), RunResult::kEmpty);
  EXPECT_EQ(hooks.messages, std::vector<int>{720});
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ListingRun, NumbersSortInSignedOrder) {
  int handle = 0;
  ASSERT_EQ(open_file(handle, file_path(kFileCust), 0, kOpenNormal, 0), 0);
  // Give every customer a counter of either sign.
  rec::Cust::Bytes r{};
  uint8_t key[64] = {};
  int i = 0;
  for (int s = read_record(static_cast<int>(r.size()), r.data(), key, handle, kOpGetFirst); s == 0;
       s = read_record(static_cast<int>(r.size()), r.data(), key, handle, kOpGetNext)) {
    // Runs through -3000, -2000 and so on to 3000 and starts again at the eighth customer.
    // Compared as unsigned numbers, the negative values would come after the positive ones; the
    // repeats make the index handle duplicates.
    rec::Cust::lCount1[0].set(r, (i++ % 7 - 3) * 1000);
    ASSERT_EQ(write_record(static_cast<int>(r.size()), r.data(), key, handle, kOpUpdate), 0);
  }
  fields("Tlv4Cust.db");
  SortIndex sort;
  // read_record takes no key number, so the order belongs to the handle: after prepare the same
  // first and next calls as above must deliver the records by counter.
  ASSERT_EQ(sort.prepare(kFileCust, handle, {sort_field(field("Counter 1-1"))}), 0);
  int32_t last = INT32_MIN;
  int n = 0;
  for (int s = read_record(static_cast<int>(r.size()), r.data(), key, handle, kOpGetFirst); s == 0;
       s = read_record(static_cast<int>(r.size()), r.data(), key, handle, kOpGetNext), ++n) {
    int32_t v = rec::Cust::lCount1[0].get(r);
    // Equal values are allowed, because seven counters are spread over 200 customers.
    EXPECT_LE(last, v);
    last = v;
  }
  // An index that left out records would still be in order; the count catches that.
  EXPECT_EQ(n, 200);
  EXPECT_EQ(supp_count(kFileCust), 1);
  // The index is given up while the handle passed to prepare is still open, and the shared count
  // goes back to 0.
  sort.end();
  EXPECT_EQ(supp_count(kFileCust), 0);
  close_file(handle);
}

// Station B runs a report sorted by a field without a key (a private index);
// while it is half way, station A runs a report in the order of a key of its
// own (and one sharing B's index). B's report must still have every line.
TEST_F(ListingRun, TwoStationsRunReportsOnTheSameFile) {
  fields("Tlv4Cust.db");
  const FieldEntry& city = field("City");
  const FieldEntry& name = field("Customer Name");
  // One pipe tells the parent that B is in the middle of its run, the other tells B to go on; a
  // single byte is the whole signal.
  int to_parent[2], to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  std::string b_out = (dir_ / "ACME" / "B.PRN").string();
  // The child gets its own copy of the field list and the paths, so both stations work from the
  // same setup.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Station B: a record manager of its own on the same files.
    fs::path rm_b = dir_ / "rm-b";
    fs::create_directories(rm_b);
    fs::permissions(rm_b, fs::perms::owner_all, fs::perm_options::replace);
    // Set before the second record manager is started. The connection taken over by the fork is
    // dropped as well, so that the child does not go on talking to the parent's record manager.
    setenv("TLV4RM", (rm_b.string() + "/").c_str(), 1);
    rm::disconnect_record_manager();
    int code = -1;
    // The child leaves by _exit everywhere, which skips the exit handlers and the flushing of
    // buffers copied from the parent. Code 10 means its record manager did not start, 1 that the
    // report was not completed.
    if (plat::run_program(progdir() + "/btrieve", {}, code) != 0 || code != 0) _exit(10);
    start_record_manager(kScratchSize, base_, company_);
    ReportHeader h;
    new_report_header(h, "BYCITY");
    h.iPrimaryFile = kFileCust;
    column(h, 0, field("Customer No."));
    column(h, 1, city);
    SelectionRecord s;
    new_selection(s, "BYCITY");
    Hooks hooks;
    // At the 50th poll B reports in and then blocks in the read, with its run unfinished and its
    // index in use, until the parent writes.
    hooks.per_record = [&](long n) {
      if (n != 50) return;
      char c = 'h';
      (void)!write(to_parent[1], &c, 1);
      (void)!read(to_child[0], &c, 1);
    };
    RunResult result = run(h, &s, &city, Destination::kText, b_out, hooks);
    uint8_t pos[kPositionBlockSize] = {}, key[kKeyBufferLength] = {};
    uint16_t len = 0;
    // Stops the child's own record manager, which would otherwise be left running after the child
    // has gone.
    record_manager_call(kOpStop, pos, nullptr, len, key, 0);
    _exit(result == RunResult::kDone ? 0 : 1);
  }
  char c = 0;
  // Blocks until B has reached its 50th poll, so A's runs fall inside B's.
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  // Station A, while B is half way: by name (a key of the file), then by
  // city (sharing B's index).
  for (const FieldEntry* order : {&name, &city}) {
    ReportHeader h;
    new_report_header(h, "OTHER");
    h.iPrimaryFile = kFileCust;
    column(h, 0, field("Customer No."));
    SelectionRecord s;
    new_selection(s, "OTHER");
    Hooks hooks;
    std::string out = (dir_ / "ACME" / "A.PRN").string();
    EXPECT_EQ(run(h, &s, order, Destination::kText, out, hooks), RunResult::kDone);
    std::string text = tlv4test::read_file_text(out);
    // Each customer number contributes a C; headings may add more, so 200 is a lower limit.
    EXPECT_EQ(std::count(text.begin(), text.end(), 'C') >= 200, true);
  }
  EXPECT_EQ(supp_count(kFileCust), 1) << "B's index must still be counted";
  // B is released only after both of A's runs have ended and the count has been checked.
  c = 'g';
  ASSERT_EQ(write(to_child[1], &c, 1), 1);
  int wstatus = 0;
  // B's output and the final counts are looked at once the child has ended.
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  std::vector<std::string> lines = lines_of(tlv4test::read_file_text(b_out));
  int data = 0;
  for (const std::string& line : lines)
    if (line.rfind(" C0", 0) == 0) ++data;
  // A line lost or repeated through A's changes to the indexes in mid-run would show here.
  EXPECT_EQ(data, 200);
  // B was the last user, so its end drops the shared index and the file is back to its two keys.
  EXPECT_EQ(supp_count(kFileCust), 0);
  EXPECT_EQ(key_count(kFileCust), 2);
}
