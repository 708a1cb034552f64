// Version-3 company data (version3.h).
#include "modules/files/version3.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "lib/record.h"
#include "modules/files/wholefile.h"
#include "platform/dosfs.h"

namespace v3 {

namespace {

// A text of a fixed-width field: to its first zero or the field's end,
// blanks at the end removed.
std::string text(std::span<const uint8_t> r, size_t at, size_t width) {
  return without_trailing_blanks(text_at(r, at, width));
}
// This reader and the three below do not check the length. Each decoder compares the record size
// before it calls them.
double real(std::span<const uint8_t> r, size_t at) { return get_f64(r.data() + at); }
float single(std::span<const uint8_t> r, size_t at) { return get_f32(r.data() + at); }
int16_t short_at(std::span<const uint8_t> r, size_t at) { return get_i16(r.data() + at); }
int32_t long_at(std::span<const uint8_t> r, size_t at) { return get_i32(r.data() + at); }

bool finite(double x) { return std::isfinite(x); }
// A double that becomes a 32-bit whole number.
bool whole(double x) {
  // The test is on the rounded value, so 2147483647.4 passes and 2147483647.5 does not. The
  // magnitude is compared, so -2147483648 is refused as well. The value itself is not rounded
  // here.
  return finite(x) && std::fabs(std::round(x)) <= double(std::numeric_limits<int32_t>::max());
}
bool date_at(std::span<const uint8_t> r, size_t at, Date& out) { return full_old_date(long_at(r, at), out); }

bool readable(std::string_view directory, const std::string& name) {
  plat::DosFile f;
  return f.open(path_in(directory, name), plat::OpenMode::kRead) == 0;
}

// Tables 0 to 11 need both their data and their key file, while 17 and 18 need the data file
// alone. One file that can't be opened rules the family out.
bool family_complete(std::string_view directory, Family family) {
  for (int n = 0; n <= 11; ++n)
    if (!readable(directory, table_file_name(family, n, "DAT")) ||
        !readable(directory, table_file_name(family, n, "KEY")))
      return false;
  return readable(directory, table_file_name(family, 17, "DAT")) &&
         readable(directory, table_file_name(family, 18, "DAT"));
}

bool other_product(std::string_view directory) {
  for (int n = 1; n <= 13; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "VO-F%02d.DAT", n);
    if (!readable(directory, name)) return false;
    std::snprintf(name, sizeof name, "VO-F%02d.KEY", n);
    // The key file is asked for only up to number 12; number 13 needs its data file alone.
    if (n <= 12 && !readable(directory, name)) return false;
  }
  return true;
}

}  // namespace

// The first complete set wins, so a directory that holds both TL3 and TLV files is taken as TL3.
Family detect_family(std::string_view directory) {
  if (family_complete(directory, Family::kTl3)) return Family::kTl3;
  if (family_complete(directory, Family::kTlv)) return Family::kTlv;
  if (other_product(directory)) return Family::kOtherProduct;
  return Family::kNone;
}

std::string table_file_name(Family family, int table, std::string_view ext) {
  char name[32];
  // Table 3 of TL3 with "DAT" gives "TL3-F03.DAT", and any other family gets the TLV prefix. The
  // extension is copied into a string first because a string_view need not end in a zero, which
  // snprintf relies on.
  std::snprintf(name, sizeof name, "%s-F%02d.%.3s", family == Family::kTl3 ? "TL3" : "TLV", table,
                std::string(ext).c_str());
  return name;
}

// The size covers the mark byte in front as well as the key text, so 8 means seven characters of
// text. A table with size 0 can't be split: split_table answers kCounts for it.
int key_size(int table) {
  switch (table) {
    case 3: case 11: return 15;
    case 9: case 10: return 10;
    case 0: case 1: case 2: case 4: case 5: case 6: case 7: case 8: case 18: return 8;
    default: return 0;
  }
}

// A size of 0 makes split_table leave the data file out of its checks and hand out records without
// bytes. Tables 5, 7 and 9 are among those.
int record_size(Family family, int table) {
  bool tl3 = family == Family::kTl3;
  switch (table) {
    case 0: return 79;
    case 1: case 2: return tl3 ? 282 : 264;
    case 3: return tl3 ? 289 : 288;
    case 4: case 6: return 58;
    case 8: return 45;
    case 10: return 131;
    default: return 0;
  }
}

int settings_size(Family family) { return family == Family::kTl3 ? 6272 : 3576; }

// Two-digit years below 80 belong to the 2000s: 50315 becomes 20050315 and 800101 becomes
// 19800101. The sign is carried over, so -991231 becomes -19991231. Zero is accepted and stays
// zero, and on false the date is zero too.
bool full_old_date(int32_t yymmdd, Date& date) {
  date = 0;
  if (yymmdd == 0) return true;
  // The value is widened before its sign is turned, because the lowest 32-bit number has no
  // positive counterpart in 32 bits.
  int64_t a = yymmdd < 0 ? -int64_t(yymmdd) : yymmdd;
  if (a > 991231) return false;
  int yy = int(a / 10000), mm = int(a / 100 % 100), dd = int(a % 100);
  int year = yy < 80 ? 2000 + yy : 1900 + yy;
  if (mm < 1 || mm > 12 || dd < 1 || dd > days_in_month(mm, year)) return false;
  Date full = year * 10000 + mm * 100 + dd;
  date = yymmdd < 0 ? -full : full;
  return true;
}

// ---- Tables ----------------------------------------------------------------------

bool read_whole_file(std::string_view path, std::vector<uint8_t>& out, size_t limit) {
  out.clear();
  plat::DosFile f;
  if (f.open(path, plat::OpenMode::kRead) != 0) return false;
  int64_t size = f.size();
  // The size is compared with the limit before memory is taken for it.
  if (size < 0 || uint64_t(size) > limit) return false;
  out.resize(size_t(size));
  size_t done = 0, got = 0;
  // One read may deliver less than was asked for, so reading goes on until the buffer is full. If
  // the file ends early, the buffer is cut to what came and the result is still true; a caller
  // that needs an exact length has to check it.
  while (done < out.size()) {
    if (f.read(std::span(out).subspan(done), got) != 0) return false;
    if (got == 0) break;
    done += got;
  }
  out.resize(done);
  return true;
}

// The two files run in parallel: key i belongs to record i. With 8-byte keys and 58-byte records,
// 24 bytes of keys mean three entries and call for exactly 174 bytes of data. The records refer to
// the bytes of data without copying them, so that buffer must outlive the result.
TableFault split_table(std::span<const uint8_t> keys, std::span<const uint8_t> data, int key_bytes,
                       int record_bytes, Table& out) {
  out.records.clear();
  out.entries = 0;
  if (key_bytes <= 0 || keys.size() % size_t(key_bytes) != 0) return TableFault::kCounts;
  size_t n = keys.size() / size_t(key_bytes);
  if (record_bytes > 0 && (data.size() % size_t(record_bytes) != 0 || data.size() / size_t(record_bytes) != n))
    return TableFault::kCounts;
  // This counts every slot of the key file, including those skipped below, so it can be larger
  // than the number of records.
  out.entries = int(n);
  for (size_t i = 0; i < n; ++i) {
    std::span<const uint8_t> key = keys.subspan(i * size_t(key_bytes), size_t(key_bytes));
    // Only slots marked '1' are taken. The skipped ones still count in i, which keeps the later
    // keys beside their own records.
    if (key[0] != '1') continue;
    std::string k = text(key, 1, size_t(key_bytes) - 1);
    if (k.find_first_not_of(' ') == std::string::npos) continue;
    std::span<const uint8_t> bytes;
    if (record_bytes > 0) bytes = data.subspan(i * size_t(record_bytes), size_t(record_bytes));
    out.records.push_back({std::move(k), bytes});
  }
  return TableFault::kNone;
}

// The key buffer ends with this call, which is fine as the key texts are copied out of it. The
// record bytes point into out.data, so that vector must not be changed while they are in use, and
// in a copy of the table they still refer to the vector of the first one.
TableFault read_table(std::string_view directory, Family family, int table, Table& out, bool data) {
  std::vector<uint8_t> keys;
  if (!read_whole_file(path_in(directory, table_file_name(family, table, "KEY")), keys))
    return TableFault::kKeyFile;
  out.data.clear();
  if (data && !read_whole_file(path_in(directory, table_file_name(family, table, "DAT")), out.data))
    return TableFault::kDataFile;
  return split_table(keys, out.data, key_size(table), data ? record_size(family, table) : 0, out);
}

// ---- Records -----------------------------------------------------------------------

bool decode_account(std::span<const uint8_t> r, Account& out) {
  if (r.size() != 79) return false;
  out = Account{};
  out.name = text(r, 0, 21);
  out.type = char(r[21]);
  out.level = r[22];
  out.gen_det = char(r[23]);
  out.general = text(r, 24, 7);
  out.balance = real(r, 31);
  out.change = real(r, 39);
  out.last_year_begin = real(r, 47);
  out.last_year = real(r, 55);
  // The fields are filled before this test, so after false they hold unchecked values and must not
  // be used. The same goes for the other record decoders below.
  return out.level >= 1 && out.level <= 9 && (out.gen_det == 'G' || out.gen_det == 'D') &&
         finite(out.balance) && finite(out.change) && finite(out.last_year_begin) &&
         finite(out.last_year);
}

bool decode_party(Family family, std::span<const uint8_t> r, Party& out) {
  // Tables 1 and 2 have the same record size within a family, so the size of table 1 serves for
  // both.
  if (r.size() != size_t(record_size(family, 1))) return false;
  out = Party{};
  out.name = text(r, 0, 31);
  out.address1 = text(r, 31, 31);
  out.address2 = text(r, 62, 31);
  out.city = text(r, 93, 16);
  out.state = text(r, 109, 4);
  out.postal = text(r, 113, 11);
  out.area = text(r, 124, 4);
  out.phone = text(r, 128, 9);
  out.message_line = text(r, 137, 3);
  out.code = text(r, 140, 5);
  out.department = text(r, 145, 5);
  out.terms_percent = single(r, 151);
  out.discount_days = short_at(r, 155);
  out.due_days = short_at(r, 157);
  out.balance_forward = r[159] == '1';
  out.credit_limit = real(r, 160);
  out.balance = real(r, 168);
  out.rate = single(r, 184);
  out.tax_rate = single(r, 188);
  // The chain stops at the first failure, so a bad first date leaves the second one undecoded.
  bool ok = date_at(r, 176, out.date1) && date_at(r, 180, out.date2) && finite(out.credit_limit) &&
            finite(out.balance) && std::isfinite(out.terms_percent) && std::isfinite(out.rate) &&
            std::isfinite(out.tax_rate);
  for (int i = 0; i < 4; ++i) {
    out.counts[size_t(i)] = short_at(r, 192 + 2 * size_t(i));
    out.row3[size_t(i)] = real(r, 200 + 8 * size_t(i));
    out.row4[size_t(i)] = real(r, 232 + 8 * size_t(i));
    // The eight amounts must fit a 32-bit whole number once rounded, which is stricter than the
    // test for the balances above.
    ok = ok && whole(out.row3[size_t(i)]) && whole(out.row4[size_t(i)]);
  }
  // The common part ends at 232 + 4 * 8 = 264, the full length of a TLV record. Only the 282 bytes
  // of TL3 have room for these three fields.
  if (family == Family::kTl3) {
    out.area2 = text(r, 264, 4);
    out.phone2 = text(r, 268, 9);
    out.code20 = text(r, 277, 5);
  }
  return ok;
}

bool decode_product(std::span<const uint8_t> r, Product& out) {
  // Both lengths are accepted without asking for the family: the last field read ends at 256 + 32
  // = 288, so the extra byte of the longer record is not looked at.
  if (r.size() != 288 && r.size() != 289) return false;
  out = Product{};
  out.service = r[0] == 'S';
  out.description = text(r, 1, 21);
  out.code1 = text(r, 22, 5);
  out.pack_size = short_at(r, 27);
  out.department = text(r, 29, 5);
  out.code2 = text(r, 35, 5);
  out.vendor = text(r, 40, 7);
  out.amount21 = real(r, 47);
  out.flag = char(r[55]);
  out.number9 = long_at(r, 60);
  out.number10 = long_at(r, 64);
  out.amount17 = real(r, 72);
  out.amount28 = real(r, 80);
  out.amount29 = real(r, 88);
  out.on_hand = real(r, 96);
  bool ok = date_at(r, 56, out.date1) && date_at(r, 68, out.date2) && finite(out.amount21) &&
            finite(out.amount17) && finite(out.amount28) && finite(out.amount29) && finite(out.on_hand);
  for (int i = 0; i < 3; ++i) {
    out.stock[size_t(i)] = real(r, 104 + 8 * size_t(i));
    ok = ok && finite(out.stock[size_t(i)]);
  }
  // The rows are not in the order of the file: the second one is read from 192 and the third from
  // 160. Sorting these offsets would swap the two.
  const size_t rows[5] = {128, 192, 160, 224, 256};
  for (size_t row = 0; row < 5; ++row)
    for (size_t i = 0; i < 4; ++i) {
      double x = real(r, rows[row] + 8 * i);
      out.history[row][i] = x;
      ok = ok && whole(x);
    }
  return ok;
}

bool decode_open_item(std::span<const uint8_t> r, OpenItem& out) {
  if (r.size() != 58) return false;
  out = OpenItem{};
  out.type_code = r[0];
  out.origin = char(r[1]);
  out.document = text(r, 2, 9);
  out.text = text(r, 23, 7);
  out.amount = real(r, 30);
  // These sixteen bytes are copied raw, without decoding them or testing whether they are finite.
  std::memcpy(out.two_doubles.data(), r.data() + 38, 16);
  return date_at(r, 11, out.document_date) && date_at(r, 15, out.date) &&
         date_at(r, 19, out.due_date) && finite(out.amount);
}

bool decode_ledger_line(std::string_view key, std::span<const uint8_t> r, LedgerLine& out) {
  if (r.size() != 45) return false;
  out = LedgerLine{};
  // The key text: source (2), entry number (4), one byte more.
  std::string k(key.substr(0, 6));
  // The key "GJ0012" splits into the source "GJ" and the number "0012". Trailing blanks are
  // already gone from the key, so it may be shorter than its parts; the length tests keep substr
  // within the text.
  out.source = without_trailing_blanks(k.substr(0, std::min<size_t>(2, k.size())));
  out.number = k.size() > 2 ? k.substr(2) : std::string();
  out.account = text(r, 4, 7);
  out.description = text(r, 11, 25);
  out.side = char(r[36]);
  out.amount = real(r, 37);
  return date_at(r, 0, out.date) && finite(out.amount) && !out.source.empty();
}

bool decode_purchase_line(std::string_view key, std::span<const uint8_t> r, PurchaseLine& out) {
  if (r.size() != 131) return false;
  out = PurchaseLine{};
  std::string k(key.substr(0, 8));
  // The first six characters name the order and the next two the line: "00012302" gives "000123"
  // and "02".
  out.order = without_trailing_blanks(k.substr(0, std::min<size_t>(6, k.size())));
  out.line = k.size() > 6 ? k.substr(6) : std::string();
  out.vendor = text(r, 0, 7);
  out.item = text(r, 15, 15);
  out.description = text(r, 30, 31);
  out.ordered = real(r, 61);
  out.received = real(r, 69);
  out.unit_cost = real(r, 77);
  out.terms_percent = single(r, 85);
  out.discount_days = short_at(r, 89);
  out.due_days = short_at(r, 91);
  out.code = text(r, 93, 6);
  out.note = text(r, 99, 32);
  return date_at(r, 7, out.order_date) && date_at(r, 11, out.due_date) && finite(out.ordered) &&
         finite(out.received) && finite(out.unit_cost) && std::isfinite(out.terms_percent) &&
         !out.order.empty();
}

bool decode_settings(Family family, std::span<const uint8_t> f, Settings& out) {
  if (family != Family::kTlv && family != Family::kTl3) return false;
  // A longer file is accepted here, unlike the records above, whose size must match exactly.
  if (f.size() < size_t(settings_size(family))) return false;
  bool tl3 = family == Family::kTl3;
  out = Settings{};
  const size_t codes = tl3 ? 40 : 20, code_size = tl3 ? 37 : 29, text_width = tl3 ? 29 : 21;
  // In TLV the billing codes follow the purchase codes directly, 20 * 29 = 580. In TL3 they begin
  // at 1850, beyond the 40 * 37 = 1480 bytes read before them, so the offset can't be worked out
  // from the count.
  const size_t billing = tl3 ? 1850 : 580;
  for (size_t i = 0; i < codes; ++i) {
    size_t p = i * code_size, b = billing + i * code_size;
    out.purchase_codes.push_back({text(f, p, text_width), text(f, p + text_width, 7)});
    out.billing_codes.push_back({text(f, b, text_width), text(f, b + text_width, 7)});
  }
  // Both layouts hold the same fields at different places. From the company name on they run in
  // step, each TL3 offset being 2696 higher than the TLV one, which helps to check a changed
  // number.
  const size_t accounts = tl3 ? 3701 : 1160, messages = tl3 ? 3936 : 1280, name = tl3 ? 5576 : 2880;
  const size_t passwords = tl3 ? 5740 : 3044, counters = tl3 ? 5785 : 3089, costing = tl3 ? 5809 : 3113;
  const size_t aging1 = tl3 ? 5812 : 3116, aging2 = tl3 ? 5847 : 3151;
  const size_t department = tl3 ? 5861 : 3165, statements = tl3 ? 5862 : 3166;
  for (size_t i = 0; i < 15; ++i) out.accounts[i] = text(f, accounts + 7 * i, 7);
  for (size_t i = 0; i < 40; ++i) out.messages[i] = text(f, messages + 40 * i, 40);
  for (size_t i = 0; i < 4; ++i) out.company[i] = text(f, name + 41 * i, 41);
  for (size_t i = 0; i < 5; ++i) out.passwords[i] = text(f, passwords + 9 * i, 9);
  for (size_t i = 0; i < 6; ++i) out.counters[i] = long_at(f, counters + 4 * i);
  out.costing = text(f, costing, 3);
  for (size_t i = 0; i < 7; ++i) {
    out.aging[0][i] = short_at(f, aging1 + 2 * i);
    out.aging[1][i] = short_at(f, aging2 + 2 * i);
  }
  out.department_mode = f[department];
  std::memcpy(out.statements.data(), f.data() + statements, out.statements.size());
  return true;
}

bool decode_report(std::span<const uint8_t> f, Report& out) {
  if (f.size() < size_t(kReportHeaderBytes) || std::memcmp(f.data(), "REP3", 4) != 0) return false;
  out = Report{};
  out.financial = f[4] == 'F';
  if (!out.financial && f[4] != 'L') return false;
  out.table = f[5];
  out.print_mode = f[6] == 2 ? 2 : 1;
  size_t k = f[7];
  // The entry count comes from the file itself, so the length must match it exactly before an
  // entry is read. This also turns away a file that was cut short or has bytes added.
  if (f.size() != size_t(kReportHeaderBytes) + k * size_t(kReportEntryBytes)) return false;
  if (!out.financial && k > 15) return false;
  for (size_t i = 0; i < 4; ++i) out.heading[i] = text(f, 8 + 31 * i, 31);
  for (size_t i = 0; i < k; ++i) {
    std::span<const uint8_t> e = f.subspan(size_t(kReportHeaderBytes) + i * size_t(kReportEntryBytes),
                                           size_t(kReportEntryBytes));
    if (out.financial) {
      StatementLine l;
      l.account = text(e, 0, 7);
      l.description = text(e, 7, 26);
      l.style = char(e[33]);
      // An unknown style is replaced by a blank rather than refused, and the spacing below is held
      // to 99 in the same spirit.
      if (l.style != ' ' && l.style != '-' && l.style != '=' && l.style != 'C') l.style = ' ';
      l.spacing = std::min<int>(e[34], 99);
      l.printed = e[35] != 'N';
      out.lines.push_back(l);
    } else {
      out.columns.push_back({e[0], text(e, 1, 16)});
    }
  }
  return true;
}

std::string company_name(const Settings& settings) {
  // Blanks at the end went when the settings were decoded, so only those in front are left to
  // remove. A blank name gives an empty text.
  std::string s = settings.company[0];
  size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

}  // namespace v3
