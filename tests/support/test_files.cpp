/*
 * Gives tests scratch directories, whole-file reads and writes, an opened resource pair and the
 * captured output of a program. Failures come back as return values, with no exceptions from the
 * directory removal. A program's output goes through a file in a scratch directory, which is read
 * back and removed once the program has ended.
 */
#include "tests/support/test_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/resource.h"

extern char** environ;

namespace tlv4test {

std::string make_temp_dir(const std::string& stem) {
  std::string pattern = "/tmp/" + stem + "-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

void remove_temp_dir(const std::string& directory) {
  if (directory.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

std::string read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Closing flushes the buffer, so a write that fails this late still shows in the result.
  out.close();
  return bool(out);
}

int open_resource_pair(const std::string& directory, const std::vector<uint8_t>& data,
                       const std::vector<uint8_t>& index) {
  std::string dir = directory;
  // An empty directory stays empty, which puts the pair in the current directory; "a" becomes
  // "a/".
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  if (!write_file_bytes(dir + "Tlv4Scr.dat", data) || !write_file_bytes(dir + "Tlv4Scr.ndx", index))
    return -1;
  return open_resources((dir + "Tlv4Scr.dat").c_str());
}

int run_program_output(const std::string& program, const std::vector<std::string>& args,
                       std::string& output) {
  output.clear();
  std::string dir = make_temp_dir("output");
  if (dir.empty()) return -1;
  std::string out = dir + "/out.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open of descriptor 1: both streams then share one file offset and neither
  // overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // argv needs writable strings, so the arguments are copied; words must not change once its
  // pointers are taken.
  std::vector<std::string> words = args;
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (std::string& a : words) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  output = read_file_text(out);
  remove_temp_dir(dir);
  // A program ended by a signal gives -1, as does one that never started.
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tlv4test
