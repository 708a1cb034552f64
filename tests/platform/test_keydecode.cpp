#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keydecode.h"
#include "platform/keys_bios.h"

using namespace plat;

namespace {

std::vector<uint16_t> words_of(KeyDecoder& d) {
  std::vector<uint16_t> out;
  DecodedInput in;
  while (d.next(in)) {
    if (in.kind == DecodedInput::key) out.push_back(in.word);
    else out.push_back(0xFFFF);
  }
  return out;
}

// Feeds the bytes in pieces of `chunk` bytes, draining after each piece as
// the terminal driver does after each read.
std::vector<uint16_t> decode(std::string_view bytes, size_t chunk = 1000,
                             KeyDecoderOptions options = {}) {
  KeyDecoder d(options);
  std::vector<uint16_t> out;
  for (size_t i = 0; i < bytes.size(); i += chunk) {
    d.feed(bytes.substr(i, chunk));
    for (uint16_t w : words_of(d)) out.push_back(w);
  }
  if (d.pending()) d.timeout();
  for (uint16_t w : words_of(d)) out.push_back(w);
  return out;
}

struct Case {
  const char* terminal;
  const char* bytes;
  uint16_t word;
};

// What real terminals send for the keys the system uses.
const Case kSequences[] = {
    {"xterm", "\x1bOP", key::kF1},
    {"xterm", "\x1bOS", key::kF4},
    {"xterm", "\x1b[15~", key::kF5},
    {"xterm", "\x1b[21~", key::kF10},
    {"xterm", "\x1b[1;2P", 0x5400},          // Shift-F1
    {"xterm", "\x1b[1;2S", 0x5700},          // Shift-F4
    {"xterm", "\x1b[21;2~", 0x5D00},         // Shift-F10
    {"xterm", "\x1b[1;3P", 0x6800},          // Alt-F1
    {"xterm", "\x1b[21;3~", 0x7100},         // Alt-F10
    {"xterm", "\x1b[1;5P", 0x5E00},          // Ctrl-F1
    {"xterm", "\x1b[A", key::kUp},
    {"xterm", "\x1b[B", key::kDown},
    {"xterm", "\x1b[C", key::kRight},
    {"xterm", "\x1b[D", key::kLeft},
    {"xterm app", "\x1bOA", key::kUp},
    {"xterm", "\x1b[1;5D", key::kCtrlLeft},
    {"xterm", "\x1b[1;5C", key::kCtrlRight},
    {"xterm", "\x1b[H", key::kHome},
    {"xterm", "\x1b[F", key::kEnd},
    {"xterm app", "\x1bOH", key::kHome},
    {"xterm", "\x1b[1;5H", key::kCtrlHome},
    {"xterm", "\x1b[1;5F", key::kCtrlEnd},
    {"xterm", "\x1b[5~", key::kPgUp},
    {"xterm", "\x1b[6~", key::kPgDn},
    {"xterm", "\x1b[2~", key::kIns},
    {"xterm", "\x1b[3~", key::kDel},
    {"xterm", "\x1b[Z", key::kShiftTab},
    {"xterm", "\x1b" "a", 0x1E00},           // Alt-A, ESC prefix
    {"xterm", "\x1bZ", 0x2C00},              // Alt-Z (with Shift)
    {"xterm", "\x1b" "1", 0x7800},           // Alt-1
    {"xterm", "\x1b" "0", 0x8100},           // Alt-0
    {"xterm", "\x1b=", 0x8300},              // Alt-=
    {"xterm", "\x1b[27;3;97~", 0x1E00},      // Alt-A, modifyOtherKeys
    {"kitty", "\x1b[97;3u", 0x1E00},         // Alt-A, CSI u
    {"kitty", "\x1b[99;5u", key::kCtrlC},
    {"linux", "\x1b[[A", key::kF1},
    {"linux", "\x1b[[E", key::kF5},
    {"linux", "\x1b[1~", key::kHome},
    {"linux", "\x1b[4~", key::kEnd},
    {"linux", "\x1b[23~", 0x5400},           // Shift-F1
    {"linux", "\x1b[25~", 0x5600},           // Shift-F3
    {"linux", "\x1b[34~", 0x5D00},           // Shift-F10
    {"screen", "\x1b[1~", key::kHome},
    {"tmux", "\x1b[1;5D", key::kCtrlLeft},
    {"putty", "\x1b[11~", key::kF1},
    {"putty", "\x1b[14~", key::kF4},
    {"rxvt", "\x1b[7~", key::kHome},
    {"rxvt", "\x1b[8~", key::kEnd},
    {"rxvt", "\x1b[7^", key::kCtrlHome},
    {"rxvt", "\x1b[8^", key::kCtrlEnd},
    {"rxvt", "\x1bOd", key::kCtrlLeft},
    {"rxvt", "\x1bOc", key::kCtrlRight},
    {"rxvt", "\x1bOa", key::kCtrlUp},
    {"rxvt", "\x1bOb", key::kCtrlDown},
    {"rxvt", "\x1b[a", key::kUp},             // Shift-Up: the arrow
    {"rxvt", "\x1b[b", key::kDown},
    {"rxvt", "\x1b[11^", 0x5E00},            // Ctrl-F1
    {"any", "\x03", key::kCtrlC},
    {"any", "\x7f", key::kBackspace},
    {"any", "\x08", key::kCtrlBackspace},
    {"any", "\r", key::kEnter},
    {"any", "\t", key::kTab},
    {"any", "\x02", key::kCtrlB},
    {"any", "\x15", key::kCtrlU},
    {"any", "a", 0x1E61},
    {"any", "A", 0x1E41},
    {"any", "\xc3\xa9", 0x0082},             // é is code page 437 0x82
    {"any", "\xe2\x94\x80", 0x00C4},         // a box character typed or pasted
};

}  // namespace

TEST(KeyDecode, RealTerminalSequences) {
  for (const Case& c : kSequences) {
    std::string bytes = c.bytes;
    EXPECT_EQ(decode(bytes), std::vector<uint16_t>{c.word}) << c.terminal << " " << bytes.substr(1);
    // Byte by byte, as a slow line delivers them.
    EXPECT_EQ(decode(bytes, 1), std::vector<uint16_t>{c.word}) << c.terminal << " split";
  }
}

TEST(KeyDecode, SequencesRunTogetherAndSplitAnywhere) {
  std::string all;
  std::vector<uint16_t> expected;
  for (const Case& c : kSequences) {
    if (std::string(c.bytes) == "\x1b" "a" || c.bytes[0] != '\x1b') continue;
    all += c.bytes;
    expected.push_back(c.word);
  }
  for (size_t chunk : {1u, 2u, 3u, 5u, 7u, 64u}) {
    EXPECT_EQ(decode(all, chunk), expected) << "chunk " << chunk;
  }
}

TEST(KeyDecode, LoneEscapeOnlyAfterTimeout) {
  KeyDecoder d;
  d.feed(0x1B);
  EXPECT_TRUE(d.pending());
  EXPECT_TRUE(d.empty());
  d.timeout();
  EXPECT_EQ(words_of(d), std::vector<uint16_t>{key::kEsc});
  EXPECT_FALSE(d.pending());
  // Esc twice: two Esc keys once nothing follows.
  d.feed("\x1b\x1b");
  EXPECT_TRUE(d.empty());
  d.timeout();
  EXPECT_EQ(words_of(d), (std::vector<uint16_t>{key::kEsc, key::kEsc}));
  EXPECT_EQ(decode("\x1b\x1b\x1b"), (std::vector<uint16_t>{key::kEsc, key::kEsc, key::kEsc}));
  // Esc, then Alt-X.
  EXPECT_EQ(decode("\x1b\x1bx"), (std::vector<uint16_t>{key::kEsc, 0x2D00}));
}

TEST(KeyDecode, EscapeBeforeASequenceIsAlt) {
  // rxvt and others send Alt with a function key as ESC and the key.
  struct { const char* bytes; uint16_t word; } cases[] = {
      {"\x1b\x1b[11~", 0x6800},  // Alt-F1
      {"\x1b\x1bOP", 0x6800},
      {"\x1b\x1b[21~", 0x7100},  // Alt-F10
      {"\x1b\x1b[A", 0x9800},    // Alt-Up
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.bytes, 1), std::vector<uint16_t>{c.word}) << std::string(c.bytes).substr(2);
  }
  // The prefix ends with its sequence.
  EXPECT_EQ(decode("\x1b\x1b[A\x1b[A"), (std::vector<uint16_t>{0x9800, key::kUp}));
}

TEST(KeyDecode, UnknownSequencesAreDroppedWithoutEffect) {
  const char* junk[] = {"\x1b[99~", "\x1b[?1;2c", "\x1b[I", "\x1b[O", "\x1bO5Y",
                        "\x1b[200~", "\x1b[1;2;3;4;5;6;7;8;9;1;2;3;4;5;6;7;8;9;1;2;3;4;5;6x",
                        "\x1b[23;5~", "\xff", "\x80"};
  for (const char* j : junk) {
    EXPECT_EQ(decode(std::string(j) + "x"), std::vector<uint16_t>{key::char_word('x')})
        << std::string(j).substr(1);
  }
  // A runaway sequence is dropped up to its final byte, however long.
  std::string runaway = "\x1b[" + std::string(2000, '1') + "~q";
  EXPECT_EQ(decode(runaway), std::vector<uint16_t>{key::char_word('q')});
}

TEST(KeyDecode, ControlByteInsideSequenceCountsAlone) {
  EXPECT_EQ(decode("\x1b[1;\x03"), std::vector<uint16_t>{key::kCtrlC});
}

TEST(KeyDecode, BackspaceFollowsTheTerminal) {
  KeyDecoderOptions bs;
  bs.backspace_is_del = false;
  EXPECT_EQ(decode("\x08", 1, bs), std::vector<uint16_t>{key::kBackspace});
  EXPECT_EQ(decode("\x7f", 1, bs), std::vector<uint16_t>{key::kCtrlBackspace});
}

TEST(KeyDecode, PuttyControlArrows) {
  KeyDecoderOptions putty;
  putty.ss3_arrows_are_ctrl = true;
  EXPECT_EQ(decode("\x1bOD\x1bOC", 1, putty), (std::vector<uint16_t>{key::kCtrlLeft, key::kCtrlRight}));
}

TEST(KeyDecode, EscapeOAndBracketAloneAreAltKeys) {
  EXPECT_EQ(decode("\x1bO"), std::vector<uint16_t>{0x1800});
  EXPECT_EQ(decode("\x1b["), std::vector<uint16_t>{0x1A00});
}

TEST(MouseDecode, SgrPressDragRelease) {
  KeyDecoder d;
  DecodedInput in;
  // Left press at column 11, row 6 (1-based in the report).
  d.feed("\x1b[<0;11;6M");
  ASSERT_TRUE(d.next(in));
  EXPECT_EQ(in.kind, DecodedInput::mouse);
  EXPECT_EQ(in.column, 10);
  EXPECT_EQ(in.row, 5);
  EXPECT_EQ(in.buttons, 1);
  // Drag (motion with the left button), split in the middle.
  d.feed("\x1b[<32;1");
  EXPECT_FALSE(d.next(in));
  d.feed("5;7M");
  ASSERT_TRUE(d.next(in));
  EXPECT_EQ(in.column, 14);
  EXPECT_EQ(in.row, 6);
  EXPECT_EQ(in.buttons, 1);
  // Right press while left is down, then releases.
  d.feed("\x1b[<2;15;7M\x1b[<0;15;7m\x1b[<2;15;7m");
  int expect_buttons[] = {3, 2, 0};
  for (int b : expect_buttons) {
    ASSERT_TRUE(d.next(in));
    EXPECT_EQ(in.buttons, b);
  }
  EXPECT_FALSE(d.next(in));
}

TEST(MouseDecode, WheelMiddleAndLegacyReports) {
  EXPECT_EQ(decode("\x1b[<64;5;5M\x1b[<65;5;5M"), (std::vector<uint16_t>{key::kUp, key::kDown}));
  EXPECT_EQ(decode("\x1b[<1;5;5M\x1b[<1;5;5m"), std::vector<uint16_t>{});
  KeyDecoder d;
  DecodedInput in;
  d.feed(std::string("\x1b[M") + char(32) + char(33 + 79) + char(33 + 24));  // left press, cell 79/24
  ASSERT_TRUE(d.next(in));
  EXPECT_EQ(in.column, 79);
  EXPECT_EQ(in.row, 24);
  EXPECT_EQ(in.buttons, 1);
  d.feed(std::string("\x1b[M") + char(35) + char(33) + char(33));  // release
  ASSERT_TRUE(d.next(in));
  EXPECT_EQ(in.buttons, 0);
}
