// The drawing block: what the graphics of TLV4-4 hand to the drawing
// program plx for one chart. A file format between two programs: every
// offset below is fixed, numbers are little-endian, texts are code page 437
// with a terminating zero inside their field.
//
// The block is 6573 bytes. Its first 2853 bytes are a copy of the chart
// record's bytes 186..3038 (block offset = record offset - 186); the series
// names and values the drawing program reads follow at 2245 and 2477.
// The copy's own name and value areas (1085.., 1317..2244) are not read.
#pragma once
#include <cstddef>

namespace drawing_block {

constexpr size_t kSize = 6573;
constexpr size_t kRecordOffset = 186;    // chart record byte at block offset 0
constexpr size_t kCopiedBytes = 2853;    // record bytes 186..3038

constexpr size_t kChartType = 1;         // 0..8
constexpr size_t kGrid = 2;              // 0 none, 1 horizontal, 2 vertical, 3 both
constexpr size_t kLegend = 3;            // 1: a legend
constexpr size_t kShowValues = 4;        // 1: the figures written at the bars and points
constexpr size_t kDirection = 5;         // 0 vertical bars, 1 horizontal bars
constexpr size_t kPrinterId = 6;         // 0: the terminal
constexpr size_t kOrientation = 7;       // 0 portrait, 1 landscape
constexpr size_t kPaperSize = 8;         // 0 small, 1 large

constexpr int kTitleCount = 5;
struct TitleField {
  size_t offset, width, style;           // style 1..4
};
constexpr TitleField kTitles[kTitleCount] = {
    {128, 65, 193}, {194, 65, 259}, {260, 65, 325}, {326, 29, 355}, {356, 29, 385}};

constexpr size_t kVariant = 386;         // 0..3
constexpr size_t kPointCount = 387;
constexpr size_t kSeriesCount = 388;
constexpr size_t kLabels = 389;          // 24 x 29: point labels
constexpr size_t kNames = 2245;          // 8 x 29: series names
constexpr size_t kValues = 2477;         // 8 x 64 doubles: series i, point j

constexpr int kMaxPoints = 24;
constexpr int kMaxSeries = 8;
constexpr size_t kTextWidth = 29;        // a label or a name
constexpr size_t kSeriesStride = 512;    // 64 doubles

constexpr size_t value_offset(int series, int point) {
  return kValues + kSeriesStride * size_t(series) + 8 * size_t(point);
}
constexpr size_t label_offset(int point) { return kLabels + kTextWidth * size_t(point); }
constexpr size_t name_offset(int series) { return kNames + kTextWidth * size_t(series); }

static_assert(kTitles[4].style + 1 == kVariant);
static_assert(label_offset(kMaxPoints) == 1085);
static_assert(kNames + kTextWidth * kMaxSeries == kValues);
static_assert(value_offset(kMaxSeries, 0) == kSize);
static_assert(kCopiedBytes + kRecordOffset == 3039);

}  // namespace drawing_block
