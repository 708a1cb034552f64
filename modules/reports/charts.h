// Chart definitions (Tlv4GRX.db) and what becomes of them: the figures of
// a record chart and of an account period chart, the drawing block that
// carries a chart to the drawing program plx, and plx's answer.
//
// The chart record is 3039 bytes: name, type name and data file
// (rec::GRX), the eight series slots (a name and the list number of a
// numeric field of the data file, -1 for none), and from offset 186 the
// first 2853 bytes of the drawing block (rec::Chart, lib/drawing_block.h).
// Labels, names and figures are filled when a chart is drawn and kept when
// it is saved afterwards.
//
// Everything here is data; the screens are in graphics.cpp.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generated/records.h"
#include "lib/dictionary.h"
#include "lib/drawing_block.h"
#include "modules/reports/listing.h"

namespace charts {

using ChartRecord = rec::GRX::Bytes;
static_assert(rec::GRX::kLength == rec::Chart::kLength);

constexpr int kSlots = 8;
constexpr int kSlotNameWidth = 15;
constexpr int kTitleLines = 5;
constexpr int kMaxPoints = drawing_block::kMaxPoints;
constexpr int kMaxSeries = drawing_block::kMaxSeries;
constexpr int kMaxPicked = 20;          // records of a record chart
constexpr size_t kDrawnFrom = 575;      // labels, names and figures up to the end

// A new chart: zero bytes, the name, data file 3, title styles 2, every
// slot 15 blanks with list number -1.
void new_chart(ChartRecord& r, std::string_view name);

// The chart name as stored and as looked up: upper case, blank-padded.
void set_chart_name(ChartRecord& r, std::string_view name);
std::string chart_name(const ChartRecord& r);

// Title line t (0..4): its text and style.
std::string title_text(const ChartRecord& r, int t);
void set_title(ChartRecord& r, int t, std::string_view text);   // trailing blanks removed
int title_style(const ChartRecord& r, int t);
void set_title_style(ChartRecord& r, int t, int style);

// A series slot: its name as typed (blank-padded to 15) and its field.
std::string slot_name(const ChartRecord& r, int slot);          // trailing blanks removed
void set_slot(ChartRecord& r, int slot, std::string_view name, int list_number);
int slot_field(const ChartRecord& r, int slot);

// ---- Data sources -------------------------------------------------------------------

// The five data sources, 1..5: accounts, customers, vendors, products,
// sales detail. 0 outside.
int source_file(int choice);
int source_choice(int file_number);   // 0 when the file is no source
int source_record_length(int file_number);

// ---- Drawing from records ---------------------------------------------------------

// The slots whose name is not blank.
int named_slots(const ChartRecord& r);
// Labels, names and figures cleared (offsets 575..3038).
void clear_drawing(ChartRecord& r);
// A record of the data source as point `point` of a chart of `series`
// series: the k-th slot with a field (list number above 0) becomes series
// k, its name and the field's value taken; the label is the text at the
// start of the record. Slots beyond the series are left out.
void add_record_point(ChartRecord& r, int point, int series, std::span<const uint8_t> record,
                      int file_number, std::span<const FieldEntry> fields, int field_count,
                      const reports::PeriodContext& periods);
// The counts of the drawing just made.
void set_drawn(ChartRecord& r, int points, int series);

// ---- The account period chart ------------------------------------------------------

enum class Mark { kCurrentYear, kBudget, kLastYear };
constexpr int kMarks = 3;
constexpr int kPeriodRows = 8;
constexpr int kPeriods = 13;

struct PeriodRow {
  std::string account;                       // blank: the row is empty
  int32_t position = 0;                      // 0: no account
  std::array<bool, kMarks> marks{};          // current year, budget, last year
};
struct PeriodChart {
  bool accumulating = false;
  std::array<bool, kPeriods> periods{};      // periods 1..13 chosen
  std::array<PeriodRow, kPeriodRows> rows;
  std::array<std::string, kPeriods> period_names;
  std::array<std::string, 6> endings;        // list 212: three long, three short
};
// How many series the chart draws (every mark of a row with an account,
// at most 8) and how many points (the periods chosen).
int period_series(const PeriodChart& chart);
int period_points(const PeriodChart& chart);
// The figures: `accounts[r]` is row r's account record (empty for a row
// whose account could not be read). 0, or message 929 (no mark) or 1001
// (no period).
int fill_period_chart(ChartRecord& r, const PeriodChart& chart,
                      std::span<const std::vector<uint8_t>> accounts);
// The account's three arrays turned into running totals over periods 1..13.
void accumulate(std::span<uint8_t> account);

// ---- The print options ------------------------------------------------------------

// The chart's printer id from the station's printer settings (three slots
// of 67 bytes): the first slot's printer definition, read by its name,
// gives the id (its byte at offset 65), which then goes into the id bits
// (0..12) of that slot's port word, the port bits kept. A slot without a
// name, or whose definition is not found, gives 0 and changes nothing.
using ReadDefinition = std::function<bool(const std::string& name, std::span<uint8_t, 67> definition)>;
int first_slot_printer_id(std::span<uint8_t> settings, const ReadDefinition& read_definition);

// ---- The drawing program ----------------------------------------------------------

// The block for a chart: record bytes 186..3038, then the series names at
// 2245 and the figures at 2477 of the points and series in use.
void build_drawing_block(const ChartRecord& r, std::span<uint8_t, drawing_block::kSize> block);
// The message for the drawing program's exit code (-1: it could not be
// started); 0 for codes that show nothing.
int exit_code_message(int exit_code);

}  // namespace charts
