// The General file (Tlv4Gnrl.db, file 1): the company-wide settings records,
// one record per kind in one keyed file, each keyed by its kind name
// blank-padded to 15 characters and a NUL (bytes 0..15, key 0). Every kind
// has its fixed length and its fields at fixed offsets, little-endian; the
// offsets are the stored layout and never change.
//
// Also here: the new-company records and their defaults, the resets of a
// company copy, the active-user count (SysStats), the supplementary-index
// counts (SuppIndexes), the InPoPeriods flags, the interface-account checks,
// the hashed level passwords, and the contact record of Tlv4GnrA.db,
// Tlv4CusA.db and Tlv4VenA.db.
//
// Records are byte buffers of their kind's length (std::array below, the
// Bytes of the generated layouts); fields are read and written through the
// accessors of generated/records.h (data/dictionary/records.dict).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "generated/records.h"
#include "lib/dates.h"
#include "lib/record.h"

// ---- Kind keys (15 characters; the 16th key byte is the NUL) ---------------
constexpr int kGeneralKeyLength = 16;
inline constexpr char kKindCompany[] = "Company        ";
inline constexpr char kKindPeriods[] = "Periods        ";
inline constexpr char kKindSchedule[] = "Schedule       ";
inline constexpr char kKindPasswords[] = "Passwords      ";
inline constexpr char kKindInterface[] = "Interface      ";
inline constexpr char kKindStatements[] = "Statements     ";
inline constexpr char kKindCounters[] = "Counters       ";
inline constexpr char kKindSysStats[] = "SysStats       ";
inline constexpr char kKindSuppIndexes[] = "SuppIndexes    ";
inline constexpr char kKindInPoPeriods[] = "InPoPeriods    ";
inline constexpr char kKindSemaphore[] = "Semaphore      ";  // reserved; never read or written

// ---- Record lengths (the layouts: data/dictionary/records.dict) -------------
constexpr int kCompanyLength = int(rec::Company::kLength);
constexpr int kPeriodsLength = int(rec::Periods::kLength);
constexpr int kScheduleLength = int(rec::Schedule::kLength);
constexpr int kPasswordsLength = int(rec::Passwords::kLength);
constexpr int kInterfaceLength = int(rec::Interface::kLength);
constexpr int kStatementsLength = int(rec::Statements::kLength);
constexpr int kCountersLength = int(rec::Counters::kLength);
constexpr int kSysStatsLength = int(rec::SysStats::kLength);
constexpr int kSuppIndexesLength = int(rec::SuppIndexes::kLength);
constexpr int kInPoPeriodsLength = int(rec::InPoPeriods::kLength);
constexpr int kGeneralLongestRecord = kStatementsLength;

using CompanyRecord = std::array<uint8_t, kCompanyLength>;
using PeriodsRecord = std::array<uint8_t, kPeriodsLength>;
using ScheduleRecord = std::array<uint8_t, kScheduleLength>;
using PasswordsRecord = std::array<uint8_t, kPasswordsLength>;
using InterfaceRecord = std::array<uint8_t, kInterfaceLength>;
using StatementsRecord = std::array<uint8_t, kStatementsLength>;
using CountersRecord = std::array<uint8_t, kCountersLength>;
using SysStatsRecord = std::array<uint8_t, kSysStatsLength>;
using SuppIndexesRecord = std::array<uint8_t, kSuppIndexesLength>;
using InPoPeriodsRecord = std::array<uint8_t, kInPoPeriodsLength>;

// ---- Counts and limits of the layouts --------------------------------------
// The fields themselves are the generated accessors: rec::Company::caName,
// rec::Periods::lSlotEnd[slot], rec::Interface::cCosting, ... (records.dict).
constexpr int kPeSlotCount = int(rec::Periods::iSlotStatus.size());   // 19 period slots
constexpr int kPeriodClosed = 1;            // a slot's status: 1 closed, other open
constexpr int kMaxPeriods = 13;
constexpr int kScRanges = int(rec::Schedule::iTable1Upper.size());    // 7 ranges a table
// Six 9-byte slots, level k in rec::Passwords::bSlot[k - 1]. A slot holds a
// salted slow hash, never the password: all nine bytes zero = blank;
// otherwise byte 0 is the format (kPasswordFormatHash), bytes 1..4 a random
// salt, bytes 5..8 the first four bytes of the hash. All 54 bytes zero = no
// passwords.
constexpr int kPasswordLevels = int(rec::Passwords::bSlot.size());
constexpr int kPasswordMaxLength = 8;
constexpr uint8_t kPasswordFormatHash = 0x01;
constexpr int kInterfaceAccounts = int(rec::Interface::caAccount.size());   // account k = 1..10
constexpr int kInterfaceCounters = int(rec::Interface::lCounter.size());    // counter j = 1..30
constexpr int kStatementLines = int(rec::Statements::caLine.size());
constexpr int kCounterCount = int(rec::Counters::lCounter.size());
// SuppIndexes: one count per data file n = 3..52 in iCount[n - 3].
constexpr int kSuppFirstFile = 3;
constexpr int kSuppLastFile = kSuppFirstFile + int(rec::SuppIndexes::iCount.size()) - 1;
// InPoPeriods: one flag per period p = 1..26 in iFlag[p - 1].
constexpr int kInPoPeriodCount = int(rec::InPoPeriods::iFlag.size());
static_assert(kPeSlotCount == 19 && kScRanges == 7 && kPasswordLevels == 6 &&
              kInterfaceAccounts == 10 && kInterfaceCounters == 30 && kStatementLines == 10 &&
              kCounterCount == 10 && kSuppLastFile == 52 && kInPoPeriodCount == 26);

// ---- Contact record (181): Tlv4GnrA.db, Tlv4CusA.db, Tlv4VenA.db -------------
// The three files share the layout rec::GnrA. Key 0 is the first 12 bytes
// (owner identifier and default flag).
constexpr int kContactLength = int(rec::GnrA::kLength);
constexpr int kContactKeyLength = 12;
// The company's own owner identifier: the word and blanks to the field's 10
// characters, then its NUL (11 bytes).
inline constexpr char kCompanyContactOwner[] = "Company   ";
using ContactRecord = std::array<uint8_t, kContactLength>;
static_assert(rec::GnrA::caEntry10.offset == rec::CusA::caEntry10.offset &&
              rec::GnrA::caZip.offset == rec::VenA::caZip.offset &&
              rec::GnrA::kLength == rec::CusA::kLength && rec::GnrA::kLength == rec::VenA::kLength);

// ---- Field helpers (little-endian, at byte offsets) -------------------------
int16_t get_short(std::span<const uint8_t> record, int offset);
void set_short(std::span<uint8_t> record, int offset, int16_t value);
int32_t get_long(std::span<const uint8_t> record, int offset);
void set_long(std::span<uint8_t> record, int offset, int32_t value);
// A string(width - 1) field: the text up to the first NUL (or the width).
std::string get_text(std::span<const uint8_t> record, int offset, int width);
// Writes text blank-padded to width - 1 characters and a NUL. A text longer
// than width - 1 is refused (answer 1, the field unchanged); 0 on success.
int set_text(std::span<uint8_t> record, int offset, int width, std::string_view text);
// Writes the kind's 16-byte key at offset 0.
void set_kind_key(std::span<uint8_t> record, const char* kind);
// A text with its trailing blanks removed (blank-padded fields compare so).
std::string trimmed(std::string_view text);

// Periods record fields.
int period_count(const PeriodsRecord& r);
int active_period(const PeriodsRecord& r);
Date year_start(const PeriodsRecord& r);   // from the date string; 0 when not a date
int period_status(const PeriodsRecord& r, int slot);
Date period_end(const PeriodsRecord& r, int slot);
std::string period_name(const PeriodsRecord& r, int slot);
// Answers 1 (slot unchanged) when the slot is not 0..18 or the name is
// longer than 6 characters, else 0.
int set_period(PeriodsRecord& r, int slot, int status, Date end, std::string_view name);

// Opening the next fiscal year: slots n..n+5 (n = number of periods, at most
// 13) get the end dates of slots 0..5 one year on and status 0; their names
// stay. Answers 1 (nothing changed) when the period count is not 1..13.
int fill_next_year_slots(PeriodsRecord& r);
// Opens the next fiscal year of the company (Defaults > Open Next Year and
// the conversion of older data use this one routine): in one
// record-manager transaction the Periods record is read again, its
// next-year slots filled (fill_next_year_slots, the date rule of add_years:
// only February month ends move, 29 to 28 and a common-year 28 to 29) and
// written, and the Interface record read again and only its next-year byte
// (199) set, so that the document counters other stations advance are
// written as they are stored. Both reads take a no-wait lock. handle 0:
// the General file is opened here. 0, 1 (nothing written) when the period
// count is not 1..13, or the first failing record-manager status (nothing
// written). Shows nothing.
int open_next_year(int handle = 0);

// Interface record fields.
std::string interface_account(const InterfaceRecord& r, int k);   // k = 1..10, trailing blanks kept
int set_interface_account(InterfaceRecord& r, int k, std::string_view account);
int32_t interface_counter(const InterfaceRecord& r, int j);       // j = 1..30
void set_interface_counter(InterfaceRecord& r, int j, int32_t value);
// A choice byte as the screens show it: 0 counts as the first choice.
int shown_choice(uint8_t stored);

// ---- Reading and writing settings records -----------------------------------
// These show nothing and answer the record-manager status (0 success); they
// belong to the data layer (tlv4data). Their counterparts that show a
// failure are under "Showing the status" at the end.
//
// handle 0: the General file is opened here (company directory) and closed
// again. Get Equal on the kind's key into buffer with the kind's length.
int get_setting_record(const char* kind, uint8_t* buffer, int length, int handle = 0);
// Update after a successful read of the same record, Insert when the read
// answered 4.
int put_setting_record(const char* kind, uint8_t* buffer, int length, int handle = 0);

// ---- Changing a record that other stations change too -------------------------
// A settings record is never written back whole from a screen: the Interface
// record holds document counters that other stations advance meanwhile.
// `opened` is the record as the screen read it, `edited` as the user left
// it. The record is read again with a no-wait lock; each of `fields` that
// the user changed (edited differs from opened there) is copied onto it and
// it is updated: every other byte stays as stored. A field that the user
// changed and another station changed too since it was opened answers
// status 80 with nothing written. On success `opened` and `edited` both hold
// the record as stored now. `merge_setting_fields` runs inside the caller's
// transaction (several records in one); `merge_setting_record` in one of its
// own (while the company's transaction switch is on). Shows nothing.
int merge_setting_fields(int handle, const char* kind, std::span<uint8_t> opened,
                         std::span<uint8_t> edited, std::span<const EditedField> fields);
int merge_setting_record(const char* kind, std::span<uint8_t> opened, std::span<uint8_t> edited,
                         std::span<const EditedField> fields, int handle = 0);

// ---- New company ------------------------------------------------------------
// The six records a new company starts with.
struct NewCompanyRecords {
  CompanyRecord company{};
  PeriodsRecord periods{};
  PasswordsRecord passwords{};
  InterfaceRecord interface_record{};
  StatementsRecord statements{};
  ScheduleRecord schedule{};
};
// The sample company name and address lines (24 characters, blank-padded).
extern const char* const kSampleCompanyLines[4];
// Month names used for a new company's periods (up to 6 characters).
extern const char* const kPeriodMonthNames[12];
// Fills the records with their defaults; the periods are the twelve months
// of the calendar year of working_date.
void build_new_company_records(NewCompanyRecords& records, Date working_date);
// Inserts Company, Periods, Passwords, Interface, Statements, Schedule in
// this order through the open General-file handle; stops at the first
// failed Insert and answers its status (records already inserted stay).
// With `keep_present` a record already in the file stays as it is (the
// completion of a company whose General file lacks some of them).
int insert_new_company_records(int handle, const NewCompanyRecords& records,
                               bool keep_present = false);
// The standard Schedule ranges (upper, lower) written by conversion of data
// that holds no schedule, identical for both tables.
void fill_standard_schedule(ScheduleRecord& r);

// ---- Company copy -----------------------------------------------------------
// Resets the General file of a copied company (open handle): Interface
// counters and bytes 183..202 (the form options to the new-company mark) to
// 0; Company name and address to the sample, entries 5..8 empty; Periods
// statuses of slots 0..12 to 0 and the active period to -1; Passwords
// empty; Counters to ten counters of 1 (inserted when missing); InPoPeriods
// deleted and rebuilt; every SuppIndexes count 0. Answers the first failing
// status, 0 on success.
int reset_copy_records(int handle);
// Every SuppIndexes count of the General file (open handle) to 0, as in
// any copy of a company (no report of the copy uses an index yet). The
// status, not shown; 0 also when there is no SuppIndexes record.
int clear_supp_index_counts(int handle);

// ---- InPoPeriods ------------------------------------------------------------
// When the record is missing: builds it from the Interface record (flag of
// the period in its cInPoPeriod when 1..26) and inserts it. handle 0:
// opened here. Answers the status (0 success).
int restore_in_po_periods(int handle = 0);
// The lowest period whose flag is set, 0 when none.
int current_in_po_period(const InPoPeriodsRecord& r);

// ---- SysStats (active-user count) -------------------------------------------
constexpr int kCountUsersRead = 0;
constexpr int kCountUsersIn = 1;
constexpr int kCountUsersOut = 2;
// handle 0: the General file is opened here and closed at the end. With
// lock_bias set the file's bias becomes 200 for the call and is restored.
// A missing record is created (count 0 when mode is 1, else 1; both
// switches 1). buffer receives the 22 bytes. Answers the last status.
int tally_users(int handle, int mode, uint8_t* buffer, bool lock_bias = false);
// Whether an update of several records runs in one record-manager
// transaction: the transaction switch is 1, or the record cannot be read.
bool company_uses_transactions();

// ---- SuppIndexes ------------------------------------------------------------
// Adds 1 to file n's count (n = 3..52), creating the record when missing.
int count_in(int file_number);
// Subtracts 1 (not below 0) and reports whether the count is now 0; with
// reset the count of file n (> 0) or all fifty counts (n = 0) become 0.
// Without reset, file numbers 2 and below do nothing. Answers the status.
int count_out(int file_number, bool reset, bool& reached_zero);
int supp_index_count(const SuppIndexesRecord& r, int file_number);
// Holds the SuppIndexes record under its no-wait lock (created when
// missing) while `work` runs with file n's count (n = 3..52); work answers
// a status and the change to make (+1, -1 or 0). On status 0 the changed
// count (never below 0) is written, which releases the lock; otherwise the
// lock is released and nothing changes. Work done inside (finding or adding
// an index before counting in, dropping the indexes after the last count
// out) is thereby one step for every station. Answers the first failing
// status; new_count receives the count after the change.
int change_supp_index_count(int file_number, const std::function<int(int count, int& change)>& work,
                            int& new_count);

// ---- Passwords ----------------------------------------------------------------
// A salted slow hash per slot (see the layout above); nothing that can be
// read back. The typed text is compared without its trailing blanks; an
// all-blank text is the blank password.
bool password_blank(std::span<const uint8_t> record, int level);   // level 1..6
bool all_passwords_blank(std::span<const uint8_t> record);
// Whether typed is the level's password (false for a blank slot).
bool password_matches(std::span<const uint8_t> record, int level, std::string_view typed);
// Stores the hash of text in the level's slot; a blank text clears it.
// Answers 0, 1 when the text is longer than 8 characters or the level is
// not 1..6 (the slot unchanged), 2 when hashing failed.
int set_password(std::span<uint8_t> record, int level, std::string_view text);
void clear_passwords(std::span<uint8_t> record);

// ---- Contacts -----------------------------------------------------------------
// An empty contact of an owner (identifier blank-padded to 10, default 'N').
// Answers 1 (record zeroed, no identifier) when the identifier is longer
// than 10 characters, else 0.
int new_contact(ContactRecord& r, std::string_view owner_id);
// The 12-byte key that finds the owner's default contact with Get Equal.
// Answers 1 when the identifier is longer than 10 characters, else 0.
int default_contact_key(std::string_view owner_id, uint8_t key[kContactKeyLength]);

// ---- Showing the status (the screen layer: lib/general_messages.cpp) -----------
// The reads and writes above for a screen: a failure shows its
// record-manager status (lib/file_messages.h). Not in the data layer.
//
// get_setting_record; false on failure, *status (when given) receives the
// status either way.
bool read_setting_record(const char* kind, uint8_t* buffer, int length, int handle = 0,
                         int* status = nullptr);
int write_setting_record(const char* kind, uint8_t* buffer, int length, int handle = 0);
int reset_copied_company(int handle);
int rebuild_in_po_periods(int handle = 0);
int count_users(int handle, int mode, uint8_t* buffer, bool lock_bias = false);
// The Interface record through a handle of its own.
bool read_interface_record(uint8_t* buffer);
// Interface account 1 must be set when first_required; every listed account
// (2..10) must be set. The first blank one shows message 612: false. A
// missing Interface record shows its read error: false.
bool check_interface_accounts(bool first_required, const int* list /* ends with 0 */);
bool check_interface_accounts(bool first_required, std::initializer_list<int> accounts);
// The department mode byte; 0 when the record cannot be read (shown).
int department_mode();
