// The layout screen of a Financial report (see statement_layout.h): the
// statement lines, the accumulator screen and the printed layout.
//
// Deleting all lines, and deleting an accumulator, happen only on the
// delete answer of their questions: a box that cannot be shown keeps
// everything.
#include "modules/reports/statement_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "generated/records.h"
#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/lineform.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/reports/graphics.h"
#include "modules/reports/output.h"
#include "modules/reports/report_screens.h"
#include "modules/reports/statement.h"
#include "platform/video.h"

namespace statements {

namespace {

constexpr int kPositionSize = 4;        // a line of the area: the statement line's record position
constexpr int kVisibleLines = 14;
constexpr int kFirstLineRow = 2;
// Stored spacing 99 is shown and typed as "PG". Between them spacing_key and gather treat numbers
// up to 62 as blank lines to be stored as typed, 63 to 98 as refused, and 99 as "PG".
constexpr int kSpacingPage = 99;
constexpr int kLargestSpacing = 62;
// The 16 slots at 4 to a row need 4 rows. With a width of 19 the entries start in columns 1, 20,
// 39 and 58, so a row ends within the 78 columns that show_accumulators clears.
constexpr int kAccumulatorColumns = 4;  // to a row of the accumulator window
constexpr int kAccumulatorWidth = 19;

// Removes blanks at both ends and keeps those inside: "  AB C " gives "AB C". An empty or
// all-blank text gives "".
std::string trimmed(std::string_view s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return "";
  return std::string(s.substr(a, s.find_last_not_of(' ') - a + 1));
}

// The length stops at the first zero or at the field's width, so a field filled to its end without
// a zero is still read within its bounds.
std::string field_text(const char* field, size_t width) { return trimmed(std::string_view(field, strnlen(field, width))); }

// Unlike trimmed, this also takes out inner blanks, so an item typed as "+ TA" is checked as
// "+TA".
std::string without_blanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

// Blank-padded to width - 1, then a zero.
template <size_t N>
void put_field(char (&field)[N], std::string_view text) {
  // Text longer than N - 1 is cut, so the closing zero always has its place. In a field of 5, "TA"
  // becomes "TA", two blanks and the zero; "TOTAL" becomes "TOTA" and the zero.
  std::memset(field, ' ', N - 1);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
  field[N - 1] = 0;
}

std::string spacing_text(int spacing) {
  if (spacing == kSpacingPage) return "PG";
  return spacing == 0 ? "" : std::to_string(spacing);
}

// The record must hold at least 4 bytes. A position of 0 stands for a line that has no record yet;
// line_handler tests for it before reading.
uint32_t position_of(std::span<const uint8_t> record) { return get_u32(record.data()); }

// ---- Detail records by position -------------------------------------------------

int read_line(int detail, uint32_t position, StatementLine& line, std::vector<uint8_t>& buf) {
  // The buffer is made full length and zeroed on each call, so callers may pass an empty one or
  // reuse it. The line is decoded only on status 0; after a failure it still holds whatever it
  // held before. Callers that update or delete a line read it here first and then hand the same
  // buffer to write_record.
  buf.assign(kReportDetailLength, 0);
  uint8_t key[kKeyBufferLength] = {};
  put_u32(key, position);
  int status = read_record(kReportDetailLength, buf.data(), key, detail, kOpGetDirect);
  if (status == 0) decode_statement_line(buf, line);
  return status;
}

// ---- The accumulator screen ------------------------------------------------------------

class AccumulatorScreen : public FormScreen {
 public:
  // The screen works directly on the caller's record, which must outlive it. Nothing is written to
  // a file here: the layout screen saves the accumulators when it is left. The redraw callback
  // lets the window behind follow each change.
  AccumulatorScreen(AccumulatorRecord& record, std::function<void()> redraw)
      : record_(record), redraw_(std::move(redraw)) {}

  void run() {
    if (open(7, 20, 16, 60, Res(470)) != 0) return;
    load_keys(Res(268));   // the common form keys, of which F5, F8 and F9 do nothing here
    for (int key : {kKeyF5, kKeyF8, kKeyF9}) set_key_state(keys_, key, 0);
    on_key(kKeyF10, [this](const KeyContext& c) { return keep(*c.form); });
    on_key(kKeyF6, [this](const KeyContext& c) { return remove(*c.form); });
    form_.clear_values = 0;
    edit(fields_, '1');
  }

 private:
  // Looks only at slots in use, so a deleted accumulator is not found although its name is still
  // in the slot. Gives the first matching slot or -1.
  int slot_named(const std::string& name) const {
    for (int k = 0; k < 16; ++k)
      if (record_.accumulators[k].cInUse && field_text(record_.accumulators[k].caName, 5) == name) return k;
    return -1;
  }

  // 0 when the name is made of capitals A..Z up to its first blank.
  static bool capitals_only(const std::string& name) {
    // An empty name passes, which is why both callers test for an empty name themselves. "TA"
    // passes, "T1" and "ta" do not.
    for (char c : name) {
      if (c == ' ') break;
      if (c < 'A' || c > 'Z') return false;
    }
    return true;
  }

  int name_key(Form* f) {
    if (!reports::key_leaves_field(f->event_key)) return kFormDefault;
    std::string name = text('1');
    if (name.empty()) {
      plat::beep();
      return kFormRestart;
    }
    if (!capitals_only(name)) {
      show_message(Res(916), f->keys);
      return kFormRestart;
    }
    // The description is replaced only when the name has changed since it was last shown; passing
    // through the field with the same name keeps what was typed in field 2. For a new name the
    // description is cleared first, then filled if the accumulator exists.
    if (name != shown_) {
      set_text('2', "");
      shown_ = name;
      editing_ = slot_named(name);
      if (editing_ >= 0) set_text('2', field_text(record_.accumulators[editing_].caDescription, 13));
      show_form_values(f);
    }
    return kFormDefault;
  }

  // Creates or changes the accumulator named in field 1. The name is checked again here, because
  // F10 does not depend on name_key having accepted it, and the slot is looked up afresh instead
  // of trusting editing_.
  int keep(Form& f) {
    std::string name = text('1');
    if (name.empty() || !capitals_only(name)) {
      show_message(name.empty() ? Res(619) : Res(916), f.keys);
      set_current_field(&f, '1');
      return kFormStay;
    }
    editing_ = slot_named(name);
    if (editing_ < 0) {
      // The first slot not in use is taken, possibly that of a deleted accumulator, whose old name
      // and description are then overwritten. The loop ends as soon as editing_ is set.
      for (int k = 0; k < 16 && editing_ < 0; ++k)
        if (!record_.accumulators[k].cInUse) editing_ = k;
      // All 16 slots are in use: nothing is changed and the screen is left.
      if (editing_ < 0) {
        show_message(Res(902), f.keys);
        return kFormLeave;
      }
      // The name is written only for a new slot; for an existing accumulator just the description
      // changes. 4 characters are what a name field of 5 holds besides its zero.
      put_field(record_.accumulators[editing_].caName, name.substr(0, 4));
      record_.accumulators[editing_].cInUse = 1;
    }
    put_field(record_.accumulators[editing_].caDescription, text('2').substr(0, 12));
    shown_ = name;
    redraw_();
    set_current_field(&f, '1');   // ready for the next one
    return kFormRestart;
  }

  // Only the answer 0 deletes. A name that belongs to no accumulator in use changes nothing in the
  // record, but the fields are cleared all the same.
  int remove(Form& f) {
    std::string name = text('1');
    if (name.empty()) {
      plat::beep();
      return kFormStay;
    }
    if (question_box(255, 255, 3, 1, Res(293), f.keys) != 0) return kFormStay;
    if (int k = slot_named(name); k >= 0) record_.accumulators[k].cInUse = 0;   // name and description stay
    set_text('1', "");
    set_text('2', "");
    // With shown_ empty, typing the deleted name again counts as a change in name_key, so the slot
    // is looked up again and not assumed to be there.
    shown_.clear();
    editing_ = -1;
    show_form_values(&f);
    redraw_();
    set_current_field(&f, '1');
    return kFormRestart;
  }

  AccumulatorRecord& record_;
  std::function<void()> redraw_;
  // The name whose description field 2 was last filled for; name_key compares with it.
  std::string shown_;
  // Slot of the accumulator on the screen, or -1 when the name has none.
  int editing_ = -1;
  // The key handler captures this, so the object must stay where it is while the form runs.
  const FieldDef fields_[3] = {
      {.id = '1', .order = 1, .format = "%-4sC", .row = 2, .column = 16, .blocked_keys = "F5 F8 F9",
       .key_handler = [this](Form* f) { return name_key(f); }},
      {.id = '2', .order = 2, .format = "%-12s", .row = 4, .column = 16, .blocked_keys = "F5 F8 F9"},
      {},
  };
};

// ---- The layout screen --------------------------------------------------------------------

class LayoutScreen : public FormScreen {
 public:
  // Each changed line is written to the detail file when the cursor leaves it, while the
  // accumulators and the header's line counter change in memory first. Both references must
  // outlive the screen; the caller's header is changed in place.
  LayoutScreen(ReportFiles& files, ReportHeader& header) : files_(files), header_(header) {}
  int run();

 private:
  // Field 4 holds "YES" or "NO " on a line with an account, an
  // accumulator (or an expression of them) on any other.
  static bool account_line(Form* line) { return !trimmed(GetFldValue(line, '1')).empty(); }
  // The single callback of the line area, which stores, loads or draws a line depending on its
  // last two arguments.
  int line_handler(Form* line, std::span<uint8_t> record, int mode_or_row, int code);
  void draw_line(Form* line, const StatementLine& l, int row);
  int line_entry(Form* line);
  int line_exit(Form* line);
  void gather(Form* line, StatementLine& l);
  int insert_record(uint32_t& position);
  // Changes the header in memory only; renumber carries the counter into the stored header.
  void raise_counter() { ++header_.iLineCounter; }

  int account_key(Form* f);
  int list_key(Form* f);
  int control_key(Form* f);
  int style_entry(Form* f);
  int style_key(Form* f);
  int spacing_key(Form* f);

  int insert_key(Form* f);
  int delete_key(Form* f);
  int lookup_key(Form* f);
  int delete_all_key(Form* f);
  int print_key(Form* f);
  int accumulators_key(Form* f);
  int next_account_key(Form* f);
  int toggle_key(Form* f);

  void take_account(Form* line, const rec::Acct::Bytes& account);
  void show_accumulators();
  void load_lines();
  int renumber();
  int save_accumulators();
  void print_layout();

  ReportFiles& files_;
  ReportHeader& header_;
  std::string name_;
  RecordFile accounts_;
  AccumulatorRecord accumulators_;
  // Whether the file already has an accumulator record for this report. It decides between update
  // and insert in save_accumulators.
  bool accumulators_stored_ = false;
  uint32_t accumulators_position_ = 0;
  // Provisional number for the next inserted line. It says nothing about where the line stands on
  // the screen; renumber gives the final numbers.
  int16_t next_sequence_ = kFirstStatementLine;
  // Set by an insertion only. Deleting a single line leaves a gap in the numbers, which does not
  // disturb their order, so it asks for no renumbering.
  bool renumber_ = false;
  // Tells the loop in run that the form was left to be shown again, not to end the screen.
  bool reload_ = false;
  // The last non-empty accumulator list that passed list_key; next_account_key copies it into the
  // line it fills.
  std::string last_list_;
  // The account the line had on entry, or the one accepted since. account_key compares with it to
  // tell whether a new lookup is needed.
  std::string entry_account_;
  uint32_t stored_position_ = 0;     // the line just inserted, for the store that follows
  ScopedWindow style_window_;
  ScopedWindow accumulator_window_;
  // The rows of the style window. The second character of a row is the style that a click on it
  // chooses.
  std::vector<std::string> styles_;

  const FieldDef header_fields_[2] = {{.id = 'S', .order = 1, .format = "", .kind = kKindLineArea}, {}};
  // F5 is blocked in fields 3 to 6 because the account lookup serves only the account and the
  // description. The columns here are repeated in draw_line and must be changed in both places.
  const FieldDef line_fields_[8] = {
      {.id = '1', .order = 1, .format = "CCCCCCCCCC", .column = 1,
       .key_handler = [this](Form* f) { return account_key(f); }},
      {.id = '2', .order = 2, .format = "%-25s", .column = 12},
      {.id = '3', .order = 3, .format = "%-17sC", .column = 38, .blocked_keys = "F5",
       .key_handler = [this](Form* f) { return list_key(f); }},
      {.id = '4', .order = 4, .format = "%-12sC", .column = 56, .blocked_keys = "F5",
       .key_handler = [this](Form* f) { return control_key(f); }},
      {.id = '5', .order = 6, .format = "C", .column = 71, .blocked_keys = "F5",
       .key_handler = [this](Form* f) { return style_key(f); },
       .entry_handler = [this](Form* f) { return style_entry(f); }},
      {.id = '6', .order = 7, .format = "%-2sC", .column = 75, .blocked_keys = "F5",
       .key_handler = [this](Form* f) { return spacing_key(f); }},
      {},
  };
};

// ---- Lines ---------------------------------------------------------------------------

void LayoutScreen::draw_line(Form* line, const StatementLine& l, int row) {
  // Draws from the record, not from the form's values, so lines other than the current one can be
  // shown. Row is the screen row given by the line area.
  uint8_t a = g_colour_set[kSlotDataField];
  std::string account = field_text(l.caAcctNo, sizeof l.caAcctNo);
  display_field(line->window, account, row, 1, a, "CCCCCCCCCC", kEmptyBlank);
  display_field(line->window, field_text(l.caDescription, sizeof l.caDescription), row, 12, a, "%-25s", kEmptyBlank);
  display_field(line->window, field_text(l.caAccumulators, sizeof l.caAccumulators), row, 38, a, "%-17sC", kEmptyBlank);
  // The control is kept untrimmed here, so that an account line shows exactly its first 3
  // characters, "YES" or "NO ". Other lines show the whole expression without outer blanks.
  std::string control(l.caPrintControl, strnlen(l.caPrintControl, sizeof l.caPrintControl));
  display_field(line->window, account.empty() ? trimmed(control) : control.substr(0, 3), row, 56, a, "%-12sC",
                kEmptyBlank);
  display_field(line->window, std::string(1, l.cStyle ? l.cStyle : ' '), row, 71, a, "C", kEmptyBlank);
  display_field(line->window, spacing_text(l.cSpacing), row, 75, a, "%-2sC", kEmptyBlank);
}

// With kLineRecordCode the third argument is a mode, store or load; with any other code it is the
// row to draw in. The record of a line is just its 4 byte position, so loading and drawing fetch
// the statement line from the file each time.
int LayoutScreen::line_handler(Form* line, std::span<uint8_t> record, int mode_or_row, int code) {
  if (code == kLineRecordCode && mode_or_row == kLineStore) {
    // line_exit has just inserted a record for this line, and here its position enters the line
    // area. It is cleared at once, so that the next store, perhaps of an existing line, does not
    // get the wrong position.
    if (stored_position_ != 0) put_u32(record.data(), stored_position_);
    stored_position_ = 0;
    return 0;
  }
  StatementLine l;
  std::vector<uint8_t> buf;
  uint32_t position = position_of(record);
  // False both for a line without a record and for a failed read; loading then gives a blank
  // account, style and spacing, and drawing does nothing.
  bool read = position != 0 && read_line(files_.detail, position, l, buf) == 0;
  if (code == kLineRecordCode && mode_or_row == kLineLoad) {
    if (!read) l = StatementLine{};
    std::string account = read ? field_text(l.caAcctNo, sizeof l.caAcctNo) : "";
    SetFldValue(line, '1', account.c_str());
    SetFldValue(line, '2', field_text(l.caDescription, sizeof l.caDescription).c_str());
    SetFldValue(line, '3', field_text(l.caAccumulators, sizeof l.caAccumulators).c_str());
    std::string control = field_text(l.caPrintControl, sizeof l.caPrintControl);
    SetFldValue(line, '4', account.empty() ? control.c_str() : control.substr(0, 3).c_str());
    SetFldValue(line, '5', std::string(1, read && l.cStyle ? l.cStyle : ' ').c_str());
    SetFldValue(line, '6', read ? spacing_text(l.cSpacing).c_str() : "");
    return 0;
  }
  if (read) draw_line(line, l, mode_or_row);
  return 0;
}

int LayoutScreen::line_entry(Form* line) {
  // Must be taken before any key is handled, since account_key judges a change against it.
  entry_account_ = trimmed(GetFldValue(line, '1'));
  show_form_values(line);
  return kFormDefault;
}

// The line's fields into a statement line record.
void LayoutScreen::gather(Form* line, StatementLine& l) {
  // Sets only what the form shows. Report name and sequence stay as they are in l, so l has to be
  // filled from the stored record first.
  put_field(l.caAcctNo, trimmed(GetFldValue(line, '1')));
  put_field(l.caDescription, std::string_view(GetFldValue(line, '2')).substr(0, 25));
  put_field(l.caAccumulators, trimmed(GetFldValue(line, '3')));
  std::string control = trimmed(GetFldValue(line, '4'));
  if (account_line(line) && control == "NO") control = "NO ";
  put_field(l.caPrintControl, control);
  char style = GetFldValue(line, '5')[0];
  l.cStyle = style ? style : ' ';
  std::string spacing = trimmed(GetFldValue(line, '6'));
  // "PG" becomes 99, a blank or other text 0. The clamp to 0..99 keeps the number within the
  // single byte of the field.
  l.cSpacing = uint8_t(spacing == "PG" ? kSpacingPage : std::clamp(std::atoi(spacing.c_str()), 0, kSpacingPage));
}

// A new statement line record with the next provisional number: 0 and
// its position, or the status.
int LayoutScreen::insert_record(uint32_t& position) {
  // The record goes in with little more than report name and sequence. Its other fields come
  // later: line_exit writes them for a line typed at the end, and for one made by F3 once the user
  // changes it.
  StatementLine l;
  report_name_key(name_, l.caRepName);
  l.iSequence = next_sequence_;
  std::vector<uint8_t> buf(kReportDetailLength, 0);
  encode_statement_line(l, buf);
  uint8_t key[kKeyBufferLength] = {};
  int status = write_record(kReportDetailLength, buf.data(), key, files_.detail, kOpInsert);
  // The position is that of the record just inserted, so it has to be asked for before anything
  // else is done with the detail file.
  if (status == 0) status = record_position(position, files_.detail, kPositionTake);
  if (status != 0) return status;
  // Number, counter and the renumber flag move on only when both the insertion and its position
  // succeeded.
  ++next_sequence_;
  raise_counter();
  renumber_ = true;
  return 0;
}

int LayoutScreen::line_exit(Form* line) {
  style_window_.close();
  // A line that was only passed through is not written.
  if (line->line_compare != kLineChanged) return kFormDefault;
  LineNode* node = current_line(line);
  std::vector<uint8_t> buf;
  StatementLine l;
  // Without a node the user has typed a line that is not in the area yet, so a record must be made
  // for it first.
  if (node == nullptr) {
    // The new line: inserted, then written with its fields.
    uint32_t position = 0;
    if (int status = insert_record(position); status != 0) {
      show_file_status(status);
      return kFormEscape;
    }
    // The area's own entry for the line does not exist yet; line_handler puts the position in when
    // the store call comes.
    stored_position_ = position;
    if (read_line(files_.detail, position, l, buf) != 0) return kFormDefault;
  } else {
    uint32_t position = position_of(node->record);
    if (int status = read_line(files_.detail, position, l, buf); status != 0) {
      show_file_status(status);
      return kFormRestart;
    }
  }
  // Order matters: the record is read, then the form's fields are laid over it, then it is encoded
  // into the same buffer. That is how the report name and the sequence survive the update.
  gather(line, l);
  encode_statement_line(l, buf);
  uint8_t key[kKeyBufferLength] = {};
  int status = write_record(kReportDetailLength, buf.data(), key, files_.detail, kOpUpdate);
  // For these two statuses the entry is not kept: after the message the line is set up again and
  // the user stays on it, at the account field.
  if (status == kStatusConflict || status == kStatusDuplicateKey) {
    show_message(status == kStatusConflict ? Res(996) : Res(997), line->keys);
    SetupFormLine(line);
    set_current_field(line, '1');
    return kFormStay;
  }
  if (status != 0) show_file_status(status);
  return kFormDefault;
}

// ---- Field rules ------------------------------------------------------------------------

void LayoutScreen::take_account(Form* line, const rec::Acct::Bytes& account) {
  // The flag is read before the fields are refilled. "YES" and "NO" survive a change of account;
  // anything else, such as an expression left from a line without account, is replaced by "YES".
  std::string flag = trimmed(GetFldValue(line, '4'));
  SetFldValue(line, '1', rec::Acct::caAcctNo.get(account).c_str());
  SetFldValue(line, '2', rec::Acct::caName.get(account).c_str());
  // The print flag: YES unless the line had one already.
  if (flag != "YES" && flag != "NO") SetFldValue(line, '4', "YES");
  show_form_values(line);
}

int LayoutScreen::account_key(Form* f) {
  if (!reports::key_leaves_field(f->event_key)) return kFormDefault;
  std::string account = trimmed(GetFldValue(f, '1'));
  if (account.empty()) {
    // No account: field 4 is an accumulator field again, blank.
    std::string flag = trimmed(GetFldValue(f, '4'));
    // Field 4 changes its meaning with the account. If the line had account 1000 and it is
    // blanked, "" differs from "1000" and field 4 is cleared. On a line that never had one, an
    // expression such as TA+TB stays, while a leftover "YES" or "NO" still goes.
    if (account != entry_account_ || flag == "YES" || flag == "NO") SetFldValue(f, '4', "");
    entry_account_.clear();
    show_form_values(f);
    return kFormDefault;
  }
  // No lookup for an unchanged account; otherwise take_account would overwrite a description the
  // user has edited with the account's name.
  if (account == entry_account_) return kFormDefault;
  rec::Acct::Bytes found{};
  rec::Acct::caAcctNo.set(found, account);
  uint8_t key[kKeyBufferLength] = {};
  // The key is the first 11 bytes of an account record. Setting the number through the record's
  // own field first gives the key the same form as in the file.
  std::memcpy(key, found.data(), 11);
  if (accounts_.read(kOpGetEqual, found, key) != 0) {
    show_message(Res(645), f->keys);
    return kFormRestart;
  }
  take_account(f, found);
  entry_account_ = account;
  return kFormDefault;
}

int LayoutScreen::list_key(Form* f) {
  if (!reports::key_leaves_field(f->event_key)) return kFormDefault;
  std::string list = trimmed(GetFldValue(f, '3'));
  if (list.empty()) return kFormDefault;
  // Cuts the list at its commas and checks each item on its own. Setting start past the size ends
  // the loop. For "+TA," the first round checks "+TA" and sets start to 4, which equals the size,
  // so a second round checks the empty item after the comma as well.
  for (size_t start = 0; start <= list.size();) {
    size_t comma = list.find(',', start);
    std::string item = without_blanks(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (!item_check(item, accumulators_)) {
      show_message(Res(917), f->keys);
      return kFormRestart;
    }
  }
  // Reached only when every item passed. A blank list returned earlier and leaves the remembered
  // one alone.
  last_list_ = list;
  return kFormDefault;
}

// Keys that move towards earlier lines; control_key lets them go without checking the field.
bool leaves_upwards(int key) { return key == kKeyUp || key == kKeyPgUp || key == kKeyCtrlHome; }

int LayoutScreen::control_key(Form* f) {
  if (!reports::key_leaves_field(f->event_key) || leaves_upwards(f->event_key)) return kFormDefault;
  // With an account the field is a print flag and takes only "YES" or "NO"; everything below
  // applies to lines without one.
  if (account_line(f)) {
    std::string flag = trimmed(GetFldValue(f, '4'));
    if (flag == "YES" || flag == "NO") return kFormDefault;
    plat::beep();
    return kFormRestart;
  }
  std::string control = without_blanks(GetFldValue(f, '4'));
  if (control.empty()) return kFormDefault;
  // A print control is one expression. "=" and "," belong to the accumulator list, so they get a
  // message of their own before the general check.
  if (control.find_first_of("=,") != std::string::npos) {
    show_message(Res(942), f->keys);
    return kFormRestart;
  }
  if (!print_check(control, accumulators_)) {
    show_message(Res(917), f->keys);
    return kFormRestart;
  }
  return kFormDefault;
}

int LayoutScreen::style_entry(Form* f) {
  std::string title;
  resource_text(Res(112), title);
  // The window grows with the list: rows 3 to 4 + n leave n rows inside the frame, 8 as the last
  // row for 4 styles. If it cannot be opened, the style can still be typed.
  if (style_window_.open(3, 3, 50, 4 + int(styles_.size()), 70, kBoxSingle, 1, ' ', title.c_str()) != 0)
    return kFormDefault;
  for (size_t i = 0; i < styles_.size(); ++i)
    write_in_window(*style_window_, styles_[i], int(i) + 1, 1, style_window_->interior_attr);
  show_window(*style_window_);
  return kFormDefault;
}

int LayoutScreen::style_key(Form* f) {
  // An event without a key while the window is open is taken as a click. Row r chooses entry r -
  // 1, and rows shorter than 2 characters have no style to give. The event then becomes Enter, so
  // the choice runs through the same checks as a typed one.
  if (f->event_key == 0 && style_window_.is_open()) {
    int row = point_in_window(*style_window_, g_mouse.row, g_mouse.column);
    if (row >= 1 && row <= int(styles_.size()) && styles_[size_t(row - 1)].size() >= 2) {
      SetFldValue(f, '5', std::string(1, styles_[size_t(row - 1)][1]).c_str());
      show_form_values(f);
      f->event_key = kKeyEnter;
    }
  }
  if (!reports::key_leaves_field(f->event_key)) return kFormDefault;
  char style = GetFldValue(f, '5')[0];
  if (style == 0) style = ' ';
  if (style != ' ' && style != '-' && style != '=' && style != 'C') {
    plat::beep();
    return kFormRestart;
  }
  bool control_blank = trimmed(GetFldValue(f, '4')).empty();
  // Style C is allowed only on a line with neither account nor print control, that is, one that
  // prints no figures of its own.
  if (style == 'C' && (!trimmed(GetFldValue(f, '1')).empty() || !control_blank)) {
    show_message(Res(913), f->keys);
    SetFldValue(f, '5', "");
    return kFormRestart;
  }
  // Closed only once the style is accepted; after a refusal the list stays up for another choice.
  style_window_.close();
  return kFormDefault;
}

int LayoutScreen::spacing_key(Form* f) {
  if (!reports::key_leaves_field(f->event_key)) return kFormDefault;
  std::string spacing = trimmed(GetFldValue(f, '6'));
  if (spacing.empty() || spacing == "PG") return kFormDefault;
  int n = std::atoi(spacing.c_str());   // text that is not a number counts as 0
  // This test must come before the limit, because 99 is above 62 and would be refused there.
  if (n == kSpacingPage) {
    SetFldValue(f, '6', "PG");
    show_form_values(f);
    return kFormDefault;
  }
  if (n > kLargestSpacing) {
    show_message(Res(1752), f->keys);
    return kFormRestart;
  }
  // Writes the number back in its plain form: "05" becomes "5", and "0" or letters become blank.
  SetFldValue(f, '6', n == 0 ? "" : std::to_string(n).c_str());
  show_form_values(f);
  return kFormDefault;
}

// ---- Keys -------------------------------------------------------------------------------------

int LayoutScreen::insert_key(Form* f) {
  // A line can be inserted only at an existing one. On the blank line at the end the user simply
  // types, and line_exit makes the record.
  if (f != &lines_ || current_line(f) == nullptr) {
    show_message(Res(762), f->keys);
    return kFormStay;
  }
  uint32_t position = 0;
  // The file record comes first, so that the new line of the area can be given a real position at
  // once.
  if (int status = insert_record(position); status != 0) {
    show_file_status(status);
    return kFormEscape;
  }
  if (insert_line(f) != kFormDefault) return kFormStay;
  // From here on the line handler can read the new line like any other; with position 0 it would
  // count as having no record.
  if (LineNode* node = current_line(f)) put_u32(node->record.data(), position);
  show_lines(f);
  return kFormLineSetup;
}

int LayoutScreen::delete_key(Form* f) {
  LineNode* node = f == &lines_ ? current_line(f) : nullptr;
  if (node == nullptr) {
    show_message(Res(762), f->keys);
    return kFormStay;
  }
  StatementLine l;
  std::vector<uint8_t> buf;
  uint8_t key[kKeyBufferLength] = {};
  // The record is read by its position before the deletion, and the line leaves the screen only
  // after the file has let it go.
  int status = read_line(files_.detail, position_of(node->record), l, buf);
  if (status == 0) status = write_record(kReportDetailLength, buf.data(), key, files_.detail, kOpDelete);
  if (status != 0) {
    show_message(Res(996), f->keys);
    return kFormLineSetup;
  }
  delete_line(f);
  return kFormLineSetup;
}

int LayoutScreen::lookup_key(Form* f) {
  char id = current_field_id(f);
  // The lookup fills account and description together, so it answers in either of these two fields
  // and nowhere else.
  if (f != &lines_ || (id != '1' && id != '2')) return kFormStay;
  rec::Acct::Bytes chosen{};
  if (!reports::lookup_account(accounts_.handle(), chosen, 8, 14, 14, 44)) return kFormStay;
  take_account(f, chosen);
  entry_account_ = rec::Acct::caAcctNo.get(chosen);
  return kFormRestart;
}

int LayoutScreen::delete_all_key(Form* f) {
  if (question_box(255, 255, 3, 1, Res(1753), f->keys) != 0) return kFormStay;
  StatementLine first;
  report_name_key(name_, first.caRepName);
  std::vector<uint8_t> buf(kReportDetailLength, 0);
  encode_statement_line(first, buf);
  uint8_t key[kKeyBufferLength] = {};
  std::memcpy(key, buf.data(), kReportDetailKeyLength);
  // The search starts at the report's name with the sequence of a fresh StatementLine. If the
  // report has no lines, the record found may belong to another report, which is why the name is
  // compared as well as the status.
  int status = read_record(kReportDetailLength, buf.data(), key, files_.detail, kOpGetGreaterOrEqual);
  StatementLine l;
  if (status == 0) decode_statement_line(buf, l);
  if (status != 0 || std::memcmp(l.caRepName, first.caRepName, kReportNameWidth) != 0) {
    show_message(Res(1754), f->keys);
    return kFormStay;
  }
  // Every line of the report: the heading and the accumulators come before them.
  while (status == 0 && std::memcmp(l.caRepName, first.caRepName, kReportNameWidth) == 0) {
    if (write_record(kReportDetailLength, buf.data(), key, files_.detail, kOpDelete) != 0) {
      show_message(Res(996), f->keys);
      break;
    }
    status = read_record(kReportDetailLength, buf.data(), key, files_.detail, kOpGetNext);
    // After a failed read l still holds the deleted line; the loop tests the status first, so that
    // old name is not taken for another line.
    if (status == 0) decode_statement_line(buf, l);
  }
  // With no lines left there is nothing to number, even if some were inserted earlier in this
  // session.
  renumber_ = false;
  header_.iLineCounter = 0;
  reload_ = true;          // the form is left and run again over the lines (none)
  return kFormLeave;
}

int LayoutScreen::accumulators_key(Form* f) {
  // The accumulators are edited in memory; the callback redraws the window after each one kept or
  // removed. Later checks of lists and controls use the changed record at once.
  AccumulatorScreen(accumulators_, [this] { show_accumulators(); }).run();
  return kFormStay;
}

int LayoutScreen::next_account_key(Form* f) {
  if (f != &lines_) return kFormStay;
  LineNode* last = nullptr;
  // The next account is counted from the last line of the area, not from the line the cursor is
  // on.
  for (LineNode* n = first_line(f); n; n = n->next) last = n;
  std::string account;
  if (last) {
    StatementLine l;
    std::vector<uint8_t> buf;
    if (read_line(files_.detail, position_of(last->record), l, buf) == 0)
      account = field_text(l.caAcctNo, sizeof l.caAcctNo);
  }
  rec::Acct::Bytes record{};
  uint8_t key[kKeyBufferLength] = {};
  int status = 0;
  if (!account.empty()) {
    rec::Acct::caAcctNo.set(record, account);
    std::memcpy(key, record.data(), 11);
    status = accounts_.read(kOpGetEqual, record, key);
  }
  // After the last line's account has been found by its number, the next record in the file is the
  // account to propose. If that account no longer exists or is the last one, the message appears
  // and the line stays as it was.
  if (status == 0) status = accounts_.read(kOpGetNext, record, key);
  if (status != 0) {
    show_message(Res(888), f->keys);
    return kFormStay;
  }
  take_account(f, record);
  entry_account_ = rec::Acct::caAcctNo.get(record);
  SetFldValue(f, '3', last_list_.c_str());
  // Set after take_account, which would have kept a "NO" already in the field: a line filled this
  // way starts as printing.
  SetFldValue(f, '4', "YES");
  show_form_values(f);
  return kFormRestart;
}

int LayoutScreen::toggle_key(Form* f) {
  // In the style field F9 only closes the list; elsewhere it switches the print flag of an account
  // line.
  if (current_field_id(f) == '5') {
    style_window_.close();
    return kFormStay;
  }
  std::string flag = trimmed(GetFldValue(f, '4'));
  if (f != &lines_ || !account_line(f) || (flag != "YES" && flag != "NO")) {
    plat::beep();
    return kFormStay;
  }
  // "NO " carries a blank so that both values fill the same 3 places.
  SetFldValue(f, '4', flag == "YES" ? "NO " : "YES");
  show_form_values(f);
  return kFormRestart;
}

int LayoutScreen::print_key(Form* f) {
  // print_layout reads the first line without testing for null, so an empty area must be stopped
  // here.
  if (first_line(&lines_) == nullptr) {
    show_message(Res(915), f->keys);
    return kFormStay;
  }
  print_layout();
  return kFormStay;
}

// ---- The accumulator window, leaving --------------------------------------------------------

void LayoutScreen::show_accumulators() {
  // The window is optional; when run could not open it, the accumulators are still edited and
  // saved.
  if (!accumulator_window_.is_open()) return;
  Window& w = *accumulator_window_;
  // All 4 rows are blanked first, or a deleted accumulator would stay visible.
  for (int row = 1; row <= 4; ++row) write_in_window(w, std::string(78, ' '), row, 1, w.interior_attr);
  // Counts only the accumulators in use, so deleted slots leave no holes. The sixth one shown,
  // with shown at 5, goes to row 1 + 5 / 4 = 2 and column 1 + 19 * 1 = 20.
  int shown = 0;
  for (const Accumulator& a : accumulators_.accumulators) {
    if (!a.cInUse) continue;
    std::string entry = field_text(a.caName, 5) + " " + field_text(a.caDescription, 13);
    write_in_window(w, entry, 1 + shown / kAccumulatorColumns, 1 + kAccumulatorWidth * (shown % kAccumulatorColumns),
                    w.interior_attr);
    ++shown;
  }
  show_window(w);
}

// Every line numbered 10, 11, 12, ... in screen order, and the header's
// line counter, in one transaction: all or nothing.
int LayoutScreen::renumber() {
  WaitNotice notice(Res(115));
  Transaction txn(true);
  int status = txn.begin();
  int16_t sequence = kFirstStatementLine;
  // The walk follows the area's list and reads each record by position. Going through the file by
  // key instead would be upset by the very numbers being changed.
  for (LineNode* n = first_line(&lines_); n && status == 0; n = n->next) {
    StatementLine l;
    std::vector<uint8_t> buf;
    status = read_line(files_.detail, position_of(n->record), l, buf);
    if (status != 0) break;
    l.iSequence = sequence++;
    encode_statement_line(l, buf);
    uint8_t key[kKeyBufferLength] = {};
    status = write_record(kReportDetailLength, buf.data(), key, files_.detail, kOpUpdate);
  }
  if (status == 0) {
    // Only the counter of the stored header changes.
    std::vector<uint8_t> stored(kReportHeaderLength, 0);
    uint8_t key[kKeyBufferLength] = {};
    std::memcpy(key, header_.caRepName, kReportNameWidth);
    status = read_record(kReportHeaderLength, stored.data(), key, files_.header, kOpGetEqual);
    if (status == 0) {
      // The counter lies at byte 17 of the stored header. The rest of the record is written back
      // as it was just read, so other changes in header_ do not reach the file here.
      put_i16(stored.data() + 17, header_.iLineCounter);
      status = write_record(kReportHeaderLength, stored.data(), key, files_.header, kOpUpdate);
    }
  }
  // Reached with status 0 only when every line and the header were written. The notice is closed
  // next, before a status message needs the screen.
  if (status == 0) status = txn.commit();
  notice.close();
  if (status != 0) show_file_status(status);
  return status;
}

int LayoutScreen::save_accumulators() {
  std::vector<uint8_t> buf(kReportDetailLength, 0);
  report_name_key(name_, accumulators_.caRepName);
  // Sequence 1 is where run and print_layout look for the accumulators, ahead of the statement
  // lines.
  accumulators_.iSequence = 1;
  encode_accumulators(accumulators_, buf);
  uint8_t key[kKeyBufferLength] = {};
  int status = 0;
  // An existing record is read again by its position before the update. The contents read go into
  // a separate buffer and are not used; buf replaces them entirely.
  if (accumulators_stored_) {
    std::vector<uint8_t> stored(kReportDetailLength, 0);
    put_u32(key, accumulators_position_);
    status = read_record(kReportDetailLength, stored.data(), key, files_.detail, kOpGetDirect);
    if (status == 0) status = write_record(kReportDetailLength, buf.data(), key, files_.detail, kOpUpdate);
  } else {
    status = write_record(kReportDetailLength, buf.data(), key, files_.detail, kOpInsert);
  }
  if (status != 0) show_file_status(status);
  return status;
}

// The report's statement lines in key order into the line area.
void LayoutScreen::load_lines() {
  // Cleared first, because the lines are loaded more than once: by the form's setup and again
  // after all lines were deleted.
  clear_lines(&lines_);
  StatementLine first;
  report_name_key(name_, first.caRepName);
  std::vector<uint8_t> b(kReportDetailLength, 0);
  encode_statement_line(first, b);
  uint8_t key[kKeyBufferLength] = {};
  std::memcpy(key, b.data(), kReportDetailKeyLength);
  StatementLine l;
  for (int status = read_record(kReportDetailLength, b.data(), key, files_.detail, kOpGetGreaterOrEqual); status == 0;
       status = read_record(kReportDetailLength, b.data(), key, files_.detail, kOpGetNext)) {
    decode_statement_line(b, l);
    // Keys are ordered by report name, so the first record of another report ends the lines of
    // this one.
    if (std::memcmp(l.caRepName, first.caRepName, kReportNameWidth) != 0) break;
    uint32_t position = 0;
    // Taken right after each read, while that record is the current one. Only the position is kept
    // in the area; line_handler reads the rest when a line is shown.
    if (record_position(position, files_.detail, kPositionTake) != 0) break;
    uint8_t record[kPositionSize];
    put_u32(record, position);
    append_line(&lines_, record);
  }
}

int LayoutScreen::run() {
  // Opens the accounts file and the form, loads accumulators and lines, runs the form, then
  // renumbers and saves. Gives -1 when the accounts file or the form cannot be opened and 1
  // otherwise; a failed save is reported on the screen but does not change the result.
  name_ = field_text(header_.caRepName, sizeof header_.caRepName);
  load_text_list(Res(213), styles_);
  if (int status = accounts_.open(kFileAcct, int(rec::Acct::kLength)); status != 0) {
    if (status == kStatusFileInUse || status == kStatusPermission) show_file_in_use(kFileAcct, 0);
    else show_file_status(status);
    return -1;
  }
  if (open(1, 0, 18, 79, Res(449)) != 0) return -1;
  std::string title;
  resource_text(Res(113), title);
  if (accumulator_window_.open(3, 19, 0, 24, 79, kBoxSingle, 0, ' ', title.c_str()) == 0) show_window(*accumulator_window_);
  // The accumulators, then the lines in key order.
  new_accumulators(accumulators_, name_);
  std::vector<uint8_t> buf(kReportDetailLength, 0);
  if (read_detail(files_, name_, 1, buf) == 0) {
    decode_accumulators(buf, accumulators_);
    // The position belongs to the record just read and must be taken before the detail file is
    // used again.
    accumulators_stored_ = record_position(accumulators_position_, files_.detail, kPositionTake) == 0;
  }
  show_accumulators();

  load_keys(Res(283));
  on_key(kKeyF3, [this](const KeyContext& c) { return insert_key(c.form); });
  on_key(kKeyShiftF6, [this](const KeyContext& c) { return delete_key(c.form); });
  on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(c.form); });
  on_key(kKeyF6, [this](const KeyContext& c) { return delete_all_key(c.form); });
  on_key(kKeyF7, [this](const KeyContext& c) { return print_key(c.form); });
  on_key(kKeyF8, [this](const KeyContext& c) { return accumulators_key(c.form); });
  on_key(kKeyShiftF8, [this](const KeyContext& c) { return next_account_key(c.form); });
  on_key(kKeyF9, [this](const KeyContext& c) { return toggle_key(c.form); });
  on_key(kKeyF10, [](const KeyContext&) { return kFormLeave; });
  mark_key_entry(keys_, kKeyF6);

  use_lines(line_fields_, kFirstLineRow, kVisibleLines, kPositionSize);
  lines_.line_handler = [this](Form* l, std::span<uint8_t> r, int m, int c) { return line_handler(l, r, m, c); };
  lines_.line_entry = [this](Form* l) { return line_entry(l); };
  lines_.line_exit = [this](Form* l) { return line_exit(l); };
  form_.setup = [this](Form*) {
    load_lines();
    return kFormDefault;
  };
  // Deleting every line leaves the form, which then runs again.
  for (edit(header_fields_, 'S'); reload_; edit(header_fields_, 'S')) {
    // Reset before the form runs again in the loop's last part; left set, the loop would never
    // end.
    reload_ = false;
    load_lines();
  }
  style_window_.close();
  // Numbers are settled only now, once the screen order is final, and only if a line was inserted.
  if (renumber_) renumber();
  save_accumulators();
  return 1;
}

// ---- The printed layout -----------------------------------------------------------------

void LayoutScreen::print_layout() {
  reports::HeadingData heading;
  // Value 2 means the report has a heading of its own; new_heading supplies one when none is
  // stored. Otherwise the standard heading is read, and a failure there ends the print.
  if (header_.cOwnHeading == 2) {
    HeadingRecord own;
    new_heading(own, name_);
    std::vector<uint8_t> b(kHeadingLength, 0);
    if (read_detail(files_, name_, 0, b) == 0) decode_heading(b, own);
    heading = reports::own_heading(own);
  } else if (int s = reports::read_standard_heading(heading); s != 0) {
    show_file_status(s);
    return;
  }
  StatementLine l;
  std::vector<uint8_t> buf;
  // Reads the first line before asking about the output, so that an unreadable detail file is
  // reported before any output is opened.
  if (int s = read_line(files_.detail, position_of(first_line(&lines_)->record), l, buf); s != 0) {
    show_file_status(s);
    return;
  }
  reports::OutputSettings settings;
  settings.print_mode = 2;
  settings.line_width = reports::kCondensedWidth;
  settings.lines_per_page = reports::kDefaultLinesPerPage;
  reports::OutputRequest request;
  reports::ScreenRunHooks hooks;
  if (hooks.ask_output(settings, request) != 0) return;
  reports::OutputEngine out;
  if (int s = out.open(settings, request); s != 0) {
    // Results from 1 to 199 are treated as file statuses, all others as message numbers.
    if (s > 0 && s < 200) show_file_status(s);
    else show_message(s);
    return;
  }
  hooks.output_opened(out);
  std::string titles[2];
  resource_text(Res(106), titles[0]);
  resource_text(Res(107), titles[1]);
  // Starts a page with the heading and two title lines; used for the first page and after each
  // page break among the statement lines.
  auto page_top = [&] {
    out.page_heading(heading);
    out.put_text(titles[0], 0, 1);
    out.put_text(titles[1], 0, 1);
  };
  page_top();
  bool stopped = false;
  // Follows the screen order, so lines inserted in this session print where they are seen although
  // their final numbers are not given yet.
  for (LineNode* n = first_line(&lines_); n && !stopped; n = n->next) {
    if (hooks.escape_pressed() && hooks.confirm_stop()) {
      stopped = true;
      break;
    }
    if (read_line(files_.detail, position_of(n->record), l, buf) != 0) continue;
    // Tested before a line is printed, so a new page with its titles starts only when there is
    // another line to put on it.
    if (out.lines_on_page() >= out.lines_per_page()) {
      out.end_page();
      page_top();
    }
    // The last argument moves the paper on: the first five texts use 0 and share one line, and the
    // spacing with its 1 ends it.
    out.put_text(field_text(l.caAcctNo, sizeof l.caAcctNo), 1, 0);
    out.put_text(field_text(l.caDescription, sizeof l.caDescription), 13, 0);
    out.put_text(field_text(l.caAccumulators, sizeof l.caAccumulators), 40, 0);
    out.put_text(field_text(l.caPrintControl, sizeof l.caPrintControl), 59, 0);
    out.put_text(std::string(1, l.cStyle ? l.cStyle : ' '), 73, 0);
    out.put_text(spacing_text(l.cSpacing), 77, 1);
  }
  if (stopped) {
    // A stopped print is thrown away, not finished. The hooks are told of the closing on this path
    // as well as on the normal one.
    out.discard();
    hooks.output_closed();
    return;
  }
  // The accumulators in memory serve only when the file has no record; otherwise the stored ones
  // are printed, without changes not saved yet.
  AccumulatorRecord stored = accumulators_;
  std::vector<uint8_t> b(kAccumulatorLength, 0);
  if (read_detail(files_, name_, 1, b) == 0) decode_accumulators(b, stored);
  // The accumulator list starts on a page of its own.
  out.end_page();
  std::string text;
  resource_text(Res(108), text);
  out.put_text(text, 1, 2);
  resource_text(Res(109), text);
  out.put_text(text, 1, 1);
  for (const Accumulator& a : stored.accumulators)
    if (a.cInUse) {
      out.put_text(field_text(a.caName, 5), 1, 0);
      out.put_text(field_text(a.caDescription, 13), 7, 1);
    }
  // An empty page is not ended again, which would print a blank sheet.
  if (out.lines_on_page() > 0) out.end_page();
  int result = out.finish();
  hooks.output_closed();
  if (result != 0) show_message(result);
}

}  // namespace

// The screen object lives only for this call. The result is that of run, and the header's line
// counter may have changed on return.
int edit_layout(ReportFiles& files, ReportHeader& header) { return LayoutScreen(files, header).run(); }

}  // namespace statements
