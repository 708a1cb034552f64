/*
 * Copies SQLite files as of one moment and moves finished files into place. copy_snapshot holds
 * the sources in read transactions, learns from the coordinators which unsettled transactions have
 * a mark, copies the pages and then settles the copies. The held sources carry the open handles
 * and what was read from them, and the committed map carries the verdicts to settle_copy. The
 * temporary files must exist beforehand, because the copies are opened without SQLITE_OPEN_CREATE.
 * place_files works on paths and has each file's journal settled before it renames the file.
 */
#include "recman/snapshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include <fcntl.h>
#include <stdio.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recman/protocol.h"
#include "recman/settle.h"

namespace rm {

namespace {

// Longest wait for a writer that keeps a source (or a coordinator) locked.
constexpr int kSourceWaitMs = 10000;

int16_t status_of(int rc) {
  // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives
  // 5, which is SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_OK: case SQLITE_DONE: case SQLITE_ROW: return kStatusOk;
    case SQLITE_BUSY: case SQLITE_LOCKED: return kStatusFileInUse;
    case SQLITE_FULL: return kStatusDiskFull;
    case SQLITE_PERM: case SQLITE_READONLY: return kStatusPermission;
    case SQLITE_NOTADB: case SQLITE_CORRUPT: return kStatusNotOurs;
    case SQLITE_CANTOPEN: return kStatusFileNotFound;
    default: return kStatusIoError;
  }
}

int16_t errno_status(int e) {
  switch (e) {
    case ENOENT: case ENOTDIR: return kStatusFileNotFound;
    case EACCES: case EPERM: case EROFS: return kStatusPermission;
    case ENOSPC: case EDQUOT: case EFBIG: return kStatusDiskFull;
    case EEXIST: case ENOTEMPTY: return kStatusFileExists;
    default: return kStatusIoError;
  }
}

// One file held in a read transaction for as long as the copy needs it.
struct Held {
  sqlite3* db = nullptr;
  dev_t dev = 0;
  ino_t ino = 0;
  std::vector<std::pair<uint64_t, std::string>> refs;  // unsettled: t, coordinator
  std::set<uint64_t> marks;                            // as a coordinator
  Held() = default;
  // The destructor closes the connection, so a copied Held would close the same handle twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { release(); }
  void release() {
    // Does nothing the second time, so a source can be released early and its destructor still run
    // later.
    if (!db) return;
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    db = nullptr;
  }
};

// Opens a record-manager file and takes a read transaction on it, reading
// what its unsettled transactions and marks are.
int16_t hold(const std::string& path, Held& h) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno_status(errno);
  if (!S_ISREG(st.st_mode)) return kStatusInvalidFileName;
  // Device and inode identify the file itself, so that a coordinator named by another path is
  // still recognised among the sources.
  h.dev = st.st_dev;
  h.ino = st.st_ino;
  // Read-write where allowed: a file a crashed writer left with a hot
  // journal is rolled back on the first read, which a read-only
  // connection cannot do.
  int rc = sqlite3_open_v2(path.c_str(), &h.db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it must be closed before the
    // variable is used again.
    sqlite3_close_v2(h.db);
    h.db = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &h.db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) return errno == EACCES ? kStatusPermission : status_of(rc);
  }
  sqlite3_busy_timeout(h.db, kSourceWaitMs);
  // A plain BEGIN takes no lock yet. The first SELECT below takes the shared lock, and the open
  // transaction keeps it after that statement is finalized.
  if (int r = sqlite3_exec(h.db, "BEGIN", nullptr, nullptr, nullptr); r != SQLITE_OK) return status_of(r);
  sqlite3_stmt* q = nullptr;
  rc = sqlite3_prepare_v2(h.db, "SELECT v FROM rmmeta WHERE k = 'magic'", -1, &q, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(q);
    // Preparing fails when there is no rmmeta table, which means a foreign database; a busy file
    // is told apart so that it is not reported as one.
    return (rc & 0xFF) == SQLITE_BUSY ? kStatusFileInUse : kStatusNotOurs;
  }
  rc = sqlite3_step(q);
  bool ours = rc == SQLITE_ROW && sqlite3_column_text(q, 0) &&
              strcmp(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), kFileMagic) == 0;
  sqlite3_finalize(q);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return status_of(rc);
  if (!ours) return kStatusNotOurs;
  auto each_row = [&](const char* sql, auto&& take) -> int16_t {
    sqlite3_stmt* s = nullptr;
    int r = sqlite3_prepare_v2(h.db, sql, -1, &s, nullptr);
    while (r == SQLITE_OK && (r = sqlite3_step(s)) == SQLITE_ROW) {
      take(s);
      // Set back to SQLITE_OK so that the loop condition steps again; the loop ends with
      // SQLITE_DONE after the last row, or with the error that stopped it.
      r = SQLITE_OK;
    }
    sqlite3_finalize(s);
    return r == SQLITE_DONE ? kStatusOk : status_of(r);
  };
  int16_t st1 = each_row("SELECT t, coord FROM rmtxref", [&](sqlite3_stmt* s) {
    const unsigned char* c = sqlite3_column_text(s, 1);
    h.refs.emplace_back(uint64_t(sqlite3_column_int64(s, 0)), c ? reinterpret_cast<const char*>(c) : "");
  });
  if (st1) return st1;
  return each_row("SELECT t FROM rmtxmark", [&](sqlite3_stmt* s) { h.marks.insert(uint64_t(sqlite3_column_int64(s, 0))); });
}

// The marks a coordinator held while the sources were held: one of the
// sources, or a file held for this moment. A coordinator that cannot be
// read has committed nothing.
std::set<uint64_t> coordinator_marks(const std::string& coord, const std::vector<std::unique_ptr<Held>>& sources) {
  struct stat st;
  if (stat(coord.c_str(), &st) != 0) return {};
  for (const auto& h : sources)
    if (h->dev == st.st_dev && h->ino == st.st_ino) return h->marks;
  Held other;
  if (hold(coord, other) != kStatusOk) return {};
  return other.marks;
}

// Copies a held source page by page into the file at temp.
int16_t copy_pages(Held& source, const std::string& temp) {
  sqlite3* dest = nullptr;
  int rc = sqlite3_open_v2(temp.c_str(), &dest, SQLITE_OPEN_READWRITE, nullptr);
  // Neither a journal nor syncing is needed while the pages are written: a failed copy is
  // discarded, and settle_copy syncs the finished one.
  if (rc == SQLITE_OK) rc = sqlite3_exec(dest, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_backup* b = sqlite3_backup_init(dest, "main", source.db, "main");
    if (!b) {
      rc = sqlite3_errcode(dest);
    } else {
      // A count of -1 copies all the pages in one step.
      rc = sqlite3_backup_step(b, -1);
      int fin = sqlite3_backup_finish(b);
      // An error from the step is kept; the result of finishing counts only once the step reached
      // SQLITE_DONE.
      rc = rc == SQLITE_DONE ? fin : rc;
    }
  }
  sqlite3_close_v2(dest);
  return status_of(rc);
}

// Settles every unsettled transaction in a copy (kept when it counts as
// committed, else undone) and drops its marks, then writes it to disk.
int16_t settle_copy(const std::string& temp, const std::map<uint64_t, bool>& committed) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  std::vector<uint64_t> unsettled;
  std::vector<KeyColumn> keys;
  if (rc == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT t FROM rmtxref", -1, &s, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
      unsettled.push_back(uint64_t(sqlite3_column_int64(s, 0)));
      rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    // Undoing needs the key columns to rebuild the rows of rec, so a copy whose columns cannot be
    // read fails here as corrupt.
    if (rc == SQLITE_DONE) rc = read_key_columns(db, keys) ? SQLITE_OK : SQLITE_CORRUPT;
  }
  if (rc == SQLITE_OK) {
    // From here on the copy is changed under a journal again, and all the settling is one
    // transaction.
    std::string sql = "PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL; BEGIN IMMEDIATE;";
    bool counted = has_counts(db);
    for (uint64_t t : unsettled) {
      auto it = committed.find(t);
      // A transaction missing from the map is undone, just like one whose coordinator held no
      // mark.
      sql += it != committed.end() && it->second ? forget_sql(t) : undo_sql(keys, counted, t);
    }
    sql += "DELETE FROM rmtxmark; COMMIT;";
    rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    // sqlite3_exec stops at the first failing statement, which can leave the transaction open.
    if (rc != SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
  if (rc != SQLITE_OK) return status_of(rc);
  // The copy's pages were written without syncing: sync them now (nobody
  // else has this file open, so closing the descriptor drops no lock).
  int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_status(errno);
  int16_t st = fsync(fd) == 0 ? kStatusOk : errno_status(errno);
  close(fd);
  return st;
}

}  // namespace

std::vector<uint8_t> encode_file_pairs(const std::vector<FilePair>& pairs) {
  std::vector<uint8_t> out;
  // The pair "a", "bc" becomes the five bytes a, NUL, b, c, NUL.
  for (const auto& [a, b] : pairs) {
    out.insert(out.end(), a.begin(), a.end());
    out.push_back(0);
    out.insert(out.end(), b.begin(), b.end());
    out.push_back(0);
  }
  return out;
}

bool decode_file_pairs(const uint8_t* data, size_t length, std::vector<FilePair>& pairs) {
  pairs.clear();
  std::vector<std::string> paths;
  size_t at = 0;
  while (at < length) {
    // The search covers only the bytes that are left, so a last path without its NUL is refused
    // instead of being read past the buffer.
    const void* end = memchr(data + at, 0, length - at);
    if (!end) return false;
    size_t n = size_t(static_cast<const uint8_t*>(end) - (data + at));
    if (n == 0) return false;
    paths.emplace_back(reinterpret_cast<const char*>(data + at), n);
    // Steps over the path and its NUL: for "a", "bc" the position goes from 0 to 2 to 5, the
    // length, and two paths make one pair.
    at += n + 1;
  }
  if (paths.empty() || paths.size() % 2) return false;
  for (size_t i = 0; i < paths.size(); i += 2) pairs.emplace_back(paths[i], paths[i + 1]);
  return true;
}

int16_t make_temp_file(const std::string& dir, std::string& temp) {
  for (int i = 0; i < 100; ++i) {
    uint32_t r = 0;
    // Without random bytes the name comes from the process id and the try number, so that each
    // retry still tries another name.
    if (getrandom(&r, sizeof r, 0) != sizeof r) r = uint32_t(getpid()) * 2654435761u + uint32_t(i);
    char name[32];
    snprintf(name, sizeof name, ".~rm%08x", unsigned(r));
    temp = dir + "/" + name;
    // O_EXCL makes creation fail when the name is taken, even by a symbolic link; only that
    // failure leads to another try.
    int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kDataFileMode);
    if (fd >= 0) {
      close(fd);
      return kStatusOk;
    }
    if (errno != EEXIST) return errno == EACCES ? kStatusPermission : kStatusCreateIo;
  }
  return kStatusCreateIo;
}

int16_t copy_snapshot(Snapshot& s) {
  // A Held can be neither copied nor moved, so the vector owns pointers. An early return destroys
  // them and so ends the read transactions still open.
  std::vector<std::unique_ptr<Held>> held;
  // Every source is held before the first page is copied; otherwise a commit between two copies
  // could show up in one file and not in the other.
  for (size_t i = 0; i < s.items.size(); ++i) {
    held.push_back(std::make_unique<Held>());
    if (int16_t st = hold(s.items[i].source, *held.back())) {
      s.at_fault = i;
      return st;
    }
  }
  // Whether each unsettled transaction counts as committed now.
  std::map<uint64_t, bool> committed;
  std::map<std::string, std::set<uint64_t>> marks;
  for (const auto& h : held)
    for (const auto& [t, coord] : h->refs) {
      // Each coordinator path is asked once, so its transactions are all judged by the same set of
      // marks.
      if (!marks.count(coord)) marks[coord] = coordinator_marks(coord, held);
      committed[t] = marks[coord].count(t) > 0;
    }
  for (size_t i = 0; i < s.items.size(); ++i) {
    int16_t st = copy_pages(*held[i], s.items[i].temp);
    // Released whether or not the copy worked, so that writers of this file need not wait for the
    // remaining copies.
    held[i]->release();
    if (st) {
      s.at_fault = i;
      return st;
    }
  }
  for (size_t i = 0; i < s.items.size(); ++i) {
    if (int16_t st = settle_copy(s.items[i].temp, committed)) {
      s.at_fault = i;
      return st;
    }
  }
  return kStatusOk;
}

void discard_snapshot(Snapshot& s) {
  for (const auto& item : s.items) {
    if (item.temp.empty()) continue;
    // A temp that was already renamed is gone under this name, and unlink then simply fails.
    unlink(item.temp.c_str());
    unlink((item.temp + "-journal").c_str());
  }
}

namespace {

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  // "a.dat" gives ".", "/a.dat" gives "/" and "/x/a.dat" gives "/x".
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Makes the renames in a directory durable; a failure is not reported, as the files are already in
// place.
void sync_directory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int16_t place_files(const std::vector<Placement>& files, size_t& at_fault) {
  std::vector<bool> exchanged(files.size(), false);
  for (size_t i = 0; i < files.size(); ++i) {
    const Placement& p = files[i];
    struct stat st;
    // lstat does not follow links, so a symbolic link at the target counts as existing even when
    // it points nowhere.
    bool exists = lstat(p.to.c_str(), &st) == 0;
    // SQLite finds a journal by the file's name, so one left behind would stand beside a different
    // database after the rename.
    if ((exists && !settle_journal(p.to)) || !settle_journal(p.from)) {
      at_fault = i;
      return kStatusIoError;
    }
    // With RENAME_NOREPLACE, a target that appears after the lstat makes the call fail with EEXIST
    // instead of being overwritten.
    int rc = renameat2(AT_FDCWD, p.from.c_str(), AT_FDCWD, p.to.c_str(), exists ? RENAME_EXCHANGE : RENAME_NOREPLACE);
    if (rc != 0) {
      int16_t st2 = errno_status(errno);
      // Goes backwards, since a later pair may have moved a path that an earlier one placed: a
      // failure at 2 takes back 1, then 0.
      for (size_t j = i; j-- > 0;) {  // back as it was
        const Placement& q = files[j];
        if (exchanged[j]) renameat2(AT_FDCWD, q.from.c_str(), AT_FDCWD, q.to.c_str(), RENAME_EXCHANGE);
        else rename(q.to.c_str(), q.from.c_str());
      }
      at_fault = i;
      return st2;
    }
    exchanged[i] = exists;
  }
  std::set<std::string> dirs;
  for (size_t i = 0; i < files.size(); ++i) {
    // After an exchange the old file lies under `from`. It is removed only when every rename has
    // worked, because taking an exchange back needs it.
    if (exchanged[i]) unlink(files[i].from.c_str());  // the old file
    dirs.insert(directory_of(files[i].to));
  }
  for (const std::string& d : dirs) sync_directory(d);
  return kStatusOk;
}

bool settle_journal(const std::string& path) {
  std::string journal = path + "-journal";
  struct stat st;
  if (stat(journal.c_str(), &st) != 0) return true;
  sqlite3* db = nullptr;
  // Opening alone does not touch the file; the SELECT makes SQLite look at the journal and roll it
  // back if it is hot.
  bool read = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close_v2(db);
  // After a read what is left is no hot journal (SQLite rolled it back or
  // found it spent): nothing reads it any more.
  if (read && stat(journal.c_str(), &st) == 0) unlink(journal.c_str());
  return stat(journal.c_str(), &st) != 0;
}

}  // namespace rm
