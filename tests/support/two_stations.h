// A second work station on a master-file fixture's company, for the tests
// of a save while another station writes: `work` runs there once, the
// first time the screen waits with `trigger` shown.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "tests/support/master_company.h"
#include "tests/support/second_station.h"

namespace mastertest {

template <class Fixture>
class WithSecondStation : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    if (this->HasFatalFailure()) return;
    ASSERT_TRUE(other_.start(root()));
  }
  void when_shown(std::string trigger, std::function<int()> work) {
    trigger_ = std::move(trigger);
    work_ = std::move(work);
    done_ = -2;
    instance() = this;
    set_get_key_hook([] {
      WithSecondStation* t = instance();
      seen_screens().push_back(plat::headless_screen_text());
      if (t->done_ == -2 && seen_screens().back().find(t->trigger_) != std::string::npos)
        t->done_ = t->other_.run(t->work_);
    });
  }
  // The other station's library on this company (call it first in `work`).
  int start_other() {
    return start_record_manager(kScratchSize, (this->dir_ / "BASE").string(), this->company_);
  }
  static WithSecondStation*& instance() {
    static WithSecondStation* t = nullptr;
    return t;
  }
  tlv4test::SecondStation other_;
  std::string trigger_;
  std::function<int()> work_;
  int done_ = -2;   // the other station's result; -2 while it has not run
};

}  // namespace mastertest
