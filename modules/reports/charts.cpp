// Chart definitions and their figures (see charts.h).
#include "modules/reports/charts.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "lib/recmgr.h"
#include "lib/record.h"
#include "lib/resnum.h"

namespace charts {

namespace {

using G = rec::GRX;
using C = rec::Chart;

constexpr int kNewTitleStyle = 2;
constexpr int kSourceFiles[] = {kFileAcct, kFileCust, kFileVend, kFileProd, kFileSLDT};
// In the same order as kSourceFiles: source_record_length uses a file's position there as the
// index here.
constexpr int kSourceLengths[] = {487, 380, 369, 406, 195};
constexpr int kArrayOffsets[kMarks] = {reports::kAcctCurrentOffset, reports::kAcctBudgetOffset,
                                       reports::kAcctLastYearOffset};

std::string without_trailing_blanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Gives exactly `width` characters, cutting a longer text and filling a shorter one with blanks.
// slot_name takes these blanks off again.
std::string blank_padded(std::string_view text, size_t width) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

}  // namespace

void new_chart(ChartRecord& r, std::string_view name) {
  r.fill(0);
  set_chart_name(r, name);
  G::iDataFile.set(r, kFileAcct);
  for (int t = 0; t < kTitleLines; ++t) set_title_style(r, t, kNewTitleStyle);
  // List number -1 marks a slot without a field. After the fill it would be 0, which
  // add_record_point also passes over.
  for (int s = 0; s < kSlots; ++s) set_slot(r, s, "", -1);
}

void set_chart_name(ChartRecord& r, std::string_view name) {
  // One character less than the field's width is taken from the name.
  std::string upper(name.substr(0, std::min<size_t>(name.size(), G::caName.width - 1)));
  // The cast is needed because toupper is undefined for negative values, which a plain char above
  // 127 can be.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  G::caName.set(r, without_trailing_blanks(upper));
}

std::string chart_name(const ChartRecord& r) { return G::caName.get(r); }

std::string title_text(const ChartRecord& r, int t) {
  return t < 3 ? C::caTitle[t].raw(r) : C::caAxisTitle[t - 3].raw(r);
}

void set_title(ChartRecord& r, int t, std::string_view text) {
  std::string s = without_trailing_blanks(std::string(text));
  if (t < 3) C::caTitle[t].set(r, s.substr(0, std::min<size_t>(s.size(), 51)));
  else C::caAxisTitle[t - 3].set(r, s.substr(0, std::min<size_t>(s.size(), 28)));
}

int title_style(const ChartRecord& r, int t) {
  return t < 3 ? C::cTitleStyle[t].get(r) : C::cAxisStyle[t - 3].get(r);
}

void set_title_style(ChartRecord& r, int t, int style) {
  if (t < 3) C::cTitleStyle[t].set(r, uint8_t(style));
  else C::cAxisStyle[t - 3].set(r, uint8_t(style));
}

std::string slot_name(const ChartRecord& r, int slot) {
  return without_trailing_blanks(C::caSlotName[slot].raw(r));
}

void set_slot(ChartRecord& r, int slot, std::string_view name, int list_number) {
  C::caSlotName[slot].set(r, blank_padded(name, kSlotNameWidth));
  C::iSlotField[slot].set(r, int16_t(list_number));
}

int slot_field(const ChartRecord& r, int slot) { return C::iSlotField[slot].get(r); }

// ---- Data sources -------------------------------------------------------------------

int source_file(int choice) { return choice >= 1 && choice <= 5 ? kSourceFiles[choice - 1] : 0; }

int source_choice(int file_number) {
  for (int k = 0; k < 5; ++k)
    if (kSourceFiles[k] == file_number) return k + 1;
  // 0 means the file is not a chart source. The choices count from 1, so callers can test the
  // result directly.
  return 0;
}

int source_record_length(int file_number) {
  int k = source_choice(file_number);
  return k ? kSourceLengths[k - 1] : 0;
}

// ---- Drawing from records ---------------------------------------------------------

int named_slots(const ChartRecord& r) {
  int n = 0;
  // Counts by name, while add_record_point goes by the list number, so the two agree only if both
  // are set together as set_slot does.
  for (int s = 0; s < kSlots; ++s)
    if (!slot_name(r, s).empty()) ++n;
  return n;
}

// Clears from kDrawnFrom to the end and leaves the chart's definition in front of it alone.
void clear_drawing(ChartRecord& r) { std::fill(r.begin() + kDrawnFrom, r.end(), 0); }

void add_record_point(ChartRecord& r, int point, int series, std::span<const uint8_t> record,
                      int file_number, std::span<const FieldEntry> fields, int field_count,
                      const reports::PeriodContext& periods) {
  if (point < 0 || point >= kMaxPoints) return;
  // k counts the series filled, not the slots, so empty slots leave no gap: with fields in slots 0
  // and 2 the series are 0 and 1. `series` must not exceed kMaxSeries, as nothing here limits it.
  int k = 0;
  for (int s = 0; s < kSlots && k < series; ++s) {
    int list_number = slot_field(r, s);
    if (list_number <= 0) continue;
    const FieldEntry* field = find_field(fields, field_count, list_number, 0);
    // A field that is not in the list still takes its series, with value 0, so the series after it
    // keep their places from one record to the next.
    double value = field ? reports::field_value(*field, file_number, record, periods) : 0.0;
    C::dValue[kMaxPoints * k + point].set(r, value);
    C::caDrawnName[k].set(r, slot_name(r, s));
    ++k;
  }
  // The label is the text at the beginning of the record, at most 28 characters. The counts are
  // not touched here: set_drawn has to store them once the points are in.
  C::caLabel[point].set(r, text_at(record.data(), std::min<size_t>(record.size(), 29)).substr(0, 28));
}

void set_drawn(ChartRecord& r, int points, int series) {
  C::cPointCount.set(r, uint8_t(points));
  C::cSeriesCount.set(r, uint8_t(series));
}

// ---- The account period chart ------------------------------------------------------

int period_series(const PeriodChart& chart) {
  int n = 0;
  for (const PeriodRow& row : chart.rows)
    if (row.position != 0)
      for (bool m : row.marks) n += m ? 1 : 0;
  // Each mark on a row with an account is one series. The limit keeps fill_period_chart within the
  // record's arrays.
  return std::min(n, kMaxSeries);
}

int period_points(const PeriodChart& chart) {
  return int(std::count(chart.periods.begin(), chart.periods.end(), true));
}

void accumulate(std::span<uint8_t> account) {
  // Runs upward so that each period adds a sum already made: 10, 20, 30 becomes 10, 30, 60.
  // Running downward would add only the single period before.
  for (int offset : kArrayOffsets)
    for (int p = 1; p < kPeriods; ++p) {
      uint8_t* at = account.data() + offset + 8 * p;
      put_f64(at, get_f64(at) + get_f64(at - 8));
    }
}

int fill_period_chart(ChartRecord& r, const PeriodChart& chart,
                      std::span<const std::vector<uint8_t>> accounts) {
  const int series = period_series(chart);
  if (series == 0) return Res(929);
  const int points = period_points(chart);
  if (points == 0) return Res(1001);
  // Both refusals come before this, so a chart without series or periods leaves the record as it
  // was.
  clear_drawing(r);
  int j = 0;
  // The chosen periods are packed together: with only the third and fifth chosen they become
  // points 0 and 1. The values below are packed in the same order.
  for (int p = 0; p < kPeriods; ++p)
    if (chart.periods[p]) C::caLabel[j++].set(r, chart.period_names[p].substr(0, 28));
  // The first three endings serve up to four series, the other three a chart with more. This goes
  // by the expected number of series, before any row is skipped.
  const bool long_endings = series <= 4;
  int made = 0;
  for (size_t row = 0; row < chart.rows.size() && made < series; ++row) {
    const PeriodRow& pr = chart.rows[row];
    // Rows without an account, or whose record is absent or too short to hold the figures, are
    // passed over. `made` can therefore end below `series`.
    if (pr.position == 0 || row >= accounts.size() || accounts[row].size() < rec::Acct::kLength) continue;
    // A copy, because accumulating changes the figures in place and the caller's records must keep
    // the single periods.
    std::vector<uint8_t> account = accounts[row];
    if (chart.accumulating) accumulate(account);
    std::string number = pr.account;
    // For a number of blanks only, the search finds nothing and the erase empties the string.
    number.erase(0, number.find_first_not_of(' '));
    number = without_trailing_blanks(number);
    for (int m = 0; m < kMarks && made < series; ++m) {
      if (!pr.marks[m]) continue;
      std::string name = number + chart.endings[size_t(m + (long_endings ? 0 : 3))];
      C::caDrawnName[made].set(r, name.substr(0, 28));
      int point = 0;
      for (int p = 0; p < kPeriods; ++p)
        if (chart.periods[p])
          C::dValue[kMaxPoints * made + point++].set(r, get_f64(account.data() + kArrayOffsets[m] + 8 * p));
      ++made;
    }
  }
  // The count stored is the series really filled, so skipped rows do not appear as empty series.
  set_drawn(r, points, made);
  return 0;
}

// ---- The print options ------------------------------------------------------------

int first_slot_printer_id(std::span<uint8_t> settings, const ReadDefinition& read_definition) {
  constexpr size_t kNameWidth = 15, kPortWord = 65;
  if (settings.size() < kPortWord + 2) return 0;
  std::string name = without_trailing_blanks(text_at(settings.data(), kNameWidth));
  name.erase(0, name.find_first_not_of(' '));
  std::array<uint8_t, 67> definition{};
  // Without a name or a definition the settings stay unchanged and the answer is 0.
  if (name.empty() || !read_definition(name, definition)) return 0;
  int id = definition[kPortWord];
  int word = get_u16(settings.data() + kPortWord);
  // The top three bits, which hold the port, stay and the id below them is replaced: 0xA005 with
  // id 0x12 becomes 0xA012.
  put_u16(settings.data() + kPortWord, uint32_t((word & 0xE000) | (id & 0x1FFF)));
  return id;
}

// ---- The drawing program ----------------------------------------------------------

void build_drawing_block(const ChartRecord& r, std::span<uint8_t, drawing_block::kSize> block) {
  namespace db = drawing_block;
  // Places for series and points the chart does not use stay zero.
  std::fill(block.begin(), block.end(), 0);
  std::memcpy(block.data(), r.data() + db::kRecordOffset, db::kCopiedBytes);
  // The counts are bytes in the record and could be as high as 255. Limiting them keeps the loops
  // inside the record's arrays and the block.
  const int points = std::min<int>(C::cPointCount.get(r), kMaxPoints);
  const int series = std::min<int>(C::cSeriesCount.get(r), kMaxSeries);
  for (int i = 0; i < series; ++i) {
    // Copied as stored bytes at the fixed text width, so a name keeps whatever padding it has in
    // the record.
    std::memcpy(block.data() + db::name_offset(i), r.data() + C::caDrawnName[i].offset, db::kTextWidth);
    for (int j = 0; j < points; ++j)
      put_f64(block.data() + db::value_offset(i, j), C::dValue[kMaxPoints * i + j].get(r));
  }
}

int exit_code_message(int exit_code) {
  switch (exit_code) {
    case 1: return Res(921);
    case 2: return Res(922);
    case 3: return Res(923);
    case 7: return Res(924);
    case 8: return Res(925);
    case -1: return Res(919);
    // 0 means there is no message for the code, which includes exit code 0.
    default: return 0;
  }
}

}  // namespace charts
