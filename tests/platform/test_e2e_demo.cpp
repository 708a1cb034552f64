// The demo program on a pseudo-terminal: a window over text, the key
// line, keys as real terminals send them, and the terminal left as it was
// found, also when the program is killed by SIGTERM or SIGHUP. A copy of
// it started from it (as the shell starts a module) draws on the same
// screen: no leaving and entering the alternate screen, no clearing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "tests/support/pty_harness.h"

using tlv4test::PtyHarness;

namespace {

const std::string kDemo = std::string(TLV4_TEST_PROGDIR) + "/../tests/e2e_demo";

void expect_terminal_restored(const PtyHarness& pty) {
  EXPECT_FALSE(pty.alternate_screen()) << "alternate screen left on";
  EXPECT_TRUE(pty.cursor_shown()) << "cursor left hidden";
  EXPECT_EQ(pty.mouse_mode(), 0) << "mouse reporting left on";
  EXPECT_TRUE(pty.line_modes_restored()) << "raw mode left on";
}

bool start_demo(PtyHarness& pty, std::vector<std::string> env = {}) {
  // The bottom row is drawn last.
  return pty.start({kDemo}, env) && pty.wait_for_text_at(24, "Last key: 0");
}

}  // namespace

TEST(DemoOnPty, WindowShowsOverTextAndHidesExactly) {
  PtyHarness pty;
  ASSERT_TRUE(start_demo(pty));
  EXPECT_TRUE(pty.alternate_screen());
  EXPECT_NE(pty.mouse_mode(), 0) << "mouse reporting on";
  ASSERT_TRUE(pty.wait_for_text_at(0, "F10 Quit"));
  auto rows_above_status = [&] { return pty.screen_text().substr(0, 24 * 81); };
  std::string before = rows_above_status();

  pty.send("\x1b[15~");  // F5
  // The shadow row below the window is drawn last: the text under it in
  // dark grey.
  ASSERT_TRUE(pty.wait_until([&] { return pty.cell(15, 30).fg == 8; }));
  EXPECT_NE(pty.screen_text().find("Hello from the window"), std::string::npos);
  EXPECT_NE(pty.row_text(8).find("╔═"), std::string::npos) << pty.row_text(8);
  EXPECT_NE(pty.screen_text().find("┌─┐ ░▒▓ ↑↓→←"), std::string::npos);
  EXPECT_EQ(pty.cell(15, 30).bg, 0);
  EXPECT_EQ(pty.cell(15, 30).text, pty.row_text(15).substr(30, 1));
  EXPECT_EQ(pty.cell(9, 20).text, "║");

  pty.send("\x1b[17~");  // F6
  ASSERT_TRUE(pty.wait_for_text_at(24, "Last key: 1088 "));
  EXPECT_EQ(rows_above_status(), before);
  tlv4test::ScreenCell text = pty.cell(15, 30);
  EXPECT_EQ(text.fg, 7);

  pty.send("\x1b");  // a lone Esc ends the program
  int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_terminal_restored(pty);
  // xterm's Alt mode was saved at the start and is put back.
  EXPECT_NE(pty.output().find("\x1b[?1036s"), std::string::npos);
  EXPECT_NE(pty.output().rfind("\x1b[?1036r"), std::string::npos);
}

TEST(DemoOnPty, KeysArriveAsTheirCodes) {
  PtyHarness pty;
  ASSERT_TRUE(start_demo(pty));
  struct Case { const char* bytes; const char* shown; } cases[] = {
      {"\x1bOP", "Last key: 1083 "},      // F1
      {"\x1b[21;2~", "Last key: 1117 "},  // Shift-F10
      {"\x1b[1;5H", "Last key: 1143 "},   // Ctrl-Home
      {"\x1b" "a", "Last key: 2078 "},    // Alt-A
      {"\x1b[1;5D", "Last key: 1139 "},   // Ctrl-Left
      {"\x1b[Z", "Last key: 1039 "},      // Shift-Tab
      {"\x08", "Last key: 127 "},         // Ctrl-Backspace
      {"\x7f", "Last key: 8 "},           // Backspace
      {"\x1b[<0;10;6M\x1b[<0;10;6m", "Last key: 32000 "},  // a click
  };
  for (const Case& c : cases) {
    pty.send(c.bytes);
    EXPECT_TRUE(pty.wait_for_text_at(24, c.shown)) << c.shown << " got " << pty.row_text(24);
  }
  // Ctrl-C is a key, and get_key drops it: the program goes on.
  pty.send("\x03" "x");
  EXPECT_TRUE(pty.wait_for_text_at(24, "Last key: 120 "));
  pty.send("b");
  EXPECT_TRUE(pty.wait_for_text_at(24, "Last key: 98 "));
  EXPECT_EQ(pty.bells(), 1);
  pty.send("d");  // 43-line mode does not fit on 25 rows
  EXPECT_TRUE(pty.wait_for_text_at(24, "Last key: -43 "));
  pty.send("\x1b[21~");  // F10
  int status = pty.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expect_terminal_restored(pty);
}

TEST(DemoOnPty, TerminalRestoredWhenKilled) {
  for (int sig : {SIGTERM, SIGHUP}) {
    PtyHarness pty;
    ASSERT_TRUE(start_demo(pty));
    pty.send("w");
    ASSERT_TRUE(pty.wait_for_text_at(24, "Last key: 119 "));
    pty.signal(sig);
    int status = pty.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << " " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    expect_terminal_restored(pty);
  }
}

TEST(DemoOnPty, SmallTerminalGetsAMessage) {
  // 70 columns would cut "Enlarge" at its last letter.
  PtyHarness pty(20, 70);
  ASSERT_TRUE(pty.start({kDemo}));
  EXPECT_TRUE(pty.wait_for_text("too small"));
  int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 11);
  EXPECT_FALSE(pty.alternate_screen());
  EXPECT_TRUE(pty.line_modes_restored());
  // Lines break at blanks: the rows joined by blanks give the words whole.
  std::string joined;
  for (int row = 0; row < 20; ++row) {
    std::string text = pty.row_text(row);
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) joined += (joined.empty() ? "" : " ") + text;
  }
  EXPECT_NE(joined.find("70 columns and 20 lines. Enlarge the window and start again."),
            std::string::npos)
      << pty.screen_text();
}

TEST(DemoOnPty, MonochromeTerminal) {
  PtyHarness pty;
  ASSERT_TRUE(start_demo(pty, {"TERM=vt100"}));
  ASSERT_TRUE(pty.wait_for_text_at(24, "Last key: 0"));
  EXPECT_TRUE(pty.cell(24, 0).reverse);
  EXPECT_EQ(pty.cell(24, 0).fg, -1);  // no colours sent
  pty.send("\x1b[21~");
  int status = pty.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(pty.line_modes_restored());
  EXPECT_TRUE(pty.cursor_shown());
}

TEST(DemoOnPty, ExitWithoutClosingStillRestores) {
  PtyHarness pty;
  ASSERT_TRUE(start_demo(pty));
  pty.send("q");
  int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  expect_terminal_restored(pty);
}

TEST(DemoOnPty, SuspendHandsTheTerminalOverAndResumeRepaints) {
  PtyHarness pty;
  ASSERT_TRUE(start_demo(pty));
  pty.send("s");
  ASSERT_TRUE(pty.wait_for_text("Suspended: type a line"));
  expect_terminal_restored(pty);  // the child gets a normal terminal
  pty.send("hello\r");
  ASSERT_TRUE(pty.wait_for_text_at(24, "Last key: 115 "));
  EXPECT_TRUE(pty.alternate_screen());
  EXPECT_NE(pty.mouse_mode(), 0);
  EXPECT_TRUE(pty.wait_for_text_at(12, "Background line 12"));
  EXPECT_FALSE(pty.line_modes_restored());  // raw again
  pty.send("\x03x");  // Ctrl-C is still a key
  EXPECT_TRUE(pty.wait_for_text_at(24, "Last key: 120 "));
  pty.send("\x1b[21~");
  int status = pty.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(DemoOnPty, ShrunkTerminalShowsMessageUntilEnlarged) {
  PtyHarness pty;
  ASSERT_TRUE(start_demo(pty));
  pty.resize(20, 70);
  ASSERT_TRUE(pty.wait_for_text("Screen too small"));
  pty.resize(25, 80);
  ASSERT_TRUE(pty.wait_for_text_at(24, "Last key: 0"));
  EXPECT_TRUE(pty.wait_for_text_at(5, "Background line 05"));
  EXPECT_EQ(pty.screen_text().find("too small"), std::string::npos);
  pty.send("\x1b[21~");
  int status = pty.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(DemoOnPty, FortyThreeLinesOnATallTerminal) {
  PtyHarness pty(43, 80);
  ASSERT_TRUE(start_demo(pty));
  pty.send("d");
  // Accepted: the last key now shows on the new bottom row.
  ASSERT_TRUE(pty.wait_for_text_at(42, "Last key: 100 "));
  pty.send("\x1b[21~");
  int status = pty.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(DemoOnPty, DrawsAndRestoresOnCommonTerminalTypes) {
  for (const char* term : {"xterm-256color", "xterm", "screen-256color", "tmux-256color", "linux"}) {
    PtyHarness pty;
    ASSERT_TRUE(start_demo(pty, {std::string("TERM=") + term})) << term;
    pty.send("w");
    ASSERT_TRUE(pty.wait_for_text_at(24, "Last key: 119 ")) << term;
    EXPECT_NE(pty.row_text(8).find("╔═════════════Demo window═"), std::string::npos) << term << pty.row_text(8);
    EXPECT_NE(pty.row_text(12).find("┌─┐ ░▒▓ ↑↓→←"), std::string::npos) << term;
    EXPECT_EQ(pty.cell(10, 29).fg, 7) << term;  // white on blue inside
    EXPECT_EQ(pty.cell(10, 29).bg, 4) << term;
    tlv4test::ScreenCell frame = pty.cell(8, 20);  // bright white: 16 colours, or bold
    EXPECT_TRUE(frame.fg == 15 || (frame.fg == 7 && frame.bold)) << term << " " << frame.fg;
    EXPECT_EQ(frame.bg, 4) << term;
    pty.send("h");
    ASSERT_TRUE(pty.wait_for_text_at(24, "Last key: 104 ")) << term;
    EXPECT_NE(pty.row_text(10).find("Background line 10: the quick brown fox"), std::string::npos) << term;
    pty.send("\x1b[21~");
    int status = pty.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << term << " " << status;
    expect_terminal_restored(pty);
  }
}

namespace {

size_t count_of(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Between the parent's start and its end the screen is never left, entered
// again or cleared: one enter at the start, one leave at the end.
void expect_one_screen_throughout(const PtyHarness& pty) {
  const std::string& out = pty.output();
  EXPECT_EQ(count_of(out, "\x1b[?1049h"), 1u);
  EXPECT_EQ(count_of(out, "\x1b[?1049l"), 1u);
  EXPECT_EQ(count_of(out, "\x1b[?47"), 0u);
  EXPECT_EQ(count_of(out, "\x1b[?1047"), 0u);
  EXPECT_EQ(count_of(out, "\x1b[2J"), 1u) << "cleared only when the parent started";
  EXPECT_EQ(count_of(out, "\x1b[3J"), 0u);
  EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("Drawn by the child"));
}

}  // namespace

TEST(DemoOnPty, ProgramItStartsDrawsOnTheSameScreen) {
  PtyHarness pty;
  ASSERT_TRUE(start_demo(pty));
  pty.send("r");
  ASSERT_TRUE(pty.wait_for_text("Drawn by the child"));
  EXPECT_TRUE(pty.alternate_screen());
  // The parent's screen around the child's window: nothing was cleared.
  EXPECT_TRUE(pty.wait_for_text_at(12, "Background line 12"));
  EXPECT_NE(pty.row_text(24).find("Last key: 0"), std::string::npos) << pty.row_text(24);
  EXPECT_NE(pty.row_text(0).find("F10 Quit"), std::string::npos);
  EXPECT_FALSE(pty.line_modes_restored()) << "the child reads raw keys";
  pty.send("\x03x");  // Ctrl-C a key for the child, then its end
  ASSERT_TRUE(pty.wait_for_text_at(24, "Last key: 1007 "));
  EXPECT_TRUE(pty.alternate_screen());
  EXPECT_EQ(pty.screen_text().find("Child window"), std::string::npos);
  EXPECT_NE(pty.row_text(5).find("Background line 05"), std::string::npos);
  EXPECT_NE(pty.mouse_mode(), 0);
  pty.send("\x03y");  // raw again for the parent
  ASSERT_TRUE(pty.wait_for_text_at(24, "Last key: 121 "));
  pty.send("\x1b[21~");
  int status = pty.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expect_terminal_restored(pty);
  expect_one_screen_throughout(pty);
}

TEST(DemoOnPty, ChildThatCrashesLeavesTheScreenToItsParent) {
  PtyHarness pty;
  ASSERT_TRUE(start_demo(pty));
  pty.send("r");
  ASSERT_TRUE(pty.wait_for_text("Drawn by the child"));
  pty.send("k");
  ASSERT_TRUE(pty.wait_for_text_at(24, "Last key: " + std::to_string(1000 + 128 + SIGSEGV) + " "));
  EXPECT_TRUE(pty.alternate_screen());
  EXPECT_NE(pty.mouse_mode(), 0);
  EXPECT_FALSE(pty.line_modes_restored());
  pty.send("\x03y");
  ASSERT_TRUE(pty.wait_for_text_at(24, "Last key: 121 "));
  EXPECT_NE(pty.row_text(8).find("Background line 08"), std::string::npos) << pty.row_text(8);
  pty.send("\x1b[21~");
  int status = pty.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expect_terminal_restored(pty);
  expect_one_screen_throughout(pty);
}

TEST(DemoOnPty, SettingNotNamingTheParentIsIgnored) {
  // Started on its own with a holder named that is not its parent: it
  // enters the alternate screen and leaves it itself.
  PtyHarness pty;
  ASSERT_TRUE(start_demo(pty, {"TLV4TERMINAL=1"}));
  EXPECT_TRUE(pty.alternate_screen());
  pty.send("\x1b[21~");
  int status = pty.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expect_terminal_restored(pty);
}

TEST(DemoOnPty, ParentKilledWhileItsProgramRunsRestoresTheTerminal) {
  PtyHarness pty;
  ASSERT_TRUE(start_demo(pty));
  pty.send("r");
  ASSERT_TRUE(pty.wait_for_text("Drawn by the child"));
  pty.signal(SIGTERM);
  int status = pty.wait_exit();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  expect_terminal_restored(pty);
}
