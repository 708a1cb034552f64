// Drawings on a page: colours, lines, markers, and the SVG copy.
#include "outside/chart_vector.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace plx {

namespace {

// Turns a laid-out scene into SVG text and supplies the ink colours, text sizes, line widths and
// marker outlines that plx-print also draws with, so both outputs look alike. Shapes are written
// in scene order, so a later one covers an earlier one. Text, line and marker sizes all derive
// from the frame's line height through font_size. Nothing is kept between calls.
constexpr Rgb kSeriesRgb[] = {
    {0x2e, 0x6b, 0xb0}, {0xc4, 0x3b, 0x30}, {0x3a, 0x8a, 0x4e}, {0xe0, 0x9a, 0x1f},
    {0x73, 0x4f, 0xb8}, {0x17, 0x92, 0x9c}, {0x8e, 0x55, 0x2c}, {0x70, 0x78, 0x84},
    {0x8f, 0xbe, 0xe8}, {0xee, 0xa3, 0x9b}, {0xa1, 0xd6, 0x9c}, {0xf3, 0xd4, 0x7a},
};

// Works byte by byte, so an entity just written is not escaped again. Control characters other
// than tab, newlines included, become spaces, since XML 1.0 forbids most of them. The unsigned
// cast keeps UTF-8 bytes from 0x80 up, which would compare as negative where char is signed.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        else out += ' ';
    }
  }
  return out;
}

// snprintf takes its decimal point from the C locale; a locale with a decimal comma would break
// the coordinates.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Points (1,2) and (3,4.5) give "1.00,2.00 3.00,4.50"; no points give an empty string.
std::string points_text(const std::vector<Pt>& p) {
  std::string out;
  for (const Pt& q : p) out += (out.empty() ? "" : " ") + num(q.x) + "," + num(q.y);
  return out;
}

}  // namespace

Rgb page_colour(int ink) {
  switch (ink) {
    case kInkBackground: return {0xff, 0xff, 0xff};
    case kInkText: return {0x22, 0x22, 0x22};
    case kInkAxis: return {0x44, 0x44, 0x44};
    case kInkGrid: return {0xcc, 0xcc, 0xcc};
    case kInkTitle: return {0x00, 0x00, 0x00};
    default: break;
  }
  // Series inks reuse the twelve colours in turn: k = 12 gets the first again. An unlisted ink
  // below kInkSeries is black, which also keeps the index from going negative.
  int k = ink - kInkSeries;
  if (k < 0) return {0, 0, 0};
  return kSeriesRgb[k % int(sizeof kSeriesRgb / sizeof kSeriesRgb[0])];
}

std::string hex_colour(int ink) {
  Rgb c = page_colour(ink);
  // Exactly room for the hash sign, six digits and the terminating null.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

// A line height of 14 gives size 10, or 15 in style 3, whose baseline then lies 15 below the top.
double font_size(const Frame& frame) { return frame.line_height / 1.4; }
double text_size(const Frame& frame, int style) { return font_size(frame) * (style == 3 ? 1.5 : 1); }
double baseline(const Frame& frame, double top, int style) { return top + text_size(frame, style) * 1.0; }

double line_width(const Frame& frame, int ink) {
  double f = font_size(frame);
  if (ink == kInkGrid) return f * 0.06;
  if (ink == kInkAxis) return f * 0.1;
  return f * 0.2;
}

// Needs at least one point, the centre. The remainder by 4 picks the shape, so marker 5 is the
// hollow form of square 1.
std::vector<Pt> marker_outline(const Frame& frame, const Shape& m, bool& filled) {
  const double r = font_size(frame) * 0.4;
  const Pt c = m.points[0];
  filled = m.marker < 4;
  std::vector<Pt> p;
  switch (m.marker % 4) {
    case 0:
      // A circle as 24 corners, 15 degrees apart, so callers need only draw polygons.
      for (int k = 0; k < 24; ++k) {
        double a = 2 * std::numbers::pi * k / 24;
        p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
      }
      break;
    case 1: p = {{c.x - r, c.y - r}, {c.x + r, c.y - r}, {c.x + r, c.y + r}, {c.x - r, c.y + r}}; break;
    case 2: p = {{c.x, c.y - r * 1.2}, {c.x + r * 1.1, c.y + r * 0.8}, {c.x - r * 1.1, c.y + r * 0.8}}; break;
    default: p = {{c.x, c.y - r * 1.3}, {c.x + r * 1.1, c.y}, {c.x, c.y + r * 1.3}, {c.x - r * 1.1, c.y}}; break;
  }
  return p;
}

// The frame must be the one the scene was laid out in, because the sizes of text, lines and
// markers are worked out from it here.
std::string render_svg(const Scene& scene, const Frame& frame, const std::string& title) {
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(scene.width) + "\" height=\"" +
         num(scene.height) + "\" viewBox=\"0 0 " + num(scene.width) + " " + num(scene.height) + "\">\n";
  out += "<title>" + escaped(title) + "</title>\n";
  out += "<g font-family=\"DejaVu Sans Mono, monospace\">\n";
  for (const Shape& s : scene.shapes) {
    const std::string colour = hex_colour(s.ink);
    switch (s.kind) {
      case Shape::Kind::kRect: {
        if (s.points.size() != 2) break;
        // The corners may come in either order, while SVG allows no negative size: (5,8) and (2,3)
        // give x 2, y 3, width 3, height 5.
        double x = std::min(s.points[0].x, s.points[1].x), y = std::min(s.points[0].y, s.points[1].y);
        double w = std::fabs(s.points[0].x - s.points[1].x), h = std::fabs(s.points[0].y - s.points[1].y);
        out += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) +
               "\" fill=\"" + colour + "\"/>\n";
        break;
      }
      case Shape::Kind::kPolygon:
        out += "<polygon points=\"" + points_text(s.points) + "\" fill=\"" + colour + "\"/>\n";
        break;
      case Shape::Kind::kLine:
        out += "<polyline points=\"" + points_text(s.points) + "\" fill=\"none\" stroke=\"" + colour +
               "\" stroke-width=\"" + num(line_width(frame, s.ink)) + "\" stroke-linejoin=\"round\"/>\n";
        break;
      case Shape::Kind::kMarker: {
        bool filled = true;
        std::vector<Pt> p = marker_outline(frame, s, filled);
        // A hollow marker is filled white, so that a line drawn earlier does not show through it.
        out += "<polygon points=\"" + points_text(p) + "\" " +
               (filled ? "fill=\"" + colour + "\"" : "fill=\"white\" stroke=\"" + colour + "\" stroke-width=\"" +
                                                         num(line_width(frame, s.ink) * 0.6) + "\"") +
               "/>\n";
        break;
      }
      case Shape::Kind::kText: {
        // The viewer measures the text and aligns it around x; plx-print does this itself from the
        // text's advance.
        const char* anchor = s.align < 0 ? "start" : s.align == 0 ? "middle" : "end";
        out += "<text x=\"" + num(s.points[0].x) + "\" y=\"" + num(baseline(frame, s.points[0].y, s.style)) +
               "\" font-size=\"" + num(text_size(frame, s.style)) + "\" text-anchor=\"" + anchor + "\" fill=\"" +
               colour + "\"";
        if (s.style == 2 || s.style == 3) out += " font-weight=\"bold\"";
        if (s.style == 4) out += " font-style=\"italic\"";
        // Without xml:space, runs of spaces in the text would collapse.
        out += " xml:space=\"preserve\">" + escaped(s.text) + "</text>\n";
        break;
      }
    }
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace plx
