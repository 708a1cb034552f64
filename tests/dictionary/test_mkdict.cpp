// The dictionary builder refuses bad sources with the file and line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Runs a build tool with its arguments; its exit code and what it printed.
int run_tool(const std::string& name, std::vector<std::string> args, std::string& output) {
  // The tools directory stands beside the directory of the test programs, hence the step up to the
  // parent.
  std::string tool = (fs::path(TLV4_TEST_PROGDIR).parent_path() / "tools" / name).string();
  return tlv4test::run_program_output(tool, args, output);
}

// The process number keeps test programs that run at the same time apart. Within one program the
// name is always the same, so each call wipes what the call before left there.
fs::path fresh_directory() {
  fs::path dir = fs::temp_directory_path() / ("mkdict_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs mkdict --check on one source text; its exit code and what it printed.
int check_source(const std::string& text, std::string& output) {
  fs::path dir = fresh_directory();
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the tool starts.
  std::ofstream(dir / "columns.dict") << text;
  int rc = run_tool("mkdict", {"--check", dir.string()}, output);
  fs::remove_all(dir);
  return rc;
}

TEST(MakeDictionary, BadSourcesStopTheBuildWithTheirPlace) {
  const std::string table = "@table Tlv4Term.db 19\n";
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {table + "caTermNo | 0 | 6 | 16 | %-5sC | Code\n", "columns.dict:2: caTermNo does not fit"},
      {table + "caTermNo | 0 | 6 | 0 | %-5sC | Code\ncaTermNo | 0 | 6 | 0 | %-5sC | Code\n", "defined twice"},
      {table + "iDueDay | 0 | 3 | 11 | %3d | Due\n", "columns.dict:2: a numeric format needs"},
      {"caTermNo | 0 | 6 | 0 | %-5sC | Code\n", "columns.dict:1: a column before any @table"},
      {table + "caAVeryLongColumnName | 0 | 6 | 0 | %-5sC | Code\n", "longer than its field"},
      {table + "caTermNo | 0 | 6 | 0\n", "columns.dict:2: write: column"},
      {table + "dCalc | 0 | 8 | -1 | %11.2f | Computed\n", "needs a computed-field spec"},
      {table + "caTermNo\t| 0 | 6 | 0 | %-5sC | Code\n", "tabs are not allowed"},
      {table + "@key Tlv4Term.db 0 caNothing\n", "names the unknown column caNothing"},
  };
  for (const Case& c : cases) {
    std::string output;
    // The exit code is checked along with the text, because it is the code that stops a build.
    EXPECT_EQ(check_source(c.text, output), 1) << c.text;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
  std::string output;
  // A good source for contrast. 0..1 makes two columns and 7+4 puts them at offsets 7 and 11, so
  // the last ends at 15, within 19; with caTermNo that makes the three columns reported.
  EXPECT_EQ(check_source(table + "caTermNo | 0 | 6 | 0 | %-5sC | Code\nlBreak | 0..1 | 4 | 7+4 | %8ld | B{n}\n", output), 0)
      << output;
  EXPECT_NE(output.find("3 columns of 1 tables"), std::string::npos) << output;
}

// mkrecords: a struct per table and per @record layout, a typed field per
// stored column, the definition file's length beside the dictionary's;
// @record layouts stay out of the dictionary.
TEST(MakeRecords, TypedFieldsPerTableAndLayout) {
  fs::path dir = fresh_directory();
  std::ofstream(dir / "columns.dict") << "@table Tlv4Term.db 19\n"
                                         "caTermNo | 0 | 6 | 0 | %-5sC | Code\n"
                                         "iDueDays | 0 | 2 | 6 | %3d | Due\n"
                                         "fDiscount | 0 | 4 | 8 | %5.2uf | Discount\n"
                                         "lBreak | 0..1 | 4 | 12+2 | nn/nn/nn | B{n}\n"
                                         "dTotal | 0 | 8 | -1 | %11.2f | Total | A+B\n";
  std::ofstream(dir / "records.dict") << "@record Entry 10 Tlv4CID.db zero-padded\n"
                                         "caName | 0 | 9 | 0 | %-8s | Name\n"
                                         "cFlag | 0 | 1 | 9 | %-1s | Flag\n";
  // Gives Tlv4Term.db 20 bytes where the dictionary says 19. The tool still succeeds and writes
  // both lengths with a static_assert that compares them, so the difference would stop a program
  // that includes the header; here it is only read as text.
  std::ofstream(dir / "Tlv4File.dat") << "1\n#Tlv4Term.db\n20 1024 1 0 0 0 0\n1\n1 6 0 0 0 0 0\n"
                                         "#Tlv4CID.db\n10 1024 1 0 0 0 0\n1\n20 1 0 0 0 0 0\n";
  std::string header = (dir / "records.h").string(), output;
  ASSERT_EQ(run_tool("mkrecords", {"--definition", (dir / "Tlv4File.dat").string(), "--out", header,
                                   dir.string()},
                     output),
            0)
      << output;
  std::stringstream text;
  text << std::ifstream(header).rdbuf();
  // Format and width choose the field type: %3d with 2 bytes becomes Short, nn/nn/nn with 4
  // becomes Date, and an occurrence range wraps the type in Repeated. The zero-padded mark of the
  // record layout shows in its text field as Pad::kZeros.
  for (const char* line : {"struct Term {", "kLength = 19;", "kDefinedLength = 20;",
                           "Text<kLength> caTermNo{0, 6};", "Short<kLength> iDueDays{6};",
                           "Float<kLength> fDiscount{8};", "Repeated<Date<kLength>, 2> lBreak{{12}, 2};",
                           "static_assert(Term::kLength == Term::kDefinedLength", "struct Entry {",
                           "Text<kLength> caName{0, 9, Pad::kZeros};", "Byte<kLength> cFlag{9};"})
    EXPECT_NE(text.str().find(line), std::string::npos) << line << "\n" << text.str();
  EXPECT_EQ(text.str().find("dTotal"), std::string::npos);   // computed: no storage

  EXPECT_EQ(run_tool("mkdict", {"--check", dir.string()}, output), 0) << output;
  // Three single columns, two occurrences of lBreak and the computed dTotal make six; the two
  // fields of Entry are not counted.
  EXPECT_NE(output.find("6 columns of 1 tables"), std::string::npos) << output;

  // Replaces the earlier layout file with one whose data file is not in the definition file.
  std::ofstream(dir / "records.dict") << "@record Entry 10 Tlv4Nowhere.db\ncFlag | 0 | 1 | 9 | %-1s | Flag\n";
  EXPECT_EQ(run_tool("mkrecords", {"--definition", (dir / "Tlv4File.dat").string(), "--out", header,
                                   dir.string()},
                     output),
            1);
  EXPECT_NE(output.find("does not define Tlv4Nowhere.db"), std::string::npos) << output;
  fs::remove_all(dir);
}

}  // namespace
