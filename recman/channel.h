// The fast way a connection's calls travel: a shared-memory area that the
// server makes for the connection and hands to its client over the
// station's socket (which stays for the peer check and to see either side
// go). A request and its reply are the socket's frames (recman/protocol.h)
// written into the area; a word of it says whose turn it is. A side
// waiting for its turn spins for a moment (only where there is more than
// one processor to spin on), then sleeps on the socket, and the other side
// sends a byte there to wake it: so a sleeper also wakes at once when the
// other side goes (its end of the socket closes).
//
// Safety: the area is a sealed memory file (it cannot shrink or grow
// under the server) that only this connection's peer (checked as the
// server's own user) receives. The server copies a request out before it
// looks at it and checks its lengths, so a client writing into the area
// meanwhile cannot make it read out of bounds; a client that dies or
// stops mid-call is seen by its socket closing, and never blocks anyone
// else.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "recman/protocol.h"

namespace rm::channel {

// The first four bytes a client sends to ask for an area (instead of a
// request frame); the server answers them with the area's descriptor, or
// with kNoArea (the client keeps to the socket).
constexpr uint32_t kAttach = 0x31534D52;  // "RMS1"
constexpr uint32_t kNoArea = 0x30534D52;  // "RMS0"

constexpr size_t kMaxRequest = size_t(wire::kReqFixed) + size_t(wire::kMaxData);
constexpr size_t kMaxReply = size_t(wire::kRepFixed) + 2 * size_t(wire::kMaxData);

// Whose turn it is.
constexpr uint32_t kIdle = 0;      // the client may write a request
constexpr uint32_t kRequest = 1;   // a request waits for the server
constexpr uint32_t kReply = 2;     // a reply waits for the client
// Who sleeps (and must be woken with a byte on the socket).
constexpr uint32_t kServerSleeps = 1;
constexpr uint32_t kClientSleeps = 2;

struct Area {
  alignas(64) std::atomic<uint32_t> turn;
  alignas(64) std::atomic<uint32_t> sleeping;
  uint32_t request_bytes;
  uint32_t reply_bytes;
  alignas(64) uint8_t request[kMaxRequest];
  alignas(64) uint8_t reply[kMaxReply];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

constexpr size_t kAreaSize = (sizeof(Area) + 4095) / 4096 * 4096;

// Server: a new sealed area (its descriptor in fd, to be sent), or null.
Area* make_area(int& fd);
// Client: maps a received area, refusing one of the wrong size or unsealed.
Area* map_area(int fd);
void unmap_area(Area* a);

// Sends the 4-byte word with a descriptor (fd < 0: none); receives one
// (fd -1 when none came). False on a failed send or receive.
bool send_word(int sock, uint32_t word, int fd);
bool receive_word(int sock, uint32_t& word, int& fd, int timeout_ms);

// Hands the turn to the other side, waking it (a byte on sock) if it
// sleeps.
void give_turn(Area* a, int sock, uint32_t turn, uint32_t other_sleeps);

enum class Turn { kCame, kTimeout, kGone };
// Waits until the turn is `want`: spins for up to spin_us, then sleeps on
// sock as `me_sleeps` for at most timeout_ms (-1: no limit). kGone when
// the other side's end of sock has closed (or sock carries anything but
// wake-up bytes).
Turn wait_turn(Area* a, int sock, uint32_t want, uint32_t me_sleeps, int spin_us, int timeout_ms);

// Whether this process may run on more than one processor (spinning
// while the other side works only pays then).
bool spinning_pays();

}  // namespace rm::channel
