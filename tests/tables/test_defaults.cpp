// Edit > Defaults on the headless console: the company's name, the periods
// (the fill of a new year, the rules of a year with transactions or an
// open next year), Open Next Year, the Interface settings screens with a
// second station taking document numbers meanwhile, Statement Messages,
// Forms Setup.
#include <gtest/gtest.h>

#include "modules/masters/defaults.h"
#include "tests/tables/tables_fixture.h"

namespace {

namespace key = plat::key;
using Pe = rec::Periods;
using I = rec::Interface;

class Defaults : public tablestest::Tables {
 protected:
  // The count typed over field 1, then the first day over field 2.
  static void count_and_start(const char* count, const char* start) {
    keys({key::kCtrlBackspace});
    type(count);
    keys({key::kEnter, key::kCtrlBackspace});
    type_date(start);
    keys({key::kEnter});
  }
  // A date typed into a date field: its digits (the slashes stand there).
  static void type_date(std::string_view date) {
    std::string digits;
    for (char c : date)
      if (c != '/') digits += c;
    type(digits);
  }
  std::vector<Date> ends(int from, int count) {
    PeriodsRecord p = periods();
    std::vector<Date> out;
    for (int slot = from; slot < from + count; ++slot) out.push_back(period_end(p, slot));
    return out;
  }
};

// ---- Company Identification -------------------------------------------------------------

TEST_F(Defaults, TheCompanyNameIsNeededAndSaved) {
  keys({key::kCtrlBackspace, key::kF10, key::kEnter});   // blank: 622
  type("Acme Hardware Ltd.");
  keys({key::kEnter, key::kCtrlBackspace});
  type("12 Elm Street");
  keys({key::kF10});
  EXPECT_EQ(defaults_company(), 29004);
  EXPECT_TRUE(seen("Type the company's name"));
  rec::Company::Bytes c = setting<kCompanyLength>(kKindCompany);
  EXPECT_EQ(rec::Company::caName.get(c), "Acme Hardware Ltd.");
  EXPECT_EQ(rec::Company::caAddress1.get(c), "12 Elm Street");
  EXPECT_EQ(rec::Company::caAddress2.get(c), "Suite 200");   // the sample's line, untouched
}

TEST_F(Defaults, ShiftF5ShowsTheCompanysContacts) {
  ContactRecord r{};
  new_contact(r, kCompanyContactOwner);
  rec::GnrA::caContact.set(r, "Hank Hill");
  insert(kFileGnrA, r);
  keys({key::shift_f_key(5), key::kEsc, key::kEsc});
  EXPECT_EQ(defaults_company(), 29004);
  EXPECT_TRUE(seen("Hank Hill"));
}

// ---- Periods ----------------------------------------------------------------------------------

// A year never saved is filled in from its first day.
TEST_F(Defaults, ANewYearsPeriodsAreFilledIn) {
  struct Case {
    const char* count;
    const char* start;
    int periods;
    Date first_end, last_end;
  };
  const Case cases[] = {
      {"12", "01/01/25", 12, 20250131, 20251231},
      {"13", "01/01/25", 13, 20250128, 20251231},
      {"13", "03/01/27", 13, 20270328, 20280229},   // the leap day in the period that holds it
      {"13", "01/01/28", 13, 20280128, 20281231},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    PeriodsRecord p = periods();
    Pe::cFillFlag.set(p, 'Y');
    Pe::iPeriodCount.set(p, int16_t(c.periods == 12 ? 13 : 12));
    put_setting(kKindPeriods, p);
    count_and_start(c.count, c.start);
    keys({key::kF10});
    EXPECT_EQ(defaults_periods(), 29004);
    p = periods();
    EXPECT_EQ(period_count(p), c.periods);
    EXPECT_EQ(Pe::cFillFlag.get(p), 'N');
    EXPECT_EQ(period_end(p, 0), c.first_end);
    EXPECT_EQ(period_end(p, c.periods - 1), c.last_end);
    for (int slot = 1; slot < c.periods; ++slot) EXPECT_LT(period_end(p, slot - 1), period_end(p, slot));
  }
  EXPECT_EQ(trimmed(period_name(periods(), 2)), "3");
}

TEST_F(Defaults, TheYearMustEndTheDayBeforeItComesRound) {
  keys({key::kEnter, key::kEnter});          // count and first day as they are
  for (int i = 0; i < 23; ++i) keys({key::kEnter});   // to period 12's last day
  keys({key::kCtrlBackspace});
  type_date("12/30/26");
  keys({key::kF10, key::kEnter, key::kEsc});
  EXPECT_EQ(defaults_periods(), 29004);
  EXPECT_TRUE(seen("must end on the day before"));
  EXPECT_EQ(period_end(periods(), 11), 20261231);
}

// With one transaction on file the number of periods stays; so it does
// while the next year is open.
TEST_F(Defaults, ThePeriodCountStaysWhileTransactionsOrTheNextYearAreThere) {
  rec::GLTH::Bytes h{};
  rec::GLTH::caSource.set(h, "GJ");
  rec::GLTH::caEntryNo.set(h, "00001");
  insert(kFileGLTH, h);
  count_and_start("13", "01/01/26");
  keys({key::kEnter, key::kEsc});
  EXPECT_EQ(defaults_periods(), 29004);
  EXPECT_TRUE(seen("Transactions are on file"));
  EXPECT_EQ(period_count(periods()), 12);
}

TEST_F(Defaults, ANextYearOpenKeepsTheCountAndAShorterYearDropsTheActiveMark) {
  PeriodsRecord p = periods();
  Pe::iActive.set(p, 11);
  Pe::cFillFlag.set(p, 'N');
  put_setting(kKindPeriods, p);
  keys({key::kCtrlBackspace});
  type("6");                                  // period 12, the active one, goes
  keys({key::kShiftTab, key::kCtrlBackspace});
  type("12");                                 // and comes back without the mark
  keys({key::kEnter});
  keys({key::kEsc});
  EXPECT_EQ(defaults_periods(), 29004);
  EXPECT_TRUE(seen("Active  "));                                     // period 12 at first
  EXPECT_EQ(last_screen().find("Active  "), std::string::npos) << last_screen();

  InterfaceRecord r = interface_record();
  I::cNextYearOpen.set(r, 1);
  put_setting(kKindInterface, r);
  mastertest::seen_screens().clear();
  keys({key::kCtrlBackspace});
  type("6");
  keys({key::kEnter, key::kEnter, key::kEsc});
  EXPECT_EQ(defaults_periods(), 29004);
  EXPECT_TRUE(seen("The next fiscal year is open")) << last_screen();
  EXPECT_EQ(period_count(periods()), 12);
}

TEST_F(Defaults, F3MarksTheActivePeriod) {
  keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kF3, key::kF10});   // period 2's name
  EXPECT_EQ(defaults_periods(), 29004);
  EXPECT_EQ(active_period(periods()), 1);
}

// ---- Open Next Year ---------------------------------------------------------------------------

TEST_F(Defaults, OpeningTheNextYearMovesOnlyMonthEnds) {
  PeriodsRecord p = periods();
  Pe::caYearStart.set(p, "01/01/27");
  for (int m = 1; m <= 12; ++m) set_period(p, m - 1, 0, make_date(days_in_month(m, 2027), m, 2027), "M");
  put_setting(kKindPeriods, p);
  type("Y");
  keys({key::kF10});
  EXPECT_EQ(defaults_open_next_year(), 29004);
  EXPECT_EQ(ends(12, 6), (std::vector<Date>{20280131, 20280229, 20280331, 20280430, 20280531, 20280630}));
  EXPECT_EQ(I::cNextYearOpen.get(interface_record()), 1);

  type("N");
  keys({key::kF10, key::kEnter, key::kEsc});
  EXPECT_EQ(defaults_open_next_year(), 29004);
  EXPECT_TRUE(seen("cannot be"));
  EXPECT_EQ(I::cNextYearOpen.get(interface_record()), 1);
}

// ---- Statement Messages and Forms Setup ---------------------------------------------------------

TEST_F(Defaults, StatementLinesAreWrittenOnlyOverLinesRead) {
  type("Thank you");
  keys({key::kEnter});
  type("Please pay within 30 days");
  keys({key::kF10});
  EXPECT_EQ(defaults_statement_messages(), 29004);
  StatementsRecord s = setting<kStatementsLength>(kKindStatements);
  EXPECT_EQ(rec::Statements::caLine[1].get(s), "Please pay within 30 days");

  // Without the record nothing is edited and nothing written.
  {
    RecordFile general;
    ASSERT_EQ(general.open(kFileGnrl, kStatementsLength), 0);
    uint8_t k[kGeneralKeyLength] = {};
    std::memcpy(k, kKindStatements, 15);
    ASSERT_EQ(general.read(kOpGetEqual, s, k), 0);
    ASSERT_EQ(general.write(kOpDelete, s, k), 0);
  }
  keys({key::kEnter});
  EXPECT_EQ(defaults_statement_messages(), 29004);
  EXPECT_NE(get_setting_record(kKindStatements, s.data(), kStatementsLength), 0);
}

TEST_F(Defaults, FormSixOffersNeitherField5NorField7) {
  keys({key::kEnd, key::kEnter});            // the sixth form
  keys({key::kRight, key::kEnter});          // layout 2
  type("Y");                                 // field 3
  keys({key::kEnter});
  type("Y");                                 // field 4
  keys({key::kF10, key::kEsc});
  EXPECT_EQ(defaults_forms(), 29004);
  EXPECT_TRUE(seen("Mailing labels"));
  EXPECT_FALSE(seen("Print the totals"));
  EXPECT_FALSE(seen("Same for forms 1 to 5"));
  EXPECT_TRUE(seen("Print the message lines"));
  EXPECT_EQ(I::cFormOption[5].get(interface_record()), 2 + 4 + 16 + 128);
}

// ---- Two stations -------------------------------------------------------------------------------

class DefaultsStations : public tablestest::TwoStations {};

// B takes a document number while A changes another counter and the
// lookup order; both of A's changes and B's number are kept.
TEST_F(DefaultsStations, InterfaceScreensKeepTheOtherStationsCounters) {
  InterfaceRecord r = interface_record();
  set_interface_counter(r, 6, 500);
  set_interface_counter(r, 4, 70);
  put_setting(kKindInterface, r);
  when_shown("Document counter 6", [this] { return advance_counter(6); });
  keys({key::kEnter, key::kCtrlBackspace});
  type("100");                                // counter 4
  keys({key::kF10});
  EXPECT_EQ(defaults_last_numbers(), 29004);
  EXPECT_EQ(done_, 0);
  r = interface_record();
  EXPECT_EQ(interface_counter(r, 6), 501);
  EXPECT_EQ(interface_counter(r, 4), 100);

  when_shown("Customers and vendors by", [this] { return advance_counter(6); });
  type("N");                                  // by name
  keys({key::kF10});
  EXPECT_EQ(defaults_lookups(), 29004);
  EXPECT_EQ(done_, 0);
  r = interface_record();
  EXPECT_EQ(interface_counter(r, 6), 502);
  EXPECT_EQ(I::cLookupCustVend.get(r), 2);
}

}  // namespace
