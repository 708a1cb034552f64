// Company open and create: the directory rules, creation with and without
// the template files, the disk-space window, registering a directory that
// already holds a company, and File > Open's list.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "lib/general.h"
#include "lib/lookup.h"
#include "modules/files/company.h"
#include "modules/start/startup.h"
#include "tests/start/module_fixture.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
namespace key = plat::key;
using tlv4test::g_seen_screens;
using tlv4test::ModuleFixture;

TEST(CompanyDirectory, TypedDirectoriesAreNormalised) {
  const std::pair<const char*, const char*> cases[] = {
      {"c:\\acct data.1", "C:\\ACCT_DATA_1"},
      {"C:\\ACME\\", "C:\\ACME"},
      {"  d:\\my co.  ", "D:\\MY_CO_"},
      {"c:\\", "C:\\"},
      {"\\books\\2026.q1", "\\BOOKS\\2026_Q1"},
  };
  for (auto [typed, expected] : cases) EXPECT_EQ(normalise_company_directory(typed), expected);
}

TEST(CompanyDirectory, ListLineAndEntryLayout) {
  CompanyEntry e{"Acme Trading", 'D', "C:\\ACME", "03/14/26"};
  EXPECT_EQ(company_list_line(e),
            " Acme Trading       C:\\ACME                             03/14/26   Y");
  uint8_t record[kCidRecordSize];
  encode_company_entry(e, record);
  EXPECT_EQ(record[kCidFlag], 'D');
  EXPECT_STREQ(reinterpret_cast<char*>(record + kCidDirectory), "C:\\ACME");
  EXPECT_STREQ(reinterpret_cast<char*>(record + kCidDate), "03/14/26");
  CompanyEntry back = decode_company_entry(record);
  EXPECT_EQ(back.name, e.name);
  EXPECT_EQ(back.directory, e.directory);
  e.flag = 'N';
  EXPECT_EQ(company_list_line(e).substr(65), "  N");
}

class Company : public ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    if (HasFatalFailure()) return;
    saved_cwd = fs::current_path();
    fs::current_path(drive_c);
    set_free_space_for_tests(10'000'000);
  }
  void TearDown() override {
    set_free_space_for_tests(-1);
    if (!saved_cwd.empty()) fs::current_path(saved_cwd);
    ModuleFixture::TearDown();
  }
  // A company made through create_company (the disk-space window answered
  // with Continue).
  int make_company(const char* directory, const char* name = "Test Co") {
    CompanyEntry e{name, 'N', directory, date_text(g_working_date)};
    keys({key::char_word('c')});
    return create_company(e, false);
  }
  void insert_entry(const CompanyEntry& e) {
    int h = 0;
    ASSERT_EQ(open_file(h, file_path(kFileCID), kCidRecordSize, 0, 0), 0);
    uint8_t record[kCidRecordSize];
    encode_company_entry(e, record);
    uint8_t k[kCidRecordSize] = {};
    ASSERT_EQ(write_record(kCidRecordSize, record, k, h, kOpInsert), 0);
    close_file(h);
  }
  static std::vector<CompanyEntry> list() {
    std::vector<CompanyEntry> entries;
    EXPECT_EQ(read_company_list(entries), 0);
    return entries;
  }
  static size_t files_in(const fs::path& dir) {
    size_t n = 0;
    for (auto& entry : fs::directory_iterator(dir)) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }

  fs::path saved_cwd;
};

TEST_F(Company, DirectoryChecks) {
  fs::create_directory(drive_c / "BOOKS");
  struct Case {
    const char* directory;
    int message;
  };
  std::string rooted = "\\" + (drive_c / "BOOKS" / "NEW").string().substr(1);
  const Case cases[] = {
      {"A:\\X", Res(838)},        {"B:\\ACCT", Res(838)},      {"ACCT", Res(741)},
      {"C:\\NOPE\\ACME", Res(838)}, {"C:\\ACME", 0},            {"C:\\BOOKS\\ACME", 0},
      {rooted.c_str(), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_company_directory(normalise_company_directory(c.directory)), c.message)
        << c.directory;
}

TEST_F(Company, FirstCompanyIsTheDefaultAndHoldsTheNewCompanyRecords) {
  EXPECT_EQ(make_company("C:\\ACME", "Acme"), kCompanyCreated);
  EXPECT_TRUE(seen("Space needed"));
  EXPECT_TRUE(seen("550000"));
  EXPECT_TRUE(company_files_in("C:\\ACME"));
  EXPECT_EQ(files_in(drive_c / "ACME"), 45u);
  std::vector<CompanyEntry> entries = list();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].flag, 'D');
  EXPECT_EQ(entries[0].name, "Acme");
  EXPECT_EQ(entries[0].directory, "C:\\ACME");
  EXPECT_EQ(entries[0].date, "03/14/26");
  EXPECT_EQ(default_company_directory(), "C:\\ACME");
  // The settings records are in the new General file.
  set_company_directory("C:\\ACME");
  CompanyRecord co{};
  EXPECT_TRUE(read_setting_record(kKindCompany, co.data(), kCompanyLength));
  EXPECT_EQ(trimmed(rec::Company::caName.raw(co)), trimmed(kSampleCompanyLines[0]));
  PasswordsRecord pw{};
  EXPECT_TRUE(read_setting_record(kKindPasswords, pw.data(), kPasswordsLength));
  EXPECT_TRUE(all_passwords_blank(pw));
  set_company_directory("");

  // The next one is not the default.
  EXPECT_EQ(make_company("C:\\BETA", "Beta"), kCompanyCreated);
  entries = list();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].directory, "C:\\ACME") << "key order: the default first";
  EXPECT_EQ(entries[1].flag, 'N');
}

// A batch program links the data layer alone (no screen) and reads the
// list the screens wrote, through the same station's record manager.
TEST_F(Company, ABatchProgramOnTheDataLayerReadsTheList) {
  ASSERT_EQ(make_company("C:\\ACME", "Acme Ltd"), kCompanyCreated);
  ASSERT_EQ(make_company("C:\\BETA", "Beta"), kCompanyCreated);
  std::string program = (fs::path(TLV4_TEST_PROGDIR).parent_path() / "tests" / "list_companies").string();
  std::string output;
  EXPECT_EQ(tlv4test::run_program_output(program, {kBaseDos}, output), 0) << output;
  std::string date = date_text(g_working_date);
  EXPECT_EQ(output, "Acme Ltd\tC:\\ACME\t" + date + "\tD\nBeta\tC:\\BETA\t" + date + "\tN\n");
}

TEST_F(Company, DirectoryWithAGeneralFileGoesToQuestion227AndCreatesNothing) {
  fs::create_directory(drive_c / "OLD");
  std::ofstream(drive_c / "OLD" / "Tlv4Gnrl.db") << "x";
  CompanyEntry e{"Old Books", 'N', "c:\\old\\", "03/14/26"};
  // "No": nothing at all.
  keys({key::char_word('n')});
  EXPECT_EQ(create_company(e, true), kCompanyStay);
  EXPECT_TRUE(seen("This directory already holds company data."));
  EXPECT_FALSE(seen("Space needed"));
  EXPECT_FALSE(fs::exists(base / "Tlv4CID.db"));
  EXPECT_EQ(files_in(drive_c / "OLD"), 1u);
  // "Add it": listed (the first entry, so the default), still no files made.
  keys({key::char_word('a')});
  EXPECT_EQ(create_company(e, true), kCompanyCreated);
  EXPECT_EQ(files_in(drive_c / "OLD"), 1u);
  std::vector<CompanyEntry> entries = list();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].directory, "C:\\OLD");
  EXPECT_EQ(entries[0].flag, 'D');
  // Again: it is in the list already (message 877), no question.
  g_seen_screens.clear();
  keys({key::kEnter});
  EXPECT_EQ(create_company(e, true), kCompanyStay);
  EXPECT_TRUE(seen("already in the company list"));
  EXPECT_FALSE(seen("This directory already holds company data."));
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(Company, CompanyFilesAlreadyInTheDirectoryAreKept) {
  // Customers and accounts left in a directory whose General file is gone.
  ASSERT_EQ(make_company("C:\\OLD"), kCompanyCreated);
  for (const char* name : {"Tlv4Gnrl.db", "Tlv4Acct.db", "Tlv4Bank.db", "Tlv4TxTb.db",
                           "Tlv4Msgs.db", "Tlv4POCd.db", "Tlv4BICd.db"})
    fs::copy_file(drive_c / "OLD" / name, base / name);
  for (const char* name : {"Tlv4Cust.db", "Tlv4Acct.db"})
    std::ofstream(drive_c / "OLD" / name, std::ios::app) << "records of the old company";
  auto size_of = [&](const char* name) { return fs::file_size(drive_c / "OLD" / name); };
  auto cust = size_of("Tlv4Cust.db"), acct = size_of("Tlv4Acct.db");
  // With and without the templates: the old files stay as they were.
  for (bool templates : {false, true}) {
    fs::remove(drive_c / "OLD" / "Tlv4Gnrl.db");
    fs::remove(base / "Tlv4CID.db");
    CompanyEntry e{"Old Co", 'N', "C:\\OLD", "03/14/26"};
    keys({key::char_word('c')});
    EXPECT_EQ(create_company(e, templates), kCompanyCreated) << templates;
    EXPECT_EQ(size_of("Tlv4Cust.db"), cust) << templates;
    EXPECT_EQ(size_of("Tlv4Acct.db"), acct) << templates;
    EXPECT_TRUE(company_files_in("C:\\OLD"));
  }
}

TEST_F(Company, TooLittleSpaceOffersOnlyAbort) {
  set_free_space_for_tests(1000);
  CompanyEntry e{"Small", 'N', "C:\\SMALL", "03/14/26"};
  keys({key::char_word('c')});
  EXPECT_EQ(create_company(e, false), kCompanyCancelled);
  EXPECT_TRUE(seen("There is not enough free space"));
  EXPECT_TRUE(seen("\u25c4\u2500\u2518 Continue"));
  EXPECT_FALSE(fs::exists(drive_c / "SMALL"));
  // With enough space, Abort and Tab-then-Enter both abort.
  set_free_space_for_tests(10'000'000);
  for (auto abort : {std::vector<uint16_t>{key::char_word('a')},
                     std::vector<uint16_t>{key::kTab, key::kEnter}}) {
    for (uint16_t w : abort) plat::headless_push_key_word(w);
    EXPECT_EQ(create_company(e, false), kCompanyCancelled);
    EXPECT_FALSE(fs::exists(drive_c / "SMALL"));
  }
}

TEST_F(Company, PathOfTheNewDirectoryMissingGives844) {
  CompanyEntry e{"Deep", 'N', "C:\\NO\\SUCH\\PLACE", "03/14/26"};
  keys({key::char_word('c'), key::kEnter});
  EXPECT_EQ(create_company(e, false), kCompanyCancelled);
  EXPECT_TRUE(seen("the path to it does"));
}

TEST_F(Company, TemplateFilesAreOfferedCopiedAndAFailedCopyIsAnError) {
  // A company whose files serve as the templates.
  ASSERT_EQ(make_company("C:\\TPL"), kCompanyCreated);
  for (const char* name : {"Tlv4Gnrl.db", "Tlv4Acct.db", "Tlv4Bank.db", "Tlv4TxTb.db",
                           "Tlv4Msgs.db", "Tlv4POCd.db", "Tlv4BICd.db"})
    fs::copy_file(drive_c / "TPL" / name, base / name);
  std::ofstream(base / "Tlv4Acct.db", std::ios::app) << "template marker";
  ASSERT_TRUE(template_files_present());

  // The new-company screen asks question 225: "No" needs 550000 bytes.
  CompanyEntry created;
  text("Plain");
  keys({key::kTab, key::kCtrlBackspace});
  text("c:\\plain");
  keys({key::f_key(10), key::char_word('n'), key::char_word('c')});
  EXPECT_EQ(new_company_screen(false, created), kCompanyCreated);
  EXPECT_TRUE(seen("Start the new company with the sample chart"));
  EXPECT_TRUE(seen("550000"));
  EXPECT_NE(fs::file_size(drive_c / "PLAIN" / "Tlv4Acct.db"), fs::file_size(base / "Tlv4Acct.db"));

  // "Yes" needs 750000 and copies the seven files.
  g_seen_screens.clear();
  text("Copied");
  keys({key::kTab, key::kCtrlBackspace});
  text("c:\\copied");
  keys({key::f_key(10), key::char_word('y'), key::char_word('c')});
  EXPECT_EQ(new_company_screen(false, created), kCompanyCreated);
  EXPECT_TRUE(seen("750000"));
  EXPECT_EQ(fs::file_size(drive_c / "COPIED" / "Tlv4Acct.db"), fs::file_size(base / "Tlv4Acct.db"));
  EXPECT_FALSE(fs::exists(drive_c / "COPIED" / "Tlv4Acct.db~"));

  // A copy that fails shows 845 and is not a success.
  fs::create_directories(drive_c / "BROKEN" / "Tlv4Bank.db~");
  g_seen_screens.clear();
  CompanyEntry broken{"Broken", 'N', "C:\\BROKEN", "03/14/26"};
  keys({key::char_word('c'), key::kEnter});
  EXPECT_EQ(create_company(broken, true), kCompanyStay);
  EXPECT_TRUE(seen("A template file could not be copied"));
}

TEST_F(Company, NewCompanyFormChecksItsEntries) {
  CompanyEntry created;
  // The first company: the form proposes C:\FILES.
  keys({key::f_key(10), key::kEnter});   // no name: 621
  text("First");
  keys({key::kTab, key::kCtrlBackspace, key::f_key(10), key::kEnter});   // no directory: 620
  text("a:\\x");
  keys({key::f_key(10), key::kEnter, key::kCtrlBackspace});              // drive A: 838
  text("acct");
  keys({key::f_key(10), key::kEnter, key::kCtrlBackspace});              // no drive: 741
  text("c:\\acct data.1");
  keys({key::f_key(10), key::char_word('c')});
  EXPECT_EQ(new_company_screen(true, created), kCompanyCreated);
  EXPECT_TRUE(seen("C:\\FILES"));
  EXPECT_TRUE(seen("Type a name for the company."));
  EXPECT_TRUE(seen("Type the directory for the company's files"));
  EXPECT_TRUE(seen("It must not be on drive A"));
  EXPECT_TRUE(seen("must begin with a drive letter"));
  EXPECT_EQ(created.directory, "C:\\ACCT_DATA_1");
  EXPECT_EQ(created.name, "First");
  EXPECT_TRUE(fs::exists(drive_c / "ACCT_DATA_1" / "Tlv4Gnrl.db"));
  // Escape leaves the form.
  keys({key::kEsc});
  EXPECT_EQ(new_company_screen(false, created), kCompanyCancelled);
}

TEST_F(Company, NoDirectoryIsProposedOutsideTheDrives) {
  // The current directory lies on no drive: the field stays empty rather
  // than showing a host path.
  fs::current_path(root.parent_path());
  CompanyEntry created;
  keys({key::kEsc});
  EXPECT_EQ(new_company_screen(true, created), kCompanyCancelled);
  EXPECT_TRUE(seen("Directory    :"));
  EXPECT_FALSE(seen("\\FILES"));
  EXPECT_FALSE(seen(root.parent_path().string()));
}

TEST_F(Company, OpeningAnIncompleteCompanyGives879AndKeepsTheOldOne) {
  ASSERT_EQ(make_company("C:\\GOOD", "Good"), kCompanyCreated);
  fs::create_directory(drive_c / "BAD");
  insert_entry({"Bad", 'N', "C:\\BAD", "03/14/26"});
  g_module.company_dir = "C:\\GOOD";
  set_company_directory("C:\\GOOD");
  g_module.password_level = 4;

  // Down to Bad, Enter: 879; Shift-F8 there: 878; then Escape.
  g_seen_screens.clear();
  keys({key::kDown, key::kEnter, key::kEnter, key::kDown, key::shift_f_key(8), key::kEnter,
        key::kEsc});
  EXPECT_EQ(company_open(), kPickCancelled);
  EXPECT_TRUE(seen("Bad                C:\\BAD"));
  EXPECT_TRUE(seen("so the company cannot be opened"));
  EXPECT_TRUE(seen("be made the default company."));
  EXPECT_EQ(g_module.company_dir, "C:\\GOOD");
  EXPECT_STREQ(company_directory(), "C:\\GOOD");
  EXPECT_EQ(g_module.password_level, 4);
  EXPECT_EQ(default_company_directory(), "C:\\GOOD");

  // A complete one opens, and the level proved goes back to 0.
  ASSERT_EQ(make_company("C:\\OTHER", "Other"), kCompanyCreated);
  keys({key::kDown, key::kDown, key::kEnter});
  EXPECT_EQ(company_open(), kPickChosen);
  EXPECT_EQ(g_module.company_dir, "C:\\OTHER");
  EXPECT_EQ(g_module.password_level, 0);
}

TEST_F(Company, ListKeysRemoveAndMakeDefault) {
  ASSERT_EQ(make_company("C:\\ONE", "One"), kCompanyCreated);
  ASSERT_EQ(make_company("C:\\TWO", "Two"), kCompanyCreated);
  // F6 on the default: 661. Down, F6, "Keep": nothing changes.
  keys({key::f_key(6), key::kEnter, key::kDown, key::f_key(6), key::char_word('k'), key::kEsc});
  company_open();
  EXPECT_TRUE(seen("This is the default company and cannot be removed."));
  EXPECT_EQ(list().size(), 2u);
  // Shift-F8 on Two makes it the default (it moves to the top); F6 on One
  // (now second) removes it from the list, its files stay.
  keys({key::kDown, key::shift_f_key(8), key::kDown, key::f_key(6), key::char_word('r'),
        key::kEsc});
  company_open();
  std::vector<CompanyEntry> entries = list();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].directory, "C:\\TWO");
  EXPECT_EQ(entries[0].flag, 'D');
  EXPECT_TRUE(fs::exists(drive_c / "ONE" / "Tlv4Gnrl.db"));
  // F5, F7, F9 and F10 do nothing.
  int beeps = plat::headless_beeps();
  keys({key::f_key(5), key::f_key(7), key::f_key(9), key::f_key(10), key::kEsc});
  EXPECT_EQ(company_open(), kPickCancelled);
  EXPECT_GE(plat::headless_beeps() - beeps, 4);
}

TEST_F(Company, NoListFileMeans27) {
  keys({key::kEnter});
  EXPECT_EQ(company_open(), kCompanyListUnreadable);
}

}  // namespace
