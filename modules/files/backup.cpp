#include "modules/files/backup.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "lib/format.h"
#include "lib/general.h"
#include "lib/recmgr.h"
#include "modules/files/backupset.h"
#include "modules/files/company.h"
#include "modules/files/wholefile.h"
#include "platform/dosfs.h"

namespace {

using namespace backup_set;

// Statuses of the disks, which have shown their message already.
constexpr int kFailed = -1;
constexpr int kCancelled = -2;

constexpr int64_t kSpareBytes = 102400;
constexpr size_t kCopyPiece = 65536;
constexpr int64_t kFlushAhead = 8 << 20;

// Seconds since 1970 of the local time, as the set's headers keep it.
int32_t local_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return int32_t(now + local.tm_gmtoff);
}

char drive_of(std::string_view path) {
  char d = plat::path_drive(path);
  return d ? d : plat::current_drive();
}

TransferResult result_of(int status) {
  if (status == 0) return TransferResult::kDone;
  return status == kCancelled ? TransferResult::kCancelled : TransferResult::kFailed;
}

// The name as the file table spells it when it is one of its files.
std::string table_spelling(std::string_view name) {
  for (int n = 1; n < kFileCount; ++n)
    if (same_text_ignoring_case(kFileNames[n], name)) return kFileNames[n];
  return std::string(name);
}

// ---- Locking ---------------------------------------------------------------------------

// Holds every company file of the directory exclusively and marks it
// read-only. For a restore a file that is missing, unreadable or not a
// record-manager file is not held (it is replaced whole anyway).
int lock_company_files(std::string_view directory, bool restore, HeldFiles& held, TransferDialog& dialog) {
  for (int n = 1; n <= kLastCompanyFile; ++n) {
    std::string path = path_in(directory, kFileNames[n]);
    if (!plat::file_exists(path)) continue;
    dialog.locking(kFileNames[n]);
    int status = held.hold(path);
    if (status == 0) {
      plat::set_attributes(path, plat::kAttrReadOnly);
    } else if (!(restore && (status == kStatusIoError || status == kStatusFileNotFound ||
                             status == kStatusNotOurs))) {
      dialog.status(status, kFileNames[n]);
      return kFailed;
    }
  }
  return 0;
}

// Every file of the file table in the directory back to normal
// attributes; quiet while a failure is being reported already.
void release_attributes(std::string_view directory, TransferDialog& dialog, bool report) {
  for (int n = 1; n < kFileCount; ++n) {
    std::string path = path_in(directory, kFileNames[n]);
    if (!plat::file_exists(path)) continue;
    if (plat::set_attributes(path, plat::kAttrNormal) != 0 && report)
      dialog.error(kMsgAttribute, kFileNames[n]);
  }
}

// ---- Backup disks -------------------------------------------------------------------------

// What both kinds of disk do with the open set file: the stream written
// behind the header, the header rewritten at the end.
class SetFileWriter : public DiskWriter {
 public:
  SetFileWriter(std::string set_path, TransferDialog& dialog) : set_(std::move(set_path)), dialog_(dialog) {}

  int write(std::span<const uint8_t> data, size_t& done) override {
    if (file_.write(data, done) != 0) return failed(kMsgWriteError);
    // The set goes to the disk while the rest is read, so that the commit
    // at the end has little left to wait for.
    if ((unflushed_ += int64_t(done)) >= kFlushAhead) {
      file_.flush_ahead();
      unflushed_ = 0;
    }
    return 0;
  }
  int end_disk(const DiskHeader& header) override {
    int64_t at = 0;
    if (file_.seek(0, plat::SeekFrom::kStart, at) != 0) return failed(kMsgSeekError);
    if (int status = write_header(header); status != 0) return status;
    if (file_.commit() != 0 || file_.close() != 0) return failed(kMsgClosing);
    return 0;
  }
  int full_status() override {
    dialog_.error(kMsgDiskFull);
    return kFailed;
  }
  int32_t now() const override { return local_now(); }

 protected:
  int write_header(const DiskHeader& header) {
    uint8_t bytes[kHeaderSize];
    encode_header(header, bytes);
    size_t done = 0;
    if (file_.write(bytes, done) != 0 || done != sizeof bytes)
      return failed(done == sizeof bytes ? kMsgWriteError : kMsgDiskFull);
    return 0;
  }
  int failed(int message) {
    dialog_.error(message, set_);
    return kFailed;
  }

  std::string set_;
  TransferDialog& dialog_;
  plat::DosFile file_;
  int64_t unflushed_ = 0;
};

// The set on a fixed disk: one file, written under a temporary name beside
// the old set and put in its place by commit().
class FixedDiskWriter : public SetFileWriter {
 public:
  using SetFileWriter::SetFileWriter;
  ~FixedDiskWriter() override {
    file_.close();
    if (!temporary_.empty()) plat::delete_file(temporary_);
  }

  int start_disk(const DiskHeader& header) override {
    std::string dir = set_.substr(0, set_.find_last_of('\\') + 1);
    if (create_temporary(dir, ".TMP", file_, temporary_) != 0) return failed(kMsgCreating);
    return write_header(header);
  }
  bool spans() const override { return false; }

  // The complete set in place of the old one, in one step.
  int commit() {
    if (plat::replace_file(temporary_, set_) != 0) return failed(kMsgCreating);
    temporary_.clear();
    return 0;
  }

 private:
  std::string temporary_;
};

// Diskettes: each one asked for, checked and erased before its part of the
// set is written.
class DisketteWriter : public SetFileWriter {
 public:
  DisketteWriter(char drive, std::string data_directory, TransferDialog& dialog)
      : SetFileWriter(std::string(1, drive) + ":\\" + kSetFileName, dialog), drive_(drive),
        data_(std::move(data_directory)), root_(std::string(1, drive) + ":\\") {}

  int start_disk(const DiskHeader& header) override {
    for (;;) {
      if (!dialog_.insert_disk(kMsgInsertBackupDisk, header.disk)) return kCancelled;
      if (plat::drive_ready(drive_) != 0) {
        dialog_.error(kMsgDriveNotReady);
        continue;
      }
      if (may_not_erase()) {
        dialog_.error(kMsgWillNotErase);
        return kFailed;
      }
      if (int written = disk_of_this_backup(); written != 0) {
        dialog_.error(kMsgDiskOfThisBackup, {}, written);
        continue;
      }
      break;
    }
    if (plat::erase_directory_contents(root_) != 0) return failed(kMsgCreating);
    plat::flush_buffers();
    if (file_.create(set_) != 0) return failed(kMsgCreating);
    if (int status = write_header(header); status != 0) return status;
    written_.push_back(header);
    return 0;
  }
  bool spans() const override { return true; }

 private:
  // A diskette drive that is not configured, or whose directory holds (or
  // is) the program, data base, company or data directory, is never erased.
  bool may_not_erase() const {
    if (plat::drive_root(drive_).empty()) return true;
    ProtectedDirectories p = protected_directories();
    for (const std::string& dir : {p.program, p.base, p.company, data_})
      if (!dir.empty() && directory_within(dir, root_)) return true;
    return false;
  }

  // The number of the disk of this backup that is still in the drive, or 0.
  int disk_of_this_backup() const {
    plat::DosFile f;
    if (f.open(set_, plat::OpenMode::kRead) != 0) return 0;
    uint8_t bytes[kHeaderSize];
    size_t done = 0;
    if (f.read(bytes, done) != 0 || done != sizeof bytes) return 0;
    DiskHeader h = decode_header(bytes);
    for (const DiskHeader& w : written_)
      if (h.version == kFormatVersion && h.disk == w.disk && h.started == w.started) return h.disk;
    return 0;
  }

  char drive_;
  std::string data_;
  std::string root_;
  std::vector<DiskHeader> written_;
};

// ---- Backup ---------------------------------------------------------------------------------

struct SourceFile {
  std::string name;
  int64_t size = 0;
};

// The files to back up: the General file first, then every other
// "tlv4*.db" in directory order.
int list_backup_files(std::string_view directory, std::vector<SourceFile>& files) {
  plat::FindData found;
  int rc = plat::find_first(path_in(directory, "tlv4*.db"), 0, found);
  std::vector<SourceFile> others;
  while (rc == 0) {
    if (same_text_ignoring_case(found.name, kFileNames[kFileGnrl]))
      files.push_back({found.name, found.size});
    else
      others.push_back({found.name, found.size});
    rc = plat::find_next(found);
  }
  files.insert(files.end(), others.begin(), others.end());
  return files.empty() ? kMsgNoFiles : 0;
}

int back_up_file(std::string_view directory, const SourceFile& source, SetWriter& writer,
                 TransferDialog& dialog, std::vector<uint8_t>& piece) {
  std::string path = path_in(directory, source.name);
  plat::FileStatus st;
  if (plat::file_status(path, st) != 0) {
    dialog.error(kMsgMissing, source.name);
    return kFailed;
  }
  if ((st.mode & 0xF000) != kModeRegular) {
    dialog.error(kMsgMissing, source.name);
    return 0;   // devices and directories are skipped
  }
  if (st.size > kLargestFile) {
    dialog.error(kMsgTooLarge, source.name);
    return kFailed;
  }
  dialog.transferring(source.name, st.size);
  plat::DosFile in;
  if (in.open(path, plat::OpenMode::kRead) != 0) {
    dialog.error(kMsgOpening, source.name);
    return kFailed;
  }
  FileRecord record;
  record.name = source.name;
  record.backed_up = local_now();
  uint8_t attributes = 0;
  plat::get_attributes(path, attributes);
  record.attributes = attributes;
  record.device = uint16_t(st.device);
  record.serial = uint16_t(st.serial);
  record.mode = uint16_t(st.mode);
  record.links = uint16_t(st.links);
  record.owner = uint16_t(st.owner);
  record.group = uint16_t(st.group);
  record.special = uint16_t(st.special_device);
  record.size = int32_t(st.size);
  record.accessed = int32_t(st.access_time);
  record.modified = int32_t(st.modify_time);
  record.created = int32_t(st.change_time);
  record.data_length = int32_t(st.size);
  if (int status = writer.begin_entry(record); status != 0) return status;
  int64_t left = st.size;
  while (left > 0) {
    size_t done = 0;
    size_t want = size_t(std::min<int64_t>(left, int64_t(piece.size())));
    if (in.read(std::span<uint8_t>(piece.data(), want), done) != 0 || done != want) {
      dialog.error(kMsgReadError, source.name);
      return kFailed;
    }
    if (int status = writer.entry_data(std::span<const uint8_t>(piece.data(), done)); status != 0) return status;
    left -= int64_t(done);
  }
  if (int status = writer.end_entry(); status != 0) return status;
  if (in.close() != 0) {
    dialog.error(kMsgClosing, source.name);
    return kFailed;
  }
  return 0;
}

// The checks of a backup to a fixed disk: the directory is made when it is
// missing, and the disk must hold the new set beside the old one (or the
// user lets the old one go first).
int check_fixed_disk(std::string_view set_path, int64_t total, TransferDialog& dialog, CreatedFiles& made) {
  std::string dir(set_path.substr(0, set_path.find_last_of('\\')));
  if (!dir.empty() && dir.back() != ':' && !plat::directory_exists(dir)) {
    // Each missing directory on the way.
    size_t at = dir.find('\\', dir.size() > 2 && dir[1] == ':' ? 3 : 1);
    for (;; at = dir.find('\\', at + 1)) {
      std::string step = dir.substr(0, at);
      if (!plat::directory_exists(step) && made.make_directory(step) != 0) {
        dialog.error(kMsgNoSubdirectory);
        return kFailed;
      }
      if (at == std::string::npos) break;
    }
  }
  plat::DiskSpace space;
  int64_t free_bytes = plat::path_free_space(set_path, space) == 0 ? space.free_bytes() : 0;
  plat::FileStatus old;
  int64_t old_size = plat::file_status(set_path, old) == 0 ? old.size : 0;
  int64_t needed = total + kSpareBytes;
  if (free_bytes + old_size < needed) {
    dialog.error(kMsgNoSpace);
    return kFailed;
  }
  if (free_bytes < needed) {
    if (!dialog.ask(kQuestionDeleteOldSet)) return kCancelled;
    plat::set_attributes(set_path, plat::kAttrNormal);
    plat::delete_file(set_path);
  }
  return 0;
}

int back_up(const TransferRequest& request, TransferDialog& dialog, HeldFiles& held) {
  char drive = drive_of(request.disk);
  if (!plat::drive_exists(drive)) {
    dialog.error(kMsgInvalidDrive);
    return kFailed;
  }
  std::vector<SourceFile> files;
  if (list_backup_files(request.data_directory, files) != 0) {
    dialog.error(kMsgNoFiles);
    return kFailed;
  }
  int64_t total = 0;
  for (const SourceFile& f : files) {
    if (f.size > kLargestFile) {
      dialog.error(kMsgTooLarge, f.name);
      return kFailed;
    }
    total += f.size;
  }
  bool diskette = plat::is_diskette_drive(drive);
  std::string set_path = set_file_path(request.disk);
  CreatedFiles made;
  if (diskette) {
    if (request.disk.size() > 3) {
      dialog.error(kMsgInvalidPath);
      return kFailed;
    }
  } else if (int status = check_fixed_disk(set_path, total, dialog, made); status != 0) {
    return status;
  }
  if (int status = lock_company_files(request.data_directory, false, held, dialog); status != 0) return status;

  std::unique_ptr<DiskWriter> disks;
  FixedDiskWriter* fixed = nullptr;
  if (diskette) {
    disks = std::make_unique<DisketteWriter>(drive, request.data_directory, dialog);
  } else {
    auto f = std::make_unique<FixedDiskWriter>(set_path, dialog);
    fixed = f.get();
    disks = std::move(f);
  }
  SetWriter writer(*disks);
  std::vector<uint8_t> piece(kCopyPiece);
  int status = writer.begin();
  for (size_t i = 0; status == 0 && i < files.size(); ++i)
    status = back_up_file(request.data_directory, files[i], writer, dialog, piece);
  if (status == 0) status = writer.finish();
  if (status == 0 && fixed) status = fixed->commit();
  if (status == 0) made.keep();
  return status;
}

// ---- Restore disks --------------------------------------------------------------------------

// Reads the header of an open set file: 0, or kFailed after its message.
int read_header(plat::DosFile& file, DiskHeader& header, std::string_view set, TransferDialog& dialog) {
  uint8_t bytes[kHeaderSize];
  size_t done = 0;
  if (file.read(bytes, done) != 0 || done != sizeof bytes) {
    dialog.error(kMsgReadError, set);
    return kFailed;
  }
  header = decode_header(bytes);
  if (header.version != kFormatVersion) {
    dialog.error(kMsgOtherVersion, {}, header.version);
    return kFailed;
  }
  return 0;
}

// What both kinds of disk do with the open set file.
class SetFileReader : public DiskReader {
 public:
  SetFileReader(std::string set_path, TransferDialog& dialog) : set_(std::move(set_path)), dialog_(dialog) {}
  int read(std::span<uint8_t> buffer, size_t& done) override {
    if (file_.read(buffer, done) != 0) {
      dialog_.error(kMsgReadError, set_);
      return kFailed;
    }
    return 0;
  }
  int close_disk() override {
    if (file_.close() != 0) {
      dialog_.error(kMsgClosing, set_);
      return kFailed;
    }
    return 0;
  }

 protected:
  std::string set_;
  TransferDialog& dialog_;
  plat::DosFile file_;
};

class FixedDiskReader : public SetFileReader {
 public:
  using SetFileReader::SetFileReader;
  int open_disk(int number, DiskHeader& header) override {
    // A fixed disk holds a whole set: no disk follows the first.
    if (number != 1) {
      dialog_.error(kMsgUnexpectedEnd, set_);
      return kFailed;
    }
    if (file_.open(set_, plat::OpenMode::kRead) != 0) {
      dialog_.error(kMsgOpening, set_);
      return kFailed;
    }
    if (int status = read_header(file_, header, set_, dialog_); status != 0) return status;
    if (header.disk != number) {
      dialog_.error(kMsgWrongDisk, {}, number, header.disk);
      return kFailed;
    }
    return 0;
  }
};

class DisketteReader : public SetFileReader {
 public:
  DisketteReader(char drive, TransferDialog& dialog)
      : SetFileReader(std::string(1, drive) + ":\\" + kSetFileName, dialog), drive_(drive) {}
  int open_disk(int number, DiskHeader& header) override {
    for (;;) {
      if (!dialog_.insert_disk(kMsgInsertRestoreDisk, number)) return kCancelled;
      if (plat::drive_ready(drive_) != 0) {
        dialog_.error(kMsgDriveNotReady);
        continue;
      }
      if (!plat::file_exists(set_)) {
        dialog_.error(kMsgNoFiles);
        continue;
      }
      if (file_.open(set_, plat::OpenMode::kRead) != 0) {
        dialog_.error(kMsgNotBackupDisk);
        continue;
      }
      if (int status = read_header(file_, header, set_, dialog_); status != 0) return status;
      if (header.disk != number) {
        file_.close();
        dialog_.error(kMsgWrongDisk, {}, number, header.disk);
        continue;
      }
      return 0;
    }
  }

 private:
  char drive_;
};

// ---- Restore --------------------------------------------------------------------------------

// A stream status as its message (the disks' own statuses were shown).
int report_stream(int status, std::string_view name, TransferDialog& dialog) {
  switch (status) {
    case 0: case kFailed: case kCancelled: return status;
    case kSetBadChecksum: dialog.error(kMsgChecksum, name); break;
    case kSetUnexpectedEnd: dialog.error(kMsgUnexpectedEnd, name); break;
    case kSetWrongVersion: dialog.error(kMsgOtherVersion, {}, 0); break;
    default: dialog.error(kMsgReadError, name); break;
  }
  return kFailed;
}

// Reads one entry's data into its temporary file.
int restore_entry(const FileRecord& record, SetReader& reader, StagedFiles& staged, TransferDialog& dialog,
                  std::vector<uint8_t>& piece) {
  dialog.transferring(record.name, record.data_length);
  plat::DosFile out;
  if (staged.stage(table_spelling(record.name), out) != 0) {
    dialog.error(kMsgCreating, record.name);
    return kFailed;
  }
  for (;;) {
    size_t done = 0;
    if (int status = reader.entry_data(piece, done); status != 0) return report_stream(status, record.name, dialog);
    if (done == 0) break;
    size_t written = 0;
    if (out.write(std::span<const uint8_t>(piece.data(), done), written) != 0 || written != done) {
      dialog.error(kMsgWriteError, record.name);
      return kFailed;
    }
  }
  // Committed with the others before they are put in place.
  out.flush_ahead();
  out.set_mtime(record.modified);
  if (out.close() != 0) {
    dialog.error(kMsgClosing, record.name);
    return kFailed;
  }
  return 0;
}

// The Passwords record of the company in the directory: true when it
// could be read.
bool read_target_passwords(std::string_view directory, PasswordsRecord& record) {
  std::string path = path_in(directory, kFileNames[kFileGnrl]);
  if (!plat::file_exists(path)) return false;
  int h = 0;
  if (open_file(h, path, kPasswordsLength, kOpenReadOnly, 0) != 0) return false;
  uint8_t key[kGeneralKeyLength] = {};
  std::copy_n(kKindPasswords, kGeneralKeyLength - 1, key);
  int status = read_record(kPasswordsLength, record.data(), key, h, kOpGetEqual);
  close_file(h);
  return status == 0;
}

int restore(const TransferRequest& request, TransferDialog& dialog, HeldFiles& held, CreatedFiles& made) {
  char drive = drive_of(request.disk);
  if (!plat::drive_exists(drive)) {
    dialog.error(kMsgInvalidDrive);
    return kFailed;
  }
  bool diskette = plat::is_diskette_drive(drive);
  std::string set_path = set_file_path(request.disk);
  if (!diskette && !plat::file_exists(set_path)) {
    dialog.error(kMsgNoRestoreFile);
    return kFailed;
  }
  const std::string& data = request.data_directory;
  if (char d = plat::path_drive(data); d != 0 && !plat::drive_exists(d)) {
    dialog.error(kMsgInvalidPath);
    return kFailed;
  }
  if (!plat::directory_exists(data) && made.make_directory(data) != 0) {
    dialog.error(kMsgNoSubdirectory);
    return kFailed;
  }
  if (check_target_directory(data, protected_directories(), false) != TargetProblem::kNone) {
    dialog.error(kMsgProtectedDirectory);
    return kFailed;
  }
  // A protected company is replaced only by someone who may change its
  // passwords; a company whose General file cannot be read is repaired
  // by the restore, as the gate intends.
  PasswordsRecord passwords{};
  if (read_target_passwords(data, passwords) && !all_passwords_blank(passwords) &&
      !dialog.prove_password(passwords, kPasswordLevels))
    return kCancelled;
  if (int status = lock_company_files(data, true, held, dialog); status != 0) return status;

  std::unique_ptr<DiskReader> disks;
  if (diskette)
    disks = std::make_unique<DisketteReader>(drive, dialog);
  else
    disks = std::make_unique<FixedDiskReader>(set_path, dialog);
  SetReader reader(*disks);
  StagedFiles staged(data);
  std::vector<uint8_t> piece(kCopyPiece);
  if (int status = reader.begin(); status != 0) return report_stream(status, set_path, dialog);
  for (;;) {
    FileRecord record;
    int status = reader.next_entry(record);
    if (status == 1) break;
    if (status != 0) return report_stream(status, record.name, dialog);
    if (check_bare_name(record.name) != NameProblem::kNone) {
      dialog.error(kMsgBadName, record.name);
      return kFailed;
    }
    if (record.is_directory()) continue;
    if ((status = restore_entry(record, reader, staged, dialog, piece)) != 0) return status;
  }
  // A file left read-only (not one of the held company files) could not be
  // replaced by another station's rules either.
  for (const StagedFiles::Entry& e : staged.entries())
    if (plat::file_exists(staged.final_path(e))) plat::set_attributes(staged.final_path(e), plat::kAttrNormal);
  size_t at = 0;
  if (staged.commit(&at) != 0) {
    dialog.error(kMsgWriteError, at < staged.entries().size() ? staged.entries()[at].final_name : std::string());
    return kFailed;
  }
  if (int status = staged.place(&at); status != 0) {
    std::string name = at < staged.entries().size() ? staged.entries()[at].final_name : std::string();
    if (status == kStatusFileInUse)
      dialog.error(kMsgFilesInUse, name);
    else
      dialog.status(status, name);
    return kFailed;
  }
  return 0;
}

}  // namespace

std::string set_file_path(std::string_view disk) {
  std::string path(disk);
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path + "\\" + kSetFileName;
}

bool is_diskette(std::string_view disk) { return plat::is_diskette_drive(drive_of(disk)); }

TransferResult run_backup(const TransferRequest& request, TransferDialog& dialog) {
  HeldFiles held;
  int status = back_up(request, dialog, held);
  release_attributes(request.data_directory, dialog, status == 0);
  return result_of(status);
}

TransferResult run_restore(const TransferRequest& request, TransferDialog& dialog) {
  HeldFiles held;
  CreatedFiles made;
  int status = restore(request, dialog, held, made);
  release_attributes(request.data_directory, dialog, status == 0);
  held.release();
  if (status == 0) {
    made.keep();
    if (!company_files_in(request.data_directory)) {
      dialog.error(kMsgIncompleteCompany);
      return TransferResult::kFailed;
    }
  } else if (status != kCancelled) {
    dialog.error(kMsgRestoreFailed);
  }
  return result_of(status);
}
