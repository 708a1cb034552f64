/*
 * Holds the menus of the program as constant tables and finds lines in them. Five small
 * constructors, bar, pulldown, item, submenu and the separators, turn each table into a flat run
 * of MenuLine values. The nesting is carried by order alone: the bar titles come first, then one
 * pulldown for each title in the same order, each followed by its own entries. A submenu entry
 * names the table it opens by number, and that number is a position in kAllTables counted from 1.
 * The lookups below walk these arrays without changing them and answer with views or pointers into
 * them.
 */
#include "lib/menu_entries.h"

#include <array>

namespace {

using C = Command;
using L = MenuLine;

// The second value is shared by the line kinds: here it is the title's column, for a pulldown its
// width, for an entry its code. Titles start at column 2 and leave one blank between them, so the
// next column is column + text length + 1: "Transactions" at 12 has 12 letters, which puts
// "Journals" at 25. Changing a title's length means moving the ones after it. The alt letter is
// the one capitalised for it in the text, as the D of "PerioDic", because P already belongs to
// Posting.
constexpr L bar(int column, const char* text, char alt) { return {L::kBar, column, text, alt}; }
// Starts a new pulldown: the items and separators after it belong to it until the next pulldown
// line or the end of the table. The nth pulldown goes with the nth bar title, so the two must be
// added, removed or reordered together. The widths used below are at least two more than the
// longest text under them: "Physical Inventory" has 18 letters and its pulldown is 20 wide. A
// longer entry text may need a wider pulldown.
constexpr L pulldown(int width) { return {L::kPulldown, width}; }
// An entry that runs a program: command, text, hot letter, code, program,
// level, handler (kToCome, a name, or nullptr for the programs that have
// no handlers of ours), help topic.
constexpr L item(Command command, const char* text, char hot, int code, int program, int level,
                 const char* handler, int help = 0) {
  // The values follow the order of MenuLine's members, not of the parameters: the command comes
  // after the program, and help before the handler. Several are plain ints, so swapping two of
  // them would still compile. The 0 stands where submenu() puts its table number; tables count
  // from 1, so it names none. Codes number the entries within a pulldown and rise by 100 for each
  // further pulldown: Journals > Billing is the fifth entry of the fourth pulldown, hence 305. The
  // handler is only a string, so the compiler cannot catch a misspelt name.
  return {L::kItem, code, text, hot, 0, program, command, level, help, handler};
}
// An entry that opens submenu table `table`. Its level is what a module
// program started for it would ask.
constexpr L submenu(Command command, const char* text, char hot, int code, int table, int level) {
  // Same kind as item(), so the lookups find it like any other entry; what sets it apart is the
  // table number in the fifth place. Edit > Tables passes 108 and 2: 108 is its own code in table
  // 1, and 2 is the table it opens. Its level is not handed down, since the entries of the opened
  // table carry their own: Defaults is 3 here, while the password entry inside it is 6. Help and
  // handler are left out and take MenuLine's defaults.
  return {L::kItem, code, text, hot, table, kShell, command, level};
}
// Separators carry no code and are not counted in the numbering: in File, Copy is 2 and Status,
// after the separator, is 3.
constexpr L sep() { return {L::kSep}; }
// A kind of its own rather than a flag on kSep, so code that looks for separators has to test for
// both kinds.
constexpr L sep_full() { return {L::kSepFull}; }   // the separator runs to the last column

// Table 1, the main menu.
constexpr L kMain[] = {
    bar(2, "File", 'F'), bar(7, "Edit", 'E'), bar(12, "Transactions", 'T'),
    bar(25, "Journals", 'J'), bar(34, "Posting", 'P'), bar(42, "Reports", 'R'),
    bar(50, "PerioDic", 'D'),
    pulldown(14),
    item(C::kFileOpen, "Open", 'O', 1, kTlv41, 0, "company_open"),
    item(C::kFileCopy, "Copy", 'C', 2, kTlv41, 4, "company_copy"),
    sep(),
    item(C::kFileStatus, "Status", 'S', 3, kTlv41, 2, "file_status"),
    item(C::kFileBackup, "Backup", 'B', 4, kTlv41, 1, "file_backup"),
    item(C::kFileRestore, "Restore", 'R', 5, kTlv41, 1, "file_restore"),
    sep(),
    item(C::kFileImport, "Import", 'I', 6, kTlv41, 5, "file_import"),
    item(C::kFileConsolidate, "CoNsolidate", 'N', 7, kTlv41, 5, "file_consolidate"),
    item(C::kFileConvert, "ConVert", 'V', 8, kTlv41, 3, "file_convert"),
    sep(),
    item(C::kFileUtilities, "Utilities", 'U', 9, kTlv41, 1, "file_utilities"),
    sep(),
    item(C::kFileExit, "EXit", 'X', 10, kShell, 3, nullptr),
    pulldown(16),
    item(C::kEditAccounts, "Accounts", 'A', 101, kTlv41, 3, "edit_accounts"),
    item(C::kEditCustomers, "Customers", 'C', 102, kTlv41, 3, "edit_customers"),
    item(C::kEditVendors, "Vendors", 'V', 103, kTlv41, 3, "edit_vendors"),
    sep(),
    item(C::kEditProducts, "Products", 'P', 104, kTlv41, 3, "edit_products"),
    item(C::kEditServices, "Services", 'S', 105, kTlv41, 3, "edit_services"),
    sep(),
    item(C::kEditBillingCodes, "Billing Codes", 'B', 106, kTlv41, 3, "edit_billing_codes"),
    item(C::kEditPurchaseCodes, "PurcHase Codes", 'H', 107, kTlv41, 3, "edit_purchase_codes"),
    sep(),
    submenu(C::kEditTables, "Tables", 'T', 108, 2, 3),
    submenu(C::kEditDefaults, "Defaults", 'D', 109, 3, 3),
    pulldown(20),
    item(C::kTransactionsGeneralLedger, "General Ledger", 'G', 201, kTlv42, 3, nullptr),
    item(C::kTransactionsReceivables, "Receivables", 'R', 202, kTlv42, 3, nullptr),
    item(C::kTransactionsPayables, "Payables", 'P', 203, kTlv42, 3, nullptr),
    submenu(C::kTransactionsCash, "Cash", 'C', 204, 4, 3),
    sep(),
    submenu(C::kTransactionsBilling, "Billing", 'B', 205, 5, 3),
    submenu(C::kTransactionsPurchasing, "PurcHasing", 'H', 206, 6, 3),
    sep(),
    item(C::kTransactionsAssembly, "Assembly", 'A', 207, kTlv42, 3, nullptr),
    item(C::kTransactionsPhysicalInventory, "Physical Inventory", 'I', 208, kTlv42, 3, nullptr),
    sep(),
    submenu(C::kTransactionsRecurring, "RecurriNg", 'N', 209, 7, 3),
    pulldown(20),
    item(C::kJournalsGeneralLedger, "General Ledger", 'G', 301, kTlv43, 3, nullptr),
    item(C::kJournalsReceivables, "Receivables", 'R', 302, kTlv43, 3, nullptr),
    item(C::kJournalsPayables, "Payables", 'P', 303, kTlv43, 3, nullptr),
    submenu(C::kJournalsCash, "Cash", 'C', 304, 8, 3),
    sep(),
    item(C::kJournalsBilling, "Billing", 'B', 305, kTlv43, 3, nullptr),
    item(C::kJournalsPurchasing, "PurcHasing", 'H', 306, kTlv43, 3, nullptr),
    sep(),
    item(C::kJournalsAssembly, "Assembly", 'A', 307, kTlv43, 3, nullptr),
    item(C::kJournalsPhysicalInventory, "Physical Inventory", 'I', 308, kTlv43, 3, nullptr),
    pulldown(20),
    item(C::kPostingGeneralLedger, "General Ledger", 'G', 401, kTlv43, 3, nullptr),
    item(C::kPostingReceivables, "Receivables", 'R', 402, kTlv43, 3, nullptr),
    item(C::kPostingPayables, "Payables", 'P', 403, kTlv43, 3, nullptr),
    item(C::kPostingCash, "Cash", 'C', 404, kTlv43, 3, nullptr),
    sep(),
    item(C::kPostingBilling, "Billing", 'B', 405, kTlv43, 3, nullptr),
    item(C::kPostingPurchasing, "PurcHasing", 'H', 406, kTlv43, 3, nullptr),
    sep(),
    item(C::kPostingAssembly, "Assembly", 'A', 407, kTlv43, 3, nullptr),
    item(C::kPostingPhysicalInventory, "Physical Inventory", 'I', 408, kTlv43, 3, nullptr),
    pulldown(20),
    submenu(C::kReportsGeneralLedger, "General Ledger", 'L', 501, 9, 3),
    submenu(C::kReportsReceivables, "Receivables", 'R', 502, 10, 3),
    submenu(C::kReportsPayables, "Payables", 'P', 503, 11, 3),
    submenu(C::kReportsInventory, "Inventory", 'I', 504, 12, 3),
    sep(),
    item(C::kReportsReportGenerator, "ReporT Generator", 'T', 505, kTlv44, 3, "report_generator"),
    item(C::kReportsGraphics, "GraphicS", 'S', 506, kTlv44, 3, "graphics"),
    pulldown(16),
    submenu(C::kPeriodicGeneralLedger, "General Ledger", 'G', 601, 13, 3),
    submenu(C::kPeriodicReceivables, "Receivables", 'R', 602, 14, 3),
    submenu(C::kPeriodicPayables, "Payables", 'P', 603, 15, 3),
    submenu(C::kPeriodicInventory, "Inventory", 'I', 604, 16, 3),
};

// Table 2, Edit > Tables.
constexpr L kTables[] = {
    bar(2, "Tables", 'T'),
    pulldown(15),
    item(C::kTablesInterface, "Interface", 'I', 1, kTlv41, 4, "tables_interface"),
    item(C::kTablesMessages, "Messages", 'M', 2, kTlv41, 3, "tables_messages"),
    item(C::kTablesPrice, "Price", 'P', 3, kTlv41, 3, "tables_price"),
    item(C::kTablesTerms, "Terms", 'T', 4, kTlv41, 3, "tables_terms"),
    item(C::kTablesTax, "TaX", 'X', 5, kTlv41, 3, "tables_tax"),
};

// Table 3, Edit > Defaults.
constexpr L kDefaults[] = {
    bar(2, "Defaults", 'D'),
    pulldown(24),
    item(C::kDefaultsCompanyIdentification, "Company Identification", 'I', 1, kTlv41, 4, "defaults_company"),
    sep(),
    item(C::kDefaultsPeriods, "Periods", 'P', 2, kTlv41, 5, "defaults_periods"),
    item(C::kDefaultsLastNumbers, "Last Numbers", 'L', 3, kTlv41, 4, "defaults_last_numbers"),
    item(C::kDefaultsCostingMethod, "Costing Method", 'C', 4, kTlv41, 5, "defaults_costing"),
    item(C::kDefaultsStatementMessages, "Statement Messages", 'S', 5, kTlv41, 4, "defaults_statement_messages"),
    sep(),
    item(C::kDefaultsDefaultLookups, "Default LookUps", 'D', 6, kTlv41, 4, "defaults_lookups"),
    item(C::kDefaultsOpenNextYear, "Open Next Year", 'O', 7, kTlv41, 5, "defaults_open_next_year"),
    sep(),
    item(C::kDefaultsMonitorColors, "Monitor Colors", 'M', 8, kTlv41, 4, "defaults_colours"),
    item(C::kDefaultsPrinters, "PrinTers", 'T', 9, kTlv41, 4, "defaults_printers"),
    item(C::kDefaultsPasswordsControl, "PassWords/Control", 'W', 10, kTlv41, 6, "defaults_passwords"),
    item(C::kDefaultsFormsSetup, "Forms Setup", 'F', 11, kTlv41, 4, "defaults_forms"),
};

// Table 4, Transactions > Cash.
constexpr L kTransCash[] = {
    bar(2, "Entry", 'E'), bar(8, "Print", 'P'),
    pulldown(24),
    item(C::kCashReceipts, "Receipts", 'R', 1, kTlv42, 0, nullptr),
    item(C::kCashPayments, "Payments", 'P', 2, kTlv42, 0, nullptr),
    sep(),
    item(C::kCashCustomerAdjustment, "Customer Adjustment", 'C', 3, kTlv42, 0, nullptr),
    item(C::kCashVendorAdjustment, "Vendor   Adjustment", 'V', 4, kTlv42, 0, nullptr),
    sep(),
    item(C::kCashReconciliation, "ReconciliatioN", 'N', 5, kTlv42, 0, nullptr),
    pulldown(10),
    item(C::kCashPrintRegister, "Register", 'R', 101, kTlv43, 0, nullptr),
    item(C::kCashPrintChecks, "Checks", 'C', 102, kTlv43, 0, nullptr),
};

// Table 5, Transactions > Billing.
constexpr L kTransBilling[] = {
    bar(2, "Entry", 'E'), bar(8, "Print", 'P'),
    pulldown(22),
    item(C::kBillingInvoices, "Invoices", 'I', 1, kTlv42, 1, nullptr),
    item(C::kBillingBackorders, "Backorders", 'B', 2, kTlv42, 1, nullptr),
    item(C::kBillingSalesReturns, "Sales Returns", 'S', 3, kTlv42, 1, nullptr),
    sep(),
    item(C::kBillingSalesAnalysis, "Sales Analysis", 'A', 4, kTlv41, 4, "billing_sales_analysis"),
    item(C::kBillingPurgeSalesAnalysis, "Purge Sales Analysis", 'P', 5, kTlv42, 0, nullptr),
    pulldown(18),
    item(C::kBillingPrintInvoices, "Invoices", 'I', 101, kTlv43, 0, nullptr),
    item(C::kBillingPrintBackorderStatus, "Backorder Status", 'B', 102, kTlv43, 0, nullptr),
    item(C::kBillingPrintSalesReturns, "Sales Returns", 'S', 103, kTlv43, 0, nullptr),
};

// Table 6, Transactions > PurcHasing.
constexpr L kTransPurchasing[] = {
    bar(2, "Entry", 'E'), bar(8, "Print", 'P'),
    pulldown(22),
    item(C::kPurchasingPurchaseOrders, "Purchase Orders", 'P', 1, kTlv42, 0, nullptr),
    item(C::kPurchasingMerchandiseReceived, "Merchandise Received", 'M', 2, kTlv42, 0, nullptr),
    item(C::kPurchasingPurchaseReturns, "Purchase Returns", 'R', 3, kTlv42, 0, nullptr),
    pulldown(23),
    item(C::kPurchasingPrintPurchaseOrders, "Purchase Orders", 'P', 101, kTlv43, 0, nullptr),
    item(C::kPurchasingPrintPurchaseOrderStatus, "Purchase Order Status", 'S', 102, kTlv43, 0, nullptr),
    item(C::kPurchasingPrintMerchandiseReceived, "Merchandise Received", 'M', 103, kTlv43, 0, nullptr),
    item(C::kPurchasingPrintPurchaseReturns, "Purchase Returns", 'R', 104, kTlv43, 0, nullptr),
};

// Table 7, Transactions > RecurriNg.
constexpr L kTransRecurring[] = {
    bar(2, "Entry", 'E'), bar(8, "Generation", 'G'),
    pulldown(16),
    item(C::kRecurringGeneralLedger, "General Ledger", 'G', 1, kTlv42, 0, nullptr),
    item(C::kRecurringPayments, "Payments", 'P', 2, kTlv42, 0, nullptr),
    item(C::kRecurringInvoices, "Invoices", 'I', 3, kTlv42, 0, nullptr),
    pulldown(16),
    item(C::kRecurringGenerationGeneralLedger, "General Ledger", 'G', 101, kTlv42, 0, nullptr),
    item(C::kRecurringGenerationPayments, "Payments", 'P', 102, kTlv42, 0, nullptr),
    item(C::kRecurringGenerationInvoices, "Invoices", 'I', 103, kTlv42, 0, nullptr),
};

// Table 8, Journals > Cash.
constexpr L kJournalsCash[] = {
    bar(2, "Journals", 'J'),
    pulldown(22),
    item(C::kJournalsCashCashJournal, "Cash Journal", 'J', 1, kTlv43, 0, nullptr),
    item(C::kJournalsCashReceiptsReport, "Receipts Report", 'R', 2, kTlv43, 0, nullptr),
    item(C::kJournalsCashDisbursementsReport, "Disbursements Report", 'D', 3, kTlv43, 0, nullptr),
    sep(),
    item(C::kJournalsCashChecksToPrint, "Checks to Print", 'C', 4, kTlv43, 0, nullptr),
};

// Table 9, Reports > General Ledger (its separator runs to the last column).
constexpr L kReportsGl[] = {
    bar(2, "General Ledger", 'G'),
    pulldown(23),
    item(C::kReportsGlChartOfAccounts, "Chart of Accounts", 'C', 1, kTlv43, 0, nullptr),
    item(C::kReportsGlActivityReport, "Activity Report", 'A', 2, kTlv43, 0, nullptr),
    sep_full(),
    item(C::kReportsGlTrialBalance, "Trial Balance", 'T', 3, kTlv43, 0, nullptr),
    item(C::kReportsGlBalanceSheet, "Balance Sheet", 'B', 4, kTlv43, 0, nullptr),
    item(C::kReportsGlIncomeStatement, "Income Statement", 'I', 5, kTlv43, 0, nullptr),
};

// Table 10, Reports > Receivables.
constexpr L kReportsAr[] = {
    bar(2, "Receivables", 'R'),
    pulldown(13),
    item(C::kReportsArStatements, "Statements", 'S', 1, kTlv43, 0, nullptr),
    item(C::kReportsArAging, "Aging", 'A', 2, kTlv43, 0, nullptr),
    sep(),
    item(C::kReportsArDirectory, "Directory", 'D', 3, kTlv43, 0, nullptr),
    item(C::kReportsArLabels, "Labels", 'L', 4, kTlv43, 0, nullptr),
};

// Table 11, Reports > Payables.
constexpr L kReportsAp[] = {
    bar(2, "Payables", 'P'),
    pulldown(13),
    item(C::kReportsApStatements, "Statements", 'S', 1, kTlv43, 0, nullptr),
    item(C::kReportsApAging, "Aging", 'A', 2, kTlv43, 0, nullptr),
    sep(),
    item(C::kReportsApDirectory, "Directory", 'D', 3, kTlv43, 0, nullptr),
    item(C::kReportsApLabels, "Labels", 'L', 4, kTlv43, 0, nullptr),
    sep(),
    item(C::kReportsApPayments, "Payments", 'P', 5, kTlv43, 0, nullptr),
    item(C::kReportsAp1099s, "1099's", '1', 6, kTlv43, 0, nullptr),
};

// Table 12, Reports > Inventory.
constexpr L kReportsInv[] = {
    bar(2, "Inventory", 'I'), bar(12, "Assembly", 'A'),
    pulldown(23),
    item(C::kReportsInventoryProductListing, "Product Listing", 'P', 1, kTlv43, 0, nullptr),
    item(C::kReportsInventoryServiceListing, "Service Listing", 'S', 2, kTlv43, 0, nullptr),
    item(C::kReportsInventoryPriceList, "Price List", 'L', 3, kTlv43, 0, nullptr),
    item(C::kReportsInventoryPriceTable, "Price Table", 'T', 4, kTlv43, 0, nullptr),
    sep(),
    item(C::kReportsInventoryActivityReport, "Activity Report", 'A', 5, kTlv43, 0, nullptr),
    item(C::kReportsInventoryAlertReport, "Alert Report", 'R', 6, kTlv43, 0, nullptr),
    item(C::kReportsInventoryCountSheets, "Count Sheets", 'C', 7, kTlv43, 0, nullptr),
    pulldown(23),
    item(C::kReportsAssemblyAssemblyReport, "Assembly Report", 'A', 101, kTlv43, 0, nullptr),
    item(C::kReportsAssemblyComponentAnalysis, "Component Analysis", 'C', 102, kTlv43, 0, nullptr),
};

// Table 13, PerioDic > General Ledger.
constexpr L kPeriodicGl[] = {
    bar(2, "General Ledger", 'G'),
    pulldown(14),
    item(C::kPeriodicGlPeriodEnd, "Period End", 'P', 1, kTlv43, 0, nullptr),
    item(C::kPeriodicGlBudget, "Budget", 'B', 2, kTlv41, 4, "gl_budget"),
    item(C::kPeriodicGlYearEnd, "Year End", 'Y', 3, kTlv43, 0, nullptr),
};

// Table 14, PerioDic > Receivables.
constexpr L kPeriodicAr[] = {
    bar(2, "Receivables", 'R'),
    pulldown(26),
    item(C::kPeriodicArPeriodEnd, "Period End", 'P', 1, kTlv43, 0, nullptr),
    item(C::kPeriodicArGenerateFinanceCharges, "Generate Finance Charges", 'G', 2, kTlv43, 0, nullptr),
    sep(),
    item(C::kPeriodicArPrintForecast, "Print Forecast", 'F', 3, kTlv43, 0, nullptr),
    item(C::kPeriodicArForecastCalculation, "Forecast Calculation", 'C', 4, kTlv43, 0, nullptr),
    item(C::kPeriodicArPrintStatisticalYtd, "Print Statistical YTD", 'S', 5, kTlv43, 0, nullptr),
    item(C::kPeriodicArYearEnd, "Year End", 'Y', 6, kTlv43, 0, nullptr),
};

// Table 15, PerioDic > Payables.
constexpr L kPeriodicAp[] = {
    bar(2, "Payables", 'P'),
    pulldown(23),
    item(C::kPeriodicApPeriodEnd, "Period End", 'P', 1, kTlv43, 0, nullptr),
    sep(),
    item(C::kPeriodicApPrintForecast, "Print Forecast", 'F', 2, kTlv43, 0, nullptr),
    item(C::kPeriodicApForecastCalculation, "Forecast Calculation", 'C', 3, kTlv43, 0, nullptr),
    item(C::kPeriodicApPrintStatisticalYtd, "Print Statistical YTD", 'S', 4, kTlv43, 0, nullptr),
    item(C::kPeriodicApYearEnd, "Year End", 'Y', 5, kTlv43, 0, nullptr),
};

// Table 16, PerioDic > Inventory.
constexpr L kPeriodicInv[] = {
    bar(2, "Inventory", 'I'),
    pulldown(23),
    item(C::kPeriodicInventoryAssemblyAdjustment, "Assembly Adjustment", 'A', 1, kTlv41, 3, "assembly_adjustment"),
    item(C::kPeriodicInventoryPriceAssignment, "Price Assignment", 'P', 2, kTlv43, 4, nullptr),
    sep(),
    item(C::kPeriodicInventoryPrintForecast, "Print Forecast", 'F', 3, kTlv43, 4, nullptr),
    item(C::kPeriodicInventoryForecastCalculation, "Forecast Calculation", 'C', 4, kTlv43, 4, nullptr),
    item(C::kPeriodicInventoryPrintStatisticalYtd, "Print Statistical YTD", 'S', 5, kTlv43, 4, nullptr),
    item(C::kPeriodicInventoryYearEnd, "Year End", 'Y', 6, kTlv43, 4, nullptr),
};

// The order here is the table numbering: the array at index n is table n + 1, and the numbers
// given to submenu() above depend on it. Moving or inserting an array in the middle would make
// those entries open the wrong menu, so a new table belongs at the end, together with a larger
// kMenuTableCount. Too many arrays fail to compile, but too few would leave empty spans at the end
// without a message.
const std::array<std::span<const L>, kMenuTableCount> kAllTables = {
    kMain, kTables, kDefaults, kTransCash, kTransBilling, kTransPurchasing,
    kTransRecurring, kJournalsCash, kReportsGl, kReportsAr, kReportsAp,
    kReportsInv, kPeriodicGl, kPeriodicAr, kPeriodicAp, kPeriodicInv,
};

}  // namespace

// Answers an empty span for a number outside the tables, so a caller's loop simply does not run;
// that includes the 0 an ordinary item carries in its table place. The span refers to arrays that
// live as long as the program, so it can be kept.
std::span<const MenuLine> menu_table_lines(int table) {
  if (table < 1 || table > kMenuTableCount) return {};
  // The check above has ruled out 0 and negative numbers, which the cast would otherwise turn into
  // huge indexes. Table 13 reads index 12, kPeriodicGl.
  return kAllTables[size_t(table - 1)];
}

// A code means something only together with its table: code 1 is Open in table 1 and Interface in
// table 2.
const MenuLine* find_menu_entry(int table, int code) {
  // The test for an entry has to come with the comparison, because bars and pulldowns keep a
  // column or a width in the same member. Looking for code 2 in table 2 first meets the bar title
  // at column 2, which must be passed over to reach Messages.
  for (const MenuLine& line : menu_table_lines(table))
    if (line.is_entry() && line.value == code) return &line;
  // Reached for an unknown code and also for an unknown table, whose span is empty; the caller
  // cannot tell the two apart.
  return nullptr;
}

// Finds an entry by its command when the table is not known. Submenu entries are found too, and
// the table reported is then the one that holds the entry, not the one it opens: kEditTables gives
// 1, not 2.
const MenuLine* find_menu_entry(Command command, int* table) {
  // Counts from 1 up to and including kMenuTableCount, as menu_table_lines expects. Should two
  // entries share a command, the one in the lower table wins, and within a table the earlier one.
  for (int t = 1; t <= kMenuTableCount; ++t)
    for (const MenuLine& line : menu_table_lines(t))
      if (line.is_entry() && line.command == command) {
        // The caller may pass null when the entry alone is enough. The number matters to a caller
        // that goes on to use the code: kPeriodicGlBudget has code 2, which picks out Budget only
        // along with table 13.
        if (table) *table = t;
        // The loop variable is a reference, so this is the address of the line in its constant
        // table and not of a local copy; it stays valid after the return.
        return &line;
      }
  // Nothing has been written to *table here, so a caller must test the returned pointer before
  // reading it.
  return nullptr;
}
