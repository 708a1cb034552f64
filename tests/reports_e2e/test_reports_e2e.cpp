// The report generator end to end on a pseudo-terminal: a new company
// filled by the demo generator, a customer listing defined on the report
// screen with its own heading, a formula, a condition and a subtotal, run
// to the screen viewer and then to an export file, whose lines are checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/installed_system.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kF5 = "\x1b[15~";
constexpr const char* kF6 = "\x1b[17~";
constexpr const char* kF7 = "\x1b[18~";
constexpr const char* kF8 = "\x1b[19~";
constexpr const char* kF9 = "\x1b[20~";
constexpr const char* kF10 = "\x1b[21~";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kRight = "\x1b[C";

// Places in the customers' field list (column-name order of the dictionary).
constexpr int kCustomerNo = 6;
constexpr int kState = 16;
constexpr int kCreditLimit = 22;

class ReportsEndToEnd : public tlv4test::InstalledSystemTest {
 protected:
  ReportsEndToEnd() : InstalledSystemTest("tlv4-reports-e2e", tlv4test::DriveC::kOwnDirectory) {}

  // F5 on a column cell, then the n-th entry of the Field List (three
  // entries a row), which shows the entry and its number.
  void take_field(int number) {
    term->send(kF5);
    term->send("\x1b[H");   // Home: the list keeps its place between two picks
    for (int i = 0; i < (number - 1) / 3; ++i) term->send(kDown);
    for (int i = 0; i < (number - 1) % 3; ++i) term->send(kRight);
    term->send("\r");
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    out.push_back(text.substr(at, end - at));
  return out;
}

}  // namespace

TEST_F(ReportsEndToEnd, CustomerListingToTheViewerAndToAnExportFile) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Report Co"));
  // Demonstration data while the shell waits at its menu (no file is open
  // between two module runs).
  int code = -1;
  std::string mkdemo = (fs::path(TLV4_TEST_PROGDIR) / ".." / "tools" / "mkdemo").string();
  std::vector<std::string> args = {"--count", "40", "--definition",
                                   (progdir / "TLV4BASE" / "Tlv4File.dat").string(), (drive_c / "FILES").string()};
  ASSERT_EQ(plat::run_program(mkdemo, args, code), 0);
  ASSERT_EQ(code, 0);

  term->send("\x1br");
  ASSERT_TRUE(term->wait_for_text(" ReporT Generator")) << term->screen_text();
  term->send("t");
  ASSERT_TRUE(term->wait_for_text("Report columns")) << term->screen_text();
  // Name, type Listing, data file 2 (customers), currency 1, no heading, Normal.
  ASSERT_TRUE(term->wait_for_text(" Field List ")) << term->screen_text();
  term->send("CUSTLIST\r");
  term->send("\r");
  term->send("2\r");
  ASSERT_TRUE(term->wait_for_text("Customers")) << term->screen_text();
  ASSERT_TRUE(term->wait_for_text("  6 Customer No.")) << "the customers' Field List: " << term->screen_text();
  // An own heading: its fifth line is typed on the heading screen, which
  // keeps it until the report is saved.
  term->send("1\ry\r");
  ASSERT_TRUE(term->wait_for_text("Print date and time")) << term->screen_text();
  term->send("\r\r\r\r\r\rCustomers by state\r");
  ASSERT_TRUE(term->wait_for_text_gone("Print date and time")) << term->screen_text();
  term->send("\r");
  // Columns: customer number, state, credit limit and half of it.
  ASSERT_NO_FATAL_FAILURE(take_field(kCustomerNo));
  term->send("\r");
  ASSERT_NO_FATAL_FAILURE(take_field(kState));
  term->send("\r");
  ASSERT_NO_FATAL_FAILURE(take_field(kCreditLimit));
  term->send("\r");
  // The formula: F5 puts the field's reference at the cursor.
  term->send(kF8);
  ASSERT_NO_FATAL_FAILURE(take_field(kCreditLimit));
  term->send("/2\r");   // the cursor stands behind the reference
  ASSERT_TRUE(term->wait_for_text("Formula")) << term->screen_text();
  // The selection: states A to M, subtotals by state, the grand total.
  term->send(kF9);
  ASSERT_TRUE(term->wait_for_text("Records to report")) << term->screen_text();
  term->send("c\r");
  ASSERT_NO_FATAL_FAILURE(take_field(kState));
  term->send("\rA\rM\r\r\r\r\r");
  ASSERT_NO_FATAL_FAILURE(take_field(kState));
  term->send("\r\ry\ry");
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone("Records to report")) << term->screen_text();

  // Run to the screen: the viewer shows the report's first page.
  term->send(kF7);
  ASSERT_TRUE(term->wait_for_text("Destination")) << term->screen_text();
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text(" Report Viewing ")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("Page no. 1")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("Customers by state")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("Credit Limit Formula")) << term->screen_text();
  term->send("\x1b[6~");   // PgDn
  EXPECT_TRUE(term->wait_for_text(" Subtotal :")) << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text("Print this report")) << term->screen_text();
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone("Print this report")) << term->screen_text();

  // Run to an export file.
  term->send(kF7);
  ASSERT_TRUE(term->wait_for_text("Destination")) << term->screen_text();
  term->send("e\r");
  ASSERT_TRUE(term->wait_for_text("EXPORT.TXT")) << term->screen_text();
  term->send(kF10);
  fs::path exported = drive_c / "FILES" / "EXPORT.TXT";
  ASSERT_TRUE(term->wait_until([&] { return fs::exists(exported); })) << term->screen_text();
  ASSERT_TRUE(term->wait_for_text("Report columns")) << term->screen_text();

  std::vector<std::string> lines = lines_of(tlv4test::read_file_text(exported.string()));
  ASSERT_FALSE(lines.empty());
  int data = 0, subtotals = 0, grand = 0;
  std::string last_state;
  double sum = 0, grand_total = 0;
  for (const std::string& line : lines) {
    if (line.rfind("\"C0", 0) == 0) {
      // "C000012","IL",3000.00,1500.00
      std::string state = line.substr(11, line.find('"', 11) - 11);
      EXPECT_GE(state, "A") << line;
      EXPECT_LE(state, "M") << line;
      EXPECT_LE(last_state, state) << "not in state order: " << line;
      last_state = state;
      std::istringstream in(line.substr(line.find(',', 11) + 1));
      double limit = 0, half = 0;
      char comma = 0;
      in >> limit >> comma >> half;
      EXPECT_DOUBLE_EQ(half, limit / 2) << line;
      sum += limit;
      ++data;
    } else if (line.find("Subtotal :") != std::string::npos) {
      ++subtotals;
    } else if (line.find("Grand Total :") != std::string::npos) {
      ++grand;
      grand_total = std::stod(line.substr(line.find(',') + 1));
    } else {
      ADD_FAILURE() << "a line that is neither data nor a total: " << line;
    }
  }
  EXPECT_GT(data, 3);
  EXPECT_GE(subtotals, 2);
  EXPECT_EQ(grand, 1);
  EXPECT_DOUBLE_EQ(grand_total, sum);

  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone("Report columns")) << term->screen_text();
  exit_shell();
}

// The report screen's rules: Financial takes the accounts file and locks
// the file field until the type is Listing again; a formula that fails its
// check shows the message and stays; a saved report is found again by its
// name; a deleted one is gone with its columns.
TEST_F(ReportsEndToEnd, TypeFileFormulaSaveAndDelete) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Rules Co"));
  term->send("\x1br");
  ASSERT_TRUE(term->wait_for_text(" ReporT Generator")) << term->screen_text();
  term->send("t");
  ASSERT_TRUE(term->wait_for_text(" Field List ")) << term->screen_text();
  term->send("RULES\r");
  term->send("f\r");   // Financial: the accounts, field 3 skipped
  ASSERT_TRUE(term->wait_until([&] { return term->row_text(4).find("1  Accounts") != std::string::npos; }))
      << term->screen_text();
  term->send("\x1b[A");   // Up, back to the type
  term->send("l\r");      // Listing frees the file field again
  term->send("2\r");
  ASSERT_TRUE(term->wait_for_text("Customers")) << term->screen_text();
  term->send("1\r\r\r");
  // Two fields without an operator (959); the input stays, Escape clears it.
  term->send(kF8);
  term->send("F22F23\r");
  ASSERT_TRUE(term->wait_for_text("two values without an operator")) << term->screen_text();
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone("two values without an operator")) << term->screen_text();
  term->send("\x1b");
  // The cleared definition shows its dots again.
  ASSERT_TRUE(term->wait_until([&] { return term->row_text(15).find("\u00b7\u00b7\u00b7") != std::string::npos; }))
      << term->screen_text();
  ASSERT_NO_FATAL_FAILURE(take_field(kCustomerNo));
  term->send(kF10);   // saved; the screen starts over
  ASSERT_TRUE(term->wait_until([&] { return term->row_text(8).find("Customer No.") == std::string::npos; }))
      << term->screen_text();
  term->send("RULES\r");
  ASSERT_TRUE(term->wait_until([&] { return term->row_text(8).find("Customer No.") != std::string::npos; }))
      << "the stored report: " << term->screen_text();
  term->send(kF6);
  ASSERT_TRUE(term->wait_for_text("Delete this report")) << term->screen_text();
  term->send("y");
  ASSERT_TRUE(term->wait_for_text_gone("Delete this report")) << term->screen_text();
  term->send("RULES\r");
  term->send("\r");
  ASSERT_TRUE(term->wait_until([&] { return term->row_text(8).find("Customer No.") == std::string::npos; }))
      << "deleted: " << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone("Report columns")) << term->screen_text();
  exit_shell();
}
