// The counts Stat reports (records, values of each key) are kept in the
// file: they must stay exact across every kind of write, a transaction
// and its Abort, a failed write, another station's writes, and for a file
// made before they were kept.
#include <map>
#include <set>

#include <sqlite3.h>
#include <unistd.h>

#include "rmtest.h"

using namespace rmtest;

namespace {

// Records, values of key 0, values of key 1 (one segment per key).
struct Counts {
  uint32_t records = 0, key0 = 0, key1 = 0;
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Counts& c) {
  return o << "{" << c.records << ", " << c.key0 << ", " << c.key1 << "}";
}

uint32_t u32(const File& f, size_t at) {
  return uint32_t(f.data[at]) | uint32_t(f.data[at + 1]) << 8 | uint32_t(f.data[at + 2]) << 16 |
         uint32_t(f.data[at + 3]) << 24;
}

Counts stat(File& f) {
  EXPECT_EQ(f.call(rm::kOpStat, 0, 667), 0);
  return {u32(f, 6), u32(f, 16 + 6), u32(f, 32 + 6)};
}

// Key 0: unique, modifiable (10 bytes). Key 1: duplicates, modifiable,
// null key on blanks (10 bytes).
std::vector<uint8_t> spec() { return create_spec(20, 2, {{1, 10, 0x02}, {11, 10, 0x0B, 0, ' '}}); }

std::string rec(const std::string& k0, const std::string& k1) { return pad(k0, 10) + pad(k1, 10); }

// What the file holds, and the counts that follow from it.
struct Model {
  std::map<std::string, std::string> rows;  // key 0 -> key 1
  Counts counts() const {
    std::set<std::string> values;
    for (auto& [k0, k1] : rows)
      if (!k1.empty()) values.insert(k1);
    return {uint32_t(rows.size()), uint32_t(rows.size()), uint32_t(values.size())};
  }
};

// One write: 'I' insert k0/k1, 'U' change k0's key 1 to k1, 'D' delete k0.
struct Step {
  char op;
  const char* k0;
  const char* k1;
};

void apply(File& f, Model& m, const Step& s) {
  SCOPED_TRACE(std::string(1, s.op) + " " + s.k0 + "/" + s.k1);
  if (s.op == 'I') {
    ASSERT_EQ(f.insert(rec(s.k0, s.k1)), 0);
    m.rows[s.k0] = s.k1;
    return;
  }
  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad(s.k0, 10)), 0);
  if (s.op == 'U') {
    ASSERT_EQ(f.update(rec(s.k0, s.k1)), 0);
    m.rows[s.k0] = s.k1;
  } else {
    ASSERT_EQ(f.erase(), 0);
    m.rows.erase(s.k0);
  }
}

class Counting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a.start());
    ASSERT_EQ(create(a, path, spec()), 0);
    ASSERT_EQ(fa.open(path), 0);
  }
  TempDir dir;
  std::string path = dir / "Tlv4Cnt.db";
  Station a{dir / "a"};
  File fa{&a};
};

}  // namespace

TEST_F(Counting, EveryWriteAbortAndFailedWriteKeepsTheCountsExact) {
  Model m;
  const Step steps[] = {
      {'I', "a", "x"}, {'I', "b", "x"}, {'I', "c", "y"}, {'I', "d", ""},  // a blank key 1 is no value
      {'U', "b", "z"},                                                     // x still held by a
      {'U', "a", "z"},                                                     // x gone, z shared
      {'U', "d", "y"},                                                     // into the index, y shared
      {'U', "c", "c"}, {'U', "c", "y"},                                    // a value goes and comes
      {'D', "c", ""},                                                      // y still held by d
      {'D', "d", ""},                                                      // y gone
  };
  for (const Step& s : steps) {
    apply(fa, m, s);
    ASSERT_EQ(stat(fa), m.counts()) << s.op << " " << s.k0;
  }
  // A failed write changes nothing.
  EXPECT_EQ(fa.insert(rec("a", "new")), 5);
  EXPECT_EQ(stat(fa), m.counts());

  // Inside a transaction Stat counts its writes; Abort takes them back,
  // End keeps them.
  Model before = m;
  ASSERT_EQ(fa.call(rm::kOpBeginTransaction, 0, 0), 0);
  for (const Step& s : {Step{'I', "e", "q"}, Step{'D', "a", ""}, Step{'U', "b", "r"}}) apply(fa, m, s);
  EXPECT_EQ(stat(fa), m.counts());
  ASSERT_EQ(fa.call(rm::kOpAbortTransaction, 0, 0), 0);
  m = before;
  EXPECT_EQ(stat(fa), m.counts());
  ASSERT_EQ(fa.call(rm::kOpBeginTransaction, 0, 0), 0);
  for (const Step& s : {Step{'I', "f", "w"}, Step{'I', "g", "w"}}) apply(fa, m, s);
  ASSERT_EQ(fa.call(rm::kOpEndTransaction, 0, 0), 0);
  EXPECT_EQ(stat(fa), m.counts());

  // The counts are the file's: another server opening it reports them.
  a.stop();
  ASSERT_TRUE(a.start());
  fa = File{&a};
  ASSERT_EQ(fa.open(path), 0);
  EXPECT_EQ(stat(fa), m.counts());
}

TEST_F(Counting, AnotherStationsWritesShowInTheCounts) {
  Station b{dir / "b"};
  ASSERT_TRUE(b.start());
  File fb{&b};
  ASSERT_EQ(fb.open(path), 0);
  Model m;
  for (const Step& s : {Step{'I', "a", "x"}, Step{'I', "b", "y"}}) apply(fa, m, s);
  EXPECT_EQ(stat(fb), m.counts());
  for (const Step& s : {Step{'D', "a", ""}, Step{'I', "c", "y"}}) apply(fb, m, s);
  EXPECT_EQ(stat(fa), m.counts());
  // Another station's open transaction is not seen until its End.
  Counts committed = m.counts();
  ASSERT_EQ(fb.call(rm::kOpBeginTransaction, 0, 0), 0);
  apply(fb, m, {'I', "d", "z"});
  EXPECT_EQ(stat(fa), committed);
  EXPECT_EQ(stat(fb), m.counts());
  ASSERT_EQ(fb.call(rm::kOpEndTransaction, 0, 0), 0);
  EXPECT_EQ(stat(fa), m.counts());
}

// A file without kept counts (as made before they were kept) is counted
// once when opened; from then on the counts are kept in it.
TEST_F(Counting, FileWithoutKeptCountsIsCountedOnceOnOpen) {
  Model m;
  for (const Step& s : {Step{'I', "a", "x"}, Step{'I', "b", "x"}, Step{'I', "c", ""}}) apply(fa, m, s);
  a.stop();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE rmcount", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  ASSERT_TRUE(a.start());
  fa = File{&a};
  ASSERT_EQ(fa.open(path), 0);
  EXPECT_EQ(stat(fa), m.counts());
  apply(fa, m, {'I', "d", "y"});
  EXPECT_EQ(stat(fa), m.counts());

  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT n FROM rmcount WHERE k = -1", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(s, 0), 4);
  sqlite3_finalize(s);
  sqlite3_close(db);
}
