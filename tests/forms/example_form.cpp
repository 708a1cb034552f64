// The example form (see example_form.h). A screen with a line area is built
// from these parts, in this order:
//   1. the record layout helpers,
//   2. the screen's variables (initial values of its fields),
//   3. the field tables of the header and of one line,
//   4. the handlers: fields, keys, the line handler, line exit, setup,
//   5. the function that opens the window, builds both forms, runs the
//      form and cleans up.
#include "example_form.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/lineform.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "platform/video.h"

// ---- 1. The line record, field by field at its offsets ------------------------

namespace {

void put_text(ExampleLine& line, int offset, int size, const std::string& text) {
  std::memset(line.data() + offset, 0, size_t(size));
  std::memcpy(line.data() + offset, text.data(), std::min<size_t>(text.size(), size_t(size - 1)));
}

std::string get_text(const ExampleLine& line, int offset, int size) {
  const char* p = reinterpret_cast<const char*>(line.data() + offset);
  return trim(std::string(p, strnlen(p, size_t(size))), 2);
}

void put_double(uint8_t* p, double x) {
  uint64_t bits = std::bit_cast<uint64_t>(x);
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(bits >> (8 * i));
}

double get_double(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(p[i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

}  // namespace

ExampleLine make_example_line(const std::string& item, const std::string& description, double amount) {
  ExampleLine line{};
  put_text(line, kExampleItemOffset, kExampleItemSize, item);
  put_text(line, kExampleDescriptionOffset, kExampleDescriptionSize, description);
  put_double(line.data() + kExampleAmountOffset, amount);
  return line;
}

std::string example_line_item(const ExampleLine& line) {
  return get_text(line, kExampleItemOffset, kExampleItemSize);
}
std::string example_line_description(const ExampleLine& line) {
  return get_text(line, kExampleDescriptionOffset, kExampleDescriptionSize);
}
double example_line_amount(const ExampleLine& line) {
  return get_double(line.data() + kExampleAmountOffset);
}

namespace {

// ---- 2. The screen's state ------------------------------------------------------
// The initial values of the fields, and the document being edited.

char g_kind_choices[] = "\x01" "Detail Summary";   // choice value: current choice, then the words
ExampleDocument* g_document = nullptr;

// ---- 3. Field tables ---------------------------------------------------------------
// Header: customer, kind, the "S" field that leads into the lines, and the
// total (display only). Rows and columns are inside the window; they match
// the captions of screen 60001. The line keys (F3, Shift-F6) are blocked on
// the header fields: the key line shows them dimmed there.

int customer_key(Form* form);

constexpr const char* kLineKeys = "F3 SF6";

FieldDef g_header_fields[] = {
    {.id = '1', .order = 1, .format = "%-10sC", .row = 1, .column = 14, .blocked_keys = kLineKeys,
     .key_handler = customer_key},
    {.id = 'k', .order = 2, .format = "%-14sm", .value = g_kind_choices, .row = 2, .column = 14,
     .blocked_keys = kLineKeys},
    {.id = 'S', .order = 3, .format = "", .kind = kKindLineArea},
    {.id = 't', .order = 4, .format = "%11.2f", .row = 9, .column = 37, .display_only = 1},
    {},
};

// One line: item, description, amount. The row of each field is its row
// within the line (line_row); the lines start at row 5 of the window.
FieldDef g_line_fields[] = {
    {.id = 'i', .order = 1, .format = "%-8sC", .column = 2},
    {.id = 'd', .order = 2, .format = "%-20s", .column = 13},
    {.id = 'a', .order = 3, .format = "%9.2f", .column = 38},
    {},
};

constexpr int kFirstLineRow = 5;
constexpr int kVisibleLines = 3;

Window g_window;
KeyTable g_keys;
Form g_form;
Form g_lines;

// ---- 4. Handlers ---------------------------------------------------------------------

// Text of a field without the blanks at its end.
std::string field_text(Form* form, char id) {
  const char* v = GetFldValue(form, id);
  return v ? trim(v, 2) : std::string();
}

// The total of all lines into the display field 't'.
void show_total() {
  double total = 0;
  for (LineNode* n = first_line(&g_lines); n; n = n->next) {
    ExampleLine line;
    std::memcpy(line.data(), n->record, line.size());
    total += example_line_amount(line);
  }
  SetFldValue(&g_form, 't', number_text(total, 2).c_str());
  show_display_fields(&g_form);
}

// Field key handler of the customer: Enter on a blank customer is refused.
int customer_key(Form* form) {
  if (form->event_key == kKeyEnter && is_blank(field_text(form, '1'))) {
    show_message(Res(kExampleCustomerMissing), form->keys);
    return kFormRestart;
  }
  return kFormDefault;   // the engine moves the cursor as usual
}

// The line handler: record <-> buffers (code 204), or draw a record at a row.
int line_handler(Form* line, void* record, int mode_or_row, int code) {
  ExampleLine l;
  std::memcpy(l.data(), record, l.size());
  if (code == kLineRecordCode && mode_or_row == kLineStore) {
    double amount = std::strtod(field_text(line, 'a').c_str(), nullptr);
    l = make_example_line(field_text(line, 'i'), field_text(line, 'd'), amount);
    std::memcpy(record, l.data(), l.size());
    return 0;
  }
  if (code == kLineRecordCode && mode_or_row == kLineLoad) {
    SetFldValue(line, 'i', example_line_item(l).c_str());
    SetFldValue(line, 'd', example_line_description(l).c_str());
    SetFldValue(line, 'a', number_text(example_line_amount(l), 2).c_str());
    return 0;
  }
  // Draw: each field through its own format, at its column.
  uint8_t attr = g_colour_set[kSlotDataField];
  display_field(line->window, example_line_item(l), mode_or_row, field_column(line, 'i'), attr,
                "%-8sC", kEmptyBlank);
  display_field(line->window, example_line_description(l), mode_or_row, field_column(line, 'd'), attr,
                "%-20s", kEmptyBlank);
  display_field(line->window, number_text(example_line_amount(l), 2), mode_or_row,
                field_column(line, 'a'), attr, "%9.2f", kEmptyBlank);
  return 0;
}

// Line exit: a changed line is stored (29007) and the total shown again.
// (The engine stores only lines whose fields changed.)
int line_exit(Form* line) {
  if (line->line_compare == kLineChanged && is_blank(field_text(line, 'i'))) {
    // A line needs an item: clear what was typed and edit it again.
    SetFldValue(line, 'd', "");
    SetFldValue(line, 'a', "");
    show_form_values(line);
    set_current_field(line, 'i');
    return kFormStay;
  }
  return kFormDefault;
}

// Line entry: the previous line has been stored by now; show the total.
int line_entry(Form*) {
  show_total();
  return kFormDefault;
}

// Key-table handlers get the running form as their context: the line form
// while the cursor is in the lines. insert_line and delete_line refuse the
// new line (29008): then the handler beeps and the edit goes on with what
// was typed (29000).
int insert_key(void* context) {
  Form* form = static_cast<Form*>(context);
  if (form != &g_lines || insert_line(form) != kFormDefault) {
    plat::beep();
    return kFormStay;
  }
  return kFormLineSetup;   // edit the inserted line from its first field
}

int delete_key(void* context) {
  Form* form = static_cast<Form*>(context);
  if (form != &g_lines || delete_line(form) != kFormDefault) {
    plat::beep();
    return kFormStay;
  }
  show_total();
  return kFormLineSetup;   // edit the line that took its place
}

// F10: check, copy the screen into the document and leave the form.
int save_key(void* context) {
  Form* form = static_cast<Form*>(context);
  if (is_blank(field_text(form, '1'))) {
    show_message(Res(kExampleCustomerMissing), form->keys);
    set_current_field(form, '1');
    return kFormStay;
  }
  g_document->customer = field_text(form, '1');
  g_document->kind = choice_current(GetFldValue(form, 'k'));
  g_document->lines.clear();
  for (LineNode* n = first_line(&g_lines); n; n = n->next) {
    ExampleLine line;
    std::memcpy(line.data(), n->record, line.size());
    g_document->lines.push_back(line);
  }
  return kFormLeave;
}

// Setup: put the document into the fields and the lines.
int setup(Form* form) {
  SetFldValue(form, '1', g_document->customer.c_str());
  char* kind = GetFldValue(form, 'k');
  if (kind) kind[0] = char(g_document->kind == 2 ? 2 : 1);
  for (const ExampleLine& line : g_document->lines) append_line(form->line_form, line.data());
  show_form_values(form);
  show_total();
  return kFormDefault;
}

}  // namespace

// ---- 5. Running the screen ----------------------------------------------------------

int edit_example_document(ExampleDocument& document) {
  g_document = &document;
  if (open_window(g_window, 3, 3, 4, 13, 75, kBoxSingle, 1, ' ', " Example ") != 0) return kFormFailure;
  paint_resource(g_window, Res(kExampleScreen), 3);

  start_key_table(g_keys);
  load_key_entries(Res(kExampleKeys), g_keys);
  register_key_handler(g_keys, kKeyF3, insert_key);
  register_key_handler(g_keys, kKeyShiftF6, delete_key);
  register_key_handler(g_keys, kKeyF10, save_key);

  init_form(&g_form);
  g_form.window = &g_window;
  g_form.keys = &g_keys;
  g_form.fields = g_header_fields;
  g_form.setup = setup;
  g_form.escape = confirm_handler;   // ask before leaving with something typed
  g_form.line_form = &g_lines;

  init_form(&g_lines);
  g_lines.window = &g_window;
  g_lines.keys = &g_keys;            // the key line shown while the form runs
  g_lines.fields = g_line_fields;
  g_lines.line_handler = line_handler;
  g_lines.line_entry = line_entry;
  g_lines.line_exit = line_exit;
  g_lines.first_row = kFirstLineRow;
  g_lines.data_size = kExampleLineSize;
  g_lines.visible_lines = kVisibleLines;

  int result = run_form(&g_form, '1');

  free_form(&g_form);
  close_window(g_window);
  g_document = nullptr;
  return result == kKeyF10 ? kKeyF10 : result == kFormFailure ? kFormFailure : kKeyEsc;
}
