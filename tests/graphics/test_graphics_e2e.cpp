// Reports > GraphicS end to end on a pseudo-terminal: a chart defined on
// the chart screen, an account period chart drawn by plx on the terminal
// tlv4-4 hands it (and paints again afterwards), the SVG copy it leaves,
// the chart saved with its figures, and deleted only on the delete answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/installed_system.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kF5 = "\x1b[15~";
constexpr const char* kF6 = "\x1b[17~";
constexpr const char* kF7 = "\x1b[18~";
constexpr const char* kF8 = "\x1b[19~";
constexpr const char* kF10 = "\x1b[21~";

class GraphicsEndToEnd : public tlv4test::InstalledSystemTest {
 protected:
  GraphicsEndToEnd() : InstalledSystemTest("tlv4-graphics-e2e", tlv4test::DriveC::kOwnDirectory) {}

  void fill_demo_company() {
    int code = -1;
    std::string mkdemo = (fs::path(TLV4_TEST_PROGDIR) / ".." / "tools" / "mkdemo").string();
    std::vector<std::string> args = {"--count", "10", "--definition",
                                     (progdir / "TLV4BASE" / "Tlv4File.dat").string(), (drive_c / "FILES").string()};
    ASSERT_EQ(plat::run_program(mkdemo, args, code), 0);
    ASSERT_EQ(code, 0);
  }
};

}  // namespace

TEST_F(GraphicsEndToEnd, PeriodChartDrawnByPlxSavedAndDeletedOnlyWhenAsked) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Chart Co"));
  ASSERT_NO_FATAL_FAILURE(fill_demo_company());

  term->send("\x1br");
  ASSERT_TRUE(term->wait_for_text(" GraphicS")) << term->screen_text();
  term->send("s");
  ASSERT_TRUE(term->wait_for_text("Chart :")) << term->screen_text();
  ASSERT_TRUE(term->wait_for_text(" Numeric Fields ")) << term->screen_text();
  // A new chart of the accounts, bars, with its titles.
  term->send("SALES\r");
  ASSERT_TRUE(term->wait_for_text(" Data Files ")) << term->screen_text();
  term->send("1\r");
  ASSERT_TRUE(term->wait_for_text(" Chart Types ")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text_at(1, "Accounts")) << term->screen_text();
  term->send("1\r");
  ASSERT_TRUE(term->wait_for_text(" Variants ")) << term->screen_text();
  term->send("1\r\r\ry\r\r\r");   // variant, print No, figures No, legend Yes, bars, grid
  term->send("Sales and bank\r\r\rDollars\rMonth\r");
  ASSERT_TRUE(term->wait_for_text_at(11, "Dollars")) << term->screen_text();

  // The period chart: two accounts, this year's figures of all twelve periods.
  term->send(kF8);
  ASSERT_TRUE(term->wait_for_text("Periods to draw")) << term->screen_text();
  EXPECT_TRUE(term->wait_until([&] { return term->row_text(10).find("Period 13           N/A") != std::string::npos; }))
      << "a company of twelve periods offers no 13th: " << term->screen_text();
  term->send("\r");
  for (int p = 0; p < 12; ++p) term->send("\r");
  term->send("4100\r");
  ASSERT_TRUE(term->wait_for_text("Sales - Products")) << term->screen_text();
  term->send("Yes\r\r\r1120\r");
  ASSERT_TRUE(term->wait_for_text("Bank Current Account")) << term->screen_text();
  term->send("yes\r");
  term->send(kF7);
  // plx has the terminal: the chart with its legend, in colour.
  ASSERT_TRUE(term->wait_for_text("4100 This year")) << term->screen_text();
  ASSERT_TRUE(term->wait_for_text_at(0, "Sales and bank")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("1120 This year")) << term->screen_text();
  int bar_cells = 0;
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col)
      if (term->cell(row, col).text == "█") ++bar_cells;
  EXPECT_GT(bar_cells, 20) << term->screen_text();
  // A key: tlv4-4 paints its whole screen again.
  term->send("x");
  ASSERT_TRUE(term->wait_for_text("Periods to draw")) << term->screen_text();
  ASSERT_TRUE(term->wait_for_text("Sales - Products")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text_gone("4100 This year")) << term->screen_text();
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(root / ".local" / "share" / "tlv4" / "charts")) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(tlv4test::read_file_text(copies[0].string()).find("4100 This year"), std::string::npos);

  // Saved with its figures, then found again by its name.
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone("Periods to draw")) << term->screen_text();
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone("Sales and bank")) << term->screen_text();
  term->send("sales\r");
  ASSERT_TRUE(term->wait_for_text("Sales and bank")) << term->screen_text();

  // Delete only on the delete answer: Keep, by its letter or chosen with
  // the arrows, keeps it.
  term->send(kF6);
  ASSERT_TRUE(term->wait_for_text("Delete this chart?")) << term->screen_text();
  term->send("k");
  ASSERT_TRUE(term->wait_for_text_gone("Delete this chart?")) << term->screen_text();
  term->send(kF6);
  ASSERT_TRUE(term->wait_for_text("Delete this chart?")) << term->screen_text();
  term->send("\x1b[C\r");
  ASSERT_TRUE(term->wait_for_text_gone("Delete this chart?")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("Sales and bank")) << term->screen_text();
  term->send(kF6);
  ASSERT_TRUE(term->wait_for_text("Delete this chart?")) << term->screen_text();
  term->send("d");
  ASSERT_TRUE(term->wait_for_text_gone("Sales and bank")) << term->screen_text();
  term->send("SALES\r");
  ASSERT_TRUE(term->wait_for_text(" Data Files ")) << "a new chart again: " << term->screen_text();
  EXPECT_EQ(term->screen_text().find("Sales and bank"), std::string::npos);
  term->send("\x1b");
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text(tlv4test::kShellBar)) << term->screen_text();
  exit_shell();
}

// A chart of customers: a series taken from the Numeric Fields and one
// only typed, two records marked as its points in the picker.
TEST_F(GraphicsEndToEnd, RecordChartOfMarkedCustomers) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Chart Co"));
  ASSERT_NO_FATAL_FAILURE(fill_demo_company());
  term->send("\x1br");
  ASSERT_TRUE(term->wait_for_text(" GraphicS")) << term->screen_text();
  term->send("s");
  ASSERT_TRUE(term->wait_for_text(" Numeric Fields ")) << term->screen_text();
  term->send("LIMITS\r2\r");
  ASSERT_TRUE(term->wait_for_text_at(1, "Customers")) << term->screen_text();
  term->send("1\r1\r\ry\ry\r\r\r");   // type, variant, print No, figures Yes, legend Yes, bars, grid
  term->send("Credit limits\r\r\r\r\r");
  // No series named yet: nothing to draw, before any record is picked.
  term->send(kF7);
  ASSERT_TRUE(term->wait_for_text("no series to draw")) << term->screen_text();
  term->send("\r");
  ASSERT_TRUE(term->wait_for_text_gone("no series to draw")) << term->screen_text();
  term->send(kF5);
  term->send("credit l\r");
  ASSERT_TRUE(term->wait_for_text_at(14, "Credit Limit")) << term->screen_text();
  term->send("\rOwn words\r");

  // Picking nothing draws nothing and says nothing.
  term->send(kF7);
  ASSERT_TRUE(term->wait_for_text(" Points of the Chart ")) << term->screen_text();
  ASSERT_TRUE(term->wait_for_text("C000001")) << term->screen_text();
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone(" Points of the Chart ")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("Credit limits")) << term->screen_text();

  // Two records marked (the second one after a move), then drawn.
  term->send(kF7);
  ASSERT_TRUE(term->wait_for_text(" Points of the Chart ")) << term->screen_text();
  term->send(kF8);
  term->send("\x1b[B\x1b[B");
  term->send(kF8);
  ASSERT_TRUE(term->wait_until([&] {
    std::string s = term->screen_text();
    size_t first = s.find("YES");
    return first != std::string::npos && s.find("YES", first + 1) != std::string::npos;
  })) << term->screen_text();
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_at(0, "Credit limits")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("C000001")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("C000003")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("Credit Limit")) << "the taken series in the legend: " << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("Series 2")) << "the typed one has no name in the block: " << term->screen_text();
  term->send("x");
  ASSERT_TRUE(term->wait_for_text("Data file :")) << term->screen_text();
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text(tlv4test::kShellBar)) << term->screen_text();
  exit_shell();
}
