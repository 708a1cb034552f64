// The CONFIG.SYS check: statements matched by their keyword only, the
// Part's rewrite rules, and the file replaced whole with CONFIG.BAK kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "install/configsys.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Both statements are minimums: FILES=60 stays while BUFFERS=15 rises to 20. A missing statement
// is appended, FILES before BUFFERS, so an empty file gains both. The keyword is matched in either
// letter case and with blanks around it: "files = 54" is below 55 and becomes FILES=55, but "files
// = 60" keeps its own spelling. A value that is no number, as in Buffers=x, is replaced too.
TEST(ConfigSys, StatementsAreRewrittenOnlyWhereNeeded) {
  struct Case {
    Lines before;
    Lines after;
  };
  const Case cases[] = {
      {{"FILES=60", "BUFFERS=15"}, {"FILES=60", "BUFFERS=20"}},
      {{"DEVICE=HIMEM.SYS", "FILES=30"}, {"DEVICE=HIMEM.SYS", "FILES=55", "BUFFERS=20"}},
      // Lines that merely contain the words are no statements.
      {{"DEVICE=C:\\FILES\\X.SYS", "REM BUFFERS=5"},
       {"DEVICE=C:\\FILES\\X.SYS", "REM BUFFERS=5", "FILES=55", "BUFFERS=20"}},
      {{"FILESHIGH=10", "BUFFERS 5", "files = 54", "  Buffers=x"},
       {"FILESHIGH=10", "BUFFERS 5", "FILES=55", "BUFFERS=20"}},
      {{"files = 60", "\tBuffers=20"}, {"files = 60", "\tBuffers=20"}},
      {{"FILES=55", "BUFFERS=40"}, {"FILES=55", "BUFFERS=40"}},
      {{}, {"FILES=55", "BUFFERS=20"}},
  };
  for (const Case& c : cases) {
    // The lines are edited in place, so a copy is passed and c.before stays available for the
    // comparison below.
    Lines lines = c.before;
    bool changed = fix_config_lines(lines);
    EXPECT_EQ(lines, c.after);
    // The return value must agree with the edit: true for the empty list, false for FILES=55 with
    // BUFFERS=40.
    EXPECT_EQ(changed, c.before != c.after);
  }
}

// TLV4DRIVES maps drive C: to a temporary directory, so that C:\CONFIG.SYS resolves to
// root/CONFIG.SYS and the host's own files stay out of the test.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tlv4test::make_temp_dir("tlv4-configsys");
    ASSERT_FALSE(root.empty());
    setenv("TLV4DRIVES", ("C=" + root).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TLV4DRIVES");
    tlv4test::remove_temp_dir(root);
  }
  void put(const std::string& text) {
    ASSERT_TRUE(tlv4test::write_file_bytes(root + "/CONFIG.SYS", {text.begin(), text.end()}));
  }
  std::string read(const char* name) const { return tlv4test::read_file_text(root + "/" + name); }
  std::string root;
};

TEST_F(ConfigFile, ARewriteKeepsTheOldFileAndTheLineEnds) {
  struct Case {
    const char* before;   // nullptr: no CONFIG.SYS
    ConfigOutcome outcome;
    const char* after;
  };
  // New lines take the line end the file already uses, and a last line without one gains it. A
  // Ctrl-Z end mark stays last, so BUFFERS=20 goes in before it.
  const Case cases[] = {
      {nullptr, ConfigOutcome::kCreated, "FILES=55\r\nBUFFERS=20\r\n"},
      {"DEVICE=HIMEM.SYS\r\nFILES=60\r\nBUFFERS=15\r\n", ConfigOutcome::kChanged,
       "DEVICE=HIMEM.SYS\r\nFILES=60\r\nBUFFERS=20\r\n"},
      {"FILES=20\nBUFFERS=30", ConfigOutcome::kChanged, "FILES=55\nBUFFERS=30\n"},
      {"FILES=10\r\n\x1a", ConfigOutcome::kChanged, "FILES=55\r\nBUFFERS=20\r\n\x1a"},
      {"FILES=99\r\nBUFFERS=99\r\n", ConfigOutcome::kUnchanged, "FILES=99\r\nBUFFERS=99\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    // The cases share one directory; a CONFIG.BAK left by the case before would break the backup
    // check of a created or unchanged file.
    fs::remove(root + "/CONFIG.SYS");
    fs::remove(root + "/CONFIG.BAK");
    if (c.before) put(c.before);
    EXPECT_EQ(update_config_sys("C:\\CONFIG.SYS"), c.outcome);
    EXPECT_EQ(read("CONFIG.SYS"), c.after);
    // A created file has no old text to keep and an unchanged one needs no copy, so neither may
    // leave a backup.
    EXPECT_EQ(fs::exists(root + "/CONFIG.BAK"), c.outcome == ConfigOutcome::kChanged);
    if (c.outcome == ConfigOutcome::kChanged) {
      EXPECT_EQ(read("CONFIG.BAK"), c.before);
    }
    EXPECT_FALSE(fs::exists(root + "/CONFIG.$$$"));
  }
}

TEST_F(ConfigFile, AFailedWriteLeavesTheFileAsItWas) {
  put("FILES=10\r\n");
  // A directory where the temporary file would go: nothing can be written.
  fs::create_directory(root + "/CONFIG.$$$");
  EXPECT_EQ(update_config_sys("C:\\CONFIG.SYS"), ConfigOutcome::kFailed);
  EXPECT_EQ(read("CONFIG.SYS"), "FILES=10\r\n");
  // A failed write must not leave a backup behind either.
  EXPECT_FALSE(fs::exists(root + "/CONFIG.BAK"));
}

}  // namespace
