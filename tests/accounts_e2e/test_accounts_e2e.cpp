// Edit > Accounts and PerioDic > General Ledger > Budget end to end on a
// pseudo-terminal, in a company the first run makes: a General account
// and two Detail accounts below it, an opening balance shown on the
// General account and the Difference account, the accounts in the lookup,
// and a budget carried to the General account.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/installed_system.h"

namespace {

constexpr const char* kF5 = "\x1b[15~";
constexpr const char* kF7 = "\x1b[18~";
constexpr const char* kF10 = "\x1b[21~";
constexpr const char* kCtrlBackspace = "\x08";   // with Backspace sending DEL

class AccountsEndToEnd : public tlv4test::InstalledSystemTest {
 protected:
  AccountsEndToEnd() : InstalledSystemTest("tlv4-accounts-e2e", tlv4test::DriveC::kOwnDirectory) {}

  // The screen cleared for the next account: the number being typed, the
  // name empty (dotted).
  void wait_for_empty_number() {
    ASSERT_TRUE(term->wait_until([&] {
      return term->row_text(5).find("Account name    : \u00b7\u00b7\u00b7\u00b7") != std::string::npos &&
             term->row_text(4).find("Account number  :      ") != std::string::npos;
    })) << term->screen_text();
  }
  void add_account(const std::string& keys) {
    term->send(keys);
    term->send(kF10);
    wait_for_empty_number();
  }
  // Opens an account on the screen and waits for its current balance.
  void open_and_see_balance(const std::string& number, const std::string& balance) {
    term->send(number + "\r");
    ASSERT_TRUE(term->wait_until([&] {
      return term->row_text(13).find("Current balance :") != std::string::npos &&
             term->row_text(13).find(balance) != std::string::npos;
    })) << number << "\n" << term->screen_text();
    term->send("\x1b[Z");   // back to the number (Shift-Tab)
    term->send(kCtrlBackspace);
  }
};

TEST_F(AccountsEndToEnd, ChartBalanceLookupAndBudget) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Acme Trading"));

  term->send("\x1b" "e");
  ASSERT_TRUE(term->wait_for_text(" Accounts")) << term->screen_text();
  term->send("a");
  ASSERT_TRUE(term->wait_for_text("Account number  :")) << term->screen_text();
  wait_for_empty_number();
  add_account("9000\rCurrent assets");                  // General, level 1, Asset
  add_account("9100\rCash on hand\rD\r2\r9000\r");       // Detail, level 2, below 9000
  add_account("9200\rBank\rD\r2\r9000\r");

  // The opening balance of 9100: F7 saves and asks for it.
  term->send("9100\r");
  ASSERT_TRUE(term->wait_for_text("Cash on hand")) << term->screen_text();
  term->send(kF7);
  ASSERT_TRUE(term->wait_for_text("Balance :")) << term->screen_text();
  term->send("250");
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone("Balance :")) << term->screen_text();
  ASSERT_TRUE(term->wait_for_text("250.00")) << term->screen_text();
  term->send(kCtrlBackspace);
  ASSERT_NO_FATAL_FAILURE(open_and_see_balance("9000", "250.00"));
  ASSERT_NO_FATAL_FAILURE(open_and_see_balance("D", "-250.00"));

  // The lookup lists them.
  term->send(kF5);
  ASSERT_TRUE(term->wait_for_text("Search :")) << term->screen_text();
  for (const char* text : {"Current assets", "Cash on hand", "Bank", "Difference"})
    EXPECT_TRUE(term->wait_for_text(text)) << text << "\n" << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone("Search :")) << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone("Account number  :")) << term->screen_text();

  // PerioDic > General Ledger > Budget: period 1 of 9200 becomes 500.00,
  // and so does 9000's.
  term->send("\x1b" "d");
  ASSERT_TRUE(term->wait_for_text(" General Ledger")) << term->screen_text();
  term->send("g");
  ASSERT_TRUE(term->wait_for_text(" Budget")) << term->screen_text();
  term->send("b");
  ASSERT_TRUE(term->wait_for_text("Search :")) << term->screen_text();
  term->send("9200\r");
  ASSERT_TRUE(term->wait_until([&] {
    for (int r = 0; r < 25; ++r)
      if (term->row_text(r).find("\u2502 9200") != std::string::npos) return true;
    return false;
  })) << term->screen_text();
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text("or show running totals")) << term->screen_text();
  term->send("c");
  ASSERT_TRUE(term->wait_for_text_gone("or show running totals")) << term->screen_text();
  term->send(kCtrlBackspace);
  term->send("500");
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text("or show running totals")) << term->screen_text();
  term->send("l");
  ASSERT_TRUE(term->wait_for_text_gone("Period")) << term->screen_text();
  // The General account's row shows the carried budget (the list's amount
  // columns show no zero decimals: "500.").
  term->send("\x1b[H");   // Home: the first account
  EXPECT_TRUE(term->wait_until([&] {
    for (int r = 0; r < 25; ++r) {
      std::string row = term->row_text(r);
      if (row.find("\u2502 9000") != std::string::npos && row.find(" 500. ") != std::string::npos) return true;
    }
    return false;
  })) << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone("Search :")) << term->screen_text();
  // The shell shows the submenu again; Escape closes it.
  ASSERT_TRUE(term->wait_for_text(" Period End")) << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone(" Period End")) << term->screen_text();
  ASSERT_NO_FATAL_FAILURE(exit_shell());
}

}  // namespace
