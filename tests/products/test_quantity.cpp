// Quantities in packs and units: what is shown is typed back to the same
// quantity, the units after the point are a whole number written in full,
// and a pack size below 1 counts as 1.
#include <gtest/gtest.h>

#include <cmath>

#include "modules/masters/quantity.h"

namespace {

TEST(Quantity, ShownTextTypedBackGivesTheSameQuantity) {
  struct Case {
    int pack;
    double quantity;
    const char* text;
  };
  const Case cases[] = {
      {12, 46, "3.10"},  {12, 41, "3.5"},   {12, -7, "-0.7"},  {12, 0, "0.0"},
      {12, 12, "1.0"},   {12, 11, "0.11"},  {12, -30, "-2.6"}, {100, 1005, "10.5"},
      {100, 1050, "10.50"}, {32767, 32766, "0.32766"},          {2, 999999, "499999.1"},
      {1, 2.5, "2.5"},   {1, 3, "3"},       {1, -0.25, "-0.25"}, {1, 0.0001, "0.0001"},
      {0, 5, "5"},       {-3, 7.5, "7.5"},  // a stored pack size below 1 counts as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pack) + " " + c.text);
    EXPECT_EQ(qty::quantity_text(c.quantity, c.pack), c.text);
    std::string shown = qty::quantity_to_text(c.quantity, c.pack);
    EXPECT_EQ(shown.size(), 12u);   // right-aligned to the width of "%11.4fF"
    EXPECT_EQ(shown.substr(12 - std::string(c.text).size()), c.text);
    std::optional<double> back = qty::text_to_quantity(c.pack, shown);
    ASSERT_TRUE(back);
    EXPECT_DOUBLE_EQ(*back, c.quantity);
  }
}

TEST(Quantity, TypedTextsAndTheirQuantities) {
  struct Case {
    int pack;
    const char* text;
    double quantity;   // NAN: not a quantity
  };
  const Case cases[] = {
      {12, "3.5", 41},   {12, "-0.7", -7},   {12, "3.", 36},    {12, ".5", 5},
      {12, " 2.3 ", 27}, {12, "", 0},        {12, "+1.1", 13},  {12, "3.15", 51},
      {12, "3.05", 41},  {1, "1.2345", 1.2345},
      {12, "3.1.2", NAN}, {12, "abc", NAN},  {12, "-", NAN},    {12, "3,5", NAN},
      {12, "1234567.0", NAN},                // more packs than six integer places
      {1, "1.23456", NAN},                   // more decimals than the format's four
      {12, "3 .5", NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pack) + " '" + c.text + "'");
    std::optional<double> q = qty::text_to_quantity(c.pack, c.text);
    if (std::isnan(c.quantity)) {
      EXPECT_FALSE(q);
    } else {
      ASSERT_TRUE(q);
      EXPECT_DOUBLE_EQ(*q, c.quantity);
    }
  }
}

TEST(Quantity, FractionalUnitsOnlyWithPackSizeOne) {
  EXPECT_EQ(qty::quantity_text(41.4, 12), "3.5");   // shown as whole units
  EXPECT_EQ(qty::quantity_text(47.6, 12), "4.0");   // rounded up into the next pack
  EXPECT_EQ(qty::quantity_text(41.4, 1), "41.4");
  EXPECT_EQ(qty::quantity_text(-0.00001, 1), "0");
  EXPECT_EQ(qty::quantity_to_text(1e12, 1), std::string(12, '*'));   // too wide to show
}

}  // namespace
