// The contacts window (contacts.h): the owner's contacts in a lookup, the
// contact screen that adds and changes one, the delete.
#include "modules/masters/contacts.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

namespace {

using G = rec::GnrA;   // the three contact files share the layout

constexpr int kScreen = Res(318), kDeleteQuestion = Res(235);
constexpr int kLookupTitle = Res(1450), kLookupKeys = Res(1451), kScreenKeys = Res(1452),
              kYesNo = Res(1453);
constexpr int kLookupHelp = HelpTopic(1450);

// The owner's identifier as the first 11 bytes of its contacts hold it.
std::string owner_prefix(std::string_view owner) {
  ContactRecord r{};
  new_contact(r, owner);
  return std::string(reinterpret_cast<const char*>(r.data()), G::caId.width);
}

// The contact at a position, read with a no-wait lock.
int read_locked_at(int handle, uint32_t position, ContactRecord& r) {
  uint8_t key[kKeyBufferLength] = {};
  std::memcpy(key, &position, sizeof position);
  return read_record(int(r.size()), r.data(), key, handle,
                     kOpGetDirect + lock_bias_for(handle, kBiasSingleNoWait));
}

// ---- The contact screen --------------------------------------------------------------

// Screen 318: the ten text fields of a contact and whether it is the
// owner's default contact. F10 saves and closes; Esc leaves.
class ContactScreen : public FormScreen {
 public:
  // `position`: where the contact is stored (0: a new contact).
  ContactScreen(int handle, std::string_view owner, const ContactRecord& contact, uint32_t position)
      : handle_(handle), owner_(owner), contact_(contact), opened_(contact), position_(position) {
    form_.clear_values = 0;
    form_.show_values = 1;
    form_.setup = [this](Form* f) {
      show_contact();
      redraw(*f);
      return kFormDefault;
    };
  }

  // true when the contact was saved.
  bool run() {
    if (open(4, 9, 19, 70, kScreen) != 0) return false;
    load_keys(kScreenKeys);
    on_key(kKeyF10, [this](const KeyContext& c) { return save(*c.form); });
    edit(fields_, '0');
    return saved_;
  }

 private:
  struct TextField {
    char id;
    rec::Text<G::kLength> field;
  };
  static constexpr TextField kTexts[] = {
      {'0', G::caContact}, {'1', G::caAddress}, {'2', G::caAddress2}, {'3', G::caState},
      {'4', G::caZip},     {'5', G::caPhone},   {'6', G::caPhone2},   {'7', G::caEntry8},
      {'8', G::caEntry9},  {'9', G::caEntry10},
  };
  static constexpr char kDefaultField = 'D';

  void show_contact() {
    for (const TextField& t : kTexts) set_text(t.id, t.field.get(contact_));
    set_choice(kDefaultField, G::cDefault.get(contact_) == 'Y' ? 1 : 2);
  }

  int save(Form& form) {
    for (const TextField& t : kTexts) t.field.set(contact_, text(t.id));
    put_text(contact_, G::caId.offset, G::caId.width, owner_);
    G::cDefault.set(contact_, choice(kDefaultField) == 1 ? 'Y' : 'N');
    int status = write_contact();
    if (status == 0) {
      saved_ = true;
      return kFormLeave;
    }
    show_file_status(status);
    if (status == kStatusConflict) return kFormStay;   // F10 again writes over the other change
    return kFormLeave;
  }

  // In one transaction: the owner's default contact until now loses its
  // mark when this one takes it, then the contact is inserted or, when it
  // is as it was opened, updated.
  int write_contact() {
    Transaction txn(company_uses_transactions());
    if (int status = txn.begin(); status != 0) return status;
    // Every contact of the owner marked default loses the mark (a damaged
    // or converted file may hold more than one).
    while (G::cDefault.get(contact_) == 'Y' && G::cDefault.get(opened_) != 'Y') {
      uint8_t key[kKeyBufferLength] = {};
      default_contact_key(owner_, key);
      ContactRecord current{};
      int status = read_record(int(current.size()), current.data(), key, handle_,
                               kOpGetEqual + lock_bias_for(handle_, kBiasSingleNoWait));
      if (status == kStatusKeyNotFound) break;
      if (status == 0) {
        G::cDefault.set(current, 'N');
        status = write_record(int(current.size()), current.data(), key, handle_, kOpUpdate);
      }
      if (status != 0) return unlocked(status);
    }
    uint8_t key[kKeyBufferLength] = {};
    if (position_ == 0) {
      if (int status = write_record(int(contact_.size()), contact_.data(), key, handle_, kOpInsert))
        return status;
    } else {
      ContactRecord stored{};
      int status = read_locked_at(handle_, position_, stored);
      if (status != 0) return unlocked(status == kStatusKeyNotFound ? kStatusConflict : status);
      if (stored != opened_) {
        opened_ = stored;   // what the other station wrote; F10 again writes over it
        return unlocked(kStatusConflict);
      }
      if (int status = write_record(int(contact_.size()), contact_.data(), key, handle_, kOpUpdate))
        return unlocked(status);
    }
    if (int status = txn.commit(); status != 0) return status;
    opened_ = contact_;
    return 0;
  }

  int unlocked(int status) {
    unlock(nullptr, handle_, kUnlockSingle);
    return status;
  }

  int handle_;
  std::string owner_;
  ContactRecord contact_, opened_;
  uint32_t position_;
  bool saved_ = false;
  const std::string yes_no_ = choice_value(kYesNo);
  const FieldDef fields_[12] = {
      {.id = '0', .order = 1, .format = "%-30s", .row = 1, .column = 18, .help = HelpTopic(1451)},
      {.id = '1', .order = 2, .format = "%-30s", .row = 2, .column = 18, .help = HelpTopic(1452)},
      {.id = '2', .order = 3, .format = "%-15s", .row = 3, .column = 18, .help = HelpTopic(1452)},
      {.id = '3', .order = 4, .format = "%-3sC", .row = 4, .column = 18, .help = HelpTopic(1452)},
      {.id = '4', .order = 5, .format = "ccccc-cccc", .row = 5, .column = 18, .help = HelpTopic(1452)},
      {.id = '5', .order = 6, .format = "%-14s", .row = 7, .column = 18, .help = HelpTopic(1453)},
      {.id = '6', .order = 7, .format = "%-14s", .row = 8, .column = 18, .help = HelpTopic(1453)},
      {.id = '7', .order = 8, .format = "%-13s", .row = 10, .column = 18, .help = HelpTopic(1454)},
      {.id = '8', .order = 9, .format = "%-15s", .row = 11, .column = 18, .help = HelpTopic(1454)},
      {.id = '9', .order = 10, .format = "%-15s", .row = 12, .column = 18, .help = HelpTopic(1454)},
      {.id = kDefaultField, .order = 11, .format = "%-7sm", .value = yes_no_.c_str(), .row = 14,
       .column = 18, .help = HelpTopic(1455)},
      {},
  };
};

// ---- The window ----------------------------------------------------------------------

class ContactsWindow {
 public:
  ContactsWindow(int file_number, int handle, std::string owner, bool company)
      : file_number_(file_number), handle_(handle), owner_(std::move(owner)),
        prefix_(owner_prefix(owner_)), company_(company) {}

  void run() {
    start_key_table(keys_);
    load_key_entries(kLookupKeys, keys_);
    if (!owner_.empty()) {
      register_key_handler(keys_, kKeyF8, [this](const KeyContext&) {
        ContactRecord fresh{};
        new_contact(fresh, owner_);
        ContactScreen(handle_, owner_, fresh, 0).run();
        return 1;   // the page is read again
      });
    } else {
      set_key_state(keys_, kKeyF8, 0);   // a new contact needs an owner
    }
    register_key_handler(keys_, kKeyF9, [this](const KeyContext&) { return change_shown(); });
    register_key_handler(keys_, kKeyF7, [this](const KeyContext&) { return delete_shown(); });
    std::string title;
    resource_text(kLookupTitle, title);
    for (;;) {
      LookupDescriptor d;
      d.key_count = 1;
      d.file_number = file_number_;
      d.record_length = int(shown_.size());
      d.handle = handle_;
      d.record = shown_.data();
      if (!owner_.empty()) d.record_prefix = prefix_;
      select_key(handle_, 0, -1);
      int chosen = company_ || owner_.empty()
                       ? lookup(&keys_, kLookupHelp, 4, 1, 16, 78, false, title.c_str(), d, nullptr,
                                {"caContact", "cDefault", "caAddress"})
                       : lookup(&keys_, kLookupHelp, 4, 1, 16, 78, false, title.c_str(), d, nullptr,
                                {"caId", "cDefault", "caContact", "caAddress"});
      if (chosen != 1) return;
      change_shown();   // Enter changes the contact too
    }
  }

 private:
  // The highlighted contact (the file stands on it) on the contact screen.
  int change_shown() {
    uint32_t position = 0;
    if (record_position(position, handle_, kPositionTake) != 0) return 0;
    std::string owner = without_trailing_blanks(text_at(shown_.data(), G::caId.width));
    ContactScreen(handle_, owner, shown_, position).run();
    return 1;
  }

  // F7: the highlighted contact goes after question 235, when it is still
  // the owner's.
  int delete_shown() {
    uint32_t position = 0;
    if (record_position(position, handle_, kPositionTake) != 0) return 0;
    if (question_box(255, 255, 0, 1, kDeleteQuestion, &keys_) != 0) return 0;
    ContactRecord stored{};
    int status = read_locked_at(handle_, position, stored);
    if (status == 0 && !owner_.empty() &&
        std::memcmp(stored.data(), prefix_.data(), prefix_.size()) != 0) {
      unlock(nullptr, handle_, kUnlockSingle);
      status = kStatusConflict;
    }
    if (status == 0) status = write_record(int(stored.size()), stored.data(), nullptr, handle_, kOpDelete);
    if (status != 0) {
      unlock(nullptr, handle_, kUnlockSingle);
      show_file_status(status);
    }
    return 1;
  }

  int file_number_, handle_;
  std::string owner_, prefix_;
  bool company_;
  KeyTable keys_;
  ContactRecord shown_{};
};

}  // namespace

void contacts_window(ContactOwner owner, std::string_view number) {
  int file_number = owner == ContactOwner::kCompany    ? kFileGnrA
                    : owner == ContactOwner::kCustomer ? kFileCusA
                                                       : kFileVenA;
  std::string id = owner == ContactOwner::kCompany ? std::string(kCompanyContactOwner)
                                                   : without_trailing_blanks(number);
  if (id.size() >= size_t(G::caId.width)) return;
  RecordFile contacts;
  if (int status = contacts.open(file_number, kContactLength); status != 0) {
    show_file_status(status);
    return;
  }
  ContactsWindow(file_number, contacts.handle(), without_trailing_blanks(id), owner == ContactOwner::kCompany).run();
}
