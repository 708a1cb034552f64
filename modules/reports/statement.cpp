// Financial statements: the accumulator language and the statement run
// (see statement.h).
#include "modules/reports/statement.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "generated/records.h"
#include "lib/dates.h"
#include "lib/general.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "lib/resnum.h"

namespace statements {

namespace {

// Runs a financial statement: it walks the report's detail lines in key order, prints them through
// the output engine and keeps named totals for each column. tokenize cuts the accumulator language
// into tokens, on which both the checks and the evaluation work. Lines with an account number read
// that account and change the totals through apply_items; the other lines print text or work out
// figures from the totals. A figure therefore depends on the lines before it. The print items hold
// pointers to the run's own fields, which must be filled before a line is printed.
constexpr size_t kLongestNumber = 12;
// The upper cap that percentage() puts on its result.
constexpr double kLargestPercentage = 99999.9;
// Totals enters this name beside the record's accumulators, so an item can use it although no
// accumulator defines it.
constexpr char kBase[] = "%";

bool is_operator(char c) { return c == '+' || c == '-' || c == '*' || c == '/'; }

std::string without_blanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

// Takes off blanks only, at both ends; a text of nothing but blanks gives an empty one.
std::string trimmed(std::string_view text) {
  size_t a = text.find_first_not_of(' ');
  if (a == std::string_view::npos) return "";
  return std::string(text.substr(a, text.find_last_not_of(' ') - a + 1));
}

// A field filled to its full width has no closing zero, hence the bounded length.
std::string field_text(const char* field, size_t width) { return trimmed(std::string_view(field, strnlen(field, width))); }

// Operand, operator, operand, ... ending with an operand.
bool well_formed(std::span<const Token> t) {
  // "SALES - COST" has three tokens and passes; "SALES -" has two and fails.
  if (t.empty() || t.size() % 2 == 0) return false;
  for (size_t k = 0; k < t.size(); ++k) {
    bool operand = t[k].kind == Token::Kind::kName || t[k].kind == Token::Kind::kNumber;
    if ((k % 2 == 0) != operand) return false;
    // Refuses an "=" in an operator's place, which the operand test above lets through.
    if (k % 2 == 1 && t[k].kind != Token::Kind::kOperator) return false;
  }
  return true;
}

// The used accumulators' names.
std::vector<std::string> used_names(const AccumulatorRecord& record) {
  std::vector<std::string> names;
  for (const Accumulator& a : record.accumulators)
    if (a.cInUse) {
      std::string name = field_text(a.caName, sizeof a.caName);
      if (!name.empty()) names.push_back(name);
    }
  // matching takes the first fitting name, so this order decides which one an abbreviation means.
  std::sort(names.begin(), names.end());
  return names;
}

// The index of the name a written name names (statement.h), or -1.
int matching(const std::vector<std::string>& sorted, std::string_view name) {
  // An exact name wins; otherwise the first longer name that begins with the written one is taken.
  // With SALARY and SALES in use, "SAL" means SALARY and "SALE" means SALES. Case counts.
  if (name.empty()) return -1;
  for (size_t k = 0; k < sorted.size(); ++k)
    if (sorted[k] == name) return int(k);
  for (size_t k = 0; k < sorted.size(); ++k)
    if (sorted[k].size() > name.size() && sorted[k].compare(0, name.size(), name) == 0) return int(k);
  return -1;
}

bool names_known(std::span<const Token> tokens, const AccumulatorRecord& record, bool base_allowed) {
  std::vector<std::string> names = used_names(record);
  for (const Token& t : tokens) {
    if (t.kind != Token::Kind::kName) continue;
    // A name that begins with "%" passes without a look at the record; print_check does not allow
    // this.
    if (base_allowed && t.name[0] == '%') continue;
    if (matching(names, t.name) < 0) return false;
  }
  return true;
}

}  // namespace

// Works on one item: a comma is no separator here and would become part of a name, so apply_items
// splits its list first. When the result is false the vector may hold the tokens read so far, and
// callers must not use them.
bool tokenize(std::string_view text, std::vector<Token>& tokens) {
  tokens.clear();
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == ' ') {
      ++i;
    } else if (is_operator(c)) {
      // A sign is an operator and not part of a number, so "-5" gives two tokens.
      tokens.push_back({Token::Kind::kOperator, c, 0, ""});
      ++i;
    } else if (c == '=') {
      tokens.push_back({Token::Kind::kEquals, 0, 0, ""});
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      size_t start = i;
      int points = 0;
      while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'))
        points += text[i++] == '.';
      std::string number(text.substr(start, i - start));
      // "1.2.3" is refused for its second point, and a number of 13 characters for its length.
      if (points > 1 || number.size() > kLongestNumber) return false;
      tokens.push_back({Token::Kind::kNumber, 0, std::strtod(number.c_str(), nullptr), ""});
    } else {
      // The character at i has passed none of the tests above, so the loop takes at least one
      // character; no name token is empty and the scan moves on. Digits may follow the first
      // character, as in "Q1".
      size_t start = i;
      while (i < text.size() && text[i] != ' ' && text[i] != '=' && !is_operator(text[i])) ++i;
      tokens.push_back({Token::Kind::kName, 0, 0, std::string(text.substr(start, i - start))});
    }
  }
  return true;
}

bool item_check(std::string_view item, const AccumulatorRecord& record) {
  std::vector<Token> t;
  if (!tokenize(item, t) || t.empty() || !names_known(t, record, true)) return false;
  if (t[0].kind == Token::Kind::kEquals) return false;
  // An operator in front needs exactly one name after it: "+SALES" passes, "+5" and "+SALES-COST"
  // do not.
  if (t[0].kind == Token::Kind::kOperator) return t.size() == 2 && t[1].kind == Token::Kind::kName;
  // A lone operand changes no total and is refused as an item, while print_check accepts it as
  // something to print.
  if (t.size() == 1) return false;
  if (t[0].kind == Token::Kind::kName && t[1].kind == Token::Kind::kEquals)
    return well_formed(std::span<const Token>(t).subspan(2));
  return well_formed(t);
}

bool print_check(std::string_view text, const AccumulatorRecord& record) {
  std::vector<Token> t;
  // The base name gets no exemption here, so a name beginning with "%" must match an accumulator
  // in use.
  if (!tokenize(text, t) || t.empty() || !names_known(t, record, false)) return false;
  if (t[0].kind == Token::Kind::kEquals || t[0].kind == Token::Kind::kOperator) return false;
  return well_formed(t);
}

// ---- Totals -------------------------------------------------------------------------

Totals::Totals(const AccumulatorRecord& record) : names_(used_names(record)) {
  // The base joins at the end of a sorted list, so the list is sorted again for matching.
  names_.push_back(kBase);
  std::sort(names_.begin(), names_.end());
  // Accumulators that share a name fall together into one set of figures.
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
  // names_ and figures_ run in parallel: the index matching returns is the index of the figures.
  // They are sized after duplicates are gone, to keep the two in step.
  figures_.assign(names_.size(), Figures{});
}

// Returns a pointer into figures_, so that callers change the total in place, or nullptr when no
// name fits.
Figures* Totals::find(std::string_view name) {
  int k = matching(names_, name);
  return k < 0 ? nullptr : &figures_[size_t(k)];
}

// Works strictly from left to right without precedence: 2+3*4 gives 20, not 14. A name that finds
// no total counts as 0.
double evaluate(std::span<const Token> tokens, int column, Totals& totals) {
  auto operand = [&](const Token& t) {
    if (t.kind == Token::Kind::kNumber) return t.number;
    if (t.kind != Token::Kind::kName) return 0.0;
    Figures* f = totals.find(t.name);
    return f ? (*f)[size_t(column)] : 0.0;
  };
  if (tokens.empty()) return 0;
  double value = operand(tokens[0]);
  // Steps over operator and operand in pairs; an operator without an operand after it is not
  // reached.
  for (size_t k = 1; k + 1 < tokens.size(); k += 2) {
    if (tokens[k].kind != Token::Kind::kOperator) break;
    double v = operand(tokens[k + 1]);
    switch (tokens[k].op) {
      case '+': value += v; break;
      case '-': value -= v; break;
      case '*': value *= v; break;
      case '/':
        // Division by zero leaves the value as it stood, so 10/0 gives 10. The "/" item in
        // apply_items sets its total to 0 instead.
        if (v != 0) value /= v;
        break;
    }
  }
  return value;
}

// Items take effect in the order written. In "+SALES,NET=SALES-COST" the second item already sees
// the line's amount in SALES.
void apply_items(std::string_view list, const LineFigures& line, Totals& totals) {
  std::vector<Token> t;
  for (size_t start = 0; start <= list.size();) {
    size_t comma = list.find(',', start);
    std::string item = without_blanks(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // After the last item start goes one past the length, which ends the loop. A comma at the very
    // end leaves one empty item, which is skipped.
    start = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
    if (item.empty() || !tokenize(item, t) || t.empty()) continue;
    if (t.size() == 2 && t[0].kind == Token::Kind::kOperator && t[1].kind == Token::Kind::kName) {
      Figures* f = totals.find(t[1].name);
      if (!f) continue;
      for (int i = 0; i < kTotalColumns; ++i) {
        // Columns that carry no figure leave their totals untouched.
        if (!line.used[size_t(i)]) continue;
        double v = line.value[size_t(i)];
        double& total = (*f)[size_t(i)];
        switch (t[0].op) {
          case '+': total += v; break;
          case '-': total -= v; break;
          case '*': total *= v; break;
          case '/': total = v == 0 ? 0 : total / v; break;
        }
      }
    } else if (t.size() >= 3 && t[0].kind == Token::Kind::kName && t[1].kind == Token::Kind::kEquals) {
      Figures* f = totals.find(t[0].name);
      if (!f) continue;
      std::span<const Token> expression = std::span<const Token>(t).subspan(2);
      // The expression is worked out before the total is replaced, so a name may stand on both
      // sides: with A at 10 and B at 5, "A=A+B" stores 15.
      for (int i = 0; i < kTotalColumns; ++i)
        if (line.used[size_t(i)]) (*f)[size_t(i)] = evaluate(expression, i, totals);
    }
  }
}

void evaluate_into(std::string_view expression, Totals& totals, LineFigures& line) {
  std::vector<Token> t;
  // Text that cannot be read is treated as empty, which puts 0 in the used columns instead of
  // leaving the previous line's figures there.
  if (!tokenize(without_blanks(expression), t)) t.clear();
  for (int i = 0; i < kTotalColumns; ++i)
    if (line.used[size_t(i)]) line.value[size_t(i)] = evaluate(t, i, totals);
}

double percentage(double numerator, double denominator) {
  // 50 of 200 gives 25. A zero denominator gives 0, and only the upper side is capped; negative
  // results pass unchanged.
  if (denominator == 0) return 0;
  return std::min(numerator / denominator * 100, kLargestPercentage);
}

// ---- The run ---------------------------------------------------------------------------

namespace {

using reports::ColumnKind;
using reports::OutputEngine;
using reports::PrintItem;

// The column attributes a run registers.
constexpr int kAttributes[] = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 87};
// An attribute number, compared with iAttribute; kCurrentBalanceOffset happens to have the same
// value but is a byte offset in the account record.
constexpr int kCurrentBalanceAttribute = 87;
constexpr int kAccountNumberOffset = 0;
constexpr int kAccountNameOffset = 22;
constexpr int kCurrentBalanceOffset = 87;

// Holds the state of one run. The column lists are appended to and not cleared, so an object is
// good for a single call of run().
class StatementRun {
 public:
  StatementRun(const StatementRequest& request, reports::RunHooks& hooks) : rq_(request), hooks_(hooks) {}
  ~StatementRun() {
    // Closes the account file on every way out of run(), early returns included. The detail file's
    // handle comes from the request and is left open.
    if (accounts_) close_file(accounts_);
  }
  StatementResult run();

 private:
  // Turns a field attribute into the index of the column that shows it. -1 means that the
  // attribute is not in kAttributes or that no column of this report carries it.
  int registered(int attribute) const {
    for (size_t k = 0; k < std::size(kAttributes); ++k)
      if (kAttributes[k] == attribute) return registry_[k];
    return -1;
  }
  void prepare_items();
  void headings();
  void account_line(const StatementLine& line, std::span<const uint8_t> account);
  void other_line(const StatementLine& line);
  void account_percentages(std::span<const uint8_t> account);
  void total_percentages();
  // Hands its argument back so that a caller can discard the output and return in one statement.
  StatementResult discard(StatementResult result) {
    out_.discard();
    hooks_.output_closed();
    return result;
  }

  // Held by reference: the request and the hooks must outlive the run.
  const StatementRequest& rq_;
  reports::RunHooks& hooks_;
  int accounts_ = 0;
  OutputEngine out_;
  reports::HeadingData heading_;
  reports::ReportColumns columns_;
  reports::PeriodContext periods_;
  std::unique_ptr<Totals> totals_;
  // Parallel to kAttributes. run() fills it with -1, because the 0 it starts with would name the
  // first column.
  std::array<int, std::size(kAttributes)> registry_{};
  std::vector<PrintItem> account_items_, account_rule_, total_items_;
  std::vector<int> percentage_columns_;
  // used is settled once, when the columns are laid out; value is overwritten by each line that
  // has figures.
  LineFigures line_;
  Figures percent_{};
  std::string number_text_, description_text_;
  // Where descriptions of lines without an account start; it stays 1 unless the account name
  // column has a position.
  int text_position_ = 1;
  long printed_on_page_ = 0;
  bool printed_ = false;
};

// Called at the start and again after a page break asked for by a line.
void StatementRun::headings() {
  out_.page_heading(heading_);
  if (columns_.has_upper_heading()) out_.put_text(columns_.heading_line(true), 0, 1);
  out_.put_text(columns_.heading_line(false), 0, 1);
  out_.print_rule(columns_.items(), '-');
}

// The print items of the three kinds of line: an account line prints the
// line's account number and description in the account columns and the
// worked-out percentages; a total line prints the line's figures in the
// value columns and nothing else; the rule under an account line stands
// under its numeric columns only.
void StatementRun::prepare_items() {
  const auto& work = columns_.columns();
  // Needs the finished column layout and line_.used, so run() calls it after both. The items point
  // into line_, percent_ and the two texts, so one set serves all lines and prints whatever those
  // hold at the time.
  account_items_.assign(columns_.items().begin(), columns_.items().end());
  total_items_ = account_items_;
  for (size_t k = 0; k < work.size() && k < account_items_.size(); ++k) {
    const reports::ColumnWork& w = work[k];
    PrintItem& a = account_items_[k];
    PrintItem& t = total_items_[k];
    const bool value = line_.used[k];
    if (w.field && w.field->iOffset == kAccountNumberOffset) {
      // An offset of -1 with the text pointer set makes the column print the statement line's own
      // text instead of the account record's bytes.
      a.text = &number_text_, a.record_offset = -1, a.number = nullptr;
    } else if (w.field && w.field->iOffset == kAccountNameOffset) {
      a.text = &description_text_, a.record_offset = -1, a.number = nullptr;
      // Descriptions on total lines then start in the same place as those on account lines.
      if (a.position >= 0) text_position_ = a.position;
    }
    if (w.kind == ColumnKind::kPercentage) {
      a.number = t.number = &percent_[k];
      a.record_offset = t.record_offset = -1;
    } else if (value) {
      // Only the total item is redirected; the account item keeps the source that the column
      // layout gave it.
      t.number = &line_.value[k];
      t.record_offset = -1;
      t.text = nullptr;
    } else {
      t.skip = true;
    }
  }
  // Copied after the loop, so that the rule sees the percentage columns as numbers and the two
  // text columns as text.
  account_rule_ = account_items_;
  for (PrintItem& item : account_rule_)
    if (!item.is_numeric()) item.skip = true;
}

void StatementRun::account_percentages(std::span<const uint8_t> account) {
  for (int k : percentage_columns_) {
    const FieldEntry& e = *columns_.columns()[size_t(k)].field;
    // The field may fill its width without a closing zero.
    const std::string spec(e.caComputed, strnlen(e.caComputed, sizeof e.caComputed));
    const int a = e.iAttribute;
    // The current balance is read from the account's stored bytes; other numerators are computed
    // from the field's text after its first character. The std::min keeps substr within an empty
    // text.
    double numerator = a == kCurrentBalanceAttribute
                           ? reports::stored_number(account, kCurrentBalanceOffset, 8, true)
                           : reports::computed_account_value(spec.substr(std::min<size_t>(1, spec.size())), account, periods_);
    double denominator = 0;
    // Attributes 2 and 4 are measured against a figure of the same account, taken from the text
    // after its third character. The others are measured against the base total of the column
    // registered for the attribute; without such a column the denominator stays 0 and so does the
    // percentage.
    if (a == 2 || a == 4) denominator = reports::computed_account_value(spec.size() > 3 ? spec.substr(3) : "", account, periods_);
    else if (int r = registered(a); r >= 0) denominator = totals_->base()[size_t(r)];
    percent_[size_t(k)] = percentage(numerator, denominator);
  }
}

// There is no account to read here, so both sides come from the line's figures, and evaluate_into
// must have run first.
void StatementRun::total_percentages() {
  for (int k : percentage_columns_) {
    const int a = columns_.columns()[size_t(k)].field->iAttribute;
    auto value_in = [&](int r) { return r >= 0 ? line_.value[size_t(r)] : 0.0; };
    // Reads the value column with the same attribute; a report that leaves that column out gets 0.
    double numerator = value_in(registered(a));
    // The column of attribute 2 is divided by that of 8 and the one of 4 by that of 9, within the
    // same line; other attributes use the base total.
    double denominator = a == 2   ? value_in(registered(8))
                         : a == 4 ? value_in(registered(9))
                         : registered(a) >= 0 ? totals_->base()[size_t(registered(a))] : 0.0;
    percent_[size_t(k)] = percentage(numerator, denominator);
  }
}

void StatementRun::account_line(const StatementLine& line, std::span<const uint8_t> account) {
  columns_.compute(account, periods_);
  const auto& work = columns_.columns();
  for (size_t k = 0; k < work.size(); ++k) {
    if (!line_.used[k]) continue;
    const reports::ColumnWork& w = work[k];
    // Formula and computed columns were worked out by compute above; stored ones are read from the
    // account record.
    line_.value[k] = w.kind == ColumnKind::kFormula || w.kind == ColumnKind::kComputed
                         ? w.value
                         : reports::field_value(*w.field, kFileAcct, account, periods_);
  }
  // Percentages come before the items are applied, so the base is as earlier lines left it,
  // without this line's share.
  if (!percentage_columns_.empty()) account_percentages(account);
  apply_items(std::string_view(line.caAccumulators, strnlen(line.caAccumulators, sizeof line.caAccumulators)), line_,
              *totals_);
  // A line not marked "Y" has already changed the totals at this point; it just prints nothing.
  if (std::toupper(static_cast<unsigned char>(line.caPrintControl[0])) != 'Y') return;
  // account_items_ points at these two texts, so they must be set before print_line.
  number_text_ = field_text(line.caAcctNo, sizeof line.caAcctNo);
  description_text_ = field_text(line.caDescription, sizeof line.caDescription);
  out_.print_line(account_items_, account);
  if (line.cStyle == '-' || line.cStyle == '=') out_.print_rule(account_rule_, line.cStyle);
  printed_ = true;
}

void StatementRun::other_line(const StatementLine& line) {
  const std::string description = field_text(line.caDescription, sizeof line.caDescription);
  const std::string control = field_text(line.caPrintControl, sizeof line.caPrintControl);
  // Without a print expression the line is plain text, and the totals are neither read nor
  // changed.
  if (control.empty()) {
    out_.put_text(description, line.cStyle == 'C' ? -1 : text_position_, 1);
    printed_ = true;
    return;
  }
  // total_items_ skips the text columns, so the description has to be put out separately.
  if (!description.empty()) out_.put_text(description, text_position_, 0);
  // Fills line_.value, which both total_percentages and the print items read next.
  evaluate_into(control, *totals_, line_);
  if (!percentage_columns_.empty()) total_percentages();
  out_.print_line(total_items_, {});
  if (line.cStyle != ' ' && line.cStyle != 0) out_.print_rule(columns_.items(), line.cStyle);
  printed_ = true;
}

StatementResult StatementRun::run() {
  const ReportHeader& header = *rq_.header;
  const std::string name = field_text(header.caRepName, sizeof header.caRepName);
  ReportFiles files{0, rq_.detail_handle};
  // The heading, the detail file kept where it stood.
  if (header.cOwnHeading == 2) {
    HeadingRecord own;
    new_heading(own, name);
    if (rq_.heading) {
      // A heading handed over with the request takes precedence over the stored one.
      own = *rq_.heading;
    } else {
      uint32_t position = 0;
      // Reading the heading moves the detail file, so its position is taken first and put back
      // only if taking it worked.
      bool kept = record_position(position, rq_.detail_handle, kPositionTake) == 0;
      std::vector<uint8_t> buf(kHeadingLength, 0);
      if (read_detail(files, name, 0, buf) == 0) decode_heading(buf, own);
      if (kept) record_position(position, rq_.detail_handle, kPositionRestore);
    }
    heading_ = reports::own_heading(own);
  } else if (int s = reports::read_standard_heading(heading_); s != 0) {
    hooks_.show_status(s);
    return StatementResult::kNotStarted;
  }
  // The accumulators, then the first statement line.
  AccumulatorRecord accumulators;
  new_accumulators(accumulators, name);
  std::vector<uint8_t> buf(kAccumulatorLength, 0);
  // When the record cannot be read, the new one made above is used as it is.
  if (read_detail(files, name, 1, buf) == 0) decode_accumulators(buf, accumulators);
  totals_ = std::make_unique<Totals>(accumulators);
  std::vector<uint8_t> line_buf(kReportDetailLength, 0);
  StatementLine first;
  first.iSequence = kFirstStatementLine;
  report_name_key(name, first.caRepName);
  encode_statement_line(first, line_buf);
  uint8_t key[kKeyBufferLength] = {};
  // The key is the report name and the two bytes after it, taken from an encoded line so that it
  // has the stored form.
  std::memcpy(key, line_buf.data(), kReportNameWidth + 2);
  int status = read_record(kReportDetailLength, line_buf.data(), key, rq_.detail_handle, kOpGetGreaterOrEqual);
  StatementLine line;
  if (status == 0) decode_statement_line(line_buf, line);
  // Greater-or-equal may land on another report's line when this one has none, so the name is
  // compared too.
  if (status != 0 || std::memcmp(line.caRepName, first.caRepName, kReportNameWidth) != 0) {
    hooks_.show_message(Res(903));
    return StatementResult::kNoLines;
  }
  registry_.fill(-1);
  // The accounts.
  status = open_file(accounts_, file_path(kFileAcct), int(rec::Acct::kLength), kOpenNormal, 0);
  if (status != 0) {
    // Keeps the destructor from closing a file that did not open.
    accounts_ = 0;
    if (status == kStatusFileInUse || status == kStatusPermission) hooks_.show_file_in_use(kFileAcct);
    else hooks_.show_status(status);
    return StatementResult::kNotStarted;
  }
  // The output.
  reports::OutputSettings settings;
  // Any stored value other than 2 is taken as mode 1.
  settings.print_mode = header.cPrintMode == 2 ? 2 : 1;
  settings.line_width = settings.print_mode == 2 ? reports::kCondensedWidth : reports::kNormalWidth;
  settings.lines_per_page = reports::kDefaultLinesPerPage;
  reports::OutputRequest request;
  if (hooks_.ask_output(settings, request) != 0) return StatementResult::kNotStarted;
  if (int s = out_.open(settings, request); s != 0) {
    // Values from 1 to 199 are shown as statuses, the rest as message numbers.
    if (s > 0 && s < 200) hooks_.show_status(s);
    else hooks_.show_message(s);
    return StatementResult::kNotStarted;
  }
  // From here on each way out must also call output_closed, either through discard or after
  // finish.
  hooks_.output_opened(out_);
  // The columns: registered attributes, value and percentage columns.
  periods_ = reports::read_period_context(g_today ? g_today : today());
  columns_.prepare(header, rq_.fields, rq_.field_count, kFileAcct, true);
  columns_.layout();
  const auto& work = columns_.columns();
  for (size_t k = 0; k < work.size(); ++k) {
    const reports::ColumnWork& w = work[k];
    const bool stored = w.kind == ColumnKind::kStored || w.kind == ColumnKind::kAmount;
    if (w.field && (stored || w.kind == ColumnKind::kComputed))
      for (size_t a = 0; a < std::size(kAttributes); ++a)
        if (w.field->iAttribute == kAttributes[a]) registry_[a] = int(k);
    // Besides formula and computed columns, only stored fields 8 bytes wide with a numeric format
    // carry figures into the totals.
    line_.used[k] = w.kind == ColumnKind::kFormula || w.kind == ColumnKind::kComputed ||
                    (stored && w.field && w.field->iWidth == 8 && format_is_numeric(w.field->caFormat));
    if (w.kind == ColumnKind::kPercentage) percentage_columns_.push_back(int(k));
  }
  prepare_items();
  headings();

  rec::Acct::Bytes account{};
  bool abandoned = false;
  for (;;) {
    // Asked once before each line; the question to stop appears only after Escape was pressed.
    if (hooks_.escape_pressed() && hooks_.confirm_stop()) {
      abandoned = true;
      break;
    }
    const std::string number = field_text(line.caAcctNo, sizeof line.caAcctNo);
    // The account number alone decides the kind of line.
    if (!number.empty()) {
      account.fill(0);
      uint8_t account_key[kKeyBufferLength] = {};
      rec::Acct::caAcctNo.set(account, number);
      // The number is set in the cleared record first, so that the key bytes have the form stored
      // in the file.
      std::memcpy(account_key, account.data(), 11);
      if (read_record(int(account.size()), account.data(), account_key, accounts_, kOpGetEqual) != 0)
        account.fill(0);   // a missing account prints and adds zeros
      account_line(line, account);
    } else {
      other_line(line);
    }
    // 99 is not a line count: it ends the page and prints the headings again.
    if (line.cSpacing == 99) {
      out_.end_page();
      headings();
    } else if (line.cSpacing > 0) {
      out_.end_lines(line.cSpacing);
    }
    // Checked after the spacing, so that a failure while ending lines or a page stops the run as
    // well.
    if (out_.failed()) break;
    // The next line of the same report; a failing read ends the walk.
    status = read_record(kReportDetailLength, line_buf.data(), key, rq_.detail_handle, kOpGetNext);
    if (status != 0) break;
    decode_statement_line(line_buf, line);
    // The walk follows the key across reports, so a change of name is the normal end.
    if (std::memcmp(line.caRepName, first.caRepName, kReportNameWidth) != 0) break;
  }
  if (out_.failed()) {
    // Taken before the output is discarded; the message is shown after output_closed.
    int failure = out_.failure();
    discard(StatementResult::kFailed);
    hooks_.show_message(failure);
    return StatementResult::kFailed;
  }
  if (abandoned) return discard(StatementResult::kAbandoned);
  // A page with nothing on it is not ended again.
  if (out_.lines_on_page() > 0) out_.end_page();
  int result = out_.finish();
  // Reported before the result is looked at, so a failed finish also closes the output for the
  // hooks.
  hooks_.output_closed();
  if (result != 0) {
    hooks_.show_message(result);
    return StatementResult::kFailed;
  }
  return StatementResult::kDone;
}

}  // namespace

StatementResult run_statement(const StatementRequest& request, reports::RunHooks& hooks) {
  // run() dereferences the header without a test, so a missing one is turned away here, without a
  // message.
  if (request.header == nullptr) return StatementResult::kNotStarted;
  StatementRun run(request, hooks);
  return run.run();
}

}  // namespace statements
