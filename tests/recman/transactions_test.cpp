// Transactions over several files: End applies all, Abort none, and a
// server killed at any moment leaves each transaction wholly applied or
// wholly absent in every file.
#include <atomic>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>
#include <sqlite3.h>
#include <unistd.h>

#include "rmtest.h"

using namespace rmtest;

namespace {

constexpr int kFiles = 3;

class Txn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(st.start());
    for (int i = 0; i < kFiles; ++i) {
      names[i] = dir / ("Tlv4T" + std::to_string(i) + ".db");
      ASSERT_EQ(create(st, names[i], create_spec(20, 1, {{1, 10, 0}})), 0);
    }
  }
  void open_all() {
    for (int i = 0; i < kFiles; ++i) {
      f[i] = File{&st};
      ASSERT_EQ(f[i].open(names[i]), 0);
    }
  }
  int16_t txn(int16_t op) { return f[0].call(op, 0, 0); }
  static std::string rec(const std::string& k, int v) { return pad(k, 10) + pad(std::to_string(v), 10); }
  int count(File& x) {
    if (x.call(rm::kOpStat, 0, 667) != 0) return -1;
    return x.data[6] | x.data[7] << 8 | x.data[8] << 16 | x.data[9] << 24;
  }

  TempDir dir;
  Station st{dir / "sock"};
  std::string names[kFiles];
  File f[kFiles];
};

}  // namespace

TEST_F(Txn, EndAppliesEveryFileAbortNone) {
  open_all();
  ASSERT_EQ(txn(rm::kOpBeginTransaction + 400), 0);
  EXPECT_EQ(txn(rm::kOpBeginTransaction), 37);
  for (auto& x : f) ASSERT_EQ(x.insert(rec("a", 1)), 0);
  ASSERT_EQ(f[1].get(rm::kOpGetEqual, 0, pad("a", 10)), 0);  // its own writes are seen
  ASSERT_EQ(txn(rm::kOpAbortTransaction + 400), 0);
  for (auto& x : f) EXPECT_EQ(count(x), 0);

  ASSERT_EQ(txn(rm::kOpBeginTransaction + 400), 0);
  for (auto& x : f) ASSERT_EQ(x.insert(rec("b", 2)), 0);
  ASSERT_EQ(f[2].get(rm::kOpGetEqual, 0, pad("b", 10)), 0);
  ASSERT_EQ(f[2].update(rec("b", 3)), 0);
  ASSERT_EQ(f[1].close(), 0);  // closed inside: its part stays in the transaction
  ASSERT_EQ(txn(rm::kOpEndTransaction + 400), 0);
  ASSERT_EQ(f[1].open(names[1]), 0);
  for (auto& x : f) EXPECT_EQ(count(x), 1);
  ASSERT_EQ(f[2].get(rm::kOpGetEqual, 0, pad("b", 10)), 0);
  EXPECT_EQ(f[2].record(), rec("b", 3));
  EXPECT_EQ(txn(rm::kOpEndTransaction), 39);
  EXPECT_EQ(txn(rm::kOpAbortTransaction), 39);
}

TEST_F(Txn, OtherStationSeesNothingBeforeEnd) {
  open_all();
  Station other(dir / "other");
  ASSERT_TRUE(other.start());
  File o{&other};
  ASSERT_EQ(o.open(names[0]), 0);
  ASSERT_EQ(txn(rm::kOpBeginTransaction), 0);
  ASSERT_EQ(f[0].insert(rec("x", 1)), 0);
  EXPECT_EQ(o.get(rm::kOpGetEqual, 0, pad("x", 10)), 4);
  EXPECT_EQ(o.insert(rec("y", 1)), 85);  // the file is being written by the transaction
  ASSERT_EQ(txn(rm::kOpEndTransaction), 0);
  EXPECT_EQ(o.get(rm::kOpGetEqual, 0, pad("x", 10)), 0);
  EXPECT_EQ(o.insert(rec("y", 1)), 0);
}

TEST_F(Txn, ClientGoneMidTransactionRollsBack) {
  open_all();
  ASSERT_EQ(txn(rm::kOpBeginTransaction), 0);
  for (auto& x : f) ASSERT_EQ(x.insert(rec("gone", 1)), 0);
  st.reconnect();
  open_all();
  for (auto& x : f) EXPECT_EQ(x.get(rm::kOpGetEqual, 0, pad("gone", 10)), 4);
}

// Transactions of an update of a counter record in every file and an
// insert of one record per file; the server is killed at random moments.
// After each kill every file must hold the same counter and the same
// records 1..counter.
TEST_F(Txn, KilledServerLeavesEachTransactionWholeOrAbsent) {
  std::mt19937 rng(12345);
  open_all();
  ASSERT_EQ(txn(rm::kOpBeginTransaction), 0);
  for (auto& x : f) ASSERT_EQ(x.insert(rec("counter", 0)), 0);
  ASSERT_EQ(txn(rm::kOpEndTransaction), 0);
  int committed = 0;
  const int kills = 30;
  for (int round = 0; round < kills; ++round) {
    std::atomic<int> last_ok{committed};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      for (int n = last_ok + 1; !stop; ++n) {
        if (txn(rm::kOpBeginTransaction) != 0) return;
        for (auto& x : f) {
          if (x.get(rm::kOpGetEqual, 0, pad("counter", 10)) != 0) return;
          if (x.update(rec("counter", n)) != 0) return;
          if (x.insert(rec("r" + std::to_string(n), n)) != 0) return;
        }
        if (txn(rm::kOpEndTransaction) != 0) return;
        last_ok = n;
      }
    });
    // The kill falls at a random moment after the round's first commit,
    // however slowly a busy machine commits.
    for (int spin = 0; last_ok == committed && spin < 100000; ++spin) usleep(50);
    usleep(useconds_t(rng() % 25000));
    bool killed = st.kill_server();
    stop = true;
    writer.join();
    ASSERT_TRUE(killed) << "round " << round;
    ASSERT_TRUE(st.start()) << "round " << round;
    open_all();
    int counters[kFiles];
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_EQ(f[i].get(rm::kOpGetEqual, 0, pad("counter", 10)), 0) << "round " << round;
      counters[i] = std::stoi(f[i].record().substr(10));
    }
    for (int i = 1; i < kFiles; ++i) ASSERT_EQ(counters[i], counters[0]) << "round " << round << " file " << i;
    // The transaction in flight at the kill may have been applied or not.
    ASSERT_GE(counters[0], last_ok.load());
    ASSERT_LE(counters[0], last_ok.load() + 1);
    committed = counters[0];
    for (auto& x : f) {
      ASSERT_EQ(count(x), committed + 1) << "round " << round;
      ASSERT_EQ(x.get(rm::kOpGetEqual, 0, pad("r" + std::to_string(committed), 10)), committed ? 0 : 4);
      ASSERT_EQ(x.get(rm::kOpGetEqual, 0, pad("r" + std::to_string(committed + 1), 10)), 4);
    }
  }
  EXPECT_GT(committed, 0);  // work went on between the kills
}

// The record counts Stat reports after a crash: a transaction killed
// before End leaves them as they were, and a file that committed its part
// of a multi-file transaction whose coordinator never did is rolled back,
// count and all, when next opened.
TEST_F(Txn, CountsAfterACrashAreThoseOfTheRecords) {
  open_all();
  for (int i = 0; i < kFiles; ++i) ASSERT_EQ(f[i].insert(rec("kept", i)), 0);
  ASSERT_EQ(txn(rm::kOpBeginTransaction), 0);
  for (auto& x : f) ASSERT_EQ(x.insert(rec("lost", 1)), 0);
  ASSERT_EQ(f[2].get(rm::kOpGetEqual, 0, pad("kept", 10)), 0);
  ASSERT_EQ(f[2].erase(), 0);
  EXPECT_EQ(count(f[0]), 2);
  EXPECT_EQ(count(f[2]), 1);
  ASSERT_TRUE(st.kill_server());
  ASSERT_TRUE(st.start());
  open_all();
  for (auto& x : f) EXPECT_EQ(count(x), 1);

  // File 1 as a server leaves it that died between the commit of file 1's
  // part (record and count written, before-image kept) and the
  // coordinator's: no mark in file 0.
  ASSERT_EQ(f[1].insert(rec("half", 2)), 0);
  uint32_t pos = f[1].position();
  EXPECT_EQ(count(f[1]), 2);
  st.stop();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(names[1].c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  std::string sql = "INSERT INTO rmundo(t, pos, existed) VALUES(77, " + std::to_string(pos) +
                    ", 0); INSERT INTO rmtxref(t, coord, slot) VALUES(77, '" + names[0] + "', 77)";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ASSERT_TRUE(st.start());
  open_all();
  EXPECT_EQ(f[1].get(rm::kOpGetEqual, 0, pad("half", 10)), 4);
  EXPECT_EQ(count(f[1]), 1);
}

// Another program of the same station reading the file between the
// writes of a transaction must not hold up its End.
TEST_F(Txn, ReadsOfAnotherProgramDoNotHoldUpTheCommit) {
  open_all();
  Station same(st.socket());  // a second connection to the same server
  File r{&same};
  ASSERT_EQ(r.open(names[0]), 0);
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(txn(rm::kOpBeginTransaction), 0);
    ASSERT_EQ(f[0].insert(rec("k" + std::to_string(round), round)), 0);
    ASSERT_EQ(f[1].insert(rec("k" + std::to_string(round), round)), 0);
    EXPECT_EQ(r.get(rm::kOpGetEqual, 0, pad("k" + std::to_string(round), 10)), 4);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(txn(rm::kOpEndTransaction), 0) << "round " << round;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_EQ(r.get(rm::kOpGetEqual, 0, pad("k" + std::to_string(round), 10)), 0);
  }
}
