/*
 * Finds this user's running record manager processes through the Linux /proc file system and
 * describes them as text. resident_record_managers reads the socket table once, then walks the
 * process directories, keeps those that pass is_own_record_manager, and lets look_at gather
 * socket, clients and open files from the process's descriptors. lock_holders then adds the
 * shells, taken as the processes listed with a lock on the socket's .users file.
 * describe_record_managers only formats that result.
 */
#include "shell/residents.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

namespace {

// The program file a record manager runs from.
constexpr std::string_view kServerProgram = "btrieve";

std::string read_link(const std::string& path) {
  char buffer[4096];
  // readlink adds no terminating zero, so the string is built from the length it returns. A link
  // that cannot be read gives an empty string.
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A process of this user that runs the record manager's program.
bool is_own_record_manager(const std::string& pid) {
  struct stat st;
  // A process may end while it is being looked at; the failing stat or the empty link then makes
  // the answer false.
  if (stat(("/proc/" + pid).c_str(), &st) != 0 || st.st_uid != getuid()) return false;
  std::string exe = read_link("/proc/" + pid + "/exe");
  // Linux adds this 10-character mark when the program file was removed while running. It has to
  // go before the name is compared.
  if (ends_with(exe, " (deleted)")) exe.resize(exe.size() - 10);
  size_t slash = exe.rfind('/');
  return slash != std::string::npos && std::string_view(exe).substr(slash + 1) == kServerProgram;
}

struct UnixSocket {
  bool listening = false;
  std::string path;
};

// The system's Unix sockets by inode (/proc/net/unix): state 01 listens,
// 03 is connected; a connection a server accepted carries its path.
std::map<unsigned long, UnixSocket> unix_sockets() {
  std::map<unsigned long, UnixSocket> sockets;
  std::ifstream in("/proc/net/unix");
  std::string line;
  std::getline(in, line);   // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string number, references, protocol, flags, type, state;
    unsigned long inode = 0;
    if (!(fields >> number >> references >> protocol >> flags >> type >> state >> inode)) continue;
    UnixSocket s;
    s.listening = state == "01";
    // Unnamed sockets have no path field, and the path then stays empty.
    fields >> s.path;
    sockets[inode] = s;
  }
  return sockets;
}

// Data files, not the record manager's own lock and journal files.
bool is_data_file(const std::string& path) {
  // Link targets that are not paths, such as pipe:[123], do not start with a slash and drop out
  // here.
  if (path.empty() || path[0] != '/' || path.rfind("/dev/", 0) == 0) return false;
  for (std::string_view own : {".lock", ".users", "-journal", "-wal", "-shm", " (deleted)"})
    if (ends_with(path, own)) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ResidentRecordManager look_at(const std::string& pid,
                              const std::map<unsigned long, UnixSocket>& sockets) {
  ResidentRecordManager m;
  m.pid = std::atoi(pid.c_str());
  std::vector<std::string> connected;
  std::string fd_dir = "/proc/" + pid + "/fd";
  if (DIR* d = opendir(fd_dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string target = read_link(fd_dir + "/" + e->d_name);
      unsigned long inode = 0;
      if (std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1) {
        auto s = sockets.find(inode);
        if (s == sockets.end() || s->second.path.empty()) continue;
        if (s->second.listening) m.socket = s->second.path;
        else connected.push_back(s->second.path);
      } else if (is_data_file(target) &&
                 std::find(m.open_files.begin(), m.open_files.end(), target) == m.open_files.end()) {
        m.open_files.push_back(target);
      }
    }
    closedir(d);
  }
  // Counted after the loop, since the listening socket may turn up later than its connections. A
  // client is a descriptor of an unlistening socket that carries the listening socket's path.
  m.clients = int(std::count(connected.begin(), connected.end(), m.socket));
  std::sort(m.open_files.begin(), m.open_files.end());
  return m;
}

// The processes holding a lock on `path` (/proc/locks names the file by
// device and inode).
std::vector<int> lock_holders(const std::string& path) {
  std::vector<int> pids;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return pids;
  char file[64];
  // Matches the form used in /proc/locks: major 8, minor 1 and inode 1234 become 08:01:1234.
  std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, where;
    if (!(fields >> number >> kind)) continue;
    // A waiter's line has an arrow before the lock kind, so one more word is read to line the
    // fields up. Waiters are listed like holders.
    if (kind == "->") fields >> kind;   // a waiter
    if (!(fields >> advisory >> mode >> pid >> where) || where != file) continue;
    int p = std::atoi(pid.c_str());
    // A process can have several locks on the file but is listed once.
    if (std::find(pids.begin(), pids.end(), p) == pids.end()) pids.push_back(p);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::vector<ResidentRecordManager> resident_record_managers() {
  std::vector<ResidentRecordManager> found;
  std::map<unsigned long, UnixSocket> sockets = unix_sockets();
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    std::string pid = e->d_name;
    // Process directories have names made of digits only; the rest of /proc is skipped.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!is_own_record_manager(pid)) continue;
    ResidentRecordManager m = look_at(pid, sockets);
    // Without a socket path there is no lock file name to look up, and shells is left as it was.
    if (!m.socket.empty()) m.shells = lock_holders(m.socket + ".users");
    found.push_back(std::move(m));
  }
  closedir(proc);
  // readdir promises no order, so sorting by pid keeps the result steady between calls.
  std::sort(found.begin(), found.end(),
            [](const ResidentRecordManager& a, const ResidentRecordManager& b) { return a.pid < b.pid; });
  return found;
}

std::string describe_record_managers(const std::vector<ResidentRecordManager>& managers,
                                     const std::string& station) {
  if (managers.empty()) return "No record manager of yours is resident.\n";
  std::string out;
  for (const ResidentRecordManager& m : managers) {
    out += m.socket.empty() ? std::string("(no socket)") : m.socket;
    if (!m.socket.empty() && m.socket == station) out += "   <- this terminal's station";
    // One client and the shells 411 and 502 read "1 client, 2 shells (411, 502)"; the bracket is
    // left out when there are no shells.
    out += "\n  process " + std::to_string(m.pid) + ", " + plural(m.clients, "client", "clients") +
           ", " + plural(int(m.shells.size()), "shell", "shells");
    if (!m.shells.empty()) {
      out += " (";
      for (size_t i = 0; i < m.shells.size(); ++i)
        out += (i ? ", " : "") + std::to_string(m.shells[i]);
      out += ")";
    }
    out += ", " + plural(int(m.open_files.size()), "open file", "open files") + "\n";
    for (const std::string& file : m.open_files) out += "    " + file + "\n";
  }
  return out;
}
