// A module program's world in-process: a temporary data base directory
// holding the shipped files, drive C: mapped to a temporary directory, a
// real record-manager server at a temporary socket, the headless console
// with the resource file open, and every screen the program waited on kept
// as text. Shared by the start-up and the company tests.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/dates.h"
#include "lib/keys.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "modules/start/startup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keys_bios.h"
#include "tests/support/private_server.h"

namespace tlv4test {

namespace fs = std::filesystem;

inline std::vector<std::string> g_seen_screens;

inline void keep_screen() { g_seen_screens.push_back(plat::headless_screen_text()); }

// The record manager's client keeps one connection per process and the
// server reads its drive map once, so one server and one root directory
// serve every test of the program; each test starts with them emptied.
class ModuleWorld : public ::testing::Environment {
 public:
  static fs::path root() { return root_; }
  static bool ready() { return ready_; }
  // Starts the server on first use.
  static bool start() {
    if (ready_) return true;
    char pattern[] = "/tmp/tlv4-module-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    root_ = pattern;
    // C: is the users' drive, D: holds the data base directory D:\BASE.
    fs::create_directory(root_ / "c");
    setenv("TLV4DRIVES", ("C=" + (root_ / "c").string() + ";D=" + root_.string()).c_str(), 1);
    ready_ = tlv4test::start_private_record_manager(root_);
    return ready_;
  }
  void TearDown() override {
    tlv4test::stop_private_record_manager();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

 private:
  static inline fs::path root_;
  static inline bool ready_ = false;
};

inline ::testing::Environment* const g_module_world =
    ::testing::AddGlobalTestEnvironment(new ModuleWorld);

class ModuleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ModuleWorld::start()) << "the record manager cannot be started";
    root = ModuleWorld::root();
    base = root / "BASE";
    drive_c = root / "c";
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::remove_all(drive_c, ec);
    fs::create_directory(drive_c);
    fs::copy(fs::path(TLV4_TEST_PROGDIR) / "TLV4BASE", base, fs::copy_options::recursive);
    for (const char* made : {"Tlv4CID.db", "Tlv4STN.db"}) fs::remove(base / made);
    unsetenv("TLV4");
    plat::set_test_ticks(false);

    plat::console_open_headless(25, true);
    plat::set_test_date(2026, 3, 14);
    set_today_from_system();
    set_default_colours(false);
    g_module = ModuleSettings{};
    g_module.base_dir = kBaseDos;
    ASSERT_EQ(start_record_manager(kScratchSize, g_module.base_dir, ""), 0);
    ASSERT_EQ(open_resources("D:\\BASE\\Tlv4Scr.dat"), 0);
    forget_passwords();
    g_seen_screens.clear();
    set_get_key_hook(keep_screen);
  }
  void TearDown() override {
    set_get_key_hook(nullptr);
    close_all_files();
    close_resources();
    if (plat::console_is_open()) plat::console_close();
    plat::set_test_date(0, 0, 0);
  }

  // Keys for the headless console.
  static void keys(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) plat::headless_push_key_word(w);
  }
  static void text(std::string_view t) { plat::headless_push_text(t); }

  // Whether a screen the program waited on showed the text.
  static bool seen(std::string_view text) {
    for (const std::string& s : g_seen_screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }

  static constexpr const char* kBaseDos = "D:\\BASE";
  fs::path root, base, drive_c;
};

}  // namespace tlv4test
