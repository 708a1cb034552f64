// The report screen (Reports > ReporT Generator): name, type, data file,
// currency format, own heading and print mode of a report and its fifteen
// columns; the Field List, the formula input, the report lookup, copy and
// delete; the heading and selection sub-screens; save, layout and run.
//
// A report's header and its own heading are saved together, in one
// record-manager transaction, when the report is saved: the heading screen
// only edits the heading in memory, so no heading is ever stored for a
// report whose header is not.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "generated/records.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/reports/field_pick.h"
#include "modules/reports/formula.h"
#include "modules/reports/report_screens.h"
#include "modules/reports/statement.h"
#include "modules/reports/statement_layout.h"
#include "lib/general.h"
#include "lib/file_messages.h"
#include "lib/module.h"

namespace reports {

namespace {

// The data files of a listing, in the order of the file selection list.
constexpr int kListingFiles[11] = {kFileAcct, kFileCust, kFileVend, kFileTxTb, kFileTerm, kFileProd,
                                   kFileAROP, kFileAPOP, kFileBICd, kFilePOCd, kFileSLDT};
// The index in this string is the index into header_.columns, so 'a' is column 0 and 'o' column
// 14. The extra element holds the terminating NUL, which cell_of() relies on when it searches with
// strchr.
constexpr char kCellIds[kReportColumns + 1] = "abcdefghijklmno";
// The fifteen cells stand in three blocks of five. Cell k is at row kCellRow[k / 5] + k % 5 and
// column kCellColumn[k / 5]: cell 7 is in block 1, third from the top, at row 9 and column 37.
constexpr int kCellRow[3] = {7, 7, 7};
constexpr int kCellColumn[3] = {11, 37, 63};
constexpr uint8_t kMiddleDot = 250;

// The list number is 1-based, so kFileProd at index 5 gives 6. A file that is not in the list
// gives 1, which keeps the result usable as an index into kListingFiles and texts_ once 1 is taken
// off.
int list_number_of_file(int file) {
  for (int i = 0; i < 11; ++i)
    if (kListingFiles[i] == file) return i + 1;
  return 1;
}

// heading_key() asks this so that moving back through the form does not open the heading screen.
bool leaves_upwards(int key) { return key == kKeyUp || key == kKeyHome || key == kKeyPgUp || key == kKeyShiftTab; }

// A stored field may fill its whole width without a terminator, so the length is bounded by
// strnlen instead of relying on a NUL.
std::string field_text(const char* field, size_t width) {
  return trim(std::string_view(field, strnlen(field, width)), 3);
}

uint8_t attribute(int slot) { return g_colour_set[slot]; }

// ---- The heading screen ------------------------------------------------------------

class HeadingScreen : public FormScreen {
 public:
  // The heading is held by reference and must outlive the screen. It is written in keep() and
  // nowhere else here, so leaving with Esc keeps the caller's copy as it was.
  explicit HeadingScreen(HeadingRecord& heading) : heading_(heading) {}
  // 1092 when kept (F10), 27 otherwise.
  int run() {
    // A window that cannot be opened gives the same result as Esc, so the caller treats the
    // heading as not kept.
    if (open(6, 10, 16, 67, Res(448)) != 0) return kKeyEsc;
    load_keys(Res(1710));
    on_key(kKeyF10, [this](const KeyContext&) { return keep(); });
    form_.setup = [this](Form* f) {
      // The first byte of a choice field's value is the number of the current choice. Any stored
      // value except 2 is shown as 1 (Yes), so a zero byte also gives a valid choice.
      GetFldValue(f, '1')[0] = static_cast<char>(heading_.cPrintDate == 2 ? 2 : 1);
      GetFldValue(f, '2')[0] = static_cast<char>(heading_.cPrintPage == 2 ? 2 : 1);
      // Field ids '3' to '6' are the four heading lines in order, so '3' + i is the field of
      // caLines[i]. The fifth line has its own member and width and is handled apart.
      for (int i = 0; i < 4; ++i) set_text(static_cast<char>('3' + i), field_text(heading_.caLines[i], 31));
      set_text('7', field_text(heading_.caLine5, 40));
      show_form_values(f);
      return kFormDefault;
    };
    edit(fields_, '1');
    return result_;
  }

 private:
  // Takes the form's values into the caller's heading and ends the screen. Nothing is written to a
  // file here; ReportScreen::save() does that later, together with the header.
  int keep() {
    heading_.cPrintDate = static_cast<uint8_t>(choice_current(GetFldValue(&form_, '1')));
    heading_.cPrintPage = static_cast<uint8_t>(choice_current(GetFldValue(&form_, '2')));
    for (int i = 0; i < 4; ++i) copy_text(heading_.caLines[i], pad_to(text(static_cast<char>('3' + i)), 31));
    copy_text(heading_.caLine5, pad_to(text('7'), 40));
    result_ = kKeyF10;
    return kFormLeave;
  }
  // Enter in the last field keeps the heading just as F10 does; other keys get the form's normal
  // treatment.
  int last_key(Form* f) { return f->event_key == kKeyEnter ? keep() : kFormDefault; }

  HeadingRecord& heading_;
  // Esc is the starting value, so every way out that does not pass through keep() counts as not
  // kept.
  int result_ = kKeyEsc;
  // Byte 0 is the current choice, counted from 1, and the words to choose from follow it,
  // separated by blanks.
  char date_[10] = "\x01Yes No";
  char page_[10] = "\x01Yes No";
  // The entries point into date_ and page_ and capture this, so they belong to this one object.
  // The empty entry at the end closes the list.
  const FieldDef fields_[8] = {
      {.id = '1', .order = 1, .format = "%-9sm", .value = date_, .row = 1, .column = 23},
      {.id = '2', .order = 2, .format = "%-9sm", .value = page_, .row = 2, .column = 23},
      {.id = '3', .order = 3, .format = "%-30s", .row = 4, .column = 15},
      {.id = '4', .order = 4, .format = "%-30s", .row = 5, .column = 15},
      {.id = '5', .order = 5, .format = "%-30s", .row = 6, .column = 15},
      {.id = '6', .order = 6, .format = "%-30s", .row = 7, .column = 15},
      {.id = '7', .order = 7, .format = "%-39s", .row = 8, .column = 15,
       .key_handler = [this](Form* f) { return last_key(f); }},
      {},
  };
};

// A new heading: the company's name and address lines, both switches Yes.
void default_heading(HeadingRecord& h, std::string_view name) {
  // The heading is set up first, so that it is complete and carries the report name even when the
  // company record cannot be read and the function returns early.
  new_heading(h, name);
  rec::Company::Bytes company{};
  if (get_setting_record(kKindCompany, company.data(), static_cast<int>(company.size())) != 0) return;
  const std::string lines[4] = {rec::Company::caName.get(company), rec::Company::caAddress1.get(company),
                                rec::Company::caAddress2.get(company), rec::Company::caAddress3.get(company)};
  for (int i = 0; i < 4; ++i) copy_text(h.caLines[i], pad_to(lines[i], 31));
}

// ---- The selection screen ------------------------------------------------------------

class SelectionScreen : public FormScreen {
 public:
  SelectionScreen(ReportFiles& files, const ReportHeader& header, std::span<const FieldEntry> fields, int count,
                  FieldPickList& list)
      : files_(files), header_(header), fields_list_(fields), count_(count), list_(list) {}

  // Loads the stored selection, or starts a new one when none could be read, and runs the form on
  // it. The result is true only when save() has written the record; Esc and a window that did not
  // open give false. Detail number 1 is a report's selection, while number 0 is its heading.
  bool run() {
    std::string name = field_text(header_.caRepName, kReportNameWidth);
    std::vector<uint8_t> buf(kSelectionLength, 0);
    int status = read_detail(files_, name, 1, buf);
    existing_ = status == 0;
    if (existing_) decode_selection(buf, sel_);
    else new_selection(sel_, name);
    if (open(1, 3, 17, 76, Res(451)) != 0) return false;
    load_keys(Res(1711));
    on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(*c.form); });
    on_key(kKeyF10, [this](const KeyContext& c) { return save(*c.form); });
    form_.setup = [this](Form* f) { return show(f); };
    edit(fields_, '1');
    return saved_;
  }

 private:
  // The ids run on past '9' in character order: ':' ';' '<' '=' '>' '?' '@'. Condition i uses the
  // three ids at index i of these tables, so condition 1 is field '6' with limits '7' and '8'.
  static constexpr char kConditionIds[3] = {'2', '6', ':'};   // field ids of the condition fields
  static constexpr char kLowerIds[3] = {'3', '7', ';'};
  static constexpr char kUpperIds[3] = {'4', '8', '<'};

  // Position 0 means that no field is chosen. A null result for a position that is not 0 means
  // that the field is not in the current field list.
  const FieldEntry* entry(int32_t position) {
    return position ? find_field(fields_list_, count_, 0, position) : nullptr;
  }

  // Fills the form from sel_ and sets positions_, the working copy of the chosen fields that the
  // other handlers change. It runs when the form is set up and again from save() after a conflict.
  int show(Form* f) {
    GetFldValue(f, '1')[0] = static_cast<char>(sel_.cChoice == 2 ? 2 : 1);
    GetFldValue(f, '5')[0] = static_cast<char>(sel_.cLink12 == 2 ? 2 : 1);
    GetFldValue(f, '9')[0] = static_cast<char>(sel_.cLink23 == 2 ? 2 : 1);
    for (int i = 0; i < 3; ++i) {
      const FieldEntry* e = entry(sel_.lCondition[i]);
      // A condition on a field that is not in the list is reported and dropped from sel_ as well,
      // so its name field comes up blank and arrange() turns its limits off.
      if (sel_.lCondition[i] && !e) {
        show_message(Res(891));
        sel_.lCondition[i] = 0;
      }
      positions_[i] = e ? e->lPosition : 0;
      set_text(kConditionIds[i], e ? field_text(e->caName, 21) : "");
      set_text(kLowerIds[i], field_text(sel_.caLower[i], 30));
      set_text(kUpperIds[i], field_text(sel_.caUpper[i], 30));
    }
    const FieldEntry* sub = entry(sel_.lSubtotal);
    const FieldEntry* second = entry(sel_.lSecondSort);
    // One message covers both sort fields. Their positions become 0 below, so the next save stores
    // them as not chosen.
    if ((sel_.lSubtotal && !sub) || (sel_.lSecondSort && !second)) show_message(Res(891));
    positions_[3] = sub ? sub->lPosition : 0;
    positions_[4] = second ? second->lPosition : 0;
    set_text('=', sub ? field_text(sub->caName, 21) : "");
    set_text('>', second ? field_text(second->caName, 21) : "");
    // Bit 0 of cTotals stands for the subtotals and bit 1 for the grand totals, while the choice
    // fields count Yes as 1 and No as 2. A cTotals of 2 therefore shows No in '?' and Yes in '@'.
    GetFldValue(f, '?')[0] = static_cast<char>(sel_.cTotals & 1 ? 1 : 2);
    GetFldValue(f, '@')[0] = static_cast<char>(sel_.cTotals & 2 ? 1 : 2);
    arrange(f);
    return kFormDefault;
  }

  // Fields on and off by the record choice and the fields chosen.
  void arrange(Form* f) {
    // Three rules are applied. Condition fields and their links are open only for a conditional
    // report, limits only when their condition has a field, and second sort and subtotals only
    // when a subtotal field is chosen. It must run after every change of positions_ or of the
    // record choice.
    bool conditional = choice_current(GetFldValue(f, '1')) == 2;
    for (int i = 0; i < 3; ++i) {
      if (conditional) SetFldOn(f, kConditionIds[i]); else SetFldOff(f, kConditionIds[i], 0);
      bool limits = conditional && positions_[i] != 0;
      if (limits) { SetFldOn(f, kLowerIds[i]); SetFldOn(f, kUpperIds[i]); }
      else { SetFldOff(f, kLowerIds[i], 0); SetFldOff(f, kUpperIds[i], 0); }
    }
    if (conditional) { SetFldOn(f, '5'); SetFldOn(f, '9'); }
    else { SetFldOff(f, '5', 0); SetFldOff(f, '9', 0); }
    if (positions_[3]) { SetFldOn(f, '>'); SetFldOn(f, '?'); }
    else { SetFldOff(f, '>', 0); SetFldOff(f, '?', 0); }
    show_form_values(f);
  }

  // Which slot (0..2 conditions, 3 subtotal, 4 second sort) a field id is.
  static int slot_of(char id) {
    // Limits and choice fields give -1, so callers can use the result to tell whether a list field
    // may be put into the current field.
    for (int i = 0; i < 3; ++i)
      if (kConditionIds[i] == id) return i;
    return id == '=' ? 3 : id == '>' ? 4 : -1;
  }

  // F5 and a click on the list both end in take_for_field(), so both apply the same refusals. A
  // negative index from the list means nothing was picked and leaves the form alone.
  int lookup_key(Form& f) { return take_for_field(f, list_.pick(false)); }

  // A field of the list taken for the current condition or sort field.
  int take_for_field(Form& f, int index) {
    FormNode* node = f.head ? f.head->current : nullptr;
    int slot = node && node->def ? slot_of(node->def->id) : -1;
    if (slot < 0 || index < 0) return kFormStay;
    const FieldEntry& e = fields_list_[index];
    // Entries marked as computed by their offset are refused as a condition or sort field. The
    // slot keeps the field it had.
    if (e.iOffset == kDictComputedOffset) {
      show_message(Res(907), f.keys);
      return kFormStay;
    }
    positions_[slot] = e.lPosition;
    set_text(node->def->id, field_text(e.caName, 21));
    arrange(&f);
    return kFormSetupAgain;   // the field's edit starts again from the name
  }

  // Runs when a condition, limit, sort or record choice field is left. The order matters: a click
  // on the list is handled first, then a blanked name clears what depends on it, then a limit is
  // checked, and only then is the form rearranged and left.
  int field_key(Form* f) {
    if (!key_leaves_field(f->event_key) || !f->head || !f->head->current) return kFormDefault;
    char id = f->head->current->def->id;
    int slot = slot_of(id);
    // Left by a click on the Field List: that field is taken.
    if (f->event_key == 0 && slot >= 0) {
      int at = list_.entry_at(g_mouse.row, g_mouse.column);
      if (at >= 0) {
        // The click hit a row of the list beyond its last entry. The message is shown and the
        // cursor stays in the field.
        if (at >= count_) {
          show_message(Res(905), f->keys);
          return kFormStay;
        }
        // The result is not needed: whether the field was taken or refused, editing starts again
        // in the same form field.
        take_for_field(*f, at);
        return kFormRestart;
      }
    }
    // Blanking the name removes the field from the slot. The limits must go with it, since save()
    // stores the limit texts as they stand in the form. Without a subtotal field there is also no
    // second sort, and subtotals go back to No.
    if (slot >= 0 && text(id).empty()) {
      positions_[slot] = 0;
      if (slot < 3) { set_text(kLowerIds[slot], ""); set_text(kUpperIds[slot], ""); }
      if (slot == 3) { set_text('>', ""); positions_[4] = 0; GetFldValue(f, '?')[0] = 2; }
    }
    // A date limit must be a date.
    for (int i = 0; i < 3; ++i) {
      if (id != kLowerIds[i] && id != kUpperIds[i]) continue;
      const FieldEntry* e = entry(positions_[i]);
      // Only a limit of a date condition is checked. A blank limit is allowed and goes through.
      if (e && e->iValueType == kValueDate && !text(id).empty() && !date_is_valid(text(id))) {
        show_message(Res(614), f->keys);
        return kFormRestart;
      }
    }
    // The on and off state is brought up to date before the move to the next field, because this
    // field's new content may have opened or closed the ones that follow.
    arrange(f);
    return go_on_after(f, fields_, id);
  }

  // Moves the form into sel_ and writes it as the report's selection record. A conditional
  // selection needs at least one condition field; it need not be the first.
  int save(Form& f) {
    bool conditional = choice_current(GetFldValue(&f, '1')) == 2;
    if (conditional && !positions_[0] && !positions_[1] && !positions_[2]) {
      show_message(Res(908), f.keys);
      return kFormStay;
    }
    sel_.cChoice = conditional ? 2 : 1;
    sel_.cLink12 = static_cast<uint8_t>(choice_current(GetFldValue(&f, '5')));
    sel_.cLink23 = static_cast<uint8_t>(choice_current(GetFldValue(&f, '9')));
    for (int i = 0; i < 3; ++i) {
      sel_.lCondition[i] = positions_[i];
      copy_text(sel_.caLower[i], pad_to(text(kLowerIds[i]), 30));
      copy_text(sel_.caUpper[i], pad_to(text(kUpperIds[i]), 30));
    }
    sel_.lSubtotal = positions_[3];
    // The second sort depends on the subtotal field and is stored as 0 without one, whatever the
    // working copy holds.
    sel_.lSecondSort = positions_[3] ? positions_[4] : 0;
    // Subtotals count only with a subtotal field. Yes for both gives 3; Yes for both without a
    // subtotal field gives 2.
    sel_.cTotals = static_cast<uint8_t>((choice_current(GetFldValue(&f, '?')) == 1 && positions_[3] ? 1 : 0) |
                                        (choice_current(GetFldValue(&f, '@')) == 1 ? 2 : 0));
    std::vector<uint8_t> buf(kSelectionLength, 0);
    encode_selection(sel_, buf);
    int status = write_detail(files_, buf);
    // On a conflict the record is read again and shown, replacing what was entered, and the screen
    // stays open for another try. If the second read fails, sel_ still holds the values just
    // gathered and those are shown again.
    if (status == kStatusConflict) {
      show_file_status(status);
      std::vector<uint8_t> again(kSelectionLength, 0);
      if (read_detail(files_, field_text(header_.caRepName, kReportNameWidth), 1, again) == 0)
        decode_selection(again, sel_);
      show(&f);
      return kFormStay;
    }
    // Any other status is shown and the screen closes with saved_ still false, so run() reports
    // that nothing was saved.
    if (status != 0) {
      show_file_status(status);
      return kFormLeave;
    }
    saved_ = true;
    return kFormLeave;
  }

  ReportFiles& files_;
  const ReportHeader& header_;
  std::span<const FieldEntry> fields_list_;
  int count_;
  FieldPickList& list_;
  SelectionRecord sel_;
  bool existing_ = false;
  bool saved_ = false;
  // Positions of the chosen fields, 0 for none: 0 to 2 are the conditions, 3 the subtotal field
  // and 4 the second sort, as numbered by slot_of().
  int32_t positions_[5] = {};
  // The literal is split because a hex escape takes in every hex digit that follows it: without
  // the split, the A of All would become part of the escape. The link choices below need the split
  // for the same reason.
  char choice_[20] = "\x01" "All Conditional";
  char link1_[10] = "\x01" "And Or";
  char link2_[10] = "\x01" "And Or";
  char subtotals_[10] = "\x02Yes No";
  char grand_[10] = "\x02Yes No";
  // Declared before fields_ on purpose: members are initialised in declaration order, and the
  // entries of fields_ copy this handler.
  FormHandler key_ = [this](Form* f) { return field_key(f); };
  const FieldDef fields_[17] = {
      {.id = '1', .order = 1, .format = "%-20sm", .value = choice_, .row = 1, .column = 25, .key_handler = key_},
      {.id = '2', .order = 2, .format = "%-15s", .row = 3, .column = 13, .key_handler = key_},
      {.id = '3', .order = 3, .format = "%-29s", .row = 3, .column = 43, .key_handler = key_},
      {.id = '4', .order = 4, .format = "%-29s", .row = 4, .column = 43, .key_handler = key_},
      {.id = '5', .order = 5, .format = "%-10sm", .value = link1_, .row = 5, .column = 20},
      {.id = '6', .order = 6, .format = "%-15s", .row = 6, .column = 13, .key_handler = key_},
      {.id = '7', .order = 7, .format = "%-29s", .row = 6, .column = 43, .key_handler = key_},
      {.id = '8', .order = 8, .format = "%-29s", .row = 7, .column = 43, .key_handler = key_},
      {.id = '9', .order = 9, .format = "%-10sm", .value = link2_, .row = 8, .column = 20},
      {.id = ':', .order = 10, .format = "%-15s", .row = 9, .column = 13, .key_handler = key_},
      {.id = ';', .order = 11, .format = "%-29s", .row = 9, .column = 43, .key_handler = key_},
      {.id = '<', .order = 12, .format = "%-29s", .row = 10, .column = 43, .key_handler = key_},
      {.id = '=', .order = 13, .format = "%-15s", .row = 12, .column = 35, .key_handler = key_},
      {.id = '>', .order = 14, .format = "%-15s", .row = 13, .column = 35, .key_handler = key_},
      {.id = '?', .order = 15, .format = "%-9sm", .value = subtotals_, .row = 14, .column = 50},
      {.id = '@', .order = 16, .format = "%-9sm", .value = grand_, .row = 15, .column = 50},
      {},
  };
};

// ---- The copy window -------------------------------------------------------------------

class CopyScreen : public FormScreen {
 public:
  // The name of the report to copy is held by value, so the window does not depend on the header
  // of the calling screen.
  explicit CopyScreen(ReportFiles& files, std::string from) : files_(files), from_(std::move(from)) {}
  void run() {
    if (open(5, 15, 8, 55, Res(452)) != 0) return;
    on_key(kKeyF10, [this](const KeyContext& c) { return copy(*c.form); });
    edit(fields_, '1');
  }

 private:
  // A blank or already used new name comes back as a status that is also the message number, and
  // the name can be typed again. Any other status is a file status: it is shown if not 0, and the
  // window closes either way.
  int copy(Form& f) {
    int status = copy_report(files_, from_, text('1'));
    if (status == kReportNameBlank || status == kReportNameExists) {
      show_message(status, f.keys);
      return kFormRestart;
    }
    if (status != 0) show_file_status(status);
    return kFormLeave;
  }
  int name_key(Form* f) { return f->event_key == kKeyEnter ? copy(*f) : kFormDefault; }

  ReportFiles& files_;
  std::string from_;
  const FieldDef fields_[2] = {
      {.id = '1', .order = 1, .format = "%-14sC", .row = 1, .column = 19,
       .key_handler = [this](Form* f) { return name_key(f); }},
      {},
  };
};

// ---- The report screen --------------------------------------------------------------------

class ReportScreen : public FormScreen {
 public:
  int run();

 private:
  int open_files();
  void new_definition(std::string_view name);
  void show_header(Form* f);
  void arrange_keys();
  int load_fields(int file);
  void show_description(int row, int column, const std::string& text, int width);
  void show_panel(int cell);
  int cell_of(char id) const;
  int current_cell(Form& f) const;
  void take_field(Form& f, int cell, const FieldEntry& e);
  void gather();
  int save(Form& f);
  int lock_header();
  void unlock_header();
  bool has_column() const;

  int name_key(Form* f);
  int type_key(Form* f);
  int list_choice(Form* f, char id, int high);
  int list_entry(Form* f);
  int file_key(Form* f);
  int currency_key(Form* f);
  int heading_key(Form* f);
  int cell_key(Form* f);
  int cell_entry(Form* f);

  int lookup_key(Form& f);
  int delete_key(Form& f);
  int run_key(Form& f);
  int formula_key(Form& f);
  int layout_key(Form& f);
  int save_key(Form& f);
  int copy_key(Form& f);

  ReportFiles files_{};
  RecordFile dictionary_;
  ReportHeader header_;
  // True once header_ has been loaded from or saved to the file. It closes the type and data file
  // to changes and opens the delete, run and copy keys.
  bool existing_ = false;
  // The fields of data file list_file_, of which the first field_count_ are valid. load_fields()
  // sets all three together and passes them on to field_list_, so they should not be changed
  // separately.
  std::array<FieldEntry, kFieldListSize> fields_list_{};
  int field_count_ = 0;
  int list_file_ = 0;
  HeadingRecord heading_;
  // heading_ holds changes that are not in the file yet. While this is set, save() writes the
  // heading along with the header; choosing a report name or starting a new definition drops the
  // changes.
  bool heading_edited_ = false;
  bool heading_stored_ = false;
  // Entries 0 to 10 are the texts of the data files in the order of kListingFiles, and 11 to 14
  // those of the currency formats. The list may be shorter if it could not be loaded, so each use
  // checks the size first.
  std::vector<std::string> texts_;   // resource list 214
  ScopedWindow list_window_;         // the file or currency list beside fields 3 and 4
  FieldPickList field_list_;         // the Field List below the columns
  // Defaults for the two words of the column panel. run() replaces them when resource list 1709
  // supplies both.
  std::string panel_words_[2] = {"Field Value", "Formula"};

  char type_[24] = "\x01" "Listing Financial";
  char heading_choice_[12] = "\x01" "No Yes";
  char mode_[24] = "\x01" "Normal Condensed";
  // The two cell handlers stand before fields_ because the CELL entries copy them while fields_ is
  // being initialised.
  FormHandler cell_key_ = [this](Form* f) { return cell_key(f); };
  FormHandler cell_entry_ = [this](Form* f) { return cell_entry(f); };
  const FieldDef fields_[22] = {
      {.id = '1', .order = 1, .format = "%-14sC", .row = 1, .column = 7, .blocked_keys = "F8",
       .key_handler = [this](Form* f) { return name_key(f); }},
      {.id = '2', .order = 2, .format = "%-21sm", .value = type_, .row = 1, .column = 51, .blocked_keys = "F5 F8",
       .key_handler = [this](Form* f) { return type_key(f); }},
      {.id = '3', .order = 3, .format = "nn", .row = 3, .column = 18, .blocked_keys = "F5 F8",
       .key_handler = [this](Form* f) { return file_key(f); },
       .entry_handler = [this](Form* f) { return list_entry(f); }},
      {.id = '4', .order = 4, .format = "n", .row = 4, .column = 18, .blocked_keys = "F5 F8",
       .key_handler = [this](Form* f) { return currency_key(f); },
       .entry_handler = [this](Form* f) { return list_entry(f); }},
      {.id = '5', .order = 5, .format = "%-9sm", .value = heading_choice_, .row = 3, .column = 57,
       .blocked_keys = "F5 F8", .key_handler = [this](Form* f) { return heading_key(f); }},
      {.id = '6', .order = 6, .format = "%-19sm", .value = mode_, .row = 4, .column = 57, .blocked_keys = "F5 F8"},
#define CELL(k) {.id = kCellIds[k], .order = static_cast<uint8_t>(7 + (k)), .format = "%-15s", \
                 .row = static_cast<uint8_t>(kCellRow[(k) / 5] + (k) % 5),                 \
                 .column = static_cast<uint8_t>(kCellColumn[(k) / 5]),                      \
                 .key_handler = cell_key_, .entry_handler = cell_entry_}
      CELL(0), CELL(1), CELL(2), CELL(3), CELL(4), CELL(5), CELL(6), CELL(7),
      CELL(8), CELL(9), CELL(10), CELL(11), CELL(12), CELL(13), CELL(14),
#undef CELL
      {},
  };
};

// Opens the report files and the field dictionary together. If either fails, the report files are
// closed again and the status is shown here, so the caller has only to give up.
int ReportScreen::open_files() {
  int status = open_report_files(files_);
  if (status == 0) status = dictionary_.open(kFileDBCL, 0);
  if (status != 0) {
    close_report_files(files_);
    show_file_status(status);
  }
  return status;
}

// Starts an unsaved report on the accounts file. The heading flags are reset so that a heading
// edited for the previous report cannot be stored under the new name.
void ReportScreen::new_definition(std::string_view name) {
  new_report_header(header_, name);
  header_.iPrimaryFile = kFileAcct;
  existing_ = false;
  heading_edited_ = heading_stored_ = false;
}

// Reads the field list of a data file unless it is already loaded. An empty list is read again
// each time, so a failed load can be retried by leaving the file field once more.
int ReportScreen::load_fields(int file) {
  if (file == list_file_ && field_count_ > 0) return 0;
  field_count_ = 0;
  list_file_ = file;
  int count = 0;
  int status = load_field_list(file_name(file), dictionary_.handle(), fields_list_, count, false);
  field_count_ = status == 0 ? count : 0;
  // Done on failure too: the list on the screen then has no entries, and no field of the previous
  // file can be taken.
  field_list_.set_fields(fields_list_, field_count_);
  // A file without dictionary entries counts as an empty list and not as an error.
  return status == kStatusKeyNotFound ? 0 : status;
}

// The text is padded to one more than the width, so a shorter description wipes out the rest of
// the longer one before it.
void ReportScreen::show_description(int row, int column, const std::string& text, int width) {
  write_in_window(*window_, pad_to(text, width + 1), row, column, attribute(kSlotTitle));
}

// Shows how a column is defined: the word for its kind is bright and the other normal, with the
// field name or formula below. For an empty column both words are normal and fifteen middle dots
// stand in for the definition.
void ReportScreen::show_panel(int cell) {
  const ReportColumn& c = header_.columns[cell];
  uint8_t normal = window_->interior_attr, bright = attribute(kSlotEditField);
  write_in_window(*window_, panel_words_[0], 13, 16, c.cKind == kColumnField ? bright : normal);
  write_in_window(*window_, panel_words_[1], 13, 30, c.cKind == kColumnFormula ? bright : normal);
  std::string definition = field_text(c.caDefinition, sizeof c.caDefinition);
  if (c.cKind == kColumnEmpty) definition = std::string(15, static_cast<char>(kMiddleDot));
  write_in_window(*window_, pad_to(definition, 21), 14, 16, normal);
}

// The reverse of gather(): puts header_ into the form, then sets which fields and keys are open.
// Out-of-range stored values are shown as a valid choice instead of being passed on to the form.
void ReportScreen::show_header(Form* f) {
  set_text('1', field_text(header_.caRepName, kReportNameWidth));
  GetFldValue(f, '2')[0] = static_cast<char>(header_.cType == kReportFinancial ? 2 : 1);
  int file_choice = list_number_of_file(header_.iPrimaryFile);
  set_text('3', std::to_string(file_choice));
  // Currency is stored as 0 to 3 and shown as 1 to 4, so a stored 2 appears as 3. Its description
  // is then entry 11 + 2 = 13 of texts_.
  set_text('4', std::to_string(std::clamp<int>(header_.cCurrency, 0, 3) + 1));
  GetFldValue(f, '5')[0] = static_cast<char>(header_.cOwnHeading == 2 ? 2 : 1);
  GetFldValue(f, '6')[0] = static_cast<char>(header_.cPrintMode == 2 ? 2 : 1);
  for (int k = 0; k < kReportColumns; ++k)
    set_text(kCellIds[k], field_text(header_.columns[k].caTitle, sizeof header_.columns[k].caTitle));
  show_form_values(f);
  show_description(3, 21, texts_.size() > size_t(file_choice - 1) ? texts_[file_choice - 1] : "", 20);
  int currency = std::clamp<int>(header_.cCurrency, 0, 3);
  show_description(4, 20, texts_.size() > size_t(11 + currency) ? texts_[11 + currency] : "", 20);
  // A saved report keeps its type and data file, since its columns refer to fields of that file.
  // In a new report the data file is open for a listing only; a financial report uses the accounts
  // file.
  if (existing_) { SetFldOff(f, '2', 0); SetFldOff(f, '3', 0); }
  else { SetFldOn(f, '2'); if (header_.cType == kReportFinancial) SetFldOff(f, '3', 0); else SetFldOn(f, '3'); }
  arrange_keys();
}

// Delete, run and copy need a report that is in the file; the keys are switched whenever existing_
// may have changed.
void ReportScreen::arrange_keys() {
  for (int key : {kKeyF6, kKeyF7, kKeyShiftF3}) set_key_state(keys_, key, existing_ ? 1 : 0);
  redraw_key_line(keys_);
}

int ReportScreen::cell_of(char id) const {
  const char* at = std::strchr(kCellIds, id);
  // strchr also finds the terminating NUL, so an id of 0 would come out as cell 15, one past the
  // last column. The test of id turns that into -1.
  return at && id ? static_cast<int>(at - kCellIds) : -1;
}

int ReportScreen::current_cell(Form& f) const {
  FormNode* node = f.head ? f.head->current : nullptr;
  return node && node->def ? cell_of(node->def->id) : -1;
}

bool ReportScreen::has_column() const {
  // Counts a column by its kind, not its title: a title typed without a field or formula does not
  // make the report printable.
  return std::any_of(std::begin(header_.columns), std::end(header_.columns),
                     [](const ReportColumn& c) { return c.cKind == kColumnFormula || c.cKind == kColumnField; });
}

// Takes the screen's choices and titles into the header.
void ReportScreen::gather() {
  report_name_key(text('1'), header_.caRepName);
  if (!existing_) {
    header_.cType = static_cast<uint8_t>(choice_current(GetFldValue(&form_, '2')) == 2 ? kReportFinancial : kReportListing);
    int n = std::atoi(text('3').c_str());
    // A blank or zero number is clamped to 1 and gives the accounts file; a number above 11 gives
    // the last file of the list.
    header_.iPrimaryFile = static_cast<int16_t>(kListingFiles[std::clamp(n, 1, 11) - 1]);
  }
  header_.cCurrency = static_cast<uint8_t>(std::clamp(std::atoi(text('4').c_str()), 1, 4) - 1);
  header_.cOwnHeading = static_cast<uint8_t>(choice_current(GetFldValue(&form_, '5')) == 2 ? 2 : 1);
  header_.cPrintMode = static_cast<uint8_t>(choice_current(GetFldValue(&form_, '6')) == 2 ? 2 : 1);
  for (int k = 0; k < kReportColumns; ++k) {
    std::string title = text(kCellIds[k]);
    // The title decides whether a column exists: blanking it also removes the field or formula
    // behind it. That is why formula_key() and take_field() make sure there is one.
    if (title.empty()) header_.columns[k] = ReportColumn{};
    copy_text(header_.columns[k].caTitle, pad_to(title, 16));
  }
}

// Saves the header, and a heading edited on the heading screen, in one
// transaction. 0, or the status (shown).
int ReportScreen::save(Form& f) {
  // The screen is gathered first, so callers need not do it. After a return of 0 the header in
  // memory and the one in the file agree, and lock_header() can find it.
  gather();
  int status = transaction(kOpBeginTransaction, files_.header, 1);
  if (status == 0) {
    status = save_report(files_, header_, existing_);
    if (status == 0 && heading_edited_) {
      std::vector<uint8_t> buf(kHeadingLength, 0);
      // The name is taken from the header at this moment, so both records are stored under the
      // same report name.
      copy_text(heading_.caRepName, pad_to(field_text(header_.caRepName, kReportNameWidth), kReportNameWidth));
      encode_heading(heading_, buf);
      status = write_detail(files_, buf);
    }
    // If the heading fails after the header was written, the abort takes the header back as well.
    // Both calls must stay inside the check that the transaction began.
    transaction(status == 0 ? kOpEndTransaction : kOpAbortTransaction, files_.header, 1);
  }
  // The name was free when it was entered but has since been stored by someone else. The report
  // now counts as existing, which closes type and file and opens the keys for saved reports;
  // nothing counts as saved.
  if (status == kReportCreatedMeanwhile) {
    show_message(Res(1012), f.keys);
    existing_ = true;
    show_header(&f);
    return status;
  }
  if (status != 0) {
    show_file_status(status);
    if (status == kStatusConflict) show_header(&f);
    return status;
  }
  existing_ = true;
  if (heading_edited_) heading_stored_ = true;
  // Cleared only after success: a failed save leaves the edited heading pending, and the next
  // attempt writes it again.
  heading_edited_ = false;
  arrange_keys();
  return 0;
}

// The header again, under a single no-wait lock: 0 or the status (shown).
int ReportScreen::lock_header() {
  std::vector<uint8_t> buf(kReportHeaderLength, 0);
  uint8_t key[kReportNameWidth] = {};
  // The key is the name as stored in header_, so the header must have been saved under it before
  // this is called.
  std::memcpy(key, header_.caRepName, kReportNameWidth);
  // With no wait, a header held by another user gives a status at once instead of stopping the
  // screen. On 0 the caller holds the lock and must call unlock_header() on every way out.
  int status = read_record(kReportHeaderLength, buf.data(), key, files_.header, kOpGetEqual + kBiasSingleNoWait);
  if (status != 0) show_file_status(status);
  return status;
}

void ReportScreen::unlock_header() { unlock(nullptr, files_.header, kUnlockSingle); }

// Leaving the name field decides which report the screen works on. A known name loads the stored
// header over the one in memory; an unknown name starts or continues a new definition.
int ReportScreen::name_key(Form* f) {
  if (!key_leaves_field(f->event_key)) return kFormDefault;
  std::string name = text('1');
  // This applies to every key that leaves the field, so the rest of the form is not reached
  // without a name.
  if (name.empty()) {
    show_message(Res(619), f->keys);
    return kFormRestart;
  }
  bool existing = false;
  ReportHeader loaded;
  // Loaded into a separate header, so that a failed read leaves the current definition untouched.
  int status = load_report(files_, name, loaded, existing);
  if (status != 0) {
    show_file_status(status);
    return kFormRestart;
  }
  if (existing) {
    header_ = loaded;
    existing_ = true;
  } else {
    // A new name starts a new definition; the name being typed again keeps it.
    if (existing_ || field_text(header_.caRepName, kReportNameWidth) != upper_case(name)) new_definition(name);
    report_name_key(name, header_.caRepName);
  }
  // A heading edited before this belongs to the earlier definition, so the pending change is
  // dropped whichever way the name was resolved.
  heading_edited_ = heading_stored_ = false;
  if (int s = load_fields(header_.iPrimaryFile); s != 0) show_file_status(s);
  show_header(f);
  return kFormDefault;
}

// Financial reports are tied to the accounts file: file number 1 is set, the file field closed and
// the field list loaded to match. Choosing a listing opens the file field again and leaves the
// current file in place.
int ReportScreen::type_key(Form* f) {
  if (!key_leaves_field(f->event_key)) return kFormDefault;
  if (choice_current(GetFldValue(f, '2')) == 2) {
    header_.cType = kReportFinancial;
    header_.iPrimaryFile = kFileAcct;
    set_text('3', "1");
    show_form_values(f);
    show_description(3, 21, texts_.empty() ? "" : texts_[0], 20);
    SetFldOff(f, '3', 0);
    load_fields(kFileAcct);
  } else {
    header_.cType = kReportListing;
    SetFldOn(f, '3');
  }
  return kFormDefault;
}

// Checks the number typed into a list field. The result is 1 to high, or 0 after a message, which
// tells the caller to start the field again. With high at 11, an entry of 12 gives message 900 and
// a blank one 619.
int ReportScreen::list_choice(Form* f, char id, int high) {
  if (text(id).empty()) {
    show_message(Res(619), f->keys);
    return 0;
  }
  int n = std::atoi(text(id).c_str());
  if (n < 1 || n > high) {
    show_message(Res(900), f->keys);
    return 0;
  }
  return n;
}

// The numbered list beside fields 3 and 4 while the cursor is in them.
int ReportScreen::list_entry(Form* f) {
  // One handler serves both fields. Field 3 shows entries 0 to 10 of texts_, and the other field
  // the four from 11 on.
  char id = f->head && f->head->current ? f->head->current->def->id : 0;
  bool files = id == '3';
  const int first = files ? 0 : 11, count = files ? 11 : 4;
  const int top = files ? 3 : 6, left = files ? 45 : 38;
  std::string title;
  resource_text(files ? Res(1707) : Res(1708), title);
  size_t width = title.size();
  // The 4 allows for the number with its blank, three characters, and one more column after the
  // text. The title can make the window wider still.
  for (int i = 0; i < count && first + i < static_cast<int>(texts_.size()); ++i)
    width = std::max(width, texts_[first + i].size() + 4);
  // The height follows the count: for the files, top 3 and 11 entries give rows 3 to 15, with the
  // entries on the eleven rows between the borders. The list is only a help, so if it cannot be
  // opened the field works without it.
  if (list_window_.open(3, top, left, top + count + 1, left + static_cast<int>(width) + 2, kBoxSingle, 1, ' ',
                        title.c_str()) != 0)
    return kFormDefault;
  for (int i = 0; i < count && first + i < static_cast<int>(texts_.size()); ++i) {
    char line[8];
    std::snprintf(line, sizeof line, "%2d ", i + 1);
    write_in_window(*list_window_, line + texts_[first + i], i + 1, 1, list_window_->interior_attr);
  }
  show_window(*list_window_);
  return kFormDefault;
}

// The list window is closed only after a valid number. The header takes the file at once, before
// gather(), because the field list for the columns has to match it.
int ReportScreen::file_key(Form* f) {
  if (!key_leaves_field(f->event_key)) return kFormDefault;
  int n = list_choice(f, '3', 11);
  if (n == 0) return kFormRestart;
  list_window_.close();
  show_description(3, 21, texts_.size() >= 11 ? texts_[n - 1] : "", 20);
  header_.iPrimaryFile = static_cast<int16_t>(kListingFiles[n - 1]);
  if (int s = load_fields(header_.iPrimaryFile); s != 0) show_file_status(s);
  return kFormDefault;
}

int ReportScreen::currency_key(Form* f) {
  if (!key_leaves_field(f->event_key)) return kFormDefault;
  int n = list_choice(f, '4', 4);
  if (n == 0) return kFormRestart;
  list_window_.close();
  // n counts from 1 and the currency texts start at index 11, so n = 1 gives entry 11. The number
  // itself goes into the header later, in gather().
  show_description(4, 20, texts_.size() >= 15 ? texts_[10 + n] : "", 20);
  return kFormDefault;
}

// Opens the heading screen when the field is left forwards with the second choice, the report's
// own heading.
int ReportScreen::heading_key(Form* f) {
  if (!key_leaves_field(f->event_key) || leaves_upwards(f->event_key)) return kFormDefault;
  if (choice_current(GetFldValue(f, '5')) != 2) return kFormDefault;
  // A heading edited but not yet saved is shown again as it stands in memory; reading it here
  // would lose the changes. Otherwise the stored heading is used, or a default one built from the
  // company record.
  if (!heading_edited_) {
    std::vector<uint8_t> buf(kHeadingLength, 0);
    std::string name = field_text(header_.caRepName, kReportNameWidth);
    if (read_detail(files_, name, 0, buf) == 0) decode_heading(buf, heading_);
    else default_heading(heading_, name);
  }
  HeadingScreen screen(heading_);
  // Without F10 the cursor goes back to this field, and the heading is not marked for saving.
  if (screen.run() != kKeyF10) return kFormRestart;
  heading_edited_ = true;
  return kFormDefault;
}

int ReportScreen::cell_entry(Form* f) {
  int cell = current_cell(*f);
  if (cell >= 0) show_panel(cell);
  return kFormDefault;
}

// Runs when a column cell is left. A click on the Field List takes the field into the cell; any
// other way out takes the typed title into the header, and a blank title empties the column.
int ReportScreen::cell_key(Form* f) {
  if (!key_leaves_field(f->event_key)) return kFormDefault;
  int cell = current_cell(*f);
  if (cell < 0) return kFormDefault;
  // Left by a click on the Field List: that field is taken, as with F5.
  if (f->event_key == 0) {
    int at = field_list_.entry_at(g_mouse.row, g_mouse.column);
    if (at >= 0) {
      if (at >= field_count_) show_message(Res(905), f->keys);
      else take_field(*f, cell, fields_list_[at]);
      return kFormRestart;
    }
  }
  std::string title = text(kCellIds[cell]);
  if (title.empty()) header_.columns[cell] = ReportColumn{};
  else copy_text(header_.columns[cell].caTitle, pad_to(title, 16));
  return kFormDefault;
}

// Makes a field of the list the content of a column, replacing a formula or field that was there.
// On a refusal the message is shown and the column is not changed.
void ReportScreen::take_field(Form& f, int cell, const FieldEntry& e) {
  if (e.caComputed[0] == '%') {
    if (header_.cType != kReportFinancial) {
      show_message(Res(993), f.keys);
      return;
    }
    // The columns a percentage is worked out from must be there.
    auto has_attribute = [&](int a) {
      for (const ReportColumn& c : header_.columns) {
        if (c.cKind != kColumnField) continue;
        const FieldEntry* x = find_field(fields_list_, field_count_, 0, c.lPosition);
        if (x && x->iAttribute == a) return true;
      }
      return false;
    };
    int a = e.iAttribute;
    // Attributes 2 and 4 both need a column with attribute 10, and besides that 8 for attribute 2
    // or 9 for attribute 4. Any other percentage needs a column with its own attribute number. For
    // a field with attribute 4, columns with 10 and 9 must therefore be there already.
    bool ok = (a == 2 || a == 4) ? has_attribute(10) && has_attribute(a == 2 ? 8 : 9) : has_attribute(a);
    if (!ok) {
      show_message(Res(994), f.keys);
      return;
    }
  }
  ReportColumn& c = header_.columns[cell];
  c.cKind = kColumnField;
  c.lPosition = e.lPosition;
  // Cut to the 15 characters a cell shows. The position stored above identifies the field; the
  // name is used as title and as the text in the panel.
  std::string name = field_text(e.caName, 21).substr(0, 15);
  copy_text(c.caTitle, pad_to(name, 16));
  copy_text(c.caDefinition, pad_to(name, 21));
  set_text(kCellIds[cell], name);
  show_form_values(&f);
  show_panel(cell);
}

// F5 depends on where the cursor is: in a column it picks a field, in the name field it opens the
// list of reports, and elsewhere it does nothing.
int ReportScreen::lookup_key(Form& f) {
  int cell = current_cell(f);
  if (cell >= 0) {
    int index = field_list_.pick(false);
    // If nothing was picked, the column stays as it was.
    if (index >= 0) take_field(f, cell, fields_list_[index]);
    return kFormSetupAgain;
  }
  FormNode* node = f.head ? f.head->current : nullptr;
  if (!node || !node->def || node->def->id != '1') return kFormStay;
  std::string title;
  resource_text(Res(174), title);
  std::vector<uint8_t> record(kReportHeaderLength, 0);
  LookupDescriptor d;
  d.file_number = kFileREPH;
  d.key_count = 1;
  d.record_length = kReportHeaderLength;
  d.handle = files_.header;
  d.record = record.data();
  if (lookup(&keys_, 0, 2, 20, 13, 37, true, title.c_str(), d, nullptr, {"caRepName", "caType"}) != 1)
    return kFormStay;
  set_text('1', trim(std::string_view(reinterpret_cast<char*>(record.data()), 14), 3));
  // name_key() acts only on a key that leaves the field, so Enter is put in place of F5 and the
  // chosen report is loaded as if its name had been typed.
  f.event_key = kKeyEnter;
  name_key(&f);
  return kFormSetupAgain;
}

int ReportScreen::delete_key(Form& f) {
  if (!existing_) {
    show_message(Res(893), f.keys);
    return kFormStay;
  }
  // An answer of 0 lets the deletion go ahead; any other keeps the report.
  if (ask_question(Res(292)) != 0) return kFormStay;
  int status = delete_report(files_, field_text(header_.caRepName, kReportNameWidth), existing_);
  if (status != 0) {
    show_file_status(status);
    return kFormStay;
  }
  // After a deletion the screen starts over with an empty definition and the cursor in the name
  // field, so the deleted report cannot be saved back by accident from what was on the screen.
  new_definition("");
  show_header(&f);
  set_current_field(&f, '1');
  return kFormStay;
}

int ReportScreen::run_key(Form& f) {
  if (text('1').empty()) {
    show_message(Res(896), f.keys);
    return kFormStay;
  }
  // Gathered before the check because a title blanked on the screen removes its column, and the
  // check must see the columns as they will be saved.
  gather();
  if (!has_column()) {
    show_message(Res(914), f.keys);
    return kFormStay;
  }
  // Saving comes first, so the run uses the definition that is in the file; the lock then keeps
  // the header from being changed during the run. If saving fails, no lock is tried. Both branches
  // below must unlock before they return.
  if (save(f) != 0 || lock_header() != 0) return kFormStay;
  if (header_.cType == kReportFinancial) {
    statements::StatementRequest request;
    request.header = &header_;
    request.fields = fields_list_;
    request.field_count = field_count_;
    request.detail_handle = files_.detail;
    ScreenRunHooks hooks;
    statements::run_statement(request, hooks);
    unlock_header();
    return kFormStay;
  }
  SelectionRecord selection;
  std::vector<uint8_t> buf(kSelectionLength, 0);
  std::string name = field_text(header_.caRepName, kReportNameWidth);
  // A report whose selection was never stored runs with a new, default one.
  if (read_detail(files_, name, 1, buf) == 0) decode_selection(buf, selection);
  else new_selection(selection, name);
  const FieldEntry* subtotal = selection.lSubtotal ? find_field(fields_list_, field_count_, 0, selection.lSubtotal) : nullptr;
  const FieldEntry* second = selection.lSecondSort ? find_field(fields_list_, field_count_, 0, selection.lSecondSort) : nullptr;
  // The run goes on after the message, without the sort field that was not found.
  if ((selection.lSubtotal && !subtotal) || (selection.lSecondSort && !second)) show_message(Res(890), f.keys);
  // The second sort orders records within the subtotal field and is dropped when there is none,
  // the same rule SelectionScreen::save() follows.
  if (!subtotal) second = nullptr;
  HeadingRecord own;
  bool have_own = false;
  // The heading is read from the file, where save() has just put any edited one. If none is
  // stored, the default from the company record is used.
  if (header_.cOwnHeading == 2) {
    std::vector<uint8_t> hb(kHeadingLength, 0);
    if (read_detail(files_, name, 0, hb) == 0) decode_heading(hb, own);
    else default_heading(own, name);
    have_own = true;
  }
  // The request points to variables of this function, which is enough because run_listing()
  // finishes using them before the function returns.
  ListingRequest request;
  request.header = &header_;
  request.selection = &selection;
  request.subtotal_field = subtotal;
  request.second_sort_field = second;
  request.fields = fields_list_;
  request.field_count = field_count_;
  request.heading = have_own ? &own : nullptr;
  ScreenRunHooks hooks;
  run_listing(request, hooks);
  unlock_header();
  return kFormStay;
}

// Edits the formula of the current column in the panel, outside the form's own field handling. The
// loop ends with Esc or an accepted formula; messages and F5 lead back into the edit.
int ReportScreen::formula_key(Form& f) {
  int cell = current_cell(f);
  if (cell < 0) return kFormStay;
  ReportColumn& c = header_.columns[cell];
  char buffer[32] = {};
  copy_text(buffer, c.cKind == kColumnFormula ? field_text(c.caDefinition, sizeof c.caDefinition) : "");
  const int exit_keys[] = {kKeyF5, 0};
  ScopedKeyLine key_line(&keys_);
  // 0 starts the edit afresh from the buffer, 1 goes on where it was interrupted. It is set to 1
  // after each edit, and back to 0 only when F5 has changed the text.
  int continue_flag = 0;
  bool after_text = false;   // after a reference: the cursor goes on behind the text
  for (;;) {
    if (!continue_flag) place_cursor(*window_, 14, 16);
    int key = edit_field(buffer, "%-15sC", exit_keys, continue_flag, after_text ? -1 : 0);
    continue_flag = 1;
    after_text = false;
    if (key == kKeyEsc) {
      // Esc removes the column's field or formula, even one that was there before, and keeps just
      // the title.
      c = ReportColumn{};
      copy_text(c.caTitle, pad_to(text(kCellIds[cell]), 16));
      break;
    }
    std::string typed = trim(buffer, 2);
    if (key == kKeyF5) {
      // The reference goes at the cursor, over what stands there.
      int row = 0, column = 0;
      get_cursor_position(row, column);
      // The input starts at column 16 of the window, so the difference is the place in the text:
      // with the window at column 0, a cursor at column 21 is at character 5.
      int at = std::clamp(column - (window_->left + 16), 0, 14);
      // From place 10 there are five characters left in the 15, room for F and a number of four
      // digits. Further right a reference could be cut short.
      if (at > 10) {
        show_message(Res(887), f.keys);
        continue;
      }
      int index = field_list_.pick(true);
      if (index >= 0) {
        std::string text = pad_to(buffer, 16);
        std::string reference = "F" + std::to_string(fields_list_[index].iListNumber);
        // The reference overwrites and does not insert. With "F3+" in the buffer, the cursor at 3
        // and list number 12, the padded text becomes "F3+F12"; the trailing blanks are then
        // trimmed.
        text.replace(at, std::min(reference.size(), text.size() - at), reference);
        copy_text(buffer, trim(text.substr(0, 15), 2));
        continue_flag = 0;   // edit again from the new text
        after_text = true;
      }
      continue;
    }
    if (typed.empty()) {
      show_message(Res(619), f.keys);
      continue;
    }
    // The formula is checked before anything goes into the column, so the header never receives
    // one from here that check_formula() refuses.
    if (int message = check_formula(typed, fields_list_, field_count_); message != 0) {
      show_message(message, f.keys);
      continue;
    }
    c.cKind = kColumnFormula;
    c.lPosition = 0;
    copy_text(c.caDefinition, pad_to(typed, 21));
    // A column without a title would be emptied by cell_key() or gather(), and the formula lost
    // with it, so a standard word is put in.
    if (text(kCellIds[cell]).empty()) {
      std::string word;
      resource_text(Res(1715), word);
      set_text(kCellIds[cell], word);
    }
    copy_text(c.caTitle, pad_to(text(kCellIds[cell]), 16));
    break;
  }
  show_form_values(&f);
  show_panel(cell);
  return kFormSetupAgain;
}

// Opens the second part of a report: the statement layout for a financial report, the selection
// for a listing. The report is saved first, because those records belong to a header that must
// exist, and the header stays locked until the sub-screen closes.
int ReportScreen::layout_key(Form& f) {
  if (text('1').empty()) {
    show_message(Res(896), f.keys);
    return kFormStay;
  }
  if (save(f) != 0 || lock_header() != 0) return kFormStay;
  if (header_.cType == kReportFinancial) statements::edit_layout(files_, header_);
  else SelectionScreen(files_, header_, fields_list_, field_count_, field_list_).run();
  unlock_header();
  return kFormStay;
}

// Saves and clears the screen for the next report. On a failure the definition stays on the
// screen, so it can be corrected and saved again.
int ReportScreen::save_key(Form& f) {
  if (text('1').empty()) {
    show_message(Res(896), f.keys);
    return kFormStay;
  }
  // Checked here because gather() would turn a blank number into file 1 without a message.
  if (text('3').empty()) {
    show_message(Res(897), f.keys);
    return kFormStay;
  }
  if (save(f) != 0) return kFormStay;
  new_definition("");
  // The new definition starts on the accounts file, so the field list has to follow it.
  load_fields(kFileAcct);
  show_header(&f);
  set_current_field(&f, '1');
  return kFormStay;
}

// Only the name is handed to the copy window, so changes on the screen that have not been saved
// are not passed on to the copy.
int ReportScreen::copy_key(Form& f) {
  if (!existing_) return kFormStay;
  CopyScreen(files_, field_text(header_.caRepName, kReportNameWidth)).run();
  return kFormStay;
}

// Sets up texts, files, an empty definition, the window and the keys in that order, then runs the
// form until it is left. The result is Esc in every case, so a failure to open is known only by
// the message shown on the way.
int ReportScreen::run() {
  load_text_list(Res(214), texts_);
  std::vector<std::string> words;
  if (load_text_list(Res(1709), words) == 0 && words.size() >= 2) {
    panel_words_[0] = words[0];
    panel_words_[1] = words[1];
  }
  if (open_files() != 0) return kKeyEsc;
  new_definition("");
  if (int s = load_fields(kFileAcct); s != 0) show_file_status(s);
  // The files are already open at this point, so they must be closed here; the normal close is at
  // the end of the function.
  if (open(1, 0, 24, 79, Res(450)) != 0) {
    close_report_files(files_);
    return kKeyEsc;
  }
  std::string list_title;
  resource_text(Res(1706), list_title);
  field_list_.attach(*window_, 16, 20, list_title);   // screen rows 17-21
  // The fields were loaded before the list was attached to the window, so they are passed on once
  // more here.
  field_list_.set_fields(fields_list_, field_count_);
  load_keys(Res(1705));
  on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(*c.form); });
  on_key(kKeyF6, [this](const KeyContext& c) { return delete_key(*c.form); });
  on_key(kKeyF7, [this](const KeyContext& c) { return run_key(*c.form); });
  on_key(kKeyF8, [this](const KeyContext& c) { return formula_key(*c.form); });
  on_key(kKeyF9, [this](const KeyContext& c) { return layout_key(*c.form); });
  on_key(kKeyF10, [this](const KeyContext& c) { return save_key(*c.form); });
  on_key(kKeyShiftF3, [this](const KeyContext& c) { return copy_key(*c.form); });
  // The setup handler shows header_ as it stands, which at the first call is the empty definition
  // made above.
  form_.setup = [this](Form* f) {
    show_header(f);
    return kFormDefault;
  };
  edit(fields_, '1');
  close_report_files(files_);
  return kKeyEsc;
}

}  // namespace

}  // namespace reports

// Entry point of the report screen. The screen object lives for the duration of the call, so an
// unsaved definition is gone once it is left.
int report_generator() {
  reports::ReportScreen screen;
  screen.run();
  return kKeyEsc;
}
