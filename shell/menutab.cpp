/*
 * Turns the registry's menu lines into the entry tables that the menus draw and search.
 * build_menu_table makes one table, with text helpers for the pulldown rows and alt_key_for_letter
 * for the bar keys. menu_tables builds them all on first use and keeps them, and menu_table picks
 * one by number.
 */
#include "shell/menutab.h"

namespace {

using L = MenuLine;

// Keyboard scan codes of the letters A-Z.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Open with width 8 gets one blank before it and three after. Longer text is not cut.
std::string padded(const char* text, int width) {
  std::string s = " ";
  s += text;
  if (static_cast<int>(s.size()) < width) s.append(width - s.size(), ' ');
  return s;
}

// Width 10 gives a blank, 8 line characters and a blank, or else a blank and 9 line characters.
std::string separator_text(int width, bool to_last_column) {
  std::string s = " ";
  s.append(width - (to_last_column ? 1 : 2), kSeparatorHot);
  if (!to_last_column) s += ' ';
  return s;
}

}  // namespace

int alt_key_for_letter(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 0;
  // F, the sixth letter, gives 2048 + 33 = 2081.
  return 2048 + kLetterScan[letter - 'A'];
}

char letter_for_alt_key(int key) {
  for (int i = 0; i < 26; ++i)
    if (key == 2048 + kLetterScan[i]) return static_cast<char>('A' + i);
  return 0;
}

MenuTable build_menu_table(int number, std::span<const MenuLine> lines) {
  MenuTable table;
  table.number = number;
  // Pulldown entries are collected apart so that the bar entries come first in the table.
  std::vector<MenuEntry> items;
  int pulldowns = 0, width = 0, row = 0;
  for (const MenuLine& line : lines) {
    MenuEntry e;
    switch (line.kind) {
      case L::kBar:
        e.position = static_cast<uint8_t>(line.value);
        e.hot = line.hot;
        e.text = line.text;
        e.key = static_cast<int16_t>(alt_key_for_letter(line.hot));
        // Only bar entries are in the table yet, so the second one opens pulldown 2; the lines
        // must list pulldowns in bar order.
        e.pulldown = static_cast<int16_t>(table.entries.size() + 1);
        table.entries.push_back(e);
        break;
      case L::kPulldown:
        ++pulldowns;
        width = line.value;
        row = 0;
        break;
      case L::kItem:
      case L::kSep:
      case L::kSepFull:
        e.position = static_cast<uint8_t>(++row);
        e.parent = static_cast<int16_t>(pulldowns);
        e.pulldown = -1;
        if (line.kind == L::kItem) {
          e.hot = line.hot;
          e.text = padded(line.text, width);
          e.command = static_cast<int16_t>(line.value);
          e.opens = static_cast<int8_t>(line.opens);
          e.program = static_cast<int8_t>(line.program);
        } else {
          e.hot = kSeparatorHot;
          e.text = separator_text(width, line.kind == L::kSepFull);
        }
        items.push_back(e);
        break;
    }
  }
  table.entries.insert(table.entries.end(), items.begin(), items.end());
  MenuEntry end;
  end.parent = -1;
  end.pulldown = 1;
  table.entries.push_back(end);
  return table;
}

std::vector<MenuTable>& menu_tables() {
  static std::vector<MenuTable> tables = [] {
    std::vector<MenuTable> all;
    for (int t = 1; t <= kMenuTableCount; ++t) all.push_back(build_menu_table(t, menu_table_lines(t)));
    return all;
  }();
  return tables;
}

// at() throws std::out_of_range for a number without a table.
MenuTable& menu_table(int number) { return menu_tables().at(number - 1); }
