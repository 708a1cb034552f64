// Edit > Defaults (defaults.h): Company Identification, Last Numbers,
// Costing Method, Statement Messages, Default LookUps, Open Next Year,
// Forms Setup, and Transactions > Billing > Sales Analysis. The Periods
// screen is periods.cpp; the station's settings and the passwords are
// station_settings.cpp and passwords.cpp.
#include "modules/masters/defaults.h"

#include <algorithm>
#include <array>
#include <functional>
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
#include "modules/masters/contacts.h"
#include "platform/video.h"

namespace {

using I = rec::Interface;
// Key set loaded by the screens here on the Interface and Statements records and by Open Next
// Year. CompanyScreen passes Res(273) instead, since it also handles Shift-F5.
constexpr int kKeys = Res(268);

// ---- A screen on one settings record ---------------------------------------------------

// The record is read when the screen starts (and after a conflict), the
// fields show it, F10 puts the fields into a copy and merges what changed
// into the record as stored. Success closes the screen; a change made
// meanwhile at another station (80) or a duplicate (5) shows its message
// and the record as stored now; any other failure is shown and ends it.
template <size_t N>
class SettingScreen : public FormScreen {
 public:
  // The kind and the field list are kept as a pointer and a span, not copied, so both must outlive
  // the screen; the derived classes pass data of static lifetime. The setup lambda holds `this`,
  // so a copied or moved screen would still call back into the old object. The menu entries
  // therefore build a screen and run it in place.
  SettingScreen(const char* kind, std::span<const EditedField> fields) : kind_(kind), edited_fields_(fields) {
    form_.clear_values = 0;
    form_.show_values = 1;
    form_.setup = [this](Form* f) { return setup(*f); };
  }

  // true when the record was saved.
  bool run(int top, int left, int bottom, int right, int screen, int keys, const FieldDef* fields,
           char first) {
    // A false result covers two cases: the window could not be opened, or the user left without a
    // successful save.
    if (open(top, left, bottom, right, screen) != 0) return false;
    load_keys(keys);
    for (int key : {kKeyF5, kKeyF6, kKeyF8, kKeyF9}) set_key_state(keys_, key, 0);
    on_key(kKeyF10, [this](const KeyContext& c) { return save(*c.form); });
    // Called after load_keys and after F10 is bound, so a derived screen adds its handlers to a
    // key table that is already loaded.
    add_keys();
    edit(fields, first);
    return saved_;
  }

 protected:
  using Record = std::array<uint8_t, N>;
  virtual void add_keys() {}
  virtual void show(Form& form) = 0;
  // Checks and the fields into `r`: false keeps the screen (the message
  // shown, the cursor put).
  virtual bool fields_to(Form& form, Record& r) = 0;

  // The record as last read by setup. It is what show displays and also the base that save
  // compares with, so derived classes read it but put their new values only into the copy given to
  // fields_to.
  Record opened_{};

 private:
  // A failed read ends the entry before anything is shown, so F10 can never save fields that were
  // filled from an unread record.
  int setup(Form& form) {
    if (int status = get_setting_record(kind_, opened_.data(), int(N)); status != 0) {
      show_file_status(status);
      return kFormEscape;
    }
    show(form);
    redraw(form);
    return kFormDefault;
  }

  int save(Form& form) {
    // Starting from a copy of opened_ keeps every byte that has no field on the screen equal to
    // the base, so the merge sees only the user's changes. This matters most for the Interface
    // record, which several screens here share, each with its own few fields.
    Record r = opened_;
    if (!fields_to(form, r)) return kFormStay;
    int status = merge_setting_record(kind_, opened_, r, edited_fields_);
    if (status == 0) {
      saved_ = true;
      return kFormLeave;
    }
    show_file_status(status);
    // kFormDefault brings the form back through setup, which reads the record again into opened_;
    // the next F10 then compares with the fresh copy. What was typed before the conflict is
    // replaced by the stored values.
    if (status == kStatusConflict || status == kStatusDuplicateKey) return kFormDefault;
    return kFormEscape;
  }

  const char* kind_;
  std::span<const EditedField> edited_fields_;
  bool saved_ = false;
};

// ---- Company Identification ----------------------------------------------------------------

using Co = rec::Company;
// The fields the merge is told about. It must name the same members as kTexts below: a text that
// is shown and set but not listed here would not be declared as edited.
const EditedField kCompanyFields[] = {edited(Co::caName),     edited(Co::caAddress1), edited(Co::caAddress2),
                                      edited(Co::caAddress3), edited(Co::caEntry5),   edited(Co::caEntry6),
                                      edited(Co::caEntry7),   edited(Co::caEntry8)};

// Fields '1' to '8' match kTexts by position: id '1' + i shows and sets kTexts[i], so '5' is
// caEntry5. Reordering either the table or the ids alone would put texts into the wrong members.
class CompanyScreen : public SettingScreen<kCompanyLength> {
 public:
  CompanyScreen() : SettingScreen(kKindCompany, kCompanyFields) {}
  void run() { SettingScreen::run(5, 10, 16, 69, Res(317), Res(273), fields_, '1'); }

 private:
  static constexpr rec::Text<kCompanyLength> kTexts[] = {Co::caName,     Co::caAddress1, Co::caAddress2,
                                                         Co::caAddress3, Co::caEntry5,   Co::caEntry6,
                                                         Co::caEntry7,   Co::caEntry8};
  void add_keys() override {
    // The contacts window works apart from this record, so the handler returns kFormStay and the
    // entry goes on without reading the record again.
    on_key(kKeyShiftF5, [] {
      contacts_window(ContactOwner::kCompany);
      return kFormStay;
    });
  }
  void show(Form&) override {
    for (size_t i = 0; i < std::size(kTexts); ++i) set_text(char('1' + i), kTexts[i].get(opened_));
  }
  bool fields_to(Form& form, Record& r) override {
    // Only the first field is required: a name of blanks trims to nothing and is refused with the
    // cursor on it. The check comes before any text is set, and the other seven may be blank.
    if (trim(text('1'), 3).empty()) {
      refuse(form, Res(622), '1');
      return false;
    }
    for (size_t i = 0; i < std::size(kTexts); ++i) kTexts[i].set(r, text(char('1' + i)));
    return true;
  }
  // The empty last entry, with id 0, ends the table; this holds for the field tables of the other
  // screens too.
  const FieldDef fields_[9] = {
      {.id = '1', .order = 1, .format = "%-30s", .row = 1, .column = 17, .help = HelpTopic(1495)},
      {.id = '2', .order = 2, .format = "%-30s", .row = 2, .column = 17, .help = HelpTopic(1496)},
      {.id = '3', .order = 3, .format = "%-30s", .row = 3, .column = 17, .help = HelpTopic(1496)},
      {.id = '4', .order = 4, .format = "%-30s", .row = 4, .column = 17, .help = HelpTopic(1496)},
      {.id = '5', .order = 5, .format = "%-14s", .row = 6, .column = 17, .help = HelpTopic(1497)},
      {.id = '6', .order = 6, .format = "%-14s", .row = 7, .column = 17, .help = HelpTopic(1497)},
      {.id = '7', .order = 7, .format = "%-13s", .row = 8, .column = 17, .help = HelpTopic(1498)},
      {.id = '8', .order = 8, .format = "%-13s", .row = 9, .column = 17, .help = HelpTopic(1498)},
      {},
  };
};

// ---- Last Numbers --------------------------------------------------------------------------

// The four document counters shown, in their order on the screen.
constexpr int kShownCounters[] = {6, 4, 5, 7};
// These indexes count from 0 while kShownCounters counts from 1, in the same order: field '1' is
// counter 6, here lCounter[5], and field '2' is counter 4, here lCounter[3]. A change to one list
// needs the same change in the other.
const EditedField kCounterFields[] = {edited(I::lCounter[5]), edited(I::lCounter[3]), edited(I::lCounter[4]),
                                      edited(I::lCounter[6])};

class LastNumbersScreen : public SettingScreen<kInterfaceLength> {
 public:
  LastNumbersScreen() : SettingScreen(kKindInterface, kCounterFields) {}
  void run() { SettingScreen::run(6, 18, 13, 61, Res(353), kKeys, fields_, '1'); }

 private:
  void show(Form&) override {
    for (int i = 0; i < 4; ++i) set_text(char('1' + i), std::to_string(interface_counter(opened_, kShownCounters[i])));
  }
  // A blank field gives 0 from strtol. Nine places hold at most 999999999, which is below the
  // int32_t limit of 2147483647, so the cast loses nothing.
  bool fields_to(Form&, Record& r) override {
    for (int i = 0; i < 4; ++i)
      set_interface_counter(r, kShownCounters[i], int32_t(std::strtol(text(char('1' + i)).c_str(), nullptr, 10)));
    return true;
  }
  const FieldDef fields_[5] = {
      {.id = '1', .order = 1, .format = "nnnnnnnnn", .row = 1, .column = 28, .help = HelpTopic(1499)},
      {.id = '2', .order = 2, .format = "nnnnnnnnn", .row = 2, .column = 28, .help = HelpTopic(1499)},
      {.id = '3', .order = 3, .format = "nnnnnnnnn", .row = 3, .column = 28, .help = HelpTopic(1499)},
      {.id = '4', .order = 4, .format = "nnnnnnnnn", .row = 4, .column = 28, .help = HelpTopic(1499)},
      {},
  };
};

// ---- Costing Method ------------------------------------------------------------------------

constexpr char kMethods[] = {'A', 'S', 'L'};
const EditedField kCostingFields[] = {edited(I::cCosting)};

class CostingScreen : public SettingScreen<kInterfaceLength> {
 public:
  CostingScreen() : SettingScreen(kKindInterface, kCostingFields) {}
  void run() { SettingScreen::run(8, 10, 12, 69, Res(356), kKeys, fields_, '1'); }

 private:
  void show(Form&) override {
    // The position of the stored letter in kMethods plus 1 is the choice: 'S' is at index 1 and
    // shows choice 2. A letter not in the table shows choice 1.
    const char* at = std::find(std::begin(kMethods), std::end(kMethods), char(I::cCosting.get(opened_)));
    set_choice('1', at == std::end(kMethods) ? 1 : int(at - std::begin(kMethods)) + 1);
  }
  // A new method only after question 252 (not shown: no).
  bool fields_to(Form&, Record& r) override {
    // The reverse of show: choice 3 gives kMethods[2], 'L'. The clamp keeps the index inside the
    // three letters whatever the choice returns.
    char method = kMethods[std::clamp(choice('1'), 1, 3) - 1];
    // The comparison is with the stored byte, not with the choice first shown. If the record holds
    // a letter outside kMethods, the screen shows choice 1, and saving it untouched counts as a
    // change to 'A' and asks the question. An answer other than 0 keeps the screen open with
    // nothing merged.
    if (method != char(I::cCosting.get(opened_)) && question_box(255, 255, 0, 1, Res(252), &keys_) != 0)
      return false;
    I::cCosting.set(r, uint8_t(method));
    return true;
  }
  // Must be declared before fields_: members are initialized in order of declaration, and fields_
  // takes this string's c_str(). The choice strings of the other screens stand before their tables
  // for the same reason.
  const std::string methods_ = choice_value(Res(1500));
  const FieldDef fields_[2] = {
      {.id = '1', .order = 1, .format = "%-50sm", .value = methods_.c_str(), .row = 2, .column = 6,
       .help = HelpTopic(1500)},
      {},
  };
};

// ---- Default LookUps -----------------------------------------------------------------------

const EditedField kLookupFields[] = {edited(I::cLookupCustVend), edited(I::cLookupProducts)};

class LookupsScreen : public SettingScreen<kInterfaceLength> {
 public:
  LookupsScreen() : SettingScreen(kKindInterface, kLookupFields) {}
  void run() { SettingScreen::run(8, 10, 13, 69, Res(355), kKeys, fields_, '1'); }

 private:
  void show(Form&) override {
    // Both lists have two choices, so a higher number from shown_choice is cut to 2 to stay on the
    // list.
    set_choice('1', std::min(shown_choice(I::cLookupCustVend.get(opened_)), 2));
    set_choice('2', std::min(shown_choice(I::cLookupProducts.get(opened_)), 2));
  }
  // The choice number itself is stored, so a saved byte counts from 1, unlike the costing method,
  // which is stored as a letter.
  bool fields_to(Form&, Record& r) override {
    I::cLookupCustVend.set(r, uint8_t(choice('1')));
    I::cLookupProducts.set(r, uint8_t(choice('2')));
    return true;
  }
  const std::string parties_ = choice_value(Res(1501));
  const std::string items_ = choice_value(Res(1502));
  const FieldDef fields_[3] = {
      {.id = '1', .order = 1, .format = "%-15sm", .value = parties_.c_str(), .row = 2, .column = 34,
       .help = HelpTopic(1501)},
      {.id = '2', .order = 2, .format = "%-22sm", .value = items_.c_str(), .row = 3, .column = 34,
       .help = HelpTopic(1502)},
      {},
  };
};

// ---- Sales Analysis ------------------------------------------------------------------------

const EditedField kSalesAnalysisFields[] = {edited(I::cSalesAnalysis)};

class SalesAnalysisScreen : public SettingScreen<kInterfaceLength> {
 public:
  SalesAnalysisScreen() : SettingScreen(kKindInterface, kSalesAnalysisFields) {}
  void run() { SettingScreen::run(6, 19, 9, 61, Res(446), kKeys, fields_, '1'); }

 private:
  void show(Form&) override { set_choice('1', std::min(shown_choice(I::cSalesAnalysis.get(opened_)), 2)); }
  bool fields_to(Form&, Record& r) override {
    // Stored as the choice number, 1 for no and 2 for yes, not as 0 and 1. Code that tests this
    // byte for nonzero would take a saved no for a yes.
    I::cSalesAnalysis.set(r, uint8_t(choice('1')));
    return true;
  }
  const std::string no_yes_ = choice_value(Res(1459));
  const FieldDef fields_[2] = {
      {.id = '1', .order = 1, .format = "%-9sm", .value = no_yes_.c_str(), .row = 1, .column = 32,
       .help = HelpTopic(294)},
      {},
  };
};

// ---- Open Next Year ------------------------------------------------------------------------

// F10 with Yes opens the next fiscal year (open_next_year: the next year's
// period slots and the Interface byte in one transaction); an open year
// cannot be closed again here.
class NextYearScreen : public FormScreen {
 public:
  // Not built on SettingScreen because F10 here merges no fields; the whole change is made by
  // open_next_year.
  NextYearScreen() {
    form_.clear_values = 0;
    form_.show_values = 1;
    form_.setup = [this](Form* f) { return setup(*f); };
  }
  void run() {
    if (open(8, 18, 12, 61, Res(357)) != 0) return;
    load_keys(kKeys);
    for (int key : {kKeyF5, kKeyF6, kKeyF8, kKeyF9}) set_key_state(keys_, key, 0);
    on_key(kKeyF10, [this](const KeyContext& c) { return save(*c.form); });
    edit(fields_, '1');
  }

 private:
  int setup(Form& form) {
    InterfaceRecord r{};
    PeriodsRecord p{};
    // The contents of the Periods record are not used here; the read only makes sure it can be had
    // before the user is offered the change. The Interface read follows only on success, so the
    // status shown is that of the first failure.
    int status = get_setting_record(kKindPeriods, p.data(), kPeriodsLength);
    if (status == 0) status = get_setting_record(kKindInterface, r.data(), kInterfaceLength);
    if (status != 0) {
      show_file_status(status);
      return kFormEscape;
    }
    // Kept for save, which needs to know whether the year was already open when the screen was
    // filled.
    open_ = I::cNextYearOpen.get(r) != 0;
    set_choice('1', open_ ? 2 : 1);
    redraw(form);
    return kFormDefault;
  }
  int save(Form& form) {
    bool yes = choice('1') == 2;
    // Four cases: open with no is refused; open with yes and closed with no both leave without
    // writing; only closed with yes goes on to open_next_year.
    if (open_ && !yes) return refuse(form, Res(737), '1');
    if (!yes || open_) return kFormLeave;   // nothing changes
    int status = open_next_year();
    if (status == 0) return kFormLeave;
    // Status 1 has a message of its own and is not passed to show_file_status. After either
    // message kFormDefault has setup read the records again, so open_ follows what is stored.
    if (status == 1) show_message(Res(730), form.keys);
    else show_file_status(status);
    return kFormDefault;
  }
  bool open_ = false;
  const std::string no_yes_ = choice_value(Res(1459));
  const FieldDef fields_[2] = {
      {.id = '1', .order = 1, .format = "%-9sm", .value = no_yes_.c_str(), .row = 2, .column = 30,
       .help = HelpTopic(1503)},
      {},
  };
};

// ---- Statement Messages ----------------------------------------------------------------------

// The ten lines of the Statements record, held under a no-wait lock while
// the screen is up; a record that cannot be had ends the entry (nothing is
// ever written over lines that were not read).
class StatementScreen : public FormScreen {
 public:
  // Line m gets id '0' + m, order m + 1 and row m + 2, so the first line is field '0' on row 2 and
  // the tenth is field '9' on row 11. One digit per id is enough for ten lines and no more.
  explicit StatementScreen(int handle) : handle_(handle) {
    form_.clear_values = 0;
    form_.show_values = 1;
    form_.setup = [this](Form* f) { return setup(*f); };
    for (int m = 0; m < kStatementLines; ++m)
      fields_[size_t(m)] = {.id = char('0' + m), .order = uint8_t(m + 1), .format = "%-40s",
                            .row = uint8_t(2 + m), .column = 8, .help = HelpTopic(1504)};
  }
  void run() {
    if (open(4, 14, 17, 65, Res(354)) != 0) return;
    load_keys(kKeys);
    for (int key : {kKeyF5, kKeyF6, kKeyF8, kKeyF9}) set_key_state(keys_, key, 0);
    on_key(kKeyF10, [this](const KeyContext& c) { return save(*c.form); });
    edit(fields_.data(), '0');
  }

 private:
  // The key buffer starts as zeros and one byte less than its length is copied, so its last byte
  // stays zero. With the no-wait bias a record locked at another station comes back as a status at
  // once instead of holding up the screen.
  int read_locked() {
    uint8_t key[kGeneralKeyLength] = {};
    std::memcpy(key, kKindStatements, kGeneralKeyLength - 1);
    return read_record(kStatementsLength, record_.data(), key, handle_,
                       kOpGetEqual + lock_bias_for(handle_, kBiasSingleNoWait));
  }
  int setup(Form& form) {
    if (int status = read_locked(); status != 0) {
      show_file_status(status);
      return kFormEscape;
    }
    for (int m = 0; m < kStatementLines; ++m)
      set_text(char('0' + m), rec::Statements::caLine[size_t(m)].get(record_));
    redraw(form);
    return kFormDefault;
  }
  // The texts go straight into record_, the buffer that read_locked filled, and are written
  // through the same handle that holds the lock. No merge is needed, unlike in SettingScreen,
  // because the lock is held from the read on.
  int save(Form& form) {
    for (int m = 0; m < kStatementLines; ++m) rec::Statements::caLine[size_t(m)].set(record_, text(char('0' + m)));
    uint8_t key[kGeneralKeyLength] = {};
    std::memcpy(key, kKindStatements, kGeneralKeyLength - 1);
    int status = write_record(kStatementsLength, record_.data(), key, handle_, kOpUpdate);
    if (status == 0) return kFormLeave;
    show_file_status(status);
    if (status == kStatusConflict || status == kStatusDuplicateKey) {
      set_current_field(&form, '0');
      return kFormStay;
    }
    return kFormEscape;
  }
  // Borrowed: defaults_statement_messages owns the open file and keeps it until run returns.
  int handle_;
  StatementsRecord record_{};
  // One entry more than there are lines; the constructor leaves it zero, and it ends the table.
  std::array<FieldDef, kStatementLines + 1> fields_{};
};

// ---- Forms Setup ---------------------------------------------------------------------------

// One printed form's option byte (Interface 183 + f - 1) and, for forms 1
// to 5, the byte they share (189): field 2 a choice from bits 0 and 1,
// fields 3 to 6 yes or no from bits 2, 4, 5, 6, field 7 from byte 189.
class FormOptionsScreen : public SettingScreen<kInterfaceLength> {
 public:
  // The base is constructed before any member of this class, so its field list comes from a static
  // function that needs no member. The strings are initialized before the body runs, which lets
  // the table entries point into them.
  FormOptionsScreen(int form_number, std::string name)
      : SettingScreen(kKindInterface, fields_for()), form_(form_number), name_(std::move(name)) {
    const char* formats[] = {"%-30sm", "%-9sm", "%-9sm", "%-9sm", "%-9sm", "%-9sm"};
    // Ids and rows stay fixed when a field is left out, so each id means the same on every form.
    // Form 1 has fields 2, 3, 4, 5 and 7 on rows 3, 4, 5, 6 and 8, with row 7 empty; form 6 has
    // only 2, 3 and 4.
    for (char id = '2'; id <= '7'; ++id) {
      if (!offered(id)) continue;   // not on this form's screen at all
      int i = id - '2';
      fields_.push_back({.id = id, .order = uint8_t(2 + i), .format = formats[i],
                         .value = id == '2' ? layouts_.c_str() : no_yes_.c_str(), .row = uint8_t(3 + i),
                         .column = 30, .help = HelpTopic(id == '2' ? 1505 : id == '7' ? 1507 : 1506)});
    }
    fields_.push_back({});
  }
  void run() { SettingScreen::run(6, 8, 16, 71, Res(361), kKeys, fields_.data(), '2'); }

 private:
  // All six option bytes are listed whichever form is open, since fields_to changes only its own
  // form's byte and the shared one. The array is static because the base keeps a span on it.
  static std::span<const EditedField> fields_for() {
    static const EditedField fields[] = {
        edited(I::cFormOption[0]), edited(I::cFormOption[1]), edited(I::cFormOption[2]),
        edited(I::cFormOption[3]), edited(I::cFormOption[4]), edited(I::cFormOption[5]),
        edited(I::cSharedFormOption)};
    return fields;
  }
  static constexpr uint8_t kBits[] = {4, 16, 32, 64};   // fields 3, 4, 5, 6
  // Field 5 and the shared field 7 are not for form 6, field 6 only for form 4.
  bool offered(char id) const {
    if (id == '5' || id == '7') return form_ != 6;
    if (id == '6') return form_ == 4;
    return true;
  }

  // The form's name and the captions of the fields it offers.
  void show(Form&) override {
    write_in_window(*window_, pad_to(name_, 30), 1, 17, window_->interior_attr);
    std::vector<std::string> captions;
    load_text_list(Res(1509), captions);
    // Makes the index id - '2', which runs from 0 to 5, valid even when the resource has fewer
    // lines; the missing captions are blank.
    captions.resize(6);
    for (const FieldDef& f : fields_)
      if (f.id != 0) write_in_window(*window_, captions[size_t(f.id - '2')], f.row, 2, window_->interior_attr);
    uint8_t option = I::cFormOption[size_t(form_ - 1)].get(opened_);
    // Bits 0 and 1 hold the choice number itself, so a byte never set, with 0 there, shows choice
    // 1.
    set_choice('2', std::clamp(option & 3, 1, 3));
    for (int i = 0; i < 4; ++i)
      if (offered(char('3' + i))) set_choice(char('3' + i), option & kBits[i] ? 2 : 1);
    if (offered('7')) set_choice('7', I::cSharedFormOption.get(opened_) == 1 ? 2 : 1);
  }
  bool fields_to(Form& form, Record& r) override {
    // Choice 3 in field 2 requires yes in field 3. Field 3 is on every form's screen, so it can be
    // tested without asking offered.
    if (choice('2') == 3 && choice('3') == 1) {
      refuse(form, Res(745), '2');
      return false;
    }
    // The byte is built anew, not from the stored one, so bits without an offered field come out
    // 0, and 128 is set on every save. Choice 2 with yes in fields 3 and 4 gives 2 + 128 + 4 + 16
    // = 150; show reads that back as 150 & 3 = 2, with bits 4 and 16 set and 32 clear.
    int option = std::clamp(choice('2'), 1, 3) | 128;
    for (int i = 0; i < 4; ++i)
      if (offered(char('3' + i)) && choice(char('3' + i)) == 2) option |= kBits[i];
    I::cFormOption[size_t(form_ - 1)].set(r, uint8_t(option));
    // Stored as 0 or 1, not as the choice number. Forms 1 to 5 write the same byte, so a change
    // made on one of them shows on the other four.
    if (offered('7')) I::cSharedFormOption.set(r, choice('7') == 2 ? 1 : 0);
    return true;
  }

  // The form number, 1 to 6. It hides the form_ of the base class, which SettingScreen's
  // constructor and callbacks use; inside this class the name means the number only.
  const int form_;
  const std::string name_;
  const std::string layouts_ = choice_value(Res(1505));
  const std::string no_yes_ = choice_value(Res(1459));
  std::vector<FieldDef> fields_;
};

// The six forms in a pick list; the chosen one's options, until Esc.
void forms_setup() {
  std::vector<std::string> names;
  load_text_list(Res(215), names);
  // The loop below reads six names whatever the resource holds; missing ones become blank entries.
  names.resize(6);
  KeyTable keys;
  start_key_table(keys);
  std::string title;
  resource_text(Res(1508), title);
  // Index from 0 of the form last chosen, kept outside the loop so that the rebuilt list opens on
  // it again. The list values count from 1: choosing value 4 sets current to 3 and opens the
  // options of form 4.
  int current = 0;
  for (;;) {
    PickList list;
    for (int f = 0; f < 6; ++f) pick_list_add(list, " " + names[size_t(f)], f + 1);
    list.current = pick_list_item(list, current);
    // Lives to the end of the pass, so the pick list window and its key line still exist while the
    // options screen runs, and the next pass makes new ones.
    ScopedWindow window;
    if (open_pick_window(*window, 6, 28, 24, 1, list, title.c_str()) != 0 || show_window(*window) != 0)
      return;
    ScopedKeyLine key_line(&keys);
    uint8_t interior, frame;
    window_attributes(window->type, interior, frame);
    int r = pick_with_keys(*window, list, nullptr, interior, HelpTopic(1508), &keys, nullptr, 1, 6);
    // Any result but a choice ends the loop, and so does a list without a current item, which the
    // next line would dereference.
    if (r != kPickChosen || !list.current) return;
    current = list.current->value - 1;
    FormOptionsScreen(list.current->value, names[size_t(current)]).run();
  }
}

}  // namespace

// ---- Menu entries -------------------------------------------------------------------------

int defaults_company() {
  // Whether anything was saved is not passed on: this and the other menu entries below return
  // kFormEscape in every case.
  CompanyScreen().run();
  return kFormEscape;
}

int defaults_last_numbers() {
  LastNumbersScreen().run();
  return kFormEscape;
}

int defaults_costing() {
  CostingScreen().run();
  return kFormEscape;
}

int defaults_lookups() {
  LookupsScreen().run();
  return kFormEscape;
}

int defaults_open_next_year() {
  NextYearScreen().run();
  return kFormEscape;
}

int defaults_statement_messages() {
  // Declared here so that the file outlives the screen, which only borrows the handle. If the open
  // fails, its status is shown and no screen comes up.
  RecordFile general;
  if (int status = general.open(kFileGnrl, kStatementsLength); status != 0) {
    show_file_status(status);
    return kFormEscape;
  }
  StatementScreen(general.handle()).run();
  return kFormEscape;
}

int defaults_forms() {
  forms_setup();
  return kFormEscape;
}

int billing_sales_analysis() {
  SalesAnalysisScreen().run();
  return kFormEscape;
}
