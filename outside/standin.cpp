#include "outside/standin.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "lib/dates.h"
#include "lib/handover.h"
#include "lib/keys.h"
#include "lib/module.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/video.h"

namespace {

// The settings a module copies out of the block at start and back at exit.
struct Settings {
  int table = 0;
  int command = 0;
};

Settings load_settings(const uint8_t* block) {
  load_colour_set(std::span<const uint8_t>(block + kHoColourSet, kHoColourSetSize));
  load_mouse_state(std::span<const uint8_t>(block + kHoMouseMode, kHoMouseStateSize));
  set_today(ho_get_long(block, kHoStartDate));
  g_working_date = ho_get_long(block, kHoWorkingDate);
  return {ho_get_word(block, kHoMenuTable), ho_get_word(block, kHoCommand)};
}

// Module exit: colour set, start date and working date go back. The rest
// of what a module writes back (printer settings, company directory,
// password level, bytes 681 and 682) a stand-in never changes.
void write_back(uint8_t* block) {
  store_colour_set(std::span<uint8_t>(block + kHoColourSet, kHoColourSetSize));
  ho_set_long(block, kHoStartDate, today());
  ho_set_long(block, kHoWorkingDate, g_working_date);
}

// The stand-in's own window, until a key.
void show_standin_window(int text_resource, int table, int command, int32_t working_date) {
  Window w;
  if (open_window(w, 0, 8, 14, 16, 65, kBoxSingle, 1, ' ', nullptr) != 0) return;
  paint_resource(w, text_resource, 0);
  char entry[32];
  std::snprintf(entry, sizeof entry, "%d / %d", table, command);
  write_in_window(w, entry, 4, 17, g_colour_set[1]);
  write_in_window(w, date_text(working_date), 5, 17, g_colour_set[1]);
  if (show_window(w) == 0) get_key(false, true);
  close_window(w);
}

}  // namespace

void show_standin_box(int text_resource, int table, int command, int32_t working_date) {
  // As a module clears the company box (and its shadow) when it starts: the
  // box's frame would show above this window. What was there comes back
  // when the window goes.
  constexpr int kRows = kCompanyBoxBottom - kCompanyBoxTop + 1;
  constexpr int kColumns = kCompanyBoxRight - kCompanyBoxLeft + 1;
  std::vector<uint8_t> under(size_t(kRows) * kColumns * 2);
  bool saved = save_rectangle(kCompanyBoxTop, kCompanyBoxLeft, kCompanyBoxBottom, kCompanyBoxRight,
                              under) == 0;
  clear_company_box();
  show_standin_window(text_resource, table, command, working_date);
  if (saved)
    restore_rectangle(kCompanyBoxTop, kCompanyBoxLeft, kCompanyBoxBottom, kCompanyBoxRight, under);
}


int run_standin(int argc, char** argv, int text_resource) {
  if (map_handover_block(argc, argv) != 0) {
    std::fprintf(stderr, "%s: this program is started by the menu shell tl4.\n",
                 argc > 0 ? argv[0] : "module");
    return 1;
  }
  uint8_t* block = handover_block();
  Settings s = load_settings(block);
  if (plat::console_open_terminal() != 0) {
    release_handover_block();
    return 1;
  }
  detect_display();
  // The screen lines the other module programs use.
  if (ho_get_word(block, kHoLineMode) == 43) plat::set_video_rows(43);
  std::string base = ho_get_text(block, kHoDataBaseDir, kHoDirSize);
  open_resources((base + "\\Tlv4Scr.dat").c_str());
  show_standin_box(text_resource, s.table, s.command, g_working_date);
  close_resources();
  write_back(block);
  plat::console_close();
  release_handover_block();
  return 0;
}

int run_program_standin(const char* program, const char* base_subdirectory, int text_resource) {
  std::string resources = plat::program_directory() + "/" + base_subdirectory + "/Tlv4Scr.dat";
  if (plat::console_open_terminal() != 0) return 1;
  detect_display();
  bool opened = open_resources(resources.c_str()) == 0;
  if (opened) {
    Window w;
    if (open_window(w, 0, 8, 14, 16, 65, kBoxSingle, 1, ' ', nullptr) == 0) {
      paint_resource(w, text_resource, 0);
      if (show_window(w) == 0) get_key(false, true);
      close_window(w);
    }
    close_resources();
  }
  plat::console_close();
  if (!opened) std::fprintf(stderr, "%s: %s not found\n", program, resources.c_str());
  return opened ? 0 : 1;
}
