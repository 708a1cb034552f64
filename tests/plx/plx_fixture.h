// Drawing blocks for the tests of plx: a sound block to start from, and
// the block put into shared memory the way tlv4-4 hands it over.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/drawing_block.h"
#include "lib/record.h"
#include "platform/shmem.h"

namespace plxtest {

namespace db = drawing_block;

inline void put_field(std::vector<uint8_t>& b, size_t offset, const std::string& text) {
  std::memcpy(b.data() + offset, text.data(), text.size());
  b[offset + text.size()] = 0;
}

// Two series over three months, as a bar chart for the terminal.
inline std::vector<uint8_t> sample_block() {
  std::vector<uint8_t> b(db::kSize, 0);
  b[db::kLegend] = 1;
  b[db::kGrid] = 1;
  put_field(b, db::kTitles[0].offset, "Sales by month");
  put_field(b, db::kTitles[3].offset, "Dollars");
  put_field(b, db::kTitles[4].offset, "Month");
  for (const db::TitleField& t : db::kTitles) b[t.style] = 1;
  b[db::kTitles[0].style] = 2;
  const char* months[] = {"JAN", "FEB", "MAR"};
  const double figures[2][3] = {{1200, 1850, 900}, {700, 1100, 1500}};
  b[db::kPointCount] = 3;
  b[db::kSeriesCount] = 2;
  for (int j = 0; j < 3; ++j) put_field(b, db::label_offset(j), months[j]);
  put_field(b, db::name_offset(0), "North");
  put_field(b, db::name_offset(1), "South");
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) put_f64(b.data() + db::value_offset(i, j), figures[i][j]);
  return b;
}

// A block in shared memory, its descriptor inherited by the programs the
// test starts.
struct SharedChart {
  plat::SharedBlock block;
  bool put(const std::vector<uint8_t>& bytes) {
    if (block.create(bytes.size()) != 0) return false;
    std::memcpy(block.data(), bytes.data(), bytes.size());
    return true;
  }
  std::string address() const { return plat::far_address_text(block.address()); }
};

}  // namespace plxtest
