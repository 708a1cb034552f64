// The shell's sixteen menu tables, built from the registry of menu entries
// (lib/menu_entries.h): table 1 is the main menu, tables 2-16 the submenus
// that take the place of the main bar while they are current. A table is
// an array of entries: the bar entries, then the entries of pulldown 1,
// pulldown 2 and so on, then an end entry (parent -1).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/menu_entries.h"

constexpr char kSeparatorHot = '\xC4';   // hot letter of a separator row

struct MenuEntry {
  uint8_t remembered = 0;    // highlighted last in its bar or pulldown
  uint8_t unavailable = 0;   // drawn, never highlighted nor chosen
  uint8_t position = 0;      // bar: screen column; pulldown: row from 1
  char hot = 0;              // hot letter; kSeparatorHot marks a separator
  std::string text;          // pulldown texts padded to the pulldown width
  int16_t key = 0;           // bar: Alt key (2048 + scan code); pulldown: 0
  int16_t spare = 0;
  int16_t parent = 0;        // bar: 0; pulldown: its pulldown number; -1 ends
  int16_t pulldown = 0;      // bar: pulldown it opens (from 1); pulldown: -1
  // Not part of the drawn table: what the entry leads to, from its row.
  int16_t command = 0;       // the command code it gives (pulldown entries)
  int8_t opens = 0;          // table number of the submenu it opens, or 0
  int8_t program = 0;        // owner: 1-4 for TLV4-1..TLV4-4, 0 shell/submenu

  bool is_separator() const { return hot == kSeparatorHot; }
  bool is_end() const { return parent == -1; }
};

struct MenuTable {
  int number = 0;                  // 1-16
  std::vector<MenuEntry> entries;
};

// build_menu_table turns the lines of a table (lib/menu_entries.h) into
// the stored entries (rows, padded texts, pulldown numbers, Alt keys).
MenuTable build_menu_table(int number, std::span<const MenuLine> lines);

// The sixteen tables, built once and kept (with their remembered flags)
// for the whole run of the shell. Index 0 is table 1.
std::vector<MenuTable>& menu_tables();
MenuTable& menu_table(int number);   // 1-16

// 2048 + the keyboard scan code of the letter (A-Z, either case); 0 else.
int alt_key_for_letter(char letter);
// The letter of an Alt-letter key code, or 0.
char letter_for_alt_key(int key);
