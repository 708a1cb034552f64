// The dictionary builder refuses bad sources with the file and line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs mkdict --check on one source text; its exit code and what it printed.
int check_source(const std::string& text, std::string& output) {
  fs::path dir = fs::temp_directory_path() / ("mkdict_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "columns.dict") << text;
  std::string tool = (fs::path(TLV4_TEST_PROGDIR).parent_path() / "tools" / "mkdict").string();
  std::string out = (dir / "out.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string check = "--check", source = dir.string();
  char* argv[] = {tool.data(), check.data(), source.data(), nullptr};
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  std::stringstream got;
  got << std::ifstream(out).rdbuf();
  output = got.str();
  fs::remove_all(dir);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MakeDictionary, BadSourcesStopTheBuildWithTheirPlace) {
  const std::string table = "@table Tlv4Term.db 19\n";
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {table + "caTermNo | 0 | 6 | 16 | %-5sC | Code\n", "columns.dict:2: caTermNo does not fit"},
      {table + "caTermNo | 0 | 6 | 0 | %-5sC | Code\ncaTermNo | 0 | 6 | 0 | %-5sC | Code\n", "defined twice"},
      {table + "iDueDay | 0 | 3 | 11 | %3d | Due\n", "columns.dict:2: a numeric format needs"},
      {"caTermNo | 0 | 6 | 0 | %-5sC | Code\n", "columns.dict:1: a column before any @table"},
      {table + "caAVeryLongColumnName | 0 | 6 | 0 | %-5sC | Code\n", "longer than its field"},
      {table + "caTermNo | 0 | 6 | 0\n", "columns.dict:2: write: column"},
      {table + "dCalc | 0 | 8 | -1 | %11.2f | Computed\n", "needs a computed-field spec"},
      {table + "caTermNo\t| 0 | 6 | 0 | %-5sC | Code\n", "tabs are not allowed"},
      {table + "@key Tlv4Term.db 0 caNothing\n", "names the unknown column caNothing"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(check_source(c.text, output), 1) << c.text;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
  std::string output;
  EXPECT_EQ(check_source(table + "caTermNo | 0 | 6 | 0 | %-5sC | Code\nlBreak | 0..1 | 4 | 7+4 | %8ld | B{n}\n", output), 0)
      << output;
  EXPECT_NE(output.find("3 columns of 1 tables"), std::string::npos) << output;
}

}  // namespace
