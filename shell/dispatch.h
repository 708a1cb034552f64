// Which program owns a chosen command: the program table of the shell, and
// the entry's program from the registry of menu entries.
#pragma once

#include "lib/menu_entries.h"

// The program table (ProgramIndex, lib/menu_entries.h): all five must lie
// in the program directory.
constexpr int kProgramCount = 5;
extern const char* const kProgramNames[kProgramCount];   // "BTRIEVE.EXE", "TLV4-1.EXE", ...

// The program (kTlv41..kTlv44) that runs a command chosen in menu table
// `table` (1-16).
int program_for_command(int table, int command);

// The submenu table (2-16) that a command of the main menu opens, or 0.
int submenu_for_command(int command);
