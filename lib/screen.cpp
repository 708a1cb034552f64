// Screen, windows and colours.
#include "lib/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lib/record.h"
#include "lib/handover.h"
#include "lib/keys.h"
#include "platform/input.h"
#include "platform/video.h"

// Draws straight into the platform's text-mode video memory, where a cell is a character byte
// followed by an attribute byte, and builds windows on top of that. open_window composes a window
// in an off-screen buffer; show_window swaps that buffer with the screen, so while the window is
// up the buffer holds what it covers, and hide_window swaps them back. Writes into a window go to
// the screen or to the buffer depending on its state. Scroll bars are window cells plus a
// ScrollState, and clicks on them come back as key codes or a track cell.
Display g_display;

namespace {

constexpr uint8_t kShadowAttr = 8;
constexpr uint8_t kBarAttr = 14;
constexpr uint8_t kBarTrack = 177;
constexpr uint8_t kBarThumb = 219;

int screen_rows() { return plat::video_rows(); }

bool on_screen(int row, int column) {
  return row >= 0 && row < screen_rows() && column >= 0 &&
         column < plat::kColumns;
}

// Does no range check: the caller must have clipped the position or asked on_screen first, or the
// pointer lies outside video memory.
uint8_t* cell_at(int row, int column) {
  return plat::video_memory() + row * plat::kRowBytes + column * 2;
}

// Hides the mouse pointer for the life of a primitive when it is shown.
class PointerGuard {
 public:
  // The decision is taken once and kept in active_, so the destructor shows the pointer again just
  // when this guard hid it. A pointer that was already hidden stays hidden.
  PointerGuard() : active_(g_mouse.mode == kMouseModePresent && pointer_visible()) {
    if (active_) plat::mouse_hide();
  }
  ~PointerGuard() {
    if (active_) plat::mouse_show();
  }
  // A copy would show the pointer a second time for a single hide.
  PointerGuard(const PointerGuard&) = delete;
  PointerGuard& operator=(const PointerGuard&) = delete;

 private:
  bool active_;
};

// The rectangle a window's buffer covers: the window and, with a shadow,
// one column more on the left and one row more below.
struct Area {
  int top, left, bottom, right;
  int rows() const { return bottom - top + 1; }
  int columns() const { return right - left + 1; }
  bool contains(int row, int column) const {
    return row >= top && row <= bottom && column >= left && column <= right;
  }
  // Two bytes a cell. A shadowed window with top 5, left 10, bottom 8, right 20 has a buffer area
  // of rows 5 to 9 and columns 9 to 20: 5 * 12 * 2 = 120 bytes.
  size_t bytes() const { return size_t(rows()) * size_t(columns()) * 2; }
};

Area window_area(const Window& w) { return {w.top, w.left, w.bottom, w.right}; }

Area buffer_area(const Window& w) {
  int s = w.shadow ? 1 : 0;
  return {w.top, w.left - s, w.bottom + s, w.right};
}

// Takes screen coordinates, which must lie inside buffer_area. The shadow column shifts the
// window's own cells by one: with left 10 and a shadow, the top left cell of the window is at byte
// 2, not 0.
uint8_t* buffer_cell(const Window& w, int row, int column) {
  Area a = buffer_area(w);
  return w.buffer.get() +
         (size_t(row - a.top) * size_t(a.columns()) + size_t(column - a.left)) * 2;
}

// Expects a cell of buffer_area outside the window itself. The row below counts over its full
// width, the column on the left from the second window row down, so the cell at (top, left - 1) is
// no shadow.
bool is_shadow_cell(const Window& w, int row, int column) {
  if (!w.shadow) return false;
  if (row == w.bottom + 1) return true;                    // row below
  return column == w.left - 1 && row >= w.top + 1;        // column left
}

// The cell of a window's contents at a screen position: on the screen when
// the window is shown, in its buffer when hidden.
uint8_t* contents_cell(const Window& w, int row, int column) {
  // While the window is shown its buffer holds the screen underneath, so writing there would
  // damage what hide_window puts back. Callers must be ready for null.
  if (w.state == 1) return on_screen(row, column) ? cell_at(row, column) : nullptr;
  if (!w.buffer || !buffer_area(w).contains(row, column)) return nullptr;
  return buffer_cell(w, row, column);
}

bool has_frame(const Window& w) { return w.box_style >= 1 && w.box_style <= 3; }

// Interior in window coordinates: inside the frame, or the whole window
// when it has none.
bool in_interior(const Window& w, int row, int column) {
  // A framed window of two rows or two columns has no interior, and no position passes the test.
  int height = w.bottom - w.top + 1, width = w.right - w.left + 1;
  if (!has_frame(w)) return row >= 0 && row < height && column >= 0 && column < width;
  return row >= 1 && row <= height - 2 && column >= 1 && column <= width - 2;
}

// Swaps the window's buffer with the screen under it (show and hide).
int exchange_with_screen(Window& w, bool showing) {
  // The order matters: save the screen, complete the shadow cells from that copy, draw the buffer,
  // then keep the copy in the buffer. Overlapping windows must be hidden in the reverse order of
  // showing, because each one puts back the screen as it found it.
  Area a = buffer_area(w);
  std::unique_ptr<uint8_t[]> temp(new (std::nothrow) uint8_t[a.bytes()]);
  // Nothing has been touched yet, so on a failed allocation the screen, the buffer and the
  // window's state still agree.
  if (!temp) return 1;
  PointerGuard guard;
  save_rectangle(a.top, a.left, a.bottom, a.right, {temp.get(), a.bytes()});
  // Shadow cells are worked out afresh at each show, since the text under them may have changed
  // while the window was hidden. What open_window or an earlier hide left in those buffer cells is
  // overwritten here.
  if (showing && w.shadow) {
    // What lies under the shadow shows through in dark grey; the corner
    // cell above the shadow column is not the window's and stays as it is.
    for (int r = a.top; r <= a.bottom; ++r) {
      for (int c = a.left; c <= a.right; ++c) {
        if (window_area(w).contains(r, c)) continue;
        const uint8_t* under =
            temp.get() + (size_t(r - a.top) * size_t(a.columns()) + size_t(c - a.left)) * 2;
        uint8_t* mine = buffer_cell(w, r, c);
        mine[0] = under[0];
        mine[1] = is_shadow_cell(w, r, c) ? kShadowAttr : under[1];
      }
    }
  }
  restore_rectangle(a.top, a.left, a.bottom, a.right, {w.buffer.get(), a.bytes()});
  // After a show the buffer holds the covered screen. After a hide it holds the window as it last
  // looked, including what was written while it was up, so it can be shown again.
  std::memcpy(w.buffer.get(), temp.get(), a.bytes());
  return 0;
}

// Positive lines move the text up, negative ones down, and freed rows become blanks in
// `attribute`. The cell function turns a position into a cell pointer, which lets the screen and a
// hidden window's buffer share this code; it must be valid for the whole rectangle, as its result
// is not checked.
template <typename CellFn>
void scroll_cells(int lines, uint8_t attribute, int top, int left, int bottom,
                  int right, CellFn cell) {
  int height = bottom - top + 1;
  int width = right - left + 1;
  if (height <= 0 || width <= 0) return;
  // Zero, or a distance of at least the full height, blanks the rectangle: with lines equal to
  // height no row has a source left to copy from.
  if (lines == 0 || std::abs(lines) >= height) lines = height;  // clear
  auto copy_row = [&](int to, int from) {
    for (int c = left; c <= right; ++c) {
      uint8_t* d = cell(to, c);
      const uint8_t* s = cell(from, c);
      d[0] = s[0];
      d[1] = s[1];
    }
  };
  auto blank_row = [&](int r) {
    for (int c = left; c <= right; ++c) {
      uint8_t* d = cell(r, c);
      d[0] = ' ';
      d[1] = attribute;
    }
  };
  if (lines > 0) {
    for (int r = top; r <= bottom; ++r) {
      if (r + lines <= bottom) copy_row(r, r + lines);
      else blank_row(r);
    }
  } else {
    // Downward moves need the opposite order. With rows 5 to 9 and lines -2, row 9 takes 7, 8
    // takes 6, 7 takes 5, then 6 and 5 are blanked; starting at the top would copy rows already
    // replaced.
    int n = -lines;
    for (int r = bottom; r >= top; --r) {
      if (r - n >= top) copy_row(r, r - n);
      else blank_row(r);
    }
  }
}

}  // namespace

// ---- Display -----------------------------------------------------------

int detect_display() {
  Display d;
  d.video_mode = uint8_t(plat::video_mode());
  d.text_segment = plat::video_segment();
  d.columns = plat::kColumns;
  d.active_page = 0;
  // A terminal with colours answers as a VGA with an analog colour monitor,
  // one without as a VGA on an analog monochrome monitor (mode 7).
  d.adapter_code = kAdapterVGA;
  d.monitor_code =
      d.video_mode == plat::kModeMono ? kMonitorAnalogMono : kMonitorAnalogColour;
  // A snapshot taken at detection. The drawing code here does not use it but asks the platform for
  // the row count through screen_rows().
  d.rows = uint8_t(plat::video_rows());
  d.mouse_driver_present = plat::mouse_driver_installed() ? 1 : 0;
  d.retrace_wait = d.adapter_code == kAdapterCGA ? 1 : 0;
  g_display = d;
  return d.adapter_code;
}

// ---- Colour set ----------------------------------------------------------

static_assert(kColourSlots == kHoColourSetSize);

// The colour defaults until the program loads the set.
uint8_t g_colour_set[kColourSlots] = {23, 31, 7,   15, 71, 79, 112, 113,
                                      63, 79, 71, 112, 14, 14, 78};

void load_colour_set(std::span<const uint8_t> bytes) {
  // A shorter span replaces just the first slots and leaves the rest as they were; extra bytes are
  // ignored.
  size_t n = std::min<size_t>(bytes.size(), kColourSlots);
  std::memcpy(g_colour_set, bytes.data(), n);
}

void store_colour_set(std::span<uint8_t> bytes) {
  size_t n = std::min<size_t>(bytes.size(), kColourSlots);
  std::memcpy(bytes.data(), g_colour_set, n);
}

void set_default_colours(bool monochrome) { default_colour_set(monochrome, g_colour_set); }

void window_attributes(int type, uint8_t& interior, uint8_t& frame) {
  // Indexes into g_colour_set, interior first and frame second. Type 2 takes slots 4 and 5, which
  // are 71 and 79 in the initial set; types 4 to 6 use one slot for both.
  static constexpr int kSlots[8][2] = {{0, 1}, {2, 3}, {4, 5},   {6, 7},
                                       {8, 8}, {9, 9}, {10, 10}, {11, 7}};
  // An unknown type is not an error: it gets attribute 15 for both parts, and open_window goes on
  // with that.
  if (type < 0 || type > 7) {
    interior = frame = 15;
    return;
  }
  interior = g_colour_set[kSlots[type][0]];
  frame = g_colour_set[kSlots[type][1]];
}

// ---- Display and cursor ----------------------------------------------------

int video_mode() { return plat::video_mode(); }

void get_cursor_position(int& row, int& column) { plat::get_cursor(row, column); }

void set_cursor_position(int row, int column) { plat::set_cursor(row, column); }

void cursor_shape(int shape) {
  // The monochrome mode needs other start and end lines for the same shape, so the mode is asked
  // on each call rather than remembered.
  bool mono = plat::video_mode() == plat::kModeMono;
  switch (shape) {
    case kCursorNormal:
      plat::set_cursor_shape(mono ? 12 : 6, mono ? 13 : 7);
      break;
    case kCursorBlock:
      plat::set_cursor_shape(0, mono ? 13 : 7);
      break;
    case kCursorHidden:
      plat::set_cursor_shape(0x20, 0);
      break;
    default:
      break;
  }
}

HiddenCursor::HiddenCursor() {
  // Keeps the start and end lines themselves rather than one of the named shapes, so the
  // destructor can put back a shape that cursor_shape does not know.
  plat::get_cursor_shape(start_, end_);
  cursor_shape(kCursorHidden);
}

HiddenCursor::~HiddenCursor() { plat::set_cursor_shape(start_, end_); }

void scroll_region(int lines, uint8_t attribute, int top, int left, int bottom,
                   int right) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, screen_rows() - 1);
  right = std::min(right, plat::kColumns - 1);
  if (top > bottom || left > right) return;
  PointerGuard guard;
  scroll_cells(lines, attribute, top, left, bottom, right,
               [](int r, int c) { return cell_at(r, c); });
}

// ---- Direct video primitives ---------------------------------------------

void fill_cells(int row, int column, int rows, int columns, uint8_t character,
                uint8_t attribute) {
  // Zero or negative sizes mean up to the screen's edge. They are resolved from the unclipped
  // start, and clipping follows: row -2 with 5 rows covers -2 to 2, of which 0 to 2 are painted.
  if (rows <= 0) rows = screen_rows() - row;
  if (columns < 1) columns = plat::kColumns - column;
  int r0 = std::max(row, 0), r1 = std::min(row + rows - 1, screen_rows() - 1);
  int c0 = std::max(column, 0), c1 = std::min(column + columns - 1, plat::kColumns - 1);
  if (r0 > r1 || c0 > c1) return;
  PointerGuard guard;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      uint8_t* p = cell_at(r, c);
      // Character 0 recolours the cells and leaves their text in place.
      if (character != 0) p[0] = character;
      p[1] = attribute;
    }
  }
}

void write_string(int row, int column, bool vertical, std::string_view text,
                  uint8_t attribute) {
  PointerGuard guard;
  // With attribute 0 the text carries its own colours as character and attribute pairs, so a cell
  // uses two bytes, and an odd byte at the end is dropped by the loop condition.
  size_t step = attribute == 0 ? 2 : 1;
  int r = row, c = column;
  for (size_t i = 0; i + step <= text.size(); i += step) {
    if (vertical) {
      if (r >= screen_rows()) break;
    } else {
      // Video memory is linear: past the last column the text goes on at
      // the start of the next row, and stops at the end of the screen.
      r = row + (column + int(i / step)) / plat::kColumns;
      // The cell number is i / step, not i, because of the paired form. With 80 columns, column 78
      // and plain text, the fourth character has position 81 and lands in column 1 of the next
      // row.
      c = (column + int(i / step)) % plat::kColumns;
      // Text starting left of column 0 loses the characters that hang over; the rest keep their
      // places.
      if (column + int(i / step) < 0) continue;
      if (r >= screen_rows()) break;
    }
    if (on_screen(r, c)) {
      uint8_t* p = cell_at(r, c);
      p[0] = uint8_t(text[i]);
      p[1] = attribute == 0 ? uint8_t(text[i + 1]) : attribute;
    }
    // The row advances for characters above the screen too, so a vertical text starting at a
    // negative row shows its lower part in the right place.
    if (vertical) ++r;
  }
}

void put_cell(int row, int column, uint8_t character, uint8_t attribute) {
  if (!on_screen(row, column)) return;
  PointerGuard guard;
  uint8_t* p = cell_at(row, column);
  p[0] = character;
  // Attribute 0 keeps the cell's colour, whereas put_window_cell stores the attribute as given, 0
  // included.
  if (attribute != 0) p[1] = attribute;
}

void set_attributes(int row, int column, bool vertical, int count,
                    uint8_t attribute) {
  PointerGuard guard;
  for (int i = 0; i < count; ++i) {
    int r = vertical ? row + i : row;
    int c = vertical ? column : column + i;
    if (on_screen(r, c)) cell_at(r, c)[1] = attribute;
  }
}

void copy_block(std::span<const uint8_t> buffer, int buffer_columns, int top,
                int left, int bottom, int right) {
  if (buffer_columns <= 0) return;
  PointerGuard guard;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      // buffer_columns is the width of the source and may differ from that of the target
      // rectangle. The index counts from the unclipped top and left, so cells skipped off the
      // screen do not shift the others.
      size_t at = (size_t(r - top) * size_t(buffer_columns) + size_t(c - left)) * 2;
      // Ends this row where the source row or the buffer runs out. Without the column test a wide
      // rectangle would read on into the next source row.
      if (c - left >= buffer_columns || at + 1 >= buffer.size()) break;
      if (!on_screen(r, c)) continue;
      uint8_t* p = cell_at(r, c);
      p[0] = buffer[at];
      p[1] = buffer[at + 1];
    }
  }
}

void write_text_at(int row, int column, std::string_view text,
                   uint8_t attribute) {
  PointerGuard guard;
  for (size_t i = 0; i < text.size(); ++i) {
    // Wraps past the last column as write_string does, but attribute 0 means something else here:
    // the text is one byte a cell and the colours on the screen stay.
    int pos = column + int(i);
    int r = row + pos / plat::kColumns, c = pos % plat::kColumns;
    if (pos < 0) continue;
    if (r >= screen_rows()) break;
    if (!on_screen(r, c)) continue;
    uint8_t* p = cell_at(r, c);
    p[0] = uint8_t(text[i]);
    if (attribute != 0) p[1] = attribute;
  }
}

namespace {

// The bytes of one row of a screen rectangle, or 0 when the rectangle is
// not on the screen or a buffer of `buffer_size` bytes cannot hold it.
size_t rectangle_row_bytes(int top, int left, int bottom, int right, size_t buffer_size) {
  // Zero works as the failure value because a valid row has at least one cell, hence two bytes.
  if (top < 0 || left < 0 || bottom >= screen_rows() || right >= plat::kColumns ||
      top > bottom || left > right)
    return 0;
  size_t width = size_t(right - left + 1) * 2;
  return buffer_size < width * size_t(bottom - top + 1) ? 0 : width;
}

}  // namespace

int save_rectangle(int top, int left, int bottom, int right,
                   std::span<uint8_t> buffer) {
  // Unlike copy_block nothing is clipped: a rectangle partly off the screen or a buffer too small
  // is refused with 1 and nothing is copied. Rows are packed without gaps, the layout
  // restore_rectangle and the window buffers use.
  size_t width = rectangle_row_bytes(top, left, bottom, right, buffer.size());
  if (width == 0) return 1;
  PointerGuard guard;
  for (int r = top; r <= bottom; ++r)
    std::memcpy(buffer.data() + size_t(r - top) * width, cell_at(r, left), width);
  return 0;
}

int restore_rectangle(int top, int left, int bottom, int right,
                      std::span<const uint8_t> buffer) {
  size_t width = rectangle_row_bytes(top, left, bottom, right, buffer.size());
  if (width == 0) return 1;
  PointerGuard guard;
  for (int r = top; r <= bottom; ++r)
    std::memcpy(cell_at(r, left), buffer.data() + size_t(r - top) * width, width);
  return 0;
}

// ---- Windows ---------------------------------------------------------------

const uint8_t kBoxCharacters[4][6] = {
    {0, 0, 0, 0, 0, 0},
    {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC},
    {0xD5, 0xD1, 0xB8, 0xB3, 0xD4, 0xBE},
};

int open_window(Window& window, int type, int top, int left, int bottom,
                int right, int box_style, int shadow, uint8_t fill_character,
                const char* title) {
  // Reopening a window that is still up must restore the screen first; dropping the buffer alone
  // would lose what lies underneath. A Window must therefore start out with a valid state and
  // buffer.
  if (window.state == 1 || window.buffer) close_window(window);
  window.buffer.reset();
  window.state = 0;
  if (top < 0 || left < 0 || top > bottom || left > right ||
      bottom >= screen_rows() || right >= plat::kColumns)
    return 1;
  // The range checks above come first because the edges are narrowed to bytes here.
  window.type = uint8_t(type);
  window.top = uint8_t(top);
  window.left = uint8_t(left);
  window.bottom = uint8_t(bottom);
  window.right = uint8_t(right);
  // No shadow for a window that touches column 0 or row 24 (nor, on a
  // 43-line screen, the last row).
  window.shadow = (shadow && left > 0 && bottom != 24 && bottom + 1 < screen_rows()) ? 1 : 0;
  window.box_style = uint8_t(box_style >= 0 && box_style <= 3 ? box_style : 0);
  window.fill_char = fill_character;
  // The colours are copied into the window, so a later change of g_colour_set does not alter a
  // window that is already open.
  window_attributes(type, window.interior_attr, window.frame_attr);
  window.title_attr = g_colour_set[kSlotTitle];
  window.title = title ? title : "";
  window.scroll = ScrollState{};

  // Needs the edges and the shadow flag set above, as they decide the buffer's size. The window is
  // drawn here while hidden; nothing reaches the screen until show_window.
  Area a = buffer_area(window);
  window.buffer.reset(new (std::nothrow) uint8_t[a.bytes()]);
  if (!window.buffer) return 1;
  for (size_t i = 0; i < a.bytes(); i += 2) {
    window.buffer[i] = fill_character;
    window.buffer[i + 1] = window.interior_attr;
  }
  if (has_frame(window)) {
    // Order of the six characters as used here: top left, horizontal, top right, vertical, bottom
    // left, bottom right.
    const uint8_t* box = kBoxCharacters[window.box_style];
    for (int c = left; c <= right; ++c) {
      uint8_t h = box[1];
      uint8_t t = c == left ? box[0] : c == right ? box[2] : h;
      uint8_t b = c == left ? box[4] : c == right ? box[5] : h;
      uint8_t* p = buffer_cell(window, top, c);
      p[0] = t;
      p[1] = window.frame_attr;
      p = buffer_cell(window, bottom, c);
      // In a window one row high, top and bottom are the same cells, and the upper border wins.
      p[0] = top == bottom ? t : b;
      p[1] = window.frame_attr;
    }
    for (int r = top + 1; r < bottom; ++r) {
      for (int c : {left, right}) {
        uint8_t* p = buffer_cell(window, r, c);
        p[0] = box[3];
        p[1] = window.frame_attr;
      }
    }
  }
  // The title is centred over the window's width and sits between the
  // corners: one longer than the interior is not drawn at all.
  int width = right - left + 1;
  int length = int(window.title.size());
  if (length > 0 && length <= width - 2) {
    // An odd remainder goes to the right: a 7-character title in a width of 20 starts 6 cells in
    // and leaves 7 after it. It is written after the frame, since it replaces part of the top
    // border.
    int start = left + (width - length) / 2;
    for (int i = 0; i < length; ++i) {
      uint8_t* p = buffer_cell(window, top, start + i);
      p[0] = uint8_t(window.title[size_t(i)]);
      p[1] = window.title_attr;
    }
  }
  return 0;
}

int show_window(Window& window) {
  if (!window.buffer) return 1;
  if (window.state == 1) return 0;
  int row = 0, column = 0;
  // Read before the window goes up, because the cursor is moved below; hide_window returns it to
  // this place.
  get_cursor_position(row, column);
  if (exchange_with_screen(window, true) != 0) return 1;
  window.cursor_row = uint8_t(row);
  window.cursor_column = uint8_t(column);
  // Set after the exchange has worked, as contents_cell relies on it to choose between screen and
  // buffer.
  window.state = 1;
  set_cursor_position(window.top + 1, window.left + 1);
  return 0;
}

void hide_window(Window& window) {
  if (!window.buffer || window.state != 1) return;
  // If the exchange fails the window is still on the screen, so it keeps state 1 and the cursor
  // stays where it is.
  if (exchange_with_screen(window, false) != 0) return;
  window.state = 0;
  set_cursor_position(window.cursor_row, window.cursor_column);
}

void close_window(Window& window) {
  hide_window(window);
  window.buffer.reset();
  window.state = 0;
}

void leave_window_on_screen(Window& window) {
  // Discards the saved screen, so the picture stays and can no longer be taken down. Further
  // writes through this window find no contents and fail.
  window.buffer.reset();
  window.state = 0;
}

int ScopedWindow::open(int type, int top, int left, int bottom, int right, int box_style,
                       int shadow, uint8_t fill_character, const char* title) {
  // The old window must be closed while kept_ still tells how to part with it; the flag is cleared
  // afterwards for the new one.
  close();
  kept_ = false;
  return open_window(window_, type, top, left, bottom, right, box_style, shadow, fill_character,
                     title);
}

void ScopedWindow::close() {
  // No buffer means nothing is open, so repeated calls do nothing.
  if (!window_.buffer) return;
  if (kept_) leave_window_on_screen(window_);
  else close_window(window_);
}

int write_in_window(Window& window, std::string_view text, int row, int column,
                    uint8_t attribute) {
  int height = window.bottom - window.top + 1;
  int width = window.right - window.left + 1;
  if (!window.buffer && window.state != 1) return 1;
  // Row 0 and column 0 are allowed, so text may be put on the frame's top and left edges, but the
  // last column is refused.
  if (row < 0 || row >= height || column < 0 || column >= width - 1) return 1;
  size_t step = attribute == 0 ? 2 : 1;
  // A width of 20 and column 15 leave room for 4 cells, columns 15 to 18. Longer text is cut there
  // and the result is still 0.
  int room = (width - 1) - column;   // stop before the right frame column
  PointerGuard guard;
  int n = 0;
  for (size_t i = 0; i + step <= text.size() && n < room; i += step, ++n) {
    uint8_t* p = contents_cell(window, window.top + row, window.left + column + n);
    if (!p) break;
    p[0] = uint8_t(text[i]);
    p[1] = attribute == 0 ? uint8_t(text[i + 1]) : attribute;
  }
  return 0;
}

void highlight_row(Window& window, int row, uint8_t attribute) {
  int height = window.bottom - window.top + 1;
  if (row < 0 || row >= height) return;
  PointerGuard guard;
  // Leaves out the first and last column whether or not the window has a frame, and changes
  // colours without touching the text.
  for (int c = window.left + 1; c <= window.right - 1; ++c) {
    uint8_t* p = contents_cell(window, window.top + row, c);
    if (p) p[1] = attribute;
  }
}

int place_cursor(Window& window, int row, int column) {
  if (!in_interior(window, row, column)) return 1;
  set_cursor_position(window.top + row, window.left + column);
  return 0;
}

int point_in_window(const Window& window, int mouse_row, int mouse_column) {
  // The result is a row counted from the window's top, so the first interior row is 1 in a framed
  // window and 0 in one without a frame.
  int row = mouse_row - window.top, column = mouse_column - window.left;
  if (!in_interior(window, row, column)) return kOutsideWindow;
  return row;
}

int put_window_cell(Window& window, int row, int column, uint8_t character,
                    uint8_t attribute) {
  // The frame counts as part of the window here, which the scroll bars depend on: they are drawn
  // over the right and bottom edges.
  if (row < 0 || column < 0 || row > window.bottom - window.top ||
      column > window.right - window.left)
    return 1;
  uint8_t* p = contents_cell(window, window.top + row, window.left + column);
  if (!p) return 1;
  PointerGuard guard;
  p[0] = character;
  p[1] = attribute;
  return 0;
}

uint16_t window_cell(const Window& window, int row, int column) {
  // Zero is returned for a position outside the window and for a window that has neither a buffer
  // nor a place on the screen.
  if (row < 0 || column < 0 || row > window.bottom - window.top ||
      column > window.right - window.left)
    return 0;
  const uint8_t* p = contents_cell(window, window.top + row, window.left + column);
  if (!p) return 0;
  return get_u16(p);
}

void set_window_scroll_region(Window& window, int top, int left, int bottom,
                              int right) {
  ScrollState& s = window.scroll;
  int height = window.bottom - window.top + 1, width = window.right - window.left + 1;
  // The region is in window coordinates and is clamped to the window, frame included. A region
  // with top below bottom is stored as it is, and scroll_window then moves nothing. open_window
  // resets it.
  s.region_top = uint8_t(std::clamp(top, 0, height - 1));
  s.region_left = uint8_t(std::clamp(left, 0, width - 1));
  s.region_bottom = uint8_t(std::clamp(bottom, 0, height - 1));
  s.region_right = uint8_t(std::clamp(right, 0, width - 1));
  s.region_set = 1;
}

void scroll_window(Window& window, int lines) {
  const ScrollState& s = window.scroll;
  // Without a region of its own the window scrolls everything but its outermost rows and columns,
  // whether or not a frame is drawn there.
  int top = 1, left = 1, bottom = window.bottom - window.top - 1,
      right = window.right - window.left - 1;
  if (s.region_set) {
    top = s.region_top;
    left = s.region_left;
    bottom = s.region_bottom;
    right = s.region_right;
  }
  // A shown window scrolls on the screen, clipped and with the pointer hidden; a hidden one
  // scrolls in its buffer, so the result appears at the next show.
  if (window.state == 1) {
    scroll_region(lines, window.interior_attr, window.top + top, window.left + left,
                  window.top + bottom, window.left + right);
    return;
  }
  if (!window.buffer) return;
  scroll_cells(lines, window.interior_attr, window.top + top, window.left + left,
               window.top + bottom, window.left + right,
               [&](int r, int c) { return buffer_cell(window, r, c); });
}

// ---- Scroll bars -------------------------------------------------------------

namespace {

// Cells of a full bar: index 0 and count-1 are the arrows, the track lies
// between them.
int vertical_bar_cells(const Window& w) { return w.bottom - w.top - 1; }
int horizontal_bar_cells(const Window& w) { return w.right - w.left - 1; }
// Centres the five cells of the list bar: 15 rows give 5, so it covers window rows 5 to 9. With 5
// rows it starts at 0 and covers the corners too.
int list_bar_top(const Window& w) { return (w.bottom - w.top + 1 - 5) / 2; }

void put_bar_cell(Window& w, bool vertical, int index, uint8_t character) {
  if (vertical) put_window_cell(w, 1 + index, w.right - w.left, character, kBarAttr);
  else put_window_cell(w, w.bottom - w.top, 1 + index, character, kBarAttr);
}

void put_list_cell(Window& w, int index, uint8_t character) {
  put_window_cell(w, list_bar_top(w) + index, w.right - w.left, character, kBarAttr);
}

int thumb_cell(int cells, int32_t count, int32_t line) {
  int track = cells - 2;
  if (track < 1) return 0;
  // Also keeps the division below away from count - 1 = 0.
  if (count <= 1 || track == 1) return 1;
  line = std::clamp<int32_t>(line, 0, count - 1);
  // Multiplying in 64 bits keeps large line numbers from overflowing.
  return 1 + int(int64_t(line) * (track - 1) / (count - 1));
}

void draw_full_bar(Window& w, bool vertical, int thumb) {
  int cells = vertical ? vertical_bar_cells(w) : horizontal_bar_cells(w);
  if (cells < 3) return;
  for (int i = 0; i < cells; ++i) {
    uint8_t ch = kBarTrack;
    if (i == 0) ch = vertical ? 24 : 27;
    else if (i == cells - 1) ch = vertical ? 25 : 26;
    else if (i == thumb) ch = kBarThumb;
    put_bar_cell(w, vertical, i, ch);
  }
}

// The state of a window's full vertical or horizontal bar.
struct FullBar {
  uint8_t& shown;     // 1 when the full bar is up
  int32_t& count;     // lines or columns behind it
  uint16_t& thumb;
  int cells;
};

// The first three members refer into w.scroll, so assigning through the result updates the window
// itself; it must not outlive the window.
FullBar full_bar(Window& w, bool vertical) {
  ScrollState& s = w.scroll;
  if (vertical) return {s.vertical_bar, s.line_count, s.vertical_thumb, vertical_bar_cells(w)};
  return {s.horizontal_bar, s.column_count, s.horizontal_thumb, horizontal_bar_cells(w)};
}

void show_full_bar(Window& w, bool vertical, int32_t count) {
  FullBar bar = full_bar(w, vertical);
  bar.shown = 1;
  bar.count = count;
  bar.thumb = uint16_t(thumb_cell(bar.cells, count, 0));
  draw_full_bar(w, vertical, bar.thumb);
}

void set_full_bar_thumb(Window& w, bool vertical, int32_t position) {
  FullBar bar = full_bar(w, vertical);
  // A list bar has the value 2 here and no moving thumb, so it is left alone, as is a window
  // without a bar.
  if (bar.shown != 1) return;
  int cell = thumb_cell(bar.cells, bar.count, position);
  // Many lines share a cell in a long list, so most small moves end here without drawing.
  // Otherwise the old cell becomes track before the new thumb is drawn; 0 stands for no thumb.
  if (cell == bar.thumb) return;
  if (bar.thumb) put_bar_cell(w, vertical, bar.thumb, kBarTrack);
  if (cell) put_bar_cell(w, vertical, cell, kBarThumb);
  bar.thumb = uint16_t(cell);
}

void draw_list_bar(Window& w) {
  static constexpr uint8_t kMarks[3] = {31, 18, 30};
  int mark = std::min<int>(w.scroll.list_mark, 2);
  put_list_cell(w, 0, 24);
  // Marks 0, 1 and 2 sit in cells 1, 2 and 3, so both the place and the character show whether the
  // list is at its start, between, or at its end.
  for (int i = 1; i <= 3; ++i) put_list_cell(w, i, i == mark + 1 ? kMarks[mark] : kBarTrack);
  put_list_cell(w, 4, 25);
}

// Where a pointer position lies on a bar: the cell index, or -1.
int cell_on_bar(const Window& w, bool vertical, int row, int column) {
  // Takes screen coordinates. Full bars begin one cell inside the window, so the bottom right
  // corner belongs to neither of them; a list bar has its own start and five cells.
  if (vertical) {
    if (column != w.right) return -1;
    if (w.scroll.vertical_bar == 2) {
      int i = row - (w.top + list_bar_top(w));
      return i >= 0 && i < 5 ? i : -1;
    }
    int i = row - (w.top + 1);
    return i >= 0 && i < vertical_bar_cells(w) ? i : -1;
  }
  if (row != w.bottom) return -1;
  int i = column - (w.left + 1);
  return i >= 0 && i < horizontal_bar_cells(w) ? i : -1;
}

// Follows a held button along a bar, moving a full bar's thumb with it;
// returns the track cell where the button was let go.
int follow_drag(Window& w, bool vertical, int start_cell) {
  // A list bar is followed without being redrawn, as its mark depends on the list's position and
  // not on the pointer.
  bool list = vertical && w.scroll.vertical_bar == 2;
  int cells = list ? 5 : (vertical ? vertical_bar_cells(w) : horizontal_bar_cells(w));
  int origin = vertical ? w.top + (list ? list_bar_top(w) : 1) : w.left + 1;
  int cell = start_cell;
  for (;;) {
    int row = 0, column = 0;
    int buttons = mouse_position_and_buttons(row, column);
    // Movement across the bar is ignored and movement past its ends stops at the outer track
    // cells. The range needs at least 3 cells, which holds because bar_cell_click has already
    // sorted out the arrows.
    int along = std::clamp((vertical ? row : column) - origin, 1, cells - 2);
    if (!list && along != cell) {
      put_bar_cell(w, vertical, cell, kBarTrack);
      put_bar_cell(w, vertical, along, kBarThumb);
      // Keeps the stored thumb in step with the screen, so a later set_vertical_thumb erases the
      // right cell.
      if (vertical) w.scroll.vertical_thumb = uint16_t(along);
      else w.scroll.horizontal_thumb = uint16_t(along);
    }
    cell = along;
    // Tested after the position is used, so the place where the button was let go still counts.
    if (buttons == 0) break;
    plat::wait_for_input(1);
  }
  return cell;
}

}  // namespace

void show_vertical_bar(Window& window, int32_t line_count) {
  show_full_bar(window, true, line_count);
}

void set_vertical_thumb(Window& window, int32_t line) { set_full_bar_thumb(window, true, line); }

void show_horizontal_bar(Window& window, int32_t column_count) {
  show_full_bar(window, false, column_count);
}

void set_horizontal_thumb(Window& window, int32_t column) {
  set_full_bar_thumb(window, false, column);
}

void show_list_bar(Window& window) {
  // Five cells are needed, and a smaller window gets no bar; set_list_mark then does nothing
  // either unless a list bar was already up.
  if (window.bottom - window.top + 1 < 5) return;
  window.scroll.vertical_bar = 2;
  window.scroll.list_mark = 0;
  draw_list_bar(window);
}

void set_list_mark(Window& window, bool at_first, bool at_last) {
  if (window.scroll.vertical_bar != 2) return;
  // When the whole list is visible and both flags are set, the first position wins.
  window.scroll.list_mark = at_first ? 0 : at_last ? 2 : 1;
  draw_list_bar(window);
}

void remove_scroll_bars(Window& window) {
  bool frame = has_frame(window);
  // The cells under a bar are not saved, so they are rebuilt from the frame style, or from the
  // fill character in a window without a frame.
  uint8_t vertical = frame ? kBoxCharacters[window.box_style][3] : window.fill_char;
  uint8_t horizontal = frame ? kBoxCharacters[window.box_style][1] : window.fill_char;
  uint8_t attr = frame ? window.frame_attr : window.interior_attr;
  int height = window.bottom - window.top + 1, width = window.right - window.left + 1;
  if (window.scroll.vertical_bar) {
    int from = 1, to = height - 2;
    if (window.scroll.vertical_bar == 2) {
      from = list_bar_top(window);
      to = from + 4;
    }
    for (int r = from; r <= to; ++r) {
      uint8_t ch = vertical;
      // Needed when a list bar fills a window of 5 rows: it then runs from row 0 to row 4 and has
      // replaced both right corners.
      if (frame && r == 0) ch = kBoxCharacters[window.box_style][2];
      if (frame && r == height - 1) ch = kBoxCharacters[window.box_style][5];
      put_window_cell(window, r, width - 1, ch, attr);
    }
  }
  if (window.scroll.horizontal_bar) {
    for (int c = 1; c <= width - 2; ++c) put_window_cell(window, height - 1, c, horizontal, attr);
  }
  window.scroll.vertical_bar = 0;
  window.scroll.horizontal_bar = 0;
  window.scroll.vertical_thumb = 0;
  window.scroll.horizontal_thumb = 0;
}

namespace {

// The key codes a bar gives: its first and last arrow, a click before and
// after the thumb (or mark), the thumb dragged to the first or last cell.
struct BarCodes {
  int first_arrow, last_arrow, before, after, to_first, to_last;
};
constexpr BarCodes kVerticalCodes = {kKeyUp, kKeyDown, kKeyPgUp, kKeyPgDn, kKeyCtrlHome, kKeyCtrlEnd};
constexpr BarCodes kHorizontalCodes = {kKeyLeft, kKeyRight, kKeyCtrlLeft, kKeyCtrlRight, kKeyHome, kKeyEnd};

int bar_cell_click(Window& w, bool vertical, int cell) {
  const BarCodes& k = vertical ? kVerticalCodes : kHorizontalCodes;
  bool list = vertical && w.scroll.vertical_bar == 2;
  int cells = list ? 5 : (vertical ? vertical_bar_cells(w) : horizontal_bar_cells(w));
  // A list mark of 0 to 2 becomes cell 1 to 3, so the comparisons below serve both kinds of bar.
  int thumb = list ? 1 + std::min<int>(w.scroll.list_mark, 2)
                   : (vertical ? w.scroll.vertical_thumb : w.scroll.horizontal_thumb);
  if (cell == 0) return k.first_arrow;
  if (cell == cells - 1) return k.last_arrow;
  if (cell < thumb) return k.before;
  if (cell > thumb) return k.after;
  int r = 0, c = 0;
  // Pressed on the thumb but already released: there is nothing to drag and no key to report.
  if (mouse_position_and_buttons(r, c) == 0) return 0;
  int end = follow_drag(w, vertical, cell);
  // Dragging to either end gives a key code. On a track of one cell both ends are the same and the
  // first is reported.
  if (end == 1) return k.to_first;
  if (end == cells - 2) return k.to_last;
  // Elsewhere a full bar returns the track cell, 2 or more, which thumb_line turns into a line; a
  // list bar has no such position and gives 0.
  return list ? 0 : end;
}

}  // namespace

int scroll_bar_click(Window& window, int row, int column) {
  // Returns 0 when the position is on neither bar, so the caller can treat the click as one inside
  // the window.
  if (window.scroll.vertical_bar) {
    int cell = cell_on_bar(window, true, row, column);
    if (cell >= 0) return bar_cell_click(window, true, cell);
  }
  if (window.scroll.horizontal_bar) {
    int cell = cell_on_bar(window, false, row, column);
    if (cell >= 0) return bar_cell_click(window, false, cell);
  }
  return 0;
}

int32_t thumb_line(const Window& window, bool vertical, int cell) {
  int cells = vertical ? vertical_bar_cells(window) : horizontal_bar_cells(window);
  int32_t count = vertical ? window.scroll.line_count : window.scroll.column_count;
  int track = cells - 2;
  // Leaves at least two track cells and two lines, so the division below never has a zero divisor.
  if (track <= 1 || count <= 1) return 0;
  cell = std::clamp(cell, 1, track);
  return int32_t(int64_t(cell - 1) * (count - 1) / (track - 1));
}
