#include "recman/server.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <sqlite3.h>

#include "recman/snapshot.h"
#include "recman/wire.h"

namespace rm {

namespace {

std::mutex g_mutex;          // one request at a time through the engine
Engine* g_engine = nullptr;
std::string g_socket;
int g_next_client = 1;

ino_t g_socket_ino = 0;

[[noreturn]] void shut_down() {
  // Called with g_mutex held: no request is half done.
  g_engine->close_all();
  struct stat st{};
  if (stat(g_socket.c_str(), &st) == 0 && st.st_ino == g_socket_ino) unlink(g_socket.c_str());
  _exit(0);
}

// A client's reads share a read transaction while its requests come in
// quick succession. Its thread waits for the next request at most this
// long while it holds one, then ends it: no other station's commit waits
// on an idle client.
constexpr int kHoldWaitUs = 1000;

void set_receive_timeout(int fd, int us) {
  timeval tv{0, us};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void serve_client(int fd, int client) {
  wire::Reader in(size_t(wire::kReqFixed) + 8192);
  std::vector<uint8_t> req(size_t(wire::kReqFixed));
  std::vector<uint8_t> rep(size_t(wire::kRepFixed) + 2 * size_t(wire::kMaxData));
  std::vector<uint8_t> data(wire::kMaxData + 1);
  std::string ahead;
  bool waiting_short = false;  // the receive timeout is set
  // Receives; a timeout (only set while reads are held) ends the held
  // reads and goes on waiting without one.
  auto receive = [&](int s, void* p, size_t n, int flags) -> ssize_t {
    for (;;) {
      ssize_t r = recv(s, p, n, flags);
      if (r >= 0 || !waiting_short || (errno != EAGAIN && errno != EWOULDBLOCK)) return r;
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_engine->end_reads(client);
      }
      set_receive_timeout(s, 0);
      waiting_short = false;
    }
  };
  for (;;) {
    if (!in.need(fd, wire::kReqFixed, receive)) break;
    memcpy(req.data(), in.data(), wire::kReqFixed);
    in.consume(wire::kReqFixed);
    if (wire::get32(req.data() + wire::kReqMagic) != wire::kMagic) break;  // not our protocol
    Call c;
    c.op = int16_t(wire::get16(req.data() + wire::kReqOperation));
    c.key_num = int8_t(req[wire::kReqKeyNumber]);
    c.capacity = wire::get16(req.data() + wire::kReqCapacity);
    uint16_t sent = wire::get16(req.data() + wire::kReqDataSent);
    if (sent > c.capacity) break;
    // The engine reads no more of the buffer than was sent (Get Direct and
    // Unlock its first 4 bytes): what lies beyond is cleared only that far.
    memset(data.data() + sent, 0, std::min<size_t>(size_t(c.capacity) + 1 - sent, 8));
    if (sent) {
      if (!in.need(fd, sent, receive)) break;
      memcpy(data.data(), in.data(), sent);
      in.consume(sent);
    }
    uint8_t* out = rep.data();
    memcpy(out + wire::kRepPosBlock, req.data() + wire::kReqPosBlock, kPositionBlockSize);
    memcpy(out + wire::kRepKey, req.data() + wire::kReqKey, kKeyBufferLength);
    c.pos_block = out + wire::kRepPosBlock;
    c.key = out + wire::kRepKey;
    c.data = data.data();
    c.data_len = c.capacity;
    c.consumed = req[wire::kReqAheadUsed];
    c.ahead = &ahead;
    int16_t status;
    bool stop = (c.op % kBiasStep) == kOpStop && c.op >= 0;
    bool holds;
    if ((c.op % kBiasStep) == kOpSnapshot && c.op >= 0) {
      // The copy runs without the engine's lock: the others go on.
      Snapshot snap;
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        status = g_engine->prepare_snapshot(client, c, snap);
      }
      if (status == kStatusOk) {
        int16_t copied = copy_snapshot(snap);
        std::lock_guard<std::mutex> lock(g_mutex);
        status = g_engine->finish_snapshot(c, snap, copied);
      }
      holds = false;
    } else {
      std::unique_lock<std::mutex> lock(g_mutex);
      if (stop) {
        wire::put16(out + wire::kRepStatus, kStatusOk);
        wire::put16(out + wire::kRepDataLength, c.capacity);
        wire::put16(out + wire::kRepDataSent, 0);
        wire::put16(out + wire::kRepAheadBytes, 0);
        wire::send_all(fd, out, wire::kRepFixed);
        shut_down();
      }
      status = g_engine->call(client, c);
      holds = g_engine->holds_reads(client);
    }
    if (c.data_out > c.capacity) c.data_out = c.capacity;
    wire::put16(out + wire::kRepStatus, uint16_t(status));
    wire::put16(out + wire::kRepDataLength, c.data_len);
    wire::put16(out + wire::kRepDataSent, c.data_out);
    wire::put16(out + wire::kRepAheadBytes, uint16_t(ahead.size()));
    memcpy(out + wire::kRepFixed, data.data(), c.data_out);
    memcpy(out + wire::kRepFixed + c.data_out, ahead.data(), ahead.size());
    if (!wire::send_all(fd, out, size_t(wire::kRepFixed) + c.data_out + ahead.size())) break;
    // Set once per burst of reads; the timeout that ends the burst clears it.
    if (holds && !waiting_short) {
      set_receive_timeout(fd, kHoldWaitUs);
      waiting_short = true;
    }
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_engine->drop_client(client);
  }
  close(fd);
}

void wait_for_signals(sigset_t set) {
  int sig = 0;
  sigwait(&set, &sig);
  g_mutex.lock();
  shut_down();
}

}  // namespace

int run_server(const std::string& socket_path, EngineLimits limits, int ready_fd) {
  g_socket = socket_path;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) return 1;
  memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);

  // One server per socket: the lock file says whether one lives.
  std::string lock_path = socket_path + ".lock";
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return 1;
  // A server that was just killed lets go of it a moment later.
  for (int waited = 0; flock(lock_fd, LOCK_EX | LOCK_NB) != 0; waited += 10) {
    if (waited >= 3000) return 2;
    usleep(10000);
  }
  unlink(socket_path.c_str());  // left by a server that died
  int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lfd < 0) return 1;
  mode_t old = umask(077);
  int b = bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (b != 0 || listen(lfd, 16) != 0) return 1;

  signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  // No allocation statistics: they take a lock in every SQLite allocation.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  limits.hold_reads = true;
  static Engine engine(limits);
  g_engine = &engine;
  std::thread(wait_for_signals, set).detach();

  if (ready_fd >= 0) {
    char r = 'R';
    if (write(ready_fd, &r, 1) != 1) { /* the starter went away: serve anyway */ }
    close(ready_fd);
  }
  struct stat own{};
  stat(socket_path.c_str(), &own);
  g_socket_ino = own.st_ino;
  for (;;) {
    // A server whose socket was removed or replaced can no longer be
    // reached: it ends instead of lingering.
    pollfd pfd{lfd, POLLIN, 0};
    if (poll(&pfd, 1, 5000) == 0) {
      struct stat now{};
      if (stat(socket_path.c_str(), &now) != 0 || now.st_ino != own.st_ino || now.st_dev != own.st_dev) {
        g_mutex.lock();
        shut_down();
      }
      continue;
    }
    int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        if (errno == EMFILE || errno == ENFILE) usleep(10000);
        continue;
      }
      continue;
    }
    // Only this user's own programs are served.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      close(fd);
      continue;
    }
    timeval tv{30, 0};  // a client that stops reading its answers is dropped
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int client;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      client = g_next_client++;
      engine.set_client_process(client, cred.pid);
    }
    std::thread(serve_client, fd, client).detach();
  }
}

}  // namespace rm
