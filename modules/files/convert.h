// File > ConVert: a company kept by version 3 (version3.h) becomes a new
// company of this version: accounts, customers, vendors, products, open
// items, general-ledger entries, settings, tables, passwords, purchase
// orders and report definitions.
//
// Invariants:
// 1. The old directory is only read until the new company stands in the
//    company list; then exactly the old files that were read and converted
//    are deleted (a report that could not be converted stays, and is named).
// 2. Any failure before that removes what the run made in the new
//    directory (and the directory when the run made it), nothing else.
// 3. Every old text is copied bounded by its field; a value the new record
//    cannot hold (a level outside 1..9, a date that is no day, a figure too
//    large for its whole number) fails the table's converter with its
//    message; a pack size of 0 becomes 1.
// 4. The next year is opened by open_next_year (lib/general.h), the same
//    routine as Defaults > Open Next Year.
// 5. Converted passwords fill all six levels or none: a level left blank
//    by the old data takes the nearest lower password, the levels above
//    the last old one the highest, so that no level lets any text pass.
//
// Conversion is the work without screens, step by step in the order the
// screen runs them; file_convert() is the menu entry (forms 314 and 315).
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/general.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "modules/files/version3.h"
#include "modules/files/wholefile.h"

namespace convert {

constexpr int kFinished = 29005;       // ran to its end, or stopped with a message
constexpr int kFieldWrong = 29008;     // a field is wrong; the cursor goes to it
constexpr int kNotConverted = 29004;   // the menu entry's answer unless the conversion finished

// Messages and notices.
constexpr int kNoticeSettings = Res(7);
constexpr int kNoticeAccounts = Res(8);
constexpr int kNoticeCustomers = Res(9);
constexpr int kNoticeVendors = Res(10);
constexpr int kNoticeProducts = Res(11);
constexpr int kNoticeLedger = Res(12);
constexpr int kNoticeReceivables = Res(13);
constexpr int kNoticePayables = Res(14);
constexpr int kNoticePurchases = Res(15);
constexpr int kNoticeReports = Res(118);
constexpr int kNoticeCreating = Res(177);
constexpr int kMsgOtherProduct = Res(567);
constexpr int kMsgGeneralNotOpened = Res(575);
constexpr int kMsgEntryFilesNotOpened = Res(586);
constexpr int kMsgReceivablesNotOpened = Res(590);
constexpr int kMsgPayablesNotOpened = Res(591);
constexpr int kMsgNothingToConvert = Res(716);
constexpr int kMsgDirectoryMissing = Res(838);
constexpr int kMsgCompanyNotCreated = Res(840);
constexpr int kMsgDirectoryNotMade = Res(844);
constexpr int kMsgCompanyThere = Res(850);
constexpr int kMsgStopped = Res(851);
constexpr int kMsgSettingsFailed = Res(852);
constexpr int kMsgAccountsFailed = Res(853);
constexpr int kMsgCustomersFailed = Res(854);
constexpr int kMsgVendorsFailed = Res(855);
constexpr int kMsgProductsFailed = Res(856);
constexpr int kMsgLedgerFailed = Res(857);
constexpr int kMsgReceivablesFailed = Res(858);
constexpr int kMsgPayablesFailed = Res(859);
constexpr int kMsgSettingsNotOpened = Res(860);
constexpr int kMsgEntryNumber = Res(875);
constexpr int kMsgTooManyTaxRates = Res(876);
constexpr int kMsgEntryOutsideYear = Res(955);
constexpr int kMsgEntryInClosedPeriod = Res(956);
constexpr int kMsgBankAccountMissing = Res(995);
constexpr int kMsgFinished = Res(2730);
constexpr int kMsgClosedPeriods = Res(2731);
// Lines of the progress window: a text and the name it concerns.
constexpr int kLineCounts = Res(2740);        // key and data file differ
constexpr int kLineRecord = Res(2741);        // a record that cannot be converted
constexpr int kLineReportName = Res(2742);    // a report name another company uses
constexpr int kLineReportFailed = Res(2743);  // a report that cannot be converted
constexpr int kLineInsertFailed = Res(2744);  // a record the new file refused

// What a run shows while it works.
struct Progress {
  std::function<void(int notice)> notice;                       // a wait notice
  std::function<void(int text, std::string_view name)> line;    // a progress line
};

// The passwords of levels 1..6 made of the old five (see invariant 5).
std::array<std::string, kPasswordLevels> converted_passwords(const std::array<std::string, 5>& old);

class Conversion {
 public:
  explicit Conversion(Progress progress = {});
  ~Conversion();
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Each step answers 0 or the message that stopped it; status() is the
  // record-manager status behind a failure (to be shown first), when there
  // is one.
  int check_old(std::string_view directory);   // 838, 716, 567
  int check_new(std::string_view directory);   // 838 (its parent is missing)
  int read_old_settings();                      // 860
  // Makes the directory (844), refuses one that holds a company or other
  // system files (850), creates files 1-45 and the settings records (840).
  int create_company();
  // Marks periods 1..closed as closed (2731 outside 0..the number of
  // periods) and, when all are closed, opens the next year.
  int close_periods(int closed);
  // Files 05, 07, 09, 11 hold no live entry (851); every old ledger line
  // lies in the fiscal year (955) and not in a closed period (956).
  int check_old_entries();
  // The converters, in their order (the failing one's message).
  int convert_tables();
  // The bank account, the company-list entry, the reports, and the old
  // files' deletion. 0, or the list entry's status (then nothing stays).
  int finish();
  // Removes what the run made (also done when the object goes unfinished).
  void abandon();

  int status() const { return status_; }
  v3::Family family() const { return family_; }
  const std::string& old_directory() const { return old_; }
  const std::string& new_directory() const { return new_; }
  // The name the company list gets: the old name's first 18 characters,
  // "TVO CONVERT" when it is blank.
  std::string list_name() const;
  int period_count() const { return period_count_; }
  bool next_year_opened() const { return next_year_; }
  bool too_many_tax_rates() const { return tax_rates_.size() > kMaxTaxRates; }
  bool bank_account_missing() const { return bank_missing_; }
  const std::vector<std::string>& kept_reports() const { return kept_reports_; }
  bool finished() const { return finished_; }

 private:
  static constexpr size_t kMaxTaxRates = 100;
  int fail(int message, int status = 0);
  void line(int text, std::string_view name) const;
  void notice(int number) const;
  // Reads an old table: 0, or the message of its key file, its data file,
  // or (files that disagree) the converter's.
  int read(int table, v3::Table& t);

  // The frame of the converters that make one new record of each old one:
  // reads the old table, opens the target file, builds each live record
  // (build answers false for one that cannot be converted) and inserts it,
  // in batches; a record whose key is taken already replaces the stored
  // one when replace says so.
  struct Target {
    int table, file, length, failed, not_opened;
  };
  using Build = std::function<bool(const v3::Table::Record& record, std::span<uint8_t> out)>;
  using Replace = std::function<bool(std::span<const uint8_t> built)>;
  int convert_records(const Target& target, const Build& build, const Replace& replace = {});

  int convert_accounts();
  int convert_parties(bool vendors);
  int convert_customers();
  int convert_vendors();
  int convert_products();
  int convert_open_items(bool payables);
  int convert_receivables();
  int convert_payables();
  int convert_ledger();
  int convert_settings();
  int convert_purchases();
  void convert_reports();
  void mark_bank_account();
  std::string terms_code(float percent, int discount_days, int due_days);
  std::string tax_code(float rate);
  int delete_old_files();

  Progress progress_;
  std::string old_, new_;
  std::optional<std::string> saved_company_;   // the company directory before the run
  v3::Family family_ = v3::Family::kNone;
  v3::Settings settings_;
  CreatedFiles created_;
  bool finished_ = false;
  int status_ = 0;
  int period_count_ = 0;
  int closed_periods_ = 0;
  bool next_year_ = false;
  bool bank_missing_ = false;
  std::vector<float> tax_rates_;
  std::map<std::tuple<float, int, int>, std::string> terms_;
  RecordFile terms_file_;
  int next_terms_ = 1;
  std::vector<int> read_tables_;
  std::vector<std::string> kept_reports_, converted_reports_;
};

}  // namespace convert

// File > ConVert (forms 314 and 315): 29005 when a conversion finished,
// 29004 otherwise (so that under the conversion gate the gate stays
// closed). Under the gate the new directory becomes the company directory;
// with a company open it stays open.
int file_convert();
