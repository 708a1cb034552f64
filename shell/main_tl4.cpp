// tl4, the menu shell.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "lib/handover.h"
#include "platform/console.h"
#include "platform/process.h"
#include "shell/shell.h"
#include "shell/station.h"

namespace {

// Ctrl-C and Ctrl-Break (SIGINT, SIGQUIT) do nothing for the whole run. A
// handler rather than "ignore", so that the programs the shell starts get
// the default behaviour back.
void ignore_break(int) {}

void ignore_break_keys() {
  struct sigaction action = {};
  action.sa_handler = ignore_break;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
}

constexpr const char kUsage[] =
    "Usage: tl4 [switch ...]\n"
    "The menu shell of the accounting system. Switches are DOS switches, in any\n"
    "case; all of them go on to the first run:\n"
    "  /M:nn          record-manager memory, 40 to 64 (default 48, or 40)\n"
    "  /B:nn          record-manager buffers, 5 to 32 (default 16, or 5)\n"
    "  /DB:dir        the data base directory (default TLV4BASE beside tl4)\n"
    "  /FILES:dir     the company directory to open\n"
    "  /IDname        the station name (/IDDESK1 names station DESK1)\n"
    "  /BW            monochrome colours\n"
    "  /43            43 screen lines\n"
    "  /3             the option-3 flag, for the transaction modules\n"
    "Settings (environment): TLV4 (switches: /DB:, /FILES:, /ID, /BW),\n"
    "TLV4DRIVES (DOS drives, e.g. C=/home/me/dos), TLV4FLOPPY_BYTES, TLV4RM (the\n"
    "record manager's socket), TLV4LPT1-3, TLV4COM1-3 (printers), TLV4MEM,\n"
    "TLV4MOUSE=0, TLV4BLINK=0, TLV4CHARSET=acs, ESCDELAY (lone Esc, ms; 25).\n"
    "  --help         this text\n"
    "  --version      the version\n";

constexpr const char kVersion[] = "tl4 version 4.10 /N (10/22/90)\n";

// What the arguments ask of the program itself rather than of the system:
// --help and --version are answered, any other --option is refused. -1 to
// go on, else the exit code.
int answer_long_options(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.rfind("--", 0) != 0) continue;
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs(kVersion, stdout);
      return 0;
    }
    std::fprintf(stderr, "tl4: unknown option %s\n%s", argv[i], kUsage);
    return 2;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int answered = answer_long_options(argc, argv); answered >= 0) return answered;
  ignore_break_keys();
  Shell shell;
  for (int i = 1; i < argc; ++i) shell.args.emplace_back(argv[i]);
  shell.program_dir = plat::program_directory();
  shell.hooks = real_shell_hooks();
  int rc = create_handover_block(shell.program_dir);
  if (rc == 1) {
    std::fprintf(stderr, "tl4: the program directory path is too long (at most 143 characters): %s\n",
                 shell.program_dir.c_str());
    return 1;
  }
  if (rc != 0) {
    std::fprintf(stderr, "tl4: no memory for the hand-over block\n");
    return 1;
  }
  if (plat::console_open_terminal() != 0) {
    release_handover_block();
    return 1;
  }
  // Killed or hung up: the running module ends first, then the record
  // manager when this shell is the station's last, then the terminal.
  plat::set_signal_end_hook(stop_station_server_from_signal);
  int code = shell_run(shell);
  // A message the shell ended with stays on the screen in its box.
  if (shell.farewell.empty()) plat::console_close();
  else plat::console_close_leaving_screen();
  release_handover_block();
  return code;
}
