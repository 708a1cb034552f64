// A station killed during End while another station keeps the files open:
// the observer never sees half a transaction (the first file written, the
// coordinator, without it and another file with it), and none of its own
// acknowledged updates is undone when the dead station's transaction is
// settled. Also: the coordinator's marks do not pile up.
//
// 1,000 rounds (about 15 seconds), or TLV4_CRASH_ROUNDS.
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include <sqlite3.h>
#include <unistd.h>

#include "rmtest.h"
#include "tests/support/private_server.h"

using namespace rmtest;

namespace {

constexpr int kFiles = 3;

// key (10) | value the dead station's transactions set in every file (10)
// | the observer's own counter (10)
std::string rec(int v, int o) { return pad("n", 10) + pad(std::to_string(v), 10) + pad(std::to_string(o), 10); }
int field(const File& f, int at) { return std::stoi(f.record().substr(size_t(at), 10)); }

int marks_in(const std::string& path) {
  sqlite3* db = nullptr;
  int n = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM rmtxmark", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return n;
}

int rounds() {
  const char* v = getenv("TLV4_CRASH_ROUNDS");
  return v && atoi(v) > 0 ? atoi(v) : 1000;
}

}  // namespace

TEST(CrashObserver, NoPartialViewAndNoLostUpdateAfterAKillDuringEnd) {
  TempDir dir;
  Station dying(dir / "dying"), observer(dir / "observer");
  ASSERT_TRUE(dying.start());
  ASSERT_TRUE(observer.start());
  std::string names[kFiles];
  File seen[kFiles];
  for (int i = 0; i < kFiles; ++i) {
    names[i] = dir / ("Tlv4C" + std::to_string(i) + ".db");
    ASSERT_EQ(create(observer, names[i], create_spec(30, 1, {{1, 10, 0}})), 0);
    seen[i] = File{&observer};
    ASSERT_EQ(seen[i].open(names[i]), 0);
    ASSERT_EQ(seen[i].insert(rec(0, 0)), 0);
  }
  std::mt19937 rng(20240611);
  int acknowledged = 0;  // the observer's counter in file 1, as last answered 0
  int partial = 0, lost = 0, kept = 0, undone = 0;
  long long end_us = 0;  // how long an End takes here: the kills fall within it
  const int n = rounds();
  for (int round = 1; round <= n; ++round) {
    // The dying station: one transaction over the three files, killed at
    // a random moment of its End.
    File f[kFiles];
    bool ready = true;
    for (int i = 0; i < kFiles && ready; ++i) {
      f[i] = File{&dying};
      ready = f[i].open(names[i]) == 0;
    }
    ASSERT_TRUE(ready) << "round " << round;
    ASSERT_EQ(f[0].call(rm::kOpBeginTransaction, 0, 0), 0);
    for (int i = 0; i < kFiles && ready; ++i)
      ready = f[i].get(rm::kOpGetEqual, 0, pad("n", 10)) == 0 && f[i].update(rec(round, field(f[i], 20))) == 0;
    ASSERT_TRUE(ready) << "round " << round;
    int pid = dying.server_pid();
    ASSERT_GT(pid, 1);
    if (round <= 3) {  // measured, not killed
      auto t0 = std::chrono::steady_clock::now();
      ASSERT_EQ(f[0].call(rm::kOpEndTransaction, 0, 0), 0);
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
      end_us = end_us ? std::min<long long>(end_us, us.count()) : us.count();
      continue;
    }
    std::thread end([&] { f[0].call(rm::kOpEndTransaction, 0, 0); });
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % uint32_t(end_us + end_us / 2 + 1)));
    kill(pid, SIGKILL);
    end.join();
    // Every thread of it gone (a zombie's other threads may still finish
    // the call they were in).
    ASSERT_TRUE(tlv4test::server_gone(dying.socket())) << "round " << round;

    // The observer, its files open all along: one state in all three, and
    // its own last update still there; then it updates again.
    int values[kFiles];
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_EQ(seen[i].get(rm::kOpGetEqual, 0, pad("n", 10)), 0) << "round " << round;
      values[i] = field(seen[i], 10);
    }
    if (values[1] != values[0] || values[2] != values[0]) ++partial;
    kept += values[0] == round;
    undone += values[0] != round;
    if (field(seen[1], 20) != acknowledged) ++lost;
    int16_t st = seen[1].update(rec(values[1], acknowledged + 1));
    ASSERT_EQ(st, 0) << "round " << round;
    ++acknowledged;
    ASSERT_TRUE(dying.start()) << "round " << round;
  }
  EXPECT_EQ(partial, 0);
  EXPECT_EQ(lost, 0);
  // The kills fell before and after the point of no return alike.
  EXPECT_GT(kept, n / 20);
  EXPECT_GT(undone, n / 20);
  // Every mark of a settled transaction is gone once its files are met.
  File last{&observer};
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_EQ(seen[i].get(rm::kOpGetEqual, 0, pad("n", 10)), 0);
    ASSERT_EQ(seen[i].close(), 0);
  }
  ASSERT_EQ(last.open(names[0]), 0);
  ASSERT_EQ(last.close(), 0);
  EXPECT_LE(marks_in(names[0]), 1);
}
