// Edit > Customers and Edit > Vendors on the headless console over a real
// record manager: the new-record template, the code rules, deleting, the
// lookup order, and the balance setup (its lines, its checks before
// anything is written, its posting and counters).
#include <gtest/gtest.h>

#include "modules/masters/customers.h"
#include "platform/keys_bios.h"
#include "tests/support/master_company.h"

namespace {

using Cu = rec::Cust;
using Ve = rec::Vend;
using O = rec::AROP;
namespace key = plat::key;

class Parties : public mastertest::Company {
 protected:
  void SetUp() override {
    mastertest::Company::SetUp();
    if (HasFatalFailure()) return;
    add_account("1100", 1, "", chart::kAsset);        // receivables: interface account 2
    add_account("2100", 1, "", chart::kLiability);    // payables: 3
    for (const char* n : {"4100", "4200", "4300", "4400", "4500"}) add_account(n, 1, "", chart::kRevenue);
    set_interface({{2, "1100"}, {3, "2100"}, {6, "4100"}, {7, "4200"}, {8, "4300"}, {9, "4400"}, {10, "4500"}});
    rec::Term::Bytes terms{};
    rec::Term::caTermNo.set(terms, "NET30");
    rec::Term::cKind.set(terms, 'N');
    rec::Term::fDiscount.set(terms, 2.0f);
    rec::Term::iDiscDays.set(terms, 10);
    rec::Term::iDueDays.set(terms, 30);
    insert(kFileTerm, terms);
    rec::TxTb::Bytes tax{};
    rec::TxTb::caTaxNo.set(tax, "T1");
    insert(kFileTxTb, tax);
    rec::Msgs::Bytes message{};
    rec::Msgs::caMsgNo.set(message, "M1");
    insert(kFileMsgs, message);
  }

  void set_interface(std::initializer_list<std::pair<int, const char*>> accounts, int lookup_order = 1) {
    RecordFile general;
    ASSERT_EQ(general.open(kFileGnrl, kGeneralLongestRecord), 0);
    InterfaceRecord r{};
    ASSERT_EQ(get_setting_record(kKindInterface, r.data(), kInterfaceLength, general.handle()), 0);
    for (auto [k, number] : accounts) set_interface_account(r, k, number);
    rec::Interface::cLookupCustVend.set(r, uint8_t(lookup_order));
    ASSERT_EQ(write_setting_record(kKindInterface, r.data(), kInterfaceLength, general.handle()), 0);
  }
  template <typename Record>
  static void insert(int file, Record& r) {
    RecordFile f;
    ASSERT_EQ(f.open(file, int(r.size())), 0);
    uint8_t k[kKeyBufferLength] = {};
    ASSERT_EQ(f.write(kOpInsert, r, k), 0);
  }
  static void add_customer(std::string_view number, std::string_view name, char kind = 'O') {
    CustomerRecord r = new_customer_record();
    Cu::caCustNo.set(r, number);
    Cu::caName.set(r, name);
    Cu::cAcctKind.set(r, uint8_t(kind));
    Cu::caTermNo.set(r, "NET30");
    Cu::caTaxNo.set(r, "T1");
    insert(kFileCust, r);
  }
  static void add_open_item(int file, std::string_view owner, std::string_view document) {
    O::Bytes r{};
    O::caOwner.set(r, owner);
    O::caDocNo.set(r, document);
    O::cDocType.set(r, 'I');
    O::dAmount.set(r, 10);
    insert(file, r);
  }
  template <typename R>
  static typename R::Bytes stored(int file, std::string_view number) {
    typename R::Bytes r{};
    RecordFile f;
    EXPECT_EQ(f.open(file, int(r.size())), 0);
    char k[11];
    put_text(reinterpret_cast<uint8_t*>(k), 11, number);
    EXPECT_EQ(f.read(kOpGetEqual, r, k), 0) << number;
    return r;
  }
  static std::vector<O::Bytes> open_items(int file) {
    std::vector<O::Bytes> items;
    RecordFile f;
    EXPECT_EQ(f.open(file, int(O::kLength)), 0);
    O::Bytes r{};
    for (int op = kOpStepFirst; f.read(op, r) == 0; op = kOpStepNext) items.push_back(r);
    return items;
  }

  static void open_number(std::string_view number) {
    type(number);
    keys({key::kEnter});
  }
  static void enters(int n) {
    for (int i = 0; i < n; ++i) keys({key::kEnter});
  }
  // A setup line: document, type (nullptr keeps "I"), amount; the date,
  // terms, due date and discount as proposed.
  static void line(std::string_view document, const char* type_letter, std::string_view amount,
                   const char* date = nullptr) {
    type(document);
    keys({key::kEnter});
    if (type_letter) type(type_letter);
    keys({key::kEnter});
    if (date) {
      keys({key::kCtrlBackspace});
      type(date);
    }
    keys({key::kEnter});
    type(amount);
    enters(4);
  }
  void run_customers() {
    keys({key::kEsc});
    EXPECT_EQ(edit_customers(), 29004);
  }
  void run_vendors() {
    keys({key::kEsc});
    EXPECT_EQ(edit_vendors(), 29004);
  }
};

// Two new customers one after the other: the second starts with the first
// one's city, state, terms, tax and the start of its telephone.
TEST_F(Parties, ANewCustomerStartsFromTheOneSavedBefore) {
  open_number("C1");
  type("First Customer");
  enters(3);
  type("Springfield");
  keys({key::kEnter});
  type("IL");
  enters(2);
  type("555-1234");
  enters(6);                       // contact, telephone 2, fax, kind, class: to the terms
  type("NET30");
  keys({key::kEnter});
  type("T1");
  keys({key::kF10});
  open_number("C2");
  type("Second Customer");
  keys({key::kF10});
  run_customers();
  CustomerRecord second = stored<Cu>(kFileCust, "C2");
  EXPECT_EQ(Cu::caName.get(second), "Second Customer");
  EXPECT_EQ(Cu::caCity.get(second), "Springfield");
  EXPECT_EQ(Cu::caState.get(second), "IL");
  EXPECT_EQ(Cu::caTermNo.get(second), "NET30");
  EXPECT_EQ(Cu::caTaxNo.get(second), "T1");
  EXPECT_EQ(Cu::caPhone.get(second), "555-1");
  EXPECT_EQ(Cu::cAcctKind.get(second), 'O');
  EXPECT_EQ(Cu::cClass.get(second), ' ');
  EXPECT_EQ(Cu::caDeptNo.raw(second), "     ");
}

// The codes must be in their tables, except for a cash customer, which
// has no balance setup either.
TEST_F(Parties, CodesAreCheckedExceptForCashAccounts) {
  struct Case {
    const char* number;
    const char* kind;      // the letter typed into the account kind
    const char* terms;
    const char* tax;
    const char* message;
    const char* refusal;   // nullptr: saved
  };
  const Case cases[] = {
      {"K1", "O", "NOPE", "T1", "", "no terms code"},               // 650
      {"K2", "O", "NET30", "NOPE", "", "no tax code"},              // 651
      {"K3", "O", "NET30", "T1", "NOPE", "no statement message"},   // 652
      {"K4", "C", "NOPE", "NOPE", "", nullptr},                     // cash: no terms or tax needed
      {"K5", "B", "NET30", "T1", "M1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    mastertest::seen_screens().clear();
    open_number(c.number);
    enters(10);                    // to the account kind
    type(c.kind);
    enters(2);
    type(c.terms);
    keys({key::kEnter});
    type(c.tax);
    keys({key::kEnter});
    type(c.message);
    keys({key::kF10});
    if (c.refusal) keys({key::kEnter});
    run_customers();
    if (c.refusal) {
      EXPECT_TRUE(seen(c.refusal)) << last_screen();
    }
    CustomerRecord r{};
    RecordFile f;
    ASSERT_EQ(f.open(kFileCust, int(r.size())), 0);
    char k[11];
    put_text(reinterpret_cast<uint8_t*>(k), 11, c.number);
    EXPECT_EQ(f.read(kOpGetEqual, r, k) == 0, c.refusal == nullptr);
  }
  EXPECT_EQ(Cu::cAcctKind.get(stored<Cu>(kFileCust, "K4")), 'C');
  EXPECT_EQ(Cu::cAcctKind.get(stored<Cu>(kFileCust, "K5")), 'B');
  mastertest::seen_screens().clear();
  open_number("K4");
  keys({key::kF7, key::kEnter});
  run_customers();
  EXPECT_TRUE(seen("cash account has no balance to set up")) << last_screen();
}

TEST_F(Parties, DeleteRulesAndContactsGoWithTheVendor) {
  for (const char* v : {"V1", "V2"}) {
    VendorRecord r = new_vendor_record();
    Ve::caVendNo.set(r, v);
    Ve::caTermNo.set(r, "NET30");
    Ve::caTaxNo.set(r, "T1");
    insert(kFileVend, r);
    ContactRecord c{};
    new_contact(c, v);
    rec::GnrA::caContact.set(c, std::string("Contact of ") + v);
    insert(kFileVenA, c);
  }
  add_open_item(kFileAPOP, "V1", "BILL1");
  open_number("V1");
  keys({key::kF6, key::kEnter});   // refused: an open item
  keys({key::kCtrlBackspace});
  open_number("V2");
  keys({key::kF6, key::kEnter});   // Delete
  run_vendors();
  EXPECT_TRUE(seen("This vendor has open items")) << last_screen();
  EXPECT_EQ(count_records(kFileVend, int(Ve::kLength)), 1);
  EXPECT_EQ(count_records(kFileVenA, kContactLength), 1);   // V1's stays, V2's went with it
}

TEST_F(Parties, TheLookupFollowsTheInterfaceRecordsOrder) {
  add_customer("A100", "Zeta Traders");
  add_customer("B200", "Alpha Supplies");
  set_interface({}, 2);            // name order
  keys({key::kF5, key::kEnter});   // the first in name order is opened
  run_customers();
  bool opened = false;
  for (const std::string& s : mastertest::seen_screens())
    if (s.find("Customer number : B200") != std::string::npos) opened = true;
  EXPECT_TRUE(opened) << last_screen();
}

// ---- The balance setup -------------------------------------------------------------------

// One invoice of 100.00 and a credit memo of 30.00: 70.00 on interface
// account 2 and against "D", the balance raised by 70.00, one invoice and
// the total added to the counters already there.
TEST_F(Parties, ASetupPostsItsTotalAndAddsToTheCounters) {
  add_customer("C4", "Setup Customer");
  {
    RecordFile f;
    ASSERT_EQ(f.open(kFileCust, int(Cu::kLength)), 0);
    CustomerRecord r{};
    char k[11];
    put_text(reinterpret_cast<uint8_t*>(k), 11, "C4");
    ASSERT_EQ(f.read(kOpGetEqual, r, k), 0);
    Cu::lCount1[2].set(r, 5);
    Cu::lCount3[2].set(r, 1000);
    ASSERT_EQ(f.write(kOpUpdate, r, k), 0);
  }
  open_number("C4");
  keys({key::kF7});
  line("INV1", nullptr, "100");
  line("CR1", "C", "30");
  line("OLD1", nullptr, "5", "121525");     // 12/15/25, before the fiscal year: an opening invoice
  keys({key::kF10});
  run_customers();
  std::vector<O::Bytes> items = open_items(kFileAROP);
  ASSERT_EQ(items.size(), 3u);
  for (const O::Bytes& i : items) {
    EXPECT_EQ(O::caOwner.get(i), "C4");
    EXPECT_EQ(O::cItemType.get(i), 'P');
    EXPECT_EQ(O::lSetupDate.get(i), kWorkingDate);
    EXPECT_EQ(text_at(i, 30, 11), std::string(10, ' '));
    EXPECT_EQ(O::caTermNo.get(i), "NET30");
    if (O::caDocNo.get(i) == "CR1") {
      EXPECT_EQ(O::cDocType.get(i), 'C');
      EXPECT_DOUBLE_EQ(O::dDiscount.get(i), 0);      // a credit memo carries none
    } else if (O::caDocNo.get(i) == "INV1") {
      EXPECT_DOUBLE_EQ(O::dDiscount.get(i), 2.0);    // 2 % of 100.00
      EXPECT_EQ(O::lDueDate.get(i), 20260413);       // 30 days on
    } else {
      EXPECT_EQ(O::lDocDate.get(i), 20251215);
    }
  }
  EXPECT_DOUBLE_EQ(balance("1100"), 75);
  EXPECT_DOUBLE_EQ(balance("D"), -75);
  EXPECT_EQ(count_records(kFileGLTH, int(rec::GLTH::kLength)), 1);
  CustomerRecord c = stored<Cu>(kFileCust, "C4");
  EXPECT_DOUBLE_EQ(Cu::dCurBal.get(c), 75);
  EXPECT_DOUBLE_EQ(Cu::dTotal2.get(c), 75);
  EXPECT_EQ(Cu::lCount1[2].get(c), 7);      // 5 and two invoices
  EXPECT_EQ(Cu::lCount3[2].get(c), 1075);
}

TEST_F(Parties, AVendorSetupCreditsThePayablesAndAZeroTotalPostsNoEntry) {
  VendorRecord v = new_vendor_record();
  Ve::caVendNo.set(v, "V9");
  Ve::caTermNo.set(v, "NET30");
  Ve::caTaxNo.set(v, "T1");
  insert(kFileVend, v);
  open_number("V9");
  keys({key::kF7});
  line("B1", nullptr, "100");
  line("DM1", "D", "30");           // a debit memo reduces what is owed
  keys({key::kF10});
  run_vendors();
  EXPECT_DOUBLE_EQ(balance("2100"), 70);   // credited: a liability's balance rises
  EXPECT_DOUBLE_EQ(balance("D"), 70);
  EXPECT_DOUBLE_EQ(Ve::dCurBal.get(stored<Ve>(kFileVend, "V9")), 70);

  add_customer("C5", "Even Customer");
  open_number("C5");
  keys({key::kF7});
  line("I50", nullptr, "50");
  line("C50", "C", "50");
  keys({key::kF10});
  run_customers();
  EXPECT_EQ(open_items(kFileAROP).size(), 2u);
  EXPECT_EQ(count_records(kFileGLTH, int(rec::GLTH::kLength)), 1);   // the vendor's only
  RecordFile journal;
  ASSERT_EQ(journal.open(kFileGLJL, int(rec::GLJL::kLength)), 0);
  rec::GLJL::Bytes counter{};
  char jk[7] = "SU    ";
  ASSERT_EQ(journal.read(kOpGetEqual, counter, jk), 0);
  EXPECT_EQ(rec::GLJL::lLastEntry.get(counter), 1);                  // no number taken
  EXPECT_EQ(Cu::lCount1[2].get(stored<Cu>(kFileCust, "C5")), 1);
}

// Nothing is written when a line is refused at F10 or the posting fails;
// the window keeps the lines.
TEST_F(Parties, RefusedSetupsWriteNothingAndKeepTheLines) {
  add_customer("C6", "Careful Customer");
  add_open_item(kFileAROP, "C6", "INV9");
  struct Case {
    const char* first;
    const char* second;
    const char* date;      // of the second line
    const char* message;
  };
  const Case cases[] = {
      {"INV8", "INV9", nullptr, "This document number is there already"},   // an open item
      {"INV7", "INV7", nullptr, "This document number is there already"},   // twice in the list
      {"INV6", "INV5", "041526", "after the"},                              // after the working period
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    mastertest::seen_screens().clear();
    open_number("C6");
    keys({key::kF7});
    line(c.first, nullptr, "10");
    if (c.date) {
      type(c.second);
      keys({key::kEnter, key::kEnter, key::kCtrlBackspace});
      type(c.date);
      keys({key::kEnter, key::kEnter});   // refused at the field; the line edited again
      keys({key::kEsc});
    } else {
      line(c.second, nullptr, "20");
      keys({key::kF10, key::kEnter, key::kEsc});
    }
    keys({key::kCtrlBackspace});
    run_customers();
    EXPECT_TRUE(seen(c.message)) << last_screen();
  }
  // The receivables account gone: the posting fails inside its
  // transaction, the window stays with its lines.
  {
    char k[11];
    chart::number_key("1100", k);
    chart::AccountRecord a = account("1100");
    ASSERT_EQ(write_record(int(a.size()), a.data(), k, accounts_.handle(), kOpDelete), 0);
  }
  mastertest::seen_screens().clear();
  open_number("C6");
  keys({key::kF7});
  line("INV4", nullptr, "10");
  keys({key::kF10, key::kEnter});   // the message
  keys({key::kEsc, key::kCtrlBackspace});
  run_customers();
  EXPECT_TRUE(seen("INV4")) << "the line stays in the window";
  EXPECT_EQ(open_items(kFileAROP).size(), 1u);   // the one from before only
  EXPECT_EQ(count_records(kFileGLTH, int(rec::GLTH::kLength)), 0);
  EXPECT_DOUBLE_EQ(Cu::dCurBal.get(stored<Cu>(kFileCust, "C6")), 0);
}

}  // namespace
