// Dates: one signed 32-bit integer year * 10000 + month * 100 + day
// (19901022 is the 22nd of October 1990); 0 means no date. A value below
// 1000000 is a two-digit-year date: the century of the working date is
// added, and a result before 19800000 moves 100 years later. Typed and
// shown as MM/DD/YY ("nn/nn/nn"); "/", "-" and "." are read as separators.
// The day-number functions cover 1980 and later.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

using Date = int32_t;

// Today and the working date, carried in the hand-over block: module
// start-up copies them in here and writes them back at the end.
extern Date g_today;
extern Date g_working_date;

struct DateParts {
    int day = 0;
    int month = 0;
    int year = 0;       // four digits
    bool leap = false;
};

Date make_date(int day, int month, int year);
Date full_date(Date date);              // a two-digit-year date with its century
DateParts split_date(Date date);
int date_day(Date date);
int date_month(Date date);
int date_year(Date date);               // four digits
void date_century(Date date, int& century, int& year_of_century);
bool date_is_leap(Date date);
bool is_leap_year(int year);
int month_length(int month);            // common year; 0 outside 1..12
int days_in_month(int month, int year); // with February 29 in leap years

// `parse date`: MM/DD/YY or MM/DD/YYYY with "/", "-" or "." between the
// parts. 0 when a part is not a number (an empty date "  /  /  " is 0),
// -1 when the month is not 1..12 or the day not 1..the month's length.
Date parse_date(std::string_view text);
int date_is_valid(std::string_view text);   // 1 or 0

std::string date_text(Date date);           // MM/DD/YY, "  /  /  " for 0
std::string long_date_text(Date date);      // MM/DD/YYYY, "  /  /    " for 0

// n days later (n < 0: earlier); n = -1 gives the last day of the month.
Date add_days(Date date, int n);
// The same day n months later (n may be negative); a day past the end of
// the new month becomes its last day; with to_month_end always the last.
Date add_months(Date date, int n, bool to_month_end);
// n years later; a February month-end date stays at the month end.
Date add_years(Date date, int n);
Date set_day(Date date, int day);

// Days since 31 December 1979 (1 January 1980 is day 1); 0 for a date of
// 0 or less or before 1980.
int32_t day_number(Date date);
Date date_of_day(int32_t day_number);   // 0 for 0 or less

Date today();
Date working_date();
void set_today(Date date);              // module start-up
void set_today_from_system();           // DOS date -> today and working date
int set_working_date(Date date);        // 1, or 0 when the date is not valid

// The F4 window (lib/datewindow.cpp, the screen layer): asks for a new
// working date. Always answers 29000: it is the handler of the F4 key-line
// entry of every key table (lib/keys.h).
int change_working_date();

// Clock time from the BIOS ticks: "HH:MM", or with twelve hours
// "HH:MM AM" / "HH:MM PM".
std::string time_text(bool hours24);
std::string time_text_from_ticks(uint32_t ticks, bool hours24);
