// Selection lists, text pages and the lookup window.
#include "lib/lookup.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/record.h"
#include "lib/dates.h"
#include "lib/dictionary.h"
#include "lib/format.h"
#include "lib/help.h"
#include "lib/keys.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "platform/video.h"

// Read by both functions that open pick windows, so a new value counts for windows opened after it
// is set.
int g_pick_window_type = 4;

// ---- The list -----------------------------------------------------------------

PickList::~PickList() { pick_list_clear(*this); }

// Appends at the end and keeps a copy of the text. The first item added to an empty list also
// becomes `current` and `top`, so a list just filled starts with the bar on its first item. The
// list owns the node: pick_list_clear deletes it, and callers must not.
PickItem* pick_list_add(PickList& list, std::string_view text, int value) {
  auto* item = new PickItem;
  item->text = std::string(text);
  item->value = value;
  item->prev = list.last;
  if (list.last)
    list.last->next = item;
  else
    list.first = item;
  list.last = item;
  if (!list.current) list.current = item;
  if (!list.top) list.top = item;
  ++list.count;
  return item;
}

// Deletes the nodes and leaves the list empty and ready for reuse, so the destructor finds nothing
// to do after an explicit clear. Item pointers held elsewhere are dangling afterwards.
void pick_list_clear(PickList& list) {
  PickItem* item = list.first;
  while (item) {
    // The link must be read before the node that holds it is deleted.
    PickItem* next = item->next;
    delete item;
    item = next;
  }
  list.first = list.last = list.current = list.top = nullptr;
  list.count = 0;
}

// Walks from the first item, so the cost grows with the index. Index 0 is the first item; a
// negative index or one past the end gives null, which draw_all relies on to skip rows.
PickItem* pick_list_item(const PickList& list, int index) {
  if (index < 0) return nullptr;
  PickItem* item = list.first;
  while (item && index-- > 0) item = item->next;
  return item;
}

// Compares addresses, not texts, so two items with the same text keep different indexes. A null or
// foreign pointer gives -1, which start_index turns into 0.
int pick_list_index(const PickList& list, const PickItem* item) {
  int index = 0;
  for (PickItem* p = list.first; p; p = p->next, ++index)
    if (p == item) return index;
  return -1;
}

void draw_pick_item(Window& window, const PickItem& item, uint8_t attribute, int row) {
  int width = window.right - window.left - 1;
  // The text is cut or padded to the full interior, so the bar covers the whole row and a longer
  // text drawn there before is wiped out. With left 10 and right 31 the row is 20 columns wide.
  std::string text = item.text;
  text.resize(size_t(std::max(width, 0)), ' ');
  write_in_window(window, text, row, 1, attribute);
}

// ---- Pick windows ------------------------------------------------------------------

namespace {

// Swaps the foreground and background halves of a text attribute to get the bar's colours: 0x17
// becomes 0x71.
uint8_t inverse(uint8_t attribute) {
  return uint8_t(((attribute & 0x0F) << 4) | ((attribute >> 4) & 0x0F));
}

// Rows shown, the scrolling region and the bar of a pick window whose
// items start at first_row.
void add_pick_scrolling(Window& window, PickList& list, int first_row, int shown) {
  // A list that fits gets neither region nor bar; draw_all tests for the bar before it sets a
  // thumb.
  if (list.count <= shown) return;
  int width = window.right - window.left;
  set_window_scroll_region(window, first_row, 1, first_row + shown - 1, width - 1);
  show_vertical_bar(window, list.count);
}

}  // namespace

// Sizes the window to the list: one row for each item up to kPickShownMax, plus the frame. Five
// items at top 4 give bottom 10 and items on window rows 1 to 5. An empty list still gets one row.
// Returns 1 when the window cannot be opened, otherwise 0.
int open_pick_window(Window& window, int top, int left, int width, int shadow, PickList& list,
                     const char* title) {
  int shown = std::clamp(list.count, 1, kPickShownMax);
  int bottom = top + shown + 1;
  int right = left + width + 1;
  if (open_window(window, g_pick_window_type, top, left, bottom, right, kBoxSingle, shadow, ' ',
                  title) != 0)
    return 1;
  add_pick_scrolling(window, list, 1, shown);
  return 0;
}

// Like open_pick_window, but the width follows the heading, cut at 78 characters, and the items
// start at `first_row`. The caller must pass the same first row, at least 3, to the function that
// runs the list, or the items will not match the scrolling region.
int open_pick_window_with_heading(Window& window, int top, int left, int shadow, int first_row,
                                  PickList& list, const char* title, std::string_view heading) {
  int length = std::min<int>(int(heading.size()), 78);
  int shown = std::clamp(list.count, 1, kPickShownMax);
  // Row 1 takes the heading and row 2 the line under it, so items cannot start above row 3. With
  // top 2 and five items the bottom is 10 and the items fill rows 3 to 7.
  first_row = std::max(first_row, 3);
  int bottom = top + first_row + shown;
  int right = left + length + 2;
  if (open_window(window, g_pick_window_type, top, left, bottom, right, kBoxSingle, shadow, ' ',
                  title) != 0)
    return 1;
  write_in_window(window, heading.substr(0, size_t(length)), 1, 2, window.frame_attr);
  write_in_window(window, std::string(size_t(right - left - 1), char(196)), 2, 1, window.frame_attr);
  add_pick_scrolling(window, list, first_row, shown);
  return 0;
}

namespace {

// The state of a running list.
struct PickRun {
  // The run works with indexes, while the list keeps pointers; draw_all copies the indexes back
  // into `list.current` and `list.top`. Window and list are held by reference and must outlive the
  // run.
  Window& window;
  PickList& list;
  PickDrawFn draw;
  uint8_t normal;
  uint8_t bar;
  int first_row;
  int shown;     // rows holding items
  int top = 0;   // index of the first shown item
  int current = 0;

  // Redraws the shown rows and then brings the thumb and the list's own pointers into line with
  // the indexes. Because of that, a handler or a later run of the same list starts from what is on
  // the screen.
  void draw_all() {
    for (int r = 0; r < shown; ++r) {
      PickItem* item = pick_list_item(list, top + r);
      if (!item) continue;
      draw(window, *item, top + r == current ? bar : normal, first_row + r);
    }
    if (window.scroll.vertical_bar) set_vertical_thumb(window, current);
    list.current = pick_list_item(list, current);
    list.top = pick_list_item(list, top);
  }
  // Every movement ends here. The index is held within the list and the view scrolls just far
  // enough to show it: with 5 rows shown and top 0, moving to index 7 makes top 3. On an empty
  // list nothing is drawn or changed.
  void move_to(int index) {
    if (list.count == 0) return;
    current = std::clamp(index, 0, list.count - 1);
    if (current < top) top = current;
    if (current >= top + shown) top = current - shown + 1;
    draw_all();
  }
  int row() const { return first_row + current - top; }
};

// One key of a list: kPickChosen, kPickCancelled, 1 handled, 0 not a list key.
int pick_key(PickRun& run, int key) {
  switch (key) {
    case kKeyUp: run.move_to(run.current - 1); return 1;
    case kKeyDown: run.move_to(run.current + 1); return 1;
    case kKeyPgUp:
      // The top moves by a page before the bar does, so the bar keeps its place in the window:
      // with 10 rows, top 20 and bar 23 become top 10 and bar 13. Near the start both stop at 0.
      run.top = std::max(0, run.top - run.shown);
      run.move_to(run.current - run.shown);
      return 1;
    case kKeyPgDn:
      // The top stops where the last page is still full. With 25 items, 10 rows, top 10 and bar
      // 12, the top becomes 15 rather than 20, and the bar goes to 22.
      run.top = std::clamp(run.top + run.shown, 0, std::max(0, run.list.count - run.shown));
      run.move_to(run.current + run.shown);
      return 1;
    case kKeyHome: case kKeyCtrlHome: run.move_to(0); return 1;
    case kKeyEnd: case kKeyCtrlEnd: run.move_to(run.list.count - 1); return 1;
    case kKeyEnter:
      // There is nothing to choose in an empty list, so Enter beeps and counts as handled; the
      // caller never gets kPickChosen without an item.
      if (run.list.count == 0) {
        plat::beep();
        return 1;
      }
      run.list.current = pick_list_item(run.list, run.current);
      return kPickChosen;
    case kKeyEsc: return kPickCancelled;
    default: break;
  }
  if (key != kKeyMouse) return 0;
  if (g_mouse.buttons == kButtonRight || g_mouse.buttons == kButtonRightDouble) return kPickCancelled;
  int r = point_in_window(run.window, g_mouse.row, g_mouse.column);
  if (r != kOutsideWindow && r >= run.first_row && r < run.first_row + run.shown) {
    int index = run.top + r - run.first_row;
    if (index >= run.list.count) return 1;
    // A click on the bar's own row chooses, while a click on another row just moves the bar there.
    // Picking with the mouse thus takes two clicks unless the bar is already on the item.
    if (index == run.current) {
      run.list.current = pick_list_item(run.list, run.current);
      return kPickChosen;
    }
    run.move_to(index);
    return 1;
  }
  int bar_key = scroll_bar_click(run.window, g_mouse.row, g_mouse.column);
  // Values from kKeyExtended up are key codes and go through this function again; smaller positive
  // values are places on the bar, which thumb_line turns into an item index.
  if (bar_key >= kKeyExtended) return pick_key(run, bar_key);
  if (bar_key > 0) {
    run.move_to(thumb_line(run.window, true, bar_key));
    return 1;
  }
  // Clicks elsewhere count as handled, so that the callers do not beep at them.
  return 1;
}

// Finds where a run begins: at `start`, or at the list's own current item when that is null. An
// item that is not in the list, or an empty list, gives 0.
int start_index(PickList& list, PickItem* start) {
  int index = pick_list_index(list, start ? start : list.current);
  return index < 0 ? 0 : index;
}

}  // namespace

// Runs a list without a key table until an item is chosen or the list is cancelled. `current_row`
// works both ways: on entry it is the window row where the bar should appear, on return the row
// where it stood, so a caller can reopen the list with the same look.
int pick_from_list(Window& window, PickList& list, PickDrawFn draw, uint8_t normal_attribute,
                   int first_row, PickItem* start, int& current_row) {
  if (!draw) draw = draw_pick_item;
  // The last row inside the frame, counted from the window's top border as row 0.
  int last_row = window.bottom - window.top - 1;
  int shown = std::clamp(std::min(list.count, last_row - first_row + 1), 0, kPickShownMax);
  // The initializers follow the order of PickRun's fields, so a field added or moved there must be
  // matched here and in pick_with_keys.
  PickRun run{window, list, draw, normal_attribute, inverse(normal_attribute), first_row, shown};
  run.current = start_index(list, start);
  // Puts the starting item on the wanted row: item 12 wanted on row 5 of a list starting at row 2
  // gives top 9. The clamp wins near either end of the list, and the bar then lands on another
  // row.
  run.top = std::clamp(run.current - (current_row - first_row), 0, std::max(0, list.count - shown));
  run.move_to(run.current);
  HiddenCursor no_cursor;   // the bar marks the place, as in pick_with_keys
  for (;;) {
    int key = get_key();
    int result = pick_key(run, key);
    if (result == kPickChosen || result == kPickCancelled) {
      current_row = run.row();
      return result;
    }
    if (result == 0) plat::beep();
  }
}

namespace {

// The entries of the blocked key names, with their former states.
struct Blocked {
  int key;
  int16_t enabled;
};

// Takes key names separated by single blanks, sets each one's entry to state 2 and returns what is
// needed to undo it. Names without a code or without an entry in the table are skipped, and a null
// table or null names block nothing.
std::vector<Blocked> block_keys(KeyTable* table, const char* names) {
  std::vector<Blocked> out;
  if (!table || !names) return out;
  std::string_view text(names);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    int code = key_name_code(text.substr(at, end - at));
    KeyEntry* e = code ? find_key_entry(*table, code) : nullptr;
    if (e) {
      // The old state has to be saved before set_key_state overwrites it.
      out.push_back({code, e->enabled});
      set_key_state(*table, code, 2);
    }
    at = end + 1;
  }
  return out;
}

// Goes backwards so that a key named twice gets its true state back: the second saving recorded 2,
// and the first saving, restored last, puts the original back. With a null table the vector is
// empty, so the table is not touched.
void unblock_keys(KeyTable* table, const std::vector<Blocked>& blocked) {
  for (auto it = blocked.rbegin(); it != blocked.rend(); ++it) set_key_state(*table, it->key, it->enabled);
}

}  // namespace

// Runs a list whose keys can also come from a key table. It starts from `list.current` and
// `list.top`, so a second call carries on where the first ended. Help, the F2 menu, F10 and table
// handlers are tried before the list's own keys, so an entry with a handler takes precedence over,
// say, the Down key.
int pick_with_keys(Window& window, PickList& list, PickDrawFn draw, uint8_t attribute,
                   int help_number, KeyTable* key_table, const char* blocked, int first_row,
                   int last_row) {
  if (!draw) draw = draw_pick_item;
  int shown = std::clamp(std::min(list.count, last_row - first_row + 1), 0, kPickShownMax);
  PickRun run{window, list, draw, attribute, inverse(attribute), first_row, shown};
  run.current = start_index(list, nullptr);
  run.top = std::clamp(pick_list_index(list, list.top), 0, std::max(0, list.count - shown));
  run.move_to(run.current);
  std::vector<Blocked> saved = block_keys(key_table, blocked);
  HiddenCursor no_cursor;
  int result = 0;
  // A key chosen in the F2 menu waits here and is handled in the next pass as if typed; 0 means
  // that a key must be read.
  int pending = 0;
  while (result == 0) {
    int key = pending ? pending : get_key();
    pending = 0;
    // Row 0 of the screen is the key line. A click there becomes the key shown at that place and
    // goes on through the tests below; a click between keys is ignored.
    if (key == kKeyMouse && g_mouse.row == 0 && key_table) {
      key = key_line_click(*key_table);
      if (key == 0) continue;
    }
    if (key == kKeyF2 && key_table) {
      pending = options_pop_up(*key_table);
      continue;
    }
    if (key == kKeyF1 || key == kKeyShiftF1) {
      help_key(key, help_number, key_table);
      continue;
    }
    // F10 ends the list with kPickSaved here, without calling a handler from the table. An entry
    // that is not enabled blocks it, but without an entry or a table F10 works.
    if (key == kKeyF10) {
      const KeyEntry* e = key_table ? find_key_entry(*key_table, kKeyF10) : nullptr;
      if (e && e->enabled != 1) {
        plat::beep();
        continue;
      }
      list.current = pick_list_item(list, run.current);
      result = kPickSaved;
      break;
    }
    // Enter and Esc are kept out of the table lookup, so they mean choose and cancel whatever the
    // table holds.
    KeyEntry* e = key_table && key != kKeyEnter && key != kKeyEsc ? find_key_entry(*key_table, key) : nullptr;
    if (e && e->handler && key != kKeyF10) {
      if (e->enabled != 1) {
        plat::beep();
        continue;
      }
      // The handler finds the item under the bar through the list, so the pointer must be up to
      // date before the call.
      list.current = pick_list_item(list, run.current);
      PickKeyContext context{&list, &window, first_row, last_row, run.row(), draw, key_table};
      KeyHandler handler = e->handler;   // the handler may change the table
      int answer = handler(KeyContext{.pick = &context});
      if (answer == kPickEnded) {
        result = kPickEnded;
        break;
      }
      // The handler may have changed the list.
      run.shown = std::clamp(std::min(list.count, last_row - first_row + 1), 0, kPickShownMax);
      // The bar follows `list.current`, which is how a handler moves it. A handler that deletes
      // the current item must set this pointer to a live item or null; null puts the bar on the
      // first item. The top stays where it was as far as the new count allows.
      run.current = std::clamp(start_index(list, nullptr), 0, std::max(0, list.count - 1));
      run.top = std::clamp(run.top, 0, std::max(0, list.count - run.shown));
      run.move_to(run.current);
      continue;
    }
    int r = pick_key(run, key);
    if (r == kPickChosen || r == kPickCancelled) result = r;
    else if (r == 0) plat::beep();
  }
  // All ways out of the loop pass here, so the blocked keys get their states back before the
  // caller sees the table again. A direct return from the loop would leave them blocked.
  unblock_keys(key_table, saved);
  return result;
}

// ---- Text pages ------------------------------------------------------------------------

namespace {

// A block of characters larger than its place on the screen, stored row after row without
// terminators. `view_rows` and `view_columns` give the part shown, `first_row` and `first_column`
// its upper left corner within the text. `highlighted` is a row of the text, not of the view, and
// -1 for none.
struct Page {
  int corner_row = 0, corner_column = 0;
  int view_rows = 0, view_columns = 0;
  int rows = 0, columns = 0;
  std::vector<char> text;
  int first_row = 0, first_column = 0;
  uint8_t text_attribute = 0, highlight_attribute = 0;
  int highlighted = -1;

  // Does no range check; callers test row and column first.
  char* at(int row, int column) { return &text[size_t(row) * size_t(columns) + size_t(column)]; }
  std::string row_text(int row) const {
    return std::string(&text[size_t(row) * size_t(columns)], size_t(columns));
  }
  // A vertical line (character 179) counts as blank, so rows with nothing but column rulings are
  // empty. The cast is needed because a signed char would hold 179 as -77 and the test would not
  // match.
  bool row_empty(int row) const {
    const char* p = &text[size_t(row) * size_t(columns)];
    for (int c = 0; c < columns; ++c)
      if (p[c] != ' ' && uint8_t(p[c]) != 179) return false;
    return true;
  }
  // The last row with text, or -1 on an empty page. It is searched for on each call, so it follows
  // changes to the text without any bookkeeping; scroll_page and find_text use it as their lower
  // limit.
  int last_row() const {
    for (int r = rows - 1; r >= 0; --r)
      if (!row_empty(r)) return r;
    return -1;
  }
  int max_first_column() const { return std::max(0, columns - view_columns); }
  // Scrolls just enough to show the highlighted row: with 10 rows in view from row 0, highlighting
  // row 14 makes row 5 the first. The final clamp keeps the view inside the page, which show_page
  // depends on when it reads `view_rows` rows.
  void keep_highlight_in_view() {
    if (highlighted < 0) return;
    if (highlighted < first_row) first_row = highlighted;
    if (highlighted >= first_row + view_rows) first_row = highlighted - view_rows + 1;
    first_row = std::clamp(first_row, 0, std::max(0, rows - view_rows));
  }
};

std::unique_ptr<Page> g_pages[kMaxPages];

// Page numbers start at 1, and an empty slot is a closed page. The public functions go through
// this check, so a bad or closed number yields their error value instead of a stray access.
Page* page_of(int page) {
  if (page < 1 || page > kMaxPages) return nullptr;
  return g_pages[page - 1].get();
}

}  // namespace

// Makes a blank page and returns its number from 1 up, 0 when all slots are taken, or -1 for a
// size that is not accepted. Nothing appears on the screen until show_page or a function that
// calls it.
int open_page(int corner_row, int corner_column, int view_rows, int view_columns, int rows,
              int columns, uint8_t text_attribute, uint8_t highlight_attribute) {
  int slot = -1;
  for (int i = 0; i < kMaxPages; ++i)
    if (!g_pages[i]) {
      slot = i;
      break;
    }
  if (slot < 0) return 0;
  // The factors are widened before they are multiplied, so a large page cannot overflow an int and
  // slip under the limit of 4 MiB.
  if (rows <= 0 || columns <= 0 || size_t(rows) * size_t(columns) > 4u * 1024 * 1024) return -1;
  auto p = std::make_unique<Page>();
  p->corner_row = corner_row;
  p->corner_column = corner_column;
  // The view is never larger than the page nor smaller than one cell, which keeps the rows and
  // columns read by show_page within the text.
  p->view_rows = std::max(1, std::min(view_rows, rows));
  p->view_columns = std::max(1, std::min(view_columns, columns));
  p->rows = rows;
  p->columns = columns;
  p->text.assign(size_t(rows) * size_t(columns), ' ');
  p->text_attribute = text_attribute;
  p->highlight_attribute = highlight_attribute;
  g_pages[slot] = std::move(p);
  return slot + 1;
}

void close_page(int page) {
  if (page_of(page)) g_pages[page - 1].reset();
}

// Writes into the stored page; show_page brings it to the screen. Text running past the right edge
// is cut, and the part that fits is still written although the answer is kPageOutside: 8
// characters at column 75 of 80 leave 5 on the page.
int put_page_text(int page, int row, int column, std::string_view text) {
  Page* p = page_of(page);
  if (!p || row < 0 || row >= p->rows || column < 0 || column >= p->columns) return kPageOutside;
  size_t n = std::min(text.size(), size_t(p->columns - column));
  std::memcpy(p->at(row, column), text.data(), n);
  return n < text.size() ? kPageOutside : 0;
}

int put_char(int page, int row, int column, char character) {
  Page* p = page_of(page);
  if (!p || row < 0 || row >= p->rows || column < 0 || column >= p->columns) return kPageOutside;
  *p->at(row, column) = character;
  return 0;
}

int fill_row(int page, int row, char character) {
  Page* p = page_of(page);
  if (!p || row < 0 || row >= p->rows) return kPageOutside;
  std::memset(p->at(row, 0), character, size_t(p->columns));
  return 0;
}

int fill_column(int page, int column, char character) {
  Page* p = page_of(page);
  if (!p || column < 0 || column >= p->columns) return kPageOutside;
  for (int r = 0; r < p->rows; ++r) *p->at(r, column) = character;
  return 0;
}

// Draws the visible part from the stored text. The highlight belongs to a row of the text, so it
// scrolls along with it and simply does not show when its row is out of view.
void show_page(int page) {
  Page* p = page_of(page);
  if (!p) return;
  for (int r = 0; r < p->view_rows; ++r) {
    int row = p->first_row + r;
    std::string_view text(p->at(row, p->first_column), size_t(p->view_columns));
    uint8_t attribute = row == p->highlighted ? p->highlight_attribute : p->text_attribute;
    write_text_at(p->corner_row + r, p->corner_column, text, attribute);
  }
}

void highlight_page_row(int page, int row, bool on) {
  Page* p = page_of(page);
  if (!p || row < 0 || row >= p->rows) return;
  if (on) {
    p->highlighted = row;
    // Turning a highlight on replaces the earlier one and scrolls to it. Turning it off takes
    // effect just when `row` is the highlighted one, so clearing an old row leaves the present
    // highlight alone.
    p->keep_highlight_in_view();
  } else if (p->highlighted == row) {
    p->highlighted = -1;
  }
  show_page(page);
}

// Up, Down and the page keys move the highlight and take the view along; the other keys shift the
// view sideways. A move past the text is refused with kPageBeyond and changes nothing. Keys not
// listed give 0 without a redraw.
int scroll_page(int page, int key) {
  Page* p = page_of(page);
  if (!p) return kPageOutside;
  int last = p->last_row();
  // Without a highlight the first visible row counts as the starting point, so the first Down on a
  // fresh page highlights row 1, not row 0.
  int h = p->highlighted < 0 ? p->first_row : p->highlighted;
  switch (key) {
    case kKeyUp:
    case kKeyPgUp: {
      int to = h - (key == kKeyUp ? 1 : p->view_rows);
      // Page Up does not stop at the first row but is refused when a full page is not available:
      // from row 5 with 10 rows in view the target would be -5. Page Down treats the last row of
      // text the same way.
      if (to < 0) return kPageBeyond;
      p->highlighted = to;
      if (key == kKeyPgUp) p->first_row = std::max(0, p->first_row - p->view_rows);
      break;
    }
    case kKeyDown:
    case kKeyPgDn: {
      int to = h + (key == kKeyDown ? 1 : p->view_rows);
      if (to > last) return kPageBeyond;
      p->highlighted = to;
      // This may run past the end of the page for a moment; keep_highlight_in_view below pulls it
      // back before anything is drawn.
      if (key == kKeyPgDn) p->first_row += p->view_rows;
      break;
    }
    case kKeyLeft: p->first_column = std::max(0, p->first_column - 1); break;
    case kKeyRight: p->first_column = std::min(p->max_first_column(), p->first_column + 1); break;
    case kKeyCtrlLeft: p->first_column = std::max(0, p->first_column - p->view_columns); break;
    case kKeyCtrlRight:
      p->first_column = std::min(p->max_first_column(), p->first_column + p->view_columns);
      break;
    case kKeyHome: p->first_column = 0; break;
    case kKeyEnd: p->first_column = p->max_first_column(); break;
    default: return 0;
  }
  p->keep_highlight_in_view();
  show_page(page);
  return 0;
}

// Binary search in the `length` characters from `column`. The rows from 0 to the last with text
// must be in ascending byte order there, or the result means nothing. An answer of 0 means the
// first row at or after the text was highlighted, not that it matches.
int find_text(int page, std::string_view text, int column, int length) {
  Page* p = page_of(page);
  if (!p || column < 0 || length <= 0 || column + length > p->columns) return kPageOutside;
  int last = p->last_row();
  if (last < 0) return kPageBeyond;
  std::string wanted(text.substr(0, size_t(length)));
  // A short text is padded because the rows are blank-padded too; the comparison then runs over
  // equal lengths.
  wanted.resize(size_t(length), ' ');
  auto key_of = [&](int row) { return std::string_view(p->at(row, column), size_t(length)); };
  // Texts before the first row or after the last one leave the highlight as it is. This test also
  // ensures that the last row is not less than the wanted text, so the loop below has an answer to
  // find.
  if (wanted < key_of(0) || wanted > key_of(last)) return kPageBeyond;
  int lo = 0, hi = last;
  // `hi` stays on a row not less than the wanted text, and rows before `lo` are less. For rows A,
  // C, E and wanted D, the middle row C is less, so `lo` becomes 2 and E is highlighted.
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (key_of(mid) < wanted) lo = mid + 1;
    else hi = mid;
  }
  p->highlighted = lo;
  p->keep_highlight_in_view();
  show_page(page);
  return 0;
}

int page_highlighted_row(int page) {
  Page* p = page_of(page);
  return p ? p->highlighted : -1;
}
int page_first_row(int page) {
  Page* p = page_of(page);
  return p ? p->first_row : 0;
}
int page_first_column(int page) {
  Page* p = page_of(page);
  return p ? p->first_column : 0;
}
// The answer -1 stands for a page without text as well as for a page number not in use.
int page_last_row(int page) {
  Page* p = page_of(page);
  return p ? p->last_row() : -1;
}
// The row comes back at the page's full width, with its trailing blanks; a bad page or row gives
// an empty string.
std::string page_row_text(int page, int row) {
  Page* p = page_of(page);
  if (!p || row < 0 || row >= p->rows) return {};
  return p->row_text(row);
}

// ---- Lookup window -------------------------------------------------------------------


namespace {

// Seven rows leave exactly one for records: two for the frame, two for titles and their line, and
// two for the separator and the search row.
constexpr int kMinLookupRows = 7;
constexpr int kStatRecordCount = 6;   // offset of the record count in the Stat answer

// One row of the body: the record's position and its formatted text.
struct LookupRow {
  uint32_t position = 0;
  std::string text;
};

// The key column the search edits: where the current key's first segment
// lies in the record and how it is typed.
struct SearchKey {
  int offset = 0;
  int size = 0;
  std::string format;
  bool numeric = false;
};

// Everything a running lookup knows. All reads share the descriptor's record buffer, this key
// buffer and the file's one position, so after any read those describe the record read last, not
// the one under the bar. Code that needs the bar's record must call load_highlighted first.
struct LookupRun {
  LookupDescriptor& d;
  KeyTable* table = nullptr;
  int help_number = 0;
  bool browse_only = false;
  bool text_browse = false;
  ScopedWindow window;
  int height = 0, width = 0;        // outer size
  int body_rows = 0;                // rows of records shown
  int inner = 0;                    // interior columns
  std::vector<LookupColumn> columns;
  int row_width = 0;
  std::string titles;
  std::vector<LookupRow> rows;
  int bar = 0;                      // index into rows
  int view_column = 0;              // first row position shown
  int32_t record_count = 0;
  int32_t ordinal = -1;             // ordinal of rows[0] in the key order, -1 unknown
  SearchKey search;
  uint8_t normal = 0, frame = 0, highlight = 0;
  std::vector<uint8_t> key = std::vector<uint8_t>(kKeyBufferLength, 0);

  explicit LookupRun(LookupDescriptor& descriptor) : d(descriptor) {}

  // A read through the current key; with a record prefix the first and
  // last records are those of the prefix, and a record past them is the
  // end of the file.
  int read(int op) {
    const std::string_view prefix = d.record_prefix;
    if (prefix.empty()) return read_record(d.record_length, d.record, key.data(), d.handle, op);
    if (op == kOpGetFirst || op == kOpGetLast) {
      // The filler makes the prefix the lowest or highest possible key of its group: for "AB" the
      // key is 41 42 00 00... for the first record and 41 42 FF FF... for the last, each paired
      // with the matching inequality read below.
      std::fill(key.begin(), key.end(), op == kOpGetFirst ? 0x00 : 0xFF);
      std::memcpy(key.data(), prefix.data(), std::min(prefix.size(), key.size()));
      op = op == kOpGetFirst ? kOpGetGreaterOrEqual : kOpGetLessOrEqual;
    }
    int status = read_record(d.record_length, d.record, key.data(), d.handle, op);
    // The prefix is compared with the start of the record itself, so it must lie at offset 0
    // there. A record that fails the test has already replaced the buffer's contents.
    if (status == 0 && (size_t(d.record_length) < prefix.size() ||
                        std::memcmp(d.record, prefix.data(), prefix.size()) != 0))
      status = kStatusEndOfFile;
    return status;
  }
  // Reads a record by its position, whose four bytes go at the start of the key buffer. It makes
  // that record the file's position, from which Get Next and Get Previous carry on. The prefix
  // test applies here too.
  int read_direct(uint32_t position) {
    std::fill(key.begin(), key.end(), 0);
    std::memcpy(key.data(), &position, 4);
    return read(kOpGetDirect);
  }
  // Must be called right after the read it belongs to, while the file still stands on that record.
  uint32_t take_position() {
    uint32_t p = 0;
    record_position(p, d.handle, kPositionTake);
    return p;
  }
};

// ---- Formatting a row ---------------------------------------------------------------

std::string fit(std::string text, int width) {
  text.resize(size_t(std::max(width, 0)), ' ');
  return text;
}

// Turns one field of the record into text. Each way out returns exactly `display_width`
// characters, which format_row needs to keep its columns in place. A field that does not lie
// wholly within the record shows as blanks.
std::string column_value(const LookupColumn& c, const uint8_t* record, int record_length) {
  if (c.offset < 0 || c.size <= 0 || c.offset + c.size > record_length)
    return std::string(size_t(c.display_width), ' ');
  const uint8_t* p = record + c.offset;
  if (format_is_date(c.format)) return fit(c.size >= 4 ? date_text(get_i32(p)) : "", c.display_width);
  if (!format_is_numeric(c.format)) {
    if (c.size == 1) return fit(std::string(1, p[0] ? char(p[0]) : ' '), c.display_width);
    // The scan leaves out the last byte, which usually holds the terminator, and the next line
    // adds it if it is text after all. A 4-byte field with ABCD gives n = 3 and then 4; one with
    // AB and a zero stops at 2.
    size_t n = 0;
    while (n + 1 < size_t(c.size) && p[n]) ++n;
    if (n + 1 == size_t(c.size) && p[n]) ++n;   // a text without its zero
    return fit(field_display_text(std::string(reinterpret_cast<const char*>(p), n), c.format, kEmptyBlank),
               c.display_width);
  }
  FieldFormat f;
  parse_format(c.format, f);
  std::string number;
  // The size decides how a number is stored: one byte is unsigned, two an integer, eight a double.
  // Four bytes are a float or an integer depending on the format's type letter. Other sizes show
  // as blanks.
  switch (c.size) {
    case 1: number = std::to_string(int(p[0])); break;
    case 2: number = std::to_string(get_i16(p)); break;
    case 4:
      if (f.value_type == 'f') {
        float x;
        // Copied instead of read through a pointer, because a field may start at any byte of the
        // record.
        std::memcpy(&x, p, 4);
        number = number_text(double(x), f.decimals);
      } else {
        number = std::to_string(get_i32(p));
      }
      break;
    case 8: {
      double x;
      std::memcpy(&x, p, 8);
      number = number_text(x, f.decimals);
      break;
    }
    default: return std::string(size_t(c.display_width), ' ');
  }
  return fit(format_number(c.format, number), c.display_width);
}

std::string format_row(const LookupRun& run) {
  if (run.text_browse) {
    int length = std::min(run.row_width, std::max(0, run.d.record_length - 4));
    std::string text;
    for (int i = 0; i < length; ++i) {
      // The text starts after the record's first four bytes, which find_search_key treats as the
      // number to search by, and ends at a zero byte or at the row's width.
      uint8_t ch = run.d.record[4 + i];
      if (!ch) break;
      text += char(ch);
    }
    return fit(text, run.row_width);
  }
  std::string row(size_t(run.row_width), ' ');
  for (const LookupColumn& c : run.columns) {
    std::string value = column_value(c, run.d.record, run.d.record_length);
    // The value is as long as the stretch it replaces, so the row keeps its width and the columns
    // after it stay aligned with the titles.
    row.replace(size_t(c.start), value.size(), value);
  }
  return row;
}

// ---- Columns from the dictionary ------------------------------------------------------

// "dBudget[3]" -> "dBudget", 3.
void split_column_name(std::string_view name, std::string& base, int& occurrence) {
  occurrence = 0;
  size_t open = name.find('[');
  if (open == std::string_view::npos) {
    base = std::string(name);
    return;
  }
  base = std::string(name.substr(0, open));
  occurrence = std::atoi(std::string(name.substr(open + 1)).c_str());
}

// Looks up each named column of the lookup's file in the dictionary and appends what the display
// needs. A null name ends the list early. The first column that cannot be read stops the loop, but
// the dictionary is still closed before the error is returned.
int load_columns(LookupRun& run, std::initializer_list<const char*> names) {
  int dict = 0;
  if (open_file(dict, file_path(kFileDBCL), kDictRecordLength, kOpenReadOnly, 0) != 0)
    return kLookupDictionaryOpen;
  const char* table = file_name(run.d.file_number);
  int status = 0;
  for (const char* name : names) {
    if (!name) break;
    std::string base;
    int occurrence = 0;
    split_column_name(name, base, occurrence);
    DictColumn dc;
    if (read_column(dict, table, base, occurrence, dc) != 0) {
      status = kLookupDictionary;
      break;
    }
    LookupColumn c;
    c.title = trim(std::string_view(dc.caDisplayName), 3);
    c.format = trim(std::string_view(dc.caFormat), 3);
    c.display_width = display_width(c.format);
    // Dates take 8 columns whatever width their format gives.
    if (format_is_date(c.format)) c.display_width = 8;
    c.title_width = int(c.title.size());
    c.size = dc.iWidth;
    c.offset = dc.iOffset;
    run.columns.push_back(c);
  }
  close_file(dict);
  return status;
}

// Gives each column the wider of title and value plus three blanks, one before and two after, and
// centres the narrower of the two. A 4-character title over a 10-character value at position 0
// starts at 4, the value at 1, and the next column at 13. Titles are laid into one string that
// scrolls together with the rows.
void lay_out_columns(LookupRun& run) {
  int at = 0;
  run.titles.clear();
  for (LookupColumn& c : run.columns) {
    int wide = std::max(c.title_width, c.display_width);
    int column_width = wide + 3;
    c.title_start = at + 1 + (wide - c.title_width) / 2;
    c.start = at + 1 + (wide - c.display_width) / 2;
    c.end = at + column_width;
    at = c.end;
  }
  run.row_width = at;
  run.titles.assign(size_t(at), ' ');
  for (const LookupColumn& c : run.columns) run.titles.replace(size_t(c.title_start), c.title.size(), c.title);
}

// The current key's first segment (from Stat) and the column that shows it.
void find_search_key(LookupRun& run) {
  run.search = SearchKey{};
  uint8_t stat[kStatBufferTotal] = {};
  int key_offset = 0, key_size = 0;
  if (file_statistics(run.d.handle, stat) == 0) {
    run.record_count = get_i32(stat + kStatRecordCount);
    // A caller that leaves the key count at 0 gets it filled in here; Shift-F9 needs it to decide
    // whether there is another key.
    if (run.d.key_count <= 0) run.d.key_count = get_i16(stat + 4);   // the file's keys
    int length = stat_data_length(stat);
    // The Stat answer has a 16-byte file part followed by 16 bytes for each key segment, so 64
    // bytes mean three segments.
    int segments = std::max(0, (length - 16) / 16);
    int key_number = 0;
    bool first = true;
    for (int i = 0; i < segments && 16 + 16 * i + 16 <= kStatBufferSize; ++i) {
      const uint8_t* seg = stat + 16 + 16 * i;
      int flags = get_i16(seg + 4);
      if (key_number == run.d.current_key && first) {
        // Stat counts positions from 1, record offsets here count from 0.
        key_offset = get_i16(seg) - 1;
        key_size = get_i16(seg + 2);
        first = false;
      }
      // A segment without the segmented flag is the last of its key, so the number moves on after
      // it. If key 0 has two segments, the flag is set on the first and clear on the second, and
      // key 1 starts with the third. `first` keeps later segments of the current key from
      // replacing its start.
      if (!(flags & kKeySegmented)) ++key_number;
    }
  }
  // In text browsing the search works on the 4-byte number at the start of the record, whatever
  // the statistics say about the key.
  if (run.text_browse) {
    run.search = {0, 4, "%10ld", true};
    return;
  }
  // A shown column that starts where the key starts lends its format to the search, so the user
  // types the value as it is displayed. Without one the key is typed as plain text of at most 60
  // characters; if no key was found either, the size stays 0 and run_search refuses.
  for (const LookupColumn& c : run.columns)
    if (c.offset == key_offset) {
      run.search = {c.offset, c.size, c.format, format_is_numeric(c.format)};
      return;
    }
  if (key_size > 0) run.search = {key_offset, key_size, "%-" + std::to_string(std::min(key_size, 60)) + "s", false};
}

// ---- Drawing --------------------------------------------------------------------------

void draw_header(LookupRun& run) {
  if (run.text_browse) return;
  // The start is limited to the string's length because substr throws when it lies beyond the end.
  std::string titles = run.titles.substr(std::min(run.titles.size(), size_t(run.view_column)));
  write_in_window(*run.window, fit(titles, run.inner), 1, 1, run.frame);
  write_in_window(*run.window, std::string(size_t(run.inner), char(196)), 2, 1, run.frame);
}

// The first window row with records: text browsing has no title row and line above it.
int body_top(const LookupRun& run) { return run.text_browse ? 1 : 3; }

// Draws all body rows, including those without a record, so that a short page wipes out what a
// longer one left. The vertical thumb moves just when the place of the page in the key order is
// known, which it is not after a search.
void draw_body(LookupRun& run) {
  for (int r = 0; r < run.body_rows; ++r) {
    std::string text;
    if (r < int(run.rows.size()))
      text = run.rows[size_t(r)].text.substr(std::min(run.rows[size_t(r)].text.size(), size_t(run.view_column)));
    uint8_t attribute = r == run.bar && r < int(run.rows.size()) ? run.highlight : run.normal;
    write_in_window(*run.window, fit(text, run.inner), body_top(run) + r, 1, attribute);
  }
  if (run.window->scroll.vertical_bar && run.ordinal >= 0)
    set_vertical_thumb(*run.window, std::clamp<int32_t>(run.ordinal + run.bar, 0, std::max(0, run.record_count - 1)));
  if (run.window->scroll.horizontal_bar) set_horizontal_thumb(*run.window, run.view_column);
}

void draw_frame_parts(LookupRun& run) {
  int separator = run.height - 3;
  std::string line(size_t(run.width), char(196));
  line.front() = char(195);
  line.back() = char(180);
  write_in_window(*run.window, line, separator, 0, run.frame);
  write_in_window(*run.window, fit("Search :", run.inner), run.height - 2, 1, run.normal);
  // Both bars are taken away first because a refill may have changed the record count, and a bar
  // that is no longer needed must go.
  remove_scroll_bars(*run.window);
  if (run.record_count > run.body_rows) show_vertical_bar(*run.window, run.record_count);
  // The horizontal bar has one position for each possible view column, 0 included: a 100-column
  // row in a 70-column window gives 31.
  if (run.row_width > run.inner) show_horizontal_bar(*run.window, run.row_width - run.inner + 1);
}

void redraw(LookupRun& run) {
  draw_header(run);
  draw_body(run);
}

// ---- Reading pages --------------------------------------------------------------------

// Fills the page starting with the record `op` reads (the key buffer set
// by the caller); returns the status of that first read.
int fill_page(LookupRun& run, int op) {
  run.rows.clear();
  run.bar = 0;
  int status = run.read(op);
  while (status == 0 && int(run.rows.size()) < run.body_rows) {
    run.rows.push_back({run.take_position(), format_row(run)});
    // Leaves before reading one record too many, so the file and the record buffer stay on the
    // page's last row.
    if (int(run.rows.size()) == run.body_rows) break;
    status = run.read(kOpGetNext);
  }
  // Running out of records partway is not an error: a short page gives 0, and a status comes back
  // just when not even one row was read.
  return run.rows.empty() ? status : 0;
}

void fill_first(LookupRun& run) {
  std::fill(run.key.begin(), run.key.end(), 0);
  fill_page(run, kOpGetFirst);
  run.ordinal = 0;
}

// Reads backwards from the last record and inserts each one in front, so the rows end up in key
// order with the bar on the last. With 100 records and 10 rows the page starts at ordinal 90.
void fill_last(LookupRun& run) {
  std::fill(run.key.begin(), run.key.end(), 0);
  run.rows.clear();
  int status = run.read(kOpGetLast);
  while (status == 0 && int(run.rows.size()) < run.body_rows) {
    run.rows.insert(run.rows.begin(), {run.take_position(), format_row(run)});
    if (int(run.rows.size()) == run.body_rows) break;
    status = run.read(kOpGetPrevious);
  }
  run.bar = std::max(0, int(run.rows.size()) - 1);
  run.ordinal = std::max(0, run.record_count - int(run.rows.size()));
}

// Moves the bar down by n rows, reading further records past the page's
// end (Get Direct on the last row, then Get Next).
void step_down(LookupRun& run, int n) {
  if (run.rows.empty()) return;
  int last = int(run.rows.size()) - 1;
  int target = run.bar + n;
  if (target <= last) {
    run.bar = target;
    return;
  }
  // Just as many records are read as the bar would go past the page. With 10 rows and the bar on
  // index 3, Page Down aims at 13, so four records are read, four rows leave at the top, and the
  // bar ends on index 9.
  int need = target - last;
  // The file may stand on any record by now, for instance one read for a key handler, so the last
  // row is read again to give Get Next its starting point.
  if (run.read_direct(run.rows.back().position) == 0) {
    for (int i = 0; i < need; ++i) {
      if (run.read(kOpGetNext) != 0) break;
      run.rows.push_back({run.take_position(), format_row(run)});
      if (int(run.rows.size()) > run.body_rows) {
        run.rows.erase(run.rows.begin());
        // The first row has gone, so the page starts one record further on; an unknown ordinal
        // stays unknown.
        if (run.ordinal >= 0) ++run.ordinal;
      }
    }
  }
  run.bar = std::min(target, int(run.rows.size()) - 1);
  if (int(run.rows.size()) > run.body_rows) run.bar = int(run.rows.size()) - 1;
}

void step_up(LookupRun& run, int n) {
  if (run.rows.empty()) return;
  int target = run.bar - n;
  if (target >= 0) {
    run.bar = target;
    return;
  }
  // The mirror of step_down: the missing records are read backwards from the first row. From bar 3
  // a page of 10 aims at -7 and needs seven records, after which the bar stands on index 0. If the
  // file starts sooner, the bar goes to index 0 as well.
  int need = -target;
  int got = 0;
  if (run.read_direct(run.rows.front().position) == 0) {
    for (int i = 0; i < need; ++i) {
      if (run.read(kOpGetPrevious) != 0) break;
      run.rows.insert(run.rows.begin(), {run.take_position(), format_row(run)});
      ++got;
      if (run.ordinal > 0) --run.ordinal;
      // A row is dropped at the bottom once the page is overfull, so a page that was short grows
      // first.
      if (int(run.rows.size()) > run.body_rows) run.rows.pop_back();
    }
  }
  run.bar = std::max(0, target + got);
}

// Reads the page again from its first row (after a key handler changed
// records); the first record when that row is gone.
void refill(LookupRun& run) {
  // Bar, ordinal and first position are saved first because filling the page resets the bar and
  // discards the rows. The bar returns to the same row number, not necessarily the same record,
  // since records may have been added or removed.
  int bar = run.bar;
  int32_t ordinal = run.ordinal;
  uint32_t first = run.rows.empty() ? 0 : run.rows.front().position;
  std::fill(run.key.begin(), run.key.end(), 0);
  // fill_page does the Get Direct itself, so the position is laid into the key buffer here instead
  // of going through read_direct.
  std::memcpy(run.key.data(), &first, 4);
  if (first == 0 || fill_page(run, kOpGetDirect) != 0 || run.rows.empty()) {
    fill_first(run);
  } else {
    run.ordinal = ordinal;
  }
  uint8_t stat[kStatBufferTotal] = {};
  if (file_statistics(run.d.handle, stat) == 0) run.record_count = get_i32(stat + kStatRecordCount);
  run.bar = std::clamp(bar, 0, std::max(0, int(run.rows.size()) - 1));
}

// The key buffer for a typed search text.
void search_key_bytes(LookupRun& run, std::string_view text) {
  std::fill(run.key.begin(), run.key.end(), 0);
  const SearchKey& s = run.search;
  // A number must be stored with the field's own size and type, because the file compares the
  // key's bytes by that type. A size not handled below leaves the key at zero.
  if (s.numeric) {
    std::string t = trim(text, 3);
    double x = std::atof(t.c_str());
    if (s.size == 2) {
      int16_t v = int16_t(x);
      std::memcpy(run.key.data(), &v, 2);
    } else if (s.size == 4 && s.format.find('f') != std::string::npos) {
      float v = float(x);
      std::memcpy(run.key.data(), &v, 4);
    } else if (s.size == 4) {
      int32_t v = int32_t(x);
      std::memcpy(run.key.data(), &v, 4);
    } else if (s.size == 8) {
      std::memcpy(run.key.data(), &x, 8);
    }
    return;
  }
  // The last byte stays zero as the terminator, and the rest is filled with blanks: for a 5-byte
  // key AB becomes AB, two blanks and a zero.
  int room = std::max(0, std::min<int>(s.size, kKeyBufferLength) - 1);
  std::string t(text.substr(0, size_t(room)));
  t.resize(size_t(room), ' ');
  std::memcpy(run.key.data(), t.data(), t.size());
}

// Looks for the text with Get Greater or Equal; past the last record the
// bar goes to the last record.
void search_for(LookupRun& run, std::string_view text) {
  search_key_bytes(run, text);
  int status = fill_page(run, kOpGetGreaterOrEqual);
  // The place in the key order is unknown after a search. This must come before fill_last, which
  // does know it and sets it again.
  run.ordinal = -1;
  if (status != 0 || run.rows.empty()) fill_last(run);
}

// The search edit at the "Search :" row, starting with the typed character.
void run_search(LookupRun& run, int first_key) {
  // With a record prefix the search is refused, because the typed key would take the place of the
  // one built from the prefix. It is also refused when no search key was found.
  if (run.search.size <= 0 || !run.d.record_prefix.empty()) {
    plat::beep();
    return;
  }
  std::string format = run.search.format;
  // The label ends before window column 10, where the edit starts; the rest of the interior is the
  // room for typing.
  int width = std::min(display_width(format), run.inner - 10);
  if (width <= 0) {
    plat::beep();
    return;
  }
  // A format too wide for the window is replaced by plain text of the available width. This
  // affects the editing alone: search_key_bytes still converts by `run.search`.
  if (display_width(format) > width) format = "%-" + std::to_string(width) + "s";
  // The buffer starts zeroed, so the typed character is already a terminated text when the edit
  // begins, and the string_view made from it below finds its end.
  std::vector<char> value(size_t(display_width(format)) + 2, 0);
  value[0] = char(first_key);
  int row = run.window->top + run.height - 2;
  int column = run.window->left + 10;
  set_cursor_position(row, column);
  cursor_shape(kCursorNormal);
  static const int exits[] = {kKeyEsc, 0};
  int key = edit_field(std::span<char>(value.data(), value.size()), format, exits, 0, -1);
  cursor_shape(kCursorHidden);
  write_in_window(*run.window, fit("Search :", run.inner), run.height - 2, 1, run.normal);
  if (key == kKeyEsc) return;
  search_for(run, std::string_view(value.data()));
}

// ---- Keys -----------------------------------------------------------------------------

// A fixed facility's handler (help, calculator): the table's entry or the
// default one.
KeyHandler facility_handler(KeyTable* table, int key) {
  if (table) {
    const KeyEntry* e = find_key_entry(*table, key);
    // An entry that has a handler but is switched off gives null and not the default, so a table
    // can really disable the facility.
    if (e && e->handler) return e->enabled == 1 ? e->handler : nullptr;
  }
  KeyTable defaults;
  start_key_table(defaults);
  const KeyEntry* e = find_key_entry(defaults, key);
  return e ? e->handler : nullptr;
}

// The highlighted record into the descriptor's buffer.
bool load_highlighted(LookupRun& run) {
  // Needed before the record buffer is handed out, as paging leaves another record in it. False
  // means that there are no rows or that the record could not be read.
  if (run.rows.empty()) return false;
  return run.read_direct(run.rows[size_t(run.bar)].position) == 0;
}

// The main loop runs while it gets kGoOn. kEndChosen makes lookup keep the highlighted record;
// kEndNone makes it put everything back.
enum { kGoOn = 0, kEndNone = 1, kEndChosen = 2 };

int lookup_key(LookupRun& run, int key);

int call_table_handler(LookupRun& run, KeyEntry& e) {
  if (e.enabled != 1) {
    plat::beep();
    return kGoOn;
  }
  // The answer is not tested, so a handler also runs on an empty list; the buffer then holds no
  // highlighted record.
  load_highlighted(run);
  LookupKeyContext context{&run.d, run.table};
  KeyHandler handler = e.handler;   // the handler may change the table
  // A nonzero answer has the page and the record count read again. The frame parts follow because
  // a new count may bring a scroll bar or remove it, and the redraw below sets the thumb.
  if (handler(KeyContext{.lookup = &context}) != 0) {
    refill(run);
    draw_frame_parts(run);
  }
  redraw(run);
  return kGoOn;
}

int mouse_key(LookupRun& run) {
  if (g_mouse.buttons == kButtonRight || g_mouse.buttons == kButtonRightDouble) return kEndNone;
  if (g_mouse.row == 0 && run.table) {
    int key = key_line_click(*run.table);
    return key ? lookup_key(run, key) : kGoOn;
  }
  int r = point_in_window(*run.window, g_mouse.row, g_mouse.column);
  // Turns the window row into an index into the page; the title rows give a negative index and
  // fall through to the scroll bar test.
  int index = r - body_top(run);
  if (r != kOutsideWindow && index >= 0 && index < run.body_rows) {
    if (index >= int(run.rows.size())) return kGoOn;
    // As in the pick lists, a click on the bar counts as Enter, which in browse-only mode means
    // the F9 handler.
    if (index == run.bar) return lookup_key(run, kKeyEnter);
    run.bar = index;
    draw_body(run);
    return kGoOn;
  }
  int bar_key = scroll_bar_click(*run.window, g_mouse.row, g_mouse.column);
  if (bar_key >= kKeyExtended) return lookup_key(run, bar_key);
  return kGoOn;
}

// Handles one key and tells the main loop whether to go on. Cases that change the page or view
// leave the switch by break and share the redraw at the end; the others return at once. Clicks,
// menu choices and scroll bars come back through here as keys.
int lookup_key(LookupRun& run, int key) {
  int page = std::max(1, run.body_rows);
  // The furthest the view can shift to the right, 0 when the rows fit.
  int max_view = std::max(0, run.row_width - run.inner);
  switch (key) {
    case kKeyEsc: return kEndNone;
    case kKeyEnter:
      // Browsing has nothing to choose, so Enter does what F9 does in the key table, or beeps when
      // F9 has no handler.
      if (run.browse_only) {
        KeyEntry* e = run.table ? find_key_entry(*run.table, kKeyF9) : nullptr;
        if (e && e->handler) return call_table_handler(run, *e);
        plat::beep();
        return kGoOn;
      }
      // Enter without rows leaves as Esc does, since no record can be returned.
      return run.rows.empty() ? kEndNone : kEndChosen;
    case kKeyUp: step_up(run, 1); break;
    case kKeyDown: step_down(run, 1); break;
    case kKeyPgUp: step_up(run, page); break;
    case kKeyPgDn: step_down(run, page); break;
    case kKeyHome: case kKeyCtrlHome: fill_first(run); break;
    case kKeyEnd: case kKeyCtrlEnd: fill_last(run); break;
    case kKeyLeft: run.view_column = std::max(0, run.view_column - 1); break;
    case kKeyRight: run.view_column = std::min(max_view, run.view_column + 1); break;
    case kKeyCtrlLeft: run.view_column = std::max(0, run.view_column - run.inner); break;
    case kKeyCtrlRight: run.view_column = std::min(max_view, run.view_column + run.inner); break;
    case kKeyShiftF9: {
      // A key table may switch the other key off (the code lookups do).
      const KeyEntry* e = run.table ? find_key_entry(*run.table, kKeyShiftF9) : nullptr;
      if (e && e->enabled != 1) {
        plat::beep();
        return kGoOn;
      }
      if (run.d.key_count < 2) return kGoOn;
      // Switches between keys 0 and 1; from any other key it goes to 0. The new key must be
      // selected before find_search_key and fill_first, which work with the current one, and the
      // page starts over at the first record in the new order.
      run.d.current_key = run.d.current_key == 0 ? 1 : 0;
      select_key(run.d.handle, run.d.current_key, 0);
      find_search_key(run);
      fill_first(run);
      break;
    }
    case kKeyMouse: return mouse_key(run);
    case kKeyF1:
    case kKeyShiftF1: {
      help_key(key, run.help_number, run.table);
      return kGoOn;
    }
    case kKeyShiftF2: {
      KeyHandler h = facility_handler(run.table, key);
      if (h) h(KeyContext{});
      else plat::beep();
      return kGoOn;
    }
    case kKeyF2:
      if (run.table) {
        int chosen = options_pop_up(*run.table);
        if (chosen) return lookup_key(run, chosen);
      }
      return kGoOn;
    default: {
      // Reached just for keys without a case above, so a table cannot redefine the movement keys.
      // A handler for a printable key comes before the search, which starts with any other
      // character from 32 to 126.
      KeyEntry* e = run.table ? find_key_entry(*run.table, key) : nullptr;
      if (e && e->handler) return call_table_handler(run, *e);
      if (key >= 32 && key <= 126) {
        run_search(run, key);
        break;
      }
      plat::beep();
      return kGoOn;
    }
  }
  redraw(run);
  return kGoOn;
}

}  // namespace

void show_lookup_error(int value) {
  // Values from -3 to -6 use the second text, all others the first.
  int number = value < -6 || value >= -2 ? Res(166) : Res(167);
  std::string text;
  resource_text(number, text);
  // The number replaces the text's placeholder; a text without one gets the number at its end.
  size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
  else text += " " + std::to_string(value);
  ScopedWindow w;
  if (w.open(1, 4, 10, 8, 70) != 0 || show_window(*w) != 0) {
    w.close();
    plat::beep();
    return;
  }
  uint8_t interior = 0, frame = 0;
  window_attributes(1, interior, frame);
  int width = 70 - 10 - 3;
  for (int line = 0; line < 3 && !text.empty(); ++line) {
    // Breaks at the last blank that leaves at most 57 characters on the line. A stretch without a
    // usable blank is cut hard at 57, so each pass uses up some text. What does not fit in three
    // lines is dropped.
    size_t cut = text.size() <= size_t(width) ? text.size() : text.rfind(' ', size_t(width));
    if (cut == std::string::npos || cut == 0) cut = size_t(std::min<size_t>(width, text.size()));
    write_in_window(*w, text.substr(0, cut), 1 + line, 2, interior);
    text = trim(text.substr(cut), 1);
  }
  get_key();
}

// Lets the user find a record. Returns 1 with the chosen record in the descriptor's buffer,
// `positioned` set and `current_key` telling the key in use. Otherwise it returns 0; a lookup left
// without a choice has its key, file position and buffer put back as they were.
int lookup(KeyTable* key_table, int help_number, int top, int left, int height, int width,
           bool browse_only, const char* title, LookupDescriptor& d, const char* starting_key,
           std::initializer_list<const char*> column_names) {
  d.positioned = 0;
  if (!d.record || d.record_length <= 0) {
    show_lookup_error(kLookupMemory);
    return 0;
  }
  LookupRun run(d);
  run.table = key_table;
  run.help_number = help_number;
  run.browse_only = browse_only;
  run.text_browse = d.file_number < 0;

  // 1. The position to restore and the key in use.
  int key_at_start = 0, bias = 0;
  // What has to be restored is taken before the first select_key or read, since both change it.
  key_and_bias(d.handle, key_at_start, bias);
  uint32_t earlier = 0;
  bool have_earlier = record_position(earlier, d.handle, kPositionTake) == 0;
  // While the key count is still unknown, 0 and 1 are accepted; find_search_key fills the count in
  // later.
  d.current_key = std::clamp(d.current_key, 0, d.key_count > 0 ? d.key_count - 1 : 1);
  select_key(d.handle, d.current_key, 0);
  std::vector<uint8_t> record_at_start(d.record, d.record + d.record_length);

  // 2. Size, then 3. the columns and 4. their layout.
  int bottom = std::min(top + height - 1, 23);
  // The window is cut at the edges of a screen of 24 usable rows and 80 columns, and the sizes
  // below come from the cut edges: top 5 with height 22 ends at row 23 and is 19 rows high.
  int right = std::min(left + width - 1, 79);
  run.height = bottom - top + 1;
  run.width = right - left + 1;
  run.inner = run.width - 2;
  int status = 0;
  if (!run.text_browse) {
    status = load_columns(run, column_names);
    if (status == 0) lay_out_columns(run);
  } else {
    run.row_width = d.record_length <= 100 ? 82 : 134;
  }
  int widest = 0;
  // The widest column must fit the interior, so that scrolling sideways can show each column
  // whole.
  for (const LookupColumn& c : run.columns) widest = std::max(widest, c.end - std::min(c.start, c.title_start));
  if (status == 0 && (run.height < kMinLookupRows || run.inner < 10 || widest > run.inner))
    status = kLookupTooSmall;
  // Six rows are not for records: two of frame, two for titles and line, the separator and the
  // search row. Text browsing has no titles and loses four. A 20-row window thus shows 14 records
  // or 16 texts.
  run.body_rows = run.text_browse ? run.height - 4 : run.height - 6;
  int type = run.text_browse ? 7 : browse_only ? 0 : 3;
  if (status == 0 &&
      run.window.open(type, top, left, bottom, right, kBoxSingle, 1, ' ', title) != 0)
    status = kLookupWindow;
  if (status != 0) {
    run.window.close();
    // No record of the file has been read up to here, so putting the key back is enough.
    select_key(d.handle, key_at_start, bias);
    show_lookup_error(status);
    return 0;
  }
  window_attributes(type, run.normal, run.frame);
  run.highlight = inverse(run.normal);
  // Must come before the first page: it sets the search key that search_for uses and the record
  // count that fill_last and the scroll bar need.
  find_search_key(run);

  // 5. The first page.
  if (starting_key && *starting_key) {
    search_for(run, starting_key);
  } else {
    fill_first(run);
  }
  // 6. Separator, search row, scroll bars.
  draw_frame_parts(run);
  // The bars must exist by now, because draw_body sets thumbs just on bars it finds.
  redraw(run);
  // The window is filled before it is shown. A failure here comes after records have been read, so
  // position and buffer must be restored as well as the key.
  if (show_window(*run.window) != 0) {
    run.window.close();
    select_key(d.handle, key_at_start, bias);
    if (have_earlier) record_position(earlier, d.handle, kPositionRestore);
    std::copy(record_at_start.begin(), record_at_start.end(), d.record);
    show_lookup_error(kLookupWindow);
    return 0;
  }
  ScopedKeyLine key_line(key_table);
  cursor_shape(kCursorHidden);

  // 7. Keys.
  int end = kGoOn;
  while (end == kGoOn) end = lookup_key(run, get_key());

  // 8. Leaving.
  int result = 0;
  // The chosen record is read once more, because the buffer holds whatever was read last. If it
  // can no longer be read, the lookup ends as if nothing had been chosen.
  if (end == kEndChosen && load_highlighted(run)) {
    d.positioned = 1;
    result = 1;
  } else {
    d.current_key = key_at_start;
    select_key(d.handle, key_at_start, bias);
    if (have_earlier) record_position(earlier, d.handle, kPositionRestore);
    // The buffer is copied back last, so nothing the calls above may put into it remains.
    std::copy(record_at_start.begin(), record_at_start.end(), d.record);
  }
  // The lookup ran with bias 0; the caller's bias is put back while the key in use at the choice
  // stays selected.
  if (result) select_key(d.handle, d.current_key, bias);
  return result;
}
