// The record manager through its server against raw SQLite in-process
// (prepared statements) for the same work, and one server round trip
// against a bare echo over the same kind of socket.
//
//   100,000 inserts of a 3-key record inside one transaction
//   100,000 random Get Equal
//   a full Get Next scan
//   Stat of the 100,000-record file
//   one round trip (Version) against one echo of the same sizes
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recman/rmcall.h"
#include "recman/wire.h"

extern char** environ;

namespace {

constexpr int kRecords = 100000;
constexpr int kRecLen = 64;

std::string g_dir;
std::string g_sock;
rm::Connection* g_conn = nullptr;

// Record: number (10, key 0 unique), name (20, key 1 duplicates, upper-case
// collation), balance (double at 31, key 2 float with duplicates), rest.
std::string record(int i) {
  char no[16];
  snprintf(no, sizeof no, "%010d", i * 7919 % 1000003);
  std::string r(kRecLen, ' ');
  memcpy(&r[0], no, 10);
  std::string name = "Customer " + std::to_string(i % 5000);
  memcpy(&r[10], name.data(), name.size());
  double bal = double(i % 997) * 1.25 - 300;
  memcpy(&r[30], &bal, 8);
  return r;
}

std::vector<uint8_t> spec() {
  std::vector<uint8_t> d(16 + 3 * 16 + 265, 0);
  auto put16 = [&](size_t at, int v) { d[at] = uint8_t(v); d[at + 1] = uint8_t(v >> 8); };
  put16(0, kRecLen);
  put16(2, 4096);
  put16(4, 3);
  put16(16, 1); put16(18, 10); put16(20, 0);
  put16(32, 11); put16(34, 20); put16(36, 0x23);
  put16(48, 31); put16(50, 8); put16(52, 0x103); d[58] = 2;
  d[64] = 0xAC;
  memcpy(&d[65], "UPPER   ", 8);
  for (int i = 0; i < 256; ++i) d[size_t(73 + i)] = uint8_t(i >= 'a' && i <= 'z' ? i - 32 : i);
  return d;
}

bool start_server() {
  std::string prog = std::string(TLV4_BUILD_PROGDIR) + "/btrieve";
  std::string env_sock = "TLV4RM=" + g_sock;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "TLV4RM=", 7) != 0) envp.push_back(*e);
  envp.push_back(env_sock.data());
  envp.push_back(nullptr);
  char* argv[] = {prog.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct RmFile {
  uint8_t pos[128] = {};
  uint8_t key[255] = {};
  uint8_t data[4096] = {};
  int16_t call(int16_t op, int8_t k, uint16_t& len) { return g_conn->call(op, pos, data, len, key, k); }
};

RmFile g_file;
bool g_loaded = false;

void create_and_open(const std::string& name) {
  uint8_t pos[128] = {}, key[255] = {};
  std::string path = g_dir + "/" + name;
  memcpy(key, path.c_str(), path.size() + 1);
  std::vector<uint8_t> s = spec();
  uint16_t len = uint16_t(s.size());
  g_conn->call(rm::kOpCreate, pos, s.data(), len, key, 0);
  g_file = RmFile{};
  memcpy(g_file.key, path.c_str(), path.size() + 1);
  len = 0;
  g_file.call(rm::kOpOpen, 0, len);
}

// ---- raw SQLite, the same work in-process

sqlite3* g_db = nullptr;

void sqlite_open(const std::string& name) {
  std::string path = g_dir + "/" + name;
  unlink(path.c_str());
  sqlite3_open(path.c_str(), &g_db);
  sqlite3_exec(g_db,
               "PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE rec(pos INTEGER PRIMARY KEY, data BLOB, k0 BLOB, k1 BLOB, k2 BLOB);"
               "CREATE UNIQUE INDEX i0 ON rec(k0); CREATE INDEX i1 ON rec(k1); CREATE INDEX i2 ON rec(k2);",
               nullptr, nullptr, nullptr);
}

// Creates and opens a file through the server and inserts kRecords
// records in one transaction; false when an insert fails.
bool load_through_server(const std::string& name) {
  create_and_open(name);
  uint16_t len = 0;
  bool ok = true;
  g_file.call(rm::kOpBeginTransaction, 0, len);
  for (int i = 0; i < kRecords; ++i) {
    std::string r = record(i);
    memcpy(g_file.data, r.data(), r.size());
    len = kRecLen;
    ok = g_file.call(rm::kOpInsert, 0, len) == 0 && ok;
  }
  len = 0;
  return g_file.call(rm::kOpEndTransaction, 0, len) == 0 && ok;
}

}  // namespace

static void BM_Insert100k_Server(benchmark::State& state) {
  for (auto _ : state) {
    if (!load_through_server("ins.db")) state.SkipWithError("insert failed");
    uint16_t len = 0;
    g_file.call(rm::kOpClose, 0, len);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Insert100k_Server)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Insert100k_RawSqlite(benchmark::State& state) {
  for (auto _ : state) {
    sqlite_open("raw.db");
    sqlite3_stmt* s;
    sqlite3_prepare_v2(g_db, "INSERT INTO rec(data, k0, k1, k2) VALUES(?, ?, ?, ?)", -1, &s, nullptr);
    sqlite3_exec(g_db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      std::string r = record(i);
      sqlite3_bind_blob(s, 1, r.data(), kRecLen, SQLITE_TRANSIENT);
      sqlite3_bind_blob(s, 2, r.data(), 10, SQLITE_TRANSIENT);
      sqlite3_bind_blob(s, 3, r.data() + 10, 20, SQLITE_TRANSIENT);
      sqlite3_bind_blob(s, 4, r.data() + 30, 8, SQLITE_TRANSIENT);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_exec(g_db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(s);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Insert100k_RawSqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void load_server_file() {
  if (g_loaded) return;
  load_through_server("read.db");
  g_loaded = true;
}

static void BM_GetEqual100k_Server(benchmark::State& state) {
  load_server_file();
  std::mt19937 rng(1);
  for (auto _ : state) {
    for (int n = 0; n < kRecords; ++n) {
      std::string r = record(int(rng() % kRecords));
      memcpy(g_file.key, r.data(), 10);
      uint16_t len = sizeof g_file.data;
      if (g_file.call(rm::kOpGetEqual, 0, len) != 0) state.SkipWithError("get equal failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_GetEqual100k_Server)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_GetEqual100k_RawSqlite(benchmark::State& state) {
  sqlite3_stmt* s;
  sqlite3_prepare_v2(g_db, "SELECT pos, data FROM rec WHERE k0 = ?", -1, &s, nullptr);
  std::mt19937 rng(1);
  for (auto _ : state) {
    for (int n = 0; n < kRecords; ++n) {
      std::string r = record(int(rng() % kRecords));
      sqlite3_bind_blob(s, 1, r.data(), 10, SQLITE_TRANSIENT);
      if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("select failed");
      benchmark::DoNotOptimize(sqlite3_column_blob(s, 1));
      sqlite3_reset(s);
    }
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_GetEqual100k_RawSqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_GetNextScan_Server(benchmark::State& state) {
  load_server_file();
  int64_t n = 0;
  for (auto _ : state) {
    uint16_t len = sizeof g_file.data;
    for (int16_t st = g_file.call(rm::kOpGetFirst, 1, len); st == 0; st = g_file.call(rm::kOpGetNext, 1, len)) {
      ++n;
      len = sizeof g_file.data;
    }
  }
  if (n != state.iterations() * kRecords) state.SkipWithError("scan incomplete");
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_GetNextScan_Server)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_GetNextScan_RawSqlite(benchmark::State& state) {
  // Key by key as a cursor goes: the next entry after the last one seen.
  sqlite3_stmt* first;
  sqlite3_stmt* next;
  sqlite3_prepare_v2(g_db, "SELECT pos, data, k1 FROM rec WHERE k1 >= x'' ORDER BY k1, pos LIMIT 1", -1, &first, nullptr);
  sqlite3_prepare_v2(g_db, "SELECT pos, data, k1 FROM rec WHERE (k1, pos) > (?1, ?2) ORDER BY k1, pos LIMIT 1", -1, &next, nullptr);
  int64_t n = 0;
  for (auto _ : state) {
    std::string k;
    int64_t pos = 0;
    sqlite3_stmt* s = first;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++n;
      pos = sqlite3_column_int64(s, 0);
      k.assign(static_cast<const char*>(sqlite3_column_blob(s, 2)), size_t(sqlite3_column_bytes(s, 2)));
      benchmark::DoNotOptimize(sqlite3_column_blob(s, 1));
      sqlite3_reset(s);
      s = next;
      sqlite3_bind_blob(s, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(s, 2, pos);
    }
    sqlite3_reset(s);
  }
  sqlite3_finalize(first);
  sqlite3_finalize(next);
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_GetNextScan_RawSqlite)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Stat of the loaded file: definition, record count and the number
// of values of each key.
static void BM_Stat100k_Server(benchmark::State& state) {
  load_server_file();
  for (auto _ : state) {
    uint16_t len = 667;
    if (g_file.call(rm::kOpStat, 0, len) != 0) state.SkipWithError("stat failed");
    uint32_t count = uint32_t(g_file.data[6]) | uint32_t(g_file.data[7]) << 8 | uint32_t(g_file.data[8]) << 16 |
                     uint32_t(g_file.data[9]) << 24;
    if (count != uint32_t(kRecords)) state.SkipWithError("wrong record count");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Stat100k_Server)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_RoundTrip_ServerVersion(benchmark::State& state) {
  uint8_t pos[128] = {}, key[255] = {}, data[8];
  for (auto _ : state) {
    uint16_t len = sizeof data;
    if (g_conn->call(rm::kOpVersion, pos, data, len, key, 0) != 0) state.SkipWithError("version failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTrip_ServerVersion)->MinTime(1.0)->UseRealTime();

static void BM_RoundTrip_ServerGetEqual(benchmark::State& state) {
  load_server_file();
  std::string r = record(4242);
  for (auto _ : state) {
    memcpy(g_file.key, r.data(), 10);
    uint16_t len = sizeof g_file.data;
    if (g_file.call(rm::kOpGetEqual, 0, len) != 0) state.SkipWithError("get equal failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTrip_ServerGetEqual)->MinTime(1.0)->UseRealTime();

namespace {

// A bare echo server in its own process: reads a request of the size a
// record-manager request has and answers one of the size of its reply.
std::string g_echo_sock;
pid_t g_echo_pid = 0;

void run_echo() {
  int l = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  strncpy(a.sun_path, g_echo_sock.c_str(), sizeof a.sun_path - 1);
  unlink(g_echo_sock.c_str());
  bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(l, 4);
  uint8_t buf[rm::wire::kReqFixed + 64];
  for (;;) {
    int c = accept(l, nullptr, nullptr);
    if (c < 0) _exit(0);
    for (bool open = true; open;) {
      size_t got = 0;
      while (open && got < size_t(rm::wire::kReqFixed)) {
        ssize_t r = recv(c, buf + got, size_t(rm::wire::kReqFixed) - got, 0);
        if (r <= 0) open = false;
        else got += size_t(r);
      }
      if (open && send(c, buf, size_t(rm::wire::kRepFixed) + 5, MSG_NOSIGNAL) <= 0) open = false;
    }
    close(c);
  }
}

}  // namespace

static void BM_RoundTrip_BareEcho(benchmark::State& state) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  strncpy(a.sun_path, g_echo_sock.c_str(), sizeof a.sun_path - 1);
  for (int i = 0; i < 100 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0; ++i) usleep(10000);
  uint8_t req[rm::wire::kReqFixed] = {};
  uint8_t rep[rm::wire::kRepFixed + 5];
  for (auto _ : state) {
    send(fd, req, sizeof req, MSG_NOSIGNAL);
    size_t got = 0;
    while (got < sizeof rep) {
      ssize_t r = recv(fd, rep + got, sizeof rep - got, 0);
      if (r <= 0) break;
      got += size_t(r);
    }
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTrip_BareEcho)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/rmbench-XXXXXX";
  g_dir = mkdtemp(tmpl);
  g_sock = g_dir + "/btrieve.sock";
  g_echo_sock = g_dir + "/echo.sock";
  g_echo_pid = fork();
  if (g_echo_pid == 0) run_echo();
  if (g_echo_pid < 0) {
    fprintf(stderr, "bench_recman: cannot start the echo server\n");
    return 1;
  }
  if (!start_server()) {
    fprintf(stderr, "bench_recman: the record manager did not start\n");
    return 1;
  }
  rm::Connection conn(g_sock);
  g_conn = &conn;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  uint8_t pos[128] = {}, key[255] = {}, data[8];
  uint16_t len = 0;
  conn.call(rm::kOpStop, pos, data, len, key, 0);
  if (g_db) sqlite3_close(g_db);
  kill(g_echo_pid, SIGTERM);
  waitpid(g_echo_pid, nullptr, 0);
  // The server removes its socket just after it answers Stop.
  for (int i = 0; i < 200 && access(g_sock.c_str(), F_OK) == 0; ++i) usleep(5000);
  for (const char* n : {"/ins.db", "/raw.db", "/read.db", "/echo.sock", "/btrieve.sock.lock", "/btrieve.sock"})
    unlink((g_dir + n).c_str());
  rmdir(g_dir.c_str());
  return 0;
}
