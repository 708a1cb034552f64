// Faults of the host are statuses, never a dead server: a file-size limit
// is a full disk (18); a client that sends half a request, or too many
// clients, hold nobody else up. Files are made without access for others.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rmtest.h"

using namespace rmtest;

namespace {

// Starts btrieve for socket `sock` under a file-size limit of `bytes`.
bool start_with_file_limit(const std::string& sock, rlim_t bytes) {
  std::string prog = std::string(TLV4_TEST_PROGDIR) + "/btrieve";
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The limit is set between fork and exec: exec carries it over to the server, while the test
    // process keeps its own.
    rlimit lim{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &lim);
    setenv("TLV4RM", sock.c_str(), 1);
    execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; the parent then sees exit code 127 and returns false.
    _exit(127);
  }
  int status = 0;
  // This waits for the launched program itself to exit, so the server has to go on in another
  // process.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int threads_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Needs no open file, so status 0 shows simply that the server still answers.
int16_t version(Station& st) {
  uint8_t pos[128] = {}, key[255] = {}, data[8];
  uint16_t len = sizeof data;
  return st.conn().call(rm::kOpVersion, pos, data, len, key, 0);
}

}  // namespace

TEST(HostFaults, AFileSizeLimitAnswers18AndTheServerLivesOn) {
  TempDir dir;
  ASSERT_TRUE(start_with_file_limit(dir / "sock", 192 * 1024));
  Station st(dir / "sock");
  ASSERT_EQ(create(st, dir / "Tlv4Big.db", create_spec(4000, 1, {{1, 10, 0}})), 0);
  File f{&st};
  ASSERT_EQ(f.open(dir / "Tlv4Big.db"), 0);
  int stored = 0;
  int16_t status = 0;
  // 200 records of 4000 bytes need 800,000 bytes, far over the 196,608 allowed, so the loop has to
  // meet the limit; it stops at the first status that is not 0.
  for (int i = 0; i < 200 && status == 0; ++i) {
    status = f.insert(pad(std::to_string(i), 10) + std::string(3990, 'x'));
    stored += status == 0;
  }
  EXPECT_EQ(status, 18);
  EXPECT_GT(stored, 5);
  EXPECT_EQ(version(st), 0);  // alive
  ASSERT_EQ(f.call(rm::kOpStat, 0, 667), 0);
  // The low two bytes of Stat's record count are enough here, as at most 200 records are stored.
  EXPECT_EQ(f.data[6] | f.data[7] << 8, stored);  // nothing half written
  EXPECT_EQ(f.get(rm::kOpGetFirst, 0), 0);
}

TEST(HostFaults, HalfARequestIsDroppedAndHoldsNobodyUp) {
  TempDir dir;
  Station st(dir / "sock");
  ASSERT_TRUE(st.start());
  int half = connect_socket(dir / "sock");
  ASSERT_GE(half, 0);
  // Four characters and sixteen zero bytes go out, and nothing follows them.
  const char part[20] = "RMQ1";
  ASSERT_EQ(send(half, part, sizeof part, 0), ssize_t(sizeof part));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(version(st), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  // The server gives up on the rest of the request after a few seconds.
  timeval tv{15, 0};
  // The receive timeout is longer than the 12 seconds allowed below, so a server that never closes
  // fails the test with -1 instead of hanging it; 0 means the peer closed.
  setsockopt(half, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  EXPECT_EQ(recv(half, &c, 1, 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(12));
  close(half);
}

TEST(HostFaults, ConnectionsAreBoundedAndTheServerServesOnAfterThem) {
  TempDir dir;
  Station st(dir / "sock");
  ASSERT_TRUE(st.start());
  int pid = st.server_pid();
  std::vector<int> fds;
  for (int i = 0; i < 100; ++i) {
    int fd = connect_socket(dir / "sock");
    if (fd >= 0) fds.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(threads_of(pid), 64 + 4);
  for (int fd : fds) close(fd);
  bool served = false;
  // The server notices the closed sockets in its own time, so each try makes a new connection, for
  // about two seconds in all.
  for (int i = 0; i < 100 && !served; ++i) {
    st.reconnect();
    served = version(st) == 0;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
}

TEST(HostFaults, FilesAreMadeWithoutAccessForOthers) {
  TempDir dir;
  // With an empty umask, inherited by the server, the modes checked below are those the server
  // asks for. It is restored before the assertion, which may leave the test early.
  mode_t old = umask(0);
  Station st(dir / "sock");
  bool started = st.start();
  umask(old);
  ASSERT_TRUE(started);
  ASSERT_EQ(create(st, dir / "Tlv4Gnrl.db", create_spec(30, 1, {{1, 15, 0}})), 0);
  ASSERT_EQ(rm::snapshot_files({{dir / "Tlv4Gnrl.db", dir / "copy.db"}}, false, nullptr, &st.conn()), 0);
  for (const char* name : {"Tlv4Gnrl.db", "copy.db"}) {
    struct stat s {};
    ASSERT_EQ(stat((dir / name).c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0660u) << name;
  }
}
