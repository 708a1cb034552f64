// The line area of a form on the headless console: starting, moving
// between lines, storing only changed lines, scrolling, insert and delete,
// keys handed to the outer form, and the mouse.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "form_fixture.h"
#include "lib/format.h"

using namespace forms_test;

namespace {

// A line record: two texts of 6 bytes at offsets 0 and 6.
constexpr int kLineSize = 12;

struct Line {
  char bytes[kLineSize];
};

Line make_line(const char* a, const char* b) {
  Line l;
  std::memset(l.bytes, ' ', kLineSize);
  std::memcpy(l.bytes, a, std::min<size_t>(6, std::strlen(a)));
  std::memcpy(l.bytes + 6, b, std::min<size_t>(6, std::strlen(b)));
  return l;
}

std::vector<Line> g_initial;   // lines the setup handler loads
int g_stores = 0;

int line_handler(Form* line, std::span<uint8_t> record, int mode_or_row, int code) {
  char* r = reinterpret_cast<char*>(record.data());
  if (code == kLineRecordCode && mode_or_row == kLineStore) {
    ++g_stores;
    std::memcpy(r, GetFldValue(line, 'a'), 6);
    std::memcpy(r + 6, GetFldValue(line, 'b'), 6);
  } else if (code == kLineRecordCode && mode_or_row == kLineLoad) {
    SetFldValue(line, 'a', std::string(r, 6).c_str());
    SetFldValue(line, 'b', std::string(r + 6, 6).c_str());
  } else {
    write_in_window(*line->window, std::string(r, 6) + "  " + std::string(r + 6, 6), mode_or_row, 2,
                    line->window->interior_attr);
  }
  return 0;
}

int load_lines(Form* form) {
  for (const Line& l : g_initial) append_line(form->line_form, l.bytes);
  return kFormDefault;
}

int log_header_entry(Form* form) {
  g_log += current_field_id(form);
  g_log += ';';
  return kFormDefault;
}

// The place of the first visible line in the list (the count when the
// new line is at the top of the block).
int top_of(const ScrollHead* s) {
  int pos = 0;
  for (LineNode* n = s->first; n && n != s->first_visible; n = n->next) ++pos;
  return pos;
}

// Logs "L<position><n|e>;" before each line: its place in the list and
// whether it is the new line.
int log_line_entry(Form* line) {
  ScrollHead* s = line->scroll;
  g_log += "L" + std::to_string(top_of(s) + s->index) + (s->state == kLineOnNew ? "n" : "e") + ";";
  return kFormDefault;
}

int log_line_exit(Form* line) {
  g_log += std::to_string(line->line_compare) + ";";
  return g_answer;
}

FieldDef g_header[] = {
    {.id = '1', .order = 1, .format = "%-5s", .row = 1, .column = 10, .entry_handler = log_header_entry},
    {.id = 'S', .order = 2, .format = "", .kind = kKindLineArea},
    {.id = '2', .order = 3, .format = "%-5s", .row = 12, .column = 10, .entry_handler = log_header_entry},
    {},
};

FieldDef g_line_fields[] = {
    {.id = 'a', .order = 1, .format = "%-6s", .column = 2},
    {.id = 'b', .order = 2, .format = "%-6s", .column = 10},
    {},
};

constexpr int kFirstRow = 3;

class LineForm : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    g_initial.clear();
    g_stores = 0;
    form_.fields = g_header;
    form_.setup = load_lines;
    form_.line_form = &line_;
    init_form(&line_);
    line_.window = &window_;
    line_.keys = &keys_;
    line_.fields = g_line_fields;
    line_.line_handler = line_handler;
    line_.line_entry = log_line_entry;
    line_.first_row = kFirstRow;
    line_.data_size = kLineSize;
    line_.visible_lines = 3;
  }
  void lines(std::initializer_list<Line> list) { g_initial = list; }
  ScrollHead* head() { return line_.scroll; }
  int position() { return top_of(head()) + head()->index; }
  int top() { return top_of(head()); }
  std::string record(int n) {
    LineNode* node = first_line(&line_);
    while (node && n-- > 0) node = node->next;
    return node ? std::string(reinterpret_cast<char*>(node->record.data()), kLineSize) : "<none>";
  }
  std::string area_row(int index) { return screen_at(kFirstRow + index, 2, 14); }
};

}  // namespace

TEST_F(LineForm, EmptyListStartsOnTheNewLineAndUpLeavesUpward) {
  keys({key::kTab, key::kUp, key::kEsc});
  EXPECT_EQ(run_form(&form_, '1'), kKeyEsc);
  EXPECT_EQ(g_log, "1;L0n;1;");
  EXPECT_EQ(line_count(&line_), 0);
}

TEST_F(LineForm, ExistingListStartsOnTheFirstLineDrawn) {
  lines({make_line("AAA", "aaa"), make_line("BBB", "bbb")});
  keys({key::kTab, key::kEsc});
  run_form(&form_, '1');
  EXPECT_EQ(g_log, "1;L0e;");
  EXPECT_EQ(area_row(1), "BBB     bbb   ");
  EXPECT_EQ(std::string(GetFldValue(&line_, 'a')), "AAA   ");   // loaded with mode 2
}

TEST_F(LineForm, DownOnTheLastLineGoesToTheNewLineUnlessNoNewLines) {
  struct Case {
    int no_new_lines;
    const char* log;
  } cases[] = {
      {0, "1;L0e;L1e;L2n;"},      // then Down on the new line moves to its next field
      {1, "1;L0e;L1e;L1e;L1e;"},   // no new lines: Down on the last line stays
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    lines({make_line("AAA", "aaa"), make_line("BBB", "bbb")});
    line_.no_new_lines = int16_t(c.no_new_lines);
    keys({key::kTab, key::kDown, key::kDown, key::kDown, key::kEsc});
    run_form(&form_, '1');
    EXPECT_EQ(g_log, c.log) << c.no_new_lines;
  }
}

TEST_F(LineForm, PageKeysBeepWhereTheyCannotAct) {
  struct Case {
    std::initializer_list<uint16_t> keys;
    int beeps;
  } cases[] = {
      {{key::kPgDn}, 1},   // PgDn on the new line
      {{key::kPgUp}, 1},   // PgUp on an empty list
      {{key::kHome}, 1},
      {{key::kEnd}, 1},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    keys({key::kTab});
    keys(c.keys);
    keys({key::kEsc});
    int before = plat::headless_beeps();
    run_form(&form_, '1');
    EXPECT_EQ(plat::headless_beeps() - before, c.beeps);
  }
}

TEST_F(LineForm, OnlyChangedLinesAreStored) {
  struct Case {
    const char* typed;
    int stores;
    const char* log;
    const char* first;
  } cases[] = {
      {"", 0, "203;203;", "AAA   aaa   "},     // unchanged: not stored although 29007
      {"X", 1, "204;203;", "XAA   aaa   "},    // typed over the first field
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    lines({make_line("AAA", "aaa")});
    line_.line_entry = nullptr;
    line_.line_exit = log_line_exit;
    g_header[0].entry_handler = nullptr;
    text(c.typed);
    keys({key::kTab, key::kTab, key::kEsc});   // through the line onto the new line, then out
    run_form(&form_, 'S');
    g_header[0].entry_handler = log_header_entry;
    EXPECT_EQ(g_stores, c.stores) << c.typed;
    EXPECT_EQ(g_log, c.log) << c.typed;
    EXPECT_EQ(record(0), c.first);
    EXPECT_EQ(line_count(&line_), 1);   // the untouched new line was not added
  }
}

TEST_F(LineForm, ExitHandlerRefusalEditsTheSameLineAgainKeepingTheChange) {
  lines({make_line("AAA", "aaa")});
  line_.line_exit = [](Form* line) {
    g_log += std::to_string(line->line_compare) + ";";
    int answer = g_answer;
    g_answer = kFormDefault;   // refuse once
    return answer;
  };
  g_answer = kFormStay;
  text("X");
  keys({key::kTab, key::kTab, key::kTab, key::kTab, key::kEsc});
  run_form(&form_, 'S');
  EXPECT_EQ(g_log, "L0e;204;204;L1n;203;");
  EXPECT_EQ(g_stores, 1);
  EXPECT_EQ(record(0), "XAA   aaa   ");
}

TEST_F(LineForm, TypedNewLineIsAppendedAndDrawn) {
  text("NEW");
  keys({key::kTab});
  text("new");
  keys({key::kTab, key::kEsc});
  run_form(&form_, 'S');
  ASSERT_EQ(line_count(&line_), 1);
  EXPECT_EQ(record(0), "NEW   new   ");
  EXPECT_EQ(area_row(0), "NEW     new   ");
  EXPECT_EQ(g_log, "L0n;L1n;");
}

TEST_F(LineForm, NoNewLinesKeepsTheNewLineOutOfTheList) {
  line_.no_new_lines = 1;
  text("NEW");
  keys({key::kTab, key::kTab, key::kEsc});
  run_form(&form_, 'S');
  EXPECT_EQ(line_count(&line_), 0);
}

// Moving between lines of a list of five with three visible.
struct MoveCase {
  std::vector<uint16_t> keys;
  int position;
  int top;
};

class LineMoves : public LineForm, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(LineMoves, KeysMoveTheCurrentLineAndScroll) {
  const MoveCase& c = GetParam();
  lines({make_line("L0", ""), make_line("L1", ""), make_line("L2", ""), make_line("L3", ""),
         make_line("L4", "")});
  line_.line_entry = nullptr;
  for (uint16_t k : c.keys) keys({k});
  keys({key::kEsc});
  run_form(&form_, 'S');
  EXPECT_EQ(position(), c.position);
  EXPECT_EQ(top(), c.top);
  // The visible block shows the lines from the top one.
  EXPECT_EQ(area_row(0).substr(0, 2), "L" + std::to_string(c.top));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineMoves,
    ::testing::Values(
        MoveCase{{key::kDown}, 1, 0},
        MoveCase{{key::kDown, key::kDown, key::kDown}, 3, 1},           // scrolls at the bottom
        MoveCase{{key::kEnd}, 4, 2},                                    // last line at the bottom
        MoveCase{{key::kEnd, key::kDown}, 5, 3},                        // then the new line
        MoveCase{{key::kEnd, key::kDown, key::kUp}, 4, 3},              // back onto the last line
        MoveCase{{key::kEnd, key::kUp, key::kUp, key::kUp}, 1, 1},      // scrolls at the top
        MoveCase{{key::kEnd, key::kHome}, 0, 0},
        MoveCase{{key::kPgDn}, 3, 2},
        MoveCase{{key::kPgDn, key::kPgDn}, 4, 2},
        MoveCase{{key::kEnd, key::kPgUp}, 1, 0},
        MoveCase{{key::kPgUp}, 0, 0},                                   // ignored on the first line
        MoveCase{{key::kTab, key::kTab}, 1, 0},                         // Tab through the fields
        MoveCase{{key::kDown, key::kShiftTab, key::kShiftTab}, 0, 0})); // Shift-Tab back

TEST_F(LineForm, UpFromTheFirstLineLeavesToThePreviousField) {
  lines({make_line("AAA", "")});
  keys({key::kTab, key::kDown, key::kUp, key::kUp, key::kEsc});
  run_form(&form_, '1');
  EXPECT_EQ(g_log, "1;L0e;L1n;L0e;1;");
}

TEST_F(LineForm, GreyPlusLeavesToTheNextSection) {
  lines({make_line("AAA", "")});
  keys({key::kTab, kGreyPlusWord, key::kEsc});
  run_form(&form_, '1');
  EXPECT_EQ(g_log, "1;L0e;2;");
}

// ---- Insert and delete through key-table handlers --------------------------------

TEST_F(LineForm, InsertAndDeleteLines) {
  lines({make_line("AAA", ""), make_line("BBB", "")});
  load_key_entries_from_text("F3, 0, 1, 1, F3 Insert\nSF6, 0, 2, 1, SF6 Delete\n", keys_);
  register_key_handler(keys_, kKeyF3, [](const KeyContext& context) {
    g_log += "ins" + std::to_string(insert_line(context.form)) + ";";
    return kFormLineSetup;
  });
  register_key_handler(keys_, kKeyShiftF6, [](const KeyContext& context) {
    g_log += "del" + std::to_string(delete_line(context.form)) + ";";
    return kFormLineSetup;
  });
  line_.line_entry = nullptr;
  // On BBB: insert before it and type into the new line; then delete AAA.
  keys({key::kDown, key::kF3});
  text("NEW");
  keys({key::kUp, key::shift_f_key(6), key::kEsc});
  run_form(&form_, 'S');
  EXPECT_EQ(g_log, "ins29007;del29007;");
  ASSERT_EQ(line_count(&line_), 2);
  EXPECT_EQ(record(0).substr(0, 3), "NEW");
  EXPECT_EQ(record(1).substr(0, 3), "BBB");
  EXPECT_EQ(area_row(0).substr(0, 3), "NEW");
  EXPECT_EQ(area_row(1).substr(0, 3), "BBB");
  EXPECT_EQ(area_row(2), std::string(14, ' '));
}

TEST_F(LineForm, InsertAndDeleteRefuseTheNewLine) {
  keys({key::kEsc});
  run_form(&form_, 'S');
  EXPECT_EQ(insert_line(&line_), kFormFailure);
  EXPECT_EQ(delete_line(&line_), kFormFailure);
}

TEST_F(LineForm, DeletingTheLastLineLandsOnTheNewLine) {
  lines({make_line("AAA", ""), make_line("BBB", "")});
  keys({key::kDown, key::kEsc});   // leave the area on BBB
  run_form(&form_, 'S');
  ASSERT_EQ(position(), 1);
  EXPECT_EQ(delete_line(&line_), kFormDefault);
  EXPECT_EQ(line_count(&line_), 1);
  EXPECT_EQ(head()->state, kLineOnNew);
  EXPECT_EQ(position(), 1);
  EXPECT_EQ(area_row(1), std::string(6, '\xFA') + "  " + std::string(6, '\xFA'));   // blank fields
}

// ---- Keys for the outer form, F10 and Esc ---------------------------------------

TEST_F(LineForm, MarkedKeyGoesToItsHandlerWithTheOuterForm) {
  load_key_entries_from_text("F7, 0, 1, 1, F7 Print\n", keys_);
  static Form* seen = nullptr;
  register_key_handler(keys_, kKeyF7, [](const KeyContext& context) {
    seen = context.form;
    return kFormLeave;
  });
  mark_key_entry(keys_, kKeyF7);
  lines({make_line("AAA", "")});
  text("X");
  keys({key::kF7});
  EXPECT_EQ(run_form(&form_, 'S'), kKeyF7);
  EXPECT_EQ(seen, &form_);
  EXPECT_EQ(record(0).substr(0, 3), "XAA");   // the line was stored first
}

TEST_F(LineForm, F10LeavesTheAreaAndReachesTheFormsHandler) {
  register_key_handler(keys_, kKeyF10, [](const KeyContext& context) {
    g_log += "save" + std::to_string(line_count(context.form->line_form)) + ";";
    return kFormLeave;
  });
  text("NEW");
  keys({key::kF10});
  EXPECT_EQ(run_form(&form_, 'S'), kKeyF10);
  EXPECT_EQ(g_log, "L0n;save1;");
}

TEST_F(LineForm, SetupNewFormClearsTheLines) {
  lines({make_line("AAA", "")});
  keys({key::kEsc});
  run_form(&form_, '1');
  ASSERT_EQ(line_count(&line_), 1);
  g_initial.clear();
  SetupNewForm(&form_, '1');
  EXPECT_EQ(line_count(&line_), 0);
  EXPECT_EQ(area_row(0), std::string(14, ' '));
}

// ---- Mouse -------------------------------------------------------------------------

TEST_F(LineForm, ClickSelectsALineAndItsField) {
  lines({make_line("AAA", "aaa"), make_line("BBB", "bbb")});
  line_.line_entry = nullptr;
  // Click on field b of line 1, type there.
  plat::headless_push_click(window_.top + kFirstRow + 1, window_.left + 11, 1);
  text("Z");
  keys({key::kTab, key::kEsc});
  run_form(&form_, 'S');
  EXPECT_EQ(record(1), "BBB   Zbb   ");
}

TEST_F(LineForm, ClickBelowTheLastLine) {
  // A list of one line (or none), a click on the third row of the area.
  struct Case {
    int lines;
    int no_new_lines;
    const char* log;
    int beeps;
  } cases[] = {
      {0, 0, "L0n;L0n;", 1},   // on the new line a click below it beeps
      {1, 0, "L0e;L1n;", 0},   // from a line of the list it reaches the new line
      {1, 1, "L0e;L0e;", 1},   // ... unless no new lines may be added
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (c.lines) lines({make_line("AAA", "")});
    line_.no_new_lines = int16_t(c.no_new_lines);
    int before = plat::headless_beeps();
    plat::headless_push_click(window_.top + kFirstRow + 2, window_.left + 3, 1);
    keys({key::kEsc});
    run_form(&form_, 'S');
    EXPECT_EQ(g_log, c.log) << c.lines << " " << c.no_new_lines;
    EXPECT_EQ(plat::headless_beeps() - before, c.beeps) << c.lines << " " << c.no_new_lines;
  }
}

TEST_F(LineForm, ClickOnAHeaderFieldLeavesTheArea) {
  plat::headless_push_click(window_.top + 12, window_.left + 11, 1);   // header field 2
  keys({key::kEsc});
  run_form(&form_, 'S');
  EXPECT_EQ(g_log, "L0n;2;");
}

TEST_F(LineForm, ClickOnTheLinesFromAHeaderFieldEntersThatLine) {
  lines({make_line("AAA", "aaa"), make_line("BBB", "bbb")});
  plat::headless_push_click(window_.top + kFirstRow + 1, window_.left + 3, 1);
  text("Z");
  keys({key::kTab, key::kEsc});
  run_form(&form_, '1');
  EXPECT_EQ(g_log, "1;L1e;");
  EXPECT_EQ(record(1), "ZBB   bbb   ");
}

TEST_F(LineForm, LineEscapeHandlerCanKeepTheCursorInTheLine) {
  line_.escape = [](Form*) {
    g_log += "lesc;";
    int answer = g_answer;   // the first Esc stays in the line, the second leaves
    g_answer = kFormDefault;
    return answer;
  };
  g_answer = kFormStay;
  keys({key::kEsc, key::kEsc});
  EXPECT_EQ(run_form(&form_, 'S'), kKeyEsc);
  EXPECT_EQ(g_log, "L0n;lesc;lesc;");
}

TEST_F(LineForm, SectionKeysAroundTheLineArea) {
  struct Case {
    char start;
    uint16_t key;
    const char* log;
  } cases[] = {
      {'1', kGreyPlusWord, "1;L0n;"},   // grey plus: into the next section, the lines
      {'2', kGreyPlusWord, "2;1;"},     // from the last section it wraps to the start
      {'2', key::kHome, "2;"},          // Home: the first field after the lines (itself)
      {'1', key::kEnd, "1;"},           // End: the last field before the lines (itself)
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    keys({c.key, key::kEsc, key::kEsc});
    run_form(&form_, c.start);
    EXPECT_EQ(g_log, c.log) << c.start << " " << c.key;
  }
}

TEST_F(LineForm, ScrollBarArrowsActAsKeys) {
  lines({make_line("L0", ""), make_line("L1", ""), make_line("L2", ""), make_line("L3", "")});
  show_vertical_bar(window_, 1);   // the screen asks for a bar; the area keeps it up to date
  line_.line_entry = nullptr;
  int down_arrow = window_.bottom - 1, up_arrow = window_.top + 1;
  plat::headless_push_click(down_arrow, window_.right, 1);
  plat::headless_push_click(down_arrow, window_.right, 1);
  plat::headless_push_click(down_arrow, window_.right, 1);
  plat::headless_push_click(up_arrow, window_.right, 1);
  keys({key::kEsc});
  run_form(&form_, 'S');
  EXPECT_EQ(position(), 2);
  EXPECT_EQ(top(), 1);
  EXPECT_EQ(window_.scroll.line_count, 5);   // four lines and the new line
}

TEST_F(LineForm, LinesOfTwoRowsPlaceTheirFieldsByLineRow) {
  FieldDef two_rows[] = {
      {.id = 'a', .order = 1, .format = "%-6s", .column = 2},
      {.id = 'b', .order = 2, .format = "%-6s", .column = 2, .line_row = 1},
      {},
  };
  line_.fields = two_rows;
  line_.rows_per_line = 2;
  line_.line_entry = nullptr;
  lines({make_line("AAA", "aaa"), make_line("BBB", "bbb")});
  keys({key::kDown, key::kTab});
  text("Z");
  keys({key::kShiftTab, key::kEsc});   // Shift-Tab stores field b and stays in the line
  run_form(&form_, 'S');
  // Line 1 starts two rows below line 0; its field b is one row further.
  EXPECT_EQ(find_field(&line_, 'a')->row, kFirstRow + 2);
  EXPECT_EQ(find_field(&line_, 'b')->row, kFirstRow + 3);
  EXPECT_EQ(record(1), "BBB   Zbb   ");
}

// ---- Out of memory -----------------------------------------------------------------

TEST_F(LineForm, EachAllocationFailureIsReportedAndEndsTheForm) {
  // Fail the first, the second, ... allocation of a run that builds both
  // forms, loads one line and moves onto the new line, until the run needs
  // no more. Each failure names its function once; all but the screen's own
  // append_line (which only answers null) end the form with 29008.
  std::set<std::string> names;
  const std::string head = "\a Out of memory in ", tail = " Function!\n";
  for (int n = 0; n < 40; ++n) {
    TearDown();
    SetUp();
    lines({make_line("AAA", "")});
    keys({key::kDown, key::kEsc});
    set_form_allocation_failure(n);
    testing::internal::CaptureStdout();
    int r = run_form(&form_, 'S');
    std::string out = testing::internal::GetCapturedStdout();
    set_form_allocation_failure(-1);
    if (out.empty()) {
      EXPECT_EQ(r, kKeyEsc);
      break;
    }
    ASSERT_TRUE(out.starts_with(head) && out.ends_with(tail)) << out;
    std::string name = out.substr(head.size(), out.size() - head.size() - tail.size());
    names.insert(name);
    if (name != "NewScrollFormNode") {
      EXPECT_EQ(r, kFormFailure) << name;
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"NewFormHead", "NewFormNode", "NewScrollFormHead",
                                          "NewScrollFormNode", "SetupFormLine",
                                          "MakeFormFldList - Head", "MakeFormFldList -Fld"}));
}
