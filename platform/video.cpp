#include "platform/video.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/shmem.h"
#include "platform/terminal.h"

namespace plat {
namespace {

constexpr size_t kVideoBytes = kMaxRows * kRowBytes;
uint8_t g_own_memory[kVideoBytes];

struct VideoState {
  uint8_t* memory = g_own_memory;
  int rows = 25;
  int mode = kModeColour;
  int cursor_row = 0, cursor_column = 0;
  int shape_start = 6, shape_end = 7;
};
VideoState g_video;

// The screen shared with the programs this one starts (setting TLV4VIDEO
// names its far address).
SharedBlock g_shared_screen;
bool g_screen_owner = false;
constexpr const char* kSharedScreenSetting = "TLV4VIDEO";

}  // namespace

// The PC has one screen that every program draws into: what a module
// leaves on it (the company box) is still there when the shell takes the
// terminal back, and a module starts on the shell's screen. A program on a
// terminal therefore keeps its video memory in a shared block that the
// programs it starts inherit: the first takes its own and names it in
// TLV4VIDEO, a child maps the one named and draws into it.
void video_share_with_programs() {
  if (g_shared_screen.is_mapped()) return;
  const char* named = std::getenv(kSharedScreenSetting);
  if (named != nullptr) {
    char* end = nullptr;
    long address = std::strtol(named, &end, 10);
    SharedBlock block;
    if (end != named && *end == '\0' && block.map(uint32_t(address)) == 0 &&
        block.size() >= kVideoBytes) {
      g_shared_screen = std::move(block);
      g_video.memory = g_shared_screen.data();
      return;
    }
  }
  if (g_shared_screen.create(kVideoBytes) != 0) return;
  std::memcpy(g_shared_screen.data(), g_video.memory, kVideoBytes);
  g_video.memory = g_shared_screen.data();
  g_screen_owner = true;
  setenv(kSharedScreenSetting, std::to_string(int32_t(g_shared_screen.address())).c_str(), 1);
}

void video_reset(int rows, bool colour) {
  g_video.rows = rows == 43 ? 43 : 25;
  g_video.mode = colour ? kModeColour : kModeMono;
  if (g_shared_screen.is_mapped()) {
    // Headless again after a terminal: back to memory of its own.
    g_shared_screen.release();
    g_video.memory = g_own_memory;
    if (g_screen_owner) unsetenv(kSharedScreenSetting);
    g_screen_owner = false;
  }
  for (int i = 0; i < kMaxRows * kColumns; ++i) {
    g_video.memory[i * 2] = ' ';
    g_video.memory[i * 2 + 1] = 0x07;
  }
  g_video.cursor_row = 0;
  g_video.cursor_column = 0;
  g_video.shape_start = colour ? 6 : 12;
  g_video.shape_end = colour ? 7 : 13;
}

uint8_t* video_memory() { return g_video.memory; }
int video_rows() { return g_video.rows; }

int set_video_rows(int rows) {
  if (rows != 25 && rows != 43) return 1;
  if (console_is_open() && !console_is_headless() && !terminal_can_show_rows(rows)) return 1;
  int old_rows = g_video.rows;
  g_video.rows = rows;
  if (g_video.cursor_row >= rows) g_video.cursor_row = rows - 1;
  input_screen_rows_changed(old_rows, rows);
  return 0;
}

int video_mode() { return g_video.mode; }
uint16_t video_segment() { return g_video.mode == kModeMono ? 0xB000 : 0xB800; }

void get_cursor(int& row, int& column) {
  row = g_video.cursor_row;
  column = g_video.cursor_column;
}

void set_cursor(int row, int column) {
  // The BIOS takes any position; one outside the screen hides the cursor.
  g_video.cursor_row = row;
  g_video.cursor_column = column;
}

void set_cursor_shape(int start_line, int end_line) {
  g_video.shape_start = start_line;
  g_video.shape_end = end_line;
}

void get_cursor_shape(int& start_line, int& end_line) {
  start_line = g_video.shape_start;
  end_line = g_video.shape_end;
}

bool cursor_visible() {
  return (g_video.shape_start & 0x20) == 0 && g_video.cursor_row >= 0 &&
         g_video.cursor_row < g_video.rows && g_video.cursor_column >= 0 &&
         g_video.cursor_column < kColumns;
}

namespace {
double g_last_flush_ms = 0;

double monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}
}  // namespace

void video_flush() {
  if (!console_is_open() || console_is_headless()) return;
  terminal_flush();
  g_last_flush_ms = monotonic_ms();
}

void video_flush_if_due() {
  if (!console_is_open() || console_is_headless()) return;
  if (monotonic_ms() - g_last_flush_ms >= 55) video_flush();
}

void beep() {
  if (!console_is_open()) return;
  if (console_is_headless()) {
    headless_count_beep();
  } else {
    terminal_beep();
  }
}

}  // namespace plat
