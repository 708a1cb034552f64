// plx, the drawing program: the checks of a drawing block, the figures as
// drawn, random blocks, the chart on a terminal read back, the printed PDF
// turned back into an image, and the printer a chart's id names.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lib/recmgr.h"
#include "outside/chart.h"
#include "outside/chart_scene.h"
#include "outside/chart_terminal.h"
#include "outside/chart_vector.h"
#include "outside/plx_output.h"
#include "tests/plx/plx_fixture.h"
#include "tests/support/private_server.h"
#include "tests/support/pty_harness.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace plxtest;

namespace {

// Checks plx at two levels: library calls made in this process on a block held in a vector, and
// the built program started with the address of a block in shared memory. Most cases start from
// sample_block(), change a few bytes and compare the outcome with figures worked out by hand. A
// SharedChart has to stay alive while the program that was given its address runs. The directories
// for copies and printer output reach the program through environment variables, so they are set
// before it starts.
const std::string kPlx = std::string(TLV4_TEST_PROGDIR) + "/plx";

// A temporary directory for one test, removed at its end.
struct TempDir {
  // The directory is made when the object is constructed and removed by the destructor, so a
  // failing ASSERT that returns early still cleans up. Don't copy the object: each copy would
  // remove the same directory.
  std::string path = tlv4test::make_temp_dir("plx");
  ~TempDir() { tlv4test::remove_temp_dir(path); }
};

// The extension is compared with its dot, as in ".svg". The order of the result is whatever the
// directory gives, so callers rely on the count or on a single entry.
std::vector<fs::path> files_in(const std::string& dir, const std::string& extension) {
  std::vector<fs::path> out;
  // With the error code, a directory that can't be opened gives an empty list instead of an
  // exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == extension) out.push_back(e.path());
  return out;
}

plx::Chart chart_of(const std::vector<uint8_t>& block) {
  plx::Chart c;
  // EXPECT, because gtest's ASSERT can't be used in a function that returns a value; after a
  // refusal the test goes on with the chart as it is.
  EXPECT_TRUE(plx::read_chart_block(block, c).ok());
  return c;
}

}  // namespace

// ---- The block's checks ---------------------------------------------------------

TEST(DrawingBlock, RefusedBlocksAndTheByteAtFault) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*spoil)(std::vector<uint8_t>&);
    plx::BlockFault fault;
    size_t offset;
  };
  // The offset expected for an unterminated text is where that text starts, not where its zero
  // should have been. Each fill covers the field's last byte too, so no zero is left inside it.
  // Label 2 and name 1 are the last ones in use in a block of 3 points and 2 series.
  const Case cases[] = {
      {"25 points", [](auto& b) { b[db::kPointCount] = 25; }, plx::BlockFault::kTooManyPoints, db::kPointCount},
      {"no points", [](auto& b) { b[db::kPointCount] = 0; }, plx::BlockFault::kNoPoints, db::kPointCount},
      {"9 series", [](auto& b) { b[db::kSeriesCount] = 9; }, plx::BlockFault::kTooManySeries, db::kSeriesCount},
      {"no series", [](auto& b) { b[db::kSeriesCount] = 0; }, plx::BlockFault::kNoSeries, db::kSeriesCount},
      {"title 1 without its zero", [](auto& b) { std::memset(b.data() + 128, 'A', 65); },
       plx::BlockFault::kUnterminatedText, 128},
      {"title 5 without its zero", [](auto& b) { std::memset(b.data() + 356, 'A', 29); },
       plx::BlockFault::kUnterminatedText, 356},
      {"a label in use without its zero", [](auto& b) { std::memset(b.data() + db::label_offset(2), 'X', 29); },
       plx::BlockFault::kUnterminatedText, db::label_offset(2)},
      {"a name in use without its zero", [](auto& b) { std::memset(b.data() + db::name_offset(1), 'X', 29); },
       plx::BlockFault::kUnterminatedText, db::name_offset(1)},
      {"chart type 9", [](auto& b) { b[db::kChartType] = 9; }, plx::BlockFault::kBadSetting, db::kChartType},
      {"grid 4", [](auto& b) { b[db::kGrid] = 4; }, plx::BlockFault::kBadSetting, db::kGrid},
      {"variant 4", [](auto& b) { b[db::kVariant] = 4; }, plx::BlockFault::kBadSetting, db::kVariant},
      {"title style 0", [](auto& b) { b[db::kTitles[2].style] = 0; }, plx::BlockFault::kBadSetting, db::kTitles[2].style},
      {"orientation 2", [](auto& b) { b[db::kOrientation] = 2; }, plx::BlockFault::kBadSetting, db::kOrientation},
  };
  for (const Case& c : cases) {
    // A fresh block for each case, so that one spoiled byte can't hide behind the fault of an
    // earlier case.
    std::vector<uint8_t> b = sample_block();
    c.spoil(b);
    plx::Chart chart;
    plx::BlockCheck check = plx::read_chart_block(b, chart);
    EXPECT_EQ(check.fault, c.fault) << c.what;
    EXPECT_EQ(check.offset, c.offset) << c.what;
    EXPECT_EQ(chart.points(), 0) << c.what << ": nothing taken from a refused block";
  }
  std::vector<uint8_t> b = sample_block();
  // One byte short is already too short, even though the rest of the block is sound.
  b.resize(db::kSize - 1);
  plx::Chart chart;
  EXPECT_EQ(plx::read_chart_block(b, chart).fault, plx::BlockFault::kTooShort);
}

TEST(DrawingBlock, OnlyTheTextsInUseMustEndAndOddFiguresAreKept) {
  std::vector<uint8_t> b = sample_block();
  // Labels 0 to 2 belong to the three points, so label 3 may hold anything without the block being
  // refused.
  std::memset(b.data() + db::label_offset(3), 'X', 29);   // past the 3 points
  std::memset(b.data() + db::name_offset(2), 'X', 29);    // past the 2 series
  std::memset(b.data() + 1085, 'X', db::kNames - 1085);      // the record copy's own names and values
  // Three kinds of odd figure: missing, infinite, and finite but far too large. Reading keeps them
  // as they are; plotted_values later turns all three into NaN.
  put_f64(b.data() + db::value_offset(0, 1), std::nan(""));
  put_f64(b.data() + db::value_offset(1, 0), INFINITY);
  put_f64(b.data() + db::value_offset(1, 2), -1e300);
  put_field(b, db::kTitles[1].offset, "Trailing   ");
  plx::Chart c = chart_of(b);
  // The blanks at the end of a title are dropped on reading.
  EXPECT_EQ(c.titles[1].text, "Trailing");
  std::string dump = plx::dump_chart(c);
  EXPECT_NE(dump.find("values 0 1200 nan 900\n"), std::string::npos) << dump;
  // The dump writes enough digits to give a double back exactly, which is why -1e300 shows its
  // rounding in the last place.
  EXPECT_NE(dump.find("values 1 inf 1100 -1.0000000000000001e+300\n"), std::string::npos) << dump;
  // The 2 after the title's number is its style, which sample_block() sets apart from the other
  // titles' 1.
  EXPECT_NE(dump.find("title 1 2 \"Sales by month\"\n"), std::string::npos) << dump;
  // Missing, infinite and impossible figures are not drawn.
  auto v = plx::plotted_values(c);
  EXPECT_TRUE(std::isnan(v[0][1]) && std::isnan(v[1][0]) && std::isnan(v[1][2]));
  EXPECT_EQ(v[0][0], 1200);
}

TEST(ChartFigures, VariantsAndAxes) {
  std::vector<uint8_t> b = sample_block();
  // North's February is made missing, to show how each variant treats a gap.
  put_f64(b.data() + db::value_offset(0, 1), std::nan(""));
  struct Case {
    plx::Variant variant;
    std::vector<double> north, south;
  };
  // Cumulative passes over the gap: 1200, nothing, then 1200 + 900 = 2100. Percent takes each
  // month's share of the figures present: January 1200 of 1900, February South alone with 100,
  // March 900 of 2400 = 37.5. Index sets a series' first figure to 100, so North's March is 900 /
  // 1200 = 75 and South's February 1100 / 700 = 157.14.
  const Case cases[] = {
      {plx::Variant::kCumulative, {1200, NAN, 2100}, {700, 1800, 3300}},
      {plx::Variant::kPercent, {1200.0 / 1900 * 100, NAN, 37.5}, {700.0 / 1900 * 100, 100, 62.5}},
      {plx::Variant::kIndex, {100, NAN, 75}, {100, 1100.0 / 7, 1500.0 / 7}},
  };
  for (const Case& k : cases) {
    b[db::kVariant] = uint8_t(k.variant);
    auto v = plx::plotted_values(chart_of(b));
    for (int j = 0; j < 3; ++j) {
      // NaN compares unequal to everything, itself included, so a gap needs its own check before
      // the comparison by distance.
      if (std::isnan(k.north[j])) EXPECT_TRUE(std::isnan(v[0][j]));
      else EXPECT_NEAR(v[0][j], k.north[j], 1e-9) << int(k.variant) << " " << j;
      EXPECT_NEAR(v[1][j], k.south[j], 1e-9) << int(k.variant) << " " << j;
    }
  }
  // The top is rounded up to a whole step: 1850 with steps of 500 gives 2000.
  plx::Axis a = plx::nice_axis(0, 1850, 5);
  EXPECT_EQ(a.low, 0);
  EXPECT_EQ(a.high, 2000);
  EXPECT_EQ(a.step, 500);
  // A range wholly below zero keeps zero as its upper end.
  a = plx::nice_axis(-30, 0, 4);
  EXPECT_EQ(a.low, -30);
  EXPECT_EQ(a.high, 0);
  EXPECT_EQ(plx::axis_label(1500, 500, 2000), "1,500");
  EXPECT_EQ(plx::axis_label(2.5e6, 5e5, 3e6), "2.5M");
  EXPECT_EQ(plx::axis_label(0.25, 0.25, 1), "0.25");
  // The second argument is the room in characters. "-1,234,567" takes 10 and fits in 12;
  // "1,234,567" would take 9, so with room for 5 it is shortened to "1.2M".
  EXPECT_EQ(plx::figure_label(-1234567.0, 12), "-1,234,567");
  EXPECT_EQ(plx::figure_label(1234567.0, 5), "1.2M");
  EXPECT_EQ(plx::figure_label(12.345, 8), "12.35");
}

// Blocks of random bytes, and sound blocks with random bytes spread in,
// are refused or drawn in every form: never a crash, never a cell outside
// the screen.
TEST(DrawingBlock, RandomBytesAreRefusedOrDrawnSafely) {
  // A fixed seed, so a failing round comes back on the next run with the same standard library.
  std::mt19937 rng(1812);
  std::uniform_int_distribution<int> byte(0, 255);
  int drawn = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> b;
    if (round % 3 == 0) {
      // Lengths run from empty to 16 bytes past a full block, so short and overlong input are both
      // tried.
      b.resize(size_t(std::uniform_int_distribution<int>(0, db::kSize + 16)(rng)));
      for (uint8_t& x : b) x = uint8_t(byte(rng));
    } else {
      b = sample_block();
      // The settings follow from the round number. Round 10, for example, gives chart type 1, 11
      // points, 3 series, direction 0, values shown, grid 2 and variant 1.
      b[db::kChartType] = uint8_t(round % 9);
      b[db::kPointCount] = uint8_t(1 + round % 24);
      b[db::kSeriesCount] = uint8_t(1 + round % 8);
      b[db::kDirection] = uint8_t(round % 2);
      b[db::kShowValues] = uint8_t((round / 2) % 2);
      b[db::kGrid] = uint8_t(round % 4);
      b[db::kVariant] = uint8_t((round / 9) % 4);
      int changes = std::uniform_int_distribution<int>(0, 40)(rng);
      // The random bytes fall from the labels onwards, so anything stored before them keeps the
      // value just set.
      for (int k = 0; k < changes; ++k) b[size_t(std::uniform_int_distribution<int>(db::kLabels, db::kSize - 1)(rng))] = uint8_t(byte(rng));
    }
    plx::Chart c;
    // A refusal is a good answer here; the block just isn't drawn.
    if (!plx::read_chart_block(b, c).ok()) continue;
    ++drawn;
    plx::Scene cells = plx::lay_out_chart(c, plx::terminal_frame(80, 25));
    std::vector<plx::TermCell> screen = plx::rasterise(cells, 80, 25);
    ASSERT_EQ(screen.size(), 80u * 25u);
    // Colours are indexes into a palette of sixteen, so 16 or more would be out of range.
    for (const plx::TermCell& cell : screen) ASSERT_TRUE(cell.fg < 16 && cell.bg < 16);
    plx::Frame page = plx::page_frame(960, 640);
    std::string svg = plx::render_svg(plx::lay_out_chart(c, page), page, "t");
    ASSERT_NE(svg.find("</svg>"), std::string::npos);
    // Coordinates are written as text, so a NaN that slipped through the layout would show up as
    // the word itself.
    ASSERT_EQ(svg.find("nan"), std::string::npos) << "a missing figure reached the drawing";
  }
  // Keeps the test from passing because nearly everything was refused. Just 500 of the 1500 rounds
  // are pure noise, so more than 500 drawn means that altered sample blocks were drawn too.
  EXPECT_GT(drawn, 500);

  // And through the program itself: it answers 0 or 1, nothing else.
  for (int round = 0; round < 12; ++round) {
    std::vector<uint8_t> b = sample_block();
    // Unlike above, any byte of the block may change, settings and counts included.
    for (int k = 0; k < 200; ++k) b[size_t(std::uniform_int_distribution<int>(0, db::kSize - 1)(rng))] = uint8_t(byte(rng));
    SharedChart shared;
    ASSERT_TRUE(shared.put(b));
    std::string out;
    int code = tlv4test::run_program_output(kPlx, {"--dump", shared.address()}, out);
    EXPECT_TRUE(code == 0 || code == 1) << code << " " << out;
  }
}

// ---- The program --------------------------------------------------------------------

TEST(Plx, ExitCodesForItsArgumentsAndItsBlock) {
  TempDir charts;
  // Set before the program starts, which inherits it, so copies of charts land in the test's own
  // directory.
  setenv("TLV4CHARTS", charts.path.c_str(), 1);
  std::string out;
  EXPECT_EQ(tlv4test::run_program_output(kPlx, {}, out), 64);
  // An output name with an extension plx doesn't write counts as a usage error, with the same code
  // as no arguments.
  EXPECT_EQ(tlv4test::run_program_output(kPlx, {"--output", "chart.doc", "0003:0000"}, out), 64);
  EXPECT_EQ(tlv4test::run_program_output(kPlx, {"12:34"}, out), 1) << out;
  // The first half of the address names a descriptor; 2 is open but holds no block.
  EXPECT_EQ(tlv4test::run_program_output(kPlx, {"0002:0000"}, out), 1) << "standard error is no block: " << out;
  std::vector<uint8_t> b = sample_block();
  std::memset(b.data() + db::kTitles[0].offset, 'A', 65);
  SharedChart refused;
  ASSERT_TRUE(refused.put(b));
  EXPECT_EQ(tlv4test::run_program_output(kPlx, {refused.address()}, out), 1);
  // The program's message gives the same byte offset that read_chart_block reports.
  EXPECT_NE(out.find("the text at byte 128 has no end"), std::string::npos) << out;
  // A sound block but no terminal to draw on.
  SharedChart sound;
  ASSERT_TRUE(sound.put(sample_block()));
  EXPECT_EQ(tlv4test::run_program_output(kPlx, {sound.address()}, out), 7) << out;
  // The same block that just failed for want of a terminal can be dumped, since a dump is plain
  // text.
  EXPECT_EQ(tlv4test::run_program_output(kPlx, {"--dump", sound.address()}, out), 0);
  // rfind with position 0 looks at the start alone, so this asks whether the output begins with
  // the line.
  EXPECT_EQ(out.rfind("type bar\n", 0), 0u) << out;
  // The block is only read.
  EXPECT_EQ(std::memcmp(sound.block.data(), sample_block().data(), db::kSize), 0);
  unsetenv("TLV4CHARTS");
}

// A bar chart of two series on a terminal of 80x25, read back cell by cell.
TEST(Plx, TwoSeriesBarChartOnTheTerminal) {
  TempDir charts;
  SharedChart shared;
  ASSERT_TRUE(shared.put(sample_block()));
  tlv4test::PtyHarness term(25, 80);
  ASSERT_TRUE(term.start({kPlx, shared.address()}, {"TLV4CHARTS=" + charts.path}));
  ASSERT_TRUE(term.wait_for_text_at(0, "Sales by month"));
  // Wait for the legend's text as well as the title before reading single cells, or the screen
  // might be half drawn.
  ASSERT_TRUE(term.wait_for_text("South"));
  EXPECT_TRUE(term.alternate_screen());
  EXPECT_FALSE(term.cursor_shown());
  EXPECT_TRUE(term.cell(0, 40).bold) << "the title's style";
  std::string screen = term.screen_text();
  for (const char* text : {"JAN", "FEB", "MAR", "Dollars", "Month", "North", "2,000", "1,000"})
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;

  // Each series' bars, found by their colour: how tall each one is (full
  // cells plus the eighths of its top cell), in the order of the months.
  auto heights = [&](int colour) {
    std::map<int, double> by_column;
    for (int row = 1; row < 22; ++row)
      for (int col = 0; col < 80; ++col) {
        tlv4test::ScreenCell c = term.cell(row, col);
        if (c.text == "█" && c.fg == colour) by_column[col] += 1;
        else if (c.fg == colour && c.text.size() == 3 && c.text.compare(0, 2, "\xE2\x96") == 0) {
          unsigned char last = static_cast<unsigned char>(c.text[2]);
          if (last >= 0x81 && last <= 0x87) by_column[col] += (last - 0x80) / 8.0;
        }
      }
    std::vector<double> bars;
    // -2 and not -1, so that a bar starting in column 0 is still seen as new.
    int previous = -2;
    for (auto [col, h] : by_column) {
      // A gap in the columns starts a new bar, and its first column stands for its height. Columns
      // 10, 11, 12, 20 and 21 give two bars. The map is sorted by column, so bars come out from
      // left to right.
      if (col != previous + 1) bars.push_back(h);
      previous = col;
    }
    return bars;
  };
  std::vector<double> north = heights(12), south = heights(9);
  // Must stop the test on failure, since the lines below index all three months.
  ASSERT_EQ(north.size(), 3u) << screen;
  ASSERT_EQ(south.size(), 3u) << screen;
  EXPECT_GT(north[1], north[0]);
  EXPECT_GT(north[0], north[2]);
  EXPECT_GT(south[2], south[1]);
  EXPECT_GT(south[1], south[0]);
  // 1850 of 2000 against 700 of 2000.
  EXPECT_NEAR(north[1] / south[0], 1850.0 / 700, 0.35);
  // The legend's swatches in the series' colours, the axes drawn.
  size_t legend_row = 24;
  EXPECT_NE(term.row_text(int(legend_row)).find("North"), std::string::npos);
  EXPECT_NE(screen.find("└"), std::string::npos);
  EXPECT_NE(screen.find("│"), std::string::npos);

  // A key gives the terminal back as it was; the SVG copy is left.
  term.send("x");
  int status = term.wait_exit();
  // The exit status means something only after a normal exit, so this is asserted first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(term.alternate_screen());
  EXPECT_TRUE(term.cursor_shown());
  EXPECT_TRUE(term.line_modes_restored());
  std::vector<fs::path> copies = files_in(charts.path, ".svg");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].filename().string().rfind("chart-", 0), 0u);
  std::string svg = tlv4test::read_file_text(copies[0]);
  EXPECT_NE(svg.find(">Sales by month</text>"), std::string::npos);
  EXPECT_NE(svg.find("<rect"), std::string::npos);
}

TEST(Plx, TooSmallATerminalIsRefused) {
  SharedChart shared;
  ASSERT_TRUE(shared.put(sample_block()));
  // One row fewer than the terminal that the bar chart test draws on.
  tlv4test::PtyHarness term(24, 80);
  ASSERT_TRUE(term.start({kPlx, shared.address()}));
  int status = term.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  // The same code as for no terminal at all.
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(term.line_modes_restored());
}

namespace {

// The pixels of a binary PPM (P6, 255): false when it is not one.
bool read_ppm(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> width >> height >> max;
  // Exactly one whitespace byte separates the header from the pixels. Left unread, it would shift
  // each colour by one byte.
  in.get();
  // A header that fails to parse leaves a zero behind and is refused here, before the size is
  // used.
  if (magic != "P6" || max != 255 || width <= 0 || height <= 0) return false;
  // The cast comes first so that the product is computed in size_t and not in int.
  rgb.resize(size_t(width) * height * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  // A file with fewer pixel bytes than its header promises puts the stream in a failed state and
  // gives false.
  return bool(in);
}

}  // namespace

// The printed chart: a PDF page turned back into an image holds the
// figures in the series' colours, across the page when it is landscape.
TEST(Plx, PdfChartTurnedBackIntoAnImage) {
  // A missing tool fails the test rather than skipping it, so the printed form can't go unchecked
  // unnoticed.
  if (access("/usr/bin/pdftoppm", X_OK) != 0) GTEST_FAIL() << "pdftoppm (poppler-utils) is missing";
  TempDir dir;
  setenv("TLV4CHARTS", dir.path.c_str(), 1);
  std::vector<uint8_t> b = sample_block();
  b[db::kOrientation] = 1;
  b[db::kPaperSize] = 1;
  b[db::kChartType] = uint8_t(plx::ChartType::kLine);
  b[db::kShowValues] = 1;
  SharedChart shared;
  ASSERT_TRUE(shared.put(b));
  std::string out;
  const std::string pdf = dir.path + "/chart.pdf";
  ASSERT_EQ(tlv4test::run_program_output(kPlx, {"--output", pdf, shared.address()}, out), 0) << out;
  ASSERT_EQ(tlv4test::read_file_text(pdf).rfind("%PDF", 0), 0u);
  // At 40 dots to the inch the image stays small but the lines still cover enough pixels to count.
  // pdftoppm adds the page number and ".ppm" to the prefix.
  ASSERT_EQ(tlv4test::run_program_output("/usr/bin/pdftoppm", {"-r", "40", pdf, dir.path + "/page"}, out), 0) << out;
  std::vector<fs::path> pages = files_in(dir.path, ".ppm");
  ASSERT_EQ(pages.size(), 1u);
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(read_ppm(pages[0], width, height, rgb));
  EXPECT_GT(width, height) << "landscape";
  size_t ink = 0, north = 0, south = 0;
  for (size_t p = 0; p + 2 < rgb.size(); p += 3) {
    int r = rgb[p], g = rgb[p + 1], bl = rgb[p + 2];
    // Ink is any pixel with a channel noticeably below white.
    if (r < 240 || g < 240 || bl < 240) ++ink;
    // The series' print colours, 2E6BB0 for North and C43B30 for South, each with a margin of 29
    // per channel for smoothed edges.
    if (std::abs(r - 0x2e) < 30 && std::abs(g - 0x6b) < 30 && std::abs(bl - 0xb0) < 30) ++north;
    if (std::abs(r - 0xc4) < 30 && std::abs(g - 0x3b) < 30 && std::abs(bl - 0x30) < 30) ++south;
  }
  // Three bytes make a pixel, so this asks for more than one pixel in a hundred: over 1,200 in an
  // image of 400 by 300.
  EXPECT_GT(ink, rgb.size() / 3 / 100) << "the page is blank";
  EXPECT_GT(north, 20u);
  EXPECT_GT(south, 20u);
  ASSERT_EQ(tlv4test::run_program_output("/usr/bin/pdftotext", {pdf, dir.path + "/text.txt"}, out), 0);
  std::string text = tlv4test::read_file_text(dir.path + "/text.txt");
  // "1,850" is a figure and not a round axis mark, so finding it shows that the values were
  // printed.
  for (const char* t : {"Sales by month", "JAN", "North", "1,850"})
    EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
  // A PNG as well, in the page's size at 150 to the inch.
  const std::string png = dir.path + "/chart.png";
  ASSERT_EQ(tlv4test::run_program_output(kPlx, {"--output", png, shared.address()}, out), 0) << out;
  std::string bytes = tlv4test::read_file_text(png);
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // A PNG keeps its width at byte 16, high byte first. 1650 is 0x0672, stored as 00 00 06 72, and
  // get_u32 reads the low byte first, hence 0x72060000.
  EXPECT_EQ(get_u32(reinterpret_cast<const uint8_t*>(bytes.data()) + 16), 0x72060000u) << "1650 wide";
  EXPECT_EQ(files_in(dir.path, ".svg").size(), 2u) << "a copy of each";
  unsetenv("TLV4CHARTS");
}

// A printer id is looked up in the printer file; its port's setting says
// where the chart goes.
TEST(Plx, PrinterIdFindsItsPortThroughThePrinterFile) {
  TempDir root;
  ASSERT_TRUE(tlv4test::start_private_record_manager(root.path));
  const std::string base = root.path + "/base", out_dir = root.path + "/out", charts = root.path + "/charts";
  fs::create_directories(base);
  fs::create_directories(out_dir);
  // A copy, so that the printers added below don't end up in the built program's own file.
  fs::copy_file(std::string(TLV4_TEST_PROGDIR) + "/TLV4BASE/Tlv4PRNT.db", base + "/Tlv4PRNT.db");
  ASSERT_EQ(start_record_manager(kScratchSize, base, base), 0);
  {
    RecordFile printers;
    ASSERT_EQ(printers.open(kFilePRNT, 67), 0);
    struct Definition {
      const char* name;
      int word;
    };
    // The low bits of the word hold the printer's id and the bits from 13 up its port. LASER is id
    // 5 with port 1, which is LPT2; INKJET is id 6 with 0x8000, that is port 4, which is COM1.
    for (Definition d : {Definition{"INKJET", 0x8000 | 6}, Definition{"LASER", (1 << 13) | 5}}) {
      uint8_t r[67] = {};
      // The name field is 14 bytes, padded with blanks and without a closing zero.
      std::memset(r, ' ', 14);
      std::memcpy(r, d.name, std::strlen(d.name));
      put_u16(r + 65, uint32_t(d.word));
      uint8_t key[255] = {};
      ASSERT_EQ(printers.write(kOpInsert, r, key), 0);
    }
  }
  // This process lets go of its files before plx is started to look up the printers.
  close_all_files();
  const std::string piped = root.path + "/piped.pdf";
  setenv("TLV4BASEDIR", base.c_str(), 1);
  setenv("TLV4CHARTS", charts.c_str(), 1);
  setenv("TLV4LPT2", out_dir.c_str(), 1);
  // Cleared in case the surrounding environment sets it: id 6 must first find its port without a
  // setting.
  unsetenv("TLV4COM1");
  struct Case {
    int id;
    int code;
  };
  std::string out;
  // 5 has a port with a setting, 6 a port without one, and 7 is an id the test defines no printer
  // for. The last two both end with code 3.
  for (Case c : {Case{5, 0}, Case{6, 3}, Case{7, 3}}) {
    std::vector<uint8_t> b = sample_block();
    b[db::kPrinterId] = uint8_t(c.id);
    SharedChart shared;
    ASSERT_TRUE(shared.put(b));
    EXPECT_EQ(tlv4test::run_program_output(kPlx, {shared.address()}, out), c.code) << c.id << ": " << out;
  }
  std::vector<fs::path> printed = files_in(out_dir, ".pdf");
  ASSERT_EQ(printed.size(), 1u) << "LASER is on LPT2, a directory";
  EXPECT_EQ(tlv4test::read_file_text(printed[0]).rfind("%PDF", 0), 0u);
  // A port with a program gets the PDF on its input.
  setenv("TLV4COM1", ("sh -c 'cat > " + piped + "'").c_str(), 1);
  std::vector<uint8_t> b = sample_block();
  b[db::kPrinterId] = 6;
  SharedChart shared;
  ASSERT_TRUE(shared.put(b));
  EXPECT_EQ(tlv4test::run_program_output(kPlx, {shared.address()}, out), 0) << out;
  EXPECT_EQ(tlv4test::read_file_text(piped).rfind("%PDF", 0), 0u);
  // Three runs in the loop and one through the pipe; the two that ended with code 3 left their
  // copies too.
  EXPECT_EQ(files_in(charts, ".svg").size(), 4u) << "a copy of every chart, printed or not";
  EXPECT_TRUE(files_in(charts, ".pdf").empty()) << "the printer's own copy is gone";
  // The environment belongs to the whole test process, so settings left behind would reach later
  // tests.
  for (const char* name : {"TLV4BASEDIR", "TLV4CHARTS", "TLV4LPT2", "TLV4COM1"}) unsetenv(name);
  // Stopped here, before the destructor of root removes the directory it was started with.
  tlv4test::stop_private_record_manager();
}
