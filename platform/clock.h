// Clock: BIOS time-of-day ticks (18.2 a second, counted from midnight as
// the BIOS does) from the monotonic clock, and the DOS date and time from
// the local clock. Tests can fix both.
#pragma once
#include <cstdint>

namespace plat {

uint32_t bios_ticks();                 // ticks since midnight (0..1573039)
void wait_ticks(int ticks);            // sleeps that many ticks

// How a wait passes in a program with a console: the console installs it
// when it opens. It shows what the program drew and waits up to
// `milliseconds` reading the terminal (so that mouse presses made meanwhile
// are counted); false when there is no terminal to read, and the wait
// sleeps instead. A program without a console (a batch program) just sleeps.
using WaitHook = bool (*)(int milliseconds);
void set_wait_hook(WaitHook hook);
void dos_date(int& year, int& month, int& day);   // interrupt 21h function 2Ah
void dos_time(int& hour, int& minute, int& second, int& hundredths);  // 2Ch

// Test hooks: a fixed date (0 = use the real clock again) and a tick
// counter that only advances through wait_ticks and advance_ticks.
void set_test_date(int year, int month, int day);
void set_test_ticks(bool fixed, uint32_t start = 0);
void advance_test_ticks(uint32_t ticks);

}  // namespace plat
