// Whole files: Snapshot copies files as of one committed state while
// another station keeps writing them; Swap Files renames replacements over
// files only while no other station or program has them open.
#include <atomic>
#include <filesystem>
#include <thread>

#include <sqlite3.h>
#include <sys/stat.h>

#include "rmtest.h"

using namespace rmtest;

namespace {

constexpr int kFiles = 2;

class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    for (int i = 0; i < kFiles; ++i) {
      names[i] = dir / ("Tlv4W" + std::to_string(i) + ".db");
      ASSERT_EQ(create(a, names[i], create_spec(20, 1, {{1, 10, 0}})), 0);
      File f{&a};
      ASSERT_EQ(f.open(names[i]), 0);
      ASSERT_EQ(f.insert(rec("n", 0)), 0);
      ASSERT_EQ(f.close(), 0);
    }
  }
  static std::string rec(const std::string& k, int v) { return pad(k, 10) + pad(std::to_string(v), 10); }
  // The value of record "n" as a station reads it (-1: no such record).
  static int value(Station& st, const std::string& path) {
    File f{&st};
    if (f.open(path) != 0) return -1;
    int v = f.get(rm::kOpGetEqual, 0, pad("n", 10)) == 0 ? std::stoi(f.record().substr(10)) : -1;
    f.close();
    return v;
  }
  // Rows a file keeps for unsettled transactions and marks.
  static int leftovers(const std::string& path) {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db,
                             "SELECT (SELECT count(*) FROM rmundo) + (SELECT count(*) FROM rmtxref) +"
                             " (SELECT count(*) FROM rmtxmark)",
                             -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int(s, 0);
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
  }
  // Data files and temporary files in a directory (the stations' sockets
  // and lock files aside).
  static int files_in(const std::string& d) {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(d)) {
      std::string name = e.path().filename();
      n += e.is_regular_file() && name.find(".lock") == std::string::npos;
    }
    return n;
  }

  TempDir dir;
  Station a{dir / "a"}, b{dir / "b"};
  std::string names[kFiles];
};

}  // namespace

// Station a sets record "n" of both files to the same value in each of its
// transactions, without a pause; every copy b takes meanwhile holds one
// value in both files, opens, and keeps nothing of unsettled transactions.
TEST_F(WholeFile, SnapshotOfFilesInUseHoldsOneCommittedState) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    File f[kFiles] = {File{&a}, File{&a}};
    for (int i = 0; i < kFiles; ++i)
      if (f[i].open(names[i]) != 0) return;
    for (int v = 1; !stop; ++v) {
      if (f[0].call(rm::kOpBeginTransaction, 0, 0) != 0) return;
      bool ok = true;
      for (auto& x : f)
        ok = ok && x.get(rm::kOpGetEqual, 0, pad("n", 10)) == 0 && x.update(rec("n", v)) == 0;
      f[0].call(ok ? rm::kOpEndTransaction : rm::kOpAbortTransaction, 0, 0);
    }
  });
  std::string copy_dir = dir / "copies";
  mkdir(copy_dir.c_str(), 0700);
  int distinct = 0, last = -1;
  for (int round = 0; round < 40; ++round) {
    std::vector<rm::FilePair> pairs;
    for (int i = 0; i < kFiles; ++i) pairs.emplace_back(names[i], copy_dir + "/W" + std::to_string(i) + ".db");
    ASSERT_EQ(rm::snapshot_files(pairs, true, nullptr, &b.conn()), 0) << "round " << round;
    int v0 = value(b, pairs[0].second), v1 = value(b, pairs[1].second);
    ASSERT_GE(v0, 0);
    ASSERT_EQ(v0, v1) << "round " << round;
    EXPECT_EQ(leftovers(pairs[0].second), 0);
    EXPECT_EQ(leftovers(pairs[1].second), 0);
    distinct += v0 != last;
    last = v0;
  }
  stop = true;
  writer.join();
  EXPECT_GT(distinct, 5);  // the copies were taken while the writer went on
  EXPECT_EQ(files_in(copy_dir), kFiles);  // no temporary file left
}

TEST_F(WholeFile, SnapshotRefusesWithTheStatusAndPairAtFault) {
  std::string plain = dir / "plain.txt";
  FILE* p = fopen(plain.c_str(), "w");
  fputs("not ours", p);
  fclose(p);
  std::string copy = dir / "copy.db";
  struct Case {
    std::vector<rm::FilePair> pairs;
    bool replace;
    int16_t status;
    size_t at;
  } cases[] = {
      {{{names[0], copy}, {dir / "missing.db", dir / "c2.db"}}, false, 12, 1},
      {{{names[0], dir / "no-such-dir/c.db"}}, false, 12, 0},
      {{{plain, copy}}, false, 30, 0},
      {{{names[0], names[1]}}, false, 59, 0},
      {{{names[0], copy}, {names[1], copy}}, true, 11, 1},
  };
  for (const Case& c : cases) {
    size_t at = 99;
    EXPECT_EQ(rm::snapshot_files(c.pairs, c.replace, &at, &b.conn()), c.status) << c.pairs.back().first;
    EXPECT_EQ(at, c.at) << c.pairs.back().first;
    EXPECT_FALSE(std::filesystem::exists(copy));  // all or nothing
  }
  EXPECT_EQ(files_in(dir.path()), kFiles + 1);  // no temporary file left
  // An existing target is replaced only when no station has it open.
  File open_elsewhere{&a};
  ASSERT_EQ(open_elsewhere.open(names[1]), 0);
  size_t at = 99;
  EXPECT_EQ(rm::snapshot_files({{names[0], names[1]}}, true, &at, &b.conn()), 85);
  ASSERT_EQ(open_elsewhere.close(), 0);
  File w{&a};
  ASSERT_EQ(w.open(names[0]), 0);
  ASSERT_EQ(w.get(rm::kOpGetEqual, 0, pad("n", 10)), 0);
  ASSERT_EQ(w.update(rec("n", 7)), 0);
  EXPECT_EQ(rm::snapshot_files({{names[0], names[1]}}, true, &at, &b.conn()), 0);
  EXPECT_EQ(value(b, names[1]), 7);
}

// The danger Swap Files guards against: a station that keeps a replaced
// file open would go on writing to the old one, and those writes would be
// lost. So a file open elsewhere is never swapped.
TEST_F(WholeFile, SwapOnlyWhileNoOtherStationOrProgramHasTheFilesOpen) {
  std::string fresh = dir / "fresh.db";
  ASSERT_EQ(create(a, fresh, create_spec(20, 1, {{1, 10, 0}})), 0);
  {
    File f{&a};
    ASSERT_EQ(f.open(fresh), 0);
    ASSERT_EQ(f.insert(rec("n", 42)), 0);
    ASSERT_EQ(f.close(), 0);
  }
  File other{&b};
  ASSERT_EQ(other.open(names[0]), 0);
  size_t at = 99;
  EXPECT_EQ(rm::swap_files({{fresh, names[0]}}, &at, &a.conn()), 85);  // another station
  EXPECT_EQ(at, 0u);
  ASSERT_EQ(other.close(), 0);
  rm::Connection second_program(a.socket());
  File mine{&a};
  ASSERT_EQ(mine.open(names[0]), 0);
  uint8_t pos[128] = {}, key[255] = {};
  uint16_t len = 0;
  std::string path = names[0];
  memcpy(key, path.c_str(), path.size());
  ASSERT_EQ(second_program.call(rm::kOpOpen, pos, nullptr, len, key, 0), 0);
  EXPECT_EQ(rm::swap_files({{fresh, names[0]}}, &at, &a.conn()), 85);  // another program
  ASSERT_EQ(second_program.call(rm::kOpClose, pos, nullptr, len, key, 0), 0);
  EXPECT_EQ(rm::swap_files({{fresh, names[0]}, {dir / "gone.db", names[1]}}, &at, &a.conn()), 12);
  EXPECT_EQ(at, 1u);
  EXPECT_EQ(value(b, names[0]), 0);  // nothing swapped
  // The caller's own open is no obstacle: its position block goes with the
  // old file.
  ASSERT_EQ(mine.get(rm::kOpGetEqual, 0, pad("n", 10)), 0);
  EXPECT_EQ(rm::swap_files({{fresh, names[0]}}, &at, &a.conn()), 0);
  EXPECT_EQ(mine.get(rm::kOpGetEqual, 0, pad("n", 10)), 3);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(value(b, names[0]), 42);
  EXPECT_EQ(value(a, names[0]), 42);
  EXPECT_EQ(files_in(dir.path()), kFiles);
}
