// The menu shell: start-up (record manager, first run), the module
// launcher with its conversion gate, the main loop and the shell end.
//
// Everything that leaves the process - running a program, the record
// manager - goes through ShellHooks, so that the shell can run in-process
// on the headless console with recording fakes in their place.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "shell/switches.h"

struct ShellHooks {
  // Runs a program (a DOS path) with argv[1..] and waits: 0 and the exit
  // code, or the DOS error that kept it from starting.
  std::function<int(const std::string& program, const std::vector<std::string>& args,
                    int& exit_code)>
      run_program;
  // Sends the record manager an operation without buffers (25 Stop,
  // 26 Version) and returns its status.
  std::function<int(int operation)> record_manager;
  // Whether a program file exists (a DOS path), executable or not.
  std::function<bool(const std::string& program)> program_exists;
  // The station's record manager is shared by its shells (shell/station.h):
  // join_station takes this shell's share before the record manager is
  // asked for, server_resident notes the resident one, last_to_leave
  // answers at the end whether no other shell holds a share (the others
  // wait until leave_station), leave_station gives the share up.
  std::function<void()> join_station;
  std::function<void()> server_resident;
  std::function<bool()> last_to_leave;
  std::function<void()> leave_station;
};

// The real programs and record manager.
ShellHooks real_shell_hooks();

struct Shell {
  std::vector<std::string> args;   // the shell's own arguments (argv[1..])
  std::string program_dir;         // without trailing separator
  ShellHooks hooks;
  RmSwitches switches;
  bool restore_needed = false;
  std::string farewell;            // the message the shell ends with (its box stays up)
};

// Record-manager operations the shell sends.
constexpr int kRmStop = 25;
constexpr int kRmVersion = 26;

// Exit codes of the first run.
constexpr int kFirstRunGaveUp = 27;

// The whole run after the console is open and the block created: steps
// from the switches to the shell end. Returns the exit code of the shell.
int shell_run(Shell& shell);

// The start-up steps on their own (tests): chooses the switches, checks the
// program files and makes the record manager resident. 0 to go on, or the
// shell's exit code + 1 (1: exit 0 after a missing file, 2: exit 1 when the
// record manager cannot be loaded).
int shell_start(Shell& shell);

// The record manager resident for the station: Version answers, or it is
// stopped and started anew (BTRIEVE.EXE with the switches). False when it
// cannot be.
bool make_record_manager_resident(Shell& shell);

// Start module: the conversion gate, the block's menu table number and
// command code, the argument list, the run. Returns the exit code, -1 when
// the program cannot be run, 0 when the gate refused the command. A run
// that ends with kExitRecordManagerGone (lib/handover.h) has the record
// manager made resident again.
int start_module(Shell& shell, int table, int command, int program, bool pass_args);

// The main loop: menus, dispatch, until File > EXit.
void main_loop(Shell& shell);
// Dispatches one command value of the menu loop (table = current table).
void dispatch_command(Shell& shell, int table, int value);

// Shell end: Stop to the record manager when no other shell of the station
// uses it (it is then awaited), mouse pointer, 25 lines, cursor and a
// cleared screen. Returns 0, the shell's exit code.
int shell_end(Shell& shell);

// The shell's message boxes. "Unable to %s file : %s" with verb "find" or
// "load"; without a wait the box stays up (before the first run) and the
// text is also kept as the farewell.
void shell_file_message(Shell& shell, const char* verb, const std::string& name, bool wait);
// The two-line notice with a key wait.
void shell_notice(const char* line1, const char* line2);
