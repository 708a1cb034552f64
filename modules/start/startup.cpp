#include "modules/start/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "lib/dates.h"
#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/general.h"
#include "lib/handover.h"
#include "lib/keys.h"
#include "lib/menu_entries.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "lib/screens.h"
#include "modules/files/company.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/video.h"

// ---- Switches -------------------------------------------------------------------

namespace {

bool takes_value(std::string_view name) { return name == "DB" || name == "FILES"; }

constexpr size_t kStationNameMax = 14;

}  // namespace

SwitchMatch find_switch_in(std::string_view text, std::string_view name) {
  SwitchMatch match;
  std::string capitals = upper_case(text);
  std::string wanted = upper_case(name);
  for (size_t p = 0; p + wanted.size() < capitals.size(); ++p) {
    if (capitals[p] != '/' && capitals[p] != '-') continue;
    if (capitals.compare(p + 1, wanted.size(), wanted) != 0) continue;
    match.found = true;
    size_t after = p + 1 + wanted.size();
    if (takes_value(wanted)) {
      // The name, one more character (normally ":"), then the value up to
      // the next "/" or the end.
      size_t from = std::min(after + 1, text.size());
      size_t to = text.find('/', from);
      if (to == std::string_view::npos) to = text.size();
      match.value = std::string(text.substr(from, to - from));
    } else if (wanted == "ID") {
      match.value = std::string(text.substr(p + 1, kStationNameMax));
    }
    return match;
  }
  return match;
}

SwitchMatch find_switch(const std::vector<std::string>& args, std::string_view name) {
  for (int i = static_cast<int>(args.size()) - 2; i >= 1; --i) {
    SwitchMatch m = find_switch_in(args[i], name);
    if (m.found) return m;
  }
  return {};
}

SwitchMatch find_switch_or_env(const std::vector<std::string>& args, std::string_view name,
                               const char* tlv4) {
  SwitchMatch m = find_switch(args, name);
  if (m.found || tlv4 == nullptr || *tlv4 == 0) return m;
  return find_switch_in(tlv4, name);
}

std::string data_base_directory(const std::vector<std::string>& args, const char* tlv4,
                                std::string_view program_dir) {
  SwitchMatch m = find_switch_or_env(args, "DB", tlv4);
  if (m.found && !m.value.empty()) return m.value;
  return std::string(program_dir) + "\\TLV4BASE";
}

// ---- Station records ----------------------------------------------------------------------

void new_station_record(uint8_t* record, std::string_view name, bool colour_defaults) {
  std::memset(record, 0, kStationRecordSize);
  std::string padded = pad_to(name, 15);
  std::memcpy(record + kStnName, padded.data(), std::min<size_t>(padded.size(), 14));
  record[kStnAdapter] = g_display.adapter_code;
  record[kStnMonitor] = g_display.monitor_code;
  record[kStnColourFlag] = colour_defaults ? 1 : 0;
  record[kStnLineMode] = 25;
  store_colour_set(std::span<uint8_t>(record + kStnColours, kColourSlots));
  std::memcpy(record + kStnPrinters, g_module.printer, kPrinterSettingsSize);
}

void apply_station_record(const uint8_t* record, bool bw, uint8_t* block) {
  if (!bw) {
    load_colour_set(std::span<const uint8_t>(record + kStnColours, kColourSlots));
    if (block) std::memcpy(block + kHoColourSet, record + kStnColours, kHoColourSetSize);
  }
  if (g_display.adapter_code > 2 && record[kStnLineMode] == '+' &&
      (plat::video_rows() == 43 || plat::set_video_rows(43) == 0)) {
    g_module.line_mode = 43;
    if (block) ho_set_word(block, kHoLineMode, 43);
  }
  std::memcpy(g_module.printer, record + kStnPrinters, kPrinterSettingsSize);
  if (block) std::memcpy(block + kHoPrinterSettings, record + kStnPrinters, kPrinterSettingsSize);
}


// ---- First run --------------------------------------------------------------------------------

namespace {

void give_up_message() {
  if (resources_open()) show_message(Res(22));
}

// The window of a missing data base file; waits for a key.
void show_missing_base_file(const std::string& file, const std::string& directory) {
  Window w;
  if (open_window(w, 0, 8, 4, 12, 75, kBoxSingle, 0, ' ', nullptr) != 0) return;
  uint8_t interior, frame;
  window_attributes(0, interior, frame);
  char line[200];
  std::snprintf(line, sizeof line, "Unable to find the Tallivo data base file : %s", file.c_str());
  write_in_window(w, std::string(line).substr(0, 68), 1, 2, interior);
  std::snprintf(line, sizeof line, "Data base subdirectory : %s", directory.c_str());
  write_in_window(w, std::string(line).substr(0, 68), 2, 2, interior);
  write_in_window(w, "Hit <Any Key> to exit.", 3, 2, interior);
  if (show_window(w) == 0) get_key(false, true);
  close_window(w);
}

// Step 6: 0, or 1 after the window was shown.
int check_data_base(const std::string& base) {
  if (!directory_exists(base, 0)) {
    show_missing_base_file(file_name(kFileDefinition), base);
    return 1;
  }
  int missing = program_files_present();
  if (missing != 0) {
    show_missing_base_file(file_name(missing), base);
    return 1;
  }
  return 0;
}

// The station window: a given name is shown; otherwise the user types one.
// false on Escape.
constexpr int kStationTop = 9, kStationLeft = 20, kStationBottom = 13, kStationRight = 59;
constexpr int kStationFieldRow = 2, kStationFieldColumn = 18;
constexpr const char* kStationFormat = "%-14s";

bool station_window(std::string& name) {
  Window w;
  if (open_window(w, 0, kStationTop, kStationLeft, kStationBottom, kStationRight, kBoxSingle, 1,
                  ' ', nullptr) != 0)
    return false;
  paint_resource(w, Res(1921), 0);
  if (show_window(w) != 0) {
    close_window(w);
    return false;
  }
  char value[16] = {};
  std::snprintf(value, sizeof value, "%-14.14s", name.c_str());
  bool taken = false;
  static const int kExitKeys[] = {kKeyEsc, 0};
  for (;;) {
    display_field(&w, value, kStationFieldRow, kStationFieldColumn, g_colour_set[kSlotDataField],
                  kStationFormat, kEmptyDots);
    place_cursor(w, kStationFieldRow, kStationFieldColumn);
    cursor_shape(kCursorNormal);
    int key = edit_field(value, kStationFormat, kExitKeys, 0, -1);
    if (key == kKeyEsc) break;
    if (key != kKeyEnter && key != kKeyF10) {
      plat::beep();
      continue;
    }
    if (is_blank(value)) {
      plat::beep();
      continue;
    }
    name = value;
    taken = true;
    break;
  }
  cursor_shape(kCursorHidden);
  close_window(w);
  return taken;
}

std::string station_key(std::string_view name) { return pad_to(name, 15); }

void store_station_id(uint8_t* block, const std::string& name) {
  g_module.station_id = station_key(name);
  ho_set_text(block, kHoStationId, kHoStationIdSize, g_module.station_id);
}

// Reads the station record of `name` (blank-padded key): the status.
int read_station(int h, const std::string& name, uint8_t* record) {
  uint8_t key[16] = {};
  std::string k = station_key(name);
  std::memcpy(key, k.data(), std::min<size_t>(k.size(), 15));
  return read_record(kStationRecordSize, record, key, h, kOpGetEqual);
}

int insert_station(int h, const std::string& name, bool colour_defaults, uint8_t* record) {
  new_station_record(record, name, colour_defaults);
  uint8_t key[16] = {};
  return write_record(kStationRecordSize, record, key, h, kOpInsert);
}

// Step 11: 0, or 27 to give up.
int choose_station(const std::vector<std::string>& args, const char* tlv4, uint8_t* block,
                   bool bw, bool colour_defaults, int station_switch) {
  std::memset(g_module.printer, 0, 15);
  std::memset(block + kHoPrinterSettings, 0, 15);
  int h = 0;
  int status = open_file(h, file_path(kFileSTN), kStationRecordSize, kOpenNormal, 0);
  if (status != 0) {
    show_file_status(status);
    return kFirstRunGiveUp;
  }
  uint8_t record[kStationRecordSize] = {};
  SwitchMatch id = find_switch_or_env(args, "ID", tlv4);
  std::string name = id.found ? trim(id.value, 3) : std::string();
  if (!name.empty() && read_station(h, name, record) == 0) {
    apply_station_record(record, bw, block);
    store_station_id(block, name);
    close_file(h);
    return 0;
  }
  if (station_switch == 1) {
    std::string typed = name;
    if (station_window(typed)) {
      typed = trim(typed, 3);
      if (read_station(h, typed, record) == 0) {
        apply_station_record(record, bw, block);
        store_station_id(block, typed);
        close_file(h);
        return 0;
      }
      int answer = ask_question(Res(224));
      if (answer == 0) {
        status = insert_station(h, typed, colour_defaults, record);
        if (status != 0) {
          show_file_status(status);
          close_file(h);
          return kFirstRunGiveUp;
        }
        apply_station_record(record, bw, block);
        store_station_id(block, typed);
        close_file(h);
        return 0;
      }
      if (answer != 1) {
        close_file(h);
        return kFirstRunGiveUp;
      }
    }
  }
  // The single-user station.
  status = read_station(h, kSingleUser, record);
  if (status == kStatusKeyNotFound) {
    status = insert_station(h, kSingleUser, colour_defaults, record);
    if (status != 0) {
      show_file_status(status);
      close_file(h);
      return kFirstRunGiveUp;
    }
  } else if (status != 0) {
    show_file_status(status);
    close_file(h);
    return kFirstRunGiveUp;
  }
  store_station_id(block, kSingleUser);
  apply_station_record(record, bw, block);
  close_file(h);
  return 0;
}

// Step 9: 0 to go on (company_opened tells whether a company is open), or
// an exit code.
int choose_company(const std::vector<std::string>& args, const char* tlv4, uint8_t* block,
                   bool& company_opened) {
  company_opened = false;
  if (!company_list_present()) {
    int answer = ask_question(Res(223));
    if (answer == 0) {
      if (company_create_first_run() == kCompanyCancelled) return kFirstRunGiveUp;
      company_opened = true;
    } else if (answer != 1) {
      return kFirstRunGiveUp;
    }
  } else {
    std::string dir;
    SwitchMatch files = find_switch_or_env(args, "FILES", tlv4);
    if (files.found && !files.value.empty()) {
      dir = files.value;
    } else {
      std::string d = default_company_directory();
      if (!d.empty() && company_files_in(d)) dir = d;
    }
    if (dir.empty()) {
      return ask_question(Res(230)) == 0 ? kFirstRunGiveUp : kFirstRunNoCompany;
    }
    g_module.company_dir = dir;
    set_company_directory(dir);
    company_opened = true;
  }
  if (company_opened &&
      ho_set_text(block, kHoCompanyDir, kHoDirSize, g_module.company_dir) != 0) {
    company_opened = false;
    return kFirstRunGiveUp;
  }
  return 0;
}

}  // namespace

int first_run(const std::vector<std::string>& args, uint8_t* block, bool& company_opened) {
  company_opened = false;
  const char* tlv4 = std::getenv("TLV4");
  g_module.program_dir = ho_get_text(block, kHoProgramDir, kHoDirSize);
  g_module.company_dir.clear();
  g_module.password_level = ho_get_word(block, kHoPasswordLevel);
  std::memset(g_module.printer, 0, sizeof g_module.printer);

  // 1. Start state and dates.
  ho_set_byte(block, kHoStartState, 2);
  g_module.byte682 = 2;
  set_today_from_system();
  ho_set_long(block, kHoStartDate, today());
  ho_set_long(block, kHoWorkingDate, g_working_date);

  // 2. Option 3.
  g_module.option3 = find_switch(args, "3").found ? 1 : 0;
  ho_set_byte(block, kHoOption3, static_cast<uint8_t>(g_module.option3));

  // 3. Colours and lines.
  bool bw = find_switch_or_env(args, "BW", tlv4).found;
  bool mono = bw || g_display.monitor_code == kMonitorMono ||
              g_display.monitor_code == kMonitorAnalogMono;
  default_colour_set(mono, block + kHoColourSet);
  load_colour_set(std::span<const uint8_t>(block + kHoColourSet, kHoColourSetSize));
  int start_lines = plat::video_rows();
  ho_set_word(block, kHoStartLines, static_cast<int16_t>(start_lines));
  g_module.line_mode = start_lines;
  if (find_switch(args, "43").found && g_display.adapter_code > 2 &&
      plat::set_video_rows(43) == 0)
    g_module.line_mode = 43;
  ho_set_word(block, kHoLineMode, static_cast<int16_t>(g_module.line_mode));

  // 4, 5. Mouse.
  if (mouse_present()) {
    pointer_shape(0, g_colour_set[13]);
    ho_set_byte(block, kHoMousePointer, 14);
    g_module.byte681 = 14;
  }
  ho_set_word(block, kHoMouseMode, g_mouse.mode);
  load_mouse_state(std::span<const uint8_t>(block + kHoMouseMode, kHoMouseStateSize));

  // 6. The data base directory.
  g_module.base_dir = data_base_directory(args, tlv4, g_module.program_dir);
  start_record_manager(kScratchSize, g_module.base_dir, "");
  if (file_exists(file_path(kFileScr))) open_resources();
  if (check_data_base(g_module.base_dir) != 0 ||
      ho_set_text(block, kHoDataBaseDir, kHoDirSize, g_module.base_dir) != 0) {
    give_up_message();
    return kFirstRunGiveUp;
  }

  // 7. The station file.
  if (!file_exists(file_path(kFileSTN))) {
    int status = create_station_file();
    if (status != 0) {
      if (!resources_open()) open_resources();
      show_file_status(status);
      give_up_message();
      return kFirstRunGiveUp;
    }
  }

  // 8. Resources and the background.
  if (!resources_open() && open_resources() != 0) return kFirstRunGiveUp;
  draw_background();

  // 9. The company.
  int code = choose_company(args, tlv4, block, company_opened);
  if (code == kFirstRunNoCompany) return code;
  if (code != 0) {
    give_up_message();
    return code;
  }

  // 10. SysStats (the station switch).
  int station_switch = 1;
  if (company_opened) {
    SysStatsRecord stats{};
    if (count_users(0, kCountUsersRead, stats.data()) == 0)
      station_switch = get_short(stats, kSsOffStationSwitch);
  }

  // 11. The station.
  if (choose_station(args, tlv4, block, bw, !mono, station_switch) != 0) {
    give_up_message();
    return kFirstRunGiveUp;
  }
  return kFirstRunDone;
}

// ---- Dispatch -------------------------------------------------------------------------------

DispatchEntry dispatch_entry(int table, int command) {
  if (table == -1) table = 1;
  if (const MenuLine* entry = find_menu_entry(table, command))
    return {entry->level, entry->program == kTlv41 && entry->handler != nullptr};
  // Any other combination runs no handler; tables 1 and 16 still have
  // their pre-check.
  return {table == 1 ? 3 : table == 16 ? 4 : 0, false};
}

int screen_to_come() {
  show_message(Res(1920));
  return kResultCancelled;
}

int run_entry_handler(int table, int command) {
  if (table == -1) table = 1;
  const MenuLine* entry = find_menu_entry(table, command);
  EntryHandler handler = entry ? entry_handler(*entry) : nullptr;
  return handler ? handler() : screen_to_come();
}

int run_module_entry(int table, int command) {
  bool gated = table == -1;
  if (gated) {
    forget_passwords();
  } else if (load_passwords() != 0) {
    return 0;
  }
  DispatchEntry entry = dispatch_entry(table, command);
  int eff_table = gated ? 1 : table;
  int result = 0;
  if (eff_table == 3 && command == 10) {
    // PassWords/Control asks again whatever level was proved.
    int saved = g_module.password_level;
    g_module.password_level = 0;
    if (password_pre_check(entry.level)) {
      if (entry.has_handler) result = run_entry_handler(eff_table, command);
      g_module.password_level = saved;
    }
  } else if (entry.level == 0 || password_pre_check(entry.level)) {
    // File > Open has no pre-check.
    if (entry.has_handler) result = run_entry_handler(eff_table, command);
  }
  return result;
}

// ---- The programs -------------------------------------------------------------------------

namespace {

constexpr const char* kVersionLine = "Version       : 4.10 /N";
constexpr const char* kDateLine = "Date          : 10/22/90";

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

// Steps 1 and 2: the block and the display. 0, or the exit code.
int open_module(int argc, char** argv) {
  if (map_handover_block(argc, argv) != 0) {
    std::fprintf(stderr, "%s: this program is started by the menu shell tl4.\n",
                 argc > 0 ? argv[0] : "module");
    return 1;
  }
  if (!plat::console_is_open() && plat::console_open_terminal() != 0) {
    release_handover_block();
    return 1;
  }
  detect_display();
  set_version_texts(kVersionLine, kDateLine);
  return 0;
}

void close_module() {
  close_all_files();
  close_resources();
  plat::video_flush();
  plat::console_close();
  release_handover_block();
}

// Steps 4 to 6.
void start_module_run(uint8_t* block) {
  load_module_settings(block);
  if (g_module.line_mode == 43 && plat::video_rows() != 43 && plat::set_video_rows(43) != 0)
    g_module.line_mode = 25;
  clear_company_box();
  start_record_manager(kScratchSize, g_module.base_dir, g_module.company_dir);
  open_resources();
}

// Step 10 for a run that writes back.
void end_module_run(uint8_t* block, bool draw_box) {
  if (draw_box) draw_company_box();
  close_all_files();
  write_back_settings(block);
}

}  // namespace

int run_tlv4_1(int argc, char** argv) {
  int rc = open_module(argc, argv);
  if (rc != 0) return rc;
  uint8_t* block = handover_block();
  std::vector<std::string> args = arguments(argc, argv);
  int table = ho_get_word(block, kHoMenuTable);
  int command = ho_get_word(block, kHoCommand);

  if (table == -1 && command == -1) {
    bool opened = false;
    int code = first_run(args, block, opened);
    if (code == kFirstRunDone && opened) {
      ho_set_word(block, kHoMenuTable, 1);
      draw_company_box();
    }
    close_module();
    return code;
  }

  start_module_run(block);
  bool gated = table == -1;
  int result = run_module_entry(table, command);
  if (gated) {
    if (result == kResultCancelled) {
      close_module();
      return 0;
    }
    ho_set_word(block, kHoMenuTable, 1);
  }
  end_module_run(block, true);
  close_module();
  return 0;
}

int run_tlv4_4(int argc, char** argv) {
  int rc = open_module(argc, argv);
  if (rc != 0) return rc;
  uint8_t* block = handover_block();
  start_module_run(block);
  // Command 506 is Graphics, anything else the Report Generator.
  const MenuLine* entry = find_menu_entry(Command::kReportsGraphics);
  if (g_module.command != entry->value) entry = find_menu_entry(Command::kReportsReportGenerator);
  if (load_passwords() == 0 && password_pre_check(entry->level)) entry_handler(*entry)();
  end_module_run(block, g_module.menu_table >= 0);
  close_module();
  return 0;
}
