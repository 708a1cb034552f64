// The headless console's script: what console.h's headless_push_* queue,
// handed to the keyboard and mouse one event at a time as the program asks
// for input. Used by input.cpp; tests use console.h.
#pragma once
#include <cstdint>

namespace plat {

// Moves the next scripted event into the key buffer or the mouse state.
// Returns false when the script is empty or the last mouse event has not
// been seen by the program yet (so that a press is never lost behind its
// release).
bool headless_step();
// The program found nothing to read: counts towards feeding Esc (and
// releasing held buttons) once the script is used up. A wait (weight
// kIdleWait) counts far more than a bare poll (kIdlePoll), so that a
// program that only checks for a key now and then while it works is not
// interrupted, while one that waits in a loop gets Esc soon.
constexpr int kIdlePoll = 1;
constexpr int kIdleWait = 1000;
void headless_idle(int weight);
// A blocking read found nothing to read: Esc now.
void headless_feed_escape();
void headless_mouse_seen();        // the program read the mouse state
bool headless_script_empty();
void headless_count_beep();
void headless_reset(bool mouse_present);
void headless_set_mouse(bool present);   // for tests: with or without a driver
bool headless_mouse_present();

}  // namespace plat
