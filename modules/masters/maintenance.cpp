// The maintenance screen of a master file (maintenance.h).
#include "modules/masters/maintenance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/keys.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/general.h"
#include "platform/video.h"

namespace {

// The number as key 0 holds it: blank-padded to the field's width and the zero.
std::vector<uint8_t> number_key_bytes(EditedField field, std::string_view number) {
  // At least one byte is allocated, so the closing zero has a place even for width 0. With width
  // 11, "100" becomes "100", seven blanks and the zero; a longer number is cut to 10 characters.
  std::vector<uint8_t> key(std::max<size_t>(field.width, 1), ' ');
  key.back() = 0;
  std::memcpy(key.data(), number.data(), std::min<size_t>(number.size(), key.size() - 1));
  return key;
}

// Compares raw bytes, so a difference in padding alone counts as a change. Both spans must reach
// f.offset + f.width.
bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b, EditedField f) {
  return std::memcmp(a.data() + f.offset, b.data() + f.offset, f.width) == 0;
}

}  // namespace

MaintenanceScreen::MaintenanceScreen(std::span<uint8_t> record, MaintenanceSpec spec,
                                     bool from_menu)
    : record_(record), spec_(spec), from_menu_(from_menu) {
  form_.clear_values = 0;
  form_.show_values = 1;
  // The hook keeps this object's address, so the screen must stay where it is for as long as the
  // form can run its setup.
  form_.setup = [this](Form* f) { return setup(*f); };
}

// ---- Defaults of the hooks ---------------------------------------------------------

void MaintenanceScreen::new_record(std::string_view number) {
  clear_record();
  put_text(record_, spec_.number.offset, spec_.number.width, number);
}

// True lets fields typed for one unused number carry over to the next; an override answering false
// gets new_record() instead.
bool MaintenanceScreen::keeps_typed_fields(std::string_view) { return true; }
void MaintenanceScreen::apply_locks(Form&) {}
ledger::Outcome MaintenanceScreen::check_stored(std::span<const uint8_t>) { return {}; }
ledger::Outcome MaintenanceScreen::save_related() { return {}; }
// 0 lets remove() go on; any other value is the number of the message it refuses with.
int MaintenanceScreen::delete_refusal(std::span<const uint8_t>) { return 0; }
ledger::Outcome MaintenanceScreen::delete_related() { return {}; }

// ---- Opening a number --------------------------------------------------------------

std::string MaintenanceScreen::number() const {
  return without_trailing_blanks(text_at(record_, spec_.number.offset, spec_.number.width));
}

int MaintenanceScreen::number_key(Form& form) {
  std::string typed = trim(text(spec_.number_field), 3);
  if (typed.empty()) return refuse(form, spec_.number_missing_message, spec_.number_field);
  // Leaving the field with the number already held must not read the record again, which would
  // overwrite what was typed in the other fields.
  if (typed == number() && (new_ || !opened_.empty())) return kFormNotHandled;
  return open_number(form, typed) ? kFormNotHandled : kFormStay;
}

bool MaintenanceScreen::open_number(Form& form, std::string_view number) {
  std::vector<uint8_t> stored(record_.size());
  std::vector<uint8_t> key = number_key_bytes(spec_.number, number);
  // The field's last byte is the closing zero, so width 11 takes at most 10 characters. Without
  // this check the key would be cut and could find a different record.
  if (number.size() >= spec_.number.width) {   // longer than the field allows typing
    plat::beep();
    return false;
  }
  int status = read_record(int(stored.size()), stored.data(), key.data(), spec_.handle, kOpGetEqual);
  if (status == 0) {
    open_existing(form, stored);
    return true;
  }
  if (status != kStatusKeyNotFound) {
    show_file_status(status);
    return false;
  }
  // Worked out before the flags change. After a setup previous_new_ is false, so a first unused
  // number "100" gets new_record(); changing it to an unused "101" then keeps the typed fields and
  // replaces only the number. Coming from an existing record new_ is false, so nothing of that
  // record is carried over.
  bool keep = new_ && previous_new_ && keeps_typed_fields(number);
  new_ = true;
  previous_new_ = true;
  opened_.clear();
  set_delete_enabled(false);
  if (keep) {
    put_text(record_, spec_.number.offset, spec_.number.width, number);
    set_text(spec_.number_field, number);
    apply_locks(form);
  } else {
    new_record(number);
    show_record(form);
  }
  redraw(form);
  return true;
}

// Takes the record twice: record_ is edited, while opened_ stays as read, so that a save can tell
// what another station changed meanwhile. No lock is held while the user types.
void MaintenanceScreen::open_existing(Form& form, std::span<const uint8_t> stored) {
  std::copy(stored.begin(), stored.end(), record_.begin());
  opened_.assign(stored.begin(), stored.end());
  new_ = false;
  previous_new_ = false;
  set_delete_enabled(from_menu_);
  show_record(form);
  redraw(form);
}

int MaintenanceScreen::setup(Form& form) {
  if (from_menu_) {
    clear_record();
    new_ = true;
    previous_new_ = false;
    opened_.clear();
    set_delete_enabled(false);
    show_record(form);
  } else if (std::string n = number(); !n.empty()) {
    open_number(form, n);
  } else {
    show_record(form);
  }
  redraw(form);
  return kFormDefault;
}

// ---- Saving ------------------------------------------------------------------------

bool MaintenanceScreen::read_stored(std::vector<uint8_t>& stored, int& status) {
  // Reads by the number in record_, not the text on the screen, and asks for a no-wait lock. After
  // success the caller must write, delete or unlock the record.
  stored.assign(record_.size(), 0);
  std::vector<uint8_t> key = number_key_bytes(spec_.number, number());
  status = read_record(int(stored.size()), stored.data(), key.data(), spec_.handle,
                       kOpGetEqual + lock_bias_for(spec_.handle, kBiasSingleNoWait));
  return status == 0;
}

// Commit is reached only when the check, the write and save_related() have all succeeded; every
// earlier return leaves the transaction uncommitted.
ledger::Outcome MaintenanceScreen::write_record_in_transaction() {
  Transaction txn(company_uses_transactions());
  if (int status = txn.begin(); status != 0) return ledger::failed(status);
  std::vector<uint8_t> key = number_key_bytes(spec_.number, number());
  if (new_) {
    // The empty span stands for "no stored record", so an override must test for it before reading
    // any field.
    if (ledger::Outcome o = check_stored({}); !o.ok()) return o;
    if (int status = write_record(int(record_.size()), record_.data(), key.data(), spec_.handle, kOpInsert))
      return ledger::failed(status);
  } else {
    std::vector<uint8_t> stored;
    int status = 0;
    // Deleted by another station meanwhile: a conflict like any other.
    if (!read_stored(stored, status))
      return ledger::failed(status == kStatusKeyNotFound ? kStatusConflict : status);
    // Compares the stored record with opened_, not with the typed values: opened as A and now
    // stored as B is a conflict, even if the user typed B too. Changes outside the edited fields
    // do not count.
    auto changed = [&](EditedField f) { return !same_bytes(stored, opened_, f); };
    ledger::Outcome o;
    if (std::any_of(spec_.edited.begin(), spec_.edited.end(), changed)) o = ledger::failed(kStatusConflict);
    if (o.ok()) o = check_stored(stored);
    if (!o.ok()) {
      unlock(nullptr, spec_.handle, kUnlockSingle);
      return o;
    }
    // Only the edited fields go into the freshly read record, so whatever else was changed in it
    // since opening survives the update.
    for (EditedField f : spec_.edited)
      std::memcpy(stored.data() + f.offset, record_.data() + f.offset, f.width);
    status = write_record(int(stored.size()), stored.data(), key.data(), spec_.handle, kOpUpdate);
    if (status != 0) {
      unlock(nullptr, spec_.handle, kUnlockSingle);
      return ledger::failed(status);
    }
    // save_related() and the screen must see the merged record, including bytes changed elsewhere.
    std::copy(stored.begin(), stored.end(), record_.begin());
  }
  if (ledger::Outcome o = save_related(); !o.ok()) return o;
  if (int status = txn.commit(); status != 0) return ledger::failed(status);
  return {};
}

int MaintenanceScreen::save(Form& form) {
  if (!fields_to_record(form)) return kFormStay;
  ledger::Outcome o = write_record_in_transaction();
  // A duplicate key means the new number was stored by someone else meanwhile. Both cases show the
  // record as it now stands and drop the typed changes; a failure with its own message leaves them
  // on the screen.
  if (o.message == 0 && (o.status == kStatusConflict || o.status == kStatusDuplicateKey)) {
    reopen_after(form, o.status);
    return kFormSetupAgain;   // the number field's edit starts again from the record
  }
  if (!o.ok()) {
    ledger::show_outcome(o);
    return kFormStay;
  }
  // Moved forward only after the commit, so a failed save is still compared with the record as it
  // was opened.
  opened_.assign(record_.begin(), record_.end());
  new_ = false;
  previous_new_ = false;
  saved_ = true;
  return from_menu_ ? kFormDefault : kFormLeave;
}

// ---- Deleting ----------------------------------------------------------------------

int MaintenanceScreen::remove(Form& form) {
  if (trim(text(spec_.number_field), 3).empty())
    return refuse(form, spec_.number_missing_message, spec_.number_field);
  // Only the record opened as existing: a number typed over it and not
  // yet opened is not the record the screen holds.
  if (new_ || trim(text(spec_.number_field), 3) != number()) {
    plat::beep();
    return kFormStay;
  }
  if (int message = delete_refusal(record_); message != 0) return refuse(form, message, spec_.number_field);
  // Asked before the transaction begins, so no lock is held while the user decides.
  if (question_box(255, 255, 0, 1, spec_.delete_question, &keys_) != 0) return kFormStay;
  Transaction txn(company_uses_transactions());
  int status = txn.begin();
  std::vector<uint8_t> stored;
  if (status == 0 && !read_stored(stored, status) && status == kStatusKeyNotFound) status = kStatusConflict;
  if (status == 0) {
    // Asked again on the locked record, since its contents may have changed after it was opened or
    // while the question was showing.
    if (int message = delete_refusal(stored); message != 0) {
      unlock(nullptr, spec_.handle, kUnlockSingle);
      return refuse(form, message, spec_.number_field);
    }
    // No key is passed: the delete acts on the record that read_stored() has just positioned the
    // file on.
    status = write_record(int(stored.size()), stored.data(), nullptr, spec_.handle, kOpDelete);
  }
  ledger::Outcome o = status == 0 ? delete_related() : ledger::failed(status);
  if (o.ok() && (status = txn.commit()) != 0) o = ledger::failed(status);
  if (o.message == 0 && o.status == kStatusConflict) {
    reopen_after(form, o.status);
    return kFormSetupAgain;   // the number field's edit starts again from the record
  }
  if (!o.ok()) {
    ledger::show_outcome(o);
    return kFormStay;
  }
  return kFormDefault;   // set up again: the screen cleared
}

void MaintenanceScreen::use_maintenance_keys() {
  on_key(kKeyF10, [this](const KeyContext& c) { return save(*c.form); });
  if (from_menu_) on_key(kKeyF6, [this](const KeyContext& c) { return remove(*c.form); });
  else set_key_state(keys_, kKeyF6, 0);
}

// ---- Helpers -----------------------------------------------------------------------

void MaintenanceScreen::set_delete_enabled(bool enabled) {
  // A key table without F6 is left alone. With one, the key works only for a screen opened from
  // the menu, whatever the caller asks.
  if (!find_key_entry(keys_, kKeyF6)) return;
  set_key_state(keys_, kKeyF6, enabled && from_menu_ ? 1 : 0);
  if (form_.key_line_shown) redraw_key_line(keys_);
}

void MaintenanceScreen::reopen_after(Form& form, int status) {
  show_file_status(status);
  std::string n = number();
  // Clearing this makes open_number() start afresh if the number is now unused, instead of keeping
  // the fields of the failed save.
  previous_new_ = false;
  open_number(form, n);
  set_current_field(&form, spec_.number_field);
}
