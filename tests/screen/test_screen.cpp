// Screen layer on the headless console: display detection, primitives,
// windows (exchange with the screen, shadows, titles, frames, clipping) and
// scroll bars.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/keys.h"
#include "lib/screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/video.h"

using plat::headless_attr;
using plat::headless_char;
using plat::headless_row_bytes;

namespace {

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::console_open_headless(25, true);
    plat::set_test_ticks(true, 1000);
    set_default_colours(false);
    g_mouse = MouseState{};
    g_mouse.mode = kMouseModeNone;
  }
  void TearDown() override { plat::console_close(); }
};

// Fills the screen with a pattern in which every cell differs from its
// neighbours in character and attribute.
void paint_pattern() {
  uint8_t* v = plat::video_memory();
  for (int r = 0; r < plat::video_rows(); ++r)
    for (int c = 0; c < plat::kColumns; ++c) {
      v[r * 160 + c * 2] = uint8_t('!' + (r * 80 + c) % 90);
      v[r * 160 + c * 2 + 1] = uint8_t(1 + (r * 13 + c * 7) % 255);
    }
}

std::vector<uint8_t> snapshot() {
  const uint8_t* v = plat::video_memory();
  return {v, v + plat::video_rows() * 160};
}

}  // namespace

// ---- Display -------------------------------------------------------------

TEST_F(Screen, ColourTerminalIsVgaColourAtB800) {
  EXPECT_EQ(detect_display(), kAdapterVGA);
  EXPECT_EQ(g_display.monitor_code, kMonitorAnalogColour);
  EXPECT_EQ(g_display.text_segment, 0xB800);
  EXPECT_EQ(g_display.video_mode, 3);
  EXPECT_EQ(g_display.rows, 25);
  EXPECT_EQ(g_display.columns, 80);
}

TEST_F(Screen, MonochromeTerminalIsModeSevenAtB000WithMonoCursor) {
  plat::console_open_headless(43, false);
  detect_display();
  EXPECT_EQ(g_display.video_mode, 7);
  EXPECT_EQ(g_display.text_segment, 0xB000);
  EXPECT_EQ(g_display.monitor_code, kMonitorAnalogMono);
  EXPECT_EQ(g_display.rows, 43);
  cursor_shape(kCursorNormal);
  int start = 0, end = 0;
  plat::get_cursor_shape(start, end);
  EXPECT_EQ(start, 12);
  EXPECT_EQ(end, 13);
  // Drawing reaches the rows below 25 in 43-line mode.
  put_cell(42, 79, 'Z', 0x70);
  EXPECT_EQ(headless_char(42, 79), 'Z');
  EXPECT_EQ(headless_attr(42, 79), 0x70);
}

TEST_F(Screen, CursorShapes) {
  int start = 0, end = 0;
  cursor_shape(kCursorNormal);
  plat::get_cursor_shape(start, end);
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 7);
  cursor_shape(kCursorBlock);
  plat::get_cursor_shape(start, end);
  EXPECT_EQ(start, 0);
  cursor_shape(kCursorHidden);
  plat::get_cursor_shape(start, end);
  EXPECT_EQ(start, 0x20);
}

// ---- Primitives ------------------------------------------------------------

TEST_F(Screen, FillCellsZeroCharacterAndOpenEndedCounts) {
  paint_pattern();
  uint8_t before = headless_char(3, 5);
  fill_cells(3, 5, 1, 2, 0, 0x4F);            // attributes only
  EXPECT_EQ(headless_char(3, 5), before);
  EXPECT_EQ(headless_attr(3, 5), 0x4F);
  EXPECT_EQ(headless_attr(3, 6), 0x4F);
  EXPECT_NE(headless_attr(3, 7), 0x4F);

  fill_cells(20, 70, 0, 0, '#', 0x12);        // to the last row and column
  EXPECT_EQ(headless_row_bytes(24).substr(70), std::string(10, '#'));
  EXPECT_EQ(headless_row_bytes(20).substr(70), std::string(10, '#'));
  EXPECT_NE(headless_char(19, 70), '#');
  EXPECT_NE(headless_char(20, 69), '#');
}

TEST_F(Screen, WriteStringHorizontalVerticalAndPairs) {
  write_string(2, 3, false, "abc", 0x1E);
  EXPECT_EQ(headless_row_bytes(2).substr(3, 3), "abc");
  EXPECT_EQ(headless_attr(2, 5), 0x1E);
  write_string(5, 10, true, "xyz", 0x2A);
  EXPECT_EQ(headless_char(5, 10), 'x');
  EXPECT_EQ(headless_char(7, 10), 'z');
  EXPECT_EQ(headless_attr(6, 10), 0x2A);
  write_string(9, 0, false, std::string("P\x31Q\x42", 4), 0);   // pairs
  EXPECT_EQ(headless_char(9, 0), 'P');
  EXPECT_EQ(headless_attr(9, 0), 0x31);
  EXPECT_EQ(headless_char(9, 1), 'Q');
  EXPECT_EQ(headless_attr(9, 1), 0x42);
  // Nothing is written past the end of video memory.
  write_string(24, 78, false, "12345", 0x07);
  EXPECT_EQ(headless_row_bytes(24).substr(78), "12");
}

TEST_F(Screen, PutCellAndWriteTextAtWithAttributeZeroKeepColours) {
  fill_cells(0, 0, 1, 80, ' ', 0x5A);
  put_cell(0, 1, 'k', 0);
  write_text_at(0, 4, "mn", 0);
  EXPECT_EQ(headless_char(0, 1), 'k');
  EXPECT_EQ(headless_attr(0, 1), 0x5A);
  EXPECT_EQ(headless_row_bytes(0).substr(4, 2), "mn");
  EXPECT_EQ(headless_attr(0, 5), 0x5A);
  set_attributes(0, 10, true, 3, 0x33);
  EXPECT_EQ(headless_attr(2, 10), 0x33);
  EXPECT_EQ(headless_attr(3, 10), 0x07);
}

TEST_F(Screen, SaveRestoreRectangleAndCopyBlock) {
  paint_pattern();
  auto before = snapshot();
  std::vector<uint8_t> buf(3 * 4 * 2);
  ASSERT_EQ(save_rectangle(5, 10, 7, 13, buf), 0);
  fill_cells(5, 10, 3, 4, '.', 0x07);
  ASSERT_EQ(restore_rectangle(5, 10, 7, 13, buf), 0);
  EXPECT_EQ(snapshot(), before);
  std::vector<uint8_t> small(10);
  EXPECT_EQ(save_rectangle(5, 10, 7, 13, small), 1);
  EXPECT_EQ(save_rectangle(20, 10, 25, 13, buf), 1);   // off the screen

  // A block of 4 cells a row copied into a 2x2 rectangle uses its stride.
  std::vector<uint8_t> block = {'a', 1, 'b', 2, 'c', 3, 'd', 4,
                                'e', 5, 'f', 6, 'g', 7, 'h', 8};
  copy_block(block, 4, 0, 0, 1, 1);
  EXPECT_EQ(headless_row_bytes(0).substr(0, 2), "ab");
  EXPECT_EQ(headless_row_bytes(1).substr(0, 2), "ef");
  EXPECT_EQ(headless_attr(1, 1), 6);
}

TEST_F(Screen, ScrollRegionUpDownAndClear) {
  for (int r = 0; r < 4; ++r) write_text_at(10 + r, 0, std::string(1, char('A' + r)), 0x07);
  scroll_region(1, 0x17, 10, 0, 13, 0);
  EXPECT_EQ(headless_char(10, 0), 'B');
  EXPECT_EQ(headless_char(12, 0), 'D');
  EXPECT_EQ(headless_char(13, 0), ' ');
  EXPECT_EQ(headless_attr(13, 0), 0x17);
  scroll_region(-2, 0x17, 10, 0, 13, 0);
  EXPECT_EQ(headless_char(10, 0), ' ');
  EXPECT_EQ(headless_char(12, 0), 'B');
  scroll_region(0, 0x20, 10, 0, 13, 0);
  for (int r = 10; r <= 13; ++r) EXPECT_EQ(headless_attr(r, 0), 0x20);
}

// ---- Windows ---------------------------------------------------------------

TEST_F(Screen, WindowTypesTakeTheirColourSlots) {
  for (int i = 0; i < kColourSlots; ++i) g_colour_set[i] = uint8_t(0x40 + i);
  struct Case {
    int type;
    uint8_t interior, frame;
  } cases[] = {{0, 0x40, 0x41}, {1, 0x42, 0x43}, {2, 0x44, 0x45}, {3, 0x46, 0x47},
               {4, 0x48, 0x48}, {5, 0x49, 0x49}, {6, 0x4A, 0x4A}, {7, 0x4B, 0x47},
               {8, 15, 15},     {12, 15, 15},    {-1, 15, 15}};
  for (const Case& c : cases) {
    Window w;
    ASSERT_EQ(open_window(w, c.type, 4, 4, 8, 20, kBoxSingle, 0, ' ', nullptr), 0);
    ASSERT_EQ(show_window(w), 0);
    EXPECT_EQ(headless_attr(6, 10), c.interior) << "type " << c.type;
    EXPECT_EQ(headless_attr(4, 4), c.frame) << "type " << c.type;
    close_window(w);
  }
}

TEST_F(Screen, FramesOfTheFourBoxStyles) {
  Window w;
  ASSERT_EQ(open_window(w, 0, 2, 2, 4, 6, kBoxMixed, 0, ' ', nullptr), 0);
  show_window(w);
  EXPECT_EQ(headless_row_bytes(2).substr(2, 5), "\xD5\xD1\xD1\xD1\xB8");
  EXPECT_EQ(headless_row_bytes(3).substr(2, 5), "\xB3   \xB3");
  EXPECT_EQ(headless_row_bytes(4).substr(2, 5), "\xD4\xD1\xD1\xD1\xBE");
  close_window(w);

  ASSERT_EQ(open_window(w, 0, 2, 2, 4, 6, kBoxDouble, 0, ' ', nullptr), 0);
  show_window(w);
  EXPECT_EQ(headless_row_bytes(2).substr(2, 5), "\xC9\xCD\xCD\xCD\xBB");
  EXPECT_EQ(headless_row_bytes(4).substr(2, 5), "\xC8\xCD\xCD\xCD\xBC");
  close_window(w);

  // Style 0: the frame cells keep the fill character and interior colour.
  ASSERT_EQ(open_window(w, 0, 2, 2, 4, 6, kBoxNone, 0, '\xB0', nullptr), 0);
  show_window(w);
  for (int r = 2; r <= 4; ++r) {
    EXPECT_EQ(headless_row_bytes(r).substr(2, 5), std::string(5, '\xB0'));
    EXPECT_EQ(headless_attr(r, 2), g_colour_set[0]);
  }
  close_window(w);
}

TEST_F(Screen, TitleIsCentredOnlyWhenItFitsTheInterior) {
  Window w;
  ASSERT_EQ(open_window(w, 0, 3, 10, 6, 19, kBoxSingle, 0, ' ', "Ab"), 0);   // width 10
  show_window(w);
  EXPECT_EQ(headless_row_bytes(3).substr(10, 10), "\xDA\xC4\xC4\xC4" "Ab\xC4\xC4\xC4\xBF");
  EXPECT_EQ(headless_attr(3, 14), g_colour_set[kSlotTitle]);
  EXPECT_EQ(headless_attr(3, 13), g_colour_set[1]);
  close_window(w);

  ASSERT_EQ(open_window(w, 0, 3, 10, 6, 19, kBoxSingle, 0, ' ', "01234567"), 0);  // as wide
  show_window(w);
  EXPECT_EQ(headless_row_bytes(3).substr(10, 10), "\xDA" "01234567" "\xBF");
  close_window(w);

  // Longer than the interior (8), as wide as the window, wider: no title,
  // the corners stay.
  for (const char* title : {"012345678", "0123456789", "0123456789AB"}) {
    ASSERT_EQ(open_window(w, 0, 3, 10, 6, 19, kBoxSingle, 0, ' ', title), 0);
    show_window(w);
    EXPECT_EQ(headless_row_bytes(3).substr(10, 10), "\xDA" + std::string(8, '\xC4') + "\xBF")
        << title;
    close_window(w);
  }
}

TEST_F(Screen, ShadowIsRefusedAtColumnZeroAndRow24) {
  struct Case {
    int top, left, bottom, right, shadow;
  } cases[] = {{5, 0, 10, 20, 0}, {15, 5, 24, 20, 0}, {5, 1, 23, 20, 1}, {5, 5, 10, 20, 1}};
  for (const Case& c : cases) {
    Window w;
    ASSERT_EQ(open_window(w, 0, c.top, c.left, c.bottom, c.right, kBoxSingle, 1, ' ', nullptr), 0);
    EXPECT_EQ(w.shadow, c.shadow) << c.left << "," << c.bottom;
    close_window(w);
  }
  // On 43 lines row 24 still refuses it, and so does the last row.
  plat::console_open_headless(43, true);
  Case tall[] = {{15, 5, 24, 20, 0}, {15, 5, 30, 20, 1}, {30, 5, 42, 20, 0}, {30, 5, 41, 20, 1}};
  for (const Case& c : tall) {
    Window w;
    ASSERT_EQ(open_window(w, 0, c.top, c.left, c.bottom, c.right, kBoxSingle, 1, ' ', nullptr), 0);
    EXPECT_EQ(w.shadow, c.shadow) << "43 lines, bottom " << c.bottom;
    close_window(w);
  }
}

TEST_F(Screen, ShadowShowsWhatIsUnderneathInDarkGrey) {
  paint_pattern();
  auto before = snapshot();
  Window w;
  ASSERT_EQ(open_window(w, 0, 5, 10, 8, 20, kBoxSingle, 1, ' ', nullptr), 0);
  ASSERT_EQ(show_window(w), 0);
  auto at = [&](int r, int c) { return before[size_t(r * 160 + c * 2)]; };
  // The column left of the window from its second row down, and the row
  // below it: the old characters in attribute 8.
  for (int r = 6; r <= 9; ++r) {
    EXPECT_EQ(headless_char(r, 9), at(r, 9)) << r;
    EXPECT_EQ(headless_attr(r, 9), 8) << r;
  }
  for (int c = 9; c <= 20; ++c) {
    EXPECT_EQ(headless_char(9, c), at(9, c)) << c;
    EXPECT_EQ(headless_attr(9, c), 8) << c;
  }
  // The cell beside the top row is not shadow; the row below stops at the
  // window's right column.
  EXPECT_EQ(headless_char(5, 9), at(5, 9));
  EXPECT_EQ(headless_attr(5, 9), before[size_t(5 * 160 + 9 * 2 + 1)]);
  EXPECT_EQ(headless_attr(9, 21), before[size_t(9 * 160 + 21 * 2 + 1)]);
  hide_window(w);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Screen, HidingRestoresExactlyAndNestedWindowsUnwind) {
  paint_pattern();
  set_cursor_position(17, 33);
  auto before = snapshot();
  Window a, b;
  ASSERT_EQ(open_window(a, 2, 3, 5, 12, 40, kBoxDouble, 1, ' ', "Outer"), 0);
  ASSERT_EQ(open_window(b, 5, 8, 30, 20, 70, kBoxSingle, 1, '.', "Inner"), 0);
  auto untouched = snapshot();
  EXPECT_EQ(untouched, before);       // opening draws nothing
  ASSERT_EQ(show_window(a), 0);
  int r = 0, c = 0;
  get_cursor_position(r, c);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(c, 6);
  write_in_window(a, "outer text", 2, 2, 0x1F);
  auto with_a = snapshot();
  ASSERT_EQ(show_window(b), 0);
  write_in_window(b, "inner text", 1, 1, 0x2F);
  hide_window(b);
  EXPECT_EQ(snapshot(), with_a);
  hide_window(a);
  EXPECT_EQ(snapshot(), before);
  get_cursor_position(r, c);
  EXPECT_EQ(r, 17);
  EXPECT_EQ(c, 33);

  // Shown again, both keep what was written into them.
  show_window(a);
  show_window(b);
  EXPECT_EQ(headless_row_bytes(9).substr(31, 10), "inner text");
  EXPECT_EQ(headless_row_bytes(5).substr(7, 10), "outer text");
  close_window(b);
  close_window(a);
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(a.buffer);
}

TEST_F(Screen, WriteInWindowIsClippedAtTheRightFrame) {
  Window w;
  ASSERT_EQ(open_window(w, 0, 2, 10, 6, 19, kBoxSingle, 0, ' ', nullptr), 0);
  // Hidden: the text lands in the buffer and shows with the window.
  EXPECT_EQ(write_in_window(w, "ABCDEFGHIJKLMNOP", 1, 1, 0x1E), 0);
  EXPECT_EQ(headless_char(3, 11), ' ');        // nothing on the screen yet
  show_window(w);
  EXPECT_EQ(headless_row_bytes(3).substr(10, 10), "\xB3" "ABCDEFGH\xB3");
  // Shown: straight to the screen, also clipped.
  EXPECT_EQ(write_in_window(w, "0123456789", 2, 5, 0x1E), 0);
  EXPECT_EQ(headless_row_bytes(4).substr(10, 10), "\xB3    0123\xB3");
  // Character/attribute pairs.
  EXPECT_EQ(write_in_window(w, std::string("x\x4Fy\x5F", 4), 3, 1, 0), 0);
  EXPECT_EQ(headless_attr(5, 11), 0x4F);
  EXPECT_EQ(headless_attr(5, 12), 0x5F);
  // Outside: refused, nothing changed.
  auto before = snapshot();
  EXPECT_EQ(write_in_window(w, "zz", 1, 9, 0x1E), 1);
  EXPECT_EQ(write_in_window(w, "zz", 5, 1, 0x1E), 1);
  EXPECT_EQ(write_in_window(w, "zz", -1, 1, 0x1E), 1);
  EXPECT_EQ(snapshot(), before);
  close_window(w);
}

TEST_F(Screen, HighlightCursorAndPointInWindow) {
  Window w;
  ASSERT_EQ(open_window(w, 0, 2, 10, 6, 19, kBoxSingle, 0, ' ', nullptr), 0);
  highlight_row(w, 2, 0x70);            // hidden: into the buffer
  show_window(w);
  EXPECT_EQ(headless_attr(4, 10), g_colour_set[1]);
  for (int c = 11; c <= 18; ++c) EXPECT_EQ(headless_attr(4, c), 0x70);
  EXPECT_EQ(headless_attr(4, 19), g_colour_set[1]);

  EXPECT_EQ(place_cursor(w, 3, 8), 0);
  int r = 0, c = 0;
  get_cursor_position(r, c);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(c, 18);
  EXPECT_EQ(place_cursor(w, 0, 1), 1);
  EXPECT_EQ(place_cursor(w, 1, 9), 1);

  EXPECT_EQ(point_in_window(w, 3, 11), 1);
  EXPECT_EQ(point_in_window(w, 5, 18), 3);
  EXPECT_EQ(point_in_window(w, 2, 12), kOutsideWindow);   // frame
  EXPECT_EQ(point_in_window(w, 4, 25), kOutsideWindow);
  close_window(w);
}

TEST_F(Screen, OpenWindowRefusesCornersOffTheScreen) {
  Window w;
  EXPECT_EQ(open_window(w, 0, 20, 10, 25, 20, kBoxSingle, 0, ' ', nullptr), 1);
  EXPECT_FALSE(w.buffer);
  EXPECT_EQ(show_window(w), 1);
  EXPECT_EQ(open_window(w, 0, 5, 30, 8, 20, kBoxSingle, 0, ' ', nullptr), 1);
  EXPECT_EQ(write_in_window(w, "x", 1, 1, 7), 1);
}

TEST_F(Screen, ScrollWindowInsideTheFrame) {
  Window w;
  ASSERT_EQ(open_window(w, 0, 2, 10, 6, 19, kBoxSingle, 0, ' ', nullptr), 0);
  for (int r = 1; r <= 3; ++r) write_in_window(w, std::string(1, char('0' + r)), r, 1, 0x1E);
  scroll_window(w, 1);   // hidden: in the buffer
  show_window(w);
  EXPECT_EQ(headless_char(3, 11), '2');
  EXPECT_EQ(headless_char(4, 11), '3');
  EXPECT_EQ(headless_char(5, 11), ' ');
  EXPECT_EQ(headless_char(6, 11), 0xC4);   // the frame stays
  scroll_window(w, -1);  // shown: on the screen
  EXPECT_EQ(headless_char(3, 11), ' ');
  EXPECT_EQ(headless_char(4, 11), '2');
  close_window(w);
}

// ---- Scroll bars -------------------------------------------------------------

TEST_F(Screen, VerticalBarKeysAndThumb) {
  Window w;
  ASSERT_EQ(open_window(w, 0, 2, 10, 13, 40, kBoxSingle, 0, ' ', nullptr), 0);
  show_window(w);
  show_vertical_bar(w, 100);       // cells rows 3..12: arrows at 3 and 12
  EXPECT_EQ(headless_char(3, 40), 24);
  EXPECT_EQ(headless_char(12, 40), 25);
  EXPECT_EQ(headless_char(4, 40), 219);
  EXPECT_EQ(headless_char(5, 40), 177);
  EXPECT_EQ(headless_attr(5, 40), 14);
  set_vertical_thumb(w, 99);
  EXPECT_EQ(headless_char(4, 40), 177);
  EXPECT_EQ(headless_char(11, 40), 219);
  set_vertical_thumb(w, 50);
  int thumb_row = 0;
  for (int r = 4; r <= 11; ++r)
    if (headless_char(r, 40) == 219) thumb_row = r;
  ASSERT_GT(thumb_row, 4);
  EXPECT_EQ(scroll_bar_click(w, 3, 40), kKeyUp);
  EXPECT_EQ(scroll_bar_click(w, 12, 40), kKeyDown);
  EXPECT_EQ(scroll_bar_click(w, thumb_row - 1, 40), kKeyPgUp);
  EXPECT_EQ(scroll_bar_click(w, thumb_row + 1, 40), kKeyPgDn);
  EXPECT_EQ(scroll_bar_click(w, 5, 39), 0);     // not on the bar
  EXPECT_EQ(thumb_line(w, true, 1), 0);
  EXPECT_EQ(thumb_line(w, true, 8), 99);
  remove_scroll_bars(w);
  EXPECT_EQ(headless_char(5, 40), 0xB3);
  close_window(w);
}

TEST_F(Screen, HorizontalBarKeys) {
  Window w;
  ASSERT_EQ(open_window(w, 0, 2, 10, 8, 30, kBoxSingle, 0, ' ', nullptr), 0);
  show_window(w);
  show_horizontal_bar(w, 200);
  EXPECT_EQ(headless_char(8, 11), 27);
  EXPECT_EQ(headless_char(8, 29), 26);
  EXPECT_EQ(headless_char(8, 12), 219);
  set_horizontal_thumb(w, 100);
  EXPECT_EQ(scroll_bar_click(w, 8, 11), kKeyLeft);
  EXPECT_EQ(scroll_bar_click(w, 8, 29), kKeyRight);
  EXPECT_EQ(scroll_bar_click(w, 8, 13), kKeyCtrlLeft);
  EXPECT_EQ(scroll_bar_click(w, 8, 27), kKeyCtrlRight);
  close_window(w);
}

TEST_F(Screen, ListBarMarks) {
  Window w;
  ASSERT_EQ(open_window(w, 4, 2, 10, 10, 30, kBoxSingle, 0, ' ', nullptr), 0);   // height 9
  show_window(w);
  show_list_bar(w);                 // cells rows 4..8
  EXPECT_EQ(headless_char(4, 30), 24);
  EXPECT_EQ(headless_char(5, 30), 31);
  EXPECT_EQ(headless_char(8, 30), 25);
  set_list_mark(w, false, false);
  EXPECT_EQ(headless_char(5, 30), 177);
  EXPECT_EQ(headless_char(6, 30), 18);
  EXPECT_EQ(scroll_bar_click(w, 5, 30), kKeyPgUp);
  EXPECT_EQ(scroll_bar_click(w, 7, 30), kKeyPgDn);
  set_list_mark(w, false, true);
  EXPECT_EQ(headless_char(7, 30), 30);
  EXPECT_EQ(scroll_bar_click(w, 4, 30), kKeyUp);
  EXPECT_EQ(scroll_bar_click(w, 8, 30), kKeyDown);
  close_window(w);
}

TEST_F(Screen, DraggingTheThumb) {
  g_mouse.mode = kMouseModePresent;
  Window w;
  ASSERT_EQ(open_window(w, 0, 2, 10, 13, 40, kBoxSingle, 0, ' ', nullptr), 0);
  show_window(w);
  show_vertical_bar(w, 100);        // thumb at row 4, track rows 4..11
  struct Case {
    int to_row;
    int expected;
  } cases[] = {{11, kKeyCtrlEnd}, {4, kKeyCtrlHome}, {7, 4}};
  for (const Case& c : cases) {
    int from = 3 + w.scroll.vertical_thumb;
    plat::headless_push_click(from, 40, 1, true);
    plat::headless_push_click(c.to_row, 40, 1, true);
    plat::headless_push_release();
    ASSERT_EQ(get_key(false, false), kKeyMouse);
    EXPECT_EQ(scroll_bar_click(w, g_mouse.row, g_mouse.column), c.expected) << c.to_row;
    EXPECT_EQ(headless_char(c.to_row, 40), 219);
  }
  close_window(w);
}

TEST_F(Screen, DraggingAlongTheHorizontalAndTheListBar) {
  g_mouse.mode = kMouseModePresent;
  Window h, l;
  ASSERT_EQ(open_window(h, 0, 2, 10, 8, 30, kBoxSingle, 0, ' ', nullptr), 0);
  show_window(h);
  show_horizontal_bar(h, 200);      // track columns 12..28, thumb at 12
  ASSERT_EQ(open_window(l, 4, 10, 40, 18, 60, kBoxSingle, 0, ' ', nullptr), 0);
  show_window(l);
  show_list_bar(l);                 // cells rows 12..16, mark in row 13
  struct Case {
    int from_row, from_column, to_row, to_column, expected;
  } cases[] = {
      {8, 12, 8, 28, kKeyEnd},      {8, 28, 8, 12, kKeyHome}, {8, 12, 8, 20, 9},
      {13, 60, 15, 60, kKeyCtrlEnd}, {13, 60, 13, 60, kKeyCtrlHome},
  };
  for (const Case& c : cases) {
    plat::headless_push_click(c.from_row, c.from_column, 1, true);
    plat::headless_push_click(c.to_row, c.to_column, 1, true);
    plat::headless_push_release();
    ASSERT_EQ(get_key(false, false), kKeyMouse);
    Window& w = c.from_column == 60 ? l : h;
    EXPECT_EQ(scroll_bar_click(w, g_mouse.row, g_mouse.column), c.expected)
        << c.to_row << "," << c.to_column;
  }
  // The list mark let go in the middle cell gives nothing.
  set_list_mark(l, false, false);   // mark in row 14
  plat::headless_push_click(14, 60, 1, true);
  plat::headless_push_release();
  ASSERT_EQ(get_key(false, false), kKeyMouse);
  EXPECT_EQ(scroll_bar_click(l, g_mouse.row, g_mouse.column), 0);
  close_window(l);
  close_window(h);
}
