// File > Import: a transfer file (transfer.h) becomes one general-ledger
// entry of the open company, a header in Tlv4GLTH.db and one line per
// transfer line in Tlv4GLTD.db, once the whole file has been checked and
// its debits equal its credits.
//
// Invariants:
// 1. Nothing is written unless every line passed the check: the entry
//    number, the Difference account (made when a line names "D" and the
//    company has none), every line and the header are written in one
//    record-manager transaction; any failure aborts it, so the entry is
//    all there or not at all (also when the station dies).
// 2. The transfer file is held open deny-write for the whole import, so
//    that two stations cannot import the same file at once; a fixed-record
//    file is marked as imported ("     0" as its count) after the entry is
//    committed.
// 3. The entry files are held exclusively, the accounts shared and only
//    read.
//
// TransferImport is the work without screens: each step answers a
// Problem (nothing shown); import_file() runs the steps with their
// messages, file_import() is the menu entry.
#pragma once
#include <string>
#include <string_view>

#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "modules/files/transfer.h"
#include "platform/dosfs.h"

constexpr int kImportPosted = 29005;
constexpr int kImportFailed = 29008;

// Messages of the import.
constexpr int kMsgImportPosted = Res(21);
constexpr int kMsgImportWait = Res(181);
constexpr int kMsgTransferNotOpened = Res(605);
constexpr int kMsgBadDate = Res(614);
constexpr int kMsgNotActivePeriod = Res(617);
constexpr int kMsgOutsidePeriods = Res(618);
constexpr int kMsgPathBlank = Res(620);
constexpr int kMsgAccountNotFound = Res(645);
constexpr int kMsgNotDetail = Res(689);
constexpr int kMsgPathForm = Res(741);
constexpr int kMsgDirectoryMissing = Res(838);
constexpr int kMsgReadFailed = Res(847);
constexpr int kMsgFieldsMissing = Res(849);
constexpr int kMsgAlreadyImported = Res(991);
constexpr int kMsgBadSide = Res(1002);
constexpr int kMsgNotBalanced = Res(1003);
constexpr int kMsgTooManyFields = Res(2701);
constexpr int kMsgLineTooLong = Res(2702);
constexpr int kMsgQuoteNotClosed = Res(2703);
constexpr int kMsgBadNumber = Res(2704);
constexpr int kMsgBadSource = Res(2705);
constexpr int kMsgBadAccount = Res(2706);
constexpr int kMsgNoLines = Res(2707);
constexpr int kMsgShortFile = Res(2708);
constexpr int kMsgPostedNotMarked = Res(2709);
constexpr int kMsgDeviceName = Res(2710);

// The message of a reader's fault (0 for none).
int transfer_fault_message(transfer::Fault fault);

// What stopped a step: a message, a record-manager status (shown as the
// file-in-use box for `file` when it is 85 or 94 on an open), or both
// zero for success.
struct ImportProblem {
  int message = 0;
  int status = 0;
  int file = 0;          // the file whose open failed
  int open_flags = 0;
  bool ok() const { return message == 0 && status == 0; }
};
// Shows the problem's message or status (nothing for success).
void show_import_problem(const ImportProblem& problem);

// The checks of a transfer file's path as typed: 0, or the message (620
// blank, 741 not drive-colon or backslash, 2710 a device, 838 directory
// missing). `normalised` receives the path in capitals with blanks made "_".
int check_transfer_path(std::string_view typed, std::string& normalised);

class TransferImport {
 public:
  // The account file (shared), the entry files (exclusively), the journal,
  // and the transfer file read-write deny-write.
  ImportProblem open(std::string_view path);
  // Reads the header and places its date: 614 not a date, 618 outside
  // every period; a date outside the active period is allowed
  // (outside_active_period() then tells the caller to say so).
  ImportProblem read_header();
  bool outside_active_period() const { return outside_active_; }
  // The check pass over every line: fields, account (645), side (1002),
  // Detail account (689), the totals (1003); a file of a header alone is
  // refused.
  ImportProblem check();
  // The write: one transaction over the entry number, the Difference
  // account when a line names it, the lines and the header.
  ImportProblem post();
  // A fixed-record file: the count becomes "     0" (2709 when that fails:
  // the entry stands, the file is not marked). Nothing for a
  // comma-separated file.
  ImportProblem mark();
  void close();

  const transfer::Header& header() const { return header_; }
  const std::string& entry_number() const { return entry_number_; }
  int line_count() const { return lines_; }
  double debit_total() const { return debits_; }

 private:
  ImportProblem fault(transfer::Fault f) const;

  RecordFile accounts_, headers_, details_, journal_;
  plat::DosFile file_;
  transfer::Reader reader_{transfer::ByteSource{}};
  transfer::Header header_;
  bool outside_active_ = false;
  bool names_difference_ = false;
  bool checked_ = false;
  int lines_ = 0;
  double debits_ = 0, credits_ = 0;
  std::string entry_number_;
};

// The whole import with its messages and wait notice: 29005 when the entry
// was written, 29008 otherwise.
int import_file(std::string_view path);

// File > Import (form 310): 27.
int file_import();
