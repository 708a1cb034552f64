// The Field List on the headless console: three entries a row, moves that
// wrap within a row, search as you type, and the refusals of an empty
// cell and of a text field in a numeric-only pick.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/resource.h"
#include "lib/screen.h"
#include "modules/reports/field_pick.h"
#include "platform/console.h"
#include "platform/keys_bios.h"

namespace {

namespace key = plat::key;

std::vector<FieldEntry> fields() {
  const char* names[] = {"Account No.", "Balance", "City", "Date Opened", "Limit", "Name", "Zip"};
  std::vector<FieldEntry> out;
  for (int i = 0; i < 7; ++i) {
    FieldEntry e;
    std::strcpy(e.caName, names[i]);
    std::strcpy(e.caFormat, i == 1 || i == 4 ? "%11.2fF" : "%-10s");
    e.iListNumber = static_cast<int16_t>(i + 1);
    out.push_back(e);
  }
  return out;
}

class FieldList : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::console_open_headless(25, true);
    set_default_colours(false);
    open_resources((std::string(TLV4_TEST_PROGDIR) + "/TLV4BASE/Tlv4Scr.dat").c_str());
    ASSERT_EQ(open_window(host_, 0, 1, 0, 24, 79, kBoxSingle, 0, ' ', nullptr), 0);
    show_window(host_);
    list_.attach(host_, 16, 20, " Field List ");
    list_.set_fields(entries_, static_cast<int>(entries_.size()));
  }
  void TearDown() override {
    close_window(host_);
    close_resources();
    plat::console_close();
  }
  int pick(std::initializer_list<uint16_t> keys, bool numeric_only = false) {
    for (uint16_t w : keys) plat::headless_push_key_word(w);
    return list_.pick(numeric_only);
  }

  std::vector<FieldEntry> entries_ = fields();
  Window host_;
  reports::FieldPickList list_;
};

}  // namespace

TEST_F(FieldList, MovesWrapWithinTheRowAndTypingSearches) {
  // Three entries a row, each 24 columns wide.
  std::string screen = plat::headless_screen_text();
  size_t first = screen.find("  1 Account No.");
  ASSERT_NE(first, std::string::npos) << screen;
  EXPECT_EQ(screen.find("  2 Balance"), first + 24) << screen;
  EXPECT_EQ(screen.find("  3 City"), first + 48) << screen;
  EXPECT_EQ(pick({key::kRight, key::kRight, key::kRight, key::kEnter}), 0);   // wrapped to the first cell
  EXPECT_EQ(pick({key::kHome, key::kDown, key::kLeft, key::kEnter}), 5);      // row 2, its last cell
  EXPECT_EQ(pick({key::kHome, key::char_word('d'), key::char_word('A'), key::kEnter}), 3);
  EXPECT_EQ(pick({key::kHome, key::char_word('l'), key::kEnter}), 4);
  EXPECT_EQ(pick({key::kEsc}), -1);
  // An empty cell of the last row: message 905, then the list again.
  EXPECT_EQ(pick({key::kHome, key::kDown, key::kDown, key::kRight, key::kEnter, key::kEnter, key::kEsc}), -1);
  // Numeric only: a text field is refused (906), an amount is taken.
  EXPECT_EQ(pick({key::kHome, key::kEnter, key::kEnter, key::kRight, key::kEnter}, true), 1);
}
