// Key orderings of every key type, null keys, variable-length records and
// supplementary indexes.
#include <algorithm>
#include <cmath>
#include <random>

#include "recman/keys.h"
#include "rmtest.h"

using namespace rmtest;

namespace {

std::string bytes_of(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
// Copies the value's memory as it lies, so the result is little-endian only on a little-endian
// host.
template <typename T> std::string le(T v) { return bytes_of(&v, sizeof v); }

// Day, month, then the year with its low byte first: 31 December 1999 is 1F 0C CF 07 and 1 January
// 2000 is 01 01 D0 07. Compared byte by byte as stored, the later date would come first, so the
// encoding has to turn the order round.
std::string date(int y, int m, int d) {
  std::string s(4, '\0');
  s[0] = char(d);
  s[1] = char(m);
  s[2] = char(y & 0xFF);
  s[3] = char(y >> 8);
  return s;
}

std::string mbf4(double v) {
  // Microsoft binary format of v (4 bytes).
  std::string s(4, '\0');
  // Zero needs its own form: frexp gives it exponent 0, which would be stored as 0x80 with an
  // empty mantissa, the very bytes of 0.5.
  if (v == 0) return s;
  int e;
  double m = std::frexp(std::fabs(v), &e);  // m in [0.5, 1)
  // As m is at least 0.5, the top bit of the 24-bit mantissa is set for every value; it is dropped
  // and its place holds the sign. For -100, m is 0.78125 and e is 7: the mantissa 0xC80000 becomes
  // 0x480000, the sign makes it 0xC80000 again, and the bytes are 00 00 C8 87.
  uint32_t mant = uint32_t(std::ldexp(m, 24)) & 0x7FFFFF;
  if (v < 0) mant |= 0x800000;
  s[0] = char(mant);
  s[1] = char(mant >> 8);
  s[2] = char(mant >> 16);
  s[3] = char(e + 128);
  return s;
}

std::string bcd(const std::string& digits, bool negative) {
  // Packed decimal, the sign in the last nibble.
  std::string nibbles = digits + (negative ? "D" : "C");
  // The sign must land in the low half of the last byte, so an odd number of nibbles gets a zero
  // in front: "12" positive becomes 01 2C, while "00001" negative is already even and gives 00 00
  // 1D.
  if (nibbles.size() % 2) nibbles = "0" + nibbles;
  std::string out;
  for (size_t i = 0; i < nibbles.size(); i += 2) {
    auto v = [](char c) { return c >= 'A' ? c - 'A' + 10 : c - '0'; };
    out.push_back(char(v(nibbles[i]) << 4 | v(nibbles[i + 1])));
  }
  return out;
}

struct TypeCase {
  const char* name;
  uint8_t type;
  uint16_t flags;  // beyond the extended-type flag
  // Raw stored forms in strictly rising order of value; the test compares neighbours only, so a
  // repeated or misplaced entry fails it.
  std::vector<std::string> ascending;
};

// The values are picked where plain byte order goes wrong. Integer -1 is FF FF but must sort below
// 0, and with the binary flag 1 (01 00) must sort below 0x100 (00 01). In a zstring the bytes
// after the terminator must not lift "a" above "ab"; in an lstring the length byte must not decide
// first, so "b" with length 1 still follows "abc" with length 3.
std::vector<TypeCase> type_cases() {
  return {
      {"string", rm::kTypeString, 0, {"", std::string("\x01", 1), "A", "AB", "B", "a", "\xff"}},
      {"integer 2", rm::kTypeInteger, 0, {le<int16_t>(-32768), le<int16_t>(-2), le<int16_t>(-1), le<int16_t>(0), le<int16_t>(1), le<int16_t>(255), le<int16_t>(256), le<int16_t>(32767)}},
      {"integer 4", rm::kTypeInteger, 0, {le<int32_t>(INT32_MIN), le<int32_t>(-70000), le<int32_t>(-1), le<int32_t>(0), le<int32_t>(65536), le<int32_t>(INT32_MAX)}},
      {"integer 8", rm::kTypeInteger, 0, {le<int64_t>(INT64_MIN), le<int64_t>(-1), le<int64_t>(0), le<int64_t>(1LL << 40), le<int64_t>(INT64_MAX)}},
      {"integer 1", rm::kTypeInteger, 0, {le<int8_t>(-128), le<int8_t>(-1), le<int8_t>(0), le<int8_t>(127)}},
      {"autoincrement 4", rm::kTypeAutoincrement, 0, {le<int32_t>(-5), le<int32_t>(0), le<int32_t>(7)}},
      {"float 4", rm::kTypeFloat, 0, {le<float>(-1e30f), le<float>(-2.5f), le<float>(-1e-30f), le<float>(0), le<float>(1e-30f), le<float>(0.5f), le<float>(2.5f), le<float>(1e30f)}},
      {"float 8", rm::kTypeFloat, 0, {le<double>(-1e300), le<double>(-1), le<double>(0), le<double>(1e-300), le<double>(0.009), le<double>(1234567.89), le<double>(1e300)}},
      {"unsigned binary 2", rm::kTypeUnsignedBinary, 0, {le<uint16_t>(0), le<uint16_t>(1), le<uint16_t>(255), le<uint16_t>(256), le<uint16_t>(65535)}},
      {"unsigned binary 4", rm::kTypeUnsignedBinary, 0, {le<uint32_t>(0), le<uint32_t>(19991231), le<uint32_t>(20000101), le<uint32_t>(0xFFFFFFFF)}},
      {"binary flag", rm::kTypeString, rm::kKeyBinary, {le<uint16_t>(1), le<uint16_t>(0x100), le<uint16_t>(0x101)}},
      {"logical 2", rm::kTypeLogical, 0, {le<uint16_t>(0), le<uint16_t>(1)}},
      {"date", rm::kTypeDate, 0, {date(1980, 1, 1), date(1999, 12, 31), date(2000, 1, 1), date(2000, 2, 1), date(2026, 12, 23)}},
      {"time", rm::kTypeTime, 0, {std::string("\0\0\0\0", 4), std::string("\x63\x3b\x3b\x00", 4), std::string("\0\0\0\x01", 4), std::string("\0\0\x01\x01", 4)}},
      {"zstring", rm::kTypeZstring, 0, {std::string("\0zz", 3), std::string("a\0z", 3), "ab", "abc", "b"}},
      {"lstring", rm::kTypeLstring, 0, {std::string("\0zzz", 4), std::string("\1azz", 4), std::string("\2abz", 4), std::string("\3abc", 4), std::string("\1b\0\0", 4)}},
      {"bfloat 4", rm::kTypeBfloat, 0, {mbf4(-100), mbf4(-0.5), mbf4(0), mbf4(0.25), mbf4(1), mbf4(3), mbf4(1000)}},
      {"money", rm::kTypeMoney, 0, {bcd("99999", true), bcd("00001", true), bcd("00000", false), bcd("00001", false), bcd("12345", false)}},
  };
}

std::string encode(const rm::Segment& s, const std::string& raw, const rm::Collation& acs = {}) {
  rm::Key k;
  k.segments = {s};
  std::string kb = raw;
  // Shorter values are filled with zero bytes up to the segment length, so the key buffer has its
  // full size whatever the table holds.
  kb.resize(s.length, '\0');
  return rm::encode_key(k, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kb.data()), kb.size()), acs);
}

}  // namespace

TEST(KeyEncoding, EveryTypeSortsAsItsValues) {
  for (const TypeCase& c : type_cases()) {
    SCOPED_TRACE(c.name);
    size_t len = 0;
    for (auto& v : c.ascending) len = std::max(len, v.size());
    // Gives the string case room beyond its longest value, "AB", so each of its values is padded.
    if (c.type == rm::kTypeString || c.type == rm::kTypeZstring) len = std::max<size_t>(len, 3);
    rm::Segment s{1, uint16_t(len), uint16_t(rm::kKeyExtendedType | c.flags), c.type, 0};
    // The binary case drops the extended-type flag, so its order has to come from the binary flag.
    if (c.flags & rm::kKeyBinary) s.flags = c.flags;
    ASSERT_EQ(rm::check_segment(s, 100), 0);
    rm::Segment d = s;
    d.flags |= rm::kKeyDescending;
    for (size_t i = 1; i < c.ascending.size(); ++i) {
      SCOPED_TRACE(i);
      // Strings compare as unsigned bytes, which is the order the encoding has to provide. The
      // comparison is strict, so two values that encode alike fail too; with the descending flag
      // the same pair must turn round.
      EXPECT_LT(encode(s, c.ascending[i - 1]), encode(s, c.ascending[i]));
      EXPECT_GT(encode(d, c.ascending[i - 1]), encode(d, c.ascending[i]));
    }
  }
}

TEST(KeyEncoding, SegmentsCollationAndLengths) {
  // Two segments: an integer then a string; the first decides.
  rm::Key k;
  // The second segment starts at 3, right after the two bytes of the integer, so enc can build the
  // key buffer by joining the two values.
  k.segments = {{1, 2, rm::kKeyExtendedType | rm::kKeySegmented, rm::kTypeInteger, 0}, {3, 3, 0, 0, 0}};
  auto enc = [&](int16_t n, const std::string& s) {
    std::string kb = le<int16_t>(n) + s;
    return rm::encode_key(k, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kb.data()), kb.size()), {});
  };
  EXPECT_LT(enc(-1, "zzz"), enc(0, "aaa"));
  EXPECT_LT(enc(5, "aaa"), enc(5, "aab"));
  // The encoded length depends on the segments and not on the values, even for a negative number.
  EXPECT_EQ(enc(1, "abc").size(), enc(-300, "xyz").size());
  // The upper-case collating sequence: case does not count.
  auto acs_raw = upper_acs();
  // The table itself starts after the first 9 bytes of the collating sequence block.
  rm::Collation acs(acs_raw.begin() + 9, acs_raw.end());
  rm::Segment s{1, 5, rm::kKeyAltCollating, 0, 0};
  EXPECT_EQ(encode(s, "Smith", acs), encode(s, "SMITH", acs));
  EXPECT_LT(encode(s, "adams", acs), encode(s, "Baker", acs));
  // Without the sequence the bytes decide: "a" is 0x61 and "B" is 0x42, so adams comes after
  // Baker.
  EXPECT_GT(encode(rm::Segment{1, 5, 0, 0, 0}, "adams"), encode(rm::Segment{1, 5, 0, 0, 0}, "Baker"));
}

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(st.start()); }
  TempDir dir;
  // Has to stay below dir, since members are initialized in the order of their declaration and the
  // socket path is taken from it.
  Station st{dir / "sock"};
};

}  // namespace

TEST_F(Files, ExtendedKeysSortThroughTheServer) {
  // Key 0: float 8 at 1 (duplicates); key 1: integer 2 at 9 descending then
  // zstring at 11 (segmented).
  ASSERT_EQ(create(st, dir / "t.db",
                   create_spec(20, 2, {{1, 8, 0x101, rm::kTypeFloat}, {9, 2, 0x150, rm::kTypeInteger}, {11, 10, 0x100, rm::kTypeZstring}})),
            0);
  File f{&st};
  ASSERT_EQ(f.open(dir / "t.db"), 0);
  std::vector<double> values = {3.5, -2, 1e6, 0, -1e-3, 3.5, 42, -7};
  std::vector<std::string> names = {"h", "g", "f", "e", "d", "c", "b", "a"};
  for (size_t i = 0; i < values.size(); ++i) {
    // The integer runs -1, 0, 1 and starts again, so h, e and b get -1, g, d and a get 0, and f
    // and c get 1. That leaves the name to decide within each group on key 1.
    std::string r = le<double>(values[i]) + le<int16_t>(int16_t(i % 3) - 1) + names[i];
    // Padding with zero bytes ends the name as a zstring; blanks would become part of it.
    ASSERT_EQ(f.insert(pad(r, 20, '\0')), 0);
  }
  std::vector<double> got;
  for (int16_t s = f.get(rm::kOpGetFirst, 0); s == 0; s = f.get(rm::kOpGetNext, 0)) {
    double d;
    memcpy(&d, f.data.data(), 8);
    got.push_back(d);
  }
  std::vector<double> want = values;
  // The value 3.5 occurs twice, so the scan must return both duplicates; as only the doubles are
  // compared, their order among themselves does not show.
  std::stable_sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  std::vector<std::string> order;
  for (int16_t s = f.get(rm::kOpGetFirst, 1); s == 0; s = f.get(rm::kOpGetNext, 1))
    order.push_back(std::string(reinterpret_cast<char*>(f.data.data()) + 10));
  // Integer descending (1, 0, -1), then the name ascending.
  EXPECT_EQ(order, (std::vector<std::string>{"c", "f", "a", "d", "g", "b", "e", "h"}));
  // Get Equal takes the key in its stored form.
  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, le<double>(42)), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.data.data()) + 10), "b");
}

TEST_F(Files, NullKeysStayOutOfTheirIndex) {
  // Key 1: a null key (blank = null).
  ASSERT_EQ(create(st, dir / "n.db", create_spec(20, 2, {{1, 5, 0}, {6, 5, 0x0B, 0, ' '}})), 0);
  File f{&st};
  ASSERT_EQ(f.open(dir / "n.db"), 0);
  ASSERT_EQ(f.insert(pad("1", 5) + pad("x", 5) + pad("", 10)), 0);
  ASSERT_EQ(f.insert(pad("2", 5) + pad("", 5) + pad("", 10)), 0);
  ASSERT_EQ(f.insert(pad("3", 5) + pad("a", 5) + pad("", 10)), 0);
  ASSERT_EQ(f.insert(pad("4", 5) + pad("", 5) + pad("", 10)), 0);
  std::vector<std::string> seen;
  // The first byte of the record is its key 0 value, which tells which record the scan of key 1
  // met: "a" belongs to 3 and "x" to 1.
  for (int16_t s = f.get(rm::kOpGetFirst, 1); s == 0; s = f.get(rm::kOpGetNext, 1)) seen.push_back(f.record().substr(0, 1));
  EXPECT_EQ(seen, (std::vector<std::string>{"3", "1"}));
  // Records 2 and 4 hold this blank value, yet it is not found, because neither has an entry in
  // the index.
  EXPECT_EQ(f.get(rm::kOpGetEqual, 1, pad("", 5)), 4);
  // A record whose key becomes non-null enters the index, and leaves it again.
  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad("2", 5)), 0);
  // Update changes the record the last Get positioned on, so each of the two updates follows its
  // own successful Get.
  ASSERT_EQ(f.update(pad("2", 5) + pad("b", 5) + pad("", 10)), 0);
  ASSERT_EQ(f.get(rm::kOpGetEqual, 1, pad("b", 5)), 0);
  ASSERT_EQ(f.update(pad("2", 5) + pad("", 5) + pad("", 10)), 0);
  EXPECT_EQ(f.get(rm::kOpGetEqual, 1, pad("b", 5)), 4);
  // Step sees every record.
  int n = 0;
  for (int16_t s = f.call(rm::kOpStepFirst, 0, 100); s == 0; s = f.call(rm::kOpStepNext, 0, 100)) ++n;
  EXPECT_EQ(n, 4);
  ASSERT_EQ(f.call(rm::kOpStat, 0, 667), 0);
  // Stat's answer has 16 bytes for the file and 16 for each key segment, so key 1 starts at 32;
  // its count of values is at offset 6 there.
  EXPECT_EQ(f.data[32 + 6], 2);  // unique values of key 1: the non-null ones
}

TEST_F(Files, VariableLengthRecordsKeepTheirLength) {
  // Report detail file: fixed part 17 bytes (name and sequence), key 0 the
  // 17 bytes with duplicates; variable-length records.
  ASSERT_EQ(create(st, dir / "Tlv4REPD.db", create_spec(17, 1, {{1, 15, 0x13}, {16, 2, 0x103, rm::kTypeInteger}}, 1)), 0);
  File f{&st};
  ASSERT_EQ(f.open(dir / "Tlv4REPD.db"), 0);
  auto detail = [](const std::string& name, int seq, size_t len) {
    // The filler letter follows from the sequence number, so a tail taken from a record with
    // another number shows in the comparison: 0 gives "a", 1 gives "b", 10 gives "k".
    return pad(pad(name, 15) + le16(seq), len, char('a' + seq % 26));
  };
  ASSERT_EQ(f.insert(detail("SALES", 1, 221)), 0);
  ASSERT_EQ(f.insert(detail("SALES", 0, 183)), 0);
  ASSERT_EQ(f.insert(detail("SALES", 10, 96)), 0);
  ASSERT_EQ(f.insert(detail("SALES", 10, 96)), 0);  // duplicates allowed
  ASSERT_EQ(f.insert(detail("BIG", 0, 4000)), 0);
  EXPECT_EQ(f.insert(std::string(10, 'x')), 22);  // shorter than the fixed part
  // Sequence 0 was inserted second but is first in key order. The lengths 183, 221 and 96 then
  // identify sequences 0, 1 and 10 as the scan goes on.
  ASSERT_EQ(f.get(rm::kOpGetGreaterOrEqual, 0, pad("SALES", 15) + le16(0)), 0);
  EXPECT_EQ(f.len, 183);
  EXPECT_EQ(f.record(), detail("SALES", 0, 183));
  ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
  EXPECT_EQ(f.len, 221);
  ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
  EXPECT_EQ(f.len, 96);
  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad("BIG", 15) + le16(0)), 0);
  EXPECT_EQ(f.len, 4000);
  // A buffer too short gets what fits and status 22.
  EXPECT_EQ(f.call(rm::kOpGetEqual, 0, 100), 22);
  EXPECT_EQ(f.len, 100);
  // Update may change the length.
  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad("SALES", 15) + le16(1)), 0);
  ASSERT_EQ(f.update(detail("SALES", 1, 300)), 0);
  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad("SALES", 15) + le16(1)), 0);
  EXPECT_EQ(f.len, 300);
  ASSERT_EQ(f.call(rm::kOpStat, 0, 667), 0);
  EXPECT_EQ(f.data[10] & 1, 1);  // variable-length flag
}

TEST_F(Files, SupplementaryIndexesAddUseAndDrop) {
  ASSERT_EQ(create(st, dir / "Tlv4Acct.db", create_spec(30, 1, {{1, 10, 0}})), 0);
  File f{&st};
  ASSERT_EQ(f.open(dir / "Tlv4Acct.db"), 0);
  std::mt19937 rng(7);
  std::vector<std::pair<double, int16_t>> rows;
  for (int i = 0; i < 40; ++i) {
    // The cast to int comes before the subtraction, which would wrap round in unsigned arithmetic.
    // Quarters from -125 to 124.75 are exact in a double, so the rows can be compared with ==
    // later.
    double bal = double(int(rng() % 1000) - 500) / 4;
    int16_t type = int16_t(rng() % 5);
    rows.push_back({bal, type});
    ASSERT_EQ(f.insert(pad(std::to_string(1000 + i), 10) + le<double>(bal) + le<int16_t>(type) + pad("", 10)), 0);
  }
  // A report sort: type (integer, 2 bytes) then balance (float, 8 bytes),
  // duplicates and modifiable, as the report generator builds it.
  std::vector<uint8_t> spec = create_spec(30, 1, {{19, 2, 0x113, rm::kTypeInteger}, {11, 8, 0x103, rm::kTypeFloat}});
  // Create Index takes the segments alone, so the 16 bytes that describe the file are cut off and
  // two segments of 16 bytes remain.
  spec.erase(spec.begin(), spec.begin() + 16);
  memcpy(f.data.data(), spec.data(), spec.size());
  ASSERT_EQ(f.call(rm::kOpCreateIndex, 0, uint16_t(spec.size())), 0);
  ASSERT_EQ(f.call(rm::kOpStat, 0, 667), 0);
  // One part for the file and three segments: one of key 0 and two of the new key. The count at
  // offset 4 is of keys, not segments, and is therefore 2.
  ASSERT_EQ(f.len, 16 + 3 * 16);
  EXPECT_EQ(f.data[4], 2);
  // Stat adds 0x80 to the flags of both segments, which marks the key as supplementary: 0x113
  // comes back as 0x193.
  EXPECT_EQ((f.data[32 + 4] | f.data[32 + 5] << 8), 0x113 | 0x80);
  EXPECT_EQ((f.data[48 + 4] | f.data[48 + 5] << 8), 0x103 | 0x80);
  std::vector<std::pair<double, int16_t>> got;
  for (int16_t s = f.get(rm::kOpGetFirst, 1); s == 0; s = f.get(rm::kOpGetNext, 1)) {
    double d;
    int16_t t;
    // Key positions count from 1 and buffer offsets from 0, so the balance at position 11 is read
    // at 10 and the type at position 19 at 18.
    memcpy(&d, &f.data[10], 8);
    memcpy(&t, &f.data[18], 2);
    got.push_back({d, t});
  }
  std::vector<std::pair<double, int16_t>> want = rows;
  std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
  EXPECT_EQ(got, want);
  // New records enter the added index too.
  ASSERT_EQ(f.insert(pad("0001", 10) + le<double>(-1e9) + le<int16_t>(0) + pad("", 10)), 0);
  ASSERT_EQ(f.get(rm::kOpGetFirst, 1), 0);
  EXPECT_EQ(f.record().substr(0, 4), "0001");
  // A unique index over duplicate values is refused and leaves the file as it was.
  std::vector<uint8_t> uniq = create_spec(30, 1, {{19, 2, 0x100, rm::kTypeInteger}});
  uniq.erase(uniq.begin(), uniq.begin() + 16);
  memcpy(f.data.data(), uniq.data(), uniq.size());
  // There are 41 records and only five types, so duplicates are certain whatever the random
  // numbers were.
  EXPECT_EQ(f.call(rm::kOpCreateIndex, 0, uint16_t(uniq.size())), 5);
  // Drop: the index goes; key numbers above it move down.
  ASSERT_EQ(f.call(rm::kOpDropIndex, 1, 0), 0);
  ASSERT_EQ(f.call(rm::kOpStat, 0, 667), 0);
  EXPECT_EQ(f.data[4], 1);
  // 16 bytes for the file and 16 for key 0: neither the dropped index nor the refused one has left
  // a segment behind.
  EXPECT_EQ(f.len, 32);
  EXPECT_EQ(f.get(rm::kOpGetFirst, 1), 6);
  EXPECT_EQ(f.call(rm::kOpDropIndex, 3, 0), 6);
  EXPECT_EQ(f.call(rm::kOpDropIndex, 0, 0), 41);  // a key of the file's own definition stays
  // Inside a transaction indexes are not changed.
  ASSERT_EQ(f.call(rm::kOpBeginTransaction, 0, 0), 0);
  // The calls since then have used the same buffer for their answers, so the segments have to be
  // copied in again.
  memcpy(f.data.data(), spec.data(), spec.size());
  EXPECT_EQ(f.call(rm::kOpCreateIndex, 0, uint16_t(spec.size())), 41);
  ASSERT_EQ(f.call(rm::kOpAbortTransaction, 0, 0), 0);
  ASSERT_EQ(f.get(rm::kOpGetFirst, 0), 0);
  EXPECT_EQ(f.record().substr(0, 4), "0001");
  // A rebuild passes a kept supplementary key to Create: it becomes permanent.
  ASSERT_EQ(create(st, dir / "new.db", create_spec(30, 2, {{1, 10, 0}, {1, 6, 0x90}, {39 - 28, 11, 0x80}})), 0);
  File g{&st};
  ASSERT_EQ(g.open(dir / "new.db"), 0);
  ASSERT_EQ(g.call(rm::kOpStat, 0, 667), 0);
  EXPECT_EQ(g.data[32 + 4], 0x10);
  EXPECT_EQ(g.data[48 + 4], 0x00);
}
