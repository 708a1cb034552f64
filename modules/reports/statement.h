// Financial statements: the accumulator language of the statement lines
// (the checks the layout screen applies, and its evaluation), the
// accumulator totals, the percentage columns, and the statement run, which
// walks a report's statement lines in sequence order and prints account,
// text and total lines through the output engine.
//
// The language. A statement line's accumulator list holds items separated
// by commas; its print control (on a line without an account) an
// expression. Read left to right as tokens: the operators + - * /, "=",
// numbers (digits with at most one decimal point, at most 12 characters)
// and names (any other run of characters up to a blank, an operator or
// "="; "%" may be part of one). Items:
//   +NAME -NAME *NAME /NAME   each value column's figure into the total of
//                             that column (a division by 0 makes it 0)
//   NAME=expression           the total set to the expression's value
// An expression is operands joined by operators, evaluated strictly from
// the left without precedence; a division by 0 leaves the running value
// as it is; a name that names no accumulator counts as 0.
//
// Names. A name written in a line names the accumulator of exactly that
// name; failing that, the first accumulator (in name order) whose name
// begins with it. A name never names an accumulator shorter than itself
// ("+TA" does not reach "T"), so that layouts shared by every company may
// abbreviate and still never hit a shorter name.
//
// Everything a run asks of the user goes through RunHooks (listing.h).
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dictionary.h"
#include "modules/reports/listing.h"

namespace statements {

// ---- Tokens ---------------------------------------------------------------------

struct Token {
  enum class Kind { kOperator, kEquals, kNumber, kName };
  Kind kind = Kind::kName;
  char op = 0;            // kOperator
  double number = 0;      // kNumber
  std::string name;       // kName
};
// false when a number has two decimal points or more than 12 characters.
bool tokenize(std::string_view text, std::vector<Token>& tokens);

// ---- The checks of the layout screen ------------------------------------------------

// Whether an item (one entry of an accumulator list, blanks removed) may
// stand in a list of the report whose accumulators are `record`.
bool item_check(std::string_view item, const AccumulatorRecord& record);
// Whether a text may stand in a print control.
bool print_check(std::string_view text, const AccumulatorRecord& record);

// ---- Totals -------------------------------------------------------------------------

constexpr int kTotalColumns = 16;   // one per report column position (0..14 used)
using Figures = std::array<double, kTotalColumns>;

// The totals of a run: one per used accumulator and the percentage base
// "%", sorted by name, all 0 at the start.
class Totals {
 public:
  explicit Totals(const AccumulatorRecord& record);
  // The totals a name written in a line names (the rule above), or null.
  Figures* find(std::string_view name);
  Figures& base() { return *find("%"); }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::vector<Figures> figures_;
};

// The figures of one line in its value columns.
struct LineFigures {
  Figures value{};
  std::array<bool, kTotalColumns> used{};   // the value columns
};

// An accumulator list applied to the totals (items of other forms are let
// be).
void apply_items(std::string_view list, const LineFigures& line, Totals& totals);
// The value of an expression for one column.
double evaluate(std::span<const Token> tokens, int column, Totals& totals);
// A print control evaluated into every value column of a line.
void evaluate_into(std::string_view expression, Totals& totals, LineFigures& line);

// A percentage: 0 when the denominator is 0, never above 99999.9.
double percentage(double numerator, double denominator);

// ---- The run ---------------------------------------------------------------------------

struct StatementRequest {
  const ReportHeader* header = nullptr;
  std::span<const FieldEntry> fields;     // the accounts' field list
  int field_count = 0;
  int detail_handle = 0;                  // Tlv4REPD.db, open
  const HeadingRecord* heading = nullptr; // the report's own; read when null and asked for
};

enum class StatementResult { kDone, kNotStarted, kNoLines, kAbandoned, kFailed };

StatementResult run_statement(const StatementRequest& request, reports::RunHooks& hooks);

}  // namespace statements
