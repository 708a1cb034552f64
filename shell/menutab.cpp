#include "shell/menutab.h"

#include <array>

namespace {

using L = MenuLine;

constexpr L bar(int column, const char* text, char alt) { return {L::kBar, column, text, alt}; }
constexpr L pulldown(int width) { return {L::kPulldown, width}; }
constexpr L item(const char* text, char hot, int command, int program) {
  return {L::kItem, command, text, hot, 0, program};
}
constexpr L submenu(const char* text, char hot, int command, int table) {
  return {L::kItem, command, text, hot, table, 0};
}
constexpr L sep() { return {L::kSep}; }
constexpr L sep_full() { return {L::kSepFull}; }

// Table 1, the main menu.
constexpr L kMain[] = {
    bar(2, "File", 'F'), bar(7, "Edit", 'E'), bar(12, "Transactions", 'T'),
    bar(25, "Journals", 'J'), bar(34, "Posting", 'P'), bar(42, "Reports", 'R'),
    bar(50, "PerioDic", 'D'),
    pulldown(14),
    item("Open", 'O', 1, 1), item("Copy", 'C', 2, 1), sep(),
    item("Status", 'S', 3, 1), item("Backup", 'B', 4, 1), item("Restore", 'R', 5, 1), sep(),
    item("Import", 'I', 6, 1), item("CoNsolidate", 'N', 7, 1), item("ConVert", 'V', 8, 1), sep(),
    item("Utilities", 'U', 9, 1), sep(),
    item("EXit", 'X', 10, 0),
    pulldown(16),
    item("Accounts", 'A', 101, 1), item("Customers", 'C', 102, 1), item("Vendors", 'V', 103, 1), sep(),
    item("Products", 'P', 104, 1), item("Services", 'S', 105, 1), sep(),
    item("Billing Codes", 'B', 106, 1), item("PurcHase Codes", 'H', 107, 1), sep(),
    submenu("Tables", 'T', 108, 2), submenu("Defaults", 'D', 109, 3),
    pulldown(20),
    item("General Ledger", 'G', 201, 2), item("Receivables", 'R', 202, 2),
    item("Payables", 'P', 203, 2), submenu("Cash", 'C', 204, 4), sep(),
    submenu("Billing", 'B', 205, 5), submenu("PurcHasing", 'H', 206, 6), sep(),
    item("Assembly", 'A', 207, 2), item("Physical Inventory", 'I', 208, 2), sep(),
    submenu("RecurriNg", 'N', 209, 7),
    pulldown(20),
    item("General Ledger", 'G', 301, 3), item("Receivables", 'R', 302, 3),
    item("Payables", 'P', 303, 3), submenu("Cash", 'C', 304, 8), sep(),
    item("Billing", 'B', 305, 3), item("PurcHasing", 'H', 306, 3), sep(),
    item("Assembly", 'A', 307, 3), item("Physical Inventory", 'I', 308, 3),
    pulldown(20),
    item("General Ledger", 'G', 401, 3), item("Receivables", 'R', 402, 3),
    item("Payables", 'P', 403, 3), item("Cash", 'C', 404, 3), sep(),
    item("Billing", 'B', 405, 3), item("PurcHasing", 'H', 406, 3), sep(),
    item("Assembly", 'A', 407, 3), item("Physical Inventory", 'I', 408, 3),
    pulldown(20),
    submenu("General Ledger", 'L', 501, 9), submenu("Receivables", 'R', 502, 10),
    submenu("Payables", 'P', 503, 11), submenu("Inventory", 'I', 504, 12), sep(),
    item("ReporT Generator", 'T', 505, 4), item("GraphicS", 'S', 506, 4),
    pulldown(16),
    submenu("General Ledger", 'G', 601, 13), submenu("Receivables", 'R', 602, 14),
    submenu("Payables", 'P', 603, 15), submenu("Inventory", 'I', 604, 16),
};

// Table 2, Edit > Tables.
constexpr L kTables[] = {
    bar(2, "Tables", 'T'),
    pulldown(15),
    item("Interface", 'I', 1, 1), item("Messages", 'M', 2, 1), item("Price", 'P', 3, 1),
    item("Terms", 'T', 4, 1), item("TaX", 'X', 5, 1),
};

// Table 3, Edit > Defaults.
constexpr L kDefaults[] = {
    bar(2, "Defaults", 'D'),
    pulldown(24),
    item("Company Identification", 'I', 1, 1), sep(),
    item("Periods", 'P', 2, 1), item("Last Numbers", 'L', 3, 1), item("Costing Method", 'C', 4, 1),
    item("Statement Messages", 'S', 5, 1), sep(),
    item("Default LookUps", 'D', 6, 1), item("Open Next Year", 'O', 7, 1), sep(),
    item("Monitor Colors", 'M', 8, 1), item("PrinTers", 'T', 9, 1),
    item("PassWords/Control", 'W', 10, 1), item("Forms Setup", 'F', 11, 1),
};

// Table 4, Transactions > Cash.
constexpr L kTransCash[] = {
    bar(2, "Entry", 'E'), bar(8, "Print", 'P'),
    pulldown(24),
    item("Receipts", 'R', 1, 2), item("Payments", 'P', 2, 2), sep(),
    item("Customer Adjustment", 'C', 3, 2), item("Vendor   Adjustment", 'V', 4, 2), sep(),
    item("ReconciliatioN", 'N', 5, 2),
    pulldown(10),
    item("Register", 'R', 101, 3), item("Checks", 'C', 102, 3),
};

// Table 5, Transactions > Billing.
constexpr L kTransBilling[] = {
    bar(2, "Entry", 'E'), bar(8, "Print", 'P'),
    pulldown(22),
    item("Invoices", 'I', 1, 2), item("Backorders", 'B', 2, 2), item("Sales Returns", 'S', 3, 2), sep(),
    item("Sales Analysis", 'A', 4, 1), item("Purge Sales Analysis", 'P', 5, 2),
    pulldown(18),
    item("Invoices", 'I', 101, 3), item("Backorder Status", 'B', 102, 3),
    item("Sales Returns", 'S', 103, 3),
};

// Table 6, Transactions > PurcHasing.
constexpr L kTransPurchasing[] = {
    bar(2, "Entry", 'E'), bar(8, "Print", 'P'),
    pulldown(22),
    item("Purchase Orders", 'P', 1, 2), item("Merchandise Received", 'M', 2, 2),
    item("Purchase Returns", 'R', 3, 2),
    pulldown(23),
    item("Purchase Orders", 'P', 101, 3), item("Purchase Order Status", 'S', 102, 3),
    item("Merchandise Received", 'M', 103, 3), item("Purchase Returns", 'R', 104, 3),
};

// Table 7, Transactions > RecurriNg.
constexpr L kTransRecurring[] = {
    bar(2, "Entry", 'E'), bar(8, "Generation", 'G'),
    pulldown(16),
    item("General Ledger", 'G', 1, 2), item("Payments", 'P', 2, 2), item("Invoices", 'I', 3, 2),
    pulldown(16),
    item("General Ledger", 'G', 101, 2), item("Payments", 'P', 102, 2), item("Invoices", 'I', 103, 2),
};

// Table 8, Journals > Cash.
constexpr L kJournalsCash[] = {
    bar(2, "Journals", 'J'),
    pulldown(22),
    item("Cash Journal", 'J', 1, 3), item("Receipts Report", 'R', 2, 3),
    item("Disbursements Report", 'D', 3, 3), sep(),
    item("Checks to Print", 'C', 4, 3),
};

// Table 9, Reports > General Ledger (its separator runs to the last column).
constexpr L kReportsGl[] = {
    bar(2, "General Ledger", 'G'),
    pulldown(23),
    item("Chart of Accounts", 'C', 1, 3), item("Activity Report", 'A', 2, 3), sep_full(),
    item("Trial Balance", 'T', 3, 3), item("Balance Sheet", 'B', 4, 3),
    item("Income Statement", 'I', 5, 3),
};

// Table 10, Reports > Receivables.
constexpr L kReportsAr[] = {
    bar(2, "Receivables", 'R'),
    pulldown(13),
    item("Statements", 'S', 1, 3), item("Aging", 'A', 2, 3), sep(),
    item("Directory", 'D', 3, 3), item("Labels", 'L', 4, 3),
};

// Table 11, Reports > Payables.
constexpr L kReportsAp[] = {
    bar(2, "Payables", 'P'),
    pulldown(13),
    item("Statements", 'S', 1, 3), item("Aging", 'A', 2, 3), sep(),
    item("Directory", 'D', 3, 3), item("Labels", 'L', 4, 3), sep(),
    item("Payments", 'P', 5, 3), item("1099's", '1', 6, 3),
};

// Table 12, Reports > Inventory.
constexpr L kReportsInv[] = {
    bar(2, "Inventory", 'I'), bar(12, "Assembly", 'A'),
    pulldown(23),
    item("Product Listing", 'P', 1, 3), item("Service Listing", 'S', 2, 3),
    item("Price List", 'L', 3, 3), item("Price Table", 'T', 4, 3), sep(),
    item("Activity Report", 'A', 5, 3), item("Alert Report", 'R', 6, 3),
    item("Count Sheets", 'C', 7, 3),
    pulldown(23),
    item("Assembly Report", 'A', 101, 3), item("Component Analysis", 'C', 102, 3),
};

// Table 13, PerioDic > General Ledger.
constexpr L kPeriodicGl[] = {
    bar(2, "General Ledger", 'G'),
    pulldown(14),
    item("Period End", 'P', 1, 3), item("Budget", 'B', 2, 1), item("Year End", 'Y', 3, 3),
};

// Table 14, PerioDic > Receivables.
constexpr L kPeriodicAr[] = {
    bar(2, "Receivables", 'R'),
    pulldown(26),
    item("Period End", 'P', 1, 3), item("Generate Finance Charges", 'G', 2, 3), sep(),
    item("Print Forecast", 'F', 3, 3), item("Forecast Calculation", 'C', 4, 3),
    item("Print Statistical YTD", 'S', 5, 3), item("Year End", 'Y', 6, 3),
};

// Table 15, PerioDic > Payables.
constexpr L kPeriodicAp[] = {
    bar(2, "Payables", 'P'),
    pulldown(23),
    item("Period End", 'P', 1, 3), sep(),
    item("Print Forecast", 'F', 2, 3), item("Forecast Calculation", 'C', 3, 3),
    item("Print Statistical YTD", 'S', 4, 3), item("Year End", 'Y', 5, 3),
};

// Table 16, PerioDic > Inventory.
constexpr L kPeriodicInv[] = {
    bar(2, "Inventory", 'I'),
    pulldown(23),
    item("Assembly Adjustment", 'A', 1, 1), item("Price Assignment", 'P', 2, 3), sep(),
    item("Print Forecast", 'F', 3, 3), item("Forecast Calculation", 'C', 4, 3),
    item("Print Statistical YTD", 'S', 5, 3), item("Year End", 'Y', 6, 3),
};

const std::array<std::span<const L>, 16> kAllTables = {
    kMain, kTables, kDefaults, kTransCash, kTransBilling, kTransPurchasing,
    kTransRecurring, kJournalsCash, kReportsGl, kReportsAr, kReportsAp,
    kReportsInv, kPeriodicGl, kPeriodicAr, kPeriodicAp, kPeriodicInv,
};

// Keyboard scan codes of the letters A-Z.
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

std::string padded(const char* text, int width) {
  std::string s = " ";
  s += text;
  if (static_cast<int>(s.size()) < width) s.append(width - s.size(), ' ');
  return s;
}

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
    for (size_t i = 0; i < kAllTables.size(); ++i)
      all.push_back(build_menu_table(static_cast<int>(i + 1), kAllTables[i]));
    return all;
  }();
  return tables;
}

MenuTable& menu_table(int number) { return menu_tables().at(number - 1); }
