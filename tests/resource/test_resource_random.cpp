// The resource source compiler and the compiled resource reader fed random
// input: sources with mistakes in them, a resource pair damaged on disk.
// A source is accepted or refused with the place of its fault; what is
// accepted survives the round trip through a compiled pair; a damaged pair
// is read, painted and dumped without a crash or a read past its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/resource.h"
#include "lib/screen.h"
#include "lib/sourcefiles.h"
#include "platform/console.h"
#include "tests/support/random_input.h"
#include "tests/support/test_files.h"

namespace {

const std::string kSourceDir = std::string(TLV4_SOURCE_DIR) + "/data/resources";

// The shipped sources cut into their resources (a definition with the
// comment lines around it), so that most changes fall into a definition.
std::vector<std::string> shipped_definitions() {
  std::vector<std::string> pieces;
  for (const char* name : {"library.res", "start.res", "company.res", "reports.res", "masters.res"}) {
    std::string text;
    EXPECT_EQ(read_host_file(kSourceDir + "/" + name, text), 0) << name;
    std::vector<std::string> own = tlv4test::pieces_of(text, '@');
    pieces.insert(pieces.end(), own.begin(), own.end());
  }
  return pieces;
}

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }
std::string text_of(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

}  // namespace

TEST(ResourceSourceRandom, ASourceIsRefusedWithItsPlaceOrSurvivesTheRoundTrip) {
  tlv4test::RandomInputs inputs(20260314, shipped_definitions());
  int accepted = 0;
  for (int n = 0; n < 100000; ++n) {
    std::string text = inputs.next();
    std::vector<ResourceSource> parsed;
    std::string error;
    int result = parse_resource_source(text, "t.res", parsed, error);
    ASSERT_TRUE(result == 0 || result == 1) << "case " << n;
    if (result == 1) {
      ASSERT_EQ(error.rfind("t.res:", 0), 0u) << "case " << n << ": " << error;
      continue;
    }
    std::vector<uint8_t> data, index;
    result = build_resource_files(parsed, data, index, error);
    ASSERT_TRUE(result == 0 || (result == 1 && !error.empty())) << "case " << n;
    if (result == 1) continue;
    ++accepted;
    std::string dumped;
    ASSERT_EQ(dump_resource_files(data, index, dumped, error), 0) << "case " << n << ": " << error;
    std::vector<ResourceSource> back;
    ASSERT_EQ(parse_resource_source(dumped, "dump.res", back, error), 0) << "case " << n << ": " << error;
    std::vector<uint8_t> data2, index2;
    ASSERT_EQ(build_resource_files(back, data2, index2, error), 0) << "case " << n << ": " << error;
    ASSERT_TRUE(data2 == data && index2 == index) << "case " << n << ":\n" << text;
  }
  EXPECT_GT(accepted, 500) << "the changes left too few sources whole to test the round trip";
}

TEST(ResourceFilesRandom, ADamagedPairIsReadPaintedAndDumpedSafely) {
  std::vector<ResourceSource> resources;
  std::string error;
  ASSERT_EQ(parse_resource_source("@message 1\n|  A message  |\n|\n|  { OK }\n"
                                  "@question 2\n|  Go on?\n|\n|  { Yes }  { No }\n"
                                  "@form 3\n|\n|  Name :\n@keys 4\n"
                                  "|F5, 0, 1, 1, F5 Find\n|F6, 0, 2, 1, F6 Drop\n"
                                  "@list 5\n|one\n|two\n|three\n@text 7\n|A text line\n",
                                  "seed.res", resources, error),
            0)
      << error;
  std::vector<uint8_t> data, index;
  ASSERT_EQ(build_resource_files(resources, data, index, error), 0) << error;
  tlv4test::RandomInputs data_inputs(1066, {text_of(data)});
  tlv4test::RandomInputs index_inputs(1492, {text_of(index)});
  std::string dir = tlv4test::make_temp_dir("tlv4-res-random");
  ASSERT_FALSE(dir.empty());
  plat::console_open_headless(25, true);
  set_default_colours(false);
  ScopedWindow window;
  ASSERT_EQ(window.open(0, 2, 2, 20, 70), 0);
  for (int n = 0; n < 2000; ++n) {
    std::vector<uint8_t> d = bytes_of(data_inputs.next()), x = index;
    if (n % 3 != 0) x = bytes_of(index_inputs.next());
    if (n % 3 == 1) d = data;
    std::string text;
    int dumped = dump_resource_files(d, x, text, error);
    ASSERT_TRUE(dumped == 0 || (dumped == 1 && !error.empty())) << "case " << n;
    ASSERT_EQ(tlv4test::open_resource_pair(dir, d, x), 0) << "case " << n;
    for (int number = 0; number <= 9; ++number) {
      std::vector<ResourceItem> items;
      int read = read_resource_items(number, items);
      ASSERT_TRUE(read == 0 || read == 2) << "case " << n << " resource " << number;
      paint_resource(*window, number, 0);
      std::string line;
      resource_text(number, line);
      std::vector<std::string> list;
      load_text_list(number, list);
    }
    close_resources();
  }
  window.close();
  plat::console_close();
  tlv4test::remove_temp_dir(dir);
}
