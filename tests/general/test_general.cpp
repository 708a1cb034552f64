// The General file records and the shipped definition file, through the
// real record manager: a server is started on a socket of this test
// program's own, and every company is created from the Tlv4File.dat that
// the build ships in the data base directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lib/dates.h"
#include "lib/general.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/support/private_server.h"

namespace fs = std::filesystem;
using Co = rec::Company;
using Pe = rec::Periods;
using Sc = rec::Schedule;
using Pw = rec::Passwords;
using Itf = rec::Interface;
using Cn = rec::Counters;
using Ss = rec::SysStats;
using Ip = rec::InPoPeriods;
using Ct = rec::GnrA;

namespace {

// Set by the build through a macro. It has to stay above kShippedDefinition, which is built from
// it: globals of one source file are initialised from top to bottom, so the other order would read
// a string that is not constructed yet.
const std::string kProgDir = TLV4_TEST_PROGDIR;
const std::string kShippedDefinition = kProgDir + "/TLV4BASE/Tlv4File.dat";

// Both globals are written by ServerEnvironment::SetUp and read by the Company fixture. g_server
// stays false when the server does not start, and each Company test then fails at its first
// assertion, while the plain layout tests can still run.
fs::path g_root;
bool g_server = false;

// One server for the whole program, stopped at the end.
class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The process id keeps two runs of this program at the same time in separate directories. Ids
    // are reused by the system, so a directory left by an earlier run is removed before the server
    // starts on it.
    g_root = fs::temp_directory_path() / ("general_" + std::to_string(::getpid()));
    fs::remove_all(g_root);
    g_server = tlv4test::start_private_record_manager(g_root);
  }
  // The server is stopped before its directory is removed, so that it is not working on files that
  // vanish under it.
  void TearDown() override {
    tlv4test::stop_private_record_manager();
    fs::remove_all(g_root);
  }
};

// Initialising this global is what registers the environment, before main runs the tests.
// GoogleTest takes ownership of the object and deletes it, so nothing here may do so.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// A fresh company directory holding files 1-45 created from the shipped
// definition file; the record-manager layer started on it.
class Company : public ::testing::Test {
 protected:
  // A fatal assertion here makes GoogleTest skip the test body but still call TearDown. The order
  // counts: directories, then the record-manager layer told about BASE and ACME, then the files.
  // The definition file creates files in ACME only; a test that needs a shared file creates it in
  // BASE itself.
  void SetUp() override {
    ASSERT_TRUE(g_server) << "the record manager could not be started";
    ASSERT_TRUE(fs::exists(kShippedDefinition)) << "the base files are not built";
    // The test's own name makes the directory, so no test of this fixture sees records written by
    // another.
    dir_ = g_root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "ACME");
    fs::create_directories(dir_ / "BASE");
    company_ = (dir_ / "ACME").string();
    ASSERT_EQ(start_record_manager(kScratchSize, (dir_ / "BASE").string(), company_), 0);
    ASSERT_EQ(create_files_from_definition(company_, kShippedDefinition), 0);
    plat::console_open_headless();   // a failure's message box closes on its own
  }
  void TearDown() override {
    close_all_files();
    // SetUp can stop at an assertion before it opens the console, and TearDown runs all the same,
    // hence the question first.
    if (plat::console_is_open()) plat::console_close();
    fs::remove_all(dir_);
  }
  // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
  // function that returns int. After a failed open the test therefore goes on with whatever is in
  // h. The caller closes the handle.
  int open_general(int flags = kOpenNormal) {
    int h = 0;
    EXPECT_EQ(open_file(h, file_path(kFileGnrl), kGeneralLongestRecord, flags, 0), 0);
    return h;
  }
  fs::path dir_;
  std::string company_;
};

// Takes the bytes as stored, NULs included, so a test can compare a text together with its
// terminator. Nothing checks the range: offset + width must lie within the record.
std::string bytes_text(std::span<const uint8_t> r, int offset, int width) {
  return std::string(reinterpret_cast<const char*>(r.data()) + offset, size_t(width));
}

// ---- Layouts ----------------------------------------------------------------------

struct Field {
  // A plain byte range from the start of a record. It gives fields of different descriptor types
  // one common form, so that the tiling test can hold them in one list.
  int offset, width;
};
// For fields whose stored size the caller has to state, such as 1 for a flag byte or 2 for a
// short. The overload below takes the size from the descriptor; for texts that width counts the
// NUL, as with caId: 10 characters and the NUL, with cDefault following at byte 11.
template <typename F>
Field at(F field, int width) { return {field.offset, width}; }
template <typename F>
Field at(F field) { return {field.offset, field.width}; }
// Folds a whole series into one range from its first element. This holds only if width is the
// distance between two elements. For interleaved series pass the stride: the period slots are
// covered once through iSlotStatus with its stride of 13, which takes in the end dates and names
// too.
template <typename F, size_t N>
Field all(const rec::Repeated<F, N>& series, int width) {
  return {series[0].offset, int(N) * width};
}

// Every kind's fields, in order: each starts where the one before ends and
// the last ends at the kind's length (the stored layouts of records.dict).
TEST(GeneralLayout, FieldsOfEveryKindTileTheRecord) {
  struct Kind {
    const char* name;
    int length;
    std::vector<Field> fields;
  };
  // Bytes without a named field are entered as bare ranges, or the chain would break there. In
  // Interface {190, 3} reaches to cInPoPeriod at 193, and {194, 4} to cSalesAnalysis at 198; five
  // single bytes then lead to the first counter at 203. The "Period slot" entry counts from the
  // start of a slot: status at 0, end date at 2, name at 6, 13 bytes in all.
  std::vector<Kind> kinds = {
      {"Company", kCompanyLength,
       {at(Co::caKind), at(Co::caName), at(Co::caAddress1), at(Co::caAddress2),
        at(Co::caAddress3), at(Co::caEntry5), at(Co::caEntry6), at(Co::caEntry7),
        at(Co::caEntry8)}},
      {"Periods", kPeriodsLength,
       {at(Pe::caKind), at(Pe::cFillFlag, 1), at(Pe::caYearStart), at(Pe::iPeriodCount, 2),
        at(Pe::iActive, 2), all(Pe::iSlotStatus, Pe::iSlotStatus.stride)}},
      {"Period slot", Pe::iSlotStatus.stride,
       {{0, 2}, {Pe::lSlotEnd[0].offset - Pe::iSlotStatus[0].offset, 4},
        {Pe::caSlotName[0].offset - Pe::iSlotStatus[0].offset, Pe::caSlotName[0].width}}},
      {"Schedule", kScheduleLength,
       {at(Sc::caKind), all(Sc::iTable1Upper, 2), all(Sc::iTable1Lower, 2),
        all(Sc::iTable2Upper, 2), all(Sc::iTable2Lower, 2)}},
      {"Passwords", kPasswordsLength, {at(Pw::caKind), all(Pw::bSlot, Pw::bSlot[0].width)}},
      {"Interface", kInterfaceLength,
       {at(Itf::caKind), all(Itf::caAccount, Itf::caAccount[0].width), at(Itf::bUnused1),
        at(Itf::cCosting, 1), at(Itf::cDeptMode, 1), all(Itf::cFormOption, 1),
        at(Itf::cSharedFormOption, 1), {190, 3}, at(Itf::cInPoPeriod, 1), {194, 4},
        at(Itf::cSalesAnalysis, 1), at(Itf::cNextYearOpen, 1), at(Itf::cLookupCustVend, 1),
        at(Itf::cLookupProducts, 1), at(Itf::cNewCompanyMark, 1), all(Itf::lCounter, 4)}},
      {"Statements", kStatementsLength,
       {at(rec::Statements::caKind), all(rec::Statements::caLine, rec::Statements::caLine[0].width)}},
      {"Counters", kCountersLength, {at(Cn::caKind), all(Cn::lCounter, 4)}},
      {"SysStats", kSysStatsLength,
       {at(Ss::caKind), at(Ss::iUsers, 2), at(Ss::iStationSwitch, 2), at(Ss::iTransactionSwitch, 2)}},
      {"SuppIndexes", kSuppIndexesLength, {at(rec::SuppIndexes::caKind), all(rec::SuppIndexes::iCount, 2)}},
      {"InPoPeriods", kInPoPeriodsLength, {at(Ip::caKind), all(Ip::iFlag, 2)}},
      {"Contact", kContactLength,
       {at(Ct::caId), at(Ct::cDefault, 1), at(Ct::caContact), at(Ct::caAddress),
        at(Ct::caAddress2), at(Ct::caState), at(Ct::caZip), at(Ct::caPhone), at(Ct::caPhone2),
        at(Ct::caEntry8), at(Ct::caEntry9), at(Ct::caEntry10)}},
  };
  for (const Kind& k : kinds) {
    // next is where the following field has to start. A gap or an overlap both show as a
    // difference. It is then taken from the field actually found, so one misplaced field does not
    // make all the later ones fail as well.
    int next = 0;
    for (const Field& f : k.fields) {
      EXPECT_EQ(f.offset, next) << k.name << ": a field starts at " << f.offset;
      next = f.offset + f.width;
    }
    EXPECT_EQ(next, k.length) << k.name;
  }
}

// Pins absolute positions, which the tiling test cannot do for single elements of a series. Array
// indexes count from 0 while the formulas below mostly count from 1: password level 6 is bSlot[5],
// at 16 + 9 * 5 = 61, and SuppIndexes file 52 is iCount[49], at 16 + 2 * 49 = 114.
TEST(GeneralLayout, TheStoredOffsetsOfTheSeries) {
  // Period slot i at 30 + 13 i; password of level k at 16 + 9 (k - 1);
  // interface account k at 16 + 11 (k - 1), counter j at 203 + 4 (j - 1);
  // statement line m at 16 + 41 (m - 1); counter k at 16 + 4 (k - 1);
  // SuppIndexes file n at 16 + 2 (n - 3); InPoPeriods p at 16 + 2 (p - 1).
  const std::vector<std::pair<int, int>> cases = {
      {Pe::iSlotStatus[18].offset, 264},   {Pe::lSlotEnd[18].offset, 266},
      {Pe::caSlotName[18].offset, 270},    {Pw::bSlot[5].offset, 61},
      {Itf::caAccount[1].offset, 27},      {Itf::caAccount[4].offset, 60},
      {Itf::caAccount[6].offset, 82},      {Itf::lCounter[3].offset, 215},
      {Itf::lCounter[5].offset, 223},      {Itf::lCounter[29].offset, 319},
      {rec::Statements::caLine[9].offset, 385}, {Cn::lCounter[9].offset, 52},
      {rec::SuppIndexes::iCount[49].offset, 114}, {Ip::iFlag[25].offset, 66},
      {Itf::cInPoPeriod.offset, 193},      {Itf::cFormOption[0].offset, 183},
  };
  for (auto [got, want] : cases) EXPECT_EQ(got, want);
  // The kind key takes the first 16 bytes of a record, so 15 characters is the most that leaves
  // room for the NUL.
  EXPECT_EQ(std::string(kKindSuppIndexes).size(), 15u);
  EXPECT_EQ(std::string(kCompanyContactOwner).size(), 10u) << "fits caId with its NUL";
}

TEST(GeneralLayout, FieldsAreLittleEndianAndTextsBlankPaddedWithTheirNul) {
  CompanyRecord r{};
  // -2 is 0xFFFE as a 16-bit value; little-endian puts the low byte FE first.
  set_short(r, 20, -2);
  EXPECT_EQ(r[20], 0xFE);
  EXPECT_EQ(r[21], 0xFF);
  set_long(r, 30, 20240229);
  EXPECT_EQ(r[30], 20240229 & 0xFF);
  EXPECT_EQ(r[33], (20240229 >> 24) & 0xFF);
  EXPECT_EQ(get_long(r, 30), 20240229);
  EXPECT_EQ(get_short(r, 20), -2);

  // The descriptor's set answers true when it stored the text. The record helpers further down,
  // such as set_period, work the other way round: 0 is success and 1 a refusal.
  EXPECT_TRUE(Co::caEntry7.set(r, "ABC"));
  EXPECT_EQ(bytes_text(r, Co::caEntry7.offset, 13), "ABC          ");
  EXPECT_EQ(r[Co::caEntry7.offset + 13], 0);
  EXPECT_EQ(Co::caEntry7.raw(r), "ABC          ");
  // Too long: refused, the field as it was.
  EXPECT_FALSE(Co::caEntry7.set(r, "12345678901234"));
  EXPECT_EQ(Co::caEntry7.raw(r), "ABC          ");
  EXPECT_EQ(r[Co::caEntry8.offset], 0) << "the next field is untouched";

  PeriodsRecord p{};
  // Slots count from 0 and 18 is the last one. The two refused calls carry other values than the
  // stored ones, so the status and name read afterwards show that a refusal leaves the slot as it
  // was. A name holds six characters, which "Decembr" exceeds by one.
  EXPECT_EQ(set_period(p, 18, 1, 20251231, "Dec"), 0);
  EXPECT_EQ(period_end(p, 18), 20251231);
  EXPECT_EQ(set_period(p, 18, 0, 20261231, "Decembr"), 1) << "seven characters";
  EXPECT_EQ(set_period(p, 19, 0, 20261231, "Dec"), 1);
  EXPECT_EQ(period_status(p, 18), 1);
  EXPECT_EQ(period_name(p, 18), "Dec   ");
  InterfaceRecord itf{};
  // Interface accounts count from 1 to 10, unlike period slots, and hold ten characters. Number 11
  // and an eleven-character account are both refused.
  EXPECT_EQ(set_interface_account(itf, 11, "1000"), 1);
  EXPECT_EQ(set_interface_account(itf, 10, "12345678901"), 1);
  EXPECT_EQ(set_interface_account(itf, 10, "1234567890"), 0);
  EXPECT_EQ(interface_account(itf, 10), "1234567890");
}

// ---- New company ------------------------------------------------------------------

TEST(NewCompany, PeriodsAreTheMonthsOfTheWorkingDatesYear) {
  // Dates are numbers in the form yyyymmdd. The cases cover a leap year, the last day of a common
  // year, which must not slip into the next, and 2000, which is a leap year because it divides by
  // 400.
  struct Case {
    Date working;
    int year;
    Date february_end;
  } cases[] = {{20240615, 2024, 20240229}, {20231231, 2023, 20230228}, {20000101, 2000, 20000229}};
  for (const Case& c : cases) {
    NewCompanyRecords r;
    build_new_company_records(r, c.working);
    const PeriodsRecord& p = r.periods;
    EXPECT_EQ(bytes_text(p, 0, 16), std::string("Periods        ") + '\0');
    EXPECT_EQ(Pe::cFillFlag.get(p), 'Y');
    EXPECT_EQ(Pe::caYearStart.raw(p), date_text(make_date(1, 1, c.year)));
    EXPECT_EQ(year_start(p), make_date(1, 1, c.year));
    EXPECT_EQ(period_count(p), 12);
    // -1 stands for no active period, since 0 is a valid slot. A copied company is put back to the
    // same value.
    EXPECT_EQ(active_period(p), -1);
    // The expected month ends are computed in the yyyymmdd form: 2024 * 10000 + 131 is 20240131.
    EXPECT_EQ(period_end(p, 0), c.year * 10000 + 131);
    EXPECT_EQ(period_end(p, 1), c.february_end) << c.working;
    EXPECT_EQ(period_end(p, 11), c.year * 10000 + 1231);
    for (int slot = 0; slot < 12; ++slot) {
      EXPECT_EQ(period_status(p, slot), 0);
      EXPECT_EQ(trimmed(period_name(p, slot)), kPeriodMonthNames[slot]);
    }
    // Compares raw bytes rather than going through the accessors, so that blanks or leftovers in
    // the unused slots would show as well. They must be zero, not blank padded.
    for (int at = Pe::iSlotStatus[12].offset; at < kPeriodsLength; ++at) EXPECT_EQ(p[at], 0);
  }
}

TEST(NewCompany, NextYearFillsTheSixSlotsAfterTheYear) {
  // The period count decides where next year begins. With 12 the six slots are 12 to 17 and slot
  // 18 stays free; with 13 they are 13 to 18, right up to the last slot.
  for (int count : {12, 13}) {
    NewCompanyRecords r;
    build_new_company_records(r, 20240615);
    PeriodsRecord& p = r.periods;
    Pe::iPeriodCount.set(p, int16_t(count));
    // Gives the first target slot a status of 1, no end date and a name. The checks below can then
    // tell what the fill overwrites, the status and the date, from what it must keep, the name.
    set_period(p, count, 1, 0, "Next1");
    ASSERT_EQ(fill_next_year_slots(p), 0);
    EXPECT_EQ(period_end(p, count), 20250131) << count;
    // Slot count + i takes the end date of slot i one year later. For February that is 20240229
    // giving 20250228: the day has to be found again as a month end, since 20250229 does not
    // exist.
    EXPECT_EQ(period_end(p, count + 1), 20250228) << "February's month end, one year on";
    EXPECT_EQ(period_end(p, count + 5), 20250630);
    EXPECT_EQ(period_status(p, count), 0);
    EXPECT_EQ(trimmed(period_name(p, count)), "Next1") << "names are not touched";
    if (count == 12) {
      EXPECT_EQ(period_end(p, 18), 0) << "slot 18 stays free";
    }
    EXPECT_EQ(period_end(p, 5), 20240630) << "the current year stays";
  }
  // A record of zeros has a period count of 0, so there is no year to continue from and the fill
  // answers 1.
  PeriodsRecord empty{};
  EXPECT_EQ(fill_next_year_slots(empty), 1);
}

TEST(NewCompany, DefaultsOfTheOtherRecords) {
  NewCompanyRecords r;
  build_new_company_records(r, 20240615);
  int line = 0;
  for (const auto& field : {Co::caName, Co::caAddress1, Co::caAddress2, Co::caAddress3}) {
    // raw gives the text at its full width of 30 with the padding blanks but without the NUL. Only
    // the first 24 characters can therefore be compared with the sample line.
    std::string text = field.raw(r.company);
    EXPECT_EQ(text.size(), 30u);
    EXPECT_EQ(text.substr(0, 24), kSampleCompanyLines[line]);
    EXPECT_EQ(std::string(kSampleCompanyLines[line]).size(), 24u);
    ++line;
  }
  EXPECT_FALSE(trimmed(Co::caName.raw(r.company)).empty());
  for (int at = Co::caEntry5.offset; at < kCompanyLength; ++at) EXPECT_EQ(r.company[at], 0);

  // Maps an offset to its expected value. In the loop below each byte after the kind key that is
  // not listed here must be 0, so a new default in the Interface record has to be added to this
  // map.
  std::map<int, uint8_t> set_bytes = {{Itf::cCosting.offset, 'A'},
                                      {Itf::cLookupCustVend.offset, 1},
                                      {Itf::cLookupProducts.offset, 1},
                                      {Itf::cNewCompanyMark.offset, 1}};
  for (int at = 16; at < kInterfaceLength; ++at)
    EXPECT_EQ(r.interface_record[at], set_bytes.count(at) ? set_bytes[at] : 0) << "offset " << at;
  EXPECT_EQ(bytes_text(r.interface_record, 0, 15), kKindInterface);

  EXPECT_TRUE(all_passwords_blank(r.passwords));
  for (std::span<const uint8_t> rec : {std::span<const uint8_t>(r.passwords), std::span<const uint8_t>(r.statements),
                                       std::span<const uint8_t>(r.schedule)})
    EXPECT_TRUE(std::all_of(rec.begin() + 16, rec.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(bytes_text(r.statements, 0, 15), kKindStatements);
  EXPECT_EQ(bytes_text(r.schedule, 0, 15), kKindSchedule);
}

// A new company's Schedule record holds zeros after its key; the standard ranges come from this
// separate call. They join without a gap, each lower bound lying one above the next upper one (61
// and 60, 31 and 30, 1 and 0, -30 and -31), and both tables get the same values.
TEST(NewCompany, StandardScheduleRanges) {
  ScheduleRecord s{};
  fill_standard_schedule(s);
  const int upper[] = {9999, 60, 30, 0, -31, -61, -91};
  const int lower[] = {61, 31, 1, -30, -60, -90, -9999};
  for (int i = 0; i < kScRanges; ++i) {
    EXPECT_EQ(Sc::iTable1Upper[i].get(s), upper[i]);
    EXPECT_EQ(Sc::iTable1Lower[i].get(s), lower[i]);
    EXPECT_EQ(Sc::iTable2Upper[i].get(s), upper[i]);
    EXPECT_EQ(Sc::iTable2Lower[i].get(s), lower[i]);
  }
}

// ---- Passwords ------------------------------------------------------------------------

TEST(Passwords, BlankMatchMismatchAndNothingReadable) {
  PasswordsRecord r{};
  set_kind_key(r, kKindPasswords);
  EXPECT_TRUE(all_passwords_blank(r));
  // An empty password does not match an empty slot. A caller that lets users in when no password
  // is set must ask password_blank or all_passwords_blank; password_matches will not say so.
  EXPECT_FALSE(password_matches(r, 1, "")) << "a blank slot matches nothing";
  EXPECT_FALSE(password_matches(r, 1, "x"));

  ASSERT_EQ(set_password(r, 3, "Secret"), 0);
  EXPECT_FALSE(all_passwords_blank(r));
  EXPECT_FALSE(password_blank(r, 3));
  EXPECT_TRUE(password_blank(r, 2));
  // Levels count from 1 and slots from 0, so level 3 is bSlot[2]. The first byte of a used slot
  // marks its format.
  EXPECT_EQ(r[Pw::bSlot[2].offset], kPasswordFormatHash);
  EXPECT_TRUE(password_matches(r, 3, "Secret"));
  EXPECT_TRUE(password_matches(r, 3, "Secret  ")) << "trailing blanks of the field";
  EXPECT_FALSE(password_matches(r, 3, "secret"));
  EXPECT_FALSE(password_matches(r, 3, "Secre"));
  EXPECT_FALSE(password_matches(r, 3, ""));
  EXPECT_FALSE(password_matches(r, 4, "Secret")) << "another level's slot";
  // The hash is tied to its level: the same bytes in another slot do not match.
  PasswordsRecord moved = r;
  // Copies the slot of level 3 unchanged into that of level 5, which is index 4. Since the level
  // takes part in the hash, a slot cannot be moved to another level; the password has to be set
  // again there.
  std::copy_n(r.begin() + Pw::bSlot[2].offset, Pw::bSlot[0].width, moved.begin() + Pw::bSlot[4].offset);
  EXPECT_FALSE(password_matches(moved, 5, "Secret"));

  // Nothing of the text is stored: not the text, not its letters in order.
  std::string stored(r.begin(), r.end());
  EXPECT_EQ(stored.find("Secret"), std::string::npos);
  EXPECT_EQ(stored.find("ecr"), std::string::npos);
  // Salted: the same password twice gives different slots.
  PasswordsRecord again = r;
  ASSERT_EQ(set_password(again, 3, "Secret"), 0);
  // Compares exactly one slot, from its start to the start of the next. Because two settings of
  // one password differ, stored slots cannot be compared to find out whether passwords are equal;
  // only password_matches can tell.
  EXPECT_FALSE(std::equal(r.begin() + Pw::bSlot[2].offset, r.begin() + Pw::bSlot[3].offset,
                          again.begin() + Pw::bSlot[2].offset));
  EXPECT_TRUE(password_matches(again, 3, "Secret"));
  // Only the slot is written.
  for (int at = 16; at < kPasswordsLength; ++at)
    if (at < Pw::bSlot[2].offset || at >= Pw::bSlot[3].offset) {
      EXPECT_EQ(r[at], 0) << at;
    }
}

// Passwords have at most 8 characters and levels run from 1 to 6. All three refusals, nine
// characters, level 0 and level 7, must leave the whole record as it was, hence the copy taken
// first. A password of blanks alone is accepted and empties the slot.
TEST(Passwords, SettingRefusesTooLongAndBlankClears) {
  PasswordsRecord r{};
  for (int level = 1; level <= kPasswordLevels; ++level)
    ASSERT_EQ(set_password(r, level, "PW" + std::to_string(level)), 0);
  PasswordsRecord before = r;
  EXPECT_EQ(set_password(r, 2, "123456789"), 1);
  EXPECT_EQ(set_password(r, 0, "A"), 1);
  EXPECT_EQ(set_password(r, 7, "A"), 1);
  EXPECT_EQ(r, before);
  EXPECT_EQ(set_password(r, 2, "12345678"), 0);
  EXPECT_TRUE(password_matches(r, 2, "12345678"));
  EXPECT_TRUE(password_matches(r, 6, "PW6"));
  EXPECT_EQ(set_password(r, 2, "        "), 0);
  EXPECT_TRUE(password_blank(r, 2));
  clear_passwords(r);
  EXPECT_TRUE(all_passwords_blank(r));
}

// ---- Contacts -----------------------------------------------------------------------

TEST(Contacts, NewContactAndDefaultKey) {
  ContactRecord c;
  // Filled with a value that is neither zero nor blank, so the later check proves that new_contact
  // clears the whole record and does not rely on the caller having done it.
  c.fill(0xEE);
  new_contact(c, "C100");
  EXPECT_EQ(bytes_text(c, 0, 11), std::string("C100      ") + '\0');
  EXPECT_EQ(Ct::cDefault.get(c), 'N');
  EXPECT_TRUE(std::all_of(c.begin() + 12, c.end(), [](uint8_t b) { return b == 0; }));
  // The key is the first 12 bytes of a contact record: the owner padded to 10 characters, its NUL,
  // and the default flag 'Y'. It has to be padded exactly as new_contact pads the owner, or the
  // search would miss the record.
  uint8_t key[kContactKeyLength];
  default_contact_key(kCompanyContactOwner, key);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 12), std::string("Company   ") + '\0' + "Y");
  EXPECT_EQ(default_contact_key("ABCDEFGHIJK", key), 1) << "longer than the field";
  EXPECT_EQ(new_contact(c, "ABCDEFGHIJK"), 1);
}

TEST_F(Company, DefaultContactFoundByOwnerAndFlag) {
  int h = 0;
  ASSERT_EQ(open_file(h, file_path(kFileGnrA), 0, kOpenNormal, 0), 0);
  EXPECT_EQ(record_length(h), kContactLength);
  const char* names[] = {"Ann", "Bob", "Cy"};
  // Ann and Cy have the same owner and the same flag 'N', so the inserts succeed only if the key
  // allows duplicates.
  for (int i = 0; i < 3; ++i) {
    ContactRecord c;
    new_contact(c, kCompanyContactOwner);
    if (i == 1) Ct::cDefault.set(c, 'Y');
    ASSERT_TRUE(Ct::caContact.set(c, names[i]));
    ASSERT_TRUE(Ct::caZip.set(c, "12345-6789"));
    uint8_t key[kContactKeyLength] = {};
    ASSERT_EQ(write_record(kContactLength, c.data(), key, h, kOpInsert), 0) << names[i];
  }
  // A default contact of another owner. With it in the file, neither the owner nor the flag is
  // enough alone to find Bob.
  ContactRecord other;
  new_contact(other, "C100");
  Ct::cDefault.set(other, 'Y');
  uint8_t key[kContactKeyLength] = {};
  ASSERT_EQ(write_record(kContactLength, other.data(), key, h, kOpInsert), 0);

  ContactRecord got{};
  default_contact_key(kCompanyContactOwner, key);
  ASSERT_EQ(read_record(kContactLength, got.data(), key, h, kOpGetEqual), 0);
  EXPECT_EQ(trimmed(Ct::caContact.raw(got)), "Bob");
  EXPECT_EQ(Ct::caZip.raw(got), "12345-6789");
  close_file(h);
}

// ---- Settings records in a company ---------------------------------------------------

TEST_F(Company, NewCompanyRecordsInsertedAndReadBackAtTheirLengths) {
  int h = open_general(kOpenExclusive);
  NewCompanyRecords r;
  build_new_company_records(r, 20240615);
  ASSERT_EQ(insert_new_company_records(h, r), 0);
  // The kind key is unique, so a second insert of the set is refused at a record that exists
  // already. The call is for a file without these records, not for updating them.
  EXPECT_EQ(insert_new_company_records(h, r), kStatusDuplicateKey) << "stops at the first failure";
  close_file(h);

  CompanyRecord co{};
  ASSERT_TRUE(read_setting_record(kKindCompany, co.data(), kCompanyLength));
  EXPECT_EQ(co, r.company);
  PeriodsRecord pe{};
  ASSERT_TRUE(read_setting_record(kKindPeriods, pe.data(), kPeriodsLength));
  EXPECT_EQ(pe, r.periods);
  InterfaceRecord itf{};
  ASSERT_TRUE(read_interface_record(itf.data()));
  EXPECT_EQ(itf, r.interface_record);
  PasswordsRecord pw{};
  ASSERT_TRUE(read_setting_record(kKindPasswords, pw.data(), kPasswordsLength));
  EXPECT_TRUE(all_passwords_blank(pw));
  StatementsRecord st{};
  ASSERT_TRUE(read_setting_record(kKindStatements, st.data(), kStatementsLength));
  ScheduleRecord sc{};
  ASSERT_TRUE(read_setting_record(kKindSchedule, sc.data(), kScheduleLength));
  // Has to follow the Schedule read directly, as it reports on the latest one. The General file
  // has records of variable length, and this shows that the record came back at the length of its
  // own kind and not at the longest.
  EXPECT_EQ(last_data_length(), kScheduleLength);
  EXPECT_EQ(department_mode(), 0);
  EXPECT_EQ(shown_choice(Itf::cSalesAnalysis.get(itf)), 1) << "0 shows as the first choice";

  // Not created with the company: read by their first writer.
  SysStatsRecord ss{};
  // Receives the reason for a false answer, so a caller can tell a record that does not exist yet
  // from a real failure.
  int status = 0;
  EXPECT_FALSE(read_setting_record(kKindSysStats, ss.data(), kSysStatsLength, 0, &status));
  EXPECT_EQ(status, kStatusKeyNotFound);
}

TEST_F(Company, WriteSettingRecordInsertsThenUpdates) {
  CountersRecord c{};
  set_kind_key(c, kKindCounters);
  Cn::lCounter[2].set(c, 7);
  // The same call is made twice. The first finds no record and inserts one, the second meets the
  // existing key and updates it, so callers need not know whether the record is there.
  ASSERT_EQ(write_setting_record(kKindCounters, c.data(), kCountersLength), 0);
  Cn::lCounter[2].set(c, 8);
  ASSERT_EQ(write_setting_record(kKindCounters, c.data(), kCountersLength), 0);
  CountersRecord got{};
  ASSERT_TRUE(read_setting_record(kKindCounters, got.data(), kCountersLength));
  EXPECT_EQ(Cn::lCounter[2].get(got), 8);

  // With the caller's own handle, which stays open.
  int h = open_general();
  Cn::lCounter[9].set(c, -5);
  ASSERT_EQ(write_setting_record(kKindCounters, c.data(), kCountersLength, h), 0);
  ASSERT_TRUE(read_setting_record(kKindCounters, got.data(), kCountersLength, h));
  EXPECT_EQ(Cn::lCounter[9].get(got), -5);
  EXPECT_EQ(record_length(h), kGeneralLongestRecord) << "the handle is still open";
  close_file(h);
}

TEST_F(Company, SysStatsCreatedOnFirstUse) {
  // Mode 0 on a file without the record: created with one user.
  SysStatsRecord s{};
  // No file is open here, so handle 0 makes the function open the General file itself. Reading
  // creates the missing record with one user and both switches at 1; the later read then finds 1
  // and leaves it.
  ASSERT_EQ(count_users(0, kCountUsersRead, s.data()), 0);
  EXPECT_EQ(bytes_text(s, 0, 15), kKindSysStats);
  EXPECT_EQ(Ss::iUsers.get(s), 1);
  EXPECT_EQ(Ss::iStationSwitch.get(s), 1);
  EXPECT_EQ(Ss::iTransactionSwitch.get(s), 1);
  ASSERT_EQ(count_users(0, kCountUsersIn, s.data()), 0);
  EXPECT_EQ(Ss::iUsers.get(s), 2);
  ASSERT_EQ(count_users(0, kCountUsersOut, s.data(), true), 0);
  EXPECT_EQ(Ss::iUsers.get(s), 1);
  SysStatsRecord stored{};
  ASSERT_EQ(count_users(0, kCountUsersRead, stored.data()), 0);
  EXPECT_EQ(Ss::iUsers.get(stored), 1) << "mode 0 changes nothing";
}

TEST_F(Company, SysStatsModeOneOnAFreshFileCountsFromZero) {
  int h = open_general();
  SysStatsRecord s{};
  // Here the first call counts a user in rather than reading. The record is created and the count
  // goes from 0 to 1; starting from the 1 that a read creates would give 2 for a single user.
  ASSERT_EQ(count_users(h, kCountUsersIn, s.data(), true), 0);
  EXPECT_EQ(Ss::iUsers.get(s), 1);
  // Both start at -1 so that a call which set nothing could not pass for a bias of 0.
  int key = -1, bias = -1;
  ASSERT_EQ(key_and_bias(h, key, bias), 0);
  EXPECT_EQ(bias, 0) << "the handle's bias is restored";
  // The SuppIndexes counts share the caller's slot and leave its bias alone.
  ASSERT_EQ(select_key(h, -1, kBiasSingleNoWait), 0);
  ASSERT_EQ(count_in(7), 0);
  ASSERT_EQ(key_and_bias(h, key, bias), 0);
  EXPECT_EQ(bias, kBiasSingleNoWait);
  close_file(h);
}

TEST_F(Company, SuppIndexesCountInOutAndReset) {
  // Tells the caller that the count of the file is now 0. It is set also when there was no record
  // and when the count was 0 already, and it stays false for files 2 and below, which have no
  // count.
  bool zero = false;
  ASSERT_EQ(count_out(5, false, zero), 0) << "no record yet: nothing counted";
  EXPECT_TRUE(zero);
  ASSERT_EQ(count_in(5), 0);
  ASSERT_EQ(count_in(5), 0);
  // File 52 is counted at 16 + 2 * (52 - 3) = 114. The raw read at that offset below checks the
  // mapping from file number to slot apart from supp_index_count.
  ASSERT_EQ(count_in(52), 0);
  SuppIndexesRecord r{};
  ASSERT_TRUE(read_setting_record(kKindSuppIndexes, r.data(), kSuppIndexesLength));
  EXPECT_EQ(supp_index_count(r, 5), 2);
  EXPECT_EQ(supp_index_count(r, 52), 1);
  EXPECT_EQ(get_short(r, 114), 1);

  ASSERT_EQ(count_out(5, false, zero), 0);
  EXPECT_FALSE(zero);
  ASSERT_EQ(count_out(5, false, zero), 0);
  EXPECT_TRUE(zero);
  ASSERT_EQ(count_out(5, false, zero), 0);
  EXPECT_TRUE(zero) << "a count of 0 stays 0 and says so";
  ASSERT_EQ(count_out(2, false, zero), 0);
  EXPECT_FALSE(zero) << "files 2 and below: nothing";

  ASSERT_EQ(count_in(12), 0);
  // With true the call sets the count of this one file to 0 and leaves the others, so file 52
  // keeps its 1. File number 0 together with true clears the counts of all files but keeps the
  // record and its key.
  ASSERT_EQ(count_out(12, true, zero), 0);
  ASSERT_TRUE(read_setting_record(kKindSuppIndexes, r.data(), kSuppIndexesLength));
  EXPECT_EQ(supp_index_count(r, 12), 0);
  EXPECT_EQ(supp_index_count(r, 52), 1);
  ASSERT_EQ(count_out(0, true, zero), 0);
  ASSERT_TRUE(read_setting_record(kKindSuppIndexes, r.data(), kSuppIndexesLength));
  EXPECT_EQ(supp_index_count(r, 52), 0);
  EXPECT_EQ(bytes_text(r, 0, 15), kKindSuppIndexes);
}

TEST_F(Company, InPoPeriodsRebuiltFromTheInterfacePeriod) {
  int h = open_general();
  NewCompanyRecords r;
  build_new_company_records(r, 20240615);
  // Period 3 in the Interface record becomes flag 3, which is iFlag[2], in a record that does not
  // exist before the rebuild.
  Itf::cInPoPeriod.set(r.interface_record, 3);
  ASSERT_EQ(insert_new_company_records(h, r), 0);
  ASSERT_EQ(rebuild_in_po_periods(h), 0);
  InPoPeriodsRecord ip{};
  ASSERT_TRUE(read_setting_record(kKindInPoPeriods, ip.data(), kInPoPeriodsLength, h));
  EXPECT_EQ(current_in_po_period(ip), 3);
  EXPECT_EQ(Ip::iFlag[2].get(ip), 1);

  // An existing record keeps its flags.
  Ip::iFlag[2].set(ip, 0);
  Ip::iFlag[8].set(ip, 1);
  ASSERT_EQ(write_setting_record(kKindInPoPeriods, ip.data(), kInPoPeriodsLength, h), 0);
  // The Interface record still says 3 while the stored flags now say 9. The answer stays 9: once
  // the record exists it wins, and the rebuild only fills in a missing one.
  ASSERT_EQ(rebuild_in_po_periods(h), 0);
  ASSERT_TRUE(read_setting_record(kKindInPoPeriods, ip.data(), kInPoPeriodsLength, h));
  EXPECT_EQ(current_in_po_period(ip), 9);
  close_file(h);
}

TEST_F(Company, CompanyCopyResets) {
  int h = open_general();
  NewCompanyRecords r;
  build_new_company_records(r, 20240615);
  Co::caName.set(r.company, "Real Name Ltd");
  Co::caEntry5.set(r.company, "(555) 123-4567");
  Pe::iActive.set(r.periods, 4);
  // Sets the status in all 19 slots, so the limit of the reset becomes visible: slots 0 to 12 go
  // back to 0 and 13 onwards keep their 1.
  for (int slot = 0; slot < 19; ++slot) Pe::iSlotStatus[slot].set(r.periods, 1);
  ASSERT_EQ(set_password(r.passwords, 1, "one"), 0);
  set_interface_account(r.interface_record, 1, "1000");
  // Counter 6 lies at 203 + 4 * 5 = 223, behind byte 183 where clearing starts. The account and
  // cCosting lie before it and must survive, while the In/PO period and the lookup choice do not.
  set_interface_counter(r.interface_record, 6, 1234);
  Itf::cInPoPeriod.set(r.interface_record, 2);
  Itf::cCosting.set(r.interface_record, 'S');
  Itf::cLookupCustVend.set(r.interface_record, 2);
  ASSERT_EQ(insert_new_company_records(h, r), 0);
  InPoPeriodsRecord old_ip{};
  set_kind_key(old_ip, kKindInPoPeriods);
  // An old flag for period 20. rebuild_in_po_periods alone would keep it, because it leaves an
  // existing record as it is, so the reset has to get rid of it as well and take the period from
  // the Interface record only after that one is cleared.
  Ip::iFlag[19].set(old_ip, 1);
  ASSERT_EQ(write_setting_record(kKindInPoPeriods, old_ip.data(), kInPoPeriodsLength, h), 0);

  ASSERT_EQ(reset_copied_company(h), 0);

  InterfaceRecord itf{};
  ASSERT_TRUE(read_setting_record(kKindInterface, itf.data(), kInterfaceLength, h));
  EXPECT_EQ(trimmed(interface_account(itf, 1)), "1000") << "accounts stay";
  EXPECT_EQ(Itf::cCosting.get(itf), 'S') << "bytes before 183 stay";
  // A copy differs here from a new company: the lookup choices and the new-company mark, which
  // build_new_company_records sets to 1, end up as 0.
  for (int at = 183; at < kInterfaceLength; ++at) EXPECT_EQ(itf[at], 0) << at;
  CompanyRecord co{};
  ASSERT_TRUE(read_setting_record(kKindCompany, co.data(), kCompanyLength, h));
  EXPECT_EQ(Co::caName.raw(co).substr(0, 24), kSampleCompanyLines[0]);
  EXPECT_EQ(co[Co::caEntry5.offset], 0);
  PeriodsRecord pe{};
  ASSERT_TRUE(read_setting_record(kKindPeriods, pe.data(), kPeriodsLength, h));
  for (int slot = 0; slot <= 12; ++slot) EXPECT_EQ(period_status(pe, slot), 0);
  EXPECT_EQ(period_status(pe, 13), 1) << "slots after 12 stay";
  EXPECT_EQ(active_period(pe), -1);
  PasswordsRecord pw{};
  ASSERT_TRUE(read_setting_record(kKindPasswords, pw.data(), kPasswordsLength, h));
  EXPECT_TRUE(all_passwords_blank(pw));
  CountersRecord cn{};
  ASSERT_TRUE(read_setting_record(kKindCounters, cn.data(), kCountersLength, h));
  // The counters come back as 1 and not as 0.
  for (int k = 1; k <= kCounterCount; ++k) EXPECT_EQ(Cn::lCounter[k - 1].get(cn), 1);
  InPoPeriodsRecord ip{};
  ASSERT_TRUE(read_setting_record(kKindInPoPeriods, ip.data(), kInPoPeriodsLength, h));
  EXPECT_EQ(current_in_po_period(ip), 0) << "rebuilt from the reset Interface byte 193";
  close_file(h);
}

TEST_F(Company, InterfaceAccountChecks) {
  // The checks below show a message, and its text comes from the resource file, so that is opened
  // first.
  ASSERT_EQ(open_resources((kProgDir + "/TLV4BASE/Tlv4Scr.dat").c_str()), 0);
  int h = open_general();
  NewCompanyRecords r;
  build_new_company_records(r, 20240615);
  // Fills accounts 1, 2, 6, 7, 8 and 9 and leaves 3, 4, 5 and 10 blank. The first check lists
  // filled accounts only and succeeds; the two others list blank ones and must fail.
  for (int k : {1, 2, 6, 7, 8, 9}) set_interface_account(r.interface_record, k, "1" + std::to_string(k));
  Itf::cDeptMode.set(r.interface_record, 'C');
  ASSERT_EQ(insert_new_company_records(h, r), 0);
  close_file(h);

  EXPECT_TRUE(check_interface_accounts(true, {2, 6, 7, 9, 8}));
  EXPECT_EQ(department_mode(), 'C');
  // The key is queued before the call, because the message waits for one inside it. That no key is
  // left afterwards is the proof that the message appeared.
  plat::headless_push_key_word(0x1C0D);   // Enter closes message 612
  EXPECT_FALSE(check_interface_accounts(false, {3, 10}));
  EXPECT_EQ(plat::headless_keys_left(), 0u) << "the message was shown";
  // A plain array has no length of its own for the check, so a 0 ends the list; account numbers
  // start at 1.
  const int list[] = {4, 5, 0};
  plat::headless_push_key_word(0x1C0D);
  EXPECT_FALSE(check_interface_accounts(false, list));
  EXPECT_EQ(plat::headless_keys_left(), 0u);
}

// ---- The shipped definition file -----------------------------------------------------

// Each file's record length, file flags and key segments (position, length,
// flags) as the record layouts give them.
struct Seg {
  // Positions count from 1, so position 12 is byte offset 11 of the record.
  int position, length, flags;
};
struct Expected {
  int number, record_length, file_flags;
  std::vector<Seg> segments;
  // Counted apart from the segments, since a segment flagged as segmented continues into the next
  // one. File 14 has three segments but two keys: the first two form one key, the third is a key
  // by itself.
  int keys;
};

const std::vector<Expected>& expected_files() {
  constexpr int D = kKeyDuplicates | kKeyModifiable, S = kKeySegmented, A = kKeyAltCollating,
                I = kKeyExtendedType;
  // Must stay in ascending order of file number: the company test stops at the first number above
  // kLastCompanyFile and would skip any company file listed after it. It is static because a
  // reference to it is returned.
  static const std::vector<Expected> files = {
      {1, 16, kFileVariableLength, {{1, 16, 0}}, 1},
      {2, 181, 0, {{1, 12, D}}, 1},
      {3, 487, 0, {{1, 11, 0}, {12, 11, D}}, 2},
      {4, 128, 0, {{1, 11, 0}}, 1},
      {5, 380, 0, {{1, 11, 0}, {12, 31, D | A}}, 2},
      {6, 369, 0, {{1, 11, 0}, {12, 31, D | A}}, 2},
      {7, 181, 0, {{1, 12, D}}, 1},
      {8, 181, 0, {{1, 12, D}}, 1},
      {9, 32, 0, {{1, 6, 0}}, 1},
      {10, 47, 0, {{1, 6, 0}}, 1},
      {11, 19, 0, {{1, 6, 0}}, 1},
      {12, 406, 0, {{1, 15, 0}, {16, 31, D | A}}, 2},
      {13, 78, 0, {{1, 6, 0}}, 1},
      {14, 40, 0, {{1, 15, S}, {16, 2, I}, {18, 15, D}}, 2},
      {15, 11, 0, {{1, 7, 0}}, 1},
      {16, 42, 0, {{1, 13, 0}, {14, 4, D | I}}, 2},
      {17, 64, 0, {{1, 13, S}, {14, 2, I}, {16, 11, D}}, 2},
      {18, 58, 0, {{1, 11, 0}}, 1},
      {19, 58, 0, {{1, 11, S}, {12, 2, I}, {14, 11, D}}, 2},
      {20, 81, 0, {{1, 6, 0}, {12, 11, D}}, 2},
      {21, 53, 0, {{1, 6, S}, {7, 2, I}}, 1},
      {22, 81, 0, {{1, 22, D | S}, {23, 4, D | I}}, 1},
      {23, 81, 0, {{1, 6, 0}, {12, 11, D}}, 2},
      {24, 53, 0, {{1, 6, S}, {7, 2, I}}, 1},
      {25, 81, 0, {{1, 22, D | S}, {23, 4, D | I}}, 1},
      {26, 96, 0, {{1, 6, 0}, {66, 11, D}}, 2},
      {27, 96, 0, {{1, 6, S}, {7, 2, I}}, 1},
      {28, 96, 0, {{1, 6, 0}, {66, 11, D}}, 2},
      {29, 96, 0, {{1, 6, S}, {7, 2, I}}, 1},
      {30, 128, 0, {{1, 22, 0}}, 1},
      {31, 64, 0, {{7, 15, D}, {1, 6, 0}}, 2},
      {32, 64, 0, {{1, 6, S}, {7, 2, I}, {9, 15, D}}, 2},
      {33, 64, 0, {{1, 15, 0}}, 1},
      {34, 74, 0, {{1, 6, 0}}, 1},
      {35, 406, 0, {{1, 12, 0}, {13, 11, D}}, 2},
      {36, 128, 0, {{1, 12, S}, {13, 2, I}, {15, 15, D}}, 2},
      {37, 406, 0, {{1, 12, 0}, {13, 11, D}}, 2},
      {38, 128, 0, {{1, 12, S}, {13, 2, I}, {15, 15, D}}, 2},
      {39, 74, 0, {{1, 6, 0}}, 1},
      {40, 406, 0, {{1, 12, 0}, {13, 11, D}}, 2},
      {41, 128, 0, {{1, 12, S}, {13, 2, I}, {15, 15, D}}, 2},
      {42, 406, 0, {{1, 12, 0}, {13, 11, D}}, 2},
      {43, 128, 0, {{1, 12, S}, {13, 2, I}, {15, 15, D}}, 2},
      {44, 128, 0, {{1, 14, 0}}, 1},
      {45, 195, 0, {{1, 14, D}}, 1},
      {52, 364, 0, {{1, 38, S}, {39, 2, I}}, 1},
      {53, 64, 0, {{1, 19, 0}}, 1},
      {54, 64, 0, {{1, 19, S}, {20, 2, S | I}, {22, 2, I}}, 1},
      {55, 67, 0, {{1, 15, 0}}, 1},
      {56, 743, 0, {{1, 15, 0}}, 1},
      {57, 321, 0, {{1, 15, D | S}, {16, 2, D | I}}, 1},
      {58, 65, 0, {{20, 1, 0x13}, {1, 19, 0x03}, {20, 1, 0x03}}, 2},
      {59, 235, 0, {{1, 15, 0}}, 1},
      {60, 3039, 0, {{1, 15, 0}}, 1},
  };
  return files;
}

// Reads the statistics buffer: 16 bytes of file data, 16 bytes for each key segment, then the
// collating sequence if a key uses one. The file must still be empty, as the record count is
// checked too. A failed ASSERT leaves only this helper, so the caller still closes its handle.
void check_stat(int handle, const Expected& e) {
  uint8_t stat[kStatBufferTotal] = {};
  ASSERT_EQ(file_statistics(handle, stat), 0);
  std::span<const uint8_t> s(stat, kStatBufferTotal);
  EXPECT_EQ(get_short(s, 0), e.record_length);
  EXPECT_EQ(get_short(s, 4), e.keys);
  EXPECT_EQ(get_short(s, 10) & kFileVariableLength, e.file_flags);
  EXPECT_EQ(get_long(s, 6), 0) << "empty";
  int length = stat_data_length(stat);
  bool alternate = std::any_of(e.segments.begin(), e.segments.end(),
                               [](const Seg& g) { return g.flags & kKeyAltCollating; });
  // File 5, with two segments and one of them in alternate collating order, must give 16 + 32 +
  // kCollatingSequenceSize. A wrong length ends the check here, since the loop below would read
  // segments that are not there.
  ASSERT_EQ(length, 16 + 16 * int(e.segments.size()) + (alternate ? kCollatingSequenceSize : 0));
  for (size_t i = 0; i < e.segments.size(); ++i) {
    const uint8_t* g = stat + 16 + 16 * i;
    std::span<const uint8_t> gs(g, 16);
    EXPECT_EQ(get_short(gs, 0), e.segments[i].position) << "segment " << i;
    EXPECT_EQ(get_short(gs, 2), e.segments[i].length) << "segment " << i;
    // Only the low nine bits are compared; higher bits in the answer are ignored.
    EXPECT_EQ(get_short(gs, 4) & 0x1FF, e.segments[i].flags) << "segment " << i;
    if (e.segments[i].flags & kKeyExtendedType) {
      EXPECT_EQ(g[10], 1) << "integer segment " << i;
    }
  }
}

TEST(ShippedBase, DefinitionAndEmptyFilesInTheDataBaseDirectory) {
  fs::path base = fs::path(kProgDir) / "TLV4BASE";
  std::ifstream shipped(kShippedDefinition, std::ios::binary), source(
      std::string(TLV4_SOURCE_DIR) + "/data/Tlv4File.dat", std::ios::binary);
  std::string a((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
  std::string b((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  // Two files that could not be opened would both read as empty and compare equal, so the source
  // must be shown to have content.
  EXPECT_FALSE(b.empty());
  EXPECT_EQ(a, b) << "the shipped definition is the source's copy";
  EXPECT_EQ(b.substr(0, 3), "45\n") << "a company creation reads files 1-45 only";
  for (int n = kFileDBCL; n <= kFileREPD; ++n) EXPECT_TRUE(fs::exists(base / kFileNames[n])) << n;
  // Every file of the table but 46-51 has its marker line, in file order.
  size_t at = 0;
  // Each search starts behind the previous find, so the markers must be present and also in
  // ascending file order. The newlines on both sides make it match a whole line, not a name inside
  // a longer one.
  for (int n = 1; n <= 60; ++n) {
    if (n >= kFileDefinition && n <= kFileNdx) continue;
    size_t found = b.find(std::string("\n#") + kFileNames[n] + "\n", at);
    ASSERT_NE(found, std::string::npos) << kFileNames[n];
    at = found + 1;
  }
}

TEST_F(Company, AWholeCompanyFromTheShippedDefinition) {
  EXPECT_EQ(company_files_present(), 1);
  // Creating a company must make its own files only; the shared ones belong in the base directory.
  for (int n = 46; n <= 60; ++n)
    EXPECT_FALSE(fs::exists(dir_ / "ACME" / kFileNames[n])) << kFileNames[n] << " is not a company file";
  for (const Expected& e : expected_files()) {
    if (e.number > kLastCompanyFile) break;
    SCOPED_TRACE(kFileNames[e.number]);
    int h = 0;
    ASSERT_EQ(open_file(h, file_path(e.number), 0, kOpenNormal, 0), 0);
    check_stat(h, e);
    close_file(h);
  }
}

TEST_F(Company, EverySharedFileByItsMarkerLine) {
  std::string base = (dir_ / "BASE").string();
  for (const Expected& e : expected_files()) {
    if (e.number <= kLastCompanyFile) continue;
    SCOPED_TRACE(kFileNames[e.number]);
    // The name picks the definition by its marker line, and the file is made in BASE, where
    // file_path then finds it.
    ASSERT_EQ(create_file_from_definition(base, kFileNames[e.number], kShippedDefinition), 0);
    int h = 0;
    ASSERT_EQ(open_file(h, file_path(e.number), 0, kOpenNormal, 0), 0);
    check_stat(h, e);
    close_file(h);
  }
  // Company files too can be made one at a time (a missing one recreated).
  ASSERT_EQ(create_file_from_definition(company_, "Tlv4SLDT.db", kShippedDefinition), 0);
  // A name without a marker line in the definition file is answered with a status of its own.
  EXPECT_EQ(create_file_from_definition(company_, "Tlv4Nope.db", kShippedDefinition),
            kStatusBadDefinition);
}

TEST_F(Company, KeysSortAndRefuseAsTheScreensNeed) {
  // Customers: unique numbers; names in any case sort together.
  int h = 0;
  ASSERT_EQ(open_file(h, file_path(kFileCust), 0, kOpenNormal, 0), 0);
  // Builds a whole customer record with the number at offset 0 and the name at offset 11, the
  // places of key positions 1 and 12. set_text pads both with blanks, and the search text below is
  // padded the same way, or an equal search would not match.
  auto customer = [](const char* number, const char* name) {
    std::vector<uint8_t> r(380, 0);
    std::span<uint8_t> s(r);
    set_text(s, 0, 11, number);
    set_text(s, 11, 31, name);
    return r;
  };
  uint8_t key[64] = {};
  auto a = customer("C2", "smith"), b = customer("C1", "Jones"), c = customer("C2", "Other");
  ASSERT_EQ(write_record(0, a.data(), key, h, kOpInsert), 0);
  ASSERT_EQ(write_record(0, b.data(), key, h, kOpInsert), 0);
  EXPECT_EQ(write_record(0, c.data(), key, h, kOpInsert), kStatusDuplicateKey);
  auto d = customer("C3", "jones");
  ASSERT_EQ(write_record(0, d.data(), key, h, kOpInsert), 0) << "names may repeat";
  // Switches from the number, key 0, to the name, key 1. The equal search for "SMITH" then has to
  // find "smith" through the alternate collating order.
  ASSERT_EQ(select_key(h, 1, -1), 0);
  std::vector<uint8_t> got(380);
  std::memset(key, 0, sizeof key);
  std::span<uint8_t> ks(key, 31);
  set_text(ks, 0, 31, "SMITH");
  ASSERT_EQ(read_record(0, got.data(), key, h, kOpGetEqual), 0) << "name search ignores case";
  EXPECT_EQ(get_text(got, 0, 11), "C2        ");
  close_file(h);

  // Report details: sequence numbers sort as numbers, duplicates allowed.
  std::string base = (dir_ / "BASE").string();
  ASSERT_EQ(create_file_from_definition(base, "Tlv4REPD.db", kShippedDefinition), 0);
  ASSERT_EQ(open_file(h, file_path(kFileREPD), 0, kOpenNormal, 0), 0);
  // 256 is stored little-endian as 00 01 and 1 as 01 00, so a comparison byte by byte would put
  // 256 first. Only an integer segment gives 1, 10, 10, 256. The second 10 needs a key that allows
  // duplicates.
  for (int seq : {256, 10, 1, 10}) {
    std::vector<uint8_t> r(321, 0);
    std::span<uint8_t> s(r);
    set_text(s, 0, 15, "SALES");
    set_short(s, 15, int16_t(seq));
    ASSERT_EQ(write_record(0, r.data(), key, h, kOpInsert), 0) << seq;
  }
  std::vector<int> order;
  got.assign(321, 0);
  // Walks the file in key order and ends at the first status other than 0, normally the end of the
  // file. An early error would leave order too short and fail the comparison.
  for (int st = read_record(0, got.data(), key, h, kOpGetFirst); st == 0;
       st = read_record(0, got.data(), key, h, kOpGetNext))
    order.push_back(get_short(got, 15));
  EXPECT_EQ(order, (std::vector<int>{1, 10, 10, 256}));
  close_file(h);
}

}  // namespace
