#include "modules/files/utilities.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>

#include "lib/recmgr.h"
#include "lib/record.h"
#include "modules/files/relink.h"
#include "modules/files/wholefile.h"
#include "lib/general.h"
#include "platform/dosfs.h"

// ---- The Stat answer ------------------------------------------------------------------------

namespace {

constexpr int kSpecSize = 16;
constexpr int kSegmentSize = 16;
constexpr int kCollatingSize = 265;
constexpr int kLongRecord = 4096;   // the read length of a variable-length file

}  // namespace

bool parse_file_spec(std::span<const uint8_t> answer, FileSpec& spec) {
  if (answer.size() < kSpecSize) return false;
  const uint8_t* p = answer.data();
  spec = FileSpec{};
  spec.record_length = get_u16(p);
  spec.page_size = get_u16(p + 2);
  spec.indexes = get_u16(p + 4);
  spec.records = get_u32(p + 6);
  spec.flags = get_u16(p + 10);
  spec.free_pages = get_u16(p + 14);
  size_t rest = answer.size() - kSpecSize;
  if (rest % 2 == 1) {
    if (rest < kCollatingSize) return false;
    spec.collating.assign(answer.end() - kCollatingSize, answer.end());
    rest -= kCollatingSize;
  }
  for (size_t i = 0; i + kSegmentSize <= rest; i += kSegmentSize) {
    const uint8_t* s = p + kSpecSize + i;
    KeySegment seg;
    seg.position = get_u16(s);
    seg.length = get_u16(s + 2);
    seg.flags = get_u16(s + 4);
    seg.unique_values = get_u32(s + 6);
    seg.type = s[10];
    seg.null_value = s[11];
    spec.segments.push_back(seg);
  }
  return true;
}

int read_file_spec(int handle, FileSpec& spec) {
  uint8_t buffer[kStatBufferTotal] = {};
  int status = file_statistics(handle, buffer);
  if (status != 0) return status;
  int length = stat_data_length(buffer);
  return parse_file_spec(std::span<const uint8_t>(buffer, size_t(length)), spec) ? 0 : kStatusDataBufferLength;
}

std::vector<KeyInfo> keys_of(int file_number, const FileSpec& spec) {
  std::vector<KeyInfo> keys;
  const auto& segs = spec.segments;
  for (size_t i = 0; i < segs.size();) {
    KeyInfo k;
    k.first = i;
    while (i < segs.size() && (segs[i].flags & kKeySegmented)) ++i;
    if (i < segs.size()) ++i;   // the last segment of the key
    k.count = i - k.first;
    for (size_t j = k.first; j < i; ++j) k.supplementary = k.supplementary || (segs[j].flags & kKeySupplementary);
    // The check-detail file's key of check key and document number.
    k.exempt = file_number == kFileCHTD && k.count == 2 && segs[k.first].position == 1 &&
               segs[k.first].length == 6 && segs[k.first + 1].position == 39 && segs[k.first + 1].length == 11;
    keys.push_back(k);
  }
  return keys;
}

int supplementary_index_count(int file_number, const FileSpec& spec) {
  int count = 0;
  for (const KeyInfo& k : keys_of(file_number, spec)) count += k.supplementary && !k.exempt;
  return count;
}

std::vector<uint8_t> rebuild_definition(int file_number, const FileSpec& spec) {
  std::vector<KeySegment> kept;
  for (const KeyInfo& k : keys_of(file_number, spec)) {
    if (k.supplementary && !k.exempt) continue;
    for (size_t j = k.first; j < k.first + k.count; ++j) kept.push_back(spec.segments[j]);
  }
  std::vector<uint8_t> data(kSpecSize + kSegmentSize * kept.size());
  uint8_t* p = data.data();
  int keys = 0;
  bool collating = false;
  for (const KeySegment& s : kept) {
    keys += (s.flags & kKeySegmented) == 0;
    collating = collating || (s.flags & kKeyAltCollating);
  }
  put_u16(p, spec.record_length);
  put_u16(p + 2, spec.page_size);
  put_u16(p + 4, uint16_t(keys));
  put_u32(p + 6, 0);
  put_u16(p + 10, spec.flags);
  put_u16(p + 12, 0);
  put_u16(p + 14, spec.free_pages);
  for (size_t i = 0; i < kept.size(); ++i) {
    uint8_t* s = p + kSpecSize + kSegmentSize * i;
    put_u16(s, kept[i].position);
    put_u16(s + 2, kept[i].length);
    put_u16(s + 4, uint16_t(kept[i].flags & ~kKeySupplementary));
    s[10] = kept[i].type;
    s[11] = kept[i].null_value;
  }
  if (collating && !spec.collating.empty()) data.insert(data.end(), spec.collating.begin(), spec.collating.end());
  return data;
}

// ---- Lists ------------------------------------------------------------------------------------

const StatusPlace kStatusList[kStatusFiles] = {
    {kFileAcct, 3, 30}, {kFileCust, 4, 30}, {kFileVend, 5, 30}, {kFileProd, 6, 30},  {kFileGLTH, 8, 26},
    {kFileARTH, 9, 26}, {kFileAPTH, 10, 26}, {kFileCHTH, 11, 26}, {kFileAsTH, 12, 26}, {kFileAROP, 8, 52},
    {kFileAPOP, 9, 52}, {kFilePhys, 10, 52}, {kFilePOHD, 11, 52}, {kFileINHD, 12, 52},
};

int utility_file_number(int list_number) {
  static constexpr std::array<int, kUtilityFiles> kFiles = {
      3,  25, 24, 23, 22, 21, 20, 14, 32, 31, 4,  39, 30, 29, 28, 27, 26, 7,  5,  15, 19, 18, 17,
      16, 2,  1,  41, 43, 42, 40, 10, 33, 34, 36, 35, 13, 12, 44, 45, 11, 9,  8,  6,  56, 57, 60};
  return list_number >= 1 && list_number <= kUtilityFiles ? kFiles[size_t(list_number - 1)] : 0;
}

// ---- Check --------------------------------------------------------------------------------------

namespace {

// Opens a file, showing why it could not be: 0 or the status.
int open_reporting(RecordFile& file, int file_number, int flags, UtilityDialog& dialog) {
  int status = file.open(file_number, 0, flags);
  if (status == kStatusFileInUse || status == kStatusPermission) dialog.file_in_use(file_number);
  else if (status != 0 && status != kStatusIncomplete) dialog.status(status);
  return status;
}

int read_length(const FileSpec& spec) { return spec.variable_length() ? kLongRecord : spec.record_length; }

}  // namespace

CheckResult check_file(int file_number, UtilityDialog& dialog) {
  CheckResult result;
  RecordFile file;
  int status = open_reporting(file, file_number, kOpenNormal, dialog);
  if (status == kStatusIncomplete) {
    result.state = CheckState::kDamaged;
    return result;
  }
  if (status != 0) return result;
  FileSpec spec;
  if ((status = read_file_spec(file.handle(), spec)) != 0) {
    dialog.status(status);
    return result;
  }
  result.supplementary = supplementary_index_count(file_number, spec);
  std::vector<uint8_t> record(size_t(read_length(spec)));
  std::vector<uint8_t> key(kKeyBufferLength);
  status = read_record(int(record.size()), record.data(), key.data(), file.handle(), kOpGetFirst);
  if (status == kStatusIoError) {
    result.state = CheckState::kDamaged;
    return result;
  }
  if (status == kStatusEndOfFile) {
    result.state = CheckState::kReadable;
    return result;
  }
  if (status != 0) {
    dialog.status(status);
    return result;
  }
  while (status == 0) {
    ++result.records;
    dialog.counting(result.records);
    status = read_record(int(record.size()), record.data(), key.data(), file.handle(), kOpGetNext);
  }
  int closed = file.close();
  if (closed != 0) dialog.status(closed);
  result.state = status == kStatusEndOfFile ? CheckState::kReadable : CheckState::kDamaged;
  return result;
}

// ---- Drop ---------------------------------------------------------------------------------------

void drop_supplementary_indexes(int file_number, UtilityDialog& dialog) {
  RecordFile file;
  if (open_reporting(file, file_number, kOpenNormal, dialog) != 0) return;
  FileSpec spec;
  if (int status = read_file_spec(file.handle(), spec); status != 0) {
    dialog.status(status);
    return;
  }
  if (supplementary_index_count(file_number, spec) == 0) {
    dialog.message(Res(980));
    return;
  }
  std::vector<KeyInfo> keys = keys_of(file_number, spec);
  // From the highest key down: a drop moves the keys above it, never the
  // ones below.
  for (size_t k = keys.size(); k-- > 0;) {
    if (!keys[k].supplementary || keys[k].exempt) continue;
    select_key(file.handle(), int(k), -1);
    if (int status = drop_index(file.handle()); status != 0) {
      dialog.status(status);
      break;
    }
  }
  bool zero = false;
  if (count_out(file_number, true, zero) != 0) dialog.message(Res(570));
}

// ---- Rebuild ------------------------------------------------------------------------------------

namespace {

// The marker beside a rebuild's new file: one record, written as the first
// write of the relinking transaction.
constexpr int kMarkerLength = 32;
constexpr int kMkFile = 0;       // short: the file number rebuilt
constexpr int kMkName = 2;       // 13: its bare name, zero-terminated
constexpr int kMkRelated = 16;   // five shorts: the files relinked (0 none)
constexpr int kRelatedFiles = 5;

std::vector<uint8_t> marker_definition() {
  std::vector<uint8_t> d(kSpecSize + kSegmentSize);
  put_u16(d.data(), kMarkerLength);
  put_u16(d.data() + 2, 1024);
  put_u16(d.data() + 4, 1);
  uint8_t* s = d.data() + kSpecSize;
  put_u16(s, 1);                    // position 1, length 2: the file number
  put_u16(s + 2, 2);
  put_u16(s + 4, kKeyDuplicates);
  return d;
}

// The related files of an open-item file, in the order they are opened.
std::array<int, kRelatedFiles> related_files(int file_number) {
  if (file_number == kFileAROP) return {kFileARTH, kFileARTD, kFileCHTH, kFileCHTD, kFileINHD};
  if (file_number == kFileAPOP) return {kFileAPTH, kFileAPTD, kFileCHTH, kFileCHTD, kFilePOHD};
  return {};
}

std::string stem_path(std::string_view directory, std::string_view stem, std::string_view extension) {
  return path_in(directory, std::string(stem) + std::string(extension));
}

// Makes the marker and the new file under a fresh name: "VF" and six
// letters and digits. Both are created with Create refusing an existing
// file, so another station's rebuild is never touched.
int make_rebuild_files(std::string_view directory, int file_number, const FileSpec& spec, std::string& stem) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::vector<uint8_t> marker = marker_definition();
  std::vector<uint8_t> definition = rebuild_definition(file_number, spec);
  int status = kStatusFileExists;
  for (int tries = 0; tries < 25 && status == kStatusFileExists; ++tries) {
    stem = "VF";
    for (int i = 0; i < 6; ++i) stem += kChars[random() % (sizeof kChars - 1)];
    status = create_file(stem_path(directory, stem, ".mk"), marker, false);
    if (status != 0) continue;
    status = create_file(stem_path(directory, stem, ".db"), definition, false);
    if (status != 0) plat::delete_file(stem_path(directory, stem, ".mk"));
  }
  return status;
}

// Settles the files a committed relink wrote, while their coordinator (the
// marker) is still there to say it committed.
void settle_related(std::string_view directory, const uint8_t* marker) {
  for (int i = 0; i < kRelatedFiles; ++i) {
    int n = get_i16(marker + kMkRelated + 2 * i);
    if (n <= 0 || n > kLastCompanyFile) continue;
    RecordFile f;
    f.open(path_in(directory, kFileNames[n]), 0, kOpenNormal);
  }
}

// One rebuild's state; everything it made goes when it fails.
class Rebuild {
 public:
  Rebuild(int file_number, UtilityDialog& dialog)
      : file_(file_number), dialog_(dialog), directory_(file_directory(file_number)) {}
  ~Rebuild() {
    if (!stem_.empty() && !kept_) {
      new_file_.close();
      marker_.close();
      plat::delete_file(stem_path(directory_, stem_, ".db"));
      plat::delete_file(stem_path(directory_, stem_, ".mk"));
    }
  }

  bool run() {
    if (open_reporting(old_, file_, kOpenExclusive, dialog_) != 0) return false;
    FileSpec spec;
    if (int status = read_file_spec(old_.handle(), spec); status != 0) {
      dialog_.status(status);
      return false;
    }
    if ((file_ == kFileAROP || file_ == kFileAPOP) && !spec.variable_length()) {
      auto related = related_files(file_);
      for (int i = 0; i < kRelatedFiles; ++i)
        if (open_reporting(related_[i], related[size_t(i)], kOpenExclusive, dialog_) != 0) return false;
      relinked_ = true;
    }
    if (int status = make_rebuild_files(directory_, file_, spec, stem_); status != 0) {
      stem_.clear();
      dialog_.status(status);
      return false;
    }
    if (plat::set_attributes(stem_path(directory_, stem_, ".db"), plat::kAttrNormal) != 0) {
      dialog_.attribute_failed();
      return false;
    }
    // Held while the rebuild runs: a settling run elsewhere leaves it alone.
    if (int status = marker_.open(stem_path(directory_, stem_, ".mk"), kMarkerLength, kOpenExclusive);
        status != 0) {
      dialog_.status(status);
      return false;
    }
    if (int status = new_file_.open(stem_path(directory_, stem_, ".db"), 0, kOpenAccelerated); status != 0) {
      dialog_.status(status);
      return false;
    }
    return copy_and_relink(spec) && put_in_place();
  }

 private:
  // The copy first, in a transaction of the new file alone (one commit, no
  // before-images); then the marker's record and the relinks in one
  // transaction whose first write is that record: the record is there
  // exactly when the copy and every relink are.
  bool copy_and_relink(const FileSpec& spec) {
    if (!in_transaction(new_file_.handle(), [&] { return copy_records(spec); })) return false;
    dialog_.copied();
    return in_transaction(marker_.handle(), [&] {
      if (!mark()) return false;
      if (!relinked_) return true;
      RelinkFiles files{file_ == kFileAPOP,     new_file_.handle(),  related_[0].handle(), related_[1].handle(),
                        related_[2].handle(), related_[3].handle(), related_[4].handle()};
      return relink_open_items(files, dialog_) == 0;
    });
  }

  template <typename Work>
  bool in_transaction(int handle, Work work) {
    if (int status = transaction(kOpBeginTransaction, handle, 1); status != 0) {
      dialog_.status(status);
      return false;
    }
    if (!work()) {
      transaction(kOpAbortTransaction, handle, 1);
      return false;
    }
    if (int status = transaction(kOpEndTransaction, handle, 1); status != 0) {
      dialog_.status(status);
      return false;
    }
    return true;
  }

  bool mark() {
    std::array<uint8_t, kMarkerLength> record{};
    put_i16(record.data() + kMkFile, file_);
    put_text(record.data() + kMkName, 13, kFileNames[file_], Pad::kZeros);
    if (relinked_) {
      auto related = related_files(file_);
      for (int i = 0; i < kRelatedFiles; ++i) put_i16(record.data() + kMkRelated + 2 * i, related[size_t(i)]);
    }
    uint8_t key[kKeyBufferLength] = {};
    int status = marker_.write(kOpInsert, record, key);
    if (status != 0) dialog_.status(status);
    return status == 0;
  }

  bool copy_records(const FileSpec& spec) {
    std::vector<uint8_t> record(size_t(read_length(spec)));
    uint8_t key[kKeyBufferLength] = {};
    int length = int(record.size());
    int status = read_record(length, record.data(), key, old_.handle(), kOpStepFirst);
    long count = 0;
    while (status == 0) {
      dialog_.counting(++count);
      int got = spec.variable_length() ? last_data_length() : spec.record_length;
      if ((status = write_record(got, record.data(), key, new_file_.handle(), kOpInsert)) != 0) break;
      status = read_record(length, record.data(), key, old_.handle(), kOpStepNext);
    }
    if (status == kStatusEndOfFile) return true;
    dialog_.status(status);
    return false;
  }

  bool put_in_place() {
    new_file_.close();
    std::string old_path = path_in(directory_, kFileNames[file_]);
    int status = swap_files({{stem_path(directory_, stem_, ".db"), old_path}});
    // The swap closed this program's handle on the old file.
    old_.close();
    if (status != 0) {
      dialog_.status(status);
      // The committed copy (and the links into it) is put in place by the
      // next settling run, never thrown away.
      kept_ = true;
      return false;
    }
    kept_ = true;
    // What the relinking transaction left to settle in the related files
    // is settled while its coordinator, the marker, is still there.
    for (RecordFile& f : related_) f.close();
    std::array<uint8_t, kMarkerLength> record{};
    uint8_t key[kKeyBufferLength] = {};
    if (relinked_ && marker_.read(kOpGetFirst, record, key) == 0) settle_related(directory_, record.data());
    marker_.close();
    plat::delete_file(stem_path(directory_, stem_, ".mk"));
    bool zero = false;
    count_out(file_, true, zero);
    return true;
  }

  int file_;
  UtilityDialog& dialog_;
  std::string directory_;
  RecordFile old_, new_file_, marker_;
  RecordFile related_[kRelatedFiles];
  bool relinked_ = false;
  bool kept_ = false;   // the new file is in place, or left for the settling run
  std::string stem_;
};

}  // namespace

bool recover_file(int file_number, UtilityDialog& dialog) {
  settle_interrupted_rebuilds(file_directory(file_number));
  Rebuild rebuild(file_number, dialog);
  return rebuild.run();
}

namespace {

// The record manager keeps the rollback journal of a file that is being
// written beside it, under the file's name and "-journal". A rebuild that
// is killed (or whose station dies) after it deleted one of its files but
// before that file's journal leaves the journal behind; nothing else ever
// removes it, and it holds nothing once its file is gone.
void remove_orphan_journals(std::string_view directory) {
  namespace fs = std::filesystem;
  constexpr std::string_view kJournal = "-journal";
  std::error_code ec;
  std::vector<fs::path> orphans;
  for (const fs::directory_entry& e : fs::directory_iterator(plat::host_path(directory), ec)) {
    std::string name = e.path().filename().string();
    if (name.size() != 11 + kJournal.size() || !name.ends_with(kJournal)) continue;
    std::string file = name.substr(0, 11);
    if (!plat::wildcard_match("VF??????.MK", file) && !plat::wildcard_match("VF??????.DB", file)) continue;
    if (!fs::exists(e.path().parent_path() / file, ec)) orphans.push_back(e.path());
  }
  for (const fs::path& journal : orphans) fs::remove(journal, ec);
}

}  // namespace

void settle_interrupted_rebuilds(std::string_view directory) {
  plat::FindData found;
  std::vector<std::string> stems;
  for (int rc = plat::find_first(path_in(directory, "VF??????.MK"), 0, found); rc == 0; rc = plat::find_next(found))
    stems.push_back(found.name.substr(0, found.name.size() - 3));
  for (const std::string& stem : stems) {
    std::string marker_path = stem_path(directory, stem, ".mk");
    std::string new_path = stem_path(directory, stem, ".db");
    // A rebuild that still runs holds its marker: asked once, not waited
    // for (every module run of the company comes through here).
    {
      HeldFiles probe;
      int held = probe.hold(marker_path, 1);
      if (held == kStatusFileInUse || held == kStatusPermission) continue;
    }
    RecordFile marker;
    int status = marker.open(marker_path, kMarkerLength, kOpenExclusive);
    if (status == kStatusFileInUse || status == kStatusPermission) continue;
    // One that cannot be opened was cut while it was being made: it never
    // held a record.
    std::array<uint8_t, kMarkerLength> record{};
    uint8_t key[kKeyBufferLength] = {};
    if (status == 0) status = marker.read(kOpGetFirst, record, key);
    if (status == 0) {
      settle_related(directory, record.data());
      std::string target = path_in(directory, text_at(record.data() + kMkName, 13));
      if (plat::file_exists(new_path) && swap_files({{new_path, target}}) != 0) continue;   // later
    } else if (plat::file_exists(new_path)) {
      // Opened once first, so that the record manager takes back what the
      // dead rebuild had begun to write (nothing of it is left beside it).
      RecordFile cut;
      cut.open(new_path, 0, kOpenExclusive);
      cut.close();
      plat::delete_file(new_path);
    }
    marker.close();
    plat::delete_file(marker_path);
  }
  remove_orphan_journals(directory);
}
