// Report sort indexes and their shared count (sort_index.h).
#include "modules/reports/sort_index.h"

#include "lib/general.h"
#include "lib/recmgr.h"
#include "lib/record.h"

namespace reports {

namespace {

// Gives a report run its sort order by finding or adding an index on the sort fields, and takes
// added indexes away after the last run that uses them. prepare looks through the file's keys with
// find_index, adds a key built by sort_key_spec when none fits, and records whether this run was
// counted. end undoes that, and the destructor calls it, so the file handle must stay open for as
// long as the index is prepared. Both change the shared count through change_supp_index_count,
// with the index work done inside its callback.
struct KeySegments {
  std::vector<int> positions;
  bool supplementary = false;
};

// The keys of an open file from its Stat answer, segment positions in order.
std::vector<KeySegments> file_keys(int handle) {
  std::vector<KeySegments> keys;
  uint8_t stat[kStatBufferTotal] = {};
  // A failed Stat gives an empty list, which find_index reports as no index found.
  if (file_statistics(handle, stat) != 0) return keys;
  const int length = stat_data_length(stat);
  const int key_count = get_u16(stat + kSpecKeyCount);
  const uint8_t* seg = stat + kFileSpecSize;
  for (int k = 0; k < key_count; ++k) {
    KeySegments key;
    for (;;) {
      // Stops at the end of the data the answer holds; a key whose segments are cut off there is
      // not returned.
      if (seg + kSegSpecSize > stat + std::min(length, kStatBufferSize)) return keys;
      int flags = get_u16(seg + kSegFlags);
      key.positions.push_back(get_u16(seg + kSegPosition));
      if (flags & kKeySupplementary) key.supplementary = true;
      seg += kSegSpecSize;
      // A segment with this flag is followed by another of the same key, so the first one without
      // it closes the key.
      if (!(flags & kKeySegmented)) break;
    }
    keys.push_back(key);
  }
  return keys;
}

int drop_supplementary_indexes(int handle) {
  std::vector<KeySegments> keys = file_keys(handle);
  int status = 0;
  // From the highest number down, so that a drop does not disturb the numbers still to be visited.
  for (int k = static_cast<int>(keys.size()) - 1; k >= 0; --k) {
    if (!keys[k].supplementary) continue;
    int s = select_key(handle, k, -1);
    if (s == 0) s = drop_index(handle);
    // The first failure is kept for the caller while the remaining indexes are still tried.
    if (s != 0 && status == 0) status = s;
  }
  select_key(handle, 0, -1);
  return status;
}

bool counted_file(int file_number) {
  return file_number >= kSuppFirstFile && file_number <= kSuppLastFile;
}

}  // namespace

SortField sort_field(const FieldEntry& entry) {
  SortField f;
  f.offset = entry.iOffset;
  f.width = entry.iWidth;
  f.value_type = entry.iValueType;
  f.floating = entry.iValueType == kValueFloat || entry.iValueType == kValueDouble;
  return f;
}

std::vector<uint8_t> sort_key_spec(const std::vector<SortField>& fields) {
  std::vector<uint8_t> spec(fields.size() * kSegSpecSize, 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    const SortField& f = fields[i];
    uint8_t* seg = spec.data() + i * kSegSpecSize;
    // Duplicates must be allowed, since many records can share one subtotal value.
    int flags = kKeyDuplicates | kKeyModifiable;
    if (i + 1 < fields.size()) flags |= kKeySegmented;
    int type = kTypeString;
    bool numeric = f.value_type == kValueShort || f.value_type == kValueLong ||
                   f.value_type == kValueFloat || f.value_type == kValueDouble ||
                   f.value_type == kValueDate;
    if (numeric) {
      flags |= kKeyExtendedType;
      // Signed order for integers and dates: an unsigned binary key would
      // put every negative value after the positive ones.
      type = f.floating ? kTypeFloat : kTypeInteger;
    }
    // Offsets count from 0 and key positions from 1: offset 22 is written as 23. find_index adds
    // the same 1.
    put_u16(seg + kSegPosition, static_cast<uint32_t>(f.offset + 1));
    put_u16(seg + kSegLength, static_cast<uint32_t>(f.width));
    put_u16(seg + kSegFlags, static_cast<uint32_t>(flags));
    seg[kSegType] = static_cast<uint8_t>(type);
  }
  return spec;
}

int find_index(int handle, const std::vector<SortField>& fields, bool& supplementary) {
  supplementary = false;
  std::vector<KeySegments> keys = file_keys(handle);
  for (size_t k = 0; k < keys.size(); ++k) {
    // The number of segments must agree too, so an index on one field does not serve a sort on
    // two. Types and lengths are not compared.
    if (keys[k].positions.size() != fields.size()) continue;
    bool same = true;
    for (size_t i = 0; i < fields.size() && same; ++i)
      same = keys[k].positions[i] == fields[i].offset + 1;
    if (same) {
      supplementary = keys[k].supplementary;
      return static_cast<int>(k);
    }
  }
  return -1;
}

int SortIndex::prepare(int file_number, int handle, const std::vector<SortField>& fields) {
  // Gives up an earlier index before its file number and handle are overwritten.
  end();
  file_number_ = file_number;
  handle_ = handle;
  auto select_or_add = [&](int, int& change) {
    change = 0;
    bool supplementary = false;
    int key = find_index(handle, fields, supplementary);
    if (key >= 0) {
      int status = select_key(handle, key, -1);
      if (status != 0) return status;
      key_number_ = key;
      // Only a supplementary index is counted; one that belongs to the file itself leaves the
      // change at 0.
      if (supplementary) change = 1;
      return 0;
    }
    std::vector<uint8_t> spec = sort_key_spec(fields);
    int status = add_index(handle, spec.data(), static_cast<int>(spec.size()));
    if (status != 0) return status;
    int bias = 0;
    key_and_bias(handle, key_number_, bias);
    change = 1;
    return 0;
  };
  int status = 0;
  if (counted_file(file_number)) {
    int count = 0;
    int change = 0;
    status = change_supp_index_count(
        file_number,
        [&](int c, int& ch) {
          int s = select_or_add(c, ch);
          change = ch;
          return s;
        },
        count);
    // Remembers that this run was counted in, which is what lets end count it out again.
    counted_ = status == 0 && change > 0;
  } else {
    int change = 0;
    status = select_or_add(0, change);
  }
  // prepared_ stays false on this way out, so a later end does nothing.
  if (status != 0) {
    select_key(handle, 0, -1);
    key_number_ = 0;
    return status;
  }
  prepared_ = true;
  return 0;
}

int SortIndex::end() {
  // Makes a second call, or the destructor after an explicit call, do nothing.
  if (!prepared_) return 0;
  prepared_ = false;
  // Moves the file off the sort index before that index may be dropped.
  select_key(handle_, 0, -1);
  key_number_ = 0;
  if (!counted_) return 0;
  counted_ = false;
  int count = 0;
  return change_supp_index_count(
      file_number_,
      [&](int c, int& change) {
        // With a count of 3 two runs remain and the indexes stay; with a count of 1 the result is
        // 0 and they go.
        change = -1;
        // The last run: nobody reads the indexes any more. A drop that
        // fails leaves an index behind, which the next last run drops.
        if (c - 1 <= 0) drop_supplementary_indexes(handle_);
        // Reports success even after a failed drop, so that the run is still counted out.
        return 0;
      },
      count);
}

}  // namespace reports
