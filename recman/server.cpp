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
#include <malloc.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <sys/un.h>
#include <unistd.h>

#include <sqlite3.h>

#include "recman/channel.h"
#include "recman/iohook.h"
#include "recman/snapshot.h"
#include "recman/wire.h"

namespace rm {

namespace {

// The engine's lock, taken in the order asked for: a program that sends
// request after request (say, retrying a no-wait lock) cannot keep the
// others of its station out.
class FairLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> l(m_);
    uint64_t mine = next_++;
    turn_.wait(l, [&] { return serving_ == mine; });
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> l(m_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable turn_;
  uint64_t next_ = 0, serving_ = 0;
};

FairLock g_mutex;                       // one request at a time through the engine
std::condition_variable_any g_changed;  // a request ended (a lock may be free)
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
void wait_outside(std::unique_lock<FairLock>& lock, const Wait& w) {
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
    std::lock_guard<FairLock> lock(g_mutex);
    g_engine->end_reads(client);
    holds = false;
  }
  int r;
  do r = poll(&pfd, 1, -1); while (r < 0 && errno == EINTR);
  return r > 0;
}

// One connection's requests, whichever way they travel.
struct Session {
  int fd = -1;
  int client = 0;
  bool holds = false;  // the client holds reads (see await_request)
  std::vector<uint8_t> rep = std::vector<uint8_t>(channel::kMaxReply);
  std::vector<uint8_t> data = std::vector<uint8_t>(size_t(wire::kMaxData) + 1);
  std::string ahead;
};

int16_t request_op(const uint8_t* frame) { return int16_t(wire::get16(frame + wire::kReqOperation)); }
bool is_stop(int16_t op) { return op >= 0 && op % kBiasStep == kOpStop; }

// The reply to Stop, after which the server ends.
size_t stop_reply(uint8_t* out, const uint8_t* frame) {
  memset(out, 0, wire::kRepHeader);
  wire::put16(out + wire::kRepDataLength, wire::get16(frame + wire::kReqCapacity));
  memcpy(out + wire::kRepPosBlock, frame + wire::kReqPosBlock, kPositionBlockSize);
  memcpy(out + wire::kRepKey, frame + wire::kReqKey, kKeyBufferLength);
  return wire::kRepFixed;
}

// Carries out one request (its fixed part checked: magic, data sent no
// more than the buffer) whose data is in s.data, and writes the reply
// into s.rep; its length.
size_t carry_out(Session& s, const uint8_t* frame) {
  Call c;
  c.op = request_op(frame);
  c.key_num = int8_t(frame[wire::kReqKeyNumber]);
  c.capacity = wire::get16(frame + wire::kReqCapacity);
  uint16_t sent = wire::get16(frame + wire::kReqDataSent);
  // The engine reads no more of the buffer than was sent (Get Direct and
  // Unlock its first 4 bytes): what lies beyond is cleared only that far.
  memset(s.data.data() + sent, 0, std::min<size_t>(size_t(c.capacity) + 1 - sent, 8));
  uint8_t* out = s.rep.data();
  memcpy(out + wire::kRepPosBlock, frame + wire::kReqPosBlock, kPositionBlockSize);
  memcpy(out + wire::kRepKey, frame + wire::kReqKey, kKeyBufferLength);
  c.pos_block = out + wire::kRepPosBlock;
  c.key = out + wire::kRepKey;
  c.data = s.data.data();
  c.data_len = c.capacity;
  c.consumed = frame[wire::kReqAheadUsed];
  c.ahead = &s.ahead;
  c.hand_back_waits = true;
  int16_t status;
  if (c.op >= 0 && c.op % kBiasStep == kOpSnapshot) {
    // The copy runs without the engine's lock: the others go on.
    Snapshot snap;
    {
      std::lock_guard<FairLock> lock(g_mutex);
      status = g_engine->prepare_snapshot(s.client, c, snap);
    }
    if (status == kStatusOk) {
      int16_t copied = copy_snapshot(snap);
      std::lock_guard<FairLock> lock(g_mutex);
      status = g_engine->finish_snapshot(c, snap, copied);
    }
    s.holds = false;
  } else {
    std::unique_lock<FairLock> lock(g_mutex);
    for (;;) {
      status = g_engine->call(s.client, c);
      if (status != kStatusWaiting) break;
      wait_outside(lock, c.wait);
      g_engine->wait_over(s.client, c);
      c.consumed = 0;  // handed over by the first try
      c.data_len = c.capacity;
    }
    s.holds = g_engine->holds_reads(s.client);
  }
  g_changed.notify_all();
  if (c.data_out > c.capacity) c.data_out = c.capacity;
  wire::put16(out + wire::kRepStatus, uint16_t(status));
  wire::put16(out + wire::kRepDataLength, c.data_len);
  wire::put16(out + wire::kRepDataSent, c.data_out);
  wire::put16(out + wire::kRepAheadBytes, uint16_t(s.ahead.size()));
  memcpy(out + wire::kRepFixed, s.data.data(), c.data_out);
  memcpy(out + wire::kRepFixed + c.data_out, s.ahead.data(), s.ahead.size());
  return size_t(wire::kRepFixed) + c.data_out + s.ahead.size();
}

// Whether a request's fixed part is one to carry out.
bool sound_frame(const uint8_t* frame) {
  return wire::get32(frame + wire::kReqMagic) == wire::kMagic &&
         wire::get16(frame + wire::kReqDataSent) <= wire::get16(frame + wire::kReqCapacity);
}

// The requests of a connection that took a shared-memory area.
void serve_area(Session& s, channel::Area* area) {
  const int spin_us = channel::spinning_pays() ? 50 : 0;
  uint8_t frame[wire::kReqFixed];
  for (;;) {
    // The next request, ending held reads after a moment without one.
    channel::Turn turn;
    while ((turn = channel::wait_turn(area, s.fd, channel::kRequest, channel::kServerSleeps, spin_us,
                                      s.holds ? 1 : -1)) == channel::Turn::kTimeout) {
      std::lock_guard<FairLock> lock(g_mutex);
      g_engine->end_reads(s.client);
      s.holds = false;
    }
    if (turn == channel::Turn::kGone) return;
    // The request is copied out before anything of it is believed.
    uint32_t bytes = area->request_bytes;
    if (bytes < uint32_t(wire::kReqFixed) || bytes > channel::kMaxRequest) return;
    memcpy(frame, area->request, wire::kReqFixed);
    if (!sound_frame(frame)) return;
    uint16_t sent = wire::get16(frame + wire::kReqDataSent);
    if (bytes != uint32_t(wire::kReqFixed) + sent) return;
    memcpy(s.data.data(), area->request + wire::kReqFixed, sent);
    size_t n;
    if (is_stop(request_op(frame))) {
      g_mutex.lock();
      area->reply_bytes = uint32_t(stop_reply(area->reply, frame));
      channel::give_turn(area, s.fd, channel::kReply, channel::kClientSleeps);
      shut_down();
    }
    n = carry_out(s, frame);
    memcpy(area->reply, s.rep.data(), n);
    area->reply_bytes = uint32_t(n);
    channel::give_turn(area, s.fd, channel::kReply, channel::kClientSleeps);
  }
}

void serve_client(int fd, int client, pid_t pid) {
  {
    std::lock_guard<FairLock> lock(g_mutex);
    g_engine->set_client_process(client, pid);
  }
  Session s;
  s.fd = fd;
  s.client = client;
  wire::Reader in(size_t(wire::kReqFixed) + 8192);
  std::chrono::steady_clock::time_point deadline;
  auto receive = [&](int sock, void* p, size_t n, int) { return receive_by(sock, p, n, deadline); };
  uint8_t frame[wire::kReqFixed];
  for (bool first = true;; first = false) {
    if (in.available() == 0 && !await_request(fd, client, s.holds)) break;
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameTimeoutMs);
    if (first) {
      // A client that asks for a shared-memory area as its first words.
      if (!in.need(fd, 4, receive)) break;
      if (wire::get32(in.data()) == channel::kAttach) {
        in.consume(4);
        int area_fd = -1;
        channel::Area* area = channel::make_area(area_fd);
        bool sent = channel::send_word(fd, area ? channel::kAttach : channel::kNoArea, area_fd);
        if (area_fd >= 0) close(area_fd);
        if (area && sent) serve_area(s, area);
        channel::unmap_area(area);
        if (area || !sent) break;
        continue;
      }
    }
    if (!in.need(fd, wire::kReqFixed, receive)) break;
    memcpy(frame, in.data(), wire::kReqFixed);
    in.consume(wire::kReqFixed);
    if (!sound_frame(frame)) break;  // not our protocol
    uint16_t sent = wire::get16(frame + wire::kReqDataSent);
    if (sent) {
      if (!in.need(fd, sent, receive)) break;
      memcpy(s.data.data(), in.data(), sent);
      in.consume(sent);
    }
    if (is_stop(request_op(frame))) {
      g_mutex.lock();
      wire::send_all(fd, s.rep.data(), stop_reply(s.rep.data(), frame));
      shut_down();
    }
    size_t n = carry_out(s, frame);
    if (!wire::send_all(fd, s.rep.data(), n)) break;
  }
  {
    std::lock_guard<FairLock> lock(g_mutex);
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
  // Requests go through the engine one at a time: a few allocator arenas
  // serve all connection threads (each thread's own would keep memory).
  mallopt(M_ARENA_MAX, 2);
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
