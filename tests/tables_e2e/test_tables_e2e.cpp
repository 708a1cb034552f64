// The tables and defaults end to end on a pseudo-terminal, in a company the
// first run makes: the company's name changed under Company
// Identification, a terms code added, the fiscal year made thirteen
// periods, and the new name in the company box once the screens are left.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/installed_system.h"

namespace {

constexpr const char* kF10 = "\x1b[21~";
constexpr const char* kCtrlBackspace = "\x08";   // with Backspace sending DEL

class TablesEndToEnd : public tlv4test::InstalledSystemTest {
 protected:
  TablesEndToEnd() : InstalledSystemTest("tlv4-tables-e2e", tlv4test::DriveC::kOwnDirectory) {}

  // Edit > the submenu's letter > the entry's letter, then the screen's text.
  void open_entry(const char* submenu, const char* entry, const std::string& shown) {
    term->send("\x1b" "e");
    ASSERT_TRUE(term->wait_for_text(" Tables")) << term->screen_text();
    term->send(submenu);
    term->send(entry);
    ASSERT_TRUE(term->wait_for_text(shown)) << term->screen_text();
  }
  // Leaves the screen and the shell's submenus down to the menu bar.
  void back_to_the_bar(const std::string& gone) {
    ASSERT_TRUE(term->wait_for_text_gone(gone)) << term->screen_text();
    for (int i = 0; i < 2; ++i) term->send("\x1b");
    ASSERT_TRUE(term->wait_for_text_gone(" Tables")) << term->screen_text();
  }
};

TEST_F(TablesEndToEnd, CompanyNameTermsAndPeriods) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Acme Trading"));

  // Edit > Defaults > Company Identification.
  ASSERT_NO_FATAL_FAILURE(open_entry("d", "i", "Company name"));
  ASSERT_TRUE(term->wait_for_text("Acme Trading")) << term->screen_text();
  term->send(kCtrlBackspace);
  term->send("Bolt and Nut Supply");
  term->send(kF10);
  ASSERT_NO_FATAL_FAILURE(back_to_the_bar("Company name"));
  ASSERT_TRUE(term->wait_for_text("Bolt and Nut Supply")) << term->screen_text();

  // Edit > Tables > Terms: 2% 10, net 30.
  ASSERT_NO_FATAL_FAILURE(open_entry("t", "t", "Discount days"));
  term->send("NET30\r\r2\r10\r30");
  term->send(kF10);
  term->send("NET30\r");   // opened again: as saved
  ASSERT_TRUE(term->wait_for_text("2.000")) << term->screen_text();
  term->send("\x1b");
  ASSERT_NO_FATAL_FAILURE(back_to_the_bar("Discount days"));

  // Edit > Defaults > Periods: thirteen periods, filled in from the first day.
  ASSERT_NO_FATAL_FAILURE(open_entry("d", "p", "First day of the year"));
  term->send(kCtrlBackspace);
  term->send("13\r\r");
  ASSERT_TRUE(term->wait_until([&] {
    return term->row_text(18).find(" 13    13       12/31/") != std::string::npos;
  })) << term->screen_text();
  term->send(kF10);
  ASSERT_NO_FATAL_FAILURE(back_to_the_bar("First day of the year"));
  ASSERT_NO_FATAL_FAILURE(open_entry("d", "p", "First day of the year"));
  EXPECT_TRUE(term->wait_for_text("Number of periods     13")) << term->screen_text();
  term->send("\x1b");
  ASSERT_NO_FATAL_FAILURE(back_to_the_bar("First day of the year"));

  // The company box shows the new name.
  EXPECT_TRUE(term->wait_until([&] {
    for (int r = 8; r < 15; ++r)
      if (term->row_text(r).find("Bolt and Nut Supply") != std::string::npos) return true;
    return false;
  })) << term->screen_text();
  ASSERT_NO_FATAL_FAILURE(exit_shell());
}

}  // namespace
