// Screen, windows and colours: the lowest drawing layer of the library.
//
// Everything draws straight into video memory (platform/video.h), rows
// addressed as row * 160 + column * 2. The display is detected once at
// start-up; the 15-byte colour set is copied in from the hand-over block.
// A window is composed in its own buffer and exchanged with the screen when
// it is shown, so that hiding it gives back exactly what lay underneath.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// ---- Display description -----------------------------------------------

struct Display {
  uint16_t text_segment = 0xB800;   // 0xB000 when the video mode is 7
  uint8_t columns = 80;             // columns reported by the BIOS
  uint8_t video_mode = 3;           // BIOS video mode at start
  uint8_t active_page = 0;
  uint8_t adapter_code = 0;         // 0 none, 1 MDA, 2 CGA, 3 EGA, 4 MCGA, 5 VGA
  uint8_t monitor_code = 0;         // 0 unknown, 1 mono, 2 CGA colour, 3 EGA colour,
                                    // 4 analog mono, 5 analog colour
  uint8_t rows = 25;                // 25 or 43
  uint8_t mouse_driver_present = 0;
  uint8_t retrace_wait = 0;         // 1 on CGA
};

constexpr int kAdapterNone = 0, kAdapterMDA = 1, kAdapterCGA = 2,
              kAdapterEGA = 3, kAdapterMCGA = 4, kAdapterVGA = 5;
constexpr int kMonitorUnknown = 0, kMonitorMono = 1, kMonitorCGAColour = 2,
              kMonitorEGAColour = 3, kMonitorAnalogMono = 4,
              kMonitorAnalogColour = 5;

extern Display g_display;

// Fills g_display from the platform's video layer; returns the adapter code
// (the monitor code is in g_display.monitor_code). Called once at start-up.
int detect_display();

// ---- Colour set ----------------------------------------------------------

constexpr int kColourSlots = 15;
// Slot numbers (the use of each slot by window type is in window_attributes).
constexpr int kSlotKeyDescription = 2;   // key line: descriptions, dimmed labels
constexpr int kSlotKeyLabel = 3;         // key line: enabled labels
constexpr int kSlotDataField = 12;       // data fields on resource screens
constexpr int kSlotEditField = 13;       // the field being edited
constexpr int kSlotTitle = 14;           // window titles, resource-screen text

extern uint8_t g_colour_set[kColourSlots];

// Copies the colour set from the first 15 bytes of the hand-over block (or
// any 15 bytes) and back.
void load_colour_set(std::span<const uint8_t> bytes);
void store_colour_set(std::span<uint8_t> bytes);
// The shipped colour defaults, colour or monochrome.
void set_default_colours(bool monochrome);

// Interior and frame attributes of a window type: types 0..7 from the
// colour set, any other type bright white on black (15).
void window_attributes(int type, uint8_t& interior, uint8_t& frame);

// ---- Display and cursor ----------------------------------------------------

int video_mode();                                   // BIOS function 0Fh
void get_cursor_position(int& row, int& column);    // function 03h
void set_cursor_position(int row, int column);      // function 02h

constexpr int kCursorNormal = 1, kCursorBlock = 2, kCursorHidden = 3;
void cursor_shape(int shape);                       // function 01h

// Hides the cursor while a window without an editable field waits for
// keys (a message box, a list) and gives it back its shape afterwards.
class HiddenCursor {
 public:
  HiddenCursor();
  ~HiddenCursor();
  HiddenCursor(const HiddenCursor&) = delete;
  HiddenCursor& operator=(const HiddenCursor&) = delete;

 private:
  int start_ = 0, end_ = 0;
};

// Scrolls the screen rectangle by `lines` (positive up, negative down),
// filling the freed rows with blanks in `attribute`. A count of 0, or one
// that reaches the region's height, clears the whole region.
void scroll_region(int lines, uint8_t attribute, int top, int left, int bottom,
                   int right);

// ---- Direct video primitives ---------------------------------------------
// Rows and columns are screen cells; anything outside the screen is
// clipped. Each hides the mouse pointer around its work when a mouse is in
// use.

// A zero character changes the attributes only; rows <= 0 means down to the
// last row, columns < 1 up to the last column.
void fill_cells(int row, int column, int rows, int columns, uint8_t character,
                uint8_t attribute);
// Attribute 0: the text is already character/attribute pairs.
void write_string(int row, int column, bool vertical, std::string_view text,
                  uint8_t attribute);
// Attribute 0 writes the character byte only.
void put_cell(int row, int column, uint8_t character, uint8_t attribute);
void set_attributes(int row, int column, bool vertical, int count,
                    uint8_t attribute);
// Copies a buffer of `buffer_columns` cells a row (2 bytes a cell) into the
// screen rectangle.
void copy_block(std::span<const uint8_t> buffer, int buffer_columns, int top,
                int left, int bottom, int right);
// Attribute 0 writes the characters only.
void write_text_at(int row, int column, std::string_view text,
                   uint8_t attribute);
// The rectangle's cells, row after row, 2 bytes a cell, packed (the buffer
// needs (bottom-top+1) * (right-left+1) * 2 bytes). 0, or 1 when the buffer
// is too small or the rectangle is not on the screen.
int save_rectangle(int top, int left, int bottom, int right,
                   std::span<uint8_t> buffer);
int restore_rectangle(int top, int left, int bottom, int right,
                      std::span<const uint8_t> buffer);

// ---- Windows ---------------------------------------------------------------

// Box styles: 0 none, 1 single, 2 double, 3 double top and bottom with single
// sides. Six characters each: top-left, horizontal, top-right, vertical,
// bottom-left, bottom-right.
constexpr int kBoxNone = 0, kBoxSingle = 1, kBoxDouble = 2, kBoxMixed = 3;
extern const uint8_t kBoxCharacters[4][6];

// Scroll state of a window: the scrolling region and the scroll bars.
struct ScrollState {
  uint8_t region_set = 0;
  uint8_t region_top = 0, region_left = 0, region_bottom = 0, region_right = 0;
  uint8_t vertical_bar = 0;       // 0 none, 1 full bar, 2 five-cell list bar
  uint8_t horizontal_bar = 0;     // 0 none, 1 full bar
  uint16_t vertical_thumb = 0;    // thumb cell along the bar (0 = top arrow)
  uint16_t horizontal_thumb = 0;
  uint8_t list_mark = 0;          // five-cell bar: 0 first, 1 middle, 2 last
  int32_t line_count = 0;         // lines behind the vertical bar
  int32_t column_count = 0;       // columns behind the horizontal bar
};

struct Window {
  uint8_t state = 0;                  // 0 hidden (contents in buffer), 1 shown
  std::unique_ptr<uint8_t[]> buffer;  // window and shadow, 2 bytes a cell
  uint8_t cursor_row = 0, cursor_column = 0;   // saved when shown
  std::string title;                  // empty: none
  uint8_t title_attr = 0;
  uint8_t shadow = 0;
  uint8_t top = 0, left = 0, bottom = 0, right = 0;   // screen, inclusive
  uint8_t interior_attr = 0, fill_char = ' ', box_style = 0, frame_attr = 0;
  uint8_t type = 0;
  ScrollState scroll;
};

// Opens a hidden window: 0, or 1 when there is no memory for the buffer (or
// the corners are not on the screen). A null or empty title draws none.
int open_window(Window& window, int type, int top, int left, int bottom,
                int right, int box_style, int shadow, uint8_t fill_character,
                const char* title);
int show_window(Window& window);
void hide_window(Window& window);
void close_window(Window& window);
// Frees the window without hiding it: what it shows stays on the screen
// (what lay under it is forgotten).
void leave_window_on_screen(Window& window);
// A window closed (and what lay under it given back) when the object goes
// out of scope, unless it was kept. It may be opened by open() or by any
// function that opens a Window (*scoped, as open_pick_window does).
class ScopedWindow {
 public:
  ScopedWindow() = default;
  ~ScopedWindow() { close(); }
  ScopedWindow(const ScopedWindow&) = delete;
  ScopedWindow& operator=(const ScopedWindow&) = delete;

  // open_window: 0, or 1 when it cannot be opened. A window
  // open before is closed first.
  int open(int type, int top, int left, int bottom, int right, int box_style = kBoxSingle,
           int shadow = 1, uint8_t fill_character = ' ', const char* title = nullptr);
  bool is_open() const { return window_.buffer != nullptr; }
  // Hides it and gives back what lay under it, now.
  void close();
  // Leaves what it shows on the screen when it goes (the company box).
  void keep() { kept_ = true; }

  Window& operator*() { return window_; }
  Window* operator->() { return &window_; }
  Window* get() { return &window_; }

 private:
  Window window_;
  bool kept_ = false;
};

// Row and column from the window's top-left corner. 0, or 1 outside.
int write_in_window(Window& window, std::string_view text, int row, int column,
                    uint8_t attribute);
void highlight_row(Window& window, int row, uint8_t attribute);
int place_cursor(Window& window, int row, int column);
// The interior row under a mouse position (from 1), or kOutsideWindow.
constexpr int kOutsideWindow = -1;
int point_in_window(const Window& window, int mouse_row, int mouse_column);

// Reads and writes a cell of the window's contents (window coordinates,
// frame included) whether it is shown or hidden. put returns 1 outside.
int put_window_cell(Window& window, int row, int column, uint8_t character,
                    uint8_t attribute);
uint16_t window_cell(const Window& window, int row, int column);  // attr<<8|char

// Scrolling region inside a window (window coordinates) and scrolling it.
void set_window_scroll_region(Window& window, int top, int left, int bottom,
                              int right);
void scroll_window(Window& window, int lines);

// ---- Scroll bars -------------------------------------------------------------
// A vertical bar in the right frame column, a horizontal one in the bottom
// frame row, drawn in attribute 14; thumbs are 219. The five-cell list bar
// carries a mark instead of a thumb.

void show_vertical_bar(Window& window, int32_t line_count);
void set_vertical_thumb(Window& window, int32_t line);     // line from 0
void show_horizontal_bar(Window& window, int32_t column_count);
void set_horizontal_thumb(Window& window, int32_t column); // column from 0
void show_list_bar(Window& window);                        // height >= 5
void set_list_mark(Window& window, bool at_first, bool at_last);
void remove_scroll_bars(Window& window);                   // frame back

// A mouse press at (row, column): the key code the bar gives, a thumb cell
// (a number below 300) after a drag, or 0 when the point is not on a bar.
// A press on the thumb (or the list bar's mark) while the button is still
// down (get_key in poll mode) follows the pointer until the button is let
// go: the ends of the track give Ctrl-Home / Ctrl-End (vertical) or Home /
// End (horizontal), any other cell its number; a list bar's mark let go in
// the middle cell gives 0.
int scroll_bar_click(Window& window, int row, int column);
// The line (vertical) or column (horizontal) that a thumb cell stands for.
int32_t thumb_line(const Window& window, bool vertical, int cell);
