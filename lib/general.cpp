// The General file records through their generated fields, the settings
// reads and writes, the new-company defaults, the company-copy resets,
// SysStats, SuppIndexes, InPoPeriods, the hashed passwords and the contact
// record. Nothing here shows anything (lib/general_messages.cpp does).
#include "lib/general.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/recmgr.h"
#include "lib/record.h"

namespace {

using Co = rec::Company;
using Pe = rec::Periods;
using Sc = rec::Schedule;
using Pw = rec::Passwords;
using Itf = rec::Interface;
using Cn = rec::Counters;
using Ss = rec::SysStats;
using Si = rec::SuppIndexes;
using Ip = rec::InPoPeriods;
using Ct = rec::GnrA;

}  // namespace

// ---- Field helpers ------------------------------------------------------------

int16_t get_short(std::span<const uint8_t> record, int offset) { return get_i16(record, offset); }

void set_short(std::span<uint8_t> record, int offset, int16_t value) { put_i16(record, offset, value); }

int32_t get_long(std::span<const uint8_t> record, int offset) { return get_i32(record, offset); }

void set_long(std::span<uint8_t> record, int offset, int32_t value) { put_i32(record, offset, value); }

// The width comes from the caller, so offset and width must describe the same field that set_text
// wrote.
std::string get_text(std::span<const uint8_t> record, int offset, int width) {
  return text_at(record, offset, width);
}

// Turns put_text's success flag into this module's status convention: 0 when the text was stored,
// 1 when put_text refused it.
int set_text(std::span<uint8_t> record, int offset, int width, std::string_view text) {
  return put_text(record, offset, width, text) ? 0 : 1;
}

// Copies kGeneralKeyLength - 1 bytes without looking for a terminator, so kind must be at least
// that long. The last key byte is the zero that ends the kind, and the rest of the record keeps
// its contents.
void set_kind_key(std::span<uint8_t> record, const char* kind) {
  std::memcpy(record.data(), kind, kGeneralKeyLength - 1);
  record[kGeneralKeyLength - 1] = 0;
}

std::string trimmed(std::string_view text) { return without_trailing_blanks(text); }

// ---- Periods and Interface fields ------------------------------------------------

int period_count(const PeriodsRecord& r) { return Pe::iPeriodCount.get(r); }
int active_period(const PeriodsRecord& r) { return Pe::iActive.get(r); }

// The year start is kept as text. Text that does not parse to a positive date gives 0, so callers
// must take 0 as "no date".
Date year_start(const PeriodsRecord& r) {
  Date d = parse_date(Pe::caYearStart.raw(r));
  return d > 0 ? full_date(d) : 0;
}

// Slots count from 0, so period 1 is slot 0. The getters do not check the slot; the caller keeps
// it within 0 to kPeSlotCount - 1.
int period_status(const PeriodsRecord& r, int slot) { return Pe::iSlotStatus[slot].get(r); }

Date period_end(const PeriodsRecord& r, int slot) { return Pe::lSlotEnd[slot].get(r); }

std::string period_name(const PeriodsRecord& r, int slot) { return Pe::caSlotName[slot].raw(r); }

// Returns 1 before anything is written when the slot is out of range or the name would fill the
// whole field; a name may have at most width - 1 characters.
int set_period(PeriodsRecord& r, int slot, int status, Date end, std::string_view name) {
  if (slot < 0 || slot >= kPeSlotCount || name.size() > size_t(Pe::caSlotName[0].width - 1))
    return 1;
  Pe::iSlotStatus[slot].set(r, int16_t(status));
  Pe::lSlotEnd[slot].set(r, end);
  return Pe::caSlotName[slot].set(r, name) ? 0 : 1;
}

// Writes the six slots after the last period as the first six periods moved on a year, with status
// 0. With 12 periods, slots 12 to 17 take the ends of slots 0 to 5 plus one year. The slot names
// are not touched. A period count outside 1 to kMaxPeriods returns 1 and changes nothing.
int fill_next_year_slots(PeriodsRecord& r) {
  int n = period_count(r);
  if (n < 1 || n > kMaxPeriods) return 1;
  // The ascending order matters when there are fewer than six periods, because later passes read
  // slots filled by earlier ones. With 4 periods, slot 8 is built from slot 4, which the first
  // pass has just set, and so lands two years after slot 0.
  for (int i = 0; i < 6; ++i) {
    Pe::iSlotStatus[n + i].set(r, 0);
    Pe::lSlotEnd[n + i].set(r, add_years(period_end(r, i), 1));
  }
  return 0;
}

// k counts from 1, so account 1 is caAccount[0]. This getter relies on the caller for the range,
// while set_interface_account checks it and returns 1.
std::string interface_account(const InterfaceRecord& r, int k) {
  return Itf::caAccount[k - 1].raw(r);
}

int set_interface_account(InterfaceRecord& r, int k, std::string_view account) {
  if (k < 1 || k > kInterfaceAccounts) return 1;
  return Itf::caAccount[k - 1].set(r, account) ? 0 : 1;
}

int32_t interface_counter(const InterfaceRecord& r, int j) { return Itf::lCounter[j - 1].get(r); }

void set_interface_counter(InterfaceRecord& r, int j, int32_t value) {
  Itf::lCounter[j - 1].set(r, value);
}

// A stored 0 means that no choice was made and shows as the first choice, so 0 and 1 both give 1
// and higher values pass through unchanged.
int shown_choice(uint8_t stored) { return stored == 0 ? 1 : stored; }

// ---- Reading and writing ------------------------------------------------------------

namespace {

// Builds the same key bytes that set_kind_key puts at the start of a record, so a record stored
// through set_kind_key is found by an equal read with this key.
void kind_key(const char* kind, uint8_t key[kGeneralKeyLength]) {
  std::memset(key, 0, kGeneralKeyLength);
  std::memcpy(key, kind, kGeneralKeyLength - 1);
}

// The General file opened for one operation when the caller has no handle.
class GeneralHandle {
 public:
  // A handle of 0 asks for the file to be opened here, with length as the record length. Any other
  // handle is used as it is, and status() then stays 0. Users must check status() before they use
  // handle().
  GeneralHandle(int handle, int length) : handle_(handle) {
    if (handle_ == 0) {
      status_ = file_.open(kFileGnrl, length);
      handle_ = file_.handle();
    }
  }
  int status() const { return status_; }
  int handle() const { return handle_; }

 private:
  RecordFile file_;
  int handle_ = 0;
  int status_ = 0;
};

int get_equal(int handle, const char* kind, uint8_t* buffer, int length) {
  uint8_t key[kGeneralKeyLength];
  kind_key(kind, key);
  return read_record(length, buffer, key, handle, kOpGetEqual);
}

// Decides between update and insert by reading first. The read goes into a separate buffer because
// the caller's buffer already holds the new contents and must not be overwritten. Any status other
// than found or not found is returned without a write.
int update_or_insert(int handle, const char* kind, uint8_t* buffer, int length) {
  // Room for the longest General record plus a margin, so that the probe can take whichever kind
  // is asked for.
  uint8_t found[kGeneralLongestRecord + 64];
  int status = get_equal(handle, kind, found, static_cast<int>(sizeof found));
  uint8_t key[kGeneralKeyLength];
  kind_key(kind, key);
  if (status == 0) return write_record(length, buffer, key, handle, kOpUpdate);
  if (status == kStatusKeyNotFound) return write_record(length, buffer, key, handle, kOpInsert);
  return status;
}

}  // namespace

int get_setting_record(const char* kind, uint8_t* buffer, int length, int handle) {
  GeneralHandle g(handle, length);
  int result = g.status();
  if (result == 0) result = get_equal(g.handle(), kind, buffer, length);
  return result;
}

// The whole record is replaced, so changes made by another station since the caller read it are
// lost. merge_setting_record keeps them.
int put_setting_record(const char* kind, uint8_t* buffer, int length, int handle) {
  GeneralHandle g(handle, length);
  int status = g.status();
  if (status == 0) status = update_or_insert(g.handle(), kind, buffer, length);
  return status;
}

// ---- Merged writes ----------------------------------------------------------------------

int merge_setting_fields(int handle, const char* kind, std::span<uint8_t> opened,
                         std::span<uint8_t> edited, std::span<const EditedField> fields) {
  // The comparisons below use the same offsets in all three copies, so the opened and edited
  // buffers must have equal sizes.
  if (opened.size() != edited.size() || opened.size() > size_t(kGeneralLongestRecord)) return kStatusDataBufferLength;
  std::vector<uint8_t> stored(edited.size());
  uint8_t key[kGeneralKeyLength];
  kind_key(kind, key);
  // This is a fresh copy, read under a lock that does not wait. The lock keeps other stations from
  // changing the record between the comparison and the update; if the record is held elsewhere,
  // the read returns a status at once.
  int status = read_record(int(stored.size()), stored.data(), key, handle,
                           kOpGetEqual + lock_bias_for(handle, kBiasSingleNoWait));
  if (status != 0) return status;
  auto differs = [](std::span<const uint8_t> a, std::span<const uint8_t> b, EditedField f) {
    return std::memcmp(a.data() + f.offset, b.data() + f.offset, f.width) != 0;
  };
  // A three-way merge: opened is what the user started from, edited is what the user left, and
  // stored is what the file holds now. Only listed fields that the user changed are copied into
  // stored. A change in a field that is not listed is dropped when edited is refreshed at the end.
  for (EditedField f : fields) {
    if (size_t(f.offset) + f.width > stored.size() || !differs(edited, opened, f)) continue;
    // The test is against opened, not edited. If a field was 5 when opened, the user typed 7 and
    // another station has already stored 7, it still counts as a conflict. Nothing has been
    // written at this point, and opened and edited are unchanged.
    if (differs(stored, opened, f)) {
      unlock(nullptr, handle, kUnlockSingle);
      return kStatusConflict;
    }
    std::memcpy(stored.data() + f.offset, edited.data() + f.offset, f.width);
  }
  status = write_record(int(stored.size()), stored.data(), key, handle, kOpUpdate);
  if (status != 0) {
    unlock(nullptr, handle, kUnlockSingle);
    return status;
  }
  // Both buffers become the merged record, so the caller sees the other stations' changes, and a
  // second save compares against what was just written.
  std::copy(stored.begin(), stored.end(), opened.begin());
  std::copy(stored.begin(), stored.end(), edited.begin());
  return 0;
}

// Runs merge_setting_fields inside a transaction, which is committed only when the merge succeeds.
// The record length is the size of edited, which must be the full length of this kind.
int merge_setting_record(const char* kind, std::span<uint8_t> opened, std::span<uint8_t> edited,
                         std::span<const EditedField> fields, int handle) {
  GeneralHandle g(handle, int(edited.size()));
  if (g.status() != 0) return g.status();
  Transaction txn(company_uses_transactions());
  if (int status = txn.begin(); status != 0) return status;
  if (int status = merge_setting_fields(g.handle(), kind, opened, edited, fields); status != 0)
    return status;
  return txn.commit();
}

// Adds the next year's period slots and marks the year as open in the Interface record. Both
// updates share one transaction and commit together at the end, so the flag and the slots cannot
// disagree.
int open_next_year(int handle) {
  GeneralHandle g(handle, kGeneralLongestRecord);
  if (g.status() != 0) return g.status();
  uint8_t key[kGeneralKeyLength];
  PeriodsRecord periods{};
  InterfaceRecord interface_record{};
  Transaction txn;
  int status = txn.begin();
  if (status == 0) {
    kind_key(kKindPeriods, key);
    status = read_record(kPeriodsLength, periods.data(), key, g.handle(),
                         kOpGetEqual + lock_bias_for(g.handle(), kBiasSingleNoWait));
  }
  // A period count out of range ends the work here, before either record is written.
  if (status == 0 && fill_next_year_slots(periods) != 0) return 1;
  if (status == 0) status = write_record(kPeriodsLength, periods.data(), key, g.handle(), kOpUpdate);
  if (status == 0) {
    kind_key(kKindInterface, key);
    status = read_record(kInterfaceLength, interface_record.data(), key, g.handle(),
                         kOpGetEqual + lock_bias_for(g.handle(), kBiasSingleNoWait));
  }
  if (status == 0) {
    rec::Interface::cNextYearOpen.set(interface_record, 1);
    status = write_record(kInterfaceLength, interface_record.data(), key, g.handle(), kOpUpdate);
  }
  if (status == 0) status = txn.commit();
  return status;
}

// ---- New company ----------------------------------------------------------------------

const char* const kSampleCompanyLines[4] = {
    "Sample Company Inc.     ",
    "100 Main Street         ",
    "Suite 200               ",
    "Springfield, ST 00000   ",
};

// Index 0 is January; build_new_company_records stores each name in the slot with the same index.
const char* const kPeriodMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// Writes the four sample lines, then clears everything from caEntry5 to the end of the record. The
// key at the start is kept, so the record must already carry it.
void fill_sample_company(CompanyRecord& c) {
  Co::caName.set(c, kSampleCompanyLines[0]);
  Co::caAddress1.set(c, kSampleCompanyLines[1]);
  Co::caAddress2.set(c, kSampleCompanyLines[2]);
  Co::caAddress3.set(c, kSampleCompanyLines[3]);
  std::fill(c.begin() + Co::caEntry5.offset, c.end(), 0);
}

}  // namespace

// Fills the buffers only; insert_new_company_records writes them. All records start as zeros, so
// fields that are not set here are 0 and the password slots are blank.
void build_new_company_records(NewCompanyRecords& r, Date working_date) {
  r = NewCompanyRecords{};
  set_kind_key(r.company, kKindCompany);
  fill_sample_company(r.company);

  set_kind_key(r.periods, kKindPeriods);
  // The periods follow the calendar year of the working date. Any date in 2024 gives a year start
  // of 1 January 2024 and twelve periods, the second ending on 29 February.
  int year = date_year(full_date(working_date));
  Pe::cFillFlag.set(r.periods, 'Y');
  Pe::caYearStart.set(r.periods, date_text(make_date(1, 1, year)));
  Pe::iPeriodCount.set(r.periods, 12);
  // Slots count from 0, so -1 says that no period is active yet.
  Pe::iActive.set(r.periods, -1);
  for (int m = 1; m <= 12; ++m)
    set_period(r.periods, m - 1, 0, make_date(days_in_month(m, year), m, year),
               kPeriodMonthNames[m - 1]);

  set_kind_key(r.passwords, kKindPasswords);

  set_kind_key(r.interface_record, kKindInterface);
  Itf::cCosting.set(r.interface_record, 'A');
  Itf::cLookupCustVend.set(r.interface_record, 1);
  Itf::cLookupProducts.set(r.interface_record, 1);
  Itf::cNewCompanyMark.set(r.interface_record, 1);

  set_kind_key(r.statements, kKindStatements);
  set_kind_key(r.schedule, kKindSchedule);
}

// Inserts in the order of the list and stops at the first failure, leaving the records before it
// inserted. With keep_present, a duplicate key is passed over and the record already in the file
// stays as it is. The handle must be open, since 0 does not open the file here.
int insert_new_company_records(int handle, const NewCompanyRecords& records, bool keep_present) {
  NewCompanyRecords r = records;   // write_record takes writable buffers
  std::span<uint8_t> items[] = {r.company, r.periods, r.passwords,
                                r.interface_record, r.statements, r.schedule};
  for (std::span<uint8_t> item : items) {
    uint8_t key[kGeneralKeyLength];
    // Each record begins with its own key, put there by set_kind_key, so the key is taken from the
    // record itself.
    std::memcpy(key, item.data(), kGeneralKeyLength);
    int status = write_record(int(item.size()), item.data(), key, handle, kOpInsert);
    if (status != 0 && !(keep_present && status == kStatusDuplicateKey)) return status;
  }
  return 0;
}

// Gives both tables the same seven ranges, running downwards without gap or overlap: 9999 to 61,
// 60 to 31, 30 to 1, 0 to -30, -31 to -60, -61 to -90 and -91 to -9999. A value of 45 falls in the
// second range and 0 in the fourth. When a bound changes, its neighbour in the other array must
// change too.
void fill_standard_schedule(ScheduleRecord& r) {
  static const int16_t kUpper[kScRanges] = {9999, 60, 30, 0, -31, -61, -91};
  static const int16_t kLower[kScRanges] = {61, 31, 1, -30, -60, -90, -9999};
  set_kind_key(r, kKindSchedule);
  for (int i = 0; i < kScRanges; ++i) {
    Sc::iTable1Upper[i].set(r, kUpper[i]);
    Sc::iTable1Lower[i].set(r, kLower[i]);
    Sc::iTable2Upper[i].set(r, kUpper[i]);
    Sc::iTable2Lower[i].set(r, kLower[i]);
  }
}

// ---- Company copy -------------------------------------------------------------------

namespace {

// Reads a record silently; 0, 4 (missing) or another status.
template <size_t N>
int read_kind(int handle, const char* kind, std::array<uint8_t, N>& r) {
  return get_equal(handle, kind, r.data(), static_cast<int>(N));
}

// The length comes from the array type, so the buffer must be the record type that belongs to the
// kind.
template <size_t N>
int write_kind(int handle, const char* kind, std::array<uint8_t, N>& r) {
  return update_or_insert(handle, kind, r.data(), static_cast<int>(N));
}

// Creates the InPoPeriods record from the period in the Interface record, but only when it is
// missing; a record that exists is left alone and gives 0. The Interface record must be there,
// otherwise its read status is returned.
int in_po_periods_missing(int handle) {
  InPoPeriodsRecord r{};
  int status = read_kind(handle, kKindInPoPeriods, r);
  if (status != kStatusKeyNotFound) return status;
  InterfaceRecord itf{};
  if ((status = read_kind(handle, kKindInterface, itf)) != 0) return status;
  r.fill(0);
  set_kind_key(r, kKindInPoPeriods);
  int period = Itf::cInPoPeriod.get(itf);
  // Period 3 sets iFlag[2], and current_in_po_period then returns 3. A period outside the range
  // sets no flag, and that function returns 0.
  if (period >= 1 && period <= kInPoPeriodCount) Ip::iFlag[period - 1].set(r, 1);
  uint8_t key[kGeneralKeyLength];
  kind_key(kKindInPoPeriods, key);
  return write_record(kInPoPeriodsLength, r.data(), key, handle, kOpInsert);
}

// A copied company runs no report: no supplementary index is in use.
int clear_supp_counts(int handle) {
  SuppIndexesRecord r{};
  int status = read_kind(handle, kKindSuppIndexes, r);
  if (status == kStatusKeyNotFound) return 0;
  if (status) return status;
  // Clears from the first count to the end of the record, so the key in front of the counts
  // survives.
  std::fill(r.begin() + Si::iCount[0].offset, r.end(), 0);
  return write_kind(handle, kKindSuppIndexes, r);
}

}  // namespace

// Works through the records one at a time and returns at the first error, with the earlier ones
// already rewritten. The handle must be open. The Interface record comes first because the
// InPoPeriods record is rebuilt from it near the end.
int reset_copy_records(int handle) {
  InterfaceRecord itf{};
  int status = read_kind(handle, kKindInterface, itf);
  if (status) return status;
  for (int j = 1; j <= kInterfaceCounters; ++j) set_interface_counter(itf, j, 0);
  // The form options up to the new-company mark (183..202).
  std::fill(itf.begin() + Itf::cFormOption[0].offset, itf.begin() + Itf::lCounter[0].offset, 0);
  if ((status = write_kind(handle, kKindInterface, itf))) return status;

  CompanyRecord co{};
  if ((status = read_kind(handle, kKindCompany, co))) return status;
  fill_sample_company(co);
  if ((status = write_kind(handle, kKindCompany, co))) return status;

  PeriodsRecord pe{};
  if ((status = read_kind(handle, kKindPeriods, pe))) return status;
  // Sets thirteen slots, 0 to 12, back to status 0. The period ends and names are kept, so the
  // copy has the same calendar with no active period.
  for (int slot = 0; slot <= 12; ++slot) Pe::iSlotStatus[slot].set(pe, 0);
  Pe::iActive.set(pe, -1);
  if ((status = write_kind(handle, kKindPeriods, pe))) return status;

  // Nothing is read first: a record with only its key replaces the old one, which leaves all
  // levels blank.
  PasswordsRecord pw{};
  set_kind_key(pw, kKindPasswords);
  if ((status = write_kind(handle, kKindPasswords, pw))) return status;

  CountersRecord cn{};
  set_kind_key(cn, kKindCounters);
  // These counters start at 1, unlike the Interface counters above, which go back to 0.
  for (int k = 0; k < kCounterCount; ++k) Cn::lCounter[k].set(cn, 1);
  if ((status = write_kind(handle, kKindCounters, cn))) return status;

  // An existing record is read and then deleted, because in_po_periods_missing builds one only
  // when none is found. A missing record is no error here.
  InPoPeriodsRecord ip{};
  status = read_kind(handle, kKindInPoPeriods, ip);
  if (status == 0) {
    uint8_t key[kGeneralKeyLength];
    kind_key(kKindInPoPeriods, key);
    if ((status = write_record(kInPoPeriodsLength, ip.data(), key, handle, kOpDelete))) return status;
  } else if (status != kStatusKeyNotFound) {
    return status;
  }
  if ((status = in_po_periods_missing(handle))) return status;
  return clear_supp_counts(handle);
}

int clear_supp_index_counts(int handle) { return clear_supp_counts(handle); }

// ---- InPoPeriods -------------------------------------------------------------------

int restore_in_po_periods(int handle) {
  GeneralHandle g(handle, kInPoPeriodsLength);
  int status = g.status();
  if (status == 0) status = in_po_periods_missing(g.handle());
  return status;
}

// If several flags are set, the lowest period wins; 0 means that none is set.
int current_in_po_period(const InPoPeriodsRecord& r) {
  for (int p = 1; p <= kInPoPeriodCount; ++p)
    if (Ip::iFlag[p - 1].get(r) != 0) return p;
  return 0;
}

// ---- SysStats -------------------------------------------------------------------------

int tally_users(int handle, int mode, uint8_t* buffer, bool lock_bias) {
  GeneralHandle g(handle, kSysStatsLength);
  if (g.status()) return g.status();
  int h = g.handle();
  int key_number = 0, old_bias = 0;
  // The handle may belong to the caller, so its lock bias is noted here and put back before the
  // return, also after a failed read or write.
  key_and_bias(h, key_number, old_bias);
  if (lock_bias) select_key(h, -1, kBiasSingleNoWait);
  rec::MutableBytes<Ss::kLength> rec(buffer, Ss::kLength);
  uint8_t key[kGeneralKeyLength];
  kind_key(kKindSysStats, key);
  int status = read_record(kSysStatsLength, buffer, key, h, kOpGetEqual);
  if (status == kStatusKeyNotFound) {
    std::fill(rec.begin(), rec.end(), 0);
    set_kind_key(rec, kKindSysStats);
    // The first value allows for the count that follows. Counting in starts from 0 and ends at 1;
    // counting out starts from 1 and ends at 0; a plain read shows 1 user.
    Ss::iUsers.set(rec, mode == kCountUsersIn ? 0 : 1);
    Ss::iStationSwitch.set(rec, 1);
    Ss::iTransactionSwitch.set(rec, 1);
    status = write_record(kSysStatsLength, buffer, key, h, kOpInsert);
    // The new record is read back so that the update below works on a record read under the
    // current bias, as it does when the record already existed.
    if (status == 0) status = read_record(kSysStatsLength, buffer, key, h, kOpGetEqual);
  }
  if (status == 0 && (mode == kCountUsersIn || mode == kCountUsersOut)) {
    int users = Ss::iUsers.get(rec) + (mode == kCountUsersIn ? 1 : -1);
    Ss::iUsers.set(rec, static_cast<int16_t>(users));
    status = write_record(kSysStatsLength, buffer, key, h, kOpUpdate);
  }
  select_key(h, -1, old_bias);
  return status;
}

// Transactions are the default: if the SysStats record cannot be read, for whatever reason, the
// answer is yes. A readable record turns them off with any value other than 1.
bool company_uses_transactions() {
  SysStatsRecord r{};
  if (get_setting_record(kKindSysStats, r.data(), kSysStatsLength) != 0) return true;
  return Ss::iTransactionSwitch.get(r) == 1;
}

// ---- SuppIndexes ------------------------------------------------------------------

namespace {

bool supp_file(int n) { return n >= kSuppFirstFile && n <= kSuppLastFile; }

// Counts are stored from kSuppFirstFile on, so that file has index 0. Check supp_file first, since
// a number outside the range would index outside the table.
rec::Short<Si::kLength> supp_count(int file) { return Si::iCount[file - kSuppFirstFile]; }

// The no-wait lock bias on a handle for one operation; the handle's own bias
// (a shared slot may carry one) is put back at the end.
class BiasScope {
 public:
  // Declare this after the GeneralHandle it works on. Locals are destroyed in reverse order, so
  // the bias is then put back while the handle is still open.
  explicit BiasScope(int handle) : handle_(handle) {
    int key = 0;
    key_and_bias(handle_, key, bias_);
    select_key(handle_, -1, kBiasSingleNoWait);
  }
  ~BiasScope() { select_key(handle_, -1, bias_); }
  // A copy would restore the bias a second time, perhaps in the middle of the other's work, so
  // copying is disabled.
  BiasScope(const BiasScope&) = delete;
  BiasScope& operator=(const BiasScope&) = delete;

 private:
  int handle_;
  int bias_ = 0;
};

// Reads the record under the no-wait lock; with create, a missing record is
// inserted first. The handle's bias is restored by the caller.
int read_supp(int handle, SuppIndexesRecord& r, bool create) {
  uint8_t key[kGeneralKeyLength];
  kind_key(kKindSuppIndexes, key);
  int status = read_record(kSuppIndexesLength, r.data(), key, handle, kOpGetEqual);
  if (status == kStatusKeyNotFound && create) {
    r.fill(0);
    set_kind_key(r, kKindSuppIndexes);
    status = write_record(kSuppIndexesLength, r.data(), key, handle, kOpInsert);
    // The insert is followed by a read so that the caller gets the record under the lock bias,
    // just as when it was already there.
    if (status == 0) status = read_record(kSuppIndexesLength, r.data(), key, handle, kOpGetEqual);
  }
  return status;
}

int update_supp(int handle, SuppIndexesRecord& r) {
  uint8_t key[kGeneralKeyLength];
  kind_key(kKindSuppIndexes, key);
  return write_record(kSuppIndexesLength, r.data(), key, handle, kOpUpdate);
}

}  // namespace

// A file without supplementary index counts gives 0, the same as one whose count is 0.
int supp_index_count(const SuppIndexesRecord& r, int file_number) {
  return supp_file(file_number) ? supp_count(file_number).get(r) : 0;
}

// Adds one to the file's count and creates the record if needed. A file number outside the range
// is accepted and returns 0 without opening anything.
int count_in(int file_number) {
  if (!supp_file(file_number)) return 0;
  GeneralHandle g(0, kSuppIndexesLength);
  if (g.status()) return g.status();
  BiasScope lock(g.handle());
  SuppIndexesRecord r{};
  int status = read_supp(g.handle(), r, true);
  if (status == 0) {
    auto count = supp_count(file_number);
    count.set(r, static_cast<int16_t>(count.get(r) + 1));
    status = update_supp(g.handle(), r);
  }
  return status;
}

// Lowers one count by one, or with reset sets it to 0; reset with file number 0 clears all counts.
// A count of 2 becomes 1 and reached_zero stays false; a count of 1 or 0 ends at 0 and sets it.
// Other file numbers outside the range return 0 with reached_zero false.
int count_out(int file_number, bool reset, bool& reached_zero) {
  reached_zero = false;
  if (!reset && !supp_file(file_number)) return 0;
  if (reset && file_number != 0 && !supp_file(file_number)) return 0;
  GeneralHandle g(0, kSuppIndexesLength);
  if (g.status()) return g.status();
  BiasScope lock(g.handle());
  SuppIndexesRecord r{};
  int status = read_supp(g.handle(), r, false);
  if (status == kStatusKeyNotFound) {
    // No record: no index was ever counted, every count is 0 already.
    reached_zero = true;
    status = 0;
  } else if (status == 0) {
    if (reset && file_number == 0) {
      // Clears the counts through to the end of the record, as clear_supp_counts does.
      std::fill(r.begin() + Si::iCount[0].offset, r.end(), 0);
      reached_zero = true;
    } else {
      auto field = supp_count(file_number);
      int count = reset ? 0 : std::max(0, field.get(r) - 1);
      field.set(r, static_cast<int16_t>(count));
      reached_zero = count == 0;
    }
    // reached_zero is already set before this write, so callers must look at the status as well.
    status = update_supp(g.handle(), r);
  }
  return status;
}

// Calls work with the current count while the record is locked, so no other station can change the
// count between the decision and the update. work puts the difference in its second argument and
// returns a status, which is passed on when it is not 0. For a file number outside the range work
// is not called.
int change_supp_index_count(int file_number, const std::function<int(int, int&)>& work,
                            int& new_count) {
  new_count = 0;
  if (!supp_file(file_number)) return 0;
  GeneralHandle g(0, kSuppIndexesLength);
  if (g.status()) return g.status();
  BiasScope lock(g.handle());
  SuppIndexesRecord r{};
  int status = read_supp(g.handle(), r, true);
  if (status != 0) return status;
  const auto field = supp_count(file_number);
  const int count = field.get(r);
  int change = 0;
  status = work(count, change);
  // The count does not go below 0: a count of 2 with a change of -3 gives 0. If work fails,
  // new_count reports the unchanged count.
  new_count = status == 0 ? std::max(0, count + change) : count;
  // Without an update the lock would stay on the record, so it is released here explicitly.
  if (status != 0 || change == 0) {
    unlock(nullptr, g.handle(), kUnlockSingle);
    return status;
  }
  field.set(r, static_cast<int16_t>(new_count));
  return update_supp(g.handle(), r);
}

// ---- Passwords ------------------------------------------------------------------------

namespace {

// A stored slot is one format byte, then the salt, then the first kStoredHashBytes of the hash:
// bytes 0, 1 to 4 and 5 to 8. Changing either size makes existing slots unreadable.
constexpr int kSaltBytes = 4;
constexpr int kStoredHashBytes = 4;
// Argon2id cost: a check of all six levels stays well under a second.
constexpr unsigned long long kHashOps = 2;
// The cost is not stored with the password. Changing the memory or the number of passes gives
// other hashes, and passwords already set would no longer match.
constexpr size_t kHashMemory = 16u * 1024 * 1024;

bool level_ok(int level) { return level >= 1 && level <= kPasswordLevels; }

// The password as it is hashed: trailing blanks dropped.
std::string password_text(std::string_view text) { return trimmed(text); }

// Argon2id of the password with a 16-byte salt derived from the slot's
// stored salt and the level.
bool password_hash(std::string_view text, int level, const uint8_t salt[kSaltBytes],
                   uint8_t out[crypto_pwhash_BYTES_MIN]) {
  // sodium_init returns 1 when the library is already initialised, so only a negative value is a
  // failure and repeated calls do no harm.
  if (sodium_init() < 0) return false;
  // Bytes 0 to 6 are fixed, byte 7 is the level, bytes 8 to 11 are the stored salt and the rest
  // are zero. With the level included, the same password and salt hash differently at two levels.
  // All 16 bytes enter the hash, so changing any of them invalidates stored passwords.
  uint8_t material[16] = {'T', 'L', 'V', '4', 'p', 'w', 'd', static_cast<uint8_t>(level)};
  std::memcpy(material + 8, salt, kSaltBytes);
  uint8_t full_salt[crypto_pwhash_SALTBYTES];
  // Stretches the short material to the salt length that crypto_pwhash requires.
  crypto_generichash(full_salt, sizeof full_salt, material, sizeof material, nullptr, 0);
  return crypto_pwhash(out, crypto_pwhash_BYTES_MIN, text.data(), text.size(), full_salt,
                       kHashOps, kHashMemory, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// The slot of a level (1..6) in a Passwords record.
std::span<uint8_t> password_slot(std::span<uint8_t> record, int level) {
  return record.subspan(Pw::bSlot[level - 1].offset, Pw::bSlot[0].width);
}
std::span<const uint8_t> password_slot(std::span<const uint8_t> record, int level) {
  return record.subspan(Pw::bSlot[level - 1].offset, Pw::bSlot[0].width);
}

}  // namespace

// A level is blank when its whole slot is zero, which is what set_password stores for an empty
// password. A level out of range also counts as blank.
bool password_blank(std::span<const uint8_t> record, int level) {
  if (!level_ok(level)) return true;
  std::span<const uint8_t> slot = password_slot(record, level);
  return std::all_of(slot.begin(), slot.end(), [](uint8_t b) { return b == 0; });
}

bool all_passwords_blank(std::span<const uint8_t> record) {
  for (int level = 1; level <= kPasswordLevels; ++level)
    if (!password_blank(record, level)) return false;
  return true;
}

// A blank level matches nothing, not even blank input, so callers must ask password_blank to learn
// that a level has no password. The slot's format byte must be kPasswordFormatHash; any other
// format is a mismatch.
bool password_matches(std::span<const uint8_t> record, int level, std::string_view typed) {
  if (!level_ok(level) || password_blank(record, level)) return false;
  std::span<const uint8_t> slot = password_slot(record, level);
  if (slot[0] != kPasswordFormatHash) return false;
  std::string text = password_text(typed);
  if (text.empty() || text.size() > static_cast<size_t>(kPasswordMaxLength)) return false;
  uint8_t hash[crypto_pwhash_BYTES_MIN];
  if (!password_hash(text, level, &slot[1], hash)) return false;
  // Only kStoredHashBytes were kept, so only those are compared. sodium_memcmp takes the same time
  // wherever the first difference lies.
  bool same = sodium_memcmp(hash, &slot[1 + kSaltBytes], kStoredHashBytes) == 0;
  sodium_memzero(hash, sizeof hash);
  sodium_memzero(text.data(), text.size());
  return same;
}

// Returns 0 when stored, 1 for a bad level or a password that is too long, and 2 when libsodium
// fails. Trailing blanks are dropped before the length is checked, and text made only of blanks
// clears the slot.
int set_password(std::span<uint8_t> record, int level, std::string_view text) {
  if (!level_ok(level)) return 1;
  std::string pw = password_text(text);
  if (pw.size() > static_cast<size_t>(kPasswordMaxLength)) return 1;
  std::span<uint8_t> stored = password_slot(record, level);
  if (pw.empty()) {
    std::fill(stored.begin(), stored.end(), 0);
    return 0;
  }
  if (sodium_init() < 0) return 2;
  // The new slot is built here and copied over at the end, so a failed hash leaves the old
  // password in force.
  uint8_t slot[rec::Passwords::bSlot[0].width];
  slot[0] = kPasswordFormatHash;
  randombytes_buf(slot + 1, kSaltBytes);
  uint8_t hash[crypto_pwhash_BYTES_MIN];
  bool ok = password_hash(pw, level, slot + 1, hash);
  sodium_memzero(pw.data(), pw.size());
  if (!ok) return 2;
  std::memcpy(slot + 1 + kSaltBytes, hash, kStoredHashBytes);
  // The compiler may drop an ordinary memset on a buffer that is not read again; sodium_memzero is
  // made not to be dropped.
  sodium_memzero(hash, sizeof hash);
  std::copy(std::begin(slot), std::end(slot), stored.begin());
  return 0;
}

// Keeps the key in front of the first slot. The record must be at least kPasswordsLength bytes
// long.
void clear_passwords(std::span<uint8_t> record) {
  std::fill(record.begin() + Pw::bSlot[0].offset, record.begin() + kPasswordsLength, 0);
}

// ---- Contacts -----------------------------------------------------------------------------

int new_contact(ContactRecord& r, std::string_view owner_id) {
  r.fill(0);
  int status = Ct::caId.set(r, owner_id) ? 0 : 1;
  Ct::cDefault.set(r, 'N');
  return status;
}

// Builds the key at the offsets the fields have in the record, so caId and cDefault must lie
// within the first kContactKeyLength bytes. The 'Y' selects the default contact; one left as
// new_contact made it has 'N' and is not found by this key.
int default_contact_key(std::string_view owner_id, uint8_t key[kContactKeyLength]) {
  std::fill_n(key, kContactKeyLength, 0);
  int status = put_text(key + Ct::caId.offset, Ct::caId.width, owner_id) ? 0 : 1;
  key[Ct::cDefault.offset] = 'Y';
  return status;
}
