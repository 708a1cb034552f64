// Which program owns a chosen command: the program table of the shell and
// the rules that turn a menu table number and command code into it.
#pragma once

// The program table: all five must lie in the program directory.
enum ProgramIndex { kBtrieve = 0, kTlv41 = 1, kTlv42 = 2, kTlv43 = 3, kTlv44 = 4 };
constexpr int kProgramCount = 5;
extern const char* const kProgramNames[kProgramCount];   // "BTRIEVE.EXE", "TLV4-1.EXE", ...

// The program (kTlv41..kTlv44) that runs a command chosen in menu table
// `table` (1-16).
int program_for_command(int table, int command);

// The submenu table (2-16) that a command of the main menu opens, or 0.
int submenu_for_command(int command);
