// Keyboard, mouse and the function-key line.
//
// All input arrives through get_key, which merges the BIOS keyboard and the
// mouse into one key code: characters 1..255, extended keys 1024 + scan
// code, Alt keys 2048 + scan code, a mouse event 32000 (position and button
// in g_mouse). On top of it: key tables (what each key of a screen does),
// the function-key line on row 0, the Options pop-up and the version box.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

struct Window;   // lib/screen.h

// ---- Key codes ---------------------------------------------------------------

constexpr int kKeyCtrlB = 2;
constexpr int kKeyBell = 7;
constexpr int kKeyBackspace = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyEnter = 13;
constexpr int kKeyCtrlU = 21;
constexpr int kKeyEsc = 27;
constexpr int kKeySpace = 32;
constexpr int kKeyCtrlBackspace = 127;

constexpr int kKeyExtended = 1024;   // + scan code
constexpr int kKeyAlt = 2048;        // + scan code

constexpr int kKeyShiftTab = 1039;
constexpr int kKeyF1 = 1083, kKeyF2 = 1084, kKeyF3 = 1085, kKeyF4 = 1086,
              kKeyF5 = 1087, kKeyF6 = 1088, kKeyF7 = 1089, kKeyF8 = 1090,
              kKeyF9 = 1091, kKeyF10 = 1092;
constexpr int kKeyHome = 1095, kKeyUp = 1096, kKeyPgUp = 1097,
              kKeyLeft = 1099, kKeyGreyPlus = 1102, kKeyRight = 1101,
              kKeyEnd = 1103, kKeyDown = 1104, kKeyPgDn = 1105,
              kKeyIns = 1106, kKeyDel = 1107;
constexpr int kKeyShiftF1 = 1108, kKeyShiftF2 = 1109, kKeyShiftF3 = 1110,
              kKeyShiftF4 = 1111, kKeyShiftF5 = 1112, kKeyShiftF6 = 1113,
              kKeyShiftF7 = 1114, kKeyShiftF8 = 1115, kKeyShiftF9 = 1116,
              kKeyShiftF10 = 1117;
constexpr int kKeyCtrlLeft = 1139, kKeyCtrlRight = 1140, kKeyCtrlEnd = 1141,
              kKeyCtrlHome = 1143;

// Alt letters: 2048 + the letter's scan code.
constexpr int kKeyAltQ = 2064, kKeyAltW = 2065, kKeyAltE = 2066,
              kKeyAltR = 2067, kKeyAltT = 2068, kKeyAltY = 2069,
              kKeyAltU = 2070, kKeyAltI = 2071, kKeyAltO = 2072,
              kKeyAltP = 2073;
constexpr int kKeyAltA = 2078, kKeyAltS = 2079, kKeyAltD = 2080,
              kKeyAltF = 2081, kKeyAltG = 2082, kKeyAltH = 2083,
              kKeyAltJ = 2084, kKeyAltK = 2085, kKeyAltL = 2086;
constexpr int kKeyAltZ = 2092, kKeyAltX = 2093, kKeyAltC = 2094,
              kKeyAltV = 2095, kKeyAltB = 2096, kKeyAltN = 2097,
              kKeyAltM = 2098;
constexpr int kKeyAltF1 = 2152;      // Alt-F1..Alt-F10: 2152..2161
constexpr int kKeyAltF10 = 2161;
constexpr int kKeyAlt1 = 2168;       // Alt-1..Alt-9, Alt-0, Alt--, Alt-=: 2168..2179
constexpr int kKeyAltEquals = 2179;

constexpr int kKeyMouse = 32000;

// Alt + a letter (either case) as its key code; 0 for anything else.
int alt_letter_key(char letter);
// The letter of an Alt-letter key code (capital), or 0.
char alt_key_letter(int code);
// Turns a BIOS key word into a key code (0 for a zero word).
int key_code_from_word(uint16_t word);

// Key names: "F1".."F10" give 1083..1092, "SF1".."SF10" 1108..1117; any
// other first letter gives 0.
int key_name_code(std::string_view name);
// The name of a function-key code ("F3", "SF10"), or "" for other codes.
std::string key_code_name(int code);

// ---- Mouse -------------------------------------------------------------------

constexpr int kMouseModePresent = 3;
constexpr int kMouseModeNone = 4;
constexpr int kButtonNone = 0, kButtonLeft = 1, kButtonRight = 2,
              kButtonLeftDouble = 4, kButtonRightDouble = 5;

// Six words, laid out as in the hand-over block's mouse block (offset 216).
struct MouseState {
  int16_t mode = kMouseModeNone;
  int16_t row = 0;
  int16_t column = 0;
  int16_t buttons = 0;
  int16_t previous_row = 0;
  int16_t previous_column = 0;
};

extern MouseState g_mouse;

// Copies the mouse state from / to 12 bytes (little-endian words).
void load_mouse_state(std::span<const uint8_t> bytes);
void store_mouse_state(std::span<uint8_t> bytes);

// Resets the driver when one is installed; sets g_mouse.mode to 3 or 4 and
// returns whether it is 3.
bool mouse_present();
void show_pointer();
void hide_pointer();
// Whether show_pointer was called last (the drawing primitives hide the
// pointer around their work only then).
bool pointer_visible();
void wait_for_release();
// Function 3: the pointer's text row and column; returns the buttons down.
int mouse_position_and_buttons(int& row, int& column);
// Function 5 for button 0 (left) or 1 (right): presses since the last call.
int button_presses(int button);
void limit_rows(int first, int last);
void limit_columns(int first, int last);
// Paces an action that repeats while a mouse button is held.
void repeat_pace(int action, int delay);
void pointer_shape(uint8_t character, uint8_t attribute);

// ---- get key -----------------------------------------------------------------

// Waits for a key or a mouse event. click_mode: report double clicks (4, 5).
// release_mode: wait until the buttons are released before returning a
// mouse event (otherwise return as soon as a button is down).
int get_key(bool click_mode = false, bool release_mode = true);

// A function called at the start of every get_key (null: none). Lets a
// caller (a clock on the screen, a test looking at a pop-up while it waits)
// act whenever the program is about to wait for input.
using GetKeyHook = void (*)();
void set_get_key_hook(GetKeyHook hook);

// ---- Key tables --------------------------------------------------------------

// Where a key-table handler's key was pressed: the forms engine gives the
// running form (the line form while the cursor is in a line area), a pick
// list its list and window, a lookup its descriptor; what does not apply
// is null. The fixed facilities (help, date) ignore it; the calculator
// posts into the form's current field.
struct Form;               // lib/forms.h
struct PickKeyContext;     // lib/lookup.h
struct LookupKeyContext;   // lib/lookup.h
struct KeyContext {
  Form* form = nullptr;
  PickKeyContext* pick = nullptr;
  LookupKeyContext* lookup = nullptr;
};

// A key-table handler: a function, or a lambda that captures its screen.
using KeyHandler = std::function<int(const KeyContext& context)>;

constexpr int kPlaceLine = 1;     // shown on the key line
constexpr int kPlacePopUp = 2;    // listed in the Options pop-up
constexpr int kKeyTextSize = 20;

struct KeyEntry {
  int16_t key = -1;                // -1 ends a table
  int16_t field_first = 0;
  int16_t place = 0;
  int16_t enabled = 0;             // 1 active; 0 (or 2, blocked) dimmed
  char text[kKeyTextSize] = {};    // "F1 Help": label, blank, description
  KeyHandler handler = {};
  int16_t mark = 0;
};

constexpr int kKeyTableEntries = 40;   // room for the end entry included
constexpr int kFixedKeyEntries = 5;

struct KeyTable {
  KeyEntry entries[kKeyTableEntries];
};

// Writes the five fixed entries (F1, F2, Shift-F1, Shift-F2, F4) and the
// end entry; returns 5.
int start_key_table(KeyTable& table);
// Appends one entry for each line of the resource's text and closes the
// table: 0, or 1 when the resource cannot be read (or a line is malformed
// or the table is full; nothing is appended then).
int load_key_entries(int resource_number, KeyTable& table);
int load_key_entries_from_text(std::string_view text, KeyTable& table);

// Number of entries before the end entry.
int key_entry_count(const KeyTable& table);
KeyEntry* find_key_entry(KeyTable& table, int key);
const KeyEntry* find_key_entry(const KeyTable& table, int key);

void show_key_line(const KeyTable& table);
void hide_key_line();
// Draws the table's labels again on the current key line (after a pop-up
// drew another table's labels there).
void redraw_key_line(const KeyTable& table);
int key_line_depth();

// The key line of a table shown while the object lives (none for a null
// table).
class ScopedKeyLine {
 public:
  explicit ScopedKeyLine(const KeyTable* table) : shown_(table != nullptr) {
    if (shown_) show_key_line(*table);
  }
  ~ScopedKeyLine() {
    if (shown_) hide_key_line();
  }
  ScopedKeyLine(const ScopedKeyLine&) = delete;
  ScopedKeyLine& operator=(const ScopedKeyLine&) = delete;

 private:
  bool shown_;
};

void set_key_state(KeyTable& table, int key, int enabled);
void register_key_handler(KeyTable& table, int key, KeyHandler handler);
void mark_key_entry(KeyTable& table, int key);
int key_line_click(KeyTable& table);
int options_pop_up(KeyTable& table);

// The handlers that start_key_table puts into the fixed entries: help (F1,
// Shift-F1), the calculator (Shift-F2) and the date change (F4) install
// theirs here once; null until they do.
void set_default_key_handler(int key, KeyHandler handler);

// ---- Version box -------------------------------------------------------------

// The program's version and date lines, set at start-up.
void set_version_texts(std::string_view version_line, std::string_view date_line);
const std::string& version_line();
const std::string& version_date_line();
void show_version_box();
// While one lives, Ctrl-B and Ctrl-U are read as the keys they are, not as
// the version box: another pop-up of the key reading (the shell's
// working-date prompt) is open, and these never nest.
class VersionBoxHeldBack {
 public:
  VersionBoxHeldBack();
  ~VersionBoxHeldBack();
  VersionBoxHeldBack(const VersionBoxHeldBack&) = delete;
  VersionBoxHeldBack& operator=(const VersionBoxHeldBack&) = delete;

 private:
  bool was_held_;
};
// Opens and shows the version box without waiting (show_version_box waits
// for a key and closes it): 0, or 1 when the window cannot be opened.
int open_version_box(Window& window);
