// The accumulator language of the statement lines: the checks of the
// layout screen, the names an item reaches, the items and expressions as
// a run applies them, and the percentages.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "modules/reports/statement.h"

namespace {

using statements::Figures;
using statements::LineFigures;
using statements::Totals;

AccumulatorRecord accumulators(std::initializer_list<const char*> names) {
  AccumulatorRecord r;
  new_accumulators(r, "BS");
  int k = 0;
  for (const char* n : names) {
    Accumulator& a = r.accumulators[k++];
    a.cInUse = 1;
    std::memset(a.caName, ' ', 4);
    std::memcpy(a.caName, n, std::strlen(n));
    a.caName[4] = 0;
  }
  return r;
}

// A line with figures in columns 0 and 2 (column 1 is text).
LineFigures line(double a, double b) {
  LineFigures l;
  l.used[0] = l.used[2] = true;
  l.value[0] = a;
  l.value[2] = b;
  return l;
}

}  // namespace

TEST(AccumulatorLanguage, ChecksOfItemsAndPrintControls) {
  const AccumulatorRecord acc = accumulators({"TA", "TB", "CASH"});
  struct Case {
    const char* text;
    bool item, print;
  };
  const Case cases[] = {
      {"+TA", true, false},        {"-TB", true, false},         {"*CASH", true, false},
      {"/TA", true, false},        {"TA", false, true},          {"12", false, true},
      {"=TA", false, false},       {"TA=TB*2", true, false},     {"TA=0", true, false},
      {"TA=", false, false},       {"TA=TB-", false, false},     {"TA+TB", true, true},
      {"TA-TB*2", true, true},     {"+TA+TB", false, false},     {"+5", false, false},
      {"TA=1.2.3", false, false},  {"TA=1234567890123", false, false}, {"TA=123456789012", true, false},
      {"+TX", false, false},       {"+%BASE", true, false},      {"%=TA", true, false},
      {"", false, false},          {"C", false, true},            {"CA+TB", true, true},
      {"TA TB", false, false},     {"+", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statements::item_check(c.text, acc), c.item) << "item " << c.text;
    EXPECT_EQ(statements::print_check(c.text, acc), c.print) << "print " << c.text;
  }
  // A deleted accumulator fails its lines the next time they are checked.
  AccumulatorRecord less = acc;
  less.accumulators[1].cInUse = 0;
  EXPECT_FALSE(statements::item_check("+TB", less));
}

// An exact name wins; a name otherwise reaches the first longer one that
// begins with it, never a shorter one.
TEST(AccumulatorLanguage, NamesReachTheirOwnAccumulator) {
  AccumulatorRecord r = accumulators({"TAX", "T", "TA"});
  Totals totals(r);
  EXPECT_EQ(totals.names(), (std::vector<std::string>{"%", "T", "TA", "TAX"}));
  EXPECT_EQ(totals.find("TA"), totals.find("TA"));
  EXPECT_NE(totals.find("TA"), totals.find("T"));
  EXPECT_NE(totals.find("TA"), totals.find("TAX"));
  statements::apply_items("+TA", line(10, 20), totals);
  EXPECT_EQ((*totals.find("T"))[0], 0) << "+TA must not reach T";
  EXPECT_EQ((*totals.find("TA"))[0], 10);
  Totals shortened(accumulators({"T", "TAX"}));
  statements::apply_items("+TA", line(7, 8), shortened);
  EXPECT_EQ((*shortened.find("TAX"))[0], 7) << "an abbreviation reaches the longer name";
  EXPECT_EQ((*shortened.find("T"))[0], 0);
  EXPECT_EQ(shortened.find("TAXES"), nullptr) << "a longer name never reaches a shorter one";
  EXPECT_FALSE(statements::item_check("+TAXES", accumulators({"T", "TAX"})));
}

TEST(AccumulatorLanguage, ItemsAndExpressionsAsARunAppliesThem) {
  Totals t(accumulators({"TA", "TB"}));
  // +TA on two account lines, then a total line printing TA.
  statements::apply_items("+TA", line(100, 5), t);
  statements::apply_items(" + TA , -TB", line(50.5, 2), t);
  LineFigures total = line(0, 0);
  statements::evaluate_into("TA", t, total);
  EXPECT_EQ(total.value[0], 150.5);
  EXPECT_EQ(total.value[2], 7);
  EXPECT_EQ(total.value[1], 0) << "a text column takes no figure";
  EXPECT_EQ((*t.find("TB"))[0], -50.5);
  // TA-TB*2 from the left: (TA - TB) * 2.
  statements::evaluate_into("TA-TB*2", t, total);
  EXPECT_EQ(total.value[0], (150.5 + 50.5) * 2);
  // TA/TB with TB at 0 leaves TA; /TA with a figure of 0 makes it 0.
  statements::apply_items("TB=0", line(1, 1), t);
  statements::evaluate_into("TA/TB", t, total);
  EXPECT_EQ(total.value[0], 150.5);
  statements::apply_items("/TA", line(0, 7), t);
  EXPECT_EQ((*t.find("TA"))[0], 0);
  EXPECT_EQ((*t.find("TA"))[2], 1);
  // TA=0 clears; NAME=expression per column; a name of no accumulator is 0.
  statements::apply_items("TA=TB+3*2,TB=TA+ZZ", line(1, 1), t);
  EXPECT_EQ((*t.find("TA"))[0], 6);
  EXPECT_EQ((*t.find("TB"))[0], 6);
  statements::apply_items("TA=0", line(1, 1), t);
  EXPECT_EQ((*t.find("TA"))[0], 0);
  // The percentage base is an accumulator too.
  statements::apply_items("%=TB*10", line(1, 1), t);
  EXPECT_EQ(t.base()[0], 60);
}

TEST(AccumulatorLanguage, Percentages) {
  EXPECT_EQ(statements::percentage(5, 0), 0);
  EXPECT_DOUBLE_EQ(statements::percentage(1, 4), 25);
  EXPECT_DOUBLE_EQ(statements::percentage(1e9, 1), 99999.9);
  EXPECT_DOUBLE_EQ(statements::percentage(-1e9, 1), -1e11) << "no lower cap";
}
