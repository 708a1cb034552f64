// The screen layer: nested screens that keep their own state, windows and
// record-manager handles given back on every way out, and the typed
// record fields.
#include <gtest/gtest.h>

#include <string>

#include "generated/records.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "lib/screens.h"
#include "platform/console.h"
#include "platform/keys_bios.h"

namespace {

namespace key = plat::key;

void keys(std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) plat::headless_push_key_word(w);
}

class ScreenLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::console_open_headless(25, true);
    set_default_colours(false);
  }
  void TearDown() override { plat::console_close(); }
};

// A form of one field. F5 opens a deeper level of the same screen over it
// (the deepest a pick list with a key of its own); F10 logs the field and
// leaves. Every level's handlers reach only their own object.
class Level : public FormScreen {
 public:
  Level(int depth, std::string& log) : depth_(depth), log_(log) {}

  int run() {
    int top = 2 + 5 * depth_;
    if (window_.open(0, top, 10 + 4 * depth_, top + 3, 60 + 4 * depth_) != 0) return -1;
    load_key_entries_from_text("F5, 0, 1, 1, F5 Deeper\nF10, 0, 1, 1, F10 Save\n", keys_);
    on_key(kKeyF5, [this] { return deeper(); });
    on_key(kKeyF10, [this] {
      log_ += "save" + std::to_string(depth_) + "=" + text('1') + ";";
      return kFormLeave;
    });
    return edit(fields_, '1');
  }

 private:
  int deeper() {
    if (depth_ < 2) {
      Level inner(depth_ + 1, log_);
      inner.run();
    } else {
      pick();
    }
    return kFormStay;
  }

  // The pick list's F6 logs the item under the bar, from this level.
  void pick() {
    PickList list;
    pick_list_add(list, " One", 1);
    pick_list_add(list, " Two", 2);
    KeyTable table;
    start_key_table(table);
    load_key_entries_from_text("F6, 0, 1, 1, F6 Mark\n", table);
    register_key_handler(table, kKeyF6, [this](const KeyContext& c) {
      log_ += "pick" + std::to_string(depth_) + "=" + std::to_string(c.pick->list->current->value) + ";";
      return 0;
    });
    ScopedWindow w;
    ASSERT_EQ(open_pick_window(*w, 18, 20, 10, 1, list, nullptr), 0);
    ASSERT_EQ(show_window(*w), 0);
    pick_with_keys(*w, list, nullptr, 0x17, 0, &table, nullptr, 1, 2);
  }

  int depth_;
  std::string& log_;
  const FieldDef fields_[2] = {
      {.id = '1', .order = 1, .format = "%-10s", .row = 1, .column = 2},
      {},
  };
};

TEST_F(ScreenLayer, NestedScreensKeepTheirOwnStateAndGiveTheScreenBack) {
  std::string before = plat::headless_screen_text();
  plat::headless_push_text("outer");
  keys({key::kF5});
  plat::headless_push_text("middle");
  keys({key::kF5});
  plat::headless_push_text("inner");
  keys({key::kF5, key::kDown, key::f_key(6), key::kEsc, key::kF10, key::kF10, key::kF10});
  std::string log;
  EXPECT_EQ(Level(0, log).run(), kKeyF10);
  EXPECT_EQ(log, "pick2=2;save2=inner;save1=middle;save0=outer;");
  EXPECT_EQ(plat::headless_screen_text(), before);
}

TEST_F(ScreenLayer, WindowsCloseOnEveryWayOutUnlessKept) {
  std::string before = plat::headless_screen_text();
  auto draw = [](bool keep, bool early) {
    ScopedWindow w;
    if (w.open(0, 5, 5, 9, 40) != 0) return;
    write_in_window(*w, "Inside", 1, 2, 0x1F);
    show_window(*w);
    if (early) return;
    if (keep) w.keep();
  };
  draw(false, true);
  EXPECT_EQ(plat::headless_screen_text(), before);
  draw(false, false);
  EXPECT_EQ(plat::headless_screen_text(), before);
  draw(true, false);
  EXPECT_NE(plat::headless_row_text(6).find("Inside"), std::string::npos);
}

// Every open and close answers 0: the slots are the library's own.
class RecordFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    set_record_manager_call_for_tests([](int, uint8_t*, void*, uint16_t&, void*, int) { return 0; });
    start_record_manager(kScratchSize, "C:\\BASE", "C:\\ACME");
  }
  void TearDown() override {
    close_all_files();
    set_record_manager_call_for_tests(nullptr);
  }
};

TEST_F(RecordFiles, EarlyReturnsGiveTheirSlotBack) {
  constexpr const char* kPath = "D:\\ELSEWHERE\\DATA.DB";   // no shared open: a slot each
  auto use_once = [](int i) {
    RecordFile file;
    if (file.open(kPath, 10) != 0) return false;
    if (i % 2 == 0) return true;   // the early way out
    return file.close() == 0;
  };
  for (int i = 0; i < 3 * kMaxSlots; ++i) ASSERT_TRUE(use_once(i)) << i;

  // What the slots would do without it.
  int h = 0;
  for (int i = 0; i < kMaxSlots; ++i) ASSERT_EQ(open_file(h, kPath, 10, kOpenNormal, 0), 0);
  EXPECT_EQ(open_file(h, kPath, 10, kOpenNormal, 0), kStatusNoFreeSlot);
  close_all_files();

  // A moved handle is closed once, by its new owner; a released one stays open.
  RecordFile first;
  ASSERT_EQ(first.open(kPath, 10), 0);
  RecordFile second = std::move(first);
  EXPECT_FALSE(first.is_open());
  EXPECT_EQ(second.close(), 0);
  EXPECT_EQ(second.close(), 0);
  int kept = 0;
  {
    RecordFile file;
    ASSERT_EQ(file.open(kPath, 10), 0);
    kept = file.release();
  }
  EXPECT_EQ(close_file(kept), 0);
  EXPECT_EQ(close_file(kept), kStatusBadHandle);
}

// The typed fields: offsets, padding, refusals and little-endian numbers.
TEST(RecordFields, TextPaddingRefusalAndNumbers) {
  rec::CompanyEntry::Bytes cid{};
  cid.fill(0xEE);
  ASSERT_TRUE(rec::CompanyEntry::caName.set(cid, "ACME"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cid.data()), 5), std::string("ACME\0", 5));
  EXPECT_EQ(cid[18], 0);                         // zero-padded to the zero at the end
  EXPECT_EQ(cid[19], 0xEE);                      // the next field untouched
  EXPECT_FALSE(rec::CompanyEntry::caName.set(cid, std::string(19, 'x')));   // 18 fit
  EXPECT_EQ(rec::CompanyEntry::caName.get(cid), "ACME");                     // unchanged

  rec::Company::Bytes company{};
  ASSERT_TRUE(rec::Company::caName.set(company, "Acme Ltd"));
  EXPECT_EQ(rec::Company::caName.raw(company), "Acme Ltd" + std::string(22, ' '));
  EXPECT_EQ(rec::Company::caName.get(company), "Acme Ltd");
  EXPECT_EQ(company[16 + 30], 0);

  rec::Periods::Bytes periods{};
  rec::Periods::iActive.set(periods, -1);
  rec::Periods::lSlotEnd[18].set(periods, 19901231);
  EXPECT_EQ(periods[28], 0xFF);
  EXPECT_EQ(periods[29], 0xFF);
  EXPECT_EQ(rec::Periods::lSlotEnd[18].offset, 32 + 18 * 13);
  EXPECT_EQ(get_i32(periods, 32 + 18 * 13), 19901231);
  EXPECT_EQ(rec::Periods::iActive.get(periods), -1);

  rec::Acct::Bytes acct{};
  rec::Acct::dBudget[12].set(acct, -1234.5);
  EXPECT_EQ(rec::Acct::dBudget[12].get(acct), -1234.5);
  EXPECT_EQ(acct[383 + 12 * 8 + 7], 0xC0);       // the sign and exponent byte comes last
}

}  // namespace
