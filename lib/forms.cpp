// The forms engine: building a form from its field table, the field lists,
// showing values, and the edit-and-dispatch loop shared with the line area.
#include "lib/forms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lib/calc.h"
#include "lib/format.h"
#include "lib/help.h"
#include "lib/keys.h"
#include "lib/lineform.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "platform/video.h"

// ---- Programming-error messages ------------------------------------------------

namespace {
// -1 means that no failure is planned; 0 or more is the number of allocations still let through
// before one is refused.
int g_allocation_failure = -1;
}  // namespace

// A count of 2 lets two allocations pass and refuses the third; after that allocations are allowed
// again.
void set_form_allocation_failure(int count) { g_allocation_failure = count; }

bool form_allocation_allowed() {
  if (g_allocation_failure < 0) return true;
  if (g_allocation_failure == 0) {
    // Back to -1, so that one setting causes one refusal only.
    g_allocation_failure = -1;
    return false;
  }
  --g_allocation_failure;
  return true;
}

void report_bad_field(char id, const char* function) {
  char text[2] = {id, 0};
  std::printf("\a Bad field id %s in %s Function!\n", text, function);
  std::fflush(stdout);
}

void report_out_of_memory(const char* function) {
  std::printf("\a Out of memory in %s Function!\n", function);
  std::fflush(stdout);
}

// ---- Constructors ----------------------------------------------------------------

FormHead* NewFormHead() {
  // Each allocation is tried only when the one before it succeeded, so testing display alone
  // covers all three. Deleting the null ones is harmless.
  FormHead* head = form_allocation_allowed() ? new (std::nothrow) FormHead : nullptr;
  FieldList* off = head ? new (std::nothrow) FieldList : nullptr;
  FieldList* display = off ? new (std::nothrow) FieldList : nullptr;
  if (!display) {
    delete off;
    delete head;
    report_out_of_memory("NewFormHead");
    return nullptr;
  }
  head->off = off;
  head->display = display;
  return head;
}

namespace {

// A node with a zeroed buffer, or null (no message).
FormNode* make_node(int buffer_size, const FieldDef* def) {
  // Counted before anything is allocated, so a planned failure leaves nothing to clean up.
  if (!form_allocation_allowed()) return nullptr;
  FormNode* node = new (std::nothrow) FormNode;
  if (!node) return nullptr;
  // At least one byte, zeroed by the trailing (), so even a field of width 0 has a terminated
  // buffer.
  node->storage.reset(new (std::nothrow) char[size_t(std::max(buffer_size, 1))]());
  if (!node->storage) {
    delete node;
    return nullptr;
  }
  // buffer is only a view into storage, which owns the bytes; deleting the node ends both.
  node->buffer = node->storage.get();
  node->size = std::max(buffer_size, 1);
  // The definition is pointed at, not copied, so the field table must outlive the nodes.
  node->def = def;
  return node;
}

void free_nodes(FormNode* node) {
  while (node) {
    // next has to be read before the node is deleted.
    FormNode* next = node->next;
    delete node;
    node = next;
  }
}

}  // namespace

// make_node with the message added; MakeFormFldList calls make_node directly to report under its
// own name.
FormNode* NewFormNode(int buffer_size, const FieldDef* def) {
  FormNode* node = make_node(buffer_size, def);
  if (!node) report_out_of_memory("NewFormNode");
  return node;
}

// Frees the nodes together with the list, so no node may still be linked elsewhere.
void free_field_list(FieldList* list) {
  if (!list) return;
  free_nodes(list->first);
  delete list;
}

// Copies the active fields only, in tab order; turned-off and display fields are left out. The
// caller owns the result and frees it with free_field_list. A form not yet built gives an empty
// list, while null means that memory ran out.
FieldList* MakeFormFldList(Form* form) {
  FieldList* list = form_allocation_allowed() ? new (std::nothrow) FieldList : nullptr;
  if (!list) {
    report_out_of_memory("MakeFormFldList - Head");
    return nullptr;
  }
  if (!form || !form->head) return list;
  for (FormNode* n = form->head->first; n; n = n->next) {
    FormNode* copy = make_node(n->size, n->def);
    if (!copy) {
      report_out_of_memory("MakeFormFldList -Fld");
      // The partial list is already linked correctly, so this frees the copies made so far.
      free_field_list(list);
      return nullptr;
    }
    copy->format = n->format;
    copy->kind = n->kind;
    copy->width = n->width;
    // The copy was made with n->size, so the whole buffer fits, including a choice field's number
    // byte and words.
    std::memcpy(copy->buffer, n->buffer, size_t(n->size));
    copy->prev = list->last;
    if (list->last)
      list->last->next = copy;
    else
      list->first = copy;
    list->last = copy;
  }
  return list;
}

// ---- Lists ---------------------------------------------------------------------

namespace {

// first and last are the ends of the list that holds the node, passed by reference so that the
// same code serves the active, off and display lists. Passing another list's ends would corrupt
// both lists.
void unlink(FormNode*& first, FormNode*& last, FormNode* node) {
  if (node->prev)
    node->prev->next = node->next;
  else
    first = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    last = node->prev;
  // A node belongs to one list at a time; its links are cleared ready for insert_ordered.
  node->prev = node->next = nullptr;
}

// Inserts the node in tab order (after the nodes of the same order).
void insert_ordered(FormNode*& first, FormNode*& last, FormNode* node) {
  // Searches from the end for the last node whose order is not higher. With orders 10, 20, 20 a
  // new 20 goes last, and a new 5 finds no such node and becomes the first.
  FormNode* after = last;
  while (after && after->def->order > node->def->order) after = after->prev;
  node->prev = after;
  node->next = after ? after->next : first;
  if (node->next)
    node->next->prev = node;
  else
    last = node;
  if (after)
    after->next = node;
  else
    first = node;
}

FormNode* find_in(FormNode* node, char id) {
  for (; node; node = node->next)
    if (node->def->id == id) return node;
  return nullptr;
}

// Looks through the active, off and display lists, so a value can be read or set whatever state
// the field is in.
FormNode* find_any(FormHead* head, char id) {
  if (!head) return nullptr;
  if (FormNode* n = find_in(head->first, id)) return n;
  if (head->off)
    if (FormNode* n = find_in(head->off->first, id)) return n;
  if (head->display)
    if (FormNode* n = find_in(head->display->first, id)) return n;
  return nullptr;
}

// The link to the next node is read after fn returns, so fn must not unlink or free the node it is
// given.
template <typename Fn>
void for_each_node(FormHead* head, Fn fn) {
  if (!head) return;
  for (FormNode* n = head->first; n; n = n->next) fn(n);
  if (head->off)
    for (FormNode* n = head->off->first; n; n = n->next) fn(n);
  if (head->display)
    for (FormNode* n = head->display->first; n; n = n->next) fn(n);
}

}  // namespace

int SetFldValue(FormHead* head, char id, const char* text) {
  FormNode* node = find_any(head, id);
  if (!node) {
    report_bad_field(id, "SetFldValue");
    return 0;
  }
  // A text longer than the buffer is cut and the call still returns 1; null empties the field.
  // Only the buffer changes, the screen needs a show call. For a choice field the text must begin
  // with the number byte.
  copy_text(std::span<char>(node->buffer, size_t(node->size)), text ? text : "");
  return 1;
}

int SetFldValue(Form* form, char id, const char* text) {
  return SetFldValue(form ? form->head : nullptr, id, text);
}

char* GetFldValue(FormHead* head, char id) {
  FormNode* node = find_any(head, id);
  if (!node) {
    report_bad_field(id, "GetFldValue");
    return nullptr;
  }
  // The node's own buffer, not a copy: writing to it changes the field, must stay within
  // node->size, and the pointer ends with the nodes.
  return node->buffer;
}

char* GetFldValue(Form* form, char id) { return GetFldValue(form ? form->head : nullptr, id); }

// Moves a field from the active to the off list. When it is the current field, the cursor is first
// set so that the coming move by direction_key continues sensibly from the gap.
int SetFldOff(FormHead* head, char id, int direction_key) {
  FormNode* node = head ? find_in(head->first, id) : nullptr;
  if (!node) {
    // A field that is already off, or is display-only, counts as done.
    if (head && (find_in(head->off->first, id) || find_in(head->display->first, id))) return 1;
    report_bad_field(id, "SetFldOff");
    return 0;
  }
  if (head->current == node) {
    bool down = direction_key == kKeyDown || direction_key == kKeyEnter;
    head->resume_at_first = nullptr;
    // The first field has no predecessor to step on from. For Down or Enter the cursor goes to the
    // last field and resume_at_first marks it, which makes navigate continue at the new first
    // field. With A, B, C and A turned off, current is C and the next Enter leads to B.
    if (node == head->first) {
      head->current = down ? head->last : node->next;
      if (down) head->resume_at_first = head->current;
    } else {
      // Stepping back one lets the forward move land after the gap: with A, B, C and B turned off
      // on Down, current becomes A and the move reaches C.
      head->current = down ? node->prev : head->first;
    }
    // Leaving it set would let current point into the off list. With no active field left,
    // run_fields ends the form with Esc.
    if (head->current == node) head->current = head->resume_at_first = nullptr;   // the only field
  }
  // Only now, because unlink clears the neighbours that the code above reads.
  unlink(head->first, head->last, node);
  insert_ordered(head->off->first, head->off->last, node);
  return 1;
}

int SetFldOff(Form* form, char id, int direction_key) {
  return SetFldOff(form ? form->head : nullptr, id, direction_key);
}

int SetFldOn(FormHead* head, char id) {
  if (head && find_in(head->first, id)) return 1;
  FormNode* node = head ? find_in(head->off->first, id) : nullptr;
  if (!node) {
    // A display-only field is accepted but stays in its own list, so the cursor cannot reach it.
    if (head && find_in(head->display->first, id)) return 1;
    report_bad_field(id, "SetFldOn");
    return 0;
  }
  unlink(head->off->first, head->off->last, node);
  insert_ordered(head->first, head->last, node);
  // current is null when the last active field had been turned off; the returning field takes the
  // cursor.
  if (!head->current) head->current = node;
  return 1;
}

int SetFldOn(Form* form, char id) { return SetFldOn(form ? form->head : nullptr, id); }

void fields_on(FormHead* head) {
  if (!head) return;
  // Each pass takes the head of the off list until it is empty, and insert_ordered puts the field
  // back at its place in the tab order.
  while (FormNode* node = head->off->first) {
    unlink(head->off->first, head->off->last, node);
    insert_ordered(head->first, head->last, node);
  }
  if (!head->current) head->current = head->first;
}

void fields_on(Form* form) { fields_on(form ? form->head : nullptr); }

bool field_is_on(Form* form, char id) {
  return form && form->head && find_in(form->head->first, id) != nullptr;
}

// ---- Looking up fields --------------------------------------------------------

namespace {

// Reads the field table and not the nodes, so it also works before the form is built, as run_form
// and SetupNewForm need. The table ends at the entry with id 0.
const FieldDef* find_def(Form* form, char id) {
  if (!form || !form->fields || id == 0) return nullptr;
  for (const FieldDef* d = form->fields; d->id != 0; ++d)
    if (d->id == id) return d;
  return nullptr;
}

// A stack, because one form can run inside another, such as a line form within its main form.
std::vector<Form*> g_running;   // forms being run, innermost last

}  // namespace

int field_column(Form* form, char id) {
  // An unknown id gives 0, which a caller cannot tell from a real column 0.
  const FieldDef* d = find_def(form, id);
  return d ? d->column : 0;
}

int line_row(Form* form, char id) {
  const FieldDef* d = find_def(form, id);
  return d ? d->line_row : 0;
}

FormNode* find_field(Form* form, char id) { return form ? find_any(form->head, id) : nullptr; }

FormNode* current_field(Form* form) {
  return form && form->head ? form->head->current : nullptr;
}

char current_field_id(Form* form) {
  FormNode* n = current_field(form);
  return n ? n->def->id : 0;
}

int set_current_field(Form* form, char id) {
  // Only active fields qualify; an off or display field gives 0 without a message.
  FormNode* n = form && form->head ? find_in(form->head->first, id) : nullptr;
  if (!n) return 0;
  form->head->current = n;
  return 1;
}

Form* running_form() { return g_running.empty() ? nullptr : g_running.back(); }

// Guards must end in the reverse order of their creation, since the destructor removes whatever is
// on top.
RunningFormGuard::RunningFormGuard(Form* form) { g_running.push_back(form); }
RunningFormGuard::~RunningFormGuard() { g_running.pop_back(); }

// ---- Showing --------------------------------------------------------------------

namespace {

void form_attributes(const Form* form, uint8_t& interior, uint8_t& frame) {
  if (form && form->window) {
    interior = form->window->interior_attr;
    frame = form->window->frame_attr;
  } else {
    // Without a window there are no attributes to borrow, so fixed ones stand in. For choice
    // fields interior colours the words and frame the selected one.
    interior = 0x07;
    frame = 0x0F;
  }
}

// Writes the choice words at a window position (null window: a screen
// position).
void draw_choice(Window* window, int row, int column, uint8_t normal, uint8_t selected,
                 const char* value) {
  // A number byte of 0 ends the C string at once, so nothing is drawn.
  if (!value || !value[0]) return;
  std::string words(value + 1);
  int current = static_cast<unsigned char>(value[0]);
  auto put = [&](std::string_view text, int at, uint8_t attr) {
    if (window)
      write_in_window(*window, text, row, column + at, attr);
    else
      write_string(row, column + at, false, text, attr);
  };
  // All the words are written in the normal attribute first, then the current one is written over
  // its own place. With number 2 and "Yes No", "No" is rewritten at offset 4.
  put(words, 0, normal);
  int number = 0;
  for (size_t i = 0; i < words.size();) {
    if (words[i] == ' ') {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < words.size() && words[i] != ' ') ++i;
    if (++number == current) put(std::string_view(words).substr(start, i - start), int(start), selected);
  }
}

}  // namespace

void show_choice(int row, int column, uint8_t normal, uint8_t selected, const char* choice_value) {
  draw_choice(nullptr, row, column, normal, selected, choice_value);
}

// column_offset is the screen column of the first word; the row is not tested here. With "Yes No"
// a click 4 or 5 columns in selects word 2, and a click on the blank between changes nothing and
// returns 0.
int choice_click(Form* /*form*/, int column_offset, char* choice_value) {
  if (!choice_value || !choice_value[0]) return 0;
  int offset = g_mouse.column - column_offset;
  int number = 0;
  for (int i = 1; choice_value[i];) {
    if (choice_value[i] == ' ') {
      ++i;
      continue;
    }
    int start = i - 1;
    while (choice_value[i] && choice_value[i] != ' ') ++i;
    ++number;
    if (offset >= start && offset < i - 1) {
      // Changes the number byte in place; showing the new choice is left to the caller.
      choice_value[0] = char(number);
      return 1;
    }
  }
  return 0;
}

void show_field_with(Form* form, FormNode* node, int empty_style) {
  if (!form || !node) return;
  if (node->choice) {
    uint8_t interior, frame;
    form_attributes(form, interior, frame);
    // Choice fields take the form's own colours and ignore empty_style, since their words are
    // visible in any state.
    draw_choice(form->window, node->row, node->column, interior, frame, node->buffer);
    return;
  }
  // strnlen keeps the read inside the buffer even when a handler has overwritten the terminator.
  display_field(form->window, std::string_view(node->buffer, strnlen(node->buffer, size_t(node->size))),
                node->row, node->column, g_colour_set[kSlotDataField], node->format, empty_style);
}

void show_field(Form* form, FormNode* node) { show_field_with(form, node, kEmptyDots); }

// The line area is a node in the tab order but is not shown as a field; setup_form has show_lines
// draw the lines.
void show_form_values(Form* form) {
  if (!form || !form->head) return;
  for (FormNode* n = form->head->first; n; n = n->next)
    if (n->kind != kKindLineArea) show_field_with(form, n, kEmptyDots);
}

void show_off_fields(Form* form) {
  if (!form || !form->head) return;
  // Turned-off fields use kEmptyBlank, so an empty one loses the dots that mark a field open for
  // typing.
  for (FormNode* n = form->head->off->first; n; n = n->next)
    if (n->kind != kKindLineArea) show_field_with(form, n, kEmptyBlank);
}

void show_display_fields(Form* form) {
  if (!form || !form->head) return;
  for (FormNode* n = form->head->display->first; n; n = n->next)
    show_field_with(form, n, kEmptyBlank);
}

void show_all_fields(Form* form) {
  show_form_values(form);
  show_off_fields(form);
  show_display_fields(form);
}

// ---- Building --------------------------------------------------------------------

namespace {

// Returns a pointer into the given string. Node formats therefore point into the field table, and
// a missing format becomes an empty picture.
const char* skip_blanks(const char* format) {
  if (!format) return "";
  while (*format == ' ') ++format;
  return format;
}

// Fills a node's buffer from the screen's value.
void load_initial_value(FormNode* node) {
  const char* value = node->def->value ? node->def->value : "";
  std::span<char> buffer(node->buffer, size_t(node->size));
  if (node->choice) {
    // Copied as it stands, because padding would shift the number byte.
    copy_text(buffer, value);
    return;
  }
  FieldFormat f;
  parse_format(node->format, f);
  // The width is passed twice, as minimum and as maximum, so the value is padded or cut to exactly
  // node->width. "AB" in width 5 becomes "AB" plus three blanks when left-aligned, and three
  // blanks plus "AB" otherwise.
  std::snprintf(node->buffer, size_t(node->size), f.left || f.picture ? "%-*.*s" : "%*.*s",
                node->width, node->width, value);
}

// Blanks a buffer; a choice field goes back to the screen's value.
void blank_buffer(FormNode* node) {
  if (node->choice) {
    // Blanks would destroy the number byte and the words. Without a value in the table the buffer
    // is left as it is.
    if (node->def->value) load_initial_value(node);
    return;
  }
  std::memset(node->buffer, 0, size_t(node->size));
  // Stops short of the last byte, which stays 0 and terminates the text.
  std::memset(node->buffer, ' ', size_t(std::min(node->width, node->size - 1)));
}

}  // namespace

void blank_form_buffers(Form* form) {
  // Covers the off and display lists too, so no old value reappears when a field is turned on
  // again.
  for_each_node(form ? form->head : nullptr, [](FormNode* n) { blank_buffer(n); });
}

int build_form_nodes(Form* form) {
  FormHead* head = NewFormHead();
  if (!head) return kFormFailure;
  // Attached before the nodes are made, so that after a failure build_form can free whatever
  // exists through form->head.
  form->head = head;
  std::vector<const FieldDef*> defs;
  if (form->fields)
    for (const FieldDef* d = form->fields; d->id != 0; ++d) defs.push_back(d);
  // The stable sort keeps fields of equal order in table order, and the sections below depend on
  // walking them in tab order.
  std::stable_sort(defs.begin(), defs.end(),
                   [](const FieldDef* a, const FieldDef* b) { return a->order < b->order; });
  int section = kSectionBefore;
  for (const FieldDef* d : defs) {
    const char* format = skip_blanks(d->format);
    FieldFormat f;
    parse_format(format, f);
    int width = display_width(format);
    int size = width + 1;
    // The words of a choice can be longer than its display width. For a number byte plus "Yes No"
    // (7 bytes) and width 3 this gives 9 bytes, enough for the value and its terminator.
    if (f.choice) size = std::max<int>(width, int(std::strlen(d->value ? d->value : ""))) + 2;
    FormNode* node = NewFormNode(size, d);
    if (!node) return kFormFailure;
    node->format = format;
    node->width = width;
    node->choice = f.choice;
    node->hidden = f.hidden;
    node->kind = d->kind == kKindLineArea ? kKindLineArea : kKindField;
    node->row = d->row;
    node->column = d->column;
    if (node->kind == kKindLineArea) {
      // Fields before the line area, the area itself and the fields after it get different section
      // numbers; the grey plus key jumps by them.
      section = kSectionLineArea;
      node->section = section;
      section = kSectionAfter;
    } else {
      node->section = section;
    }
    load_initial_value(node);
    // Display-only fields go into their own list, which keeps them out of the tab order.
    if (d->display_only)
      insert_ordered(head->display->first, head->display->last, node);
    else
      insert_ordered(head->first, head->last, node);
  }
  head->current = head->first;
  return 0;
}

namespace {

void free_form_nodes(Form* form) {
  // head is set to null at the end, so a second call does nothing; the failure paths of build_form
  // rely on that.
  if (!form->head) return;
  free_nodes(form->head->first);
  free_field_list(form->head->off);
  free_field_list(form->head->display);
  delete form->head;
  form->head = nullptr;
}

KeyTable* shown_keys(Form* form) {
  // A line form with its own key table takes over the key line; otherwise the main form's keys are
  // shown.
  if (form->line_form && form->line_form->keys) return form->line_form->keys;
  return form->keys;
}

void install_form_access() {
  // The access functions take the form as an argument, so one registration serves all forms and
  // later calls return at once.
  static bool installed = false;
  if (installed) return;
  installed = true;
  // These functions are how the confirm and calculator code reach a form's fields. The pointers
  // they return lead into live nodes and end with them.
  set_confirm_form_access(
      [](Form* form, char id) -> const char* {
        FormNode* n = find_field(form, id);
        return n ? n->buffer : nullptr;
      },
      [](Form* form) { return form ? form->keys : nullptr; });
  CalculatorFormAccess access;
  access.current_field_format = [](Form* form) -> const char* {
    FormNode* n = current_field(form);
    return n ? n->format : nullptr;
  };
  access.set_current_field_value = [](Form* form, const char* text) {
    FormNode* n = current_field(form);
    return n ? SetFldValue(form->head, n->def->id, text) : 0;
  };
  access.show_form_values = [](Form* form) { show_form_values(form); };
  set_calculator_form_access(access);
}

int call_setup_handler(Form* form) {
  if (!form->setup) return kFormDefault;
  // The handler learns from event and event_key why it was called. call_form_handler sets the same
  // two members for the other events.
  form->event = kEventSetup;
  form->event_key = kKeyBell;
  // The handler may run an edit of its own, so the editor's state is saved around it.
  EditStateGuard guard;
  return form->setup(form);
}

// Shows the values as the two flags say, calls the setup handler and shows
// the window and the lines.
int setup_form(Form* form) {
  // Blanking comes before showing and before the handler, so values the handler sets are not
  // wiped. Display and off fields are blanked as well.
  if (form->clear_values) blank_form_buffers(form);
  if (form->clear_values || form->show_values) show_all_fields(form);
  // The flag keeps a repeated setup from putting up the key line twice, and tells free_form that
  // there is one to hide.
  if (!form->key_line_shown) {
    if (KeyTable* keys = shown_keys(form)) show_key_line(*keys);
    form->key_line_shown = true;
  }
  // The result is kept and passed on only after the window and lines have been shown, so even a
  // failing handler leaves them on the screen.
  int result = call_setup_handler(form);
  if (form->window && form->window->state == 0) show_window(*form->window);
  if (form->line_form) show_lines(form->line_form);
  return result;
}

// Builds the main form and, when there is one, its line form; if either fails, the nodes of both
// are freed. built is set only when the whole is complete.
int build_form(Form* form) {
  install_form_access();
  if (build_form_nodes(form) != 0) {
    free_form_nodes(form);
    return kFormFailure;
  }
  if (Form* line = form->line_form) {
    line->main_form = form;
    // A line form without a window of its own shares the main form's, so its rows and columns
    // count from the same corner.
    if (!line->window) line->window = form->window;
    if (build_form_nodes(line) != 0 || !scroll_head(line)) {
      free_form_nodes(line);
      free_form_nodes(form);
      return kFormFailure;
    }
    line->built = true;
  }
  form->built = true;
  return 0;
}

}  // namespace

// Reads built before the reset, so the Form must already hold valid members. Window, field table,
// keys and handlers have to be set after this call, because the reset clears them.
void init_form(Form* form) {
  if (!form) return;
  if (form->built) free_form(form);
  *form = Form{};
  form->show_values = 1;
  form->clear_values = 1;
  form->rows_per_line = 1;
  install_form_access();
}

// Releases what building created but not the Form itself, which can then be built again.
// GetFldValue pointers are invalid afterwards.
void free_form(Form* form) {
  if (!form) return;
  if (Form* line = form->line_form) {
    // The lines go before the line form's nodes.
    clear_lines(line);
    free_form_nodes(line);
    line->built = false;
  }
  free_form_nodes(form);
  if (form->key_line_shown) hide_key_line();
  form->key_line_shown = false;
  form->built = false;
}

// Returns 0 for a field that cannot take the cursor, kFormFailure when building fails, and
// otherwise the setup handler's answer. On a form already built it keeps the nodes and only sets
// them up again.
int SetupNewForm(Form* form, char id) {
  if (!form) return 0;
  if (!form->built) {
    // An unknown identifier leaves the form unbuilt, so that run_form still
    // sets it up.
    const FieldDef* def = find_def(form, id);
    if (!def || def->display_only) {
      report_bad_field(id, "SetupNewForm");
      return 0;
    }
    if (build_form(form) != 0) return kFormFailure;
  }
  FormHead* head = form->head;
  FormNode* node = find_in(head->first, id);
  // A start field that had been turned off is turned on again, since the cursor must have an
  // active field.
  if (!node && find_in(head->off->first, id)) {
    SetFldOn(head, id);
    node = find_in(head->first, id);
  }
  if (!node) {
    report_bad_field(id, "SetupNewForm");
    return 0;
  }
  head->current = node;
  // Cleared before the setup handler runs, so the handler starts from an empty list and can fill
  // it.
  if (form->line_form) clear_lines(form->line_form);
  return setup_form(form);
}

// ---- Handler calls ------------------------------------------------------------

int call_form_handler(Form* form, FormHandler handler, int event, int key) {
  // Stored in the form because the handler receives nothing but the form. A nested call on the
  // same form overwrites both, so a handler should read them first.
  form->event = int16_t(event);
  form->event_key = int16_t(key);
  // Saves the editor's state around the handler, which may open a pop-up or another form with
  // edits of its own.
  EditStateGuard guard;
  return handler(form);
}

// The same for handlers of the key table, which receive the form wrapped in a KeyContext.
int call_key_entry(Form* form, KeyHandler handler, int event, int key) {
  form->event = int16_t(event);
  form->event_key = int16_t(key);
  EditStateGuard guard;
  return handler(KeyContext{.form = form});
}

// The active field of kind F at a screen position, or null.
FormNode* field_at_screen(Form* form, int row, int column) {
  if (!form || !form->head) return nullptr;
  // Node positions count from the window's corner and mouse positions from the screen's, so the
  // corner is added before comparing.
  int top = form->window ? form->window->top : 0;
  int left = form->window ? form->window->left : 0;
  for (FormNode* n = form->head->first; n; n = n->next) {
    if (n->kind != kKindField) continue;
    // A choice field is as wide as its words, without the number byte: 6 columns for "Yes No". The
    // inner test avoids reading past an empty buffer.
    int width = n->choice ? int(std::strlen(n->buffer + (n->buffer[0] ? 1 : 0))) : n->width;
    if (row == top + n->row && column >= left + n->column && column < left + n->column + width)
      return n;
  }
  return nullptr;
}

// ---- The field loop -----------------------------------------------------------

namespace {

// What a dispatched key leads to.
enum class Act {
  Stay,           // edit on with the buffer (29000)
  Again,          // the entry handler and a fresh edit of the current field
  Move,           // navigation by the key (29001)
  Next,           // to the next field
  RedisplayNext,  // show the field, then to the next
  Setup,          // SetupNewForm
  End,            // the form (or the line area) ends with `value`
  LineEnd,        // the line ends with the key
  LineSetup,      // the current line is set up again
};

// value is the form's result and matters for End only. key is what navigate works on, and what the
// caller is told when the loop ends.
struct Outcome {
  Act act = Act::Stay;
  int key = 0;
  int value = 0;
};

// names is a blank-separated list of key names; each is turned into its code and compared. Null or
// an empty list matches nothing.
bool key_in_text(int key, const char* names) {
  if (!names) return false;
  std::string_view text(names);
  while (!text.empty()) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    // Without a further blank, find gives npos and the last name runs to the end of the text.
    size_t end = std::min(text.find(' '), text.size());
    if (key_name_code(text.substr(0, end)) == key) return true;
    text.remove_prefix(end);
  }
  return false;
}

// The exit keys of a field's edit: the enabled keys of the key table that
// the field does not block (blocked ones are set to 2 and drawn dimmed,
// those at 2 set back to 1), then the movement keys.
void build_exit_keys(Form* form, FormNode* node, bool line_mode, std::vector<int>& exits) {
  exits.clear();
  if (KeyTable* keys = form->keys) {
    int count = key_entry_count(*keys);
    for (int i = 0; i < count; ++i) {
      KeyEntry& e = keys->entries[i];
      if (e.key <= 0) continue;
      if (key_in_text(e.key, node->def->blocked_keys)) {
        // State 2 marks a key blocked by the field and not by the screen, so a key the screen
        // itself disabled keeps its state.
        if (e.enabled == 1) set_key_state(*keys, e.key, 2);
        continue;
      }
      if (e.enabled == 2) set_key_state(*keys, e.key, 1);
      // e is a reference into the table, so this sees the state set_key_state left and a key just
      // released can end the edit.
      if (e.enabled == 1) exits.push_back(e.key);
    }
  }
  // Added whatever the key table says, so the cursor can be moved on a form without keys.
  for (int k : {kKeyUp, kKeyDown, kKeyHome, kKeyEnd, kKeyPgUp, kKeyPgDn, kKeyCtrlLeft,
                kKeyCtrlRight, kKeyTab, kKeyShiftTab, kKeyAltF10, kKeyGreyPlus})
    exits.push_back(k);
  if (line_mode) {
    exits.push_back(kKeyCtrlHome);
    exits.push_back(kKeyCtrlEnd);
  }
  // edit_field reads the list up to this zero.
  exits.push_back(0);
}

int edit_node(Form* form, FormNode* node, bool line_mode, bool continue_edit) {
  std::vector<int> exits;
  build_exit_keys(form, node, line_mode, exits);
  int top = form->window ? form->window->top : 0;
  int left = form->window ? form->window->left : 0;
  // edit_field edits at the cursor, so the cursor has to be placed first.
  set_cursor_position(top + node->row, left + node->column);
  uint8_t interior, frame;
  form_attributes(form, interior, frame);
  // The interior attribute colours the choice words that are not selected. The continue flag keeps
  // what the user had typed after a Stay.
  int key = edit_field(std::span<char>(node->buffer, size_t(node->size)), node->format,
                       exits.data(), continue_edit ? 1 : 0, interior);
  if (!node->hidden) show_field(form, node);
  return key;
}

// Keys missing from the table count as free, and F1 and F2 cannot be blocked. Any state but 1
// blocks, whether the field or the screen set it.
bool key_is_blocked(Form* form, int key) {
  if (!form->keys || key == kKeyF1 || key == kKeyF2) return false;
  const KeyEntry* e = find_key_entry(*form->keys, key);
  return e && e->enabled != 1;
}

bool is_existing_line(Form* line) {
  return line->scroll && line->scroll->state == kLineOnExisting;
}

bool on_first_line_of_list(Form* line) {
  ScrollHead* s = line->scroll;
  return s && s->state == kLineOnExisting && current_line(line) == s->first;
}

// Moves the cursor by a key (the 29001 navigation).
Outcome navigate(Form* form, int key, bool line_mode) {
  FormHead* head = form->head;
  FormNode* node = head->current ? head->current : head->first;
  FormNode* resume_at_first = head->resume_at_first;
  // The mark serves a single move; left standing, it would send a later Enter on the last field
  // back to the first.
  head->resume_at_first = nullptr;
  if (!node) return {Act::End, key, kKeyEsc};
  FormNode* target = nullptr;
  if (line_mode) {
    switch (key) {
      case kKeyTab:
      case kKeyEnter:
        // Tab or Enter on the last field finishes the line.
        if (!node->next) return {Act::LineEnd, key, 0};
        target = node->next;
        break;
      case kKeyShiftTab:
      case kKeyUp:
        if (!node->prev) return {Act::LineEnd, key, 0};
        target = node->prev;
        break;
      case kKeyDown:
        // On the first field of an existing line Down leaves the line at once. In the other
        // fields, and in a line not yet in the list, it goes on to the next field.
        if (!node->next || (node == head->first && is_existing_line(form)))
          return {Act::LineEnd, key, 0};
        target = node->next;
        break;
      case kKeyPgUp:
        if (on_first_line_of_list(form)) return {Act::Stay, key, 0};
        return {Act::LineEnd, key, 0};
      case kKeyHome:
      case kKeyEnd:
      case kKeyCtrlHome:
      case kKeyCtrlEnd:
      case kKeyPgDn:
      case kKeyGreyPlus:
        return {Act::LineEnd, key, 0};
      default:
        plat::beep();
        return {Act::Stay, key, 0};
    }
    head->current = target;
    return {Act::Again, key, 0};
  }
  switch (key) {
    case kKeyTab:
    case kKeyEnter:
    case kKeyDown:
      // After SetFldOff removed the first field, the cursor stands on the marked last one, and
      // Down or Enter must reach the new first field. Tab ignores the mark.
      target = node == resume_at_first && key != kKeyTab ? head->first : node->next;
      break;
    case kKeyShiftTab:
    case kKeyUp:
      target = node->prev;
      break;
    // Home goes to the first field of the block: the one after the nearest line area above, or the
    // first of the form.
    case kKeyHome: {
      FormNode* s = node->prev;
      while (s && s->kind != kKindLineArea) s = s->prev;
      target = s ? s->next : head->first;
      break;
    }
    // End mirrors Home: the field just before the next line area, or the last of the form.
    case kKeyEnd: {
      FormNode* s = node->next;
      while (s && s->kind != kKindLineArea) s = s->next;
      target = s ? s->prev : head->last;
      if (!target) target = node;
      break;
    }
    // Jumps to the first field of the next section, and from the last section back to the first
    // field of the form.
    case kKeyGreyPlus: {
      FormNode* n = node->next;
      while (n && n->section == node->section) n = n->next;
      target = n ? n : head->first;
      break;
    }
    default:
      plat::beep();
      return {Act::Stay, key, 0};
  }
  // Up on the first field or Down on the last keeps the edit as it is, without a beep and without
  // a new entry call.
  if (!target || target == node) return {Act::Stay, key, 0};
  head->current = target;
  return {Act::Again, key, 0};
}

// The answer of a field key handler to a key (event 1), as the form acts on it.
Outcome field_answer(int r, int key) {
  // An unhandled key falls through to navigation, which is how Tab or Down works in fields without
  // a handler. Codes not listed here keep the cursor in the field.
  switch (r) {
    case kFormNotHandled:
    case kFormDefault: return {Act::Move, key, 0};
    case kFormLeave: return {Act::End, key, key};
    case kFormEscape: return {Act::End, key, kKeyEsc};
    case kFormFailure: return {Act::End, key, kFormFailure};
    case kFormSetupAgain: return {Act::Setup, key, 0};
    case kFormRestart: return {Act::Again, key, 0};
    case kFormLineSetup: return {Act::LineSetup, key, 0};
    default: return {Act::Stay, key, 0};
  }
}

// The answer of a key-table handler (event 6).
Outcome key_table_answer(int r, int key, bool line_mode) {
  switch (r) {
    case kFormStay: return {Act::Stay, key, 0};
    case kFormLeave: return {Act::End, key, key};
    case kFormEscape: return {Act::End, key, kKeyEsc};
    case kFormFailure: return {Act::End, key, kFormFailure};
    // Here the code only starts the current field afresh, while the same code from a field handler
    // sets up the whole form.
    case kFormSetupAgain: return {Act::Again, key, 0};
    case kFormLineSetup: return line_mode ? Outcome{Act::LineSetup, key, 0} : Outcome{Act::Again, key, 0};
    case kFormRedisplay: return {Act::RedisplayNext, key, 0};
    // A code not listed moves on to the next field, unlike field_answer, where it stays.
    default: return {Act::Next, key, 0};
  }
}

int call_field_key_handler(Form* form, FormNode* node, int key) {
  if (!node->def->key_handler) return kFormNotHandled;
  int r = call_form_handler(form, node->def->key_handler, kEventKey, key);
  // Folds the default answer into "not handled", so callers need to test one value only.
  return r == kFormDefault ? kFormNotHandled : r;
}

// Declared ahead because dispatch_mouse and dispatch call each other. depth counts these nested
// calls.
Outcome dispatch(Form* form, FormNode* node, int key, bool line_mode, int depth = 0);

Outcome dispatch_mouse(Form* form, FormNode* node, bool line_mode, int depth) {
  // A right click counts as Esc and takes the same path, including the form's escape handler.
  if (g_mouse.buttons == kButtonRight || g_mouse.buttons == kButtonRightDouble)
    return dispatch(form, node, kKeyEsc, line_mode, depth + 1);
  // Row 0 holds the key line. A click on a key there is dispatched as if that key had been
  // pressed, so blocking and handlers apply as usual.
  if (g_mouse.row == 0) {
    KeyTable* keys = line_mode ? form->keys : shown_keys(form);
    int k = keys ? key_line_click(*keys) : 0;
    if (k == 0) return {Act::Stay, kKeyMouse, 0};
    return dispatch(form, node, k, line_mode, depth + 1);
  }
  // The field's handler sees the click as key 0 before the form acts on it, and can claim it.
  int r = call_field_key_handler(form, node, 0);
  if (r != kFormNotHandled) return field_answer(r, kKeyMouse);
  FormNode* clicked = field_at_screen(form, g_mouse.row, g_mouse.column);
  if (clicked && clicked != node) {
    form->head->current = clicked;
    return {Act::Again, kKeyMouse, 0};
  }
  if (clicked) return {Act::Stay, kKeyMouse, 0};
  // A click outside the line's fields ends the line, and the caller decides where it leads.
  if (line_mode) return {Act::LineEnd, kKeyMouse, 0};
  if (form->line_form && point_in_line_area(form->line_form, g_mouse.row, g_mouse.column)) {
    FormNode* area = form->head->first;
    while (area && area->kind != kKindLineArea) area = area->next;
    if (area && scroll_head(form->line_form)) {
      // The click is left pending for the line area, and making the area current lets run_fields
      // enter it on its next pass.
      form->line_form->scroll->click_pending = 1;
      form->head->current = area;
      return {Act::Again, kKeyMouse, 0};
    }
  }
  return {Act::Stay, kKeyMouse, 0};
}

Outcome dispatch_escape(Form* form, bool line_mode) {
  // In a line, any answer but kFormStay ends the line with Esc. after_line_area then passes that
  // Esc to the main form's own handler.
  if (line_mode) {
    // The line form's own escape handler may keep the cursor in the line.
    if (form->escape && call_form_handler(form, form->escape, kEventKey, kKeyEsc) == kFormStay)
      return {Act::Stay, kKeyEsc, 0};
    return {Act::LineEnd, kKeyEsc, 0};
  }
  // Without a handler Esc simply ends the form, through the default case below.
  int r = form->escape ? call_form_handler(form, form->escape, kEventKey, kKeyEsc) : kFormEscape;
  switch (r) {
    case kFormStay: return {Act::Stay, kKeyEsc, 0};
    case kFormNotHandled: return {Act::Move, kKeyEsc, 0};   // Esc moves nothing: a beep
    case kFormSetupAgain: return {Act::Setup, kKeyEsc, 0};
    case kFormRestart: return {Act::Again, kKeyEsc, 0};
    case kFormFailure: return {Act::End, kKeyEsc, kFormFailure};
    default: return {Act::End, kKeyEsc, kKeyEsc};
  }
}

Outcome dispatch_f10(Form* form, FormNode* node, bool line_mode) {
  int r = call_field_key_handler(form, node, kKeyF10);
  if (r != kFormNotHandled) return field_answer(r, kKeyF10);
  // F10 leaves the line first; after_line_area dispatches it again for the main form, whose key
  // table holds the handler used.
  if (line_mode) return {Act::LineEnd, kKeyF10, 0};
  KeyEntry* e = form->keys ? find_key_entry(*form->keys, kKeyF10) : nullptr;
  if (!e || !e->handler) return {Act::Stay, kKeyF10, 0};
  r = call_key_entry(form, e->handler, kEventF10, kKeyF10);
  switch (r) {
    case kFormLeave: return {Act::End, kKeyF10, kKeyF10};
    // The default answer sets the form up again at its start field, ready for the next entry.
    // Leaving the form takes kFormLeave.
    case kFormDefault: return {Act::Setup, kKeyF10, 0};
    case kFormEscape: return {Act::End, kKeyF10, kKeyEsc};
    case kFormFailure: return {Act::End, kKeyF10, kFormFailure};
    default: return {Act::Stay, kKeyF10, 0};
  }
}

// Order matters: clicks and F2 are first turned into keys, Esc comes before the blocking test and
// so cannot be blocked, and F10 comes after it and can. Then come help, the key table and last the
// field's own handler.
Outcome dispatch(Form* form, FormNode* node, int key, bool line_mode, int depth) {
  // Clicks and pop-up choices can yield a key that dispatches again; the limit ends such a chain.
  if (depth > 4) return {Act::Stay, key, 0};
  if (key == kKeyMouse) return dispatch_mouse(form, node, line_mode, depth);
  if (key == kKeyF2) {
    KeyTable* keys = line_mode ? form->keys : shown_keys(form);
    int k = keys ? options_pop_up(*keys) : 0;
    // No choice, or F2 itself, returns to the edit; dispatching F2 would open the pop-up again.
    if (k == 0 || k == kKeyF2) return {Act::Stay, key, 0};
    return dispatch(form, node, k, line_mode, depth + 1);
  }
  if (key == kKeyEsc) return dispatch_escape(form, line_mode);
  if (key_is_blocked(form, key)) {
    plat::beep();
    return {Act::Stay, key, 0};
  }
  if (key == kKeyF10) return dispatch_f10(form, node, line_mode);
  if (key == kKeyF1 || key == kKeyShiftF1) {
    // Help may take over the editor, so the state of the edit in progress is saved around it.
    EditStateGuard guard;
    help_key(key, node->def->help, line_mode ? form->keys : shown_keys(form));
    return {Act::Stay, key, 0};
  }
  KeyEntry* entry = form->keys && key > 0 ? find_key_entry(*form->keys, key) : nullptr;
  // Keys marked 1 belong to the line area as a whole, so the line ends before any handler sees
  // them.
  if (line_mode && entry && entry->mark == 1) return {Act::LineEnd, key, 0};
  if (entry && entry->handler) {
    // field_first lets the field's handler claim the key; only when it declines does the table's
    // handler run.
    if (entry->field_first) {
      int r = call_field_key_handler(form, node, key);
      if (r != kFormNotHandled) return field_answer(r, key);
    }
    int r = call_key_entry(form, entry->handler, kEventKeyTable, key);
    // For Shift-F2 the order is reversed: when the table's handler gives the default answer, the
    // field's handler gets its turn.
    if (key == kKeyShiftF2 && r == kFormDefault && node->def->key_handler) {
      int f = call_field_key_handler(form, node, key);
      if (f != kFormNotHandled) return field_answer(f, key);
    }
    return key_table_answer(r, key, line_mode);
  }
  // The key has no handler in the table. If the field declines it too, field_answer returns Move,
  // and navigate moves the cursor or beeps.
  int r = call_field_key_handler(form, node, key);
  return field_answer(r, key);
}

// What the form does with the key that left its line area.
Outcome after_line_area(Form* form, FormNode* node, int key, int code) {
  // key is what ended the line area and code is how its handling came out; a failure overrides the
  // key.
  if (code == kFormFailure) return {Act::End, key, kFormFailure};
  // These two are not finished by leaving the lines: the main form's escape or F10 handling still
  // has to run.
  if (key == kKeyEsc || key == kKeyF10) return dispatch(form, node, key, false);
  if (code == kFormNotHandled) {
    if (key == kKeyMouse) {
      FormNode* clicked = field_at_screen(form, g_mouse.row, g_mouse.column);
      if (clicked) {
        form->head->current = clicked;
        return {Act::Again, key, 0};
      }
      return {Act::Stay, key, 0};
    }
    // The area counts as one field here, so Down goes to the field after it and Up to the one
    // before.
    return navigate(form, key, false);
  }
  if (code == kFormLineLeave) {
    // With no field after the area, Stay makes the loop enter the area again.
    if (node->next) {
      form->head->current = node->next;
      return {Act::Again, key, 0};
    }
    return {Act::Stay, key, 0};
  }
  return key_table_answer(code, key, false);
}

}  // namespace

// Each pass runs the entry handler, edits the field, dispatches the key and acts on the outcome.
// The line area has run_line_area in place of the first three. Main forms and lines share the
// loop; line_mode decides which outcomes go back to the caller.
FieldRunEnd run_fields(Form* form, bool line_mode) {
  RunningFormGuard running(form);
  FormHead* head = form->head;
  // kFormStay here means that the last key left the field in place, so its entry handler is not
  // run again.
  int last = 0;
  bool continue_edit = false;
  // The field edited last. Keystrokes are continued only in that same field, because a handler may
  // move the cursor and still answer Stay.
  FormNode* edited = nullptr;
  for (;;) {
    // Handlers can leave no current field, for instance by turning it off; the first active one
    // takes over.
    if (!head->current) head->current = head->first;
    FormNode* node = head->current;
    if (!node) return {kRunEndForm, kKeyEsc, kKeyEsc};
    Outcome o;
    if (!line_mode && node->kind == kKindLineArea && form->line_form) {
      int code = 0;
      int key = run_line_area(form, &code);
      edited = nullptr;
      o = after_line_area(form, node, key, code);
    } else {
      int key = 0;
      bool as_f10 = false;
      if (last != kFormStay) {
        int r = node->def->entry_handler
                    ? call_form_handler(form, node->def->entry_handler, kEventEntry, 0)
                    : kFormDefault;
        // The entry handler can skip the edit: the form acts as if F10 had been pressed in this
        // field.
        if (r == kFormAsF10) {
          as_f10 = true;
        } else if (r != kFormDefault) {
          // Any other answer from an entry handler ends the form as a failure, so it must return
          // kFormDefault to go on.
          return {kRunEndForm, 0, kFormFailure};
        } else if (head->current != node) {
          // Starting over runs the new field's own entry handler before it is edited.
          last = 0;   // the handler moved the cursor
          continue;
        }
      }
      if (as_f10) {
        key = kKeyF10;
      } else {
        head->resume_at_first = nullptr;   // a SetFldOff before this edit is done with
        key = edit_node(form, node, line_mode, continue_edit && edited == node);
        edited = node;
      }
      o = dispatch(form, node, key, line_mode);
    }
    // Move, Next and RedisplayNext are resolved by navigate, which yields only Stay, Again,
    // LineEnd or End. Next is treated as Tab, so in a line it ends the line after the last field.
    if (o.act == Act::Move) o = navigate(form, o.key, line_mode);
    if (o.act == Act::Next) o = navigate(form, kKeyTab, line_mode);
    if (o.act == Act::RedisplayNext) {
      show_field(form, node);
      o = navigate(form, kKeyTab, line_mode);
    }
    switch (o.act) {
      case Act::Stay:
        // The next pass skips the entry handler and keeps the typed text and cursor.
        last = kFormStay;
        continue_edit = true;
        break;
      case Act::Again:
      case Act::Move:
      case Act::Next:
      case Act::RedisplayNext:
        last = kFormNotHandled;
        continue_edit = false;
        break;
      case Act::Setup:
        // A line cannot set itself up; the caller does that and starts the loop again.
        if (line_mode) return {kRunSetupLine, o.key, 0};
        // Goes back to the field run_form was started with, and fresh values replace the typed
        // ones when clear_values is set.
        SetupNewForm(form, form->start_field);
        last = kFormSetupAgain;
        continue_edit = false;
        break;
      case Act::End:
        return {kRunEndForm, o.key, o.value};
      case Act::LineEnd:
        return {kRunEndLine, o.key, 0};
      case Act::LineSetup:
        if (line_mode) return {kRunSetupLine, o.key, 0};
        last = kFormNotHandled;
        continue_edit = false;
        break;
    }
  }
}

namespace {

// Only state 2 is reset, so keys the screen disabled itself stay disabled.
void release_blocked_keys(KeyTable* keys) {
  if (!keys) return;
  int count = key_entry_count(*keys);
  for (int i = 0; i < count; ++i)
    if (keys->entries[i].enabled == 2) set_key_state(*keys, keys->entries[i].key, 1);
}

}  // namespace

// Runs the form from first_field until a key or handler ends it, and returns the ending code. The
// nodes stay, so the values can still be read afterwards; free_form releases them. A first_field
// that is unknown or display-only gives kKeyEsc without building anything.
int run_form(Form* form, char first_field) {
  if (!form) return kKeyEsc;
  const FieldDef* def = find_def(form, first_field);
  if (!def || def->display_only) return kKeyEsc;
  // A form prepared by SetupNewForm skips this, so its setup handler does not run a second time.
  if (!form->built) {
    if (build_form(form) != 0) return kFormFailure;
    FormNode* start = find_in(form->head->first, first_field);
    if (start) form->head->current = start;
    setup_form(form);
  }
  // Looked up again because the setup handler may have turned the field off; then there is nowhere
  // to start.
  FormNode* start = find_in(form->head->first, first_field);
  if (!start) return kKeyEsc;
  // Overrides any current field the setup handler chose.
  form->head->current = start;
  form->start_field = first_field;
  FieldRunEnd end = run_fields(form, false);
  // Keys blocked on the last field are the screen's own again.
  release_blocked_keys(form->keys);
  if (form->line_form) release_blocked_keys(form->line_form->keys);
  form->last_result = int16_t(end.code);
  return end.code;
}
