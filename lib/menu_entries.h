// The one registry of menu entries: the sixteen menu tables of the shell,
// one row per entry, with everything that is known about the entry: its
// table (the list it stands in), its command code, its name, its text and
// hot letter, the program that runs it, the password level that program's
// pre-check asks for, the help topic of its screen and the handler the
// program runs. The shell builds its menus and chooses the program from
// these rows (shell/menutab.h, shell/dispatch.h); a module program takes
// the level and the handler of the row it was started for
// (modules/start/startup.h). Nothing else lists entries.
//
// Table 1 is the main menu; tables 2-16 are the submenus that take the
// place of the main bar while they are open. A table's lines are its bar
// entries, then its pulldowns, each with its width, entries and separators.
// A pulldown entry's command code is 100 * (pulldown - 1) + its row among
// the entries that are not separators.
//
// Handlers: a handler is named, not pointed at, so that the shell links
// none of the screens: the build turns the names into the module
// programs' table of functions (tools/mkhandlers: generated/
// entry_handlers.cpp). A handler is `int name()` with no arguments (the
// module's state is in g_module, lib/module.h); it answers
// 29004 when the user cancelled. An entry whose screen is still to come
// names kToCome.
#pragma once
#include <cstdint>
#include <span>

// The programs of the program directory (the shell runs one per entry).
enum ProgramIndex { kBtrieve = 0, kTlv41 = 1, kTlv42 = 2, kTlv43 = 3, kTlv44 = 4 };
constexpr int kShell = 0;   // the program column of the shell's own entries and of submenus

// The named commands: one per entry.
enum class Command : uint8_t {
  kNone,
  // Table 1
  kFileOpen,
  kFileCopy,
  kFileStatus,
  kFileBackup,
  kFileRestore,
  kFileImport,
  kFileConsolidate,
  kFileConvert,
  kFileUtilities,
  kFileExit,
  kEditAccounts,
  kEditCustomers,
  kEditVendors,
  kEditProducts,
  kEditServices,
  kEditBillingCodes,
  kEditPurchaseCodes,
  kEditTables,
  kEditDefaults,
  kTransactionsGeneralLedger,
  kTransactionsReceivables,
  kTransactionsPayables,
  kTransactionsCash,
  kTransactionsBilling,
  kTransactionsPurchasing,
  kTransactionsAssembly,
  kTransactionsPhysicalInventory,
  kTransactionsRecurring,
  kJournalsGeneralLedger,
  kJournalsReceivables,
  kJournalsPayables,
  kJournalsCash,
  kJournalsBilling,
  kJournalsPurchasing,
  kJournalsAssembly,
  kJournalsPhysicalInventory,
  kPostingGeneralLedger,
  kPostingReceivables,
  kPostingPayables,
  kPostingCash,
  kPostingBilling,
  kPostingPurchasing,
  kPostingAssembly,
  kPostingPhysicalInventory,
  kReportsGeneralLedger,
  kReportsReceivables,
  kReportsPayables,
  kReportsInventory,
  kReportsReportGenerator,
  kReportsGraphics,
  kPeriodicGeneralLedger,
  kPeriodicReceivables,
  kPeriodicPayables,
  kPeriodicInventory,
  // Table 2
  kTablesInterface,
  kTablesMessages,
  kTablesPrice,
  kTablesTerms,
  kTablesTax,
  // Table 3
  kDefaultsCompanyIdentification,
  kDefaultsPeriods,
  kDefaultsLastNumbers,
  kDefaultsCostingMethod,
  kDefaultsStatementMessages,
  kDefaultsDefaultLookups,
  kDefaultsOpenNextYear,
  kDefaultsMonitorColors,
  kDefaultsPrinters,
  kDefaultsPasswordsControl,
  kDefaultsFormsSetup,
  // Table 4
  kCashReceipts,
  kCashPayments,
  kCashCustomerAdjustment,
  kCashVendorAdjustment,
  kCashReconciliation,
  kCashPrintRegister,
  kCashPrintChecks,
  // Table 5
  kBillingInvoices,
  kBillingBackorders,
  kBillingSalesReturns,
  kBillingSalesAnalysis,
  kBillingPurgeSalesAnalysis,
  kBillingPrintInvoices,
  kBillingPrintBackorderStatus,
  kBillingPrintSalesReturns,
  // Table 6
  kPurchasingPurchaseOrders,
  kPurchasingMerchandiseReceived,
  kPurchasingPurchaseReturns,
  kPurchasingPrintPurchaseOrders,
  kPurchasingPrintPurchaseOrderStatus,
  kPurchasingPrintMerchandiseReceived,
  kPurchasingPrintPurchaseReturns,
  // Table 7
  kRecurringGeneralLedger,
  kRecurringPayments,
  kRecurringInvoices,
  kRecurringGenerationGeneralLedger,
  kRecurringGenerationPayments,
  kRecurringGenerationInvoices,
  // Table 8
  kJournalsCashCashJournal,
  kJournalsCashReceiptsReport,
  kJournalsCashDisbursementsReport,
  kJournalsCashChecksToPrint,
  // Table 9
  kReportsGlChartOfAccounts,
  kReportsGlActivityReport,
  kReportsGlTrialBalance,
  kReportsGlBalanceSheet,
  kReportsGlIncomeStatement,
  // Table 10
  kReportsArStatements,
  kReportsArAging,
  kReportsArDirectory,
  kReportsArLabels,
  // Table 11
  kReportsApStatements,
  kReportsApAging,
  kReportsApDirectory,
  kReportsApLabels,
  kReportsApPayments,
  kReportsAp1099s,
  // Table 12
  kReportsInventoryProductListing,
  kReportsInventoryServiceListing,
  kReportsInventoryPriceList,
  kReportsInventoryPriceTable,
  kReportsInventoryActivityReport,
  kReportsInventoryAlertReport,
  kReportsInventoryCountSheets,
  kReportsAssemblyAssemblyReport,
  kReportsAssemblyComponentAnalysis,
  // Table 13
  kPeriodicGlPeriodEnd,
  kPeriodicGlBudget,
  kPeriodicGlYearEnd,
  // Table 14
  kPeriodicArPeriodEnd,
  kPeriodicArGenerateFinanceCharges,
  kPeriodicArPrintForecast,
  kPeriodicArForecastCalculation,
  kPeriodicArPrintStatisticalYtd,
  kPeriodicArYearEnd,
  // Table 15
  kPeriodicApPeriodEnd,
  kPeriodicApPrintForecast,
  kPeriodicApForecastCalculation,
  kPeriodicApPrintStatisticalYtd,
  kPeriodicApYearEnd,
  // Table 16
  kPeriodicInventoryAssemblyAdjustment,
  kPeriodicInventoryPriceAssignment,
  kPeriodicInventoryPrintForecast,
  kPeriodicInventoryForecastCalculation,
  kPeriodicInventoryPrintStatisticalYtd,
  kPeriodicInventoryYearEnd,
};

// The handler of the entries whose screens are still to come: it says so
// (message 1920) and answers 29004, so that nothing counts as done.
inline constexpr const char* kToCome = "screen_to_come";

// One line of a menu table.
struct MenuLine {
  enum Kind : uint8_t { kBar, kPulldown, kItem, kSep, kSepFull } kind;
  int value = 0;            // bar: screen column; pulldown: width; item: command code
  const char* text = nullptr;
  char hot = 0;             // bar: Alt letter; item: hot letter
  int opens = 0;            // item: the submenu table it opens, or 0
  int program = 0;          // item: kTlv41..kTlv44, kShell for EXit and submenus
  Command command = Command::kNone;
  int level = 0;            // item: the level the program's pre-check asks (0: none)
  int help = 0;             // item: the help topic of its screen (0: none)
  const char* handler = nullptr;   // item: the function the program runs, or none

  bool is_entry() const { return kind == kItem; }
};

constexpr int kMenuTableCount = 16;

// The lines of table `table` (1-16; empty outside).
std::span<const MenuLine> menu_table_lines(int table);

// The entry with a command code in a table, or null.
const MenuLine* find_menu_entry(int table, int code);
// The entry of a command (its table in *table when given), or null.
const MenuLine* find_menu_entry(Command command, int* table = nullptr);

// The function an entry's handler names, in the module programs: null
// when it names none. Defined by the handler table the build writes from
// these rows (generated/entry_handlers.cpp), which only the module
// programs link.
using EntryHandler = int (*)();
EntryHandler entry_handler(const MenuLine& entry);
