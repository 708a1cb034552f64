// File > Consolidate: the open company's account balances, or the amounts
// of a range of periods, written as a comma-separated transfer file
// (transfer.h) that File > Import of another company posts as one entry.
//
// Invariants:
// 1. The account file is held exclusively while the file is written, so
//    that no posting changes the balances in between.
// 2. Each amount is written rounded to two decimals and the totals are
//    the sums of the amounts as written: the Difference line, when one is
//    needed, makes the file balance exactly as Import will add it up.
// 3. Only a finished file stays: a failed write, an export with no account
//    line, or any other stop deletes the file this run created (and
//    nothing else: an existing file is never opened).
//
// write_transfer_file() is the work without screens; file_consolidate() is
// the menu entry (form 309).
#pragma once
#include <string>
#include <string_view>

#include "lib/dates.h"
#include "lib/resnum.h"
#include "modules/masters/chart.h"

constexpr int kConsolidateWritten = 29005;
constexpr int kConsolidateFailed = 29008;

constexpr int kMsgConsolidateBalanced = Res(20);
constexpr int kMsgConsolidateWait = Res(182);
constexpr int kQuestionPrintTransfer = Res(232);
constexpr int kQuestionPrinterNotReady = Res(288);
constexpr int kMsgFileExists = Res(551);
constexpr int kMsgSourceBlank = Res(635);
constexpr int kMsgNoAccountExported = Res(718);
constexpr int kMsgLastBeforeFirst = Res(723);
constexpr int kMsgWriteFailed = Res(846);
constexpr int kMsgSourceNotWritable = Res(2711);
constexpr int kMsgPeriodRange = Res(2712);

struct ConsolidateChoices {
  std::string source;          // 1..6 characters, no comma or full stop
  std::string description;     // up to 10 characters
  Date date = 0;
  double percentage = 100;     // 0..100
  bool select = false;         // only Detail accounts that name a target account
  bool current_balances = true;
  int first_period = 1, last_period = 1;   // numbers from 1, with current_balances false
};

// Whether an account is exported and with what: a Detail account whose
// amount (the current balance, or the sum of the period amounts of the
// range) does not count as zero; with select, only one whose reference is
// filled. `reference` receives the account number written, `amount` the
// amount before the percentage.
bool account_amount(const chart::AccountRecord& account, const ConsolidateChoices& choices,
                    std::string& reference, double& amount);

// The number of periods a range may reach: the periods of the year and
// the open next-year ones. 0 when the General file cannot be read.
int consolidation_period_limit();

struct ConsolidateOutcome {
  int message = 0;     // what stopped the run (0: finished)
  int status = 0;      // a record-manager status to show
  int file = 0;        // with status 85/94: the file held elsewhere
  int open_flags = 0;
  int lines = 0;       // account lines written
  double debits = 0, credits = 0;   // as written, the Difference line not counted
  bool difference_line = false;
  bool ok() const { return message == 0 && status == 0; }
};

// Writes the file (it must not exist yet): the header, one line per
// exported account and, when the totals differ, the Difference line. On
// any failure the file is deleted again.
ConsolidateOutcome write_transfer_file(std::string_view path, const ConsolidateChoices& choices);

// Prints a transfer file on the first parallel port: the station's first
// printer codes, then the file in blocks of 132 bytes, then a form feed.
// false when the printer is not ready and the user gives up, or a write fails.
bool print_transfer_file(std::string_view path);

// File > Consolidate (form 309): 27.
int file_consolidate();
