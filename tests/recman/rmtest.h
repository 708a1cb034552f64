// Record-manager test fixture: a temporary directory, servers started as
// the real program with their own sockets (TLV4RM), and small helpers that
// build Create definitions and send requests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "recman/rmcall.h"

namespace rmtest {

struct Seg {
  uint16_t pos, len, flags;
  uint8_t type = 0;
  uint8_t null_value = 0;
};

// The Create data: file definition, segments, and the upper-case
// collating sequence when a segment asks for one.
std::vector<uint8_t> create_spec(uint16_t reclen, uint16_t nkeys, const std::vector<Seg>& segs,
                                 uint16_t file_flags = 0, uint16_t page = 4096);
std::vector<uint8_t> upper_acs();

// Runs a program of the program directory with TLV4RM set; its exit code.
int run_program(const std::string& prog, const std::vector<std::string>& args,
                const std::string& tlv4rm);

// One work station: a server of its own and a connection to it.
class Station {
 public:
  explicit Station(std::string socket_path);
  ~Station();
  bool start();          // runs btrieve; true when it answered
  void stop();           // sends Stop
  int server_pid();      // the server process (from the socket's peer), or -1
  bool kill_server();    // SIGKILL to the server, waiting until it is gone; false when none answers
  const std::string& socket() const { return sock_; }
  rm::Connection& conn() { return *conn_; }
  void reconnect() { conn_ = std::make_unique<rm::Connection>(sock_); }

 private:
  std::string sock_;
  std::unique_ptr<rm::Connection> conn_;
};

// An open file on a station, with its position block.
struct File {
  Station* st = nullptr;
  uint8_t pos[128] = {};
  uint8_t key[255] = {};
  std::vector<uint8_t> data = std::vector<uint8_t>(4096);
  uint16_t len = 0;

  int16_t call(int16_t op, int8_t key_num, uint16_t data_len);
  int16_t open(const std::string& path, int8_t mode = 0);
  int16_t close() { return call(rm::kOpClose, 0, 0); }
  int16_t insert(const std::string& rec, int8_t key_num = 0);
  int16_t update(const std::string& rec, int8_t key_num = 0);
  int16_t erase(int8_t key_num = 0) { return call(rm::kOpDelete, key_num, 0); }
  // A Get operation with the key bytes given (the rest of the buffer zero).
  int16_t get(int16_t op, int8_t key_num, const std::string& keyval = "");
  std::string record() const { return std::string(reinterpret_cast<const char*>(data.data()), len); }
  uint32_t position();
  int16_t get_direct(uint32_t p, int8_t key_num = 0, int16_t bias = 0);
};

int16_t create(Station& st, const std::string& path, const std::vector<uint8_t>& spec, int8_t key_num = 0);

// A temporary directory removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A bare connection to a server's socket (for requests written by hand),
// or -1.
int connect_socket(const std::string& path);

// Whether a process runs (a zombie does not).
bool alive(int pid);

std::string pad(std::string s, size_t n, char fill = ' ');
std::string le16(int v);
std::string le32(int64_t v);

}  // namespace rmtest
