// Monitor Colors, PrinTers and PassWords/Control on the headless console:
// the station's record and the module's copies, and passwords that never
// reach the screen.
#include <gtest/gtest.h>

#include "lib/handover.h"
#include "lib/module.h"
#include "lib/screen.h"
#include "modules/masters/defaults.h"
#include "tests/tables/tables_fixture.h"

namespace {

namespace key = plat::key;
namespace fs = std::filesystem;
using St = rec::Station;

// The set that F3 must load, one byte for each slot: background in the high four bits, foreground
// in the low four. 0x17 is background 1 with foreground 7.
constexpr uint8_t kStandard[kColourSlots] = {0x17, 0x1F, 0x07, 0x0F, 0x47, 0x4F, 0x70, 0x71,
                                             0x47, 0x0F, 0x0F, 0x47, 0x0E, 0x0E, 0x4E};

class Station : public tablestest::Tables {
 protected:
  void SetUp() override {
    Tables::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(create_station_file(), 0);
    St::Bytes r{};
    St::caName.set(r, "DESK1");
    // The stored colours run upward from 0x20, and none of them occurs in kStandard, so a save
    // that did not reach the file shows up in the comparison.
    for (int i = 0; i < kColourSlots; ++i) St::bColours.get(r)[size_t(i)] = uint8_t(0x20 + i);
    RecordFile stations;
    ASSERT_EQ(stations.open(kFileSTN, int(St::kLength)), 0);
    uint8_t k[kKeyBufferLength] = {};
    ASSERT_EQ(stations.write(kOpInsert, r, k), 0);
    // The module's copies are global and outlive a test, so the station's name, the printers and
    // the colours are set afresh each time. The zeroed printers also give the printer test its 0
    // lines per page.
    g_module.station_id = "DESK1          ";
    std::memset(g_module.printer, 0, sizeof g_module.printer);
    set_default_colours(false);
  }
  // Reads the record back through a file handle of its own, so the tests see what was stored and
  // not the module's copy in memory.
  St::Bytes station() {
    St::Bytes r{};
    RecordFile stations;
    EXPECT_EQ(stations.open(kFileSTN, int(St::kLength)), 0);
    uint8_t k[kKeyBufferLength] = {};
    std::memcpy(k, "DESK1          ", 15);
    // The key is the name filled with blanks to 14 characters and a zero byte. The copied text has
    // a blank in the fifteenth place, which would make it a different key.
    k[14] = 0;
    EXPECT_EQ(stations.read(kOpGetEqual, r, k), 0);
    return r;
  }
  static std::vector<uint8_t> colours() { return std::vector<uint8_t>(g_colour_set, g_colour_set + kColourSlots); }
  static std::vector<uint8_t> standard() { return std::vector<uint8_t>(kStandard, kStandard + kColourSlots); }
};

// ---- Monitor Colors ----------------------------------------------------------------------------

TEST_F(Station, SavedColoursStayAfterEsc) {
  keys({key::kF3, key::kF10, key::kEsc, key::kEnter});   // standard, save, leave: yes
  EXPECT_EQ(defaults_colours(), 29004);
  St::Bytes r = station();
  auto stored = St::bColours.get(r);
  EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), standard());
  EXPECT_EQ(colours(), standard());   // as saved, not as at the start
}

TEST_F(Station, EscWithoutSavingPutsTheColoursBack) {
  // A copy of the live set, not a view of it; the screen changes g_colour_set itself while it
  // runs.
  std::vector<uint8_t> before = colours();
  keys({key::kRight, key::kEnter, key::kRight, key::kDown, key::kEnter});   // slot 1: another colour
  keys({key::kEsc, key::kEnter});
  EXPECT_EQ(defaults_colours(), 29004);
  EXPECT_EQ(colours(), before);
  EXPECT_TRUE(seen("Screen frames"));
}

TEST_F(Station, TheChartSetsBackgroundTimesSixteenPlusForeground) {
  // From 0x17 one step right and one step down raise both halves by one: 2 * 16 + 8 is 0x28. The
  // start value is fixed here because the chart begins at the slot's present colour.
  g_colour_set[0] = 0x17;
  keys({key::kEnter, key::kRight, key::kDown, key::kEnter, key::kF10, key::kEsc, key::kEnter});
  EXPECT_EQ(defaults_colours(), 29004);
  EXPECT_EQ(St::bColours.get(station())[0], 0x28);
  EXPECT_EQ(g_colour_set[0], 0x28);
}

// ---- PrinTers ------------------------------------------------------------------------------------

// Slot 2 goes to COM2: the port bits change and the printer id in bits
// 0..12 stays; lines per page 0 shows as 66.
TEST_F(Station, ThePortKeepsThePrinterIdBits) {
  // The fixture's directory may already hold this file; without overwrite_existing the copy would
  // then throw.
  fs::copy_file(fs::path(TLV4_TEST_PROGDIR) / "TLV4BASE" / "Tlv4PRNT.db", dir_ / "BASE" / "Tlv4PRNT.db",
                fs::copy_options::overwrite_existing);
  // A printer takes 67 bytes, so printer 2 begins at offset 67, and its last two bytes, at 65,
  // hold the word with the id and the port. 0x0123 lies wholly within bits 0 to 12.
  put_i16(g_module.printer + 67 + 65, 0x0123);
  keys({key::kRight, key::kEnter});            // printer 2
  type("Laser");
  keys({key::kEnter, key::kRight, key::kRight, key::kRight, key::kRight});   // COM2
  keys({key::kF10, key::kEsc});
  EXPECT_EQ(defaults_printers(), 29004);
  EXPECT_TRUE(seen("66 "));
  // The top bit is set, so the signed read is negative; the cast makes it comparable with the
  // expected 0xA123, which is 0x0123 with 0x2000 and 0x8000 added.
  uint16_t word = uint16_t(get_i16(g_module.printer + 67 + 65));
  EXPECT_EQ(word, 0x0123 | (1 << 13) | 0x8000);
  St::Bytes r = station();
  auto stored = St::bPrinters.get(r);
  // The save must reach both places: the word in the station's record equals the one in the
  // module's copy.
  EXPECT_EQ(uint16_t(get_i16(stored.data() + 67 + 65)), word);
  EXPECT_EQ(text_at(stored.data() + 67, 15), "Laser         ");
}

// ---- PassWords/Control -----------------------------------------------------------------------------

class Passwords : public tablestest::Tables {
 protected:
  PasswordsRecord stored() { return setting<kPasswordsLength>(kKindPasswords); }
  // Every screen the program waited on, as the video memory holds it.
  static std::vector<std::string> video() {
    std::vector<std::string> rows;
    for (int row = 0; row < 25; ++row) rows.push_back(plat::headless_row_bytes(row));
    return rows;
  }
  // The hook runs whenever the program asks for a key, and adds all 25 rows to rows_. Text that a
  // later screen overwrites is therefore still found. The lambda captures nothing, so it reaches
  // the running test through instance(), which must be set first.
  void watch_video() {
    instance() = this;
    set_get_key_hook([] {
      for (std::string& row : video()) instance()->rows_.push_back(row);
    });
  }
  // A match has to lie within one row, as the rows are searched one by one.
  bool on_video(std::string_view bytes) {
    for (const std::string& row : rows_)
      if (row.find(bytes) != std::string::npos) return true;
    return false;
  }
  // Returns a reference to the one static pointer, so that watch_video can assign through it.
  static Passwords*& instance() {
    static Passwords* p = nullptr;
    return p;
  }
  std::vector<std::string> rows_;
};

TEST_F(Passwords, OneLevelAloneIsRefusedAtTheNextLevel) {
  type("ALPHA1");
  // F10 with only level 1 filled is refused; Enter closes the message, and the typing goes on from
  // level 2 without moving the cursor.
  keys({key::kF10, key::kEnter});              // 747, the cursor on level 2
  for (const char* p : {"BRAVO2", "CHAR3", "DELTA4", "ECHO5"}) {
    type(p);
    keys({key::kEnter});
  }
  type("FOX6");
  keys({key::kF10});
  EXPECT_EQ(defaults_passwords(), 29004);
  EXPECT_TRUE(seen("Give every level a password"));
  PasswordsRecord r = stored();
  EXPECT_TRUE(password_matches(r, 1, "ALPHA1"));
  EXPECT_TRUE(password_matches(r, 2, "BRAVO2"));
  EXPECT_TRUE(password_matches(r, 6, "FOX6"));
}

TEST_F(Passwords, NeitherTheTextNorTheHashReachesTheScreen) {
  PasswordsRecord r = stored();
  const char* texts[] = {"SECRET1", "SECRET2", "SECRET3", "SECRET4", "SECRET5", "SECRET6"};
  for (int level = 1; level <= 6; ++level) ASSERT_EQ(set_password(r, level, texts[level - 1]), 0);
  put_setting(kKindPasswords, r);
  watch_video();
  // Enter passes level 1 without touching it, and level 2 is emptied before the new text goes in.
  keys({key::kEnter, key::kCtrlBackspace});
  type("NEWTWO");                              // level 2 typed over
  keys({key::kF10});
  EXPECT_EQ(defaults_passwords(), 29004);
  for (const char* t : texts) EXPECT_FALSE(on_video(t)) << t;
  EXPECT_FALSE(on_video("NEWTWO"));
  // The first four letters alone are looked for as well, so an echo of part of the password also
  // fails.
  EXPECT_FALSE(on_video("NEWT"));
  for (int level = 1; level <= 6; ++level) {
    // A slot has the salt in bytes 1 to 4 and the hash in bytes 5 to 8. The strings are built with
    // a length because these bytes may include zeros. r is still the record from before the screen
    // ran, so for level 2 these are the old password's bytes.
    auto slot = rec::Passwords::bSlot[size_t(level - 1)].get(r);
    EXPECT_FALSE(on_video(std::string(reinterpret_cast<const char*>(slot.data()) + 1, 4))) << "salt " << level;
    EXPECT_FALSE(on_video(std::string(reinterpret_cast<const char*>(slot.data()) + 5, 4))) << "hash " << level;
  }
  PasswordsRecord after = stored();
  EXPECT_TRUE(password_matches(after, 1, "SECRET1"));   // left as it was
  EXPECT_TRUE(password_matches(after, 2, "NEWTWO"));
  EXPECT_FALSE(password_matches(after, 2, "SECRET2"));
  EXPECT_EQ(load_passwords(), 0);
}

TEST_F(Passwords, ErasingAllSixRemovesTheProtection) {
  PasswordsRecord r = stored();
  for (int level = 1; level <= 6; ++level) ASSERT_EQ(set_password(r, level, "PW" + std::to_string(level)), 0);
  put_setting(kKindPasswords, r);
  // The access check must hold the six passwords before the screen runs; otherwise
  // passwords_blank() at the end could be true without the screen having told it anything.
  ASSERT_EQ(load_passwords(), 0);
  for (int level = 1; level <= 6; ++level) keys({key::kCtrlBackspace, key::kEnter});
  keys({key::kF10});
  EXPECT_EQ(defaults_passwords(), 29004);
  EXPECT_TRUE(all_passwords_blank(stored()));
  EXPECT_TRUE(passwords_blank());   // the access check knows at once
}

// Turning the transactions off asks first; the first answer keeps the screen.
TEST_F(Passwords, TurningTheTransactionsOffAsksFirst) {
  for (int i = 0; i < 8; ++i) keys({key::kEnter});   // to field 9
  type("N");
  // Enter takes the first answer, which returns to the screen, and Esc then leaves without saving.
  // The switch must still read 1.
  keys({key::kF10, key::kEnter, key::kEsc});         // the question: keep them
  EXPECT_EQ(defaults_passwords(), 29004);
  EXPECT_TRUE(seen("Turn the transactions off?"));
  SysStatsRecord s{};
  ASSERT_EQ(tally_users(0, kCountUsersRead, s.data()), 0);
  EXPECT_EQ(rec::SysStats::iTransactionSwitch.get(s), 1);
  // The second call opens the screen anew at field 1, so the way to field 9 is walked again; this
  // time Right moves to the second answer.
  for (int i = 0; i < 8; ++i) keys({key::kEnter});
  type("N");
  keys({key::kF10, key::kRight, key::kEnter});        // turn off
  EXPECT_EQ(defaults_passwords(), 29004);
  ASSERT_EQ(tally_users(0, kCountUsersRead, s.data()), 0);
  EXPECT_EQ(rec::SysStats::iTransactionSwitch.get(s), 0);
}

// The access check: with levels 1 to 5 set and 6 blank, only level 5's
// password opens level 6.
TEST_F(Passwords, ABlankLevelCountsAsTheNextLowerPassword) {
  PasswordsRecord r = stored();
  for (int level = 1; level <= 5; ++level) ASSERT_EQ(set_password(r, level, "PW" + std::to_string(level)), 0);
  put_setting(kKindPasswords, r);
  ASSERT_EQ(load_passwords(), 0);
  struct Case {
    const char* typed;
    int required;
    bool opens;
  };
  // Level 6 is blank and takes level 5's password: PW5 opens it and PW4 does not. PW2 for level 2
  // is the plain case of a level with its own password.
  const Case cases[] = {{"ANYTHING", 6, false}, {"PW4", 6, false}, {"PW5", 6, true}, {"PW2", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A level gained in an earlier case stays in the module, so each case starts again without
    // access.
    g_module.password_level = 0;
    type(c.typed);
    keys({key::kEnter});
    // A refused password leaves the prompt waiting, so Esc keys are queued to get out of it. Those
    // not used are drained at the end of the loop, or they would be read before the next case's
    // password.
    if (!c.opens)
      for (int i = 0; i < 6; ++i) keys({key::kEsc});   // leaves after the failures
    EXPECT_EQ(password_pre_check(c.required), c.opens);
    if (c.opens) EXPECT_GE(g_module.password_level, c.required);
    while (plat::headless_keys_left() > 0) get_key();
  }
}

}  // namespace
