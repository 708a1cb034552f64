// The shell end to end on a pseudo-terminal with the real programs: the
// record manager started and stopped, the first run, the menu bar, a
// transaction-module stand-in, F4 and the next module's date, File > EXit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "tests/support/installed_system.h"

namespace fs = std::filesystem;

namespace {

using tlv4test::children_of;
using tlv4test::process_ends;
using tlv4test::record_manager_version_status;

// What a stand-in shows (data/resources/standin.res).
constexpr const char* kStandinLine = "This entry belongs to the transaction modules,";

// `length` cells of `row` from `column`, as text.
std::string text_at(const tlv4test::PtyHarness& term, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c) text += term.cell(row, c).text;
  return text;
}

// C: is the home directory here (no TLV4DRIVES).
class ShellEndToEnd : public tlv4test::InstalledSystemTest {
 protected:
  ShellEndToEnd() : InstalledSystemTest("tlv4-shell-e2e", tlv4test::DriveC::kHome) {}

  // From a pulldown: Escape closes it, then File > EXit.
  void exit_shell_from_pulldown() {
    term->send("\x1b");
    exit_shell();
  }
};

TEST_F(ShellEndToEnd, MenusModulesWorkingDateAndExit) {
  ASSERT_EQ(record_manager_version_status(), 20);
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Shell Test Co"));

  // The first run has returned and the bar is drawn at its columns.
  ASSERT_TRUE(term->wait_for_text_at(0, tlv4test::kShellBar)) << term->screen_text();
  EXPECT_EQ(term->row_text(0).find("File"), 2u);
  EXPECT_EQ(term->row_text(0).find("Transactions"), 12u);
  EXPECT_EQ(term->row_text(0).find("PerioDic"), 50u);
  // The shell made the record manager resident.
  EXPECT_EQ(record_manager_version_status(), 0);

  // Transactions > General Ledger belongs to TLV4-2: its stand-in's box.
  term->send("\x1bt");
  ASSERT_TRUE(term->wait_for_text(" Physical Inventory"));
  term->send("g");
  ASSERT_TRUE(term->wait_for_text(kStandinLine)) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("1 / 201"));
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone(kStandinLine));
  // Back in the same pulldown, at the same entry.
  ASSERT_TRUE(term->wait_for_text(" Physical Inventory")) << term->screen_text();

  // F4 changes the working date ...
  term->send("\x1bOS");
  ASSERT_TRUE(term->wait_for_text("Enter New Date")) << term->screen_text();
  term->send("070495\r");
  ASSERT_TRUE(term->wait_for_text_gone("Enter New Date"));
  // The new date stands at row 8 column 25, under the pulldown until Escape
  // closes it.
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_at(8, "07/04/95")) << term->screen_text();
  EXPECT_EQ(text_at(*term, 8, 25, 8), "07/04/95") << term->screen_text();
  // ... and the next module sees it: Enter reopens the pulldown at General
  // Ledger, Enter chooses it.
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text(" Physical Inventory"));
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text(kStandinLine));
  EXPECT_TRUE(term->wait_for_text("07/04/95")) << term->screen_text();
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone(kStandinLine));

  exit_shell_from_pulldown();
}

TEST_F(ShellEndToEnd, ModuleThatCannotBeRunIsReportedAndTheMenusGoOn) {
  // A program file that is there but cannot be run is not missing: the
  // shell starts, and the entry reports that the program cannot be loaded.
  fs::permissions(progdir / "tlv4-2", fs::perms::owner_exec | fs::perms::group_exec |
                                          fs::perms::others_exec, fs::perm_options::remove);
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Shell Test Co"));
  term->send("\x1bt");
  ASSERT_TRUE(term->wait_for_text(" Physical Inventory"));
  term->send("g");
  ASSERT_TRUE(term->wait_for_text("Unable to load file : TLV4-2.EXE")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("Hit <Any Key> to continue."));
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone("Unable to load file"));
  ASSERT_TRUE(term->wait_for_text(" Physical Inventory"));
  exit_shell_from_pulldown();
}

TEST_F(ShellEndToEnd, MissingProgramFileIsReportedAndNothingStarts) {
  fs::remove(progdir / "tlv4-3");
  ASSERT_TRUE(start_shell());
  int status = term->wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The box stays on the screen (rows 8-13, columns 16-58), on the
  // terminal's normal screen, with the cursor below it.
  EXPECT_FALSE(term->alternate_screen());
  EXPECT_EQ(text_at(*term, 10, 20, 32), "Unable to find file : TLV4-3.EXE") << term->screen_text();
  EXPECT_EQ(term->cell(8, 16).text, "┌");
  EXPECT_EQ(term->cell(13, 58).text, "┘");
  EXPECT_EQ(term->cursor_row(), 14);
  EXPECT_EQ(record_manager_version_status(), 20);
  EXPECT_TRUE(term->line_modes_restored());
  EXPECT_TRUE(term->cursor_shown());
}

// Transactions > General Ledger: its stand-in runs; its process is returned.
pid_t start_standin(tlv4test::PtyHarness& term) {
  term.send("\x1bt");
  EXPECT_TRUE(term.wait_for_text(" Physical Inventory"));
  term.send("g");
  EXPECT_TRUE(term.wait_for_text(kStandinLine)) << term.screen_text();
  std::vector<pid_t> children = children_of(term.pid());
  EXPECT_EQ(children.size(), 1u);
  return children.empty() ? -1 : children[0];
}

TEST_F(ShellEndToEnd, ModuleEndsWithAKilledShellAndLeavesTheTerminalAlone) {
  // tl4 started from the user's command shell, as from a login: its death
  // hangs nothing up, the module is only told by the system.
  ASSERT_TRUE(start_program_on(term, {"/bin/sh", "-c", "\"$0\" 2>/dev/null; read line", (progdir / "tl4").string()}));
  ASSERT_NO_FATAL_FAILURE(create_first_company("Shell Test Co"));
  std::vector<pid_t> shells = children_of(term->pid());
  ASSERT_EQ(shells.size(), 1u);
  term->send("\x1bt");
  ASSERT_TRUE(term->wait_for_text(" Physical Inventory"));
  term->send("g");
  ASSERT_TRUE(term->wait_for_text(kStandinLine)) << term->screen_text();
  std::vector<pid_t> modules = children_of(shells[0]);
  ASSERT_EQ(modules.size(), 1u);
  // The module's screen is all there: it waits for a key.
  size_t written = 0;
  do {
    written = term->output_size();
    term->pump(100);
  } while (term->output_size() != written);
  ASSERT_EQ(kill(shells[0], SIGKILL), 0);
  ASSERT_TRUE(process_ends(modules[0], 5000)) << "the module outlived its shell";
  term->pump(200);
  EXPECT_EQ(term->output_size(), written) << "the module wrote to a terminal no longer its own: "
                                         << term->output().substr(written);
  term->signal(SIGKILL);   // the command shell, waiting for a line
}

TEST_F(ShellEndToEnd, TerminatedShellEndsItsModuleThenRestoresTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ASSERT_TRUE(start_shell());
    if (sig == SIGTERM) {
      ASSERT_NO_FATAL_FAILURE(create_first_company("Shell Test Co"));
    } else {
      ASSERT_NO_FATAL_FAILURE(take_single_user_station());
    }
    pid_t module = start_standin(*term);
    ASSERT_GT(module, 0);
    term->signal(sig);
    int status = term->wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    // Ended with the shell; a loaded machine may show its last moments in
    // /proc a little after the shell has gone.
    EXPECT_TRUE(process_ends(module, 5000)) << "the module outlived its shell";
    EXPECT_FALSE(term->alternate_screen());
    EXPECT_TRUE(term->cursor_shown());
    EXPECT_EQ(term->mouse_mode(), 0);
    EXPECT_TRUE(term->line_modes_restored());
    // The station's only shell: its record manager is stopped too.
    EXPECT_TRUE(tlv4test::record_manager_status_becomes(20, 5000));
  }
}

TEST_F(ShellEndToEnd, RecordManagerStopsWithTheStationsLastShell) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Shell Test Co"));
  // A second shell of the station finds the record manager resident.
  std::unique_ptr<tlv4test::PtyHarness> second;
  ASSERT_TRUE(start_shell_on(second));
  ASSERT_TRUE(second->wait_for_text("Station name :")) << second->screen_text();
  second->send("\x1b");
  ASSERT_TRUE(second->wait_for_text_at(0, tlv4test::kShellBar)) << second->screen_text();

  // The shell that loaded it ends first: the record manager stays.
  term->send("\x1b" "f");
  ASSERT_TRUE(term->wait_for_text(" EXit"));
  term->send("x");
  int status = term->wait_exit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(record_manager_version_status(), 0);
  // The other shell goes on working, and as the last one stops it.
  std::swap(term, second);
  start_standin(*term);
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone(kStandinLine));
  exit_shell_from_pulldown();
}

// The record manager goes while the shell runs (stopped, killed): the
// next module meets status 20 once, ends with its message, and the shell
// has the record manager loaded again, so that the run after it works.
TEST_F(ShellEndToEnd, AModuleThatFindsNoRecordManagerEndsAndTheNextRunWorks) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Shell Test Co"));
  tlv4test::record_manager_stop();
  ASSERT_TRUE(tlv4test::record_manager_status_becomes(20, 5000));
  size_t before = term->output_size();
  term->send("\x1b" "f");
  ASSERT_TRUE(term->wait_for_text(" EXit"));
  term->send("o");
  constexpr const char* kNotLoaded = "The record manager is not loaded.";
  ASSERT_TRUE(term->wait_for_text(kNotLoaded)) << term->screen_text();
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone(kNotLoaded)) << term->screen_text();
  ASSERT_TRUE(term->wait_for_text_at(0, tlv4test::kShellBar)) << term->screen_text();
  EXPECT_TRUE(tlv4test::record_manager_status_becomes(0, 5000));
  term->send("\x1b" "f");
  ASSERT_TRUE(term->wait_for_text(" EXit"));
  term->send("o");
  ASSERT_TRUE(term->wait_for_text("Company name       Directory")) << term->screen_text();
  std::string since = term->output().substr(before);
  size_t first = since.find("record manager is not loaded");
  EXPECT_EQ(since.find("record manager is not loaded", first + 1), std::string::npos)
      << "status 20 was shown more than once";
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone("Company name       Directory"));
  exit_shell();
}

// rmstop with `args`: its exit code, and its output in `output`.
// rmstop's whole output (the list names every record manager of the
// user on the machine, often more than a program's captured tail).
int run_rmstop(const fs::path& progdir, const std::vector<std::string>& args, std::string& output) {
  std::string program = (progdir / "rmstop").string();
  std::vector<char*> argv = {program.data()};
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  output.clear();
  char buf[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) output.append(buf, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ShellEndToEnd, RecordManagerLeftByAKilledShellIsListedAndStopped) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Shell Test Co"));
  std::string listed;
  ASSERT_EQ(run_rmstop(progdir, {"--list"}, listed), 0);
  std::string shell = std::to_string(term->pid());
  // This station's record manager, shared by the one shell.
  size_t at = listed.find(socket + "   <- this terminal's station\n");
  ASSERT_NE(at, std::string::npos) << listed;
  std::string entry = listed.substr(at, listed.find('\n', listed.find('\n', at) + 1) - at);
  EXPECT_NE(entry.find("1 shell (" + shell + ")"), std::string::npos) << entry;
  EXPECT_NE(entry.find(" client"), std::string::npos) << entry;

  term->signal(SIGKILL);
  term->wait_exit();
  ASSERT_EQ(record_manager_version_status(), 0);   // left behind
  // The killed shell's hold on the station goes with its process, which
  // a loaded machine may take a moment to reap: look until it has gone.
  auto left_behind = [&] {
    return listed.find(socket + "   <- this terminal's station\n  process ") != std::string::npos &&
           listed.find("0 shells") != std::string::npos;
  };
  for (int attempt = 0; attempt < 50; ++attempt) {
    ASSERT_EQ(run_rmstop(progdir, {"--list"}, listed), 0);
    if (left_behind()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(left_behind()) << listed;
  // rmstop stops the station's record manager, quietly.
  std::string said;
  EXPECT_EQ(run_rmstop(progdir, {}, said), 0);
  EXPECT_EQ(said, "");
  EXPECT_TRUE(tlv4test::record_manager_status_becomes(20, 5000));
  EXPECT_EQ(run_rmstop(progdir, {"--frobnicate"}, said), 2);
  EXPECT_NE(said.find("Usage: rmstop"), std::string::npos) << said;
}

TEST_F(ShellEndToEnd, HelpVersionAndUnknownOptions) {
  struct Case {
    const char* option;
    int exit_code;
    const char* shows;
  } cases[] = {
      {"--help", 0, "Usage: tl4 [switch ...]"},
      {"--version", 0, "4.10 /N"},
      {"--frobnicate", 2, "unknown option --frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    ASSERT_TRUE(start_shell_on(term, {c.option}));
    int status = term->wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    EXPECT_NE(term->screen_text().find(c.shows), std::string::npos) << term->screen_text();
    if (c.exit_code != 0) {
      EXPECT_NE(term->screen_text().find("Usage: tl4"), std::string::npos);
    }
    EXPECT_FALSE(term->alternate_screen());   // the terminal was never taken
  }
  EXPECT_EQ(record_manager_version_status(), 20);
}

TEST_F(ShellEndToEnd, CompanyBoxGoesWithItsShadow) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Shell Test Co"));
  // The company box (rows 7-15, columns 22-56) casts its shadow on column
  // 21 and row 16; row 20 shows the plain background.
  auto same_colours = [this](int row, int column) {
    tlv4test::ScreenCell a = term->cell(row, column), plain = term->cell(20, 5);
    return a.fg == plain.fg && a.bg == plain.bg && a.text == plain.text;
  };
  ASSERT_EQ(term->cell(7, 22).text, "┌") << term->screen_text();
  EXPECT_FALSE(same_colours(16, 30));
  EXPECT_FALSE(same_colours(12, 21));
  // A stand-in's window: the box is gone, frame and shadow, while it shows
  // and back when it closes.
  term->send("\x1bt");
  ASSERT_TRUE(term->wait_for_text(" Physical Inventory"));
  term->send("g");
  ASSERT_TRUE(term->wait_for_text(kStandinLine)) << term->screen_text();
  // (The rest of the frame may still be on its way.)
  EXPECT_TRUE(term->wait_until([&] { return same_colours(7, 22) && same_colours(7, 56); }, 3000))
      << term->screen_text();
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone(kStandinLine));
  term->send("\x1b");
  ASSERT_TRUE(term->wait_until([&] { return term->cell(7, 22).text == "┌"; })) << term->screen_text();
  // The company list clears the box with its shadow.
  term->send("\x1b" "f");
  ASSERT_TRUE(term->wait_for_text(" EXit"));
  term->send("o");
  ASSERT_TRUE(term->wait_for_text("Companies")) << term->screen_text();
  EXPECT_TRUE(term->wait_until([&] { return same_colours(16, 30) && same_colours(12, 21); }, 3000))
      << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone("Companies"));
  exit_shell();
}

}  // namespace
