// File > ConVert: the screens (convert.h).
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "lib/screens.h"
#include "modules/files/company.h"
#include "modules/files/convert.h"
#include "modules/masters/defaults.h"
#include "platform/video.h"

namespace convert {

namespace {

constexpr int kFormConvert = Res(314);
constexpr int kFormClosedPeriods = Res(315);
constexpr int kKeysConvert = Res(2722);
constexpr int kKeysClosedPeriods = Res(2723);

// The lines of the progress window (rows 18-21, columns 5-60): the last
// two shown, each a text and the name it concerns.
class ProgressWindow {
 public:
  void open() { window_.open(0, 18, 5, 21, 60); }
  void add(int text, std::string_view name) {
    std::string t;
    resource_text(text, t);
    lines_.push_back(cut(t + " " + std::string(name), kWidth));
    if (!window_.is_open()) return;
    uint8_t interior = 0, frame = 0;
    window_attributes(0, interior, frame);
    size_t first = lines_.size() > 2 ? lines_.size() - 2 : 0;
    for (size_t i = first; i < lines_.size(); ++i) {
      std::string shown = lines_[i];
      // Padding to the full width wipes the rest of a longer line that stood on this row before.
      shown.resize(kWidth, ' ');
      write_in_window(*window_, shown, int(i - first) + 1, 1, interior);
    }
    plat::video_flush();
  }

 private:
  // The window spans columns 5 to 60, and the frame takes both edges: 60 - 5 - 1 = 54.
  static constexpr size_t kWidth = 54;
  static std::string cut(const std::string& s, size_t n) { return s.substr(0, std::min(n, s.size())); }
  ScopedWindow window_;
  std::vector<std::string> lines_;
};

// Form 315: the number of the last period the old data closed.
class ClosedPeriodsScreen : public FormScreen {
 public:
  explicit ClosedPeriodsScreen(int periods) : periods_(periods) {}
  // The number, or -1 when the user left with Esc.
  int run() {
    // A form that cannot be opened gives the same -1 as Esc, which the caller takes as giving up.
    if (open(6, 2, 17, 78, kFormClosedPeriods) != 0) return -1;
    load_keys(kKeysClosedPeriods);
    on_key(kKeyF10, [this](const KeyContext& c) {
      int n = std::atoi(text('1').c_str());
      // Zero is valid and means no period was closed. With 12 periods, 0 to 12 pass, while 13
      // shows the message and keeps the form open.
      if (n < 0 || n > periods_) {
        show_message(kMsgClosedPeriods, c.form->keys);
        return kFormStay;
      }
      closed_ = n;
      return kFormLeave;
    });
    edit(fields_, '1');
    return closed_;
  }

 private:
  int periods_;
  int closed_ = -1;
  const FieldDef fields_[2] = {
      {.id = '1', .order = 1, .format = "%-2ud", .value = "0", .row = 8, .column = 60, .help = 18},
      {},
  };
};

// F10 runs the whole conversion inside convert(). The notice and progress window are members
// because the Conversion's callbacks draw on them, while the Conversion itself lives for one press
// of F10, so a second try starts afresh.
class ConvertScreen : public FormScreen {
 public:
  ConvertScreen() { form_.clear_values = 0; }

  int run() {
    if (open(6, 5, 14, 75, kFormConvert) != 0) return kNotConverted;
    progress_.open();
    load_keys(kKeysConvert);
    on_key(kKeyF10, [this](const KeyContext& c) { return convert(*c.form); });
    edit(fields_, '1');
    // Under the conversion gate the new company is the one the run leaves
    // open; with a company open, that company stays.
    if (result_ == kFinished && g_module.menu_table == -1) {
      g_module.company_dir = converted_;
      set_company_directory(converted_);
      load_passwords();
      g_module.password_level = 0;
    }
    return result_;
  }

 private:
  int back_to(Form& f, char field) {
    set_current_field(&f, field);
    return kFormStay;
  }
  // A failure's status (when there is one), then its message.
  void show(const Conversion& c, int message, KeyTable* keys) {
    if (c.status() != 0) show_file_status(c.status());
    if (message != 0) show_message(message, keys);
  }

  int convert(Form& f) {
    std::string old_dir = upper_case(trim(text('1'), 3));
    std::string new_dir = normalise_company_directory(trim(text('2'), 3));
    // The normalised names go back into the form, so the user sees the directories the checks and
    // the run really use.
    set_text('1', old_dir);
    set_text('2', new_dir);
    show_form_values(&f);
    // Each notice replaces the previous one: emplace destroys the old WaitNotice before it builds
    // the next.
    Conversion c({.notice = [this](int n) { notice_.emplace(n); },
                  .line = [this](int t, std::string_view name) { progress_.add(t, name); }});
    if (int m = c.check_old(old_dir); m != 0) {
      if (m == kMsgOtherProduct) {
        message_box(1, 255, 255, 3, 0, m, nullptr);
        get_key();
        close_message_box();
      } else {
        show_message(m, f.keys);
      }
      return back_to(f, '1');
    }
    // The first problem found wins, and check_new runs only on a name that passed the general
    // check. All these failures return the user to field 2.
    int problem = new_dir.empty() ? Res(620) : check_company_directory(new_dir);
    if (problem == 0) problem = c.check_new(new_dir);
    if (problem != 0) {
      show_message(problem, f.keys);
      return back_to(f, '2');
    }
    if (int m = c.read_old_settings(); m != 0) {
      show_message(m, f.keys);
      return back_to(f, '1');
    }
    int m = 0;
    {
      // The inner block takes the notice down before a failure message or the Periods screen
      // appears.
      WaitNotice creating(kNoticeCreating);
      m = c.create_company();
    }
    if (m != 0) {
      show(c, m, f.keys);
      // Only kMsgCompanyThere concerns the new directory, so it alone leads back to field 2.
      return back_to(f, m == kMsgCompanyThere ? '2' : '1');
    }
    // The new company's fiscal year on the Periods screen (proposed from
    // the working date's year); the number of the last period the old data
    // closed comes from form 315. Esc on either gives up.
    int closed = edit_periods() ? ClosedPeriodsScreen(period_count()).run() : -1;
    // Negative covers a refused Periods screen as well as form 315 left without a number. The
    // company has been created by now, so the run must be abandoned, not just left.
    if (closed < 0) {
      c.abandon();
      show_message(kMsgStopped, f.keys);
      return kFormLeave;
    }
    if ((m = c.close_periods(closed)) != 0) {
      show(c, m, f.keys);
      c.abandon();
      return back_to(f, '1');
    }
    // Each step runs only if the one before returned 0, so `m` keeps the first failure. If
    // convert_tables fails, finish is not called and the run is abandoned below.
    if ((m = c.check_old_entries()) == 0 && (m = c.convert_tables()) == 0) m = c.finish();
    // A notice raised by the last step may still be up, so it goes before any message is shown.
    notice_.reset();
    if (m != 0) {
      show(c, m, f.keys);
      c.abandon();
      return kFormLeave;
    }
    // These two are warnings: the conversion still counts as finished.
    if (c.too_many_tax_rates()) show_message(kMsgTooManyTaxRates, f.keys);
    if (c.bank_account_missing()) show_message(kMsgBankAccountMissing, f.keys);
    message_box(2, 255, 255, 6, 1, kMsgFinished, f.keys);
    // Set only here, so run() switches to the new company only after a complete conversion.
    result_ = kFinished;
    converted_ = new_dir;
    return kFormLeave;
  }

  static int period_count() {
    PeriodsRecord p{};
    // Falls back to 12 periods when the record cannot be read. The `::` below is needed because
    // this member hides the global function of the same name.
    if (get_setting_record(kKindPeriods, p.data(), kPeriodsLength) != 0) return 12;
    return ::period_count(p);
  }

  int result_ = kNotConverted;
  std::string converted_;
  ProgressWindow progress_;
  std::optional<WaitNotice> notice_;
  // Must stay declared before fields_: members are initialised in declaration order, and field 2
  // keeps a pointer into this string. Being const, the string never moves its text.
  const std::string proposed_ = proposed_company_directory();
  const FieldDef fields_[3] = {
      {.id = '1', .order = 1, .format = "%-35sC", .row = 1, .column = 33, .help = 16},
      {.id = '2', .order = 2, .format = "%-35sC", .value = proposed_.c_str(), .row = 2, .column = 33,
       .help = 17},
      {},
  };
};

}  // namespace

}  // namespace convert

int file_convert() { return convert::ConvertScreen().run(); }
