/*
 * Turns files into one continuous byte stream that is cut over as many disks as it needs, and
 * reads it back. Writing runs begin, then begin_entry, entry_data and end_entry for each file,
 * then finish; bytes gather in a buffer and leave it in whole blocks, and write_out alone changes
 * disks. Reading runs begin, then next_entry and entry_data until it gives no more; fill alone
 * changes disks. Any nonzero status ends the operation and goes up unchanged, the disks' own
 * statuses included.
 */
#include "modules/files/backupset.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "lib/record.h"

namespace backup_set {

// ---- Header and record ---------------------------------------------------------

void encode_header(const DiskHeader& header, std::span<uint8_t, kHeaderSize> out) {
  std::fill(out.begin(), out.end(), 0);
  put_u16(out.data() + kHdVersion, header.version);
  put_u16(out.data() + kHdDisk, header.disk);
  put_i32(out.data() + kHdFirstRecord, header.first_record);
  out[kHdLast] = header.last ? 'Y' : 'N';
  put_i32(out.data() + kHdStarted, header.started);
}

DiskHeader decode_header(std::span<const uint8_t, kHeaderSize> in) {
  DiskHeader h;
  h.version = get_u16(in.data() + kHdVersion);
  h.disk = get_u16(in.data() + kHdDisk);
  h.first_record = get_i32(in.data() + kHdFirstRecord);
  // Anything but 'Y' means that another disk follows.
  h.last = in[kHdLast] == 'Y';
  h.started = get_i32(in.data() + kHdStarted);
  return h;
}

void encode_record(const FileRecord& r, std::span<uint8_t, kRecordSize> out) {
  std::fill(out.begin(), out.end(), 0);
  // At most 54 characters are taken, so the 55-byte field keeps its terminating zero: a name of 60
  // loses its last 6.
  size_t n = std::min<size_t>(r.name.size(), kFrNameSize - 1);
  for (size_t i = 0; i < n; ++i)
    out[kFrName + i] = uint8_t(std::toupper(static_cast<unsigned char>(r.name[i])));
  uint8_t* p = out.data();
  put_i32(p + kFrBackedUp, r.backed_up);
  put_u16(p + kFrAttributes, r.attributes);
  put_u16(p + kFrDevice, r.device);
  put_u16(p + kFrSerial, r.serial);
  put_u16(p + kFrMode, r.mode);
  put_u16(p + kFrLinks, r.links);
  put_u16(p + kFrOwner, r.owner);
  put_u16(p + kFrGroup, r.group);
  put_u16(p + kFrSpecial, r.special);
  put_i32(p + kFrSize, r.size);
  put_i32(p + kFrAccessed, r.accessed);
  put_i32(p + kFrModified, r.modified);
  put_i32(p + kFrCreated, r.created);
  put_i32(p + kFrDataLength, r.data_length);
  out[kFrEnd] = 'N';
}

bool decode_record(std::span<const uint8_t, kRecordSize> in, FileRecord& r) {
  const uint8_t* p = in.data();
  // The search stops at the field's end; an unterminated name would otherwise run on into the
  // backup time behind it.
  const void* zero = std::memchr(p + kFrName, 0, kFrNameSize);
  if (zero == nullptr) return false;
  r.name.assign(reinterpret_cast<const char*>(p + kFrName),
                static_cast<const uint8_t*>(zero) - (p + kFrName));
  r.backed_up = get_i32(p + kFrBackedUp);
  r.attributes = get_u16(p + kFrAttributes);
  r.device = get_u16(p + kFrDevice);
  r.serial = get_u16(p + kFrSerial);
  r.mode = get_u16(p + kFrMode);
  r.links = get_u16(p + kFrLinks);
  r.owner = get_u16(p + kFrOwner);
  r.group = get_u16(p + kFrGroup);
  r.special = get_u16(p + kFrSpecial);
  r.size = get_i32(p + kFrSize);
  r.accessed = get_i32(p + kFrAccessed);
  r.modified = get_i32(p + kFrModified);
  r.created = get_i32(p + kFrCreated);
  r.data_length = get_i32(p + kFrDataLength);
  // The record is already filled in when this refuses it, so a caller must not use it after false.
  return r.data_length >= 0;
}

uint16_t checksum(std::span<const uint8_t> data, uint16_t sum) {
  uint32_t s = sum;
  // Each byte is sign-extended and the sum wraps: 0x01 and 0xFF add up to 0, a single 0x80 gives
  // 0xFF80. Wrapping also makes the sum of the pieces equal the sum of the whole file.
  for (uint8_t b : data) s += uint32_t(int32_t(int8_t(b)));
  return uint16_t(s);
}

// ---- Writer -----------------------------------------------------------------------

SetWriter::SetWriter(DiskWriter& disks) : disks_(disks), buffer_(kBufferSize) {}

int SetWriter::begin() {
  header_ = DiskHeader{};
  header_.disk = 1;
  header_.started = disks_.now();
  return disks_.start_disk(header_);
}

// Puts bytes on disks, going on to the next disk where one is full: the
// next disk takes the stream from exactly the first byte the full one
// did not.
int SetWriter::write_out(std::span<const uint8_t> data) {
  bool fresh = false;
  while (!data.empty()) {
    size_t done = 0;
    if (int status = disks_.write(data, done); status != 0) return status;
    int64_t from = stream_at_, to = stream_at_ + int64_t(done);
    // Drops the record starts that have now reached this disk; the first of them gives the header
    // its offset. With the disk's part starting at stream offset 700000 and a record at 700500,
    // that is 78 + 500 = 578. A disk filled from the middle of one file keeps 0, which no real
    // offset can be.
    while (!record_starts_.empty() && record_starts_.front() < to) {
      if (header_.first_record == 0 && record_starts_.front() >= from)
        header_.first_record = int32_t(kHeaderSize + (record_starts_.front() - disk_stream_start_));
      record_starts_.erase(record_starts_.begin());
    }
    stream_at_ = to;
    data = data.subspan(done);
    if (data.empty()) break;
    // The disk is full. A disk that takes nothing at all would be followed
    // by others that take nothing either.
    if (!disks_.spans() || (fresh && done == 0)) return disks_.full_status();
    header_.last = false;
    // The header written at the start could not know the first record's offset, so the old disk is
    // closed with the finished header before its fields are changed for the next one.
    if (int status = disks_.end_disk(header_); status != 0) return status;
    header_.disk++;
    header_.first_record = 0;
    header_.started = disks_.now();
    disk_stream_start_ = stream_at_;
    if (int status = disks_.start_disk(header_); status != 0) return status;
    fresh = true;
  }
  return 0;
}

int SetWriter::flush_blocks(bool all) {
  // A full buffer of 30816 bytes gives 15 blocks, 30720 bytes, and keeps 96 for the next round.
  // Only finish writes a part block.
  size_t out = all ? fill_ : fill_ - fill_ % kBlockSize;
  if (out == 0) return 0;
  if (int status = write_out(std::span<const uint8_t>(buffer_.data(), out)); status != 0)
    return status;
  // write_out has moved stream_at_ on by the same amount, so it is again the offset of buffer_[0].
  // After a failed write the two no longer agree, and the writer cannot be continued.
  std::memmove(buffer_.data(), buffer_.data() + out, fill_ - out);
  fill_ -= out;
  return 0;
}

int SetWriter::append(std::span<const uint8_t> data) {
  while (!data.empty()) {
    if (fill_ == buffer_.size())
      if (int status = flush_blocks(false); status != 0) return status;
    size_t n = std::min(data.size(), buffer_.size() - fill_);
    std::memcpy(buffer_.data() + fill_, data.data(), n);
    fill_ += n;
    data = data.subspan(n);
  }
  return 0;
}

int SetWriter::begin_entry(const FileRecord& record) {
  if (record.data_length < 0 || int64_t(record.data_length) > kLargestFile) return kSetTooLarge;
  uint8_t bytes[kRecordSize];
  encode_record(record, bytes);
  // Noted before the record is appended, because appending may flush and write_out must then
  // already know the start. With 30720 bytes written and 96 buffered, the record starts at 30816.
  record_starts_.push_back(stream_at_ + int64_t(fill_));
  if (int status = append(bytes); status != 0) return status;
  sum_ = 0;
  // A directory is a record alone, with neither data nor checksum; end_entry then does nothing.
  left_ = record.is_directory() ? 0 : record.data_length;
  in_entry_ = !record.is_directory();
  return 0;
}

int SetWriter::entry_data(std::span<const uint8_t> data) {
  // A file that gives more than its record announced is refused before the extra bytes enter the
  // stream.
  if (int64_t(data.size()) > left_) return kSetTooLarge;
  left_ -= int64_t(data.size());
  sum_ = checksum(data, sum_);
  return append(data);
}

int SetWriter::end_entry() {
  if (!in_entry_) return 0;
  in_entry_ = false;
  // The record with its length may already be on a disk, so a file that came out shorter cannot be
  // corrected and is an error.
  if (left_ != 0) return kSetUnexpectedEnd;
  uint8_t sum[kChecksumSize];
  put_u16(sum, sum_);
  return append(sum);
}

int SetWriter::finish() {
  if (int status = flush_blocks(true); status != 0) return status;
  // Set only after the flush, which may itself still fill this disk and go on to another.
  header_.last = true;
  return disks_.end_disk(header_);
}

// ---- Reader ------------------------------------------------------------------------

// Read in large pieces: the disks hold one continuous stream, so the piece
// size changes nothing of what is read.
SetReader::SetReader(DiskReader& disks) : disks_(disks), buffer_(kReadPiece) {}

int SetReader::begin() {
  disk_ = 1;
  if (int status = disks_.open_disk(disk_, header_); status != 0) return status;
  if (header_.version != kFormatVersion) return kSetWrongVersion;
  return 0;
}

// Refills the buffer from the disk, going on to the next disk when this
// one's file is exhausted and its header says another follows.
int SetReader::fill() {
  // Returning 0 with filled_ still 0 tells read_exact that the set has ended. The loop passes over
  // a disk that holds nothing behind its header.
  at_ = filled_ = 0;
  while (!ended_) {
    size_t done = 0;
    if (int status = disks_.read(buffer_, done); status != 0) return status;
    if (done > 0) {
      filled_ = done;
      return 0;
    }
    if (header_.last) {
      ended_ = true;
      break;
    }
    if (int status = disks_.close_disk(); status != 0) return status;
    ++disk_;
    if (int status = disks_.open_disk(disk_, header_); status != 0) return status;
    if (header_.version != kFormatVersion) return kSetWrongVersion;
  }
  return 0;
}

int SetReader::read_exact(uint8_t* out, size_t length, bool& at_end) {
  at_end = false;
  size_t got = 0;
  while (got < length) {
    if (at_ == filled_) {
      if (int status = fill(); status != 0) return status;
      if (filled_ == 0) {
        // Tells an end between two entries from one inside an entry; the status is the same for
        // both, and next_entry turns the first into its 1.
        at_end = got == 0;
        return kSetUnexpectedEnd;
      }
    }
    size_t n = std::min(length - got, filled_ - at_);
    std::memcpy(out + got, buffer_.data() + at_, n);
    at_ += n;
    got += n;
  }
  return 0;
}

int SetReader::next_entry(FileRecord& record) {
  // A caller may leave an entry half read; the stream must be moved past its data and checksum
  // before the next record can be read.
  if (in_entry_)
    if (int status = skip_entry(); status != 0) return status;
  uint8_t bytes[kRecordSize];
  bool at_end = false;
  int status = read_exact(bytes, kRecordSize, at_end);
  if (status == kSetUnexpectedEnd && at_end) return 1;
  if (status != 0) return status;
  if (!decode_record(bytes, record)) return kSetBadRecord;
  left_ = record.is_directory() ? 0 : record.data_length;
  sum_ = 0;
  in_entry_ = !record.is_directory();
  return 0;
}

int SetReader::entry_data(std::span<uint8_t> buffer, size_t& done) {
  done = 0;
  if (!in_entry_) return 0;
  bool at_end = false;
  // The checksum is read on the call after the last data, so a caller must go on until done is 0
  // to have the file verified. 5000 bytes in pieces of 2048 come as 2048, 2048, 904, then 0 with
  // the comparison. An empty file is compared on the first call.
  if (left_ == 0) {
    in_entry_ = false;
    uint8_t sum[kChecksumSize];
    if (int status = read_exact(sum, kChecksumSize, at_end); status != 0) return status;
    return get_u16(sum) == sum_ ? 0 : kSetBadChecksum;
  }
  size_t n = size_t(std::min<int64_t>(left_, int64_t(buffer.size())));
  // An empty buffer also gives done 0, though the data has not ended and nothing was compared.
  if (n == 0) return 0;
  if (int status = read_exact(buffer.data(), n, at_end); status != 0) return status;
  sum_ = checksum(buffer.first(n), sum_);
  left_ -= int64_t(n);
  done = n;
  return 0;
}

int SetReader::skip_entry() {
  uint8_t scratch[kBlockSize];
  size_t done = 0;
  while (in_entry_) {
    // The disks offer no seeking, so skipping reads everything and may go on to further disks.
    int status = entry_data(scratch, done);
    if (status == kSetBadChecksum) return 0;   // what is skipped is not checked
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace backup_set
