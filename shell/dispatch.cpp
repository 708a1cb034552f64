/*
 * Looks up menu entries to find the program that runs a command and the submenu it opens.
 */
#include "shell/dispatch.h"

const char* const kProgramNames[kProgramCount] = {"BTRIEVE.EXE", "TLV4-1.EXE", "TLV4-2.EXE",
                                                  "TLV4-3.EXE", "TLV4-4.EXE"};

// A command without an entry, or with kShell, gives kTlv43.
int program_for_command(int table, int command) {
  const MenuLine* entry = find_menu_entry(table, command);
  // Only the entries that run a program are ever chosen.
  return entry && entry->program != kShell ? entry->program : kTlv43;
}

int submenu_for_command(int command) {
  const MenuLine* entry = find_menu_entry(1, command);
  return entry ? entry->opens : 0;
}
