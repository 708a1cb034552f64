// Drawing a scene with terminal characters (see chart_terminal.h).
#include "outside/chart_terminal.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/cp437.h"

namespace plx {

namespace {

// Turns a laid-out scene into a grid of coloured character cells, and that grid into the escape
// sequences that paint it. rasterise draws the shapes in order onto a Canvas, which keeps fills,
// fine lines, straight rules and glyphs in separate layers. It then settles each cell from the
// layers: a glyph wins over braille dots, and those win over the fill, which the rules are weighed
// against. terminal_bytes writes the finished cells row by row. Scene units are cells here, so x =
// 3.5 is the middle of column 3.
constexpr int kDots = 8;   // fill dots a cell, each way

// Figures in the bright colours first, then the others.
constexpr uint8_t kSeriesColours[] = {12, 9, 10, 11, 13, 14, 3, 7, 4, 1, 2, 5, 6};
constexpr char32_t kMarkers[8] = {U'●', U'■', U'▲', U'◆', U'○', U'□', U'△', U'◇'};

// Box-drawing characters by their arms: left 1, right 2, up 4, down 8.
constexpr char32_t kBox[16] = {U' ', U'─', U'─', U'─', U'│', U'┘', U'└', U'┴',
                               U'│', U'┐', U'┌', U'┬', U'│', U'┤', U'├', U'┼'};

// Every layer but `fill` has one entry a cell, stored row by row. A zero in `glyph`, `braille` or
// `rule` means that layer has nothing in the cell, and its ink entry counts only where the layer
// is not zero. Shape order matters within a layer; between layers rasterise decides.
struct Canvas {
  int columns, rows;
  std::vector<uint8_t> fill;            // ink a dot, (columns*8) x (rows*8)
  std::vector<uint8_t> braille;         // dots a cell
  std::vector<uint8_t> braille_ink;
  std::vector<uint8_t> rule;            // arms a cell
  std::vector<uint8_t> rule_ink;
  std::vector<char32_t> glyph;          // markers and texts
  std::vector<uint8_t> glyph_ink, glyph_attrs;

  Canvas(int c, int r)
      : columns(c), rows(r), fill(size_t(c) * kDots * size_t(r) * kDots, kInkBackground),
        braille(size_t(c) * r), braille_ink(size_t(c) * r), rule(size_t(c) * r), rule_ink(size_t(c) * r),
        glyph(size_t(c) * r, 0), glyph_ink(size_t(c) * r), glyph_attrs(size_t(c) * r) {}

  bool inside(int col, int row) const { return col >= 0 && row >= 0 && col < columns && row < rows; }
  size_t at(int col, int row) const { return size_t(row) * columns + col; }
  // Does no bounds check: callers clip x to columns * 8 and y to rows * 8 first.
  uint8_t& dot(int x, int y) { return fill[size_t(y) * columns * kDots + x]; }

  // Edges round to the nearest dot and the far edge is left out, so two rectangles sharing an edge
  // meet with neither gap nor overlap. From x = 0.3 to 1 the dots are 2 to 7. A side whose two
  // ends round to the same dot draws nothing.
  void fill_rect(Pt a, Pt b, int ink) {
    int x0 = int(std::lround(std::min(a.x, b.x) * kDots)), x1 = int(std::lround(std::max(a.x, b.x) * kDots));
    int y0 = int(std::lround(std::min(a.y, b.y) * kDots)), y1 = int(std::lround(std::max(a.y, b.y) * kDots));
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, columns * kDots), y1 = std::min(y1, rows * kDots);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) dot(x, y) = uint8_t(ink);
  }

  // Even-odd fill at the dots' centres.
  void fill_polygon(const std::vector<Pt>& p, int ink) {
    if (p.size() < 3) return;
    std::vector<double> xs;
    for (int y = 0; y < rows * kDots; ++y) {
      double cy = (y + 0.5) / kDots;
      xs.clear();
      for (size_t k = 0; k < p.size(); ++k) {
        Pt a = p[k], b = p[(k + 1) % p.size()];
        // Only edges that cross this scan line count. Horizontal edges are skipped, which keeps
        // the division below from being by zero, and a vertex lying exactly on the line is not
        // counted twice where the outline passes through it, so the crossings pair up.
        if ((a.y <= cy) == (b.y <= cy)) continue;
        xs.push_back(a.x + (cy - a.y) / (b.y - a.y) * (b.x - a.x));
      }
      std::sort(xs.begin(), xs.end());
      for (size_t k = 0; k + 1 < xs.size(); k += 2) {
        // Dot x has its centre at (x + 0.5) / 8, and these bounds keep the dots whose centres lie
        // in the span. Crossings at 0.25 and 1.0 give ceil(1.5) = 2 and floor(7.5) = 7.
        int x0 = std::max(0, int(std::ceil(xs[k] * kDots - 0.5)));
        int x1 = std::min(columns * kDots - 1, int(std::floor(xs[k + 1] * kDots - 0.5)));
        for (int x = x0; x <= x1; ++x) dot(x, y) = uint8_t(ink);
      }
    }
  }

  // Arms add up, so rules that meet in a cell join into a corner, tee or cross whatever order they
  // are drawn in.
  void arm(int col, int row, uint8_t arms, int ink) {
    if (!inside(col, row)) return;
    size_t i = at(col, row);
    rule[i] |= arms;
    // The axes over the grid.
    if (rule_ink[i] == 0 || ink == kInkAxis) rule_ink[i] = uint8_t(ink);
  }

  // A rule along a row or a column, the cells it passes getting their arms.
  void rule_line(Pt a, Pt b, int ink) {
    if (std::fabs(a.y - b.y) < 1e-9) {
      int row = int(std::floor(a.y + 1e-9));
      double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
      int c0 = int(std::floor(x0)), c1 = int(std::ceil(x1)) - 1;
      for (int c = c0; c <= c1; ++c) {
        // A cell gets an arm on each side of its centre that the rule reaches. From x = 2.5 to 5,
        // cell 2 gets only the right arm (2) and cells 3 and 4 get both. An upright rule ending at
        // that centre from above adds 4, and 4 | 2 = 6 picks the corner └. A rule of no length at
        // the very centre has no arm, so it takes both.
        uint8_t arms = (x0 < c + 0.5 ? 1 : 0) | (x1 > c + 0.5 ? 2 : 0);
        arm(c, row, arms ? arms : 3, ink);
      }
    } else {
      // Takes the column from `a` alone, so the line must be upright; rasterise sends only
      // axis-aligned segments here.
      int col = int(std::floor(a.x + 1e-9));
      double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
      int r0 = int(std::floor(y0)), r1 = int(std::ceil(y1)) - 1;
      for (int r = r0; r <= r1; ++r) {
        uint8_t arms = (y0 < r + 0.5 ? 4 : 0) | (y1 > r + 0.5 ? 8 : 0);
        arm(col, r, arms ? arms : 12, ink);
      }
    }
  }

  void braille_dot(int x, int y, int ink) {
    static constexpr uint8_t kBits[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    // Tested in dots, before dividing: -1 / 2 is 0 in C++, so a dot just off the left edge would
    // otherwise pass as column 0. A cell holds 2 by 4 dots but a single ink, that of the last dot
    // set.
    if (x < 0 || y < 0 || x >= columns * 2 || y >= rows * 4) return;
    size_t i = at(x / 2, y / 4);
    braille[i] |= kBits[y % 4][x % 2];
    braille_ink[i] = uint8_t(ink);
  }

  void braille_line(Pt a, Pt b, int ink) {
    double x0 = a.x * 2, y0 = a.y * 4, x1 = b.x * 2, y1 = b.y * 4;
    // One step for each dot along the longer direction leaves no gaps in the line. The lower limit
    // of 1 keeps a segment of no length from dividing by zero, and it still draws its dot.
    int steps = int(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))));
    steps = std::clamp(steps, 1, 100000);
    for (int k = 0; k <= steps; ++k) {
      double t = double(k) / steps;
      braille_dot(int(std::floor(x0 + (x1 - x0) * t)), int(std::floor(y0 + (y1 - y0) * t)), ink);
    }
  }

  void put_glyph(int col, int row, char32_t ch, int ink, uint8_t attrs) {
    if (!inside(col, row)) return;
    size_t i = at(col, row);
    glyph[i] = ch;
    glyph_ink[i] = uint8_t(ink);
    glyph_attrs[i] = attrs;
  }

  // Decodes the UTF-8 first, because alignment needs the length in characters, not bytes; each
  // code point takes one cell. Five characters centred at x = 10 start at 7.5 and fill columns 7
  // to 11. put_glyph clips character by character, so a text running off the edge keeps its
  // visible part. The shape must carry its point.
  void put_text(const Shape& s) {
    std::u32string chars;
    const std::string& t = s.text;
    for (size_t i = 0; i < t.size();) {
      unsigned char c = static_cast<unsigned char>(t[i]);
      int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
      for (int k = 1; k < n && i + k < t.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(t[i + k]) & 0x3F);
      chars.push_back(cp);
      i += size_t(n);
    }
    double len = double(chars.size());
    double start = s.align < 0 ? s.points[0].x : s.align == 0 ? s.points[0].x - len / 2 : s.points[0].x - len;
    // The small addition keeps a start that rounding left a hair under a whole column from
    // slipping one cell to the left.
    int col = int(std::floor(start + 1e-6)), row = int(std::floor(s.points[0].y + 1e-9));
    uint8_t attrs = s.style == 2 ? kBold : s.style == 3 ? kBold | kUnderline : s.style == 4 ? kItalic : 0;
    for (char32_t ch : chars) put_glyph(col++, row, ch, s.ink, attrs);
  }

  // The ink most of a cell's dots have.
  uint8_t dominant(int col, int row) {
    std::array<int, 256> count{};
    uint8_t best = kInkBackground;
    for (int y = 0; y < kDots; ++y)
      for (int x = 0; x < kDots; ++x) {
        uint8_t ink = dot(col * kDots + x, row * kDots + y);
        // Strictly greater, so in a tie the ink that reached the count first, scanning from the
        // top left, stays.
        if (++count[ink] > count[best]) best = ink;
      }
    return best;
  }

  TermCell fill_cell(int col, int row);
};

// Picks the block character and two colours that come closest to the cell's 64 dots. A cell can
// show just a foreground and a background, so one ink gives a full block, two inks split by a
// single straight edge are shown exactly in eighths, and the rest falls back to two halves.
TermCell Canvas::fill_cell(int col, int row) {
  uint8_t d[kDots][kDots];
  uint8_t inks[2] = {0, 0};
  int kinds = 0;
  for (int y = 0; y < kDots; ++y)
    for (int x = 0; x < kDots; ++x) {
      uint8_t ink = d[y][x] = dot(col * kDots + x, row * kDots + y);
      // `kinds` need only tell one, two and more apart: past two, inks are no longer recorded and
      // the count may run on.
      if (kinds == 0 || (ink != inks[0] && (kinds == 1 || ink != inks[1]))) {
        if (kinds < 2) inks[kinds] = ink;
        ++kinds;
      }
    }
  TermCell cell;
  cell.bg = terminal_colour(kInkBackground);
  if (kinds == 1) {
    if (inks[0] != kInkBackground) cell.ch = U'█', cell.fg = cell.bg = terminal_colour(inks[0]);
    return cell;
  }
  if (kinds == 2) {
    // Rows of one ink each, the top ones one ink and the bottom ones the
    // other: a lower block of eighths.
    auto row_ink = [&](int y) -> int {
      for (int x = 1; x < kDots; ++x)
        if (d[y][x] != d[y][0]) return -1;
      return d[y][0];
    };
    auto column_ink = [&](int x) -> int {
      for (int y = 1; y < kDots; ++y)
        if (d[y][x] != d[0][x]) return -1;
      return d[0][x];
    };
    // `split` is the row where the ink changes: 0 for none yet, -1 once it changes a second time,
    // which rules out a single edge.
    int split = 0;
    bool rows_ok = true;
    for (int y = 0; y < kDots && rows_ok; ++y) {
      int ink = row_ink(y);
      if (ink < 0) rows_ok = false;
      else if (y > 0 && ink != row_ink(y - 1)) split = split ? -1 : y;
    }
    if (rows_ok && split > 0) {
      int k = kDots - split;   // eighths at the bottom
      // With five rows of one ink over three of another, split is 5 and k is 3, giving U+2583, the
      // lower three eighths. The bottom ink is then the foreground.
      cell.ch = char32_t(0x2580 + k);
      cell.fg = terminal_colour(d[kDots - 1][0]);
      cell.bg = terminal_colour(d[0][0]);
      return cell;
    }
    split = 0;
    bool columns_ok = true;
    for (int x = 0; x < kDots && columns_ok; ++x) {
      int ink = column_ink(x);
      if (ink < 0) columns_ok = false;
      else if (x > 0 && ink != column_ink(x - 1)) split = split ? -1 : x;
    }
    if (columns_ok && split > 0) {
      // These blocks run the other way, wider ones having lower codes: a split of 3 gives U+258D,
      // the left three eighths, with the left ink as foreground.
      cell.ch = char32_t(0x2590 - split);   // the left `split` eighths
      cell.fg = terminal_colour(d[0][0]);
      cell.bg = terminal_colour(d[0][kDots - 1]);
      return cell;
    }
  }
  // Anything else: the top and the bottom half, each in its commonest ink.
  auto half = [&](int y0) {
    std::array<int, 256> count{};
    uint8_t best = d[y0][0];
    for (int y = y0; y < y0 + kDots / 2; ++y)
      for (int x = 0; x < kDots; ++x)
        if (++count[d[y][x]] > count[best]) best = d[y][x];
    return best;
  };
  uint8_t top = half(0), bottom = half(kDots / 2);
  if (top == bottom) {
    if (top != kInkBackground) cell.ch = U'█', cell.fg = cell.bg = terminal_colour(top);
    return cell;
  }
  cell.ch = U'▀';
  cell.fg = terminal_colour(top);
  cell.bg = terminal_colour(bottom);
  return cell;
}

bool axis_aligned(Pt a, Pt b) { return std::fabs(a.x - b.x) < 1e-9 || std::fabs(a.y - b.y) < 1e-9; }

}  // namespace

// Gives one of the sixteen terminal colours, 0 to 7 normal and 8 to 15 bright. There are 13 series
// colours, so they repeat: ink 21 is series 13 and gets colour 12 again, like series 0.
uint8_t terminal_colour(int ink) {
  switch (ink) {
    case kInkBackground: return 0;
    case kInkText: return 15;
    case kInkAxis: return 7;
    case kInkGrid: return 8;
    case kInkTitle: return 15;
    default: break;
  }
  int k = ink - kInkSeries;
  if (k < 0) return 15;
  return kSeriesColours[k % int(sizeof kSeriesColours)];
}

std::vector<TermCell> rasterise(const Scene& scene, int columns, int rows) {
  Canvas cv(columns, rows);
  for (const Shape& s : scene.shapes) {
    switch (s.kind) {
      case Shape::Kind::kRect:
        if (s.points.size() == 2) cv.fill_rect(s.points[0], s.points[1], s.ink);
        break;
      case Shape::Kind::kPolygon: cv.fill_polygon(s.points, s.ink); break;
      case Shape::Kind::kLine:
        for (size_t k = 0; k + 1 < s.points.size(); ++k) {
          Pt a = s.points[k], b = s.points[k + 1];
          // Straight axis and grid segments become box-drawing rules that can join up. Slanted
          // ones, and lines in other inks even when straight, go to the finer braille dots.
          if ((s.ink == kInkAxis || s.ink == kInkGrid) && axis_aligned(a, b)) cv.rule_line(a, b, s.ink);
          else cv.braille_line(a, b, s.ink);
        }
        break;
      case Shape::Kind::kMarker:
        cv.put_glyph(int(std::floor(s.points[0].x)), int(std::floor(s.points[0].y)), kMarkers[s.marker % 8], s.ink, 0);
        break;
      case Shape::Kind::kText: cv.put_text(s); break;
    }
  }
  std::vector<TermCell> out(size_t(columns) * rows);
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < columns; ++col) {
      size_t i = cv.at(col, row);
      TermCell& cell = out[i];
      uint8_t under = cv.dominant(col, row);
      uint8_t under_colour = terminal_colour(under);
      if (cv.glyph[i] != 0) {
        cell.ch = cv.glyph[i];
        cell.fg = terminal_colour(cv.glyph_ink[i]);
        // Compares colours rather than inks, since different inks can share a colour. A glyph on
        // its own colour would vanish, so it gets the plain background instead.
        cell.bg = under_colour == cell.fg ? terminal_colour(kInkBackground) : under_colour;
        cell.attrs = cv.glyph_attrs[i];
      } else if (cv.braille[i] != 0) {
        cell.ch = char32_t(0x2800 + cv.braille[i]);
        cell.fg = terminal_colour(cv.braille_ink[i]);
        cell.bg = under_colour == cell.fg ? terminal_colour(kInkBackground) : under_colour;
      } else {
        cell = cv.fill_cell(col, row);
        // The axes over the figures, the grid behind them.
        if (cv.rule[i] != 0 && (cell.ch == U' ' || cv.rule_ink[i] == kInkAxis)) {
          // The rule replaces the whole cell, so any part of a figure in it gives way to the axis.
          cell.bg = terminal_colour(kInkBackground);
          cell.ch = kBox[cv.rule[i] & 15];
          cell.fg = terminal_colour(cv.rule_ink[i]);
        }
      }
    }
  return out;
}

std::string terminal_bytes(const std::vector<TermCell>& cells, int columns, int rows) {
  // Turns automatic wrapping off, so that writing the last column cannot push the cursor on or
  // scroll the screen; the closing sequence turns it back on.
  std::string out = "\x1b[?7l";
  // No cell has these values, so the first cell always writes its colours. They carry over from
  // row to row, and a sequence is sent only when something changes.
  int fg = -1, bg = -1, attrs = -1;
  for (int row = 0; row < rows; ++row) {
    out += "\x1b[" + std::to_string(row + 1) + ";1H";
    for (int col = 0; col < columns; ++col) {
      const TermCell& c = cells[size_t(row) * columns + col];
      if (c.fg != fg || c.bg != bg || c.attrs != attrs) {
        // Starts from a reset because bold, italic and underline would otherwise linger; that also
        // clears the colours, so both are written again each time. Foreground 12 becomes 94 and
        // background 0 becomes 40.
        out += "\x1b[0";
        if (c.attrs & kBold) out += ";1";
        if (c.attrs & kItalic) out += ";3";
        if (c.attrs & kUnderline) out += ";4";
        out += ";" + std::to_string(c.fg < 8 ? 30 + c.fg : 90 + c.fg - 8);
        out += ";" + std::to_string(c.bg < 8 ? 40 + c.bg : 100 + c.bg - 8);
        out += "m";
        fg = c.fg, bg = c.bg, attrs = c.attrs;
      }
      plat::append_utf8(out, c.ch);
    }
  }
  out += "\x1b[0m\x1b[?7h";
  return out;
}

}  // namespace plx
