// The data dictionary and the report definitions: record layouts byte for
// byte, the field list of the shipped dictionary, and loading, saving,
// copying and deleting reports through the real record manager.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/dictionary.h"
#include "lib/recmgr.h"
#include "recman/rmcall.h"
#include "tests/dictionary/server_fixture.h"

namespace {

// The layout tests encode and decode records in memory, while the others work on files through the
// record manager. This object is built before main runs, so the server is up before the first test
// and stopped after the last; googletest owns and deletes it. Each file test then gets its own
// directories from ServerTest, either with the shipped dictionary copied in or with empty files
// created there. The report tests go through one ReportFiles pair and check the stored detail
// records by listing them in key order.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new testrm::ServerEnvironment);

// Keeps zeros and blanks, so a comparison sees the padding and the end of a field too. The range
// is not checked: at + n must lie within the record.
std::string bytes(const std::vector<uint8_t>& r, int at, int n) {
  return std::string(reinterpret_cast<const char*>(r.data()) + at, size_t(n));
}
// Low byte first; the cast to int16_t makes FF FF read as -1.
int le16(const std::vector<uint8_t>& r, int at) { return int16_t(r[size_t(at)] | (r[size_t(at) + 1] << 8)); }
// Collected in an unsigned value, because shifting a byte into the sign bit belongs there and not
// in an int.
int32_t le32(const std::vector<uint8_t>& r, int at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(r[size_t(at + i)]) << (8 * i);
  return int32_t(u);
}

// ---- Layouts -----------------------------------------------------------------

TEST(DictionaryLayout, ColumnRecordFieldsSitAtTheirOffsets) {
  DictColumn c;
  ASSERT_EQ(make_dict_column(c, "Tlv4Acct.db", "dBudget", 12, 7, 8, 479, "Budget 13", "%11.2fF", ""), 0);
  // Filled with 0xEE so that a byte the encoder leaves out shows up; the unused bytes must come
  // out as zero, not as the old filling.
  std::vector<uint8_t> r(kDictRecordLength, 0xEE);
  encode_dict_column(c, r);
  // A name field is 18 characters, padded with blanks, and a closing zero, 19 bytes in all.
  EXPECT_EQ(bytes(r, 0, 19), std::string("Tlv4Acct.db       ") + '\0');
  EXPECT_EQ(bytes(r, 19, 19), std::string("dBudget           ") + '\0');
  EXPECT_EQ(le16(r, 38), 12);
  EXPECT_EQ(le16(r, 40), 7);
  EXPECT_EQ(le16(r, 42), 8);
  EXPECT_EQ(le16(r, 44), 479);
  EXPECT_EQ(bytes(r, 50, 20), std::string("Budget 13          ") + '\0');
  EXPECT_EQ(bytes(r, 90, 19), std::string("%11.2fF           ") + '\0');
  // An empty text is stored as blanks with its zero, not as zeros alone.
  EXPECT_EQ(bytes(r, 109, 18), std::string(17, ' ') + '\0');
  EXPECT_EQ(r[46], 0) << "unused bytes are zero";
  EXPECT_EQ(r[363], 0);

  DictColumn back;
  decode_dict_column(r, back);
  // Compares the whole structure, so the padding after each text has to survive the round trip as
  // well as the text.
  EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);

  EXPECT_EQ(make_dict_column(c, "Tlv4Acct.db", "aNameOfNineteenChrs", 0, 0, 1, 0, "", "%1s", ""), 1)
      << "a name longer than 18 characters is refused, not cut silently";
}

TEST(DictionaryLayout, ValueTypesFollowFormatAndWidth) {
  // Format and width have to agree. For example %5d gives a short at width 2 but no type at width
  // 3, and nn/nn/nn at width 4 is a date although it has no percent sign.
  struct Case {
    const char* format;
    int width;
    int type;
  } cases[] = {
      {"%5d", 2, kValueShort},     {"%8ld", 4, kValueLong},  {"%-6.3uf", 4, kValueFloat},
      {"%11.2fF", 8, kValueDouble}, {"%3d", 1, kValueNone},  {"nn/nn/nn", 4, kValueDate},
      {"nn-nn-nn", 4, kValueDate},  {"%-1s", 1, kValueChar}, {"%-25s", 26, kValueText},
      {"ccccc-cccc", 11, kValueText}, {"%5d", 3, kValueNone},
  };
  for (const Case& c : cases) EXPECT_EQ(value_type(c.format, c.width), c.type) << c.format << " " << c.width;
  EXPECT_TRUE(format_is_amount("%11.4fF"));
  EXPECT_FALSE(format_is_amount("%11.2f"));
}

TEST(DictionaryLayout, ReportHeaderRoundTripsWithItsLastColumn) {
  ReportHeader h;
  new_report_header(h, "sales by rep");
  h.cType = kReportFinancial;
  h.iPrimaryFile = 12;
  h.iLineCounter = 3;
  h.cCurrency = 2;
  h.cPrintMode = 2;
  h.cOwnHeading = 2;
  // Index 14 is the last of the fifteen columns; a wrong column size would shift it further than
  // any other.
  h.columns[14].cKind = kColumnField;
  // Four different bytes, so a wrong byte order cannot pass.
  h.columns[14].lPosition = 0x01020304;
  std::memcpy(h.columns[14].caTitle, "Last Title     ", 15);
  std::memcpy(h.columns[14].caDefinition, "F1+F2*3             ", 20);
  // Must come before the encoding: it fills the type text that is expected at offset 19 from
  // cType.
  set_report_type_text(h);
  std::vector<uint8_t> r(kReportHeaderLength, 0xEE);
  encode_report_header(h, r);
  EXPECT_EQ(bytes(r, 0, 15), std::string("SALES BY REP  ") + '\0') << "upper case, blank-padded";
  EXPECT_EQ(le16(r, 15), 12);
  EXPECT_EQ(le16(r, 17), 3);
  EXPECT_EQ(bytes(r, 19, 15), std::string("Financial     ") + '\0');
  EXPECT_EQ(r[34], 2);
  EXPECT_EQ(r[35], 2);
  EXPECT_EQ(r[36], 2);
  EXPECT_EQ(r[37], 2);
  // A column takes 1 byte of kind, 4 of position, 16 of title, 5 zeros and 21 of definition, 47 in
  // all. The last one starts at 38 + 658 = 696 and ends at 743, which must be the record length.
  int at = 38 + 47 * 14;
  EXPECT_EQ(r[size_t(at)], kColumnField);
  EXPECT_EQ(le32(r, at + 1), 0x01020304);
  EXPECT_EQ(bytes(r, at + 5, 16), std::string("Last Title     ") + '\0');
  EXPECT_EQ(bytes(r, at + 21, 5), std::string(5, '\0'));
  EXPECT_EQ(bytes(r, at + 26, 21), std::string("F1+F2*3             ") + '\0');
  EXPECT_EQ(at + 47, kReportHeaderLength);
  ReportHeader back;
  decode_report_header(r, back);
  EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
}

TEST(DictionaryLayout, DetailRecordsKeepTheirLayoutsAndLengths) {
  // The length depends on the report type and the sequence number together: number 1 is 221 bytes
  // in a Listing but 321 in a Financial report. A number that the type does not have gives 0, as
  // 10 does for a Listing.
  EXPECT_EQ(detail_record_length(kReportListing, 0), 183);
  EXPECT_EQ(detail_record_length(kReportFinancial, 0), 183);
  EXPECT_EQ(detail_record_length(kReportListing, 1), 221);
  EXPECT_EQ(detail_record_length(kReportFinancial, 1), 321);
  EXPECT_EQ(detail_record_length(kReportFinancial, 10), 96);
  EXPECT_EQ(detail_record_length(kReportListing, 10), 0);

  SelectionRecord s;
  new_selection(s, "R1");
  s.cTotals = 3;
  s.lCondition[2] = 77;
  s.lSecondSort = 99;
  std::memcpy(s.caUpper[2], "ZZZ", 3);
  std::vector<uint8_t> r(kSelectionLength);
  encode_selection(s, r);
  EXPECT_EQ(le16(r, 15), 1);
  EXPECT_EQ(r[17], 3);
  EXPECT_EQ(r[18], 1);
  // Conditions take four bytes each, so index 2 at offset 29 puts index 0 at 21, and the second
  // sort follows the fourth condition at 37.
  EXPECT_EQ(le32(r, 29), 77);
  EXPECT_EQ(le32(r, 37), 99);
  // The upper limits start at 41 + 120 = 161 with 15 bytes each, so index 2 is at 191 and the
  // fourth ends at 220, the last byte of the record.
  EXPECT_EQ(bytes(r, 41 + 120 + 30, 3), "ZZZ");
  EXPECT_EQ(r[220], 0) << "the last limit ends with its zero";

  StatementLine l;
  // Copies the ten characters without a closing zero; the field keeps whatever the structure held
  // after them.
  std::memcpy(l.caAcctNo, "1000      ", 10);
  l.cStyle = '=';
  l.cSpacing = 99;
  std::vector<uint8_t> sl(kStatementLineLength);
  encode_statement_line(l, sl);
  EXPECT_EQ(bytes(sl, 17, 4), "1000");
  EXPECT_EQ(sl[94], '=');
  EXPECT_EQ(sl[95], 99);

  AccumulatorRecord a;
  new_accumulators(a, "FIN");
  a.accumulators[15].cInUse = 1;
  std::memcpy(a.accumulators[15].caName, "GROS", 4);
  std::vector<uint8_t> ar(kAccumulatorLength);
  encode_accumulators(a, ar);
  // Entries of 19 bytes follow a head of 17. Index 15 starts at 302, its name at 303, and it ends
  // at 321, the length expected above for a Financial report's record 1.
  EXPECT_EQ(ar[17 + 19 * 15], 1);
  EXPECT_EQ(bytes(ar, 18 + 19 * 15, 4), "GROS");
}

// ---- The shipped dictionary -------------------------------------------------------

class ShippedDictionary : public testrm::ServerTest {};

TEST_F(ShippedDictionary, EveryColumnThatALookupNamesIsThere) {
  // The test directories start out empty, so the dictionary has to be copied in before the first
  // read.
  copy_dictionary();
  // Occurrences of a repeated column lie one width apart: dBudget starts at 383, so occurrence 12
  // is at 383 + 12 * 8 = 479.
  struct Named {
    const char* table;
    const char* column;
    int occurrence;
    int offset;
    int width;
  } named[] = {
      {"Tlv4Acct.db", "caAcctNo", 0, 0, 11},      {"Tlv4Acct.db", "caName", 0, 22, 26},
      {"Tlv4Acct.db", "caTypeDesc", 0, 49, 16},   {"Tlv4Acct.db", "dCurBal", 0, 87, 8},
      {"Tlv4Acct.db", "cGenDet", 0, 66, 1},       {"Tlv4Acct.db", "cLevel", 0, 65, 1},
      {"Tlv4Acct.db", "caGenAcctNo", 0, 11, 11},  {"Tlv4Acct.db", "dBudget", 0, 383, 8},
      {"Tlv4Acct.db", "dBudget", 12, 479, 8},     {"Tlv4Cust.db", "caCustNo", 0, 0, 11},
      {"Tlv4Cust.db", "caName", 0, 11, 31},       {"Tlv4Vend.db", "caVendNo", 0, 0, 11},
      {"Tlv4Vend.db", "caName", 0, 11, 31},       {"Tlv4CusA.db", "caId", 0, 0, 11},
      {"Tlv4VenA.db", "cDefault", 0, 11, 1},      {"Tlv4GnrA.db", "caContact", 0, 12, 31},
      {"Tlv4GnrA.db", "caAddress", 0, 43, 31},    {"Tlv4Prod.db", "caItemNo", 0, 0, 15},
      {"Tlv4Prod.db", "caDesc", 0, 15, 31},       {"Tlv4Prod.db", "cType", 0, 46, 1},
      {"Tlv4BICd.db", "caCodeNo", 0, 0, 6},       {"Tlv4POCd.db", "caDesc", 0, 6, 41},
      {"Tlv4TxTb.db", "caTaxNo", 0, 0, 6},        {"Tlv4TxTb.db", "fRate", 0, 28, 4},
      {"Tlv4Msgs.db", "caMsgNo", 0, 0, 6},        {"Tlv4Msgs.db", "caDescription", 0, 6, 41},
      {"Tlv4Term.db", "caTermNo", 0, 0, 6},       {"Tlv4Term.db", "fDiscount", 0, 7, 4},
      {"Tlv4PrBk.db", "caPBNo", 0, 0, 6},         {"Tlv4PrBk.db", "caDescription", 0, 6, 31},
      {"Tlv4PRNT.db", "caName", 0, 0, 15},        {"Tlv4PRNT.db", "iPageLines", 0, 15, 2},
      {"Tlv4PRNT.db", "iGxPrinterId", 0, 65, 2},  {"Tlv4REPH.db", "caRepName", 0, 0, 15},
      {"Tlv4REPH.db", "caType", 0, 19, 15},       {"Tlv4GRX.db", "caName", 0, 0, 15},
      {"Tlv4GRX.db", "caChartName", 0, 15, 25},
  };
  for (const Named& n : named) {
    DictColumn c;
    // Stops at the first column that is not found, since the checks below would otherwise compare
    // a column that was never read.
    ASSERT_EQ(read_column(n.table, n.column, n.occurrence, c), 0) << n.table << " " << n.column;
    EXPECT_EQ(c.iOffset, n.offset) << n.table << " " << n.column;
    EXPECT_EQ(c.iWidth, n.width) << n.table << " " << n.column;
  }
  DictColumn c;
  // A missing column comes back as a status that the caller has to test.
  EXPECT_EQ(read_column("Tlv4Acct.db", "caNoSuchColumn", 0, c), kStatusKeyNotFound);
}

TEST_F(ShippedDictionary, FieldListIsInColumnNameOrderWithPositions) {
  copy_dictionary();
  int dict = 0;
  ASSERT_EQ(open(kFileDBCL, dict), 0);
  // The caller supplies the room; load_field_list fills it from the front and reports the number
  // of entries in count.
  std::vector<FieldEntry> list(kFieldListSize);
  int count = 0;
  ASSERT_EQ(load_field_list("Tlv4Acct.db", dict, list, count, false), 0);
  ASSERT_GT(count, 40);
  // Ascending column-name order, occurrences consecutive, numbers 1, 2, ...
  int budget0 = -1;
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(list[size_t(i)].iListNumber, i + 1);
    // The blank after the 1 matters: without it Budget 10 to Budget 13 would match too. Searching
    // backwards from position 0 tests for a prefix only.
    if (std::string(list[size_t(i)].caName).rfind("Budget 1 ", 0) == 0) budget0 = i;
  }
  ASSERT_GE(budget0, 0);
  EXPECT_STREQ(list[size_t(budget0 + 1)].caName, "Budget 2           ");
  // One occurrence further on, 383 + 8.
  EXPECT_EQ(list[size_t(budget0 + 1)].iOffset, 391);
  EXPECT_EQ(list[size_t(budget0 + 1)].iValueType, kValueDouble);
  // The position reads the same column back.
  DictColumn c;
  ASSERT_EQ(read_field_by_position(dict, list[size_t(budget0)].lPosition, c), 0);
  EXPECT_EQ(c.iOffset, 383);
  // A field can be found in two ways: list number 0 means search by position, any other number is
  // the 1-based list number. Number budget0 + 1 is therefore the entry at index budget0, and a
  // number past count gives a null pointer.
  EXPECT_EQ(find_field(list, count, 0, list[size_t(budget0)].lPosition), &list[size_t(budget0)]);
  EXPECT_EQ(find_field(list, count, budget0 + 1, 0), &list[size_t(budget0)]);
  EXPECT_EQ(find_field(list, count, count + 1, 0), nullptr);

  int numeric = 0;
  // Loads into the same array, so the indexes found above, budget0 among them, no longer apply
  // after this call.
  ASSERT_EQ(load_field_list("Tlv4Acct.db", dict, list, numeric, true), 0);
  EXPECT_LT(numeric, count);
  for (int i = 0; i < numeric; ++i) EXPECT_TRUE(format_is_numeric(list[size_t(i)].caFormat)) << list[size_t(i)].caName;

  EXPECT_EQ(load_field_list("Tlv4Nothing.db", dict, list, count, false), kStatusKeyNotFound);
  // The count must be cleared on failure, or the caller would go on with the number left by the
  // previous load.
  EXPECT_EQ(count, 0);
  // The last table of the key order ends at the end of the file.
  ASSERT_EQ(load_field_list("Tlv4Vend.db", dict, list, count, false), 0);
  EXPECT_EQ(count, 46);
}

// Every primary file a report may read and every chart data source has a
// field list; a chart source has numeric columns for its series.
TEST_F(ShippedDictionary, EveryReportFileAndChartSourceHasAFieldList) {
  copy_dictionary();
  int dict = 0;
  ASSERT_EQ(open(kFileDBCL, dict), 0);
  // The numbers index the file table; the flag marks the files that also serve as chart sources
  // and so need numeric columns.
  struct Source {
    int file;
    bool chart;
  } sources[] = {{3, true},   {5, true},   {6, true},   {9, false},  {11, false}, {12, true},
                 {22, false}, {25, false}, {34, false}, {39, false}, {45, true}};
  std::vector<FieldEntry> list(kFieldListSize);
  for (const Source& s : sources) {
    int count = 0;
    // EXPECT and not ASSERT, so one bad file does not hide the results of the others.
    EXPECT_EQ(load_field_list(file_name(s.file), dict, list, count, false), 0) << file_name(s.file);
    EXPECT_GT(count, 1) << file_name(s.file);
    if (!s.chart) continue;
    EXPECT_EQ(load_field_list(file_name(s.file), dict, list, count, true), 0) << file_name(s.file);
    EXPECT_GT(count, 0) << file_name(s.file);
  }
  // The fields the graphics and the reports read in a sales-detail line.
  DictColumn c;
  ASSERT_EQ(read_column("Tlv4SLDT.db", "iDecimals", 0, c), 0);
  EXPECT_EQ(c.iOffset, 36);
  EXPECT_EQ(c.iWidth, 2);
  ASSERT_EQ(read_column("Tlv4SLDT.db", "caText", 0, c), 0);
  EXPECT_EQ(c.iOffset, 44);
}

TEST_F(ShippedDictionary, ComputedColumnsAreListedAndTheListStopsAtItsRoom) {
  // An empty dictionary instead of the shipped one, so that the list can hold nothing but the two
  // columns added below.
  create(kFileDBCL);
  int dict = 0;
  ASSERT_EQ(open(kFileDBCL, dict), 0);
  // Encodes one column and inserts it straight through the record manager. Offset -1 together with
  // a computed text describes a column that has no place in the record.
  auto add = [&](const char* name, int offset, const char* computed) {
    DictColumn c;
    make_dict_column(c, "Tlv4Acct.db", name, 0, 0, 8, offset, name, "%11.2fF", computed);
    std::vector<uint8_t> r(kDictRecordLength);
    encode_dict_column(c, r);
    uint8_t key[64] = {};
    ASSERT_EQ(write_record(kDictRecordLength, r.data(), key, dict, kOpInsert), 0);
  };
  add("dStored", 87, "");
  add("dYearToDate", -1, "%YTD");
  std::vector<FieldEntry> list(kFieldListSize);
  int count = 0;
  ASSERT_EQ(load_field_list("Tlv4Acct.db", dict, list, count, false), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[1].iOffset, -1);
  EXPECT_STREQ(list[1].caComputed, "%YTD");
  // Room for one: the list holds the first column only.
  ASSERT_EQ(load_field_list("Tlv4Acct.db", dict, std::span<FieldEntry>(list.data(), 1), count, false), 0);
  EXPECT_EQ(count, 1);
}

// ---- Report definitions ---------------------------------------------------------------

class Reports : public testrm::ServerTest {
 protected:
  void SetUp() override {
    testrm::ServerTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so this one has to check
    // before it uses the server.
    if (HasFatalFailure()) return;
    create(kFileREPH);
    create(kFileREPD);
    ASSERT_EQ(open_report_files(files_), 0);
  }
  void TearDown() override {
    // The report files are closed first, because the base TearDown closes the rest and removes
    // their directory.
    close_report_files(files_);
    testrm::ServerTest::TearDown();
  }
  // A saved Listing report with an own heading and a selection record.
  void make_listing(const char* name, const char* first_line) {
    // Loading a name that is not stored gives a fresh header and sets existing to false. The
    // header is saved first, then the heading as detail 0 and the selection as detail 1, which
    // details() shows as NAME/0 and NAME/1. The name must be new: a stored one stops the helper at
    // its second ASSERT.
    ReportHeader h;
    bool existing = true;
    ASSERT_EQ(load_report(files_, name, h, existing), 0);
    ASSERT_FALSE(existing);
    h.cOwnHeading = 2;
    h.columns[0].cKind = kColumnField;
    h.columns[0].lPosition = 5;
    ASSERT_EQ(save_report(files_, h, false), 0);
    HeadingRecord heading;
    new_heading(heading, name);
    for (int i = 0; i < 4; ++i) {
      std::string line = std::string(first_line) + " line " + std::to_string(i + 1);
      // Copies the characters without a zero, so the padding set by new_heading stays behind them;
      // the text has to fit the line.
      std::memcpy(heading.caLines[i], line.data(), line.size());
    }
    // 39 is the exact length of this text, again without its zero.
    std::memcpy(heading.caLine5, "the fifth and longest heading line here", 39);
    std::vector<uint8_t> r(kHeadingLength);
    encode_heading(heading, r);
    ASSERT_EQ(write_detail(files_, r), 0);
    SelectionRecord s;
    new_selection(s, name);
    s.cChoice = 2;
    std::vector<uint8_t> sr(kSelectionLength);
    encode_selection(s, sr);
    ASSERT_EQ(write_detail(files_, sr), 0);
  }
  // Every detail record in key order: name and sequence.
  std::vector<std::string> details() {
    std::vector<std::string> out;
    std::vector<uint8_t> r(kReportDetailLength + 64);
    uint8_t key[32] = {};
    // The same key buffer goes from the first read to each following one and must not be changed
    // in between. Any status other than 0 ends the walk.
    int status = read_record(int(r.size()), r.data(), key, files_.detail, kOpGetFirst);
    while (status == 0) {
      out.push_back(testrm::trim_name(bytes(r, 0, 14)) + "/" + std::to_string(le16(r, 15)));
      status = read_record(int(r.size()), r.data(), key, files_.detail, kOpGetNext);
    }
    return out;
  }
  ReportFiles files_;
};


TEST_F(Reports, SaveLoadAndACreatedMeanwhileName) {
  ReportHeader h;
  bool existing = true;
  // The lower-case name comes back in capitals, padded to 14 characters, with file 3 and print
  // mode 1 as the defaults.
  ASSERT_EQ(load_report(files_, "monthly", h, existing), 0);
  EXPECT_FALSE(existing);
  EXPECT_STREQ(h.caRepName, "MONTHLY       ");
  EXPECT_EQ(h.iPrimaryFile, 3);
  EXPECT_EQ(h.cPrintMode, 1);
  // Differs from the default 3, so the load further down can get it only from the stored record.
  h.iPrimaryFile = 5;
  std::memcpy(h.columns[2].caTitle, "Balance", 7);
  ASSERT_EQ(save_report(files_, h, false), 0);

  ReportHeader again;
  ASSERT_EQ(load_report(files_, "MONTHLY", again, existing), 0);
  EXPECT_TRUE(existing);
  EXPECT_EQ(again.iPrimaryFile, 5);
  EXPECT_STREQ(again.caType, "Listing       ");
  again.cPrintMode = 2;
  // The last argument says whether the header is already stored: true replaces the record, false
  // inserts a new one.
  ASSERT_EQ(save_report(files_, again, true), 0);

  // Another user created the name meanwhile: the stored header comes back.
  ReportHeader other;
  new_report_header(other, "Monthly");
  other.iPrimaryFile = 12;
  // The insert meets the stored MONTHLY. Besides the special status the caller's header is
  // overwritten, so file 12 is lost and the stored 5 and print mode 2 take its place.
  EXPECT_EQ(save_report(files_, other, false), kReportCreatedMeanwhile);
  EXPECT_EQ(other.iPrimaryFile, 5);
  EXPECT_EQ(other.cPrintMode, 2);
}

TEST_F(Reports, ACopiedReportReadsBackWhole) {
  make_listing("ORIGINAL", "Original");
  ReportHeader h;
  bool existing = false;
  ASSERT_EQ(load_report(files_, "ORIGINAL", h, existing), 0);
  uint32_t source = 0;
  // Notes where the header file stands after the load. The copy has to use the same open file, so
  // without a return to this place a later operation on the current record would hit the wrong
  // report.
  ASSERT_EQ(record_position(source, files_.header, kPositionTake), 0);

  ASSERT_EQ(copy_report(files_, "ORIGINAL", "copy"), 0);
  uint32_t after = 0;
  ASSERT_EQ(record_position(after, files_.header, kPositionTake), 0);
  EXPECT_EQ(after, source) << "the header file stands on the source report again";

  std::vector<uint8_t> r(kHeadingLength);
  // The copy was asked for as "copy"; the name is found in capitals.
  ASSERT_EQ(read_detail(files_, "COPY", 0, r), 0);
  HeadingRecord heading;
  decode_heading(r, heading);
  EXPECT_STREQ(heading.caRepName, "COPY          ");
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(testrm::trim_name(heading.caLines[i]), "Original line " + std::to_string(i + 1));
  EXPECT_EQ(testrm::trim_name(heading.caLine5), "the fifth and longest heading line here");

  ReportHeader copy;
  ASSERT_EQ(load_report(files_, "COPY", copy, existing), 0);
  EXPECT_TRUE(existing);
  EXPECT_EQ(copy.cOwnHeading, 2);
  EXPECT_EQ(copy.columns[0].lPosition, 5);
  // Key order is name, then sequence number, so the copy comes first; the original still has both
  // of its records.
  EXPECT_EQ(details(), (std::vector<std::string>{"COPY/0", "COPY/1", "ORIGINAL/0", "ORIGINAL/1"}));
}

TEST_F(Reports, CopyRefusesABlankOrTakenName) {
  make_listing("FIRST", "First");
  make_listing("SECOND", "Second");
  EXPECT_EQ(copy_report(files_, "FIRST", "   "), kReportNameBlank);
  // The name is compared after the change to capitals, so "second" meets SECOND.
  EXPECT_EQ(copy_report(files_, "FIRST", "second"), kReportNameExists);
  // Detail records under a name without a header: the name is taken too.
  HeadingRecord stray;
  new_heading(stray, "STRAY");
  std::vector<uint8_t> r(kHeadingLength);
  encode_heading(stray, r);
  ASSERT_EQ(write_detail(files_, r), 0);
  EXPECT_EQ(copy_report(files_, "FIRST", "STRAY"), kReportNameExists);
  // Exactly the records written above: none of the refused copies left anything behind.
  EXPECT_EQ(details(), (std::vector<std::string>{"FIRST/0", "FIRST/1", "SECOND/0", "SECOND/1", "STRAY/0"}));
}

TEST_F(Reports, DeleteTouchesNoOtherReport) {
  // The three names are chosen to be confused: AREP ends in REP and REP2 begins with it, so a
  // comparison of only part of the name would delete too much.
  make_listing("AREP", "A");
  make_listing("REP", "R");
  make_listing("REP2", "R2");
  // A header without details; deleting it must succeed although there is no detail record to find.
  ReportHeader bare;
  new_report_header(bare, "BARE");
  ASSERT_EQ(save_report(files_, bare, false), 0);

  // With false the report counts as not stored and the call refuses, although REP is on file; the
  // delete after it still finds the report.
  EXPECT_EQ(delete_report(files_, "REP", false), kReportNotStored);
  ASSERT_EQ(delete_report(files_, "REP", true), 0);
  EXPECT_EQ(details(), (std::vector<std::string>{"AREP/0", "AREP/1", "REP2/0", "REP2/1"}));
  // REP2 is the next name after BARE in the detail file. A delete that took the first record at or
  // after its key without comparing the name would remove REP2/0.
  ASSERT_EQ(delete_report(files_, "BARE", true), 0);
  EXPECT_EQ(details(), (std::vector<std::string>{"AREP/0", "AREP/1", "REP2/0", "REP2/1"}));

  ReportHeader h;
  bool existing = true;
  ASSERT_EQ(load_report(files_, "REP", h, existing), 0);
  EXPECT_FALSE(existing);
  ASSERT_EQ(load_report(files_, "REP2", h, existing), 0);
  EXPECT_TRUE(existing);
  // A report made again under the deleted name starts without a heading.
  std::vector<uint8_t> r(kHeadingLength);
  EXPECT_EQ(read_detail(files_, "REP", 0, r), kStatusKeyNotFound);
}

// The copy fails on its second detail insert: once with a failing status,
// once by losing the record manager (as when the program is killed). The
// new name is left with no record in either file.
TEST_F(Reports, AHalfDoneCopyLeavesNoOrphans) {
  // Each round has its own source name, because the source of the first round is still stored in
  // the second.
  for (bool lose_connection : {false, true}) {
    SCOPED_TRACE(lose_connection ? "connection lost" : "insert failed");
    make_listing(lose_connection ? "SRC2" : "SRC1", "Source");
    int inserts = 0;
    // Set only after make_listing, so that its inserts are not counted. The function refers to
    // local variables, so it must be taken out again before the round ends.
    set_record_manager_call_for_tests([&](int op, uint8_t* pos, void* data, uint16_t& len, void* key,
                                          int key_num) -> int {
      // The remainder drops any hundreds added to the operation code. The counter moves on inserts
      // alone: the first one reaches the server and leaves a record that has to disappear again,
      // and the second one fails.
      if (op % 100 == kOpInsert && ++inserts == 2) {
        // Returned without calling the server, so nothing is stored for this insert.
        if (!lose_connection) return 18;
        rm::disconnect_record_manager();
        return kStatusNotLoaded;
      }
      return rm::record_manager_call(int16_t(op), pos, data, len, key, int8_t(key_num));
    });
    int status = copy_report(files_, lose_connection ? "SRC2" : "SRC1", "TARGET");
    // Removed before the checks, so that the reads below reach the real record manager.
    set_record_manager_call_for_tests(nullptr);
    EXPECT_NE(status, 0);
    if (lose_connection) {
      // The server dropped this station's files with the connection.
      ASSERT_EQ(start_record_manager(kScratchSize, base_, company_), 0);
      ASSERT_EQ(open_report_files(files_), 0);
    }
    std::vector<uint8_t> r(kHeadingLength);
    // Looks for the heading and then for the header, so both files are checked for the new name.
    EXPECT_EQ(read_detail(files_, "TARGET", 0, r), kStatusKeyNotFound);
    ReportHeader h;
    bool existing = true;
    ASSERT_EQ(load_report(files_, "TARGET", h, existing), 0);
    EXPECT_FALSE(existing);
  }
  EXPECT_EQ(details(), (std::vector<std::string>{"SRC1/0", "SRC1/1", "SRC2/0", "SRC2/1"}));
}

// A delete that fails on its second detail record leaves the report whole:
// header and every detail record are still there.
TEST_F(Reports, AHalfDoneDeleteLeavesTheReportWhole) {
  make_listing("KEEP", "Keep");
  int deletes = 0;
  set_record_manager_call_for_tests([&](int op, uint8_t* pos, void* data, uint16_t& len, void* key,
                                        int key_num) -> int {
    // Two deletes have gone through when the third fails, so the report can be whole at the end
    // only if they are undone.
    if (op % 100 == kOpDelete && ++deletes == 3) return 18;   // header, heading, then the selection
    return rm::record_manager_call(int16_t(op), pos, data, len, key, int8_t(key_num));
  });
  int status = delete_report(files_, "KEEP", true);
  set_record_manager_call_for_tests(nullptr);
  // The caller gets the status of the failed delete itself, not one from the clean-up.
  EXPECT_EQ(status, 18);
  // No further delete is tried once one has failed.
  EXPECT_EQ(deletes, 3);
  ReportHeader h;
  bool existing = false;
  ASSERT_EQ(load_report(files_, "KEEP", h, existing), 0);
  EXPECT_TRUE(existing);
  EXPECT_EQ(details(), (std::vector<std::string>{"KEEP/0", "KEEP/1"}));
}

}  // namespace
