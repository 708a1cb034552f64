// The report generator's screens: the report screen (Reports > ReporT
// Generator) with its heading and selection sub-screens, the output
// dialog, the progress window and the viewer.
//
// The output dialog and the viewer are for every report that writes
// through the output engine (listings here, financial statements and the
// graphics' data later): run a report with ScreenRunHooks and the user
// gets the dialog, the progress window, Escape with its question, the
// messages and, for a screen run, the viewer with its print question.
#pragma once
#include <string>

#include "lib/dictionary.h"
#include "lib/forms.h"
#include "modules/reports/listing.h"
#include "modules/reports/output.h"

// The menu entry's handler (registry: "report_generator"); 27.
int report_generator();

namespace reports {

// The output dialog: 0 with the request filled, 27 when the user left.
// `settings` gives the print mode; lines per page come back in the request.
int ask_output_dialog(const OutputSettings& settings, OutputRequest& request);

// The viewer over an open view file, then the question whether to print it.
void show_viewer(int view_handle, int record_length, int print_mode);

// Whether a key that ended a field's edit leaves the field (Enter, Tab,
// the arrows and page keys, a click).
bool key_leaves_field(int key);

// After a field's handler switched fields on: the cursor goes on to the
// first field after `id` (in the table's order) that is on; kFormStay.
// Keys that move backwards are left to the engine (kFormDefault).
int go_on_after(Form* form, const FieldDef* fields, char id);

// What a run asks of the user, on the screen.
class ScreenRunHooks : public RunHooks {
 public:
  int ask_output(OutputSettings& settings, OutputRequest& request) override;
  void output_opened(OutputEngine& engine) override;
  void output_closed() override;
  bool escape_pressed() override;
  bool confirm_stop() override;
  void show_message(int number) override;
  void show_status(int status) override;
  void show_file_in_use(int file_number) override;

 private:
  int print_mode_ = 1;
  bool progress_open_ = false;
  Window progress_;
};

}  // namespace reports
