// The screen layer: what every screen of the system stands on.
//
// How to add a screen
// -------------------
// The company screens (modules/files/company.cpp) are the worked example;
// copy their pattern.
//
// 1. The menu entry. Every menu entry has one row in the registry,
//    lib/menu_entries.cpp: named command, text, hot letter, command code,
//    program, password level, handler (and a help topic). The handler is
//    the name of the function the module program runs, `int name()` at
//    namespace scope, answering 29004 when the user cancelled:
//
//      item(C::kFileOpen, "Open", 'O', 1, kTlv41, 0, "company_open"),
//
//    An entry whose screen is not written yet names kToCome (message 1920,
//    29004): writing its screen replaces that one word. The shell's menus,
//    the shell's choice of program and the module's level and handler all
//    come from the row; the build binds the names
//    (generated/entry_handlers.cpp), so the shell links none of the screens.
//
// 2. The screen object. A screen is a class that owns its state: derive
//    from FormScreen (below), keep the record being edited and the
//    results as members, and give the constructor's arguments what the
//    screen is opened with. A screen opened from another one (a lookup over
//    a form over a form) is just another object on the stack: nothing is
//    saved or restored by hand, there is no global.
//
//      class NewCompanyScreen : public FormScreen {
//       public:
//        explicit NewCompanyScreen(bool first_run);
//        int run();                               // 29002 created, 29004 cancelled
//       private:
//        int create(Form& form);                  // F10
//        CompanyEntry entry_;
//        int result_ = kCompanyCancelled;
//        const std::string proposed_ = proposed_directory();
//        const FieldDef fields_[3] = {
//            {.id = '1', .order = 1, .format = "%-18s", .row = 1, .column = 17},
//            {.id = '2', .order = 2, .format = "%-35sC", .value = proposed_.c_str(),
//             .row = 2, .column = 17},
//            {},
//        };
//      };
//
//    The field table is a const member: its handlers, when a field has
//    any, are lambdas that capture the screen
//    (`.key_handler = [this](Form* f) { return name_key(f); }`). Members
//    are built in the order they are declared: put what a field table
//    points at (proposed_) above the table.
//
// 3. Running it. open() the window with its resource screen, load_keys()
//    the key line, on_key() the keys the screen answers (lambdas capturing
//    this), then edit() the fields. The window, the form and the key line
//    are given back when the object goes, on every path:
//
//      int NewCompanyScreen::run() {
//        if (open(5, 5, 9, 75, Res(316)) != 0) return kCompanyCancelled;
//        load_keys(Res(1927));
//        on_key(kKeyF10, [this](const KeyContext& c) { return create(*c.form); });
//        edit(fields_, '1');
//        return result_;
//      }
//
//    Handlers answer the forms engine's codes (kFormStay, kFormLeave, ...,
//    lib/forms.h); a screen's own choices are an enum class (see
//    TemplateChoice in the company screens). A scrolling line area:
//    use_lines() and the handlers of lines_ (tests/forms/example_form.cpp).
//    Pick lists: a ScopedWindow (lib/screen.h) and a ScopedKeyLine
//    (lib/keys.h) around pick_with_keys (CompanyListScreen). The module's
//    company, working date, level and printers: g_module (lib/module.h).
//
// 4. Records. Read and write record fields through the accessors
//    generated from the data dictionary (generated/records.h, lib/record.h):
//    rec::CompanyEntry::caDirectory.get(bytes). A table that has none yet
//    gets them from its lines in data/dictionary (README.md there). Files
//    are RecordFile objects (lib/recmgr.h): closed on every way out.
//
// 5. Texts and help. Every text comes by number from data/resources
//    (Res(n)), help topics from data/help (HelpTopic(n)).
//
// 6. A test. tests/company shows the pattern: the screen runs on the
//    headless console with keys pushed in, and the test reads the screen
//    and the files back.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/screen.h"

// The value of a choice field whose words are the items of a list resource,
// one word an item (a blank inside an item shows as a blank but does not
// split it), at choice 1: " Penny Nickel Dime Dollar".
std::string choice_value(int list_resource);

// ---- Form screens ---------------------------------------------------------------

// The base of a screen that edits fields in a window: it owns the window,
// the key table and the form, and gives them back when it goes.
class FormScreen {
 public:
  FormScreen(const FormScreen&) = delete;
  FormScreen& operator=(const FormScreen&) = delete;

 protected:
  FormScreen();
  ~FormScreen();

  // The framed window (window type `type`, a shadow) with the resource
  // screen painted into it: 0, or 1 when it cannot be opened.
  int open(int top, int left, int bottom, int right, int screen_resource, int type = 0,
           const char* title = nullptr);
  // The key table: the five fixed entries and the lines of the resource.
  void load_keys(int resource);
  // The handler of a key of the table (a key the table does not hold is
  // left alone). The context names the running form (lib/keys.h).
  void on_key(int key, KeyHandler handler);
  void on_key(int key, std::function<int()> handler);

  // Runs the form over the fields from `first_field` (run_form: 27, 1092,
  // 29008 or a handler's answer). The cursor is hidden afterwards. The
  // buffers keep their text until the screen goes, so that the screen can
  // read them once more.
  int edit(const FieldDef* fields, char first_field);

  // A scrolling line area (lib/lineform.h) behind the field of kind 'S':
  // the fields of one line (their line_row is the row within a line), the
  // window row of the first line, how many lines show, the size of a line
  // record. The line form is lines_; set its handlers (line_handler,
  // line_entry, line_exit) as the screen needs them. It shares the window
  // and the key table.
  void use_lines(const FieldDef* fields, int first_row, int visible_lines, int record_size);

  // Field buffers: the text without its trailing blanks ("" for an unknown
  // identifier), and setting one.
  std::string text(char id);
  void set_text(char id, std::string_view value);
  // A choice field's current choice (1 = the first word) and setting it.
  int choice(char id);
  void set_choice(char id, int current);
  // A numeric field's value, and the value written with its decimals.
  double number_value(char id);
  void set_number(char id, double value, int decimals);
  // A field locked (switched off, still shown) or open for editing.
  void lock(Form& form, char id, bool locked);
  // Every field shown again from its buffer (once the form is built).
  void redraw(Form& form);
  // The message, and the cursor on the field: 29000 (the edit stays).
  int refuse(Form& form, int message, char field);

  ScopedWindow window_;
  KeyTable keys_;
  Form form_;      // initialised: a derived screen may set its flags and handlers
  Form lines_;     // the line form, when use_lines was called
};
