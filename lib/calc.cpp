// The pop-up calculator.
#include "lib/calc.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/format.h"
#include "lib/help.h"
#include "lib/keys.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "platform/video.h"

namespace {

// ---- The keypad ----------------------------------------------------------------------

constexpr char kKeyF1Pad = 59;   // the keypad entry of F1 (its scan code)

// `label` holds three visible characters and the terminator; clicked_key relies on that width of
// three cells.
struct PadKey {
  char key;
  uint8_t row, column;
  char label[4];
};

// Rows and columns inside the calculator window; key 0 ends the table.
constexpr PadKey kKeypad[] = {
    {'7', 5, 1, " 7 "},  {'8', 5, 5, " 8 "},  {'9', 5, 9, " 9 "},  {'/', 5, 13, " / "},
    {'\\', 5, 17, "+\\-"}, {'S', 5, 21, "Sqr"}, {'4', 7, 1, " 4 "},  {'5', 7, 5, " 5 "},
    {'6', 7, 9, " 6 "},  {'*', 7, 13, " * "}, {kKeyF1Pad, 7, 17, "F1 "}, {'E', 7, 21, "Exp"},
    {'1', 9, 1, " 1 "},  {'2', 9, 5, " 2 "},  {'3', 9, 9, " 3 "},  {'-', 9, 13, " - "},
    {'P', 9, 17, " P "}, {'M', 9, 21, "Mem"}, {'0', 11, 1, " 0 "}, {'.', 11, 5, " . "},
    {'=', 11, 9, " = "}, {'+', 11, 13, " + "}, {'F', 11, 17, "Fmt"}, {'C', 11, 21, "Clr"},
    {0, 0, 0, ""},
};

constexpr int kEntryMax = 16;
// The display starts at column 6 because draw_box spends columns 1 to 5 on its border, the three
// operator cells and the divider; its 18 cells hold a sign, up to 16 characters and a blank. The
// width is repeated as a number in draw_box.
constexpr int kDisplayRow = 2, kDisplayColumn = 6, kDisplayWidth = 18;
constexpr int kSignificantDigits = 8;
constexpr uint8_t kSlotLabels = 4, kSlotDisplay = 7;

// ---- State -------------------------------------------------------------------------------

struct State {
  std::string entry;            // digits and "." as typed
  char sign = ' ';              // ' ' or '-'
  bool entry_is_value = false;  // the entry holds a result (S, M) instead of typed text
  // Valid only while entry_is_value is set; it carries its own sign, so `sign` is then ignored.
  double entry_value = 0;
  double accumulator = 0;
  char pending = 0;             // + - * / E =, or 0
  // Lets type_digit see that the key before was "="; Backspace leaves it as it was.
  char last_key = 0;
  double memory = 0;
  bool significant = false;     // 8 significant digits instead of fixed decimals
  int row = kCalcFirstRow, column = kCalcFirstColumn;
};

// Kept between calls, so an unfinished calculation, the memory and the window position are there
// again at the next opening.
State g_state;
CalculatorFormAccess g_access;

// The field the calculator was opened from.
struct Field {
  Form* form = nullptr;
  bool numeric = false;
  int digits = 12;
  int decimals = 0;
  bool is_unsigned = false;
};

bool entry_empty(const State& s) { return !s.entry_is_value && s.entry.empty(); }

double entry_number(const State& s) {
  if (s.entry_is_value) return s.entry_value;
  double v = std::strtod(s.entry.c_str(), nullptr);
  return s.sign == '-' ? -v : v;
}

void clear_entry(State& s) {
  s.entry.clear();
  s.sign = ' ';
  s.entry_is_value = false;
  s.entry_value = 0;
}

// Memory, display mode, last key and window position survive this.
void clear_all(State& s) {
  clear_entry(s);
  s.accumulator = 0;
  s.pending = 0;
}

// The value the display shows and "P" posts.
double shown_value(const State& s) { return entry_empty(s) ? s.accumulator : entry_number(s); }

double apply(char op, double a, double b) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/': return b == 0 ? NAN : a / b;   // shows " ERROR "
    case 'E': return std::pow(a, b);
    // Reached with "=": a number entered after a result replaces it instead of being combined with
    // it.
    default: return b;
  }
}

// True for NaN and infinities too. 0 also counts as out of range, so value_text has to test for it
// first.
bool out_of_range(double v) {
  double m = std::fabs(v);
  return !std::isfinite(v) || m < 1e-99 || m >= 1e99;
}

// The text of a value without its sign, at most 16 characters.
std::string value_text(double v, const Field& field, bool significant) {
  if (v == 0) return "0";
  if (out_of_range(v)) return " ERROR ";
  double m = std::fabs(v);
  char buffer[400];
  if (!significant) {
    if (field.numeric) std::snprintf(buffer, sizeof buffer, "%.*f", field.decimals, m);
    else std::snprintf(buffer, sizeof buffer, "%f", m);
    // Cutting a fixed text that is too long would show a wrong number:
    // such a value is shown with significant digits instead.
    if (std::string(buffer).size() <= size_t(kEntryMax)) return buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%.*g", kSignificantDigits, m);
  std::string text = buffer;
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.size() > size_t(kEntryMax)) text.resize(kEntryMax);
  return text;
}

// ---- Drawing ------------------------------------------------------------------------------

const PadKey* pad_key(char key) {
  for (const PadKey* k = kKeypad; k->key; ++k)
    if (k->key == key) return k;
  // Also the answer for key 0, which is how calculator() finds that no key is highlighted yet.
  return nullptr;
}

void draw_key(Window& w, const PadKey& k, bool highlighted) {
  write_in_window(w, k.label, k.row, k.column,
                  g_colour_set[highlighted ? kSlotDisplay : kSlotLabels]);
}

void draw_display(Window& w, const State& s, const Field& field) {
  uint8_t attribute = g_colour_set[kSlotDisplay];
  std::string text;
  if (!s.entry_is_value && !s.entry.empty()) {
    text = std::string(1, s.sign) + s.entry;
  } else {
    double v = shown_value(s);
    std::string digits = value_text(v, field, s.significant);
    text = std::string(1, v < 0 && !out_of_range(v) ? '-' : ' ') + digits;
  }
  // The blanks wipe what a longer earlier text left in the cells.
  text.resize(kDisplayWidth, ' ');
  write_in_window(w, text, kDisplayRow, kDisplayColumn, attribute);
  char op[4] = {' ', s.pending && s.pending != '=' ? s.pending : ' ', ' ', 0};
  write_in_window(w, op, kDisplayRow, 2, g_colour_set[kSlotLabels]);
}

// Blanks the operator and display cells as well as drawing the lines, so it has to run before
// draw_display.
void draw_box(Window& w) {
  uint8_t a = w.interior_attr;
  std::string top = "\xDA\xC4\xC4\xC4\xC2" + std::string(18, '\xC4') + "\xBF";
  std::string middle = "\xB3   \xB3" + std::string(18, ' ') + "\xB3";
  std::string bottom = "\xC0\xC4\xC4\xC4\xC1" + std::string(18, '\xC4') + "\xD9";
  write_in_window(w, top, 1, 1, a);
  write_in_window(w, middle, 2, 1, a);
  write_in_window(w, bottom, 3, 1, a);
}

// Draws everything from the state, which lets calculator() move the window by closing it and
// calling this again with the same `highlighted`. Returns 1 when the window can't be opened.
int open_calculator_window(ScopedWindow& window, const State& s, const Field& field,
                           char highlighted) {
  if (window.open(2, s.row, s.column, s.row + kCalcHeight, s.column + kCalcWidth, kBoxSingle, 1,
                  ' ', " Calculator ") != 0)
    return 1;
  Window& w = *window;
  for (const PadKey* k = kKeypad; k->key; ++k) draw_key(w, *k, k->key == highlighted);
  draw_box(w);
  draw_display(w, s, field);
  show_window(w);
  return 0;
}

// ---- Keys -------------------------------------------------------------------------------------

// The keypad character of a key code, or 0.
char key_character(int key) {
  if (key == kKeyEnter) return '=';
  if (key == kKeyGreyPlus) return '+';
  if (key == kKeyF1 || key == kKeyShiftF1) return kKeyF1Pad;
  if (key == kKeySpace) return 'C';
  if (key > 0 && key < 256) {
    char c = char(std::toupper(key));
    // 59 is also the character ";", so without this test a typed semicolon would act as F1.
    if (c != kKeyF1Pad && pad_key(c)) return c;
  }
  return 0;
}

// The keypad key under a left click, or 0.
char clicked_key(const Window& w) {
  // Screen position to window position, the terms kKeypad uses: with w.left at 21, a click in
  // column 27 gives 6, which falls in the "8" key's cells 5 to 7. The blank column between two
  // labels hits nothing.
  int row = g_mouse.row - w.top, column = g_mouse.column - w.left;
  for (const PadKey* k = kKeypad; k->key; ++k)
    if (row == k->row && column >= k->column && column < k->column + 3) return k->key;
  return 0;
}

void bell() { plat::beep(); }

void type_digit(State& s, char c) {
  // A digit after "=" starts a new calculation: after 2 + 3 = the 5 is dropped, not extended.
  if (s.last_key == '=') clear_all(s);
  if (s.entry_is_value) clear_entry(s);
  if (c == '.' && s.entry.find('.') != std::string::npos) return bell();
  if (s.entry == "0" && c != '.') s.entry.clear();   // no leading zeros
  if (int(s.entry.size()) >= kEntryMax) return bell();
  s.entry.push_back(c);
}

// Works strictly left to right, without precedence: 2 + 3 * 4 = stores 2 at "+", makes 5 at "*"
// and 20 at "=". With an empty entry only the pending operator changes, so pressing "*" after "+"
// corrects the choice.
void operate(State& s, char op) {
  if (!entry_empty(s)) {
    double v = entry_number(s);
    s.accumulator = s.pending ? apply(s.pending, s.accumulator, v) : v;
    clear_entry(s);
  }
  s.pending = op;
  if (op == '=') s.memory = s.accumulator;
}

// Takes the entry if there is one, otherwise the accumulator, and leaves the pending operator: 9 +
// 16 S = gives 13.
void square_root(State& s) {
  if (entry_empty(s)) {
    s.accumulator = std::sqrt(std::fabs(s.accumulator));
    return;
  }
  double v = std::sqrt(std::fabs(entry_number(s)));
  clear_entry(s);
  s.entry_is_value = true;
  s.entry_value = v;
}

void change_sign(State& s) {
  if (entry_empty(s)) s.accumulator = -s.accumulator;
  else if (s.entry_is_value) s.entry_value = -s.entry_value;
  else s.sign = s.sign == '-' ? ' ' : '-';
}

// "P": 1 when the value was posted (the calculator then closes).
int post_value(const State& s, const Field& field) {
  if (!field.numeric || !field.form || !g_access.set_current_field_value) {
    show_message(Res(933));
    return 0;
  }
  // A pending operator isn't applied: after 2 + 3 it is 3 that is posted, not 5.
  double v = shown_value(s);
  if (!std::isfinite(v) || std::fabs(v) >= 1e99) {
    show_message(Res(934));
    return 0;
  }
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", field.decimals, v);
  // Counted on the rounded text, since rounding can add a digit: 99.999 with two decimals becomes
  // "100.00".
  if (integer_digits(text) > field.digits) {
    show_message(Res(934));
    return 0;
  }
  // A value that rounds to zero may still print a minus: -0.001 with two decimals is "-0.00". It
  // counts as not negative here, so an unsigned field is not refused, and the text is then
  // rewritten without the sign.
  bool negative = text[0] == '-' && std::strtod(text, nullptr) != 0;
  if (negative && field.is_unsigned) {
    show_message(Res(935));
    return 0;
  }
  if (text[0] == '-' && !negative) std::snprintf(text, sizeof text, "%.*f", field.decimals, 0.0);
  if (!g_access.set_current_field_value(field.form, text)) return 0;
  return 1;
}

// A null form, a missing hook, an empty format, a non-numeric one or a picture leaves `numeric`
// false, and post_value then refuses. For width 9 with 2 decimals the field takes 6 integer
// digits.
Field field_of(Form* form) {
  Field field;
  field.form = form;
  if (!form || !g_access.current_field_format) return field;
  const char* format = g_access.current_field_format(form);
  if (!format || !*format) return field;
  FieldFormat f;
  parse_format(format, f);
  if (!f.numeric || f.picture) return field;
  field.numeric = true;
  field.decimals = f.decimals;
  // Integer digits: the width less the decimals and one place (the point,
  // or the sign of a whole number).
  field.digits = std::max(0, f.width - f.decimals - 1);
  field.is_unsigned = !f.is_signed;
  return field;
}

// True means the key was an arrow, even when the step was refused. A step past a limit is dropped
// whole, not shortened: from the first row 6 the window goes down to 8, and the next step to 10 is
// refused.
bool move_window(State& s, int key) {
  int row = s.row, column = s.column;
  if (key == kKeyUp) row -= 2;
  else if (key == kKeyDown) row += 2;
  else if (key == kKeyLeft) column -= 4;
  else if (key == kKeyRight) column += 4;
  else return false;
  if (row < 0 || row > kCalcMaxRow || column < kCalcMinColumn || column > kCalcMaxColumn) {
    bell();
    return true;
  }
  s.row = row;
  s.column = column;
  return true;
}

}  // namespace

// Modal loop: a left click is first turned into the key it stands for, then mouse and keyboard
// share one path through key_character, the state functions and draw_display.
int calculator(Form* form) {
  State& s = g_state;
  Field field = field_of(form);
  ScopedWindow window;
  char highlighted = 0;
  if (open_calculator_window(window, s, field, highlighted) != 0) return 29000;
  int result = 29000;
  for (;;) {
    int key = get_key(false, true);
    if (key == kKeyMouse) {
      if (g_mouse.buttons == kButtonRight) break;
      if (g_mouse.buttons != kButtonLeft) continue;
      char c = clicked_key(*window);
      if (!c) continue;
      // kKeyF1Pad would be read by key_character as a semicolon and refused, so the real F1 code
      // is passed on.
      key = c == kKeyF1Pad ? kKeyF1 : c;
    }
    if (key == kKeyEsc) break;
    if (key == kKeyUp || key == kKeyDown || key == kKeyLeft || key == kKeyRight) {
      int row = s.row, column = s.column;
      move_window(s, key);
      if (row != s.row || column != s.column) {
        window.close();
        if (open_calculator_window(window, s, field, highlighted) != 0) return 29000;
      }
      continue;
    }
    // Backspace has no label on the keypad; with c at 0 it leaves the highlight and last_key
    // alone.
    char c = key == kKeyBackspace ? 0 : key_character(key);
    if (key != kKeyBackspace && !c) {
      bell();
      continue;
    }
    if (c) {
      if (const PadKey* old = pad_key(highlighted)) draw_key(*window, *old, false);
      highlighted = c;
      draw_key(*window, *pad_key(c), true);
    }
    if (key == kKeyBackspace) {
      if (s.entry_is_value) clear_entry(s);
      else if (!s.entry.empty()) s.entry.pop_back();
    } else if (c == kKeyF1Pad) {
      help_key(kKeyF1, HelpTopic(453), nullptr);
    } else if ((c >= '0' && c <= '9') || c == '.') {
      type_digit(s, c);
    } else if (c == '\\') {
      change_sign(s);
    } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == 'E' || c == '=') {
      operate(s, c);
    } else if (c == 'S') {
      square_root(s);
    } else if (c == 'M') {
      clear_entry(s);
      s.entry_is_value = true;
      s.entry_value = s.memory;
    } else if (c == 'F') {
      s.significant = !s.significant;
    } else if (c == 'C') {
      clear_all(s);
    } else if (c == 'P') {
      if (post_value(s, field)) {
        window.close();
        if (g_access.show_form_values) g_access.show_form_values(field.form);
        s.last_key = 'P';
        return 29007;
      }
    }
    // Set after the key is handled, because type_digit must still see the key before it.
    if (c) s.last_key = c;
    draw_display(*window, s, field);
  }
  return result;
}

int calculator_key_handler(const KeyContext& context) { return calculator(context.form); }

void set_calculator_form_access(const CalculatorFormAccess& access) { g_access = access; }

void calculator_position(int& row, int& column) {
  row = g_state.row;
  column = g_state.column;
}

void reset_calculator() { g_state = State{}; }
