#include "recman/server.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <sys/un.h>
#include <unistd.h>

#include <sqlite3.h>

#include "recman/iohook.h"
#include "recman/snapshot.h"
#include "recman/wire.h"

namespace rm {

namespace {

std::mutex g_mutex;          // one request at a time through the engine
std::condition_variable g_changed;  // a request ended (a lock may be free)
Engine* g_engine = nullptr;
std::string g_socket;
std::atomic<int> g_next_client{1};
std::atomic<int> g_connections{0};

ino_t g_socket_ino = 0;

// The most connections served at once; more are closed at once (their
// programs get status 20).
constexpr int kMaxConnections = 64;
// The longest a connection waits for the rest of a request it has begun.
constexpr int kFrameTimeoutMs = 5000;
// A client's reads share a read transaction while its requests come in
// quick succession. Its thread waits for the next request at most this
// long while it holds one, then ends it: no other station's commit waits
// on an idle client.
constexpr long kHoldWaitNs = 1000000;
// The signal that ends a wait for another station's record lock when the
// wait gives up (a timer of the waiting thread sends it).
const int kWakeSignal = SIGRTMIN + 2;

[[noreturn]] void shut_down() {
  // Called with g_mutex held: no request is half done.
  g_engine->close_all();
  struct stat st{};
  if (stat(g_socket.c_str(), &st) == 0 && st.st_ino == g_socket_ino) unlink(g_socket.c_str());
  _exit(0);
}

// Waits until the byte at `at` of fd can be locked (the other station's
// record lock is gone; this server's descriptor then holds it) or until
// `until`. A timer of this thread interrupts the wait, again every 20 ms
// should the first signal come just before the wait begins.
void wait_for_byte(int fd, off_t at, std::chrono::steady_clock::time_point until) {
  struct Timer {
    timer_t id{};
    bool made = false;
    ~Timer() {
      if (made) timer_delete(id);
    }
  };
  static thread_local Timer timer;
  if (!timer.made) {
    sigevent sev{};
    sev.sigev_notify = SIGEV_THREAD_ID;
    sev.sigev_signo = kWakeSignal;
    sev._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &sev, &timer.id) != 0) return;
    timer.made = true;
  }
  auto left = until - std::chrono::steady_clock::now();
  if (left <= std::chrono::nanoseconds(0)) return;
  long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  itimerspec its{};
  its.it_value = {time_t(ns / 1000000000), long(ns % 1000000000)};
  its.it_interval = {0, 20000000};
  timer_settime(timer.id, 0, &its, nullptr);
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  while (fcntl(fd, F_OFD_SETLKW, &fl) != 0 && errno == EINTR && std::chrono::steady_clock::now() < until) {
  }
  itimerspec off{};
  timer_settime(timer.id, 0, &off, nullptr);
}

// Waits as the engine asked (see Wait), the engine's lock released.
void wait_outside(std::unique_lock<std::mutex>& lock, const Wait& w) {
  switch (w.kind) {
    case Wait::kLockHere:  // woken by every request that ends
      g_changed.wait_until(lock, w.until);
      break;
    case Wait::kLockElsewhere:
      lock.unlock();
      wait_for_byte(w.fd, w.offset, w.until);
      lock.lock();
      break;
    default:  // another station's write: shortly, or when a request ends
      g_changed.wait_until(lock, std::min(w.until, std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
      break;
  }
}

// recv for the rest of a request: waits at most until the deadline.
ssize_t receive_by(int fd, void* p, size_t n, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    ssize_t r = recv(fd, p, n, MSG_DONTWAIT);
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, int(left.count()) + 1) < 0 && errno != EINTR) return -1;
  }
}

// Waits for the first byte of the next request: false when the client
// has gone. While the client holds reads, after a moment without a
// request its reads are ended.
bool await_request(int fd, int client, bool& holds) {
  pollfd pfd{fd, POLLIN, 0};
  if (holds) {
    timespec moment{0, kHoldWaitNs};
    int r;
    do r = ppoll(&pfd, 1, &moment, nullptr); while (r < 0 && errno == EINTR);
    if (r > 0) return true;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_engine->end_reads(client);
    holds = false;
  }
  int r;
  do r = poll(&pfd, 1, -1); while (r < 0 && errno == EINTR);
  return r > 0;
}

void serve_client(int fd, int client, pid_t pid) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_engine->set_client_process(client, pid);
  }
  wire::Reader in(size_t(wire::kReqFixed) + 8192);
  std::vector<uint8_t> req(size_t(wire::kReqFixed));
  std::vector<uint8_t> rep(size_t(wire::kRepFixed) + 2 * size_t(wire::kMaxData));
  std::vector<uint8_t> data(wire::kMaxData + 1);
  std::string ahead;
  bool holds = false;
  std::chrono::steady_clock::time_point deadline;
  auto receive = [&](int s, void* p, size_t n, int) { return receive_by(s, p, n, deadline); };
  for (;;) {
    if (in.available() == 0 && !await_request(fd, client, holds)) break;
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameTimeoutMs);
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
    c.hand_back_waits = true;
    int16_t status;
    int base = c.op >= 0 ? c.op % kBiasStep : -1;
    if (base == kOpSnapshot) {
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
      if (base == kOpStop) {
        wire::put16(out + wire::kRepStatus, kStatusOk);
        wire::put16(out + wire::kRepDataLength, c.capacity);
        wire::put16(out + wire::kRepDataSent, 0);
        wire::put16(out + wire::kRepAheadBytes, 0);
        wire::send_all(fd, out, wire::kRepFixed);
        shut_down();
      }
      for (;;) {
        status = g_engine->call(client, c);
        if (status != kStatusWaiting) break;
        wait_outside(lock, c.wait);
        g_engine->wait_over(client, c);
        c.consumed = 0;  // handed over by the first try
        c.data_len = c.capacity;
      }
      holds = g_engine->holds_reads(client);
    }
    g_changed.notify_all();
    if (c.data_out > c.capacity) c.data_out = c.capacity;
    wire::put16(out + wire::kRepStatus, uint16_t(status));
    wire::put16(out + wire::kRepDataLength, c.data_len);
    wire::put16(out + wire::kRepDataSent, c.data_out);
    wire::put16(out + wire::kRepAheadBytes, uint16_t(ahead.size()));
    memcpy(out + wire::kRepFixed, data.data(), c.data_out);
    memcpy(out + wire::kRepFixed + c.data_out, ahead.data(), ahead.size());
    if (!wire::send_all(fd, out, size_t(wire::kRepFixed) + c.data_out + ahead.size())) break;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_engine->drop_client(client);
  }
  g_changed.notify_all();
  close(fd);
  g_connections--;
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
  // Over a file-size limit a write fails (answered 18) instead of the
  // server being killed.
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction wake{};
  wake.sa_handler = [](int) {};  // interrupts a lock wait (no SA_RESTART)
  sigaction(kWakeSignal, &wake, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  // No allocation statistics: they take a lock in every SQLite allocation.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  install_file_layer();
  io_fault_from_environment();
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
    if (g_connections >= kMaxConnections) {
      close(fd);
      continue;
    }
    timeval tv{30, 0};  // a client that stops reading its answers is dropped
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    g_connections++;
    std::thread(serve_client, fd, g_next_client++, cred.pid).detach();
  }
}

}  // namespace rm
