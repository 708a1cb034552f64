// PerioDic > General Ledger > Budget on the headless console: the carry up
// the chain, the periods in use, fill forward, Esc, General accounts, and
// a save on the accounts as stored at saving.
#include <gtest/gtest.h>

#include "modules/masters/budget.h"
#include "platform/keys_bios.h"
#include "tests/support/master_company.h"

namespace {

using A = rec::Acct;
namespace key = plat::key;

class Budget : public mastertest::Company {
 public:
  void set_budget(const char* number, int period, double value) {
    change(number, [&](chart::AccountRecord& r) { A::dBudget[size_t(period)].set(r, value); });
  }

 protected:
  void SetUp() override {
    Company::SetUp();
    if (HasFatalFailure()) return;
    add_chain(3);                        // L1, L2 General; L3 Detail, level 3
    add_account("M1", 1, "", chart::kExpense, 'D');   // a level-1 Detail account
    for (const char* n : {"L1", "L2", "L3"})
      change(n, [](chart::AccountRecord& r) { A::dBudget[2].set(r, 100); });
  }
  // The window on the account `downs` rows below L1, question 241 answered
  // with `choice` (its hot letter).
  static void open_window(int downs, const char* choice) {
    for (int i = 0; i < downs; ++i) keys({key::kDown});
    keys({key::kEnter});
    type(choice);
  }
  void run_budget() {
    keys({key::kEsc});
    EXPECT_EQ(gl_budget(), 29004);
  }
  double budget(const char* number, int period) { return A::dBudget[size_t(period)].get(account(number)); }
};

TEST_F(Budget, AChangeIsCarriedToEveryGeneralAccountAbove) {
  open_window(2, "C");                   // L3
  keys({key::kDown, key::kDown, key::kCtrlBackspace});
  type("150");
  keys({key::kF10});
  type("L");
  run_budget();
  for (const char* n : {"L3", "L2", "L1"}) EXPECT_DOUBLE_EQ(budget(n, 2), 150) << n;
  EXPECT_DOUBLE_EQ(budget("M1", 2), 0);
}

// Twelve periods in use: F3 on period 4 fills periods 4 to 12, period 13
// is neither shown nor changed, and the total is of the twelve.
TEST_F(Budget, FillForwardCoversThePeriodsInUse) {
  change("M1", [](chart::AccountRecord& r) { A::dBudget[12].set(r, 77); });
  open_window(3, "C");                   // M1
  keys({key::kDown, key::kDown, key::kDown, key::kCtrlBackspace});
  type("1000");
  keys({plat::key::f_key(3)});
  keys({key::kF10});
  type("L");
  run_budget();
  for (int p = 3; p < 12; ++p) EXPECT_DOUBLE_EQ(budget("M1", p), 1000) << p;
  EXPECT_DOUBLE_EQ(budget("M1", 12), 77);
  EXPECT_DOUBLE_EQ(budget("M1", 2), 0);
  EXPECT_TRUE(seen("9000.00")) << "the total of the periods in use";
  EXPECT_DOUBLE_EQ(budget("L1", 3), 0) << "a level-1 account changes no other";
}

TEST_F(Budget, EscDropsWhatWasTyped) {
  open_window(2, "C");
  keys({key::kCtrlBackspace});
  type("999");
  keys({key::kEsc});
  type("L");
  run_budget();
  EXPECT_DOUBLE_EQ(budget("L3", 0), 0);
  EXPECT_DOUBLE_EQ(budget("L1", 0), 0);
}

TEST_F(Budget, AGeneralAccountShowsRunningTotalsButIsNotChanged) {
  change("L1", [](chart::AccountRecord& r) { A::dBudget[0].set(r, 10); });
  open_window(0, "C");                   // L1: message 676
  keys({key::kEnter});
  type("T");                             // running totals: 10, 10, 110, ...
  keys({key::kEnter});
  type("L");
  run_budget();
  EXPECT_TRUE(seen("sum of the")) << last_screen();
  EXPECT_TRUE(seen("110.00")) << last_screen();
  EXPECT_DOUBLE_EQ(budget("L1", 0), 10);
}

// The save applies the differences to the accounts as stored at saving:
// what changed behind the window meanwhile stays.
TEST_F(Budget, TheSaveKeepsWhatChangedMeanwhile) {
  static Budget* self = nullptr;
  self = this;
  set_get_key_hook([] {
    mastertest::seen_screens().push_back(plat::headless_screen_text());
    static bool done = false;
    if (!done && mastertest::seen_screens().back().find("or show running totals") != std::string::npos) {
      done = true;
      self->set_budget("L3", 0, 500);
    }
  });
  open_window(2, "C");
  keys({key::kDown, key::kDown, key::kCtrlBackspace});
  type("130");
  keys({key::kF10});
  type("L");
  run_budget();
  EXPECT_DOUBLE_EQ(budget("L3", 0), 500);
  EXPECT_DOUBLE_EQ(budget("L3", 2), 130);
  EXPECT_DOUBLE_EQ(budget("L1", 2), 130);
}

// A circular chain made by hand (CA's general account is CB, CB's is CA):
// the carry ends with its message and nothing of the save stays.
TEST_F(Budget, ACircularChainEndsTheCarryWithAnError) {
  add_account("CA", 2, "CB", chart::kAsset, 'D');
  add_account("CB", 2, "CA", chart::kAsset, 'G');
  open_window(0, "C");                   // CA sorts first
  keys({key::kCtrlBackspace});
  type("5");
  keys({key::kF10, key::kEnter});        // the message
  type("L");
  run_budget();
  EXPECT_TRUE(seen("leads")) << last_screen();
  EXPECT_DOUBLE_EQ(budget("CA", 0), 0);
  EXPECT_DOUBLE_EQ(budget("CB", 0), 0);
}

// Without the resource file no question can be shown: that counts as
// leaving, never as asking again.
TEST_F(Budget, AQuestionThatCannotBeShownLeaves) {
  close_resources();
  keys({key::kDown, key::kDown, key::kEnter});
  run_budget();
  EXPECT_DOUBLE_EQ(budget("L3", 2), 100);
}

}  // namespace
