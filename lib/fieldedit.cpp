// The field editor: edits one field in place at the cursor through its
// format, and the stack that lets one edit run inside another.
#include <algorithm>
#include <array>
#include <cstring>

#include "lib/format.h"
#include "lib/keys.h"
#include "lib/screen.h"
#include "platform/input.h"
#include "platform/video.h"

// `display field` (lib/format.h): the text of the value through its
// format, written into the window or onto the screen.
void display_field(Window* window, std::string_view value, int row, int column, int attribute,
                   std::string_view format, int empty_style) {
    std::string text = field_display_text(value, format, empty_style);
    uint8_t attr = static_cast<uint8_t>(attribute);
    if (window)
        write_in_window(*window, text, row, column, attr);
    else
        write_string(row, column, false, text, attr);
}

namespace {

// Words beyond the fortieth are still drawn with the line but get no entry in the arrays, so they
// cannot be selected.
constexpr int kMaxChoices = 40;
constexpr uint8_t kMarkAttr = 0x70;          // marked range: black on grey
constexpr uint8_t kHiddenBlank = 0x16;       // hidden field: an empty position
constexpr uint8_t kHiddenTyped = 0xFE;       // hidden field: a typed character

// Holds plain values and no pointers, so one assignment takes a full snapshot for nesting. The
// caller's value is not part of it, which is why edit_field needs the value and format again on
// each call.
struct EditState {
    int row = 0, column = 0;                 // screen position of the field
    char buffer[kMaxEditLength + 1] = {};
    char mask[kMaxEditLength + 1] = {};
    // At most kMaxEditLength, which leaves room in both arrays for the terminating zero.
    int length = 0;                          // field length
    int cursor = 0;
    int first_editable = 0;                  // numeric: after the prefix
    bool numeric = false, is_signed = false, hidden = false, choice = false;
    // all_editable is false as soon as the mask holds one literal; outside numeric fields that
    // turns off marking with the mouse.
    bool all_editable = false, left = false;
    bool sign_typed = false, point_typed = false;
    // While set, the cursor stands on the last character instead of after it: typing is refused,
    // and Backspace deletes under the cursor rather than before it.
    bool at_end = false;                     // the last position was typed
    int int_digits = 0, decimals = 0, point_index = -1;
    int current_choice = 0, choices = 0;
    int choice_start[kMaxChoices] = {}, choice_length[kMaxChoices] = {};
    // Both ends belong to the range; -1 means no range.
    int mark_first = -1, mark_last = -1;
    bool started = false;
};

// There is one running edit. An edit started inside another overwrites this state, so the outer
// one must be saved first and restored afterwards.
EditState g_state;
std::array<EditState, kMaxEditNesting> g_stack;
int g_depth = 0;
// Counted so that each restore can be matched to its own save, even a refused one.
int g_overflow = 0;      // saves refused beyond the deepest level

uint8_t edit_attr() { return g_colour_set[kSlotEditField]; }
void bell() { plat::beep(); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// ---- Positions --------------------------------------------------------------

bool editable(const EditState& s, int i) {
    // Positions outside the field answer false, so callers may probe one step past either end.
    if (i < 0 || i >= s.length) return false;
    if (s.numeric) return i >= s.first_editable;
    return picture_letter(s.mask[i]);
}

// Searches strictly after `from`, skipping literals; -1 means there is none.
int next_editable(const EditState& s, int from) {
    for (int i = from + 1; i < s.length; ++i)
        if (editable(s, i)) return i;
    return -1;
}

int previous_editable(const EditState& s, int from) {
    for (int i = from - 1; i >= 0; --i)
        if (editable(s, i)) return i;
    return -1;
}

// next_editable starts behind the position it is given, so position 0 needs its own test.
int first_editable(const EditState& s) { return editable(s, 0) ? 0 : next_editable(s, 0); }

int last_editable(const EditState& s) {
    for (int i = s.length - 1; i >= 0; --i)
        if (editable(s, i)) return i;
    return -1;
}

// The cursor after the last non-blank editable position, or on the last
// position with at_end set when the text fills the field; the first
// editable position when the field holds nothing.
void cursor_after_text(EditState& s) {
    // Blanks inside the text do not stop the scan. With ten editable positions holding "AB D",
    // last_typed is 3 and the cursor goes to 4.
    int last_typed = -1;
    for (int i = 0; i < s.length; ++i)
        if (editable(s, i) && s.buffer[i] != ' ') last_typed = i;
    s.at_end = false;
    int after = last_typed < 0 ? first_editable(s) : next_editable(s, last_typed);
    if (after >= 0) {
        s.cursor = after;
    } else if (last_typed >= 0) {
        s.cursor = last_typed;
        s.at_end = true;
    } else {
        s.cursor = 0;
    }
}

// Moves the cursor to editable position `to`; a hidden field, or no such
// position (to < 0), beeps instead.
void move_cursor(EditState& s, int to) {
    if (s.hidden || to < 0) {
        bell();
        return;
    }
    s.cursor = to;
    // Without this reset, typing at the new position would still be refused as if the field were
    // full.
    s.at_end = false;
}

// A range needs at least two positions; equal ends count as no mark.
bool has_mark(const EditState& s) { return s.mark_first >= 0 && s.mark_last > s.mark_first; }

void refresh_numeric_flags(EditState& s) {
    s.point_index = -1;
    s.sign_typed = false;
    for (int i = s.first_editable; i < s.length; ++i) {
        if (s.buffer[i] == '.') s.point_index = i;
        if (s.buffer[i] == '-' || s.buffer[i] == '+') s.sign_typed = true;
    }
    s.point_typed = s.point_index >= 0;
}

// ---- Drawing ------------------------------------------------------------------

void draw_position(const EditState& s, int i) {
    uint8_t ch = static_cast<uint8_t>(s.buffer[i]);
    // The characters of a hidden field stay unreadable, but their number can be seen. Literals are
    // drawn as they are.
    if (s.hidden && editable(s, i)) ch = ch == ' ' ? kHiddenBlank : kHiddenTyped;
    uint8_t attr = edit_attr();
    if (has_mark(s) && i >= s.mark_first && i <= s.mark_last) attr = kMarkAttr;
    put_cell(s.row, s.column + i, ch, attr);
}

void draw_from(const EditState& s, int from) {
    for (int i = std::max(from, 0); i < s.length; ++i) draw_position(s, i);
}

void draw_choices(const EditState& s, uint8_t normal) {
    std::string text(s.buffer, s.length);
    // The whole line is drawn in the normal colour first, which also removes the highlight of the
    // previously chosen word; the current word then goes on top.
    write_string(s.row, s.column, false, text, normal);
    if (s.current_choice >= 1 && s.current_choice <= s.choices) {
        // current_choice counts from 1, the arrays from 0.
        int k = s.current_choice - 1;
        write_string(s.row, s.column + s.choice_start[k], false,
                     text.substr(s.choice_start[k], s.choice_length[k]), edit_attr());
    }
}

void place(const EditState& s) {
    int at = s.cursor;
    if (s.choice && s.current_choice >= 1) at = s.choice_start[s.current_choice - 1];
    // The inner max keeps the upper bound at 0 for an empty field, since std::clamp needs a lower
    // bound that does not exceed the upper one.
    set_cursor_position(s.row, s.column + std::clamp(at, 0, std::max(s.length - 1, 0)));
}

// ---- Starting -------------------------------------------------------------------

void parse_choices(EditState& s, std::span<char> value) {
    // A choice value is one byte with the current number, followed by the words separated by
    // blanks. The count stops at the terminating zero, at the end of the span or at the buffer's
    // capacity, whichever comes first.
    size_t n = 0;
    while (n + 1 < value.size() && value[n + 1] != '\0' && n < kMaxEditLength) ++n;
    std::memcpy(s.buffer, value.data() + 1, n);
    s.buffer[n] = '\0';
    s.length = static_cast<int>(n);
    s.choices = 0;
    for (int i = 0; i < s.length && s.choices < kMaxChoices;) {
        if (s.buffer[i] == ' ') {
            ++i;
            continue;
        }
        int start = i;
        while (i < s.length && s.buffer[i] != ' ') ++i;
        // For "Yes No" the starts are 0 and 4 and the lengths 3 and 2. Several blanks in a row do
        // not create empty words.
        s.choice_start[s.choices] = start;
        s.choice_length[s.choices] = i - start;
        ++s.choices;
    }
    // The cast keeps a byte above 127 from turning into a negative number.
    int current = value.empty() ? 1 : static_cast<unsigned char>(value[0]);
    // A number out of range is pulled to the nearest word: with three words, 0 becomes 1 and 9
    // becomes 3. Without words it is 0, which the drawing and selecting code treats as no choice.
    s.current_choice = s.choices == 0 ? 0 : std::clamp(current, 1, s.choices);
}

void start_edit(EditState& s, std::span<char> value, std::string_view format, int choice_attr) {
    int row = 0, column = 0;
    // The field begins where the cursor stands, so the caller must position the cursor before
    // starting an edit.
    get_cursor_position(row, column);
    // Drops the marks, flags and text of the previous edit before anything is filled in.
    s = EditState{};
    s.row = row;
    s.column = column;
    s.is_signed = true;
    s.all_editable = true;
    s.left = true;
    s.started = true;

    FieldFormat f;
    parse_format(format, f);
    if (f.choice) {
        s.choice = true;
        parse_choices(s, value);
        // The corrected number goes back at once, so the value agrees with the highlighted word
        // before a key is read.
        if (!value.empty() && s.current_choice > 0) value[0] = static_cast<char>(s.current_choice);
        draw_choices(s, static_cast<uint8_t>(choice_attr & 0xFF));
        return;
    }
    std::string mask = edit_mask(format);
    s.length = std::min<int>(static_cast<int>(mask.size()), kMaxEditLength);
    std::memcpy(s.mask, mask.data(), s.length);
    s.mask[s.length] = '\0';
    s.hidden = f.hidden;
    s.left = f.picture || f.left;
    // strnlen stops at the end of the span when the value has no terminating zero.
    std::string_view current(value.data(), strnlen(value.data(), value.size()));

    if (f.numeric) {
        s.numeric = true;
        s.is_signed = f.is_signed;
        s.decimals = f.decimals;
        // The point takes one place of the width: width 8 with 2 decimals leaves 8 - 2 - 1 = 5
        // integer digits.
        s.int_digits = f.decimals > 0 ? f.width - f.decimals - 1 : f.width;
        // A prefix as long as the field or longer leaves no editable position; the limit keeps the
        // index within the buffer.
        s.first_editable = std::min<int>(static_cast<int>(f.prefix.size()), s.length);
        std::string text = format_number(format, current, '.', -1, true);
        // Pads with blanks or cuts, so that the copy below finds exactly s.length characters.
        text.resize(s.length, ' ');
        std::memcpy(s.buffer, text.data(), s.length);
        refresh_numeric_flags(s);
    } else {
        s.all_editable = true;
        for (int i = 0; i < s.length; ++i) {
            char m = s.mask[i];
            // Literals are put into the buffer from the mask, whatever the value holds there.
            // Buffer, mask and value therefore share the same index, and store() writes the
            // literals out with the text.
            if (!picture_letter(m)) {
                s.buffer[i] = m;
                s.all_editable = false;
                continue;
            }
            char c = i < static_cast<int>(current.size()) ? current[i] : ' ';
            // Matches the range of keys that can be typed, 32 to 126; other bytes in the value
            // become blanks.
            if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
            // Applies the same upper-casing to the existing text as edit_field does to typed
            // characters.
            s.buffer[i] = (m == 'C' || m == 'P') ? upper(c) : c;
        }
    }
    s.buffer[s.length] = '\0';

    // Outside choice fields the sign of choice_attr selects where the cursor starts: negative puts
    // it after the text, zero or more on the first editable position.
    if (choice_attr < 0) {
        cursor_after_text(s);
    } else {
        int first = first_editable(s);
        s.cursor = first < 0 ? 0 : first;
    }
    // end_edit turns the cursor back on, so every way out of edit_field has to go through it.
    if (s.hidden) cursor_shape(kCursorHidden);
    draw_from(s, 0);
}

// ---- Changing the buffer ------------------------------------------------------

// Deletes the character at i: the following characters up to the next
// literal (numeric fields: up to the end) move one place left.
void delete_at(EditState& s, int i) {
    if (!editable(s, i)) return;
    // Finds the end of the editable run, so that text behind a literal stays in its place.
    int end = i;
    while (end + 1 < s.length && editable(s, end + 1)) ++end;
    if (s.numeric) end = s.length - 1;
    // In a run "12345", deleting index 1 gives "1345" and a blank. For the last position of the
    // run the loop does nothing and the character is just blanked.
    for (int k = i; k < end; ++k) s.buffer[k] = s.buffer[k + 1];
    s.buffer[end] = ' ';
}

void delete_mark(EditState& s) {
    // Runs from right to left because each deletion pulls the later characters left. With "ABCD"
    // and the range 1 to 2, deleting C gives "ABD", then deleting B gives "AD"; the lower index
    // stays valid throughout.
    for (int i = s.mark_last; i >= s.mark_first; --i) delete_at(s, i);
    // The range may begin on a position that cannot be edited; the cursor then takes the next one
    // that can.
    int at = editable(s, s.mark_first) ? s.mark_first : next_editable(s, s.mark_first);
    s.cursor = at >= 0 ? at : s.cursor;
    s.mark_first = s.mark_last = -1;
    s.at_end = false;
}

void clear_mark(EditState& s) {
    if (s.mark_first < 0) return;
    // Must be asked before the ends are reset, as has_mark would answer false afterwards. The
    // field is redrawn only if a range was visible.
    bool shown = has_mark(s);
    s.mark_first = s.mark_last = -1;
    if (shown) draw_from(s, 0);
}

void clear_field(EditState& s) {
    for (int i = 0; i < s.length; ++i)
        if (editable(s, i)) s.buffer[i] = ' ';
    // An emptied number reads 0 rather than blank. The cursor lands on that 0, so the next digit
    // typed replaces it.
    if (s.numeric && s.first_editable < s.length) s.buffer[s.first_editable] = '0';
    int first = first_editable(s);
    s.cursor = first < 0 ? 0 : first;
    s.at_end = false;
}

bool numeric_accepts(const EditState& s, char key) {
    int p = s.cursor;
    // Typing overwrites, so `under` is the character that would be lost.
    char under = s.buffer[p];
    if (is_digit(key)) return true;
    if (key == '+' || key == '-') {
        // A sign may not replace a digit or the point.
        if (!s.is_signed || is_digit(under) || under == '.') return false;
        // Position p is left out of the search, so a sign can be typed over the existing one to
        // change it.
        for (int i = s.first_editable; i < s.length; ++i)
            if (i != p && (s.buffer[i] == '+' || s.buffer[i] == '-')) return false;
        return true;
    }
    if (key == '.') {
        // Typing the point on the existing point changes nothing but moves the cursor on into the
        // decimals.
        if (under == '.') return true;
        if (s.decimals <= 0) return false;
        for (int i = s.first_editable; i < s.length; ++i)
            if (s.buffer[i] == '.') return false;
        return true;
    }
    if (key == ' ') {
        // A blank is accepted at either end of the number's area; elsewhere it must not follow a
        // digit, point or sign, which would open a gap in the number. Having returned for the
        // first position, the code can look at p - 1 without reaching into the prefix.
        if (p == s.first_editable || p == s.length - 1) return true;
        char before = s.buffer[p - 1];
        return before == ' ' || !(is_digit(before) || before == '.' || before == '+' || before == '-');
    }
    return false;
}

bool picture_accepts(char letter, char key) {
    switch (letter) {
        case 'n': return is_digit(key);
        case 'a': return is_letter(key);
        // Covers the upper-casing letters C and P too; edit_field converts the character after it
        // has been accepted.
        default: return key >= 32 && key <= 126;
    }
}

// ---- Choice fields --------------------------------------------------------------

void select_choice(EditState& s, std::span<char> value, int number, uint8_t normal) {
    if (s.choices == 0) return;
    s.current_choice = number;
    // The choice goes into the value immediately, not when the edit ends. That is why store() has
    // nothing to do for choice fields, and why leaving with Esc keeps the last selected number.
    if (!value.empty()) value[0] = static_cast<char>(number);
    draw_choices(s, normal);
}

// The next word after the current one that starts with the letter (any
// case); the current word is found again only after all the others.
int choice_by_letter(const EditState& s, char key) {
    char k = upper(key);
    for (int step = 1; step <= s.choices; ++step) {
        // current_choice counts from 1, so adding step to current_choice - 1 gives the zero-based
        // index of a following word. With three words and the second current, the order tried is
        // 3, 1, 2.
        int n = (s.current_choice - 1 + step) % s.choices;
        if (upper(s.buffer[s.choice_start[n]]) == k) return n + 1;
    }
    // Words count from 1, so 0 can stand for "none"; edit_field beeps on it.
    return 0;
}

int choice_at_column(const EditState& s, int column) {
    int offset = column - s.column;
    for (int k = 0; k < s.choices; ++k)
        if (offset >= s.choice_start[k] && offset < s.choice_start[k] + s.choice_length[k]) return k + 1;
    // Reached for a blank between two words.
    return 0;
}

// ---- Ending ---------------------------------------------------------------------

// Stores the buffer into the value: false (and a beep) when a number has
// more integer digits than the format allows.
bool store(EditState& s, std::span<char> value, std::string_view format) {
    if (s.choice) return true;
    std::string text;
    if (s.numeric) {
        // The prefix is left out, so that it is not taken for part of the number.
        std::string_view number(s.buffer + s.first_editable, s.length - s.first_editable);
        // Tested before anything is copied: on refusal the value keeps its old contents and
        // edit_field goes on with the buffer as typed.
        if (integer_digits(number) > s.int_digits) {
            bell();
            return false;
        }
        text = format_number(format, number, '.', 0, false);
    } else {
        text.assign(s.buffer, s.length);
    }
    copy_text(value, text);
    // Replaces the editing form on screen with the display form of what was stored. A hidden field
    // is skipped because this would show its characters.
    if (!s.hidden) write_string(s.row, s.column, false, field_display_text(text, format, kEmptyDots), edit_attr());
    return true;
}

// Enter and F10 end the edit even without a list. The list ends with a 0 and may be null.
bool is_exit_key(int key, const int* exit_keys) {
    if (key == kKeyEnter || key == kKeyF10) return true;
    for (const int* k = exit_keys; k && *k; ++k)
        if (*k == key) return true;
    return false;
}

// Press and drag along the field marks a range; a click without a drag
// changes nothing.
void track_drag(EditState& s) {
    // Limits the pointer to the field, so dragging past an edge marks up to the first or last
    // position.
    int start = std::clamp<int>(g_mouse.column - s.column, 0, s.length - 1);
    int row = 0, column = 0, last = start;
    // The limit on polls ends the loop even if a release is never reported.
    for (int polls = 0; polls < 100000; ++polls) {
        int buttons = mouse_position_and_buttons(row, column);
        if (buttons == 0) break;
        int at = std::clamp(column - s.column, 0, s.length - 1);
        if (at != last) {
            last = at;
            // Ordered by position, so dragging to the left gives the same range as dragging to the
            // right.
            s.mark_first = std::min(start, at);
            s.mark_last = std::max(start, at);
            draw_from(s, 0);
        } else {
            plat::wait_for_input(1);
        }
    }
    // Also covers a drag that came back to where it started.
    if (last == start) clear_mark(s);
}

// Common way out of edit_field. It does not store, and it leaves the buffer and cursor in g_state,
// so a later call can continue the edit. The key is passed through for the return statement.
int end_edit(EditState& s, int key) {
    if (s.hidden) cursor_shape(kCursorNormal);
    clear_mark(s);
    return key;
}

}  // namespace

// ---- The editor --------------------------------------------------------------------

int edit_field(std::span<char> value, std::string_view format, const int* exit_keys,
               int continue_flag, int choice_attr) {
    EditState& s = g_state;
    uint8_t normal = static_cast<uint8_t>(choice_attr & 0xFF);
    // A non-zero continue_flag resumes the edit in g_state with its text and cursor and does not
    // read the value again. If no edit has been started yet, the flag is ignored.
    if (continue_flag == 0 || !s.started) {
        start_edit(s, value, format, choice_attr);
    } else if (s.choice) {
        draw_choices(s, normal);
    } else {
        // end_edit made the cursor visible when the edit was left, so it must be hidden again.
        if (s.hidden) cursor_shape(kCursorHidden);
        draw_from(s, 0);
    }

    for (;;) {
        place(s);
        int key = get_key(false, false);

        if (key == kKeyMouse) {
            int buttons = g_mouse.buttons;
            // The right button acts as Esc: the buffer is not stored.
            if (buttons == kButtonRight || buttons == kButtonRightDouble) {
                wait_for_release();
                return end_edit(s, kKeyEsc);
            }
            bool inside = g_mouse.row == s.row && g_mouse.column >= s.column &&
                          g_mouse.column < s.column + s.length;
            if (!inside) {
                wait_for_release();
                // A click elsewhere stores and leaves, and the caller gets kKeyMouse. If the
                // number is refused, the edit goes on.
                if (store(s, value, format)) return end_edit(s, kKeyMouse);
                continue;
            }
            if (s.choice) {
                int n = choice_at_column(s, g_mouse.column);
                wait_for_release();
                if (n == 0) continue;
                // The first click on a word selects it, a click on the word already selected
                // confirms it like Enter.
                if (n == s.current_choice) return end_edit(s, kKeyEnter);
                select_choice(s, value, n, normal);
                continue;
            }
            if (s.numeric || s.all_editable) {
                track_drag(s);
            } else {
                wait_for_release();
            }
            continue;
        }
        // Esc and the Alt keys are tested before the exit keys, so they leave without storing even
        // when the caller lists them.
        if (key == kKeyEsc) return end_edit(s, kKeyEsc);
        if (key & kKeyAlt) return end_edit(s, key);
        if (is_exit_key(key, exit_keys)) {
            if (store(s, value, format)) return end_edit(s, key);
            continue;
        }

        if (s.choice) {
            // Stays 0 for keys that select nothing, which ends in a beep below.
            int n = 0;
            switch (key) {
                case kKeyLeft:
                case kKeyCtrlLeft:
                    // Left and right wrap around at the ends of the list.
                    n = s.current_choice <= 1 ? s.choices : s.current_choice - 1;
                    break;
                case kKeyRight:
                case kKeyCtrlRight:
                    n = s.current_choice >= s.choices ? 1 : s.current_choice + 1;
                    break;
                case kKeyCtrlHome: n = 1; break;
                case kKeyCtrlEnd: n = s.choices; break;
                default:
                    if (key >= 32 && key <= 126) n = choice_by_letter(s, static_cast<char>(key));
                    break;
            }
            if (n == 0 || s.choices == 0)
                bell();
            else
                select_choice(s, value, n, normal);
            continue;
        }

        // Handled before the general clear_mark below, because these two keys need the range to
        // delete it.
        if (key == kKeyDel || key == kKeyBackspace) {
            if (has_mark(s)) {
                delete_mark(s);
            } else if (key == kKeyDel) {
                if (!editable(s, s.cursor)) {
                    bell();
                    continue;
                }
                delete_at(s, s.cursor);
                s.at_end = false;
            } else if (s.at_end) {
                // The cursor is still on the last character typed, so that one goes, not the one
                // before it.
                delete_at(s, s.cursor);
                s.at_end = false;
            } else {
                // Steps back over literals, so Backspace joins neighbouring parts of a picture
                // without touching the characters between them.
                int before = previous_editable(s, s.cursor);
                if (before < 0) {
                    bell();
                    continue;
                }
                s.cursor = before;
                delete_at(s, before);
            }
            clear_mark(s);
            if (s.numeric) refresh_numeric_flags(s);
            draw_from(s, 0);
            continue;
        }
        // Other keys drop the range and leave its text alone; typing does not replace marked
        // characters.
        clear_mark(s);

        switch (key) {
            case kKeyCtrlBackspace:
                clear_field(s);
                if (s.numeric) refresh_numeric_flags(s);
                draw_from(s, 0);
                continue;
            case kKeyLeft:
            case kKeyCtrlLeft:
                move_cursor(s, previous_editable(s, s.cursor));
                continue;
            case kKeyRight:
            case kKeyCtrlRight:
                move_cursor(s, s.at_end ? -1 : next_editable(s, s.cursor));
                continue;
            case kKeyCtrlHome:
                move_cursor(s, first_editable(s));
                continue;
            case kKeyCtrlEnd:
                // cursor_after_text has no refusal of its own, so the cases move_cursor would beep
                // on are tested here.
                if (s.hidden || last_editable(s) < 0)
                    bell();
                else
                    cursor_after_text(s);
                continue;
            default: break;
        }

        // The range test has to come before the conversion to char, since key codes can be larger
        // than a character.
        if (key < 32 || key > 126 || s.at_end || !editable(s, s.cursor)) {
            bell();
            continue;
        }
        char c = static_cast<char>(key);
        bool accepted = s.numeric ? numeric_accepts(s, c) : picture_accepts(s.mask[s.cursor], c);
        if (!accepted) {
            bell();
            draw_position(s, s.cursor);
            continue;
        }
        if (!s.numeric && (s.mask[s.cursor] == 'C' || s.mask[s.cursor] == 'P')) c = upper(c);
        // Overwrites the character under the cursor; nothing is shifted to the right.
        s.buffer[s.cursor] = c;
        if (s.numeric) refresh_numeric_flags(s);
        draw_from(s, s.cursor);
        // Jumps over literals: with one at index 2, typing at index 1 takes the cursor to 3. When
        // no position follows, the cursor stays and at_end marks the field as full.
        int to = next_editable(s, s.cursor);
        if (to >= 0)
            s.cursor = to;
        else
            s.at_end = true;
    }
}

int edit_field(char* value, std::string_view format, const int* exit_keys, int continue_flag,
               int choice_attr) {
    FieldFormat f;
    parse_format(format, f);
    // The caller's array must have room for the display width plus the terminating zero.
    size_t size = static_cast<size_t>(display_width(format)) + 1;
    // The words of a choice field stand in the value itself and may be longer than the display
    // width, so the larger size counts.
    if (f.choice) size = std::max(size, std::strlen(value) + 1);
    return edit_field(std::span<char>(value, size), format, exit_keys, continue_flag, choice_attr);
}

// ---- Nesting ----------------------------------------------------------------------

int save_edit_state() {
    // A refused save leaves the stack as it is, but the caller must still call restore_edit_state
    // once for it.
    if (g_depth >= kMaxEditNesting) {
        ++g_overflow;
        return 1;
    }
    g_stack[g_depth++] = g_state;
    return 0;
}

int restore_edit_state() {
    // Refused saves were the latest, so their restores come first. After one save too many, the
    // first restore returns 1 and leaves g_state alone; the second takes the top entry.
    if (g_overflow > 0) {
        --g_overflow;
        return 1;
    }
    if (g_depth == 0) return 1;
    // Brings back the state without drawing it; calling edit_field with a non-zero continue_flag
    // redraws the field and goes on.
    g_state = g_stack[--g_depth];
    return 0;
}

// Refused saves are not included.
int edit_state_depth() { return g_depth; }
