// The engine: record-manager files as SQLite databases.
//
// A file holds the table rec (position, version, record, one column per
// key with the encoded key), one index per key column, the file's
// definition (rmmeta, rmseg) and the tables of the multi-file commit
// (rmundo, rmtxref, rmtxmark), and the counts Stat reports (rmcount).
// Journal mode is the rollback journal, so a closed file is one
// self-contained file.
//
// Between work stations (several servers on one file): SQLite's own locks
// keep each write atomic; record locks and exclusive opens are
// open-file-description locks on the database file at offsets far above
// anything SQLite touches, so they vanish with the process that held them.
//
// Transactions: each file written in a transaction has its own SQLite
// transaction. At End the files other than the first one written (the
// coordinator) commit first, each keeping the before-images of what it
// changed (rmundo) and the coordinator's path (rmtxref); then the
// coordinator commits with the transaction's mark (rmtxmark): that commit
// is the point of no return. A file found with before-images of a
// transaction whose owner is gone (its lock byte free) is settled when
// opened: kept when the coordinator holds the mark, rolled back otherwise.
#include "recman/engine.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <malloc.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/dosfs.h"
#include "recman/iohook.h"
#include "recman/keys.h"
#include "recman/settle.h"
#include "recman/snapshot.h"
#include "recman/wire.h"

// The engine checks its own state (cursors, locks, transactions, read
// transactions) in debug and sanitizer builds: a broken invariant stops
// the server with the condition instead of going on to damage a file.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(TLV4_STATE_CHECKS)
#define RM_CHECKS 1
#define RM_ASSERT(...) ((__VA_ARGS__) ? (void)0 : rm::state_broken(#__VA_ARGS__, __FILE__, __LINE__))
#else
#define RM_CHECKS 0
#define RM_ASSERT(...) ((void)0)
#endif

namespace rm {

[[noreturn, maybe_unused]] void state_broken(const char* what, const char* file, int line) {
  fprintf(stderr, "record manager: %s:%d: state check failed: %s\n", file, line, what);
  abort();
}

namespace {

using wire::get16;
using wire::get32;
using wire::put16;
using wire::put32;

constexpr off_t kExclusiveByte = off_t(0x7F00000000LL);     // opens
constexpr off_t kRecordLockBase = off_t(0x7F00000100LL);    // + position
constexpr off_t kTxnLockBase = off_t(0x7E00000000LL);       // + slot
constexpr int kLockWaitMs = 10000;  // longest wait of a wait lock
constexpr int kBusyMs = 3000;       // longest wait for another station's write
// How long SQLite's busy handler waits in place (holding the server's
// lock) before the request is handed back to wait outside and try again;
// a commit waits longer: it holds the lock that keeps new readers out
// (which it would give up by starting again), and the reads it waits for
// end within a few milliseconds (kReadHold).
constexpr int kBusyInlineMs = 2;
constexpr int kCommitInlineMs = 50;
// Memory: each connection to a file keeps at most this much of it in its
// own cache (the file is read through a memory-mapped window instead,
// whose pages are the system's file cache, shared and given back under
// pressure); a write transaction may hold up to kSpillPages changed pages
// before SQLite writes some out early. The window is sized from the file
// (kWindowMin, twice the file, at most kWindowMax) and grows with it.
constexpr int kCacheKiB = 2048;
constexpr int kSpillPages = 8192;
constexpr int64_t kWindowMin = int64_t(256) << 20;
constexpr int64_t kWindowMax = int64_t(2047) << 20;  // SQLite's own limit
// The internal status of a request that met another station's write lock
// where it can be tried again from its start (see call()).
constexpr int16_t kStatusBusy = -32001;
constexpr uint32_t kMaxPosition = 0xFFFFFFF0u;
// Reads of a burst share one read transaction for at most this long: it
// saves taking and dropping SQLite's shared lock at every request. Another
// station's commit waits for it to end (a write ends it at once here).
constexpr auto kReadHold = std::chrono::milliseconds(2);

// ---------------------------------------------------------------- locks

bool ofd_lock(int fd, off_t at, short type) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

void sleep_ms(int ms) {
  timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// One database file as this server knows it, shared by every client of
// the server: the descriptor that carries the cross-station locks (kept
// until the last connection to the file is closed, so that closing it
// never drops SQLite's own locks), the opens and the record locks held.
struct Inode {
  dev_t dev = 0;
  ino_t ino = 0;
  int fd = -1;
  int refs = 0;        // FileDb objects on it
  int opens = 0;       // open position blocks on it
  int waiters = 0;     // requests waiting (outside the engine) for a lock byte of fd
  bool exclusive = false;
  // The lock on kExclusiveByte that says this station uses the file:
  // shared while any position block or transaction of the server has it,
  // exclusive for an exclusive open.
  short open_lock = F_UNLCK;
  std::map<uint32_t, std::map<int, int>> locks;  // position -> cursor -> count
};

// ----------------------------------------------------------- statements

struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
};

int exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

int16_t sqlite_status(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK: case SQLITE_DONE: case SQLITE_ROW: return kStatusOk;
    case SQLITE_CONSTRAINT: return kStatusDuplicateKey;
    case SQLITE_BUSY: case SQLITE_LOCKED: return kStatusBusy;
    case SQLITE_FULL: return kStatusDiskFull;
    case SQLITE_READONLY: case SQLITE_PERM: return kStatusAccessDenied;
    case SQLITE_NOTADB: return kStatusNotOurs;
    default: return kStatusIoError;
  }
}

// A failed write's status: a file-size limit (EFBIG, the server ignores
// SIGXFSZ) or a full disk is 18, as SQLite's own "full".
int16_t db_status(sqlite3* db, int rc) {
  int16_t st = sqlite_status(rc);
  if (st == kStatusIoError) {
    int e = sqlite3_system_errno(db);
    if (e == EFBIG || e == ENOSPC || e == EDQUOT) return kStatusDiskFull;
  }
  return st;
}

std::string be64(uint64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[size_t(i)] = char(v >> (56 - 8 * i));
  return s;
}

// ------------------------------------------------------------ file db

// One client's connection to one file, with the file's definition.
struct FileDb {
  EngineState* engine = nullptr;
  Inode* inode = nullptr;
  std::string path;
  sqlite3* db = nullptr;
  bool read_only_conn = false;
  int users = 0;          // position blocks of the client on it
  bool in_txn = false;    // a SQLite transaction of the client's transaction
  bool coordinator = false;
  int schema = -1;        // schema version the definition was read at
  bool counted = false;   // the file keeps its counts (rmcount)
  bool read_open = false; // a read transaction held across requests
  std::chrono::steady_clock::time_point read_since;
  std::chrono::steady_clock::time_point busy_since;  // waiting for a lock
  int busy_budget_ms = kBusyInlineMs;  // see on_busy
  // Kept in memory while the file is in a transaction of its client (the
  // file's own write lock held throughout), written or dropped at its end:
  // the next record position, the changes of the counts (rmcount), and
  // per key with duplicates the values known to be held (so an insert of
  // a value already there needs no look-up for the count of values).
  uint64_t next_pos = 0;  // 0: not known
  int64_t window = 0;     // the memory-mapped window (see size_window)
  std::vector<int64_t> pending_counts;
  std::vector<std::unordered_set<std::string>> known_values;
  void forget_transaction_state() {
    next_pos = 0;
    pending_counts.clear();
    known_values.clear();
  }

  uint16_t record_length = 0, page_size = 0, file_flags = 0, prealloc = 0;
  std::vector<Key> keys;
  Collation acs;
  std::string acs_raw;    // the collating sequence as created (265 bytes)
  std::map<std::string, sqlite3_stmt*> cache;

  ~FileDb() {
    for (auto& [k, s] : cache) sqlite3_finalize(s);
    for (sqlite3_stmt* s : fast) sqlite3_finalize(s);
    if (db) sqlite3_close_v2(db);
  }
  bool variable() const { return file_flags & 1; }

  sqlite3_stmt* stmt(const std::string& sql) {
    auto it = cache.find(sql);
    if (it != cache.end()) {
      sqlite3_reset(it->second);
      sqlite3_clear_bindings(it->second);
      return it->second;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      return nullptr;
    cache[sql] = s;
    return s;
  }
  // The same for statements whose text is a constant: found by its
  // address (and checked by its text) without building a string.
  std::vector<std::pair<const char*, sqlite3_stmt*>> fixed;
  sqlite3_stmt* stmt(const char* sql) {
    for (auto& [text, q] : fixed)
      if (text == sql && strcmp(text, sql) == 0) {
        sqlite3_reset(q);
        sqlite3_clear_bindings(q);
        return q;
      }
    sqlite3_stmt* q = stmt(std::string(sql));
    if (q) fixed.emplace_back(sql, q);
    return q;
  }
  void forget_statements() {
    fixed.clear();  // the statements themselves are in the cache
    for (auto& [k, s] : cache) sqlite3_finalize(s);
    cache.clear();
    for (sqlite3_stmt*& s : fast) {
      sqlite3_finalize(s);
      s = nullptr;
    }
  }
  // The statements of the busiest requests, by key and kind, without
  // building their text again.
  std::vector<sqlite3_stmt*> fast;
  template <typename MakeSql>
  sqlite3_stmt* quick(int key, int kind, MakeSql make_sql) {
    size_t i = size_t(key + 1) * 16 + size_t(kind);
    if (i >= fast.size()) fast.resize(i + 1, nullptr);
    if (sqlite3_stmt* q = fast[i]) {
      sqlite3_reset(q);
      sqlite3_clear_bindings(q);
      return q;
    }
    std::string sql = make_sql();
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &q, nullptr) != SQLITE_OK)
      return nullptr;
    fast[i] = q;
    return q;
  }
  std::string col(int key) const { return "c" + std::to_string(keys[size_t(key)].column); }
  std::string key_columns() const {
    std::string s;
    for (const Key& k : keys) s += ",c" + std::to_string(k.column);
    return s;
  }
};

// The busy handler of every file connection (after EngineState below).
int on_busy(void* arg, int count);

// For a step that cannot be begun again from the start of its request
// (taking back a transaction's part): SQLite's busy handler waits in place
// for up to kBusyMs.
struct LongBusyWait {
  FileDb& f;
  int before;
  explicit LongBusyWait(FileDb& file) : f(file), before(file.busy_budget_ms) { f.busy_budget_ms = kBusyMs; }
  ~LongBusyWait() { f.busy_budget_ms = before; }
  LongBusyWait(const LongBusyWait&) = delete;
  LongBusyWait& operator=(const LongBusyWait&) = delete;
};

int current_schema(FileDb& f) {
  sqlite3_stmt* s = f.stmt("PRAGMA schema_version");
  if (!s || sqlite3_step(s) != SQLITE_ROW) return -1;
  int v = sqlite3_column_int(s, 0);
  sqlite3_reset(s);
  return v;
}

// Sizes the memory-mapped window of a connection from its file: twice the
// file (room to grow), kWindowMin at least, within kWindowMax and a
// fraction of the address space the process may use.
void size_window(FileDb& f) {
  struct stat st;
  if (fstat(f.inode->fd, &st) != 0) return;
  int64_t want = std::max<int64_t>(kWindowMin, int64_t(st.st_size) * 2);
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) want = std::min<int64_t>(want, int64_t(as.rlim_cur / 8));
  want = std::min(want, kWindowMax);
  if (want <= f.window) return;
  std::string sql = "PRAGMA mmap_size = " + std::to_string(want);
  if (exec(f.db, sql.c_str()) == SQLITE_OK) f.window = want;
}

// After a write transaction: a window the file has outgrown half of grows.
void window_after_write(FileDb& f) {
  struct stat st;
  if (f.window < kWindowMax && fstat(f.inode->fd, &st) == 0 && int64_t(st.st_size) * 2 > f.window) size_window(f);
}

// ------------------------------------------------------------- counts
//
// rmcount holds what Stat reports without counting it there: the number
// of records (k = -1) and the number of values of each key (k = the key's
// column: for a unique key the records in its index, for a key with
// duplicates its distinct values). Every write changes it in the same
// SQLite transaction as the records, so a failed operation, an Abort, the
// undo of a multi-file commit and a crash take both back together. A file
// made before it was kept gets it (counted once) when it is opened; until
// then Stat counts.

constexpr int64_t kRecordsCount = -1;

// The file's keys as its tables hold them.
std::vector<KeyColumn> key_columns_of(const FileDb& f) {
  std::vector<KeyColumn> out;
  for (const Key& k : f.keys) out.push_back({k.column, k.duplicates()});
  return out;
}

// The query that counts the values of key `key` from the records.
std::string key_count_query(const FileDb& f, size_t key) {
  return key_count_query(KeyColumn{f.keys[key].column, f.keys[key].duplicates()});
}

std::string recount_sql(const FileDb& f) { return recount_sql(key_columns_of(f)); }

// Reads the file's definition (rmmeta, rmseg). Status 30 for a
// database that is not a record-manager file.
int16_t load_spec(FileDb& f) {
  f.forget_statements();
  f.keys.clear();
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(f.db, "SELECT k, v FROM rmmeta", -1, &s, nullptr) != SQLITE_OK) {
    int rc = sqlite3_errcode(f.db);
    sqlite3_finalize(s);
    return rc == SQLITE_BUSY ? kStatusBusy : kStatusNotOurs;
  }
  bool magic = false;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    std::string_view k(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    if (k == "magic") {
      const unsigned char* v = sqlite3_column_text(s, 1);
      magic = v && std::string_view(reinterpret_cast<const char*>(v)) == kFileMagic;
    } else if (k == "record_length") {
      f.record_length = uint16_t(sqlite3_column_int(s, 1));
    } else if (k == "page_size") {
      f.page_size = uint16_t(sqlite3_column_int(s, 1));
    } else if (k == "file_flags") {
      f.file_flags = uint16_t(sqlite3_column_int(s, 1));
    } else if (k == "preallocation") {
      f.prealloc = uint16_t(sqlite3_column_int(s, 1));
    } else if (k == "collation") {
      const void* b = sqlite3_column_blob(s, 1);
      int n = sqlite3_column_bytes(s, 1);
      f.acs_raw.assign(static_cast<const char*>(b), size_t(n));
    }
  }
  sqlite3_finalize(s);
  if (rc == SQLITE_BUSY) return kStatusBusy;
  if (rc != SQLITE_DONE || !magic) return kStatusNotOurs;
  f.acs.clear();
  if (f.acs_raw.size() == kCollatingSequenceSize) f.acs.assign(f.acs_raw.begin() + 9, f.acs_raw.end());
  if (sqlite3_prepare_v2(f.db,
                         "SELECT keyno, pos, len, flags, type, nullv, col FROM rmseg ORDER BY keyno, segno",
                         -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return kStatusNotOurs;
  }
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    size_t keyno = size_t(sqlite3_column_int(s, 0));
    if (keyno >= f.keys.size()) f.keys.resize(keyno + 1);
    Segment g;
    g.position = uint16_t(sqlite3_column_int(s, 1));
    g.length = uint16_t(sqlite3_column_int(s, 2));
    g.flags = uint16_t(sqlite3_column_int(s, 3));
    g.type = uint8_t(sqlite3_column_int(s, 4));
    g.null_value = uint8_t(sqlite3_column_int(s, 5));
    f.keys[keyno].segments.push_back(g);
    f.keys[keyno].column = sqlite3_column_int(s, 6);
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return kStatusNotOurs;
  for (const Key& k : f.keys)
    if (k.segments.empty()) return kStatusNotOurs;
  f.counted = has_counts(f.db);
  f.schema = current_schema(f);
  return kStatusOk;
}

// Re-reads the definition when another station changed it (an index
// added or dropped).
int16_t refresh_spec(FileDb& f) {
  int v = current_schema(f);
  if (v < 0) return kStatusBusy;
  if (v == f.schema) return kStatusOk;
  return load_spec(f);
}

// ------------------------------------------------------------- cursors

struct Cursor {
  uint32_t id = 0;
  int client = 0;
  FileDb* file = nullptr;
  int mode = 0;
  bool has_record = false;   // a current record (Update, Delete, Get Position)
  bool has_place = false;    // a place in an index or in physical order
  uint32_t pos = 0;
  int64_t ver = 0;
  int path = -1;             // key whose entry `entry` is (-1: none)
  bool entry_null = false;
  std::string entry;
  uint32_t single_lock = 0;
  std::set<uint32_t> multi_locks;
};

struct Txn {
  bool active = false;
  uint64_t id = 0;
  std::vector<FileDb*> files;  // in the order first written
  // How far End has come (it waits, outside the engine, for a file that
  // another station is reading and goes on from there).
  size_t committed = 1;        // files after the coordinator committed so far
  bool marked = false;         // the coordinator's mark written (not yet committed)
  // A write that failed so that SQLite took back a file's whole part (a
  // full disk, an I/O error): every later request of the transaction and
  // End answer this status; End takes the rest back.
  int16_t broken = kStatusOk;
};

// One record read ahead for a client, with the place it gives the cursor.
struct Ahead {
  uint32_t pos = 0;
  int64_t ver = 0;
  bool entry_null = false;
  std::string entry;
};

struct Client {
  std::map<Inode*, std::unique_ptr<FileDb>> files;
  Txn txn;
  // Since when the request being carried out has waited (see request_wait).
  std::optional<std::chrono::steady_clock::time_point> waiting_since;
  std::optional<std::pair<dev_t, ino_t>> waits_on;  // the inode of a kLockElsewhere wait
  uint32_t ahead_cursor = 0;   // the cursor of the last read-ahead
  int ahead_path = -1;
  std::vector<Ahead> ahead;
};

// A record as read.
struct Row {
  uint32_t pos = 0;
  int64_t ver = 0;
  std::string data;
  bool entry_null = true;
  std::string entry;
  // Every key's entry (current_row): empty and null when not in the index.
  std::vector<std::string> entries;
  std::vector<bool> nulls;
};

uint64_t random64() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) != sizeof v) v = uint64_t(time(nullptr)) ^ (uint64_t(getpid()) << 32);
  return v;
}

std::string trim_path(const uint8_t* key) {
  size_t n = 0;
  while (n < kKeyBufferLength && key[n]) ++n;
  std::string s(reinterpret_cast<const char*>(key), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

}  // namespace

// -------------------------------------------------------------- paths

std::string host_path(const std::string& given, const std::string& cwd) {
  // The DOS form goes through the platform's drive map; a relative path is
  // the client's, not the server's.
  std::string p = given;
  bool has_drive = p.size() >= 2 && p[1] == ':';
  bool absolute = !p.empty() && (p[0] == '/' || p[0] == '\\');
  if (!has_drive && !absolute && !cwd.empty()) p = cwd + "/" + p;
  return plat::host_path(p);
}

// --------------------------------------------------------------- state

struct EngineState {
  EngineLimits limits;
  uint64_t nonce = random64();
  uint32_t next_cursor = 1;
  int read_holds = 0;
  std::map<std::pair<dev_t, ino_t>, std::unique_ptr<Inode>> inodes;
  std::map<uint32_t, Cursor> cursors;
  std::map<int, Client> clients;
  std::map<int, pid_t> pids;  // the process behind each client
  Row row_;                   // the record a read found

  // Relative paths are the client's: resolved against its directory.
  std::string client_cwd(int client) {
    auto it = pids.find(client);
    if (it == pids.end()) return "";
    char buf[4096];
    std::string link = "/proc/" + std::to_string(it->second) + "/cwd";
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return "";
    return std::string(buf, size_t(n));
  }

  // ---- inodes and file connections

  Inode* inode_for(const struct stat& st) {
    auto it = inodes.find({st.st_dev, st.st_ino});
    return it == inodes.end() ? nullptr : it->second.get();
  }

  void release_file(Client& cl, FileDb* f) {
    if (f->users > 0 || f->in_txn) return;
    Inode* in = f->inode;
    int cached = 0, highest = 0;
    sqlite3_db_status(f->db, SQLITE_DBSTATUS_CACHE_USED, &cached, &highest, 0);
    cl.files.erase(in);  // closes the connection first
    --in->refs;
    forget_inode_if_unused(in);
    // The memory of a closed file goes back to the system, not only to
    // the allocator.
    if (cached > (1 << 20)) malloc_trim(0);
  }

  // Sets the open lock to what the inode's users need (see Inode).
  // Downgrading and releasing always succeed; false when another station
  // holds a lock that the one wanted conflicts with.
  bool update_open_lock(Inode* in) {
    short want = in->exclusive ? F_WRLCK : (in->opens > 0 || in->refs > 0 ? F_RDLCK : F_UNLCK);
    if (want == in->open_lock) return true;
    if (!ofd_lock(in->fd, kExclusiveByte, want)) return false;
    in->open_lock = want;
    return true;
  }

  // The inode goes when nothing of this server uses it any more.
  void forget_inode_if_unused(Inode* in) {
    if (in->refs > 0 || in->opens > 0 || in->waiters > 0) {
      update_open_lock(in);
      return;
    }
    close_data_fd(in->fd);
    inodes.erase({in->dev, in->ino});
  }

  // ---- descriptors of data files
  //
  // SQLite's locks are the process's fcntl locks, which a close of any
  // descriptor of the file drops. The engine closes a descriptor of its
  // own only when no connection of its own uses the file; while a copy
  // (Snapshot) holds files on another thread, the descriptors wait until
  // it is done. Their own locks go at once.
  int copies_running = 0;
  std::vector<int> closing_later;

  void close_data_fd(int fd) {
    struct flock fl{};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fcntl(fd, F_OFD_SETLK, &fl);  // the whole file
    if (copies_running > 0) closing_later.push_back(fd);
    else close(fd);
  }

  // A descriptor of a file that no station has open, holding the file's
  // open lock exclusively (so none can open it until it is closed), or -1.
  // The file must not be one this server has open.
  int lock_out_stations(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (ofd_lock(fd, kExclusiveByte, F_WRLCK)) return fd;
    close_data_fd(fd);
    return -1;
  }

  bool free_of_other_stations(const std::string& path) {
    int fd = lock_out_stations(path);
    if (fd < 0) return false;
    close_data_fd(fd);
    return true;
  }

  void copy_ended() {
    if (--copies_running > 0) return;
    for (int fd : closing_later) close(fd);
    closing_later.clear();
  }

  int open_files() const {
    int n = 0;
    for (auto& [k, in] : inodes) n += in->opens > 0;
    return n;
  }

  // ---- locks

  bool locked_by_other(Inode* in, uint32_t pos, int client) {
    auto it = in->locks.find(pos);
    if (it != in->locks.end()) {
      for (auto& [cur, n] : it->second)
        if (cursors.count(uint32_t(cur)) && cursors[uint32_t(cur)].client != client) return true;
      return false;  // held by this client: this server has the byte
    }
    if (!ofd_lock(in->fd, kRecordLockBase + pos, F_WRLCK)) return true;
    ofd_lock(in->fd, kRecordLockBase + pos, F_UNLCK);
    return false;
  }

  int16_t acquire(Cursor& c, uint32_t pos, bool wait) {
    Inode* in = c.file->inode;
    auto it = in->locks.find(pos);
    bool other_here = false;
    if (it != in->locks.end())
      for (auto& [cur, n] : it->second)
        if (cursors.count(uint32_t(cur)) && cursors[uint32_t(cur)].client != c.client) other_here = true;
    if (!other_here && (it != in->locks.end() || ofd_lock(in->fd, kRecordLockBase + pos, F_WRLCK))) {
      in->locks[pos][int(c.id)]++;
      return kStatusOk;
    }
    if (!wait) return kStatusRecordInUse;
    if (other_here) return request_wait(Wait::kLockHere, kStatusRecordInUse);
    return request_wait(Wait::kLockElsewhere, kStatusRecordInUse, in, kRecordLockBase + pos);
  }

  // ---- waits (see Call::hand_back_waits)

  Client* client_ = nullptr;  // the request being carried out
  Call* call_ = nullptr;

  // Asks the caller to wait and send the request again, or gives the
  // final status once the request has waited as long as it may.
  int16_t request_wait(Wait::Kind kind, int16_t final_status, Inode* in = nullptr, off_t offset = 0) {
    auto now = std::chrono::steady_clock::now();
    if (!client_->waiting_since) client_->waiting_since = now;
    auto limit = std::chrono::milliseconds(kind == Wait::kBusy ? kBusyMs : kLockWaitMs);
    auto until = *client_->waiting_since + limit;
    if (now >= until) return final_status;
    Wait& w = call_->wait;
    w.kind = kind;
    w.until = until;
    w.fd = -1;
    if (in) {
      w.fd = in->fd;
      w.offset = offset;
      in->waiters++;
      client_->waits_on = {in->dev, in->ino};
    }
    return kStatusWaiting;
  }

  void wait_over(int client, Call& c) {
    Wait w = c.wait;
    c.wait = Wait{};
    auto cl = clients.find(client);
    if (w.kind != Wait::kLockElsewhere || cl == clients.end() || !cl->second.waits_on) return;
    auto it = inodes.find(*cl->second.waits_on);
    cl->second.waits_on.reset();
    if (it == inodes.end()) return;
    Inode* in = it->second.get();
    // A byte that came free is now held by this server's descriptor: it is
    // let go again unless a request of this server took it meanwhile (the
    // request sent again takes it as any other).
    if (w.offset >= kRecordLockBase && !in->locks.count(uint32_t(w.offset - kRecordLockBase)))
      ofd_lock(in->fd, w.offset, F_UNLCK);
    in->waiters--;
    forget_inode_if_unused(in);
  }

  void release(Cursor& c, uint32_t pos) {
    Inode* in = c.file->inode;
    auto it = in->locks.find(pos);
    if (it == in->locks.end()) return;
    auto h = it->second.find(int(c.id));
    if (h == it->second.end()) return;
    RM_ASSERT(h->second > 0);
    if (--h->second == 0) it->second.erase(h);
    if (it->second.empty()) {
      in->locks.erase(it);
      ofd_lock(in->fd, kRecordLockBase + pos, F_UNLCK);
    }
  }

  void release_single(Cursor& c) {
    if (c.single_lock) release(c, c.single_lock);
    c.single_lock = 0;
  }

  void release_all_locks(Cursor& c) {
    release_single(c);
    for (uint32_t p : c.multi_locks) release(c, p);
    c.multi_locks.clear();
  }

  // Takes the lock that the operation's bias asks for on a record just
  // found. 0 or 84.
  int16_t lock_for_bias(Cursor& c, int bias, uint32_t pos) {
    if (bias == 0) return kStatusOk;
    bool multiple = bias >= kBiasMultipleWait;
    bool wait = bias == kBiasSingleWait || bias == kBiasMultipleWait;
    if (!multiple) {
      if (c.single_lock == pos) return kStatusOk;
      int16_t st = acquire(c, pos, wait);
      if (st) return st;
      release_single(c);
      c.single_lock = pos;
      return kStatusOk;
    }
    if (c.multi_locks.count(pos)) return kStatusOk;
    int16_t st = acquire(c, pos, wait);
    if (st) return st;
    c.multi_locks.insert(pos);
    return kStatusOk;
  }

  // ---- writes

  // ---- read transactions held across a burst of reads

  // Begins a read transaction on f unless one is open (or a write);
  // whether it began one.
  bool begin_read(FileDb& f) {
    if (f.in_txn || f.read_open) return false;
    sqlite3_stmt* b = f.stmt("BEGIN");
    if (!b || sqlite3_step(b) != SQLITE_DONE) {
      if (b) sqlite3_reset(b);
      return false;
    }
    sqlite3_reset(b);
    f.read_open = true;
    f.read_since = std::chrono::steady_clock::now();
    ++read_holds;
    return true;
  }

  void end_read(FileDb& f) {
    if (!f.read_open) return;
    RM_ASSERT(!f.in_txn && read_holds > 0);
    sqlite3_stmt* c = f.stmt("COMMIT");
    int rc = c ? sqlite3_step(c) : SQLITE_ERROR;
    if (c) sqlite3_reset(c);
    if (rc != SQLITE_DONE) exec(f.db, "ROLLBACK");
    f.read_open = false;
    --read_holds;
  }

  // Every held read transaction of this server but the one of `keep`.
  void end_reads_except(FileDb& keep) {
    for (auto& [id, cl] : clients)
      for (auto& [in, f] : cl.files)
        if (f.get() != &keep) end_read(*f);
  }

  void end_reads_on(Inode* in) {
    for (auto& [id, cl] : clients) {
      auto it = cl.files.find(in);
      if (it != cl.files.end()) end_read(*it->second);
    }
  }

  // Ends the read transactions of one client's files; whether it held any.
  bool end_client_reads(int client) {
    auto it = clients.find(client);
    if (it == clients.end()) return false;
    bool any = false;
    for (auto& [in, f] : it->second.files) {
      any = any || f->read_open;
      end_read(*f);
    }
    return any;
  }

  bool client_holds_reads(int client) {
    if (read_holds == 0) return false;
    auto it = clients.find(client);
    if (it == clients.end()) return false;
    for (auto& [in, f] : it->second.files)
      if (f->read_open) return true;
    return false;
  }

  // Ends the read transactions held longer than kReadHold; whether any
  // is left.
  bool expire_reads() {
    auto now = std::chrono::steady_clock::now();
    for (auto& [id, cl] : clients)
      for (auto& [in, f] : cl.files)
        if (f->read_open && now - f->read_since >= kReadHold) end_read(*f);
    return read_holds > 0;
  }

  // Runs a cached statement without results.
  static int16_t run(FileDb& f, const char* sql) {
    sqlite3_stmt* s = f.stmt(sql);
    if (!s) return kStatusIoError;
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE ? int16_t(kStatusOk) : db_status(f.db, rc);
  }

  // Starts a write on a file: inside the client's transaction the file
  // joins it (its own SQLite transaction, kept until End or Abort),
  // otherwise a SQLite transaction for this one operation.
  int16_t begin_write(Client& cl, FileDb& f) {
    end_reads_on(f.inode);
    if (cl.txn.active) {
      if (cl.txn.broken) return cl.txn.broken;
      if (!f.in_txn) {
        int rc = exec(f.db, "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) return db_status(f.db, rc);
        int16_t st = refresh_spec(f);
        if (st == kStatusOk) st = settle_in_write(f);
        // The byte that says the transaction's owner runs (see settle_in_write).
        off_t at = txn_lock_at(txn_slot(cl.txn.id));
        if (st == kStatusOk && !ofd_lock(f.inode->fd, at, F_WRLCK)) st = kStatusBusy;
        if (st) {
          exec(f.db, "ROLLBACK");
          return st;
        }
        RM_ASSERT(!f.read_open);
        f.in_txn = true;
        f.coordinator = cl.txn.files.empty();
        cl.txn.files.push_back(&f);
        if (!f.coordinator) {
          FileDb* coord = cl.txn.files.front();
          sqlite3_stmt* s = f.stmt("INSERT OR REPLACE INTO rmtxref(t, coord, slot) VALUES(?, ?, ?)");
          if (!s) return kStatusIoError;
          sqlite3_bind_int64(s, 1, int64_t(cl.txn.id));
          sqlite3_bind_text(s, 2, coord->path.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int64(s, 3, txn_slot(cl.txn.id));
          rc = sqlite3_step(s);
          sqlite3_reset(s);
          if (rc != SQLITE_DONE) return end_write(cl, f, db_status(f.db, rc));
        }
      }
      // No savepoint for the request: each of Insert, Update and Delete
      // changes the file with one statement (their before-images and
      // position numbers do no harm left behind by a failed one).
      return kStatusOk;
    }
    sqlite3_stmt* b = f.stmt("BEGIN IMMEDIATE");
    int rc = b ? sqlite3_step(b) : SQLITE_ERROR;
    if (b) sqlite3_reset(b);
    if (rc != SQLITE_DONE) return db_status(f.db, rc);
    int16_t st = refresh_spec(f);
    if (st == kStatusOk) st = settle_in_write(f);
    if (st) exec(f.db, "ROLLBACK");
    return st;
  }

  int16_t end_write(Client& cl, FileDb& f, int16_t status) {
    if (cl.txn.active) {
      if (status) f.next_pos = 0;
      // A failure after which SQLite keeps no transaction on the file: its
      // part is gone, so the whole transaction can only be taken back.
      if (status && f.in_txn && sqlite3_get_autocommit(f.db)) cl.txn.broken = status;
      return status;
    }
    if (status) {
      exec(f.db, "ROLLBACK");
      f.pending_counts.clear();
      return status;
    }
    if (int16_t st = flush_counts(f)) {
      exec(f.db, "ROLLBACK");
      return st;
    }
    sqlite3_stmt* c = f.stmt("COMMIT");
    f.busy_budget_ms = kCommitInlineMs;
    int rc = c ? sqlite3_step(c) : SQLITE_ERROR;
    f.busy_budget_ms = kBusyInlineMs;
    if (c) sqlite3_reset(c);
    if (rc != SQLITE_DONE) {
      int16_t st = db_status(f.db, rc);
      exec(f.db, "ROLLBACK");
      return st;
    }
    window_after_write(f);
    return kStatusOk;
  }

  // Keeps the before-image of a record for the multi-file commit.
  int16_t save_before_image(Client& cl, FileDb& f, uint32_t pos, bool existed) {
    if (!cl.txn.active || f.coordinator) return kStatusOk;
    std::string sql;
    if (existed)
      sql = "INSERT OR IGNORE INTO rmundo(t, pos, existed, ver, data" + f.key_columns() +
            ") SELECT ?1, pos, 1, ver, data" + f.key_columns() + " FROM rec WHERE pos = ?2";
    else
      sql = "INSERT OR IGNORE INTO rmundo(t, pos, existed) VALUES(?1, ?2, 0)";
    sqlite3_stmt* s = f.stmt(sql);
    if (!s) return kStatusIoError;
    sqlite3_bind_int64(s, 1, int64_t(cl.txn.id));
    sqlite3_bind_int64(s, 2, pos);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE ? int16_t(kStatusOk) : db_status(f.db, rc);
  }

  // ---- counts (see rmcount above)

  // Adds deltas[0] to the record count and deltas[1 + i] to the count of
  // key i, in one statement.
  static int16_t add_counts(FileDb& f, const std::vector<int64_t>& deltas) {
    if (std::all_of(deltas.begin(), deltas.end(), [](int64_t d) { return d == 0; })) return kStatusOk;
    sqlite3_stmt* s = f.quick(-1, 11, [&f] {
      std::string cases = "CASE k WHEN -1 THEN ?1";
      for (size_t i = 0; i < f.keys.size(); ++i)
        cases += " WHEN " + std::to_string(f.keys[i].column) + " THEN ?" + std::to_string(i + 2);
      cases += " ELSE 0 END";
      return "UPDATE rmcount SET n = n + " + cases + " WHERE " + cases + " <> 0";
    });
    if (!s) return kStatusIoError;
    for (size_t i = 0; i < deltas.size(); ++i) sqlite3_bind_int64(s, int(i) + 1, deltas[i]);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE ? int16_t(kStatusOk) : db_status(f.db, rc);
  }

  // The value of a key an index entry holds: the entry without the
  // sequence that orders duplicates.
  static std::string_view entry_value(const Key& k, std::string_view e) {
    return k.duplicates() && e.size() >= 8 ? e.substr(0, e.size() - 8) : e;
  }

  // Whether a record other than `pos` holds value `v` of key `key` (one
  // with duplicates: a unique key's value is never held twice).
  // `adding`: the value is about to be held by `pos` too (the values known
  // to be held answer then; Update and Delete forget them, see
  // forget_known_values).
  static int16_t value_held_elsewhere(FileDb& f, int key, std::string_view v, uint32_t pos, bool adding, bool& held) {
    held = false;
    if (!f.keys[size_t(key)].duplicates()) return kStatusOk;
    std::unordered_set<std::string>* known = nullptr;
    if (f.in_txn && adding) {
      if (f.known_values.size() != f.keys.size()) f.known_values.assign(f.keys.size(), {});
      known = &f.known_values[size_t(key)];
      if (known->count(std::string(v))) {
        held = true;
        return kStatusOk;
      }
    }
    sqlite3_stmt* s = f.quick(key, 11, [&f, key] {
      std::string col = f.col(key);
      return "SELECT 1 FROM rec WHERE " + col + " >= ?1 AND " + col + " <= ?2 AND length(" + col +
             ") = ?3 AND pos <> ?4 LIMIT 1";
    });
    if (!s) return kStatusIoError;
    std::string lo(v), hi(v);
    lo.append(8, '\0');
    hi.append(8, '\xFF');
    sqlite3_bind_blob(s, 1, lo.data(), int(lo.size()), SQLITE_STATIC);
    sqlite3_bind_blob(s, 2, hi.data(), int(hi.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 3, int64_t(lo.size()));
    sqlite3_bind_int64(s, 4, pos);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return db_status(f.db, rc);
    held = rc == SQLITE_ROW;
    if (held && known && known->size() < kKnownValues) known->insert(std::string(v));
    return kStatusOk;
  }

  // How many held values per key the memory of a transaction keeps.
  static constexpr size_t kKnownValues = 100000;

  // After an insert in a transaction: its values are held now.
  static void now_held(FileDb& f, const std::vector<std::string>& entries, const std::vector<bool>& nulls) {
    if (!f.in_txn || f.known_values.size() != f.keys.size()) return;
    for (size_t i = 0; i < f.keys.size(); ++i)
      if (f.keys[i].duplicates() && !nulls[i] && f.known_values[i].size() < kKnownValues)
        f.known_values[i].insert(std::string(entry_value(f.keys[i], entries[i])));
  }

  // Counts the change of record `pos` in key `key` from entry `old` to
  // entry `now` (nullptr: not in the index).
  static int16_t count_key_change(FileDb& f, int key, const std::string* old, const std::string* now, uint32_t pos,
                                  int64_t& delta) {
    const Key& k = f.keys[size_t(key)];
    if (old && now && entry_value(k, *old) == entry_value(k, *now)) return kStatusOk;
    bool held = false;
    if (old) {
      if (int16_t st = value_held_elsewhere(f, key, entry_value(k, *old), pos, false, held)) return st;
      if (!held) --delta;
    }
    if (now) {
      if (int16_t st = value_held_elsewhere(f, key, entry_value(k, *now), pos, true, held)) return st;
      if (!held) ++delta;
    }
    return kStatusOk;
  }

  // What a record that comes, goes or changes does to the counts: `old`
  // and `now` are the entries of every key before and after (nullptr: no
  // record). Looked at before the change is made; kept (keep_counts) once
  // it is.
  static int16_t count_record_change(FileDb& f, uint32_t pos, const std::vector<std::string>* old,
                                     const std::vector<bool>* old_nulls, const std::vector<std::string>* now,
                                     const std::vector<bool>* now_nulls, std::vector<int64_t>& deltas) {
    deltas.clear();
    if (!f.counted) return kStatusOk;
    deltas.assign(f.keys.size() + 1, 0);
    if (!old || !now) deltas[0] = old ? -1 : 1;
    for (size_t i = 0; i < f.keys.size(); ++i) {
      const std::string* o = old && !(*old_nulls)[i] ? &(*old)[i] : nullptr;
      const std::string* n = now && !(*now_nulls)[i] ? &(*now)[i] : nullptr;
      if (int16_t st = count_key_change(f, int(i), o, n, pos, deltas[i + 1])) return st;
    }
    return kStatusOk;
  }

  // Keeps the changes of a change made in memory until the file's commit
  // (flush_counts).
  static void keep_counts(FileDb& f, const std::vector<int64_t>& deltas) {
    if (deltas.empty()) return;
    if (f.pending_counts.empty()) f.pending_counts.assign(deltas.size(), 0);
    for (size_t i = 0; i < deltas.size() && i < f.pending_counts.size(); ++i) f.pending_counts[i] += deltas[i];
  }

  // Writes the counts' changes kept in memory (just before a commit).
  static int16_t flush_counts(FileDb& f) {
    if (f.pending_counts.empty()) return kStatusOk;
    std::vector<int64_t> deltas = std::move(f.pending_counts);
    f.pending_counts.clear();
    return deltas.size() == f.keys.size() + 1 ? add_counts(f, deltas) : kStatusOk;
  }

  // Gives a file made before the counts were kept its counts, counted
  // once. Left without (Stat counts) when another station keeps the file
  // busy; the next open tries again.
  static void install_counts(FileDb& f) {
    if (exec(f.db, "BEGIN IMMEDIATE") != SQLITE_OK) return;
    bool ok = refresh_spec(f) == kStatusOk;
    if (ok && !has_counts(f.db)) {
      std::string sql = "CREATE TABLE rmcount(k INTEGER PRIMARY KEY, n INTEGER NOT NULL);" + recount_sql(f);
      ok = exec(f.db, sql.c_str()) == SQLITE_OK;
    }
    if (!ok || exec(f.db, "COMMIT") != SQLITE_OK) exec(f.db, "ROLLBACK");
    load_spec(f);
  }

  // ---- reads

  // Reads the row a statement found: pos, ver, data[, entry].
  bool fetch(sqlite3_stmt* s, Row& r, bool with_entry, int& rc) {
    rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
      sqlite3_reset(s);
      return false;
    }
    r.pos = uint32_t(sqlite3_column_int64(s, 0));
    r.ver = sqlite3_column_int64(s, 1);
    r.data.assign(static_cast<const char*>(sqlite3_column_blob(s, 2)), size_t(sqlite3_column_bytes(s, 2)));
    if (with_entry) {
      r.entry_null = sqlite3_column_type(s, 3) == SQLITE_NULL;
      if (!r.entry_null)
        r.entry.assign(static_cast<const char*>(sqlite3_column_blob(s, 3)), size_t(sqlite3_column_bytes(s, 3)));
    }
    sqlite3_reset(s);
    return true;
  }

  // The entry of a record in a key's index: the encoded key, followed for
  // duplicate keys by the sequence that keeps duplicates in insertion order.
  std::string entry_for(FileDb& f, int key, const std::string& data, uint64_t seq) {
    const Key& k = f.keys[size_t(key)];
    std::span<const uint8_t> rec(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    std::string kb = key_bytes(k, rec);
    std::string e = encode_key(k, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kb.data()), kb.size()), f.acs);
    if (k.duplicates()) e += be64(seq);
    return e;
  }

  // Hands a record found to the caller and makes it current.
  int16_t deliver(Cursor& c, Call& call, Row& r, int path, int bias, bool fill_key) {
    int16_t st = lock_for_bias(c, bias, r.pos);
    if (st) return st;
    RM_ASSERT(bias == 0 || c.single_lock == r.pos || c.multi_locks.count(r.pos));
    c.has_record = c.has_place = true;
    c.pos = r.pos;
    c.ver = r.ver;
    c.path = path;
    c.entry_null = r.entry_null;
    c.entry = r.entry;
    size_t n = r.data.size();
    st = kStatusOk;
    if (n > call.capacity) {
      n = call.capacity;
      st = kStatusDataBufferLength;
    }
    memcpy(call.data, r.data.data(), n);
    call.data_len = uint16_t(n);
    call.data_out = uint16_t(n);
    if (fill_key && path >= 0) {
      const Key& k = c.file->keys[size_t(path)];
      std::span<const uint8_t> rec(reinterpret_cast<const uint8_t*>(r.data.data()), r.data.size());
      std::string kb = key_bytes(k, rec);
      memcpy(call.key, kb.data(), std::min<size_t>(kb.size(), kKeyBufferLength));
    }
    return st;
  }

  std::string select_cols(FileDb& f, int key) {
    return "SELECT pos, ver, data, " + f.col(key) + " FROM rec ";
  }

  int16_t op_get(Client& cl, Cursor& c, Call& call, int base, int bias) {
    FileDb& f = *c.file;
    if (call.key_num < 0 || call.key_num >= int(f.keys.size())) {
      if (refresh_spec(f) || call.key_num < 0 || call.key_num >= int(f.keys.size())) return kStatusInvalidKeyNumber;
    }
    int key = call.key_num;
    const Key& k = f.keys[size_t(key)];
    auto sql = [&](int kind) {
      return [&f, key, kind] {
        std::string col = "c" + std::to_string(f.keys[size_t(key)].column);
        std::string sel = "SELECT pos, ver, data, " + col + " FROM rec ";
        switch (kind) {
          case 0: return sel + "WHERE " + col + " >= ?1 ORDER BY " + col + " LIMIT 1";
          case 1: return sel + "WHERE " + col + " > ?1 ORDER BY " + col + " LIMIT 1";
          case 2: return sel + "WHERE " + col + " < ?1 ORDER BY " + col + " DESC LIMIT 1";
          case 3: return sel + "WHERE " + col + " >= x'' ORDER BY " + col + " LIMIT 1";
          case 4: return sel + "WHERE " + col + " >= x'' ORDER BY " + col + " DESC LIMIT 1";
          default: return "SELECT " + col + " FROM rec WHERE pos = ?1";
        }
      };
    };
    std::string enc;
    if (base == kOpGetEqual || base == kOpGetGreater || base == kOpGetGreaterOrEqual || base == kOpGetLess ||
        base == kOpGetLessOrEqual)
      enc = encode_key(k, std::span<const uint8_t>(call.key, kKeyBufferLength), f.acs);
    // Greater: past every duplicate of the key.
    if (base == kOpGetGreater && k.duplicates()) enc.append(8, '\xFF');
    sqlite3_stmt* s = nullptr;
    std::string_view bindv = enc;
    std::string from;
    bool bind = true;
    bool eq_check = false;
    int not_found = kStatusEndOfFile;
    switch (base) {
      case kOpGetEqual:  // the first entry at or above the key, if equal
        s = f.quick(key, 0, sql(0));
        eq_check = true;
        not_found = kStatusKeyNotFound;
        break;
      case kOpGetNext: case kOpGetPrevious: {
        if (!c.has_place) return kStatusInvalidPositioning;
        if (c.path == key) {
          if (c.entry_null) return kStatusLostPosition;
          bindv = c.entry;
        } else {
          sqlite3_stmt* q = f.quick(key, 5, sql(5));
          if (!q) return kStatusIoError;
          sqlite3_bind_int64(q, 1, c.pos);
          if (sqlite3_step(q) != SQLITE_ROW || sqlite3_column_type(q, 0) == SQLITE_NULL) {
            sqlite3_reset(q);
            return kStatusLostPosition;
          }
          from.assign(static_cast<const char*>(sqlite3_column_blob(q, 0)), size_t(sqlite3_column_bytes(q, 0)));
          sqlite3_reset(q);
          bindv = from;
        }
        s = base == kOpGetNext ? f.quick(key, 1, sql(1)) : f.quick(key, 2, sql(2));
        break;
      }
      case kOpGetGreater:
        s = f.quick(key, 1, sql(1));
        break;
      case kOpGetGreaterOrEqual:
        s = f.quick(key, 0, sql(0));
        break;
      case kOpGetLess:
        s = f.quick(key, 2, sql(2));
        break;
      case kOpGetLessOrEqual: {
        // Less or equal: an equal key gives its first duplicate.
        sqlite3_stmt* q = f.quick(key, 0, sql(0));
        if (!q) return kStatusIoError;
        sqlite3_bind_blob(q, 1, enc.data(), int(enc.size()), SQLITE_STATIC);
        Row& r = row_;
        int rc;
        if (fetch(q, r, true, rc) && r.entry.compare(0, enc.size(), enc) == 0)
          return deliver(c, call, r, key, bias, true);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) return db_status(f.db, rc);
        s = f.quick(key, 2, sql(2));
        break;
      }
      case kOpGetFirst:
        s = f.quick(key, 3, sql(3));
        bind = false;
        break;
      case kOpGetLast:
        s = f.quick(key, 4, sql(4));
        bind = false;
        break;
    }
    if (!s) return kStatusIoError;
    if (bind) sqlite3_bind_blob(s, 1, bindv.data(), int(bindv.size()), SQLITE_STATIC);
    Row& r = row_;  // its buffers kept from request to request
    int rc;
    if (!fetch(s, r, true, rc)) return rc == SQLITE_DONE ? int16_t(not_found) : db_status(f.db, rc);
    if (eq_check && r.entry.compare(0, enc.size(), enc) != 0) return kStatusKeyNotFound;
    int16_t st = deliver(c, call, r, key, bias, true);
    if (st == kStatusOk && bias == 0 && (base == kOpGetNext || base == kOpGetPrevious))
      read_ahead(cl, c, call, key, base == kOpGetNext);
    return st;
  }

  // Reads up to kAheadRecords records past the cursor in the direction of
  // the read, without moving it, for the client to hand out itself.
  static constexpr int kAheadRecords = 32;
  static constexpr size_t kAheadBytes = 32768;

  void read_ahead(Client& cl, Cursor& c, Call& call, int key, bool forward) {
    if (!call.ahead) return;
    FileDb& f = *c.file;
    sqlite3_stmt* s;
    if (key >= 0) {
      std::string col = f.col(key);
      s = f.stmt(select_cols(f, key) + "WHERE " + col + (forward ? " > ?1 ORDER BY " : " < ?1 ORDER BY ") + col +
                 (forward ? "" : " DESC") + " LIMIT " + std::to_string(kAheadRecords));
      if (!s || c.entry_null) return;
      sqlite3_bind_blob(s, 1, c.entry.data(), int(c.entry.size()), SQLITE_STATIC);
    } else {
      s = f.stmt(std::string("SELECT pos, ver, data FROM rec WHERE pos ") + (forward ? "> ?1 ORDER BY pos" : "< ?1 ORDER BY pos DESC") +
                 " LIMIT " + std::to_string(kAheadRecords));
      if (!s) return;
      sqlite3_bind_int64(s, 1, c.pos);
    }
    // The block says where the record just given lies (Get Position is
    // answered by the client), then the records that follow.
    std::string& out = *call.ahead;
    out.assign(wire::kAheadBlockHeader, '\0');
    put32(reinterpret_cast<uint8_t*>(out.data()) + 1, c.pos);
    cl.ahead.clear();
    while (out.size() < kAheadBytes && sqlite3_step(s) == SQLITE_ROW) {
      Ahead a;
      a.pos = uint32_t(sqlite3_column_int64(s, 0));
      a.ver = sqlite3_column_int64(s, 1);
      const char* data = static_cast<const char*>(sqlite3_column_blob(s, 2));
      size_t n = size_t(sqlite3_column_bytes(s, 2));
      std::string kb;
      if (key >= 0) {
        a.entry_null = sqlite3_column_type(s, 3) == SQLITE_NULL;
        if (!a.entry_null) a.entry.assign(static_cast<const char*>(sqlite3_column_blob(s, 3)), size_t(sqlite3_column_bytes(s, 3)));
        kb = key_bytes(f.keys[size_t(key)], std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), n));
      }
      if (out.size() + wire::kAheadRecordHeader + kb.size() + n > 60000) break;
      uint8_t head[wire::kAheadRecordHeader];
      put32(head, a.pos);
      put16(head + 4, uint16_t(n));
      head[6] = uint8_t(kb.size());
      out.append(reinterpret_cast<char*>(head), sizeof head);
      out += kb;
      out.append(data, n);
      cl.ahead.push_back(std::move(a));
    }
    sqlite3_reset(s);
    out[0] = char(cl.ahead.size());
    cl.ahead_cursor = c.id;
    cl.ahead_path = key;
  }

  // The client handed out `n` records of its read-ahead: the cursor stands
  // on the last of them.
  void take_ahead(Client& cl, int n) {
    if (n > 0 && size_t(n) <= cl.ahead.size()) {
      auto it = cursors.find(cl.ahead_cursor);
      if (it != cursors.end()) {
        Cursor& c = it->second;
        const Ahead& a = cl.ahead[size_t(n - 1)];
        c.has_record = c.has_place = true;
        c.pos = a.pos;
        c.ver = a.ver;
        c.path = cl.ahead_path;
        c.entry_null = a.entry_null;
        c.entry = a.entry;
      }
    }
    cl.ahead.clear();
  }

  int16_t op_step(Client& cl, Cursor& c, Call& call, int base, int bias) {
    FileDb& f = *c.file;
    sqlite3_stmt* s = nullptr;
    const std::string sel = "SELECT pos, ver, data FROM rec ";
    switch (base) {
      case kOpStepFirst: s = f.stmt(sel + "ORDER BY pos LIMIT 1"); break;
      case kOpStepLast: s = f.stmt(sel + "ORDER BY pos DESC LIMIT 1"); break;
      case kOpStepNext:
        if (!c.has_place) return kStatusInvalidPositioning;
        s = f.stmt(sel + "WHERE pos > ?1 ORDER BY pos LIMIT 1");
        break;
      case kOpStepPrevious:
        if (!c.has_place) return kStatusInvalidPositioning;
        s = f.stmt(sel + "WHERE pos < ?1 ORDER BY pos DESC LIMIT 1");
        break;
    }
    if (!s) return kStatusIoError;
    if (base == kOpStepNext || base == kOpStepPrevious) sqlite3_bind_int64(s, 1, c.pos);
    Row r;
    int rc;
    if (!fetch(s, r, false, rc)) return rc == SQLITE_DONE ? int16_t(kStatusEndOfFile) : db_status(f.db, rc);
    int16_t st = deliver(c, call, r, -1, bias, false);
    if (st == kStatusOk || st == kStatusDataBufferLength) c.path = -1;
    if (st == kStatusOk && bias == 0 && (base == kOpStepNext || base == kOpStepPrevious))
      read_ahead(cl, c, call, -1, base == kOpStepNext);
    return st;
  }

  int16_t op_get_direct(Cursor& c, Call& call, int bias) {
    FileDb& f = *c.file;
    if (call.data_len < kRecordPositionSize || call.capacity < kRecordPositionSize) return kStatusDataBufferLength;
    if (call.key_num < 0 || call.key_num >= int(f.keys.size())) {
      if (refresh_spec(f) || call.key_num < 0 || call.key_num >= int(f.keys.size())) return kStatusInvalidKeyNumber;
    }
    uint32_t pos = get32(call.data);
    if (pos == 0) return kStatusInvalidRecordAddress;
    sqlite3_stmt* s = f.stmt(select_cols(f, call.key_num) + "WHERE pos = ?1");
    if (!s) return kStatusIoError;
    sqlite3_bind_int64(s, 1, pos);
    Row r;
    int rc;
    if (!fetch(s, r, true, rc)) return rc == SQLITE_DONE ? int16_t(kStatusInvalidRecordAddress) : db_status(f.db, rc);
    return deliver(c, call, r, call.key_num, bias, true);
  }

  // Checks a record's length for a write and gives the bytes to store.
  int16_t record_to_store(FileDb& f, const Call& call, std::string& data) {
    if (call.data_len < f.record_length) return kStatusDataBufferLength;
    size_t n = f.variable() ? call.data_len : f.record_length;
    data.assign(reinterpret_cast<const char*>(call.data), n);
    return kStatusOk;
  }

  // The start of an Insert or Update: the record to store, no lock of
  // another station on the current record (Update), the write begun and
  // the key number checked (a failure after the start ends the write).
  int16_t begin_record_write(Client& cl, Cursor& c, const Call& call, std::string& data, bool current) {
    FileDb& f = *c.file;
    int16_t st = record_to_store(f, call, data);
    if (st) return st;
    if (current && locked_by_other(f.inode, c.pos, cl_id(cl))) return kStatusRecordInUse;
    st = begin_write(cl, f);
    if (st) return st;
    if (!f.keys.empty() && (call.key_num < 0 || call.key_num >= int(f.keys.size())))
      return end_write(cl, f, kStatusInvalidKeyNumber);
    return kStatusOk;
  }

  int16_t next_number(FileDb& f, uint64_t& out) {
    if (f.in_txn && f.next_pos) {
      out = f.next_pos;
      return out > kMaxPosition ? kStatusDiskFull : kStatusOk;
    }
    sqlite3_stmt* s = f.stmt(
        "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'rec'), 0),"
        " coalesce((SELECT max(pos) FROM rec), 0)) + 1");
    if (!s) return kStatusIoError;
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
      sqlite3_reset(s);
      return rc == SQLITE_DONE ? int16_t(kStatusIoError) : db_status(f.db, rc);
    }
    out = uint64_t(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    if (out > kMaxPosition) return kStatusDiskFull;
    return kStatusOk;
  }

  int16_t op_insert(Client& cl, Cursor& c, Call& call) {
    FileDb& f = *c.file;
    if (c.mode == kModeReadOnly) return kStatusAccessDenied;
    std::string data;
    int16_t st = begin_record_write(cl, c, call, data, false);
    if (st) return st;
    uint64_t pos = 0;
    st = next_number(f, pos);
    if (st) return end_write(cl, f, st);
    sqlite3_stmt* s = f.quick(-1, 8, [&f] {
      std::string qs;
      for (size_t i = 0; i < f.keys.size(); ++i) qs += ",?" + std::to_string(i + 4);
      return "INSERT INTO rec(pos, ver, data" + f.key_columns() + ") VALUES(?1, ?2, ?3" + qs + ")";
    });
    if (!s) return end_write(cl, f, kStatusIoError);
    sqlite3_bind_int64(s, 1, int64_t(pos));
    sqlite3_bind_int64(s, 2, 1);
    sqlite3_bind_blob(s, 3, data.data(), int(data.size()), SQLITE_STATIC);
    std::span<const uint8_t> rec(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    std::vector<std::string> entries(f.keys.size());
    std::vector<bool> nulls(f.keys.size());
    for (size_t i = 0; i < f.keys.size(); ++i) {
      nulls[i] = key_is_null(f.keys[i], rec);
      if (nulls[i]) {
        sqlite3_bind_null(s, int(i) + 4);
      } else {
        entries[i] = entry_for(f, int(i), data, pos);
        sqlite3_bind_blob(s, int(i) + 4, entries[i].data(), int(entries[i].size()), SQLITE_STATIC);
      }
    }
    // What the change does is looked at first; the insert is the one
    // statement that changes the file.
    std::vector<int64_t> deltas;
    st = count_record_change(f, uint32_t(pos), nullptr, nullptr, &entries, &nulls, deltas);
    if (st == kStatusOk) st = save_before_image(cl, f, uint32_t(pos), false);
    if (st) return end_write(cl, f, st);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return end_write(cl, f, db_status(f.db, rc));
    keep_counts(f, deltas);
    now_held(f, entries, nulls);
    if (f.in_txn) f.next_pos = pos + 1;
    st = end_write(cl, f, kStatusOk);
    if (st) return st;
    c.has_record = c.has_place = true;
    c.pos = uint32_t(pos);
    c.ver = 1;
    if (!f.keys.empty()) {
      size_t k = size_t(call.key_num);
      c.path = int(k);
      c.entry_null = nulls[k];
      c.entry = entries[k];
      std::string kb = key_bytes(f.keys[k], rec);
      memcpy(call.key, kb.data(), std::min<size_t>(kb.size(), kKeyBufferLength));
    } else {
      c.path = -1;
    }
    return kStatusOk;
  }

  // The current record as stored now: 0, or 80 when another station
  // changed or removed it since it was read.
  int16_t current_row(Cursor& c, Row& r) {
    FileDb& f = *c.file;
    sqlite3_stmt* s = f.quick(-1, 9, [&f] { return "SELECT pos, ver, data" + f.key_columns() + " FROM rec WHERE pos = ?1"; });
    if (!s) return kStatusIoError;
    sqlite3_bind_int64(s, 1, c.pos);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
      sqlite3_reset(s);
      return rc == SQLITE_DONE ? int16_t(kStatusConflict) : db_status(f.db, rc);
    }
    r.pos = c.pos;
    r.ver = sqlite3_column_int64(s, 1);
    r.data.assign(static_cast<const char*>(sqlite3_column_blob(s, 2)), size_t(sqlite3_column_bytes(s, 2)));
    r.entries.assign(f.keys.size(), std::string());
    r.nulls.assign(f.keys.size(), true);
    for (size_t i = 0; i < f.keys.size(); ++i) {
      int col = int(i) + 3;
      r.nulls[i] = sqlite3_column_type(s, col) == SQLITE_NULL;
      if (!r.nulls[i])
        r.entries[i].assign(static_cast<const char*>(sqlite3_column_blob(s, col)), size_t(sqlite3_column_bytes(s, col)));
    }
    sqlite3_reset(s);
    return r.ver == c.ver ? kStatusOk : kStatusConflict;
  }

  int16_t stored_entry(FileDb& f, uint32_t pos, int key, bool& null, std::string& e) {
    sqlite3_stmt* s = f.stmt("SELECT " + f.col(key) + " FROM rec WHERE pos = ?1");
    if (!s) return kStatusIoError;
    sqlite3_bind_int64(s, 1, pos);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
      sqlite3_reset(s);
      return db_status(f.db, rc);
    }
    null = sqlite3_column_type(s, 0) == SQLITE_NULL;
    if (!null) e.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), size_t(sqlite3_column_bytes(s, 0)));
    sqlite3_reset(s);
    return kStatusOk;
  }

  int16_t op_update(Client& cl, Cursor& c, Call& call) {
    FileDb& f = *c.file;
    if (c.mode == kModeReadOnly) return kStatusAccessDenied;
    if (!c.has_record) return kStatusInvalidPositioning;
    std::string data;
    int16_t st = begin_record_write(cl, c, call, data, true);
    if (st) return st;
    Row old;
    st = current_row(c, old);
    if (st) return end_write(cl, f, st);
    std::span<const uint8_t> nrec(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    std::span<const uint8_t> orec(reinterpret_cast<const uint8_t*>(old.data.data()), old.data.size());
    std::vector<std::string> entries(f.keys.size());
    std::vector<bool> nulls(f.keys.size());
    uint64_t seq = 0;
    for (size_t i = 0; i < f.keys.size(); ++i) {
      const Key& k = f.keys[i];
      bool changed = key_bytes(k, nrec) != key_bytes(k, orec);
      if (changed && !k.modifiable()) return end_write(cl, f, kStatusNotModifiable);
      nulls[i] = key_is_null(k, nrec);
      if (nulls[i]) continue;
      if (!changed && !key_is_null(k, orec)) {
        bool n;
        st = stored_entry(f, c.pos, int(i), n, entries[i]);
        if (st) return end_write(cl, f, st);
        if (!n) continue;
      }
      // A changed duplicate key goes to the end of its duplicates.
      if (k.duplicates() && seq == 0) {
        st = next_number(f, seq);
        if (st) return end_write(cl, f, st);
        sqlite3_stmt* u = f.stmt("UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'rec'");
        if (!u) return end_write(cl, f, kStatusIoError);
        sqlite3_bind_int64(u, 1, int64_t(seq));
        int rc = sqlite3_step(u);
        sqlite3_reset(u);
        if (rc != SQLITE_DONE) return end_write(cl, f, db_status(f.db, rc));
        if (f.in_txn) f.next_pos = seq + 1;
      }
      entries[i] = entry_for(f, int(i), data, seq ? seq : c.pos);
    }
    std::vector<int64_t> deltas;
    f.known_values.clear();  // a value may go with this change
    st = count_record_change(f, c.pos, &old.entries, &old.nulls, &entries, &nulls, deltas);
    if (st == kStatusOk) st = save_before_image(cl, f, c.pos, true);
    if (st) return end_write(cl, f, st);
    sqlite3_stmt* s = f.quick(-1, 10, [&f] {
      std::string sets;
      for (size_t i = 0; i < f.keys.size(); ++i) sets += ", " + f.col(int(i)) + " = ?" + std::to_string(i + 4);
      return "UPDATE rec SET ver = ?2, data = ?3" + sets + " WHERE pos = ?1";
    });
    if (!s) return end_write(cl, f, kStatusIoError);
    sqlite3_bind_int64(s, 1, c.pos);
    sqlite3_bind_int64(s, 2, old.ver + 1);
    sqlite3_bind_blob(s, 3, data.data(), int(data.size()), SQLITE_STATIC);
    for (size_t i = 0; i < f.keys.size(); ++i) {
      if (nulls[i]) sqlite3_bind_null(s, int(i) + 4);
      else sqlite3_bind_blob(s, int(i) + 4, entries[i].data(), int(entries[i].size()), SQLITE_STATIC);
    }
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    st = rc == SQLITE_DONE ? int16_t(kStatusOk) : db_status(f.db, rc);
    if (st == kStatusOk) keep_counts(f, deltas);
    st = end_write(cl, f, st);
    if (st) return st;
    c.ver = old.ver + 1;
    if (!f.keys.empty()) {
      size_t k = size_t(call.key_num);
      c.path = int(k);
      c.entry_null = nulls[k];
      c.entry = entries[k];
      c.has_place = true;
      std::string kb = key_bytes(f.keys[k], nrec);
      memcpy(call.key, kb.data(), std::min<size_t>(kb.size(), kKeyBufferLength));
    }
    if (c.single_lock == c.pos) release_single(c);
    return kStatusOk;
  }

  int16_t op_delete(Client& cl, Cursor& c, Call& call) {
    FileDb& f = *c.file;
    if (c.mode == kModeReadOnly) return kStatusAccessDenied;
    if (!c.has_record) return kStatusInvalidPositioning;
    if (locked_by_other(f.inode, c.pos, cl_id(cl))) return kStatusRecordInUse;
    int16_t st = begin_write(cl, f);
    if (st) return st;
    Row old;
    st = current_row(c, old);
    if (st) return end_write(cl, f, st);
    // Keep the place in the index of the current path for Get Next.
    if (c.path >= 0 && c.path < int(f.keys.size())) {
      bool n = true;
      std::string e;
      if (stored_entry(f, c.pos, c.path, n, e) == kStatusOk) {
        c.entry_null = n;
        c.entry = e;
      }
    }
    std::vector<int64_t> deltas;
    f.known_values.clear();  // a value may go with this record
    st = count_record_change(f, c.pos, &old.entries, &old.nulls, nullptr, nullptr, deltas);
    if (st == kStatusOk) st = save_before_image(cl, f, c.pos, true);
    if (st) return end_write(cl, f, st);
    sqlite3_stmt* s = f.stmt("DELETE FROM rec WHERE pos = ?1");
    if (!s) return end_write(cl, f, kStatusIoError);
    sqlite3_bind_int64(s, 1, c.pos);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    st = rc == SQLITE_DONE ? int16_t(kStatusOk) : db_status(f.db, rc);
    if (st == kStatusOk) keep_counts(f, deltas);
    st = end_write(cl, f, st);
    if (st) return st;
    c.has_record = false;
    if (c.single_lock == c.pos) release_single(c);
    if (c.multi_locks.erase(c.pos)) release(c, c.pos);
    (void)call;
    return kStatusOk;
  }

  int cl_id(Client& cl) {
    for (auto& [id, c] : clients)
      if (&c == &cl) return id;
    return -1;
  }

  // ---- stat

  int16_t op_stat(Cursor& c, Call& call) {
    FileDb& f = *c.file;
    int16_t st = refresh_spec(f);
    if (st) return st;
    size_t nseg = 0;
    for (const Key& k : f.keys) nseg += k.segments.size();
    size_t need = kFileSpecSize + kSegSpecSize * nseg +
                  (f.acs_raw.size() == kCollatingSequenceSize ? kCollatingSequenceSize : 0);
    if (call.capacity < need) return kStatusDataBufferLength;
    // The counts kept in the file; what is not kept is counted.
    std::map<int64_t, int64_t> kept;
    if (f.counted) {
      sqlite3_stmt* s = f.stmt("SELECT k, n FROM rmcount");
      if (!s) return kStatusIoError;
      int rc;
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) kept[sqlite3_column_int64(s, 0)] = sqlite3_column_int64(s, 1);
      sqlite3_reset(s);
      if (rc != SQLITE_DONE) return db_status(f.db, rc);
      // With what the client's transaction has changed so far.
      if (f.pending_counts.size() == f.keys.size() + 1) {
        kept[kRecordsCount] += f.pending_counts[0];
        for (size_t k = 0; k < f.keys.size(); ++k) kept[f.keys[k].column] += f.pending_counts[k + 1];
      }
    }
    auto counted = [&](int64_t k, const std::string& query, uint32_t& n) -> int16_t {
      if (auto it = kept.find(k); it != kept.end()) {
        n = uint32_t(it->second);
        return kStatusOk;
      }
      sqlite3_stmt* q = f.stmt(query);
      if (!q) return kStatusIoError;
      int rc = sqlite3_step(q);
      if (rc == SQLITE_ROW) n = uint32_t(sqlite3_column_int64(q, 0));
      sqlite3_reset(q);
      return rc == SQLITE_ROW ? int16_t(kStatusOk) : db_status(f.db, rc);
    };
    uint32_t count = 0;
    st = counted(kRecordsCount, "SELECT count(*) FROM rec", count);
    if (st) return st;
    uint8_t* p = call.data;
    memset(p, 0, need);
    put16(p + kSpecRecordLength, f.record_length);
    put16(p + kSpecPageSize, f.page_size);
    put16(p + kSpecKeyCount, uint16_t(f.keys.size()));
    put32(p + kSpecRecordCount, count);
    put16(p + kSpecFileFlags, f.file_flags);
    put16(p + kSpecPreallocation, 0);
    size_t at = kFileSpecSize;
    for (size_t k = 0; k < f.keys.size(); ++k) {
      const Key& key = f.keys[k];
      uint32_t unique = 0;
      st = counted(key.column, key_count_query(f, k), unique);
      if (st) return st;
      for (size_t g = 0; g < key.segments.size(); ++g) {
        const Segment& seg = key.segments[g];
        put16(p + at + kSegPosition, seg.position);
        put16(p + at + kSegLength, seg.length);
        uint16_t flags = seg.flags;
        if (g + 1 < key.segments.size()) flags |= kKeySegmented; else flags &= uint16_t(~kKeySegmented);
        put16(p + at + kSegFlags, flags);
        put32(p + at + kSegUniqueValues, unique);
        p[at + kSegType] = seg.type;
        p[at + kSegNullValue] = seg.null_value;
        at += kSegSpecSize;
      }
    }
    if (f.acs_raw.size() == kCollatingSequenceSize) memcpy(p + at, f.acs_raw.data(), kCollatingSequenceSize);
    call.data_len = uint16_t(need);
    call.data_out = uint16_t(need);
    return kStatusOk;
  }

  // ---- create

  // Parses a file or index definition: segments grouped into keys.
  // `from` is the offset of the first segment; `nkeys` keys are read.
  static int16_t parse_keys(const uint8_t* p, size_t len, size_t from, int nkeys, int record_length,
                            std::vector<Key>& keys, size_t& end) {
    size_t at = from;
    for (int k = 0; k < nkeys; ++k) {
      Key key;
      for (;;) {
        if (at + kSegSpecSize > len) return kStatusDataBufferLength;
        Segment s;
        s.position = get16(p + at + kSegPosition);
        s.length = get16(p + at + kSegLength);
        s.flags = get16(p + at + kSegFlags);
        s.type = p[at + kSegType];
        s.null_value = p[at + kSegNullValue];
        at += kSegSpecSize;
        int16_t st = int16_t(check_segment(s, record_length));
        if (st) return st;
        key.segments.push_back(s);
        if (!(s.flags & kKeySegmented)) break;
        if (key.segments.size() > kMaxKeys) return kStatusKeyLength;
      }
      if (key.length() > kMaxKeyLength) return kStatusKeyLength;
      keys.push_back(key);
    }
    end = at;
    return kStatusOk;
  }

  static bool any_alt_collation(const std::vector<Key>& keys) {
    for (const Key& k : keys)
      for (const Segment& s : k.segments)
        if (s.flags & kKeyAltCollating) return true;
    return false;
  }

  // Records the segments of key `keyno` (kept in column c<column>).
  static int write_segments(sqlite3* db, int keyno, const Key& key, int column) {
    sqlite3_stmt* g = nullptr;
    int rc = sqlite3_prepare_v2(db, "INSERT INTO rmseg VALUES(?, ?, ?, ?, ?, ?, ?, ?)", -1, &g, nullptr);
    for (size_t i = 0; rc == SQLITE_OK && i < key.segments.size(); ++i) {
      const Segment& s = key.segments[i];
      sqlite3_bind_int(g, 1, keyno);
      sqlite3_bind_int(g, 2, int(i));
      sqlite3_bind_int(g, 3, s.position);
      sqlite3_bind_int(g, 4, s.length);
      sqlite3_bind_int(g, 5, s.flags);
      sqlite3_bind_int(g, 6, s.type);
      sqlite3_bind_int(g, 7, s.null_value);
      sqlite3_bind_int(g, 8, column);
      if (sqlite3_step(g) != SQLITE_DONE) rc = sqlite3_errcode(db);
      sqlite3_reset(g);
    }
    sqlite3_finalize(g);
    return rc;
  }

  // Writes a new file's tables and definition in one transaction; SQLite's
  // result.
  static int write_schema(sqlite3* db, uint16_t reclen, uint16_t page, uint16_t flags, uint16_t prealloc,
                          const std::vector<Key>& keys, const std::string& acs) {
    std::string cols, idx;
    for (size_t k = 0; k < keys.size(); ++k) {
      cols += ", c" + std::to_string(k) + " BLOB";
      idx += std::string("CREATE ") + (keys[k].duplicates() ? "" : "UNIQUE ") + "INDEX rec_c" +
             std::to_string(k) + " ON rec(c" + std::to_string(k) + ");";
    }
    std::string sql =
        "BEGIN;"
        "CREATE TABLE rmmeta(k TEXT PRIMARY KEY, v);"
        "CREATE TABLE rmseg(keyno INTEGER, segno INTEGER, pos INTEGER, len INTEGER, flags INTEGER,"
        " type INTEGER, nullv INTEGER, col INTEGER, PRIMARY KEY(keyno, segno));"
        "CREATE TABLE rec(pos INTEGER PRIMARY KEY AUTOINCREMENT, ver INTEGER NOT NULL, data BLOB NOT NULL" + cols + ");"
        "CREATE TABLE rmundo(t INTEGER, pos INTEGER, existed INTEGER, ver INTEGER, data BLOB" + cols +
        ", PRIMARY KEY(t, pos));"
        "CREATE TABLE rmtxref(t INTEGER PRIMARY KEY, coord TEXT, slot INTEGER);"
        "CREATE TABLE rmtxmark(t INTEGER PRIMARY KEY);"
        "CREATE TABLE rmtxpart(t INTEGER, path TEXT, PRIMARY KEY(t, path));"
        "CREATE TABLE rmcount(k INTEGER PRIMARY KEY, n INTEGER NOT NULL);"
        "INSERT INTO rmcount(k, n) VALUES(-1, 0);" + idx;
    for (size_t k = 0; k < keys.size(); ++k) sql += "INSERT INTO rmcount(k, n) VALUES(" + std::to_string(k) + ", 0);";
    int rc = exec(db, sql.c_str());
    sqlite3_stmt* m = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "INSERT INTO rmmeta(k, v) VALUES(?, ?)", -1, &m, nullptr);
    auto meta = [&](const char* k, auto bind_value) {
      if (rc != SQLITE_OK) return;
      sqlite3_bind_text(m, 1, k, -1, SQLITE_STATIC);
      bind_value();
      rc = sqlite3_step(m) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
      sqlite3_reset(m);
    };
    auto meta_int = [&](const char* k, int v) { meta(k, [&] { sqlite3_bind_int(m, 2, v); }); };
    meta("magic", [&] { sqlite3_bind_text(m, 2, kFileMagic, -1, SQLITE_STATIC); });
    meta_int("record_length", reclen);
    meta_int("page_size", page);
    meta_int("file_flags", flags);
    meta_int("preallocation", prealloc);
    if (!acs.empty()) meta("collation", [&] { sqlite3_bind_blob(m, 2, acs.data(), int(acs.size()), SQLITE_STATIC); });
    sqlite3_finalize(m);
    for (size_t k = 0; k < keys.size() && rc == SQLITE_OK; ++k) rc = write_segments(db, int(k), keys[k], int(k));
    if (rc == SQLITE_OK) rc = exec(db, "COMMIT");
    if (rc != SQLITE_OK) exec(db, "ROLLBACK");
    return rc;
  }

  int16_t op_create(Client& cl, int client, Call& call) {
    if (cl.txn.active) return kStatusNotAllowed;
    std::string given = trim_path(call.key);
    if (given.empty()) return kStatusInvalidFileName;
    const uint8_t* p = call.data;
    size_t len = call.data_len;
    if (len < kFileSpecSize) return kStatusDataBufferLength;
    uint16_t reclen = get16(p + kSpecRecordLength), page = get16(p + kSpecPageSize), nkeys = get16(p + kSpecKeyCount);
    uint16_t flags = get16(p + kSpecFileFlags), prealloc = get16(p + kSpecPreallocation);
    if (page < kMinPageSize || page % kMinPageSize != 0 || page > limits.max_page_size) return kStatusPageSize;
    if (reclen < 1 || reclen > kMaxRecordLength) return kStatusRecordLength;
    if (nkeys > kMaxKeys) return kStatusNumberOfKeys;
    std::vector<Key> keys;
    size_t end = 0;
    int16_t st = parse_keys(p, len, kFileSpecSize, nkeys, reclen, keys, end);
    if (st) return st;
    // Keys of the file's own definition are permanent keys.
    for (size_t k = 0; k < keys.size(); ++k) {
      keys[k].column = int(k);
      for (Segment& g : keys[k].segments) g.flags &= uint16_t(~kKeySupplementary);
    }
    std::string acs;
    if (any_alt_collation(keys)) {
      if (end + kCollatingSequenceSize > len) return kStatusDataBufferLength;
      if (p[end] != kCollatingSequenceMark) return kStatusBadCollation;
      acs.assign(reinterpret_cast<const char*>(p + end), kCollatingSequenceSize);
    }
    std::string path = host_path(given, client_cwd(client));
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return kStatusInvalidFileName;
    struct stat st_dir;
    if (stat(dir.c_str(), &st_dir) != 0 || !S_ISDIR(st_dir.st_mode)) return kStatusFileNotFound;
    struct stat st_old;
    if (lstat(path.c_str(), &st_old) == 0) {
      if (call.key_num == kCreateNoReplace) return kStatusFileExists;
      if (!S_ISREG(st_old.st_mode)) return kStatusInvalidFileName;
      // Replacing a file: not while anyone has it open.
      if (inode_for(st_old)) return kStatusFileInUse;
      if (!free_of_other_stations(path)) return kStatusFileInUse;
    }
    // Built beside the target under a temporary name, then renamed over it.
    std::string tmp;
    if (int16_t made = make_temp_file(dir, tmp)) return made;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) rc = exec(db, "PRAGMA page_size = 4096; PRAGMA journal_mode = DELETE;");
    if (rc == SQLITE_OK) rc = write_schema(db, reclen, page, flags, prealloc, keys, acs);
    st = rc == SQLITE_OK ? kStatusOk : db_status(db, rc) == kStatusDiskFull ? kStatusDiskFull : kStatusCreateIo;
    sqlite3_close(db);
    if (st == kStatusOk && rename(tmp.c_str(), path.c_str()) != 0) st = kStatusCreateIo;
    if (st) unlink(tmp.c_str());
    std::string journal = tmp + "-journal";
    unlink(journal.c_str());
    return st;
  }

  // ---- indexes

  int16_t op_create_index(Client& cl, Cursor& c, Call& call) {
    FileDb& f = *c.file;
    if (cl.txn.active) return kStatusNotAllowed;
    if (c.mode == kModeReadOnly) return kStatusAccessDenied;
    int16_t st = begin_write(cl, f);
    if (st) return st;
    if (f.keys.size() >= kMaxKeys) return end_write(cl, f, kStatusNumberOfKeys);
    std::vector<Key> nk;
    size_t end = 0;
    st = parse_keys(call.data, call.data_len, 0, 1, f.record_length, nk, end);
    if (st) return end_write(cl, f, st);
    Key key = nk[0];
    for (Segment& s : key.segments) s.flags |= kKeySupplementary;
    if (any_alt_collation({key}) && f.acs.empty()) {
      // An index with its own collating sequence after the segments.
      if (end + kCollatingSequenceSize > call.data_len || call.data[end] != kCollatingSequenceMark)
        return end_write(cl, f, kStatusBadCollation);
    }
    int column = 0;
    for (const Key& k : f.keys) column = std::max(column, k.column + 1);
    key.column = column;
    std::string cn = "c" + std::to_string(column);
    std::string sql = "ALTER TABLE rec ADD COLUMN " + cn + " BLOB; ALTER TABLE rmundo ADD COLUMN " + cn + " BLOB;";
    int rc = exec(f.db, sql.c_str());
    if (rc != SQLITE_OK) return end_write(cl, f, db_status(f.db, rc));
    int keyno = int(f.keys.size());
    f.keys.push_back(key);
    // Fill the new column from every record.
    {
      sqlite3_stmt* rd = nullptr;
      sqlite3_stmt* wr = nullptr;
      rc = sqlite3_prepare_v2(f.db, "SELECT pos, data FROM rec", -1, &rd, nullptr);
      if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(f.db, ("UPDATE rec SET " + cn + " = ?2 WHERE pos = ?1").c_str(), -1, &wr, nullptr);
      while (rc == SQLITE_OK && (rc = sqlite3_step(rd)) == SQLITE_ROW) {
        uint32_t pos = uint32_t(sqlite3_column_int64(rd, 0));
        std::string data(static_cast<const char*>(sqlite3_column_blob(rd, 1)), size_t(sqlite3_column_bytes(rd, 1)));
        std::span<const uint8_t> rec(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        sqlite3_bind_int64(wr, 1, pos);
        std::string e;
        if (key_is_null(key, rec)) {
          sqlite3_bind_null(wr, 2);
        } else {
          e = entry_for(f, keyno, data, pos);
          sqlite3_bind_blob(wr, 2, e.data(), int(e.size()), SQLITE_STATIC);
        }
        rc = sqlite3_step(wr) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(f.db);
        sqlite3_reset(wr);
      }
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
      sqlite3_finalize(rd);
      sqlite3_finalize(wr);
    }
    if (rc != SQLITE_OK) {
      st = end_write(cl, f, db_status(f.db, rc));
      load_spec(f);  // the key goes again
      return st;
    }
    std::string ix = std::string("CREATE ") + (key.duplicates() ? "" : "UNIQUE ") + "INDEX rec_" + cn + " ON rec(" + cn + ")";
    if (f.counted)
      ix += "; INSERT OR REPLACE INTO rmcount(k, n) SELECT " + std::to_string(column) + ", (" +
            key_count_query(f, size_t(keyno)) + ")";
    rc = exec(f.db, ix.c_str());
    if (rc == SQLITE_OK) rc = write_segments(f.db, keyno, key, column);
    st = end_write(cl, f, rc == SQLITE_OK ? int16_t(kStatusOk) : db_status(f.db, rc));
    f.forget_statements();
    int16_t ls = load_spec(f);
    return st ? st : ls;
  }

  int16_t op_drop_index(Client& cl, Cursor& c, Call& call) {
    FileDb& f = *c.file;
    if (cl.txn.active) return kStatusNotAllowed;
    if (c.mode == kModeReadOnly) return kStatusAccessDenied;
    int16_t st = begin_write(cl, f);
    if (st) return st;
    int keyno = call.key_num;
    if (keyno < 0 || keyno >= int(f.keys.size())) return end_write(cl, f, kStatusInvalidKeyNumber);
    if (!f.keys[size_t(keyno)].supplementary()) return end_write(cl, f, kStatusNotAllowed);
    std::string cn = "c" + std::to_string(f.keys[size_t(keyno)].column);
    f.forget_statements();
    std::string sql = "DROP INDEX rec_" + cn + "; ALTER TABLE rec DROP COLUMN " + cn +
                      "; ALTER TABLE rmundo DROP COLUMN " + cn + "; DELETE FROM rmseg WHERE keyno = " +
                      std::to_string(keyno) + "; UPDATE rmseg SET keyno = keyno - 1 WHERE keyno > " +
                      std::to_string(keyno) + ";";
    if (f.counted) sql += "DELETE FROM rmcount WHERE k = " + std::to_string(f.keys[size_t(keyno)].column) + ";";
    int rc = exec(f.db, sql.c_str());
    st = end_write(cl, f, rc == SQLITE_OK ? int16_t(kStatusOk) : db_status(f.db, rc));
    int16_t ls = load_spec(f);
    // Every position block of this file loses a place on a dropped or
    // renumbered key.
    for (auto& [id, cur] : cursors)
      if (cur.file == &f && cur.path >= keyno) cur.path = -1;
    return st ? st : ls;
  }

  // ---- open and close

  // Takes this station's claim on a file for an open in `mode`: the inode
  // with the open counted and the open lock it needs (exclusive for mode
  // -4). A file that another station renamed over the path between the
  // look-up and the lock (Swap Files) is looked up again, so a station
  // never goes on using a file that has been replaced.
  int16_t claim_file(Client& cl, const std::string& path, int mode, Inode*& in) {
    for (int tries = 0;; ++tries) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0) return errno == EACCES ? kStatusPermission : kStatusFileNotFound;
      if (!S_ISREG(st.st_mode)) return kStatusInvalidFileName;
      in = inode_for(st);
      if (in) {
        if (in->exclusive) return kStatusFileInUse;
        if (mode == kModeExclusive) {
          int own = cl.files.count(in) ? 1 : 0;
          if (in->opens > 0 || in->refs > own) return kStatusFileInUse;
          in->exclusive = true;
        }
        in->opens++;
        if (update_open_lock(in)) return kStatusOk;
        give_up_claim(in, mode);
        return kStatusFileInUse;
      }
      if (open_files() >= limits.max_open_files) return kStatusFileTableFull;
      int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return errno == EACCES ? kStatusPermission : kStatusFileNotFound;
      char head[16] = {};
      struct stat now;
      if (pread(fd, head, 16, 0) != 16 || memcmp(head, "SQLite format 3", 16) != 0 || fstat(fd, &now) != 0) {
        close_data_fd(fd);
        return kStatusNotOurs;
      }
      if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) {  // replaced meanwhile
        close_data_fd(fd);
        continue;
      }
      auto owned = std::make_unique<Inode>();
      in = owned.get();
      in->dev = st.st_dev;
      in->ino = st.st_ino;
      in->fd = fd;
      in->exclusive = mode == kModeExclusive;
      in->opens = 1;
      inodes[{st.st_dev, st.st_ino}] = std::move(owned);
      if (!update_open_lock(in)) {
        give_up_claim(in, mode);
        return kStatusFileInUse;
      }
      struct stat again;
      if (stat(path.c_str(), &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino)
        return kStatusOk;
      give_up_claim(in, mode);
      if (tries >= 3) return kStatusFileInUse;
    }
  }

  // Takes back a claim of claim_file whose open did not happen.
  void give_up_claim(Inode* in, int mode) {
    if (mode == kModeExclusive) in->exclusive = false;
    in->opens--;
    forget_inode_if_unused(in);
  }

  int16_t op_open(Client& cl, int client, Call& call) {
    std::string given = trim_path(call.key);
    if (given.empty()) return kStatusInvalidFileName;
    int mode = call.key_num;
    if (mode > kModeNormal || mode < kModeExclusive) return kStatusInvalidOperation;  // not an open mode
    std::string path = host_path(given, client_cwd(client));
    Inode* in = nullptr;
    if (int16_t st = claim_file(cl, path, mode, in)) return st;
    FileDb* f = nullptr;
    auto it = cl.files.find(in);
    if (it != cl.files.end()) {
      f = it->second.get();
    } else {
      auto db = std::make_unique<FileDb>();
      db->inode = in;
      db->path = path;
      // Calls on one engine never overlap (see engine.h): no locking in
      // SQLite for each of them.
      int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
      int rc = sqlite3_open_v2(path.c_str(), &db->db, flags, nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_close(db->db);
        db->db = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &db->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        db->read_only_conn = true;
      }
      int16_t s = rc == SQLITE_OK ? kStatusOk : kStatusIoError;
      if (s == kStatusOk) {
        db->engine = this;
        sqlite3_busy_handler(db->db, on_busy, db.get());
        // Memory (see kCacheKiB) and the window the file is read through.
        std::string pragmas = "PRAGMA journal_mode = DELETE; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY;"
                              " PRAGMA cache_size = -" + std::to_string(kCacheKiB) +
                              "; PRAGMA cache_spill = " + std::to_string(kSpillPages) + ";";
        int rc2 = exec(db->db, pragmas.c_str());
        s = rc2 == SQLITE_OK ? kStatusOk : db_status(db->db, rc2);
        if (s == kStatusOk) size_window(*db);
        if (s == kStatusOk) s = load_spec(*db);
      }
      if (s == kStatusOk && !db->read_only_conn) clean_old_marks(*db);
      if (s == kStatusOk && !db->read_only_conn && !db->counted) install_counts(*db);
      if (s) {
        db.reset();
        give_up_claim(in, mode);
        return s;
      }
      f = db.get();
      in->refs++;
      cl.files[in] = std::move(db);
    }
    f->users++;
    Cursor c;
    c.id = next_cursor++;
    if (next_cursor == 0) next_cursor = 1;
    c.client = client;
    c.file = f;
    c.mode = (f->read_only_conn && mode != kModeReadOnly) ? kModeReadOnly : mode;
    uint8_t* pb = call.pos_block;
    memset(pb, 0, kPositionBlockSize);
    memcpy(pb, "RMPB", 4);
    memcpy(pb + 4, &nonce, 8);
    put32(pb + 12, c.id);
    cursors[c.id] = std::move(c);
    return kStatusOk;
  }

  void close_cursor(Cursor& c) {
    Client& cl = clients[c.client];
    release_all_locks(c);
    FileDb* f = c.file;
    if (f->users == 1) end_read(*f);
    Inode* in = f->inode;
    if (c.mode == kModeExclusive) in->exclusive = false;
    in->opens--;
    f->users--;
    cursors.erase(c.id);
    std::pair<dev_t, ino_t> id{in->dev, in->ino};
    release_file(cl, f);
    if (auto it = inodes.find(id); it != inodes.end()) update_open_lock(it->second.get());
  }

  Cursor* cursor_for(int client, const uint8_t* pb) {
    if (memcmp(pb, "RMPB", 4) != 0 || memcmp(pb + 4, &nonce, 8) != 0) return nullptr;
    auto it = cursors.find(get32(pb + 12));
    if (it == cursors.end() || it->second.client != client) return nullptr;
    return &it->second;
  }

  // ---- transactions

  void end_txn_locks(Client& cl, int client) {
    for (FileDb* f : cl.txn.files) ofd_lock(f->inode->fd, txn_lock_at(txn_slot(cl.txn.id)), F_UNLCK);
    for (auto& [id, c] : cursors)
      if (c.client == client) release_all_locks(c);
  }

  void finish_txn(Client& cl) {
    std::vector<FileDb*> files = cl.txn.files;
    cl.txn = Txn{};
    for (FileDb* f : files) {
      RM_ASSERT(f->in_txn);
      f->forget_transaction_state();
      f->in_txn = false;
      f->coordinator = false;
      release_file(cl, f);
    }
  }

  int16_t op_begin(Client& cl) {
    if (cl.txn.active) return kStatusTransactionActive;
    cl.txn.active = true;
    cl.txn.id = random64() & 0x7FFFFFFFFFFFFFFFull;
    if (cl.txn.id == 0) cl.txn.id = 1;
    cl.txn.files.clear();
    return kStatusOk;
  }

  int16_t op_abort(Client& cl, int client) {
    if (!cl.txn.active) return kStatusEndAbortError;
    take_back(cl.txn);
    end_txn_locks(cl, client);
    finish_txn(cl);
    return kStatusOk;
  }

  // Takes back every file's part of a transaction that End has not
  // committed: the files that committed theirs already undo it.
  void take_back(Txn& x) {
    for (size_t i = 0; i < x.files.size(); ++i) {
      FileDb& f = *x.files[i];
      if (i > 0 && i < x.committed) {
        LongBusyWait patient(f);
        undo_in(f, x.id);
      } else {
        exec(f.db, "ROLLBACK");
      }
    }
  }

  // Rolls back, in one file that already committed its part, what the
  // transaction changed there (its before-images).
  static int16_t undo_in(FileDb& f, uint64_t t) {
    std::string sql = "BEGIN IMMEDIATE;" + undo_sql(key_columns_of(f), f.counted, t) + "COMMIT;";
    if (exec(f.db, sql.c_str()) != SQLITE_OK) {
      exec(f.db, "ROLLBACK");
      return kStatusIoError;
    }
    return kStatusOk;
  }

  static int16_t forget_in(FileDb& f, uint64_t t) {
    std::string sql = "BEGIN IMMEDIATE;" + forget_sql(t) + "COMMIT;";
    if (exec(f.db, sql.c_str()) != SQLITE_OK) {
      exec(f.db, "ROLLBACK");
      return kStatusIoError;
    }
    return kStatusOk;
  }

  // End: the files after the first (the coordinator) commit first, each
  // keeping its before-images; then the coordinator commits with the
  // transaction's mark and the list of its files (the point of no return);
  // then the others forget their before-images and the mark goes. A commit
  // that meets another station's read waits outside the engine and End
  // goes on where it stood; End that cannot commit takes everything back.
  int16_t op_end(Client& cl, int client) {
    if (!cl.txn.active) return kStatusEndAbortError;
    Txn& x = cl.txn;
    RM_ASSERT(x.committed >= 1 && x.committed <= std::max<size_t>(x.files.size(), 1));
    int16_t status = x.broken;
    auto commit = [&](FileDb& f) -> int16_t {
      if (int16_t st = flush_counts(f)) return st;
      f.busy_budget_ms = kCommitInlineMs;
      int rc = exec(f.db, "COMMIT");
      f.busy_budget_ms = kBusyInlineMs;
      if (rc == SQLITE_OK) return kStatusOk;
      int16_t st = db_status(f.db, rc);
      return st == kStatusBusy ? request_wait(Wait::kBusy, kStatusFileInUse) : st;
    };
    if (status) {
      take_back(x);
    } else if (x.files.size() == 1) {
      status = commit(*x.files[0]);
      if (status == kStatusWaiting) return status;
      if (status) exec(x.files[0]->db, "ROLLBACK");
    } else if (x.files.size() > 1) {
      FileDb& coord = *x.files[0];
      for (; status == kStatusOk && x.committed < x.files.size(); ++x.committed) {
        status = commit(*x.files[x.committed]);
        if (status == kStatusWaiting) return status;
        if (status) break;
      }
      if (status == kStatusOk && !x.marked) {
        std::string t = std::to_string(x.id);
        std::string sql = "CREATE TABLE IF NOT EXISTS rmtxpart(t INTEGER, path TEXT, PRIMARY KEY(t, path));"
                          "INSERT INTO rmtxmark(t) VALUES(" + t + ");";
        int rc = exec(coord.db, sql.c_str());
        sqlite3_stmt* part = nullptr;
        if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(coord.db, "INSERT OR IGNORE INTO rmtxpart(t, path) VALUES(?, ?)", -1, &part, nullptr);
        for (size_t i = 1; rc == SQLITE_OK && i < x.files.size(); ++i) {
          sqlite3_bind_int64(part, 1, int64_t(x.id));
          sqlite3_bind_text(part, 2, x.files[i]->path.c_str(), -1, SQLITE_TRANSIENT);
          rc = sqlite3_step(part) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(coord.db);
          sqlite3_reset(part);
        }
        sqlite3_finalize(part);
        if (rc == SQLITE_OK) x.marked = true;
        else status = db_status(coord.db, rc);
      }
      if (status == kStatusOk) {
        status = commit(coord);
        if (status == kStatusWaiting) return status;
      }
      if (status == kStatusOk) {
        // Committed. What is left is tidying up: a file that cannot forget
        // now is settled as committed by whoever meets it next.
        bool clean = true;
        for (size_t i = 1; i < x.files.size(); ++i) clean = forget_in(*x.files[i], x.id) == kStatusOk && clean;
        if (clean) {
          std::string t = std::to_string(x.id);
          std::string del = "DELETE FROM rmtxmark WHERE t = " + t + "; DELETE FROM rmtxpart WHERE t = " + t;
          exec(coord.db, del.c_str());
        }
      } else {
        take_back(x);
      }
    }
    if (status == kStatusOk)
      for (FileDb* f : x.files) window_after_write(*f);
    end_txn_locks(cl, client);
    finish_txn(cl);
    return status;
  }

  bool txn_live_here(uint64_t t) {
    for (auto& [id, cl] : clients)
      if (cl.txn.active && cl.txn.id == t) return true;
    return false;
  }

  // ---- settling what dead writers left (see the top of this file)

  static off_t txn_lock_at(int64_t slot) { return kTxnLockBase + off_t(uint32_t(slot)); }
  static int64_t txn_slot(uint64_t t) { return int64_t(uint32_t(t)); }

  // Whether another process holds a byte of a file's descriptor (it does
  // not take it: an owner that takes its byte just then must get it).
  static bool held_elsewhere(int fd, off_t at) {
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: as if it ran
    return fl.l_type != F_UNLCK;
  }

  struct Unsettled {
    uint64_t t = 0;
    std::string coord;
    int64_t slot = 0;
  };

  static int16_t read_unsettled(FileDb& f, std::vector<Unsettled>& out) {
    out.clear();
    sqlite3_stmt* s = f.stmt("SELECT t, coord, slot FROM rmtxref");
    if (!s) return kStatusIoError;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const unsigned char* c = sqlite3_column_text(s, 1);
      out.push_back({uint64_t(sqlite3_column_int64(s, 0)), c ? reinterpret_cast<const char*>(c) : "",
                     sqlite3_column_int64(s, 2)});
    }
    sqlite3_reset(s);
    return rc == SQLITE_DONE ? kStatusOk : db_status(f.db, rc);
  }

  // Runs a query about transaction t (bound to its one parameter) on
  // another file, on a connection of its own: SQLite's result of the step
  // (SQLITE_ROW: found), or of the open.
  static int look_up_transaction(const std::string& path, const char* sql, uint64_t t) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(db, kBusyInlineMs);
      sqlite3_stmt* q = nullptr;
      rc = sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
      if (rc == SQLITE_OK) {
        sqlite3_bind_int64(q, 1, int64_t(t));
        rc = sqlite3_step(q);
      }
      sqlite3_finalize(q);
    }
    sqlite3_close_v2(db);
    return rc;
  }

  // Whether coordinator `coord` holds the mark of t: 1 committed, 0 not
  // (also a coordinator that is gone or not ours), -1 it cannot be read
  // now (it is being written).
  static int coordinator_marked(const std::string& coord, uint64_t t) {
    int rc = look_up_transaction(coord, "SELECT 1 FROM rmtxmark WHERE t = ?", t);
    return rc == SQLITE_ROW ? 1 : (rc & 0xFF) == SQLITE_BUSY ? -1 : 0;
  }

  bool owner_runs(FileDb& f, const Unsettled& u) {
    return txn_live_here(u.t) || held_elsewhere(f.inode->fd, txn_lock_at(u.slot));
  }

  // What a reader may do with the transactions f holds unsettled (its read
  // transaction open): 0 read on (none, or each committed), kStatusBusy a
  // transaction still being ended must be waited for, kNeedsSettle a dead
  // writer's must be settled first (settle_file).
  static constexpr int16_t kNeedsSettle = -32002;
  int16_t check_for_reader(FileDb& f) {
    std::vector<Unsettled> rows;
    if (int16_t st = read_unsettled(f, rows)) return st;
    for (const Unsettled& u : rows) {
      if (!owner_runs(f, u)) return kNeedsSettle;
      int marked = coordinator_marked(u.coord, u.t);
      if (marked != 1) return kStatusBusy;
    }
    return kStatusOk;
  }

  // Settles, in the write transaction the caller holds on f, what dead
  // writers left there: kept when the coordinator holds the mark, undone
  // from the before-images otherwise. A transaction whose owner runs is
  // left to it; one not yet committed is waited for (kStatusBusy), since
  // nothing may be written over it before it is decided.
  int16_t settle_in_write(FileDb& f) {
    std::vector<Unsettled> rows;
    if (int16_t st = read_unsettled(f, rows)) return st;
    for (const Unsettled& u : rows) {
      bool runs = owner_runs(f, u);
      int marked = coordinator_marked(u.coord, u.t);
      if (marked < 0 || (runs && !marked)) return kStatusBusy;
      if (runs) continue;
      std::string sql = marked ? forget_sql(u.t) : undo_sql(key_columns_of(f), f.counted, u.t);
      int rc = exec(f.db, sql.c_str());
      if (rc != SQLITE_OK) return db_status(f.db, rc);
      if (marked) mark_cleanups.emplace_back(u.coord, u.t);
    }
    return kStatusOk;
  }

  // Settles f in a write transaction of its own (a reader found a dead
  // writer's transaction).
  int16_t settle_file(FileDb& f) {
    int rc = exec(f.db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return db_status(f.db, rc);
    int16_t st = settle_in_write(f);
    if (st == kStatusOk) {
      rc = exec(f.db, "COMMIT");
      if (rc != SQLITE_OK) st = db_status(f.db, rc);
    }
    if (st) exec(f.db, "ROLLBACK");
    return st;
  }

  // Marks of committed transactions whose parts were just settled: each
  // goes from its coordinator once no file it names still refers to it.
  std::vector<std::pair<std::string, uint64_t>> mark_cleanups;

  static bool still_refers(const std::string& path, uint64_t t) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;  // gone: it needs nothing
    return look_up_transaction(path, "SELECT 1 FROM rmtxref WHERE t = ?", t) != SQLITE_DONE;
  }

  // Removes the mark of t from coordinator coord when every file of the
  // transaction (rmtxpart) is settled. A mark without that list (left by
  // an older server) stays: which files need it is not known.
  static void remove_mark_if_settled(const std::string& coord, uint64_t t) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(coord.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
        sqlite3_busy_timeout(db, kBusyInlineMs) == SQLITE_OK && exec(db, "BEGIN IMMEDIATE") == SQLITE_OK) {
      std::vector<std::string> parts;
      sqlite3_stmt* q = nullptr;
      int rc = sqlite3_prepare_v2(db, "SELECT path FROM rmtxpart WHERE t = ?", -1, &q, nullptr);
      if (rc == SQLITE_OK) {
        sqlite3_bind_int64(q, 1, int64_t(t));
        while ((rc = sqlite3_step(q)) == SQLITE_ROW)
          parts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
      }
      sqlite3_finalize(q);
      bool settled = rc == SQLITE_DONE && !parts.empty();
      for (const std::string& p : parts) settled = settled && !still_refers(p, t);
      std::string sql = "DELETE FROM rmtxmark WHERE t = " + std::to_string(t) +
                        "; DELETE FROM rmtxpart WHERE t = " + std::to_string(t) + "; COMMIT;";
      if (!settled || exec(db, sql.c_str()) != SQLITE_OK) exec(db, "ROLLBACK");
    }
    sqlite3_close_v2(db);
  }

  void run_mark_cleanups() {
    auto todo = std::move(mark_cleanups);
    mark_cleanups.clear();
    for (auto& [coord, t] : todo) remove_mark_if_settled(coord, t);
  }

  // The marks a coordinator keeps of transactions whose owner is gone:
  // each goes once its files are settled (looked at when a server first
  // opens the file).
  void clean_old_marks(FileDb& f) {
    sqlite3_stmt* s = f.stmt("SELECT t FROM rmtxmark");
    if (!s) return;
    std::vector<uint64_t> marks;
    while (sqlite3_step(s) == SQLITE_ROW) marks.push_back(uint64_t(sqlite3_column_int64(s, 0)));
    sqlite3_reset(s);
    for (uint64_t t : marks)
      if (!txn_live_here(t) && !held_elsewhere(f.inode->fd, txn_lock_at(txn_slot(t))))
        mark_cleanups.emplace_back(f.path, t);
  }

  // ---- whole files (recman/snapshot.h)

  // The pairs of a Snapshot or Swap Files request as host paths.
  bool request_pairs(int client, const Call& call, std::vector<FilePair>& pairs) {
    if (!decode_file_pairs(call.data, call.data_len, pairs)) return false;
    std::string cwd = client_cwd(client);
    for (auto& [a, b] : pairs) {
      a = host_path(a, cwd);
      b = host_path(b, cwd);
    }
    return true;
  }

  // Answers which pair a status concerns (the count of pairs after success).
  static int16_t answer_pair(Call& call, size_t index, int16_t status) {
    if (call.capacity >= 2) {
      put16(call.data, uint16_t(index));
      call.data_len = 2;
      call.data_out = 2;
    } else {
      call.data_len = 0;
    }
    return status;
  }

  int16_t prepare_snapshot(int client, Call& call, Snapshot& snap) {
    std::vector<FilePair> pairs;
    if (!request_pairs(client, call, pairs)) return answer_pair(call, 0, kStatusInvalidFileName);
    snap.items.clear();
    snap.replace = call.key_num != kCreateNoReplace;
    std::set<std::string> targets;
    for (size_t i = 0; i < pairs.size(); ++i) {
      const auto& [source, target] = pairs[i];
      size_t slash = target.rfind('/');
      std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
      struct stat st;
      int16_t status = kStatusOk;
      if (!targets.insert(target).second) status = kStatusInvalidFileName;
      else if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) status = kStatusFileNotFound;
      else if (lstat(target.c_str(), &st) == 0)
        status = !snap.replace ? kStatusFileExists : !S_ISREG(st.st_mode) ? kStatusInvalidFileName : kStatusOk;
      Snapshot::Item item{source, target, ""};
      if (status == kStatusOk) status = make_temp_file(dir, item.temp);
      snap.items.push_back(item);
      if (status) {
        discard_snapshot(snap);
        return answer_pair(call, i, status);
      }
    }
    ++copies_running;
    return kStatusOk;
  }

  int16_t finish_snapshot(Call& call, Snapshot& snap, int16_t status) {
    std::vector<int> locks;
    std::vector<Placement> places;
    size_t at = snap.at_fault;
    for (size_t i = 0; status == kStatusOk && i < snap.items.size(); ++i) {
      const Snapshot::Item& item = snap.items[i];
      places.push_back({item.temp, item.target});
      struct stat st;
      if (lstat(item.target.c_str(), &st) != 0) continue;
      // An existing target goes only when no station has it open.
      int fd = !snap.replace ? -1 : inode_for(st) ? -1 : lock_out_stations(item.target);
      if (fd < 0) {
        status = snap.replace ? kStatusFileInUse : kStatusFileExists;
        at = i;
      } else {
        locks.push_back(fd);
      }
    }
    if (status == kStatusOk) status = place_files(places, at);
    for (int fd : locks) close_data_fd(fd);
    if (status) discard_snapshot(snap);
    copy_ended();
    return answer_pair(call, status ? at : snap.items.size(), status);
  }

  // Swap Files: each replacement renamed over its target while no other
  // station or program has either open; the caller's own position blocks
  // on a target are closed by it (they answer 3 afterwards).
  int16_t op_swap_files(Client& cl, int client, Call& call) {
    if (cl.txn.active) return kStatusNotAllowed;
    std::vector<FilePair> pairs;
    if (!request_pairs(client, call, pairs)) return answer_pair(call, 0, kStatusInvalidFileName);
    std::vector<int> locks;       // held on files this server has not open
    std::vector<Inode*> raised;   // own inodes whose open lock is made exclusive
    std::set<Inode*> replaced;    // own inodes of the targets
    std::vector<Placement> places;
    auto undo_locks = [&] {
      for (int fd : locks) close_data_fd(fd);
      for (Inode* in : raised) {
        in->exclusive = false;
        update_open_lock(in);
      }
    };
    for (size_t i = 0; i < pairs.size(); ++i) {
      const auto& [replacement, target] = pairs[i];
      struct stat rs, ts;
      int16_t status = kStatusOk;
      if (lstat(replacement.c_str(), &rs) != 0) status = kStatusFileNotFound;
      else if (!S_ISREG(rs.st_mode)) status = kStatusInvalidFileName;
      else if (inode_for(rs)) status = kStatusFileInUse;
      else if (int fd = lock_out_stations(replacement); fd < 0) status = kStatusFileInUse;
      else locks.push_back(fd);
      bool target_exists = status == kStatusOk && lstat(target.c_str(), &ts) == 0;
      if (target_exists && !S_ISREG(ts.st_mode)) status = kStatusInvalidFileName;
      if (target_exists && status == kStatusOk) {
        if (Inode* in = inode_for(ts)) {
          // Only the caller may use it (its own exclusive open holds the
          // other stations off already).
          bool others = false;
          for (auto& [id, c] : clients)
            if (id != client && c.files.count(in)) others = true;
          if (others) {
            status = kStatusFileInUse;
          } else if (!in->exclusive) {
            in->exclusive = true;
            if (update_open_lock(in)) {
              raised.push_back(in);
            } else {
              in->exclusive = false;
              status = kStatusFileInUse;
            }
          }
          if (status == kStatusOk) replaced.insert(in);
        } else if (int fd = lock_out_stations(target); fd < 0) {
          status = kStatusFileInUse;
        } else {
          locks.push_back(fd);
        }
      }
      if (status) {
        undo_locks();
        return answer_pair(call, i, status);
      }
      places.push_back({replacement, target});
    }
    size_t at = 0;
    int16_t status = place_files(places, at);
    if (status == kStatusOk) {
      // The caller's position blocks on the old files go with them.
      std::vector<uint32_t> ids;
      for (auto& [id, c] : cursors)
        if (replaced.count(c.file->inode)) ids.push_back(id);
      for (uint32_t id : ids) close_cursor(cursors[id]);
      raised.clear();  // closing them released their locks and inodes
    }
    undo_locks();
    return answer_pair(call, status ? at : pairs.size(), status);
  }

  // ---- clients

  void drop_client(int client) {
    auto it = clients.find(client);
    if (it == clients.end()) return;
    Client& cl = it->second;
    if (cl.txn.active) op_abort(cl, client);
    std::vector<uint32_t> ids;
    for (auto& [id, c] : cursors)
      if (c.client == client) ids.push_back(id);
    for (uint32_t id : ids) close_cursor(cursors[id]);
    clients.erase(client);
    pids.erase(client);
    check_state();
  }

  // A read in a read transaction. One that begins a read transaction
  // first looks at what the file holds unsettled (check_for_reader): no
  // read goes past a transaction of a dead writer before it is settled,
  // nor past one still being ended before it is committed. Reads of the
  // server share one read transaction for a moment (hold_reads); others
  // end it with the read.
  template <typename Fn>
  int16_t read_op(Cursor& cur, Fn fn) {
    FileDb& f = *cur.file;
    for (int tries = 0; begin_read(f); ++tries) {
      int16_t st = check_for_reader(f);
      if (st == kStatusOk) break;
      end_read(f);
      if (st != kNeedsSettle) return st;
      if (tries >= 2) return kStatusBusy;
      if ((st = settle_file(f))) return st;
    }
    int16_t st = fn();
    if (f.read_open && (!limits.hold_reads || std::chrono::steady_clock::now() - f.read_since >= kReadHold))
      end_read(f);
    return st;
  }

  // Every invariant between cursors, files, inodes, locks and
  // transactions (checked builds, after each request).
  void check_state() {
#if RM_CHECKS
    int holding = 0;
    std::map<Inode*, int> refs, opens;
    for (auto& [id, cl] : clients) {
      RM_ASSERT(cl.txn.active || cl.txn.files.empty());
      for (FileDb* f : cl.txn.files) RM_ASSERT(f->in_txn && cl.files.count(f->inode) && cl.files[f->inode].get() == f);
      for (auto& [in, f] : cl.files) {
        RM_ASSERT(f->inode == in && inodes.count({in->dev, in->ino}) && inodes[{in->dev, in->ino}].get() == in);
        RM_ASSERT(!(f->read_open && f->in_txn));
        RM_ASSERT(f->users > 0 || f->in_txn);
        holding += f->read_open;
        refs[in]++;
      }
    }
    RM_ASSERT(holding == read_holds);
    for (auto& [id, c] : cursors) {
      RM_ASSERT(c.id == id && c.file && clients.count(c.client));
      auto& files = clients[c.client].files;
      RM_ASSERT(files.count(c.file->inode) && files[c.file->inode].get() == c.file);
      RM_ASSERT(!c.has_record || c.has_place);
      RM_ASSERT(c.single_lock == 0 || c.file->inode->locks.count(c.single_lock));
      for (uint32_t p : c.multi_locks) RM_ASSERT(c.file->inode->locks.count(p));
      opens[c.file->inode]++;
    }
    for (auto& [key, owned] : inodes) {
      Inode* in = owned.get();
      RM_ASSERT(in->refs == refs[in] && in->opens == opens[in] && in->waiters >= 0);
      RM_ASSERT(in->refs > 0 || in->opens > 0 || in->waiters > 0);
      RM_ASSERT(in->open_lock != F_UNLCK || (in->refs == 0 && in->opens == 0));
      for (auto& [pos, holders] : in->locks) {
        RM_ASSERT(!holders.empty());
        for (auto& [cur, n] : holders)
          RM_ASSERT(n > 0 && cursors.count(uint32_t(cur)) && cursors[uint32_t(cur)].file->inode == in);
      }
    }
#endif
  }

  // After a request that leaves a current record (a read, Insert,
  // Update), the reply says where it lies (a read-ahead block, perhaps
  // without records), so that the client answers Get Position itself.
  void tell_position(int client, Call& c) {
    if (!c.ahead || !c.ahead->empty() || c.op < 0) return;
    int base = c.op % kBiasStep;
    bool leaves_record = (base >= kOpGetEqual && base <= kOpGetLast) || base == kOpInsert || base == kOpUpdate ||
                         base == kOpGetDirect || base == kOpStepNext || (base >= kOpStepFirst && base <= kOpStepPrevious);
    if (!leaves_record) return;
    Cursor* cur = cursor_for(client, c.pos_block);
    if (!cur || !cur->has_record) return;
    c.ahead->assign(wire::kAheadBlockHeader, '\0');
    put32(reinterpret_cast<uint8_t*>(c.ahead->data()) + 1, cur->pos);
  }

  // What every request does first: the client's read-ahead handed out
  // since its last request moves its position.
  Client& begin_call(int client, Call& c) {
    Client& cl = clients[client];
    c.data_out = 0;
    take_ahead(cl, c.consumed);
    if (c.ahead) c.ahead->clear();
    return cl;
  }

  int16_t call(int client, Call& c) {
    Client& cl = begin_call(client, c);
    client_ = &cl;
    call_ = &c;
    c.wait = Wait{};
    int16_t st = dispatch(cl, client, c);
    if (st == kStatusOk) tell_position(client, c);
    // A request that met another station's write where nothing of it is
    // done yet waits and is sent again.
    if (st == kStatusBusy) st = request_wait(Wait::kBusy, kStatusFileInUse);
    if (st == kStatusWaiting) end_client_reads(client);  // nothing held while waiting
    else cl.waiting_since.reset();
    if (!mark_cleanups.empty()) run_mark_cleanups();
    client_ = nullptr;
    call_ = nullptr;
    check_state();
    return st;
  }

  int16_t dispatch(Client& cl, int client, Call& c) {
    if (c.op < 0) return kStatusInvalidOperation;
    int base = c.op % kBiasStep;
    int bias = c.op - base;
    if (bias > kBiasHighest) return kStatusInvalidOperation;
    switch (base) {
      case kOpVersion: {  // as much of the answer as the buffer takes
        uint8_t v[kVersionSize];
        put16(v, kVersionNumber);
        put16(v + 2, kRevisionNumber);
        v[4] = kVersionKind;
        uint16_t n = c.capacity < kVersionSize ? c.capacity : kVersionSize;
        memcpy(c.data, v, n);
        c.data_len = n;
        c.data_out = n;
        return kStatusOk;
      }
      case kOpOpen: return op_open(cl, client, c);
      case kOpCreate: return op_create(cl, client, c);
      case kOpBeginTransaction: return op_begin(cl);
      case kOpEndTransaction: return op_end(cl, client);
      case kOpAbortTransaction: return op_abort(cl, client);
      case kOpSnapshot: {
        Snapshot snap;
        if (int16_t st = prepare_snapshot(client, c, snap)) return st;
        return finish_snapshot(c, snap, copy_snapshot(snap));
      }
      case kOpSwapFiles: return op_swap_files(cl, client, c);
      case kOpReset: {  // Reset: this client's files, locks and transaction
        if (cl.txn.active) op_abort(cl, client);
        std::vector<uint32_t> ids;
        for (auto& [id, cur] : cursors)
          if (cur.client == client) ids.push_back(id);
        for (uint32_t id : ids) close_cursor(cursors[id]);
        return kStatusOk;
      }
      default: break;
    }
    Cursor* cur = cursor_for(client, c.pos_block);
    if (!cur) return kStatusNotOpen;
    switch (base) {
      case kOpClose: {
        if (cur->file->in_txn && cl.txn.active) {
          // Its part of the transaction stays with the transaction.
        }
        close_cursor(*cur);
        memset(c.pos_block, 0, kPositionBlockSize);
        return kStatusOk;
      }
      case kOpInsert: return op_insert(cl, *cur, c);
      case kOpUpdate: return op_update(cl, *cur, c);
      case kOpDelete: return op_delete(cl, *cur, c);
      case kOpGetEqual: case kOpGetNext: case kOpGetPrevious: case kOpGetGreater: case kOpGetGreaterOrEqual:
      case kOpGetLess: case kOpGetLessOrEqual: case kOpGetFirst: case kOpGetLast:
        return read_op(*cur, [&] { return op_get(cl, *cur, c, base, bias); });
      case kOpStat: return read_op(*cur, [&] { return op_stat(*cur, c); });
      case kOpGetPosition:
        if (!cur->has_record) return kStatusInvalidPositioning;
        if (c.capacity < kRecordPositionSize) return kStatusDataBufferLength;
        put32(c.data, cur->pos);
        c.data_len = kRecordPositionSize;
        c.data_out = kRecordPositionSize;
        return kStatusOk;
      case kOpGetDirect: return read_op(*cur, [&] { return op_get_direct(*cur, c, bias); });
      case kOpStepNext: case kOpStepFirst: case kOpStepLast: case kOpStepPrevious:
        return read_op(*cur, [&] { return op_step(cl, *cur, c, base, bias); });
      case kOpUnlock: {
        if (c.key_num >= kUnlockSingleRecord) {
          release_single(*cur);
        } else if (c.key_num == kUnlockOneMultiple) {
          if (c.data_len < kRecordPositionSize) return kStatusDataBufferLength;
          uint32_t pos = get32(c.data);
          if (cur->multi_locks.erase(pos)) release(*cur, pos);
          else return kStatusNotLocked;
        } else if (c.key_num == kUnlockAllMultiple) {
          for (uint32_t p : cur->multi_locks) release(*cur, p);
          cur->multi_locks.clear();
        }
        return kStatusOk;
      }
      case kOpCreateIndex: return op_create_index(cl, *cur, c);
      case kOpDropIndex: return op_drop_index(cl, *cur, c);
      default: return kStatusInvalidOperation;
    }
  }
};

namespace {

// SQLite waits here for a lock another connection holds. What holds it may
// be a read transaction this server keeps open between requests (of
// another client, or for another station's commit that this request is
// behind): those end first, so that the wait is only ever for a real
// writer. It waits in place for at most the file's busy budget (a few
// milliseconds, the server's lock held); a longer wait is the request's,
// outside the engine (kStatusBusy), except where a request cannot begin
// again (see LongBusyWait).
int on_busy(void* arg, int count) {
  FileDb& f = *static_cast<FileDb*>(arg);
  auto now = std::chrono::steady_clock::now();
  if (count == 0) f.busy_since = now;
  if (f.engine->read_holds > 0) f.engine->end_reads_except(f);
  if (now - f.busy_since >= std::chrono::milliseconds(f.busy_budget_ms)) return 0;
  if (count < 20) {
    timespec ts{0, 100000};  // 0.1 ms: most writes of another station end within a few
    nanosleep(&ts, nullptr);
  } else {
    sleep_ms(1);
  }
  return 1;
}

}  // namespace

Engine::Engine(EngineLimits limits) : s_(std::make_unique<EngineState>()) {
  s_->limits = limits;
  install_file_layer();
}
Engine::~Engine() { close_all(); }

int16_t Engine::call(int client, Call& c) {
  if (c.hand_back_waits) return s_->call(client, c);
  // In-process: the engine waits itself, trying again every millisecond.
  for (;;) {
    int16_t st = s_->call(client, c);
    if (st != kStatusWaiting) return st;
    s_->wait_over(client, c);
    c.consumed = 0;
    sleep_ms(1);
  }
}
void Engine::wait_over(int client, Call& c) { s_->wait_over(client, c); }
bool Engine::expire_reads() { return s_->expire_reads(); }
bool Engine::end_reads(int client) { return s_->end_client_reads(client); }
bool Engine::holds_reads(int client) const { return s_->client_holds_reads(client); }
int Engine::read_holds() const { return s_->read_holds; }
void Engine::set_client_process(int client, int pid) { s_->pids[client] = pid; }
void Engine::drop_client(int client) { s_->drop_client(client); }
int16_t Engine::prepare_snapshot(int client, Call& c, Snapshot& snap) {
  s_->begin_call(client, c);
  return s_->prepare_snapshot(client, c, snap);
}
int16_t Engine::finish_snapshot(Call& c, Snapshot& snap, int16_t status) {
  return s_->finish_snapshot(c, snap, status);
}
void Engine::close_all() {
  std::vector<int> ids;
  for (auto& [id, c] : s_->clients) ids.push_back(id);
  for (int id : ids) s_->drop_client(id);
}

}  // namespace rm
