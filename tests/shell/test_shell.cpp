// The shell's start-up, record-manager start, first run, conversion gate,
// dispatch to the module programs and shell end, with recording fakes for
// the programs and the record manager.
#include <string>
#include <vector>

#include "fixture.h"
#include "shell/dispatch.h"

namespace shelltest {
namespace {

class ShellRun : public ShellTest {
 protected:
  // The first run as the real one leaves a company open.
  void first_run_opens_company() {
    on_run = [this](const ProgramRun& r, int&) {
      if (r.command == -1) ho_set_word(block, kHoMenuTable, 1);
      return 0;
    };
  }
  std::vector<std::string> programs() const {
    std::vector<std::string> names;
    for (const ProgramRun& r : runs) names.push_back(r.program);
    return names;
  }
};

TEST_F(ShellRun, MissingProgramFileEndsWithoutTouchingTheRecordManager) {
  missing = {"TLV4-3.EXE"};
  EXPECT_EQ(shell_run(shell), 0);
  EXPECT_TRUE(rm_ops.empty());
  EXPECT_TRUE(runs.empty());
  record_screen();
  EXPECT_EQ(seen_screens().back().column_of(10, "Unable to find file : TLV4-3.EXE"), 20);
  EXPECT_EQ(seen_screens().back().column_of(8, "┌"), 16);
  EXPECT_EQ(shell.farewell, "Unable to find file : TLV4-3.EXE");
  // The message colours were put into the block before the first run.
  EXPECT_EQ(block[0], 0x17);
  EXPECT_EQ(block[1], 0x1F);
  EXPECT_EQ(block[14], 0x4E);
}

TEST_F(ShellRun, StartsTheRecordManagerWithItsSwitchesInOrder) {
  shell.args = {"/m:52", "/B:8x", "/DB:C:\\DATA"};
  first_run_opens_company();
  push_exit();
  EXPECT_EQ(shell_run(shell), 0);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].program, "/opt/tlv4\\BTRIEVE.EXE");
  std::vector<std::string> rm_args = {"/M:52", "/P:4096", "/T:/opt/tlv4\\BTRIEVE.TRN", "/B:8",
                                      "/F:100", "/E"};
  EXPECT_EQ(runs[0].args, rm_args);
  // Version first, then Stop before loading, then Stop at the end.
  EXPECT_EQ(rm_ops, (std::vector<int>{kRmVersion, kRmStop, kRmStop}));
  // The first run gets every argument of the shell and the address last.
  EXPECT_EQ(runs[1].program, "/opt/tlv4\\TLV4-1.EXE");
  std::vector<std::string> first_args = shell.args;
  first_args.push_back(handover_address_arg());
  EXPECT_EQ(runs[1].args, first_args);
  EXPECT_EQ(runs[1].table, -1);
  EXPECT_EQ(runs[1].command, -1);
}

TEST_F(ShellRun, ResidentRecordManagerIsNotStartedAgainButStillStopped) {
  version_status = 0;
  first_run_opens_company();
  push_exit();
  EXPECT_EQ(shell_run(shell), 0);
  EXPECT_EQ(programs(), (std::vector<std::string>{"/opt/tlv4\\TLV4-1.EXE"}));
  EXPECT_EQ(rm_ops, (std::vector<int>{kRmVersion, kRmStop}));
}

TEST_F(ShellRun, RecordManagerStopsOnlyWithTheStationsLastShell) {
  // Another shell of the station still holds its share: this one, which
  // loaded the record manager, leaves it running; the last one stops it.
  for (bool last : {false, true}) {
    SCOPED_TRACE(last);
    rm_ops.clear();
    std::vector<std::string> station;
    shell.hooks.join_station = [&] { station.push_back(rm_ops.empty() ? "join" : "late join"); };
    shell.hooks.server_resident = [&] { station.push_back("resident"); };
    shell.hooks.last_to_leave = [&] {
      station.push_back("last?");
      return last;
    };
    shell.hooks.leave_station = [&] { station.push_back("leave"); };
    reset_menus();
    first_run_opens_company();
    push_exit();
    EXPECT_EQ(shell_run(shell), 0);
    EXPECT_EQ(station, (std::vector<std::string>{"join", "resident", "last?", "leave"}));
    std::vector<int> ops = {kRmVersion, kRmStop};   // not resident: Stop before loading
    if (last) ops.push_back(kRmStop);
    EXPECT_EQ(rm_ops, ops);
  }
}

TEST_F(ShellRun, RecordManagerThatCannotBeLoadedEndsWithOne) {
  for (int failure : {2, -1}) {   // cannot be run; runs but does not stay resident
    runs.clear();
    on_run = [failure](const ProgramRun&, int& exit_code) {
      if (failure > 0) return failure;
      exit_code = 1;
      return 0;
    };
    EXPECT_EQ(shell_run(shell), 1);
    EXPECT_EQ(runs.size(), 1u);   // no first run
    EXPECT_EQ(shell.farewell, "Unable to load file : BTRIEVE.EXE");
    EXPECT_NE(row(10).find("Unable to load file : BTRIEVE.EXE"), std::string::npos);
  }
}

TEST_F(ShellRun, FirstRunGivingUpEndsTheShell) {
  version_status = 0;
  on_run = [](const ProgramRun&, int& exit_code) {
    exit_code = kFirstRunGaveUp;
    return 0;
  };
  plat::video_memory()[5 * 160] = 'Z';
  EXPECT_EQ(shell_run(shell), 0);
  EXPECT_EQ(runs.size(), 1u);
  ASSERT_FALSE(rm_ops.empty());
  EXPECT_EQ(rm_ops.back(), kRmStop);
  // Shell end: screen cleared to blanks in attribute 7, cursor at row 1.
  EXPECT_EQ(plat::headless_char(5, 0), ' ');
  EXPECT_EQ(plat::headless_attr(24, 79), 7);
  int r = 0, c = 0;
  plat::get_cursor(r, c);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, 0);
}

TEST_F(ShellRun, TransactionsBillingEntriesGoToTheirPrograms) {
  version_status = 0;
  first_run_opens_company();
  push_alt('T');
  push_text("b");            // Billing: table 5, Entry open at Invoices
  push_text("a");            // Sales Analysis
  push(key::kRight);         // reopened at Entry; Print pulldown
  push(key::kEnter);         // Print > Invoices
  push_exit();
  EXPECT_EQ(shell_run(shell), 0);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].program, "/opt/tlv4\\TLV4-1.EXE");
  EXPECT_EQ(runs[1].table, 5);
  EXPECT_EQ(runs[1].command, 4);
  EXPECT_EQ(runs[2].program, "/opt/tlv4\\TLV4-3.EXE");
  EXPECT_EQ(runs[2].table, 5);
  EXPECT_EQ(runs[2].command, 101);
  // Later runs get none of the shell's arguments: only the address.
  EXPECT_EQ(runs[2].args, (std::vector<std::string>{handover_address_arg()}));
}

TEST_F(ShellRun, EveryProgramOfTheMainMenu) {
  version_status = 0;
  first_run_opens_company();
  const struct { char bar; const char* letter; const char* program; int command; } cases[] = {
      {'E', "a", "TLV4-1.EXE", 101}, {'T', "g", "TLV4-2.EXE", 201}, {'T', "i", "TLV4-2.EXE", 208},
      {'J', "r", "TLV4-3.EXE", 302}, {'P', "i", "TLV4-3.EXE", 408}, {'R', "t", "TLV4-4.EXE", 505},
      {'R', "s", "TLV4-4.EXE", 506}, {'F', "u", "TLV4-1.EXE", 9},
  };
  for (const auto& c : cases) {
    push_alt(c.bar);
    push_text(c.letter);
  }
  push_exit();
  EXPECT_EQ(shell_run(shell), 0);
  ASSERT_EQ(runs.size(), 1u + std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(runs[i + 1].program, std::string("/opt/tlv4\\") + cases[i].program);
    EXPECT_EQ(runs[i + 1].table, 1);
    EXPECT_EQ(runs[i + 1].command, cases[i].command);
  }
}

TEST_F(ShellRun, AfterAModuleRunTheSamePulldownOpensAgain) {
  version_status = 0;
  first_run_opens_company();
  set_key_wait_observer(record_screen);
  push_alt('J');
  push_text("p");            // Journals > Payables: TLV4-3
  push(key::kEnter);         // the pulldown is back at Payables
  push_exit();
  EXPECT_EQ(shell_run(shell), 0);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].command, 303);
  EXPECT_EQ(runs[2].command, 303);
  // The first key wait shows the main bar drawn at the listed columns.
  ASSERT_FALSE(seen_screens().empty());
  const Seen& start = seen_screens()[0];
  const struct { const char* text; int column; } bar[] = {
      {"File", 2}, {"Edit", 7}, {"Transactions", 12}, {"Journals", 25},
      {"Posting", 34}, {"Reports", 42}, {"PerioDic", 50}};
  for (const auto& b : bar) EXPECT_EQ(start.column_of(0, b.text), b.column) << b.text;
}

TEST_F(ShellRun, GateLetsOnlyRestoreAndConvertThrough) {
  ho_set_word(block, kHoMenuTable, -1);
  set_key_wait_observer(record_screen);
  const struct { int table, command; bool runs; } cases[] = {
      {1, 1, false}, {1, 101, false}, {1, 505, false}, {9, 1, false}, {2, 5, false},
      {5, 4, false}, {1, 5, true},    {1, 8, true},
  };
  for (const auto& c : cases) {
    runs.clear();
    seen_screens().clear();
    if (!c.runs) push(key::kEnter);   // closes the notice
    int rc = start_module(shell, c.table, c.command, program_for_command(c.table, c.command), false);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(runs.size(), c.runs ? 1u : 0u) << c.table << "/" << c.command;
    if (c.runs) {
      EXPECT_EQ(runs[0].table, -1);   // no company open: the table number stays -1
      EXPECT_EQ(runs[0].command, c.command);
    } else {
      ASSERT_EQ(seen_screens().size(), 1u);
      EXPECT_TRUE(seen_screens()[0].shows("File conversion must be run before proceeding. File   "));
      EXPECT_TRUE(seen_screens()[0].shows("conversion is located under the FILE pulldown option. "));
      EXPECT_TRUE(seen_screens()[0].shows("Hit <Any Key> to continue."));
    }
  }
  // After a first run that failed, the notice speaks of restore.
  shell.restore_needed = true;
  seen_screens().clear();
  push(key::kEnter);
  EXPECT_EQ(start_module(shell, 1, 2, kTlv41, false), 0);
  EXPECT_TRUE(any_screen_shows("File restore must be run before proceeding. File   "));
  EXPECT_TRUE(any_screen_shows("restore is located under the FILE pulldown option. "));
}

TEST_F(ShellRun, GatedRestoreThatOpensACompanyOpensTheGate) {
  version_status = 0;
  on_run = [this](const ProgramRun& r, int& exit_code) {
    if (r.command == -1) exit_code = 10;                           // no company
    if (r.command == 5) ho_set_word(block, kHoMenuTable, 1);       // restore succeeded
    return 0;
  };
  push_alt('E');
  push_text("a");            // refused: restore notice
  push(key::kEnter);
  push_alt('F');
  push_text("r");            // Restore runs with table -1
  push_alt('E');
  push_text("a");            // now Accounts runs
  push_exit();
  EXPECT_EQ(shell_run(shell), 0);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].command, 5);
  EXPECT_EQ(runs[1].table, -1);
  EXPECT_EQ(runs[2].command, 101);
  EXPECT_EQ(runs[2].table, 1);
  EXPECT_TRUE(shell.restore_needed);
}

TEST_F(ShellRun, ModuleThatCannotBeRunShowsLoadMessage) {
  set_key_wait_observer(record_screen);
  on_run = [](const ProgramRun&, int&) { return 2; };
  push(key::kEnter);
  EXPECT_EQ(start_module(shell, 4, 1, kTlv42, false), -1);
  EXPECT_TRUE(any_screen_shows("Unable to load file : TLV4-2.EXE"));
  EXPECT_TRUE(any_screen_shows("Hit <Any Key> to continue."));
}

// A run that ended because its record manager had gone: the shell loads
// it again, so that the next run works; when that fails it says so.
TEST_F(ShellRun, ARunThatLostItsRecordManagerHasItLoadedAgain) {
  set_key_wait_observer(record_screen);
  on_run = [](const ProgramRun& r, int& exit_code) {
    exit_code = r.program.find("BTRIEVE") == std::string::npos ? kExitRecordManagerGone : 0;
    return 0;
  };
  EXPECT_EQ(start_module(shell, 1, 1, kTlv41, false), kExitRecordManagerGone);
  EXPECT_EQ(rm_ops, (std::vector<int>{kRmVersion, kRmStop}));
  EXPECT_EQ(programs(), (std::vector<std::string>{"/opt/tlv4\\TLV4-1.EXE", "/opt/tlv4\\BTRIEVE.EXE"}));
  // One that is resident again (another shell of the station loaded it)
  // is left as it is.
  runs.clear();
  rm_ops.clear();
  version_status = 0;
  EXPECT_EQ(start_module(shell, 1, 1, kTlv41, false), kExitRecordManagerGone);
  EXPECT_EQ(rm_ops, (std::vector<int>{kRmVersion}));
  EXPECT_EQ(runs.size(), 1u);
  // A record manager that cannot be loaded: the load message, with a wait.
  version_status = 20;
  on_run = [](const ProgramRun& r, int& exit_code) {
    exit_code = kExitRecordManagerGone;
    return r.program.find("BTRIEVE") == std::string::npos ? 0 : 2;
  };
  push(key::kEnter);
  EXPECT_EQ(start_module(shell, 1, 1, kTlv41, false), kExitRecordManagerGone);
  EXPECT_TRUE(any_screen_shows("Unable to load file : BTRIEVE.EXE"));
  EXPECT_TRUE(any_screen_shows("Hit <Any Key> to continue."));
}

TEST_F(ShellRun, FortyThreeLinesChosenByTheFirstRunAreKeptUntilTheEnd) {
  version_status = 0;
  on_run = [this](const ProgramRun& r, int&) {
    if (r.command == -1) {
      ho_set_word(block, kHoMenuTable, 1);
      ho_set_word(block, kHoLineMode, 43);
    }
    return 0;
  };
  int rows_in_menus = 0;
  static int* sink;
  sink = &rows_in_menus;
  set_key_wait_observer([] { *sink = plat::video_rows(); });
  push_exit();
  EXPECT_EQ(shell_run(shell), 0);
  EXPECT_EQ(rows_in_menus, 43);
  EXPECT_EQ(plat::video_rows(), 25);
}

TEST_F(ShellRun, ShellEndGoesBackToTwentyFiveLines) {
  ho_set_word(block, kHoLineMode, 43);
  ho_set_word(block, kHoStartLines, 25);
  plat::console_open_headless(43, true);
  EXPECT_EQ(plat::video_rows(), 43);
  EXPECT_EQ(shell_end(shell), 0);
  EXPECT_EQ(plat::video_rows(), 25);
  EXPECT_EQ(rm_ops, (std::vector<int>{kRmStop}));
}

}  // namespace
}  // namespace shelltest
