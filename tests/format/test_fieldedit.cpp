// The field editor on the headless console: keys in, value, returned key
// and screen out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/format.h"
#include "lib/keys.h"
#include "lib/screen.h"
#include "platform/console.h"
#include "platform/keys_bios.h"

namespace key = plat::key;

namespace {

// Clicks aimed at kCol + n hit column n of the field, counted from 0; the clicks at row 20, column
// 60 fall outside it.
constexpr int kRow = 5, kCol = 10;

// Input is queued before the edit runs, so a test must also queue the key or click that ends the
// edit before it calls edit().
class FieldEdit : public ::testing::Test {
protected:
    void SetUp() override {
        plat::console_open_headless(25, true);
        set_default_colours(false);
        mouse_present();
    }
    void TearDown() override { plat::console_close(); }

    // Edits `value` through `format` at (kRow, kCol) with the keys pushed
    // before; returns the key that ended the edit.
    int edit(std::string& value, std::string_view format, const int* exits = nullptr,
             int continue_flag = 0, int choice_attr = 0x07) {
        // The longer of display width and value, plus a NUL: "%11.2f" needs 12 + 1 bytes. A choice
        // value can be longer than its field, as "Yes No" has a leading choice byte, hence the
        // max.
        buffer_.assign(std::max<size_t>(display_width(format), value.size()) + 1, '\0');
        std::memcpy(buffer_.data(), value.data(), value.size());
        // The field is drawn where the cursor stands, so the position has to be set again before
        // each edit, a continued one included.
        set_cursor_position(kRow, kCol);
        int k = edit_field(std::span<char>(buffer_.data(), buffer_.size()), format, exits,
                           continue_flag, choice_attr);
        // strnlen stops at the buffer's end even if no NUL is found. After Esc the buffer still
        // holds the old text, so value comes back unchanged.
        value.assign(buffer_.data(), strnlen(buffer_.data(), buffer_.size()));
        return k;
    }
    // Reads the screen, not the buffer: the two differ after Esc and in a hidden field.
    std::string field_text(int width) { return plat::headless_row_bytes(kRow).substr(kCol, width); }
    static void keys(std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) plat::headless_push_key_word(w);
    }
    static void text(const char* t) { plat::headless_push_text(t); }

    // Refilled from the value by each edit(), so in the nested test the outer text survives in the
    // test's own string, not here.
    std::string buffer_;
};

// The format gives 12 columns, one for the sign and 11 for the number. The typed "-12.5" is
// completed to "-12.50" and gets six blanks in front.
TEST_F(FieldEdit, NumericFieldTypedAndStoredRightAligned) {
    std::string v = "1234.5";
    keys({key::kCtrlBackspace, key::kDel});   // "0", then blank for the sign
    text("-12.5");
    keys({key::kEnter});
    EXPECT_EQ(edit(v, "%11.2f"), kKeyEnter);
    EXPECT_EQ(v, "      -12.50");
    EXPECT_EQ(field_text(12), "      -12.50");
    EXPECT_EQ(plat::headless_attr(kRow, kCol), g_colour_set[kSlotEditField]);
}

TEST_F(FieldEdit, NumericBufferStartsLeftAlignedWithoutZeroDecimals) {
    std::string v = "      12.00";
    keys({key::kEsc});
    EXPECT_EQ(edit(v, "%11.2f"), kKeyEsc);
    EXPECT_EQ(field_text(12), "12          ");
    EXPECT_EQ(v, "      12.00");   // Esc stores nothing
}

TEST_F(FieldEdit, UnsignedFieldTakesNoSign) {
    std::string v = "";
    // Del comes first so that the minus is not refused merely for standing over a digit; the beep
    // then comes from the unsigned format.
    keys({key::kDel});
    text("-7");
    keys({key::kEnter});
    // Beeps are compared as a difference, so the check does not depend on where the counter stood.
    int before = plat::headless_beeps();
    EXPECT_EQ(edit(v, "%-3ud"), kKeyEnter);
    EXPECT_EQ(plat::headless_beeps() - before, 1);
    EXPECT_EQ(v, "7  ");
}

// The two beeps are the minus typed over the 5 and the second minus after "-5". A refused key
// leaves the text as it was, so -5 is stored.
TEST_F(FieldEdit, SignedFieldTakesOneMinusAtANonDigit) {
    std::string v = "5";
    // '-' over the digit 5 is refused; after Del the position is blank.
    text("-");
    keys({key::kDel});
    text("-5-");
    keys({key::kEnter});
    int before = plat::headless_beeps();
    EXPECT_EQ(edit(v, "%11.2f"), kKeyEnter);
    EXPECT_EQ(plat::headless_beeps() - before, 2);
    EXPECT_EQ(v, "       -5.00");
}

// A refused point does not end the number: in "1.2.3" the 3 still follows "1.2" and gives 1.23.
// "%4u" has no decimals, so there even the first point beeps.
TEST_F(FieldEdit, NumericPointOnceAndOnlyWithDecimals) {
    std::string v = "";
    keys({key::kCtrlBackspace});
    text("1.2.3");   // the second point is refused
    keys({key::kEnter});
    int before = plat::headless_beeps();
    edit(v, "%8.2f");
    EXPECT_EQ(plat::headless_beeps() - before, 1);
    EXPECT_EQ(v, "     1.23");

    v = "";
    keys({key::kCtrlBackspace});
    text("4.");
    keys({key::kEnter});
    before = plat::headless_beeps();
    edit(v, "%4u");
    EXPECT_EQ(plat::headless_beeps() - before, 1);
    EXPECT_EQ(v, "   4");
}

// The digit limit is checked at Enter, not while typing. The ninth digit goes in silently, the
// first Enter beeps and stays in the field, Backspace removes the 9, and the second Enter stores
// the eight digits left.
TEST_F(FieldEdit, TooManyIntegerDigitsKeepsTheEditOpen) {
    std::string v = "1";
    keys({key::kCtrlBackspace});
    text("123456789");   // 9 digits where 8 are allowed
    keys({key::kEnter, key::kBackspace, key::kEnter});
    int before = plat::headless_beeps();
    EXPECT_EQ(edit(v, "%11.2f"), kKeyEnter);
    EXPECT_EQ(plat::headless_beeps() - before, 1);
    EXPECT_EQ(v, " 12345678.00");
}

// An emptied number is stored as a formatted zero, an emptied text as blanks.
TEST_F(FieldEdit, CtrlBackspaceLeavesZeroOrEmpty) {
    std::string v = "      99.00";
    keys({key::kCtrlBackspace, key::kEnter});
    edit(v, "%11.2f");
    EXPECT_EQ(v, "        0.00");

    v = "hello";
    keys({key::kCtrlBackspace, key::kEnter});
    edit(v, "%-8s");
    EXPECT_TRUE(is_blank(v));
    // The stored text is padded to the full eight columns; an empty string would pass is_blank
    // too, so the size is checked separately.
    EXPECT_EQ(v.size(), 8u);
}

// After "12" the cursor steps over the slash. The x beeps without moving it, so "31" fills the
// second group. Typing overwrites, and the untouched "90" stays.
TEST_F(FieldEdit, PictureFieldSkipsLiteralsAndRefusesLetters) {
    std::string v = "10/22/90";
    text("12x31");
    keys({key::kEnter});
    int before = plat::headless_beeps();
    EXPECT_EQ(edit(v, "nn/nn/nn"), kKeyEnter);
    EXPECT_EQ(plat::headless_beeps() - before, 1);
    EXPECT_EQ(v, "12/31/90");
    EXPECT_EQ(field_text(8), "12/31/90");
}

// Del closes the gap only within the group: "123" becomes "23 ", while the hyphen and "4567" keep
// their columns.
TEST_F(FieldEdit, PictureDeleteShiftsUpToTheNextLiteral) {
    std::string v = "(555) 123-4567";
    // Cursor to the "1" of 123: Right three times from the first digit.
    keys({key::kRight, key::kRight, key::kRight, key::kDel, key::kEnter});
    edit(v, "(nnn) nnn-nnnn");
    EXPECT_EQ(v, "(555) 23 -4567");
}

// C takes digits as well as letters and raises the letters. With "AB1" the field is full, so x
// beeps; Backspace then removes the 1 and z takes its place.
TEST_F(FieldEdit, UpperCaseLettersAndFullField) {
    std::string v = "";
    text("ab1x");   // the fourth character does not fit: beep
    keys({key::kBackspace});
    text("z");
    keys({key::kEnter});
    int before = plat::headless_beeps();
    edit(v, "CCC");
    EXPECT_EQ(plat::headless_beeps() - before, 1);
    EXPECT_EQ(v, "ABZ");
}

// Left and Backspace at the first position make the two beeps. Ctrl-End goes behind "ab", so c is
// appended; Ctrl-Home returns to the a, which X overwrites.
TEST_F(FieldEdit, MovementAtTheEdgesBeeps) {
    std::string v = "ab";
    keys({key::kLeft, key::kBackspace, key::kCtrlEnd});
    text("c");
    keys({key::kCtrlHome});
    text("X");
    keys({key::kEnter});
    int before = plat::headless_beeps();
    edit(v, "%-5s");
    EXPECT_EQ(plat::headless_beeps() - before, 2);
    EXPECT_EQ(v, "Xbc  ");
}

TEST_F(FieldEdit, NegativeLastArgumentStartsAfterTheText) {
    // Room for five columns and the NUL; the array's size is what edit_field receives as the
    // buffer size.
    char value[6] = "ab";
    plat::headless_push_text("c");
    keys({key::kEnter});
    set_cursor_position(kRow, kCol);
    EXPECT_EQ(edit_field(value, "%-5s", nullptr, 0, -1), kKeyEnter);
    EXPECT_STREQ(value, "abc  ");

    // A full field: the cursor stays on the last position and typing beeps.
    char date[9];
    std::memcpy(date, "12/31/90", 9);
    plat::headless_push_text("5");
    keys({key::kEnter});
    int before = plat::headless_beeps();
    set_cursor_position(kRow, kCol);
    edit_field(date, "nn/nn/nn", nullptr, 0, -1);
    EXPECT_EQ(plat::headless_beeps() - before, 1);
    EXPECT_STREQ(date, "12/31/90");
}

// The screen shows one mark per typed character and a filler for the other four columns, while the
// buffer gets the real text, in capitals.
TEST_F(FieldEdit, HiddenFieldShowsNoText) {
    std::string v = "";
    text("ab");
    keys({key::kLeft});   // cursor keys beep in a hidden field
    keys({key::kEnter});
    int before = plat::headless_beeps();
    EXPECT_EQ(edit(v, "%-6sP"), kKeyEnter);
    EXPECT_EQ(plat::headless_beeps() - before, 1);
    EXPECT_EQ(v, "AB    ");
    EXPECT_EQ(field_text(6), "\xFE\xFE\x16\x16\x16\x16");
}

// The first n moves from "Yes" to "No". The second finds no other word with that letter and stays
// there. "No" starts at column 4 and has the edit colour; "Yes" falls back to the attribute passed
// in.
TEST_F(FieldEdit, ChoiceFieldByLetterKeepsTheFoundWord) {
    std::string v = make_choice_value(1, "Yes No");
    text("nn");
    keys({key::kEnter});
    EXPECT_EQ(edit(v, "%-6sm", nullptr, 0, 0x07), kKeyEnter);
    EXPECT_EQ(choice_current(v), 2);
    EXPECT_EQ(plat::headless_attr(kRow, kCol + 4), g_colour_set[kSlotEditField]);
    EXPECT_EQ(plat::headless_attr(kRow, kCol), 0x07);
    EXPECT_EQ(field_text(6), "Yes No");
}

// Unlike typed text, a choice takes effect at once: Left has moved it from word 1 to word 3, and
// Esc does not put it back.
TEST_F(FieldEdit, ChoiceFieldArrowsWrapAndEscKeepsTheChoice) {
    std::string v = make_choice_value(1, "Detail Summary Both");
    keys({key::kLeft});                      // wraps to the last
    keys({key::kBackspace});                 // beeps
    keys({key::kEsc});
    int before = plat::headless_beeps();
    EXPECT_EQ(edit(v, "%-19sm"), kKeyEsc);
    EXPECT_EQ(plat::headless_beeps() - before, 1);
    EXPECT_EQ(choice_current(v), 3);
}

// "No" covers columns 4 and 5, so both clicks hit the same word: the first selects it, the second
// ends the edit.
TEST_F(FieldEdit, ChoiceFieldMouse) {
    std::string v = make_choice_value(1, "Yes No");
    plat::headless_push_click(kRow, kCol + 5, 1);   // on "No": selects it
    plat::headless_push_click(kRow, kCol + 4, 1);   // on the selected word: like Enter
    EXPECT_EQ(edit(v, "%-6sm"), kKeyEnter);
    EXPECT_EQ(choice_current(v), 2);
}

// Both endings drop what was typed, so "abc" survives the x and the y. The Alt key comes back to
// the caller although no exit list was given.
TEST_F(FieldEdit, RightClickEndsLikeEscAndAltKeysComeBack) {
    std::string v = "abc";
    text("x");
    plat::headless_push_click(20, 60, 2);
    EXPECT_EQ(edit(v, "%-5s"), kKeyEsc);
    EXPECT_EQ(v, "abc");

    text("y");
    keys({key::alt_char('x')});
    EXPECT_EQ(edit(v, "%-5s"), 2093);
    EXPECT_EQ(v, "abc");
}

// A left click outside ends the edit but keeps the typing, in contrast to the right click. Exit
// keys from the list store the text too.
TEST_F(FieldEdit, ClickOutsideStoresAndExitKeysEnd) {
    std::string v = "abc";
    text("x");
    plat::headless_push_click(20, 60, 1);
    EXPECT_EQ(edit(v, "%-5s"), kKeyMouse);
    EXPECT_EQ(v, "xbc  ");

    // The list has no length of its own; a 0 closes it.
    const int exits[] = {kKeyTab, kKeyUp, 0};
    text("y");
    keys({key::kHome, key::kTab});   // Home is not an exit key here: beep
    EXPECT_EQ(edit(v, "%-5s", exits), kKeyTab);
    EXPECT_EQ(v, "ybc  ");
}

// Both ends of the drag belong to the range: columns 1 to 3 of "1234.5" are "234", so Del leaves
// "1.5".
TEST_F(FieldEdit, DragMarksARangeThatDelDeletes) {
    std::string v = "1234.5";
    plat::headless_push_click(kRow, kCol + 1, 1, true);
    plat::headless_push_click(kRow, kCol + 3, 1, true);
    plat::headless_push_release();
    keys({key::kDel, key::kEnter});
    edit(v, "%11.2f");
    EXPECT_EQ(v, "        1.50");
}

// The click does not move the cursor: the 9 replaces the 1 in column 0, not the 3 under the mouse.
TEST_F(FieldEdit, ClickInsideWithoutDragChangesNothing) {
    std::string v = "1234.5";
    plat::headless_push_click(kRow, kCol + 2, 1);
    text("9");
    keys({key::kEnter});
    edit(v, "%11.2f");
    EXPECT_EQ(v, "     9234.50");
}

// The second edit goes on behind "ab", although edit() has put the screen cursor back at the
// field's start: the position comes from the state the editor kept.
TEST_F(FieldEdit, ContinueKeepsBufferAndCursor) {
    std::string v = "";
    const int exits[] = {kKeyTab, 0};
    text("ab");
    keys({key::kTab});
    EXPECT_EQ(edit(v, "%-6s", exits), kKeyTab);
    EXPECT_EQ(v, "ab    ");
    text("c");
    keys({key::kEnter});
    edit(v, "%-6s", exits, 1);
    EXPECT_EQ(v, "abc   ");
}

// The inner edit would overwrite the state that a continued edit relies on. It must therefore be
// saved before the inner edit and restored before the outer one goes on; "25" then lands in the
// second group.
TEST_F(FieldEdit, NestedEditRestoresTheOuterState) {
    std::string outer = "";
    const int exits[] = {kKeyF4, 0};
    text("12");
    keys({key::kF4});
    EXPECT_EQ(edit(outer, "nn/nn/nn", exits), kKeyF4);

    ASSERT_EQ(save_edit_state(), 0);
    EXPECT_EQ(edit_state_depth(), 1);
    std::string inner = "";
    text("zz");
    keys({key::kEnter});
    edit(inner, "%-4s");
    EXPECT_EQ(inner, "zz  ");
    EXPECT_EQ(restore_edit_state(), 0);

    text("25");
    keys({key::kEnter});
    edit(outer, "nn/nn/nn", exits, 1);
    EXPECT_EQ(outer, "12/25/  ");
}

// A refused save is remembered, so its restore returns 1 and takes no saved level away. Callers
// can thus pair saves and restores even when the nesting is full.
TEST_F(FieldEdit, SixteenthSaveFailsAndItsRestoreDoesNothing) {
    for (int i = 0; i < kMaxEditNesting; ++i) ASSERT_EQ(save_edit_state(), 0);
    EXPECT_EQ(save_edit_state(), 1);
    EXPECT_EQ(edit_state_depth(), kMaxEditNesting);
    EXPECT_EQ(restore_edit_state(), 1);   // the refused save
    EXPECT_EQ(edit_state_depth(), kMaxEditNesting);
    for (int i = 0; i < kMaxEditNesting; ++i) EXPECT_EQ(restore_edit_state(), 0);
    EXPECT_EQ(edit_state_depth(), 0);
    // With nothing saved, restore reports 1 as well.
    EXPECT_EQ(restore_edit_state(), 1);
}

// Trailing zero decimals turn into blanks instead of being cut, so the point keeps its column:
// 12.5000 becomes "12.5" and three blanks.
TEST_F(FieldEdit, FloatingDecimalsInTheEditor) {
    std::string v = "12.5";
    keys({key::kEnter});
    edit(v, "%11.4fF");
    EXPECT_EQ(v, "     12.5   ");
    EXPECT_EQ(field_text(12), "     12.5   ");
}

// Window positions count inside the frame: row 1, column 1 of a window opened at 2, 2 is screen
// row 3, column 3. Without a window the position is the screen's own.
TEST_F(FieldEdit, DisplayFieldShowsEmptyPicturesAsDots) {
    Window w;
    ASSERT_EQ(open_window(w, 0, 2, 2, 10, 40, kBoxSingle, 0, ' ', nullptr), 0);
    show_window(w);
    display_field(&w, "  /  /  ", 1, 1, 0x1E, "nn/nn/nn", kEmptyDots);
    EXPECT_EQ(plat::headless_row_bytes(3).substr(3, 8), "\xFA\xFA/\xFA\xFA/\xFA\xFA");
    EXPECT_EQ(plat::headless_attr(3, 3), 0x1E);
    display_field(nullptr, "12.5", 20, 0, 0x07, "%11.4fF", kEmptyDots);
    EXPECT_EQ(plat::headless_row_bytes(20).substr(0, 12), "     12.5   ");
    close_window(w);
}

}  // namespace
