// File > Utilities' work without its screens: the Stat answer and the
// supplementary-index count, the check, the drop of supplementary
// indexes, and the rebuild with the relinking of an open-item file, also
// when a write fails and when the program is killed at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "generated/records.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "modules/files/utilities.h"
#include "lib/general.h"
#include "recman/rmcall.h"
#include "tests/start/module_fixture.h"
#include "tests/support/other_station.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using tlv4test::ModuleFixture;

// ---- The Stat answer ----------------------------------------------------------------------

std::vector<uint8_t> stat_answer(const std::vector<KeySegment>& segments, bool collating = false) {
  // The layout is a 16-byte file header followed by 16 bytes per segment, so segment i starts at
  // 16 + 16 * i. Offset 4 stays zero, so the numbers of keys the tests expect can come from
  // nothing but the segments.
  std::vector<uint8_t> a(16 + 16 * segments.size());
  put_u16(a.data(), 96);
  put_u16(a.data() + 2, 1024);
  put_u32(a.data() + 6, 1234);
  // Not zero on purpose of the checks below: rebuild_definition has to clear this word, as it has
  // to clear the record count at offset 6 and the 55 unique values in each segment. With zeros
  // here those checks would prove nothing.
  put_u16(a.data() + 12, 0x7777);
  for (size_t i = 0; i < segments.size(); ++i) {
    uint8_t* s = a.data() + 16 + 16 * i;
    put_u16(s, segments[i].position);
    put_u16(s + 2, segments[i].length);
    put_u16(s + 4, segments[i].flags);
    put_u32(s + 6, 55);
    s[10] = segments[i].type;
    s[11] = segments[i].null_value;
  }
  if (collating) {
    // 265 bytes: the odd length behind the segments marks the sequence.
    std::vector<uint8_t> seq(265, 0x41);
    seq[0] = 0xAC;
    a.insert(a.end(), seq.begin(), seq.end());
  }
  return a;
}

TEST(StatAnswer, SupplementaryKeysAreCountedOnceAndTheExemptKeyNever) {
  struct Case {
    const char* what;
    int file;
    std::vector<KeySegment> segments;
    int count;
    int kept_keys;
  };
  // A segment with 0x10 goes on into the next one, and 0x80 marks a supplementary key. In the
  // second case 0x81 is one key and 0x90 followed by 0x80 is another, so four segments make two
  // supplementary keys and one kept key. In the third the pair at 1 and 39 is left out of the
  // count but kept, which gives a count of 1 (the key at 12) and two kept keys.
  const Case cases[] = {
      {"no supplementary key", 3, {{1, 11, 0x02}, {12, 30, 0x03}}, 0, 2},
      {"a one- and a two-segment supplementary key", 3,
       {{1, 11, 0x02}, {40, 5, 0x81}, {50, 4, 0x90}, {60, 2, 0x80}}, 2, 1},
      {"the check lines' two-segment key is exempt", kFileCHTD,
       {{1, 6, 0x10}, {7, 2, 0x100}, {1, 6, 0x90}, {39, 11, 0x80}, {12, 4, 0x80}}, 1, 2},
      {"the same segments elsewhere are not", 26, {{1, 6, 0x10}, {7, 2, 0x100}, {1, 6, 0x90}, {39, 11, 0x80}}, 1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileSpec spec;
    std::vector<uint8_t> answer = stat_answer(c.segments);
    ASSERT_TRUE(parse_file_spec(answer, spec));
    EXPECT_EQ(spec.records, 1234u);
    EXPECT_EQ(supplementary_index_count(c.file, spec), c.count);
    std::vector<uint8_t> def = rebuild_definition(c.file, spec);
    EXPECT_EQ(get_u16(def.data() + 4), c.kept_keys);
    EXPECT_EQ(get_u32(def.data() + 6), 0u) << "record count";
    EXPECT_EQ(get_u16(def.data() + 12), 0) << "reserved";
    // Stepping by 16 up to the end fits because no case here has a collating sequence. The exempt
    // key came in with 0x80 set and is kept, so the flag check shows that it is turned into a
    // permanent key.
    for (size_t at = 16; at < def.size(); at += 16) {
      EXPECT_EQ(get_u32(def.data() + at + 6), 0u) << "unique values";
      EXPECT_EQ(get_u16(def.data() + at + 4) & 0x80, 0);
    }
  }
}

TEST(StatAnswer, NullValuesAndTheCollatingSequenceAreKept) {
  // The second segment is a supplementary key and must drop out while the sequence behind it
  // stays: the answer is 16 + 32 + 265 = 313 bytes long, the definition 16 + 16 + 265 = 297.
  std::vector<uint8_t> answer = stat_answer({{1, 10, 0x08 | 0x20, 0, 0, ' '}, {20, 4, 0x80, 0, 0, 0}}, true);
  FileSpec spec;
  ASSERT_TRUE(parse_file_spec(answer, spec));
  ASSERT_EQ(spec.segments.size(), 2u);
  ASSERT_EQ(spec.collating.size(), 265u);
  std::vector<uint8_t> def = rebuild_definition(3, spec);
  ASSERT_EQ(def.size(), 16u + 16u + 265u);
  EXPECT_EQ(def[16 + 11], ' ') << "the null value";
  // With one segment left, the sequence moves up from offset 48 to 16 + 16 = 32; 0xAC is its first
  // byte.
  EXPECT_EQ(def[32], 0xAC);
}

TEST(UtilityList, ListNumbersMapToFiles) {
  // The list runs from 1 to 46. The numbers 0, 47 and -1 lie outside it and must give 0, which
  // stands for no file.
  const std::pair<int, int> cases[] = {{1, 3}, {2, 25}, {5, 22}, {26, 1}, {44, 56}, {46, 60}, {0, 0}, {47, 0}, {-1, 0}};
  for (auto [list, file] : cases) EXPECT_EQ(utility_file_number(list), file) << list;
}

// ---- Through the record manager ---------------------------------------------------------------

struct QuietDialog : UtilityDialog {
  // The calls are collected in order, so a test can compare a whole vector and catch an extra
  // message or status as well as a missing one.
  std::vector<int> statuses, messages, in_use;
  std::vector<std::string> missing;
  int copied_calls = 0, passes = 0;
  bool fail_attributes = false;
  void file_in_use(int n) override { in_use.push_back(n); }
  void status(int s) override { statuses.push_back(s); }
  void message(int n) override { messages.push_back(n); }
  void counting(long) override {}
  void copied() override { ++copied_calls; }
  void attribute_failed() override { fail_attributes = true; }
  void relink_pass(int) override { ++passes; }
  void relink_record(std::string_view) override {}
  void relink_pass_done() override {}
  void missing_item(std::string_view doc, std::string_view owner) override {
    // The views do not own their text, so it is copied. The owner comes first: document D7 of C002
    // is kept as "C002/D7".
    missing.push_back(std::string(owner) + "/" + std::string(doc));
  }
};

// Creates the company C:\ACME from the file definition before a test and offers helpers that work
// on one file at a time. Each helper has its own local RecordFile, which does not outlive the
// call, so the tests hold no open of their own when they start a rebuild.
class Utilities : public ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be asked for
    // before anything is built on the drive it should have made.
    if (HasFatalFailure()) return;
    company = drive_c / "ACME";
    fs::create_directories(company);
    ASSERT_EQ(create_files_from_definition("C:\\ACME", file_path(kFileDefinition)), 0);
    set_company_directory("C:\\ACME");
    g_module.company_dir = "C:\\ACME";
  }
  void TearDown() override {
    // This also runs when an assertion has left a test early. The hooks in the tests refer to
    // local variables, so one that stayed set could be called after those variables are gone.
    set_record_manager_call_for_tests(nullptr);
    ModuleFixture::TearDown();
  }

  // Inserts one record and returns its physical position. N, the size of the record array, is also
  // the record length the file is opened with. The position is asked for on the same handle right
  // after the Insert, while the new record is the current one.
  template <size_t N>
  uint32_t insert(int file, std::array<uint8_t, N>& record) {
    RecordFile f;
    EXPECT_EQ(f.open(file, int(N)), 0);
    uint8_t key[kKeyBufferLength] = {};
    EXPECT_EQ(f.write(kOpInsert, record, key), 0);
    uint32_t pos = 0;
    EXPECT_EQ(record_position(pos, f.handle(), kPositionTake), 0);
    return pos;
  }
  FileSpec spec_of(int file) {
    RecordFile f;
    EXPECT_EQ(f.open(file, 0), 0);
    FileSpec spec;
    EXPECT_EQ(read_file_spec(f.handle(), spec), 0);
    return spec;
  }
  // Adds one key to an existing file, using the 16-byte segment layout of the Stat answer. Several
  // segments form one key when all but the last carry kKeySegmented. Position, length and flags
  // are filled in and the rest stays zero. Callers do not pass the supplementary flag, yet the
  // tests expect the added key to count as supplementary.
  void add_key(int file, std::vector<KeySegment> segments) {
    RecordFile f;
    ASSERT_EQ(f.open(file, 0), 0);
    std::vector<uint8_t> spec(16 * segments.size());
    for (size_t i = 0; i < segments.size(); ++i) {
      put_u16(spec.data() + 16 * i, segments[i].position);
      put_u16(spec.data() + 16 * i + 2, segments[i].length);
      put_u16(spec.data() + 16 * i + 4, segments[i].flags);
    }
    ASSERT_EQ(add_index(f.handle(), spec.data(), int(spec.size())), 0);
  }
  // Lists the files in the company directory whose names start with VF; rfind with position 0
  // tests the beginning of the name only. The tests use it to see that a rebuild has left no work
  // files, whether it succeeded, failed or was settled after a kill.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(company))
      if (e.path().filename().string().rfind("VF", 0) == 0) out.push_back(e.path().filename().string());
    return out;
  }

  fs::path company;
};

// A file without records must answer kReadable with a count of 0, not an error. The extra index is
// added after the records, so the second check has 12 records, C100 to C111, and one supplementary
// index to report.
TEST_F(Utilities, CheckCountsTheRecordsOfAFileAndAnEmptyOneReads) {
  QuietDialog d;
  CheckResult empty = check_file(kFileCust, d);
  EXPECT_EQ(empty.state, CheckState::kReadable);
  EXPECT_EQ(empty.records, 0);
  rec::Cust::Bytes c{};
  for (int i = 0; i < 12; ++i) {
    rec::Cust::caCustNo.set(c, "C" + std::to_string(100 + i));
    insert(kFileCust, c);
  }
  add_key(kFileCust, {{40, 10, kKeyDuplicates}});
  CheckResult full = check_file(kFileCust, d);
  EXPECT_EQ(full.state, CheckState::kReadable);
  EXPECT_EQ(full.records, 12);
  EXPECT_EQ(full.supplementary, 1);
}

TEST_F(Utilities, RebuildingAnEmptyFileKeepsItsOwnKeysOnly) {
  // Taken before the extra key is added, so it describes the file's own keys. The two segments
  // added next form a single key, because the first one carries kKeySegmented.
  FileSpec before = spec_of(kFileCust);
  add_key(kFileCust, {{40, 10, kKeyDuplicates | kKeySegmented}, {60, 4, kKeyDuplicates}});
  ASSERT_EQ(count_in(kFileCust), 0);
  QuietDialog d;
  ASSERT_TRUE(recover_file(kFileCust, d));
  FileSpec after = spec_of(kFileCust);
  EXPECT_EQ(after.indexes, before.indexes);
  EXPECT_EQ(after.segments.size(), before.segments.size());
  EXPECT_EQ(after.records, 0u);
  EXPECT_TRUE(leftovers().empty());
  SuppIndexesRecord r{};
  // Besides the file, the rebuild has to bring the settings record up to date, which keeps a
  // number of supplementary indexes for each file.
  ASSERT_TRUE(read_setting_record(kKindSuppIndexes, r.data(), kSuppIndexesLength));
  EXPECT_EQ(supp_index_count(r, kFileCust), 0) << "the count is reset";
}

TEST_F(Utilities, TheCheckLinesKeepTheirExemptKeyThroughRebuildAndDrop) {
  // The pair at positions 1 and 39 with lengths 6 and 11 is the exempt key of the Stat cases,
  // while the key at 50 is an ordinary one. Of the two keys added, one is therefore counted.
  add_key(kFileCHTD, {{1, 6, kKeyDuplicates | kKeySegmented}, {39, 11, kKeyDuplicates}});
  add_key(kFileCHTD, {{50, 5, kKeyDuplicates}});
  FileSpec spec = spec_of(kFileCHTD);
  EXPECT_EQ(supplementary_index_count(kFileCHTD, spec), 1);
  QuietDialog d;
  drop_supplementary_indexes(kFileCHTD, d);
  spec = spec_of(kFileCHTD);
  EXPECT_EQ(spec.indexes, 2) << "key 0 and the exempt key stay";
  EXPECT_EQ(supplementary_index_count(kFileCHTD, spec), 0);
  // The second drop finds nothing left and reports 980. The vector holds that single number, so
  // the first drop must have given no message.
  drop_supplementary_indexes(kFileCHTD, d);
  EXPECT_EQ(d.messages, std::vector<int>{980});

  add_key(kFileCHTD, {{50, 5, kKeyDuplicates}});
  ASSERT_TRUE(recover_file(kFileCHTD, d));
  spec = spec_of(kFileCHTD);
  ASSERT_EQ(spec.indexes, 2);
  // Two segments belong to key 0 and two to the exempt key, so segments 2 and 3 are the pair at 1
  // and 39. The key added at 50 is gone.
  ASSERT_EQ(spec.segments.size(), 4u);
  EXPECT_EQ(spec.segments[2].position, 1);
  EXPECT_EQ(spec.segments[3].position, 39);
  EXPECT_EQ(spec.segments[3].flags & kKeySupplementary, 0) << "now a permanent key";
}

// ---- Receivables to relink -----------------------------------------------------------------------

using Item = rec::OpenItem;
using Header = rec::TransHeader;

// Builds open items together with the records that own them: transaction headers, check lines and
// an invoice, each holding the physical position of its item in lItemPos. A rebuild gives the
// items new positions, so the links survive only if the owning records are rewritten along with
// it.
class Receivables : public Utilities {
 protected:
  void SetUp() override {
    Utilities::SetUp();
    if (HasFatalFailure()) return;
    // Items inserted and deleted first, so that the rebuild moves every
    // item to another position.
    std::vector<uint32_t> junk;
    for (int i = 0; i < 30; ++i) {
      Item::Bytes item{};
      Item::caOwner.set(item, "JUNK");
      junk.push_back(insert(kFileAROP, item));
    }
    {
      // Get First is asked again after each Delete until it answers a nonzero status, which leaves
      // the file empty. The block ends this open before the real items are inserted.
      RecordFile f;
      ASSERT_EQ(f.open(kFileAROP, 81), 0);
      Item::Bytes item{};
      uint8_t key[kKeyBufferLength] = {};
      while (f.read(kOpGetFirst, item, key) == 0) ASSERT_EQ(f.write(kOpDelete, item), 0);
    }
    for (int i = 1; i <= transactions; ++i) add_transaction(i);
    // A check paying two items, and an invoice.
    rec::CheckHeader::Bytes ch{};
    rec::CheckHeader::caCheckKey.set(ch, "K0001");
    rec::CheckHeader::lCheckDate.set(ch, 20260301);
    rec::CheckHeader::cPayee.set(ch, 'C');
    rec::CheckHeader::cPays.set(ch, 'O');
    rec::CheckHeader::caOwner.set(ch, "C002");
    insert(kFileCHTH, ch);
    // Makes the items PAY0 over 50.0 and PAY1 over 51.0. Each item goes in before its line,
    // because the line has to carry the position that insert returns; the invoice and the
    // transactions follow the same order.
    for (int line = 0; line < 2; ++line) {
      rec::CheckLine::Bytes cl{};
      rec::CheckLine::caCheckKey.set(cl, "K0001");
      rec::CheckLine::iLineNo.set(cl, int16_t(line));
      rec::CheckLine::caDocNo.set(cl, "PAY" + std::to_string(line));
      rec::CheckLine::dAmount.set(cl, 50.0 + line);
      Item::Bytes item{};
      Item::caOwner.set(item, "C002");
      Item::caDocNo.set(item, "PAY" + std::to_string(line));
      Item::cItemType.set(item, 'P');
      Item::cOrigin.set(item, 'u');
      Item::lDocDate.set(item, 20260301);
      Item::dAmount.set(item, 50.0 + line);
      rec::CheckLine::lItemPos.set(cl, int32_t(insert(kFileAROP, item)));
      insert(kFileCHTD, cl);
    }
    rec::DocHeader::Bytes inv{};
    rec::DocHeader::cKind.set(inv, 'I');
    rec::DocHeader::caNumber.set(inv, "INV001");
    rec::DocHeader::caOwner.set(inv, "C003");
    rec::DocHeader::cState.set(inv, 'A');
    rec::DocHeader::dAmount.set(inv, 321.0);
    Item::Bytes item{};
    Item::caOwner.set(item, "C003");
    Item::caDocNo.set(item, "INV001");
    Item::cItemType.set(item, 'I');
    Item::cOrigin.set(item, 'U');
    Item::dAmount.set(item, 321.0);
    rec::DocHeader::lItemPos.set(inv, int32_t(insert(kFileAROP, item)));
    insert(kFileINHD, inv);
  }

  // Transaction i: owner C00(i % 5), document D<i>, one line of i x 10
  // except transaction 5 (no line: the next transaction's line is not its
  // own); every seventh a credit memo; 11 and 12 are equal; 9 has lost its
  // item.
  void add_transaction(int i) {
    // n replaces i in everything but the transaction number: T0012 gets owner C001, document D11,
    // the amount 110.0 and the date 20260112, just like T0011. Only their positions tell the two
    // items apart.
    int n = i == 12 ? 11 : i;
    Header::Bytes h{};
    char number[16];
    std::snprintf(number, sizeof number, "T%04d", i);
    Header::caTransNo.set(h, number);
    Header::caOwner.set(h, "C00" + std::to_string(n % 5));
    Header::caDocNo.set(h, "D" + std::to_string(n));
    Header::cItemType.set(h, n % 7 == 0 ? 'C' : 'I');
    Header::fDiscRate.set(h, 2.0f);
    Header::lDocDate.set(h, 20260101 + n);
    Header::cOwnsItem.set(h, 'N');
    // Transaction 5 still gets a header and an item, both without an amount from any line. The
    // line that follows in the file belongs to T0006 and carries 60.0, which must not be taken for
    // its amount.
    double amount = i == 5 ? 0.0 : n * 10.0;
    if (i != 5) {
      rec::TransLine::Bytes line{};
      rec::TransLine::caTransNo.set(line, number);
      rec::TransLine::iLineNo.set(line, 1);
      rec::TransLine::dAmount.set(line, amount);
      insert(kFileARTD, line);
    }
    // Transactions 7 and 9 get no item, and their lItemPos stays zero. One is a credit memo and
    // the other an invoice, so the rebuild has to add an item of either kind.
    if (i != 7 && i != 9) {
      Item::Bytes item{};
      Item::caOwner.set(item, Header::caOwner.get(h));
      Item::caDocNo.set(item, Header::caDocNo.get(h));
      Item::cItemType.set(item, Header::cItemType.get(h));
      Item::cOrigin.set(item, 'N');
      Item::dAmount.set(item, amount);
      Header::lItemPos.set(h, int32_t(insert(kFileAROP, item)));
    }
    insert(kFileARTH, h);
  }

  // Every owning record points at an item of its owner and document in the
  // file in place; no two at the same one.
  void expect_links_hold() {
    // Call this after a rebuild has succeeded at least once. Before that, transactions 7 and 9
    // have no item, so the full number of links cannot be reached.
    RecordFile items;
    ASSERT_EQ(items.open(kFileAROP, 81), 0);
    std::set<uint32_t> seen;
    auto item_at = [&](uint32_t pos, Item::Bytes& item) {
      uint8_t key[kKeyBufferLength] = {};
      // Get Direct reads by physical position, which is handed over in the first four bytes of the
      // key buffer. A nonzero status means that no record could be read there.
      put_u32(key, pos);
      return read_record(81, item.data(), key, items.handle(), kOpGetDirect);
    };
    RecordFile headers;
    ASSERT_EQ(headers.open(kFileARTH, 81), 0);
    Header::Bytes h{};
    uint8_t key[kKeyBufferLength] = {};
    int links = 0;
    for (int s = headers.read(kOpGetFirst, h, key); s == 0; s = headers.read(kOpGetNext, h, key)) {
      Item::Bytes item{};
      uint32_t pos = uint32_t(Header::lItemPos.get(h));
      ASSERT_EQ(item_at(pos, item), 0) << Header::caTransNo.get(h);
      EXPECT_EQ(Item::caOwner.get(item), Header::caOwner.get(h));
      EXPECT_EQ(Item::caDocNo.get(item), Header::caDocNo.get(h));
      // The second member is false when the position is already in the set. This catches T0011 and
      // T0012 sharing one item, which the owner and document checks above would let pass.
      EXPECT_TRUE(seen.insert(pos).second) << "two records on one item";
      ++links;
    }
    EXPECT_EQ(links, transactions);
    RecordFile lines;
    ASSERT_EQ(lines.open(kFileCHTD, 96), 0);
    rec::CheckLine::Bytes cl{};
    for (int s = lines.read(kOpGetFirst, cl, key); s == 0; s = lines.read(kOpGetNext, cl, key)) {
      Item::Bytes item{};
      ASSERT_EQ(item_at(uint32_t(rec::CheckLine::lItemPos.get(cl)), item), 0);
      EXPECT_EQ(Item::caDocNo.get(item), rec::CheckLine::caDocNo.get(cl));
    }
  }

  // SetUp builds this many transactions and expect_links_hold counts as many links. The numbers 5,
  // 7, 9, 11 and 12 have special roles, so it must not fall below 12.
  int transactions = 40;
};

TEST_F(Receivables, RebuildRelinksEveryRecordAndAddsTheMissingItem) {
  QuietDialog d;
  ASSERT_TRUE(recover_file(kFileAROP, d)) << ::testing::PrintToString(d.statuses);
  EXPECT_EQ(d.copied_calls, 1);
  EXPECT_EQ(d.passes, 3);
  // The owners follow from 7 % 5 = 2 and 9 % 5 = 4. The comparison also fixes the order in which
  // the items are reported.
  EXPECT_EQ(d.missing, (std::vector<std::string>{"C002/D7", "C004/D9"}));
  EXPECT_TRUE(leftovers().empty());
  expect_links_hold();
  // (Transaction 5 found its item: its amount is its own, none. The equal
  // transactions 11 and 12 hold two items: expect_links_hold.) The added
  // items: an invoice with its discount, the credit memo without.
  RecordFile items;
  ASSERT_EQ(items.open(kFileAROP, 81), 0);
  auto added = [&](const char* owner, const char* doc) {
    uint8_t key[kKeyBufferLength] = {};
    // The key starts with the owner, and the document follows at offset 11. The rest stays zero,
    // so Get Greater Or Equal lands on the first item at or after this owner and document.
    std::memcpy(key, owner, std::strlen(owner));
    std::memcpy(key + 11, doc, std::strlen(doc));
    Item::Bytes item{};
    EXPECT_EQ(items.read(kOpGetGreaterOrEqual, item, key), 0);
    return item;
  };
  Item::Bytes invoice = added("C004", "D9");
  EXPECT_DOUBLE_EQ(Item::dAmount.get(invoice), 90.0);
  // The header's discount rate of 2.0 percent on 90.0 gives 1.8.
  EXPECT_DOUBLE_EQ(Item::dDiscount.get(invoice), 1.8);
  EXPECT_EQ(Item::cOrigin.get(invoice), 'N');
  Item::Bytes credit = added("C002", "D7");
  EXPECT_EQ(Item::cItemType.get(credit), 'C');
  EXPECT_DOUBLE_EQ(Item::dAmount.get(credit), 70.0);
  EXPECT_DOUBLE_EQ(Item::dDiscount.get(credit), 0.0);
}

TEST_F(Receivables, AFailedWriteLeavesTheOldFileAndTheLinks) {
  std::string before = tlv4test::read_file_text((company / "Tlv4AROP.db").string());
  std::string headers_before = tlv4test::read_file_text((company / "Tlv4ARTH.db").string());
  // The tenth Insert into the new file fails as on a full disk.
  int inserts = 0;
  set_record_manager_call_for_tests([&](int op, uint8_t* pb, void* data, uint16_t& len, void* key, int kn) {
    // The remainder drops any hundreds added to the operation code. The counter moves for Inserts
    // alone, because && stops at the first false test. The fixture holds 38 + 2 + 1 = 41 items,
    // enough to reach the tenth.
    if (op % 100 == kOpInsert && ++inserts == 10) return int(kStatusDiskFull);
    return int(rm::record_manager_call(int16_t(op), pb, data, len, key, int8_t(kn)));
  });
  QuietDialog d;
  EXPECT_FALSE(recover_file(kFileAROP, d));
  set_record_manager_call_for_tests(nullptr);
  EXPECT_EQ(d.statuses, std::vector<int>{kStatusDiskFull});
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(tlv4test::read_file_text((company / "Tlv4AROP.db").string()), before);
  EXPECT_EQ(tlv4test::read_file_text((company / "Tlv4ARTH.db").string()), headers_before);
}

TEST_F(Receivables, AFailedRelinkLeavesTheOldFileAndTheLinks) {
  std::string before = tlv4test::read_file_text((company / "Tlv4AROP.db").string());
  std::string headers_before = tlv4test::read_file_text((company / "Tlv4ARTH.db").string());
  // An Update of a check line fails: the whole relink is undone.
  set_record_manager_call_for_tests([&](int op, uint8_t* pb, void* data, uint16_t& len, void* key, int kn) {
    // Length 96 singles out the check lines, since transaction headers and items are 81 bytes
    // long. Updates of those still go through to the record manager.
    if (op % 100 == kOpUpdate && len == 96) return int(kStatusConflict);
    return int(rm::record_manager_call(int16_t(op), pb, data, len, key, int8_t(kn)));
  });
  QuietDialog d;
  EXPECT_FALSE(recover_file(kFileAROP, d));
  set_record_manager_call_for_tests(nullptr);
  EXPECT_EQ(d.statuses, std::vector<int>{kStatusConflict});
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(tlv4test::read_file_text((company / "Tlv4AROP.db").string()), before);
  // The headers are not the records whose Update fails. Whatever the relink has already changed in
  // them must be taken back, down to the last byte of the file.
  EXPECT_TRUE(tlv4test::read_file_text((company / "Tlv4ARTH.db").string()) == headers_before);
}

// The rebuild runs on a station of its own, and the program and that
// station's record manager die together at a random moment (as when its
// PC goes off); this station then finds the file and its links whole.
TEST_F(Receivables, KilledAtAnyMomentTheFileIsOldOrNewAndTheLinksHold) {
  tlv4test::OtherStation other(root / "station2");
  // Starts a rebuild in a forked copy of the test and returns its process id to the parent, which
  // has to wait for it. The child does not come back out of this lambda.
  auto run_child = [&] {
    pid_t child = fork();
    if (child == 0) {
      // The connection a child takes over from its parent goes to the
      // parent's station: this one connects to its own.
      setenv("TLV4RM", other.tlv4rm().c_str(), 1);
      rm::disconnect_record_manager();
      QuietDialog d;
      // _exit skips exit handlers, destructors and the fixture's TearDown, so the child does not
      // take apart the company its parent goes on using. Exit code 0 reports a successful rebuild.
      _exit(recover_file(kFileAROP, d) ? 0 : 1);
    }
    return child;
  };
  // How long an undisturbed rebuild takes.
  ASSERT_TRUE(other.start());
  auto t0 = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(run_child(), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  int span_us = int(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
  // The undisturbed run has also given transactions 7 and 9 their items. From here on the old file
  // and the new one both satisfy this check, so the rounds need not know which of them survived.
  expect_links_hold();
  // The fixed seed repeats the same sequence of random numbers in every run; the delays still
  // change with the measured span.
  std::mt19937 rng(1914);
  int finished = 0;
  for (int round = 0; round < 100; ++round) {
    ASSERT_TRUE(other.start());
    pid_t child = run_child();
    // The delay reaches a quarter beyond the measured time, so that some kills fall at the very
    // end or after it: with a span of 20000 microseconds it lies between 0 and 24999.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % uint32_t(span_us + span_us / 4)));
    other.kill_now();
    // The child has not been waited for yet, so its process id is still its own even if it has
    // already ended, and the signal cannot hit another process.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    finished += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Asked before anything is settled: the file must exist under its own name whatever the moment
    // of the kill.
    ASSERT_TRUE(fs::exists(company / "Tlv4AROP.db")) << "round " << round;
    // The next run in the company settles what the dead one left. The dead
    // station's opens go with its last thread, a moment after the kill: a
    // marker it held is left alone until then.
    settle_interrupted_rebuilds("C:\\ACME");
    // Up to 400 waits of 5 milliseconds, about two seconds in all, with another attempt to settle
    // after each.
    for (int wait = 0; wait < 400 && !leftovers().empty(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      settle_interrupted_rebuilds("C:\\ACME");
    }
    ASSERT_TRUE(leftovers().empty()) << "round " << round << ": " << ::testing::PrintToString(leftovers());
    expect_links_hold();
    // An ASSERT inside expect_links_hold leaves only that function. Without this line the loop
    // would go on with damaged files and the failing round would not be named.
    if (HasFailure()) FAIL() << "round " << round;
  }
  // Goes into the test report and is not checked: it tells how many of the 100 kills came too late
  // to interrupt the rebuild.
  RecordProperty("finished_before_the_kill", finished);
}

}  // namespace
