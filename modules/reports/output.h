// The report output engine: every report of the report generator
// (listings, financial statements) is written line by line through one
// OutputEngine. It builds each line in a 320-character buffer, keeps the
// page and line counts, writes page headings, rules, total blocks and page
// ends, and sends lines to one destination:
//   - the screen: a view file (a temporary record-manager file in the
//     user's own directory) that the viewer browses and can still print;
//   - a printer port (LPT1-LPT3, COM1-COM3, platform/printer.h), with the
//     printer's control codes first;
//   - a text file (Ascii) or an export file of separated values, written
//     to a temporary file beside the target and renamed over it only when
//     the run finishes: a failed or abandoned run leaves the old file as
//     it was.
//
// Invariants:
//   1. Once a write fails, the engine is failed(): every later write does
//      nothing, and finish() answers the failure (a run never ends
//      "normally" after a lost line).
//   2. An export file receives only data lines and total lines, never
//      headings, rules or page ends.
//   3. A page of a text file or a view file is always page_length lines:
//      printed lines plus filler lines, the first filler line marked.
//
// The engine is a data layer: it shows nothing. The caller asks the
// output dialog (modules/reports/output_dialog.h) for an OutputRequest,
// opens the engine with it, and turns a failing status into its message.
// The viewer is a callback (set_viewer) so that batch runs link no screen.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dictionary.h"
#include "lib/format.h"
#include "platform/dosfs.h"
#include "platform/printer.h"

namespace reports {

// ---- Destinations and settings ------------------------------------------------

enum class Destination { kScreen = 8, kPrinter = 1, kText = 2, kExport = 4 };

constexpr int kLineBufferSize = 320;
constexpr int kLastLinePosition = 318;   // text may not reach beyond it
constexpr int kPageLength = 66;          // the physical page
constexpr int kDefaultLinesPerPage = 62;
constexpr int kNormalWidth = 80;
constexpr int kCondensedWidth = 132;

struct OutputSettings {
  int print_mode = 1;                  // 1 Normal, 2 Condensed
  int line_width = kNormalWidth;
  int page_length = kPageLength;
  int page_number = 1;
  int lines_per_page = kDefaultLinesPerPage;
  bool quiet = false;                  // no progress window
};

// One printer entry of the station's printer settings (three of 67 bytes).
constexpr int kPrinterEntrySize = 67;
constexpr int kPrinterEntries = 3;
constexpr int kPrinterCodes = 12;
struct PrinterEntry {
  std::string name;                    // blank: no printer in this slot
  int lines_per_page = 0;              // 0: not given
  uint16_t normal_codes[kPrinterCodes] = {};
  uint16_t condensed_codes[kPrinterCodes] = {};
  uint16_t port_word = 0;
  // Port number 0..2 (bits 13..14) on LPT (bit 15 clear) or COM.
  plat::Port port() const;
};
// The configured printers (entries with a name) of the 201-byte settings.
std::vector<PrinterEntry> configured_printers(std::span<const uint8_t> settings);
PrinterEntry decode_printer_entry(std::span<const uint8_t> entry);

// What the output dialog answers.
struct OutputRequest {
  Destination destination = Destination::kScreen;
  int lines_per_page = kDefaultLinesPerPage;
  // Printer: the chosen entry (none configured: no entry, the single
  // code 18 or 15 is sent) and the port.
  bool has_printer = false;
  PrinterEntry printer;
  plat::Port port = plat::Port::kLpt1;
  // Text and export files: the checked DOS path (output_file.h).
  std::string file_path;
  char quote = '"';
  char separator = ',';
};

// ---- Headings -------------------------------------------------------------------

// What a page heading prints: the standard heading (the company's name and
// address lines) or the report's own heading record.
struct HeadingData {
  bool own = false;
  bool print_date = true;              // own heading: the date-and-time switch
  bool print_page = true;
  std::string lines[5];                // trimmed
};
// The standard heading from the Company record of the General file: 0, or
// the record-manager status when it cannot be read.
int read_standard_heading(HeadingData& heading);
HeadingData own_heading(const HeadingRecord& record);

// ---- Print items ------------------------------------------------------------------

// Item types (low byte of the item's type word).
constexpr int kItemChar = 3;
constexpr int kItemDate = 5;
constexpr int kItemText = 9;
constexpr int kItemShort = 16;
constexpr int kItemLong = 32;
constexpr int kItemFloat = 64;
constexpr int kItemDouble = 128;

// One column of a line: where its value comes from, how it is shown and
// where it stands.
struct PrintItem {
  std::string format;                  // display format (lib/format.h)
  int type = kItemText;
  int width = 0;                       // display width of the format
  int position = -1;                   // column of the line; -1 until laid out
  bool skip = false;                   // not printed
  int scale = 0;                       // 0, 2 or 3: divided by 10 to that power
  bool thousands = false;              // commas in the integer part
  // The value: one of a computed number, a text buffer, or the record's
  // bytes at record_offset (storage width storage_width).
  const double* number = nullptr;
  const std::string* text = nullptr;
  int record_offset = -1;
  int storage_width = 0;
  bool is_numeric() const { return type >= kItemShort; }
  // The format taken apart once (a report formats it on every line).
  const FieldFormat& parsed() const;

 private:
  mutable FieldFormat parsed_;
  mutable std::string parsed_of_;
  mutable bool parsed_ready_ = false;
};

// Values stored in a record at an offset, bounded by the record: a text up
// to its zero, and a number of 1, 2, 4 (a real when `floating`) or 8 bytes
// (non-finite reals read as 0).
std::string stored_text(std::span<const uint8_t> record, int offset, int width);
double stored_number(std::span<const uint8_t> record, int offset, int width, bool floating);

// The item's value as it is printed (exactly its width) and as it is
// exported. The display format is applied by our own bounded formatter:
// a format read from a data file can only choose a width, decimals and
// alignment, never what is read.
std::string item_print_text(const PrintItem& item, std::span<const uint8_t> record);
std::string item_export_text(const PrintItem& item, std::span<const uint8_t> record,
                             char quote);
// A number through a numeric format: decimals of the format, scaled,
// with thousands separators when asked; never wider than the width unless
// commas needed the room.
std::string format_value(std::string_view format, double value, int scale, bool thousands);
std::string format_value(const FieldFormat& format, double value, int scale, bool thousands);

// ---- The engine --------------------------------------------------------------------

// What the engine answers beside 0 (message numbers the caller shows).
constexpr int kOutputCannotCreate = 882;       // the text or export file
constexpr int kOutputWriteFailed = 886;        // a line to a file or the view file
constexpr int kOutputPrinterNotReady = 288;
constexpr int kOutputSerialFailed = 1016;
constexpr int kOutputSerialNoAnswer = 1017;

// The viewer: shown over the view file when a screen run ends. `handle`
// is the open view file, `record_length` 93 or 145.
using ViewerFn = std::function<void(int handle, int record_length)>;

class OutputEngine {
 public:
  OutputEngine();
  ~OutputEngine();   // discards what is still open
  OutputEngine(const OutputEngine&) = delete;
  OutputEngine& operator=(const OutputEngine&) = delete;

  // Opens the destination: 0, or a message number (882, 288, 1017) or a
  // record-manager status (view file). Nothing stays open on failure.
  int open(const OutputSettings& settings, const OutputRequest& request);
  void set_viewer(ViewerFn viewer) { viewer_ = std::move(viewer); }

  // Text into the line buffer at a position (-1 centres it in the line
  // width), then that many line ends. -1 (only the line ends done) when
  // the text would reach beyond position 318.
  int put_text(std::string_view text, int position, int line_feeds);
  // Ends the current line and count - 1 blank ones.
  void end_lines(int count);
  // A data line from the items (the record holds the stored values).
  void print_line(std::span<const PrintItem> items, std::span<const uint8_t> record);
  // A line with `character` under every item's width.
  void print_rule(std::span<const PrintItem> items, char character);
  // Rule, the text and the totals, rule, blank lines (totals items hold
  // the totals as their numbers). text_position -1: no text.
  void print_total_block(std::span<const PrintItem> totals, std::string_view text,
                         char rule_before, char rule_after, int text_position,
                         int blank_lines_after);
  // Ends the page: a form feed on a printer, filler lines elsewhere.
  void end_page();
  // Three blank lines, then the heading's lines.
  void page_heading(const HeadingData& heading);

  // Ends a run that printed: the view is shown (screen), the file renamed
  // over its target. 0, or the message of the failure that stopped the run.
  int finish();
  // Ends a run that printed nothing or was stopped: the old file stays; a
  // screen run that collected lines still shows the viewer.
  void discard();

  bool failed() const { return failure_ != 0; }
  int failure() const { return failure_; }
  int lines_on_page() const { return lines_on_page_; }
  int lines_per_page() const { return settings_.lines_per_page; }
  int line_width() const { return settings_.line_width; }
  int page_number() const { return settings_.page_number; }
  Destination destination() const { return request_.destination; }
  // The view file's path while a screen run is open (tests).
  const std::string& view_path() const { return view_path_; }

 private:
  void line_end();
  void write_line(std::string_view text, bool page_end_mark, int fillers);
  void write_bytes(std::string_view bytes);
  void flush_file();
  void fail(int message);
  int open_view_file();
  int open_printer();
  int open_file();
  void close_destination(bool keep);

  OutputSettings settings_;
  OutputRequest request_;
  char line_[kLineBufferSize + 1] = {};
  bool line_started_ = false;
  bool printed_ = false;
  bool viewed_ = false;
  int failure_ = 0;
  int lines_on_page_ = 0;
  int32_t view_line_ = 0;
  std::string date_text_;
  std::string time_text_;
  // Destinations.
  plat::PrinterSink printer_;
  plat::DosFile file_;
  std::string file_buffer_;   // text and export files are written in large pieces
  std::string temp_path_;
  int view_handle_ = 0;
  int view_length_ = 0;
  std::string view_path_;
  ViewerFn viewer_;
  bool open_ = false;
};

// ---- The view file ----------------------------------------------------------------

constexpr int kViewNarrowLength = 93;   // line width up to 100
constexpr int kViewWideLength = 145;
// Where view files go: a directory of the user's own ($XDG_CACHE_HOME/tlv4,
// else ~/.cache/tlv4), made with mode 0700 when missing.
std::string view_directory();
// One record of the view file.
struct ViewLine {
  int32_t number = 0;
  std::string text;
  bool page_end = false;
  int fillers = 0;
};
ViewLine decode_view_line(std::span<const uint8_t> record);

// Sends the open view file to a printer: every line in order, a single
// form feed for a page end (its filler lines skipped), a form feed at the
// end unless one was last, then the code 26. `stop` is asked between lines
// (Escape confirmed). 0, or a message number.
int print_view_file(int view_handle, int record_length, const OutputRequest& printer,
                    int print_mode, std::string_view company_dir,
                    const std::function<bool()>& stop);

}  // namespace reports
