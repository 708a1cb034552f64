// The chart definitions and what becomes of them: a new chart, the
// figures of a record chart and of an account period chart, the drawing
// block, the printer of the print options, plx's exit codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generated/records.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "lib/resnum.h"
#include "modules/reports/charts.h"

namespace {

namespace db = drawing_block;
using C = rec::Chart;
using charts::ChartRecord;

// A field entry for a double stored at `offset` in the record. `list_number` is the number a chart
// slot names in set_slot, and it is how the slot finds its field. The entry's own name, such as
// "Amount 3", differs from the slot names on purpose, so a drawn name shows that it came from the
// slot.
FieldEntry amount_field(int list_number, int offset) {
  FieldEntry e;
  std::snprintf(e.caName, sizeof e.caName, "Amount %d", list_number);
  std::strcpy(e.caFormat, "%11.2fF");
  e.iListNumber = int16_t(list_number);
  e.iWidth = 8;
  e.iOffset = int16_t(offset);
  e.iValueType = kValueDouble;
  return e;
}

// A customer record: its number first, two amounts.
std::vector<uint8_t> customer(const std::string& number, double a, double b) {
  std::vector<uint8_t> r(380, 0);
  // No terminator is copied; the zero fill ends the number. The amounts at 100 and 108 must agree
  // with the offsets given to amount_field.
  std::memcpy(r.data(), number.data(), number.size());
  put_f64(r.data() + 100, a);
  put_f64(r.data() + 108, b);
  return r;
}

}  // namespace

TEST(Charts, ANewChartAsStored) {
  ChartRecord r{};
  charts::new_chart(r, "sales 1990");
  EXPECT_EQ(charts::chart_name(r), "SALES 1990");
  EXPECT_EQ(rec::GRX::iDataFile.get(r), 3);
  for (int t = 0; t < charts::kTitleLines; ++t) EXPECT_EQ(charts::title_style(r, t), 2);
  for (int s = 0; s < charts::kSlots; ++s) {
    EXPECT_EQ(C::caSlotName[s].raw(r), std::string(15, ' '));
    EXPECT_EQ(charts::slot_field(r, s), -1);
  }
  // Apart from the five offsets skipped, a new chart is zero from byte 186 to its end. The ASSERT
  // stops at the first wrong byte and prints its offset instead of reporting every one.
  for (size_t at = 186; at < r.size(); ++at)
    if (at != 379 && at != 445 && at != 511 && at != 541 && at != 571) {
      ASSERT_EQ(r[at], 0) << at;
    }
  charts::set_title(r, 0, "Sales by month   ");
  EXPECT_EQ(charts::title_text(r, 0), "Sales by month");
  // Title 0 starts at 314 and "Sales by month" has 14 characters, so this is the first byte after
  // the text: zero, where a blank was given.
  EXPECT_EQ(r[314 + 14], 0) << "trailing blanks removed";
}

// Slots with a name but no field count as series and get nothing; the
// filled series move up to the front.
TEST(Charts, RecordPointsFillTheSeriesThatHaveAField) {
  ChartRecord r{};
  charts::new_chart(r, "C");
  charts::set_slot(r, 0, "Limit", 3);
  charts::set_slot(r, 1, "Typed only", -1);
  // Slot 2 stays unnamed, so slots 0, 1 and 3 count as three series. Slot 1 has no field, which
  // moves slot 3 up to series 1 and leaves series 2 without name or figures.
  charts::set_slot(r, 3, "Balance", 5);
  const std::vector<FieldEntry> fields = {amount_field(3, 100), amount_field(5, 108)};
  const int series = charts::named_slots(r);
  ASSERT_EQ(series, 3);
  reports::PeriodContext periods;
  charts::add_record_point(r, 0, series, customer("C000001", 1500, 20.5), kFileCust, fields, 2, periods);
  charts::add_record_point(r, 1, series, customer("C000002", 900, -3), kFileCust, fields, 2, periods);
  charts::set_drawn(r, 2, series);
  EXPECT_EQ(C::caLabel[0].raw(r), "C000001");
  EXPECT_EQ(C::caLabel[1].raw(r), "C000002");
  EXPECT_EQ(C::caDrawnName[0].raw(r), "Limit");
  EXPECT_EQ(C::caDrawnName[1].raw(r), "Balance");
  EXPECT_EQ(C::caDrawnName[2].raw(r), "");
  EXPECT_EQ(C::dValue[0].get(r), 1500);
  EXPECT_EQ(C::dValue[1].get(r), 900);
  // The figures are one flat array with 24 places per series, so the index is 24 * series + point:
  // 24 is Balance for the first customer, 25 for the second, 48 the start of the empty third
  // series.
  EXPECT_EQ(C::dValue[24].get(r), 20.5);
  EXPECT_EQ(C::dValue[25].get(r), -3);
  EXPECT_EQ(C::dValue[48].get(r), 0);

  // The block: the record's bytes from 186, then names and figures in the
  // drawing program's layout.
  std::vector<uint8_t> block(db::kSize, 0xEE);
  // The block was filled with 0xEE, so the zeros expected below must have been written by this
  // call.
  charts::build_drawing_block(r, std::span<uint8_t, db::kSize>(block.data(), db::kSize));
  EXPECT_EQ(std::memcmp(block.data(), r.data() + 186, db::kNames), 0) << "the copy, up to the names";
  EXPECT_EQ(block[db::kPointCount], 2);
  EXPECT_EQ(block[db::kSeriesCount], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data() + db::name_offset(1))), "Balance");
  // value_offset takes the series first, then the point: (1, 0) is Balance of the first customer,
  // (0, 1) Limit of the second.
  EXPECT_EQ(get_f64(block.data() + db::value_offset(1, 0)), 20.5);
  EXPECT_EQ(get_f64(block.data() + db::value_offset(0, 1)), 900);
  EXPECT_EQ(get_f64(block.data() + db::value_offset(0, 2)), 0) << "points not in use stay zero";
  EXPECT_EQ(block[db::name_offset(3)], 0) << "series not in use stay zero";
}

namespace {

std::vector<uint8_t> account(const std::string& number, double base) {
  rec::Acct::Bytes a{};
  rec::Acct::caAcctNo.set(a, number);
  // Thirteen doubles each for this year at 95, budget at 383 and last year at 263. The factors 1,
  // 10 and 100 show which group a figure came from: with base 1, period 4 (p = 3) holds 4, 13 and
  // 103.
  for (int p = 0; p < 13; ++p) {
    put_f64(a.data() + 95 + 8 * p, base + p);
    put_f64(a.data() + 383 + 8 * p, base * 10 + p);
    put_f64(a.data() + 263 + 8 * p, base * 100 + p);
  }
  return std::vector<uint8_t>(a.begin(), a.end());
}

// Marks run this year, budget, last year, and the endings follow that order twice, long forms
// first and then short. Period 13 is not switched on here.
charts::PeriodChart period_chart(int rows, std::array<bool, 3> marks) {
  charts::PeriodChart pc;
  for (int p = 0; p < 12; ++p) {
    pc.periods[size_t(p)] = true;
    pc.period_names[size_t(p)] = "P" + std::to_string(p + 1);
  }
  pc.endings = {" This year", " Budget", " Last year", " TY", " BU", " LY"};
  for (int r = 0; r < rows; ++r) {
    // The blanks around the number must not reach the series names, which are expected as "1000
    // This year".
    pc.rows[size_t(r)].account = " 100" + std::to_string(r) + "  ";
    pc.rows[size_t(r)].position = 10 + r;
    pc.rows[size_t(r)].marks = marks;
  }
  return pc;
}

}  // namespace

TEST(Charts, AccountPeriodChart) {
  // Accounts go with the chart's rows by index; those beyond the last row are not used.
  std::vector<std::vector<uint8_t>> accounts = {account("1000", 1), account("1001", 2), account("1002", 3)};
  struct Case {
    const char* what;
    int rows;
    std::array<bool, 3> marks;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"four series or fewer: long endings", 2, {true, true, false},
       {"1000 This year", "1000 Budget", "1001 This year", "1001 Budget"}},
      {"nine marks give the first eight, rows in order", 3, {true, true, true},
       {"1000 TY", "1000 BU", "1000 LY", "1001 TY", "1001 BU", "1001 LY", "1002 TY", "1002 BU"}},
  };
  for (const Case& c : cases) {
    ChartRecord r{};
    charts::new_chart(r, "P");
    charts::PeriodChart pc = period_chart(c.rows, c.marks);
    ASSERT_EQ(charts::fill_period_chart(r, pc, accounts), 0) << c.what;
    ASSERT_EQ(C::cSeriesCount.get(r), c.names.size()) << c.what;
    EXPECT_EQ(C::cPointCount.get(r), 12) << "period 13 never chosen";
    for (size_t k = 0; k < c.names.size(); ++k) EXPECT_EQ(C::caDrawnName[int(k)].raw(r), c.names[k]) << c.what;
    EXPECT_EQ(C::caLabel[11].raw(r), "P12");
  }
  // The figures of the chosen periods in period order; running totals
  // when accumulating.
  charts::PeriodChart pc = period_chart(1, {true, false, true});
  // Periods 2 and 3 go out, leaving ten points, so point 1 is period 4.
  pc.periods[1] = pc.periods[2] = false;
  ChartRecord r{};
  ASSERT_EQ(charts::fill_period_chart(r, pc, accounts), 0);
  EXPECT_EQ(C::cPointCount.get(r), 10);
  EXPECT_EQ(C::caLabel[1].raw(r), "P4");
  EXPECT_EQ(C::dValue[1].get(r), 1 + 3);          // this year, period 4
  // Budget is not marked, so last year is series 1 and starts at 24.
  EXPECT_EQ(C::dValue[24 + 1].get(r), 100 + 3);   // last year, period 4
  pc.accumulating = true;
  ASSERT_EQ(charts::fill_period_chart(r, pc, accounts), 0);
  EXPECT_EQ(C::dValue[0].get(r), 1);
  // The periods left out still count in the running total: 10, not 1 + 4.
  EXPECT_EQ(C::dValue[1].get(r), 1 + 2 + 3 + 4);  // periods 1..4 of 1, 2, 3, 4
  EXPECT_EQ(charts::period_series(pc), 2);
  // No mark, no period.
  EXPECT_EQ(charts::fill_period_chart(r, period_chart(2, {false, false, false}), accounts), Res(929));
  // The marks are still set here, so only the missing periods can give this message.
  pc.periods.fill(false);
  EXPECT_EQ(charts::fill_period_chart(r, pc, accounts), Res(1001));
  // A row whose account could not be read makes no series.
  charts::PeriodChart skipped = period_chart(2, {true, false, false});
  // An empty vector stands for the unread account. Its row is passed over without an error, and
  // the next row becomes series 0.
  std::vector<std::vector<uint8_t>> missing = {{}, account("1001", 2)};
  ASSERT_EQ(charts::fill_period_chart(r, skipped, missing), 0);
  EXPECT_EQ(C::cSeriesCount.get(r), 1);
  EXPECT_EQ(C::caDrawnName[0].raw(r), "1001 This year");
}

TEST(Charts, PrinterOfThePrintOptions) {
  struct Case {
    const char* what;
    const char* slot_name;
    bool found;
    int id, word_after;
  };
  // The word at 65 holds the port in its high bits and the printer id below. 0x2777 becomes 0x2005
  // when id 5 is found, and stays as it was otherwise.
  const int port_bits = 1 << 13;   // LPT2
  const Case cases[] = {
      {"a found definition's id, the port kept", "LASER", true, 5, port_bits | 5},
      {"a definition not found writes nothing", "GONE", false, 0, port_bits | 0x0777},
      {"a slot without a name", "", true, 0, port_bits | 0x0777},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> settings(201, 0);
    // The name is padded with blanks to 14 bytes, yet the lookup must be asked for it without
    // them.
    std::memset(settings.data(), ' ', 14);
    std::memcpy(settings.data(), c.slot_name, std::strlen(c.slot_name));
    put_u16(settings.data() + 65, port_bits | 0x0777);
    std::string asked;
    int id = charts::first_slot_printer_id(settings, [&](const std::string& name, std::span<uint8_t, 67> d) {
      asked = name;
      // The id is written even when the lookup returns false, so the "GONE" case shows that the
      // buffer is then ignored. The nameless case returns true, so its id 0 shows that the
      // lookup's answer plays no part.
      d[65] = 5;
      return c.found;
    });
    EXPECT_EQ(id, c.id) << c.what;
    EXPECT_EQ(get_u16(settings.data() + 65), c.word_after) << c.what;
    if (*c.slot_name) {
      EXPECT_EQ(asked, c.slot_name);
    }
  }
}

TEST(Charts, ExitCodesOfTheDrawingProgram) {
  // Codes 4 and 64 give 0, no message, just as a normal end does; -1 has a message of its own.
  const std::pair<int, int> cases[] = {{0, 0}, {1, Res(921)}, {2, Res(922)}, {3, Res(923)}, {7, Res(924)},
                                       {8, Res(925)}, {-1, Res(919)}, {4, 0}, {64, 0}};
  for (auto [code, message] : cases) EXPECT_EQ(charts::exit_code_message(code), message) << code;
}
