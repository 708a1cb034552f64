// Listing reports: the value rules shared by every report and chart
// (stored fields, computed account columns, formulas), the selection
// conditions, the report columns with their print items and totals, and
// the listing run itself, which reads the primary file in key or sort
// order and writes through the output engine (output.h).
//
// Everything here is data: what the user must see (a question, a message,
// the output dialog) goes through RunHooks, which the report screen fills
// in and a batch run or a test replaces.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lib/dates.h"
#include "lib/dictionary.h"
#include "modules/reports/output.h"

namespace reports {

// ---- Currency formats ------------------------------------------------------------

struct CurrencyFormat {
  const char* narrow;   // Listing reports
  const char* wide;     // Financial reports and charts
  int scale;            // 0, 2 (hundreds) or 3 (thousands)
};
// Currency format 0..3 as stored (clamped).
const CurrencyFormat& currency_format(int stored);

// ---- Value rules ------------------------------------------------------------------

// The account record's period arrays: current year, last year, budget.
constexpr int kAcctCurrentOffset = 95;
constexpr int kAcctCurrentSlots = 19;
constexpr int kAcctLastYearOffset = 263;
constexpr int kAcctBudgetOffset = 383;
constexpr int kAcctYearSlots = 13;

// What computed account columns need of the company: the current period
// (the first slot of the Periods record ending on or after today, else
// slot 19) and the number of periods of the year.
struct PeriodContext {
  int current = kAcctCurrentSlots;
  int periods = kAcctYearSlots;
};
// From the General file's Periods record; the defaults when it cannot be read.
PeriodContext read_period_context(Date today);
PeriodContext period_context(std::span<const uint8_t> periods_record, Date today);

// The value of a computed-field spec ("CP", "LQ2", "BY-L", "TC-TL") over
// an account record. Every slot is clamped to its array.
double computed_account_value(std::string_view spec, std::span<const uint8_t> account,
                              const PeriodContext& periods);

// Whether a field is an amount in the report's currency: an amount format
// ("F") that is not a quantity (quantities keep four decimals).
bool is_currency_amount(const FieldEntry& field);

// The number of decimals products and sales-detail lines keep for an
// amount field (the record's own count; 0 counts as 1).
int record_decimals(int file_number, const FieldEntry& field, std::span<const uint8_t> record);

// The value rules: a field's value as a number for conditions, totals and
// formulas (texts, characters and dates give 0).
double field_value(const FieldEntry& field, int file_number, std::span<const uint8_t> record,
                   const PeriodContext& periods);

// ---- Selection --------------------------------------------------------------------

// The fields of the three conditions (null: no condition).
struct SelectionFields {
  const FieldEntry* condition[3] = {};
};
// Whether a record passes the selection record's conditions, joined by
// their links with And before Or. Only conditions that have a field take
// part; the link before a condition joins it to the one before it.
bool test_selection(std::span<const uint8_t> record, const SelectionRecord& selection,
                    const SelectionFields& fields);
// One condition on its own.
bool test_condition(std::span<const uint8_t> record, const FieldEntry& field,
                    std::string_view lower, std::string_view upper);

// ---- Report columns ------------------------------------------------------------------

enum class ColumnKind {
  kEmpty = 0, kFormula = 1, kStored = 2, kAmount = 3, kComputed = 4, kAmountFormula = 5,
  kPercentage = 6
};

struct ColumnWork {
  ColumnKind kind = ColumnKind::kEmpty;
  const FieldEntry* field = nullptr;
  std::string formula;
  std::string title;
  int split = 0;              // the column width when the title is split
  double value = 0;           // kinds 1, 4, 5, 6
  std::string text;           // products and sales-detail amounts, as text
  double subtotal = 0;
  double grand_total = 0;
  int item = -1;              // its print item
};

// The columns of a report, their print items and their totals.
class ReportColumns {
 public:
  // Builds the work records and print items of the header's columns
  // (numeric_format: the currency format's narrow or wide format).
  void prepare(const ReportHeader& header, std::span<const FieldEntry> fields, int count,
               int file_number, bool thousands);
  // Lays out positions and widths and splits long titles.
  void layout();
  // Works out kinds 1, 4 and 5 (and the text of products' amounts) for a record.
  void compute(std::span<const uint8_t> record, const PeriodContext& periods);
  void add_to_totals(std::span<const uint8_t> record);
  void clear_subtotals();

  std::span<const PrintItem> items() const { return items_; }
  std::span<const PrintItem> subtotal_items() const { return subtotal_items_; }
  std::span<const PrintItem> grand_total_items() const { return grand_items_; }
  const std::vector<ColumnWork>& columns() const { return work_; }
  // Where " Subtotal :" and " Grand Total :" stand (-1: no text).
  int total_text_position() const;
  // The column heading lines (upper: only when a title was split).
  bool has_upper_heading() const;
  std::string heading_line(bool upper) const;

 private:
  void build_total_items();
  double column_value(const ColumnWork& column, std::span<const uint8_t> record) const;

  std::vector<ColumnWork> work_;
  std::vector<PrintItem> items_;
  std::vector<PrintItem> subtotal_items_;
  std::vector<PrintItem> grand_items_;
  std::span<const FieldEntry> fields_;
  int count_ = 0;
  int file_number_ = 0;
  CurrencyFormat currency_{};
  PeriodContext periods_{};
};

// ---- The run --------------------------------------------------------------------------

enum class RunResult {
  kDone,            // finished and handed to its destination
  kNotStarted,      // the file could not be opened, the output was cancelled
  kEmpty,           // the primary file has no records (720)
  kNothingSelected, // no record passed (721)
  kAbandoned,       // Escape, and the user confirmed
  kFailed,          // a read or write failed; the message was shown
};

// What a run asks of the user. The report screen gives the real ones.
class RunHooks {
 public:
  virtual ~RunHooks() = default;
  // The output dialog: 0 ready (request filled), 27 cancelled.
  virtual int ask_output(OutputSettings& settings, OutputRequest& request) = 0;
  // Called once the engine is open (the viewer, the progress window).
  virtual void output_opened(OutputEngine& engine) {}
  virtual void output_closed() {}
  // Escape waiting (the keyboard is polled once per record).
  virtual bool escape_pressed() { return false; }
  // Question 289: true stops the run.
  virtual bool confirm_stop() { return true; }
  virtual void show_message(int number) {}
  virtual void show_status(int status) {}
  virtual void show_file_in_use(int file_number) {}
};

struct ListingRequest {
  const ReportHeader* header = nullptr;
  const SelectionRecord* selection = nullptr;
  const FieldEntry* subtotal_field = nullptr;      // none: key order
  const FieldEntry* second_sort_field = nullptr;
  std::span<const FieldEntry> fields;
  int field_count = 0;
  // The report's own heading (own heading Yes); the run reads it when
  // null and the detail file is given.
  const HeadingRecord* heading = nullptr;
  int detail_handle = 0;
};

RunResult run_listing(const ListingRequest& request, RunHooks& hooks);

// Lines and records of the last run (for the progress window and tests).
struct RunCounts {
  long records_read = 0;
  long lines_printed = 0;
};
const RunCounts& last_run_counts();

}  // namespace reports
