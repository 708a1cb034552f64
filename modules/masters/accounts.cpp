// Edit > Accounts (accounts.h): the account screen, its balance entry and
// history window, and the account lookup.
#include "modules/masters/accounts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "lib/dates.h"
#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/masters/ledger.h"
#include "modules/masters/maintenance.h"
#include "lib/general.h"
#include "lib/module.h"
#include "platform/video.h"

namespace {

using A = rec::Acct;

constexpr int kScreen = Res(322), kKeys = Res(270);
constexpr int kBalanceScreen = Res(323), kHistoryScreen = Res(324);
constexpr int kLookupKeys = Res(1410), kLookupTitle = Res(1411), kHistoryKeys = Res(1412),
              kBalanceKeys = Res(1413), kChoiceWords = Res(1414);
constexpr int kMemoryNeeded = 8000;
constexpr LookupPlace kFieldLookup{4, 10, 16, 62};

// ---- Choice words ---------------------------------------------------------------------

// The words of a choice field: a blank for the current choice's byte, then
// the words ("General Detail", "No Yes" from the resources; the type names
// with 0xFF inside a name of two words).
std::string choice_words(int item) {
  // A list with too few entries gives just the leading blank instead of reading past its end.
  std::vector<std::string> list;
  load_text_list(kChoiceWords, list);
  return " " + (size_t(item) < list.size() ? list[size_t(item)] : std::string());
}

// The words follow the type numbers from 1, so the choice number of the field is the account type
// itself; show_record() and fields_to_record() rely on that.
std::string type_words() {
  std::string words = " ";
  for (int t = 1; t <= chart::kTypeCount; ++t) {
    std::string name(chart::type_name(t));
    // Blanks separate the choices, so a blank inside a name would split one type into two choices
    // and shift the numbers of those after it.
    std::replace(name.begin(), name.end(), ' ', '\xff');
    words += (t > 1 ? " " : "") + name;
  }
  return words;
}

// ---- Where an account is used -------------------------------------------------------------

// Whether any record of a file holds the account at one of the offsets:
// 0 (with `used`) or the read's status.
int file_uses_account(int file_number, int record_length, std::initializer_list<int> offsets,
                      std::string_view number, bool& used) {
  // Reads the file record by record from its first key and stops at the first match. The numbers
  // are compared trimmed, so padding in the stored field does not matter.
  used = false;
  RecordFile file;
  if (int status = file.open(file_number, record_length); status != 0) return status;
  std::vector<uint8_t> r(static_cast<size_t>(record_length));
  uint8_t key[kKeyBufferLength] = {};
  int status = file.read(kOpGetFirst, r, key);
  for (; status == 0 && !used; status = file.read(kOpGetNext, r, key))
    for (int at : offsets)
      if (chart::trimmed_number(text_at(r.data() + at, 11)) == number) used = true;
  // The loop's step reads one more record after a match, so status may hold anything by then and
  // used is tested first. End of file and key not found are the normal ends of a search without a
  // match, an empty file included.
  return used || status == kStatusEndOfFile || status == kStatusKeyNotFound ? 0 : status;
}

// The message that refuses deleting an account (0: it may go). A read
// error refuses with its status's message.
int account_delete_refusal(int handle, const chart::AccountRecord& r) {
  // The tests go from the cheapest to the dearest: the amounts in the record itself, the
  // sub-accounts, the interface record, and last the three files that may have to be read from end
  // to end. The first one that finds something decides the message.
  switch (chart::account_amounts(r)) {
    case chart::Amounts::kBalances: return Res(662);
    case chart::Amounts::kBudgetOnly: return Res(663);
    case chart::Amounts::kPostings: return Res(724);
    case chart::Amounts::kNone: break;
  }
  std::string number = chart::account_number(r);
  bool has = false;
  if (int status = chart::has_sub_accounts(handle, number, has); status != 0)
    return file_status_message(status);
  if (has) return Res(725);
  InterfaceRecord interface_record{};
  if (int status = get_setting_record(kKindInterface, interface_record.data(), kInterfaceLength))
    return file_status_message(status);
  // Interface accounts are numbered from 1, so the loop includes kInterfaceAccounts.
  for (int k = 1; k <= kInterfaceAccounts; ++k)
    if (chart::trimmed_number(interface_account(interface_record, k)) == number) return Res(664);
  struct Use {
    int file, length;
    std::initializer_list<int> offsets;
    int message;
  };
  // A row names a file, its record length, the places in a record where an account number stands
  // and the message when one matches. A further file that refers to accounts needs its own row
  // here, or an account it uses could be deleted.
  const Use uses[] = {
      {kFileTxTb, int(rec::TxTb::kLength), {rec::TxTb::caTaxAcct1.offset, rec::TxTb::caTaxAcct2.offset}, Res(665)},
      {kFilePOCd, int(rec::POCd::kLength), {rec::POCd::caAcctNo.offset}, Res(666)},
      {kFileBICd, int(rec::BICd::kLength), {rec::BICd::caAcctNo.offset}, Res(667)},
  };
  for (const Use& u : uses) {
    bool used = false;
    if (int status = file_uses_account(u.file, u.length, u.offsets, number, used); status != 0)
      return file_status_message(status);
    if (used) return u.message;
  }
  return 0;
}

// ---- The balance entry window ---------------------------------------------------------------

// Screen 323: the account and an amount. The amount typed, or nothing
// when the user left.
class BalanceWindow : public FormScreen {
 public:
  // Keeps a reference, so the account must outlive the window.
  explicit BalanceWindow(const chart::AccountRecord& account) : account_(account) {}

  bool run(double& amount) {
    if (open(9, 14, 15, 66, kBalanceScreen) != 0) return false;
    write_in_window(*window_, chart::account_number(account_), 1, 14, window_->interior_attr);
    write_in_window(*window_, A::caName.get(account_), 2, 14, window_->interior_attr);
    load_keys(kBalanceKeys);
    on_key(kKeyF10, [this] { return kFormLeave; });
    int end = edit(fields_, '1');
    // F10 may come back as the key itself or as its handler's result, and both accept the amount.
    // Any other end returns false and leaves amount as the caller set it.
    if (end != kKeyF10 && end != kFormLeave) return false;
    // strtod() gives 0 for a text that is no number, so 0 can be returned as an accepted amount.
    amount = std::strtod(text('1').c_str(), nullptr);
    return true;
  }

 private:
  const chart::AccountRecord& account_;
  const FieldDef fields_[2] = {
      {.id = '1', .order = 1, .format = "%11.2f", .value = "0.00", .row = 4, .column = 14,
       .help = HelpTopic(1408)},
      {},
  };
};

// ---- The history window ----------------------------------------------------------------------

// Screen 324: this year's beginning balance, periods and current balance,
// and last year's beginning balance, periods and total, fifteen rows each.
// Question 240: change last year's periods (in use), show running
// balances, or leave.
class HistoryWindow : public FormScreen {
 public:
  // The account is copied while the periods are only referred to. The count is held between 1 and
  // kMaxPeriods, so the period fields, the total and an empty last entry fit into fields_ whatever
  // the Periods record says.
  HistoryWindow(int handle, const chart::AccountRecord& account, const PeriodsRecord& periods)
      : handle_(handle), account_(account), periods_(periods),
        count_(std::clamp(period_count(periods), 1, kMaxPeriods)) {
    // Period p has the letter 'A' + p and stands one row below the beginning balance: period 0 is
    // field 'A' in row 4. The total is fixed in row 17, which leaves rows 4 to 16 for periods. The
    // handler holds this, so the window must not be moved or copied once built.
    for (int p = 0; p < count_; ++p)
      fields_[size_t(p)] = {.id = period_field(p), .order = uint8_t(p + 1), .format = kAmount,
                            .row = uint8_t(kFirstRow + 1 + p), .column = kLastColumn,
                            .help = HelpTopic(1409),
                            .key_handler = [this](Form* f) { return total_key(*f); }};
    // The total follows the last period in use, and its order of 40 puts it behind them. The
    // entries after it stay empty and end the list.
    fields_[size_t(count_)] = {.id = kTotalField, .order = 40, .format = kAmount,
                               .row = kFirstRow + kRows - 1, .column = kLastColumn, .display_only = 1};
    form_.clear_values = 0;
    form_.show_values = 1;
    form_.setup = [this](Form*) { return fill_fields(); };
  }

  // The account as stored after the window.
  const chart::AccountRecord& account() const { return account_; }

  void run() {
    if (open(2, 8, 22, 72, kHistoryScreen) != 0) return;
    write_in_window(*window_, chart::account_number(account_) + "  " + A::caName.get(account_), 1,
                    2, window_->interior_attr);
    for (int p = 0; p < count_; ++p)
      write_in_window(*window_, period_name(periods_, p), kFirstRow + 1 + p, 2, window_->interior_attr);
    load_keys(kHistoryKeys);
    on_key(kKeyF10, [this] { return save(); });
    // Each round draws the figures from account_ again. That shows what save() stored, drops
    // amounts typed but not saved, and replaces running balances by the plain ones.
    for (;;) {
      draw_figures(false);
      // A box that cannot be shown counts as leaving.
      int answer = question_box(255, 255, 0, 1, Res(240));
      if (answer == 0) {
        edit(fields_.data(), period_field(0));
      } else if (answer == 1) {
        draw_figures(true);
        // This second box keeps the running balances on the screen until it is answered.
        question_box(255, 255, 0, 1, Res(183));
      } else {
        return;
      }
    }
  }

 private:
  static constexpr const char* kAmount = "%11.2f";
  static constexpr int kFirstRow = 3, kThisColumn = 22, kLastColumn = 44, kRows = 15;
  static constexpr char kTotalField = 'T';
  static char period_field(int p) { return char('A' + p); }

  // Both columns: the beginning balances, the periods in use (running
  // balances when asked), the current balance and last year's total.
  void draw_figures(bool running) {
    // Running balances start from the beginning balance: with 100.00 and periods of 20.00 and
    // -5.00 the rows show 120.00 and 115.00. The last row shows the stored current balance and
    // last year's stored total, not the sums worked out here.
    double this_sum = A::dBegBal.get(account_), last_sum = A::dLYBegBal.get(account_);
    auto draw = [this](int row, int column, double value, bool shown) {
      write_in_window(*window_, field_display_text(shown ? number_text(value, 2) : "", kAmount, kEmptyBlank),
                      kFirstRow + row, column, window_->interior_attr);
    };
    draw(0, kThisColumn, this_sum, true);
    draw(0, kLastColumn, last_sum, true);
    // The loop also covers the periods not in use and writes blanks over their rows, so that
    // nothing the screen had there remains.
    for (int p = 0; p < kMaxPeriods; ++p) {
      double this_value = A::dPeriod[size_t(p)].get(account_), last_value = A::dLYPeriod[size_t(p)].get(account_);
      this_sum += this_value;
      last_sum += last_value;
      draw(1 + p, kThisColumn, running ? this_sum : this_value, p < count_);
      draw(1 + p, kLastColumn, running ? last_sum : last_value, p < count_);
    }
    draw(kRows - 1, kThisColumn, A::dCurBal.get(account_), true);
    draw(kRows - 1, kLastColumn, A::dLYTotal.get(account_), true);
    show_window(*window_);
  }

  // Loads the fields from account_ each time the form is set up, so an edit starts from the stored
  // amounts and not from those typed in an earlier round.
  int fill_fields() {
    for (int p = 0; p < count_; ++p)
      set_text(period_field(p), number_text(A::dLYPeriod[size_t(p)].get(account_), 2));
    set_text(kTotalField, number_text(A::dLYTotal.get(account_), 2));
    if (form_.head) show_all_fields(&form_);
    return kFormDefault;
  }

  double typed(int p) { return std::strtod(text(period_field(p)).c_str(), nullptr); }

  // Each changed amount: last year's total is the sum of the periods in use.
  int total_key(Form& form) {
    // Last year's beginning balance is not part of the total: periods of 100.00 and 25.00 give
    // 125.00 whatever the year began with. This changes the screen alone; save() works out the
    // stored total from the record.
    double total = 0;
    for (int p = 0; p < count_; ++p) total += typed(p);
    set_text(kTotalField, number_text(total, 2));
    show_all_fields(&form);
    return kFormNotHandled;
  }

  // F10: the differences of last year's periods applied to the account as
  // stored now and to every General account above it, each one's total
  // worked out again, in one transaction; with no difference only the
  // account's total.
  int save() {
    // Differences are applied instead of the typed amounts, because the same change also has to
    // fit the General accounts above, which hold other sums. If a period goes from 100.00 to
    // 130.00, the difference of 30.00 turns a General account's 500.00 into 530.00. Changes stored
    // by another station since the window was opened are kept for the same reason.
    double difference[kMaxPeriods] = {};
    bool any = false;
    for (int p = 0; p < count_; ++p) {
      double before = A::dLYPeriod[size_t(p)].get(account_);
      // Amounts that count as equal leave a difference of exactly 0, so a rounding remainder does
      // not touch the accounts above.
      if (!amounts_equal(typed(p), before)) {
        difference[p] = typed(p) - before;
        any = true;
      }
    }
    // Runs on each record it is handed and builds the total from that record's own periods after
    // the change, so a total that did not match its periods is put right as well.
    auto apply = [&](chart::AccountRecord& r) {
      double total = 0;
      for (int p = 0; p < count_; ++p) {
        A::dLYPeriod[size_t(p)].set(r, A::dLYPeriod[size_t(p)].get(r) + difference[p]);
        total += A::dLYPeriod[size_t(p)].get(r);
      }
      A::dLYTotal.set(r, total);
    };
    std::string number = chart::account_number(account_);
    ledger::Outcome o = ledger::change_account_chain_together(handle_, number, apply, any);
    if (!o.ok()) ledger::show_outcome(o);
    // Read again after a failure too, so that the window goes on with what is stored and not with
    // what was typed.
    chart::read_account(handle_, number, account_);
    return kFormLeave;
  }

  int handle_;
  // A copy of its own, which save() renews; the caller fetches it through account() when the
  // window has closed.
  chart::AccountRecord account_;
  const PeriodsRecord& periods_;
  const int count_;
  std::array<FieldDef, kMaxPeriods + 2> fields_{};
};

// ---- The account screen ----------------------------------------------------------------------

const EditedField kEditedFields[] = {
    edited(A::caAcctNo), edited(A::caName),   edited(A::cGenDet),   edited(A::cLevel),
    edited(A::caGenAcctNo), edited(A::cAcctType), edited(A::caTypeDesc), edited(A::caAcctRef),
    edited(A::cBank),
};

// Supplies the account's part of the maintenance pattern: the overrides move data between record
// and fields, lock fields, check a save or a deletion and keep the bank record in step. The record
// belongs to the caller and is edited through a reference. Three things decide which fields are
// open: whether the account is the difference account, its level, and whether it is General or
// Detail. A stored account with sub-accounts or amounts also keeps its place in the tree.
class AccountScreen : public MaintenanceScreen {
 public:
  // spec() is static because the base class is built from it before this class's own members
  // exist.
  AccountScreen(int accounts, int bank, chart::AccountRecord& record, bool from_menu,
                const PeriodsRecord& periods)
      : MaintenanceScreen(record, spec(accounts), from_menu),
        account_(record), accounts_(accounts), bank_(bank), periods_(periods) {}

  int run() {
    if (open(3, 1, 15, 79, kScreen) != 0) return kFormEscape;
    load_keys(kKeys);
    use_maintenance_keys();
    on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(*c.form); });
    // The opening balance and the history are offered from the menu; a screen reached from
    // elsewhere, such as the lookup's F8 and F9, has both keys switched off.
    if (from_menu_) {
      on_key(kKeyF7, [this](const KeyContext& c) { return balance_key(*c.form); });
      on_key(kKeyShiftF3, [this](const KeyContext& c) { return history_key(*c.form); });
    } else {
      set_key_state(keys_, kKeyF7, 0);
      set_key_state(keys_, kKeyShiftF3, 0);
    }
    return edit(fields_, '1');
  }

 private:
  // kEditedFields holds no amount, so balances and periods are not among the fields this screen
  // edits.
  static MaintenanceSpec spec(int accounts) {
    return {.handle = accounts, .number = edited(A::caAcctNo),
            .number_missing_message = Res(623), .delete_question = Res(239),
            .edited = kEditedFields};
  }
  chart::AccountRecord& account() { return account_; }

  // ---- The record and the screen
  void clear_record() override { account() = chart::new_account_record(); }

  void new_record(std::string_view number) override {
    // The whole record is replaced here, so the number has to be set afterwards.
    account() = chart::is_difference_account(number) ? chart::difference_account_record()
                                                     : chart::new_account_record();
    A::caAcctNo.set(account(), number);
  }

  // "D" is always made with its fixed fields, whatever was typed before.
  bool keeps_typed_fields(std::string_view number) override {
    return !chart::is_difference_account(number);
  }

  void show_record(Form& form) override {
    const chart::AccountRecord& r = account();
    set_text('1', A::caAcctNo.get(r));
    set_text('2', A::caName.get(r));
    // Choices count from 1: General is 1 and Detail 2, and for the bank flag No is 1 and Yes 2.
    set_choice('3', chart::is_general(r) ? 1 : 2);
    // The level is stored as a digit character, not as a number; a zero byte is shown as level 1.
    set_text('4', std::string(1, char(A::cLevel.get(r) ? A::cLevel.get(r) : '1')));
    set_text('5', A::caGenAcctNo.get(r));
    int type = A::cAcctType.get(r);
    // A type outside the list is shown as the first choice, since the field has no word for it.
    set_choice('6', type >= 1 && type <= chart::kTypeCount ? type : 1);
    set_text('7', A::caAcctRef.get(r));
    set_choice('8', A::cBank.get(r) == 'Y' ? 2 : 1);
    set_number('9', A::dCurBal.get(r), 2);
    // A new account has no stored sub-accounts or amounts to look at, so its locks follow from the
    // fields alone.
    if (is_new()) {
      apply_locks(form);
      return;
    }
    bool has_subs = true;   // a read error locks as a sub-account would
    chart::has_sub_accounts(accounts_, chart::account_number(r), has_subs);
    bool fixed = chart::is_difference_account(chart::account_number(r));
    // General/Detail, level, general account and type fix the place in the tree. They are locked
    // while sub-accounts or amounts depend on them.
    bool tree_locked = fixed || has_subs || chart::account_amounts(r) != chart::Amounts::kNone;
    for (char id : {'3', '4', '5', '6'}) lock(form, id, tree_locked);
    // The loop above has just opened all four fields, and these two lines narrow that: level 1
    // chooses its own type and has no general account, while a deeper level names a general
    // account and takes its type.
    if (!tree_locked) lock(form, '6', chart::account_level(r) != 1);
    if (!tree_locked) lock(form, '5', chart::account_level(r) == 1);
    bool detail_fields_locked = fixed || chart::is_general(r);
    lock(form, '7', detail_fields_locked);
    lock(form, '8', detail_fields_locked);
  }

  // A new account: fields 3 to 8 open, as the level and General/Detail say
  // ("D" keeps its fixed fields locked).
  void apply_locks(Form& form) override {
    // Judged by the number typed in field 1, since a new account has not been stored yet.
    bool fixed = chart::is_difference_account(trim(text('1'), 3));
    for (char id : {'3', '4', '5', '6', '7', '8'}) lock(form, id, fixed);
    if (fixed) return;
    // These two rules close fields again after the loop has opened them, so they must come after
    // it.
    level_rule(form);
    general_rule(form);
  }

  // The reference and the bank flag belong to Detail accounts; fields_to_record() stores a blank
  // and 'N' for a General one.
  void general_rule(Form& form) {
    bool general = choice('3') == 1;
    lock(form, '7', general);
    lock(form, '8', general);
  }

  void level_rule(Form& form) {
    bool top = trim(text('4'), 3) == "1";
    // Cleared as well as locked, or a number typed before the level became 1 would stay in a field
    // the user can no longer reach.
    if (top) set_text('5', "");
    lock(form, '5', top);
    lock(form, '6', !top);
  }

  // Field 5 left with a number: a General account, whose type the account takes.
  int general_account_key(Form& form) {
    std::string number = trim(text('5'), 3);
    // A blank is let through here because the level may still change; fields_to_record() refuses
    // it for a level above 1.
    if (number.empty()) return kFormNotHandled;
    chart::AccountRecord parent{};
    int status = chart::read_account(accounts_, number, parent, kKeepPosition);
    if (status == kStatusKeyNotFound) return refuse(form, Res(645), '5');
    if (status != 0) {
      show_file_status(status);
      return kFormStay;
    }
    if (!chart::is_general(parent)) return refuse(form, Res(690), '5');
    // The type goes into the record and into field 6, so both agree before the account is saved.
    // Whether the levels fit is left to parent_refusal() at save time.
    chart::set_account_type(account(), A::cAcctType.get(parent));
    set_choice('6', A::cAcctType.get(parent));
    redraw(form);
    return kFormNotHandled;
  }

  // F5: on field 1 the chosen account is opened; elsewhere it becomes the
  // general account.
  int lookup_key(Form& form) {
    chart::AccountRecord chosen{};
    // The lookup is opened without its add and change keys, so this screen cannot open a second
    // account screen on top of itself.
    if (!account_lookup(chosen, accounts_, kFieldLookup, false)) return kFormStay;
    if (current_field_id(&form) == '1') {
      open_existing(form, chosen);
      return kFormSetupAgain;   // the field's edit starts again from the record
    }
    // Field 5 is locked for a top-level account and for one whose place in the tree is fixed, so a
    // chosen number must not be put there.
    if (!field_is_on(&form, '5')) {
      plat::beep();
      return kFormStay;
    }
    // The text must be in the field first, because general_account_key() reads the number from it.
    set_text('5', chart::account_number(chosen));
    set_current_field(&form, '5');
    general_account_key(form);
    return kFormSetupAgain;
  }

  // Copies the fields into the record and checks them on the way. A refusal returns false with the
  // record partly filled, so the record may be used only after true.
  bool fields_to_record(Form& form) override {
    chart::AccountRecord& r = account();
    std::string number = trim(text('1'), 3);
    std::string general = trim(text('5'), 3);
    if (number.empty()) return reject(form, Res(623), '1');
    // An account cannot be its own general account. A blank general account does not match, since
    // the number is known not to be blank here.
    if (number == general) return reject(form, Res(988), '5');
    A::caAcctNo.set(r, number);
    A::caName.set(r, text('2'));
    // The difference account takes just its number and name from the screen; its other edited
    // fields come from the fixed record, and the checks of level and general account are left out.
    if (chart::is_difference_account(number)) {
      chart::AccountRecord fixed = chart::difference_account_record();
      for (EditedField f : {edited(A::cGenDet), edited(A::cLevel), edited(A::caGenAcctNo),
                            edited(A::cAcctType), edited(A::caTypeDesc), edited(A::caAcctRef),
                            edited(A::cBank)})
        std::copy_n(fixed.begin() + f.offset, f.width, r.begin() + f.offset);
      return true;
    }
    bool is_general = choice('3') == 1;
    A::cGenDet.set(r, is_general ? 'G' : 'D');
    A::caAcctRef.set(r, is_general ? "" : text('7'));
    A::cBank.set(r, !is_general && choice('8') == 2 ? 'Y' : 'N');
    std::string level = trim(text('4'), 3);
    // Exactly one digit from 1 to 9 is accepted, so "0", "10" and a blank are refused.
    if (level.size() != 1 || level[0] < '1' || level[0] > '9') return reject(form, Res(726), '4');
    A::cLevel.set(r, uint8_t(level[0]));
    // The top level ends the tree: its general account is blanked and its type comes from field 6.
    // For deeper levels parent_refusal() sets the type.
    if (level == "1") {
      A::caGenAcctNo.set(r, "");
      chart::set_account_type(r, choice('6'));
      return true;
    }
    if (general.empty()) return reject(form, Res(623), '5');
    A::caGenAcctNo.set(r, general);
    if (int message = parent_refusal(general, level[0]); message != 0)
      return reject(form, message, message == Res(726) ? '4' : '5');
    // A General account at level 9 could have no sub-accounts, because they would need level 10
    // and a level is a single digit.
    if (level == "9" && is_general) return reject(form, Res(727), '4');
    return true;
  }

  // The general account of a level above 1: it exists, is General and one
  // level up; the account takes its type. The message that refuses it, or
  // 0 (a read error shows its status's message).
  int parent_refusal(std::string_view general, char level) {
    chart::AccountRecord parent{};
    int status = chart::read_account(accounts_, general, parent, kKeepPosition);
    if (status == kStatusKeyNotFound) return Res(645);
    if (status != 0) return file_status_message(status);
    if (!chart::is_general(parent)) return Res(690);
    // The level arrives as a character: below a general account of level 2 only '3' passes, as 2 +
    // 1 equals '3' - '0'.
    if (chart::account_level(parent) + 1 != level - '0') return Res(726);
    // This changes the record being edited, so a caller gets the type set along with the answer 0.
    chart::set_account_type(account(), A::cAcctType.get(parent));
    return 0;
  }

  // Inside the save: the general account again (another station may have
  // changed it), and for a stored account whose place in the tree changes,
  // no sub-accounts and no amounts now.
  ledger::Outcome check_stored(std::span<const uint8_t> stored) override {
    const chart::AccountRecord& r = account();
    // parent_refusal() may put a new type into the record when the general account's type has
    // changed meanwhile. It must run before the comparison below, which then counts that as a move
    // too.
    if (chart::account_level(r) > 1)
      if (int message = parent_refusal(chart::general_account(r), char(A::cLevel.get(r))); message != 0)
        return ledger::failed(0, message);
    // Nothing is stored yet for a new account, so there is no earlier place to compare with.
    if (stored.empty()) return {};
    chart::AccountRecord before{};
    std::copy(stored.begin(), stored.end(), before.begin());
    // A move is a difference in the stored bytes of any of these four fields. A change of name,
    // reference or bank flag does not count and is allowed for an account with amounts.
    bool moves = false;
    for (EditedField f : {edited(A::cGenDet), edited(A::cLevel), edited(A::caGenAcctNo), edited(A::cAcctType)})
      moves = moves || !std::equal(r.begin() + f.offset, r.begin() + f.offset + f.width, before.begin() + f.offset);
    if (!moves) return {};
    bool has = false;
    if (int status = chart::has_sub_accounts(accounts_, chart::account_number(r), has); status != 0)
      return ledger::failed(status);
    if (has) return ledger::failed(0, Res(725));
    // The amounts are taken from the record as stored now, since the edited copy may be older than
    // another station's posting.
    if (chart::account_amounts(before) != chart::Amounts::kNone) return ledger::failed(0, Res(662));
    return {};
  }

  // The bank record follows the bank flag.
  ledger::Outcome save_related() override {
    const chart::AccountRecord& r = account();
    rec::Bank::Bytes bank{};
    char key[A::caAcctNo.width];
    chart::number_key(chart::account_number(r), key);
    // The status of this read decides what follows: 0 means a bank record exists, key not found
    // means there is none, and any other status passes unchanged to the end and fails the save.
    int status = read_record(int(bank.size()), bank.data(), key, bank_,
                             kOpGetEqual + lock_bias_for(bank_, kBiasSingleNoWait));
    if (A::cBank.get(r) == 'Y') {
      if (status == 0) {
        // Just the name is replaced in an existing bank record, so its other fields are kept.
        rec::Bank::caName.set(bank, A::caName.get(r));
        status = write_record(int(bank.size()), bank.data(), key, bank_, kOpUpdate);
      } else if (status == kStatusKeyNotFound) {
        bank = chart::new_bank_record(chart::account_number(r), A::caName.get(r));
        status = write_record(int(bank.size()), bank.data(), key, bank_, kOpInsert);
      }
    } else if (status == 0) {
      // The delete works on the record just read, which is why no key is passed.
      status = write_record(int(bank.size()), bank.data(), nullptr, bank_, kOpDelete);
    } else if (status == kStatusKeyNotFound) {
      // A missing bank record is what an account without the bank flag should have, so it counts
      // as success.
      status = 0;
    }
    return status == 0 ? ledger::Outcome{} : ledger::failed(status);
  }

  int delete_refusal(std::span<const uint8_t> stored) override {
    chart::AccountRecord r{};
    // The stored bytes are judged, not the fields on the screen, which may hold changes that were
    // not saved.
    std::copy(stored.begin(), stored.end(), r.begin());
    return account_delete_refusal(accounts_, r);
  }

  // The bank record goes with the account.
  ledger::Outcome delete_related() override {
    rec::Bank::Bytes bank{};
    char key[A::caAcctNo.width];
    chart::number_key(number(), key);
    int status = read_record(int(bank.size()), bank.data(), key, bank_,
                             kOpGetEqual + lock_bias_for(bank_, kBiasSingleNoWait));
    if (status == 0) status = write_record(int(bank.size()), bank.data(), nullptr, bank_, kOpDelete);
    // Many accounts have no bank record, so not finding one must not stop the deletion.
    if (status == kStatusKeyNotFound) status = 0;
    return status == 0 ? ledger::Outcome{} : ledger::failed(status);
  }

  // ---- F7: save, then the account's opening balance
  int balance_key(Form& form) {
    // The account is saved first because the opening balance is posted to the stored account. Any
    // result other than kFormDefault ends the key here without asking for an amount.
    int saved = save(form);
    if (saved != kFormDefault) return saved;
    chart::AccountRecord r = account();
    balance_entry(r);
    // The posting changes the stored amounts, so the account is read again and opened afresh;
    // otherwise the screen would show the old balance and leave open the fields that now have to
    // be locked.
    if (chart::read_account(accounts_, chart::account_number(r), r) == 0) open_existing(form, r);
    set_current_field(&form, '1');
    return kFormSetupAgain;
  }

  // Everything that can refuse the entry is tested before the amount is asked for: the kind of
  // account, the interface accounts, the period and the opening of the files. The user does not
  // type an amount that is then turned away for one of these reasons.
  void balance_entry(const chart::AccountRecord& r) {
    std::string number = chart::account_number(r);
    if (chart::is_general(r)) {
      show_message(Res(672));
      return;
    }
    if (chart::is_difference_account(number)) {
      show_message(Res(674));
      return;
    }
    InterfaceRecord interface_record{};
    if (int status = get_setting_record(kKindInterface, interface_record.data(), kInterfaceLength)) {
      show_file_status(status);
      return;
    }
    // Interface accounts 2, 3 and 4 take no opening balance from this screen.
    for (int k : {2, 3, 4})
      if (chart::trimmed_number(interface_account(interface_record, k)) == number) {
        show_message(Res(673));
        return;
      }
    int period = 0, status = 0;
    if (int result = ledger::period_of_date(ledger::kCheckAll, period, &status); result != 0) {
      ledger::show_period_result(result, status);
      return;
    }
    ledger::SetupFiles files;
    if (ledger::Outcome o = files.open(accounts_); !o.ok()) {
      ledger::show_outcome(o);
      return;
    }
    double amount = 0;
    // Leaving the window without accepting posts nothing.
    if (!BalanceWindow(r).run(amount)) return;
    ledger::Outcome o = ledger::post_setup_entry(files, r, ledger::kAccountsSetup, working_date(),
                                                 amount, period);
    if (!o.ok()) ledger::show_outcome(o);
  }

  // ---- Shift-F3: the history window
  int history_key(Form& form) {
    // A new account has no stored history to show or change.
    if (is_new()) {
      plat::beep();
      return kFormStay;
    }
    chart::AccountRecord r = account();
    if (chart::is_general(r) || chart::is_difference_account(chart::account_number(r))) {
      show_message(Res(675), form.keys);
      return kFormStay;
    }
    // Read again so that the window starts from the amounts stored now; save() there works out its
    // differences against this copy.
    if (chart::read_account(accounts_, chart::account_number(r), r) != 0) return kFormStay;
    HistoryWindow window(accounts_, r, periods_);
    window.run();
    // The screen goes on with the record as the window left it, changed periods included.
    open_existing(form, window.account());
    return kFormSetupAgain;
  }

  chart::AccountRecord& account_;   // the record the pattern edits (record_)
  int accounts_, bank_;
  // Belongs to run_account_screen(), where it is declared before the screen and so outlives it.
  const PeriodsRecord& periods_;
  // This text and the next two must be declared before fields_, which keeps pointers into them:
  // members are built in the order of their declaration. Changing one of them later could leave
  // its field with a pointer that is no longer valid.
  const std::string general_detail_ = choice_words(0);
  const std::string types_ = type_words();
  const std::string no_yes_ = choice_words(1);
  // The ids '1' to '9' are the ones used throughout the class to read, set and lock fields, so a
  // new id must be matched there. The empty last entry ends the list.
  const FieldDef fields_[10] = {
      {.id = '1', .order = 1, .format = "%-10sC", .row = 1, .column = 20, .help = HelpTopic(1400),
       .key_handler = [this](Form* f) { return number_key(*f); }},
      {.id = '2', .order = 2, .format = "%-25s", .row = 2, .column = 20, .help = HelpTopic(1401)},
      {.id = '3', .order = 3, .format = "%-14sm", .value = general_detail_.c_str(), .row = 3,
       .column = 20, .help = HelpTopic(1402),
       .key_handler = [this](Form* f) {
         general_rule(*f);
         return kFormNotHandled;
       }},
      {.id = '4', .order = 4, .format = "n", .value = "1", .row = 4, .column = 20,
       .help = HelpTopic(1403),
       .key_handler = [this](Form* f) {
         // level_rule() may empty field 5, so the form is drawn again afterwards.
         level_rule(*f);
         redraw(*f);
         return kFormNotHandled;
       }},
      {.id = '5', .order = 5, .format = "%-10sC", .row = 5, .column = 20, .help = HelpTopic(1404),
       .key_handler = [this](Form* f) { return general_account_key(*f); }},
      {.id = '6', .order = 6, .format = "%-57sm", .value = types_.c_str(), .row = 6, .column = 20,
       .help = HelpTopic(1405)},
      {.id = '7', .order = 7, .format = "%-10s", .row = 7, .column = 20, .help = HelpTopic(1406)},
      {.id = '8', .order = 8, .format = "%-5sm", .value = no_yes_.c_str(), .row = 8, .column = 20,
       .help = HelpTopic(1407)},
      {.id = '9', .order = 9, .format = "%11.2f", .row = 10, .column = 20, .display_only = 1},
      {},
  };
};

// The accounts and bank files, the Periods record, then the screen.
bool run_account_screen(chart::AccountRecord& record, bool from_menu) {
  if (memory_check(kMemoryNeeded) != 0) return false;
  // The password check is made here just for a call from outside the menu, and before any file is
  // opened.
  if (!from_menu && !password_pre_check(3)) return false;
  PeriodsRecord periods{};
  if (int status = get_setting_record(kKindPeriods, periods.data(), kPeriodsLength); status != 0) {
    show_file_status(status);
    return false;
  }
  // Declared before the screen, which keeps nothing but their handles: the files are then
  // destroyed after it.
  RecordFile accounts, bank;
  int status = accounts.open(kFileAcct, int(A::kLength));
  // The bank file is opened only after the accounts file succeeded, so status holds the first
  // failure and one message covers both.
  if (status == 0) status = bank.open(kFileBank, int(rec::Bank::kLength));
  if (status != 0) {
    show_file_status(status);
    return false;
  }
  AccountScreen screen(accounts.handle(), bank.handle(), record, from_menu, periods);
  screen.run();
  return screen.saved();
}

}  // namespace

int edit_accounts() {
  chart::AccountRecord record = chart::new_account_record();
  run_account_screen(record, true);
  return kFormEscape;   // 29004: the entry ends
}

// The screen edits the caller's record in place, so it may have changed even when the result is
// false.
bool account_maintenance(chart::AccountRecord& record) { return run_account_screen(record, false); }

// ---- The account lookup ------------------------------------------------------------------------

bool account_lookup(chart::AccountRecord& chosen, int account_handle, LookupPlace place,
                    bool add_and_change) {
  // The lookup works in this buffer of its own, so chosen stays as it was when the user leaves
  // without a choice.
  chart::AccountRecord record{};
  LookupDescriptor d;
  d.key_count = 2;
  d.file_number = kFileAcct;
  d.record_length = int(record.size());
  d.handle = account_handle;
  d.record = record.data();
  KeyTable keys;
  start_key_table(keys);
  // Without add_and_change the key table stays as start_key_table() made it, with no way from the
  // lookup into the account screen.
  if (add_and_change) {
    load_key_entries(kLookupKeys, keys);
    register_key_handler(keys, kKeyF8, [](const KeyContext&) {
      chart::AccountRecord fresh = chart::new_account_record();
      account_maintenance(fresh);
      return 1;   // the page is read again
    });
    register_key_handler(keys, kKeyF9, [](const KeyContext& c) {
      chart::AccountRecord shown{};
      // The account is copied out of the lookup's buffer, because the screen edits the record it
      // is given.
      std::copy_n(c.lookup->descriptor->record, shown.size(), shown.begin());
      account_maintenance(shown);
      return 1;
    });
  }
  std::string title;
  resource_text(kLookupTitle, title);
  select_key(account_handle, chart::kAccountKey, -1);
  int chosen_one = lookup(&keys, HelpTopic(1410), place.top, place.left, place.height, place.width,
                          false, title.c_str(), d, nullptr,
                          {"caAcctNo", "caName", "caTypeDesc", "cGenDet", "cLevel", "caGenAcctNo"});
  // The lookup offers two keys and may end on the other one. The handle belongs to the caller, so
  // the account key is selected again before returning, whether or not an account was chosen.
  select_key(account_handle, chart::kAccountKey, -1);
  if (chosen_one != 1) return false;
  chosen = record;
  return true;
}
