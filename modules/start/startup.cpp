#include "modules/start/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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
#include "modules/files/utilities.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/video.h"

// ---- Switches -------------------------------------------------------------------

namespace {

using Stn = rec::Station;
static_assert(Stn::bPrinters.width == kPrinterSettingsSize && Stn::bColours.width == kColourSlots);

bool takes_value(std::string_view name) { return name == "DB" || name == "FILES"; }

constexpr size_t kStationNameMax = 14;

// Questions 223 and 224: their third button, which Escape also chooses,
// ends the run.
constexpr int kQuestionExit = 2;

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
      // The name follows the letters ID ("/IDDESK1"; "/ID:DESK1" as after
      // DB and FILES) to the end of the argument.
      size_t from = after;
      if (from < text.size() && (text[from] == ':' || text[from] == '=')) ++from;
      match.value = std::string(text.substr(from, kStationNameMax));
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
  std::string_view setting = tlv4;
  // The station name is looked for in the setting's first 14 characters.
  if (upper_case(name) == "ID") setting = setting.substr(0, std::min(setting.size(), kStationNameMax));
  return find_switch_in(setting, name);
}

std::string data_base_directory(const std::vector<std::string>& args, const char* tlv4,
                                std::string_view program_dir) {
  SwitchMatch m = find_switch_or_env(args, "DB", tlv4);
  if (m.found && !m.value.empty()) return m.value;
  return std::string(program_dir) + "\\TLV4BASE";
}

// ---- Station records ----------------------------------------------------------------------

void new_station_record(StationBytes record, std::string_view name, bool colour_defaults) {
  std::fill(record.begin(), record.end(), 0);
  Stn::caName.set(record, pad_to(name, Stn::caName.width));
  Stn::cAdapter.set(record, g_display.adapter_code);
  Stn::cMonitor.set(record, g_display.monitor_code);
  Stn::cColourFlag.set(record, colour_defaults ? 1 : 0);
  Stn::cLineMode.set(record, 25);
  store_colour_set(Stn::bColours.get(record));
  std::ranges::copy(std::span<const uint8_t>(g_module.printer, kPrinterSettingsSize),
                    Stn::bPrinters.get(record).begin());
}

void apply_station_record(ConstStationBytes record, bool bw, uint8_t* block) {
  std::span<const uint8_t> colours = Stn::bColours.get(record);
  std::span<const uint8_t> printers = Stn::bPrinters.get(record);
  if (!bw) {
    load_colour_set(colours);
    if (block) std::ranges::copy(colours.first(kHoColourSetSize), block + kHoColourSet);
  }
  if (g_display.adapter_code > 2 && Stn::cLineMode.get(record) == '+' &&
      (plat::video_rows() == 43 || plat::set_video_rows(43) == 0)) {
    g_module.line_mode = 43;
    if (block) ho_set_word(block, kHoLineMode, 43);
  }
  std::ranges::copy(printers, g_module.printer);
  if (block) std::ranges::copy(printers, block + kHoPrinterSettings);
}


// ---- First run --------------------------------------------------------------------------------

namespace {

void give_up_message() {
  if (resources_open()) show_message(Res(22));
}

// The window of a missing data base file; waits for a key.
void show_missing_base_file(const std::string& file, const std::string& directory) {
  ScopedWindow window;
  if (window.open(0, 8, 4, 12, 75, kBoxSingle, 0) != 0) return;
  uint8_t interior, frame;
  window_attributes(0, interior, frame);
  char line[200];
  std::snprintf(line, sizeof line, "Unable to find the Tallivo data base file : %s", file.c_str());
  write_in_window(*window, std::string(line).substr(0, 68), 1, 2, interior);
  std::snprintf(line, sizeof line, "Data base subdirectory : %s", directory.c_str());
  write_in_window(*window, std::string(line).substr(0, 68), 2, 2, interior);
  write_in_window(*window, "Hit <Any Key> to exit.", 3, 2, interior);
  if (show_window(*window) == 0) get_key(false, true);
}

// The data base directory and the program's own files in it: 0, or 1
// after the missing file's window was shown.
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
// The name typed, or nothing on Escape. The window is gone when it answers.
constexpr int kStationTop = 9, kStationLeft = 20, kStationBottom = 13, kStationRight = 59;
constexpr int kStationFieldRow = 2, kStationFieldColumn = 18;
constexpr const char* kStationFormat = "%-14s";

std::optional<std::string> ask_station_name(const std::string& shown) {
  ScopedWindow window;
  if (window.open(0, kStationTop, kStationLeft, kStationBottom, kStationRight) != 0)
    return std::nullopt;
  paint_resource(*window, Res(1921), 0);
  if (show_window(*window) != 0) return std::nullopt;
  char value[kStationNameMax + 2] = {};
  std::snprintf(value, sizeof value, "%-14.14s", shown.c_str());
  static const int kExitKeys[] = {kKeyEsc, 0};
  std::optional<std::string> typed;
  for (;;) {
    display_field(window.get(), value, kStationFieldRow, kStationFieldColumn,
                  g_colour_set[kSlotDataField], kStationFormat, kEmptyDots);
    place_cursor(*window, kStationFieldRow, kStationFieldColumn);
    cursor_shape(kCursorNormal);
    int key = edit_field(value, kStationFormat, kExitKeys, 0, -1);
    if (key == kKeyEsc) break;
    if ((key != kKeyEnter && key != kKeyF10) || is_blank(value)) {
      plat::beep();
      continue;
    }
    typed = value;
    break;
  }
  cursor_shape(kCursorHidden);
  return typed;
}

// The key of a station record: the name blank-padded as the record holds it.
std::string station_key(std::string_view name) { return pad_to(name, Stn::caName.width); }

void store_station_id(uint8_t* block, const std::string& name) {
  g_module.station_id = station_key(name);
  ho_set_text(block, kHoStationId, kHoStationIdSize, g_module.station_id);
}

// Reads the station record of `name`: the status.
int read_station(RecordFile& file, std::string_view name, StationBytes record) {
  uint8_t key[Stn::caName.width + 1] = {};
  std::string k = station_key(name);
  std::memcpy(key, k.data(), k.size());
  return file.read(kOpGetEqual, record, key);
}

int insert_station(RecordFile& file, std::string_view name, bool colour_defaults,
                   StationBytes record) {
  new_station_record(record, name, colour_defaults);
  uint8_t key[Stn::caName.width + 1] = {};
  return file.write(kOpInsert, record, key);
}

// The station the run takes: the one named with ID, else the one typed
// into the station window (when the company's station switch asks for
// one), else the single-user station. 0, or 27 to give up.
int choose_station(const std::vector<std::string>& args, const char* tlv4, uint8_t* block,
                   bool bw, bool colour_defaults, int station_switch) {
  std::memset(g_module.printer, 0, 15);
  std::memset(block + kHoPrinterSettings, 0, 15);
  RecordFile file;
  if (int status = file.open(kFileSTN, kStationRecordSize); status != 0) {
    show_file_status(status);
    return kFirstRunGiveUp;
  }
  Stn::Bytes record{};
  auto take = [&](const std::string& name) {
    apply_station_record(record, bw, block);
    store_station_id(block, name);
    return 0;
  };
  SwitchMatch id = find_switch_or_env(args, "ID", tlv4);
  std::string name = id.found ? trim(id.value, 3) : std::string();
  if (!name.empty() && read_station(file, name, record) == 0) return take(name);
  if (station_switch == 1) {
    if (std::optional<std::string> typed = ask_station_name(name)) {
      std::string chosen = trim(*typed, 3);
      if (read_station(file, chosen, record) == 0) return take(chosen);
      // The third button, or Escape: give up.
      int answer = ask_question(Res(224), kQuestionExit);
      if (answer == 0) {
        if (int status = insert_station(file, chosen, colour_defaults, record); status != 0) {
          show_file_status(status);
          return kFirstRunGiveUp;
        }
        return take(chosen);
      }
      if (answer != 1) return kFirstRunGiveUp;
    }
  }
  // The single-user station, made when it is missing.
  int status = read_station(file, kSingleUser, record);
  if (status == kStatusKeyNotFound) status = insert_station(file, kSingleUser, colour_defaults, record);
  if (status != 0) {
    show_file_status(status);
    return kFirstRunGiveUp;
  }
  return take(kSingleUser);
}

// The company: the first one created when there is no company list, else
// the one named with FILES or the list's default. 0 to go on
// (company_opened tells whether a company is open), or an exit code.
int choose_company(const std::vector<std::string>& args, const char* tlv4, uint8_t* block,
                   bool& company_opened) {
  company_opened = false;
  if (!company_list_present()) {
    // The third button, or Escape: give up.
    int answer = ask_question(Res(223), kQuestionExit);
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
      // The default company; one that lacks some of its files is offered
      // their completion.
      CompanyEntry d;
      if (default_company_entry(d) && offer_company_completion(d)) dir = d.directory;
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

  // The start state and the dates.
  ho_set_byte(block, kHoStartState, 2);
  g_module.byte682 = 2;
  set_today_from_system();
  ho_set_long(block, kHoStartDate, today());
  ho_set_long(block, kHoWorkingDate, g_working_date);

  // Option 3.
  g_module.option3 = find_switch(args, "3").found ? 1 : 0;
  ho_set_byte(block, kHoOption3, static_cast<uint8_t>(g_module.option3));

  // Colours and lines.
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

  // The mouse.
  if (mouse_present()) {
    pointer_shape(0, g_colour_set[13]);
    ho_set_byte(block, kHoMousePointer, 14);
    g_module.byte681 = 14;
  }
  ho_set_word(block, kHoMouseMode, g_mouse.mode);
  load_mouse_state(std::span<const uint8_t>(block + kHoMouseMode, kHoMouseStateSize));

  // The data base directory.
  g_module.base_dir = data_base_directory(args, tlv4, g_module.program_dir);
  start_record_manager(kScratchSize, g_module.base_dir, "");
  if (file_exists(file_path(kFileScr))) open_resources();
  if (check_data_base(g_module.base_dir) != 0 ||
      ho_set_text(block, kHoDataBaseDir, kHoDirSize, g_module.base_dir) != 0) {
    give_up_message();
    return kFirstRunGiveUp;
  }

  // The station file.
  if (!file_exists(file_path(kFileSTN))) {
    int status = create_station_file();
    if (status != 0) {
      if (!resources_open()) open_resources();
      show_file_status(status);
      give_up_message();
      return kFirstRunGiveUp;
    }
  }

  // Resources and the background.
  if (!resources_open() && open_resources() != 0) return kFirstRunGiveUp;
  draw_background();

  // The company.
  int code = choose_company(args, tlv4, block, company_opened);
  if (code == kFirstRunNoCompany) return code;
  if (code != 0) {
    give_up_message();
    return code;
  }

  // SysStats (the station switch).
  int station_switch = 1;
  if (company_opened) {
    SysStatsRecord stats{};
    if (count_users(0, kCountUsersRead, stats.data()) == 0)
      station_switch = rec::SysStats::iStationSwitch.get(stats);
  }

  // The station.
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

// Maps the hand-over block and opens the console: 0, or the exit code.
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

// A run whose record manager has gone ends at the first call that meets
// it, with the status's message and `exit_code`, writing nothing back:
// every later call would only meet 20 again.
void end_when_record_manager_gone(int exit_code) {
  set_record_manager_gone_handler([exit_code] {
    if (resources_open()) show_file_status(kStatusNotLoaded);
    close_resources();
    plat::video_flush();
    plat::console_close();
    release_handover_block();
    std::exit(exit_code);
  });
}

// Takes the settings over from the block and starts the record-manager
// layer and the resources for the run.
void start_module_run(uint8_t* block) {
  load_module_settings(block);
  if (g_module.line_mode == 43 && plat::video_rows() != 43 && plat::set_video_rows(43) != 0)
    g_module.line_mode = 25;
  clear_company_box();
  start_record_manager(kScratchSize, g_module.base_dir, g_module.company_dir);
  open_resources();
}

// The end of a run that writes back: the company box, the files closed,
// the settings written into the block.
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
    end_when_record_manager_gone(kFirstRunGiveUp);
    bool opened = false;
    int code = first_run(args, block, opened);
    if (code == kFirstRunDone && opened) {
      ho_set_word(block, kHoMenuTable, 1);
      draw_company_box();
    }
    close_module();
    return code;
  }

  end_when_record_manager_gone(kExitRecordManagerGone);
  start_module_run(block);
  bool gated = table == -1;
  // A rebuild of a file that a crash cut short is finished (or undone)
  // before anything reads the company.
  if (!gated && !g_module.company_dir.empty()) settle_interrupted_rebuilds(g_module.company_dir);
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
  end_when_record_manager_gone(kExitRecordManagerGone);
  start_module_run(block);
  if (g_module.menu_table >= 0 && !g_module.company_dir.empty()) settle_interrupted_rebuilds(g_module.company_dir);
  // Command 506 is Graphics, anything else the Report Generator.
  const MenuLine* entry = find_menu_entry(Command::kReportsGraphics);
  if (g_module.command != entry->value) entry = find_menu_entry(Command::kReportsReportGenerator);
  if (load_passwords() == 0 && password_pre_check(entry->level)) entry_handler(*entry)();
  end_module_run(block, g_module.menu_table >= 0);
  close_module();
  return 0;
}
