/*
 * Runs a second record-manager server on its own socket and lets a test act as that station from a
 * forked child. The socket path is the one state kept: start sets it, and while it is empty run
 * answers -1 and stop does nothing. A start that fails empties it again.
 */
#include "tests/support/second_station.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "lib/recmgr.h"
#include "platform/process.h"
#include "recman/rmcall.h"

namespace tlv4test {

bool SecondStation::start(const std::filesystem::path& root) {
  std::filesystem::path dir = root / "station2";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  if (ec) return false;
  socket_ = (dir / "btrieve.sock").string();
  const char* saved = std::getenv("TLV4RM");
  // Copied because the setenv below may invalidate the text getenv returned.
  std::string kept = saved ? saved : "";
  setenv("TLV4RM", socket_.c_str(), 1);
  int exit_code = -1;
  std::vector<std::string> no_args;
  bool started = plat::run_program(std::string(TLV4_TEST_PROGDIR) + "/btrieve", no_args, exit_code) == 0 &&
                 exit_code == 0;
  if (saved) setenv("TLV4RM", kept.c_str(), 1);
  else unsetenv("TLV4RM");
  if (!started) socket_.clear();
  return started;
}

void SecondStation::stop() {
  if (socket_.empty()) return;
  rm::Connection station(socket_);
  uint8_t pos[kPositionBlockSize] = {}, key[kKeyBufferLength] = {};
  uint16_t length = 0;
  station.call(kOpStop, pos, nullptr, length, key, 0);
  socket_.clear();
}

int SecondStation::run(const std::function<int()>& work) {
  if (socket_.empty()) return -1;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Connected after the fork, so the redirected calls stay in the child and the test's own
    // process keeps its station.
    rm::Connection station(socket_);
    set_record_manager_call_for_tests([&station](int op, uint8_t* pos, void* data, uint16_t& length,
                                                 void* key, int key_num) {
      return int(station.call(int16_t(op), pos, data, length, key, int8_t(key_num)));
    });
    int answer = work();
    // Skips the exit handlers and static destructors inherited from the test program. Just the low
    // 8 bits reach the parent: 10 stays 10, but -1 arrives as 255.
    _exit(answer);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tlv4test
