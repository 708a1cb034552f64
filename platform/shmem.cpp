// Shared blocks on anonymous shared-memory files (see shmem.h).
#include "platform/shmem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfs.h"

namespace plat {

// Block addresses have offset 0, so descriptor 5 gives "0005:0000".
std::string far_address_text(uint32_t address) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", unsigned(far_segment(address)), unsigned(far_offset(address)));
  return buf;
}

// Stores to `address` only after the whole text has passed, so on a result of 1 the caller's value
// is untouched.
int parse_far_address_text(std::string_view text, uint32_t& address) {
  if (text.size() != 9 || text[4] != ':') return 1;
  uint32_t value = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 4) continue;
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return 1;
    // Eight digits of four bits fill the 32 bits exactly, so nothing is shifted out: "0005:0000"
    // becomes 0x00050000, segment 5.
    value = value << 4 | uint32_t(digit);
  }
  address = value;
  return 0;
}

SharedBlock::~SharedBlock() { release(); }

SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : data_(other.data_), size_(other.size_), fd_(other.fd_), owner_(other.owner_),
      close_fd_(other.close_fd_) {
  // The source must end up empty, or its destructor would unmap the memory and close the
  // descriptor this object now uses.
  other.data_ = nullptr;
  other.size_ = 0;
  other.fd_ = -1;
  other.owner_ = false;
  other.close_fd_ = false;
}

SharedBlock& SharedBlock::operator=(SharedBlock&& other) noexcept {
  if (this != &other) {
    // Frees this object's old block before its fields are overwritten. On self-assignment this
    // would destroy the very block being moved, hence the test above.
    release();
    data_ = other.data_;
    size_ = other.size_;
    fd_ = other.fd_;
    owner_ = other.owner_;
    close_fd_ = other.close_fd_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.fd_ = -1;
    other.owner_ = false;
    other.close_fd_ = false;
  }
  return *this;
}

int SharedBlock::create(size_t size) {
  // The old block goes first, so a failed call leaves the object empty rather than still holding
  // it.
  release();
  if (size == 0) return kErrNoMemory;
  // No MFD_CLOEXEC: the child started next must inherit the descriptor.
  int fd = ::memfd_create("tlv4-block", 0);
  if (fd < 0) return kErrNoMemory;
  // The descriptor has to fit the 16-bit segment: address() would cut 0x10000 down to 0 and name
  // another descriptor. ftruncate gives the new, empty file its size, filled with zeros.
  if (fd > 0xFFFF || ::ftruncate(fd, off_t(size)) != 0) {
    ::close(fd);
    return kErrNoMemory;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    ::close(fd);
    return kErrNoMemory;
  }
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
  fd_ = fd;
  owner_ = true;
  close_fd_ = true;
  return kDosOk;
}

int SharedBlock::map(uint32_t address, bool close_descriptor) {
  return map_with(address, close_descriptor, false);
}

int SharedBlock::map_read_only(uint32_t address) { return map_with(address, false, true); }

// Checks everything before mapping; the fields are set only on success, so after an error the
// object is empty and the descriptor is still open.
int SharedBlock::map_with(uint32_t address, bool close_descriptor, bool read_only) {
  release();
  if (far_offset(address) != 0) return kErrInvalidHandle;
  int fd = far_segment(address);
  // Only a shared-memory file will do: never map whatever else a stray
  // address happens to name.
  int seals = ::fcntl(fd, F_GET_SEALS);
  struct stat st;
  // An empty file is refused too, as mmap rejects a length of 0.
  if (seals < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
    return kErrInvalidHandle;
  int mode = ::fcntl(fd, F_GETFL);
  // A shared writable mapping needs a descriptor open for reading and writing; O_RDONLY is enough
  // only for a read-only one.
  if (mode < 0 || ((mode & O_ACCMODE) != O_RDWR && !(read_only && (mode & O_ACCMODE) == O_RDONLY)))
    return kErrInvalidHandle;
  void* p = ::mmap(nullptr, size_t(st.st_size), read_only ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return kErrNoMemory;
  data_ = static_cast<uint8_t*>(p);
  size_ = size_t(st.st_size);
  fd_ = fd;
  owner_ = false;
  close_fd_ = close_descriptor;
  return kDosOk;
}

void SharedBlock::release() {
  // munmap needs the old size_, so the fields are reset last; once they are, a repeated call does
  // nothing.
  if (data_) ::munmap(data_, size_);
  if (fd_ >= 0 && close_fd_) ::close(fd_);
  data_ = nullptr;
  size_ = 0;
  fd_ = -1;
  owner_ = false;
  close_fd_ = false;
}

}  // namespace plat
