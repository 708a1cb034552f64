// Programs, shared blocks and memory figures.
#include "platform/process.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dosfs.h"
#include "platform/memory.h"
#include "platform/shmem.h"
#include "sys_fixture.h"

using namespace plat;

namespace {

// The test program doubles as the child of the shared-block tests: with
// PSYS_HELPER set it maps the block its last argument names, checks what
// the parent wrote, answers and ends before the tests start.
__attribute__((constructor)) void shared_block_child(int argc, char** argv, char**) {
  const char* mode = std::getenv("PSYS_HELPER");
  if (!mode || std::strcmp(mode, "shm") != 0) return;
  uint32_t address = uint32_t(std::strtoll(argv[argc - 1], nullptr, 10));
  SharedBlock block;
  if (block.map(address) != 0) _exit(3);
  if (block.size() != 4096 || std::memcmp(block.data(), "ping", 4) != 0) _exit(4);
  std::memcpy(block.data() + 4000, "pong", 4);
  _exit(0);
}

std::string self_exe() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : "";
}

int hook_calls = 0;

}  // namespace

class Process : public SysFixture {
 protected:
  void script(const std::string& rel, const std::string& body, mode_t mode = 0755) {
    write_file(rel, "#!/bin/sh\n" + body + "\n", mode);
  }
};

TEST_F(Process, DosNamesResolveToLowerCaseHostExecutables) {
  script("c/Bin/tlv4-x", "exit 7");
  script("c/Bin/plx", "exit 0");
  EXPECT_EQ(resolve_program("C:\\BIN\\TLV4-X.EXE"), path("c/Bin/tlv4-x"));
  EXPECT_EQ(resolve_program("c:/bin/Plx.exe"), path("c/Bin/plx"));
  EXPECT_EQ(resolve_program(path("c/Bin/plx")), path("c/Bin/plx"));   // a host path as it stands
  EXPECT_EQ(resolve_program("C:\\BIN\\NONE.EXE"), "");
  ::setenv("PATH", path("c/Bin").c_str(), 1);
  EXPECT_EQ(resolve_program("TLV4-X.EXE"), path("c/Bin/tlv4-x"));   // a bare name along PATH
  EXPECT_FALSE(program_directory().empty());
}

TEST_F(Process, RunWaitsAndGivesTheExitCode) {
  script("c/bin/tlv4-x", "exit 7");
  script("c/bin/killed", "kill -9 $$");
  script("c/bin/args", "for a in \"$@\"; do echo \"[$a]\"; done > \"" + path("args.out") + "\"");
  int code = -1;
  EXPECT_EQ(run_program("C:\\BIN\\TLV4-X.EXE", {}, code), 0);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(run_program("C:\\BIN\\KILLED", {}, code), 0);
  EXPECT_EQ(code, 128 + 9);

  // Arguments arrive as they are: nothing in between reads them.
  std::vector<std::string> args = {"two words", "$HOME", "; touch " + path("pwned"), "-12345", ""};
  ASSERT_EQ(run_program("C:\\BIN\\ARGS", args, code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file(path("args.out")),
            "[two words]\n[$HOME]\n[; touch " + path("pwned") + "]\n[-12345]\n[]\n");
  EXPECT_FALSE(std::filesystem::exists(path("pwned")));
}

TEST_F(Process, ProgramsThatCannotStartAreReportedAsDosDoes) {
  script("c/bin/plain", "exit 0", 0644);
  write_file("c/bin/garbage", "\x01\x02\x03\x04 not a program", 0755);
  struct Case {
    const char* program;
    int rc;
  } cases[] = {
      {"C:\\BIN\\MISSING.EXE", kErrFileNotFound},
      {"C:\\NODIR\\TLV4-1.EXE", kErrFileNotFound},
      {"Z:\\TLV4-1.EXE", kErrFileNotFound},
      {"C:\\BIN\\PLAIN", kErrAccessDenied},
      {"C:\\BIN\\GARBAGE", kErrBadFormat},
  };
  hook_calls = 0;
  set_program_run_hooks([] { ++hook_calls; }, [] { hook_calls += 10; });
  for (const Case& c : cases) {
    int code = -1;
    EXPECT_EQ(run_program(c.program, {}, code), c.rc) << c.program;
    // A file that is there but cannot be run is not missing.
    EXPECT_EQ(program_file_exists(c.program), c.rc != kErrFileNotFound) << c.program;
  }
  set_program_run_hooks(nullptr, nullptr);
  EXPECT_EQ(hook_calls, 11);   // only the program that got as far as starting
  EXPECT_STREQ(dos_error_text(kErrFileNotFound), "File not found");
}

TEST_F(Process, ProgramsStartedHereEndWithTheirStarter) {
  // A child learns who started it; a program whose starter is no longer
  // its parent (it ended before the program got going) ends at once with
  // code 1 instead of running on.
  script("c/bin/parent", "echo \"$TLV4PARENT\" > \"" + path("env.out") + "\"");
  int code = -1;
  ASSERT_EQ(run_program("C:\\BIN\\PARENT", {}, code), 0);
  EXPECT_EQ(read_file(path("env.out")), std::to_string(getpid()) + "\n");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Named parent: a process that is not this one's parent (any more).
    ::setenv("TLV4PARENT", "999999", 1);
    end_with_parent();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TLV4PARENT", std::to_string(getppid()).c_str(), 1);
    end_with_parent();
    _exit(getenv("TLV4PARENT") == nullptr ? 0 : 2);   // its own: not passed on
  }
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Process, Environment) {
  set_env("PSYS_TEST_VAR", "a=b c");
  EXPECT_TRUE(env_is_set("PSYS_TEST_VAR"));
  EXPECT_EQ(get_env("PSYS_TEST_VAR"), "a=b c");
  set_env("PSYS_TEST_VAR", "", true);
  EXPECT_FALSE(env_is_set("PSYS_TEST_VAR"));
  EXPECT_EQ(get_env("PSYS_TEST_VAR"), "");
}

TEST_F(Process, SharedBlockTravelsToAChildThroughExec) {
  SharedBlock block;
  ASSERT_EQ(block.create(4096), 0);
  EXPECT_EQ(far_offset(block.address()), 0);
  EXPECT_EQ(far_segment(block.address()), block.descriptor());
  std::memcpy(block.data(), "ping", 4);
  set_env("PSYS_HELPER", "shm");
  int code = -1;
  std::vector<std::string> args = {"first", std::to_string(int32_t(block.address()))};
  int rc = run_program(self_exe(), args, code);
  set_env("PSYS_HELPER", "", true);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::memcmp(block.data() + 4000, "pong", 4), 0);
}

TEST_F(Process, MappingRefusesAddressesThatNameNoSharedBlock) {
  write_file("c/plain.dat", "not shared");
  int fd = ::open(path("c/plain.dat").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  SharedBlock owner;
  ASSERT_EQ(owner.create(64), 0);
  SharedBlock child;
  EXPECT_EQ(child.map(far_address(uint16_t(fd), 0)), kErrInvalidHandle);   // a plain file
  EXPECT_EQ(child.map(far_address(uint16_t(owner.descriptor()), 16)), kErrInvalidHandle);
  EXPECT_EQ(child.map(far_address(0xFFF0, 0)), kErrInvalidHandle);   // no descriptor there
  ::close(fd);
  // A second mapping in the same process shares the bytes and leaves the
  // owner's descriptor open when it goes.
  {
    SharedBlock view;
    ASSERT_EQ(view.map(owner.address()), 0);
    EXPECT_EQ(view.size(), 64u);
    view.data()[10] = 0x5A;
  }
  EXPECT_EQ(owner.data()[10], 0x5A);
  EXPECT_GE(::fcntl(owner.descriptor(), F_GETFD), 0);
  EXPECT_EQ(::fcntl(owner.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  SharedBlock moved = std::move(owner);
  EXPECT_FALSE(owner.is_mapped());
  EXPECT_EQ(moved.data()[10], 0x5A);
  int fd_before = moved.descriptor();
  moved.release();
  EXPECT_LT(::fcntl(fd_before, F_GETFD), 0);   // the owner's descriptor is closed
}

TEST(FarAddressText, SegmentOffsetForm) {
  EXPECT_EQ(far_address_text(far_address(0x0012, 0)), "0012:0000");
  EXPECT_EQ(far_address_text(0xABCD1234u), "ABCD:1234");
  uint32_t a = 0;
  EXPECT_EQ(parse_far_address_text("abcd:1234", a), 0);
  EXPECT_EQ(a, 0xABCD1234u);
  for (const char* bad : {"", "1234", "12345:000", "12G4:0000", "1234-0000"})
    EXPECT_EQ(parse_far_address_text(bad, a), 1) << bad;
}

TEST_F(Process, MemoryFiguresComeFromTheSetting) {
  ::unsetenv("TLV4MEM");
  EXPECT_EQ(largest_free_block(), 600000);
  EXPECT_EQ(memory_chain_status(), 0);
  ::setenv("TLV4MEM", "123457", 1);
  EXPECT_EQ(largest_free_block(), 123456);   // whole paragraphs
  int32_t largest = 0;
  EXPECT_EQ(query_memory(100000, largest), 0);
  EXPECT_EQ(largest, 123456);
  EXPECT_EQ(query_memory(200000, largest), kErrNoMemory);
  ::setenv("TLV4MEM", "Corrupt", 1);
  EXPECT_EQ(memory_chain_status(), kErrMemoryDamaged);
  EXPECT_EQ(largest_free_block(), 0);
  EXPECT_EQ(query_memory(1, largest), kErrMemoryDamaged);
  ::setenv("TLV4MEM", "lots", 1);   // not a number: the default
  EXPECT_EQ(largest_free_block(), 600000);
}
