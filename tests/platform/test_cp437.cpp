/*
 * Checks the code page 437 conversions in both directions, for single characters and strings, and
 * what the UTF-8 decoder reports for truncated and invalid bytes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cp437.h"

using namespace plat;

TEST(Cp437, BoxShadeAndArrowCharactersRoundTrip) {
  struct Case { uint8_t code; const char* utf8; } cases[] = {
      {0xDA, "┌"}, {0xC4, "─"}, {0xBF, "┐"}, {0xB3, "│"}, {0xC0, "└"}, {0xD9, "┘"},
      {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"}, {0xC8, "╚"}, {0xBC, "╝"},
      {0xD5, "╒"}, {0xD1, "╤"}, {0xB8, "╕"}, {0xD4, "╘"}, {0xBE, "╛"},
      {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"},
      {0x18, "↑"}, {0x19, "↓"}, {0x1A, "→"}, {0x1B, "←"}, {0x12, "↕"},
      {0x1E, "▲"}, {0x1F, "▼"}, {0x10, "►"}, {0x11, "◄"}, {0x01, "☺"}, {0x7F, "⌂"},
      {0x82, "é"}, {0xE1, "ß"}, {0xF8, "°"}, {0x9C, "£"},
  };
  for (const Case& c : cases) {
    std::string one(1, static_cast<char>(c.code));
    EXPECT_EQ(cp437_to_utf8(one), c.utf8) << std::hex << int(c.code);
    EXPECT_EQ(utf8_to_cp437(c.utf8), one) << c.utf8;
  }
}

TEST(Cp437, EveryCodeHasItsOwnCharacter) {
  std::set<char32_t> seen;
  // Starts at 1 because code 0 gives the same blank as 0x20, so it would fail the duplicate check.
  for (int code = 1; code < 256; ++code) {
    char32_t u = cp437_to_unicode(static_cast<uint8_t>(code));
    EXPECT_GE(u, 0x20u) << code;  // no control characters reach the terminal
    EXPECT_TRUE(seen.insert(u).second) << "duplicate at " << code;
    EXPECT_EQ(unicode_to_cp437(u), code);
  }
  EXPECT_EQ(cp437_to_unicode(0), U' ');  // NUL shows blank
  EXPECT_EQ(unicode_to_cp437(U'€'), -1);
  // The three UTF-8 bytes of the euro sign give one question mark, not three.
  EXPECT_EQ(utf8_to_cp437("a€b"), "a?b");
}

TEST(Cp437, Utf8DecodingOfBrokenInput) {
  size_t used = 0;
  // The first two bytes of a three-byte sequence: nothing is used, unlike broken input, which uses
  // one byte.
  EXPECT_EQ(decode_utf8("\xe2\x94", used), 0u);  // incomplete
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(decode_utf8("\xff" "a", used), 0xFFFDu);
  EXPECT_EQ(used, 1u);
  // Only the lead byte is used, so the letter after it is still left to decode.
  EXPECT_EQ(decode_utf8("\xe2" "a", used), 0xFFFDu);
  EXPECT_EQ(used, 1u);
}
