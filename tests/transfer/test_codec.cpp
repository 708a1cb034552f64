// The transfer-file codec on its own: the one quoting rule, numbers, the
// malformed files a reader must refuse, the fixed-record layout, and
// random bytes.
#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "modules/files/transfer.h"

namespace {

using transfer::Fault;

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

transfer::Contents read_text(std::string_view text) {
  std::vector<uint8_t> b = bytes(text);
  return transfer::read_all(transfer::memory_source(b));
}

TEST(TransferFields, SplitByTheOneQuotingRule) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;
    Fault fault;
  };
  const Case cases[] = {
      {"1000,Cash,D,12.50", {"1000", "Cash", "D", "12.50"}, Fault::kNone},
      {"  1000 , Cash  ,D,12.50 \r", {"1000", "Cash", "D", "12.50"}, Fault::kNone},
      {"1000,\"Smith, Jones\",C,1", {"1000", "Smith, Jones", "C", "1"}, Fault::kNone},
      {"1000,\"the \"\"best\"\" one\",C,1", {"1000", "the \"best\" one", "C", "1"}, Fault::kNone},
      {"1000,\"\",C,1", {"1000", "", "C", "1"}, Fault::kNone},
      {"1000,,C,1", {"1000", "", "C", "1"}, Fault::kNone},
      {"1000,\"open,C,1", {}, Fault::kQuoteNotClosed},
      {"1000,\"closed\"x,C,1", {}, Fault::kQuoteNotClosed},
  };
  for (const Case& c : cases) {
    std::vector<std::string> fields;
    EXPECT_EQ(transfer::split_fields(c.line, fields), c.fault) << c.line;
    if (c.fault == Fault::kNone) {
      EXPECT_EQ(fields, c.fields) << c.line;
    }
  }
}

TEST(TransferFields, WhatTheWriterQuotesTheReaderGivesBack) {
  for (std::string text : {"plain", "a, b", "\"quoted\"", "both, \"and\"", ",", "\"", ""}) {
    std::vector<std::string> fields;
    ASSERT_EQ(transfer::split_fields("x," + transfer::quote_field(text) + ",y", fields), Fault::kNone);
    ASSERT_EQ(fields.size(), 3u) << text;
    EXPECT_EQ(fields[1], text);
  }
  // The writer never writes a source code that would shift the fields.
  EXPECT_TRUE(transfer::source_code_writable("GJ"));
  EXPECT_FALSE(transfer::source_code_writable("G,J"));
  EXPECT_FALSE(transfer::source_code_writable("G.J"));
  EXPECT_FALSE(transfer::source_code_writable("SEVENCH"));
  EXPECT_FALSE(transfer::source_code_writable("  "));
}

TEST(TransferNumbers, ReadAndWrittenWithAPointWhateverTheLocale) {
  // A locale with a decimal comma, where one is installed: nothing changes.
  const char* locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  struct Case {
    const char* text;
    bool ok;
    double value;
  } const cases[] = {
      {"12.50", true, 12.5},   {" -17.5 ", true, -17.5}, {"+3", true, 3},      {"1200", true, 1200},
      {"0.", true, 0},         {".5", true, 0.5},        {"12,50", false, 0},  {"1.5e3", false, 0},
      {"", false, 0},          {"-", false, 0},          {".", false, 0},      {"nan", false, 0},
      {"inf", false, 0},       {"1 000", false, 0},      {"1.2.3", false, 0},
      {"1000000000.00", false, 0},   // above the ledger's largest amount
  };
  for (const Case& c : cases) {
    double v = 0;
    EXPECT_EQ(transfer::parse_amount(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_EQ(transfer::amount_text(1234.5), "1234.50");
  EXPECT_EQ(transfer::amount_text(2.675), "2.68");
  EXPECT_EQ(transfer::amount_text(-2.675), "-2.68");
  EXPECT_EQ(transfer::amount_text(-0.004), "0.00");
  EXPECT_EQ(transfer::entry_line(" 1000 ", "Smith, Jones ", 'D', 3.5), "1000,\"Smith, Jones\",D,3.50\r\n");
  EXPECT_EQ(transfer::header_line("GJ  ", "", 20260131), "GJ, ,20260131\r\n");
  if (locale != nullptr) std::setlocale(LC_NUMERIC, "C");
}

TEST(TransferReader, ReadsTheLinesConsolidateWrites) {
  std::string text = transfer::header_line("CONS", "March, all", 20260331) +
                     transfer::entry_line("1000", "Cash \"petty\"", 'D', 1200) +
                     transfer::entry_line("3000", "Smith, Jones & Co.", 'C', -0.5) +
                     transfer::entry_line("D", "Difference", 'C', 1200.5);
  transfer::Contents c = read_text(text);
  ASSERT_EQ(c.fault, Fault::kNone) << c.line_number;
  EXPECT_EQ(c.header.source, "CONS");
  EXPECT_EQ(c.header.description, "March, all");
  EXPECT_EQ(c.header.date, 20260331);
  ASSERT_EQ(c.lines.size(), 3u);
  EXPECT_EQ(c.lines[0].description, "Cash \"petty\"");
  EXPECT_EQ(c.lines[1].description, "Smith, Jones & Co.");
  EXPECT_EQ(c.lines[1].side, 'C');
  EXPECT_DOUBLE_EQ(c.lines[1].amount, -0.5);
  EXPECT_EQ(c.lines[2].account, "D");
}

TEST(TransferReader, LineEndsAndLengths) {
  const std::string head = "GJ,Test,20260131\n";
  const std::string line79 = "1000," + std::string(70, 'x') + ",D,1";        // 79 bytes
  ASSERT_EQ(line79.size(), 79u);
  // A line feed followed by a carriage return (or another control
  // character): the control character belongs to the line end.
  transfer::Contents lf_cr = read_text("GJ,Test,20260131\n\r1000,Cash,D,1\n\r2000,Bank,C,1\n\r");
  EXPECT_EQ(lf_cr.fault, Fault::kNone);
  EXPECT_EQ(lf_cr.lines.size(), 2u);
  // Empty lines at the end are no lines.
  EXPECT_EQ(read_text(head + "1000,Cash,D,1\r\n\r\n\r\n").lines.size(), 1u);
  // The last line may end at the end of the file.
  EXPECT_EQ(read_text(head + "1000,Cash,D,1\n2000,Bank,C,1").lines.size(), 2u);
  // 79 bytes and the line feed: 80 bytes read hold the line feed.
  EXPECT_EQ(read_text(head + line79 + "\n2000,Bank,C,1\n").fault, Fault::kNone);
  // An 80-byte line at the very end, without a line feed, is whole.
  EXPECT_EQ(read_text(head + "2000,Bank,C,1\n" + line79 + "0").fault, Fault::kNone);
}

// Each malformed file is refused with its fault, at its line.
TEST(TransferReader, MalformedFilesAreRefused) {
  const std::string head = "GJ,Test,20260131\r\n";
  const std::string ok = "1000,Cash,D,12.50\r\n";
  const std::string line80 = "1000," + std::string(71, 'x') + ",D,1";   // 80 bytes, no end yet
  struct Case {
    const char* what;
    std::string text;
    Fault fault;
    int line;
  };
  const Case cases[] = {
      {"empty file", "", Fault::kFieldMissing, 1},
      {"header of two fields", "GJ,20260131\r\n" + ok, Fault::kFieldMissing, 1},
      {"header of four fields", "GJ,Test,x,20260131\r\n" + ok, Fault::kTooManyFields, 1},
      {"blank source", " ,Test,20260131\r\n" + ok, Fault::kFieldMissing, 1},
      {"full stop in the source", "G.J,Test,20260131\r\n" + ok, Fault::kBadSource, 1},
      {"source of seven characters", "GJOURNL,Test,20260131\r\n" + ok, Fault::kBadSource, 1},
      {"date of six digits", "GJ,Test,260131\r\n" + ok, Fault::kBadDate, 1},
      {"date that is no day", "GJ,Test,20260230\r\n" + ok, Fault::kBadDate, 1},
      {"date with a slash", "GJ,Test,01/31/26\r\n" + ok, Fault::kBadDate, 1},
      {"header alone", head, Fault::kNoLines, 1},
      {"line of three fields", head + ok + "1000,Cash,12.50\r\n", Fault::kFieldMissing, 3},
      {"line without a side", head + "1000,Cash,,12.50\r\n", Fault::kFieldMissing, 2},
      {"line without an amount", head + "1000,Cash,D,\r\n", Fault::kFieldMissing, 2},
      {"line without an account", head + ",Cash,D,1\r\n", Fault::kFieldMissing, 2},
      {"81 bytes without a line feed", head + line80 + "0\r\n" + ok, Fault::kLineTooLong, 2},
      {"80 bytes and more behind them", head + line80 + "\n" + ok, Fault::kLineTooLong, 2},
      {"carriage returns only", "GJ,Test,20260131\r1000,Cash,D,1\r2000,Bank,C,1\r",
       Fault::kTooManyFields, 1},
      {"carriage returns only, long", "GJ,Test,20260131\r" + line80, Fault::kLineTooLong, 1},
      {"a quote not closed", head + "1000,\"Smith, Jones,C,1\r\n", Fault::kQuoteNotClosed, 2},
      {"a decimal comma", head + "1000,Cash,D,12,50\r\n", Fault::kTooManyFields, 2},
      {"a quoted decimal comma", head + "1000,Cash,D,\"12,50\"\r\n", Fault::kBadNumber, 2},
      {"an amount with letters", head + "1000,Cash,D,12.5O\r\n", Fault::kBadNumber, 2},
      {"an account of eleven characters", head + "10000000000,Cash,D,1\r\n", Fault::kBadAccount, 2},
  };
  for (const Case& c : cases) {
    transfer::Contents got = read_text(c.text);
    EXPECT_EQ(got.fault, c.fault) << c.what;
    EXPECT_EQ(got.line_number, c.line) << c.what;
  }
}

// ---- Fixed records -------------------------------------------------------------------
// The time-billing layout, written here byte by byte, apart from the
// reader's code. The bytes the layout leaves open are chosen as blanks:
// header 6..11 and 28..127; entry records 0..7, 18..22, 47..52 and
// 77..127. Amounts are decimal text, right-aligned in their twelve bytes.

// One 128-byte record of blanks with texts placed at their offsets.
std::string fixed_record(std::initializer_list<std::pair<int, std::string_view>> fields) {
  std::string r(128, ' ');
  for (auto [at, text] : fields) r.replace(size_t(at), text.size(), text);
  return r;
}

std::string fixed_header(std::string_view count) {
  return fixed_record({
      {0, "GLXFER"},      // 0..5: the mark
      {12, "01/31/26"},   // 12..19: the date, MM/DD/YY
      {20, count},        // 20..25: the number of entry records, six characters
  });
}

std::string fixed_entry(std::string_view account, std::string_view text, std::string_view debit,
                        std::string_view credit) {
  return fixed_record({
      {8, account},   // 8..17: account number
      {23, text},     // 23..46: description
      {53, debit},    // 53..64: debit amount
      {65, credit},   // 65..76: credit amount
  });
}

TEST(TransferReader, FixedRecordsByTheirOffsets) {
  std::string file = fixed_header("     2") +
                     fixed_entry("1000", "Consulting, March", "      150.00", "        0.00") +
                     fixed_entry("4000", "Consulting, March", "        0.00", "      150.00") +
                     fixed_entry("9999", "not counted", "        1.00", "            ");
  transfer::Contents c = read_text(file);
  ASSERT_EQ(c.fault, Fault::kNone);
  EXPECT_EQ(c.header.format, transfer::Format::kFixedRecord);
  EXPECT_EQ(c.header.source, "TS");
  EXPECT_EQ(c.header.description, "Timeslips");
  EXPECT_EQ(c.header.date, 20260131);
  ASSERT_EQ(c.lines.size(), 2u) << "only the counted records";
  EXPECT_EQ(c.lines[0].account, "1000");
  EXPECT_EQ(c.lines[0].description, "Consulting, March");
  EXPECT_EQ(c.lines[0].side, 'D');
  EXPECT_DOUBLE_EQ(c.lines[0].amount, 150);
  EXPECT_EQ(c.lines[1].side, 'C') << "a zero debit takes the credit";
  EXPECT_DOUBLE_EQ(c.lines[1].amount, 150);

  EXPECT_EQ(read_text(fixed_header("     0") + fixed_entry("1000", "x", "1", "")).fault,
            Fault::kAlreadyImported);
  EXPECT_EQ(read_text(fixed_header("     3") + fixed_entry("1000", "x", "1", "")).fault,
            Fault::kShortFile);
  EXPECT_EQ(read_text(fixed_header("  2.5 ") + fixed_entry("1000", "x", "1", "")).fault,
            Fault::kBadNumber);
  EXPECT_EQ(read_text(fixed_header("     1").substr(0, 100)).fault, Fault::kShortFile);
  EXPECT_EQ(read_text(fixed_header("     1") + fixed_entry("1000", "x", "1,00", "")).fault,
            Fault::kBadNumber);
}

TEST(TransferReader, RandomBytesNeverCrashIt) {
  std::mt19937 rng(20260314);
  const std::string prefixes[] = {"", "GLXFER", "GJ,Test,20260131\r\n", fixed_header("     3")};
  for (int round = 0; round < 3000; ++round) {
    std::string text = prefixes[round % 4];
    size_t n = rng() % 700;
    for (size_t i = 0; i < n; ++i) {
      uint32_t r = rng();
      // Mostly the characters a transfer file is made of.
      text += r % 3 == 0 ? char(r >> 8) : ",\"\r\n 0123456789.-DCx"[(r >> 8) % 20];
    }
    transfer::Contents c = read_text(text);
    if (c.fault == Fault::kNone) {
      EXPECT_FALSE(c.lines.empty());
      for (const transfer::Line& l : c.lines) EXPECT_LE(l.account.size(), 10u);
    }
  }
}

}  // namespace
