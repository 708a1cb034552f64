// install: installs the system from the distribution diskettes (see
// install/installer.h). Takes no arguments.
#include <cstdio>

#include "install/installer.h"
#include "platform/console.h"

int main() {
  int opened = plat::console_open_terminal();
  if (opened != 0) {
    if (opened == 2) std::fprintf(stderr, "install: needs a terminal\n");
    return 1;
  }
  InstallOutcome outcome = run_install();
  plat::console_close();
  // The screens are gone with the terminal's own screen back: the ending
  // stays in the terminal as a line.
  if (!outcome.message.empty())
    std::fprintf(outcome.exit_code == 0 ? stdout : stderr, "%s\n", outcome.message.c_str());
  return outcome.exit_code;
}
