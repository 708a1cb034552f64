// The code tables (tables.h): Edit > Tables > Messages, Price, Terms, TaX,
// Edit > Billing Codes and PurcHase Codes, each a maintenance screen on
// the pattern of maintenance.h, and their lookups.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/general.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/masters/maintenance.h"
#include "modules/masters/tables.h"
#include "platform/video.h"

namespace {

// What tells the tables apart.
struct TableSpec {
  int file, length;
  int screen;
  int top, left, bottom, right;          // the window
  // Top, left, height and width, in the order code_lookup hands them on; the window above is given
  // by its corners instead.
  LookupPlace own_lookup;                // F5 on the code
  int blank_message, delete_question;
  int lookup_title;
  const char* columns[2];
  int help;                              // of the code field and the lookup
};

// The enumerator's value picks the row, so the rows must stay in the order of CodeTable. A row put
// in the wrong place would open another table's file with the wrong record length.
const TableSpec& spec_of(CodeTable table) {
  static const TableSpec specs[] = {
      {kFileMsgs, int(rec::Msgs::kLength), Res(351), 3, 12, 8, 68, {5, 13, 13, 55}, Res(632),
       Res(250), Res(38), {"caMsgNo", "caDescription"}, HelpTopic(1460)},
      {kFilePrBk, int(rec::PrBk::kLength), Res(352), 3, 15, 16, 65, {5, 13, 13, 55}, Res(633),
       Res(251), Res(39), {"caPBNo", "caDescription"}, HelpTopic(1461)},
      {kFileTerm, int(rec::Term::kLength), Res(349), 3, 15, 12, 64, {5, 27, 13, 26}, Res(630),
       Res(248), Res(36), {"caTermNo", "fDiscount"}, HelpTopic(1462)},
      {kFileTxTb, int(rec::TxTb::kLength), Res(350), 3, 22, 10, 57, {5, 28, 13, 24}, Res(631),
       Res(249), Res(37), {"caTaxNo", "fRate"}, HelpTopic(1463)},
      {kFileBICd, int(rec::BICd::kLength), Res(348), 3, 10, 12, 69, {5, 13, 13, 54}, Res(629),
       Res(247), Res(35), {"caCodeNo", "caDesc"}, HelpTopic(1464)},
      {kFilePOCd, int(rec::POCd::kLength), Res(347), 3, 10, 12, 69, {5, 13, 13, 54}, Res(629),
       Res(247), Res(34), {"caCodeNo", "caDesc"}, HelpTopic(1465)},
  };
  return specs[size_t(table)];
}

constexpr int kKeys = Res(268), kLookupKeysAddChange = Res(1454), kLookupKeysView = Res(1455);
constexpr LookupPlace kAccountLookup{5, 12, 13, 54};

// The bytes a code screen writes: the whole record, except the six
// reserved bytes of a billing or purchase code.
const EditedField kWholeMessage[] = {{0, uint16_t(rec::Msgs::kLength)}};
const EditedField kWholePrice[] = {{0, uint16_t(rec::PrBk::kLength)}};
const EditedField kWholeTerms[] = {{0, uint16_t(rec::Term::kLength)}};
const EditedField kWholeTax[] = {{0, uint16_t(rec::TxTb::kLength)}};
// Each pair is an offset and a length: bytes 0 to 57, then from 64 to the record's end. Bytes 58
// to 63 lie in neither range.
const EditedField kCodeFields[] = {{0, 58}, {64, uint16_t(rec::BICd::kLength - 64)}};
// The second range above must begin exactly at cOption1, and purchase codes share the ranges and
// the screen of billing codes. A change to either layout stops the build here.
static_assert(rec::BICd::cOption1.offset == 64 && rec::POCd::kLength == rec::BICd::kLength);

// The spans refer to the constant arrays above, which outlive every screen, so a spec may keep
// them.
std::span<const EditedField> edited_fields(CodeTable table) {
  switch (table) {
    case CodeTable::kMessages: return kWholeMessage;
    case CodeTable::kPrice: return kWholePrice;
    case CodeTable::kTerms: return kWholeTerms;
    case CodeTable::kTax: return kWholeTax;
    default: return kCodeFields;
  }
}

// A number typed into a field (blank is 0).
double typed_number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// An account number typed into a field, without blanks on either side.
std::string account_text(const std::string& text) { return chart::trimmed_number(text); }

// The message refusing `number` as a Detail account (645 missing, 689
// General; a read error its status's message), or 0 with its name.
int detail_account_refusal(int accounts, std::string_view number, std::string* name = nullptr) {
  chart::AccountRecord r{};
  // The read keeps the file's position, so checking a number does not disturb whoever is reading
  // through the same handle.
  int status = chart::read_account(accounts, number, r, kKeepPosition);
  if (status == kStatusKeyNotFound) return Res(645);
  if (status != 0) return file_status_message(status);
  if (chart::is_general(r)) return Res(689);
  // The name is filled in just for an accepted account. After a refusal the caller's string still
  // holds what it held before.
  if (name) *name = rec::Acct::caName.get(r);
  return 0;
}

// ---- The screen every table stands on ----------------------------------------------------

class CodeScreen : public MaintenanceScreen {
 public:
  // The base class is built before table_ and handle_ exist, so make_spec is static and takes the
  // constructor's arguments instead of the members.
  CodeScreen(CodeTable table, int handle, int accounts, std::span<uint8_t> record, bool from_menu)
      : MaintenanceScreen(record, make_spec(table, handle), from_menu),
        table_(table), handle_(handle), accounts_(accounts) {}

  // kKeyF10 when a record was saved, else kKeyEsc.
  int run() {
    const TableSpec& s = spec_of(table_);
    // A window that cannot be opened is answered like Esc, as nothing can have been saved.
    if (open(s.top, s.left, s.bottom, s.right, s.screen) != 0) return kKeyEsc;
    load_keys(kKeys);
    use_maintenance_keys();
    on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(*c.form); });
    // F8 creates an account, so it has a handler just on screens that were given an account file;
    // on the others it is switched off.
    if (uses_accounts()) on_key(kKeyF8, [this](const KeyContext& c) { return new_account_key(*c.form); });
    else set_key_state(keys_, kKeyF8, 0);
    set_key_state(keys_, kKeyF9, 0);
    edit(fields(), '1');
    // The answer depends on whether a save took place, not on the key that ended the form. A save
    // followed by Esc still answers kKeyF10, so a caller knows the file changed.
    return saved() ? kKeyF10 : kKeyEsc;
  }

 protected:
  static MaintenanceSpec make_spec(CodeTable table, int handle) {
    const TableSpec& s = spec_of(table);
    // The number is the first 6 bytes of the record, the same range put_code writes. The code
    // field itself takes 5 characters.
    return {.handle = handle, .number = {0, 6}, .number_missing_message = s.blank_message,
            .delete_question = s.delete_question, .edited = edited_fields(table)};
  }

  virtual const FieldDef* fields() const = 0;
  // The fields whose F5 and F8 work on an account number (tax, codes).
  virtual bool is_account_field(char) const { return false; }
  // An account number put into a field by F5 or F8.
  virtual void account_chosen(Form& form, char id, const chart::AccountRecord& account) {
    set_text(id, chart::account_number(account));
    redraw(form);
  }
  // An account handle of 0 stands for a table without account fields. This test decides whether F8
  // works and whether F5 may open the account lookup.
  bool uses_accounts() const { return accounts_ != 0; }

  // The defaults come from the same function that fills a record for the menu and for F8 in the
  // lookup, so a cleared screen and a new code start alike.
  void clear_record() override { new_code_record(table_, record_); }

  // The number field as the file holds it (a blank-padded code).
  void put_code() { put_text(record_, 0, 6, trim(text('1'), 3)); }

  // F5: the table's own lookup on the code, the account lookup on an
  // account field.
  int lookup_key(Form& form) {
    char id = current_field_id(&form);
    if (id == '1') {
      // The lookup fills a buffer of its own, so leaving it without a choice keeps the record on
      // the screen untouched. The last argument is false, which leaves adding and changing out of
      // this nested lookup.
      std::vector<uint8_t> chosen(record_.size());
      if (!code_lookup(table_, chosen, handle_, spec_of(table_).own_lookup, false)) return kFormStay;
      open_existing(form, chosen);
      // The code has just been settled by the choice, so editing goes on in the field after it.
      set_current_field(&form, '2');
      return kFormSetupAgain;
    }
    // Without an account file there is no handle to look in, so the file is tested along with the
    // field.
    if (!uses_accounts() || !is_account_field(id)) {
      plat::beep();
      return kFormStay;
    }
    chart::AccountRecord chosen{};
    if (!account_lookup(chosen, accounts_, lookup_place(), true)) return kFormStay;
    account_chosen(form, id, chosen);
    return kFormSetupAgain;
  }
  virtual LookupPlace lookup_place() const { return kAccountLookup; }

  // F8 on an account field: a new account with the field's number.
  int new_account_key(Form& form) {
    // No test for the account file is needed here, because run() installs this handler just when
    // there is one.
    char id = current_field_id(&form);
    if (!is_account_field(id)) {
      plat::beep();
      return kFormStay;
    }
    chart::AccountRecord fresh = chart::new_account_record();
    rec::Acct::caAcctNo.set(fresh, account_text(text(id)));
    if (!account_maintenance(fresh)) return kFormStay;
    // The number is taken from the record as account maintenance left it, not from the text typed
    // before, since it may have been changed there.
    account_chosen(form, id, fresh);
    return kFormSetupAgain;
  }

  // Inside the save's transaction nothing more is checked: the codes
  // refer to no record that another station could change meanwhile.
  const CodeTable table_;
  // The handles are borrowed: run_code_screen owns the files and keeps them open until run() has
  // returned. The screen must not close them.
  const int handle_, accounts_;
};

// ---- Messages ---------------------------------------------------------------------------

class MessageScreen : public CodeScreen {
 public:
  using CodeScreen::CodeScreen;

 private:
  using M = rec::Msgs;
  const FieldDef* fields() const override { return fields_; }
  void show_record(Form&) override {
    auto r = rec::view<M::kLength>(record_);
    set_text('1', M::caMsgNo.get(r));
    set_text('2', M::caDescription.get(r));
  }
  bool fields_to_record(Form&) override {
    // The code goes into the record together with the other fields. This table has nothing to
    // check, so the answer is always true.
    put_code();
    M::caDescription.set(rec::view<M::kLength>(record_), text('2'));
    return true;
  }
  // The empty last entry ends the list, because edit() receives a pointer without a count. The
  // handlers capture `this`, so the table belongs to this one object and must not be copied to
  // another.
  const FieldDef fields_[3] = {
      {.id = '1', .order = 1, .format = "%-5sC", .row = 1, .column = 7, .help = HelpTopic(1460),
       .key_handler = [this](Form* f) { return number_key(*f); }},
      {.id = '2', .order = 2, .format = "%-40s", .row = 3, .column = 14, .help = HelpTopic(1466),
       .blocked_keys = "F5"},
      {},
  };
};

// ---- Price books ------------------------------------------------------------------------

class PriceScreen : public CodeScreen {
 public:
  using CodeScreen::CodeScreen;

 private:
  using P = rec::PrBk;
  static constexpr int kLevels = 5;
  // The upper bound for a level with no used level above it. The comparison is strict, so the
  // largest quantity accepted is 999998.
  static constexpr int32_t kNoLimit = 999999;
  // Quantities use small letters and values capitals, so level 1 is 'a' and 'A' and level 5 is 'e'
  // and 'E'. None of them collides with fields '1' to '3'.
  static char quantity_field(int level) { return char('a' + level - 1); }   // level 1..5
  static char value_field(int level) { return char('A' + level - 1); }
  // The order must match the choices of field 3: the position here plus 1 is the choice number.
  // Loading and saving both rely on it.
  static constexpr char kRoundings[] = {'P', 'N', 'D', '$'};

  const FieldDef* fields() const override { return fields_.data(); }

  // A level outside 1 to 5 answers 0, the same as an unused one, so neighbours can be asked for
  // without a test first.
  int32_t quantity(int level) { return level < 1 || level > kLevels ? 0 : int32_t(typed_number(text(quantity_field(level)))); }

  void level_on(Form& form, int level, bool on) {
    lock(form, quantity_field(level), !on);
    lock(form, value_field(level), !on);
  }

  void show_record(Form& form) override {
    auto r = rec::view<P::kLength>(record_);
    set_text('1', P::caPBNo.get(r));
    set_text('2', P::caDescription.get(r));
    const char* at = std::find(std::begin(kRoundings), std::end(kRoundings), char(P::cRounding.get(r)));
    // An unknown rounding byte is shown as the first choice, so saving such a record writes 'P' in
    // its place.
    set_choice('3', at == std::end(kRoundings) ? 1 : int(at - std::begin(kRoundings)) + 1);
    // The loop below stops at the first unused levels. Without blanking everything first, the
    // upper fields would keep the figures of the record shown before.
    for (int level = 1; level <= kLevels; ++level) {
      set_text(quantity_field(level), "");
      set_text(value_field(level), "");
    }
    for (int level = 1; level <= kLevels; ++level) {
      int32_t q = P::lBreak[size_t(level - 1)].get(r);
      int32_t next = level < kLevels ? P::lBreak[size_t(level)].get(r) : 0;
      float v = P::fLevel[size_t(level - 1)].get(r);
      // A zero quantity is shown blank, except at level 1 when level 2 is in use, where 0 is a
      // real starting quantity. Breaks of 0, 10, 50, 0, 0 appear as "0", "10", "50" and two
      // blanks.
      set_text(quantity_field(level), q != 0 ? std::to_string(q) : level == 1 && next != 0 ? "0" : "");
      set_text(value_field(level), v != 0 ? number_text(v, 3) : "");
      if (level == 1) level_on(form, 1, true);
      if (level == kLevels) break;
      // Two zeros in a row end the levels in use. With 0, 10, 50, 0, 0 this happens at level 4,
      // which stays open for the next break while level 5 is locked. A single zero with a used
      // level after it does not stop the loop.
      if (q == 0 && next == 0) {
        for (int off = level + 1; off <= kLevels; ++off) level_on(form, off, false);
        break;
      }
      level_on(form, level + 1, true);
    }
  }

  // A quantity must lie between the levels around it (the one below in
  // use); 0 leaves the level unused, but not by going on down.
  int quantity_key(Form& form, int level) {
    int32_t q = quantity(level);
    // Level 1 has nothing beneath it, and -1 lets a quantity of 0 pass the strict comparison
    // there.
    int32_t above = level == 1 ? -1 : quantity(level - 1);
    // `below` is the limit set by the next higher level; when that level is unused, kNoLimit takes
    // its place.
    int32_t below = level == kLevels || quantity(level + 1) == 0 ? kNoLimit : quantity(level + 1);
    int key = form.event_key;
    bool onward = key == kKeyEnter || key == kKeyDown;
    // Between neighbours of 10 and 50, a 20 is accepted, while 10 and 50 are refused with message
    // 728. A 0 is refused with 639 on Enter or Down, but any other key may leave the field with
    // it.
    bool accepted = (above < q && q < below) || (q == 0 && !onward);
    if (!accepted) {
      show_message(q == 0 ? Res(639) : Res(728), form.keys);
      return kFormRestart;
    }
    // Level 1 opens level 2 even with a quantity of 0. From level 2 on, an unused level does not
    // open the one after it.
    if (level < kLevels && (level == 1 || q != 0)) {
      level_on(form, level + 1, true);
      redraw(form);
    }
    return kFormNotHandled;
  }

  bool fields_to_record(Form& form) override {
    // The levels in use rise strictly, whatever order they were typed in.
    int32_t previous = quantity(1);
    // The key handler compares a quantity with its direct neighbours at the time of typing, so the
    // whole row is checked again here. Unused levels are skipped: with 0, 10, 0, 50, 50 the 50 of
    // level 4 is compared with 10 and passes, and level 5 is refused. The record has not been
    // changed by then.
    for (int level = 2; level <= kLevels; ++level) {
      int32_t q = quantity(level);
      if (q == 0) continue;
      if (q <= previous) return reject(form, Res(728), quantity_field(level));
      previous = q;
    }
    put_code();
    auto r = rec::view<P::kLength>(record_);
    P::caDescription.set(r, text('2'));
    // The choice is forced into 1 to 4 because it becomes an index into kRoundings.
    int rounding = std::clamp(choice('3'), 1, 4);
    P::cRounding.set(r, uint8_t(kRoundings[rounding - 1]));
    for (int level = 1; level <= kLevels; ++level) {
      // All five levels are written, so one that was blanked on the screen is stored as 0 and does
      // not keep its old break.
      P::lBreak[size_t(level - 1)].set(r, quantity(level));
      P::fLevel[size_t(level - 1)].set(r, float(typed_number(text(value_field(level)))));
    }
    return true;
  }

  // This must stay declared before fields_: members are initialized in order of declaration, and
  // field '3' keeps a pointer into this string.
  const std::string roundings_ = choice_value(Res(1457));
  // The 14 entries are three heading fields, ten for the five levels and an empty one that ends
  // the list.
  const std::array<FieldDef, 4 + 2 * kLevels> fields_ = [this] {
    std::array<FieldDef, 4 + 2 * kLevels> f{};
    f[0] = {.id = '1', .order = 1, .format = "%-5sC", .row = 1, .column = 8, .help = HelpTopic(1461),
            .key_handler = [this](Form* form) { return number_key(*form); }};
    f[1] = {.id = '2', .order = 2, .format = "%-30s", .row = 3, .column = 18, .help = HelpTopic(1467),
            .blocked_keys = "F5"};
    f[2] = {.id = '3', .order = 3, .format = "%-30sm", .value = roundings_.c_str(), .row = 4,
            .column = 18, .help = HelpTopic(1468), .blocked_keys = "F5"};
    for (int level = 1; level <= kLevels; ++level) {
      // Level 1 fills entries 3 and 4, and level 5 fills 11 and 12, which leaves entry 13 empty as
      // the end. The handler captures `level` by value, as the loop variable is gone by the time a
      // key is pressed.
      f[size_t(1 + 2 * level)] = {
          .id = quantity_field(level), .order = uint8_t(2 + 2 * level), .format = "%6u",
          .row = uint8_t(6 + level), .column = 15, .help = HelpTopic(1469), .blocked_keys = "F5",
          .key_handler = [this, level](Form* form) { return quantity_key(*form, level); }};
      f[size_t(2 + 2 * level)] = {.id = value_field(level), .order = uint8_t(3 + 2 * level),
                                  .format = "%-6.3uf", .row = uint8_t(6 + level), .column = 32,
                                  .help = HelpTopic(1470), .blocked_keys = "F5"};
    }
    return f;
  }();
};

// ---- Terms ------------------------------------------------------------------------------

class TermsScreen : public CodeScreen {
 public:
  using CodeScreen::CodeScreen;

 private:
  using T = rec::Term;
  static constexpr int kDays = 1, kDayOfMonth = 2;   // the kind's choices
  const FieldDef* fields() const override { return fields_; }

  static std::string discount_text(float percent) { return percent != 0 ? number_text(percent, 3) : ""; }

  // The fields of one kind on, the other kind's blanked and off.
  void kind_fields(Form& form, int kind) {
    // The fields of the kind not in use are emptied as well as locked, so anything wanted from
    // them has to be read before this is called.
    for (char id : {'3', '4', '5'}) {
      if (kind != kDays) set_text(id, "");
      lock(form, id, kind != kDays);
    }
    for (char id : {'6', '7', '8'}) {
      if (kind != kDayOfMonth) set_text(id, "");
      lock(form, id, kind != kDayOfMonth);
    }
    // Remembered so that kind_key can tell a real change of kind from merely passing through field
    // 2.
    shown_kind_ = kind;
  }

  void show_record(Form& form) override {
    auto r = rec::view<T::kLength>(record_);
    set_text('1', T::caTermNo.get(r));
    // Any stored kind other than 'N' is treated as day of the month.
    int kind = T::cKind.get(r) == 'N' ? kDays : kDayOfMonth;
    set_choice('2', kind);
    if (kind == kDayOfMonth) {
      set_text('6', discount_text(T::fDiscount.get(r)));
      set_text('7', std::to_string(T::iDiscDay.get(r)));
      // The last day of the month is stored as 99 and shown as "L".
      set_text('8', T::iDueDay.get(r) == 99 ? "L" : std::to_string(T::iDueDay.get(r)));
    } else {
      set_text('3', discount_text(T::fDiscount.get(r)));
      set_text('4', std::to_string(T::iDiscDays.get(r)));
      set_text('5', std::to_string(T::iDueDays.get(r)));
    }
    // This comes after the texts are set, because it also clears what the previous record left in
    // the other kind's fields.
    kind_fields(form, kind);
  }
  void apply_locks(Form& form) override { kind_fields(form, choice('2')); }

  // Field 2 changed: the values go across to the other kind's fields.
  int kind_key(Form& form) {
    int kind = choice('2');
    // Without this test, leaving field 2 unchanged would copy the other kind's blanked fields over
    // the values in use.
    if (kind == shown_kind_) return kFormNotHandled;
    // The copying has to precede kind_fields, which empties the source fields. A discount of 2
    // with 10 and 30 days arrives as 2, day 10 and day 30. The values are not checked here, so 45
    // days arrive as day 45 and are caught by the field's own check or at the save.
    if (kind == kDayOfMonth) {
      set_text('6', text('3'));
      set_text('7', text('4'));
      set_text('8', text('5'));
    } else {
      set_text('3', text('6'));
      set_text('4', text('7'));
      // "L" has no counterpart among the day counts, so it becomes 0.
      set_text('5', text('8').starts_with('L') ? "0" : text('8'));
    }
    kind_fields(form, kind);
    redraw(form);
    return kFormNotHandled;
  }

  // Field 7: a day of the month, 0 (the document date) to 31.
  int discount_day_refusal() {
    // A blank field reads as 0 and is therefore accepted as the document date.
    int day = int(typed_number(text('7')));
    return day < 0 || day > 31 ? Res(744) : 0;
  }
  // Field 8: "L" (the last day), or a day 1..30; above 30 becomes "L".
  int due_day_refusal() {
    // This check can change the field as well as judge it: 31 is replaced by "L" and accepted. A
    // blank field gives 0 and is refused with message 641, and letters other than a leading "L"
    // with 740.
    std::string t = trim(text('8'), 3);
    if (t.starts_with('L')) return 0;
    if (std::any_of(t.begin(), t.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
      return Res(740);
    int day = std::atoi(t.c_str());
    if (day > 30) {
      set_text('8', "L");
      return 0;
    }
    return day <= 0 ? Res(641) : 0;
  }
  int day_key(Form& form, char id) {
    // The text is kept because due_day_refusal may replace it. Comparing afterwards tells a plain
    // accepted day, which lets the key go on, from one turned into "L", which has to be redrawn.
    std::string before = text(id);
    int message = id == '7' ? discount_day_refusal() : due_day_refusal();
    if (message != 0) return refuse(form, message, id);
    if (text(id) == before) return kFormNotHandled;
    redraw(form);
    return kFormRestart;   // the edit goes on from the "L" put in
  }

  bool fields_to_record(Form& form) override {
    int kind = choice('2') == kDayOfMonth ? kDayOfMonth : kDays;
    if (kind == kDayOfMonth) {
      // The days are checked again because kind_key can put values into these fields that never
      // went through day_key. Both checks come before the record is touched.
      if (int message = discount_day_refusal()) return reject(form, message, '7');
      if (int message = due_day_refusal()) return reject(form, message, '8');
    }
    put_code();
    auto r = rec::view<T::kLength>(record_);
    T::cKind.set(r, kind == kDays ? 'N' : 'D');
    if (kind == kDayOfMonth) {
      T::fDiscount.set(r, float(typed_number(text('6'))));
      T::iDiscDay.set(r, int16_t(typed_number(text('7'))));
      std::string due = trim(text('8'), 3);
      // "L" is not a number, so it is given its stored value here; show_record turns 99 back into
      // "L".
      int day = due.starts_with('L') ? 99 : std::atoi(due.c_str());
      T::iDueDay.set(r, int16_t(day > 29 ? 99 : day));
      // The day counts of the other kind are cleared, so a record switched from one kind to the
      // other keeps no figures from before.
      T::iDiscDays.set(r, 0);
      T::iDueDays.set(r, 0);
    } else {
      T::fDiscount.set(r, float(typed_number(text('3'))));
      T::iDiscDays.set(r, int16_t(typed_number(text('4'))));
      T::iDueDays.set(r, int16_t(typed_number(text('5'))));
      T::iDiscDay.set(r, 0);
      T::iDueDay.set(r, 0);
    }
    return true;
  }

  int shown_kind_ = kDays;
  // Declared before fields_ because field '2' points into this string while the table is being
  // built.
  const std::string kinds_ = choice_value(Res(1456));
  // Fields '3' to '5' and '6' to '8' stand side by side on the same three rows, in columns 16 and
  // 39. kind_fields keeps one of the two groups open at a time.
  const FieldDef fields_[9] = {
      {.id = '1', .order = 1, .format = "%-5sC", .row = 1, .column = 8, .help = HelpTopic(1462),
       .key_handler = [this](Form* f) { return number_key(*f); }},
      {.id = '2', .order = 2, .format = "%-35sm", .value = kinds_.c_str(), .row = 3, .column = 8,
       .help = HelpTopic(1471), .blocked_keys = "F5",
       .key_handler = [this](Form* f) { return kind_key(*f); }},
      {.id = '3', .order = 3, .format = "%-6.3uf", .row = 5, .column = 16, .help = HelpTopic(1472),
       .blocked_keys = "F5"},
      {.id = '4', .order = 4, .format = "%-3ud", .row = 6, .column = 16, .help = HelpTopic(1473),
       .blocked_keys = "F5"},
      {.id = '5', .order = 5, .format = "%-3ud", .row = 7, .column = 16, .help = HelpTopic(1474),
       .blocked_keys = "F5"},
      {.id = '6', .order = 6, .format = "%-6.3uf", .row = 5, .column = 39, .help = HelpTopic(1472),
       .blocked_keys = "F5"},
      {.id = '7', .order = 7, .format = "%-3ud", .row = 6, .column = 39, .help = HelpTopic(1475),
       .blocked_keys = "F5", .key_handler = [this](Form* f) { return day_key(*f, '7'); }},
      {.id = '8', .order = 8, .format = "%-2sC", .row = 7, .column = 39, .help = HelpTopic(1476),
       .blocked_keys = "F5", .key_handler = [this](Form* f) { return day_key(*f, '8'); }},
      {},
  };
};

// ---- Interface accounts a code's account may not be ---------------------------------------

// The message refusing an account that is one of the interface accounts
// listed (each with its message), or "D" (difference_message); 0 when it
// may be used. A failed Interface read shows its status and refuses
// (answer -1).
int interface_refusal(std::string_view number, std::initializer_list<std::pair<int, int>> accounts,
                      int difference_message) {
  // `number` must arrive without blanks on either side, since it is compared with the trimmed
  // interface account. The record is read again at each call, so a change in the settings takes
  // effect at the next save.
  InterfaceRecord r{};
  if (int status = get_setting_record(kKindInterface, r.data(), kInterfaceLength); status != 0) {
    show_file_status(status);
    // The error has already been shown, so callers treat a negative answer as a refusal without a
    // further message.
    return -1;
  }
  // The first match decides the message, so an account listed under two interface numbers is
  // reported under the one that comes first in the caller's list.
  for (auto [k, message] : accounts)
    if (chart::trimmed_number(interface_account(r, k)) == number) return message;
  if (chart::is_difference_account(number)) return difference_message;
  return 0;
}

// ---- Tax codes --------------------------------------------------------------------------

class TaxScreen : public CodeScreen {
 public:
  using CodeScreen::CodeScreen;

 private:
  using X = rec::TxTb;
  const FieldDef* fields() const override { return fields_; }
  // These are the two fields on which F5 opens the account lookup and F8 creates an account. Field
  // '1' blocks F8 and field '2' blocks both keys.
  bool is_account_field(char id) const override { return id == '3' || id == '4'; }

  void show_record(Form&) override {
    auto r = rec::view<X::kLength>(record_);
    set_text('1', X::caTaxNo.get(r));
    float rate = X::fRate.get(r);
    set_text('2', rate != 0 ? number_text(rate, 3) : "");
    set_text('3', X::caTaxAcct1.get(r));
    set_text('4', X::caTaxAcct2.get(r));
  }

  // Each tax account: a Detail account, none of interface accounts 2, 3,
  // 4, not "D"; the second only when the first passed.
  bool fields_to_record(Form& form) override {
    // The interface accounts are consulted just for a number that exists as a Detail account, so a
    // mistyped number gets the plainer message. The first refusal ends the loop with the cursor
    // sent to that field and the record unchanged.
    for (char id : {'3', '4'}) {
      std::string number = account_text(text(id));
      int message = detail_account_refusal(accounts_, number);
      if (message == 0) message = interface_refusal(number, {{2, Res(686)}, {3, Res(687)}, {4, Res(688)}}, Res(685));
      if (message < 0) return false;
      if (message != 0) return reject(form, message, id);
    }
    put_code();
    auto r = rec::view<X::kLength>(record_);
    X::fRate.set(r, float(typed_number(text('2'))));
    X::caTaxAcct1.set(r, account_text(text('3')));
    X::caTaxAcct2.set(r, account_text(text('4')));
    return true;
  }

  const FieldDef fields_[5] = {
      {.id = '1', .order = 1, .format = "%-5sC", .row = 1, .column = 8, .help = HelpTopic(1463),
       .blocked_keys = "F8", .key_handler = [this](Form* f) { return number_key(*f); }},
      {.id = '2', .order = 2, .format = "%-6.3uf", .row = 3, .column = 23, .help = HelpTopic(1477),
       .blocked_keys = "F5 F8"},
      {.id = '3', .order = 3, .format = "CCCCCCCCCC", .row = 4, .column = 23, .help = HelpTopic(1478)},
      {.id = '4', .order = 4, .format = "CCCCCCCCCC", .row = 5, .column = 23, .help = HelpTopic(1478)},
      {},
  };
};

// ---- Billing and purchase codes -------------------------------------------------------------

class BillingCodeScreen : public CodeScreen {
 public:
  using CodeScreen::CodeScreen;

 private:
  using B = rec::BICd;   // rec::POCd has the same layout
  const FieldDef* fields() const override { return fields_; }
  bool is_account_field(char id) const override { return id == '3'; }
  LookupPlace lookup_place() const override { return {5, 13, 13, 54}; }
  // A Detail account chosen by F5 or saved by F8: its number and name,
  // and the cursor on to field 5.
  void account_chosen(Form& form, char, const chart::AccountRecord& account) override {
    // The account may come from F5 or F8, and either can deliver a General one. It is refused
    // before the fields are set, so the number and name shown before stay in place.
    if (chart::is_general(account)) {
      show_message(Res(689), form.keys);
      return;
    }
    set_text('3', chart::account_number(account));
    set_text('4', rec::Acct::caName.get(account));
    redraw(form);
    // The cursor is moved past field '4', which is for display and takes no input.
    set_current_field(&form, '5');
  }

  void show_record(Form& form) override {
    auto r = rec::view<B::kLength>(record_);
    set_text('1', B::caCodeNo.get(r));
    set_text('2', B::caDesc.get(r));
    set_text('3', B::caAcctNo.get(r));
    // The two choice lists run in opposite order: field '5' offers yes first and field '6' no
    // first, so 'Y' is choice 1 in one and 2 in the other. Any byte other than 'Y' is shown as no.
    set_choice('5', B::cOption1.get(r) == 'Y' ? 1 : 2);
    set_choice('6', B::cOption2.get(r) == 'Y' ? 2 : 1);
    set_number('7', B::dAmount.get(r), 2);
    // The name is not taken from the code's record but looked up by account_rule, so field '3' has
    // to be filled first. A stored account that is gone or has become General brings up its
    // message as soon as the record is shown.
    account_rule(form);
  }

  // Field 3: blank, or a Detail account whose name goes into field 4.
  // The refusing message (shown), or 0.
  int account_rule(Form& form) {
    // The name is cleared first, so a refused number never stands beside the name of the account
    // before it.
    set_text('4', "");
    std::string number = account_text(text('3'));
    // A blank number passes here so that the cursor can leave the field. The save makes no such
    // exception and looks the number up whatever it is.
    if (number.empty()) return 0;
    std::string name;
    int message = detail_account_refusal(accounts_, number, &name);
    if (message != 0) show_message(message, form.keys);
    else set_text('4', name);
    return message;
  }
  int account_key(Form& form) {
    // The screen is redrawn even after a refusal, because account_rule has blanked the name by
    // then. kFormStay then holds the cursor on the number.
    int message = account_rule(form);
    redraw(form);
    if (message != 0) {
      set_current_field(&form, '3');
      return kFormStay;
    }
    return kFormNotHandled;
  }

  bool fields_to_record(Form& form) override {
    std::string number = account_text(text('3'));
    int message = detail_account_refusal(accounts_, number);
    if (message == 0) {
      // Interface accounts 4 and 5 are the billing side's own.
      if (table_ == CodeTable::kBilling)
        message = interface_refusal(number, {{2, Res(686)}, {3, Res(687)}, {4, Res(688)}, {5, Res(1458)}}, Res(684));
      else
        message = interface_refusal(number, {{2, Res(686)}, {3, Res(687)}}, Res(684));
    }
    // -1 means that interface_refusal has shown the file error itself; a positive message still
    // has to be shown, with the cursor put on field '3'.
    if (message < 0) return false;
    if (message != 0) return reject(form, message, '3');
    put_code();
    auto r = rec::view<B::kLength>(record_);
    B::caDesc.set(r, text('2'));
    B::caAcctNo.set(r, number);
    // The tests mirror the opposite order of the two lists. Anything but choice 2 gives 'Y' for
    // the first option and 'N' for the second, the same values new_code_record sets.
    B::cOption1.set(r, choice('5') == 2 ? 'N' : 'Y');
    B::cOption2.set(r, choice('6') == 2 ? 'Y' : 'N');
    B::dAmount.set(r, typed_number(text('7')));
    return true;
  }

  // Both lists must stay declared ahead of fields_, which keeps pointers into them. They hold the
  // same kind of answer in opposite order, so swapping them would reverse what the user sees.
  const std::string yes_no_ = choice_value(Res(1453));
  const std::string no_yes_ = choice_value(Res(1459));
  const FieldDef fields_[8] = {
      {.id = '1', .order = 1, .format = "%-5sC", .row = 1, .column = 7, .help = HelpTopic(1464),
       .blocked_keys = "F8", .key_handler = [this](Form* f) { return number_key(*f); }},
      {.id = '2', .order = 2, .format = "%-40s", .row = 3, .column = 16, .help = HelpTopic(1479),
       .blocked_keys = "F5 F8"},
      {.id = '3', .order = 3, .format = "CCCCCCCCCC", .row = 4, .column = 16, .help = HelpTopic(1480),
       .key_handler = [this](Form* f) { return account_key(*f); }},
      {.id = '4', .order = 4, .format = "%-25s", .row = 4, .column = 28, .display_only = 1},
      {.id = '5', .order = 5, .format = "%-9sm", .value = yes_no_.c_str(), .row = 5, .column = 16,
       .help = HelpTopic(1481), .blocked_keys = "F5 F8"},
      {.id = '6', .order = 6, .format = "%-9sm", .value = no_yes_.c_str(), .row = 6, .column = 16,
       .help = HelpTopic(1482), .blocked_keys = "F5 F8"},
      {.id = '7', .order = 7, .format = "%-11.2f", .row = 7, .column = 16, .help = HelpTopic(1483),
       .blocked_keys = "F5 F8"},
      {},
  };
};

// ---- Running a table's screen -----------------------------------------------------------

bool needs_accounts(CodeTable table) {
  // This must agree with the screens that read accounts. A table left out here would get no open
  // account file, and the Detail account check at the save would have nothing to read from.
  return table == CodeTable::kTax || table == CodeTable::kBilling || table == CodeTable::kPurchase;
}

// The table's files, then its screen: kKeyF10 when a record was saved.
int run_code_screen(CodeTable table, std::span<uint8_t> record, bool from_menu) {
  bool codes = table == CodeTable::kBilling || table == CodeTable::kPurchase;
  if (codes && memory_check(5000) != 0) return kKeyEsc;
  if (!from_menu && !password_pre_check(3)) return kKeyEsc;
  // Both files belong to this function. The return statements below finish run() before the files
  // are destroyed, so the screen's handles stay valid for as long as it is up.
  RecordFile file, accounts;
  int status = file.open(code_file(table), code_record_length(table));
  // The account file is tried after the table's own file has opened, so the status shown below
  // belongs to the first file that failed.
  if (status == 0 && needs_accounts(table)) status = accounts.open(kFileAcct, int(rec::Acct::kLength));
  if (status != 0) {
    show_file_status(status);
    return kKeyEsc;
  }
  int h = file.handle(), a = accounts.handle();
  switch (table) {
    case CodeTable::kMessages: return MessageScreen(table, h, a, record, from_menu).run();
    case CodeTable::kPrice: return PriceScreen(table, h, a, record, from_menu).run();
    case CodeTable::kTerms: return TermsScreen(table, h, a, record, from_menu).run();
    case CodeTable::kTax: return TaxScreen(table, h, a, record, from_menu).run();
    // Billing and purchase codes share one screen because their records have the same layout; the
    // screen tells them apart by `table` when it checks the interface accounts.
    default: return BillingCodeScreen(table, h, a, record, from_menu).run();
  }
}

int run_from_menu(CodeTable table) {
  std::vector<uint8_t> record(size_t(code_record_length(table)));
  // The screen works directly in this buffer, so it needs its defaults before it opens. What it
  // answers is not needed, as the record is dropped on return.
  new_code_record(table, record);
  run_code_screen(table, record, true);
  return kFormEscape;   // 29004: the entry ends
}

}  // namespace

// ---- The tables' interface ------------------------------------------------------------------

int code_record_length(CodeTable table) { return spec_of(table).length; }
int code_file(CodeTable table) { return spec_of(table).file; }

void new_code_record(CodeTable table, std::span<uint8_t> record) {
  // The buffer is zeroed whatever its size, but one shorter than the table's record gets no
  // defaults, since the view would reach past its end.
  std::fill(record.begin(), record.end(), 0);
  if (record.size() < size_t(code_record_length(table))) return;
  switch (table) {
    case CodeTable::kTerms: rec::Term::cKind.set(rec::view<rec::Term::kLength>(record), 'N'); break;
    case CodeTable::kPrice: rec::PrBk::cRounding.set(rec::view<rec::PrBk::kLength>(record), 'P'); break;
    case CodeTable::kBilling:
    case CodeTable::kPurchase: {
      // The billing layout serves purchase codes too; the assertion at the top of this file ties
      // the two record lengths together.
      auto r = rec::view<rec::BICd::kLength>(record);
      rec::BICd::cOption1.set(r, 'Y');
      rec::BICd::cOption2.set(r, 'N');
      break;
    }
    default: break;
  }
}

bool code_lookup(CodeTable table, std::span<uint8_t> chosen, int handle, LookupPlace place,
                 bool add_and_change) {
  const TableSpec& s = spec_of(table);
  // The lookup reads into this local buffer through the descriptor. `chosen` is written after a
  // choice and stays untouched when the lookup is left.
  std::vector<uint8_t> record(size_t(s.length));
  LookupDescriptor d;
  d.key_count = 1;
  d.file_number = s.file;
  d.record_length = s.length;
  d.handle = handle;
  d.record = record.data();
  KeyTable keys;
  start_key_table(keys);
  load_key_entries(add_and_change ? kLookupKeysAddChange : kLookupKeysView, keys);
  if (add_and_change) {
    // The new code is saved through code_maintenance, which opens the file under a handle of its
    // own. The handler ignores whether anything was saved and has the page read again either way.
    register_key_handler(keys, kKeyF8, [table](const KeyContext&) {
      std::vector<uint8_t> fresh(size_t(code_record_length(table)));
      new_code_record(table, fresh);
      code_maintenance(table, fresh);
      return 1;   // the page is read again
    });
    register_key_handler(keys, kKeyF9, [table](const KeyContext& c) {
      // The highlighted record is copied because the maintenance screen changes the buffer it is
      // given, and the lookup still uses this one for its page.
      std::vector<uint8_t> shown(c.lookup->descriptor->record,
                                 c.lookup->descriptor->record + c.lookup->descriptor->record_length);
      code_maintenance(table, shown);
      return 1;
    });
  }
  std::string title;
  resource_text(s.lookup_title, title);
  // The caller's handle may have another key selected, and the list is meant to run in order of
  // the code.
  select_key(handle, 0, -1);
  int result = lookup(&keys, s.help, place.top, place.left, place.height, place.width, false,
                      title.c_str(), d, nullptr, {s.columns[0], s.columns[1]});
  if (result != 1) return false;
  // The shorter of the two sizes limits the copy, so a small `chosen` receives the beginning of
  // the record and is not overrun.
  std::copy_n(record.begin(), std::min(record.size(), chosen.size()), chosen.begin());
  return true;
}

int code_maintenance(CodeTable table, std::span<uint8_t> record) {
  if (record.size() < size_t(code_record_length(table))) return kKeyEsc;
  // The span is cut to the exact record length, so a larger buffer is accepted and the bytes
  // beyond the record are left alone.
  return run_code_screen(table, record.first(size_t(code_record_length(table))), false);
}

// ---- Menu entries ---------------------------------------------------------------------------

int tables_messages() { return run_from_menu(CodeTable::kMessages); }
// The entries differ in the table they name. A further table needs a row in spec_of and its own
// case in edited_fields and run_code_screen, because the default branches there would treat it as
// a billing code.
int tables_price() { return run_from_menu(CodeTable::kPrice); }
int tables_terms() { return run_from_menu(CodeTable::kTerms); }
int tables_tax() { return run_from_menu(CodeTable::kTax); }
int edit_billing_codes() { return run_from_menu(CodeTable::kBilling); }
int edit_purchase_codes() { return run_from_menu(CodeTable::kPurchase); }
