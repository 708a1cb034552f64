// The General file records: fields at their offsets, the settings reads and
// writes, the new-company defaults, the company-copy resets, SysStats,
// SuppIndexes, InPoPeriods, the hashed passwords and the contact record.
#include "lib/general.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "lib/file_messages.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "lib/resnum.h"
#include "lib/resource.h"

// ---- Field helpers ------------------------------------------------------------

int16_t get_short(std::span<const uint8_t> record, int offset) { return get_i16(record, offset); }

void set_short(std::span<uint8_t> record, int offset, int16_t value) { put_i16(record, offset, value); }

int32_t get_long(std::span<const uint8_t> record, int offset) { return get_i32(record, offset); }

void set_long(std::span<uint8_t> record, int offset, int32_t value) { put_i32(record, offset, value); }

std::string get_text(std::span<const uint8_t> record, int offset, int width) {
  return text_at(record, offset, width);
}

int set_text(std::span<uint8_t> record, int offset, int width, std::string_view text) {
  return put_text(record, offset, width, text) ? 0 : 1;
}

void set_kind_key(std::span<uint8_t> record, const char* kind) {
  std::memcpy(record.data(), kind, kGeneralKeyLength - 1);
  record[kGeneralKeyLength - 1] = 0;
}

std::string trimmed(std::string_view text) { return without_trailing_blanks(text); }

// ---- Periods and Interface fields ------------------------------------------------

int period_count(const PeriodsRecord& r) { return get_short(r, kPeOffPeriodCount); }
int active_period(const PeriodsRecord& r) { return get_short(r, kPeOffActive); }

Date year_start(const PeriodsRecord& r) {
  Date d = parse_date(get_text(r, kPeOffYearStart, kPeYearStartWidth));
  return d > 0 ? full_date(d) : 0;
}

int period_status(const PeriodsRecord& r, int slot) {
  return get_short(r, periods_slot_offset(slot) + kPeSlotOffStatus);
}

Date period_end(const PeriodsRecord& r, int slot) {
  return get_long(r, periods_slot_offset(slot) + kPeSlotOffEnd);
}

std::string period_name(const PeriodsRecord& r, int slot) {
  return get_text(r, periods_slot_offset(slot) + kPeSlotOffName, kPeNameWidth);
}

int set_period(PeriodsRecord& r, int slot, int status, Date end, std::string_view name) {
  if (slot < 0 || slot >= kPeSlotCount || name.size() > static_cast<size_t>(kPeNameWidth - 1))
    return 1;
  int at = periods_slot_offset(slot);
  set_short(r, at + kPeSlotOffStatus, static_cast<int16_t>(status));
  set_long(r, at + kPeSlotOffEnd, end);
  return set_text(r, at + kPeSlotOffName, kPeNameWidth, name);
}

int fill_next_year_slots(PeriodsRecord& r) {
  int n = period_count(r);
  if (n < 1 || n > kMaxPeriods) return 1;
  for (int i = 0; i < 6; ++i) {
    int at = periods_slot_offset(n + i);
    set_short(r, at + kPeSlotOffStatus, 0);
    set_long(r, at + kPeSlotOffEnd, add_years(period_end(r, i), 1));
  }
  return 0;
}

std::string interface_account(const InterfaceRecord& r, int k) {
  return get_text(r, interface_account_offset(k), kIfAccountWidth);
}

int set_interface_account(InterfaceRecord& r, int k, std::string_view account) {
  if (k < 1 || k > kInterfaceAccounts) return 1;
  return set_text(r, interface_account_offset(k), kIfAccountWidth, account);
}

int32_t interface_counter(const InterfaceRecord& r, int j) {
  return get_long(r, interface_counter_offset(j));
}

void set_interface_counter(InterfaceRecord& r, int j, int32_t value) {
  set_long(r, interface_counter_offset(j), value);
}

int shown_choice(uint8_t stored) { return stored == 0 ? 1 : stored; }

// ---- Reading and writing ------------------------------------------------------------

namespace {

void kind_key(const char* kind, uint8_t key[kGeneralKeyLength]) {
  std::memset(key, 0, kGeneralKeyLength);
  std::memcpy(key, kind, kGeneralKeyLength - 1);
}

// The General file opened for one operation when the caller has no handle.
class GeneralHandle {
 public:
  GeneralHandle(int handle, int length) : handle_(handle) {
    if (handle_ == 0) {
      status_ = open_file(handle_, file_path(kFileGnrl), length, kOpenNormal, 0);
      owned_ = status_ == 0;
      if (!owned_) handle_ = 0;
    }
  }
  ~GeneralHandle() {
    if (owned_) close_file(handle_);
  }
  GeneralHandle(const GeneralHandle&) = delete;
  GeneralHandle& operator=(const GeneralHandle&) = delete;
  int status() const { return status_; }
  int handle() const { return handle_; }

 private:
  int handle_ = 0;
  int status_ = 0;
  bool owned_ = false;
};

int get_equal(int handle, const char* kind, uint8_t* buffer, int length) {
  uint8_t key[kGeneralKeyLength];
  kind_key(kind, key);
  return read_record(length, buffer, key, handle, kOpGetEqual);
}

int update_or_insert(int handle, const char* kind, uint8_t* buffer, int length) {
  uint8_t found[kGeneralLongestRecord + 64];
  int status = get_equal(handle, kind, found, static_cast<int>(sizeof found));
  uint8_t key[kGeneralKeyLength];
  kind_key(kind, key);
  if (status == 0) return write_record(length, buffer, key, handle, kOpUpdate);
  if (status == kStatusKeyNotFound) return write_record(length, buffer, key, handle, kOpInsert);
  return status;
}

}  // namespace

bool read_setting_record(const char* kind, uint8_t* buffer, int length, int handle, int* status) {
  GeneralHandle g(handle, length);
  int result = g.status();
  if (result == 0) result = get_equal(g.handle(), kind, buffer, length);
  if (status) *status = result;
  if (result != 0) {
    show_file_status(result);
    return false;
  }
  return true;
}

int get_setting_record(const char* kind, uint8_t* buffer, int length, int handle) {
  GeneralHandle g(handle, length);
  int result = g.status();
  if (result == 0) result = get_equal(g.handle(), kind, buffer, length);
  return result;
}

int write_setting_record(const char* kind, uint8_t* buffer, int length, int handle) {
  GeneralHandle g(handle, length);
  int status = g.status();
  if (status == 0) status = update_or_insert(g.handle(), kind, buffer, length);
  if (status != 0) show_file_status(status);
  return status;
}

bool read_interface_record(uint8_t* buffer) {
  return read_setting_record(kKindInterface, buffer, kInterfaceLength, 0);
}

bool check_interface_accounts(bool first_required, const int* list) {
  InterfaceRecord r{};
  if (!read_interface_record(r.data())) return false;
  auto blank = [&](int k) { return trimmed(interface_account(r, k)).empty(); };
  bool ok = !(first_required && blank(1));
  for (const int* k = list; ok && k && *k != 0; ++k)
    if (*k >= 1 && *k <= kInterfaceAccounts && blank(*k)) ok = false;
  if (!ok) show_message(Res(612));
  return ok;
}

bool check_interface_accounts(bool first_required, std::initializer_list<int> accounts) {
  int list[kInterfaceAccounts + 1] = {};
  int n = 0;
  for (int k : accounts)
    if (n < kInterfaceAccounts && k != 0) list[n++] = k;
  return check_interface_accounts(first_required, list);
}

int department_mode() {
  InterfaceRecord r{};
  if (!read_interface_record(r.data())) return 0;
  return r[kIfOffDeptMode];
}

// ---- New company ----------------------------------------------------------------------

const char* const kSampleCompanyLines[4] = {
    "Sample Company Inc.     ",
    "100 Main Street         ",
    "Suite 200               ",
    "Springfield, ST 00000   ",
};

const char* const kPeriodMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

void fill_sample_company(CompanyRecord& c) {
  set_text(c, kCoOffName, kCoNameWidth, kSampleCompanyLines[0]);
  set_text(c, kCoOffAddress1, kCoAddressWidth, kSampleCompanyLines[1]);
  set_text(c, kCoOffAddress2, kCoAddressWidth, kSampleCompanyLines[2]);
  set_text(c, kCoOffAddress3, kCoAddressWidth, kSampleCompanyLines[3]);
  std::fill(c.begin() + kCoOffEntry5, c.end(), 0);
}

}  // namespace

void build_new_company_records(NewCompanyRecords& r, Date working_date) {
  r = NewCompanyRecords{};
  set_kind_key(r.company, kKindCompany);
  fill_sample_company(r.company);

  set_kind_key(r.periods, kKindPeriods);
  int year = date_year(full_date(working_date));
  r.periods[kPeOffFillFlag] = 'Y';
  set_text(r.periods, kPeOffYearStart, kPeYearStartWidth, date_text(make_date(1, 1, year)));
  set_short(r.periods, kPeOffPeriodCount, 12);
  set_short(r.periods, kPeOffActive, -1);
  for (int m = 1; m <= 12; ++m)
    set_period(r.periods, m - 1, 0, make_date(days_in_month(m, year), m, year),
               kPeriodMonthNames[m - 1]);

  set_kind_key(r.passwords, kKindPasswords);

  set_kind_key(r.interface_record, kKindInterface);
  r.interface_record[kIfOffCosting] = 'A';
  r.interface_record[kIfOffLookupCustVend] = 1;
  r.interface_record[kIfOffLookupProducts] = 1;
  r.interface_record[kIfOffNewCompanyMark] = 1;

  set_kind_key(r.statements, kKindStatements);
  set_kind_key(r.schedule, kKindSchedule);
}

int insert_new_company_records(int handle, const NewCompanyRecords& records) {
  NewCompanyRecords r = records;   // write_record takes writable buffers
  struct Item {
    uint8_t* data;
    int length;
  } items[] = {
      {r.company.data(), kCompanyLength},       {r.periods.data(), kPeriodsLength},
      {r.passwords.data(), kPasswordsLength},   {r.interface_record.data(), kInterfaceLength},
      {r.statements.data(), kStatementsLength}, {r.schedule.data(), kScheduleLength},
  };
  for (Item& item : items) {
    uint8_t key[kGeneralKeyLength];
    std::memcpy(key, item.data, kGeneralKeyLength);
    if (int status = write_record(item.length, item.data, key, handle, kOpInsert)) return status;
  }
  return 0;
}

void fill_standard_schedule(ScheduleRecord& r) {
  static const int16_t kUpper[kScRanges] = {9999, 60, 30, 0, -31, -61, -91};
  static const int16_t kLower[kScRanges] = {61, 31, 1, -30, -60, -90, -9999};
  set_kind_key(r, kKindSchedule);
  for (int i = 0; i < kScRanges; ++i) {
    set_short(r, kScOffTable1Upper + 2 * i, kUpper[i]);
    set_short(r, kScOffTable1Lower + 2 * i, kLower[i]);
    set_short(r, kScOffTable2Upper + 2 * i, kUpper[i]);
    set_short(r, kScOffTable2Lower + 2 * i, kLower[i]);
  }
}

// ---- Company copy -------------------------------------------------------------------

namespace {

// Reads a record silently; 0, 4 (missing) or another status.
template <size_t N>
int read_kind(int handle, const char* kind, std::array<uint8_t, N>& r) {
  return get_equal(handle, kind, r.data(), static_cast<int>(N));
}

template <size_t N>
int write_kind(int handle, const char* kind, std::array<uint8_t, N>& r) {
  return update_or_insert(handle, kind, r.data(), static_cast<int>(N));
}

int in_po_periods_missing(int handle) {
  InPoPeriodsRecord r{};
  int status = read_kind(handle, kKindInPoPeriods, r);
  if (status != kStatusKeyNotFound) return status;
  InterfaceRecord itf{};
  if ((status = read_kind(handle, kKindInterface, itf)) != 0) return status;
  r.fill(0);
  set_kind_key(r, kKindInPoPeriods);
  int period = itf[kIfOffInPoPeriod];
  if (period >= 1 && period <= kInPoPeriodCount) set_short(r, in_po_flag_offset(period), 1);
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
  std::fill(r.begin() + kSiOffCounts, r.end(), 0);
  return write_kind(handle, kKindSuppIndexes, r);
}

int reset_copy(int handle) {
  InterfaceRecord itf{};
  int status = read_kind(handle, kKindInterface, itf);
  if (status) return status;
  for (int j = 1; j <= kInterfaceCounters; ++j) set_interface_counter(itf, j, 0);
  std::fill_n(itf.begin() + kIfCopyResetFrom, kIfCopyResetBytes, 0);
  if ((status = write_kind(handle, kKindInterface, itf))) return status;

  CompanyRecord co{};
  if ((status = read_kind(handle, kKindCompany, co))) return status;
  fill_sample_company(co);
  if ((status = write_kind(handle, kKindCompany, co))) return status;

  PeriodsRecord pe{};
  if ((status = read_kind(handle, kKindPeriods, pe))) return status;
  for (int slot = 0; slot <= 12; ++slot)
    set_short(pe, periods_slot_offset(slot) + kPeSlotOffStatus, 0);
  set_short(pe, kPeOffActive, -1);
  if ((status = write_kind(handle, kKindPeriods, pe))) return status;

  PasswordsRecord pw{};
  set_kind_key(pw, kKindPasswords);
  if ((status = write_kind(handle, kKindPasswords, pw))) return status;

  CountersRecord cn{};
  set_kind_key(cn, kKindCounters);
  for (int k = 1; k <= kCounterCount; ++k) set_long(cn, counter_offset(k), 1);
  if ((status = write_kind(handle, kKindCounters, cn))) return status;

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

}  // namespace

int reset_copied_company(int handle) {
  int status = reset_copy(handle);
  if (status) show_file_status(status);
  return status;
}

int clear_supp_index_counts(int handle) { return clear_supp_counts(handle); }

// ---- InPoPeriods -------------------------------------------------------------------

int rebuild_in_po_periods(int handle) {
  GeneralHandle g(handle, kInPoPeriodsLength);
  int status = g.status();
  if (status == 0) status = in_po_periods_missing(g.handle());
  if (status) show_file_status(status);
  return status;
}

int current_in_po_period(const InPoPeriodsRecord& r) {
  for (int p = 1; p <= kInPoPeriodCount; ++p)
    if (get_short(r, in_po_flag_offset(p)) != 0) return p;
  return 0;
}

// ---- SysStats -------------------------------------------------------------------------

int count_users(int handle, int mode, uint8_t* buffer, bool lock_bias) {
  GeneralHandle g(handle, kSysStatsLength);
  if (g.status()) {
    show_file_status(g.status());
    return g.status();
  }
  int h = g.handle();
  int key_number = 0, old_bias = 0;
  key_and_bias(h, key_number, old_bias);
  if (lock_bias) select_key(h, -1, kBiasSingleNoWait);
  std::span<uint8_t> rec(buffer, kSysStatsLength);
  uint8_t key[kGeneralKeyLength];
  kind_key(kKindSysStats, key);
  int status = read_record(kSysStatsLength, buffer, key, h, kOpGetEqual);
  if (status == kStatusKeyNotFound) {
    std::fill(rec.begin(), rec.end(), 0);
    set_kind_key(rec, kKindSysStats);
    set_short(rec, kSsOffUsers, mode == kCountUsersIn ? 0 : 1);
    set_short(rec, kSsOffStationSwitch, 1);
    set_short(rec, kSsOffTransactionSwitch, 1);
    status = write_record(kSysStatsLength, buffer, key, h, kOpInsert);
    if (status == 0) status = read_record(kSysStatsLength, buffer, key, h, kOpGetEqual);
  }
  if (status == 0 && (mode == kCountUsersIn || mode == kCountUsersOut)) {
    int users = get_short(rec, kSsOffUsers) + (mode == kCountUsersIn ? 1 : -1);
    set_short(rec, kSsOffUsers, static_cast<int16_t>(users));
    status = write_record(kSysStatsLength, buffer, key, h, kOpUpdate);
  }
  if (status) show_file_status(status);
  select_key(h, -1, old_bias);
  return status;
}

bool company_uses_transactions() {
  SysStatsRecord r{};
  if (get_setting_record(kKindSysStats, r.data(), kSysStatsLength) != 0) return true;
  return get_short(r, kSsOffTransactionSwitch) == 1;
}

// ---- SuppIndexes ------------------------------------------------------------------

namespace {

bool supp_file(int n) { return n >= kSuppFirstFile && n <= kSuppLastFile; }

// The no-wait lock bias on a handle for one operation; the handle's own bias
// (a shared slot may carry one) is put back at the end.
class BiasScope {
 public:
  explicit BiasScope(int handle) : handle_(handle) {
    int key = 0;
    key_and_bias(handle_, key, bias_);
    select_key(handle_, -1, kBiasSingleNoWait);
  }
  ~BiasScope() { select_key(handle_, -1, bias_); }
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

int supp_index_count(const SuppIndexesRecord& r, int file_number) {
  return supp_file(file_number) ? get_short(r, supp_count_offset(file_number)) : 0;
}

int count_in(int file_number) {
  if (!supp_file(file_number)) return 0;
  GeneralHandle g(0, kSuppIndexesLength);
  if (g.status()) return g.status();
  BiasScope lock(g.handle());
  SuppIndexesRecord r{};
  int status = read_supp(g.handle(), r, true);
  if (status == 0) {
    int at = supp_count_offset(file_number);
    set_short(r, at, static_cast<int16_t>(get_short(r, at) + 1));
    status = update_supp(g.handle(), r);
  }
  return status;
}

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
      std::fill(r.begin() + kSiOffCounts, r.end(), 0);
      reached_zero = true;
    } else {
      int at = supp_count_offset(file_number);
      int count = reset ? 0 : std::max(0, get_short(r, at) - 1);
      set_short(r, at, static_cast<int16_t>(count));
      reached_zero = count == 0;
    }
    status = update_supp(g.handle(), r);
  }
  return status;
}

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
  const int at = supp_count_offset(file_number);
  const int count = get_short(r, at);
  int change = 0;
  status = work(count, change);
  new_count = status == 0 ? std::max(0, count + change) : count;
  if (status != 0 || change == 0) {
    unlock(nullptr, g.handle(), kUnlockSingle);
    return status;
  }
  set_short(r, at, static_cast<int16_t>(new_count));
  return update_supp(g.handle(), r);
}

// ---- Passwords ------------------------------------------------------------------------

namespace {

constexpr int kSaltBytes = 4;
constexpr int kStoredHashBytes = 4;
// Argon2id cost: a check of all six levels stays well under a second.
constexpr unsigned long long kHashOps = 2;
constexpr size_t kHashMemory = 16u * 1024 * 1024;

bool level_ok(int level) { return level >= 1 && level <= kPasswordLevels; }

// The password as it is hashed: trailing blanks dropped.
std::string password_text(std::string_view text) { return trimmed(text); }

// Argon2id of the password with a 16-byte salt derived from the slot's
// stored salt and the level.
bool password_hash(std::string_view text, int level, const uint8_t salt[kSaltBytes],
                   uint8_t out[crypto_pwhash_BYTES_MIN]) {
  if (sodium_init() < 0) return false;
  uint8_t material[16] = {'T', 'L', 'V', '4', 'p', 'w', 'd', static_cast<uint8_t>(level)};
  std::memcpy(material + 8, salt, kSaltBytes);
  uint8_t full_salt[crypto_pwhash_SALTBYTES];
  crypto_generichash(full_salt, sizeof full_salt, material, sizeof material, nullptr, 0);
  return crypto_pwhash(out, crypto_pwhash_BYTES_MIN, text.data(), text.size(), full_salt,
                       kHashOps, kHashMemory, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

}  // namespace

bool password_blank(std::span<const uint8_t> record, int level) {
  if (!level_ok(level)) return true;
  int at = password_slot_offset(level);
  return std::all_of(record.begin() + at, record.begin() + at + kPwSlotSize,
                     [](uint8_t b) { return b == 0; });
}

bool all_passwords_blank(std::span<const uint8_t> record) {
  for (int level = 1; level <= kPasswordLevels; ++level)
    if (!password_blank(record, level)) return false;
  return true;
}

bool password_matches(std::span<const uint8_t> record, int level, std::string_view typed) {
  if (!level_ok(level) || password_blank(record, level)) return false;
  int at = password_slot_offset(level);
  if (record[at] != kPasswordFormatHash) return false;
  std::string text = password_text(typed);
  if (text.empty() || text.size() > static_cast<size_t>(kPasswordMaxLength)) return false;
  uint8_t hash[crypto_pwhash_BYTES_MIN];
  if (!password_hash(text, level, &record[at + 1], hash)) return false;
  bool same = sodium_memcmp(hash, &record[at + 1 + kSaltBytes], kStoredHashBytes) == 0;
  sodium_memzero(hash, sizeof hash);
  sodium_memzero(text.data(), text.size());
  return same;
}

int set_password(std::span<uint8_t> record, int level, std::string_view text) {
  if (!level_ok(level)) return 1;
  std::string pw = password_text(text);
  if (pw.size() > static_cast<size_t>(kPasswordMaxLength)) return 1;
  int at = password_slot_offset(level);
  if (pw.empty()) {
    std::fill_n(record.begin() + at, kPwSlotSize, 0);
    return 0;
  }
  if (sodium_init() < 0) return 2;
  uint8_t slot[kPwSlotSize];
  slot[0] = kPasswordFormatHash;
  randombytes_buf(slot + 1, kSaltBytes);
  uint8_t hash[crypto_pwhash_BYTES_MIN];
  bool ok = password_hash(pw, level, slot + 1, hash);
  sodium_memzero(pw.data(), pw.size());
  if (!ok) return 2;
  std::memcpy(slot + 1 + kSaltBytes, hash, kStoredHashBytes);
  sodium_memzero(hash, sizeof hash);
  std::copy(slot, slot + kPwSlotSize, record.begin() + at);
  return 0;
}

void clear_passwords(std::span<uint8_t> record) {
  std::fill(record.begin() + kPwOffSlots, record.begin() + kPasswordsLength, 0);
}

// ---- Contacts -----------------------------------------------------------------------------

int new_contact(ContactRecord& r, std::string_view owner_id) {
  r.fill(0);
  int status = set_text(r, kCtOffId, kCtIdWidth, owner_id);
  r[kCtOffDefault] = 'N';
  return status;
}

int default_contact_key(std::string_view owner_id, uint8_t key[kContactKeyLength]) {
  std::span<uint8_t> k(key, kContactKeyLength);
  std::fill(k.begin(), k.end(), 0);
  int status = set_text(k, kCtOffId, kCtIdWidth, owner_id);
  key[kCtOffDefault] = 'Y';
  return status;
}
