// The data dictionary and the report definitions.
//
// The dictionary (Tlv4DBCL.db, file 52, in the data base directory)
// describes every data file column by column: table, column name,
// occurrence, storage width, offset, display name, display format and a
// computed-field spec. The report generator, the graphics and the lookup
// windows learn what they know about a record from it. Report definitions
// are one header per report in Tlv4REPH.db (file 56) and a set of detail
// records per report in Tlv4REPD.db (file 57).
//
// Records are fixed little-endian byte layouts, read and written field by
// field at their offsets. Strings are blank-padded text followed by a
// terminating zero inside their width (a width of 15 holds 14 characters).
// In memory the string fields below hold the text as stored (blank-padded,
// zero-terminated).
//
// Every function answers an integer status: 0, a record-manager status, or
// one of the report statuses below. Nothing here shows a message; the
// report screen shows the message for the status.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/format.h"

// ---- Dictionary column record (Tlv4DBCL.db, 364 bytes) -------------------

constexpr int kDictRecordLength = 364;
constexpr int kDictKeyLength = 40;        // table, column, occurrence
constexpr int kDictNameWidth = 19;        // table and column: 18 characters + zero
constexpr int kDictDisplayNameWidth = 20;
constexpr int kDictFormatWidth = 19;
constexpr int kDictComputedWidth = 18;

// Offsets in the record.
constexpr int kDictOffTable = 0;
constexpr int kDictOffColumn = 19;
constexpr int kDictOffOccurrence = 38;
constexpr int kDictOffAttribute = 40;
constexpr int kDictOffWidth = 42;
constexpr int kDictOffValueOffset = 44;
constexpr int kDictOffDisplayName = 50;
constexpr int kDictOffFormat = 90;
constexpr int kDictOffComputed = 109;

constexpr int16_t kDictComputedOffset = -1;   // offset of a column without storage

struct DictColumn {
  char caTable[kDictNameWidth] = {};           // "Tlv4Acct.db" blank-padded to 18
  char caColumn[kDictNameWidth] = {};          // "caAcctNo" blank-padded to 18
  int16_t iOccurrence = 0;                     // element of an array column
  int16_t iAttribute = 0;                      // carried into the field list
  int16_t iWidth = 0;                          // storage width in bytes
  int16_t iOffset = 0;                         // offset in the data record; -1 computed
  char caDisplayName[kDictDisplayNameWidth] = {};
  char caFormat[kDictFormatWidth] = {};        // display format (lib/format.h)
  char caComputed[kDictComputedWidth] = {};    // computed-field spec; blank when stored
};

// Whole record <-> fields. encode writes zero into the bytes this layer
// does not use.
void decode_dict_column(std::span<const uint8_t> record, DictColumn& column);
void encode_dict_column(const DictColumn& column, std::span<uint8_t> record);
// The 40-byte key 0: table and column blank-padded to 18 characters, each
// followed by a zero, then the occurrence (little-endian). A name longer
// than 18 characters gives a key that no column has.
void dict_key(std::string_view table, std::string_view column, int occurrence,
              std::span<uint8_t> key);

// Fills a column record from its parts (strings blank-padded and cut to
// their widths). 0, or 1 when a text is longer than its field holds.
int make_dict_column(DictColumn& column, std::string_view table, std::string_view name,
                     int occurrence, int attribute, int width, int offset,
                     std::string_view display_name, std::string_view format,
                     std::string_view computed);

// ---- Value types -----------------------------------------------------------

constexpr int kValueNone = 0;      // numeric format of another width: ignored
constexpr int kValueChar = 2;
constexpr int kValueDate = 4;
constexpr int kValueText = 8;
constexpr int kValueShort = 16;
constexpr int kValueLong = 32;
constexpr int kValueFloat = 64;
constexpr int kValueDouble = 128;

// The value type of a column from its format (format_is_numeric and
// format_is_date, lib/format.h) and storage width.
int value_type(std::string_view format, int width);

// ---- Field list ---------------------------------------------------------------

constexpr int kFieldListSize = 100;

struct FieldEntry {
  char caName[21] = {};        // display name
  char caFormat[20] = {};      // display format, trimmed
  char caComputed[19] = {};    // computed-field spec, trimmed
  int16_t iWidth = 0;
  int16_t iListNumber = 0;     // 1, 2, ... in key order (the "F" number of formulas)
  int16_t iValueType = 0;
  int16_t iOffset = 0;
  int16_t iAttribute = 0;
  int32_t lPosition = 0;       // the dictionary record's position
};

// Builds the field list of a table from the open dictionary (handle from
// open_file on Tlv4DBCL.db): 0, 4 when the table has no columns, or the
// failing status. At most list.size() (normally 100) entries are taken;
// the shipped dictionary holds no table with more (the builder refuses
// one). numeric_only takes only columns with a numeric format.
int load_field_list(std::string_view table, int dict_handle, std::span<FieldEntry> list,
                    int& count, bool numeric_only);
// By list number when list_number > 0, otherwise by dictionary position.
const FieldEntry* find_field(std::span<const FieldEntry> list, int count, int list_number,
                             int32_t position);
// The dictionary record at a position (Get Direct).
int read_field_by_position(int dict_handle, int32_t position, DictColumn& column);
// Opens Tlv4DBCL.db, Get Equal on key 0, closes.
int read_column(std::string_view table, std::string_view column, int occurrence,
                DictColumn& out);
// The same on a dictionary the caller holds open.
int read_column(int dict_handle, std::string_view table, std::string_view column,
                int occurrence, DictColumn& out);

// ---- Report header (Tlv4REPH.db, 743 bytes) --------------------------------

constexpr int kReportHeaderLength = 743;
constexpr int kReportNameWidth = 15;
constexpr int kReportColumns = 15;
constexpr int kReportColumnEntry = 47;
constexpr int kReportOffColumns = 38;

constexpr int kReportListing = 1;
constexpr int kReportFinancial = 2;

constexpr int kColumnEmpty = 0;
constexpr int kColumnFormula = 1;
constexpr int kColumnField = 2;

struct ReportColumn {
  uint8_t cKind = kColumnEmpty;
  int32_t lPosition = 0;        // dictionary position (kind 2)
  char caTitle[16] = {};        // up to 15 characters
  char caDefinition[21] = {};   // display name (kind 2) or formula (kind 1)
};

struct ReportHeader {
  char caRepName[kReportNameWidth] = {};   // upper case
  int16_t iPrimaryFile = 3;
  int16_t iLineCounter = 0;
  char caType[15] = {};                    // "Listing" or "Financial"
  uint8_t cType = kReportListing;
  uint8_t cCurrency = 0;
  uint8_t cPrintMode = 1;                  // 1 Normal, 2 Condensed
  uint8_t cOwnHeading = 1;                 // 1 No, 2 Yes
  ReportColumn columns[kReportColumns];
};

void decode_report_header(std::span<const uint8_t> record, ReportHeader& header);
void encode_report_header(const ReportHeader& header, std::span<uint8_t> record);
// A new header: name blank (or the name given), Listing, file 3.
void new_report_header(ReportHeader& header, std::string_view name = "");
// Sets caType from cType ("Listing" / "Financial").
void set_report_type_text(ReportHeader& header);

// ---- Report detail records (Tlv4REPD.db) ------------------------------------

constexpr int kReportDetailLength = 321;    // the file's record length (the longest)
constexpr int kReportDetailKeyLength = 17;  // name (15) + sequence (short)
constexpr int kHeadingLength = 183;
constexpr int kSelectionLength = 221;
constexpr int kAccumulatorLength = 321;
constexpr int kStatementLineLength = 96;
constexpr int kFirstStatementLine = 10;

// The length of the detail record of a report type and sequence number
// (0 for a sequence that has no layout: 2..9).
int detail_record_length(int report_type, int sequence);

struct HeadingRecord {
  char caRepName[kReportNameWidth] = {};
  int16_t iSequence = 0;
  uint8_t cPrintDate = 1;       // 1 Yes, 2 No
  uint8_t cPrintPage = 1;
  char caLines[4][31] = {};     // heading lines 1..4, 30 characters
  char caLine5[40] = {};        // 39 characters
};

struct SelectionRecord {
  char caRepName[kReportNameWidth] = {};
  int16_t iSequence = 1;
  uint8_t cTotals = 0;          // bit 0 subtotals, bit 1 grand total
  uint8_t cChoice = 1;          // 1 All, 2 Conditional
  uint8_t cLink12 = 1;          // 1 And, 2 Or
  uint8_t cLink23 = 1;
  int32_t lCondition[3] = {};   // dictionary positions (0 none)
  int32_t lSubtotal = 0;
  int32_t lSecondSort = 0;
  char caLower[3][30] = {};     // 29 characters
  char caUpper[3][30] = {};
};

struct Accumulator {
  uint8_t cInUse = 0;
  char caName[5] = {};          // up to 4 capitals
  char caDescription[13] = {};  // up to 12 characters
};

struct AccumulatorRecord {
  char caRepName[kReportNameWidth] = {};
  int16_t iSequence = 1;
  Accumulator accumulators[16];
};

struct StatementLine {
  char caRepName[kReportNameWidth] = {};
  int16_t iSequence = kFirstStatementLine;
  char caAcctNo[11] = {};
  char caDescription[26] = {};
  char caAccumulators[20] = {};
  char caPrintControl[20] = {};
  char cStyle = ' ';            // ' ', '-', '=', 'C'
  uint8_t cSpacing = 0;         // 0..98 blank lines, 99 new page
};

void decode_heading(std::span<const uint8_t> record, HeadingRecord& out);
void encode_heading(const HeadingRecord& in, std::span<uint8_t> record);
void decode_selection(std::span<const uint8_t> record, SelectionRecord& out);
void encode_selection(const SelectionRecord& in, std::span<uint8_t> record);
void decode_accumulators(std::span<const uint8_t> record, AccumulatorRecord& out);
void encode_accumulators(const AccumulatorRecord& in, std::span<uint8_t> record);
void decode_statement_line(std::span<const uint8_t> record, StatementLine& out);
void encode_statement_line(const StatementLine& in, std::span<uint8_t> record);
// New records for a report name (the heading's lines blank).
void new_heading(HeadingRecord& out, std::string_view name);
void new_selection(SelectionRecord& out, std::string_view name);
void new_accumulators(AccumulatorRecord& out, std::string_view name);

// ---- Loading, saving, copying, deleting ------------------------------------

// Statuses of the report operations beside the record manager's: the
// number of the message the report screen shows for them.
constexpr int kReportNameBlank = 896;        // copy: the new name is blank
constexpr int kReportNameExists = 909;       // copy: the new name is taken
constexpr int kReportNotStored = 893;        // delete: never saved
constexpr int kReportCreatedMeanwhile = 1012;// save: another user created the name

// The two report files of the data base directory, opened together.
struct ReportFiles {
  int header = 0;   // handle of Tlv4REPH.db
  int detail = 0;   // handle of Tlv4REPD.db
};
int open_report_files(ReportFiles& files);
void close_report_files(ReportFiles& files);

// The name as stored: upper case, blank-padded to 14 characters, zero.
void report_name_key(std::string_view name, char (&key)[kReportNameWidth]);

// Get Equal by name. 0 with existing true (loaded), 0 with existing false
// (status 4: a new header with the name), or the failing status (header
// unchanged).
int load_report(ReportFiles& files, std::string_view name, ReportHeader& header, bool& existing);
// Insert (new) or Update (existing, at the file's current position, which
// load_report left on it). The type text is set first. Insert answering 5
// reads the stored record into header and answers kReportCreatedMeanwhile;
// Update answering 80 re-reads the stored record into header and answers 80.
int save_report(ReportFiles& files, ReportHeader& header, bool existing);
// Copies the header and every detail record under a new name, all in one
// record-manager transaction: a copy that fails or is cut off half way
// leaves no record of the new name behind. The new name must not be blank
// (kReportNameBlank) nor be in use in either file (kReportNameExists).
// Afterwards the header file stands on the source report again.
int copy_report(ReportFiles& files, std::string_view old_name, std::string_view new_name);
// Deletes the header (read with a no-wait lock) and every detail record of
// the report, in one transaction; records of other reports are never
// touched. existing false answers kReportNotStored. 80 on a Delete leaves
// everything as it was and answers 80.
int delete_report(ReportFiles& files, std::string_view name, bool existing);
// Get Equal on key 0 (name + sequence) with the stated data length.
int read_detail(ReportFiles& files, std::string_view name, int sequence, std::span<uint8_t> buffer);
// Inserts or updates one detail record (its name and sequence are in it).
// The update goes to the first record of that name and sequence: fit for
// the heading and the selection or accumulator record, which are unique;
// statement lines that may share a provisional number are written by
// their own position (Get Direct, then Update).
int write_detail(ReportFiles& files, std::span<uint8_t> record);
