// The installed system on a pseudo-terminal: a company backed up to A:
// over two diskettes, a file of it deleted, the set restored from the
// diskettes, and every file of the company as it was.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/installed_system.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

class BackupEndToEnd : public tlv4test::InstalledSystemTest {
 protected:
  BackupEndToEnd() : InstalledSystemTest("tlv4-backup-e2e", tlv4test::DriveC::kOwnDirectory) {}

  static std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) out[e.path().filename().string()] = tlv4test::read_file_text(e.path().string());
    return out;
  }
  // The diskette in A: taken out and kept as disk n, or disk n put in.
  void take_out(int n) { fs::rename(floppy / "TVO4BACK.@@@", root / ("disk" + std::to_string(n))); }
  void put_in(int n) {
    for (auto& e : fs::directory_iterator(floppy)) fs::remove_all(e.path());
    fs::copy_file(root / ("disk" + std::to_string(n)), floppy / "TVO4BACK.@@@");
  }
  // File > entry from the menu bar, and its form.
  void file_entry(const char* key, const char* form_text) {
    term->send("\x1b" "f");
    ASSERT_TRUE(term->wait_for_text(" EXit")) << term->screen_text();
    term->send(key);
    ASSERT_TRUE(term->wait_for_text(form_text)) << term->screen_text();
  }
  void answer_disk(const char* prompt) {
    ASSERT_TRUE(term->wait_for_text(prompt, 30000)) << term->screen_text();
    term->send("\r");
    ASSERT_TRUE(term->wait_for_text_gone(prompt, 30000)) << term->screen_text();
  }
  fs::path floppy;
};

TEST_F(BackupEndToEnd, ACompanyGoesToTwoDiskettesAndComesBack) {
  floppy = root / "floppy";
  fs::create_directories(floppy);
  // The company's files fill a little over one diskette.
  extra_drives = "A=" + floppy.string();
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Backup Co"));
  fs::path company = drive_c / "FILES";
  int64_t total = 0;
  for (auto& e : fs::directory_iterator(company)) total += int64_t(e.file_size());
  exit_shell();
  extra_env = {"TLV4FLOPPY_BYTES=" + std::to_string((total / 2 + 512 * 200) / 512 * 512)};
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(take_single_user_station());
  auto before = contents(company);

  file_entry("b", "Backup Disk....:");
  term->send("\x1b[21~");   // F10
  answer_disk("Insert backup diskette number : 1");
  ASSERT_TRUE(term->wait_for_text("Insert backup diskette number : 2", 30000)) << term->screen_text();
  take_out(1);
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone("Backup Disk....:", 30000)) << term->screen_text();
  take_out(2);
  EXPECT_FALSE(fs::exists(root / "disk3"));

  fs::remove(company / "Tlv4Cust.db");
  file_entry("r", "Restore Disk...:");
  term->send("\x1b[21~");
  for (int n = 1; n <= 2; ++n) {
    std::string prompt = "Insert restore diskette number : " + std::to_string(n);
    ASSERT_TRUE(term->wait_for_text(prompt, 30000)) << term->screen_text();
    put_in(n);
    term->send("\r");
    ASSERT_TRUE(term->wait_for_text_gone(prompt, 30000)) << term->screen_text();
  }
  ASSERT_TRUE(term->wait_for_text_gone("Restore Disk...:", 30000)) << term->screen_text();
  ASSERT_TRUE(term->wait_for_text(" EXit")) << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone(" EXit"));
  exit_shell();
  EXPECT_EQ(contents(company), before);
}

}  // namespace
