// Module start-up: the switches and the search order of the data base
// directory, the data base checks of the first run, the station record,
// the password pre-check across module runs, the dispatch levels.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "lib/format.h"
#include "lib/general.h"
#include "lib/handover.h"
#include "modules/files/company.h"
#include "modules/start/startup.h"
#include "tests/start/module_fixture.h"

namespace {

namespace key = plat::key;
using tlv4test::ModuleFixture;
using tlv4test::g_seen_screens;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// ---- Switches ----------------------------------------------------------------

TEST(Switches, DataBaseDirectoryAndItsSearchOrder) {
  struct Case {
    Args args;
    const char* tlv4;
    const char* expected;
  };
  const Case cases[] = {
      {{"tlv4-1", "/db:d:\\acct", "123"}, nullptr, "d:\\acct"},
      {{"tlv4-1", "-DB=d:\\acct/BW", "123"}, nullptr, "d:\\acct"},
      {{"tlv4-1", "-DB=D:\\ACCT", "123"}, nullptr, "D:\\ACCT"},
      // From the last but one argument back: the later one wins.
      {{"tlv4-1", "/DB:C:\\ONE", "/DB:C:\\TWO", "123"}, nullptr, "C:\\TWO"},
      // The last argument is the hand-over address, never a switch.
      {{"tlv4-1", "/DB:C:\\ADDR"}, nullptr, "C:\\PROG\\TLV4BASE"},
      // The environment variable after the arguments.
      {{"tlv4-1", "123"}, "/BW /DB:E:\\SHARED", "E:\\SHARED"},
      {{"tlv4-1", "/DB:C:\\ARG", "123"}, "/DB:E:\\SHARED", "C:\\ARG"},
      // No DB anywhere: the program directory and \TLV4BASE.
      {{"tlv4-1", "/BW", "123"}, "/ID", "C:\\PROG\\TLV4BASE"},
      {{"tlv4-1", "123"}, nullptr, "C:\\PROG\\TLV4BASE"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(data_base_directory(c.args, c.tlv4, "C:\\PROG"), c.expected)
        << c.args[1] << " / " << (c.tlv4 ? c.tlv4 : "no TLV4");
}

TEST(Switches, NamesValuesAndCase) {
  Args args{"tlv4-1", "-DB=d:\\acct/BW", "/files:c:\\acme/43", "/3", "123"};
  EXPECT_TRUE(find_switch(args, "BW").found);
  EXPECT_TRUE(find_switch(args, "43").found);
  EXPECT_TRUE(find_switch(args, "3").found);
  EXPECT_EQ(find_switch(args, "FILES").value, "c:\\acme");
  EXPECT_FALSE(find_switch(args, "ID").found);
  // "43" is not "3": the name must follow the slash or dash.
  EXPECT_FALSE(find_switch(Args{"tlv4-1", "/43", "123"}, "3").found);
  // BW from TLV4 when the arguments have none; "3" and "43" only from the arguments.
  EXPECT_TRUE(find_switch_or_env(Args{"tlv4-1", "123"}, "BW", "-bw").found);
  // The station name: what follows the letters ID (a colon there is
  // allowed) to the end of the argument, at most 14 characters; in TLV4
  // only within its first 14 characters.
  const std::tuple<const char*, const char*, const char*> names[] = {
      {"/IDDESK1", nullptr, "DESK1"},
      {"-id:FrontDesk", nullptr, "FrontDesk"},
      {"/IDABCDEFGHIJKLMNOP", nullptr, "ABCDEFGHIJKLMN"},
      {"/BW", "/IDDESK1", "DESK1"},
      {"/BW", "/BW/IDDESK1", "DESK1"},
      {"/BW", "/DB:C:\\TLV4BASE/IDDESK1", nullptr},
  };
  for (auto [argument, tlv4, name] : names) {
    SwitchMatch m = find_switch_or_env(Args{"tlv4-1", argument, "123"}, "ID", tlv4);
    EXPECT_EQ(m.found, name != nullptr) << argument << " " << (tlv4 ? tlv4 : "");
    if (name) {
      EXPECT_EQ(m.value, name) << argument;
    }
  }
}

// ---- Dispatch ---------------------------------------------------------------------

TEST(Dispatch, RequiredLevels) {
  struct Case {
    int table, command, level;
    bool handler;
  };
  const Case cases[] = {
      {1, 1, 0, true},   {1, 2, 4, true},   {1, 3, 2, true},   {1, 4, 1, true},
      {1, 6, 5, true},   {1, 8, 3, true},   {1, 9, 1, true},   {1, 101, 3, true},
      {1, 107, 3, true}, {1, 12, 3, false}, {1, 108, 3, false}, {-1, 5, 1, true},
      {2, 1, 4, true},   {2, 5, 3, true},   {3, 2, 5, true},   {3, 4, 5, true},
      {3, 7, 5, true},   {3, 1, 4, true},   {3, 11, 4, true},  {3, 10, 6, true},
      {3, 9, 4, true},   {5, 4, 4, true},   {5, 2, 1, false},  {13, 2, 4, true},
      {16, 1, 3, true},  {16, 5, 4, false}, {7, 1, 0, false},
  };
  for (const Case& c : cases) {
    DispatchEntry e = dispatch_entry(c.table, c.command);
    EXPECT_EQ(e.level, c.level) << c.table << "/" << c.command;
    EXPECT_EQ(e.has_handler, c.handler) << c.table << "/" << c.command;
  }
}

// ---- Station records ------------------------------------------------------------

TEST(Station, BwKeepsThePrinterSettingsAndDropsTheColours) {
  plat::console_open_headless(25, true);
  detect_display();
  for (bool bw : {true, false}) {
    set_default_colours(true);
    uint8_t before[kColourSlots];
    std::memcpy(before, g_colour_set, kColourSlots);
    rec::Station::Bytes record{};
    auto colours = rec::Station::bColours.get(record);
    auto printers = rec::Station::bPrinters.get(record);
    for (int i = 0; i < kColourSlots; ++i) colours[i] = uint8_t(0x40 + i);
    for (int i = 0; i < kPrinterSettingsSize; ++i) printers[i] = uint8_t(i + 1);
    std::vector<uint8_t> block(kHandoverSize, 0);
    g_module = ModuleSettings{};
    apply_station_record(record, bw, block.data());
    EXPECT_EQ(std::memcmp(g_module.printer, printers.data(), kPrinterSettingsSize), 0);
    EXPECT_EQ(std::memcmp(block.data() + kHoPrinterSettings, printers.data(),
                          kPrinterSettingsSize), 0);
    if (bw) {
      EXPECT_EQ(std::memcmp(g_colour_set, before, kColourSlots), 0);
      EXPECT_EQ(block[kHoColourSet], 0) << "the block's colours are left alone";
    } else {
      EXPECT_EQ(std::memcmp(g_colour_set, colours.data(), kColourSlots), 0);
      EXPECT_EQ(block[kHoColourSet], 0x40);
    }
  }
  plat::console_close();
}

// ---- First run --------------------------------------------------------------------

class FirstRun : public ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    if (HasFatalFailure()) return;
    block.assign(kHandoverSize, 0);
    ho_set_text(block.data(), kHoProgramDir, kHoDirSize, (root / "PROG").string());
    ho_set_word(block.data(), kHoMenuTable, -1);
    ho_set_word(block.data(), kHoCommand, -1);
    detect_display();
  }
  int run(Args args) {
    args.insert(args.begin(), "tlv4-1");
    args.push_back("12345");
    bool opened = false;
    int code = first_run(args, block.data(), opened);
    company_opened = opened;
    return code;
  }
  static std::string db_switch() { return std::string("/DB:") + kBaseDos; }
  static void insert_station(rec::Station::Bytes& record) {
    RecordFile file;
    ASSERT_EQ(file.open(kFileSTN, kStationRecordSize), 0);
    uint8_t key[16] = {};
    ASSERT_EQ(file.write(kOpInsert, record, key), 0);
  }
  static int read_station(std::string_view name, rec::Station::Bytes& record) {
    RecordFile file;
    if (int status = file.open(kFileSTN, kStationRecordSize)) return status;
    uint8_t key[16] = {};
    std::string padded = pad_to(name, 15);
    std::memcpy(key, padded.data(), padded.size());
    return file.read(kOpGetEqual, record, key);
  }

  std::vector<uint8_t> block;
  bool company_opened = false;
};

TEST_F(FirstRun, MissingScreenFileIsReportedAndGivesUp) {
  fs::remove(base / "Tlv4Scr.dat");
  close_resources();
  keys({key::kEnter});
  EXPECT_EQ(run({db_switch()}), kFirstRunGiveUp);
  EXPECT_TRUE(seen("Unable to find the Tallivo data base file : Tlv4Scr.dat"));
  EXPECT_TRUE(seen("Data base subdirectory : D:\\BASE"));
  EXPECT_TRUE(seen("Hit <Any Key> to exit."));
  EXPECT_EQ(ho_get_text(block.data(), kHoDataBaseDir, kHoDirSize), "") << "not stored";
}

TEST_F(FirstRun, MissingDirectoryNamesTheDefinitionFile) {
  close_resources();
  keys({key::kEnter});
  EXPECT_EQ(run({"/DB:D:\\NOWHERE"}), kFirstRunGiveUp);
  EXPECT_TRUE(seen("Unable to find the Tallivo data base file : Tlv4File.dat"));
}

TEST_F(FirstRun, MissingCompanyListAndStationFilesAreNotReported) {
  // Tlv4CID.dat and Tlv4STN.dat (files 47 and 48) are never shipped.
  ASSERT_FALSE(fs::exists(base / "Tlv4CID.dat"));
  ASSERT_FALSE(fs::exists(base / "Tlv4STN.dat"));
  // Question 223 comes; its last answer, or Escape, gives up with message 22.
  for (uint16_t exit : {key::char_word('e'), key::kEsc}) {
    g_seen_screens.clear();
    keys({exit, key::kEnter});
    EXPECT_EQ(run({db_switch()}), kFirstRunGiveUp) << exit;
    EXPECT_FALSE(seen("Unable to find")) << (g_seen_screens.empty() ? "" : g_seen_screens[0]);
    EXPECT_TRUE(seen("No company has been set up yet."));
    EXPECT_TRUE(seen("The program stops here"));
  }
  EXPECT_EQ(ho_get_text(block.data(), kHoDataBaseDir, kHoDirSize), kBaseDos);
  EXPECT_TRUE(fs::exists(base / "Tlv4STN.db")) << "the station file is made";
  EXPECT_EQ(ho_get_byte(block.data(), kHoStartState), 2);
  EXPECT_EQ(ho_get_long(block.data(), kHoStartDate), 20260314);
  EXPECT_EQ(ho_get_long(block.data(), kHoWorkingDate), 20260314);
}

TEST_F(FirstRun, WithoutACompanyTheNamedStationIsTakenAndBwKeepsItsPrinters) {
  // A station record for the name given with ID.
  ASSERT_EQ(create_station_file(), 0);
  rec::Station::Bytes record{};
  rec::Station::caName.set(record, "DESK1");
  auto printers = rec::Station::bPrinters.get(record);
  for (int i = 0; i < kColourSlots; ++i) rec::Station::bColours.get(record)[i] = uint8_t(0x50 + i);
  for (int i = 0; i < kPrinterSettingsSize; ++i) printers[i] = uint8_t(200 - i);
  insert_station(record);

  // 223: go on without a company.
  keys({key::char_word('g')});
  EXPECT_EQ(run({db_switch(), "/BW", "/IDDESK1", "/3"}), kFirstRunDone);
  EXPECT_FALSE(company_opened);
  EXPECT_EQ(ho_get_word(block.data(), kHoMenuTable), -1) << "no company: the gate stays closed";
  EXPECT_EQ(ho_get_text(block.data(), kHoStationId, kHoStationIdSize), "DESK1         ");
  EXPECT_EQ(std::memcmp(block.data() + kHoPrinterSettings, printers.data(),
                        kPrinterSettingsSize), 0);
  uint8_t mono[kColourSlots];
  default_colour_set(true, mono);
  EXPECT_EQ(std::memcmp(block.data() + kHoColourSet, mono, kColourSlots), 0)
      << "BW: the monochrome defaults, not the station's colours";
  EXPECT_EQ(ho_get_byte(block.data(), kHoOption3), 1);
}

TEST_F(FirstRun, CompanyListWithoutUsableDefaultAsksQuestion230) {
  ASSERT_EQ(create_company_list_file(), 0);
  for (auto [answer, code] : {std::pair{'s', kFirstRunGiveUp}, {'g', kFirstRunNoCompany}}) {
    g_seen_screens.clear();
    keys({key::char_word(uint8_t(answer)), key::kEnter});
    EXPECT_EQ(run({db_switch()}), code) << answer;
    EXPECT_TRUE(seen("No company can be opened")) << answer;
  }
}

TEST_F(FirstRun, FilesSwitchOrTheCompleteDefaultEntryOpensTheCompany) {
  for (const char* dir : {"C:\\ONE", "C:\\TWO"}) {
    CompanyEntry e{"Company", 'N', dir, "03/14/26"};
    keys({key::char_word('c')});   // the disk-space window
    ASSERT_EQ(create_company(e, false), kCompanyCreated) << dir;
  }
  // The default entry (the first company); a new SysStats record lets the
  // user choose a station: Escape takes the single-user one.
  keys({key::kEsc});
  EXPECT_EQ(run({db_switch()}), kFirstRunDone);
  EXPECT_TRUE(company_opened);
  EXPECT_EQ(ho_get_text(block.data(), kHoCompanyDir, kHoDirSize), "C:\\ONE");
  EXPECT_FALSE(seen("No company"));
  // FILES, in the arguments or in TLV4, wins over the default.
  for (bool from_env : {false, true}) {
    keys({key::kEsc});
    if (from_env) setenv("TLV4", "/FILES:C:\\TWO", 1);
    EXPECT_EQ(run(from_env ? Args{db_switch()} : Args{db_switch(), "/FILES:C:\\TWO"}),
              kFirstRunDone);
    unsetenv("TLV4");
    EXPECT_EQ(ho_get_text(block.data(), kHoCompanyDir, kHoDirSize), "C:\\TWO") << from_env;
  }
  // A default company with a file missing is offered the file; without it
  // the company is not opened: question 230.
  fs::remove(drive_c / "ONE" / "Tlv4Term.db");
  g_seen_screens.clear();
  keys({key::char_word('n'), key::char_word('g')});
  EXPECT_EQ(run({db_switch()}), kFirstRunNoCompany);
  EXPECT_TRUE(seen("This company is not complete: 1 of its 45 files are"));
  EXPECT_TRUE(seen("No company can be opened"));
  // With it the company opens.
  keys({key::char_word('c'), key::kEsc});
  EXPECT_EQ(run({db_switch()}), kFirstRunDone);
  EXPECT_EQ(ho_get_text(block.data(), kHoCompanyDir, kHoDirSize), "C:\\ONE");
  EXPECT_TRUE(fs::exists(drive_c / "ONE" / "Tlv4Term.db"));
}

TEST_F(FirstRun, SingleUserStationIsMadeWhenNoneIsChosen) {
  // No company: the station window comes; Escape takes the single-user station.
  keys({key::char_word('g'), key::kEsc});
  EXPECT_EQ(run({db_switch()}), kFirstRunDone);
  EXPECT_TRUE(seen("Station name :"));
  EXPECT_EQ(ho_get_text(block.data(), kHoStationId, kHoStationIdSize), "SINGLE-USER   ");
  rec::Station::Bytes record{};
  ASSERT_EQ(read_station("SINGLE-USER   ", record), 0);
  EXPECT_EQ(rec::Station::cLineMode.get(record), 25);
  EXPECT_EQ(rec::Station::cColourFlag.get(record), 1);
}

TEST_F(FirstRun, ATypedStationNameIsTakenOrSetUp) {
  ASSERT_EQ(create_station_file(), 0);
  rec::Station::Bytes desk{};
  rec::Station::caName.set(desk, "DESK1");
  rec::Station::bPrinters.get(desk)[0] = 'P';
  insert_station(desk);
  // 223: go on without a company; Enter on the blank name beeps and stays.
  struct Case {
    const char* typed;
    std::vector<uint16_t> at_224;   // none: the name has a record, no question
    const char* taken;
    bool recorded;                  // the typed name has a record afterwards
  } cases[] = {
      {"DESK1", {}, "DESK1         ", true},
      {"DESK2", {key::char_word('s')}, "DESK2         ", true},
      {"DESK3", {key::kTab, key::kEnter}, "SINGLE-USER   ", false},
      {"DESK4", {key::char_word('e'), key::kEnter}, nullptr, false},   // Exit, message 22
      {"DESK5", {key::kEsc, key::kEnter}, nullptr, false},             // as Exit
  };
  for (const Case& c : cases) {
    keys({key::char_word('g'), key::kEnter});
    text(c.typed);
    keys({key::kEnter});
    for (uint16_t k : c.at_224) plat::headless_push_key_word(k);
    g_seen_screens.clear();
    EXPECT_EQ(run({db_switch()}), c.taken ? kFirstRunDone : kFirstRunGiveUp) << c.typed;
    if (c.taken) {
      EXPECT_EQ(ho_get_text(block.data(), kHoStationId, kHoStationIdSize), c.taken) << c.typed;
    }
    EXPECT_EQ(seen("There is no work station"), !c.at_224.empty()) << c.typed;
    rec::Station::Bytes record{};
    EXPECT_EQ(read_station(c.typed, record) == 0, c.recorded) << c.typed;
  }
  keys({key::char_word('g'), key::kEnter});
  text("DESK1");
  keys({key::kEnter});
  EXPECT_EQ(run({db_switch()}), kFirstRunDone);
  EXPECT_EQ(block[kHoPrinterSettings], 'P') << "a known station's printers are taken";
}

// ---- Company box ------------------------------------------------------------------

TEST_F(ModuleFixture, CompanyBoxShowsTheDateAndTheNonBlankLinesAndTheWholeNotice) {
  auto padded = [](std::string line) {
    line.resize(31, ' ');
    return line;
  };
  std::string company = (drive_c / "BOX").string();
  fs::create_directory(company);
  ASSERT_EQ(create_file_from_definition(company, "Tlv4Gnrl.db", file_path(kFileDefinition)), 0);
  set_company_directory(company);
  g_module.company_dir = company;
  CompanyRecord r{};
  set_kind_key(r, kKindCompany);
  ASSERT_TRUE(rec::Company::caName.set(r, "Acme Trading"));
  ASSERT_TRUE(rec::Company::caAddress1.set(r, "1 Dock Road"));
  ASSERT_TRUE(rec::Company::caAddress2.set(r, ""));
  ASSERT_TRUE(rec::Company::caAddress3.set(r, "Harbour Town"));
  ASSERT_EQ(write_setting_record(kKindCompany, r.data(), kCompanyLength), 0);
  g_working_date = 20260314;
  draw_company_box();
  // Rows 7-15, columns 22-56; the date where the shell's F4 writes it.
  EXPECT_EQ(plat::headless_row_bytes(8).substr(25, 8), "03/14/26");
  EXPECT_EQ(plat::headless_row_bytes(10).substr(24, 31), padded("Acme Trading"));
  EXPECT_EQ(plat::headless_row_bytes(11).substr(24, 31), padded("1 Dock Road"));
  EXPECT_EQ(plat::headless_row_bytes(12).substr(24, 31), padded("Harbour Town"));
  EXPECT_EQ(plat::headless_char(7, 22), 218);
  EXPECT_EQ(plat::headless_char(15, 56), 217);
  // The notice fits row 24 whole.
  std::string notice = plat::headless_row_bytes(24);
  EXPECT_NE(notice.find("All rights reserved."), std::string::npos) << notice;
  // Without a company only the notice is drawn; the box goes with its
  // shadow (column 21, row 16).
  g_module.company_dir.clear();
  clear_company_box();
  for (int row = 7; row <= 16; ++row)
    for (int column = 21; column <= 56; ++column) {
      EXPECT_EQ(plat::headless_char(row, column), 176) << row << "," << column;
      EXPECT_EQ(plat::headless_attr(row, column), g_colour_set[2]) << row << "," << column;
    }
  draw_company_box();
  EXPECT_EQ(plat::headless_char(7, 22), 176);
  EXPECT_EQ(plat::headless_row_bytes(24), notice);
}

// ---- Passwords ---------------------------------------------------------------------

class Passwords : public ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    if (HasFatalFailure()) return;
    company = (drive_c / "ACME").string();
    fs::create_directory(company);
    ASSERT_EQ(create_file_from_definition(company, "Tlv4Gnrl.db", file_path(kFileDefinition)), 0);
    set_company_directory(company);
    g_module.company_dir = company;
  }
  void store_passwords(bool blank) {
    PasswordsRecord r{};
    set_kind_key(r, kKindPasswords);
    const char* words[] = {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX"};
    if (!blank) {
      for (int level = 1; level <= 6; ++level) {
        ASSERT_EQ(set_password(r, level, words[level - 1]), 0);
      }
    }
    ASSERT_EQ(write_setting_record(kKindPasswords, r.data(), kPasswordsLength), 0);
  }
  static void password(std::string_view typed) {
    text(typed);
    keys({key::f_key(10)});
  }
  std::string company;
};

TEST_F(Passwords, LevelProvedInOneRunHoldsInTheNext) {
  store_passwords(false);
  std::vector<uint8_t> block(kHandoverSize, 0);
  // File > Backup (level 1): the level-3 password is typed.
  // A wrong password, then Escape, fails the check.
  password("THRE");
  keys({key::kEsc});
  EXPECT_EQ(run_module_entry(1, 4), 0);
  EXPECT_TRUE(seen("Password :"));
  EXPECT_FALSE(seen("not available in this version yet"));
  EXPECT_EQ(g_module.password_level, 0);
  // The field takes capitals: typed in lower case it is the password.
  g_seen_screens.clear();
  password("three");
  keys({key::kEnter});
  EXPECT_EQ(run_module_entry(1, 4), kResultCancelled);
  EXPECT_EQ(g_module.password_level, 3);
  write_back_settings(block.data());
  EXPECT_EQ(ho_get_word(block.data(), kHoPasswordLevel), 3);

  // The next module run: File > ConVert (level 3) runs without a prompt.
  g_module = ModuleSettings{};
  load_module_settings(block.data());
  g_module.company_dir = company;
  g_seen_screens.clear();
  keys({key::kEsc});
  EXPECT_EQ(run_module_entry(1, 8), kResultCancelled);
  EXPECT_FALSE(seen("Password :"));
  EXPECT_TRUE(seen("Directory of the old data"));

  // File > Copy (level 4) asks; PassWords/Control always asks, and a
  // failed check leaves the level at 0.
  g_seen_screens.clear();
  keys({key::kEsc});
  EXPECT_EQ(run_module_entry(1, 2), 0);
  EXPECT_TRUE(seen("Password :"));
  EXPECT_EQ(g_module.password_level, 3);
  g_module.password_level = 6;
  g_seen_screens.clear();
  keys({key::kEsc});
  EXPECT_EQ(run_module_entry(3, 10), 0);
  EXPECT_TRUE(seen("Password :"));
  EXPECT_EQ(g_module.password_level, 0);
}

TEST_F(Passwords, AHigherPasswordOpensALowerEntryAndSixFailuresEndTheCheck) {
  store_passwords(false);
  ASSERT_EQ(load_passwords(), 0);
  password("SIX");
  EXPECT_TRUE(password_pre_check(2));
  EXPECT_EQ(g_module.password_level, 6);
  // Five failures may be followed by a right one ...
  g_module.password_level = 0;
  for (int i = 0; i < 5; ++i) password("BAD");
  password("TWO");
  EXPECT_TRUE(password_pre_check(2));
  EXPECT_EQ(g_module.password_level, 2);
  // ... the sixth failure shows message 613 and fails.
  g_module.password_level = 0;
  g_seen_screens.clear();
  for (int i = 0; i < 6; ++i) password("BAD");
  keys({key::kEnter});
  EXPECT_FALSE(password_pre_check(1));
  EXPECT_TRUE(seen("The password was wrong too many times."));
  EXPECT_EQ(g_module.password_level, 0);
  // Enter on the field works as F10, also after a failure.
  g_module.password_level = 0;
  text("BAD");
  keys({key::kEnter});
  text("ONE");
  keys({key::kEnter});
  EXPECT_TRUE(password_pre_check(1));
  EXPECT_EQ(g_module.password_level, 1);
  // A lower password does not open a higher entry.
  password("ONE");
  keys({key::kEsc});
  EXPECT_FALSE(password_pre_check(3));
}

TEST_F(Passwords, AllSixBlankMeansNoPrompt) {
  store_passwords(true);
  for (auto [table, command] : {std::pair{3, 2}, {1, 2}, {1, 101}, {3, 10}}) {
    g_seen_screens.clear();
    keys({key::kEnter});
    // The handler ran (0 would mean none did), whatever it answered.
    EXPECT_NE(run_module_entry(table, command), 0) << table << "/" << command;
    EXPECT_FALSE(seen("Password :")) << table << "/" << command;
  }
}

TEST_F(Passwords, UnreadablePasswordsRunNoHandler) {
  fs::remove(fs::path(company) / "Tlv4Gnrl.db");
  keys({key::kEnter});   // the status box
  EXPECT_EQ(run_module_entry(1, 101), 0);
  EXPECT_FALSE(seen("not available in this version yet"));
}

}  // namespace
