// Scrolling line forms: a block of repeating lines below a form's header
// fields, of which a fixed number is visible and one is edited at a time
// with the same field machinery as the header.
//
// A form with a line area has a second form object, the line form, that
// the main form's `line_form` points to. The line form holds:
//   window, keys       the key table is the one shown while the form runs
//   fields             the fields of one line; each field's line_row is its
//                      row within a line, its column the column
//   line_handler       converts between a line record and the buffers and
//                      draws a line (see LineHandler in lib/forms.h)
//   line_entry, line_exit  before and after each line; the exit handler
//                      finds 204 (changed) or 203 (unchanged) in
//                      line_compare and event_key; answering 29007 stores
//                      a changed line, anything else edits it again
//   first_row, data_size, visible_lines, rows_per_line, no_new_lines
//   escape, line_field
// The main form's field table has one field of kind 'S': landing on it
// runs the line area.
//
// Inside a line the fields run as in a form; key-table handlers then get
// the line form as their context (insert_line and delete_line take it;
// answer 29012 so that the line is set up again). A key whose entry is
// marked (mark_key_entry) ends the line and goes to its handler with the
// main form as context: 29000 or 29001 keep the cursor in the lines, any
// other answer leaves them and the form acts on it as on a key-table
// answer. F10 and Esc end the line and go back to the main form, which
// dispatches them (its F10 handler, its escape handler).
//
// Line records are opaque blocks of data_size bytes. The screen adds the
// lines it loads with append_line (in its setup handler, say) and reads
// them back by walking the list from first_line(), when it saves.
#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "lib/forms.h"

// Line-handler modes and codes.
constexpr int kLineStore = 1;        // fields into the record (code 204)
constexpr int kLineLoad = 2;         // record into the fields (code 204)
constexpr int kLineRecordCode = 204;
constexpr int kLineDrawCode = 0;     // draw: the third argument is a window row
constexpr int kLineChanged = 204;
constexpr int kLineUnchanged = 203;

// Position states of the scroll head.
constexpr int kLineOnNew = 200;      // on the empty new line after the last line
constexpr int kLineOnExisting = 201;

constexpr int kMaxLines = 32000;     // the line count never goes beyond this

struct LineNode {
  LineNode* next = nullptr;
  LineNode* prev = nullptr;
  std::span<uint8_t> record;         // data_size bytes, zeroed when made
  std::unique_ptr<uint8_t[]> data;
  int size = 0;
};

struct ScrollHead {
  LineNode* first_visible = nullptr; // null: past the last line
  FieldList* saved = nullptr;        // the line's values before its edit
  LineNode* pending = nullptr;       // the new line, not yet in the list
  LineNode* first = nullptr;
  LineNode* last = nullptr;
  int16_t count = 0;
  int16_t state = kLineOnNew;
  int16_t start = 1;                 // 1 until the line area has been started
  int16_t index = 0;                 // current line among the visible ones, from 0
  int16_t last_index = 0;            // visible lines - 1
  int16_t click_pending = 0;         // a click from the header waits in the mouse state
};

// Runs the line area of `form` (called by the engine when the cursor lands
// on the "S" field). Returns the key that left the area; `result` gets what
// the form is to do with it: 29001 (move by the key: Up and Shift-Tab
// upwards, grey plus, a mouse click on a header field), 29005 (F10 or Esc:
// the form dispatches the key), 29008 (failure), 29013 (go on after the
// area), or the answer of a marked key's handler.
int run_line_area(Form* form, int* result);

// Before each line edit: on the new line makes the pending node and blanks
// and shows the line's fields; on an existing line moves the fields to the
// line's row and loads the record (mode 2). 29007, or 29008 on failure.
int SetupFormLine(Form* line_form);

// Clears the line area and draws the visible lines.
void show_lines(Form* line_form);

// The node `index` lines after the first visible one, or null.
LineNode* line_at(Form* line_form, int index);

// A new zeroed line before the current one; the lines are redrawn and the
// fields set up again. 29007, or 29008 on the new line (or without memory).
int insert_line(Form* line_form);
// Removes the current line; the fields are blanked (on the new line
// afterwards) or loaded from the line that takes its place. 29007, or 29008
// on the new line.
int delete_line(Form* line_form);

// The line being edited (null on the new line), the scroll head (made on
// first use; null without memory), and the list.
LineNode* current_line(Form* line_form);
ScrollHead* scroll_head(Form* line_form);
LineNode* first_line(Form* line_form);
int line_count(Form* line_form);

// Appends a line with a copy of `record` (data_size bytes; null: zeroed).
// The node, or null when memory is short or the list is full.
LineNode* append_line(Form* line_form, const void* record);
// Frees every line and the scroll head; the area starts afresh.
void clear_lines(Form* line_form);

// Whether a screen position lies in the rows of the line area.
bool point_in_line_area(Form* line_form, int row, int column);

ScrollHead* NewScrollFormHead();
LineNode* NewScrollFormNode(int data_size);
