// The hand-over block: the 705-byte block the menu shell owns for its whole
// run and every module program reads at start and writes back at exit.
//
// Fixed layout, little-endian: words are 16-bit signed, longs 32-bit
// signed, strings NUL-terminated within their width. Fields are read and
// written byte by byte at their offsets (never through a struct).
//
// The block lives in a shared block (platform/shmem.h). The shell creates
// it and passes its far address (segment x 65536 + 0) as signed decimal
// text, the last argument of the module's command line; the module maps
// the block from that argument.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kHandoverSize = 705;

// The exit code of a module run that ended because its record manager went
// away (status 20): it wrote nothing back, and the shell makes the record
// manager resident again before it starts the next run.
constexpr int kExitRecordManagerGone = 20;

// Offsets.
constexpr int kHoColourSet = 0;          // 15 bytes, slots 0-14
constexpr int kHoPrinterSettings = 15;   // 201 bytes: station record bytes 34-234
constexpr int kHoMouseMode = 216;        // word: 3 mouse, 4 none
constexpr int kHoMouseRow = 218;         // word
constexpr int kHoMouseColumn = 220;      // word
constexpr int kHoMouseButtons = 222;     // word: 1 left, 2 right, +3 double click
constexpr int kHoPrevMouseRow = 224;     // word
constexpr int kHoPrevMouseColumn = 226;  // word
constexpr int kHoProgramDir = 228;       // 144 bytes
constexpr int kHoDataBaseDir = 372;      // 144 bytes
constexpr int kHoCompanyDir = 516;       // 144 bytes
constexpr int kHoStationId = 660;        // 20 bytes, 15 used
constexpr int kHoOption3 = 680;          // byte
constexpr int kHoMousePointer = 681;     // byte: 14 with a mouse, else 0
constexpr int kHoStartState = 682;       // byte: 2 after the first run
constexpr int kHoPasswordLevel = 683;    // word 0-6
constexpr int kHoStartLines = 685;       // word
constexpr int kHoLineMode = 687;         // word: 43 or the start lines
constexpr int kHoMenuTable = 689;        // word: 1-16, -1 while no company is open
constexpr int kHoCommand = 691;          // word: 100 x bar + entry, -1 first run
constexpr int kHoModeWord = 693;         // word
constexpr int kHoStartDate = 695;        // long YYYYMMDD
constexpr int kHoWorkingDate = 699;      // long YYYYMMDD
constexpr int kHoReserved = 703;         // word, 0

// Widths.
constexpr int kHoColourSetSize = 15;
constexpr int kHoPrinterSettingsSize = 201;
constexpr int kHoMouseStateSize = 12;    // 216..227
constexpr int kHoDirSize = 144;
constexpr int kHoStationIdSize = 20;

// The fields lie end to end and fill the block exactly.
static_assert(kHoColourSet + kHoColourSetSize == kHoPrinterSettings);
static_assert(kHoPrinterSettings + kHoPrinterSettingsSize == kHoMouseMode);
static_assert(kHoMouseMode + kHoMouseStateSize == kHoProgramDir);
static_assert(kHoPrevMouseColumn + 2 == kHoProgramDir);
static_assert(kHoProgramDir + kHoDirSize == kHoDataBaseDir);
static_assert(kHoDataBaseDir + kHoDirSize == kHoCompanyDir);
static_assert(kHoCompanyDir + kHoDirSize == kHoStationId);
static_assert(kHoStationId + kHoStationIdSize == kHoOption3);
static_assert(kHoPasswordLevel + 2 == kHoStartLines && kHoModeWord + 2 == kHoStartDate);
static_assert(kHoStartDate + 4 == kHoWorkingDate && kHoWorkingDate + 4 == kHoReserved);
static_assert(kHoReserved + 2 == kHandoverSize);

// Colour-set defaults (slots 0-14), chosen by the first run.
extern const uint8_t kColourSetColour[kHoColourSetSize];
extern const uint8_t kColourSetMono[kHoColourSetSize];
// Fills slots 0-14 of `colours` with the colour or monochrome defaults.
void default_colour_set(bool monochrome, uint8_t* colours);
// What the shell puts into slots 0, 1 and 14 when it must show a message
// before the first run has filled the set: 0x17, 0x1F, 0x4E.
void set_message_colours(uint8_t* block);

// Field access on a block of kHandoverSize bytes.
uint8_t ho_get_byte(const uint8_t* block, int offset);
void ho_set_byte(uint8_t* block, int offset, uint8_t value);
int16_t ho_get_word(const uint8_t* block, int offset);
void ho_set_word(uint8_t* block, int offset, int16_t value);
int32_t ho_get_long(const uint8_t* block, int offset);
void ho_set_long(uint8_t* block, int offset, int32_t value);
// A NUL-terminated text of at most width - 1 characters.
std::string ho_get_text(const uint8_t* block, int offset, int width);
// Writes text and its NUL, zero-filling the rest of the width. 0, or 1
// when the text does not fit (width - 1 characters at most); then the
// field is left as it was.
int ho_set_text(uint8_t* block, int offset, int width, std::string_view text);

// The address text: the 32-bit far address as signed decimal digits
// without leading zeros (an address at 0x80000000 or above gives a
// negative text), and back with the standard decimal-to-long conversion
// taken to 32 bits. parse gives 0, or 1 when the text is not a number.
std::string handover_address_text(uint32_t address);
int parse_handover_address(std::string_view text, uint32_t& address);

// The block of this process (one at a time).
// Owner (shell): creates the block with the start values - all zero, menu
// table number and command code -1, byte 680, word 703 and the password
// level 0, and the program directory. 0, 1 (directory longer than 143
// characters), 8 (no shared memory).
int create_handover_block(std::string_view program_dir);
// Child (module): maps the block named by the last of its arguments
// (argv[argc - 1]). 0, or 6 when there is no usable address (no argument,
// not a number, no shared block there, smaller than 705 bytes). The module
// ends with the program that started it (plat::end_with_parent).
int map_handover_block(int argc, const char* const* argv);
int map_handover_address(uint32_t address);
// The mapped block (nullptr when none), its address and its address text.
uint8_t* handover_block();
uint32_t handover_address();
std::string handover_address_arg();
// Unmaps (the owner also discards the block).
void release_handover_block();
