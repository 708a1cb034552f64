// The example form end to end on the headless console, with the shipped
// resource texts and the example's own (example_form.res) compiled into a
// temporary resource pair.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "example_form.h"
#include "form_fixture.h"
#include "lib/format.h"
#include "lib/resource.h"
#include "tests/support/test_files.h"

using namespace forms_test;

namespace {

class ExampleForm : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::console_open_headless(25, true);
    set_default_colours(false);
    mouse_present();
    dir_ = tlv4test::make_temp_dir("tlv4-forms");
    ASSERT_FALSE(dir_.empty());
    std::vector<ResourceSource> sources;
    std::string error;
    std::string source_dir = TLV4_SOURCE_DIR;
    ASSERT_EQ(parse_resource_directory(source_dir + "/data/resources", sources, error), 0) << error;
    ASSERT_EQ(parse_resource_source(tlv4test::read_file_text(source_dir + "/tests/forms/example_form.res"),
                                    "example_form.res", sources, error),
              0)
        << error;
    std::vector<uint8_t> data, index;
    ASSERT_EQ(build_resource_files(sources, data, index, error), 0) << error;
    ASSERT_EQ(tlv4test::open_resource_pair(dir_, data, index), 0);
    document_.customer = "ACME";
    document_.kind = 2;
    for (int i = 1; i <= 4; ++i)
      document_.lines.push_back(make_example_line("IT" + std::to_string(i), "Item " + std::to_string(i), i * 1.5));
  }
  void TearDown() override {
    close_resources();
    plat::console_close();
    tlv4test::remove_temp_dir(dir_);
  }

  std::string dir_;
  ExampleDocument document_;
};

std::vector<std::string> g_snapshot;

void snapshot_once() {
  if (g_snapshot.empty())
    for (int r = 0; r < 25; ++r) g_snapshot.push_back(plat::headless_row_bytes(r));
}

}  // namespace

TEST_F(ExampleForm, ShowsTheDocumentWithThreeVisibleLines) {
  g_snapshot.clear();
  set_get_key_hook(snapshot_once);
  keys({key::kEsc});
  text("Y");   // leave; question 238 is answered Yes
  EXPECT_EQ(edit_example_document(document_), kKeyEsc);
  set_get_key_hook(nullptr);
  ASSERT_EQ(g_snapshot.size(), 25u);
  auto at_row = [](int window_row, int column, int width) {
    // The example's window has its top-left corner at row 3, column 4.
    return g_snapshot[size_t(3 + window_row)].substr(size_t(4 + column), size_t(width));
  };
  EXPECT_EQ(at_row(1, 2, 9), "Customer:");
  EXPECT_EQ(at_row(1, 14, 10), "ACME      ");
  EXPECT_EQ(at_row(2, 14, 14), "Detail Summary");
  EXPECT_EQ(at_row(5, 2, 8), "IT1     ");
  EXPECT_EQ(at_row(7, 13, 20), "Item 3              ");
  EXPECT_EQ(at_row(7, 38, 10), "      4.50");
  EXPECT_EQ(at_row(8, 2, 8), "        ");   // only three lines are visible
  EXPECT_EQ(at_row(9, 37, 12), "       15.00");
  EXPECT_NE(g_snapshot[0].find("F10 Save"), std::string::npos);
  EXPECT_EQ(document_.lines.size(), 4u);   // nothing saved
}

TEST_F(ExampleForm, LinesTypedAndSavedWithF10) {
  // Header: keep the customer, choose Detail; into the lines; End goes to
  // the last line, Down to the new line; type it; F10 saves.
  keys({key::kTab, key::kLeft, key::kTab, key::kEnd, key::kDown});
  text("NEW");
  keys({key::kTab});
  text("Typed line");
  keys({key::kTab});
  text("2.25");
  keys({key::kF10});
  EXPECT_EQ(edit_example_document(document_), kKeyF10);
  EXPECT_EQ(document_.kind, 1);
  ASSERT_EQ(document_.lines.size(), 5u);
  EXPECT_EQ(example_line_item(document_.lines[4]), "NEW");
  EXPECT_EQ(example_line_description(document_.lines[4]), "Typed line");
  EXPECT_DOUBLE_EQ(example_line_amount(document_.lines[4]), 2.25);
  EXPECT_EQ(example_line_item(document_.lines[0]), "IT1");
}

TEST_F(ExampleForm, InsertAndDeleteLinesThroughTheKeys) {
  // On the second line: F3 inserts before it, type an item; then Up to the
  // first line and Shift-F6 deletes it.
  keys({key::kTab, key::kTab, key::kDown, key::kF3});
  text("INS");
  keys({key::kTab, key::kTab});
  text("1");
  keys({key::kUp, key::kUp, key::kUp, key::shift_f_key(6), key::kF10});
  EXPECT_EQ(edit_example_document(document_), kKeyF10);
  ASSERT_EQ(document_.lines.size(), 4u);
  EXPECT_EQ(example_line_item(document_.lines[0]), "INS");
  EXPECT_EQ(example_line_item(document_.lines[1]), "IT2");
}

TEST_F(ExampleForm, InsertAndDeleteOnTheNewLineBeepAndKeepWhatWasTyped) {
  keys({key::kTab, key::kTab, key::kEnd, key::kDown});
  text("NEW");
  keys({key::kF3, key::shift_f_key(6), key::kF10});
  int before = plat::headless_beeps();
  EXPECT_EQ(edit_example_document(document_), kKeyF10);
  EXPECT_EQ(plat::headless_beeps() - before, 2);
  ASSERT_EQ(document_.lines.size(), 5u);
  EXPECT_EQ(example_line_item(document_.lines[4]), "NEW");
}

TEST_F(ExampleForm, BlankCustomerIsRefusedOnSave) {
  document_.customer.clear();
  keys({key::kF10, key::kEnter});   // the message box is closed with Enter
  text("NEWCO");
  keys({key::kF10});
  EXPECT_EQ(edit_example_document(document_), kKeyF10);
  EXPECT_EQ(document_.customer, "NEWCO");
}

TEST_F(ExampleForm, LineWithoutItemIsEditedAgain) {
  // The new line gets a description but no item: the line exit refuses it,
  // clears it and puts the cursor back on the item.
  keys({key::kTab, key::kTab, key::kEnd, key::kDown, key::kTab});
  text("no item");
  keys({key::kTab, key::kTab});
  text("X");
  keys({key::kF10});
  EXPECT_EQ(edit_example_document(document_), kKeyF10);
  ASSERT_EQ(document_.lines.size(), 5u);
  EXPECT_EQ(example_line_item(document_.lines[4]), "X");
  EXPECT_EQ(example_line_description(document_.lines[4]), "");
}
