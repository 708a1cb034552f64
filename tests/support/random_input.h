// Random inputs for the tests of a parser of outside input: texts or bytes
// the program may be given by a user, a file or a terminal. From a fixed
// seed, so that a failure comes back at the same case; mostly the given
// sample inputs changed in small ways (a byte changed, bytes put in or
// taken out, a piece copied from elsewhere, a telling number or control
// byte put in), sometimes bytes at random. The test feeds each input to the
// parser and checks what must hold whatever the input: no crash (the
// sanitizer build sees every bad read), a clear answer, bounded results.
//
//   tlv4test::RandomInputs inputs(20260314, {valid_text_1, valid_text_2});
//   for (int n = 0; n < 20000; ++n) {
//     std::string input = inputs.next();
//     ... parse it; EXPECT what must hold << "case " << n;
//   }
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tlv4test {

class RandomInputs {
 public:
  RandomInputs(uint32_t seed, std::vector<std::string> samples);
  // The next input.
  std::string next();
  // A number from 0 to n - 1 of the same random sequence.
  size_t below(size_t n) { return n == 0 ? 0 : size_t(random_() % n); }

 private:
  void change(std::string& s);
  std::mt19937 random_;
  std::vector<std::string> samples_;
};

// A source text cut before every line that begins with `first` (the
// definitions of a resource or help source, the files of a definition
// file), so that most changes of a sample fall into one definition.
std::vector<std::string> pieces_of(const std::string& text, char first);

}  // namespace tlv4test
