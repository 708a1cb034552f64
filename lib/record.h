// Record bytes: the one place that reads and writes the fields of stored
// records, hand-over blocks and wire buffers. Numbers are little-endian at
// their byte offsets (never through a struct, never relying on padding);
// text is fixed-width: the characters, then blanks (or zeros) to the
// field's width - 1, then a terminating zero.
//
// Two levels:
//   get_i16 / put_i32 / ... and text_at / put_text: raw access at a pointer
//   or at an offset of a record span;
//   rec::Text, rec::Short, ... : typed fields of one record layout, checked
//   against the record's length at compile time. The record accessors
//   generated from the data dictionary (generated/records.h, see
//   data/dictionary/README.md) are made of these:
//
//     rec::Cust::Bytes r{};                       // 380 bytes, zeroed
//     read_record(r.size(), r.data(), key, h, kOpGetEqual);
//     std::string name = rec::Cust::caName.get(r);
//     rec::Cust::dCreditLimit.set(r, 2500.0);
//     double p3 = rec::Acct::dPeriod[3].get(acct);
//
// A field of one table does not accept the bytes of a record of another
// length: the span's extent is the record length.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// ---- Little-endian numbers at a pointer --------------------------------------

inline uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline int16_t get_i16(const uint8_t* p) { return int16_t(get_u16(p)); }
inline uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t get_i32(const uint8_t* p) { return int32_t(get_u32(p)); }
inline float get_f32(const uint8_t* p) { return std::bit_cast<float>(get_u32(p)); }
inline double get_f64(const uint8_t* p) {
  return std::bit_cast<double>(uint64_t(get_u32(p)) | uint64_t(get_u32(p + 4)) << 32);
}

// The value is stored in its low 16 (32) bits, two's complement for negatives.
inline void put_u16(uint8_t* p, uint32_t value) {
  p[0] = uint8_t(value & 0xFF);
  p[1] = uint8_t((value >> 8) & 0xFF);
}
inline void put_i16(uint8_t* p, int32_t value) { put_u16(p, uint32_t(value)); }
inline void put_u32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t((value >> (8 * i)) & 0xFF);
}
inline void put_i32(uint8_t* p, int32_t value) { put_u32(p, uint32_t(value)); }
inline void put_f32(uint8_t* p, float value) { put_u32(p, std::bit_cast<uint32_t>(value)); }
inline void put_f64(uint8_t* p, double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  put_u32(p, uint32_t(bits));
  put_u32(p + 4, uint32_t(bits >> 32));
}

// The same at offset `at` of a record; the caller keeps `at` inside it.
inline int16_t get_i16(std::span<const uint8_t> record, size_t at) {
  return get_i16(record.data() + at);
}
inline int32_t get_i32(std::span<const uint8_t> record, size_t at) {
  return get_i32(record.data() + at);
}
inline void put_i16(std::span<uint8_t> record, size_t at, int32_t value) {
  put_i16(record.data() + at, value);
}
inline void put_i32(std::span<uint8_t> record, size_t at, int32_t value) {
  put_i32(record.data() + at, value);
}

// ---- Fixed-width text ----------------------------------------------------------

// How a text shorter than its field is filled up to the zero at its end.
enum class Pad : uint8_t {
  kBlanks,   // "ACME      \0": the stored form of the data files
  kZeros,    // "ACME\0\0\0...": zero-terminated fields (the company list)
};

// The text of a field of `width` bytes: up to its first zero (all of it
// when there is none).
inline std::string text_at(const uint8_t* field, size_t width) {
  const char* p = reinterpret_cast<const char*>(field);
  return std::string(p, strnlen(p, width));
}
inline std::string text_at(std::span<const uint8_t> record, size_t at, size_t width) {
  return text_at(record.data() + at, width);
}

// Writes text into a field of `width` bytes: at most width - 1 characters,
// filled as `pad` says, and the zero. A longer text is refused: false, the
// field unchanged (nothing is cut silently).
inline bool put_text(uint8_t* field, size_t width, std::string_view text, Pad pad = Pad::kBlanks) {
  if (width == 0 || text.size() > width - 1) return false;
  std::memset(field, pad == Pad::kBlanks ? ' ' : 0, width - 1);
  std::memcpy(field, text.data(), text.size());
  field[width - 1] = 0;
  return true;
}
inline bool put_text(std::span<uint8_t> record, size_t at, size_t width, std::string_view text,
                     Pad pad = Pad::kBlanks) {
  return put_text(record.data() + at, width, text, pad);
}

// A text without the blanks at its end (blank-padded fields compare so).
inline std::string without_trailing_blanks(std::string_view text) {
  size_t n = text.find_last_not_of(' ');
  return std::string(text.substr(0, n == std::string_view::npos ? 0 : n + 1));
}

// ---- Typed fields of a record of N bytes ---------------------------------------------

namespace rec {

template <size_t N>
using Bytes = std::span<const uint8_t, N>;
template <size_t N>
using MutableBytes = std::span<uint8_t, N>;

// Text of `width` bytes (the zero included).
template <size_t N>
struct Text {
  uint16_t offset = 0;
  uint16_t width = 0;
  Pad pad = Pad::kBlanks;

  // The text without the blanks the field was filled with.
  std::string get(Bytes<N> r) const { return without_trailing_blanks(raw(r)); }
  // The text as stored, up to its zero.
  std::string raw(Bytes<N> r) const { return text_at(r.data() + offset, width); }
  // false (the field unchanged) when the text is longer than width - 1.
  bool set(MutableBytes<N> r, std::string_view text) const {
    return put_text(r.data() + offset, width, text, pad);
  }
  std::span<uint8_t> bytes(MutableBytes<N> r) const { return r.subspan(offset, width); }
};

// A number of one of the stored types.
template <size_t N, typename T>
struct Number {
  uint16_t offset = 0;

  T get(Bytes<N> r) const {
    const uint8_t* p = r.data() + offset;
    if constexpr (std::is_same_v<T, uint8_t>) return p[0];
    else if constexpr (std::is_same_v<T, int16_t>) return get_i16(p);
    else if constexpr (std::is_same_v<T, uint16_t>) return get_u16(p);
    else if constexpr (std::is_same_v<T, int32_t>) return get_i32(p);
    else if constexpr (std::is_same_v<T, float>) return get_f32(p);
    else return get_f64(p);
  }
  void set(MutableBytes<N> r, T value) const {
    uint8_t* p = r.data() + offset;
    if constexpr (std::is_same_v<T, uint8_t>) p[0] = value;
    else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, uint16_t>) put_u16(p, uint16_t(value));
    else if constexpr (std::is_same_v<T, int32_t>) put_i32(p, value);
    else if constexpr (std::is_same_v<T, float>) put_f32(p, value);
    else put_f64(p, value);
  }
};

template <size_t N> using Byte = Number<N, uint8_t>;     // a character or a small number
template <size_t N> using Short = Number<N, int16_t>;
template <size_t N> using UShort = Number<N, uint16_t>;
template <size_t N> using Long = Number<N, int32_t>;
template <size_t N> using Date = Number<N, int32_t>;     // YYYYMMDD (lib/dates.h)
template <size_t N> using Float = Number<N, float>;
template <size_t N> using Double = Number<N, double>;

// Bytes kept as they are (colour sets, printer settings).
template <size_t N>
struct Block {
  uint16_t offset = 0;
  uint16_t width = 0;
  std::span<const uint8_t> get(Bytes<N> r) const { return r.subspan(offset, width); }
  std::span<uint8_t> get(MutableBytes<N> r) const { return r.subspan(offset, width); }
  // A record held in an array (Bytes of the layout) converts to both.
  std::span<const uint8_t> get(const std::array<uint8_t, N>& r) const { return get(Bytes<N>(r)); }
  std::span<uint8_t> get(std::array<uint8_t, N>& r) const { return get(MutableBytes<N>(r)); }
};

// An array column: `Count` fields `stride` bytes apart; [i] from 0.
template <typename Field, size_t Count>
struct Repeated {
  Field first;
  uint16_t stride = 0;

  static constexpr size_t size() { return Count; }
  constexpr Field operator[](size_t i) const {
    assert(i < Count);
    Field f = first;
    f.offset = uint16_t(first.offset + i * stride);
    return f;
  }
};

// A byte range of a record: a field a screen edits, which a save copies
// onto the record as stored (everything else is kept as the file holds it).
struct EditedField {
  uint16_t offset = 0;
  uint16_t width = 0;
};
template <size_t N>
constexpr EditedField edited(Text<N> f) { return {f.offset, f.width}; }
template <size_t N, typename T>
constexpr EditedField edited(Number<N, T> f) { return {f.offset, uint16_t(sizeof(T))}; }
template <size_t N>
constexpr EditedField edited(Block<N> f) { return {f.offset, f.width}; }

// The bytes of a record of N bytes held elsewhere (a line of a line form,
// a part of a larger buffer): the first N bytes of `bytes`, which must hold
// at least that many.
template <size_t N>
MutableBytes<N> view(std::span<uint8_t> bytes) {
  assert(bytes.size() >= N);
  return MutableBytes<N>(bytes.data(), N);
}
template <size_t N>
Bytes<N> view(std::span<const uint8_t> bytes) {
  assert(bytes.size() >= N);
  return Bytes<N>(bytes.data(), N);
}

}  // namespace rec

using rec::EditedField;
using rec::edited;
