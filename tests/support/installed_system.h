// The installed system for end-to-end tests: a private copy of the program
// directory in a temporary directory, a record-manager station of its own,
// drive C:, HOME and the working directory set up the way a user starts
// `tl4`, and the shell run on the pseudo-terminal harness. The steps every
// flow shares (the first run's new company, the single-user station,
// File > EXit) are here too, with their checks.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/pty_harness.h"

namespace tlv4test {

// What the first run asks when there is no company list (question 223).
inline constexpr const char* kQuestion223 = "No company has been set up yet.";
// The shell's menu bar on row 0.
inline constexpr const char* kShellBar = "File Edit Transactions Journals Posting Reports PerioDic";

// The record manager's answer to Version on the station TLV4RM names:
// 0 when a server is resident, 20 when there is none.
int record_manager_version_status();
// Asks the resident server to stop (it ends in its own time).
void record_manager_stop();
// Polls Version until it answers `status`: false when it has not within
// `timeout_ms`.
bool record_manager_status_becomes(int status, int timeout_ms);

// The processes a program started that still run.
std::vector<pid_t> children_of(pid_t pid);
// Until the process has ended (gone, or a zombie nobody reaps): false when
// it has not within `timeout_ms`.
bool process_ends(pid_t pid, int timeout_ms);
// Until the process has stopped (SIGSTOP taken).
bool process_stopped(pid_t pid, int timeout_ms);

// Where drive C: is: the home directory (C: defaults to HOME), or a
// directory of its own that TLV4DRIVES names.
enum class DriveC { kHome, kOwnDirectory };

class InstalledSystemTest : public ::testing::Test {
 protected:
  // `stem` names the temporary directory (/tmp/<stem>-XXXXXX).
  InstalledSystemTest(std::string stem, DriveC drive);

  // A fresh install (no company list, no station file) in <root>/prog, the
  // station socket in <root>/rm (0700), HOME <root>, and the working
  // directory C:\ (the new-company form proposes C:\FILES from there).
  void SetUp() override;
  // Waits for a shell still running, stops a server left behind, removes
  // everything and gives back the working directory and TLV4RM.
  void TearDown() override;

  // Starts tl4 on a new 25x80 terminal (`term`): false when it could not be
  // started.
  [[nodiscard]] bool start_shell();
  // Starts another tl4 of the same station (the same record-manager
  // socket) on a terminal of its own.
  [[nodiscard]] bool start_shell_on(std::unique_ptr<PtyHarness>& on,
                                    const std::vector<std::string>& args = {});
  // Starts `argv` as the user's login shell of the terminal would, with
  // the station's environment (for a tl4 that is not its terminal's
  // session leader).
  [[nodiscard]] bool start_program_on(std::unique_ptr<PtyHarness>& on,
                                      const std::vector<std::string>& argv);
  // The first run's question answered "create": the company `name` is
  // made in the proposed C:\FILES (550000 bytes needed), then the
  // single-user station is taken; the shell's bar is up.
  void create_first_company(const std::string& name);
  // "Station name :" answered with Escape (the single-user station); the
  // shell's bar is up.
  void take_single_user_station();
  // File > EXit from the menu bar: the shell ends at once with 0, the
  // record manager stops, and the terminal is left as it was found.
  void exit_shell();

  std::filesystem::path root, progdir, drive_c;
  // What the next start_shell adds to the shell's environment: drives for
  // the drive map beside C: ("A=/dir"), and settings ("NAME=value").
  std::string extra_drives;
  std::vector<std::string> extra_env;
  std::string socket;
  std::unique_ptr<PtyHarness> term;

 private:
  std::string stem_;
  DriveC drive_;
  std::filesystem::path saved_cwd_;
  bool had_station_ = false;
  std::string saved_station_;
};

}  // namespace tlv4test
