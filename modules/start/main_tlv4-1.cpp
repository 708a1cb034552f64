// tlv4-1: placeholder until module start-up and the file and master
// screens land. The first run fills the hand-over block with what the shell
// needs to show its menus (colours, dates, screen lines, mouse, directories,
// station, an open company); every other entry is answered with a box that
// says the module is not built yet.
#include <cctype>
#include <span>
#include <string>

#include "lib/dates.h"
#include "lib/handover.h"
#include "lib/keys.h"
#include "lib/resnum.h"
#include "lib/screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/video.h"
#include "outside/standin.h"

namespace {

bool has_switch(int argc, char** argv, const char* name) {
  std::string wanted = name;
  for (int i = 1; i < argc - 1; ++i) {
    std::string arg = argv[i];
    for (char& c : arg) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (size_t p = 0; p + 1 < arg.size(); ++p)
      if ((arg[p] == '/' || arg[p] == '-') && arg.compare(p + 1, wanted.size(), wanted) == 0)
        return true;
  }
  return false;
}

int first_run(int argc, char** argv, uint8_t* block) {
  if (plat::console_open_terminal() != 0) return 27;
  detect_display();
  ho_set_byte(block, kHoStartState, 2);
  int year = 0, month = 0, day = 0;
  plat::dos_date(year, month, day);
  Date today = make_date(day, month, year);
  ho_set_long(block, kHoStartDate, today);
  ho_set_long(block, kHoWorkingDate, today);
  ho_set_byte(block, kHoOption3, has_switch(argc, argv, "3") ? 1 : 0);
  bool mono = has_switch(argc, argv, "BW") || g_display.monitor_code == kMonitorMono ||
              g_display.monitor_code == kMonitorAnalogMono;
  default_colour_set(mono, block + kHoColourSet);
  load_colour_set(std::span<const uint8_t>(block + kHoColourSet, kHoColourSetSize));
  ho_set_word(block, kHoStartLines, static_cast<int16_t>(plat::video_rows()));
  ho_set_word(block, kHoLineMode, static_cast<int16_t>(plat::video_rows()));
  bool mouse = mouse_present();
  ho_set_byte(block, kHoMousePointer, mouse ? 14 : 0);
  store_mouse_state(std::span<uint8_t>(block + kHoMouseMode, kHoMouseStateSize));
  std::string progdir = ho_get_text(block, kHoProgramDir, kHoDirSize);
  ho_set_text(block, kHoDataBaseDir, kHoDirSize, progdir + "\\TLV4BASE");
  ho_set_text(block, kHoStationId, kHoStationIdSize, "SINGLE-USER   ");
  // The background the menus are shown over.
  fill_cells(0, 0, 0, 0, 176, g_colour_set[2]);
  fill_cells(0, 0, 1, 80, ' ', g_colour_set[2]);
  write_text_at(0, 2, "File Edit Transactions Journals Posting Reports Periodic", g_colour_set[2]);
  plat::video_flush();
  ho_set_word(block, kHoMenuTable, 1);
  plat::console_close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (map_handover_block(argc, argv) == 0) {
    uint8_t* block = handover_block();
    if (ho_get_word(block, kHoMenuTable) == -1 && ho_get_word(block, kHoCommand) == -1) {
      int code = first_run(argc, argv, block);
      release_handover_block();
      return code;
    }
    release_handover_block();
  }
  return run_standin(argc, argv, Res(1901));
}
