// What the drawings on a page share (the SVG copy and the printed PDF or
// PNG): the colours of the inks, the widths of lines, the shapes of the
// markers and where a text's baseline lies. Figures on white.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "outside/chart_scene.h"

namespace plx {

struct Rgb {
  uint8_t r, g, b;
};
Rgb page_colour(int ink);
std::string hex_colour(int ink);   // "#rrggbb"

// The font of a frame (its size in units) and a text's size in a style.
double font_size(const Frame& frame);
double text_size(const Frame& frame, int style);
// The baseline of a text whose line starts at `top`.
double baseline(const Frame& frame, double top, int style);

double line_width(const Frame& frame, int ink);

// A marker's outline around its centre; `filled` says whether it is filled
// (the first four shapes) or only drawn round (the other four).
std::vector<Pt> marker_outline(const Frame& frame, const Shape& marker, bool& filled);

// The SVG document of a scene laid out in `frame`.
std::string render_svg(const Scene& scene, const Frame& frame, const std::string& title);

}  // namespace plx
