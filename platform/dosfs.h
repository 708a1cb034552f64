// Files and drives: the DOS file services (interrupt 21h) over the host's
// file system.
//
// Paths. Programs build DOS paths ("C:\TLV4\ACME\Tlv4Acct.db"). Both "\"
// and "/" separate components. A drive letter maps through the drive map,
// the setting TLV4DRIVES ("A=/media/floppy;C=/home/me/dos"; letters in
// either case, ";" between entries, a leading "~/" is the user's home);
// C: defaults to the user's home ($HOME)
// when the map does not name it. A path without a drive letter is a host
// path ("/tmp/x", "\tmp\x", "sub\file", relative to the host's working
// directory). Every component is matched without regard to case against
// what exists; a component that does not exist keeps the spelling given,
// so new files and directories get the caller's spelling. "." and ".."
// components are taken as DOS takes them; ".." never climbs above the root
// of a mapped drive.
//
// Drives. A and B are diskette drives: their mapped directories have a
// capacity (setting TLV4FLOPPY_BYTES, default 1,457,664 bytes) counted in
// 512-byte clusters, so writes stop short when a diskette is full, just as
// multi-diskette backups expect. A letter with no mapping, or whose mapped
// directory is missing (the diskette is out, the network drive is gone),
// is "not ready" (21). A letter that is not A-Z is an invalid drive (15).
//
// All functions return 0 or a DOS error code (below) as an int; settings
// are read at each call, so tests can change them between calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// DOS error codes.
constexpr int kDosOk = 0;
constexpr int kErrInvalidFunction = 1;
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyFiles = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrInvalidHandle = 6;
constexpr int kErrMemoryDamaged = 7;   // memory control blocks destroyed
constexpr int kErrNoMemory = 8;
constexpr int kErrBadFormat = 11;      // a program that is not executable
constexpr int kErrInvalidDrive = 15;
constexpr int kErrCurrentDirectory = 16;  // removing the current directory
constexpr int kErrNotSameDevice = 17;
constexpr int kErrNoMoreFiles = 18;
constexpr int kErrNotReady = 21;
constexpr int kErrLockViolation = 33;
constexpr int kErrWriteFault = 29;
constexpr int kErrReadFault = 30;
constexpr int kErrDiskFull = 39;
constexpr int kErrFileExists = 80;

// DOS file attributes.
constexpr uint8_t kAttrNormal = 0x00;
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

constexpr int64_t kDefaultFloppyBytes = 1457664;

// ---- Path mapping -------------------------------------------------------

// Maps a DOS path to a host path, resolving each component without regard
// to case. Returns 0 when the whole path exists, 2 when all but the last
// component exist (host holds the path to create, last component in the
// given spelling), 3 when a directory on the way is missing (host holds
// the best guess), 15 or 21 for a bad or not-ready drive (host empty).
int resolve_path(std::string_view dos_path, std::string& host);
// The same, for callers that only want the host path ("" on 15 and 21).
std::string host_path(std::string_view dos_path);

// The drive letter a DOS path names (upper case), or 0 when it has none.
char path_drive(std::string_view dos_path);

// ---- Drives -------------------------------------------------------------

// Host directory a drive letter maps to ("" when it has none).
std::string drive_root(char drive);
// True for A and B.
bool is_diskette_drive(char drive);
// True when the letter is A-Z and the drive map names it (C always, with
// its default); A and B count as present on every machine.
bool drive_exists(char drive);
// 0 when the drive answers (mapped and its directory is there), 21 when
// not ready, 15 for a letter outside A-Z.
int drive_ready(char drive);
// Capacity of a diskette drive in bytes (TLV4FLOPPY_BYTES).
int64_t diskette_capacity();

// Interrupt 21h function 36h. Byte figures are the product of the cluster
// figures; diskettes report capacity minus what their files use.
struct DiskSpace {
  uint32_t free_clusters = 0;
  uint32_t total_clusters = 0;
  uint32_t sectors_per_cluster = 0;
  uint32_t bytes_per_sector = 0;
  int64_t free_bytes() const;
  int64_t total_bytes() const;
};
// drive 0 means the current drive (the host's working directory).
int disk_free_space(char drive, DiskSpace& space);
// Free space of the file system that holds a DOS path (a path without a
// drive letter is measured on the host file system that holds it).
int path_free_space(std::string_view dos_path, DiskSpace& space);

// ---- Current drive and directory ----------------------------------------

// The drive whose mapped directory holds the host's working directory
// (the longest match), or 'C' when none does.
char current_drive();
// Makes `drive` current: the working directory becomes the directory last
// made current on it (its root at first). 15 or 21 on a bad drive.
int set_current_drive(char drive);
// The current directory as a DOS path ("C:\TLV4\ACME") when it lies on a
// mapped drive, otherwise as a host path.
std::string current_directory();
// chdir: 0, 3 (path not found) or 21/15.
int change_directory(std::string_view dos_path);

// ---- Directory entries --------------------------------------------------

// Existence checks (the DOS access test): true when the path resolves and
// names a file (file_exists) or a directory (directory_exists).
bool file_exists(std::string_view dos_path);
bool directory_exists(std::string_view dos_path);
// access(): mode 0 existence, 2 write, 4 read, 6 both. 0, 2, 3, 5, 21, 15.
int access_test(std::string_view dos_path, int mode);

int make_directory(std::string_view dos_path);    // 5 when it exists already
// Why the host refused a call: its error number (errno; 0 when the drive
// itself was the trouble) and the host path the DOS path stands for (the
// drive's mapped directory when the drive is not ready).
struct HostReason {
  int error = 0;
  std::string path;
};
// make_directory, with the host's reason when it fails.
int make_directory(std::string_view dos_path, HostReason& why);
int remove_directory(std::string_view dos_path);  // 5 when not empty, 16 when current
// Erases everything below a directory (a diskette's files and
// subdirectories), read-only files included, following no links (a link
// is removed, never what it points to) and staying on the directory's own
// file system (a file system mounted below it is left alone). The
// directory itself stays. 0, 3 when it is missing, or the first error.
int erase_directory_contents(std::string_view dos_path);
// Deletes a file: 2 not found, 5 read-only or a directory.
int delete_file(std::string_view dos_path);
// Renames or moves within one drive: 2 source missing, 5 target exists,
// 17 across drives or file systems.
int rename_file(std::string_view old_path, std::string_view new_path);
// Puts a new file in place of a regular file (or where none is) in one
// step, so that a reader sees the old file or the new one, never half of
// either: 2 source missing, 5 when the target is not a regular file, 17
// across drives or file systems.
int replace_file(std::string_view new_file, std::string_view target);

// Attributes (interrupt 21h function 43h). Read-only is the host's write
// permission; hidden, system and archive are kept in the extended attribute
// "user.dos_attrib" (one byte), or, where the file system has none, in a
// hidden side file ".dos_attrib" of the directory (never listed). A file
// that never had attributes set reports archive (as DOS does for new files).
int get_attributes(std::string_view dos_path, uint8_t& attributes);
// Sets read-only, hidden, system and archive; other bits are ignored.
int set_attributes(std::string_view dos_path, uint8_t attributes);
// Test hook: keep attribute sets in the side file even where extended
// attributes work.
void set_attribute_side_file_for_test(bool side_file);

// File date and time in DOS form: date = (year - 1980) << 9 | month << 5 |
// day, time = hour << 11 | minute << 5 | second / 2; local time.
int get_file_time(std::string_view dos_path, uint16_t& dos_date, uint16_t& dos_time);
int set_file_time(std::string_view dos_path, uint16_t dos_date, uint16_t dos_time);
// The same with seconds since 1970 (modification time).
int set_file_mtime(std::string_view dos_path, int64_t seconds);
uint16_t to_dos_date(int64_t seconds);
uint16_t to_dos_time(int64_t seconds);
int64_t from_dos_date_time(uint16_t dos_date, uint16_t dos_time);

// stat(): what the backup set records of a file.
struct FileStatus {
  uint64_t device = 0;
  uint64_t serial = 0;
  uint32_t mode = 0;      // 0x4000 directory, 0x8000 regular, 0x2000 char device, + permissions
  uint32_t links = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint64_t special_device = 0;
  int64_t size = 0;
  int64_t access_time = 0;
  int64_t modify_time = 0;
  int64_t change_time = 0;
};
int file_status(std::string_view dos_path, FileStatus& status);

// ---- Listing with wildcards (find first / find next) ---------------------

// One directory entry as find first/next return it.
struct FindEntry {
  std::string name;       // the host spelling
  uint8_t attributes = 0;
  int64_t size = 0;
  uint16_t dos_date = 0;
  uint16_t dos_time = 0;
};
// The current entry and the search state (the DTA's reserved part).
struct FindData : FindEntry {
  std::vector<FindEntry> pending;
  size_t next = 0;
};

// Interrupt 21h function 4Eh: the pattern is a DOS path whose last component
// may hold "*" and "?" ("C:\TLV4\ACME\tlv4*.db", "A:\*.*"); names match
// without regard to case; "*.*" matches every name, "NAME.*" also "NAME".
// Normal and read-only files are always found; hidden, system and
// directory entries only when their bits are in `search_attributes`; "."
// and ".." are never returned. Entries come in name order. 0, 18 (no match),
// 3 (directory missing), 15/21.
int find_first(std::string_view pattern, uint8_t search_attributes, FindData& found);
// Function 4Fh: the next entry into `found`, or 18 when there is none.
int find_next(FindData& found);
// True when `name` matches the DOS wildcard `pattern` (without regard to case).
bool wildcard_match(std::string_view pattern, std::string_view name);

// ---- File handles (functions 3Ch-42h, 68h) --------------------------------

enum class OpenMode { kRead = 0, kWrite = 1, kReadWrite = 2 };
// Sharing of an open (the share bits of function 3Dh): with kDenyWrite no
// other open that asks for sharing may write the file while this one is
// open. Held as an open-file-description lock over the whole file (a write
// lock for an open that writes, a read lock otherwise), so it holds across
// processes and goes with the open; a conflicting open answers 5, as DOS
// answers a sharing violation. Opens without sharing are not stopped.
enum class Share { kCompatible = 0, kDenyWrite = 1 };
enum class SeekFrom { kStart = 0, kCurrent = 1, kEnd = 2 };

// An open file, closed when it goes out of scope. Writes to a diskette
// drive stop short (0 with fewer bytes written) when the diskette is full,
// as DOS writes do; so do writes on a full host file system.
class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Opens an existing file: 2, 3, 5 (read-only file opened for writing, a
  // directory), 15/21.
  int open(std::string_view dos_path, OpenMode mode, Share share = Share::kCompatible);
  // Creates or truncates (function 3Ch) with the given attributes: 3, 5
  // (an existing read-only file), 15/21.
  int create(std::string_view dos_path, uint8_t attributes = kAttrNormal);
  // Creates only when the file does not exist yet (function 5Bh): 80 when it does.
  int create_new(std::string_view dos_path, uint8_t attributes = kAttrNormal);

  int read(std::span<uint8_t> buffer, size_t& done);
  int write(std::span<const uint8_t> data, size_t& done);
  int seek(int64_t offset, SeekFrom from, int64_t& position);
  // Date and time of the open file (function 57h), in DOS form or as
  // seconds since 1970.
  int get_time(uint16_t& dos_date, uint16_t& dos_time) const;
  int set_time(uint16_t dos_date, uint16_t dos_time);
  int set_mtime(int64_t seconds);
  int commit();        // function 68h: flushes to the device
  // Starts writing what was written so far to the device without waiting
  // for it, so that a later commit (of this or another handle on the
  // file) has less to wait for. 0 or 6.
  int flush_ahead();
  int close();         // 0 or 6 when not open
  int64_t size() const;
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return host_; }

 private:
  int fd_ = -1;
  bool diskette_ = false;
  std::string host_;
  std::string root_;   // diskette root, for the capacity check
};

// A hold on a directory for work that only one program at a time may do
// in it (the host's advisory lock on the directory itself, which moves
// with it when it is renamed). Released when the object goes, or when the
// program ends however it ends.
class DirectoryClaim {
 public:
  DirectoryClaim() = default;
  ~DirectoryClaim();
  DirectoryClaim(const DirectoryClaim&) = delete;
  DirectoryClaim& operator=(const DirectoryClaim&) = delete;
  // 0; 3 when the directory is missing; 33 while another program holds it.
  int claim(std::string_view dos_path);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Flushes the system's file buffers (function 0Dh).
void flush_buffers();

}  // namespace plat
