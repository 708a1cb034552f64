// The transfer-file codec (transfer.h).
#include "modules/files/transfer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "lib/format.h"

namespace transfer {

namespace {

// The limit also covers the record count of a fixed file, which goes through the same parser, and
// so keeps it within an int.
constexpr double kLargestAmount = 999999999.99;

// A carriage return goes only from the end, where a line cut at its line feed leaves it.
std::string_view strip_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string cut(std::string_view s, size_t width) { return std::string(s.substr(0, width)); }

bool is_word_character(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// A fixed-width text of a record: up to its first zero, blanks at the end removed.
std::string record_text(std::span<const uint8_t> record, size_t at, size_t width) {
  const char* p = reinterpret_cast<const char*>(record.data() + at);
  std::string_view s(p, strnlen(p, width));
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// A count or amount field of a fixed record: blank is 0.
bool record_number(std::span<const uint8_t> record, size_t at, size_t width, double& value) {
  std::string text = record_text(record, at, width);
  if (strip_blanks(text).empty()) {
    value = 0;
    return true;
  }
  return parse_amount(text, value);
}

}  // namespace

// ---- Fields ----------------------------------------------------------------------

Fault split_fields(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  // Stripping the whole line also removes a carriage return, which after a closing quote would
  // otherwise count as a stray character and give kQuoteNotClosed.
  line = strip_blanks(line);
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string field;
    if (i < line.size() && line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          // A doubled quote inside quotes stands for one, so "6"" pipe" becomes 6" pipe.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        field += line[i++];
      }
      if (!closed) return Fault::kQuoteNotClosed;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i < line.size() && line[i] != ',') return Fault::kQuoteNotClosed;
    } else {
      size_t end = line.find(',', i);
      if (end == std::string_view::npos) end = line.size();
      field = std::string(strip_blanks(line.substr(i, end - i)));
      i = end;
    }
    fields.push_back(std::move(field));
    // The end is tested before the comma is skipped, so a line ending in a comma gets a last empty
    // field: a,b, gives three.
    if (i >= line.size()) break;
    ++i;   // the comma
  }
  return Fault::kNone;
}

std::string quote_field(std::string_view text) {
  // Only a comma or a quote makes quoting necessary; A"B becomes "A""B", which split_fields()
  // turns back into A"B.
  if (text.find_first_of(",\"") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

bool parse_amount(std::string_view text, double& value) {
  text = strip_blanks(text);
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0, point = 0;
  // The text is checked by hand first, so exponents, thousands separators and words such as inf
  // never reach from_chars: 1e5 and 1,234.00 are refused, +12.5 passes. A refused text leaves
  // value unchanged.
  for (size_t j = i; j < text.size(); ++j) {
    if (text[j] >= '0' && text[j] <= '9') {
      ++digits;
    } else if (text[j] == '.' && point == 0) {
      point = 1;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  // from_chars takes no "+" and reads "." whatever the locale.
  std::string_view number = text;
  if (number.front() == '+') number.remove_prefix(1);
  double x = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), x,
                                   std::chars_format::fixed);
  if (ec != std::errc() || end != number.data() + number.size()) return false;
  if (!std::isfinite(x) || std::fabs(x) > kLargestAmount) return false;
  value = x;
  return true;
}

std::string amount_text(double x) {
  x = round_to(x, 2);
  if (x == 0) x = 0;   // no "-0.00"
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0.00";
  return std::string(buffer, end);
}

bool valid_full_date(Date date) {
  if (date < 19800101 || date > 99991231) return false;
  // Turning the date into a day number and back finds days the calendar lacks: 20230230 cannot
  // come back as itself.
  return date_of_day(day_number(date)) == date;
}

// ---- Writing ----------------------------------------------------------------------

bool source_code_writable(std::string_view source) {
  std::string s = trim(source, 3);
  // read_header() refuses a source that is empty, too long or has a point, so such a code must not
  // be written.
  return !s.empty() && s.size() <= size_t(kSourceWidth) && s.find_first_of(",.") == std::string::npos;
}

std::string header_line(std::string_view source, std::string_view description, Date date) {
  std::string text = trim(description, 3);
  if (text.empty()) text = " ";
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, date);
  std::string date_digits = ec == std::errc() ? std::string(digits, end) : "0";
  // Dates are padded to eight characters; 0 becomes seven blanks and a 0, which read_header()
  // answers with kBadDate.
  if (date_digits.size() < 8) date_digits.insert(0, 8 - date_digits.size(), ' ');
  return quote_field(trim(source, 3)) + "," + quote_field(text) + "," + date_digits + "\r\n";
}

std::string entry_line(std::string_view account, std::string_view description, char side,
                       double amount) {
  return quote_field(trim(account, 3)) + "," + quote_field(trim(description, 3)) + "," +
         std::string(1, side) + "," + amount_text(amount) + "\r\n";
}

// ---- Reading ----------------------------------------------------------------------

ByteSource memory_source(std::span<const uint8_t> bytes) {
  // The function keeps the span, not the bytes, so the memory must outlive it. Reading at or past
  // the end succeeds with got at 0, which the readers take as the end; only a negative offset
  // fails.
  return [bytes](int64_t offset, std::span<uint8_t> buffer, size_t& got) {
    got = 0;
    if (offset < 0) return false;
    if (uint64_t(offset) >= bytes.size()) return true;
    got = std::min(buffer.size(), bytes.size() - size_t(offset));
    std::memcpy(buffer.data(), bytes.data() + offset, got);
    return true;
  };
}

Fault Reader::read_header(Header& header) {
  header = Header{};
  // The flag is set again only once the header is accepted, so next_line() refuses to read after a
  // failed header.
  header_read_ = false;
  line_number_ = 1;
  uint8_t record[kRecordBytes] = {};
  size_t got = 0;
  if (!source_(0, record, got)) return Fault::kReadFailed;
  // The first six bytes decide the format. A word character right after the mark makes it part of
  // a longer word, and the file is read as comma-separated.
  bool fixed = got >= 6 && std::memcmp(record, kFixedMark, 6) == 0 &&
               (got == 6 || !is_word_character(record[6]));
  if (fixed) {
    if (got < size_t(kRecordBytes)) return Fault::kShortFile;
    header.format = Format::kFixedRecord;
    header.source = kFixedSource;
    header.description = kFixedText;
    std::span<const uint8_t> r(record, kRecordBytes);
    double count = 0;
    // A blank count reads as 0 and so as already imported; a fraction or a negative count is
    // refused before the conversion to int.
    if (!record_number(r, kCountOffset, kCountWidth, count) || count != std::floor(count) || count < 0)
      return Fault::kBadNumber;
    if (count == 0) return Fault::kAlreadyImported;
    header.record_count = int(count);
    header.date = parse_date(record_text(r, 12, 8));
    if (header.date <= 0) return Fault::kBadDate;
    first_line_ = kRecordBytes;
  } else {
    offset_ = 0;
    std::string line;
    bool at_end = false;
    if (Fault f = read_text_line(line, at_end); f != Fault::kNone) return f;
    if (at_end) return Fault::kFieldMissing;
    std::vector<std::string> fields;
    if (Fault f = split_fields(line, fields); f != Fault::kNone) return f;
    if (fields.size() < 3 || fields[0].empty() || fields[2].empty()) return Fault::kFieldMissing;
    if (fields.size() > 3) return Fault::kTooManyFields;
    if (fields[0].size() > size_t(kSourceWidth) || fields[0].find('.') != std::string::npos)
      return Fault::kBadSource;
    header.format = Format::kCommaSeparated;
    header.source = fields[0];
    header.description = cut(fields[1], kHeaderTextWidth);
    const std::string& d = fields[2];
    // With exactly eight digits stoi can neither throw nor overflow, as 99999999 fits an int.
    if (d.size() != 8 || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return Fault::kBadDate;
    header.date = std::stoi(d);
    if (!valid_full_date(header.date)) return Fault::kBadDate;
    first_line_ = offset_;
  }
  header_ = header;
  header_read_ = true;
  rewind();
  return Fault::kNone;
}

void Reader::rewind() {
  offset_ = first_line_;
  records_read_ = 0;
  line_number_ = 1;
}

Fault Reader::read_text_line(std::string& line, bool& at_end) {
  at_end = false;
  // One byte more than a line may have is asked for, which tells a last line without a line feed
  // from one that is too long. The feed must lie within the first 80 bytes: 79 characters and the
  // feed pass, 80 and the feed do not.
  uint8_t buffer[kLineBytes + 1];
  size_t got = 0;
  if (!source_(offset_, std::span<uint8_t>(buffer, kLineBytes + 1), got)) return Fault::kReadFailed;
  if (got == 0) {
    at_end = true;
    return Fault::kNone;
  }
  size_t limit = std::min(got, size_t(kLineBytes));
  const uint8_t* feed = static_cast<const uint8_t*>(std::memchr(buffer, '\n', limit));
  if (feed == nullptr) {
    // No line feed in 80 bytes: the last line of the file, or too long.
    if (got > size_t(kLineBytes)) return Fault::kLineTooLong;
    line.assign(reinterpret_cast<const char*>(buffer), got);
    offset_ += int64_t(got);
    return Fault::kNone;
  }
  size_t length = size_t(feed - buffer);
  line.assign(reinterpret_cast<const char*>(buffer), length);
  offset_ += int64_t(length) + 1;
  // A control character right after the line feed belongs to it.
  uint8_t next = 0;
  if (length + 1 < got) {
    next = buffer[length + 1];
  } else {
    size_t one = 0;
    if (!source_(offset_, std::span<uint8_t>(&next, 1), one)) return Fault::kReadFailed;
    // At the end of the file next would still be 0 and count as a control character; the blank
    // keeps the offset where it is.
    if (one == 0) next = ' ';
  }
  if (next < 0x20 && next != '\n') offset_ += 1;
  return Fault::kNone;
}

Fault Reader::read_fixed_record(Line& line, bool& at_end) {
  at_end = false;
  // The header's count ends the reading, not the file's size, so bytes after the last counted
  // record are not looked at.
  if (records_read_ >= header_.record_count) {
    at_end = true;
    return Fault::kNone;
  }
  uint8_t record[kRecordBytes];
  size_t got = 0;
  if (!source_(offset_, record, got)) return Fault::kReadFailed;
  ++line_number_;
  if (got < size_t(kRecordBytes)) return Fault::kShortFile;
  offset_ += kRecordBytes;
  ++records_read_;
  std::span<const uint8_t> r(record, kRecordBytes);
  line = Line{};
  line.account = record_text(r, 8, 10);
  line.description = record_text(r, 23, 24);
  double debit = 0, credit = 0;
  if (!record_number(r, 53, 12, debit) || !record_number(r, 65, 12, credit)) return Fault::kBadNumber;
  // A debit that is not zero decides the side and the credit is then ignored; 0.00 and 250.00 give
  // 'C' with 250.00, and two blank fields give 'C' with 0.
  if (counts_as_zero(debit)) {
    line.side = 'C';
    line.amount = credit;
  } else {
    line.side = 'D';
    line.amount = debit;
  }
  if (strip_blanks(line.account).empty()) return Fault::kFieldMissing;
  return Fault::kNone;
}

Fault Reader::next_line(Line& line, bool& at_end) {
  at_end = false;
  if (!header_read_) return Fault::kFieldMissing;
  if (header_.format == Format::kFixedRecord) return read_fixed_record(line, at_end);
  std::string text;
  do {
    if (Fault f = read_text_line(text, at_end); f != Fault::kNone) {
      // Counting before the return makes line_number() name the line that failed. Blank lines are
      // counted too, so the number agrees with the file.
      ++line_number_;
      return f;
    }
    if (at_end) return Fault::kNone;
    ++line_number_;
  } while (strip_blanks(text).empty());
  std::vector<std::string> fields;
  if (Fault f = split_fields(text, fields); f != Fault::kNone) return f;
  if (fields.size() < 4 || fields[0].empty() || fields[2].empty() || fields[3].empty())
    return Fault::kFieldMissing;
  if (fields.size() > 4) return Fault::kTooManyFields;
  if (fields[0].size() > size_t(kAccountWidth)) return Fault::kBadAccount;
  line = Line{};
  line.account = fields[0];
  line.description = cut(fields[1], kLineTextWidth);
  // Only the first character is kept and its value is not judged here, so Debit gives 'D' and X
  // gives 'X'.
  line.side = fields[2][0];
  if (!parse_amount(fields[3], line.amount)) return Fault::kBadNumber;
  return Fault::kNone;
}

Contents read_all(ByteSource source) {
  Contents c;
  Reader reader(std::move(source));
  c.fault = reader.read_header(c.header);
  if (c.fault == Fault::kNone) {
    while (true) {
      Line line;
      bool at_end = false;
      c.fault = reader.next_line(line, at_end);
      if (c.fault != Fault::kNone || at_end) break;
      c.lines.push_back(std::move(line));
    }
    // A header without lines is a fault here, while lines read before a fault stay in the result.
    if (c.fault == Fault::kNone && c.lines.empty()) c.fault = Fault::kNoLines;
  }
  c.line_number = reader.line_number();
  return c;
}

}  // namespace transfer
