// Lookup windows on the headless console: selection lists, text pages and
// the dictionary-driven lookup over a real record-manager file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "platform/console.h"
#include "platform/keys_bios.h"
#include "tests/dictionary/server_fixture.h"

namespace {

namespace key = plat::key;

// GoogleTest owns the environment and deletes it. Keeping the pointer only serves to register it
// before main runs.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new testrm::ServerEnvironment);

// The keys have to be queued before the window function is called, because that call does not
// return until it has read the key that ends it.
void push(std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) plat::headless_push_key_word(w);
}

// The screen as it was when the program first waited for a key.
std::string g_screen;
void capture_screen() {
  // Only the first wait is kept. A test that wants another picture clears g_screen first.
  if (g_screen.empty()) g_screen = plat::headless_screen_text();
}

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::console_open_headless(25, true);
    set_default_colours(false);
    g_screen.clear();
    // Installed last, when the console is open and g_screen is empty, since the hook reads the one
    // and fills the other.
    set_get_key_hook(capture_screen);
  }
  void TearDown() override {
    // The hook reads the console's screen, so it is taken out before the console closes.
    set_get_key_hook(nullptr);
    plat::console_close();
  }
};

// ---- Selection lists -----------------------------------------------------------

class PickLists : public Screen {};

TEST_F(PickLists, TheWindowFitsTheListAndTheBarPicks) {
  PickList list;
  for (const char* t : {"Alpha", "Beta", "Gamma"}) pick_list_add(list, t);
  Window w;
  // The size comes from the list and the width asked for: 3 entries and 2 frame rows make 5, and
  // 20 columns and 2 frame columns make 22. The whole list fits, so no scroll bar is set.
  ASSERT_EQ(open_pick_window(w, 5, 10, 20, 1, list, " Pick "), 0);
  EXPECT_EQ(w.bottom - w.top + 1, 5) << "three rows and the frame";
  EXPECT_EQ(w.right - w.left + 1, 22);
  EXPECT_EQ(w.scroll.vertical_bar, 0);
  ASSERT_EQ(show_window(w), 0);
  int row = 1;
  // One Down more than the list allows: the bar goes from row 1 to 2 to 3 and stays there.
  push({key::kDown, key::kDown, key::kDown, key::kEnter});
  EXPECT_EQ(pick_from_list(w, list, nullptr, 0x47, 1, nullptr, row), kPickChosen);
  EXPECT_EQ(list.current->text, "Gamma") << "the bar stops at the end";
  EXPECT_EQ(row, 3);
  EXPECT_EQ(plat::headless_beeps(), 0) << "no beep at the end";
  EXPECT_NE(g_screen.find("Alpha"), std::string::npos);

  push({key::kEsc});
  EXPECT_EQ(pick_from_list(w, list, nullptr, 0x47, 1, list.first, row), kPickCancelled);
  close_window(w);
}

TEST_F(PickLists, LongListsScrollAndJump) {
  PickList list;
  for (int i = 1; i <= 25; ++i) pick_list_add(list, "Item " + std::to_string(i), i);
  Window w;
  ASSERT_EQ(open_pick_window(w, 2, 10, 20, 1, list, nullptr), 0);
  EXPECT_EQ(w.bottom - w.top + 1, 12) << "ten rows at most";
  EXPECT_EQ(w.scroll.vertical_bar, 1);
  ASSERT_EQ(show_window(w), 0);
  // The window shows ten entries, and a page moves the bar by ten: from item 1 to 11, and from 25
  // back to 15. Three pages down would pass the end and stop at 25.
  struct Case {
    std::vector<uint16_t> keys;
    int value;
  } cases[] = {
      {{key::kEnd}, 25},
      {{key::kCtrlEnd, key::kUp}, 24},
      {{key::kPgDn}, 11},
      {{key::kPgDn, key::kPgDn, key::kPgDn}, 25},
      {{key::kEnd, key::kHome}, 1},
      {{key::kEnd, key::kPgUp}, 15},
      {{key::kDown, key::kDown, key::kUp}, 2},
  };
  for (const Case& c : cases) {
    for (uint16_t k : c.keys) plat::headless_push_key_word(k);
    plat::headless_push_key_word(key::kEnter);
    // The row and the first entry are given anew for each case, so no case starts where the last
    // one left the bar.
    int row = 1;
    ASSERT_EQ(pick_from_list(w, list, nullptr, 0x47, 1, list.first, row), kPickChosen);
    EXPECT_EQ(list.current->value, c.value) << c.keys.size() << " keys";
  }
  // The bar's row is shown as the list scrolled: after End, item 25 is on the last row.
  push({key::kEnd, key::kEnter});
  int row = 1;
  pick_from_list(w, list, nullptr, 0x47, 1, list.first, row);
  // With item 25 on the tenth and last row, the first row shows item 25 - 9 = 16.
  EXPECT_EQ(row, 10);
  EXPECT_NE(plat::headless_row_text(w.top + 10).find("Item 25"), std::string::npos);
  EXPECT_NE(plat::headless_row_text(w.top + 1).find("Item 16"), std::string::npos);
  close_window(w);
}

TEST_F(PickLists, HeadingSetsTheWidthAndSitsAboveARule) {
  PickList list;
  pick_list_add(list, "ACME       C:\\TLV4\\ACME");
  Window w;
  std::string heading = "Company    Directory";
  // The width asked for is 1, but the heading is 20 characters long and the window grows to 20 + 3
  // = 23 columns.
  ASSERT_EQ(open_pick_window_with_heading(w, 3, 5, 1, 3, list, nullptr, heading), 0);
  EXPECT_EQ(w.right - w.left + 1, int(heading.size()) + 3);
  ASSERT_EQ(show_window(w), 0);
  // The window's top is row 3. The heading is on row 4, the rule on row 5 (character 196 is the
  // single horizontal line of the PC character set) and the first entry on row 6, which is why the
  // bar starts at row 3 inside the window.
  EXPECT_EQ(plat::headless_row_bytes(4).substr(7, heading.size()), heading);
  EXPECT_EQ(plat::headless_char(5, 6), 196);
  int row = 3;
  push({key::kEnter});
  EXPECT_EQ(pick_from_list(w, list, nullptr, 0x47, 3, nullptr, row), kPickChosen);
  EXPECT_NE(plat::headless_row_text(6).find("ACME"), std::string::npos);
  close_window(w);
}

int g_handler_calls = 0;
// Returns 0 to let the list go on and kPickEnded to close it, which it does only when the bar is
// on entry 2.
int ending_handler(const KeyContext& context) {
  PickKeyContext* c = context.pick;
  ++g_handler_calls;
  return c->list->current->value == 2 ? kPickEnded : 0;
}

TEST_F(PickLists, PickWithKeysCallsHandlersAndBlocksKeys) {
  PickList list;
  for (int i = 1; i <= 3; ++i) pick_list_add(list, "Entry " + std::to_string(i), i);
  KeyTable table;
  start_key_table(table);
  ASSERT_EQ(load_key_entries_from_text("F6, 0, 1, 1, F6 Remove\nF8, 0, 1, 1, F8 Add\n", table), 0);
  // Both keys get the same handler, so a call that slipped through for the blocked F6 would show
  // in the count.
  register_key_handler(table, kKeyF8, ending_handler);
  register_key_handler(table, kKeyF6, ending_handler);
  Window w;
  ASSERT_EQ(open_pick_window(w, 5, 10, 20, 1, list, nullptr), 0);
  ASSERT_EQ(show_window(w), 0);
  g_handler_calls = 0;
  // F6 is blocked: a beep, no call. F8 on entry 1 goes on, on entry 2 ends.
  push({key::kF6, key::kF8, key::kDown, key::kF8});
  EXPECT_EQ(pick_with_keys(w, list, nullptr, 0x47, 0, &table, "F6", 1, 3), kPickEnded);
  EXPECT_EQ(g_handler_calls, 2);
  EXPECT_EQ(plat::headless_beeps(), 1);
  EXPECT_EQ(find_key_entry(table, kKeyF6)->enabled, 1) << "blocked keys come back";
  // F10 ends the list with a result of its own, so a caller can tell saving from choosing with
  // Enter.
  push({key::kF10});
  EXPECT_EQ(pick_with_keys(w, list, nullptr, 0x47, 0, &table, nullptr, 1, 3), kPickSaved);
  close_window(w);
}

// ---- Text pages ---------------------------------------------------------------------

TEST_F(PickLists, TextPagesFindAndScroll) {
  // The page has 8 rows of 40 columns, of which 3 rows of 20 columns are visible at a time, from
  // screen row 5 and column 10.
  int page = open_page(5, 10, 3, 20, 8, 40, 0x07, 0x70);
  ASSERT_GT(page, 0);
  const char* codes[] = {"APPLE", "BANANA", "CHERRY", "DATE", "FIG"};
  // The codes go in ascending order into rows 0 to 4, and rows 5 to 7 stay empty.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(put_page_text(page, i, 2, codes[i]), 0);
  // Rows run from 0 to 7 and columns from 0 to 39, so row 8 and column 40 are the first ones
  // outside.
  EXPECT_EQ(put_page_text(page, 8, 0, "x"), kPageOutside);
  EXPECT_EQ(put_char(page, 0, 40, 'x'), kPageOutside);
  // The search looks at column 2, where the codes were put, and a shorter text matches the start
  // of a code: "C" finds CHERRY in row 2.
  EXPECT_EQ(find_text(page, "C", 2, 6), 0);
  EXPECT_EQ(page_highlighted_row(page), 2);
  EXPECT_EQ(find_text(page, "CHERRY", 2, 6), 0);
  EXPECT_EQ(page_highlighted_row(page), 2);
  // A text sorting behind the last code and one sorting before the first give the same result. The
  // bar stays on row 2, since two Downs bring it to row 4 below.
  EXPECT_EQ(find_text(page, "ZEBRA", 2, 6), kPageBeyond);
  EXPECT_EQ(find_text(page, "AARDVARK", 2, 6), kPageBeyond);
  EXPECT_EQ(scroll_page(page, kKeyDown), 0);
  EXPECT_EQ(scroll_page(page, kKeyDown), 0);
  EXPECT_EQ(page_highlighted_row(page), 4);
  // Three rows are visible, so with the bar on row 4 the view covers rows 2 to 4.
  EXPECT_EQ(page_first_row(page), 2) << "the viewport follows the bar";
  EXPECT_EQ(scroll_page(page, kKeyDown), kPageBeyond) << "the last filled row ends the page";
  // End moves the view sideways to the right edge: 40 - 20 = column 20. The codes end before it,
  // so the rows shown are blank.
  EXPECT_EQ(scroll_page(page, kKeyEnd), 0);
  EXPECT_EQ(page_first_column(page), 20);
  EXPECT_NE(plat::headless_row_text(7).find(std::string(20, ' ')), std::string::npos);
  int pages[kMaxPages];
  // Counts the page opened above as well. The loop tries one page more than there is room for, and
  // the refused one returns 0.
  int opened = 1;
  for (int i = 0; i < kMaxPages; ++i) {
    pages[i] = open_page(0, 0, 1, 1, 1, 1, 0, 0);
    if (pages[i] > 0) ++opened;
  }
  EXPECT_EQ(opened, kMaxPages);
  EXPECT_EQ(pages[kMaxPages - 1], 0) << "a sixteenth page is refused";
  for (int p : pages) close_page(p);
  close_page(page);
}

// ---- The lookup window -------------------------------------------------------------------

constexpr int kAcctLength = 487;

// Builds an account record by hand at fixed byte offsets. The second key is filled from the
// general account number.
std::vector<uint8_t> account(int number, int general) {
  std::vector<uint8_t> r(kAcctLength, 0);
  auto put = [&](int at, int width, const std::string& text) {
    std::string t = text;
    // The text is padded with blanks, or cut, to one byte less than the field, so the field's last
    // byte keeps the zero from the vector's fill.
    t.resize(size_t(width - 1), ' ');
    std::memcpy(&r[size_t(at)], t.data(), t.size());
  };
  put(0, 11, std::to_string(number));
  put(11, 11, std::to_string(general));
  put(22, 26, "Account " + std::to_string(number));
  r[48] = 1;
  put(49, 16, "Asset");
  r[65] = '1';
  r[66] = 'D';
  // Gives each account a different balance that is easy to find on the screen: 1000 has 100, 1010
  // has 101.
  double balance = number / 10.0;
  // Copied byte by byte because offset 87 is not aligned for a double.
  std::memcpy(&r[87], &balance, 8);
  return r;
}

std::string number_of(const std::vector<uint8_t>& r) {
  return testrm::trim_name(std::string(reinterpret_cast<const char*>(r.data()), 10));
}

class Lookup : public testrm::ServerTest {
 protected:
  void SetUp() override {
    testrm::ServerTest::SetUp();
    // A failed ASSERT in the base class leaves only the base's SetUp, so this one has to stop by
    // itself before it uses files that are not there.
    if (HasFatalFailure()) return;
    copy_dictionary();
    create(kFileAcct);
    // The file must be created before it is opened, and the handle must be set before it is copied
    // into the descriptor.
    ASSERT_EQ(open(kFileAcct, handle_), 0);
    plat::console_open_headless(25, true);
    set_default_colours(false);
    open_resources((testrm::shipped_base() + "/Tlv4Scr.dat").c_str());
    g_screen.clear();
    set_get_key_hook(capture_screen);
    record_.assign(kAcctLength, 0);
    d_.key_count = 2;
    d_.file_number = kFileAcct;
    d_.record_length = kAcctLength;
    d_.handle = handle_;
    // The descriptor points into record_, so the vector must not be resized while a lookup uses
    // it.
    d_.record = record_.data();
  }
  void TearDown() override {
    set_get_key_hook(nullptr);
    close_resources();
    plat::console_close();
    testrm::ServerTest::TearDown();
  }
  // Accounts 1000, 1010, ... ; their general accounts sort the other way.
  void fill(int count) {
    for (int i = 0; i < count; ++i) {
      // Account i has number 1000 + 10i and general account 9000 - i. In the order of the second
      // key the last account therefore comes first: with ten records, 1090 has general account
      // 8991.
      std::vector<uint8_t> r = account(1000 + 10 * i, 9000 - i);
      uint8_t key[16] = {};
      ASSERT_EQ(write_record(kAcctLength, r.data(), key, handle_, kOpInsert), 0);
    }
  }
  // Queues the keys and then runs the lookup in a window at row 3, column 10. The result is 1 when
  // a record was chosen and 0 otherwise.
  int run(std::initializer_list<uint16_t> keys, const char* starting = nullptr, int height = 12,
          KeyTable* table = nullptr, bool browse_only = false) {
    push(keys);
    return lookup(table, 28, 3, 10, height, 60, browse_only, " Accounts ", d_, starting,
                  {"caAcctNo", "caName", "dCurBal"});
  }
  int handle_ = 0;
  std::vector<uint8_t> record_;
  LookupDescriptor d_;
};

TEST_F(Lookup, AnEmptyFileShowsAnEmptyBodyAndEnterReturnsZero) {
  // Down must do no harm without a record to move to. Enter has nothing to choose and gives the
  // same 0 as leaving.
  EXPECT_EQ(run({key::kDown, key::kEnter}), 0);
  EXPECT_EQ(d_.positioned, 0);
  ASSERT_FALSE(g_screen.empty());
  EXPECT_NE(g_screen.find("Account No."), std::string::npos) << g_screen;
  EXPECT_NE(g_screen.find("Search :"), std::string::npos);
  EXPECT_EQ(g_screen.find("Account 1"), std::string::npos);
}

TEST_F(Lookup, ColumnsComeFromTheDictionary) {
  fill(3);
  EXPECT_EQ(run({key::kEsc}), 0);
  std::vector<std::string> rows;
  size_t at = 0;
  while (at < g_screen.size()) {
    // Splits the captured text into screen rows, so that a row's index is its number on the
    // screen. The last row has to end in a newline like the others.
    size_t end = g_screen.find('\n', at);
    rows.push_back(g_screen.substr(at, end - at));
    at = end + 1;
  }
  // Titles on the first interior row, the rule under them, then the rows.
  EXPECT_NE(rows[4].find("Account No."), std::string::npos) << g_screen;
  EXPECT_NE(rows[4].find("Current Balance"), std::string::npos);
  EXPECT_NE(rows[5].find("──────"), std::string::npos);
  EXPECT_NE(rows[6].find("1000"), std::string::npos);
  EXPECT_NE(rows[6].find("Account 1000"), std::string::npos);
  // Account 1000 was built with the balance 1000 / 10 = 100.
  EXPECT_NE(rows[6].find("  100"), std::string::npos) << rows[6];
  EXPECT_NE(rows[8].find("Account 1020"), std::string::npos);
  // The window is 12 rows high from row 3: the frame on rows 3 and 14, titles on 4, the rule on 5,
  // records on 6 to 11, the separator on 12 and the search on 13. That leaves six rows for
  // records.
  EXPECT_NE(rows[12].find("├"), std::string::npos) << "separator above the search row";
  EXPECT_NE(rows[13].find("Search :"), std::string::npos);
}

TEST_F(Lookup, MovesPageThroughTheFileAndEnterPositionsOnTheRecord) {
  fill(30);   // 1000 .. 1290, six rows shown
  // Six rows are shown and the numbers rise by 10, so a page is 60: PgDn goes from 1000 to 1060,
  // and PgUp from the last record goes from 1290 to 1230. Up on the first record and Down on the
  // last stay where they are.
  struct Case {
    std::vector<uint16_t> keys;
    const char* chosen;
  } cases[] = {
      {{}, "1000"},
      {{key::kDown, key::kDown, key::kDown}, "1030"},
      {{key::kPgDn}, "1060"},
      {{key::kPgDn, key::kPgDn}, "1120"},
      {{key::kPgDn, key::kPgUp}, "1000"},
      {{key::kEnd}, "1290"},
      {{key::kCtrlEnd, key::kUp}, "1280"},
      {{key::kEnd, key::kPgUp}, "1230"},
      {{key::kEnd, key::kHome}, "1000"},
      {{key::kUp}, "1000"},
      {{key::kEnd, key::kDown}, "1290"},
  };
  for (const Case& c : cases) {
    for (uint16_t k : c.keys) plat::headless_push_key_word(k);
    plat::headless_push_key_word(key::kEnter);
    ASSERT_EQ(lookup(nullptr, 28, 3, 10, 12, 60, false, nullptr, d_, nullptr, {"caAcctNo", "caName"}), 1);
    EXPECT_EQ(d_.positioned, 1);
    EXPECT_EQ(number_of(record_), c.chosen) << c.keys.size() << " keys";
    // The file is positioned on the chosen record.
    std::vector<uint8_t> next(kAcctLength);
    uint8_t k[16] = {};
    // Reading the next record through the same handle shows where the lookup left the file. After
    // 1290, the last one, there is no next record and the status says so.
    int status = read_record(kAcctLength, next.data(), k, handle_, kOpGetNext);
    if (std::string(c.chosen) == "1290") EXPECT_EQ(status, kStatusEndOfFile);
    else EXPECT_EQ(number_of(next), std::to_string(std::stoi(c.chosen) + 10));
  }
}

TEST_F(Lookup, SearchAsYouTypeAndPastTheLastRecord) {
  fill(30);
  struct Case {
    const char* typed;
    const char* chosen;
  } cases[] = {{"115", "1150"}, {"1151", "1160"}, {"2", "1290"}, {"9", "1290"}, {"0", "1000"}};
  // The bar goes to the first number that is not below the typed text: "1151" finds 1160. Numbers
  // compare as text, so "2" and "9" lie behind 1290 and end on that last record, while "0" lies
  // before 1000.
  for (const Case& c : cases) {
    plat::headless_push_text(c.typed);
    // The first Enter ends the search and the second chooses the record under the bar.
    push({key::kEnter, key::kEnter});
    ASSERT_EQ(lookup(nullptr, 28, 3, 10, 12, 60, false, nullptr, d_, nullptr, {"caAcctNo", "caName"}), 1);
    EXPECT_EQ(number_of(record_), c.chosen) << "typed " << c.typed;
  }
  // A starting key places the bar the same way.
  EXPECT_EQ(run({key::kEnter}, "127"), 1);
  EXPECT_EQ(number_of(record_), "1270");
}

TEST_F(Lookup, ShiftF9SwitchesKeysOnlyWhenThereAreTwo) {
  fill(10);
  d_.key_count = 1;
  // With one key Shift-F9 does nothing, so the Down before it still counts and the second record
  // is chosen.
  EXPECT_EQ(run({key::kDown, key::shift_f_key(9), key::kEnter}), 1);
  EXPECT_EQ(number_of(record_), "1010") << "one key: nothing happens";
  EXPECT_EQ(d_.current_key, 0);
  d_.key_count = 2;
  // Changing the key drops the place reached with Down. The bar starts at the first record of key
  // 1, which is 1090.
  EXPECT_EQ(run({key::kDown, key::shift_f_key(9), key::kEnter}), 1);
  EXPECT_EQ(number_of(record_), "1090") << "key 1 starts at its first record";
  EXPECT_EQ(d_.current_key, 1);
  int key_number = -1, bias = -1;
  key_and_bias(handle_, key_number, bias);
  EXPECT_EQ(key_number, 1);
  // The lookup leaves the new key selected in the handle as well as in the descriptor. Both are
  // set back, so that the next run starts on key 0.
  select_key(handle_, 0, 0);
  d_.current_key = 0;
  // A key table that switches Shift-F9 off keeps the key.
  KeyTable table;
  start_key_table(table);
  // The string is split after \x18 because F and 9 are hexadecimal digits too and would be read as
  // part of the escape.
  ASSERT_EQ(load_key_entries_from_text("SF9, 0, 2, 0, \x18" "F9 Other Key\n", table), 0);
  EXPECT_EQ(run({key::kDown, key::shift_f_key(9), key::kEnter}, nullptr, 12, &table), 1);
  EXPECT_EQ(number_of(record_), "1010");
  EXPECT_EQ(d_.current_key, 0);
}

TEST_F(Lookup, EscRestoresTheEarlierPositionKeyAndRecord) {
  fill(20);
  std::vector<uint8_t> found(kAcctLength);
  uint8_t k[16] = {};
  // Keys are blank-padded to ten characters, and the buffer's remaining bytes are zero.
  std::memcpy(k, "1100      ", 10);
  ASSERT_EQ(read_record(kAcctLength, found.data(), k, handle_, kOpGetEqual), 0);
  // The caller's record and the file both stand on 1100 before the lookup, which is the state Esc
  // has to bring back.
  std::memcpy(record_.data(), found.data(), kAcctLength);
  // The bar moves, the key changes and a page is turned before Esc, so the record, the key number
  // and the file position have all been disturbed by then.
  EXPECT_EQ(run({key::kDown, key::kDown, key::shift_f_key(9), key::kPgDn, key::kEsc}), 0);
  EXPECT_EQ(d_.positioned, 0);
  EXPECT_EQ(d_.current_key, 0);
  EXPECT_EQ(number_of(record_), "1100") << "the caller's record is back";
  // Getting 1110 proves the key as well as the position: in the order of key 1 the record after
  // 1100 would be 1090.
  ASSERT_EQ(read_record(kAcctLength, found.data(), k, handle_, kOpGetNext), 0);
  EXPECT_EQ(number_of(found), "1110") << "the file stands where it stood";
}

int g_f9_calls = 0;
std::string g_f9_record;
int budget_window(const KeyContext& context) {
  LookupKeyContext* c = context.lookup;
  ++g_f9_calls;
  // Copies the number out at once, before the handler changes the record.
  g_f9_record = number_of(std::vector<uint8_t>(c->descriptor->record, c->descriptor->record + 11));
  // Rename the highlighted account; the page is read again.
  std::memcpy(c->descriptor->record + 22, "Renamed here", 12);
  uint8_t key[16] = {};
  // The update goes through the lookup's own handle, to the record highlighted at the time.
  write_record(0, c->descriptor->record, key, c->descriptor->handle, kOpUpdate);
  return 29005;
}

TEST_F(Lookup, BrowseOnlyEnterGoesToTheF9HandlerAndThePageIsReadAgain) {
  fill(10);
  KeyTable table;
  start_key_table(table);
  ASSERT_EQ(load_key_entries_from_text("F9, 0, 1, 1, F9 Change\n", table), 0);
  // In a browse-only lookup Enter chooses nothing and runs the handler of F9, so the keys pushed
  // below contain no F9.
  register_key_handler(table, kKeyF9, budget_window);
  g_f9_calls = 0;
  set_get_key_hook(nullptr);
  push({key::kDown, key::kDown, key::kEnter});
  // Look at the screen while the lookup waits after the handler.
  set_get_key_hook([] {
    if (plat::headless_keys_left() == 0 && g_screen.empty()) g_screen = plat::headless_screen_text();
  });
  EXPECT_EQ(lookup(&table, 28, 3, 10, 12, 60, true, nullptr, d_, nullptr, {"caAcctNo", "caName"}), 0);
  EXPECT_EQ(g_f9_calls, 1);
  EXPECT_EQ(g_f9_record, "1020");
  EXPECT_NE(g_screen.find("Renamed here"), std::string::npos) << g_screen;
}

TEST_F(Lookup, FailuresShowTheErrorWindowAndReturnZero) {
  fill(2);
  struct Case {
    int height;
    const char* column;
    const char* value;
    const char* text;   // from resource 167 (-6..-3) or 166 (the others)
  } cases[] = {{12, "caNoSuchColumn", "-6", "column is missing"},
               {6, "caName", "-3", "too small"},
               {12, "caName", "-24", "not enough memory"}};
  for (const Case& c : cases) {
    // The dictionary file is removed only for the last case, because the cases before it need it
    // to reach their own errors.
    if (std::string(c.value) == "-24") testrm::fs::remove(dir_ / "BASE" / "Tlv4DBCL.db");
    g_screen.clear();
    // This Enter answers the error window. The lookup then returns 0 without having shown a
    // record.
    push({key::kEnter});
    EXPECT_EQ(lookup(nullptr, 28, 3, 10, c.height, 60, false, nullptr, d_, nullptr, {"caAcctNo", c.column}), 0);
    // The window of height 6 fails because the frame, titles, rule, separator and search row take
    // 6 rows and leave none for a record.
    EXPECT_NE(g_screen.find("error " + std::string(c.value)), std::string::npos) << g_screen;
    EXPECT_NE(g_screen.find(c.text), std::string::npos) << g_screen;
  }
}


// The report viewer's raw-line mode: each record's text, no columns.
TEST_F(Lookup, TextBrowseShowsTheLinesAndSearchesByLineNumber) {
  std::string definition = (dir_ / "view.dat").string();
  {
    std::FILE* f = std::fopen(definition.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("1\n#VFTEST.db\n93 4096 1 0 0 0 0\n1\n1 4 4 0 0 0 0\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(create_file_from_definition(company_, "VFTEST.db", definition), 0);
  int view = 0;
  ASSERT_EQ(open_file(view, company_ + "/VFTEST.db", 0, kOpenNormal, 0), 0);
  for (int32_t line = 1; line <= 30; ++line) {
    // The record is 93 bytes: a binary line number in the first 4, then 86 characters of text
    // padded with blanks, and zeros at the end.
    std::vector<uint8_t> r(93, 0);
    std::memcpy(r.data(), &line, 4);
    std::string text = "Report line " + std::to_string(line);
    text.resize(86, ' ');
    std::memcpy(r.data() + 4, text.data(), 86);
    uint8_t k[8] = {};
    ASSERT_EQ(write_record(93, r.data(), k, view, kOpInsert), 0);
  }
  std::vector<uint8_t> buffer(93);
  LookupDescriptor d;
  // No file number and an empty column list: the lookup has no dictionary columns to show and
  // displays the text of each record.
  d.file_number = -1;
  d.record_length = 93;
  d.handle = view;
  d.record = buffer.data();
  push({key::kDown, key::kDown, key::kEnter});
  ASSERT_EQ(lookup(nullptr, 0, 1, 0, 23, 80, false, " Report Viewing ", d, nullptr, {}), 1);
  int32_t line = 0;
  std::memcpy(&line, buffer.data(), 4);
  EXPECT_EQ(line, 3);
  EXPECT_NE(g_screen.find("Report line 1 "), std::string::npos) << g_screen;
  // The key is a binary number, so the typed digits have to be turned into 25 before the search. A
  // comparison as text could not find it.
  plat::headless_push_text("25");
  push({key::kEnter, key::kEnter});
  ASSERT_EQ(lookup(nullptr, 0, 1, 0, 23, 80, false, " Report Viewing ", d, nullptr, {}), 1);
  std::memcpy(&line, buffer.data(), 4);
  EXPECT_EQ(line, 25);
}


// A click moves the bar to a row; a click on the bar's row chooses; a right
// click leaves. The same in a pick list and in the lookup.
TEST_F(Lookup, ClicksMoveTheBarChooseAndLeave) {
  fill(10);
  // The mouse is switched on in the headless console before mouse_present looks for it.
  plat::headless_set_mouse(true);
  mouse_present();
  // Window at row 3: titles on row 4, rule on 5, records from row 6.
  plat::headless_push_click(8, 20, 1);
  plat::headless_push_click(8, 20, 1);
  EXPECT_EQ(lookup(nullptr, 28, 3, 10, 12, 60, false, nullptr, d_, nullptr, {"caAcctNo", "caName"}), 1);
  EXPECT_EQ(number_of(record_), "1020");
  // The left click moves the bar to 1010, but the right click leaves without choosing, so the
  // result is 0.
  plat::headless_push_click(7, 20, 1);
  plat::headless_push_click(7, 20, 2);
  EXPECT_EQ(lookup(nullptr, 28, 3, 10, 12, 60, false, nullptr, d_, nullptr, {"caAcctNo", "caName"}), 0);

  PickList list;
  for (const char* t : {"Alpha", "Beta", "Gamma"}) pick_list_add(list, t);
  Window w;
  ASSERT_EQ(open_pick_window(w, 5, 10, 20, 1, list, nullptr), 0);
  ASSERT_EQ(show_window(w), 0);
  int row = 1;
  // The list's window starts at row 5 with its frame, so its three entries are on rows 6 to 8 and
  // row 8 is Gamma.
  plat::headless_push_click(8, 12, 1);
  plat::headless_push_click(8, 12, 1);
  EXPECT_EQ(pick_from_list(w, list, nullptr, 0x47, 1, nullptr, row), kPickChosen);
  EXPECT_EQ(list.current->text, "Gamma");
  plat::headless_push_click(6, 12, 2);
  EXPECT_EQ(pick_from_list(w, list, nullptr, 0x47, 1, nullptr, row), kPickCancelled);
  close_window(w);
}


// Columns wider than the window scroll sideways under a horizontal bar.
TEST_F(Lookup, WideRowsScrollSideways) {
  fill(3);
  push({key::kEsc});
  lookup(nullptr, 28, 3, 10, 12, 60, true, nullptr, d_, nullptr,
         {"caAcctNo", "caName", "dBudget[0]", "dBudget[1]", "dBudget[2]", "dBudget[3]"});
  EXPECT_NE(g_screen.find("Budget 1"), std::string::npos) << g_screen;
  EXPECT_EQ(g_screen.find("Budget 4"), std::string::npos);
  g_screen.clear();
  // The first wait comes before Ctrl-Right is read, so this hook holds back until the queue is
  // empty and takes the picture after the scroll.
  set_get_key_hook([] {
    if (plat::headless_keys_left() == 0 && g_screen.empty()) g_screen = plat::headless_screen_text();
  });
  push({key::kCtrlRight});
  lookup(nullptr, 28, 3, 10, 12, 60, true, nullptr, d_, nullptr,
         {"caAcctNo", "caName", "dBudget[0]", "dBudget[1]", "dBudget[2]", "dBudget[3]"});
  EXPECT_NE(g_screen.find("Budget 4"), std::string::npos) << g_screen;
  // The view has moved to the right edge, so the first column must have left the window.
  EXPECT_EQ(g_screen.find("Account No."), std::string::npos);
}

}  // namespace
