// Little-endian fields of stored records, read and written byte by byte at
// their offsets (never through a struct).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline int16_t get_i16(const uint8_t* p) { return int16_t(get_u16(p)); }
inline uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t get_i32(const uint8_t* p) { return int32_t(get_u32(p)); }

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
