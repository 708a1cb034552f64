// The shell end to end on a pseudo-terminal with the real programs: the
// record manager started and stopped, the first run, the menu bar, a
// transaction-module stand-in, F4 and the next module's date, File > EXit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "tests/support/installed_system.h"

namespace fs = std::filesystem;

namespace {

using tlv4test::record_manager_version_status;

// What a stand-in shows (data/resources/standin.res).
constexpr const char* kStandinLine = "This entry belongs to the transaction modules,";

// C: is the home directory here (no TLV4DRIVES).
class ShellEndToEnd : public tlv4test::InstalledSystemTest {
 protected:
  ShellEndToEnd() : InstalledSystemTest("tlv4-shell-e2e", tlv4test::DriveC::kHome) {}

  // From a pulldown: Escape closes it, then File > EXit.
  void exit_shell_from_pulldown() {
    term->send("\x1b");
    exit_shell();
  }
};

TEST_F(ShellEndToEnd, MenusModulesWorkingDateAndExit) {
  ASSERT_EQ(record_manager_version_status(), 20);
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Shell Test Co"));

  // The first run has returned and the bar is drawn at its columns.
  ASSERT_TRUE(term->wait_for_text_at(0, tlv4test::kShellBar)) << term->screen_text();
  EXPECT_EQ(term->row_text(0).find("File"), 2u);
  EXPECT_EQ(term->row_text(0).find("Transactions"), 12u);
  EXPECT_EQ(term->row_text(0).find("PerioDic"), 50u);
  // The shell made the record manager resident.
  EXPECT_EQ(record_manager_version_status(), 0);

  // Transactions > General Ledger belongs to TLV4-2: its stand-in's box.
  term->send("\x1bt");
  ASSERT_TRUE(term->wait_for_text(" Physical Inventory"));
  term->send("g");
  ASSERT_TRUE(term->wait_for_text(kStandinLine)) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("1 / 201"));
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone(kStandinLine));
  // Back in the same pulldown, at the same entry.
  ASSERT_TRUE(term->wait_for_text(" Physical Inventory")) << term->screen_text();

  // F4 changes the working date ...
  term->send("\x1bOS");
  ASSERT_TRUE(term->wait_for_text("Enter New Date")) << term->screen_text();
  term->send("070495\r");
  ASSERT_TRUE(term->wait_for_text_gone("Enter New Date"));
  // The new date stands at row 8 column 25, under the pulldown until Escape
  // closes it.
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_at(8, "07/04/95")) << term->screen_text();
  std::string at_25;
  for (int column = 25; column < 33; ++column) at_25 += term->cell(8, column).text;
  EXPECT_EQ(at_25, "07/04/95") << term->screen_text();
  // ... and the next module sees it: Enter reopens the pulldown at General
  // Ledger, Enter chooses it.
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text(" Physical Inventory"));
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text(kStandinLine));
  EXPECT_TRUE(term->wait_for_text("07/04/95")) << term->screen_text();
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone(kStandinLine));

  exit_shell_from_pulldown();
}

TEST_F(ShellEndToEnd, ModuleThatCannotBeRunIsReportedAndTheMenusGoOn) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Shell Test Co"));
  fs::permissions(progdir / "tlv4-2", fs::perms::owner_exec | fs::perms::group_exec |
                                          fs::perms::others_exec, fs::perm_options::remove);
  term->send("\x1bt");
  ASSERT_TRUE(term->wait_for_text(" Physical Inventory"));
  term->send("g");
  ASSERT_TRUE(term->wait_for_text("Unable to load file : TLV4-2.EXE")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("Hit <Any Key> to continue."));
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone("Unable to load file"));
  ASSERT_TRUE(term->wait_for_text(" Physical Inventory"));
  exit_shell_from_pulldown();
}

TEST_F(ShellEndToEnd, MissingProgramFileIsReportedAndNothingStarts) {
  fs::remove(progdir / "tlv4-3");
  ASSERT_TRUE(start_shell());
  int status = term->wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(term->screen_text().find("Unable to find file : TLV4-3.EXE"), std::string::npos)
      << term->screen_text();
  EXPECT_EQ(record_manager_version_status(), 20);
  EXPECT_TRUE(term->line_modes_restored());
}

}  // namespace
