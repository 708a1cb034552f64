// Bills of materials and the product setup on the files: sequence order
// past 255, cycles through the assemblies below, a save that fails leaves
// the stored list, and kill -9 of the record manager during a components
// save or a product setup leaves each whole or absent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "modules/masters/ledger.h"
#include "modules/masters/product_setup.h"
#include "tests/products/products_fixture.h"

namespace {

using producttest::P;

// Exercises storing, reading and refusing bills of materials, then the survival of unfinished
// writes. A bill lives in two places, the component records and the assembly flag on the product,
// so the tests compare both after a save. The last two tests share kill_loop: a worker thread
// repeats one unit of work, the main thread kills the record manager, joins the worker, restarts
// the manager and only then lets the check read the files. Work and check open the files they need
// themselves, so the fixture's own handles are closed before the loop starts.
class Bom : public producttest::Company {};

TEST_F(Bom, ComponentsComeBackInSequenceOrderPastTwoHundredAndFiftySix) {
  add_product("ASM");
  std::vector<bom::Line> lines;
  for (int i = 0; i < 300; ++i) {
    std::string item = "C" + std::to_string(1000 - i);   // item numbers sort the other way
    add_product(item);
    lines.push_back({item, double(i + 1)});
  }
  add_components("ASM", lines);
  std::vector<std::string> got = components("ASM");
  ASSERT_EQ(got.size(), 300u);
  std::vector<bom::ComponentRecord> records;
  ASSERT_EQ(bom::read_components(components_.handle(), "ASM", records), 0);
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(rec::Assm::iSeqNo.get(records[i]), int(i));
  EXPECT_EQ(got[0], "C1000 1");
  EXPECT_EQ(got[256], "C744 257");
  EXPECT_EQ(got[299], "C701 300");
  EXPECT_EQ(P::cAssembly.get(product("ASM")), 'Y');
}

TEST_F(Bom, CyclesAreFoundThroughTheAssembliesBelow) {
  for (const char* p : {"A", "B", "C", "D", "X", "Y"}) add_product(p);
  add_components("A", {{"B", 1}});
  add_components("B", {{"C", 1}, {"D", 2}});
  // A damaged file: X and Y in each other's lists.
  for (auto [assembly, component] : {std::pair{"X", "Y"}, std::pair{"Y", "X"}}) {
    // Written straight to the file, because a save refuses a list that closes a cycle. The zeroed
    // record leaves the sequence number at 0, which is right for a list of one line.
    rec::Assm::Bytes r{};
    rec::Assm::caAssmNo.set(r, assembly);
    rec::Assm::caCompNo.set(r, component);
    rec::Assm::dQty.set(r, 1);
    uint8_t k[64] = {};
    ASSERT_EQ(components_.write(kOpInsert, r, k), 0);
  }
  struct Case {
    const char* assembly;
    const char* component;
    bool cycle;
  };
  const Case cases[] = {
      {"A", "A", true},    // itself
      {"B", "A", true},    // A holds B
      {"C", "A", true},    // A holds B, which holds C
      {"D", "B", true},
      {"A", "C", false},   // C holds nothing
      {"C", "D", false},
      {"A", "X", false},   // the damaged pair is walked once and ends
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that returns 0 without setting it
    // fails the next check.
    bool cycle = !c.cycle;
    EXPECT_EQ(bom::closes_cycle(components_.handle(), c.assembly, c.component, cycle), 0);
    EXPECT_EQ(cycle, c.cycle) << c.component << " into " << c.assembly;
  }
  // The save refuses the cycle with 709 and changes nothing.
  int failed = -2;
  // D alone would fit, but A already reaches C through B. The line reported is the zero-based
  // index 1, and the good line before it must not be stored either.
  ledger::Outcome o = bom::save_components(products_.handle(), components_.handle(), "C",
                                           {{"D", 1}, {"A", 1}}, &failed);
  EXPECT_EQ(o.message, Res(709));
  EXPECT_EQ(failed, 1);
  EXPECT_TRUE(components("C").empty());
  EXPECT_EQ(P::cAssembly.get(product("C")), 'N');
}

TEST_F(Bom, AFailedSaveKeepsTheStoredListAndAnEmptyOneEndsTheAssembly) {
  for (const char* p : {"ASM", "C1", "C2"}) add_product(p);
  // Exists, but with kind 'S', so its refusal below comes from the kind and not from a missing
  // product.
  add_product("SVC", 1, 'S');
  add_components("ASM", {{"C1", 2}, {"C2", 3}});
  struct Case {
    std::vector<bom::Line> lines;
    int message;
    int line;
  };
  const Case cases[] = {
      {{{"C2", 1}, {"GONE", 1}}, Res(648), 1},
      {{{"SVC", 1}}, Res(1020), 0},
  };
  for (const Case& c : cases) {
    int failed = -2;
    ledger::Outcome o = bom::save_components(products_.handle(), components_.handle(), "ASM", c.lines, &failed);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(failed, c.line);
    // The quantities tell the lists apart: a partly applied first case would show C2 with 1
    // instead of 3.
    EXPECT_EQ(components("ASM"), (std::vector<std::string>{"C1 2", "C2 3"}));
    EXPECT_EQ(P::cAssembly.get(product("ASM")), 'Y');
  }
  add_components("ASM", {});
  EXPECT_TRUE(components("ASM").empty());
  EXPECT_EQ(P::cAssembly.get(product("ASM")), 'N');
  // Both start true, so the calls have to write false themselves.
  bool has = true, used = true;
  EXPECT_EQ(bom::has_components(components_.handle(), "ASM", has), 0);
  EXPECT_EQ(bom::used_as_component(components_.handle(), "C1", used), 0);
  EXPECT_FALSE(has);
  EXPECT_FALSE(used);
}

// ---- Crashes ------------------------------------------------------------------------

// Runs `work` over and over on files of its own while the record manager
// is killed (kill -9) at a random moment of one run, 100 times; after each
// restart `check` looks at what the files hold.
template <typename Work, typename Check>
void kill_loop(mastertest::Company& company, Work work, Check check) {
  // The fixed seed repeats the same random numbers, but the moment of each kill still depends on
  // the measured run time.
  std::mt19937 random(20260314);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    close_all_files();
    std::atomic<int> done{0};
    std::atomic<long> last_us{0};
    std::thread worker([&] {
      for (int n = 0;; ++n) {
        auto start = std::chrono::steady_clock::now();
        // The only way out of the worker's loop: work must return false once the record manager is
        // gone, or the join below never ends.
        if (!work(n)) return;
        // Stored before done is raised, so once the main thread sees done above 0 it also has a
        // measured time.
        last_us = long(std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start).count());
        ++done;
      }
    });
    // Waits at least 10 seconds (200000 times 50 microseconds) for a first success before giving
    // up.
    for (int spin = 0; done == 0 && spin < 200000; ++spin)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    // Spreads the kill over about the length of one run: with 800 measured, the delay is 0 to 800
    // microseconds. The added 1 keeps the divisor from being zero.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (last_us + 1)));
    // The result is kept and asserted after the join, since a fatal assertion here would return
    // with the thread still joinable and end the whole program.
    bool killed = tlv4test::kill_private_record_manager();
    worker.join();
    ASSERT_GT(done, 0) << "nothing went through before the kill";
    ASSERT_TRUE(killed);
    close_all_files();
    ASSERT_TRUE(tlv4test::start_private_record_manager(mastertest::root()));
    check(done.load());
    // A fatal assertion inside check only leaves check, so the loop has to stop itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
  (void)company;
}

TEST_F(Bom, KilledRecordManagerLeavesEachComponentsSaveWholeOrAbsent) {
  for (const char* p : {"ASM", "C1", "C2", "C3"}) add_product(p);
  const std::vector<std::vector<bom::Line>> lists = {
      {{"C1", 1}, {"C2", 2}, {"C3", 3}}, {{"C3", 7}}, {}, {{"C2", 5}, {"C1", 4}}};
  products_.close();
  components_.close();
  accounts_.close();
  kill_loop(*this,
            [&](int n) {
              RecordFile products, components;
              if (products.open(kFileProd, int(P::kLength)) != 0 ||
                  components.open(kFileAssm, int(rec::Assm::kLength)) != 0)
                return false;
              return bom::save_components(products.handle(), components.handle(), "ASM",
                                          lists[size_t(n) % lists.size()]).ok();
            },
            [&](int) {
              ASSERT_EQ(products_.open(kFileProd, int(P::kLength)), 0);
              ASSERT_EQ(components_.open(kFileAssm, int(rec::Assm::kLength)), 0);
              std::vector<std::string> got = components("ASM");
              bool one_of_them = false;
              for (const auto& list : lists) {
                std::vector<std::string> want;
                for (const bom::Line& l : list) want.push_back(l.item + " " + std::to_string(int(l.quantity)));
                // Any of the four lists is accepted, since the interrupted save may or may not
                // have been kept; a mixture of two matches none.
                one_of_them = one_of_them || got == want;
              }
              ASSERT_TRUE(one_of_them) << ::testing::PrintToString(got);
              ASSERT_EQ(P::cAssembly.get(product("ASM")), got.empty() ? 'N' : 'Y');
              products_.close();
              components_.close();
            });
}

TEST_F(Bom, KilledRecordManagerLeavesEachProductSetupWholeOrAbsent) {
  add_product("STOCK", 12);
  {
    ledger::SetupFiles files;
    ASSERT_TRUE(files.open(accounts_.handle()).ok());   // "D" made before the crashes
  }
  products_.close();
  components_.close();
  accounts_.close();
  // Entries found after the previous round. The files carry over from round to round, so the
  // totals keep growing.
  int entries = 0;
  kill_loop(*this,
            [&](int) {
              RecordFile accounts, products;
              if (accounts.open(kFileAcct, int(rec::Acct::kLength)) != 0 ||
                  products.open(kFileProd, int(P::kLength)) != 0)
                return false;
              ledger::SetupFiles files;
              if (!files.open(accounts.handle()).ok()) return false;
              // Each setup: 12 units worth 2.00.
              return post_product_setup(files, products.handle(), "STOCK", "1200", 12, 2.0, kWorkingDate, 2)
                  .ok();
            },
            [&](int done) {
              ASSERT_EQ(products_.open(kFileProd, int(P::kLength)), 0);
              ASSERT_EQ(accounts_.open(kFileAcct, int(rec::Acct::kLength)), 0);
              // With 10 entries before and 3 setups confirmed, 13 or 14 may be found; the extra
              // one was stored but its answer never reached the worker.
              int n = count_records(kFileGLTH, int(rec::GLTH::kLength));
              ASSERT_GE(n, entries + done);   // the one in flight may have been kept
              ASSERT_LE(n, entries + done + 1);
              // Each setup posts two lines, one to 1200 and one to "D".
              ASSERT_EQ(count_records(kFileGLTD, int(rec::GLTD::kLength)), 2 * n);
              bom::ProductRecord r = product("STOCK");
              // All totals must follow from the same n: 13 entries mean 156 units on hand, a stock
              // value of 26.00, and balances of 26.00 and -26.00.
              ASSERT_DOUBLE_EQ(P::dOnHand.get(r), 12.0 * n);
              ASSERT_DOUBLE_EQ(P::dStock1.get(r), 2.0 * n);
              ASSERT_DOUBLE_EQ(balance("1200"), 2.0 * n);
              ASSERT_DOUBLE_EQ(balance("D"), -2.0 * n);
              // Takes the count found, not entries + done, so a kept in-flight setup is not
              // counted again next round.
              entries = n;
              products_.close();
              accounts_.close();
            });
  ASSERT_EQ(products_.open(kFileProd, int(P::kLength)), 0);
  ASSERT_EQ(components_.open(kFileAssm, int(rec::Assm::kLength)), 0);
  ASSERT_EQ(accounts_.open(kFileAcct, int(rec::Acct::kLength)), 0);
}

}  // namespace
