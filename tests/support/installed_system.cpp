/*
 * Gives a test its own copy of the program, its own record-manager station and programs running on
 * pseudo-terminals. SetUp points TLV4RM at a socket under the temporary root, and the start
 * functions pass the same socket on, so the test process and its programs meet at one station. The
 * company, station and exit steps drive the screen of `term`, so start_shell has to come before
 * them. TearDown stops the server, then puts back the working directory and TLV4RM. The waiting
 * helpers poll until a state is reached or a deadline passes.
 */
#include "tests/support/installed_system.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "recman/rmcall.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace tlv4test {

namespace {

constexpr int kVersion = 26;
constexpr int kStop = 25;
constexpr const char* kF10 = "\x1b[21~";

}  // namespace

// Serves as a probe: the callers here take status 0 as a running record manager and wait for 20 as
// the sign that it is gone.
int record_manager_version_status() {
  uint8_t pos[rm::kPositionBlockSize] = {};
  uint8_t data[16] = {};
  uint8_t key[rm::kKeyBufferLength] = {};
  uint16_t length = 5;
  return rm::record_manager_call(kVersion, pos, data, length, key, 0);
}

// The status is not returned, so a caller that needs the server gone must wait for it, as TearDown
// does with record_manager_status_becomes.
void record_manager_stop() {
  uint8_t pos[rm::kPositionBlockSize] = {};
  uint8_t key[rm::kKeyBufferLength] = {};
  uint16_t length = 0;
  rm::record_manager_call(kStop, pos, nullptr, length, key, 0);
}

// The status is checked before the clock, so even a timeout of 0 makes one attempt.
bool record_manager_status_becomes(int status, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (record_manager_version_status() == status) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The kernel lists children by thread, and this reads the main thread's list. If the process is
// gone the file cannot be opened and the result is empty.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

namespace {

// The state letter of /proc/<pid>/stat ('R', 'S', 'T', 'Z', ...), 0 when
// the process is gone.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The state follows the last ')' and a blank: "12 (a b) S 1" gives S. Searching from the end
  // also copes with a ')' inside the name.
  size_t name_end = line.rfind(')');   // the name may hold blanks
  return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : 0;
}

bool process_state_becomes(pid_t pid, int timeout_ms, bool (*reached)(char state)) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (reached(process_state(pid))) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

// A zombie counts as ended: a child that has exited stays in state Z until its parent waits for
// it.
bool process_ends(pid_t pid, int timeout_ms) {
  return process_state_becomes(pid, timeout_ms, [](char s) { return s == 0 || s == 'Z'; });
}

// T is a stop by a signal, t a stop under a tracer.
bool process_stopped(pid_t pid, int timeout_ms) {
  return process_state_becomes(pid, timeout_ms, [](char s) { return s == 'T' || s == 't'; });
}

InstalledSystemTest::InstalledSystemTest(std::string stem, DriveC drive)
    : stem_(std::move(stem)), drive_(drive) {}

void InstalledSystemTest::SetUp() {
  std::string made = make_temp_dir(stem_);
  ASSERT_FALSE(made.empty()) << "no temporary directory for " << stem_;
  root = made;
  progdir = root / "prog";
  std::error_code ec;
  fs::copy(TLV4_TEST_PROGDIR, progdir, fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << "copying " << TLV4_TEST_PROGDIR << ": " << ec.message();
  // A fresh install: nothing the first run makes is there yet.
  for (const char* first_run_file : {"Tlv4CID.db", "Tlv4STN.db"})
    fs::remove(progdir / "TLV4BASE" / first_run_file, ec);
  drive_c = root;
  if (drive_ == DriveC::kOwnDirectory) {
    drive_c = root / "c";
    ASSERT_TRUE(fs::create_directory(drive_c, ec)) << ec.message();
  }
  fs::path station_dir = root / "rm";
  ASSERT_TRUE(fs::create_directory(station_dir, ec)) << ec.message();
  // The rights given by create_directory depend on the umask; this sets them to the owner alone.
  ASSERT_EQ(chmod(station_dir.c_str(), 0700), 0);
  socket = (station_dir / "station.sock").string();
  // This process talks to the same station as the programs it starts.
  if (const char* station = std::getenv("TLV4RM")) {
    // The flag tells a variable that was unset from one that was set but empty, so TearDown can
    // restore either case.
    had_station_ = true;
    saved_station_ = station;
  }
  setenv("TLV4RM", socket.c_str(), 1);
  rm::disconnect_record_manager();   // a connection to an earlier test's station
  // Saved before the change below, because TearDown must return to it.
  saved_cwd_ = fs::current_path(ec);
  ASSERT_FALSE(ec) << ec.message();
  // The programs start in C:\.
  fs::current_path(drive_c, ec);
  ASSERT_FALSE(ec) << ec.message();
}

void InstalledSystemTest::TearDown() {
  // Gives a program still running up to two seconds to end before its server is stopped.
  if (term && term->running()) term->wait_exit(2000);
  // Never leave a server behind, whatever the test did.
  if (!socket.empty()) {
    if (record_manager_version_status() == 0) record_manager_stop();
    record_manager_status_becomes(20, 3000);
  }
  std::error_code ec;
  // The working directory lies inside the root, so it is left before the root is removed.
  if (!saved_cwd_.empty()) fs::current_path(saved_cwd_, ec);
  remove_temp_dir(root.string());
  if (socket.empty()) return;   // TLV4RM was never changed
  rm::disconnect_record_manager();
  if (had_station_)
    setenv("TLV4RM", saved_station_.c_str(), 1);
  else
    unsetenv("TLV4RM");
}

bool InstalledSystemTest::start_shell() { return start_shell_on(term); }

bool InstalledSystemTest::start_shell_on(std::unique_ptr<PtyHarness>& on,
                                         const std::vector<std::string>& args) {
  std::vector<std::string> argv = {(progdir / "tl4").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return start_program_on(on, argv);
}

bool InstalledSystemTest::start_program_on(std::unique_ptr<PtyHarness>& on,
                                           const std::vector<std::string>& argv) {
  std::vector<std::string> env = {"TLV4RM=" + socket, "HOME=" + root.string(),
                                  "PATH=/usr/bin:/bin"};
  // Entries are joined with ';': an own C directory and extra drives "D=/x" give
  // "C=<root>/c;D=/x". Without either, TLV4DRIVES is not passed.
  std::string drives = drive_ == DriveC::kOwnDirectory ? "C=" + drive_c.string() : std::string();
  if (!extra_drives.empty()) drives += (drives.empty() ? "" : ";") + extra_drives;
  if (!drives.empty()) env.push_back("TLV4DRIVES=" + drives);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  // The screen has 25 rows and 80 columns. The assignment destroys a harness that `on` held
  // before.
  on = std::make_unique<PtyHarness>(25, 80);
  return on->start(argv, env);
}

void InstalledSystemTest::create_first_company(const std::string& name) {
  // No company list: question 223; its first answer creates a company.
  ASSERT_TRUE(term->wait_for_text(kQuestion223)) << term->screen_text();
  term->send("c");
  ASSERT_TRUE(term->wait_for_text("Company name :")) << term->screen_text();
  // The directory proposed: the current directory and \FILES.
  ASSERT_TRUE(term->wait_for_text("C:\\FILES")) << term->screen_text();
  term->send(name + "\t");
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text("Space needed")) << term->screen_text();
  EXPECT_TRUE(term->wait_for_text("550000")) << term->screen_text();
  term->send("c");
  // A new company lets the user choose a station.
  take_single_user_station();
}

void InstalledSystemTest::take_single_user_station() {
  ASSERT_TRUE(term->wait_for_text("Station name :")) << term->screen_text();
  // Escape leaves the station prompt, and the shell's bar on row 0 shows that the shell is ready
  // for keys.
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_at(0, kShellBar)) << term->screen_text();
}

void InstalledSystemTest::exit_shell() {
  // The literal is split because f is a hexadecimal digit and would otherwise be read as part of
  // the \x1b escape.
  term->send("\x1b" "f");
  ASSERT_TRUE(term->wait_for_text(" EXit")) << term->screen_text();
  term->send("x");
  int status = term->wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // No stop is sent here: the server has to end by itself after the shell has left. The checks
  // below then make sure the terminal is back in its normal state.
  EXPECT_TRUE(record_manager_status_becomes(20, 5000));
  EXPECT_FALSE(term->alternate_screen());
  EXPECT_TRUE(term->cursor_shown());
  EXPECT_EQ(term->mouse_mode(), 0);
  EXPECT_TRUE(term->line_modes_restored());
}

}  // namespace tlv4test
