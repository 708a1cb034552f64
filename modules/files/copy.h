// Company copy (File > Copy): a new company made from an existing one, of
// one of three kinds. Two start fresh books: the master files are copied
// with their amounts and histories cleared and the General file reset; the
// third copies every company file as it is. The new company is added to
// the company list and is not opened.
//
// What a copy keeps:
//  1. The source is copied as of one committed state of all its files
//     (the record manager's Snapshot), while other stations keep working
//     in it; the source is never written.
//  2. The target is never the program or data base directory, nor one that
//     holds any file of the file table already.
//  3. A failed copy removes what it created and nothing else, and leaves no
//     company list entry.
//  4. Every supplementary-index count of the new company is zero.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/resnum.h"
#include "platform/dosfs.h"

class CreatedFiles;

enum class CopyKind {
  kMasterFiles = 0,
  kChartOfAccounts = 1,
  kExactCopy = 2,
};
// The files a kind copies from the source, in order.
std::vector<int> copy_kind_files(CopyKind kind);
// Whether the kind drops the source's passwords (the two fresh kinds).
inline bool copy_clears_passwords(CopyKind kind) { return kind != CopyKind::kExactCopy; }

// The sum of the sizes of the source's files 1-45 that are there, plus
// 25000 bytes, whatever the kind.
int64_t copy_space_needed(std::string_view source_directory);

// The clearing rule of a copied master record (files 3, 4, 5, 6 and 12):
// false for a file that has none.
bool clear_copied_record(int file_number, std::span<uint8_t> record);

// What the copy shows when a file fails.
class CopyDialog {
 public:
  virtual ~CopyDialog() = default;
  virtual void file_in_use(int file_number) = 0;   // statuses 85 and 94
  virtual void status(int status) = 0;
};

// Why the target directory was not made: plat::make_directory's status
// and the host's reason (show_directory_not_made shows it).
struct TargetNotMade {
  int status = 0;
  plat::HostReason why;
};

// Makes the target directory (or takes an existing one that holds no file
// of the file table): 0, or the message to show (844 the directory could
// not be made, the cause then in `not_made` when given; 843 the directory
// holds company files, 2640 the program or data base directory). A
// directory made here is remembered in `made`.
int prepare_copy_target(std::string_view target, CreatedFiles& made, TargetNotMade* not_made = nullptr);

// Runs the kind from the source into the prepared target. On failure
// (shown through the dialog) the caller's `made` removes what was created.
bool copy_company_files(CopyKind kind, std::string_view source, std::string_view target, CopyDialog& dialog,
                        CreatedFiles& made);

// File > Copy: 27.
int company_copy();

constexpr int kMsgCopyProtectedDirectory = Res(2640);
