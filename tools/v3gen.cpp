// Version-3 test data (v3gen.h). The writers below place every field at
// the offset the description of the old files gives it; they share no code
// with the converter's readers.
#include "tools/v3gen.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace v3gen {

namespace {

using Bytes = std::vector<uint8_t>;

// Copies at most width bytes and adds no terminator: a shorter text is ended by the zeros the
// record was filled with, and a text as long as the field has no end mark. The caller must keep at
// + width inside b, since nothing here checks it.
void put(Bytes& b, size_t at, size_t width, const std::string& text) {
  std::memcpy(b.data() + at, text.data(), std::min(width, text.size()));
}
// Stores the low byte first, whatever the host's byte order. Negative values go in as two's
// complement: -30 is 0xFFE2 and becomes E2 FF.
void put16(Bytes& b, size_t at, int value) {
  b[at] = uint8_t(value & 0xFF);
  b[at + 1] = uint8_t((value >> 8) & 0xFF);
}
void put32(Bytes& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(value >> (8 * i));
}
void put_long(Bytes& b, size_t at, int32_t value) { put32(b, at, uint32_t(value)); }
void put_float(Bytes& b, size_t at, float value) { put32(b, at, std::bit_cast<uint32_t>(value)); }
void put_double(Bytes& b, size_t at, double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  put32(b, at, uint32_t(bits));
  put32(b, at + 4, uint32_t(bits >> 32));
}

// The key entries and records of one table, with a dead or blank entry
// after every fourth live one.
struct TableWriter {
  TableWriter(size_t key, size_t record) : key_size(key), record_size(record) {}
  size_t key_size, record_size;
  // Two parallel arrays: entry i of keys belongs to record i of data, so whatever is appended to
  // one needs its counterpart in the other.
  Bytes keys, data;
  // Counts live entries only; the skipped ones added in between do not advance it.
  int written = 0;
  // A key entry is the mark '1' followed by up to key_size - 1 bytes of text, the rest zero. The
  // record must be exactly record_size long, or all later records shift against their keys; this
  // is not checked.
  void add(const std::string& key_text, const Bytes& record) {
    Bytes key(key_size, 0);
    key[0] = '1';
    put(key, 1, key_size - 1, key_text);
    keys.insert(keys.end(), key.begin(), key.end());
    data.insert(data.end(), record.begin(), record.end());
    // After live entries 4, 12, 20 comes a dead entry, mark '0' with the same key text repeated;
    // after 8, 16, 24 comes a blank one, mark '1' followed by spaces. The small company's 24
    // accounts thus give 30 key entries: 240 bytes of keys and 2370 of data.
    if (++written % 4 == 0) {
      Bytes skipped(key_size, written % 8 == 0 ? ' ' : 0);
      skipped[0] = written % 8 == 0 ? '1' : '0';   // a blank key, or a dead one
      if (written % 8 != 0) put(skipped, 1, key_size - 1, key_text);
      // The skipped entry needs a record too, to keep keys and data in step. It is not zero, so a
      // reader that wrongly takes it gets A5 bytes instead of a plausible empty record.
      Bytes junk(record_size, uint8_t(0xA5));
      keys.insert(keys.end(), skipped.begin(), skipped.end());
      data.insert(data.end(), junk.begin(), junk.end());
    }
  }
};

bool write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// The account number is not in the record; it stands only in the key entry. Bytes 63 to 78 are
// left zero.
Bytes account_record(const Account& a) {
  Bytes r(79, 0);
  put(r, 0, 21, a.name);
  r[21] = uint8_t(a.type);
  r[22] = uint8_t(a.level);
  r[23] = uint8_t(a.gen_det);
  put(r, 24, 7, a.general);
  put_double(r, 31, a.balance);
  put_double(r, 39, a.change);
  put_double(r, 47, a.last_year_begin);
  put_double(r, 55, a.last_year);
  return r;
}

// The first 264 bytes are the same in both families; tl3 appends 18 more. The record leaves out
// the party number, which is the key, and byte 150 stays zero.
Bytes party_record(const Party& p, Family family) {
  Bytes r(family == Family::kTl3 ? 282 : 264, 0);
  put(r, 0, 31, p.name);
  put(r, 31, 31, p.address1);
  put(r, 62, 31, p.address2);
  put(r, 93, 16, p.city);
  put(r, 109, 4, p.state);
  put(r, 113, 11, p.postal);
  put(r, 124, 4, p.area);
  put(r, 128, 9, p.phone);
  put(r, 137, 3, p.message_line);
  put(r, 140, 5, p.code);
  put(r, 145, 5, p.department);
  put_float(r, 151, p.terms_percent);
  put16(r, 155, p.discount_days);
  put16(r, 157, p.due_days);
  // Stored as the character '1' or '0', not as a binary 1 or 0.
  r[159] = p.balance_forward ? '1' : '0';
  put_double(r, 160, p.credit_limit);
  put_double(r, 168, p.balance);
  put_long(r, 176, p.date1);
  put_long(r, 180, p.date2);
  put_float(r, 184, p.rate);
  put_float(r, 188, p.tax_rate);
  // Fills three adjoining arrays in one loop: the counts at 192 to 199, row3 at 200 to 231 and
  // row4 at 232 to 263.
  for (size_t i = 0; i < 4; ++i) {
    put16(r, 192 + 2 * i, p.counts[i]);
    put_double(r, 200 + 8 * i, p.row3[i]);
    put_double(r, 232 + 8 * i, p.row4[i]);
  }
  if (family == Family::kTl3) {
    put(r, 264, 4, p.area2);
    put(r, 268, 9, p.phone2);
    put(r, 277, 5, p.code20);
  }
  return r;
}

// The tl3 record is one byte longer, and that last byte stays zero, as does byte 34 in both
// families.
Bytes product_record(const Product& p, Family family) {
  Bytes r(family == Family::kTl3 ? 289 : 288, 0);
  r[0] = p.service ? 'S' : 'P';
  put(r, 1, 21, p.description);
  put(r, 22, 5, p.code1);
  put16(r, 27, p.pack_size);
  put(r, 29, 5, p.department);
  put(r, 35, 5, p.code2);
  put(r, 40, 7, p.vendor);
  put_double(r, 47, p.amount21);
  r[55] = uint8_t(p.flag);
  put_long(r, 56, p.date1);
  put_long(r, 60, p.number9);
  put_long(r, 64, p.number10);
  put_long(r, 68, p.date2);
  put_double(r, 72, p.amount17);
  put_double(r, 80, p.amount28);
  put_double(r, 88, p.amount29);
  put_double(r, 96, p.on_hand);
  for (size_t i = 0; i < 3; ++i) put_double(r, 104 + 8 * i, p.stock[i]);
  // The rows do not lie in index order: history[1] starts at 192 and history[2] at 160. So
  // history[1][2] is at 192 + 16 = 208. The last row ends at 288.
  const size_t rows[5] = {128, 192, 160, 224, 256};
  for (size_t row = 0; row < 5; ++row)
    for (size_t i = 0; i < 4; ++i) put_double(r, rows[row] + 8 * i, p.history[row][i]);
  return r;
}

// The owner is only in the key, which several items may share. The type code is a binary number
// while the origin is a character; bytes 54 to 57 stay zero.
Bytes open_item_record(const OpenItem& o) {
  Bytes r(58, 0);
  r[0] = o.type_code;
  r[1] = uint8_t(o.origin);
  put(r, 2, 9, o.document);
  put_long(r, 11, o.document_date);
  put_long(r, 15, o.date);
  put_long(r, 19, o.due_date);
  put(r, 23, 7, o.text);
  put_double(r, 30, o.amount);
  put_double(r, 38, o.discount);
  put_double(r, 46, o.taken);
  return r;
}

// Source and entry number are in the key, so all lines of an entry carry the same key. A negative
// date marks a posted line and is stored with its sign.
Bytes ledger_record(const LedgerLine& l) {
  Bytes r(45, 0);
  put_long(r, 0, l.date);
  put(r, 4, 7, l.account);
  put(r, 11, 25, l.description);
  r[36] = uint8_t(l.side);
  put_double(r, 37, l.amount);
  return r;
}

// The order and line number are in the key; the fields here fill the 131 bytes without a gap.
Bytes purchase_record(const PurchaseLine& p) {
  Bytes r(131, 0);
  put(r, 0, 7, p.vendor);
  put_long(r, 7, p.order_date);
  put_long(r, 11, p.due_date);
  put(r, 15, 15, p.item);
  put(r, 30, 31, p.description);
  put_double(r, 61, p.ordered);
  put_double(r, 69, p.received);
  put_double(r, 77, p.unit_cost);
  put_float(r, 85, p.terms_percent);
  put16(r, 89, p.discount_days);
  put16(r, 91, p.due_days);
  put(r, 93, 6, p.code);
  put(r, 99, 32, p.note);
  return r;
}

// Builds the whole file at fixed offsets. From the company lines on, each tl3 offset is the tlv
// one plus 2696, which is also the difference in file size, so a field moved in one family is easy
// to check against the other.
Bytes settings_file(const Settings& s, Family family) {
  bool tl3 = family == Family::kTl3;
  Bytes f(tl3 ? 6272 : 3576, 0);
  // A code takes its text, a 7-byte account and one unused byte: 21 + 7 + 1 = 29, or 29 + 7 + 1 =
  // 37 for tl3. The billing codes follow 20 purchase slots (20 * 29 = 580) or 50 for tl3 (50 * 37
  // = 1850); a longer purchase list would run into them.
  size_t code_size = tl3 ? 37 : 29, text = tl3 ? 29 : 21, billing = tl3 ? 1850 : 580;
  for (size_t i = 0; i < s.purchase_codes.size(); ++i) {
    put(f, i * code_size, text, s.purchase_codes[i].description);
    put(f, i * code_size + text, 7, s.purchase_codes[i].account);
  }
  for (size_t i = 0; i < s.billing_codes.size(); ++i) {
    put(f, billing + i * code_size, text, s.billing_codes[i].description);
    put(f, billing + i * code_size + text, 7, s.billing_codes[i].account);
  }
  for (size_t i = 0; i < 15; ++i) put(f, (tl3 ? 3701 : 1160) + 7 * i, 7, s.accounts[i]);
  for (size_t i = 0; i < 40; ++i) put(f, (tl3 ? 3936 : 1280) + 40 * i, 40, s.messages[i]);
  for (size_t i = 0; i < 4; ++i) put(f, (tl3 ? 5576 : 2880) + 41 * i, 41, s.company[i]);
  for (size_t i = 0; i < 5; ++i) put(f, (tl3 ? 5740 : 3044) + 9 * i, 9, s.passwords[i]);
  for (size_t i = 0; i < 6; ++i) put_long(f, (tl3 ? 5785 : 3089) + 4 * i, s.counters[i]);
  put(f, tl3 ? 5809 : 3113, 3, s.costing);
  // The two aging tables start 35 bytes apart but fill only 14 bytes each; the 21 bytes between
  // them stay zero.
  for (size_t i = 0; i < 7; ++i) {
    put16(f, (tl3 ? 5812 : 3116) + 2 * i, s.aging[0][i]);
    put16(f, (tl3 ? 5847 : 3151) + 2 * i, s.aging[1][i]);
  }
  f[tl3 ? 5861 : 3165] = s.department_mode;
  for (size_t i = 0; i < 10; ++i) put(f, (tl3 ? 5862 : 3166) + 41 * i, 41, s.statements[i]);
  return f;
}

// A 132-byte header (8 bytes and four headings of 31) is followed by 40-byte entries. Which list
// is written depends on financial; the other one is ignored.
Bytes report_file(const Report& r) {
  size_t k = r.financial ? r.lines.size() : r.columns.size();
  Bytes f(132 + 40 * k, 0);
  put(f, 0, 4, "REP3");
  f[4] = r.financial ? 'F' : 'L';
  f[5] = uint8_t(r.table);
  f[6] = uint8_t(r.print_mode);
  // The entry count has a single byte, so a report can have at most 255 lines or columns before
  // the header disagrees with the file's length.
  f[7] = uint8_t(k);
  for (size_t i = 0; i < 4; ++i) put(f, 8 + 31 * i, 31, r.heading[i]);
  for (size_t i = 0; i < k; ++i) {
    size_t e = 132 + 40 * i;
    if (r.financial) {
      const Report::Line& l = r.lines[i];
      put(f, e, 7, l.account);
      put(f, e + 7, 26, l.description);
      f[e + 33] = uint8_t(l.style);
      f[e + 34] = uint8_t(l.spacing);
      f[e + 35] = l.printed ? 'Y' : 'N';
    } else {
      f[e] = uint8_t(r.columns[i].field);
      put(f, e + 1, 16, r.columns[i].title);
    }
  }
  return f;
}

std::string name_of(Family family, int table, const char* ext) {
  char name[32];
  std::snprintf(name, sizeof name, "%s-F%02d.%s", family == Family::kTl3 ? "TL3" : "TLV", table, ext);
  return name;
}

// The digits are a minimum width, not a limit: ("C", 7, 5) gives "C00007", but 250000 at width 5
// stays six digits long.
std::string padded_number(const char* prefix, int n, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%0*d", prefix, digits, n);
  return text;
}

// Whole cents, so that every amount converts exactly.
double cents(std::mt19937& rng, int range) { return double(int(rng() % uint32_t(range)) - range / 3) / 100.0; }

// Builds a company of the given size.
Company make_company(Family family, int year, int scale, bool small) {
  Company c;
  c.family = family;
  // The fixed seeds make the files repeatable. Amounts are drawn in the order the records are
  // built, so one more or one fewer draw changes every amount drawn after it.
  std::mt19937 rng(small ? 1990 : 2026);
  int yy = year % 100;
  // Dates are YYMMDD numbers: 5 March 2026 is 260305, and the same day in 2005 is 50305. Callers
  // keep the day at 28 or less, so it exists in every month.
  auto date_in = [&](int month, int day) { return yy * 10000 + month * 100 + day; };

  // Accounts: General groups of level 1 with Detail accounts of level 2.
  const char types[] = {'A', 'L', 'C', 'R', 'E', 'O'};
  // The small company gets 6 groups of 4 accounts, one group for each type; the large one, at
  // scale 5, gets 250 groups of 20.
  int groups = small ? 6 : 50 * scale;
  int per_group = small ? 3 : 19;
  for (int g = 0; g < groups; ++g) {
    Account head;
    head.number = padded_number("", (g + 1) * 1000, 5);
    head.name = "Group " + std::to_string(g + 1);
    head.type = types[g % 6];
    head.level = 1;
    head.gen_det = 'G';
    c.accounts.push_back(head);
    for (int d = 1; d <= per_group; ++d) {
      Account a;
      // Groups are 1000 apart, so per_group must stay below 1000 or details would take the number
      // of the next group.
      a.number = padded_number("", (g + 1) * 1000 + d, 5);
      a.name = d == 1 ? "Cash, petty and \"other\" acct"   // 20 characters fit
                      : "Account " + a.number;
      // Leaves one zero byte in the 21-byte field. The cut of the first detail's name falls inside
      // the quoted word, so that name keeps a comma and an unpaired quote.
      a.name = a.name.substr(0, 20);
      a.type = head.type;
      a.level = 2;
      a.gen_det = 'D';
      a.general = head.number;
      // A third of the draws are negative: range 1000000 gives -3333.33 to 6666.66.
      a.balance = cents(rng, 1000000);
      a.change = cents(rng, 100000);
      a.last_year_begin = cents(rng, 500000);
      a.last_year = cents(rng, 500000);
      c.accounts.push_back(a);
    }
  }

  // Makes both customers and vendors; only the prefix differs. Number 1 carries the longest texts,
  // and the remainders of n spread blank, zero and filled fields over the others.
  auto party = [&](const char* prefix, int n) {
    Party p;
    p.number = padded_number(prefix, n, 5);
    p.name = n == 1 ? "Northwind Traders, Incorporated" : "Party " + p.number;
    // The name of number 1 has 31 characters; cut to 30, it still leaves a zero at the end of the
    // 31-byte field.
    p.name = p.name.substr(0, 30);
    p.address1 = "1" + std::to_string(n) + " Main Street";
    p.address2 = n % 2 ? "Suite 200" : "";
    p.city = n == 1 ? "Charlottesville" : "Springfield";   // 15 characters
    p.state = "VA";
    p.postal = "22901-1234";
    p.area = "804";
    p.phone = "555-" + padded_number("", n % 10000, 4);
    p.message_line = n % 3 == 0 ? "2" : n % 3 == 1 ? "40" : "";
    p.code = "C" + std::to_string(n % 100);
    p.department = n % 2 ? "D1" : "";
    p.terms_percent = n % 3 == 0 ? 0.0f : 2.0f;
    p.discount_days = int16_t(n % 3 == 0 ? 0 : 10);
    p.due_days = int16_t(n % 2 ? 30 : 60);
    p.balance_forward = n % 4 == 0;
    p.credit_limit = double(1000 * (n % 10));
    p.balance = cents(rng, 2000000);
    // Number 1 has a fixed date that does not follow the year asked for. The others are spread
    // over it: n = 30 gives month 7, day 3.
    p.date1 = n == 1 ? 901022 : date_in(1 + n % 12, 1 + n % 28);
    p.date2 = n % 5 == 0 ? 0 : 991231;
    p.rate = 1.5f;
    p.tax_rate = n % 4 == 0 ? 0.0f : float(n % 3 + 4);   // 4, 5, 6 percent or none
    // The slots of a row differ, so exchanged slots can be noticed: party 7 has counts 7, 8, 9,
    // 10, row3 70 to 73 and row4 -7 to -10.
    for (size_t i = 0; i < 4; ++i) {
      p.counts[i] = int16_t(n % 100 + int(i));
      p.row3[i] = double(n % 1000) * 10 + double(i);
      p.row4[i] = -double(n % 50) - double(i);
    }
    if (family == Family::kTl3) {
      p.area2 = "434";
      p.phone2 = "555-0000";
      p.code20 = "X" + std::to_string(n % 10);
    }
    return p;
  };
  int customers = small ? 6 : 2000 * scale, vendors = small ? 4 : 800 * scale;
  for (int n = 1; n <= customers; ++n) c.customers.push_back(party("C", n));
  for (int n = 1; n <= vendors; ++n) c.vendors.push_back(party("V", n));

  int products = small ? 5 : 2000 * scale;
  for (int n = 1; n <= products; ++n) {
    Product p;
    p.number = padded_number(n == 1 ? "WIDGET-" : "ITEM-", n, 7);   // 14 characters
    p.service = n % 5 == 0;
    p.description = n == 1 ? "Widget, blue, 10\" wd" : "Product " + std::to_string(n);
    p.code1 = "K" + std::to_string(n % 10);
    p.pack_size = int16_t(n % 7 == 0 ? 0 : 1 + n % 12);   // 0 is converted to 1
    p.department = n % 2 ? "D1" : "D2";
    p.code2 = "G" + std::to_string(n % 10);
    // Vendors must exist by now. With the 4 of the small company, product 1 gets V00002 and
    // product 4 gets V00001.
    p.vendor = c.vendors.empty() ? "" : c.vendors[size_t(n) % c.vendors.size()].number;
    p.amount21 = cents(rng, 100000);
    p.flag = n % 2 ? 'Y' : 'N';
    p.date1 = n % 3 == 0 ? 0 : date_in(2, 14);
    p.date2 = n % 4 == 0 ? 0 : 891130;
    p.number9 = n * 3;
    p.number10 = -n;
    p.amount17 = cents(rng, 100000);
    p.amount28 = cents(rng, 100000);
    p.amount29 = cents(rng, 100000);
    p.on_hand = double(n % 500) + 0.5;
    for (size_t i = 0; i < 3; ++i) p.stock[i] = cents(rng, 500000);
    // Within a product the slots all differ, which shows up exchanged rows: product 2 has 20 + 4 +
    // 2 + 0.4 = 26.4 in row 1, slot 2. The very last slot holds 0.0004, far below a cent.
    for (size_t row = 0; row < 5; ++row)
      for (size_t i = 0; i < 4; ++i)
        p.history[row][i] = row == 4 && i == 3 ? 0.0004 : double(n * 10 + int(row) * 4 + int(i)) + 0.4;
    c.products.push_back(p);
  }

  // Deals the items out to the owners in turn, so an owner's items are not next to each other: of
  // the small company's 8 receivables, items 0 and 6 both go to C00001. Without owners no item is
  // made.
  auto items = [&](const std::vector<Party>& owners, int count, std::vector<OpenItem>& out) {
    for (int n = 0; n < count && !owners.empty(); ++n) {
      OpenItem o;
      o.owner = owners[size_t(n) % owners.size()].number;
      o.type_code = uint8_t(1 + n % 7);   // 7: kept as it is
      o.origin = n % 2 ? 'N' : 'U';
      o.document = padded_number("D", n + 1, 7);   // 8 characters
      o.text = "T" + std::to_string(n % 1000);
      o.document_date = date_in(1 + n % 12, 1 + n % 28);
      o.date = o.document_date;
      // One month after the document's month, in the same year; month 12 wraps to month 1. Every
      // sixth item has 0 instead.
      o.due_date = n % 6 == 0 ? 0 : date_in(1 + (n + 1) % 12, 1 + n % 28);
      o.amount = cents(rng, 300000);
      o.discount = double(n % 10);
      o.taken = double(n % 7) / 4;
      out.push_back(o);
    }
  };
  items(c.customers, small ? 8 : 2400 * scale, c.receivables);
  items(c.vendors, small ? 6 : 1200 * scale, c.payables);

  // Ledger entries of four lines, from the third month of the year.
  int entries = small ? 4 : 300 * scale;
  // These pointers lead into c.accounts, so no account may be added from here on: a reallocation
  // would leave them dangling. The ledger, the settings and the financial report all use them, and
  // take the list to be non-empty.
  std::vector<const Account*> details;
  for (const Account& a : c.accounts)
    if (a.gen_det == 'D') details.push_back(&a);
  for (int e = 0; e < entries; ++e) {
    std::string source = e % 3 == 0 ? "GJ" : e % 3 == 1 ? "SJ" : "PJ";
    std::string number = padded_number("", e + 1, 4);
    int32_t date = date_in(3 + e % 10, 1 + e % 28);
    if (e % 4 == 1) date = -date;   // posted
    double amount = double((e * 37) % 5000) + 0.25;
    for (int l = 0; l < 4; ++l) {
      LedgerLine line;
      line.source = source;
      line.number = number;
      line.date = date;
      line.account = details[size_t(e * 4 + l) % details.size()]->number;
      line.description = l == 0 ? "Entry " + number + ", first line of it" : "Line " + std::to_string(l);
      // The first line's text has 28 characters and is cut to 24, which leaves one zero in the
      // 25-byte field.
      line.description = line.description.substr(0, 24);
      line.side = l % 2 ? 'C' : 'D';
      line.amount = l < 2 ? amount : amount / 2;
      c.ledger.push_back(line);
    }
  }

  int orders = small ? 2 : 100 * scale;
  for (int o = 0; o < orders; ++o) {
    for (int l = 1; l <= (small ? 2 : 5); ++l) {
      PurchaseLine p;
      p.order = padded_number("P", o + 1, 5);
      p.line = padded_number("", l, 2);
      p.vendor = c.vendors.empty() ? "" : c.vendors[size_t(o) % c.vendors.size()].number;
      p.item = c.products.empty() ? "" : c.products[size_t(o + l) % c.products.size()].number;
      p.description = "Ordered item " + std::to_string(l);
      p.code = l % 2 ? "P1" : "";
      p.note = o == 0 ? "Ship by truck, dock 4, \"rear\"" : "";
      p.order_date = date_in(3, 1 + o % 28);
      p.due_date = date_in(4, 1 + o % 28);
      p.ordered = double(l * 10);
      p.received = double(l);
      p.unit_cost = 2.5 * l;
      p.terms_percent = 1.0f;
      p.discount_days = 10;
      p.due_days = 45;
      c.purchases.push_back(p);
    }
  }

  Settings& s = c.settings;
  // The blanks before and after the first line are part of the data and are written as they stand.
  s.company = {"  Acme Widgets of Virginia, Inc.  ", "100 Industrial Way", "Building 4",
               "Richmond, VA 23219"};
  for (size_t i = 0; i < 15; ++i) s.accounts[i] = details[i % details.size()]->number;
  s.costing = small ? "ST" : "AV";
  s.department_mode = small ? 'C' : 'N';
  s.counters = {101, 202, 303, 404, 505, 606};
  // The position of a password counts, so blank ones keep their slot: the first in the small
  // company, the third and fifth in the large one.
  s.passwords = small ? std::array<std::string, 5>{"", "ALPHA", "BRAVO", "CHARLIE", "DELTA"}
                      : std::array<std::string, 5>{"ONE", "TWO", "", "FOUR", ""};
  for (size_t m = 0; m < 10; ++m)
    s.statements[m] = m % 3 == 2 ? "" : "Statement line " + std::to_string(m + 1) + ", thank you";
  if (small) {
    s.aging[0] = {999, 90, 60, 30, 0, -30, -60};
  }   // the large company's tables are all zero: the standard ranges
  // The last message fills all 40 bytes of its field and so has no zero after it. Its test must
  // come first, since index 39 is odd and would otherwise be blank.
  for (size_t m = 0; m < 40; ++m)
    s.messages[m] = m == 39 ? std::string(40, 'M') : m % 2 ? "" : "Message " + std::to_string(m + 1);
  size_t codes = family == Family::kTl3 ? 40 : 20;
  // One less than the text field of settings_file. The tlv texts are cut ("Purchase code 1, fre"),
  // while the tl3 ones, at most 28 characters, stay whole.
  size_t code_text = family == Family::kTl3 ? 28 : 20;
  for (size_t i = 0; i < codes; ++i) {
    // Every third code is blank in both tables but still pushed, because a code's index decides
    // its place in the file.
    bool blank = i % 3 == 2;
    s.purchase_codes.push_back({blank ? "" : std::string("Purchase code " + std::to_string(i + 1) +
                                                         ", freight in").substr(0, code_text),
                                blank ? "" : details[i % details.size()]->number});
    s.billing_codes.push_back({blank ? "" : "Billing " + std::to_string(i + 1),
                               blank ? "" : details[(i + 1) % details.size()]->number});
  }

  Report listing;
  listing.file = small ? "CUSTLIST.REP" : "CUSTBIG.REP";
  listing.table = 1;
  listing.print_mode = 2;
  listing.heading = {"Customer list", "by number", "", ""};
  listing.columns = {{0, "Number"}, {1, "Name"}, {9, "Balance"}};
  c.reports.push_back(listing);
  Report statement;
  statement.file = small ? "BALANCE.REP" : "BALBIG.REP";
  statement.financial = true;
  statement.heading = {"Balance sheet", "", "", ""};
  // Covers headings without an account, a line that is not printed, and a rule line whose spacing
  // of 99 has to fit in one byte.
  statement.lines = {{"", "ASSETS", 'C', 1, true},
                     {details[0]->number, "Cash", ' ', 0, true},
                     {details[1]->number, "Bank, main", ' ', 0, false},
                     {"", "", '=', 99, true}};
  c.reports.push_back(statement);
  return c;
}

}  // namespace

// Counts live records only, not the skipped entries TableWriter adds: 73 for the small company and
// 55,500 for the large one.
int Company::record_count() const {
  return int(accounts.size() + customers.size() + vendors.size() + products.size() +
             receivables.size() + payables.size() + ledger.size() + purchases.size());
}

Company small_company(Family family, int year) { return make_company(family, year, 1, true); }
Company large_company(Family family, int year) { return make_company(family, year, 5, false); }

bool write_company(const Company& c, const std::string& directory) {
  namespace fs = std::filesystem;
  // A failure here is not reported by itself; it shows when the first file cannot be written.
  std::error_code ec;
  fs::create_directories(directory, ec);
  Family f = c.family;
  // Must match the sizes in party_record and product_record, because TableWriter trusts them when
  // it sizes the skipped records.
  size_t party_size = f == Family::kTl3 ? 282 : 264, product_size = f == Family::kTl3 ? 289 : 288;
  // The key sizes include the mark byte: 15 leaves 14 characters for a product number, 8 leaves 7
  // for an account.
  TableWriter accounts{8, 79}, customers{8, party_size}, vendors{8, party_size},
      products{15, product_size}, receivables{8, 58}, payables{8, 58}, ledger{8, 45},
      purchases{10, 131};
  for (const Account& a : c.accounts) accounts.add(a.number, account_record(a));
  for (const Party& p : c.customers) customers.add(p.number, party_record(p, f));
  for (const Party& p : c.vendors) vendors.add(p.number, party_record(p, f));
  for (const Product& p : c.products) products.add(p.number, product_record(p, f));
  for (const OpenItem& o : c.receivables) receivables.add(o.owner, open_item_record(o));
  for (const OpenItem& o : c.payables) payables.add(o.owner, open_item_record(o));
  for (const LedgerLine& l : c.ledger) ledger.add(l.source + l.number, ledger_record(l));
  for (const PurchaseLine& p : c.purchases) {
    std::string order = p.order;
    order.resize(6, ' ');
    purchases.add(order + p.line, purchase_record(p));
  }
  struct Out {
    int table;
    const TableWriter* w;
  } const tables[] = {{0, &accounts}, {1, &customers}, {2, &vendors}, {3, &products},
                      {4, &receivables}, {6, &payables}, {8, &ledger}, {10, &purchases}};
  // Once a write fails, ok keeps the later ones from being tried; files already written stay in
  // the directory.
  bool ok = true;
  fs::path dir(directory);
  for (const Out& t : tables) {
    ok = ok && write_file(dir / name_of(f, t.table, "KEY"), t.w->keys) &&
         write_file(dir / name_of(f, t.table, "DAT"), t.w->data);
  }
  // The tables that must hold no live entry: two dead ones each (or a live
  // unposted entry in table 05, when asked).
  const int empty_tables[] = {5, 7, 9, 11, 18};
  for (int t : empty_tables) {
    size_t key = t == 11 ? 15 : t == 9 ? 10 : 8;
    // Two entries: the first has mark '0' and no text, the second mark '2' and text "X". Setting
    // live_unposted_entry turns the second mark of table 5 into '1'. The data file is empty either
    // way, so no record stands behind these keys.
    Bytes keys(2 * key, 0);
    keys[0] = '0';
    keys[key] = (t == 5 && c.live_unposted_entry) ? '1' : '2';
    keys[key + 1] = 'X';
    ok = ok && write_file(dir / name_of(f, t, "KEY"), keys) && write_file(dir / name_of(f, t, "DAT"), {});
  }
  // The settings are table 17 and have a data file but no key file. The reports after them go
  // under their own names, which do not depend on the family.
  ok = ok && write_file(dir / name_of(f, 17, "DAT"), settings_file(c.settings, f));
  for (const Report& r : c.reports) ok = ok && write_file(dir / r.file, report_file(r));
  return ok;
}

}  // namespace v3gen
