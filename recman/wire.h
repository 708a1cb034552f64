// Moving requests and replies between record_manager_call and the server
// over the station's stream socket (layout: recman/protocol.h).
//
// Read-ahead: after a Get Next/Previous or Step Next/Previous without a
// lock bias the server sends the records that follow (u8 count, then per
// record u16 data length, u8 key length, key, data). The client hands
// them out for the same operation on the same position block while they
// are fresh (kAheadFreshMs) and tells the server at its next request how
// many it handed out, so that the server's position follows.
#pragma once
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/types.h>

#include "recman/protocol.h"

namespace rm::wire {

constexpr int kAheadFreshMs = 2;  // longest a client hands out read-ahead

inline void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// How many bytes of the caller's data buffer an operation sends: the
// record for Insert and Update, the definition for Create and Create
// Index, the path lists of Snapshot and Swap Files, the 4-byte position for Get Direct and Unlock; nothing otherwise.
inline uint16_t data_sent(int16_t op, uint16_t data_len) {
  int base = op % kBiasStep;
  if (op < 0) return 0;
  switch (base) {
    case kOpInsert: case kOpUpdate: case kOpCreate: case kOpCreateIndex: case kOpSnapshot: case kOpSwapFiles:
      return data_len;
    case kOpGetDirect: case kOpUnlock: return data_len < kRecordPositionSize ? data_len : kRecordPositionSize;
    default: return 0;
  }
}

// Sends all n bytes (false: the peer went away, an error or a timeout).
inline bool send_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Reads a stream in large pieces: one request or reply usually comes in
// with a single receive.
class Reader {
 public:
  explicit Reader(size_t capacity) : buf_(capacity) {}
  // Makes at least n bytes available (false: end of stream, error or
  // timeout); data() points at them until consume().
  template <typename Receive>  // as recv(2)
  bool need(int fd, size_t n, Receive&& receive) {
    if (end_ - begin_ >= n) return true;
    if (begin_ > 0) {
      memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (n > buf_.size()) buf_.resize(n);
    while (end_ < n) {
      ssize_t r = receive(fd, buf_.data() + end_, buf_.size() - end_, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      end_ += size_t(r);
    }
    return true;
  }
  const uint8_t* data() const { return buf_.data() + begin_; }
  size_t available() const { return end_ - begin_; }
  void consume(size_t n) { begin_ += n; if (begin_ == end_) begin_ = end_ = 0; }
  void clear() { begin_ = end_ = 0; }

 private:
  std::vector<uint8_t> buf_;
  size_t begin_ = 0, end_ = 0;
};

}  // namespace rm::wire
