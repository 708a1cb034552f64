/*
 * Builds definition blocks, runs a server process behind a socket of the caller's choosing, and
 * turns record operations into one-line calls for the tests. Station::start launches the server
 * program with TLV4RM naming that socket, then talks to it over a connection that every File on
 * the station shares. The File wrappers fill the key or data buffer and go through File::call,
 * which leaves the answer in the same buffers, so a result must be read before the next call
 * overwrites it.
 */
#include "rmtest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/private_server.h"

extern char** environ;

namespace rmtest {

// The table takes 1 + 8 + 256 = 265 bytes: a marker byte, an eight-character name padded with
// blanks, then one weight per byte value. For 'a' (97), a[106] holds 65, the weight of 'A'.
std::vector<uint8_t> upper_acs() {
  std::vector<uint8_t> a(265);
  a[0] = 0xAC;
  memcpy(&a[1], "UPPER   ", 8);
  for (int i = 0; i < 256; ++i) a[size_t(9 + i)] = uint8_t(i >= 'a' && i <= 'z' ? i - 32 : i);
  return a;
}

// Numbers are stored low byte first. nkeys is written as given and not checked against segs, so a
// test can describe segmented keys or a broken definition. However many segments set 0x20, one
// table is appended: two segments with it give 16 + 32 + 265 = 313 bytes.
std::vector<uint8_t> create_spec(uint16_t reclen, uint16_t nkeys, const std::vector<Seg>& segs,
                                 uint16_t file_flags, uint16_t page) {
  std::vector<uint8_t> d(16 + 16 * segs.size());
  auto put16 = [&](size_t at, uint16_t v) { d[at] = uint8_t(v); d[at + 1] = uint8_t(v >> 8); };
  put16(0, reclen);
  put16(2, page);
  put16(4, nkeys);
  put16(10, file_flags);
  bool acs = false;
  for (size_t i = 0; i < segs.size(); ++i) {
    size_t at = 16 + 16 * i;
    put16(at, segs[i].pos);
    put16(at + 2, segs[i].len);
    put16(at + 4, segs[i].flags);
    d[at + 10] = segs[i].type;
    d[at + 11] = segs[i].null_value;
    acs = acs || (segs[i].flags & 0x20);
  }
  if (acs) {
    auto a = upper_acs();
    d.insert(d.end(), a.begin(), a.end());
  }
  return d;
}

int run_program(const std::string& prog, const std::vector<std::string>& args, const std::string& tlv4rm) {
  std::string path = std::string(TLV4_TEST_PROGDIR) + "/" + prog;
  std::vector<std::string> env;
  // An inherited TLV4RM is dropped so that the child sees just the entry added below.
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "TLV4RM=", 7) != 0) env.emplace_back(*e);
  env.push_back("TLV4RM=" + tlv4rm);
  std::vector<char*> envp, argv;
  // These pointers refer into the strings themselves, so env and all must not change once their
  // pointers are taken.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {path};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, the same as a failed spawn.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Station::Station(std::string socket_path)
    : sock_(std::move(socket_path)), conn_(std::make_unique<rm::Connection>(sock_)) {}

Station::~Station() { stop(); }

bool Station::start() {
  if (run_program("btrieve", {"/M:48", "/P:4096", "/T:\\tmp\\BTRIEVE.TRN", "/B:16", "/F:100", "/E"}, sock_) != 0)
    return false;
  reconnect();
  uint8_t pos[128] = {}, key[255] = {}, data[8];
  uint16_t len = sizeof data;
  // A version request that succeeds shows that the server really answers on the new connection.
  return conn_->call(rm::kOpVersion, pos, data, len, key, 0) == 0;
}

void Station::stop() {
  uint8_t pos[128] = {}, key[255] = {}, data[8];
  uint16_t len = 0;
  conn_->call(rm::kOpStop, pos, data, len, key, 0);
  conn_->close();
}

int connect_socket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// On Linux, SO_PEERCRED on a connected client socket names the process that called listen, so no
// pid file is needed.
int Station::server_pid() {
  int fd = connect_socket(sock_);
  int pid = -1;
  if (fd >= 0) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) pid = cred.pid;
    close(fd);
  }
  return pid;
}

bool Station::kill_server() {
  int pid = server_pid();
  if (pid <= 1) return false;  // never a process group or init
  // Gone when this answers: no request it was still carrying out lands
  // afterwards, and a new server can take the socket at once.
  return kill(pid, SIGKILL) == 0 && tlv4test::server_gone(sock_);
}

int16_t File::call(int16_t op, int8_t key_num, uint16_t data_len) {
  len = data_len;
  return st->conn().call(op, pos, data.data(), len, key, key_num);
}

// The open mode travels in the key number argument, and the path in the key buffer.
int16_t File::open(const std::string& path, int8_t mode) {
  memset(key, 0, sizeof key);
  memcpy(key, path.data(), std::min<size_t>(path.size(), 254));
  return call(rm::kOpOpen, mode, 0);
}

int16_t File::insert(const std::string& rec, int8_t key_num) {
  memcpy(data.data(), rec.data(), rec.size());
  return call(rm::kOpInsert, key_num, uint16_t(rec.size()));
}

int16_t File::update(const std::string& rec, int8_t key_num) {
  memcpy(data.data(), rec.data(), rec.size());
  return call(rm::kOpUpdate, key_num, uint16_t(rec.size()));
}

// With an empty keyval the key buffer keeps what the previous call left there, and that is sent
// again.
int16_t File::get(int16_t op, int8_t key_num, const std::string& keyval) {
  if (!keyval.empty()) {
    memset(key, 0, sizeof key);
    memcpy(key, keyval.data(), keyval.size());
  }
  return call(op, key_num, uint16_t(data.size()));
}

// The answer lands in data, so the record held there is saved and put back. 0 stands for failure.
uint32_t File::position() {
  std::vector<uint8_t> keep = data;
  if (call(rm::kOpGetPosition, 0, 4) != 0) return 0;
  uint32_t p;
  memcpy(&p, data.data(), 4);
  data = keep;
  return p;
}

// The position goes in through the first four bytes of data, which the record then replaces; bias
// is added to the operation code.
int16_t File::get_direct(uint32_t p, int8_t key_num, int16_t bias) {
  memcpy(data.data(), &p, 4);
  return call(int16_t(rm::kOpGetDirect + bias), key_num, uint16_t(data.size()));
}

int16_t create(Station& st, const std::string& path, const std::vector<uint8_t>& spec, int8_t key_num) {
  uint8_t pos[128] = {}, key[255] = {};
  // Copying at most 254 bytes into the zeroed 255-byte key leaves a terminating zero.
  memcpy(key, path.data(), std::min<size_t>(path.size(), 254));
  std::vector<uint8_t> d = spec;
  uint16_t len = uint16_t(d.size());
  return st.conn().call(rm::kOpCreate, pos, d.data(), len, key, key_num);
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/rmtest-XXXXXX";
  path_ = mkdtemp(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, as a destructor needs.
  std::filesystem::remove_all(path_, ec);
}

bool alive(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command name may itself contain blanks or parentheses, so the state letter is found from
  // the last ')': in "42 (a) b) S 1" it is S. A zombie (Z) counts as dead.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Also shortens: pad("abcdef", 3) gives "abc".
std::string pad(std::string s, size_t n, char fill) {
  s.resize(n, fill);
  return s;
}

std::string le16(int v) {
  std::string s(2, '\0');
  s[0] = char(v);
  s[1] = char(v >> 8);
  return s;
}

// Keeps the low 32 bits, lowest byte first: 0x01020304 becomes 04 03 02 01.
std::string le32(int64_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
  return s;
}

}  // namespace rmtest
