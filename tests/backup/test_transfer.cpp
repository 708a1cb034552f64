// Backup and restore through the real record manager: a fixed-disk set and
// a set over several diskettes read back byte for byte, the old set kept
// when a disk fills up, what a diskette erase may touch, and restores that
// are refused or cut short leaving the company exactly as it was.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "lib/record.h"
#include "modules/files/backupset.h"
#include "modules/files/wholefile.h"
#include "tests/backup/transfer_fixture.h"

namespace {

namespace fs = std::filesystem;
using tlv4test::ScriptedDialog;
using tlv4test::TransferFixture;

// Diskettes taken out of the drive are kept as root/disk1, root/disk2 and so on. SetUp removes
// those of an earlier test, so that no test can read another's disks.
class Transfer : public TransferFixture {
 protected:
  void SetUp() override {
    TransferFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    for (int n = 1; n <= 9; ++n) fs::remove(root / ("disk" + std::to_string(n)));
  }
  // A backup over diskettes: each new disk prompt takes the last one out.
  int back_up_to_diskettes(const std::string& data) {
    // Returning true from on_disk means the disk is in the drive; false would be Escape. The drive
    // must be emptied before the next disk is begun, or the disk just written would still be in
    // it.
    ScriptedDialog d;
    d.on_disk = [&](int n) {
      if (n > 1) take_out_disk(n - 1);
      return true;
    };
    TransferResult r = run_backup({data, "A:\\"}, d);
    EXPECT_EQ(r, TransferResult::kDone) << d.messages();
    // No prompt follows the last disk, so it is taken out here. Each disk was asked for once,
    // which makes the number of prompts the number of disks.
    take_out_disk(int(d.prompts.size()));
    return int(d.prompts.size());
  }
};

// The backup is given its directory with a trailing backslash and the restore without one; both
// must come to the same set. The restore goes to another directory than the original, so the
// comparison cannot be met by files that were there already.
TEST_F(Transfer, FixedDiskSetRestoresEveryFileByteForByte) {
  fs::path acme = make_company("ACME", 200);
  auto before = contents(acme);
  ScriptedDialog d;
  ASSERT_EQ(run_backup({"C:\\ACME", "C:\\SAVE\\SETS\\"}, d), TransferResult::kDone) << d.messages();
  ASSERT_TRUE(fs::exists(drive_c / "SAVE" / "SETS" / "TVO4BACK.@@@"));
  EXPECT_EQ(d.transferred.front(), "Tlv4Gnrl.db");
  EXPECT_EQ(d.transferred.size(), 45u);
  // The company files are writable again.
  EXPECT_EQ(access((acme / "Tlv4Acct.db").c_str(), W_OK), 0);

  ScriptedDialog r;
  ASSERT_EQ(run_restore({"C:\\NEW", "C:\\SAVE\\SETS"}, r), TransferResult::kDone) << r.messages();
  EXPECT_EQ(contents(drive_c / "NEW"), before);
}

TEST_F(Transfer, AFullFixedDiskFailsTheBackupAndKeepsTheOldSet) {
  make_company("ACME", 10);
  ScriptedDialog first;
  ASSERT_EQ(run_backup({"C:\\ACME", "C:\\SAVE"}, first), TransferResult::kDone);
  std::string old_set = tlv4test::read_file_text((drive_c / "SAVE" / "TVO4BACK.@@@").string());
  make_company("ACME", 3000);   // more to back up than the disk will take

  // The size limit holds for a whole process and, once its hard value is lowered, cannot normally
  // be raised again. The backup therefore runs in a child, and the test's own process stays
  // without a limit.
  pid_t child = fork();
  if (child == 0) {
    // The disk "fills up" at 64 KB: writes beyond stop short.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    ScriptedDialog d;
    TransferResult r = run_backup({"C:\\ACME", "C:\\SAVE"}, d);
    // The exit code is the only answer the parent gets, so both conditions go into it. _exit
    // leaves without running the test framework's end in the child.
    _exit(r == TransferResult::kFailed && d.shown(kMsgDiskFull) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(tlv4test::read_file_text((drive_c / "SAVE" / "TVO4BACK.@@@").string()), old_set);
  EXPECT_EQ(contents(drive_c / "SAVE").size(), 1u) << "no temporary file is left";
}

// A fixed disk that holds the new set only once the old one has gone: the
// question comes first; No keeps the old set, Yes makes room and backs up.
// (Drive E: lies inside A:'s directory, so that it has A:'s small capacity.)
TEST_F(Transfer, AnOldSetIsDeletedForRoomOnlyWhenTheUserSaysSo) {
  fs::path acme = make_company("ACME", 200);
  fs::create_directory(floppy_a / "e");
  setenv("TLV4DRIVES", (std::string(std::getenv("TLV4DRIVES")) + ";E=" + (floppy_a / "e").string()).c_str(), 1);
  setenv("TLV4FLOPPY_BYTES", "50000000", 1);
  ScriptedDialog first;
  ASSERT_EQ(run_backup({"C:\\ACME", "E:\\"}, first), TransferResult::kDone) << first.messages();
  fs::path set = floppy_a / "e" / "TVO4BACK.@@@";
  std::string old_set = tlv4test::read_file_text(set.string());
  // Free: the spare room and half the old set's size; the new set is as large.
  plat::DiskSpace space;
  ASSERT_EQ(plat::path_free_space("E:\\", space), 0);
  // The bytes in use under the present capacity. A new capacity of `used` plus X leaves X free.
  // With an old set of 300000 bytes that is 102400 + 150000 = 252400: too little for a new set of
  // 300000, but enough once the old one has gone.
  int64_t used = 50000000 - space.free_bytes();
  setenv("TLV4FLOPPY_BYTES", std::to_string(used + 102400 + int64_t(old_set.size()) / 2).c_str(), 1);

  // No has to come first: it must leave the old set as it was, and the Yes round then needs that
  // set to be there to ask about.
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    ScriptedDialog d;
    std::vector<int> asked;
    d.on_question = [&](int question) {
      asked.push_back(question);
      return yes;
    };
    TransferResult r = run_backup({"C:\\ACME", "E:\\"}, d);
    // The question must come exactly once in each round, and no other question with it.
    EXPECT_EQ(asked, std::vector<int>{kQuestionDeleteOldSet});
    if (!yes) {
      EXPECT_EQ(r, TransferResult::kCancelled);
      EXPECT_EQ(tlv4test::read_file_text(set.string()), old_set);
    } else {
      EXPECT_EQ(r, TransferResult::kDone) << d.messages();
    }
    EXPECT_EQ(contents(floppy_a / "e").size(), 1u) << "no temporary file is left";
  }
  // The old set was given up for this one, so the new set has to prove itself by a full restore.
  auto before = contents(acme);
  ScriptedDialog r;
  ASSERT_EQ(run_restore({"C:\\NEW", "E:\\"}, r), TransferResult::kDone) << r.messages();
  EXPECT_EQ(contents(drive_c / "NEW"), before);
}

TEST_F(Transfer, AFileTooLargeForTheSetIsRefused) {
  fs::path acme = make_company("ACME", 1);
  {
    // Only creates the file; the block closes the stream before the size is changed.
    std::ofstream big(acme / "Tlv4Huge.db");
  }
  // 2^31 is one more than a signed 32-bit length can hold, and the set's records keep lengths in
  // that type. The file is sparse, so the test needs no 2 GB of disk.
  fs::resize_file(acme / "Tlv4Huge.db", uint64_t(1) << 31);   // sparse
  ScriptedDialog d;
  EXPECT_EQ(run_backup({"C:\\ACME", "C:\\SAVE"}, d), TransferResult::kFailed);
  EXPECT_TRUE(d.shown(kMsgTooLarge));
  EXPECT_FALSE(fs::exists(drive_c / "SAVE" / "TVO4BACK.@@@"));
}

TEST_F(Transfer, DiskettesSpanTheSetAndRestoreAFileThatWasDeleted) {
  fs::path acme = make_company("ACME", 400);
  auto before = contents(acme);
  // 200 KB a diskette. At least three are wanted, so that there is a middle disk that is neither
  // first nor last.
  setenv("TLV4FLOPPY_BYTES", "204800", 1);
  int disks = back_up_to_diskettes("C:\\ACME");
  ASSERT_GE(disks, 3);
  // Every disk is within the capacity, the last one says so.
  for (int n = 1; n <= disks; ++n) {
    std::string bytes = tlv4test::read_file_text((root / ("disk" + std::to_string(n))).string());
    EXPECT_LE(bytes.size(), 204800u);
    EXPECT_EQ(bytes[8], n == disks ? 'Y' : 'N');
  }
  // One file is missing and the others are still in place, so the restore has to both create and
  // replace.
  fs::remove(acme / "Tlv4Cust.db");
  ScriptedDialog r;
  r.on_disk = [&](int n) {
    put_in_disk(n);
    return true;
  };
  ASSERT_EQ(run_restore({"C:\\ACME", "A:\\"}, r), TransferResult::kDone) << r.messages();
  EXPECT_EQ(contents(acme), before);
}

TEST_F(Transfer, TheWrongDiskIsAskedForAgain) {
  make_company("ACME", 400);
  setenv("TLV4FLOPPY_BYTES", "204800", 1);
  ASSERT_GE(back_up_to_diskettes("C:\\ACME"), 3);
  ScriptedDialog r;
  bool wrong_given = false;
  r.on_disk = [&](int n) {
    // Gives disk 3 at the first request for disk 2 only. When the same number is asked for again,
    // the right disk goes in; without the flag the restore would ask forever.
    if (n == 2 && !wrong_given) {
      wrong_given = true;
      put_in_disk(3);
    } else {
      put_in_disk(n);
    }
    return true;
  };
  ASSERT_EQ(run_restore({"C:\\BACK", "A:\\"}, r), TransferResult::kDone) << r.messages();
  ASSERT_TRUE(r.shown(kMsgWrongDisk));
  for (const auto& e : r.errors) {
    if (e.message == kMsgWrongDisk) {
      // The message carries the number wanted, then the number found.
      EXPECT_EQ(std::make_pair(e.a, e.b), std::make_pair(2, 3));
    }
  }
}

TEST_F(Transfer, ADiskOfThisBackupLeftInTheDriveIsNotErased) {
  make_company("ACME", 400);
  setenv("TLV4FLOPPY_BYTES", "204800", 1);
  ScriptedDialog d;
  int left_in = 0;
  d.on_disk = [&](int n) {
    // The counter goes up only when disk 2 is asked for. The first time, disk 1 stays in; the
    // backup must know it for its own, say so and ask again, and the second time disk 1 is taken
    // out.
    if (n == 2 && left_in++ == 0) return true;   // disk 1 is still in the drive
    if (n > 1) take_out_disk(n - 1);
    return true;
  };
  ASSERT_EQ(run_backup({"C:\\ACME", "A:\\"}, d), TransferResult::kDone) << d.messages();
  // Disk 2 was asked for twice, so there is one prompt more than there are disks: with three disks
  // the prompts are 1, 2, 2, 3, and the last disk is 4 - 1 = 3.
  take_out_disk(int(d.prompts.size()) - 1);
  EXPECT_TRUE(d.shown(kMsgDiskOfThisBackup));
  // Disk 1 came through whole: the set restores.
  ScriptedDialog r;
  r.on_disk = [&](int n) {
    put_in_disk(n);
    return true;
  };
  EXPECT_EQ(run_restore({"C:\\BACK", "A:\\"}, r), TransferResult::kDone) << r.messages();
}

TEST_F(Transfer, ErasingADisketteTouchesNothingElse) {
  make_company("ACME", 5);
  // What the diskette holds: a file, a read-only file, a folder, and a
  // link to a file elsewhere that must survive.
  fs::path outside = root / "outside.txt";
  tlv4test::write_file_bytes(outside.string(), {'k', 'e', 'e', 'p'});
  tlv4test::write_file_bytes((floppy_a / "OLD.TXT").string(), {'x'});
  fs::create_directories(floppy_a / "DIR" / "SUB");
  tlv4test::write_file_bytes((floppy_a / "DIR" / "SUB" / "F").string(), {'y'});
  fs::permissions(floppy_a / "OLD.TXT", fs::perms::owner_read);
  fs::create_symlink(outside, floppy_a / "LINK");
  // The link leads to the very company being backed up. An erase that followed it would delete the
  // source, so links have to be removed as links.
  fs::create_directory_symlink(drive_c / "ACME", floppy_a / "COMPANY");
  ScriptedDialog d;
  d.on_disk = [&](int n) {
    if (n > 1) take_out_disk(n - 1);
    return true;
  };
  ASSERT_EQ(run_backup({"C:\\ACME", "A:\\"}, d), TransferResult::kDone) << d.messages();
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(floppy_a)) left.push_back(e.path().filename().string());
  // The folder with its subfolder, the read-only file and both links must be gone, and the set be
  // the only thing on the diskette.
  EXPECT_EQ(left, std::vector<std::string>{"TVO4BACK.@@@"});
  EXPECT_EQ(tlv4test::read_file_text(outside.string()), "keep");
  EXPECT_EQ(contents(drive_c / "ACME").size(), 45u);
}

TEST_F(Transfer, ADisketteDriveOverTheCompanyIsNeverErased) {
  fs::path acme = make_company("ACME", 5);
  tlv4test::write_file_bytes((drive_c / "NOTES.TXT").string(), {'n'});
  // Makes A: the directory that C: stands for, so erasing the "diskette" would delete the company
  // and everything beside it. The backup has to notice this before it erases anything, hence the
  // look at NOTES.TXT.
  setenv("TLV4DRIVES", (saved_drives + ";A=" + drive_c.string()).c_str(), 1);
  ScriptedDialog d;
  EXPECT_EQ(run_backup({"C:\\ACME", "A:\\"}, d), TransferResult::kFailed);
  EXPECT_TRUE(d.shown(kMsgWillNotErase));
  EXPECT_TRUE(fs::exists(drive_c / "NOTES.TXT"));
  EXPECT_EQ(contents(acme).size(), 45u);
}

// ---- Restores that must change nothing -------------------------------------------------

class Interrupted : public Transfer {
 protected:
  // ACME backed up over three or more diskettes, then changed, so that a
  // partial restore would show.
  void SetUp() override {
    Transfer::SetUp();
    if (HasFatalFailure()) return;
    acme = make_company("ACME", 400);
    setenv("TLV4FLOPPY_BYTES", "204800", 1);
    disks = back_up_to_diskettes("C:\\ACME");
    ASSERT_GE(disks, 3);
    // Made again with another size after the backup, so the set and the directory differ, and even
    // one file placed from the set would show in expect_unchanged.
    make_company("ACME", 7);
    before = contents(acme);
  }
  // Runs before_disk once the disk is in the drive and before the restore goes on, so a test can
  // damage the copy in the drive at a chosen disk. The prompt answers Escape at disk `escape_at`.
  TransferResult restore(const std::function<void(int)>& before_disk, ScriptedDialog& r) {
    r.on_disk = [&](int n) {
      put_in_disk(n);
      before_disk(n);
      return n != escape_at;
    };
    return run_restore({"C:\\ACME", "A:\\"}, r);
  }
  // Checks the files' contents and also that no .TMP file is left, since a restore that gives up
  // has to clear away its own work too.
  void expect_unchanged() {
    EXPECT_EQ(contents(acme), before);
    for (auto& e : fs::directory_iterator(acme)) EXPECT_NE(e.path().extension(), ".TMP") << e.path();
  }
  fs::path acme;
  int disks = 0;
  // 0 means never, as disks are numbered from 1.
  int escape_at = 0;
  std::map<std::string, std::string> before;
};

// By the second prompt the first disk has been read, so files from it may be complete. They must
// still not have been put in place.
TEST_F(Interrupted, EscapeAtTheSecondDisk) {
  escape_at = 2;
  ScriptedDialog r;
  EXPECT_EQ(restore([](int) {}, r), TransferResult::kCancelled);
  expect_unchanged();
}

TEST_F(Interrupted, AChecksumErrorOnTheSecondDisk) {
  ScriptedDialog r;
  EXPECT_EQ(restore(
                [&](int n) {
                  if (n != 2) return;
                  // A data byte of the disk: just before the first record
                  // that begins on it (the previous file's data or its
                  // checksum), or anywhere when none begins on it.
                  std::string bytes = tlv4test::read_file_text((floppy_a / "TVO4BACK.@@@").string());
                  // Offset 4 of the header holds where the first record on this disk begins, or 0
                  // if none does.
                  int32_t first = get_i32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4);
                  // With a first record at 1000 this hits byte 997. The margin of 4 keeps the byte
                  // behind the header, as a damaged header would be another error than the
                  // checksum wanted here.
                  size_t at = first > backup_set::kHeaderSize + 4 ? size_t(first - 3) : bytes.size() / 2;
                  // XOR with a value other than 0 is sure to change the byte, whatever it was.
                  bytes[at] ^= 0x5A;
                  tlv4test::write_file_bytes((floppy_a / "TVO4BACK.@@@").string(),
                                             std::vector<uint8_t>(bytes.begin(), bytes.end()));
                },
                r),
            TransferResult::kFailed);
  EXPECT_TRUE(r.shown(kMsgChecksum)) << r.messages();
  expect_unchanged();
}

TEST_F(Interrupted, ATruncatedThirdDisk) {
  ScriptedDialog r;
  EXPECT_EQ(restore(
                [&](int n) {
                  // Cutting from the end keeps the front of the disk with its header, so the
                  // trouble is met in the data and not when the disk is opened.
                  if (n == 3) fs::resize_file(floppy_a / "TVO4BACK.@@@", fs::file_size(floppy_a / "TVO4BACK.@@@") / 2);
                },
                r),
            TransferResult::kFailed);
  // Cut in the middle of the stream: it ends early, or what follows on the
  // next disk does not fit.
  EXPECT_TRUE(r.shown(kMsgUnexpectedEnd) || r.shown(kMsgChecksum)) << r.messages();
  expect_unchanged();
}

TEST_F(Interrupted, AnotherStationHoldingAFileStopsThePlacing) {
  // Another station's program has the accounts open: nothing is replaced.
  ScriptedDialog r;
  pid_t child = -1;
  int pipe_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  // The file is held by a separate process, as another station would hold it. The pipe tells the
  // parent when the file is open, so the restore cannot start too early.
  child = fork();
  if (child == 0) {
    close(pipe_fd[0]);
    int h = 0;
    int status = open_file(h, "C:\\ACME\\Tlv4Cust.db", 0, kOpenNormal, 0);
    char c = status == 0 ? 'y' : 'n';
    ssize_t w = write(pipe_fd[1], &c, 1);
    (void)w;
    // Keeps the process, and with it the open file, alive until the parent kills it.
    pause();
    _exit(0);
  }
  // The parent must close its own writing end. Otherwise, if the child died before writing, the
  // read below would wait forever instead of returning 0.
  close(pipe_fd[1]);
  char c = 0;
  ASSERT_EQ(read(pipe_fd[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // The result is checked only after the child has been killed and waited for, so a failed check
  // leaves no process holding the file.
  TransferResult result = restore([](int) {}, r);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(pipe_fd[0]);
  EXPECT_EQ(result, TransferResult::kFailed);
  expect_unchanged();
}

// ---- Sets from outside ------------------------------------------------------------------

// Writes a set of the given entries as one file.
struct SetFile : backup_set::DiskWriter {
  // The set so far, header included. write() takes everything it is given and spans() is false, so
  // the whole set ends up on one disk.
  std::vector<uint8_t> bytes;
  int start_disk(const backup_set::DiskHeader& h) override {
    bytes.resize(backup_set::kHeaderSize);
    backup_set::encode_header(h, std::span<uint8_t, backup_set::kHeaderSize>(bytes.data(), backup_set::kHeaderSize));
    return 0;
  }
  int write(std::span<const uint8_t> data, size_t& done) override {
    bytes.insert(bytes.end(), data.begin(), data.end());
    done = data.size();
    return 0;
  }
  // Encodes the header again over the front of the finished set; the data behind it stays as it
  // is.
  int end_disk(const backup_set::DiskHeader& h) override {
    backup_set::encode_header(h, std::span<uint8_t, backup_set::kHeaderSize>(bytes.data(), backup_set::kHeaderSize));
    return 0;
  }
  bool spans() const override { return false; }
  int full_status() override { return 1; }
  int32_t now() const override { return 0; }
};

// Builds the set with the real SetWriter, so its layout and checksums are right and only the names
// and modes are unusual. A restore that refuses such a set does so for what an entry says, not
// because the set is damaged.
std::vector<uint8_t> crafted_set(const std::vector<std::pair<std::string, uint16_t>>& entries) {
  SetFile f;
  backup_set::SetWriter w(f);
  w.begin();
  for (const auto& [name, mode] : entries) {
    backup_set::FileRecord r;
    r.name = name;
    r.mode = mode;
    std::string data = "contents of " + name;
    r.size = r.data_length = mode == backup_set::kModeDirectory ? 0 : int32_t(data.size());
    w.begin_entry(r);
    if (r.data_length) w.entry_data(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    w.end_entry();
  }
  w.finish();
  return f.bytes;
}

TEST_F(Transfer, ACraftedSetWritesNothingOutsideTheTargetAndChangesNothing) {
  fs::path target = make_company("TARGET", 3);
  fs::create_directories(drive_c / "SETS");
  auto before = contents(target);
  // Lists everything under the test's root and not just the target, so a file written beside or
  // above the target is found. Sorted, because a directory gives its entries in no set order.
  auto listing = [&] {
    std::vector<std::string> all;
    for (auto& e : fs::recursive_directory_iterator(root)) all.push_back(e.path().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  // Ways out of the target or to something that is no plain file: parent directories, drives,
  // absolute paths, both kinds of slash, a wildcard, and DOS device names, which stay devices even
  // with an extension, as in nul.db.
  const char* bad_names[] = {"..\\X", "..", "C:\\X", "C:X", "/tmp/X", "\\X", "SUB/X", "CON", "nul.db", "LPT1", "A*B"};
  for (const char* bad : bad_names) {
    SCOPED_TRACE(bad);
    // A good entry comes before the bad one. A restore that placed files as it read them would
    // already have replaced the accounts when it met the bad name.
    tlv4test::write_file_bytes((drive_c / "SETS" / "TVO4BACK.@@@").string(),
                               crafted_set({{"TLV4ACCT.DB", backup_set::kModeRegular}, {bad, backup_set::kModeRegular}}));
    // Taken after the set is written, so the set file itself does not count as a change.
    auto everything = listing();
    ScriptedDialog r;
    EXPECT_EQ(run_restore({"C:\\TARGET", "C:\\SETS"}, r), TransferResult::kFailed);
    EXPECT_TRUE(r.shown(kMsgBadName)) << r.messages();
    EXPECT_EQ(contents(target), before);
    EXPECT_EQ(listing(), everything);
  }
  // A directory entry is skipped: no directory is made.
  tlv4test::write_file_bytes((drive_c / "SETS" / "TVO4BACK.@@@").string(),
                             crafted_set({{"SUBDIR", backup_set::kModeDirectory | 0755}}));
  ScriptedDialog r;
  EXPECT_EQ(run_restore({"C:\\TARGET", "C:\\SETS"}, r), TransferResult::kDone) << r.messages();
  EXPECT_FALSE(fs::exists(target / "SUBDIR"));
  EXPECT_EQ(contents(target), before);
}

// The set is a good one, so only the target can be the reason for the refusal.
TEST_F(Transfer, TheProgramAndBaseDirectoriesAreNoRestoreTarget) {
  make_company("ACME", 1);
  ScriptedDialog d;
  ASSERT_EQ(run_backup({"C:\\ACME", "C:\\SAVE"}, d), TransferResult::kDone);
  auto base_before = contents(base);
  ScriptedDialog r;
  EXPECT_EQ(run_restore({kBaseDos, "C:\\SAVE"}, r), TransferResult::kFailed);
  EXPECT_TRUE(r.shown(kMsgProtectedDirectory));
  EXPECT_EQ(contents(base), base_before);
}

TEST_F(Transfer, AProtectedCompanyAsksForItsHighestPassword) {
  // The backup is made before the password is set, so the question can only come from the company
  // now in the target, not from the set.
  fs::path acme = make_company("ACME", 3);
  ScriptedDialog d;
  ASSERT_EQ(run_backup({"C:\\ACME", "C:\\SAVE"}, d), TransferResult::kDone);
  // ACME gets a password after the backup.
  int h = 0;
  ASSERT_EQ(open_file(h, "C:\\ACME\\Tlv4Gnrl.db", kPasswordsLength, kOpenNormal, 0), 0);
  PasswordsRecord pw{};
  set_kind_key(pw, kKindPasswords);
  ASSERT_EQ(set_password(pw, 6, "BOSS"), 0);
  uint8_t key[255] = {};
  ASSERT_EQ(write_record(kPasswordsLength, pw.data(), key, h, kOpInsert), 0);
  // Closed before the contents are read and the restore runs, so the test itself has no handle on
  // the file by then.
  close_file(h);
  auto before = contents(acme);

  // Without an on_password answer the password is not proved: the restore asks for level 6, the
  // one set above, and ends as cancelled with nothing changed.
  ScriptedDialog refused;
  EXPECT_EQ(run_restore({"C:\\ACME", "C:\\SAVE"}, refused), TransferResult::kCancelled);
  EXPECT_EQ(refused.password_level_asked, 6);
  EXPECT_EQ(contents(acme), before);

  ScriptedDialog proved;
  proved.on_password = [](int) { return true; };
  EXPECT_EQ(run_restore({"C:\\ACME", "C:\\SAVE"}, proved), TransferResult::kDone);
  // A company without a readable General file is restored without asking.
  fs::remove(acme / "Tlv4Gnrl.db");
  ScriptedDialog broken;
  EXPECT_EQ(run_restore({"C:\\ACME", "C:\\SAVE"}, broken), TransferResult::kDone) << broken.messages();
  EXPECT_EQ(broken.password_level_asked, 0);
}

// The set reads without error, but one file does not make a company in an empty directory, so the
// user must not be told that the restore is done.
TEST_F(Transfer, ASetWithoutACompleteCompanyIsNoSuccess) {
  fs::create_directories(drive_c / "SETS");
  tlv4test::write_file_bytes((drive_c / "SETS" / "TVO4BACK.@@@").string(),
                             crafted_set({{"TLV4ACCT.DB", backup_set::kModeRegular}}));
  ScriptedDialog r;
  EXPECT_EQ(run_restore({"C:\\EMPTY", "C:\\SETS"}, r), TransferResult::kFailed);
  EXPECT_TRUE(r.shown(kMsgIncompleteCompany));
}

}  // namespace
