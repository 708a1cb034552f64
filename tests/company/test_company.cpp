// Company open and create: the directory rules, creation with and without
// the template files, the disk-space window, registering a directory that
// already holds a company, and File > Open's list.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "lib/general.h"
#include "lib/lookup.h"
#include "modules/files/company.h"
#include "modules/start/startup.h"
#include "platform/dosfs.h"
#include "platform/video.h"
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
  // The name typed is the company's name; the address is the sample's.
  EXPECT_EQ(trimmed(rec::Company::caName.raw(co)), "Acme");
  EXPECT_EQ(trimmed(rec::Company::caAddress1.raw(co)), trimmed(kSampleCompanyLines[1]));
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
  // A whole company that no list names.
  ASSERT_EQ(make_company("C:\\OLD"), kCompanyCreated);
  fs::remove(base / "Tlv4CID.db");
  g_seen_screens.clear();
  CompanyEntry e{"Old Books", 'N', "c:\\old\\", "03/14/26"};
  // "No": nothing at all.
  keys({key::char_word('n')});
  EXPECT_EQ(create_company(e, true), kCompanyStay);
  EXPECT_TRUE(seen("This directory already holds company data."));
  EXPECT_FALSE(seen("Space needed"));
  EXPECT_FALSE(fs::exists(base / "Tlv4CID.db"));
  EXPECT_EQ(files_in(drive_c / "OLD"), 45u);
  // "Add it": listed (the first entry, so the default), still no files made.
  keys({key::char_word('a')});
  EXPECT_EQ(create_company(e, true), kCompanyCreated);
  EXPECT_EQ(files_in(drive_c / "OLD"), 45u);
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

TEST_F(Company, CreationIsAllOrNothing) {
  // A definition file that lacks one of the company files: the creation
  // stops with the status, and neither the directory nor a list entry
  // is left.
  fs::path definition = base / "Tlv4File.dat";
  std::ifstream in(definition);
  std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::string lacking = whole;
  size_t at = lacking.find("#Tlv4SLDT.db");
  ASSERT_NE(at, std::string::npos);
  lacking.replace(at, 12, "#Tlv4XXXX.db");
  std::ofstream(definition, std::ios::trunc) << lacking;
  CompanyEntry acme{"Acme", 'N', "C:\\ACME", "03/14/26"};
  keys({key::char_word('c'), key::kEnter});
  EXPECT_EQ(create_company(acme, false), kCompanyStay);
  EXPECT_FALSE(fs::exists(drive_c / "ACME"));
  EXPECT_FALSE(fs::exists(drive_c / "ACME.NEW"));
  EXPECT_FALSE(fs::exists(base / "Tlv4CID.db"));
  std::ofstream(definition, std::ios::trunc) << whole;

  // What a killed creation left beside the directory is cleared away.
  fs::create_directory(drive_c / "ACME.NEW");
  std::ofstream(drive_c / "ACME.NEW" / "Tlv4Gnrl.db") << "half made";
  std::ofstream(drive_c / "ACME.NEW" / "Tlv4Acct.db") << "half made";
  EXPECT_EQ(make_company("C:\\ACME"), kCompanyCreated);
  EXPECT_EQ(files_in(drive_c / "ACME"), 45u);
  EXPECT_FALSE(fs::exists(drive_c / "ACME.NEW"));
  EXPECT_TRUE(company_files_in("C:\\ACME"));

  // Another station building the same company: this one makes nothing.
  fs::create_directory(drive_c / "BETA.NEW");
  plat::DirectoryClaim elsewhere;
  ASSERT_EQ(elsewhere.claim("C:\\BETA.NEW"), 0);
  keys({key::char_word('c'), key::kEnter});
  CompanyEntry beta{"Beta", 'N', "C:\\BETA", "03/14/26"};
  EXPECT_EQ(create_company(beta, false), kCompanyStay);
  EXPECT_TRUE(seen("Another station is creating a company in that directory"));
  EXPECT_FALSE(fs::exists(drive_c / "BETA"));
  EXPECT_TRUE(fs::exists(drive_c / "BETA.NEW"));
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(Company, AnIncompleteCompanyIsOfferedItsMissingFiles) {
  // What a creation killed half way used to leave: 16 of the 45 files, an
  // empty General file, no list entry.
  ASSERT_EQ(make_company("C:\\HALF", "Half Co"), kCompanyCreated);
  fs::remove(base / "Tlv4CID.db");
  set_company_directory("C:\\HALF");
  for (int n = 17; n <= kLastCompanyFile; ++n) fs::remove(drive_c / "HALF" / file_name(n));
  ASSERT_EQ(create_file_from_definition("C:\\HALF", file_name(kFileGnrl), file_path(kFileDefinition)), 0);
  set_company_directory("");
  ASSERT_EQ(files_in(drive_c / "HALF"), 16u);
  g_seen_screens.clear();

  // Added again (F8): the completion is offered; "No" changes nothing.
  CompanyEntry half{"Half Co", 'N', "C:\\HALF", "03/14/26"};
  keys({key::char_word('n')});
  EXPECT_EQ(create_company(half, false), kCompanyStay);
  EXPECT_TRUE(seen("This company is not complete: 29 of its 45 files are"));
  EXPECT_FALSE(seen("This directory already holds company data."));
  EXPECT_EQ(files_in(drive_c / "HALF"), 16u);
  EXPECT_FALSE(fs::exists(base / "Tlv4CID.db"));
  // "Create them": the files, the settings records and the list entry.
  keys({key::char_word('c')});
  EXPECT_EQ(create_company(half, false), kCompanyCreated);
  EXPECT_EQ(files_in(drive_c / "HALF"), 45u);
  ASSERT_EQ(list().size(), 1u);
  set_company_directory("C:\\HALF");
  CompanyRecord co{};
  EXPECT_TRUE(read_setting_record(kKindCompany, co.data(), kCompanyLength));
  EXPECT_EQ(trimmed(rec::Company::caName.raw(co)), "Half Co");
  PasswordsRecord pw{};
  EXPECT_TRUE(read_setting_record(kKindPasswords, pw.data(), kPasswordsLength));
  set_company_directory("");

  // Opened from the list with files missing: the same offer, then it opens;
  // the records it has stay as they are.
  fs::remove(drive_c / "HALF" / "Tlv4Cust.db");
  fs::remove(drive_c / "HALF" / "Tlv4Acct.db");
  g_seen_screens.clear();
  keys({key::kEnter, key::char_word('c')});
  EXPECT_EQ(company_open(), kPickChosen);
  EXPECT_TRUE(seen("This company is not complete: 2 of its 45 files are"));
  EXPECT_EQ(g_module.company_dir, "C:\\HALF");
  EXPECT_EQ(files_in(drive_c / "HALF"), 45u);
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

TEST_F(Company, ADirectoryNotMadeSaysWhyAndWhereOnThisComputer) {
  std::ofstream(drive_c / "TAKEN") << "a file, not a directory";
  fs::create_directory(drive_c / "LOCKED");
  fs::permissions(drive_c / "LOCKED", fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    const char* directory;
    const char* cause;
    fs::path host;
  };
  std::vector<Case> cases = {
      {"C:\\TAKEN", "a file of that name is", drive_c / "TAKEN"},
  };
  // The system's administrator may make directories anywhere.
  if (geteuid() != 0)
    cases.push_back({"C:\\LOCKED\\ACME", "you may not create", drive_c / "LOCKED" / "ACME"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    g_seen_screens.clear();
    CompanyEntry e{"Deep", 'N', c.directory, "03/14/26"};
    keys({key::char_word('c'), key::kEnter});
    EXPECT_EQ(create_company(e, false), kCompanyCancelled);
    EXPECT_TRUE(seen(c.cause)) << g_seen_screens.back();
    EXPECT_TRUE(seen(std::string("Directory         :  ") + c.directory));
    EXPECT_TRUE(seen("On this computer  :  " + c.host.string()));
  }
  fs::permissions(drive_c / "LOCKED", fs::perms::owner_all);
  // The path gone since the form checked it: 844.
  g_seen_screens.clear();
  CompanyEntry gone{"Deep", 'N', "C:\\NO\\SUCH\\PLACE", "03/14/26"};
  keys({key::char_word('c'), key::kEnter});
  EXPECT_EQ(create_company(gone, false), kCompanyCancelled);
  EXPECT_TRUE(seen("the path to it does"));
}

// A host path too long for one row goes on in the rows below it, whole.
TEST_F(Company, ALongHostPathIsShownWhole) {
  fs::path deep = drive_c / std::string(60, 'x') / std::string(60, 'y');
  fs::create_directories(deep);
  std::ofstream(deep / "TAKEN") << "a file, not a directory";
  const char* drives = std::getenv("TLV4DRIVES");
  std::string saved = drives ? drives : "";
  setenv("TLV4DRIVES", ("C=" + deep.string() + ";D=" + root.string()).c_str(), 1);
  CompanyEntry e{"Deep", 'N', "C:\\TAKEN", "03/14/26"};
  keys({key::char_word('c'), key::kEnter});
  EXPECT_EQ(create_company(e, false), kCompanyCancelled);
  setenv("TLV4DRIVES", saved.c_str(), 1);
  std::string host = (deep / "TAKEN").string();
  ASSERT_GT(host.size(), 100u);
  // The rows of the value, from "On this computer" down, put together.
  std::istringstream box(g_seen_screens.back());
  std::string row, joined;
  size_t column = std::string::npos;
  const std::string label = "On this computer  :  ";
  while (std::getline(box, row)) {
    if (column == std::string::npos) {
      column = row.find(label);
      if (column == std::string::npos) continue;
      column += label.size();
    }
    std::string piece = row.substr(column, row.find("\u2502", column) - column);
    piece.erase(piece.find_last_not_of(' ') + 1);
    if (piece.empty()) break;
    joined += piece;
  }
  EXPECT_EQ(joined, host) << g_seen_screens.back();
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

  // Escape at question 225 goes back to the form, whose Escape leaves it.
  g_seen_screens.clear();
  text("Neither");
  keys({key::kTab, key::kCtrlBackspace});
  text("c:\\neither");
  keys({key::f_key(10), key::kEsc, key::kEsc});
  EXPECT_EQ(new_company_screen(false, created), kCompanyCancelled);
  EXPECT_TRUE(seen("Start the new company with the sample chart"));
  EXPECT_FALSE(seen("Space needed"));
  EXPECT_FALSE(fs::exists(drive_c / "NEITHER"));

  // A copy that fails shows 845, and the company is not made at all.
  fs::remove(base / "Tlv4Bank.db");
  fs::create_directory(base / "Tlv4Bank.db");
  g_seen_screens.clear();
  CompanyEntry broken{"Broken", 'N', "C:\\BROKEN", "03/14/26"};
  keys({key::char_word('c'), key::kEnter});
  EXPECT_EQ(create_company(broken, true), kCompanyStay);
  EXPECT_TRUE(seen("A template file could not be copied"));
  EXPECT_FALSE(fs::exists(drive_c / "BROKEN"));
  EXPECT_FALSE(fs::exists(drive_c / "BROKEN.NEW"));
  EXPECT_EQ(list().size(), 3u) << "TPL, PLAIN and COPIED only";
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

// What the screen showed at each wait for a key, and whether the cursor
// showed with it.
std::vector<std::pair<std::string, bool>> g_waits;
void keep_screen_and_cursor() {
  g_waits.emplace_back(plat::headless_screen_text(), plat::cursor_visible());
}

TEST_F(Company, TheCursorShowsOnlyInAField) {
  ASSERT_EQ(make_company("C:\\ONE", "One"), kCompanyCreated);
  g_waits.clear();
  set_get_key_hook(keep_screen_and_cursor);
  // The list; F8's form (its name field); F10 without a name: message 621;
  // back in the field, then a name and a directory and F10: the disk-space
  // window, Abort; Escape twice back to the list, F6 on the default
  // (message 661), Escape.
  keys({key::f_key(8), key::f_key(10), key::kEnter});
  text("Two");
  keys({key::kTab, key::kCtrlBackspace});
  text("c:\\two");
  keys({key::f_key(10), key::char_word('a'), key::kEsc, key::f_key(6), key::kEnter, key::kEsc});
  EXPECT_EQ(company_open(), kPickCancelled);
  set_get_key_hook(tlv4test::keep_screen);
  // What waits, the topmost first, and whether it has a field.
  const std::pair<const char*, bool> kinds[] = {
      {"Space needed", false},
      {"Type a name for the company.", false},
      {"This is the default company and cannot be removed.", false},
      {"Company name :", true},
      {"C:\\ONE", false},
  };
  std::set<std::string> met;
  for (const auto& [screen, cursor] : g_waits) {
    for (const auto& [shows, field] : kinds) {
      if (screen.find(shows) == std::string::npos) continue;
      met.insert(shows);
      EXPECT_EQ(cursor, field) << screen;
      break;
    }
  }
  EXPECT_EQ(met.size(), std::size(kinds));
}

TEST_F(Company, NoListFileMeans27) {
  keys({key::kEnter});
  EXPECT_EQ(company_open(), kCompanyListUnreadable);
}

}  // namespace
