#include "shell/shell.h"

#include <cstdio>
#include <span>

#include "lib/dates.h"
#include "lib/handover.h"
#include "lib/keys.h"
#include "lib/screen.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/video.h"
#include "recman/rmcall.h"
#include "shell/dispatch.h"
#include "shell/menu.h"
#include "shell/station.h"

namespace {

constexpr int kGateRestore = 5;
constexpr int kGateConvert = 8;

std::string program_path(const Shell& shell, int program) {
  return shell.program_dir + "\\" + kProgramNames[program];
}

// What the shell reads back from the block after a module run: the colour
// set and the mouse state for its menus, the working date for F4.
void take_block_settings() {
  uint8_t* block = handover_block();
  if (!block) return;
  load_colour_set(std::span<const uint8_t>(block + kHoColourSet, kHoColourSetSize));
  bool had_mouse = g_mouse.mode == kMouseModePresent;
  load_mouse_state(std::span<const uint8_t>(block + kHoMouseMode, kHoMouseStateSize));
  if (g_mouse.mode == kMouseModePresent && !had_mouse) {
    int16_t row = g_mouse.row, column = g_mouse.column;
    if (!mouse_present()) g_mouse.mode = kMouseModeNone;
    g_mouse.row = row;
    g_mouse.column = column;
  }
  g_working_date = ho_get_long(block, kHoWorkingDate);
  // The screen lines the modules use are the shell's too (on the PC the
  // mode stayed set between programs); the shell end goes back to 25.
  int lines = ho_get_word(block, kHoLineMode);
  if ((lines == 25 || lines == 43) && plat::video_rows() != lines) plat::set_video_rows(lines);
}

// Takes the terminal back after a program or a line of our own had it;
// the menus keep the cursor hidden.
void take_terminal_back() {
  plat::console_resume();
  cursor_shape(kCursorHidden);
}

void write_stderr_line(const char* text) {
  // The terminal belongs to the console; hand it over for the line.
  plat::console_suspend();
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  take_terminal_back();
}

}  // namespace

ShellHooks real_shell_hooks() {
  ShellHooks hooks;
  hooks.run_program = [](const std::string& program, const std::vector<std::string>& args,
                         int& exit_code) { return plat::run_program(program, args, exit_code); };
  hooks.record_manager = [](int operation) {
    uint8_t pos[rm::kPositionBlockSize] = {};
    uint8_t data[64] = {};
    uint8_t key[rm::kKeyBufferLength] = {};
    uint16_t length = operation == kRmVersion ? 5 : 0;
    return static_cast<int>(rm::record_manager_call(static_cast<int16_t>(operation), pos, data,
                                                    length, key, 0));
  };
  hooks.program_exists = [](const std::string& program) {
    return plat::program_file_exists(program);
  };
  hooks.join_station = [] { join_station(); };
  hooks.server_resident = note_station_server;
  hooks.last_to_leave = last_to_leave_station;
  hooks.leave_station = leave_station;
  return hooks;
}

void shell_file_message(Shell& shell, const char* verb, const std::string& name, bool wait) {
  char text[160];
  std::snprintf(text, sizeof text, "Unable to %s file : %s", verb, name.c_str());
  if (!wait) {
    // Before the first run the colour set is empty: give the message
    // window its colours, and leave the box up while the shell ends.
    static Window box;
    if (uint8_t* block = handover_block()) {
      set_message_colours(block);
      load_colour_set(std::span<const uint8_t>(block + kHoColourSet, kHoColourSetSize));
    }
    if (open_window(box, 0, 8, 16, 13, 58, kBoxSingle, 0, ' ', nullptr) == 0) {
      write_in_window(box, text, 2, 4, box.interior_attr);
      show_window(box);
      plat::video_flush();
    }
    shell.farewell = text;
    return;
  }
  Window box;
  if (open_window(box, 5, 8, 16, 13, 58, kBoxSingle, 0, ' ', nullptr) != 0) return;
  write_in_window(box, text, 1, 4, box.interior_attr);
  write_in_window(box, "Hit <Any Key> to continue.", 3, 6, box.interior_attr);
  if (show_window(box) == 0) shell_wait_any_key();
  close_window(box);
}

void shell_notice(const char* line1, const char* line2) {
  Window box;
  if (open_window(box, 5, 8, 10, 14, 70, kBoxSingle, 0, ' ', nullptr) != 0) return;
  write_in_window(box, line1, 1, 4, box.interior_attr);
  write_in_window(box, line2, 2, 4, box.interior_attr);
  write_in_window(box, "Hit <Any Key> to continue.", 4, 16, box.interior_attr);
  if (show_window(box) == 0) shell_wait_any_key();
  close_window(box);
}

int shell_start(Shell& shell) {
  shell.switches = default_rm_switches(plat::largest_free_block());
  apply_switch_args(shell.switches, shell.args);
  for (int i = 0; i < kProgramCount; ++i) {
    if (!shell.hooks.program_exists(program_path(shell, i))) {
      shell_file_message(shell, "find", kProgramNames[i], false);
      return 1;
    }
  }
  if (shell.hooks.join_station) shell.hooks.join_station();
  if (!make_record_manager_resident(shell)) {
    if (shell.hooks.leave_station) shell.hooks.leave_station();
    shell_file_message(shell, "load", kProgramNames[kBtrieve], false);
    return 2;
  }
  return 0;
}

bool make_record_manager_resident(Shell& shell) {
  if (shell.hooks.record_manager(kRmVersion) != 0) {
    shell.hooks.record_manager(kRmStop);
    int exit_code = 0;
    int rc = shell.hooks.run_program(program_path(shell, kBtrieve),
                                     rm_start_args(shell.switches, shell.program_dir), exit_code);
    // A record manager that ran but did not stay resident is as useless as
    // one that could not be run: every module would fail on its files.
    if (rc != 0 || exit_code != 0) return false;
  }
  if (shell.hooks.server_resident) shell.hooks.server_resident();
  return true;
}

int start_module(Shell& shell, int table, int command, int program, bool pass_args) {
  uint8_t* block = handover_block();
  if (!block) return -1;
  bool let_through = false;
  if (ho_get_word(block, kHoMenuTable) == -1 && command >= 1) {
    if (table == 1 && (command == kGateRestore || command == kGateConvert)) {
      let_through = true;
    } else if (shell.restore_needed) {
      shell_notice("File restore must be run before proceeding. File   ",
                   "restore is located under the FILE pulldown option. ");
      return 0;
    } else {
      shell_notice("File conversion must be run before proceeding. File   ",
                   "conversion is located under the FILE pulldown option. ");
      return 0;
    }
  }
  ho_set_word(block, kHoCommand, static_cast<int16_t>(command));
  if (!let_through) ho_set_word(block, kHoMenuTable, static_cast<int16_t>(table));
  std::vector<std::string> args;
  if (pass_args) args = shell.args;
  args.push_back(handover_address_arg());
  int exit_code = 0;
  plat::console_suspend();
  int rc = shell.hooks.run_program(program_path(shell, program), args, exit_code);
  take_terminal_back();
  take_block_settings();
  if (rc != 0) {
    write_stderr_line(plat::dos_error_text(rc));
    shell_file_message(shell, "load", kProgramNames[program], true);
    return -1;
  }
  // The run ended because the record manager had gone: the next run finds
  // one resident again.
  if (exit_code == kExitRecordManagerGone && !make_record_manager_resident(shell))
    shell_file_message(shell, "load", kProgramNames[kBtrieve], true);
  return exit_code;
}

void dispatch_command(Shell& shell, int table, int value) {
  if (value == kRunHelp || value == kRunHelpIndex) {
    menu_help_box();
    return;
  }
  start_module(shell, table, value, program_for_command(table, value), false);
}

void main_loop(Shell& shell) {
  menu_run(menu_table(1), -1, -1, -1, -1);
  for (;;) {
    int value = menu_loop();
    if (value == kMenuExit) return;
    dispatch_command(shell, current_menu_table(), value);
  }
}

int shell_end(Shell& shell) {
  // The record manager belongs to the station: it stops with the last of
  // the station's shells, whichever loaded it.
  if (!shell.hooks.last_to_leave || shell.hooks.last_to_leave()) shell.hooks.record_manager(kRmStop);
  if (shell.hooks.leave_station) shell.hooks.leave_station();
  uint8_t* block = handover_block();
  if (block && ho_get_word(block, kHoMouseMode) == kMouseModePresent) hide_pointer();
  if (block && ho_get_word(block, kHoLineMode) == 43 && ho_get_word(block, kHoStartLines) == 25)
    plat::set_video_rows(25);
  cursor_shape(kCursorNormal);
  set_cursor_position(1, 0);
  fill_cells(0, 0, 0, 0, ' ', 7);
  plat::video_flush();
  return 0;
}

int shell_run(Shell& shell) {
  detect_display();
  set_shell_version_texts();
  int rc = shell_start(shell);
  if (rc != 0) return rc - 1;
  cursor_shape(kCursorHidden);
  shell.restore_needed = false;
  int code = start_module(shell, -1, -1, kTlv41, true);
  if (code == kFirstRunGaveUp) return shell_end(shell);
  if (code != 0) shell.restore_needed = true;
  main_loop(shell);
  return shell_end(shell);
}
