// A scratch world for the platform system tests: a temporary directory with
// drive directories, and the settings saved and put back around each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Gives each test its own temporary tree and restores the process state it touches. SetUp records
// the listed variables and the working directory before it points A: and C: at two directories
// below root_, and TearDown puts both back and then deletes the tree. A derived fixture that
// overrides SetUp has to call this one first, because path() and write_file() build on root_.
class SysFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/psys-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* name : {"TLV4DRIVES", "TLV4FLOPPY_BYTES", "HOME", "PATH", "TLV4MEM", "TLV4LPT1",
                             "TLV4LPT2", "TLV4LPT3", "TLV4COM1", "TLV4COM2", "TLV4COM3"})
      save(name);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    std::filesystem::create_directories(root_ + "/c");
    std::filesystem::create_directories(root_ + "/a");
    ::setenv("HOME", (root_ + "/c").c_str(), 1);
    ::setenv("TLV4DRIVES", ("A=" + root_ + "/a;C=" + root_ + "/c").c_str(), 1);
    ::unsetenv("TLV4FLOPPY_BYTES");
  }
  void TearDown() override {
    // Tests may have changed into the tree, so the process leaves it before it is removed.
    if (::chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << old_cwd_;
    // nullopt marks a variable that was unset, so it is unset again instead of coming back as an
    // empty string.
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  void save(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }
  void write_file(const std::string& rel, const std::string& bytes, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    // The unnamed stream closes at the end of this statement, so the bytes are written before the
    // mode is set.
    std::ofstream(path(rel), std::ios::binary) << bytes;
    ::chmod(path(rel).c_str(), mode);
  }
  std::string read_file(const std::string& host) const {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
  std::string old_cwd_;
  std::map<std::string, std::optional<std::string>> saved_;
};
