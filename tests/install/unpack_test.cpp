// The archive reader of pkunzip and the program itself: files, times and
// modes kept, -o, entries that would leave the destination, damaged
// archives, a full diskette, random bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "outside/unpack.h"
#include "platform/process.h"
#include "tests/install/zip_fixture.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using tlv4test::ZipMember;
using tlv4test::write_zip;

namespace {

// Gives each test a fresh temporary root holding two empty directories: dest, where archives are
// unpacked, and outside, which has to stay empty. Archives are written beside them in root, and
// report carries the details of a call back to the test.
class Unpack : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tlv4test::make_temp_dir("tlv4-unpack");
    // An empty root would turn dest into "/dest" at the top of the file system, so set-up stops
    // before the paths are built.
    ASSERT_FALSE(root.empty());
    dest = root + "/dest";
    outside = root + "/outside";
    fs::create_directory(dest);
    fs::create_directory(outside);
  }
  void TearDown() override { tlv4test::remove_temp_dir(root); }

  // Writes a.zip anew on each call, but leaves dest as the last call left it; the overwrite test
  // depends on this. The write is checked with EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  UnpackResult unpack(const std::vector<ZipMember>& members, bool overwrite = false) {
    EXPECT_TRUE(write_zip(root + "/a.zip", members));
    UnpackOptions options;
    options.overwrite = overwrite;
    return unpack_archive(root + "/a.zip", dest, options, report);
  }
  // Every path below the temporary directory except the archive, the
  // destination and the (empty) outside directory.
  std::vector<std::string> written_outside() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      std::string p = e.path().string();
      // The slash in the prefix matters: a sibling such as "dest2" would otherwise pass as lying
      // in dest. The outside directory is skipped only by its own path, so a file in it is still
      // reported.
      if (p == dest || p == outside || p.rfind(dest + "/", 0) == 0 || e.path().extension() == ".zip")
        continue;
      found.push_back(p);
    }
    return found;
  }
  // Counts directories as well as files, at every depth: "sub/x" alone gives 2. A count of 0
  // therefore means that not even a parent directory was made.
  size_t entries_in_dest() const {
    return size_t(std::distance(fs::recursive_directory_iterator(dest), fs::recursive_directory_iterator()));
  }

  std::string root, dest, outside;
  UnpackReport report;
};

TEST_F(Unpack, WritesFilesAndDirectoriesKeepingTimesAndModes) {
  const int64_t when = 981195630;   // 2001-02-03, an even second
  ASSERT_EQ(unpack({{"Tlv4File.dat", "definitions", S_IFREG | 0644, when},
                    {"bin/prog", "#!/bin/sh\n", S_IFREG | 0755, when},
                    {"empty/", "", S_IFDIR | 0755, when}}),
            UnpackResult::kDone)
      << report.message;
  // Three members, but only two are files; the directory entry is not counted.
  EXPECT_EQ(report.files, 2);
  EXPECT_EQ(tlv4test::read_file_text(dest + "/Tlv4File.dat"), "definitions");
  EXPECT_TRUE(fs::is_directory(dest + "/empty"));
  struct stat st;
  // The archive has no entry for bin itself, so this file exists only if the missing parent
  // directory was made on the way.
  ASSERT_EQ(::stat((dest + "/bin/prog").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_EQ(::stat((dest + "/Tlv4File.dat").c_str(), &st), 0);
  // ZIP keeps DOS times, which count in steps of two seconds, hence the tolerance.
  EXPECT_LE(std::llabs(int64_t(st.st_mtime) - when), 2);
  // Of the mode bits only the owner's execute bit is compared: set for 0755, clear for 0644.
  EXPECT_FALSE(st.st_mode & S_IXUSR);
}

TEST_F(Unpack, ExistingFilesAreKeptUnlessOverwriteIsAsked) {
  // An existing file spelt otherwise is the same file, as on the DOS drives.
  tlv4test::write_file_bytes(dest + "/TL4", {'o', 'l', 'd'});
  // Keeping an old file is no failure: the call still ends in kDone and the file shows up only in
  // report.kept.
  ASSERT_EQ(unpack({{"tl4", "new"}}), UnpackResult::kDone);
  EXPECT_EQ(report.kept, 1);
  EXPECT_EQ(tlv4test::read_file_text(dest + "/TL4"), "old");
  ASSERT_EQ(unpack({{"tl4", "new"}}, true), UnpackResult::kDone);
  EXPECT_EQ(tlv4test::read_file_text(dest + "/TL4"), "new");
  // On a file system that tells case apart, this proves that the new data went into TL4 and not
  // into a second file beside it.
  EXPECT_FALSE(fs::exists(dest + "/tl4"));
}

TEST_F(Unpack, NamesThatWouldLeaveTheDestinationRefuseTheWholeArchive) {
  // Parent steps, absolute paths, drive letters and device names. "sub/../../x" goes down one
  // level and up two, so it ends above the destination. Backslashes separate like slashes, and a
  // device name counts in any case, below a directory and with an extension.
  const char* refused[] = {"../x", "sub/../../x", "sub\\..\\..\\x", "/etc/x", "\\x", "C:x",
                           "C:\\x", "CON", "sub/lpt1.txt", "nul.zip"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(entry_name_allowed(name));
    // The good file before it is not written either: names are checked first.
    EXPECT_EQ(unpack({{"good.txt", "good"}, {name, "bad"}}), UnpackResult::kNameRefused);
    EXPECT_FALSE(report.message.empty());
    EXPECT_EQ(entries_in_dest(), 0u);
    EXPECT_TRUE(written_outside().empty());
  }
  EXPECT_FALSE(entry_name_allowed(""));
  // The literal is split because "\x01b" would be read as the single character 0x1B.
  EXPECT_FALSE(entry_name_allowed("a\x01" "b"));
  EXPECT_FALSE(entry_name_allowed("./"));
  // Near misses that have to pass: names that merely begin like a device, two dots inside a name,
  // and a leading "./" with a real name after it.
  for (const char* name : {"a/b/c.txt", "COMMAND.COM", "console.txt", "x..y", "./a"})
    EXPECT_TRUE(entry_name_allowed(name)) << name;
}

TEST_F(Unpack, NeverFollowsALink) {
  // A link in the archive, then a file through it.
  EXPECT_EQ(unpack({{"link", outside, S_IFLNK | 0777}, {"link/x", "data"}}), UnpackResult::kNameRefused);
  // The link itself is missing too, so the archive was refused before its first entry was made.
  EXPECT_EQ(entries_in_dest(), 0u);
  EXPECT_TRUE(fs::is_empty(outside));
  // A link already in the destination leads nowhere either.
  fs::create_directory_symlink(outside, dest + "/sub");
  // This archive holds only an ordinary file name, so the refusal has to come from looking at what
  // dest/sub is on the disk.
  EXPECT_EQ(unpack({{"sub/x", "data"}}), UnpackResult::kNameRefused);
  EXPECT_TRUE(fs::is_empty(outside));
  // A device or a pipe is no file to make.
  EXPECT_EQ(unpack({{"fifo", "", S_IFIFO | 0644}}), UnpackResult::kNameRefused);
}

TEST_F(Unpack, DamagedArchivesEndInAFailureAndLeaveNoPartialFile) {
  // A CRC error: one byte of the stored data changed.
  std::string data(5000, 'A');
  // Must be stored: deflated, the 5000 equal letters would shrink to a few bytes and the search
  // below would not find them.
  ASSERT_TRUE(write_zip(root + "/a.zip", {{"first.txt", "fine"}, {"big.dat", data}}, true));
  std::string bytes = tlv4test::read_file_text(root + "/a.zip");
  size_t at = bytes.find(data);
  ASSERT_NE(at, std::string::npos);
  // The middle of the data, so the headers stay whole and the length is right; only the checksum
  // can tell.
  bytes[at + 2500] = 'B';
  tlv4test::write_file_bytes(root + "/a.zip", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(unpack_archive(root + "/a.zip", dest, {}, report), UnpackResult::kEntryDamaged);
  EXPECT_NE(report.message.find("big.dat"), std::string::npos) << report.message;
  EXPECT_FALSE(fs::exists(dest + "/big.dat"));
  EXPECT_EQ(entries_in_dest(), 1u);   // first.txt, whole; no temporary file

  tlv4test::write_file_bytes(root + "/b.zip", {'n', 'o', 't', ' ', 'z', 'i', 'p'});
  EXPECT_EQ(unpack_archive(root + "/b.zip", dest, {}, report), UnpackResult::kArchiveDamaged);
  EXPECT_EQ(unpack_archive(root + "/none.zip", dest, {}, report), UnpackResult::kArchiveMissing);
  // a.zip is still the damaged archive, but without a directory the call fails on writing before
  // big.dat matters.
  EXPECT_EQ(unpack_archive(root + "/a.zip", root + "/nodir", {}, report), UnpackResult::kCannotWrite);
}

TEST_F(Unpack, StopsWhenTheRoomLeftIsUsedUp) {
  ASSERT_TRUE(write_zip(root + "/a.zip", {{"small", "x"}, {"large", std::string(3000, 'x')}}));
  UnpackOptions options;
  // "small" takes 1 byte of the 2048, and the 3000 bytes of "large" no longer fit. The first file
  // stays, so the room is not checked against the whole archive beforehand.
  options.space_bytes = 2048;
  EXPECT_EQ(unpack_archive(root + "/a.zip", dest, options, report), UnpackResult::kNoSpace);
  EXPECT_TRUE(fs::exists(dest + "/small"));
  EXPECT_FALSE(fs::exists(dest + "/large"));
}

TEST_F(Unpack, RandomBytesNeverCrashOrWriteOutsideTheDestination) {
  ASSERT_TRUE(write_zip(root + "/valid.zip", {{"a.txt", std::string(700, 'a')},
                                              {"dir/b.txt", "bee"},
                                              {"c.bin", std::string(40, '\x7f')}}));
  const std::string valid = tlv4test::read_file_text(root + "/valid.zip");
  // A fixed seed gives the same inputs on every run, so the round number in a failure message is
  // enough to repeat it.
  std::mt19937 rng(21);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // Rounds 0, 3, 6 and so on are pure noise of 0 to 599 bytes. The others change 1 to 8 bytes of
    // a good archive, which gets the reader further than noise would.
    if (round % 3 == 0) {
      bytes.resize(rng() % 600);
      for (char& c : bytes) c = char(rng());
    } else {
      bytes = valid;
      for (int n = 1 + int(rng() % 8); n > 0; --n) bytes[rng() % bytes.size()] = char(rng());
    }
    tlv4test::write_file_bytes(root + "/r.zip", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // Emptied each round, so that whatever is found below was written by this round's archive.
    fs::remove_all(dest);
    fs::create_directory(dest);
    UnpackResult r = unpack_archive(root + "/r.zip", dest, {true, -1}, report);
    // kDone is a legal result: a changed byte may get its old value back or lie where the reader
    // does not look. Only a failure has to explain itself.
    if (r != UnpackResult::kDone) {
      EXPECT_FALSE(report.message.empty()) << round;
    }
    ASSERT_TRUE(written_outside().empty()) << round;
    for (const auto& e : fs::recursive_directory_iterator(dest))
      ASSERT_TRUE(e.is_regular_file() || e.is_directory()) << e.path();
  }
}

// The program as the installer runs it: DOS paths on the drive map.
TEST_F(Unpack, TheProgramTakesDosPathsAndExitsNonZeroOnEveryFailure) {
  fs::create_directory(root + "/a");
  fs::create_directory(root + "/b");
  ASSERT_TRUE(write_zip(root + "/a/exe1.zip", {{"tl4", std::string(4000, 't'), S_IFREG | 0755}}));
  // Three drives on three directories, with C: as the destination. The floppy limit of 2048 bytes
  // makes the 4000 bytes of tl4 too many for B:, while they still fit on C:.
  setenv("TLV4DRIVES", ("A=" + root + "/a;B=" + root + "/b;C=" + dest).c_str(), 1);
  setenv("TLV4FLOPPY_BYTES", "2048", 1);
  const std::string pkunzip = std::string(TLV4_TEST_PROGDIR) + "/pkunzip";
  // Exit code 1 stands for a failed unpacking and 2 for a wrong command line. An empty message is
  // found in any output, so that case rests on the exit code alone.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* message;   // part of what it says
  };
  const Case cases[] = {
      {{"-x", "-o", "A:exe1.zip", "C:\\"}, 0, ""},
      {{"-x", "-o", "A:exe9.zip", "C:\\"}, 1, "A:exe9.zip: archive not found"},
      {{"-x", "-o", "A:exe1.zip", "C:\\NODIR\\"}, 1, "destination directory not found"},
      {{"-x", "-o", "A:exe1.zip", "B:\\"}, 1, "not enough space"},
      {{"-q", "A:exe1.zip", "C:\\"}, 2, "usage"},
      {{"-x", "A:exe1.zip"}, 2, "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    // Starts at a value no case expects, so an exit code that was never set cannot pass for
    // success.
    int exit_code = -1;
    std::string output;
    ASSERT_EQ(plat::run_program_captured(pkunzip, c.args, exit_code, output), 0);
    EXPECT_EQ(exit_code, c.exit_code) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
  struct stat st;
  ASSERT_EQ(::stat((dest + "/tl4").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // The run that hit the limit on B: must not leave a cut-off file behind.
  EXPECT_FALSE(fs::exists(root + "/b/tl4"));
  unsetenv("TLV4DRIVES");
  unsetenv("TLV4FLOPPY_BYTES");
}

}  // namespace
