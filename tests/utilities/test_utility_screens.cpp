// File > Status and File > Utilities on the headless console.
#include <gtest/gtest.h>

#include "generated/records.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "modules/files/utilities.h"
#include "tests/start/module_fixture.h"
#include "tests/support/company_files.h"

namespace {

namespace fs = std::filesystem;
namespace key = plat::key;
using tlv4test::ModuleFixture;

// Runs the screens on a company in C:\ACME with seven accounts, 100 to 106. A test first lines up
// its text and keys and then calls the screen function, which works through them; afterwards the
// test searches the screens that were shown.
class UtilityScreens : public ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    if (IsSkipped()) return;
    company = drive_c / "ACME";
    fs::create_directories(company);
    ASSERT_EQ(tlv4test::make_company_files("C:\\ACME"), 0);
    set_company_directory("C:\\ACME");
    g_module.company_dir = "C:\\ACME";
    rec::Acct::Bytes a{};
    RecordFile f;
    ASSERT_EQ(f.open(kFileAcct, 487), 0);
    for (int i = 0; i < 7; ++i) {
      rec::Acct::caAcctNo.set(a, "10" + std::to_string(i));
      uint8_t k[kKeyBufferLength] = {};
      ASSERT_EQ(f.write(kOpInsert, a, k), 0);
    }
  }
  // The screen the program showed when it waited with `text` on it.
  static std::string screen_with(std::string_view text) {
    // The first match is returned. An empty string means that no screen had the text, so callers
    // check for that before they look at the content.
    for (const std::string& s : tlv4test::g_seen_screens)
      if (s.find(text) != std::string::npos) return s;
    return "";
  }
  static std::string row_of(const std::string& screen, int row) {
    size_t at = 0;
    // Rows count from 0, so row 7 starts behind the seventh line break.
    for (int r = 0; r < row && at != std::string::npos; ++r) at = screen.find('\n', at) + 1;
    return screen.substr(at, screen.find('\n', at) - at);
  }
  fs::path company;
};

TEST_F(UtilityScreens, StatusShowsTheCountsAndAZeroForAFileThatCannotBeOpened) {
  // The missing product file must appear as 0 in its own row and must not keep the other counts
  // off the screen.
  fs::remove(company / "Tlv4Prod.db");
  keys({key::kEnter, key::kEnter});
  EXPECT_EQ(file_status(), 27);
  std::string s = screen_with("Record counts of the main files.");
  ASSERT_FALSE(s.empty());
  // Window rows 3 and 6 are screen rows 7 and 10.
  EXPECT_NE(row_of(s, 7).find("Accounts .................: 7 "), std::string::npos) << row_of(s, 7);
  EXPECT_NE(row_of(s, 10).find("Products .................: 0 "), std::string::npos) << row_of(s, 10);
  EXPECT_NE(row_of(s, 5).find("% free"), std::string::npos);
  EXPECT_NE(row_of(s, 5).find(','), std::string::npos) << "free bytes with commas: " << row_of(s, 5);
}

TEST_F(UtilityScreens, AListNumberOutsideTheListBeepsAndIsTypedAgain) {
  text("47");
  keys({key::kEnter});
  text("0");
  keys({key::kEnter});
  text("5");
  keys({key::kEnter});
  // F5: the list of files; Enter takes the one under the bar.
  keys({key::kShiftTab, key::kF5, key::kDown, key::kEnter, key::kEsc});
  // The counter is not reset for the test, so the difference is checked: one beep for 47 and one
  // for 0, while 5 is accepted.
  int beeps = plat::headless_beeps();
  file_utilities();
  EXPECT_EQ(plat::headless_beeps() - beeps, 2);
  EXPECT_TRUE(seen("AR open items"));
  EXPECT_TRUE(seen("  1  Accounts")) << "the list";
  EXPECT_TRUE(seen("AP open items")) << "list number 2 taken from it";
}

TEST_F(UtilityScreens, TheCheckAndTheDropReportOnTheFile) {
  text("1");
  keys({key::kF10});     // Status: reads the accounts
  keys({key::kEnter});   // the closing line's key
  // Two steps to the right pass Recover and reach Drop Indexes.
  keys({key::kTab, key::kRight, key::kRight});
  keys({key::kF10});     // Drop Indexes: there are none
  keys({key::kEnter});   // message 980
  keys({key::kEsc});
  file_utilities();
  std::string check = screen_with("The file reads correctly.");
  ASSERT_FALSE(check.empty());
  EXPECT_NE(check.find("7"), std::string::npos);
  EXPECT_TRUE(seen("no report indexes to drop"));
}

TEST_F(UtilityScreens, RecoverRebuildsTheFileFromTheForm) {
  text("1");
  keys({key::kTab, key::kRight, key::kF10});   // Recover
  keys({key::kEnter});                         // the copy is done
  keys({key::kEsc});
  file_utilities();
  EXPECT_TRUE(seen("The file was rebuilt."));
  RecordFile f;
  ASSERT_EQ(f.open(kFileAcct, 487), 0);
  uint8_t buffer[kStatBufferTotal] = {};
  ASSERT_EQ(file_statistics(f.handle(), buffer), 0);
  // The record count starts at offset 6 of the answer with its low byte, which is enough for seven
  // records.
  EXPECT_EQ(buffer[6], 7);
}

}  // namespace
