// The version-3 readers on their own: hand-written record bytes that pin
// every layout field by field (apart from the test-data generator, which
// reads the same description), the date rule, the password levels, the
// families of a directory, and random bytes for every reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "modules/files/convert.h"
#include "modules/files/version3.h"
#include "tests/support/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record of `size` zero bytes with fields placed at their offsets.
struct Field {
  // Counted from the start of the record. record() does not check it, so `at` plus the length of
  // `bytes` must stay within the record's size.
  size_t at;
  Bytes bytes;
};
// Fields are placed in list order, so where two overlap the later one wins. Bytes that no field
// covers stay zero, and that zero is what ends a short text in its field.
Bytes record(size_t size, std::initializer_list<Field> fields) {
  Bytes r(size, 0);
  for (const Field& f : fields) std::copy(f.bytes.begin(), f.bytes.end(), r.begin() + f.at);
  return r;
}
// Adds no terminator: after a short text the zero fill of record() ends it, and a text as long as
// its field is left with no zero of its own.
Bytes text(std::string_view s) { return {s.begin(), s.end()}; }
Bytes u8(uint8_t v) { return {v}; }
// Low byte first. The shift works on the unsigned value, so a negative number gives its two's
// complement bytes: -4 is 0xFFFC and is stored as FC FF.
Bytes i16(int16_t v) { return {uint8_t(v), uint8_t(uint16_t(v) >> 8)}; }
Bytes i32(int32_t v) {
  uint32_t u = uint32_t(v);
  return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
// Takes the float's bit pattern, not its value: 1.5f is 0x3FC00000 and is stored as 00 00 C0 3F. A
// plain conversion would store the whole number 1.
Bytes f32(float v) { return i32(std::bit_cast<int32_t>(v)); }
Bytes f64(double v) {
  uint64_t u = std::bit_cast<uint64_t>(v);
  Bytes b(8);
  // Byte i takes bits 8i to 8i + 7, so the lowest byte comes first whatever the byte order of the
  // machine that runs the test.
  for (int i = 0; i < 8; ++i) b[size_t(i)] = uint8_t(u >> (8 * i));
  return b;
}

TEST(Version3Records, Account) {
  // The last field runs from 63 to 78 and so fills the record to its 79th byte. Its filler is not
  // zero: decoding has to succeed whatever those bytes hold.
  Bytes r = record(79, {
                           {0, text("Cash in bank, main")},   // 0..20 name, zero-terminated
                           {21, text("A")},                   // 21 type letter
                           {22, u8(2)},                       // 22 level, binary
                           {23, text("D")},                   // 23 General / Detail
                           {24, text("1000")},                // 24..30 general account
                           {31, f64(1234.5)},                 // 31 balance, last closed period
                           {39, f64(-34.25)},                 // 39 change in the first open one
                           {47, f64(900)},                    // 47 last year's beginning balance
                           {55, f64(8100.75)},                // 55 last year's figure
                           {63, Bytes(16, 0xEE)},             // 63..78 not carried over
                       });
  v3::Account a;
  ASSERT_TRUE(v3::decode_account(r, a));
  EXPECT_EQ(a.name, "Cash in bank, main");
  EXPECT_EQ(a.type, 'A');
  EXPECT_EQ(a.level, 2);
  EXPECT_EQ(a.gen_det, 'D');
  EXPECT_EQ(a.general, "1000");
  // Doubles are compared without a tolerance here and in the tests below, because a value that is
  // only moved as eight bytes comes back with the same bits.
  EXPECT_EQ(a.balance, 1234.5);
  EXPECT_EQ(a.change, -34.25);
  EXPECT_EQ(a.last_year_begin, 900);
  EXPECT_EQ(a.last_year, 8100.75);
  // A name that fills its field without a zero ends at the field's end.
  r = record(79, {{0, text(std::string(21, 'N'))}, {21, text("A")}, {22, u8(1)}, {23, text("G")}});
  // The byte after the 21 letters is the type letter, not a zero. A reader that ran on to the next
  // zero would return 24 characters, taking in the type, the level and the kind.
  ASSERT_TRUE(v3::decode_account(r, a));
  EXPECT_EQ(a.name, std::string(21, 'N'));
  // Out of range: level 0 or 10, a kind other than G/D, a wrong size.
  for (uint8_t level : {0, 10}) {
    // Only the level byte differs from the record that has just been accepted, so nothing else can
    // cause the refusal.
    r[22] = level;
    EXPECT_FALSE(v3::decode_account(r, a)) << int(level);
  }
  EXPECT_FALSE(v3::decode_account(Bytes(78, 0), a));
}

TEST(Version3Records, CustomerOfBothFamilies) {
  // The braces make a local array that lives as long as `fields` does, so the list can still be
  // read when record() is called below.
  std::initializer_list<Field> fields = {
      {0, text("Northwind Traders")},   // 0..30 name
      {31, text("12 Main Street")},     // 31..61 address line 1
      {62, text("Suite 4")},            // 62..92 address line 2
      {93, text("Springfield")},        // 93..108 city
      {109, text("VA")},                // 109..112 state
      {113, text("22901-1234")},        // 113..123 postal code
      {124, text("804")},               // 124..127 area code
      {128, text("555-1234")},          // 128..136 number (ours: 9 bytes)
      {137, text("12")},                // 137..139 statement message line, digits (ours)
      {140, text("C7")},                // 140..144 code
      {145, text("D1")},                // 145..149 department; 150 not used (ours)
      {151, f32(2.0f)},                 // 151 terms percentage
      {155, i16(10)},                   // 155 discount days
      {157, i16(30)},                   // 157 due days
      {159, text("1")},                 // 159 balance forward
      {160, f64(5000)},                 // 160 credit limit
      {168, f64(-250.5)},               // 168 balance
      {176, i32(901022)},               // 176 date 1, YYMMDD
      {180, i32(0)},                    // 180 date 2, unset
      {184, f32(1.5f)},                 // 184 rate
      {188, f32(6.0f)},                 // 188 tax rate
      {192, i16(3)},                    // 192..199 four counts
      {198, i16(-4)},
      {200, f64(12)},                   // 200..231 four doubles (row 3)
      {224, f64(2147483647.0)},
      {232, f64(-7)},                   // 232..263 four doubles (row 4)
  };
  // Kept unchanged until the last check, because the tl3 record further down is grown from it:
  // both families are read from the same first 264 bytes.
  Bytes tlv = record(264, fields);
  v3::Party p;
  ASSERT_TRUE(v3::decode_party(v3::Family::kTlv, tlv, p));
  EXPECT_EQ(p.name, "Northwind Traders");
  EXPECT_EQ(p.address1, "12 Main Street");
  EXPECT_EQ(p.address2, "Suite 4");
  EXPECT_EQ(p.city, "Springfield");
  EXPECT_EQ(p.state, "VA");
  EXPECT_EQ(p.postal, "22901-1234");
  EXPECT_EQ(p.area, "804");
  EXPECT_EQ(p.phone, "555-1234");
  EXPECT_EQ(p.message_line, "12");
  EXPECT_EQ(p.code, "C7");
  EXPECT_EQ(p.department, "D1");
  EXPECT_EQ(p.terms_percent, 2.0f);
  EXPECT_EQ(p.discount_days, 10);
  EXPECT_EQ(p.due_days, 30);
  EXPECT_TRUE(p.balance_forward);
  EXPECT_EQ(p.credit_limit, 5000);
  EXPECT_EQ(p.balance, -250.5);
  // Year 90 belongs to the 1900s, so 19000000 is added to the stored 901022.
  EXPECT_EQ(p.date1, 19901022);
  EXPECT_EQ(p.date2, 0);
  EXPECT_EQ(p.rate, 1.5f);
  EXPECT_EQ(p.tax_rate, 6.0f);
  // Counts take two bytes each from 192, so element 3 is at 192 + 3 * 2 = 198. Checking the first
  // and the last element pins both the start and the step.
  EXPECT_EQ(p.counts[0], 3);
  EXPECT_EQ(p.counts[3], -4);
  EXPECT_EQ(p.row3[0], 12);
  // Element 3 of this row is at 200 + 3 * 8 = 224. Its value is the largest signed 32-bit number,
  // the last one that is still accepted.
  EXPECT_EQ(p.row3[3], 2147483647.0);
  EXPECT_EQ(p.row4[0], -7);
  EXPECT_FALSE(v3::decode_party(v3::Family::kTl3, tlv, p)) << "a tl3 record is 282 bytes";
  // "tl3" (ours): a second telephone at 264 (area) and 268, a code at 277.
  Bytes tl3 = tlv;
  // Growing keeps the 264 bytes and adds 18 zero bytes, which also end the three short texts
  // copied in below.
  tl3.resize(282, 0);
  std::memcpy(tl3.data() + 264, "434", 3);
  std::memcpy(tl3.data() + 268, "555-0000", 8);
  std::memcpy(tl3.data() + 277, "X9", 2);
  ASSERT_TRUE(v3::decode_party(v3::Family::kTl3, tl3, p));
  EXPECT_EQ(p.area2, "434");
  EXPECT_EQ(p.phone2, "555-0000");
  EXPECT_EQ(p.code20, "X9");
  // A double too large for the whole number it becomes is refused.
  std::memcpy(tlv.data() + 224, f64(2147483648.0).data(), 8);
  // Offset 224 now holds one more than the value accepted above, so the limit is pinned from both
  // sides.
  EXPECT_FALSE(v3::decode_party(v3::Family::kTlv, tlv, p));
}

TEST(Version3Records, Product) {
  Bytes r = record(288, {
                            {0, text("P")},                    // 0 "S" service, else product
                            {1, text("Widget, blue")},         // 1..21 description
                            {22, text("K1")},                  // 22..26 code
                            {27, i16(12)},                     // 27 pack size
                            {29, text("D2")},                  // 29..33 department; 34 not used
                            {35, text("G3")},                  // 35..39 code
                            {40, text("V00001")},              // 40..46 vendor
                            {47, f64(19.95)},                  // 47 double
                            {55, text("Y")},                   // 55 yes/no flag
                            {56, i32(260214)},                 // 56 date
                            {60, i32(7)},                      // 60 whole number
                            {64, i32(-8)},                     // 64 whole number
                            {68, i32(0)},                      // 68 date, unset
                            {72, f64(1.5)},                    // 72, 80, 88 doubles
                            {80, f64(2.5)},
                            {88, f64(3.5)},
                            {96, f64(144)},                    // 96 quantity on hand
                            {104, f64(10)},                    // 104, 112, 120 stock values
                            {112, f64(20)},
                            {120, f64(30)},
                            {128, f64(101.4)},                 // history row 1 at 128
                            {192, f64(201.6)},                 // row 2 at 192
                            {160, f64(301)},                   // row 3 at 160
                            {224, f64(401)},                   // row 4 at 224
                            {256, f64(501)},                   // row 5 at 256
                            {280, f64(0.0004)},                // row 5, element 3
                        });
  v3::Product p;
  // No family is passed in, unlike decode_party: the positions are the same in both, and the
  // record's length is the only difference.
  ASSERT_TRUE(v3::decode_product(r, p));
  EXPECT_FALSE(p.service);
  EXPECT_EQ(p.description, "Widget, blue");
  EXPECT_EQ(p.code1, "K1");
  EXPECT_EQ(p.pack_size, 12);
  EXPECT_EQ(p.department, "D2");
  EXPECT_EQ(p.code2, "G3");
  EXPECT_EQ(p.vendor, "V00001");
  EXPECT_EQ(p.amount21, 19.95);
  EXPECT_EQ(p.flag, 'Y');
  EXPECT_EQ(p.date1, 20260214);
  EXPECT_EQ(p.number9, 7);
  EXPECT_EQ(p.number10, -8);
  EXPECT_EQ(p.date2, 0);
  EXPECT_EQ(p.amount17, 1.5);
  EXPECT_EQ(p.amount28, 2.5);
  EXPECT_EQ(p.amount29, 3.5);
  EXPECT_EQ(p.on_hand, 144);
  // Stock values are eight bytes apart from 104, so element 2 is at 104 + 2 * 8 = 120.
  EXPECT_EQ(p.stock[2], 30);
  EXPECT_EQ(p.history[0][0], 101.4);
  // The rows do not lie in the record in index order: history[1] comes from 192 and history[2]
  // from 160. Each row has its own value, so a swap of the two would show.
  EXPECT_EQ(p.history[1][0], 201.6);
  EXPECT_EQ(p.history[2][0], 301);
  EXPECT_EQ(p.history[3][0], 401);
  EXPECT_EQ(p.history[4][0], 501);
  // The record's very last field: 256 + 3 * 8 = 280, and its eight bytes end at 287.
  EXPECT_EQ(p.history[4][3], 0.0004);
  Bytes tl3 = r;
  tl3.push_back(0);
  EXPECT_TRUE(v3::decode_product(tl3, p)) << "tl3: 289 bytes, the same positions";
}

TEST(Version3Records, OpenItemLedgerLineAndPurchaseLine) {
  Bytes item = record(58, {
                              {0, u8(3)},                // 0 type code
                              {1, text("U")},            // 1 origin mark
                              {2, text("INV-0042")},     // 2..10 document number
                              {11, i32(260105)},         // 11 document date
                              {15, i32(260106)},         // 15 date
                              {19, i32(790204)},         // 19 due date: 2079
                              {23, text("March")},       // 23..29 text
                              {30, f64(-99.5)},          // 30 amount
                              {38, f64(1.25)},           // 38, 46: two doubles
                              {46, f64(2.5)},
                          });
  v3::OpenItem o;
  ASSERT_TRUE(v3::decode_open_item(item, o));
  EXPECT_EQ(o.type_code, 3);
  EXPECT_EQ(o.origin, 'U');
  EXPECT_EQ(o.document, "INV-0042");
  EXPECT_EQ(o.document_date, 20260105);
  EXPECT_EQ(o.date, 20260106);
  // Year 79 is the last one placed in the 2000s; year 80 already means 1980, as the date test
  // below shows.
  EXPECT_EQ(o.due_date, 20790204);
  EXPECT_EQ(o.text, "March");
  EXPECT_EQ(o.amount, -99.5);
  // Compared as raw bytes: the 16 bytes from offset 38 must arrive unchanged and in their stored
  // order, 1.25 and then 2.5.
  EXPECT_EQ(std::memcmp(o.two_doubles.data(), item.data() + 38, 16), 0);

  Bytes line = record(45, {
                              {0, i32(-260315)},                  // 0 date, negative: posted
                              {4, text("5000")},                  // 4..10 account
                              {11, text("Wages, March")},         // 11..35 description
                              {36, text("C")},                    // 36 side
                              {37, f64(1500)},                    // 37 amount
                          });
  v3::LedgerLine l;
  // Source and number are not in the 45 bytes. They come from the key text alone, its first two
  // characters and then the rest.
  ASSERT_TRUE(v3::decode_ledger_line("GJ0012", line, l));   // key text: source, number
  EXPECT_EQ(l.source, "GJ");
  EXPECT_EQ(l.number, "0012");
  // The sign outlives the century rule: the year is widened on the value without its sign, and the
  // result is negative again, so the line still counts as posted.
  EXPECT_EQ(l.date, -20260315);
  EXPECT_EQ(l.account, "5000");
  EXPECT_EQ(l.description, "Wages, March");
  EXPECT_EQ(l.side, 'C');
  EXPECT_EQ(l.amount, 1500);

  Bytes order = record(131, {
                                {0, text("V00001")},              // 0..6 vendor
                                {7, i32(260301)},                 // 7 order date
                                {11, i32(260401)},                // 11 due date
                                {15, text("WIDGET-0000001")},     // 15..29 item number
                                {30, text("Blue widgets")},       // 30..60 description
                                {61, f64(10)},                    // 61 ordered
                                {69, f64(4)},                     // 69 received
                                {77, f64(2.5)},                   // 77 unit cost
                                {85, f32(1.0f)},                  // 85 terms percentage
                                {89, i16(10)},                    // 89 discount days
                                {91, i16(45)},                    // 91 due days
                                {93, text("P1")},                 // 93..98 purchase code
                                {99, text("Dock 4")},             // 99..130 note
                            });
  v3::PurchaseLine p;
  // The order and line numbers come from the key as well: the first six characters of "P0000102"
  // are "P00001" and the last two are "02".
  ASSERT_TRUE(v3::decode_purchase_line("P0000102", order, p));   // order (6), line (2)
  EXPECT_EQ(p.order, "P00001");
  EXPECT_EQ(p.line, "02");
  EXPECT_EQ(p.vendor, "V00001");
  EXPECT_EQ(p.order_date, 20260301);
  EXPECT_EQ(p.due_date, 20260401);
  EXPECT_EQ(p.item, "WIDGET-0000001");
  EXPECT_EQ(p.description, "Blue widgets");
  EXPECT_EQ(p.ordered, 10);
  EXPECT_EQ(p.received, 4);
  EXPECT_EQ(p.unit_cost, 2.5);
  EXPECT_EQ(p.terms_percent, 1.0f);
  EXPECT_EQ(p.discount_days, 10);
  EXPECT_EQ(p.due_days, 45);
  EXPECT_EQ(p.code, "P1");
  EXPECT_EQ(p.note, "Dock 4");
}

TEST(Version3Records, SettingsAtTheirPositionsInBothFamilies) {
  // One row of offsets for each family, so that one loop body checks both layouts. The rows are
  // filled by position and must follow the order in which the members are declared.
  struct Positions {
    v3::Family family;
    size_t size, code_size, code_text, billing, accounts, messages, name, passwords, counters,
        costing, aging1, aging2, department, statements;
  };
  const Positions families[] = {
      {v3::Family::kTlv, 3576, 29, 21, 580, 1160, 1280, 2880, 3044, 3089, 3113, 3116, 3151, 3165, 3166},
      {v3::Family::kTl3, 6272, 37, 29, 1850, 3701, 3936, 5576, 5740, 5785, 5809, 5812, 5847, 5861, 5862},
  };
  for (const Positions& p : families) {
    Bytes f(p.size, 0);
    // Writes neither a terminator nor a length: the file starts as zeros, and these end each text
    // that is shorter than its field.
    auto put = [&](size_t at, std::string_view s) { std::memcpy(f.data() + at, s.data(), s.size()); };
    put(0, "Freight in");                              // purchase code 1: description
    put(p.code_text, "5100");                          // and its account
    // Offsets within an entry are added to the entry's start: the account of code 2 is at 29 + 21
    // = 50 in a tlv file and at 37 + 29 = 66 in a tl3 file.
    put(p.code_size + p.code_text, "5200");            // code 2: an account alone
    put(p.billing, "Consulting");                      // billing code 1
    put(p.billing + p.code_text, "4100");
    // Entries are 7 bytes long and counted from 0, so this is index 3 of s.accounts; in a tlv file
    // it lies at 1160 + 21 = 1181.
    put(p.accounts + 3 * 7, "1010");                   // account entry 3: the bank
    // In a tlv file this line ends at 1280 + 40 * 40 = 2880, exactly where the company name
    // starts. With no zero in between, a reader that passed the end of the field would run into
    // the name.
    put(p.messages + 39 * 40, std::string(40, 'M'));   // message line 40, its field full
    put(p.name, "  Acme Widgets  ");                   // company name and the address lines
    // The name and the address lines are 41 bytes apart, so this one arrives as s.company[1].
    put(p.name + 41, "100 Industrial Way");
    // Passwords are 9 bytes apart: eight characters and room for a zero.
    put(p.passwords + 9, "BRAVO");                     // password 2
    std::memcpy(f.data() + p.counters + 20, i32(606).data(), 4);   // counter 6
    put(p.costing, "ST");
    std::memcpy(f.data() + p.aging1, i16(999).data(), 2);          // table 1, range 1
    // A table has seven ranges of two bytes, so range 7 is at 6 * 2 = 12. It is the last field
    // before the department letter: 3151 + 14 = 3165 in a tlv file.
    std::memcpy(f.data() + p.aging2 + 12, i16(-60).data(), 2);     // table 2, range 7
    f[p.department] = 'C';
    put(p.statements, "Thank you");                    // statement line 1
    // Ten statement lines of 41 bytes close the file in both layouts: 3166 + 410 = 3576 and 5862 +
    // 410 = 6272.
    put(p.statements + 9 * 41, "Last line");           // statement line 10
    v3::Settings s;
    ASSERT_TRUE(v3::decode_settings(p.family, f, s));
    // The number of codes follows from the family; in a tlv file 20 entries of 29 bytes end at
    // 580, where the billing codes begin. A wrong count stops the test here, before elements are
    // indexed.
    ASSERT_EQ(s.purchase_codes.size(), p.family == v3::Family::kTl3 ? 40u : 20u);
    EXPECT_EQ(s.purchase_codes[0].description, "Freight in");
    EXPECT_EQ(s.purchase_codes[0].account, "5100");
    EXPECT_EQ(s.purchase_codes[1].account, "5200");
    EXPECT_EQ(s.billing_codes[0].description, "Consulting");
    EXPECT_EQ(s.billing_codes[0].account, "4100");
    EXPECT_EQ(s.accounts[3], "1010");
    EXPECT_EQ(s.messages[39], std::string(40, 'M'));
    // company_name() gives the name without the blanks on either side of it, which were put into
    // the field on purpose.
    EXPECT_EQ(v3::company_name(s), "Acme Widgets");
    EXPECT_EQ(s.company[1], "100 Industrial Way");
    EXPECT_EQ(s.passwords[1], "BRAVO");
    EXPECT_EQ(s.counters[5], 606);
    EXPECT_EQ(s.costing, "ST");
    EXPECT_EQ(s.aging[0][0], 999);
    EXPECT_EQ(s.aging[1][6], -60);
    EXPECT_EQ(s.department_mode, 'C');
    // `statements` is one block of bytes, not a list of lines, so a line is found by its own
    // offset and read up to its zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.statements.data())), "Thank you");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.statements.data() + 9 * 41)), "Last line");
    // One byte short is enough for a refusal. `s` was filled by the call before, so only the
    // result of this one says anything.
    f.pop_back();
    EXPECT_FALSE(v3::decode_settings(p.family, f, s)) << "a file shorter than the layout";
  }
}

// A header of 132 bytes is followed by 40 bytes for each line, so two lines make 212 bytes and the
// second starts at 172. Byte 7 has to give the same count as the length does.
TEST(Version3Records, Report) {
  // "REP3", financial, table 0, normal print, two lines; four heading lines.
  Bytes f = record(132 + 2 * 40, {
                                     {0, text("REP3")},
                                     {4, text("F")},
                                     {5, u8(0)},
                                     {6, u8(1)},
                                     {7, u8(2)},
                                     {8, text("Balance sheet")},
                                     {132, text("")},              // line 1: a text line
                                     {132 + 7, text("ASSETS")},
                                     {132 + 33, text("C")},
                                     {132 + 34, u8(2)},
                                     {132 + 35, text("Y")},
                                     {172, text("1010")},          // line 2: an account
                                     {172 + 7, text("Bank, main")},
                                     {172 + 33, text(" ")},
                                     {172 + 35, text("N")},
                                 });
  v3::Report r;
  ASSERT_TRUE(v3::decode_report(f, r));
  EXPECT_TRUE(r.financial);
  EXPECT_EQ(r.heading[0], "Balance sheet");
  // Stops the test on a wrong count, since the checks below index both lines.
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].description, "ASSETS");
  EXPECT_EQ(r.lines[0].style, 'C');
  EXPECT_EQ(r.lines[0].spacing, 2);
  EXPECT_EQ(r.lines[1].account, "1010");
  EXPECT_FALSE(r.lines[1].printed);
  // 213 bytes leave a remainder of 1 after the header and two lines, while byte 7 still says two.
  f.push_back(0);
  EXPECT_FALSE(v3::decode_report(f, r)) << "the length must be 132 + 40 k";
}

// The century turns between 79 and 80: 791231 is in 2079, 800101 in 1980. Refused are days the
// calendar lacks, such as 29 February 2023 (2024 has one), month 13, 30 February 2026 with a minus
// sign, and a number of seven digits.
TEST(Version3Dates, ZeroSignAndCentury) {
  struct Case {
    int32_t old;
    bool ok;
    Date date;
  } const cases[] = {
      {0, true, 0},           {901022, true, 19901022},   {-901022, true, -19901022},
      {260315, true, 20260315}, {791231, true, 20791231}, {800101, true, 19800101},
      {240229, true, 20240229}, {230229, false, 0},       {991301, false, 0},
      {1000101, false, 0},    {-260230, false, 0},
  };
  for (const Case& c : cases) {
    // Starts at 1 so that the case of 0, which must give 0, passes only if the function really
    // writes the result.
    Date d = 1;
    EXPECT_EQ(v3::full_old_date(c.old, d), c.ok) << c.old;
    // After a refusal the date is not looked at; callers can rely on the result alone.
    if (c.ok) {
      EXPECT_EQ(d, c.date) << c.old;
    }
  }
}

TEST(Version3Passwords, EverySlotFilledOrNone) {
  using P = std::array<std::string, 5>;
  using L = std::array<std::string, 6>;
  // Five old slots become six levels. Blank slots at the front are dropped and the rest move up; a
  // later blank takes the level before it, and the last password also fills what remains. So A,
  // blank, C, blank, blank gives A, A, C, C, C, C. A slot of spaces counts as blank, and a
  // password is cut to eight characters.
  struct Case {
    P old;
    L levels;
  } const cases[] = {
      {{"A", "B", "C", "D", "E"}, {"A", "B", "C", "D", "E", "E"}},
      {{"", "B", "C", "D", "E"}, {"B", "C", "D", "E", "E", "E"}},   // the later ones move up
      {{"A", "", "C", "", ""}, {"A", "A", "C", "C", "C", "C"}},
      {{"", "", "", "", ""}, {"", "", "", "", "", ""}},
      {{"  ", "LONGERTHAN8", "", "", ""}, {"LONGERTH", "LONGERTH", "LONGERTH", "LONGERTH", "LONGERTH", "LONGERTH"}},
  };
  for (const Case& c : cases) EXPECT_EQ(convert::converted_passwords(c.old), c.levels) << c.old[0];
}

TEST(Version3Families, TheDirectoryDecides) {
  std::string dir = tlv4test::make_temp_dir("v3family");
  // A single byte is enough, since the family is told by which files are there and these are no
  // valid data files.
  auto touch = [&](const std::string& name) { std::ofstream(dir + "/" + name).put('x'); };
  // Makes the whole set that stands for one family: F00 to F11 as both DAT and KEY, then F17 and
  // F18 as DAT alone.
  auto family_files = [&](const char* prefix) {
    char name[32];
    for (int n = 0; n <= 11; ++n)
      for (const char* ext : {"DAT", "KEY"}) {
        std::snprintf(name, sizeof name, "%s-F%02d.%s", prefix, n, ext);
        touch(name);
      }
    touch(std::string(prefix) + "-F17.DAT");
    touch(std::string(prefix) + "-F18.DAT");
  };
  // A directory with no files at all belongs to no family.
  EXPECT_EQ(v3::detect_family(dir), v3::Family::kNone);
  // The other product's set differs in shape: it starts at 01, and the thirteenth data file has no
  // key file.
  for (int n = 1; n <= 13; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "vo-f%02d.dat", n);
    touch(name);
    if (n <= 12) {
      std::snprintf(name, sizeof name, "vo-f%02d.key", n);
      touch(name);
    }
  }
  EXPECT_EQ(v3::detect_family(dir), v3::Family::kOtherProduct);
  family_files("tlv");
  // The other product's files are still there, so a full tlv set goes before them. The prefix is
  // in lower case here and in upper case for the next set, and both are recognized.
  EXPECT_EQ(v3::detect_family(dir), v3::Family::kTlv);
  family_files("TL3");
  EXPECT_EQ(v3::detect_family(dir), v3::Family::kTl3) << "both families: tl3";
  std::filesystem::remove(dir + "/TL3-F18.DAT");
  // One missing file makes the tl3 set incomplete, and the choice falls back to the tlv set, which
  // is still whole.
  EXPECT_EQ(v3::detect_family(dir), v3::Family::kTlv);
  tlv4test::remove_temp_dir(dir);
}

TEST(Version3Tables, LiveRecordsOnlyAndMatchingCounts) {
  // Key entries of 8 bytes: "1" and the text; dead ones and blank keys skipped.
  Bytes keys = record(32, {{0, text("1A1")}, {8, text("0A2")}, {16, text("1      ")}, {24, text("1A4")}});
  Bytes data(4 * 3);
  // Fills record n with the value n, so a record's content tells which position it came from.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i / 3);
  v3::Table t;
  // 32 bytes of 8-byte key entries and 12 bytes of 3-byte records both come to four, so the counts
  // match.
  ASSERT_EQ(v3::split_table(keys, data, 8, 3, t), v3::TableFault::kNone);
  ASSERT_EQ(t.records.size(), 2u);
  EXPECT_EQ(t.records[0].key, "A1");
  EXPECT_EQ(t.records[1].key, "A4");
  // Data records are paired with key entries by position, before the dead and blank ones are
  // skipped. Pairing by the number of records kept would give 1 here.
  EXPECT_EQ(t.records[1].bytes[0], 3) << "the fourth record";
  Bytes short_data(data.begin(), data.end() - 3);
  EXPECT_EQ(v3::split_table(keys, short_data, 8, 3, t), v3::TableFault::kCounts);
  // 31 bytes are not a whole number of 8-byte entries, which is reported as the same fault as
  // three records against four entries.
  Bytes torn_keys(keys.begin(), keys.end() - 1);
  EXPECT_EQ(v3::split_table(torn_keys, data, 8, 3, t), v3::TableFault::kCounts);
}

TEST(Version3Readers, RandomBytesNeverCrashThem) {
  // A fixed seed makes every run read the same bytes, so a failure can be repeated.
  std::mt19937 rng(20260314);
  auto random_bytes = [&](size_t n) {
    Bytes b(n);
    for (uint8_t& x : b) x = uint8_t(rng());
    return b;
  };
  for (int round = 0; round < 2000; ++round) {
    // The right size most of the time, so that every field is reached.
    auto size = [&](size_t right) { return round % 5 == 0 ? size_t(rng() % 400) : right; };
    // The decoders' results are ignored from here on, as random bytes may or may not pass; what
    // counts is that each call returns.
    v3::Account a;
    v3::decode_account(random_bytes(size(79)), a);
    v3::Party p;
    v3::decode_party(round % 2 ? v3::Family::kTl3 : v3::Family::kTlv, random_bytes(size(round % 2 ? 282 : 264)), p);
    v3::Product pr;
    v3::decode_product(random_bytes(size(288)), pr);
    v3::OpenItem o;
    v3::decode_open_item(random_bytes(size(58)), o);
    // 0 to 9 characters, so the key is often shorter than the places where the ledger and purchase
    // readers split it, and sometimes empty.
    Bytes key = random_bytes(rng() % 10);
    v3::LedgerLine l;
    v3::decode_ledger_line(std::string(key.begin(), key.end()), random_bytes(size(45)), l);
    v3::PurchaseLine pl;
    v3::decode_purchase_line(std::string(key.begin(), key.end()), random_bytes(size(131)), pl);
    v3::Settings s;
    // Lengths up to 6999 fall on both sides of the two layouts' sizes, 3576 and 6272.
    v3::decode_settings(round % 2 ? v3::Family::kTl3 : v3::Family::kTlv, random_bytes(size_t(rng() % 7000)), s);
    Bytes report = random_bytes(size_t(rng() % 300));
    if (round % 3 == 0 && report.size() >= 8) {
      std::memcpy(report.data(), "REP3", 4);
      // Puts in the count that fits the length, so that some reports get past the header checks:
      // 212 bytes give (212 - 132) / 40 = 2. The min keeps a report shorter than the header from
      // wrapping below zero; its count is 0.
      report[7] = uint8_t((report.size() - std::min<size_t>(report.size(), 132)) / 40);
    }
    v3::Report r;
    v3::decode_report(report, r);
    v3::Table t;
    // The entry length is at least 1, but the record length can be 0, so split_table must not
    // divide by it unchecked.
    v3::split_table(random_bytes(size_t(rng() % 200)), random_bytes(size_t(rng() % 600)), 1 + int(rng() % 16),
                    int(rng() % 80), t);
  }
  SUCCEED();
}

}  // namespace
