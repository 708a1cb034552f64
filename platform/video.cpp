#include "platform/video.h"

#include <cstring>
#include <ctime>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/terminal.h"

namespace plat {
namespace {

struct VideoState {
  uint8_t memory[kMaxRows * kRowBytes];
  int rows = 25;
  int mode = kModeColour;
  int cursor_row = 0, cursor_column = 0;
  int shape_start = 6, shape_end = 7;
};
VideoState g_video;

}  // namespace

void video_reset(int rows, bool colour) {
  g_video.rows = rows == 43 ? 43 : 25;
  g_video.mode = colour ? kModeColour : kModeMono;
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
