// Operations on one station: Create, Open, Insert, Update, Delete, the Get
// and Step operations, positions, Stat, indexes, and the statuses of bad
// requests.
#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "rmtest.h"

using namespace rmtest;

namespace {

class Ops : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(st.start()); }
  TempDir dir;
  Station st{dir / "sock"};
};

// Account-like file: 40-byte records, key 0 number (10, unique), key 1
// name (20, duplicates, modifiable, upper-case collation).
std::vector<uint8_t> accounts_spec() {
  return create_spec(40, 2, {{1, 10, 0}, {11, 20, 0x01 | 0x02 | 0x20}});
}
std::string account(const std::string& no, const std::string& name) {
  return pad(no, 10) + pad(name, 20) + pad("", 10, '.');
}

}  // namespace

TEST_F(Ops, InsertGetAndWalkBothKeys) {
  ASSERT_EQ(create(st, dir / "Tlv4Acct.db", accounts_spec()), 0);
  File f{&st};
  ASSERT_EQ(f.open(dir / "Tlv4Acct.db"), 0);
  ASSERT_EQ(f.insert(account("300", "smith")), 0);
  ASSERT_EQ(f.insert(account("100", "Jones")), 0);
  ASSERT_EQ(f.insert(account("200", "SMITH")), 0);
  ASSERT_EQ(f.insert(account("400", "adams")), 0);
  EXPECT_EQ(f.insert(account("100", "dup")), 5);

  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad("200", 10)), 0);
  EXPECT_EQ(f.record(), account("200", "SMITH"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.key), 10), pad("200", 10));
  EXPECT_EQ(f.get(rm::kOpGetEqual, 0, pad("250", 10)), 4);

  std::vector<std::string> seen;
  for (int16_t s = f.get(rm::kOpGetFirst, 0); s == 0; s = f.get(rm::kOpGetNext, 0)) seen.push_back(f.record().substr(0, 3));
  EXPECT_EQ(seen, (std::vector<std::string>{"100", "200", "300", "400"}));
  EXPECT_EQ(f.get(rm::kOpGetNext, 0), 9);

  // Key 1 ignores case through the collating sequence; duplicates stay in
  // insertion order (smith before SMITH).
  seen.clear();
  for (int16_t s = f.get(rm::kOpGetLast, 1); s == 0; s = f.get(rm::kOpGetPrevious, 1)) seen.push_back(f.record().substr(0, 3));
  EXPECT_EQ(seen, (std::vector<std::string>{"200", "300", "100", "400"}));
  ASSERT_EQ(f.get(rm::kOpGetEqual, 1, pad("Smith", 20)), 0);
  EXPECT_EQ(f.record().substr(0, 3), "300");
  ASSERT_EQ(f.get(rm::kOpGetNext, 1), 0);
  EXPECT_EQ(f.record().substr(0, 3), "200");

  struct Case { int16_t op; std::string key; int16_t status; std::string found; };
  const Case cases[] = {
      {rm::kOpGetGreater, "200", 0, "300"},        {rm::kOpGetGreater, "400", 9, ""},
      {rm::kOpGetGreaterOrEqual, "200", 0, "200"}, {rm::kOpGetGreaterOrEqual, "201", 0, "300"},
      {rm::kOpGetLess, "200", 0, "100"},           {rm::kOpGetLess, "100", 9, ""},
      {rm::kOpGetLessOrEqual, "200", 0, "200"},    {rm::kOpGetLessOrEqual, "199", 0, "100"},
      {rm::kOpGetGreaterOrEqual, "5", 9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " " + c.key);
    ASSERT_EQ(f.get(c.op, 0, pad(c.key, 10)), c.status);
    if (c.status == 0) { EXPECT_EQ(f.record().substr(0, 3), c.found); }
  }
  EXPECT_EQ(f.close(), 0);
}

TEST_F(Ops, UpdateDeleteAndKeyRules) {
  ASSERT_EQ(create(st, dir / "a.db", accounts_spec()), 0);
  File f{&st};
  ASSERT_EQ(f.open(dir / "a.db"), 0);
  EXPECT_EQ(f.update(account("1", "x")), 8);  // no current record
  EXPECT_EQ(f.erase(), 8);
  ASSERT_EQ(f.insert(account("1", "b")), 0);
  ASSERT_EQ(f.insert(account("2", "b")), 0);
  ASSERT_EQ(f.insert(account("3", "b")), 0);
  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad("1", 10)), 0);
  EXPECT_EQ(f.update(account("9", "b")), 10);  // key 0 is not modifiable
  // A changed duplicate key goes behind its duplicates.
  ASSERT_EQ(f.update(account("1", "a")), 0);
  ASSERT_EQ(f.update(account("1", "b")), 0);
  std::vector<std::string> seen;
  for (int16_t s = f.get(rm::kOpGetFirst, 1); s == 0; s = f.get(rm::kOpGetNext, 1)) seen.push_back(f.record().substr(0, 1));
  EXPECT_EQ(seen, (std::vector<std::string>{"2", "3", "1"}));
  // Positions still come from one counter: a new record gets a new one.
  uint32_t p1 = f.position();
  ASSERT_EQ(f.insert(account("4", "b")), 0);
  EXPECT_GT(f.position(), p1);
  seen.clear();
  for (int16_t s = f.get(rm::kOpGetFirst, 1); s == 0; s = f.get(rm::kOpGetNext, 1)) seen.push_back(f.record().substr(0, 1));
  EXPECT_EQ(seen, (std::vector<std::string>{"2", "3", "1", "4"}));
  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad("4", 10)), 0);
  // Delete keeps the place: Get Next goes on after the deleted record.
  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad("2", 10)), 0);
  ASSERT_EQ(f.erase(), 0);
  EXPECT_EQ(f.erase(), 8);
  ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
  EXPECT_EQ(f.record().substr(0, 1), "3");
  ASSERT_EQ(f.get(rm::kOpGetFirst, 0), 0);
  EXPECT_EQ(f.record().substr(0, 1), "1");
  // Data too short for the fixed length; a read buffer too short.
  EXPECT_EQ(f.insert("short"), 22);
  ASSERT_EQ(f.get(rm::kOpGetFirst, 0), 0);
  EXPECT_EQ(f.call(rm::kOpGetNext, 0, 10), 22);
  EXPECT_EQ(f.len, 10);
}

TEST_F(Ops, PositionsStayWithTheRecord) {
  ASSERT_EQ(create(st, dir / "a.db", accounts_spec()), 0);
  File f{&st};
  ASSERT_EQ(f.open(dir / "a.db"), 0);
  std::vector<uint32_t> pos;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(f.insert(account(std::to_string(i), "n")), 0);
    pos.push_back(f.position());
    ASSERT_NE(pos.back(), 0u);
  }
  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad("1", 10)), 0);
  ASSERT_EQ(f.erase(), 0);
  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad("3", 10)), 0);
  ASSERT_EQ(f.update(account("3", "changed")), 0);
  EXPECT_EQ(f.position(), pos[3]);
  ASSERT_EQ(f.insert(account("7", "n")), 0);
  EXPECT_NE(f.position(), pos[1]);  // a freed position is not handed out again
  // Get Direct by position, then Get Next continues on the key given.
  ASSERT_EQ(f.get_direct(pos[3], 0), 0);
  EXPECT_EQ(f.record(), account("3", "changed"));
  ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
  EXPECT_EQ(f.record().substr(0, 1), "4");
  EXPECT_EQ(f.get_direct(pos[1]), 43);
  EXPECT_EQ(f.get_direct(0), 43);
  EXPECT_EQ(f.get_direct(pos[2], 5), 6);
  // Positions survive closing and opening the file again.
  ASSERT_EQ(f.close(), 0);
  ASSERT_EQ(f.open(dir / "a.db"), 0);
  ASSERT_EQ(f.get_direct(pos[4]), 0);
  EXPECT_EQ(f.record().substr(0, 1), "4");
  // Step: physical order.
  std::vector<std::string> seen;
  for (int16_t s = f.call(rm::kOpStepFirst, 0, 4096); s == 0; s = f.call(rm::kOpStepNext, 0, 4096))
    seen.push_back(f.record().substr(0, 1));
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "2", "3", "4", "7"}));
  ASSERT_EQ(f.call(rm::kOpStepLast, 0, 4096), 0);
  EXPECT_EQ(f.record().substr(0, 1), "7");
  ASSERT_EQ(f.call(rm::kOpStepPrevious, 0, 4096), 0);
  EXPECT_EQ(f.record().substr(0, 1), "4");
}

TEST_F(Ops, StatAnswersTheDefinition) {
  auto spec = create_spec(65, 2, {{20, 1, 0x13}, {1, 19, 0x03}, {20, 1, 0x03}}, 0, 4096);
  ASSERT_EQ(create(st, dir / "Tlv4CID.db", spec), 0);
  File f{&st};
  ASSERT_EQ(f.open(dir / "Tlv4CID.db"), 0);
  ASSERT_EQ(f.insert(pad("acme", 19) + "A" + pad("", 45)), 0);
  ASSERT_EQ(f.insert(pad("beta", 19) + "A" + pad("", 45)), 0);
  ASSERT_EQ(f.call(rm::kOpStat, 0, 667), 0);
  ASSERT_EQ(f.len, 16 + 3 * 16);
  auto g16 = [&](int at) { return f.data[size_t(at)] | f.data[size_t(at + 1)] << 8; };
  EXPECT_EQ(g16(0), 65);
  EXPECT_EQ(g16(2), 4096);
  EXPECT_EQ(g16(4), 2);
  EXPECT_EQ(g16(6), 2);  // record count
  EXPECT_EQ(g16(16 + 4), 0x13);
  EXPECT_EQ(g16(32 + 0), 1);
  EXPECT_EQ(g16(32 + 4), 0x03);
  EXPECT_EQ(g16(48 + 6), 1);  // one distinct value of key 1
  EXPECT_EQ(f.call(rm::kOpStat, 0, 20), 22);

  // With a collating sequence the answer is odd and ends with it.
  auto station = create_spec(235, 1, {{1, 15, 0x20}}, 0, 3072);
  ASSERT_EQ(station.size(), 16u + 16 + 265);
  ASSERT_EQ(create(st, dir / "Tlv4STN.db", station), 0);
  File g{&st};
  ASSERT_EQ(g.open(dir / "Tlv4STN.db"), 0);
  ASSERT_EQ(g.call(rm::kOpStat, 0, 667), 0);
  EXPECT_EQ(g.len, 16 + 16 + 265);
  EXPECT_EQ(g.data[32], 0xAC);
  EXPECT_EQ(memcmp(&g.data[33], "UPPER   ", 8), 0);
}

TEST_F(Ops, CreateRefusesBadDefinitions) {
  struct Case { const char* what; std::vector<uint8_t> spec; int16_t status; };
  std::vector<uint8_t> acs_missing = create_spec(20, 1, {{1, 5, 0x20}});
  acs_missing.resize(acs_missing.size() - 265);
  std::vector<uint8_t> truncated = create_spec(20, 2, {{1, 5, 0}, {6, 5, 0}});
  truncated.resize(40);
  const Case cases[] = {
      {"key past the record", create_spec(20, 1, {{15, 10, 0}}), 27},
      {"key at position 0", create_spec(20, 1, {{0, 4, 0}}), 27},
      {"zero key length", create_spec(20, 1, {{1, 0, 0}}), 29},
      {"bad page size", create_spec(20, 1, {{1, 4, 0}}, 0, 1000), 24},
      {"integer of 3 bytes", create_spec(20, 1, {{1, 3, 0x100, 1}}), 49},
      {"unknown type", create_spec(20, 1, {{1, 4, 0x100, 77}}), 49},
      {"record length 0", create_spec(0, 1, {{1, 4, 0}}), 28},
      {"collation missing", acs_missing, 22},
      {"segments missing", truncated, 22},
      {"too many keys", create_spec(20, 30, {{1, 4, 0}}), 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(create(st, dir / "bad.db", c.spec), c.status);
  }
  EXPECT_EQ(create(st, dir / "nodir/x.db", create_spec(20, 1, {{1, 4, 0}})), 12);
  ASSERT_EQ(create(st, dir / "x.db", create_spec(20, 1, {{1, 4, 0}})), 0);
  EXPECT_EQ(create(st, dir / "x.db", create_spec(20, 1, {{1, 4, 0}}), -1), 59);
}

TEST_F(Ops, BadRequestsGetStatuses) {
  File f{&st};
  EXPECT_EQ(f.open(dir / "missing.db"), 12);
  std::ofstream(dir / "text.db") << "not a record-manager file at all, just text\n";
  EXPECT_EQ(f.open(dir / "text.db"), 30);
  std::ofstream(dir / "empty.db");
  EXPECT_EQ(f.open(dir / "empty.db"), 30);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "other.db").c_str(), &other), SQLITE_OK);
  sqlite3_exec(other, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(f.open(dir / "other.db"), 30);
  EXPECT_EQ(f.get(rm::kOpGetFirst, 0), 3);  // never opened
  EXPECT_EQ(f.close(), 3);
  ASSERT_EQ(create(st, dir / "a.db", accounts_spec()), 0);
  ASSERT_EQ(f.open(dir / "a.db"), 0);
  EXPECT_EQ(f.get(rm::kOpGetFirst, 2), 6);
  EXPECT_EQ(f.get(rm::kOpGetFirst, -1), 6);
  EXPECT_EQ(f.get(rm::kOpGetFirst, 0), 9);
  EXPECT_EQ(f.get(rm::kOpGetNext, 0), 8);
  EXPECT_EQ(f.call(77, 0, 0), 1);
  EXPECT_EQ(f.call(rm::kOpGetFirst + 500, 0, 100), 1);
  File r{&st};
  ASSERT_EQ(r.open(dir / "a.db", -2), 0);
  EXPECT_EQ(r.insert(account("1", "x")), 46);
  // A forged position block is not an open file.
  File forged{&st};
  memcpy(forged.pos, f.pos, 128);
  forged.pos[12] ^= 0x55;
  EXPECT_EQ(forged.get(rm::kOpGetFirst, 0), 3);
  // Case does not matter in file names; DOS separators are taken.
  std::string dos = dir.path();
  for (char& c : dos)
    if (c == '/') c = '\\';
  File g{&st};
  EXPECT_EQ(g.open(dos + "\\A.DB"), 0);
}

TEST_F(Ops, ClosedFileIsOneSelfContainedFile) {
  ASSERT_EQ(create(st, dir / "a.db", accounts_spec()), 0);
  File f{&st};
  ASSERT_EQ(f.open(dir / "a.db"), 0);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(f.insert(account(std::to_string(i), "n")), 0);
  ASSERT_EQ(f.close(), 0);
  namespace fs = std::filesystem;
  int files = 0;
  for (auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("a.db", 0) == 0) ++files;
  EXPECT_EQ(files, 1);
  fs::copy_file(dir / "a.db", dir / "copy.db");
  ASSERT_EQ(f.open(dir / "copy.db"), 0);
  ASSERT_EQ(f.call(rm::kOpStat, 0, 667), 0);
  EXPECT_EQ(f.data[6], 50);
}

// Records read ahead are handed out by the client; the server's position
// must follow them for every request that comes after.
TEST_F(Ops, ReadAheadKeepsThePositionForWhatFollows) {
  ASSERT_EQ(create(st, dir / "a.db", accounts_spec()), 0);
  File f{&st};
  ASSERT_EQ(f.open(dir / "a.db"), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(f.insert(account(std::to_string(100 + i), "n" + std::to_string(i % 7))), 0);
  ASSERT_EQ(f.get(rm::kOpGetFirst, 0), 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
  EXPECT_EQ(f.record().substr(0, 3), "105");
  ASSERT_EQ(f.update(account("105", "changed")), 0);
  ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
  ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
  EXPECT_EQ(f.record().substr(0, 3), "107");
  uint32_t p107 = f.position();
  ASSERT_EQ(f.erase(), 0);
  ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
  EXPECT_EQ(f.record().substr(0, 3), "108");
  ASSERT_EQ(f.get(rm::kOpGetPrevious, 0), 0);
  EXPECT_EQ(f.record().substr(0, 3), "106");
  EXPECT_EQ(f.get_direct(p107), 43);
  ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad("105", 10)), 0);
  EXPECT_EQ(f.record(), account("105", "changed"));
  // A smaller buffer in the middle of a read-ahead: the server answers it.
  ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
  EXPECT_EQ(f.call(rm::kOpGetNext, 0, 8), 22);
  ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
  EXPECT_EQ(f.record().substr(0, 3), "109");
  // Step Next the same way, and two files read in turn.
  File g{&st};
  ASSERT_EQ(g.open(dir / "a.db"), 0);
  ASSERT_EQ(f.call(rm::kOpStepFirst, 0, 4096), 0);
  ASSERT_EQ(g.get(rm::kOpGetLast, 1), 0);
  int n = 1;
  for (;;) {
    int16_t a = f.call(rm::kOpStepNext, 0, 4096);
    int16_t b = g.get(rm::kOpGetPrevious, 1);
    if (a || b) {
      EXPECT_EQ(a, 9);
      EXPECT_EQ(b, 9);
      break;
    }
    ++n;
  }
  EXPECT_EQ(n, 99);
  // A key buffer comes with every record handed out.
  ASSERT_EQ(f.get(rm::kOpGetFirst, 1), 0);
  ASSERT_EQ(f.get(rm::kOpGetNext, 1), 0);
  ASSERT_EQ(f.get(rm::kOpGetNext, 1), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.key), 20), f.record().substr(10, 20));
}

// What this station writes through another position block, in or out of
// a transaction, is seen by the next Get Next, Get Previous and Step Next
// of a block whose following records were read ahead.
TEST_F(Ops, OwnWritesAreSeenPastTheReadAhead) {
  ASSERT_EQ(create(st, dir / "a.db", accounts_spec()), 0);
  File f{&st}, g{&st};
  ASSERT_EQ(f.open(dir / "a.db"), 0);
  ASSERT_EQ(g.open(dir / "a.db"), 0);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(g.insert(account(std::to_string(100 + i), "n")), 0);
  for (bool in_txn : {false, true}) {
    SCOPED_TRACE(in_txn ? "in a transaction" : "outside transactions");
    std::string at = in_txn ? "120" : "100";
    std::string next = std::to_string(std::stoi(at) + 1), after = std::to_string(std::stoi(at) + 2);
    ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad(at, 10)), 0);
    ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);  // `next`, with what follows read ahead
    if (in_txn) {
      ASSERT_EQ(g.call(rm::kOpBeginTransaction, 0, 0), 0);
    }
    ASSERT_EQ(g.insert(account(next + "5", "inserted")), 0);
    ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
    EXPECT_EQ(f.record(), account(next + "5", "inserted"));
    ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);  // `after`, read ahead again
    ASSERT_EQ(g.get(rm::kOpGetEqual, 0, pad(std::to_string(std::stoi(after) + 1), 10)), 0);
    ASSERT_EQ(g.update(account(std::to_string(std::stoi(after) + 1), "updated")), 0);
    ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
    EXPECT_EQ(f.record(), account(std::to_string(std::stoi(after) + 1), "updated"));
    ASSERT_EQ(g.get(rm::kOpGetEqual, 0, pad(std::to_string(std::stoi(after) + 2), 10)), 0);
    ASSERT_EQ(g.erase(), 0);
    ASSERT_EQ(f.get(rm::kOpGetNext, 0), 0);
    EXPECT_EQ(f.record().substr(0, 3), std::to_string(std::stoi(after) + 3));
    ASSERT_EQ(f.get(rm::kOpGetPrevious, 0), 0);  // read ahead backwards
    ASSERT_EQ(g.get(rm::kOpGetEqual, 0, pad(after, 10)), 0);
    ASSERT_EQ(g.erase(), 0);
    ASSERT_EQ(f.get(rm::kOpGetPrevious, 0), 0);
    EXPECT_EQ(f.record(), account(next + "5", "inserted"));
    // Step Next: a record inserted now comes last in physical order.
    ASSERT_EQ(f.call(rm::kOpStepFirst, 0, 4096), 0);
    ASSERT_EQ(f.call(rm::kOpStepNext, 0, 4096), 0);
    ASSERT_EQ(g.insert(account(in_txn ? "999" : "998", "last")), 0);
    std::string last;
    while (f.call(rm::kOpStepNext, 0, 4096) == 0) last = f.record();
    EXPECT_EQ(last, account(in_txn ? "999" : "998", "last"));
    if (in_txn) {
      ASSERT_EQ(g.call(rm::kOpEndTransaction, 0, 0), 0);
    }
  }
}
