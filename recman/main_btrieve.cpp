// btrieve: makes this work station's record manager resident. Takes the
// start switches, starts the server in the background (detached from the
// terminal) and returns 0 once it answers; returns 0 at once when one is
// resident already.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recman/rmcall.h"
#include "recman/server.h"

namespace {

struct Switch {
  char letter;
  bool has_value;
  long low, high;  // range of a numeric value (low > high: any text)
};

// The start switches: /M: memory (KB), /P: largest page size, /T: the
// transaction control file, /B: buffers, /F: open files, /E, /L: locks,
// /U: users, /C, /I: and /R: taken for compatibility.
constexpr Switch kSwitches[] = {
    {'M', true, 9, 64},    {'P', true, 512, 4096}, {'T', true, 1, 0},
    {'B', true, 1, 64},    {'F', true, 1, 250},    {'E', false, 0, 0},
    {'L', true, 1, 255},   {'U', true, 1, 255},    {'C', false, 0, 0},
    {'I', true, 1, 0},     {'R', false, 0, 0},
};

bool parse_switch(const char* arg, rm::EngineLimits& limits) {
  if ((arg[0] != '/' && arg[0] != '-') || !arg[1]) return false;
  char letter = char(toupper(static_cast<unsigned char>(arg[1])));
  for (const Switch& s : kSwitches) {
    if (s.letter != letter) continue;
    if (!s.has_value) return arg[2] == '\0';
    if (arg[2] != ':' || !arg[3]) return false;
    const char* v = arg + 3;
    if (s.low > s.high) return true;  // a path or text
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    if (*end || n < s.low || n > s.high) return false;
    if (letter == 'P') {
      if (n % 512) return false;
      limits.max_page_size = int(n);
    }
    if (letter == 'F') limits.max_open_files = int(n);
    return true;
  }
  return false;
}

bool resident() {
  uint8_t pos[rm::kPositionBlockSize] = {};
  uint8_t key[rm::kKeyBufferLength] = {};
  uint8_t data[16] = {};
  uint16_t len = sizeof data;
  int16_t st = rm::record_manager_call(rm::kOpVersion, pos, data, len, key, 0);
  rm::disconnect_record_manager();
  return st == 0;
}

}  // namespace

int main(int argc, char** argv) {
  rm::EngineLimits limits;
  for (int i = 1; i < argc; ++i) {
    if (!parse_switch(argv[i], limits)) {
      fprintf(stderr, "btrieve: invalid start switch: %s\n", argv[i]);
      return 1;
    }
  }
  std::string why, path;
  if (!rm::station_socket_path(path, true, &why)) {
    fprintf(stderr, "btrieve: %s\n", why.c_str());
    return 1;
  }
  if (resident()) return 0;

  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return 1;
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(ready[0]);
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    if (chdir("/") != 0) _exit(1);
    // Nothing of the starter's stays open: its terminal, the hand-over
    // block and whatever else it left to its children. The standard
    // streams go to /dev/null; the ready pipe is descriptor 3.
    int ready_fd = fcntl(ready[1], F_DUPFD_CLOEXEC, 10);  // clear of 0-3
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (ready_fd < 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
        dup3(ready_fd, 3, O_CLOEXEC) < 0)
      _exit(1);
    close_range(4, ~0U, 0);
    _exit(rm::run_server(path, limits, 3));
  }
  close(ready[1]);
  int status = 0;
  waitpid(child, &status, 0);
  char r = 0;
  ssize_t n;
  do {
    n = read(ready[0], &r, 1);
  } while (n < 0 && errno == EINTR);
  close(ready[0]);
  if (n == 1 && resident()) return 0;
  // Another start won the race: its server answers.
  if (resident()) return 0;
  fprintf(stderr, "btrieve: the record manager could not be started\n");
  return 1;
}
