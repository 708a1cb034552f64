// Edit > Tables > Interface: the department mode and the ten interface
// accounts of the Interface record.
#include <algorithm>
#include <array>
#include <string>

#include "lib/file_messages.h"
#include "lib/forms.h"
#include "lib/general.h"
#include "lib/keys.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/masters/accounts.h"
#include "modules/masters/tables.h"
#include "platform/video.h"

namespace {

using I = rec::Interface;

constexpr int kScreen = Res(326), kKeys = Res(268), kModes = Res(1484);
constexpr LookupPlace kAccountLookup{5, 12, 13, 56};
constexpr char kModeField = 'M';
// Indexed by choice minus one, so choice 2 gives 'C'. setup() maps the stored byte back to a
// choice by hand, so a change to this order has to be made there too.
constexpr char kModeBytes[] = {'N', 'C', 'I'};   // choices 1, 2, 3

// The field of interface account k (1..10) and the account of a field.
constexpr char account_field(int k) { return char('0' + k - 1); }   // '0'..'9'
// '0' gives 1 and '9' gives 10. The result 0 marks a field that holds no account, such as the mode
// field, and account_key() relies on it.
int account_of(char id) { return id >= '0' && id <= '9' ? id - '0' + 1 : 0; }

// What F10 writes: the mode byte and the ten accounts, merged into the
// record as stored (the document counters stay as other stations left them).
const EditedField kInterfaceFields[] = {
    edited(I::cDeptMode),     edited(I::caAccount[0]), edited(I::caAccount[1]), edited(I::caAccount[2]),
    edited(I::caAccount[3]), edited(I::caAccount[4]), edited(I::caAccount[5]), edited(I::caAccount[6]),
    edited(I::caAccount[7]), edited(I::caAccount[8]), edited(I::caAccount[9]),
};

// The screen keeps the record as last read in opened_, the user's text in the form's fields, and
// three file handles that it borrows. setup() fills the fields from opened_; save() checks the
// fields and uses opened_ as the base of the merge, so opened_ must not be altered between the
// two.
class InterfaceScreen : public FormScreen {
 public:
  InterfaceScreen(int accounts, int customers, int products)
      : accounts_(accounts), customers_(customers), products_(products) {
    form_.clear_values = 0;
    form_.show_values = 1;
    form_.setup = [this](Form* f) { return setup(*f); };
  }

  void run() {
    if (open(3, 2, 17, 78, kScreen) != 0) return;
    load_keys(kKeys);
    set_key_state(keys_, kKeyF6, 0);
    set_key_state(keys_, kKeyF9, 0);
    on_key(kKeyF5, [this](const KeyContext& c) { return account_key(*c.form, false); });
    on_key(kKeyF8, [this](const KeyContext& c) { return account_key(*c.form, true); });
    on_key(kKeyF10, [this](const KeyContext& c) { return save(*c.form); });
    edit(fields_.data(), kModeField);
  }

 private:
  // The record as stored now; a failed read closes the screen.
  int setup(Form& form) {
    // A failed save comes back here through the form, so opened_ is read afresh and the next merge
    // starts from what is stored by then.
    if (int status = get_setting_record(kKindInterface, opened_.data(), kInterfaceLength); status != 0) {
      show_file_status(status);
      return kFormEscape;
    }
    char mode = char(I::cDeptMode.get(opened_));
    // A byte other than 'I' or 'C' shows as choice 1. save() treats such a byte as 'N' as well, so
    // leaving the choice alone does not count as a mode change.
    set_choice(kModeField, mode == 'I' ? 3 : mode == 'C' ? 2 : 1);
    for (int k = 1; k <= kInterfaceAccounts; ++k) set_text(account_field(k), trimmed(interface_account(opened_, k)));
    redraw(form);
    return kFormDefault;
  }

  // F5: the account lookup; F8: a new account with the field's number.
  int account_key(Form& form, bool add) {
    char id = current_field_id(&form);
    if (account_of(id) == 0) {
      plat::beep();
      return kFormStay;
    }
    // F8 starts from the number typed in the field, F5 from an empty account record. When either
    // screen is left without an account, the field keeps its text.
    chart::AccountRecord account = chart::new_account_record();
    if (add) {
      rec::Acct::caAcctNo.set(account, chart::trimmed_number(text(id)));
      if (!account_maintenance(account)) return kFormStay;
    } else if (!account_lookup(account, accounts_, kAccountLookup, true)) {
      return kFormStay;
    }
    set_text(id, chart::account_number(account));
    redraw(form);
    return kFormSetupAgain;   // the field's edit starts again from the number
  }

  // Reads the field as it stands on the screen, not opened_. The checks and save() both go through
  // here, so the number checked is the number written.
  std::string account_text(int k) { return chart::trimmed_number(text(account_field(k))); }

  // The mode change refused or confirmed: true to go on.
  bool mode_change_allowed(Form& form, char from, char to) {
    // With the mode unchanged neither file is counted and no question is asked.
    if (from == to) return true;
    int32_t customers = 0, products = 0;
    int status = record_count(customers_, customers);
    if (status == 0) status = record_count(products_, products);
    if (status != 0) {
      show_file_status(status);
      return false;
    }
    // Customers bar a change to 'C' and products bar a change to 'I'. With 12 customers and no
    // products, 'N' to 'C' is refused, while 'N' to 'I' goes on.
    bool refused = (to == 'C' && customers > 0) || (to == 'I' && products > 0);
    if (refused) {
      refuse(form, to == 'C' ? Res(701) : Res(700), kModeField);
      return false;
    }
    // Leaving a mode whose file has records needs a confirmation: from 'C' with 12 customers the
    // question is Res(237). From 'N' there is none.
    int question = from == 'C' && customers > 0 ? Res(237) : from == 'I' && products > 0 ? Res(236) : 0;
    // A question that cannot be shown is no consent.
    if (question != 0 && question_box(255, 255, 0, 1, question, &keys_) < 1) {
      set_current_field(&form, kModeField);
      return false;
    }
    return true;
  }

  // Joins the refusal with the false result, so a check can end in one return.
  bool fail(Form& form, int message, char id) {
    refuse(form, message, id);
    return false;
  }

  // Each account set: not "D", in the chart, General for the department
  // prefixes 5, 6, 7 while departments are kept, Detail otherwise.
  bool accounts_valid(Form& form, char mode) {
    for (int k = 1; k <= kInterfaceAccounts; ++k) {
      std::string number = account_text(k);
      // An account left blank is allowed and skips the checks.
      if (number.empty()) continue;
      char id = account_field(k);
      if (chart::is_difference_account(number)) return fail(form, Res(681), id);
      chart::AccountRecord r{};
      int status = chart::read_account(accounts_, number, r, kKeepPosition);
      if (status == kStatusKeyNotFound) return fail(form, Res(645), id);
      if (status != 0) {
        show_file_status(status);
        set_current_field(&form, id);
        return false;
      }
      // The mode is the one about to be saved, not the stored one. Changing from 'N' to 'C'
      // therefore requires accounts 5, 6 and 7 to be General in the same F10.
      bool prefix = k >= 5 && k <= 7 && mode != 'N';
      if (prefix && !chart::is_general(r)) return fail(form, Res(690), id);
      if (!prefix && chart::is_general(r)) return fail(form, Res(689), id);
    }
    // Interface accounts 2, 3 and 4 repeat no other.
    for (auto [k, message] : {std::pair{2, Res(702)}, {3, Res(703)}, {4, Res(704)}}) {
      std::string number = account_text(k);
      if (number.empty()) continue;
      // The message goes to the other field, not to field k. If accounts 2 and 7 are both 1200,
      // Res(702) appears at account 7. Repeats among accounts 1 and 5 to 10 pass.
      for (int other = 1; other <= kInterfaceAccounts; ++other)
        if (other != k && account_text(other) == number) return fail(form, message, account_field(other));
    }
    return true;
  }

  int save(Form& form) {
    char from = char(I::cDeptMode.get(opened_));
    if (from != 'C' && from != 'I') from = 'N';
    // The clamp keeps the index inside kModeBytes: a choice of 0 would count as 1 and give 'N'.
    char to = kModeBytes[std::clamp(choice(kModeField), 1, 3) - 1];
    if (!mode_change_allowed(form, from, to) || !accounts_valid(form, to)) return kFormStay;
    // Starting from a copy of opened_ leaves the fields that are not on this screen equal in both
    // records given to the merge.
    InterfaceRecord edited_record = opened_;
    I::cDeptMode.set(edited_record, uint8_t(to));
    for (int k = 1; k <= kInterfaceAccounts; ++k) set_interface_account(edited_record, k, account_text(k));
    int status = merge_setting_record(kKindInterface, opened_, edited_record, kInterfaceFields);
    if (status == 0) return kFormLeave;
    show_file_status(status);
    return kFormDefault;   // set up again from the record as stored
  }

  // Handles owned by the RecordFile objects in tables_interface(), which have to outlive the
  // screen.
  int accounts_, customers_, products_;
  InterfaceRecord opened_{};
  // Must stay declared before fields_: members are initialised in declaration order, and the mode
  // field keeps a pointer into this string.
  const std::string modes_ = choice_value(kModes);
  // Holds the mode field, the ten accounts and one last element left zeroed. edit() receives only
  // a pointer and no count, so keep that spare element when adding fields.
  const std::array<FieldDef, kInterfaceAccounts + 2> fields_ = [this] {
    std::array<FieldDef, kInterfaceAccounts + 2> f{};
    f[0] = {.id = kModeField, .order = 1, .format = "%-24sm", .value = modes_.c_str(), .row = 2,
            .column = 49, .help = HelpTopic(1484), .blocked_keys = "F5 F8"};
    for (int k = 1; k <= kInterfaceAccounts; ++k) {
      // Accounts 1 to 3 take rows 5 to 7, accounts 4 to 7 rows 9 to 12, and accounts 8 to 10 rows
      // 9 to 11 in the right-hand column.
      int row = k <= 3 ? 4 + k : k <= 7 ? 5 + k : 1 + k;
      int column = k <= 3 ? 35 : k <= 7 ? 26 : 57;
      f[size_t(k)] = {.id = account_field(k), .order = uint8_t(1 + k), .format = "CCCCCCCCCC",
                      .row = uint8_t(row), .column = uint8_t(column),
                      .help = HelpTopic(k >= 5 && k <= 7 ? 1486 : 1485)};
    }
    return f;
  }();
};

}  // namespace

int tables_interface() {
  RecordFile accounts, customers, products;
  // The first failure skips the remaining opens, and its status is the one shown.
  int status = accounts.open(kFileAcct, int(rec::Acct::kLength));
  if (status == 0) status = customers.open(kFileCust, int(rec::Cust::kLength));
  if (status == 0) status = products.open(kFileProd, int(rec::Prod::kLength));
  if (status != 0) {
    show_file_status(status);
    return kFormEscape;
  }
  InterfaceScreen(accounts.handle(), customers.handle(), products.handle()).run();
  return kFormEscape;   // 29004: the entry ends
}
