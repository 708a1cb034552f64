#include "shell/station.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "recman/rmcall.h"

namespace {

int g_users_fd = -1;              // the open "<socket>.users", share held
bool g_last = false;              // the exclusive lock is held: stopping
volatile sig_atomic_t g_server_pid = 0;
char g_socket[108];               // the socket, for the signal path

// How long a shell waits for the last shell of the station to finish
// stopping the record manager.
constexpr int kJoinWaitMs = 5000;
// How long the last shell waits for a stopped record manager to be gone.
constexpr int kStopWaitMs = 3000;

void sleep_ms(int ms) {
  timespec t{0, ms * 1000L * 1000L};
  nanosleep(&t, nullptr);
}

// The process that answers on the station's socket (ours only), or 0 when
// nobody does. Async-signal-safe; never waits for a busy server.
pid_t socket_server_pid() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, g_socket, std::strlen(g_socket) + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return 0;
  ucred cred{};
  socklen_t length = sizeof cred;
  pid_t pid = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == getuid())
    pid = cred.pid;
  close(fd);
  return pid;
}

}  // namespace

bool join_station() {
  std::string socket;
  if (!rm::station_socket_path(socket, true) || socket.size() >= sizeof g_socket) return false;
  std::string users = socket + ".users";
  int fd = open(users.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  for (int waited = 0; flock(fd, LOCK_SH | LOCK_NB) != 0; waited += 10) {
    if (errno != EWOULDBLOCK || waited >= kJoinWaitMs) {
      close(fd);
      return false;
    }
    sleep_ms(10);
  }
  std::memcpy(g_socket, socket.c_str(), socket.size() + 1);
  g_users_fd = fd;
  return true;
}

void note_station_server() {
  if (g_users_fd < 0) return;
  g_server_pid = socket_server_pid();
}

bool last_to_leave_station() {
  if (g_users_fd < 0) return true;
  // Not atomic: the share is let go before the exclusive lock is asked
  // for. Of two shells ending together, one or the other gets it.
  g_last = flock(g_users_fd, LOCK_EX | LOCK_NB) == 0;
  return g_last;
}

void leave_station() {
  if (g_users_fd < 0) return;
  // A record manager that was stopped removes its socket as it ends; the
  // next shell must not find it answering meanwhile.
  struct stat st;
  for (int waited = 0; g_last && waited < kStopWaitMs && stat(g_socket, &st) == 0; waited += 10)
    sleep_ms(10);
  g_last = false;
  close(g_users_fd);
  g_users_fd = -1;
  g_server_pid = 0;
}

void stop_station_server_from_signal() {
  pid_t server = pid_t(g_server_pid);
  if (g_users_fd < 0 || server <= 0) return;
  int saved_errno = errno;
  // The noted number may be another process's by now (a server killed
  // outright leaves its socket behind): only the one still answering on
  // the socket is sent the signal.
  if (flock(g_users_fd, LOCK_EX | LOCK_NB) == 0 && socket_server_pid() == server) kill(server, SIGTERM);
  errno = saved_errno;
}
