// The maintenance screen of a master file: one record at a time, named by
// its number in the first field (key 0 of the file). Every master screen
// (accounts, customers, vendors, products, codes, tables) stands on it.
//
// What the pattern does, the same on every screen:
//   - Leaving the number field opens the number: blank -> the screen's
//     "number missing" message; found -> the record is shown, marked
//     existing, F6 enabled; not found -> new: the record is cleared to the
//     screen's new-record state with the number put in and F6 disabled,
//     unless the number typed before was new and unsaved too, in which
//     case what was typed so far stays on the screen. A read error other
//     than "not found" is shown and the cursor stays.
//   - F10 saves. Inside one record-manager transaction (when the company's
//     transaction switch is on) the stored record is read again with a
//     lock; when one of the fields this screen edits changed since the
//     record was opened, the status-80 message is shown and the record
//     opened again; otherwise only the edited fields are copied into the
//     fresh record, which is written, and the screen's other records
//     follow (save_related). A new record is inserted. Status 80 or 5
//     shows its message and opens the number again; another error stays.
//     After a save from the menu the screen is cleared for the next
//     record; opened with a caller's record it closes.
//   - F6 deletes: the screen's refusals (delete_refusal), question, then
//     in one transaction the stored record read again, the refusals
//     checked again on it (another station may have posted meanwhile),
//     the Delete and the screen's other records (delete_related).
//
// How a master screen uses it:
//
//   class CodeScreen : public MaintenanceScreen {
//    public:
//     CodeScreen(RecordFile& file) : MaintenanceScreen(file.handle(), record_, spec()) {}
//     int run() {
//       if (open(3, 10, 12, 69, kScreen) != 0) return kFormEscape;
//       load_keys(kKeys);
//       use_maintenance_keys();                      // F6 and F10
//       return edit(fields_, '1');
//     }
//    private:
//     void clear_record() override;                  // the new-record state
//     void show_record(Form& form) override;         // record -> fields, locks
//     bool fields_to_record(Form& form) override;    // checks, fields -> record
//     rec::BICd::Bytes record_{};
//     const FieldDef fields_[8] = {
//         {.id = '1', ..., .key_handler = [this](Form* f) { return number_key(*f); }},
//         ...};
//   };
//
// The edited fields (MaintenanceSpec::edited) are the byte ranges of the
// record the screen writes; everything else in the stored record (balances
// another station posted, counters) is kept as the file holds it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/forms.h"
#include "lib/record.h"
#include "lib/screens.h"
#include "modules/masters/ledger.h"

struct MaintenanceSpec {
  int handle = 0;                         // the master file, positioned on key 0
  EditedField number;                     // the number field: key 0
  int number_missing_message = 0;         // shown for a blank number
  int delete_question = 0;                // asked before a delete (button 0: delete)
  std::span<const EditedField> edited;    // the fields the screen writes
  char number_field = '1';
};

class MaintenanceScreen : public FormScreen {
 public:
  bool is_new() const { return new_; }
  // Whether a record was saved (the screen opened with a caller's record
  // closes after its first save).
  bool saved() const { return saved_; }

 protected:
  // `record` is the screen's record buffer; `from_menu` false: opened on a
  // caller's record (its contents in `record`), closed after one save.
  MaintenanceScreen(std::span<uint8_t> record, MaintenanceSpec spec, bool from_menu);

  // ---- What each screen provides --------------------------------------------------
  // The record in its new state (number field blank).
  virtual void clear_record() = 0;
  // A new record for `number` (clear_record and the number, by default).
  virtual void new_record(std::string_view number);
  // The record on the screen, with the fields locked as its rules say.
  virtual void show_record(Form& form) = 0;
  // Whether a new number typed over a new, unsaved one keeps what was typed
  // (true by default); the fields are then locked as they say
  // (apply_locks, nothing by default).
  virtual bool keeps_typed_fields(std::string_view number);
  virtual void apply_locks(Form& form);
  // Checks and copies the fields into the record. false: stay (the screen
  // showed its message and put the cursor on the field).
  virtual bool fields_to_record(Form& form) = 0;
  // Inside the save's transaction, before the record is written: checks
  // on what other stations may have changed (`stored`: the record as the
  // file holds it now, empty for a new record).
  virtual ledger::Outcome check_stored(std::span<const uint8_t> stored);
  // Inside the save's transaction, after the record was written.
  virtual ledger::Outcome save_related();
  // The message that refuses deleting the record (0: it may go).
  virtual int delete_refusal(std::span<const uint8_t> stored);
  // Inside the delete's transaction, after the record was deleted.
  virtual ledger::Outcome delete_related();

  // ---- The pattern, for the screen's handlers -----------------------------------------
  // The number field's key handler: opens the number typed when it is not
  // the one open; 29001 (move on) or 29000 (stay).
  int number_key(Form& form);
  // Opens a number (from a lookup, after a conflict): true when it could
  // be read (found or new).
  bool open_number(Form& form, std::string_view number);
  // Opens a record read elsewhere (a lookup's choice) as existing.
  void open_existing(Form& form, std::span<const uint8_t> stored);
  // F10 and F6: what the key table's handlers answer. A key-table handler
  // that changed the buffers answers 29006 (the field's edit starts again
  // from its value), as these do after a conflict.
  int save(Form& form);
  int remove(Form& form);
  // Registers save and remove on F10 and F6 (F6 from the menu only).
  void use_maintenance_keys();
  // The form's set-up: the cleared record from the menu, the caller's
  // record otherwise.
  int setup(Form& form);

  // ---- Helpers -----------------------------------------------------------------------
  std::string number() const;             // the open record's number, without blanks at its end
  void set_delete_enabled(bool enabled);
  // refuse() for fields_to_record: the message, the cursor on the field, false.
  bool reject(Form& form, int message, char field) {
    refuse(form, message, field);
    return false;
  }
  // The status's message, and the number opened again.
  void reopen_after(Form& form, int status);

  std::span<uint8_t> record_;
  std::vector<uint8_t> opened_;           // the record as it was read when opened
  MaintenanceSpec spec_;
  bool from_menu_;

 private:
  bool read_stored(std::vector<uint8_t>& stored, int& status);
  ledger::Outcome write_record_in_transaction();
  void clear_for_next(Form& form);

  bool new_ = true;
  bool previous_new_ = false;
  bool saved_ = false;
};
