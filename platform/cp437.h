// Code page 437, the PC's character set, to and from Unicode. The table
// gives the PC glyphs for all 256 codes, the control range 0x01-0x1F
// included (smileys, card suits, arrows), so that a UTF-8 terminal shows
// what a PC screen shows. Code 0 shows as a blank.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include "platform/console.h"

namespace plat {

// The code page 437 code for a Unicode character, or -1 when it has none.
// U+0020 gives 0x20 (code 0 also shows as a blank).
int unicode_to_cp437(char32_t ch);

// Appends the UTF-8 form of `ch` to `out`.
void append_utf8(std::string& out, char32_t ch);

// Decodes one UTF-8 character from the front of `text`: the code point and
// the number of bytes used (0 when the bytes are incomplete, which can only
// happen at the end of `text`); an invalid byte gives U+FFFD and 1.
char32_t decode_utf8(std::string_view text, size_t& used);

// UTF-8 text to code page 437 bytes; characters without a code become '?'.
std::string utf8_to_cp437(std::string_view text);

}  // namespace plat
