// Edit > Accounts on the headless console over a real record manager: the
// tree rules, the new/existing marks, the delete rules, the bank record,
// the balance entry, the history window, the account lookup, and saves
// while a second work station posts to the same accounts.
#include <gtest/gtest.h>

#include <functional>

#include "modules/masters/accounts.h"
#include "modules/masters/ledger.h"
#include "platform/keys_bios.h"
#include "tests/support/master_company.h"
#include "tests/support/two_stations.h"

namespace {

using A = rec::Acct;
namespace key = plat::key;

// Keys are queued, not acted on at once: a test lines up its whole session and the screen reads it
// inside run_screen. One key too many or too few therefore shifts everything queued behind it.
class Accounts : public mastertest::Company {
 protected:
  // Runs Edit > Accounts over the keys pushed before (Esc at the end).
  void run_screen() {
    keys({key::kEsc});
    EXPECT_EQ(edit_accounts(), 29004);
  }
  // Types a number into field 1 and opens it.
  static void open_number(std::string_view number) {
    type(number);
    keys({key::kEnter});
  }
  static void clear_field() { keys({key::kCtrlBackspace}); }
};

// ---- Adding accounts -------------------------------------------------------------------

TEST_F(Accounts, AddsAGeneralAccountAndABankAccountBelowIt) {
  open_number("1000");
  type("Assets");
  keys({key::kF10});                        // General, level 1, Asset
  open_number("1100");
  type("Main bank");
  keys({key::kEnter});
  type("D");                                // Detail
  keys({key::kEnter});
  type("2");                                // level 2: the general account opens
  keys({key::kEnter});
  type("1000");
  keys({key::kEnter});                      // the type comes from 1000
  type("REF1");
  keys({key::kEnter});
  type("Y");                                // a bank account
  keys({key::kF10});
  run_screen();

  // Account 1000 was saved by F10 straight after its name, so its other fields show what a new
  // record starts with: General, level 1, type Asset, not a bank account.
  chart::AccountRecord top = account("1000");
  EXPECT_EQ(A::caName.get(top), "Assets");
  EXPECT_EQ(A::cGenDet.get(top), 'G');
  EXPECT_EQ(A::cLevel.get(top), '1');
  // raw gives all ten stored characters, while get leaves out the padding. An account without a
  // general account holds blanks there.
  EXPECT_EQ(A::caGenAcctNo.raw(top), std::string(10, ' '));
  EXPECT_EQ(A::caTypeDesc.get(top), "Asset");
  EXPECT_EQ(A::cBank.get(top), 'N');
  chart::AccountRecord bank_account = account("1100");
  EXPECT_EQ(A::cGenDet.get(bank_account), 'D');
  EXPECT_EQ(A::cLevel.get(bank_account), '2');
  EXPECT_EQ(A::caGenAcctNo.get(bank_account), "1000");
  EXPECT_EQ(A::cAcctType.get(bank_account), chart::kAsset);
  EXPECT_EQ(A::caAcctRef.get(bank_account), "REF1");
  EXPECT_EQ(A::cBank.get(bank_account), 'Y');

  // Saving an account with "Y" in the bank field also creates a record in the bank file, under the
  // same number and with the account's name.
  RecordFile bank;
  ASSERT_EQ(bank.open(kFileBank, int(rec::Bank::kLength)), 0);
  rec::Bank::Bytes b{};
  char k[11];
  chart::number_key("1100", k);
  ASSERT_EQ(bank.read(kOpGetEqual, b, k), 0);
  EXPECT_EQ(rec::Bank::cBankFlag.get(b), 'N');
  EXPECT_EQ(rec::Bank::caName.get(b), "Main bank");
  // The four counters of a new bank record start as 1, 0, 1, 0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rec::Bank::iBankCounter[size_t(i)].get(b), i % 2 == 0 ? 1 : 0);
}

// The tree rules at saving: each case a new account typed with a
// General/Detail letter, a level and a general account.
TEST_F(Accounts, TreeRulesRefuseWhatDoesNotFit) {
  // The tree for the cases: General 1000 at level 1 with Detail 1100 and General 1050 below it at
  // level 2, and a chain whose L8 can stand above a level 9 account.
  add_account("1000", 1, "", chart::kAsset, 'G');
  add_account("1100", 2, "1000", chart::kAsset, 'D');
  add_account("1050", 2, "1000", chart::kAsset, 'G');
  add_chain(9);
  struct Case {
    const char* number;
    const char* gen_det;
    const char* level;
    const char* general;
    const char* message;   // nullptr: saved
  };
  // The level cases are chosen so that the intended rule answers. 1300 asks for level 3 below
  // level 1, where only 2 fits. 1400 at level 9 below L8 and 1500 at level 3 below level 2 have
  // fitting levels, so the General letter and the Detail parent must be what refuses them. 1050
  // below itself would break the level rule too, yet the message about itself is expected.
  const Case cases[] = {
      {"1200", "D", "2", "1000", nullptr},
      {"1300", "D", "3", "1000", "one more than the level"},          // 726
      {"1400", "G", "9", "L8", "level 9 cannot be a General"},        // 727
      {"1500", "D", "3", "1100", "is a Detail account"},              // 690
      {"1600", "D", "2", "NOSUCH", "no account with that number"},    // 645
      {"1050", "G", "2", "1050", "its own general account"},          // 988
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // The screens collected so far are dropped, so that a message from an earlier case cannot
    // satisfy this one.
    mastertest::seen_screens().clear();
    open_number(c.number);
    type("Case");
    keys({key::kEnter});
    type(c.gen_det);
    keys({key::kEnter});
    type(c.level);
    keys({key::kEnter});
    type(c.general);
    keys({key::kF10});
    // A refusal waits for a key. This Enter answers it, which leaves the Esc of run_screen to end
    // the screen itself.
    if (c.message) keys({key::kEnter});   // the message
    run_screen();
    if (c.message) {
      EXPECT_TRUE(seen(c.message)) << last_screen();
      // 1050 was on file before its case and must survive the refusal; the other refused numbers
      // must not have been stored. The std::string makes this a comparison of text instead of
      // pointers.
      EXPECT_EQ(exists(c.number), c.number == std::string("1050"));
    } else {
      EXPECT_EQ(A::cLevel.get(account(c.number)), '2');
    }
  }
}

// A number typed over a new, unsaved one keeps what was typed; over an
// existing account the screen starts from a new record; "D" always gets
// the Difference account's fixed fields.
TEST_F(Accounts, ANewNumberOverANewOneKeepsWhatWasTyped) {
  add_account("1000", 1, "", chart::kAsset, 'G');
  // 2000 is typed but never saved. After the General/Detail letter the cursor is in the fourth
  // field, so three Shift-Tabs lead back to the number, and 2001 takes over both the name and the
  // "D".
  open_number("2000");
  type("Typed name");
  keys({key::kEnter});
  type("D");
  keys({key::kEnter, key::kShiftTab, key::kShiftTab, key::kShiftTab});
  clear_field();
  open_number("2001");
  keys({key::kF10});
  // Here the number is typed over an existing account, so 3000 must start empty: no name, and
  // General again. One Shift-Tab is enough, because opening an account puts the cursor on the
  // name.
  open_number("1000");
  keys({key::kShiftTab});
  clear_field();
  open_number("3000");
  keys({key::kF10});
  // 4000 is new and unsaved, so its name would normally carry over. The number "D" has to replace
  // that name with "Difference" and set the letter, type and level as well.
  open_number("4000");
  type("Not the difference");
  keys({key::kShiftTab});
  clear_field();
  open_number("D");
  keys({key::kF10});
  run_screen();

  EXPECT_FALSE(exists("2000"));
  EXPECT_EQ(A::caName.get(account("2001")), "Typed name");
  EXPECT_EQ(A::cGenDet.get(account("2001")), 'D');
  EXPECT_EQ(A::caName.get(account("3000")), "");
  EXPECT_EQ(A::cGenDet.get(account("3000")), 'G');
  chart::AccountRecord d = account("D");
  EXPECT_EQ(A::caName.get(d), "Difference");
  EXPECT_EQ(A::cGenDet.get(d), 'D');
  EXPECT_EQ(A::cAcctType.get(d), chart::kOtherDr);
  EXPECT_EQ(A::cLevel.get(d), '1');
}

// ---- Deleting ------------------------------------------------------------------------------

TEST_F(Accounts, DeleteRules) {
  // Stores the amounts directly in the record, without going through the screen. Each account made
  // this way gets a single kind of obstacle, so the message shows which rule refused it. P1 has
  // debits of 50 and credits of 50: its net is 0, and a test of the balance alone would let it be
  // deleted.
  auto with = [this](const char* number, std::function<void(chart::AccountRecord&)> set) {
    add_account(number, 1, "");
    change(number, set);
  };
  with("B1", [](chart::AccountRecord& r) { A::dBudget[3].set(r, 100); });
  with("P1", [](chart::AccountRecord& r) {   // posted, back to zero
    A::dDebits.set(r, 50);
    A::dCredits.set(r, 50);
  });
  with("C1", [](chart::AccountRecord& r) { A::dCurBal.set(r, 10); });
  with("BB", [](chart::AccountRecord& r) { A::dBegBal.set(r, 5); });
  with("LT", [](chart::AccountRecord& r) { A::dLYTotal.set(r, 1e10); });   // "counts as zero" would miss it
  // G1 is blocked by S1 below it. IF, TX, PO and BI hold no amounts and are blocked only by the
  // records written next, which name them. OK and KP have nothing against them.
  add_account("G1", 1, "", chart::kAsset, 'G');
  add_account("S1", 2, "G1");
  add_account("IF", 1, "");
  add_account("TX", 1, "");
  add_account("PO", 1, "");
  add_account("BI", 1, "");
  add_account("OK", 1, "");
  add_account("KP", 1, "");
  {
    RecordFile general;
    ASSERT_EQ(general.open(kFileGnrl, kGeneralLongestRecord), 0);
    // The interface record is read before it is written back, so the other accounts named in it
    // stay as they were.
    InterfaceRecord r{};
    ASSERT_EQ(get_setting_record(kKindInterface, r.data(), kInterfaceLength, general.handle()), 0);
    set_interface_account(r, 5, "IF");
    ASSERT_EQ(write_setting_record(kKindInterface, r.data(), kInterfaceLength, general.handle()), 0);
    // Inserts a record that is zero except for its code and one account number at offset `at`. The
    // record is taken by value, so every call fills its own copy.
    auto insert = [](int file, std::vector<uint8_t> r, int at, const char* number) {
      RecordFile f;
      ASSERT_EQ(f.open(file, int(r.size())), 0);
      // Six bytes are the five-character code and its closing zero. This C1 is the code of the new
      // record and has nothing to do with account C1.
      std::memcpy(r.data(), "C1   ", 6);
      put_text(r, size_t(at), 11, number);
      uint8_t k[kKeyBufferLength] = {};
      ASSERT_EQ(f.write(kOpInsert, r, k), 0);
    };
    insert(kFileTxTb, std::vector<uint8_t>(rec::TxTb::kLength), rec::TxTb::caTaxAcct2.offset, "TX");
    insert(kFilePOCd, std::vector<uint8_t>(rec::POCd::kLength), rec::POCd::caAcctNo.offset, "PO");
    insert(kFileBICd, std::vector<uint8_t>(rec::BICd::kLength), rec::BICd::caAcctNo.offset, "BI");
    RecordFile bank;
    ASSERT_EQ(bank.open(kFileBank, int(rec::Bank::kLength)), 0);
    // Gives OK a bank record of its own, which must not stop the deletion but has to disappear
    // with the account.
    rec::Bank::Bytes b = chart::new_bank_record("OK", "Account OK");
    uint8_t k[kKeyBufferLength] = {};
    ASSERT_EQ(bank.write(kOpInsert, b, k), 0);
  }
  struct Case {
    const char* number;
    const char* message;   // nullptr: no refusal
    bool deleted;
  };
  const Case cases[] = {
      {"B1", "has budget amounts", false},       {"P1", "Amounts have been posted", false},
      {"C1", "has balances", false},             {"BB", "has balances", false},
      {"LT", "has balances", false},             {"G1", "placed below this account", false},
      {"IF", "interface accounts", false},       {"TX", "tax code uses", false},
      {"PO", "purchase code uses", false},       {"BI", "billing code uses", false},
      {"OK", nullptr, true},                     {"KP", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    mastertest::seen_screens().clear();
    open_number(c.number);
    keys({key::kF6});
    // The question opens with "Delete" selected, so Enter alone deletes and KP needs the Right key
    // first. A refusal comes instead of the question and takes just one Enter.
    if (c.message) keys({key::kEnter});
    else if (c.deleted) keys({key::kEnter});              // "Delete"
    else keys({key::kRight, key::kEnter});                // "Keep"
    run_screen();
    if (c.message) EXPECT_TRUE(seen(c.message)) << last_screen();
    else EXPECT_TRUE(seen("Delete this account?")) << last_screen();
    // KP is the case without a refusal that must still be on file: being asked is not enough to
    // delete it.
    EXPECT_EQ(exists(c.number), !c.deleted);
  }
  // The bank record went with its account.
  RecordFile bank;
  ASSERT_EQ(bank.open(kFileBank, int(rec::Bank::kLength)), 0);
  rec::Bank::Bytes b{};
  char k[11];
  chart::number_key("OK", k);
  EXPECT_EQ(bank.read(kOpGetEqual, b, k), kStatusKeyNotFound);
}

// ---- The balance entry -------------------------------------------------------------------------

TEST_F(Accounts, BalanceEntryPostsAgainstTheDifferenceAccount) {
  // L3 is the lowest account of the chain and has two accounts above it. R1 stands alone and is a
  // Revenue account, so the same kind of entry goes to its credit side.
  add_chain(3);
  add_account("R1", 1, "", chart::kRevenue, 'D');
  open_number("L3");
  keys({key::kF7});
  type("250");
  keys({key::kF10});
  clear_field();
  open_number("R1");
  keys({key::kF7});
  type("100");
  keys({key::kF10});
  run_screen();
  // The 250 entered on L3 is also added to the accounts above it.
  for (const char* n : {"L1", "L2", "L3"}) EXPECT_DOUBLE_EQ(balance(n), 250) << n;
  EXPECT_DOUBLE_EQ(balance("R1"), 100);   // credited, "D" debited
  // "D" takes the other side of both entries: 250 credited and then 100 debited leaves -150.
  EXPECT_DOUBLE_EQ(balance("D"), -250 + 100);
  // There is one record for each entry, however many accounts up the chain it changed.
  EXPECT_EQ(count_records(kFileGLTH, int(rec::GLTH::kLength)), 2);
  EXPECT_TRUE(seen("250.00")) << "the new balance in field 9";
}

TEST_F(Accounts, BalanceEntryIsRefusedWhereItDoesNotBelong) {
  // The last account of a chain is the Detail one: L1 is refused as a General account, while L2
  // could take an entry and serves for the closed period below.
  add_chain(2);
  add_account("AR", 1, "");
  {
    RecordFile general;
    ASSERT_EQ(general.open(kFileGnrl, kGeneralLongestRecord), 0);
    InterfaceRecord r{};
    ASSERT_EQ(get_setting_record(kKindInterface, r.data(), kInterfaceLength, general.handle()), 0);
    set_interface_account(r, 2, "AR");
    ASSERT_EQ(write_setting_record(kKindInterface, r.data(), kInterfaceLength, general.handle()), 0);
  }
  ledger::SetupFiles files;
  ASSERT_TRUE(files.open(accounts_.handle()).ok());   // makes "D"
  struct Case {
    const char* number;
    const char* message;
  };
  const Case cases[] = {
      {"L1", "for a Detail account"},
      {"D", "takes no balance"},
      {"AR", "balance of this interface account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    mastertest::seen_screens().clear();
    open_number(c.number);
    // No amount is typed, because the refusal comes before the entry asks for one; Enter answers
    // the message.
    keys({key::kF7, key::kEnter});
    run_screen();
    EXPECT_TRUE(seen(c.message)) << last_screen();
  }
  // A working date in a closed period stops it before anything is asked.
  {
    RecordFile general;
    ASSERT_EQ(general.open(kFileGnrl, kGeneralLongestRecord), 0);
    PeriodsRecord p{};
    ASSERT_EQ(get_setting_record(kKindPeriods, p.data(), kPeriodsLength, general.handle()), 0);
    // Only the state of period 2 changes; its end and name are written back as read. The test
    // relies on the working date falling in this period.
    set_period(p, 2, kPeriodClosed, period_end(p, 2), period_name(p, 2));
    ASSERT_EQ(write_setting_record(kKindPeriods, p.data(), kPeriodsLength, general.handle()), 0);
  }
  mastertest::seen_screens().clear();
  open_number("L2");
  keys({key::kF7, key::kEnter});
  run_screen();
  EXPECT_TRUE(seen("closed period")) << last_screen();
  // This covers all four attempts: none of the refusals left a record behind.
  EXPECT_EQ(count_records(kFileGLTH, int(rec::GLTH::kLength)), 0);
}

// ---- The history window --------------------------------------------------------------------------

TEST_F(Accounts, HistoryChangesLastYearUpTheChainWithEveryTotal) {
  add_chain(3);
  // Last year starts with 40 in the second period and a total of 40. The accounts above get the
  // same figures, so the chain agrees before the change.
  change("L3", [](chart::AccountRecord& r) {
    A::dLYPeriod[1].set(r, 40);
    A::dLYTotal.set(r, 40);
  });
  for (const char* n : {"L1", "L2"})
    change(n, [](chart::AccountRecord& r) {
      A::dLYPeriod[1].set(r, 40);
      A::dLYTotal.set(r, 40);
    });
  open_number("L3");
  keys({key::shift_f_key(3), key::kEnter});   // "Change"
  type("100");                                         // period 1
  keys({key::kF10});
  type("L");                                           // "Leave"
  run_screen();
  // Period 1 is index 0 of the array. It goes from 0 to 100 on L3, and the accounts above follow.
  // The second period keeps its 40, and each total becomes 40 + 100 = 140.
  for (const char* n : {"L3", "L2", "L1"}) {
    chart::AccountRecord r = account(n);
    EXPECT_DOUBLE_EQ(A::dLYPeriod[0].get(r), 100) << n;
    EXPECT_DOUBLE_EQ(A::dLYPeriod[1].get(r), 40) << n;
    EXPECT_DOUBLE_EQ(A::dLYTotal.get(r), 140) << n;
  }
}

// ---- The account lookup --------------------------------------------------------------------------

TEST_F(Accounts, LookupAddsAnAccountAndChoosesIt) {
  add_account("1000", 1, "", chart::kAsset, 'G');
  add_account("3000", 1, "");
  keys({key::kF8});           // account maintenance on a new record
  open_number("2000");
  type("Added from the list");
  keys({key::kF10});          // saved: the screen closes, the list is read again
  // The list runs by number, so the added account stands between 1000 and 3000, one Down from the
  // first line.
  keys({key::kDown, key::kEnter});
  // The lookup is called directly and reads the queued keys itself. Choosing an account ends it,
  // so no Esc is queued as run_screen would do.
  chart::AccountRecord chosen{};
  ASSERT_TRUE(account_lookup(chosen, accounts_.handle(), {}, true));
  EXPECT_EQ(chart::account_number(chosen), "2000");
  EXPECT_EQ(A::caName.get(chosen), "Added from the list");
}

TEST_F(Accounts, F5OnTheNumberOpensTheChosenAccount) {
  add_account("1000", 1, "", chart::kAsset, 'G');
  add_account("2000", 1, "");
  keys({key::kF5, key::kDown, key::kEnter});   // 2000 from the list
  // The first Enter opens the number brought back from the list and moves to the name. Ctrl-End
  // then goes behind the existing text, so that " renamed" is added to it.
  keys({key::kEnter, key::kCtrlEnd});
  type(" renamed");
  keys({key::kF10});
  run_screen();
  EXPECT_EQ(A::caName.get(account("2000")), "Account 2000 renamed");
}

// ---- Two work stations -----------------------------------------------------------------------------

class TwoStations : public mastertest::WithSecondStation<Accounts> {};

// Station B posts an opening balance to the account station A has open;
// A renames it and saves: B's amount and the General accounts above stay,
// and A's name is stored.
TEST_F(TwoStations, ASaveKeepsWhatTheOtherStationPosted) {
  add_chain(3);
  {
    // Opening these files creates "D", so the account is already there when the two stations start
    // working.
    ledger::SetupFiles files;
    ASSERT_TRUE(files.open(accounts_.handle()).ok());
  }
  // The other station acts once the name of L3 is on the screen, which means that A has read the
  // record but not yet saved it. Each step that can fail returns its own number, and done_ shows
  // it; 0 means B's posting went through.
  when_shown("Account L3", [this] {
    if (start_other() != 0) return 10;
    RecordFile accounts;
    if (accounts.open(kFileAcct, int(A::kLength)) != 0) return 11;
    ledger::SetupFiles files;
    if (!files.open(accounts.handle()).ok()) return 12;
    chart::AccountRecord r{};
    if (chart::read_account(accounts.handle(), "L3", r) != 0) return 13;
    return ledger::post_setup_entry(files, r, ledger::kAccountsSetup, kWorkingDate, 500, 2).ok() ? 0 : 14;
  });
  open_number("L3");
  clear_field();
  type("Renamed at A");
  keys({key::kF10});
  run_screen();
  EXPECT_EQ(done_, 0);
  // A read L3 while its balance was still 0. Writing that copy back whole would wipe out B's 500,
  // so the save has to bring in only what A edited.
  chart::AccountRecord r = account("L3");
  EXPECT_EQ(A::caName.get(r), "Renamed at A");
  for (const char* n : {"L3", "L2", "L1"}) EXPECT_DOUBLE_EQ(balance(n), 500) << n;
  EXPECT_DOUBLE_EQ(balance("D"), -500);
}

// When B changed one of the fields A edits, A is told and nothing of A's
// is written; when B placed an account below the one A is moving, A's
// save is refused inside its transaction.
TEST_F(TwoStations, ASaveGivesWayToTheOtherStationsEditsOfTheSameFields) {
  add_account("M1", 1, "", chart::kAsset, 'G');
  add_account("N1", 1, "");
  // B changes the name, the very field A is about to save, so here the two edits cannot be merged
  // as a posting can.
  when_shown("Account N1", [this] {
    if (start_other() != 0) return 10;
    RecordFile accounts;
    if (accounts.open(kFileAcct, int(A::kLength)) != 0) return 11;
    chart::AccountRecord r{};
    char k[11];
    chart::number_key("N1", k);
    // The read comes first because the update rewrites the record this file is positioned on.
    if (accounts.read(kOpGetEqual, r, k) != 0) return 12;
    A::caName.set(r, "Renamed at B");
    return accounts.write(kOpUpdate, r, k) == 0 ? 0 : 13;
  });
  open_number("N1");
  clear_field();
  type("Renamed at A");
  keys({key::kF10, key::kEnter});   // the changed-meanwhile message
  run_screen();
  EXPECT_EQ(done_, 0);
  EXPECT_TRUE(seen("changed the record after you read it")) << last_screen();
  EXPECT_EQ(A::caName.get(account("N1")), "Renamed at B");

  // The second half starts with no screens, so the message looked for below can only come from the
  // save of M1.
  mastertest::seen_screens().clear();
  // When A opens M1 nothing is below it, so A can still type another type. B then inserts M2 at
  // level 2 under M1, and only a fresh check at saving can notice it.
  when_shown("Account M1", [this] {
    if (start_other() != 0) return 10;
    RecordFile accounts;
    if (accounts.open(kFileAcct, int(A::kLength)) != 0) return 11;
    chart::AccountRecord r = chart::new_account_record();
    A::caAcctNo.set(r, "M2");
    A::caGenAcctNo.set(r, "M1");
    A::cLevel.set(r, '2');
    A::cGenDet.set(r, 'D');
    char k[11];
    chart::number_key("M2", k);
    return accounts.write(kOpInsert, r, k) == 0 ? 0 : 12;
  });
  open_number("M1");
  // At level 1 the general account is passed over, so the third Enter leads straight to the type.
  keys({key::kEnter, key::kEnter, key::kEnter});   // name, General, level 1
  type("R");                                        // Revenue
  keys({key::kF10, key::kEnter});
  run_screen();
  EXPECT_EQ(done_, 0);
  EXPECT_TRUE(seen("placed below this account")) << last_screen();
  // The refused save must leave the stored type alone; otherwise M1 would be Revenue with M2 below
  // it.
  EXPECT_EQ(A::cAcctType.get(account("M1")), chart::kAsset);
}

}  // namespace
