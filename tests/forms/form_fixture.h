// A small fixture for form tests on the headless console: a framed window,
// a key table with F5 and F10, and a log that the handlers write into.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/lineform.h"
#include "lib/screen.h"
#include "platform/console.h"
#include "platform/keys_bios.h"

namespace forms_test {

namespace key = plat::key;

constexpr uint16_t kGreyPlusWord = key::word(0x4E);   // grey plus: scan 0x4E, character 0

// What handlers saw, in order, and what the next one answers.
inline std::string g_log;
inline int g_answer = kFormDefault;

inline void keys(std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) plat::headless_push_key_word(w);
}
inline void text(const char* t) { plat::headless_push_text(t); }

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::console_open_headless(25, true);
    set_default_colours(false);
    mouse_present();
    ASSERT_EQ(open_window(window_, 3, 2, 2, 20, 70, kBoxSingle, 0, ' ', nullptr), 0);
    start_key_table(keys_);
    ASSERT_EQ(load_key_entries_from_text("F5, 0, 1, 1, F5 Lookup\nF10, 0, 1, 1, F10 Save\n", keys_),
              0);
    init_form(&form_);
    form_.window = &window_;
    form_.keys = &keys_;
    g_log.clear();
    g_answer = kFormDefault;
  }
  void TearDown() override {
    free_form(&form_);
    free_form(&line_);
    close_window(window_);
    plat::console_close();
  }

  // A fresh form object on the fixture's window and key table.
  void reset_form() {
    free_form(&form_);
    init_form(&form_);
    form_.window = &window_;
    form_.keys = &keys_;
  }

  std::string value(char id) {
    const char* v = GetFldValue(&form_, id);
    return v ? std::string(v) : std::string("<none>");
  }
  // The screen text of a field's buffer shown at its place in the window.
  std::string screen_at(int window_row, int window_column, int width) {
    return plat::headless_row_bytes(window_.top + window_row).substr(window_.left + window_column, width);
  }

  Window window_;
  KeyTable keys_;
  Form form_;
  Form line_;
};

}  // namespace forms_test
