// The installer on the headless console, from a diskette directory that
// holds every archive (so that no diskette has to change hands): a first
// installation, an update, the space check, every failure ending in exit
// code 1 with the protected files read-only again and no temporary file
// left, the user's own endings, the CONFIG.SYS question, and the typed
// directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "install/directories.h"
#include "install/installer.h"
#include "platform/console.h"
#include "tests/install/zip_fixture.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using tlv4test::ZipMember;

namespace {

constexpr const char* kSuccessLine = "Tallivo Accounting Version 4.1 Successfully Installed!";
constexpr const char* kCopyError = "An Error Occurred Copying the Program Files to Your Hard Disk";

// Welcome; accounting wanted, for the first time; no payroll.
const std::string kAccountingFirstTime = "\r" "\r\r" "N\r";
// Enter for the welcome and for the wanted accounting, N for "first time", N for the payroll.
const std::string kAccountingUpdate = "\r" "\rN\r" "N\r";
// The floppy drive and the proposed C:\TLV4.
const std::string kProposedDrives = "\r\r";
// The one diskette change of the larger list, no CONFIG.SYS check, the end.
const std::string kRest = "\r" "N\r" "\r";

// Seven Backspaces clear the proposed C:\TLV4.
std::string typed_path(const std::string& path) { return "\r" + std::string(7, '\b') + path + "\r"; }

// Tests the owner's write bit instead of asking access(), which would grant root a read-only file.
// A missing file also gives false, so a caller expecting false has to know that the file exists.
bool writable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

// Drives A:, B: and C: are directories below one temporary root, named to the installer through
// TLV4DRIVES. A test arranges these directories, calls run() with the keys of the whole dialog,
// then looks at the outcome, the last screen and the files left on the host.
class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tlv4test::make_temp_dir("tlv4-installer");
    ASSERT_FALSE(root.empty());
    for (const char* d : {"a", "b", "c"}) fs::create_directory(root + "/" + d);
    a = root + "/a";
    c = root + "/c";
    tlv4 = c + "/TLV4";
    setenv("TLV4DRIVES", ("A=" + a + ";B=" + root + "/b;C=" + c).c_str(), 1);
    // A 1.2 MB diskette, or one that holds the unpacker and a little more
    // when the unpacker is larger (the sanitizer build's is).
    uintmax_t unpacker = fs::file_size(std::string(TLV4_TEST_DISKETTES) + "/1200k/disk1/pkunzip");
    // An unpacker of up to 966,656 bytes keeps the 1,228,800; one of 2,000,000 gives 2,262,144.
    // Either capacity is above 370,000 and so selects the larger list, whose single diskette
    // change the key strings count on.
    setenv("TLV4FLOPPY_BYTES", std::to_string(std::max<uintmax_t>(1228800, unpacker + 262144)).c_str(), 1);
    // Copied into a string at once, because the pointer from getenv need not outlive the unsetenv
    // that follows.
    if (const char* comspec = std::getenv("COMSPEC")) saved_comspec = comspec;
    unsetenv("COMSPEC");
    saved_cwd = fs::current_path();
    // The host's working directory also serves as the current directory of drive C:, so it has to
    // lie inside the temporary tree.
    fs::current_path(c);
    accounting_diskette();
  }
  void TearDown() override {
    // Goes back first, so that the process isn't left standing in a directory that is about to be
    // removed.
    fs::current_path(saved_cwd);
    unsetenv("TLV4DRIVES");
    unsetenv("TLV4FLOPPY_BYTES");
    if (!saved_comspec.empty()) setenv("COMSPEC", saved_comspec.c_str(), 1);
    else unsetenv("COMSPEC");
    tlv4test::remove_temp_dir(root);
  }

  // The unpacker as shipped and every archive of the accounting lists, small.
  void accounting_diskette() {
    // copy_file fails when the target exists, so a test that calls this again must empty drive A:
    // beforehand.
    fs::copy_file(std::string(TLV4_TEST_DISKETTES) + "/1200k/disk1/pkunzip", a + "/pkunzip");
    // The archive carries the Unix mode, which is how the unpacked programs and the start script
    // get their execute bits.
    const uint32_t program = S_IFREG | 0755;
    // The contents are short marker words, so a test can tell an unpacked file from the one it
    // replaced: tl4 holds "shell" here and "old shell" before the update.
    const std::pair<const char*, std::vector<ZipMember>> archives[] = {
        {"exe1.zip", {{"tl4", "shell", program}, {"btrieve", "rm", program}, {"tlv4.sh", "#!/bin/sh\n", program}}},
        {"exe2.zip", {{"tlv4-1", "files", program}}},
        {"exe3.zip", {{"tlv4-2", "entry", program}}},
        {"exe4.zip", {{"tlv4-4", "reports", program}}},
        {"base1.zip", {{"Tlv4File.dat", "definitions"}}},
        {"base2.zip", {{"Tlv4Dtl.dat", "help"}}},
        {"base3.zip", {{"Tlv4DBCL.db", "dictionary"}}},
        {"base4.zip", {{"Tlv4PRNT.db", "printers"}}},
        {"base4rep.zip", {{"Tlv4REPH.db", "shipped reports"}}},
    };
    for (const auto& [name, members] : archives) ASSERT_TRUE(tlv4test::write_zip(a + "/" + name, members));
  }

  // The keys are queued before run_install starts, so the string must answer the prompts in their
  // exact order; one prompt more or less shifts each later answer. The screen is read while the
  // console is still open, and it replaces the text of the run before.
  InstallOutcome run(const std::string& keys) {
    plat::console_open_headless();
    plat::headless_push_text(keys);
    InstallOutcome outcome = run_install();
    screen = plat::headless_screen_text();
    plat::console_close();
    return outcome;
  }

  // Creates the missing parent directories, and with read_only takes the write bit from owner,
  // group and others. A failed write ends only this helper, not the calling test.
  void put(const std::string& path, const std::string& text, bool read_only = false) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(tlv4test::write_file_bytes(path, {text.begin(), text.end()}));
    if (read_only) fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                   fs::perm_options::remove);
  }

  // The protected files are read-only, the temporary ones gone.
  void expect_tidy(const std::string& dir) {
    // Files that are absent are passed over, so this also fits a run that stopped before
    // everything was unpacked.
    for (const char* file : {"tl4", "btrieve", "tlv4.sh", "TLV4BASE/Tlv4File.dat"}) {
      if (fs::exists(dir + "/" + file)) {
        EXPECT_FALSE(writable(dir + "/" + file)) << file;
      }
    }
    // Besides the unpacker these are two programs an update has to clear away; the update test
    // plants both.
    for (const char* file : {"pkunzip", "tlv4", "tlv4-5"}) EXPECT_FALSE(fs::exists(dir + "/" + file)) << file;
  }

  std::string root, a, c, tlv4, screen, saved_comspec;
  fs::path saved_cwd;
};

TEST_F(Installer, AFirstInstallationUnpacksEveryArchiveAndProtectsTheProgramFiles) {
  InstallOutcome outcome = run(kAccountingFirstTime + kProposedDrives + kRest);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.message, kSuccessLine);
  EXPECT_NE(screen.find(kSuccessLine), std::string::npos) << screen;
  for (const char* file : {"tl4", "btrieve", "tlv4-1", "tlv4-2", "tlv4-4", "tlv4.sh"})
    EXPECT_TRUE(fs::exists(tlv4 + "/" + file)) << file;
  for (const char* file : {"Tlv4File.dat", "Tlv4Dtl.dat", "Tlv4DBCL.db", "Tlv4PRNT.db", "Tlv4REPH.db"})
    EXPECT_TRUE(fs::exists(tlv4 + "/TLV4BASE/" + file)) << file;
  expect_tidy(tlv4);
  // The dictionary is data and has to stay writable, unlike the protected files.
  EXPECT_TRUE(writable(tlv4 + "/TLV4BASE/Tlv4DBCL.db"));
  // Protection takes away the write bits but must leave the script executable.
  EXPECT_EQ(::access((tlv4 + "/tlv4.sh").c_str(), X_OK), 0);
  EXPECT_FALSE(fs::exists(c + "/CONFIG.SYS"));
}

TEST_F(Installer, AnUpdateReplacesTheProgramsAndKeepsTheReports) {
  // Written read-only, as an earlier installation leaves it: the update has to replace the file in
  // spite of that.
  put(tlv4 + "/tl4", "old shell", true);
  // The diskette does hold base4rep.zip with "shipped reports", but the list for an update leaves
  // that archive out, so the user's text must survive.
  put(tlv4 + "/TLV4BASE/Tlv4REPH.db", "my reports");
  put(tlv4 + "/tlv4", "a program of an older version");
  put(tlv4 + "/tlv4-5", "another", true);
  InstallOutcome outcome = run(kAccountingUpdate + kProposedDrives + kRest);
  EXPECT_EQ(outcome.exit_code, 0) << screen;
  EXPECT_EQ(tlv4test::read_file_text(tlv4 + "/tl4"), "shell");
  EXPECT_EQ(tlv4test::read_file_text(tlv4 + "/TLV4BASE/Tlv4REPH.db"), "my reports");
  expect_tidy(tlv4);
}

TEST_F(Installer, OnlyAFirstInstallationChecksTheSpace) {
  // B: is a 1.2 MB diskette drive: too small for 3,825,000 bytes.
  struct Case {
    const std::string products;
    int exit_code;
    const char* shown;
    bool unpacked;
  };
  const Case cases[] = {
      {kAccountingFirstTime, 1, "*****  NOT ENOUGH HARD DISK SPACE TO INSTALL PROGRAM *****", false},
      {kAccountingUpdate, 0, kSuccessLine, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shown);
    // Otherwise programs unpacked by an earlier case could pass for this one's.
    fs::remove_all(root + "/b/TLV4");
    // typed_path stands in for kProposedDrives: it accepts the proposed floppy drive as well, then
    // types B:\TLV4 over the proposed directory.
    InstallOutcome outcome = run(k.products + typed_path("B:\\TLV4") + kRest);
    EXPECT_EQ(outcome.exit_code, k.exit_code);
    EXPECT_NE(screen.find(k.shown), std::string::npos) << screen;
    // A refusal for lack of space must come before anything is unpacked.
    EXPECT_EQ(fs::exists(root + "/b/TLV4/tl4"), k.unpacked);
    expect_tidy(root + "/b/TLV4");
  }
}

TEST_F(Installer, EveryFailureEndsWithCodeOneAndLeavesTheDirectoryTidy) {
  enum class Fault { kDamagedArchive, kUnpackerNoProgram, kUnpackerNotCopied };
  struct Case {
    Fault fault;
    const char* shown;
    const char* reason;   // the unpacker's, or the system's, on the screen
  };
  const Case cases[] = {
      {Fault::kDamagedArchive, kCopyError, "exe3.zip"},   // on the second diskette
      {Fault::kUnpackerNoProgram, kCopyError, "Invalid format"},
      {Fault::kUnpackerNotCopied, "Unable to Copy File to the Hard Disk -- Installation Halted", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shown);
    // Both the target and the diskette are rebuilt, since each case spoils one of them and the
    // next must start with a single fault.
    fs::remove_all(tlv4);
    fs::remove_all(a);
    fs::create_directory(a);
    accounting_diskette();
    // The text begins with the ZIP local header signature, but no valid entry follows. exe3.zip
    // belongs to the second diskette, so the first one's programs are already in place when this
    // fails and have to end up protected.
    if (k.fault == Fault::kDamagedArchive) put(a + "/exe3.zip", "PK\x03\x04 not really an archive");
    if (k.fault == Fault::kUnpackerNoProgram) put(a + "/pkunzip", "no program");
    // A directory under the unpacker's name makes copying the file there fail.
    if (k.fault == Fault::kUnpackerNotCopied) fs::create_directories(tlv4 + "/pkunzip");
    InstallOutcome outcome = run(kAccountingFirstTime + kProposedDrives + kRest);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(screen.find(k.shown), std::string::npos) << screen;
    EXPECT_NE(screen.find(k.reason), std::string::npos) << screen;
    EXPECT_NE(outcome.message.find(k.shown), std::string::npos) << outcome.message;
    EXPECT_EQ(screen.find("Successfully"), std::string::npos);
    // In the left-out case the pkunzip directory was made by the test itself, and expect_tidy
    // would count it as a leftover.
    if (k.fault != Fault::kUnpackerNotCopied) expect_tidy(tlv4);
  }
}

TEST_F(Installer, TheUsersOwnEndingsExitWithZeroAndLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::string keys;
    bool started;           // the unpacker was copied
    bool exe3_missing = false;
  };
  // The last two cases send the same keys. With exe3.zip missing, Enter at the diskette change
  // leads to the "Wrong disk" prompt, and Escape ends there; with it present the unpacking goes
  // on, and Escape meets the CONFIG.SYS question.
  const Case cases[] = {
      {"Escape at the welcome", "\x1b", false},
      {"no product wanted", "\rN\rN\r", false},
      {"Escape at the diskette change", kAccountingFirstTime + kProposedDrives + "\x1b", true},
      {"Escape at the wrong disk", kAccountingFirstTime + kProposedDrives + "\r\x1b", true, true},
      {"Escape at the CONFIG.SYS question", kAccountingFirstTime + kProposedDrives + "\r\x1b", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(tlv4);
    fs::remove_all(a);
    fs::create_directory(a);
    accounting_diskette();
    if (k.exe3_missing) fs::remove(a + "/exe3.zip");
    InstallOutcome outcome = run(k.keys);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(screen.find_first_not_of(" \n"), std::string::npos) << screen;   // cleared
    // The target directory may exist only once copying has begun; leaving earlier must not create
    // it.
    EXPECT_EQ(fs::exists(tlv4), k.started);
    if (k.started) {
      // exe1.zip is unpacked before the first diskette change, so even the earliest of the started
      // endings finds the shell installed.
      EXPECT_TRUE(fs::exists(tlv4 + "/tl4"));
      expect_tidy(tlv4);
    }
  }
}

TEST_F(Installer, TheConfigSysOfTheBootDriveIsCheckedOnRequest) {
  struct Case {
    const char* what;
    const char* comspec;       // nullptr: not set
    const char* config;        // the file before (nullptr: none)
    bool read_only;
    std::string answers;       // from the CONFIG.SYS question on
    int exit_code;
    const char* after;         // the file after
    bool reboot_screen;
  };
  // The answers begin with Enter for the check itself. A changed file costs one Enter more than an
  // unchanged one, for the screen that reports the change: three in the first row, two where both
  // statements are already 99. The protected file asks whether to continue, which adds the Y or N.
  const Case cases[] = {
      {"none yet, COMSPEC not set", nullptr, nullptr, false, "\r\r\r", 0, "FILES=55\r\nBUFFERS=20\r\n", true},
      {"COMSPEC a host path", "/bin/sh", "FILES=60\r\nBUFFERS=15\r\n", false, "\r\r\r", 0,
       "FILES=60\r\nBUFFERS=20\r\n", true},
      {"the statements are there", nullptr, "FILES=99\r\nBUFFERS=99\r\n", false, "\r\r", 0,
       "FILES=99\r\nBUFFERS=99\r\n", false},
      {"protected, continued", nullptr, "FILES=10\r\n", true, "\rY\r\r\r", 0, "FILES=55\r\nBUFFERS=20\r\n", true},
      {"protected, declined", nullptr, "FILES=10\r\n", true, "\rN\r", 0, "FILES=10\r\n", false},
      {"boot drive A:", "A:\\COMMAND.COM", nullptr, false, "\r\r\r\r\r", 0, "FILES=55\r\nBUFFERS=20\r\n", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(tlv4);
    // COMSPEC names the boot drive only when it starts with a DOS drive; unset or a host path such
    // as /bin/sh means C:.
    std::string boot_root = k.comspec && k.comspec[0] == 'A' ? a : c;
    for (const char* name : {"/CONFIG.SYS", "/CONFIG.BAK"}) {
      if (fs::exists(boot_root + name)) fs::permissions(boot_root + name, fs::perms::owner_write, fs::perm_options::add);
      fs::remove(boot_root + name);
    }
    if (k.config) put(boot_root + "/CONFIG.SYS", k.config, k.read_only);
    if (k.comspec) setenv("COMSPEC", k.comspec, 1);
    else unsetenv("COMSPEC");
    // The Enter between the drives and the answers is for the diskette change; the answers then
    // replace the rest of kRest.
    InstallOutcome outcome = run(kAccountingFirstTime + kProposedDrives + "\r" + k.answers);
    EXPECT_EQ(outcome.exit_code, k.exit_code);
    EXPECT_EQ(tlv4test::read_file_text(boot_root + "/CONFIG.SYS"), k.after);
    // A backup needs both an old file and a real change, so a created, an untouched and a declined
    // file have none. The std::string makes this compare the texts and not the two pointers.
    EXPECT_EQ(fs::exists(boot_root + "/CONFIG.BAK"), k.config && std::string(k.config) != k.after);
    // Agreeing to change a protected file must not cost it the protection: it is read-only again
    // after the rewrite.
    if (k.read_only) {
      EXPECT_FALSE(writable(boot_root + "/CONFIG.SYS"));
    }
    EXPECT_EQ(screen.find("CONFIG.SYS has been changed.") != std::string::npos, k.reboot_screen) << screen;
    expect_tidy(tlv4);
  }
}

// accept_directory rewrites the typed path to its full DOS form in place and creates the
// directories that are missing.
TEST_F(Installer, TypedDirectoriesStayOnTheDosDrives) {
  fs::create_directory(c + "/WORK");
  put(c + "/FILE", "a file");
  // Makes WORK the current directory of C:, against which a path without a backslash after the
  // colon is resolved: C:TLV4X becomes C:\WORK\TLV4X, whereas C:\TLV4 ignores it.
  fs::current_path(c + "/WORK");
  struct Case {
    const char* typed;
    const char* accepted;   // nullptr: refused
  };
  const Case cases[] = {
      {"C:\\TLV4", "C:\\TLV4"},
      {"C:\\NEW\\SUB\\", "C:\\NEW\\SUB"},
      {"C:\\", "C:"},
      {"C:", "C:\\WORK"},
      {"C", "C:\\WORK"},
      {"C:TLV4X", "C:\\WORK\\TLV4X"},
      {"B:\\X", "B:\\X"},
      {"Q:\\X", nullptr},      // no such drive
      {"CX", nullptr},
      {"C:\\A:B", nullptr},
      {"1:\\X", nullptr},
      {"\\TLV4", nullptr},     // a host path, not a DOS drive
      {"C:\\FILE\\X", nullptr},
      {"", nullptr},
  };
  for (const Case& k : cases) {
    std::string path = k.typed;
    bool accepted = accept_directory(path);
    EXPECT_EQ(accepted, k.accepted != nullptr) << k.typed;
    if (accepted && k.accepted) {
      EXPECT_EQ(path, k.accepted) << k.typed;
    }
  }
  // Acceptance alone has created these on the host, both levels of NEW\SUB included.
  EXPECT_TRUE(fs::is_directory(c + "/NEW/SUB"));
  EXPECT_TRUE(fs::is_directory(c + "/WORK/TLV4X"));
}

}  // namespace
