// The shared-memory way of a connection's calls: the same answers as over
// the socket (read-ahead and the positions Get Position answers without a
// round trip included), and a client that sends nonsense through its area
// or dies in the middle of a call costs only its own connection.
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recman/channel.h"
#include "rmtest.h"

using namespace rmtest;

namespace {

class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(st.start());
    ASSERT_EQ(create(st, path, create_spec(20, 1, {{1, 10, 0}})), 0);
    File f{&st};
    ASSERT_EQ(f.open(path), 0);
    ASSERT_EQ(f.call(rm::kOpBeginTransaction, 0, 0), 0);
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(f.insert(pad(std::to_string(1000 + i), 10) + pad("x", 10)), 0);
    ASSERT_EQ(f.call(rm::kOpEndTransaction, 0, 0), 0);
  }
  static constexpr int kRecords = 100;
  TempDir dir;
  Station st{dir / "sock"};
  std::string path = dir / "Tlv4Chan.db";
};

// What one program sees of a scan with Get Position after every record.
std::vector<uint32_t> scan_positions(rm::Connection& c, const std::string& path) {
  uint8_t pos[128] = {}, key[255] = {}, data[64];
  memcpy(key, path.c_str(), path.size());
  uint16_t len = 0;
  std::vector<uint32_t> seen;
  if (c.call(rm::kOpOpen, pos, nullptr, len, key, 0) != 0) return seen;
  len = sizeof data;
  for (int16_t s = c.call(rm::kOpGetFirst, pos, data, len, key, 0); s == 0;
       s = c.call(rm::kOpGetNext, pos, data, len, key, 0)) {
    uint8_t p[4];
    uint16_t plen = 4;
    if (c.call(rm::kOpGetPosition, pos, p, plen, key, 0) != 0 || plen != 4) break;
    seen.push_back(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24));
    len = sizeof data;
  }
  c.call(rm::kOpClose, pos, nullptr, len, key, 0);
  return seen;
}

}  // namespace

TEST_F(Channel, SharedMemoryAndSocketGiveTheSameAnswers) {
  rm::Connection shared(st.socket(), true), socket_only(st.socket(), false);
  std::vector<uint32_t> a = scan_positions(shared, path), b = scan_positions(socket_only, path);
  EXPECT_TRUE(shared.uses_shared_memory());
  EXPECT_FALSE(socket_only.uses_shared_memory());
  ASSERT_EQ(a.size(), size_t(kRecords));
  EXPECT_EQ(a, b);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], uint32_t(i + 1));  // insertion order, key order
}

TEST_F(Channel, NonsenseThroughTheAreaDropsOnlyThatClient) {
  int fd = connect_socket(st.socket());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(rm::channel::send_word(fd, rm::channel::kAttach, -1));
  uint32_t word = 0;
  int area_fd = -1;
  ASSERT_TRUE(rm::channel::receive_word(fd, word, area_fd, 5000));
  ASSERT_EQ(word, rm::channel::kAttach);
  rm::channel::Area* area = rm::channel::map_area(area_fd);
  ASSERT_NE(area, nullptr);
  close(area_fd);
  area->request_bytes = 0xFFFFFFFF;  // longer than the area
  rm::channel::give_turn(area, fd, rm::channel::kRequest, rm::channel::kServerSleeps);
  char c;
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_EQ(recv(fd, &c, 1, 0), 0);  // the server closed that connection
  rm::channel::unmap_area(area);
  close(fd);
  EXPECT_EQ(scan_positions(st.conn(), path).size(), size_t(kRecords));
}

TEST_F(Channel, AClientKilledInTheMiddleOfACallWedgesNothing) {
  File holder{&st};
  ASSERT_EQ(holder.open(path), 0);
  ASSERT_EQ(holder.get(rm::kOpGetEqual + 200, 0, pad("1000", 10)), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // waits for the locked record until it is killed
    rm::Connection c(st.socket());
    uint8_t pos[128] = {}, key[255] = {}, data[64];
    memcpy(key, path.c_str(), path.size());
    uint16_t len = 0;
    c.call(rm::kOpOpen, pos, nullptr, len, key, 0);
    memset(key, 0, sizeof key);
    memcpy(key, "1000      ", 10);
    len = sizeof data;
    c.call(rm::kOpGetEqual + 100, pos, data, len, key, 0);
    _exit(0);
  }
  usleep(300000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_EQ(holder.call(rm::kOpUnlock, 0, 0), 0);
  // The dead program's wait leaves no lock behind, and everyone goes on.
  File other{&st};
  ASSERT_EQ(other.open(path), 0);
  bool locked = false;
  for (int i = 0; i < 50 && !locked; ++i) {
    locked = other.get(rm::kOpGetEqual + 200, 0, pad("1000", 10)) == 0;
    if (!locked) usleep(20000);
  }
  EXPECT_TRUE(locked);
  EXPECT_EQ(scan_positions(st.conn(), path).size(), size_t(kRecords));
}

// A forked child never calls through its parent's connection: its first
// call connects on its own (the parent's open file is not open there), and
// the parent's connection goes on afterwards, over its area and over the
// socket alike.
TEST_F(Channel, AForkedChildCallsOnAConnectionOfItsOwn) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared);
    rm::Connection c(st.socket(), shared);
    uint8_t pos[128] = {}, key[255] = {}, data[64];
    memcpy(key, path.c_str(), path.size());
    uint16_t len = 0;
    ASSERT_EQ(c.call(rm::kOpOpen, pos, nullptr, len, key, 0), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      uint8_t child_key[255] = {}, child_data[64];
      uint16_t child_len = sizeof child_data;
      bool parents_file_closed = c.call(rm::kOpGetFirst, pos, child_data, child_len, child_key, 0) != 0;
      _exit(parents_file_closed && scan_positions(c, path).size() == size_t(kRecords) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    len = sizeof data;
    EXPECT_EQ(c.call(rm::kOpGetFirst, pos, data, len, key, 0), 0);
    EXPECT_EQ(c.call(rm::kOpClose, pos, nullptr, len, key, 0), 0);
  }
}
