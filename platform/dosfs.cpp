// Files and drives over the host file system (see dosfs.h).
#include "platform/dosfs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace plat {

namespace {

// The attribute bits a Unix mode cannot express are kept in this one-byte extended attribute, or,
// where the file system does not support those, in a side file in the same directory.
constexpr const char* kAttrXattr = "user.dos_attrib";
constexpr const char* kAttrSideFile = ".dos_attrib";
constexpr const char* kAttrSideTemp = ".dos_attrib.tmp";
// Space on a diskette drive is counted in units of this size; diskette_space reports them as one
// 512-byte sector each.
constexpr int64_t kCluster = 512;
// Read-only and directory are not among them: those two come from the host's mode and file type,
// so they cannot disagree with it.
constexpr uint8_t kStoredBits = kAttrHidden | kAttrSystem | kAttrArchive;

bool g_force_side_file = false;
// The host has one current directory per process, DOS one per drive. These are host paths indexed
// by letter - 'A', empty until a directory of that drive has been recorded.
std::string g_drive_cwd[26];   // directory last made current on each drive

bool is_sep(char c) { return c == '\\' || c == '/'; }

// These names are bookkeeping, so listings and the space count pass over them, and a directory
// holding nothing else counts as empty.
bool is_side_name(std::string_view name) {
  return name == kAttrSideFile || name == kAttrSideTemp;
}

// Codes not listed become access denied. ENOENT becomes file not found, so callers for which it
// means a missing parent directory test for it themselves first.
int errno_to_dos(int e) {
  switch (e) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kErrPathNotFound;
    case EMFILE: case ENFILE: return kErrTooManyFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ENOTEMPTY: case EBUSY:
    case ETXTBSY: return kErrAccessDenied;
    case EBADF: return kErrInvalidHandle;
    case ENOMEM: return kErrNoMemory;
    case EXDEV: return kErrNotSameDevice;
    case ENOSPC: case EDQUOT: return kErrDiskFull;
    case EEXIST: return kErrFileExists;
    case EIO: return kErrWriteFault;
    default: return kErrAccessDenied;
  }
}

// The home directory of this user's local account (the sixth field of its
// line in /etc/passwd), for a session without HOME. Read directly: the C
// library's account lookup needs its shared modules, which the statically
// linked programs do not have.
std::string home_from_account() {
  std::ifstream accounts("/etc/passwd");
  std::string uid = std::to_string(getuid());
  for (std::string line; std::getline(accounts, line);) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t colon; (colon = line.find(':', at)) != std::string::npos; at = colon + 1)
      fields.push_back(line.substr(at, colon - at));
    // The last field has no colon after it, so the loop leaves it over. In
    // "user:x:1000:1000::/home/user:/bin/sh" field 2 is the user number and field 5 the home
    // directory; the empty field still counts.
    fields.push_back(line.substr(at));
    if (fields.size() >= 6 && fields[2] == uid) return fields[5];
  }
  return "";
}

// An empty HOME is treated like a missing one. The result is empty when the account has no line
// either.
std::string user_home() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  return home_from_account();
}

// under_root expects roots without a trailing slash: "/srv/" would not match the directory "/srv".
// A lone "/" is kept.
std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The drive map: TLV4DRIVES, C: defaulting to the home directory.
void read_drive_map(std::string (&roots)[26]) {
  // The environment is read on each call and nothing is cached, so a changed map takes effect at
  // the next lookup.
  for (auto& r : roots) r.clear();
  const char* map = std::getenv("TLV4DRIVES");
  std::string_view rest = map ? map : "";
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    // An entry is a letter, "=" and a host path: "d=/srv/data/;E=~/work" gives D: "/srv/data" and
    // E: the home directory plus "/work". Entries of another form are skipped, and a later entry
    // for the same letter replaces the earlier one.
    if (entry.size() < 2 || entry[1] != '=') continue;
    char letter = char(std::toupper(static_cast<unsigned char>(entry[0])));
    if (letter < 'A' || letter > 'Z') continue;
    std::string root(entry.substr(2));
    while (!root.empty() && root.back() == ' ') root.pop_back();
    // Just "~" itself or "~/" is expanded; a form such as "~name" stays as written. substr(1)
    // drops the tilde and keeps the slash.
    if (root == "~" || root.rfind("~/", 0) == 0) root = user_home() + root.substr(1);
    roots[letter - 'A'] = root.empty() ? root : strip_trailing_slashes(root);
  }
  if (roots['C' - 'A'].empty()) roots['C' - 'A'] = strip_trailing_slashes(user_home());
}

// stat follows links, so a link to a directory counts as a directory.
bool is_directory(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives ".". Repeated climbing
// therefore ends at "/" or ".", which path_free_space relies on to stop.
std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The entry of `dir` whose name matches `name` without regard to case; the
// exact spelling wins, then the first in byte order.
bool find_in_directory(const std::string& dir, std::string_view name, std::string& found) {
  std::string exact = join(dir, name);
  struct stat st;
  // The exact spelling is tried first, which also saves reading the directory. lstat finds a link
  // whose target is gone, so such a name counts as taken.
  if (::lstat(exact.c_str(), &st) == 0) {
    found = std::string(name);
    return true;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    // The lengths must agree before the bytes are compared: `name` need not end in a NUL, and
    // comparing n.size() bytes alone would let "AB" match "ABC".
    if (n == "." || n == ".." || n.size() != name.size()) continue;
    if (::strncasecmp(n.data(), name.data(), n.size()) != 0) continue;
    if (!any || n < found) found = std::string(n);
    any = true;
  }
  ::closedir(d);
  return any;
}

std::string getcwd_string() {
  std::string buf(4096, '\0');
  // Fails when the directory was removed or its path does not fit the buffer; "." still works as a
  // relative base.
  if (!::getcwd(buf.data(), buf.size())) return ".";
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

bool under_root(const std::string& path, const std::string& root) {
  if (root.empty()) return false;
  if (root == "/") return true;
  // The character after the root must be a slash, otherwise "/srv/disk2" would pass as lying under
  // "/srv/disk".
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// Diskette root holding a host path, or "".
std::string diskette_root_of(const std::string& host) {
  std::string roots[26];
  read_drive_map(roots);
  // Only A: and B: are diskettes; when both roots hold the path, A: wins.
  for (int i = 0; i < 2; ++i) {
    if (!roots[i].empty() && under_root(host, roots[i])) return roots[i];
  }
  return "";
}

// Rounds up: 0 bytes take 0 clusters, 1 byte takes 1 and 513 bytes take 2.
int64_t clusters_of(int64_t bytes) { return (bytes + kCluster - 1) / kCluster; }

// Clusters the files and subdirectories below `dir` occupy.
int64_t used_clusters(const std::string& dir, int depth = 0) {
  // Bounds the recursion; whatever lies deeper is not counted.
  if (depth > 32) return 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int64_t used = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == ".." || is_side_name(n)) continue;
    std::string p = join(dir, n);
    struct stat st;
    // lstat counts a link as itself and never enters its target, so a link pointing upwards cannot
    // make the walk go round.
    if (::lstat(p.c_str(), &st) != 0) continue;
    // A subdirectory costs one cluster of its own besides its contents, which is why
    // make_directory asks for one free cluster.
    if (S_ISDIR(st.st_mode)) used += 1 + used_clusters(p, depth + 1);
    else used += clusters_of(st.st_size);
  }
  ::closedir(d);
  return used;
}

// Walks the whole tree on each call, as no running count is kept. A directory already holding more
// than the capacity gives 0, not a negative number.
int64_t diskette_free_clusters(const std::string& root) {
  int64_t total = diskette_capacity() / kCluster;
  return std::max<int64_t>(0, total - used_clusters(root));
}

// ---- Stored attribute sets ----

std::map<std::string, uint8_t> read_side_file(const std::string& dir) {
  std::map<std::string, uint8_t> out;
  FILE* f = std::fopen(join(dir, kAttrSideFile).c_str(), "r");
  if (!f) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    size_t len = std::strlen(line);
    if (len && line[len - 1] == '\n') line[--len] = 0;
    // A line is two hex digits, a space and the name, such as "22 NOTES.TXT". The name begins at
    // index 3 and may contain spaces; a line under four characters has no name and is skipped.
    if (len < 4 || line[2] != ' ') continue;
    char hex[3] = {line[0], line[1], 0};
    out[line + 3] = uint8_t(std::strtoul(hex, nullptr, 16));
  }
  std::fclose(f);
  return out;
}

// Writes the complete set to a temporary file and renames it over the old one, so a failed write
// leaves the previous set in place. An empty set removes the side file instead.
int write_side_file(const std::string& dir, const std::map<std::string, uint8_t>& entries) {
  std::string target = join(dir, kAttrSideFile);
  if (entries.empty()) {
    ::unlink(target.c_str());
    return 0;
  }
  std::string temp = join(dir, kAttrSideTemp);
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) return errno_to_dos(errno);
  for (const auto& [name, bits] : entries) std::fprintf(f, "%02X %s\n", bits, name.c_str());
  bool ok = std::fflush(f) == 0;
  // fclose stands first in the expression so that it runs even after a failed flush; the other way
  // round the file would stay open.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return kErrWriteFault;
  }
  return 0;
}

// Stored hidden/system/archive bits: true and the bits when a set is stored.
bool read_stored_bits(const std::string& host, uint8_t& bits) {
  if (!g_force_side_file) {
    uint8_t value = 0;
    ssize_t n = ::getxattr(host.c_str(), kAttrXattr, &value, 1);
    if (n == 1) {
      bits = value & kStoredBits;
      return true;
    }
    // The side file is looked at when extended attributes are not supported. Other errors, above
    // all that the file has no such attribute, mean that nothing is stored.
    if (n < 0 && errno != ENOTSUP) return false;
  }
  auto entries = read_side_file(parent_of(host));
  auto it = entries.find(base_of(host));
  if (it == entries.end()) return false;
  bits = it->second & kStoredBits;
  return true;
}

int write_stored_bits(const std::string& host, uint8_t bits) {
  bits &= kStoredBits;
  if (!g_force_side_file) {
    if (::setxattr(host.c_str(), kAttrXattr, &bits, 1, 0) == 0) return 0;
    if (errno != ENOTSUP && errno != EPERM) return errno_to_dos(errno);
  }
  std::string dir = parent_of(host);
  // The set is read, changed in one entry and written back whole, so the entries of the other
  // files in the directory survive.
  auto entries = read_side_file(dir);
  entries[base_of(host)] = bits;
  return write_side_file(dir, entries);
}

// Drops or moves the side-file entry of a file (xattrs travel by themselves).
void forget_side_entry(const std::string& host) {
  std::string dir = parent_of(host);
  auto entries = read_side_file(dir);
  // Written back only when an entry was really removed, so a directory without a side file costs
  // one failed open and nothing more.
  if (entries.erase(base_of(host))) write_side_file(dir, entries);
}

void move_side_entry(const std::string& from, const std::string& to) {
  std::string from_dir = parent_of(from);
  auto entries = read_side_file(from_dir);
  auto it = entries.find(base_of(from));
  if (it == entries.end()) return;
  uint8_t bits = it->second;
  entries.erase(it);
  // The source directory is written before the target's is read. In a rename within one directory
  // both are the same file, and reading it earlier would bring the old name back.
  write_side_file(from_dir, entries);
  std::string to_dir = parent_of(to);
  auto target = read_side_file(to_dir);
  target[base_of(to)] = bits;
  write_side_file(to_dir, target);
}

// Combines the mode, the file type and the stored bits. Without a stored set the defaults apply: a
// file has the archive bit, and a name beginning with a dot is hidden, so ".profile" gives archive
// and hidden.
uint8_t attributes_of(const std::string& host, const struct stat& st) {
  uint8_t attr = 0;
  if (!(st.st_mode & S_IWUSR)) attr |= kAttrReadOnly;
  if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
  uint8_t bits = 0;
  if (read_stored_bits(host, bits)) {
    attr |= bits;
  } else {
    if (!S_ISDIR(st.st_mode)) attr |= kAttrArchive;
    if (!base_of(host).empty() && base_of(host)[0] == '.') attr |= kAttrHidden;
  }
  return attr;
}

// The owner's write bit alone decides, the same test as in attributes_of; write permission for the
// group does not count.
bool is_read_only(const struct stat& st) { return !(st.st_mode & S_IWUSR); }

int set_attributes_host(const std::string& host, uint8_t attributes) {
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return errno_to_dos(errno);
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly) {
    // Takes write permission from owner, group and others alike.
    mode &= ~mode_t(0222);
  } else if (!(mode & S_IWUSR)) {
    // The mask can only be read by setting it, so the next call puts it back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // Gives write permission back to the owner, and to group and others where they may read and
    // the mask allows it. Mode 0444 becomes 0644 under mask 022 and 0664 under mask 002.
    mode |= S_IWUSR | (((mode & 0044) >> 1) & ~mask);
  }
  if (mode != (st.st_mode & 07777) && ::chmod(host.c_str(), mode) != 0) return errno_to_dos(errno);
  return write_stored_bits(host, attributes);
}

// Splits a DOS path into the drive-relative components.
std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_sep(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !is_sep(path[i])) ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  return parts;
}

bool has_drive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
}

// Expects `host` to lie under `root`. With root "/srv/d" and letter D, "/srv/d/sub/x" becomes
// "D:\sub\x" and the root itself "D:\". The root "/" is one character, with no further slash to
// skip.
std::string dos_form(const std::string& host, char letter, const std::string& root) {
  std::string rel = host.size() > root.size() ? host.substr(root == "/" ? 1 : root.size() + 1) : "";
  std::replace(rel.begin(), rel.end(), '/', '\\');
  return std::string(1, letter) + ":\\" + rel;
}

}  // namespace

// ---- Path mapping ----

char path_drive(std::string_view dos_path) {
  if (!has_drive(dos_path)) return 0;
  return char(std::toupper(static_cast<unsigned char>(dos_path[0])));
}

// Walks the path one component at a time and takes for each the spelling found on disk. `host` is
// filled even when something is missing: file not found means that just the last component is
// absent, so `host` is where it can be created; path not found means an earlier one is. A drive
// that is invalid or not ready leaves `host` empty.
int resolve_path(std::string_view dos_path, std::string& host) {
  host.clear();
  if (dos_path.empty()) return kErrPathNotFound;
  // The host calls take C strings, so a NUL inside would make them act on a shorter path than the
  // one given.
  if (dos_path.find('\0') != std::string_view::npos) return kErrPathNotFound;
  std::string base;
  std::string floor;   // ".." stops here
  std::string_view rest = dos_path;
  if (has_drive(dos_path)) {
    char letter = path_drive(dos_path);
    if (int rc = drive_ready(letter); rc != 0) return rc;
    std::string root = drive_root(letter);
    rest = dos_path.substr(2);
    floor = root;
    if (!rest.empty() && is_sep(rest[0])) {
      base = root;
    } else {
      std::string cwd = getcwd_string();
      // "D:x" is relative to a directory of D:. That is the process's own when D: is current, else
      // the one remembered for D: if it still exists, else the root.
      if (current_drive() == letter && under_root(cwd, root)) base = cwd;
      else if (!g_drive_cwd[letter - 'A'].empty() && is_directory(g_drive_cwd[letter - 'A']))
        base = g_drive_cwd[letter - 'A'];
      else base = root;
    }
  } else if (is_sep(dos_path[0])) {
    // Without a drive letter a leading separator means the root of the host, not that of the
    // current drive, so host paths work here as well.
    base = "/";
    floor = "/";
  } else {
    base = getcwd_string();
    floor = "/";
  }

  std::vector<std::string_view> parts = split_components(rest);
  std::string path = base;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    bool last = i + 1 == parts.size();
    if (part == ".") continue;
    if (part == "..") {
      // Going up stops at the drive's root, so "C:\..\.." is still the root of C:. The last
      // component is dropped from the text, so after a link this leads back to the directory
      // holding the link.
      if (path != floor && under_root(path, floor)) path = parent_of(path);
      continue;
    }
    std::string found;
    if (find_in_directory(path, part, found)) {
      path = join(path, found);
      if (!last && !is_directory(path)) {
        // A file stands where a directory is needed. The remaining parts are added unchecked so
        // that `host` still names the whole path asked for.
        for (size_t j = i + 1; j < parts.size(); ++j) path = join(path, parts[j]);
        host = path;
        return kErrPathNotFound;
      }
      continue;
    }
    path = join(path, part);
    for (size_t j = i + 1; j < parts.size(); ++j) path = join(path, parts[j]);
    host = path;
    return last ? kErrFileNotFound : kErrPathNotFound;
  }
  host = path;
  return kDosOk;
}

std::string host_path(std::string_view dos_path) {
  std::string host;
  // The result code is dropped on purpose: for a missing file this is the path it would have, and
  // for a drive that is invalid or not ready it is empty.
  resolve_path(dos_path, host);
  return host;
}

// ---- Drives ----

std::string drive_root(char drive) {
  drive = char(std::toupper(static_cast<unsigned char>(drive)));
  if (drive < 'A' || drive > 'Z') return "";
  std::string roots[26];
  read_drive_map(roots);
  return roots[drive - 'A'];
}

bool is_diskette_drive(char drive) {
  drive = char(std::toupper(static_cast<unsigned char>(drive)));
  return drive == 'A' || drive == 'B';
}

bool drive_exists(char drive) {
  drive = char(std::toupper(static_cast<unsigned char>(drive)));
  if (drive < 'A' || drive > 'Z') return false;
  // A: and B: exist even when nothing is mapped to them, like a drive without a diskette;
  // drive_ready then says not ready.
  return is_diskette_drive(drive) || !drive_root(drive).empty();
}

int drive_ready(char drive) {
  drive = char(std::toupper(static_cast<unsigned char>(drive)));
  if (drive < 'A' || drive > 'Z') return kErrInvalidDrive;
  std::string root = drive_root(drive);
  // A letter with no mapping and a mapping whose directory is gone give the same answer; invalid
  // drive is kept for what is not a letter.
  if (root.empty() || !is_directory(root)) return kErrNotReady;
  return kDosOk;
}

int64_t diskette_capacity() {
  const char* v = std::getenv("TLV4FLOPPY_BYTES");
  if (!v || !*v) return kDefaultFloppyBytes;
  char* end = nullptr;
  long long n = std::strtoll(v, &end, 10);
  // The whole value must be a positive decimal number. "360K" stops at the K and falls back to the
  // default, as 0 and negative values do.
  if (*end != 0 || n <= 0) return kDefaultFloppyBytes;
  return n;
}

int64_t DiskSpace::free_bytes() const {
  // The cast comes first so that the product is formed in 64 bits.
  return int64_t(free_clusters) * sectors_per_cluster * bytes_per_sector;
}

int64_t DiskSpace::total_bytes() const {
  return int64_t(total_clusters) * sectors_per_cluster * bytes_per_sector;
}

namespace {

int host_free_space(const std::string& host, DiskSpace& space) {
  struct statvfs vs;
  if (::statvfs(host.c_str(), &vs) != 0) return kErrNotReady;
  uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
  uint64_t cluster = std::max<uint64_t>(512, unit);
  uint64_t total = uint64_t(vs.f_blocks) * unit / cluster;
  // f_bavail is what an ordinary user may still fill; blocks reserved for the superuser are left
  // out.
  uint64_t avail = uint64_t(vs.f_bavail) * unit / cluster;
  // The counts must fit 32 bits, so the cluster doubles while the counts halve. 2^34 units of 4096
  // bytes end as 2^31 clusters of 32768 bytes, the same size in all.
  while (total > 0xFFFFFFFFull) {
    cluster *= 2;
    total /= 2;
    avail /= 2;
  }
  space.bytes_per_sector = 512;
  space.sectors_per_cluster = uint32_t(cluster / 512);
  space.total_clusters = uint32_t(total);
  space.free_clusters = uint32_t(avail);
  return kDosOk;
}

void diskette_space(const std::string& root, DiskSpace& space) {
  space.bytes_per_sector = 512;
  space.sectors_per_cluster = 1;
  space.total_clusters = uint32_t(diskette_capacity() / kCluster);
  space.free_clusters = uint32_t(diskette_free_clusters(root));
}

}  // namespace

int disk_free_space(char drive, DiskSpace& space) {
  space = DiskSpace{};
  // Drive 0 stands for the current directory and is measured on the host file system.
  if (drive == 0) return host_free_space(getcwd_string(), space);
  if (int rc = drive_ready(drive); rc != 0) return rc;
  std::string root = drive_root(drive);
  if (is_diskette_drive(drive)) {
    diskette_space(root, space);
    return kDosOk;
  }
  return host_free_space(root, space);
}

int path_free_space(std::string_view dos_path, DiskSpace& space) {
  space = DiskSpace{};
  std::string host;
  int rc = resolve_path(dos_path, host);
  // The other errors can pass, because resolve_path has filled `host` and the loop below climbs to
  // a directory that exists.
  if (rc == kErrInvalidDrive || rc == kErrNotReady) return rc;
  // Measure on the deepest directory of the path that exists.
  while (!is_directory(host) && host != "/" && host != ".") host = parent_of(host);
  std::string floppy = diskette_root_of(host);
  if (!floppy.empty()) {
    diskette_space(floppy, space);
    return kDosOk;
  }
  return host_free_space(host, space);
}

// ---- Current drive and directory ----

char current_drive() {
  std::string cwd = getcwd_string();
  std::string roots[26];
  read_drive_map(roots);
  char best = 'C';
  size_t best_len = 0;
  for (int i = 0; i < 26; ++i) {
    // The longest root wins, so with C: at "/home/u" and D: at "/home/u/work" a directory below
    // "work" is on D:. Two letters with the same root give the lower one, and a directory under no
    // root gives C.
    if (under_root(cwd, roots[i]) && roots[i].size() > best_len) {
      best = char('A' + i);
      best_len = roots[i].size();
    }
  }
  return best;
}

int set_current_drive(char drive) {
  drive = char(std::toupper(static_cast<unsigned char>(drive)));
  if (int rc = drive_ready(drive); rc != 0) return rc;
  char now = current_drive();
  std::string cwd = getcwd_string();
  // Remembers the directory being left, so that a later return to this drive, or a path such as
  // "C:x", finds it again.
  if (under_root(cwd, drive_root(now))) g_drive_cwd[now - 'A'] = cwd;
  std::string target = g_drive_cwd[drive - 'A'];
  std::string root = drive_root(drive);
  // The remembered directory may have been removed since, or the letter mapped elsewhere; then the
  // drive's root takes its place.
  if (target.empty() || !is_directory(target) || !under_root(target, root)) target = root;
  if (::chdir(target.c_str()) != 0) return kErrNotReady;
  return kDosOk;
}

std::string current_directory() {
  std::string cwd = getcwd_string();
  char letter = current_drive();
  std::string root = drive_root(letter);
  if (under_root(cwd, root)) return dos_form(cwd, letter, root);
  // Outside the mapped drives there is no DOS form, so the host path is returned as it is.
  return cwd;
}

int change_directory(std::string_view dos_path) {
  std::string host;
  int rc = resolve_path(dos_path, host);
  if (rc == kErrInvalidDrive || rc == kErrNotReady) return rc;
  if (rc != 0 || !is_directory(host)) return kErrPathNotFound;
  // The process itself moves, whatever drive the path names. As current_drive reads the letter off
  // the directory, this can change the current drive too.
  if (::chdir(host.c_str()) != 0) return errno_to_dos(errno);
  char letter = path_drive(dos_path);
  if (letter) g_drive_cwd[letter - 'A'] = host;
  return kDosOk;
}

// ---- Directory entries ----

bool file_exists(std::string_view dos_path) {
  std::string host;
  if (resolve_path(dos_path, host) != 0) return false;
  struct stat st;
  // Everything but a directory counts, devices included; a link counts by its target.
  return ::stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directory_exists(std::string_view dos_path) {
  std::string host;
  return resolve_path(dos_path, host) == 0 && is_directory(host);
}

// Bit 2 of `mode` asks for writing and 4 for reading; 0 just asks whether the name exists.
int access_test(std::string_view dos_path, int mode) {
  std::string host;
  int rc = resolve_path(dos_path, host);
  if (rc != 0) return rc;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return errno_to_dos(errno);
  // Tested apart from access(), which lets the superuser write to a file without write permission.
  if ((mode & 2) && is_read_only(st)) return kErrAccessDenied;
  int want = ((mode & 2) ? W_OK : 0) | ((mode & 4) ? R_OK : 0);
  if (want && ::access(host.c_str(), want) != 0) return kErrAccessDenied;
  return kDosOk;
}

int make_directory(std::string_view dos_path) {
  HostReason why;
  return make_directory(dos_path, why);
}

// `why` carries the host path and the host's error number next to the DOS code, which is coarser:
// an existing name and a full diskette both give access denied, told apart by EEXIST and ENOSPC.
// For a drive that is invalid or not ready the path is the drive's root and no error number is
// set.
int make_directory(std::string_view dos_path, HostReason& why) {
  why = HostReason{};
  int rc = resolve_path(dos_path, why.path);
  if (rc == kErrInvalidDrive || rc == kErrNotReady) {
    why.path = drive_root(path_drive(dos_path));
    return rc;
  }
  if (rc == 0) {
    why.error = EEXIST;
    return kErrAccessDenied;
  }
  // File not found is the result wanted here: the parent exists and the name is free.
  if (rc != kErrFileNotFound) {
    why.error = ENOENT;
    return rc;
  }
  if (!diskette_root_of(why.path).empty() && diskette_free_clusters(diskette_root_of(why.path)) < 1) {
    why.error = ENOSPC;
    return kErrAccessDenied;
  }
  // No access for others (company data): a group may share it.
  if (::mkdir(why.path.c_str(), 0770) != 0) {
    why.error = errno;
    return errno == ENOENT ? kErrPathNotFound : errno_to_dos(errno);
  }
  return kDosOk;
}

DirectoryClaim::~DirectoryClaim() { release(); }

// Holds the directory through an exclusive lock on an open descriptor, which the system drops when
// the descriptor closes, also when the process dies. The lock is advisory and stops other
// claimants, not ordinary file access. An earlier claim is given up first, so a failed call leaves
// none.
int DirectoryClaim::claim(std::string_view dos_path) {
  release();
  std::string host;
  if (resolve_path(dos_path, host) != 0 || !is_directory(host)) return kErrPathNotFound;
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kErrPathNotFound : errno_to_dos(errno);
  // LOCK_NB answers at once instead of waiting for the other holder.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return kErrLockViolation;
  }
  fd_ = fd;
  return kDosOk;
}

void DirectoryClaim::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Empties the directory open at dir_fd (on device `device`); 0 or the
// first error, going on with the rest after one.
int erase_below(int dir_fd, dev_t device) {
  DIR* d = ::fdopendir(dir_fd);
  if (d == nullptr) {
    ::close(dir_fd);
    return errno_to_dos(errno);
  }
  // The names are collected before anything is removed, since a directory that changes while
  // readdir runs may have entries skipped.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  int first = kDosOk;
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    int rc = kDosOk;
    if (S_ISDIR(st.st_mode)) {
      if (st.st_dev != device) continue;   // another file system: not ours to erase
      // O_NOFOLLOW makes the open fail if the name has become a link since fstatat looked at it.
      int sub = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        rc = errno_to_dos(errno);
      } else {
        rc = erase_below(sub, device);
        // A directory is removed only after its contents went without error. One holding a skipped
        // mount point is not empty, so its removal fails with access denied.
        if (rc == kDosOk && ::unlinkat(::dirfd(d), name.c_str(), AT_REMOVEDIR) != 0) rc = errno_to_dos(errno);
      }
    } else {
      // Removing a name needs no write permission on the file itself, so a
      // read-only file goes as well; a link goes, never its target.
      if (::unlinkat(::dirfd(d), name.c_str(), 0) != 0) rc = errno_to_dos(errno);
    }
    if (first == kDosOk) first = rc;
  }
  ::closedir(d);
  return first;
}

}  // namespace

int erase_directory_contents(std::string_view dos_path) {
  std::string host;
  int rc = resolve_path(dos_path, host);
  if (rc == kErrInvalidDrive || rc == kErrNotReady) return rc;
  if (rc != 0) return kErrPathNotFound;
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kErrPathNotFound;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return kErrPathNotFound;
  }
  // The directory itself stays. Its device number marks the file system that the walk must not
  // leave.
  return erase_below(fd, st.st_dev);
}

int remove_directory(std::string_view dos_path) {
  std::string host;
  int rc = resolve_path(dos_path, host);
  if (rc == kErrInvalidDrive || rc == kErrNotReady) return rc;
  if (rc != 0 || !is_directory(host)) return kErrPathNotFound;
  char real_dir[4096], real_cwd[4096];
  // Both paths are resolved first, as the same directory can be reached through links under
  // another name. The host would allow removing the current directory; DOS does not.
  if (::realpath(host.c_str(), real_dir) && ::realpath(".", real_cwd) &&
      std::strcmp(real_dir, real_cwd) == 0)
    return kErrCurrentDirectory;
  // A directory holding only its attribute side file counts as empty.
  bool only_side = true;
  if (DIR* d = ::opendir(host.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n != "." && n != ".." && !is_side_name(n)) only_side = false;
    }
    ::closedir(d);
  }
  // The side files go only when nothing else is there, so a refused removal does not cost the
  // remaining files their attributes.
  if (only_side) {
    ::unlink(join(host, kAttrSideFile).c_str());
    ::unlink(join(host, kAttrSideTemp).c_str());
  }
  if (::rmdir(host.c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) return kErrAccessDenied;
    return errno_to_dos(errno);
  }
  // The entry of the directory itself lies in its parent's side file.
  forget_side_entry(host);
  return kDosOk;
}

int delete_file(std::string_view dos_path) {
  std::string host;
  int rc = resolve_path(dos_path, host);
  if (rc != 0) return rc;
  struct stat st;
  // lstat judges a link as itself, because the link and not its target is what unlink removes.
  if (::lstat(host.c_str(), &st) != 0) return errno_to_dos(errno);
  // The host would delete a read-only file, as it asks for write permission on the directory
  // alone; DOS refuses, so the test is made here.
  if (S_ISDIR(st.st_mode) || is_read_only(st)) return kErrAccessDenied;
  if (::unlink(host.c_str()) != 0) return errno_to_dos(errno);
  forget_side_entry(host);
  return kDosOk;
}

int rename_file(std::string_view old_path, std::string_view new_path) {
  std::string from, to;
  int rc = resolve_path(old_path, from);
  if (rc != 0) return rc;
  // The letters are compared as written and a path without one counts as 0, so either both paths
  // carry the same letter or neither has one.
  if (path_drive(old_path) != path_drive(new_path)) return kErrNotSameDevice;
  rc = resolve_path(new_path, to);
  if (rc == 0) {
    struct stat a, b;
    // An existing target is allowed when it is the same file: renaming "readme" to "README" finds
    // "readme" again, because names match without regard to case.
    bool same = ::stat(from.c_str(), &a) == 0 && ::stat(to.c_str(), &b) == 0 &&
                a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (!same) return kErrAccessDenied;
    // Same file, new spelling of its name.
    std::vector<std::string_view> parts = split_components(new_path);
    // resolve_path gave the spelling on disk, so the one asked for is put back; otherwise the file
    // would be renamed to its old name.
    to = join(parent_of(to), parts.empty() ? std::string_view(base_of(to)) : parts.back());
  } else if (rc != kErrFileNotFound) {
    return rc;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_to_dos(errno);
  move_side_entry(from, to);
  return kDosOk;
}

// Unlike rename_file it accepts an existing target and puts the new file in its place in a single
// rename, so the name refers to either the old file or the new one at each moment. An existing
// target keeps its spelling on disk.
int replace_file(std::string_view new_file, std::string_view target) {
  std::string from, to;
  int rc = resolve_path(new_file, from);
  if (rc != 0) return rc;
  if (path_drive(new_file) != path_drive(target)) return kErrNotSameDevice;
  rc = resolve_path(target, to);
  if (rc == 0) {
    struct stat st;
    if (::lstat(to.c_str(), &st) != 0) return errno_to_dos(errno);
    // Only an ordinary file may be replaced; as lstat does not follow links, a link as the target
    // is refused too.
    if (!S_ISREG(st.st_mode)) return kErrAccessDenied;
  } else if (rc != kErrFileNotFound) {
    return rc;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_to_dos(errno);
  move_side_entry(from, to);
  return kDosOk;
}

int get_attributes(std::string_view dos_path, uint8_t& attributes) {
  attributes = 0;
  std::string host;
  int rc = resolve_path(dos_path, host);
  if (rc != 0) return rc;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return errno_to_dos(errno);
  attributes = attributes_of(host, st);
  return kDosOk;
}

int set_attributes(std::string_view dos_path, uint8_t attributes) {
  std::string host;
  int rc = resolve_path(dos_path, host);
  if (rc != 0) return rc;
  return set_attributes_host(host, attributes);
}

// While set, reading and writing both bypass the extended attributes, so the side file is used on
// file systems that support them as well.
void set_attribute_side_file_for_test(bool side_file) { g_force_side_file = side_file; }

// ---- Dates ----

uint16_t to_dos_date(int64_t seconds) {
  time_t t = time_t(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  // Dates before the DOS calendar become its first day, 1 January 1980, and to_dos_time gives
  // midnight for them.
  if (year < 1980) return (0 << 9) | (1 << 5) | 1;
  // The year has seven bits counted from 1980, so 2107 is the last that fits; month and day are
  // kept.
  if (year > 2107) year = 2107;
  // 15 March 2024 gives 44 << 9 | 3 << 5 | 15, which is 0x586F.
  return uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

uint16_t to_dos_time(int64_t seconds) {
  time_t t = time_t(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  if (tm.tm_year + 1900 < 1980) return 0;
  // Seconds are stored in steps of two: 13:45:30 gives 13 << 11 | 45 << 5 | 15, which is 0x6DAF,
  // and 13:45:31 gives the same.
  return uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

int64_t from_dos_date_time(uint16_t dos_date, uint16_t dos_time) {
  struct tm tm {};
  tm.tm_year = 80 + (dos_date >> 9);
  // DOS months start at 1, those of tm at 0. A date word of 0 becomes month -1 and day 0, which
  // mktime normalises to 30 November 1979.
  tm.tm_mon = ((dos_date >> 5) & 15) - 1;
  tm.tm_mday = dos_date & 31;
  tm.tm_hour = dos_time >> 11;
  tm.tm_min = (dos_time >> 5) & 63;
  tm.tm_sec = (dos_time & 31) * 2;
  // Lets mktime decide whether summer time applied on that date; 0 would shift summer dates by an
  // hour.
  tm.tm_isdst = -1;
  return int64_t(mktime(&tm));
}

int get_file_time(std::string_view dos_path, uint16_t& dos_date, uint16_t& dos_time) {
  std::string host;
  int rc = resolve_path(dos_path, host);
  if (rc != 0) return rc;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return errno_to_dos(errno);
  dos_date = to_dos_date(st.st_mtime);
  dos_time = to_dos_time(st.st_mtime);
  return kDosOk;
}

int set_file_mtime(std::string_view dos_path, int64_t seconds) {
  std::string host;
  int rc = resolve_path(dos_path, host);
  if (rc != 0) return rc;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(seconds);
  times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) return errno_to_dos(errno);
  return kDosOk;
}

int set_file_time(std::string_view dos_path, uint16_t dos_date, uint16_t dos_time) {
  return set_file_mtime(dos_path, from_dos_date_time(dos_date, dos_time));
}

int file_status(std::string_view dos_path, FileStatus& status) {
  status = FileStatus{};
  std::string host;
  int rc = resolve_path(dos_path, host);
  if (rc != 0) return rc;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return errno_to_dos(errno);
  status.device = st.st_dev;
  status.serial = st.st_ino;
  // The type bits have the same values as in a Unix mode; other kinds, such as pipes and sockets,
  // give 0. The mask 0777 drops the set-user, set-group and sticky bits.
  uint32_t kind = S_ISDIR(st.st_mode) ? 0x4000 : S_ISREG(st.st_mode) ? 0x8000
                : S_ISCHR(st.st_mode) ? 0x2000 : 0;
  status.mode = kind | (st.st_mode & 0777);
  status.links = uint32_t(st.st_nlink);
  status.owner = st.st_uid;
  status.group = st.st_gid;
  status.special_device = st.st_rdev;
  status.size = st.st_size;
  status.access_time = st.st_atime;
  status.modify_time = st.st_mtime;
  status.change_time = st.st_ctime;
  return kDosOk;
}

// ---- Listing ----

namespace {

// Compares from the front, recursing at each "*". The whole of both strings must be used up, so
// "A?" does not match "A", nor "A" the name "AB".
bool match_from(std::string_view p, std::string_view n) {
  while (!p.empty()) {
    char pc = p.front();
    if (pc == '*') {
      p.remove_prefix(1);
      if (p.empty()) return true;
      // Lets the star take 0, 1, 2 and more characters until the rest fits: for "*.TXT" and
      // "a.b.txt" it succeeds with "a.b" taken. i may equal n.size(), which leaves an empty rest.
      for (size_t i = 0; i <= n.size(); ++i)
        if (match_from(p, n.substr(i))) return true;
      return false;
    }
    if (n.empty()) {
      // A trailing "." (no extension) or ".*" also matches a name without one.
      return p == "." || p == ".*";
    }
    if (pc != '?' && std::toupper(static_cast<unsigned char>(pc)) !=
                         std::toupper(static_cast<unsigned char>(n.front())))
      return false;
    p.remove_prefix(1);
    n.remove_prefix(1);
  }
  return n.empty();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Both match whatever the name is, with or without a dot, and are answered without the
  // recursion.
  if (pattern == "*.*" || pattern == "*") return true;
  return match_from(pattern, name);
}

// Reads the whole directory at once, filters and sorts it into found.pending, and find_next hands
// the entries out. Files created or deleted during the search therefore do not disturb it, but a
// returned entry may be gone by then.
int find_first(std::string_view pattern, uint8_t search_attributes, FindData& found) {
  found = FindData{};
  size_t cut = pattern.find_last_of("\\/");
  std::string_view dir_part, name_part;
  if (cut != std::string_view::npos) {
    // The separator stays with the directory part, so "\*.C" searches the root and not an empty
    // path.
    dir_part = pattern.substr(0, cut + 1);
    name_part = pattern.substr(cut + 1);
  } else if (has_drive(pattern)) {
    // "D:*.C" has no separator, so "D:" is resolved alone and gives that drive's current
    // directory.
    dir_part = pattern.substr(0, 2);
    name_part = pattern.substr(2);
  } else {
    dir_part = ".";
    name_part = pattern;
  }
  if (name_part.empty()) name_part = "*.*";
  std::string dir;
  int rc = resolve_path(dir_part, dir);
  if (rc == kErrInvalidDrive || rc == kErrNotReady) return rc;
  if (rc != 0 || !is_directory(dir)) return kErrPathNotFound;
  // A search for the volume label alone finds nothing, as drives have no label here.
  if (search_attributes == kAttrVolume) return kErrNoMoreFiles;

  DIR* d = ::opendir(dir.c_str());
  if (!d) return kErrPathNotFound;
  std::vector<FindEntry> entries;
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == ".." || is_side_name(n)) continue;
    if (!wildcard_match(name_part, n)) continue;
    std::string p = join(dir, n);
    struct stat st;
    // Follows links, so a link is listed with its target's data and one without a target is left
    // out.
    if (::stat(p.c_str(), &st) != 0) continue;
    uint8_t attr = attributes_of(p, st);
    // Hidden, system and directory entries appear only when asked for, and each such bit must be
    // in the mask: a hidden directory needs both. Read-only and archive never keep an entry out.
    if ((attr & special & ~search_attributes) != 0) continue;
    FindEntry entry;
    entry.name = std::string(n);
    entry.attributes = attr;
    entry.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    entry.dos_date = to_dos_date(st.st_mtime);
    entry.dos_time = to_dos_time(st.st_mtime);
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(), [](const FindEntry& a, const FindEntry& b) {
    int c = ::strcasecmp(a.name.c_str(), b.name.c_str());
    // Names differing only in case are put in byte order, so the listing does not depend on the
    // order in which the host returns them.
    return c != 0 ? c < 0 : a.name < b.name;
  });
  if (entries.empty()) return kErrNoMoreFiles;
  found.pending = std::move(entries);
  found.next = 0;
  return find_next(found);
}

int find_next(FindData& found) {
  if (found.next >= found.pending.size()) return kErrNoMoreFiles;
  // The cast copies just the entry part into `found`; its pending list and position stay for the
  // next call.
  static_cast<FindEntry&>(found) = found.pending[found.next++];
  return kDosOk;
}

// ---- File handles ----

DosFile::~DosFile() { close(); }

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(other.fd_), diskette_(other.diskette_), host_(std::move(other.host_)),
      root_(std::move(other.root_)) {
  // Marks the source as closed, so that its destructor does not close the descriptor now owned
  // here.
  other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far must be closed before it is overwritten, or it would stay open
    // until the process ends.
    close();
    fd_ = other.fd_;
    diskette_ = other.diskette_;
    host_ = std::move(other.host_);
    root_ = std::move(other.root_);
    other.fd_ = -1;
  }
  return *this;
}

int DosFile::open(std::string_view dos_path, OpenMode mode, Share share) {
  close();
  std::string host;
  int rc = resolve_path(dos_path, host);
  if (rc != 0) return rc;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return errno_to_dos(errno);
  if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
  // Tested here because the host lets the superuser write regardless of the permission bits.
  if (mode != OpenMode::kRead && is_read_only(st)) return kErrAccessDenied;
  int flags = mode == OpenMode::kRead ? O_RDONLY : mode == OpenMode::kWrite ? O_WRONLY : O_RDWR;
  int fd = ::open(host.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno_to_dos(errno);
  if (share == Share::kDenyWrite) {
    // This kind of lock belongs to the open file, not to the process, so two opens within one
    // program collide as well, and closing one does not drop the other's lock. Readers share it
    // and a writer excludes them. It acts between opens that ask for it.
    struct flock lock {};
    lock.l_type = mode == OpenMode::kRead ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;   // l_start 0, l_len 0: the whole file
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      ::close(fd);
      return kErrAccessDenied;
    }
  }
  // The members are set only after everything succeeded; a failed open leaves the object closed.
  fd_ = fd;
  host_ = host;
  root_ = diskette_root_of(host);
  diskette_ = !root_.empty();
  return kDosOk;
}

namespace {

int create_host(const std::string& host, bool exclusive, int& fd_out) {
  // O_EXCL fails when the name exists, while O_TRUNC empties an existing file and keeps its inode
  // and permissions.
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd = ::open(host.c_str(), flags, 0660);  // no access for others, as make_directory
  if (fd < 0) return errno == ENOENT ? kErrPathNotFound : errno_to_dos(errno);
  fd_out = fd;
  return kDosOk;
}

}  // namespace

int DosFile::create(std::string_view dos_path, uint8_t attributes) {
  close();
  std::string host;
  int rc = resolve_path(dos_path, host);
  if (rc == 0) {
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return errno_to_dos(errno);
    if (S_ISDIR(st.st_mode) || is_read_only(st)) return kErrAccessDenied;
  } else if (rc != kErrFileNotFound) {
    return rc;
  }
  int fd = -1;
  if (int c = create_host(host, false, fd); c != 0) return c;
  fd_ = fd;
  host_ = host;
  root_ = diskette_root_of(host);
  diskette_ = !root_.empty();
  // An existing file gets the given attributes even when they are normal, so its old stored set
  // does not survive. A new file with normal attributes stores nothing and gets the defaults of
  // attributes_of. The descriptor is already open for writing, so read-only does not hinder this
  // handle.
  if (attributes != kAttrNormal || rc == 0) set_attributes_host(host, attributes);
  return kDosOk;
}

int DosFile::create_new(std::string_view dos_path, uint8_t attributes) {
  close();
  std::string host;
  int rc = resolve_path(dos_path, host);
  // The name is matched without regard to case, so "A.TXT" is taken when "a.txt" exists. O_EXCL in
  // create_host catches a file of the same spelling that appears after this check.
  if (rc == 0) return kErrFileExists;
  if (rc != kErrFileNotFound) return rc;
  int fd = -1;
  if (int c = create_host(host, true, fd); c != 0) return c;
  fd_ = fd;
  host_ = host;
  root_ = diskette_root_of(host);
  diskette_ = !root_.empty();
  if (attributes != kAttrNormal) set_attributes_host(host, attributes);
  return kDosOk;
}

// Reads on until the buffer is full, since one host read may return less. Success with `done`
// below the buffer's size means the end of the file, and 0 that nothing was left.
int DosFile::read(std::span<uint8_t> buffer, size_t& done) {
  done = 0;
  if (fd_ < 0) return kErrInvalidHandle;
  while (done < buffer.size()) {
    ssize_t n = ::read(fd_, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return kErrReadFault;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return kDosOk;
}

// A full disk is reported the DOS way: success with `done` smaller than the data, so callers must
// compare the two.
int DosFile::write(std::span<const uint8_t> data, size_t& done) {
  done = 0;
  if (fd_ < 0) return kErrInvalidHandle;
  size_t allowed = data.size();
  if (diskette_ && !data.empty()) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return kErrWriteFault;
    off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) return kErrWriteFault;
    // The file may grow into its own last cluster and the free ones. A file of 700 bytes has 2
    // clusters; with 3 free it may reach 5 * 512 = 2560 bytes, so at position 600 there is room
    // for 1960.
    int64_t max_size = (clusters_of(st.st_size) + diskette_free_clusters(root_)) * kCluster;
    int64_t room = std::max<int64_t>(0, max_size - int64_t(pos));
    allowed = size_t(std::min<int64_t>(room, int64_t(data.size())));
  }
  while (done < allowed) {
    ssize_t n = ::write(fd_, data.data() + done, allowed - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A short write: the disk is full (or the file at the size limit).
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return kDosOk;
      return errno_to_dos(errno);
    }
    done += size_t(n);
  }
  return kDosOk;
}

// A position beyond the end is accepted; one before the start fails, leaving `position` at 0 and
// the file pointer where it was.
int DosFile::seek(int64_t offset, SeekFrom from, int64_t& position) {
  position = 0;
  if (fd_ < 0) return kErrInvalidHandle;
  int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, off_t(offset), whence);
  if (r < 0) return kErrInvalidFunction;
  position = r;
  return kDosOk;
}

int DosFile::get_time(uint16_t& dos_date, uint16_t& dos_time) const {
  struct stat st;
  if (fd_ < 0) return kErrInvalidHandle;
  if (::fstat(fd_, &st) != 0) return errno_to_dos(errno);
  dos_date = to_dos_date(st.st_mtime);
  dos_time = to_dos_time(st.st_mtime);
  return kDosOk;
}

int DosFile::set_mtime(int64_t seconds) {
  if (fd_ < 0) return kErrInvalidHandle;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(seconds);
  times[1].tv_nsec = 0;
  if (::futimens(fd_, times) != 0) return errno_to_dos(errno);
  return kDosOk;
}

int DosFile::set_time(uint16_t dos_date, uint16_t dos_time) {
  return set_mtime(from_dos_date_time(dos_date, dos_time));
}

int DosFile::commit() {
  if (fd_ < 0) return kErrInvalidHandle;
  // EINVAL means that this kind of file cannot be synchronised, such as a pipe, not that data was
  // lost.
  if (::fsync(fd_) != 0 && errno != EINVAL) return kErrWriteFault;
  return kDosOk;
}

// Starts writing the file's changed pages without waiting for them, so a later commit has less
// left to do. It promises nothing about data being on the disk; commit does that.
int DosFile::flush_ahead() {
  if (fd_ < 0) return kErrInvalidHandle;
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);   // a hint: its failure changes nothing
  return kDosOk;
}

int DosFile::close() {
  if (fd_ < 0) return kErrInvalidHandle;
  int rc = ::close(fd_);
  // The descriptor is given up even when close reports an error: Linux has released the number by
  // then, and closing it again could hit another file.
  fd_ = -1;
  return rc == 0 ? kDosOk : kErrWriteFault;
}

int64_t DosFile::size() const {
  struct stat st;
  // -1 stands for a closed handle or a failed query, so 0 remains a real size.
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

// Acts on all file systems of the host, not just on the files opened here.
void flush_buffers() { ::sync(); }

}  // namespace plat
