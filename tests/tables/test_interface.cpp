// Edit > Tables > Interface: the department mode's changes, the account
// rules, and a save that keeps the document counters another station
// advanced meanwhile.
#include <gtest/gtest.h>

#include "modules/masters/tables.h"
#include "tests/tables/tables_fixture.h"

namespace {

namespace key = plat::key;
using I = rec::Interface;

class Interface : public tablestest::Tables {
 protected:
  void SetUp() override {
    Tables::SetUp();
    if (HasFatalFailure()) return;
    add_account("4000", 1, "", chart::kRevenue, 'G');
    add_account("5000", 1, "", chart::kExpense, 'G');
    add_account("1200", 1, "", chart::kAsset, 'G');
    add_account("1100", 1, "");
    add_account("2100", 1, "", chart::kLiability);
    add_account("3100", 1, "", chart::kCapital);
  }
  // Types the accounts into fields 2 to 11 (nullptr: left as it is).
  static void type_accounts(std::initializer_list<const char*> numbers) {
    keys({key::kEnter});
    for (const char* n : numbers) {
      if (n) {
        keys({key::kCtrlBackspace});
        type(n);
      }
      keys({key::kEnter});
    }
  }
  static void run_screen() {
    keys({key::kEsc});
    EXPECT_EQ(tables_interface(), 29004);
  }
  std::string account(int k) { return trimmed(interface_account(interface_record(), k)); }
};

TEST_F(Interface, DepartmentsByCustomerNeedGeneralPrefixesAndNoCustomers) {
  type("C");                                         // Customer
  type_accounts({"3100", "1100", "2100", nullptr, "1200", "4000", "5000"});
  keys({key::kF10});                                 // saved: the screen closes
  EXPECT_EQ(tables_interface(), 29004);
  EXPECT_EQ(I::cDeptMode.get(interface_record()), 'C');
  EXPECT_EQ(account(6), "4000");

  rec::Cust::Bytes c{};
  rec::Cust::caCustNo.set(c, "C100");
  insert(kFileCust, c);
  type("N");
  keys({key::kF10, key::kEnter});                    // the question: keep them
  run_screen();
  EXPECT_TRUE(seen("Customers are on file with their departments"));
  EXPECT_EQ(I::cDeptMode.get(interface_record()), 'C');
}

TEST_F(Interface, TheModeCannotTakeCustomersOnFile) {
  rec::Cust::Bytes c{};
  rec::Cust::caCustNo.set(c, "C100");
  insert(kFileCust, c);
  type("C");
  keys({key::kF10, key::kEnter});
  run_screen();
  EXPECT_TRUE(seen("cannot be kept by customer"));
  EXPECT_NE(I::cDeptMode.get(interface_record()), 'C');
}

// Each case: the accounts typed from field 2, and the message.
TEST_F(Interface, AccountRules) {
  struct Case {
    std::initializer_list<const char*> accounts;
    const char* message;
  };
  const Case cases[] = {
      {{"D"}, "cannot be an"},                                             // 681
      {{"4000"}, "is a General account"},                                  // 689
      {{"3100", "1100", "2100", nullptr, "1200"}, "is a General account"}, // 689: no departments
      {{"3100", "NOSUCH"}, "no account with that number"},                 // 645
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    mastertest::seen_screens().clear();
    type_accounts(c.accounts);
    keys({key::kF10, key::kEnter});
    run_screen();
    EXPECT_TRUE(seen(c.message)) << last_screen();
    EXPECT_EQ(account(1), "");
  }
}

// Interface account 3 again as account 9: 703 with the cursor on field 10,
// where emptying the field lets the save go through.
TEST_F(Interface, ARepeatedAccountIsRefusedWhereItRepeats) {
  type_accounts({"3100", "1100", "2100", nullptr, nullptr, nullptr, nullptr, nullptr, "2100"});
  keys({key::kF10, key::kEnter, key::kCtrlBackspace, key::kF10});
  EXPECT_EQ(tables_interface(), 29004);
  EXPECT_TRUE(seen("Interface account 3 cannot be used again"));
  EXPECT_EQ(account(3), "2100");
  EXPECT_EQ(account(9), "");
}

class InterfaceStations : public tablestest::TwoStations {};

// B takes a document number while A sits on the screen; A's save keeps it.
TEST_F(InterfaceStations, ASaveKeepsTheCounterTheOtherStationAdvanced) {
  add_account("3100", 1, "", chart::kCapital);
  InterfaceRecord before = interface_record();
  set_interface_counter(before, 6, 1041);
  put_setting(kKindInterface, before);
  when_shown("Departments kept by", [this] { return advance_counter(6); });
  keys({key::kEnter});
  type("3100");
  keys({key::kF10, key::kEsc});
  EXPECT_EQ(tables_interface(), 29004);
  EXPECT_EQ(done_, 0);
  InterfaceRecord after = interface_record();
  EXPECT_EQ(interface_counter(after, 6), 1042);
  EXPECT_EQ(trimmed(interface_account(after, 1)), "3100");
}

}  // namespace
