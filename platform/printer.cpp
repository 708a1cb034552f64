// Printer ports mapped to files and programs (see printer.h).
#include "platform/printer.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dosfs.h"
#include "platform/process.h"

// Turns a port into the place its output goes and carries a print job there. The mapping is worked
// out afresh from the environment in printer_target at each call, so printer_ready and
// PrinterSink::open may see a setting changed in between. Opening leaves one descriptor, either
// the file or the write end of a pipe to a spawned program, and writing treats both alike. Closing
// ends the program's input, waits for it and reports any failure met since the open.
extern char** environ;

namespace plat {

namespace {

constexpr const char* kPortNames[kPortCount] = {"LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3"};

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// An executable a printer command names: a path as it stands, or a bare
// name along PATH.
std::string find_command(const std::string& word) {
  // A word with a slash is never looked up along PATH: when that exact file cannot be run, the
  // result is empty.
  if (word.find('/') != std::string::npos) {
    struct stat st;
    if (::stat(word.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(word.c_str(), X_OK) == 0)
      return word;
    return "";
  }
  for (const std::string& dir : path_directories()) {
    std::string candidate = dir + "/" + word;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

bool file_sink_ready(const std::string& host) {
  if (host.empty()) return false;
  struct stat st;
  if (::stat(host.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    // The owner's write bit is tested as well as access(), because access() grants root a write
    // even to a file of mode 0444.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return false;   // read-only
    return ::access(host.c_str(), W_OK) == 0;
  }
  size_t slash = host.rfind('/');
  // The file does not exist yet, so its directory decides: "a.prn" checks ".", "/a.prn" checks "/"
  // and "/jobs/a.prn" checks "/jobs". Creating an entry needs both write and search permission
  // there.
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

int port_from_name(std::string_view name, Port& port) {
  name = trim(name);
  // One colon at most is dropped, so "lpt1:" matches but "LPT1::" does not. On a mismatch `port`
  // keeps its old value.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  for (int i = 0; i < kPortCount; ++i) {
    if (name.size() == 4 && ::strncasecmp(name.data(), kPortNames[i], 4) == 0) {
      port = Port(i);
      return 0;
    }
  }
  return 1;
}

const char* port_name(Port port) {
  int i = int(port);
  return i >= 0 && i < kPortCount ? kPortNames[i] : "";
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) break;
    std::string word;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
      char c = text[i];
      if (c == '"' || c == '\'') {
        size_t close = text.find(c, i + 1);
        // A quote without its partner runs to the end of the text. Quoted parts join what touches
        // them, so a"b c"d becomes the one word ab cd, and an empty pair of quotes still yields an
        // empty word.
        if (close == std::string_view::npos) close = text.size();
        word.append(text.substr(i + 1, close - i - 1));
        i = close < text.size() ? close + 1 : close;
      } else {
        word.push_back(c);
        ++i;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

PrinterTarget printer_target(Port port, std::string_view default_dir) {
  PrinterTarget target;
  std::string setting = std::string("TLV4") + port_name(port);
  const char* raw = std::getenv(setting.c_str());
  std::string_view value = trim(raw ? raw : "");
  if (!value.empty()) {
    bool forced = value.front() == '|';
    if (forced) value = trim(value.substr(1));
    std::vector<std::string> words = split_words(value);
    if (!words.empty()) {
      std::string exe = find_command(words[0]);
      if (!exe.empty()) {
        target.kind = PrinterTarget::kProgram;
        // The full path replaces the first word because open() passes argv[0] as the path to
        // spawn, which is not searched for along PATH.
        words[0] = exe;
        target.argv = std::move(words);
        return target;
      }
    }
    if (forced) return target;   // the program is not there: no printer
    // A command whose program is missing ("lp -d office" without lp) is no
    // printer; only what looks like a path becomes a file.
    if (value.find_first_of("/\\:.") == std::string_view::npos) return target;
    // The whole value is the path, not its first word, so blanks inside a file name survive.
    target.kind = PrinterTarget::kFile;
    target.file = host_path(value);
    if (target.file.empty()) target.kind = PrinterTarget::kNone;   // drive not ready
    return target;
  }
  if (port != Port::kLpt1) return target;
  // Only LPT1 gets this far: it falls back to lp without arguments, then to a file in the given
  // directory.
  if (std::string lp = find_command("lp"); !lp.empty()) {
    target.kind = PrinterTarget::kProgram;
    target.argv = {lp};
    return target;
  }
  std::string dir(default_dir);
  std::string path = dir.empty() ? "LPT1.PRN" : dir + "\\LPT1.PRN";
  target.file = host_path(path);
  target.kind = target.file.empty() ? PrinterTarget::kNone : PrinterTarget::kFile;
  return target;
}

bool printer_ready(Port port, std::string_view default_dir) {
  PrinterTarget t = printer_target(port, default_dir);
  switch (t.kind) {
    case PrinterTarget::kFile: return file_sink_ready(t.file);
    case PrinterTarget::kProgram: return !t.argv.empty();
    default: return false;
  }
}

uint8_t printer_status(Port port, std::string_view default_dir) {
  return printer_ready(port, default_dir) ? 0x90 : 0x08;
}

PrinterSink::~PrinterSink() { close(); }

int PrinterSink::open(Port port, std::string_view default_dir) {
  // A sink still open is finished first, which can wait for its program. The result of that close
  // is dropped, so a caller who needs it must call close() before reopening.
  close();
  failed_ = false;
  PrinterTarget t = printer_target(port, default_dir);
  if (t.kind == PrinterTarget::kFile) {
    if (!file_sink_ready(t.file)) return kErrNotReady;
    int fd = ::open(t.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return kErrNotReady;
    fd_ = fd;
    return kDosOk;
  }
  if (t.kind != PrinterTarget::kProgram) return kErrNotReady;

  int pipe_fds[2];
  // Close-on-exec keeps the child from inheriting the write end, which would stop it from ever
  // seeing the end of its input; the copy made on descriptor 0 stays open. The parent gives up its
  // read end after the spawn, so that writing to a program that has gone fails with EPIPE.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return kErrNotReady;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // These pointers borrow the strings in `t`, which must stay unchanged until the spawn returns.
  for (auto& a : t.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pid = -1;
  int rc = spawn_child(argv[0], argv.data(), &actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (rc != 0) {
    ::close(pipe_fds[1]);
    return kErrNotReady;
  }
  fd_ = pipe_fds[1];
  child_ = pid;
  return kDosOk;
}

int PrinterSink::write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return kErrInvalidHandle;
  if (failed_) return kErrWriteFault;
  // A program that ends early must not kill us with SIGPIPE: block it
  // around the write and take back a signal the write raised.
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  // A SIGPIPE that was already pending is not ours, so it is left for whoever expects it.
  bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  size_t done = 0;
  int result = kDosOk;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the loop goes on from `done`.
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE && !was_pending) {
        struct timespec zero {0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
      }
      result = kErrWriteFault;
      // The failure sticks: later writes return at once and close() reports it, even if the caller
      // ignored this result.
      failed_ = true;
      break;
    }
    done += size_t(n);
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return result;
}

int PrinterSink::write(std::string_view text) {
  return write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

int PrinterSink::close() {
  if (fd_ < 0) return kDosOk;
  int result = failed_ ? kErrWriteFault : kDosOk;
  // The descriptor must go before the wait below: a program that reads to the end of its input
  // would otherwise never finish, and neither would we.
  if (::close(fd_) != 0) result = kErrWriteFault;
  fd_ = -1;
  if (child_ > 0) {
    int status = 0;
    // Death by a signal counts as a fault, like a nonzero exit code. When the wait itself fails,
    // the result stands as it was.
    if (wait_child(child_, status) == 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      result = kErrWriteFault;
    child_ = -1;
  }
  failed_ = false;
  return result;
}

}  // namespace plat
