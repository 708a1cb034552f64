// DOS heap figures from the setting TLV4MEM (see memory.h).
#include "platform/memory.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

#include "platform/dosfs.h"

namespace plat {

namespace {

// -1 for "corrupt", otherwise the free bytes the setting gives.
int64_t setting_bytes() {
  const char* v = std::getenv("TLV4MEM");
  if (!v || !*v) return kDefaultFreeMemory;
  if (::strcasecmp(v, "corrupt") == 0) return -1;
  char* end = nullptr;
  long long n = std::strtoll(v, &end, 10);
  while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (!end || *end != 0 || n < 0) return kDefaultFreeMemory;
  // A DOS block is at most 0xFFFF paragraphs short of a megabyte.
  if (n > 0xFFFF0LL) n = 0xFFFF0LL;
  return n;
}

}  // namespace

int32_t largest_free_block() {
  int64_t n = setting_bytes();
  if (n < 0) return 0;
  return int32_t(n / 16 * 16);
}

int memory_chain_status() { return setting_bytes() < 0 ? kErrMemoryDamaged : kDosOk; }

int query_memory(int64_t bytes, int32_t& largest) {
  largest = largest_free_block();
  if (memory_chain_status() != 0) return kErrMemoryDamaged;
  return bytes <= largest ? kDosOk : kErrNoMemory;
}

}  // namespace plat
