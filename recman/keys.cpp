/*
 * Checks segment definitions and turns key fields into sortable bytes. key_bytes copies a record's
 * segments one after another; encode_key walks that same layout by the same lengths and has
 * encode_segment append each segment's image. key_is_null looks at the raw record instead. The
 * encoders read fixed widths for floats, dates and times, so a definition must have passed
 * check_segment first.
 */
#include "recman/keys.h"

#include <cmath>
#include <cstring>

namespace rm {

int Key::length() const {
  int n = 0;
  for (const Segment& s : segments) n += s.length;
  return n;
}

// Without kKeyExtendedType the type byte is ignored: type 1 with only kKeyBinary set sorts as
// unsigned binary, not as a signed integer.
uint8_t segment_type(const Segment& s) {
  if (s.flags & kKeyExtendedType) return s.type;
  return (s.flags & kKeyBinary) ? kTypeUnsignedBinary : kTypeString;
}

int check_segment(const Segment& s, int record_length) {
  if (s.length == 0 || s.length > kMaxKeyLength) return kStatusKeyLength;
  if (s.position < 1 || int(s.position) + int(s.length) - 1 > record_length) return kStatusKeyPosition;
  switch (segment_type(s)) {
    case kTypeString: case kTypeLstring: case kTypeZstring: case kTypeNumeric:
    case kTypeUnsignedBinary: case kTypeLogical: case kTypeDecimal: case kTypeMoney:
      return kStatusOk;
    case kTypeInteger: case kTypeAutoincrement:
      return (s.length == 1 || s.length == 2 || s.length == 4 || s.length == 8) ? kStatusOk : kStatusKeyType;
    case kTypeFloat: case kTypeBfloat:
      return (s.length == 4 || s.length == 8) ? kStatusOk : kStatusKeyType;
    case kTypeDate: case kTypeTime:
      return s.length == 4 ? kStatusOk : kStatusKeyType;
    default:
      return kStatusKeyType;
  }
}

std::string key_bytes(const Key& k, std::span<const uint8_t> record) {
  std::string out;
  out.reserve(size_t(k.length()));
  for (const Segment& s : k.segments) {
    for (int i = 0; i < s.length; ++i) {
      size_t at = size_t(s.position - 1 + i);
      // Bytes past the end of a short record read as 0, here and in key_is_null.
      out.push_back(char(at < record.size() ? record[at] : 0));
    }
  }
  return out;
}

// True only if at least one segment carries kKeyNull and each such segment is filled with its
// null_value. Segments without the flag are not looked at.
bool key_is_null(const Key& k, std::span<const uint8_t> record) {
  bool any = false;
  for (const Segment& s : k.segments) {
    if (!(s.flags & kKeyNull)) continue;
    any = true;
    for (int i = 0; i < s.length; ++i) {
      size_t at = size_t(s.position - 1 + i);
      uint8_t b = at < record.size() ? record[at] : 0;
      if (b != s.null_value) return false;
    }
  }
  return any;
}

namespace {

// Big-endian image of a little-endian field.
void reversed(const uint8_t* p, int n, std::string& out) {
  for (int i = n - 1; i >= 0; --i) out.push_back(char(p[i]));
}

void encode_double(double v, std::string& out) {
  uint64_t bits;
  if (v == 0) v = 0;  // -0 sorts with 0
  memcpy(&bits, &v, 8);
  // Negatives are flipped whole, the rest get the top bit: -2 becomes 3FFF..., -1 becomes 400F...
  // and 1 becomes BFF0..., in rising order.
  if (bits >> 63) bits = ~bits; else bits |= uint64_t(1) << 63;
  for (int i = 7; i >= 0; --i) out.push_back(char(bits >> (8 * i)));
}

double bfloat_value(const uint8_t* p, int n) {
  // Microsoft binary format: exponent in the last byte (bias 128), the
  // sign in the top bit of the byte before it, mantissa below.
  uint8_t exp = p[n - 1];
  if (exp == 0) return 0;
  bool neg = p[n - 2] & 0x80;
  // For 00 00 00 81 the implied top bit makes m 128; 128 / 256 = 0.5, and 0.5 x 2^(129 - 128) = 1.
  double m = 0;
  for (int i = 0; i < n - 1; ++i) {
    uint8_t b = p[i];
    if (i == n - 2) b = uint8_t(b | 0x80);
    m = m / 256.0 + b;
  }
  // m is now the mantissa scaled so that the top byte is the integer part.
  m /= 256.0;
  double v = std::ldexp(m, int(exp) - 128);
  return neg ? -v : v;
}

void encode_bcd(const uint8_t* p, int n, std::string& out) {
  uint8_t sign = p[n - 1] & 0x0F;
  bool neg = sign == 0x0D || sign == 0x0B;
  // The leading byte puts negatives first and the complement reverses their order: 01 2C (+12)
  // gives 01 01 20, 01 2D (-12) gives 00 FE DF.
  out.push_back(neg ? 0 : 1);
  for (int i = 0; i < n; ++i) {
    uint8_t b = p[i];
    if (i == n - 1) b &= 0xF0;
    out.push_back(char(neg ? uint8_t(~b) : b));
  }
}

void encode_segment(const Segment& s, const uint8_t* p, const Collation& acs, std::string& out) {
  size_t start = out.size();
  auto collate = [&](uint8_t b) {
    return (s.flags & kKeyAltCollating) && acs.size() == 256 ? acs[b] : b;
  };
  switch (segment_type(s)) {
    case kTypeInteger: case kTypeAutoincrement:
      reversed(p, s.length, out);
      // With the sign bit flipped, a 16-bit -1 becomes 7F FF and sorts before 1, which becomes 80
      // 01.
      out[start] = char(uint8_t(out[start]) ^ 0x80);
      break;
    case kTypeUnsignedBinary: case kTypeLogical:
      reversed(p, s.length, out);
      break;
    case kTypeFloat:
      if (s.length == 4) {
        float f;
        memcpy(&f, p, 4);
        // NaN has no place in an order, so it is encoded as 0. A 4-byte float takes 8 bytes in the
        // result.
        encode_double(std::isnan(f) ? 0 : double(f), out);
      } else {
        double d;
        memcpy(&d, p, 8);
        encode_double(std::isnan(d) ? 0 : d, out);
      }
      break;
    case kTypeBfloat:
      encode_double(bfloat_value(p, s.length), out);
      break;
    case kTypeDate:  // day, month, year (16 bits)
      out.push_back(char(p[3])); out.push_back(char(p[2]));
      out.push_back(char(p[1])); out.push_back(char(p[0]));
      break;
    case kTypeTime:  // hundredths, seconds, minutes, hours
      reversed(p, 4, out);
      break;
    case kTypeDecimal: case kTypeMoney:
      encode_bcd(p, s.length, out);
      break;
    case kTypeZstring: {
      int i = 0;
      for (; i < s.length && p[i]; ++i) out.push_back(char(collate(p[i])));
      for (; i < s.length; ++i) out.push_back(0);
      break;
    }
    case kTypeLstring: {
      // The length byte is capped to the field and not encoded itself: AB in a 5-byte segment
      // gives A, B, 0, 0.
      int n = p[0] < s.length ? p[0] : s.length - 1;
      for (int i = 1; i <= n; ++i) out.push_back(char(collate(p[i])));
      for (int i = n + 1; i < s.length; ++i) out.push_back(0);
      break;
    }
    default:
      for (int i = 0; i < s.length; ++i) out.push_back(char(collate(p[i])));
      break;
  }
  // Starts at this segment's first byte, so the segments before it keep their own direction.
  if (s.flags & kKeyDescending)
    for (size_t i = start; i < out.size(); ++i) out[i] = char(~uint8_t(out[i]));
}

}  // namespace

std::string encode_key(const Key& k, std::span<const uint8_t> key_buffer, const Collation& acs) {
  std::string out;
  out.reserve(size_t(k.length()) + 16);
  size_t at = 0;
  uint8_t zero[256] = {};
  for (const Segment& s : k.segments) {
    // A segment that the buffer does not hold in full is encoded from zeros, not from its first
    // bytes: with 5 bytes and segments of 4 and 2, the second counts as 00 00.
    const uint8_t* p = at + s.length <= key_buffer.size() ? key_buffer.data() + at : zero;
    encode_segment(s, p, acs, out);
    at += s.length;
  }
  return out;
}

}  // namespace rm
