// The record manager's costs, each measured three ways in one run, so that
// every ratio says where the time goes:
//   engine  the engine in-process (reads share read transactions, as the
//           server's do)
//   server  the same requests through the resident server (its shared-
//           memory transport)
//   sqlite  raw SQLite as a user of it does the same work: prepared
//           statements, the same indexes, one read transaction around the
//           reads, one stepped statement for a scan, one transaction for
//           the inserts
// Work (a file of 100,000 records of 64 bytes with 3 keys):
//   get-equal   100,000 random Get Equal on the unique key
//   get-next    a full scan in the order of a key with duplicates
//   insert      100,000 inserts in one transaction
//   stat        Stat of the file
//   round trip  Version through the server, against a bare echo of the
//               same sizes over the same transport
// Then, with their own goals:
//   counter     two stations of two programs each incrementing one counter
//               for 3 seconds, with wait locks and with no-wait locks and
//               retries a millisecond later: increments per second and the
//               longest call
//   --memory    20 files of 100,000 records, 2,000 updates on each through
//               one client: the server's anonymous memory
//   --large     the get-equal and get-next figures on 2,000,000 records
//
//   bench_recman [--memory] [--large]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recman/channel.h"
#include "recman/engine.h"
#include "recman/rmcall.h"
#include "recman/wire.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The layout is shared by record(), spec(), the SQLite columns and the updates: number at offset
// 0, name at 10, balance at 30, and blanks from 38 to 63.
constexpr int kRecLen = 64;
int g_records = 100000;
// Temporary directory made by main, holding the databases and sockets; main removes it at the end.
std::string g_dir;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The best of three runs of a measurement (a shared machine's other work
// only ever adds time); -1 when one failed.
double best_of_3(const std::function<double()>& measure) {
  // Negative means no time yet here and a failed measurement to the caller, so a measurement must
  // return -1 when it fails.
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    double t = measure();
    if (t < 0) return -1;
    best = best < 0 ? t : std::min(best, t);
  }
  return best;
}

// Record i: number (10, key 0 unique), name (20, key 1 with duplicates,
// upper-case collation), balance (a double at 31, key 2 float with
// duplicates), the rest blank.
std::string record(int i) {
  char no[16];
  // Multiplying modulo 100000007 scatters the numbers, so inserts do not arrive in key order:
  // record 1 gets 0000007919 and record 12628 gets 0000001125. The two factors share no divisor,
  // so numbers stay unique for i below 100000007. The product needs 64 bits: at i = 1,999,999 it
  // is about 15.8 billion.
  snprintf(no, sizeof no, "%010d", int(int64_t(i) * 7919 % 100000007));
  std::string r(kRecLen, ' ');
  memcpy(&r[0], no, 10);
  // 5,000 different names, so among 100,000 records each name occurs 20 times. The longest,
  // Customer 4999, has 13 characters and fits the 20 of the key.
  std::string name = "Customer " + std::to_string(i % 5000);
  memcpy(&r[10], name.data(), name.size());
  // Runs from -300 to 945 in steps of 1.25. It is copied bytewise because offset 30 is not aligned
  // for a double.
  double bal = double(i % 997) * 1.25 - 300;
  memcpy(&r[30], &bal, 8);
  return r;
}

// Builds the definition that create() sends: 16 bytes for the file, 16 for each of the three keys
// and 265 for the collation, 329 in all. The collation part is one byte, an 8-byte name and a
// 256-byte table.
std::vector<uint8_t> spec() {
  std::vector<uint8_t> d(16 + 3 * 16 + 265, 0);
  // Stores the low byte first: 4096 becomes 0, 16.
  auto put16 = [&](size_t at, int v) {
    d[at] = uint8_t(v);
    d[at + 1] = uint8_t(v >> 8);
  };
  put16(0, kRecLen);
  put16(2, 4096);
  put16(4, 3);
  // Key positions count from 1, so 1, 11 and 31 here are offsets 0, 10 and 30 in record(). The two
  // must be changed together.
  put16(16, 1); put16(18, 10); put16(20, 0);
  put16(32, 11); put16(34, 20); put16(36, 0x23);
  put16(48, 31); put16(50, 8); put16(52, 0x103); d[58] = 2;
  d[64] = 0xAC;
  memcpy(&d[65], "UPPER   ", 8);
  // Maps a to z onto A to Z and leaves other bytes alone, so Customer 7 is ordered as CUSTOMER 7.
  for (int i = 0; i < 256; ++i) d[size_t(73 + i)] = uint8_t(i >= 'a' && i <= 'z' ? i - 32 : i);
  return d;
}

// ---- the two ways to the record manager, as one interface

// One open file: its position block and buffers, and the way requests go.
struct RmFile {
  // Takes operation, position block, data, length, key and key number, and returns the status. The
  // length goes both ways: in, the size of the data or of the room for it; out, what the call left
  // there.
  std::function<int16_t(int16_t, uint8_t*, uint8_t*, uint16_t&, uint8_t*, int8_t)> send;
  // Belongs to one open file and is handed back on each call, so two files must not share it.
  uint8_t pos[128] = {};
  uint8_t key[255] = {};
  uint8_t data[4096] = {};
  int16_t call(int16_t op, int8_t k, uint16_t& len) { return send(op, pos, data, len, key, k); }
  int16_t call(int16_t op, int8_t k = 0) {
    // Offers the whole buffer, which suits reads; the returned length is dropped. Calls that send
    // data, or need the length, use the overload above.
    uint16_t len = sizeof data;
    return call(op, k, len);
  }
  int16_t open(const std::string& path) {
    // Cleared first so that the path ends in a zero even after a longer key. The path must
    // therefore be shorter than 255 bytes.
    memset(key, 0, sizeof key);
    memcpy(key, path.c_str(), path.size());
    uint16_t len = 0;
    return call(rm::kOpOpen, 0, len);
  }
  int16_t create(const std::string& path) {
    memset(key, 0, sizeof key);
    memcpy(key, path.c_str(), path.size());
    // The 329 bytes overwrite data, so a record read earlier is gone after this.
    std::vector<uint8_t> s = spec();
    memcpy(data, s.data(), s.size());
    uint16_t len = uint16_t(s.size());
    return call(rm::kOpCreate, 0, len);
  }
  int16_t insert(const std::string& r) {
    memcpy(data, r.data(), r.size());
    uint16_t len = uint16_t(r.size());
    return call(rm::kOpInsert, 0, len);
  }
};

// Points to an engine local to table() or memory(). It must be set before a file from
// engine_file() is used, and is cleared before that engine goes away.
rm::Engine* g_engine = nullptr;  // in-process
int g_next_engine_client = 1;

RmFile engine_file() {
  RmFile f;
  // Each file gets a client number of its own. The lambda keeps it by value, so the RmFile can be
  // returned and copied.
  int client = g_next_engine_client++;
  f.send = [client](int16_t op, uint8_t* pos, uint8_t* data, uint16_t& len, uint8_t* key, int8_t k) {
    rm::Call c;
    c.op = op;
    c.key_num = k;
    c.pos_block = pos;
    c.key = key;
    c.data = data;
    // The size of RmFile::data; the two must stay equal, or the engine could write past the
    // buffer.
    c.capacity = 4096;
    c.data_len = len;
    int16_t st = g_engine->call(client, c);
    len = c.data_len;
    return st;
  };
  return f;
}

RmFile server_file(rm::Connection& conn) {
  RmFile f;
  // Holds the connection by reference, so conn must outlive the returned file.
  f.send = [&conn](int16_t op, uint8_t* pos, uint8_t* data, uint16_t& len, uint8_t* key, int8_t k) {
    return conn.call(op, pos, data, len, key, k);
  };
  return f;
}

// Loads `count` records into a new file through f, in transactions of
// 100,000; the seconds it took, or -1.
double load(RmFile& f, const std::string& path, int count) {
  if (f.create(path) != 0 || f.open(path) != 0) return -1;
  // Creating and opening stay outside the measured time, as making the tables does in raw_load.
  auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    // Begins at 0, 100,000, 200,000 and so on. The test at the end of the loop closes a full group
    // and also a last part-filled one, so 2,000,000 records take 20 transactions.
    if (i % 100000 == 0 && f.call(rm::kOpBeginTransaction, 0) != 0) return -1;
    if (f.insert(record(i)) != 0) return -1;
    if ((i + 1) % 100000 == 0 || i + 1 == count)
      if (f.call(rm::kOpEndTransaction, 0) != 0) return -1;
  }
  return seconds_since(t0);
}

double get_equal(RmFile& f, int count, int n) {
  // The fixed seed gives the same sequence in each run and in raw_get_equal, so the three ways
  // look up the same records. Building the record is inside the time on both sides too.
  std::mt19937 rng(1);
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    std::string r = record(int(rng() % uint32_t(count)));
    memcpy(f.key, r.data(), 10);
    if (f.call(rm::kOpGetEqual, 0) != 0) return -1;
  }
  return seconds_since(t0);
}

double get_next_scan(RmFile& f, int count) {
  auto t0 = Clock::now();
  int n = 0;
  // Any status other than 0 ends the scan, an error as well as the end of the file. Comparing n
  // with count tells them apart: a scan cut short returns -1.
  for (int16_t st = f.call(rm::kOpGetFirst, 1); st == 0; st = f.call(rm::kOpGetNext, 1)) ++n;
  return n == count ? seconds_since(t0) : -1;
}

double stat(RmFile& f, int count) {
  // Returns the time of a single call, unlike the scans and lookups, which return the whole run.
  // table() therefore scales this row by 1e6 alone.
  constexpr int kTimes = 10000;
  auto t0 = Clock::now();
  for (int i = 0; i < kTimes; ++i) {
    // Set again for each call, because the call overwrites it with the length of the answer.
    uint16_t len = 667;
    if (f.call(rm::kOpStat, 0, len) != 0) return -1;
  }
  uint32_t n;
  // The four bytes at offset 6 of the answer are compared with the number of records loaded, so a
  // wrong answer is not reported as a fast one.
  memcpy(&n, f.data + 6, 4);
  return n == uint32_t(count) ? seconds_since(t0) / kTimes : -1;
}

// ---- raw SQLite

sqlite3* raw_open(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // A rollback journal deleted after each transaction, and up to 256 MB of the file mapped into
  // memory.
  sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL; PRAGMA mmap_size=268435456;", nullptr,
               nullptr, nullptr);
  return db;
}

double raw_load(sqlite3* db, int count) {
  // The key bytes are repeated in columns of their own, each with an index, to match the three
  // keys of the record manager's file.
  sqlite3_exec(db,
               "CREATE TABLE rec(pos INTEGER PRIMARY KEY, data BLOB, k0 BLOB, k1 BLOB, k2 BLOB);"
               "CREATE UNIQUE INDEX i0 ON rec(k0); CREATE INDEX i1 ON rec(k1); CREATE INDEX i2 ON rec(k2);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* s;
  sqlite3_prepare_v2(db, "INSERT INTO rec(data, k0, k1, k2) VALUES(?, ?, ?, ?)", -1, &s, nullptr);
  auto t0 = Clock::now();
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    if (i % 100000 == 0) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::string r = record(i);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
    sqlite3_bind_blob(s, 1, r.data(), kRecLen, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 2, r.data(), 10, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 3, r.data() + 10, 20, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 4, r.data() + 30, 8, SQLITE_TRANSIENT);
    // The step stands before ok so that it still runs after a failure; the other way round, &&
    // would skip it.
    ok = sqlite3_step(s) == SQLITE_DONE && ok;
    // A statement must be reset before new values can be bound to it.
    sqlite3_reset(s);
    if ((i + 1) % 100000 == 0 || i + 1 == count) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(s);
  return ok ? seconds_since(t0) : -1;
}

double raw_get_equal(sqlite3* db, int count, int n) {
  sqlite3_stmt* s;
  sqlite3_prepare_v2(db, "SELECT pos, data FROM rec WHERE k0 = ?", -1, &s, nullptr);
  std::mt19937 rng(1);
  auto t0 = Clock::now();
  bool ok = true;
  // One transaction around the lookups, so that the file lock is taken once and not for each
  // SELECT.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < n; ++i) {
    std::string r = record(int(rng() % uint32_t(count)));
    // SQLITE_STATIC passes the pointer without a copy. That holds because r lives until after the
    // step and the reset.
    sqlite3_bind_blob(s, 1, r.data(), 10, SQLITE_STATIC);
    ok = sqlite3_step(s) == SQLITE_ROW && ok;
    sqlite3_reset(s);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(s);
  return ok ? seconds_since(t0) : -1;
}

double raw_scan(sqlite3* db, int count) {
  sqlite3_stmt* s;
  sqlite3_prepare_v2(db, "SELECT pos, data, k1 FROM rec ORDER BY k1", -1, &s, nullptr);
  auto t0 = Clock::now();
  int n = 0;
  while (sqlite3_step(s) == SQLITE_ROW) n += sqlite3_column_bytes(s, 1) > 0;
  sqlite3_finalize(s);
  return n == count ? seconds_since(t0) : -1;
}

// ---- the server

bool start_server(const std::string& sock) {
  // prog, env_sock and the vector must live until posix_spawn returns, since argv and envp only
  // point into them. An inherited TLV4RM is left out of the copy, so the new value is the only
  // one.
  std::string prog = std::string(TLV4_BUILD_PROGDIR) + "/btrieve";
  std::string env_sock = "TLV4RM=" + sock;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "TLV4RM=", 7) != 0) envp.push_back(*e);
  envp.push_back(env_sock.data());
  envp.push_back(nullptr);
  char* argv[] = {prog.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
  int status = 0;
  // Waits for the started program itself, which must exit with 0. The server goes on in another
  // process, which is why server_pid() has to search for it.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void stop_server(rm::Connection& conn) {
  uint8_t pos[128] = {}, key[255] = {};
  uint16_t len = 0;
  conn.call(rm::kOpStop, pos, nullptr, len, key, 0);
}

int server_pid(rm::Connection& conn, const std::string& sock) {
  (void)conn;
  // The server's process: the one that holds its lock file.
  std::string lock = sock + ".lock";
  // Walks the processes and looks among their open files for a link to the lock file. Names that
  // are not pure digits are not processes.
  for (auto& p : fs::directory_iterator("/proc")) {
    std::string pid = p.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // With an error code, a process whose descriptors may not be read gives an empty loop instead
    // of an exception.
    std::error_code ec;
    for (auto& fd : fs::directory_iterator(p.path() / "fd", ec)) {
      std::error_code e2;
      if (fs::read_symlink(fd.path(), e2) == lock) return std::stoi(pid);
    }
  }
  return -1;
}

// The kernel gives RssAnon in kB, so 20480 becomes 20.0. Returns -1 when the line cannot be found,
// for instance when pid is -1.
double anonymous_mb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stod(line.substr(8)) / 1024.0;
  return -1;
}

// A bare echo over the same transport: a process that answers each
// request in a shared-memory area with a reply of the size a Version
// reply has.
void run_echo(const std::string& sock) {
  // Runs in the forked child and never returns. It leaves by _exit, so that output still buffered
  // from the parent is not written a second time.
  int l = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  strncpy(a.sun_path, sock.c_str(), sizeof a.sun_path - 1);
  bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(l, 4);
  int c = accept(l, nullptr, nullptr);
  uint32_t word = 0;
  int none = -1;
  if (c < 0 || !rm::channel::receive_word(c, word, none, 5000)) _exit(1);
  int fd = -1;
  rm::channel::Area* area = rm::channel::make_area(fd);
  // Passes the descriptor of the shared area to the client, so that both sides work on the same
  // memory.
  rm::channel::send_word(c, rm::channel::kAttach, fd);
  const int spin = rm::channel::spinning_pays() ? 50 : 0;
  uint8_t frame[rm::wire::kReqFixed];
  while (rm::channel::wait_turn(area, c, rm::channel::kRequest, rm::channel::kServerSleeps, spin, -1) ==
         rm::channel::Turn::kCame) {
    // The request is copied out and a reply header with 5 data bytes filled in, so that the echo
    // moves bytes as a server would but does no other work.
    memcpy(frame, area->request, sizeof frame);
    memset(area->reply, 0, rm::wire::kRepFixed + 5);
    rm::wire::put16(area->reply + rm::wire::kRepDataLength, 5);
    rm::wire::put16(area->reply + rm::wire::kRepDataSent, 5);
    // The reply must be complete before give_turn, since from then on the client may read it.
    area->reply_bytes = uint32_t(rm::wire::kRepFixed + 5);
    rm::channel::give_turn(area, c, rm::channel::kReply, rm::channel::kClientSleeps);
  }
  _exit(0);
}

double round_trips(rm::Connection& conn, int n) {
  uint8_t pos[128] = {}, key[255] = {}, data[8];
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    uint16_t len = sizeof data;
    if (conn.call(rm::kOpVersion, pos, data, len, key, 0) != 0) return -1;
  }
  return seconds_since(t0) / n;
}

// ---- the table

struct Row {
  // A time below zero means not measured or failed and prints as a dash. scale turns seconds into
  // the unit: 0.25 s for 100,000 lookups, times 1e6 / 100,000, prints as 2.50 us.
  std::string what;
  double engine = -1, server = -1, sqlite = -1;  // seconds
  std::string unit;
  double scale = 1;
};

void print_row(const Row& r) {
  auto cell = [&](double v) {
    if (v < 0) return std::string("      -");
    char b[32];
    snprintf(b, sizeof b, "%9.2f", v * r.scale);
    return std::string(b);
  };
  auto ratio = [](double a, double b) {
    // Without both times there is no ratio; the test on b also prevents a division by zero.
    if (a < 0 || b <= 0) return std::string("    -");
    char x[16];
    snprintf(x, sizeof x, "%5.2f", a / b);
    return std::string(x);
  };
  printf("%-34s %s %s %s %-4s   %s %s %s\n", r.what.c_str(), cell(r.engine).c_str(), cell(r.server).c_str(),
         cell(r.sqlite).c_str(), r.unit.c_str(), ratio(r.server, r.engine).c_str(), ratio(r.server, r.sqlite).c_str(),
         ratio(r.engine, r.sqlite).c_str());
}

void print_heading(const char* title) {
  printf("\n%s\n%-34s %9s %9s %9s %-4s   %5s %5s %5s\n", title, "", "engine", "server", "sqlite", "", "s/e", "s/q",
         "e/q");
}

// The three ways over one file of `count` records.
void table(int count, bool with_inserts) {
  g_records = count;
  rm::EngineLimits limits;
  limits.hold_reads = true;
  limits.max_open_files = 250;
  // Lives as long as this call, as does g_engine's use of it.
  rm::Engine engine(limits);
  g_engine = &engine;
  std::string sock = g_dir + "/btrieve.sock";
  if (!start_server(sock)) {
    fprintf(stderr, "bench_recman: the record manager did not start\n");
    exit(1);
  }
  rm::Connection conn(sock);
  std::string tag = std::to_string(count);
  RmFile e = engine_file(), s = server_file(conn);
  Row ins{"insert, one transaction", -1, -1, -1, "us", 1e6 / count};
  ins.engine = load(e, g_dir + "/e" + tag + ".db", count);
  // With inserts the server loads a file of its own. Otherwise it opens the one the engine has
  // just loaded, which saves a second load but makes the order of these lines matter; the insert
  // row then shows a dash for the server.
  if (with_inserts) ins.server = load(s, g_dir + "/s" + tag + ".db", count);
  else s.open(g_dir + "/e" + tag + ".db");
  sqlite3* db = raw_open(g_dir + "/q" + tag + ".db");
  ins.sqlite = raw_load(db, count);
  // The number of lookups stops at 100,000 even on 2,000,000 records, so the row is scaled by n
  // and not by count.
  int n = std::min(count, 100000);
  Row eq{"get-equal (random)", best_of_3([&] { return get_equal(e, count, n); }),
         best_of_3([&] { return get_equal(s, count, n); }), best_of_3([&] { return raw_get_equal(db, count, n); }),
         "us", 1e6 / n};
  Row scan{"get-next (scan by key 1)", best_of_3([&] { return get_next_scan(e, count); }),
           best_of_3([&] { return get_next_scan(s, count); }), best_of_3([&] { return raw_scan(db, count); }), "us",
           1e6 / count};
  Row st{"stat", best_of_3([&] { return stat(e, count); }), best_of_3([&] { return stat(s, count); }), -1, "us", 1e6};
  print_heading(("On " + std::to_string(count) + " records (per operation)").c_str());
  print_row(ins);
  print_row(eq);
  print_row(scan);
  print_row(st);
  if (count == 100000) {
    std::string echo_sock = g_dir + "/echo.sock";
    pid_t echo = fork();
    // The child stays in run_echo until it exits, so it never reaches the parent's code below.
    if (echo == 0) run_echo(echo_sock);
    // The child needs a moment to bind its socket; waits at most 200 times 5 ms, one second.
    for (int i = 0; i < 200 && access(echo_sock.c_str(), F_OK) != 0; ++i) usleep(5000);
    rm::Connection echo_conn(echo_sock);
    // The echo's time sits in the sqlite field, which is why this row is printed by hand and not
    // by print_row.
    Row rt{"round trip: Version / bare echo", -1, best_of_3([&] { return round_trips(conn, 100000); }),
           best_of_3([&] { return round_trips(echo_conn, 100000); }), "us", 1e6};
    printf("%-34s %9s %9.2f %9.2f us     (server / echo %.2f)\n", rt.what.c_str(), "", rt.server * 1e6,
           rt.sqlite * 1e6, rt.server / rt.sqlite);
    echo_conn.close();
    kill(echo, SIGTERM);
    // Collects the ended child, so that no zombie remains.
    waitpid(echo, nullptr, 0);
  }
  sqlite3_close(db);
  stop_server(conn);
  // Waits up to a second for the socket to disappear, because a later table() starts its server on
  // the same path.
  for (int i = 0; i < 200 && access(sock.c_str(), F_OK) == 0; ++i) usleep(5000);
  g_engine = nullptr;
}

// ---- the counter: two stations, two programs each

void counter(bool wait_locks) {
  std::string path = g_dir + "/counter.db";
  // One server for each station, both working on the same file, so the locks have to hold between
  // processes.
  std::string socks[2] = {g_dir + "/c1.sock", g_dir + "/c2.sock"};
  for (auto& s : socks)
    if (!start_server(s)) exit(1);
  {
    rm::Connection c(socks[0]);
    RmFile f = server_file(c);
    f.create(path);
    f.open(path);
    f.insert(record(0));
  }
  // Shared by the four threads below, hence atomic.
  std::atomic<bool> stop{false};
  std::atomic<long> increments{0};
  std::atomic<long> longest_us{0};
  std::vector<std::thread> programs;
  for (int p = 0; p < 4; ++p) {
    programs.emplace_back([&, p] {
      // Programs 0 and 1 use the first station, 2 and 3 the second.
      rm::Connection c(socks[p / 2]);
      RmFile f = server_file(c);
      if (f.open(path) != 0) return;
      std::string key = record(0).substr(0, 10);
      while (!stop) {
        memcpy(f.key, key.data(), 10);
        auto t0 = Clock::now();
        int16_t st = f.call(rm::kOpGetEqual + (wait_locks ? rm::kBiasSingleWait : rm::kBiasSingleNoWait), 0);
        long us = long(seconds_since(t0) * 1e6);
        long was = longest_us;
        // Raises the shared maximum. When the exchange fails, was receives the current value: with
        // us = 900 and was = 700, another thread storing 950 makes was 950 and ends the loop.
        while (us > was && !longest_us.compare_exchange_weak(was, us)) {
        }
        if (st == rm::kStatusRecordInUse) {  // no-wait: try again a moment later
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        if (st != 0) return;
        // Byte 63 lies outside the three keys, which end at byte 37, so the update changes no
        // index.
        f.data[63] = char('0' + increments % 10);
        uint16_t len = kRecLen;
        t0 = Clock::now();
        if (f.call(rm::kOpUpdate, 0, len) != 0) return;
        us = long(seconds_since(t0) * 1e6);
        was = longest_us;
        while (us > was && !longest_us.compare_exchange_weak(was, us)) {
        }
        // Counted after the update succeeded, so refused locks do not add to the rate.
        ++increments;
      }
    });
  }
  auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (auto& t : programs) t.join();
  // Taken after the joins, so the calls still running when stop was set are covered by the time as
  // well as by the count.
  double secs = seconds_since(t0);
  printf("%-34s %9.0f per second, longest call %.1f ms\n",
         wait_locks ? "counter, wait locks" : "counter, no-wait locks, retries", double(increments) / secs,
         double(longest_us) / 1000.0);
  for (auto& s : socks) {
    rm::Connection c(s);
    stop_server(c);
  }
  // The second call of counter() creates the same path again.
  fs::remove(path);
}

// ---- memory: 20 files, 2,000 updates on each through one client

void memory() {
  constexpr int kFiles = 20, kUpdates = 2000;
  rm::EngineLimits limits;
  limits.hold_reads = true;
  rm::Engine engine(limits);
  g_engine = &engine;
  RmFile e = engine_file();
  std::string first = g_dir + "/m0.db";
  if (load(e, first, 100000) < 0) exit(1);
  // Closed before it is copied. One file is loaded and then duplicated 19 times, which spares
  // loading the same records again.
  e.call(rm::kOpClose, 0);
  g_engine = nullptr;
  for (int i = 1; i < kFiles; ++i) fs::copy_file(first, g_dir + "/m" + std::to_string(i) + ".db");
  std::string sock = g_dir + "/mem.sock";
  if (!start_server(sock)) exit(1);
  rm::Connection conn(sock);
  int pid = server_pid(conn, sock);
  std::vector<RmFile> files;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(server_file(conn));
    files.back().open(g_dir + "/m" + std::to_string(i) + ".db");
  }
  double at_open = anonymous_mb(pid);
  std::mt19937 rng(7);
  auto t0 = Clock::now();
  for (auto& f : files) {
    for (int u = 0; u < kUpdates; ++u) {
      // Transactions of 100 updates: begun at 0, 100 and so on, ended at 99, 199 up to 1999.
      // kUpdates must stay a multiple of 100, or the last would be left open.
      if (u % 100 == 0) f.call(rm::kOpBeginTransaction, 0);
      std::string r = record(int(rng() % 100000));
      memcpy(f.key, r.data(), 10);
      if (f.call(rm::kOpGetEqual, 0) == 0) {
        // Byte 50 is outside the keys as well, so the records are rewritten without moving in an
        // index.
        f.data[50] = char('A' + u % 26);
        uint16_t len = kRecLen;
        f.call(rm::kOpUpdate, 0, len);
      }
      if (u % 100 == 99) f.call(rm::kOpEndTransaction, 0);
    }
  }
  double secs = seconds_since(t0);
  double after = anonymous_mb(pid);
  for (auto& f : files) f.call(rm::kOpClose, 0);
  // Gives the server a tenth of a second after the closes before its memory is read for the last
  // time.
  usleep(100000);
  double closed = anonymous_mb(pid);
  printf("\nmemory: 20 files of 100,000 records, 2,000 updates on each (%.1f s)\n", secs);
  printf("  server anonymous memory: %.1f MB with the files open, %.1f MB after the updates, %.1f MB closed (goal < 64)\n",
         at_open, after, closed);
  stop_server(conn);
  for (int i = 0; i < kFiles; ++i) fs::remove(g_dir + "/m" + std::to_string(i) + ".db");
}

}  // namespace

int main(int argc, char** argv) {
  bool large = false, mem = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--large") == 0) large = true;
    else if (strcmp(argv[i], "--memory") == 0) mem = true;
    else {
      // An unknown argument ends the program before a directory or server exists, so nothing needs
      // clearing up.
      fprintf(stderr, "usage: bench_recman [--memory] [--large]\n");
      return 2;
    }
  }
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/rmbench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_dir = tmpl;
  printf("bench_recman: %u processors; times per operation; s/e server/engine (goal <= 2), s/q server/sqlite, e/q engine/sqlite\n",
         std::thread::hardware_concurrency());
  table(100000, true);
  printf("\n");
  counter(true);
  counter(false);
  if (mem) memory();
  if (large) table(2000000, false);
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
