// Help: topics and the Help Index on the headless console, read through the
// library's record-manager interface from files that the help compiler
// writes; the compiler's source format and round trip; and the check that
// every HelpTopic(N) in the code has a topic in data/help.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lib/calc.h"
#include "lib/help.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "platform/console.h"
#include "platform/keys_bios.h"
#include "recman/engine.h"
#include "tests/support/code_scan.h"
#include "tools/helpfile.h"

namespace fs = std::filesystem;
namespace key = plat::key;

namespace {

const std::string kSourceDir = std::string(TLV4_SOURCE_DIR) + "/data/help";
const std::string kBuiltBase = std::string(TLV4_TEST_PROGDIR) + "/TLV4BASE";

// Screens seen each time the program waited for a key.
std::vector<std::string> g_screens;
// One entry is added here for each entry in g_screens, so the same index means the same wait.
// Columns are checked on these rows because each character is one byte here, while a frame
// character in the screen text takes several.
std::vector<std::vector<std::string>> g_cells;   // raw code page 437 rows
// Runs as the get-key hook, when a key is about to be read. Screen 0 is thus the picture before
// the first key, and screen n the one after n keys, as long as each key leads to one wait.
void capture_screen() {
  g_screens.push_back(plat::headless_screen_text());
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) rows.push_back(plat::headless_row_bytes(r));
  g_cells.push_back(rows);
}
// at() throws when there are too few screens, rows or columns, so a wrong index fails the test
// instead of reading past the end.
std::string raw(size_t screen, int row) { return g_cells.at(screen).at(size_t(row)); }
uint8_t cell(size_t screen, int row, int column) {
  return uint8_t(g_cells.at(screen).at(size_t(row)).at(size_t(column)));
}

// Rows count from 0, as on the console. A screen with too few rows gives an empty string, in which
// a search finds nothing.
std::string row_of(const std::string& screen, int row) {
  std::istringstream in(screen);
  std::string line;
  for (int r = 0; std::getline(in, line); ++r)
    if (r == row) return line;
  return "";
}

// A topic of `count` lines "line 1".."line N", padded to `width`.
HelpTopicSource numbered_topic(int number, int count, int width, int file_choice) {
  HelpTopicSource t;
  t.number = number;
  t.file_choice = file_choice;
  t.title = "Topic " + std::to_string(number);
  for (int i = 1; i <= count; ++i) {
    std::string line = "line " + std::to_string(i);
    line.resize(size_t(width), '.');
    t.lines.push_back(line);
  }
  return t;
}

class Help : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name keep tests that run at the same time out of each
    // other's files.
    root_ = fs::temp_directory_path() /
            ("tlv4-help-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process number may have left.
    fs::remove_all(root_);
    fs::create_directories(root_ / "TLV4BASE");
    fs::create_directories(root_ / "ACME");
    plat::console_open_headless(25, true);
    set_default_colours(false);
    ASSERT_EQ(start_record_manager(kScratchSize, (root_ / "TLV4BASE").string(),
                                   (root_ / "ACME").string()),
              0);
    // The engine is a member of the fixture, so it exists from before SetUp until after TearDown,
    // which detaches it again.
    use_engine_in_process(&engine_);
    ASSERT_EQ(open_resources((kBuiltBase + "/Tlv4Scr.dat").c_str()), 0);
    g_screens.clear();
    g_cells.clear();
    // Set after both lists are emptied, so they hold only the waits of the test that follows.
    set_get_key_hook(capture_screen);
  }
  void TearDown() override {
    // The hook goes first, so nothing is captured during the clean-up. The files are closed while
    // the engine is still attached, and the directory is removed last, when nothing uses it.
    set_get_key_hook(nullptr);
    close_all_files();
    use_engine_in_process(nullptr);
    close_resources();
    plat::console_close();
    fs::remove_all(root_);
  }

  void write_file(const char* name, const std::vector<HelpRecord>& records) {
    std::string error;
    ASSERT_EQ(write_help_file((root_ / "TLV4BASE" / name).string(), records, error), 0) << error;
  }
  // Both calls get the whole list; help_file_records takes the entries whose file_choice matches.
  // One list can therefore hold the same number for both files.
  void write_topics(const std::vector<HelpTopicSource>& topics) {
    write_file("Tlv4Dtl.dat", help_file_records(topics, kHelpFromTopicFile));
    write_file("Tlv4Ndx.dat", help_file_records(topics, kHelpFromIndexFile));
  }
  // Queues the keys before the call under test, which returns only when one of them closes its
  // window. A script must therefore end with the keys that close everything it opens.
  static void keys(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) plat::headless_push_key_word(w);
  }

  fs::path root_;
  rm::Engine engine_;
};

// ---- Topics --------------------------------------------------------------------------------

TEST_F(Help, TwentyLineTopicIsCentredAndWholeWithoutScrollBar) {
  write_topics({numbered_topic(100, 20, 30, kHelpFromTopicFile)});
  std::string before = plat::headless_screen_text();
  // Down is there to give a second screen, on which the first line must not have moved.
  keys({key::kDown, key::kEsc});
  show_help_topic(100, kHelpFromTopicFile);
  ASSERT_GE(g_screens.size(), 2u);
  // Rows 11 - 10 = 1 to 1 + 20 + 2 = 23; columns 36 - 15 = 21 to 21 + 36 = 57.
  EXPECT_EQ(cell(0, 1, 21), 0xDA);
  // 0xDA, 0xBF, 0xC0 and 0xD9 are the four corners of a single-line frame in code page 437, and
  // 0xB3 is its upright side.
  EXPECT_EQ(cell(0, 1, 57), 0xBF);
  EXPECT_EQ(cell(0, 23, 21), 0xC0);
  EXPECT_EQ(cell(0, 23, 57), 0xD9);
  EXPECT_EQ(cell(0, 0, 21), ' ');
  EXPECT_NE(row_of(g_screens[0], 1).find(" Help "), std::string::npos);
  EXPECT_EQ(raw(0, 2).substr(22, 30), "line 1" + std::string(24, '.'));
  EXPECT_EQ(raw(0, 21).substr(22, 7), "line 20");
  // The right frame is a plain frame: no scroll bar.
  for (int r = 2; r <= 22; ++r) EXPECT_EQ(cell(0, r, 57), 0xB3) << r;
  // Down does not scroll a topic that fits.
  EXPECT_EQ(raw(1, 2).substr(22, 7), "line 1.");
  // Closing the topic must put back what was under the window.
  EXPECT_EQ(plat::headless_screen_text(), before);
}

TEST_F(Help, TwentyOneLineTopicFillsRowsOneToTwentyThreeWithScrollBar) {
  write_topics({numbered_topic(101, 21, 30, kHelpFromTopicFile)});
  keys({key::kEsc});
  show_help_topic(101, kHelpFromTopicFile);
  ASSERT_FALSE(g_screens.empty());
  EXPECT_EQ(cell(0, 1, 21), 0xDA);
  EXPECT_EQ(cell(0, 23, 21), 0xC0);
  EXPECT_EQ(cell(0, 12, 21), 0xB3);
  EXPECT_NE(cell(0, 2, 57), 0xB3);    // the bar's arrow replaces the frame
  EXPECT_NE(cell(0, 22, 57), 0xB3);
  EXPECT_EQ(raw(0, 2).substr(22, 7), "line 1.");
  EXPECT_EQ(raw(0, 22).substr(22, 7), "line 21");
}

TEST_F(Help, LongTopicScrollsByLinePageAndEnds) {
  write_topics({numbered_topic(102, 50, 20, kHelpFromTopicFile)});
  // Page of 21 rows; the last page starts at line 30.
  keys({key::kDown, key::kDown, key::kPgDn, key::kEnd, key::kDown, key::kUp, key::kPgUp,
        key::kHome, key::kUp, key::kEsc});
  // Counting the line on top from 1: Down gives 2 and 3, PgDn 3 + 21 = 24, End 50 - 21 + 1 = 30,
  // Down stays at 30, Up gives 29, PgUp 29 - 21 = 8, Home 1, and Up stays at 1. These are screens
  // 0 to 9; Esc then closes the window.
  show_help_topic(102, kHelpFromTopicFile);
  ASSERT_GE(g_screens.size(), 10u);
  auto first_line = [](const std::string& screen) {
    std::string text = row_of(screen, 2);
    size_t at = text.find("line ");
    return at == std::string::npos ? std::string() : text.substr(at, 7);
  };
  EXPECT_EQ(first_line(g_screens[0]), "line 1.");
  EXPECT_EQ(first_line(g_screens[1]), "line 2.");
  EXPECT_EQ(first_line(g_screens[2]), "line 3.");
  EXPECT_EQ(first_line(g_screens[3]), "line 24");
  EXPECT_EQ(first_line(g_screens[4]), "line 30");
  EXPECT_EQ(first_line(g_screens[5]), "line 30");   // Down at the end stays
  EXPECT_EQ(first_line(g_screens[6]), "line 29");
  EXPECT_EQ(first_line(g_screens[7]), "line 8.");
  EXPECT_EQ(first_line(g_screens[8]), "line 1.");
  EXPECT_EQ(first_line(g_screens[9]), "line 1.");   // Up at the top stays
  // Every row after a line scroll holds the line that belongs there.
  EXPECT_NE(row_of(g_screens[6], 22).find("line 49"), std::string::npos);
}

TEST_F(Help, MouseOnScrollBarArrowScrollsAndRightClickCloses) {
  // Forty lines do not fit in the 21 rows, so there is a bar to click and room to scroll.
  write_topics({numbered_topic(103, 40, 20, kHelpFromTopicFile)});
  plat::headless_set_mouse(true);
  mouse_present();
  // Window columns 26..52: the bar is in column 52, its down arrow at row 22.
  plat::headless_push_click(22, 52, 1);
  plat::headless_push_click(10, 30, 2);
  // No key is queued: the click with button 1 scrolls by one line, and the one with button 2,
  // inside the text, has to end the call.
  show_help_topic(103, kHelpFromTopicFile);
  ASSERT_GE(g_screens.size(), 2u);
  EXPECT_NE(row_of(g_screens[1], 2).find("line 2."), std::string::npos);
  EXPECT_EQ(row_of(plat::headless_screen_text(), 2).find("line"), std::string::npos);
}

TEST_F(Help, HeldButtonOnTheBarRepeatsUntilLetGoOrTheEnd) {
  write_topics({numbered_topic(104, 30, 20, kHelpFromTopicFile)});
  plat::headless_set_mouse(true);
  mouse_present();
  // Held on the down arrow: lines go by until the last page (line 10 on
  // top), and the release that follows ends the repeat.
  plat::headless_push_click(22, 52, 1, true);
  // The release must be in the queue behind the held click, as it is what ends the repeat. Esc
  // then closes the topic.
  plat::headless_push_release();
  keys({key::kEsc});
  show_help_topic(104, kHelpFromTopicFile);
  ASSERT_GE(g_screens.size(), 2u);
  std::string top = raw(1, 2);
  EXPECT_NE(top.find("line "), std::string::npos);
  EXPECT_EQ(top.find("line 1."), std::string::npos);   // it moved
}

TEST_F(Help, TopicWithoutHeaderShows644AndScreenStaysAsItWas) {
  write_file("Tlv4Dtl.dat", {help_line_record(7, 1, "orphan line")});
  std::string before = plat::headless_screen_text();
  // Enter answers the message, after which the screen must be as before.
  keys({key::kEnter});
  show_help_topic(7, kHelpFromTopicFile);
  ASSERT_FALSE(g_screens.empty());
  EXPECT_NE(g_screens[0].find("There is no help for this item yet."), std::string::npos);
  EXPECT_EQ(g_screens[0].find("orphan line"), std::string::npos);
  EXPECT_EQ(plat::headless_screen_text(), before);
}

TEST_F(Help, MissingHelpFileShows604) {
  // No help file has been written for this test, so opening it fails. Enter answers the message.
  keys({key::kEnter});
  show_help_topic(453, kHelpFromTopicFile);
  ASSERT_FALSE(g_screens.empty());
  EXPECT_NE(g_screens[0].find("The help file cannot be opened."), std::string::npos);
}

TEST_F(Help, HelpKeyF1ShowsTheFieldsTopicFromTheTopicFile) {
  // Number 5 exists in both files with different text, so the text on the screen tells which file
  // was read.
  HelpTopicSource in_topics = numbered_topic(5, 3, 20, kHelpFromTopicFile);
  in_topics.lines[0] = "from the topic file";
  HelpTopicSource in_index = numbered_topic(5, 3, 20, kHelpFromIndexFile);
  in_index.lines[0] = "from the index file";
  std::vector<HelpTopicSource> entries;
  // Entries 1 to 4 let the index run up to 5 without a gap, the form that parse_help_directory
  // demands of the sources.
  for (int n = 1; n <= 4; ++n) entries.push_back(numbered_topic(n, 2, 10, kHelpFromIndexFile));
  entries.push_back(in_index);
  entries.push_back(in_topics);
  write_topics(entries);
  keys({key::kEsc});
  // The caller gets kKeyEsc back in place of F1 once the topic has been shown and closed.
  EXPECT_EQ(help_key(kKeyF1, 5, nullptr), kKeyEsc);
  ASSERT_FALSE(g_screens.empty());
  EXPECT_NE(g_screens[0].find("from the topic file"), std::string::npos);
}

// ---- The Help Index ---------------------------------------------------------------------------

TEST_F(Help, ShiftF1ShowsTheIndexAndEnterShowsTheChosenEntrysTopic) {
  std::vector<HelpTopicSource> topics;
  const char* titles[] = {"Using help", "Moving around", "The calculator"};
  for (int n = 1; n <= 3; ++n) {
    HelpTopicSource t = numbered_topic(n, 2, 20, kHelpFromIndexFile);
    t.title = titles[n - 1];
    t.lines[0] = std::string("text of entry ") + std::to_string(n);
    topics.push_back(t);
  }
  // This topic has the number of the second index entry. If the index looked in the topic file, it
  // would show "an F1 topic".
  HelpTopicSource f1 = numbered_topic(2, 2, 20, kHelpFromTopicFile);
  f1.lines[0] = "an F1 topic";
  topics.push_back(f1);
  write_topics(topics);
  std::string before = plat::headless_screen_text();
  // Screen 0 is the list, 1 the list with the second entry chosen, 2 that entry's topic, and 3 the
  // list again after the first Esc. The second Esc closes the list.
  keys({key::kDown, key::kEnter, key::kEsc, key::kEsc});
  EXPECT_EQ(help_key(kKeyShiftF1, 0, nullptr), kKeyEsc);
  ASSERT_GE(g_screens.size(), 4u);
  // The list: row 3, column 18, titled " Help Index ", each entry a blank
  // and the title.
  const std::string& list = g_screens[0];
  // The title stands in the frame row, 3, so entry n is in row 3 + n and the third in row 6.
  EXPECT_NE(row_of(list, 3).find(" Help Index "), std::string::npos);
  EXPECT_EQ(cell(0, 3, 18), 0xDA);
  EXPECT_NE(row_of(list, 4).find("│ Using help "), std::string::npos);
  EXPECT_NE(row_of(list, 6).find("│ The calculator "), std::string::npos);
  // Down, Enter: the second entry's topic from the index file.
  EXPECT_NE(g_screens[2].find("text of entry 2"), std::string::npos);
  EXPECT_EQ(g_screens[2].find("an F1 topic"), std::string::npos);
  // Esc closes the topic and the list comes back, then Esc closes the list.
  EXPECT_EQ(g_screens[3].find("text of entry 2"), std::string::npos);
  EXPECT_NE(row_of(g_screens[3], 3).find(" Help Index "), std::string::npos);
  EXPECT_EQ(plat::headless_screen_text(), before);
}

TEST_F(Help, ShiftF1OnAListOpensTheIndexAndF1ShowsTheListsTopic) {
  for (const char* name : {"Tlv4Dtl.dat", "Tlv4Ndx.dat"})
    fs::copy_file(fs::path(kBuiltBase) / name, root_ / "TLV4BASE" / name);
  PickList list;
  pick_list_add(list, "first");
  pick_list_add(list, "second");
  Window window;
  ASSERT_EQ(open_pick_window(window, 5, 5, 20, 0, list, " List "), 0);
  show_window(window);
  // Screen 0 is the pick list. Shift-F1 brings the index on screen 1, Esc returns to the list on
  // 2, F1 brings topic 28 on screen 3, and Esc returns to the list. The last Esc leaves it. Both
  // help keys must work inside the list without ending the choice.
  keys({key::word(key::kScanShiftF1), key::kEsc, key::word(key::kScanF1), key::kEsc, key::kEsc});
  pick_with_keys(window, list, nullptr, window.interior_attr, HelpTopic(28), nullptr, nullptr, 1,
                 2);
  close_window(window);
  ASSERT_GE(g_screens.size(), 4u);
  EXPECT_NE(g_screens[1].find(" Help Index "), std::string::npos);
  EXPECT_NE(g_screens[3].find("A lookup window lists the records"), std::string::npos);
}

TEST_F(Help, ShippedIndexOpensFromTheBuiltFiles) {
  for (const char* name : {"Tlv4Dtl.dat", "Tlv4Ndx.dat"})
    fs::copy_file(fs::path(kBuiltBase) / name, root_ / "TLV4BASE" / name);
  // Enter takes the first entry without moving. The first Esc closes its topic, the second the
  // index.
  keys({key::kEnter, key::kEsc, key::kEsc});
  help_index();
  ASSERT_GE(g_screens.size(), 2u);
  EXPECT_NE(g_screens[0].find("Using help"), std::string::npos);
  EXPECT_NE(g_screens[1].find("Shift-F1 shows this Help Index"), std::string::npos);
}

TEST_F(Help, F1InTheCalculatorShowsTopic453AndGoesBackToIt) {
  for (const char* name : {"Tlv4Dtl.dat", "Tlv4Ndx.dat"})
    fs::copy_file(fs::path(kBuiltBase) / name, root_ / "TLV4BASE" / name);
  // Clears what an earlier calculation may have left, so the test does not depend on the order of
  // tests.
  reset_calculator();
  // Screen 0 is the calculator, screen 1 its help topic, and screen 2 the calculator again after
  // the first Esc. The last Esc ends it.
  keys({key::word(key::kScanF1), key::kEsc, key::kEsc});
  EXPECT_EQ(calculator(nullptr), 29000);
  ASSERT_GE(g_screens.size(), 3u);
  EXPECT_NE(g_screens[1].find("The calculator works out a figure"), std::string::npos);
  EXPECT_EQ(g_screens[2].find("The calculator works out a figure"), std::string::npos);
  EXPECT_NE(g_screens[2].find(" Calculator "), std::string::npos);
}

// ---- The compiler ------------------------------------------------------------------------------

TEST(HelpSource, TopicsAndIndexEntriesParseWithTheirLinesAndTitles) {
  std::vector<HelpTopicSource> topics;
  std::string error;
  const char* text =
      "# comment\n"
      "@topic 453  The calculator\n"
      "|  First line   \n"
      "|\n"
      "|  Ünïcode → arrow\n"
      "|\n"
      "\n"
      "@index 1  Using help\n"
      "|  Index text\n";
  // The file name is passed in only for messages: the text comes from memory, and no file of that
  // name is needed.
  ASSERT_EQ(parse_help_source(text, "a.hlp", topics, error), 0) << error;
  ASSERT_EQ(topics.size(), 2u);
  EXPECT_EQ(topics[0].number, 453);
  EXPECT_EQ(topics[0].file_choice, kHelpFromTopicFile);
  // Four bar lines give three text lines. An empty line between others is kept, blanks at the end
  // of a line go, and those at its start stay, since they are the indent.
  ASSERT_EQ(topics[0].lines.size(), 3u);   // the empty last line is dropped
  EXPECT_EQ(topics[0].lines[0], "  First line");
  EXPECT_EQ(topics[0].lines[1], "");
  // The text is turned from UTF-8 into code page 437, one byte for each character: Ü is 9A, ï is
  // 8B and the arrow 1A. The literal is split after 8B because the c of "code" is a hexadecimal
  // digit and would be taken into the escape.
  EXPECT_EQ(topics[0].lines[2], "  \x9A" "n\x8B" "code \x1A arrow");
  EXPECT_EQ(topics[1].file_choice, kHelpFromIndexFile);
  EXPECT_EQ(topics[1].title, "Using help");
}

TEST(HelpSource, MistakesAreNamedWithFileAndLine) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"@topic 5  T\n|\tx\n", "a.hlp:2: tab"},
      {"|text\n", "a.hlp:1: text line outside a topic"},
      {"@topic 0  T\n|x\n", "a.hlp:1: topic number"},
      {"@topic 40000  T\n|x\n", "a.hlp:1: topic number"},
      {"@topic 5\n|x\n", "a.hlp:1: topic 5 needs a title"},
      {"@topic 5  T\n", "a.hlp:1: topic 5 has no text"},
      {"@page 5  T\n|x\n", "a.hlp:1: unknown block"},
      {"@topic 5  T\n|\xE4\xB8\x80\n", "a.hlp:2: character 2 has no code page 437"},
      {"@topic 5  T\n|" "0123456789012345678901234567890123456789012345678901234567890123456789012\n",
       "a.hlp:2: line longer than 72"},
      {"@index 1  0123456789012345678901234567890123456789\n|x\n",
       "a.hlp:1: index title longer than 37"},
      {"@topic 5  T\nstray text\n", "a.hlp:2: text lines begin with"},
  };
  // In these cases a fault in the header, or a topic without text, is reported at the header's
  // line, and a fault in a text line at that line. The character position counts characters, not
  // bytes, and includes the bar: the three-byte character straight after it is number 2.
  for (const Case& c : cases) {
    std::vector<HelpTopicSource> topics;
    std::string error;
    EXPECT_EQ(parse_help_source(c.text, "a.hlp", topics, error), 1) << c.text;
    // rfind with position 0 matches only at the start, so the expected text may be the beginning
    // of a longer message.
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    // A refused source must not hand over the part read before the mistake.
    EXPECT_TRUE(topics.empty());
  }
}

TEST(HelpSource, DirectoryRefusesDoubleTopicsAndGapsInTheIndex) {
  fs::path dir = fs::temp_directory_path() / ("tlv4-helpsrc-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The stream is a temporary and is closed at the end of the statement, so the file is complete
  // before the next parse. Writing the same name again replaces the old text.
  auto write = [&](const char* name, const char* text) { std::ofstream(dir / name) << text; };
  write("a.hlp", "@topic 5  T\n|x\n@index 1  One\n|x\n");
  write("b.hlp", "@topic 5  Again\n|y\n");
  std::vector<HelpTopicSource> topics;
  std::string error;
  EXPECT_EQ(parse_help_directory(dir.string(), topics, error), 1);
  EXPECT_EQ(error, "b.hlp:1: topic 5 is already defined at a.hlp:1");
  // The index now has entries 1 and 3. The gap is spread over two files, so it can be found only
  // after the whole directory has been read.
  write("b.hlp", "@topic 6  T\n|y\n@index 3  Three\n|z\n");
  EXPECT_EQ(parse_help_directory(dir.string(), topics, error), 1);
  EXPECT_NE(error.find("entry 2 is missing"), std::string::npos) << error;
  // Topic 1 and index entry 1 may share a number, because the two kinds are numbered separately.
  write("b.hlp", "@topic 6  T\n|y\n@index 2  Two\n|z\n@topic 1  Same number as an entry\n|w\n");
  EXPECT_EQ(parse_help_directory(dir.string(), topics, error), 0) << error;
  // Topic 5 and entry 1 come from a.hlp; topic 6, entry 2 and topic 1 from b.hlp. A higher count
  // would mean that the refused calls before had left entries in the list.
  EXPECT_EQ(topics.size(), 5u);
  fs::remove_all(dir);
}

TEST(HelpSource, RecordsRoundTripThroughTheFile) {
  std::vector<HelpTopicSource> topics;
  std::string error;
  ASSERT_EQ(parse_help_source("@topic 9  Nine\n|  a\n|  longest line\n"
                              "@topic 2  Two\n|b\n"
                              "@index 2  Second\n|  second\n@index 1  First\n|  first\n",
                              "a.hlp", topics, error),
            0)
      << error;
  std::vector<HelpRecord> detail = help_file_records(topics, kHelpFromTopicFile);
  ASSERT_EQ(detail.size(), 5u);   // topics in number order, each header first
  EXPECT_EQ(help_record_topic(detail[0]), 2);
  EXPECT_EQ(help_record_line(detail[0]), 0);
  EXPECT_EQ(help_record_text(detail[0]), "1");
  EXPECT_EQ(help_record_width(detail[2]), 14);
  EXPECT_EQ(help_record_text(detail[2]), "2");
  EXPECT_EQ(help_record_text(detail[4]), "  longest line");
  std::vector<HelpRecord> index = help_file_records(topics, kHelpFromIndexFile);
  // The index file starts with a list of its own: a header with the number of entries and one
  // title for each, in number order. That is 3 records, and the two entries' topics add 2 each,
  // which makes 7.
  ASSERT_EQ(index.size(), 7u);
  EXPECT_EQ(help_record_topic(index[0]), kHelpIndexTopic);
  EXPECT_EQ(help_record_text(index[0]), "2");
  EXPECT_EQ(help_record_text(index[1]), "First");
  EXPECT_EQ(help_record_text(index[2]), "Second");

  fs::path path = fs::temp_directory_path() / ("tlv4-helprt-" + std::to_string(::getpid()) + ".dat");
  // Both turns use the same path, so the second must replace a file that is there, and none of the
  // five records of the first may show through.
  for (const auto& records : {detail, index}) {
    ASSERT_EQ(write_help_file(path.string(), records, error), 0) << error;
    std::vector<HelpRecord> back;
    ASSERT_EQ(read_help_file(path.string(), back, error), 0) << error;
    ASSERT_EQ(back.size(), records.size());
    for (size_t i = 0; i < back.size(); ++i)
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(back[i].bytes), kHelpRecordLength),
                std::string(reinterpret_cast<const char*>(records[i].bytes), kHelpRecordLength))
          << i;
    // No file with the added ".new" may be left beside the finished one.
    EXPECT_FALSE(fs::exists(path.string() + ".new"));
  }
  fs::remove(path);
}

// Compiles the sources again in memory and compares every record byte for byte with the built
// files. A source changed without building the help files again fails here.
TEST(HelpSource, ShippedSourcesMatchTheBuiltFiles) {
  std::vector<HelpTopicSource> topics;
  std::string error;
  ASSERT_EQ(parse_help_directory(kSourceDir, topics, error), 0) << error;
  for (auto [name, choice] : {std::pair{"Tlv4Dtl.dat", kHelpFromTopicFile},
                              std::pair{"Tlv4Ndx.dat", kHelpFromIndexFile}}) {
    std::vector<HelpRecord> expected = help_file_records(topics, choice), built;
    ASSERT_EQ(read_help_file(kBuiltBase + "/" + name, built, error), 0) << error;
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(built.size(), expected.size()) << name;
    for (size_t i = 0; i < built.size(); ++i)
      EXPECT_EQ(0, std::memcmp(built[i].bytes, expected[i].bytes, kHelpRecordLength)) << name << i;
  }
}

// ---- Help numbers in the code -------------------------------------------------------------------

TEST(HelpNumbers, EveryHelpTopicInTheCodeIsDefined) {
  std::vector<HelpTopicSource> topics;
  std::string error;
  ASSERT_EQ(parse_help_directory(kSourceDir, topics, error), 0) << error;
  // Only topics for the topic file count. An index entry with the same number does not make a
  // HelpTopic(N) valid.
  std::set<int> defined;
  for (const HelpTopicSource& t : topics)
    if (t.file_choice == kHelpFromTopicFile) defined.insert(t.number);

  // HelpTopic(N), a field definition's designated ".help = N", and the
  // help number written straight into a lookup call.
  const std::regex use(
      R"((?:\bHelpTopic\(\s*|\.help\s*=\s*|\blookup\(\s*[^,()]*,\s*)([0-9]+)\b)");
  std::vector<std::string> missing;
  // The number is group 1 in all three forms: HelpTopic(28) gives 28, and so does ".help = 28". In
  // a lookup call it must be the second argument, and the first may hold no comma or bracket, or
  // the call is not matched. A number given by name is not seen at all.
  int uses = scan_code(use, [&](const std::string& place, const std::smatch& m) {
    // 0 is passed over and needs no topic, but it still counts as a use.
    int number = std::stoi(m[1].str());
    if (number != 0 && !defined.count(number))
      missing.push_back(place + ": help " + std::to_string(number));
  });
  // Without this, a scan that found no code, or a pattern that no longer matched, would pass with
  // nothing missing.
  EXPECT_GT(uses, 0);
  // All the gaps go into one message, so a single run lists every number still to be written.
  std::string report;
  for (const std::string& m : missing) report += "  " + m + "\n";
  EXPECT_TRUE(missing.empty()) << "help topics used in code but not defined in data/help:\n"
                               << report;
}

}  // namespace
