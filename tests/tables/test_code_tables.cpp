// The code tables on the headless console: the terms, price-book, tax,
// message, billing and purchase code screens, their rules and lookups.
#include <gtest/gtest.h>

#include "modules/masters/tables.h"
#include "tests/tables/tables_fixture.h"

namespace {

namespace key = plat::key;

class CodeTables : public tablestest::Tables {
 protected:
  // Opens a code on the screen: types it and leaves the field.
  static void open_code(std::string_view code) {
    type(code);
    keys({key::kEnter});
  }
  static void show_screens() {
    for (auto& s : mastertest::seen_screens()) std::cout << s << "\n-----\n";
  }
  template <size_t N>
  bool stored(int file, std::string_view code, std::array<uint8_t, N>& r) {
    return find(file, code, 6, r);
  }
  void set_interface(int k, std::string_view number) {
    InterfaceRecord r = interface_record();
    set_interface_account(r, k, number);
    put_setting(kKindInterface, r);
  }
};

// ---- Terms ----------------------------------------------------------------------------------

TEST_F(CodeTables, DueDaysPastThirtyBecomeTheLastDay) {
  open_code("EOM");
  type("D");                       // Day of Month
  keys({key::kEnter});
  type("2");
  keys({key::kEnter});
  type("10");
  keys({key::kEnter});
  type("45");                      // becomes L
  keys({key::kEnter, key::kF10});
  open_code("M30");
  type("D");
  keys({key::kEnter, key::kEnter});
  type("5");
  keys({key::kEnter});
  type("30");                      // stays 30 on the screen
  keys({key::kEnter, key::kF10, key::kEsc});
  EXPECT_EQ(tables_terms(), 29004);
  EXPECT_TRUE(seen("Due day       30"));
  EXPECT_TRUE(seen("Due day       L "));

  rec::Term::Bytes r{};
  ASSERT_TRUE(stored(kFileTerm, "EOM", r));
  EXPECT_EQ(rec::Term::cKind.get(r), 'D');
  EXPECT_FLOAT_EQ(rec::Term::fDiscount.get(r), 2);
  EXPECT_EQ(rec::Term::iDiscDay.get(r), 10);
  EXPECT_EQ(rec::Term::iDueDay.get(r), 99);
  EXPECT_EQ(rec::Term::iDueDays.get(r), 0);
  ASSERT_TRUE(stored(kFileTerm, "M30", r));
  EXPECT_EQ(rec::Term::iDueDay.get(r), 99);
  EXPECT_EQ(rec::Term::iDiscDay.get(r), 5);
}

// Each case a due day or discount day typed, and the message that keeps it.
TEST_F(CodeTables, DayOfMonthFieldsRefuseWhatIsNoDay) {
  struct Case {
    const char* discount_day;
    const char* due_day;
    const char* message;
  };
  const Case cases[] = {
      {"32", "15", "discount day is a day of the month"},   // 744
      {"10", "1X", "due day is a day of the month"},        // 740
      {"10", "0", "Type the day of the month the"},         // 641
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.due_day);
    mastertest::seen_screens().clear();
    open_code("BAD");
    type("D");
    keys({key::kEnter, key::kEnter});
    type(c.discount_day);
    keys({key::kEnter});
    clear_field();
    type(c.due_day);
    keys({key::kF10, key::kEnter, key::kEsc});
    EXPECT_EQ(tables_terms(), 29004);
    EXPECT_TRUE(seen(c.message)) << last_screen();
    rec::Term::Bytes r{};
    EXPECT_FALSE(stored(kFileTerm, "BAD", r));
  }
}

// Switching the kind carries the values over; "L" back to days is 0.
TEST_F(CodeTables, ChangingTheKindCarriesTheValues) {
  open_code("T1");
  keys({key::kEnter});             // Number of Days
  type("1.5");
  keys({key::kEnter});
  type("10");
  keys({key::kEnter});
  type("30");
  keys({key::kShiftTab, key::kShiftTab, key::kShiftTab});
  type("D");                        // to Day of Month: 1.5, 10, 30
  keys({key::kF10, key::kEsc});
  EXPECT_EQ(tables_terms(), 29004);
  rec::Term::Bytes r{};
  ASSERT_TRUE(stored(kFileTerm, "T1", r));
  EXPECT_EQ(rec::Term::cKind.get(r), 'D');
  EXPECT_FLOAT_EQ(rec::Term::fDiscount.get(r), 1.5f);
  EXPECT_EQ(rec::Term::iDiscDay.get(r), 10);
  EXPECT_EQ(rec::Term::iDueDay.get(r), 99);
}

// ---- Price books ------------------------------------------------------------------------------

TEST_F(CodeTables, PriceBookQuantitiesRiseStrictly) {
  open_code("PB1");
  type("Retail");
  keys({key::kEnter, key::kEnter});        // rounding: Penny
  type("0");
  keys({key::kEnter});
  type("9.5");
  keys({key::kEnter});
  type("10");
  keys({key::kEnter});
  type("9");
  keys({key::kEnter});
  type("20");
  keys({key::kEnter});
  type("8");
  keys({key::kEnter});
  type("15");                              // below level 2's 20: 728
  keys({key::kEnter, key::kEnter});
  clear_field();
  type("30");
  keys({key::kEnter});
  type("7");
  keys({key::kF10, key::kEsc});
  EXPECT_EQ(tables_price(), 29004);
  EXPECT_TRUE(seen("must be larger")) << last_screen();
  rec::PrBk::Bytes r{};
  ASSERT_TRUE(stored(kFilePrBk, "PB1", r));
  EXPECT_EQ(rec::PrBk::cRounding.get(r), 'P');
  const int32_t quantities[] = {0, 10, 20, 30, 0};
  const float values[] = {9.5f, 9, 8, 7, 0};
  for (size_t l = 0; l < 5; ++l) {
    EXPECT_EQ(rec::PrBk::lBreak[l].get(r), quantities[l]) << l;
    EXPECT_FLOAT_EQ(rec::PrBk::fLevel[l].get(r), values[l]) << l;
  }
}

// A level emptied with Up lets level 1 take a quantity above a later
// level; F10 finds it.
TEST_F(CodeTables, SavingChecksTheQuantitiesAgain) {
  rec::PrBk::Bytes book{};
  new_code_record(CodeTable::kPrice, book);
  rec::PrBk::caPBNo.set(book, "PB2");
  for (size_t l = 0; l < 3; ++l) rec::PrBk::lBreak[l].set(book, int32_t(10 * (l + 1)));
  insert(kFilePrBk, book);
  open_code("PB2");
  keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter});   // description, rounding, level 1
  clear_field();
  type("0");                                // level 2 unused, left upwards
  keys({key::kUp, key::kUp});               // level 1's value, then its quantity
  clear_field();
  type("50");                               // nothing in use right below it
  keys({key::kF10, key::kEnter, key::kEsc});
  EXPECT_EQ(tables_price(), 29004);
  EXPECT_TRUE(seen("must be larger")) << last_screen();
  ASSERT_TRUE(stored(kFilePrBk, "PB2", book));
  EXPECT_EQ(rec::PrBk::lBreak[0].get(book), 10);
}

// ---- Tax codes and billing codes: their accounts ---------------------------------------------

class CodeAccounts : public CodeTables {
 protected:
  void SetUp() override {
    CodeTables::SetUp();
    if (HasFatalFailure()) return;
    add_account("1000", 1, "", chart::kAsset, 'G');
    add_account("2100", 2, "1000");
    add_account("2200", 2, "1000");
    add_account("2300", 2, "1000");
    add_account("4000", 2, "1000");
    add_account("D", 1, "", chart::kOtherDr);
    set_interface(3, "2300");
  }
};

TEST_F(CodeAccounts, TaxAccountsAreDetailAccountsOutsideTheInterface) {
  struct Case {
    const char* first;
    const char* second;
    const char* message;   // nullptr: saved
  };
  const Case cases[] = {
      {"2100", "2200", nullptr},
      {"2300", "2200", "interface account 3"},          // 687
      {"2100", "D", "cannot be a tax"},                 // 685
      {"1000", "2200", "is a General account"},         // 689
      {"2100", "9999", "no account with that number"},  // 645
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + std::string(" ") + c.second);
    mastertest::seen_screens().clear();
    std::string code = "TX" + std::to_string(++n);
    open_code(code);
    type("7.25");
    keys({key::kEnter});
    type(c.first);
    keys({key::kEnter});
    type(c.second);
    keys({key::kF10});
    if (c.message) keys({key::kEnter});
    keys({key::kEsc});
    EXPECT_EQ(tables_tax(), 29004);
      rec::TxTb::Bytes r{};
    EXPECT_EQ(stored(kFileTxTb, code, r), c.message == nullptr);
    if (c.message) {
      EXPECT_TRUE(seen(c.message)) << last_screen();
    } else {
      EXPECT_FLOAT_EQ(rec::TxTb::fRate.get(r), 7.25f);
      EXPECT_EQ(rec::TxTb::caTaxAcct2.get(r), "2200");
    }
  }
}

TEST_F(CodeAccounts, ABillingCodeNeedsADetailAccountEvenOnF10) {
  open_code("SVC");
  type("Service call");
  keys({key::kEnter});
  type("1000");                       // a General account, F10 at once
  keys({key::kF10, key::kEnter});
  clear_field();
  type("2300");                       // interface account 3
  keys({key::kF10, key::kEnter});
  clear_field();
  type("D");
  keys({key::kF10, key::kEnter});
  clear_field();
  type("4000");
  keys({key::kEnter, key::kEnter, key::kEnter});
  type("125.5");
  keys({key::kF10, key::kEsc});
  EXPECT_EQ(edit_billing_codes(), 29004);
  EXPECT_TRUE(seen("is a General account"));
  EXPECT_TRUE(seen("interface account 3"));
  EXPECT_TRUE(seen("cannot be the"));
  rec::BICd::Bytes r{};
  ASSERT_TRUE(stored(kFileBICd, "SVC", r));
  EXPECT_EQ(rec::BICd::caAcctNo.get(r), "4000");
  EXPECT_EQ(rec::BICd::cOption1.get(r), 'Y');   // a new code: Yes, No
  EXPECT_EQ(rec::BICd::cOption2.get(r), 'N');
  EXPECT_DOUBLE_EQ(rec::BICd::dAmount.get(r), 125.5);
  rec::POCd::Bytes p{};
  EXPECT_FALSE(stored(kFilePOCd, "SVC", p));
}

// A stored code whose account became General shows with message 689;
// the reserved bytes survive a save; purchase codes are their own file.
TEST_F(CodeAccounts, AStoredCodeShowsItsAccountsMessage) {
  rec::POCd::Bytes p{};
  new_code_record(CodeTable::kPurchase, p);
  rec::POCd::caCodeNo.set(p, "FRT");
  rec::POCd::caAcctNo.set(p, "1000");
  for (int i = 58; i < 64; ++i) p[size_t(i)] = uint8_t(i);
  insert(kFilePOCd, p);
  open_code("FRT");
  keys({key::kEnter});                  // the message as the code is shown
  keys({key::kEnter});
  clear_field();
  type("4000");
  keys({key::kF10, key::kEsc});
  EXPECT_EQ(edit_purchase_codes(), 29004);
  EXPECT_TRUE(seen("is a General account"));
  EXPECT_TRUE(seen("Purchase Code"));
  ASSERT_TRUE(stored(kFilePOCd, "FRT", p));
  EXPECT_EQ(rec::POCd::caAcctNo.get(p), "4000");
  for (int i = 58; i < 64; ++i) EXPECT_EQ(p[size_t(i)], uint8_t(i));
}

// F6 deletes only the code that was opened as existing: a code typed over
// it and not yet opened beeps, a blank code gives 629; both codes stay.
TEST_F(CodeAccounts, DeleteActsOnlyOnTheCodeOpened) {
  rec::BICd::Bytes r{};
  new_code_record(CodeTable::kBilling, r);
  rec::BICd::caCodeNo.set(r, "A1");
  rec::BICd::caAcctNo.set(r, "4000");
  insert(kFileBICd, r);
  open_code("A1");
  keys({key::kShiftTab});
  clear_field();
  type("ZZ");
  keys({key::kF6});                     // typed, not opened: nothing asked
  clear_field();
  keys({key::kF6, key::kEnter});        // blank: 629
  keys({key::kEsc});
  EXPECT_EQ(edit_billing_codes(), 29004);
  EXPECT_TRUE(seen("Type a code first"));
  EXPECT_FALSE(seen("Delete this code?"));
  EXPECT_TRUE(stored(kFileBICd, "A1", r));
}

// Interface accounts 4 and 5 are refused for billing codes only; 2 and 3
// for both kinds.
TEST_F(CodeAccounts, InterfaceAccountsFourAndFiveRefuseOnlyBillingCodes) {
  set_interface(2, "2100");
  set_interface(4, "2200");
  set_interface(5, "4000");
  struct Case {
    CodeTable kind;
    const char* account;
    const char* message;   // nullptr: saved
  };
  const Case cases[] = {
      {CodeTable::kBilling, "2100", "interface account 2"},
      {CodeTable::kBilling, "2200", "interface account 4"},
      {CodeTable::kBilling, "4000", "interface account 5"},
      {CodeTable::kPurchase, "2100", "interface account 2"},
      {CodeTable::kPurchase, "2200", nullptr},
      {CodeTable::kPurchase, "4000", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    bool billing = c.kind == CodeTable::kBilling;
    SCOPED_TRACE(std::string(billing ? "billing " : "purchase ") + c.account);
    mastertest::seen_screens().clear();
    std::string code = "C" + std::to_string(++n);
    open_code(code);
    keys({key::kEnter});
    type(c.account);
    keys({key::kF10});
    if (c.message) keys({key::kEnter});
    keys({key::kEsc});
    EXPECT_EQ(billing ? edit_billing_codes() : edit_purchase_codes(), 29004);
    rec::BICd::Bytes r{};
    EXPECT_EQ(stored(billing ? kFileBICd : kFilePOCd, code, r), c.message == nullptr);
    if (c.message) EXPECT_TRUE(seen(c.message)) << last_screen();
  }
}

// Without the Interface record F10 shows the status and saves nothing.
TEST_F(CodeAccounts, AnUnreadableInterfaceRecordStopsTheSave) {
  {
    RecordFile general;
    ASSERT_EQ(general.open(kFileGnrl, kInterfaceLength), 0);
    InterfaceRecord r{};
    uint8_t k[kGeneralKeyLength] = {};
    std::memcpy(k, kKindInterface, 15);
    ASSERT_EQ(general.read(kOpGetEqual, r, k), 0);
    ASSERT_EQ(general.write(kOpDelete, r, k), 0);
  }
  open_code("SVC");
  keys({key::kEnter});
  type("4000");
  keys({key::kF10, key::kEnter, key::kEsc});
  EXPECT_EQ(edit_billing_codes(), 29004);
  rec::BICd::Bytes r{};
  EXPECT_FALSE(stored(kFileBICd, "SVC", r));
}

// ---- Messages: the lookup's add, the menu's delete ------------------------------------------

TEST_F(CodeTables, TheLookupAddsAndTheMenuScreenDeletes) {
  keys({key::kF8});                           // a new message on its screen
  open_code("M1");
  type("Thank you for your business");
  keys({key::kF10, key::kEnter});             // saved and closed; Enter takes it
  rec::Msgs::Bytes chosen{};
  {
    RecordFile messages;
    ASSERT_EQ(messages.open(kFileMsgs, int(rec::Msgs::kLength)), 0);
    ASSERT_TRUE(code_lookup(CodeTable::kMessages, chosen, messages.handle(), {5, 13, 13, 55}, true));
  }
  EXPECT_EQ(rec::Msgs::caMsgNo.get(chosen), "M1");
  EXPECT_EQ(rec::Msgs::caDescription.get(chosen), "Thank you for your business");

  open_code("M1");
  keys({key::kShiftTab});
  clear_field();
  keys({key::kF6, key::kEnter});              // a blank code: 632, even here
  type("M1");
  keys({key::kEnter, key::kF6, key::kEnter, key::kEsc});   // deleted
  mastertest::seen_screens().clear();
  EXPECT_EQ(tables_messages(), 29004);
  EXPECT_TRUE(seen("Type a message code first"));
  rec::Msgs::Bytes r{};
  EXPECT_FALSE(stored(kFileMsgs, "M1", r));
}

}  // namespace
