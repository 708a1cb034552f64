// Balance setup postings (ledger.h): the period table, the walk up an
// account chain, the Difference account, the journal numbering and the
// entry files.
#include "modules/masters/ledger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/general.h"
#include "lib/record.h"

namespace ledger {

namespace {

using A = rec::Acct;

// Zero and negative dates are turned away before they are split. The day is checked against its
// own month and year, so 29 February passes only in a leap year.
bool valid_date(Date date) {
  if (date <= 0) return false;
  DateParts p = split_date(full_date(date));
  return p.month >= 1 && p.month <= 12 && p.day >= 1 && p.day <= days_in_month(p.month, p.year);
}

// Values of up to six digits are short dates and go through full_date(): 991231 is widened,
// 19991231 is kept. Zero stays zero, so an unset period end does not turn into a date.
Date stored_date(Date date) { return date > 0 && date < 1000000 ? full_date(date) : date; }

// Adds the amount on its side to one account (ledger.h, post_to_account_chain).
void add_to_account(chart::AccountRecord& r, char side, int period, double amount) {
  // A negative amount counts on the opposite side with its size. 'D' with -50 adds 50 to the
  // credits and 'C' with -50 adds 50 to the debits, so neither total is ever lowered here.
  double size = std::fabs(amount);
  if ((side == 'D') == (amount >= 0)) A::dDebits.set(r, A::dDebits.get(r) + size);
  else A::dCredits.set(r, A::dCredits.get(r) + size);
  // Balances are kept in the sign of the account's normal side. A debit of 50 raises a debit
  // account by 50 and lowers a credit account by 50.
  double change = side == chart::normal_side(A::cAcctType.get(r)) ? amount : -amount;
  A::dCurBal.set(r, A::dCurBal.get(r) + change);
  // The period is used as an index without a check; post_to_account_chain() has tested its range
  // before.
  A::dPeriod[size_t(period)].set(r, A::dPeriod[size_t(period)].get(r) + change);
}

}  // namespace

// ---- Periods ------------------------------------------------------------------------

PeriodTable period_table(const rec::Periods::Bytes& periods, bool next_year_open) {
  PeriodTable t;
  Date start = year_start(periods);
  int n = std::clamp(period_count(periods), 0, kMaxPeriods);
  // Without a year start there are no periods, and place_date() then finds valid dates outside
  // them.
  if (start == 0) n = 0;
  t.count = n;
  t.active = active_period(periods);
  t.next_year_open = next_year_open;
  // An open next year adds as many periods as this year has, but six at most: 12 become 18, and 4
  // become 8.
  t.periods = n + (next_year_open ? std::min(n, 6) : 0);
  t.boundary[0] = start;
  for (int i = 1; i <= t.periods; ++i) {
    // boundary[i] is the end of period i counted from 1, with boundary[0] the year's start, while
    // period_end() counts from 0. The status uses the same index, so the period numbered g from 0
    // has its status at g + 1.
    t.boundary[size_t(i)] = stored_date(period_end(periods, i - 1));
    t.status[size_t(i)] = period_status(periods, i - 1);
  }
  return t;
}

// Reads both records through one open of the General file. The caller's table is assigned only
// after both reads succeed, so a failure leaves it as it was.
int read_period_table(PeriodTable& table) {
  RecordFile general;
  if (int status = general.open(kFileGnrl, kGeneralLongestRecord); status != 0) return status;
  rec::Periods::Bytes periods{};
  InterfaceRecord interface_record{};
  int status = get_setting_record(kKindPeriods, periods.data(), int(periods.size()), general.handle());
  if (status == 0)
    status = get_setting_record(kKindInterface, interface_record.data(),
                                int(interface_record.size()), general.handle());
  if (status != 0) return status;
  table = period_table(periods, rec::Interface::cNextYearOpen.get(interface_record) != 0);
  return 0;
}

// Works on the table alone and reads no file. The period is set as soon as it is found, so it is
// also valid when the result is a closed, inactive or refused period; for an invalid date or one
// outside the periods it is left untouched.
int place_date(const PeriodTable& t, Date date, int mode, int& period) {
  if (!valid_date(date)) return kDateInvalid;
  date = full_date(date);
  int found = -1;
  // The loop below takes dates after the lower boundary up to and including the upper one, which
  // would leave out the first day of the year. With a start of 1 January and ends of 31 January
  // and 29 February, 1 January is placed here, 31 January falls in period 0 and 1 February in
  // period 1.
  if (t.periods > 0 && date == t.boundary[0]) found = 0;
  for (int g = 0; found < 0 && g < t.periods; ++g)
    if (date > t.boundary[size_t(g)] && date <= t.boundary[size_t(g + 1)]) found = g;
  if (found < 0) return kDateOutsidePeriods;
  period = found;
  bool refuse_next_year = mode == kCheckAllNoNextYear || mode == kCheckNothingNoNextYear;
  // Periods count from 0, so with 12 in the year, 12 is the first period of the next year.
  if (refuse_next_year && found >= t.count) return kDateInRefusedNextYear;
  bool check_closed = mode != kCheckActiveOnly && mode != kCheckNothing && mode != kCheckNothingNoNextYear;
  bool check_active = mode != kCheckClosedOnly && mode != kCheckNothing && mode != kCheckNothingNoNextYear;
  // Closed is tested before active: under a mode that checks both, a date in a closed period that
  // is also not the active one is reported as closed.
  if (check_closed && t.status[size_t(found + 1)] == kPeriodClosed) return kDateInClosedPeriod;
  // A negative active period means that none is set, and the check is then passed over.
  if (check_active && t.active >= 0 && found != t.active) return kDateNotInActivePeriod;
  return 0;
}

// A table that cannot be read also gives kDateInvalid. Only the file status tells it from a bad
// date, so a caller that needs the difference must pass a status pointer.
int period_of_date(Date date, int mode, int& period, int* status) {
  if (status) *status = 0;
  if (!valid_date(date)) return kDateInvalid;
  PeriodTable table;
  if (int s = read_period_table(table); s != 0) {
    if (status) *status = s;
    return kDateInvalid;
  }
  return place_date(table, date, mode, period);
}

int period_of_date(std::string_view date_text, int mode, int& period, int* status) {
  if (status) *status = 0;
  Date date = parse_date(date_text);
  // Text that gives no date is refused before the General file is opened.
  if (date <= 0) return kDateInvalid;
  return period_of_date(full_date(date), mode, period, status);
}

int period_of_date(int mode, int& period, int* status) {
  return period_of_date(working_date(), mode, period, status);
}

// Gives 0 for a date that was accepted, so a nonzero result means there is a message to show.
int period_message(int result) {
  switch (result) {
    case kDateInvalid: return Res(614);
    case kDateOutsidePeriods: return Res(618);
    case kDateInClosedPeriod: return Res(616);
    case kDateNotInActivePeriod: return Res(617);
    case kDateInRefusedNextYear: return Res(880);
    default: return 0;
  }
}

// Closed and inactive periods do not matter here, as nothing but the place of the date is checked.
// An invalid date or one outside the periods answers kNo, and only a failed read is told apart.
NextYear in_next_year(Date date) {
  PeriodTable table;
  if (read_period_table(table) != 0) return NextYear::kTablesUnreadable;
  int period = 0;
  if (place_date(table, date, kCheckNothing, period) != 0) return NextYear::kNo;
  return period >= table.count ? NextYear::kYes : NextYear::kNo;
}

// ---- Posting up a chain -------------------------------------------------------------

Outcome change_account_chain(int account_handle, std::string_view number,
                             const AccountChange& change, bool whole_chain) {
  // The blanks are cut so that the visited numbers compare equal however the caller padded the
  // first one.
  std::string current = without_trailing_blanks(number);
  if (current.size() > size_t(chart::kNumberLength)) return failed(0, kMsgNumberTooLong);
  int lock = lock_bias_for(account_handle, kBiasSingleNoWait);
  std::string visited[chart::kMaxLevels];
  for (int depth = 0;; ++depth) {
    // Stops a chain that is too long or runs in a circle, such as 100 under 50 under 100. The
    // accounts met before that are already written, so undoing them takes a transaction around the
    // call.
    if (depth == chart::kMaxLevels ||
        std::find(visited, visited + depth, current) != visited + depth)
      return failed(0, kMsgChainBroken);
    visited[depth] = current;
    chart::AccountRecord r{};
    int status = chart::read_account(account_handle, current, r, lock);
    if (status == kStatusKeyNotFound) return failed(status, kMsgAccountMissing);
    if (status != 0) return failed(status);
    change(r);
    char key[A::caAcctNo.width];
    chart::number_key(current, key);
    status = write_record(int(r.size()), r.data(), key, account_handle, kOpUpdate);
    if (status != 0) {
      // After a refused Update the lock of the read would remain, so it is released before
      // returning.
      unlock(nullptr, account_handle, kUnlockSingle);
      return failed(status);
    }
    // Level '1' is the top of the chain. Below it the walk goes on to the general account named in
    // the record, unless only the first account was asked for.
    if (A::cLevel.get(r) == '1' || !whole_chain) return {};
    current = chart::general_account(r);
  }
}

// Wraps the walk in a transaction so that a failure halfway up does not leave the lower accounts
// changed and the upper ones not. The company's setting decides whether transactions are used.
Outcome change_account_chain_together(int account_handle, std::string_view number,
                                      const AccountChange& change, bool whole_chain) {
  Transaction txn(company_uses_transactions());
  if (int status = txn.begin(); status != 0) return failed(status);
  Outcome o = change_account_chain(account_handle, number, change, whole_chain);
  if (!o.ok()) return o;   // aborted as txn goes
  if (int status = txn.commit(); status != 0) return failed(status);
  return {};
}

// The limits are tested before the first account is read, since the walk writes as it goes. Each
// account on the way up gets the same side and amount, but its own type decides whether its
// balance rises or falls.
Outcome post_to_account_chain(int account_handle, std::string_view number, char side, int period,
                              double amount) {
  if (period < 0 || period >= kPeriodSlots) return failed(0, kMsgPeriodSlot);
  if (std::fabs(amount) > kLargestAmount) return failed(0, kMsgAmountTooLarge);
  if (side != 'D' && side != 'C') return failed(kStatusInvalidOperation);
  return change_account_chain(account_handle, number, [&](chart::AccountRecord& r) {
    add_to_account(r, side, period, amount);
  });
}

// ---- The Difference account ---------------------------------------------------------

Outcome ensure_difference_account(int lock_bias, int account_handle) {
  // The reads below move the file's current record. The caller's position is taken first and put
  // back at the end, if there was one.
  uint32_t saved = 0;
  bool had_position = record_position(saved, account_handle, kPositionTake) == 0;
  int lock = lock_bias_for(account_handle, lock_bias);
  chart::AccountRecord r{};
  int status = chart::read_account(account_handle, chart::kDifferenceNumber, r, lock);
  if (status == kStatusKeyNotFound) {
    r = chart::difference_account_record();
    char key[A::caAcctNo.width];
    chart::number_key(chart::kDifferenceNumber, key);
    // After the Insert the account is read back with the requested lock, so a new account goes
    // through the same lock test as one that already existed.
    status = write_record(int(r.size()), r.data(), key, account_handle, kOpInsert);
    // Made by another station just now: it exists.
    if (status == 0 || status == kStatusDuplicateKey)
      status = chart::read_account(account_handle, chart::kDifferenceNumber, r, lock);
  }
  if (status == 0 && lock != 0) {
    // The lock only tests that the account can be had and is given back at once. A multiple lock
    // is released by the record's position, which has to be taken first; a single lock needs no
    // position.
    if (lock >= kBiasMultipleWait) {
      uint32_t at = 0;
      if (record_position(at, account_handle, kPositionTake) == 0)
        unlock(&at, account_handle, kUnlockOneMultiple);
    } else {
      unlock(nullptr, account_handle, kUnlockSingle);
    }
  }
  if (had_position) record_position(saved, account_handle, kPositionRestore);
  // An account or file in use elsewhere is returned as kStatusTransactionActive, but the message
  // still comes from the status that was met.
  if (status == kStatusRecordInUse || status == kStatusFileInUse)
    return failed(kStatusTransactionActive, file_status_message(status));
  return status == 0 ? Outcome{} : failed(status);
}

// ---- Entry numbers ------------------------------------------------------------------

std::string entry_number_text(int32_t counter) {
  // Pads to five digits, 7 giving "00007". Sixteen bytes hold even the longest 32-bit number with
  // its sign.
  char text[16];
  std::snprintf(text, sizeof text, "%05d", int(counter));
  return text;
}

// Takes the next number from the counter record kept for the source, making that record on first
// use. A handle of 0 makes the function open the journal for itself. The number is set only once
// the raised counter is written.
Outcome next_entry_number(int journal_handle, std::string_view source, std::string& number) {
  using J = rec::GLJL;
  constexpr int32_t kLastNumber = 99999;
  J::Bytes r{};
  // A source that does not fit its field is refused before a file is touched.
  if (!J::caSource.set(r, source)) return failed(kStatusInvalidOperation);
  RecordFile own;
  int h = journal_handle;
  if (h == 0) {
    if (int status = own.open(kFileGLJL, int(J::kLength), kOpenNormal, kBiasSingleNoWait); status != 0)
      return failed(status);
    h = own.handle();
  }
  int lock = lock_bias_for(h, kBiasSingleNoWait);
  char key[J::caSource.width];
  std::memcpy(key, r.data() + J::caSource.offset, sizeof key);
  // Twice at most: a counter record made by another station between the
  // read and the Insert is read again and raised.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Reading with a lock keeps other stations from taking the same number between this read and
    // the Update.
    int status = read_record(int(r.size()), r.data(), key, h, kOpGetEqual + lock);
    int32_t counter = 1;
    int op = kOpInsert;
    if (status == kStatusKeyNotFound) {
      // Record and key are built again from nothing, whatever the failed read left in them. The
      // counter is still 1, the source's first number.
      r = {};
      J::caSource.set(r, source);
      std::memcpy(key, r.data() + J::caSource.offset, sizeof key);
    } else if (status == 0) {
      // A stored 41 gives 42. A negative counter is taken as 0, so numbering starts at 1.
      counter = std::max<int32_t>(J::lLastEntry.get(r), 0) + 1;
      // After 99999 the five digits are used up. No Update follows on this path, so the lock has
      // to be released here.
      if (counter > kLastNumber) {
        unlock(nullptr, h, kUnlockSingle);
        return failed(0, kMsgEntryNumbersUsedUp);
      }
      op = kOpUpdate;
    } else {
      return failed(status);
    }
    J::lLastEntry.set(r, counter);
    status = write_record(int(r.size()), r.data(), key, h, op);
    if (status == kStatusDuplicateKey && op == kOpInsert) continue;
    if (status != 0) {
      if (op == kOpUpdate) unlock(nullptr, h, kUnlockSingle);
      return failed(status);
    }
    number = entry_number_text(counter);
    return {};
  }
  // Reached only when both attempts found no record and yet had their Insert refused as a
  // duplicate.
  return failed(kStatusDuplicateKey);
}

// ---- Entry files --------------------------------------------------------------------

EntryFileSpec entry_file_spec(EntryKind kind) {
  switch (kind) {
    case EntryKind::kRecurring: return {kFileGLRH, kFileGLRD, 11, 58, 58};
    case EntryKind::kReceivables: return {kFileARTH, kFileARTD, 6, 81, 53};
    case EntryKind::kPayables: return {kFileAPTH, kFileAPTD, 6, 81, 53};
    // The ledger's files are returned below the switch, so a value outside the enumeration gets
    // them too.
    case EntryKind::kLedger: break;
  }
  return {kFileGLTH, kFileGLTD, 13, int(rec::GLTH::kLength), int(rec::GLTD::kLength)};
}

// Asking again for the kind already open costs nothing; another kind closes the present pair
// first. If the detail file fails, the header file is closed as well, so the two are open together
// or not at all.
int EntryFiles::open(EntryKind kind) {
  if (is_open() && kind == kind_) return 0;
  close();
  EntryFileSpec spec = entry_file_spec(kind);
  int status = header_.open(spec.header_file, spec.header_length, kOpenNormal, kBiasSingleNoWait);
  if (status == 0) status = detail_.open(spec.detail_file, spec.detail_length);
  if (status != 0) {
    close();
    return status;
  }
  kind_ = kind;
  return 0;
}

void EntryFiles::close() {
  detail_.close();
  header_.close();
}

Outcome EntryFiles::add_header(rec::GLTH::Bytes& header) {
  uint8_t key[kKeyBufferLength] = {};
  int status = write_record(int(header.size()), header.data(), key, header_.handle(), kOpInsert);
  // A duplicate gets its own message here, as the entry already exists. add_line() passes that
  // status on without one.
  if (status == kStatusDuplicateKey) return failed(status, kMsgEntryExists);
  return status == 0 ? Outcome{} : failed(status);
}

Outcome EntryFiles::add_line(rec::GLTD::Bytes& line) {
  uint8_t key[kKeyBufferLength] = {};
  int status = write_record(int(line.size()), line.data(), key, detail_.handle(), kOpInsert);
  return status == 0 ? Outcome{} : failed(status);
}

rec::GLTH::Bytes setup_header(std::string_view source, std::string_view number, Date date,
                              double amount) {
  using H = rec::GLTH;
  // Fields not set below stay zero.
  H::Bytes h{};
  H::caSource.set(h, source);
  H::caEntryNo.set(h, number);
  H::lEntryDate.set(h, date);
  H::caDateText.set(h, date_text(date));
  h[H::caDateText.offset + H::caDateText.width] = ' ';   // then the zero at 27
  H::cMark1.set(h, 'Y');
  H::cMark2.set(h, 'N');
  H::lDate2.set(h, date);
  // The header keeps only the size of the amount; the side is recorded in the lines.
  H::dAmount.set(h, std::fabs(amount));
  return h;
}

// The amount loses its sign, so the side alone tells the direction and the caller must have
// settled it. The record starts zeroed, as in setup_header().
rec::GLTD::Bytes entry_line(std::string_view source, std::string_view number, int line,
                            std::string_view account, std::string_view description, char side,
                            double amount, Date date) {
  using L = rec::GLTD;
  L::Bytes l{};
  L::caSource.set(l, source);
  L::caEntryNo.set(l, number);
  L::iLine.set(l, int16_t(line));
  L::caAcctNo.set(l, without_trailing_blanks(account));
  L::caDesc.set(l, description);
  L::cSide.set(l, uint8_t(side));
  L::dAmount.set(l, std::fabs(amount));
  L::lDate.set(l, date);
  return l;
}

// ---- Setups -------------------------------------------------------------------------

Outcome SetupFiles::open(int account_handle) {
  account_handle_ = account_handle;
  // Comes first because post_setup_pair() posts its second half to the Difference account and
  // would fail with a missing account without it.
  if (Outcome o = ensure_difference_account(kBiasMultipleNoWait, account_handle); !o.ok()) return o;
  int status = journal_.open(kFileGLJL, int(rec::GLJL::kLength), kOpenNormal, kBiasSingleNoWait);
  if (status == 0) status = entries_.open(EntryKind::kLedger);
  if (status != 0) {
    // entries_ closes itself when its open fails, so only the journal is left to close.
    journal_.close();
    return failed(status);
  }
  return {};
}

Outcome post_setup_pair(SetupFiles& files, std::string_view account, char side, double amount,
                        std::string_view description, Date date, int period, std::string* number) {
  // These limits are tested again further down, but by then a number would have been taken and the
  // entry written.
  if (std::fabs(amount) > kLargestAmount) return failed(0, kMsgAmountTooLarge);
  if (without_trailing_blanks(account).size() > size_t(chart::kNumberLength))
    return failed(0, kMsgNumberTooLong);
  if (period < 0 || period >= kPeriodSlots) return failed(0, kMsgPeriodSlot);
  std::string entry;
  if (Outcome o = next_entry_number(files.journal_handle(), kSetupSource, entry); !o.ok()) return o;
  rec::GLTH::Bytes header = setup_header(kSetupSource, entry, date, amount);
  if (Outcome o = files.entries().add_header(header); !o.ok()) return o;
  char other = chart::other_side(side);
  rec::GLTD::Bytes line =
      entry_line(kSetupSource, entry, 0, account, description, side, amount, date);
  if (Outcome o = files.entries().add_line(line); !o.ok()) return o;
  line = entry_line(kSetupSource, entry, 1, chart::kDifferenceNumber, description, other, amount,
                    date);
  if (Outcome o = files.entries().add_line(line); !o.ok()) return o;
  // The sign is dropped, not turned into the other side: 'D' with -500 posts a debit of 500.
  // Callers with signed amounts choose the side first, as post_setup_entry() does.
  double size = std::fabs(amount);
  if (Outcome o = post_to_account_chain(files.account_handle(), account, side, period, size); !o.ok())
    return o;
  if (Outcome o = post_to_account_chain(files.account_handle(), chart::kDifferenceNumber, other,
                                        period, size);
      !o.ok())
    return o;
  if (number) *number = entry;
  return {};
}

Outcome post_setup_entry(SetupFiles& files, const chart::AccountRecord& account,
                         std::string_view description, Date date, double amount, int period,
                         bool* posted) {
  // Cleared first, so it stays false on every early return. An amount too small to count is a
  // success with nothing posted, and this flag is how the caller can tell.
  if (posted) *posted = false;
  if (!chart::amount_counts(amount)) return {};
  if (std::fabs(amount) > kLargestAmount) return failed(0, kMsgAmountTooLarge);
  char normal = chart::normal_side(A::cAcctType.get(account));
  // A positive amount goes to the account's normal side and a negative one to the other: -75 on a
  // debit account becomes a credit of 75.
  char side = amount >= 0 ? normal : chart::other_side(normal);
  // Covers the entry number, the header, both lines and both chains, so a failure in one of them
  // takes back the others, the raised counter included.
  Transaction txn;
  if (int status = txn.begin(); status != 0) return failed(status);
  Outcome o = post_setup_pair(files, chart::account_number(account), side, amount, description,
                              date, period);
  if (!o.ok()) return o;   // aborted as txn goes
  if (int status = txn.commit(); status != 0) return failed(status);
  // Set only after the commit, since until then the entry can still be undone.
  if (posted) *posted = true;
  return {};
}

}  // namespace ledger
