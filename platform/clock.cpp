/*
 * Counts timer ticks from the local time of day read once plus the monotonic time elapsed since,
 * so a later change of the system clock does not move the count. One shared state holds that base
 * and the test overrides. While the ticks are fixed, a wait advances the counter instead of
 * passing real time, and dos_time follows it. The date has its own override, so fixing the ticks
 * leaves the date real.
 */
#include "platform/clock.h"

#include <ctime>

namespace plat {
namespace {

// The PC timer runs at 1193180 Hz divided by 65536: 18.2065 ticks a second,
// 1573040 (0x1800B0) ticks a day.
constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr double kTicksPerSecond = 1193180.0 / 65536.0;

struct ClockState {
  bool based = false;
  double base_seconds_of_day = 0;  // local time of day when first asked
  double base_monotonic = 0;
  bool ticks_fixed = false;
  uint32_t fixed_ticks = 0;
  int test_year = 0, test_month = 0, test_day = 0;
};
ClockState g_clock;
WaitHook g_wait_hook = nullptr;

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Pairs the wall clock with a monotonic reading on the first call; pairing them again later would
// let a changed clock shift the ticks.
void base_clock() {
  if (g_clock.based) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  time_t secs = now.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  g_clock.base_seconds_of_day =
      local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
  g_clock.base_monotonic = monotonic_seconds();
  g_clock.based = true;
}

}  // namespace

uint32_t bios_ticks() {
  if (g_clock.ticks_fixed) return g_clock.fixed_ticks % kTicksPerDay;
  base_clock();
  double seconds = g_clock.base_seconds_of_day + (monotonic_seconds() - g_clock.base_monotonic);
  // At 01:00:00 the 3600 seconds give 65543 ticks; the modulo starts again at 0 after a day.
  auto ticks = static_cast<uint64_t>(seconds * kTicksPerSecond);
  return static_cast<uint32_t>(ticks % kTicksPerDay);
}

void wait_ticks(int ticks) {
  if (ticks <= 0) return;
  if (g_clock.ticks_fixed) {
    g_clock.fixed_ticks = (g_clock.fixed_ticks + static_cast<uint32_t>(ticks)) % kTicksPerDay;
    return;
  }
  double until = monotonic_seconds() + ticks / kTicksPerSecond;
  for (;;) {
    double left = until - monotonic_seconds();
    if (left <= 0) return;
    // The + 1 makes up for the truncation: with 0.4 ms left the hook is asked for 1 ms, not 0. It
    // may return early, as the loop measures what is left again.
    if (!g_wait_hook || !g_wait_hook(static_cast<int>(left * 1000) + 1)) {
      timespec ts{static_cast<time_t>(left), static_cast<long>((left - static_cast<time_t>(left)) * 1e9)};
      nanosleep(&ts, nullptr);
    }
  }
}

void set_wait_hook(WaitHook hook) { g_wait_hook = hook; }

void dos_date(int& year, int& month, int& day) {
  if (g_clock.test_year != 0) {
    year = g_clock.test_year;
    month = g_clock.test_month;
    day = g_clock.test_day;
    return;
  }
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  year = local.tm_year + 1900;
  month = local.tm_mon + 1;
  day = local.tm_mday;
}

void dos_time(int& hour, int& minute, int& second, int& hundredths) {
  if (g_clock.ticks_fixed) {
    // The time of day the fixed tick counter stands for.
    auto centis = static_cast<uint64_t>(g_clock.fixed_ticks * 100.0 / kTicksPerSecond);
    // 65543 fixed ticks are 359998 hundredths, which split into 00:59:59.98.
    hour = static_cast<int>(centis / 360000 % 24);
    minute = static_cast<int>(centis / 6000 % 60);
    second = static_cast<int>(centis / 100 % 60);
    hundredths = static_cast<int>(centis % 100);
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  time_t secs = now.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  hour = local.tm_hour;
  minute = local.tm_min;
  second = local.tm_sec;
  hundredths = static_cast<int>(now.tv_nsec / 10000000);
}

void set_test_date(int year, int month, int day) {
  g_clock.test_year = year;
  g_clock.test_month = month;
  g_clock.test_day = day;
}

void set_test_ticks(bool fixed, uint32_t start) {
  g_clock.ticks_fixed = fixed;
  g_clock.fixed_ticks = start % kTicksPerDay;
}

void advance_test_ticks(uint32_t ticks) {
  if (g_clock.ticks_fixed) g_clock.fixed_ticks = (g_clock.fixed_ticks + ticks) % kTicksPerDay;
}

}  // namespace plat
