// The pop-up calculator (Shift-F2): double-precision arithmetic over any
// screen, moved with the arrow keys, posting its result into the numeric
// field the cursor was on.
//
// Keys: digits and "." build the entry (16 characters at most); Backspace
// takes the last one back; "\" changes the sign; + - * / E (power) and =
// or Enter apply the pending operator; S square root of the absolute value;
// M recalls the last result of "="; F switches between fixed decimals and
// 8 significant digits; C or the space bar clear; P posts into the field;
// F1 help topic 453; Esc (or a right click) closes. A left click on a
// key's label acts as that key.
#pragma once

struct Form;         // lib/forms.h
struct KeyContext;   // lib/keys.h

// Window position at first (kept between uses) and the limits of a move.
constexpr int kCalcFirstRow = 6, kCalcFirstColumn = 21;
constexpr int kCalcMaxRow = 9;
constexpr int kCalcMinColumn = 4, kCalcMaxColumn = 51;
constexpr int kCalcHeight = 13, kCalcWidth = 26;   // bottom = row + 13, right = column + 26

// Runs the calculator over the screen. form: the form whose current field
// may receive the result, or null. 29000 when left with Esc, 29007 after a
// value was posted.
int calculator(Form* form);

// The key-table handler for Shift-F2 (installed by install_help_keys,
// lib/help.h): the form in the context, when a form dispatched the key.
int calculator_key_handler(const KeyContext& context);

// How the calculator reaches into a form. The forms engine, which owns the
// form object, installs these once; until it does (or for a null form) the
// calculator runs without a field and "P" answers message 933.
struct CalculatorFormAccess {
  // The format of the form's current field (null or "" when none).
  const char* (*current_field_format)(Form* form) = nullptr;
  // SetFldValue on the current field: 1, or 0 when it failed.
  int (*set_current_field_value)(Form* form, const char* text) = nullptr;
  // Shows the form's values again.
  void (*show_form_values)(Form* form) = nullptr;
};
void set_calculator_form_access(const CalculatorFormAccess& access);

// The calculator's remembered state, for tests: the window's position, and
// a reset to the state of a fresh start (position, memory, display mode).
void calculator_position(int& row, int& column);
void reset_calculator();
