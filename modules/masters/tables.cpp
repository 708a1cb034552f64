// The terms calculation and the department check (tables.h).
#include "modules/masters/tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/general.h"
#include "lib/resnum.h"
#include "lib/resource.h"

namespace {

using T = rec::Term;
constexpr int kLastDay = 99;

// The day of the month `month_of` with the day `day` clamped to the
// month's real length (99: its last day).
Date day_in_month(Date month_of, int day) {
  DateParts p = split_date(month_of);
  int length = days_in_month(p.month, p.year);
  // Day 31 in April gives the 30th, and a day below 1 gives the 1st.
  return make_date(day >= kLastDay ? length : std::clamp(day, 1, length), p.month, p.year);
}

// The day of `month_of`'s month, or of the month after when that is not
// later than `not_after`.
Date day_after(Date month_of, int day, Date not_after) {
  Date d = day_in_month(month_of, day);
  if (d > not_after) return d;
  // The step starts from the 1st, a day that exists in each month, and the day is clamped
  // afterwards for the new month. From January 31 with day 30 it gives the last day of February.
  return day_in_month(add_months(day_in_month(month_of, 1), 1, false), day);
}

}  // namespace

TermsResult terms_calculation(rec::Term::Bytes terms, Date document, double amount) {
  Date doc = full_date(document != 0 ? document : working_date());
  TermsResult r{doc, doc, 0};
  if (T::cKind.get(terms) == 'D') {
    int discount_day = T::iDiscDay.get(terms);
    if (discount_day != 0) r.discount_date = day_after(doc, discount_day, doc);
    // The month comes from the discount date but the comparison is with the document. For March
    // 10, discount day 5 and due day 20, the discount date is April 5 and the due date April 20.
    r.due = day_after(r.discount_date, T::iDueDay.get(terms), doc);
  } else {
    // A kind other than 'D' is handled as day counts: March 10 with 30 due days is due on April 9.
    r.due = date_of_day(day_number(doc) + T::iDueDays.get(terms));
    r.discount_date = date_of_day(day_number(doc) + T::iDiscDays.get(terms));
  }
  // Amount times percent is already in cents, so it is rounded before the division: 250.50 at 2
  // percent is 501, or 5.01.
  if (r.discount_date >= doc)
    r.discount = std::round(amount * double(T::fDiscount.get(terms))) / 100.0;
  return r;
}

// ---- Department check ---------------------------------------------------------------------

namespace {

struct Prefix {
  int account;       // interface account
  int missing, general;
};
// In the order the check reads them.
constexpr Prefix kPrefixes[] = {{6, Res(691), Res(694)}, {5, Res(693), Res(696)}, {7, Res(692), Res(695)}};

bool read_prefixes(std::array<std::string, kInterfaceAccounts + 1>& prefix) {
  InterfaceRecord r{};
  if (int status = get_setting_record(kKindInterface, r.data(), kInterfaceLength); status != 0) {
    show_file_status(status);
    return false;
  }
  // Stored under the account's own number, so element 0 stays empty. Blanks left on a prefix would
  // end up in the middle of the joined account number.
  for (int k = 1; k <= kInterfaceAccounts; ++k) prefix[size_t(k)] = trimmed(interface_account(r, k));
  return true;
}

}  // namespace

bool department_check(int accounts, std::string_view code, KeyTable* keys) {
  std::array<std::string, kInterfaceAccounts + 1> prefix;
  if (!read_prefixes(prefix)) return false;
  std::string department = trimmed(code);
  for (const Prefix& p : kPrefixes) {
    std::string number = prefix[size_t(p.account)] + department;
    // Tested before the read, because a longer number does not fit the account number field.
    if (number.size() > size_t(chart::kNumberLength)) {
      show_message(Res(698), keys);
      return false;
    }
    chart::AccountRecord account{};
    int status = chart::read_account(accounts, number, account, kKeepPosition);
    if (status == kStatusKeyNotFound) {
      show_message(p.missing, keys);
      return false;
    }
    if (status != 0) {
      show_file_status(status);
      return false;
    }
    if (chart::is_general(account)) {
      show_message(p.general, keys);
      return false;
    }
  }
  return true;
}

bool department_account(chart::AccountRecord& account, KeyTable* keys) {
  std::array<std::string, kInterfaceAccounts + 1> prefix;
  if (!read_prefixes(prefix)) return false;
  std::string number = chart::account_number(account);
  const std::string* matched = nullptr;
  // The first match wins, so the order counts when one prefix begins another. An empty prefix ends
  // the search.
  for (int k : {6, 7, 5})
    if (number.starts_with(prefix[size_t(k)])) {
      matched = &prefix[size_t(k)];
      break;
    }
  if (!matched) {
    show_message(Res(697), keys);
    return false;
  }
  if (chart::is_general(account)) {
    show_message(Res(689), keys);
    return false;
  }
  // With prefix "4010" the number "401025" becomes "25". The record is changed only here, after
  // both tests, so a refused account stays as it was.
  rec::Acct::caAcctNo.set(account, number.substr(matched->size()));
  return true;
}
