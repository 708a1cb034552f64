// The rebuild of File > Utilities on a receivables open-item file of
// 100,000 items, with its relinks (100,000 transactions, each with one line,
// each pointing at its item), against a plain copy of the same records
// through the record manager (Step First / Step Next into a new file of the
// same definition, in one transaction), side by side in one run; and the
// rebuild of the 100,000 transactions (a file without relinks) against its
// plain copy. Each figure is the best of three. Runs a real record manager
// on a temporary socket.
//
//   bench_rebuild [--count N]     (default 100,000)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "generated/records.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "modules/files/utilities.h"
#include "platform/dosfs.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times f three times and keeps the lowest. A run that returns false ends the whole program with
// exit code 1, since a time from a half-done rebuild or copy would make the ratio meaningless.
double best_of_three(const std::function<bool()>& f) {
  // Larger than any run can take, so the first run replaces it.
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto t = Clock::now();
    if (!f()) {
      std::fprintf(stderr, "a step failed\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t).count());
  }
  return best;
}

// The dialog handed to recover_file. Errors go to stderr, while the progress calls do nothing, so
// that drawing progress adds nothing to the measured time.
struct Quiet : UtilityDialog {
  void file_in_use(int n) override { std::fprintf(stderr, "in use %d\n", n); }
  void status(int s) override { std::fprintf(stderr, "status %d\n", s); }
  void message(int n) override { std::fprintf(stderr, "message %d\n", n); }
  void counting(long) override {}
  void copied() override {}
  void attribute_failed() override {}
  void relink_pass(int) override {}
  void relink_record(std::string_view) override {}
  void relink_pass_done() override {}
  void missing_item(std::string_view, std::string_view) override {}
};

// Inserts records made by `make` in transactions of 10,000.
template <size_t N>
bool fill(int file, int count, const std::function<void(int, std::array<uint8_t, N>&)>& make,
          std::vector<uint32_t>* positions = nullptr) {
  // N is both the open length and the size of the buffer, so the template argument must match the
  // Bytes type that the caller's lambda takes.
  RecordFile f;
  if (f.open(file, int(N)) != 0) return false;
  std::array<uint8_t, N> r{};
  uint8_t key[kKeyBufferLength] = {};
  for (int i = 0; i < count; ++i) {
    // At i = 0 there is nothing to end, so a transaction just begins. At 10,000, 20,000 and so on
    // the running one is ended first. The last one is ended by the return statement.
    if (i % 10000 == 0 && (i == 0 || transaction(kOpEndTransaction, f.handle(), 1) == 0))
      transaction(kOpBeginTransaction, f.handle(), 1);
    // Fields that make does not set stay zero instead of keeping the previous record's values.
    r.fill(0);
    make(i, r);
    if (f.write(kOpInsert, r, key) != 0) return false;
    // The position is asked for straight after the insert, while the file still stands on the new
    // record. Entry i of the vector therefore belongs to record i.
    if (positions) {
      uint32_t p = 0;
      record_position(p, f.handle(), kPositionTake);
      positions->push_back(p);
    }
  }
  return transaction(kOpEndTransaction, f.handle(), 1) == 0;
}

// Step First / Step Next of a file into a new file of its definition, in
// one transaction.
bool plain_copy(int file) {
  // The record length is not passed in: it comes from the file's own specification, which also
  // sizes the buffer below.
  RecordFile old;
  if (old.open(file, 0) != 0) return false;
  FileSpec spec;
  if (read_file_spec(old.handle(), spec) != 0) return false;
  // The copy goes into the directory of the original, so both are written to the same place on
  // disk.
  std::string path = std::string(file_directory(file)) + "PLAIN.db";
  if (create_file(path, rebuild_definition(file, spec), true) != 0) return false;
  RecordFile copy;
  if (copy.open(path, 0) != 0) return false;
  std::vector<uint8_t> r(spec.record_length);
  uint8_t key[kKeyBufferLength] = {};
  transaction(kOpBeginTransaction, copy.handle(), 1);
  // s holds the status of the last read or write, and the loop stops at the first one that is not
  // 0. Running out of records is the normal end, so kStatusEndOfFile is the one value that counts
  // as success; a failed insert leaves another status.
  int s = old.read(kOpStepFirst, r, key);
  while (s == 0 && (s = copy.write(kOpInsert, r, key)) == 0) s = old.read(kOpStepNext, r, key);
  // The transaction is ended first and s tested second, so that it is also ended after a failed
  // insert.
  bool ok = transaction(kOpEndTransaction, copy.handle(), 1) == 0 && s == kStatusEndOfFile;
  // Closed before the file is deleted. The deletion lets the next of the three runs create the
  // same path again.
  copy.close();
  plat::delete_file(path);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 100000;
  if (argc > 2 && std::strcmp(argv[1], "--count") == 0) count = std::atoi(argv[2]);
  // The process id keeps runs at the same time apart; whatever an earlier process with the same id
  // left behind is removed first.
  fs::path root = fs::temp_directory_path() / ("tlv4_bench_rebuild_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "rm");
  fs::create_directories(root / "ACME");
  fs::permissions(root / "rm", fs::perms::owner_all, fs::perm_options::replace);
  // Must be set before the record manager is started and before the first call to it, so that both
  // sides use the temporary directory.
  setenv("TLV4RM", ((root / "rm").string() + "/").c_str(), 1);
  int code = -1;
  if (plat::run_program(std::string(TLV4_BUILD_PROGDIR) + "/btrieve", {}, code) != 0 || code != 0) {
    std::fprintf(stderr, "the record manager did not start\n");
    return 1;
  }
  std::string company = (root / "ACME").string();
  start_record_manager(kScratchSize, (root / "BASE").string(), company);
  create_files_from_definition(company, std::string(TLV4_BUILD_PROGDIR) + "/TLV4BASE/Tlv4File.dat");

  using Item = rec::OpenItem;
  using Header = rec::TransHeader;
  // 997 owners in turn: item 0 and item 997 both belong to C0. Items and transactions share this
  // function, so transaction i has the same owner as item i.
  auto owner = [](int i) { return "C" + std::to_string(i % 997); };
  // Five digits with leading zeros, 42 giving 00042. The remainder keeps the text within n; from i
  // = 100,000 on the numbers repeat.
  auto number = [](int i) {
    char n[8];
    std::snprintf(n, sizeof n, "%05d", i % 100000);
    return std::string(n);
  };
  // Positions of the items by index, filled by the first fill and read by the second.
  std::vector<uint32_t> items;
  bool ok = fill<81>(kFileAROP, count, [&](int i, Item::Bytes& r) {
    Item::caOwner.set(r, owner(i));
    Item::caDocNo.set(r, "D" + std::to_string(i));
    Item::cItemType.set(r, 'I');
    Item::cOrigin.set(r, 'N');
    Item::dAmount.set(r, 10.0 + i % 1000);
  }, &items);
  // The items must be in place first, because each transaction stores the position of its item.
  // The && skips this step when the items failed, so items[i] is always within the vector.
  ok = ok && fill<81>(kFileARTH, count, [&](int i, Header::Bytes& r) {
    Header::caTransNo.set(r, number(i));
    Header::caOwner.set(r, owner(i));
    Header::caDocNo.set(r, "D" + std::to_string(i));
    Header::cItemType.set(r, 'I');
    Header::cOwnsItem.set(r, 'N');
    Header::lItemPos.set(r, int32_t(items[size_t(i)]));
  });
  ok = ok && fill<53>(kFileARTD, count, [&](int i, rec::TransLine::Bytes& r) {
    rec::TransLine::caTransNo.set(r, number(i));
    rec::TransLine::iLineNo.set(r, 1);
    rec::TransLine::dAmount.set(r, 10.0 + i % 1000);
  });
  if (!ok) {
    std::fprintf(stderr, "the files could not be filled\n");
    return 1;
  }

  Quiet quiet;
  // The items are rebuilt once transactions and lines are filled, so the relinks have their full
  // work. The three runs follow one another on the same file, and the plain copy then reads the
  // rebuilt one.
  double relinked = best_of_three([&] { return recover_file(kFileAROP, quiet); });
  double items_copy = best_of_three([&] { return plain_copy(kFileAROP); });
  double headers = best_of_three([&] { return recover_file(kFileARTH, quiet); });
  double headers_copy = best_of_three([&] { return plain_copy(kFileARTH); });

  std::printf("%-44s %10s %12s %8s\n", "", "rebuild s", "plain copy s", "ratio");
  std::printf("%-44s %10.3f %12.3f %8.2f\n", ("open items with relinks, " + std::to_string(count)).c_str(), relinked,
              items_copy, relinked / items_copy);
  std::printf("%-44s %10.3f %12.3f %8.2f\n", ("transactions, no relinks, " + std::to_string(count)).c_str(), headers,
              headers_copy, headers / headers_copy);

  // The record manager is stopped before its directory is removed. Stop needs no open file, so a
  // zeroed position block will do.
  uint8_t pos[kPositionBlockSize] = {}, key[kKeyBufferLength] = {};
  uint16_t length = 0;
  record_manager_call(kOpStop, pos, nullptr, length, key, 0);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
