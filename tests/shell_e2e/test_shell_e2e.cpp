// The shell end to end on a pseudo-terminal with the real programs: the
// record manager started and stopped, the first run, the menu bar, a
// transaction-module stand-in, F4 and the next module's date, File > EXit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "recman/rmcall.h"
#include "tests/support/pty_harness.h"

namespace fs = std::filesystem;

namespace {

// What a stand-in shows (data/resources/standin.res).
constexpr const char* kStandinLine = "This entry belongs to the transaction modules,";

class ShellEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tlv4-shell-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    progdir = root / "prog";
    fs::copy(TLV4_TEST_PROGDIR, progdir, fs::copy_options::recursive);
    fs::path rmdir = root / "rm";
    fs::create_directory(rmdir);
    chmod(rmdir.c_str(), 0700);
    socket = (rmdir / "station.sock").string();
    setenv("TLV4RM", socket.c_str(), 1);
    // The programs start in C:\ (HOME): the first run's new-company form
    // proposes C:\FILES from there.
    saved_cwd = fs::current_path();
    fs::current_path(root);
  }
  void TearDown() override {
    if (term.running()) term.wait_exit(2000);
    // Never leave a server behind, whatever the test did.
    if (version_status() == 0) send_stop();
    version_status_becomes(20, 3000);
    fs::current_path(saved_cwd);
    std::error_code ec;
    fs::remove_all(root, ec);
    unsetenv("TLV4RM");
  }

  // The record manager's answer to Version (0 resident, 20 no server).
  static int version_status() {
    uint8_t pos[rm::kPosBlockSize] = {};
    uint8_t data[16] = {};
    uint8_t key[rm::kKeyBufferSize] = {};
    uint16_t length = 5;
    return rm::record_manager_call(26, pos, data, length, key, 0);
  }
  static void send_stop() {
    uint8_t pos[rm::kPosBlockSize] = {};
    uint8_t key[rm::kKeyBufferSize] = {};
    uint16_t length = 0;
    rm::record_manager_call(25, pos, nullptr, length, key, 0);
  }
  // A server ends in its own time after Stop: poll briefly for the answer.
  static bool version_status_becomes(int status, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (version_status() == status) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  bool start_shell() {
    return term.start({(progdir / "tl4").string()},
                      {"TLV4RM=" + socket, "HOME=" + root.string(), "PATH=/usr/bin:/bin"});
  }

  // A fresh install has no company: the first run asks question 223; a
  // company is created in C:\FILES and the single-user station taken.
  void create_first_company() {
    ASSERT_TRUE(term.wait_for_text("No company has been set up yet.")) << term.screen_text();
    term.send("c");
    ASSERT_TRUE(term.wait_for_text("C:\\FILES")) << term.screen_text();
    term.send("Shell Test Co\x1b[21~");
    ASSERT_TRUE(term.wait_for_text("Space needed")) << term.screen_text();
    term.send("c");
    ASSERT_TRUE(term.wait_for_text("Station name :")) << term.screen_text();
    term.send("\x1b");
  }
  // From a pulldown: Escape, then File > EXit. The shell ends at once with
  // 0, stops the record manager and leaves the terminal as it found it.
  void exit_shell() {
    term.send("\x1b");
    term.send("\x1b" "f");
    ASSERT_TRUE(term.wait_for_text(" EXit")) << term.screen_text();
    term.send("x");
    int status = term.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(version_status_becomes(20, 5000));
    EXPECT_FALSE(term.alternate_screen());
    EXPECT_TRUE(term.cursor_shown());
    EXPECT_EQ(term.mouse_mode(), 0);
    EXPECT_TRUE(term.line_modes_restored());
  }

  fs::path root, progdir, saved_cwd;
  std::string socket;
  tlv4test::PtyHarness term{25, 80};
};

TEST_F(ShellEndToEnd, MenusModulesWorkingDateAndExit) {
  ASSERT_EQ(version_status(), 20);
  ASSERT_TRUE(start_shell());
  create_first_company();

  // The first run has returned and the bar is drawn at its columns.
  ASSERT_TRUE(term.wait_for_text_at(0, "File Edit Transactions Journals Posting Reports PerioDic"))
      << term.screen_text();
  EXPECT_EQ(term.row_text(0).find("File"), 2u);
  EXPECT_EQ(term.row_text(0).find("Transactions"), 12u);
  EXPECT_EQ(term.row_text(0).find("PerioDic"), 50u);
  // The shell made the record manager resident.
  EXPECT_EQ(version_status(), 0);

  // Transactions > General Ledger belongs to TLV4-2: its stand-in's box.
  term.send("\x1bt");
  ASSERT_TRUE(term.wait_for_text(" Physical Inventory"));
  term.send("g");
  ASSERT_TRUE(term.wait_for_text(kStandinLine)) << term.screen_text();
  EXPECT_TRUE(term.wait_for_text("1 / 201"));
  term.send("\r");
  ASSERT_TRUE(term.wait_for_text_gone(kStandinLine));
  // Back in the same pulldown, at the same entry.
  ASSERT_TRUE(term.wait_for_text(" Physical Inventory")) << term.screen_text();

  // F4 changes the working date ...
  term.send("\x1bOS");
  ASSERT_TRUE(term.wait_for_text("Enter New Date")) << term.screen_text();
  term.send("070495\r");
  ASSERT_TRUE(term.wait_for_text_gone("Enter New Date"));
  // The new date stands at row 8 column 25, under the pulldown until Escape
  // closes it.
  term.send("\x1b");
  ASSERT_TRUE(term.wait_for_text_at(8, "07/04/95")) << term.screen_text();
  std::string at_25;
  for (int column = 25; column < 33; ++column) at_25 += term.cell(8, column).text;
  EXPECT_EQ(at_25, "07/04/95") << term.screen_text();
  // ... and the next module sees it: Enter reopens the pulldown at General
  // Ledger, Enter chooses it.
  term.send("\r");
  ASSERT_TRUE(term.wait_for_text(" Physical Inventory"));
  term.send("\r");
  ASSERT_TRUE(term.wait_for_text(kStandinLine));
  EXPECT_TRUE(term.wait_for_text("07/04/95")) << term.screen_text();
  term.send("\r");
  ASSERT_TRUE(term.wait_for_text_gone(kStandinLine));

  exit_shell();
}

TEST_F(ShellEndToEnd, ModuleThatCannotBeRunIsReportedAndTheMenusGoOn) {
  ASSERT_TRUE(start_shell());
  create_first_company();
  // The shell's bar ("PerioDic"), not the first run's background.
  ASSERT_TRUE(term.wait_for_text_at(0, "Reports PerioDic")) << term.screen_text();
  fs::permissions(progdir / "tlv4-2", fs::perms::owner_exec | fs::perms::group_exec |
                                          fs::perms::others_exec, fs::perm_options::remove);
  term.send("\x1bt");
  ASSERT_TRUE(term.wait_for_text(" Physical Inventory"));
  term.send("g");
  ASSERT_TRUE(term.wait_for_text("Unable to load file : TLV4-2.EXE")) << term.screen_text();
  EXPECT_TRUE(term.wait_for_text("Hit <Any Key> to continue."));
  term.send("\r");
  ASSERT_TRUE(term.wait_for_text_gone("Unable to load file"));
  ASSERT_TRUE(term.wait_for_text(" Physical Inventory"));
  exit_shell();
}

TEST_F(ShellEndToEnd, MissingProgramFileIsReportedAndNothingStarts) {
  fs::remove(progdir / "tlv4-3");
  ASSERT_TRUE(start_shell());
  int status = term.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(term.screen_text().find("Unable to find file : TLV4-3.EXE"), std::string::npos)
      << term.screen_text();
  EXPECT_EQ(version_status(), 20);
  EXPECT_TRUE(term.line_modes_restored());
}

}  // namespace
