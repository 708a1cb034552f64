// The forms engine on the headless console: building, navigation, the
// handlers' result codes, blocked keys, the field lists and the
// programming-error messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_fixture.h"
#include "lib/format.h"
#include "lib/lookup.h"
#include "platform/video.h"

using namespace forms_test;

namespace {

// Three text fields in tab order 1, 2, 3 (table order differs on purpose).
FieldDef g_three[] = {
    {.id = '2', .order = 2, .format = "%-5s", .row = 2, .column = 10},
    {.id = '1', .order = 1, .format = "  %-5s", .value = "abc", .row = 1, .column = 10},
    {.id = '3', .order = 3, .format = "%-5s", .row = 3, .column = 10},
    {},
};

// Entry handler that appends the current field's id to g_log. Its default answer lets the edit go
// on, so the log reads as the order in which fields were entered.
int log_entry(Form* form) {
  g_log += current_field_id(form);
  return kFormDefault;
}

}  // namespace

// No key is queued here, so run_form must refuse the unknown start field before it builds the form
// or waits for input. No key line may be left behind either.
TEST_F(FormTest, UnknownFirstFieldEndsAtOnceWith27) {
  form_.fields = g_three;
  EXPECT_EQ(run_form(&form_, 'Z'), kKeyEsc);
  EXPECT_FALSE(form_.built);
  EXPECT_EQ(key_line_depth(), 0);
}

TEST_F(FormTest, BuildFillsBuffersShowsValuesAndKeyLine) {
  form_.fields = g_three;
  // Without this the table's "abc" would be blanked at the start, since init_form leaves clearing
  // on.
  form_.clear_values = 0;
  keys({key::kEsc});
  EXPECT_EQ(run_form(&form_, '1'), kKeyEsc);
  EXPECT_EQ(value('1'), "abc  ");   // leading blanks of the format skipped, padded to width
  // The buffer of an empty field holds blanks while the screen shows a filler character in their
  // place, so buffer and screen are checked separately.
  EXPECT_EQ(value('2'), "     ");
  EXPECT_EQ(screen_at(1, 10, 5), "abc  ");
  EXPECT_EQ(screen_at(2, 10, 5), std::string(5, '\xFA'));   // empty style 1
  // The key line is still up after Esc has ended the run; leaving a form does not take it down.
  EXPECT_EQ(key_line_depth(), 1);
  EXPECT_NE(plat::headless_row_text(0).find("F10 Save"), std::string::npos);
  EXPECT_EQ(window_.state, 1);
}

TEST_F(FormTest, ClearValuesBlanksTheScreensValues) {
  form_.fields = g_three;
  keys({key::kEsc});
  run_form(&form_, '1');
  EXPECT_EQ(value('1'), "     ");
}

// Navigation by the keys the field key handler leaves alone (29001).
struct NavCase {
  char start;
  uint16_t key;
  // The field expected to hold the Z typed after the key.
  char lands;
};

// Joins the form fixture to the case parameter; each case runs as its own test, with a new
// console, window and form.
class Navigation : public FormTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(Navigation, KeyMovesTheCursor) {
  const NavCase& c = GetParam();
  form_.fields = g_three;
  // The landing field is found by typing: Z goes into whichever field is current after the key,
  // Tab ends that edit, and Esc leaves. For the case '1', Tab, '2' the cursor moves to field 2, so
  // the buffer of 2 begins with Z.
  keys({c.key});
  text("Z");
  keys({key::kTab, key::kEsc});
  run_form(&form_, c.start);
  EXPECT_EQ(value(c.lands)[0], 'Z') << "start " << c.start << " key " << c.key;
}

// First and last are meant in tab order, not table order: g_three lists '2' first, yet Home from
// '3' must land on '1'.
INSTANTIATE_TEST_SUITE_P(
    Forms, Navigation,
    ::testing::Values(NavCase{'3', key::kTab, '3'},        // Tab on the last field stays
                      NavCase{'1', key::kShiftTab, '1'},   // Shift-Tab on the first stays
                      NavCase{'1', key::kTab, '2'}, NavCase{'1', key::kEnter, '2'},
                      NavCase{'1', key::kDown, '2'}, NavCase{'3', key::kUp, '2'},
                      NavCase{'2', key::kShiftTab, '1'}, NavCase{'1', key::kEnd, '3'},
                      NavCase{'3', key::kHome, '1'},
                      NavCase{'2', kGreyPlusWord, '1'}));   // no "S" field: wraps to the start

TEST_F(FormTest, TabOnTheLastFieldKeepsTheCursorWithoutANewEntry) {
  FieldDef fields[] = {
      {.id = '1', .order = 1, .format = "%-5s", .row = 1, .column = 10, .entry_handler = log_entry},
      {.id = '2', .order = 2, .format = "%-5s", .row = 2, .column = 10, .entry_handler = log_entry},
      {},
  };
  form_.fields = fields;
  keys({key::kTab, key::kTab, key::kShiftTab, key::kShiftTab, key::kEsc});
  run_form(&form_, '1');
  // Entry on 1, Tab enters 2, the second Tab stays there without an entry, Shift-Tab enters 1, and
  // the last Shift-Tab stays again: three entries from four keys.
  EXPECT_EQ(g_log, "121");
}

// ---- Switching fields off and on -------------------------------------------

namespace {

// Down or Enter switches the field off; the key's navigation follows.
int switch_me_off(Form* form) {
  if (form->event_key == kKeyDown || form->event_key == kKeyEnter) {
    // The key is passed on because SetFldOff chooses the new current field by it: Down or Enter
    // picks the field before the one switched off, other keys do not.
    SetFldOff(form, current_field_id(form), form->event_key);
    // Answering "not handled" lets the same key still do its usual move, now from the field
    // SetFldOff has made current. On B, A becomes current and Down then goes to the next field
    // that is still on, which is C.
    return kFormNotHandled;
  }
  return kFormDefault;
}

// Only A and B switch themselves off; C and D are plain fields to land on. Several tests share
// this table.
FieldDef g_four[] = {
    {.id = 'A', .order = 1, .format = "%-5s", .row = 1, .column = 10, .key_handler = switch_me_off},
    {.id = 'B', .order = 2, .format = "%-5s", .row = 2, .column = 10, .key_handler = switch_me_off},
    {.id = 'C', .order = 3, .format = "%-5s", .row = 3, .column = 10},
    {.id = 'D', .order = 4, .format = "%-5s", .row = 4, .column = 10},
    {},
};

}  // namespace

TEST_F(FormTest, SetFldOffOnTheCurrentFieldWithDownLandsOnTheFieldAfterIt) {
  struct Case {
    char start;
    uint16_t key;
    char lands;
  } cases[] = {
      {'B', key::kDown, 'C'},    // the field before it becomes current, Down moves on
      {'B', key::kEnter, 'C'},
      {'A', key::kDown, 'B'},    // the first field: the last becomes current, Down goes on at B
      {'A', key::kEnter, 'B'},
  };
  for (const Case& c : cases) {
    // Each case needs all four fields on. B is switched off in the first two cases and must be
    // back as the landing field of the last two; a new form gives that, because the on and off
    // lists belong to the form and not to the table.
    reset_form();
    form_.fields = g_four;
    keys({c.key});
    text("Q");
    keys({key::kTab, key::kEsc});
    run_form(&form_, c.start);
    // The field stays off after the run has ended, so its state can still be read here.
    EXPECT_FALSE(field_is_on(&form_, c.start)) << c.start << " " << c.key;
    EXPECT_EQ(value(c.lands)[0], 'Q') << c.start << " " << c.key;
  }
}

TEST_F(FormTest, DownOnTheLastFieldStaysAfterASetFldOffBeforeTheEdit) {
  // The first field's entry handler switches it off with Down: the cursor
  // goes to the last field, where a later Down stays.
  FieldDef fields[] = {
      {.id = 'A', .order = 1, .format = "%-5s", .row = 1, .column = 10,
       .entry_handler = [](Form* f) {
         // A is the first field, so Down makes the last field, C, current and the edit begins
         // there instead of on B.
         SetFldOff(f, 'A', kKeyDown);
         return kFormDefault;
       }},
      {.id = 'B', .order = 2, .format = "%-5s", .row = 2, .column = 10},
      {.id = 'C', .order = 3, .format = "%-5s", .row = 3, .column = 10},
      {},
  };
  form_.fields = fields;
  // This Down is a separate key, read only after the switch-off is over. It must act as on any
  // last field and stay on C, not go round to B as it does when the same key caused the
  // switch-off.
  keys({key::kDown});
  text("Q");
  keys({key::kEnter, key::kEsc});
  run_form(&form_, 'A');
  EXPECT_EQ(value('C')[0], 'Q');
}

TEST_F(FormTest, SetFldOffPicksTheNewCurrentField) {
  form_.fields = g_four;
  form_.show_values = 0;
  keys({key::kEsc});
  run_form(&form_, 'A');
  // The field list is built by run_form and outlives the run, so the functions that work on it can
  // be called directly afterwards, outside any edit.
  FormHead* head = form_.head;
  struct Case {
    char off;
    int key;
    char current;
  } cases[] = {
      {'C', kKeyDown, 'B'},   // any other field: the one before it with Down or Enter
      {'C', kKeyEnter, 'B'},
      {'C', kKeyUp, 'A'},     // otherwise the first field
      {'A', kKeyTab, 'B'},    // the first field: the one after it
      {'A', kKeyDown, 'D'},   // ... or the last with Down or Enter
  };
  for (const Case& c : cases) {
    // The case before left its field off; all fields must be on again, or the neighbours that
    // SetFldOff picks would differ.
    fields_on(&form_);
    ASSERT_EQ(set_current_field(&form_, c.off), 1);
    // 1 means the id was found; an unknown id gives 0.
    EXPECT_EQ(SetFldOff(head, c.off, c.key), 1);
    EXPECT_EQ(current_field_id(&form_), c.current) << c.off << " " << c.key;
  }
  // The last case has just switched A off, so this call finds it among the fields that are off.
  EXPECT_EQ(SetFldOff(head, 'A', kKeyTab), 1);   // already off: accepted
  EXPECT_EQ(SetFldOn(head, 'A'), 1);
  EXPECT_EQ(head->first->def->id, 'A');           // back at its tab-order place
  // Written while A is on and read back once it is off. The text is stored as given: four
  // characters come back as four, without the padding to five that building the form adds.
  EXPECT_EQ(SetFldValue(head, 'A', "off?"), 1);
  SetFldOff(head, 'A', kKeyTab);
  EXPECT_EQ(value('A'), "off?");                  // the off list is searched too
}

TEST_F(FormTest, SetupNewFormSwitchesItsFieldOnAndCallsTheSetupHandler) {
  form_.fields = g_four;
  form_.setup = [](Form* f) {
    // Logs the event and key that the setup handler is given, so that both of its callers can be
    // compared.
    g_log += "setup" + std::to_string(f->event) + "/" + std::to_string(f->event_key) + ";";
    return kFormStay;
  };
  keys({key::kEsc});
  run_form(&form_, 'A');
  // C is off before SetupNewForm is called on it, so the call has to bring it back as well as make
  // it current.
  SetFldOff(&form_, 'C', kKeyTab);
  EXPECT_EQ(SetupNewForm(&form_, 'C'), kFormStay);
  EXPECT_TRUE(field_is_on(&form_, 'C'));
  EXPECT_EQ(current_field_id(&form_), 'C');
  // One entry comes from run_form and one from SetupNewForm: the handler sees the same event and
  // key both times and cannot tell the callers apart by them.
  EXPECT_EQ(g_log, "setup5/7;setup5/7;");
}

// ---- Handler results ---------------------------------------------------------

namespace {

// Gives the answer under test for Alt-R only. Typing and all other keys take the default path, so
// the rest of the edit runs as usual.
int answer_on_alt_r(Form* form) {
  if (form->event == kEventKey && form->event_key == kKeyAltR) return g_answer;
  return kFormDefault;
}

}  // namespace

TEST_F(FormTest, KeyHandlerAnswer29010RestartsTheEditFromTheBuffer) {
  FieldDef fields[] = {
      {.id = '1', .order = 1, .format = "%-5s", .value = "abc", .row = 1, .column = 10,
       .key_handler = answer_on_alt_r},
      {.id = '2', .order = 2, .format = "%-5s", .row = 2, .column = 10},
      {},
  };
  struct Case {
    int answer;
    const char* stored;
  } cases[] = {
      {kFormRestart, "abc  "},   // what was typed is gone
      {kFormStay, "xyz  "},      // 29000 goes on with what was typed
  };
  for (const Case& c : cases) {
    reset_form();
    form_.fields = fields;
    form_.clear_values = 0;
    g_answer = c.answer;
    keys({key::kCtrlBackspace});
    text("xyz");
    // Alt-R arrives while "xyz" is typed but not yet stored in the buffer. A restart reloads the
    // edit from the buffer, so Enter stores "abc" again; after "stay" Enter stores "xyz". Both are
    // padded to the width of five.
    keys({key::alt_char('r'), key::kEnter, key::kEsc});
    run_form(&form_, '1');
    EXPECT_EQ(value('1'), c.stored) << c.answer;
  }
}

namespace {

// Key table handler that logs the event it was called with. Together with log_field_key it shows
// in g_log which side saw a key first.
int log_key_table(const KeyContext& context) {
  Form* form = context.form;
  g_log += "table" + std::to_string(form->event) + ";";
  return g_answer;
}

int log_field_key(Form* form) {
  g_log += "field" + std::to_string(form->event) + ";";
  return kFormDefault;
}

}  // namespace

TEST_F(FormTest, F10GoesToTheFieldFirstThenTheKeyTable) {
  FieldDef fields[] = {
      {.id = '1', .order = 1, .format = "%-5s", .row = 1, .column = 10, .key_handler = log_field_key},
      {},
  };
  form_.fields = fields;
  register_key_handler(keys_, kKeyF10, log_key_table);
  // This answer ends the run, and run_form then returns the key that was pressed.
  g_answer = kFormLeave;
  keys({key::kF10});
  EXPECT_EQ(run_form(&form_, '1'), kKeyF10);
  // The field's key handler sees F10 first, as event 1, and its default answer passes the key on.
  // The table then gets F10 as event 4, whereas F5 and Shift-F2 reach it as event 6 in the tests
  // below.
  EXPECT_EQ(g_log, "field1;table4;");
}

TEST_F(FormTest, KeyTableAnswersMoveOrStay) {
  FieldDef fields[] = {
      {.id = '1', .order = 1, .format = "%-5s", .row = 1, .column = 10},
      {.id = '2', .order = 2, .format = "%-5s", .row = 2, .column = 10},
      {},
  };
  struct Case {
    int answer;
    char lands;
  } cases[] = {{kFormDefault, '2'}, {kFormNotHandled, '2'}, {kFormRedisplay, '2'},
               {kFormStay, '1'}, {kFormSetupAgain, '1'}};
  // Registered once for all cases: reset_form replaces the form but keeps the fixture's key table
  // and its handlers.
  register_key_handler(keys_, kKeyF5, log_key_table);
  for (const Case& c : cases) {
    reset_form();
    form_.fields = fields;
    g_answer = c.answer;
    // F5 draws the answer under test, then Z marks the field that is current. After "stay" or "set
    // up again" that is still field 1; after the other three the cursor has moved on to 2.
    keys({key::kF5});
    text("Z");
    keys({key::kTab, key::kEsc});
    run_form(&form_, '1');
    EXPECT_EQ(value(c.lands)[0], 'Z') << c.answer;
  }
  // One entry for each of the five cases, since reset_form does not clear the log.
  EXPECT_EQ(g_log, "table6;table6;table6;table6;table6;");
}

TEST_F(FormTest, FieldFirstKeyIsKeptByTheFieldUnlessItAnswers29001) {
  FieldDef fields[] = {
      {.id = '1', .order = 1, .format = "%-5s", .row = 1, .column = 10,
       .key_handler = [](Form* f) {
         // Logged before the key is looked at, so any key handed to this handler would show. The
         // single entry expected below means that Esc does not come here.
         g_log += "field;";
         return f->event_key == kKeyF5 ? kFormStay : kFormDefault;
       }},
      {},
  };
  form_.fields = fields;
  register_key_handler(keys_, kKeyF5, log_key_table);
  // Turns the order round for this key: the field sees F5 before the table does. "Stay" from the
  // field keeps the key, so log_key_table must not run. The entry exists because the fixture loads
  // F5.
  find_key_entry(keys_, kKeyF5)->field_first = 1;
  keys({key::kF5, key::kEsc});
  run_form(&form_, '1');
  EXPECT_EQ(g_log, "field;");
}

TEST_F(FormTest, EntryHandlerAnswers) {
  FieldDef fields[] = {
      {.id = '1', .order = 1, .format = "%-5s", .row = 1, .column = 10,
       .entry_handler = [](Form*) { return g_answer; }},
      {},
  };
  form_.fields = fields;
  // No key is queued anywhere in this test, so both runs must end on the entry handler's answer
  // alone.
  g_answer = kFormStay;
  EXPECT_EQ(run_form(&form_, '1'), kFormFailure);   // anything but 29007 and 29002

  // The F10 answer works through the key table: it calls the handler registered here, and that
  // handler's "leave" ends the run.
  register_key_handler(keys_, kKeyF10, [](const KeyContext&) { return kFormLeave; });
  g_answer = kFormAsF10;
  EXPECT_EQ(run_form(&form_, '1'), kKeyF10);         // F10 without an edit
  EXPECT_EQ(plat::headless_keys_left(), 0u);
}

TEST_F(FormTest, EscapeHandlerDecides) {
  // The first Esc gets the answer; where the form goes on, the second Esc
  // leaves (29007).
  struct Case {
    int answer;
    int result;
    // Whether the form keeps editing after the first Esc; it also decides which keys are queued.
    bool goes_on;
    int beeps;
  } cases[] = {
      {kFormStay, kKeyEsc, true, 0},        {kFormNotHandled, kKeyEsc, true, 1},
      {kFormSetupAgain, kKeyEsc, true, 0},  {kFormRestart, kKeyEsc, true, 0},
      {kFormDefault, kKeyEsc, false, 0},    {kFormEscape, kKeyEsc, false, 0},
      {kFormFailure, kFormFailure, false, 0},
  };
  for (const Case& c : cases) {
    reset_form();
    form_.fields = g_three;
    // Gives the answer under test once and then sets the default, so that a second Esc always
    // leaves. Without that change a "stay" would refuse every Esc and the run would not end there.
    form_.escape = [](Form*) {
      int answer = g_answer;
      g_answer = kFormDefault;
      return answer;
    };
    g_answer = c.answer;
    keys({key::kEsc});
    // The extra keys are queued only where the form goes on. In the other cases they would stay
    // unread, fail the check on keys left, and spill into the next case.
    if (c.goes_on) {
      text("Z");
      keys({key::kTab, key::kEsc});
    }
    int before = plat::headless_beeps();
    EXPECT_EQ(run_form(&form_, '1'), c.result) << c.answer;
    EXPECT_EQ(plat::headless_keys_left(), 0u) << c.answer;
    if (c.goes_on) {
      EXPECT_EQ(value('1')[0], 'Z') << c.answer;
    }
    // The beep counter runs on through all cases, so only the difference counts. Of the answers
    // tried, only "not handled" beeps.
    EXPECT_EQ(plat::headless_beeps() - before, c.beeps) << c.answer;
  }
}

TEST_F(FormTest, ShiftF2AnsweredWith29007ReachesTheFieldToo) {
  FieldDef fields[] = {
      {.id = '1', .order = 1, .format = "%-5s", .row = 1, .column = 10, .key_handler = log_field_key},
      {.id = '2', .order = 2, .format = "%-5s", .row = 2, .column = 10},
      {},
  };
  form_.fields = fields;
  // The fixture's key text has no Shift-F2, yet a handler can be registered for it.
  register_key_handler(keys_, kKeyShiftF2, log_key_table);
  g_answer = kFormDefault;
  keys({key::shift_f_key(2)});
  text("Z");
  keys({key::kTab, key::kEsc});
  run_form(&form_, '1');
  // The order is the reverse of F10's: the table sees the key first, and its default answer passes
  // it on to the field's key handler.
  EXPECT_EQ(g_log, "table6;field1;");
  EXPECT_EQ(value('2')[0], 'Z');   // and the cursor moved on
}

TEST_F(FormTest, DisplayOnlyFieldIsShownButNeverEdited) {
  FieldDef fields[] = {
      {.id = '1', .order = 1, .format = "%-5s", .row = 1, .column = 10},
      {.id = 'd', .order = 2, .format = "%8.2f", .value = "12.5", .row = 2, .column = 10,
       .display_only = 1},
      {.id = '2', .order = 3, .format = "%-5s", .row = 3, .column = 10},
      {},
  };
  form_.fields = fields;
  form_.clear_values = 0;
  // One Tab must go from field 1 straight to field 2, past the display-only field between them in
  // tab order.
  keys({key::kTab});
  text("Z");
  keys({key::kTab, key::kEsc});
  run_form(&form_, '1');
  EXPECT_EQ(value('2')[0], 'Z');
  // The table's "12.5" is shown through its format: four blanks from column 10, then 12.50 with
  // two decimals.
  EXPECT_EQ(screen_at(2, 10, 9), "    12.50");
  // Starting on a display-only field ends the run at once, as an unknown id does.
  EXPECT_EQ(run_form(&form_, 'd'), kKeyEsc);   // not a field to start at
}

// ---- Blocked keys -------------------------------------------------------------

namespace {

std::vector<uint8_t> g_f5_attrs;
// Negative means not looked up yet.
int g_f5_column = -1;

// Runs whenever the form is about to read a key and records how F5 looks on the key line at that
// moment. The column is looked up on the first call, when the form has already put its key line
// up.
void watch_f5() {
  if (g_f5_column < 0) g_f5_column = int(plat::headless_row_bytes(0).find("F5"));
  g_f5_attrs.push_back(plat::headless_attr(0, g_f5_column));
}

}  // namespace

TEST_F(FormTest, BlockedKeyIsDimmedOnItsFieldAndActiveOnTheNext) {
  // The list of blocked keys may name one that the key table lacks: F8 is not loaded by the
  // fixture.
  FieldDef fields[] = {
      {.id = '1', .order = 1, .format = "%-5s", .row = 1, .column = 10, .blocked_keys = "F8 F5"},
      {.id = '2', .order = 2, .format = "%-5s", .row = 2, .column = 10},
      {},
  };
  form_.fields = fields;
  register_key_handler(keys_, kKeyF5, log_key_table);
  g_answer = kFormStay;
  // These globals outlive a test, so they are set back before the hook is used.
  g_f5_attrs.clear();
  g_f5_column = -1;
  set_get_key_hook(watch_f5);
  int beeps = plat::headless_beeps();
  keys({key::kF5, key::kTab, key::kF5, key::kEsc});
  run_form(&form_, '1');
  // The hook is global too and would go on running in later tests.
  set_get_key_hook(nullptr);
  ASSERT_GE(g_f5_attrs.size(), 3u);
  // Entry 0 is taken before the first F5 is read, entry 1 before Tab, and entry 2 before the
  // second F5, when the cursor is already on field 2.
  EXPECT_EQ(g_f5_attrs[0], g_colour_set[kSlotKeyDescription]);   // on field 1: dimmed
  EXPECT_EQ(g_f5_attrs[2], g_colour_set[kSlotKeyLabel]);         // on field 2: active
  EXPECT_EQ(plat::headless_beeps() - beeps, 1);                  // F5 refused on field 1
  EXPECT_EQ(g_log, "table6;");                                   // and answered on field 2
  EXPECT_EQ(find_key_entry(keys_, kKeyF5)->enabled, 1);
}

TEST_F(FormTest, BlockedKeyIsActiveAgainWhenTheFormEnds) {
  FieldDef fields[] = {
      {.id = '1', .order = 1, .format = "%-5s", .row = 1, .column = 10, .blocked_keys = "F5"},
      {},
  };
  form_.fields = fields;
  // Esc comes while the cursor is still on the blocking field, so the end of the run has to lift
  // the block; no move to another field does it.
  keys({key::kEsc});
  run_form(&form_, '1');
  EXPECT_EQ(find_key_entry(keys_, kKeyF5)->enabled, 1);
}

TEST_F(FormTest, DisabledKeyStaysDisabledAfterAFieldThatBlocksIt) {
  FieldDef fields[] = {
      {.id = '1', .order = 1, .format = "%-5s", .row = 1, .column = 10, .blocked_keys = "F5"},
      {.id = '2', .order = 2, .format = "%-5s", .row = 2, .column = 10},
      {},
  };
  form_.fields = fields;
  // Switched off before the run, for a reason of the caller's own. Leaving field 1 must give back
  // the state found on entry, not simply enable the key.
  set_key_state(keys_, kKeyF5, 0);
  keys({key::kTab, key::kEsc});
  run_form(&form_, '1');
  EXPECT_EQ(find_key_entry(keys_, kKeyF5)->enabled, 0);
}

// ---- Choice fields and clicks ---------------------------------------------------

TEST_F(FormTest, ChoiceFieldKeepsItsWordsAndTakesAClick) {
  // A choice value starts with one byte holding the number of the selected word, followed by the
  // words. The literal is split after \x01 because D and e are hex digits and would be read as
  // part of the escape.
  FieldDef fields[] = {
      {.id = '1', .order = 1, .format = "%-5s", .row = 1, .column = 10},
      {.id = 'k', .order = 2, .format = "%-14sm", .value = "\x01" "Detail Summary", .row = 2,
       .column = 10},
      {},
  };
  form_.fields = fields;
  // A click on "Summary" from field 1 moves there; a click on the word
  // selects it; Enter keeps it.
  plat::headless_push_click(window_.top + 2, window_.left + 10, 1);
  // The words start at column 10: "Detail" covers 10 to 15, a blank follows, and "Summary" covers
  // 17 to 23, so 18 lies inside the second word.
  plat::headless_push_click(window_.top + 2, window_.left + 18, 1);
  keys({key::kEnter, key::kEsc});
  run_form(&form_, '1');
  const char* v = GetFldValue(&form_, 'k');
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(choice_current(v), 2);
  // Skips the selection byte: choosing a word changes that byte only and leaves the words as they
  // were.
  EXPECT_EQ(std::string(v + 1), "Detail Summary");
  EXPECT_EQ(screen_at(2, 10, 14), "Detail Summary");
  // The selected word is shown in the window's frame colour, the other one in its interior colour.
  EXPECT_EQ(plat::headless_attr(window_.top + 2, window_.left + 18), window_.frame_attr);
  EXPECT_EQ(plat::headless_attr(window_.top + 2, window_.left + 10), window_.interior_attr);
}

TEST_F(FormTest, ChoiceClickAndShowChoice) {
  // A writable array, because choice_click stores the new selection in its first byte.
  char value[] = "\x01Yes No";
  show_choice(5, 20, 0x07, 0x70, value);
  EXPECT_EQ(plat::headless_row_bytes(5).substr(20, 6), "Yes No");
  EXPECT_EQ(plat::headless_attr(5, 20), 0x70);
  EXPECT_EQ(plat::headless_attr(5, 24), 0x07);
  // Shown from column 20, "Yes" covers 20 to 22 and "No" starts at 24, so this click selects word
  // 2.
  g_mouse.column = 24;
  EXPECT_EQ(choice_click(&form_, 20, value), 1);
  EXPECT_EQ(value[0], 2);
  g_mouse.column = 23;   // the blank between the words
  EXPECT_EQ(choice_click(&form_, 20, value), 0);
}

TEST_F(FormTest, RightClickIsEscape) {
  form_.fields = g_three;
  // Button 2 is the right one. No Esc is queued, so the click alone has to end the run.
  plat::headless_push_click(10, 10, 2);
  EXPECT_EQ(run_form(&form_, '1'), kKeyEsc);
  EXPECT_EQ(plat::headless_keys_left(), 0u);
}

TEST_F(FormTest, KeyLineClickActsAsTheKey) {
  form_.fields = g_three;
  register_key_handler(keys_, kKeyF10, [](const KeyContext&) { return kFormLeave; });
  // The form shows this table on the key line: find where F10 lies.
  show_key_line(keys_);
  int column = int(plat::headless_row_bytes(0).find("F10"));
  // Taken down again so that the form puts up its own key line; only the column is kept.
  hide_key_line();
  // A failed search becomes -1 in the conversion to int, so this also catches a missing F10.
  ASSERT_GT(column, 0);
  plat::headless_push_click(0, column + 1, 1);
  EXPECT_EQ(run_form(&form_, '1'), kKeyF10);
}

// A list a key handler opens over the form: on the screen with its bar and
// without the field's cursor when it first waits for a key; the cursor is
// back once it is closed.
namespace {

// What the hook saw of the list. in_list is set only while the list is waiting for a choice, and
// seen keeps the first look from being overwritten.
struct ListSeen {
  bool in_list = false;
  bool seen = false;
  std::string row;
  uint8_t bar = 0, below = 0;
  bool cursor = true;
};
ListSeen g_list_seen;

void look_at_the_list() {
  ListSeen& s = g_list_seen;
  // The hook also fires when the form itself waits for a key; those calls and any later look at
  // the list are ignored.
  if (!s.in_list || s.seen) return;
  s.seen = true;
  s.row = plat::headless_row_text(9);
  s.bar = plat::headless_attr(9, 32);
  // One row below the first item at the same column: the two attributes differ only if the bar is
  // drawn.
  s.below = plat::headless_attr(10, 32);
  s.cursor = plat::cursor_visible();
}

int open_a_list(const KeyContext&) {
  PickList list;
  for (const char* t : {"Alpha", "Beta", "Gamma"}) pick_list_add(list, t);
  ScopedWindow w;
  // If the window cannot be opened or shown, in_list stays false, nothing is recorded, and the
  // test stops at its check of seen.
  if (open_pick_window(*w, 8, 30, 20, 1, list, nullptr) != 0 || show_window(*w) != 0) return kFormStay;
  int row = 1;
  g_list_seen.in_list = true;
  pick_from_list(*w, list, nullptr, w->interior_attr, 1, nullptr, row);
  g_list_seen.in_list = false;
  return kFormStay;
}

}  // namespace

TEST_F(FormTest, ListFromAKeyHandlerIsDrawnAtOnceWithoutTheCursor) {
  form_.fields = g_three;
  register_key_handler(keys_, kKeyF5, open_a_list);
  g_list_seen = {};
  set_get_key_hook(look_at_the_list);
  // The list takes this Esc and closes, while the form goes on; it is the F10 queued below that
  // ends the run.
  keys({key::kF5, key::kEsc});
  bool cursor_after = false;
  // The handler keeps a reference to a local variable of this test, so it may be called only while
  // the test body runs. It reads the cursor state after the list has closed.
  register_key_handler(keys_, kKeyF10, [&cursor_after](const KeyContext&) {
    cursor_after = plat::cursor_visible();
    return kFormLeave;
  });
  keys({key::kF10});
  run_form(&form_, '1');
  set_get_key_hook(nullptr);
  ASSERT_TRUE(g_list_seen.seen);
  EXPECT_NE(g_list_seen.row.find("Alpha"), std::string::npos) << g_list_seen.row;
  EXPECT_NE(g_list_seen.bar, g_list_seen.below) << "the bar is on the first item";
  EXPECT_FALSE(g_list_seen.cursor);
  EXPECT_TRUE(cursor_after) << "the field's cursor is given back";
}

// ---- Programming errors -------------------------------------------------------------

TEST_F(FormTest, UnknownIdentifierMessages) {
  form_.fields = g_three;
  keys({key::kEsc});
  run_form(&form_, '1');
  struct Case {
    const char* function;
    // Plain function pointers give all five calls one shape; GetFldValue returns a pointer, so its
    // result is folded to 1 or 0.
    int (*call)(Form*);
  } cases[] = {
      {"SetFldValue", [](Form* f) { return SetFldValue(f->head, 'Z', "x"); }},
      {"GetFldValue", [](Form* f) { return GetFldValue(f->head, 'Z') ? 1 : 0; }},
      {"SetFldOff", [](Form* f) { return SetFldOff(f->head, 'Z', kKeyTab); }},
      {"SetFldOn", [](Form* f) { return SetFldOn(f->head, 'Z'); }},
      {"SetupNewForm", [](Form* f) { return SetupNewForm(f, 'Z'); }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    int r = c.call(&form_);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0) << c.function;
    // The whole output is compared, the bell character at its start included, so a second message
    // would fail as well.
    EXPECT_EQ(out, std::string("\a Bad field id Z in ") + c.function + " Function!\n");
  }
  EXPECT_EQ(current_field_id(&form_), '1');   // the form is unchanged

  // Before the first run: the form stays unbuilt, and run_form sets it up.
  reset_form();
  form_.fields = g_three;
  form_.setup = [](Form*) {
    g_log += "setup;";
    return kFormDefault;
  };
  testing::internal::CaptureStdout();
  EXPECT_EQ(SetupNewForm(&form_, 'Z'), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\a Bad field id Z in SetupNewForm Function!\n");
  EXPECT_FALSE(form_.built);
  keys({key::kEsc});
  run_form(&form_, '1');
  // One entry only: the refused SetupNewForm did not reach the setup handler, and the later
  // run_form called it once.
  EXPECT_EQ(g_log, "setup;");
}

TEST_F(FormTest, OutOfMemoryNamesTheConstructor) {
  struct Case {
    // How many allocations succeed before one fails: 0 fails on the head itself, 3 gets past it
    // and fails on a field node.
    int succeed;
    const char* name;
  } cases[] = {{0, "NewFormHead"}, {3, "NewFormNode"}};
  for (const Case& c : cases) {
    reset_form();
    form_.fields = g_three;
    set_form_allocation_failure(c.succeed);
    testing::internal::CaptureStdout();
    int r = run_form(&form_, '1');
    std::string out = testing::internal::GetCapturedStdout();
    // Turned off straight after the run, because the setting is global and would otherwise act on
    // later allocations.
    set_form_allocation_failure(-1);
    EXPECT_EQ(r, kFormFailure);
    EXPECT_EQ(out, std::string("\a Out of memory in ") + c.name + " Function!\n");
    // A list that could be built only in part must not be left in the form.
    EXPECT_EQ(form_.head, nullptr);
  }
  testing::internal::CaptureStdout();
  set_form_allocation_failure(0);
  // Called directly, the function reports under its own name and not as NewFormHead.
  EXPECT_EQ(MakeFormFldList(&form_), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\a Out of memory in MakeFormFldList - Head Function!\n");
}

TEST_F(FormTest, FieldColumnAndLineRowFromTheTable) {
  FieldDef fields[] = {
      {.id = 'a', .order = 1, .format = "%-5s", .column = 12, .line_row = 1},
      {},
  };
  form_.fields = fields;
  // Both lookups work from the field table alone: no run has built this form. An id that is not in
  // the table gives column 0.
  EXPECT_EQ(field_column(&form_, 'a'), 12);
  EXPECT_EQ(line_row(&form_, 'a'), 1);
  EXPECT_EQ(field_column(&form_, 'q'), 0);
}
