// Files and drives: path mapping, drives, diskettes, attributes, listing.
#include "platform/dosfs.h"

#include <pwd.h>

#include <ctime>
#include <sys/stat.h>
#include <vector>

#include "sys_fixture.h"

using namespace plat;

// Checks the DOS-style file layer against real host directories. Tests create files through the
// host side, call the layer with DOS paths and then compare the return code, the output and what
// is on the host disk. The settings are read from the environment, so a test changes drives or
// diskette size by setting a variable before its calls. The attribute tests run on a separate
// fixture, once for each way of storing attributes.
class DosFs : public SysFixture {};

TEST_F(DosFs, ResolvesEveryComponentWithoutRegardToCase) {
  write_file("c/Tlv4/ACME/Tlv4Acct.db", "x");
  // The host path is filled in even when the lookup fails. Components that exist take their
  // spelling on disk and the rest keep the caller's, so C:\TLV4\ACME\New.DAT gives
  // c/Tlv4/ACME/New.DAT. A missing last component is kErrFileNotFound; a missing directory before
  // it, or a file used as a directory, is kErrPathNotFound.
  struct Case {
    const char* dos;
    int rc;
    const char* host;   // below root_
  } cases[] = {
      {"C:\\TLV4\\acme\\TLV4ACCT.DB", 0, "c/Tlv4/ACME/Tlv4Acct.db"},
      {"c:/tlv4/Acme/tlv4acct.db", 0, "c/Tlv4/ACME/Tlv4Acct.db"},
      {"C:\\tlv4\\\\acme\\", 0, "c/Tlv4/ACME"},
      {"C:\\TLV4\\ACME\\New.DAT", kErrFileNotFound, "c/Tlv4/ACME/New.DAT"},
      {"C:\\TLV4\\NoDir\\New.DAT", kErrPathNotFound, "c/Tlv4/NoDir/New.DAT"},
      {"C:\\TLV4\\ACME\\Tlv4Acct.db\\x", kErrPathNotFound, "c/Tlv4/ACME/Tlv4Acct.db/x"},
      {"C:\\..\\..\\tlv4\\.\\acme", 0, "c/Tlv4/ACME"},   // ".." stops at the drive's root
      {"C:\\", 0, "c"},
      {"A:\\", 0, "a"},
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(resolve_path(c.dos, host), c.rc) << c.dos;
    EXPECT_EQ(host, path(c.host)) << c.dos;
  }
  // A path without a drive is a host path, matched the same way.
  std::string host;
  // Only the last parts differ in case here: "C" has to find the directory c below the scratch
  // root, with backslashes accepted in a host path too.
  EXPECT_EQ(resolve_path(root_ + "\\C\\TLV4\\acme", host), 0);
  EXPECT_EQ(host, path("c/Tlv4/ACME"));
  // A relative path without a drive starts at the process's working directory, so the test moves
  // there first. TearDown moves back.
  ASSERT_EQ(::chdir(path("c/Tlv4").c_str()), 0);
  EXPECT_EQ(resolve_path("acme\\tlv4acct.db", host), 0);
  EXPECT_EQ(host, path("c/Tlv4/ACME/Tlv4Acct.db"));
}

TEST_F(DosFs, NewFilesGetTheCallersSpelling) {
  std::filesystem::create_directories(path("c/data"));
  DosFile f;
  // DATA must find the existing directory data, while the new last component keeps the spelling
  // given here. The exists() check below is exact on a case-sensitive host.
  ASSERT_EQ(f.create("C:\\DATA\\Tlv4Gnrl.db"), 0);
  f.close();
  EXPECT_TRUE(std::filesystem::exists(path("c/data/Tlv4Gnrl.db")));
  EXPECT_EQ(make_directory("C:\\DATA\\NewCo"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(path("c/data/NewCo")));
}

// Company data is kept from other users: a permissive umask still gives
// others no access to what the system makes.
TEST_F(DosFs, FilesAndDirectoriesGiveOthersNoAccess) {
  std::filesystem::create_directories(path("c/data"));
  // With the umask at zero the mode bits seen below are exactly those the layer asked for; a umask
  // of 022, for example, would turn 0660 into 0640 and hide the difference.
  mode_t old = ::umask(0);
  DosFile f;
  // EXPECT is used until the umask is restored, because a failing ASSERT would return from the
  // test and leave the whole process with a umask of zero.
  EXPECT_EQ(f.create("C:\\DATA\\Tlv4Gnrl.db"), 0);
  f.close();
  EXPECT_EQ(make_directory("C:\\DATA\\NewCo"), 0);
  ::umask(old);
  struct stat file_st {}, dir_st {};
  ASSERT_EQ(::stat(path("c/data/Tlv4Gnrl.db").c_str(), &file_st), 0);
  ASSERT_EQ(::stat(path("c/data/NewCo").c_str(), &dir_st), 0);
  EXPECT_EQ(file_st.st_mode & 0777, 0660u);
  EXPECT_EQ(dir_st.st_mode & 0777, 0770u);
}

TEST_F(DosFs, DriveMapAndDefaults) {
  std::filesystem::create_directories(path("home"));
  std::filesystem::create_directories(path("d"));
  ::setenv("HOME", path("home").c_str(), 1);
  ::setenv("TLV4DRIVES", (" d=" + path("d") + "/;b=" + path("a") + ";G=~/dos").c_str(), 1);
  EXPECT_EQ(drive_root('C'), path("home"));   // C: defaults to the home directory
  EXPECT_EQ(drive_root('D'), path("d"));      // letters in any case, trailing "/" dropped
  EXPECT_EQ(drive_root('d'), path("d"));
  EXPECT_EQ(drive_root('B'), path("a"));
  EXPECT_EQ(drive_root('E'), "");
  // "~" stands for HOME, and the root is returned although no directory dos was created:
  // drive_root only maps, and drive_ready checks.
  EXPECT_EQ(drive_root('G'), path("home") + "/dos");
  EXPECT_EQ(path_drive("d:\\x"), 'D');
  EXPECT_EQ(path_drive("\\x"), 0);
  EXPECT_TRUE(is_diskette_drive('a'));
  EXPECT_TRUE(is_diskette_drive('B'));
  EXPECT_FALSE(is_diskette_drive('C'));
  // Without HOME, C: is the home directory of the user's account.
  ::unsetenv("HOME");
  ::unsetenv("TLV4DRIVES");
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(drive_root('C'), account->pw_dir);
}

TEST_F(DosFs, UnmappedOrMissingDrivesAreNotReady) {
  ::setenv("TLV4DRIVES", ("C=" + path("c") + ";E=" + path("gone")).c_str(), 1);
  EXPECT_EQ(drive_ready('C'), 0);
  EXPECT_EQ(drive_ready('A'), kErrNotReady);   // no diskette mapped
  EXPECT_EQ(drive_ready('E'), kErrNotReady);   // mapped, directory missing
  EXPECT_EQ(drive_ready('F'), kErrNotReady);   // no mapping
  EXPECT_EQ(drive_ready('1'), kErrInvalidDrive);
  // Existing and being ready are separate questions. A: counts as existing without a mapping and
  // E: with its directory missing, though neither is ready; F: has no mapping and is not a
  // diskette letter, so it does not exist.
  EXPECT_TRUE(drive_exists('A'));
  EXPECT_TRUE(drive_exists('E'));
  EXPECT_FALSE(drive_exists('F'));
  // The starting text shows that a drive that is not ready clears the output instead of leaving an
  // old path in it.
  std::string host = "stale";
  EXPECT_EQ(resolve_path("A:\\TVO4BACK.@@@", host), kErrNotReady);
  EXPECT_EQ(host, "");
  DosFile f;
  EXPECT_EQ(f.create("A:\\X"), kErrNotReady);
  FindData fd;
  EXPECT_EQ(find_first("F:\\*.*", 0, fd), kErrNotReady);
  DiskSpace space;
  EXPECT_EQ(disk_free_space('E', space), kErrNotReady);
  EXPECT_EQ(make_directory("E:\\X"), kErrNotReady);
  EXPECT_FALSE(file_exists("E:\\X"));
}

TEST_F(DosFs, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "anything", true},      {"*.*", "a.b.c", true},
      {"tlv4*.db", "Tlv4Acct.db", true}, {"TLV4*.DB", "tlv4gnrl.db", true},
      {"tlv4*.db", "Tlv4Acct.dat", false}, {"tlv4*.db", "Xtlv4.db", false},
      {"????.TXT", "ABCD.txt", true}, {"????.TXT", "ABC.txt", false},
      {"NOEXT.*", "NOEXT", true},     {"NOEXT.", "NOEXT", true},
      {"TVO4BACK.@@@", "tvo4back.@@@", true}, {"A?C", "ABC", true},
      {"A?C", "AC", false},
  };
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(DosFs, FindFirstNextListsMatchesWithAttributesAndDates) {
  write_file("c/co/TLV4GNRL.DB", "12345");
  write_file("c/co/Tlv4Acct.db", "1");
  write_file("c/co/readme.txt", "");
  write_file("c/co/Hidden.db", "");
  std::filesystem::create_directories(path("c/co/Sub"));
  ASSERT_EQ(set_attributes("C:\\CO\\HIDDEN.DB", kAttrHidden), 0);
  ASSERT_EQ(set_attributes("C:\\CO\\TLV4ACCT.DB", kAttrReadOnly), 0);

  // Runs a search to its end and keeps the names in the order they arrive. Nothing is sorted here,
  // so the expectations below also fix the order: by name without regard to case, which puts
  // Tlv4Acct.db before TLV4GNRL.DB although byte order would reverse them.
  auto list = [](const char* pattern, uint8_t attrs) {
    std::vector<std::string> names;
    FindData fd;
    for (int rc = find_first(pattern, attrs, fd); rc == 0; rc = find_next(fd)) names.push_back(fd.name);
    return names;
  };
  using V = std::vector<std::string>;
  // Tlv4Acct.db is read-only and still listed with no attributes asked for; only hidden files and
  // directories need their bit.
  EXPECT_EQ(list("C:\\CO\\tlv4*.db", 0), (V{"Tlv4Acct.db", "TLV4GNRL.DB"}));
  EXPECT_EQ(list("C:\\CO\\*.*", 0), (V{"readme.txt", "Tlv4Acct.db", "TLV4GNRL.DB"}));
  // The attribute adds directories to the ordinary files, it does not select them alone. The
  // entries "." and ".." do not appear.
  EXPECT_EQ(list("C:\\CO\\*.*", kAttrDirectory), (V{"readme.txt", "Sub", "Tlv4Acct.db", "TLV4GNRL.DB"}));
  EXPECT_EQ(list("C:\\CO\\*.DB", kAttrHidden), (V{"Hidden.db", "Tlv4Acct.db", "TLV4GNRL.DB"}));
  EXPECT_EQ(list("C:\\CO\\", 0).size(), 3u);   // no name means "*.*"

  FindData fd;
  ASSERT_EQ(find_first("c:\\co\\tlv4gnrl.db", 0, fd), 0);
  EXPECT_EQ(fd.size, 5);
  EXPECT_EQ(fd.attributes & kAttrReadOnly, 0);
  uint16_t date = 0, time = 0;
  // The search record and the direct query must give the same packed date and time for one file.
  ASSERT_EQ(get_file_time("C:\\CO\\TLV4GNRL.DB", date, time), 0);
  EXPECT_EQ(fd.dos_date, date);
  EXPECT_EQ(fd.dos_time, time);
  EXPECT_EQ(find_next(fd), kErrNoMoreFiles);
  ASSERT_EQ(find_first("C:\\CO\\TLV4ACCT.DB", 0, fd), 0);
  EXPECT_EQ(fd.attributes & kAttrReadOnly, kAttrReadOnly);

  // A directory that exists but has no match ends the search at once with kErrNoMoreFiles, while a
  // missing directory is kErrPathNotFound.
  EXPECT_EQ(find_first("C:\\CO\\*.XYZ", 0, fd), kErrNoMoreFiles);
  EXPECT_EQ(find_first("C:\\NONE\\*.*", 0, fd), kErrPathNotFound);
  EXPECT_EQ(find_first("C:\\CO\\*.*", kAttrVolume, fd), kErrNoMoreFiles);
}

TEST_F(DosFs, DisketteHasACapacityAndWritesStopShortWhenFull) {
  ::setenv("TLV4FLOPPY_BYTES", "10240", 1);   // 20 clusters of 512 bytes
  DiskSpace space;
  ASSERT_EQ(disk_free_space('A', space), 0);
  EXPECT_EQ(space.total_bytes(), 10240);
  EXPECT_EQ(space.free_bytes(), 10240);

  // Space is counted in whole clusters: 4000 bytes need 8 × 512 = 4096, not 4000.
  write_file("a/one.dat", std::string(4000, 'x'));   // 8 clusters
  ASSERT_EQ(disk_free_space('a', space), 0);
  EXPECT_EQ(space.free_bytes(), 10240 - 4096);
  ASSERT_EQ(path_free_space("A:\\", space), 0);
  EXPECT_EQ(space.free_bytes(), 10240 - 4096);

  DosFile f;
  ASSERT_EQ(f.create("A:\\TVO4BACK.@@@"), 0);
  std::vector<uint8_t> block(2048, 0x55);
  size_t done = 0, total = 0;
  // 10240 - 4096 leaves 6144 bytes, which is three blocks of 2048. The first three writes are
  // complete and the last two store nothing. A full diskette is still return code 0, so callers
  // have to compare done with the size they asked for.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(f.write(block, done), 0);
    total += done;
  }
  EXPECT_EQ(total, 6144u);   // the rest of the diskette, then short writes
  ASSERT_EQ(f.write(block, done), 0);
  EXPECT_EQ(done, 0u);
  // Rewriting inside what the file holds needs no new clusters.
  int64_t pos = 0;
  // The diskette is full at this point, so a write that succeeds here shows that clusters the file
  // already holds are not charged twice.
  ASSERT_EQ(f.seek(0, SeekFrom::kStart, pos), 0);
  ASSERT_EQ(f.write(std::span<const uint8_t>(block.data(), 78), done), 0);
  EXPECT_EQ(done, 78u);
  EXPECT_EQ(f.close(), 0);
  ASSERT_EQ(disk_free_space('A', space), 0);
  EXPECT_EQ(space.free_bytes(), 0);
  EXPECT_EQ(std::filesystem::file_size(path("a/TVO4BACK.@@@")), 6144u);

  // Emptying the diskette gives the space back.
  EXPECT_EQ(delete_file("A:\\TVO4BACK.@@@"), 0);
  EXPECT_EQ(delete_file("A:\\ONE.DAT"), 0);
  ASSERT_EQ(disk_free_space('A', space), 0);
  EXPECT_EQ(space.free_bytes(), 10240);

  ::unsetenv("TLV4FLOPPY_BYTES");
  EXPECT_EQ(diskette_capacity(), kDefaultFloppyBytes);
  // The default size is also whole clusters: 2847 × 512 = 1457664.
  ASSERT_EQ(disk_free_space('A', space), 0);
  EXPECT_EQ(space.total_bytes(), 1457664);
}

TEST_F(DosFs, FixedDiskFreeSpaceComesFromTheHost) {
  DiskSpace space;
  ASSERT_EQ(disk_free_space('C', space), 0);
  // The real figures depend on the machine running the test, so only relations that hold on any
  // disk are checked.
  EXPECT_GT(space.total_bytes(), 0);
  EXPECT_LE(space.free_bytes(), space.total_bytes());
  ASSERT_EQ(disk_free_space(0, space), 0);   // the current drive
  EXPECT_GT(space.total_bytes(), 0);
  ASSERT_EQ(path_free_space("C:\\NOT\\YET\\THERE", space), 0);   // measured where it would be
  EXPECT_GT(space.total_bytes(), 0);
}

// Runs its tests once per attribute store: the parameter true selects the side file .dos_attrib,
// false the store labelled Xattr. The switch is process-wide, so TearDown sets it to false again
// and later tests do not inherit the side file.
class DosAttributes : public SysFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SysFixture::SetUp();
    set_attribute_side_file_for_test(GetParam());
  }
  void TearDown() override {
    set_attribute_side_file_for_test(false);
    SysFixture::TearDown();
  }
};

TEST_P(DosAttributes, ReadOnlyIsWritePermissionAndTheRestIsStored) {
  write_file("c/co/Tlv4Acct.db", "data");
  uint8_t attr = 0;
  ASSERT_EQ(get_attributes("C:\\CO\\TLV4ACCT.DB", attr), 0);
  EXPECT_EQ(attr, kAttrArchive);   // never set: archive, as for a new DOS file

  ASSERT_EQ(set_attributes("C:\\CO\\TLV4ACCT.DB", kAttrReadOnly | kAttrHidden | kAttrSystem), 0);
  // Read-only is not merely recorded: the owner's write permission on the host file must be gone
  // as well.
  EXPECT_EQ(std::filesystem::status(path("c/co/Tlv4Acct.db")).permissions() &
                std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  ASSERT_EQ(get_attributes("C:\\CO\\TLV4ACCT.DB", attr), 0);
  EXPECT_EQ(attr, kAttrReadOnly | kAttrHidden | kAttrSystem);
  // The side file appears in the file's own directory, and only when that store is selected.
  EXPECT_EQ(std::filesystem::exists(path("c/co/.dos_attrib")), GetParam());

  // A read-only file refuses writing and deleting, as on DOS.
  DosFile f;
  EXPECT_EQ(f.open("C:\\CO\\TLV4ACCT.DB", OpenMode::kWrite), kErrAccessDenied);
  EXPECT_EQ(f.create("C:\\CO\\TLV4ACCT.DB"), kErrAccessDenied);
  EXPECT_EQ(f.open("C:\\CO\\TLV4ACCT.DB", OpenMode::kRead), 0);
  f.close();
  EXPECT_EQ(delete_file("C:\\CO\\TLV4ACCT.DB"), kErrAccessDenied);
  // The modes are those of the C access call: 2 asks for writing, 4 for reading.
  EXPECT_EQ(access_test("C:\\CO\\TLV4ACCT.DB", 2), kErrAccessDenied);
  EXPECT_EQ(access_test("C:\\CO\\TLV4ACCT.DB", 4), 0);

  // Renaming keeps the stored set; the side file never shows in listings.
  ASSERT_EQ(rename_file("C:\\CO\\TLV4ACCT.DB", "C:\\CO\\Renamed.db"), 0);
  ASSERT_EQ(get_attributes("C:\\CO\\RENAMED.DB", attr), 0);
  EXPECT_EQ(attr, kAttrReadOnly | kAttrHidden | kAttrSystem);
  FindData fd;
  std::vector<std::string> names;
  // 0xFF asks for every kind of entry, so a side file missing from the result is held back by the
  // listing itself and not by an attribute filter.
  for (int rc = find_first("C:\\CO\\*.*", 0xFF, fd); rc == 0; rc = find_next(fd)) names.push_back(fd.name);
  EXPECT_EQ(names, std::vector<std::string>{"Renamed.db"});

  // Clearing the attributes also gives write permission back, without which the delete below would
  // be refused.
  ASSERT_EQ(set_attributes("C:\\CO\\RENAMED.DB", kAttrNormal), 0);
  ASSERT_EQ(get_attributes("C:\\CO\\RENAMED.DB", attr), 0);
  EXPECT_EQ(attr, kAttrNormal);
  EXPECT_EQ(delete_file("C:\\CO\\RENAMED.DB"), 0);
  // Removing a directory needs it empty, so success shows that the side file went away with the
  // last attributes or the last file.
  EXPECT_EQ(remove_directory("C:\\CO"), 0);   // no side file left behind
  EXPECT_FALSE(std::filesystem::exists(path("c/co")));
}

INSTANTIATE_TEST_SUITE_P(Store, DosAttributes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SideFile" : "Xattr"; });

TEST_F(DosFs, RenameDeleteAndDirectoriesAnswerDosErrors) {
  write_file("c/co/a.db", "a");
  write_file("c/co/b.db", "b");
  write_file("a/x.db", "x");
  EXPECT_EQ(rename_file("C:\\CO\\A.DB", "C:\\CO\\B.DB"), kErrAccessDenied);   // target exists
  EXPECT_EQ(read_file(path("c/co/b.db")), "b");
  EXPECT_EQ(rename_file("C:\\CO\\NONE.DB", "C:\\CO\\C.DB"), kErrFileNotFound);
  EXPECT_EQ(rename_file("C:\\CO\\A.DB", "C:\\NONE\\C.DB"), kErrPathNotFound);
  // Both drives lie on one host file system here, where a plain rename would work. The error has
  // to come from comparing the drives.
  EXPECT_EQ(rename_file("C:\\CO\\A.DB", "A:\\A.DB"), kErrNotSameDevice);
  // The target name already finds a file, but it is the source itself, so this is not the "target
  // exists" case above.
  EXPECT_EQ(rename_file("C:\\CO\\A.DB", "C:\\CO\\A.Db"), 0);   // new spelling of the same name
  EXPECT_TRUE(std::filesystem::exists(path("c/co/A.Db")));
  EXPECT_EQ(rename_file("C:\\CO\\A.DB", "C:\\CO\\C.DB"), 0);
  EXPECT_EQ(read_file(path("c/co/C.DB")), "a");

  EXPECT_EQ(delete_file("C:\\CO\\NONE.DB"), kErrFileNotFound);
  EXPECT_EQ(delete_file("C:\\NONE\\X.DB"), kErrPathNotFound);
  EXPECT_EQ(delete_file("C:\\CO"), kErrAccessDenied);

  EXPECT_EQ(make_directory("C:\\CO"), kErrAccessDenied);
  EXPECT_EQ(make_directory("C:\\NONE\\SUB"), kErrPathNotFound);
  EXPECT_EQ(remove_directory("C:\\CO"), kErrAccessDenied);   // not empty
  EXPECT_EQ(remove_directory("C:\\NONE"), kErrPathNotFound);
  ASSERT_EQ(make_directory("C:\\CO\\Sub"), 0);
  // This moves the process into Sub, which makes the removal fail next; changing back to the root
  // is what lets the second attempt succeed.
  ASSERT_EQ(change_directory("C:\\CO\\SUB"), 0);
  EXPECT_EQ(remove_directory("C:\\CO\\SUB"), kErrCurrentDirectory);
  ASSERT_EQ(change_directory("C:\\"), 0);
  EXPECT_EQ(remove_directory("C:\\CO\\SUB"), 0);

  EXPECT_TRUE(file_exists("c:\\co\\c.db"));
  EXPECT_FALSE(file_exists("C:\\CO"));
  EXPECT_TRUE(directory_exists("C:\\CO"));
  EXPECT_FALSE(directory_exists("C:\\CO\\C.DB"));
  // Mode 0 asks only whether the name exists, and the two errors tell a missing last component
  // from a missing directory.
  EXPECT_EQ(access_test("C:\\CO\\NONE", 0), kErrFileNotFound);
  EXPECT_EQ(access_test("C:\\NONE\\NONE", 0), kErrPathNotFound);
}

TEST_F(DosFs, FileDatesAndStatus) {
  write_file("c/f.db", "abc");
  // 23 Dec 2026 14:31:58 local time.
  uint16_t date = uint16_t(((2026 - 1980) << 9) | (12 << 5) | 23);
  // DOS time counts seconds in steps of two: 58 is stored as 29, giving 28672 + 992 + 29 = 29693.
  // An even second is used so that the value survives the trip back unchanged.
  uint16_t time = uint16_t((14 << 11) | (31 << 5) | (58 / 2));
  ASSERT_EQ(set_file_time("C:\\F.DB", date, time), 0);
  uint16_t d = 0, t = 0;
  ASSERT_EQ(get_file_time("C:\\F.DB", d, t), 0);
  EXPECT_EQ(d, date);
  EXPECT_EQ(t, time);

  struct tm tm {};
  tm.tm_year = 126;
  tm.tm_mon = 11;
  tm.tm_mday = 23;
  tm.tm_hour = 14;
  tm.tm_min = 31;
  tm.tm_sec = 58;
  // -1 lets mktime work out whether daylight saving applies, so the expected seconds fit whatever
  // time zone the test runs in.
  tm.tm_isdst = -1;
  int64_t seconds = mktime(&tm);
  EXPECT_EQ(from_dos_date_time(date, time), seconds);
  EXPECT_EQ(to_dos_date(seconds), date);
  EXPECT_EQ(to_dos_time(seconds), time);

  DosFile h;
  ASSERT_EQ(h.open("C:\\F.DB", OpenMode::kReadWrite), 0);
  // One less in the packed time is two seconds earlier, 14:31:56, set and read back through the
  // open handle.
  ASSERT_EQ(h.set_time(date, uint16_t(time - 1)), 0);
  ASSERT_EQ(h.get_time(d, t), 0);
  EXPECT_EQ(t, time - 1);
  h.close();

  ASSERT_EQ(set_file_mtime("C:\\F.DB", 1000000000), 0);
  FileStatus st;
  ASSERT_EQ(file_status("C:\\F.DB", st), 0);
  EXPECT_EQ(st.modify_time, 1000000000);
  EXPECT_EQ(st.size, 3);
  // The top four bits of the mode hold the file type: 0x8000 for a regular file and 0x4000 for a
  // directory, as in the host's stat.
  EXPECT_EQ(st.mode & 0xF000, 0x8000u);
  ASSERT_EQ(file_status("C:\\", st), 0);
  EXPECT_EQ(st.mode & 0xF000, 0x4000u);
  EXPECT_EQ(file_status("C:\\NONE", st), kErrFileNotFound);
}

TEST_F(DosFs, CurrentDriveAndDirectory) {
  std::filesystem::create_directories(path("c/Tlv4/Acme"));
  ASSERT_EQ(change_directory("C:\\TLV4\\ACME"), 0);
  EXPECT_EQ(current_drive(), 'C');
  // The answer uses the spelling on disk, not the one passed to change_directory, and a failed
  // change leaves it as it was.
  EXPECT_EQ(current_directory(), "C:\\Tlv4\\Acme");
  EXPECT_EQ(change_directory("C:\\NONE"), kErrPathNotFound);
  EXPECT_EQ(current_directory(), "C:\\Tlv4\\Acme");

  // Each drive keeps its own current directory. A: has not been visited and starts at its root,
  // and C: is found at \Tlv4\Acme again on return.
  ASSERT_EQ(set_current_drive('A'), 0);
  EXPECT_EQ(current_drive(), 'A');
  EXPECT_EQ(current_directory(), "A:\\");
  ASSERT_EQ(set_current_drive('c'), 0);   // back where C: was
  EXPECT_EQ(current_directory(), "C:\\Tlv4\\Acme");
  EXPECT_EQ(set_current_drive('F'), kErrNotReady);

  // A drive-relative path starts from the drive's current directory.
  write_file("c/Tlv4/Acme/here.db", "");
  std::string host;
  EXPECT_EQ(resolve_path("C:HERE.DB", host), 0);
  EXPECT_EQ(host, path("c/Tlv4/Acme/here.db"));

  // Moving the process directly, without change_directory, shows that the answer follows the real
  // working directory.
  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_EQ(current_directory(), "/");   // outside every drive: the host path
}

TEST_F(DosFs, FilesReadWriteSeekAndCreateNew) {
  DosFile f;
  ASSERT_EQ(f.create("C:\\Data.bin"), 0);
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  size_t done = 0;
  ASSERT_EQ(f.write(bytes, done), 0);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(f.size(), 5);
  EXPECT_EQ(f.commit(), 0);
  f.close();
  // The first close gives up the handle, so a second one is an error and not a silent success.
  EXPECT_EQ(f.close(), kErrInvalidHandle);

  DosFile g;
  EXPECT_EQ(g.create_new("C:\\DATA.BIN"), kErrFileExists);
  ASSERT_EQ(g.open("c:\\data.BIN", OpenMode::kReadWrite), 0);
  int64_t pos = 0;
  // Two bytes back from the end of five is position 3, so the read into an eight-byte buffer
  // returns 4 and 5. Reaching the end early is code 0 with done at 2.
  ASSERT_EQ(g.seek(-2, SeekFrom::kEnd, pos), 0);
  EXPECT_EQ(pos, 3);
  uint8_t buf[8] = {};
  ASSERT_EQ(g.read(buf, done), 0);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(buf[1], 5);
  // Moving hands over the open file and leaves g closed but usable; the failed opens below go
  // through it, and so does the last create.
  DosFile moved = std::move(g);
  EXPECT_FALSE(g.is_open());
  EXPECT_TRUE(moved.is_open());
  EXPECT_EQ(g.open("C:\\NONE.BIN", OpenMode::kRead), kErrFileNotFound);
  EXPECT_EQ(g.open("C:\\NONE\\X.BIN", OpenMode::kRead), kErrPathNotFound);
  EXPECT_EQ(g.open("C:\\", OpenMode::kRead), kErrAccessDenied);
  EXPECT_EQ(g.create("C:\\NONE\\X.BIN"), kErrPathNotFound);
  EXPECT_EQ(g.create_new("C:\\Fresh.bin", kAttrReadOnly), 0);
  g.close();
  uint8_t attr = 0;
  ASSERT_EQ(get_attributes("C:\\FRESH.BIN", attr), 0);
  EXPECT_EQ(attr & kAttrReadOnly, kAttrReadOnly);
}
