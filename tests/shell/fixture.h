// The shell in-process on the headless console: a hand-over block as the
// first run leaves it, the menus reset, and recording fakes for running
// programs and for the record manager.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/dates.h"
#include "lib/handover.h"
#include "lib/keys.h"
#include "lib/screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keys_bios.h"
#include "platform/video.h"
#include "shell/menu.h"
#include "shell/shell.h"

namespace shelltest {

namespace key = plat::key;

struct ProgramRun {
  std::string program;
  std::vector<std::string> args;
  int table = 0;      // the block's menu table number while it ran
  int command = 0;
};

// A screen seen at a key wait: its rows as text and every cell's attribute.
struct Seen {
  std::vector<std::string> rows;
  std::vector<uint8_t> attrs;
  uint8_t attr(int r, int c) const { return attrs[r * 80 + c]; }
  bool shows(const std::string& text) const {
    for (const std::string& r : rows)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  // The screen column where `text` starts on row r, or -1.
  int column_of(int r, const std::string& text) const {
    size_t at = rows[r].find(text);
    if (at == std::string::npos) return -1;
    int col = 0;
    for (size_t i = 0; i < at; ++i)
      if ((static_cast<unsigned char>(rows[r][i]) & 0xC0) != 0x80) ++col;
    return col;
  }
};

// Screens seen at the key waits of the shell, for tests that look at a
// moment of the run.
inline std::vector<Seen>& seen_screens() {
  static std::vector<Seen> screens;
  return screens;
}
inline void record_screen() {
  Seen s;
  for (int r = 0; r < 25; ++r) {
    s.rows.push_back(plat::headless_row_text(r));
    for (int c = 0; c < 80; ++c) s.attrs.push_back(plat::headless_attr(r, c));
  }
  seen_screens().push_back(std::move(s));
}
inline bool any_screen_shows(const std::string& text) {
  for (const Seen& s : seen_screens())
    if (s.shows(text)) return true;
  return false;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::console_open_headless(25, true);
    plat::set_test_ticks(true, 1000);
    ASSERT_EQ(create_handover_block("/opt/tlv4"), 0);
    block = handover_block();
    default_colour_set(false, block + kHoColourSet);
    ho_set_word(block, kHoMouseMode, kMouseModeNone);
    ho_set_word(block, kHoMenuTable, 1);
    ho_set_word(block, kHoStartLines, 25);
    ho_set_word(block, kHoLineMode, 25);
    ho_set_long(block, kHoStartDate, 19901022);
    ho_set_long(block, kHoWorkingDate, 19901022);
    load_colour_set(std::span<const uint8_t>(block, kHoColourSetSize));
    g_mouse = MouseState{};
    g_mouse.mode = kMouseModeNone;
    g_working_date = 19901022;
    reset_menus();
    seen_screens().clear();
    set_key_wait_observer(nullptr);
    shell.program_dir = "/opt/tlv4";
    shell.hooks.program_exists = [this](const std::string& p) {
      for (const std::string& m : missing)
        if (p.size() >= m.size() && p.compare(p.size() - m.size(), m.size(), m) == 0) return false;
      return true;
    };
    shell.hooks.record_manager = [this](int op) {
      rm_ops.push_back(op);
      return op == kRmVersion ? version_status : 0;
    };
    shell.hooks.run_program = [this](const std::string& program,
                                     const std::vector<std::string>& args, int& exit_code) {
      ProgramRun r{program, args, ho_get_word(block, kHoMenuTable), ho_get_word(block, kHoCommand)};
      runs.push_back(r);
      exit_code = 0;
      if (on_run) return on_run(r, exit_code);
      return 0;
    };
  }
  void TearDown() override {
    set_key_wait_observer(nullptr);
    release_handover_block();
    plat::console_close();
  }

  void push(uint16_t word) { plat::headless_push_key_word(word); }
  void push_text(const char* text) { plat::headless_push_text(text); }
  void push_alt(char letter) { push(key::alt_char(static_cast<uint8_t>(letter))); }
  // From any menu state: back to the main menu, then File > EXit.
  void push_exit() {
    push(key::kEsc);
    push_alt('F');
    push_text("x");
  }
  static std::string row(int r) { return plat::headless_row_text(r); }

  uint8_t* block = nullptr;
  Shell shell;
  std::vector<std::string> missing;   // program names the fake says are missing
  std::vector<int> rm_ops;
  int version_status = 20;
  std::vector<ProgramRun> runs;
  std::function<int(const ProgramRun&, int& exit_code)> on_run;
};

}  // namespace shelltest
