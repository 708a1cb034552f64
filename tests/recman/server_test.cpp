// The resident server: start, second start, Version, Stop, rmstop, the
// socket directory, and the client when no server or a dying server.
#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rmtest.h"

using namespace rmtest;

TEST(Server, StartsOnceAnswersVersionAndStops) {
  TempDir dir;
  Station st(dir / "sock");
  ASSERT_TRUE(st.start());
  int pid = st.server_pid();
  ASSERT_GT(pid, 0);
  // A second start finds it resident and starts no other.
  EXPECT_EQ(run_program("btrieve", {"/M:40", "/B:5"}, dir / "sock"), 0);
  EXPECT_EQ(st.server_pid(), pid);

  uint8_t pos[128] = {}, key[255] = {}, data[16] = {};
  uint16_t len = sizeof data;
  ASSERT_EQ(st.conn().call(rm::kOpVersion, pos, data, len, key, 0), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(data[0] | data[1] << 8, 5);
  EXPECT_EQ(data[4], 'N');

  st.stop();
  for (int i = 0; i < 200 && alive(pid); ++i) usleep(10000);
  EXPECT_FALSE(alive(pid));
  len = sizeof data;
  st.reconnect();
  EXPECT_EQ(st.conn().call(rm::kOpVersion, pos, data, len, key, 0), 20);
}

TEST(Server, RefusesBadSwitches) {
  TempDir dir;
  EXPECT_EQ(run_program("btrieve", {"/Q:7"}, dir / "sock"), 1);
  EXPECT_EQ(run_program("btrieve", {"/P:1000"}, dir / "sock"), 1);
  EXPECT_EQ(run_program("btrieve", {"/M:"}, dir / "sock"), 1);
}

TEST(Server, SocketDirectoryMustBePrivate) {
  TempDir dir;
  std::string open_dir = dir / "open";
  mkdir(open_dir.c_str(), 0755);
  chmod(open_dir.c_str(), 0755);
  EXPECT_EQ(run_program("btrieve", {}, open_dir + "/sock"), 1);
  // A directory as the setting gets the socket inside it.
  std::string priv = dir / "priv";
  mkdir(priv.c_str(), 0700);
  Station st(priv + "/btrieve.sock");
  EXPECT_EQ(run_program("btrieve", {}, priv), 0);
  st.reconnect();
  uint8_t pos[128] = {}, key[255] = {}, data[16] = {};
  uint16_t len = sizeof data;
  EXPECT_EQ(st.conn().call(rm::kOpVersion, pos, data, len, key, 0), 0);
}

TEST(Rmstop, StopsTheServerAndIsANoOpWithout) {
  TempDir dir;
  Station st(dir / "sock");
  ASSERT_TRUE(st.start());
  int pid = st.server_pid();
  EXPECT_EQ(run_program("rmstop", {}, dir / "sock"), 0);
  for (int i = 0; i < 200 && alive(pid); ++i) usleep(10000);
  EXPECT_FALSE(alive(pid));
  // Twice in a row: the second finds nothing and still ends with 0.
  EXPECT_EQ(run_program("rmstop", {}, dir / "sock"), 0);
}

TEST(Client, NoServerGives20AndADyingServerDoesNotHang) {
  TempDir dir;
  rm::Connection none(dir / "nothing");
  uint8_t pos[128] = {}, key[255] = {}, data[16] = {};
  uint16_t len = sizeof data;
  EXPECT_EQ(none.call(rm::kOpVersion, pos, data, len, key, 0), 20);

  Station st(dir / "sock");
  ASSERT_TRUE(st.start());
  File f{&st};
  ASSERT_EQ(create(st, dir / "a.db", create_spec(10, 1, {{1, 4, 0}})), 0);
  ASSERT_EQ(f.open(dir / "a.db"), 0);
  ASSERT_TRUE(st.kill_server());
  EXPECT_EQ(f.get(rm::kOpGetFirst, 0), 20);
  // A fresh server does not know the old position block.
  ASSERT_TRUE(st.start());
  EXPECT_EQ(f.get(rm::kOpGetFirst, 0), 3);
}

TEST(Server, ClientThatVanishesLosesItsFilesAndLocks) {
  TempDir dir;
  Station a(dir / "a"), b(dir / "b");
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  ASSERT_EQ(create(a, dir / "x.db", create_spec(10, 1, {{1, 4, 0}})), 0);
  File fa{&a}, fb{&b};
  ASSERT_EQ(fa.open(dir / "x.db", -4), 0);
  EXPECT_EQ(fb.open(dir / "x.db"), 85);
  a.reconnect();  // the old connection goes away without a Close
  int16_t got = 85;
  for (int i = 0; i < 300 && got == 85; ++i) {
    got = fb.open(dir / "x.db");
    if (got == 85) usleep(10000);
  }
  EXPECT_EQ(got, 0);
}

TEST(Server, GarbageOnTheSocketIsDropped) {
  TempDir dir;
  Station st(dir / "sock");
  ASSERT_TRUE(st.start());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string s = dir / "sock";
  strncpy(addr.sun_path, s.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string junk(1000, 'x');
  EXPECT_GT(write(fd, junk.data(), junk.size()), 0);
  char c;
  EXPECT_LE(read(fd, &c, 1), 0);  // closed on us
  close(fd);
  // A request cut off in the middle: the server drops that client only.
  fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  uint8_t head[12] = {'R', 'M', 'Q', '1', 2, 0, 0, 0, 100, 0, 100, 0};
  EXPECT_EQ(write(fd, head, sizeof head), 12);
  close(fd);
  uint8_t pos[128] = {}, key[255] = {}, data[16] = {};
  uint16_t len = sizeof data;
  EXPECT_EQ(st.conn().call(rm::kOpVersion, pos, data, len, key, 0), 0);
}

TEST(Server, EndsWhenItsSocketIsRemoved) {
  TempDir dir;
  Station st(dir / "sock");
  ASSERT_TRUE(st.start());
  int pid = st.server_pid();
  unlink((dir / "sock").c_str());
  for (int i = 0; i < 1000 && alive(pid); ++i) usleep(10000);
  EXPECT_FALSE(alive(pid));
}

// The server keeps nothing of the program that started it: a terminal and
// a pipe that the starter left open for its children (as a shell leaves
// the hand-over block's descriptor) are closed in the server.
TEST(Server, KeepsNoDescriptorOfItsStarter) {
  TempDir dir;
  int pty = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(pty, 0);
  ASSERT_EQ(grantpt(pty), 0);
  ASSERT_EQ(unlockpt(pty), 0);
  int tty = open(ptsname(pty), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);  // inherited by what is started
  std::string sock = dir / "sock";
  setenv("TLV4RM", sock.c_str(), 1);
  std::string prog = std::string(TLV4_TEST_PROGDIR) + "/btrieve";
  pid_t starter = fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    dup2(tty, 0);
    dup2(tty, 1);
    close(pipe_fds[0]);
    execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  int status = 0;
  waitpid(starter, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Station st(sock);
  int pid = st.server_pid();
  ASSERT_GT(pid, 0);
  // Nobody holds the pipe's writing end any more: reading it ends.
  pollfd p{pipe_fds[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  char c;
  EXPECT_EQ(read(pipe_fds[0], &c, 1), 0);
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (auto& e : std::filesystem::directory_iterator(fds)) {
    std::error_code gone;  // a descriptor closed meanwhile
    std::string target = std::filesystem::read_symlink(e.path(), gone);
    EXPECT_EQ(target.find("/dev/pts"), std::string::npos) << e.path();
    EXPECT_EQ(target.find("pipe:"), std::string::npos) << e.path();
  }
  close(pipe_fds[0]);
  close(tty);
  close(pty);
}
