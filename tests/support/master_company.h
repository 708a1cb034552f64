// A company for the tests of the master files and their postings: files
// 1-45 created from the shipped definition file in a fresh directory, the
// General file's records of a new company (twelve calendar months of
// 2026, working date 03/14/26), the shipped data dictionary in the data
// base directory (for the lookups), the resource file open, the headless
// console, and one private record manager per test program. Screen tests
// push keys and look at every screen the program waited on.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "generated/records.h"
#include "lib/dates.h"
#include "lib/general.h"
#include "lib/keys.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "modules/masters/chart.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/support/private_server.h"

namespace mastertest {

namespace fs = std::filesystem;

inline fs::path& root() {
  static fs::path r;
  return r;
}

inline std::vector<std::string>& seen_screens() {
  static std::vector<std::string> s;
  return s;
}

class Server : public ::testing::Environment {
 public:
  static bool& up() {
    static bool u = false;
    return u;
  }
  void SetUp() override {
    root() = fs::temp_directory_path() / ("masters_" + std::to_string(::getpid()));
    fs::remove_all(root());
    up() = tlv4test::start_private_record_manager(root());
  }
  void TearDown() override {
    tlv4test::stop_private_record_manager();
    std::error_code ec;
    fs::remove_all(root(), ec);
  }
};

inline ::testing::Environment* const g_server = ::testing::AddGlobalTestEnvironment(new Server);

class Company : public ::testing::Test {
 protected:
  static constexpr Date kWorkingDate = 20260314;

  void SetUp() override {
    ASSERT_TRUE(Server::up()) << "the record manager could not be started";
    const fs::path shipped = fs::path(TLV4_TEST_PROGDIR) / "TLV4BASE";
    dir_ = root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "ACME");
    fs::create_directories(dir_ / "BASE");
    fs::copy_file(shipped / "Tlv4DBCL.db", dir_ / "BASE" / "Tlv4DBCL.db");
    company_ = (dir_ / "ACME").string();
    plat::set_test_ticks(false);
    set_today(kWorkingDate);
    set_working_date(kWorkingDate);
    ASSERT_TRUE(copy_template_company(shipped)) << "the company could not be made";
    ASSERT_EQ(start_record_manager(kScratchSize, (dir_ / "BASE").string(), company_), 0);
    ASSERT_EQ(accounts_.open(kFileAcct, int(rec::Acct::kLength)), 0);
    plat::console_open_headless(25, true);   // a message box with no keys closes on Esc
    set_default_colours(false);
    ASSERT_EQ(open_resources((shipped / "Tlv4Scr.dat").string().c_str()), 0);
    forget_passwords();
    seen_screens().clear();
    set_get_key_hook([] { seen_screens().push_back(plat::headless_screen_text()); });
  }
  void TearDown() override {
    set_get_key_hook(nullptr);
    accounts_.close();
    close_all_files();
    close_resources();
    if (plat::console_is_open()) plat::console_close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The company's files made once per test program (files 1-45 and the
  // General file's records), copied whole into each test's directory.
  bool copy_template_company(const fs::path& shipped) {
    fs::path model = root() / "model";
    if (!fs::exists(model / "Tlv4Gnrl.db")) {
      fs::create_directories(model);
      if (start_record_manager(kScratchSize, (dir_ / "BASE").string(), model.string()) != 0) return false;
      if (create_files_from_definition(model.string(), (shipped / "Tlv4File.dat").string()) != 0) return false;
      NewCompanyRecords records;
      build_new_company_records(records, kWorkingDate);
      RecordFile general;
      if (general.open(kFileGnrl, kGeneralLongestRecord) != 0) return false;
      if (insert_new_company_records(general.handle(), records) != 0) return false;
      general.close();
      close_all_files();
    }
    std::error_code ec;
    fs::copy(model, dir_ / "ACME", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
  }

  // ---- Accounts
  // Inserts an account: level 1 when `general_account` is empty.
  void add_account(std::string_view number, int level, std::string_view general_account,
                   int type = chart::kAsset, char gen_det = 'D') {
    chart::AccountRecord r = chart::new_account_record();
    rec::Acct::caAcctNo.set(r, number);
    rec::Acct::caName.set(r, std::string("Account ") + std::string(number));
    rec::Acct::caGenAcctNo.set(r, general_account);
    rec::Acct::cLevel.set(r, uint8_t('0' + level));
    rec::Acct::cGenDet.set(r, uint8_t(gen_det));
    chart::set_account_type(r, type);
    put(r);
  }
  // Inserts a record as it is.
  void put(chart::AccountRecord& r) {
    char key[11];
    chart::number_key(chart::account_number(r), key);
    ASSERT_EQ(write_record(int(r.size()), r.data(), key, accounts_.handle(), kOpInsert), 0)
        << chart::account_number(r);
  }
  // Changes a stored account.
  template <typename Change>
  void change(std::string_view number, Change change) {
    chart::AccountRecord r = account(number);
    change(r);
    char key[11];
    chart::number_key(number, key);
    ASSERT_EQ(write_record(int(r.size()), r.data(), key, accounts_.handle(), kOpUpdate), 0) << number;
  }
  // A chain of `levels` accounts "L1" (level 1, General) .. "Ln" (Detail).
  void add_chain(int levels, int type = chart::kAsset) {
    for (int k = 1; k <= levels; ++k)
      add_account("L" + std::to_string(k), k, k == 1 ? "" : "L" + std::to_string(k - 1), type,
                  k == levels ? 'D' : 'G');
  }
  chart::AccountRecord account(std::string_view number) {
    chart::AccountRecord r{};
    EXPECT_EQ(chart::read_account(accounts_.handle(), number, r), 0) << number;
    return r;
  }
  bool exists(std::string_view number) {
    chart::AccountRecord r{};
    return chart::read_account(accounts_.handle(), number, r) == 0;
  }
  double balance(std::string_view number) { return rec::Acct::dCurBal.get(account(number)); }

  // Records in a file (Step operations).
  static int count_records(int file_number, int length) {
    RecordFile f;
    if (f.open(file_number, length) != 0) return -1;
    std::vector<uint8_t> r(static_cast<size_t>(length) + 64);
    int n = 0;
    for (int op = kOpStepFirst; f.read(op, r) == 0; op = kOpStepNext) ++n;
    return n;
  }

  // ---- Screens
  static void keys(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) plat::headless_push_key_word(w);
  }
  static void type(std::string_view text) { plat::headless_push_text(text); }
  // Whether a screen the program waited on showed the text.
  static bool seen(std::string_view text) {
    for (const std::string& s : seen_screens())
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  static std::string last_screen() { return seen_screens().empty() ? "" : seen_screens().back(); }

  fs::path dir_;
  std::string company_;
  RecordFile accounts_;
};

}  // namespace mastertest
