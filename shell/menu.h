// The pulldown menu engine of the shell: a menu bar on row 0, pulldown
// windows under its entries, the keys and mouse rules on both, and the key
// reading of the shell (version box, F4 working-date prompt).
#pragma once
#include "shell/menutab.h"

// Results of a menu run besides 100 x bar index + entry number; the menu
// loop passes the help keys on as they are.
constexpr int kRunEscape = 27;
constexpr int kRunHelp = 32100;        // F1
constexpr int kRunHelpIndex = 32200;   // Shift-F1
constexpr int kRunWindowFailed = -2;   // a window could not be opened; screen cleared
// The menu loop's value for File > EXit.
constexpr int kMenuExit = 32300;

// Shows the table and returns when the user chooses an entry (100 x bar
// index + entry number), presses F1 (32100) or Shift-F1 (32200), or
// escapes (27). A bar index and entry number of 0 or more are a given
// selection: that pulldown opens at that entry. Without one (-1, -1) the
// remembered bar entry is highlighted and its pulldown opens at its
// remembered entry, unless keep_closed is 1. With all four -1 it only draws
// the bar on the screen and returns 0.
int menu_run(MenuTable& table, int bar_index, int entry_number, int wait_flag, int keep_closed);

// The menu loop: keeps the current table between calls and returns 32300
// for File > EXit, 32100 or 32200 for the help keys, or the command code of
// a chosen entry that opens no submenu; current_menu_table() then tells
// which table it was chosen in.
int menu_loop();
int current_menu_table();

// Back to the start state: table 1 current, no remembered entries (tests).
void reset_menus();

// The shell's key reading: get_key with the mouse recorded in the
// hand-over block, and F4 answered here by the working-date prompt.
int shell_get_key();

// Waits for any key or click (the shell's boxes).
int shell_wait_any_key();

// Called before every key wait of the shell's menus and boxes, with the
// screen as the user sees it then (tests look at it there). nullptr clears.
void set_key_wait_observer(void (*observer)());

// The F4 prompt. Edits the hand-over block's working date; a valid date is
// also written at row 8 column 25 in colour slot 1.
void working_date_prompt();

// The menu help box (F1, Shift-F1 in the menus); waits for a key.
void menu_help_box();

// The version texts of the shell's version box (Ctrl-B, Ctrl-U).
void set_shell_version_texts();
