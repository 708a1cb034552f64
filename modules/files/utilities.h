// File > Status and File > Utilities without their screens: the record
// counts of the status list, the Stat answer and the supplementary-index
// count, and the three utilities on one data file (check it from end to
// end, rebuild it into a fresh file, drop its supplementary indexes). The
// screens are modules/files/utilities_screen.cpp.
//
// A rebuild keeps these:
//  1. The old file stays in place until the new one is complete: the copy
//     goes into a temporary file "VFxxxxxx.db" of the same directory, made
//     exclusively, and a copy that stops on an error is thrown away.
//  2. Rebuilding an open-item file (22, 25) also re-attaches the
//     transactions, checks and invoices or purchase orders that point into
//     it. Every relink runs in one transaction; the new file replaces the
//     old one only when all of them succeeded.
//  3. The swap is safe against a crash at any moment. Beside the new file
//     lies its marker "VFxxxxxx.mk" (a small record-manager file, held
//     exclusively while the rebuild runs). The copy commits first; then
//     the marker's record is written as the first write of the relinking
//     transaction, so the record is there exactly when the copy and the
//     relinks are committed. settle_interrupted_rebuilds() finds a marker
//     left by a rebuild that died: with its record the new file is put in
//     place, without it the new file is deleted. Either way the file is
//     never missing and the links match the file in place.
//  4. The new file replaces the old one through the record manager's Swap
//     Files, so no station keeps writing to the replaced file.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/resnum.h"

// ---- The Stat answer ----------------------------------------------------------------

struct KeySegment {
  uint16_t position = 0;   // 1-based
  uint16_t length = 0;
  uint16_t flags = 0;
  uint32_t unique_values = 0;
  uint8_t type = 0;
  uint8_t null_value = 0;
};

struct FileSpec {
  uint16_t record_length = 0;
  uint16_t page_size = 0;
  uint16_t indexes = 0;
  uint32_t records = 0;
  uint16_t flags = 0;
  uint16_t free_pages = 0;
  std::vector<KeySegment> segments;
  std::vector<uint8_t> collating;   // the 265-byte alternate sequence, or empty
  bool variable_length() const { return (flags & 0x01) != 0; }
};

// The answer of Stat (`length` bytes): when length - 16 is odd the last
// 265 bytes are the collating sequence. False when it is too short.
bool parse_file_spec(std::span<const uint8_t> answer, FileSpec& spec);
// Stat of an open file: 0 or the record-manager status.
int read_file_spec(int handle, FileSpec& spec);

// A key of the file: its segments [first, first + count).
struct KeyInfo {
  size_t first = 0;
  size_t count = 0;
  bool supplementary = false;   // added after creation (flag 0x80)
  bool exempt = false;          // the check-detail file's permanent two-segment key
};
std::vector<KeyInfo> keys_of(int file_number, const FileSpec& spec);
// Supplementary keys, each counted once; the exempt key of file 27 is not.
int supplementary_index_count(int file_number, const FileSpec& spec);
// The Create definition of the rebuilt file: the old definition with the
// record count and the unique-value counts zero, the permanent keys and
// the exempt key of file 27 (supplementary keys dropped; null values
// kept), and the collating sequence.
std::vector<uint8_t> rebuild_definition(int file_number, const FileSpec& spec);

// ---- File > Status ----------------------------------------------------------------------

constexpr int kStatusFiles = 14;
struct StatusPlace {
  int file_number;
  int row, column;
};
extern const StatusPlace kStatusList[kStatusFiles];

// ---- The utility list -----------------------------------------------------------------------

constexpr int kUtilityFiles = 46;
// The file number of list number 1..46, 0 for any other.
int utility_file_number(int list_number);

// ---- What the utilities show --------------------------------------------------------------------

class UtilityDialog {
 public:
  virtual ~UtilityDialog() = default;
  // The file-in-use box (statuses 85 and 94 on opening).
  virtual void file_in_use(int file_number) = 0;
  // A record-manager status.
  virtual void status(int status) = 0;
  // A message box by number.
  virtual void message(int number) = 0;
  // The running count of records read (check) or copied (rebuild).
  virtual void counting(long count) = 0;
  // The rebuild's copy is complete: text 5, text 0 and a key.
  virtual void copied() = 0;
  // The new file's attributes could not be set: the rebuild ends there.
  virtual void attribute_failed() = 0;
  // A relinking pass starts (its title, an index of the utility texts),
  // handles the record with that leading number, ends.
  virtual void relink_pass(int title) = 0;
  virtual void relink_record(std::string_view number) = 0;
  virtual void relink_pass_done() = 0;
  // An open item had to be added: the missing-item line, and a key.
  virtual void missing_item(std::string_view document, std::string_view owner) = 0;
};

// Utility texts (the list of resource 200) by index.
constexpr int kTextKey = 0, kTextDamaged = 1, kTextReadable = 2, kTextCountLabel = 3, kTextCopying = 4,
              kTextCopied = 5, kTextTransactionsAP = 6, kTextTransactionsAR = 7, kTextChecksAP = 8,
              kTextChecksAR = 9, kTextInvoicesAR = 10, kTextOrdersAP = 11, kTextMissingItem = 15,
              kTextRelinking = 16;

// ---- Check ---------------------------------------------------------------------------------------

enum class CheckState {
  kReadable,
  kDamaged,
  kNotChecked,   // the file could not be opened (shown)
};
struct CheckResult {
  CheckState state = CheckState::kNotChecked;
  int supplementary = 0;   // its supplementary-index count
  long records = 0;        // records read
};
// Reads the file from Get First to the end on key 0.
CheckResult check_file(int file_number, UtilityDialog& dialog);

// ---- Rebuild ------------------------------------------------------------------------------------

// True when the rebuilt file is in place; false when the old file stayed
// (and an error was shown).
bool recover_file(int file_number, UtilityDialog& dialog);

// Finishes or undoes every rebuild of the directory that was cut short
// (see the top of this file); a rebuild still running elsewhere is left
// alone. Quiet.
void settle_interrupted_rebuilds(std::string_view directory);

// ---- Drop ----------------------------------------------------------------------------------------

// Drops every supplementary index but the exempt key, from the highest key
// down, and resets the file's SuppIndexes count. Message 980 when it has
// none, 570 when the count could not be reset.
void drop_supplementary_indexes(int file_number, UtilityDialog& dialog);

// ---- The screens (modules/files/utilities_screen.cpp) ---------------------------------------

// File > Status: 27.
int file_status();
// File > Utilities: the form's result.
int file_utilities();
