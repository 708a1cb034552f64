// Edit > Products and Edit > Services on the headless console over a real
// record manager: a new product, the setup of its stock, the rules of the
// kind and of deleting, the components window, services, and a product
// another station holds.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/products/products_fixture.h"
#include "tests/support/second_station.h"

namespace {

namespace fs = std::filesystem;
using producttest::P;
namespace key = plat::key;

class ProductScreen : public producttest::Company {
 protected:
  void run_products() {
    keys({key::kEsc});
    EXPECT_EQ(edit_products(), 29004);
  }
  void run_services() {
    keys({key::kEsc});
    EXPECT_EQ(edit_services(), 29004);
  }
};

TEST_F(ProductScreen, AddsAProductAndRefusesAPackSizeOfZero) {
  open_number("LAMP");
  skip(2);                       // related items
  type("Desk lamp");
  skip(11);                      // to the pack size
  keys({key::kF10, key::kEnter});   // pack size 0: refused
  type("12");
  skip(3);                       // cost, category, to the price factor
  type("1");
  keys({key::kF10});
  run_products();
  EXPECT_TRUE(seen("The pack size must be a whole number")) << last_screen();
  bom::ProductRecord r = product("LAMP");
  EXPECT_EQ(P::caDesc.get(r), "Desk lamp");
  EXPECT_EQ(P::cType.get(r), 'P');
  EXPECT_EQ(P::cAssembly.get(r), 'N');
  EXPECT_EQ(P::cFlag.get(r), 'Y');
  EXPECT_EQ(P::iPackSize.get(r), 12);
  EXPECT_EQ(P::iFactor.get(r), 1);
}

// F7: 3.5 in packs of 12 is 41 units; the value is posted to interface
// account 4 against "D" and added to the first stock value; the screen
// shows the quantity in packs and units again.
TEST_F(ProductScreen, SetupAddsTheQuantityAndValueAndPostsThem) {
  add_product("PAPER", 12);
  open_number("PAPER");
  keys({key::kF7});
  type("3.5");
  keys({key::kEnter});
  type("100");
  keys({key::kF10});
  run_products();
  bom::ProductRecord r = product("PAPER");
  EXPECT_DOUBLE_EQ(P::dOnHand.get(r), 41);
  EXPECT_DOUBLE_EQ(P::dStock1.get(r), 100);
  EXPECT_DOUBLE_EQ(balance("1200"), 100);
  EXPECT_DOUBLE_EQ(balance("D"), -100);
  EXPECT_EQ(count_records(kFileGLTH, int(rec::GLTH::kLength)), 1);
  EXPECT_TRUE(seen("3.5")) << last_screen();
}

TEST_F(ProductScreen, SetupsThatPostNothing) {
  add_product("PAPER", 12);
  add_product("NONSTOCK", 1, 'N');
  struct Case {
    const char* item;
    const char* quantity;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"PAPER", "10", "0", "The value is zero"},                        // 159
      {"PAPER", "0", "50", "A value above zero needs a quantity"},      // 990
      {"PAPER", "10", " -5", "A quantity above zero needs a value"},    // 992
      {"NONSTOCK", nullptr, nullptr, "no stock to set up"},             // 679
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    mastertest::seen_screens().clear();
    open_number(c.item);
    keys({key::kF7});
    if (c.quantity) {
      type(c.quantity);
      keys({key::kEnter});
      clear_field();
      type(c.value);
      keys({key::kF10, key::kEnter});   // the message
      if (std::string(c.value) != "0") keys({key::kEsc});   // out of the setup window
    } else {
      keys({key::kEnter});
    }
    clear_field();
    run_products();
    EXPECT_TRUE(seen(c.message)) << last_screen();
  }
  EXPECT_EQ(count_records(kFileGLTH, int(rec::GLTH::kLength)), 0);
  EXPECT_DOUBLE_EQ(P::dOnHand.get(product("PAPER")), 0);
}

// Stock or a bill of materials keeps a product a stock product (680, 671);
// without them it may become non-stock.
TEST_F(ProductScreen, KindRulesAndDeleteRules) {
  add_product("ONHAND", 1, 'P', 5);
  for (const char* p : {"ASM", "PART", "FREE"}) add_product(p);
  add_components("ASM", {{"PART", 1}});
  struct Case {
    const char* item;
    const char* message;   // nullptr: becomes non-stock
  };
  const Case kinds[] = {
      {"ONHAND", "has a quantity on hand"},
      {"ASM", "an assembly or a component"},
      {"PART", "an assembly or a component"},
      {"FREE", nullptr},
  };
  for (const Case& c : kinds) {
    SCOPED_TRACE(c.item);
    mastertest::seen_screens().clear();
    open_number(c.item);
    skip(6);                             // to the kind
    type("N");                           // Non-stock
    keys({key::kEnter});
    if (c.message) keys({key::kEnter});  // the message
    keys({key::kF10});
    run_products();
    if (c.message) {
      EXPECT_TRUE(seen(c.message)) << last_screen();
    }
    EXPECT_EQ(P::cType.get(product(c.item)), c.message ? 'P' : 'N');
  }
  const Case deletes[] = {
      {"ONHAND", "still has stock"},     // 670
      {"PART", "an assembly or a component"},
      {"ASM", "an assembly or a component"},
      {"FREE", nullptr},
  };
  for (const Case& c : deletes) {
    SCOPED_TRACE(c.item);
    mastertest::seen_screens().clear();
    open_number(c.item);
    keys({key::kF6, key::kEnter});       // the message, or Delete
    if (c.message) clear_field();
    run_products();
    if (c.message) {
      EXPECT_TRUE(seen(c.message)) << last_screen();
    }
    EXPECT_EQ(product_exists(c.item), c.message != nullptr);
  }
}

TEST_F(ProductScreen, ComponentsWindowSavesInOrderAndRefusesWhatDoesNotFit) {
  add_product("ASM");
  add_product("SUB");
  add_product("C1", 12);
  add_product("C2");
  add_product("SVC", 1, 'S');
  add_components("SUB", {{"ASM", 1}});   // ASM may not go below SUB, nor SUB into ASM
  open_number("ASM");
  keys({key::shift_f_key(5)});
  struct Typed {
    const char* item;
    const char* message;   // nullptr: accepted
  };
  const Typed typed[] = {
      {"ASM", "component of itself"},        // 709
      {"SUB", "component of itself"},        // 709: ASM is below SUB
      {"NOSUCH", "no product with this"},    // 648
      {"SVC", "Only stock products"},        // 1020
      {"C1", nullptr},
  };
  for (const Typed& t : typed) {
    type(t.item);
    keys({key::kEnter});
    if (t.message) keys({key::kEnter});
  }
  type("1.6");                               // 18 units of C1
  keys({key::kEnter});
  type("C1");                                // listed twice: 710
  keys({key::kEnter, key::kEnter});
  type("C2");
  keys({key::kEnter});
  type("0");                                 // zero: 981
  keys({key::kEnter, key::kEnter});
  type("2");
  keys({key::kEnter, key::kF10});
  run_products();
  for (const Typed& t : typed)
    if (t.message) {
      EXPECT_TRUE(seen(t.message)) << t.item;
    }
  EXPECT_TRUE(seen("in the list already"));
  EXPECT_TRUE(seen("other than zero"));
  EXPECT_EQ(components("ASM"), (std::vector<std::string>{"C1 18", "C2 2"}));
  EXPECT_EQ(P::cAssembly.get(product("ASM")), 'Y');

  // The list again: its lines are shown in packs and units; removing both
  // lines and saving ends the assembly (as F6 does).
  mastertest::seen_screens().clear();
  open_number("ASM");
  keys({key::shift_f_key(5)});
  keys({key::shift_f_key(6), key::shift_f_key(6), key::kF10});
  run_products();
  EXPECT_TRUE(seen("1.6")) << "C1's quantity in packs and units";
  EXPECT_TRUE(components("ASM").empty());
  EXPECT_EQ(P::cAssembly.get(product("ASM")), 'N');
}

TEST_F(ProductScreen, ComponentsWindowEscapeAndRemoveAll) {
  for (const char* p : {"ASM", "C1", "C2"}) add_product(p);
  add_components("ASM", {{"C1", 1}, {"C2", 2}});
  open_number("ASM");
  keys({key::shift_f_key(5), key::shift_f_key(6), key::kEsc});   // a line removed, then left
  run_products();
  EXPECT_EQ(components("ASM"), (std::vector<std::string>{"C1 1", "C2 2"}));
  open_number("ASM");
  keys({key::shift_f_key(5), key::kF6, key::kEnter});       // F6, Remove
  run_products();
  EXPECT_TRUE(components("ASM").empty());
  EXPECT_EQ(P::cAssembly.get(product("ASM")), 'N');
}

TEST_F(ProductScreen, ServicesKeepTheirOwnItems) {
  add_product("PAPER");
  open_number("PAPER");                // a product on the service screen: 708
  keys({key::kEnter});
  type("CONSULT");
  keys({key::kEnter});
  type("Consulting");
  skip(4);                             // department, taxable, category, to the factor
  clear_field();
  type("1");
  keys({key::kEnter});
  type("95");
  keys({key::kF10});
  run_services();
  EXPECT_TRUE(seen("This item is a product, not a service")) << last_screen();
  bom::ProductRecord s = product("CONSULT");
  EXPECT_EQ(P::cType.get(s), 'S');
  EXPECT_EQ(P::caDesc.get(s), "Consulting");
  EXPECT_DOUBLE_EQ(P::dAmount21.get(s), 95);
  mastertest::seen_screens().clear();
  open_number("CONSULT");              // a service on the product screen: 707
  keys({key::kEnter});
  clear_field();
  run_products();
  EXPECT_TRUE(seen("This item is a service")) << last_screen();
}

// ---- Another station ------------------------------------------------------------------

// The other station holds a lock on a product while this one opens it:
// the screen says so and clears the number; the other products open.
TEST_F(ProductScreen, AProductLockedByAnotherStationDoesNotOpen) {
  add_product("HELD");
  add_product("FREE");
  tlv4test::SecondStation other;
  ASSERT_TRUE(other.start(mastertest::root()));
  fs::path locked = dir_ / "locked", release = dir_ / "release";
  std::thread holder([&] {
    other.run([&] {
      if (start_record_manager(kScratchSize, (dir_ / "BASE").string(), company_) != 0) return 10;
      RecordFile products;
      if (products.open(kFileProd, int(P::kLength)) != 0) return 11;
      bom::ProductRecord r{};
      if (bom::read_product(products.handle(), "HELD", r, kOpGetEqual + kBiasSingleNoWait) != 0) return 12;
      std::ofstream(locked.string()) << "1";
      for (int i = 0; i < 2000 && !fs::exists(release); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return 0;
    });
  });
  for (int i = 0; i < 2000 && !fs::exists(locked); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(locked));
  open_number("HELD");
  keys({key::kEnter});                 // the in-use message
  open_number("FREE");
  skip(2);
  keys({key::kCtrlEnd});
  type(" changed");
  keys({key::kF10});
  run_products();
  std::ofstream(release.string()) << "1";
  holder.join();
  EXPECT_EQ(P::caDesc.get(product("FREE")), "Item FREE changed");
  EXPECT_EQ(P::caDesc.get(product("HELD")), "Item HELD");
  EXPECT_TRUE(seen("(status 84)")) << "the in-use message";
  EXPECT_FALSE(seen("Item HELD")) << "the held product was not shown";
}

}  // namespace
