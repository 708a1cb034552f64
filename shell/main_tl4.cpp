// tl4, the menu shell.
#include <csignal>
#include <cstdio>
#include <string>

#include "lib/handover.h"
#include "platform/console.h"
#include "platform/process.h"
#include "shell/shell.h"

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

}  // namespace

int main(int argc, char** argv) {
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
  int code = shell_run(shell);
  plat::console_close();
  if (!shell.farewell.empty()) std::fprintf(stderr, "%s\n", shell.farewell.c_str());
  release_handover_block();
  return code;
}
