// The format language, format_number, display texts and the helpers.
#include <gtest/gtest.h>

#include "lib/format.h"

namespace {

TEST(FormatLanguage, ParsesPrintfAndPictureFormats) {
    // One object serves all the calls, so parse_format must also reset what an earlier format set:
    // hidden, true after "%-8sP", has to be false again for the picture.
    FieldFormat f;
    EXPECT_EQ(parse_format("%-14sC", f), 0);
    EXPECT_FALSE(f.numeric);
    EXPECT_TRUE(f.left);
    EXPECT_EQ(f.width, 14);
    EXPECT_EQ(f.letter, 'C');

    // The u only removes the sign; the letter after it still gives the value type. Without such a
    // letter, as in "%4u", the type is 'i'.
    parse_format("%11.4uf", f);
    EXPECT_TRUE(f.numeric);
    EXPECT_FALSE(f.is_signed);
    EXPECT_EQ(f.value_type, 'f');
    EXPECT_EQ(f.decimals, 4);

    parse_format("%11.4fF", f);
    EXPECT_TRUE(f.floating);
    EXPECT_TRUE(f.is_signed);

    parse_format("%6ld", f);
    EXPECT_EQ(f.value_type, 'l');
    parse_format("%4u", f);
    EXPECT_EQ(f.value_type, 'i');
    EXPECT_FALSE(f.is_signed);

    parse_format("%-9sm", f);
    EXPECT_TRUE(f.choice);
    parse_format("%-8sP", f);
    EXPECT_TRUE(f.hidden);
    EXPECT_EQ(f.letter, 'P');
    // Without a letter after the s, the field gets 'c'.
    parse_format("%-30s", f);
    EXPECT_EQ(f.letter, 'c');

    parse_format("(nnn) nnn-nnnn", f);
    EXPECT_TRUE(f.picture);
    EXPECT_FALSE(f.hidden);
    EXPECT_EQ(parse_format("%12", f), 1);   // no conversion
}

// A signed number gets one column more than its format says: "%11.2f" is c, eight n, the point and
// two n, 12 in all. The unsigned "%11.4uf" stays at 11. Text before the % is kept in the mask and
// counts in the width.
TEST(FormatLanguage, MasksAndWidths) {
    struct Case {
        const char* format;
        const char* mask;
        int width;
    } cases[] = {
        {"%-14sC", "CCCCCCCCCCCCCC", 14},
        {"%11.2f", "cnnnnnnnn.nn", 12},
        {"%11.4uf", "nnnnnn.nnnn", 11},
        {"%-3ud", "nnn", 3},
        {"%6ld", "cnnnnnn", 7},
        {"%4u", "nnnn", 4},
        {"No.%4u", "No.nnnn", 7},
        {"nn/nn/nn", "nn/nn/nn", 8},
        {"(nnn) nnn-nnnn", "(nnn) nnn-nnnn", 14},
        {"%-5sp", "ppppp", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edit_mask(c.format), c.mask) << c.format;
        EXPECT_EQ(display_width(c.format), c.width) << c.format;
    }
    EXPECT_TRUE(picture_letter('a'));
    EXPECT_TRUE(picture_letter('P'));
    // Case matters here: a capital N is plain text, a small n a digit position.
    EXPECT_FALSE(picture_letter('N'));
    EXPECT_FALSE(picture_letter('/'));
}

// Empty means blanks at the input positions; literals of the picture do not count, but the same
// character at an input position does. A zero is a value, not an empty field.
TEST(FormatLanguage, EmptyValues) {
    EXPECT_TRUE(field_is_empty("  /  /  ", "nn/nn/nn"));
    EXPECT_TRUE(field_is_empty("", "nn/nn/nn"));
    EXPECT_TRUE(field_is_empty("   ", "CCC"));
    EXPECT_FALSE(field_is_empty("1 /  /  ", "nn/nn/nn"));
    EXPECT_FALSE(field_is_empty("/", "CCC"));   // a slash typed where the mask has a letter
    EXPECT_FALSE(field_is_empty("0", "cnnnnnnnn.nn"));
}

TEST(FormatNumber, FormatsByTheFormat) {
    // An align of 0 follows the format and -1 forces the left side. blank_zero drops decimals only
    // if all are zero: 12.00 becomes "12", 12.05 stays. A number that does not fit fills the whole
    // width with stars. Text already holding the "No." prefix does not get it twice.
    struct Case {
        const char* format;
        const char* number;
        int align;
        bool blank_zero;
        const char* expected;
    } cases[] = {
        {"%11.2f", "1234.5", 0, false, "     1234.50"},
        {"%11.2f", "-1234.5", 0, false, "    -1234.50"},
        {"%11.2f", "+12", 0, false, "       12.00"},   // "+" never written
        {"%11.2f", "0012.345", 0, false, "       12.34"},   // decimals cut
        {"%11.2f", "", 0, false, "        0.00"},
        {"%11.2f", "12.00", -1, true, "12          "},   // edit buffer form
        {"%11.2f", "12.05", -1, true, "12.05       "},
        {"%11.2f", "-0.00", 0, false, "        0.00"},   // no negative zero
        {"%11.4fF", "12.5", 0, false, "     12.5   "},
        {"%11.4fF", "12.5000", 0, false, "     12.5   "},
        {"%11.4fF", "12", 0, false, "     12.    "},   // only zeros turn blank
        {"%11.4fF", "12", 0, true, "         12 "},   // blank zero decimals: one blank
        {"%11.4fF", "0.1234", 0, false, "      0.1234"},
        {"%-3ud", "7", 0, false, "7  "},
        {"%4u", "42", 0, false, "  42"},
        {"%4u", "42", -1, false, "42  "},
        {"%6ld", "-123456", 0, false, "-123456"},
        {"%4u", "12345", 0, false, "****"},   // too many digits: never cut
        {"%11.2f", "1234567890", 0, false, "************"},
        {"No.%4u", "42", 0, false, "No.  42"},
        {"No.%4u", "No.  42", 0, false, "No.  42"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_number(c.format, c.number, '.', c.align, c.blank_zero), c.expected)
            << c.format << " " << c.number;
    // Only the written mark changes; the number passed in still uses a point.
    EXPECT_EQ(format_number("%11.2f", "1234.5", ',', 0, false), "     1234,50");
    // Blanks, sign and leading zeros are not counted, so "-0012.50" has 2 integer digits and "0.5"
    // has none.
    EXPECT_EQ(integer_digits("  -0012.50"), 2);
    EXPECT_EQ(integer_digits("0.5"), 0);
    // 11 columns less the point and two decimals leave 8; the sign has its own column.
    EXPECT_EQ(format_integer_digits("%11.2f"), 8);
    EXPECT_EQ(format_integer_digits("%-3ud"), 3);
}

// For an empty value, dots and spaces keep the picture's literals, while the blank style hides
// them too. A filled value is shown as it is, whichever style is passed.
TEST(DisplayText, EmptyStylesAndPadding) {
    EXPECT_EQ(field_display_text("", "nn/nn/nn", kEmptyDots), "\xFA\xFA/\xFA\xFA/\xFA\xFA");
    EXPECT_EQ(field_display_text("  /  /  ", "nn/nn/nn", kEmptySpaces), "  /  /  ");
    EXPECT_EQ(field_display_text("  /  /  ", "nn/nn/nn", kEmptyBlank), "        ");
    EXPECT_EQ(field_display_text("10/22/90", "nn/nn/nn", kEmptyDots), "10/22/90");
    EXPECT_EQ(field_display_text("abc", "%-6s", kEmptyDots), "abc   ");
    EXPECT_EQ(field_display_text("abc", "%6s", kEmptyDots), "   abc");
    EXPECT_EQ(field_display_text("", "%-3s", kEmptyDots), "\xFA\xFA\xFA");
    EXPECT_EQ(field_display_text("12.5", "%11.4fF", kEmptyDots), "     12.5   ");
    // Seven columns, not six: the sign position is dotted as well.
    EXPECT_EQ(field_display_text("", "%6.2f", kEmptyDots), "\xFA\xFA\xFA\xFA.\xFA\xFA");
    // A password never shows its text.
    EXPECT_EQ(field_display_text("ab", "%-4sP", kEmptyDots), "\xFE\xFE\x16\x16");
    // A choice value shows its current word.
    EXPECT_EQ(field_display_text(make_choice_value(2, "Detail Summary"), "%-14sm", kEmptyDots),
              "Summary       ");
}

// Words count from 1, and a number past the last word gives an empty text.
TEST(ChoiceValues, Words) {
    std::string v = make_choice_value(1, "Yes No");
    EXPECT_EQ(choice_current(v), 1);
    EXPECT_EQ(choice_count(v), 2);
    EXPECT_EQ(choice_word(v, 2), "No");
    EXPECT_EQ(choice_word(v, 3), "");
}

// Halves round away from zero, on both sides: 2.5 gives 3, -2.5 gives -3. 2.675 has no exact
// binary form and is stored slightly below that value, yet has to give 2.68.
TEST(NumberHelpers, RoundingCuttingAndComparing) {
    struct Round {
        double x;
        int n;
        double expected;
    } rounds[] = {
        {2.675, 2, 2.68}, {-2.675, 2, -2.68}, {2.5, 0, 3}, {-2.5, 0, -3},
        {1.004, 2, 1.0},  {-0.0004, 3, 0},    {123.456, 1, 123.5},
    };
    for (const Round& r : rounds) EXPECT_DOUBLE_EQ(round_to(r.x, r.n), r.expected) << r.x;
    EXPECT_DOUBLE_EQ(cut_to(2.679, 2), 2.67);
    // Cutting goes towards zero, so -2.679 gives -2.6, not -2.7.
    EXPECT_DOUBLE_EQ(cut_to(-2.679, 1), -2.6);
    EXPECT_DOUBLE_EQ(cut_to(2.9, 0), 2);
    // A difference of 0.008 still counts as equal; 0.01 does not.
    EXPECT_TRUE(amounts_equal(1.0, 1.008));
    EXPECT_FALSE(amounts_equal(1.0, 1.01));
    // These must be variables: counts_as_zero also sets a value it accepts to 0. Very large values
    // count as zero just like very small ones.
    double tiny = 0.0009, huge = 1e10, normal = 5;
    EXPECT_TRUE(counts_as_zero(tiny));
    EXPECT_EQ(tiny, 0);
    EXPECT_TRUE(counts_as_zero(huge));
    EXPECT_EQ(huge, 0);
    EXPECT_FALSE(counts_as_zero(normal));
    // A divisor this small is treated as zero, and the result is 0 instead of 10000.
    EXPECT_EQ(safe_divide(1, 0.0001), 0);
    EXPECT_DOUBLE_EQ(safe_divide(1, 4), 0.25);
    EXPECT_EQ(number_text(3.14159, 2), "3.14");
    EXPECT_EQ(number_text(-2, 0), "-2");
}

// The modes of trim are plain numbers: 1 leading, 2 trailing, 3 both, 4 reduces inner runs to one
// blank.
TEST(TextHelpers, TrimTidyPadCentre) {
    EXPECT_EQ(trim("  a  b  ", 1), "a  b  ");
    EXPECT_EQ(trim("  a  b  ", 2), "  a  b");
    EXPECT_EQ(trim("  a  b  ", 3), "a  b");
    EXPECT_EQ(trim("a   b    c", 4), "a b c");
    EXPECT_EQ(trim("    ", 3), "");
    // The codes of tidy are bits and differ from trim's: 1 leading, 2 between the words, 4
    // trailing, so 7 removes all blanks. A text of blanks only becomes empty even with code 0.
    EXPECT_EQ(tidy(1, "  a b  "), "a b  ");
    EXPECT_EQ(tidy(2, " a b c "), " abc ");
    EXPECT_EQ(tidy(4, "  a b  "), "  a b");
    EXPECT_EQ(tidy(7, "  a b  "), "ab");
    EXPECT_EQ(tidy(0, "    "), "");
    // The size includes the terminating NUL, so 5 gives four characters, padded or cut. The width
    // given to centre is the full text width.
    EXPECT_EQ(pad_to("ab", 5), "ab  ");
    EXPECT_EQ(pad_to("abcdef", 5), "abcd");
    EXPECT_EQ(centre("ab", 6), "  ab  ");
    // Of three spare blanks, one goes to the left and two to the right.
    EXPECT_EQ(centre("abc", 6), " abc  ");
    EXPECT_EQ(upper_case("abc-Z9"), "ABC-Z9");
    EXPECT_TRUE(is_blank("   "));
    EXPECT_TRUE(is_blank(""));
    EXPECT_FALSE(is_blank(" x "));
    char buffer[5];
    blank_fill(buffer);
    EXPECT_STREQ(buffer, "    ");
    EXPECT_TRUE(copy_text(buffer, "abcd"));
    // False reports that the text was cut; the buffer still gets the part that fits, four
    // characters and the NUL.
    EXPECT_FALSE(copy_text(buffer, "abcdef"));
    EXPECT_STREQ(buffer, "abcd");
}

}  // namespace
