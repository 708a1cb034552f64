/*
 * Runs a second record-manager server beside the test's own and ends it either by request or by
 * SIGKILL. Starting lends the server its TLV4RM value just for the launch, then polls the socket
 * for the server's process number and stores it. The forced kill works from that stored number,
 * while the polite stop asks the socket afresh. Stopping after a kill, as the destructor may do,
 * therefore finds no peer and returns.
 */
#include "tests/support/other_station.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "tests/support/private_server.h"
#include "recman/rmcall.h"

namespace tlv4test {

namespace fs = std::filesystem;

OtherStation::OtherStation(fs::path directory) : directory_(std::move(directory)) {}

OtherStation::~OtherStation() { stop(); }

bool OtherStation::start() {
  std::error_code ec;
  fs::create_directories(directory_, ec);
  fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::replace, ec);
  const char* saved = std::getenv("TLV4RM");
  // Copied before setenv, which may invalidate the pointer getenv returned; afterwards saved is
  // only tested for null.
  std::string before = saved ? saved : "";
  setenv("TLV4RM", tlv4rm().c_str(), 1);
  int exit_code = -1;
  std::vector<std::string> no_args;
  bool ok = plat::run_program(std::string(TLV4_TEST_PROGDIR) + "/btrieve", no_args, exit_code) == 0 &&
            exit_code == 0;
  if (saved) setenv("TLV4RM", before.c_str(), 1);
  else unsetenv("TLV4RM");
  // Its process, known from the start: a kill must not depend on the
  // server answering a connection at that moment.
  pid_ = -1;
  // Up to 1000 tries with a pause of 1 ms after each failure, so about a second; a failed launch
  // skips the loop.
  for (int i = 0; ok && pid_ <= 1 && i < 1000; ++i) {
    pid_ = pid();
    if (pid_ <= 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ok && pid_ > 1;
}

int OtherStation::pid() const {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (directory_ / "btrieve.sock").string();
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int pid = -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies the peer's process number for the connection itself, so no request has
    // to be sent or answered.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) pid = cred.pid;
  }
  ::close(fd);
  return pid;
}

void OtherStation::kill_now() {
  int p = pid_;
  // Forgotten before the signal, so a second call returns early instead of signalling a number the
  // system may have reused.
  pid_ = -1;
  if (p <= 1) return;   // never a process group or init
  ::kill(p, SIGKILL);
  server_gone((directory_ / "btrieve.sock").string());
}

void OtherStation::stop() {
  if (pid() <= 1) return;
  rm::Connection c((directory_ / "btrieve.sock").string());
  uint8_t pos[rm::kPositionBlockSize] = {}, key[rm::kKeyBufferLength] = {};
  uint16_t length = 0;
  c.call(rm::kOpStop, pos, nullptr, length, key, 0);
}

}  // namespace tlv4test
