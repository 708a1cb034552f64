// Backup and restore of a company directory: what File > Backup and File >
// Restore do once the two directories are typed and F10 is pressed. The
// screens (modules/files/backup_screen.cpp) give the dialog; tests give
// their own. The set's layout is modules/files/backupset.h.
//
// What a transfer keeps:
//  1. Every company file (1-45) of the data directory is held open
//     exclusively for the whole transfer (no station writes it meanwhile),
//     and marked read-only while it is held; the marks are taken off at the
//     end whatever happened.
//  2. A backup to a fixed disk writes the new set under a temporary name
//     and puts it in place of the old one only when it is complete; a disk
//     that fills up fails the backup and leaves the old set as it was.
//  3. A diskette is erased only when it is a configured diskette drive
//     whose directory holds none of the program, data base, company and
//     data directories, and never when it holds a disk this backup has
//     already written.
//  4. A restore writes every entry under a temporary name in the data
//     directory, checks its length and checksum, and puts all of them in
//     place at once after the last disk (through the record manager, so no
//     station keeps writing to a replaced file). Any error or an Escape
//     deletes the temporaries: the directory stays exactly as it was.
//  5. Names in a set are bare file names; a set with any other name is
//     refused whole. Directory entries are skipped.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/resnum.h"

// What a transfer shows and asks. Messages are resource numbers; texts
// with "%d" take the numbers given.
class TransferDialog {
 public:
  virtual ~TransferDialog() = default;
  // The "Locking File....:" line.
  virtual void locking(std::string_view name) = 0;
  // The "Backing File...:" / "Restoring File.:" line.
  virtual void transferring(std::string_view name, int64_t size) = 0;
  // An error window; waits for a key. `detail` follows the text (a file
  // name); `a` and `b` fill its "%d" in turn.
  virtual void error(int message, std::string_view detail = {}, int a = 0, int b = 0) = 0;
  // A record-manager status in its error window (Part of the library's
  // status messages), naming the file.
  virtual void status(int status, std::string_view name) = 0;
  // The prompt for disk `number` (message: the backup's, with its warning,
  // or the restore's): true for Continue, false for Escape.
  virtual bool insert_disk(int message, int number) = 0;
  // A question: true for its first answer.
  virtual bool ask(int question) = 0;
  // The password of `level` in a Passwords record that is not the open
  // company's (the target of a restore): true when it was proved.
  virtual bool prove_password(std::span<const uint8_t> passwords, int level) = 0;
};

struct TransferRequest {
  std::string data_directory;   // in capitals
  std::string disk;             // "A:\", or a directory of a fixed disk
};

// The screens' answers (the menu entry's result).
constexpr int kTransferDone = 29002;
constexpr int kTransferNotDone = 29004;

enum class TransferResult {
  kDone,        // complete (for a restore: verified, placed, and a complete company)
  kFailed,      // an error was shown; nothing was changed (restore) or no set was made (backup)
  kCancelled,   // Escape at a prompt; nothing was changed
};

TransferResult run_backup(const TransferRequest& request, TransferDialog& dialog);
TransferResult run_restore(const TransferRequest& request, TransferDialog& dialog);

// File > Backup and File > Restore (modules/files/backup_screen.cpp):
// kTransferDone after a complete transfer, kTransferNotDone otherwise. A
// restore while no company is open (menu table -1) that is done makes the
// restored directory the company directory.
int file_backup();
int file_restore();

// The set file's path on a disk: the disk field without a trailing
// backslash, then "\TVO4BACK.@@@".
std::string set_file_path(std::string_view disk);
// Whether the disk field names a diskette drive (A: or B:).
bool is_diskette(std::string_view disk);

// Message numbers (files.res).
constexpr int kMsgInvalidDrive = Res(2601);
constexpr int kMsgNoFiles = Res(2602);
constexpr int kMsgInvalidPath = Res(2603);
constexpr int kMsgNoSpace = Res(2604);
constexpr int kMsgNoSubdirectory = Res(2605);
constexpr int kMsgNoRestoreFile = Res(2606);
constexpr int kMsgAttribute = Res(2607);
constexpr int kMsgInsertBackupDisk = Res(2608);
constexpr int kMsgDriveNotReady = Res(2609);
constexpr int kMsgCreating = Res(2610);
constexpr int kMsgOpening = Res(2611);
constexpr int kMsgWriteError = Res(2612);
constexpr int kMsgMissing = Res(2613);
constexpr int kMsgReadError = Res(2614);
constexpr int kMsgClosing = Res(2615);
constexpr int kMsgSeekError = Res(2616);
constexpr int kMsgNotBackupDisk = Res(2617);
constexpr int kMsgOtherVersion = Res(2618);
constexpr int kMsgWrongDisk = Res(2619);
constexpr int kMsgUnexpectedEnd = Res(2620);
constexpr int kMsgChecksum = Res(2621);
constexpr int kMsgTooLarge = Res(2623);
constexpr int kMsgBadName = Res(2624);
constexpr int kMsgDiskFull = Res(2625);
constexpr int kQuestionDeleteOldSet = Res(2626);
constexpr int kMsgWillNotErase = Res(2627);
constexpr int kMsgDiskOfThisBackup = Res(2628);
constexpr int kMsgRestoreFailed = Res(2629);
constexpr int kMsgIncompleteCompany = Res(2630);
constexpr int kMsgProtectedDirectory = Res(2631);
constexpr int kMsgFilesInUse = Res(2632);
constexpr int kMsgInsertRestoreDisk = Res(2633);
