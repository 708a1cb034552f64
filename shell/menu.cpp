/*
 * Runs the shell's bar and pulldown menus and turns keys and mouse events into result codes.
 * menu_loop picks the current table and calls menu_run, which builds a MenuRun that owns the bar
 * and pulldown windows for one selection. Its run method reads keys through shell_get_key and
 * hands them to the bar, pulldown or mouse handler until one gives a result other than kNoResult.
 * Remembered flags live in the table entries and so outlast a run, while globals carry the current
 * table and the open pulldown's address between the loop, the runs and the date prompt.
 */
#include "shell/menu.h"

#include <cctype>
#include <span>
#include <string>
#include <vector>

#include "lib/dates.h"
#include "lib/format.h"
#include "lib/handover.h"
#include "lib/keys.h"
#include "lib/screen.h"
#include "platform/input.h"
#include "shell/dispatch.h"

namespace {

constexpr int kSlotBar = 2, kSlotBarHigh = 3, kSlotPulldown = 4, kSlotPulldownHigh = 5,
              kSlotHot = 12, kSlotMessageText = 1;
// Means "keep reading keys". It lies outside the values a run returns: choices are 0 or more, the
// other codes 27, 32100, 32200 and -2.
constexpr int kNoResult = -1000;

int g_current_table = 1;
bool g_last_run_closed = false;   // the last menu run ended with its pulldown closed
bool g_reopen_closed = false;     // the next menu loop opens its table that way
Window* g_cover = nullptr;    // the open pulldown: hidden while the F4 prompt is up
// Set while the F4 prompt runs, so that shell_get_key returns a further F4 as a plain key instead
// of nesting a second prompt.
bool g_in_date_prompt = false;
void (*g_key_wait_observer)() = nullptr;

uint8_t slot(int s) { return g_colour_set[s]; }

bool available(const MenuEntry& e) { return !e.is_separator() && !e.unavailable; }

int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Counts the leading entries with parent 0. The result is also the index of the first pulldown
// entry, where rows_of and remembered_number start, so bar entries must come first in the table.
int bar_count(const MenuTable& t) {
  int n = 0;
  while (n < static_cast<int>(t.entries.size()) && t.entries[n].parent == 0) ++n;
  return n;
}

// Hands put(offset, character, attribute) each cell of an entry's text:
// the text in `attr`, its first hot letter and a separator's line
// characters in the hot-letter colour.
template <typename Put>
void for_each_entry_cell(const MenuEntry& e, uint8_t attr, Put put) {
  // Only the first match is coloured, and case counts: hot letter X colours the X of EXit.
  bool hot_done = false;
  for (size_t i = 0; i < e.text.size(); ++i) {
    uint8_t ch = static_cast<uint8_t>(e.text[i]);
    uint8_t a = attr;
    if (e.is_separator()) {
      if (ch == static_cast<uint8_t>(kSeparatorHot)) a = slot(kSlotHot);
    } else if (!hot_done && e.text[i] == e.hot) {
      a = slot(kSlotHot);
      hot_done = true;
    }
    put(static_cast<int>(i), ch, a);
  }
}

// Writes an entry at a window position (frame cells included).
void draw_text(Window& w, int row, int column, const MenuEntry& e, uint8_t attr) {
  for_each_entry_cell(e, attr, [&](int i, uint8_t ch, uint8_t a) {
    put_window_cell(w, row, column + i, ch, a);
  });
}

// One showing of a table, from drawing the bar to a result. It refers to the caller's table and
// writes the remembered flags there. The entries must not move during a run, since rows_ holds
// indexes into them.
class MenuRun {
 public:
  explicit MenuRun(MenuTable& t) : t_(t), bars_(bar_count(t)) {}
  ~MenuRun() { close_all(); }

  int run(int bar_index, int entry_number, bool keep_closed);

 private:
  // Bar.
  const MenuEntry& bar_entry(int i) const { return t_.entries[i]; }
  void draw_bar_entry(int i, bool high) {
    // The bar window starts at screen column 0, so a position is both window and screen column;
    // bar_at relies on this.
    draw_text(bar_win_, 0, bar_entry(i).position, bar_entry(i), slot(high ? kSlotBarHigh : kSlotBar));
  }
  void set_bar(int i);
  int step_bar(int from, int delta, bool need_pulldown) const;
  int first_bar() const { return step_bar(-1, 1, false); }
  int remembered_bar() const;
  int bar_at(int row, int column) const;
  bool has_pulldown(int i) const { return !rows_of(bar_entry(i).pulldown).empty(); }

  // Pulldowns.
  std::vector<int> rows_of(int pulldown) const;
  int number_of_row(int r) const;          // entry number of rows_[r]
  int row_of_number(int n) const;          // index into rows_, or -1
  int first_row() const;
  int last_row() const;
  int step_row(int from, int delta) const;
  int remembered_number(int bar) const;
  int open_pulldown(int entry_number);
  void close_pulldown();
  void highlight_row_at(int r);
  void draw_row(int r, bool high) {
    // Both offsets step over the frame: rows_[0] is drawn at window row 1, column 1.
    draw_text(pd_win_, r + 1, 1, t_.entries[rows_[r]], slot(high ? kSlotPulldownHigh : kSlotPulldown));
  }
  int pulldown_row_at(int row, int column) const;
  // Bar index 1 and the third entry that is not a separator give 103. Needs a highlighted row;
  // with row_ at -1 the entry part would be 0.
  int chosen() const { return 100 * bar_ + number_of_row(row_); }
  int switch_to_bar(int b);

  int bar_key(int key);
  int pulldown_key(int key);
  int mouse_event();
  int follow_left_button();
  int failed();
  void close_all() {
    close_window(pd_win_);
    close_window(bar_win_);
    // g_cover points into this object, so it must be cleared before the object goes away, or the
    // F4 prompt would use a dead window.
    if (g_cover == &pd_win_) g_cover = nullptr;
    open_ = false;
  }

  MenuTable& t_;
  int bars_;
  Window bar_win_, pd_win_;
  int bar_ = -1;            // highlighted bar index
  bool open_ = false;       // its pulldown is open
  std::vector<int> rows_;   // table indexes of the open pulldown's rows
  int row_ = -1;            // highlighted row in rows_
  // Makes Enter on the bar open the pulldown at its remembered entry instead of entry 1.
  bool reopened_ = false;   // run without a given selection
  int last_bar_key_ = 0, last_pulldown_key_ = 0;
};

// Clears the flags of the whole bar before setting one, so a single bar entry is remembered. The
// old entry is redrawn before bar_ changes, since bar_ tells which one it was.
void MenuRun::set_bar(int i) {
  if (bar_ == i) return;
  if (bar_ >= 0) draw_bar_entry(bar_, false);
  for (int b = 0; b < bars_; ++b) t_.entries[b].remembered = 0;
  bar_ = i;
  t_.entries[i].remembered = 1;
  draw_bar_entry(i, true);
}

// Gives the first fitting entry in direction delta, wrapping, or `from` when none fits. Adding
// bars_ keeps the remainder from going negative: with 5 entries, -1 from 0 gives (0 - 1 + 5) % 5 =
// 4. `from` may be -1 or bars_ to start at an end.
int MenuRun::step_bar(int from, int delta, bool need_pulldown) const {
  // i never equals a start of -1 or bars_, so for those the count ends the loop when nothing fits.
  for (int n = 0, i = from; n < bars_ + 1; ++n) {
    i = (i + delta + bars_) % bars_;
    if (i == from) break;
    if (!bar_entry(i).unavailable && (!need_pulldown || has_pulldown(i))) return i;
  }
  return from;
}

int MenuRun::remembered_bar() const {
  for (int i = 0; i < bars_; ++i)
    if (bar_entry(i).remembered && !bar_entry(i).unavailable) return i;
  return first_bar();
}

int MenuRun::bar_at(int row, int column) const {
  if (row != 0) return -1;
  for (int i = 0; i < bars_; ++i) {
    // The clickable span takes in the cell left of the text: position 10 with a 4-letter text
    // covers columns 9 to 13.
    int start = bar_entry(i).position - 1;
    int end = bar_entry(i).position + static_cast<int>(bar_entry(i).text.size()) - 1;
    if (column >= start && column <= end && !bar_entry(i).unavailable) return i;
  }
  return -1;
}

std::vector<int> MenuRun::rows_of(int pulldown) const {
  std::vector<int> rows;
  for (int i = bars_; i < static_cast<int>(t_.entries.size()); ++i)
    if (t_.entries[i].parent == pulldown) rows.push_back(i);
  return rows;
}

// Separators are not counted: in the rows entry, entry, separator, entry the last one, r = 3, has
// number 3.
int MenuRun::number_of_row(int r) const {
  int n = 0;
  for (int i = 0; i <= r; ++i)
    if (!t_.entries[rows_[i]].is_separator()) ++n;
  return n;
}

int MenuRun::row_of_number(int n) const {
  // A separator shares the number of the entry above it, so it has to be ruled out separately.
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r)
    if (!t_.entries[rows_[r]].is_separator() && number_of_row(r) == n) return r;
  return -1;
}

int MenuRun::first_row() const { return step_row(-1, 1); }
int MenuRun::last_row() const { return step_row(static_cast<int>(rows_.size()), -1); }

// The next available row from `from` in direction delta, wrapping; -1
// when there is none. `from` may be -1 or size() to start at an end.
int MenuRun::step_row(int from, int delta) const {
  int n = static_cast<int>(rows_.size());
  if (n == 0) return -1;
  int i = from;
  for (int k = 0; k < n; ++k) {
    i += delta;
    if (i < 0) i = n - 1;
    if (i >= n) i = 0;
    if (available(t_.entries[rows_[i]])) return i;
  }
  return -1;
}

// Numbers entries as number_of_row does, but from the table, since this pulldown need not be in
// rows_ yet. Unavailable entries count too, to keep the numbers equal. With nothing remembered it
// gives 1.
int MenuRun::remembered_number(int bar) const {
  int n = 0;
  for (int i = bars_; i < static_cast<int>(t_.entries.size()); ++i) {
    const MenuEntry& e = t_.entries[i];
    if (e.parent != bar_entry(bar).pulldown || e.is_separator()) continue;
    ++n;
    if (e.remembered && available(e)) return n;
  }
  return 1;
}

// Loads rows_, fills the window and shows it when complete. A bar entry without rows also gives 0
// but leaves open_ false, so keys stay with the bar; 1 means a window call failed.
int MenuRun::open_pulldown(int entry_number) {
  close_pulldown();
  rows_ = rows_of(bar_entry(bar_).pulldown);
  if (rows_.empty()) return 0;
  // The first row's width serves for all, because build_menu_table pads the texts of a pulldown to
  // a common width.
  int width = static_cast<int>(t_.entries[rows_[0]].text.size());
  // The frame begins one column left of the bar text. Position 60 and width 24 give columns 59 to
  // 84, which the next test moves left by 6, to 53 to 78.
  int left = bar_entry(bar_).position - 1;
  int right = left + width + 1;
  if (right > 78) {
    left -= right - 78;
    right = 78;
  }
  if (left < 0) left = 0;
  int bottom = 1 + static_cast<int>(rows_.size()) + 1;
  if (open_window(pd_win_, 2, 1, left, bottom, right, kBoxSingle, 1, ' ', nullptr) != 0) return 1;
  // Frame and fill in the pulldown colour.
  for (int r = 0; r <= bottom - 1; ++r)
    for (int c = 0; c <= right - left; ++c) {
      uint16_t cell = window_cell(pd_win_, r, c);
      put_window_cell(pd_win_, r, c, static_cast<uint8_t>(cell & 0xFF), slot(kSlotPulldown));
    }
  int r = row_of_number(entry_number);
  // An unknown number or unavailable entry falls back to the first available row. That may be -1,
  // and then nothing is highlighted.
  if (r < 0 || !available(t_.entries[rows_[r]])) r = first_row();
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) draw_row(i, false);
  row_ = -1;
  if (r >= 0) highlight_row_at(r);
  if (show_window(pd_win_) != 0) return 1;
  open_ = true;
  g_cover = &pd_win_;
  return 0;
}

void MenuRun::close_pulldown() {
  close_window(pd_win_);
  if (g_cover == &pd_win_) g_cover = nullptr;
  open_ = false;
  row_ = -1;
}

// A negative r, as step_row gives when no row is available, changes nothing. Clearing the whole
// pulldown's flags first leaves one row remembered.
void MenuRun::highlight_row_at(int r) {
  if (r == row_ || r < 0) return;
  if (row_ >= 0) draw_row(row_, false);
  for (int i : rows_) t_.entries[i].remembered = 0;
  row_ = r;
  t_.entries[rows_[r]].remembered = 1;
  draw_row(r, true);
}

int MenuRun::pulldown_row_at(int row, int column) const {
  if (!open_) return -1;
  // Window row 0 is the top frame, so row 1 is rows_[0]. The result may be a separator or an
  // unavailable row; callers test for that.
  int r = point_in_window(pd_win_, row, column);
  if (r == kOutsideWindow || r < 1 || r > static_cast<int>(rows_.size())) return -1;
  return r - 1;
}

int MenuRun::failed() {
  close_all();
  fill_cells(0, 0, 0, 0, ' ', 7);
  return kRunWindowFailed;
}

// Closes the open pulldown, highlights bar entry b and opens its pulldown
// at its first available entry.
int MenuRun::switch_to_bar(int b) {
  close_pulldown();
  set_bar(b);
  if (open_pulldown(1) != 0) return failed();
  return kNoResult;
}

int MenuRun::bar_key(int key) {
  last_bar_key_ = key;
  switch (key) {
    case kKeyLeft:
    case kKeyUp:
      set_bar(step_bar(bar_, -1, false));
      return kNoResult;
    case kKeyRight:
    case kKeyDown:
      set_bar(step_bar(bar_, 1, false));
      return kNoResult;
    case kKeyHome:
      set_bar(first_bar());
      return kNoResult;
    case kKeyEnd:
      set_bar(step_bar(bars_, -1, false));
      return kNoResult;
    case kKeyEnter:
      if (open_pulldown(reopened_ ? remembered_number(bar_) : 1) != 0) return failed();
      return kNoResult;
    case kKeyEsc:
      // The main menu has nothing to go back to, so Esc is ignored there; in a submenu it makes
      // menu_loop return to table 1.
      return t_.number == 1 ? kNoResult : kRunEscape;
    default:
      break;
  }
  char alt = alt_key_letter(key);
  // Zero means that the key names no character: neither an Alt letter nor a code from 33 to 255.
  int letter = alt ? alt : (key > 32 && key < 256 ? upper(key) : 0);
  if (letter == 0) return kNoResult;
  for (int i = 0; i < bars_; ++i) {
    const MenuEntry& e = bar_entry(i);
    if (e.unavailable) continue;
    if (upper(static_cast<unsigned char>(e.hot)) == letter || (alt && e.key == key))
      return switch_to_bar(i);
  }
  return kNoResult;
}

int MenuRun::pulldown_key(int key) {
  last_pulldown_key_ = key;
  switch (key) {
    case kKeyUp:
      highlight_row_at(step_row(row_, -1));
      return kNoResult;
    case kKeyDown:
      highlight_row_at(step_row(row_, 1));
      return kNoResult;
    case kKeyHome:
      highlight_row_at(first_row());
      return kNoResult;
    case kKeyEnd:
      highlight_row_at(last_row());
      return kNoResult;
    case kKeyLeft:
      // Passing true skips bar entries without a pulldown; with the bar alone, bar_key stops at
      // them too.
      return switch_to_bar(step_bar(bar_, -1, true));
    case kKeyRight:
      return switch_to_bar(step_bar(bar_, 1, true));
    case kKeyEnter:
      return row_ >= 0 ? chosen() : kNoResult;
    case kKeyEsc:
      // Given in table 1 too, where menu_loop answers by showing the bar again with the pulldown
      // closed.
      return kRunEscape;
    default:
      break;
  }
  // Alt letters belong to the bar even while a pulldown is open; plain characters pick a row
  // below.
  if (alt_key_letter(key)) {
    for (int i = 0; i < bars_; ++i)
      if (bar_entry(i).key == key && !bar_entry(i).unavailable) return switch_to_bar(i);
    return kNoResult;
  }
  if (key <= 32 || key >= 256) return kNoResult;
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const MenuEntry& e = t_.entries[rows_[r]];
    if (available(e) && upper(static_cast<unsigned char>(e.hot)) == upper(key)) {
      // Comes first because chosen reads row_; it also makes this the remembered entry.
      highlight_row_at(r);
      return chosen();
    }
  }
  return kNoResult;
}

// While the left button is held the highlight follows the pointer over the
// bar and the open pulldown; a release over an available entry chooses it.
int MenuRun::follow_left_button() {
  for (;;) {
    int row = 0, column = 0;
    int buttons = mouse_position_and_buttons(row, column);
    int b = bar_at(row, column);
    if (b >= 0 && b != bar_) {
      int r = switch_to_bar(b);
      if (r != kNoResult) return r;
    }
    int pr = pulldown_row_at(row, column);
    bool on_entry = pr >= 0 && available(t_.entries[rows_[pr]]);
    if (on_entry) highlight_row_at(pr);
    // Bit 0 is the left button. The release is tested after the highlight has moved, so the entry
    // under the pointer at that moment is chosen. A release elsewhere leaves the pulldown open.
    if ((buttons & 1) == 0) return on_entry ? chosen() : kNoResult;
    plat::wait_for_input(1);
  }
}

int MenuRun::mouse_event() {
  int buttons = g_mouse.buttons;
  if (buttons == kButtonRight || buttons == kButtonRightDouble) {
    wait_for_release();
    return open_ ? pulldown_key(kKeyEsc) : bar_key(kKeyEsc);
  }
  if (buttons != kButtonLeft && buttons != kButtonLeftDouble) return kNoResult;
  int pr = pulldown_row_at(g_mouse.row, g_mouse.column);
  if (pr >= 0) {
    if (!available(t_.entries[rows_[pr]])) return kNoResult;
    highlight_row_at(pr);
    // The row was fixed at the press, so moving the pointer before the release does not change the
    // choice, unlike in follow_left_button.
    wait_for_release();
    return chosen();
  }
  int b = bar_at(g_mouse.row, g_mouse.column);
  if (b < 0) return kNoResult;
  // Pressing the bar entry whose pulldown is already open leaves its highlight alone.
  if (b != bar_ || !open_) {
    int r = switch_to_bar(b);
    if (r != kNoResult) return r;
  }
  return follow_left_button();
}

// Draws the bar, opens a pulldown if wanted, then loops on keys until a handler gives a result.
// keep_closed matters only without a given selection.
int MenuRun::run(int bar_index, int entry_number, bool keep_closed) {
  // Also keeps step_bar from taking a remainder by zero.
  if (bars_ == 0) return kRunEscape;
  if (open_window(bar_win_, 1, 0, 0, 0, 79, kBoxNone, 0, ' ', nullptr) != 0) return failed();
  for (int i = 0; i < bars_; ++i) draw_bar_entry(i, false);
  if (show_window(bar_win_) != 0) return failed();
  bool given = bar_index >= 0 && bar_index < bars_ && entry_number >= 0;
  reopened_ = !given;
  if (given) {
    set_bar(bar_index);
    if (open_pulldown(entry_number) != 0) return failed();
  } else {
    set_bar(remembered_bar());
    if (!keep_closed && open_pulldown(remembered_number(bar_)) != 0) return failed();
  }
  for (;;) {
    int key = shell_get_key();
    int result = kNoResult;
    if (key == kKeyF1)
      result = kRunHelp;
    else if (key == kKeyShiftF1)
      result = kRunHelpIndex;
    else if (key == kKeyMouse)
      result = mouse_event();
    else
      result = open_ ? pulldown_key(key) : bar_key(key);
    if (result != kNoResult) {
      // Must be noted before close_all, which sets open_ to false.
      g_last_run_closed = !open_;
      close_all();
      return result;
    }
  }
}

// The bar of a table drawn straight onto the screen, nothing highlighted.
void draw_bar_only(const MenuTable& t) {
  // Writes screen cells without a window, so nothing has to be closed afterwards.
  fill_cells(0, 0, 1, 80, ' ', slot(kSlotBar));
  for (int i = 0; i < bar_count(t); ++i) {
    const MenuEntry& e = t.entries[i];
    for_each_entry_cell(e, slot(kSlotBar), [&](int k, uint8_t ch, uint8_t a) {
      put_cell(0, e.position + k, ch, a);
    });
  }
}

void record_mouse_in_block() {
  uint8_t* block = handover_block();
  if (!block) return;
  // A double click is 4 or 5: 3 added to the button, as the block counts it.
  store_mouse_state(std::span<uint8_t>(block + kHoMouseMode, kHoMouseStateSize));
}

void show_error_until_key(const char* text) {
  Window w;
  if (open_window(w, 5, 10, 21, 12, 58, kBoxSingle, 1, ' ', nullptr) != 0) return;
  write_in_window(w, text, 1, 1, w.interior_attr);
  // Waits only if the box could be shown, so the user is not kept waiting for a message that never
  // appeared.
  if (show_window(w) == 0) shell_wait_any_key();
  close_window(w);
}

}  // namespace

// wait_flag is looked at only to recognise the draw-only call.
int menu_run(MenuTable& table, int bar_index, int entry_number, int wait_flag, int keep_closed) {
  if (bar_index == -1 && entry_number == -1 && wait_flag == -1 && keep_closed == -1) {
    draw_bar_only(table);
    return 0;
  }
  MenuRun run(table);
  return run.run(bar_index, entry_number, keep_closed == 1);
}

int menu_loop() {
  // After the help box the menus reopen as they were, the bar alone too.
  int bar = -1, entry = -1, closed = g_reopen_closed ? 1 : 0;
  g_reopen_closed = false;
  for (;;) {
    int result = menu_run(menu_table(g_current_table), bar, entry, 1, closed);
    // A given selection and a closed start hold for one run; later runs go by the remembered flags
    // unless these are set again below.
    bar = entry = -1;
    closed = 0;
    if (result == kRunWindowFailed) {
      // Nothing can be drawn: leave a submenu, or end the shell from the
      // main menu rather than draw into a window that does not exist.
      if (g_current_table == 1) return kMenuExit;
      // Tries once more with the main menu; a failure there ends the loop.
      g_current_table = 1;
      continue;
    }
    if (g_current_table == 1) {
      int sub = submenu_for_command(result);
      if (sub != 0) {
        g_current_table = sub;
        bar = 0;
        entry = 1;
        continue;
      }
      if (result == kRunEscape) {
        closed = 1;
        continue;
      }
      // Bar index 0, entry 10: 100 x 0 + 10.
      if (result == 10) return kMenuExit;
      // Choices are made with the pulldown open, so this becomes true only after a help key
      // pressed on the bar alone.
      g_reopen_closed = g_last_run_closed;
      return result;
    }
    if (result == kRunEscape) {
      // bar and entry are -1 here, so the main menu reopens at its remembered entry.
      g_current_table = 1;
      continue;
    }
    g_reopen_closed = g_last_run_closed;
    return result;
  }
}

int current_menu_table() { return g_current_table; }

void reset_menus() {
  g_current_table = 1;
  for (MenuTable& t : menu_tables())
    for (MenuEntry& e : t.entries) e.remembered = 0;
  g_cover = nullptr;
  g_in_date_prompt = false;
  g_reopen_closed = false;
}

int shell_wait_any_key() { return shell_get_key(); }

void set_key_wait_observer(void (*observer)()) { g_key_wait_observer = observer; }

// F4 is answered here and the wait goes on, so callers do not see it unless the date prompt is
// running. The observer is called again before the renewed wait.
int shell_get_key() {
  for (;;) {
    if (g_key_wait_observer) g_key_wait_observer();
    int key = get_key(true, false);
    if (key == kKeyF4 && !g_in_date_prompt) {
      working_date_prompt();
      continue;
    }
    if (key == kKeyMouse) record_mouse_in_block();
    return key;
  }
}

// Edits the block's date, or g_working_date when there is no block, until Esc or a valid date.
// `accepted` stays 0 after Esc or a failed window, and the block is then left unchanged.
void working_date_prompt() {
  g_in_date_prompt = true;
  VersionBoxHeldBack no_version_box;
  Window* cover = (g_cover && g_cover->state == 1) ? g_cover : nullptr;
  if (cover) hide_window(*cover);
  uint8_t* block = handover_block();
  Date current = block ? ho_get_long(block, kHoWorkingDate) : g_working_date;
  g_working_date = current;   // two-digit years take its century
  Date accepted = 0;
  Window w;
  if (open_window(w, 3, 5, 5, 8, 32, kBoxSingle, 1, ' ', nullptr) == 0 && show_window(w) == 0) {
    write_in_window(w, "Enter New Date ", 1, 2, w.interior_attr);
    char buffer[16] = {};
    copy_text(buffer, date_text(current));
    static const int kExitKeys[] = {0};
    EditStateGuard guard;
    cursor_shape(kCursorNormal);
    int continue_flag = 0;
    for (;;) {
      // The window starts at row 5, column 5, so its row 1 is screen row 6. The 15-character label
      // fills columns 7 to 21, and the field follows at 23.
      set_cursor_position(6, 23);
      int key = edit_field(buffer, "nn/nn/nn", kExitKeys, continue_flag, 0);
      continue_flag = 1;
      if (key == kKeyEsc) break;
      if (key != kKeyEnter && key != kKeyF10) continue;
      Date d = parse_date(buffer);
      if (d > 0) {
        accepted = d;
        break;
      }
      // The buffer is not reset, so editing goes on with the rejected text.
      show_error_until_key(" Error #41    Invalid date entered. ");
    }
    cursor_shape(kCursorHidden);
  }
  close_window(w);
  if (accepted > 0) {
    if (block) ho_set_long(block, kHoWorkingDate, accepted);
    g_working_date = accepted;
    write_text_at(8, 25, date_text(accepted), slot(kSlotMessageText));
  }
  // Comes after the date is written at row 8, so that the pulldown lies over the date and not
  // under it.
  if (cover) show_window(*cover);
  g_in_date_prompt = false;
}

void menu_help_box() {
  static const char* const kLines[] = {
      "  - Press the <ALT> key + the highlighted capital letter of the",
      "    desired Horizontal Menu choice simultaneously.",
      "  - Press the highlighted letter in the menu option.",
      "  - Use the arrow keys to highlight the menu option and press <Enter>.",
      "  - Click on the menu option with the mouse.",
  };
  Window w;
  if (open_window(w, 4, 5, 3, 15, 77, kBoxSingle, 1, ' ', nullptr) != 0) return;
  write_in_window(w, "Tallivo provides the following ways to select pulldown menu options.", 2, 2,
                  w.interior_attr);
  // The 5 is the length of kLines and must change with it; the lines take window rows 4 to 8.
  for (int i = 0; i < 5; ++i) write_in_window(w, kLines[i], 4 + i, 2, w.interior_attr);
  if (show_window(w) == 0) shell_wait_any_key();
  close_window(w);
}

void set_shell_version_texts() {
  set_version_texts("Version       : 4.10 /N", "Date          : 10/22/90");
}
