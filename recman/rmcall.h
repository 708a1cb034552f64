// The one request to the resident record manager: the published parameter
// block of operation, data buffer and length, position block, key buffer
// and key number, sent to this work station's server; the status comes
// back with the changed buffers. No server answering gives status 20.
#pragma once
#include <cstdint>

namespace rm {

constexpr int kPosBlockSize = 128;   // owned by the record manager
constexpr int kKeyBufferSize = 255;  // key buffer length, always 255

// op: operation code with its bias (e.g. 5 Get Equal, 205 = 5 + no-wait
// lock bias 200, 405 with the wait lock bias...). pos_block: 128 bytes that
// identify the open file and its position. data/data_len: in and out.
// key: 255-byte key buffer (in and out). key_num: key number, or the open
// mode for Open (0, -1..-4).
int16_t record_manager_call(int16_t op, uint8_t* pos_block, void* data,
                            uint16_t& data_len, void* key, int8_t key_num);

}  // namespace rm
