// The General file (Tlv4Gnrl.db, file 1): the company-wide settings records,
// one record per kind in one keyed file, each keyed by its kind name
// blank-padded to 15 characters and a NUL (bytes 0..15, key 0). Every kind
// has its fixed length and its fields at fixed offsets, little-endian; the
// offsets below are the stored layout and never change.
//
// Also here: the new-company records and their defaults, the resets of a
// company copy, the active-user count (SysStats), the supplementary-index
// counts (SuppIndexes), the InPoPeriods flags, the interface-account checks,
// the hashed level passwords, and the contact record of Tlv4GnrA.db,
// Tlv4CusA.db and Tlv4VenA.db.
//
// Records are byte buffers of their kind's length (std::array below);
// fields are read and written with the get/set helpers at the offsets.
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

// ---- Company record (198) ---------------------------------------------------
// Text fields are string(n): n characters and a NUL in n + 1 bytes.
constexpr int kCoOffName = 16;       constexpr int kCoNameWidth = 31;      // string(30)
constexpr int kCoOffAddress1 = 47;   constexpr int kCoAddressWidth = 31;   // string(30)
constexpr int kCoOffAddress2 = 78;
constexpr int kCoOffAddress3 = 109;
constexpr int kCoOffEntry5 = 140;    constexpr int kCoEntry5Width = 15;    // string(14)
constexpr int kCoOffEntry6 = 155;    constexpr int kCoEntry6Width = 15;    // string(14)
constexpr int kCoOffEntry7 = 170;    constexpr int kCoEntry7Width = 14;    // string(13)
constexpr int kCoOffEntry8 = 184;    constexpr int kCoEntry8Width = 14;    // string(13)

// ---- Periods record (277) ---------------------------------------------------
constexpr int kPeOffFillFlag = 16;          // 'Y' never saved, 'N' after the first save
constexpr int kPeOffYearStart = 17;         // date string MM/DD/YY (9 bytes)
constexpr int kPeYearStartWidth = 9;
constexpr int kPeOffPeriodCount = 26;       // short, 1..13
constexpr int kPeOffActive = 28;            // short, 0-based, -1 none
constexpr int kPeOffSlots = 30;             // 19 entries of 13 bytes
constexpr int kPeSlotCount = 19;
constexpr int kPeSlotSize = 13;
constexpr int kPeSlotOffStatus = 0;         // short: 1 closed, other open
constexpr int kPeSlotOffEnd = 2;            // date (long YYYYMMDD)
constexpr int kPeSlotOffName = 6;           // string(6)
constexpr int kPeNameWidth = 7;
constexpr int kPeriodClosed = 1;
constexpr int kMaxPeriods = 13;
constexpr int periods_slot_offset(int slot) { return kPeOffSlots + kPeSlotSize * slot; }

// ---- Schedule record (72) ---------------------------------------------------
constexpr int kScOffTable1Upper = 16;       // 7 shorts each
constexpr int kScOffTable1Lower = 30;
constexpr int kScOffTable2Upper = 44;
constexpr int kScOffTable2Lower = 58;
constexpr int kScRanges = 7;

// ---- Passwords record (70) --------------------------------------------------
// Six 9-byte slots, level k at 16 + 9 * (k - 1). A slot holds a salted slow
// hash, never the password: all nine bytes zero = blank; otherwise byte 0 is
// the format (kPasswordFormatHash), bytes 1..4 a random salt, bytes 5..8 the
// first four bytes of the hash. All 54 bytes zero = no passwords.
constexpr int kPwOffSlots = 16;
constexpr int kPwSlotSize = 9;
constexpr int kPasswordLevels = 6;
constexpr int kPasswordMaxLength = 8;
constexpr uint8_t kPasswordFormatHash = 0x01;
constexpr int password_slot_offset(int level) { return kPwOffSlots + kPwSlotSize * (level - 1); }

// ---- Interface record (323) -------------------------------------------------
constexpr int kIfOffAccounts = 16;          // 10 x string(10), account k at 16 + 11 (k - 1)
constexpr int kIfAccountWidth = 11;
constexpr int kInterfaceAccounts = 10;
constexpr int interface_account_offset(int k) { return kIfOffAccounts + kIfAccountWidth * (k - 1); }
constexpr int kIfOffUnused1 = 126;          // 55 bytes not used
constexpr int kIfOffCosting = 181;          // 'A' average, 'S' standard, 'L' last
constexpr int kIfOffDeptMode = 182;         // 'N', 'C', 'I' (0 = 'N')
constexpr int kIfOffFormOptions = 183;      // form f (1..6) at 183 + f - 1
constexpr int kIfOffSharedFormOption = 189; // 1 yes, 0 no
constexpr int kIfOffInPoPeriod = 193;       // period 1..26 flagged on rebuild; 0 none
constexpr int kIfOffSalesAnalysis = 198;    // 1 No, 2 Yes (0 shown as 1)
constexpr int kIfOffNextYearOpen = 199;     // 0 no, 1 yes
constexpr int kIfOffLookupCustVend = 200;   // 1 number, 2+ name (0 shown as 1)
constexpr int kIfOffLookupProducts = 201;   // 1 item number, 2+ description
constexpr int kIfOffNewCompanyMark = 202;   // 1 in a new company
constexpr int kIfOffCounters = 203;         // 30 longs, counter j at 203 + 4 (j - 1)
constexpr int kInterfaceCounters = 30;
constexpr int interface_counter_offset(int j) { return kIfOffCounters + 4 * (j - 1); }
constexpr int kIfCopyResetFrom = 183;       // company copy zeroes 183..202
constexpr int kIfCopyResetBytes = 20;

// ---- Statements record (426) ------------------------------------------------
constexpr int kStOffLines = 16;             // 10 x string(40)
constexpr int kStLineWidth = 41;
constexpr int kStatementLines = 10;
constexpr int statement_line_offset(int m) { return kStOffLines + kStLineWidth * (m - 1); }  // m = 1..10

// ---- Counters record (56) ---------------------------------------------------
constexpr int kCnOffCounters = 16;          // 10 longs, counter k at 16 + 4 (k - 1)
constexpr int kCounterCount = 10;
constexpr int counter_offset(int k) { return kCnOffCounters + 4 * (k - 1); }

// ---- SysStats record (22) ---------------------------------------------------
constexpr int kSsOffUsers = 16;             // short: users working in the company
constexpr int kSsOffStationSwitch = 18;     // short: 1 choose a station, 0 "SINGLE-USER   "
constexpr int kSsOffTransactionSwitch = 20; // short: 1 multi-record updates in transactions

// ---- SuppIndexes record (116) -----------------------------------------------
constexpr int kSiOffCounts = 16;            // short per data file n = 3..52 at 16 + 2 (n - 3)
constexpr int kSuppFirstFile = 3;
constexpr int kSuppLastFile = 52;
constexpr int supp_count_offset(int file) { return kSiOffCounts + 2 * (file - kSuppFirstFile); }

// ---- InPoPeriods record (68) ------------------------------------------------
constexpr int kIpOffFlags = 16;             // short per period p = 1..26 at 16 + 2 (p - 1)
constexpr int kInPoPeriodCount = 26;
constexpr int in_po_flag_offset(int period) { return kIpOffFlags + 2 * (period - 1); }

// ---- Contact record (181): Tlv4GnrA.db, Tlv4CusA.db, Tlv4VenA.db -------------
// Key 0 is the first 12 bytes (owner identifier and default flag).
constexpr int kContactLength = int(rec::GnrA::kLength);
constexpr int kContactKeyLength = 12;
constexpr int kCtOffId = 0;          constexpr int kCtIdWidth = 11;         // caId, string(10)
constexpr int kCtOffDefault = 11;                                           // cDefault 'Y' / 'N'
constexpr int kCtOffContact = 12;    constexpr int kCtContactWidth = 31;    // caContact
constexpr int kCtOffAddress = 43;    constexpr int kCtAddressWidth = 31;    // caAddress
constexpr int kCtOffAddress2 = 74;   constexpr int kCtAddress2Width = 16;   // string(15)
constexpr int kCtOffState = 90;      constexpr int kCtStateWidth = 4;       // string(3)
constexpr int kCtOffPostal = 94;     constexpr int kCtPostalWidth = 11;     // string(10), "ccccc-cccc"
constexpr int kCtOffPhone1 = 105;    constexpr int kCtPhoneWidth = 15;      // string(14)
constexpr int kCtOffPhone2 = 120;
constexpr int kCtOffEntry8 = 135;    constexpr int kCtEntry8Width = 14;     // string(13)
constexpr int kCtOffEntry9 = 149;    constexpr int kCtEntry9Width = 16;     // string(15)
constexpr int kCtOffEntry10 = 165;   constexpr int kCtEntry10Width = 16;    // string(15)
// The company's own owner identifier: the word and blanks to the field's 10
// characters, then its NUL (11 bytes).
inline constexpr char kCompanyContactOwner[] = "Company   ";
using ContactRecord = std::array<uint8_t, kContactLength>;

// The offsets above are those of the generated layouts (records.dict).
static_assert(kCoOffName == rec::Company::caName.offset && kCoOffEntry8 == rec::Company::caEntry8.offset);
static_assert(kPeOffYearStart == rec::Periods::caYearStart.offset &&
              periods_slot_offset(1) + kPeSlotOffEnd == rec::Periods::lSlotEnd[1].offset &&
              periods_slot_offset(2) + kPeSlotOffName == rec::Periods::caSlotName[2].offset);
static_assert(password_slot_offset(2) == rec::Passwords::bSlot[1].offset);
static_assert(interface_account_offset(3) == rec::Interface::caAccount[2].offset &&
              interface_counter_offset(30) == rec::Interface::lCounter[29].offset &&
              kIfOffInPoPeriod == rec::Interface::cInPoPeriod.offset);
static_assert(statement_line_offset(10) == rec::Statements::caLine[9].offset &&
              counter_offset(10) == rec::Counters::lCounter[9].offset);
static_assert(kSsOffTransactionSwitch == rec::SysStats::iTransactionSwitch.offset &&
              supp_count_offset(52) == rec::SuppIndexes::iCount[49].offset &&
              in_po_flag_offset(26) == rec::InPoPeriods::iFlag[25].offset);
static_assert(kCtOffEntry10 == rec::GnrA::caEntry10.offset && kCtOffPostal == rec::CusA::caZip.offset);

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

// Interface record fields.
std::string interface_account(const InterfaceRecord& r, int k);   // k = 1..10, trailing blanks kept
int set_interface_account(InterfaceRecord& r, int k, std::string_view account);
int32_t interface_counter(const InterfaceRecord& r, int j);       // j = 1..30
void set_interface_counter(InterfaceRecord& r, int j, int32_t value);
// A choice byte as the screens show it: 0 counts as the first choice.
int shown_choice(uint8_t stored);

// ---- Reading and writing settings records -----------------------------------
// handle 0: the General file is opened here (company directory) and closed
// again. Get Equal on the kind's key into buffer with the kind's length.
// On failure the record-manager status is shown and false is answered;
// *status (when given) receives the status either way.
bool read_setting_record(const char* kind, uint8_t* buffer, int length, int handle = 0,
                         int* status = nullptr);
// The same without showing anything: 0 or the record-manager status.
int get_setting_record(const char* kind, uint8_t* buffer, int length, int handle = 0);
// Update after a successful read of the same record, Insert when the read
// answered 4. Answers the record-manager status (0 success); a failure is
// shown.
int write_setting_record(const char* kind, uint8_t* buffer, int length, int handle = 0);
// The Interface record through a handle of its own.
bool read_interface_record(uint8_t* buffer);
// Interface account 1 must be set when first_required; every listed account
// (2..10) must be set. The first blank one shows message 612: false. A
// missing Interface record shows its read error: false.
bool check_interface_accounts(bool first_required, const int* list /* ends with 0 */);
bool check_interface_accounts(bool first_required, std::initializer_list<int> accounts);
// The department mode byte (offset 182); 0 when the record cannot be read.
int department_mode();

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
int insert_new_company_records(int handle, const NewCompanyRecords& records);
// The standard Schedule ranges (upper, lower) written by conversion of data
// that holds no schedule, identical for both tables.
void fill_standard_schedule(ScheduleRecord& r);

// ---- Company copy -----------------------------------------------------------
// Resets the General file of a copied company (open handle): Interface
// counters and bytes 183..202 to 0; Company name and address to the sample,
// entries 5..8 empty; Periods statuses of slots 0..12 to 0 and the active
// period to -1; Passwords empty; Counters to ten counters of 1 (inserted when
// missing); InPoPeriods deleted and rebuilt; every SuppIndexes count 0.
// Answers the first failing status (shown), 0 on success.
int reset_copied_company(int handle);
// Every SuppIndexes count of the General file (open handle) to 0, as in
// any copy of a company (no report of the copy uses an index yet). The
// status, not shown; 0 also when there is no SuppIndexes record.
int clear_supp_index_counts(int handle);

// ---- InPoPeriods ------------------------------------------------------------
// When the record is missing: builds it from the Interface record (flag of
// the period at Interface offset 193 when 1..26) and inserts it. handle 0:
// opened here. Answers the status (0 success).
int rebuild_in_po_periods(int handle = 0);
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
int count_users(int handle, int mode, uint8_t* buffer, bool lock_bias = false);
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
