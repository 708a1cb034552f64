#include "tests/support/random_input.h"

#include <algorithm>
#include <iterator>

namespace tlv4test {

namespace {

// Bytes and texts that parsers often mishandle.
const char* const kTelling[] = {
    "\0", "\x7f", "\xff", "\x80", "\x1b", "\r\n", "\n", "\t", " ", "^", "|", "{", "}", "#",
    "@", ";", "0", "-1", "65535", "65536", "2147483647", "2147483648", "4294967296",
    "99999999999999999999", "0x", "0xFFFFFFFF", "\xc3\xa9", "\xe2\x94\x80", "\xf0\x9f\x98",
};

}  // namespace

RandomInputs::RandomInputs(uint32_t seed, std::vector<std::string> samples)
    : random_(seed), samples_(std::move(samples)) {
  if (samples_.empty()) samples_.emplace_back();
}

std::string RandomInputs::next() {
  if (below(10) == 0) {   // bytes at random
    std::string s(below(300), '\0');
    for (char& c : s) c = char(below(256));
    return s;
  }
  std::string s = samples_[below(samples_.size())];
  for (size_t n = 1 + below(6); n > 0; --n) change(s);
  return s;
}

void RandomInputs::change(std::string& s) {
  size_t at = below(s.size() + 1);
  switch (below(7)) {
    case 0:   // one byte changed
      if (at < s.size()) s[at] = char(below(256));
      break;
    case 1:   // a few bytes put in
      s.insert(at, std::string(1 + below(8), char(below(256))));
      break;
    case 2:   // a piece taken out
      s.erase(at, 1 + below(16));
      break;
    case 3: {   // a piece of another sample (or of this one) copied in
      const std::string& from = samples_[below(samples_.size())];
      size_t start = below(from.size() + 1);
      s.insert(at, from.substr(start, 1 + below(64)));
      break;
    }
    case 4: {   // a telling byte or number
      std::string t = kTelling[below(std::size(kTelling))];
      if (t.empty()) t.assign(1, '\0');
      s.insert(at, t);
      break;
    }
    case 5:   // cut short
      s.resize(at);
      break;
    default:   // a digit changed, so that numbers move
      if (at < s.size() && s[at] >= '0' && s[at] <= '9') s[at] = char('0' + below(10));
      else if (at < s.size()) s[at] = char(s[at] ^ (1 << below(8)));
      break;
  }
}

std::vector<std::string> pieces_of(const std::string& text, char first) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < text.size()) {
    size_t next = text.find(std::string("\n") + first, at + 1);
    next = next == std::string::npos ? text.size() : next + 1;
    pieces.push_back(text.substr(at, next - at));
    at = next;
  }
  return pieces;
}

}  // namespace tlv4test
