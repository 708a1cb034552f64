// The hand-over block: layout, address text, owner and child.
#include "lib/handover.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "platform/process.h"
#include "platform/shmem.h"

namespace {

// The test program doubles as the module started by the shell: with
// HANDOVER_CHILD set it maps the block from its last argument, checks the
// shell's values, changes what a module changes and ends before the tests.
__attribute__((constructor)) void module_child(int argc, char** argv, char**) {
  // The constructor runs before main, so a process started by run_child does not get as far as
  // GoogleTest: each path below this return ends in _exit. In the test run itself the variable is
  // not set at that point, and the tests go ahead.
  const char* mode = std::getenv("HANDOVER_CHILD");
  if (!mode) return;
  // Each step has its own exit code, so the parent's failure message shows where the child
  // stopped: 3 for the mapping, 4 for the words, 5 for the program directory, 6 for the date.
  if (map_handover_block(argc, argv) != 0) _exit(3);
  uint8_t* b = handover_block();
  if (std::strcmp(mode, "module") == 0) {
    if (ho_get_word(b, kHoMenuTable) != 1 || ho_get_word(b, kHoCommand) != 101) _exit(4);
    if (ho_get_text(b, kHoProgramDir, kHoDirSize) != "/opt/tlv4") _exit(5);
    if (ho_get_long(b, kHoWorkingDate) != 20261223) _exit(6);
    // These values differ from what the owner wrote or left at zero, so the owner can find them
    // only if both processes use the same memory.
    ho_set_word(b, kHoPasswordLevel, 3);
    ho_set_long(b, kHoWorkingDate, 20270102);
    ho_set_text(b, kHoCompanyDir, kHoDirSize, "C:\\TLV4\\ACME");
    ho_set_byte(b, kHoStartState, 2);
  } else {
    // Any other mode checks nothing and only leaves a mark, for a caller that fills in no start
    // values of its own.
    ho_set_word(b, kHoMenuTable, 7);
  }
  // _exit skips the exit handlers and static destructors, which belong to a program whose main has
  // run.
  _exit(0);
}

// readlink writes no terminating zero, so the string is built from the returned length. A failed
// call gives an empty path.
std::string self_exe() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : "";
}

// Exit codes lie in 0 to 255, so 1000 + rc cannot be mistaken for one. The code starts at -1, so a
// run that reports success without setting it does not look like a clean exit.
int run_child(const char* mode, const std::vector<std::string>& args) {
  plat::set_env("HANDOVER_CHILD", mode);
  int code = -1;
  int rc = plat::run_program(self_exe(), args, code);
  // This comes before the result is judged, so the mode is withdrawn after a failed start too.
  plat::set_env("HANDOVER_CHILD", "", true);
  return rc != 0 ? 1000 + rc : code;
}

}  // namespace

TEST(HandoverLayout, OffsetsAndWidthsAreFixed) {
  struct Field {
    int offset, expected, width;
  } fields[] = {
      {kHoColourSet, 0, kHoColourSetSize},          {kHoPrinterSettings, 15, kHoPrinterSettingsSize},
      {kHoMouseMode, 216, 2},                       {kHoMouseRow, 218, 2},
      {kHoMouseColumn, 220, 2},                     {kHoMouseButtons, 222, 2},
      {kHoPrevMouseRow, 224, 2},                    {kHoPrevMouseColumn, 226, 2},
      {kHoProgramDir, 228, kHoDirSize},             {kHoDataBaseDir, 372, kHoDirSize},
      {kHoCompanyDir, 516, kHoDirSize},             {kHoStationId, 660, kHoStationIdSize},
      {kHoOption3, 680, 1},                         {kHoMousePointer, 681, 1},
      {kHoStartState, 682, 1},                      {kHoPasswordLevel, 683, 2},
      {kHoStartLines, 685, 2},                      {kHoLineMode, 687, 2},
      {kHoMenuTable, 689, 2},                       {kHoCommand, 691, 2},
      {kHoModeWord, 693, 2},                        {kHoStartDate, 695, 4},
      {kHoWorkingDate, 699, 4},                     {kHoReserved, 703, 2},
  };
  // The running end of the previous field must be the start of the next. The colour set covers 0
  // to 14, so the printer settings start at 15 and must be 201 bytes wide to reach 216. The last
  // field ends at 703 + 2 = 705, the block's full size. A new or wider field therefore breaks this
  // test until the table is changed with it.
  int next = 0;
  for (const Field& f : fields) {
    EXPECT_EQ(f.offset, f.expected);
    EXPECT_EQ(f.offset, next) << "gap or overlap before offset " << f.expected;
    next = f.offset + f.width;
  }
  EXPECT_EQ(size_t(next), kHandoverSize);
  EXPECT_EQ(kHoMouseStateSize, kHoProgramDir - kHoMouseMode);
}

TEST(HandoverLayout, FieldsAreLittleEndianAtTheirOffsets) {
  uint8_t b[kHandoverSize] = {};
  // -2 is 0xFFFE as a word, stored low byte first. Reading it back as -2 also shows that the
  // getter extends the sign.
  ho_set_word(b, kHoPasswordLevel, -2);   // odd offset
  EXPECT_EQ(b[683], 0xFE);
  EXPECT_EQ(b[684], 0xFF);
  EXPECT_EQ(ho_get_word(b, kHoPasswordLevel), -2);
  ho_set_long(b, kHoStartDate, 20261223);   // 0x01352967
  EXPECT_EQ(b[695], 0x67);
  EXPECT_EQ(b[696], 0x29);
  EXPECT_EQ(b[697], 0x35);
  EXPECT_EQ(b[698], 0x01);
  EXPECT_EQ(ho_get_long(b, kHoStartDate), 20261223);
  ho_set_long(b, kHoWorkingDate, -1);
  EXPECT_EQ(ho_get_long(b, kHoWorkingDate), -1);
  // The two dates fill bytes 695 to 702, so 694 and 703 are the bytes on either side of them.
  EXPECT_EQ(b[694], 0);   // neighbours untouched
  EXPECT_EQ(b[703], 0);

  EXPECT_EQ(ho_set_text(b, kHoStationId, kHoStationIdSize, "SINGLE-USER   "), 0);
  EXPECT_EQ(ho_get_text(b, kHoStationId, kHoStationIdSize), "SINGLE-USER   ");
  // A text that does not fit is refused and leaves the field as it was.
  EXPECT_EQ(ho_set_text(b, kHoStationId, kHoStationIdSize, std::string(20, 'X')), 1);
  EXPECT_EQ(ho_get_text(b, kHoStationId, kHoStationIdSize), "SINGLE-USER   ");
  // Nineteen characters are the longest text for the 20-byte field: the last byte, 679, holds the
  // zero, and kHoOption3 at 680 must stay untouched.
  EXPECT_EQ(ho_set_text(b, kHoStationId, kHoStationIdSize, std::string(19, 'Y')), 0);
  EXPECT_EQ(b[kHoStationId + 19], 0);
  EXPECT_EQ(b[kHoOption3], 0);
  // An unterminated field is read within its width.
  std::memset(b + kHoCompanyDir, 'Z', kHoDirSize);
  EXPECT_EQ(ho_get_text(b, kHoCompanyDir, kHoDirSize).size(), size_t(kHoDirSize - 1));
}

TEST(HandoverColours, DefaultTablesAndMessageColours) {
  uint8_t c[kHoColourSetSize];
  default_colour_set(false, c);
  const uint8_t colour[] = {23, 31, 7, 15, 71, 79, 112, 113, 63, 79, 71, 112, 14, 14, 78};
  EXPECT_EQ(std::memcmp(c, colour, sizeof colour), 0);
  default_colour_set(true, c);
  const uint8_t mono[] = {10, 15, 10, 15, 10, 15, 10, 15, 15, 112, 112, 112, 112, 112, 15};
  EXPECT_EQ(std::memcmp(c, mono, sizeof mono), 0);
  // Starting from zeros shows which entries the call sets. 0x17, 0x1F and 0x4E are 23, 31 and 78,
  // the same as entries 0, 1 and 14 of the colour table above, while entry 2 stays 0 instead of
  // becoming 7.
  uint8_t b[kHandoverSize] = {};
  set_message_colours(b);
  EXPECT_EQ(b[0], 0x17);
  EXPECT_EQ(b[1], 0x1F);
  EXPECT_EQ(b[14], 0x4E);
  EXPECT_EQ(b[2], 0);
}

TEST(HandoverAddress, TextRoundTripKeepsAll32Bits) {
  // The text is the address read as a signed 32-bit number. 0x80010000 is 2147549184, and less
  // 4294967296 that gives -2147418112.
  struct Case {
    uint32_t address;
    const char* text;
  } cases[] = {
      {0x00050000u, "327680"},
      {0x7FFF0000u, "2147418112"},
      {0x80000000u, "-2147483648"},
      {0x80010000u, "-2147418112"},
      {0xFFFF0000u, "-65536"},
      {0u, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handover_address_text(c.address), c.text);
    // Starting at 1 makes the case with address 0 fail if the parser leaves its output alone.
    uint32_t back = 1;
    ASSERT_EQ(parse_handover_address(c.text, back), 0) << c.text;
    EXPECT_EQ(back, c.address) << c.text;
  }
  uint32_t a = 0;
  EXPECT_EQ(parse_handover_address("4294901760", a), 0);   // the unsigned spelling
  EXPECT_EQ(a, 0xFFFF0000u);
  // The last two are numbers out of range: one is above 32 bits, the other is one below the lowest
  // signed value.
  for (const char* bad : {"", "-", "abc", "12x", "0x50000", "99999999999", "-2147483649"})
    EXPECT_EQ(parse_handover_address(bad, a), 1) << bad;
}

TEST(HandoverBlock, OwnerStartValues) {
  ASSERT_EQ(create_handover_block("/opt/tlv4"), 0);
  const uint8_t* b = handover_block();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ho_get_word(b, kHoMenuTable), -1);
  EXPECT_EQ(ho_get_word(b, kHoCommand), -1);
  EXPECT_EQ(ho_get_word(b, kHoPasswordLevel), 0);
  EXPECT_EQ(ho_get_word(b, kHoReserved), 0);
  EXPECT_EQ(ho_get_byte(b, kHoOption3), 0);
  EXPECT_EQ(ho_get_text(b, kHoProgramDir, kHoDirSize), "/opt/tlv4");
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(ho_get_long(b, kHoWorkingDate), 0);
  // The segment is the upper half of the address and the offset the lower half, so the block
  // starts at offset 0 of its segment.
  EXPECT_EQ(plat::far_offset(handover_address()), 0);
  uint32_t back = 0;
  ASSERT_EQ(parse_handover_address(handover_address_arg(), back), 0);
  EXPECT_EQ(back, handover_address());
  release_handover_block();
  EXPECT_EQ(handover_block(), nullptr);
  // The directory field is 144 bytes with its zero, so 143 characters are the most it takes. A
  // refused create leaves no block behind.
  EXPECT_EQ(create_handover_block(std::string(144, 'd')), 1);
  EXPECT_EQ(handover_block(), nullptr);
}

TEST(HandoverBlock, ChildMapsFromItsLastArgumentAndTheOwnerSeesItsChanges) {
  ASSERT_EQ(create_handover_block("/opt/tlv4"), 0);
  uint8_t* b = handover_block();
  ho_set_word(b, kHoMenuTable, 1);
  ho_set_word(b, kHoCommand, 101);
  ho_set_long(b, kHoWorkingDate, 20261223);
  EXPECT_EQ(run_child("module", {"/M:48", "43", handover_address_arg()}), 0);
  EXPECT_EQ(ho_get_word(b, kHoPasswordLevel), 3);
  EXPECT_EQ(ho_get_long(b, kHoWorkingDate), 20270102);
  EXPECT_EQ(ho_get_text(b, kHoCompanyDir, kHoDirSize), "C:\\TLV4\\ACME");
  EXPECT_EQ(ho_get_byte(b, kHoStartState), 2);
  // A child without a usable last argument has no block and says so.
  EXPECT_EQ(run_child("module", {handover_address_arg(), "garbage"}), 3);
  // With no arguments there is only the program name. In the call before, the good address stands
  // first, which does not help because only the last argument counts.
  EXPECT_EQ(run_child("module", {}), 3);
  release_handover_block();
}

TEST(HandoverBlock, BlockAtASegmentOf8000hOrHigherTravelsAsANegativeText) {
  struct rlimit lim;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  const int high = 0x8001;
  // A descriptor must be below the soft limit, so 0x8001 needs a limit of at least 0x8002. The
  // process may raise its soft limit as far as the hard limit; if that is too low, the test is
  // skipped.
  if (lim.rlim_cur <= rlim_t(high)) {
    rlimit raised = lim;
    raised.rlim_cur = std::min<rlim_t>(lim.rlim_max, high + 1);
    if (raised.rlim_cur <= rlim_t(high) || setrlimit(RLIMIT_NOFILE, &raised) != 0)
      GTEST_SKIP() << "descriptor limit too low for a segment of 8001h";
  }
  int fd = ::memfd_create("test-handover", 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, kHandoverSize), 0);
  // The descriptor number serves as the segment, so the memory is moved to the number wanted. dup2
  // leaves the copy without close-on-exec, so it can stay open in the child, and the first
  // descriptor is no longer needed.
  ASSERT_EQ(::dup2(fd, high), high);
  ::close(fd);
  // The mapping must be shared, or the child's 7 would not show up here.
  auto* b = static_cast<uint8_t*>(::mmap(nullptr, kHandoverSize, PROT_READ | PROT_WRITE, MAP_SHARED, high, 0));
  ASSERT_NE(b, MAP_FAILED);
  std::string text = handover_address_text(plat::far_address(high, 0));
  EXPECT_EQ(text, "-2147418112");
  EXPECT_EQ(run_child("menu", {text}), 0);
  EXPECT_EQ(ho_get_word(b, kHoMenuTable), 7);
  ::munmap(b, kHandoverSize);
  ::close(high);
  setrlimit(RLIMIT_NOFILE, &lim);
}

TEST(HandoverBlock, MappingRefusesTooSmallBlocks) {
  plat::SharedBlock small;
  ASSERT_EQ(small.create(100), 0);
  // 100 bytes are fewer than the 705 the block needs. The refusal must also leave handover_block()
  // null.
  EXPECT_EQ(map_handover_address(small.address()), 6);
  EXPECT_EQ(handover_block(), nullptr);
  const char* argv[] = {"tlv4-1", "12abc"};
  EXPECT_EQ(map_handover_block(2, argv), 6);
  EXPECT_EQ(map_handover_block(1, argv), 6);
}
