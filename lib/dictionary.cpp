// The data dictionary and the report definitions: record layouts, the field
// list, and loading, saving, copying and deleting report definitions.
#include "lib/dictionary.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "lib/record.h"
#include "lib/format.h"
#include "lib/recmgr.h"

namespace {

// The text of a stored string field: up to its zero, at most width - 1.
std::string_view c_text(const char* s, size_t width) {
  size_t n = 0;
  while (n + 1 < width && s[n]) ++n;
  // The view points into the field itself, so it holds good only as long as the field lives and is
  // not rewritten.
  return {s, n};
}

// A string field of the struct: the text cut to N - 1, blank-padded, zero.
template <size_t N>
void set_field(char (&field)[N], std::string_view text) {
  // N counts the closing zero. In a field of 15, "Abc" gives 3 characters, 11 blanks and the zero;
  // a text of 20 characters is cut to 14. The text must not lie in the field it is copied to.
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, ' ', N - 1 - n);
  field[N - 1] = 0;
}

// Between a struct's string field and the record (lib/record.h).
template <size_t N>
void put_field(std::span<uint8_t> r, int at, const char (&field)[N]) {
  put_text(r, size_t(at), N, c_text(field, N));
}
template <size_t N>
void get_field(std::span<const uint8_t> r, int at, char (&field)[N]) {
  // Padding again on the way in gives the field its blanks and closing zero whatever the length of
  // the text that text_at answers.
  set_field(field, text_at(r, size_t(at), N));
}

std::string trimmed(std::string_view text) { return trim(text, 3); }

}  // namespace

// ---- Dictionary column record ---------------------------------------------------

void decode_dict_column(std::span<const uint8_t> r, DictColumn& c) {
  c = DictColumn{};
  // A record shorter than the layout leaves the column at the defaults just set.
  if (r.size() < size_t(kDictRecordLength)) return;
  get_field(r, kDictOffTable, c.caTable);
  get_field(r, kDictOffColumn, c.caColumn);
  c.iOccurrence = get_i16(r, kDictOffOccurrence);
  c.iAttribute = get_i16(r, kDictOffAttribute);
  c.iWidth = get_i16(r, kDictOffWidth);
  c.iOffset = get_i16(r, kDictOffValueOffset);
  get_field(r, kDictOffDisplayName, c.caDisplayName);
  get_field(r, kDictOffFormat, c.caFormat);
  get_field(r, kDictOffComputed, c.caComputed);
}

void encode_dict_column(const DictColumn& c, std::span<uint8_t> r) {
  if (r.size() < size_t(kDictRecordLength)) return;
  // Clearing first settles the bytes that no field covers: 46 to 49, 70 to 89 and 127 up to the
  // end at 363.
  std::memset(r.data(), 0, size_t(kDictRecordLength));
  put_field(r, kDictOffTable, c.caTable);
  put_field(r, kDictOffColumn, c.caColumn);
  put_i16(r, kDictOffOccurrence, c.iOccurrence);
  put_i16(r, kDictOffAttribute, c.iAttribute);
  put_i16(r, kDictOffWidth, c.iWidth);
  put_i16(r, kDictOffValueOffset, c.iOffset);
  put_field(r, kDictOffDisplayName, c.caDisplayName);
  put_field(r, kDictOffFormat, c.caFormat);
  put_field(r, kDictOffComputed, c.caComputed);
}

// The key is the first 40 bytes of the record, so the record's own offsets serve here: table at 0,
// column at 19, occurrence at 38. A key span shorter than that is left untouched.
void dict_key(std::string_view table, std::string_view column, int occurrence,
              std::span<uint8_t> key) {
  if (key.size() < size_t(kDictKeyLength)) return;
  // A name longer than its field is not cut: its field stays zero, a key
  // that no column has.
  std::fill(key.begin(), key.begin() + kDictKeyLength, 0);
  put_text(key, kDictOffTable, kDictNameWidth, table);
  put_text(key, kDictOffColumn, kDictNameWidth, column);
  put_i16(key, kDictOffOccurrence, occurrence);
}

int make_dict_column(DictColumn& c, std::string_view table, std::string_view name,
                     int occurrence, int attribute, int width, int offset,
                     std::string_view display_name, std::string_view format,
                     std::string_view computed) {
  c = DictColumn{};
  int fault = 0;
  auto fits = [&](std::string_view text, size_t n) {
    // n counts the closing zero: a table name of 18 characters fits its field of 19, one of 19
    // sets the fault.
    if (text.size() > n - 1) fault = 1;
  };
  fits(table, sizeof c.caTable);
  fits(name, sizeof c.caColumn);
  fits(display_name, sizeof c.caDisplayName);
  fits(format, sizeof c.caFormat);
  fits(computed, sizeof c.caComputed);
  // The column is filled even when a fault was found, with the long text cut; the caller must look
  // at the answer before it stores the column.
  set_field(c.caTable, table);
  set_field(c.caColumn, name);
  c.iOccurrence = int16_t(occurrence);
  c.iAttribute = int16_t(attribute);
  c.iWidth = int16_t(width);
  c.iOffset = int16_t(offset);
  set_field(c.caDisplayName, display_name);
  set_field(c.caFormat, format);
  set_field(c.caComputed, computed);
  return fault;
}

// ---- Value types ------------------------------------------------------------

int value_type(std::string_view format, int width) {
  // The numeric test comes first, and a numeric format is settled in this block by its storage
  // width. The width tests for character and text further down are for columns that are neither
  // numeric nor dates.
  if (format_is_numeric(format)) {
    FieldFormat f;
    parse_format(format, f);
    // Width 4 is the one width that needs the parsed format: 'f' makes it a float, anything else a
    // long. A width not listed, such as 1 or 6, gives kValueNone and does not fall through to
    // character or text.
    switch (width) {
      case 2: return kValueShort;
      case 4: return f.value_type == 'f' ? kValueFloat : kValueLong;
      case 8: return kValueDouble;
      default: return kValueNone;
    }
  }
  if (format_is_date(format)) return kValueDate;
  if (width == 1) return kValueChar;
  return kValueText;
}

// ---- Field list ------------------------------------------------------------------

int load_field_list(std::string_view table, int dict_handle, std::span<FieldEntry> list,
                    int& count, bool numeric_only) {
  // Set before the first read, so an early return leaves an empty list. A failure further on
  // leaves count at the entries taken up to then.
  count = 0;
  uint8_t key[64] = {};
  std::vector<uint8_t> record(kDictRecordLength + 16);
  // An empty column name with occurrence 0 makes a key at the front of the table's group, so Get
  // Greater Or Equal lands on the table's first column. If the table has none it lands on a later
  // table or at the end of the file, and both are answered as key not found.
  dict_key(table, "", 0, key);
  int status = read_record(kDictRecordLength, record.data(), key, dict_handle, kOpGetGreaterOrEqual);
  if (status == kStatusEndOfFile) return kStatusKeyNotFound;
  if (status != 0) return status;
  DictColumn column;
  decode_dict_column(record, column);
  std::string wanted = trimmed(table);
  if (!same_text_ignoring_case(trimmed(column.caTable), wanted)) return kStatusKeyNotFound;
  while (status == 0) {
    decode_dict_column(record, column);
    if (!same_text_ignoring_case(trimmed(column.caTable), wanted)) break;
    std::string format = trimmed(column.caFormat);
    // Once the list is full the loop still reads on to the end of the table but takes nothing
    // more, so count stays within list.size().
    if ((!numeric_only || format_is_numeric(format)) && size_t(count) < list.size()) {
      FieldEntry& e = list[size_t(count)];
      e = FieldEntry{};
      // The display name keeps its padding blanks, while the format and the computed spec are
      // stored trimmed. Compare it with that in mind.
      copy_text(e.caName, c_text(column.caDisplayName, sizeof column.caDisplayName));
      copy_text(e.caFormat, format);
      copy_text(e.caComputed, trimmed(column.caComputed));
      e.iWidth = column.iWidth;
      // The number counts entries taken, not columns read. For columns text, short, text, long the
      // full list numbers the two numeric ones 2 and 4, but with numeric_only they become 1 and 2,
      // so numbers from one kind of list do not fit the other.
      e.iListNumber = int16_t(count + 1);
      e.iValueType = int16_t(value_type(format, column.iWidth));
      e.iOffset = column.iOffset;
      e.iAttribute = column.iAttribute;
      // The position must be asked for while this record is still the current one, before the Get
      // Next at the foot of the loop moves on.
      uint32_t position = 0;
      status = record_position(position, dict_handle, kPositionTake);
      if (status != 0) return status;
      e.lPosition = int32_t(position);
      ++count;
    }
    status = read_record(kDictRecordLength, record.data(), key, dict_handle, kOpGetNext);
  }
  // Running off the end of the file and meeting the next table's first column (status still 0) are
  // both the normal end.
  return status == kStatusEndOfFile || status == 0 ? 0 : status;
}

const FieldEntry* find_field(std::span<const FieldEntry> list, int count, int list_number,
                             int32_t position) {
  // A count larger than the span is cut to it, so the search stays inside the list.
  int n = std::min<int>(count, int(list.size()));
  for (int i = 0; i < n; ++i) {
    const FieldEntry& e = list[size_t(i)];
    if (list_number > 0 ? e.iListNumber == list_number : e.lPosition == position) return &e;
  }
  return nullptr;
}

int read_field_by_position(int dict_handle, int32_t position, DictColumn& column) {
  uint8_t key[64] = {};
  uint32_t p = uint32_t(position);
  // For Get Direct the position travels in the first four bytes of the key buffer, in the form
  // record_position gave it. The column is written only when the read succeeds.
  std::memcpy(key, &p, 4);
  std::vector<uint8_t> record(kDictRecordLength + 16);
  int status = read_record(kDictRecordLength, record.data(), key, dict_handle, kOpGetDirect);
  if (status == 0) decode_dict_column(record, column);
  return status;
}

int read_column(int dict_handle, std::string_view table, std::string_view column,
                int occurrence, DictColumn& out) {
  uint8_t key[64] = {};
  dict_key(table, column, occurrence, key);
  std::vector<uint8_t> record(kDictRecordLength + 16);
  int status = read_record(kDictRecordLength, record.data(), key, dict_handle, kOpGetEqual);
  if (status == 0) decode_dict_column(record, out);
  return status;
}

// Each call opens and closes the dictionary, so a caller with several columns to read does better
// with the overload that takes a handle. The answer is the status of the open or the read; that of
// the close is not looked at.
int read_column(std::string_view table, std::string_view column, int occurrence, DictColumn& out) {
  int handle = 0;
  int status = open_file(handle, file_path(kFileDBCL), kDictRecordLength, kOpenReadOnly, 0);
  if (status != 0) return status;
  status = read_column(handle, table, column, occurrence, out);
  close_file(handle);
  return status;
}

// ---- Report header ----------------------------------------------------------------

void decode_report_header(std::span<const uint8_t> r, ReportHeader& h) {
  h = ReportHeader{};
  if (r.size() < size_t(kReportHeaderLength)) return;
  get_field(r, 0, h.caRepName);
  h.iPrimaryFile = get_i16(r, 15);
  h.iLineCounter = get_i16(r, 17);
  get_field(r, 19, h.caType);
  h.cType = r[34];
  h.cCurrency = r[35];
  h.cPrintMode = r[36];
  h.cOwnHeading = r[37];
  // Entry k starts at 38 + 47 * k, so the last, k = 14, starts at 696 and ends with the record at
  // 743. Within an entry the kind is at 0, the position at 1, the title at 5 and the definition at
  // 26; bytes 21 to 25 are not used.
  for (int k = 0; k < kReportColumns; ++k) {
    int at = kReportOffColumns + kReportColumnEntry * k;
    ReportColumn& c = h.columns[k];
    c.cKind = r[size_t(at)];
    c.lPosition = get_i32(r, at + 1);
    get_field(r, at + 5, c.caTitle);
    get_field(r, at + 26, c.caDefinition);
  }
}

void encode_report_header(const ReportHeader& h, std::span<uint8_t> r) {
  if (r.size() < size_t(kReportHeaderLength)) return;
  // This also zeroes the five unused bytes between title and definition in each column entry. The
  // offsets below must stay the same as in decode_report_header.
  std::memset(r.data(), 0, size_t(kReportHeaderLength));
  put_field(r, 0, h.caRepName);
  put_i16(r, 15, h.iPrimaryFile);
  put_i16(r, 17, h.iLineCounter);
  put_field(r, 19, h.caType);
  r[34] = h.cType;
  r[35] = h.cCurrency;
  r[36] = h.cPrintMode;
  r[37] = h.cOwnHeading;
  for (int k = 0; k < kReportColumns; ++k) {
    int at = kReportOffColumns + kReportColumnEntry * k;
    const ReportColumn& c = h.columns[k];
    r[size_t(at)] = c.cKind;
    put_i32(r, at + 1, c.lPosition);
    put_field(r, at + 5, c.caTitle);
    put_field(r, at + 26, c.caDefinition);
  }
}

void report_name_key(std::string_view name, char (&key)[kReportNameWidth]) {
  // "sales" becomes "SALES", 9 blanks and the zero. Names that agree in their first 14 characters
  // give the same key. trimmed makes a string of its own, so name may be a view of key itself, as
  // it is in save_report.
  set_field(key, upper_case(trimmed(name)));
}

void set_report_type_text(ReportHeader& h) {
  // The text is derived from cType and any value but kReportFinancial reads "Listing", so a change
  // of type belongs in cType.
  set_field(h.caType, h.cType == kReportFinancial ? "Financial" : "Listing");
}

void new_report_header(ReportHeader& h, std::string_view name) {
  h = ReportHeader{};
  report_name_key(name, h.caRepName);
  set_report_type_text(h);
  // The struct's defaults are zero bytes; filling with an empty text gives the blank-padded form
  // that a loaded header has.
  for (ReportColumn& c : h.columns) {
    set_field(c.caTitle, "");
    set_field(c.caDefinition, "");
  }
}

// ---- Detail records ----------------------------------------------------------------

int detail_record_length(int report_type, int sequence) {
  // The heading has the same length for both report types. Sequence 1 is accumulators (321) for a
  // financial report and the selection (221) for any other; sequence 10 is a statement line (96)
  // for a financial report and has no layout for a listing.
  if (sequence == 0) return kHeadingLength;
  if (sequence == 1) return report_type == kReportFinancial ? kAccumulatorLength : kSelectionLength;
  if (sequence >= kFirstStatementLine && report_type == kReportFinancial) return kStatementLineLength;
  return 0;
}

void decode_heading(std::span<const uint8_t> r, HeadingRecord& o) {
  o = HeadingRecord{};
  if (r.size() < size_t(kHeadingLength)) return;
  get_field(r, 0, o.caRepName);
  o.iSequence = get_i16(r, 15);
  o.cPrintDate = r[17];
  o.cPrintPage = r[18];
  // The four lines start at 19, 50, 81 and 112; the last ends at 143, where the wider fifth line
  // begins and fills the record up to 183.
  for (int i = 0; i < 4; ++i) get_field(r, 19 + 31 * i, o.caLines[i]);
  get_field(r, 143, o.caLine5);
}

void encode_heading(const HeadingRecord& o, std::span<uint8_t> r) {
  if (r.size() < size_t(kHeadingLength)) return;
  std::memset(r.data(), 0, size_t(kHeadingLength));
  put_field(r, 0, o.caRepName);
  put_i16(r, 15, o.iSequence);
  r[17] = o.cPrintDate;
  r[18] = o.cPrintPage;
  for (int i = 0; i < 4; ++i) put_field(r, 19 + 31 * i, o.caLines[i]);
  put_field(r, 143, o.caLine5);
}

void decode_selection(std::span<const uint8_t> r, SelectionRecord& o) {
  o = SelectionRecord{};
  if (r.size() < size_t(kSelectionLength)) return;
  get_field(r, 0, o.caRepName);
  o.iSequence = get_i16(r, 15);
  o.cTotals = r[17];
  o.cChoice = r[18];
  o.cLink12 = r[19];
  o.cLink23 = r[20];
  for (int i = 0; i < 3; ++i) o.lCondition[i] = get_i32(r, 21 + 4 * i);
  o.lSubtotal = get_i32(r, 33);
  o.lSecondSort = get_i32(r, 37);
  // Each pair takes 60 bytes, the lower limit in the first 30 and the upper in the second. The
  // third pair has its limits at 161 and 191 and ends the record at 221.
  for (int i = 0; i < 3; ++i) {
    get_field(r, 41 + 60 * i, o.caLower[i]);
    get_field(r, 41 + 60 * i + 30, o.caUpper[i]);
  }
}

void encode_selection(const SelectionRecord& o, std::span<uint8_t> r) {
  if (r.size() < size_t(kSelectionLength)) return;
  std::memset(r.data(), 0, size_t(kSelectionLength));
  put_field(r, 0, o.caRepName);
  put_i16(r, 15, o.iSequence);
  r[17] = o.cTotals;
  r[18] = o.cChoice;
  r[19] = o.cLink12;
  r[20] = o.cLink23;
  for (int i = 0; i < 3; ++i) put_i32(r, 21 + 4 * i, o.lCondition[i]);
  put_i32(r, 33, o.lSubtotal);
  put_i32(r, 37, o.lSecondSort);
  for (int i = 0; i < 3; ++i) {
    put_field(r, 41 + 60 * i, o.caLower[i]);
    put_field(r, 41 + 60 * i + 30, o.caUpper[i]);
  }
}

void decode_accumulators(std::span<const uint8_t> r, AccumulatorRecord& o) {
  o = AccumulatorRecord{};
  if (r.size() < size_t(kAccumulatorLength)) return;
  get_field(r, 0, o.caRepName);
  o.iSequence = get_i16(r, 15);
  // An entry is 19 bytes: the flag, 5 for the name and 13 for the description. The sixteenth
  // starts at 17 + 19 * 15 = 302 and ends the record at 321.
  for (int i = 0; i < 16; ++i) {
    int at = 17 + 19 * i;
    o.accumulators[i].cInUse = r[size_t(at)];
    get_field(r, at + 1, o.accumulators[i].caName);
    get_field(r, at + 6, o.accumulators[i].caDescription);
  }
}

void encode_accumulators(const AccumulatorRecord& o, std::span<uint8_t> r) {
  if (r.size() < size_t(kAccumulatorLength)) return;
  std::memset(r.data(), 0, size_t(kAccumulatorLength));
  put_field(r, 0, o.caRepName);
  put_i16(r, 15, o.iSequence);
  for (int i = 0; i < 16; ++i) {
    int at = 17 + 19 * i;
    r[size_t(at)] = o.accumulators[i].cInUse;
    put_field(r, at + 1, o.accumulators[i].caName);
    put_field(r, at + 6, o.accumulators[i].caDescription);
  }
}

void decode_statement_line(std::span<const uint8_t> r, StatementLine& o) {
  o = StatementLine{};
  if (r.size() < size_t(kStatementLineLength)) return;
  get_field(r, 0, o.caRepName);
  o.iSequence = get_i16(r, 15);
  get_field(r, 17, o.caAcctNo);
  get_field(r, 28, o.caDescription);
  get_field(r, 54, o.caAccumulators);
  get_field(r, 74, o.caPrintControl);
  o.cStyle = char(r[94]);
  o.cSpacing = r[95];
}

void encode_statement_line(const StatementLine& o, std::span<uint8_t> r) {
  if (r.size() < size_t(kStatementLineLength)) return;
  std::memset(r.data(), 0, size_t(kStatementLineLength));
  put_field(r, 0, o.caRepName);
  put_i16(r, 15, o.iSequence);
  put_field(r, 17, o.caAcctNo);
  put_field(r, 28, o.caDescription);
  put_field(r, 54, o.caAccumulators);
  put_field(r, 74, o.caPrintControl);
  r[94] = uint8_t(o.cStyle);
  r[95] = o.cSpacing;
}

void new_heading(HeadingRecord& o, std::string_view name) {
  o = HeadingRecord{};
  report_name_key(name, o.caRepName);
  // The reset leaves these fields as zero bytes; this gives them the blanks of a stored record.
  // The sequence, 0 for a heading, comes from the struct's default.
  for (auto& line : o.caLines) set_field(line, "");
  set_field(o.caLine5, "");
}

void new_selection(SelectionRecord& o, std::string_view name) {
  // The default sequence is 1, the same as for accumulators: a report has one or the other in that
  // place, according to its type.
  o = SelectionRecord{};
  report_name_key(name, o.caRepName);
  for (int i = 0; i < 3; ++i) {
    set_field(o.caLower[i], "");
    set_field(o.caUpper[i], "");
  }
}

void new_accumulators(AccumulatorRecord& o, std::string_view name) {
  o = AccumulatorRecord{};
  report_name_key(name, o.caRepName);
  for (Accumulator& a : o.accumulators) {
    set_field(a.caName, "");
    set_field(a.caDescription, "");
  }
}

// ---- Report files ---------------------------------------------------------------------

namespace {

// The detail key: the stored name and the sequence number.
void detail_key(const char (&name)[kReportNameWidth], int sequence, uint8_t* key) {
  // Takes 17 bytes of key: the name with its closing zero in 0 to 14, then the sequence, low byte
  // first. Sequence 300 is stored as 0x2C, 0x01. The name must already be in its stored form.
  std::memcpy(key, name, kReportNameWidth);
  key[15] = uint8_t(sequence & 0xFF);
  key[16] = uint8_t((sequence >> 8) & 0xFF);
}

bool detail_belongs(const std::vector<uint8_t>& record, const char (&name)[kReportNameWidth]) {
  // Compares the 14 characters without the closing zero, and with case, so name has to come from
  // report_name_key. This test is what ends the walks over a report's details at the next report.
  return std::memcmp(record.data(), name, kReportNameWidth - 1) == 0;
}

// The length a detail record of a report is written with: its layout's,
// but never less than a fixed-length file demands.
int write_length(int handle, int report_type, int sequence, int read_length) {
  int length = detail_record_length(report_type, sequence);
  // A sequence without a layout keeps the length it was read with, so such a record is carried
  // over whole.
  if (length == 0) length = read_length;
  // Where record_length answers 321, a heading of 183 is written as 321 bytes.
  return std::max(length, record_length(handle));
}

}  // namespace

int open_report_files(ReportFiles& files) {
  files = ReportFiles{};
  int status = open_file(files.header, file_path(kFileREPH), kReportHeaderLength, kOpenNormal, 0);
  if (status != 0) return status;
  status = open_file(files.detail, file_path(kFileREPD), 0, kOpenNormal, 0);
  // Both files are open or neither is. The handle goes back to 0 so that a later
  // close_report_files does not close it a second time.
  if (status != 0) {
    close_file(files.header);
    files.header = 0;
  }
  return status;
}

void close_report_files(ReportFiles& files) {
  // A handle of 0 means not open. Resetting both below makes a second call do nothing.
  if (files.detail) close_file(files.detail);
  if (files.header) close_file(files.header);
  files = ReportFiles{};
}

int load_report(ReportFiles& files, std::string_view name, ReportHeader& header, bool& existing) {
  char key[kReportNameWidth];
  report_name_key(name, key);
  std::vector<uint8_t> record(kReportHeaderLength);
  int status = read_record(kReportHeaderLength, record.data(), key, files.header, kOpGetEqual);
  if (status == 0) {
    decode_report_header(record, header);
    existing = true;
    return 0;
  }
  // An unknown name is no failure: the caller gets a fresh header to fill in. It must hand the
  // same existing flag to save_report, which chooses Insert or Update by it.
  if (status == kStatusKeyNotFound) {
    new_report_header(header, name);
    existing = false;
    return 0;
  }
  return status;
}

int save_report(ReportFiles& files, ReportHeader& header, bool existing) {
  set_report_type_text(header);
  // The header in memory takes the stored form of the name too, so the key copied from it below
  // matches the record.
  report_name_key(c_text(header.caRepName, sizeof header.caRepName), header.caRepName);
  std::vector<uint8_t> record(kReportHeaderLength);
  encode_report_header(header, record);
  char key[kReportNameWidth];
  std::memcpy(key, header.caRepName, sizeof key);
  // Update has no search of its own before it, so nothing may move the header file off the report
  // between load_report and this call. copy_report goes back to its source record for that reason.
  int status = write_record(kReportHeaderLength, record.data(), key, files.header,
                            existing ? kOpUpdate : kOpInsert);
  if (status == kStatusDuplicateKey || status == kStatusConflict) {
    // The stored record replaces what the caller had in header; if this read fails, header keeps
    // the caller's values and the answer is the same. existing is passed by value, so after
    // kReportCreatedMeanwhile the caller has to set its own flag.
    std::memcpy(key, header.caRepName, sizeof key);
    if (read_record(kReportHeaderLength, record.data(), key, files.header, kOpGetEqual) == 0)
      decode_report_header(record, header);
    return status == kStatusDuplicateKey ? kReportCreatedMeanwhile : kStatusConflict;
  }
  return status;
}

int read_detail(ReportFiles& files, std::string_view name, int sequence, std::span<uint8_t> buffer) {
  char stored[kReportNameWidth];
  report_name_key(name, stored);
  uint8_t key[32] = {};
  detail_key(stored, sequence, key);
  // Read whole (the file's records may be longer than the layout asked for).
  std::vector<uint8_t> record(std::max<size_t>(buffer.size(), kReportDetailLength + 64));
  int status = read_record(int(record.size()), record.data(), key, files.detail, kOpGetEqual);
  // Only as many bytes as the caller's layout asks for are handed over, for a heading 183 of the
  // 385 byte buffer. On failure the caller's buffer is left alone.
  if (status == 0) std::memcpy(buffer.data(), record.data(), buffer.size());
  return status;
}

int write_detail(ReportFiles& files, std::span<uint8_t> record) {
  // 96 is the shortest of the detail layouts, and this length also makes sure that the 17 key
  // bytes copied next are there.
  if (record.size() < size_t(kStatementLineLength)) return kStatusIncomplete;
  uint8_t key[32] = {};
  std::memcpy(key, record.data(), kReportDetailKeyLength);
  std::vector<uint8_t> found(kReportDetailLength + 64);
  // The record is filled up with zeros to the file's own length: with a record_length of 321 a
  // heading of 183 gets 138 zero bytes behind it.
  int length = std::max<int>(int(record.size()), record_length(files.detail));
  std::vector<uint8_t> data(record.begin(), record.end());
  data.resize(size_t(length), 0);
  // This read decides between Update and Insert and puts the file on the record to be updated.
  // What it reads into found is not used.
  int status = read_record(int(found.size()), found.data(), key, files.detail, kOpGetEqual);
  if (status == 0) return write_record(length, data.data(), key, files.detail, kOpUpdate);
  if (status != kStatusKeyNotFound) return status;
  std::memcpy(key, record.data(), kReportDetailKeyLength);
  return write_record(length, data.data(), key, files.detail, kOpInsert);
}

namespace {

// Whether any detail record carries the name: 0 none, 1 some, or -status.
int details_exist(ReportFiles& files, const char (&name)[kReportNameWidth]) {
  uint8_t key[32] = {};
  // Sequence 0 is the first that a report uses, so the first record at or after this key shows
  // whether the name has details: it either carries the name or belongs to a later report.
  detail_key(name, 0, key);
  std::vector<uint8_t> record(kReportDetailLength + 64);
  int status = read_record(int(record.size()), record.data(), key, files.detail, kOpGetGreaterOrEqual);
  if (status == kStatusEndOfFile || status == kStatusKeyNotFound) return 0;
  // The sign keeps a failing status apart from the answer 1; copy_report turns it back.
  if (status != 0) return -status;
  return detail_belongs(record, name) ? 1 : 0;
}

int copy_details(ReportFiles& files, const char (&from)[kReportNameWidth],
                 const char (&to)[kReportNameWidth], int report_type) {
  uint8_t key[32] = {};
  detail_key(from, 0, key);
  std::vector<uint8_t> record(kReportDetailLength + 64);
  int capacity = int(record.size());
  int status = read_record(capacity, record.data(), key, files.detail, kOpGetGreaterOrEqual);
  // The inserts below do not feed this loop: copy_report has found the source name in the header
  // file and the new name missing there, so the two differ and a copied record fails this test.
  while (status == 0 && detail_belongs(record, from)) {
    // The length belongs to the last read, so it is taken before another call to the record
    // manager.
    int read_length = last_data_length();
    // The insert moves the file off the source record. Its position is kept here, and after the
    // insert Get Direct returns to it so that Get Next goes on from there.
    uint32_t position = 0;
    status = record_position(position, files.detail, kPositionTake);
    if (status != 0) return status;
    int sequence = get_i16(record, 15);
    std::vector<uint8_t> copy(record);
    // Only the 15 name bytes change; the sequence and all the rest go over as they were read.
    std::memcpy(copy.data(), to, kReportNameWidth);
    uint8_t insert_key[32] = {};
    detail_key(to, sequence, insert_key);
    int length = write_length(files.detail, report_type, sequence, read_length);
    copy.resize(std::max<size_t>(copy.size(), size_t(length)), 0);
    status = write_record(length, copy.data(), insert_key, files.detail, kOpInsert);
    if (status != 0) return status;
    std::memset(key, 0, sizeof key);
    std::memcpy(key, &position, 4);
    status = read_record(capacity, record.data(), key, files.detail, kOpGetDirect);
    if (status != 0) return status;
    status = read_record(capacity, record.data(), key, files.detail, kOpGetNext);
  }
  // Status 0 means the loop stopped at another report's record, end of file that the source was
  // the last one.
  return status == kStatusEndOfFile || status == 0 ? 0 : status;
}

}  // namespace

int copy_report(ReportFiles& files, std::string_view old_name, std::string_view new_name) {
  if (is_blank(new_name)) return kReportNameBlank;
  char from[kReportNameWidth], to[kReportNameWidth];
  report_name_key(old_name, from);
  report_name_key(new_name, to);
  std::vector<uint8_t> record(kReportHeaderLength);
  char key[kReportNameWidth];

  // key is a working buffer, filled again before each use, while from and to keep the two names
  // unchanged.
  std::memcpy(key, to, sizeof key);
  int status = read_record(kReportHeaderLength, record.data(), key, files.header, kOpGetEqual);
  if (status == 0) return kReportNameExists;
  if (status != kStatusKeyNotFound) return status;
  // The detail file is asked as well, since details left under this name without a header would
  // otherwise mix with the copied ones.
  int found = details_exist(files, to);
  if (found < 0) return -found;
  if (found > 0) return kReportNameExists;

  std::memcpy(key, from, sizeof key);
  status = read_record(kReportHeaderLength, record.data(), key, files.header, kOpGetEqual);
  if (status != 0) return status;
  uint32_t source = 0;
  // Kept for the way back at the end, because the insert of the new header moves the file.
  status = record_position(source, files.header, kPositionTake);
  if (status != 0) return status;
  ReportHeader header;
  decode_report_header(record, header);

  // Begun on the header handle, the transaction takes in the detail inserts too. The checks above
  // come first, so a refused name needs no abort.
  status = transaction(kOpBeginTransaction, files.header, 1);
  if (status != 0) return status;
  status = copy_details(files, from, to, header.cType);
  if (status == 0) {
    // Only the local header is renamed. It is written after the details, and with the same type,
    // which chose their lengths.
    std::memcpy(header.caRepName, to, sizeof to);
    encode_report_header(header, record);
    std::memcpy(key, to, sizeof key);
    status = write_record(kReportHeaderLength, record.data(), key, files.header, kOpInsert);
  }
  // The first failure is the one reported; the answer of the abort is not looked at.
  if (status == 0)
    status = transaction(kOpEndTransaction, files.header, 1);
  else
    transaction(kOpAbortTransaction, files.header, 1);
  // Another user may take the name between the check above and the insert, and the caller then
  // gets the same answer as from the check.
  if (status == kStatusDuplicateKey) status = kReportNameExists;

  // Done after a failed copy as well, so the caller's next Update still meets the source report.
  uint8_t direct[32] = {};
  std::memcpy(direct, &source, 4);
  int back = read_record(kReportHeaderLength, record.data(), direct, files.header, kOpGetDirect);
  // A failure to get back is answered only when the copy itself went through; the new report is
  // then stored all the same.
  return status != 0 ? status : back;
}

int delete_report(ReportFiles& files, std::string_view name, bool existing) {
  if (!existing) return kReportNotStored;
  char stored[kReportNameWidth];
  report_name_key(name, stored);
  std::vector<uint8_t> record(kReportHeaderLength);
  char key[kReportNameWidth];
  std::memcpy(key, stored, sizeof key);
  // The lock is added to the operation code. If another user holds the record the read answers at
  // once, and nothing has been changed yet.
  int status = read_record(kReportHeaderLength, record.data(), key, files.header,
                           kOpGetEqual + kBiasSingleNoWait);
  if (status != 0) return status;

  status = transaction(kOpBeginTransaction, files.header, 1);
  // The lock is already held here and has to be given back before leaving.
  if (status != 0) {
    unlock(nullptr, files.header, kUnlockSingle);
    return status;
  }
  // Delete takes no key: it goes to the record just read and locked, so no other call on the
  // header file that moves it may come in between.
  status = write_record(kReportHeaderLength, record.data(), nullptr, files.header, kOpDelete);
  std::vector<uint8_t> detail(kReportDetailLength + 64);
  // Each pass searches afresh from sequence 0. The record deleted last is gone, so the search
  // lands on the next one left, and no position has to be kept across a delete.
  while (status == 0) {
    uint8_t dkey[32] = {};
    detail_key(stored, 0, dkey);
    int found = read_record(int(detail.size()), detail.data(), dkey, files.detail, kOpGetGreaterOrEqual);
    if (found == kStatusEndOfFile || found == kStatusKeyNotFound) break;
    // A failed read has to reach status, or the transaction below would be ended with details
    // still in the file.
    if (found != 0) {
      status = found;
      break;
    }
    // The search has gone past the last detail and found another report's record, which must not
    // be deleted. status is still 0, so the transaction is ended normally.
    if (!detail_belongs(detail, stored)) break;
    status = write_record(last_data_length(), detail.data(), nullptr, files.detail, kOpDelete);
  }
  if (status == 0)
    status = transaction(kOpEndTransaction, files.header, 1);
  else
    transaction(kOpAbortTransaction, files.header, 1);
  // The lock is released after success and after an abort alike, and the answer stays that of the
  // deletion.
  unlock(nullptr, files.header, kUnlockSingle);
  return status;
}
