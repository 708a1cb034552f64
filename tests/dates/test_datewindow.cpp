// The F4 window on the headless console.
#include <gtest/gtest.h>

#include <string>

#include "lib/dates.h"
#include "lib/format.h"
#include "lib/keys.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "platform/console.h"
#include "platform/keys_bios.h"

namespace key = plat::key;

namespace {

// These tests run change_working_date on a console without a display: keys and clicks are queued
// first, then the call reads them until the window ends. SetUp gives each test the same start,
// with working date 19901022 and the cursor at row 12, column 7, and keeps the screen text in
// under_. After each call expect_restored compares text, cursor, edit depth and key queue with
// that start. The layout test also hooks the key reader, because the window can be seen only while
// it waits.
class DateWindow : public ::testing::Test {
protected:
    void SetUp() override {
        plat::console_open_headless(25, true);
        set_default_colours(false);
        mouse_present();
        std::string path = std::string(TLV4_TEST_PROGDIR) + "/TLV4BASE/Tlv4Scr.dat";
        ASSERT_EQ(open_resources(path.c_str()), 0);
        g_working_date = 19901022;
        set_cursor_position(12, 7);
        // Taken last, so that it shows the screen just as the window will find it.
        under_ = plat::headless_screen_text();
    }
    void TearDown() override {
        close_resources();
        plat::console_close();
    }
    // The window is gone and the cursor is back where it was.
    void expect_restored() {
        EXPECT_EQ(plat::headless_screen_text(), under_);
        int row = 0, column = 0;
        get_cursor_position(row, column);
        EXPECT_EQ(row, 12);
        EXPECT_EQ(column, 7);
        EXPECT_EQ(edit_state_depth(), 0);
        // A key left in the queue would mean that the window ended early, and the next call would
        // read it as its own input.
        EXPECT_EQ(plat::headless_keys_left(), 0u);
    }
    std::string under_;
};

// What the screen held the first time the window waited for a key.
struct Seen {
    int calls = 0;
    std::string rows[5];   // screen rows 5..9
    uint8_t frame = 0, label = 0, date = 0, shadow_below = 0, shadow_left = 0;
    // No screen position is negative, so -1 shows that the hook never ran.
    int cursor_row = -1, cursor_column = -1;
};
// The hook is a plain function without arguments, so its findings have to go through a global.
Seen g_seen;

void look_at_the_window() {
    // The first wait alone is recorded, but the counter goes on, which lets the test prove that
    // there was exactly one wait.
    if (g_seen.calls++ > 0) return;
    for (int r = 0; r < 5; ++r) g_seen.rows[r] = plat::headless_row_bytes(5 + r);
    g_seen.frame = plat::headless_attr(5, 22);
    g_seen.label = plat::headless_attr(6, 24);
    g_seen.date = plat::headless_attr(6, 41);
    g_seen.shadow_below = plat::headless_attr(9, 30);
    // The frame covers rows 5 to 8 from column 22 on, so row 9 and column 21 lie just outside it:
    // the shadow falls below and to the left.
    g_seen.shadow_left = plat::headless_attr(7, 21);
    get_cursor_position(g_seen.cursor_row, g_seen.cursor_column);
}

TEST_F(DateWindow, LayoutWhileItWaits) {
    g_seen = Seen{};
    set_get_key_hook(look_at_the_window);
    plat::headless_push_key_word(key::kEsc);
    change_working_date();
    // Unhooked before the first ASSERT, which may leave the test at once and would keep the hook
    // set for later tests.
    set_get_key_hook(nullptr);
    ASSERT_EQ(g_seen.calls, 1);
    // Rows 5..8, columns 22..50, single frame; the label at window row 1,
    // column 2; the working date where the cursor stands, at (6, 41).
    EXPECT_EQ(g_seen.rows[0].substr(22, 29), "\xDA" + std::string(27, '\xC4') + "\xBF");
    EXPECT_EQ(g_seen.rows[1].substr(22, 29), "\xB3 Enter New Date   10/22/90 \xB3");
    EXPECT_EQ(g_seen.rows[2].substr(22, 29), "\xB3" + std::string(27, ' ') + "\xB3");
    EXPECT_EQ(g_seen.rows[3].substr(22, 29), "\xC0" + std::string(27, '\xC4') + "\xD9");
    uint8_t interior = 0, frame = 0;
    window_attributes(3, interior, frame);
    EXPECT_EQ(g_seen.frame, frame);
    EXPECT_EQ(g_seen.label, interior);
    EXPECT_EQ(g_seen.date, g_colour_set[kSlotEditField]);
    EXPECT_EQ(g_seen.shadow_below, 0x08);
    EXPECT_EQ(g_seen.shadow_left, 0x08);
    EXPECT_EQ(g_seen.cursor_row, 6);
    EXPECT_EQ(g_seen.cursor_column, 41);
    expect_restored();
}

TEST_F(DateWindow, ValidDateBecomesTheWorkingDate) {
    plat::headless_push_text("123191");
    plat::headless_push_key_word(key::kEnter);
    // The result is 29000 after Esc as well, so only working_date() tells whether the date
    // changed.
    EXPECT_EQ(change_working_date(), 29000);
    EXPECT_EQ(working_date(), 19911231);
    expect_restored();
}

TEST_F(DateWindow, InvalidDateShowsTheMessageAndTheEditGoesOn) {
    plat::headless_push_text("022991");
    plat::headless_push_key_word(key::kEnter);   // 02/29/91: message 614
    plat::headless_push_key_word(key::kEnter);   // OK in the message box
    // The rejected text is still in the field: one backspace takes the last 1 off 022991, and the
    // 2 makes it 022992, a leap year.
    plat::headless_push_key_word(key::kBackspace);
    plat::headless_push_text("2");               // 02/29/92
    plat::headless_push_key_word(key::kEnter);
    EXPECT_EQ(change_working_date(), 29000);
    EXPECT_EQ(working_date(), 19920229);
    expect_restored();
}

TEST_F(DateWindow, EscAndRightClickLeaveTheDate) {
    plat::headless_push_text("0101");
    plat::headless_push_key_word(key::kEsc);
    EXPECT_EQ(change_working_date(), 29000);
    EXPECT_EQ(working_date(), 19901022);
    expect_restored();

    plat::headless_push_text("0101");
    // Row 20, column 70 lies outside the window.
    plat::headless_push_click(20, 70, 2);
    EXPECT_EQ(change_working_date(), 29000);
    EXPECT_EQ(working_date(), 19901022);
    expect_restored();
}

TEST_F(DateWindow, IsTheF4HandlerOfEveryKeyTable) {
    KeyTable table;
    start_key_table(table);
    KeyEntry* f4 = find_key_entry(table, kKeyF4);
    ASSERT_NE(f4, nullptr);
    ASSERT_TRUE(f4->handler);

    plat::headless_push_key_word(key::alt_char('x'));   // ends unchanged
    EXPECT_EQ(f4->handler(KeyContext{}), 29000);
    EXPECT_EQ(working_date(), 19901022);
    expect_restored();
}

}  // namespace
