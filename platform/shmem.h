// Shared blocks: memory that a parent program owns and a child program it
// starts maps too (the hand-over block, the graphics drawing block).
//
// The owner creates an anonymous shared-memory file (memfd) of the block's
// size. Its descriptor is left open across exec (no close-on-exec), so the
// child inherits it. The block's "far address" is that descriptor as the
// segment with offset 0: segment x 65536 + 0, a 32-bit value. The child
// maps the block from the address it is given; the size comes from the
// shared-memory file itself. Changes by either side are seen by the other
// at once (one MAP_SHARED mapping of the same file).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

constexpr uint32_t far_address(uint16_t segment, uint16_t offset) {
  return (uint32_t(segment) << 16) | offset;
}
constexpr uint16_t far_segment(uint32_t address) { return uint16_t(address >> 16); }
constexpr uint16_t far_offset(uint32_t address) { return uint16_t(address & 0xFFFF); }

// "SSSS:OOOO" in upper-case hex (the drawing block's address text), and
// back: 0 on success, 1 when the text is not of that form.
std::string far_address_text(uint32_t address);
int parse_far_address_text(std::string_view text, uint32_t& address);

// A mapping of a shared block; unmapped (and, for the owner, the
// descriptor closed) when it goes out of scope.
class SharedBlock {
 public:
  SharedBlock() = default;
  ~SharedBlock();
  SharedBlock(SharedBlock&& other) noexcept;
  SharedBlock& operator=(SharedBlock&& other) noexcept;
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  // Owner: a new zero-filled block of `size` bytes. 0, or 8 (no memory:
  // no shared-memory file, or its descriptor does not fit a segment).
  int create(size_t size);
  // Child: maps the block a far address names. 0, 6 (the address names no
  // shared block: not a descriptor, offset not 0, not a shared-memory
  // file), 8 (cannot map). The child does not close the descriptor it
  // inherited unless `close_descriptor` is set.
  int map(uint32_t address, bool close_descriptor = false);
  // The same for a reader that must not change the block: the mapping
  // cannot be written (the descriptor may be open for reading only).
  int map_read_only(uint32_t address);
  // Unmaps now (and closes the owner's descriptor). Safe to call twice.
  void release();

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool is_mapped() const { return data_ != nullptr; }
  uint32_t address() const { return far_address(uint16_t(fd_), 0); }
  int descriptor() const { return fd_; }

 private:
  int map_with(uint32_t address, bool close_descriptor, bool read_only);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  int fd_ = -1;
  bool owner_ = false;
  bool close_fd_ = false;
};

}  // namespace plat
