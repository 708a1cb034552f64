// Edit > Defaults > Periods: the number of periods, the first day of the
// fiscal year, each period's name and last day, and the active period.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "lib/dates.h"
#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/general.h"
#include "lib/keys.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/masters/defaults.h"
#include "platform/video.h"

namespace {

using Pe = rec::Periods;

constexpr int kScreen = Res(319), kKeys = Res(275), kMonthNames = Res(1488), kStates = Res(1489);
constexpr int kFirstRow = 5, kNameColumn = 8, kEndColumn = 17, kStateColumn = 28;
constexpr char kCountField = 'N', kStartField = 'S';
constexpr char name_field(int slot) { return char('a' + slot); }   // slots 0..12
constexpr char end_field(int slot) { return char('A' + slot); }
int slot_of(char id) {
  if (id >= 'a' && id < 'a' + kMaxPeriods) return id - 'a';
  if (id >= 'A' && id < 'A' + kMaxPeriods) return id - 'A';
  return -1;
}

// The files whose records are transactions: while any holds one (or cannot
// be opened), the period dates stay as they are.
constexpr int kTransactionFiles[] = {kFileGLTH, kFileARTH, kFileAPTH, kFileCHTH, kFileAsTH,
                                     kFileAROP, kFileAPOP, kFilePOHD, kFileINHD};

bool company_has_transactions() {
  for (int file : kTransactionFiles) {
    RecordFile f;
    int32_t count = 0;
    if (f.open(file, 0) != 0 || record_count(f.handle(), count) != 0 || count > 0) return true;
  }
  return false;
}

// The last day of a fiscal year: the day before its first day comes round.
Date year_end(Date start) { return date_of_day(day_number(add_years(start, 1)) - 1); }

// What the screen writes: the fill flag, the first day, the count, the
// active mark, and the end and name of the current year's periods (the
// next year's slots and the closing statuses belong to others).
std::vector<EditedField> periods_fields() {
  std::vector<EditedField> f = {edited(Pe::cFillFlag), edited(Pe::caYearStart),
                                edited(Pe::iPeriodCount), edited(Pe::iActive)};
  for (int slot = 0; slot < kMaxPeriods; ++slot) {
    f.push_back(edited(Pe::lSlotEnd[size_t(slot)]));
    f.push_back(edited(Pe::caSlotName[size_t(slot)]));
  }
  return f;
}

class PeriodsScreen : public FormScreen {
 public:
  PeriodsScreen(bool has_transactions, bool next_year_open)
      : transactions_(has_transactions), next_year_open_(next_year_open) {
    form_.clear_values = 0;
    form_.show_values = 1;
    form_.setup = [this](Form* f) { return setup(*f); };
    for (int slot = 0; slot < kMaxPeriods; ++slot) {
      auto row = uint8_t(kFirstRow + slot);
      fields_[size_t(2 + 2 * slot)] = {.id = name_field(slot), .order = uint8_t(3 + 2 * slot),
                                       .format = "%-6s", .row = row, .column = kNameColumn,
                                       .help = HelpTopic(1491)};
      fields_[size_t(3 + 2 * slot)] = {.id = end_field(slot), .order = uint8_t(4 + 2 * slot),
                                       .format = "nn/nn/nn", .row = row, .column = kEndColumn,
                                       .help = HelpTopic(1492)};
    }
  }

  bool run() {
    if (open(1, 10, 21, 69, kScreen) != 0) return false;
    load_keys(kKeys);
    on_key(kKeyF3, [this](const KeyContext& c) { return active_key(*c.form); });
    on_key(kKeyF10, [this](const KeyContext& c) { return save(*c.form); });
    edit(fields_.data(), kCountField);
    return saved_;
  }

 private:
  // ---- Showing
  int setup(Form& form) {
    if (int status = get_setting_record(kKindPeriods, opened_.data(), kPeriodsLength); status != 0) {
      show_file_status(status);
      return kFormEscape;
    }
    record_ = opened_;
    count_ = std::clamp(period_count(record_), 1, kMaxPeriods);
    set_text(kCountField, std::to_string(period_count(record_)));
    set_text(kStartField, date_text(year_start(record_)));
    for (int slot = 0; slot < kMaxPeriods; ++slot) {
      set_text(name_field(slot), period_name(record_, slot));
      set_text(end_field(slot), date_text(period_end(record_, slot)));
    }
    show_rows(form);
    return kFormDefault;
  }

  bool closed(int slot) const { return period_status(record_, slot) == kPeriodClosed; }
  bool dates_locked() const { return transactions_ || next_year_open_; }

  // Rows in use open as the rules say; the rows beyond show "N/A".
  void show_rows(Form& form) {
    lock(form, kStartField, dates_locked());
    std::vector<std::string> states;
    load_text_list(kStates, states);
    states.resize(4);
    for (int slot = 0; slot < kMaxPeriods; ++slot) {
      bool used = slot < count_;
      if (!used) {
        set_text(name_field(slot), states[3]);
        set_text(end_field(slot), "");
      }
      lock(form, name_field(slot), !used);
      lock(form, end_field(slot), !used || dates_locked() || closed(slot));
      const std::string& state = !used ? std::string() : closed(slot) ? states[0]
                                 : active_period(record_) == slot     ? states[2]
                                                                      : states[1];
      write_in_window(*window_, pad_to(state, 8), kFirstRow + slot, kStateColumn, window_->interior_attr);
    }
    redraw(form);
  }

  // ---- Field rules
  // Field 1: 1..13, no closed period cut off, no change at all while
  // transactions exist or the next year is open. The open rows are then
  // cleared for new dates.
  int count_key(Form& form) {
    int typed = std::atoi(text(kCountField).c_str());
    if (typed == period_count(record_)) return kFormNotHandled;
    int message = 0;
    if (transactions_) message = Res(736);
    else if (next_year_open_) message = Res(1490);
    else if (typed < 1 || typed > kMaxPeriods) message = Res(730);
    else
      for (int slot = typed; slot < kMaxPeriods && message == 0; ++slot)
        if (closed(slot)) message = Res(732);
    if (message != 0) {
      show_message(message, form.keys);
      set_text(kCountField, std::to_string(period_count(record_)));
      redraw(form);
      return kFormRestart;
    }
    Pe::iPeriodCount.set(record_, int16_t(typed));
    count_ = typed;
    if (active_period(record_) >= typed) Pe::iActive.set(record_, -1);
    clear_open_rows();
    show_rows(form);
    return kFormNotHandled;
  }

  void clear_open_rows() {
    for (int slot = 0; slot < count_; ++slot)
      if (!closed(slot)) {
        set_text(name_field(slot), "");
        set_text(end_field(slot), "");
      }
  }

  // Field 2: a date; the first day of a closed first period stays; a year
  // never saved gets its periods proposed.
  int start_key(Form& form) {
    Date start = parse_date(text(kStartField));
    if (start <= 0) return refuse(form, Res(614), kStartField);
    start = full_date(start);
    if (closed(0) && start != year_start(record_)) return refuse(form, Res(734), kStartField);
    if (Pe::cFillFlag.get(record_) == 'Y') {
      if (date_day(start) == 1 && (count_ == 12 || count_ == 13)) fill_periods(start);
      else clear_open_rows();
      show_rows(form);
    }
    return kFormNotHandled;
  }

  // Twelve periods end on the month ends. Of thirteen, the first twelve
  // last 28 days each, the one holding a February 29 a day more, and the
  // thirteenth ends with the year.
  void fill_periods(Date start) {
    std::vector<std::string> months;
    load_text_list(kMonthNames, months);
    months.resize(12);
    Date end = 0;
    for (int slot = 0; slot < count_ && !closed(slot); ++slot) {
      Date first = slot == 0 ? start : add_days(end, 1);
      std::string name;
      if (count_ == 12) {
        end = make_date(days_in_month(date_month(first), date_year(first)), date_month(first), date_year(first));
        name = months[size_t(date_month(first) - 1)];
      } else if (slot == 12) {
        end = year_end(start);   // the rest of the year, a February 29 with it
        name = std::to_string(slot + 1);
      } else {
        end = add_days(first, 27);
        int year = date_month(first) <= 2 ? date_year(first) : date_year(end);
        Date leap_day = make_date(29, 2, year);
        if (is_leap_year(year) && first <= leap_day && leap_day <= end) end = add_days(end, 1);
        name = std::to_string(slot + 1);
      }
      set_text(name_field(slot), name);
      set_text(end_field(slot), date_text(end));
    }
  }

  // F3: the period of the row is made the active one, or stops being it.
  int active_key(Form& form) {
    int slot = slot_of(current_field_id(&form));
    if (slot < 0 || slot >= count_) {
      plat::beep();
      return kFormStay;
    }
    if (closed(slot)) {
      show_message(Res(616), form.keys);
      return kFormStay;
    }
    Pe::iActive.set(record_, int16_t(active_period(record_) == slot ? -1 : slot));
    show_rows(form);
    return kFormStay;
  }

  // ---- Saving
  Date end_typed(int slot) {
    Date d = parse_date(text(end_field(slot)));
    return d > 0 ? full_date(d) : d;
  }

  int save(Form& form) {
    int count = std::atoi(text(kCountField).c_str());
    if (count < 1 || count > kMaxPeriods) return refuse(form, Res(730), kCountField);
    Date start = parse_date(text(kStartField));
    if (start <= 0) return refuse(form, Res(614), kStartField);
    start = full_date(start);
    for (int slot = 0; slot < count; ++slot) {
      Date end = end_typed(slot);
      if (end <= 0) return refuse(form, Res(614), end_field(slot));
      if (slot + 1 < count) {
        Date next = end_typed(slot + 1);
        if (next <= 0) return refuse(form, Res(614), end_field(slot + 1));
        if (end >= next) return refuse(form, Res(729), end_field(slot));
      }
      if (slot == 0 && end < start) return refuse(form, Res(735), end_field(0));
    }
    // The year ends the day before its first day comes round again.
    if (end_typed(count - 1) != year_end(start)) return refuse(form, Res(731), end_field(count - 1));
    PeriodsRecord edited_record = record_;
    Pe::caYearStart.set(edited_record, date_text(start));
    Pe::iPeriodCount.set(edited_record, int16_t(count));
    Pe::cFillFlag.set(edited_record, 'N');
    for (int slot = 0; slot < count; ++slot) {
      Pe::lSlotEnd[size_t(slot)].set(edited_record, end_typed(slot));
      Pe::caSlotName[size_t(slot)].set(edited_record, text(name_field(slot)));
    }
    std::vector<EditedField> fields = periods_fields();
    PeriodsRecord opened = opened_;
    int status = merge_setting_record(kKindPeriods, opened, edited_record, fields);
    if (status == 0) {
      saved_ = true;
      return kFormLeave;
    }
    show_file_status(status);
    // Changed meanwhile at another station: shown again as stored now.
    return status == kStatusConflict ? kFormDefault : kFormStay;
  }

  const bool transactions_, next_year_open_;
  PeriodsRecord opened_{}, record_{};
  int count_ = 12;
  bool saved_ = false;
  std::array<FieldDef, 2 + 2 * kMaxPeriods + 1> fields_ = [this] {
    std::array<FieldDef, 2 + 2 * kMaxPeriods + 1> f{};
    f[0] = {.id = kCountField, .order = 1, .format = "%-2ud", .row = 1, .column = 24,
            .help = HelpTopic(1493), .key_handler = [this](Form* form) { return count_key(*form); }};
    f[1] = {.id = kStartField, .order = 2, .format = "nn/nn/nn", .row = 2, .column = 24,
            .help = HelpTopic(1494), .key_handler = [this](Form* form) { return start_key(*form); }};
    return f;
  }();
};

}  // namespace

bool edit_periods() {
  InterfaceRecord interface_record{};
  bool next_year_open = get_setting_record(kKindInterface, interface_record.data(), kInterfaceLength) == 0 &&
                        rec::Interface::cNextYearOpen.get(interface_record) != 0;
  return PeriodsScreen(company_has_transactions(), next_year_open).run();
}

int defaults_periods() {
  edit_periods();
  return kFormEscape;
}
