// The terminal input decoder fed random bytes: what a terminal, a paste or
// a line with noise may send. Whatever comes, the decoder answers keys and
// mouse reports with sane values, never grows without bound, and is back
// in step once a timeout has passed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keydecode.h"
#include "platform/keys_bios.h"
#include "tests/support/random_input.h"

using namespace plat;

TEST(KeyDecodeRandom, AnyBytesGiveSaneInputAndTheNextSequenceDecodes) {
  const std::vector<std::string> samples = {
      "\x1b[A\x1b[1;5D\x1bOP\x1b[11~\x1b[23~\x1b[7^\x1bOd",
      "\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<32;12;6M\x1b[<64;1;1M",
      "\x1b[M !!\x1b[M#\x7f\x7f\x1b[M`##",
      "\x1b\x1b[A\x1b\x1bx\x1b[[A\x1b[200~pasted\x1b[201~",
      "abc\xc3\xa9\xe2\x94\x80\r\t\x7f\x08\x03",
      "\x1b[99;5u\x1b[1;2P\x1bO2P\x1b[8$\x1b[11^",
  };
  tlv4test::RandomInputs inputs(1914, samples);
  KeyDecoder decoder;
  for (int n = 0; n < 300000; ++n) {
    std::string bytes = inputs.next();
    size_t fed = 0, timeouts = 0, decoded = 0;
    DecodedInput in;
    for (char b : bytes) {
      decoder.feed(uint8_t(b));
      ++fed;
      if (inputs.below(50) == 0) {
        decoder.timeout();
        ++timeouts;
      }
      while (decoder.next(in)) {
        ++decoded;
        if (in.kind == DecodedInput::mouse) {
          ASSERT_GE(in.column, 0) << "case " << n;
          ASSERT_GE(in.row, 0) << "case " << n;
          ASSERT_TRUE(in.buttons >= 0 && in.buttons <= 3) << "case " << n;
        }
      }
    }
    decoder.timeout();
    while (decoder.next(in)) ++decoded;
    ASSERT_LE(decoded, 2 * (fed + timeouts + 1)) << "case " << n;
    ASSERT_FALSE(decoder.pending()) << "case " << n;
    // In step again: an arrow key is that key and nothing else.
    decoder.feed("\x1b[A");
    ASSERT_TRUE(decoder.next(in)) << "case " << n;
    ASSERT_EQ(in.kind, DecodedInput::key) << "case " << n;
    ASSERT_EQ(in.word, key::kUp) << "case " << n;
    ASSERT_TRUE(decoder.empty()) << "case " << n;
  }
}
