// The forms engine.
//
// A screen that edits a record declares a static table of field
// definitions, a window and a key table, plus a few handlers. The engine
// builds a form from them, shows it, moves the cursor from field to field,
// hands every key to the screen's handlers and ends when a handler says so.
// Field values live in the form as text buffers addressed by one-character
// identifiers (SetFldValue, GetFldValue). A form may hold one scrolling
// line area (lib/lineform.h), entered through its "S" field.
//
// Lifecycle: init_form -> run_form (builds the form on its first call) ->
// any number of SetupNewForm and further run_form calls -> free_form.
// Between runs the buffers keep their text: a screen reads them with
// GetFldValue before it writes a record and fills them with SetFldValue
// after it reads one.
//
// Handlers answer with the result codes below. They are functions or
// lambdas that capture the screen they belong to (lib/screens.h);
// key-table handlers (lib/keys.h) find the running form in their context.
//
// The buffers are filled from the fields' `value` texts once, when the form
// is built; afterwards only SetFldValue (and the edits) change them. With
// the clear-values flag every set-up blanks them (choice fields go back to
// their `value`), with either flag every set-up shows them.
//
// How a key that ends a field's edit is dispatched:
//   mouse     right click = Esc; row 0 = key-line click; otherwise the field
//             key handler (key 0), then a click on another field moves there
//   F2        the Options pop-up; the chosen key is dispatched
//   Esc       the escape handler: 29000 stays, 29001 beeps and stays, 29006
//             sets up again, 29010 restarts the field; anything else ends
//             the form with 27
//   F10       the field key handler, then the key table's F10 handler:
//             29000 stays, 29005 ends the form (1092), 29007 sets it up again
//   F1, Shift-F1  help for the field's help number
//   a key-table key with a handler: field first when the entry says so,
//             then the handler: 29000 stays, 29005 ends the form with the
//             key, 29006 and 29012 restart the field, 29009 shows it and
//             moves on, anything else moves to the next field
//   any other key: the field key handler: 29001 or 29007 (or none) moves the
//             cursor by the key (Tab Enter Down next, Shift-Tab Up previous,
//             Home End within the section, grey plus to the next section),
//             29005 ends the form, 29006 sets it up again, 29010 restarts
//             the field, anything else stays with what was typed.
// 29004 ends the form as Esc does and 29008 ends it with 29008 wherever
// they are answered.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "lib/keys.h"

struct Window;       // lib/screen.h
struct Form;
struct ScrollHead;   // lib/lineform.h

// ---- Result codes ---------------------------------------------------------

constexpr int kFormStay = 29000;        // handled; the edit goes on with the current buffer
constexpr int kFormNotHandled = 29001;  // not handled; the key moves the cursor as usual
constexpr int kFormAsF10 = 29002;       // (entry handler) act as if F10 were pressed
constexpr int kFormChosen = 29003;      // (lists) the current item is the answer
constexpr int kFormEscape = 29004;      // leave the form as with Esc
constexpr int kFormLeave = 29005;       // leave the form
constexpr int kFormSetupAgain = 29006;  // set the form up again (SetupNewForm)
constexpr int kFormDefault = 29007;     // go on (entry: edit the field; key: not handled)
constexpr int kFormFailure = 29008;     // failure; the form ends and returns 29008
constexpr int kFormRedisplay = 29009;   // show the field again and move on
constexpr int kFormRestart = 29010;     // handled; start the field's edit again from its value
// Line-area codes (lib/lineform.h):
// 29012 - the current line was changed under the edit (insert line, delete
//         line): set it up again from its record and edit it from its
//         first field, without storing it. In a header field it keeps the
//         field without the buffer.
// 29013 - leave the line area; the form goes on with the field after it.
constexpr int kFormLineSetup = 29012;
constexpr int kFormLineLeave = 29013;

// ---- Event codes (set in the form, with the key, before a handler runs) ----

constexpr int kEventEntry = 0;        // field entry handler, before each edit
constexpr int kEventKey = 1;          // field key handler (key 0: a mouse click)
constexpr int kEventLineEntry = 2;    // line-entry handler (lib/lineform.h)
constexpr int kEventLineExit = 3;     // line-exit handler; the key is 203 or 204
constexpr int kEventF10 = 4;          // the key table's F10 handler
constexpr int kEventSetup = 5;        // setup handler (key 7)
constexpr int kEventKeyTable = 6;     // the key-table handler of another key

// ---- Field definitions ------------------------------------------------------

using FormHandler = std::function<int(Form* form)>;

constexpr char kKindLineArea = 'S';   // the field that leads into the line area
constexpr char kKindField = 'F';

// One entry of a screen's static field table; an entry whose identifier is
// 0 ends the table. Rows and columns are inside the form's window (frame
// included, as write_in_window counts them); for fields of a line area the
// row within a line is `line_row`.
struct FieldDef {
  char id = 0;                        // unique within the form
  uint8_t order = 0;                  // tab order; lists are kept sorted by it
  const char* format = nullptr;       // leading blanks are skipped
  const char* value = nullptr;        // the initial value (null: empty)
  uint8_t row = 0, column = 0;
  int16_t help = 0;                   // help topic for F1
  const char* blocked_keys = nullptr; // key names not offered here: "F5 F8"
  FormHandler key_handler = {};
  FormHandler entry_handler = {};
  uint8_t display_only = 0;           // shown, never edited
  char kind = 0;                      // 'S' for the line-area field; anything else is 'F'
  uint8_t line_row = 0;               // line-area fields: the row within one line
};

// ---- Nodes and heads ------------------------------------------------------

// Section numbers of a node.
constexpr int kSectionBefore = 1;    // before the "S" field (or no "S" field)
constexpr int kSectionLineArea = 2;  // the "S" field
constexpr int kSectionAfter = 3;     // after it

struct FormNode {
  const FieldDef* def = nullptr;
  const char* format = nullptr;       // def->format without its leading blanks
  char kind = kKindField;
  int width = 0;                      // display width of the format
  char* buffer = nullptr;             // the field's text, `size` bytes, always terminated
  int size = 0;
  int section = kSectionBefore;
  int row = 0, column = 0;            // where the field is shown now (line fields move)
  bool choice = false, hidden = false;
  FormNode* prev = nullptr;
  FormNode* next = nullptr;
  std::unique_ptr<char[]> storage;    // owns the buffer
};

// A list of nodes in tab order.
struct FieldList {
  FormNode* first = nullptr;
  FormNode* last = nullptr;
};

struct FormHead {
  FormNode* first = nullptr;          // the active list
  FormNode* last = nullptr;
  FormNode* current = nullptr;
  FieldList* off = nullptr;           // fields switched off
  FieldList* display = nullptr;       // display-only fields
  // The last field, made current by SetFldOff of the first field with Down
  // or Enter: the Down or Enter navigation that follows goes on at the
  // first field (the one after the field switched off). Null otherwise.
  FormNode* resume_at_first = nullptr;
};

// ---- The form object --------------------------------------------------------

// Line handler of a line form: code 204 with mode 1 stores the field
// buffers into the record, with mode 2 loads the record into the buffers;
// code 0 draws the record at the given row of the window (lib/lineform.h).
using LineHandler =
    std::function<int(Form* line_form, std::span<uint8_t> record, int mode_or_row, int code)>;

struct Form {
  Window* window = nullptr;
  KeyTable* keys = nullptr;
  FormHead* head = nullptr;           // built by the engine
  const FieldDef* fields = nullptr;
  int16_t show_values = 0;            // show the values when the form is set up
  int16_t clear_values = 0;           // blank the buffers when the form is set up
  FormHandler setup;                 // after the form is built or set up again
  FormHandler line_entry;            // line form: before each line is edited
  FormHandler line_exit;             // line form: after each line (event key 203/204)
  int16_t event = 0;
  int16_t event_key = 0;
  // The line area: on the main form `line_form` points to the line form;
  // the other values belong to the line form (lib/lineform.h).
  Form* line_form = nullptr;
  LineHandler line_handler;
  char line_field = 0;                // current line field identifier
  int16_t first_row = 0;              // first row of the line area in the window
  int16_t data_size = 0;              // line record size in bytes
  int16_t visible_lines = 0;
  ScrollHead* scroll = nullptr;
  int16_t rows_per_line = 1;
  int16_t no_new_lines = 0;           // 1 forbids adding lines
  FormHandler escape;                // Esc; none means 29004
  // The engine's own.
  Form* main_form = nullptr;          // line form: the form that holds it
  char start_field = 0;               // identifier run_form started at
  int16_t line_compare = 0;           // 203 or 204 before the line-exit handler
  int16_t last_result = 0;
  bool built = false;
  bool key_line_shown = false;
};

// ---- Building and running ----------------------------------------------------

// Clears the form object and sets the show-values and clear-values flags
// and the rows per line to 1. (A form built before is freed first.)
void init_form(Form* form);

// Runs the form from the field `first_field` (building it on first use):
// the key or code that ended it: 27 (Esc), 1092 (F10), 29008, or what a
// handler produced. An identifier that is not an active field gives 27
// at once.
int run_form(Form* form, char first_field);

// Makes the field current (switching it on if it was off), clears the line
// area, shows the values as the two flags say and calls the setup handler:
// its result (29007 without one), or 0 with the bad-identifier message.
int SetupNewForm(Form* form, char id);

// Frees all nodes, heads and line-area blocks and hides the form's key line.
void free_form(Form* form);

// ---- Field values and states -------------------------------------------

// Copies the text into the field's buffer (cut to the buffer): 1, or 0 with
// the bad-identifier message. The active, switched-off and display lists
// are searched in this order.
int SetFldValue(FormHead* head, char id, const char* text);
int SetFldValue(Form* form, char id, const char* text);
// The field's text buffer, or null with the bad-identifier message.
char* GetFldValue(FormHead* head, char id);
char* GetFldValue(Form* form, char id);
// Moves the field to the switched-off list: 1, or 0 with the message. When
// it was the current field the current field becomes: for the first field
// of the list, the last field when `direction_key` is Down or Enter,
// otherwise the field after it; for any other field, the field before it
// when the key is Down or Enter, otherwise the first field. Either way a
// handler that then answers 29001 to a Down or Enter lands on the field
// after the one switched off. A field that is off already (or display-only)
// is accepted silently.
int SetFldOff(FormHead* head, char id, int direction_key);
int SetFldOff(Form* form, char id, int direction_key);
// Moves the field back into the active list at its tab-order place: 1 or 0.
int SetFldOn(FormHead* head, char id);
int SetFldOn(Form* form, char id);
// Switches every field of the switched-off list on.
void fields_on(FormHead* head);
void fields_on(Form* form);
// Whether the field is in the active list.
bool field_is_on(Form* form, char id);

// ---- Showing -------------------------------------------------------------

// Every active field that is not a choice field, from its buffer, with
// empty style 1 (choice fields with show_choice).
void show_form_values(Form* form);
// The switched-off and the display-only fields, with empty style 0.
void show_off_fields(Form* form);
void show_display_fields(Form* form);
// Shows one field from its buffer.
void show_field(Form* form, FormNode* node);
// Draws the words of a choice value at a screen position: the words in
// `normal`, the selected word in `selected`.
void show_choice(int row, int column, uint8_t normal, uint8_t selected,
                 const char* choice_value);
// 1 when the mouse column lies on a word of the choice value shown from
// screen column `column_offset`: that word's number goes into byte 0.
int choice_click(Form* form, int column_offset, char* choice_value);

// ---- Looking up fields ---------------------------------------------------

int field_column(Form* form, char id);   // from the field table, 0 when unknown
int line_row(Form* form, char id);
// The node of a field in any of the lists, or null (no message).
FormNode* find_field(Form* form, char id);
// The current field's node and identifier (null / 0 when none).
FormNode* current_field(Form* form);
char current_field_id(Form* form);
// Makes an active field current (for handlers that move the cursor and
// answer 29000 or 29010): 1, or 0 when the field is not active.
int set_current_field(Form* form, char id);
// The innermost form that run_form is running now (a line form while the
// cursor is in a line area), or null.
Form* running_form();

// ---- Constructors ----------------------------------------------------------
// Each allocates a zeroed block; when memory is short it prints
// "\a Out of memory in %s Function!\n" with its own name and returns null.

FormHead* NewFormHead();
FormNode* NewFormNode(int buffer_size, const FieldDef* def);
// A copy of the form's active fields with their buffers ("MakeFormFldList
// - Head", "MakeFormFldList -Fld"). Freed with free_field_list.
FieldList* MakeFormFldList(Form* form);
void free_field_list(FieldList* list);

// ---- Programming-error messages ---------------------------------------------
// Written to standard output: "\a Bad field id %s in %s Function!\n" and
// "\a Out of memory in %s Function!\n".
void report_bad_field(char id, const char* function);
void report_out_of_memory(const char* function);

// For tests: the next `count` allocations of the engine succeed and the one
// after fails (-1: none fails).
void set_form_allocation_failure(int count);

// ---- Engine internals shared with the line area (lib/lineform.cpp) ------

// How the field loop ended.
constexpr int kRunEndForm = 0;    // the form (or the line area) ends: code is the result
constexpr int kRunEndLine = 1;    // line mode: the line ended with the key
constexpr int kRunSetupLine = 2;  // line mode: set the current line up again
struct FieldRunEnd {
  int how = kRunEndForm;
  int key = 0;
  int code = 0;
};
// Edits the form's fields from its current field and dispatches the keys;
// in line mode the fields of one line, ending with the line.
FieldRunEnd run_fields(Form* form, bool line_mode);
// Calls a form or key-table handler with the event and key set and the
// editor's state saved around it.
int call_form_handler(Form* form, FormHandler handler, int event, int key);
int call_key_entry(Form* form, KeyHandler handler, int event, int key);
// Builds the field lists of a form (0, or 29008 without memory).
int build_form_nodes(Form* form);
// Blanks every buffer (choice fields go back to the screen's value).
void blank_form_buffers(Form* form);
void show_field_with(Form* form, FormNode* node, int empty_style);
void show_all_fields(Form* form);
bool form_allocation_allowed();
// The active field of kind F at a screen position, or null.
FormNode* field_at_screen(Form* form, int row, int column);
// Keeps a form on the running stack (running_form) while it lives.
struct RunningFormGuard {
  explicit RunningFormGuard(Form* form);
  ~RunningFormGuard();
  RunningFormGuard(const RunningFormGuard&) = delete;
  RunningFormGuard& operator=(const RunningFormGuard&) = delete;
};
