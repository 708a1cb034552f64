// Help topics and the Help Index.
#include "lib/help.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "lib/calc.h"
#include "lib/file_messages.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "lib/resource.h"
#include "lib/screen.h"

// ---- Records ---------------------------------------------------------------------

namespace {

// The text of a header or line record; the source compiler keeps lines
// shorter than the field.
void put_text(HelpRecord& r, std::string_view text) {
  ::put_text(r.bytes + kHelpTextOffset, kHelpTextSize, text, Pad::kZeros);
}

}  // namespace

// Gives the header line number 0, so its key sorts before the topic's text lines. The line count
// goes into the text field as digits, which read_topic turns back with atoi.
HelpRecord help_header_record(int topic, int width, int line_count) {
  HelpRecord r;
  put_i16(r.bytes + kHelpTopicOffset, topic);
  put_i16(r.bytes + kHelpLineOffset, 0);
  put_i16(r.bytes + kHelpWidthOffset, width);
  put_text(r, std::to_string(line_count));
  return r;
}

HelpRecord help_line_record(int topic, int line, std::string_view text) {
  HelpRecord r;
  put_i16(r.bytes + kHelpTopicOffset, topic);
  put_i16(r.bytes + kHelpLineOffset, line);
  put_text(r, text);
  return r;
}

// Signed, so that the index topic reads back as -1 and compares equal to kHelpIndexTopic.
int16_t help_record_topic(const HelpRecord& record) {
  return get_i16(record.bytes + kHelpTopicOffset);
}
int16_t help_record_line(const HelpRecord& record) { return get_i16(record.bytes + kHelpLineOffset); }
int help_record_width(const HelpRecord& record) {
  return get_u16(record.bytes + kHelpWidthOffset);
}
std::string help_record_text(const HelpRecord& record) {
  return text_at(record.bytes + kHelpTextOffset, kHelpTextSize);
}

// ---- Reading a topic ----------------------------------------------------------------

namespace {

// A whole topic in memory, so the file need not stay open while the reader looks at it. line_count
// comes from the header and lines may hold fewer; draw_row leaves the missing rows blank.
struct Topic {
  int width = 0;
  int line_count = 0;
  std::vector<std::string> lines;
};

int help_file_number(int file_choice) {
  return file_choice == kHelpFromIndexFile ? kFileNdx : kFileDtl;
}

// Opens the help file of file_choice: 0 with the handle, or shows 604.
int open_help_file(int file_choice, RecordFile& file) {
  int status = file.open(help_file_number(file_choice), kHelpRecordLength, kOpenReadOnly);
  if (status != 0) {
    show_message(Res(604));
    return status;
  }
  return 0;
}

// Reads the header and the lines of a topic: 0, 4 when the header is
// missing, or another status of the record manager.
int read_topic(int handle, int topic, Topic& out) {
  uint8_t key[4] = {};
  HelpRecord record;
  put_i16(key, topic);
  put_i16(key + 2, 0);
  int status = read_record(kHelpRecordLength, record.bytes, key, handle, kOpGetEqual);
  if (status != 0) return status;
  // The limits keep run_topic's window on the screen: a stored width of 0 becomes 1, and 200
  // becomes 72.
  out.width = std::clamp(help_record_width(record), 1, kHelpMaxWidth);
  // atoi gives 0 for text without leading digits, so such a header leads to an empty window and
  // not to an error.
  out.line_count = std::clamp(std::atoi(help_record_text(record).c_str()), 0, 32767);
  out.lines.clear();
  if (out.line_count == 0) return 0;
  put_i16(key, topic);
  put_i16(key + 2, 1);
  status = read_record(kHelpRecordLength, record.bytes, key, handle, kOpGetEqual);
  // Get next runs on into the following topic's records, so the topic number has to be checked as
  // well as the count.
  while (status == 0 && help_record_topic(record) == topic &&
         int(out.lines.size()) < out.line_count) {
    out.lines.push_back(help_record_text(record));
    status = read_record(kHelpRecordLength, record.bytes, key, handle, kOpGetNext);
  }
  // Whatever status ended the loop, the header was found, so the topic counts as read with the
  // lines gathered so far.
  return 0;
}

// The window of a shown topic and the line at its top.
struct TopicView {
  ScopedWindow window;
  // Points to the caller's Topic, which must outlive the view.
  const Topic* topic = nullptr;
  int page = 0;       // interior rows
  int first = 0;      // index of the line on the first row
  bool scrolls = false;
  uint8_t attribute = 0;
};

// The highest top line that still fills the page: 50 lines on a page of 21 give 29, and a topic
// shorter than the page gives 0.
int last_first(const TopicView& v) { return std::max(0, v.topic->line_count - v.page); }

// Rows count from 1 and lines from 0: with first at 10, row 3 shows lines[12]. The text is laid
// over a full row of blanks, so whatever stood there before is wiped, and a line longer than the
// interior is cut.
void draw_row(TopicView& v, int row) {
  int interior = v.window->right - v.window->left - 1;
  std::string text(size_t(interior), ' ');
  size_t index = size_t(v.first + row - 1);
  if (index < v.topic->lines.size()) {
    const std::string& line = v.topic->lines[index];
    text.replace(0, std::min(line.size(), text.size()), line.substr(0, text.size()));
  }
  write_in_window(*v.window, text, row, 1, v.attribute);
}

void draw_page(TopicView& v) {
  for (int row = 1; row <= v.page; ++row) draw_row(v, row);
  if (v.scrolls) set_vertical_thumb(*v.window, v.first);
}

// Every movement ends here, so callers may ask for a line out of range. A step of one line scrolls
// the window and draws just the row that came free; a longer jump draws the whole page.
void go_to(TopicView& v, int first) {
  first = std::clamp(first, 0, last_first(v));
  if (first == v.first) return;
  if (first == v.first + 1) {
    // first must change before draw_row, which works out the line to show from it.
    ++v.first;
    scroll_window(*v.window, 1);
    draw_row(v, v.page);
    set_vertical_thumb(*v.window, v.first);
  } else if (first == v.first - 1) {
    --v.first;
    scroll_window(*v.window, -1);
    draw_row(v, 1);
    set_vertical_thumb(*v.window, v.first);
  } else {
    v.first = first;
    draw_page(v);
  }
}

// Acts on a movement key; false when the key is not one.
bool move_view(TopicView& v, int key) {
  switch (key) {
    case kKeyHome: case kKeyCtrlHome: go_to(v, 0); return true;
    case kKeyEnd: case kKeyCtrlEnd: go_to(v, last_first(v)); return true;
    case kKeyPgUp: go_to(v, v.first - v.page); return true;
    case kKeyPgDn: go_to(v, v.first + v.page); return true;
    case kKeyUp: go_to(v, v.first - 1); return true;
    case kKeyDown: go_to(v, v.first + 1); return true;
    default: return false;
  }
}

// A left press on the scroll bar: the key it reports, repeated while the
// button is held, or the line its thumb was dragged to.
void bar_click(TopicView& v) {
  // The answer has three ranges: 0 for nothing to do, 1 to 299 for a thumb position that
  // thumb_line converts to a line, and from 300 a key code for move_view.
  int answer = scroll_bar_click(*v.window, g_mouse.row, g_mouse.column);
  if (answer == 0) {
    wait_for_release();
    return;
  }
  if (answer < 300) {
    go_to(v, thumb_line(*v.window, true, answer));
    wait_for_release();
    return;
  }
  move_view(v, answer);
  // Held down: the key again, paced, while the pointer stays on the cell
  // pressed (a page key stops when the thumb reaches the pointer).
  const int press_row = g_mouse.row, press_column = g_mouse.column;
  const int cell = press_row - v.window->top - 1;
  auto still_applies = [&] {
    int row = 0, column = 0;
    if (!(mouse_position_and_buttons(row, column) & 1)) return false;
    if (row != press_row || column != press_column) return false;
    int thumb = v.window->scroll.vertical_thumb;
    if (answer == kKeyPgUp) return cell < thumb;
    if (answer == kKeyPgDn) return cell > thumb;
    return true;
  };
  // Tested before and after the pause, because the button may be let go or the pointer moved while
  // repeat_pace waits.
  while (still_applies()) {
    repeat_pace(answer, 4);
    if (!still_applies()) break;
    int before = v.first;
    move_view(v, answer);
    if (v.first == before) break;   // at the end
  }
  wait_for_release();
}

void run_topic(const Topic& topic) {
  TopicView v;
  v.topic = &topic;
  int lines = topic.line_count;
  // A width of 40 gives columns 16 to 62; the widest topic, 72, gives 0 to 78.
  int left = 36 - topic.width / 2;
  int right = left + topic.width + 6;
  int top = 1, bottom = 23;
  v.scrolls = lines > kHelpMaxUnscrolled;
  if (!v.scrolls) {
    // Five lines give rows 9 to 16, whose six interior rows leave one blank below the text. Twenty
    // lines give rows 1 to 23, the same as the scrolling window.
    top = 11 - lines / 2;
    bottom = top + lines + 2;
  }
  if (v.window.open(4, top, left, bottom, right, kBoxSingle, 1, ' ', " Help ") != 0) return;
  v.attribute = v.window->interior_attr;
  v.page = bottom - top - 1;
  if (v.scrolls) {
    set_window_scroll_region(*v.window, 1, 1, bottom - top - 1, right - left - 1);
    // The bar gets one position for each possible top line: 50 lines on 21 rows make 30 positions,
    // 0 to 29.
    show_vertical_bar(*v.window, last_first(v) + 1);
  }
  draw_page(v);
  show_window(*v.window);
  for (;;) {
    // With a scroll bar the click must come back while the button is still down, or bar_click
    // could not follow a drag or a held press. The branches below therefore wait for the release
    // themselves; otherwise the next get_key would report the same press again.
    int key = get_key(false, !v.scrolls);
    if (key == kKeyEsc) break;
    if (key == kKeyMouse) {
      if (g_mouse.buttons == kButtonRight || g_mouse.buttons == kButtonRightDouble) {
        wait_for_release();
        break;
      }
      if (v.scrolls && g_mouse.buttons == kButtonLeft) bar_click(v);
      else wait_for_release();
      continue;
    }
    if (v.scrolls) move_view(v, key);
  }
}

}  // namespace

void show_help_topic(int topic, int file_choice) {
  Topic t;
  int status = 0;
  {
    // The inner scope ends the RecordFile before a message or the topic window comes up.
    RecordFile file;
    if (open_help_file(file_choice, file) != 0) return;
    status = read_topic(file.handle(), topic, t);
  }
  if (status == kStatusKeyNotFound || status == kStatusEndOfFile) {
    show_message(Res(644));
    return;
  }
  if (status != 0) {
    show_file_status(status);
    return;
  }
  run_topic(t);
}

// ---- The Help Index -------------------------------------------------------------------

namespace {

// Padded to the full list width so that the attribute colours the whole row. The leading blank
// takes one of the 38 columns, so a title beyond 37 characters is cut.
void draw_index_entry(Window& window, const PickItem& item, uint8_t attribute, int row) {
  std::string text = " " + item.text;
  text.resize(size_t(kHelpIndexWidth), ' ');
  write_in_window(window, text, row, 1, attribute);
}

}  // namespace

void help_index() {
  PickList list;
  {
    RecordFile file;
    if (open_help_file(kHelpFromIndexFile, file) != 0) return;
    uint8_t key[4] = {};
    HelpRecord record;
    put_i16(key, kHelpIndexTopic);
    put_i16(key + 2, 1);
    int status = file.read(kOpGetEqual, record.bytes, key);
    int number = 0;
    while (status == 0 && help_record_topic(record) == kHelpIndexTopic) {
      // The value is the running count, not the stored line number: the third record read opens
      // topic 3. Changing the order of the index lines therefore changes which topics they open.
      pick_list_add(list, help_record_text(record), ++number);
      status = file.read(kOpGetNext, record.bytes, key);
    }
  }
  if (list.count == 0) {
    show_message(Res(644));
    return;
  }
  ScopedWindow window;
  if (open_pick_window(*window, 3, 18, kHelpIndexWidth, 1, list, " Help Index ") != 0) return;
  show_window(*window);
  int row = 1;
  PickItem* start = list.first;
  for (;;) {
    int answer = pick_from_list(*window, list, draw_index_entry, window->interior_attr, 1, start, row);
    if (answer != kPickChosen || !list.current) break;
    // The list resumes at the chosen entry after its topic is closed. The index window stays open
    // underneath.
    start = list.current;
    show_help_topic(list.current->value, kHelpFromIndexFile);
  }
}

int help_key(int key, int help_number, KeyTable* key_table) {
  if (key_table) redraw_key_line(*key_table);
  if (key == kKeyShiftF1) help_index();
  else show_help_topic(help_number, kHelpFromTopicFile);
  if (key_table) redraw_key_line(*key_table);
  // Esc is returned whichever help was shown and even when nothing could be shown, so the result
  // does not tell the caller how it went.
  return kKeyEsc;
}

// Reaches key tables started afterwards, since start_key_table copies the default handlers into
// its entries.
void install_help_keys() { set_default_key_handler(kKeyShiftF2, calculator_key_handler); }

namespace {
// The comma expression runs the installation and yields true. It may run before the initializers
// of lib/keys.cpp, which works because default_handlers builds its table on first use.
[[maybe_unused]] const bool g_help_keys_installed = (install_help_keys(), true);
}  // namespace
