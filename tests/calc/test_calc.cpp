// The calculator on the headless console: arithmetic and the display rules,
// posting into a field (messages 933-935), moves within the screen, the
// keypad and the mouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/calc.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "platform/console.h"
#include "platform/keys_bios.h"

namespace key = plat::key;

namespace {

const std::string kBuiltBase = std::string(TLV4_TEST_PROGDIR) + "/TLV4BASE";

// What the screen showed each time the calculator waited for a key.
std::vector<std::string> g_screens;
std::vector<std::vector<std::string>> g_cells;
void capture() {
  g_screens.push_back(plat::headless_screen_text());
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) rows.push_back(plat::headless_row_bytes(r));
  g_cells.push_back(rows);
}

// The fake form behind the field access: its current field's format and
// what was posted into it.
struct FakeField {
  std::string format;
  std::string posted;
  int shown = 0;
} g_field;
int g_form_object;
Form* fake_form() { return reinterpret_cast<Form*>(&g_form_object); }

const CalculatorFormAccess kAccess = {
    [](Form*) -> const char* { return g_field.format.c_str(); },
    [](Form*, const char* text) {
      g_field.posted = text;
      return 1;
    },
    [](Form*) { ++g_field.shown; },
};

class Calc : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::console_open_headless(25, true);
    set_default_colours(false);
    ASSERT_EQ(open_resources((kBuiltBase + "/Tlv4Scr.dat").c_str()), 0);
    reset_calculator();
    set_calculator_form_access(kAccess);
    g_field = FakeField{};
    g_screens.clear();
    g_cells.clear();
    set_get_key_hook(capture);
  }
  void TearDown() override {
    set_get_key_hook(nullptr);
    set_calculator_form_access({});
    close_resources();
    plat::console_close();
  }

  // The display text (sign and value, blanks at the end removed) of the
  // screen seen at the n-th wait, with the window at its first place.
  static std::string display(size_t n, int row = kCalcFirstRow, int column = kCalcFirstColumn) {
    std::string text = g_cells.at(n).at(size_t(row + 2)).substr(size_t(column + 6), 18);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // Types `text` and Esc and returns the display at the wait before Esc.
  static std::string run(const std::string& text, Form* form = nullptr) {
    plat::headless_push_text(text);
    plat::headless_push_key_word(key::kEsc);
    g_screens.clear();
    g_cells.clear();
    EXPECT_EQ(calculator(form), 29000);
    return g_cells.empty() ? "" : display(g_cells.size() - 1);
  }
};

TEST_F(Calc, TwoToTheTenthShows1024WithSixDecimals) {
  EXPECT_EQ(run("2E10="), " 1024.000000");
}

TEST_F(Calc, KeysAndDisplayRules) {
  struct Case {
    const char* keys;
    const char* shown;
  } cases[] = {
      {"", " 0"},
      {"12.5", " 12.5"},                        // the entry as typed
      {"2+3*4=", " 20.000000"},                  // each operator applies the pending one
      {"10-4=", " 6.000000"},
      {"7/2=", " 3.500000"},
      {"5/0=", "  ERROR"},                      // division by zero
      {"5/0=+1=", "  ERROR"},                   // and stays so until cleared
      {"5/0=C", " 0"},
      {"2E0.5=F", " 1.4142136"},                 // 8 significant digits
      {"1/3=F", " 0.33333333"},
      {"1/3=FF", " 0.333333"},
      {"2E10=F", " 1024"},                       // no trailing "."
      {"9S", " 3.000000"},                       // square root of the entry
      {"9\\S", " 3.000000"},                     // of its absolute value
      {"16=S", " 4.000000"},                     // of the accumulator
      {"12\\", "-12"},                           // sign of the entry
      {"12=\\", "-12.000000"},                   // sign of the accumulator
      {"3+4=C M", " 7.000000"},                  // memory: the last result of "="
      {"3+4=9", " 9"},                           // a digit after "=" starts anew
      {"3+4=9+1=", " 10.000000"},
      {"3+4=+1=", " 8.000000"},                  // an operator after "=" goes on
      {"123\b\b4", " 14"},                       // Backspace
      {"1.2.3", " 1.23"},
      {"007", " 7"},
      {"0.07", " 0.07"},                        // one decimal point only
      {"12345678901234567", " 1234567890123456"},   // 16 characters at most
      {"10E20=", " 1e+20"},                      // too long for fixed decimals
      {"10E100=", "  ERROR"},                   // 1e99 and above
      {"1/10E100=", "  ERROR"},                  // below 1e-99
      {"0.5*0=", " 0"},
      {"4s", " 2.000000"},                       // letters in either case
  };
  for (const Case& c : cases) {
    reset_calculator();
    EXPECT_EQ(run(c.keys), c.shown) << "keys: " << c.keys;
  }
}

TEST_F(Calc, PostsIntoANumericFieldWithItsDecimals) {
  g_field.format = "%9.2f";
  plat::headless_push_text("12.346P");
  g_screens.clear();
  EXPECT_EQ(calculator(fake_form()), 29007);
  EXPECT_EQ(g_field.posted, "12.35");
  EXPECT_EQ(g_field.shown, 1);
  // The calculator is gone: the screen is blank again.
  EXPECT_EQ(plat::headless_screen_text().find("Calculator"), std::string::npos);
  // The field's decimals are also the display's.
  reset_calculator();
  EXPECT_EQ(run("1/3=", fake_form()), " 0.33");
}

TEST_F(Calc, PostRefusalsShowTheirMessagesAndKeepTheCalculatorOpen) {
  struct Case {
    const char* format;
    const char* keys;
    const char* message;
  } cases[] = {
      {"%-30s", "5P", "can only be posted into a number field"},            // 933
      {"nn/nn/nn", "5P", "can only be posted into a number field"},         // 933
      {"%-9sm", "5P", "can only be posted into a number field"},            // 933
      {"%6.2f", "1234P", "more digits before the decimal point"},           // 934
      {"%6ld", "1234567P", "more digits before the decimal point"},         // 934
      {"%6.2uf", "5\\P", "takes no negative values"},                        // 935
      {"%6.2f", "5/0=P", "more digits before the decimal point"},           // an error value
  };
  for (const Case& c : cases) {
    reset_calculator();
    g_field = FakeField{};
    g_field.format = c.format;
    plat::headless_push_text(c.keys);
    plat::headless_push_key_word(key::kEnter);   // the message's OK
    plat::headless_push_key_word(key::kEsc);
    g_screens.clear();
    EXPECT_EQ(calculator(fake_form()), 29000) << c.format;
    bool seen = false;
    for (const std::string& s : g_screens) seen = seen || s.find(c.message) != std::string::npos;
    EXPECT_TRUE(seen) << c.format << " " << c.keys;
    EXPECT_EQ(g_field.posted, "") << c.format;
    // After the message the calculator is still there.
    EXPECT_NE(g_screens.back().find(" Calculator "), std::string::npos);
  }
  // Without a form at all.
  reset_calculator();
  plat::headless_push_text("5P");
  plat::headless_push_key_word(key::kEnter);
  plat::headless_push_key_word(key::kEsc);
  g_screens.clear();
  calculator(nullptr);
  ASSERT_GE(g_screens.size(), 3u);
  EXPECT_NE(g_screens[2].find("can only be posted into a number field"), std::string::npos);
}

TEST_F(Calc, NegativeValuesPostIntoSignedFieldsAndZeroHasNoSign) {
  g_field.format = "%6.2f";
  plat::headless_push_text("5\\P");
  EXPECT_EQ(calculator(fake_form()), 29007);
  EXPECT_EQ(g_field.posted, "-5.00");
  reset_calculator();
  g_field.format = "%6.2uf";
  plat::headless_push_text("0.001\\P");   // rounds to zero: not negative
  EXPECT_EQ(calculator(fake_form()), 29007);
  EXPECT_EQ(g_field.posted, "0.00");
  reset_calculator();
}

// The field's integer digits are its width less the decimals and one:
// "%9.2f" takes 6, "%4u" and "%4d" take 3.
TEST_F(Calc, IntegerDigitsAreTheWidthLessDecimalsAndOne) {
  struct Case {
    const char* format;
    const char* keys;
    const char* posted;   // "" when refused with 934
  } cases[] = {
      {"%9.2f", "999999P", "999999.00"}, {"%9.2f", "1000000P", ""},
      {"%4u", "999P", "999"},            {"%4u", "9999P", ""},
      {"%4d", "999\\P", "-999"},        {"%4d", "1000\\P", ""},
  };
  for (const Case& c : cases) {
    reset_calculator();
    g_field = FakeField{};
    g_field.format = c.format;
    plat::headless_push_text(c.keys);
    bool refused = *c.posted == 0;
    if (refused) {
      plat::headless_push_key_word(key::kEnter);   // the message's OK
      plat::headless_push_key_word(key::kEsc);
    }
    g_screens.clear();
    EXPECT_EQ(calculator(fake_form()), refused ? 29000 : 29007) << c.format << " " << c.keys;
    EXPECT_EQ(g_field.posted, c.posted) << c.format << " " << c.keys;
    bool seen = false;
    for (const std::string& s : g_screens) seen = seen || s.find("more digits before the decimal point") != std::string::npos;
    EXPECT_EQ(seen, refused) << c.format << " " << c.keys;
  }
}

TEST_F(Calc, ShiftF2HandlerFindsTheFormFromItsContext) {
  g_field.format = "%6.2f";
  plat::headless_push_text("7P");
  EXPECT_EQ(calculator_key_handler(KeyContext{.form = fake_form()}), 29007);
  EXPECT_EQ(g_field.posted, "7.00");
  // Another context (a lookup's) is no form: nothing to post into.
  reset_calculator();
  g_field = FakeField{};
  g_field.format = "%6.2f";
  LookupKeyContext lookup;
  plat::headless_push_text("7P");
  plat::headless_push_key_word(key::kEnter);
  plat::headless_push_key_word(key::kEsc);
  EXPECT_EQ(calculator_key_handler(KeyContext{.lookup = &lookup}), 29000);
  EXPECT_EQ(g_field.posted, "");
}

TEST_F(Calc, WindowLayoutKeypadAndHighlight) {
  plat::headless_push_text("7");
  plat::headless_push_key_word(key::kEsc);
  calculator(nullptr);
  ASSERT_EQ(g_cells.size(), 2u);
  const auto& cells = g_cells[0];
  int r = kCalcFirstRow, c = kCalcFirstColumn;
  EXPECT_EQ(uint8_t(cells[size_t(r)][size_t(c)]), 0xDA);
  EXPECT_EQ(uint8_t(cells[size_t(r + 13)][size_t(c + 26)]), 0xD9);
  EXPECT_NE(g_screens[0].find(" Calculator "), std::string::npos);
  // The display box.
  EXPECT_EQ(cells[size_t(r + 1)].substr(size_t(c + 1), 24),
            "\xDA\xC4\xC4\xC4\xC2" + std::string(18, '\xC4') + "\xBF");
  EXPECT_EQ(cells[size_t(r + 3)].substr(size_t(c + 1), 5), "\xC0\xC4\xC4\xC4\xC1");
  // Keypad labels at their places.
  EXPECT_EQ(cells[size_t(r + 5)].substr(size_t(c + 1), 23), " 7   8   9   /  +\\- Sqr");
  EXPECT_EQ(cells[size_t(r + 7)].substr(size_t(c + 1), 23), " 4   5   6   *  F1  Exp");
  EXPECT_EQ(cells[size_t(r + 9)].substr(size_t(c + 1), 23), " 1   2   3   -   P  Mem");
  EXPECT_EQ(cells[size_t(r + 11)].substr(size_t(c + 1), 23), " 0   .   =   +  Fmt Clr");
}

TEST_F(Calc, PressedKeyIsHighlighted) {
  static uint8_t seven_before, seven_after, eight_after, display_attr;
  set_get_key_hook([] {
    static int calls = 0;
    int r = kCalcFirstRow, c = kCalcFirstColumn;
    if (calls == 0) seven_before = plat::headless_attr(r + 5, c + 1);
    if (calls == 2) {
      seven_after = plat::headless_attr(r + 5, c + 1);
      eight_after = plat::headless_attr(r + 5, c + 5);
      display_attr = plat::headless_attr(r + 2, c + 7);
    }
    ++calls;
  });
  plat::headless_push_text("78");
  plat::headless_push_key_word(key::kEsc);
  calculator(nullptr);
  EXPECT_EQ(seven_before, g_colour_set[4]);
  EXPECT_EQ(seven_after, g_colour_set[4]);   // back when another key is pressed
  EXPECT_EQ(eight_after, g_colour_set[7]);
  EXPECT_EQ(display_attr, g_colour_set[7]);
}

TEST_F(Calc, MovesStayWithinRowsZeroToNineAndColumnsFourToFiftyOne) {
  for (int i = 0; i < 6; ++i) plat::headless_push_key_word(key::kUp);
  for (int i = 0; i < 12; ++i) plat::headless_push_key_word(key::kRight);
  plat::headless_push_key_word(key::kEsc);
  calculator(nullptr);
  int row = 0, column = 0;
  calculator_position(row, column);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 49);   // 21 + 7 * 4; one more step would pass 51
  const auto& last = g_cells.back();
  EXPECT_EQ(uint8_t(last[0][49]), 0xDA);
  EXPECT_EQ(uint8_t(last[13][75]), 0xD9);
  EXPECT_GE(plat::headless_beeps(), 1);   // refused moves sound the bell
  // The place is kept for the next use; now to the other corner.
  for (int i = 0; i < 8; ++i) plat::headless_push_key_word(key::kDown);
  for (int i = 0; i < 14; ++i) plat::headless_push_key_word(key::kLeft);
  plat::headless_push_key_word(key::kEsc);
  g_cells.clear();
  calculator(nullptr);
  EXPECT_EQ(uint8_t(g_cells.front()[0][49]), 0xDA);
  calculator_position(row, column);
  EXPECT_EQ(row, 8);
  EXPECT_EQ(column, 5);
  EXPECT_EQ(uint8_t(g_cells.back()[8][5]), 0xDA);
  EXPECT_EQ(uint8_t(g_cells.back()[21][31]), 0xD9);
  // Closing gives back the screen.
  EXPECT_EQ(plat::headless_screen_text().find_first_not_of(" \n"), std::string::npos);
}

TEST_F(Calc, MouseClicksOnLabelsActAsKeysAndARightClickCloses) {
  plat::headless_set_mouse(true);
  mouse_present();
  int r = kCalcFirstRow, c = kCalcFirstColumn;
  plat::headless_push_click(r + 9, c + 6, 1);    // " 2 "
  plat::headless_push_click(r + 7, c + 23, 1);   // "Exp"
  plat::headless_push_click(r + 5, c + 9, 1);    // " 9 "
  plat::headless_push_click(r + 11, c + 11, 1);  // " = "
  plat::headless_push_click(r + 1, c + 1, 1);    // not on a key: nothing
  plat::headless_push_click(r + 3, c + 3, 2);    // right click: close
  EXPECT_EQ(calculator(nullptr), 29000);
  ASSERT_GE(g_cells.size(), 6u);
  EXPECT_EQ(display(4), " 512.000000");
  EXPECT_EQ(display(5), " 512.000000");
  EXPECT_EQ(plat::headless_screen_text().find("Calculator"), std::string::npos);
}

// Through a real form: Shift-F2 on a numeric field posts into that field;
// on a text field "P" answers 933 and the field keeps its text.
TEST(CalcInAForm, ShiftF2PostsIntoTheCurrentNumericField) {
  plat::console_open_headless(25, true);
  set_default_colours(false);
  ASSERT_EQ(open_resources((kBuiltBase + "/Tlv4Scr.dat").c_str()), 0);
  reset_calculator();
  Window window;
  ASSERT_EQ(open_window(window, 3, 2, 2, 10, 60, kBoxSingle, 0, ' ', nullptr), 0);
  KeyTable keys;
  start_key_table(keys);
  static FieldDef fields[] = {
      {'A', 1, "%-20s", "text", 1, 10, 0, nullptr, nullptr, nullptr, 0, 0, 0},
      {'B', 2, "%9.2f", "0.00", 2, 10, 0, nullptr, nullptr, nullptr, 0, 0, 0},
      {},
  };
  Form form;
  init_form(&form);
  form.window = &window;
  form.keys = &keys;
  form.fields = fields;
  form.clear_values = 0;
  form.show_values = 1;
  const uint16_t shift_f2 = key::word(key::kScanShiftF1 + 1);
  plat::headless_push_key_word(shift_f2);      // on the text field
  plat::headless_push_text("5P");
  plat::headless_push_key_word(key::kEnter);   // message 933
  plat::headless_push_key_word(key::kEsc);     // leave the calculator
  plat::headless_push_key_word(key::kTab);     // to the numeric field
  plat::headless_push_key_word(shift_f2);
  plat::headless_push_text("C2E10=P");
  plat::headless_push_key_word(key::kEsc);     // leave the form
  g_screens.clear();
  set_get_key_hook(capture);
  run_form(&form, 'A');
  set_get_key_hook(nullptr);
  bool saw_933 = false;
  for (const std::string& screen : g_screens)
    saw_933 = saw_933 || screen.find("can only be posted into a number field") != std::string::npos;
  EXPECT_TRUE(saw_933);
  const char* a = GetFldValue(&form, 'A');
  const char* b = GetFldValue(&form, 'B');
  ASSERT_TRUE(a && b);
  EXPECT_EQ(std::string(a).substr(0, 4), "text");
  EXPECT_NE(std::string(b).find("1024.00"), std::string::npos) << b;
  // The form shows the posted value.
  EXPECT_NE(plat::headless_row_text(window.top + 2).find("1024.00"), std::string::npos);
  free_form(&form);
  close_window(window);
  close_resources();
  plat::console_close();
}

}  // namespace
