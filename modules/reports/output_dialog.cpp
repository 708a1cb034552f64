// The output dialog, the viewer with its print question, the progress
// window and the run hooks of a report run on the screen.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/reports/output_file.h"
#include "modules/reports/report_screens.h"
#include "lib/file_messages.h"
#include "lib/module.h"
#include "platform/input.h"

namespace reports {

namespace {

// Choice words cannot hold blanks: a printer's name shows them as "_".
std::string choice_word_of(std::string name) {
  std::replace(name.begin(), name.end(), ' ', '_');
  // An empty name would add no word to the list and shift the number of every printer after it, so
  // it gets a word of its own.
  return name.empty() ? std::string("Default") : name;
}

// The field widens with the number of words it has to show: 17 for one printer or none, 33 for
// two, 48 for three.
const char* printer_choice_format(size_t printers) {
  return printers <= 1 ? "%-17sm" : printers == 2 ? "%-33sm" : "%-48sm";
}

// Port choice 1..6 of a printer entry's port word.
int port_choice(const PrinterEntry& p) { return static_cast<int>(p.port()) + 1; }

// The printer and port fields both screens share.
struct PrinterChoice {
  std::vector<PrinterEntry> printers = configured_printers(g_module.printer);
  std::string printer_value;
  // The first byte is the number of the chosen word, counted from 1. A word beginning with a digit
  // or a letter A to F cannot stand first in this literal: the hex escape would swallow that
  // letter.
  char port_value[40] = "\x01LPT1 LPT2 LPT3 COM1 COM2 COM3";

  PrinterChoice() {
    std::string words;
    // Word n stands for printers[n - 1]; fill() depends on this order.
    for (const PrinterEntry& p : printers) words += (words.empty() ? "" : " ") + choice_word_of(p.name);
    // With no printer configured the field still needs a word, so "Default" is shown as choice 1.
    printer_value = make_choice_value(1, words.empty() ? "Default" : words);
    if (!printers.empty()) port_value[0] = static_cast<char>(port_choice(printers[0]));
  }
  // The chosen printer (1-based choice) into a request.
  void fill(OutputRequest& r, int printer, int port) const {
    // Without configured printers, choice 1 ("Default") fails the test against size 0, and the
    // request goes out with no entry.
    r.has_printer = printer >= 1 && printer <= static_cast<int>(printers.size());
    if (r.has_printer) r.printer = printers[printer - 1];
    // The port words must stand in the order of plat::Port: choice 4, COM1, becomes the value 3.
    // The clamp keeps a choice outside 1 to 6 from becoming a value that is no port.
    r.port = static_cast<plat::Port>(std::clamp(port, 1, 6) - 1);
  }
};

// Asks for the destination and its details. The key handlers switch fields on and off as the
// destination changes; F10 runs finish(), which checks everything and is the one place that fills
// the caller's request.
class OutputDialog : public FormScreen {
 public:
  OutputDialog(const OutputSettings& settings, OutputRequest& request)
      : settings_(settings), request_(request) {}

  // Answers 0 once finish() has accepted the input, else kKeyEsc, also when the window cannot be
  // opened.
  int run() {
    if (open(3, 8, 14, 73, Res(447)) != 0) return kKeyEsc;
    load_keys(Res(1712));
    on_key(kKeyF10, [this](const KeyContext& c) { return finish(*c.form); });
    form_.setup = [this](Form* f) { return setup(f); };
    edit(fields_, '1');
    return result_;
  }

 private:
  // Answers the word's number: 1 Screen, 2 Printer, 3 Ascii, 4 Export. These are not the values of
  // the Destination enum (kPrinter is 1, kText 2), so the number must be mapped as finish() does,
  // never cast.
  int destination() { return choice_current(GetFldValue(&form_, '1')); }

  int setup(Form* f) {
    int lines = kDefaultLinesPerPage;
    // The first printer is the preselected one, so its line count is the preset, cut to the
    // physical page: an entry of 72 gives 66. A count of 0 means not given and leaves 62.
    if (!choice_.printers.empty() && choice_.printers[0].lines_per_page > 0)
      lines = std::min(choice_.printers[0].lines_per_page, kPageLength);
    set_text('4', std::to_string(lines));
    arrange(f);
    return kFormDefault;
  }

  // Fields by destination: printer fields for Printer, the file fields
  // for Ascii and Export.
  void arrange(Form* f) {
    int d = destination();
    // With one printer or none there is nothing to choose, so the field stays off.
    if (d == 2 && choice_.printers.size() > 1) SetFldOn(f, '2'); else SetFldOff(f, '2', 0);
    if (d == 2) SetFldOn(f, '3'); else SetFldOff(f, '3', 0);
    if (d == 3 || d == 4) {
      SetFldOn(f, '5');
      // Only an empty field gets the default name, so a name already typed survives another pass
      // through here.
      if (text('5').empty()) set_text('5', d == 3 ? "REPORT.PRN" : "EXPORT.TXT");
    } else {
      set_text('5', "");
      SetFldOff(f, '5', 0);
    }
    if (d == 4) {
      SetFldOn(f, '6');
      SetFldOn(f, '7');
      if (text('6').empty()) set_text('6', "\"");
      if (text('7').empty()) set_text('7', ",");
    } else {
      set_text('6', "");
      set_text('7', "");
      SetFldOff(f, '6', 0);
      SetFldOff(f, '7', 0);
    }
    show_form_values(f);
  }

  int destination_key(Form* f) {
    if (!key_leaves_field(f->event_key)) return kFormDefault;
    int d = destination();
    if (d != last_destination_) {
      // Cleared before arrange() so that it fills in the default of the new destination: going
      // from Ascii to Export replaces REPORT.PRN with EXPORT.TXT. A typed name is dropped as well.
      if (last_destination_ == 3 || last_destination_ == 4 || d == 3 || d == 4) set_text('5', "");
      last_destination_ = d;
    }
    arrange(f);
    // arrange() may just have switched the following fields on or off, so the next field is looked
    // up afresh.
    return go_on_after(f, fields_, '1');
  }

  int printer_key(Form* f) {
    if (!key_leaves_field(f->event_key)) return kFormDefault;
    int p = choice_current(GetFldValue(f, '2'));
    if (p >= 1 && p <= static_cast<int>(choice_.printers.size())) {
      const PrinterEntry& e = choice_.printers[p - 1];
      // Overwrites just the choice byte in front of the port words, which moves the port field to
      // the port of the chosen printer.
      GetFldValue(f, '3')[0] = static_cast<char>(port_choice(e));
      if (e.lines_per_page > 0) set_text('4', std::to_string(std::min(e.lines_per_page, kPageLength)));
      show_form_values(f);
    }
    return kFormDefault;
  }

  int lines_key(Form* f) {
    if (!key_leaves_field(f->event_key)) return kFormDefault;
    // An empty field reads as 0 and is refused like any other number outside 1 to 66.
    int n = std::atoi(text('4').c_str());
    if (n < 1 || n > kPageLength) {
      show_message(Res(889), f->keys);
      set_text('4', std::to_string(kPageLength));
      show_form_values(f);
      return kFormRestart;
    }
    return kFormDefault;
  }

  int finish(Form& f) {
    int n = std::atoi(text('4').c_str());
    // lines_key() does its check on the keys of key_leaves_field(), and F10 is not among them, so
    // the number is checked again here.
    if (n < 1 || n > kPageLength) {
      show_message(Res(889), f.keys);
      set_text('4', std::to_string(kPageLength));
      show_form_values(&f);
      set_current_field(&f, '4');
      return kFormStay;
    }
    // Built in a local copy: each early return below leaves the caller's request as it was.
    OutputRequest r;
    r.lines_per_page = n;
    switch (destination()) {
      case 2: {
        r.destination = Destination::kPrinter;
        choice_.fill(r, choice_current(GetFldValue(&f, '2')), choice_current(GetFldValue(&f, '3')));
        // Repeats until the port reports bit 0x80. A serial port without it gets a message and the
        // form stays; for a parallel port the user is asked, and the answer 0 tries again.
        while (!(plat::printer_status(r.port, company_directory()) & 0x80)) {
          if (r.port >= plat::Port::kCom1) {
            show_message(Res(1017), f.keys);
            return kFormStay;
          }
          if (ask_question(Res(288)) != 0) return kFormStay;
        }
        break;
      }
      case 3:
      case 4: {
        bool text_file = destination() == 3;
        r.destination = text_file ? Destination::kText : Destination::kExport;
        OutputFileName name = check_output_file(text('5'), text_file ? "PRN" : "TXT", company_directory(),
                                                g_module.program_dir, base_directory());
        if (name.message != 0) {
          show_message(name.message, f.keys);
          set_current_field(&f, '5');
          return kFormStay;
        }
        // The field holds 35 characters. A longer checked path is not shown and the typed text
        // stays, but the request below still takes the full path.
        set_text('5', name.path.size() <= 35 ? name.path : text('5'));
        show_form_values(&f);
        if (name.exists && ask_question(Res(1704)) != 0) {
          set_current_field(&f, '5');
          return kFormStay;
        }
        r.file_path = name.path;
        if (!text_file) {
          std::string q = GetFldValue(&f, '6'), s = GetFldValue(&f, '7');
          // An empty or blank field falls back to the default character, so a blank can be neither
          // quote nor separator.
          r.quote = q.empty() || q[0] == ' ' ? '"' : q[0];
          r.separator = s.empty() || s[0] == ' ' ? ',' : s[0];
        }
        break;
      }
      default: r.destination = Destination::kScreen; break;
    }
    // Reached when every check has passed; result_ turns to 0 together with the request.
    request_ = r;
    result_ = 0;
    return kFormLeave;
  }

  const OutputSettings& settings_;
  OutputRequest& request_;
  int result_ = kKeyEsc;
  int last_destination_ = 1;
  // Must stay declared before fields_: members are initialised in order of declaration, and the
  // field table takes the printer count and a pointer into printer_value from it. Changing
  // printer_value later could leave that pointer dangling.
  PrinterChoice choice_;
  char destination_value_[40] = "\x01Screen Printer Ascii Export";
  const FieldDef fields_[8] = {
      {.id = '1', .order = 1, .format = "%-33sm", .value = destination_value_, .row = 1, .column = 22,
       .key_handler = [this](Form* f) { return destination_key(f); }},
      {.id = '2', .order = 2, .format = printer_choice_format(choice_.printers.size()),
       .value = choice_.printer_value.c_str(), .row = 2, .column = 18,
       .key_handler = [this](Form* f) { return printer_key(f); }},
      {.id = '3', .order = 3, .format = "%-50sm", .value = choice_.port_value, .row = 3, .column = 18},
      {.id = '4', .order = 4, .format = "%-3u", .row = 4, .column = 22,
       .key_handler = [this](Form* f) { return lines_key(f); }},
      {.id = '5', .order = 5, .format = "%-35sC", .row = 6, .column = 22},
      {.id = '6', .order = 6, .format = "c", .row = 7, .column = 22},
      {.id = '7', .order = 7, .format = "c", .row = 8, .column = 22},
      {},
  };
};

// After the viewer: print what was viewed?
class PrintQuestion : public FormScreen {
 public:
  // Answers 0 with the printer and port filled in when F10 is pressed on Yes; No, Escape or a
  // window that does not open give kKeyEsc.
  int run(OutputRequest& request) {
    if (open(5, 7, 11, 73, Res(460)) != 0) return kKeyEsc;
    load_keys(Res(1713));
    int result = kKeyEsc;
    on_key(kKeyF10, [&](const KeyContext& c) {
      if (choice_current(GetFldValue(c.form, '1')) == 1) {
        request.destination = Destination::kPrinter;
        choice_.fill(request, choice_current(GetFldValue(c.form, '2')), choice_current(GetFldValue(c.form, '3')));
        result = 0;
      }
      return kFormLeave;
    });
    edit(fields_, '1');
    return result;
  }

 private:
  PrinterChoice choice_;
  // Starts on word 2, No, so F10 pressed straight away prints nothing.
  char answer_[10] = "\x02Yes No";
  const FieldDef fields_[4] = {
      {.id = '1', .order = 1, .format = "%-9sm", .value = answer_, .row = 1, .column = 22},
      {.id = '2', .order = 2, .format = printer_choice_format(choice_.printers.size()),
       .value = choice_.printer_value.c_str(), .row = 2, .column = 18},
      {.id = '3', .order = 3, .format = "%-50sm", .value = choice_.port_value, .row = 3, .column = 18},
      {},
  };
};

}  // namespace

// True for the keys on which the field handlers check and rearrange. Key 0 counts too;
// go_on_after() then leaves the move to the form.
bool key_leaves_field(int key) {
  switch (key) {
    case kKeyEnter: case kKeyTab: case kKeyShiftTab: case kKeyUp: case kKeyDown:
    case kKeyHome: case kKeyEnd: case kKeyPgUp: case kKeyPgDn: case 0: return true;
    default: return false;
  }
}

// Moves forward to the next field that is on, in table order. With Printer chosen and one printer
// configured, field 2 is off, so the step from 1 goes to 3. Other keys, or no such field, give
// kFormDefault.
int go_on_after(Form* form, const FieldDef* fields, char id) {
  int key = form->event_key;
  if (key != kKeyEnter && key != kKeyTab && key != kKeyDown) return kFormDefault;
  bool after = false;
  // The table must end with an empty entry, whose id of 0 stops the loop.
  for (const FieldDef* d = fields; d->id; ++d) {
    if (after && field_is_on(form, d->id)) {
      set_current_field(form, d->id);
      return kFormStay;
    }
    if (d->id == id) after = true;
  }
  return kFormDefault;
}

int ask_output_dialog(const OutputSettings& settings, OutputRequest& request) {
  OutputDialog dialog(settings, request);
  return dialog.run();
}

// Browses the open view file and then offers to print it. Printing reads through the same handle,
// so the caller must keep it open until this returns.
void show_viewer(int view_handle, int record_length, int print_mode) {
  std::string title;
  resource_text(Res(1714), title);
  std::vector<uint8_t> record(record_length, 0);
  LookupDescriptor d;
  d.file_number = -1;
  d.key_count = 1;
  d.record_length = record_length;
  d.handle = view_handle;
  d.record = record.data();
  KeyTable keys;
  start_key_table(keys);
  lookup(&keys, 0, 1, 0, 23, 80, true, title.c_str(), d, nullptr, {});
  OutputRequest printer;
  if (PrintQuestion().run(printer) != 0) return;
  int status = print_view_file(view_handle, record_length, printer, print_mode, company_directory(), [] {
    // Asked between lines, so it looks for a waiting key before fetching one. A key other than
    // Escape is taken and dropped.
    if (!plat::key_waiting() || get_key() != kKeyEsc) return false;
    return ask_question(Res(289)) == 0;
  });
  if (status != 0) show_message(status);
}

// ---- Run hooks -------------------------------------------------------------------------

int ScreenRunHooks::ask_output(OutputSettings& settings, OutputRequest& request) {
  // Kept for output_opened(), which hands it to the viewer; this must therefore run first.
  print_mode_ = settings.print_mode;
  return ask_output_dialog(settings, request);
}

void ScreenRunHooks::output_opened(OutputEngine& engine) {
  int mode = print_mode_;
  // The engine keeps this callback until the run ends, and it uses this object, so the hooks must
  // outlive the engine's finish() or discard().
  engine.set_viewer([this, mode](int handle, int length) {
    // Takes the progress window off before the viewer draws. A later call does nothing, because
    // progress_open_ is then false.
    output_closed();
    show_viewer(handle, length, mode);
  });
  // A window that fails to open is no error: the run goes on without it.
  if (open_window(progress_, 3, 11, 16, 14, 64, kBoxSingle, 1, ' ', nullptr) == 0) {
    paint_resource(progress_, Res(1), 3);
    show_window(progress_);
    progress_open_ = true;
  }
}

void ScreenRunHooks::output_closed() {
  if (!progress_open_) return;
  close_window(progress_);
  progress_open_ = false;
}

bool ScreenRunHooks::escape_pressed() { return plat::key_waiting() && get_key() == kKeyEsc; }

bool ScreenRunHooks::confirm_stop() { return ask_question(Res(289)) == 0; }

void ScreenRunHooks::show_message(int number) {
  // The engine answers either record-manager statuses or message numbers: 1 to 199 is shown as a
  // file status, 288 or 882 as a message, and 0 shows nothing.
  if (number > 0 && number < 200) show_file_status(number);
  else if (number != 0) ::show_message(number);
}

void ScreenRunHooks::show_status(int status) { show_file_status(status); }

// The leading :: is needed, since the plain name would find this method instead of the library
// function.
void ScreenRunHooks::show_file_in_use(int file_number) { ::show_file_in_use(file_number, 0); }

}  // namespace reports
