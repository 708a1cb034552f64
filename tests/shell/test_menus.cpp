// The menu engine on the headless console: key rules on the bar and in the
// pulldowns, remembered entries, submenus, the mouse, F4 and the help box.
#include <string>
#include <vector>

#include "fixture.h"
#include "shell/dispatch.h"

namespace shelltest {
namespace {

class Menus : public ShellTest {};

// One run of the main table from the start state (File open at Open).
int run_main() { return menu_run(menu_table(1), -1, -1, 1, 0); }

TEST_F(Menus, LettersInTheFilePulldownChooseAtOnce) {
  const struct { const char* keys; int result; } cases[] = {
      {"x", 10}, {"n", 7}, {"o", 1}, {"X", 10}, {"V", 8}, {"u", 9},
  };
  for (const auto& c : cases) {
    reset_menus();
    push_text(c.keys);
    EXPECT_EQ(run_main(), c.result) << c.keys;
  }
}

TEST_F(Menus, UpAndDownWrapAndSkipSeparators) {
  const struct { std::vector<uint16_t> keys; int result; } cases[] = {
      {{key::kUp}, 10},                          // Open -> EXit
      {{key::kUp, key::kDown}, 1},               // EXit -> Open
      {{key::kDown, key::kDown}, 3},             // Copy, separator skipped, Status
      {{key::kEnd, key::kUp}, 9},                // EXit, separator skipped, Utilities
      {{key::kEnd, key::kHome}, 1},
  };
  for (const auto& c : cases) {
    reset_menus();
    for (uint16_t k : c.keys) push(k);
    push(key::kEnter);
    EXPECT_EQ(run_main(), c.result);
  }
}

TEST_F(Menus, ReportsGeneralLedgerIsReachedWithL) {
  push_alt('R');
  push_text("g");   // no entry has G: nothing happens
  push_text("l");
  EXPECT_EQ(run_main(), 501);
}

TEST_F(Menus, RightFromPeriodicOpensFileAndLeftWrapsBack) {
  push_alt('D');
  push(key::kRight);
  set_key_wait_observer(record_screen);
  push_text("s");
  EXPECT_EQ(run_main(), 3);
  ASSERT_EQ(seen_screens().size(), 3u);
  // At the last key wait the File pulldown is open below "File".
  EXPECT_EQ(seen_screens()[2].column_of(2, "│ Open         │"), 1);
  EXPECT_FALSE(seen_screens()[2].shows("General Ledger"));
  reset_menus();
  push(key::kLeft);   // from File to PerioDic
  push(key::kEnter);
  EXPECT_EQ(run_main(), 601);
}

TEST_F(Menus, BarKeysWithThePulldownClosed) {
  // After Escape in table 1 the bar stays with the pulldown closed.
  const struct { std::vector<uint16_t> keys; int result; } cases[] = {
      {{key::kRight, key::kEnter, key::kEnter}, 101},                    // Edit
      {{key::kLeft, key::kEnter, key::kEnter}, 601},                     // wraps to PerioDic
      {{key::kEnd, key::kHome, key::kDown, key::kEnter, key::kEnter}, 101},
      {{key::kEsc, key::char_word('j'), key::kEnter}, 301},              // Escape ignored on the main bar
  };
  for (const auto& c : cases) {
    reset_menus();
    for (uint16_t k : c.keys) push(k);
    EXPECT_EQ(menu_run(menu_table(1), -1, -1, 1, 1), c.result);
  }
  reset_menus();
  push(key::kF1);
  EXPECT_EQ(run_main(), kRunHelp);
  push(key::shift_f_key(1));
  EXPECT_EQ(run_main(), kRunHelpIndex);
}

TEST_F(Menus, AltKeyInAPulldownOpensThatBarEntry) {
  push_alt('P');
  push_text("c");
  EXPECT_EQ(run_main(), 404);
}

TEST_F(Menus, EscapeInDefaultsReturnsToEditOpenAtDefaults) {
  push_alt('E');
  push_text("d");                // Defaults opens table 3
  push(key::kEsc);               // back to the main bar
  set_key_wait_observer(record_screen);
  push(key::kEnter);             // chooses the highlighted entry: Defaults again
  push_text("i");                // Company Identification in table 3
  EXPECT_EQ(menu_loop(), 1);
  EXPECT_EQ(current_menu_table(), 3);
  // Waits: Alt-E, d, Esc (table 3), Enter (table 1 again), i (table 3).
  ASSERT_EQ(seen_screens().size(), 5u);
  const Seen& in_defaults = seen_screens()[2];
  EXPECT_EQ(in_defaults.column_of(0, "Defaults"), 2);
  EXPECT_FALSE(in_defaults.shows("Transactions"));
  const Seen& at_enter = seen_screens()[3];
  EXPECT_EQ(at_enter.column_of(0, "File Edit Transactions"), 2);
  // Defaults is the last row of the Edit pulldown, lit in slot 5.
  EXPECT_EQ(at_enter.column_of(13, "│ Defaults       │"), 6);
  EXPECT_EQ(at_enter.attr(13, 7), g_colour_set[5]);
  EXPECT_EQ(at_enter.attr(13, 8), g_colour_set[12]);
  EXPECT_EQ(at_enter.attr(12, 7), g_colour_set[4]);
}

TEST_F(Menus, EscapeFromASubmenuBarAndPulldownAndTheMainPulldown) {
  // Submenu pulldown: Esc goes back to table 1 with Reports open at GL.
  push_alt('R');
  push_text("l");
  push(key::kEsc);
  push(key::kEnter);      // General Ledger again
  push_text("t");
  EXPECT_EQ(menu_loop(), 3);
  EXPECT_EQ(current_menu_table(), 9);
  // Next call reopens table 9 at Trial Balance; Esc leaves it.
  push(key::kEnter);
  EXPECT_EQ(menu_loop(), 3);
  EXPECT_EQ(current_menu_table(), 9);
  push(key::kEsc);        // table 1, Reports open at General Ledger
  push(key::kEsc);        // pulldown closed
  push(key::kRight);      // PerioDic
  push(key::kEnter);      // opens at its first entry
  push(key::kEnter);      // table 13
  push_text("b");
  EXPECT_EQ(menu_loop(), 2);
  EXPECT_EQ(current_menu_table(), 13);
}

TEST_F(Menus, HighlightAndHotLetterColours) {
  set_key_wait_observer(record_screen);
  push_text("o");
  EXPECT_EQ(run_main(), 1);
  ASSERT_EQ(seen_screens().size(), 1u);
  const Seen& s = seen_screens()[0];
  const uint8_t* cs = g_colour_set;
  EXPECT_EQ(s.attr(0, 2), cs[12]);   // F of File, lit bar entry
  EXPECT_EQ(s.attr(0, 3), cs[3]);
  EXPECT_EQ(s.attr(0, 7), cs[12]);   // E of Edit
  EXPECT_EQ(s.attr(0, 8), cs[2]);
  EXPECT_EQ(s.attr(0, 79), cs[2]);   // bar fill
  EXPECT_EQ(s.attr(2, 2), cs[5]);    // Open lit
  EXPECT_EQ(s.attr(2, 3), cs[12]);   // its O
  EXPECT_EQ(s.attr(3, 3), cs[12]);   // C of Copy
  EXPECT_EQ(s.attr(3, 4), cs[4]);
  EXPECT_EQ(s.attr(4, 3), cs[12]);   // separator line
  EXPECT_EQ(s.attr(4, 2), cs[4]);    // separator's blank
  EXPECT_EQ(s.attr(1, 1), cs[4]);    // frame in the pulldown colour
  EXPECT_EQ(s.attr(5, 0), 8);        // shadow
}

TEST_F(Menus, PulldownPastColumn78IsShiftedLeft) {
  static const MenuLine kWide[] = {
      {MenuLine::kBar, 2, "One", 'O'},
      {MenuLine::kBar, 70, "Last", 'L'},
      {MenuLine::kPulldown, 10},
      {MenuLine::kItem, 1, "Alpha", 'A', 0, 1},
      {MenuLine::kPulldown, 20},
      {MenuLine::kItem, 101, "Far Right Entry", 'F', 0, 1},
      {MenuLine::kSep},
      {MenuLine::kItem, 102, "Second", 'S', 0, 1},
  };
  MenuTable wide = build_menu_table(1, kWide);
  set_key_wait_observer(record_screen);
  push_alt('L');
  push_text("s");
  EXPECT_EQ(menu_run(wide, -1, -1, 1, 0), 102);
  ASSERT_EQ(seen_screens().size(), 2u);
  // Left would be 69 and the right frame 90: moved left to end at 78.
  const Seen& s = seen_screens()[1];
  EXPECT_EQ(s.column_of(1, "┌"), 57);
  EXPECT_EQ(s.column_of(1, "┐"), 78);
  EXPECT_EQ(s.column_of(2, "│ Far Right Entry    │"), 57);
  EXPECT_EQ(s.column_of(0, "Last"), 70);
}

TEST_F(Menus, MouseOpensAPulldownAndChoosesAnEntry) {
  ho_set_word(block, kHoMouseMode, kMouseModePresent);
  g_mouse.mode = kMouseModePresent;
  plat::headless_push_click(0, 8, 1);    // on "Edit"
  plat::headless_push_click(4, 10, 1);   // Vendors (window row 3)
  EXPECT_EQ(run_main(), 103);
  EXPECT_EQ(ho_get_word(block, kHoMouseRow), 4);
  EXPECT_EQ(ho_get_word(block, kHoMouseColumn), 10);
  EXPECT_EQ(ho_get_word(block, kHoPrevMouseRow), 0);
  // A right click is Escape (in table 1's pulldown: result 27).
  reset_menus();
  plat::headless_push_click(10, 40, 2);
  EXPECT_EQ(run_main(), kRunEscape);
  // A click outside the bar and the pulldown changes nothing.
  reset_menus();
  plat::headless_push_click(20, 70, 1);
  push(key::kEnter);
  EXPECT_EQ(run_main(), 1);
}

TEST_F(Menus, MouseDragFollowsTheBarAndChoosesOnRelease) {
  ho_set_word(block, kHoMouseMode, kMouseModePresent);
  g_mouse.mode = kMouseModePresent;
  plat::headless_push_click(0, 8, 1, true);    // press on Edit, held
  plat::headless_push_click(0, 26, 1, true);   // over Journals: its pulldown opens
  plat::headless_push_click(4, 28, 1, true);   // over Payables
  plat::headless_push_release();               // released there: chosen
  EXPECT_EQ(run_main(), 303);
  // Released over the bar, nothing is chosen; the pulldown stays open.
  reset_menus();
  plat::headless_push_click(0, 35, 1, true);   // Posting
  plat::headless_push_release();
  push(key::kDown);
  push(key::kEnter);
  EXPECT_EQ(run_main(), 402);
}

TEST_F(Menus, WorkingDatePromptChangesTheBlocksDate) {
  set_key_wait_observer(record_screen);
  push(key::kF4);
  push_text("01029");
  push_text("5");
  push(key::kEnter);
  push_text("o");
  EXPECT_EQ(run_main(), 1);
  EXPECT_EQ(ho_get_long(block, kHoWorkingDate), 19950102);
  EXPECT_EQ(row(8).substr(25, 8), "01/02/95");
  EXPECT_EQ(plat::headless_attr(8, 25), g_colour_set[1]);
}

TEST_F(Menus, WorkingDatePromptRefusesAnInvalidDateAndEscapeKeepsTheOld) {
  set_key_wait_observer(record_screen);
  push(key::kF4);
  push_text("023091");   // February 30th
  push(key::kEnter);
  push(key::kEnter);     // closes the error window
  push(key::kEsc);       // leaves the prompt
  push_text("o");
  EXPECT_EQ(run_main(), 1);
  EXPECT_EQ(ho_get_long(block, kHoWorkingDate), 19901022);
  EXPECT_TRUE(any_screen_shows(" Error #41    Invalid date entered. "));
  // Two-digit years before 80 move a century on; F10 accepts too.
  reset_menus();
  push(key::kF4);
  push_text("123179");
  push(key::f_key(10));
  push_text("o");
  EXPECT_EQ(run_main(), 1);
  EXPECT_EQ(ho_get_long(block, kHoWorkingDate), 20791231);
}

TEST_F(Menus, CtrlBShowsTheVersionBoxAndIsDropped) {
  push(key::kCtrlB);
  push_text("x");      // closes the version box, does not choose EXit
  push(key::kCtrlU);
  push_text("x");
  push_text("o");
  EXPECT_EQ(run_main(), 1);
}

TEST_F(Menus, WorkingDatePromptAndVersionBoxNeverNest) {
  set_get_key_hook(record_screen);   // every key read, in the pop-ups too
  push(key::kF4);
  push(key::kCtrlB);     // inside the date prompt: no version box
  push(key::kCtrlU);
  push(key::kEsc);       // leaves the prompt
  push(key::kCtrlB);     // the version box ...
  push(key::kF4);        // ... closed by F4, which opens no prompt over it
  push_text("o");
  EXPECT_EQ(run_main(), 1);
  set_get_key_hook(nullptr);
  bool prompt_seen = false, box_seen = false;
  for (const Seen& s : seen_screens()) {
    bool prompt = s.shows("Enter New Date"), box = s.shows("Version       : 4.10 /N");
    EXPECT_FALSE(prompt && box) << "the two pop-ups on one screen";
    prompt_seen |= prompt;
    box_seen |= box;
  }
  EXPECT_TRUE(prompt_seen);
  EXPECT_TRUE(box_seen);
}

TEST_F(Menus, PulldownThatCannotBeOpenedClearsTheScreen) {
  // Thirty rows do not fit below the bar: the window cannot be opened.
  std::vector<MenuLine> lines = {{MenuLine::kBar, 2, "Tall", 'T'}, {MenuLine::kPulldown, 10}};
  for (int i = 1; i <= 30; ++i) lines.push_back({MenuLine::kItem, i, "Entry", 'E', 0, 1});
  MenuTable tall = build_menu_table(2, lines);
  fill_cells(5, 5, 1, 10, 'Q', 0x1E);
  EXPECT_EQ(menu_run(tall, -1, -1, 1, 0), kRunWindowFailed);
  EXPECT_EQ(plat::headless_char(5, 5), ' ');
  EXPECT_EQ(plat::headless_attr(5, 5), 7);
  EXPECT_EQ(plat::headless_attr(0, 2), 7);   // the bar is gone too
}

TEST_F(Menus, HelpBoxFromTheMenusReopensThemAsTheyWere) {
  set_key_wait_observer(record_screen);
  push(key::kF1);
  push(key::kEnter);    // closes the help box: File open at Open again
  push(key::kDown);
  push(key::kEsc);      // the bar alone, File lit
  push(key::shift_f_key(1));
  push(key::kEnter);    // closes the help box: still the bar alone
  push(key::kDown);     // so Down moves along the bar to Edit
  push(key::kEnter);
  push(key::kEnter);    // Edit > Accounts
  push_exit();
  main_loop(shell);
  EXPECT_TRUE(any_screen_shows("Tallivo provides the following ways to select pulldown menu options."));
  EXPECT_TRUE(any_screen_shows("  - Click on the menu option with the mouse."));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].command, 101);
}

}  // namespace
}  // namespace shelltest
