// Resource files: screen texts, prompts, message and question boxes, key-line
// additions and lists of names, fetched at run time by number from the pair
// Tlv4Scr.dat (file 49) and its index Tlv4Scr.ndx in the data base directory.
//
// Index: 6 bytes per resource, entry n at byte (n - 1) * 6: a 4-byte
// little-endian offset into the data file and a 2-byte little-endian length.
// Resource: one leading byte (the kind of source block it was compiled from,
// not interpreted when reading), items, then "^" (0x5E) where the next item
// would begin. Item: row byte, column byte, kind byte (0 plain, 1 highlighted
// or button, 2 button with a hot letter, anything else bright white), the
// text and a zero byte.
//
// Every resource number written in code goes through Res(N) (lib/resnum.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/resnum.h"

struct Window;     // window record (lib/screen.h)
struct KeyTable;   // key table (lib/keys.h)
struct Form;       // form object (lib/forms.h)

// ---- Item kinds and the leading byte --------------------------------------
constexpr uint8_t kItemPlain = 0;
constexpr uint8_t kItemHighlight = 1;   // highlighted text, or a button
constexpr uint8_t kItemHotButton = 2;   // button whose hot letter is text[1]
constexpr uint8_t kItemBright = 3;      // (any other value) bright white
constexpr uint8_t kResourceEnd = 0x5E;  // '^' where the next item would begin

// Leading byte written by the compiler: which kind of source block the
// resource came from. Reading never depends on it.
constexpr uint8_t kBlockScreen = 'S';
constexpr uint8_t kBlockMessage = 'M';
constexpr uint8_t kBlockQuestion = 'Q';
constexpr uint8_t kBlockList = 'L';
constexpr uint8_t kBlockText = 'T';
constexpr uint8_t kBlockKeys = 'K';

constexpr int kMaxButtons = 10;         // per message box
constexpr int kMaxBoxDepth = 5;         // message boxes nest up to 5 deep

struct ResourceItem {
  uint8_t row = 0;
  uint8_t column = 0;
  uint8_t kind = 0;
  std::string text;      // CP437 bytes, no terminating zero
};

// A button collected while a message box is drawn.
struct ResourceButton {
  int first_column = 0;  // screen columns
  int last_column = 0;
  int row = 0;           // screen row
  std::string text;
  char hot_letter = 0;   // the text's second character
};

// ---- The file pair ------------------------------------------------------
// Opens the data file (a DOS path, normally the path of file 49) and the
// index beside it (same path, extension ".ndx"), read-only with sharing
// allowed. 0, or the DOS error: "Unable to open data file result = %2d\n" or
// "Unable to open index file result = %2d\n" (the data file is closed again)
// is printed at row 2, column 0.
int open_resources(const char* data_path);
// Opens the pair at the path of file 49 of the file table.
int open_resources();
void close_resources();
bool resources_open();

// ---- Reading -------------------------------------------------------------
// Reads resource `number` (from 1): the raw bytes as stored (leading byte,
// items, "^"), followed by two zero bytes (length + 2 in all). 0, or 2 after
// printing the failure at row 22, column 0: "Invalid seek on resource
// index.\n", "Invalid read on resource index result = %3d\n", "Invalid seek
// on resource data.\n", "Insufficient ram in read resource data.", "Invalid
// read on resource data result = %3d\n". A number with no entry (length 0 in
// the index) is a failed data read with result 0.
int read_resource(int number, std::vector<uint8_t>& bytes);

// Splits stored bytes into items (stops at "^", at the end of the bytes or
// at an unterminated text). Never reads past the span.
std::vector<ResourceItem> parse_resource(std::span<const uint8_t> bytes);

// read_resource + parse_resource: 0 or 2.
int read_resource_items(int number, std::vector<ResourceItem>& items);

// ---- Using a resource ------------------------------------------------------
// Writes every item into the window at its row and column: kind 0 in the
// interior colour of window type `window_type`, kind 1 in its frame colour
// (window types 2, 4 and 7 use colour slot 5), kind 2 in colour slot 14,
// other kinds in attribute 15. 0, or 2 when the resource cannot be read.
int paint_resource(Window& window, int number, int window_type);

// Message box. mode 1: drawn and left up (see close_message_box), returns 0;
// mode 2: key table labels drawn on the key line while waiting; other modes:
// wait without touching the key line. row/column 255 centre the box.
// Returns the number of the chosen button (from 0; 0 when the box has no
// button), 1 when a box at the given position would not fit (bottom row past
// 22 or right column past 78), 2 when the resource cannot be read.
int message_box(int mode, int row, int column, int window_type, int shadow,
                int number, KeyTable* key_table);

// A question: message_box's box (row/column 255 centre it), waiting for an
// answer with the key table's labels on the key line when one is given.
// The button chosen from 0, or kNotAnswered when the box could not be shown
// (a box that cannot be shown is never an answer, least of all consent).
constexpr int kNotAnswered = -1;
int question_box(int row, int column, int window_type, int shadow, int number,
                 KeyTable* key_table = nullptr);

// Closes the most recent box left up by mode 1 (nothing when none is up).
void close_message_box();

// A wait notice: the message box left up (mode 1, centred, no shadow) while
// the object lives, drawn at once; close() takes it down earlier.
class WaitNotice {
 public:
  explicit WaitNotice(int number, int window_type = 6);
  ~WaitNotice() { close(); }
  WaitNotice(const WaitNotice&) = delete;
  WaitNotice& operator=(const WaitNotice&) = delete;
  void close();

 private:
  bool up_ = false;
};

// Centred message box, window type 5, shadow; mode 2 with a key table, else 3.
int show_message(int number, KeyTable* key_table = nullptr);
// A question box (window type 0, centred, with a shadow): the number of the
// button taken, 0 for the first.
int ask_question(int number);
// The same where Escape has an answer: it chooses button `escape_answer`
// (-1: Escape is ignored, as in every other box). Each "%s" in the texts
// takes the next of `values`; a text that grows past column 72 goes on in
// the rows below it, and the rows after it move down. kNotAnswered when
// the box could not be shown.
int ask_question(int number, int escape_answer, std::initializer_list<std::string_view> values = {});
// show_message without a key table, with values as for ask_question.
int show_message(int number, std::initializer_list<std::string_view> values);

// Key handler for forms: 29007 at once when field 1's buffer is blank;
// otherwise question 238 (leave without saving?) centred, window type 3,
// shadow, with the form's key table: 29000 when its second button is
// chosen, else 29007.
int confirm_handler(Form* form);
// The decision of confirm_handler without a form: field 1's text and the
// key table to show.
int confirm_leave(std::string_view field1, KeyTable* key_table);
// How confirm_handler reaches into a form: the forms engine, which owns the
// form object, installs these once (the buffer of a field by identifier,
// null when unknown; the form's key table). Until it does, confirm_handler
// treats field 1 as blank.
using FormFieldText = const char* (*)(Form* form, char identifier);
using FormKeyTable = KeyTable* (*)(Form* form);
void set_confirm_form_access(FormFieldText field_text, FormKeyTable key_table);

// 0 when the largest free DOS memory block is larger than `bytes`;
// otherwise shows message 573 (too little memory), or 572 when the memory
// chain is damaged, and returns 1.
int memory_check(int32_t bytes);

// The text of the first item of resource `number`: 0, or 2 when the
// resource cannot be read (text emptied). A `keys` block (key-line entries)
// is stored as one item whose text holds its entries one a line, separated
// by '\n'.
int resource_text(int number, std::string& text);
// The same into a caller's buffer of `size` bytes: 0, or 2 when the
// resource cannot be read (buffer emptied). The buffer is always
// zero-terminated; a longer text is cut at size - 1.
int resource_text(char* buffer, size_t size, int number);

// The texts of all items in order: 0 or 2 (list emptied on failure).
int load_text_list(int number, std::vector<std::string>& list);
// Pointer-array form: fills at most capacity - 1 entries with newly
// allocated strings and ends the array with a null pointer; 0 or 2.
int load_text_list(int number, char** list, size_t capacity);
void free_text_list(char** list);

// ---- The resource source compiler (tools/rescomp, tests) -----------------
// The source format is described in data/resources/README.md.
struct ResourceSource {
  int number = 0;
  uint8_t block = kBlockScreen;     // leading byte
  std::vector<ResourceItem> items;
  std::string file;                 // where it was defined
  int line = 0;
};

// Parses one source text (UTF-8) into resources, appending to `out`.
// Returns 0, or 1 with `error` set to "file:line: what is wrong".
int parse_resource_source(std::string_view text, const std::string& file_name,
                          std::vector<ResourceSource>& out, std::string& error);

// Parses every *.res file of a directory (sorted by name), checking that no
// number is defined twice: 0 or 1 with `error` set.
int parse_resource_directory(const std::string& host_directory,
                             std::vector<ResourceSource>& out, std::string& error);

// Builds the stored bytes of one resource.
std::vector<uint8_t> encode_resource(const ResourceSource& resource);

// Builds the data file and index images from a set of resources (numbers
// must be unique; gaps get zero entries). 0, or 1 with `error` set (a
// resource longer than 65535 bytes, a number outside 1..65535).
int build_resource_files(const std::vector<ResourceSource>& resources,
                         std::vector<uint8_t>& data, std::vector<uint8_t>& index,
                         std::string& error);

// Turns a data file and index image back into source text: 0, or 1 with
// `error` set when the images are inconsistent.
int dump_resource_files(std::span<const uint8_t> data, std::span<const uint8_t> index,
                        std::string& text, std::string& error);
