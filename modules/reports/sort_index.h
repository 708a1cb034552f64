// The order of a report run: an index of the primary file on the report's
// subtotal field and second sort field.
//
// When the file already has an index on exactly these fields it is used;
// otherwise a supplementary index is added. Supplementary indexes are
// shared by every station that sorts the file the same way: the
// SuppIndexes count of the General file tells how many runs use them, and
// the last run to end drops them. Finding or adding the index and counting
// in are one step under the count's lock, as are counting out and
// dropping, so that no station drops an index another station's run has
// just found. A run counts out only what it counted in.
#pragma once
#include <vector>

#include "lib/dictionary.h"

namespace reports {

// One segment of the sort key: a field of the record.
struct SortField {
  int offset = 0;      // value offset in the record
  int width = 0;       // storage width
  int value_type = 0;  // lib/dictionary.h value types
  bool floating = false;
};
SortField sort_field(const FieldEntry& entry);

// The 16-byte segment definitions of the key. Numbers and dates sort in
// their signed order (integer type), reals as reals, texts as strings.
std::vector<uint8_t> sort_key_spec(const std::vector<SortField>& fields);

class SortIndex {
 public:
  SortIndex() = default;
  ~SortIndex() { end(); }
  SortIndex(const SortIndex&) = delete;
  SortIndex& operator=(const SortIndex&) = delete;

  // Selects (or adds) the index on `fields` as the file's current key.
  // 0, or the failing status (nothing counted, key 0 selected again).
  int prepare(int file_number, int handle, const std::vector<SortField>& fields);
  // Selects key 0; counts out when prepare counted in, dropping the file's
  // supplementary indexes when it was the last. Safe to call twice.
  int end();

  bool prepared() const { return prepared_; }
  int key_number() const { return key_number_; }

 private:
  int file_number_ = 0;
  int handle_ = 0;
  int key_number_ = 0;
  bool prepared_ = false;
  bool counted_ = false;
};

// The key number of the index whose segments start at exactly these
// positions (1-based), or -1; `supplementary` tells whether it was added.
int find_index(int handle, const std::vector<SortField>& fields, bool& supplementary);

}  // namespace reports
