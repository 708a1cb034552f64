// Keyboard and mouse layer on the headless console: key codes, get_key,
// double clicks, key tables, the key line, the Options pop-up and the
// version box.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

#include "lib/keys.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keys_bios.h"
#include "platform/video.h"
#include "tests/support/test_files.h"

using plat::headless_attr;
using plat::headless_char;
using plat::headless_row_bytes;
namespace bk = plat::key;

namespace {

// Opens a 25-row console without a real screen for each test, with a mouse, the default colours
// and a clock set to tick 1000. Tests queue their keys and clicks first and then call the code
// that reads them, since those calls return only once they have their input.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::console_open_headless(25, true);
    plat::set_test_ticks(true, 1000);
    set_default_colours(false);
    ASSERT_TRUE(mouse_present());
  }
  // Key lines are stacked outside the fixture, so one left open would reach the next test. They
  // are taken down before the console closes because hiding a line writes the covered cells back
  // to the screen.
  void TearDown() override {
    while (key_line_depth() > 0) hide_key_line();
    plat::console_close();
  }
};

// Copies the whole screen, 160 bytes a row: 80 cells of a character and its attribute, 4000 bytes
// for 25 rows. Two equal snapshots therefore agree in colours as well as text.
std::vector<uint8_t> snapshot() {
  const uint8_t* v = plat::video_memory();
  return {v, v + plat::video_rows() * 160};
}

// The two handlers differ only in their result, which tells a test which one an entry holds.
int answer_one(const KeyContext&) { return 1; }
int answer_two(const KeyContext&) { return 2; }

}  // namespace

// ---- Key codes -------------------------------------------------------------

TEST_F(Keys, GetKeyTurnsBiosWordsIntoKeyCodes) {
  // Function and cursor keys give 1024 plus the PC scan code: F1 has scan code 59 and becomes
  // 1083, Shift-F1 has 84 and becomes 1108. Alt with a letter adds 2048 instead, so Alt-A with
  // scan code 30 becomes 2078. Plain characters keep their ASCII value.
  struct Case {
    uint16_t word;
    int code;
  } cases[] = {
      {bk::alt_char('a'), 2078},      {bk::alt_char('Q'), kKeyAltQ},
      {bk::alt_char('m'), kKeyAltM},  {bk::alt_char('1'), kKeyAlt1},
      {bk::alt_char('='), kKeyAltEquals}, {bk::alt_f_key(1), kKeyAltF1},
      {bk::alt_f_key(10), kKeyAltF10}, {bk::kF1, 1083},
      {bk::kF10, 1092},               {bk::shift_f_key(1), 1108},
      {bk::shift_f_key(10), 1117},    {bk::kCtrlHome, 1143},
      {bk::kCtrlEnd, 1141},           {bk::kCtrlLeft, 1139},
      {bk::kCtrlRight, 1140},         {bk::kShiftTab, 1039},
      {bk::kHome, 1095},              {bk::kPgDn, 1105},
      {bk::kDel, 1107},               {bk::kEnter, 13},
      {bk::kEsc, 27},                 {bk::kBackspace, 8},
      {bk::kCtrlBackspace, 127},      {bk::char_word('a'), 'a'},
      {bk::ctrl_char('d'), 4},
  };
  // All words are queued before the first is read, so the loop below also checks that they come
  // out in order and none is lost.
  for (const Case& c : cases) plat::headless_push_key_word(c.word);
  for (const Case& c : cases) EXPECT_EQ(get_key(), c.code) << std::hex << c.word;
}

TEST_F(Keys, CtrlCAndZeroWordsAreThrownAway) {
  plat::headless_push_key_word(bk::kCtrlC);
  plat::headless_push_key_word(0);
  plat::headless_push_key_word(bk::char_word('x'));
  EXPECT_EQ(get_key(), 'x');
  // Nothing may be left: the two dropped words were taken out of the queue, not merely passed
  // over.
  EXPECT_EQ(plat::headless_keys_left(), 0u);
}

TEST_F(Keys, AltLetterHelpers) {
  EXPECT_EQ(alt_letter_key('a'), 2078);
  EXPECT_EQ(alt_letter_key('D'), kKeyAltD);
  // 0 means no such letter. Digits are not covered by these helpers, although get_key does have a
  // code for Alt-1.
  EXPECT_EQ(alt_letter_key('1'), 0);
  EXPECT_EQ(alt_key_letter(kKeyAltX), 'X');
  // 1054 is exactly 1024 below the code of Alt-A, so the right scan code with the wrong base is
  // not taken for a letter.
  EXPECT_EQ(alt_key_letter(1054), 0);
}

// Only F1 to F10 and SF1 to SF10 are names, in capitals; everything else gives 0. Codes run on
// from the first key of each row, so SF9 is 1108 + 8 = 1116. The way back gives an empty string
// for a code that has no name.
TEST_F(Keys, KeyNamesByFirstLetter) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {{"F1", 1083}, {"F10", 1092}, {"SF1", 1108}, {"SF10", 1117}, {"F4", 1086},
               {"SF9", 1116}, {"X3", 0},    {"", 0},       {"F", 0},       {"F11", 0},
               {"Esc", 0},   {"S3", 0},     {"f1", 0},     {"sf2", 0}};
  for (const Case& c : cases) EXPECT_EQ(key_name_code(c.name), c.code) << c.name;
  EXPECT_EQ(key_code_name(1116), "SF9");
  EXPECT_EQ(key_code_name(1092), "F10");
  EXPECT_EQ(key_code_name(13), "");
}

// ---- Mouse -------------------------------------------------------------------

TEST_F(Keys, ClickGivesMouseEventWithPositionAndPrevious) {
  plat::headless_push_click(5, 12, 1);
  plat::headless_push_click(7, 3, 2);
  EXPECT_EQ(get_key(), kKeyMouse);
  EXPECT_EQ(g_mouse.row, 5);
  EXPECT_EQ(g_mouse.column, 12);
  EXPECT_EQ(g_mouse.buttons, kButtonLeft);
  EXPECT_EQ(get_key(), kKeyMouse);
  EXPECT_EQ(g_mouse.buttons, kButtonRight);
  EXPECT_EQ(g_mouse.row, 7);
  EXPECT_EQ(g_mouse.column, 3);
  // The second event carries the place of the first click, (5, 12), although both were queued
  // before either was read.
  EXPECT_EQ(g_mouse.previous_row, 5);
  EXPECT_EQ(g_mouse.previous_column, 12);
}

TEST_F(Keys, DoubleClickOnlyInClickMode) {
  plat::headless_push_double_click(4, 4, 1);
  // The first argument turns on the recognition of double clicks; without it the same input counts
  // as a plain left button.
  EXPECT_EQ(get_key(false, true), kKeyMouse);
  EXPECT_EQ(g_mouse.buttons, kButtonLeft);
  plat::headless_push_double_click(4, 4, 1);
  EXPECT_EQ(get_key(true, true), kKeyMouse);
  EXPECT_EQ(g_mouse.buttons, kButtonLeftDouble);
  plat::headless_push_double_click(4, 4, 2);
  EXPECT_EQ(get_key(true, true), kKeyMouse);
  EXPECT_EQ(g_mouse.buttons, kButtonRightDouble);
  // A single click after a double click is a single click again.
  plat::headless_push_click(4, 4, 1);
  EXPECT_EQ(get_key(true, true), kKeyMouse);
  EXPECT_EQ(g_mouse.buttons, kButtonLeft);
}

TEST_F(Keys, PollModeReportsAHeldButtonAtOnce) {
  plat::headless_push_click(9, 9, 1, true);
  // No release has been queued yet, so with false as its second argument get_key has to return
  // while the button is still down.
  EXPECT_EQ(get_key(false, false), kKeyMouse);
  EXPECT_EQ(g_mouse.buttons, kButtonLeft);
  int row = 0, column = 0;
  EXPECT_EQ(mouse_position_and_buttons(row, column), 1);   // still down
  EXPECT_EQ(row, 9);
  EXPECT_EQ(column, 9);
  // Queued before the wait, which would otherwise have nothing to end it.
  plat::headless_push_release();
  wait_for_release();
  EXPECT_EQ(mouse_position_and_buttons(row, column), 0);
}

TEST_F(Keys, WithoutAMouseOnlyTheKeyboardCounts) {
  // Switches the mouse off for the layer under test only. The click is still queued, which shows
  // that it is ignored and does not merely fail to arrive.
  g_mouse.mode = kMouseModeNone;
  plat::headless_push_click(5, 5, 1);
  plat::headless_push_key_word(bk::char_word('k'));
  EXPECT_EQ(get_key(), 'k');
  int row = -1, column = -1;
  EXPECT_EQ(mouse_position_and_buttons(row, column), 0);
  EXPECT_EQ(button_presses(0), 0);
}

TEST_F(Keys, RepeatPaceDelaysOnlyTheFirstRepetition) {
  // The button has to stay down, since the pace applies only while it is held; the last check
  // shows the difference.
  plat::headless_push_click(5, 5, 1, true);
  ASSERT_EQ(get_key(false, false), kKeyMouse);
  // Gives the ticks that passed inside repeat_pace. The test clock makes this an exact number.
  auto waited = [](int action) {
    uint32_t before = plat::bios_ticks();
    repeat_pace(action, 3);
    return int(plat::bios_ticks() - before);
  };
  EXPECT_EQ(waited(7), 6);      // armed: 3 turns of 2 ticks
  EXPECT_EQ(waited(7), 0);      // the held repetitions run at once
  EXPECT_EQ(waited(8), 6);      // a new action is armed again
  // Action 8 has just been waited for, so nothing but the pause can arm it again.
  plat::advance_test_ticks(5);  // a pause of more than 4 ticks
  EXPECT_EQ(waited(8), 6);
  plat::headless_push_release();
  wait_for_release();
  EXPECT_EQ(waited(8), 0);      // not held: no wait
}

TEST_F(Keys, MouseStateTravelsAsSixLittleEndianWords) {
  // Low byte first: mode, row, column, buttons, previous row, previous column. The words are
  // signed, so FF FF is read as -1, and the bytes 1, 2 become 0x0201. Storing has to give back the
  // same 12 bytes.
  const uint8_t block[12] = {3, 0, 24, 0, 79, 0, 4, 0, 0xFF, 0xFF, 1, 2};
  load_mouse_state(block);
  EXPECT_EQ(g_mouse.mode, 3);
  EXPECT_EQ(g_mouse.row, 24);
  EXPECT_EQ(g_mouse.column, 79);
  EXPECT_EQ(g_mouse.buttons, 4);
  EXPECT_EQ(g_mouse.previous_row, -1);
  EXPECT_EQ(g_mouse.previous_column, 0x0201);
  uint8_t out[12] = {};
  store_mouse_state(out);
  EXPECT_EQ(std::memcmp(out, block, 12), 0);
}

// ---- Key tables --------------------------------------------------------------

TEST_F(Keys, StartKeyTableWritesTheFiveFixedEntries) {
  // Has to come before the table is started, because that is when an entry picks up its default
  // handler.
  set_default_key_handler(kKeyShiftF2, answer_one);
  KeyTable t;
  EXPECT_EQ(start_key_table(t), 5);
  // Place 1 puts an entry on the key line, place 2 in the Options pop-up. 0x18 is the up arrow of
  // the PC character set; its literals are split because the F after it is a hex digit and would
  // be read as part of the escape.
  struct Case {
    int key;
    const char* text;
    int place;
  } cases[] = {{1083, "F1 Help", 1},
               {1084, "F2 Options", 1},
               {1108, "\x18" "F1 Help Index ", 2},
               {1109, "\x18" "F2 Calculator ", 2},
               {1086, " F4 Date ", 2}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t.entries[i].key, cases[i].key);
    EXPECT_STREQ(t.entries[i].text, cases[i].text);
    EXPECT_EQ(t.entries[i].place, cases[i].place);
    EXPECT_EQ(t.entries[i].enabled, 1);
    EXPECT_EQ(t.entries[i].field_first, 0);
  }
  // A key of -1 ends the table and stands one past the last entry.
  EXPECT_EQ(t.entries[5].key, -1);
  ASSERT_TRUE(t.entries[3].handler);
  EXPECT_EQ(t.entries[3].handler(KeyContext{}), 1);
  EXPECT_FALSE(t.entries[0].handler);
  // Default handlers outlive the table, so this one is taken back before other tests start theirs.
  set_default_key_handler(kKeyShiftF2, nullptr);
}

TEST_F(Keys, RegisterMarkAndNullHandlerDisables) {
  KeyTable t;
  start_key_table(t);
  register_key_handler(t, kKeyF4, answer_two);
  EXPECT_EQ(find_key_entry(t, kKeyF4)->handler(KeyContext{}), 2);
  EXPECT_EQ(find_key_entry(t, kKeyF4)->enabled, 1);
  // A null handler only clears the enabled field. The entry keeps its place, so the pop-up can
  // still list it, dimmed.
  register_key_handler(t, kKeyF4, nullptr);
  EXPECT_EQ(find_key_entry(t, kKeyF4)->enabled, 0);
  mark_key_entry(t, kKeyF1);
  EXPECT_EQ(find_key_entry(t, kKeyF1)->mark, 1);
  EXPECT_EQ(find_key_entry(t, kKeyF10), nullptr);
  // Registering never adds an entry; the count stays at the five fixed ones.
  register_key_handler(t, kKeyF10, answer_one);   // not in the table: nothing
  EXPECT_EQ(key_entry_count(t), 5);
}

TEST_F(Keys, LoadKeyEntriesFromText) {
  KeyTable t;
  start_key_table(t);
  // The fields are key name, field_first, place, enabled and text. Blanks around a field are
  // dropped, a line may end in CR LF, and an empty line is skipped. The text is everything after
  // the fourth comma, so "Just, text" keeps its own.
  ASSERT_EQ(load_key_entries_from_text(" F10 , 0, 1, 1,  F10 Save \n"
                                       "SF9,1,2,0,\x18" "F9 Key\r\n"
                                       "\n"
                                       "Esc,0,2,1,Just, text\n",
                                       t),
            0);
  ASSERT_EQ(key_entry_count(t), 8);
  const KeyEntry& a = t.entries[5];
  EXPECT_EQ(a.key, 1092);
  EXPECT_EQ(a.place, 1);
  EXPECT_EQ(a.enabled, 1);
  EXPECT_STREQ(a.text, "F10 Save");
  const KeyEntry& b = t.entries[6];
  EXPECT_EQ(b.key, 1116);
  EXPECT_EQ(b.field_first, 1);
  EXPECT_EQ(b.place, 2);
  EXPECT_EQ(b.enabled, 0);
  EXPECT_STREQ(b.text, "\x18" "F9 Key");
  EXPECT_EQ(t.entries[7].key, 0);          // unknown name
  EXPECT_STREQ(t.entries[7].text, "Just, text");
  EXPECT_EQ(t.entries[8].key, -1);
  // Appended after what is there.
  ASSERT_EQ(load_key_entries_from_text("F3,0,1,1,F3 Delete", t), 0);
  // The new entry takes the slot of the old end mark, 8, and the mark moves on to 9.
  EXPECT_EQ(t.entries[8].key, 1085);
  EXPECT_EQ(t.entries[9].key, -1);
}

TEST_F(Keys, MalformedKeyEntriesAppendNothing) {
  // Loading is all or nothing: the last text begins with a good line, yet not even that one is
  // appended.
  const char* bad[] = {"F3,0,1\n",                          // too few fields
                       "F3,0,x,1,F3 Delete\n",              // not a digit
                       "F3,0,12,1,F3 Delete\n",             // not one digit
                       "F3,0,1,1,F3 A text far too long\n", // over 19 characters
                       "F3,0,1,1,F3 Ok\nF4,0,1\n"};         // second line bad
  for (const char* text : bad) {
    KeyTable t;
    start_key_table(t);
    EXPECT_EQ(load_key_entries_from_text(text, t), 1) << text;
    EXPECT_EQ(key_entry_count(t), 5) << text;
  }
  KeyTable t;
  start_key_table(t);
  std::string many;
  // As many lines as the table has slots, on top of five entries already there, cannot fit
  // whatever the size is. The whole text is refused instead of being cut off.
  for (int i = 0; i < kKeyTableEntries; ++i) many += "F3,0,2,1,F3 x\n";
  EXPECT_EQ(load_key_entries_from_text(many, t), 1);
  EXPECT_EQ(key_entry_count(t), 5);
}

TEST_F(Keys, LoadKeyEntriesFromAResource) {
  std::vector<ResourceSource> sources;
  std::string error;
  // The number after "@keys" is what load_key_entries asks for, and the lines behind the bars have
  // the same form as in the text loader. The arrow is written as U+2191 here and arrives in the
  // entry as the single byte 0x18.
  ASSERT_EQ(parse_resource_source("@keys 3 test keys\n"
                                  "|F5, 0, 1, 1, F5 Lookup\n"
                                  "|SF3, 1, 2, 1, \u2191F3 Copy\n",
                                  "test.res", sources, error),
            0)
      << error;
  std::vector<uint8_t> data, index;
  ASSERT_EQ(build_resource_files(sources, data, index, error), 0) << error;
  namespace fs = std::filesystem;
  // The process id keeps two test runs on one machine out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("scr_keys_" + std::to_string(getpid()));
  fs::create_directories(dir);
  ASSERT_EQ(tlv4test::open_resource_pair(dir.string(), data, index), 0);

  KeyTable t;
  start_key_table(t);
  EXPECT_EQ(load_key_entries(3, t), 0);
  ASSERT_EQ(key_entry_count(t), 7);
  EXPECT_EQ(t.entries[5].key, kKeyF5);
  EXPECT_STREQ(t.entries[5].text, "F5 Lookup");
  EXPECT_EQ(t.entries[6].key, kKeyShiftF3);
  EXPECT_STREQ(t.entries[6].text, "\x18" "F3 Copy");
  EXPECT_EQ(load_key_entries(9, t), 1);     // not defined
  EXPECT_EQ(key_entry_count(t), 7);
  // The resource files lie in this directory, so they are closed before it is removed.
  close_resources();
  fs::remove_all(dir);
}

// ---- Key line ----------------------------------------------------------------

TEST_F(Keys, KeyLineLabelsDescriptionsAndDimming) {
  KeyTable t;
  start_key_table(t);
  ASSERT_EQ(load_key_entries_from_text("F10,0,1,1,F10 Save", t), 0);
  show_key_line(t);
  // Texts start at column 1 with one blank between them: F1 Help covers 1 to 7, F2 Options 9 to 18
  // and F10 Save 20 to 27. The columns checked below and in the click test follow from this.
  EXPECT_EQ(headless_row_bytes(0).substr(0, 30), " F1 Help F2 Options F10 Save  ");
  uint8_t label = g_colour_set[kSlotKeyLabel], text = g_colour_set[kSlotKeyDescription];
  EXPECT_EQ(headless_attr(0, 0), text);
  EXPECT_EQ(headless_attr(0, 1), label);
  EXPECT_EQ(headless_attr(0, 2), label);
  EXPECT_EQ(headless_attr(0, 3), text);
  EXPECT_EQ(headless_attr(0, 4), text);
  EXPECT_EQ(headless_attr(0, 20), label);
  // Changing the state repaints the line already shown. A dimmed label takes the colour of its
  // description, while the neighbouring F2 stays as it was.
  set_key_state(t, kKeyF10, 0);
  EXPECT_EQ(headless_attr(0, 20), text);
  EXPECT_EQ(headless_attr(0, 9), label);
  set_key_state(t, kKeyF2, 2);            // blocked: dimmed as well
  EXPECT_EQ(headless_attr(0, 9), text);
  EXPECT_EQ(headless_attr(0, 79), 0x07);  // the line ends at column 78
  hide_key_line();
}

TEST_F(Keys, KeyLinesNestAndUnwindToTheScreen) {
  // A pattern no key line draws, so that row 0 must really be put back and not just cleared.
  fill_cells(0, 0, 1, 80, 'x', 0x4E);
  auto before = snapshot();
  KeyTable a, b;
  start_key_table(a);
  start_key_table(b);
  load_key_entries_from_text("F5,0,1,1,F5 Five", b);
  show_key_line(a);
  auto with_a = snapshot();
  show_key_line(b);
  EXPECT_EQ(key_line_depth(), 2);
  EXPECT_EQ(headless_row_bytes(0).substr(20, 7), "F5 Five");
  hide_key_line();
  EXPECT_EQ(snapshot(), with_a);
  hide_key_line();
  EXPECT_EQ(snapshot(), before);
  hide_key_line();                        // none open: nothing
  EXPECT_EQ(key_line_depth(), 0);

  // One more than can be stacked. Index 10 is even and shows b, while the tenth line was a, so "F5
  // Five" on the screen proves that the eleventh was drawn. It saved nothing, which is why ten
  // calls are enough to get back to the start.
  for (int i = 0; i < 11; ++i) show_key_line(i % 2 ? a : b);
  EXPECT_EQ(key_line_depth(), 10);
  EXPECT_EQ(headless_row_bytes(0).substr(20, 7), "F5 Five");   // the 11th drew over
  for (int i = 0; i < 10; ++i) hide_key_line();
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Keys, KeyLineClickFindsTheEntryUnderTheMouse) {
  KeyTable t;
  start_key_table(t);
  load_key_entries_from_text("F10,0,1,1,F10 Save", t);
  show_key_line(t);
  // The first and last column of a text count as hits; the blanks between texts and the rest of
  // the row give 0.
  struct Case {
    int column, code;
  } cases[] = {{0, 0}, {1, 1083}, {7, 1083}, {8, 0}, {20, 1092}, {27, 1092}, {28, 0}, {60, 0}};
  for (const Case& c : cases) {
    g_mouse.column = int16_t(c.column);
    EXPECT_EQ(key_line_click(t), c.code) << c.column;
  }
  // Column 22 lies inside F10 Save, which gave 1092 a moment ago; a disabled entry no longer
  // answers.
  set_key_state(t, kKeyF10, 0);
  g_mouse.column = 22;
  EXPECT_EQ(key_line_click(t), 0);
  // F2 opens the Options pop-up and gives what it gives.
  plat::headless_push_key_word(bk::kF4);
  // Column 10 lies in F2 Options. The F4 queued above answers the pop-up, and key_line_click does
  // not return before the pop-up has closed.
  g_mouse.column = 10;
  EXPECT_EQ(key_line_click(t), kKeyF4);
}

// ---- Options pop-up ------------------------------------------------------------

// What the screen looked like when get_key first waited inside a pop-up.
std::vector<uint8_t> g_seen;
// Runs as the get_key hook and keeps only the first screen, so a test has to clear g_seen before
// it installs it.
void capture_once() {
  if (g_seen.empty()) g_seen = snapshot();
}
// Two bytes a cell and 160 a row: the character of row 1, column 8 is byte 176 and its attribute
// byte 177.
uint8_t seen_char(int r, int c) { return g_seen[size_t(r * 160 + c * 2)]; }
uint8_t seen_attr(int r, int c) { return g_seen[size_t(r * 160 + c * 2 + 1)]; }
std::string seen_text(int r, int c, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(seen_char(r, c + i));
  return s;
}

TEST_F(Keys, OptionsPopUpLayout) {
  KeyTable t;
  start_key_table(t);
  load_key_entries_from_text("SF9,0,2,0,\x18" "F9 Switch\nXX,0,2,1,Plain line", t);
  set_key_state(t, kKeyF4, 0);
  show_key_line(t);
  auto before = snapshot();
  // The pop-up is gone by the time options_pop_up returns, so its layout can be seen only through
  // the hook while it waits for the Esc queued here.
  g_seen.clear();
  set_get_key_hook(capture_once);
  plat::headless_push_key_word(bk::kEsc);
  EXPECT_EQ(options_pop_up(t), 0);
  set_get_key_hook(nullptr);
  EXPECT_EQ(snapshot(), before);
  ASSERT_FALSE(g_seen.empty());
  // Top 1, left 1 + 7 ("F1 Help" comes before F2), right left + 15 + 4
  // (the longest text is "\x18F2 Calculator "), bottom 3 + 5 entries.
  uint8_t interior = g_colour_set[4], frame = g_colour_set[5];
  // That makes left 8, right 8 + 15 + 4 = 27 and bottom 8. The four codes are the single-line
  // corners of the PC character set.
  EXPECT_EQ(seen_char(1, 8), 0xDA);
  EXPECT_EQ(seen_char(1, 27), 0xBF);
  EXPECT_EQ(seen_char(8, 8), 0xC0);
  EXPECT_EQ(seen_char(8, 27), 0xD9);
  EXPECT_EQ(seen_attr(9, 9), 8);          // shadow below
  // Labels of three characters at column 2, of two at column 3; the rest
  // one column after the label. Enabled labels in the frame colour.
  EXPECT_EQ(seen_text(2, 10, 15), "\x18" "F1 Help Index ");
  // Window column 2 is screen column 8 + 2 = 10. The label takes 10 to 12, one blank follows, and
  // the rest of the text begins at 14.
  EXPECT_EQ(seen_attr(2, 10), frame);
  EXPECT_EQ(seen_attr(2, 14), interior);
  EXPECT_EQ(seen_text(3, 10, 14), "\x18" "F2 Calculator");
  EXPECT_EQ(seen_text(4, 11, 7), "F4 Date");
  EXPECT_EQ(seen_attr(4, 11), interior);  // disabled
  EXPECT_EQ(seen_attr(5, 10), interior);  // disabled SF9
  EXPECT_EQ(seen_text(6, 10, 10), "Plain line");
  EXPECT_EQ(seen_attr(6, 15), frame);     // key code 0: whole text, frame colour
}

TEST_F(Keys, OptionsPopUpChoosesByKeyClickAndEsc) {
  KeyTable t;
  start_key_table(t);
  load_key_entries_from_text("SF9,0,2,0,\x18" "F9 Switch\nXX,0,2,1,Plain line", t);
  auto before = snapshot();
  // The counter runs on from earlier beeps, so only the difference is compared.
  int beeps = plat::headless_beeps();

  // Shift-F2 is listed and enabled.
  plat::headless_push_key_word(bk::shift_f_key(2));
  EXPECT_EQ(options_pop_up(t), kKeyShiftF2);
  EXPECT_EQ(snapshot(), before);

  // Unknown key, a disabled entry's key and a click on the plain line beep;
  // the left click on the F4 row (window row 3, screen row 4) chooses it.
  plat::headless_push_key_word(bk::char_word('q'));
  plat::headless_push_key_word(bk::shift_f_key(9));
  // Entries fill the screen rows from 2 in table order: Shift-F1, Shift-F2, F4, SF9 and the plain
  // line, which is therefore row 6. None of the first three inputs closes the pop-up.
  plat::headless_push_click(6, 12, 1);
  plat::headless_push_click(4, 12, 1);
  EXPECT_EQ(options_pop_up(t), kKeyF4);
  EXPECT_EQ(plat::headless_beeps() - beeps, 3);

  plat::headless_push_click(4, 12, 2);     // right click: nothing
  EXPECT_EQ(options_pop_up(t), 0);
  plat::headless_push_key_word(bk::kEsc);
  EXPECT_EQ(options_pop_up(t), 0);
  EXPECT_EQ(snapshot(), before);
}

// ---- Version box ---------------------------------------------------------------

TEST_F(Keys, VersionBoxShowsVersionDateAndMemory) {
  // The figure in the box comes from this variable, so the test does not depend on the machine's
  // memory.
  setenv("TLV4MEM", "123456", 1);
  set_version_texts("Version       : 4.10 /N", "Date          : 10/22/90");
  Window w;
  ASSERT_EQ(open_version_box(w), 0);
  EXPECT_EQ(headless_char(20, 1), 0xDA);
  EXPECT_EQ(headless_char(24, 35), 0xD9);
  EXPECT_EQ(headless_row_bytes(21).substr(3, 23), "Version       : 4.10 /N");
  EXPECT_EQ(headless_row_bytes(22).substr(3, 24), "Date          : 10/22/90");
  EXPECT_EQ(headless_row_bytes(23).substr(3, 22), "Available ram : 123456");
  EXPECT_EQ(headless_attr(21, 3), g_colour_set[2]);
  close_window(w);
  // The variable is read on each opening: the second box shows the warning where the first had the
  // figure.
  setenv("TLV4MEM", "corrupt", 1);
  ASSERT_EQ(open_version_box(w), 0);
  EXPECT_EQ(headless_row_bytes(23).substr(2, 24), "         RAM CORRUPTED  ");
  close_window(w);
  unsetenv("TLV4MEM");
}

TEST_F(Keys, CtrlBAndCtrlUOpenTheVersionBoxAndAreDropped) {
  auto before = snapshot();
  plat::headless_push_key_word(bk::kCtrlB);
  plat::headless_push_key_word(bk::char_word('x'));    // closes the box
  plat::headless_push_key_word(bk::kCtrlU);
  plat::headless_push_key_word(bk::kCtrlB);             // inside the box: closes it
  plat::headless_push_key_word(bk::char_word('y'));
  // A single call works through all five words. x closes the first box and is used up by that, the
  // second Ctrl-B closes the box Ctrl-U opened instead of opening another, and only y reaches the
  // caller.
  EXPECT_EQ(get_key(), 'y');
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(plat::headless_keys_left(), 0u);
}
