// The first run and File > Open end to end on a pseudo-terminal, from a
// fresh program directory: question 223, a new company, the company box,
// the menus, File > EXit; a second start that opens the company by
// default; File > Open with add, default and remove.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/installed_system.h"

namespace fs = std::filesystem;

namespace {

using tlv4test::kQuestion223;
using tlv4test::kShellBar;

// The name typed at creation is the company's name in the box.
constexpr const char* kCompanyName = "Acme Trading";
constexpr const char* kF6 = "\x1b[17~";
constexpr const char* kF8 = "\x1b[19~";
constexpr const char* kF10 = "\x1b[21~";
constexpr const char* kShiftF8 = "\x1b[19;2~";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kCtrlEnd = "\x1b[1;5F";

// C: is a directory of its own (TLV4DRIVES), apart from HOME.
class StartEndToEnd : public tlv4test::InstalledSystemTest {
 protected:
  StartEndToEnd() : InstalledSystemTest("tlv4-start-e2e", tlv4test::DriveC::kOwnDirectory) {}

  // Opens File > Open and waits for the list.
  void open_company_list() {
    term->send("\x1b" "f");
    ASSERT_TRUE(term->wait_for_text(" EXit")) << term->screen_text();
    term->send("o");
    ASSERT_TRUE(term->wait_for_text("Company name       Directory")) << term->screen_text();
    EXPECT_TRUE(cursor_hidden()) << "no field in the list";
  }
  // The screen has settled without a cursor.
  bool cursor_hidden() {
    return term->wait_until([&] { return !term->cursor_shown(); }, 2000);
  }
  // A menu entry's screen opens, Escape leaves it and the menu is back;
  // Escape closes the menu.
  void open_and_leave(const char* menu, const char* entry, const char* key, const char* screen) {
    term->send(std::string("\x1b") + menu);
    ASSERT_TRUE(term->wait_for_text(entry)) << term->screen_text();
    term->send(key);
    ASSERT_TRUE(term->wait_for_text(screen)) << term->screen_text();
    term->send("\x1b");
    ASSERT_TRUE(term->wait_for_text_gone(screen)) << term->screen_text();
    ASSERT_TRUE(term->wait_for_text(entry)) << term->screen_text();
    term->send("\x1b");
    ASSERT_TRUE(term->wait_for_text_gone(entry));
  }
  // The company box on the screen: the name on its first line (row 10,
  // from column 24).
  bool box_shows(const char* name) {
    std::string line = "\u2502 " + std::string(name);
    return term->wait_until([&] { return term->row_text(10).find(line) != std::string::npos; });
  }
  // The list row of a directory ("" when it is not shown).
  std::string list_row(const std::string& directory) {
    for (int r = 0; r < 25; ++r) {
      std::string row = term->row_text(r);
      if (row.find(" " + directory + " ") != std::string::npos) return row;
    }
    return "";
  }
};

TEST_F(StartEndToEnd, FirstRunCreatesACompanyAndTheNextStartOpensIt) {
  // No company list: question 223; its first answer creates a company in
  // C:\FILES, and Escape works as the single-user station.
  ASSERT_TRUE(start_shell());
  ASSERT_TRUE(term->wait_for_text(kQuestion223)) << term->screen_text();
  EXPECT_TRUE(cursor_hidden()) << "no field in the first run's question";
  ASSERT_NO_FATAL_FAILURE(create_first_company(kCompanyName));
  // The company box stands on the screen the shell took back.
  EXPECT_TRUE(box_shows(kCompanyName)) << term->screen_text();
  EXPECT_TRUE(fs::exists(drive_c / "FILES" / "Tlv4Gnrl.db"));
  EXPECT_TRUE(fs::exists(drive_c / "FILES" / "Tlv4SLDT.db"));
  EXPECT_TRUE(fs::exists(progdir / "TLV4BASE" / "Tlv4CID.db"));

  // The menus work: tlv4-1's File > ConVert and tlv4-4's Reports >
  // GraphicS open their screens, which Escape leaves. Each run leaves the
  // box.
  open_and_leave("f", " ConVert", "v", "Directory of the old data");
  EXPECT_TRUE(box_shows(kCompanyName)) << term->screen_text();
  term->send("\x1br");
  ASSERT_TRUE(term->wait_for_text(" GraphicS")) << term->screen_text();
  term->send("s");
  ASSERT_TRUE(term->wait_for_text("Chart :")) << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone("Chart :")) << term->screen_text();
  ASSERT_TRUE(term->wait_for_text(" GraphicS")) << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone(" GraphicS"));
  EXPECT_TRUE(box_shows(kCompanyName)) << term->screen_text();
  ASSERT_NO_FATAL_FAILURE(exit_shell());

  // The second start opens the default company without a question.
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(take_single_user_station());
  EXPECT_EQ(term->output().find(kQuestion223), std::string::npos);
  EXPECT_TRUE(box_shows(kCompanyName)) << term->screen_text();

  // File > Open lists it as the default.
  open_company_list();
  // The row is written piece by piece: wait for its default flag too.
  ASSERT_TRUE(term->wait_until([&] {
    std::string row = list_row("C:\\FILES");
    return row.find("Acme Trading") != std::string::npos && row.find(" Y") != std::string::npos;
  })) << term->screen_text();
  std::string acme = list_row("C:\\FILES");
  EXPECT_NE(acme.find("Acme Trading"), std::string::npos) << acme;
  EXPECT_NE(acme.find(" Y"), std::string::npos) << acme;

  // F8 adds a second company; the form proposes C:\ and the rest of the
  // directory is typed after it (Ctrl-End: after the last character).
  term->send(kF8);
  ASSERT_TRUE(term->wait_for_text("Company name :")) << term->screen_text();
  term->send("Second Co\t");
  term->send(kCtrlEnd);
  term->send("SECOND");
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text("Space needed")) << term->screen_text();
  term->send("c");
  ASSERT_TRUE(term->wait_for_text_gone("Space needed")) << term->screen_text();
  ASSERT_TRUE(term->wait_until([&] {
    return list_row("C:\\SECOND").find("Second Co") != std::string::npos;
  })) << term->screen_text();
  EXPECT_NE(list_row("C:\\SECOND").find("Second Co"), std::string::npos);
  EXPECT_TRUE(fs::exists(drive_c / "SECOND" / "Tlv4Gnrl.db"));

  // The list is in key order, the default first, and the bar starts on the
  // first entry each time the list is shown again. Shift-F8 on the second
  // entry makes it the default.
  auto flags_are = [&](const char* files, const char* second) {
    return term->wait_until([&] {
      return list_row("C:\\FILES").find(files) != std::string::npos &&
             list_row("C:\\SECOND").find(second) != std::string::npos;
    });
  };
  term->send(kDown);
  term->send(kShiftF8);
  ASSERT_TRUE(flags_are(" N", " Y")) << term->screen_text();

  // The default (now first) cannot be removed ...
  term->send(kF6);
  ASSERT_TRUE(term->wait_for_text("default company and cannot be removed")) << term->screen_text();
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone("default company and cannot be removed"));
  // ... so Acme becomes the default again, and then the second goes.
  term->send(kDown);
  term->send(kShiftF8);
  ASSERT_TRUE(flags_are(" Y", " N")) << term->screen_text();
  term->send(kDown);
  term->send(kF6);
  ASSERT_TRUE(term->wait_for_text("Remove this company from the list?")) << term->screen_text();
  term->send("r");
  ASSERT_TRUE(term->wait_until([&] {
    return list_row("C:\\SECOND") == "" && list_row("C:\\FILES") != "";
  })) << term->screen_text();
  EXPECT_TRUE(fs::exists(drive_c / "SECOND" / "Tlv4Gnrl.db")) << "the files stay";

  // Escape leaves the list; the shell's bar is back.
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone("Company name       Directory")) << term->screen_text();
  ASSERT_TRUE(term->wait_for_text_at(0, kShellBar)) << term->screen_text();
  exit_shell();
}

// The company files made so far under C:, wherever they are being made.
size_t company_files_under(const fs::path& drive) {
  size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(drive))
    n += entry.is_regular_file() && entry.path().extension() == ".db" ? 1 : 0;
  return n;
}

TEST_F(StartEndToEnd, ProgramsKilledDuringCreationLeaveNoHalfCompany) {
  ASSERT_TRUE(start_shell());
  ASSERT_TRUE(term->wait_for_text(kQuestion223)) << term->screen_text();
  term->send("c");
  ASSERT_TRUE(term->wait_for_text("C:\\FILES")) << term->screen_text();
  term->send("Killed Co\t");
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text("Space needed")) << term->screen_text();
  std::vector<pid_t> modules = tlv4test::children_of(term->pid());
  ASSERT_EQ(modules.size(), 1u);
  pid_t module = modules[0];
  // The module goes on a moment at a time until some of the files are
  // made; then the shell and the module are killed.
  term->send("c");
  size_t made = 0;
  for (int step = 0; step < 100000 && made < 16; ++step) {
    ASSERT_EQ(kill(module, SIGSTOP), 0) << "the module ended before it was caught";
    ASSERT_TRUE(tlv4test::process_stopped(module, 5000));
    made = company_files_under(drive_c);
    if (made >= 16) break;
    kill(module, SIGCONT);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  ASSERT_GE(made, 16u);
  ASSERT_LT(made, 45u) << "the creation was not caught half way";
  term->signal(SIGKILL);
  term->wait_exit();
  kill(module, SIGKILL);
  ASSERT_TRUE(tlv4test::process_ends(module, 5000));
  // No directory with part of a company in it.
  EXPECT_FALSE(fs::exists(drive_c / "FILES")) << company_files_under(drive_c / "FILES");
  EXPECT_FALSE(fs::exists(progdir / "TLV4BASE" / "Tlv4CID.db"));

  // The next start creates the company in the same place, whole.
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Killed Co"));
  EXPECT_TRUE(box_shows("Killed Co")) << term->screen_text();
  EXPECT_EQ(company_files_under(drive_c), 45u);
  EXPECT_FALSE(fs::exists(drive_c / "FILES.NEW"));
  exit_shell();
}

TEST_F(StartEndToEnd, GoingOnWithoutACompanyKeepsTheGateClosed) {
  ASSERT_TRUE(start_shell());
  ASSERT_TRUE(term->wait_for_text(kQuestion223)) << term->screen_text();
  term->send("g");
  ASSERT_NO_FATAL_FAILURE(take_single_user_station());
  EXPECT_FALSE(fs::exists(progdir / "TLV4BASE" / "Tlv4CID.db"));
  // File > Restore is let through the gate; left with Escape, the run
  // answers as cancelled and the gate stays closed.
  term->send("\x1b" "f");
  ASSERT_TRUE(term->wait_for_text(" EXit")) << term->screen_text();
  term->send("r");
  ASSERT_TRUE(term->wait_for_text("Restore Disk...:")) << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone("Restore Disk...:"));
  ASSERT_TRUE(term->wait_for_text(" EXit")) << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone(" EXit"));
  term->send("\x1b" "e");
  ASSERT_TRUE(term->wait_for_text(" Accounts")) << term->screen_text();
  term->send("a");
  ASSERT_TRUE(term->wait_for_text("File conversion must be run before proceeding."))
      << term->screen_text();
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone("File conversion must be run"));
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone(" Accounts"));
  exit_shell();
}

}  // namespace
