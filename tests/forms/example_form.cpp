// The example form (see example_form.h), a screen with a line area on the
// screen layer. Its parts, in the order a screen needs them:
//   1. the record layout's helpers (ExampleLineLayout, example_form.h),
//   2. the screen object: the document it edits, the field tables of the
//      header and of one line, with lambdas that capture the screen,
//   3. the handlers: fields, keys, the line handler, line exit, setup,
//   4. run(): window, keys, the line area, the form.
#include "example_form.h"

#include <cstdlib>

#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/lineform.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "lib/screens.h"
#include "platform/video.h"

using Line = ExampleLineLayout;

// ---- 1. The line record, field by field at its offsets ------------------------

ExampleLine make_example_line(const std::string& item, const std::string& description, double amount) {
  ExampleLine line{};
  Line::caItem.set(line, item);
  Line::caDescription.set(line, description);
  Line::dAmount.set(line, amount);
  return line;
}

std::string example_line_item(const ExampleLine& line) { return Line::caItem.get(line); }
std::string example_line_description(const ExampleLine& line) { return Line::caDescription.get(line); }
double example_line_amount(const ExampleLine& line) { return Line::dAmount.get(line); }

namespace {

constexpr const char* kLineKeys = "F3 SF6";   // blocked on the header fields
constexpr int kFirstLineRow = 5;
constexpr int kVisibleLines = 3;

// ---- 2. The screen object ----------------------------------------------------------

class ExampleScreen : public FormScreen {
 public:
  explicit ExampleScreen(ExampleDocument& document) : document_(document) {}

  // 1092 saved, 27 left without saving, 29008 not built.
  int run();

 private:
  int customer_key(Form* form);
  int line_handler(Form* line, std::span<uint8_t> record, int mode_or_row, int code);
  int line_exit(Form* line);
  int insert_key(Form* form);
  int delete_key(Form* form);
  int save_key(Form* form);
  int setup(Form* form);
  void show_total();

  ExampleDocument& document_;
  char kind_choices_[16] = "\x01" "Detail Summary";   // current choice, then the words

  // Header: customer, kind, the "S" field that leads into the lines, and
  // the total (display only). Rows and columns are inside the window; they
  // match the captions of screen 60001. The line keys (F3, Shift-F6) are
  // blocked on the header fields: the key line shows them dimmed there.
  const FieldDef header_[5] = {
      {.id = '1', .order = 1, .format = "%-10sC", .row = 1, .column = 14, .blocked_keys = kLineKeys,
       .key_handler = [this](Form* f) { return customer_key(f); }},
      {.id = 'k', .order = 2, .format = "%-14sm", .value = kind_choices_, .row = 2, .column = 14,
       .blocked_keys = kLineKeys},
      {.id = 'S', .order = 3, .format = "", .kind = kKindLineArea},
      {.id = 't', .order = 4, .format = "%11.2f", .row = 9, .column = 37, .display_only = 1},
      {},
  };
  // One line: item, description, amount; the row is the row within a line.
  const FieldDef line_fields_[4] = {
      {.id = 'i', .order = 1, .format = "%-8sC", .column = 2},
      {.id = 'd', .order = 2, .format = "%-20s", .column = 13},
      {.id = 'a', .order = 3, .format = "%9.2f", .column = 38},
      {},
  };
};

// ---- 3. Handlers ---------------------------------------------------------------------

// The total of all lines into the display field 't'.
void ExampleScreen::show_total() {
  double total = 0;
  for (LineNode* n = first_line(&lines_); n; n = n->next)
    total += Line::dAmount.get(rec::view<Line::kLength>(n->record));
  set_text('t', number_text(total, 2));
  show_display_fields(&form_);
}

// Field key handler of the customer: Enter on a blank customer is refused.
int ExampleScreen::customer_key(Form* form) {
  if (form->event_key == kKeyEnter && text('1').empty()) {
    show_message(Res(kExampleCustomerMissing), form->keys);
    return kFormRestart;
  }
  return kFormDefault;   // the engine moves the cursor as usual
}

// The line handler: record <-> buffers (code 204), or draw a record at a row.
int ExampleScreen::line_handler(Form* line, std::span<uint8_t> bytes, int mode_or_row, int code) {
  auto record = rec::view<Line::kLength>(bytes);
  auto field = [&](char id) { return trim(GetFldValue(line, id), 2); };
  if (code == kLineRecordCode && mode_or_row == kLineStore) {
    Line::caItem.set(record, field('i'));
    Line::caDescription.set(record, field('d'));
    Line::dAmount.set(record, std::strtod(field('a').c_str(), nullptr));
    return 0;
  }
  if (code == kLineRecordCode && mode_or_row == kLineLoad) {
    SetFldValue(line, 'i', Line::caItem.get(record).c_str());
    SetFldValue(line, 'd', Line::caDescription.get(record).c_str());
    SetFldValue(line, 'a', number_text(Line::dAmount.get(record), 2).c_str());
    return 0;
  }
  // Draw: each field through its own format, at its column.
  uint8_t attr = g_colour_set[kSlotDataField];
  display_field(line->window, Line::caItem.get(record), mode_or_row, field_column(line, 'i'), attr,
                "%-8sC", kEmptyBlank);
  display_field(line->window, Line::caDescription.get(record), mode_or_row, field_column(line, 'd'),
                attr, "%-20s", kEmptyBlank);
  display_field(line->window, number_text(Line::dAmount.get(record), 2), mode_or_row,
                field_column(line, 'a'), attr, "%9.2f", kEmptyBlank);
  return 0;
}

// Line exit: a changed line is stored (29007). A line needs an item: one
// without is cleared and edited again. (The engine stores only lines
// whose fields changed.)
int ExampleScreen::line_exit(Form* line) {
  if (line->line_compare == kLineChanged && is_blank(GetFldValue(line, 'i'))) {
    SetFldValue(line, 'd', "");
    SetFldValue(line, 'a', "");
    show_form_values(line);
    set_current_field(line, 'i');
    return kFormStay;
  }
  return kFormDefault;
}

// Key handlers get the running form: the line form while the cursor is in
// the lines. insert_line and delete_line refuse the new line (29008): then
// the handler beeps and the edit goes on with what was typed (29000).
int ExampleScreen::insert_key(Form* form) {
  if (form != &lines_ || insert_line(form) != kFormDefault) {
    plat::beep();
    return kFormStay;
  }
  return kFormLineSetup;   // edit the inserted line from its first field
}

int ExampleScreen::delete_key(Form* form) {
  if (form != &lines_ || delete_line(form) != kFormDefault) {
    plat::beep();
    return kFormStay;
  }
  show_total();
  return kFormLineSetup;   // edit the line that took its place
}

// F10: check, copy the screen into the document and leave the form.
int ExampleScreen::save_key(Form* form) {
  if (text('1').empty()) {
    show_message(Res(kExampleCustomerMissing), form->keys);
    set_current_field(form, '1');
    return kFormStay;
  }
  document_.customer = text('1');
  document_.kind = choice_current(GetFldValue(&form_, 'k'));
  document_.lines.clear();
  for (LineNode* n = first_line(&lines_); n; n = n->next) {
    ExampleLine line;
    std::copy(n->record.begin(), n->record.begin() + line.size(), line.begin());
    document_.lines.push_back(line);
  }
  return kFormLeave;
}

// Setup: put the document into the fields and the lines.
int ExampleScreen::setup(Form* form) {
  set_text('1', document_.customer);
  if (char* kind = GetFldValue(form, 'k')) kind[0] = char(document_.kind == 2 ? 2 : 1);
  for (const ExampleLine& line : document_.lines) append_line(&lines_, line.data());
  show_form_values(form);
  show_total();
  return kFormDefault;
}

// ---- 4. Running the screen ----------------------------------------------------------

int ExampleScreen::run() {
  if (open(3, 4, 13, 75, Res(kExampleScreen), 3, " Example ") != 0) return kFormFailure;
  load_keys(Res(kExampleKeys));
  on_key(kKeyF3, [this](const KeyContext& c) { return insert_key(c.form); });
  on_key(kKeyShiftF6, [this](const KeyContext& c) { return delete_key(c.form); });
  on_key(kKeyF10, [this](const KeyContext& c) { return save_key(c.form); });

  form_.setup = [this](Form* f) { return setup(f); };
  form_.escape = confirm_handler;   // ask before leaving with something typed

  use_lines(line_fields_, kFirstLineRow, kVisibleLines, kExampleLineSize);
  lines_.line_handler = [this](Form* l, std::span<uint8_t> r, int m, int c) { return line_handler(l, r, m, c); };
  // Line entry: the previous line has been stored by now; show the total.
  lines_.line_entry = [this](Form*) {
    show_total();
    return kFormDefault;
  };
  lines_.line_exit = [this](Form* l) { return line_exit(l); };

  int result = edit(header_, '1');
  return result == kKeyF10 ? kKeyF10 : result == kFormFailure ? kFormFailure : kKeyEsc;
}

}  // namespace

int edit_example_document(ExampleDocument& document) { return ExampleScreen(document).run(); }
