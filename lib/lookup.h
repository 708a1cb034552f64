// Lookup and search windows: selection lists kept in memory, text pages
// shown through a window, and the lookup window that browses a data file
// through one of its keys with columns taken from the data dictionary
// (lib/dictionary.h) and positions the file on the record the user picks.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "lib/screen.h"

struct KeyTable;   // lib/keys.h

// Result codes shared with the forms engine.
constexpr int kPickSaved = 29002;      // F10
constexpr int kPickChosen = 29003;     // Enter / click: the current item is the answer
constexpr int kPickCancelled = 29004;  // Esc or right click
constexpr int kPickEnded = 29006;      // a key handler ended the list

// ---- Selection lists ------------------------------------------------------------

constexpr int kPickShownMax = 10;      // rows shown at most

struct PickItem {
  PickItem* prev = nullptr;
  PickItem* next = nullptr;
  std::string text;
  int value = 0;                       // the caller's own
};

// A doubly linked list of items; owns them.
struct PickList {
  PickItem* first = nullptr;
  PickItem* last = nullptr;
  PickItem* current = nullptr;
  PickItem* top = nullptr;             // first shown item
  int count = 0;
  PickList() = default;
  PickList(const PickList&) = delete;
  PickList& operator=(const PickList&) = delete;
  ~PickList();
};

PickItem* pick_list_add(PickList& list, std::string_view text, int value = 0);
void pick_list_clear(PickList& list);
PickItem* pick_list_item(const PickList& list, int index);   // from 0; null outside
int pick_list_index(const PickList& list, const PickItem* item);   // -1 when not in it

// Draws one item at an interior row of the window.
using PickDrawFn = void (*)(Window& window, const PickItem& item, uint8_t attribute, int row);
// The plain draw function: the text from column 1 across the interior.
void draw_pick_item(Window& window, const PickItem& item, uint8_t attribute, int row);

// The window type of pick windows (4 unless a screen changes it).
extern int g_pick_window_type;

// A hidden window with a single frame, `width` interior columns and one row
// per item up to 10; with more items, a scrolling region and a vertical
// scroll bar. 0, or 1 when the window cannot be opened.
int open_pick_window(Window& window, int top, int left, int width, int shadow,
                     PickList& list, const char* title);
// The same with a heading at row 1, column 2 in the frame colour and a row
// of 196 under it; the items start at first_row. The window is as wide as
// the heading (at most 78) plus 3.
int open_pick_window_with_heading(Window& window, int top, int left, int shadow,
                                  int first_row, PickList& list, const char* title,
                                  std::string_view heading);

// Runs the list in a shown window: kPickChosen (list.current is the
// answer) or kPickCancelled. start: the item the bar starts on (null: the
// list's current item, else the first); current_row in: the interior row
// the bar starts on, out: the row it ended on.
int pick_from_list(Window& window, PickList& list, PickDrawFn draw, uint8_t normal_attribute,
                   int first_row, PickItem* start, int& current_row);

// What a key handler of pick_with_keys receives as its context.
struct PickKeyContext {
  PickList* list = nullptr;
  Window* window = nullptr;
  int first_row = 0;
  int last_row = 0;
  int current_row = 0;
  PickDrawFn draw = nullptr;
  KeyTable* key_table = nullptr;
};

// pick_from_list with a key table: F2 the Options pop-up, F1 and Shift-F1
// help for help_number, F10 kPickSaved (unless the table holds F10
// disabled), a key with a handler calls it (a handler answering
// kPickEnded ends the list with it). blocked: key names separated by
// blanks ("F6 F8"), dimmed on the key line while the list runs.
int pick_with_keys(Window& window, PickList& list, PickDrawFn draw, uint8_t attribute,
                   int help_number, KeyTable* key_table, const char* blocked, int first_row,
                   int last_row);

// ---- Text pages -------------------------------------------------------------------

constexpr int kMaxPages = 15;
constexpr int kPageBeyond = 2000;      // a move or search would leave the page
constexpr int kPageOutside = -2;       // a position outside the page

// A page of rows x columns characters shown through a viewport of
// view_rows x view_columns whose top-left cell is the screen cell
// (corner_row, corner_column). Page number 1..15, 0 when 15 are open, -1
// when there is no memory for it.
int open_page(int corner_row, int corner_column, int view_rows, int view_columns, int rows,
              int columns, uint8_t text_attribute, uint8_t highlight_attribute);
void close_page(int page);
// Rows and columns from 0. 0, or kPageOutside.
int put_page_text(int page, int row, int column, std::string_view text);
int put_char(int page, int row, int column, char character);
int fill_row(int page, int row, char character);
int fill_column(int page, int column, char character);
// Copies the viewport to the screen.
void show_page(int page);
void highlight_page_row(int page, int row, bool on);
// Up, Down, PgUp, PgDn move the highlighted row and the viewport (answer
// kPageBeyond when the move would leave the page's filled rows); Left,
// Right, Ctrl-Left, Ctrl-Right, Home and End move the viewport sideways.
int scroll_page(int page, int key);
// Highlights the first row whose key text (column, length) is not below
// text; kPageBeyond when text sorts before the first or after the last row.
int find_text(int page, std::string_view text, int column, int length);
// The page's state, for callers that draw more around it.
int page_highlighted_row(int page);   // -1 none
int page_first_row(int page);         // first row in the viewport
int page_first_column(int page);
int page_last_row(int page);          // the last non-empty row (-1: empty page)
std::string page_row_text(int page, int row);

// ---- Lookup window -------------------------------------------------------------

// Filled by the caller.
struct LookupDescriptor {
  int positioned = 0;        // set on return when a record was chosen
  int key_count = 1;         // keys of the file (0: taken from the file's statistics)
  int file_number = 0;       // file table number; negative: a plain text browse
  int record_length = 0;     // a text browse of up to 100 uses rows of 82, otherwise 134
  int handle = 0;            // open file (lib/recmgr.h)
  uint8_t* record = nullptr; // record buffer of record_length bytes
  int current_key = 0;       // 0 or 1
  // Only the records whose first bytes are these (empty: every record).
  // The current key must begin with the same bytes, so that the records
  // shown follow each other in its order (the contacts of one owner); the
  // search row is then not offered.
  std::string_view record_prefix;
};

// One shown column.
struct LookupColumn {
  std::string title;         // from the dictionary, blanks tidied
  std::string format;        // the dictionary's display format
  int display_width = 0;
  int title_width = 0;
  int size = 0;              // bytes in the record
  int offset = 0;            // offset in the record
  int start = 0;             // column's first position in the row
  int title_start = 0;
  int end = 0;               // one past the column
};

// What a key handler of the lookup receives as its context. The
// descriptor's record buffer holds the highlighted record.
struct LookupKeyContext {
  LookupDescriptor* descriptor = nullptr;
  KeyTable* key_table = nullptr;
};

// Failure values shown in the lookup's error window.
constexpr int kLookupTooSmall = -3;
constexpr int kLookupDictionary = -6;
constexpr int kLookupDictionaryOpen = -24;
constexpr int kLookupHeaderPage = -7;
constexpr int kLookupBodyPage = -8;
constexpr int kLookupWindow = -20;
constexpr int kLookupMemory = -23;

// Browses the descriptor's file through its current key. Returns 1 when a
// record was chosen (the file is positioned on it and the record is in the
// descriptor's buffer), 0 otherwise (the file's earlier position is
// restored). The column names are dictionary names of the file's table
// ("caAcctNo", "dBudget[3]" for an element of an array column). A text
// browse (file number < 0) shows each record's text and takes no columns.
int lookup(KeyTable* key_table, int help_number, int top, int left, int height, int width,
           bool browse_only, const char* title, LookupDescriptor& descriptor,
           const char* starting_key, std::initializer_list<const char*> columns);

// The error window of the lookup: resource 166 or 167 with the value
// filled in, waiting for a key.
void show_lookup_error(int value);
