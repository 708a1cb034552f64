/*
 * Builds choice-field text from list resources and runs forms inside a framed window. A screen
 * opens its window, loads its key table, attaches handlers and then calls edit, which ties window,
 * keys and fields to the form and hands control to run_form. While that runs, handlers read and
 * change the same form's field buffers through the small accessors, and their answers decide
 * whether editing goes on.
 */
#include "lib/screens.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "lib/format.h"
#include "lib/record.h"
#include "lib/resource.h"

std::string choice_value(int list_resource) {
  std::vector<std::string> words;
  load_text_list(list_resource, words);
  // The leading byte holds the current choice, 1 at first. Items "Penny" and "Half Dollar" give
  // \x01, then "Penny Half\xffDollar": the blank separates words, so one inside an item becomes
  // \xff.
  std::string value(1, '\x01');
  for (size_t i = 0; i < words.size(); ++i) {
    std::string word = without_trailing_blanks(words[i]);
    std::replace(word.begin(), word.end(), ' ', '\xff');
    value += (i ? " " : "") + word;
  }
  return value;
}

// ---- Form screens -----------------------------------------------------------------

FormScreen::FormScreen() {
  init_form(&form_);
  init_form(&lines_);
  start_key_table(keys_);
}

// The body runs before the members are destroyed, so the form is freed while its window is still
// open; window_ then closes itself.
FormScreen::~FormScreen() {
  free_form(&form_);
  cursor_shape(kCursorHidden);
}

int FormScreen::open(int top, int left, int bottom, int right, int screen_resource, int type,
                     const char* title) {
  if (window_.open(type, top, left, bottom, right, kBoxSingle, 1, ' ', title) != 0) return 1;
  paint_resource(*window_, screen_resource, type);
  return 0;
}

// Restarts the table, so call it before on_key, which ignores keys the table does not hold.
void FormScreen::load_keys(int resource) {
  start_key_table(keys_);
  load_key_entries(resource, keys_);
}

void FormScreen::on_key(int key, KeyHandler handler) {
  register_key_handler(keys_, key, std::move(handler));
}

void FormScreen::on_key(int key, std::function<int()> handler) {
  register_key_handler(keys_, key, [handler = std::move(handler)](const KeyContext&) { return handler(); });
}

void FormScreen::use_lines(const FieldDef* fields, int first_row, int visible_lines,
                           int record_size) {
  form_.line_form = &lines_;
  lines_.fields = fields;
  lines_.first_row = int16_t(first_row);
  lines_.visible_lines = int16_t(visible_lines);
  lines_.data_size = int16_t(record_size);
}

// Only the pointer to the field table is stored, so the table must outlive the form's use.
int FormScreen::edit(const FieldDef* fields, char first_field) {
  form_.window = window_.get();
  form_.keys = &keys_;
  form_.fields = fields;
  lines_.window = window_.get();
  lines_.keys = &keys_;
  int result = run_form(&form_, first_field);
  cursor_shape(kCursorHidden);
  return result;
}

std::string FormScreen::text(char id) {
  FormNode* node = find_field(&form_, id);
  return node ? without_trailing_blanks(node->buffer) : std::string();
}

void FormScreen::set_text(char id, std::string_view value) {
  SetFldValue(&form_, id, std::string(value).c_str());
}

int FormScreen::choice(char id) {
  const char* value = GetFldValue(&form_, id);
  return value ? choice_current(value) : 0;
}

void FormScreen::set_choice(char id, int current) {
  // Overwrites just the choice byte, leaving the words after it intact; current must be a valid
  // word number, from 1.
  if (char* value = GetFldValue(&form_, id)) value[0] = char(current);
}

// A blank or unknown field gives 0.
double FormScreen::number_value(char id) { return std::strtod(text(id).c_str(), nullptr); }

void FormScreen::set_number(char id, double value, int decimals) {
  set_text(id, number_text(value, decimals));
}

void FormScreen::lock(Form& form, char id, bool locked) {
  if (locked) SetFldOff(&form, id, 0);
  else SetFldOn(&form, id);
}

void FormScreen::redraw(Form& form) {
  if (form.head) show_all_fields(&form);
}

int FormScreen::refuse(Form& form, int message, char field) {
  show_message(message, form.keys);
  set_current_field(&form, field);
  return kFormStay;
}
