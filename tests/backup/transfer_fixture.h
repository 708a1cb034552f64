// A company on drive C: with records in a few files, diskette drives A:
// and B: mapped to directories of their own, and a dialog that answers a
// transfer from a script: each disk prompt runs a step the test gives (to
// change the diskette), and every message is kept.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/general.h"
#include "lib/recmgr.h"
#include "modules/files/backup.h"
#include "tests/start/module_fixture.h"
#include "tests/support/test_files.h"

namespace tlv4test {

class ScriptedDialog : public TransferDialog {
 public:
  // Called at each disk prompt with the disk number; false is Escape.
  std::function<bool(int disk)> on_disk = [](int) { return true; };
  std::function<bool(int question)> on_question = [](int) { return true; };
  std::function<bool(int level)> on_password = [](int) { return false; };

  struct Shown {
    int message;
    std::string detail;
    int a, b;
  };
  std::vector<Shown> errors;
  std::vector<int> statuses;
  std::vector<std::string> transferred;
  std::vector<int> prompts;
  int password_level_asked = 0;

  void locking(std::string_view) override {}
  void transferring(std::string_view name, int64_t) override { transferred.emplace_back(name); }
  void error(int message, std::string_view detail, int a, int b) override {
    errors.push_back({message, std::string(detail), a, b});
  }
  void status(int status, std::string_view) override { statuses.push_back(status); }
  bool insert_disk(int, int number) override {
    prompts.push_back(number);
    return prompts.size() < 50 && on_disk(number);
  }
  bool ask(int question) override { return on_question(question); }
  bool prove_password(std::span<const uint8_t>, int level) override {
    password_level_asked = level;
    return on_password(level);
  }
  bool shown(int message) const {
    for (const Shown& s : errors)
      if (s.message == message) return true;
    return false;
  }
  std::string messages() const {
    std::string out;
    for (const Shown& s : errors) out += std::to_string(s.message) + ":" + s.detail + " ";
    return out;
  }
};

class TransferFixture : public ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    if (HasFatalFailure()) return;
    floppy_a = root / "a";
    fs::remove_all(floppy_a);
    fs::create_directory(floppy_a);
    saved_drives = std::getenv("TLV4DRIVES");
    // The server knows C: and D: only; the diskettes are this program's.
    setenv("TLV4DRIVES", (saved_drives + ";A=" + floppy_a.string()).c_str(), 1);
    set_company_directory("");
  }
  void TearDown() override {
    if (!saved_drives.empty()) setenv("TLV4DRIVES", saved_drives.c_str(), 1);
    unsetenv("TLV4FLOPPY_BYTES");
    ModuleFixture::TearDown();
  }

  // A company's 45 files in C:\<name>, with `accounts` account records
  // (each with its number and a long description) and a customer.
  fs::path make_company(const std::string& name, int accounts = 20) {
    fs::path dir = drive_c / name;
    fs::create_directories(dir);
    std::string dos = "C:\\" + name;
    EXPECT_EQ(create_files_from_definition(dos, file_path(kFileDefinition)), 0);
    int h = 0;
    EXPECT_EQ(open_file(h, dos + "\\Tlv4Acct.db", 0, kOpenNormal, 0), 0);
    std::vector<uint8_t> record(487);
    for (int i = 0; i < accounts; ++i) {
      std::fill(record.begin(), record.end(), uint8_t(i));
      std::snprintf(reinterpret_cast<char*>(record.data()), 11, "%010d", i + 1000);
      record[10] = 0;
      uint8_t key[255] = {};
      EXPECT_EQ(write_record(487, record.data(), key, h, kOpInsert), 0);
    }
    close_file(h);
    return dir;
  }

  // Every file of a directory with its bytes.
  static std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) out[e.path().filename().string()] = read_file_text(e.path().string());
    return out;
  }

  // The diskette in A: taken out (its set file kept as disk n) and another put in.
  void take_out_disk(int n) {
    fs::path set = floppy_a / "TVO4BACK.@@@";
    if (fs::exists(set)) fs::rename(set, root / ("disk" + std::to_string(n)));
  }
  void put_in_disk(int n) {
    fs::remove_all(floppy_a);
    fs::create_directory(floppy_a);
    fs::path disk = root / ("disk" + std::to_string(n));
    if (fs::exists(disk)) fs::copy_file(disk, floppy_a / "TVO4BACK.@@@");
  }

  fs::path floppy_a;
  std::string saved_drives;
};

}  // namespace tlv4test
