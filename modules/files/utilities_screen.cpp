// The screens of File > Status and File > Utilities over their work
// (modules/files/utilities.h).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/files/utilities.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/video.h"

namespace {

// Waits for any key (the closing line of a utility window).
void wait_for_key() { get_key(); }

// Key table 268 with the given keys dimmed.
void load_common_keys(KeyTable& keys, std::initializer_list<int> dimmed) {
  start_key_table(keys);
  load_key_entries(Res(268), keys);
  // A key that table 268 does not hold is passed over, so a caller may list more keys than the
  // table has.
  for (int key : dimmed)
    if (KeyEntry* e = find_key_entry(keys, key)) e->enabled = 0;
}

uint8_t interior_of(const Window& w) {
  uint8_t interior, frame;
  window_attributes(w.type, interior, frame);
  return interior;
}

// A text written so that it ends at `last_column`.
void write_right(Window& w, const std::string& text, int row, int last_column) {
  // The start column is counted back from the end: a nine-character text that must end at column
  // 36 starts at 36 + 1 - 9 = 28.
  write_in_window(w, text, row, last_column + 1 - int(text.size()), interior_of(w));
}

}  // namespace

// ---- File > Status -----------------------------------------------------------------------

namespace {

// The record count of each file of the status list: false when a close
// failed (shown), so that no count is written.
bool status_counts(std::vector<long>& counts) {
  // Each count starts at zero, and that is what the screen shows for a file that can't be opened
  // or whose specification can't be read.
  counts.assign(kStatusFiles, 0);
  for (int i = 0; i < kStatusFiles; ++i) {
    int n = kStatusList[i].file_number;
    RecordFile f;
    int status = f.open(n, 0);
    // A file held by someone else is reported and skipped, and the loop goes on with the next one.
    // Only a failed close ends the whole count.
    if (status == kStatusFileInUse || status == kStatusPermission) {
      show_file_in_use(n, kOpenNormal);
      continue;
    }
    if (status != 0) {
      show_file_status(status);
      continue;
    }
    FileSpec spec;
    if (read_file_spec(f.handle(), spec) == 0) counts[size_t(i)] = long(spec.records);
    // The close is made here by hand because its status decides whether the counts gathered so far
    // may be shown at all.
    if (int closed = f.close(); closed != 0) {
      show_file_status(closed);
      return false;
    }
  }
  return true;
}

// The free bytes and the free share of the company's drive.
bool free_space(int64_t& free_bytes, double& share) {
  std::string dir = company_directory();
  plat::DiskSpace space;
  int rc = 0;
  // With a directory such as "c:\DATA" the letter is passed on as 'C'. The cast to unsigned char
  // is needed because toupper is undefined for negative values, which a plain char above 127 can
  // have.
  if (dir.size() >= 2 && dir[1] == ':') {
    rc = plat::disk_free_space(char(std::toupper(static_cast<unsigned char>(dir[0]))), space);
  } else if (dir.empty() || dir[0] == ' ' || dir[0] == '\\') {
    rc = plat::disk_free_space(0, space);
  } else {
    rc = plat::path_free_space(dir, space);   // a host path: its own file system
  }
  // A total of zero is refused here because the share below divides by it. On false the two
  // results are left untouched, and the caller writes neither.
  if (rc != 0 || space.total_bytes() <= 0) return false;
  free_bytes = space.free_bytes();
  share = double(free_bytes) / double(space.total_bytes()) * 100.0;
  return true;
}

}  // namespace

int file_status() {
  // Interrupted rebuilds are settled before status_counts opens the files, so the counts are taken
  // from what that step leaves behind.
  settle_interrupted_rebuilds(company_directory());
  KeyTable keys;
  load_common_keys(keys, {kKeyF5, kKeyF6, kKeyF7, kKeyF8, kKeyF9, kKeyF10});
  ScopedWindow window;
  if (window.open(0, 4, 12, 18, 71) != 0) return 27;
  Window& w = *window;
  paint_resource(w, Res(308), 0);
  show_window(w);
  ScopedKeyLine key_line(&keys);
  std::vector<long> counts;
  // The counts are gathered in full before the first is written, so a failed close leaves the
  // column empty and not half filled.
  if (status_counts(counts)) {
    for (int i = 0; i < kStatusFiles; ++i)
      write_in_window(w, std::to_string(counts[size_t(i)]), kStatusList[i].row, kStatusList[i].column,
                      interior_of(w));
  }
  int64_t bytes = 0;
  double share = 0;
  if (free_space(bytes, share)) {
    write_right(w, with_thousands(bytes), 1, 36);
    char percent[16];
    // The share is rounded to a whole number, so 42.6 is shown as 43.
    std::snprintf(percent, sizeof percent, "%.0f", share);
    write_right(w, percent, 1, 49);
  }
  // The box has to come last: the window and the key line belong to this function and go away when
  // it returns.
  message_box(2, 17, 28, 3, 1, Res(233), &keys);
  return 27;
}

// ---- File > Utilities ---------------------------------------------------------------------

namespace {

// The values follow the order of the choices in operations_, because run_operation casts the
// number of the current choice straight to this type. A new operation needs its place in both.
enum class Operation { kStatus = 1, kRecover = 2, kDrop = 3 };

// The utility texts (list 200) by index.
class UtilityTexts {
 public:
  UtilityTexts() { load_text_list(Res(200), texts_); }
  const std::string& operator[](int index) const {
    // The empty text is static because a reference to it is returned and must outlive the call. An
    // index outside the list therefore shows nothing.
    static const std::string kNone;
    return index >= 0 && size_t(index) < texts_.size() ? texts_[size_t(index)] : kNone;
  }

 private:
  std::vector<std::string> texts_;
};

// What the three operations show, in windows of their own.
class UtilityWindows : public UtilityDialog {
 public:
  explicit UtilityWindows(const UtilityTexts& texts) : texts_(texts) {}

  // The window of an operation; counts go to (row, column).
  void open_check(const std::string& path) {
    window_.open(3, 12, 3, 21, 77);
    paint_resource(*window_, Res(466), 3);
    show_window(*window_);
    write(path, 1, 16);
    // This is where later calls of counting() write. The check and the rebuild each set their own
    // place, so it must be set before the work starts to count.
    count_row_ = 5;
    count_column_ = 48;
  }
  void show_check(const CheckResult& r) {
    // With nothing checked there is no result to read, so the method returns without waiting for a
    // key.
    if (r.state == CheckState::kNotChecked) return;
    write(std::to_string(r.supplementary), 2, 26);
    if (r.records > 0) write(texts_[kTextCountLabel], 5, 23);
    write(texts_[r.state == CheckState::kReadable ? kTextReadable : kTextDamaged], 3, 26);
    write(texts_[kTextKey], 7, 25, g_colour_set[7]);
    wait_for_key();
  }
  void open_rebuild() {
    window_.open(3, 12, 10, 16, 70);
    show_window(*window_);
    write(texts_[kTextCopying], 1, 7);
    count_row_ = 1;
    count_column_ = 38;
  }
  void open_drop() {
    window_.open(3, 12, 15, 17, 65);
    paint_resource(*window_, Res(469), 3);
    show_window(*window_);
  }

  void file_in_use(int file_number) override { show_file_in_use(file_number, kOpenNormal); }
  void status(int status) override { show_file_status(status); }
  void message(int number) override { show_message(number); }
  void counting(long count) override {
    if (window_.is_open()) write(std::to_string(count), count_row_, count_column_);
  }
  void copied() override {
    if (!window_.is_open()) return;
    // The added blanks run on along row 1, where the copying text and the count stood, so that
    // their remains don't show behind the new text.
    write(texts_[kTextCopied] + std::string(30, ' '), 1, 7);
    write(texts_[kTextKey], 2, 14, g_colour_set[7]);
    wait_for_key();
  }
  void attribute_failed() override {
    std::string text;
    resource_text(Res(2641), text);
    write_text_at(20, 0, text, g_colour_set[0]);
    wait_for_key();
  }
  void relink_pass(int title) override {
    // The two transaction passes get a window one row taller, with its bottom at 18 instead of 17.
    bool transactions = title == kTextTransactionsAP || title == kTextTransactionsAR;
    pass_.open(3, 12, 3, transactions ? 18 : 17, 77, kBoxSingle, transactions ? 1 : 0, ' ', texts_[title].c_str());
    show_window(*pass_);
    write_pass(texts_[kTextRelinking], 1, 15);
  }
  // The blanks wipe the end of a longer number before it: "12" after "10345" would otherwise read
  // "12345".
  void relink_record(std::string_view number) override { write_pass(std::string(number) + "      ", 1, 48); }
  void relink_pass_done() override {
    // The finished pass stays on the screen for a moment, as a short one would otherwise vanish
    // before it could be read.
    plat::wait_ticks(36);
    pass_.close();
  }
  void missing_item(std::string_view document, std::string_view owner) override {
    write_pass(fill_texts(texts_[kTextMissingItem], {std::string(document), std::string(owner)}), 2, 12);
    write_pass(texts_[kTextKey], 4, 25, g_colour_set[7]);
    wait_for_key();
    // The width is that between the side borders, 77 - 3 - 1 = 73 columns here. The lower bound of
    // zero matters because a negative number turned into size_t would ask for a huge string.
    std::string blank(size_t(std::max(0, pass_->right - pass_->left - 1)), ' ');
    write_pass(blank, 2, 1);
    write_pass(blank, 3, 1);
    write_pass(blank, 4, 1);
  }

 private:
  void write(const std::string& text, int row, int column, int attribute = -1) {
    write_in_window(*window_, text, row, column, attribute < 0 ? interior_of(*window_) : uint8_t(attribute));
  }
  void write_pass(const std::string& text, int row, int column, int attribute = -1) {
    // Texts of a pass are dropped while no pass window is open, so the work may report a record or
    // a missing item at such a time.
    if (pass_.is_open())
      write_in_window(*pass_, text, row, column, attribute < 0 ? interior_of(*pass_) : uint8_t(attribute));
  }
  // The template's "%s" conversions filled in turn (the template is text,
  // not a format: nothing else in it is interpreted).
  static std::string fill_texts(const std::string& pattern, std::initializer_list<std::string> values) {
    std::string out;
    auto value = values.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
      // "%s in %s" with the values A and B becomes "A in B". Once the values run out, a further
      // "%s" is copied as it stands, and so is a lone percent sign at the end.
      if (pattern.compare(i, 2, "%s") == 0 && value != values.end()) {
        out += *value++;
        ++i;
      } else {
        out += pattern[i];
      }
    }
    return out;
  }

  const UtilityTexts& texts_;
  ScopedWindow window_, pass_;
  int count_row_ = 0, count_column_ = 0;
};

constexpr int kTop = 7, kLeft = 10, kBottom = 14, kRight = 70;
constexpr int kNumberRow = 2, kFieldColumn = 21, kChoiceRow = 4, kDescriptionColumn = 27;
constexpr int kPickTop = 4, kPickLeft = 39, kPickWidth = 38;   // on the screen

// The form has two fields, a file number and an operation. Field 1 is filled by typing or from the
// F5 list, and F10 runs the chosen operation on that file; the form stays open afterwards for
// another run.
class UtilitiesScreen : public FormScreen {
 public:
  UtilitiesScreen() { load_text_list(Res(199), descriptions_); }

  int run() {
    settle_interrupted_rebuilds(company_directory());
    if (open(kTop, kLeft, kBottom, kRight, Res(465)) != 0) return kFormEscape;
    load_keys(Res(268));
    for (int key : {kKeyF6, kKeyF8, kKeyF9})
      if (KeyEntry* e = find_key_entry(keys_, key)) e->enabled = 0;
    on_key(kKeyF5, [this](const KeyContext& c) { return pick(*c.form); });
    on_key(kKeyF10, [this](const KeyContext& c) { return run_operation(*c.form); });
    // Editing starts in field 1, so the description is blanked and the choices of field 2 are
    // drawn beforehand to make the form look complete.
    form_.setup = [this](Form* f) {
      show_description(0);
      show_field(f, find_field(f, '2'));
      return kFormDefault;
    };
    return edit(fields_, '1');
  }

 private:
  // The list number typed in field 1: 1..46, or 0.
  int list_number() {
    std::string typed = trim(text('1'), 3);
    // At most two characters, digits only, reach the conversion, so stoi can neither throw nor
    // overflow. "7" gives 7, while "007" and "4x" give 0.
    if (typed.empty() || typed.size() > 2 || typed.find_first_not_of("0123456789") != std::string::npos) return 0;
    int n = std::stoi(typed);
    return utility_file_number(n) != 0 ? n : 0;
  }

  void show_description(int number) {
    // List number n is entry n - 1, and the first five characters of the entry are left out.
    // Number 0 gives an empty text, which is how callers blank the description.
    std::string d = number >= 1 && size_t(number) <= descriptions_.size() && descriptions_[size_t(number - 1)].size() > 5
                        ? descriptions_[size_t(number - 1)].substr(5)
                        : std::string();
    // The text is padded or cut to 70 - 10 - 27 = 33 columns, which wipes a longer description
    // before it and keeps the text off the border.
    d.resize(size_t(kRight - kLeft - kDescriptionColumn), ' ');
    write_in_window(*window_, d, kNumberRow, kDescriptionColumn, interior_of(*window_));
  }

  // Leaving field 1: a number outside 1..46 beeps and is typed again.
  int number_key(Form* f) {
    // The key is kept before any early return, since run_operation later asks how field 1 was
    // left.
    last_key_ = f->event_key;
    // Esc and F5 pass without a check; otherwise an empty or wrong number would bar the way out
    // and the way to the list.
    if (f->event_key == kKeyEsc || f->event_key == kKeyF5) return kFormDefault;
    int n = list_number();
    if (n == 0) {
      plat::beep();
      set_text('1', "");
      show_description(0);
      return kFormRestart;
    }
    show_description(n);
    return kFormDefault;
  }

  int pick(Form& f) {
    PickList list;
    for (size_t i = 0; i < descriptions_.size(); ++i) pick_list_add(list, descriptions_[i], int(i + 1));
    ScopedWindow w;
    if (open_pick_window(*w, kPickTop, kPickLeft, kPickWidth, 1, list, nullptr) != 0 || show_window(*w) != 0)
      return kFormStay;
    int shown = std::min(list.count, kPickShownMax);
    int r = pick_with_keys(*w, list, nullptr, interior_of(*w), 0, &keys_, "F5 F6 F8 F9 F10", 1, shown);
    w.close();
    if (r == kPickChosen && list.current) {
      // The number goes into the field as if typed, so list_number() reads a picked file in the
      // same way. A list left without a choice leaves the field as it was.
      set_text('1', std::to_string(list.current->value));
      show_form_values(&f);
      show_description(list.current->value);
    }
    return kFormStay;
  }

  int run_operation(Form& f) {
    // Nothing is run when field 1 was last left by a key that moves backwards.
    if (last_key_ == kKeyHome || last_key_ == kKeyUp || last_key_ == kKeyShiftTab) return kFormStay;
    int n = list_number();
    if (n == 0) {
      plat::beep();
      set_current_field(&f, '1');
      return kFormStay;
    }
    int file = utility_file_number(n);
    FormNode* node = find_field(&f, '2');
    Operation op = Operation(node ? choice_current(node->buffer) : 1);
    // The windows live only for this one run and close when the function returns, whichever
    // operation was chosen.
    UtilityWindows windows(texts_);
    switch (op) {
      case Operation::kStatus: {
        windows.open_check(file_path(file));
        windows.show_check(check_file(file, windows));
        break;
      }
      case Operation::kRecover:
        windows.open_rebuild();
        recover_file(file, windows);
        break;
      case Operation::kDrop:
        windows.open_drop();
        drop_supplementary_indexes(file, windows);
        break;
    }
    return kFormStay;
  }

  std::vector<std::string> descriptions_;
  UtilityTexts texts_;
  int last_key_ = 0;
  // This must stay declared before fields_: members are initialised in the order of declaration,
  // and the second field keeps a pointer to this text.
  const std::string operations_ = make_choice_value(1, "Status Recover Drop\xFFIndexes");
  const FieldDef fields_[3] = {
      {.id = '1', .order = 1, .format = "%-3s", .row = kNumberRow, .column = kFieldColumn,
       .key_handler = [this](Form* f) { return number_key(f); }},
      {.id = '2', .order = 2, .format = "%-33sm", .value = operations_.c_str(), .row = kChoiceRow,
       .column = kFieldColumn},
      {},
  };
};

}  // namespace

int file_utilities() { return UtilitiesScreen().run(); }
