// The help source compiler fed random input: sources with mistakes in
// them. A source is accepted or refused with the place of its fault; what
// is accepted becomes records that hold every line whole, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/help.h"
#include "lib/sourcefiles.h"
#include "tests/support/random_input.h"
#include "tools/helpfile.h"

namespace {

const std::string kSourceDir = std::string(TLV4_SOURCE_DIR) + "/data/help";

// The shipped sources cut into their topics.
std::vector<std::string> shipped_topics() {
  std::vector<std::string> pieces;
  for (const char* name : {"index.hlp", "library.hlp", "masters.hlp", "transfer.hlp"}) {
    std::string text;
    EXPECT_EQ(read_host_file(kSourceDir + "/" + name, text), 0) << name;
    std::vector<std::string> own = tlv4test::pieces_of(text, '@');
    pieces.insert(pieces.end(), own.begin(), own.end());
  }
  return pieces;
}

}  // namespace

TEST(HelpSourceRandom, ASourceIsRefusedWithItsPlaceOrBecomesWholeRecords) {
  tlv4test::RandomInputs inputs(20260314, shipped_topics());
  int accepted = 0;
  for (int n = 0; n < 150000; ++n) {
    std::string text = inputs.next();
    std::vector<HelpTopicSource> topics;
    std::string error;
    int result = parse_help_source(text, "t.hlp", topics, error);
    ASSERT_TRUE(result == 0 || result == 1) << "case " << n;
    if (result == 1) {
      ASSERT_EQ(error.rfind("t.hlp:", 0), 0u) << "case " << n << ": " << error;
      continue;
    }
    ++accepted;
    for (int choice : {kHelpFromTopicFile, kHelpFromIndexFile}) {
      std::vector<HelpRecord> records = help_file_records(topics, choice);
      // Every topic of the file (a number defined twice in one source is
      // the directory check's to refuse): its header, then each of its
      // lines whole.
      for (const HelpTopicSource& t : topics) {
        auto same = [&](const HelpTopicSource& o) { return o.number == t.number && o.file_choice == choice; };
        if (t.file_choice != choice || std::count_if(topics.begin(), topics.end(), same) != 1) continue;
        size_t header = 0;
        while (header < records.size() &&
               !(help_record_topic(records[header]) == t.number && help_record_line(records[header]) == 0))
          ++header;
        ASSERT_LT(header + t.lines.size(), records.size() + 1) << "case " << n << " topic " << t.number;
        for (size_t i = 0; i < t.lines.size(); ++i) {
          const HelpRecord& r = records[header + 1 + i];
          ASSERT_EQ(help_record_topic(r), t.number) << "case " << n;
          ASSERT_EQ(help_record_line(r), int(i + 1)) << "case " << n;
          ASSERT_EQ(help_record_text(r), t.lines[i]) << "case " << n << " topic " << t.number;
        }
      }
    }
  }
  EXPECT_GT(accepted, 500) << "the changes left too few sources whole";
}
