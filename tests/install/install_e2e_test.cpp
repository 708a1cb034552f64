// The whole path a customer takes, on a pseudo-terminal: the built
// distribution diskettes in drive A: (a link that each diskette change
// points at the next diskette), `install` from the first one into C:\TLV4,
// then the first run of the installed `tl4`. Once from the larger
// diskettes with the payroll too, once from the 360 KB set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/installed_system.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

class InstallEndToEnd : public tlv4test::InstalledSystemTest {
 protected:
  InstallEndToEnd() : InstalledSystemTest("tlv4-install-e2e", tlv4test::DriveC::kOwnDirectory) {}

  // Puts a diskette of the built set into drive A:.
  void insert(const std::string& diskette) {
    fs::path temp = root / "a.next";
    fs::create_directory_symlink(fs::path(TLV4_TEST_DISKETTES) / diskette, temp);
    fs::rename(temp, root / "a");
  }

  // Starts install from drive A: with diskettes of `capacity` bytes.
  void start_install(const char* capacity) {
    term = std::make_unique<tlv4test::PtyHarness>(25, 80);
    ASSERT_TRUE(term->start({(root / "a" / "install").string()},
                            {"HOME=" + root.string(), "TLV4FLOPPY_BYTES=" + std::string(capacity),
                             "TLV4DRIVES=A=" + (root / "a").string() + ";C=" + drive_c.string()}));
  }

  // Waits for `text`, then types `keys`.
  void answer(const char* text, const char* keys) {
    ASSERT_TRUE(term->wait_for_text(text, 20000)) << term->screen_text();
    term->send(keys);
  }

  void answer_questions(bool payroll) {
    answer("Welcome to the installation", "\r");
    answer("Do you want to install Tallivo Accounting", "\r");
    answer("Is Tallivo Accounting to be installed", "\r");
    answer("Do you want to install Tallivo Payroll", payroll ? "\r" : "N\r");
    if (payroll) answer("Is Tallivo Payroll to be installed", "\r");
    answer("Enter the drive letter of the floppy disk drive", "\r");
    answer("Enter Accounting Drive and Path", "\r");
    if (payroll) answer("Enter Payroll Drive and Path", "\r");
  }

  // The diskette `diskette` goes in when the prompt asks for it.
  void change_diskette(const char* prompt, const std::string& diskette) {
    ASSERT_TRUE(term->wait_for_text(prompt, 20000)) << term->screen_text();
    insert(diskette);
    term->send("\r");
    ASSERT_TRUE(term->wait_for_text_gone(prompt, 20000)) << term->screen_text();
  }

  void expect_installed_and_ended() {
    int status = term->wait_exit(20000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(term->alternate_screen());
    EXPECT_TRUE(term->line_modes_restored());
    fs::path tlv4 = drive_c / "TLV4";
    for (const char* program : {"tl4", "tlv4-1", "tlv4-2", "tlv4-3", "tlv4-4", "btrieve", "rmstop"})
      EXPECT_EQ(::access((tlv4 / program).c_str(), X_OK), 0) << program;
    for (const char* file : {"Tlv4File.dat", "Tlv4Scr.dat", "Tlv4Scr.ndx", "Tlv4DBCL.db", "Tlv4REPH.db"})
      EXPECT_TRUE(fs::exists(tlv4 / "TLV4BASE" / file)) << file;
    EXPECT_FALSE(fs::exists(tlv4 / "TLV4BASE" / "Tlv4CID.db"));
    EXPECT_FALSE(fs::exists(tlv4 / "pkunzip"));
    struct stat st;
    ASSERT_EQ(::stat((tlv4 / "tl4").c_str(), &st), 0);
    EXPECT_FALSE(st.st_mode & S_IWUSR);   // protected: read-only
    EXPECT_EQ(::access((tlv4 / "tlv4.sh").c_str(), X_OK), 0);
  }

  // The installed system's first run: a new company, the menu, File > EXit.
  void first_run() {
    progdir = drive_c / "TLV4";
    ASSERT_TRUE(start_shell());
    ASSERT_NO_FATAL_FAILURE(create_first_company("Acme Trading"));
    ASSERT_NO_FATAL_FAILURE(exit_shell());
    EXPECT_TRUE(fs::exists(progdir / "TLV4BASE" / "Tlv4CID.db"));
  }
};

TEST_F(InstallEndToEnd, FromTheLargerDiskettesWithThePayrollThenTheFirstRun) {
  insert("1200k/disk1");
  ASSERT_NO_FATAL_FAILURE(start_install("1228800"));
  ASSERT_NO_FATAL_FAILURE(answer_questions(true));
  ASSERT_NO_FATAL_FAILURE(
      change_diskette("Remove Install/Program Disk #1 and Insert Program Disk #2", "1200k/disk2"));
  ASSERT_NO_FATAL_FAILURE(change_diskette("Insert the Payroll Install/Program Disk #1", "1200k/payroll1"));
  answer("Do you want Tallivo to check and, if necessary, modify CONFIG.SYS?", "\r");
  answer("Successfully Installed!", "\r");
  answer("CONFIG.SYS has been changed.", "\r");
  ASSERT_NO_FATAL_FAILURE(expect_installed_and_ended());
  EXPECT_EQ(tlv4test::read_file_text((drive_c / "CONFIG.SYS").string()), "FILES=55\r\nBUFFERS=20\r\n");
  EXPECT_EQ(::access((drive_c / "TLP4" / "tp4").c_str(), X_OK), 0);
  EXPECT_FALSE(fs::exists(drive_c / "TLP4" / "pkunzip"));

  // The payroll's start script starts its stand-in.
  term = std::make_unique<tlv4test::PtyHarness>(25, 80);
  ASSERT_TRUE(term->start({(drive_c / "TLP4" / "tlp4.sh").string()}, {"HOME=" + root.string()}));
  answer("Tallivo Payroll is not part of this system.", "\r");
  int status = term->wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  ASSERT_NO_FATAL_FAILURE(first_run());
}

TEST_F(InstallEndToEnd, FromTheFour360KDiskettesThenTheFirstRun) {
  insert("360k/disk1");
  ASSERT_NO_FATAL_FAILURE(start_install("368640"));
  ASSERT_NO_FATAL_FAILURE(answer_questions(false));
  // Enter before the diskette is changed: the wrong diskette is noticed.
  answer("Remove Install/Program Disk #1 and Insert Program Disk #2", "\r");
  ASSERT_TRUE(term->wait_for_text("Wrong disk, verify the label of the disk in the drive.", 20000))
      << term->screen_text();
  insert("360k/disk2");
  term->send("\r");
  ASSERT_NO_FATAL_FAILURE(change_diskette("Remove Program Disk #2 and Insert Program Disk #3", "360k/disk3"));
  ASSERT_NO_FATAL_FAILURE(change_diskette("Remove Program Disk #3 and Insert Program Disk #4", "360k/disk4"));
  answer("Do you want Tallivo to check and, if necessary, modify CONFIG.SYS?", "N\r");
  answer("Successfully Installed!", "\r");
  ASSERT_NO_FATAL_FAILURE(expect_installed_and_ended());
  EXPECT_FALSE(fs::exists(drive_c / "CONFIG.SYS"));
  EXPECT_FALSE(fs::exists(drive_c / "TLP4"));

  ASSERT_NO_FATAL_FAILURE(first_run());
}

}  // namespace
