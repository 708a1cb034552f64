// The backup set: the byte layout of TVO4BACK.@@@ and the stream of file
// entries that runs through the disks of a set. Any later version of the
// program must read these bytes back, so every offset here is part of the
// stored format and never changes.
//
// A set is one file TVO4BACK.@@@ per disk. Each begins with a 78-byte disk
// header; behind it lies a part of one continuous stream of file entries
// (a 96-byte file record, the file's data, a 2-byte checksum). The stream
// goes on behind the header of the next disk exactly where the previous
// disk's file ended: an entry, its record included, may be cut anywhere.
// All numbers are little-endian.
//
// SetWriter and SetReader do the stream; the disks themselves (prompting,
// erasing, creating the set file) are behind the DiskWriter and DiskReader
// interfaces, so the stream is tested on its own and the backup program
// decides what a disk is.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace backup_set {

inline constexpr char kSetFileName[] = "TVO4BACK.@@@";

constexpr int kHeaderSize = 78;
constexpr int kRecordSize = 96;
constexpr int kChecksumSize = 2;
constexpr int kBlockSize = 2048;       // disks are written in whole blocks
constexpr int kBufferSize = 30816;     // the transfer buffer
constexpr int kReadPiece = 65536;      // what a restore reads at once
constexpr uint16_t kFormatVersion = 2;
// Sizes and offsets are stored as signed 32-bit numbers.
constexpr int64_t kLargestFile = 0x7FFFFFFF;

// ---- Disk header (78 bytes) -------------------------------------------------
constexpr int kHdVersion = 0;       // word, always 2
constexpr int kHdDisk = 2;          // word, 1 for the first disk
constexpr int kHdFirstRecord = 4;   // long: offset in this disk's file of the first record that begins on it; 0 none
constexpr int kHdLast = 8;          // 'Y' last disk, 'N' another follows
constexpr int kHdStarted = 9;       // long: seconds since 1970 when the disk's file was started
                                    // 13..77 zero

struct DiskHeader {
  uint16_t version = kFormatVersion;
  uint16_t disk = 1;
  int32_t first_record = 0;
  bool last = false;
  int32_t started = 0;
};
void encode_header(const DiskHeader& header, std::span<uint8_t, kHeaderSize> out);
DiskHeader decode_header(std::span<const uint8_t, kHeaderSize> in);

// ---- File record (96 bytes) ---------------------------------------------------
constexpr int kFrName = 0;          // 55: name and extension, capitals, zero-terminated
constexpr int kFrNameSize = 55;
constexpr int kFrBackedUp = 55;     // long
constexpr int kFrAttributes = 59;   // word: DOS attributes
constexpr int kFrDevice = 61;       // words: the file's status
constexpr int kFrSerial = 63;
constexpr int kFrMode = 65;         // 0x4000 directory, 0x8000 regular, 0x2000 character device
constexpr int kFrLinks = 67;
constexpr int kFrOwner = 69;
constexpr int kFrGroup = 71;
constexpr int kFrSpecial = 73;
constexpr int kFrSize = 75;         // longs
constexpr int kFrAccessed = 79;
constexpr int kFrModified = 83;
constexpr int kFrCreated = 87;
constexpr int kFrDataLength = 91;   // long: the size again; 0 for a directory
constexpr int kFrEnd = 95;          // 'N'

constexpr uint16_t kModeDirectory = 0x4000;
constexpr uint16_t kModeRegular = 0x8000;
constexpr uint16_t kModeCharDevice = 0x2000;

struct FileRecord {
  std::string name;
  int32_t backed_up = 0;
  uint16_t attributes = 0;
  uint16_t device = 0, serial = 0, mode = kModeRegular, links = 1, owner = 0, group = 0, special = 0;
  int32_t size = 0;
  int32_t accessed = 0, modified = 0, created = 0;
  int32_t data_length = 0;
  bool is_directory() const { return (mode & kModeDirectory) != 0; }
};
// The name is written in capitals; the bytes behind its zero are zero.
void encode_record(const FileRecord& record, std::span<uint8_t, kRecordSize> out);
// False when the name has no terminating zero within its 55 bytes or the
// data length is negative.
bool decode_record(std::span<const uint8_t, kRecordSize> in, FileRecord& record);

// The 16-bit sum of the bytes, each taken as a signed 8-bit value, added
// to `sum` (the running checksum of a file read in pieces).
uint16_t checksum(std::span<const uint8_t> data, uint16_t sum = 0);

// ---- Disks ------------------------------------------------------------------
// What a set's disks are: diskettes that are prompted for, or one file on
// a fixed disk. Statuses are the caller's own (0 success): SetWriter and
// SetReader give them back as they came.

class DiskWriter {
 public:
  virtual ~DiskWriter() = default;
  // A new disk with its set file created and `header` written at its
  // start. The writer owns the disk until end_disk.
  virtual int start_disk(const DiskHeader& header) = 0;
  // Writes as much of data as the disk holds: done < data.size() with
  // status 0 means the disk is full.
  virtual int write(std::span<const uint8_t> data, size_t& done) = 0;
  // Rewrites the header at the start of the disk's file and closes it.
  virtual int end_disk(const DiskHeader& header) = 0;
  // Whether a full disk may be followed by another (diskettes).
  virtual bool spans() const = 0;
  // The status of a full disk that may not be followed (it reports it).
  virtual int full_status() = 0;
  // Seconds since 1970, for the disk headers.
  virtual int32_t now() const = 0;
};

class DiskReader {
 public:
  virtual ~DiskReader() = default;
  // Opens disk `number` and reads its header (validated by the caller of
  // SetReader through the header it gets back).
  virtual int open_disk(int number, DiskHeader& header) = 0;
  // Reads up to buffer.size() bytes behind the header; done 0 at the end
  // of this disk's file.
  virtual int read(std::span<uint8_t> buffer, size_t& done) = 0;
  virtual int close_disk() = 0;
};

// ---- Writing the stream ---------------------------------------------------------

// Statuses of the stream itself (the disks' statuses pass through).
constexpr int kSetUnexpectedEnd = -100;   // the stream ends inside an entry
constexpr int kSetBadRecord = -101;       // a file record that cannot be read
constexpr int kSetBadChecksum = -102;
constexpr int kSetTooLarge = -103;        // a file of more than kLargestFile bytes
constexpr int kSetWrongVersion = -104;    // a disk of another format version

class SetWriter {
 public:
  explicit SetWriter(DiskWriter& disks);
  // Starts disk 1.
  int begin();
  // One entry: the record (its data length set), then its data in pieces,
  // then end_entry writes the checksum of what was given.
  int begin_entry(const FileRecord& record);
  int entry_data(std::span<const uint8_t> data);
  int end_entry();
  // Writes what is left and ends the last disk ('Y').
  int finish();
  int disks_started() const { return header_.disk; }

 private:
  int append(std::span<const uint8_t> data);
  int flush_blocks(bool all);
  int write_out(std::span<const uint8_t> data);

  DiskWriter& disks_;
  std::vector<uint8_t> buffer_;
  size_t fill_ = 0;
  DiskHeader header_;
  int64_t stream_at_ = 0;       // stream offset of buffer_[0]
  int64_t disk_stream_start_ = 0;  // stream offset of the first byte on this disk
  std::vector<int64_t> record_starts_;  // records buffered but not yet on a disk
  uint16_t sum_ = 0;
  int64_t left_ = 0;            // data bytes of the entry still expected
  bool in_entry_ = false;
};

// ---- Reading the stream ------------------------------------------------------------

class SetReader {
 public:
  explicit SetReader(DiskReader& disks);
  // Opens disk 1.
  int begin();
  // The next entry's record: 0, or 1 at the end of the set (no entry
  // begins there), or an error.
  int next_entry(FileRecord& record);
  // Reads the entry's data in pieces: done 0 when all of it was read.
  // The checksum is compared when the data ends: kSetBadChecksum.
  int entry_data(std::span<uint8_t> buffer, size_t& done);
  // Reads over what is left of the entry's data and its checksum.
  int skip_entry();
  const DiskHeader& header() const { return header_; }

 private:
  int read_exact(uint8_t* out, size_t length, bool& at_end);
  int fill();

  DiskReader& disks_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, filled_ = 0;
  DiskHeader header_;
  int disk_ = 0;
  int64_t left_ = 0;
  uint16_t sum_ = 0;
  bool in_entry_ = false;
  bool ended_ = false;      // the last disk is exhausted
};

}  // namespace backup_set
