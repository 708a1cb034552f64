/*
 * Starts, stops and kills the one record-manager server a test program runs for itself, with
 * TLV4RM naming its directory. A running flag links the three steps: starting twice does nothing
 * more, and stopping or killing without a running server returns at once. Stopping sends a request
 * and waits for the socket file to vanish, while killing finds the process through the socket and
 * waits on the lock file instead.
 */
#include "tests/support/private_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "lib/recmgr.h"
#include "platform/process.h"
#include "recman/rmcall.h"

namespace tlv4test {
namespace fs = std::filesystem;

namespace {
bool g_running = false;
// Empty means TLV4RM was not set at all, which is restored with unsetenv rather than with an empty
// value.
std::optional<std::string> g_saved_setting;
}  // namespace

bool start_private_record_manager(const fs::path& root) {
  if (g_running) return true;
  std::string server = std::string(TLV4_TEST_PROGDIR) + "/btrieve";
  std::error_code ec;
  if (!fs::exists(server, ec)) return false;
  fs::create_directories(root / "rm", ec);
  fs::permissions(root / "rm", fs::perms::owner_all, fs::perm_options::replace, ec);
  // The permissions call resets ec, so this tests that call alone; a directory that could not be
  // made fails there too.
  if (ec) return false;
  const char* saved = std::getenv("TLV4RM");
  g_saved_setting = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("TLV4RM", ((root / "rm").string() + "/").c_str(), 1);
  set_record_manager_call_for_tests(nullptr);
  int exit_code = -1;
  std::vector<std::string> no_args;
  g_running = plat::run_program(server, no_args, exit_code) == 0 && exit_code == 0;
  return g_running;
}

void stop_private_record_manager() {
  if (!g_running) return;
  std::string socket_path;
  bool known = rm::station_socket_path(socket_path, false);
  uint8_t pos[kPositionBlockSize] = {}, key[kKeyBufferLength] = {};
  uint16_t length = 0;
  record_manager_call(kOpStop, pos, nullptr, length, key, 0);
  g_running = false;
  // The server removes its socket as it ends: wait for that (a few seconds
  // at most), so that a tear-down that removes the directory does not race
  // with it.
  std::error_code ec;
  // 500 pauses of 10 ms make the limit 5 seconds; without a known path there is nothing to watch
  // and the wait is skipped.
  for (int i = 0; known && i < 500 && fs::exists(socket_path, ec); ++i) usleep(10000);
  if (g_saved_setting) {
    setenv("TLV4RM", g_saved_setting->c_str(), 1);
  } else {
    unsetenv("TLV4RM");
  }
}

bool kill_private_record_manager() {
  if (!g_running) return false;
  std::string socket_path;
  if (!rm::station_socket_path(socket_path, false)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  int pid = -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) pid = cred.pid;
  }
  ::close(fd);
  // When nothing accepted the connection pid is still -1, which kill() would take as every process
  // the user may signal.
  if (pid <= 1 || kill(pid, SIGKILL) != 0) return false;  // never a process group or init
  g_running = false;
  return server_gone(socket_path);
}

bool server_gone(const std::string& socket_path, int timeout_ms) {
  int fd = ::open((socket_path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;   // no server ever ran there
  bool gone = false;
  // Taking the lock without blocking is the test itself. It is tried before the time is checked,
  // so a timeout of 0 still makes one attempt.
  for (int waited = 0; !(gone = flock(fd, LOCK_EX | LOCK_NB) == 0) && waited < timeout_ms; ++waited)
    usleep(1000);
  // The lock was only a probe; it is given up so that a server started next can take it.
  if (gone) flock(fd, LOCK_UN);
  ::close(fd);
  return gone;
}

}  // namespace tlv4test
