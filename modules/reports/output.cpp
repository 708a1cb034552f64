// The report output engine (see output.h for its invariants).
#include "modules/reports/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lib/dates.h"
#include "lib/format.h"
#include "lib/general.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "platform/clock.h"

namespace reports {

namespace {

constexpr char kFormFeed = '\f';
constexpr char kEndOfFile = 26;
// Marks the first filler line after a page in a view record; write_line stores it and
// decode_view_line looks for it in the same byte.
constexpr uint8_t kPageEndMark = 12;
constexpr int kViewNameTries = 25;
constexpr int kViewPageSize = 4096;
constexpr int kCodeNormal = 18;
constexpr int kCodeCondensed = 15;
constexpr int kStatusAcceleratedRefused = 47;
constexpr size_t kFileBufferSize = 64 * 1024;

std::string trimmed(std::string_view text) { return trim(text, 3); }

// A number set on the item wins over the record. Total lines depend on this, because
// print_total_block passes an empty record, from which stored_number would give 0.
double item_number(const PrintItem& item, std::span<const uint8_t> record) {
  if (item.number) return *item.number;
  return stored_number(record, item.record_offset, item.storage_width, item.type == kItemFloat);
}

std::string item_text(const PrintItem& item, std::span<const uint8_t> record) {
  if (item.text) return *item.text;
  return stored_text(record, item.record_offset, item.storage_width);
}

// A number format without its "F": reports show every decimal.
std::string print_format(std::string_view format) {
  std::string out;
  // Only an F after the percent sign goes; one in the prefix stays, so "Fr %F9.2f" becomes "Fr
  // %9.2f". A format without a percent sign is returned unchanged.
  size_t percent = format.find('%');
  for (size_t i = 0; i < format.size(); ++i)
    if (!(format[i] == 'F' && percent != std::string_view::npos && i > percent)) out += format[i];
  return out;
}

// Commas before every group of three digits of the integer part; leading
// blanks make the room where there are some.
std::string with_thousands(const std::string& text) {
  // Works on the first run of digits only. "   1234567.50" has 3 leading blanks and needs 2
  // commas, so 2 blanks go and " 1,234,567.50" keeps its length. With too few blanks the text
  // grows by the commas left over. Asterisks hold no digit and come back unchanged.
  size_t first = text.find_first_of("0123456789");
  if (first == std::string::npos) return text;
  size_t end = first;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  std::string digits = text.substr(first, end - first);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  std::string head = text.substr(0, first);
  size_t added = grouped.size() - digits.size();
  size_t blanks = 0;
  while (blanks < head.size() && head[blanks] == ' ') ++blanks;
  head.erase(0, std::min(blanks, added));
  return head + grouped + text.substr(end);
}

// Only 2 and 3 divide; scale 0 and other values leave the amount as it is.
double scaled(double value, int scale) {
  if (scale == 2) return value / 100.0;
  if (scale == 3) return value / 1000.0;
  return value;
}

// The prefix, then the text and blanks to exactly `width`; or the text
// right-aligned after the blanks.
std::string fit_text(std::string_view text, int width, bool left, std::string_view prefix = {}) {
  // Text longer than the width loses its end, and a negative width gives the prefix alone. The
  // prefix is not counted in the width, so callers with a fixed column subtract it first, as
  // item_print_text does.
  width = std::max(width, 0);
  text = text.substr(0, static_cast<size_t>(width));
  size_t pad = static_cast<size_t>(width) - text.size();
  std::string out;
  out.reserve(prefix.size() + static_cast<size_t>(width));
  out.append(prefix);
  if (!left) out.append(pad, ' ');
  out.append(text);
  if (left) out.append(pad, ' ');
  return out;
}

// What "%.*f" prints of a value already rounded to `decimals` places,
// written from the whole number of its last places (exact below 2^51),
// without the minus of a value that rounds to zero. 0 when the value is not
// finite or too large for that; printf prints it then. `out` holds 24 bytes.
size_t fixed_text(double rounded, int decimals, char* out) {
  if (decimals < 0 || decimals > 15 || !std::isfinite(rounded)) return 0;
  double places = rounded * power_of_ten(decimals);
  // Below this limit the whole number has at most 16 digits, so with sign and point the text stays
  // within the caller's 24 bytes.
  if (std::fabs(places) >= 0x1p51) return 0;
  long long whole = std::llround(places);
  unsigned long long left = static_cast<unsigned long long>(whole < 0 ? -whole : whole);
  char digits[24];
  int count = 0;
  // Digits come out last first, and the body runs once even for 0. With 2 decimals, 0.05 gives the
  // whole number 5, padded to three digits and written as "0.05"; -12.5 gives 1250 and is written
  // as "-12.50".
  do {
    digits[count++] = static_cast<char>('0' + left % 10);
    left /= 10;
  } while (left != 0);
  while (count < decimals + 1) digits[count++] = '0';
  size_t at = 0;
  // The sign is taken from the whole number, not from the value, so a small negative that became 0
  // gets no minus.
  if (whole < 0) out[at++] = '-';
  for (int i = count - 1; i >= 0; --i) {
    out[at++] = digits[i];
    if (i == decimals && decimals > 0) out[at++] = '.';
  }
  return at;
}

// What can go into a line: code page 437 characters, never a control code
// that a printer or terminal would act on.
char printable(char c) {
  // The cast matters where char is signed: without it, codes from 128 up would be negative, fall
  // below 32 and turn into blanks.
  unsigned char u = static_cast<unsigned char>(c);
  return (u < 32 || u == 127 || u == 255) ? ' ' : c;
}

std::string quoted(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    // A quote inside the text is doubled so that a reader of the export does not take it for the
    // end of the field: with ' as quote, O'Neil becomes 'O''Neil'.
    if (c == quote) out += quote;
    out += printable(c);
  }
  out += quote;
  return out;
}

std::string view_name_candidate(int attempt) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // The attempt number is mixed in so that a retry within the same clock tick starts from another
  // seed.
  uint32_t seed = static_cast<uint32_t>(::getpid()) * 2654435761u ^
                  static_cast<uint32_t>(plat::bios_ticks()) ^ static_cast<uint32_t>(attempt * 40503);
  std::string name = "VF";
  for (int i = 0; i < 6; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The upper bits are used because the low bits of this kind of generator repeat in short
    // cycles.
    name += kLetters[(seed >> 16) % 36];
  }
  return name + ".db";
}

int create_view_file(const std::string& path, int record_length) {
  uint8_t spec[kFileSpecSize + kSegSpecSize] = {};
  put_u16(spec + kSpecRecordLength, record_length);
  put_u16(spec + kSpecPageSize, kViewPageSize);
  put_u16(spec + kSpecKeyCount, 1);
  uint8_t* seg = spec + kFileSpecSize;
  // The only key is the line number in the first four bytes of the record, where write_line puts
  // it. Positions count from 1 here, while write_line's offset counts from 0.
  put_u16(seg + kSegPosition, 1);
  put_u16(seg + kSegLength, 4);
  put_u16(seg + kSegFlags, kKeyBinary);
  // The path must be shorter than the key buffer, so that at least one zero byte is left to end
  // it.
  if (path.size() >= static_cast<size_t>(kKeyBufferLength)) return kStatusInvalidFileName;
  uint8_t key[kKeyBufferLength] = {};
  std::memcpy(key, path.data(), path.size());
  uint8_t pos_block[kPositionBlockSize] = {};
  uint16_t length = sizeof spec;
  // An existing file is refused rather than replaced; open_view_file relies on that status to try
  // another name.
  return record_manager_call(kOpCreate, pos_block, spec, length, key, kCreateNoReplace);
}

}  // namespace

// ---- Record values -------------------------------------------------------------------

std::string stored_text(std::span<const uint8_t> record, int offset, int width) {
  // A field that starts outside the record gives an empty text, and one that runs past its end is
  // cut there. The text also stops at the first zero byte, so a field filled to its full width
  // needs no terminator.
  if (offset < 0 || width <= 0 || static_cast<size_t>(offset) >= record.size()) return {};
  const uint8_t* start = record.data() + offset;
  size_t length = std::min(record.size() - static_cast<size_t>(offset), static_cast<size_t>(width));
  if (const void* end = std::memchr(start, 0, length)) length = static_cast<size_t>(static_cast<const uint8_t*>(end) - start);
  return std::string(reinterpret_cast<const char*>(start), length);
}

double stored_number(std::span<const uint8_t> record, int offset, int width, bool floating) {
  // Unlike a text, a number must lie wholly within the record; a partly covered one gives 0
  // instead of a value made from some of its bytes.
  if (offset < 0 || width <= 0 || static_cast<size_t>(offset) + width > record.size()) return 0.0;
  const uint8_t* p = record.data() + offset;
  switch (width) {
    // One byte is read unsigned (0 to 255), while two and four bytes are signed.
    case 1: return p[0];
    case 2: return get_i16(p);
    case 4:
      if (floating) {
        float f;
        uint32_t bits = get_u32(p);
        std::memcpy(&f, &bits, 4);
        // Infinities and NaN become 0, since a single one added to a total would spoil the whole
        // total.
        return std::isfinite(f) ? f : 0.0;
      }
      return get_i32(p);
    case 8: {
      // The low half is stored first. The bits are copied with memcpy because reading them through
      // a double pointer would break the aliasing and alignment rules.
      uint64_t bits = uint64_t(get_u32(p)) | uint64_t(get_u32(p + 4)) << 32;
      double d;
      std::memcpy(&d, &bits, 8);
      return std::isfinite(d) ? d : 0.0;
    }
    default: return 0.0;
  }
}

// ---- Printer entries ---------------------------------------------------------------

plat::Port PrinterEntry::port() const {
  // Bits 13 and 14 give the number within a group, with 3 taken as 2, and bit 15 selects the
  // second group of three. For 0xA000 the number is 1 and the top bit is set, which gives port
  // value 4.
  int number = (port_word >> 13) & 3;
  if (number > 2) number = 2;
  return static_cast<plat::Port>((port_word & 0x8000 ? 3 : 0) + number);
}

PrinterEntry decode_printer_entry(std::span<const uint8_t> e) {
  PrinterEntry p;
  // An entry that is too short gives a default PrinterEntry, whose fields were never read from the
  // data.
  if (e.size() < static_cast<size_t>(kPrinterEntrySize)) return p;
  p.name = trimmed(stored_text(e, 0, 15));
  p.lines_per_page = get_i16(e, 15);
  for (int i = 0; i < kPrinterCodes; ++i) {
    // The two code arrays start at 17 and 41 and the port word at 65, which leaves 24 bytes, or
    // twelve words, for each array. A larger kPrinterCodes would make them overlap.
    p.normal_codes[i] = static_cast<uint16_t>(get_i16(e, 17 + 2 * i));
    p.condensed_codes[i] = static_cast<uint16_t>(get_i16(e, 41 + 2 * i));
  }
  p.port_word = static_cast<uint16_t>(get_i16(e, 65));
  return p;
}

std::vector<PrinterEntry> configured_printers(std::span<const uint8_t> settings) {
  std::vector<PrinterEntry> out;
  for (int i = 0; i < kPrinterEntries; ++i) {
    size_t at = static_cast<size_t>(i) * kPrinterEntrySize;
    if (at + kPrinterEntrySize > settings.size()) break;
    PrinterEntry p = decode_printer_entry(settings.subspan(at, kPrinterEntrySize));
    // Entries without a name are left out, so an index into the result is not the entry's slot
    // number in the settings.
    if (!p.name.empty()) out.push_back(p);
  }
  return out;
}

// ---- Headings --------------------------------------------------------------------------

int read_standard_heading(HeadingData& heading) {
  // Cleared before the read, so after a non-zero status the caller holds a default heading and not
  // the previous one.
  heading = HeadingData{};
  CompanyRecord company{};
  if (int status = get_setting_record(kKindCompany, company.data(), kCompanyLength); status != 0)
    return status;
  using Co = rec::Company;
  int n = 0;
  for (const auto& field : {Co::caName, Co::caAddress1, Co::caAddress2, Co::caAddress3}) {
    std::string line = trimmed(stored_text(company, field.offset, field.width));
    // Empty lines are closed up: when the first address line is blank, the second one moves to
    // lines[1] and the blank ends up at the bottom.
    if (!line.empty()) heading.lines[n++] = line;
  }
  return 0;
}

HeadingData own_heading(const HeadingRecord& record) {
  HeadingData h;
  h.own = true;
  // Only the stored value 2 turns the date or the page number off; any other value, 0 included,
  // prints it.
  h.print_date = record.cPrintDate != 2;
  h.print_page = record.cPrintPage != 2;
  // strnlen stops at the field's width because a completely filled field may have no terminating
  // zero. Empty lines keep their place here, unlike in the standard heading.
  for (int i = 0; i < 4; ++i) h.lines[i] = trimmed(std::string_view(record.caLines[i], strnlen(record.caLines[i], 31)));
  h.lines[4] = trimmed(std::string_view(record.caLine5, strnlen(record.caLine5, 40)));
  return h;
}

// ---- Values ------------------------------------------------------------------------------

const FieldFormat& PrintItem::parsed() const {
  // The parsed form is cached because the same item is printed for record after record. Comparing
  // with the format it came from makes a changed format take effect at the next call.
  if (!parsed_ready_ || parsed_of_ != format) {
    parse_format(print_format(format), parsed_);
    parsed_of_ = format;
    parsed_ready_ = true;
  }
  return parsed_;
}

// Parses the format on every call; print items go through the overload below with their cached
// format.
std::string format_value(std::string_view format, double value, int scale, bool thousands) {
  FieldFormat f;
  parse_format(print_format(format), f);
  return format_value(f, value, scale, thousands);
}

// A number through a parsed format, as format_number shows it: the prefix,
// then the digits aligned in the format's width (one more place for the
// sign of a signed format); asterisks when the integer part does not fit.
std::string format_value(const FieldFormat& f, double value, int scale, bool thousands) {
  value = scaled(value, scale);
  int width = f.width + (f.numeric && f.is_signed ? 1 : 0);
  std::string text;
  // These formats show the value as a whole number, right-aligned. A prefix is not printed here;
  // without a picture it only widens the field.
  if (!f.numeric || f.picture) {
    width = f.picture ? f.width : width + static_cast<int>(f.prefix.size());
    text = fit_text(number_text(round_to(value, 0), 0), width, false);
  } else {
    int decimals = f.value_type == 'f' ? f.decimals : 0;
    char body[400];   // the longest double with 15 decimals fits
    // Rounding comes first, so that fixed_text and the snprintf fallback both start from the same
    // rounded value.
    double rounded = round_to(value, decimals);
    int n = static_cast<int>(fixed_text(rounded, decimals, body));
    if (n == 0) n = std::snprintf(body, sizeof body, "%.*f", decimals, rounded);
    // If snprintf fails or would overflow the buffer, the body is taken as empty and the field
    // prints as blanks.
    std::string_view b(body, n > 0 && n < static_cast<int>(sizeof body) ? n : 0);
    // Takes the minus off a zero that came from snprintf, such as "-0.00"; "-0.05" has another
    // digit and keeps it. fixed_text never writes such a zero.
    if (b == "-0" || (b.substr(0, 2) == "-0" && b.find_first_of("123456789") == std::string_view::npos))
      b.remove_prefix(1);
    // A number that is too wide is replaced by asterisks, since cutting off digits would print a
    // wrong amount that looks right.
    if (static_cast<int>(b.size()) > width) text = f.prefix + std::string(std::max(width, 0), '*');
    else text = fit_text(b, width, f.left, f.prefix);
  }
  // The width was checked without the commas, which are added last and use up the blanks in front.
  return thousands ? with_thousands(text) : text;
}

std::string item_print_text(const PrintItem& item, std::span<const uint8_t> record) {
  std::string text;
  if (item.is_numeric()) {
    text = format_value(item.parsed(), item_number(item, record), item.scale, item.thousands);
  } else if (item.type == kItemDate) {
    // A date is a four-byte whole number, taken from the item when it has one and otherwise from
    // the record.
    Date d = item.number ? static_cast<Date>(*item.number)
                         : static_cast<Date>(stored_number(record, item.record_offset, 4, false));
    text = fit_text(date_text(d), item.width, true);
  } else {
    // For texts the item's width includes the prefix, so the text gets what is left. Characters
    // and pictures are left-aligned whatever the format says.
    const FieldFormat& f = item.parsed();
    text = fit_text(item_text(item, record), item.width - static_cast<int>(f.prefix.size()),
                    f.left || item.type == kItemChar || f.picture, f.prefix);
  }
  for (char& c : text) c = printable(c);
  return text;
}

std::string item_export_text(const PrintItem& item, std::span<const uint8_t> record, char quote) {
  if (item.type == kItemDate) {
    Date d = item.number ? static_cast<Date>(*item.number)
                         : static_cast<Date>(stored_number(record, item.record_offset, 4, false));
    // Exported values carry no padding, format prefix or commas. Dates and texts are quoted and
    // numbers are not.
    return quoted(trim(date_text(d), 2), quote);
  }
  if (!item.is_numeric()) return quoted(trim(item_text(item, record), 2), quote);
  double value = scaled(item_number(item, record), item.scale);
  // Whole-number items are cut after scaling, not rounded: 1999 in thousands is 1.999 and exports
  // as 1.
  if (item.type == kItemShort || item.type == kItemLong) return number_text(std::trunc(value), 0);
  const FieldFormat& f = item.parsed();
  int decimals = f.numeric && f.value_type == 'f' ? f.decimals : 0;
  return number_text(round_to(value, decimals), decimals);
}

// ---- The engine --------------------------------------------------------------------------

OutputEngine::OutputEngine() { std::memset(line_, ' ', kLineBufferSize); }

OutputEngine::~OutputEngine() {
  // An engine that is destroyed while still open counts as abandoned: the target file is not
  // replaced and the viewer is not called.
  if (open_) close_destination(false);
}

int OutputEngine::open(const OutputSettings& settings, const OutputRequest& request) {
  settings_ = settings;
  settings_.line_width = settings.print_mode == 2 ? kCondensedWidth : kNormalWidth;
  // std::clamp requires page_length to be at least 1. The page number is not reset here; it goes
  // on from the value in the caller's settings.
  settings_.lines_per_page = std::clamp(request.lines_per_page, 1, settings_.page_length);
  request_ = request;
  date_text_ = "Date : " + date_text(g_today ? g_today : today());
  time_text_ = "Time : " + time_text(false);
  failure_ = 0;
  lines_on_page_ = 0;
  view_line_ = 0;
  line_started_ = printed_ = viewed_ = false;
  int status = 0;
  switch (request.destination) {
    case Destination::kScreen: status = open_view_file(); break;
    case Destination::kPrinter: status = open_printer(); break;
    case Destination::kText:
    case Destination::kExport: status = open_file(); break;
  }
  // Only a zero status opens the engine; until then write_line and write_bytes put nothing out.
  // The status is a record manager code for the screen and one of the kOutput codes for printer
  // and files.
  open_ = status == 0;
  return status;
}

std::string view_directory() {
  std::string dir;
  // A relative XDG_CACHE_HOME is ignored, as the XDG convention asks, because it would depend on
  // the working directory. HOME comes next, and last a directory under /tmp with the user id in
  // its name, so that users do not share one.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
    dir = std::string(cache) + "/tlv4";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    ::mkdir((std::string(home) + "/.cache").c_str(), 0700);
    dir = std::string(home) + "/.cache/tlv4";
  } else {
    dir = "/tmp/tlv4-" + std::to_string(::getuid());
  }
  ::mkdir(dir.c_str(), 0700);
  // The results of mkdir are not checked: a directory that already exists is the normal case, and
  // one that could not be made shows up when open_view_file creates its file.
  return dir;
}

int OutputEngine::open_view_file() {
  view_length_ = settings_.line_width <= 100 ? kViewNarrowLength : kViewWideLength;
  std::string dir = view_directory();
  int status = kStatusFileExists;
  // Only a name that is already taken leads to another try; any other status ends the loop and is
  // returned.
  for (int attempt = 0; attempt < kViewNameTries && status == kStatusFileExists; ++attempt) {
    view_path_ = dir + "/" + view_name_candidate(attempt);
    status = create_view_file(view_path_, view_length_);
  }
  if (status == 0) {
    // Accelerated access is tried first; if that mode is refused, the file is opened normally.
    status = ::open_file(view_handle_, view_path_, view_length_, kOpenAccelerated, 0);
    if (status == kStatusAcceleratedRefused)
      status = ::open_file(view_handle_, view_path_, view_length_, kOpenNormal, 0);
    // The file was created by this call, so it is removed when it cannot be opened.
    if (status != 0) plat::delete_file(view_path_);
  }
  if (status != 0) {
    view_handle_ = 0;
    view_path_.clear();
  }
  return status;
}

int OutputEngine::open_printer() {
  // Ports from kCom1 up are serial; this only decides which message the caller gets for the same
  // failure.
  bool serial = request_.port >= plat::Port::kCom1;
  std::string company = company_directory();
  if (printer_.open(request_.port, company) != 0)
    return serial ? kOutputSerialNoAnswer : kOutputPrinterNotReady;
  // The set-up codes go out before the first line. Only the low byte of each word is sent, and
  // words whose low byte is zero are skipped.
  std::string codes;
  if (request_.has_printer) {
    const uint16_t* words = settings_.print_mode == 2 ? request_.printer.condensed_codes
                                                      : request_.printer.normal_codes;
    for (int i = 0; i < kPrinterCodes; ++i)
      if (words[i] & 0xFF) codes += static_cast<char>(words[i] & 0xFF);
  } else {
    codes += static_cast<char>(settings_.print_mode == 2 ? kCodeCondensed : kCodeNormal);
  }
  if (printer_.write(codes) != 0) {
    // Closed here because open_ stays false after a failure, so the destructor would not call
    // close_destination.
    printer_.close();
    return serial ? kOutputSerialFailed : kOutputPrinterNotReady;
  }
  return 0;
}

int OutputEngine::open_file() {
  // A temporary file beside the target, renamed over it at the end.
  std::string target = request_.file_path;
  // The separator stays with the directory; a bare file name gives an empty directory and so the
  // current one. Keeping both files in one directory lets the final rename avoid a copy between
  // file systems.
  size_t cut = target.find_last_of("\\/:");
  std::string dir = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[16];
    // 7919 shares no factor with 10000, so the 100 attempts give 100 different names: process 1234
    // tries 1234, then 9153, then 7072.
    std::snprintf(name, sizeof name, "~TLV%04d.TMP",
                  static_cast<int>((::getpid() + attempt * 7919) % 10000));
    temp_path_ = dir + name;
    int status = file_.create_new(temp_path_);
    if (status == 0) return 0;
    if (status != plat::kErrFileExists) break;
  }
  temp_path_.clear();
  return kOutputCannotCreate;
}

void OutputEngine::close_destination(bool keep) {
  // From here on write_bytes refuses output, so the printer ending below is written directly to
  // printer_; flush_file does not look at open_ and still works.
  open_ = false;
  if (printer_.is_open()) {
    // An abandoned print still ejects its started page and sends the end mark. For a kept one,
    // finish() has already sent the mark.
    if (!keep && printed_ && !failed()) {
      std::string end(1, kFormFeed);
      end += kEndOfFile;
      printer_.write(end);
    }
    if (printer_.close() != 0 && keep && !failed())
      fail(request_.port >= plat::Port::kCom1 ? kOutputSerialFailed : kOutputWriteFailed);
  }
  if (file_.is_open()) {
    if (keep) flush_file();
    file_buffer_.clear();
    bool ok = file_.commit() == 0;
    // close() stands first in the condition so that it runs even when the commit failed.
    ok = file_.close() == 0 && ok;
    if (!ok && keep && !failed()) fail(kOutputWriteFailed);
    // The target is replaced only when everything was written and closed without error; otherwise
    // an earlier file of that name stays as it was.
    if (keep && !failed()) {
      if (plat::replace_file(temp_path_, request_.file_path) != 0) fail(kOutputWriteFailed);
    }
    // After a successful rename the temporary file is gone; it is still there when the run was
    // abandoned or failed.
    if (!temp_path_.empty() && plat::file_exists(temp_path_)) plat::delete_file(temp_path_);
    temp_path_.clear();
  }
  if (view_handle_) {
    ::close_file(view_handle_);
    view_handle_ = 0;
    // The view file lasts only as long as the engine is open, so the viewer must have returned
    // before this point.
    plat::delete_file(view_path_);
    view_path_.clear();
  }
}

void OutputEngine::fail(int message) {
  // The first failure is kept, since later ones are often only its consequences.
  if (failure_ == 0) failure_ = message;
}

// ---- Lines ----------------------------------------------------------------------------------

int OutputEngine::put_text(std::string_view text, int position, int line_feeds) {
  int result = 0;
  int width = settings_.line_width;
  // A negative position centres the text: 20 characters on an 80-column line start at 30. Text
  // wider than the line starts at 0.
  if (position < 0) position = std::max(0, (width - static_cast<int>(text.size())) / 2);
  // Text that would run past the last position is refused whole, not cut. The line feeds below
  // still happen, so the page layout does not shift.
  if (position + static_cast<int>(text.size()) > kLastLinePosition + 1) {
    result = -1;
  } else {
    for (size_t i = 0; i < text.size(); ++i) line_[position + i] = printable(text[i]);
    // Marks a line as waiting in the buffer; end_page and finish write it out before they close
    // the page or the run.
    if (!text.empty()) line_started_ = true;
  }
  for (int i = 0; i < line_feeds; ++i) line_end();
  return result;
}

void OutputEngine::end_lines(int count) {
  for (int i = 0; i < std::max(count, 1); ++i) line_end();
}

void OutputEngine::line_end() {
  // An export has no use for the line buffer, as its lines go straight to write_line. Whatever was
  // put there is dropped when the buffer is blanked.
  if (request_.destination != Destination::kExport) write_line(line_, false, 0);
  std::memset(line_, ' ', kLineBufferSize);
  line_started_ = false;
}

void OutputEngine::write_line(std::string_view buffer, bool page_end_mark, int fillers) {
  // Counted before the failure check, so the page count goes on in the same way after a write
  // error.
  ++lines_on_page_;
  if (failed() || !open_) return;
  int width = settings_.line_width;
  switch (request_.destination) {
    case Destination::kScreen: {
      std::vector<uint8_t> record(view_length_, 0);
      // View lines are numbered from 1 without gaps, so reading by key returns them in the order
      // they were printed.
      put_i32(record.data(), ++view_line_);
      std::memcpy(record.data() + 4, buffer.data(), std::min<size_t>(width, buffer.size()));
      // The last three bytes are the page-end mark, the filler count and a byte that stays zero;
      // decode_view_line reads the same layout.
      int mark_at = view_length_ - 3;
      record[mark_at] = page_end_mark ? kPageEndMark : 0;
      record[mark_at + 1] = static_cast<uint8_t>(std::clamp(fillers, 0, 255));
      uint8_t key[4] = {};
      if (::write_record(view_length_, record.data(), key, view_handle_, kOpInsert) != 0)
        fail(kOutputWriteFailed);
      else
        viewed_ = true;
      return;
    }
    case Destination::kText:
      write_bytes(buffer.substr(0, width + 1));
      write_bytes("\r\n");
      return;
    case Destination::kPrinter:
      write_bytes(std::string(buffer.substr(0, width)) + "\r\n");
      return;
    case Destination::kExport:
      // Export lines are written at full length; the line width limits only the other
      // destinations.
      write_bytes(std::string(buffer) + "\r\n");
      return;
  }
}

void OutputEngine::write_bytes(std::string_view bytes) {
  if (failed() || !open_) return;
  if (request_.destination == Destination::kPrinter) {
    if (printer_.write(bytes) != 0)
      fail(request_.port >= plat::Port::kCom1 ? kOutputSerialFailed : kOutputWriteFailed);
    else
      printed_ = true;
    return;
  }
  // File output is collected and written in blocks of at least 64 KB, so a full disk may be
  // noticed many lines after the one that caused it.
  file_buffer_ += bytes;
  printed_ = true;
  if (file_buffer_.size() >= kFileBufferSize) flush_file();
}

void OutputEngine::flush_file() {
  if (file_buffer_.empty() || !file_.is_open()) return;
  if (!failed()) {
    size_t done = 0;
    auto data = std::span(reinterpret_cast<const uint8_t*>(file_buffer_.data()), file_buffer_.size());
    // A short write counts as a failure too. The buffer is emptied in either case, so it does not
    // keep growing after an error.
    if (file_.write(data, done) != 0 || done != file_buffer_.size()) fail(kOutputWriteFailed);
  }
  file_buffer_.clear();
}

void OutputEngine::print_line(std::span<const PrintItem> items, std::span<const uint8_t> record) {
  if (request_.destination == Destination::kExport) {
    std::string line;
    for (const PrintItem& item : items) {
      // Only skip keeps an item out of an export; one with a negative position is exported
      // although it is not printed.
      if (item.skip) continue;
      line += item_export_text(item, record, request_.quote);
      line += request_.separator;
    }
    // Removes the separator after the last field. When all items are skipped, an empty line is
    // written.
    if (!line.empty()) line.pop_back();
    write_line(line, false, 0);
    return;
  }
  for (const PrintItem& item : items) {
    if (item.skip || item.position < 0) continue;
    put_text(item_print_text(item, record), item.position, 0);
  }
  line_end();
}

void OutputEngine::print_rule(std::span<const PrintItem> items, char character) {
  for (const PrintItem& item : items) {
    if (item.skip || item.position < 0) continue;
    put_text(std::string(item.width, character), item.position, 0);
  }
  line_end();
}

void OutputEngine::print_total_block(std::span<const PrintItem> totals, std::string_view text,
                                     char rule_before, char rule_after, int text_position,
                                     int blank_lines_after) {
  if (request_.destination == Destination::kExport) {
    std::string line;
    // The caption becomes a quoted first field, present only when it has a position. Rules and
    // blank lines are left out of exports.
    if (text_position >= 0) line += quoted(trimmed(text), request_.quote) + request_.separator;
    for (const PrintItem& item : totals) {
      if (item.skip) continue;
      line += item_export_text(item, {}, request_.quote);
      line += request_.separator;
    }
    if (!line.empty()) line.pop_back();
    write_line(line, false, 0);
    return;
  }
  if (rule_before) print_rule(totals, rule_before);
  // The caption must be put before print_line, which adds the totals to the same line buffer and
  // then ends the line.
  if (text_position >= 0) put_text(text, text_position, 0);
  print_line(totals, {});
  if (rule_after) print_rule(totals, rule_after);
  for (int i = 0; i < blank_lines_after; ++i) line_end();
}

void OutputEngine::end_page() {
  if (request_.destination == Destination::kExport) return;
  if (line_started_) line_end();
  if (request_.destination == Destination::kPrinter) {
    write_bytes(std::string(1, kFormFeed));
  } else {
    // With a page length of 66 and 60 lines used there are 6 fillers. The first carries the
    // page-end mark and the count 5, so print_view_file sends a form feed for it and skips the
    // other 5. A full page gets no filler and no mark.
    int fillers = settings_.page_length - lines_on_page_;
    std::string blank(kLineBufferSize, ' ');
    for (int i = 0; i < fillers; ++i) write_line(blank, i == 0, i == 0 ? fillers - 1 : 0);
  }
  ++settings_.page_number;
  // Reset after the fillers, because write_line counted them as well.
  lines_on_page_ = 0;
}

void OutputEngine::page_heading(const HeadingData& h) {
  if (request_.destination == Destination::kExport) return;
  const int width = settings_.line_width;
  const std::string page = "Page no. " + std::to_string(settings_.page_number);
  // The standard heading takes 9 lines with these three, the report's own heading 11. A change
  // here alters the room left on the page for records.
  end_lines(3);
  if (!h.own) {
    put_text(date_text_, 1, 0);
    put_text(h.lines[0], -1, 0);
    put_text(page, width - 18, 1);
    put_text(time_text_, 1, 0);
    put_text(h.lines[1], -1, 1);
    put_text(h.lines[2], -1, 1);
    put_text(h.lines[3], -1, 3);
    return;
  }
  if (h.print_date) put_text(date_text_, 1, 0);
  put_text(h.lines[0], -1, 0);
  if (h.print_page) put_text(page, width - 12, 0);
  line_end();
  if (h.print_date) put_text(time_text_, 1, 0);
  put_text(h.lines[1], -1, 1);
  put_text(h.lines[2], -1, 1);
  put_text(h.lines[3], -1, 2);
  put_text(h.lines[4], -1, 3);
}

int OutputEngine::finish() {
  // A second call, or one after a failed open, writes nothing and returns the recorded failure.
  if (!open_) return failure_;
  if (line_started_) line_end();
  if (request_.destination == Destination::kPrinter && !failed()) {
    std::string end;
    end += kEndOfFile;
    write_bytes(end);
  }
  // The viewer must run before close_destination, which closes and deletes the view file. It is
  // not called after a failure or when no line was stored.
  if (request_.destination == Destination::kScreen && viewed_ && viewer_ && !failed())
    viewer_(view_handle_, view_length_);
  close_destination(true);
  return failure_;
}

void OutputEngine::discard() {
  if (!open_) return;
  // An abandoned screen run still shows the lines stored so far, even after a write failure.
  if (request_.destination == Destination::kScreen && viewed_ && viewer_)
    viewer_(view_handle_, view_length_);
  close_destination(false);
}

// ---- The view file ----------------------------------------------------------------------------

ViewLine decode_view_line(std::span<const uint8_t> record) {
  ViewLine v;
  // Eight bytes are the least that hold the line number, one character and the three closing
  // bytes; a shorter record gives a default ViewLine.
  if (record.size() < 8) return v;
  v.number = get_i32(record, 0);
  int mark_at = static_cast<int>(record.size()) - 3;
  v.text = stored_text(record, 4, mark_at - 4);
  v.page_end = record[mark_at] == kPageEndMark;
  v.fillers = record[mark_at + 1];
  return v;
}

int print_view_file(int view_handle, int record_length, const OutputRequest& request,
                    int print_mode, std::string_view company_dir,
                    const std::function<bool()>& stop) {
  plat::PrinterSink sink;
  bool serial = request.port >= plat::Port::kCom1;
  if (sink.open(request.port, company_dir) != 0)
    return serial ? kOutputSerialNoAnswer : kOutputPrinterNotReady;
  const int failure = serial ? kOutputSerialFailed : kOutputWriteFailed;
  std::string codes;
  if (request.has_printer) {
    const uint16_t* words = print_mode == 2 ? request.printer.condensed_codes : request.printer.normal_codes;
    for (int i = 0; i < kPrinterCodes; ++i)
      if (words[i] & 0xFF) codes += static_cast<char>(words[i] & 0xFF);
  } else {
    codes += static_cast<char>(print_mode == 2 ? kCodeCondensed : kCodeNormal);
  }
  if (sink.write(codes) != 0) return failure;
  std::vector<uint8_t> record(record_length, 0);
  uint8_t key[4] = {};
  bool last_form_feed = false;
  int skip = 0;
  for (int status = ::read_record(record_length, record.data(), key, view_handle, kOpGetFirst);
       status == 0;
       status = ::read_record(record_length, record.data(), key, view_handle, kOpGetNext)) {
    // Stopping leaves only the loop, so the page is still ejected and the end mark still sent.
    if (stop && stop()) break;
    ViewLine line = decode_view_line(record);
    // These are the blank fillers after a page-end mark; the form feed has already moved the paper
    // past them.
    if (skip > 0) {
      --skip;
      continue;
    }
    std::string out;
    if (line.page_end) {
      out = std::string(1, kFormFeed);
      skip = line.fillers;
      last_form_feed = true;
    } else {
      out = line.text + "\r\n";
      last_form_feed = false;
    }
    if (sink.write(out) != 0) return failure;
  }
  std::string end;
  // When the last thing sent was a form feed, another one would eject an empty page.
  if (!last_form_feed) end += kFormFeed;
  end += kEndOfFile;
  if (sink.write(end) != 0) return failure;
  return sink.close() == 0 ? 0 : failure;
}

}  // namespace reports
