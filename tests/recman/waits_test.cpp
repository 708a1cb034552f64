// Wait locks: a program waiting for a record lock holds nothing up. The
// holder's other requests and its Unlock go through while the waiter
// waits, the waiter gets the lock as soon as it is released, and the
// waiter's own read transaction is not kept open meanwhile (another
// station's write goes through). Once with the holder a program of the
// same station, once another station.
#include <atomic>
#include <chrono>
#include <thread>

#include "rmtest.h"

using namespace rmtest;
using Clock = std::chrono::steady_clock;

namespace {

// Generous bounds (a loaded machine): what they catch is a server frozen
// for the whole wait (seconds), not a slow one.
constexpr auto kPrompt = std::chrono::milliseconds(1500);

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Setup {
  const char* name;
  bool same_station;
};

class WaitLock : public ::testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_EQ(create(a, dir / "Tlv4Gnrl.db", create_spec(30, 1, {{1, 15, 0}})), 0);
    holder = File{&a};
    ASSERT_EQ(holder.open(dir / "Tlv4Gnrl.db"), 0);
    ASSERT_EQ(holder.insert(rec("SysStats", "1")), 0);
    ASSERT_EQ(holder.insert(rec("Periods", "1")), 0);
    waiter_station = GetParam().same_station ? &second_program : &b;
    waiter = File{waiter_station};
    ASSERT_EQ(waiter.open(dir / "Tlv4Gnrl.db"), 0);
  }
  static std::string rec(const std::string& k, const std::string& v) { return pad(k, 15) + pad(v, 15); }

  TempDir dir;
  Station a{dir / "a"}, b{dir / "b"};
  Station second_program{dir / "a"};  // another connection to a's server
  Station* waiter_station = nullptr;
  File holder, waiter;
};

}  // namespace

TEST_P(WaitLock, WaiterWaitsHolderGoesOnWaiterGetsTheLockAtTheUnlock) {
  ASSERT_EQ(holder.get(rm::kOpGetEqual + 200, 0, pad("SysStats", 15)), 0);
  // The waiter has just read (its station keeps a read transaction for a
  // moment) and then asks for the locked record with a wait lock.
  ASSERT_EQ(waiter.get(rm::kOpGetEqual, 0, pad("Periods", 15)), 0);
  std::atomic<bool> done{false};
  std::atomic<int> status{-1};
  Clock::time_point got;
  std::thread wait([&] {
    status = waiter.get(rm::kOpGetEqual + 100, 0, pad("SysStats", 15));
    got = Clock::now();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done) << "the wait lock was granted although the record is locked";
  // The holder (and anyone else) goes on while the waiter waits.
  File other{&a};
  ASSERT_EQ(other.open(dir / "Tlv4Gnrl.db"), 0);
  auto t0 = Clock::now();
  EXPECT_EQ(holder.get(rm::kOpGetEqual, 0, pad("Periods", 15)), 0);
  EXPECT_EQ(other.insert(rec("Extra", "1")), 0);
  EXPECT_EQ(holder.get(rm::kOpGetEqual, 0, pad("SysStats", 15)), 0);
  EXPECT_LT(ms_since(t0), kPrompt.count());
  EXPECT_FALSE(done);
  auto unlocked = Clock::now();
  ASSERT_EQ(holder.call(rm::kOpUnlock, 0, 0), 0);
  EXPECT_LT(ms_since(unlocked), kPrompt.count());
  wait.join();
  EXPECT_EQ(status, 0);
  double woken_after = std::chrono::duration<double, std::milli>(got - unlocked).count();
  EXPECT_LT(woken_after, kPrompt.count());
  // The waiter holds the lock now.
  EXPECT_EQ(holder.get(rm::kOpGetEqual + 200, 0, pad("SysStats", 15)), 84);
}

INSTANTIATE_TEST_SUITE_P(Stations, WaitLock,
                         ::testing::Values(Setup{"SameStation", true}, Setup{"TwoStations", false}),
                         [](const auto& info) { return std::string(info.param.name); });
