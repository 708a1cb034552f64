/*
 * Slips a layer between SQLite and the host's default VFS. install_file_layer registers a copy of
 * that VFS with its own x_open, which has the host open the file in the space behind our File and
 * hands SQLite g_methods, whose functions pass the calls on. x_write and x_sync first ask
 * fault_now whether to fail, and x_write recasts one host error. The armed fault belongs to the
 * process, not to a file, so writes to databases and journals count down together. Install the
 * layer before opening the connections that should use it.
 */
#include "recman/iohook.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <sqlite3.h>

namespace rm {

namespace {

std::atomic<int> g_kind{int(IoFault::kNone)};
std::atomic<long> g_left{0};

sqlite3_vfs* g_host = nullptr;  // the host's own layer
sqlite3_vfs g_layer;
sqlite3_io_methods g_methods;

// Our file: the host's file follows it.
struct File {
  // Must stay the first member: SQLite hands us a sqlite3_file pointer and of() casts it back to
  // File.
  sqlite3_file base;
  sqlite3_file* host() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

// The fault this call is to fail with (kNone: none).
IoFault fault_now(bool sync) {
  int kind = g_kind.load(std::memory_order_relaxed);
  // A mismatch leaves the countdown alone: with a sync fault armed, writes neither fail nor count.
  if (kind == int(IoFault::kNone) || (kind == int(IoFault::kSync)) != sync) return IoFault::kNone;
  // fetch_sub returns the count before it: armed with 3, the calls see 3, 2 and 1, and the third
  // fails. Of several threads at once, one sees the 1.
  if (g_left.fetch_sub(1) != 1) return IoFault::kNone;
  g_kind = int(IoFault::kNone);
  return IoFault(kind);
}

int x_close(sqlite3_file* f) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods ? h->pMethods->xClose(h) : SQLITE_OK;
}
int x_read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xRead(h, p, n, at);
}
int x_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  // An injected fault returns before the host is called, so nothing is written.
  if (IoFault fault = fault_now(false); fault != IoFault::kNone)
    return fault == IoFault::kFull ? SQLITE_FULL : SQLITE_IOERR_WRITE;
  sqlite3_file* h = of(f)->host();
  // errno may still hold a value from an earlier call; once cleared, an EFBIG found below comes
  // from this write.
  errno = 0;
  int rc = h->pMethods->xWrite(h, p, n, at);
  if (rc == SQLITE_IOERR_WRITE && errno == EFBIG) return SQLITE_FULL;
  return rc;
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xTruncate(h, size);
}
int x_sync(sqlite3_file* f, int flags) {
  if (fault_now(true) != IoFault::kNone) return SQLITE_IOERR_FSYNC;
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xSync(h, flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xFileSize(h, size);
}
int x_lock(sqlite3_file* f, int level) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xLock(h, level);
}
int x_unlock(sqlite3_file* f, int level) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xUnlock(h, level);
}
int x_check_reserved(sqlite3_file* f, int* out) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xCheckReservedLock(h, out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xFileControl(h, op, arg);
}
int x_sector_size(sqlite3_file* f) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xSectorSize(h);
}
int x_device(sqlite3_file* f) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xDeviceCharacteristics(h);
}
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xShmMap(h, region, size, extend, p);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xShmLock(h, offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) {
  sqlite3_file* h = of(f)->host();
  h->pMethods->xShmBarrier(h);
}
int x_shm_unmap(sqlite3_file* f, int del) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xShmUnmap(h, del);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xFetch(h, at, n, p);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  sqlite3_file* h = of(f)->host();
  return h->pMethods->xUnfetch(h, at, p);
}

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  sqlite3_file* h = of(f)->host();
  // Zeroed so that pMethods reads as null below if the host fails before setting it.
  memset(h, 0, size_t(g_host->szOsFile));
  int rc = g_host->xOpen(g_host, name, h, flags, out_flags);
  // The host's methods of this version, ours in front (a failed open has
  // none: SQLite then closes nothing).
  f->pMethods = h->pMethods ? &g_methods : nullptr;
  return rc;
}

}  // namespace

void install_file_layer() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_host = sqlite3_vfs_find(nullptr);
    // Returning here still uses up the once: SQLite keeps the host's layer and a later call does
    // not try again.
    if (!g_host || g_host->iVersion < 2) return;
    g_methods = sqlite3_io_methods{3,           x_close,    x_read,        x_write,         x_truncate,
                                   x_sync,      x_file_size, x_lock,       x_unlock,        x_check_reserved,
                                   x_file_control, x_sector_size, x_device, x_shm_map,     x_shm_lock,
                                   x_shm_barrier, x_shm_unmap, x_fetch,    x_unfetch};
    // The host's layer but for the files it opens (its other functions
    // find their own data through pAppData, which stays).
    g_layer = *g_host;
    g_layer.pNext = nullptr;
    // SQLite allocates this many bytes per open file: our File, then the host's own structure,
    // which host() finds behind it.
    g_layer.szOsFile = int(sizeof(File)) + g_host->szOsFile;
    g_layer.zName = "tlv4rm";
    g_layer.xOpen = x_open;
    sqlite3_vfs_register(&g_layer, 1);
  });
}

void set_io_fault(IoFault kind, long nth) {
  // The count goes in first, because a kind other than kNone is what starts the countdown. An nth
  // of 0 or less disarms.
  g_left = nth;
  g_kind = int(nth > 0 ? kind : IoFault::kNone);
}

void io_fault_from_environment() {
  const char* v = getenv("TLV4RM_FAULT");
  if (!v) return;
  std::string s = v;
  size_t colon = s.find(':');
  if (colon == std::string::npos) return;
  std::string kind = s.substr(0, colon);
  // Text that is no number gives 0, which disarms the hook; an unknown kind leaves it as it was.
  long n = atol(s.c_str() + colon + 1);
  if (kind == "write") set_io_fault(IoFault::kWrite, n);
  else if (kind == "full") set_io_fault(IoFault::kFull, n);
  else if (kind == "sync") set_io_fault(IoFault::kSync, n);
}

}  // namespace rm
