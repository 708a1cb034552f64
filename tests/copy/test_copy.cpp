// Company copy: the clearing rules, the three kinds with their resets, the
// targets that are refused, a failure that removes only what the copy made,
// a copy while another station posts, and File > Copy on the headless
// console.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "generated/records.h"
#include "lib/general.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "modules/files/company.h"
#include "modules/files/copy.h"
#include "modules/files/utilities.h"
#include "modules/files/wholefile.h"
#include "recman/rmcall.h"
#include "tests/start/module_fixture.h"
#include "tests/support/company_files.h"
#include "tests/support/other_station.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
namespace key = plat::key;
using tlv4test::ModuleFixture;

TEST(CopyRules, EachMasterFileClearsItsAmountsAndKeepsTheRest) {
  struct Case {
    int file;
    size_t length;
    // Half-open ranges: the first offset is cleared, the second is the first byte kept again. What
    // lies outside the ranges must stay untouched.
    std::vector<std::pair<size_t, size_t>> cleared;
  };
  const Case cases[] = {
      {kFileAcct, 487, {{79, 487}}},
      {kFileCust, 380, {{237, 293}, {300, 380}}},
      {kFileVend, 369, {{227, 283}, {289, 369}}},
      {kFileProd, 406, {{234, 250}, {258, 406}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A filler other than zero in every byte makes a cleared byte and a kept one tell apart,
    // wherever they are.
    std::vector<uint8_t> r(c.length, 0xAB);
    ASSERT_TRUE(clear_copied_record(c.file, r));
    for (size_t i = 0; i < c.length; ++i) {
      bool cleared = false;
      for (auto [from, to] : c.cleared) cleared = cleared || (i >= from && i < to);
      ASSERT_EQ(r[i], cleared ? 0 : 0xAB) << "byte " << i;
    }
  }
  // The product rule once more through the named fields: not every amount is cleared, two of them
  // go over to the new company as they are.
  rec::Prod::Bytes p{};
  rec::Prod::dAmount21.set(p, 12.5);
  rec::Prod::dAmount28.set(p, 7.25);
  rec::Prod::dAmount17.set(p, 3.0);
  clear_copied_record(kFileProd, p);
  EXPECT_EQ(rec::Prod::dAmount21.get(p), 12.5);
  EXPECT_EQ(rec::Prod::dAmount28.get(p), 7.25);
  EXPECT_EQ(rec::Prod::dAmount17.get(p), 0.0);
  // A bank record is not zeroed: bytes 38 to 45 become two 32-bit numbers, low byte first, each
  // set to 1. The neighbours at 37 and 46 show that nothing else is written.
  std::vector<uint8_t> bank(128, 0xAB);
  ASSERT_TRUE(clear_copied_record(kFileBank, bank));
  EXPECT_EQ(std::vector<uint8_t>(bank.begin() + 38, bank.begin() + 46),
            (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(bank[37], 0xAB);
  EXPECT_EQ(bank[46], 0xAB);
  // False tells the caller that this file has no clearing rule.
  EXPECT_FALSE(clear_copied_record(kFileTxTb, bank));
}

// Stands in for the screen: instead of showing anything, it notes the file numbers and statuses
// reported, for the tests to compare.
struct Messages : CopyDialog {
  std::vector<int> in_use, statuses;
  void file_in_use(int n) override { in_use.push_back(n); }
  void status(int s) override { statuses.push_back(s); }
};

class Copy : public ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so without this check the setup
    // would go on with a fixture half made.
    if (HasFatalFailure()) return;
    fs::create_directories(drive_c / "ACME");
    ASSERT_EQ(tlv4test::make_company_files("C:\\ACME"), 0);
    set_company_directory("C:\\ACME");
    g_module.company_dir = "C:\\ACME";
    // Books with amounts: accounts with balances and budgets, customers,
    // the passwords and a supplementary-index count.
    rec::Acct::Bytes a{};
    // Makes accounts 1000 to 1004 with balances of 100 to 500. The budget and period amounts are
    // not zero either, so that a copy which clears them can be told from one which does not.
    for (int i = 0; i < 5; ++i) {
      rec::Acct::caAcctNo.set(a, "100" + std::to_string(i));
      rec::Acct::caName.set(a, "Account " + std::to_string(i));
      rec::Acct::dCurBal.set(a, 100.0 * (i + 1));
      rec::Acct::dBudget[3].set(a, 55.0);
      rec::Acct::dPeriod[7].set(a, -12.5);
      insert(kFileAcct, a);
    }
    rec::Cust::Bytes c{};
    rec::Cust::caCustNo.set(c, "C1");
    rec::Cust::dCurBal.set(c, 99.0);
    insert(kFileCust, c);
    {
      RecordFile general;
      ASSERT_EQ(general.open(kFileGnrl, kPasswordsLength), 0);
      PasswordsRecord pw{};
      uint8_t k[kKeyBufferLength] = {};
      std::memcpy(k, kKindPasswords, 15);
      ASSERT_EQ(general.read(kOpGetEqual, pw, k), 0);
      // Levels 4 to 6: a blank level above the one asked for would let
      // anyone through.
      for (int level = 4; level <= 6; ++level) ASSERT_EQ(set_password(pw, level, "BOOKS"), 0);
      ASSERT_EQ(general.write(kOpUpdate, pw, k), 0);
    }
    // Gives the source a live count for the accounts file; the copies below must come out with 0
    // in its place.
    ASSERT_EQ(count_in(kFileAcct), 0);
  }

  // N comes from the record's own type and is also the length given to open(), so the two cannot
  // disagree.
  template <size_t N>
  void insert(int file, std::array<uint8_t, N>& r) {
    RecordFile f;
    ASSERT_EQ(f.open(file, int(N)), 0);
    uint8_t k[kKeyBufferLength] = {};
    ASSERT_EQ(f.write(kOpInsert, r, k), 0);
  }
  // Reads every record of a file of the given directory.
  template <size_t N>
  std::vector<std::array<uint8_t, N>> records(const std::string& dir, int file) {
    std::vector<std::array<uint8_t, N>> out;
    RecordFile f;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(f.open(path_in(dir, kFileNames[file]), int(N)), 0);
    std::array<uint8_t, N> r{};
    uint8_t k[kKeyBufferLength] = {};
    // Any status other than 0 ends the loop, the end of the file included.
    for (int s = f.read(kOpGetFirst, r, k); s == 0; s = f.read(kOpGetNext, r, k)) out.push_back(r);
    return out;
  }
  template <size_t N>
  std::array<uint8_t, N> setting(const std::string& dir, const char* kind) {
    std::array<uint8_t, N> r{};
    RecordFile f;
    EXPECT_EQ(f.open(path_in(dir, kFileNames[kFileGnrl]), int(N)), 0);
    uint8_t k[kKeyBufferLength] = {};
    // Always copies 15 bytes, so `kind` must have that many to read; the kKind constants are meant
    // for it.
    std::memcpy(k, kind, 15);
    EXPECT_EQ(f.read(kOpGetEqual, r, k), 0) << kind;
    return r;
  }
  bool copy(CopyKind kind, const std::string& target, Messages& m) {
    // Keeps track of what the copy creates. Without keep() those files and directories do not
    // stay, so keep() is called only once the whole copy has succeeded.
    CreatedFiles made;
    if (prepare_copy_target(target, made) != 0) return false;
    bool done = copy_company_files(kind, "C:\\ACME", target, m, made);
    if (done) made.keep();
    return done;
  }
};

TEST_F(Copy, AChartOfAccountsCopyStartsFreshBooks) {
  Messages m;
  ASSERT_TRUE(copy(CopyKind::kChartOfAccounts, "C:\\NEWCO", m));
  auto accounts = records<487>("C:\\NEWCO", kFileAcct);
  ASSERT_EQ(accounts.size(), 5u);
  for (auto& a : accounts) {
    EXPECT_EQ(rec::Acct::dCurBal.get(a), 0.0);
    EXPECT_EQ(rec::Acct::dBudget[3].get(a), 0.0);
    EXPECT_EQ(rec::Acct::dPeriod[7].get(a), 0.0);
    // Searching backwards from position 0 can only match at position 0, so this asks whether the
    // name starts with "Account".
    EXPECT_EQ(rec::Acct::caName.get(a).rfind("Account", 0), 0u);
  }
  EXPECT_TRUE(records<380>("C:\\NEWCO", kFileCust).empty()) << "a new company's empty file";
  EXPECT_TRUE(all_passwords_blank(setting<kPasswordsLength>("C:\\NEWCO", kKindPasswords)));
  auto supp = setting<kSuppIndexesLength>("C:\\NEWCO", kKindSuppIndexes);
  EXPECT_EQ(supp_index_count(supp, kFileAcct), 0);
  auto periods = setting<kPeriodsLength>("C:\\NEWCO", kKindPeriods);
  EXPECT_EQ(active_period(periods), -1);
  auto counters = setting<kCountersLength>("C:\\NEWCO", kKindCounters);
  // Counters are numbered from 1 but stored from index 0. New books start each of them at 1, not
  // at 0.
  for (int k = 1; k <= kCounterCount; ++k) EXPECT_EQ(rec::Counters::lCounter[k - 1].get(counters), 1);
  // The source is as it was.
  EXPECT_EQ(rec::Acct::dCurBal.get(records<487>("C:\\ACME", kFileAcct)[0]), 100.0);
  EXPECT_FALSE(all_passwords_blank(setting<kPasswordsLength>("C:\\ACME", kKindPasswords)));
}

TEST_F(Copy, AMasterFilesCopyClearsCustomersAndAnExactCopyKeepsEverything) {
  Messages m;
  ASSERT_TRUE(copy(CopyKind::kMasterFiles, "C:\\MASTERS", m));
  auto customers = records<380>("C:\\MASTERS", kFileCust);
  ASSERT_EQ(customers.size(), 1u);
  EXPECT_EQ(rec::Cust::dCurBal.get(customers[0]), 0.0);

  ASSERT_TRUE(copy(CopyKind::kExactCopy, "C:\\EXACT", m));
  // The first account is 1000, whose balance was set to 100 * (0 + 1); an exact copy carries it
  // over.
  EXPECT_EQ(rec::Acct::dCurBal.get(records<487>("C:\\EXACT", kFileAcct)[0]), 100.0);
  EXPECT_FALSE(all_passwords_blank(setting<kPasswordsLength>("C:\\EXACT", kKindPasswords)));
  auto supp = setting<kSuppIndexesLength>("C:\\EXACT", kKindSuppIndexes);
  EXPECT_EQ(supp_index_count(supp, kFileAcct), 0) << "no copy carries the source's live counts";
  EXPECT_TRUE(company_files_in("C:\\EXACT"));
}

TEST_F(Copy, TargetsThatHoldSystemFilesOrAreSystemDirectoriesAreRefused) {
  // This directory holds one system file and is otherwise no company, which is already enough to
  // be refused.
  fs::create_directories(drive_c / "HASLIST");
  tlv4test::write_file_bytes((drive_c / "HASLIST" / "Tlv4CID.db").string(), {'x'});
  struct Case {
    std::string target;
    int message;
  };
  const Case cases[] = {
      {"C:\\ACME", Res(843)},
      {"C:\\HASLIST", Res(843)},
      {kBaseDos, kMsgCopyProtectedDirectory},
      {"C:\\NO\\SUCH\\PARENT", Res(844)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    CreatedFiles made;
    // The result is the number of the message to show, and 0 would mean that the target may be
    // used.
    EXPECT_EQ(prepare_copy_target(c.target, made), c.message);
  }
  // A refusal leaves the target alone: the file in it still has its one byte.
  EXPECT_EQ(tlv4test::read_file_text((drive_c / "HASLIST" / "Tlv4CID.db").string()), "x");
}

TEST_F(Copy, AFailedCopyRemovesOnlyWhatItMade) {
  fs::create_directories(drive_c / "KEEP");
  tlv4test::write_file_bytes((drive_c / "KEEP" / "NOTES.TXT").string(), {'n'});
  // Another program holds a source file exclusively: the snapshot stops.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    int h = 0;
    char c = open_file(h, "C:\\ACME\\Tlv4Term.db", 0, kOpenExclusive, 0) == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    // Keeps the file open until the parent kills this process; leaving earlier would release it in
    // the middle of the test.
    pause();
    _exit(0);
  }
  char c = 0;
  // Waits for the child's answer, so that no copy starts before the file is really held.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  Messages m;
  bool done = false;
  {
    // The inner block ends the life of `made` before the directory is looked at, since the
    // cleaning up has to be over by then.
    CreatedFiles made;
    ASSERT_EQ(prepare_copy_target("C:\\KEEP", made), 0);
    done = copy_company_files(CopyKind::kMasterFiles, "C:\\ACME", "C:\\KEEP", m, made);
  }
  {
    CreatedFiles made;
    ASSERT_EQ(prepare_copy_target("C:\\MADE", made), 0);
    EXPECT_FALSE(copy_company_files(CopyKind::kExactCopy, "C:\\ACME", "C:\\MADE", m, made));
  }
  // Only after both copies have failed; waitpid then collects the child so that it does not
  // linger.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_FALSE(done);
  // One entry for each of the two copies, both stopped by the same file.
  EXPECT_EQ(m.in_use, (std::vector<int>{kFileTerm, kFileTerm}));
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(drive_c / "KEEP")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"NOTES.TXT"});
  EXPECT_FALSE(fs::exists(drive_c / "MADE")) << "the directory the copy made goes too";
}

// Another station posts in a loop: each posting adds a header and a line
// and adds the line's amount to an account, in one transaction. The copy
// holds one committed state: as many lines as headers, and the balance is
// their sum.
TEST_F(Copy, ACopyWhileAnotherStationPostsHoldsOneCommittedState) {
  tlv4test::OtherStation other(root / "station2");
  ASSERT_TRUE(other.start());
  pid_t poster = fork();
  if (poster == 0) {
    // Its own connection, to its own station (not the parent's).
    setenv("TLV4RM", other.tlv4rm().c_str(), 1);
    // After the fork the child still has the parent's connection. It has to be dropped first, so
    // that the opens below make a new one through the station set in TLV4RM.
    rm::disconnect_record_manager();
    RecordFile headers, lines, accounts;
    if (headers.open(kFileGLTH, 0) || lines.open(kFileGLTD, 0) || accounts.open(kFileAcct, 487)) _exit(1);
    for (int n = 0;; ++n) {
      // Tries again whenever no transaction could be started, for example while the copy is being
      // taken.
      if (transaction(kOpBeginTransaction, headers.handle(), 1) != 0) continue;
      std::vector<uint8_t> h(size_t(record_length(headers.handle())), 0), l(size_t(record_length(lines.handle())), 0);
      // Six digits and the closing zero are the 7 bytes allowed; the remainder keeps the number
      // from growing to a seventh digit.
      std::snprintf(reinterpret_cast<char*>(h.data()), 7, "%06d", n % 1000000);
      std::snprintf(reinterpret_cast<char*>(l.data()), 7, "%06d", n % 1000000);
      uint8_t k[kKeyBufferLength] = {};
      rec::Acct::Bytes a{};
      uint8_t ak[kKeyBufferLength] = {};
      put_text(ak, 11, "1000");   // the account number as stored
      bool ok = headers.write(kOpInsert, h, k) == 0 && lines.write(kOpInsert, l, k) == 0 &&
                accounts.read(kOpGetEqual, a, ak) == 0;
      if (ok) {
        // Each posting adds exactly 1.0, so the balance is always 100 plus the number of headers,
        // which is what the copy is checked against.
        rec::Acct::dCurBal.set(a, rec::Acct::dCurBal.get(a) + 1.0);
        ok = accounts.write(kOpUpdate, a, ak) == 0;
      }
      // A failure in any step takes back the whole posting, so a header never stays without its
      // line or its amount.
      transaction(ok ? kOpEndTransaction : kOpAbortTransaction, headers.handle(), 1);
    }
  }
  // Let it post for a while, copy twice while it goes on.
  for (int round = 0; round < 2; ++round) {
    // Waits for more than 20 lines in the first round and more than 40 in the second, at most 2000
    // times a millisecond, so that the copy meets a station at work.
    for (int wait = 0; wait < 2000; ++wait) {
      RecordFile f;
      if (f.open(kFileGLTD, 0) == 0) {
        FileSpec s;
        if (read_file_spec(f.handle(), s) == 0 && s.records > uint32_t(20 * (round + 1))) break;
      }
      usleep(1000);
    }
    std::string target = "C:\\SNAP" + std::to_string(round);
    Messages m;
    ASSERT_TRUE(copy(CopyKind::kExactCopy, target, m)) << ::testing::PrintToString(m.statuses);
    // check_file() takes only a file number and looks in the current company directory, so this
    // points it at the copy. It is set back at the end of the round.
    set_company_directory(target);
    // check_file() needs a dialog to report to; this one ignores everything, as only the returned
    // state and count matter.
    struct Counted : UtilityDialog {
      void file_in_use(int) override {}
      void status(int) override {}
      void message(int) override {}
      void counting(long) override {}
      void copied() override {}
      void attribute_failed() override {}
      void relink_pass(int) override {}
      void relink_record(std::string_view) override {}
      void relink_pass_done() override {}
      void missing_item(std::string_view, std::string_view) override {}
    } d;
    for (int n = 1; n <= kLastCompanyFile; ++n)
      EXPECT_EQ(check_file(n, d).state, CheckState::kReadable) << kFileNames[n];
    long headers = check_file(kFileGLTH, d).records, lines = check_file(kFileGLTD, d).records;
    EXPECT_GT(headers, 0);
    EXPECT_EQ(headers, lines);
    auto accounts = records<487>(target, kFileAcct);
    // Headers, lines and balance agree only if all three files were taken at the same moment
    // between two postings.
    EXPECT_EQ(rec::Acct::dCurBal.get(accounts[0]), 100.0 + double(headers));
    set_company_directory("C:\\ACME");
  }
  // The posting loop has no end of its own, so the child has to be killed before its station is
  // stopped.
  kill(poster, SIGKILL);
  waitpid(poster, nullptr, 0);
  other.stop();
}

// ---- File > Copy on the console -------------------------------------------------------------

class CopyScreen : public Copy {
 protected:
  void SetUp() override {
    Copy::SetUp();
    if (HasFatalFailure()) return;
    saved_cwd = fs::current_path();
    fs::current_path(drive_c);
    // A fixed amount of free space makes the disk-space window behave the same on every machine.
    set_free_space_for_tests(100'000'000);
    CompanyEntry acme{"Acme", 'D', "C:\\ACME", "03/01/26"};
    ASSERT_EQ(insert_company_entry(acme), 0);
    // Makes the console ask for the password again, which the tests below count on.
    forget_passwords();
  }
  void TearDown() override {
    set_free_space_for_tests(-1);
    // Empty when SetUp stopped early, in which case the working directory was never changed.
    if (!saved_cwd.empty()) fs::current_path(saved_cwd);
    Copy::TearDown();
  }
  // The keys up to the kind's question: the source under the bar, the new
  // company's name and directory.
  void choose(const char* name, const char* directory) {
    // These keys are only queued; company_copy() takes them when it runs, so their order must
    // match the windows it opens.
    keys({key::kEnter});
    text(name);
    keys({key::kTab});
    text(directory);
    keys({key::kF10});
  }
  fs::path saved_cwd;
};

TEST_F(CopyScreen, ACopyIsListedWithTodaysDateAndTheOpenCompanyStays) {
  choose("Fresh", "C:\\FRESH");
  keys({key::char_word('C')});          // the chart of accounts
  text("BOOKS");                        // the source's level-4 password
  keys({key::kF10});
  keys({key::char_word('c')});          // the disk-space window: Continue
  keys({key::kEnter});                  // message 17
  keys({key::kEsc});                    // (the list again: leave)
  // Leaving the list with Esc gives this result in every test here, whether a copy was made or
  // not; success has to be read from the screen and the list.
  EXPECT_EQ(company_copy(), kCompanyListUnreadable);
  EXPECT_TRUE(seen("The new company was made")) << tlv4test::g_seen_screens.back();
  std::vector<CompanyEntry> entries;
  ASSERT_EQ(read_company_list(entries), 0);
  ASSERT_EQ(entries.size(), 2u);
  // Finds the new entry by its directory, so the test does not depend on the order of the list.
  const CompanyEntry& added = entries[0].directory == "C:\\FRESH" ? entries[0] : entries[1];
  EXPECT_EQ(added.directory, "C:\\FRESH");
  EXPECT_EQ(added.flag, 'N');
  EXPECT_EQ(added.date, "03/14/26");
  EXPECT_EQ(std::string(company_directory()), "C:\\ACME");
  EXPECT_TRUE(company_files_in("C:\\FRESH"));
}

// The target directory not made says why and where on this computer, and
// the copy goes back to the list with nothing made or listed.
TEST_F(CopyScreen, ATargetNotMadeSaysWhy) {
  // A plain file already has the name, so no directory can be made there.
  tlv4test::write_file_bytes((drive_c / "TAKEN").string(), {'x'});
  choose("Taken", "C:\\TAKEN");
  keys({key::char_word('E')});          // an exact copy
  keys({key::char_word('c')});          // the disk-space window: Continue
  keys({key::kEnter});                  // the reason
  keys({key::kEsc});                    // the list: leave
  EXPECT_EQ(company_copy(), kCompanyListUnreadable);
  EXPECT_TRUE(seen("a file of that name is")) << tlv4test::g_seen_screens.back();
  // The message gives the real path on this computer, not only the C: name that was typed in.
  EXPECT_TRUE(seen("On this computer  :  " + (drive_c / "TAKEN").string()));
  EXPECT_EQ(tlv4test::read_file_text((drive_c / "TAKEN").string()), "x");
  std::vector<CompanyEntry> entries;
  ASSERT_EQ(read_company_list(entries), 0);
  EXPECT_EQ(entries.size(), 1u);
}

// Another program takes the company list while the disk-space window
// waits: the copy is made, but its entry cannot be written. The status is
// shown and no success message; the copied company stays for File > Open.
struct ListHolder {
  int go = -1, held = -1;   // the holder's pipes
  char answer = 0;          // 'y' once it holds the list
};
ListHolder g_holder;
void take_the_list_at_the_space_window() {
  // This hook replaces the usual one, so it first does that one's work; the check below needs the
  // current screen to be the last one kept.
  tlv4test::keep_screen();
  // Acts once only: after the first exchange `answer` is no longer 0.
  if (g_holder.answer || tlv4test::g_seen_screens.back().find("Space needed") == std::string::npos) return;
  char c = 'g';
  // Tells the child to go and waits for its reply before the key is handed over, so the list is
  // already held when the copy goes on. A broken pipe gives '?', which the test's check for 'y'
  // then reports.
  if (write(g_holder.go, &c, 1) != 1 || read(g_holder.held, &g_holder.answer, 1) != 1) g_holder.answer = '?';
}

TEST_F(CopyScreen, AFailedListInsertIsShownWithoutTheSuccessMessage) {
  int go[2], held[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(held), 0);
  pid_t holder = fork();
  if (holder == 0) {
    char c = 0;
    // The child is started early but takes the list only on the parent's signal; held from the
    // start, the list could not be shown at all.
    if (read(go[0], &c, 1) != 1) _exit(1);
    int h = 0;
    c = open_file(h, "D:\\BASE\\Tlv4CID.db", 0, kOpenExclusive, 0) == 0 ? 'y' : 'n';
    if (write(held[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  // The parent's ends: it writes to `go` and reads from `held`. Leaving out `answer` sets it back
  // to 0, which arms the hook.
  g_holder = {go[1], held[0]};
  set_get_key_hook(take_the_list_at_the_space_window);
  choose("Listed", "C:\\LISTED");
  keys({key::char_word('E')});          // an exact copy
  keys({key::char_word('c')});          // the disk-space window: Continue
  keys({key::kEnter});                  // the status
  keys({key::kEnter});                  // (a success message after it would take this)
  int result = company_copy();
  set_get_key_hook(tlv4test::keep_screen);
  // The child must be gone before the list is read again below, since it holds that file
  // exclusively.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  for (int fd : {go[0], go[1], held[0], held[1]}) close(fd);
  ASSERT_EQ(g_holder.answer, 'y') << "the holder took the list";
  EXPECT_EQ(result, kCompanyListUnreadable);
  EXPECT_TRUE(seen("(status 85)"));
  EXPECT_FALSE(seen("The new company was made"));
  EXPECT_TRUE(company_files_in("C:\\LISTED")) << "the copy stays";
  std::vector<CompanyEntry> entries;
  ASSERT_EQ(read_company_list(entries), 0);
  // Only the entry made in SetUp is left: the failed insert added nothing.
  EXPECT_EQ(entries.size(), 1u);
}

TEST_F(CopyScreen, TheFourthAnswerAndAWrongPasswordGoBackToTheList) {
  choose("Fresh", "C:\\FRESH");
  keys({key::char_word('B')});          // Back: the list again
  choose("Fresh", "C:\\FRESH");
  keys({key::char_word('M')});          // master files: the password is asked
  // Six wrong tries in a row use up the attempts; the message that follows takes the Enter below.
  for (int i = 0; i < 6; ++i) {
    text("WRONG");
    keys({key::kF10});
  }
  keys({key::kEnter});                  // message 613
  keys({key::kEsc});                    // the list: leave
  EXPECT_EQ(company_copy(), kCompanyListUnreadable);
  // The password is asked before anything is created, so not even the target directory is there.
  EXPECT_FALSE(fs::exists(drive_c / "FRESH"));
  std::vector<CompanyEntry> entries;
  ASSERT_EQ(read_company_list(entries), 0);
  EXPECT_EQ(entries.size(), 1u);
}

}  // namespace
