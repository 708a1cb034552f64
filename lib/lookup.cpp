// Selection lists and text pages.
#include "lib/lookup.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/keys.h"
#include "platform/video.h"

int g_pick_window_type = 4;

// ---- The list -----------------------------------------------------------------

PickList::~PickList() { pick_list_clear(*this); }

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

void pick_list_clear(PickList& list) {
  PickItem* item = list.first;
  while (item) {
    PickItem* next = item->next;
    delete item;
    item = next;
  }
  list.first = list.last = list.current = list.top = nullptr;
  list.count = 0;
}

PickItem* pick_list_item(const PickList& list, int index) {
  if (index < 0) return nullptr;
  PickItem* item = list.first;
  while (item && index-- > 0) item = item->next;
  return item;
}

int pick_list_index(const PickList& list, const PickItem* item) {
  int index = 0;
  for (PickItem* p = list.first; p; p = p->next, ++index)
    if (p == item) return index;
  return -1;
}

void draw_pick_item(Window& window, const PickItem& item, uint8_t attribute, int row) {
  int width = window.right - window.left - 1;
  std::string text = item.text;
  text.resize(size_t(std::max(width, 0)), ' ');
  write_in_window(window, text, row, 1, attribute);
}

// ---- Pick windows ------------------------------------------------------------------

namespace {

uint8_t inverse(uint8_t attribute) {
  return uint8_t(((attribute & 0x0F) << 4) | ((attribute >> 4) & 0x0F));
}

// Rows shown, the scrolling region and the bar of a pick window whose
// items start at first_row.
void add_pick_scrolling(Window& window, PickList& list, int first_row, int shown) {
  if (list.count <= shown) return;
  int width = window.right - window.left;
  set_window_scroll_region(window, first_row, 1, first_row + shown - 1, width - 1);
  show_vertical_bar(window, list.count);
}

}  // namespace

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

int open_pick_window_with_heading(Window& window, int top, int left, int shadow, int first_row,
                                  PickList& list, const char* title, std::string_view heading) {
  int length = std::min<int>(int(heading.size()), 78);
  int shown = std::clamp(list.count, 1, kPickShownMax);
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
  Window& window;
  PickList& list;
  PickDrawFn draw;
  uint8_t normal;
  uint8_t bar;
  int first_row;
  int shown;     // rows holding items
  int top = 0;   // index of the first shown item
  int current = 0;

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
      run.top = std::max(0, run.top - run.shown);
      run.move_to(run.current - run.shown);
      return 1;
    case kKeyPgDn:
      run.top = std::clamp(run.top + run.shown, 0, std::max(0, run.list.count - run.shown));
      run.move_to(run.current + run.shown);
      return 1;
    case kKeyHome: case kKeyCtrlHome: run.move_to(0); return 1;
    case kKeyEnd: case kKeyCtrlEnd: run.move_to(run.list.count - 1); return 1;
    case kKeyEnter:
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
    if (index == run.current) {
      run.list.current = pick_list_item(run.list, run.current);
      return kPickChosen;
    }
    run.move_to(index);
    return 1;
  }
  int bar_key = scroll_bar_click(run.window, g_mouse.row, g_mouse.column);
  if (bar_key >= kKeyExtended) return pick_key(run, bar_key);
  if (bar_key > 0) {
    run.move_to(thumb_line(run.window, true, bar_key));
    return 1;
  }
  return 1;
}

int start_index(PickList& list, PickItem* start) {
  int index = pick_list_index(list, start ? start : list.current);
  return index < 0 ? 0 : index;
}

}  // namespace

int pick_from_list(Window& window, PickList& list, PickDrawFn draw, uint8_t normal_attribute,
                   int first_row, PickItem* start, int& current_row) {
  if (!draw) draw = draw_pick_item;
  int last_row = window.bottom - window.top - 1;
  int shown = std::clamp(std::min(list.count, last_row - first_row + 1), 0, kPickShownMax);
  PickRun run{window, list, draw, normal_attribute, inverse(normal_attribute), first_row, shown};
  run.current = start_index(list, start);
  run.top = std::clamp(run.current - (current_row - first_row), 0, std::max(0, list.count - shown));
  run.move_to(run.current);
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

KeyHandler fixed_handler(KeyTable* table, int key) {
  if (table) {
    const KeyEntry* e = find_key_entry(*table, key);
    if (e && e->handler) return e->handler;
  }
  KeyTable defaults;
  start_key_table(defaults);
  const KeyEntry* e = find_key_entry(defaults, key);
  return e ? e->handler : nullptr;
}

// Help for a topic through the F1 handler (its context is the topic
// number).
void give_help(KeyTable* table, int key, int help_number) {
  KeyHandler h = fixed_handler(table, key);
  if (h) h(&help_number);
  else plat::beep();
}

// The entries of the blocked key names, with their former states.
struct Blocked {
  int key;
  int16_t enabled;
};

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
      out.push_back({code, e->enabled});
      set_key_state(*table, code, 2);
    }
    at = end + 1;
  }
  return out;
}

void unblock_keys(KeyTable* table, const std::vector<Blocked>& blocked) {
  for (auto it = blocked.rbegin(); it != blocked.rend(); ++it) set_key_state(*table, it->key, it->enabled);
}

}  // namespace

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
  int result = 0;
  int pending = 0;
  while (result == 0) {
    int key = pending ? pending : get_key();
    pending = 0;
    if (key == kKeyMouse && g_mouse.row == 0 && key_table) {
      key = key_line_click(*key_table);
      if (key == 0) continue;
    }
    if (key == kKeyF2 && key_table) {
      pending = options_pop_up(*key_table);
      continue;
    }
    if (key == kKeyF1 || key == kKeyShiftF1) {
      give_help(key_table, key, help_number);
      continue;
    }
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
    KeyEntry* e = key_table && key != kKeyEnter && key != kKeyEsc ? find_key_entry(*key_table, key) : nullptr;
    if (e && e->handler && key != kKeyF10) {
      if (e->enabled != 1) {
        plat::beep();
        continue;
      }
      list.current = pick_list_item(list, run.current);
      PickKeyContext context{&list, &window, first_row, last_row, run.row(), draw, key_table};
      int answer = e->handler(&context);
      if (answer == kPickEnded) {
        result = kPickEnded;
        break;
      }
      // The handler may have changed the list.
      run.shown = std::clamp(std::min(list.count, last_row - first_row + 1), 0, kPickShownMax);
      run.current = std::clamp(start_index(list, nullptr), 0, std::max(0, list.count - 1));
      run.top = std::clamp(run.top, 0, std::max(0, list.count - run.shown));
      run.move_to(run.current);
      continue;
    }
    int r = pick_key(run, key);
    if (r == kPickChosen || r == kPickCancelled) result = r;
    else if (r == 0) plat::beep();
  }
  unblock_keys(key_table, saved);
  return result;
}

// ---- Text pages ------------------------------------------------------------------------

namespace {

struct Page {
  int corner_row = 0, corner_column = 0;
  int view_rows = 0, view_columns = 0;
  int rows = 0, columns = 0;
  std::vector<char> text;
  int first_row = 0, first_column = 0;
  uint8_t text_attribute = 0, highlight_attribute = 0;
  int highlighted = -1;

  char* at(int row, int column) { return &text[size_t(row) * size_t(columns) + size_t(column)]; }
  std::string row_text(int row) const {
    return std::string(&text[size_t(row) * size_t(columns)], size_t(columns));
  }
  bool row_empty(int row) const {
    const char* p = &text[size_t(row) * size_t(columns)];
    for (int c = 0; c < columns; ++c)
      if (p[c] != ' ' && uint8_t(p[c]) != 179) return false;
    return true;
  }
  int last_row() const {
    for (int r = rows - 1; r >= 0; --r)
      if (!row_empty(r)) return r;
    return -1;
  }
  int max_first_column() const { return std::max(0, columns - view_columns); }
  void keep_highlight_in_view() {
    if (highlighted < 0) return;
    if (highlighted < first_row) first_row = highlighted;
    if (highlighted >= first_row + view_rows) first_row = highlighted - view_rows + 1;
    first_row = std::clamp(first_row, 0, std::max(0, rows - view_rows));
  }
};

std::unique_ptr<Page> g_pages[kMaxPages];

Page* page_of(int page) {
  if (page < 1 || page > kMaxPages) return nullptr;
  return g_pages[page - 1].get();
}

}  // namespace

int open_page(int corner_row, int corner_column, int view_rows, int view_columns, int rows,
              int columns, uint8_t text_attribute, uint8_t highlight_attribute) {
  int slot = -1;
  for (int i = 0; i < kMaxPages; ++i)
    if (!g_pages[i]) {
      slot = i;
      break;
    }
  if (slot < 0) return 0;
  if (rows <= 0 || columns <= 0 || size_t(rows) * size_t(columns) > 4u * 1024 * 1024) return -1;
  auto p = std::make_unique<Page>();
  p->corner_row = corner_row;
  p->corner_column = corner_column;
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
    p->keep_highlight_in_view();
  } else if (p->highlighted == row) {
    p->highlighted = -1;
  }
  show_page(page);
}

int scroll_page(int page, int key) {
  Page* p = page_of(page);
  if (!p) return kPageOutside;
  int last = p->last_row();
  int h = p->highlighted < 0 ? p->first_row : p->highlighted;
  switch (key) {
    case kKeyUp:
    case kKeyPgUp: {
      int to = h - (key == kKeyUp ? 1 : p->view_rows);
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

int find_text(int page, std::string_view text, int column, int length) {
  Page* p = page_of(page);
  if (!p || column < 0 || length <= 0 || column + length > p->columns) return kPageOutside;
  int last = p->last_row();
  if (last < 0) return kPageBeyond;
  std::string wanted(text.substr(0, size_t(length)));
  wanted.resize(size_t(length), ' ');
  auto key_of = [&](int row) { return std::string_view(p->at(row, column), size_t(length)); };
  if (wanted < key_of(0) || wanted > key_of(last)) return kPageBeyond;
  int lo = 0, hi = last;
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
int page_last_row(int page) {
  Page* p = page_of(page);
  return p ? p->last_row() : -1;
}
std::string page_row_text(int page, int row) {
  Page* p = page_of(page);
  if (!p || row < 0 || row >= p->rows) return {};
  return p->row_text(row);
}
