// Reading and checking a drawing block; the figures as they are drawn.
#include "outside/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lib/record.h"

namespace plx {

namespace db = drawing_block;

namespace {

constexpr double kLargestFigure = 1e15;

// The text of a field up to its zero, trailing blanks removed; false when
// the field holds no zero.
bool field_text(std::span<const uint8_t> block, size_t offset, size_t width, std::string& out) {
  const uint8_t* p = block.data() + offset;
  // The search ends at the field's width, so a missing zero cannot run on into the next field. A
  // field that starts with a zero gives an empty text.
  const void* end = std::memchr(p, 0, width);
  if (end == nullptr) return false;
  size_t n = size_t(static_cast<const uint8_t*>(end) - p);
  while (n > 0 && p[n - 1] == ' ') --n;
  out.assign(reinterpret_cast<const char*>(p), n);
  return true;
}

struct Setting {
  size_t offset;
  uint8_t low, high;
};
// The upper bounds equal the last values of ChartType, Grid and Variant, which keeps the casts in
// read_chart_block on named values and the name tables of dump_chart within their length. A new
// enumerator needs its bound here and its name there.
constexpr Setting kSettings[] = {
    {db::kChartType, 0, 8}, {db::kGrid, 0, 3},        {db::kLegend, 0, 1},
    {db::kShowValues, 0, 1}, {db::kDirection, 0, 1},  {db::kOrientation, 0, 1},
    {db::kPaperSize, 0, 1},  {db::kVariant, 0, 3},    {db::kTitles[0].style, 1, 4},
    {db::kTitles[1].style, 1, 4}, {db::kTitles[2].style, 1, 4}, {db::kTitles[3].style, 1, 4},
    {db::kTitles[4].style, 1, 4},
};

}  // namespace

// Checks the size before any byte is read, then the settings, then the two counts, and after them
// the texts and figures that the counts index. The first fault ends the reading; for a short block
// the offset carries the length it has.
BlockCheck read_chart_block(std::span<const uint8_t> block, Chart& chart) {
  if (block.size() < db::kSize) return {BlockFault::kTooShort, block.size()};
  for (const Setting& s : kSettings)
    if (block[s.offset] < s.low || block[s.offset] > s.high) return {BlockFault::kBadSetting, s.offset};
  int points = block[db::kPointCount], series = block[db::kSeriesCount];
  if (points == 0) return {BlockFault::kNoPoints, db::kPointCount};
  if (points > db::kMaxPoints) return {BlockFault::kTooManyPoints, db::kPointCount};
  if (series == 0) return {BlockFault::kNoSeries, db::kSeriesCount};
  if (series > db::kMaxSeries) return {BlockFault::kTooManySeries, db::kSeriesCount};

  // Filled aside and moved out at the end, so a refusal halfway, say at the third label, leaves
  // the caller's chart as it was.
  Chart c;
  for (int t = 0; t < db::kTitleCount; ++t) {
    const db::TitleField& f = db::kTitles[t];
    if (!field_text(block, f.offset, f.width, c.titles[t].text)) return {BlockFault::kUnterminatedText, f.offset};
    c.titles[t].style = block[f.style];
  }
  c.labels.resize(points);
  for (int j = 0; j < points; ++j)
    if (!field_text(block, db::label_offset(j), db::kTextWidth, c.labels[j]))
      return {BlockFault::kUnterminatedText, db::label_offset(j)};
  c.names.resize(series);
  c.values.assign(series, std::vector<double>(points));
  for (int i = 0; i < series; ++i) {
    if (!field_text(block, db::name_offset(i), db::kTextWidth, c.names[i]))
      return {BlockFault::kUnterminatedText, db::name_offset(i)};
    // Figures are not checked here; plotted_values turns the ones that cannot be drawn into gaps.
    for (int j = 0; j < points; ++j) c.values[i][j] = get_f64(block.data() + db::value_offset(i, j));
  }
  c.type = ChartType(block[db::kChartType]);
  c.grid = Grid(block[db::kGrid]);
  c.legend = block[db::kLegend] != 0;
  c.show_values = block[db::kShowValues] != 0;
  c.horizontal = block[db::kDirection] != 0;
  c.printer_id = block[db::kPrinterId];
  c.landscape = block[db::kOrientation] != 0;
  c.large = block[db::kPaperSize] != 0;
  c.variant = Variant(block[db::kVariant]);
  chart = std::move(c);
  return {};
}

std::string describe(const BlockCheck& check) {
  const std::string at = std::to_string(check.offset);
  switch (check.fault) {
    case BlockFault::kNone: return "the block is sound";
    case BlockFault::kTooShort: return "the block has " + at + " bytes, not " + std::to_string(db::kSize);
    case BlockFault::kNoPoints: return "the block has no points";
    case BlockFault::kTooManyPoints: return "the block has more than 24 points";
    case BlockFault::kNoSeries: return "the block has no series";
    case BlockFault::kTooManySeries: return "the block has more than 8 series";
    case BlockFault::kUnterminatedText: return "the text at byte " + at + " has no end within its field";
    case BlockFault::kBadSetting: return "the setting at byte " + at + " is out of its range";
  }
  return "the block is refused";
}

namespace {

// C libraries spell NaN and infinity differently, hence the fixed words. 17 digits let a double be
// read back exactly: 0.1 is written 0.10000000000000001.
std::string figure_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Keeps the dump in plain ASCII. The bytes are walked as unsigned, so one from 0x80 up compares as
// large and prints as two hex digits: 0x84 becomes \x84.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (ch < 0x20 || ch >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", ch);
      out += buf;
    } else {
      out += char(ch);
    }
  }
  return out + "\"";
}

}  // namespace

// Two kinds of line begin with "values": the yes/no setting, and the figures of a series, which
// follow its number. Titles count from 1, points and series from 0.
std::string dump_chart(const Chart& c) {
  static const char* const kTypes[] = {"bar", "stacked-bar", "line", "area", "pie",
                                       "points", "high-low", "bar-line", "percent-bar"};
  static const char* const kGrids[] = {"none", "horizontal", "vertical", "both"};
  static const char* const kVariants[] = {"standard", "cumulative", "percent", "index"};
  std::string out;
  out += std::string("type ") + kTypes[int(c.type)] + "\n";
  out += std::string("variant ") + kVariants[int(c.variant)] + "\n";
  out += std::string("grid ") + kGrids[int(c.grid)] + "\n";
  out += std::string("legend ") + (c.legend ? "yes" : "no") + "\n";
  out += std::string("values ") + (c.show_values ? "yes" : "no") + "\n";
  out += std::string("bars ") + (c.horizontal ? "horizontal" : "vertical") + "\n";
  out += "printer " + std::to_string(c.printer_id) + "\n";
  out += std::string("orientation ") + (c.landscape ? "landscape" : "portrait") + "\n";
  out += std::string("size ") + (c.large ? "large" : "small") + "\n";
  for (int t = 0; t < db::kTitleCount; ++t)
    out += "title " + std::to_string(t + 1) + " " + std::to_string(c.titles[t].style) + " " +
           quoted(c.titles[t].text) + "\n";
  out += "points " + std::to_string(c.points()) + "\n";
  for (int j = 0; j < c.points(); ++j) out += "label " + std::to_string(j) + " " + quoted(c.labels[j]) + "\n";
  out += "series " + std::to_string(c.series()) + "\n";
  for (int i = 0; i < c.series(); ++i) {
    out += "name " + std::to_string(i) + " " + quoted(c.names[i]) + "\n";
    out += "values " + std::to_string(i);
    for (double v : c.values[i]) out += " " + figure_text(v);
    out += "\n";
  }
  return out;
}

// ---- Figures -------------------------------------------------------------------

bool drawable(double value) { return std::isfinite(value) && std::fabs(value) <= kLargestFigure; }

// Works on a copy, so the stored figures stay as read. Turning undrawable figures into NaN first
// leaves the variants and the layout one kind of gap to test for.
std::vector<std::vector<double>> plotted_values(const Chart& c) {
  const double missing = std::nan("");
  std::vector<std::vector<double>> v = c.values;
  for (auto& s : v)
    for (double& x : s)
      if (!drawable(x)) x = missing;
  switch (c.variant) {
    case Variant::kStandard: break;
    case Variant::kCumulative:
      for (auto& s : v) {
        // A gap stays a gap and does not reset the sum: 10, missing, 5 becomes 10, missing, 15.
        double total = 0;
        for (double& x : s)
          if (!std::isnan(x)) x = total += x;
      }
      break;
    case Variant::kPercent:
      for (int j = 0; j < c.points(); ++j) {
        // The divisor sums the sizes, so opposite signs cannot cancel out: 30 and -10 give 75 and
        // -25. A point with nothing but zeros gives 0.
        double total = 0;
        for (auto& s : v)
          if (!std::isnan(s[j])) total += std::fabs(s[j]);
        for (auto& s : v)
          if (!std::isnan(s[j])) s[j] = total > 0 ? s[j] / total * 100 : 0;
      }
      break;
    case Variant::kIndex:
      for (auto& s : v) {
        // The base is the first figure neither missing nor zero: 0, 50, 75 becomes 0, 100, 150.
        double base = 0;
        for (double x : s)
          if (!std::isnan(x) && x != 0) {
            base = x;
            break;
          }
        for (double& x : s)
          if (!std::isnan(x)) x = base != 0 ? x / base * 100 : 0;
      }
      break;
  }
  return v;
}

std::vector<double> Axis::ticks() const {
  std::vector<double> out;
  if (!(step > 0) || !(high >= low)) return out;
  int n = int(std::llround((high - low) / step));
  for (int k = 0; k <= n && k <= 1000; ++k) {
    double t = low + step * k;
    // Rounding can leave a trace at zero: -0.3 + 0.1 * 3 is about 5.6e-17, which becomes a plain
    // 0.
    if (std::fabs(t) < step * 1e-9) t = 0;
    out.push_back(t);
  }
  return out;
}

// Tries growing steps until the range, rounded outward to whole steps, needs no more than
// max_steps. For 0 to 87 in 5 steps the magnitude is 10: steps of 10 would take 9, steps of 20
// reach 100 in 5 and are kept. If none fits, the widest one tried stands.
Axis nice_axis(double low, double high, int max_steps) {
  if (!std::isfinite(low) || !std::isfinite(high)) low = 0, high = 1;
  if (low > high) std::swap(low, high);
  // Equal limits would give a raw step of 0 and an infinite logarithm below. 0 to 0 becomes 0 to
  // 1, and 50 to 50 becomes 45 to 55.
  if (high - low < 1e-12 * std::max(1.0, std::fabs(high))) {
    double pad = low == 0 ? 1 : std::fabs(low) * 0.1;
    if (low >= 0 && low - pad < 0) low = 0, high += pad;
    else low -= pad, high += pad;
  }
  max_steps = std::max(1, max_steps);
  double raw = (high - low) / max_steps;
  double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  Axis a;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0, 20.0}) {
    a.step = m * magnitude;
    a.low = std::floor(low / a.step) * a.step;
    a.high = std::ceil(high / a.step) * a.step;
    if ((a.high - a.low) / a.step <= max_steps + 1e-9) break;
  }
  return a;
}

namespace {

std::string with_separators(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(value));
  std::string digits = buf;
  size_t point = digits.find('.');
  std::string whole = digits.substr(0, point), rest = point == std::string::npos ? "" : digits.substr(point);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  // The sign depends on the rounded digits, so -0.3 without decimals gives 0 and not -0.
  bool negative = value < 0 && std::stod(digits) != 0;
  return (negative ? "-" : "") + grouped + rest;
}

int decimals_for(double step) {
  if (step >= 1 || step <= 0) return 0;
  // The small allowance keeps an exact power of ten from gaining a place. 0.25 first gives one
  // decimal; scaled to 2.5 it is not whole, so a second is added.
  int d = int(std::ceil(-std::log10(step) - 1e-9));
  double scaled = step * std::pow(10.0, d);
  if (std::fabs(scaled - std::round(scaled)) > 1e-6) ++d;   // 2.5, 0.25
  return std::min(d, 6);
}

}  // namespace

// The unit follows the largest end of the axis and not the value, so the labels of one axis share
// it: with steps of 500,000, 2,500,000 reads 2.5M and zero reads 0.0M.
std::string axis_label(double value, double step, double largest) {
  if (std::fabs(largest) >= 1e6) {
    double s = step / 1e6;
    return with_separators(value / 1e6, decimals_for(s)) + "M";
  }
  return with_separators(value, decimals_for(step));
}

// Each unit not above the figure is tried with one decimal, then with none. 12345 in five
// characters: 12,345 has six, 12.3k fits. If nothing fits, the full text comes back longer than
// asked, so the caller has to measure it.
std::string figure_label(double value, size_t max_chars) {
  if (!std::isfinite(value)) return "";
  double a = std::fabs(value);
  std::string text = a >= 100 || a == std::floor(a) ? with_separators(value, 0) : with_separators(value, 2);
  if (text.size() <= max_chars) return text;
  for (auto [unit, suffix] : {std::pair{1e3, "k"}, std::pair{1e6, "M"}, std::pair{1e9, "G"}}) {
    if (a < unit) continue;
    for (int d = 1; d >= 0; --d) {
      std::string t = with_separators(value / unit, d) + suffix;
      if (t.size() <= max_chars) return t;
    }
  }
  return text;
}

}  // namespace plx
