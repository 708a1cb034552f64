// Every test program gets its own record-manager station: unless a test
// names one, TLV4RM points at a socket directory private to this process,
// so that test programs run side by side never share (or stop) each
// other's server. The directory is removed at exit, which also ends any
// server a test left running.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path g_station_dir;
pid_t g_owner = 0;

// Only the test program itself removes it, not a forked child that exits.
void remove_station_dir() {
  std::error_code ec;
  if (!g_station_dir.empty() && getpid() == g_owner) std::filesystem::remove_all(g_station_dir, ec);
}

struct PrivateStation {
  PrivateStation() {
    if (std::getenv("TLV4RM") != nullptr) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "tlv4test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    g_station_dir = pattern;
    g_owner = getpid();
    setenv("TLV4RM", (g_station_dir / "rm.sock").c_str(), 1);
    std::atexit(remove_station_dir);
  }
} g_private_station;

}  // namespace
