// The company a benchmark works in: a record manager of its own on a
// temporary folder, the shipped data base, the company's files made from
// the shipped definitions with the records of a new company, and the
// headless console with the screens' resources. Everything goes when the
// object does (the benchmark's own files closed first).
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/general.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "modules/masters/chart.h"
#include "platform/console.h"
#include "platform/process.h"

namespace benchsupport {

namespace fs = std::filesystem;

class Company {
 public:
  // `name` names the folder; `adjust` changes the new company's records
  // before they are written. ok() tells whether it all worked.
  Company(const std::string& name, Date date, const std::function<void(NewCompanyRecords&)>& adjust = {}) {
    root_ = fs::temp_directory_path() / ("tlv4_bench_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* dir : {"rm", "BASE", "ACME"}) fs::create_directories(root_ / dir);
    fs::permissions(root_ / "rm", fs::perms::owner_all, fs::perm_options::replace);
    setenv("TLV4RM", ((root_ / "rm").string() + "/").c_str(), 1);
    int exit_code = -1;
    std::vector<std::string> none;
    if (plat::run_program(std::string(TLV4_BUILD_PROGDIR) + "/btrieve", none, exit_code) != 0 || exit_code != 0)
      return;
    started_ = true;
    fs::copy_file(shipped() / "Tlv4DBCL.db", root_ / "BASE" / "Tlv4DBCL.db");
    std::string company = (root_ / "ACME").string();
    set_working_date(date);
    start_record_manager(kScratchSize, (root_ / "BASE").string(), company);
    if (create_files_from_definition(company, (shipped() / "Tlv4File.dat").string()) != 0) return;
    NewCompanyRecords records;
    build_new_company_records(records, date);
    if (adjust) adjust(records);
    RecordFile general;
    if (general.open(kFileGnrl, kGeneralLongestRecord) != 0) return;
    ok_ = insert_new_company_records(general.handle(), records) == 0;
  }
  ~Company() {
    close_all_files();
    close_resources();
    if (started_) {
      uint8_t pos[kPositionBlockSize] = {}, k[kKeyBufferLength] = {};
      uint16_t len = 0;
      record_manager_call(kOpStop, pos, nullptr, len, k, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Company(const Company&) = delete;
  Company& operator=(const Company&) = delete;

  bool ok() const { return ok_; }
  static fs::path shipped() { return fs::path(TLV4_BUILD_PROGDIR) / "TLV4BASE"; }

  // The headless console, the default colours and the screens' texts.
  bool open_screens() {
    plat::console_open_headless(25, true);
    set_default_colours(false);
    return open_resources((shipped() / "Tlv4Scr.dat").string().c_str()) == 0;
  }

 private:
  fs::path root_;
  bool started_ = false, ok_ = false;
};

// An account of the chart named "Account <number>": 'G' General or 'D'
// Detail, at `level` under `general`. true when inserted.
inline bool add_account(int handle, const std::string& number, int level, const std::string& general,
                        char gen_det) {
  chart::AccountRecord r = chart::new_account_record();
  rec::Acct::caAcctNo.set(r, number);
  rec::Acct::caName.set(r, "Account " + number);
  rec::Acct::caGenAcctNo.set(r, general);
  rec::Acct::cLevel.set(r, uint8_t('0' + level));
  rec::Acct::cGenDet.set(r, uint8_t(gen_det));
  char k[11];
  chart::number_key(number, k);
  return write_record(int(r.size()), r.data(), k, handle, kOpInsert) == 0;
}

}  // namespace benchsupport
