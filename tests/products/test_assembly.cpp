// PerioDic > Inventory > Assembly Adjustment on the headless console: each
// action over a range, the confirmation window, the fields the action
// switches, a second run with the form as it stands, cycles, a waiting
// assembly transaction, and an assembly another station holds.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "modules/masters/assembly.h"
#include "tests/products/products_fixture.h"
#include "tests/support/second_station.h"

namespace {

namespace fs = std::filesystem;
using producttest::P;
namespace key = plat::key;

class Adjustment : public producttest::Company {
 protected:
  // Assemblies A1, A2, A3 (and B9 outside the usual range) over the parts
  // P1 (pack size 12) and P2; N1 is a product without components.
  void add_assemblies() {
    for (const char* p : {"A1", "A2", "A3", "B9", "P2", "P3", "N1"}) add_product(p);
    add_product("P1", 12);
    add_components("A1", {{"P1", 1}, {"P2", 2}});
    add_components("A2", {{"P2", 2}, {"P1", 24}, {"P1", 5}});
    add_components("A3", {{"P2", 2}});
    add_components("B9", {{"P1", 1}});
  }
  // The form: component, action letter, range, replacement (Replace only),
  // quantity (not for Delete), then F10.
  static void fill(const char* component, char action, const char* first, const char* last,
                   const char* replacement, const char* quantity) {
    type(component);
    keys({key::kEnter});
    type(std::string(1, action));
    keys({key::kEnter});
    type(first);
    keys({key::kEnter});
    type(last);
    keys({key::kEnter});
    if (replacement) {
      type(replacement);
      keys({key::kEnter});
    }
    if (quantity) {
      keys({key::kCtrlBackspace});
      type(quantity);
    }
    keys({key::kF10});
  }
  void run_adjustment() {
    keys({key::kEsc});
    EXPECT_EQ(assembly_adjustment(), 29004);
  }
};

TEST_F(Adjustment, InsertAddsTheComponentWhereItIsMissingAndAsksWhereItsQuantityDiffers) {
  add_assemblies();
  fill("P3", 'I', "A1", "A3", nullptr, "4");
  run_adjustment();
  EXPECT_EQ(components("A1"), (std::vector<std::string>{"P1 1", "P2 2", "P3 4"}));
  EXPECT_EQ(components("A2"), (std::vector<std::string>{"P2 2", "P1 24", "P1 5", "P3 4"}));
  EXPECT_EQ(components("A3"), (std::vector<std::string>{"P2 2", "P3 4"}));
  EXPECT_EQ(components("B9"), (std::vector<std::string>{"P1 1"}));   // outside the range
  EXPECT_TRUE(components("N1").empty());                             // not an assembly
  EXPECT_FALSE(seen("another quantity"));

  // P2 with quantity 2: A3 and A1 have it so (no question); A2 too.
  // Quantity 3: each assembly asks; Yes, No, Yes.
  mastertest::seen_screens().clear();
  fill("P2", 'I', "", "", nullptr, "2");
  run_adjustment();
  EXPECT_FALSE(seen("another quantity"));
  mastertest::seen_screens().clear();
  fill("P2", 'I', "A1", "A3", nullptr, "3");
  keys({key::kTab});                  // A1: the highlight on No, and "y" still answers Yes
  type("y");
  type("N");                          // A2
  keys({key::kTab, key::kEnter});     // A3: Tab moves the highlight to No
  run_adjustment();
  EXPECT_TRUE(seen("another quantity"));
  EXPECT_EQ(components("A1"), (std::vector<std::string>{"P1 1", "P2 3", "P3 4"}));
  EXPECT_EQ(components("A2"), (std::vector<std::string>{"P2 2", "P1 24", "P1 5", "P3 4"}));
  EXPECT_EQ(components("A3"), (std::vector<std::string>{"P2 2", "P3 4"}));
}

// The quantity is read with the pack size of the item the field belongs
// to, also in a second run with the form as it was left.
TEST_F(Adjustment, ASecondRunReadsTheQuantityWithThePackSizeOfTheItemShown) {
  add_assemblies();
  add_components("N1", {{"P2", 1}});
  fill("P1", 'I', "A3", "A3", nullptr, "1.6");   // 18 units of P1
  keys({key::kHome});                            // the form stays: to the first field
  keys({key::kEnter, key::kEnter});              // component, action
  clear_field();
  type("N1");                                    // first
  keys({key::kEnter});
  clear_field();
  type("N1");                                    // last
  keys({key::kF10});
  run_adjustment();
  EXPECT_EQ(components("A3"), (std::vector<std::string>{"P2 2", "P1 18"}));
  EXPECT_EQ(components("N1"), (std::vector<std::string>{"P2 1", "P1 18"}));
}

TEST_F(Adjustment, ReplaceAsksOnceWhereTheReplacementIsThereAndDeleteTakesTheFirstLine) {
  add_assemblies();
  // Replacing P1 by P2 with 7 asks wherever P2 is there with another
  // quantity: A1 No, A2 Yes (its P2 becomes 7, its P1 stay), A3 No. B9
  // holds P1 only: P1 becomes P2.
  fill("P1", 'R', "", "", "P2", "7");
  type("N");   // A1
  type("Y");   // A2
  type("N");   // A3
  run_adjustment();
  EXPECT_EQ(components("A1"), (std::vector<std::string>{"P1 1", "P2 2"}));
  EXPECT_EQ(components("A2"), (std::vector<std::string>{"P2 7", "P1 24", "P1 5"}));
  EXPECT_EQ(components("A3"), (std::vector<std::string>{"P2 2"}));   // no P1: nothing
  EXPECT_EQ(components("B9"), (std::vector<std::string>{"P2 7"}));
  mastertest::seen_screens().clear();
  fill("P1", 'D', "", "", nullptr, nullptr);
  run_adjustment();
  EXPECT_EQ(components("A1"), (std::vector<std::string>{"P2 2"}));
  EXPECT_EQ(components("A2"), (std::vector<std::string>{"P2 7", "P1 5"}));   // only the first P1
  EXPECT_EQ(P::cAssembly.get(product("A1")), 'Y');
}

TEST_F(Adjustment, ActionsSwitchTheirFieldsAndBlankRangesReachTheEndOfTheFile) {
  add_assemblies();
  add_product("{END");                 // sorts after every letter and 'z'
  add_components("{END", {{"P2", 1}});
  type("P3");
  keys({key::kEnter});
  type("D");                           // Delete: no replacement, no quantity
  keys({key::kEnter});
  keys({key::kShiftTab});
  type("I");                           // Insert again: the quantity, blank
  keys({key::kEnter, key::kEnter, key::kEnter});
  type("1");
  keys({key::kF10});
  run_adjustment();
  for (const char* a : {"A1", "A2", "A3", "B9", "{END"}) {
    std::vector<std::string> got = components(a);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "P3 1") << a;
  }
  EXPECT_TRUE(seen("First")) << "the range word";
  // Replace needs a replacement: Up leaves its field blank, F10 refuses.
  mastertest::seen_screens().clear();
  type("P3");
  keys({key::kEnter});
  type("R");
  keys({key::kEnter, key::kEnter, key::kEnter, key::kUp, key::kF10, key::kEnter});
  run_adjustment();
  EXPECT_TRUE(seen("must be filled in")) << last_screen();
}

TEST_F(Adjustment, CyclesAndEmptyRangesAndTypesAreRefused) {
  add_assemblies();
  add_product("SVC", 1, 'S');
  add_components("P2", {{"P3", 1}});   // P2 is an assembly now, below A1..A3
  // A1 into every assembly: P2 would hold A1, which holds P2: refused
  // there (709) and done nowhere else that closes a cycle.
  fill("A1", 'I', "P2", "P2", nullptr, "1");
  keys({key::kEnter});                  // 709 at the end
  run_adjustment();
  EXPECT_TRUE(seen("component of itself")) << last_screen();
  EXPECT_EQ(components("P2"), (std::vector<std::string>{"P3 1"}));
  mastertest::seen_screens().clear();
  fill("P3", 'I', "X1", "X9", nullptr, "1");
  keys({key::kEnter});                  // 717
  run_adjustment();
  EXPECT_TRUE(seen("There is no product between")) << last_screen();
  mastertest::seen_screens().clear();
  type("SVC");
  keys({key::kEnter, key::kEnter});     // 1020
  run_adjustment();
  EXPECT_TRUE(seen("Only stock products")) << last_screen();
}

TEST_F(Adjustment, AWaitingAssemblyTransactionKeepsTheScreenClosed) {
  RecordFile waiting;
  ASSERT_EQ(waiting.open(kFileAsTD, 64), 0);
  std::vector<uint8_t> r(64, 0);
  std::memcpy(r.data(), "00001", 5);
  uint8_t k[64] = {};
  ASSERT_EQ(waiting.write(kOpInsert, r, k), 0);
  keys({key::kEnter});
  EXPECT_EQ(assembly_adjustment(), 29004);
  EXPECT_TRUE(seen("Assembly transactions are waiting")) << last_screen();
  EXPECT_FALSE(seen("Replacement :"));
}

// Another station holds A1: the run goes on with A2 and A3 and says so.
TEST_F(Adjustment, AnAssemblyHeldByAnotherStationIsPassedOver) {
  add_assemblies();
  tlv4test::SecondStation other;
  ASSERT_TRUE(other.start(mastertest::root()));
  fs::path locked = dir_ / "locked", release = dir_ / "release";
  std::thread holder([&] {
    other.run([&] {
      if (start_record_manager(kScratchSize, (dir_ / "BASE").string(), company_) != 0) return 10;
      RecordFile products;
      if (products.open(kFileProd, int(P::kLength)) != 0) return 11;
      bom::ProductRecord r{};
      if (bom::read_product(products.handle(), "A1", r, kOpGetEqual + kBiasSingleNoWait) != 0) return 12;
      std::ofstream(locked.string()) << "1";
      for (int i = 0; i < 2000 && !fs::exists(release); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return 0;
    });
  });
  for (int i = 0; i < 2000 && !fs::exists(locked); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(locked));
  fill("P3", 'I', "A1", "A3", nullptr, "1");
  keys({key::kEnter});                  // 1007
  run_adjustment();
  std::ofstream(release.string()) << "1";
  holder.join();
  EXPECT_TRUE(seen("in use at another station")) << last_screen();
  EXPECT_EQ(components("A1"), (std::vector<std::string>{"P1 1", "P2 2"}));
  EXPECT_EQ(components("A2").back(), "P3 1");
  EXPECT_EQ(components("A3").back(), "P3 1");
}

}  // namespace
