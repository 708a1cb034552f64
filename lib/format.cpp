// The format language, showing values through formats, and the number and
// text helpers. The line editor is in fieldedit.cpp.
#include "lib/format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>


namespace {

// Plain ASCII range test, so the result does not depend on the locale and a negative char simply
// fails it.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The parts of a number text.
struct NumberParts {
    bool negative = false;
    // A value below one, such as "0.75" or ".75", has "0" here; integer_digits turns that into a
    // count of 0.
    std::string integer;    // without leading zeros, "0" when none
    std::string decimals;   // as written
};

// Takes a number text apart leniently: a minus counts wherever it stands, the first '.' or
// decimal_char splits the number, and other characters are skipped. "1,234.50-" with '.' gives
// integer "1234", decimals "50" and negative. With ',' as decimal_char the comma would split it
// instead, leaving "1" and "23450".
NumberParts split_number(std::string_view text, char decimal_char) {
    NumberParts parts;
    bool minus = false;
    bool point = false;
    for (char c : text) {
        if (c == '-') {
            minus = true;
        } else if (!point && (c == '.' || c == decimal_char)) {
            point = true;
        } else if (is_digit(c)) {
            (point ? parts.decimals : parts.integer) += c;
        }
    }
    // "007" becomes "7"; "", "0" and "000" find no other digit and become "0".
    size_t first = parts.integer.find_first_not_of('0');
    parts.integer = first == std::string::npos ? "0" : parts.integer.substr(first);
    bool non_zero = parts.integer != "0" ||
                    parts.decimals.find_first_not_of('0') != std::string::npos;
    // A zero loses its minus, so "-0.00" is shown without a sign.
    parts.negative = minus && non_zero;
    return parts;
}

}  // namespace

// ---- The format language ------------------------------------------------

bool picture_letter(char c) {
    return c == 'c' || c == 'C' || c == 'n' || c == 'p' || c == 'P' || c == 'a';
}

int parse_format(std::string_view format, FieldFormat& out) {
    // Start from the defaults, so that a reused struct keeps nothing of the format parsed before.
    out = FieldFormat{};
    size_t percent = format.find('%');
    if (percent == std::string_view::npos) {
        out.picture = true;
        out.pattern = std::string(format);
        out.width = static_cast<int>(format.size());
        out.letter = 0;
        // A picture of P positions only is a password entry.
        bool any_letter = false, all_p = true;
        // any_letter is needed as well, because a picture of literals only would otherwise pass as
        // all P and be hidden.
        for (char c : format) {
            if (picture_letter(c)) {
                any_letter = true;
                if (c != 'P') all_p = false;
            }
        }
        out.hidden = any_letter && all_p;
        return 0;
    }
    out.prefix = std::string(format.substr(0, percent));
    size_t i = percent + 1;
    if (i < format.size() && format[i] == '-') {
        out.left = true;
        ++i;
    }
    int width = 0;
    // The limit of 1000 ends the loop after at most four significant digits, so a long run of
    // digits cannot overflow the int. The width is cut to kMaxEditLength below.
    while (i < format.size() && is_digit(format[i]) && width < 1000)
        width = width * 10 + (format[i++] - '0');
    int decimals = 0;
    if (i < format.size() && format[i] == '.') {
        ++i;
        while (i < format.size() && is_digit(format[i]) && decimals < 1000)
            decimals = decimals * 10 + (format[i++] - '0');
    }
    out.width = std::min(width, kMaxEditLength);
    std::string_view rest = format.substr(i);
    size_t s = rest.find('s');
    size_t num = rest.find_first_of("diuf");
    // The conversion that comes first decides, because letters after it belong to the suffix. In
    // "%-14sC" the 's' makes it text with suffix "C"; in "%-3ud" no 's' is found and the format is
    // numeric.
    if (s != std::string_view::npos && (num == std::string_view::npos || s < num)) {
        std::string_view suffix = rest.substr(s + 1);
        out.letter = 'c';
        // The first picture letter of the suffix fills the positions. Without one the letter stays
        // 'c'.
        for (char c : suffix) {
            if (picture_letter(c)) {
                out.letter = c;
                break;
            }
        }
        out.choice = suffix.find('m') != std::string_view::npos;
        out.hidden = out.letter == 'P' && !out.choice;
        return 0;
    }
    if (num == std::string_view::npos) {
        out.letter = 'c';   // no conversion: treat it as plain text
        return 1;
    }
    out.numeric = true;
    out.letter = 'n';
    // A 'u' anywhere after the width removes the sign position that edit_mask and display_width
    // add for signed formats.
    out.is_signed = rest.find('u') == std::string_view::npos;
    // 'l' is tested before 'f', and only the lower-case 'f' counts here; the capital 'F' is the
    // separate flag below.
    out.value_type = rest.find('l') != std::string_view::npos   ? 'l'
                     : rest.find('f') != std::string_view::npos ? 'f'
                                                                : 'i';
    out.floating = rest.find('F') != std::string_view::npos;
    // Decimals need room for the point.
    out.decimals = std::min(decimals, std::max(0, out.width - 1));
    return 0;
}

// The mask has as many characters as display_width reports, so that positions in mask and value
// match. "%6.2f" gives "c" + "nnn" + "." + "nn", which is 7 characters: W plus the sign position.
std::string edit_mask(std::string_view format) {
    FieldFormat f;
    parse_format(format, f);
    if (f.picture) return f.pattern;
    std::string mask = f.prefix;
    if (!f.numeric) return mask + std::string(f.width, f.letter);
    if (f.is_signed) mask += 'c';
    if (f.decimals > 0) {
        mask += std::string(f.width - f.decimals - 1, 'n');
        mask += '.';
        mask += std::string(f.decimals, 'n');
    } else {
        mask += std::string(f.width, 'n');
    }
    return mask;
}

// Must stay in step with edit_mask, because field buffers and padding are sized from this number.
int display_width(std::string_view format) {
    FieldFormat f;
    parse_format(format, f);
    if (f.picture) return f.width;
    return f.width + static_cast<int>(f.prefix.size()) + (f.numeric && f.is_signed ? 1 : 0);
}

// With the mask "nn/nn/nn" the value "  /  /  " is empty, but a '0' or a '/' in another position
// is content. A zero byte ends the value.
bool field_is_empty(std::string_view value, std::string_view mask) {
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\0') break;
        if (c == ' ') continue;
        if (i < mask.size() && !picture_letter(mask[i]) && c == mask[i]) continue;
        return false;
    }
    return true;
}

// "0012.5" counts 2 digits and "0.75" counts 0, because a lone zero takes no integer place.
int integer_digits(std::string_view number) {
    std::string integer = split_number(number, '.').integer;
    return integer == "0" ? 0 : static_cast<int>(integer.size());
}

// One position goes to the point when there are decimals: "%11.4f" leaves 11 - 4 - 1 = 6. The sign
// position is not counted.
int format_integer_digits(std::string_view format) {
    FieldFormat f;
    parse_format(format, f);
    return f.decimals > 0 ? f.width - f.decimals - 1 : f.width;
}

// The body is built first and then padded into the room left after the prefix. "%6.2f" with
// "-12.5" has room 7 and body "-12.50", so right alignment gives " -12.50".
std::string format_number(std::string_view format, std::string_view number, char decimal_char,
                          int alignment, bool blank_zero_decimals) {
    FieldFormat f;
    parse_format(format, f);
    int width = display_width(format);
    int room = width - static_cast<int>(f.prefix.size());
    // A value that already carries the prefix loses it here, otherwise digits or a minus in the
    // prefix would be read as part of the number.
    if (!f.prefix.empty() && number.substr(0, f.prefix.size()) == f.prefix)
        number.remove_prefix(f.prefix.size());
    NumberParts parts = split_number(number, decimal_char);

    std::string decimal_part;
    if (f.decimals > 0) {
        // Surplus decimals are cut and not rounded: "1.239" with two decimals shows "1.23".
        std::string digits = parts.decimals.substr(0, f.decimals);
        bool any_non_zero = digits.find_first_not_of('0') != std::string::npos;
        if (blank_zero_decimals && !any_non_zero) {
            // The single blank replaces point and decimals together, so the body becomes shorter
            // and the padding below makes up the rest.
            decimal_part = " ";
        } else if (f.floating) {
            // Only the decimals the value has; the further places stay blank
            // (the point stays, so that the points of a column line up).
            size_t last = digits.find_last_not_of('0');
            digits = last == std::string::npos ? "" : digits.substr(0, last + 1);
            // "2.5" with four decimals gives ".5" and three blanks; a whole number gives the point
            // and four blanks.
            decimal_part = decimal_char + digits + std::string(f.decimals - digits.size(), ' ');
        } else {
            digits.resize(f.decimals, '0');
            decimal_part = decimal_char + digits;
        }
    }
    std::string body = (parts.negative ? "-" : "") + parts.integer + decimal_part;
    int body_length = static_cast<int>(body.size());
    // The sign position counts as room, so a positive number may use it for one more digit. Only a
    // body longer than the whole room becomes asterisks.
    if (body_length > room) return f.prefix + std::string(std::max(room, 0), '*');
    // A nonzero alignment overrides the '-' of the format.
    bool left = alignment < 0 || (alignment == 0 && f.left);
    std::string pad(room - body_length, ' ');
    return f.prefix + (left ? body + pad : pad + body);
}

// ---- Choice values --------------------------------------------------------

std::string make_choice_value(int current, std::string_view words) {
    // The number byte must not be 0, because field_display_text ends a value at its first zero
    // byte. A current of 0 becomes 1.
    std::string value(1, static_cast<char>(std::clamp(current, 1, 255)));
    value += words;
    return value;
}

namespace {
// A word's place, counted from the character after the number byte.
struct WordSpan {
    size_t start, length;
};
// Starts at index 1 to skip the number byte, which could itself equal a blank (choice 32). Number
// byte 2 followed by "Yes No" gives the spans {0, 3} and {4, 2}.
std::vector<WordSpan> choice_words(std::string_view value) {
    std::vector<WordSpan> words;
    for (size_t i = 1; i < value.size() && value[i] != '\0';) {
        if (value[i] == ' ') {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < value.size() && value[i] != ' ' && value[i] != '\0') ++i;
        words.push_back({start - 1, i - start});
    }
    return words;
}
}  // namespace

int choice_current(std::string_view value) {
    return value.empty() ? 0 : static_cast<unsigned char>(value[0]);
}

int choice_count(std::string_view value) { return static_cast<int>(choice_words(value).size()); }

// Numbers outside 1 to the word count give an empty text, so a stale choice number shows as
// blanks.
std::string choice_word(std::string_view value, int number) {
    auto words = choice_words(value);
    if (number < 1 || number > static_cast<int>(words.size())) return "";
    return std::string(value.substr(words[number - 1].start + 1, words[number - 1].length));
}

// ---- Showing a value ----------------------------------------------------

std::string field_display_text(std::string_view value, std::string_view format, int empty_style) {
    FieldFormat f;
    parse_format(format, f);
    int width = display_width(format);
    // The value may be a whole field buffer; what follows its terminator is not part of the value.
    size_t end = value.find('\0');
    if (end != std::string_view::npos) value = value.substr(0, end);

    if (f.choice) {
        std::string word = value.empty() ? "" : choice_word(value, choice_current(value));
        // pad_to yields one character less than its length argument, hence the + 1 for exactly
        // width characters.
        return pad_to(word, width + 1);
    }
    std::string mask = edit_mask(format);
    if (field_is_empty(value, mask)) {
        // kEmptyBlank, and any unknown style, also drops the literals of the mask.
        if (empty_style != kEmptyDots && empty_style != kEmptySpaces) return std::string(width, ' ');
        std::string text = mask;
        for (char& c : text)
            if (picture_letter(c)) c = empty_style == kEmptyDots ? '\xFA' : ' ';
        text.resize(width, ' ');
        return text;
    }
    if (f.numeric) return format_number(format, value, '.', 0, false);
    // The cut to width also keeps the padding length below from going negative.
    std::string text(value.substr(0, std::min<size_t>(value.size(), width)));
    if (f.hidden) {
        // A password never shows its text.
        for (char& c : text) c = c == ' ' ? '\x16' : '\xFE';
        // The rest is filled with the character that stands for a blank, so typed blanks and
        // unused positions look alike. The count of other characters stays visible.
        text.resize(width, '\x16');
        return text;
    }
    // Pictures are padded on the right whatever the alignment, because their literals must stay in
    // their positions.
    std::string pad(width - text.size(), ' ');
    return (f.picture || f.left) ? text + pad : pad + text;
}

// ---- Kinds of format ------------------------------------------------------

bool format_is_numeric(std::string_view format) {
    if (format.find('%') == std::string_view::npos) return false;
    FieldFormat f;
    parse_format(format, f);
    return f.numeric;
}

bool format_is_date(std::string_view format) {
    // The size test protects format[5]. Only the two separators are compared; the letters between
    // them are not checked.
    return format.size() >= 6 && format[2] == format[5] && (format[2] == '/' || format[2] == '-');
}

// Looks at the whole format, so a capital F in the prefix counts too; the lower-case conversion
// 'f' does not.
bool format_is_amount(std::string_view format) { return format.find('F') != std::string_view::npos; }

// ---- Number helpers ---------------------------------------------------------

bool counts_as_zero(double& x) {
    // The upper limit applies to positive values only. The caller's variable itself is set to 0.
    if (std::fabs(x) < 0.001 || x > 999999999.0) {
        x = 0;
        return true;
    }
    return false;
}

// b is a copy, so counts_as_zero clearing it does not reach the caller. Divisors of 0.0005 and
// 2000000000 both give 0.
double safe_divide(double a, double b) { return counts_as_zero(b) ? 0.0 : a / b; }

double power_of_ten(int n) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // 10^22 is the last power of ten a double holds exactly; beyond it, and for negative n, pow is
    // used.
    if (n >= 0 && n <= 22) return kPowers[n];
    return std::pow(10.0, n);
}

double round_to(double x, int n) {
    double scale = power_of_ten(n);
    // A tiny allowance so that amounts like 2.675 (stored as 2.67499...)
    // round the way they were typed.
    if (x < -0.001) return -std::floor(-x * scale + 0.5 + 1e-7) / scale;
    // Traced for 2.675 and n = 2: 267.4999... + 0.5 + 1e-7 lies just above 268, so the result is
    // 2.68. Negative values are rounded by magnitude above, which makes -2.675 become -2.68.
    return std::floor(x * scale + 0.5 + 1e-7) / scale;
}

double cut_to(double x, int n) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", x);
    char* point = std::strchr(text, '.');
    if (point) {
        int keep = std::clamp(n, 0, 6);
        // For n = 0 the point goes too; otherwise the point takes one character itself, hence keep
        // + 1.
        point[keep == 0 ? 0 : keep + 1] = '\0';
    }
    return std::strtod(text, nullptr);
}

// The limit lies just under 0.01, so two amounts one hundredth apart still differ.
bool amounts_equal(double a, double b) { return std::fabs(a - b) < 0.009; }

std::string number_text(double x, int n) {
    // Builds the format first: n = 2 gives "%.2f".
    char fmt[16];
    std::snprintf(fmt, sizeof fmt, "%%.%df", std::clamp(n, 0, 15));
    // Room for the longest case: 309 integer digits of the largest double, sign, point and 15
    // decimals.
    char text[400];
    std::snprintf(text, sizeof text, fmt, x);
    return text;
}

// ---- Text helpers -------------------------------------------------------------

namespace {
// Works only between the first and last non-blank, leaving the outer blanks to strip. "  a  b "
// becomes "  a b " with keep_one and "  ab " without.
std::string close_up(std::string_view text, bool keep_one) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string(text);
    size_t last = text.find_last_not_of(' ');
    std::string out(text.substr(0, first));
    bool in_gap = false;
    for (size_t i = first; i <= last; ++i) {
        if (text[i] == ' ') {
            in_gap = true;
            continue;
        }
        if (in_gap && keep_one) out += ' ';
        in_gap = false;
        out += text[i];
    }
    out += text.substr(last + 1);
    return out;
}
std::string strip(std::string_view text, bool leading, bool trailing) {
    size_t first = leading ? text.find_first_not_of(' ') : 0;
    if (first == std::string_view::npos) return "";
    // For an empty text size() - 1 wraps round to npos, which the next test catches.
    size_t last = trailing ? text.find_last_not_of(' ') : text.size() - 1;
    if (last == std::string_view::npos) return "";
    return std::string(text.substr(first, last - first + 1));
}
}  // namespace

// The mode is a set of bits: 4 alone keeps the outer blanks, 7 closes up and strips both ends.
std::string trim(std::string_view text, int mode) {
    std::string out(text);
    if (mode & 4) out = close_up(out, true);
    return strip(out, mode & 1, mode & 2);
}

void blank_fill(std::span<char> buffer) {
    if (buffer.empty()) return;
    std::fill(buffer.begin(), buffer.end() - 1, ' ');
    buffer.back() = '\0';
}

// An empty text counts as blank.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// Changes a to z only; accented characters keep their bytes.
std::string upper_case(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: toupper is undefined for a negative char other than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// length counts a terminator, as a C buffer's size does: pad_to("Yes", 6) gives "Yes" and two
// blanks. A length of 1 or less gives an empty text.
std::string pad_to(std::string_view text, int length) {
    size_t n = static_cast<size_t>(std::max(length - 1, 0));
    std::string out(text.substr(0, std::min(text.size(), n)));
    out.resize(n, ' ');
    return out;
}

// The bits differ from those of trim: here 2 closes up and 4 strips the end. "  a b " with 7
// becomes "ab".
std::string tidy(int flags, std::string_view text) {
    if (is_blank(text)) return "";
    std::string out(text);
    if (flags & 2) out = close_up(out, false);
    return strip(out, flags & 1, flags & 4);
}

std::string centre(std::string_view text, int width) {
    if (width <= 0) return "";
    std::string_view cut = text.substr(0, std::min<size_t>(text.size(), width));
    // An odd remainder goes to the right: "abc" in 6 gets one blank before and two after.
    int left = (width - static_cast<int>(cut.size())) / 2;
    std::string out(left, ' ');
    out += cut;
    out.resize(width, ' ');
    return out;
}

bool copy_text(std::span<char> buffer, std::string_view text) {
    // With no room even for the terminator nothing is written, and only an empty text counts as
    // copied.
    if (buffer.empty()) return text.empty();
    size_t n = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = '\0';
    return n == text.size();
}

std::string with_thousands(int64_t value) {
  // Negating as unsigned also works for the smallest int64_t, whose magnitude has no signed
  // counterpart.
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  std::string digits = std::to_string(magnitude);
  // Goes from right to left so that earlier positions stay valid: "1234567" gets a comma at 4,
  // then at 1. Stopping at 0 avoids a leading comma for "123".
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return value < 0 ? "-" + digits : digits;
}
