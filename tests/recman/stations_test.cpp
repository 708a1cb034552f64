// Two work stations (two servers with their own sockets) on the same
// files: record locks, exclusive opens, changed-since-read conflicts, and
// locks that vanish with the server that held them.
#include <csignal>
#include <thread>
#include <unistd.h>

#include "rmtest.h"

using namespace rmtest;

namespace {

class TwoStations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_EQ(create(a, dir / "Tlv4Gnrl.db", create_spec(30, 1, {{1, 15, 0}})), 0);
    ASSERT_EQ(fa.open(dir / "Tlv4Gnrl.db"), 0);
    ASSERT_EQ(fb.open(dir / "Tlv4Gnrl.db"), 0);
    ASSERT_EQ(fa.insert(rec("SysStats", "1")), 0);
    ASSERT_EQ(fa.insert(rec("Periods", "1")), 0);
  }
  static std::string rec(const std::string& k, const std::string& v) { return pad(k, 15) + pad(v, 15); }
  TempDir dir;
  Station a{dir / "a"}, b{dir / "b"};
  File fa{&a}, fb{&b};
};

}  // namespace

TEST_F(TwoStations, LockedRecordAnswers84ToTheOtherStation) {
  ASSERT_EQ(fa.get(rm::kOpGetEqual + 200, 0, pad("SysStats", 15)), 0);
  // Plain reads still work; a locked read or a write answers 84.
  EXPECT_EQ(fb.get(rm::kOpGetEqual, 0, pad("SysStats", 15)), 0);
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("SysStats", 15)), 84);
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 400, 0, pad("SysStats", 15)), 84);
  ASSERT_EQ(fb.get(rm::kOpGetEqual, 0, pad("SysStats", 15)), 0);
  EXPECT_EQ(fb.update(rec("SysStats", "2")), 84);
  EXPECT_EQ(fb.erase(), 84);
  // Another record is free.
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("Periods", 15)), 0);
  // The lock holder's update releases its single lock.
  ASSERT_EQ(fa.update(rec("SysStats", "2")), 0);
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("SysStats", 15)), 0);
  EXPECT_EQ(fb.update(rec("SysStats", "3")), 0);
}

TEST_F(TwoStations, SingleLockMovesMultipleLocksAccumulateUnlockReleases) {
  ASSERT_EQ(fa.get(rm::kOpGetEqual + 200, 0, pad("SysStats", 15)), 0);
  ASSERT_EQ(fa.get(rm::kOpGetEqual + 200, 0, pad("Periods", 15)), 0);  // moves the single lock
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("SysStats", 15)), 0);
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("Periods", 15)), 84);
  ASSERT_EQ(fa.call(rm::kOpUnlock, 0, 0), 0);
  ASSERT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("Periods", 15)), 0);
  ASSERT_EQ(fb.call(rm::kOpUnlock, 0, 0), 0);

  ASSERT_EQ(fa.get(rm::kOpGetEqual + 400, 0, pad("SysStats", 15)), 0);
  uint32_t first = fa.position();
  ASSERT_EQ(fa.get(rm::kOpGetEqual + 400, 0, pad("Periods", 15)), 0);
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("SysStats", 15)), 84);
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("Periods", 15)), 84);
  memcpy(fa.data.data(), &first, 4);
  ASSERT_EQ(fa.call(rm::kOpUnlock, -1, 4), 0);  // one of them
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("SysStats", 15)), 0);
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("Periods", 15)), 84);
  ASSERT_EQ(fa.call(rm::kOpUnlock, -2, 0), 0);  // all
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("Periods", 15)), 0);
}

TEST_F(TwoStations, WaitLockWaitsForTheOtherStation) {
  ASSERT_EQ(fa.get(rm::kOpGetEqual + 200, 0, pad("SysStats", 15)), 0);
  // The holder releases after a while through Unlock from its own connection.
  std::thread release([&] {
    usleep(300000);
    fa.call(rm::kOpUnlock, 0, 0);
  });
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 100, 0, pad("SysStats", 15)), 0);
  release.join();
}

TEST_F(TwoStations, ExclusiveOpenAnswers85BothWays) {
  File xa{&a};
  EXPECT_EQ(xa.open(dir / "Tlv4Gnrl.db", -4), 85);  // b has it open
  ASSERT_EQ(fb.close(), 0);
  EXPECT_EQ(xa.open(dir / "Tlv4Gnrl.db", -4), 85);  // a itself has it open too
  ASSERT_EQ(fa.close(), 0);
  ASSERT_EQ(xa.open(dir / "Tlv4Gnrl.db", -4), 0);
  EXPECT_EQ(fb.open(dir / "Tlv4Gnrl.db"), 85);
  EXPECT_EQ(fa.open(dir / "Tlv4Gnrl.db"), 85);
  ASSERT_EQ(xa.close(), 0);
  EXPECT_EQ(fb.open(dir / "Tlv4Gnrl.db"), 0);
  // Create over a file another station has open is refused.
  EXPECT_EQ(create(a, dir / "Tlv4Gnrl.db", create_spec(30, 1, {{1, 15, 0}})), 85);
}

TEST_F(TwoStations, UpdateOfARecordChangedSinceReadAnswers80) {
  ASSERT_EQ(fa.get(rm::kOpGetEqual, 0, pad("SysStats", 15)), 0);
  ASSERT_EQ(fb.get(rm::kOpGetEqual, 0, pad("SysStats", 15)), 0);
  ASSERT_EQ(fb.update(rec("SysStats", "from b")), 0);
  EXPECT_EQ(fa.update(rec("SysStats", "from a")), 80);
  EXPECT_EQ(fa.erase(), 80);
  ASSERT_EQ(fa.get(rm::kOpGetEqual, 0, pad("SysStats", 15)), 0);
  EXPECT_EQ(fa.record(), rec("SysStats", "from b"));
  EXPECT_EQ(fa.update(rec("SysStats", "from a")), 0);
  // A record deleted by the other station: 80 too.
  ASSERT_EQ(fb.get(rm::kOpGetEqual, 0, pad("Periods", 15)), 0);
  ASSERT_EQ(fa.get(rm::kOpGetEqual, 0, pad("Periods", 15)), 0);
  ASSERT_EQ(fa.erase(), 0);
  EXPECT_EQ(fb.update(rec("Periods", "x")), 80);
  // Inserts of the other station are seen at once.
  ASSERT_EQ(fb.insert(rec("Interface", "1")), 0);
  EXPECT_EQ(fa.get(rm::kOpGetEqual, 0, pad("Interface", 15)), 0);
  EXPECT_EQ(fa.insert(rec("Interface", "2")), 5);
}

TEST_F(TwoStations, LocksAndExclusiveOpensVanishWhenTheServerDies) {
  ASSERT_EQ(fa.get(rm::kOpGetEqual + 400, 0, pad("SysStats", 15)), 0);
  File xa{&a};
  ASSERT_EQ(create(a, dir / "other.db", create_spec(30, 1, {{1, 15, 0}})), 0);
  ASSERT_EQ(xa.open(dir / "other.db", -4), 0);
  File ob{&b};
  EXPECT_EQ(ob.open(dir / "other.db"), 85);
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("SysStats", 15)), 84);
  ASSERT_TRUE(a.kill_server());
  // Its threads finish dying a moment after the signal.
  int16_t got = 84;
  for (int i = 0; i < 300 && got == 84; ++i) {
    got = fb.get(rm::kOpGetEqual + 200, 0, pad("SysStats", 15));
    if (got == 84) usleep(10000);
  }
  EXPECT_EQ(got, 0);
  EXPECT_EQ(ob.open(dir / "other.db"), 0);
}

TEST_F(TwoStations, IndexAddedByOneStationIsUsedByTheOther) {
  std::vector<uint8_t> seg = create_spec(30, 1, {{16, 15, 0x03}});
  seg.erase(seg.begin(), seg.begin() + 16);
  memcpy(fa.data.data(), seg.data(), seg.size());
  ASSERT_EQ(fa.call(rm::kOpCreateIndex, 0, uint16_t(seg.size())), 0);
  ASSERT_EQ(fb.insert(rec("Zed", "0")), 0);
  ASSERT_EQ(fa.get(rm::kOpGetFirst, 1), 0);
  EXPECT_EQ(fa.record(), rec("Zed", "0"));
  ASSERT_EQ(fb.get(rm::kOpGetLast, 1), 0);
}

TEST_F(TwoStations, AScanSeesWhatTheOtherStationWroteMomentsAgo) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(fa.insert(rec("K" + std::to_string(i), "0")), 0);
  ASSERT_EQ(fa.get(rm::kOpGetEqual, 0, pad("K1", 15)), 0);
  ASSERT_EQ(fa.get(rm::kOpGetNext, 0), 0);  // K2, with K3.. read ahead
  ASSERT_EQ(fb.get(rm::kOpGetEqual, 0, pad("K3", 15)), 0);
  ASSERT_EQ(fb.update(rec("K3", "new")), 0);
  usleep(20000);  // read-ahead and read transactions last a few milliseconds
  ASSERT_EQ(fa.get(rm::kOpGetNext, 0), 0);
  EXPECT_EQ(fa.record(), rec("K3", "new"));
  EXPECT_EQ(fa.update(rec("K3", "a")), 0);
}

// A locked Get Next in the middle of a scan whose records were read ahead
// is answered by the server: the lock holds at the other station.
TEST_F(TwoStations, LockedGetNextAfterReadAheadTakesItsLock) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(fa.insert(rec("R" + std::to_string(i), "1")), 0);
  ASSERT_EQ(fa.get(rm::kOpGetEqual, 0, pad("R0", 15)), 0);
  ASSERT_EQ(fa.get(rm::kOpGetNext, 0), 0);  // R1, with R2... read ahead
  ASSERT_EQ(fa.get(rm::kOpGetNext + 200, 0), 0);
  EXPECT_EQ(fa.record().substr(0, 2), "R2");
  EXPECT_EQ(fb.get(rm::kOpGetEqual + 200, 0, pad("R2", 15)), 84);
  ASSERT_EQ(fa.get(rm::kOpGetNext, 0), 0);
  ASSERT_EQ(fa.get(rm::kOpStepNext + 400, 0), 0);  // Step the same way
  uint32_t stepped = fa.position();
  ASSERT_NE(stepped, 0u);
  ASSERT_EQ(fb.get_direct(stepped), 0);
  EXPECT_EQ(fb.get_direct(stepped, 0, 200), 84);
}
