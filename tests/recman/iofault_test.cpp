// Failing writes and syncs (the record manager's fault hook, TLV4RM_FAULT:
// the Nth write or sync after the server starts fails): every operation
// answers its failure, and leaves the files as if it had not run.
#include <cstdlib>
#include <filesystem>

#include "rmtest.h"

using namespace rmtest;

namespace {

// A server whose nth write (or sync) fails; nth 0: none.
bool start_with_fault(Station& st, const char* kind, int nth) {
  if (nth > 0) setenv("TLV4RM_FAULT", (std::string(kind) + ":" + std::to_string(nth)).c_str(), 1);
  bool ok = st.start();
  unsetenv("TLV4RM_FAULT");
  return ok;
}

int stat_keys(File& f) { return f.call(rm::kOpStat, 0, 667) == 0 ? f.data[4] | f.data[5] << 8 : -1; }

// Records in key order of key k, from the first on.
int count_by_key(File& f, int8_t k) {
  int n = 0;
  for (int16_t st = f.get(rm::kOpGetFirst, k); st == 0; st = f.get(rm::kOpGetNext, k)) ++n;
  return n;
}

}  // namespace

// Create Index fills the new key from every record: a write that fails on
// the way answers 18 or 2, never 0 over a partial index, and the file
// keeps its keys as they were.
TEST(IoFaults, CreateIndexIsWholeOrAbsent) {
  TempDir dir;
  std::string path = dir / "Tlv4Idx.db";
  constexpr int kRecords = 300;
  {
    Station st(dir / "setup");
    ASSERT_TRUE(st.start());
    ASSERT_EQ(create(st, path, create_spec(20, 1, {{1, 10, 0}})), 0);
    File f{&st};
    ASSERT_EQ(f.open(path), 0);
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(f.insert(pad(std::to_string(i), 10) + pad(std::to_string(i % 7), 10)), 0);
  }
  std::string pristine = dir / "pristine.db";
  std::filesystem::copy_file(path, pristine);  // a closed file is one whole file
  std::vector<uint8_t> key_spec = create_spec(20, 1, {{11, 10, 0x01 | 0x02}});
  key_spec.erase(key_spec.begin(), key_spec.begin() + 16);  // the segment only
  bool done = false;
  for (const char* kind : {"full", "write", "sync"}) {
    for (int nth = 1; nth < 400; ++nth) {
      std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
      Station st(dir / "s");
      ASSERT_TRUE(start_with_fault(st, kind, nth));
      File f{&st};
      ASSERT_EQ(f.open(path), 0);
      memcpy(f.data.data(), key_spec.data(), key_spec.size());
      int16_t status = f.call(rm::kOpCreateIndex, 0, uint16_t(key_spec.size()));
      if (status == 0) {
        EXPECT_EQ(stat_keys(f), 2) << kind << " " << nth;
        EXPECT_EQ(count_by_key(f, 1), kRecords) << kind << " " << nth;
        done = true;
        break;  // past the last write the index needs
      }
      EXPECT_TRUE(status == 18 || status == 2) << kind << " " << nth << ": " << status;
      EXPECT_EQ(stat_keys(f), 1) << kind << " " << nth;
      EXPECT_EQ(f.get(rm::kOpGetFirst, 1), 6) << kind << " " << nth;
      EXPECT_EQ(count_by_key(f, 0), kRecords) << kind << " " << nth;
    }
    ASSERT_TRUE(done) << kind;
    done = false;
  }
}

// A transaction over three files with a write or sync failing at any point
// of it (its writes or its End): End answers 0 and every file holds the
// transaction, or it answers its failure and none does (seen by a fresh
// server afterwards).
TEST(IoFaults, EndOfAMultiFileTransactionIsWholeOrAbsent) {
  TempDir dir;
  std::string names[3];
  {
    Station st(dir / "setup");
    ASSERT_TRUE(st.start());
    for (int i = 0; i < 3; ++i) {
      names[i] = dir / ("Tlv4E" + std::to_string(i) + ".db");
      ASSERT_EQ(create(st, names[i], create_spec(20, 1, {{1, 10, 0}})), 0);
      File f{&st};
      ASSERT_EQ(f.open(names[i]), 0);
      ASSERT_EQ(f.insert(pad("n", 10) + pad("0", 10)), 0);
    }
  }
  int value = 0;
  for (const char* kind : {"write", "sync", "full"}) {
    for (int nth = 1; nth <= 40; ++nth) {
      int16_t end_status;
      {
        Station st(dir / "s");
        ASSERT_TRUE(start_with_fault(st, kind, nth));
        File f[3];
        for (int i = 0; i < 3; ++i) {
          f[i] = File{&st};
          ASSERT_EQ(f[i].open(names[i]), 0);
        }
        ASSERT_EQ(f[0].call(rm::kOpBeginTransaction, 0, 0), 0);
        bool written = true;
        for (auto& x : f)
          written = written && x.get(rm::kOpGetEqual, 0, pad("n", 10)) == 0 &&
                    x.update(pad("n", 10) + pad(std::to_string(value + 1), 10)) == 0;
        // A write that failed inside takes the whole transaction with it,
        // the writes the program still tries after it too.
        if (!written)
          for (auto& x : f)
            if (x.get(rm::kOpGetEqual, 0, pad("n", 10)) == 0) x.update(pad("n", 10) + pad(std::to_string(value + 1), 10));
        end_status = f[0].call(rm::kOpEndTransaction, 0, 0);
        if (!written) EXPECT_NE(end_status, 0) << kind << " " << nth;
      }
      Station check(dir / "check");
      ASSERT_TRUE(check.start());
      int seen[3];
      for (int i = 0; i < 3; ++i) {
        File f{&check};
        ASSERT_EQ(f.open(names[i]), 0);
        ASSERT_EQ(f.get(rm::kOpGetEqual, 0, pad("n", 10)), 0);
        seen[i] = std::stoi(f.record().substr(10));
      }
      ASSERT_EQ(seen[1], seen[0]) << kind << " " << nth;
      ASSERT_EQ(seen[2], seen[0]) << kind << " " << nth;
      ASSERT_EQ(seen[0], end_status == 0 ? value + 1 : value) << kind << " " << nth << " End " << end_status;
      value = seen[0];
    }
  }
}
