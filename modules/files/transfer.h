// General-ledger transfer files: the bytes that File > Consolidate writes
// and File > Import reads, one codec for both sides.
//
// Two formats:
//
//  1. Comma-separated text. A header line "source,description,YYYYMMDD",
//     then one line per entry line "account,description,side,amount".
//     Lines end with CR LF when written; a line feed ends a line when read,
//     and a control character right after it is skipped. A line is read as
//     at most 80 bytes: one that reaches 80 bytes with no line feed while
//     more data follows is refused (the last line may end at the end of the
//     file without one).
//  2. Fixed records of 128 bytes (time billing), recognised by "GLXFER" at
//     the start: a header record (date MM/DD/YY at 12, the count of entry
//     records as six characters at 20, "     0" once imported) and entry
//     records (account at 8, description at 23, debit at 53, credit at 65).
//
// The one quoting rule, for the writer and the reader alike:
//  - fields are separated by commas; blanks around a field and a trailing
//    carriage return are not part of it;
//  - a field may be written between double quotes, a quote inside it
//    doubled; a comma inside quotes is text;
//  - the writer quotes every text that holds a comma or a quote, and never
//    writes a source code that holds a comma or a full stop.
//
// Numbers are read and written with "." as the decimal point whatever the
// locale: "[-]digits[.digits]", nothing else.
//
// Nothing here opens a record-manager file or shows anything: the reader
// takes its bytes from a ByteSource and answers a Fault.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dates.h"

namespace transfer {

constexpr int kLineBytes = 80;          // a comma-separated line is read as at most this
constexpr int kRecordBytes = 128;       // one fixed record
constexpr int kSourceWidth = 6;
constexpr int kHeaderTextWidth = 10;
constexpr int kAccountWidth = 10;
constexpr int kLineTextWidth = 24;
inline constexpr char kFixedMark[] = "GLXFER";
inline constexpr char kImportedCount[] = "     0";   // the fixed header's count once imported
constexpr int kCountOffset = 20;                      // of the count in the fixed header
constexpr int kCountWidth = 6;
inline constexpr char kFixedSource[] = "TS";
inline constexpr char kFixedText[] = "Timeslips";

enum class Format { kCommaSeparated, kFixedRecord };

// The entry a file describes.
struct Header {
  Format format = Format::kCommaSeparated;
  std::string source;        // 1..6 characters, no blanks at the ends
  std::string description;   // at most 10 characters
  Date date = 0;             // YYYYMMDD
  int record_count = 0;      // fixed records: the entry records the header counts
};

struct Line {
  std::string account;       // 1..10 characters, no blanks at the ends
  std::string description;   // at most 24 characters
  char side = 0;             // the field's first character ("D" debit, "C" credit expected)
  double amount = 0;
};

// What is wrong with a file.
enum class Fault {
  kNone,
  kReadFailed,        // a read of the file failed
  kFieldMissing,      // fewer fields than the line needs (also an empty header)
  kTooManyFields,     // more fields than the line has
  kLineTooLong,       // 80 bytes without a line feed, more data after them
  kQuoteNotClosed,    // a quoted field without its closing quote (or text after it)
  kBadNumber,         // an amount or count that is not a plain decimal number
  kBadDate,           // the header's date is not a date
  kBadSource,         // the source code is longer than 6 characters or holds a full stop
  kBadAccount,        // the account number is longer than 10 characters
  kAlreadyImported,   // a fixed-record file whose count is 0
  kNoLines,           // a header and no entry line
  kShortFile,         // fixed records: fewer entry records than the header counts
};

// ---- Fields ----------------------------------------------------------------------

// Splits a line (without its line feed) into fields by the quoting rule.
// kNone, or kQuoteNotClosed.
Fault split_fields(std::string_view line, std::vector<std::string>& fields);
// A field as the writer puts it: between quotes (quotes doubled) when it
// holds a comma or a quote, else as it is.
std::string quote_field(std::string_view text);
// "[-+]digits[.digits]" with blanks around; false for anything else.
bool parse_amount(std::string_view text, double& value);
// x with two decimals and "." ("-12.50"; never "-0.00").
std::string amount_text(double x);
// YYYYMMDD of a real calendar day from 1980 on.
bool valid_full_date(Date date);

// ---- Writing ----------------------------------------------------------------------

// Whether a source code may be written: 1..6 characters, no comma, no full stop.
bool source_code_writable(std::string_view source);
// The header line with its CR LF: the source and the description without
// their trailing blanks (a single blank for an empty description), the date
// as eight digits. The caller has checked the source code.
std::string header_line(std::string_view source, std::string_view description, Date date);
// An entry line with its CR LF: account and description without blanks at
// either end, the side, the amount with two decimals.
std::string entry_line(std::string_view account, std::string_view description, char side,
                       double amount);

// ---- Reading ----------------------------------------------------------------------

// Where the reader's bytes come from: up to buffer.size() bytes at offset
// into buffer, `got` the number read (0 at the end). false: the read failed.
using ByteSource = std::function<bool(int64_t offset, std::span<uint8_t> buffer, size_t& got)>;
// A source over bytes in memory.
ByteSource memory_source(std::span<const uint8_t> bytes);

class Reader {
 public:
  explicit Reader(ByteSource source) : source_(std::move(source)) {}

  // Reads and checks the header. The fixed-record file's date is read as
  // MM/DD/YY; a comma-separated file's as YYYYMMDD with its century.
  Fault read_header(Header& header);
  // Back to the first entry line (after read_header).
  void rewind();
  // The next entry line; at_end true (kNone) after the last one. Empty
  // lines of a comma-separated file are passed over.
  Fault next_line(Line& line, bool& at_end);
  // The number of the line or record the last call read or refused (the
  // header is line 1).
  int line_number() const { return line_number_; }
  const Header& header() const { return header_; }

 private:
  Fault read_text_line(std::string& line, bool& at_end);
  Fault read_fixed_record(Line& line, bool& at_end);

  ByteSource source_;
  Header header_;
  int64_t first_line_ = 0;     // offset of the first entry line
  int64_t offset_ = 0;         // of the next line or record
  int records_read_ = 0;       // fixed records: entry records read so far
  int line_number_ = 0;
  bool header_read_ = false;
};

// Reads the whole file through a reader: the header and every line, or the
// first fault (line_number names where).
struct Contents {
  Header header;
  std::vector<Line> lines;
  Fault fault = Fault::kNone;
  int line_number = 0;
};
Contents read_all(ByteSource source);

}  // namespace transfer
