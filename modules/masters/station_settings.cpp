// Edit > Defaults > Monitor Colors and PrinTers (defaults.h): the colour
// set and the three printer slots of the work station's record in
// Tlv4STN.db, and the module's copies of them that go back to the
// hand-over block when the program ends.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/general.h"
#include "lib/help.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "lib/screens.h"
#include "modules/masters/defaults.h"
#include "platform/video.h"

namespace {

using St = rec::Station;

// The station's record, by the station's name: 0 or the status.
int read_station(RecordFile& stations, St::Bytes& r) {
  // The name is set in the record first and the key copied from there, so the key has the bytes
  // and padding of the stored field.
  uint8_t key[kKeyBufferLength] = {};
  St::caName.set(r, trimmed(g_module.station_id));
  std::memcpy(key, r.data(), St::caName.width);
  return stations.read(kOpGetEqual, r, key);
}

// Reads the station's record again, puts `bytes` in at the block's place
// and updates it: 0 or the status (shown).
int write_station_block(rec::Block<St::kLength> block, std::span<const uint8_t> bytes) {
  // The update writes the whole record, so it is read afresh here. Bytes kept from an earlier read
  // would put back old values in the fields outside the block.
  RecordFile stations;
  int status = stations.open(kFileSTN, int(St::kLength));
  St::Bytes r{};
  if (status == 0) status = read_station(stations, r);
  if (status == 0) {
    // The copy has no length check of its own: `bytes` must not be longer than the block, or it
    // runs on into the fields behind it.
    std::copy(bytes.begin(), bytes.end(), block.get(r).begin());
    uint8_t key[kKeyBufferLength] = {};
    std::memcpy(key, r.data(), St::caName.width);
    status = stations.write(kOpUpdate, r, key);
  }
  if (status != 0) show_file_status(status);
  return status;
}

// ---- Monitor Colors ------------------------------------------------------------------------

constexpr uint8_t kStandardColours[kColourSlots] = {0x17, 0x1F, 0x07, 0x0F, 0x47, 0x4F, 0x70, 0x71,
                                                    0x47, 0x0F, 0x0F, 0x47, 0x0E, 0x0E, 0x4E};
// The slots stand in a grid of 4 by 4, numbered along the rows. Positions from kColourSlots on are
// drawn empty and can be selected but not edited.
constexpr int kGrid = 4, kCellWidth = 17, kGridTop = 2, kGridLeft = 3;
constexpr int kChartRows = 8, kChartColumns = 16;

// Edits the module's colour set in place, so a change counts at once in memory. saved_ holds the
// set that Esc goes back to, and F10 writes the current set to the station's record and makes it
// the new saved_.
class ColoursScreen {
 public:
  void run() {
    load_text_list(Res(210), captions_);
    // draw_grid takes a caption for each slot by index, so a list with fewer lines is filled up
    // with empty captions.
    captions_.resize(kColourSlots);
    std::copy_n(g_colour_set, kColourSlots, saved_.begin());
    start_key_table(keys_);
    load_key_entries(Res(276), keys_);
    if (window_.open(0, 5, 4, 15, 75, kBoxSingle, 1, ' ', nullptr) != 0) return;
    paint_resource(*window_, Res(358), 0);
    ScopedKeyLine key_line(&keys_);
    cursor_shape(kCursorHidden);
    for (;;) {
      draw_grid();
      int key = get_key();
      if (key == kKeyF2) key = options_pop_up(keys_);
      // grid_click turns a usable click into Enter or 0 and the switch below handles it like a
      // key. A click anywhere else is dropped without a beep.
      if (key == kKeyMouse && !grid_click(key)) continue;
      switch (key) {
        case kKeyRight: case kKeyTab: move(0, 1); break;
        case kKeyLeft: case kKeyShiftTab: move(0, -1); break;
        case kKeyUp: move(-1, 0); break;
        case kKeyDown: move(1, 0); break;
        case kKeyF1: case kKeyShiftF1: help_key(key, HelpTopic(168), &keys_); break;
        // This changes the set in memory only: F10 is still needed to store it, and Esc takes it
        // back.
        case kKeyF3: std::copy_n(kStandardColours, kColourSlots, g_colour_set); break;
        case kKeyEnter:
          if (current_ < kColourSlots) choose_colour();
          break;
        // When the write fails saved_ stays as it was, so Esc still returns to the last set that
        // was stored.
        case kKeyF10:
          // Saved: these are the colours from now on, also after Esc.
          if (write_station_block(St::bColours, std::span<const uint8_t>(g_colour_set, kColourSlots)) == 0)
            std::copy_n(g_colour_set, kColourSlots, saved_.begin());
          break;
        case kKeyEsc:
          // Answer 0 restores the saved colours and leaves. With another answer the loop goes on
          // and the changes are kept.
          if (question_box(255, 255, 0, 1, Res(238), &keys_) == 0) {
            std::copy_n(saved_.begin(), kColourSlots, g_colour_set);
            return;
          }
          break;
        case 0: break;
        default: plat::beep(); break;
      }
    }
  }

 private:
  void move(int rows, int columns) {
    int row = current_ / kGrid, column = current_ % kGrid;
    // kGrid is added before the remainder because -1 % 4 is -1 in C++. Left from column 0 gives (0
    // - 1 + 4) % 4 = 3, in the same row.
    row = (row + rows + kGrid) % kGrid;
    column = (column + columns + kGrid) % kGrid;
    current_ = row * kGrid + column;
  }

  // A click on a position selects it; on the current one it is Enter.
  bool grid_click(int& key) {
    if (g_mouse.buttons != kButtonLeft) return false;
    // The click counted from the grid's first cell. Cells lie on every second screen line, so an
    // odd row is the gap between two of them and is refused.
    int row = g_mouse.row - window_->top - kGridTop, column = g_mouse.column - window_->left - kGridLeft;
    if (row < 0 || row >= 2 * kGrid || row % 2 != 0 || column < 0 || column >= kGrid * kCellWidth) return false;
    // Row 2 and column 20 give 2 / 2 * 4 + 20 / 17 = 5, the second cell of the second line.
    int at = row / 2 * kGrid + column / kCellWidth;
    if (at == current_) {
      key = kKeyEnter;
      return true;
    }
    current_ = at;
    // Key 0 does nothing in the caller's switch, so the loop only draws the grid again with the
    // new position.
    key = 0;
    return true;
  }

  void draw_grid() {
    for (int at = 0; at < kGrid * kGrid; ++at) {
      std::string caption = at < kColourSlots ? captions_[size_t(at)] : std::string();
      // One column less than the cell width, which leaves room for the marker of the next cell.
      std::string cell = pad_to(" " + caption, kCellWidth - 1);
      uint8_t attribute = at < kColourSlots ? g_colour_set[at] : window_->interior_attr;
      int row = kGridTop + 2 * (at / kGrid), column = kGridLeft + kCellWidth * (at % kGrid);
      // The marker is written for each position, as a blank where it is not current, so the one
      // from the last draw disappears.
      write_in_window(*window_, at == current_ ? "\x10" : " ", row, column - 1, window_->interior_attr);
      write_in_window(*window_, cell, row, column, attribute);
    }
    show_window(*window_);
    plat::video_flush();
  }

  // The chart of the 128 attributes: background 0..7 down, foreground
  // 0..15 across. Enter or F10 takes the colour, Esc puts the old one back.
  void choose_colour() {
    uint8_t before = g_colour_set[current_];
    // The attribute is split into its chart place: 0x4E is row 4, column 14. The mask 7 leaves out
    // bit 7, which the chart has no row for.
    int row = (before >> 4) & 7, column = before & 15;
    ScopedWindow chart;
    if (chart.open(0, 6, 14, 6 + kChartRows + 1, 14 + 3 * kChartColumns + 1, kBoxSingle, 1, ' ', nullptr) != 0)
      return;
    for (;;) {
      // The colour goes into the set on each pass, so draw_grid below shows the choice on the real
      // caption before it is accepted. Esc therefore has to put `before` back.
      g_colour_set[current_] = uint8_t(row * 16 + column);
      for (int r = 0; r < kChartRows; ++r)
        for (int c = 0; c < kChartColumns; ++c)
          write_in_window(*chart, r == row && c == column ? "[X]" : " X ", r + 1, 1 + 3 * c, uint8_t(r * 16 + c));
      show_window(*chart);
      draw_grid();
      int key = get_key();
      if (key == kKeyMouse && g_mouse.buttons == kButtonLeft) {
        // Each colour is three columns wide. The division rounds toward zero, so a click on the
        // left border (-1 / 3 = 0) would pass as column 0 without the last test of the next line.
        int r = g_mouse.row - chart->top - 1, c = (g_mouse.column - chart->left - 1) / 3;
        if (r >= 0 && r < kChartRows && c >= 0 && c < kChartColumns && g_mouse.column > chart->left) {
          // A click on the colour already marked accepts it, as Enter does.
          if (r == row && c == column) return;
          row = r;
          column = c;
        }
        continue;
      }
      switch (key) {
        case kKeyRight: column = (column + 1) % kChartColumns; break;
        case kKeyLeft: column = (column + kChartColumns - 1) % kChartColumns; break;
        case kKeyDown: row = (row + 1) % kChartRows; break;
        case kKeyUp: row = (row + kChartRows - 1) % kChartRows; break;
        case kKeyF3:
          // F3 replaces the whole set, not just this slot, and closes the chart. Only Esc on the
          // grid screen undoes it.
          std::copy_n(kStandardColours, kColourSlots, g_colour_set);
          return;
        case kKeyEnter: case kKeyF10: return;
        case kKeyEsc:
          g_colour_set[current_] = before;
          return;
        default: plat::beep(); break;
      }
    }
  }

  std::vector<std::string> captions_;
  // The colours as they were on entry or at the last successful F10.
  std::array<uint8_t, kColourSlots> saved_{};
  int current_ = 0;
  KeyTable keys_;
  ScopedWindow window_;
};

// ---- PrinTers ------------------------------------------------------------------------------

constexpr int kSlotSize = 67, kSlots = 3, kCodes = 12;
constexpr int kDefaultLines = 66;
using Pr = rec::PRNT;   // a printer slot has the printer definition's layout

// The port word: bits 0..12 the graphics printer id, bits 13..14 the port
// 0..2, bit 15 set for a serial port. Choices 1..3 are LPT1..LPT3, 4..6
// COM1..COM3.
int port_choice(uint16_t word) { return 1 + ((word >> 13) & 3) + (word & 0x8000 ? 3 : 0); }
uint16_t port_word(uint16_t word, int choice) {
  // Choice 5 (COM2) gives c = 4: port 4 % 3 = 1 is 0x2000 and serial is 0x8000, so a word with id
  // 0x12 becomes 0xA012. port_choice reads that back as 1 + 1 + 3 = 5. The clamp keeps a choice of
  // 0 from giving a negative port.
  int c = std::clamp(choice, 1, 6) - 1;
  return uint16_t((word & 0x1FFF) | ((c % 3) << 13) | (c >= 3 ? 0x8000 : 0));
}

// Shows one of the three printer slots at a time. working_ holds all three as bytes and show_slot
// fills the fields from the current one. The typed values go back into working_ only in save, so
// changing to another slot first replaces them on the screen.
class PrintersScreen : public FormScreen {
 public:
  explicit PrintersScreen(int definitions) : definitions_(definitions) {
    std::copy_n(g_module.printer, kPrinterSettingsSize, working_.begin());
    form_.clear_values = 0;
    form_.show_values = 1;
    form_.setup = [this](Form* f) {
      show_slot(*f);
      return kFormDefault;
    };
    fields_[0] = {.id = kSlotField, .order = 1, .format = "%-50sm", .value = slots_.c_str(), .row = 1,
                  .column = 18, .help = HelpTopic(1510), .blocked_keys = "F5",
                  .key_handler = [this](Form* f) { return slot_key(*f); }};
    fields_[1] = {.id = 'n', .order = 2, .format = "%-14s", .row = 2, .column = 18, .help = HelpTopic(1511)};
    fields_[2] = {.id = 'p', .order = 3, .format = "%-30sm", .value = ports_.c_str(), .row = 3, .column = 18,
                  .help = HelpTopic(1512), .blocked_keys = "F5"};
    // Two rows of twelve codes. For i = 13 this gives id 'b', order 17, row 7 and column 13, the
    // second code of the second row.
    for (int i = 0; i < 2 * kCodes; ++i)
      fields_[size_t(3 + i)] = {.id = code_field(i), .order = uint8_t(4 + i), .format = "%-3ud",
                                .row = uint8_t(6 + i / kCodes), .column = uint8_t(8 + 5 * (i % kCodes)),
                                .help = HelpTopic(1513), .blocked_keys = "F5"};
    fields_[3 + 2 * kCodes] = {.id = 'l', .order = 40, .format = "%-3ud", .row = 9, .column = 18,
                               .help = HelpTopic(1514), .blocked_keys = "F5"};
  }

  void run() {
    if (open(4, 3, 15, 76, Res(359)) != 0) return;
    load_keys(Res(268));
    for (int key : {kKeyF6, kKeyF8, kKeyF9}) set_key_state(keys_, key, 0);
    on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(*c.form); });
    on_key(kKeyF10, [this](const KeyContext& c) { return save(*c.form); });
    edit(fields_.data(), kSlotField);
  }

 private:
  static constexpr char kSlotField = 's';
  // Codes 1..12 of the first column are 'A'.., of the second 'a'..
  static char code_field(int i) { return i < kCodes ? char('A' + i) : char('a' + i - kCodes); }

  // A view into working_, not a copy: what is written through it changes the slot itself. Slot 2
  // begins at byte 134.
  std::span<uint8_t> slot() { return std::span<uint8_t>(working_).subspan(size_t(slot_ * kSlotSize), kSlotSize); }

  void show_slot(Form& form) {
    set_choice(kSlotField, slot_ + 1);
    auto r = rec::view<Pr::kLength>(slot());
    set_text('n', Pr::caName.get(r));
    set_choice('p', port_choice(uint16_t(Pr::iGxPrinterId.get(r))));
    for (int i = 0; i < kCodes; ++i) {
      // The codes are stored as signed 16-bit numbers. The cast shows the upper half as 32768 to
      // 65535 instead of negative numbers.
      set_text(code_field(i), std::to_string(uint16_t(Pr::iCodeA[size_t(i)].get(r))));
      set_text(code_field(kCodes + i), std::to_string(uint16_t(Pr::iCodeB[size_t(i)].get(r))));
    }
    int lines = Pr::iPageLines.get(r);
    set_text('l', std::to_string(lines == 0 ? kDefaultLines : lines));
    redraw(form);
  }

  // A slot chosen in field 1 is shown.
  int slot_key(Form& form) {
    // The choice counts from 1 and slot_ from 0. The clamp keeps slot() inside working_ when the
    // field gives no valid choice.
    int chosen = std::clamp(choice(kSlotField), 1, kSlots) - 1;
    // Only a real change of slot fills the form again. Otherwise a key pressed in this field would
    // wipe out values typed for the current slot but not yet saved.
    if (chosen != slot_) {
      slot_ = chosen;
      show_slot(form);
    }
    return kFormNotHandled;
  }

  // F5: a printer definition into the current slot, whole.
  int lookup_key(Form& form) {
    // The lookup fills this separate buffer, so the slot stays untouched unless a definition was
    // chosen.
    Pr::Bytes chosen{};
    LookupDescriptor d;
    d.key_count = 1;
    d.file_number = kFilePRNT;
    d.record_length = int(chosen.size());
    d.handle = definitions_;
    d.record = chosen.data();
    std::string title;
    resource_text(Res(1515), title);
    KeyTable keys;
    start_key_table(keys);
    if (lookup(&keys, HelpTopic(1515), 5, 20, 13, 40, false, title.c_str(), d, nullptr,
               {"caName", "iPageLines"}) != 1)
      return kFormStay;
    // The port word comes along with the rest of the definition. The change is in working_ only
    // until F10 stores it.
    std::copy(chosen.begin(), chosen.end(), slot().begin());
    show_slot(form);
    return kFormSetupAgain;
  }

  // F10: the screen into the slot, the slot into the module's settings,
  // the three slots into the station's record. The screen stays.
  int save(Form& form) {
    auto r = rec::view<Pr::kLength>(slot());
    Pr::caName.set(r, text('n'));
    int lines = std::atoi(text('l').c_str());
    Pr::iPageLines.set(r, int16_t(lines == kDefaultLines ? 0 : lines));
    for (int i = 0; i < kCodes; ++i) {
      Pr::iCodeA[size_t(i)].set(r, int16_t(std::atoi(text(code_field(i)).c_str())));
      Pr::iCodeB[size_t(i)].set(r, int16_t(std::atoi(text(code_field(kCodes + i)).c_str())));
    }
    // The word is read from the slot again so that its graphics printer id survives. Only the
    // three port bits come from the screen.
    Pr::iGxPrinterId.set(r, int16_t(port_word(uint16_t(Pr::iGxPrinterId.get(r)), choice('p'))));
    std::copy(r.begin(), r.end(), g_module.printer + slot_ * kSlotSize);
    write_station_block(St::bPrinters, working_);
    show_slot(form);
    return kFormSetupAgain;
  }

  // The handle belongs to the caller's RecordFile, which must stay open while this screen runs.
  int definitions_;
  std::array<uint8_t, kPrinterSettingsSize> working_{};
  // The current slot, 0 to 2. The field on the screen shows it one higher.
  int slot_ = 0;
  // fields_ keeps pointers into this string and the next, and its key handler holds `this`. Both
  // must live unchanged as long as the fields, and a copied screen would still point to the old
  // one.
  const std::string slots_ = choice_value(Res(1516));
  const std::string ports_ = choice_value(Res(1517));
  std::array<FieldDef, 5 + 2 * kCodes> fields_{};
};

}  // namespace

int defaults_colours() {
  ColoursScreen().run();
  return kFormEscape;
}

int defaults_printers() {
  // Opened before the screen because F5 looks up in it. Without the file the screen is not shown
  // at all.
  RecordFile definitions;
  if (int status = definitions.open(kFilePRNT, int(Pr::kLength)); status != 0) {
    show_file_status(status);
    return kFormEscape;
  }
  PrintersScreen(definitions.handle()).run();
  return kFormEscape;
}
