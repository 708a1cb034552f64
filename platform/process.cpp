// Running programs and the environment (see process.h).
#include "platform/process.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dosfs.h"

// Finds programs by their DOS names, runs them and translates the outcome into DOS error numbers
// and exit codes. Both public run functions go through one path: look the program up, call the
// before hook, spawn, read the output if wanted, wait, call the after hook. The id of the child
// being waited for is shared with end_running_program, which can stop it. The child also gets this
// process's id in its environment, which end_with_parent reads in the started program to tie its
// life to its parent. Small wrappers for environment variables and error texts complete the set.
extern char** environ;

namespace plat {

namespace {

void (*g_before_run)() = nullptr;
void (*g_after_run)() = nullptr;

// The program run_program waits for (0: none), for end_running_program.
volatile sig_atomic_t g_running_child = 0;

// Names, in the environment of a program run_program starts, the program
// that started it (see end_with_parent).
constexpr char kParentSetting[] = "TLV4PARENT";

// This process's environment with kParentSetting naming this process.
struct ChildEnvironment {
  // `entries` points into this string and into the strings of `environ`, so the object must stay
  // in place, and the environment unchanged, until the spawn is done.
  std::string own;
  std::vector<char*> entries;
  ChildEnvironment() {
    own = std::string(kParentSetting) + "=" + std::to_string(::getpid());
    size_t name_length = sizeof kParentSetting - 1;
    // An inherited marker is left out so that the child sees only ours. The check for "=" keeps
    // variables whose names merely begin with the marker's name.
    for (char** e = environ; e && *e; ++e)
      if (std::strncmp(*e, kParentSetting, name_length) != 0 || (*e)[name_length] != '=')
        entries.push_back(*e);
    entries.push_back(own.data());
    entries.push_back(nullptr);
  }
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The order counts: find_in compares these values, so a better find must have a higher one.
enum class Found { kNone, kNotExecutable, kExecutable };

// A missing path and a directory both count as nothing found; another kind of file, or one without
// execute permission, is kNotExecutable.
Found probe(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return Found::kNone;
  if (!S_ISREG(st.st_mode) || !(st.st_mode & 0111) || ::access(path.c_str(), X_OK) != 0)
    return Found::kNotExecutable;
  return Found::kExecutable;
}

// Looks in `dir` for the host name of a program: the exact lower-case name
// first, then any spelling of it.
Found find_in(const std::string& dir, const std::string& name, std::string& out) {
  std::string exact = dir + "/" + name;
  Found f = probe(exact);
  // An exact match settles the search of this directory even when it cannot be run; other
  // spellings are not tried then.
  if (f != Found::kNone) {
    out = exact;
    return f;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) return Found::kNone;
  Found best = Found::kNone;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) != 0) continue;
    std::string p = dir + "/" + e->d_name;
    Found g = probe(p);
    // Only a strictly better find replaces the last one, so among equals the first in directory
    // order wins.
    if (g > best) {
      best = g;
      out = p;
    }
  }
  ::closedir(d);
  return best;
}

Found locate(std::string_view dos_program, std::string& out) {
  out.clear();
  if (dos_program.empty()) return Found::kNone;
  bool has_dir = dos_program.find_first_of("\\/") != std::string_view::npos ||
                 (dos_program.size() >= 2 && dos_program[1] == ':');
  if (has_dir) {
    std::string host;
    if (resolve_path(dos_program, host) == 0) {
      // The name as given is accepted only if it can be run. Otherwise the directory is searched
      // for the host form, so C:\BIN\TOOL.EXE also finds "tool" there.
      Found f = probe(host);
      if (f == Found::kExecutable) {
        out = host;
        return f;
      }
    }
    // The separator stays with the directory, so "\TOOL" splits into "\" and "TOOL". Without a
    // separator the first two characters are the drive: "C:TOOL" gives "C:" and "TOOL".
    size_t cut = dos_program.find_last_of("\\/");
    std::string_view dir_part = cut == std::string_view::npos ? dos_program.substr(0, 2)
                                                               : dos_program.substr(0, cut + 1);
    std::string_view name_part = cut == std::string_view::npos ? dos_program.substr(2)
                                                                : dos_program.substr(cut + 1);
    std::string dir;
    if (resolve_path(dir_part, dir) != 0) return Found::kNone;
    return find_in(dir, host_program_name(name_part), out);
  }
  std::string name = host_program_name(dos_program);
  Found best = find_in(program_directory(), name, out);
  if (best == Found::kExecutable) return best;
  // The first match that cannot be run is remembered while the search goes on. If nothing better
  // turns up, the caller can report access denied instead of file not found.
  std::string first_bad = best == Found::kNotExecutable ? out : "";
  for (const std::string& dir : path_directories()) {
    std::string candidate;
    Found f = find_in(dir, name, candidate);
    if (f == Found::kExecutable) {
      out = candidate;
      return f;
    }
    if (f == Found::kNotExecutable && first_bad.empty()) first_bad = candidate;
  }
  out = first_bad;
  return first_bad.empty() ? Found::kNone : Found::kNotExecutable;
}

// Takes the error number posix_spawn returns, not `errno`.
int spawn_error_to_dos(int e) {
  switch (e) {
    case ENOENT: case ENOTDIR: return kErrFileNotFound;
    case EACCES: case EPERM: case ETXTBSY: return kErrAccessDenied;
    case ENOEXEC: case ELIBBAD: case EINVAL: return kErrBadFormat;
    case ENOMEM: case EAGAIN: case E2BIG: return kErrNoMemory;
    default: return kErrAccessDenied;
  }
}

}  // namespace

// "TLV4-1.EXE" -> "tlv4-1"; "lp" -> "lp".
std::string host_program_name(std::string_view dos_name) {
  std::string name = lower(dos_name);
  for (const char* ext : {".exe", ".com"}) {
    size_t n = std::strlen(ext);
    // A name that is nothing but the extension stays whole, and only one extension is removed:
    // "a.com.exe" becomes "a.com".
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) {
      name.resize(name.size() - n);
      break;
    }
  }
  return name;
}

int mark_executable(std::string_view dos_path) {
  std::string host;
  if (int rc = resolve_path(dos_path, host); rc != 0) return rc;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return kErrFileNotFound;
  if (!S_ISREG(st.st_mode)) return kErrAccessDenied;
  mode_t mode = st.st_mode & 07777;
  // Each read bit is copied to the execute bit of the same class: 0644 gives 0755 and 0640 gives
  // 0750. When nothing would change, chmod is skipped, so a file we may not change still succeeds
  // if its bits are right.
  mode |= (mode & 0444) >> 2;
  if (mode != (st.st_mode & 07777) && ::chmod(host.c_str(), mode) != 0) return kErrAccessDenied;
  return kDosOk;
}

std::string resolve_program(std::string_view dos_program) {
  std::string out;
  // locate() can leave a path in `out` for a file that cannot be run, so its result decides, not
  // the string.
  return locate(dos_program, out) == Found::kExecutable ? out : "";
}

bool program_file_exists(std::string_view dos_program) {
  std::string out;
  return locate(dos_program, out) != Found::kNone;
}

std::string program_directory() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  // readlink does not end the text with a zero byte, so the length it returns is needed here.
  std::string path(buf, size_t(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> path_directories() {
  const char* path = std::getenv("PATH");
  // The default list serves only when PATH is unset; a PATH that is set but empty gives no
  // directories.
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> dirs;
  while (!rest.empty()) {
    size_t end = rest.find(':');
    // Empty entries, as in "/bin::/usr/bin", are skipped and do not mean the current directory.
    if (end != 0) dirs.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return dirs;
}

int spawn_child(const char* path, char* const* argv,
                const posix_spawn_file_actions_t* actions, int& pid, char* const* envp) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A blocked or ignored signal would stay so in the new program. The child therefore starts with
  // nothing blocked and with SIGPIPE at its default action, whatever the caller has set.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  // `path` is used as it stands, with no search along PATH. A null `envp` passes on this process's
  // own environment.
  int rc = ::posix_spawn(&child, path, actions, &attr, argv, envp ? envp : environ);
  posix_spawnattr_destroy(&attr);
  pid = rc == 0 ? int(child) : -1;
  return rc;
}

int wait_child(int pid, int& status) {
  status = 0;
  pid_t w;
  do {
    w = ::waitpid(pid_t(pid), &status, 0);
  } while (w < 0 && errno == EINTR);
  return w == pid_t(pid) ? 0 : -1;
}

namespace {

constexpr size_t kCapturedBytes = 4096;

// Reads the child's output until it closes its end, keeping the tail.
void read_output(int fd, std::string& output) {
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, size_t(n));
    // Reading goes on past the limit so that a talkative child never blocks on a full pipe; only
    // the oldest bytes are dropped.
    if (output.size() > kCapturedBytes) output.erase(0, output.size() - kCapturedBytes);
  }
}

int run(std::string_view dos_program, std::span<const std::string> args, int& exit_code,
        std::string* output) {
  exit_code = 0;
  std::string host;
  Found f = locate(dos_program, host);
  if (f == Found::kNone) return kErrFileNotFound;
  if (f == Found::kNotExecutable) return kErrAccessDenied;

  std::vector<char*> argv;
  argv.push_back(host.data());
  // All the copies are made before any pointer is taken, since a growing vector would move the
  // strings.
  std::vector<std::string> copies(args.begin(), args.end());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_t* use_actions = nullptr;
  if (output) {
    output->clear();
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return kErrNoMemory;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error share one pipe, so the captured text holds both in the order
    // written.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    use_actions = &actions;
  }
  // Errors before this point return without calling either hook; from here on each path calls the
  // after hook too, keeping the two paired.
  if (g_before_run) g_before_run();
  ChildEnvironment env;
  int pid = -1;
  int rc = spawn_child(host.c_str(), argv.data(), use_actions, pid, env.entries.data());
  // Set before the output is read, because that can last as long as the child does and
  // end_running_program needs the id meanwhile.
  if (rc == 0) g_running_child = pid;
  if (output) {
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    // Our copy of the write end had to be closed first, or this read would never meet the end.
    // Reading comes before the wait because a child stuck on a full pipe would never exit.
    if (rc == 0) read_output(pipe_fds[0], *output);
    ::close(pipe_fds[0]);
  }
  if (rc != 0) {
    if (g_after_run) g_after_run();
    return spawn_error_to_dos(rc);
  }
  int status = 0;
  int waited = wait_child(pid, status);
  // Once the child is reaped the system may give its id to another process, so it must not be
  // signalled any more.
  g_running_child = 0;
  if (g_after_run) g_after_run();
  if (waited != 0) {
    exit_code = 0;
    return kDosOk;   // SIGCHLD ignored by someone: the child is gone, its code unknown
  }
  // A child ended by a signal gives 128 plus its number: SIGTERM, 15, gives 143.
  if (WIFEXITED(status)) exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) exit_code = 128 + WTERMSIG(status);
  return kDosOk;
}

}  // namespace

int run_program(std::string_view dos_program, std::span<const std::string> args, int& exit_code) {
  return run(dos_program, args, exit_code, nullptr);
}

int run_program_captured(std::string_view dos_program, std::span<const std::string> args,
                         int& exit_code, std::string& output) {
  return run(dos_program, args, exit_code, &output);
}

void end_with_parent() {
  const char* named = std::getenv(kParentSetting);
  if (named == nullptr) return;
  char* end = nullptr;
  long parent = std::strtol(named, &end, 10);
  ::unsetenv(kParentSetting);   // for this program only
  // Without a well-formed id above 1 the program runs on, not tied to any parent.
  if (end == named || *end != '\0' || parent <= 1) return;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Asked again now that the request stands: a parent that ended before
  // it was made sent nothing.
  if (::getppid() != pid_t(parent)) std::_Exit(1);
}

void end_running_program() {
  pid_t child = pid_t(g_running_child);
  if (child <= 0) return;
  ::kill(child, SIGTERM);
  int status = 0;
  // A moment to end in (its terminal handed back), then no more waiting.
  for (int waited_ms = 0; waited_ms < 2000; waited_ms += 10) {
    // Polls every 10 ms, at most 200 times. An error other than EINTR means there is no child left
    // to wait for. Reaping here makes a wait in run() fail, and run() then reports exit code 0.
    pid_t w = ::waitpid(child, &status, WNOHANG);
    if (w == child || (w < 0 && errno != EINTR)) {
      g_running_child = 0;
      return;
    }
    struct timespec tick = {0, 10 * 1000 * 1000};
    ::nanosleep(&tick, nullptr);
  }
  ::kill(child, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait needs no time limit.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  g_running_child = 0;
}

// Replaces both hooks at once; a null pointer means no call.
void set_program_run_hooks(void (*before)(), void (*after)()) {
  g_before_run = before;
  g_after_run = after;
}

const char* dos_error_text(int dos_error) {
  switch (dos_error) {
    case kDosOk: return "No error";
    case kErrInvalidFunction: return "Invalid function";
    case kErrFileNotFound: return "File not found";
    case kErrPathNotFound: return "Path not found";
    case kErrTooManyFiles: return "Too many open files";
    case kErrAccessDenied: return "Access denied";
    case kErrInvalidHandle: return "Invalid handle";
    case kErrMemoryDamaged: return "Memory control blocks destroyed";
    case kErrNoMemory: return "Insufficient memory";
    case kErrBadFormat: return "Invalid format";
    case kErrInvalidDrive: return "Invalid drive";
    case kErrCurrentDirectory: return "Attempt to remove current directory";
    case kErrNotSameDevice: return "Not same device";
    case kErrNoMoreFiles: return "No more files";
    case kErrNotReady: return "Drive not ready";
    case kErrWriteFault: return "Write fault";
    case kErrReadFault: return "Read fault";
    case kErrDiskFull: return "Insufficient disk space";
    case kErrFileExists: return "File exists";
    default: return "Unknown error";
  }
}

std::string get_env(std::string_view name) {
  // The name is copied because a string_view need not end in a zero byte. An unset variable and an
  // empty one both give "", which env_is_set() can tell apart.
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

bool env_is_set(std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; }

// With `remove` the value is ignored. Otherwise an existing value is overwritten, and an empty one
// leaves the variable set.
void set_env(std::string_view name, std::string_view value, bool remove) {
  std::string n(name);
  if (remove) ::unsetenv(n.c_str());
  else ::setenv(n.c_str(), std::string(value).c_str(), 1);
}

}  // namespace plat
