// The backup set's bytes: checksums, the disk header and file record at
// their offsets, the stream cut across disks of any size and read back,
// and a reader fed damaged and random sets.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "lib/record.h"
#include "modules/files/backupset.h"

namespace {

using namespace backup_set;

// Bytes are added as signed values into a 16-bit sum that wraps around: 0xFF counts as -1 and
// gives 0xFFFF, 0x80 as -128 and gives 0xFF80, and 0xFF, 0xFF, 0x03 is -1 - 1 + 3 = 1. Adding them
// as unsigned bytes would give 0x0201 for that last case and fail.
TEST(BackupSet, Checksums) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint16_t sum;
  };
  const Case cases[] = {
      {{}, 0x0000},
      {{0xFF}, 0xFFFF},
      {{0x01, 0x02}, 0x0003},
      {{0x80}, 0xFF80},
      {{0x7F, 0x81}, 0x0000},
      {{0xFF, 0xFF, 0x03}, 0x0001},
  };
  for (const Case& c : cases) EXPECT_EQ(checksum(c.bytes), c.sum);
  // In pieces as in one.
  std::vector<uint8_t> all = {0x10, 0xF0, 0x99, 0x01, 0xFE};
  uint16_t running = checksum(std::span(all).first(2));
  // The second argument is the sum so far, so data that arrives in blocks can be summed without
  // being held whole.
  EXPECT_EQ(checksum(std::span(all).subspan(2), running), checksum(all));
}

TEST(BackupSet, HeaderAndRecordAreTheStoredLayout) {
  DiskHeader h;
  h.disk = 3;
  h.first_record = 0x1234;
  h.last = true;
  h.started = 0x5566AABB;
  uint8_t bytes[kHeaderSize];
  // A filler other than zero, so that a byte the encoder leaves alone shows up in the loop below,
  // which wants zeros to the end of the header.
  std::memset(bytes, 0xEE, sizeof bytes);
  encode_header(h, bytes);
  // The offsets are plain numbers here and not the layout constants, so moving a field fails the
  // test even when encoder and decoder still agree with each other.
  EXPECT_EQ(get_u16(bytes + 0), 2);
  EXPECT_EQ(get_u16(bytes + 2), 3);
  EXPECT_EQ(get_i32(bytes + 4), 0x1234);
  EXPECT_EQ(bytes[8], 'Y');
  // The flag before it takes one byte, so this value lies at an odd offset and has to be read
  // bytewise, not through a cast pointer.
  EXPECT_EQ(get_u32(bytes + 9), 0x5566AABBu);
  for (int i = 13; i < kHeaderSize; ++i) EXPECT_EQ(bytes[i], 0) << i;
  DiskHeader back = decode_header(bytes);
  EXPECT_EQ(back.disk, 3);
  EXPECT_TRUE(back.last);
  h.last = false;
  encode_header(h, bytes);
  EXPECT_EQ(bytes[8], 'N');

  FileRecord r;
  // Given in mixed case on purpose: the encoder stores it in capitals, and decoding gives back the
  // capitals, not the name as it was passed in.
  r.name = "Tlv4Acct.db";
  r.backed_up = 100;
  r.attributes = 0x21;
  r.mode = 0x81A4;
  r.size = 70000;
  r.modified = 200;
  r.data_length = 70000;
  uint8_t rec[kRecordSize];
  std::memset(rec, 0xEE, sizeof rec);
  encode_record(r, rec);
  EXPECT_STREQ(reinterpret_cast<char*>(rec), "TLV4ACCT.DB");
  EXPECT_EQ(get_i32(rec + 55), 100);
  EXPECT_EQ(get_u16(rec + 59), 0x21);
  EXPECT_EQ(get_u16(rec + 65), 0x81A4);
  EXPECT_EQ(get_i32(rec + 75), 70000);
  EXPECT_EQ(get_i32(rec + 83), 200);
  EXPECT_EQ(get_i32(rec + 91), 70000);
  EXPECT_EQ(rec[95], 'N');
  FileRecord read;
  ASSERT_TRUE(decode_record(rec, read));
  EXPECT_EQ(read.name, "TLV4ACCT.DB");
  EXPECT_EQ(read.data_length, 70000);
  // A name without its terminator within 55 bytes is no record.
  std::memset(rec, 'A', kFrNameSize);
  EXPECT_FALSE(decode_record(rec, read));
}

// Disks in memory, each holding at most `capacity` bytes (its header
// included).
struct MemoryDisks : DiskWriter, DiskReader {
  // The capacity must be at least kHeaderSize. write() subtracts the disk's present size from it
  // in unsigned arithmetic, so a smaller value would wrap around to a huge amount of room.
  explicit MemoryDisks(size_t capacity) : capacity(capacity) {}
  size_t capacity;
  std::vector<std::vector<uint8_t>> disks;
  // The place of the reader: `reading` is an index from 0 while disk numbers count from 1, and
  // `read_at` is an offset that includes the header. open_disk sets both, read moves the second.
  size_t reading = 0, read_at = 0;
  bool open = false;

  // Makes room for the header before any data, so offsets on the disk count from the header's
  // first byte. end_disk encodes the header again over the same bytes.
  int start_disk(const DiskHeader& header) override {
    disks.emplace_back(kHeaderSize);
    encode_header(header, std::span<uint8_t, kHeaderSize>(disks.back().data(), kHeaderSize));
    open = true;
    return 0;
  }
  // A full disk is told by a short count with status 0, not by an error. With a capacity of 3001
  // and 2900 bytes on the disk, a write of 1000 takes 101, and the other 899 belong on the next
  // disk.
  int write(std::span<const uint8_t> data, size_t& done) override {
    std::vector<uint8_t>& d = disks.back();
    done = std::min(data.size(), capacity - d.size());
    d.insert(d.end(), data.begin(), data.begin() + long(done));
    return 0;
  }
  int end_disk(const DiskHeader& header) override {
    encode_header(header, std::span<uint8_t, kHeaderSize>(disks.back().data(), kHeaderSize));
    open = false;
    return 0;
  }
  bool spans() const override { return true; }
  int full_status() override { return 99; }
  // A clock that depends only on the disks begun, 1000 before the first and 1001 after it, so the
  // sets come out the same on each run.
  int32_t now() const override { return 1000 + int32_t(disks.size()); }

  // Disks count from 1. The 98 for a disk that does not exist is this struct's own status, which
  // lets a test see that the reader hands on what its source reported.
  int open_disk(int number, DiskHeader& header) override {
    if (number < 1 || size_t(number) > disks.size()) return 98;
    reading = size_t(number - 1);
    read_at = kHeaderSize;
    header = decode_header(std::span<const uint8_t, kHeaderSize>(disks[reading].data(), kHeaderSize));
    return 0;
  }
  // At the end of the disk this gives 0 bytes with status 0. That is no error here: the reader has
  // to decide whether another disk follows.
  int read(std::span<uint8_t> buffer, size_t& done) override {
    const std::vector<uint8_t>& d = disks[reading];
    done = std::min(buffer.size(), d.size() - read_at);
    std::memcpy(buffer.data(), d.data() + read_at, done);
    read_at += done;
    return 0;
  }
  int close_disk() override { return 0; }
};

// The generator is seeded, so a failing case can be run again with the same bytes.
std::vector<uint8_t> pattern(size_t size, int seed) {
  std::vector<uint8_t> v(size);
  std::mt19937 rng(seed);
  for (uint8_t& b : v) b = uint8_t(rng());
  return v;
}

struct Entry {
  std::string name;
  std::vector<uint8_t> data;
};

// Keeps to the writer's order: begin, then begin_entry, the data and end_entry for each file, then
// finish. The length goes into the record before any data is passed, and an empty file makes no
// entry_data call. A failed ASSERT leaves only this function, so the caller still runs on.
void write_set(MemoryDisks& disks, const std::vector<Entry>& entries, size_t piece = 1000) {
  SetWriter w(disks);
  ASSERT_EQ(w.begin(), 0);
  for (const Entry& e : entries) {
    FileRecord r;
    r.name = e.name;
    r.size = r.data_length = int32_t(e.data.size());
    ASSERT_EQ(w.begin_entry(r), 0);
    for (size_t at = 0; at < e.data.size(); at += piece)
      ASSERT_EQ(w.entry_data(std::span(e.data).subspan(at, std::min(piece, e.data.size() - at))), 0);
    ASSERT_EQ(w.end_entry(), 0);
  }
  ASSERT_EQ(w.finish(), 0);
}

// Reads until next_entry answers 1, the normal end of a set, which is turned into status 0. Any
// other status is passed to the caller with the entries completed before it; the entry being read
// at that moment is dropped.
std::vector<Entry> read_set(MemoryDisks& disks, int& status) {
  std::vector<Entry> out;
  SetReader r(disks);
  status = r.begin();
  if (status) return out;
  for (;;) {
    FileRecord rec;
    status = r.next_entry(rec);
    if (status == 1) {
      status = 0;
      return out;
    }
    if (status) return out;
    Entry e{rec.name, {}};
    // The size differs from the pieces of 1000 used for writing, so that nothing can depend on
    // reads and writes meeting at the same places.
    uint8_t buf[777];
    size_t done = 0;
    while ((status = r.entry_data(buf, done)) == 0 && done > 0) e.data.insert(e.data.end(), buf, buf + done);
    if (status) return out;
    out.push_back(std::move(e));
  }
}

// With kHeaderSize + 50 each disk takes only 50 bytes of the stream, so even a file record is cut
// across disks, while 1 << 20 holds the whole set on one. The empty file and the file of one byte
// are the edge cases of the data.
TEST(BackupSet, StreamSpansDisksOfAnySizeAndReadsBack) {
  const std::vector<Entry> entries = {
      {"TLV4GNRL.DB", pattern(5000, 1)},
      {"TLV4EMPT.DB", {}},
      {"TLV4ACCT.DB", pattern(40000, 2)},
      {"TLV4ONE.DB", {0xFF}},
      {"TLV4CUST.DB", pattern(2048 * 3, 3)},
  };
  // Capacities that cut the header-less stream inside records, inside
  // data, at block boundaries and not at all.
  for (size_t capacity : {size_t(kHeaderSize + 50), size_t(kHeaderSize + 2048), size_t(3001), size_t(4096),
                          size_t(10007), size_t(1 << 20)}) {
    SCOPED_TRACE(capacity);
    MemoryDisks disks(capacity);
    write_set(disks, entries);
    int status = -1;
    std::vector<Entry> back = read_set(disks, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(back.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(back[i].name, entries[i].name);
      EXPECT_EQ(back[i].data, entries[i].data) << entries[i].name;
    }
    // Headers: numbered from 1, the last one 'Y', every first-record
    // offset pointing at a record that begins on that disk.
    for (size_t d = 0; d < disks.disks.size(); ++d) {
      DiskHeader h = decode_header(std::span<const uint8_t, kHeaderSize>(disks.disks[d].data(), kHeaderSize));
      EXPECT_EQ(h.disk, d + 1);
      EXPECT_EQ(h.last, d + 1 == disks.disks.size());
      EXPECT_LE(disks.disks[d].size(), capacity);
      // 0 stands for no record beginning on this disk. It cannot be mistaken for an offset, as the
      // header lies there.
      if (h.first_record != 0) {
        // The record may be cut by the end of the disk.
        ASSERT_LT(size_t(h.first_record), disks.disks[d].size());
        // If only 2 bytes of the record fit on the disk, only "TL" is compared; the rest is on the
        // next disk.
        size_t present = std::min<size_t>(4, disks.disks[d].size() - size_t(h.first_record));
        EXPECT_EQ(std::memcmp(disks.disks[d].data() + h.first_record, "TLV4", present), 0) << "disk " << d + 1;
      }
    }
  }
}

// 20000 bytes at 4000 a disk need at least five disks. The only record is right behind the first
// header, so the others must say 0.
TEST(BackupSet, AFileLargerThanADiskLeavesMiddleHeadersWithoutARecord) {
  MemoryDisks disks(kHeaderSize + 4000);
  write_set(disks, {{"TLV4BIG.DB", pattern(20000, 4)}});
  ASSERT_GE(disks.disks.size(), 5u);
  for (size_t d = 0; d < disks.disks.size(); ++d) {
    DiskHeader h = decode_header(std::span<const uint8_t, kHeaderSize>(disks.disks[d].data(), kHeaderSize));
    EXPECT_EQ(h.first_record, d == 0 ? kHeaderSize : 0) << d;
  }
}

TEST(BackupSet, DamagedSetsAreReportedNotRead) {
  const std::vector<Entry> entries = {{"TLV4A.DB", pattern(3000, 5)}, {"TLV4B.DB", pattern(3000, 6)}};
  {
    MemoryDisks disks(1 << 20);
    write_set(disks, entries);
    // Byte 10 of the first file's data. One flipped bit moves the sum by a power of two, which 16
    // bits cannot lose.
    disks.disks[0][kHeaderSize + kRecordSize + 10] ^= 0x01;
    int status = 0;
    read_set(disks, status);
    EXPECT_EQ(status, kSetBadChecksum);
  }
  {
    MemoryDisks disks(1 << 20);
    write_set(disks, entries);
    // The header still says that this is the last disk, so the reader has nowhere to go for the
    // missing 100 bytes.
    disks.disks[0].resize(disks.disks[0].size() - 100);
    int status = 0;
    read_set(disks, status);
    EXPECT_EQ(status, kSetUnexpectedEnd);
  }
  {
    // A disk that says another follows when none does.
    MemoryDisks disks(1 << 20);
    write_set(disks, entries);
    disks.disks[0][kHdLast] = 'N';
    int status = 0;
    read_set(disks, status);
    EXPECT_EQ(status, 98);
  }
  {
    MemoryDisks disks(1 << 20);
    write_set(disks, entries);
    disks.disks[0][kHdVersion] = 3;
    int status = 0;
    read_set(disks, status);
    EXPECT_EQ(status, kSetWrongVersion);
  }
}

// The status is not checked, as random bytes may end in several ways; what counts is that read_set
// returns. One round in four leaves the headers random as well, the others get valid ones so that
// the reader comes past them.
TEST(BackupSet, RandomBytesNeverCrashTheReader) {
  std::mt19937 rng(20260314);
  for (int round = 0; round < 400; ++round) {
    MemoryDisks disks(1 << 20);
    size_t count = 1 + rng() % 3;
    for (size_t d = 0; d < count; ++d) {
      std::vector<uint8_t> disk(kHeaderSize + rng() % 3000);
      for (uint8_t& b : disk) b = uint8_t(rng());
      DiskHeader h;
      h.disk = uint16_t(d + 1);
      h.last = d + 1 == count;
      if (round % 4 != 0) encode_header(h, std::span<uint8_t, kHeaderSize>(disk.data(), kHeaderSize));
      // Now and then a plausible record, so the reader gets into the data.
      if (round % 3 == 0 && disk.size() >= kHeaderSize + kRecordSize) {
        FileRecord r;
        r.name = "TLV4X.DB";
        // Up to 4999 bytes are promised, while a disk has fewer than 3000 behind its header, so
        // the length often points past the data that is there.
        r.data_length = int32_t(rng() % 5000);
        encode_record(r, std::span<uint8_t, kRecordSize>(disk.data() + kHeaderSize, kRecordSize));
      }
      disks.disks.push_back(std::move(disk));
    }
    int status = 0;
    read_set(disks, status);
    SUCCEED();
  }
}

}  // namespace
