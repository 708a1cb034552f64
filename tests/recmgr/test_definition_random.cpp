// The definition-file reader fed random input: a Tlv4File.dat edited by
// hand or damaged. Creating a file from it answers the created file, a bad
// definition (-4) or the record manager's refusal of what it was asked to
// make; never a crash, and a file it made opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/recmgr.h"
#include "lib/sourcefiles.h"
#include "recman/engine.h"
#include "tests/support/random_input.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The shipped definition cut into its files, each as a definition file of
// one file (the count, then the file) and the name it defines.
struct Piece {
  std::string name, text;
};
std::vector<Piece> shipped_pieces() {
  std::string text;
  EXPECT_EQ(read_host_file(std::string(TLV4_SOURCE_DIR) + "/data/Tlv4File.dat", text), 0);
  std::vector<Piece> pieces;
  for (const std::string& entry : tlv4test::pieces_of(text.substr(text.find('#')), '#'))
    pieces.push_back({entry.substr(1, entry.find_first_of(" \r\n") - 1), "1\n" + entry});
  return pieces;
}

}  // namespace

TEST(DefinitionRandom, ADamagedDefinitionIsRefusedOrMakesAFileThatOpens) {
  std::vector<Piece> pieces = shipped_pieces();
  ASSERT_GT(pieces.size(), 40u);
  std::vector<std::string> samples;
  for (const Piece& p : pieces) samples.push_back(p.text);
  std::string dir = tlv4test::make_temp_dir("tlv4-definition-random");
  ASSERT_FALSE(dir.empty());
  rm::Engine engine;
  use_engine_in_process(&engine);
  tlv4test::RandomInputs inputs(1776, samples);
  const std::string definition = dir + "/Tlv4File.dat";
  int made = 0;
  for (int n = 0; n < 1500; ++n) {
    std::string text = inputs.next();
    ASSERT_TRUE(tlv4test::write_file_bytes(definition, {text.begin(), text.end()}));
    // The name its marker line gives (whatever the changes made of it).
    size_t mark = text.find('#');
    std::string name = mark == std::string::npos ? pieces[0].name
                                                 : text.substr(mark + 1, text.find_first_of(" \r\n", mark) - mark - 1);
    // Through the marker of one file, or the whole file from its count.
    int status = n % 2 ? create_file_from_definition(dir, name, definition)
                       : create_files_from_definition(dir, definition);
    ASSERT_TRUE(status == 0 || status == kStatusBadDefinition || (status > 0 && status < 256))
        << "case " << n << ": " << status;
    if (status != 0 || n % 2 == 0) continue;
    ++made;
    std::string path = dir + "/" + name;
    uint8_t pos[kPositionBlockSize] = {}, key[kKeyBufferLength] = {}, data[1] = {};
    if (path.size() >= sizeof key) continue;   // refused by the library as it is
    path.copy(reinterpret_cast<char*>(key), path.size());
    uint16_t length = 0;
    ASSERT_EQ(record_manager_call(kOpOpen, pos, data, length, key, 0), 0) << "case " << n << ": " << name;
    length = 0;
    ASSERT_EQ(record_manager_call(kOpClose, pos, data, length, key, 0), 0) << "case " << n;
  }
  EXPECT_GT(made, 20) << "the changes left too few definitions whole";
  use_engine_in_process(nullptr);
  engine.close_all();
  tlv4test::remove_temp_dir(dir);
}
