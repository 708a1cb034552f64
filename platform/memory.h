// Memory: the DOS heap figures the system checks before memory-hungry
// screens and shows in the version box (interrupt 21h function 48h asked
// for 0xFFFF paragraphs).
//
// The host has plenty; the answer comes from the setting TLV4MEM: a number
// of bytes (default 600,000, so that every check behaves as on a
// well-equipped PC), or "corrupt", which makes DOS report its memory
// control blocks damaged (error 7). Read at each call.
#pragma once
#include <cstdint>

namespace plat {

constexpr int32_t kDefaultFreeMemory = 600000;

// Size in bytes of the largest free block (paragraphs x 16, so the setting
// is rounded down to a multiple of 16, and at most 0xFFFF paragraphs, as
// DOS answers); 0 while the chain is damaged.
int32_t largest_free_block();

// 0, or 7 (kErrMemoryDamaged) when the memory chain is damaged.
int memory_chain_status();

// Function 48h as asked with a size: 0 when a block of `bytes` would be
// given, 8 when the largest free block is smaller, 7 when the chain is
// damaged. `largest` receives largest_free_block().
int query_memory(int64_t bytes, int32_t& largest);

}  // namespace plat
