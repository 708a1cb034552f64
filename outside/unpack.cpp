/*
 * Unpacks a zip archive into a directory that must already exist, keeping each entry below it.
 * unpack_archive clears the report and hands the work to an Unpacker, which opens the archive and
 * the destination and checks the whole list of entries before it writes the first one. Then the
 * entries are made in archive order: directories are entered level by level through open
 * descriptors, and a file is written under a temporary name and renamed when complete. The first
 * failure ends the run with a result and a message in the report; what was unpacked before it
 * stays.
 */
#include "outside/unpack.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr int64_t kCluster = 512;
constexpr size_t kBufferBytes = 64 * 1024;

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Splits at both kinds of slash and drops empty parts and ".", so "a//b\.\c" gives a, b, c. A ".."
// is kept, so that entry_name_allowed can see it and refuse the name.
std::vector<std::string> split_name(std::string_view name) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && is_sep(name[i])) ++i;
    size_t start = i;
    while (i < name.size() && !is_sep(name[i])) ++i;
    if (i > start && name.substr(start, i - start) != ".")
      parts.emplace_back(name.substr(start, i - start));
  }
  return parts;
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 and CLOCK$, with any extension.
bool is_device_name(std::string_view component) {
  // Only what stands before the first dot counts, without trailing spaces: "con.txt" and "NUL .a"
  // are both device names.
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  auto is = [&](const char* device) {
    return stem.size() == std::strlen(device) && ::strncasecmp(stem.data(), device, stem.size()) == 0;
  };
  if (is("CON") || is("PRN") || is("AUX") || is("NUL") || is("CLOCK$")) return true;
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
    std::string_view head = stem.substr(0, 3);
    return ::strncasecmp(head.data(), "COM", 3) == 0 || ::strncasecmp(head.data(), "LPT", 3) == 0;
  }
  return false;
}

// The name of the entry of directory `dir` that matches `name` without
// regard to case (the exact spelling first, then the first in byte
// order), or `name` itself when none does.
std::string match_name(int dir, const std::string& name) {
  struct stat st;
  // Links are not followed, so a link that points nowhere still counts as an entry with this name.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  // The listing gets a descriptor of its own because closedir closes the one it was given, while
  // the caller goes on using `dir`.
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return name;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return name;
  }
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (std::strlen(e->d_name) != name.size() || ::strcasecmp(e->d_name, name.c_str()) != 0) continue;
    // Keeping the smallest name makes the choice independent of the order in which readdir
    // delivers the entries.
    if (found.empty() || found > e->d_name) found = e->d_name;
  }
  ::closedir(d);
  return found.empty() ? name : found;
}

class Unpacker {
 public:
  Unpacker(const UnpackOptions& options, UnpackReport& report) : options_(options), report_(report) {
    // The umask can be read only by setting it, so it is set to 0 and put back at once. It is
    // needed because fchmod, unlike open, does not apply it.
    mode_t mask = ::umask(0);
    ::umask(mask);
    umask_ = mask;
  }
  ~Unpacker() {
    // The archive is only read, so it is discarded rather than closed with changes.
    if (zip_) zip_discard(zip_);
    if (dest_ >= 0) ::close(dest_);
  }

  UnpackResult run(const std::string& archive, const std::string& destination);

 private:
  struct Entry {
    zip_uint64_t index = 0;
    std::vector<std::string> parts;
    bool directory = false;
    // The mode for an entry that brings no Unix permissions; read_directory takes the umask off
    // it.
    mode_t mode = 0666;
  };

  // Stores the message and passes the result through, so that a caller can fail in one return
  // statement.
  UnpackResult fail(UnpackResult result, const std::string& message) {
    report_.message = message;
    return result;
  }
  UnpackResult read_directory(std::vector<Entry>& entries);
  UnpackResult open_directories(const Entry& entry, size_t count, int& dir);
  UnpackResult write_file(const Entry& entry);
  UnpackResult copy_data(const Entry& entry, int fd, const std::string& name);

  // Both are references, so the caller's options and report must outlive the Unpacker.
  const UnpackOptions& options_;
  UnpackReport& report_;
  mode_t umask_ = 022;
  zip_t* zip_ = nullptr;
  int dest_ = -1;
  // Bytes counted so far against options_.space_bytes, in whole clusters.
  int64_t used_ = 0;
  unsigned temp_counter_ = 0;
};

UnpackResult Unpacker::run(const std::string& archive, const std::string& destination) {
  int error = 0;
  zip_ = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!zip_) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    bool missing = error == ZIP_ER_NOENT || error == ZIP_ER_OPEN;
    return fail(missing ? UnpackResult::kArchiveMissing : UnpackResult::kArchiveDamaged, text);
  }
  dest_ = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dest_ < 0) return fail(UnpackResult::kCannotWrite, destination + ": " + std::strerror(errno));

  std::vector<Entry> entries;
  if (UnpackResult r = read_directory(entries); r != UnpackResult::kDone) return r;
  for (const Entry& entry : entries) {
    if (entry.directory) {
      int dir = -1;
      if (UnpackResult r = open_directories(entry, entry.parts.size(), dir); r != UnpackResult::kDone)
        return r;
      // With a directory entry there is nothing more to do than make it. The descriptor is closed
      // here unless it is dest_, which the destructor closes.
      if (dir != dest_) ::close(dir);
      continue;
    }
    if (UnpackResult r = write_file(entry); r != UnpackResult::kDone) return r;
  }
  return UnpackResult::kDone;
}

// Every entry is checked before anything is written.
UnpackResult Unpacker::read_directory(std::vector<Entry>& entries) {
  zip_int64_t count = zip_get_num_entries(zip_, 0);
  if (count < 0) return fail(UnpackResult::kArchiveDamaged, "the archive's directory cannot be read");
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(zip_, zip_uint64_t(i), 0);
    if (!raw) return fail(UnpackResult::kArchiveDamaged, "an entry without a name");
    std::string name = raw;
    if (!entry_name_allowed(name))
      return fail(UnpackResult::kNameRefused, name + ": refused, it would leave the destination");
    Entry entry;
    entry.index = zip_uint64_t(i);
    // entry_name_allowed has made sure that there is at least one part; write_file relies on it
    // when it takes the last part as the file name.
    entry.parts = split_name(name);
    entry.directory = is_sep(name.back());
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip_, entry.index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      // Archives made on Unix keep the file mode in the upper 16 bits: 0x81A40000 gives 0100644, a
      // regular file with rw-r--r--.
      mode_t unix_mode = mode_t(attributes >> 16);
      mode_t type = unix_mode & S_IFMT;
      // A type of 0 means that none was recorded and is accepted. Links, devices and the like are
      // refused.
      if (type == S_IFDIR) entry.directory = true;
      else if (type != 0 && type != S_IFREG)
        return fail(UnpackResult::kNameRefused, name + ": refused, not a file or a directory");
      // Only the nine permission bits are taken, so set-user-id and similar bits are dropped. If
      // all nine are 0, the default mode stays.
      if (unix_mode & 0777) entry.mode = unix_mode & 0777;
    }
    // With umask 022, 0666 becomes 0644.
    entry.mode &= ~umask_;
    entries.push_back(std::move(entry));
  }
  return UnpackResult::kDone;
}

// Enters (making them where missing) the first `count` directories of the
// entry's name below the destination, never through a link. `dir` is the
// last one (the destination itself when count is 0); the caller closes it
// unless it is the destination.
UnpackResult Unpacker::open_directories(const Entry& entry, size_t count, int& dir) {
  dir = dest_;
  for (size_t i = 0; i < count; ++i) {
    // Each level is matched without regard to case, so an entry "data/x" goes into an existing
    // "DATA" instead of making a second directory.
    std::string name = match_name(dir, entry.parts[i]);
    // An existing name is no error yet; the open below finds out whether it is a directory. The
    // permissions recorded in the archive are not applied to directories.
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) {
      int e = errno;
      if (dir != dest_) ::close(dir);
      return fail(e == ENOSPC || e == EDQUOT ? UnpackResult::kNoSpace : UnpackResult::kCannotWrite,
                  name + ": " + std::strerror(e));
    }
    // O_NOFOLLOW makes the open fail on a link. The error code alone does not tell a link from a
    // plain file in the way, so the name is looked up again to choose the message.
    int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved at once, because fstatat and close may change errno.
    int e = errno;
    struct stat st;
    bool link = next < 0 && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    // The level above is no longer needed, whether the open worked or not. So after a failure the
    // caller has nothing to close.
    if (dir != dest_) ::close(dir);
    if (next < 0) {
      if (link)
        return fail(UnpackResult::kNameRefused, name + ": refused, a link on the way out of the destination");
      return fail(UnpackResult::kCannotWrite, name + ": " + std::strerror(e));
    }
    dir = next;
  }
  return UnpackResult::kDone;
}

UnpackResult Unpacker::write_file(const Entry& entry) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, entry.index, 0, &st) != 0)
    return fail(UnpackResult::kArchiveDamaged, entry.parts.back() + ": the entry cannot be read");
  std::string shown = zip_get_name(zip_, entry.index, 0);
  // A negative space_bytes turns the check off, and an entry whose size is unknown is not counted.
  if (options_.space_bytes >= 0 && (st.valid & ZIP_STAT_SIZE)) {
    // Rounds up to whole clusters: 1 byte needs 512, 513 bytes need 1024, and an empty file needs
    // 0.
    int64_t need = (int64_t(st.size) + kCluster - 1) / kCluster * kCluster;
    if (used_ + need > options_.space_bytes)
      return fail(UnpackResult::kNoSpace, shown + ": not enough space on the destination");
    used_ += need;
  }

  int dir = -1;
  // The last part is the file's own name, so only the parts before it are entered as directories.
  if (UnpackResult r = open_directories(entry, entry.parts.size() - 1, dir); r != UnpackResult::kDone)
    return r;
  // Closes the directory on every way out of this method from here on, but leaves dest_ open for
  // the next entries.
  struct DirCloser {
    int fd, dest;
    ~DirCloser() {
      if (fd != dest) ::close(fd);
    }
  } closer{dir, dest_};

  std::string name = match_name(dir, entry.parts.back());
  struct stat existing;
  // A link of this name counts as an existing file. When overwriting, the rename replaces the link
  // itself and does not touch what it points to.
  if (::fstatat(dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode))
      return fail(UnpackResult::kCannotWrite, shown + ": a directory of that name is in the way");
    if (!options_.overwrite) {
      // Keeping an existing file is counted but is not a failure; the run goes on with the next
      // entry.
      ++report_.kept;
      return UnpackResult::kDone;
    }
  }

  std::string temp;
  int fd = -1;
  // A name that is taken leads to the next counter value, up to 100 tries. Any other error ends
  // the loop at once, since another name would not help.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = ".pkunzip-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter_++);
    // Private to the user while the data is incomplete; the entry's own mode is set after the
    // copy.
    fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    int e = errno;
    return fail(e == ENOSPC || e == EDQUOT ? UnpackResult::kNoSpace : UnpackResult::kCannotWrite,
                shown + ": " + std::strerror(e));
  }
  UnpackResult r = copy_data(entry, fd, shown);
  // Set after the data, because each write would change the modification time again. The access
  // time becomes the present time.
  if (r == UnpackResult::kDone && (st.valid & ZIP_STAT_MTIME)) {
    timespec times[2] = {{0, UTIME_NOW}, {st.mtime, 0}};
    ::futimens(fd, times);
  }
  if (r == UnpackResult::kDone && ::fchmod(fd, entry.mode) != 0)
    r = fail(UnpackResult::kCannotWrite, shown + ": " + std::strerror(errno));
  // A full disk or quota may show only at close, so its error counts like a failed write and
  // prevents the rename.
  if (::close(fd) != 0 && r == UnpackResult::kDone)
    r = fail(errno == ENOSPC || errno == EDQUOT ? UnpackResult::kNoSpace : UnpackResult::kCannotWrite,
             shown + ": " + std::strerror(errno));
  // Only now does the file appear under its real name. Both names are in the same directory, so
  // the rename replaces an old file in one step.
  if (r == UnpackResult::kDone && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0)
    r = fail(UnpackResult::kCannotWrite, shown + ": " + std::strerror(errno));
  if (r != UnpackResult::kDone) {
    ::unlinkat(dir, temp.c_str(), 0);
    return r;
  }
  ++report_.files;
  return UnpackResult::kDone;
}

// Copies the unpacked data of one entry to `fd`, a buffer at a time. `name` is used only in
// messages; the caller closes `fd` and removes the temporary file on failure.
UnpackResult Unpacker::copy_data(const Entry& entry, int fd, const std::string& name) {
  zip_file_t* file = zip_fopen_index(zip_, entry.index, 0);
  if (!file)
    return fail(UnpackResult::kEntryDamaged, name + ": " + zip_error_strerror(zip_get_error(zip_)));
  std::vector<char> buffer(kBufferBytes);
  UnpackResult r = UnpackResult::kDone;
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      r = fail(UnpackResult::kEntryDamaged, name + ": " + zip_error_strerror(zip_file_get_error(file)));
      break;
    }
    if (n == 0) break;
    const char* p = buffer.data();
    size_t left = size_t(n);
    while (left > 0) {
      ssize_t w = ::write(fd, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write that takes nothing and gives no error is treated as a full disk; otherwise this
        // loop would never end.
        int e = w < 0 ? errno : ENOSPC;
        r = fail(e == ENOSPC || e == EDQUOT ? UnpackResult::kNoSpace : UnpackResult::kCannotWrite,
                 name + ": " + std::strerror(e));
        break;
      }
      p += w;
      left -= size_t(w);
    }
    // The break above leaves only the inner loop, so a write error has to end the reading here as
    // well.
    if (r != UnpackResult::kDone) break;
  }
  zip_fclose(file);
  return r;
}

}  // namespace

// Refuses absolute names, control characters, colons (as in "C:\X"), device names and any ".."
// part. "a/../b" is refused too, although it would end up inside the destination.
bool entry_name_allowed(const std::string& name) {
  if (name.empty() || is_sep(name[0])) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == ':') return false;
  }
  std::vector<std::string> parts = split_name(name);
  // A name such as "./" has no parts left after splitting and could not name a file.
  if (parts.empty()) return false;
  return std::none_of(parts.begin(), parts.end(),
                      [](const std::string& p) { return p == ".." || is_device_name(p); });
}

UnpackResult unpack_archive(const std::string& archive, const std::string& destination,
                            const UnpackOptions& options, UnpackReport& report) {
  // Counts and message of an earlier run must not show up in this one.
  report = UnpackReport{};
  Unpacker unpacker(options, report);
  return unpacker.run(archive, destination);
}
