// Dates: representation, text, calendar arithmetic, today and the working
// date (the F4 window that changes it: lib/datewindow.cpp).
#include "lib/dates.h"

#include <algorithm>
#include <cstdio>

#include "lib/format.h"
#include "platform/clock.h"

// Keeps dates as decimal integers and does calendar arithmetic on them. The arithmetic takes a
// date apart with split_date, which first lets full_date complete a two-digit year, and puts the
// result together with build, which checks nothing. Steps in days go through a running day count
// from days_from_civil and back through civil_from_days. The century comes from the shared
// g_working_date, so the same two-digit date can mean another year once that changes, and it has
// to be set before text is parsed. Dates of 0 or less come back unchanged from the functions that
// add days, months or years.
Date g_today = 0;
Date g_working_date = 0;

namespace {

constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days from the civil date to 1 March of year 0 based count (proleptic
// Gregorian), so that every year works, not just 1980 and later.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // Counting the year from March puts the leap day last, so month offsets don't depend on leap
    // years.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Five months from March make 153 days; the formula gives the days before a month: 31 for
    // April (index 1), 61 for May (index 2).
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

void civil_from_days(int64_t z, int& year, int& month, int& day) {
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365, so the last day of a leap year doesn't spill
    // into the next year.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

const int64_t kDayZero = days_from_civil(1979, 12, 31);

int working_century() {
    Date w = g_working_date;
    if (w >= 1000000) return w / 1000000;
    return 19;
}

// Reads one part of a date text: blanks around digits; -1 when it is not a
// number, -2 when it has too many digits.
int read_part(std::string_view part) {
    size_t first = part.find_first_not_of(' ');
    if (first == std::string_view::npos) return -1;
    size_t last = part.find_last_not_of(' ');
    part = part.substr(first, last - first + 1);
    int value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return -1;
    }
    // Tested after the digits, so "12a45" is not a number rather than too long; the limit also
    // keeps the sum below from overflowing.
    if (part.size() > 4) return -2;
    for (char c : part) value = value * 10 + (c - '0');
    return value;
}

Date build(int year, int month, int day) { return year * 10000 + month * 100 + day; }

}  // namespace

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_length(int month) { return month >= 1 && month <= 12 ? kMonthLengths[month - 1] : 0; }

int days_in_month(int month, int year) {
    return month_length(month) + (month == 2 && is_leap_year(year) ? 1 : 0);
}

Date make_date(int day, int month, int year) { return build(year, month, day); }

Date full_date(Date date) {
    if (date <= 0 || date >= 1000000) return date;
    Date full = working_century() * 1000000 + date;
    // With the working date in 1990, 901022 becomes 19901022, and 50101 becomes first 19050101,
    // then 20050101.
    if (full < 19800000) full += 1000000;
    return full;
}

// Splits without checking: 19900230 gives day 30. A date of 0 or less gives all zeros.
DateParts split_date(Date date) {
    DateParts parts;
    date = full_date(date);
    if (date <= 0) return parts;
    parts.year = date / 10000;
    parts.month = date / 100 % 100;
    parts.day = date % 100;
    parts.leap = is_leap_year(parts.year);
    return parts;
}

int date_day(Date date) { return split_date(date).day; }
int date_month(Date date) { return split_date(date).month; }
int date_year(Date date) { return split_date(date).year; }

void date_century(Date date, int& century, int& year_of_century) {
    int year = date_year(date);
    century = year / 100;
    year_of_century = year % 100;
}

bool date_is_leap(Date date) { return split_date(date).leap; }

Date parse_date(std::string_view text) {
    size_t first = text.find_first_of("/-.");
    if (first == std::string_view::npos) return 0;
    size_t second = text.find_first_of("/-.", first + 1);
    if (second == std::string_view::npos) return 0;
    int month = read_part(text.substr(0, first));
    int day = read_part(text.substr(first + 1, second - first - 1));
    int year = read_part(text.substr(second + 1));
    // Tested before the range errors, so one blank part makes the text "no date" whatever the
    // others hold.
    if (month == -1 || day == -1 || year == -1) return 0;
    if (month < 0 || day < 0 || year < 0) return -1;
    if (year < 100) year += working_century() * 100;
    // Applies to four-digit years too: 1905 becomes 2005, while 1850 becomes 1950 and is refused
    // below.
    if (year < 1980) year += 100;
    if (year < 1980) return -1;   // before the supported range even a century later
    if (month < 1 || month > 12) return -1;
    if (day < 1 || day > days_in_month(month, year)) return -1;
    return build(year, month, day);
}

int date_is_valid(std::string_view text) { return parse_date(text) > 0 ? 1 : 0; }

namespace {
// MM/DD/ and the year in `year_digits` digits (2 or 4); blanks for 0.
std::string date_text_with_year(Date date, int year_digits) {
    if (date <= 0) return "  /  /" + std::string(year_digits, ' ');
    DateParts p = split_date(date);
    int year = year_digits == 2 ? p.year % 100 : p.year % 10000;
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%0*d", p.month % 100, p.day % 100, year_digits, year);
    return text;
}
}  // namespace

std::string date_text(Date date) { return date_text_with_year(date, 2); }
std::string long_date_text(Date date) { return date_text_with_year(date, 4); }

Date add_days(Date date, int n) {
    if (date <= 0) return date;
    DateParts p = split_date(date);
    // -1 is a code, not a count: 19901022 gives 19901031, whereas -2 does go back two days.
    if (n == -1) return build(p.year, p.month, days_in_month(p.month, p.year));
    int year, month, day;
    civil_from_days(days_from_civil(p.year, p.month, p.day) + n, year, month, day);
    return build(year, month, day);
}

// Counts months from year 0 so that year ends need no special case: 19901130 plus 3 makes 23893
// months, which is February 1991, and day 30 is cut to 28.
Date add_months(Date date, int n, bool to_month_end) {
    if (date <= 0) return date;
    DateParts p = split_date(date);
    int total = p.year * 12 + (p.month - 1) + n;
    int year = total >= 0 ? total / 12 : (total - 11) / 12;
    int month = total - year * 12 + 1;
    int length = days_in_month(month, year);
    int day = (to_month_end || p.day > length) ? length : p.day;
    return build(year, month, day);
}

Date add_years(Date date, int n) {
    if (date <= 0) return date;
    DateParts p = split_date(date);
    int year = p.year + n;
    int day = p.day;
    if (p.month == 2) {
        // The end of February stays the end of February (28 <-> 29).
        bool month_end = p.day >= days_in_month(2, p.year);
        // 20000229 plus 1 year gives 20010228, and 20010228 plus 3 gives 20040229; 19960228 is not
        // a month end and keeps its 28.
        day = month_end ? days_in_month(2, year) : std::min(p.day, days_in_month(2, year));
    }
    return build(year, p.month, day);
}

// The day is put in unchecked, so the caller keeps it within the month.
Date set_day(Date date, int day) {
    if (date <= 0) return date;
    return full_date(date) / 100 * 100 + day;
}

int32_t day_number(Date date) {
    if (date <= 0) return 0;
    DateParts p = split_date(date);
    if (p.year < 1980) return 0;
    return static_cast<int32_t>(days_from_civil(p.year, p.month, p.day) - kDayZero);
}

Date date_of_day(int32_t number) {
    if (number <= 0) return 0;
    int year, month, day;
    civil_from_days(kDayZero + number, year, month, day);
    return build(year, month, day);
}

Date today() { return g_today; }
Date working_date() { return g_working_date; }
void set_today(Date date) { g_today = date; }

void set_today_from_system() {
    int year, month, day;
    plat::dos_date(year, month, day);
    g_today = g_working_date = build(year, month, day);
}

int set_working_date(Date date) {
    // The century still comes from the old working date, which is replaced only after the checks
    // pass.
    date = full_date(date);
    if (date <= 0) return 0;
    DateParts p = split_date(date);
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > days_in_month(p.month, p.year))
        return 0;
    g_working_date = date;
    return 1;
}

std::string time_text_from_ticks(uint32_t ticks, bool hours24) {
    // 65543 ticks an hour, 1092 a minute; the last ticks of an hour and of
    // the day stay at minute 59 and hour 23.
    int hours = static_cast<int>(ticks / 65543);
    int minutes = std::min<int>(ticks % 65543 / 1092, 59);
    // A full day has a few ticks more than 24 * 65543 = 1573032; those would show as hour 24.
    if (hours > 23) hours = 23, minutes = 59;
    char text[40];
    if (hours24) {
        std::snprintf(text, sizeof text, "%02d:%02d", hours, minutes);
    } else {
        int shown = hours > 12 ? hours - 12 : hours == 0 ? 12 : hours;
        std::snprintf(text, sizeof text, "%02d:%02d %s", shown, minutes, hours >= 12 ? "PM" : "AM");
    }
    return text;
}

std::string time_text(bool hours24) { return time_text_from_ticks(plat::bios_ticks(), hours24); }
