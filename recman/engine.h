// The record manager's engine: every operation of the published interface
// on files that are SQLite databases (one per record-manager file), with
// record locks and exclusive opens that hold between work stations and
// transactions that span files. The server calls it for each request; it
// is not thread-safe (the server serialises calls, and waits outside).
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

namespace rm {

struct EngineState;
struct Snapshot;

// What a request waits for before it can go on (a record lock another
// program or station holds, a file another station is writing). A server
// waits without holding the lock that serialises its calls and then sends
// the same request again (see Call::hand_back_waits).
struct Wait {
  enum Kind : uint8_t {
    kNone,
    kLockHere,       // a record lock of another program of this server: until a release
    kLockElsewhere,  // a record lock of another station: until the byte at offset of fd is free
    kBusy,           // another station writes the file: try again shortly
  };
  Kind kind = kNone;
  int fd = -1;
  off_t offset = 0;
  std::chrono::steady_clock::time_point until;  // the wait gives up then
};

// The internal answer "wait, then send the request again" (never sent).
constexpr int16_t kStatusWaiting = -32000;

// One request in place: the buffers are read and written as the caller's
// own. data has room for `capacity` bytes; data_len is the length sent in
// and answered out (never above capacity).
struct Call {
  int16_t op = 0;
  int8_t key_num = 0;
  uint8_t* pos_block = nullptr;  // 128 bytes
  uint8_t* key = nullptr;        // 255 bytes
  uint8_t* data = nullptr;
  uint16_t capacity = 0;
  uint16_t data_len = 0;   // in: bytes sent; out: data length answered
  uint16_t data_out = 0;   // out: bytes of data to hand back
  // Read-ahead: in, how many records of the client's last read-ahead it
  // has handed out since (the server's position moves to the last one);
  // out, the records that follow a Get Next/Previous or Step Next/Previous
  // without a lock (count, then per record: u16 length, u8 key length,
  // key, data), or nothing.
  uint8_t consumed = 0;
  std::string* ahead = nullptr;
  // With hand_back_waits, a request that must wait answers kStatusWaiting
  // with `wait` filled in (the client's held reads ended); the caller
  // waits as it says (without the engine's lock), calls wait_over() and
  // sends the same request again (consumed 0). The engine keeps the time
  // the request first waited and gives its final status (84, 85) once the
  // longest wait has passed. Without it the engine waits itself.
  bool hand_back_waits = false;
  Wait wait;
};

struct EngineLimits {
  int max_open_files = 100;   // /F:
  int max_page_size = 4096;   // /P:
  // Reads share short read transactions (only where someone ends them in
  // time, as the server does; in-process users read without).
  bool hold_reads = false;
};

class Engine {
 public:
  explicit Engine(EngineLimits limits = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Carries out one request of client `client` and returns its status.
  int16_t call(int client, Call& c);
  // After a wait of kind kLockElsewhere that the caller ended (whether the
  // byte came free or not).
  void wait_over(int client, Call& c);
  // A client went away: its transaction is rolled back, its files closed,
  // its locks released.
  void drop_client(int client);
  // The process behind a client: relative paths are resolved against its
  // current directory.
  void set_client_process(int client, int pid);
  // Reads share a read transaction for a moment (see engine.cpp). A read
  // ends the one it shares once that is kReadHold old; the server ends a
  // client's held reads (end_reads) when the client sends nothing for a
  // moment while holds_reads. expire_reads ends every hold older than
  // kReadHold and answers whether any remain.
  bool expire_reads();
  int read_holds() const;
  bool end_reads(int client);
  bool holds_reads(int client) const;
  // Snapshot (90) in three steps, so that a server copies without holding
  // the lock that serialises its calls: prepare (checks, temporary files),
  // copy_snapshot (recman/snapshot.h, on any thread), finish (the copies
  // renamed into place, or removed when status is not 0). call() does all
  // three at once. prepare's non-zero status is the answer (nothing to
  // finish); finish gives the answer.
  int16_t prepare_snapshot(int client, Call& c, Snapshot& s);
  int16_t finish_snapshot(Call& c, Snapshot& s, int16_t status);
  // Ends everything (Stop): every client dropped.
  void close_all();

 private:
  std::unique_ptr<EngineState> s_;
};

// Host path for a path from the key buffer (DOS or host form), resolved
// without regard to case against what exists. For a file that does not
// exist yet the last component keeps its spelling.
std::string host_path(const std::string& given, const std::string& cwd = "");

}  // namespace rm
