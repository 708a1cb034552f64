#include "lib/module.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "generated/records.h"
#include "lib/dates.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/general.h"
#include "lib/handover.h"
#include "lib/keys.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "lib/screens.h"
#include "platform/video.h"

ModuleSettings g_module;

// ---- Module settings --------------------------------------------------------------

void load_module_settings(const uint8_t* block) {
  load_colour_set(std::span<const uint8_t>(block + kHoColourSet, kHoColourSetSize));
  std::memcpy(g_module.printer, block + kHoPrinterSettings, kPrinterSettingsSize);
  load_mouse_state(std::span<const uint8_t>(block + kHoMouseMode, kHoMouseStateSize));
  g_module.program_dir = ho_get_text(block, kHoProgramDir, kHoDirSize);
  g_module.base_dir = ho_get_text(block, kHoDataBaseDir, kHoDirSize);
  g_module.company_dir = ho_get_text(block, kHoCompanyDir, kHoDirSize);
  g_module.station_id = ho_get_text(block, kHoStationId, kHoStationIdSize);
  set_today(ho_get_long(block, kHoStartDate));
  g_working_date = ho_get_long(block, kHoWorkingDate);
  g_module.password_level = ho_get_word(block, kHoPasswordLevel);
  g_module.option3 = ho_get_byte(block, kHoOption3);
  g_module.line_mode = ho_get_word(block, kHoLineMode) == 43 ? 43 : 25;
  g_module.mode = ho_get_word(block, kHoModeWord) != 0 ? 512 : 0;
  g_module.byte681 = ho_get_byte(block, kHoMousePointer);
  g_module.byte682 = ho_get_byte(block, kHoStartState);
  g_module.menu_table = ho_get_word(block, kHoMenuTable);
  g_module.command = ho_get_word(block, kHoCommand);
}

void write_back_settings(uint8_t* block) {
  store_colour_set(std::span<uint8_t>(block + kHoColourSet, kHoColourSetSize));
  std::memcpy(block + kHoPrinterSettings, g_module.printer, kPrinterSettingsSize);
  if (ho_set_text(block, kHoCompanyDir, kHoDirSize, g_module.company_dir) != 0)
    ho_set_text(block, kHoCompanyDir, kHoDirSize, "");
  ho_set_long(block, kHoStartDate, today());
  ho_set_long(block, kHoWorkingDate, g_working_date);
  ho_set_word(block, kHoPasswordLevel, static_cast<int16_t>(g_module.password_level));
  ho_set_byte(block, kHoMousePointer, g_module.byte681);
  ho_set_byte(block, kHoStartState, g_module.byte682);
}

// ---- Passwords ------------------------------------------------------------------------

namespace {

PasswordsRecord g_passwords{};

constexpr int kPwTop = 4, kPwLeft = 25, kPwBottom = 7, kPwRight = 53;
constexpr int kPwFieldRow = 1, kPwFieldColumn = 14;
constexpr const char* kPwFormat = "PPPPPPPP";
constexpr int kPwMaxFailures = 5;

// The level the typed text opens: the highest level from `required` up
// whose password it is. While any password is set, no blank level lets any
// text through: a blank level counts as the next lower set password (so a
// record with a blank level locks nobody out). -1 when nothing matches.
int match_level(std::span<const uint8_t> passwords, std::string_view typed, int required) {
  int found = -1, stand_in = 0;
  int matched = -1;   // the stand-in level last checked, and its answer
  bool matches = false;
  for (int k = 1; k <= kPasswordLevels; ++k) {
    if (!password_blank(passwords, k)) stand_in = k;
    if (k < required || stand_in == 0) continue;
    if (matched != stand_in) {
      matched = stand_in;
      matches = password_matches(passwords, stand_in, typed);
    }
    if (matches) found = k;
  }
  return found;
}

}  // namespace

int load_passwords() {
  forget_passwords();
  int status = 0;
  PasswordsRecord r{};
  if (!read_setting_record(kKindPasswords, r.data(), kPasswordsLength, 0, &status)) return status;
  g_passwords = r;
  return 0;
}

void forget_passwords() { g_passwords.fill(0); }

bool passwords_blank() { return all_passwords_blank(g_passwords); }

namespace {

// The password form: one hidden field; F10, or Enter on the field, holds
// the typed text against the passwords from the required level up. With
// `own` the passwords are the open company's and a match raises the level
// proved in this run.
class PasswordScreen : public FormScreen {
 public:
  PasswordScreen(std::span<const uint8_t> passwords, int required, bool own)
      : passwords_(passwords), required_(required), own_(own) {}

  // true when the typed password opens the level.
  bool run() {
    if (open(kPwTop, kPwLeft, kPwBottom, kPwRight, Res(321)) != 0) return false;
    load_keys(Res(1928));
    // The key table's F10 sets the form up again after a wrong password
    // (29007 blanks the buffer); Enter restarts the field's edit.
    on_key(kKeyF10, [this](const KeyContext& c) { return typed(*c.form, kFormDefault); });
    edit(fields_, '1');
    if (FormNode* node = find_field(&form_, '1')) std::memset(node->buffer, 0, size_t(node->size));
    return passed_;
  }

 private:
  int typed(Form& form, int again) {
    int found = match_level(passwords_, trim(text('1'), 2), required_);
    if (found >= 0) {
      if (own_ && found > g_module.password_level) g_module.password_level = found;
      passed_ = true;
      return kFormLeave;
    }
    set_text('1', "");
    show_form_values(&form);
    if (++failures_ > kPwMaxFailures) {
      show_message(Res(613), form.keys);
      return kFormLeave;
    }
    plat::beep();
    return again;
  }

  std::span<const uint8_t> passwords_;
  int required_ = 1;
  bool own_ = true;
  int failures_ = 0;
  bool passed_ = false;
  const FieldDef fields_[2] = {
      {.id = '1', .order = 1, .format = kPwFormat, .row = kPwFieldRow, .column = kPwFieldColumn,
       .key_handler = [this](Form* f) {
         return f->event_key == kKeyEnter ? typed(*f, kFormRestart) : kFormDefault;
       }},
      {},
  };
};

}  // namespace

bool password_pre_check(int level) {
  if (passwords_blank() || g_module.password_level >= level) return true;
  return PasswordScreen(g_passwords, level, true).run();
}

bool prove_password(std::span<const uint8_t> passwords, int level) {
  if (all_passwords_blank(passwords)) return true;
  return PasswordScreen(passwords, level, false).run();
}

// ---- Drawing ------------------------------------------------------------------------------

namespace {

constexpr uint8_t kBackground = 176;
constexpr const char* kMenuBarText = "File Edit Transactions Journals Posting Reports Periodic";

// The Company record, read quietly (the box is drawn at every exit; a
// missing company is no reason for a status box).
bool read_company_record(rec::Company::Bytes& record) {
  if (g_module.company_dir.empty()) return false;
  RecordFile general;
  if (general.open(kFileGnrl, kCompanyLength, kOpenReadOnly) != 0) return false;
  uint8_t key[kGeneralKeyLength] = {};
  std::memcpy(key, kKindCompany, 15);
  return general.read(kOpGetEqual, record, key) == 0;
}

}  // namespace

void clear_company_box() {
  fill_cells(kCompanyBoxTop, kCompanyBoxLeft, kCompanyBoxBottom - kCompanyBoxTop + 1,
             kCompanyBoxRight - kCompanyBoxLeft + 1, kBackground, g_colour_set[2]);
}

void draw_company_box() {
  std::string notice;
  resource_text(Res(1922), notice);
  notice.resize(80, ' ');
  write_text_at(24, 0, notice, g_colour_set[2]);
  rec::Company::Bytes record{};
  if (!read_company_record(record)) {
    plat::video_flush();
    return;
  }
  ScopedWindow box;
  if (box.open(0, 7, 22, 15, 56) != 0) return;
  uint8_t interior, frame;
  window_attributes(0, interior, frame);
  // At screen column 25, where the shell's F4 prompt writes a new date.
  write_in_window(*box, date_text(g_working_date), 1, 3, interior);
  int row = 3;
  for (const auto& field : {rec::Company::caName, rec::Company::caAddress1, rec::Company::caAddress2,
                            rec::Company::caAddress3}) {
    std::string line = field.raw(record);
    if (is_blank(line)) continue;
    write_in_window(*box, pad_to(line, 31), row++, 2, interior);
  }
  show_window(*box);
  plat::video_flush();
  box.keep();   // the box stays on the screen after the program ends
}

void draw_background() {
  fill_cells(0, 0, 0, 0, kBackground, g_colour_set[2]);
  fill_cells(0, 0, 1, 80, ' ', g_colour_set[2]);
  write_text_at(0, 2, kMenuBarText, g_colour_set[2]);
}

void refill_background() { fill_cells(1, 0, 0, 0, kBackground, g_colour_set[2]); }

