// A laid-out chart drawn with the characters of a terminal.
//
// Filled shapes (bars, areas, slices, legend swatches) are painted on a
// grid of 8x8 dots a cell; each cell then becomes the character that shows
// its dots best: a full block, a lower or left block of eighths (the edge of
// a bar), or a half block in two colours. Lines of the figures are braille
// dots (2x4 a cell), the axes and grid lines box-drawing characters, the
// markers geometric shapes, and texts their own characters. Colours are
// the terminal's 16: figures on black.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "outside/chart_scene.h"

namespace plx {

struct TermCell {
  char32_t ch = U' ';
  uint8_t fg = 15, bg = 0;      // colour numbers 0..15
  uint8_t attrs = 0;            // kBold, kItalic, kUnderline
};
constexpr uint8_t kBold = 1, kItalic = 2, kUnderline = 4;

// The cells of a scene on a terminal of `columns` x `rows`, row by row.
std::vector<TermCell> rasterise(const Scene& scene, int columns, int rows);

// What draws the cells on the terminal: each row from its first column,
// colours and attributes as they change, characters in UTF-8, no line
// wrapping meanwhile; ends with the attributes reset.
std::string terminal_bytes(const std::vector<TermCell>& cells, int columns, int rows);

// The colour a terminal gives an ink.
uint8_t terminal_colour(int ink);

}  // namespace plx
