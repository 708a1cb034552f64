#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/input.h"
#include "platform/keys_bios.h"
#include "platform/video.h"

using namespace plat;

namespace {

class Headless : public ::testing::Test {
 protected:
  void SetUp() override { console_open_headless(25, true); }
  void TearDown() override { console_close(); }
};

void put_text(int row, int column, const char* text, uint8_t attr) {
  uint8_t* cell = video_memory() + row * kRowBytes + column * 2;
  for (; *text; ++text, cell += 2) {
    cell[0] = static_cast<uint8_t>(*text);
    cell[1] = attr;
  }
}

}  // namespace

TEST_F(Headless, OpensBlankColourScreen) {
  EXPECT_EQ(video_rows(), 25);
  EXPECT_EQ(video_mode(), kModeColour);
  EXPECT_EQ(video_segment(), 0xB800);
  EXPECT_EQ(headless_row_text(24), std::string(80, ' '));
  EXPECT_EQ(headless_attr(0, 0), 0x07);
  int r = -1, c = -1;
  get_cursor(r, c);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 0);
}

TEST(HeadlessMono, MonochromeIsModeSevenAtB000) {
  console_open_headless(43, false);
  EXPECT_EQ(video_rows(), 43);
  EXPECT_EQ(video_mode(), kModeMono);
  EXPECT_EQ(video_segment(), 0xB000);
  int start = 0, end = 0;
  get_cursor_shape(start, end);
  EXPECT_EQ(start, 12);
  EXPECT_EQ(end, 13);
  console_close();
}

TEST_F(Headless, ReadsBackTextAttributesAndBoxCharacters) {
  put_text(3, 10, "\xDA\xC4\xBF Hello", 0x1F);
  EXPECT_EQ(headless_row_text(3).substr(10, 15), "┌─┐ Hello");
  EXPECT_EQ(headless_row_bytes(3).substr(10, 3), "\xDA\xC4\xBF");
  EXPECT_EQ(headless_attr(3, 14), 0x1F);
  EXPECT_EQ(headless_char(3, 14), 'H');
  std::string screen = headless_screen_text();
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25);
}

TEST_F(Headless, KeysComeInScriptOrder) {
  headless_push_key_word(key::kF1);
  headless_push_text("aZ\r");
  headless_push_key_word(key::alt_char('a'));
  EXPECT_EQ(headless_keys_left(), 5u);
  ASSERT_TRUE(key_waiting());
  EXPECT_EQ(read_key_word(), 0x3B00);
  EXPECT_EQ(read_key_word(), 0x1E61);
  EXPECT_EQ(read_key_word(), 0x2C5A);
  EXPECT_EQ(read_key_word(), 0x1C0D);
  EXPECT_EQ(read_key_word(), 0x1E00);
  EXPECT_EQ(headless_keys_left(), 0u);
}

TEST_F(Headless, KeyWordsOfNamedKeys) {
  struct Case { uint16_t word, expected; } cases[] = {
      {key::f_key(10), 0x4400},       {key::shift_f_key(1), 0x5400},
      {key::shift_f_key(10), 0x5D00}, {key::alt_char('z'), 0x2C00},
      {key::alt_char('1'), 0x7800},   {key::alt_char('0'), 0x8100},
      {key::alt_f_key(1), 0x6800},    {key::kCtrlHome, 0x7700},
      {key::kCtrlEnd, 0x7500},        {key::kShiftTab, 0x0F00},
      {key::kCtrlBackspace, 0x0E7F},  {key::ctrl_char('c'), 0x2E03},
      {key::kCtrlLeft, 0x7300},       {key::kCtrlRight, 0x7400},
      {key::kPgDn, 0x5100},           {key::kDel, 0x5300},
  };
  for (const Case& c : cases) EXPECT_EQ(c.word, c.expected) << std::hex << c.expected;
}

TEST_F(Headless, ClickIsSeenBeforeItsRelease) {
  headless_push_click(5, 10, 1);
  headless_push_text("x");
  int buttons = -1, x = -1, y = -1;
  EXPECT_FALSE(key_waiting());
  mouse_status(buttons, x, y);
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(x, 80);
  EXPECT_EQ(y, 40);
  EXPECT_FALSE(key_waiting());  // the release
  mouse_status(buttons, x, y);
  EXPECT_EQ(buttons, 0);
  ASSERT_TRUE(key_waiting());
  EXPECT_EQ(read_key_word(), key::char_word('x'));
  EXPECT_EQ(mouse_presses(0, x, y), 1);
  EXPECT_EQ(mouse_presses(0, x, y), 0);
  EXPECT_EQ(mouse_releases(0, x, y), 1);
}

TEST_F(Headless, KeyboardReaderPassesClicksBy) {
  headless_push_click(1, 1, 1);
  headless_push_text("a");
  EXPECT_EQ(read_key_word(), key::char_word('a'));
  EXPECT_EQ(headless_keys_left(), 0u);
}

TEST_F(Headless, WaitForReleaseLoopEnds) {
  headless_push_click(2, 3, 2);
  int buttons = 0, x = 0, y = 0;
  mouse_status(buttons, x, y);
  EXPECT_EQ(buttons, 2);
  int polls = 0;
  do {
    mouse_status(buttons, x, y);
  } while (buttons != 0 && ++polls < 1000);
  EXPECT_EQ(buttons, 0);
  EXPECT_LT(polls, 5);
}

TEST_F(Headless, DoubleClickCountsTwoPresses) {
  headless_push_double_click(1, 1, 1);
  int buttons = 0, x = 0, y = 0;
  mouse_status(buttons, x, y);
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(mouse_presses(0, x, y), 2);
  EXPECT_EQ(x, 8);
}

TEST_F(Headless, HeldButtonIsReleasedWhenScriptRunsOut) {
  headless_push_click(0, 0, 1, true);
  int buttons = 0, x = 0, y = 0;
  int polls = 0;
  do {
    mouse_status(buttons, x, y);
    if (buttons != 0) wait_for_input(1);
  } while ((polls++ == 0 || buttons != 0) && polls < 10000);
  EXPECT_EQ(buttons, 0);
  EXPECT_TRUE(key_waiting());
  EXPECT_EQ(read_key_word(), key::kEsc);
}

TEST_F(Headless, MouseLimitsAndPosition) {
  EXPECT_TRUE(mouse_driver_installed());
  EXPECT_EQ(mouse_reset(), -1);
  EXPECT_FALSE(mouse_pointer_visible());
  mouse_show();
  EXPECT_TRUE(mouse_pointer_visible());
  mouse_hide();
  mouse_hide();
  mouse_show();
  EXPECT_FALSE(mouse_pointer_visible());
  mouse_limit_x(16, 80);
  mouse_limit_y(8, 64);
  mouse_set_position(600, 0);
  int buttons = 0, x = 0, y = 0;
  mouse_status(buttons, x, y);
  EXPECT_EQ(x, 80);
  EXPECT_EQ(y, 8);
  headless_set_mouse(false);
  EXPECT_FALSE(mouse_driver_installed());
  EXPECT_EQ(mouse_reset(), 0);
}

TEST(HeadlessTall, FortyThreeLinesWidenTheMouseRange) {
  console_open_headless(25, true);
  mouse_reset();
  EXPECT_EQ(set_video_rows(43), 0);
  headless_push_click(42, 79, 1);
  int buttons = 0, x = 0, y = 0;
  mouse_status(buttons, x, y);
  EXPECT_EQ(y, 42 * 8);
  EXPECT_EQ(x, 79 * 8);
  EXPECT_EQ(set_video_rows(30), 1);
  EXPECT_EQ(video_rows(), 43);
  console_close();
}

TEST_F(Headless, BlockingReadAfterScriptGetsEscape) {
  EXPECT_EQ(read_key_word(), key::kEsc);
  // A program that checks for a key now and then while it works is left
  // alone...
  for (int i = 0; i < 10000; ++i) ASSERT_FALSE(key_waiting());
  // ...one that waits for input in a loop gets Esc too.
  int waits = 0;
  while (!wait_for_input(1) && waits < 1000) ++waits;
  EXPECT_LT(waits, 1000);
  EXPECT_EQ(read_key_word(), key::kEsc);
}

TEST(HeadlessDeath, EndlessReaderIsEnded) {
  EXPECT_EXIT(
      {
        console_open_headless();
        for (;;) read_key_word();
      },
      ::testing::ExitedWithCode(86), "key script is used up");
}

TEST_F(Headless, BeepsAreCounted) {
  beep();
  beep();
  EXPECT_EQ(headless_beeps(), 2);
  console_open_headless();
  EXPECT_EQ(headless_beeps(), 0);
}

TEST(Clock, FixedTicksAdvanceOnlyByWaiting) {
  set_test_ticks(true, 1000);
  EXPECT_EQ(bios_ticks(), 1000u);
  wait_ticks(5);
  EXPECT_EQ(bios_ticks(), 1005u);
  advance_test_ticks(0x1800B0 - 1005);
  EXPECT_EQ(bios_ticks(), 0u);  // midnight wraps
  set_test_ticks(true, 3600ull * 1193180 / 65536 + 1);  // just past 1 a.m.
  int h, m, s, cs;
  dos_time(h, m, s, cs);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(m, 0);
  set_test_ticks(false);
  uint32_t a = bios_ticks();
  EXPECT_LT(a, 0x1800B0u);
}

TEST(Clock, TestDate) {
  set_test_date(1994, 2, 28);
  int y, mo, d;
  dos_date(y, mo, d);
  EXPECT_EQ(y, 1994);
  EXPECT_EQ(mo, 2);
  EXPECT_EQ(d, 28);
  set_test_date(0, 0, 0);
  dos_date(y, mo, d);
  EXPECT_GE(y, 2024);
}
