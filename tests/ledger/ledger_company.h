// A company for the ledger tests: files 1-45 created from the shipped
// definition file in a fresh directory, the General file's records of a
// new company (twelve calendar months of 2026), the record-manager layer
// started on it, one private record manager per test program.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "generated/records.h"
#include "lib/dates.h"
#include "lib/general.h"
#include "lib/recmgr.h"
#include "modules/masters/chart.h"
#include "platform/console.h"
#include "tests/support/private_server.h"

namespace ledgertest {

namespace fs = std::filesystem;

// The static inside this inline function is one object for every source file of a test program. It
// stays empty until Server::SetUp fills it, so only code that runs after that may build paths on
// it.
inline fs::path& root() {
  static fs::path r;
  return r;
}

class Server : public ::testing::Environment {
 public:
  // Keeps the result of the start for Company::SetUp, which stops each test while it is false.
  static bool& up() {
    static bool u = false;
    return u;
  }
  void SetUp() override {
    // The process id keeps test programs that run at the same time in separate directories.
    // Removing the directory first clears what an earlier process with the same id may have left.
    root() = fs::temp_directory_path() / ("ledger_" + std::to_string(::getpid()));
    fs::remove_all(root());
    up() = tlv4test::start_private_record_manager(root());
  }
  void TearDown() override {
    tlv4test::stop_private_record_manager();
    // With an error code the removal reports a failure instead of throwing, so a file still in use
    // cannot break the end of the run.
    std::error_code ec;
    fs::remove_all(root(), ec);
  }
};

// Registered before main runs. GoogleTest owns the object and deletes it, so it must not be
// deleted here.
inline ::testing::Environment* const g_server = ::testing::AddGlobalTestEnvironment(new Server);

class Company : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here leaves SetUp and skips the test body, but TearDown still runs.
    ASSERT_TRUE(Server::up()) << "the record manager could not be started";
    std::string definition = std::string(TLV4_TEST_PROGDIR) + "/TLV4BASE/Tlv4File.dat";
    dir_ = root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "ACME");
    fs::create_directories(dir_ / "BASE");
    company_ = (dir_ / "ACME").string();
    // Fixed dates keep the results independent of the clock. 14 March 2026 lies in the third
    // month.
    set_today(20260314);
    set_working_date(20260314);
    ASSERT_EQ(start_record_manager(kScratchSize, (dir_ / "BASE").string(), company_), 0);
    ASSERT_EQ(create_files_from_definition(company_, definition), 0);
    NewCompanyRecords records;
    build_new_company_records(records, 20260314);
    RecordFile general;
    ASSERT_EQ(general.open(kFileGnrl, kGeneralLongestRecord), 0);
    ASSERT_EQ(insert_new_company_records(general.handle(), records), 0);
    ASSERT_EQ(accounts_.open(kFileAcct, int(rec::Acct::kLength)), 0);
    plat::console_open_headless();   // a message box closes on its own
  }
  void TearDown() override {
    accounts_.close();
    close_all_files();
    // SetUp may have stopped at an assertion before the console was opened.
    if (plat::console_is_open()) plat::console_close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Inserts an account: level 1 when `general_account` is empty.
  void add_account(std::string_view number, int level, std::string_view general_account,
                   int type = chart::kAsset, char gen_det = 'D') {
    chart::AccountRecord r = chart::new_account_record();
    rec::Acct::caAcctNo.set(r, number);
    rec::Acct::caName.set(r, std::string("Account ") + std::string(number));
    rec::Acct::caGenAcctNo.set(r, general_account);
    // The level is stored as a character: level 3 becomes '3'.
    rec::Acct::cLevel.set(r, uint8_t('0' + level));
    rec::Acct::cGenDet.set(r, uint8_t(gen_det));
    chart::set_account_type(r, type);
    char key[11];
    chart::number_key(number, key);
    ASSERT_EQ(write_record(int(r.size()), r.data(), key, accounts_.handle(), kOpInsert), 0) << number;
  }
  // A chain of `levels` accounts "L1" (level 1, General) .. "Ln" (Detail).
  void add_chain(int levels, int type = chart::kAsset) {
    // Each account names the one before it as its general account. add_chain(3) gives L1 'G', L2
    // 'G' under L1 and L3 'D' under L2.
    for (int k = 1; k <= levels; ++k)
      add_account("L" + std::to_string(k), k, k == 1 ? "" : "L" + std::to_string(k - 1), type,
                  k == levels ? 'D' : 'G');
  }
  chart::AccountRecord account(std::string_view number) {
    chart::AccountRecord r{};
    EXPECT_EQ(chart::read_account(accounts_.handle(), number, r), 0) << number;
    return r;
  }
  double balance(std::string_view number) { return rec::Acct::dCurBal.get(account(number)); }

  // Records in a file (Step operations).
  static int count_records(int file_number, int length) {
    RecordFile f;
    // -1 sets a file that cannot be opened apart from an empty one, which counts 0.
    if (f.open(file_number, length) != 0) return -1;
    std::vector<uint8_t> r(size_t(length) + 64);
    int n = 0;
    for (int op = kOpStepFirst; f.read(op, r) == 0; op = kOpStepNext) ++n;
    return n;
  }

  fs::path dir_;
  std::string company_;
  RecordFile accounts_;
};

}  // namespace ledgertest
