// The budget lookup and window (budget.h).
#include "modules/masters/budget.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/general.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/masters/chart.h"
#include "modules/masters/ledger.h"

namespace {

using A = rec::Acct;

constexpr int kLookupTitle = Res(28), kLookupKeys = Res(1415);
constexpr int kWindowScreen = Res(325), kWindowKeys = Res(277);
constexpr int kFirstRow = 4, kTotalRow = 18, kFieldColumn = 29;
constexpr char kTotalField = 'T';
constexpr const char* kAmount = "%11.2f";

// The periods in use: the Periods record's count, 13 when it cannot be read.
int periods_in_use(PeriodsRecord& periods) {
  if (get_setting_record(kKindPeriods, periods.data(), kPeriodsLength) != 0) return kMaxPeriods;
  return std::clamp(period_count(periods), 1, kMaxPeriods);
}

// Screen 325: the thirteen budgets of an account and their total.
// Question 241: leave, change (Detail accounts), or running totals.
class BudgetWindow : public FormScreen {
 public:
  BudgetWindow(int handle, chart::AccountRecord& account) : handle_(handle), account_(account) {
    count_ = periods_in_use(periods_);
    for (int p = 0; p < kMaxPeriods; ++p)
      fields_[size_t(p)] = {.id = period_field(p), .order = uint8_t(p + 1), .format = kAmount,
                            .value = "0.00", .row = uint8_t(kFirstRow + p), .column = kFieldColumn,
                            .help = HelpTopic(422),
                            .key_handler = [this](Form* f) { return total_key(*f); }};
    fields_[kMaxPeriods] = {.id = kTotalField, .order = 20, .format = kAmount, .row = kTotalRow,
                            .column = kFieldColumn, .display_only = 1};
    form_.clear_values = 0;
    form_.show_values = 1;
    form_.setup = [this](Form* f) { return setup(*f); };
    form_.escape = [this](Form* f) {
      setup(*f);   // typed changes are dropped
      return kFormEscape;
    };
  }

  void run() {
    if (window_.open(3, 3, 18, 23, 62, kBoxSingle, 1, ' ', nullptr) != 0) return;
    paint_resource(*window_, kWindowScreen, 3);
    write_in_window(*window_, chart::account_number(account_), 1, 2, window_->interior_attr);
    write_in_window(*window_, A::caName.get(account_), 2, 2, window_->interior_attr);
    for (int p = 0; p < kMaxPeriods; ++p) {
      if (p < count_) write_in_window(*window_, period_name(periods_, p), kFirstRow + p, 2, window_->interior_attr);
      else write_in_window(*window_, std::string(12, ' '), kFirstRow + p, 9, window_->interior_attr);
    }
    load_keys(kWindowKeys);
    on_key(kKeyF3, [this](const KeyContext& c) { return fill_forward(*c.form); });
    on_key(kKeyF10, [this] { return save(); });
    for (;;) {
      show_budgets(false);
      // A box that cannot be shown counts as leaving.
      int answer = question_box(1, 1, 0, 1, Res(241));
      if (answer == 1) {
        if (chart::is_general(account_)) show_message(Res(676));
        else edit(fields_.data(), period_field(0));
      } else if (answer == 2) {
        show_budgets(true);
        question_box(1, 1, 0, 1, Res(184));
      } else {
        return;
      }
    }
  }

 private:
  static char period_field(int p) { return char('A' + p); }

  // The stored budgets (running totals when asked) and their total, drawn
  // in the window; the periods beyond those in use stay blank.
  void show_budgets(bool running) {
    double sum = 0;
    for (int p = 0; p < count_; ++p) {
      sum += A::dBudget[size_t(p)].get(account_);
      double shown = running ? sum : A::dBudget[size_t(p)].get(account_);
      write_in_window(*window_, field_display_text(number_text(shown, 2), kAmount, kEmptyBlank),
                      kFirstRow + p, kFieldColumn, window_->interior_attr);
    }
    write_in_window(*window_, field_display_text(number_text(sum, 2), kAmount, kEmptyBlank), kTotalRow,
                    kFieldColumn, window_->interior_attr);
    show_window(*window_);
  }

  // The form from the account record: the periods in use, the others
  // blank and switched off.
  int setup(Form& form) {
    set_key_state(keys_, kKeyF5, 0);
    set_key_state(keys_, kKeyF6, 0);
    set_key_state(keys_, kKeyF8, 0);
    set_key_state(keys_, kKeyF9, 0);
    for (int p = 0; p < kMaxPeriods; ++p) {
      if (p < count_) {
        set_text(period_field(p), number_text(A::dBudget[size_t(p)].get(account_), 2));
      } else {
        set_text(period_field(p), "");
        SetFldOff(&form, period_field(p), 0);
      }
    }
    total_key(form);
    return kFormDefault;
  }

  double typed(int p) { return std::strtod(text(period_field(p)).c_str(), nullptr); }

  // The total rule: the sum of the periods in use.
  int total_key(Form& form) {
    double total = 0;
    for (int p = 0; p < count_; ++p) total += typed(p);
    set_text(kTotalField, number_text(total, 2));
    if (form.head) show_all_fields(&form);
    return kFormNotHandled;
  }

  // F3: the value under the cursor into its period and every later one.
  int fill_forward(Form& form) {
    char id = current_field_id(&form);
    int from = id - 'A';
    if (from < 0 || from >= count_) return kFormStay;
    std::string value = text(id);
    for (int p = from; p < count_; ++p) set_text(period_field(p), value);
    total_key(form);
    return kFormSetupAgain;
  }

  // F10: the differences applied to the account as stored now and carried
  // to every General account above it, in one transaction.
  int save() {
    std::array<double, kMaxPeriods> difference{};
    for (int p = 0; p < count_; ++p) {
      difference[size_t(p)] = typed(p) - A::dBudget[size_t(p)].get(account_);
      if (!chart::amount_counts(difference[size_t(p)])) difference[size_t(p)] = 0;
    }
    auto apply = [&](chart::AccountRecord& r) {
      for (int p = 0; p < count_; ++p)
        A::dBudget[size_t(p)].set(r, A::dBudget[size_t(p)].get(r) + difference[size_t(p)]);
    };
    std::string number = chart::account_number(account_);
    ledger::Outcome o = ledger::change_account_chain_together(handle_, number, apply);
    if (!o.ok()) ledger::show_outcome(o);
    chart::read_account(handle_, number, account_);
    return kFormLeave;
  }

  int handle_;
  chart::AccountRecord& account_;   // the lookup's record: shown again after the window
  PeriodsRecord periods_{};
  int count_ = kMaxPeriods;
  std::array<FieldDef, kMaxPeriods + 2> fields_{};
};

}  // namespace

int gl_budget() {
  RecordFile accounts;
  if (int status = accounts.open(kFileAcct, int(A::kLength)); status != 0) {
    show_file_status(status);
    return kFormEscape;
  }
  chart::AccountRecord record{};
  LookupDescriptor d;
  d.key_count = 2;
  d.file_number = kFileAcct;
  d.record_length = int(record.size());
  d.handle = accounts.handle();
  d.record = record.data();
  KeyTable keys;
  start_key_table(keys);
  load_key_entries(kLookupKeys, keys);
  // F9 (and Enter): the window on the highlighted account, which the
  // lookup holds in `record`.
  register_key_handler(keys, kKeyF9, [&](const KeyContext&) {
    BudgetWindow(accounts.handle(), record).run();
    return kFormLeave;   // non-zero: the lookup reads its page again
  });
  std::string title;
  resource_text(kLookupTitle, title);
  lookup(&keys, HelpTopic(1411), 3, 1, 20, 78, true, title.c_str(), d, "1",
         {"caAcctNo", "caName", "cGenDet", "dBudget[0]", "dBudget[1]", "dBudget[2]", "dBudget[3]",
          "dBudget[4]", "dBudget[5]", "dBudget[6]", "dBudget[7]", "dBudget[8]", "dBudget[9]",
          "dBudget[10]", "dBudget[11]", "dBudget[12]"});
  return kFormEscape;
}
