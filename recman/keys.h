// Keys of a record-manager file: segments as the file definition gives
// them, and their encoding into byte strings that sort with memcmp exactly
// as the key must sort (type, descending segments, alternate collating
// sequence). The encoded key is what the engine indexes.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "recman/protocol.h"

namespace rm {

struct Segment {
  uint16_t position = 0;  // 1-based byte position in the record
  uint16_t length = 0;
  uint16_t flags = 0;
  uint8_t type = 0;       // extended type (meaningful with kKeyExtendedType)
  uint8_t null_value = 0;
};

struct Key {
  std::vector<Segment> segments;
  int column = 0;  // the index column that holds the encoded key
  uint16_t flags() const { return segments.empty() ? 0 : segments[0].flags; }
  bool duplicates() const { return flags() & kKeyDuplicates; }
  bool modifiable() const { return flags() & kKeyModifiable; }
  bool supplementary() const { return flags() & kKeySupplementary; }
  int length() const;  // bytes of the key in the key buffer
};

using Collation = std::vector<uint8_t>;  // 256 entries, or empty

// The effective type of a segment (binary flag and extended types).
uint8_t segment_type(const Segment& s);

// Status 0, or the status that a bad segment definition earns
// (27 key position, 29 key length, 49 key type) for a record length.
int check_segment(const Segment& s, int record_length);

// The key's bytes as stored in the record (segments one after another).
std::string key_bytes(const Key& k, std::span<const uint8_t> record);

// Whether the record leaves this key out of its index (null key).
bool key_is_null(const Key& k, std::span<const uint8_t> record);

// Encodes key bytes laid out as in the key buffer (segments one after
// another) into the sort string. Every key encodes to the same length.
std::string encode_key(const Key& k, std::span<const uint8_t> key_buffer, const Collation& acs);

}  // namespace rm
