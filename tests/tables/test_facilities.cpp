// The terms calculation and the department check, as the customer, vendor
// and product screens call them.
#include <gtest/gtest.h>

#include "modules/masters/tables.h"
#include "tests/tables/tables_fixture.h"

namespace {

namespace key = plat::key;
using T = rec::Term;

// Kind 'N' puts a and b in the day counts, and other kinds put them in the days of the month. The
// pair not used stays zero from the empty record.
rec::Term::Bytes terms(char kind, float percent, int a, int b) {
  rec::Term::Bytes r{};
  T::caTermNo.set(r, "T1");
  T::cKind.set(r, uint8_t(kind));
  T::fDiscount.set(r, percent);
  if (kind == 'N') {
    T::iDiscDays.set(r, int16_t(a));
    T::iDueDays.set(r, int16_t(b));
  } else {
    T::iDiscDay.set(r, int16_t(a));
    T::iDueDay.set(r, int16_t(b));
  }
  return r;
}

// Each case: kind, discount percent, discount days or day, due days or
// day, document date, amount, and the dates and discount it must give.
TEST(TermsCalculation, GivesTheDatesOfTheTable) {
  struct Case {
    const char* what;
    char kind;
    float percent;
    int discount, due;
    Date document;
    double amount;
    Date discount_date, due_date;
    double discount_amount;
  };
  // Row 1: January 31 plus 10 days is February 10, and plus 30 is March 2, as February 1990 has 28
  // days; 2 percent of 1000 is 20. For kind 'D' a day already past moves to the next month:
  // February 15 with day 10 gives March 10, and the due date follows to March 31. Day 99 means the
  // last day, and a day the month lacks falls back to its last. With discount day 0 the discount
  // date is the document's own date.
  const Case cases[] = {
      {"days after the date", 'N', 2, 10, 30, 19900131, 1000, 19900210, 19900302, 20},
      {"day 10 and the last day, past the 10th", 'D', 2, 10, 99, 19910215, 1000, 19910310, 19910331, 20},
      {"day 10 and the last day, before the 10th", 'D', 2, 10, 99, 19910205, 1000, 19910210, 19910228, 20},
      {"last day of a leap February", 'D', 0, 0, 99, 19920210, 100, 19920210, 19920229, 0},
      {"due day 29 in a common February", 'D', 0, 0, 29, 19910210, 100, 19910210, 19910228, 0},
      {"due day 29 in a leap February", 'D', 0, 0, 29, 19920210, 100, 19920210, 19920229, 0},
      {"due day 30 stored by older data", 'D', 0, 0, 30, 19910210, 100, 19910210, 19910228, 0},
      {"due day 31 in a month of 30", 'D', 0, 0, 31, 19910410, 100, 19910410, 19910430, 0},
      {"the last day on the last day: next month's last", 'D', 0, 0, 99, 19910430, 100, 19910430, 19910531, 0},
      {"the last day on January 31: February's", 'D', 0, 0, 99, 19910131, 100, 19910131, 19910228, 0},
      {"discount day 31 in a month of 30", 'D', 1, 31, 99, 19910405, 100, 19910430, 19910430, 1},
      {"discount day 31 on January 31: February 28", 'D', 1, 31, 99, 19910131, 100, 19910228, 19910228, 1},
      {"discount day 30 in a leap February", 'D', 1, 30, 99, 19920201, 100, 19920229, 19920229, 1},
      {"into the next year", 'D', 1, 10, 25, 19911220, 100, 19920110, 19920125, 1},
      {"a discount rounded to cents", 'N', 1.5f, 10, 30, 19910101, 333.33, 19910111, 19910131, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TermsResult r = terms_calculation(terms(c.kind, c.percent, c.discount, c.due), c.document, c.amount);
    EXPECT_EQ(r.discount_date, c.discount_date);
    EXPECT_EQ(r.due, c.due_date);
    // In the last row 333.33 at 1.5 percent is 4.99995. The comparison allows only a few units in
    // the last binary place, so a result not rounded to 5.00 fails.
    EXPECT_DOUBLE_EQ(r.discount, c.discount_amount);
  }
}

class Departments : public tablestest::Tables {
 protected:
  void SetUp() override {
    Tables::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so without this test
    // the set-up would go on over a failed fixture.
    if (HasFatalFailure()) return;
    InterfaceRecord r = interface_record();
    set_interface_account(r, 5, "1200");
    set_interface_account(r, 6, "40");
    set_interface_account(r, 7, "5000");
    put_setting(kKindInterface, r);
    // Departments 100 and 200 are complete: each has a detail account under prefixes 1200, 40 and
    // 5000.
    for (const char* n : {"40100", "1200100", "5000100", "40200", "1200200", "5000200"})
      add_account(n, 1, "");
    // Department 300 fails on one prefix only. 1200300 and 40300 are detail accounts, but 5000300
    // is a General one, so the message must name account 7.
    add_account("1200300", 1, "");
    add_account("40300", 1, "");
    add_account("5000300", 1, "", chart::kAsset, 'G');
    add_account("5000", 1, "", chart::kAsset, 'G');
  }
};

TEST_F(Departments, ACodeNeedsADetailAccountUnderEachPrefix) {
  struct Case {
    const char* code;
    const char* message;   // nullptr: passes
  };
  // "200  " shows that trailing blanks do not count. The nine-digit code is too long under every
  // prefix: even after 40 it makes 11 characters.
  const Case cases[] = {
      {"100", nullptr},
      {"200  ", nullptr},
      {"300", "7 is a General account"},                 // 5000300 (695)
      {"400", "account 6: that account's number"},       // 40400 missing (691)
      {"123456789", "more than 10 characters"},          // no read (698)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The screens of the earlier cases are dropped, so that an old message cannot satisfy this
    // case.
    mastertest::seen_screens().clear();
    // The key that closes the message has to be queued before the call. A passing case queues
    // none, as it would stay behind for the next case.
    if (c.message) keys({key::kEnter});
    EXPECT_EQ(department_check(accounts_.handle(), c.code), c.message == nullptr);
    if (c.message) EXPECT_TRUE(seen(c.message)) << last_screen();
  }
}

TEST_F(Departments, AChosenAccountKeepsWhatFollowsItsOwnPrefix) {
  struct Case {
    const char* number;
    const char* department;   // nullptr: refused with the message
    const char* message;
  };
  // 5000100 loses the four characters of prefix 7 and 40200 the two of prefix 6; what is left is
  // the department.
  const Case cases[] = {
      {"5000100", "100", nullptr},        // prefix 7 is longer than prefix 6
      {"40200", "200", nullptr},
      {"1200300", "300", nullptr},
      {"5000", nullptr, "is a General account"},      // 689
      {"9999", nullptr, "does not belong to a department"},   // 697
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    mastertest::seen_screens().clear();
    // 9999 is put on file first, so its refusal comes from the prefixes and not from a missing
    // account.
    if (!exists(c.number)) add_account(c.number, 1, "");
    chart::AccountRecord r = account(c.number);
    if (c.message) keys({key::kEnter});
    EXPECT_EQ(department_account(r), c.department != nullptr);
    // On success the record's own account number has been replaced by the department: r came in as
    // 5000100 and leaves as 100.
    if (c.department) EXPECT_EQ(chart::account_number(r), c.department);
    else EXPECT_TRUE(seen(c.message)) << last_screen();
  }
}

}  // namespace
