// The statement run on a real record manager: a Financial report's lines
// walked in sequence order over a company's accounts into an Ascii file;
// account lines printed or only added, a missing account, text, total and
// centred lines, rules, spacing and a new page; percentage columns; a
// statement without lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "generated/records.h"
#include "lib/dictionary.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "lib/resnum.h"
#include "modules/reports/statement.h"
#include "tests/support/private_server.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kBase = std::string(TLV4_TEST_PROGDIR) + "/TLV4BASE";

// The output dialog answered with an Ascii file; messages kept.
struct FileHooks : reports::RunHooks {
  std::string path;
  std::vector<int> messages, statuses;
  // The page length comes from the settings handed in, while the path is the fixture's, so the
  // output of a test lands in that test's own directory.
  int ask_output(reports::OutputSettings& settings, reports::OutputRequest& request) override {
    request.destination = reports::Destination::kText;
    request.file_path = path;
    request.lines_per_page = settings.lines_per_page;
    return 0;
  }
  void show_message(int number) override { messages.push_back(number); }
  void show_status(int status) override { statuses.push_back(status); }
};

// One record manager for the whole program.
std::string g_root;
bool g_server = false;
class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_root = tlv4test::make_temp_dir("statement-run");
    // An empty root stops the && before any start is tried. A failure is kept in the flag, and
    // each test's SetUp reports it.
    g_server = !g_root.empty() && tlv4test::start_private_record_manager(g_root);
  }
  void TearDown() override {
    tlv4test::stop_private_record_manager();
    tlv4test::remove_temp_dir(g_root);
  }
};
// The registration happens while statics are initialized, before the tests run. Google Test owns
// the object and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

class StatementRun : public ::testing::Test {
 protected:
  // The order matters here: the base files are copied before the record manager is started on
  // them, Tlv4Acct.db is created before it is opened, and the dictionary is open before the field
  // list is read through its handle.
  void SetUp() override {
    ASSERT_TRUE(g_server) << "the record manager could not be started";
    // The test's name in the path keeps the data base and company of one test apart from those of
    // the next.
    root_ = g_root + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    base_ = root_ + "/base";
    company_ = root_ + "/acme";
    fs::create_directories(base_);
    fs::create_directories(company_);
    for (const char* f : {"Tlv4File.dat", "Tlv4DBCL.db", "Tlv4DBTB.db", "Tlv4DBIX.db", "Tlv4REPH.db", "Tlv4REPD.db"})
      fs::copy_file(kBase + "/" + f, base_ + "/" + f);
    ASSERT_EQ(start_record_manager(kScratchSize, base_, company_), 0);
    ASSERT_EQ(create_file_from_definition(company_, "Tlv4Acct.db", base_ + "/Tlv4File.dat"), 0);
    ASSERT_EQ(open_report_files(files_), 0);
    ASSERT_EQ(dictionary_.open(kFileDBCL, 0), 0);
    ASSERT_EQ(load_field_list("Tlv4Acct.db", dictionary_.handle(), fields_, count_, false), 0);
    RecordFile accounts;
    ASSERT_EQ(accounts.open(kFileAcct, int(rec::Acct::kLength)), 0);
    // The balances are chosen for round sums: 150.25 + 2349.75 = 2500.00 for the two cash
    // accounts, and 3000.00 with the inventory. The expected figures in the tests rest on them.
    for (auto [number, name, balance] : {std::tuple{"1110", "Petty Cash", 150.25}, std::tuple{"1120", "Bank", 2349.75},
                                         std::tuple{"1300", "Inventory", 500.0}}) {
      rec::Acct::Bytes a{};
      rec::Acct::caAcctNo.set(a, number);
      rec::Acct::caName.set(a, name);
      rec::Acct::dCurBal.set(a, balance);
      uint8_t key[kKeyBufferLength] = {};
      ASSERT_EQ(accounts.write(kOpInsert, a, key), 0);
    }
    hooks_.path = root_ + "/statement.txt";
    new_heading(heading_, "BS");
  }
  // Google Test calls this even when SetUp stopped at a failed assertion. The files are closed
  // before their directory is removed, and the error code keeps a failed removal from throwing.
  void TearDown() override {
    dictionary_.close();
    close_report_files(files_);
    close_all_files();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // rfind with position 0 matches at the start of the name alone, so whatever follows the text
  // given is ignored. The first entry in list order wins; null means no match, which column()
  // turns into a test failure.
  const FieldEntry* field(const char* name) {
    for (int i = 0; i < count_; ++i)
      if (std::string(fields_[size_t(i)].caName).rfind(name, 0) == 0) return &fields_[size_t(i)];
    return nullptr;
  }
  // A column refers to its field by lPosition, not by its index in the list. The title is padded
  // or cut to 15 characters, which with the ending NUL fill the 16 bytes.
  void column(int k, const FieldEntry* e) {
    ASSERT_NE(e, nullptr);
    header_.columns[k].cKind = kColumnField;
    header_.columns[k].lPosition = e->lPosition;
    std::snprintf(header_.columns[k].caTitle, 16, "%-15.15s", e->caName);
  }
  // A Financial report BS: number, name and current balance.
  void report() {
    // The header is initialized first, then changed. Columns 0 to 2 are taken here, so a test that
    // needs another column sets it at index 3 after this call, as PercentageColumns does.
    new_report_header(header_, "BS");
    header_.cType = kReportFinancial;
    header_.cOwnHeading = 2;
    column(0, field("Account No."));
    column(1, field("Account Name"));
    column(2, field("Current Balance"));
  }
  // Fills the slots from 0 in the order given; k moves on in the second snprintf, after both texts
  // of a slot are set. Names are padded to 4 characters, so "TA" is stored as TA and two blanks.
  void accumulators(std::initializer_list<const char*> names) {
    AccumulatorRecord r;
    new_accumulators(r, "BS");
    int k = 0;
    for (const char* n : names) {
      r.accumulators[k].cInUse = 1;
      std::snprintf(r.accumulators[k].caName, 5, "%-4s", n);
      std::snprintf(r.accumulators[k++].caDescription, 13, "%-12s", n);
    }
    std::vector<uint8_t> buf(kAccumulatorLength, 0);
    encode_accumulators(r, buf);
    ASSERT_EQ(write_detail(files_, buf), 0);
  }
  // Writes one statement line. Texts are left-justified and padded with blanks to the fixed widths
  // 10, 25, 17 and 12, so account "1110" is followed by six blanks. The sequence must fit 16 bits
  // and the spacing 8, as both are narrowed by casts.
  void line(int sequence, const char* account, const char* description, const char* items, const char* control,
            char style = ' ', int spacing = 0) {
    StatementLine l;
    // The lines carry the same report name, BS, as the header, the accumulators and the heading.
    report_name_key("BS", l.caRepName);
    l.iSequence = int16_t(sequence);
    std::snprintf(l.caAcctNo, sizeof l.caAcctNo, "%-10s", account);
    std::snprintf(l.caDescription, sizeof l.caDescription, "%-25s", description);
    std::snprintf(l.caAccumulators, sizeof l.caAccumulators, "%-17s", items);
    std::snprintf(l.caPrintControl, sizeof l.caPrintControl, "%-12s", control);
    l.cStyle = style;
    l.cSpacing = uint8_t(spacing);
    std::vector<uint8_t> buf(kReportDetailLength, 0);
    encode_statement_line(l, buf);
    uint8_t key[kKeyBufferLength] = {};
    ASSERT_EQ(write_record(kReportDetailLength, buf.data(), key, files_.detail, kOpInsert), 0);
  }
  // The request points at the fixture's header and heading rather than holding copies. The count
  // goes separately because fields_ is a fixed array of which the first count_ entries are in use.
  statements::StatementResult run(std::span<const FieldEntry> fields, int count) {
    statements::StatementRequest request;
    request.header = &header_;
    request.fields = fields;
    request.field_count = count;
    request.detail_handle = files_.detail;
    request.heading = &heading_;
    return statements::run_statement(request, hooks_);
  }
  // Empty lines are kept, so an index in the result is the line's place in the file, counted from
  // 0; the spacing and page checks depend on this. Text after the last newline is dropped.
  std::vector<std::string> output_lines() {
    std::string text = tlv4test::read_file_text(hooks_.path);
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string l = text.substr(at, end - at);
      if (!l.empty() && l.back() == '\r') l.pop_back();
      out.push_back(l);
    }
    return out;
  }
  // Gives the index of the first line at or after `from` that contains the text, or -1. The
  // comparison is case-sensitive: "Cash" does not match "Petty cash".
  static int find_line(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (size_t i = size_t(from); i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return int(i);
    return -1;
  }

  std::string root_, base_, company_;
  ReportFiles files_{};
  RecordFile dictionary_;
  std::array<FieldEntry, kFieldListSize> fields_{};
  int count_ = 0;
  ReportHeader header_;
  HeadingRecord heading_;
  FileHooks hooks_;
};

}  // namespace

// The sums to expect: CASH is 150.25 + 2349.75 = 2,500.00, the second amount from the line that is
// not printed. TA takes the same two amounts, nothing for the missing account and 500.00 for the
// inventory, which makes 3,000.00.
TEST_F(StatementRun, LinesInSequenceOrderWithTheirTotalsRulesAndPages) {
  report();
  accumulators({"CASH", "TA"});
  // Inserted out of order: the run follows the sequence numbers.
  line(12, "1120", "Bank, not printed", "+CASH,+TA", "NO ");
  line(10, "", "ASSETS", "", "", 'C');
  line(11, "1110", "Petty cash", "+CASH, +TA", "YES");
  // Account 9999 is not among the three inserted by SetUp. The line is still expected in print,
  // with a balance of 0.00, and it must leave TA unchanged.
  line(13, "9999", "No such account", "+TA", "YES");
  line(14, "", "Cash", "", "CASH", '-');
  line(15, "1300", "Inventory", "+TA", "YES", ' ', 2);
  line(16, "", "Total assets", "", "TA", '=', 99);
  line(17, "", "End of statement", "", "");
  ASSERT_EQ(run(fields_, count_), statements::StatementResult::kDone) << hooks_.messages.size();
  std::vector<std::string> out = output_lines();
  int assets = find_line(out, "ASSETS");
  ASSERT_GE(assets, 0) << tlv4test::read_file_text(hooks_.path);
  // ASSETS has 6 characters, so on a line of 80 it starts at (80 - 6) / 2 = 37; one column either
  // way is accepted.
  EXPECT_NEAR(int(out[size_t(assets)].find("ASSETS")), (80 - 6) / 2, 1) << "centred";
  int petty = find_line(out, "Petty cash");
  ASSERT_GT(petty, assets);
  EXPECT_NE(out[size_t(petty)].find("1110"), std::string::npos);
  EXPECT_NE(out[size_t(petty)].find("150.25"), std::string::npos) << out[size_t(petty)];
  EXPECT_EQ(find_line(out, "Bank, not printed"), -1) << "a NO line is not printed";
  int missing = find_line(out, "No such account");
  ASSERT_GT(missing, petty);
  EXPECT_NE(out[size_t(missing)].find("9999"), std::string::npos);
  EXPECT_NE(out[size_t(missing)].find("0.00"), std::string::npos) << out[size_t(missing)];
  int cash = find_line(out, "Cash", missing + 1);
  ASSERT_GT(cash, missing);
  EXPECT_NE(out[size_t(cash)].find("2,500.00"), std::string::npos) << "the NO line added in: " << out[size_t(cash)];
  // An empty line would pass this check too, so the next one asks for real dashes.
  EXPECT_EQ(out[size_t(cash) + 1].find_first_not_of(" -"), std::string::npos) << "a rule of the style";
  EXPECT_NE(out[size_t(cash) + 1].find("---"), std::string::npos);
  int inventory = find_line(out, "Inventory");
  // The rule stands between the two lines, hence 2 and not 1.
  ASSERT_EQ(inventory, cash + 2);
  EXPECT_TRUE(out[size_t(inventory) + 1].find_first_not_of(' ') == std::string::npos &&
              out[size_t(inventory) + 2].find_first_not_of(' ') == std::string::npos)
      << "two blank lines after it";
  int total = find_line(out, "Total assets");
  // Spacing 2 leaves two blank lines in between, so the total comes three lines down.
  ASSERT_EQ(total, inventory + 3);
  EXPECT_NE(out[size_t(total)].find("3,000.00"), std::string::npos) << out[size_t(total)];
  EXPECT_NE(out[size_t(total) + 1].find("==="), std::string::npos);
  // Spacing 99: the last line on a page of its own, under the headings.
  int end = find_line(out, "End of statement");
  ASSERT_GT(end, total);
  // With 66 lines to a page, the first page has the indexes 0 to 65 and the second starts at 66.
  EXPECT_GE(end, 66) << "on the second page";
  EXPECT_GE(find_line(out, "Account Name", 66), 66) << "the column titles again";
  EXPECT_TRUE(hooks_.messages.empty());
}

// The accumulators are stored, yet they do not count as statement lines. The run must end before
// an output file exists.
TEST_F(StatementRun, AStatementWithoutLinesGivesMessage903AndNoOutput) {
  report();
  accumulators({"TA"});
  EXPECT_EQ(run(fields_, count_), statements::StatementResult::kNoLines);
  EXPECT_EQ(hooks_.messages, std::vector<int>{Res(903)});
  EXPECT_FALSE(fs::exists(hooks_.path));
}

// Percentage columns: a column with no storage and a spec beginning with
// "%"; on an account line of the current balance's attribute, the balance
// over the percentage base; on a total line the line's figure over it.
TEST_F(StatementRun, PercentageColumns) {
  // A copy that can grow by the made-up percentage field, leaving the fixture's list as it was
  // loaded.
  std::vector<FieldEntry> fields(fields_.begin(), fields_.begin() + count_);
  FieldEntry* balance = nullptr;
  for (FieldEntry& e : fields)
    if (std::string(e.caName).rfind("Current Balance", 0) == 0) balance = &e;
  ASSERT_NE(balance, nullptr);
  // This must come before the push_back below: growing the vector can move its entries and leave
  // `balance` dangling.
  balance->iAttribute = 87;
  FieldEntry share;
  std::strcpy(share.caName, "Share");
  std::strcpy(share.caFormat, "%7.1f");
  std::strcpy(share.caComputed, "%CY");
  share.iOffset = kDictComputedOffset;
  share.iWidth = 8;
  // The same attribute as the balance was given above, which makes the percentage apply on the
  // account lines.
  share.iAttribute = 87;
  share.iValueType = kValueDouble;
  share.lPosition = 900001;
  share.iListNumber = int16_t(fields.size() + 1);
  fields.push_back(share);
  report();
  header_.columns[3].cKind = kColumnField;
  // The column finds the added field by this position, so the value has to differ from the
  // positions of the loaded fields.
  header_.columns[3].lPosition = share.lPosition;
  std::strcpy(header_.columns[3].caTitle, "Share");
  accumulators({"TA"});
  // Three unprinted lines build the percentage base before a line uses it: 150.25 + 2349.75 +
  // 500.00 = 3000.00.
  line(10, "1110", "base", "+%", "NO ");
  line(11, "1120", "base", "+%", "NO ");
  line(12, "1300", "base", "+%", "NO ");
  // 2349.75 / 3000 is 78.325 percent, printed as 78.3 by the format %7.1f. The line also puts
  // 2349.75 into TA, so "Bank of all" shows 78.3 again, while TA*0 gives 0.0.
  line(13, "1120", "Bank share", "+TA", "YES");
  line(14, "", "Nothing of all", "", "TA*0");
  line(15, "", "Bank of all", "", "TA");
  ASSERT_EQ(run(fields, int(fields.size())), statements::StatementResult::kDone);
  std::vector<std::string> out = output_lines();
  int bank = find_line(out, "Bank share");
  ASSERT_GE(bank, 0) << tlv4test::read_file_text(hooks_.path);
  EXPECT_NE(out[size_t(bank)].find("78.3"), std::string::npos) << "2349.75 of 3000: " << out[size_t(bank)];
  int all = find_line(out, "Bank of all");
  ASSERT_GE(all, 0);
  EXPECT_NE(out[size_t(all)].find("78.3"), std::string::npos) << out[size_t(all)];
  int zero = find_line(out, "Nothing of all");
  ASSERT_GE(zero, 0);
  EXPECT_NE(out[size_t(zero)].find(" 0.0"), std::string::npos) << out[size_t(zero)];
}

// A statement longer than a page, without a new page of its own: its
// lines run on (the user keeps the page control with spacing 99), and the
// end of the page adds no filler lines.
TEST_F(StatementRun, AStatementLongerThanAPageRunsOn) {
  report();
  accumulators({"TA"});
  // The sequences run from 10 to 89, which leaves 90 for the total. Eighty times 150.25 is
  // 12,020.00.
  for (int n = 0; n < 80; ++n) line(10 + n, "1110", ("Line " + std::to_string(n)).c_str(), "+TA", "YES");
  line(90, "", "Total of eighty", "", "TA", '=');
  ASSERT_EQ(run(fields_, count_), statements::StatementResult::kDone);
  std::vector<std::string> out = output_lines();
  int first = find_line(out, "Line 0 "), last = find_line(out, "Line 79");
  ASSERT_GE(first, 0);
  EXPECT_EQ(last, first + 79) << "one after the other";
  int total = find_line(out, "Total of eighty");
  ASSERT_EQ(total, last + 1);
  EXPECT_NE(out[size_t(total)].find("12,020.00"), std::string::npos) << out[size_t(total)];
  // The total's index plus 1 counts the lines up to it, and the rule below adds one more.
  EXPECT_EQ(out.size(), size_t(total) + 2) << "the rule, then nothing more";
}
