// The shell's share of its station: a shell ended by a signal stops the
// station's record manager, and only while that process still answers on
// the socket (a server killed outright leaves its socket, and its number
// may belong to another process by then).
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "shell/station.h"

namespace {

namespace fs = std::filesystem;

// A child that listens on the station's socket like a record manager, and
// at the parent's word stops listening (the socket file stays) but lives
// on, as another process holding the same number would. It answers each
// byte it is sent while it lives.
struct FakeServer {
  pid_t pid = -1;
  int to_child = -1, from_child = -1;

  bool start(const std::string& socket_path) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return false;
    pid = fork();
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0)
        _exit(1);
      char c = 'r';
      if (write(up[1], &c, 1) != 1) _exit(1);
      while (read(down[0], &c, 1) == 1) {
        if (c == 'q') close(fd);   // the socket file stays behind
        if (write(up[1], &c, 1) != 1) _exit(1);
      }
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    to_child = down[1];
    from_child = up[0];
    char c;
    return pid > 0 && read(from_child, &c, 1) == 1;
  }
  // Sends `c`; true when the child answered (a child sent SIGTERM is dead
  // before it can read).
  bool ask(char c) { return write(to_child, &c, 1) == 1 && read(from_child, &c, 1) == 1; }
  // How the child ended: the signal that ended it, or 0.
  int end() {
    close(to_child);
    int status = 0;
    waitpid(pid, &status, 0);
    close(from_child);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
};

class StationShare : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tlv4-station-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::permissions(dir_, fs::perms::owner_all);
    signal(SIGPIPE, SIG_IGN);   // a write to a child that is gone fails instead
    setenv("TLV4RM", (dir_.string() + "/").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TLV4RM");
    fs::remove_all(dir_);
  }
  std::string socket_path() const { return (dir_ / "btrieve.sock").string(); }
  fs::path dir_;
};

TEST_F(StationShare, ASignalStopsOnlyTheProcessStillAnsweringOnTheSocket) {
  struct Case {
    bool still_listening;
    int ended_by;
  } cases[] = {{true, SIGTERM}, {false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.still_listening ? "listening" : "socket left behind");
    fs::remove(socket_path());
    FakeServer server;
    ASSERT_TRUE(server.start(socket_path()));
    ASSERT_TRUE(join_station());
    note_station_server();
    if (!c.still_listening) ASSERT_TRUE(server.ask('q'));
    stop_station_server_from_signal();
    EXPECT_EQ(server.ask('?'), !c.ended_by);
    EXPECT_EQ(server.end(), c.ended_by);
    leave_station();
  }
}

}  // namespace
