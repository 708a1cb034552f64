// rmstop: unloads this work station's resident record manager. Sends Stop
// when a server answers, does nothing otherwise; prints nothing and
// always ends with exit code 0.
#include <cstdint>

#include "recman/rmcall.h"

int main() {
  uint8_t pos[rm::kPositionBlockSize] = {};
  uint8_t key[rm::kKeyBufferLength] = {};
  uint8_t data[16] = {};
  uint16_t len = sizeof data;
  if (rm::record_manager_call(rm::kOpVersion, pos, data, len, key, 0) == 0) {
    len = 0;
    rm::record_manager_call(rm::kOpStop, pos, data, len, key, 0);
  }
  return 0;
}
