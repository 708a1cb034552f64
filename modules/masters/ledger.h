// Balance setup postings: how the opening figures of a new company reach
// the general ledger. An account's balance (Edit > Accounts), a customer's
// or vendor's open items, a product's stock value is booked as a small
// entry of source "SU" against the Difference account "D", so that the
// ledger stays in balance while the figures are typed in; each amount is
// added to its account and to every General account above it. Import and
// consolidation use the period check and the journal numbering.
//
// Data layer only: nothing here shows a screen. A failure comes back as an
// Outcome (a record-manager status and, where one says it better, a
// message number); show_outcome() is the screens' one way to show it.
//
// A setup, step by step (what post_setup_entry does for an account's
// balance; a customer setup adds its open items inside the same
// transaction and calls post_setup_pair itself):
//
//   int period = 0, status = 0;
//   if (int r = ledger::period_of_date(ledger::kCheckAll, period, &status); r != 0)
//     return ledger::show_period_result(r, status);           // nothing written
//   ledger::SetupFiles files;                                 // makes sure "D" exists
//   if (auto o = files.open(accounts.handle()); !o.ok()) return ledger::show_outcome(o);
//   ledger::Outcome o = ledger::post_setup_entry(files, account, ledger::kAccountsSetup,
//                                                working_date(), amount, period);
//   if (!o.ok()) ledger::show_outcome(o);                     // nothing of it remains
//
// Invariants:
// 1. An entry is written whole or not at all: number, header, both lines
//    and every account of both chains change in one record-manager
//    transaction (always, whatever the company's transaction switch).
// 2. Entry numbers of a source are 00001..99999, taken from the journal
//    record under a no-wait lock; a number past 99999, or one whose header
//    already exists, fails with nothing written.
// 3. A walk up a chain reads at most chart::kMaxLevels accounts and never
//    visits one twice: a longer or circular chain is an error.
// 4. Period slots are 0..18; amounts above 999,999,999 are refused.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "generated/records.h"
#include "lib/dates.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "modules/masters/chart.h"

namespace ledger {

// ---- Outcomes -------------------------------------------------------------------
// What stopped an operation: the status (0 when the cause is not a
// record-manager status) and the message that says why (0: show the
// status's own message).
struct Outcome {
  int status = 0;
  int message = 0;
  bool ok() const { return status == 0 && message == 0; }
};
inline Outcome failed(int status, int message = 0) { return {status, message}; }
// The message box of a failure (the message, else the status's message);
// nothing for success. Answers 0, so that it can end a handler.
int show_outcome(const Outcome& outcome);

// Messages of the ledger's own checks.
constexpr int kMsgAccountMissing = Res(645);      // an account of the chain is not there
constexpr int kMsgAmountTooLarge = Res(1400);     // above 999,999,999
constexpr int kMsgEntryNumbersUsedUp = Res(1401); // the source's numbers are used up (99999)
constexpr int kMsgEntryExists = Res(1402);        // an entry with the new number exists
constexpr int kMsgChainBroken = Res(1403);        // chain longer than 9 levels or circular
constexpr int kMsgNumberTooLong = Res(1404);      // account number over 10 characters
constexpr int kMsgPeriodSlot = Res(1405);         // period outside 0..18
constexpr double kLargestAmount = 999999999.0;

// ---- Periods ------------------------------------------------------------------------
// Built from the General file each time: the first day of the fiscal year,
// the end of each period slot, their statuses, the active period and
// whether the next year is open (Interface byte 199). Period g (from 0)
// covers the dates after boundary[g] up to and including boundary[g + 1];
// the first day of the year belongs to period 0. With the next year open,
// min(n, 6) next-year periods follow the n periods of the year.
constexpr int kPeriodSlots = 19;             // slots 0..18 of the Periods record
struct PeriodTable {
  int count = 0;                  // periods of the year in use (n, 0..13)
  int periods = 0;                // periods covered: n, plus the next-year ones
  int active = -1;                // the active period, -1 none
  bool next_year_open = false;
  std::array<Date, kPeriodSlots + 1> boundary{};   // [0..periods]
  std::array<int, kPeriodSlots + 1> status{};      // [1..periods]: status of slot i - 1
};
// From the two records; a count outside 1..13 counts as 13 or none, a
// year start that is not a date gives no periods.
PeriodTable period_table(const rec::Periods::Bytes& periods, bool next_year_open);
// Reads the Periods and Interface records: 0 or the record-manager status.
int read_period_table(PeriodTable& table);

// Modes of the period check (`period of date`).
constexpr int kCheckAll = 0;                 // closed, then active (also any other value)
constexpr int kCheckActiveOnly = -1;
constexpr int kCheckClosedOnly = -2;
constexpr int kCheckNothing = -3;
constexpr int kCheckAllNoNextYear = -4;      // next year refused, then closed and active
constexpr int kCheckNothingNoNextYear = -5;  // next year refused, no status check
// Results (0: placed).
constexpr int kDateInvalid = -1;             // also: General file not readable
constexpr int kDateOutsidePeriods = -2;
constexpr int kDateInClosedPeriod = -3;
constexpr int kDateNotInActivePeriod = -4;
constexpr int kDateInRefusedNextYear = -5;

// The period of a date in the table under the mode's checks. `period`
// receives the period whenever the date lies in one (also when a check
// then refuses it).
int place_date(const PeriodTable& table, Date date, int mode, int& period);
// The same on the General file's tables for a date, a typed date text, or
// the working date. *status receives the record-manager status when the
// tables cannot be read (the result is then kDateInvalid), else 0.
int period_of_date(Date date, int mode, int& period, int* status = nullptr);
int period_of_date(std::string_view date_text, int mode, int& period, int* status = nullptr);
int period_of_date(int mode, int& period, int* status = nullptr);
// 614, 618, 616, 617 or 880 for a result; 0 for 0.
int period_message(int result);
// Shows the message of a result (the status's message when the tables
// could not be read). Answers the result.
int show_period_result(int result, int status);

// Whether a date lies in a period of the next fiscal year.
enum class NextYear { kNo, kYes, kTablesUnreadable };
NextYear in_next_year(Date date);

// ---- Posting up a chain -------------------------------------------------------------
// Reads the account `number` and then every General account above it, each
// with a single no-wait lock, lets `change` alter it and writes it back,
// up to the level-1 account. At most chart::kMaxLevels accounts, none
// twice (kMsgChainBroken otherwise); a missing account is
// kMsgAccountMissing. Run it inside a transaction: a failure part way
// leaves the accounts before it changed.
// With `whole_chain` false only the account itself is changed.
using AccountChange = std::function<void(chart::AccountRecord& account)>;
Outcome change_account_chain(int account_handle, std::string_view number,
                             const AccountChange& change, bool whole_chain = true);
// The same in a record-manager transaction of its own (when the company's
// transaction switch is on): the whole chain changes or none of it.
Outcome change_account_chain_together(int account_handle, std::string_view number,
                                      const AccountChange& change, bool whole_chain = true);

// Adds `amount` on `side` ('D' or 'C') in period slot `period` to the
// account and to every General account above it: the debit or credit
// total, the current balance and the period amount (the balance change is
// negated against the account's normal side). Each account is read with a
// single no-wait lock and updated. Run it inside a transaction: a failure
// part way leaves the accounts before it changed.
Outcome post_to_account_chain(int account_handle, std::string_view number, char side, int period,
                              double amount);

// ---- The Difference account ---------------------------------------------------------
// Makes sure "D" exists, creating it (difference_account_record) when not.
// Reads it with `lock_bias` (kBiasSingleNoWait or kBiasMultipleNoWait)
// and releases that lock before answering; the file's position is as it
// was. A lock held elsewhere answers status 37 with the in-use message.
Outcome ensure_difference_account(int lock_bias, int account_handle);

// ---- Entry numbers ------------------------------------------------------------------
// The next number of `source` from the journal (Tlv4GLJL.db): the counter
// record is read with a no-wait lock, created with 1 or raised by 1, and
// written back. journal_handle 0 opens the file here (bias 200) and
// closes it again. `number` receives "00001" .. "99999"; past 99999 the
// source's numbers are used up and nothing is written.
Outcome next_entry_number(int journal_handle, std::string_view source, std::string& number);
// The number as the entries hold it: 5 digits with leading zeros.
std::string entry_number_text(int32_t counter);

// ---- Entry files --------------------------------------------------------------------
// The pairs of header and detail files an entry is written to.
enum class EntryKind { kLedger, kRecurring, kReceivables, kPayables };
struct EntryFileSpec {
  int header_file, detail_file, header_key_length, header_length, detail_length;
};
EntryFileSpec entry_file_spec(EntryKind kind);

// One pair open: the header file with bias 200 (no-wait locks), the detail
// file without. Closed when the object goes.
class EntryFiles {
 public:
  // 0 or the status of the open that failed (nothing left open). Opening
  // the pair that is open already keeps it.
  int open(EntryKind kind);
  void close();
  bool is_open() const { return header_.is_open(); }
  int header_handle() const { return header_.handle(); }
  int detail_handle() const { return detail_.handle(); }

  // Inserts the header of a fresh entry number (an existing one is an
  // error: kMsgEntryExists, nothing written).
  Outcome add_header(rec::GLTH::Bytes& header);
  // Inserts a line.
  Outcome add_line(rec::GLTD::Bytes& line);

 private:
  EntryKind kind_ = EntryKind::kLedger;
  RecordFile header_, detail_;
};

// The entry header and line of a setup: source "SU", the entry number,
// the date (and its text), 'Y', 'N', the absolute amount.
inline constexpr char kSetupSource[] = "SU";
rec::GLTH::Bytes setup_header(std::string_view source, std::string_view number, Date date,
                              double amount);
rec::GLTD::Bytes entry_line(std::string_view source, std::string_view number, int line,
                            std::string_view account, std::string_view description, char side,
                            double amount, Date date);

// Descriptions of the setup entries.
inline constexpr char kAccountsSetup[] = "Summ. GL Accts Setup";
inline constexpr char kCustomerSetup[] = "Summ. Customer Setup";
inline constexpr char kVendorSetup[] = "Summ. Vendor Setup";
inline constexpr char kProductSetup[] = "Summ. Product Setup";

// ---- Setups -------------------------------------------------------------------------
// What a setup needs open: the accounts file (the caller's), the journal
// and the general-ledger entry files. open() also makes sure "D" exists.
class SetupFiles {
 public:
  // 0-outcome, or what failed (files opened here are closed again).
  Outcome open(int account_handle);
  int account_handle() const { return account_handle_; }
  int journal_handle() const { return journal_.handle(); }
  EntryFiles& entries() { return entries_; }

 private:
  int account_handle_ = 0;
  RecordFile journal_;
  EntryFiles entries_;
};

// Inside the caller's transaction: the next "SU" number, the header with
// |amount|, line 0 on `account` on `side`, line 1 on "D" on the other
// side, and both posted up their chains in `period`. `number` receives
// the entry number. A zero amount is for the caller to skip.
Outcome post_setup_pair(SetupFiles& files, std::string_view account, char side, double amount,
                        std::string_view description, Date date, int period,
                        std::string* number = nullptr);

// The setup entry of an account's balance, in a transaction of its own: an
// amount that counts as zero writes nothing (answers ok, `posted` false);
// a positive amount raises the account on its normal side. On any failure
// the transaction is aborted and nothing of the entry remains.
Outcome post_setup_entry(SetupFiles& files, const chart::AccountRecord& account,
                         std::string_view description, Date date, double amount, int period,
                         bool* posted = nullptr);

}  // namespace ledger
