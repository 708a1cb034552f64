/*
 * Sets up a shared memory area between two processes and passes the right to use it back and
 * forth. One side creates the area and sends its descriptor over a socket as a 4-byte word; the
 * other maps it after checking size and seals. From then on the two sides alternate through the
 * area's turn word, and the socket carries only wake-up bytes. The sleeping word holds one bit per
 * side, so that a hand-over costs a system call only when the other side sleeps.
 */
#include "recman/channel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace rm::channel {

namespace {

// Writing stays unsealed because both sides map the area writable; F_SEAL_SEAL keeps the set of
// seals from changing.
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

void pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

Area* make_area(int& fd) {
  fd = memfd_create("tlv4rm-channel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  void* p = MAP_FAILED;
  // The size must be set before the seals, since F_SEAL_GROW would make ftruncate fail.
  if (ftruncate(fd, off_t(kAreaSize)) == 0 && fcntl(fd, F_ADD_SEALS, kSeals) == 0)
    p = mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    fd = -1;
    return nullptr;
  }
  Area* a = new (p) Area;
  a->turn.store(kIdle);
  a->sleeping.store(0);
  return a;
}

// Only casts the mapping and never constructs an Area, which would reset a turn already in use.
// The descriptor stays open and remains the caller's.
Area* map_area(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || size_t(st.st_size) != kAreaSize) return nullptr;
  int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kSeals) != kSeals) return nullptr;
  void* p = mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<Area*>(p);
}

void unmap_area(Area* a) {
  if (a) munmap(a, kAreaSize);
}

bool send_word(int sock, uint32_t word, int fd) {
  uint8_t bytes[4];
  memcpy(bytes, &word, 4);
  iovec iov{bytes, 4};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &fd, sizeof(int));
  }
  ssize_t n;
  do n = sendmsg(sock, &msg, MSG_NOSIGNAL); while (n < 0 && errno == EINTR);
  return n == 4;
}

bool receive_word(int sock, uint32_t& word, int& fd, int timeout_ms) {
  fd = -1;
  pollfd pfd{sock, POLLIN, 0};
  int r;
  do r = poll(&pfd, 1, timeout_ms); while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  uint8_t bytes[4];
  iovec iov{bytes, 4};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do n = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC | MSG_WAITALL); while (n < 0 && errno == EINTR);
  // The descriptor is taken out before the length is checked, so that a short message cannot leak
  // it. On success it belongs to the caller.
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
      memcpy(&fd, CMSG_DATA(c), sizeof(int));
  if (n != 4) {
    if (fd >= 0) close(fd);
    fd = -1;
    return false;
  }
  memcpy(&word, bytes, 4);
  return true;
}

// The request or reply must be complete in the area before this call: the store publishes it to
// the side whose load sees the new turn.
void give_turn(Area* a, int sock, uint32_t turn, uint32_t other_sleeps) {
  a->turn.store(turn);  // sequentially consistent: see wait_turn
  if (a->sleeping.load() & other_sleeps) {
    char wake = 'w';
    while (send(sock, &wake, 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
  }
}

Turn wait_turn(Area* a, int sock, uint32_t want, uint32_t me_sleeps, int spin_us, int timeout_ms) {
  if (a->turn.load(std::memory_order_acquire) == want) return Turn::kCame;
  using Clock = std::chrono::steady_clock;
  if (spin_us > 0) {
    // A few microseconds of spinning, then yielding the processor between
    // looks (on a busy machine the other side may be waiting for it).
    auto start = Clock::now();
    auto yield_from = start + std::chrono::microseconds(spin_us / 8);
    auto until = start + std::chrono::microseconds(spin_us);
    for (int i = 1;; ++i) {
      if (a->turn.load(std::memory_order_acquire) == want) return Turn::kCame;
      pause_a_moment();
      // The clock is read once in 32 looks. With spin_us 80, yielding starts after 10 microseconds
      // and spinning ends after 80.
      if (i % 32 == 0) {
        auto now = Clock::now();
        if (now >= until) break;
        if (now >= yield_from) sched_yield();
      }
    }
  }
  // Asleep: the other side sees the flag after it hands over the turn (and
  // wakes this one), or this side sees the turn before it sleeps.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  a->sleeping.fetch_or(me_sleeps);
  Turn result = Turn::kTimeout;
  for (;;) {
    // A wake-up byte only prompts another look at the turn, so one left over from an earlier
    // hand-over costs an extra round and nothing more.
    if (a->turn.load() == want) {
      result = Turn::kCame;
      break;
    }
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left < 0) break;
      // The cast drops fractions, so one is added: with 2.4 ms left, poll gets 3. A timeout may
      // come slightly late but not early.
      wait_ms = int(left) + 1;
    }
    pollfd pfd{sock, POLLIN, 0};
    int r = poll(&pfd, 1, wait_ms);
    if (r < 0 && errno != EINTR) {
      result = Turn::kGone;
      break;
    }
    if (r > 0) {
      char bytes[64];
      ssize_t n = recv(sock, bytes, sizeof bytes, MSG_DONTWAIT);
      bool wakes_only = n > 0 && std::all_of(bytes, bytes + n, [](char c) { return c == 'w'; });
      // Zero bytes means the other end has closed; EAGAIN and EINTR just lead to another round.
      if (!wakes_only && !(n < 0 && (errno == EAGAIN || errno == EINTR))) {
        result = Turn::kGone;
        break;
      }
    }
  }
  a->sleeping.fetch_and(~me_sleeps);
  return result;
}

bool spinning_pays() {
  static const bool pays = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Used when the affinity mask cannot be read. The answer is worked out once, so later affinity
    // changes go unnoticed.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return sysconf(_SC_NPROCESSORS_ONLN) > 1;
    return CPU_COUNT(&set) > 1;
  }();
  return pays;
}

}  // namespace rm::channel
