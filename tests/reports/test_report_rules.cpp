// The report generator's rules that need no record manager: formulas,
// selection conditions, computed account columns, value formatting, the
// output engine's text and export files, and the output file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/record.h"
#include "lib/dictionary.h"
#include "lib/format.h"
#include "lib/recmgr.h"
#include "modules/reports/formula.h"
#include "modules/reports/listing.h"
#include "modules/reports/output.h"
#include "modules/reports/output_file.h"
#include "tests/support/test_files.h"

using namespace reports;

namespace {

// Fills the parts of a dictionary entry that these tests read. The position, 100 + number, is the
// key by which selection conditions and report columns refer to a field, so it must differ within
// a list: field 3 gets 103.
FieldEntry entry(int number, const char* name, const char* format, int width, int offset,
                 int value_type, const char* computed = "") {
  FieldEntry e;
  std::strncpy(e.caName, name, sizeof e.caName - 1);
  std::strncpy(e.caFormat, format, sizeof e.caFormat - 1);
  std::strncpy(e.caComputed, computed, sizeof e.caComputed - 1);
  e.iListNumber = static_cast<int16_t>(number);
  e.iWidth = static_cast<int16_t>(width);
  e.iOffset = static_cast<int16_t>(offset);
  e.iValueType = static_cast<int16_t>(value_type);
  e.lPosition = 100 + number;
  return e;
}

// A field list of four entries: text, two amounts, a date.
std::vector<FieldEntry> sample_fields() {
  // The offsets are the byte layout that sample_record() writes and must change together with it:
  // Name 0 to 10, Code 11, Balance 12 to 19, Limit 20 to 27, Date 28 to 31, Count 32 and 33. A
  // field's index is its number less one, so F3 in a formula is fields[2], the Balance.
  return {entry(1, "Name", "%-10s", 11, 0, kValueText),
          entry(2, "Code", "%-1s", 1, 11, kValueChar),
          entry(3, "Balance", "%11.2fF", 8, 12, kValueDouble),
          entry(4, "Limit", "%11.2fF", 8, 20, kValueDouble),
          entry(5, "Date", "nn/nn/nn", 4, 28, kValueDate),
          entry(6, "Count", "%5d", 2, 32, kValueShort)};
}

// Copies the bit pattern through memcpy and stores it as two 32-bit halves, the low half first, so
// the offset need not be a multiple of 8; Balance, for one, starts at byte 12.
void put_double(std::vector<uint8_t>& r, int at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  put_u32(r.data() + at, static_cast<uint32_t>(bits));
  put_u32(r.data() + at + 4, static_cast<uint32_t>(bits >> 32));
}

// Builds a 40-byte record to the layout of sample_fields(). Bytes that no field sets stay zero,
// among them byte 10, which ends the name.
std::vector<uint8_t> sample_record(const char* name, char code, double balance, double limit,
                                   int32_t date, int16_t count) {
  std::vector<uint8_t> r(40, 0);
  std::string n = name;
  // Pads a short name with blanks and cuts a long one, so that the copy below has exactly ten
  // bytes to read.
  n.resize(10, ' ');
  std::memcpy(r.data(), n.data(), 10);
  r[11] = static_cast<uint8_t>(code);
  put_double(r, 12, balance);
  put_double(r, 20, limit);
  put_i32(r.data() + 28, date);
  put_i16(r.data() + 32, count);
  return r;
}

}  // namespace

// ---- Formulas --------------------------------------------------------------------------

TEST(Formula, CheckerAnswersTheMessageOfTheFirstFault) {
  // Message 0 means the formula is accepted. A sign before a value is refused at the start, after
  // an operator and after a bracket alike. Numbers are limited in length: 12345.78 with eight
  // characters passes, 123456.78 with nine does not. 965 covers a field number of 0, one beyond
  // the six entries, and F1, which is a text field and cannot be calculated with.
  std::vector<FieldEntry> fields = sample_fields();
  struct Case {
    const char* formula;
    int message;
  } cases[] = {
      {"F3*(F4+2)", 0},        {"F3 * ( F4 + 2 )", 0}, {"F3*-2", 958},   {"*F3", 958},
      {"-F3", 958},            {"(-F3)", 958},         {"F3F4", 959},    {"F3+", 962},
      {"((F3)", 961},          {"F3)", 961},           {"123456.78", 963}, {"12345.78", 0},
      {"F1000", 965},          {"F0", 965},            {"F9", 965},      {"F1+1", 965},
      {"F3+$", 960},           {"F3/2.5", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_formula(c.formula, fields, static_cast<int>(fields.size())), c.message) << c.formula;
}

// The values are chosen so that a wrong grouping shows: 8/2/2 is 2 from the left but 8 from the
// right, and 10-2-3 is 5 rather than 11. Division by zero gives 0 instead of infinity, so a report
// line can still be printed.
TEST(Formula, EvaluatesWithPrecedenceAndLeftToRight) {
  struct Case {
    const char* formula;
    double value;
  } cases[] = {
      {"1+2*(3+4)", 15}, {"8/2/2", 2}, {"5/0", 0}, {"7-(2-1)", 6}, {"2*3+4*5", 26},
      {"10-2-3", 5},     {"(2)", 2},   {"F3*2", 20}, {"F3+F4/F4", 11}, {"F9+1", 1},
  };
  // Stands in for the record: F3 is 10, F4 is 4, and other fields give 0. So F3+F4/F4 is 10+1, and
  // F9+1 is 1.
  FieldValueFn value = [](int n) { return n == 3 ? 10.0 : n == 4 ? 4.0 : 0.0; };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(evaluate_formula(c.formula, value), c.value) << c.formula;
}

// Formulas that check_formula() would not let through can still reach the evaluator. It has to end
// with 0 for them, without an error code, so a caller cannot tell such a failure from a true
// result of 0.
TEST(Formula, CraftedTextsStayInsideTheStack) {
  FieldValueFn none = [](int) { return 0.0; };
  // Eleven operands of "+" need 21 entries: more than the stack holds.
  EXPECT_EQ(evaluate_formula("1+1+1+1+1+1+1+1+1+1+1", none), 0.0);
  // Ten operands and nine operators make 19 entries, which still fit, so this is the longest such
  // sum that gives its real value.
  EXPECT_EQ(evaluate_formula("1+1+1+1+1+1+1+1+1+1", none), 10.0);
  EXPECT_EQ(evaluate_formula(std::string(500, '(') + "1" + std::string(500, ')'), none), 0.0);
  EXPECT_EQ(evaluate_formula("+*/", none), 0.0);
  EXPECT_EQ(evaluate_formula("F99999999999", none), 0.0);
}

// ---- Selection -----------------------------------------------------------------------

TEST(Selection, ConditionRulesByValueType) {
  // Both limits belong to the range. For text the comparison ignores case on both sides: "delta"
  // lies between "c" and "E" although the plain byte values would put "E" before "c".
  std::vector<FieldEntry> f = sample_fields();
  struct Case {
    int field;   // index into f
    const char* value;
    const char* lo;
    const char* hi;
    bool passes;
  } cases[] = {
      // Text: letter case ignored; a blank limit is open.
      {0, "bravo", "B", "", true},   {0, "Zulu", "B", "", true},   {0, "alpha", "B", "", false},
      {0, "Mike", "", "N", true},    {0, "Oscar", "", "N", false}, {0, "anything", "", "", true},
      {0, "delta", "c", "E", true},
      // Character: against the limits' first characters.
      {1, "C", "B", "D", true},      {1, "A", "B", "D", false},
  };
  for (const Case& c : cases) {
    // The tested value goes into the field that the case names, Name or Code; the rest of the
    // record is filler that the condition must not look at.
    std::vector<uint8_t> r = c.field == 0 ? sample_record(c.value, 'x', 0, 0, 0, 0)
                                          : sample_record("n", c.value[0], 0, 0, 0, 0);
    EXPECT_EQ(test_condition(r, f[c.field], c.lo, c.hi), c.passes) << c.value << " " << c.lo << ".." << c.hi;
  }
  // Numbers: a blank limit reads as 0.
  EXPECT_FALSE(test_condition(sample_record("n", 'x', 0, 0, 0, 7), f[5], "5", ""));
  // With the blank upper limit read as 0 the range is 5 to 0, which is empty, so 3 below the lower
  // limit and 7 above it both fail. Unlike a text range, a number range needs its upper limit
  // filled in.
  EXPECT_FALSE(test_condition(sample_record("n", 'x', 0, 0, 0, 3), f[5], "5", ""));
  EXPECT_TRUE(test_condition(sample_record("n", 'x', 0, 0, 0, 6), f[5], "5", "9"));
  EXPECT_TRUE(test_condition(sample_record("n", 'x', -2.5, 0, 0, 0), f[2], "-3", "0"));
  // Dates: both blank passes only the date 0; limits are typed dates.
  EXPECT_TRUE(test_condition(sample_record("n", 'x', 0, 0, 0, 0), f[4], "", ""));
  // Two blank limits make the range 0 to 0. That passes a record without a date and refuses one
  // that has any.
  EXPECT_FALSE(test_condition(sample_record("n", 'x', 0, 0, 20240105, 0), f[4], "", ""));
  // Dates are stored as the number yyyymmdd, and limits are typed month first, so this range is
  // 20240101 to 20240131. 20240105 lies inside it and 20240205 does not.
  EXPECT_TRUE(test_condition(sample_record("n", 'x', 0, 0, 20240105, 0), f[4], "01/01/24", "01/31/24"));
  EXPECT_FALSE(test_condition(sample_record("n", 'x', 0, 0, 20240205, 0), f[4], "01/01/24", "01/31/24"));
}

// Tries each pair of links on seven combinations of the three conditions. The first row settles
// the grouping: with c1 and c2 true, c3 false and the links "or, and", c1 or (c2 and c3) is true,
// while plain left to right order would give false.
TEST(Selection, AndBindsBeforeOr) {
  std::vector<FieldEntry> f = sample_fields();
  SelectionRecord s;
  new_selection(s, "R");
  // Choice 2 makes the conditions count; with choice 1, tried at the end of this test, they are
  // passed over.
  s.cChoice = 2;
  // c1: Name from "M"; c2: Count 1..5; c3: Balance 100..200.
  s.lCondition[0] = f[0].lPosition;
  s.lCondition[1] = f[5].lPosition;
  s.lCondition[2] = f[2].lPosition;
  std::strcpy(s.caLower[0], "M");
  std::strcpy(s.caLower[1], "1");
  std::strcpy(s.caUpper[1], "5");
  std::strcpy(s.caLower[2], "100");
  std::strcpy(s.caUpper[2], "200");
  // The conditions' fields, already looked up, in the order of lCondition. These are pointers into
  // f, so f must not grow or go away while they are in use.
  SelectionFields fields;
  fields.condition[0] = &f[0];
  fields.condition[1] = &f[5];
  fields.condition[2] = &f[2];
  // (c1, c2, c3) true/false per record, then the expected result per link pair.
  struct Case {
    bool c1, c2, c3;
    bool and_and, and_or, or_and, or_or;
  } cases[] = {
      {true, true, false, false, true, true, true},
      {false, false, true, false, true, false, true},
      {true, false, true, false, true, true, true},
      {false, true, true, false, true, true, true},
      {false, true, false, false, false, false, true},
      {true, true, true, true, true, true, true},
      {false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // Each wanted truth value becomes a field value: Nora is past "M" and Anna is not, a count of
    // 3 is within 1 to 5 and 9 is not, a balance of 150 is within 100 to 200 and 50 is not.
    std::vector<uint8_t> r = sample_record(c.c1 ? "Nora" : "Anna", 'x', c.c3 ? 150 : 50, 0, 0, c.c2 ? 3 : 9);
    const bool expected[4] = {c.and_and, c.and_or, c.or_and, c.or_or};
    for (int links = 0; links < 4; ++links) {
      // Link 1 is "and", link 2 is "or". The counter runs through the pairs in the order of
      // expected[]: links = 1 gives 1 and 2, the and_or column; links = 2 gives 2 and 1, the
      // or_and column.
      s.cLink12 = links / 2 + 1;
      s.cLink23 = links % 2 + 1;
      EXPECT_EQ(test_selection(r, s, fields), expected[links])
          << c.c1 << c.c2 << c.c3 << " links " << int(s.cLink12) << int(s.cLink23);
    }
  }
  // Only condition 2 filled: it alone decides.
  SelectionFields only2;
  // s still names all three conditions, so the missing field pointers are what makes 1 and 3 count
  // as empty. The loop left both links at "or": if an empty condition counted as true, Nora with a
  // count of 9 would pass.
  only2.condition[1] = &f[5];
  EXPECT_TRUE(test_selection(sample_record("Anna", 'x', 0, 0, 0, 3), s, only2));
  EXPECT_FALSE(test_selection(sample_record("Nora", 'x', 0, 0, 0, 9), s, only2));
  s.cChoice = 1;
  // This record fails all three conditions, so it can pass only because choice 1 leaves them out.
  EXPECT_TRUE(test_selection(sample_record("Anna", 'x', 0, 0, 0, 9), s, fields));
}

// ---- Computed account columns ------------------------------------------------------------

TEST(ComputedColumns, SpansOfThePeriodArrays) {
  // Each slot gets a value that tells its place, so a sum shows which slots went into it. The
  // current year has 19 slots, last year and the budget 13 each.
  std::vector<uint8_t> acct(487, 0);
  for (int s = 0; s < 19; ++s) put_double(acct, kAcctCurrentOffset + 8 * s, s + 1);          // 1..19
  for (int s = 0; s < 13; ++s) put_double(acct, kAcctLastYearOffset + 8 * s, 10 * (s + 1));  // 10..130
  for (int s = 0; s < 13; ++s) put_double(acct, kAcctBudgetOffset + 8 * s, 100);
  PeriodContext p;
  // The index counts from 0. CY adds the slots up to the current one, 1+2+3, while CQ2 takes its
  // whole quarter, 4+5+6, even though those periods are still to come. The T totals stop at the
  // number of periods: TC is 1 to 12, or 78, without the thirteenth slot. An unknown code gives 0.
  p.current = 2;   // the third period
  p.periods = 12;
  struct Case {
    const char* spec;
    double value;
  } cases[] = {
      {"CP", 3},          {"LP", 30},        {"BP", 100},       {"CY", 1 + 2 + 3},
      {"CQ2", 4 + 5 + 6}, {"LQ1", 60},       {"TC", 78},        {"TL", 780},
      {"TB", 1200},       {"CP-L", 3 - 30},  {"CY-L", 6 - 60},  {"CY-TL", 6 - 780},
      {"TC-TL", 78 - 780}, {"CQ9", 0},       {"%1", 0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(computed_account_value(c.spec, acct, p), c.value) << c.spec;
  // No period ends on or after today: the fallback slot is clamped to each array.
  p.current = 19;
  // Index 19 lies behind the last slot of each array. CP falls back to slot 18 with the value 19
  // and LP to slot 12 with 130; LY then adds all thirteen slots, 910, where TL stopped at twelve
  // with 780.
  EXPECT_DOUBLE_EQ(computed_account_value("CP", acct, p), 19);
  EXPECT_DOUBLE_EQ(computed_account_value("LP", acct, p), 130);
  EXPECT_DOUBLE_EQ(computed_account_value("LY", acct, p), 910);
}

TEST(ComputedColumns, CurrentPeriodFromThePeriodsRecord) {
  std::vector<uint8_t> r(277, 0);
  put_i16(r.data() + 26, 12);
  // The entries are 13 bytes long and start at byte 30, each with its last day at offset 2; 277
  // bytes have room for 19 of them. The dates are compared as numbers, so a made-up day such as
  // 20240231 does no harm here.
  for (int s = 0; s < 12; ++s) put_i32(r.data() + 30 + 13 * s + 2, 20240131 + 100 * s);
  EXPECT_EQ(period_context(r, 20240315).current, 2);
  // A period's last day still belongs to it. Past the last period the index becomes 19, the value
  // that computed_account_value() has to clamp.
  EXPECT_EQ(period_context(r, 20240131).current, 0);
  EXPECT_EQ(period_context(r, 20250101).current, 19);
  EXPECT_EQ(period_context(r, 20250101).periods, 12);
}

// ---- Value formatting -------------------------------------------------------------------

TEST(Values, NumbersThroughReportFormats) {
  // The third argument is the power of ten to divide by: with a scale of 3, 1234567.89 becomes
  // 1234.57 and prints as 1235; with 2 it prints as 12346. The F at the end of a display format is
  // not printed, and the last argument turns on the thousands commas.
  const CurrencyFormat& three = currency_format(3);
  EXPECT_STREQ(three.narrow, "%5.0f");
  EXPECT_EQ(trim(format_value(three.narrow, 1234567.89, three.scale, false), 3), "1235");
  EXPECT_EQ(trim(format_value(currency_format(2).narrow, 1234567.89, 2, false), 3), "12346");
  EXPECT_EQ(trim(format_value("%11.2fF", 12.5, 0, false), 3), "12.50");
  EXPECT_EQ(trim(format_value("%14.2f", 1234567.891, 0, true), 3), "1,234,567.89");
  EXPECT_EQ(trim(format_value("%8ld", -42, 0, false), 3), "-42");
}

// Numbers are written without printf where the rounded value is exact: the
// same digits as "%.*f" of the rounded value, for halves, negatives that
// round to zero, many decimals and values near the limit of exactness.
TEST(Values, NumbersPrintAsPrintfWouldPrintThem) {
  const double values[] = {0.0,     -0.0,      0.5,       -0.5,    2.675,   -2.675,  0.004,
                           -0.004,  -0.0049,   1e-9,      0.125,   99.995,  -99.995, 1234567.891,
                           1e14 / 3, -1e14 / 3, 2.5e15,    9.9e17,  -4.2e18, 1e300,   123456789.123456789};
  for (int decimals : {0, 1, 2, 4, 6, 15}) {
    std::string format = "%30." + std::to_string(decimals) + "f";
    for (double v : values) {
      // Large enough for 1e300 with 15 decimals, which takes 317 characters.
      char expected[400];
      // The value goes through round_to() before printf sees it, so a near half such as 2.675 is
      // judged by that function's rule and not by printf's own rounding.
      std::snprintf(expected, sizeof expected, "%.*f", decimals, round_to(v, decimals));
      std::string want = expected;
      // A negative value that rounds to zero loses its sign: -0.004 with two decimals is expected
      // as 0.00, while -0.50 keeps its minus because a digit other than 0 follows.
      if (want.rfind("-0", 0) == 0 && want.find_first_of("123456789") == std::string::npos) want.erase(0, 1);
      // The field of 30 plus one character is the limit. A longer number is expected as 31
      // asterisks, since cut digits would read as a wrong amount.
      if (want.size() > 31) want = std::string(31, '*');
      EXPECT_EQ(trim(format_value(format, v, 0, false), 3), want) << v << " with " << decimals;
    }
  }
}

TEST(Values, CraftedDisplayFormatsPrintSafely) {
  // Formats come from a data file: a conversion that reads memory or
  // writes through a pointer must do nothing of the kind.
  for (const char* format : {"%n%n%n%s", "%s%s%s%s%s", "%999999999s", "%-80.99999f", "%n"}) {
    // Each format is tried on a text and on a number. The width comes from the same format, so
    // display_width() must bound it too; 81 characters is the most that may come back.
    PrintItem text;
    text.format = format;
    text.type = kItemText;
    text.width = display_width(format);
    std::string value = "ABC";
    // A print item holds the address of its value, so value and v have to outlive the calls that
    // print them.
    text.text = &value;
    std::string shown = item_print_text(text, {});
    EXPECT_LE(shown.size(), 81u) << format;
    PrintItem number = text;
    number.type = kItemDouble;
    double v = 12.5;
    number.number = &v;
    number.text = nullptr;
    EXPECT_LE(format_value(format, 12.5, 0, false).size(), 81u) << format;
    EXPECT_LE(item_print_text(number, {}).size(), 81u) << format;
  }
}

// Amounts are told apart by their display format: the field with "%11.2fF" is scaled and takes the
// currency's own format, while the ones with three or four decimals keep theirs. The formula
// column is scaled as well.
TEST(Values, CurrencyScalingOnlyForAmounts) {
  std::vector<FieldEntry> fields = {entry(1, "Amount", "%11.2fF", 8, 0, kValueDouble),
                                    entry(2, "Quantity", "%11.4fF", 8, 8, kValueDouble),
                                    entry(3, "Rate", "%9.3f", 8, 16, kValueDouble)};
  ReportHeader h;
  new_report_header(h, "SCALE");
  h.cCurrency = 3;
  for (int k = 0; k < 3; ++k) {
    h.columns[k].cKind = kColumnField;
    h.columns[k].lPosition = fields[k].lPosition;
    std::strcpy(h.columns[k].caTitle, fields[k].caName);
  }
  h.columns[3].cKind = kColumnFormula;
  std::strcpy(h.columns[3].caDefinition, "F1*2");
  ReportColumns c;
  // Columns find their fields through lPosition, not through their place in the list. The items
  // are read after layout(), as a view that does not own them, so c has to stay alive.
  c.prepare(h, fields, 3, kFileCust, false);
  c.layout();
  std::span<const PrintItem> items = c.items();
  EXPECT_EQ(items[0].scale, 3);
  EXPECT_EQ(items[0].format, "%5.0f");
  EXPECT_EQ(items[1].scale, 0);
  EXPECT_EQ(items[1].format, "%11.4fF");
  EXPECT_EQ(items[2].scale, 0);
  EXPECT_EQ(items[3].scale, 3);
}

// ---- The output engine on text and export files -------------------------------------------

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tlv4test::make_temp_dir("tlv4-reports");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { tlv4test::remove_temp_dir(dir_); }

  // Items: a 10-character text and a double.
  void items(std::vector<PrintItem>& out, const std::string* text, const double* number) {
    // The items keep the two addresses, not the values. A caller can change the variables between
    // two lines and print the same items again. The text takes places 1 to 10, place 11 stays
    // blank and the number starts at 12.
    PrintItem t;
    t.format = "%-10s";
    t.type = kItemText;
    t.width = 10;
    t.position = 1;
    t.text = text;
    PrintItem n;
    n.format = "%11.2f";
    n.type = kItemDouble;
    n.width = display_width(n.format);
    n.position = 12;
    n.number = number;
    out = {t, n};
  }

  // Sends one small report, with heading, rule, two data lines and a total, to the given
  // destination and returns what the file holds. The file is read after finish(), once the engine
  // has completed it.
  std::string run(Destination d, char quote = '"', char separator = ',', int print_mode = 1) {
    OutputSettings s;
    s.print_mode = print_mode;
    OutputRequest r;
    r.destination = d;
    r.file_path = dir_ + "/OUT.TXT";
    r.quote = quote;
    r.separator = separator;
    HeadingData h;
    h.lines[0] = "ACME Trading";
    OutputEngine e;
    EXPECT_EQ(e.open(s, r), 0);
    e.page_heading(h);
    std::string name = "Smith  ";
    double amount = 1234.5;
    std::vector<PrintItem> line;
    items(line, &name, &amount);
    e.print_rule(line, '-');
    e.print_line(line, {});
    name = "O\"Hara";
    amount = -2;
    e.print_line(line, {});
    // The total uses the same items, so it shows the values of the last data line again; that is
    // why the expected export text ends with two equal lines.
    e.print_total_block(line, " Grand Total :", '=', '=', -1, 1);
    e.end_page();
    EXPECT_EQ(e.finish(), 0);
    return tlv4test::read_file_text(r.file_path);
  }

  std::string dir_;
};

TEST_F(OutputFiles, ExportHoldsOnlyDataAndTotalLines) {
  // Blanks at the end of a text are dropped, and numbers go out without quotes. A quote character
  // inside a text is doubled if it is the one in use: O"Hara changes under double quotes and stays
  // as it is under single ones.
  EXPECT_EQ(run(Destination::kExport), "\"Smith\",1234.50\r\n\"O\"\"Hara\",-2.00\r\n\"O\"\"Hara\",-2.00\r\n");
  EXPECT_EQ(run(Destination::kExport, '\'', ';'), "'Smith';1234.50\r\n'O\"Hara';-2.00\r\n'O\"Hara';-2.00\r\n");
}

TEST_F(OutputFiles, TextPageIsAlwaysSixtySixLines) {
  std::string text = run(Destination::kText);
  size_t lines = 0;
  // Steps over each CR LF found; without the step of 2 the search would find the same one for
  // ever.
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 66u);
  // Lines of the width plus one character, then CR LF.
  EXPECT_EQ(text.find("\r\n"), 81u);
  // The standard heading: the page number at width - 18.
  size_t page = text.find("Page no. 1");
  ASSERT_NE(page, std::string::npos);
  // A line takes 81 characters and CR LF, 83 in all, so the remainder is the column: 80 - 18 = 62.
  // This holds as long as all lines before it have the full length.
  EXPECT_EQ(page % 83, 62u);
  EXPECT_NE(text.find("Date : "), std::string::npos);
  EXPECT_NE(text.find("    1234.50"), std::string::npos);
}

TEST_F(OutputFiles, FailedWriteStopsTheRunAndKeepsTheOldFile) {
  // A diskette that holds one cluster: the first lines fit, then writes fail.
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/floppy"));
  // Drive A: is this directory, and the space on it is limited through the environment, so the
  // disk-full path runs without a real diskette.
  setenv("TLV4DRIVES", ("A=" + dir_ + "/floppy").c_str(), 1);
  setenv("TLV4FLOPPY_BYTES", "1024", 1);
  ASSERT_TRUE(tlv4test::write_file_bytes(dir_ + "/floppy/OLD.PRN", {'o', 'l', 'd'}));
  OutputSettings s;
  OutputRequest r;
  r.destination = Destination::kText;
  r.file_path = "A:\\OLD.PRN";
  HeadingData h;
  OutputEngine e;
  ASSERT_EQ(e.open(s, r), 0);
  std::string name = "x";
  double amount = 1;
  std::vector<PrintItem> line;
  items(line, &name, &amount);
  // The bound ends the loop if no write ever fails; the check after it then reports the missing
  // failure.
  for (int i = 0; i < 5000 && !e.failed(); ++i) e.print_line(line, {});
  EXPECT_TRUE(e.failed());
  EXPECT_EQ(e.finish(), kOutputWriteFailed);
  EXPECT_EQ(tlv4test::read_file_text(dir_ + "/floppy/OLD.PRN"), "old");
  // One entry means that the old file is alone on the diskette: the broken output has left no
  // partial file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ + "/floppy"), {}), 1);
  // The variables belong to the whole process, so later tests would see them too.
  unsetenv("TLV4DRIVES");
  unsetenv("TLV4FLOPPY_BYTES");
}

TEST_F(OutputFiles, TextTooLongForTheLineIsRefused) {
  OutputSettings s;
  OutputRequest r;
  r.destination = Destination::kText;
  r.file_path = dir_ + "/LONG.PRN";
  OutputEngine e;
  ASSERT_EQ(e.open(s, r), 0);
  // Ten characters from place 309 end at 318 and still fit; from 310 they would end one place
  // further and are refused whole instead of being cut.
  EXPECT_EQ(e.put_text(std::string(10, 'x'), 309, 0), 0);
  EXPECT_EQ(e.put_text(std::string(10, 'x'), 310, 1), -1);
  EXPECT_EQ(e.lines_on_page(), 1);
  // Gives the output up in place of finish(), after which no file may stand under the requested
  // name.
  e.discard();
  EXPECT_FALSE(std::filesystem::exists(r.file_path));
}

// ---- Output file names ----------------------------------------------------------------------

class OutputNames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tlv4test::make_temp_dir("tlv4-names");
    ASSERT_FALSE(dir_.empty());
    std::filesystem::create_directories(dir_ + "/ACME");
    std::filesystem::create_directories(dir_ + "/TLV4/TLV4BASE");
    // Drive C: becomes the temporary directory, so the DOS paths in these tests lead to the
    // directories made above.
    setenv("TLV4DRIVES", ("C=" + dir_).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TLV4DRIVES");
    tlv4test::remove_temp_dir(dir_);
  }
  // Checks a typed name as for a company in C:\ACME, with the program in C:\TLV4. A name without a
  // drive lands in the first of these directories; outputs into the other two are refused.
  OutputFileName check(const char* typed, const char* ext = "PRN") {
    return check_output_file(typed, ext, "C:\\ACME", "C:\\TLV4", "C:\\TLV4\\TLV4BASE");
  }
  std::string dir_;
};

TEST_F(OutputNames, NamesAreMadeDosNamesInTheCompanyDirectory) {
  struct Case {
    const char* typed;
    const char* ext;
    const char* path;
  } cases[] = {
      {"MY REPORT", "PRN", "C:\\ACME\\MY_REPOR.PRN"},
      {"EXPORT.TXT", "TXT", "C:\\ACME\\EXPORT.TXT"},
      {"A.B.C", "PRN", "C:\\ACME\\A.B_C"},
      {"LISTING", "TXT", "C:\\ACME\\LISTING.TXT"},
      {"OUT\\R1", "PRN", "C:\\ACME\\OUT\\R1.PRN"},
      {"C:\\R2.LONGEXT", "PRN", "C:\\R2.LON"},
  };
  // Base names are cut to eight characters and extensions to three, and a blank turns into an
  // underscore. The first point divides the name, so the second one in A.B.C becomes an underscore
  // too. The directory OUT does not exist here, and the name is accepted all the same.
  for (const Case& c : cases) {
    OutputFileName n = check(c.typed, c.ext);
    EXPECT_EQ(n.message, 0) << c.typed;
    EXPECT_EQ(n.path, c.path) << c.typed;
  }
  EXPECT_EQ(check("   ").message, kNameBlank);
  EXPECT_EQ(check(".PROFILE").message, kNameStartsWithPoint);
}

TEST_F(OutputNames, SystemFilesDevicesAndUnknownDrivesAreRefused) {
  // A data file of the company, by its name and by its contents.
  ASSERT_TRUE(tlv4test::write_file_bytes(dir_ + "/ACME/Tlv4Acct.db",
                                         std::vector<uint8_t>({'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r',
                                                               'm', 'a', 't', ' ', '3', 0, 1, 2})));
  // Under this name nothing points to a data file, so the refusal of MINE.DB has to come from its
  // first bytes.
  std::filesystem::copy_file(dir_ + "/ACME/Tlv4Acct.db", dir_ + "/ACME/MINE.DB");
  // SUB gets the extension PRN and so meets this directory, which cannot be written as a file.
  std::filesystem::create_directory(dir_ + "/ACME/SUB.PRN");
  struct Case {
    const char* typed;
    int message;
  } cases[] = {
      {"TLV4ACCT.DB", kNameSystemFile}, {"tlv4cust.db", kNameSystemFile}, {"MINE.DB", kNameSystemFile},
      {"C:\\TLV4\\REPORT", kNameSystemFile}, {"C:\\TLV4\\TLV4BASE\\R", kNameSystemFile},
      {"PRN", kNameDevice}, {"LPT1", kNameDevice}, {"CON.TXT", kNameDevice}, {"NUL", kNameDevice},
      {"Q:\\REPORT", kNameUnknownDrive}, {"SUB", kNameNotAFile},
  };
  // tlv4cust.db is not on the disk, so its name alone is enough for the refusal. CON.TXT shows
  // that an extension does not turn a device name into a file name.
  for (const Case& c : cases) EXPECT_EQ(check(c.typed).message, c.message) << c.typed;
  // The check has only looked: the data file still has its 18 bytes.
  EXPECT_EQ(tlv4test::read_file_text(dir_ + "/ACME/Tlv4Acct.db").size(), 18u);
  // Climbing out of the drive stays on it.
  OutputFileName up = check("..\\..\\..\\..\\UP");
  EXPECT_EQ(up.message, 0);
  EXPECT_EQ(plat::host_path(up.path).rfind(dir_, 0), 0u) << plat::host_path(up.path);
}

TEST_F(OutputNames, AnExistingPlainFileAsksFirst) {
  ASSERT_TRUE(tlv4test::write_file_bytes(dir_ + "/ACME/REPORT.PRN", {'x'}));
  // The default extension is added before the look at the disk, so REPORT finds REPORT.PRN. An
  // existing file is no error; message stays 0 and the exists flag leaves the question to the
  // caller.
  OutputFileName n = check("REPORT");
  EXPECT_EQ(n.message, 0);
  EXPECT_TRUE(n.exists);
  EXPECT_FALSE(check("OTHER").exists);
}
