// Scrolling line forms: the line list, its view (first visible line and the
// current line's place among the visible ones) and the line area's loop.
//
// Positions are counted from the first line of the list: the lines are
// 0..count-1 and the new line after the last one is `count`. The view is
// `top` (the position of the first visible line) and the current position;
// the current index is their difference, never more than last_index.
#include "lib/lineform.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "lib/format.h"
#include "lib/keys.h"
#include "lib/screen.h"
#include "platform/video.h"

// ---- Constructors ----------------------------------------------------------------

namespace {

// Gives a node with a zeroed record of at least one byte, so a size of 0 or less still yields a
// usable buffer. On failure it returns null and reports nothing, which leaves each caller to
// report under its own name.
LineNode* make_line(int size) {
  if (!form_allocation_allowed()) return nullptr;
  LineNode* node = new (std::nothrow) LineNode;
  if (!node) return nullptr;
  node->size = std::max(size, 1);
  node->data.reset(new (std::nothrow) uint8_t[size_t(node->size)]());
  if (!node->data) {
    delete node;
    return nullptr;
  }
  node->record = std::span<uint8_t>(node->data.get(), size_t(node->size));
  return node;
}

}  // namespace

ScrollHead* NewScrollFormHead() {
  ScrollHead* head = form_allocation_allowed() ? new (std::nothrow) ScrollHead : nullptr;
  if (!head) report_out_of_memory("NewScrollFormHead");
  return head;
}

LineNode* NewScrollFormNode(int data_size) {
  LineNode* node = make_line(data_size);
  if (!node) report_out_of_memory("NewScrollFormNode");
  return node;
}

// Creates the head on first use and refreshes last_index at each call, so a changed visible_lines
// takes effect the next time a caller comes through here. With 5 visible lines last_index is 4;
// with none it is 0.
ScrollHead* scroll_head(Form* line) {
  if (!line) return nullptr;
  if (!line->scroll) {
    line->scroll = NewScrollFormHead();
    if (!line->scroll) return nullptr;
  }
  line->scroll->last_index = int16_t(std::max(line->visible_lines - 1, 0));
  return line->scroll;
}

LineNode* first_line(Form* line) { return line && line->scroll ? line->scroll->first : nullptr; }
int line_count(Form* line) { return line && line->scroll ? line->scroll->count : 0; }

// Frees everything the area owns. The pending new line is not linked into the list, so it needs
// its own delete. Node pointers obtained earlier are invalid afterwards; scroll_head builds a
// fresh head when one is needed again.
void clear_lines(Form* line) {
  if (!line || !line->scroll) return;
  ScrollHead* s = line->scroll;
  for (LineNode* n = s->first; n;) {
    LineNode* next = n->next;
    delete n;
    n = next;
  }
  delete s->pending;
  free_field_list(s->saved);
  delete s;
  line->scroll = nullptr;
}

// ---- The view ----------------------------------------------------------------

namespace {

// A null or unlinked node gives count, the position of the new line. That is how a null
// first_visible reads as a view whose top is the new line.
int position_of(const ScrollHead* s, const LineNode* node) {
  int pos = 0;
  for (const LineNode* n = s->first; n; n = n->next, ++pos)
    if (n == node) return pos;
  return s->count;
}

LineNode* node_at(const ScrollHead* s, int pos) {
  LineNode* n = s->first;
  while (n && pos-- > 0) n = n->next;
  return pos > 0 ? nullptr : n;
}

int top_position(const ScrollHead* s) { return position_of(s, s->first_visible); }
// Walks the list from its start, so the result must be taken before nodes are linked or unlinked
// if the old position is wanted.
int current_position(const ScrollHead* s) { return top_position(s) + s->index; }

bool new_lines_allowed(const Form* line) {
  return line->no_new_lines == 0 && line->scroll->count < kMaxLines;
}

// Sets the current position and the first visible one, keeping the current
// line inside the visible block.
void set_view(Form* line, int pos, int top) {
  ScrollHead* s = line->scroll;
  // The order matters: pos is limited to the list plus the new line first, then top is fitted to
  // it. With last_index 4, pos 7 and top 1, top becomes 3 and index 4. Callers may therefore pass
  // a rough or negative top. Nothing is drawn here.
  pos = std::clamp(pos, 0, int(s->count));
  top = std::clamp(top, std::max(0, pos - s->last_index), pos);
  s->first_visible = node_at(s, top);
  s->index = int16_t(pos - top);
  s->state = pos >= s->count ? kLineOnNew : kLineOnExisting;
}

// A line form without a window of its own is drawn in its main form's window; null means there is
// nowhere to draw.
Window* line_window(Form* line) {
  if (line->window) return line->window;
  return line->main_form ? line->main_form->window : nullptr;
}

// Gives a row within the window, not on the screen. With first_row 5 and 2 rows per line, index 3
// starts at row 11.
int row_of_index(const Form* line, int index) {
  return line->first_row + index * std::max<int>(line->rows_per_line, 1);
}

void blank_rows(Form* line, int row, int rows) {
  Window* w = line_window(line);
  if (!w) return;
  // A boxed window keeps its border: blanks start one column in and are two columns shorter. Left
  // 10 and right 69 give 60 blanks without a box, 58 with one.
  int inset = w->box_style != kBoxNone ? 1 : 0;
  int width = w->right - w->left + 1 - 2 * inset;
  if (width <= 0) return;
  std::string blanks(size_t(width), ' ');
  for (int r = 0; r < rows; ++r) write_in_window(*w, blanks, row + r, inset, w->interior_attr);
}

// The rows are blanked first because the handler writes over them and may not fill them. A null
// node leaves them blank.
void draw_line(Form* line, LineNode* node, int index) {
  blank_rows(line, row_of_index(line, index), std::max<int>(line->rows_per_line, 1));
  if (node && line->line_handler)
    line->line_handler(line, node->record, row_of_index(line, index), kLineDrawCode);
}

// Puts a node into the list before `at` (null: at the end).
void link_before(ScrollHead* s, LineNode* n, LineNode* at) {
  // The neighbour is read from at->prev before that pointer is changed below. Ownership passes to
  // the list. The view is not adjusted, so callers must put first_visible, index and state right
  // themselves.
  n->next = at;
  n->prev = at ? at->prev : s->last;
  if (n->prev)
    n->prev->next = n;
  else
    s->first = n;
  if (at)
    at->prev = n;
  else
    s->last = n;
  ++s->count;
}

void update_scroll_bar(Form* line) {
  Window* w = line_window(line);
  ScrollHead* s = line->scroll;
  if (!w || !s || w->scroll.vertical_bar != 1) return;
  // The bar counts one line more than the list, so that the new line has a thumb position too: 3
  // lines make a bar of 4. The bar is set up again when that total changes; otherwise the thumb
  // alone moves.
  if (w->scroll.line_count != s->count + 1) show_vertical_bar(*w, s->count + 1);
  set_vertical_thumb(*w, current_position(s));
}

// There is one set of field nodes for all lines, so it is moved onto the rows of the current line.
// The off and display lists move along with the active fields, and a field switched on later is
// then already in place.
void place_line_fields(Form* line) {
  int row = row_of_index(line, line->scroll->index);
  auto place = [&](FormNode* n) {
    for (; n; n = n->next) {
      n->row = row + n->def->line_row;
      n->column = n->def->column;
    }
  };
  place(line->head->first);
  place(line->head->off->first);
  place(line->head->display->first);
}

}  // namespace

void show_lines(Form* line) {
  ScrollHead* s = scroll_head(line);
  if (!s) return;
  // Clearing the whole area first removes old text below the last line when the list is shorter
  // than the area.
  blank_rows(line, line->first_row, line->visible_lines * std::max<int>(line->rows_per_line, 1));
  LineNode* n = s->first_visible;
  for (int i = 0; i <= s->last_index && n && i < line->visible_lines; ++i, n = n->next)
    draw_line(line, n, i);
  update_scroll_bar(line);
}

LineNode* line_at(Form* line, int index) {
  if (!line || !line->scroll || index < 0) return nullptr;
  LineNode* n = line->scroll->first_visible;
  while (n && index-- > 0) n = n->next;
  return n;
}

// Null on the new line, which has no node in the list until store_line links it.
LineNode* current_line(Form* line) {
  if (!line || !line->scroll || line->scroll->state != kLineOnExisting) return nullptr;
  return line_at(line, line->scroll->index);
}

// ---- Changing the list -----------------------------------------------------------

LineNode* append_line(Form* line, const void* record) {
  ScrollHead* s = scroll_head(line);
  if (!s || s->count >= kMaxLines) return nullptr;
  // Taken before linking: a null first_visible reads as count, and count is about to grow.
  int pos = current_position(s), top = top_position(s);
  bool on_new = s->state == kLineOnNew;
  LineNode* n = NewScrollFormNode(line->data_size);
  if (!n) return nullptr;
  // The caller's record must hold at least as many bytes as the node's record, which is data_size
  // but never less than 1.
  if (record) std::memcpy(n->record.data(), record, n->record.size());
  link_before(s, n, nullptr);
  if (s->start)
    s->first_visible = s->first;   // shown from the first line until the area starts
  else
    set_view(line, on_new ? s->count : pos, top);
  return n;
}

// Brings the current line into the field buffers and shows it: fields are placed, then loaded
// through the line handler, or blanked on the new line. Must run after each change of the current
// line, since the buffers otherwise still hold the previous one.
int SetupFormLine(Form* line) {
  ScrollHead* s = scroll_head(line);
  if (!s || !line->head) return kFormFailure;
  place_line_fields(line);
  if (s->state == kLineOnNew) {
    if (!s->pending) {
      s->pending = make_line(line->data_size);
      if (!s->pending) {
        report_out_of_memory("SetupFormLine");
        return kFormFailure;
      }
    } else {
      // A pending record left from an earlier visit to the new line is reused, so it is cleared; a
      // fresh one from make_line is zero already.
      std::memset(s->pending->record.data(), 0, s->pending->record.size());
    }
    blank_form_buffers(line);
  } else if (LineNode* cur = current_line(line); cur && line->line_handler) {
    line->line_handler(line, cur->record, kLineLoad, kLineRecordCode);
  }
  show_all_fields(line);
  return kFormDefault;
}

// Puts an empty line before the current one. The index is not touched: the new node takes over the
// current line's place, and SetupFormLine then loads it.
int insert_line(Form* line) {
  ScrollHead* s = line ? line->scroll : nullptr;
  if (!s || s->state != kLineOnExisting || s->count >= kMaxLines) return kFormFailure;
  LineNode* cur = current_line(line);
  LineNode* n = NewScrollFormNode(line->data_size);
  if (!n || !cur) {
    delete n;
    return kFormFailure;
  }
  link_before(s, n, cur);
  // When the current line is the top one, the view must start at the new node, or the index would
  // still point at the old line and the new one would lie above the view.
  if (s->first_visible == cur) s->first_visible = n;
  show_lines(line);
  return SetupFormLine(line);
}

int delete_line(Form* line) {
  ScrollHead* s = line ? line->scroll : nullptr;
  if (!s || s->state != kLineOnExisting) return kFormFailure;
  LineNode* cur = current_line(line);
  if (!cur) return kFormFailure;
  // Both are saved as numbers because the node they refer to is about to go. After the removal the
  // same pos names the line that followed.
  int pos = current_position(s), top = top_position(s);
  if (s->first_visible == cur) s->first_visible = cur->next;
  if (cur->prev)
    cur->prev->next = cur->next;
  else
    s->first = cur->next;
  if (cur->next)
    cur->next->prev = cur->prev;
  else
    s->last = cur->prev;
  delete cur;
  --s->count;
  // Deleting the last line leaves pos on the new line. Where new lines are barred it steps back:
  // of 5 lines, deleting position 4 leaves count 4 and moves pos to 3. An emptied list stays at
  // position 0, the new line.
  if (pos >= s->count && line->no_new_lines && s->count > 0) pos = s->count - 1;
  top = std::min(top, pos);
  // Otherwise the view would show just the new line. With 10 lines left, last_index 4 and pos and
  // top both 10, top goes back to 6 and four lines show above it.
  if (pos == s->count && top == pos) top = std::max(0, pos - s->last_index);
  set_view(line, pos, top);
  show_lines(line);
  return SetupFormLine(line);
}

// Takes screen coordinates, hence the window's top is added to first_row. The window's left and
// right columns do not count, which leaves a click on a side border or the bar there to others.
bool point_in_line_area(Form* line, int row, int column) {
  Window* w = line ? line_window(line) : nullptr;
  if (!w) return false;
  int base = w->top + line->first_row;
  int rows = line->visible_lines * std::max<int>(line->rows_per_line, 1);
  return row >= base && row < base + rows && column > w->left && column < w->right;
}

// ---- The line area ---------------------------------------------------------------

namespace {

// Copies the line form's buffers into the saved list.
void save_line_values(Form* line) {
  // Fields are matched by id, and the shorter of the two sizes is copied; a saved field with no
  // match in the line form is skipped.
  for (FormNode* saved = line->scroll->saved->first; saved; saved = saved->next)
    if (FormNode* n = find_field(line, saved->def->id))
      std::memcpy(saved->buffer, n->buffer, size_t(std::min(saved->size, n->size)));
}

// Compares the buffers byte by byte with the values from save_line_values, so a value changed and
// then put back exactly counts as unchanged.
bool line_values_changed(Form* line) {
  for (FormNode* saved = line->scroll->saved->first; saved; saved = saved->next)
    if (FormNode* n = find_field(line, saved->def->id))
      if (std::memcmp(saved->buffer, n->buffer, size_t(std::min(saved->size, n->size))) != 0)
        return true;
  return false;
}

// Stores the fields of a changed line: the pending new line is appended.
void store_line(Form* line) {
  ScrollHead* s = line->scroll;
  if (s->state == kLineOnNew) {
    // On a full list, or where new lines are barred, what was typed on the new line is not kept.
    if (!s->pending || !new_lines_allowed(line)) return;
    LineNode* n = s->pending;
    // Ownership moves from pending to the list. Clearing the pointer keeps leave_area from
    // deleting a linked node and makes SetupFormLine allocate another for the next new line.
    s->pending = nullptr;
    if (line->line_handler) line->line_handler(line, n->record, kLineStore, kLineRecordCode);
    link_before(s, n, nullptr);
    // first_visible is null when the new line was the top of the view. The index needs no change,
    // as the appended node sits exactly where the new line was.
    if (!s->first_visible) s->first_visible = n;
    s->state = kLineOnExisting;
  } else if (LineNode* cur = current_line(line); cur && line->line_handler) {
    line->line_handler(line, cur->record, kLineStore, kLineRecordCode);
  }
}

char first_field_id(Form* line) { return line->head->first ? line->head->first->def->id : 0; }
char last_field_id(Form* line) { return line->head->last ? line->head->last->def->id : 0; }

// The line field at a screen position inside a line (row within the line).
char line_field_at(Form* line, int row_in_line, int column) {
  // Field columns count from the window's left edge while the click is a screen column. With left
  // 10, column 5 and width 8 the field takes screen columns 15 to 22.
  Window* w = line_window(line);
  int left = w ? w->left : 0;
  for (FormNode* n = line->head->first; n; n = n->next) {
    if (n->def->line_row != row_in_line) continue;
    if (column >= left + n->column && column < left + n->column + n->width) return n->def->id;
  }
  return 0;
}

bool main_has_other_field(Form* form) {
  for (FormNode* n = form->head->first; n; n = n->next)
    if (n->kind == kKindField) return true;
  return false;
}

// Go keeps the area's loop running, on the same line or another; Leave ends the area, with the
// result code already set.
enum class LineStep { Go, Leave };

// Moves to another line by a key after a line has ended; Leave with the
// result for the form.
LineStep line_key(Form* form, Form* line, int key, int& result, int& leave_key, int depth = 0);

LineStep move_to(Form* line, int pos, int top) {
  int old_top = top_position(line->scroll);
  set_view(line, pos, top);
  // The tops are compared after set_view has clamped them, so a move inside the visible block
  // costs no redraw of the lines.
  if (top_position(line->scroll) != old_top) show_lines(line);
  update_scroll_bar(line);
  return LineStep::Go;
}

// Turns a click into a key or a move. The tests run in order: right button as Esc, the key line on
// row 0, a field of the main form, the scroll bar, then the lines. Clicks that stand for keys go
// back through line_key with a greater depth.
LineStep line_mouse(Form* form, Form* line, int& result, int& leave_key, int depth) {
  ScrollHead* s = line->scroll;
  if (g_mouse.buttons == kButtonRight || g_mouse.buttons == kButtonRightDouble)
    return line_key(form, line, kKeyEsc, result, leave_key, depth + 1);
  if (g_mouse.row == 0) {
    KeyTable* keys = line->keys ? line->keys : form->keys;
    int k = keys ? key_line_click(*keys) : 0;
    return k == 0 ? LineStep::Go : line_key(form, line, k, result, leave_key, depth + 1);
  }
  // The click belongs to the main form, so the area ends and hands the mouse event on unhandled.
  if (field_at_screen(form, g_mouse.row, g_mouse.column)) {
    result = kFormNotHandled;
    return LineStep::Leave;
  }
  Window* w = line_window(line);
  int top = top_position(s);
  if (w && w->scroll.vertical_bar == 1) {
    int bar = scroll_bar_click(*w, g_mouse.row, g_mouse.column);
    // The bar's answer is either a key code from 1024 up, treated as if typed, or a smaller
    // positive thumb position.
    if (bar >= kKeyExtended) return line_key(form, line, bar, result, leave_key, depth + 1);
    if (bar > 0) {
      // Dragging reaches the last line but not the new one. Subtracting the index keeps the cursor
      // on the same screen row where the list's ends permit.
      int target = std::clamp<int>(thumb_line(*w, true, bar), 0, std::max(s->count - 1, 0));
      return move_to(line, target, target - s->index);
    }
  }
  int base = (w ? w->top : 0) + line->first_row;
  int rows = std::max<int>(line->rows_per_line, 1);
  // Splits the click into a line and a row inside it: with base 8 and 2 rows per line, row 13
  // gives offset 5, the third visible line and its second row.
  int offset = g_mouse.row - base;
  if (offset < 0 || offset >= line->visible_lines * rows) {
    plat::beep();
    return LineStep::Go;
  }
  int target = top + offset / rows;
  if (target > s->count) {
    // Beyond the last line only the new line can be reached: from a line of
    // the list the click goes there; on the new line it beeps.
    if (s->state == kLineOnNew) {
      plat::beep();
      return LineStep::Go;
    }
    target = s->count;
  }
  // An empty list is let through even when new lines are barred, because position 0 is then the
  // sole place to be.
  if (target == s->count && s->count > 0 && !new_lines_allowed(line)) {
    plat::beep();
    return LineStep::Go;
  }
  // A click between fields keeps the previous line_field, so the cursor lands in the same field of
  // the clicked line.
  if (char id = line_field_at(line, offset % rows, g_mouse.column)) line->line_field = id;
  return move_to(line, target, top);
}

LineStep line_key(Form* form, Form* line, int key, int& result, int& leave_key, int depth) {
  // Set on every pass, so a click translated into a key reports that key to the form and not the
  // mouse event.
  leave_key = key;
  ScrollHead* s = line->scroll;
  int pos = current_position(s), top = top_position(s);
  int page = std::max<int>(line->visible_lines, 1);
  // line_key and line_mouse call each other, for instance when a key-line click yields a further
  // mouse event; this bounds the chain.
  if (depth > 4) return LineStep::Go;
  if (key == kKeyMouse) return line_mouse(form, line, result, leave_key, depth);
  if (key == kKeyF10 || key == kKeyEsc) {
    result = kFormLeave;
    return LineStep::Leave;
  }
  // Goes to the main form's fields, but stays here when the form has none that could take the
  // cursor.
  if (key == kKeyGreyPlus) {
    if (!main_has_other_field(form)) return LineStep::Go;
    result = kFormNotHandled;
    return LineStep::Leave;
  }
  KeyEntry* entry = line->keys && key > 0 ? find_key_entry(*line->keys, key) : nullptr;
  // Marked entries come before the movement keys below, so a table can redefine those, though not
  // Esc, F10 or the grey plus. Without a handler the key is left to the main form.
  if (entry && entry->mark == 1) {
    if (!entry->handler) {
      result = kFormNotHandled;
      return LineStep::Leave;
    }
    int r = call_key_entry(form, entry->handler, kEventKeyTable, key);
    // Either answer keeps the area running; any other code ends it and becomes the form's result.
    if (r == kFormStay || r == kFormNotHandled) return LineStep::Go;
    result = r;
    return LineStep::Leave;
  }
  switch (key) {
    case kKeyDown:
    case kKeyTab:
    case kKeyEnter:
      // Down keeps the field, to move straight down a column; Tab and Enter start the next line at
      // its first field.
      if (key != kKeyDown) line->line_field = first_field_id(line);
      // store_line has run by now, so a filled-in new line is already an existing one and the move
      // goes on to the next new line. Being here still means nothing was stored.
      if (s->state == kLineOnNew) return LineStep::Go;
      if (pos + 1 >= s->count && !new_lines_allowed(line)) return LineStep::Go;
      return move_to(line, pos + 1, top);
    case kKeyUp:
    case kKeyShiftTab:
      if (key == kKeyShiftTab) line->line_field = last_field_id(line);
      // Moving up from the first line leaves the area, and the main form decides where the key
      // leads.
      if (pos == 0) {
        result = kFormNotHandled;
        return LineStep::Leave;
      }
      return move_to(line, pos - 1, std::min(top, pos - 1));
    case kKeyPgUp:
      if (s->count == 0) break;
      // Both move by a page, so the cursor keeps its screen row: page 5, pos 12 and top 10 give 7
      // and 5. Negative values are clamped to 0 in set_view.
      return move_to(line, std::min(pos - page, s->count - 1), top - page);
    case kKeyPgDn:
      if (s->count == 0 || s->state == kLineOnNew) break;
      // Stops at the last line, not the new one. The top is held back so that the last page is
      // full: with 12 lines, page 5, pos 6 and top 5, the result is pos 11 and top 7.
      pos = std::min(pos + page, s->count - 1);
      return move_to(line, pos, std::min(top + page, std::max(0, s->count - page)));
    case kKeyHome:
    case kKeyCtrlHome:
      if (s->count == 0) break;
      return move_to(line, 0, 0);
    case kKeyEnd:
    case kKeyCtrlEnd:
      if (s->count == 0) break;
      return move_to(line, s->count - 1, std::max(0, s->count - page));
    default:
      break;
  }
  plat::beep();
  return LineStep::Go;
}

// Draws the line just left as a line of the list (or blanks the new line).
void redraw_current(Form* line) {
  ScrollHead* s = line->scroll;
  if (s->state == kLineOnExisting)
    draw_line(line, current_line(line), s->index);
  else
    blank_rows(line, row_of_index(line, s->index), std::max<int>(line->rows_per_line, 1));
}

int leave_area(Form* line, int key, int* result, int code) {
  ScrollHead* s = line->scroll;
  // The unused new line is dropped, but the saved list, the view and line_field stay for the next
  // entry into the area.
  delete s->pending;
  s->pending = nullptr;
  if (result) *result = code;
  return key;
}

}  // namespace

// Runs the area until a key or handler ends it; returns that key and puts the code into *result,
// which may be null. Each round loads a line, runs its fields, calls the exit handler, stores
// changes and then moves by the key.
int run_line_area(Form* form, int* result) {
  Form* line = form ? form->line_form : nullptr;
  ScrollHead* s = line && line->head ? scroll_head(line) : nullptr;
  if (!s) {
    if (result) *result = kFormFailure;
    return 0;
  }
  // True on the first run alone: the view starts at the first line, and from here on append_line
  // keeps the user's position.
  if (s->start) {
    s->start = 0;
    set_view(line, 0, 0);
    show_lines(line);
  }
  if (!s->saved) {
    s->saved = MakeFormFldList(line);
    if (!s->saved) return leave_area(line, 0, result, kFormFailure);
  }
  if (!line->head->first) return leave_area(line, 0, result, kFormFailure);   // nothing to edit
  // On re-entry the cursor returns to the field it left, unless that field has since been switched
  // off.
  if (!line->line_field || !field_is_on(line, line->line_field)) line->line_field = first_field_id(line);
  if (s->click_pending) {
    // A click on the lines from a header field: take the line under it.
    s->click_pending = 0;
    int code = kFormNotHandled, leave_key = kKeyMouse;
    if (line_mouse(form, line, code, leave_key, 0) == LineStep::Leave)
      return leave_area(line, leave_key, result, code);
  }

  bool set_up = true;
  for (;;) {
    if (set_up) {
      if (SetupFormLine(line) == kFormFailure) return leave_area(line, 0, result, kFormFailure);
      if (line->line_entry &&
          call_form_handler(line, line->line_entry, kEventLineEntry, 0) == kFormFailure)
        return leave_area(line, 0, result, kFormFailure);
      // Taken after the entry handler, so values it fills in do not count as changes by the user.
      save_line_values(line);
      if (!set_current_field(line, line->line_field)) line->head->current = line->head->first;
    }
    set_up = true;
    FieldRunEnd end = run_fields(line, true);
    // The line is loaded again from its record; the exit handler and the store are passed over for
    // this round.
    if (end.how == kRunSetupLine) {
      line->line_field = first_field_id(line);
      continue;
    }
    line->line_field = current_field_id(line);
    // Decided before the exit handler runs, so values that handler alters in an unchanged line do
    // not cause a store by themselves in this round.
    bool changed = line_values_changed(line);
    line->line_compare = int16_t(changed ? kLineChanged : kLineUnchanged);
    int answer = line->line_exit
                     ? call_form_handler(line, line->line_exit, kEventLineExit, line->line_compare)
                     : kFormDefault;
    if (answer == kFormFailure) return leave_area(line, end.key, result, kFormFailure);
    if (answer != kFormDefault) {
      // Edited again as it stands; 29000 keeps the field the handler chose.
      if (answer != kFormStay || !line->head->current) line->head->current = line->head->first;
      // Skipping the setup keeps the typed values in the buffers and the saved ones as first
      // loaded, so earlier edits still count as changes next time.
      set_up = false;
      continue;
    }
    // Must come before the redraw, which draws from the record, and before the move, which makes
    // another line current. It also applies when the form is ending, Esc included.
    if (changed) store_line(line);
    redraw_current(line);
    if (end.how == kRunEndForm) {
      if (end.code == kFormFailure) return leave_area(line, end.key, result, kFormFailure);
      if (end.code == kKeyEsc) return leave_area(line, kKeyEsc, result, kFormLeave);
      return leave_area(line, end.key, result, kFormLeave);
    }
    int code = kFormNotHandled, leave_key = end.key;
    if (line_key(form, line, end.key, code, leave_key) == LineStep::Leave)
      return leave_area(line, leave_key, result, code);
    // The chosen field may be off, or the id 0, by the time the next line is set up.
    if (!line->line_field || !field_is_on(line, line->line_field))
      line->line_field = first_field_id(line);
  }
}
