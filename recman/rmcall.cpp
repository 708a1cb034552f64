// Client side of the record manager: one connection per process to this
// station's server, a request and its reply per call.
#include "recman/rmcall.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "recman/channel.h"
#include "recman/wire.h"

namespace rm {

namespace {

// Set as the socket's receive and send timeouts, and passed in milliseconds (120000) to the waits
// on the shared-memory area.
constexpr int kReplyTimeoutSeconds = 120;  // longest wait for one answer


// lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test. The mask
// 077 covers all group and other bits: mode 0700 passes, 0750 does not.
bool dir_is_private(const std::string& dir, std::string* why) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    if (why) *why = dir + ": " + strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    if (why) *why = dir + ": not a directory that only this user can enter";
    return false;
  }
  return true;
}

// A directory that already exists is no error for mkdir, but it must still pass the same check as
// a new one. Only the last path component is made, so parents have to exist.
bool ensure_private_dir(const std::string& dir, bool create, std::string* why) {
  if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (why) *why = dir + ": " + strerror(errno);
    return false;
  }
  return dir_is_private(dir, why);
}

// "pts-3" from /dev/pts/3, "tty1" from /dev/tty1, "notty" without one.
std::string terminal_name() {
  // Any of the three standard descriptors will do, so a program with redirected input still finds
  // its terminal through output or error.
  for (int fd = 0; fd <= 2; ++fd) {
    const char* t = ttyname(fd);
    if (!t) continue;
    std::string s = t;
    if (s.rfind("/dev/", 0) == 0) s = s.substr(5);
    // The result becomes a single directory name, so no slash may stay in it.
    for (char& c : s)
      if (c == '/') c = '-';
    return s;
  }
  return "notty";
}

int connect_server(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating zero as well, hence >= and the copy of size() + 1
  // bytes.
  if (path.size() >= sizeof addr.sun_path) return -1;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  // The server must run as this user too: a socket that someone else
  // answers is not this station's record manager.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    close(fd);
    return -1;
  }
  // Without these a blocking send or receive on a silent server would never return.
  timeval tv{kReplyTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

}  // namespace

// A client passes create as false, so a missing directory gives false here and the caller reports
// that no server is loaded. path may already be filled in when the result is false; use it only
// after true.
bool station_socket_path(std::string& path, bool create, std::string* why) {
  const char* set = getenv("TLV4RM");
  if (set && *set) {
    std::string s = set;
    struct stat st;
    // A trailing slash marks a directory even before it exists, so that create can make it.
    // Without the slash, only an existing directory counts as one, and other names are taken as
    // the socket itself.
    bool is_dir = (!s.empty() && s.back() == '/') || (stat(s.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    std::string dir;
    if (is_dir) {
      while (s.size() > 1 && s.back() == '/') s.pop_back();
      dir = s;
      path = s + "/btrieve.sock";
    } else {
      size_t slash = s.rfind('/');
      // The directory to check is the part before the last slash: "rm.sock" gives ".", "/rm.sock"
      // gives "/", and "/run/x/rm.sock" gives "/run/x".
      dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : s.substr(0, slash));
      path = s;
    }
    return ensure_private_dir(dir, create, why);
  }
  std::string base;
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  // An unsuitable runtime directory is not an error: no reason is recorded and the directory below
  // /tmp is used instead.
  if (xdg && *xdg && dir_is_private(xdg, nullptr)) {
    base = std::string(xdg) + "/tlv4rm";
  } else {
    base = "/tmp/tlv4rm-" + std::to_string(getuid());
  }
  // The base comes first because mkdir makes one level at a time, and the terminal's directory
  // lies inside it.
  if (!ensure_private_dir(base, create, why)) return false;
  std::string dir = base + "/" + terminal_name();
  if (!ensure_private_dir(dir, create, why)) return false;
  path = dir + "/btrieve.sock";
  return true;
}

namespace {
// Made by the first record_manager_call and kept until disconnect_record_manager. No lock guards
// it, so threads that share it must take turns.
Connection* g_station = nullptr;  // this process's connection to its station

// Counts the forks this process descends from (a pthread_atfork child
// handler), so that a connection notices it is in a child without asking
// the kernel for the process id on every request. A child never uses its
// parent's socket or shared-memory area: it connects on its own.
unsigned g_fork_generation = 0;

unsigned fork_generation() {
  // The static's initializer runs once per process, so the handler is registered once and each
  // fork adds exactly 1 in the child. A second registration would count every fork twice.
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, [] { ++g_fork_generation; });
    return true;
  }();
  (void)registered;
  return g_fork_generation;
}
}  // namespace

Connection::Connection(std::string socket_path, bool shared_memory)
    : path_(std::move(socket_path)),
      want_area_(shared_memory),
      in_(std::make_unique<wire::Reader>(size_t(wire::kRepFixed) + 4096)) {}

Connection::~Connection() { close(); }

// Only the process that made the connection closes the socket and unmaps the area; a forked child
// just forgets them. Records read ahead and the known position go too, since they belong to the
// old connection.
void Connection::close() {
  if (fork_generation_ == fork_generation()) {
    if (fd_ >= 0) ::close(fd_);
    channel::unmap_area(area_);
  }
  fd_ = -1;
  area_ = nullptr;
  ahead_left_ = 0;
  ahead_used_ = 0;
  position_known_ = false;
  in_->clear();
}

bool Connection::connect() {
  fd_ = connect_server(path_);
  // This first use also registers the fork handler, which is why call() can afterwards compare
  // with the plain counter.
  fork_generation_ = fork_generation();
  ahead_left_ = 0;
  ahead_used_ = 0;
  position_known_ = false;
  if (fd_ < 0) return false;
  if (!want_area_) return true;
  uint32_t word = 0;
  int area_fd = -1;
  // The attach word must be the first thing sent, as the server looks for it only at the start of
  // a connection. An answer other than kAttach leaves area_ null, and requests then travel over
  // this same socket.
  if (!channel::send_word(fd_, channel::kAttach, -1) ||
      !channel::receive_word(fd_, word, area_fd, kReplyTimeoutSeconds * 1000)) {
    close();
    return false;
  }
  if (word == channel::kAttach && area_fd >= 0) area_ = channel::map_area(area_fd);
  if (area_fd >= 0) ::close(area_fd);
  if (word == channel::kAttach && !area_) {
    // An area this process cannot use: the socket then, on a new connection.
    close();
    // Clearing this first ends the recursion: the second connect() returns before asking for an
    // area. A new connection is needed because the server, having handed over an area, reads
    // requests only from there.
    want_area_ = false;
    return connect();
  }
  return true;
}

// Serves a repeated read from the local copy without a request. It must match the stored operation
// (bias included), key number and position block identity; all checks come before the first write,
// so a refusal leaves the caller's buffers untouched for the server's answer.
bool Connection::take_ahead(int16_t op, uint8_t* pos_block, void* data, uint16_t& data_len,
                            void* key, int8_t key_num) {
  if (ahead_left_ <= 0 || op != ahead_op_ || key_num != ahead_key_ || !pos_block || !data) return false;
  if (memcmp(pos_block, ahead_pos_, sizeof ahead_pos_) != 0) return false;
  if (std::chrono::steady_clock::now() - ahead_time_ > std::chrono::milliseconds(wire::kAheadFreshMs)) return false;
  constexpr size_t kHead = wire::kAheadRecordHeader;
  if (ahead_at_ + kHead > ahead_.size()) return false;
  // Each record is a 4-byte position, a 2-byte data length n and a 1-byte key length, then after
  // the header the key and the data. With a key of 10 and data of 100, the next record starts at
  // header + 110.
  const uint8_t* p = ahead_.data() + ahead_at_;
  uint32_t position = wire::get32(p);
  uint16_t n = wire::get16(p + 4);
  uint8_t klen = p[6];
  if (ahead_at_ + kHead + klen + n > ahead_.size()) return false;
  if (n > data_len) return false;  // the server answers what does not fit
  if (key) memcpy(key, p + kHead, klen);
  memcpy(data, p + kHead + klen, n);
  data_len = n;
  ahead_at_ += kHead + size_t(klen) + n;
  --ahead_left_;
  // The server has not seen this read, so the count goes out with the next request, as its
  // ahead-used byte, for the server to catch up.
  ++ahead_used_;
  position_ = position;
  return true;
}

// Answers without touching the read-ahead state, so a loop of Get Next and Get Position can keep
// taking records locally between the two.
bool Connection::known_position(int16_t op, const uint8_t* pos_block, void* data, uint16_t& data_len) {
  if (op != kOpGetPosition || !position_known_ || !pos_block || !data || data_len < kRecordPositionSize) return false;
  if (memcmp(pos_block, ahead_pos_, sizeof ahead_pos_) != 0) return false;
  wire::put32(static_cast<uint8_t*>(data), position_);
  data_len = kRecordPositionSize;
  return true;
}

// out_ only grows and is reused, so it still holds bytes of earlier requests; call() therefore has
// to write every field.
uint8_t* Connection::request_buffer(size_t bytes) {
  if (area_) return area_->request;
  if (out_.size() < bytes) out_.resize(bytes);
  return out_.data();
}

bool Connection::exchange(size_t bytes, const uint8_t*& reply, size_t& reply_bytes, uint16_t room) {
  auto sound = [room](const uint8_t* rep) {  // never past the caller's buffer
    return wire::get16(rep + wire::kRepDataSent) <= room && wire::get16(rep + wire::kRepDataLength) <= room;
  };
  if (area_) {
    static const int spin_us = channel::spinning_pays() ? 100 : 0;
    // The length has to be in place before the turn passes, because the server reads it as soon as
    // it wakes.
    area_->request_bytes = uint32_t(bytes);
    channel::give_turn(area_, fd_, channel::kRequest, channel::kServerSleeps);
    if (channel::wait_turn(area_, fd_, channel::kReply, channel::kClientSleeps, spin_us,
                           kReplyTimeoutSeconds * 1000) != channel::Turn::kCame)
      return false;
    reply_bytes = area_->reply_bytes;
    reply = area_->reply;
    if (reply_bytes < size_t(wire::kRepFixed) || reply_bytes > channel::kMaxReply || !sound(reply)) return false;
    // The stated length must equal the fixed part plus data plus read-ahead, or call() would copy
    // from beyond the reply.
    return reply_bytes == size_t(wire::kRepFixed) + wire::get16(reply + wire::kRepDataSent) +
                              wire::get16(reply + wire::kRepAheadBytes);
  }
  // Two steps: the fixed part tells how long the data and read-ahead are, then the second need()
  // waits for the whole reply.
  if (!wire::send_all(fd_, out_.data(), bytes) || !in_->need(fd_, wire::kRepFixed, recv)) return false;
  if (!sound(in_->data())) return false;
  reply_bytes = size_t(wire::kRepFixed) + wire::get16(in_->data() + wire::kRepDataSent) +
                wire::get16(in_->data() + wire::kRepAheadBytes);
  if (!in_->need(fd_, reply_bytes, recv)) return false;
  reply = in_->data();
  in_->consume(reply_bytes);  // stays where it is until the next receive
  return true;
}

int16_t Connection::call(int16_t op, uint8_t* pos_block, void* data, uint16_t& data_len,
                         void* key, int8_t key_num) {
  // A child of a process that had a connection gets its own.
  if (fd_ >= 0 && fork_generation_ != g_fork_generation) {
    fd_ = -1;
    channel::unmap_area(area_);
    area_ = nullptr;
  }
  if (fd_ < 0 && !connect()) return kStatusNotLoaded;
  if (take_ahead(op, pos_block, data, data_len, key, key_num)) return 0;
  if (known_position(op, pos_block, data, data_len)) return 0;
  // Saved before the reset, since it reports the records used up to now. What is left of the
  // read-ahead is dropped, because this request may move the position or change records.
  uint8_t used = ahead_used_;
  ahead_left_ = 0;
  ahead_used_ = 0;
  position_known_ = false;
  uint16_t sent = data ? wire::data_sent(op, data_len) : 0;
  size_t bytes = size_t(wire::kReqFixed) + sent;
  uint8_t* q = request_buffer(bytes);
  wire::put32(q + wire::kReqMagic, wire::kMagic);
  wire::put16(q + wire::kReqOperation, uint16_t(op));
  q[wire::kReqKeyNumber] = uint8_t(key_num);
  q[wire::kReqAheadUsed] = used;
  // Capacity is the room for the answer, while sent counts only the bytes that travel with the
  // request. A null data gives 0 for both, so the reply may carry no data either.
  wire::put16(q + wire::kReqCapacity, data ? data_len : 0);
  wire::put16(q + wire::kReqDataSent, sent);
  uint8_t* qpos = q + wire::kReqPosBlock;
  uint8_t* qkey = q + wire::kReqKey;
  // Both buffers are copied at full size, here and on return, so a caller must supply all 128 and
  // 255 bytes even for a short key.
  if (pos_block) memcpy(qpos, pos_block, kPositionBlockSize); else memset(qpos, 0, kPositionBlockSize);
  if (key) memcpy(qkey, key, kKeyBufferLength); else memset(qkey, 0, kKeyBufferLength);
  if (sent) memcpy(q + wire::kReqFixed, data, sent);
  const uint8_t* rep = nullptr;
  size_t reply_bytes = 0;
  // The connection cannot be kept after a timeout: a late reply would be taken for the answer to
  // the next request. The following call connects afresh.
  if (!exchange(bytes, rep, reply_bytes, data ? data_len : 0)) {
    close();  // the server went away or does not answer
    return kStatusNotLoaded;
  }
  int16_t status = int16_t(wire::get16(rep + wire::kRepStatus));
  uint16_t out_len = wire::get16(rep + wire::kRepDataLength);
  uint16_t follow = wire::get16(rep + wire::kRepDataSent);
  uint16_t ahead = wire::get16(rep + wire::kRepAheadBytes);
  if (follow) memcpy(data, rep + wire::kRepFixed, follow);
  if (ahead >= wire::kAheadBlockHeader) {
    const uint8_t* block = rep + wire::kRepFixed + follow;
    // Copied out because the next exchange reuses the reply's memory. The block starts with a
    // 1-byte record count and the 4-byte position of the record just returned.
    ahead_.assign(block, block + ahead);
    ahead_at_ = wire::kAheadBlockHeader;
    ahead_left_ = ahead_[0];
    ahead_op_ = op;
    ahead_key_ = key_num;
    // Taken from the reply, not from the request, as this is the block the caller gets back below
    // and will pass next time.
    memcpy(ahead_pos_, rep + wire::kRepPosBlock, sizeof ahead_pos_);
    ahead_time_ = std::chrono::steady_clock::now();
    position_ = wire::get32(block + 1);
    position_known_ = true;
  }
  // The buffers are updated whatever the status. data_len takes the length the server states,
  // which can differ from the bytes copied: Stop returns the full capacity and no data.
  if (pos_block) memcpy(pos_block, rep + wire::kRepPosBlock, kPositionBlockSize);
  if (key) memcpy(key, rep + wire::kRepKey, kKeyBufferLength);
  if (data) data_len = out_len;
  return status;
}

void disconnect_record_manager() {
  if (g_station) g_station->close();
  delete g_station;
  g_station = nullptr;
}

int16_t record_manager_call(int16_t op, uint8_t* pos_block, void* data,
                            uint16_t& data_len, void* key, int8_t key_num) {
  // The path is worked out only when there is no connection object; after a failed call the same
  // object and path are tried again.
  if (!g_station) {
    std::string path;
    if (!station_socket_path(path, false)) return kStatusNotLoaded;
    g_station = new Connection(path);
  }
  return g_station->call(op, pos_block, data, data_len, key, key_num);
}

}  // namespace rm

namespace rm {

namespace {

int16_t whole_file_call(int16_t op, const std::vector<FilePair>& pairs, int8_t key_num, size_t* at_fault,
                        Connection* via) {
  std::vector<uint8_t> data = encode_file_pairs(pairs);
  // Checked before the size is narrowed to the 16-bit length that call() takes.
  if (data.size() > size_t(wire::kMaxData)) return kStatusDataBufferLength;
  uint8_t pos[kPositionBlockSize] = {};
  uint8_t key[kKeyBufferLength] = {};
  uint16_t len = uint16_t(data.size());
  int16_t st = via ? via->call(op, pos, data.data(), len, key, key_num)
                   : record_manager_call(op, pos, data.data(), len, key, key_num);
  // The buffer serves for both request and answer; the pair's number is read from its first two
  // bytes, or given as 0 when the length is under 2.
  if (at_fault) *at_fault = len >= 2 ? wire::get16(data.data()) : 0;
  return st;
}

}  // namespace

// The choice to replace travels in the key number, as the data buffer is taken up by the encoded
// pairs.
int16_t snapshot_files(const std::vector<FilePair>& pairs, bool replace, size_t* at_fault, Connection* via) {
  return whole_file_call(kOpSnapshot, pairs, replace ? kCreateReplace : kCreateNoReplace, at_fault, via);
}

int16_t swap_files(const std::vector<FilePair>& pairs, size_t* at_fault, Connection* via) {
  return whole_file_call(kOpSwapFiles, pairs, 0, at_fault, via);
}

}  // namespace rm
