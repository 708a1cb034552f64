// A balance sheet end to end on a pseudo-terminal: a Financial report
// defined on the report screen, its layout typed on the layout screen
// with accumulators (a line inserted before the first, spacing refused
// above 62 and shown as PG for 99), run to the screen viewer, its totals
// checked against the accounts' balances; then every line deleted, the
// accumulators kept, and the run refused for want of lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "generated/records.h"
#include "lib/recmgr.h"
#include "platform/process.h"
#include "tests/support/installed_system.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kF3 = "\x1b[13~";
constexpr const char* kF5 = "\x1b[15~";
constexpr const char* kF6 = "\x1b[17~";
constexpr const char* kF7 = "\x1b[18~";
constexpr const char* kF8 = "\x1b[19~";
constexpr const char* kF9 = "\x1b[20~";
constexpr const char* kF10 = "\x1b[21~";
constexpr const char* kUp = "\x1b[A";

class StatementsEndToEnd : public tlv4test::InstalledSystemTest {
 protected:
  StatementsEndToEnd() : InstalledSystemTest("tlv4-statements-e2e", tlv4test::DriveC::kOwnDirectory) {}

  // The current balance of an account, read through the station's record manager.
  double balance(const std::string& number) {
    RecordFile accounts;
    EXPECT_EQ(accounts.open((drive_c / "FILES" / "Tlv4Acct.db").string(), int(rec::Acct::kLength)), 0);
    rec::Acct::Bytes a{};
    rec::Acct::caAcctNo.set(a, number);
    uint8_t key[kKeyBufferLength] = {};
    std::copy(a.begin(), a.begin() + 11, key);
    EXPECT_EQ(accounts.read(kOpGetEqual, a, key), 0) << number;
    return rec::Acct::dCurBal.get(a);
  }
  // A field of the Field List taken for the current cell by its name.
  void take_field(const char* search) {
    term->send(kF5);
    term->send(search);
    term->send("\r");
  }
};

std::string money(double v) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.2f", std::fabs(v));
  std::string s = digits, whole = s.substr(0, s.find('.')), grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  return (v < 0 ? "-" : "") + grouped + s.substr(s.find('.'));
}

}  // namespace

TEST_F(StatementsEndToEnd, BalanceSheetDefinedRunAndCheckedAgainstTheAccounts) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Balance Co"));
  int code = -1;
  std::string mkdemo = (fs::path(TLV4_TEST_PROGDIR) / ".." / "tools" / "mkdemo").string();
  std::vector<std::string> args = {"--count", "5", "--definition", (progdir / "TLV4BASE" / "Tlv4File.dat").string(),
                                   (drive_c / "FILES").string()};
  ASSERT_EQ(plat::run_program(mkdemo, args, code), 0);
  ASSERT_EQ(code, 0);

  // The report: Financial, account number, name and current balance.
  term->send("\x1br");
  ASSERT_TRUE(term->wait_for_text(" ReporT Generator")) << term->screen_text();
  term->send("t");
  ASSERT_TRUE(term->wait_for_text(" Field List ")) << term->screen_text();
  term->send("BALANCE\rf\r");
  ASSERT_TRUE(term->wait_until([&] { return term->row_text(4).find("1  Accounts") != std::string::npos; }))
      << term->screen_text();
  term->send("1\r\r\r");
  take_field("account no");
  term->send("\r");
  take_field("account na");
  term->send("\r");
  take_field("current b");
  ASSERT_TRUE(term->wait_for_text("Current Balance")) << term->screen_text();

  // The layout: two accumulators, then the lines.
  term->send(kF9);
  ASSERT_TRUE(term->wait_for_text(" Accumulators ")) << term->screen_text();
  term->send(kF8);
  ASSERT_TRUE(term->wait_for_text("Description :")) << term->screen_text();
  term->send("CASH\rCash, bank");
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text("CASH Cash, bank")) << term->screen_text();
  term->send("T1  \r");   // capitals only: refused
  ASSERT_TRUE(term->wait_for_text("capitals A to Z")) << term->screen_text();
  term->send("\r");
  term->send("TA  \rTotal assets");   // typed over the name
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text("TA Total assets")) << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone("Description :")) << term->screen_text();

  for (const char* account : {"1110", "1120", "1130"}) {
    term->send(std::string(account) + "\r");
    ASSERT_TRUE(term->wait_for_text("YES")) << term->screen_text();
    term->send("\r+CASH,+TA\r\r\r\r");
  }
  term->send("\rTotal cash\r\rCASH\r-\r\r");
  term->send("1300\r");
  ASSERT_TRUE(term->wait_for_text("Inventory")) << term->screen_text();
  term->send("\r+TA\rNO \r\r\r");   // not printed, still added
  term->send("1400\r");
  ASSERT_TRUE(term->wait_for_text("Prepaid Expenses")) << term->screen_text();
  term->send("\r+TA\r\r\r");
  term->send("63\r");
  ASSERT_TRUE(term->wait_for_text("0 to 62 blank lines")) << term->screen_text();
  term->send("\r");
  term->send("99\r");
  ASSERT_TRUE(term->wait_for_text("PG")) << term->screen_text();
  term->send("\rTotal assets\r\rTA\r=\r\r");
  // A title before the first line: F3 on it.
  for (int i = 0; i < 8; ++i) term->send(kUp);
  term->send(kF3);
  term->send("\rBALANCE SHEET\r\r\rC\r\r");
  ASSERT_TRUE(term->wait_for_text("BALANCE SHEET")) << term->screen_text();

  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone(" Accumulators ")) << term->screen_text();

  // Run to the screen: the viewer shows the statement in screen order.
  term->send(kF7);
  ASSERT_TRUE(term->wait_for_text("Destination")) << term->screen_text();
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text(" Report Viewing ")) << term->screen_text();
  const double cash = balance("1110") + balance("1120") + balance("1130");
  const double assets = cash + balance("1300") + balance("1400");
  ASSERT_TRUE(term->wait_for_text("BALANCE SHEET")) << term->screen_text();
  ASSERT_TRUE(term->wait_for_text("Prepaid Expenses")) << term->screen_text();
  std::string screen = term->screen_text();
  size_t title = screen.find("BALANCE SHEET"), petty = screen.find("Petty Cash"), total_cash = screen.find("Total cash");
  ASSERT_NE(petty, std::string::npos) << screen;
  ASSERT_NE(total_cash, std::string::npos) << screen;
  EXPECT_LT(title, petty) << "the inserted line comes first";
  EXPECT_LT(petty, total_cash);
  std::string cash_row = screen.substr(total_cash, screen.find('\n', total_cash) - total_cash);
  EXPECT_NE(cash_row.find(money(cash)), std::string::npos) << money(cash) << " in " << cash_row;
  EXPECT_EQ(screen.find("Inventory"), std::string::npos) << "a NO line is not printed";
  EXPECT_NE(screen.find("Prepaid Expenses"), std::string::npos);
  // Spacing 99: the total on the next page.
  bool found = false;
  for (int i = 0; i < 8 && !found; ++i) {
    term->send("\x1b[6~");   // PgDn
    found = term->wait_for_text("Total assets", 1000);
  }
  ASSERT_TRUE(found) << term->screen_text();
  screen = term->screen_text();
  size_t total = screen.find("Total assets");
  std::string total_row = screen.substr(total, screen.find('\n', total) - total);
  EXPECT_NE(total_row.find(money(assets)), std::string::npos) << money(assets) << " in " << total_row;
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text("Print this report")) << term->screen_text();
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone("Print this report")) << term->screen_text();

  // Every line deleted: the accumulators stay, the run finds no lines.
  term->send(kF9);
  ASSERT_TRUE(term->wait_for_text("BALANCE SHEET")) << term->screen_text();
  term->send(kF6);
  ASSERT_TRUE(term->wait_for_text("Delete every line")) << term->screen_text();
  term->send("d");
  ASSERT_TRUE(term->wait_for_text_gone("BALANCE SHEET")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("TA Total assets")) << term->screen_text();
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone(" Accumulators ")) << term->screen_text();
  term->send(kF7);
  ASSERT_TRUE(term->wait_for_text("no statement lines")) << term->screen_text();
  term->send("\r");
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text(tlv4test::kShellBar)) << term->screen_text();
  exit_shell();
}
