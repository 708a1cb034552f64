/*
 * Checks the date and time helpers against fixed tables: parsing, formatting, calendar arithmetic,
 * day numbers, the working date and clock ticks. Dates are plain integers in yyyymmdd form, with 0
 * for no date. The fixture sets the global working date to 10/22/1990 before each test and puts
 * the old value back afterwards, because the expected centuries depend on it.
 */
#include <gtest/gtest.h>

#include "lib/dates.h"
#include "platform/clock.h"

namespace {

// The century rules depend on the working date; every test fixes it.
class Dates : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_working_date;
        g_working_date = 19901022;
    }
    void TearDown() override { g_working_date = saved_; }
    Date saved_ = 0;
};

// Zero means blank, incomplete or not numeric; -1 means digits that form no acceptable date, such
// as 02/29/91. With a 1990 working date, years 80 to 99 fall in the 1900s and 00 to 79 in the
// 2000s. Even a typed 1975 becomes 2075.
TEST_F(Dates, ParseDate) {
    struct Case {
        const char* text;
        Date expected;
    } cases[] = {
        {"10/22/90", 19901022},   {"10-22-90", 19901022},  {"10.22.90", 19901022},
        {"10/22/1990", 19901022}, {"02/29/92", 19920229},  {"02/29/91", -1},
        {"12/31/79", 20791231},   {"01/01/80", 19800101},  {"13/01/90", -1},
        {"00/10/90", -1},         {"04/31/90", -1},        {"04/00/90", -1},
        {"  /  /  ", 0},          {"", 0},                 {"10/22", 0},
        {"1x/22/90", 0},          {"10/22/9y", 0},         {" 1/ 5/90", 19900105},
        {"02/29/00", 20000229},   {"02/29/2100", -1},      {"10/22/12345", -1},
        {"10/22-90", 19901022},   {"10/22/1975", 20751022}, {"10/22/150", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_date(c.text), c.expected) << c.text;
    // The yes/no form gives 0 for a blank as well as for an impossible date.
    EXPECT_EQ(date_is_valid("02/29/92"), 1);
    EXPECT_EQ(date_is_valid("02/29/91"), 0);
    EXPECT_EQ(date_is_valid("  /  /  "), 0);
}

// The same 901022 becomes 2090 under a 2026 working date and 1990 under a 1990 one.
TEST_F(Dates, TwoDigitYearsTakeTheWorkingDatesCentury) {
    g_working_date = 20260315;
    EXPECT_EQ(parse_date("10/22/90"), 20901022);
    EXPECT_EQ(full_date(901022), 20901022);
    g_working_date = 19901022;
    EXPECT_EQ(full_date(901022), 19901022);
    EXPECT_EQ(full_date(791231), 20791231);
    EXPECT_EQ(full_date(0), 0);
    EXPECT_EQ(date_year(901022), 1990);
}

TEST_F(Dates, TextsOfDates) {
    EXPECT_EQ(date_text(19901022), "10/22/90");
    EXPECT_EQ(date_text(20050105), "01/05/05");
    EXPECT_EQ(date_text(0), "  /  /  ");
    EXPECT_EQ(long_date_text(19901022), "10/22/1990");
    EXPECT_EQ(long_date_text(0), "  /  /    ");
    // The short text drops the century, yet 2079 survives the round trip because 79 lies below the
    // 80 cutoff.
    EXPECT_EQ(parse_date(date_text(20791231)), 20791231);
}

TEST_F(Dates, PartsAndMonthLengths) {
    DateParts p = split_date(19920229);
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.month, 2);
    EXPECT_EQ(p.year, 1992);
    EXPECT_TRUE(p.leap);
    int century = 0, year = 0;
    date_century(20051231, century, year);
    EXPECT_EQ(century, 20);
    EXPECT_EQ(year, 5);
    // No year is passed, so February counts 28 days even for leap years.
    EXPECT_EQ(month_length(2), 28);
    EXPECT_EQ(month_length(12), 31);
    EXPECT_EQ(month_length(0), 0);
    EXPECT_EQ(month_length(13), 0);
    EXPECT_TRUE(date_is_leap(20000101));
    EXPECT_FALSE(date_is_leap(19000101));
    EXPECT_EQ(make_date(22, 10, 1990), 19901022);
    EXPECT_EQ(set_day(19900215, 28), 19900228);
}

TEST_F(Dates, AddDays) {
    // 28 days reach February 28, and the other two reach March 2.
    EXPECT_EQ(add_days(19900131, 30), 19900302);
    EXPECT_EQ(add_days(19901231, 1), 19910101);
    EXPECT_EQ(add_days(19920228, 1), 19920229);
    EXPECT_EQ(add_days(19900301, -2), 19900227);
    EXPECT_EQ(add_days(19900215, -1), 19900228);   // -1: the month's last day
    EXPECT_EQ(add_days(19920210, -1), 19920229);
    EXPECT_EQ(add_days(19900101, 365), 19910101);
}

// With true the result moves to the month's last day; with false the day is kept, or cut to the
// length of a shorter month.
TEST_F(Dates, AddMonths) {
    EXPECT_EQ(add_months(19900131, 1, false), 19900228);
    EXPECT_EQ(add_months(19900115, 1, true), 19900228);
    EXPECT_EQ(add_months(19900115, 1, false), 19900215);
    EXPECT_EQ(add_months(19901115, 3, false), 19910215);
    EXPECT_EQ(add_months(19900331, -1, false), 19900228);
    EXPECT_EQ(add_months(19900115, -13, false), 19881215);
    EXPECT_EQ(add_months(19920131, 1, false), 19920229);
}

TEST_F(Dates, AddYearsKeepsFebruaryMonthEnds) {
    EXPECT_EQ(add_years(19920229, 1), 19930228);
    EXPECT_EQ(add_years(19910228, 1), 19920229);
    EXPECT_EQ(add_years(19920229, 4), 19960229);
    EXPECT_EQ(add_years(19900630, 1), 19910630);
    EXPECT_EQ(add_years(19920215, 1), 19930215);   // not a month end: the day stays
}

// Day 1 is 01/01/1980, and earlier dates give 0. 1980 has 366 days, so 01/01/1981 is day 367.
TEST_F(Dates, DayNumbers) {
    EXPECT_EQ(day_number(19800101), 1);
    EXPECT_EQ(day_number(19810101), 367);
    EXPECT_EQ(day_number(19800301), 61);
    EXPECT_EQ(day_number(0), 0);
    EXPECT_EQ(day_number(-5), 0);
    EXPECT_EQ(day_number(19791231), 0);
    EXPECT_EQ(date_of_day(1), 19800101);
    EXPECT_EQ(date_of_day(367), 19810101);
    EXPECT_EQ(date_of_day(0), 0);
    for (Date d : {19800101, 19920229, 19991231, 20000229, 20791231})
        EXPECT_EQ(date_of_day(day_number(d)), d) << d;
}

TEST_F(Dates, TodayAndWorkingDate) {
    plat::set_test_date(1990, 10, 22);
    set_today_from_system();
    EXPECT_EQ(today(), 19901022);
    EXPECT_EQ(working_date(), 19901022);
    EXPECT_EQ(set_working_date(19920229), 1);
    EXPECT_EQ(working_date(), 19920229);
    // A refused date returns 0 and leaves the previous working date in force.
    EXPECT_EQ(set_working_date(19910229), 0);
    EXPECT_EQ(set_working_date(0), 0);
    EXPECT_EQ(working_date(), 19920229);
    EXPECT_EQ(today(), 19901022);
    // TearDown restores only the working date, so the test date is reset here.
    plat::set_test_date(0, 0, 0);
}

// An hour takes 65543 ticks and a minute 1092. A remainder of 65542 divides to minute 60, so it
// must be held at 59; 1573039 likewise divides to hour 24 and must read 23:59.
TEST_F(Dates, TimeText) {
    struct Case {
        uint32_t ticks;
        bool h24;
        const char* text;
    } cases[] = {
        {0, true, "00:00"},
        {0, false, "12:00 AM"},
        {65543 * 13 + 1092 * 5, true, "13:05"},
        {65543 * 13 + 1092 * 5, false, "01:05 PM"},
        {65543 * 12, false, "12:00 PM"},
        {65543 * 9 + 1092 * 30, false, "09:30 AM"},
        {65543 * 10 + 65542, true, "10:59"},   // never minute 60
        {1573039, true, "23:59"},              // never hour 24
    };
    for (const Case& c : cases) EXPECT_EQ(time_text_from_ticks(c.ticks, c.h24), c.text) << c.ticks;
}

}  // namespace
