// Resource files: the stored format, reading, painting, message boxes and
// their failure messages, on the headless console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "lib/keys.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "platform/console.h"
#include "platform/keys_bios.h"
#include "tests/support/test_files.h"

namespace key = plat::key;

namespace {

// A plain literal with zeros inside would end at the first one, so such data must come as a
// std::string built with an explicit length.
std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Gives each test a fresh headless console and a temporary directory for its resource pair. A test
// opens a pair with use_source or use_files, queues keys or clicks, calls the library and then
// reads the result back from the screen cells. Input has to be queued before a box that waits is
// opened, because that call returns only once it is answered.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::console_open_headless(25, true);
    set_default_colours(false);
    mouse_present();
    dir_ = tlv4test::make_temp_dir("tlv4-res");
    // Fatal, so that a test body does not build paths from an empty directory name.
    ASSERT_FALSE(dir_.empty());
  }
  // Runs after a failed ASSERT in a test too, so boxes that test left open are closed here while
  // the resources and the console still exist.
  void TearDown() override {
    while (depth_ > 0) close_message_box(), --depth_;
    close_resources();
    plat::console_close();
    tlv4test::remove_temp_dir(dir_);
  }

  // Compiles `source` into a pair in the temporary directory and opens it.
  void use_source(std::string_view source) {
    // The ASSERTs leave only this helper. If the source does not compile no pair is opened, and
    // the test goes on and fails at its first read as well.
    std::vector<ResourceSource> resources;
    std::string error;
    ASSERT_EQ(parse_resource_source(source, "test.res", resources, error), 0) << error;
    std::vector<uint8_t> data, index;
    ASSERT_EQ(build_resource_files(resources, data, index, error), 0) << error;
    use_files(data, index);
  }
  // Takes raw bytes so that a test can open a pair the compiler would not write, such as an index
  // entry that claims more bytes than the data file holds.
  void use_files(const std::vector<uint8_t>& data, const std::vector<uint8_t>& index) {
    ASSERT_EQ(tlv4test::open_resource_pair(dir_, data, index), 0);
  }
  static void keys(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) plat::headless_push_key_word(w);
  }
  static std::string row(int r) { return plat::headless_row_text(r); }

  std::string dir_;
  // Boxes opened in mode 1 and not yet closed. Raise it after each successful open and lower it
  // with each close, or TearDown closes the wrong number.
  int depth_ = 0;
};

// ---- Stored format ------------------------------------------------------------

TEST_F(Resources, IndexEntryNLiesAtOffsetNMinusOneTimesSix) {
  // Data holds resource 2 first, then resource 1, so that only the index
  // tells them apart.
  std::string two("T\0\0\0second\0^", 13);
  // The lengths take in the closing zero of the literal: 4 bytes of head, 5 letters, a zero and ^
  // make 11, and 12 with it. Resource 2 has one letter more and so 13.
  std::string one("T\0\0\0first\0^", 12);
  std::vector<uint8_t> data = bytes_of(two + one);
  // An entry is a four-byte offset and a two-byte length, low byte first. Resource 1 starts at 13,
  // behind the 13 bytes of resource 2.
  std::vector<uint8_t> index = {13, 0, 0, 0, 12, 0,   // entry 1 at offset 0
                                0, 0, 0, 0, 13, 0};   // entry 2 at offset 6
  use_files(data, index);
  std::string text;
  EXPECT_EQ(resource_text(1, text), 0);
  EXPECT_EQ(text, "first");
  EXPECT_EQ(resource_text(2, text), 0);
  EXPECT_EQ(text, "second");

  std::vector<uint8_t> raw;
  ASSERT_EQ(read_resource(1, raw), 0);
  EXPECT_EQ(raw.size(), one.size() + 2);   // length + 2, the two extra bytes zero
  EXPECT_EQ(raw[12], 0);
  EXPECT_EQ(raw[13], 0);
}

TEST_F(Resources, CompilerWritesLittleEndianOffsetAndLength) {
  std::vector<ResourceSource> resources;
  std::string error;
  // Resource 2 comes first in the source, yet the data must be laid out by number.
  ASSERT_EQ(parse_resource_source("@text 2\n|bb\n@text 1\n|a\n", "t.res", resources, error), 0);
  std::vector<uint8_t> data, index;
  ASSERT_EQ(build_resource_files(resources, data, index, error), 0);
  // Resource 1 ("T", 0 0 0 "a" 0, "^") is 7 bytes at offset 0; resource 2 follows.
  EXPECT_EQ(index, (std::vector<uint8_t>{0, 0, 0, 0, 7, 0, 7, 0, 0, 0, 8, 0}));
  // 15 is 7 bytes for resource 1 and 8 for resource 2, this time without the literal's closing
  // zero.
  EXPECT_EQ(data, bytes_of(std::string("T\0\0\0a\0^T\0\0\0bb\0^", 15)));
}

TEST_F(Resources, EmptyResourcePaintsNothingAndGivesEmptyList) {
  use_source("@list 3\n@screen 4\n");
  // The old content shows that an empty resource clears the result and does not merely leave it
  // alone.
  std::vector<std::string> list = {"stale"};
  EXPECT_EQ(load_text_list(3, list), 0);
  EXPECT_TRUE(list.empty());
  std::string text = "stale";
  EXPECT_EQ(resource_text(3, text), 0);
  EXPECT_EQ(text, "");

  Window w;
  ASSERT_EQ(open_window(w, 0, 2, 2, 10, 40, kBoxSingle, 0, ' ', nullptr), 0);
  show_window(w);
  // Taken after the window is shown, since its frame changes the screen too.
  std::string before = plat::headless_screen_text();
  EXPECT_EQ(paint_resource(w, 4, 0), 0);
  EXPECT_EQ(plat::headless_screen_text(), before);
  close_window(w);
}

TEST_F(Resources, ListAndPointerListKeepItemOrder) {
  use_source("@list 7\n|one\n| two |\n|three\n");
  std::vector<std::string> list;
  ASSERT_EQ(load_text_list(7, list), 0);
  EXPECT_EQ(list, (std::vector<std::string>{"one", " two ", "three"}));
  char* array[3] = {};
  // The third text is dropped without an error, because the last slot is kept for the null that
  // ends the list. The texts in the array belong to the caller until free_text_list.
  ASSERT_EQ(load_text_list(7, array, 3), 0);   // room for two and the end
  EXPECT_STREQ(array[0], "one");
  EXPECT_STREQ(array[1], " two ");
  EXPECT_EQ(array[2], nullptr);
  free_text_list(array);
  EXPECT_EQ(array[0], nullptr);
}

TEST_F(Resources, KeysBlockIsOneTextOfLines) {
  use_source("@keys 9\n|F5, 0, 1, 1, F5 Lookup\n|F10,0,1,1,F10 Save\n");
  std::string text;
  ASSERT_EQ(resource_text(9, text), 0);
  // Rows are joined by line feeds, with none after the last.
  EXPECT_EQ(text, "F5, 0, 1, 1, F5 Lookup\nF10,0,1,1,F10 Save");
  char small[6];
  // A buffer that is too small is not an error: six bytes take five characters and the closing
  // zero.
  ASSERT_EQ(resource_text(small, sizeof small, 9), 0);
  EXPECT_STREQ(small, "F5, 0");
}

// ---- Painting -------------------------------------------------------------------

TEST_F(Resources, PaintWritesEachKindInItsColour) {
  // Row 0 and column 0 are the window's frame: captions start inside it.
  use_source(
      "@screen 20\n"
      "|\n"
      "| Account:  [Number]  {Save}  `Bright`\n"
      "|\n"
      "|    Name:\n");
  Window w;
  ASSERT_EQ(open_window(w, 3, 5, 10, 15, 70, kBoxSingle, 0, ' ', nullptr), 0);
  show_window(w);
  // Item positions count from the window's corner at row 5, column 10. "Account:" at row 1, column
  // 1 lands on 6, 11; the bracket at column 11 puts "Number" at 12, on screen column 22; "Name:"
  // at row 3, column 4 lands on 8, 14.
  ASSERT_EQ(paint_resource(w, 20, 3), 0);
  // The expected colours are asked of the library, so the test holds for whatever colours are set.
  uint8_t interior, frame;
  window_attributes(3, interior, frame);
  EXPECT_EQ(plat::headless_char(5, 10), 0xDA);   // the frame is left alone
  std::string r6 = plat::headless_row_bytes(6);
  EXPECT_EQ(r6.substr(11, 8), "Account:");
  EXPECT_EQ(r6.substr(22, 6), "Number");   // the mark's cell stays blank
  EXPECT_EQ(r6.substr(21, 1), " ");
  EXPECT_EQ(r6.substr(32, 4), "Save");
  EXPECT_EQ(r6.substr(40, 6), "Bright");
  EXPECT_EQ(plat::headless_row_bytes(8).substr(14, 5), "Name:");
  EXPECT_EQ(plat::headless_attr(6, 11), interior);
  EXPECT_EQ(plat::headless_attr(6, 22), frame);
  EXPECT_EQ(plat::headless_attr(6, 32), g_colour_set[14]);
  EXPECT_EQ(plat::headless_attr(6, 40), 15);
  close_window(w);
}

TEST_F(Resources, HighlightOnWindowTypesTwoFourSevenUsesSlotFive) {
  use_source("@screen 21\n|\n|[Hi]\n");
  // On window type 3 in the test above the same mark gives the frame colour; these three types
  // take slot 5 instead. The H at row 1, column 1 of a window at 2, 2 is screen cell 3, 3.
  for (int type : {2, 4, 7}) {
    Window w;
    ASSERT_EQ(open_window(w, type, 2, 2, 6, 20, kBoxSingle, 0, ' ', nullptr), 0);
    show_window(w);
    ASSERT_EQ(paint_resource(w, 21, type), 0);
    EXPECT_EQ(plat::headless_attr(3, 3), g_colour_set[5]) << "type " << type;
    close_window(w);
  }
}

// ---- Message boxes --------------------------------------------------------------

constexpr const char* kBoxes =
    "@question 10  three buttons\n"
    "|  Save the changes?\n"
    "|\n"
    "|  { Yes }  { No }  { Cancel }\n"
    "@message 11  one button\n"
    "|  Done.\n"
    "|\n"
    "|  [ OK ]\n"
    "@message 12  no button\n"
    "|  Working...\n"
    "@message 13  four rows\n"
    "|one\n|two\n|three\n|four\n";

// Question 10 centred with shadow: 3 rows, greatest 28 -> height 5, width
// 30, top 9, left 24; the buttons on screen row 12 at columns 28, 37, 45.
constexpr int kButtonRow = 12;

// A box places its text one cell inside the frame, unlike paint_resource, where row 0 is the frame
// itself. " Yes " is at row 2, column 3 of the text, so it shows on 9 + 1 + 2 = 12 and 24 + 1 + 3
// = 28. The result is the index of the chosen button, counted from 0.
TEST_F(Resources, ThreeButtonsChosenByHotLetterEitherCase) {
  use_source(kBoxes);
  plat::headless_push_text("n");
  EXPECT_EQ(message_box(3, 255, 255, 0, 1, 10, nullptr), 1);
  plat::headless_push_text("C");
  EXPECT_EQ(message_box(3, 255, 255, 0, 1, 10, nullptr), 2);
  int beeps = plat::headless_beeps();
  // The box stays open after the wrong letter and beeps once; the y behind it then gives the
  // answer.
  plat::headless_push_text("qy");   // q is nobody's letter
  EXPECT_EQ(message_box(3, 255, 255, 0, 1, 10, nullptr), 0);
  EXPECT_EQ(plat::headless_beeps(), beeps + 1);
}

TEST_F(Resources, ThreeButtonsChosenByTabAndArrowsWrapping) {
  use_source(kBoxes);
  keys({key::kTab, key::kTab, key::kEnter});
  EXPECT_EQ(message_box(3, 255, 255, 0, 1, 10, nullptr), 2);
  keys({key::kTab, key::kTab, key::kTab, key::kEnter});   // wraps to the first
  EXPECT_EQ(message_box(3, 255, 255, 0, 1, 10, nullptr), 0);
  keys({key::kShiftTab, key::kEnter});                     // wraps to the last
  EXPECT_EQ(message_box(3, 255, 255, 0, 1, 10, nullptr), 2);
  // Right and Down go forward, Up and Left go back: from button 0 the current one is 1, 2, 1, 0
  // and 1 again when Enter comes.
  keys({key::kRight, key::kDown, key::kUp, key::kLeft, key::kRight, key::kEnter});
  EXPECT_EQ(message_box(3, 255, 255, 0, 1, 10, nullptr), 1);
}

TEST_F(Resources, ThreeButtonsChosenByMouseAndScreenRestored) {
  use_source(kBoxes);
  std::string before = plat::headless_screen_text();
  plat::headless_push_click(kButtonRow, 20, 1);   // beside the box: nothing
  // A right click wrongly taken would also give 2, but the left click would then stay queued and
  // answer the next box, which is expected to give 1.
  plat::headless_push_click(kButtonRow, 47, 2);   // right button: nothing
  plat::headless_push_click(kButtonRow, 47, 1);   // " Cancel " spans 45..52
  EXPECT_EQ(message_box(3, 255, 255, 0, 1, 10, nullptr), 2);
  plat::headless_push_click(kButtonRow, 37, 1);   // " No " spans 37..40
  EXPECT_EQ(message_box(3, 255, 255, 0, 1, 10, nullptr), 1);
  EXPECT_EQ(plat::headless_screen_text(), before);
}

// The attributes of " Yes " and " No " each time the box waits for a key.
struct ButtonAttrs {
  // Columns 29 and 30 are the Y and e of " Yes ", 38 and 39 the N and o of " No "; each button
  // text begins with a blank, so its hot letter is the second cell.
  uint8_t yes_hot, yes_text, no_hot, no_text;
};
// Global because the hook takes no argument through which a test could pass its own vector. It
// must be cleared before each box.
std::vector<ButtonAttrs> g_button_attrs;
void look_at_the_buttons() {
  g_button_attrs.push_back({plat::headless_attr(kButtonRow, 29), plat::headless_attr(kButtonRow, 30),
                            plat::headless_attr(kButtonRow, 38), plat::headless_attr(kButtonRow, 39)});
}

TEST_F(Resources, CurrentButtonFollowsTabInItsColour) {
  use_source(kBoxes);
  // The current button in slot 14 in a box of window type 5, slot 12 in
  // the others; the rest in the interior colour with the hot letter in the
  // frame colour.
  for (int type : {5, 0}) {
    uint8_t current = g_colour_set[type == 5 ? 14 : 12];
    uint8_t interior, frame;
    window_attributes(type, interior, frame);
    g_button_attrs.clear();
    // The hook runs each time the box waits: once before Tab is read and once before Enter, which
    // gives the two records checked below.
    set_get_key_hook(look_at_the_buttons);
    keys({key::kTab, key::kEnter});
    EXPECT_EQ(message_box(3, 255, 255, type, 1, 10, nullptr), 1);
    // Taken off before the ASSERT, which may leave the test; otherwise later tests would go on
    // filling the vector.
    set_get_key_hook(nullptr);
    ASSERT_EQ(g_button_attrs.size(), 2u);
    const ButtonAttrs& first = g_button_attrs[0];   // Yes is current
    EXPECT_EQ(first.yes_hot, current) << "type " << type;
    EXPECT_EQ(first.yes_text, current);
    EXPECT_EQ(first.no_hot, frame);
    EXPECT_EQ(first.no_text, interior);
    const ButtonAttrs& after_tab = g_button_attrs[1];   // No is current
    EXPECT_EQ(after_tab.yes_hot, frame) << "type " << type;
    EXPECT_EQ(after_tab.yes_text, interior);
    EXPECT_EQ(after_tab.no_hot, current);
    EXPECT_EQ(after_tab.no_text, current);
  }
}

TEST_F(Resources, BoxIsDrawnWithButtonsAndCurrentHighlighted) {
  use_source(kBoxes);
  // Mode 1 draws the box and returns at once, leaving it on the screen until close_message_box.
  // The first button has the colours that a button which is not current has in mode 3.
  ASSERT_EQ(message_box(1, 255, 255, 0, 1, 10, nullptr), 0);
  ++depth_;
  uint8_t interior, frame;
  window_attributes(0, interior, frame);
  EXPECT_EQ(plat::headless_char(9, 24), 0xDA);
  EXPECT_EQ(plat::headless_row_bytes(10).substr(27, 17), "Save the changes?");
  EXPECT_EQ(plat::headless_row_bytes(kButtonRow).substr(28, 5), " Yes ");
  EXPECT_EQ(plat::headless_row_bytes(kButtonRow).substr(45, 8), " Cancel ");
  // Hot letters in the frame colour, the rest in the interior colour.
  EXPECT_EQ(plat::headless_attr(kButtonRow, 29), frame);
  EXPECT_EQ(plat::headless_attr(kButtonRow, 30), interior);
  close_message_box();
  --depth_;
  EXPECT_EQ(plat::headless_row_bytes(10).substr(27, 17), std::string(17, ' '));
}

TEST_F(Resources, OneButtonOrNoneIgnoresEveryKeyButEnter) {
  use_source(kBoxes);
  int beeps = plat::headless_beeps();
  // With a single button no letter, Tab or Esc chooses or beeps, unlike the three-button box. An
  // empty queue afterwards shows that the keys were read and skipped and that the box waited for
  // Enter.
  keys({key::kTab, key::kEsc, key::kDown, key::kF10});
  plat::headless_push_text("xo");
  keys({key::kEnter});
  EXPECT_EQ(show_message(11), 0);
  EXPECT_EQ(plat::headless_keys_left(), 0u);
  EXPECT_EQ(plat::headless_beeps(), beeps);
  // Message 12 has no button at all and still waits for Enter.
  keys({key::kEsc, key::kEnter});
  EXPECT_EQ(show_message(12), 0);
  EXPECT_EQ(plat::headless_keys_left(), 0u);
  // Message 11 centred with shadow: height 5, width 9, top 9, left 35; its
  // button " OK " on row 12, columns 39..42.
  plat::headless_push_click(12, 44, 1);
  // The click at column 44 misses the button and must be skipped; this one at 40 hits it. The row
  // "  [ OK ]" puts " OK " at text column 3, so it starts on 35 + 1 + 3 = 39.
  plat::headless_push_click(12, 40, 1);
  EXPECT_EQ(show_message(11), 0);
  EXPECT_EQ(plat::headless_keys_left(), 0u);
}

TEST_F(Resources, BoxThatWouldNotFitIsRefused) {
  use_source(kBoxes);
  std::string before = plat::headless_screen_text();
  // Four rows and the frame are 6 high, so top 20 gives bottom 25. "three" and the frame are 7
  // wide, so left 73 gives right 79. No key is queued: the refusal has to come before the box
  // waits.
  EXPECT_EQ(message_box(3, 20, 10, 0, 0, 13, nullptr), 1);   // bottom 25 > 22
  EXPECT_EQ(message_box(3, 20, 10, 0, 1, 13, nullptr), 1);
  EXPECT_EQ(message_box(3, 5, 73, 0, 0, 13, nullptr), 1);    // right 79 > 78
  EXPECT_EQ(plat::headless_screen_text(), before);
  // This box does open, so it needs an Enter to end it.
  keys({key::kEnter});
  EXPECT_EQ(message_box(3, 17, 10, 0, 0, 13, nullptr), 0);   // bottom exactly 22
}

TEST_F(Resources, MissingResourceGivesTwo) {
  use_source(kBoxes);
  Window w;
  ASSERT_EQ(open_window(w, 0, 2, 2, 10, 40, kBoxSingle, 0, ' ', nullptr), 0);
  EXPECT_EQ(paint_resource(w, 99, 0), 2);
  EXPECT_EQ(message_box(3, 255, 255, 0, 1, 99, nullptr), 2);
  // The boxes use numbers 10 to 13, so number 5 lies inside the index without a resource, while 99
  // lies past its end. Both must give the same result.
  EXPECT_EQ(message_box(3, 255, 255, 0, 1, 5, nullptr), 2);   // a gap in the index
  std::string text = "x";
  EXPECT_EQ(resource_text(99, text), 2);
  // The result is emptied on failure, so a caller that overlooks the 2 does not show an old text.
  EXPECT_EQ(text, "");
  char buffer[8] = "x";
  EXPECT_EQ(resource_text(buffer, sizeof buffer, 99), 2);
  EXPECT_STREQ(buffer, "");
  close_window(w);
}

TEST_F(Resources, ModeOneBoxesNestFiveDeep) {
  use_source(kBoxes);
  for (int i = 0; i < kMaxBoxDepth; ++i) {
    // Each box is one row lower and four columns further right than the last, so they overlap and
    // closing has to uncover them in turn.
    ASSERT_EQ(message_box(1, 1 + i, 1 + i * 4, 6, 0, 12, nullptr), 0);
    ++depth_;
  }
  // This box would fit the screen: 3 rows from 15 end at 17, and 14 columns from 40 end at 53. The
  // refusal therefore comes from the depth alone.
  EXPECT_EQ(message_box(1, 15, 40, 6, 0, 12, nullptr), 1);
  while (depth_ > 0) close_message_box(), --depth_;
  close_message_box();   // none left: nothing happens
  // Row 2 was covered by the first two boxes, so blanks here show that the background came back.
  EXPECT_EQ(row(2).substr(0, 40), std::string(40, ' '));
}

TEST_F(Resources, ModeTwoShowsTheKeyLineWhileWaiting) {
  use_source(kBoxes);
  KeyTable table;
  start_key_table(table);
  int depth = key_line_depth();
  keys({key::kEnter});
  EXPECT_EQ(show_message(11, &table), 0);
  // Whatever the box stacks on the key line while it waits must be taken off before it returns, or
  // the caller would be left with the wrong keys.
  EXPECT_EQ(key_line_depth(), depth);
}

// ---- Failure messages -----------------------------------------------------------

TEST_F(Resources, MissingDataFileIsReportedOnRowTwo) {
  std::string path = dir_ + "/Tlv4Scr.dat";
  // The temporary directory is still empty, so opening the data file is the step that fails.
  EXPECT_EQ(open_resources(path.c_str()), 2);
  EXPECT_EQ(row(2).substr(0, 37), "Unable to open data file result =  2 ");
  EXPECT_FALSE(resources_open());
}

TEST_F(Resources, MissingIndexIsReportedAndDataClosed) {
  // Only the data file is written. Opening then gets as far as the index, and the data file must
  // not stay open after that failure.
  tlv4test::write_file_bytes(dir_ + "/Tlv4Scr.dat", bytes_of("T^"));
  std::string path = dir_ + "/Tlv4Scr.dat";
  EXPECT_EQ(open_resources(path.c_str()), 2);
  EXPECT_EQ(row(2).substr(0, 38), "Unable to open index file result =  2 ");
  EXPECT_FALSE(resources_open());
  std::string text;
  // Reading with no pair open gives an error and a message on row 22, while failures to open are
  // reported on row 2.
  EXPECT_EQ(resource_text(1, text), 2);
  EXPECT_EQ(row(22).substr(0, 32), "Invalid seek on resource index. ");
}

TEST_F(Resources, ReadFailuresAreReportedOnRowTwentyTwo) {
  // Resource 1 claims 50 bytes but the data file holds 4.
  use_files(bytes_of("T^T^"), {0, 0, 0, 0, 50, 0, 2, 0, 0, 0, 2, 0});
  std::vector<uint8_t> raw;
  EXPECT_EQ(read_resource(1, raw), 2);
  EXPECT_TRUE(raw.empty());
  // The number in the message is the count of bytes that were read: 4 of the 50 asked for.
  EXPECT_EQ(row(22).substr(0, 42), "Invalid read on resource data result =   4");
  // The index has two entries, 12 bytes. Entry 3 would start at offset 12, where 0 bytes are left
  // to read, while entry 0 would start at -6, so there the seek itself fails.
  EXPECT_EQ(read_resource(3, raw), 2);   // past the end of the index
  EXPECT_EQ(row(22).substr(0, 43), "Invalid read on resource index result =   0");
  EXPECT_EQ(read_resource(0, raw), 2);
  EXPECT_EQ(row(22).substr(0, 31), "Invalid seek on resource index.");
  // The three failures must leave the pair open and usable.
  EXPECT_EQ(read_resource(2, raw), 0);
}

// ---- The shipped texts ------------------------------------------------------------

class ShippedTexts : public Resources {
 protected:
  // The console of the base fixture has to be up first. The tests below then use the pair from the
  // program directory in place of a compiled one.
  void SetUp() override {
    Resources::SetUp();
    std::string path = std::string(TLV4_TEST_PROGDIR) + "/TLV4BASE/Tlv4Scr.dat";
    ASSERT_EQ(open_resources(path.c_str()), 0);
  }
  void TearDown() override {
    // Done here and not in the test, so the variable does not stay set for later tests when the
    // memory test stops early.
    unsetenv("TLV4MEM");
    Resources::TearDown();
  }
  static bool screen_has(std::string_view text) {
    return plat::headless_screen_text().find(text) != std::string::npos;
  }
};

TEST_F(ShippedTexts, ConfirmLeaveAsksOnlyWhenTheKeyFieldIsFilled) {
  // A field of nothing but blanks counts as empty and gets the leaving result without a question,
  // so no answer is queued for it.
  EXPECT_EQ(confirm_leave("      ", nullptr), 29007);
  EXPECT_EQ(plat::headless_keys_left(), 0u);
  plat::headless_push_text("n");   // second button: stay
  EXPECT_EQ(confirm_leave("1000  ", nullptr), 29000);
  plat::headless_push_text("y");
  EXPECT_EQ(confirm_leave("1000  ", nullptr), 29007);
}

// Stands in for a Form, of which these tests need only a key field and a key table. The handler
// may reach it only through the two accessors; reading it directly as a Form would read the wrong
// memory.
struct FakeForm {
  const char* field1;
  KeyTable* table;
};

TEST_F(ShippedTexts, ConfirmHandlerReadsFieldOneOfTheForm) {
  set_confirm_form_access(
      [](Form* f, char id) -> const char* {
        // Other field ids give null, so the test fails if the handler asks for a field other than
        // 1.
        return id == '1' ? reinterpret_cast<FakeForm*>(f)->field1 : nullptr;
      },
      [](Form* f) { return reinterpret_cast<FakeForm*>(f)->table; });
  KeyTable table;
  start_key_table(table);
  FakeForm blank{"   ", &table}, filled{"ACME", &table};
  EXPECT_EQ(confirm_handler(reinterpret_cast<Form*>(&blank)), 29007);
  plat::headless_push_text("N");
  EXPECT_EQ(confirm_handler(reinterpret_cast<Form*>(&filled)), 29000);
  keys({key::kEnter});   // the first button, Yes: leave
  EXPECT_EQ(confirm_handler(reinterpret_cast<Form*>(&filled)), 29007);
  // The accessors are not part of the fixture and would outlive this test, so they are taken out
  // again.
  set_confirm_form_access(nullptr, nullptr);
}

TEST_F(ShippedTexts, MemoryCheckShowsTooLittleOrDamaged) {
  setenv("TLV4MEM", "64000", 1);
  EXPECT_EQ(memory_check(1000), 0);
  keys({key::kEnter});
  // Exactly as much as there is already counts as too little: 64000 is refused and 1000 passes.
  // The refusal shows a box, which the queued Enter ends.
  EXPECT_EQ(memory_check(64000), 1);
  EXPECT_EQ(plat::headless_keys_left(), 0u);

  setenv("TLV4MEM", "corrupt", 1);
  // The text is checked in a box opened here in mode 1, because a box that waits is off the screen
  // again by the time its call returns.
  ASSERT_EQ(message_box(1, 255, 255, 5, 1, Res(572), nullptr), 0);
  EXPECT_TRUE(screen_has("memory is damaged"));
  close_message_box();
  keys({key::kEnter});
  // A damaged state fails even for a request as small as 10.
  EXPECT_EQ(memory_check(10), 1);
}

TEST_F(ShippedTexts, EveryRecordManagerStatusHasAMessage) {
  std::vector<int> statuses = {-1, -2, -3, -4, -5};
  for (int s = 0; s < 60; ++s) statuses.push_back(s);
  for (int s = 80; s < 100; ++s) statuses.push_back(s);
  for (int s : statuses) {
    // Statuses 0 to 59 are messages 471 to 530 and 80 to 99 are 531 to 550. The negative ones
    // share the last five: -1 and 95 both give 546, -5 and 99 both give 550.
    int number = s < 0 ? 545 - s : s < 80 ? 471 + s : 451 + s;
    std::vector<ResourceItem> items;
    ASSERT_EQ(read_resource_items(number, items), 0) << "status " << s;
    std::string all;
    int buttons = 0;
    for (const ResourceItem& item : items) {
      // The items are joined because the status may stand in a different item from the rest of the
      // text.
      all += item.text;
      buttons += item.kind == kItemHighlight || item.kind == kItemHotButton;
    }
    size_t tag = all.rfind("(status ");
    ASSERT_NE(tag, std::string::npos) << "message " << number << " names no status";
    // The number must have a blank or bracket on both sides, so status 5 is not found in 50, nor 1
    // in -1. Searching from the last "(status " keeps numbers in the message itself out of it.
    std::regex word("[ (]" + std::to_string(s) + "[ )]");
    EXPECT_TRUE(std::regex_search(all.substr(tag), word))
        << "message " << number << " does not name status " << s;
    // With exactly one button the box can only be acknowledged with Enter or a click, so no choice
    // comes back.
    EXPECT_EQ(buttons, 1) << "message " << number;
  }
}

TEST_F(ShippedTexts, FilesInUseListHasTemplatesAndSixtyDescriptions) {
  std::vector<std::string> list;
  ASSERT_EQ(load_text_list(Res(222), list), 0);
  // Two templates come first and sixty descriptions follow, so the descriptions start at index 2.
  // The check is fatal because the lines below index the list.
  ASSERT_EQ(list.size(), 62u);
  for (int i = 0; i < 2; ++i) EXPECT_NE(list[i].find("%s"), std::string::npos);
  size_t longest = 0;
  for (size_t i = 2; i < list.size(); ++i) longest = std::max(longest, list[i].size());
  // The two characters of %s give way to the description: a template of 30 and a description of 40
  // make 68.
  EXPECT_LE(list[0].size() - 2 + longest, 76u);   // fits the box on one row
  EXPECT_LE(list[1].size() - 2 + longest, 76u);
  std::string text;
  EXPECT_EQ(resource_text(Res(1013), text), 0);
  EXPECT_EQ(resource_text(Res(614), text), 0);
}

}  // namespace
