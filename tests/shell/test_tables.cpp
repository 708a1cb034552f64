// Switch parsing, the menu tables as stored, and the dispatch rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/dispatch.h"
#include "shell/menutab.h"
#include "shell/switches.h"

namespace {

struct SwitchCase {
  std::vector<std::string> args;
  const char* memory;
  const char* buffer;
};

TEST(ShellSwitches, ParsingRules) {
  const SwitchCase cases[] = {
      {{"/m:52"}, "/M:52", "/B:16"},          // lower case is taken
      {{"/M:70"}, "/M:48", "/B:16"},          // above 64
      {{"/M:39"}, "/M:48", "/B:16"},          // below 40
      {{"/M:05"}, "/M:48", "/B:16"},          // leading zero: first digit must be 1-9
      {{"/M:X4"}, "/M:48", "/B:16"},          // a letter
      {{"/M:"}, "/M:48", "/B:16"},            // nothing after the prefix
      {{"/B:8"}, "/M:48", "/B:8"},            // one digit
      {{"/B:8x"}, "/M:48", "/B:8"},           // letter dropped
      {{"/b:32"}, "/M:48", "/B:32"},
      {{"/B:33"}, "/M:48", "/B:16"},
      {{"/B:4"}, "/M:48", "/B:16"},
      {{"/M:641"}, "/M:64", "/B:16"},         // only two digits are read
      {{"/M:44", "/M:60"}, "/M:60", "/B:16"}, // a later one overrides
      {{"/M:44", "/M:99"}, "/M:44", "/B:16"}, // an ignored later one does not
      {{"x/M:52", "-M:52", "/DB:c:\\x"}, "/M:48", "/B:16"},  // prefix must start the argument
  };
  for (const SwitchCase& c : cases) {
    RmSwitches sw = default_rm_switches(600000);
    apply_switch_args(sw, c.args);
    EXPECT_EQ(sw.memory, c.memory) << c.args.back();
    EXPECT_EQ(sw.buffer, c.buffer) << c.args.back();
  }
}

TEST(ShellSwitches, DefaultsByFreeMemory) {
  EXPECT_EQ(default_rm_switches(500000).memory, "/M:48");
  EXPECT_EQ(default_rm_switches(500000).buffer, "/B:16");
  EXPECT_EQ(default_rm_switches(499999).memory, "/M:40");
  EXPECT_EQ(default_rm_switches(499999).buffer, "/B:5");
}

TEST(ShellSwitches, RecordManagerArgumentsInOrder) {
  RmSwitches sw{"/M:52", "/B:8"};
  std::vector<std::string> expected = {"/M:52", "/P:4096", "/T:\\TLV4\\BTRIEVE.TRN", "/B:8",
                                       "/F:100", "/E"};
  EXPECT_EQ(rm_start_args(sw, "C:\\TLV4"), expected);
  EXPECT_EQ(transaction_switch("/opt/tlv4"), "/T:/opt/tlv4\\BTRIEVE.TRN");
}

// Every pulldown entry's command code follows from its bar index and its
// row among the non-separator entries, and the listed codes agree with it;
// every listed owner agrees with the dispatch rules.
TEST(MenuTables, CommandCodesAndOwnersAgreeWithTheRules) {
  ASSERT_EQ(menu_tables().size(), 16u);
  int checked = 0;
  for (const MenuTable& t : menu_tables()) {
    int bars = 0;
    while (t.entries[bars].parent == 0) ++bars;
    std::vector<int> counts(bars + 1, 0);
    for (const MenuEntry& e : t.entries) {
      if (e.parent <= 0 || e.is_separator()) continue;
      int code = 100 * (e.parent - 1) + ++counts[e.parent];
      EXPECT_EQ(e.command, code) << "table " << t.number << e.text;
      if (e.opens == 0 && e.program != 0) {
        EXPECT_EQ(program_for_command(t.number, e.command), e.program)
            << "table " << t.number << e.text;
        ++checked;
      }
    }
    EXPECT_TRUE(t.entries.back().is_end());
    EXPECT_EQ(t.entries.back().pulldown, 1);
  }
  EXPECT_EQ(checked, 130);   // every entry that runs a program
}

// A hot letter can only be drawn and typed when it stands in its text and
// no other entry of the same bar or pulldown has it.
TEST(MenuTables, EveryHotLetterIsInItsTextAndAloneInItsBarOrPulldown) {
  for (const MenuTable& t : menu_tables()) {
    std::vector<std::string> letters;   // by parent: 0 the bar, n pulldown n
    for (const MenuEntry& e : t.entries) {
      if (e.is_end() || e.is_separator()) continue;
      std::string where = "table " + std::to_string(t.number) + " \"" + e.text + "\"";
      EXPECT_NE(e.text.find(e.hot), std::string::npos) << where;
      if (e.parent == 0) {
        EXPECT_EQ(e.key, alt_key_for_letter(e.hot)) << where;
      } else {
        EXPECT_EQ(e.key, 0) << where;
      }
      if (letters.size() <= static_cast<size_t>(e.parent)) letters.resize(e.parent + 1);
      std::string& seen = letters[e.parent];
      EXPECT_EQ(seen.find(e.hot), std::string::npos) << where;
      seen += e.hot;
    }
  }
}

TEST(MenuTables, MainBarColumnsKeysAndWidths) {
  const MenuTable& t = menu_table(1);
  const int columns[] = {2, 7, 12, 25, 34, 42, 50};
  const int keys[] = {2081, 2066, 2068, 2084, 2073, 2067, 2080};   // Alt F E T J P R D
  const size_t widths[] = {14, 16, 20, 20, 20, 20, 16};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(t.entries[i].position, columns[i]);
    EXPECT_EQ(t.entries[i].key, keys[i]);
    EXPECT_EQ(t.entries[i].pulldown, i + 1);
    for (const MenuEntry& e : t.entries)
      if (e.parent == i + 1) {
        EXPECT_EQ(e.text.size(), widths[i]) << e.text;
      }
  }
  EXPECT_EQ(t.entries[6].text, "PerioDic");
}

TEST(MenuTables, StoredTextsAndSeparators) {
  const MenuTable& file = menu_table(1);
  EXPECT_EQ(file.entries[7].text, " Open         ");
  EXPECT_EQ(file.entries[9].text, " " + std::string(12, '\xC4') + " ");
  EXPECT_EQ(file.entries[9].position, 3);   // separators take a row
  const MenuTable& cash = menu_table(4);
  bool vendor = false;
  for (const MenuEntry& e : cash.entries)
    if (e.text == " Vendor   Adjustment    ") vendor = true;
  EXPECT_TRUE(vendor);
  // In Reports > General Ledger the separator line runs to the last column.
  for (const MenuEntry& e : menu_table(9).entries)
    if (e.is_separator()) {
      EXPECT_EQ(e.text, " " + std::string(22, '\xC4'));
    }
}

TEST(MenuTables, SubmenuLinks) {
  const int codes[] = {108, 109, 204, 205, 206, 209, 304, 501, 502, 503, 504, 601, 602, 603, 604};
  const int tables[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(submenu_for_command(codes[i]), tables[i]);
  EXPECT_EQ(submenu_for_command(101), 0);
  EXPECT_EQ(submenu_for_command(10), 0);
}

TEST(Dispatch, ExceptionsToTheTableRule) {
  struct Case { int table, command, program; };
  const Case cases[] = {
      {1, 9, kTlv41},   {1, 107, kTlv41}, {1, 201, kTlv42}, {1, 208, kTlv42},
      {1, 301, kTlv43}, {1, 408, kTlv43}, {1, 505, kTlv44}, {1, 506, kTlv44},
      {5, 4, kTlv41},   {5, 5, kTlv42},   {5, 101, kTlv43}, {4, 101, kTlv43},
      {7, 101, kTlv42}, {13, 2, kTlv41},  {13, 1, kTlv43},  {16, 1, kTlv41},
      {16, 2, kTlv43},  {3, 11, kTlv41},  {12, 101, kTlv43},
  };
  for (const Case& c : cases)
    EXPECT_EQ(program_for_command(c.table, c.command), c.program) << c.table << "/" << c.command;
}

}  // namespace
