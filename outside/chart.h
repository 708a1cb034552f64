// The chart the drawing program plx draws: read from a drawing block
// (lib/drawing_block.h) and checked, before anything is drawn.
//
// A block is refused (nothing is drawn) when it is shorter than the
// block, names more than 24 points or 8 series or none of either, holds a
// title, a label or a name of a point or series in use without its
// terminating zero inside its field, or a setting outside its values. A
// figure that is not a number or infinite is kept (shown in the dump) and
// drawn as a missing figure; so is a figure beyond +-1e15, which no
// account can hold.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/drawing_block.h"

namespace plx {

enum class ChartType : uint8_t {
  kBar, kStackedBar, kLine, kArea, kPie, kPoints, kHighLow, kBarLine, kPercentBar
};
enum class Grid : uint8_t { kNone, kHorizontal, kVertical, kBoth };
// What the figures are drawn as: as they are, as running totals over the
// points, as each series' share of its point's total, as an index of each
// series' first figure (100).
enum class Variant : uint8_t { kStandard, kCumulative, kPercent, kIndex };

struct Title {
  std::string text;     // code page 437, trailing blanks removed
  int style = 1;        // 1 plain, 2 bold, 3 large, 4 italic
};

struct Chart {
  ChartType type = ChartType::kBar;
  Grid grid = Grid::kNone;
  bool legend = true;
  bool show_values = false;
  bool horizontal = false;     // bars along the width
  int printer_id = 0;
  bool landscape = false;
  bool large = false;
  Variant variant = Variant::kStandard;
  std::array<Title, drawing_block::kTitleCount> titles;
  std::vector<std::string> labels;           // one per point
  std::vector<std::string> names;            // one per series
  std::vector<std::vector<double>> values;   // [series][point], as stored

  int points() const { return int(labels.size()); }
  int series() const { return int(names.size()); }
};

enum class BlockFault {
  kNone, kTooShort, kNoPoints, kTooManyPoints, kNoSeries, kTooManySeries,
  kUnterminatedText, kBadSetting
};
struct BlockCheck {
  BlockFault fault = BlockFault::kNone;
  size_t offset = 0;           // the byte at fault
  bool ok() const { return fault == BlockFault::kNone; }
};
// Reads and checks a block; `chart` is filled only when it is accepted.
BlockCheck read_chart_block(std::span<const uint8_t> block, Chart& chart);
// "the block is shorter than 6573 bytes", "the text at byte 128 has no end", ...
std::string describe(const BlockCheck& check);

// The chart as text, one setting or series a line (plx --dump); figures
// with 17 significant digits, "nan", "inf" and "-inf" as such.
std::string dump_chart(const Chart& chart);

// ---- Figures -------------------------------------------------------------------

// Whether a figure is drawn at all.
bool drawable(double value);
// The figures as the variant draws them: [series][point], a missing figure
// stays missing (NaN).
std::vector<std::vector<double>> plotted_values(const Chart& chart);

// An axis from `low` to `high` in steps of `step` (low and high on steps).
struct Axis {
  double low = 0, high = 1, step = 1;
  std::vector<double> ticks() const;
};
// At most `max_steps` steps of 1, 2, 2.5 or 5 times a power of ten,
// covering low..high (widened when they are equal).
Axis nice_axis(double low, double high, int max_steps);

// A figure for an axis label: thousands separators, as many decimals as
// the step needs; from a million on, in millions with "M".
std::string axis_label(double value, double step, double largest);
// A figure written at a bar: whole with separators from 100 on, else two
// decimals at most; "k" and "M" when `max_chars` is too few for that.
std::string figure_label(double value, size_t max_chars);

}  // namespace plx
