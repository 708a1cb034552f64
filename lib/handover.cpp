// The hand-over block: layout access, address text, owner and child sides.
#include "lib/handover.h"

#include <cctype>
#include <cstring>

#include "lib/record.h"
#include "platform/process.h"
#include "platform/shmem.h"

const uint8_t kColourSetColour[kHoColourSetSize] = {23, 31, 7,  15,  71, 79, 112, 113,
                                                    63, 79, 71, 112, 14, 14, 78};
const uint8_t kColourSetMono[kHoColourSetSize] = {10, 15,  10,  15,  10,  15,  10, 15,
                                                  15, 112, 112, 112, 112, 112, 15};

namespace {

// The one block this process holds. Creating or mapping replaces it only after every check has
// passed, so a failed call leaves the earlier block in place.
plat::SharedBlock g_block;

}  // namespace

void default_colour_set(bool monochrome, uint8_t* colours) {
  std::memcpy(colours, monochrome ? kColourSetMono : kColourSetColour, kHoColourSetSize);
}

// Changes entries 0, 1 and 14 of the set already in the block to 23, 31 and 78, the values the
// colour table has there. A set copied in afterwards would undo this.
void set_message_colours(uint8_t* block) {
  block[kHoColourSet + 0] = 0x17;
  block[kHoColourSet + 1] = 0x1F;
  block[kHoColourSet + 14] = 0x4E;
}

uint8_t ho_get_byte(const uint8_t* block, int offset) { return block[offset]; }

void ho_set_byte(uint8_t* block, int offset, uint8_t value) { block[offset] = value; }

int16_t ho_get_word(const uint8_t* block, int offset) {
  return get_i16(block + offset);
}

void ho_set_word(uint8_t* block, int offset, int16_t value) {
  put_i16(block + offset, value);
}

int32_t ho_get_long(const uint8_t* block, int offset) {
  return get_i32(block + offset);
}

void ho_set_long(uint8_t* block, int offset, int32_t value) {
  put_i32(block + offset, value);
}

std::string ho_get_text(const uint8_t* block, int offset, int width) {
  std::string text = text_at(block + offset, size_t(width));
  // With width 5, a field holding ABCDE without a NUL gives ABCD, never more than ho_set_text
  // could have stored.
  if (text.size() == size_t(width)) text.pop_back();   // an unterminated field: keep the width
  return text;
}

int ho_set_text(uint8_t* block, int offset, int width, std::string_view text) {
  // An embedded NUL is refused because the text would end there when read back.
  if (width <= 0 || text.find('\0') != std::string_view::npos) return 1;
  return put_text(block + offset, size_t(width), text, Pad::kZeros) ? 0 : 1;
}

// Written as a signed number: 0xFFFFFFFF becomes -1. parse_handover_address turns it back into the
// same 32 bits.
std::string handover_address_text(uint32_t address) {
  return std::to_string(int32_t(address));
}

// Takes leading white space, one optional sign and then digits to the end; even a trailing blank
// is refused. Both the signed and the unsigned form of an address are accepted, and on answer 1
// the caller's address is unchanged.
int parse_handover_address(std::string_view text, uint32_t& address) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size()) return 1;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 1;
    value = value * 10 + (c - '0');
    // Checked after every digit, so the 64-bit value cannot overflow however long the text is.
    if (value > 0xFFFFFFFFLL) return 1;
  }
  if (negative) {
    if (value > 0x80000000LL) return 1;
    value = -value;
  }
  // The conversion wraps modulo 2 to the 32nd: -1 gives 4294967295, and -2147483648 gives
  // 0x80000000.
  address = uint32_t(value);
  return 0;
}

int create_handover_block(std::string_view program_dir) {
  // Leaves room for the closing NUL, and is tested before a block exists so that a directory that
  // is too long creates nothing.
  if (program_dir.size() > size_t(kHoDirSize) - 1) return 1;
  plat::SharedBlock block;
  if (int rc = block.create(kHandoverSize); rc != 0) return 8;
  uint8_t* b = block.data();
  std::memset(b, 0, kHandoverSize);
  ho_set_word(b, kHoMenuTable, -1);
  ho_set_word(b, kHoCommand, -1);
  ho_set_byte(b, kHoOption3, 0);
  ho_set_word(b, kHoReserved, 0);
  ho_set_word(b, kHoPasswordLevel, 0);
  ho_set_text(b, kHoProgramDir, kHoDirSize, program_dir);
  g_block = std::move(block);
  return 0;
}

int map_handover_address(uint32_t address) {
  plat::SharedBlock block;
  // The ho_ accessors check no bounds, so a block shorter than the layout is refused here.
  if (block.map(address) != 0 || block.size() < kHandoverSize) return 6;
  g_block = std::move(block);
  return 0;
}

int map_handover_block(int argc, const char* const* argv) {
  // A module program belongs to the shell that started it: it ends with it.
  plat::end_with_parent();
  // The address is the last argument, so others may stand before it; argc below 2 means there is
  // only the program name.
  if (argc < 2 || !argv || !argv[argc - 1]) return 6;
  uint32_t address = 0;
  if (parse_handover_address(argv[argc - 1], address) != 0) return 6;
  return map_handover_address(address);
}

uint8_t* handover_block() { return g_block.data(); }

// Answers 0 while no block is mapped, which handover_address_arg passes on as the text 0.
uint32_t handover_address() { return g_block.is_mapped() ? g_block.address() : 0; }

std::string handover_address_arg() { return handover_address_text(handover_address()); }

void release_handover_block() { g_block.release(); }
