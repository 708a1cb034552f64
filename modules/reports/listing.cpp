// Listing reports: value rules, selection, report columns and the run
// (listing.h).
#include "modules/reports/listing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lib/format.h"
#include "lib/general.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "modules/reports/formula.h"
#include "modules/reports/sort_index.h"

namespace reports {

namespace {

// Lists the records of one data file as a printed report, with a heading, up to three selection
// conditions and optional subtotals and grand total. run_listing hands the request to a
// ListingRun, which opens the file, the heading and the output, sorts when there is a subtotal
// field, and then takes the records one by one through test_selection, adjust_open_item and
// ReportColumns. ReportColumns needs prepare, then layout, then compute before add_to_totals for a
// record, because its print items point at values held in work_. The value rules above it turn
// stored bytes and account specs into numbers; g_counts keeps the counts of the last run.
constexpr CurrencyFormat kCurrencyFormats[4] = {
    {"%12.2f", "%14.2f", 0},
    {"%8.0f", "%10.0f", 0},
    {"%6.0f", "%8.0f", 2},
    {"%5.0f", "%7.0f", 3},
};

constexpr int kOpenItemTypeOffset = 45;
constexpr int kOpenItemAmountOffset = 51;
constexpr int kProductBaseDecimals = 88;
constexpr int kProductDecimals = 90;
constexpr int kSalesDetailDecimals = 36;
constexpr int kMaxDecimals = 8;
constexpr int kProductTextWidth = 11;
constexpr const char* kProductTextFormat = "%-12s";

double stored_double(std::span<const uint8_t> r, int offset) { return stored_number(r, offset, 8, true); }

// An offset that is negative or whose 8 bytes would run past the record leaves the record
// unchanged.
void store_double(std::span<uint8_t> r, int offset, double value) {
  if (offset < 0 || static_cast<size_t>(offset) + 8 > r.size()) return;
  put_f64(r.data() + offset, value);
}

// The stored number of a field of the value type.
double field_number(std::span<const uint8_t> r, int offset, int width, int value_type) {
  return stored_number(r, offset, width, value_type == kValueFloat);
}

std::string trimmed_right(std::string_view s) { return trim(s, 2); }

// Records of these two files carry their own number of decimals, so their amounts are rounded per
// record and printed as text instead of through a numeric format.
bool is_products_or_sales(int file_number) {
  return file_number == kFileProd || file_number == kFileSLDT;
}

// Period amounts of the account record: 'C' current year, 'L' last year,
// anything else the budget.
struct PeriodArray {
  // Byte offset of slot 0 in the account record. A slot is an 8-byte double, so slot 2 starts 16
  // bytes further on.
  int offset;
  int slots;
};
PeriodArray period_array(char letter) {
  if (letter == 'C') return {kAcctCurrentOffset, kAcctCurrentSlots};
  if (letter == 'L') return {kAcctLastYearOffset, kAcctYearSlots};
  return {kAcctBudgetOffset, kAcctYearSlots};
}

// The sum of slots first..last of an array, clamped to it.
double span_sum(std::span<const uint8_t> account, char letter, int first, int last) {
  PeriodArray a = period_array(letter);
  first = std::max(first, 0);
  last = std::min(last, a.slots - 1);
  double sum = 0;
  for (int s = first; s <= last; ++s) sum += stored_double(account, a.offset + 8 * s);
  return sum;
}

// Slots count from 0, so 4 periods give last slot 3. At least one period is assumed, which keeps
// the result from going below 0.
int whole_year_last(const PeriodContext& p) { return std::clamp(p.periods, 1, kAcctYearSlots) - 1; }

// Case-blind comparison of texts (A..Z as a..z), as strcmp answers.
int compare_ignoring_case(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = std::tolower(static_cast<unsigned char>(a[i]));
    int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A blank text, or one that parse_date does not turn into a positive date, becomes 0. As a lower
// limit that lets in dates from 0 upward; as an upper limit it shuts out every date above 0.
Date limit_date(std::string_view text) {
  if (is_blank(text)) return 0;
  Date d = parse_date(trim(text, 3));
  return d > 0 ? full_date(d) : 0;
}

double limit_number(std::string_view text) {
  std::string t = trim(text, 3);
  return t.empty() ? 0.0 : std::strtod(t.c_str(), nullptr);
}

// Reads the leading decimal digits and drops the rest: "12.9" gives 12, and a text with no leading
// number gives 0.
long limit_integer(std::string_view text) {
  std::string t = trim(text, 3);
  return t.empty() ? 0 : std::strtol(t.c_str(), nullptr, 10);
}

// The limit may fill its field with no closing zero, so the length is bounded by the field's width
// before trailing blanks go.
std::string limit_text(const char* field, size_t width) {
  return trimmed_right(std::string_view(field, strnlen(field, width)));
}

RunCounts g_counts;

}  // namespace

// The counts are reset when a run starts, so a run that fails before its first record leaves
// zeros. A request without a header returns before that reset and leaves the earlier counts
// standing.
const RunCounts& last_run_counts() { return g_counts; }

// Clamping keeps a damaged or unknown stored choice inside the four-entry table: -1 uses entry 0,
// and 7 uses entry 3.
const CurrencyFormat& currency_format(int stored) {
  return kCurrencyFormats[std::clamp(stored, 0, 3)];
}

// ---- Value rules --------------------------------------------------------------------

PeriodContext period_context(std::span<const uint8_t> r, Date today) {
  PeriodContext p;
  if (r.size() < static_cast<size_t>(kPeriodsLength)) return p;
  auto periods = rec::view<rec::Periods::kLength>(r);
  int count = rec::Periods::iPeriodCount.get(periods);
  p.periods = std::clamp(count, 1, kAcctYearSlots);
  for (int slot = 0; slot < kPeSlotCount; ++slot) {
    Date end = rec::Periods::lSlotEnd[slot].get(periods);
    if (end != 0 && end >= today) {
      p.current = slot;
      return p;
    }
  }
  p.current = kPeSlotCount;   // none: the fallback slot, clamped where it is used
  return p;
}

// A settings record that cannot be read gives the default context rather than an error, so the
// report still runs.
PeriodContext read_period_context(Date today) {
  PeriodsRecord r{};
  if (get_setting_record(kKindPeriods, r.data(), kPeriodsLength) != 0) return PeriodContext{};
  return period_context(r, today);
}

// The first letter names the array and the second the span: "CP" is the current period, "CY" slot
// 0 through the current one, "CQ2" slots 3 to 5. With another second letter, that letter names the
// array and the whole year is summed. A tail subtracts: "CP-L" takes off last year's same slot,
// "CP-TB" the whole year's budget. Specs shorter than two characters or starting with '%' give 0.
double computed_account_value(std::string_view spec, std::span<const uint8_t> account,
                              const PeriodContext& periods) {
  std::string s = trim(spec, 3);
  if (s.size() < 2 || s[0] == '%') return 0.0;
  const char first = s[0], second = s[1];
  int from = 0, to = 0;
  char array = first;
  size_t rest = 2;
  bool quarter = false;
  switch (second) {
    case 'P':
      // The fallback slot lies past every array: its last slot.
      from = to = std::min(periods.current, period_array(first).slots - 1);
      break;
    case 'Q': {
      int n = s.size() > 2 && s[2] >= '0' && s[2] <= '9' ? s[2] - '0' : 0;
      from = 3 * n - 3;
      to = 3 * n - 1;
      // Without a valid quarter digit the span is made empty, so the value is 0. Otherwise 3 * 0 -
      // 3 to 3 * 0 - 1 would rest on the clamping in span_sum.
      if (n == 0) from = 0, to = -1;
      rest = 3;
      quarter = true;
      break;
    }
    case 'Y':
      from = 0;
      to = std::min(periods.current, period_array(first).slots - 1);
      break;
    default:
      array = second;
      from = 0;
      to = whole_year_last(periods);
      break;
  }
  double value = span_sum(account, array, from, to);
  // Quarter specs take no subtraction. For the others, the plain form reuses from and to, and a
  // slot past the end of the second array subtracts nothing because span_sum clamps it.
  if (!quarter && rest < s.size() && s[rest] == '-' && rest + 1 < s.size()) {
    if (s[rest + 1] == 'T' && rest + 2 < s.size())
      value -= span_sum(account, s[rest + 2], 0, whole_year_last(periods));
    else
      value -= span_sum(account, s[rest + 1], from, to);
  }
  return value;
}

// Amount formats with four decimals are left out, so those columns keep their own format instead
// of taking the report's currency format.
bool is_currency_amount(const FieldEntry& field) {
  if (!format_is_amount(field.caFormat)) return false;
  FieldFormat f;
  parse_format(field.caFormat, f);
  return f.decimals != 4;
}

// The place of the decimals depends on the file and, outside the sales detail, on whether
// caComputed starts with 'B'. A stored 0, or a record too short to hold the number, counts as 1;
// negative numbers become 0 and anything above 8 becomes 8.
int record_decimals(int file_number, const FieldEntry& field, std::span<const uint8_t> record) {
  int at = file_number == kFileSLDT       ? kSalesDetailDecimals
           : field.caComputed[0] == 'B'   ? kProductBaseDecimals
                                          : kProductDecimals;
  int n = static_cast<size_t>(at) + 2 <= record.size() ? get_i16(record, at) : 0;
  return std::clamp(n == 0 ? 1 : n, 0, kMaxDecimals);
}

// Computed fields have a value for the accounts file and are 0 elsewhere; texts, characters and
// dates are 0 too. Formulas fetch their operands here, so amounts of products and sales detail
// enter a formula already rounded to the record's decimals.
double field_value(const FieldEntry& field, int file_number, std::span<const uint8_t> record,
                   const PeriodContext& periods) {
  if (field.iOffset == kDictComputedOffset)
    return file_number == kFileAcct ? computed_account_value(field.caComputed, record, periods) : 0.0;
  switch (field.iValueType) {
    case kValueShort: case kValueLong: case kValueFloat: case kValueDouble: break;
    default: return 0.0;
  }
  double v = field_number(record, field.iOffset, field.iWidth, field.iValueType);
  if (format_is_amount(field.caFormat) && is_products_or_sales(file_number))
    v = round_to(v, record_decimals(file_number, field, record));
  return v;
}

// ---- Selection ------------------------------------------------------------------------

bool test_condition(std::span<const uint8_t> record, const FieldEntry& field,
                    std::string_view lower, std::string_view upper) {
  // A blank limit is an open end for texts and characters only. Numbers and dates read it as 0, so
  // a blank upper limit there passes nothing above 0.
  const bool lo_blank = is_blank(lower), hi_blank = is_blank(upper);
  switch (field.iValueType) {
    case kValueText: {
      std::string v = trimmed_right(stored_text(record, field.iOffset, field.iWidth));
      std::string lo = trimmed_right(lower), hi = trimmed_right(upper);
      if (!lo_blank && compare_ignoring_case(v, lo) < 0) return false;
      // The whole text is compared, not just the part as long as the limit: with upper limit "M",
      // "Miller" is longer after an equal start, compares higher and is left out.
      if (!hi_blank && compare_ignoring_case(v, hi) > 0) return false;
      return true;
    }
    case kValueChar: {
      if (field.iOffset < 0 || static_cast<size_t>(field.iOffset) >= record.size()) return false;
      // Compared by unsigned byte value and with case kept, unlike texts: 'a' (97) lies above an
      // upper limit of 'Z' (90).
      unsigned v = record[field.iOffset];
      unsigned lo = static_cast<unsigned char>(trim(lower, 1).empty() ? 0 : trim(lower, 1)[0]);
      unsigned hi = static_cast<unsigned char>(trim(upper, 1).empty() ? 0 : trim(upper, 1)[0]);
      if (!lo_blank && v < lo) return false;
      if (!hi_blank && v > hi) return false;
      return true;
    }
    case kValueShort:
    case kValueLong: {
      long v = static_cast<long>(field_number(record, field.iOffset, field.iWidth, field.iValueType));
      return limit_integer(lower) <= v && v <= limit_integer(upper);
    }
    case kValueDate: {
      Date v = static_cast<Date>(field_number(record, field.iOffset, 4, kValueLong));
      return limit_date(lower) <= v && v <= limit_date(upper);
    }
    case kValueFloat:
    case kValueDouble: {
      double v = field_number(record, field.iOffset, field.iWidth, field.iValueType);
      return limit_number(lower) <= v && v <= limit_number(upper);
    }
    default: return true;
  }
}

// And binds tighter than Or. For true Or false And false, the Or moves the first product (true)
// into result, the second product becomes false, and the record passes. A condition without a
// field is skipped together with the link before it. Unless cChoice is 2, or when no condition has
// a field, every record passes.
bool test_selection(std::span<const uint8_t> record, const SelectionRecord& sel,
                    const SelectionFields& fields) {
  if (sel.cChoice != 2) return true;
  const uint8_t links[3] = {0, sel.cLink12, sel.cLink23};
  // A sum of products: each Or starts a new product.
  bool any = false, result = false, product = true;
  for (int i = 0; i < 3; ++i) {
    const FieldEntry* f = fields.condition[i];
    if (f == nullptr) continue;
    bool c = test_condition(record, *f, limit_text(sel.caLower[i], 30), limit_text(sel.caUpper[i], 30));
    if (any && links[i] == 2) {
      result = result || product;
      product = true;
    }
    product = product && c;
    any = true;
  }
  return any ? (result || product) : true;
}

// ---- Report columns -----------------------------------------------------------------------

void ReportColumns::prepare(const ReportHeader& header, std::span<const FieldEntry> fields,
                            int count, int file_number, bool thousands) {
  fields_ = fields;
  count_ = count;
  file_number_ = file_number;
  currency_ = currency_format(header.cCurrency);
  const bool financial = header.cType == kReportFinancial;
  const char* numeric_format = financial ? currency_.wide : currency_.narrow;
  // Both lists get their full size before any address is taken. Print items hold pointers to value
  // and text inside work_, so resizing work_ later, or copying this object and dropping the first,
  // would leave them dangling. The fresh entries also bring the totals back to their starting
  // values.
  work_.assign(kReportColumns, ColumnWork{});
  items_.assign(kReportColumns, PrintItem{});
  for (int k = 0; k < kReportColumns; ++k) {
    const ReportColumn& col = header.columns[k];
    ColumnWork& w = work_[k];
    PrintItem& item = items_[k];
    w.item = k;
    w.title = trimmed_right(std::string_view(col.caTitle, strnlen(col.caTitle, sizeof col.caTitle)));
    for (char& c : w.title)
      if (static_cast<unsigned char>(c) == 255) c = ' ';
    // A column stays skipped until its kind and field prove usable, so an unused column or one
    // whose field is no longer found takes no room on the line.
    item.skip = true;
    bool currency_item = false;
    if (col.cKind == kColumnFormula) {
      w.kind = ColumnKind::kFormula;
      w.formula = trim(std::string_view(col.caDefinition, strnlen(col.caDefinition, sizeof col.caDefinition)), 3);
      item.skip = false;
      item.format = numeric_format;
      item.type = kItemDouble;
      item.storage_width = 8;
      item.number = &w.value;
      currency_item = true;
      // A formula built from amount fields alone is itself an amount, so for products and sales
      // detail it is printed with the record's decimals. One that mixes in other fields keeps the
      // report's numeric format.
      if (is_products_or_sales(file_number) &&
          formula_uses_only(w.formula, [&](int n) {
            const FieldEntry* e = find_field(fields_, count_, n, 0);
            return e != nullptr && format_is_amount(e->caFormat);
          })) {
        w.kind = ColumnKind::kAmountFormula;
      }
    } else if (col.cKind == kColumnField) {
      const FieldEntry* e = find_field(fields, count, 0, col.lPosition);
      if (e == nullptr) continue;
      w.field = e;
      item.skip = false;
      item.format = e->caFormat;
      item.storage_width = e->iWidth;
      if (e->iOffset == kDictComputedOffset) {
        w.kind = e->caComputed[0] == '%' ? ColumnKind::kPercentage : ColumnKind::kComputed;
        item.number = &w.value;
        item.storage_width = 8;
        currency_item = w.kind == ColumnKind::kComputed;
      } else {
        item.record_offset = e->iOffset;
        w.kind = format_is_amount(e->caFormat) ? ColumnKind::kAmount : ColumnKind::kStored;
        currency_item = w.kind == ColumnKind::kAmount && is_currency_amount(*e);
      }
    } else {
      continue;
    }
    // Products and sales-detail lines print their amounts as text with the
    // record's own decimals.
    if (is_products_or_sales(file_number) &&
        (w.kind == ColumnKind::kAmount || w.kind == ColumnKind::kAmountFormula)) {
      // From here the item reads w.text, which compute fills for each record. Clearing number and
      // record_offset removes the other two sources, and the early continue keeps currency scale
      // and thousands away from these columns.
      item.format = kProductTextFormat;
      item.text = &w.text;
      item.number = nullptr;
      item.record_offset = -1;
      continue;
    }
    // Amounts print through the report's currency format; quantities and
    // other numbers keep their own.
    if (item.storage_width == 8 && format_is_numeric(item.format) && currency_item) {
      // With currency choice 0 and no thousands the field's own format stays. Any other choice
      // replaces it with the format picked above, wide for financial reports and narrow for the
      // rest.
      if ((thousands && w.kind != ColumnKind::kPercentage) || header.cCurrency != 0)
        item.format = numeric_format;
      if (currency_.scale) item.scale = currency_.scale;
    }
    if (thousands && item.storage_width == 8 && format_is_numeric(item.format) &&
        w.kind != ColumnKind::kPercentage)
      item.thousands = true;
  }
}

// Needs the formats set by prepare. Columns start at position 1 with one blank between them:
// widths 12 and 8 put the second column at 14. The item's type follows from its format and its
// stored width, and the total items are copied last because they need the finished positions and
// types.
void ReportColumns::layout() {
  int position = 1;
  for (size_t k = 0; k < items_.size(); ++k) {
    PrintItem& item = items_[k];
    ColumnWork& w = work_[k];
    if (item.skip) continue;
    item.width = display_width(item.format);
    if (item.text) {
      item.type = kItemText;
    } else if (format_is_date(item.format)) {
      item.type = kItemDate;
    } else if (format_is_numeric(item.format)) {
      FieldFormat f;
      parse_format(item.format, f);
      item.type = item.storage_width == 2   ? kItemShort
                  : item.storage_width == 4 ? (f.value_type == 'f' ? kItemFloat : kItemLong)
                                            : kItemDouble;
      if (item.storage_width == 1) item.type = kItemShort;
    } else {
      item.type = item.storage_width == 1 ? kItemChar : kItemText;
    }
    item.position = position;
    position += item.width + 1;
    // A title wider than its column is cut at the column's width and goes over two heading lines;
    // 0 means that it fits on one.
    w.split = static_cast<int>(w.title.size()) > item.width ? item.width : 0;
  }
  build_total_items();
}

// Totals are kept for long and double columns. Shorts, floats, dates and texts have none, and
// neither do the amounts printed as text for products and sales detail. The copies keep position,
// width and format, so totals line up under their columns, but read their number from the column's
// subtotal or grand total.
void ReportColumns::build_total_items() {
  subtotal_items_ = items_;
  grand_items_ = items_;
  for (size_t k = 0; k < items_.size(); ++k) {
    const PrintItem& item = items_[k];
    bool total = !item.skip && (item.type == kItemLong || item.type == kItemDouble) && !item.text;
    for (auto* list : {&subtotal_items_, &grand_items_}) {
      PrintItem& t = (*list)[k];
      t.skip = !total;
      t.record_offset = -1;
      t.text = nullptr;
      t.type = kItemDouble;
      t.number = list == &subtotal_items_ ? &work_[k].subtotal : &work_[k].grand_total;
      if (total && item.type == kItemLong) t.type = kItemLong;
    }
  }
}

// Columns with a worked-out value are read through the item's pointer, so compute must already
// have run for this record; the rest are read from the record's bytes.
double ReportColumns::column_value(const ColumnWork& w, std::span<const uint8_t> record) const {
  const PrintItem& item = items_[w.item];
  if (item.number) return *item.number;
  if (w.field == nullptr) return 0.0;
  return field_number(record, w.field->iOffset, w.field->iWidth, w.field->iValueType);
}

void ReportColumns::compute(std::span<const uint8_t> record, const PeriodContext& periods) {
  periods_ = periods;
  auto value_of = [&](int list_number) {
    const FieldEntry* e = find_field(fields_, count_, list_number, 0);
    return e ? field_value(*e, file_number_, record, periods_) : 0.0;
  };
  // Right-aligns the number in 11 characters: "12.50" gets six blanks in front. Without a field,
  // as for a formula, an empty entry is used to find the record's decimals.
  auto as_text = [&](double value, const FieldEntry* decimals_of) {
    int decimals = decimals_of ? record_decimals(file_number_, *decimals_of, record)
                               : record_decimals(file_number_, FieldEntry{}, record);
    std::string t = number_text(round_to(value, decimals), decimals);
    // A rounded value with no digit but 0 loses its minus sign, so "-0.00" prints as "0.00".
    if (t.find_first_not_of("-0.") == std::string::npos) t.erase(0, t[0] == '-');
    return std::string(std::max(0, kProductTextWidth - static_cast<int>(t.size())), ' ') + t;
  };
  for (ColumnWork& w : work_) {
    switch (w.kind) {
      case ColumnKind::kFormula: w.value = evaluate_formula(w.formula, value_of); break;
      case ColumnKind::kAmountFormula:
        w.value = evaluate_formula(w.formula, value_of);
        w.text = as_text(w.value, nullptr);
        break;
      case ColumnKind::kComputed:
        w.value = file_number_ == kFileAcct ? computed_account_value(w.field->caComputed, record, periods_) : 0.0;
        break;
      case ColumnKind::kAmount:
        if (items_[w.item].text) {
          w.value = field_value(*w.field, file_number_, record, periods_);
          w.text = as_text(w.value, w.field);
        }
        break;
      default: break;
    }
  }
}

// The skip flag of the subtotal items tells which columns are totalled. Both sums grow together,
// so clearing the subtotals at a break leaves the grand total whole.
void ReportColumns::add_to_totals(std::span<const uint8_t> record) {
  for (ColumnWork& w : work_) {
    if (w.item < 0 || subtotal_items_[w.item].skip) continue;
    double v = column_value(w, record);
    w.subtotal += v;
    w.grand_total += v;
  }
}

void ReportColumns::clear_subtotals() {
  for (ColumnWork& w : work_) w.subtotal = 0;
}

// Only the first printed column decides. If it holds text, the total's label can stand at its
// position; if it holds a number or an amount, -1 says that there is no such place.
int ReportColumns::total_text_position() const {
  for (size_t k = 0; k < items_.size(); ++k) {
    if (items_[k].skip) continue;
    if (items_[k].is_numeric() || work_[k].kind == ColumnKind::kAmount) return -1;
    return items_[k].position;
  }
  return -1;
}

bool ReportColumns::has_upper_heading() const {
  return std::any_of(work_.begin(), work_.end(),
                     [&](const ColumnWork& w) { return !items_[w.item].skip && w.split > 0; });
}

// For width 8, "Customer balance" gives "Customer" above and " balance" below; anything past twice
// the width is dropped. Titles that fit go on the lower line only, next to the figures. A title
// that would run past the last line position is left out entirely.
std::string ReportColumns::heading_line(bool upper) const {
  std::string line;
  for (const ColumnWork& w : work_) {
    const PrintItem& item = items_[w.item];
    if (item.skip) continue;
    std::string text;
    if (w.split > 0)
      text = upper ? w.title.substr(0, w.split) : w.title.substr(w.split, w.split);
    else if (!upper)
      text = w.title;
    if (text.empty()) continue;
    size_t end = static_cast<size_t>(item.position) + text.size();
    if (end > static_cast<size_t>(kLastLinePosition + 1)) continue;
    if (line.size() < end) line.resize(end, ' ');
    line.replace(item.position, text.size(), text);
  }
  return line;
}

// ---- The run --------------------------------------------------------------------------------

namespace {

// The value a break compares.
struct BreakValue {
  // Tells which of the two values counts. Numbers are compared exactly, which is enough because
  // they are read from storage and not calculated.
  bool is_text = false;
  std::string text;
  double number = 0;
  bool operator==(const BreakValue& o) const {
    return is_text == o.is_text && (is_text ? text == o.text : number == o.number);
  }
};

BreakValue break_value(const FieldEntry& f, std::span<const uint8_t> record) {
  BreakValue v;
  if (f.iValueType == kValueText) {
    v.is_text = true;
    v.text = stored_text(record, f.iOffset, f.iWidth);
  } else if (f.iValueType == kValueChar) {
    v.number = f.iOffset >= 0 && static_cast<size_t>(f.iOffset) < record.size() ? record[f.iOffset] : 0;
  } else {
    v.number = field_number(record, f.iOffset, f.iWidth, f.iValueType);
  }
  return v;
}

// Turns the sign of the amount in the read buffer, not in the file, so that totals come out net.
// Type 'P' is negated in both files, 'C' in kFileAROP only and 'D' in kFileAPOP only: a 'C' of
// 250.00 counts as -250.00 in the first and stays 250.00 in the second.
void adjust_open_item(int file_number, std::span<uint8_t> record) {
  if (file_number != kFileAROP && file_number != kFileAPOP) return;
  if (record.size() < static_cast<size_t>(kOpenItemAmountOffset + 8)) return;
  char type = static_cast<char>(record[kOpenItemTypeOffset]);
  bool negate = type == 'P' || (type == 'C' && file_number == kFileAROP) ||
                (type == 'D' && file_number == kFileAPOP);
  if (negate) store_double(record, kOpenItemAmountOffset, -stored_double(record, kOpenItemAmountOffset));
}

class ListingRun {
 public:
  ListingRun(const ListingRequest& request, RunHooks& hooks) : rq_(request), hooks_(hooks) {}
  // Runs on every way out of run. The sort order belongs to the open file, so it is ended before
  // the handle is closed; a handle of 0 means that nothing is open.
  ~ListingRun() {
    sort_.end();
    if (handle_) close_file(handle_);
  }
  RunResult run();

 private:
  // Ends the page in progress only once a record has been printed, so the first call does not put
  // out an empty page.
  void headings() {
    if (printed_lines_ > 0) out_.end_page();
    out_.page_heading(heading_);
    if (columns_.has_upper_heading()) out_.put_text(columns_.heading_line(true), 0, 1);
    out_.put_text(columns_.heading_line(false), 0, 1);
    out_.print_rule(columns_.items(), '-');
  }
  void total_block(bool grand) {
    if (grand)
      out_.print_total_block(columns_.grand_total_items(), " Grand Total :", '=', '=',
                             columns_.total_text_position(), 1);
    else
      out_.print_total_block(columns_.subtotal_items(), " Subtotal :", '-', '=',
                             columns_.total_text_position(), 1);
  }
  // The output is discarded before the hook hears that it is closed, and the message comes last.
  RunResult fail_output() {
    out_.discard();
    hooks_.output_closed();
    hooks_.show_message(out_.failure());
    return RunResult::kFailed;
  }

  const ListingRequest& rq_;
  RunHooks& hooks_;
  int handle_ = 0;
  int file_number_ = 0;
  SortIndex sort_;
  OutputEngine out_;
  HeadingData heading_;
  ReportColumns columns_;
  long printed_lines_ = 0;
};

RunResult ListingRun::run() {
  g_counts = RunCounts{};
  const ReportHeader& header = *rq_.header;
  file_number_ = header.iPrimaryFile;
  if (file_number_ <= kFileBad || file_number_ > kLastCompanyFile) return RunResult::kNotStarted;
  int status = open_file(handle_, file_path(file_number_), 0, kOpenNormal, 0);
  if (status != 0) {
    // Keeps the destructor from closing a file that was never opened.
    handle_ = 0;
    if (status == kStatusFileInUse || status == kStatusPermission) hooks_.show_file_in_use(file_number_);
    else hooks_.show_status(status);
    return RunResult::kNotStarted;
  }
  const int record_length = std::max(::record_length(handle_), 1);
  // Heading: the report's own, or the company's.
  if (header.cOwnHeading == 2) {
    HeadingRecord own;
    if (rq_.heading) {
      own = *rq_.heading;
    } else {
      new_heading(own, "");
      std::vector<uint8_t> buf(kHeadingLength, 0);
      uint32_t position = 0;
      // Reading the heading moves the detail file, so the caller's position is taken first and put
      // back afterwards, but only if taking it worked. If the heading cannot be read, the one from
      // new_heading stays.
      bool kept = rq_.detail_handle && record_position(position, rq_.detail_handle, kPositionTake) == 0;
      if (rq_.detail_handle) {
        ReportFiles files{0, rq_.detail_handle};
        if (read_detail(files, std::string_view(header.caRepName, strnlen(header.caRepName, 15)), 0, buf) == 0)
          decode_heading(buf, own);
      }
      if (kept) record_position(position, rq_.detail_handle, kPositionRestore);
    }
    heading_ = own_heading(own);
  } else if (int s = read_standard_heading(heading_); s != 0) {
    hooks_.show_status(s);
    return RunResult::kNotStarted;
  }
  // Output.
  OutputSettings settings;
  settings.print_mode = header.cPrintMode == 2 ? 2 : 1;
  settings.line_width = settings.print_mode == 2 ? kCondensedWidth : kNormalWidth;
  OutputRequest request;
  if (hooks_.ask_output(settings, request) != 0) return RunResult::kNotStarted;
  if (int s = out_.open(settings, request); s != 0) {
    if (s > 0 && s < 200) hooks_.show_status(s);
    else hooks_.show_message(s);
    return RunResult::kNotStarted;
  }
  // From here on, every return must finish or discard the output and then call output_closed.
  hooks_.output_opened(out_);
  // Order.
  const bool subtotals = rq_.subtotal_field != nullptr;
  // Breaks are found by comparing a record with the one printed before it, so equal values must
  // come together. Without a subtotal field the second sort field is not used either.
  if (subtotals) {
    std::vector<SortField> fields{sort_field(*rq_.subtotal_field)};
    if (rq_.second_sort_field) fields.push_back(sort_field(*rq_.second_sort_field));
    if (int s = sort_.prepare(file_number_, handle_, fields); s != 0) {
      hooks_.show_status(s);
      out_.discard();
      hooks_.output_closed();
      return RunResult::kNotStarted;
    }
  }
  std::vector<uint8_t> record(record_length, 0);
  uint8_t key[kMaxKeyLength] = {};
  status = read_record(record_length, record.data(), key, handle_, kOpGetFirst);
  if (status == kStatusEndOfFile) {
    out_.discard();
    hooks_.output_closed();
    hooks_.show_message(720);
    return RunResult::kEmpty;
  }
  if (status != 0) {
    out_.discard();
    hooks_.output_closed();
    hooks_.show_status(status);
    return RunResult::kFailed;
  }
  PeriodContext periods;
  // Only account columns depend on the current period. A set g_today takes the place of the
  // system's date.
  if (file_number_ == kFileAcct) periods = read_period_context(g_today ? g_today : today());
  columns_.prepare(header, rq_.fields, rq_.field_count, file_number_, false);
  columns_.layout();
  SelectionFields conditions;
  SelectionRecord all;
  new_selection(all, "");
  const SelectionRecord& selection = rq_.selection ? *rq_.selection : all;
  // A condition of 0 is unused. One whose field is not found becomes null, and test_selection
  // passes over it.
  for (int i = 0; i < 3; ++i)
    if (selection.lCondition[i])
      conditions.condition[i] = find_field(rq_.fields, rq_.field_count, 0, selection.lCondition[i]);
  // Bit 1 of cTotals asks for subtotals and bit 2 for the grand total, so 3 prints both. Without
  // bit 1 the records are still sorted by the subtotal field.
  const bool print_subtotals = subtotals && (selection.cTotals & 1);
  const bool print_grand = selection.cTotals & 2;
  BreakValue kept;
  bool abandoned = false;
  RunResult failure = RunResult::kDone;
  for (;;) {
    if (hooks_.escape_pressed() && hooks_.confirm_stop()) {
      abandoned = true;
      break;
    }
    ++g_counts.records_read;
    // The buffer is reused, so bytes past the length just read may belong to an earlier record;
    // the span keeps them out of the values.
    std::span<uint8_t> rec(record.data(), std::min<size_t>(record.size(), std::max(last_data_length(), 0)));
    if (test_selection(rec, selection, conditions)) {
      // Comes after the selection, so limits are compared with the amount as stored, and before
      // compute and the totals, which need the turned sign.
      adjust_open_item(file_number_, rec);
      columns_.compute(rec, periods);
      if (printed_lines_ == 0 || out_.lines_on_page() + 2 >= out_.lines_per_page()) headings();
      if (subtotals) {
        BreakValue v = break_value(*rq_.subtotal_field, rec);
        // The finished group is printed before the new record is added. For A 10, A 5, B 7 the
        // subtotal at B is 15; it is then cleared, 7 starts the next one, and the grand total
        // reaches 22.
        if (printed_lines_ > 0 && !(v == kept) && print_subtotals) {
          if (out_.lines_on_page() + 5 >= out_.lines_per_page()) headings();
          total_block(false);
          columns_.clear_subtotals();
        }
        kept = v;
      }
      columns_.add_to_totals(rec);
      out_.print_line(columns_.items(), rec);
      ++printed_lines_;
      ++g_counts.lines_printed;
      if (out_.failed()) return fail_output();
    }
    status = read_record(record_length, record.data(), key, handle_, kOpGetNext);
    if (status == kStatusEndOfFile) break;
    if (status != 0) {
      // A read that fails half way (the order's index gone, the file
      // damaged) must not pass for a complete report.
      hooks_.show_status(status);
      failure = RunResult::kFailed;
      break;
    }
  }
  if (failure == RunResult::kFailed) {
    out_.discard();
    hooks_.output_closed();
    return failure;
  }
  // The last group has no following record to trigger its break, so its subtotal is printed here.
  // An abandoned run gets no totals, since they would cover only part of the file.
  if (!abandoned && printed_lines_ > 0) {
    if (print_subtotals) total_block(false);
    if (out_.lines_on_page() >= out_.lines_per_page() - 3) headings();
    if (print_grand) total_block(true);
  }
  if (abandoned || printed_lines_ == 0) {
    out_.discard();
    hooks_.output_closed();
    if (!abandoned) hooks_.show_message(721);
    return abandoned ? RunResult::kAbandoned : RunResult::kNothingSelected;
  }
  if (out_.lines_on_page() > 0) out_.end_page();
  // Totals, headings and the page end were written after the loop's last check, so a failure there
  // is caught before the output is finished.
  if (out_.failed()) return fail_output();
  int result = out_.finish();
  hooks_.output_closed();
  if (result != 0) {
    hooks_.show_message(result);
    return RunResult::kFailed;
  }
  return RunResult::kDone;
}

}  // namespace

// The run lives in this call, so its destructor ends the sort and closes the file whatever the
// result.
RunResult run_listing(const ListingRequest& request, RunHooks& hooks) {
  if (request.header == nullptr) return RunResult::kNotStarted;
  ListingRun run(request, hooks);
  return run.run();
}

}  // namespace reports
