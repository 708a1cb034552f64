// Field formats and the field editor.
//
// Every value a user sees or types is shown and edited through a format
// string. Two kinds:
//   printf-style  [prefix]%[-]W[.D]conv[suffix]   e.g. "%-14sC", "%11.4fF",
//                 "%-3ud", "%6ld", "%-9sm"
//   picture       position by position: picture letters n a c C p P stand
//                 for one typed character, anything else is a literal
//                 ("nn/nn/nn", "(nnn) nnn-nnnn", "CCCCCCCCCC").
//
// Values travel as text: a text field's value is the string itself, a
// numeric field's value is the number in decimal digits, a picture value
// holds its literals in place, and a choice value is one byte with the
// number of the current choice (1 = first) followed by the choice words
// separated by blanks.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct Window;   // lib/screen.h

// ---- The format language ----------------------------------------------

// A format taken apart.
struct FieldFormat {
    bool picture = false;      // picture format (no '%')
    std::string prefix;        // literal text before '%'
    std::string pattern;       // picture formats: the picture itself
    bool left = false;         // '-' given: left-aligned
    int width = 0;             // W
    int decimals = 0;          // D
    bool numeric = false;      // one of d i u f in the conversion
    bool is_signed = false;    // numeric without 'u'
    char value_type = 's';     // 'l' (has 'l'), 'f' (has 'f'), 'i', or 's' for text
    char letter = 'c';         // text formats: the picture letter of every position
    bool choice = false;       // suffix 'm'
    bool floating = false;     // suffix 'F': missing decimals shown blank
    bool hidden = false;       // picture letter P: password entry
};

// Parses a format; always fills `out` (an unreadable printf-style format
// becomes a text format of its width). Returns 0, or 1 when the format
// could not be read as written.
int parse_format(std::string_view format, FieldFormat& out);

// `picture letter`: whether c is one of c C n p P a.
bool picture_letter(char c);

// `edit mask`: prefix + W picture letters (text), or prefix + sign
// position "c" (signed) + integer "n"s + "." + D "n"s (numeric);
// a picture format is its own mask.
std::string edit_mask(std::string_view format);

// `display width`: W + prefix length (+1 for a signed numeric format);
// the picture's length for a picture format. A field buffer holds
// display_width + 1 bytes.
int display_width(std::string_view format);

// `field is empty`: every character blank or equal to the mask's literal
// at that position (positions past the end of value count as blank).
bool field_is_empty(std::string_view value, std::string_view mask);

// `format number`: the display string of a numeric field, exactly
// display_width(format) characters. alignment 1 right, -1 left, 0 from
// the format. With blank_zero_decimals and no digit 1..9 among the
// decimals, the decimal part is a single blank. A number whose integer
// digits do not fit the format is shown as '*' in every number position
// (never cut).
std::string format_number(std::string_view format, std::string_view number,
                          char decimal_char = '.', int alignment = 0,
                          bool blank_zero_decimals = false);

// Number of integer digits in a number text (leading zeros not counted)
// and the number of integer digits a numeric format allows.
int integer_digits(std::string_view number);
int format_integer_digits(std::string_view format);

// Whether a display format is numeric (a printf-style format with d, i, u
// or f) or a date picture (third and sixth characters equal, '/' or '-').
bool format_is_numeric(std::string_view format);
bool format_is_date(std::string_view format);
// A format holding the capital F: an amount column.
bool format_is_amount(std::string_view format);

// ---- Showing a value ----------------------------------------------------

// Empty styles of display_field.
constexpr int kEmptyBlank = 0;    // the whole width blank
constexpr int kEmptyDots = 1;     // picture positions as the dot 250, literals stay
constexpr int kEmptySpaces = 2;   // picture positions blank, literals stay

// `display field`: writes a value through its format into a window (row
// and column inside the window, as write_in_window counts them); with a
// null window, row and column are screen positions. Numeric values are
// formatted with format_number; a choice value shows its current word;
// a hidden (P) value never shows its text.
void display_field(Window* window, std::string_view value, int row, int column,
                   int attribute, std::string_view format, int empty_style);

// The text display_field writes (display_width characters; code page 437).
std::string field_display_text(std::string_view value, std::string_view format,
                               int empty_style);

// ---- Choice values --------------------------------------------------------

// Builds a choice value: current choice number, then the words.
std::string make_choice_value(int current, std::string_view words);
int choice_current(std::string_view value);          // byte 0 (1 = first)
int choice_count(std::string_view value);            // number of words
std::string choice_word(std::string_view value, int number);  // 1-based

// ---- The field editor -----------------------------------------------------

constexpr int kMaxEditLength = 80;
constexpr int kMaxEditNesting = 15;

// `edit field`: edits the value at the current cursor position.
//   value      the field buffer (at least display_width(format) + 1 bytes;
//              the edit never writes past the span)
//   exit_keys  zero-terminated key codes that end the edit (13 Enter and
//              1092 F10 always do); may be null
//   continue_flag  0 starts from the value; 1 keeps the previous buffer
//              and cursor (after an error message on the same field)
//   choice_attr    choice fields: low byte is the attribute of the words
//              not selected; negative: the cursor starts after the last
//              non-blank picture position
// Returns the key that ended the edit: 27 for Esc and a right click (value
// unchanged), an Alt key's code (value unchanged), 32000 for a click
// outside the field, 13, 1092 or an exit key (value stored).
int edit_field(std::span<char> value, std::string_view format,
               const int* exit_keys, int continue_flag, int choice_attr);
// The same for a buffer of display_width(format) + 1 bytes.
int edit_field(char* value, std::string_view format, const int* exit_keys,
               int continue_flag, int choice_attr);

// Nested editing: save the editor's state before an edit that runs inside
// another (a pop-up, a lookup, the F4 window) and restore it after. Up to
// 15 levels; a sixteenth save returns 1 and the nested edit runs without
// saving (the matching restore then does nothing). 0 on success.
int save_edit_state();
int restore_edit_state();
int edit_state_depth();

// Saves on construction, restores on destruction.
struct EditStateGuard {
    EditStateGuard() { save_edit_state(); }
    ~EditStateGuard() { restore_edit_state(); }
    EditStateGuard(const EditStateGuard&) = delete;
    EditStateGuard& operator=(const EditStateGuard&) = delete;
};

// ---- Number helpers ---------------------------------------------------------

bool counts_as_zero(double& x);          // |x| < 0.001 or x > 999999999: x set to 0
double safe_divide(double a, double b);  // a / b, or 0 when b counts as zero
double round_to(double x, int n);        // half away from zero, n decimals
double power_of_ten(int n);              // 10^n, exact for 0..22
double cut_to(double x, int n);          // x with six decimals, cut after n
bool amounts_equal(double a, double b);  // |a - b| < 0.009
std::string number_text(double x, int n);   // x printed with n decimals

// ---- Text helpers -------------------------------------------------------------

// `trim`: mode 1 removes leading blanks, 2 trailing, 3 both, 4 closes up
// the blanks between words (one blank left between them).
std::string trim(std::string_view text, int mode);
// `blank fill`: blanks in every byte but the last, which becomes 0.
void blank_fill(std::span<char> buffer);
bool is_blank(std::string_view text);
std::string upper_case(std::string_view text);
// The two texts are the same when letters are compared without case.
bool same_text_ignoring_case(std::string_view a, std::string_view b);
// `pad to`: text padded with blanks (or cut) to length - 1 characters.
std::string pad_to(std::string_view text, int length);
// `tidy`: flags 1 remove leading blanks, 2 close up inner blanks (none
// left between the words), 4 remove trailing blanks; an all-blank text
// becomes empty.
std::string tidy(int flags, std::string_view text);
// `centre`: text centred in width characters (cut when longer).
std::string centre(std::string_view text, int width);

// Copies text into a C buffer, always terminated; returns false when it
// had to cut.
bool copy_text(std::span<char> buffer, std::string_view text);

// A whole number with a comma between groups of three digits ("1,234,567").
std::string with_thousands(int64_t value);
