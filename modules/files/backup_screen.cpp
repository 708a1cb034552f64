// The screens of File > Backup and File > Restore over the transfer
// (modules/files/backup.h): the form with the two directories, the locking
// and file lines, the diskette prompts and the error windows.
#include <algorithm>
#include <cstdio>
#include <string>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/files/backup.h"
#include "platform/video.h"

namespace {

// The window spans columns 4 to 75, and field positions count from its corner: a 50-character
// directory field from column 19 ends at column 68, inside the frame.
constexpr int kTop = 5, kLeft = 4, kBottom = 11, kRight = 75;
constexpr int kFieldColumn = 19, kDataRow = 1, kDiskRow = 2, kFileRow = 4;

uint8_t interior_of(const Window& w) {
  uint8_t interior, frame;
  window_attributes(w.type, interior, frame);
  return interior;
}

std::string text_of(int number) {
  std::string text;
  resource_text(number, text);
  return text;
}

// "%d" in a text filled with the numbers in turn (the text is not a
// format: nothing else in it is interpreted).
std::string fill_numbers(const std::string& text, int a, int b) {
  std::string out;
  int next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the first two "%d" are filled, the first with `a` and the second with `b`; a third
    // would be copied as it stands. "Disk %d of %d" with 2 and 5 gives "Disk 2 of 5".
    if (text.compare(i, 2, "%d") == 0 && next < 2) {
      out += std::to_string(next++ == 0 ? a : b);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A window of text lines, centred, until a key: Enter (true) or Esc
// (false) when `answer`, any key otherwise.
bool text_window(const std::vector<std::string>& lines, int type, bool answer) {
  // Two columns each side are kept for frame and blank. A longest line of 30 gives width 34 and
  // left column 23; above 72 characters a line is cut to fit width 76.
  size_t width = 20;
  for (const std::string& l : lines) width = std::max(width, l.size() + 4);
  width = std::min<size_t>(width, 76);
  int left = int(80 - width) / 2, top = 12;
  ScopedWindow w;
  // A window that cannot be opened counts as Escape, so a disk prompt nobody saw never continues
  // the transfer.
  if (w.open(type, top, left, top + int(lines.size()) + 1, left + int(width) - 1) != 0) return false;
  for (size_t i = 0; i < lines.size(); ++i)
    write_in_window(*w, lines[i].substr(0, width - 4), int(i) + 1, 2, interior_of(*w));
  show_window(*w);
  for (;;) {
    int key = get_key();
    if (!answer) return true;
    if (key == kKeyEnter) return true;
    if (key == kKeyEsc) return false;
  }
}

// Form and transfer dialog are one object: the transfer runs inside the form's F10 handler and
// calls back here while the form is still on the screen.
class TransferScreen : public FormScreen, public TransferDialog {
 public:
  explicit TransferScreen(bool restore) : restore_(restore) { form_.clear_values = 0; }

  // 29002 after a complete transfer, 29004 otherwise.
  int run() {
    std::string title = text_of(restore_ ? Res(2654) : Res(2653));
    if (open(kTop, kLeft, kBottom, kRight, restore_ ? Res(2651) : Res(2650), 0, title.c_str()) != 0)
      return kTransferNotDone;
    load_keys(Res(2652));
    on_key(kKeyF10, [this](const KeyContext&) { return start(); });
    edit(fields_, '1');
    return result_;
  }

  // ---- TransferDialog
  void locking(std::string_view name) override {
    // Opened at the first name and reused for the following ones; the first file line, or the end
    // of the transfer, closes it.
    if (!locking_.is_open()) {
      locking_.open(2, 12, 21, 15, 59);
      paint_resource(*locking_, Res(2655), 2);
      show_window(*locking_);
    }
    std::string line(name);
    // Padding to a fixed width wipes what a longer name before it left on the line.
    line.resize(20, ' ');
    write_in_window(*locking_, line, 1, 19, interior_of(*locking_));
  }
  void transferring(std::string_view name, int64_t size) override {
    locking_.close();
    char line[64];
    std::snprintf(line, sizeof line, "%-30.30s  %-10lld", std::string(name).c_str(), static_cast<long long>(size));
    write_in_window(*window_, line, kFileRow, kFieldColumn, interior_of(*window_));
  }
  void error(int message, std::string_view detail, int a, int b) override {
    // The numbers go in before the detail is added, so a file name that contains "%d" is shown
    // unchanged.
    std::string text = fill_numbers(text_of(message), a, b);
    if (!detail.empty()) text += " " + std::string(detail);
    text_window({text}, 5, false);
  }
  void status(int status, std::string_view name) override {
    (void)name;
    show_file_status(status);
  }
  bool insert_disk(int message, int number) override {
    std::vector<std::string> lines = {fill_numbers(text_of(message), number, 0)};
    if (message == kMsgInsertBackupDisk) lines.push_back(text_of(Res(2656)));
    lines.push_back("");
    lines.push_back("\x11\xC4\xD9" + text_of(Res(2657)));
    return text_window(lines, 0, true);
  }
  bool ask(int question) override { return ask_question(question) == 0; }
  bool prove_password(std::span<const uint8_t> passwords, int level) override {
    // The leading :: picks the library's function; without it this method would call itself
    // without end.
    return ::prove_password(passwords, level);
  }

 private:
  int start() {
    TransferRequest request{upper_case(trim(text('1'), 3)), upper_case(trim(text('2'), 3))};
    TransferResult r = restore_ ? run_restore(request, *this) : run_backup(request, *this);
    // A transfer that ends while it is still locking files has not reached transferring(), so the
    // window may still be open here.
    locking_.close();
    // Failure and Escape give the same menu result; the dialog has already shown any error.
    result_ = r == TransferResult::kDone ? kTransferDone : kTransferNotDone;
    // Restored while no company was open: the directory becomes the
    // company's (start-up then opens the gate).
    if (restore_ && r == TransferResult::kDone && g_module.menu_table == -1) {
      // The module and the record manager each hold the directory, so both are set together.
      g_module.company_dir = request.data_directory;
      set_company_directory(request.data_directory);
    }
    return kFormLeave;
  }

  const bool restore_;
  int result_ = kTransferNotDone;
  ScopedWindow locking_;
  // Must stay declared before fields_, which keeps a pointer into this string and is initialised
  // after it.
  const std::string proposed_data_ = g_module.company_dir;
  const FieldDef fields_[3] = {
      {.id = '1', .order = 1, .format = "%-50sC", .value = proposed_data_.c_str(), .row = kDataRow,
       .column = kFieldColumn},
      {.id = '2', .order = 2, .format = "%-50sC", .value = "A:\\", .row = kDiskRow, .column = kFieldColumn},
      {},
  };
};

}  // namespace

int file_backup() { return TransferScreen(false).run(); }
int file_restore() { return TransferScreen(true).run(); }
