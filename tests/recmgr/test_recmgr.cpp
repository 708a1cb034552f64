// The record-manager interface against a stand-in record manager that
// records every request and answers as each test tells it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lib/file_messages.h"
#include "lib/keys.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "lib/resource.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "tests/support/private_server.h"

namespace fs = std::filesystem;

namespace {

struct Call {
  int op = 0;
  int key_num = 0;
  // Copied before the answer is made, so it shows what was sent and not what came back.
  std::vector<uint8_t> data;   // the data buffer as sent (its given length)
  // A binary key with a zero byte in it is cut short here; the tests compare this field only with
  // names and text keys.
  std::string key;             // the key buffer up to its first zero
  // Kept for its address alone: a test compares it to see that Close got the same block as Open.
  // It is not read through.
  const uint8_t* pos_block = nullptr;
};

// A Stat answer: one file definition and the given segments
// (position, length, flags), 16 bytes each.
uint16_t stat_answer(uint8_t* data, int record_length, int indexes, int file_flags,
                     std::vector<std::array<int, 3>> segments) {
  // Clearing first leaves the high bytes and the unset fields zero. The caller's buffer must have
  // room for 16 bytes plus 16 per segment; one segment makes a 32-byte answer, which is also the
  // returned length.
  std::memset(data, 0, 16 + 16 * segments.size());
  // Low byte first: a record length of 100 is stored as 100, 0 and one of 323 as 67, 1.
  data[0] = uint8_t(record_length);
  data[1] = uint8_t(record_length >> 8);
  data[4] = uint8_t(indexes);
  data[kSpecFileFlags] = uint8_t(file_flags);
  for (size_t i = 0; i < segments.size(); ++i) {
    uint8_t* s = data + 16 + 16 * i;
    // Only the low byte of position, length and flags is stored, so a segment given here must keep
    // each of them below 256. The segment {1, 10, 0} puts 1 at offset 16 and 10 at offset 18 of
    // the answer.
    s[0] = uint8_t(segments[i][0]);
    s[2] = uint8_t(segments[i][1]);
    s[4] = uint8_t(segments[i][2]);
  }
  return uint16_t(16 + 16 * segments.size());
}

using Answer = std::function<int(const Call&, uint8_t* data, uint16_t& len, uint8_t* key)>;

class RecMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's directories.
    root_ = fs::temp_directory_path() / ("recmgr_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    company_ = (root_ / "ACME").string();
    base_ = (root_ / "TLV4BASE").string();
    fs::create_directories(company_);
    fs::create_directories(base_);
    // Ticks come from the test clock, so the waits between retries can be measured exactly.
    plat::set_test_ticks(true, 0);
    ASSERT_EQ(start_record_manager(kScratchSize, base_, company_), 0);
    // The lambda holds this, so it must be taken out again before the fixture goes; TearDown does
    // that.
    set_record_manager_call_for_tests([this](int op, uint8_t* pos, void* data, uint16_t& len,
                                             void* key, int key_num) {
      Call c;
      c.op = op;
      c.key_num = key_num;
      c.pos_block = pos;
      // The length is read here, before the answer can change it, and a request may come without
      // data or key.
      if (data) c.data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + len);
      if (key) c.key = reinterpret_cast<const char*>(key);
      calls_.push_back(c);
      // A negative result from answer_ means "not mine" and falls through to the default. An
      // answer can therefore change the buffers, return -1 and still have the request succeed.
      if (answer_) {
        int status = answer_(c, static_cast<uint8_t*>(data), len, static_cast<uint8_t*>(key));
        if (status >= 0) return status;
      }
      return default_answer(c, static_cast<uint8_t*>(data), len);
    });
  }
  void TearDown() override {
    answer_ = nullptr;
    close_all_files();
    set_record_manager_call_for_tests(nullptr);
    plat::set_test_ticks(false);
    fs::remove_all(root_);
  }

  // Open and the rest succeed; Stat reports a 100-byte file with one
  // 10-byte key.
  static int default_answer(const Call& c, uint8_t* data, uint16_t& len) {
    // The remainder strips lock biases, which are multiples of 100: 215 is still taken as Stat 15.
    if (c.op % 100 == kOpStat) len = stat_answer(data, 100, 1, 0, {{1, 10, 0}});
    return 0;
  }

  // Compares the operation with its bias included, so a Get First sent as 212 is not counted as
  // kOpGetFirst.
  int count(int op) const {
    int n = 0;
    for (const Call& c : calls_) n += c.op == op;
    return n;
  }
  std::string company_path(const char* name) const { return company_ + "/" + name; }
  // The arguments stand in another order than in open_file, which takes the length before flags
  // and bias. A failed open is reported but does not stop the test.
  int open(const std::string& path, int flags = 0, int bias = 0, int length = 0) {
    int handle = 0;
    EXPECT_EQ(open_file(handle, path, length, flags, bias), 0) << path;
    return handle;
  }
  // Paths from the file table use backslashes, so they are turned into host paths before the file
  // is made.
  void touch(const std::string& path) { std::ofstream(plat::host_path(path)) << "x"; }

  fs::path root_;
  std::string company_, base_;
  std::vector<Call> calls_;
  Answer answer_;
};

// ---- Slots ----------------------------------------------------------------

TEST_F(RecMgr, SecondOpenFromCompanyDirectorySharesTheSlotAndClosesOnLastClose) {
  // Both opens answer the same handle, so the slot counts its users: the first close sends
  // nothing, the second sends Close, and the third finds the slot free and answers a bad handle.
  int first = open(company_path("Tlv4Acct.db"));
  EXPECT_GE(first, 1);
  EXPECT_EQ(count(kOpOpen), 1);
  EXPECT_EQ(calls_[0].key, company_path("Tlv4Acct.db"));
  size_t sent = calls_.size();

  // The same file through the file table (DOS separator, other spelling).
  int second = open(file_path(kFileAcct));
  EXPECT_EQ(second, first);
  EXPECT_EQ(calls_.size(), sent) << "a shared open sends nothing";

  EXPECT_EQ(close_file(first), 0);
  EXPECT_EQ(count(kOpClose), 0);
  EXPECT_EQ(close_file(first), 0);
  EXPECT_EQ(count(kOpClose), 1);
  EXPECT_EQ(calls_.back().pos_block, calls_[0].pos_block);
  EXPECT_EQ(close_file(first), kStatusBadHandle);
}

TEST_F(RecMgr, SameNameElsewhereGetsItsOwnSlot) {
  fs::create_directories(root_ / "OTHER");
  int in_company = open(company_path("Tlv4Acct.db"));
  int elsewhere = open((root_ / "OTHER" / "Tlv4Acct.db").string());
  int again = open((root_ / "OTHER" / "Tlv4Acct.db").string());
  EXPECT_NE(in_company, elsewhere);
  EXPECT_NE(again, elsewhere) << "only the company and data base directories share";
  EXPECT_EQ(count(kOpOpen), 3);
}

TEST_F(RecMgr, TwentySlotsThenNoFreeSlot) {
  // Different names keep the opens from sharing a slot, so each takes a new one and the table is
  // full after kMaxSlots of them.
  for (int i = 0; i < kMaxSlots; ++i) open(company_path(("F" + std::to_string(i) + ".db").c_str()));
  int handle = 99;
  EXPECT_EQ(open_file(handle, company_path("Last.db"), 0, 0, 0), kStatusNoFreeSlot);
  EXPECT_EQ(count(kOpOpen), kMaxSlots);
  EXPECT_EQ(close_all_files(), 0);
  EXPECT_EQ(count(kOpClose), kMaxSlots);
}

TEST_F(RecMgr, BadHandlesSendNothing) {
  uint8_t record[100] = {}, key[255] = {}, stat[kStatBufferTotal] = {};
  uint32_t position = 0;
  int k = 0, b = 0;
  // A handle that was good a moment ago must be refused like one out of range. Handles start at 1,
  // so 0 is never a slot.
  int closed = open(company_path("Tlv4Acct.db"));
  close_file(closed);
  // Drops the requests of the open and close above, so that an empty log at the end proves that no
  // bad handle sent anything.
  calls_.clear();
  for (int handle : {0, 21, -1, closed}) {
    EXPECT_EQ(read_record(0, record, key, handle, kOpGetFirst), kStatusBadHandle) << handle;
    EXPECT_EQ(write_record(0, record, nullptr, handle, kOpInsert), kStatusBadHandle);
    EXPECT_EQ(close_file(handle), kStatusBadHandle);
    EXPECT_EQ(record_position(position, handle, kPositionTake), kStatusBadHandle);
    EXPECT_EQ(unlock(nullptr, handle, kUnlockSingle), kStatusBadHandle);
    EXPECT_EQ(file_statistics(handle, stat), kStatusBadHandle);
    EXPECT_EQ(select_key(handle, 1, 0), kStatusBadHandle);
    EXPECT_EQ(key_and_bias(handle, k, b), kStatusBadHandle);
    EXPECT_EQ(drop_index(handle), kStatusBadHandle);
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RecMgr, OpenFlagsSelectTheModeAndStatGivesTheRecordLength) {
  // The open mode travels as the key number of the Open request. The last two rows show flag
  // values that leave the mode at 0.
  struct Case { int flags; int mode; } cases[] = {
      {0, 0}, {kOpenAccelerated, -1}, {kOpenReadOnly, -2}, {kOpenVerify, -3},
      {kOpenExclusive, -4}, {0x500, 0}, {0x0042, 0}};
  for (const Case& c : cases) {
    calls_.clear();
    int h = open(company_path("Tlv4Acct.db"), c.flags);
    ASSERT_EQ(count(kOpOpen), 1);
    EXPECT_EQ(calls_[0].key_num, c.mode) << std::hex << c.flags;
    EXPECT_EQ(record_length(h), 100);
    close_file(h);
  }
  // A length given by the caller wins over the 100 that Stat reports; the opens above passed 0 and
  // so took Stat's length.
  int given = open(company_path("Tlv4Acct.db"), 0, 0, 323);
  EXPECT_EQ(record_length(given), 323);
  close_file(given);
  // Variable-length records: Stat's length is not taken.
  answer_ = [](const Call& c, uint8_t* data, uint16_t& len, uint8_t*) {
    if (c.op == kOpStat) {
      len = stat_answer(data, 100, 1, kFileVariableLength, {{1, 10, 0}});
      return 0;
    }
    return -1;
  };
  int variable = open(company_path("Tlv4Vary.db"));
  EXPECT_EQ(record_length(variable), 0);
  // A fixed-length file of 65,537 records (the record count's high half is
  // odd, next to the file flags) keeps Stat's length.
  answer_ = [](const Call& c, uint8_t* data, uint16_t& len, uint8_t*) {
    if (c.op == kOpStat) {
      len = stat_answer(data, 100, 1, 0, {{1, 10, 0}});
      // Written after stat_answer, which clears the buffer and would wipe it out. 65537 is
      // 0x00010001, so its high half is 1.
      put_u32(data + kSpecRecordCount, 65537);
      return 0;
    }
    return -1;
  };
  int large = open(company_path("Tlv4Cust.db"));
  EXPECT_EQ(record_length(large), 100);
}

// ---- Retries ---------------------------------------------------------------

TEST_F(RecMgr, BusyRecordsAndFilesAreRetriedTenTimesThreeTicksApart) {
  struct Case { int busy_calls; int busy_status; int expected_calls; int expected_status; } cases[] = {
      {3, kStatusRecordInUse, 4, 0},
      {20, kStatusRecordInUse, 10, kStatusRecordInUse},
      {9, kStatusFileInUse, 10, 0},
      {20, kStatusFileInUse, 10, kStatusFileInUse},
      {20, kStatusKeyNotFound, 1, kStatusKeyNotFound},
  };
  int h = open(company_path("Tlv4Acct.db"));
  for (const Case& c : cases) {
    int busy = c.busy_calls;
    // The lambda refers to this round's locals, so answer_ is replaced before the next request is
    // sent.
    answer_ = [&busy, &c](const Call& call, uint8_t*, uint16_t&, uint8_t*) {
      if (call.op == kOpGetEqual && busy > 0) {
        --busy;
        return c.busy_status;
      }
      return -1;
    };
    calls_.clear();
    uint32_t before = plat::bios_ticks();
    uint8_t record[100] = {}, key[10] = {};
    EXPECT_EQ(read_record(0, record, key, h, kOpGetEqual), c.expected_status);
    EXPECT_EQ(count(kOpGetEqual), c.expected_calls);
    // There is a wait between calls but none after the last: 4 calls take 9 ticks, 10 calls take
    // 27, and a single call takes none.
    EXPECT_EQ(plat::bios_ticks() - before, uint32_t(3 * (c.expected_calls - 1)));
  }
  // Writes and positions retry the same way.
  answer_ = [](const Call& call, uint8_t*, uint16_t&, uint8_t*) {
    return call.op == kOpUpdate || call.op == kOpGetPosition ? kStatusRecordInUse : -1;
  };
  calls_.clear();
  uint8_t record[100] = {};
  uint32_t position = 0;
  EXPECT_EQ(write_record(0, record, nullptr, h, kOpUpdate), kStatusRecordInUse);
  EXPECT_EQ(record_position(position, h, kPositionTake), kStatusRecordInUse);
  EXPECT_EQ(count(kOpUpdate), 10);
  EXPECT_EQ(count(kOpGetPosition), 10);
}

TEST_F(RecMgr, FailingOpensAreRetriedAndNotFoundBecomesPermissionWhenTheFileIsThere) {
  // Held by reference in the answer, so changing it below changes what the following opens are
  // told.
  int status = kStatusNotLoaded;
  answer_ = [&status](const Call& call, uint8_t*, uint16_t&, uint8_t*) {
    return call.op == kOpOpen ? status : -1;
  };
  // A start value other than 0 shows that a failed open sets the handle to 0.
  int h = 7;
  EXPECT_EQ(open_file(h, company_path("Tlv4Acct.db"), 0, 0, 0), kStatusNotLoaded);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(count(kOpOpen), 10);

  calls_.clear();
  status = kStatusFileNotFound;
  EXPECT_EQ(open_file(h, company_path("Tlv4Acct.db"), 0, 0, 0), kStatusFileNotFound);
  EXPECT_EQ(count(kOpOpen), 10);

  calls_.clear();
  // With the file on disk, "not found" from the record manager cannot be true, so it is reported
  // as a permission error at once, without the ten tries spent above on a file that really is
  // absent.
  touch(company_path("Tlv4Acct.db"));
  EXPECT_EQ(open_file(h, company_path("Tlv4Acct.db"), 0, 0, 0), kStatusPermission);
  EXPECT_EQ(count(kOpOpen), 1);
  // A failed open must not go on to ask for statistics.
  EXPECT_EQ(count(kOpStat), 0);
}

// ---- Biases, keys and positions ----------------------------------------------

TEST_F(RecMgr, TheBiasGoesOnOpenReadsWritesAndPositionsOnly) {
  // The bias given at open stays with the slot and is added to later requests without being passed
  // again.
  int h = open(company_path("Tlv4Acct.db"), 0, kBiasSingleNoWait);
  uint8_t record[100] = {}, key[10] = {}, stat[kStatBufferTotal] = {};
  uint32_t position = 7;
  EXPECT_EQ(calls_[0].op, kOpOpen + 200);
  calls_.clear();
  read_record(0, record, key, h, kOpGetNext);
  write_record(0, record, nullptr, h, kOpInsert);
  record_position(position, h, kPositionTake);
  // Set again because taking the position may have changed it. A restore with position 0 sends Get
  // First instead of Get Direct, and the expected 223 would not appear.
  position = 7;
  record_position(position, h, kPositionRestore);
  unlock(&position, h, kUnlockSingle);
  unlock(nullptr, h, kUnlockAllMultiple);
  file_statistics(h, stat);
  transaction(kOpBeginTransaction, h, 1);
  close_file(h);
  std::vector<int> ops;
  for (const Call& c : calls_) ops.push_back(c.op);
  // In order: Get Next 6, Insert 2, Get Position 22 and Get Direct 23, each plus 200; two Unlocks,
  // Stat and Close without bias; and Begin Transaction as 19 plus 400, which does not take the
  // slot's 200.
  EXPECT_EQ(ops, (std::vector<int>{206, 202, 222, 223, 27, 27, 15, 419, 1}));
  // Entries 4 and 5 are the two unlocks. Unlocking one given record sends its four-byte position
  // as data, while the null position sends no data and leaves the choice to the key number, here
  // -2.
  EXPECT_EQ(calls_[4].key_num, 0);
  ASSERT_EQ(calls_[4].data.size(), 4u);
  EXPECT_EQ(calls_[5].key_num, -2);
  EXPECT_TRUE(calls_[5].data.empty());
}

TEST_F(RecMgr, SelectKeyAndKeyAndBias) {
  int h = open(company_path("Tlv4Acct.db"));
  // Start values that are neither a key nor a bias, so the zeros below must have been stored by
  // the call.
  int k = -9, b = -9;
  ASSERT_EQ(key_and_bias(h, k, b), 0);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(b, 0);
  // A -1 leaves that setting as it is: the first call changes just the key and the second just the
  // bias, so both 2 and 200 hold afterwards and Get First goes out as 212 on key 2.
  select_key(h, 2, -1);
  select_key(h, -1, 200);
  key_and_bias(h, k, b);
  EXPECT_EQ(k, 2);
  EXPECT_EQ(b, 200);
  calls_.clear();
  uint8_t record[100] = {}, key[255] = {};
  read_record(0, record, key, h, kOpGetFirst);
  EXPECT_EQ(calls_[0].op, 212);
  EXPECT_EQ(calls_[0].key_num, 2);
  EXPECT_EQ(calls_[0].data.size(), 100u) << "length 0 takes the slot's record length";
}

TEST_F(RecMgr, KeepingThePositionTakesItFirstAndFetchesThatRecordAfterwards) {
  int h = open(company_path("Tlv4Acct.db"));
  int refetch = 0;
  // Get Position hands out the bytes 4, 3, 2, 1; the read and the re-fetch each mark the first
  // data byte, so the test can tell which of them reached the caller's record.
  answer_ = [&refetch](const Call& call, uint8_t* data, uint16_t& len, uint8_t*) {
    if (call.op == kOpGetPosition) {
      data[0] = 4, data[1] = 3, data[2] = 2, data[3] = 1;
      len = 4;
      return 0;
    }
    if (call.op == kOpGetGreater) data[0] = 0x77;
    if (call.op == kOpGetDirect) {
      data[0] = 0x11;
      return refetch;
    }
    return -1;
  };
  uint8_t record[100] = {}, key[10] = {};
  // The re-fetch is there to put the position back. When the old position is no longer valid, the
  // read has still succeeded and answers 0.
  for (int status : {0, kStatusInvalidRecordAddress}) {
    refetch = status;
    calls_.clear();
    EXPECT_EQ(read_record(0, record, key, h, kOpGetGreater + kKeepPosition), 0);
    ASSERT_EQ(calls_.size(), 3u);
    EXPECT_EQ(calls_[0].op, kOpGetPosition);
    EXPECT_EQ(calls_[1].op, kOpGetGreater);
    EXPECT_EQ(calls_[2].op, kOpGetDirect);
    EXPECT_EQ((std::vector<uint8_t>(calls_[2].data.begin(), calls_[2].data.begin() + 4)),
              (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(record[0], 0x77) << "the re-fetch must not overwrite the record read";
  }
}

TEST_F(RecMgr, RecordPositionTakesAndRestores) {
  int h = open(company_path("Tlv4Acct.db"));
  answer_ = [](const Call& call, uint8_t* data, uint16_t& len, uint8_t*) {
    if (call.op == kOpGetPosition) {
      data[0] = 0x10, data[1] = 0x20, data[2] = 0, data[3] = 0;
      len = 4;
      return 0;
    }
    if (call.op == kOpGetDirect) return kStatusInvalidRecordAddress;
    return -1;
  };
  uint32_t position = 0;
  EXPECT_EQ(record_position(position, h, kPositionTake), 0);
  // The position is stored low byte first: 0x10, 0x20, 0, 0 is 0x2010.
  EXPECT_EQ(position, 0x2010u);
  calls_.clear();
  EXPECT_EQ(record_position(position, h, kPositionRestore), 0) << "43 counts as success";
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].op, kOpGetDirect);
  EXPECT_EQ(calls_[0].data[0], 0x10);
  // Get Direct returns a whole record into the buffer that carried the position, so the full
  // scratch size is offered and not just four bytes.
  EXPECT_EQ(calls_[0].data.size(), size_t(kScratchSize));
  // Zero stands for "no position taken", and restoring it goes to the first record.
  position = 0;
  calls_.clear();
  EXPECT_EQ(record_position(position, h, kPositionRestore), 0);
  EXPECT_EQ(calls_[0].op, kOpGetFirst);
}

TEST_F(RecMgr, GetDirectPassesThePositionFromTheKeyBuffer) {
  int h = open(company_path("Tlv4Acct.db"));
  uint8_t record[100] = {};
  // The caller puts the position in the key buffer, but Get Direct wants it at the start of the
  // data buffer, so the library must copy the four bytes over before sending. The bias comes with
  // the operation here: 23 plus 200 is 223.
  uint8_t key[10] = {9, 8, 7, 6};
  calls_.clear();
  read_record(0, record, key, h, kOpGetDirect + kBiasSingleNoWait);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].op, 223);
  EXPECT_EQ(calls_[0].data[0], 9);
  EXPECT_EQ(calls_[0].data[3], 6);
}

TEST_F(RecMgr, OnlyTheKeyLengthOfTheCallersKeyBufferIsWritten) {
  int h = open(company_path("Tlv4Acct.db"));   // one key of 10 bytes
  answer_ = [](const Call& call, uint8_t*, uint16_t&, uint8_t* key) {
    // Fills the full key buffer length, far more than the caller's 10 bytes. This is harmless only
    // if the library passes a buffer of its own and copies back the key length it learned from
    // Stat.
    if (call.op == kOpGetFirst) std::memset(key, 0xEE, kKeyBufferLength);
    return -1;
  };
  // Both members are byte arrays, so guard lies directly behind key and catches the first byte
  // written too far.
  struct { uint8_t key[10]; uint8_t guard[8]; } buffer{};
  std::memset(buffer.guard, 0x55, sizeof buffer.guard);
  uint8_t record[100] = {};
  EXPECT_EQ(read_record(0, record, buffer.key, h, kOpGetFirst), 0);
  EXPECT_EQ(buffer.key[9], 0xEE);
  for (uint8_t g : buffer.guard) EXPECT_EQ(g, 0x55);
}

TEST_F(RecMgr, DeleteWithAKeyPositionsFirstAndAnswersFourWhenTheKeyIsMissing) {
  int h = open(company_path("Tlv4Acct.db"));
  int equal = kStatusKeyNotFound;
  answer_ = [&equal](const Call& call, uint8_t*, uint16_t&, uint8_t*) {
    return call.op == kOpGetEqual ? equal : -1;
  };
  uint8_t record[100] = {};
  char key[10] = "NOSUCH";
  // When the Get Equal before the delete fails in one of these ways, the caller is told that the
  // key was not found, even for end of file or an I/O error, and no Delete follows that might hit
  // another record.
  for (int status : {kStatusKeyNotFound, kStatusEndOfFile, kStatusIoError}) {
    equal = status;
    calls_.clear();
    EXPECT_EQ(write_record(0, record, key, h, kOpDelete), kStatusKeyNotFound);
    EXPECT_EQ(count(kOpDelete), 0) << "nothing is deleted";
    EXPECT_EQ(count(kOpGetEqual), 1);
  }
  equal = kStatusRecordInUse;
  EXPECT_EQ(write_record(0, record, key, h, kOpDelete), kStatusRecordInUse)
      << "a locked record is in use, not missing";
  // With the record found, the delete takes two requests: Get Equal makes it the current record,
  // then Delete removes the current record.
  equal = 0;
  calls_.clear();
  EXPECT_EQ(write_record(0, record, key, h, kOpDelete), 0);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].op, kOpGetEqual);
  EXPECT_EQ(calls_[0].key, "NOSUCH");
  EXPECT_EQ(calls_[1].op, kOpDelete);
  calls_.clear();
  EXPECT_EQ(write_record(0, record, nullptr, h, kOpDelete), 0);
  EXPECT_EQ(count(kOpGetEqual), 0) << "without a key the current record is deleted";
}

TEST_F(RecMgr, StatStoresTheReturnedLengthBehindTheBuffer) {
  int h = open(company_path("Tlv4Acct.db"));
  answer_ = [](const Call& call, uint8_t* data, uint16_t& len, uint8_t*) {
    if (call.op != kOpStat) return -1;
    EXPECT_EQ(len, kStatBufferSize);
    len = 313;
    data[0] = 42;
    return 0;
  };
  uint8_t stat[kStatBufferTotal];
  // Filled with 0xFF so that length bytes left unwritten would show.
  std::memset(stat, 0xFF, sizeof stat);
  EXPECT_EQ(file_statistics(h, stat), 0);
  EXPECT_EQ(stat[0], 42);
  // 313 is 0x0139, so 0x39 is stored first and 0x01 after it, just behind the bytes that Stat
  // filled.
  EXPECT_EQ(stat[kStatBufferSize], 313 & 0xFF);
  EXPECT_EQ(stat[kStatBufferSize + 1], 313 >> 8);
  EXPECT_EQ(stat_data_length(stat), 313);
}

TEST_F(RecMgr, AddedIndexBecomesTheCurrentKeyAndDroppingStepsBack) {
  int h = open(company_path("Tlv4Acct.db"));
  int indexes = 1;
  answer_ = [&indexes](const Call& call, uint8_t* data, uint16_t& len, uint8_t*) {
    if (call.op == kOpCreateIndex) ++indexes;
    if (call.op == kOpDropIndex) --indexes;
    if (call.op == kOpStat) {
      std::vector<std::array<int, 3>> segs(indexes, {1, 10, 0});
      len = stat_answer(data, 100, indexes, 0, segs);
      return 0;
    }
    return -1;
  };
  // Position 11, length 4, flags 0x80, laid out as in a Stat segment.
  uint8_t spec[16] = {11, 0, 4, 0, 0x80};
  int k = 0, b = 0;
  EXPECT_EQ(add_index(h, spec, 16), 0);
  EXPECT_EQ(add_index(h, spec, 16), 0);
  key_and_bias(h, k, b);
  // Keys are numbered from 0: one at open plus two added makes keys 0 to 2, and the newest is
  // current.
  EXPECT_EQ(k, 2);
  // The last request is the Stat that re-reads the file's keys, so the index request itself is the
  // one before it.
  EXPECT_EQ(calls_[calls_.size() - 2].data.size(), 16u);
  EXPECT_EQ(drop_index(h), 0);
  EXPECT_EQ(calls_[calls_.size() - 2].op, kOpDropIndex);
  // The drop names the current key, 2, and then key 1 becomes current.
  EXPECT_EQ(calls_[calls_.size() - 2].key_num, 2);
  key_and_bias(h, k, b);
  EXPECT_EQ(k, 1);
}

TEST_F(RecMgr, TransactionsAreSentPlusFourHundredOnlyWhenEnabled) {
  int h = open(company_path("Tlv4Acct.db"));
  calls_.clear();
  // With the last argument 0 the call answers success and sends nothing, so callers need not ask
  // whether transactions are on.
  EXPECT_EQ(transaction(kOpBeginTransaction, h, 0), 0);
  EXPECT_TRUE(calls_.empty());
  transaction(kOpBeginTransaction, h, 1);
  transaction(kOpEndTransaction, h, 1);
  // Abort goes out with handle 0 as well: it needs no open file.
  transaction(kOpAbortTransaction, 0, 1);
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].op, 419);
  EXPECT_EQ(calls_[1].op, 420);
  EXPECT_EQ(calls_[2].op, 421);
}

TEST_F(RecMgr, WithoutAScratchBufferPositionsAndTransactionsAnswerMinusFive) {
  // Starts the library again with no scratch space. Opening still works, but positions and
  // transactions need the buffer and are refused before anything is sent.
  start_record_manager(0, base_, company_);
  int h = open(company_path("Tlv4Acct.db"));
  calls_.clear();
  uint32_t position = 0;
  EXPECT_EQ(record_position(position, h, kPositionTake), kStatusNoScratch);
  EXPECT_EQ(transaction(kOpBeginTransaction, h, 1), kStatusNoScratch);
  EXPECT_TRUE(calls_.empty());
}

// ---- File lists ----------------------------------------------------------------

TEST_F(RecMgr, OpenFilesOpensTheListAndCloseFilesClosesIt) {
  // The 323 is no file of its own but the record length for the file before it, so the list opens
  // three files and fills three handles. Open flags are joined to the file number, and 0 ends the
  // list.
  const int list[] = {kFileAcct, kFileGnrl, 323, kFileGLTH | kOpenExclusive, 0};
  int handles[kMaxSlots] = {};
  int status = -9;
  EXPECT_EQ(open_files(handles, status, list), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(record_length(handles[1]), 323);
  EXPECT_EQ(calls_[0].key, file_path(kFileAcct));
  std::vector<int> modes;
  for (const Call& c : calls_)
    if (c.op == kOpOpen) modes.push_back(c.key_num);
  EXPECT_EQ(modes, (std::vector<int>{0, 0, -4}));
  // A -1 behind the open handles neither sends a Close nor turns the result into an error.
  handles[3] = -1;
  EXPECT_EQ(close_files(handles), 0);
  EXPECT_EQ(count(kOpClose), 3);
  // Closed handles are set to 0, so a second close_files cannot close a slot that someone else has
  // taken since.
  EXPECT_EQ(handles[0] | handles[1] | handles[2], 0);
}

TEST_F(RecMgr, OpenFilesClosesWhatItOpenedAndNamesTheFailingFile) {
  plat::console_open_headless();
  const int list[] = {kFileAcct, kFileGnrl, 323, kFileGLTH | kOpenExclusive, kFileProd, 0};
  // Taken before the run as strings of their own, to compare by content with the keys in the log.
  std::string busy = file_path(kFileGLTH), products = file_path(kFileProd);
  answer_ = [&busy](const Call& call, uint8_t*, uint16_t&, uint8_t*) {
    return call.op == kOpOpen && call.key == busy ? kStatusFileInUse : -1;
  };
  int handles[kMaxSlots] = {};
  int status = 0;
  // Queued in advance, because the box waits for its key inside open_files. The check for no keys
  // left shows that the box really appeared and took it.
  plat::headless_push_key_word(0x1C0D);   // Enter closes the file-in-use box
  // The failing file is named by its bare number, without the open flag it carried in the list.
  // The two files opened before it are closed again.
  EXPECT_EQ(open_files(handles, status, list), kFileGLTH);
  EXPECT_EQ(status, kStatusFileInUse);
  EXPECT_EQ(count(kOpClose), 2);
  EXPECT_EQ(handles[0] | handles[1] | handles[2], 0);
  EXPECT_EQ(plat::headless_keys_left(), 0u);
  for (const Call& c : calls_) EXPECT_NE(c.key, products) << "stops at the failure";
  plat::console_close();
}

// The file-in-use box, read off the headless screen while it waits.
std::vector<std::string> g_box_rows;
// Screen row r ends up at index r - 6. The list is cleared at each call, so it holds the screen as
// it was at the latest wait for a key; once the box is closed the text is gone from the screen.
void capture_box_rows() {
  g_box_rows.clear();
  for (int row = 6; row <= 14; ++row) g_box_rows.push_back(plat::headless_row_text(row));
}

TEST_F(RecMgr, TheFileInUseBoxNamesTheFileAndClosesOnEnterOrClick) {
  std::string resources = std::string(TLV4_TEST_PROGDIR) + "/TLV4BASE/Tlv4Scr.dat";
  ASSERT_TRUE(fs::exists(resources)) << "the resource file is not built: " << resources;
  ASSERT_EQ(open_resources(resources.c_str()), 0);
  plat::console_open_headless();
  mouse_present();
  set_get_key_hook(capture_box_rows);
  // The interior rows 8..12 as one text: frame bars dropped, blanks collapsed.
  auto box_text = [] {
    // A sentence may wrap anywhere inside the box. Joining the rows with single blanks lets the
    // tests search for it whole, wherever the line breaks fall.
    std::string all;
    for (int i = 2; i <= 6; ++i) all += g_box_rows[i] + " ";
    const std::string bar = "\u2502";
    for (size_t at = 0; (at = all.find(bar)) != std::string::npos;) all.replace(at, bar.size(), " ");
    std::string collapsed;
    // A blank is kept only after a character that is not one, which also drops those at the start.
    for (char c : all)
      if (c != ' ' || (!collapsed.empty() && collapsed.back() != ' ')) collapsed += c;
    return collapsed;
  };
  plat::headless_push_key_word(0x1C0D);
  show_file_in_use(kFileGLTH, kOpenExclusive);
  ASSERT_EQ(g_box_rows.size(), 9u);
  EXPECT_NE(box_text().find("Close the GL transaction headers at every other station, then try again."),
            std::string::npos)
      << box_text();
  // Row 7 is the top frame, at least 64 columns wide (in cells: count code points).
  std::u32string top;
  for (size_t i = 0; i < g_box_rows[1].size();) {
    // The first byte of a UTF-8 sequence tells its length: below 0x80 one byte, below 0xE0 two,
    // below 0xF0 three, otherwise four. Counting bytes instead would make a frame of three-byte
    // characters look three times as wide.
    unsigned char c = g_box_rows[1][i];
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    top += c == ' ' ? U' ' : U'#';
    i += n;
  }
  // On a blank row both searches fail alike and the width comes out as 1, so a box that was not
  // drawn fails the check.
  size_t left = top.find_first_not_of(U' ');
  size_t right = top.find_last_not_of(U' ');
  EXPECT_GE(right - left + 1, 64u);
  EXPECT_EQ(g_box_rows[0], std::string(80, ' ')) << "row 6 is untouched";
  EXPECT_EQ(plat::headless_keys_left(), 0u);

  plat::headless_push_click(10, 40, 1);
  show_file_in_use(kFileAcct, kOpenNormal);
  EXPECT_NE(box_text().find("The chart of accounts is in use at another station."), std::string::npos)
      << box_text();
  EXPECT_EQ(plat::headless_keys_left(), 0u) << "a click closes the box";
  // The hook is global, so it is taken out before other tests wait for keys.
  set_get_key_hook(nullptr);
  plat::console_close();
  close_resources();
}

// ---- File table and existence -------------------------------------------------------

TEST_F(RecMgr, FilePathsFollowTheTable) {
  // The rows stand at the edges of the table: 1 to 45 lie in the company directory and 46 to 60 in
  // the base directory. Numbers outside give a fixed text instead of a path, so a caller always
  // gets a string.
  struct Case { int number; std::string path; } cases[] = {
      {0, "Bad File Nbr"},
      {-1, "Bad File Nbr"},
      {61, "Bad File Nbr"},
      {1, company_ + "\\Tlv4Gnrl.db"},
      {3, company_ + "\\Tlv4Acct.db"},
      {45, company_ + "\\Tlv4SLDT.db"},
      {46, base_ + "\\Tlv4File.dat"},
      {58, base_ + "\\Tlv4CID.db"},
      {60, base_ + "\\Tlv4GRX.db"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_path(c.number), c.path) << c.number;
  EXPECT_STREQ(file_name(3), "Tlv4Acct.db");
  EXPECT_STREQ(file_name(99), "Bad File Nbr");
  EXPECT_EQ(std::string(file_directory(59)), base_ + "\\");
  // A directory given with its closing backslash does not get a second one. The setting is global,
  // and the next SetUp replaces it.
  set_company_directory("C:\\TLV4\\ACME\\");
  EXPECT_STREQ(file_path(kFileAcct), "C:\\TLV4\\ACME\\Tlv4Acct.db");
  EXPECT_STREQ(file_directory(kFileAcct), "C:\\TLV4\\ACME\\");
}

TEST_F(RecMgr, ExistenceChecks) {
  // Maps drive letters to host directories: C is the test root and D a directory that is never
  // made. The rows below also show that letter case does not matter in the drive or the directory
  // name.
  setenv("TLV4DRIVES", ("C=" + root_.string() + ";D=" + (root_ / "none").string()).c_str(), 1);
  touch(company_path("Tlv4Acct.db"));
  struct Case { std::string path; int floppy; int expected; } cases[] = {
      {company_, 0, 1},
      {company_ + "/", 0, 1},
      {company_path("Tlv4Acct.db"), 1, 1},   // the last component is dropped
      {company_path("Tlv4Acct.db"), 0, 0},   // a file is not a directory
      {(root_ / "missing").string(), 0, 0},
      {"c:\\acme", 0, 1},
      {"C:", 0, 1},
      {"A:\\DATA", 1, 0},
      {"b:\\DATA\\X", 1, 0},
      {"D:", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(directory_exists(c.path, c.floppy), c.expected) << c.path;
  // The environment belongs to the whole process, so the drive map must not stay for later tests.
  unsetenv("TLV4DRIVES");

  EXPECT_EQ(file_exists(company_path("Tlv4Acct.db")), 1);
  EXPECT_EQ(file_exists(company_path("Tlv4Cust.db")), 0);

  // This check answers 0 when nothing is lacking, and otherwise the number of a file that is not
  // there, as 52 shows below.
  for (int n : {46, 49, 50, 51, 52, 53, 54, 55, 56, 57}) touch(file_path(n));
  EXPECT_EQ(program_files_present(), 0) << "files 47 and 48 are not needed";
  fs::remove(plat::host_path(file_path(52)));
  EXPECT_EQ(program_files_present(), 52);

  // Here the sense is the other way round: 1 means that files 1 to 45 are present, and 0 that they
  // are not.
  EXPECT_EQ(company_files_present(), 0);
  for (int n = 1; n <= 45; ++n) touch(file_path(n));
  EXPECT_EQ(company_files_present(), 1);
  // A null directory means the current company directory, where file 1 was just made; the base
  // directory has no such file.
  EXPECT_EQ(general_file_present(nullptr), 1);
  EXPECT_EQ(general_file_present(base_.c_str()), 0);
  EXPECT_EQ(company_list_present(), 0);
  touch(file_path(kFileCID));
  EXPECT_EQ(company_list_present(), 21002);
}

// ---- Creation ------------------------------------------------------------------------

std::string fixture() { return std::string(TLV4_SOURCE_DIR) + "/tests/recmgr/definitions.dat"; }

// Reads a two-byte number, low byte first. There is no bounds check, so both bytes must lie inside
// the data.
uint16_t word_at(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

TEST_F(RecMgr, CreationFromTheDefinitionFile) {
  EXPECT_EQ(create_files_from_definition(company_, fixture()), 0);
  ASSERT_EQ(count(kOpCreate), 3);
  // These references point into calls_, which may move when it grows, so no further request may be
  // sent while they are in use.
  const Call& plain = calls_[0];
  const Call& upper = calls_[1];
  const Call& twice = calls_[2];
  EXPECT_EQ(plain.key, company_ + "\\Tlv4Plain.db");
  // 16 bytes for the file and 16 for each of two segments. The second segment therefore starts at
  // offset 32.
  EXPECT_EQ(plain.data.size(), 48u);
  EXPECT_EQ(upper.data.size(), 48u + 265u) << "key flag 0x20 adds the collating sequence";
  EXPECT_EQ(word_at(plain.data, 0), 100);
  EXPECT_EQ(word_at(plain.data, 2), 1024);
  EXPECT_EQ(word_at(plain.data, 4), 1);
  EXPECT_EQ(word_at(plain.data, 16 + 2), 10);
  EXPECT_EQ(word_at(plain.data, 16 + 4), 0x12);
  EXPECT_EQ(word_at(plain.data, 32), 11);
  // The same flags as in the plain file, 0x12, with 0x20 added.
  EXPECT_EQ(word_at(upper.data, 16 + 4), 0x32);
  // The collating sequence follows the segments: a mark byte, a name of 8 characters padded with
  // blanks, and 256 bytes, 265 in total. The weight of a character stands at 9 plus its code, so
  // 'a' (97) is found at 106 and holds 65.
  const uint8_t* acs = upper.data.data() + 48;
  EXPECT_EQ(acs[0], 0xAC);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(acs + 1), 8), "UPPER   ");
  for (int code = 0; code < 256; ++code) {
    int expected = code >= 'a' && code <= 'z' ? code - 32 : code;
    ASSERT_EQ(acs[9 + code], expected) << code;
  }
  EXPECT_EQ(twice.data[16 + 10], 11) << "extended type";
  EXPECT_EQ(twice.data[32 + 11], 32) << "null value";
  EXPECT_EQ(word_at(twice.data, 2), 2048);
}

TEST_F(RecMgr, CreationOfOneNamedFileFindsItsMarkerLine) {
  // The marker is found whatever the letter case, but the new file takes the name as the caller
  // spelled it.
  EXPECT_EQ(create_file_from_definition(company_, "tlv4upper.db", fixture()), 0);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].key, company_ + "\\tlv4upper.db");
  EXPECT_EQ(calls_[0].data.size(), 313u);
  calls_.clear();
  // A directory that already ends in a backslash gets no second one in the path.
  EXPECT_EQ(create_file_from_definition(company_ + "\\", "Tlv4Twice.db", fixture()), 0);
  EXPECT_EQ(calls_[0].key, company_ + "\\Tlv4Twice.db");
  EXPECT_EQ(word_at(calls_[0].data, 0), 64);
  calls_.clear();
  // Two different failures: the definition file has no such name, or there is no definition file
  // at all.
  EXPECT_EQ(create_file_from_definition(company_, "Tlv4None.db", fixture()), kStatusBadDefinition);
  EXPECT_EQ(create_file_from_definition(company_, "Tlv4Plain.db", company_path("none.dat")),
            kStatusNoDefinition);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RecMgr, TheFirstFailingCreateStopsTheRun) {
  // Refuses the second of the three files. The first has been created by then and the third is not
  // asked for, which makes two Create requests.
  answer_ = [](const Call& call, uint8_t*, uint16_t&, uint8_t*) {
    return call.op == kOpCreate && call.key.find("Upper") != std::string::npos ? kStatusPermission : -1;
  };
  EXPECT_EQ(create_files_from_definition(company_, fixture()), kStatusPermission);
  EXPECT_EQ(count(kOpCreate), 2);
  EXPECT_EQ(create_files_from_definition(company_, company_path("none.dat")), kStatusNoDefinition);
}

TEST_F(RecMgr, BadDefinitionTextsAreRefusedBeforeTheirCreate) {
  // creates is the number of Create requests sent before the refusal. A definition is checked file
  // by file, so in the third row A.db is made before the text turns out to have no second file;
  // the run is not undone.
  struct Case { const char* text; int creates; } cases[] = {
      {"", 0},
      {"x", 0},
      {"2\n#A.db\n10 512 1 0 0 0 0\n1\n1 4 0 0 0 0 0\n", 1},          // second file missing
      {"1\n#A.db\n10 512 1 0 0 0\n", 0},                               // short definition
      {"1\n#A.db\n10 512 1 0 0 0 0\n1\n1 4 zero 0 0 0 0\n", 0},        // not a number
      {"1\n#A.db\n10 512 1 0 0 0 0\n1\n1 4 0 0 300 0 0\n", 0},         // type out of range
      {"1\n#A.db\n70000 512 1 0 0 0 0\n0\n", 0},                       // length out of range
      {"1\n#..\\A.db\n10 512 1 0 0 0 0\n0\n", 0},                      // not a bare name
      {"1\n#A.db\n10 512 1 0 0 0 0\n41\n", 0},                         // too many segments
  };
  for (const Case& c : cases) {
    std::string path = company_path("bad.dat");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before it is read.
    std::ofstream(path) << c.text;
    calls_.clear();
    EXPECT_EQ(create_files_from_definition(company_, path), kStatusBadDefinition) << c.text;
    EXPECT_EQ(count(kOpCreate), c.creates) << c.text;
  }
}

TEST_F(RecMgr, BuiltInStationAndCompanyListDefinitions) {
  EXPECT_EQ(create_station_file(), 0);
  EXPECT_EQ(create_company_list_file(), 0);
  ASSERT_EQ(calls_.size(), 2u);
  const Call& station = calls_[0];
  EXPECT_EQ(station.key, file_path(kFileSTN));
  // 16 for the file, 16 for its one segment and 265 for the collating sequence, which therefore
  // starts at offset 32.
  ASSERT_EQ(station.data.size(), 297u);
  EXPECT_EQ(word_at(station.data, 0), 235);
  EXPECT_EQ(word_at(station.data, 2), 3072);
  EXPECT_EQ(word_at(station.data, 4), 1);
  EXPECT_EQ(word_at(station.data, 16), 1);
  EXPECT_EQ(word_at(station.data, 18), 15);
  EXPECT_EQ(word_at(station.data, 20), 0);
  EXPECT_EQ(station.data[32], 0xAC);
  EXPECT_EQ(station.data[32 + 9 + 'q'], 'Q');

  const Call& list = calls_[1];
  EXPECT_EQ(list.key, file_path(kFileCID));
  ASSERT_EQ(list.data.size(), 64u);
  EXPECT_EQ(word_at(list.data, 0), 65);
  EXPECT_EQ(word_at(list.data, 2), 4096);
  EXPECT_EQ(word_at(list.data, 4), 2);
  // Position, length and flags. Three segments form two keys: the first carries 0x10, which ties
  // it to the next segment, so key 0 is bytes 20 and 1 to 19 and key 1 is byte 20 alone.
  const int expected[3][3] = {{20, 1, 0x13}, {1, 19, 0x03}, {20, 1, 0x03}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(word_at(list.data, 16 + 16 * i), expected[i][0]);
    EXPECT_EQ(word_at(list.data, 18 + 16 * i), expected[i][1]);
    EXPECT_EQ(word_at(list.data, 20 + 16 * i), expected[i][2]);
  }
}

// ---- Messages ---------------------------------------------------------------------------

TEST(RecMgrMessages, StatusToMessageNumber) {
  // The rows follow three runs: from 0 to 79 the message is 471 plus the status, from 80 on 451
  // plus the status, and below zero 545 minus the status. So 12 gives 483, 94 gives 545 and -3
  // gives 548. Two statuses can share a message, as 79 and -5 do.
  struct Case { int status; int message; } cases[] = {
      {0, 471}, {4, 475}, {12, 483}, {79, 550}, {80, 531}, {84, 535},
      {85, 536}, {94, 545}, {-1, 546}, {-2, 547}, {-3, 548}, {-5, 550},
  };
  for (const Case& c : cases) EXPECT_EQ(file_status_message(c.status), c.message) << c.status;
}

// ---- No record manager -----------------------------------------------------------------

TEST_F(RecMgr, WithoutAServerEveryRequestAnswersTwenty) {
  // Points the library at a socket in a directory that does not exist, so no server can be
  // reached.
  setenv("TLV4RM", (root_ / "no-server" / "socket").string().c_str(), 1);
  int h = open(company_path("Tlv4Acct.db"));   // through the stand-in
  // From here requests take the real route. The handle was opened before, so the calls below pass
  // the handle check and fail only for want of a server.
  set_record_manager_call_for_tests(nullptr);
  uint8_t record[100] = {}, key[255] = {}, stat[kStatBufferTotal] = {}, pos[128] = {};
  uint32_t position = 0;
  uint16_t length = 0;
  EXPECT_EQ(record_manager_call(kOpVersion, pos, record, length, key, 0), kStatusNotLoaded);
  EXPECT_EQ(read_record(0, record, key, h, kOpGetFirst), kStatusNotLoaded);
  EXPECT_EQ(write_record(0, record, nullptr, h, kOpInsert), kStatusNotLoaded);
  // The Get Equal before the delete fails here, but this status is passed on and not turned into
  // "key not found".
  EXPECT_EQ(write_record(0, record, key, h, kOpDelete), kStatusNotLoaded);
  EXPECT_EQ(record_position(position, h, kPositionTake), kStatusNotLoaded);
  EXPECT_EQ(unlock(nullptr, h, kUnlockSingle), kStatusNotLoaded);
  EXPECT_EQ(file_statistics(h, stat), kStatusNotLoaded);
  EXPECT_EQ(transaction(kOpBeginTransaction, h, 1), kStatusNotLoaded);
  EXPECT_EQ(create_station_file(), kStatusNotLoaded);
  int other = 0;
  EXPECT_EQ(open_file(other, company_path("Tlv4Cust.db"), 0, 0, 0), kStatusNotLoaded);
  EXPECT_EQ(close_file(h), kStatusNotLoaded);
  unsetenv("TLV4RM");
}

}  // namespace

// ---- Through the real record manager ------------------------------------------------

namespace {

// Stops the server when the test ends, whatever happened.
struct ServerStop {
  ~ServerStop() { tlv4test::stop_private_record_manager(); }
};

TEST(RecMgrServer, CreateFromTheDefinitionInsertAndReadBack) {
  std::string server = std::string(TLV4_TEST_PROGDIR) + "/btrieve";
  ASSERT_TRUE(fs::exists(server)) << "the record manager is not built: " << server;
  fs::path root = fs::temp_directory_path() / ("recmgr_server_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "ACME");
  fs::create_directories(root / "BASE");
  // This test has no fixture, so it goes back to the real clock itself; a live server answers in
  // real time.
  plat::set_test_ticks(false);
  ASSERT_TRUE(tlv4test::start_private_record_manager(root));
  // A failed ASSERT leaves the function at once; the destructor runs on that way out too. It is
  // declared after the start has succeeded, so there is a server to stop.
  ServerStop stop;

  std::string company = (root / "ACME").string();
  ASSERT_EQ(start_record_manager(kScratchSize, (root / "BASE").string(), company), 0);
  ASSERT_EQ(create_file_from_definition(company, "Tlv4Upper.db", fixture()), 0);
  int h = 0;
  ASSERT_EQ(open_file(h, company + "\\Tlv4Upper.db", 0, 0, 0), 0);
  EXPECT_EQ(record_length(h), 100);

  // Lays out a record as the keys expect: name at bytes 0 to 9, number at 10 to 13 and a mark at
  // 20, blanks elsewhere. The name must fit in 10 bytes, and its padding must match that of the
  // key texts below.
  auto record = [](const char* name, const char* number, char mark) {
    std::vector<uint8_t> r(100, ' ');
    std::memcpy(r.data(), name, std::strlen(name));
    std::memcpy(r.data() + 10, number, 4);
    r[20] = uint8_t(mark);
    return r;
  };
  std::vector<uint8_t> smith = record("smith", "0001", 'A'), jones = record("JONES", "0002", 'B');
  uint8_t key[32] = {};
  EXPECT_EQ(write_record(0, smith.data(), key, h, kOpInsert), 0);
  EXPECT_EQ(write_record(0, jones.data(), key, h, kOpInsert), 0);

  std::vector<uint8_t> got(100);
  EXPECT_EQ(read_record(0, got.data(), key, h, kOpGetFirst), 0);
  EXPECT_EQ(got[20], 'B') << "JONES sorts before smith";
  std::memcpy(key, "SMITH     0001", 14);   // upper-case collating sequence
  // The record was stored as "smith" and is found as "SMITH", which a plain byte comparison would
  // not do.
  EXPECT_EQ(read_record(0, got.data(), key, h, kOpGetEqual), 0);
  EXPECT_EQ(got[20], 'A');
  EXPECT_EQ(read_record(0, got.data(), key, h, kOpGetNext), kStatusEndOfFile);

  uint32_t position = 0;
  std::memcpy(key, "JONES     0002", 14);
  ASSERT_EQ(read_record(0, got.data(), key, h, kOpGetEqual), 0);
  ASSERT_EQ(record_position(position, h, kPositionTake), 0);
  // Moves away to the other record, so that the direct read below proves it went by the position
  // and not by where the file already stood.
  EXPECT_EQ(read_record(0, got.data(), key, h, kOpGetLast), 0);
  EXPECT_EQ(got[20], 'A');
  uint8_t direct_key[32] = {};
  std::memcpy(direct_key, &position, 4);
  EXPECT_EQ(read_record(0, got.data(), direct_key, h, kOpGetDirect), 0);
  EXPECT_EQ(got[20], 'B');

  uint8_t stat[kStatBufferTotal] = {};
  ASSERT_EQ(file_statistics(h, stat), 0);
  EXPECT_EQ(stat[6], 2) << "record count";
  // 16 for the file, 32 for two segments and 265 for the collating sequence: 313.
  EXPECT_EQ(stat_data_length(stat), 16 + 32 + 265);

  std::memcpy(key, "NOBODY    0009", 14);
  EXPECT_EQ(write_record(0, got.data(), key, h, kOpDelete), kStatusKeyNotFound);
  // The lower-case spelling finds the record just as the upper-case one did.
  std::memcpy(key, "smith     0001", 14);
  EXPECT_EQ(write_record(0, got.data(), key, h, kOpDelete), 0);
  EXPECT_EQ(read_record(0, got.data(), key, h, kOpGetEqual), kStatusKeyNotFound);

  // A read that keeps the position: Get Next afterwards goes on from JONES.
  jones = record("JONES", "0002", 'B');
  std::vector<uint8_t> adams = record("adams", "0003", 'C');
  ASSERT_EQ(transaction(kOpBeginTransaction, h, 1), 0);
  EXPECT_EQ(write_record(0, adams.data(), key, h, kOpInsert), 0);
  ASSERT_EQ(transaction(kOpEndTransaction, h, 1), 0);
  std::memcpy(key, "ADAMS     0003", 14);
  // Makes ADAMS the current record. The read of JONES below must leave it so: Get Next then gives
  // JONES again, where without the kept position it would run into the end of the file.
  ASSERT_EQ(read_record(0, got.data(), key, h, kOpGetEqual), 0);
  std::memcpy(key, "JONES     0002", 14);
  EXPECT_EQ(read_record(0, got.data(), key, h, kOpGetEqual + kKeepPosition), 0);
  EXPECT_EQ(got[20], 'B');
  EXPECT_EQ(read_record(0, got.data(), key, h, kOpGetNext), 0);
  EXPECT_EQ(got[20], 'B') << "the next record after ADAMS";

  // Positions under the no-wait lock bias, then unlocked.
  select_key(h, -1, kBiasSingleNoWait);
  ASSERT_EQ(record_position(position, h, kPositionTake), 0);
  EXPECT_EQ(record_position(position, h, kPositionRestore), 0);
  EXPECT_EQ(unlock(nullptr, h, kUnlockSingle), 0);
  // Takes the bias off again so that the reads below ask for no locks; -1 leaves the key alone.
  select_key(h, -1, 0);

  // A supplementary index on the mark byte becomes the current key.
  uint8_t spec[16] = {21, 0, 1, 0, uint8_t(kKeyDuplicates | kKeyModifiable | kKeySupplementary)};
  ASSERT_EQ(add_index(h, spec, 16), 0);
  int k = 0, b = 0;
  key_and_bias(h, k, b);
  EXPECT_EQ(k, 1);
  // By mark the last record is adams with 'C'; by name it would be JONES with 'B'. The result
  // shows that the new key is in use.
  EXPECT_EQ(read_record(0, got.data(), key, h, kOpGetLast), 0);
  EXPECT_EQ(got[20], 'C');
  EXPECT_EQ(drop_index(h), 0);
  key_and_bias(h, k, b);
  EXPECT_EQ(k, 0);

  EXPECT_EQ(close_file(h), 0);

  // The two built-in files.
  ASSERT_EQ(create_station_file(), 0);
  ASSERT_EQ(create_company_list_file(), 0);
  // A length of 0 makes the open take the record length from Stat, so 235 here and 65 below come
  // from the files as they were created.
  ASSERT_EQ(open_file(h, file_path(kFileSTN), 0, 0, 0), 0);
  EXPECT_EQ(record_length(h), 235);
  EXPECT_EQ(close_file(h), 0);
  ASSERT_EQ(open_file(h, file_path(kFileCID), 0, 0, 0), 0);
  EXPECT_EQ(record_length(h), 65);
  ASSERT_EQ(file_statistics(h, stat), 0);
  EXPECT_EQ(stat[4], 2) << "two keys";
  // 16 for the file and 48 for three segments, with no collating sequence.
  EXPECT_EQ(stat_data_length(stat), 64);
  EXPECT_EQ(close_file(h), 0);
  EXPECT_EQ(company_list_present(), 21002);
  fs::remove_all(root);
}

}  // namespace
