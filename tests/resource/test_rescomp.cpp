// The resource source format and its compiler: layout rules, errors, the
// round trip through a compiled pair, and the check that every Res(N) in
// the code is defined by the sources.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/resource.h"
#include "platform/cp437.h"
#include "tests/support/code_scan.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// The tests of the shipped texts read the source tree itself, so an edit under data/resources is
// checked without a copy step.
const std::string kSourceDir = std::string(TLV4_SOURCE_DIR) + "/data/resources";

// EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void. After a
// parse error the caller goes on with whatever was filled in, so check the size of the result
// before indexing it.
std::vector<ResourceSource> parse_ok(std::string_view text) {
  std::vector<ResourceSource> out;
  std::string error;
  EXPECT_EQ(parse_resource_source(text, "t.res", out, error), 0) << error;
  return out;
}

// Compiles, dumps and compiles again: the two pairs must be the same bytes.
void expect_round_trip(const std::vector<ResourceSource>& resources) {
  // Comparing bytes and not items leaves the dump free to spell an item in another way, as long as
  // it compiles to the same pair. The ASSERTs leave only this helper; the calling test runs on.
  std::vector<uint8_t> data, index, data2, index2;
  std::string error, text;
  ASSERT_EQ(build_resource_files(resources, data, index, error), 0) << error;
  ASSERT_EQ(dump_resource_files(data, index, text, error), 0) << error;
  std::vector<ResourceSource> back;
  ASSERT_EQ(parse_resource_source(text, "dump", back, error), 0) << error << "\n" << text;
  ASSERT_EQ(build_resource_files(back, data2, index2, error), 0) << error;
  EXPECT_EQ(data2, data) << text;
  EXPECT_EQ(index2, index);
}

// Kind is compared too, so a text in the right place but under the wrong mark fails.
bool same_item(const ResourceItem& a, const ResourceItem& b) {
  return a.row == b.row && a.column == b.column && a.kind == b.kind && a.text == b.text;
}

TEST(ResourceSource, LaidOutRowsGiveItemsAtTheirScreenColumns) {
  // Two blanks end an item and one does not: "Save it?" fills columns 2 to 9, so "Really" starts
  // at 12. In the third row the bracket stands at column 1 and "Hi" at 2; the brace at 6 puts "
  // Yes " at 7, and the backquote at 15 puts "B" at 16. In the last row the escaped text takes 7
  // columns, not 9, so the box characters come at 9, one column and one stored byte each.
  auto r = parse_ok(
      "# a comment\n"
      "@question 5  title words are ignored\n"
      "|  Save it?  Really  |\n"
      "|\n"
      "| [Hi] { Yes }  `B`\n"
      "|\\[x\\] a|b  ┌─┐\n");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].number, 5);
  EXPECT_EQ(r[0].block, kBlockQuestion);
  std::vector<ResourceItem> want = {
      {0, 2, kItemPlain, "Save it?"},
      {0, 12, kItemPlain, "Really  "},       // kept by the closing bar
      {1, 0, kItemPlain, ""},               // an empty row still counts
      {2, 2, kItemHighlight, "Hi"},         // the mark takes a blank cell
      {2, 7, kItemHotButton, " Yes "},
      {2, 16, kItemBright, "B"},
      {3, 0, kItemPlain, "[x] a|b"},
      {3, 9, kItemPlain, "\xDA\xC4\xBF"},   // escapes take no screen column
  };
  // Fatal on purpose: the loop indexes both vectors by the wanted size.
  ASSERT_EQ(r[0].items.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(same_item(r[0].items[i], want[i]))
        << "item " << i << ": " << int(r[0].items[i].row) << "," << int(r[0].items[i].column)
        << "," << int(r[0].items[i].kind) << " \"" << r[0].items[i].text << "\"";
}

TEST(ResourceSource, ListRowsAreLiteralAndExplicitItemsKeepTheirPlace) {
  // A list row becomes one item whatever marks or double blanks it holds. The explicit item gives
  // row, column and kind before its bar. It does not move the row counter, so "Caption" still
  // lands on row 0, and the items stay in source order, not in screen order.
  auto r = parse_ok(
      "@list 7\n"
      "|[not markup]  two  blanks\n"
      "|trailing |\n"
      "@screen 8\n"
      "= 3 40 1 |Field\n"
      "|Caption\n");
  ASSERT_EQ(r.size(), 2u);
  ASSERT_EQ(r[0].items.size(), 2u);
  EXPECT_EQ(r[0].items[0].text, "[not markup]  two  blanks");
  EXPECT_EQ(r[0].items[1].text, "trailing ");
  EXPECT_EQ(r[0].items[1].row, 1);
  ASSERT_EQ(r[1].items.size(), 2u);
  EXPECT_TRUE(same_item(r[1].items[0], {3, 40, kItemHighlight, "Field"}));
  EXPECT_TRUE(same_item(r[1].items[1], {0, 0, kItemPlain, "Caption"}));
}

TEST(ResourceSource, MistakesAreNamedWithFileAndLine) {
  // Each message is the start of the expected error. Columns count from 0 after the opening bar:
  // in "for example C:\ACME" the first twelve characters take 0 to 11, C and the colon 12 and 13,
  // and the backslash is at 14.
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"|row before a block\n", "t.res:1: a row before the first @ block"},
      {"@window 3\n", "t.res:1: unknown block kind \"window\""},
      {"@message\n", "t.res:1: a block needs a resource number"},
      {"@message 0\n", "t.res:1: a block needs a resource number"},
      {"@message 70000\n", "t.res:1: a block needs a resource number"},
      {"@message 3\n|[open\n", "t.res:2: no closing ]"},
      {"@message 3\n|close]\n", "t.res:2: a ] with no opening mark"},
      {"@message 3\n|\ttab\n", "t.res:2: a tab"},
      {"@message 3\n|ok\n|日本\n", "t.res:3: a character with no code page 437 form"},
      {"@message 3\nloose text\n", "t.res:2: a line must start with"},
      {"@screen 3\n= 1 2 |x\n", "t.res:2: an item is written"},
      {"@screen 3\n= 94 0 0 |x\n", "t.res:2: row 94 cannot be stored"},
      {"@text 3\n|a\n@list 3\n|b\n", "t.res:3: resource 3 is already defined at t.res:1"},
      // A backslash escapes only a mark or a blank: "C:\ACME" would lose it.
      {"@message 3\n|for example C:\\ACME\n",
       "t.res:2: a backslash at column 14 before a character it does not escape"},
      {"@message 3\n|ok\n|[a\\b]\n", "t.res:3: a backslash at column 2 before"},
      {"@message 3\n|ends in C:\\\n", "t.res:2: a backslash at column 10 at the end of the row"},
  };
  for (const Case& c : cases) {
    std::vector<ResourceSource> out;
    std::string error;
    int result = parse_resource_source(c.text, "t.res", out, error);
    std::vector<uint8_t> data, index;
    // A mistake may be reported by the parser or by the build step, so the build runs when the
    // parser accepts the text. Either way the result must be 1.
    if (result == 0) result = build_resource_files(out, data, index, error);
    EXPECT_EQ(result, 1) << c.text;
    // rfind from position 0 tests only the start of the error, so the wording after the listed
    // part may change freely.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << "got: " << error;
  }
}

TEST(ResourceSource, DuplicateAcrossFilesNamesBothFiles) {
  // The process number keeps test processes running side by side out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("tlv4-rescomp-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a.res") << "@message 40\n|one\n";
  std::ofstream(dir / "b.res") << "\n@text 41\n|x\n@message 40\n|two\n";
  std::vector<ResourceSource> out;
  std::string error;
  EXPECT_EQ(parse_resource_directory(dir.string(), out, error), 1);
  // The message must blame b.res and point back to a.res, so the files have to be taken in that
  // order. The parts are searched for because directory paths may stand around the names.
  EXPECT_NE(error.find("b.res:4: resource 40 is already defined at"), std::string::npos) << error;
  EXPECT_NE(error.find("a.res:1"), std::string::npos) << error;
  fs::remove_all(dir);
}

TEST(ResourceSource, AwkwardLayoutsSurviveTheRoundTrip) {
  ResourceSource odd;
  // These items do not fit plain layout rows: the first lies on a later row than the second, "x"
  // at column 5 follows "early" with no blank cell for its mark, "a  b" would be split at its two
  // blanks, and one text is nothing but blanks.
  odd.number = 30;
  odd.block = kBlockScreen;
  odd.items = {{5, 10, kItemPlain, "late"},  {0, 0, kItemPlain, "early"},
               {0, 5, kItemHighlight, "x"},   {1, 0, kItemPlain, "a  b"},
               {1, 9, 7, "seven"},            {2, 3, kItemPlain, "   "}};
  ResourceSource keys;
  keys.number = 31;
  keys.block = kBlockKeys;
  // The text ends in a bar, which a reader would take for the closing bar of the row if the dump
  // wrote it without another one. The list item "|" below sets the same trap.
  keys.items = {{0, 0, kItemPlain, "F5,0,1,1,F5 Find \nF6,0,2,1,F6 Drop|"}};
  ResourceSource list;
  list.number = 33;
  list.block = kBlockList;
  list.items = {{0, 0, kItemPlain, "a "}, {1, 0, kItemPlain, "|"}, {2, 0, kItemPlain, ""}};
  auto parsed = parse_ok(
      "@message 32\n|  \\{escaped\\} [ OK ]  \\\\ `b`  |\n|\n|\n|   ░▒▓█  ↑↓←→\n"
      "@text 34\n");
  std::vector<ResourceSource> all = {odd, keys, list};
  // Resource 32 now follows 33, so the round trip also covers resources given out of number order.
  all.insert(all.end(), parsed.begin(), parsed.end());
  expect_round_trip(all);
}

TEST(ResourceSource, ShippedSourcesRoundTripAndMatchTheBuiltPair) {
  std::vector<ResourceSource> resources;
  std::string error;
  ASSERT_EQ(parse_resource_directory(kSourceDir, resources, error), 0) << error;
  expect_round_trip(resources);

  std::vector<uint8_t> data, index;
  // The pair is compiled here again and compared with the one the build left in the program
  // directory, which fails when the sources were edited but the pair was not rebuilt.
  ASSERT_EQ(build_resource_files(resources, data, index, error), 0) << error;
  fs::path base = fs::path(TLV4_TEST_PROGDIR) / "TLV4BASE";
  std::string built_data = tlv4test::read_file_text(base / "Tlv4Scr.dat");
  std::string built_index = tlv4test::read_file_text(base / "Tlv4Scr.ndx");
  EXPECT_EQ(built_data, std::string(data.begin(), data.end()))
      << "the build's Tlv4Scr.dat is not the compiled sources";
  EXPECT_EQ(built_index, std::string(index.begin(), index.end()));
}

// The characters a source file writes, by code page 437 code, blanks and
// line feeds left out: every character of a literal row or explicit item;
// in a laid-out row every character but the marks [ ] { } ` and the
// backslash that writes a mark or a blank.
std::map<int, int> source_characters(const std::string& text) {
  // The rows are read here without the resource parser, so a mistake in the parser cannot hide
  // itself by appearing on both sides of the comparison.
  std::map<int, int> counts;
  auto count = [&](std::string_view part) {
    size_t i = 0;
    while (i < part.size()) {
      size_t used = 0;
      char32_t ch = plat::decode_utf8(part.substr(i), used);
      // When the decoder reports no bytes used, one byte is skipped so that the loop still ends.
      i += used ? used : 1;
      if (ch != U' ') ++counts[plat::unicode_to_cp437(ch)];
    }
  };
  std::istringstream lines(text);
  bool laid_out = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("@", 0) == 0) {
      // The kind runs from after the @ to the first blank: in "@question 5" the blank is at 9, so
      // 8 characters are taken.
      std::string kind = line.substr(1, line.find(' ') - 1);
      laid_out = kind == "screen" || kind == "form" || kind == "message" || kind == "question";
      continue;
    }
    size_t bar = line.find('|');
    if (line.rfind("=", 0) == 0 && bar != std::string::npos) {
      std::string item = line.substr(bar + 1);
      // One closing bar is dropped because it only guards trailing blanks; a text that really ends
      // in a bar keeps its own.
      if (!item.empty() && item.back() == '|') item.pop_back();
      count(item);
      continue;
    }
    if (line.rfind("|", 0) != 0) continue;
    std::string row = line.substr(1);
    if (!row.empty() && row.back() == '|') row.pop_back();
    if (!laid_out) {
      count(row);
      continue;
    }
    std::string kept;
    for (size_t i = 0; i < row.size(); ++i) {
      char c = row[i];
      // An escape adds only the character after the backslash, so \[x\] counts as [x], while a
      // bare [Hi] counts as Hi. A backslash before another character is counted itself, and a
      // compiled text without it then fails.
      if (c == '\\' && i + 1 < row.size() && std::strchr("[]{}`\\ ", row[i + 1])) {
        kept += row[++i];
      } else if (!std::strchr("[]{}`", c)) {
        kept += c;
      }
    }
    count(kept);
  }
  return counts;
}

// What a shipped source file writes is what its compiled texts hold: no
// character is dropped (a backslash taken for an escape, a mark misread).
TEST(ResourceSource, NoCompiledTextLosesACharacterOfItsSource) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kSourceDir)) {
    if (entry.path().extension() != ".res") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    std::string text = tlv4test::read_file_text(entry.path().string());
    std::vector<ResourceSource> resources;
    std::string error;
    // Each file is parsed alone, so its characters are compared with its own texts and a failure
    // names the file.
    ASSERT_EQ(parse_resource_source(text, entry.path().string(), resources, error), 0) << error;
    // The texts are counted as unsigned char so that codes above 127 match the keys of the other
    // map. Line feeds are left out because a keys block joins its rows with them and the source
    // rows do not hold them.
    std::map<int, int> compiled;
    for (const ResourceSource& r : resources)
      for (const ResourceItem& item : r.items)
        for (unsigned char c : item.text)
          if (c != ' ' && c != '\n') ++compiled[c];
    // Both directions are needed: the first loop finds characters that were lost, the second those
    // that only the compiled texts have. Indexing adds a zero entry for a missing code, but to the
    // map that is not being walked.
    std::map<int, int> written = source_characters(text);
    for (const auto& [code, n] : written)
      EXPECT_EQ(compiled[code], n) << "character " << code << " ('" << char(code) << "')";
    for (const auto& [code, n] : compiled)
      EXPECT_EQ(written[code], n) << "character " << code << " not in the source";
  }
  // Without this the test would pass on a directory that holds no .res file.
  EXPECT_GT(files, 0);
}

// Every Res(N) written in the code must be defined by data/resources.
TEST(ResourceNumbers, EveryResInTheCodeIsDefined) {
  std::vector<ResourceSource> resources;
  std::string error;
  ASSERT_EQ(parse_resource_directory(kSourceDir, resources, error), 0) << error;
  std::set<int> defined;
  for (const ResourceSource& r : resources) defined.insert(r.number);

  // Res(N) + i and Res(N) - i are bases of numbered series (the status
  // messages, for one); the base itself need not be a resource.
  const std::regex use(R"(\bRes\(\s*([0-9]+)\s*\)(\s*[-+][^+-])?)");
  // "Res(471) + s" fills the second group and counts as a base, while a plain "Res(222)" does not.
  // A doubled sign after the bracket is not taken for an offset. Missing numbers are gathered
  // first, so one run names them together with their places.
  std::vector<std::string> missing;
  int uses = scan_code(use, [&](const std::string& place, const std::smatch& m) {
    int number = std::stoi(m[1].str());
    bool base = m[2].matched;
    if (!defined.count(number) && !base)
      missing.push_back(place + ": Res(" + std::to_string(number) + ")");
  });
  // A scan that found no use at all would otherwise pass unnoticed.
  EXPECT_GT(uses, 0);
  std::string report;
  for (const std::string& m : missing) report += "  " + m + "\n";
  EXPECT_TRUE(missing.empty()) << "resource numbers used in code but not defined in "
                                  "data/resources:\n"
                               << report;
}

}  // namespace
