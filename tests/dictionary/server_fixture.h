// A real record manager for the tests of the dictionary and the lookups:
// one server per test program on a socket in a temporary directory
// (TLV4RM), and per test fresh data base and company directories with the
// files created from the shipped definition file.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/recmgr.h"
#include "platform/clock.h"
#include "tests/support/private_server.h"

namespace testrm {

namespace fs = std::filesystem;

inline fs::path& root() {
  static fs::path r;
  return r;
}

inline bool& server_up() {
  static bool up = false;
  return up;
}

// A stored name without its blank padding and zero.
inline std::string trim_name(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

inline std::string definition_file() { return std::string(TLV4_SOURCE_DIR) + "/data/Tlv4File.dat"; }
inline std::string shipped_base() { return std::string(TLV4_TEST_PROGDIR) + "/TLV4BASE"; }

// Starts the server once for the test program.
inline void start_server() {
  if (server_up()) return;
  root() = fs::temp_directory_path() / ("tlv4_rmtest_" + std::to_string(::getpid()));
  fs::remove_all(root());
  plat::set_test_ticks(false);
  server_up() = tlv4test::start_private_record_manager(root());
}

inline void stop_server() {
  if (!server_up()) return;
  tlv4test::stop_private_record_manager();
  server_up() = false;
  std::error_code ec;
  fs::remove_all(root(), ec);
}

struct ServerEnvironment : ::testing::Environment {
  void SetUp() override { start_server(); }
  void TearDown() override { stop_server(); }
};

// Per test: base and company directories below the server's root.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_up()) << "the record manager could not be started";
    dir_ = root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "BASE");
    fs::create_directories(dir_ / "ACME");
    base_ = (dir_ / "BASE").string();
    company_ = (dir_ / "ACME").string();
    ASSERT_EQ(start_record_manager(kScratchSize, base_, company_), 0);
  }
  void TearDown() override {
    close_all_files();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A file of the file table, created empty in its directory.
  void create(int file_number) {
    ASSERT_EQ(create_file_from_definition(file_number <= kLastCompanyFile ? company_ : base_,
                                          kFileNames[file_number], definition_file()),
              0)
        << kFileNames[file_number];
  }
  // The shipped dictionary copied into this test's data base directory.
  void copy_dictionary() {
    fs::copy_file(fs::path(shipped_base()) / "Tlv4DBCL.db", dir_ / "BASE" / "Tlv4DBCL.db",
                  fs::copy_options::overwrite_existing);
  }
  int open(int file_number, int& handle, int length = 0) {
    return open_file(handle, file_path(file_number), length, kOpenNormal, 0);
  }

  fs::path dir_;
  std::string base_, company_;
};

}  // namespace testrm
