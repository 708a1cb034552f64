// The data of a company kept by version 3: plain DOS files, not
// record-manager files. Two families of the same set of files, named
// "TLV-Fnn.KEY" / "TLV-Fnn.DAT" and "TL3-Fnn.KEY" / "TL3-Fnn.DAT" (nn two
// digits, some records longer in "tl3"); a directory of "VO-Fnn" files
// belongs to another product.
//
// A table is a key file and a data file: fixed-size key entries, one per
// record, in the order of the data file's fixed-size records. A key entry
// whose first byte is "1" and whose text (the rest, to its first zero,
// blanks at the end removed) is not blank marks a live record; every other
// record is skipped. Both files must hold the same number of whole entries.
//
// Layouts (offsets in bytes; texts end at their first zero or at the
// field's end, whichever comes first; numbers little-endian; dates are
// 32-bit YYMMDD, negative for a posted entry). Where a layout was left
// open, the choice made here is marked "(ours)".
//
//   key entries: 8 bytes (tables 00, 01, 02, 04-08, 18 (ours)); 15 (03, 11);
//     10 (09, 10). Table 08's text: source code (2), entry number (4), one
//     byte more. Table 10's (ours): purchase-order number (6), line (2
//     digits), a zero.
//   00 account (79): 0 name (21), 21 type letter, 22 level (binary),
//     23 "G"/"D", 24 general account (7), 31 balance at the end of the last
//     closed period, 39 change in the first open period, 47 last year's
//     beginning balance, 55 last year's figure (doubles), 63 16 bytes.
//   01/02 customer, vendor (264; "tl3" 282): 0 name (31), 31 and 62
//     address lines (31), 93 city (16), 109 state (4), 113 postal code
//     (11), 124 area code (4), 128 telephone number (9, ours), 137 number of
//     a statement message line as digits (3, ours), 140 code (5), 145
//     department (5), 150 one byte not used (ours), 151 terms percentage
//     (float), 155 discount days, 157 due days (shorts), 159 "1" balance
//     forward, 160 credit limit, 168 balance (doubles), 176 and 180 dates,
//     184 rate, 188 tax rate (floats), 192 four counts (shorts), 200 four
//     doubles, 232 four doubles. "tl3" adds (ours): 264 second area code
//     (4), 268 second telephone number (9), 277 code (5).
//   03 product (288; "tl3" 289, the same positions): 0 "S" service,
//     1 description (21), 22 code (5), 27 pack size (short), 29 department
//     (5), 34 one byte not used (ours), 35 code (5), 40 vendor (7), 47 double,
//     55 yes/no flag, 56 date, 60 and 64 whole numbers, 68 date, 72, 80, 88
//     doubles, 96 quantity on hand, 104, 112, 120 stock values (doubles),
//     history rows 1-5 of four doubles at 128, 192, 160, 224, 256.
//   04/06 open item (58): 0 type code 1-6, 1 origin mark, 2 document number
//     (9), 11 document date, 15 date, 19 due date, 23 text (7), 30 amount,
//     38 two doubles, 54 four bytes.
//   08 general-ledger line (45): 0 date, 4 account (7), 11 description
//     (25), 36 side, 37 amount.
//   10 purchase-order line (131, ours): 0 vendor (7), 7 order date, 11 due
//     date, 15 item number (15), 30 description (31), 61 quantity ordered,
//     69 quantity received, 77 unit cost (doubles), 85 terms percentage
//     (float), 89 discount days, 91 due days (shorts), 93 purchase code
//     (6), 99 note (32).
//   17 settings (one file, at least 3576 bytes; "tl3" 6272), positions
//     "tlv" / "tl3": purchase codes from 0 (20 of 29 bytes / 40 of 37),
//     billing codes from 580 / 1850 (as many, as long); a code entry (ours):
//     description (21 / 29), account (7), one byte not used. 1160 / 3701
//     fifteen accounts (7 each); 1280 / 3936 forty message lines (40);
//     2880 / 5576 company name and three address lines (41 each); 3044 /
//     5740 five passwords (9 each, as typed, ours); 3089 / 5785 six 32-bit
//     counters; 3113 / 5809 costing code (3); 3116 / 5812 and 3151 / 5847
//     the two aging tables (seven shorts each: the upper bound of each
//     range, ours); 3165 / 5861 department mode; 3166 / 5862 ten statement
//     lines (410).
//   *.REP report (ours): 0 "REP3", 4 kind "L" listing / "F" financial
//     statement, 5 the old table of a listing (00 .. 06), 6 print mode (1
//     normal, 2 condensed), 7 number k of entries, 8 four heading lines
//     (31 each), 132 k entries of 40 bytes; the file is 132 + 40 k bytes.
//     Listing column: 0 field number of the old table, 1 title (16).
//     Statement line: 0 account (7, blank for a text or total line),
//     7 description (26), 33 style (" ", "-", "=", "C"), 34 spacing, 35 "Y"
//     or "N" (the line is printed).
//
// Decoders copy every text bounded by its field and check every number
// they carry: they never read past a record and refuse what they cannot
// represent (a level outside 1..9, a date that is no day, a double too
// large for the whole number it becomes).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dates.h"

namespace v3 {

enum class Family { kNone, kTlv, kTl3, kOtherProduct };

// The family a directory holds (tl3 first, then tlv, then the other product).
Family detect_family(std::string_view directory);
// "TLV-F00.DAT" and the like (ext "DAT" or "KEY").
std::string table_file_name(Family family, int table, std::string_view ext);

// Key-entry and record sizes of table nn (0 when the table has none).
int key_size(int table);
int record_size(Family family, int table);
constexpr int kSettingsTable = 17;
int settings_size(Family family);

// An old date: 0 stays 0; YY below 80 is 20YY, else 19YY; a negative
// (posted) date keeps its sign. false when it is not a calendar day.
bool full_old_date(int32_t yymmdd, Date& date);

// ---- Tables ----------------------------------------------------------------------

// A table read whole: its live records in file order.
struct Table {
  struct Record {
    std::string key;                  // the key text
    std::span<const uint8_t> bytes;   // record_size bytes
  };
  std::vector<uint8_t> data;
  std::vector<Record> records;
  int entries = 0;                    // every entry, live or not
};

enum class TableFault {
  kNone,
  kKeyFile,      // the key file cannot be read
  kDataFile,     // the data file cannot be read
  kCounts,       // the files do not hold the same number of whole entries
};
// Reads the two files of a table (only the key file when data is false).
TableFault read_table(std::string_view directory, Family family, int table, Table& out,
                      bool data = true);
// The same over bytes (the files' contents).
TableFault split_table(std::span<const uint8_t> keys, std::span<const uint8_t> data, int key_size,
                       int record_size, Table& out);

// ---- Records -----------------------------------------------------------------------

struct Account {
  std::string name;
  char type = 0;            // the letter
  int level = 0;            // 1..9
  char gen_det = 0;
  std::string general;
  double balance = 0, change = 0, last_year_begin = 0, last_year = 0;
};
struct Party {               // a customer or vendor
  std::string name, address1, address2, city, state, postal;
  std::string area, phone;   // telephone: area code and number
  std::string area2, phone2, code20;   // "tl3" only
  std::string message_line, code, department;
  float terms_percent = 0;
  int16_t discount_days = 0, due_days = 0;
  bool balance_forward = false;
  double credit_limit = 0, balance = 0;
  Date date1 = 0, date2 = 0;
  float rate = 0, tax_rate = 0;
  std::array<int16_t, 4> counts{};
  std::array<double, 4> row3{}, row4{};
};
struct Product {
  bool service = false;
  std::string description, code1, department, code2, vendor;
  int16_t pack_size = 0;
  double amount21 = 0;
  char flag = 0;
  Date date1 = 0, date2 = 0;
  int32_t number9 = 0, number10 = 0;
  double amount17 = 0, amount28 = 0, amount29 = 0, on_hand = 0;
  std::array<double, 3> stock{};
  std::array<std::array<double, 4>, 5> history{};   // rows 1..5
};
struct OpenItem {
  uint8_t type_code = 0;
  char origin = 0;
  std::string document, text;
  Date document_date = 0, date = 0, due_date = 0;
  double amount = 0;
  std::array<uint8_t, 16> two_doubles{};
};
struct LedgerLine {
  std::string source, number;   // from the key
  Date date = 0;                // YYYYMMDD, negative when posted
  std::string account, description;
  char side = 0;
  double amount = 0;
};
struct PurchaseLine {
  std::string order, line;      // from the key
  std::string vendor, item, description, code, note;
  Date order_date = 0, due_date = 0;
  double ordered = 0, received = 0, unit_cost = 0;
  float terms_percent = 0;
  int16_t discount_days = 0, due_days = 0;
};
struct CodeEntry {
  std::string description, account;
};
struct Settings {
  std::array<std::string, 4> company;          // name and three address lines
  std::array<std::string, 15> accounts;
  std::string costing;
  uint8_t department_mode = 0;
  std::array<int32_t, 6> counters{};
  std::array<std::string, 5> passwords;
  std::array<uint8_t, 410> statements{};
  std::array<std::array<int16_t, 7>, 2> aging{};
  std::array<std::string, 40> messages;
  std::vector<CodeEntry> purchase_codes, billing_codes;
};
struct ReportColumn {
  int field = 0;
  std::string title;
};
struct StatementLine {
  std::string account, description;
  char style = ' ';
  int spacing = 0;
  bool printed = true;
};
struct Report {
  bool financial = false;
  int table = 0;
  int print_mode = 1;
  std::array<std::string, 4> heading;
  std::vector<ReportColumn> columns;
  std::vector<StatementLine> lines;
};

// Each false when the bytes are not a record of the layout (the size, or a
// value the new record cannot hold).
bool decode_account(std::span<const uint8_t> r, Account& out);
bool decode_party(Family family, std::span<const uint8_t> r, Party& out);
bool decode_product(std::span<const uint8_t> r, Product& out);
bool decode_open_item(std::span<const uint8_t> r, OpenItem& out);
bool decode_ledger_line(std::string_view key, std::span<const uint8_t> r, LedgerLine& out);
bool decode_purchase_line(std::string_view key, std::span<const uint8_t> r, PurchaseLine& out);
bool decode_settings(Family family, std::span<const uint8_t> file, Settings& out);
bool decode_report(std::span<const uint8_t> file, Report& out);
constexpr int kReportHeaderBytes = 132;
constexpr int kReportEntryBytes = 40;

// The old company name: the settings' first line, blanks trimmed.
std::string company_name(const Settings& settings);

// Reads a whole file (at most `limit` bytes; false when it is larger or
// cannot be read).
bool read_whole_file(std::string_view path, std::vector<uint8_t>& out, size_t limit = 256u << 20);

}  // namespace v3
