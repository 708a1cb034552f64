// A chart laid out as shapes on a plane: the one layout behind the
// terminal drawing, the SVG copy and the printed page.
//
// The plane is `width` by `height` units, y growing downwards. A frame says
// how big a character is in units and how tall a unit is against its width
// (a terminal cell is about twice as tall as it is wide), so that the same
// layout gives a round pie and readable labels on a terminal of 80x25 cells
// and on a page measured in points.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "outside/chart.h"

namespace plx {

// What a shape is drawn in; each renderer has its own colours for these.
// Series (or, in a pie, points) k use kSeries + k.
enum Ink : int { kInkBackground, kInkText, kInkAxis, kInkGrid, kInkTitle, kInkSeries = 8 };
constexpr int kSeriesInks = 24;

struct Pt {
  double x, y;
};

struct Shape {
  enum class Kind : uint8_t { kRect, kPolygon, kLine, kText, kMarker };
  Kind kind = Kind::kRect;
  int ink = kInkText;
  std::vector<Pt> points;   // rect: two corners; polygon; line: a polyline; text, marker: one
  std::string text;         // UTF-8
  int align = -1;           // text: -1 starts, 0 is centred, 1 ends at the point
  int style = 1;            // text: 1 plain, 2 bold, 3 large, 4 italic
  int marker = 0;           // marker: its shape, 0..7
};

struct Frame {
  double width = 80, height = 25;
  double char_width = 1, line_height = 1;   // in units
  double unit_aspect = 2;                   // height of a unit / its width
  bool cells = true;                        // a character grid: snap texts to it
};

struct Scene {
  double width = 0, height = 0;
  std::vector<Shape> shapes;   // drawn in order
};

Scene lay_out_chart(const Chart& chart, const Frame& frame);

// The frames the renderers use: a terminal of `columns` x `rows`, and a
// page or picture of `width` x `height` points or pixels.
Frame terminal_frame(int columns, int rows);
Frame page_frame(double width, double height);

// Code page 437 text as UTF-8.
std::string utf8_of(const std::string& cp437);

}  // namespace plx
