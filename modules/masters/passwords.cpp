// Edit > Defaults > PassWords/Control (defaults.h): the six level
// passwords of the company and the station and transaction switches of the
// SysStats record.
//
// A password is never shown and never read back: its slot holds a salted
// hash (lib/general.h). A field whose level has a password shows a fixed
// mask; left as it is, the password stays; typed over, the typed text
// replaces it; erased, the level has none.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/general.h"
#include "lib/keys.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/masters/defaults.h"
#include "platform/dosfs.h"

namespace {

using Pw = rec::Passwords;
using Ss = rec::SysStats;

// What a set password's field holds while it is not typed over: eight
// characters, shown hidden like any typed text, that stand for "keep".
constexpr char kKeepMask[] = "********";

const EditedField kPasswordFields[] = {edited(Pw::bSlot[0]), edited(Pw::bSlot[1]), edited(Pw::bSlot[2]),
                                       edited(Pw::bSlot[3]), edited(Pw::bSlot[4]), edited(Pw::bSlot[5])};
const EditedField kSwitchFields[] = {edited(Ss::iStationSwitch), edited(Ss::iTransactionSwitch)};

class PasswordsScreen : public FormScreen {
 public:
  PasswordsScreen() {
    form_.clear_values = 0;
    form_.show_values = 1;
    form_.setup = [this](Form* f) { return setup(*f); };
    for (int level = 1; level <= kPasswordLevels; ++level)
      fields_[size_t(level - 1)] = {.id = password_field(level), .order = uint8_t(level), .format = "PPPPPPPP",
                                    .row = uint8_t(level), .column = 24, .help = HelpTopic(1518)};
    fields_[6] = {.id = '7', .order = 7, .format = "%-9sm", .value = yes_no_.c_str(), .row = 8, .column = 40,
                  .help = HelpTopic(1519)};
    fields_[7] = {.id = '8', .order = 8, .format = "%-9sm", .value = yes_no_.c_str(), .row = 9, .column = 40,
                  .help = HelpTopic(1520)};
    fields_[8] = {.id = '9', .order = 9, .format = "%-9sm", .value = no_yes_.c_str(), .row = 10, .column = 40,
                  .help = HelpTopic(1521)};
  }

  ~PasswordsScreen() {
    // No typed password outlives the screen in its buffers.
    for (int level = 1; level <= kPasswordLevels; ++level)
      if (FormNode* node = find_field(&form_, password_field(level))) std::memset(node->buffer, 0, size_t(node->size));
  }

  void run() {
    if (open(5, 12, 17, 67, Res(320)) != 0) return;
    load_keys(Res(268));
    for (int key : {kKeyF5, kKeyF6, kKeyF8, kKeyF9}) set_key_state(keys_, key, 0);
    on_key(kKeyF10, [this](const KeyContext& c) { return save(*c.form); });
    edit(fields_.data(), password_field(1));
  }

 private:
  static char password_field(int level) { return char('0' + level); }

  int setup(Form& form) {
    int status = tally_users(0, kCountUsersRead, stats_opened_.data());
    if (status == 0) status = get_setting_record(kKindPasswords, opened_.data(), kPasswordsLength);
    if (status != 0) {
      show_file_status(status);
      return kFormEscape;
    }
    for (int level = 1; level <= kPasswordLevels; ++level)
      set_text(password_field(level), password_blank(opened_, level) ? "" : kKeepMask);
    set_choice('7', 2);
    set_choice('8', Ss::iStationSwitch.get(stats_opened_) == 1 ? 1 : 2);
    set_choice('9', Ss::iTransactionSwitch.get(stats_opened_) == 1 ? 2 : 1);
    redraw(form);
    return kFormDefault;
  }

  bool kept(int level) { return !password_blank(opened_, level) && text(password_field(level)) == kKeepMask; }
  bool set_after(int level) { return kept(level) || !trim(text(password_field(level)), 3).empty(); }

  int save(Form& form) {
    // Six passwords or none, as they will be after the save.
    bool any = false;
    for (int level = 1; level <= kPasswordLevels; ++level) any = any || set_after(level);
    for (int level = 1; any && level <= kPasswordLevels; ++level)
      if (!set_after(level)) return refuse(form, Res(747), password_field(level));
    PasswordsRecord passwords = opened_;
    for (int level = 1; level <= kPasswordLevels; ++level) {
      if (kept(level)) continue;
      if (set_password(passwords, level, trim(text(password_field(level)), 3)) != 0) {
        show_message(Res(1522), form.keys);
        return kFormStay;
      }
    }
    if (choice('7') == 1 && !normal_file_attributes()) return kFormStay;
    bool transactions = Ss::iTransactionSwitch.get(stats_opened_) == 1;
    // A question that cannot be shown is no consent.
    if (transactions && choice('9') == 1 && question_box(255, 255, 0, 1, Res(305), &keys_) < 1)
      return kFormStay;
    SysStatsRecord stats = stats_opened_;
    Ss::iStationSwitch.set(stats, choice('8') == 1 ? 1 : 0);
    Ss::iTransactionSwitch.set(stats, choice('9') == 1 ? 0 : 1);
    if (int status = write_both(passwords, stats, transactions); status != 0) {
      show_file_status(status);
      return kFormStay;
    }
    load_passwords();   // the access check from now on
    return kFormLeave;
  }

  // The passwords and the switches in one transaction, each merged into
  // the record as stored (the count of users goes on changing).
  int write_both(PasswordsRecord& passwords, SysStatsRecord& stats, bool transactions) {
    RecordFile general;
    if (int status = general.open(kFileGnrl, kGeneralLongestRecord); status != 0) return status;
    Transaction txn(transactions);
    if (int status = txn.begin(); status != 0) return status;
    if (int status = merge_setting_fields(general.handle(), kKindPasswords, opened_, passwords, kPasswordFields))
      return status;
    if (int status = merge_setting_fields(general.handle(), kKindSysStats, stats_opened_, stats, kSwitchFields))
      return status;
    return txn.commit();
  }

  // Field 7: the data files of the company lose read-only, hidden and
  // system, once the Passwords record could be locked (no other station is
  // changing them). false: the lock failed (shown), the screen stays.
  bool normal_file_attributes() {
    RecordFile general;
    PasswordsRecord r{};
    uint8_t key[kGeneralKeyLength] = {};
    std::memcpy(key, kKindPasswords, kGeneralKeyLength - 1);
    int status = general.open(kFileGnrl, kPasswordsLength);
    if (status == 0) status = general.read(kOpGetEqual + lock_bias_for(general.handle(), kBiasSingleNoWait), r, key);
    if (status != 0) {
      show_file_status(status);
      return false;
    }
    for (int file = kFileGnrA; file <= kLastCompanyFile; ++file) {
      uint8_t attributes = 0;
      std::string path = file_path(file);
      if (plat::get_attributes(path, attributes) != 0 ||
          plat::set_attributes(path, attributes & ~(plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrSystem)) != 0) {
        show_message(Res(1014));
        break;
      }
    }
    unlock(nullptr, general.handle(), kUnlockSingle);
    return true;
  }

  PasswordsRecord opened_{};
  SysStatsRecord stats_opened_{};
  const std::string yes_no_ = choice_value(Res(1453));
  const std::string no_yes_ = choice_value(Res(1459));
  std::array<FieldDef, 10> fields_{};
};

}  // namespace

int defaults_passwords() {
  PasswordsScreen().run();
  return kFormEscape;
}
