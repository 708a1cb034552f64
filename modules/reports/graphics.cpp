// Reports > GraphicS: the chart screen over Tlv4GRX.db (name, data source,
// type, variant, print options, legend, figures, bars, grid, five titles
// with their styles, eight series taken from the data source's numeric
// fields), the chart lookup, the print options, the record picker that
// makes up to 20 records a chart's points, the account period chart, and
// the start of the drawing program plx with the chart's drawing block.
//
// A chart is deleted only on the delete answer of its question: a box that
// cannot be shown, or any other answer, keeps it. The print options write
// the chart's printer id into the station's first printer slot only when
// that printer's definition was found.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/dates.h"
#include "lib/general.h"
#include "lib/help.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/reports/charts.h"
#include "modules/reports/field_pick.h"
#include "modules/reports/graphics.h"
#include "modules/reports/report_screens.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/shmem.h"
#include "platform/video.h"

namespace reports {

namespace {

using charts::ChartRecord;
using G = rec::GRX;
using C = rec::Chart;

// The printer file is opened with this record length, and the lambda in PrintOptionsScreen::run()
// takes a definition of the same 67 bytes, so the two must change together.
constexpr int kPrinterLength = 67;
// The printer id is one byte of the printer record, so it runs from 0 to 255; the print options
// take 0 as no printer found.
constexpr int kPrinterIdOffset = 65;
// The widest titles start at column 11 and take 51 characters, so they end at column 61 and leave
// the style name clear.
constexpr int kStyleColumn = 66;
// The place of a letter in this text is the number of the title, and title_of() turns it back.
// Titles have capitals, series small letters and the other fields digits, so one id tells which
// kind of field the cursor is on.
constexpr char kTitleIds[charts::kTitleLines + 1] = "ABCDE";
constexpr int kTitleRows[charts::kTitleLines] = {8, 9, 10, 11, 12};
constexpr char kSlotIds[charts::kSlots + 1] = "abcdefgh";
// Rows and columns are read in pairs by slot number: the slots run down three rows, then start the
// next column. Slot 4 stands at row 15, column 35; the last two, 6 and 7, at column 60.
constexpr int kSlotRows[charts::kSlots] = {14, 15, 16, 14, 15, 16, 14, 15};
constexpr int kSlotColumns[charts::kSlots] = {10, 10, 10, 35, 35, 35, 60, 60};

uint8_t attribute(int slot) { return g_colour_set[slot]; }

// Takes off blanks at both ends only, so tabs and other characters stay. Text of blanks alone
// gives an empty string.
std::string trimmed_text(std::string_view s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return "";
  size_t b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

// Exactly the three letters in either case, blanks around them ignored: " yes" passes, "Y" does
// not. The casts are needed because toupper is undefined for negative char values.
bool says_yes(std::string_view text) {
  std::string t = trimmed_text(text);
  return t.size() == 3 && std::toupper(static_cast<unsigned char>(t[0])) == 'Y' &&
         std::toupper(static_cast<unsigned char>(t[1])) == 'E' && std::toupper(static_cast<unsigned char>(t[2])) == 'S';
}

// Looser than says_yes(): the first two letters decide, so "none" passes as well. "N/A" passes
// neither test, since its second character is a slash.
bool says_no(std::string_view text) {
  std::string t = trimmed_text(text);
  return t.size() >= 2 && std::toupper(static_cast<unsigned char>(t[0])) == 'N' &&
         std::toupper(static_cast<unsigned char>(t[1])) == 'O';
}

// A list item without its number and blank ("3 Line" -> "Line").
std::string item_name(const std::vector<std::string>& list, int number) {
  // Items count from 1. The length test also keeps substr(2) from throwing on an item shorter than
  // two characters; dropping exactly two fits one-digit numbers only.
  if (number < 1 || size_t(number) > list.size()) return "";
  const std::string& s = list[size_t(number - 1)];
  return s.size() > 2 ? s.substr(2) : "";
}

// The whole item with its number, counted from 1; a number outside the list gives an empty string,
// so callers need no test of their own.
std::string list_item(const std::vector<std::string>& list, int number) {
  return number >= 1 && size_t(number) <= list.size() ? list[size_t(number - 1)] : "";
}

// The key table of the lookups started here: the fixed entries only.
KeyTable lookup_keys() {
  KeyTable keys;
  start_key_table(keys);
  return keys;
}

// ---- The drawing program ---------------------------------------------------------------

// Starts plx on the chart's drawing block and waits for it; the terminal
// is plx's meanwhile and every cell is painted again afterwards. Its exit
// code (-1 when it could not be started; 27 without memory for the block).
int draw_chart(const std::string& program, const ChartRecord& chart) {
  // The block belongs to this function and so lasts until after the run; plx is given nothing but
  // its address.
  plat::SharedBlock block;
  // Tested before the pointer is hidden and the console given up, so this return has nothing to
  // put back.
  if (block.create(drawing_block::kSize) != 0) {
    show_message(Res(574));
    return kKeyEsc;
  }
  charts::build_drawing_block(chart, std::span<uint8_t, drawing_block::kSize>(block.data(), drawing_block::kSize));
  const std::vector<std::string> args = {plat::far_address_text(block.address())};
  // Remembered so that the pointer comes back afterwards only if it was on the screen before.
  const bool pointer = g_mouse.mode != kMouseModeNone && pointer_visible();
  if (pointer) hide_pointer();
  // Must be set before the start, since a program receives its environment when it is started.
  plat::set_env("TLV4BASEDIR", plat::host_path(base_directory()));
  // From here to console_resume() the terminal is not ours. There is no return in between, so the
  // console comes back even when plx could not be started.
  plat::console_suspend();
  int exit_code = 0;
  int error = plat::run_program(program, args, exit_code);
  plat::console_resume();
  if (pointer) show_pointer();
  // exit_code was set to 0 beforehand, which would read as an ordinary end; -1 lets
  // exit_code_message() tell a failed start apart.
  if (error != 0) exit_code = -1;
  // Only now, with the console resumed, can a message be shown. The code is still returned to the
  // caller after it.
  if (int message = charts::exit_code_message(exit_code); message != 0) {
    plat::set_cursor(22, 0);
    show_message(message);
  }
  return exit_code;
}

// ---- The print options --------------------------------------------------------------

class PrintOptionsScreen : public FormScreen {
 public:
  // Keeps a reference, so the caller's chart must outlive the screen; accept() writes straight
  // into it.
  explicit PrintOptionsScreen(ChartRecord& chart) : chart_(chart) {}

  // True only when accept() has run. If the file or the window cannot be opened the chart is left
  // as it was; leaving the form without accepting sets its printer id to 0.
  bool run() {
    // The printer file's own failure is shown, not a lack of memory.
    if (int status = printers_.open(kFilePRNT, kPrinterLength); status != 0) {
      show_file_status(status);
      return false;
    }
    // The name is copied out before the settings go to first_slot_printer_id() as a writable span,
    // so the form shows what the slot held on entry.
    std::string slot = trimmed_text(text_at(g_module.printer, 15));
    // The lambda does the reading, which keeps file access in this class: it fills the definition
    // for a name and tells whether the printer file has it.
    printer_id_ = charts::first_slot_printer_id(
        std::span<uint8_t>(g_module.printer, kPrinterSettingsSize),
        [this](const std::string& name, std::span<uint8_t, 67> definition) {
          return read_printer(name, definition.data()) == 0;
        });
    // name_key() compares the typed name with this one, so passing over the field without a change
    // reads nothing.
    shown_name_ = slot;
    // The first byte of a choice text is the number of the current choice, counted from 1, while
    // the chart counts from 0: a stored 1 becomes 2, Landscape. accept() takes the one off again.
    orientation_[0] = C::cOrientation.get(chart_) ? 2 : 1;
    size_[0] = C::cPaperSize.get(chart_) ? 2 : 1;
    if (open(8, 18, 14, 62, Res(455)) != 0) return false;
    load_keys(Res(282));
    on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(*c.form); });
    on_key(kKeyF10, [this](const KeyContext& c) { return accept_key(*c.form); });
    // Also brings a printer chosen with F5 onto the screen: lookup_key() changes only shown_name_
    // and asks for the setup to run again.
    form_.setup = [this](Form* f) {
      set_text('1', shown_name_);
      show_form_values(f);
      return kFormDefault;
    };
    edit(fields_, '1');
    // With id 0 the chart counts as not printed, and show_record() of the chart screen then shows
    // "No" in its print field.
    if (!accepted_) C::cPrinterId.set(chart_, 0);
    return accepted_;
  }

 private:
  // Reads a printer by name and returns the status. The key is the name cut or filled with blanks
  // to 14 characters, with a zero behind it from the cleared buffer: "Laser" is followed by nine
  // blanks. `definition` must have room for kPrinterLength bytes.
  int read_printer(const std::string& name, uint8_t* definition) {
    uint8_t key[kKeyBufferLength] = {};
    std::string padded = name.substr(0, 14);
    padded.resize(14, ' ');
    std::memcpy(key, padded.data(), padded.size());
    return printers_.read(kOpGetEqual, std::span<uint8_t>(definition, kPrinterLength), key);
  }

  int lookup_key(Form& f) {
    // F5 is a key of the whole form, but only the name field has something to look up.
    if (current_field_id(&f) != '1') return kFormStay;
    // The lookup works on this local buffer, so one that is given up changes neither the name nor
    // the id.
    uint8_t definition[kPrinterLength] = {};
    LookupDescriptor d;
    d.file_number = kFilePRNT;
    d.key_count = 1;
    d.record_length = kPrinterLength;
    d.handle = printers_.handle();
    d.record = definition;
    KeyTable keys = lookup_keys();
    std::string title;
    resource_text(Res(1750), title);
    if (lookup(&keys, 28, 11, 12, 15, 33, true, title.c_str(), d, nullptr, {"caName", "iGxPrinterId"}) != 1)
      return kFormStay;
    take(definition);
    return kFormSetupAgain;
  }

  // Name and id are set together here, so the name shown after a lookup or a typed name belongs to
  // the id that will be stored.
  void take(const uint8_t* definition) {
    printer_id_ = definition[kPrinterIdOffset];
    shown_name_ = trimmed_text(text_at(definition, 15));
  }

  // Orientation and size reach the chart only here, so leaving the form without accepting keeps
  // the earlier ones. Both choices count from 1 and are stored from 0: Large is choice 2 and
  // stored as 1.
  int accept() {
    C::cPrinterId.set(chart_, uint8_t(printer_id_));
    C::cOrientation.set(chart_, uint8_t(choice_current(GetFldValue(&form_, '2')) - 1));
    C::cPaperSize.set(chart_, uint8_t(choice_current(GetFldValue(&form_, '3')) - 1));
    accepted_ = true;
    return kFormLeave;
  }

  int accept_key(Form& f) {
    if (current_field_id(&f) == '3') return accept();
    // Id 0 means that no definition has been found so far, neither for the station's first slot
    // nor by F5 or a typed name.
    if (printer_id_ == 0) {
      show_message(Res(885), f.keys);
      return kFormStay;
    }
    return accept();
  }

  // A printer name typed in: its definition is looked up.
  int name_key(Form* f) {
    // The name is checked when a key is about to leave the field; while it is being typed the form
    // goes on by itself.
    if (!key_leaves_field(f->event_key)) return kFormDefault;
    std::string typed = text('1');
    if (typed.empty() || typed == shown_name_) return kFormDefault;
    uint8_t definition[kPrinterLength] = {};
    if (read_printer(typed, definition) != 0) {
      plat::beep();
      // The cursor stays on the name. take() has not run, so the printer found earlier is still
      // the one held.
      return kFormRestart;
    }
    take(definition);
    return kFormDefault;
  }

  // Enter on the last field accepts the form, as F10 does there.
  int size_key(Form* f) { return f->event_key == kKeyEnter ? accept() : kFormDefault; }

  ChartRecord& chart_;
  RecordFile printers_;
  int printer_id_ = 0;
  bool accepted_ = false;
  std::string shown_name_;
  // The byte in front is the current choice and the names follow, divided by blanks. The text is
  // changed in place, so it has to be an array and not a constant.
  char orientation_[24] = "\x01Portrait Landscape";
  char size_[16] = "\x01Small Large";
  // The entries point at orientation_ and size_ of this very object and their handlers hold
  // `this`, so the screen must not be copied or moved. The empty entry ends the table.
  const FieldDef fields_[4] = {
      {.id = '1', .order = 1, .format = "%-15s", .row = 1, .column = 15, .help = 28, .blocked_keys = "F6 F7 F9",
       .key_handler = [this](Form* f) { return name_key(f); }},
      {.id = '2', .order = 2, .format = "%-22sm", .value = orientation_, .row = 2, .column = 15,
       .blocked_keys = "F5 F6 F7 F9"},
      {.id = '3', .order = 3, .format = "%-15sm", .value = size_, .row = 3, .column = 15,
       .blocked_keys = "F5 F6 F7 F9", .key_handler = [this](Form* f) { return size_key(f); }},
      {},
  };
};

// ---- The record picker -------------------------------------------------------------------

// The records of a data source, a page at a time, with their marks.
class RecordPicker {
 public:
  // The marks go directly into the caller's array, where 0 is a free place. They are not taken
  // back on Esc, so the caller must look at the array only after run() gave true.
  RecordPicker(int handle, int file_number, std::array<uint32_t, charts::kMaxPicked>& picked)
      : handle_(handle), file_(file_number), length_(charts::source_record_length(file_number)),
        picked_(picked) {}

  // True when accepted (the marks are in the array).
  bool run() {
    // Sales records have a longer line and so a wider window. Between the borders there are 70 - 5
    // - 1 = 64 columns for them and 60 for the others; the marks end before columns 61 and 58.
    const bool sales = file_ == kFileSLDT;
    const int screen = sales ? Res(456) : file_ == kFileAcct ? Res(457) : file_ == kFileProd ? Res(459) : Res(458);
    std::string title;
    resource_text(Res(125), title);
    if (window_.open(2, kTop, kLeft, kBottom, sales ? 70 : 66, kBoxSingle, 1, ' ', title.c_str()) != 0) return false;
    paint_resource(*window_, screen, 2);
    keys_ = KeyTable{};
    start_key_table(keys_);
    load_key_entries(Res(297), keys_);
    ScopedKeyLine key_line(&keys_);
    page_from(kOpGetFirst, nullptr);
    // The page is painted anew at the start of each turn, so moving and marking need only change
    // rows_, current_ and the array.
    for (;;) {
      draw();
      int key = get_key();
      if (key == kKeyEsc) return false;
      if (key == kKeyF10 || key == kKeyEnter) {
        // Accepting needs a record in the list, not a mark: without marks the caller makes no
        // points and does not start the drawing.
        if (!rows_.empty()) return true;
        plat::beep();
        continue;
      }
      if (key == kKeyF1 || key == kKeyShiftF1) {
        help_key(key, 415, &keys_);
        continue;
      }
      if (key == kKeyF8) {
        toggle_mark();
        continue;
      }
      if (key == kKeyF2 || key == kKeyF4 || key == kKeyMouse) {
        // The option list and the key line can give other keys too; those not named here are
        // dropped.
        if (int chosen = key_line_key(key); chosen == kKeyF10 && !rows_.empty()) return true;
        else if (chosen == kKeyF8) toggle_mark();
        continue;
      }
      // A printable character, the blank included, begins a search, so commands of this window
      // have to be function or cursor keys.
      if (key >= 32 && key < 127) {
        search(char(key));
        continue;
      }
      move(key);
    }
  }

 private:
  static constexpr int kTop = 3, kLeft = 5, kBottom = 20;
  static constexpr int kFirstRow = 3;                          // rows of records in the window
  // 20 - 3 - 1 - 3 = 13 records, in window rows 3 to 15; the search line follows in row 16. Moving
  // the window edges moves all of this along.
  static constexpr int kRows = kBottom - kTop - 1 - kFirstRow;  // above the search line
  static constexpr int kSearchRow = kBottom - kTop - 1;

  // Holds a copy of the record, so painting needs no reading, and its position in the file, which
  // serves both as the mark and as the way back to it.
  struct Row {
    uint32_t position = 0;
    std::vector<uint8_t> record;
  };

  // F2, F4 and a click on the key line: the key they give (0 when taken care of).
  int key_line_key(int key) {
    if (key == kKeyMouse) {
      // Screen row 0 is the key line. Any other click is meant for the list: window row 5 is 5 - 3
      // = 2, the third record, and a click above the records or below the last one changes
      // nothing.
      if (g_mouse.row != 0) {
        int r = point_in_window(*window_, g_mouse.row, g_mouse.column) - kFirstRow;
        if (r >= 0 && r < int(rows_.size())) current_ = r;
        return 0;
      }
      // The key clicked may itself be F2 or F4, and the option list may give F4, so the tests
      // below must stay in this order.
      key = key_line_click(keys_);
    }
    if (key == kKeyF2) key = options_pop_up(keys_);
    if (key == kKeyF4) {
      change_working_date();
      return 0;
    }
    return key;
  }

  // Reads one record with `op` from where the file stands (or by key).
  bool read(int op, Row& row, uint8_t* key) {
    // The buffer is given its full length before the read, which writes into it. True needs both
    // the record and its position; without the position the row could be neither marked nor
    // returned to.
    row.record.assign(size_t(length_), 0);
    if (read_record(length_, row.record.data(), key, handle_, op) != 0) return false;
    return record_position(row.position, handle_, kPositionTake) == 0;
  }

  // Stands the file on a row's record again.
  bool stand_on(const Row& row) {
    // The record read goes into a buffer that is thrown away; what counts is that the next Get
    // Next or Get Previous starts from this row.
    std::vector<uint8_t> buf(size_t(length_), 0);
    uint8_t key[kKeyBufferLength] = {};
    put_u32(key, row.position);
    return read_record(length_, buf.data(), key, handle_, kOpGetDirect) == 0;
  }

  // A page from a first record read with `op` (Get First, Get Greater or Equal).
  void page_from(int op, uint8_t* key) {
    // The list is emptied first, so a failing first read leaves it empty, which search() tests
    // for. A key passed in must be a full buffer, since kKeyBufferLength bytes are copied.
    rows_.clear();
    current_ = 0;
    uint8_t k[kKeyBufferLength] = {};
    if (key) std::memcpy(k, key, kKeyBufferLength);
    Row row;
    if (!read(op, row, k)) return;
    rows_.push_back(row);
    fill_down();
  }
  // Goes on from the record read last, so the file must stand on the last row when this is called.
  // The end of the file and a failing read both end the page early.
  void fill_down() {
    uint8_t key[kKeyBufferLength] = {};
    while (int(rows_.size()) < kRows) {
      Row row;
      if (!read(kOpGetNext, row, key)) break;
      rows_.push_back(row);
    }
  }
  // The last page: the last record and those before it.
  void last_page() {
    rows_.clear();
    uint8_t key[kKeyBufferLength] = {};
    Row row;
    if (!read(kOpGetLast, row, key)) return;
    rows_.push_back(row);
    while (int(rows_.size()) < kRows) {
      Row before;
      if (!read(kOpGetPrevious, before, key)) break;
      // Reading runs backwards, so each record goes in front and the page ends up in file order.
      rows_.insert(rows_.begin(), before);
    }
    current_ = int(rows_.size()) - 1;
  }
  // One record after the last row or before the first: false when none.
  bool step_down() {
    // The last read may have left the file at the other end of the page, so it is stood on the
    // last row first. rows_ changes only after a successful read; as current_ stays, the bar keeps
    // its line while the list moves under it.
    if (rows_.empty() || !stand_on(rows_.back())) return false;
    uint8_t key[kKeyBufferLength] = {};
    Row row;
    if (!read(kOpGetNext, row, key)) return false;
    rows_.erase(rows_.begin());
    rows_.push_back(row);
    return true;
  }
  bool step_up() {
    if (rows_.empty() || !stand_on(rows_.front())) return false;
    uint8_t key[kKeyBufferLength] = {};
    Row row;
    if (!read(kOpGetPrevious, row, key)) return false;
    // A page that is not full grows by the new record; only a full one gives up its last row.
    if (int(rows_.size()) >= kRows) rows_.pop_back();
    rows_.insert(rows_.begin(), row);
    return true;
  }

  void move(int key) {
    switch (key) {
      case kKeyDown:
        if (current_ + 1 < int(rows_.size())) ++current_;
        else step_down();
        break;
      case kKeyUp:
        if (current_ > 0) --current_;
        else step_up();
        break;
      case kKeyPgDn:
        // A page is up to 13 single steps and not a fresh read, so at the end of the file the list
        // stops with its last records still filling the window.
        for (int k = 0; k < kRows && step_down(); ++k) {
        }
        break;
      case kKeyPgUp:
        for (int k = 0; k < kRows && step_up(); ++k) {
        }
        break;
      case kKeyCtrlHome: page_from(kOpGetFirst, nullptr); break;
      case kKeyCtrlEnd: last_page(); break;
      default: plat::beep(); break;
    }
    // Pages can become shorter, so the bar is brought back within them; an empty list gives 0.
    current_ = std::clamp(current_, 0, std::max(0, int(rows_.size()) - 1));
  }

  bool marked(uint32_t position) const {
    // Free places hold 0, so without the first test a position of 0 would count as marked.
    return position != 0 && std::find(picked_.begin(), picked_.end(), position) != picked_.end();
  }

  void toggle_mark() {
    if (rows_.empty()) return;
    uint32_t position = rows_[size_t(current_)].position;
    auto at = std::find(picked_.begin(), picked_.end(), position);
    if (at != picked_.end()) {
      *at = 0;
      return;
    }
    // The first free place is taken, and records_key() makes the points in the order of the array.
    // After marking A, B and C, taking the mark off A and marking D, D becomes the first point.
    // With no place free nothing happens.
    auto free = std::find(picked_.begin(), picked_.end(), 0u);
    if (free != picked_.end()) *free = position;
  }

  // The search line: the text typed from its first character; Enter or F10
  // stands the list on the first record not below it.
  void search(char first) {
    char buffer[32] = {first, 0};
    const int exits[] = {kKeyEsc, 0};
    write_in_window(*window_, "Search :", kSearchRow, 1, window_->interior_attr);
    place_cursor(*window_, kSearchRow, 10);
    int key = edit_field(std::span<char>(buffer, sizeof buffer), "%-20sC", exits, 1, -1);
    cursor_shape(kCursorHidden);
    if (key == kKeyEsc) return;
    std::string typed = trimmed_text(buffer);
    uint8_t k[kKeyBufferLength] = {};
    // The typed text is filled with blanks to the length of the key field and ended with a zero:
    // "AB" for an account is followed by eight blanks, with the zero at byte 10. The length
    // depends on the file the picker was opened on.
    std::memset(k, ' ', std::min<size_t>(kKeyBufferLength, 14));
    std::memcpy(k, typed.data(), std::min<size_t>(typed.size(), 14));
    size_t key_length = file_ == kFileProd ? 14 : file_ == kFileSLDT ? 13 : 10;
    k[key_length] = 0;
    page_from(kOpGetGreaterOrEqual, k);
    // Nothing at or above the text: the end of the file is shown instead of an empty list.
    if (rows_.empty()) last_page();
  }

  std::string row_text(const Row& row) const {
    const uint8_t* r = row.record.data();
    std::string line;
    auto column = [&](const std::string& text, size_t at, size_t width) {
      // Fills up to the column before adding the text, so the columns have to be given from left
      // to right.
      if (line.size() < at) line.resize(at, ' ');
      line += text.substr(0, std::min(text.size(), width));
    };
    if (file_ == kFileSLDT) {
      column(text_at(r + 1, 13), 0, 13);
      // A zero byte is shown as a blank, so that none gets into the line.
      column(std::string(1, r[14] ? char(r[14]) : ' '), 14, 1);
      column(text_at(r + 15, 29), 16, 28);
      column(text_at(r + 44, 11), 45, 10);
      column(marked(row.position) ? "YES" : "", 58, 3);
    } else {
      // The name lies at a different offset in each kind of record. On the screen it starts two
      // columns after the number: column 16 for products, 12 for the others.
      int name_at = file_ == kFileAcct ? 22 : file_ == kFileProd ? 15 : 11;
      size_t number = file_ == kFileProd ? 14 : 10;
      column(text_at(r, number + 1), 0, number);
      column(text_at(r + name_at, 31), number + 2, 30);
      column(marked(row.position) ? "YES" : "", 55, 3);
    }
    return line;
  }

  void draw() {
    const int inner = window_->right - window_->left - 1;
    // All 13 lines are written, blank ones too, so a shorter page wipes what a longer one left.
    for (int i = 0; i < kRows; ++i) {
      std::string line = i < int(rows_.size()) ? row_text(rows_[size_t(i)]) : "";
      line.resize(size_t(inner), ' ');
      uint8_t a = i == current_ && !rows_.empty() ? attribute(kSlotEditField) : window_->interior_attr;
      write_in_window(*window_, line, kFirstRow + i, 1, a);
    }
    // Also wipes the text typed in the last search.
    std::string search_line = "Search :";
    search_line.resize(size_t(inner), ' ');
    write_in_window(*window_, search_line, kSearchRow, 1, window_->interior_attr);
    show_window(*window_);
  }

  int handle_, file_, length_;
  std::array<uint32_t, charts::kMaxPicked>& picked_;
  ScopedWindow window_;
  KeyTable keys_;
  std::vector<Row> rows_;
  int current_ = 0;
};

}  // namespace

// True only when an account was chosen; `chosen` is cleared first, so otherwise do not use it. The
// lookup offers two keys, so the file is set to key 0 before it and again after it: account_key()
// reads by account number and relies on that key.
bool lookup_account(int accounts_handle, rec::Acct::Bytes& chosen, int top, int left, int height, int width) {
  chosen.fill(0);
  LookupDescriptor d;
  d.file_number = kFileAcct;
  d.key_count = 2;
  d.record_length = int(rec::Acct::kLength);
  d.handle = accounts_handle;
  d.record = chosen.data();
  KeyTable keys = lookup_keys();
  std::string title;
  resource_text(Res(24), title);
  select_key(accounts_handle, 0, -1);
  int found = lookup(&keys, 28, top, left, height, width, true, title.c_str(), d, nullptr,
                     {"caAcctNo", "caName", "cGenDet", "caTypeDesc"});
  select_key(accounts_handle, 0, -1);
  return found == 1;
}

namespace {

// ---- The account period chart --------------------------------------------------------------

class PeriodChartScreen : public FormScreen {
 public:
  // Chart and periods are kept by reference and must outlive the screen; the accounts file stays
  // the caller's and must be open.
  PeriodChartScreen(ChartRecord& chart, int accounts_handle, const PeriodsRecord& periods, std::string program)
      : chart_(chart), accounts_(accounts_handle), periods_(periods), program_(std::move(program)) {}

  void run() {
    load_text_list(Res(212), endings_);
    // draw_key() reads exactly six endings; a shorter list is filled with empty ones.
    endings_.resize(6);
    if (open(1, 0, 24, 79, Res(454)) != 0) return;
    load_keys(Res(285));
    form_.clear_values = 0;   // the marks stay as typed
    on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(*c.form); });
    on_key(kKeyF7, [this](const KeyContext& c) { return draw_key(*c.form); });
    on_key(kKeyF9, [this](const KeyContext& c) { return toggle_key(*c.form); });
    form_.setup = [this](Form* f) { return setup(f); };
    edit(fields_.data(), '@');
  }

 private:
  static constexpr char kFigures = '@';
  static char period_id(int p) { return char('A' + p); }           // periods 1..13: A..M
  static char account_id(int r) { return char('1' + r); }          // rows 1..8
  // Three marks to a row: row 2, mark 1 is 'a' + 7, 'h', and the last, row 7, mark 2, is 'a' + 23,
  // 'x'. is_yes_no() tests for just this range, so more rows or marks change both.
  static char mark_id(int r, int m) { return char('a' + 3 * r + m); }   // a..x
  // Gives -1 for every field that is not an account number, which lookup_key() uses to refuse F5
  // elsewhere.
  static int row_of_account(char id) { return id >= '1' && id <= '8' ? id - '1' : -1; }
  static bool is_yes_no(char id) { return (id >= 'A' && id <= 'M') || (id >= 'a' && id <= 'x'); }

  // One choice, 13 periods, eight rows of an account and three marks, and the empty entry that
  // ends the table: 1 + 13 + 32 + 1 = 47. The order numbers follow the order of building, so the
  // cursor goes through a row before the next.
  std::array<FieldDef, 1 + charts::kPeriods + 8 * 4 + 1> make_fields() {
    std::array<FieldDef, 1 + charts::kPeriods + 8 * 4 + 1> f{};
    size_t n = 0;
    uint8_t order = 1;
    f[n++] = {.id = kFigures, .order = order++, .format = "%-22sm", .value = figures_, .row = 1, .column = 12,
              .blocked_keys = "F5 F9"};
    for (int p = 0; p < charts::kPeriods; ++p) {
      // Two columns of six periods in rows 3 to 8, and the 13th by itself in row 9: p = 7 gives
      // row 4, column 62. setup() writes the names with the same arithmetic eight columns to the
      // left, so the two must change together.
      uint8_t row = uint8_t(p < 12 ? 3 + p % 6 : 9), column = uint8_t(p < 6 ? 24 : p < 12 ? 62 : 40);
      f[n++] = {.id = period_id(p), .order = order++, .format = "%-3s", .value = p < 12 ? "Yes" : "N/A",
                .row = row, .column = column, .blocked_keys = "F5", .key_handler = yes_no_};
    }
    for (int r = 0; r < 8; ++r) {
      f[n++] = {.id = account_id(r), .order = order++, .format = "CCCCCCCCCC", .row = uint8_t(12 + r),
                .column = 2, .blocked_keys = "F9", .key_handler = account_};
      for (int m = 0; m < 3; ++m)
        f[n++] = {.id = mark_id(r, m), .order = order++, .format = "%-3s", .value = "No", .row = uint8_t(12 + r),
                  .column = uint8_t(42 + 10 * m), .blocked_keys = "F5", .key_handler = yes_no_};
    }
    f[n] = {};
    return f;
  }

  int setup(Form* f) {
    for (int p = 0; p < charts::kPeriods; ++p) {
      std::string name = period_name(periods_, p);
      int row = p < 12 ? 3 + p % 6 : 9, column = p < 6 ? 16 : p < 12 ? 54 : 32;
      write_in_window(*window_, pad_to(name, 7), row, column, window_->interior_attr);
    }
    if (period_count(periods_) > 12) {
      SetFldOn(f, period_id(12));
      // Only "N/A" is replaced, so a "No" typed for the 13th period survives another setup.
      if (text(period_id(12)) == "N/A") set_text(period_id(12), "Yes");
    } else {
      set_text(period_id(12), "N/A");
      // Without a 13th period its field is off and cannot be reached; draw_key() leaves the period
      // out as well.
      SetFldOff(f, period_id(12), 0);
    }
    show_form_values(f);
    show_off_fields(f);
    return kFormDefault;
  }

  int yes_no_key(Form* f) {
    if (!key_leaves_field(f->event_key)) return kFormDefault;
    char id = current_field_id(f);
    if (says_yes(text(id)) || says_no(text(id))) return kFormDefault;
    plat::beep();
    // An answer that is neither yes nor no is wiped and the cursor kept on the field.
    set_text(id, "");
    return kFormRestart;
  }

  int toggle_key(Form& f) {
    char id = current_field_id(&f);
    if (!is_yes_no(id)) {
      plat::beep();
      return kFormStay;
    }
    // Everything that is not a yes, an empty field included, turns into "Yes".
    set_text(id, says_yes(text(id)) ? "No" : "Yes");
    return kFormRestart;
  }

  void show_name(int row, const std::string& name) {
    // The name is filled to 25 columns, so a shorter or empty one wipes the one before.
    write_in_window(*window_, pad_to(name, 25), 12 + row, 14, window_->interior_attr);
  }

  // An account for a row: its position and name, or the row cleared.
  void take_account(int row, const rec::Acct::Bytes& account) {
    // The position is asked of the file and not found in the record, so the accounts file must
    // still stand on this account: call this right after the read or lookup that gave it.
    uint32_t position = 0;
    record_position(position, accounts_, kPositionTake);
    rows_[size_t(row)].position = int32_t(position);
    rows_[size_t(row)].account = rec::Acct::caAcctNo.get(account);
    set_text(account_id(row), rows_[size_t(row)].account);
    show_name(row, rec::Acct::caName.get(account));
  }

  int account_key(Form* f) {
    if (!key_leaves_field(f->event_key)) return kFormDefault;
    int row = row_of_account(current_field_id(f));
    std::string number = text(account_id(row));
    if (number.empty()) {
      // An emptied number resets the whole row. Its position becomes 0, which draw_key() takes as
      // a row without an account.
      rows_[size_t(row)] = {};
      show_name(row, "");
      return kFormDefault;
    }
    rec::Acct::Bytes account{};
    uint8_t key[kKeyBufferLength] = {};
    // The number goes through the record's own field first, so the 11 key bytes at the start of
    // the record have the form in which numbers are stored.
    rec::Acct::caAcctNo.set(account, number);
    std::memcpy(key, account.data(), 11);
    if (read_record(int(account.size()), account.data(), key, accounts_, kOpGetEqual) != 0) {
      show_message(Res(645), f->keys);
      return kFormRestart;
    }
    take_account(row, account);
    return kFormDefault;
  }

  int lookup_key(Form& f) {
    int row = row_of_account(current_field_id(&f));
    if (row < 0) return kFormStay;
    rec::Acct::Bytes chosen{};
    if (!lookup_account(accounts_, chosen, 8, 14, 14, 44)) return kFormStay;
    take_account(row, chosen);
    return kFormRestart;
  }

  // Collects the screen into a PeriodChart, checks that it gives series and points, reads the
  // accounts, fills the chart and draws it. At every outcome the form stays open, so the choice
  // can be changed and drawn again.
  int draw_key(Form& f) {
    charts::PeriodChart pc;
    pc.accumulating = choice_current(GetFldValue(&f, kFigures)) == 2;
    for (int p = 0; p < charts::kPeriods; ++p) {
      pc.periods[size_t(p)] = (p < 12 || period_count(periods_) > 12) && says_yes(text(period_id(p)));
      pc.period_names[size_t(p)] = period_name(periods_, p);
    }
    for (int r = 0; r < 8; ++r) {
      // The row is copied before its marks are set; the other way round the copy would overwrite
      // them.
      pc.rows[size_t(r)] = rows_[size_t(r)];
      for (int m = 0; m < 3; ++m) pc.rows[size_t(r)].marks[size_t(m)] = says_yes(text(mark_id(r, m)));
    }
    for (int k = 0; k < 6; ++k) pc.endings[size_t(k)] = endings_[size_t(k)];
    // The series are tested first, so a screen that lacks both gets only the message about the
    // series.
    if (charts::period_series(pc) == 0) {
      show_message(Res(929), f.keys);
      return kFormStay;
    }
    if (charts::period_points(pc) == 0) {
      show_message(Res(1001), f.keys);
      return kFormStay;
    }
    // The accounts of the rows, read by their positions.
    std::vector<std::vector<uint8_t>> accounts(8);
    for (int r = 0; r < 8; ++r) {
      // A row without an account, or one that cannot be read, keeps its empty entry, so the place
      // in `accounts` still matches the row number.
      if (pc.rows[size_t(r)].position == 0) continue;
      std::vector<uint8_t> a(rec::Acct::kLength, 0);
      uint8_t key[kKeyBufferLength] = {};
      put_u32(key, uint32_t(pc.rows[size_t(r)].position));
      // The rows hold only position and number, so the figures are read afresh for every drawing.
      if (int status = read_record(int(a.size()), a.data(), key, accounts_, kOpGetDirect); status != 0) {
        show_file_status(status);
        continue;
      }
      accounts[size_t(r)] = std::move(a);
    }
    if (charts::fill_period_chart(chart_, pc, accounts) != 0) return kFormStay;
    draw_chart(program_, chart_);
    return kFormStay;
  }

  ChartRecord& chart_;
  int accounts_;
  const PeriodsRecord& periods_;
  std::string program_;
  std::vector<std::string> endings_;
  std::array<charts::PeriodRow, 8> rows_;
  // The literal is split because 'A' and 'c' are hex digits: in one piece they would be taken as
  // part of the \x01 escape.
  char figures_[24] = "\x01" "Actual Accumulating";
  FormHandler yes_no_ = [this](Form* f) { return yes_no_key(f); };
  FormHandler account_ = [this](Form* f) { return account_key(f); };
  // Members are set up in the order they are declared, and make_fields() copies yes_no_ and
  // account_ into the table, so this has to stay below them.
  const std::array<FieldDef, 1 + charts::kPeriods + 8 * 4 + 1> fields_ = make_fields();
};

// ---- The chart screen -------------------------------------------------------------------------

class ChartScreen : public FormScreen {
 public:
  int run();

 private:
  int open_files();
  void new_record(std::string_view name);
  void show_record(Form* f);
  void show_item(Form* f, char id, const std::vector<std::string>& list, int number);
  void show_style(int t);
  int load_fields(int file);
  void gather();
  void clear_series(Form* f);
  int chart_status(int status, Form& f);

  int name_key(Form* f);
  int choice_entry(Form* f);
  int choice_key(Form* f);
  int printer_key(Form* f);
  int slot_key(Form* f);
  void take_slot(Form& f, int slot, int index);

  int lookup_key(Form& f);
  int delete_key(Form& f);
  int records_key(Form& f);
  int periods_key(Form& f);
  int style_key(Form& f);
  int save_key(Form& f);
  void start_over(Form& f);

  static int slot_of(char id) {
    const char* at = std::strchr(kSlotIds, id);
    // strchr also finds the zero that ends the text, so without the test of `id` an id of 0 would
    // pass for slot 8.
    return id && at ? int(at - kSlotIds) : -1;
  }
  static int title_of(char id) {
    const char* at = std::strchr(kTitleIds, id);
    return id && at ? int(at - kTitleIds) : -1;
  }

  // The chart being worked on, shared by all handlers. Some fields are written into it as they are
  // left, gather() brings over the screen before drawing or saving, and show_record() goes the
  // other way.
  ChartRecord chart_{};
  // True while chart_ was read from the file. It decides between update and insert in save_key(),
  // allows deleting, and keeps the data source field off.
  bool existing_ = false;
  std::string program_;
  PeriodsRecord periods_{};
  reports::PeriodContext period_context_;
  RecordFile charts_;
  RecordFile dictionary_;
  RecordFile accounts_;
  std::array<FieldEntry, kFieldListSize> fields_list_{};
  int field_count_ = 0;
  // The file whose fields are in fields_list_, so that load_fields() need not read the same list
  // twice.
  int list_file_ = 0;
  FieldPickList series_list_;
  // Opened by choice_entry() and closed by choice_key() once a number has passed, so it lives
  // between the two handlers.
  ScopedWindow choice_window_;
  std::vector<std::string> titles_, sources_, types_, styles_, variants_;

  char print_[12] = "\x01No Yes";
  char values_[12] = "\x01No Yes";
  // "Yes" comes first here, unlike in print_ and values_, so choice 1 means yes; show_record() and
  // gather() turn this switch the other way round.
  char legend_[12] = "\x01Yes No";
  char direction_[24] = "\x01Vertical Horizontal";
  char grid_[32] = "\x01None Horizontal Vertical Both";
  FormHandler choice_entry_ = [this](Form* f) { return choice_entry(f); };
  FormHandler choice_key_ = [this](Form* f) { return choice_key(f); };
  FormHandler slot_key_ = [this](Form* f) { return slot_key(f); };
#define TITLE(k, fmt, col) {.id = kTitleIds[k], .order = uint8_t(10 + (k)), .format = fmt, \
                            .row = uint8_t(kTitleRows[k]), .column = col, .blocked_keys = "F5"}
#define SLOT(k) {.id = kSlotIds[k], .order = uint8_t(15 + (k)), .format = "%-15s", .row = uint8_t(kSlotRows[k]), \
                 .column = uint8_t(kSlotColumns[k]), .blocked_keys = "F9", .key_handler = slot_key_}
  // Nine single fields, five titles, eight series and the empty end entry make 23. The macros
  // continue the order: titles 10 to 14, series 15 to 22.
  const FieldDef fields_[23] = {
      {.id = '1', .order = 1, .format = "%-14sC", .row = 1, .column = 8, .blocked_keys = "F9",
       .key_handler = [this](Form* f) { return name_key(f); }},
      {.id = '2', .order = 2, .format = "n", .row = 1, .column = 50, .blocked_keys = "F5 F9",
       .key_handler = choice_key_, .entry_handler = choice_entry_},
      {.id = '3', .order = 3, .format = "n", .value = "1", .row = 3, .column = 10, .blocked_keys = "F5 F9",
       .key_handler = choice_key_, .entry_handler = choice_entry_},
      {.id = '4', .order = 4, .format = "n", .value = "1", .row = 4, .column = 10, .blocked_keys = "F5 F9",
       .key_handler = choice_key_, .entry_handler = choice_entry_},
      {.id = '5', .order = 5, .format = "%-9sm", .value = print_, .row = 5, .column = 10, .blocked_keys = "F5 F9",
       .key_handler = [this](Form* f) { return printer_key(f); }},
      {.id = '6', .order = 6, .format = "%-9sm", .value = values_, .row = 6, .column = 10, .blocked_keys = "F5 F9"},
      {.id = '7', .order = 7, .format = "%-9sm", .value = legend_, .row = 4, .column = 51, .blocked_keys = "F5 F9"},
      {.id = '8', .order = 8, .format = "%-21sm", .value = direction_, .row = 5, .column = 51, .blocked_keys = "F5 F9"},
      {.id = '9', .order = 9, .format = "%-31sm", .value = grid_, .row = 6, .column = 48, .blocked_keys = "F5 F9"},
      TITLE(0, "%-51s", 11), TITLE(1, "%-51s", 11), TITLE(2, "%-51s", 11), TITLE(3, "%-28s", 15),
      TITLE(4, "%-28s", 15),
      SLOT(0), SLOT(1), SLOT(2), SLOT(3), SLOT(4), SLOT(5), SLOT(6), SLOT(7),
      {},
  };
#undef TITLE
#undef SLOT
};

int ChartScreen::open_files() {
  if (!file_exists(file_path(kFileGRX))) {
    // A file that exists by now is no failure: it may have been made between the test and this
    // call, and is simply opened.
    if (int status = create_chart_file(); status != 0 && status != kStatusFileExists) {
      show_file_status(status);
      return status;
    }
  }
  if (int status = charts_.open(kFileGRX, int(G::kLength)); status != 0) {
    show_file_status(status);
    return status;
  }
  if (int status = dictionary_.open(kFileDBCL, 0); status != 0) {
    show_file_status(status);
    return status;
  }
  return 0;
}

void ChartScreen::new_record(std::string_view name) {
  charts::new_chart(chart_, name);
  // Styles count from 1, and every title starts with the first. Only the record is changed; the
  // screen follows with the next show_record().
  for (int t = 0; t < charts::kTitleLines; ++t) charts::set_title_style(chart_, t, 1);
  existing_ = false;
}

int ChartScreen::load_fields(int file) {
  // After a failed read field_count_ is 0, so the next call tries the file again instead of
  // keeping the empty list.
  if (file == list_file_ && field_count_ > 0) {
    series_list_.set_fields(fields_list_, field_count_);   // back to its first entry
    return 0;
  }
  list_file_ = file;
  int count = 0;
  int status = load_field_list(file_name(file), dictionary_.handle(), fields_list_, count, true);
  field_count_ = status == 0 ? count : 0;
  series_list_.set_fields(fields_list_, field_count_);
  // A file without an entry in the dictionary is not reported: the series list is just empty.
  return status == kStatusKeyNotFound ? 0 : status;
}

void ChartScreen::show_item(Form* f, char id, const std::vector<std::string>& list, int number) {
  // The name stands two columns after the start of its one-digit field and is filled to a fixed
  // width, which wipes a longer name before it.
  int column = field_column(f, id) + 2, row = find_field(f, id) ? find_field(f, id)->def->row : 0;
  int width = id == '2' ? 26 : 24;
  write_in_window(*window_, pad_to(item_name(list, number), size_t(width)), row, column, window_->interior_attr);
}

void ChartScreen::show_style(int t) {
  // A stored style outside 1 to 4 is shown as the nearest one, without changing the record.
  int style = std::clamp(charts::title_style(chart_, t), 1, 4);
  write_in_window(*window_, pad_to(list_item(styles_, style), 12), kTitleRows[t], kStyleColumn,
                  attribute(kSlotTitle));
}

void ChartScreen::show_record(Form* f) {
  set_text('1', charts::chart_name(chart_));
  int source = std::max(1, charts::source_choice(G::iDataFile.get(chart_)));
  // Type and variant are stored from 0 and shown from 1. They are clamped below, so a stored value
  // out of range still gives an item of its list.
  int type = C::cChartType.get(chart_) + 1, variant = C::cVariant.get(chart_) + 1;
  set_text('2', std::to_string(source));
  set_text('3', std::to_string(std::clamp(type, 1, 9)));
  set_text('4', std::to_string(std::clamp(variant, 1, 4)));
  GetFldValue(f, '5')[0] = char(C::cPrinterId.get(chart_) ? 2 : 1);
  GetFldValue(f, '6')[0] = char(C::cShowValues.get(chart_) ? 2 : 1);
  GetFldValue(f, '7')[0] = char(C::cLegend.get(chart_) ? 1 : 2);
  GetFldValue(f, '8')[0] = char(std::clamp<int>(C::cDirection.get(chart_), 0, 1) + 1);
  GetFldValue(f, '9')[0] = char(std::clamp<int>(C::cGrid.get(chart_), 0, 3) + 1);
  for (int t = 0; t < charts::kTitleLines; ++t) {
    set_text(kTitleIds[t], charts::title_text(chart_, t));
    show_style(t);
  }
  for (int s = 0; s < charts::kSlots; ++s) set_text(kSlotIds[s], charts::slot_name(chart_, s));
  show_form_values(f);
  show_item(f, '2', sources_, source);
  show_item(f, '3', types_, std::clamp(type, 1, 9));
  show_item(f, '4', variants_, std::clamp(variant, 1, 4));
  // The series of a stored chart refer to fields of its data source, so the source cannot be
  // changed any more; a new chart gets the field back.
  if (existing_) {
    SetFldOff(f, '2', 0);
    show_off_fields(f);
    set_key_state(keys_, kKeyF6, 1);
  } else {
    SetFldOn(f, '2');
    set_key_state(keys_, kKeyF6, 0);
  }
}

// The screen into the record (before drawing and saving).
void ChartScreen::gather() {
  charts::set_chart_name(chart_, text('1'));
  // An empty field keeps what the record has. F7, F8 and F10 come here from any field, so a number
  // may not have been checked yet and is clamped.
  if (!text('2').empty()) G::iDataFile.set(chart_, int16_t(charts::source_file(std::clamp(std::atoi(text('2').c_str()), 1, 5))));
  if (!text('3').empty()) {
    int type = std::clamp(std::atoi(text('3').c_str()), 1, 9);
    C::cChartType.set(chart_, uint8_t(type - 1));
    G::caChartName.set(chart_, item_name(types_, type).substr(0, 24));
  }
  if (!text('4').empty()) C::cVariant.set(chart_, uint8_t(std::clamp(std::atoi(text('4').c_str()), 1, 4) - 1));
  // Only "No" touches the id here; with "Yes" the one chosen in the print options stays.
  if (choice_current(GetFldValue(&form_, '5')) == 1) C::cPrinterId.set(chart_, 0);
  C::cShowValues.set(chart_, choice_current(GetFldValue(&form_, '6')) == 1 ? 0 : 1);
  C::cLegend.set(chart_, choice_current(GetFldValue(&form_, '7')) == 1 ? 1 : 0);
  C::cDirection.set(chart_, uint8_t(choice_current(GetFldValue(&form_, '8')) - 1));
  C::cGrid.set(chart_, uint8_t(choice_current(GetFldValue(&form_, '9')) - 1));
  for (int k = 0; k < 3; ++k) C::dZero[k].set(chart_, 0.0);
  for (int t = 0; t < charts::kTitleLines; ++t) charts::set_title(chart_, t, text(kTitleIds[t]));
  for (int s = 0; s < charts::kSlots; ++s) {
    std::string name = text(kSlotIds[s]);
    // Typing over a name changes only the text and keeps the field picked for the slot, so a
    // series can have a heading of its own. An empty name frees the slot with -1.
    charts::set_slot(chart_, s, name, name.empty() ? -1 : charts::slot_field(chart_, s));
  }
}

// Used when the data source changes: names and field numbers of the old source would mean nothing
// in the new one.
void ChartScreen::clear_series(Form* f) {
  for (int s = 0; s < charts::kSlots; ++s) {
    charts::set_slot(chart_, s, "", -1);
    set_text(kSlotIds[s], "");
  }
  show_form_values(f);
}

int ChartScreen::name_key(Form* f) {
  if (!key_leaves_field(f->event_key)) return kFormDefault;
  std::string name = text('1');
  if (name.empty()) {
    show_message(Res(619), f->keys);
    return kFormRestart;
  }
  // The name is put into an empty record first, so the key has the form in which the file stores
  // it.
  ChartRecord found{};
  charts::set_chart_name(found, name);
  uint8_t key[kKeyBufferLength] = {};
  std::memcpy(key, found.data(), G::caName.width);
  int status = charts_.read(kOpGetEqual, found, key);
  if (status == 0) {
    // The stored chart replaces everything on the screen, and the series list must follow its data
    // source.
    chart_ = found;
    existing_ = true;
    if (int s = load_fields(G::iDataFile.get(chart_)); s != 0) show_file_status(s);
  } else if (status == kStatusKeyNotFound) {
    // The name typed again keeps what is on the screen.
    if (existing_ || charts::chart_name(chart_) != charts::chart_name(found)) new_record(name);
    charts::set_chart_name(chart_, name);
    existing_ = false;
  } else {
    show_file_status(status);
    // Another failure of the chart file ends the screen; lookup_key() passes this result on as
    // well.
    return kFormEscape;
  }
  show_record(f);
  return kFormDefault;
}

// The numbered items of fields 2, 3 and 4 in a window while the cursor is there.
int ChartScreen::choice_entry(Form* f) {
  char id = current_field_id(f);
  const std::vector<std::string>& list = id == '2' ? sources_ : id == '3' ? types_ : variants_;
  // The second to fourth texts of titles_ belong to fields 2 to 4; the fifth is not used here, and
  // the fourth also heads the series list.
  std::string title = list_item(titles_, id - '1');
  size_t width = title.size() + 2;
  for (const std::string& s : list) width = std::max(width, s.size() + 2);
  // Over the switches, never over the titles.
  const int top = 2, left = std::min(56, 78 - int(width) - 1);
  if (choice_window_.open(3, top, left, top + int(list.size()) + 1, left + int(width) + 1, kBoxSingle, 1, ' ',
                          title.c_str()) != 0)
    return kFormDefault;
  for (size_t i = 0; i < list.size(); ++i) write_in_window(*choice_window_, list[i], int(i) + 1, 1, choice_window_->interior_attr);
  show_window(*choice_window_);
  return kFormDefault;
}

int ChartScreen::choice_key(Form* f) {
  char id = current_field_id(f);
  // A click on an item of the window takes its number.
  if (f->event_key == 0 && choice_window_.is_open()) {
    // Row 0 is the border and the items start in row 1, so the row clicked is already the number
    // of the item.
    int row = point_in_window(*choice_window_, g_mouse.row, g_mouse.column);
    const std::vector<std::string>& list = id == '2' ? sources_ : id == '3' ? types_ : variants_;
    if (row >= 1 && row <= int(list.size())) {
      set_text(id, std::to_string(row));
      show_form_values(f);
      // Going on as if Enter had been pressed sends the clicked number through the same checks and
      // steps as a typed one.
      f->event_key = kKeyEnter;
    }
  }
  if (!key_leaves_field(f->event_key)) return kFormDefault;
  if (text(id).empty()) {
    plat::beep();
    return kFormRestart;
  }
  const int high = id == '2' ? 5 : id == '3' ? 9 : 4;
  const int message = id == '2' ? Res(926) : id == '3' ? Res(927) : Res(928);
  int n = std::atoi(text(id).c_str());
  if (n < 1 || n > high) {
    show_message(message, f->keys);
    return kFormRestart;
  }
  // Closed only after the number has passed, so a refused one leaves the list standing.
  choice_window_.close();
  if (id == '2') {
    int file = charts::source_file(n);
    // The list is also loaded when the source is the same but no fields are there yet. The series
    // are cleared only on a real change, so confirming the source keeps them.
    if (file != G::iDataFile.get(chart_) || field_count_ == 0) {
      bool changed = file != G::iDataFile.get(chart_);
      G::iDataFile.set(chart_, int16_t(file));
      if (int s = load_fields(file); s != 0) show_file_status(s);
      if (changed) clear_series(f);
    }
    show_item(f, '2', sources_, n);
  } else if (id == '3') {
    C::cChartType.set(chart_, uint8_t(n - 1));
    // The name of the type is stored beside its number because the chart lookup shows it as its
    // second column.
    G::caChartName.set(chart_, item_name(types_, n).substr(0, 24));
    show_item(f, '3', types_, n);
  } else {
    C::cVariant.set(chart_, uint8_t(n - 1));
    show_item(f, '4', variants_, n);
  }
  return kFormDefault;
}

int ChartScreen::printer_key(Form* f) {
  // Going back to an earlier field does not open the print options; going on with "Yes" does so
  // each time.
  if (!key_leaves_field(f->event_key) || f->event_key == kKeyUp || f->event_key == kKeyShiftTab) return kFormDefault;
  if (choice_current(GetFldValue(f, '5')) != 2) return kFormDefault;
  if (!PrintOptionsScreen(chart_).run()) return kFormRestart;
  return kFormDefault;
}

void ChartScreen::take_slot(Form& f, int slot, int index) {
  // An index below 0 is a pick that was given up and leaves the slot as it is.
  if (slot < 0 || index < 0 || index >= field_count_) return;
  const FieldEntry& e = fields_list_[size_t(index)];
  // The name in the dictionary entry may fill its field without a zero at the end, so its length
  // is bounded. It is trimmed after being cut, as the cut can leave a blank at the end.
  std::string name(e.caName, strnlen(e.caName, sizeof e.caName));
  name = trimmed_text(name.substr(0, std::min<size_t>(name.size(), charts::kSlotNameWidth)));
  // The slot keeps the field's list number and not its place in the series list.
  charts::set_slot(chart_, slot, name, e.iListNumber);
  set_text(kSlotIds[slot], name);
  show_form_values(&f);
}

int ChartScreen::slot_key(Form* f) {
  char id = current_field_id(f);
  int slot = slot_of(id);
  // A click on an entry of the series list takes that field.
  if (f->event_key == 0 && slot >= 0) {
    int at = series_list_.entry_at(g_mouse.row, g_mouse.column);
    if (at >= 0) {
      // The click was on a line of the list window below the last field.
      if (at >= field_count_) {
        show_message(Res(905), f->keys);
        return kFormStay;
      }
      take_slot(*f, slot, at);
      return kFormRestart;
    }
  }
  if (!key_leaves_field(f->event_key)) return kFormDefault;
  std::string name = text(id);
  charts::set_slot(chart_, slot, name, name.empty() ? -1 : charts::slot_field(chart_, slot));
  return kFormDefault;
}

int ChartScreen::lookup_key(Form& f) {
  char id = current_field_id(&f);
  if (int slot = slot_of(id); slot >= 0) {
    take_slot(f, slot, series_list_.pick(true));
    return kFormRestart;
  }
  if (id != '1') return kFormStay;
  ChartRecord chosen{};
  LookupDescriptor d;
  d.file_number = kFileGRX;
  d.key_count = 1;
  d.record_length = int(G::kLength);
  d.handle = charts_.handle();
  d.record = chosen.data();
  KeyTable keys = lookup_keys();
  std::string title;
  resource_text(Res(173), title);
  if (lookup(&keys, 28, 11, 5, 23, 47, true, title.c_str(), d, nullptr, {"caName", "caChartName"}) != 1)
    return kFormStay;
  // The chosen name is treated as if typed and ended with Enter, so a looked-up chart is loaded in
  // the same way as a typed one.
  set_text('1', charts::chart_name(chosen));
  f.event_key = kKeyEnter;
  if (name_key(&f) == kFormEscape) return kFormEscape;
  return kFormSetupAgain;
}

// A record-manager failure on the chart: shown; 80 reads it again.
int ChartScreen::chart_status(int status, Form& f) {
  show_file_status(status);
  if (status == kStatusConflict) {
    ChartRecord again{};
    uint8_t key[kKeyBufferLength] = {};
    std::memcpy(key, chart_.data(), G::caName.width);
    // The stored chart takes the place of what was on the screen, so changes made since are
    // dropped. If it cannot be read, chart_ stays.
    if (charts_.read(kOpGetEqual, again, key) == 0) chart_ = again;
    show_record(&f);
    set_current_field(&f, '1');
  }
  return kFormStay;
}

void ChartScreen::start_over(Form& f) {
  new_record("");
  // The data source field may be off after a stored chart, so the fields are switched on before
  // show_record() paints the empty one.
  fields_on(&f);
  show_record(&f);
  set_current_field(&f, '1');
}

int ChartScreen::delete_key(Form& f) {
  if (!existing_) {
    plat::beep();
    return kFormStay;
  }
  // Only the delete answer deletes; no answer (no box) keeps the chart.
  if (question_box(255, 255, 3, 1, Res(298), f.keys) != 0) return kFormStay;
  // The stored chart is read so that the file stands on the record to delete, and into a buffer of
  // its own, so a failure leaves chart_ as it was.
  ChartRecord stored{};
  uint8_t key[kKeyBufferLength] = {};
  std::memcpy(key, chart_.data(), G::caName.width);
  int status = charts_.read(kOpGetEqual, stored, key);
  if (status == 0) status = charts_.write(kOpDelete, stored, key);
  if (status != 0) return chart_status(status, f);
  start_over(f);
  return kFormStay;
}

int ChartScreen::records_key(Form& f) {
  // The cursor may still be in a field whose text has not reached the record, so the screen is
  // gathered before the series are counted.
  gather();
  charts::clear_drawing(chart_);
  const int series = charts::named_slots(chart_);
  if (series == 0) {
    show_message(Res(929), f.keys);
    return kFormStay;
  }
  const int file = G::iDataFile.get(chart_);
  const int length = charts::source_record_length(file);
  RecordFile data;
  if (int status = data.open(file, length); status != 0) {
    if (status == kStatusFileInUse || status == kStatusPermission) show_file_in_use(file, 0);
    else show_file_status(status);
    return kFormStay;
  }
  std::array<uint32_t, charts::kMaxPicked> picked{};
  if (!RecordPicker(data.handle(), file, picked).run()) return kFormStay;
  int points = 0;
  std::vector<uint8_t> record(size_t(length), 0);
  for (uint32_t position : picked) {
    // Marks taken off leave gaps in the array.
    if (position == 0) continue;
    uint8_t key[kKeyBufferLength] = {};
    put_u32(key, position);
    if (int status = data.read(kOpGetDirect, record, key); status != 0) {
      show_file_status(status);
      continue;
    }
    // `points` counts only records that were read, so the points follow each other without holes
    // even when one fails.
    charts::add_record_point(chart_, points++, series, record, file, fields_list_, field_count_, period_context_);
  }
  data.close();
  charts::set_drawn(chart_, points, series);
  if (points > 0) draw_chart(program_, chart_);
  show_record(&f);
  return kFormStay;
}

int ChartScreen::periods_key(Form& f) {
  gather();
  // The accounts are opened at the first use and stay open with the screen, so later calls go
  // straight on.
  if (!accounts_.is_open()) {
    if (int status = accounts_.open(kFileAcct, int(rec::Acct::kLength)); status != 0) {
      if (status == kStatusFileInUse || status == kStatusPermission) show_file_in_use(kFileAcct, 0);
      else show_file_status(status);
      return kFormStay;
    }
  }
  PeriodChartScreen(chart_, accounts_.handle(), periods_, program_).run();
  show_record(&f);
  return kFormStay;
}

int ChartScreen::style_key(Form& f) {
  int t = title_of(current_field_id(&f));
  if (t < 0) {
    plat::beep();
    return kFormStay;
  }
  // Steps through 1, 2, 3, 4 and back: style 4 gives 4 % 4 + 1 = 1. The new style is in the record
  // at once but reaches the file only with F10.
  charts::set_title_style(chart_, t, charts::title_style(chart_, t) % 4 + 1);
  show_style(t);
  return kFormStay;
}

int ChartScreen::save_key(Form& f) {
  gather();
  uint8_t key[kKeyBufferLength] = {};
  std::memcpy(key, chart_.data(), G::caName.width);
  int status = 0;
  if (existing_) {
    // Stood on the stored chart again, then replaced by the screen's.
    ChartRecord stored{};
    // An update replaces the record the file stands on, so without this read there would be
    // nothing to replace.
    status = charts_.read(kOpGetEqual, stored, key);
    if (status == 0) status = charts_.write(kOpUpdate, chart_, key);
  } else {
    status = charts_.write(kOpInsert, chart_, key);
  }
  if (status != 0) return chart_status(status, f);
  // Only a successful save empties the screen; after most failures the entries stay for another
  // try.
  start_over(f);
  return kFormStay;
}

int ChartScreen::run() {
  if (get_setting_record(kKindPeriods, periods_.data(), int(periods_.size())) == 0)
    period_context_ = reports::period_context(periods_, g_working_date);
  load_text_list(Res(193), titles_);
  load_text_list(Res(194), sources_);
  load_text_list(Res(195), types_);
  load_text_list(Res(196), styles_);
  load_text_list(Res(197), variants_);
  program_ = g_module.program_dir + "\\PLX.EXE";
  // Checked before files and screen are opened, since without plx no chart could be drawn.
  if (!plat::program_file_exists(program_)) {
    show_message(Res(930));
    return kKeyEsc;
  }
  if (open_files() != 0) return kKeyEsc;
  // The setup handler shows chart_ as soon as editing starts, so an empty chart has to be there
  // first.
  new_record("");
  if (open(0, 0, 24, 79, Res(453)) != 0) return kKeyEsc;
  // Needs the open form window and must come before load_fields(), which fills the series list.
  series_list_.attach(*window_, 18, 23, list_item(titles_, 4));
  load_fields(kFileAcct);
  load_keys(Res(284));
  on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(*c.form); });
  on_key(kKeyF6, [this](const KeyContext& c) { return delete_key(*c.form); });
  on_key(kKeyF7, [this](const KeyContext& c) { return records_key(*c.form); });
  on_key(kKeyF8, [this](const KeyContext& c) { return periods_key(*c.form); });
  on_key(kKeyF9, [this](const KeyContext& c) { return style_key(*c.form); });
  on_key(kKeyF10, [this](const KeyContext& c) { return save_key(*c.form); });
  form_.setup = [this](Form* f) {
    show_record(f);
    return kFormDefault;
  };
  edit(fields_, '1');
  return kKeyEsc;
}

}  // namespace

}  // namespace reports

// Keeps files and windows only for the length of the call, and gives kKeyEsc whichever way the
// screen ended.
int graphics() {
  reports::ChartScreen screen;
  screen.run();
  return kKeyEsc;
}
