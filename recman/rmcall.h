// The one request to the resident record manager: the published parameter
// block of operation, data buffer and length, position block, key buffer
// and key number, sent to this work station's server; the status comes
// back with the changed buffers. No server answering gives status 20.
//
// Operation codes and statuses: recman/protocol.h and recman/OPERATIONS.md. Positions travel in
// the data buffer as the published interface has them: Get Position (22)
// returns the 4-byte position in the first 4 bytes of the data buffer, Get
// Direct (23) and Unlock (27, key number -1) take it from there.
#pragma once
#include <cstdint>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "recman/protocol.h"
#include "recman/snapshot.h"

namespace rm {

namespace wire { class Reader; }

// op: operation code with its bias (e.g. 5 Get Equal, 205 = 5 + no-wait
// lock bias 200, 405 with the multiple no-wait lock bias...). pos_block:
// 128 bytes that identify the open file and its position. data/data_len:
// in and out. key: 255-byte key buffer (in and out). key_num: key number,
// or the open mode for Open (0, -1..-4).
int16_t record_manager_call(int16_t op, uint8_t* pos_block, void* data,
                            uint16_t& data_len, void* key, int8_t key_num);

// Where this work station's server listens: the setting TLV4RM (a socket
// path, or a directory that receives the socket "btrieve.sock"), else a
// directory per user and terminal below $XDG_RUNTIME_DIR or /tmp. With
// create set, missing directories are made with mode 0700. Returns false
// (and a reason in why) when the directory is not one only this user can
// enter, which both the server and the client refuse.
bool station_socket_path(std::string& path, bool create, std::string* why = nullptr);

// A connection to one given server socket, for programs (tests, tools)
// that talk to more than one station's server. Its calls travel through
// a shared-memory area the server hands over (recman/channel.h), or over
// the socket itself when shared_memory is false or no area comes. Closed
// on destruction.
namespace channel { struct Area; }
class Connection {
 public:
  explicit Connection(std::string socket_path, bool shared_memory = true);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  int16_t call(int16_t op, uint8_t* pos_block, void* data, uint16_t& data_len,
               void* key, int8_t key_num);
  void close();
  bool uses_shared_memory() const { return area_ != nullptr; }

 private:
  bool connect();
  bool take_ahead(int16_t op, uint8_t* pos_block, void* data, uint16_t& data_len,
                  void* key, int8_t key_num);
  bool known_position(int16_t op, const uint8_t* pos_block, void* data, uint16_t& data_len);
  // Sends the request of `bytes` bytes (built at request_buffer()) and
  // gives the reply's bytes, or false when the server is gone.
  uint8_t* request_buffer(size_t bytes);
  bool exchange(size_t bytes, const uint8_t*& reply, size_t& reply_bytes, uint16_t room);
  std::string path_;
  bool want_area_ = true;
  std::unique_ptr<wire::Reader> in_;
  std::vector<uint8_t> out_;
  channel::Area* area_ = nullptr;
  int fd_ = -1;
  unsigned fork_generation_ = 0;   // the process's fork generation at connect
  // Records the server read ahead after the last Get Next/Previous or
  // Step Next/Previous, handed out here for the same request while fresh.
  std::vector<uint8_t> ahead_;
  size_t ahead_at_ = 0;
  int ahead_left_ = 0;
  uint8_t ahead_used_ = 0;
  uint8_t ahead_pos_[wire::kPosBlockIdentity] = {};
  int16_t ahead_op_ = -1;
  int8_t ahead_key_ = 0;
  std::chrono::steady_clock::time_point ahead_time_;
  // The position of the record the last Get Next/Previous or Step on the
  // position block ahead_pos_ gave (read ahead or not): Get Position
  // answers it here until any request goes to the server.
  bool position_known_ = false;
  uint32_t position_ = 0;
};

// Whole files (recman/snapshot.h), through `via` or this process's
// station. snapshot_files: a consistent copy of each source at its target
// (replace: an existing target that no station has open is replaced, else
// 59). swap_files: each replacement renamed over its target, all or none,
// while no other station or program has either open (85); the caller's
// own position blocks on a target are closed. at_fault: the pair a failure
// concerns.
int16_t snapshot_files(const std::vector<FilePair>& pairs, bool replace, size_t* at_fault = nullptr,
                       Connection* via = nullptr);
int16_t swap_files(const std::vector<FilePair>& pairs, size_t* at_fault = nullptr, Connection* via = nullptr);

// Drops this process's connection to the server (the next call connects
// again). For tests and for programs that change TLV4RM.
void disconnect_record_manager();

}  // namespace rm
