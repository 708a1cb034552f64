// Laying a chart out as shapes (see chart_scene.h).
//
// From the top: the three title lines, then the plot with its axes, its
// labels and the axis titles (title line 4 names the value axis, line 5
// the points' axis), and at the bottom the legend. Pies take the plot's
// place, one pie per series. On a character grid every text starts on a
// cell, the axes take a row and a column of their own and the value axis
// is stretched so that its ticks fall on whole rows.
#include "outside/chart_scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/console.h"
#include "platform/cp437.h"

namespace plx {

// One byte of code page 437 is one character, but may become several bytes here. The layout
// therefore counts and cuts texts before it converts them.
std::string utf8_of(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437) plat::append_utf8(out, plat::cp437_to_unicode(c));
  return out;
}

// One unit is one character cell; the other measures keep the defaults of Frame.
Frame terminal_frame(int columns, int rows) {
  Frame f;
  f.width = columns;
  f.height = rows;
  return f;
}

Frame page_frame(double width, double height) {
  Frame f;
  f.width = width;
  f.height = height;
  double font = std::clamp(std::min(width, height) / 40, 6.0, 28.0);
  f.char_width = 0.6 * font;
  f.line_height = 1.4 * font;
  f.unit_aspect = 1;
  f.cells = false;
  return f;
}

namespace {

struct Box {
  double left, top, right, bottom;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
};

// These kinds draw bars that stand on zero, so value_range must bring zero onto their axis.
// kBarLine counts because its first series is drawn as bars.
bool is_bar_type(ChartType t) {
  return t == ChartType::kBar || t == ChartType::kStackedBar || t == ChartType::kPercentBar ||
         t == ChartType::kBarLine;
}

// Turns one chart into one list of shapes. The steps share state: titles and legend shrink the
// room, axes_chart then sets axis_, area_ and slot_size_, and the drawing methods place figures
// with them through at(). Chart and frame are held by reference and must outlive the object.
class Layout {
 public:
  Layout(const Chart& chart, const Frame& frame)
      : c_(chart), f_(frame), v_(plotted_values(chart)) {
    s_.width = f_.width;
    s_.height = f_.height;
  }

  // The order matters: the background goes in first so that it lies behind the rest, and titles
  // and legend take their lines from the room before the plot gets what is left. The scene is
  // moved out at the end, so an object can run once.
  Scene run() {
    rect({0, 0}, {f_.width, f_.height}, kInkBackground);
    double margin = f_.cells ? 0 : f_.char_width * 2;
    Box room{margin, f_.cells ? 0 : f_.line_height * 0.5, f_.width - margin, f_.height - (f_.cells ? 0 : f_.line_height * 0.5)};
    titles(room);
    if (c_.legend) legend(room);
    if (c_.type == ChartType::kPie) pies(room);
    else axes_chart(room);
    return std::move(s_);
  }

 private:
  // ---- Shapes ----
  void rect(Pt a, Pt b, int ink) {
    Shape s;
    s.kind = Shape::Kind::kRect;
    s.ink = ink;
    s.points = {a, b};
    s_.shapes.push_back(std::move(s));
  }
  void polygon(std::vector<Pt> points, int ink) {
    Shape s;
    s.kind = Shape::Kind::kPolygon;
    s.ink = ink;
    s.points = std::move(points);
    s_.shapes.push_back(std::move(s));
  }
  void line(std::vector<Pt> points, int ink) {
    // A lone figure between two gaps makes a run of one point; lines() passes it here and relies
    // on its being dropped.
    if (points.size() < 2) return;
    Shape s;
    s.kind = Shape::Kind::kLine;
    s.ink = ink;
    s.points = std::move(points);
    s_.shapes.push_back(std::move(s));
  }
  void marker(Pt p, int ink, int shape) {
    Shape s;
    s.kind = Shape::Kind::kMarker;
    s.ink = ink;
    s.points = {p};
    s.marker = shape % 8;
    s_.shapes.push_back(std::move(s));
  }
  double text_scale(int style) const { return style == 3 && !f_.cells ? 1.5 : 1; }
  double text_height(int style) const { return f_.line_height * text_scale(style); }
  // The number of characters that fit in `width` units.
  size_t fit(double width, int style = 1) const {
    // The small addition keeps a width of exactly n characters from being rounded down to n - 1.
    double n = std::floor(width / (f_.char_width * text_scale(style)) + 1e-9);
    return n < 1 ? 0 : size_t(n);
  }
  double text_width(size_t chars, int style = 1) const { return double(chars) * f_.char_width * text_scale(style); }
  // A text (code page 437) at a point: y is the top of its line.
  void text(Pt at, const std::string& cp437, int align, int ink, int style = 1, size_t max_chars = 1000) {
    std::string t = cp437.substr(0, std::min(cp437.size(), max_chars));
    if (t.empty()) return;
    // On a grid the start of the text is rounded to a whole cell and the anchor moved to suit, so
    // the alignment still holds. Five characters centred at 10 would start at 7.5; they start at 8
    // and the anchor becomes 10.5.
    if (f_.cells) {
      at.y = std::floor(at.y + 1e-9);
      double start = align < 0 ? at.x : align == 0 ? at.x - double(t.size()) / 2 : at.x - double(t.size());
      at.x = std::floor(start + 0.5) + (align < 0 ? 0 : align == 0 ? double(t.size()) / 2 : double(t.size()));
    }
    Shape s;
    s.kind = Shape::Kind::kText;
    s.ink = ink;
    s.points = {at};
    s.text = utf8_of(t);
    s.align = align;
    s.style = style;
    s_.shapes.push_back(std::move(s));
  }
  // Whether a text box is free of the value labels placed so far; takes it.
  bool claim(Box b) {
    for (const Box& o : taken_)
      if (b.left < o.right && o.left < b.right && b.top < o.bottom && o.top < b.bottom) return false;
    taken_.push_back(b);
    return true;
  }

  // ---- Titles and legend ----
  void titles(Box& room) {
    // An empty title takes no line, so the next one moves up and the plot gains the room.
    for (int t = 0; t < 3; ++t) {
      const Title& title = c_.titles[t];
      if (title.text.empty()) continue;
      text({(room.left + room.right) / 2, room.top}, title.text, 0, kInkTitle, title.style,
           fit(room.width(), title.style));
      room.top += text_height(title.style);
    }
    if (!f_.cells) room.top += f_.line_height * 0.5;
  }

  std::string series_name(int i) const {
    return c_.names[i].empty() ? "Series " + std::to_string(i + 1) : c_.names[i];
  }

  // A pie colours its slices by point, so its legend lists the points; the other kinds list the
  // series. Items are first divided into rows, because the number of rows decides where the legend
  // starts above the bottom.
  void legend(Box& room) {
    std::vector<std::string> items;
    if (c_.type == ChartType::kPie)
      for (int j = 0; j < c_.points(); ++j) items.push_back(c_.labels[j].empty() ? std::to_string(j + 1) : c_.labels[j]);
    else
      for (int i = 0; i < c_.series(); ++i) items.push_back(series_name(i));
    // Rows of "[swatch] name" items, as many to a row as fit.
    const double gap = f_.char_width * 2, swatch = f_.char_width * (f_.cells ? 1 : 1.5);
    std::vector<std::vector<int>> rows(1);
    double x = 0, avail = room.width();
    for (size_t k = 0; k < items.size(); ++k) {
      size_t chars = std::min(items[k].size(), fit(avail - swatch - f_.char_width));
      double w = swatch + f_.char_width + text_width(chars) + gap;
      // The gap after the last item need not fit. In a room 40 characters wide, names of 10 take
      // 14 each on a grid, and the third ends at 42 - 2 = 40 and still fits. An item that starts a
      // row stays there, so no row is left empty.
      if (x > 0 && x + w - gap > avail) rows.emplace_back(), x = 0;
      rows.back().push_back(int(k));
      x += w;
    }
    double top = room.bottom - f_.line_height * double(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      double y = top + f_.line_height * double(r), width = 0;
      for (int k : rows[r]) width += swatch + f_.char_width + text_width(std::min(items[k].size(), fit(avail - swatch - f_.char_width))) + gap;
      // The summed width ends with a gap that is not seen; it is added back so that the visible
      // part is centred.
      double px = room.left + std::max(0.0, (avail - width + gap) / 2);
      if (f_.cells) px = std::floor(px);
      for (int k : rows[r]) {
        size_t chars = std::min(items[k].size(), fit(avail - swatch - f_.char_width));
        double inset = f_.cells ? 0 : f_.line_height * 0.2;
        rect({px, y + inset}, {px + swatch, y + f_.line_height - inset}, kInkSeries + k % kSeriesInks);
        text({px + swatch + f_.char_width, y}, items[k], -1, kInkText, 1, chars);
        px += swatch + f_.char_width + text_width(chars) + gap;
      }
    }
    room.bottom = top - (f_.cells ? 0 : f_.line_height * 0.5);
  }

  // ---- Pies ----
  void pies(const Box& room) {
    int n = c_.series();
    // Up to four pies stand in one row, more in two: 5 pies give 3 columns, 7 give 4. At least one
    // series is needed, which read_chart_block makes sure of.
    int columns = n <= 4 ? n : (n + 1) / 2, rows = (n + columns - 1) / columns;
    double cw = room.width() / columns, ch = room.height() / rows;
    for (int i = 0; i < n; ++i) {
      Box cell{room.left + cw * (i % columns), room.top + ch * (i / columns), 0, 0};
      cell.right = cell.left + cw;
      cell.bottom = cell.top + ch;
      if (n > 1 || !c_.names[i].empty()) {
        text({(cell.left + cell.right) / 2, cell.top}, series_name(i), 0, kInkText, 2, fit(cw - f_.char_width));
        cell.top += f_.line_height;
      }
      pie(cell, v_[i]);
    }
  }

  // Figures that are missing, zero or negative get no slice and do not count in the total. If
  // nothing is left, a dash stands in the pie's place.
  void pie(const Box& cell, const std::vector<double>& values) {
    double total = 0;
    for (double v : values)
      if (!std::isnan(v) && v > 0) total += v;
    Pt centre{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    // The radius across (x units); upright it is that over the aspect.
    double r = std::min(cell.width() * 0.45, cell.height() * f_.unit_aspect * 0.45);
    if (total <= 0 || r <= 0) {
      text({centre.x, centre.y - f_.line_height / 2}, "-", 0, kInkText);
      return;
    }
    // Hides the member at() inside this method: angle and share of the radius here, slot and value
    // there.
    auto at = [&](double angle, double scale) {
      return Pt{centre.x + r * scale * std::cos(angle), centre.y + r * scale * std::sin(angle) / f_.unit_aspect};
    };
    // Starts at the top; as y grows downward, growing angles run clockwise.
    double angle = -std::numbers::pi / 2;
    for (size_t j = 0; j < values.size(); ++j) {
      double v = values[j];
      if (std::isnan(v) || v <= 0) continue;
      double sweep = v / total * 2 * std::numbers::pi, end = angle + sweep;
      std::vector<Pt> p{centre};
      // About one corner for two degrees of arc, so a quarter slice gets about 45 steps, and at
      // least two for a thin one.
      int steps = std::max(2, int(std::ceil(sweep / (std::numbers::pi / 90))));
      for (int k = 0; k <= steps; ++k) p.push_back(at(angle + sweep * k / steps, 1));
      polygon(std::move(p), kInkSeries + int(j) % kSeriesInks);
      // Slices under 4% get no label. The shares are rounded one by one and need not add up to
      // 100: three equal slices read 33% each.
      if (c_.show_values && v / total >= 0.04) {
        std::string share = std::to_string(std::lround(v / total * 100)) + "%";
        Pt m = at(angle + sweep / 2, 0.62);
        Box b{m.x - text_width(share.size()) / 2, m.y - f_.line_height / 2, 0, 0};
        b.right = b.left + text_width(share.size());
        b.bottom = b.top + f_.line_height;
        if (claim(b)) text({m.x, m.y - f_.line_height / 2}, share, 0, kInkText, 2);
      }
      angle = end;
    }
  }

  // ---- Charts with axes ----
  // The range of the figures on the value axis, and the extent of each
  // point's stack for the stacked kinds.
  void value_range(double& low, double& high) const {
    low = 0, high = 0;
    bool any = false, zero = is_bar_type(c_.type) || c_.type == ChartType::kArea;
    auto take = [&](double v) {
      if (std::isnan(v)) return;
      if (!any) low = high = v, any = true;
      low = std::min(low, v), high = std::max(high, v);
    };
    int P = c_.points(), S = c_.series();
    if (c_.type == ChartType::kStackedBar || c_.type == ChartType::kPercentBar || c_.type == ChartType::kArea) {
      for (int j = 0; j < P; ++j) {
        double up = 0, down = 0;
        for (int i = 0; i < S; ++i) {
          double v = stack_value(i, j);
          (v >= 0 ? up : down) += v;
        }
        take(up), take(down);
      }
    } else {
      for (int i = 0; i < S; ++i)
        for (int j = 0; j < P; ++j) take(v_[i][j]);
    }
    if (zero || !any) take(0);
  }
  // A figure as a stack takes it: missing ones as 0, shares in a percent bar.
  double stack_value(int i, int j) const {
    double v = std::isnan(v_[i][j]) ? 0 : v_[i][j];
    if (c_.type != ChartType::kPercentBar) return v;
    double total = 0;
    for (int k = 0; k < c_.series(); ++k)
      if (!std::isnan(v_[k][j])) total += std::fabs(v_[k][j]);
    return total > 0 ? v / total * 100 : 0;
  }

  // A point of the plot: `slot` along the points' axis (0..points), `value`
  // along the value axis.
  Pt at(double slot, double value) const {
    double share = (std::clamp(value, axis_.low, axis_.high) - axis_.low) / (axis_.high - axis_.low);
    if (!c_.horizontal) return {area_.left + slot * slot_size_, area_.bottom - share * area_.height()};
    return {area_.left + share * area_.width(), area_.top + slot * slot_size_};
  }
  void bar(double slot0, double slot1, double v0, double v1, int ink) {
    // A zero figure leaves no bar. The corners passed on are opposite but not sorted, since v1 may
    // lie on either side of v0.
    if (v0 == v1) return;
    rect(at(slot0, v0), at(slot1, v1), ink);
  }

  void axes_chart(Box room) {
    const int P = c_.points(), S = c_.series();
    const bool cells = f_.cells;
    const double lh = f_.line_height, cw = f_.char_width;
    double low, high;
    value_range(low, high);
    const std::string& value_title = c_.titles[3].text;
    const std::string& point_title = c_.titles[4].text;

    // The room the labels take, then the plot area.
    size_t longest_label = 0;
    for (const std::string& l : c_.labels) longest_label = std::max(longest_label, l.size());
    Box plot = room;
    if (!c_.horizontal) {
      if (!value_title.empty()) plot.top += lh;
      if (!point_title.empty()) plot.bottom -= lh;
      plot.bottom -= lh;                          // the points' labels
      if (!cells) plot.top += lh * 0.5;
    } else {
      if (!point_title.empty()) plot.top += lh;
      if (!value_title.empty()) plot.bottom -= lh;
      plot.bottom -= lh;                          // the value labels
      // The column for the points' labels is at most 14 characters wide; point_labels cuts them at
      // the same number.
      size_t chars = std::min<size_t>(std::max<size_t>(longest_label, 1), 14);
      plot.left += text_width(chars) + cw;
      if (!cells) plot.right -= cw * 3;
    }
    // The value axis, its steps about two lines (or eight characters) apart.
    double length = !c_.horizontal ? plot.height() - (cells ? 1 : 0) : plot.width() - (cells ? 1 : 0);
    // The least length of a step: 3 lines on a grid or 2.5 on a page when upright, 12 characters
    // when lying. An upright grid of 19 rows gets at most 6 steps.
    double spacing = !c_.horizontal ? lh * (cells ? 3 : 2.5) : cw * 12;
    axis_ = nice_axis(low, high, std::max(1, int(length / spacing)));
    std::vector<double> ticks = axis_.ticks();
    double largest = std::max(std::fabs(axis_.low), std::fabs(axis_.high));
    std::vector<std::string> tick_labels;
    size_t tick_chars = 1;
    for (double t : ticks) {
      tick_labels.push_back(axis_label(t, axis_.step, largest));
      tick_chars = std::max(tick_chars, tick_labels.back().size());
    }
    // Upright, the widest tick label decides where the plot begins, so the ticks must be known
    // first. That is possible because their number depends on the height alone.
    if (!c_.horizontal) plot.left += text_width(tick_chars) + (cells ? 0 : cw);
    if (cells) plot.left = std::floor(plot.left), plot.top = std::floor(plot.top), plot.bottom = std::floor(plot.bottom);

    // The axes: on a grid they take the column left of the area and the
    // row below it; the value axis is cut to a whole number of rows a step.
    // On a grid the axes take the column left of the area and the row
    // below it, and the value axis runs between the middles of cells, a
    // whole number of cells a step, so that every tick has its row (or
    // column) and the figures stand on the axis.
    area_ = plot;
    double ax = plot.left, ay = plot.bottom;
    if (cells) {
      // With the plot from row 2 to 20 and 5 steps, the axis takes row 19 and ay is 19.5. The 17
      // rows above give 17 / 5 = 3 rows a step, so the area is 15 rows high and its top lies at
      // 4.5.
      const double axis_col = plot.left, axis_row = plot.bottom - 1;
      const int steps = std::max(1, int(ticks.size()) - 1);
      ax = axis_col + 0.5, ay = axis_row + 0.5;
      if (!c_.horizontal) {
        area_.left = axis_col + 1;
        area_.bottom = ay;
        area_.top = ay - std::max(1, int(axis_row - plot.top) / steps) * steps;
      } else {
        area_.left = ax;
        area_.bottom = axis_row;
        area_.right = ax + std::max(1, int(plot.right - 3 - ax) / steps) * steps;
      }
    }
    // With no room left for a plot, the background, titles and legend drawn so far remain the
    // whole scene.
    if (area_.width() <= 0 || area_.height() <= 0) return;
    slot_size_ = (!c_.horizontal ? area_.width() : area_.height()) / P;

    // Grid lines behind everything: at the ticks across the value axis and
    // between the points.
    bool across = c_.grid == Grid::kBoth || c_.grid == (c_.horizontal ? Grid::kVertical : Grid::kHorizontal);
    bool along = c_.grid == Grid::kBoth || c_.grid == (c_.horizontal ? Grid::kHorizontal : Grid::kVertical);
    // The tick at the low end is passed over because the points' axis is drawn there.
    if (across)
      for (double t : ticks)
        if (t != axis_.low) line({at(0, t), at(P, t)}, kInkGrid);
    if (along)
      for (int j = 1; j <= P; ++j) line({at(j, axis_.low), at(j, axis_.high)}, kInkGrid);

    // The axes and their labels.
    double over = cells ? 0.5 : 0;
    line({{ax, area_.top - (c_.horizontal ? 0 : over)}, {ax, ay}}, kInkAxis);
    line({{ax, ay}, {area_.right + (c_.horizontal ? over : 0), ay}}, kInkAxis);
    if (axis_.low < 0 && axis_.high > 0) line({at(0, 0), at(P, 0)}, kInkAxis);
    for (size_t k = 0; k < ticks.size(); ++k) {
      Pt p = at(0, ticks[k]);
      if (!c_.horizontal) line({{cells ? ax : ax - cw * 0.4, p.y}, {cells ? ax + 0.5 : ax, p.y}}, kInkAxis);
      else line({{p.x, ay}, {p.x, ay + (cells ? 0.5 : cw * 0.4)}}, kInkAxis);
      if (!c_.horizontal) text({cells ? ax - 0.5 : ax - cw * 0.5, p.y - lh / 2}, tick_labels[k], 1, kInkText);
      else text({p.x, cells ? ay + 0.5 : ay + lh * 0.2}, tick_labels[k], 0, kInkText);
    }
    point_labels(ax, ay, longest_label);
    if (!c_.horizontal) {
      if (!value_title.empty()) text({room.left, area_.top - lh * (cells ? 1 : 1.5)}, value_title, -1, kInkText, 2);
      if (!point_title.empty())
        text({(area_.left + area_.right) / 2, room.bottom - lh}, point_title, 0, kInkText, 2, fit(room.width()));
    } else {
      if (!point_title.empty()) text({room.left, area_.top - lh * (cells ? 1 : 1.2)}, point_title, -1, kInkText, 2);
      if (!value_title.empty())
        text({(area_.left + area_.right) / 2, room.bottom - lh}, value_title, 0, kInkText, 2, fit(room.width()));
    }

    switch (c_.type) {
      case ChartType::kBar: grouped_bars(0, S); break;
      case ChartType::kStackedBar:
      case ChartType::kPercentBar: stacked_bars(); break;
      case ChartType::kLine: lines(0, true); break;
      case ChartType::kPoints: lines(0, false); break;
      case ChartType::kArea: areas(); break;
      case ChartType::kHighLow: high_low(); break;
      // The first series becomes bars, drawn before the lines of the others; with one series there
      // are bars alone.
      case ChartType::kBarLine:
        grouped_bars(0, 1);
        lines(1, true);
        break;
      case ChartType::kPie: break;
    }
  }

  void point_labels(double ax, double ay, size_t longest) {
    const int P = c_.points();
    const double lh = f_.line_height;
    if (!c_.horizontal) {
      // Every k-th label, k as small as lets each keep three characters
      // (or all of itself).
      size_t want = std::min<size_t>(std::max<size_t>(longest, 1), 3);
      // With slots 2.5 characters wide and labels of three or more, one slot holds 2 and two hold
      // 5. Four are needed, the fourth being the space to the next label, so every second label is
      // shown, cut to 4 characters.
      int every = 1;
      while (every < P && fit(slot_size_ * every) < want + 1) ++every;
      size_t chars = fit(slot_size_ * every) > 1 ? fit(slot_size_ * every) - 1 : 1;
      for (int j = 0; j < P; j += every)
        text({at(j + 0.5, axis_.low).x, f_.cells ? ay + 0.5 : ay + lh * 0.2}, c_.labels[j], 0, kInkText, 1, chars);
    } else {
      // Lying, labels are skipped until those shown are a line apart; the 0.99 forgives rounding.
      int every = 1;
      while (every < P && slot_size_ * every < lh * 0.99) ++every;
      size_t chars = std::min<size_t>(fit(ax - f_.char_width * (f_.cells ? 0 : 1)), 14);
      for (int j = 0; j < P; j += every) {
        double y = at(j + 0.5, axis_.low).y - lh / 2;
        text({f_.cells ? ax - 0.5 : ax - f_.char_width * 0.5, y}, c_.labels[j], 1, kInkText, 1, chars);
      }
    }
  }

  // The part of a slot that bar `k` of `count` takes: [from, to] in slots.
  void bar_span(int j, int k, int count, double& from, double& to) const {
    // The bars of a point share 80% of its slot. On a grid they are cut to whole cells and start
    // on one: in slots of 7 cells two bars would be 2.8 wide, so each gets 2, from 2 to 4 and from
    // 4 to 6. Bars narrower than a cell keep their fraction.
    double group = 0.8, width = group / count;
    double cells = slot_size_ * width;   // in units along the points' axis
    if (f_.cells && cells >= 1) {
      width = std::floor(cells) / slot_size_;
      double start = std::floor((j + 0.5) * slot_size_ - width * count * slot_size_ / 2 + 0.5) / slot_size_;
      from = start + width * k;
    } else {
      from = j + 0.5 - group / 2 + width * k;
    }
    to = from + width;
  }

  void value_label(Pt p, double value, int direction, double room_across) {
    if (!c_.show_values || std::isnan(value)) return;
    const double lh = f_.line_height, cw = f_.char_width;
    size_t max_chars = c_.horizontal ? 9 : std::max<size_t>(fit(room_across + cw * 2), 3);
    std::string t = figure_label(value, max_chars);
    // figure_label returns its full text when no short form fits; such a label is left out and not
    // cut, since a cut figure would read as another one.
    if (t.size() > max_chars) return;
    double w = text_width(t.size());
    Box b;
    if (!c_.horizontal) {
      double y = direction > 0 ? p.y - lh - (f_.cells ? 0 : lh * 0.1) : p.y + (f_.cells ? 0 : lh * 0.1);
      // Moves the label clear of the cell the figure ends in: at 7.5 it goes to row 6 above or row
      // 8 below.
      if (f_.cells) y = direction > 0 ? std::floor(p.y) - 1 : std::ceil(p.y);
      b = {p.x - w / 2, y, p.x + w / 2, y + lh};
      if (b.top < area_.top - lh || b.bottom > area_.bottom + lh) return;
      if (claim(b)) text({p.x, y}, t, 0, kInkText);
    } else {
      double x = direction > 0 ? p.x + cw * 0.5 : p.x - cw * 0.5 - w;
      if (f_.cells) x = direction > 0 ? std::ceil(p.x) : std::floor(p.x) - w;
      b = {x, p.y - lh / 2, x + w, p.y + lh / 2};
      if (claim(b)) text({x, p.y - lh / 2}, t, -1, kInkText);
    }
  }

  void grouped_bars(int first, int count) {
    for (int j = 0; j < c_.points(); ++j)
      for (int k = 0; k < count; ++k) {
        double v = v_[first + k][j];
        if (std::isnan(v)) continue;
        double from, to;
        bar_span(j, k, count, from, to);
        bar(from, to, 0, v, kInkSeries + first + k);
        value_label(at((from + to) / 2, v), v, v >= 0 ? 1 : -1, (to - from) * slot_size_);
      }
  }

  void stacked_bars() {
    for (int j = 0; j < c_.points(); ++j) {
      double up = 0, down = 0, from, to;
      bar_span(j, 0, 1, from, to);
      for (int i = 0; i < c_.series(); ++i) {
        double v = stack_value(i, j);
        // Positive figures pile up from zero and negative ones down. With 30, -10 and 20 the bars
        // run 0 to 30, 0 to -10 and 30 to 50, and the label above the pile gives the sum, 40.
        double& base = v >= 0 ? up : down;
        bar(from, to, base, base + v, kInkSeries + i);
        base += v;
      }
      if (c_.type == ChartType::kStackedBar) value_label(at((from + to) / 2, up), up + down, 1, (to - from) * slot_size_);
    }
  }

  void lines(int first, bool joined) {
    for (int i = first; i < c_.series(); ++i) {
      std::vector<Pt> run;
      // Runs one step past the last point so that the final run is drawn too; the count is tested
      // first, so no figure is read beyond the end. A gap ends a run, and the line is not carried
      // across it.
      for (int j = 0; j <= c_.points(); ++j) {
        bool end = j == c_.points() || std::isnan(v_[i][j]);
        if (end) {
          if (joined) line(run, kInkSeries + i);
          run.clear();
          continue;
        }
        run.push_back(at(j + 0.5, v_[i][j]));
      }
      for (int j = 0; j < c_.points(); ++j) {
        if (std::isnan(v_[i][j])) continue;
        Pt p = at(j + 0.5, v_[i][j]);
        marker(p, kInkSeries + i, i);
        value_label(p, v_[i][j], 1, slot_size_);
      }
    }
  }

  void areas() {
    const int P = c_.points();
    std::vector<double> below(P, 0.0);
    // A single point has no width to fill, so its figure is used at both edges of the slot and the
    // area becomes a band. Otherwise the corners lie at the slots' middles.
    auto slot_of = [&](int j) { return P == 1 ? (j == 0 ? 0.0 : 1.0) : j + 0.5; };
    for (int i = 0; i < c_.series(); ++i) {
      std::vector<double> top(P);
      for (int j = 0; j < P; ++j) top[j] = below[j] + stack_value(i, j);
      std::vector<Pt> p;
      int last = P == 1 ? 1 : P - 1;
      // Goes out along the new top and back along the old one, which closes the band of this
      // series. A missing figure counts as 0, so the band narrows to nothing there.
      for (int j = 0; j <= last; ++j) p.push_back(at(slot_of(j), top[std::min(j, P - 1)]));
      for (int j = last; j >= 0; --j) p.push_back(at(slot_of(j), below[std::min(j, P - 1)]));
      polygon(std::move(p), kInkSeries + i);
      below = top;
    }
    if (c_.show_values)
      for (int j = 0; j < P; ++j) value_label(at(j + 0.5, below[j]), below[j], 1, slot_size_);
  }

  // A stroke joins the lowest and highest figure of a point, and the markers follow so that they
  // lie over it. The label gives the highest figure.
  void high_low() {
    for (int j = 0; j < c_.points(); ++j) {
      double lo = 0, hi = 0;
      bool any = false;
      for (int i = 0; i < c_.series(); ++i) {
        double v = v_[i][j];
        if (std::isnan(v)) continue;
        if (!any) lo = hi = v, any = true;
        lo = std::min(lo, v), hi = std::max(hi, v);
      }
      if (!any) continue;
      line({at(j + 0.5, lo), at(j + 0.5, hi)}, kInkAxis);
      for (int i = 0; i < c_.series(); ++i)
        if (!std::isnan(v_[i][j])) marker(at(j + 0.5, v_[i][j]), kInkSeries + i, i);
      value_label(at(j + 0.5, hi), hi, 1, slot_size_);
    }
  }

  const Chart& c_;
  const Frame& f_;
  // The figures after the variant is applied, with NaN for a gap; drawing takes these and not the
  // ones in the chart.
  std::vector<std::vector<double>> v_;
  Scene s_;
  Axis axis_;
  Box area_{0, 0, 1, 1};
  double slot_size_ = 1;
  // The boxes of value labels and pie shares placed so far; titles and axis labels are not
  // entered.
  std::vector<Box> taken_;
};

}  // namespace

Scene lay_out_chart(const Chart& chart, const Frame& frame) { return Layout(chart, frame).run(); }

}  // namespace plx
