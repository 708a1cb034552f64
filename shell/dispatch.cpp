#include "shell/dispatch.h"

#include "shell/menutab.h"

const char* const kProgramNames[kProgramCount] = {"BTRIEVE.EXE", "TLV4-1.EXE", "TLV4-2.EXE",
                                                  "TLV4-3.EXE", "TLV4-4.EXE"};

int program_for_command(int table, int command) {
  if (table == 1) {
    if (command < 201) return kTlv41;
    if (command <= 208) return kTlv42;
    if (command == 505 || command == 506) return kTlv44;
    return kTlv43;
  }
  if (table == 2 || table == 3) return kTlv41;
  if (table >= 4 && table <= 7) {
    if (table == 5 && command == 4) return kTlv41;
    if (command < 100 || table == 7) return kTlv42;
    return kTlv43;
  }
  if (table >= 13 && table <= 16) {
    if ((table == 13 && command == 2) || (table == 16 && command == 1)) return kTlv41;
    return kTlv43;
  }
  return kTlv43;   // tables 8-12
}

int submenu_for_command(int command) {
  for (const MenuEntry& e : menu_table(1).entries)
    if (!e.is_end() && e.pulldown == -1 && e.command == command) return e.opens;
  return 0;
}
