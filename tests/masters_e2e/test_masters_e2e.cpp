// Customers, products and the assembly adjustment end to end on a
// pseudo-terminal, in a company the first run makes: its accounts and
// interface accounts, a customer with a terms and a tax code added on the
// spot, two contacts and an opening invoice; a product whose stock is set
// up in packs and units; an assembly of two components; and an assembly
// adjustment that adds the product to it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/installed_system.h"

namespace {

constexpr const char* kF6 = "\x1b[17~";
constexpr const char* kF7 = "\x1b[18~";
constexpr const char* kF8 = "\x1b[19~";
constexpr const char* kF10 = "\x1b[21~";
constexpr const char* kShiftF5 = "\x1b[15;2~";
constexpr const char* kCtrlBackspace = "\x08";   // with Backspace sending DEL

class MastersEndToEnd : public tlv4test::InstalledSystemTest {
 protected:
  MastersEndToEnd() : InstalledSystemTest("tlv4-masters-e2e", tlv4test::DriveC::kOwnDirectory) {}

  // Opens an entry of the Edit menu (or of a submenu of it) and waits for
  // a text of its screen.
  void open_entry(const std::string& keys, const std::string& shown) {
    term->send("\x1b" "e");
    ASSERT_TRUE(term->wait_for_text(" Accounts")) << term->screen_text();
    term->send(keys);
    ASSERT_TRUE(term->wait_for_text(shown)) << term->screen_text();
  }
  // Leaves a screen with Escape: its text goes.
  void leave(const std::string& shown) {
    term->send("\x1b");
    ASSERT_TRUE(term->wait_for_text_gone(shown)) << term->screen_text();
  }
  bool row_shows(const std::string& a, const std::string& b) {
    return term->wait_until([&] {
      for (int r = 0; r < 25; ++r) {
        std::string row = term->row_text(r);
        if (row.find(a) != std::string::npos && row.find(b) != std::string::npos) return true;
      }
      return false;
    });
  }
  // A Detail account of level 1, saved; the screen cleared for the next.
  void add_account(const std::string& number, const std::string& name) {
    term->send(number + "\r" + name + "\rD");
    term->send(kF10);
    ASSERT_TRUE(term->wait_until([&] {
      return term->row_text(4).find("Account number  :      ") != std::string::npos;
    })) << term->screen_text();
  }
  // A stock product with a pack size, saved.
  void add_product(const std::string& item, const std::string& description, const std::string& pack) {
    term->send(item + "\r\r\r" + description + "\r");
    for (int i = 0; i < 10; ++i) term->send("\r");   // to the pack size
    term->send(kCtrlBackspace + pack + "\r\r\r" + kCtrlBackspace + "1");
    term->send(kF10);
    ASSERT_TRUE(term->wait_for_text_gone(description)) << term->screen_text();
  }
};

TEST_F(MastersEndToEnd, CustomerProductsAssemblyAndAdjustment) {
  ASSERT_TRUE(start_shell());
  ASSERT_NO_FATAL_FAILURE(create_first_company("Acme Trading"));

  // The accounts and the interface accounts the screens need.
  ASSERT_NO_FATAL_FAILURE(open_entry("a", "Account number  :"));
  ASSERT_NO_FATAL_FAILURE(add_account("1100", "Receivables"));
  ASSERT_NO_FATAL_FAILURE(add_account("2100", "Payables"));
  ASSERT_NO_FATAL_FAILURE(add_account("1200", "Inventory"));
  ASSERT_NO_FATAL_FAILURE(add_account("5000", "Other"));
  ASSERT_NO_FATAL_FAILURE(leave("Account number  :"));
  ASSERT_NO_FATAL_FAILURE(open_entry("t", " Interface"));
  term->send("i");
  ASSERT_TRUE(term->wait_for_text("Departments kept by")) << term->screen_text();
  term->send("\r\r1100\r2100\r1200\r");
  for (int k = 5; k <= 10; ++k) term->send("5000\r");
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone("Departments kept by")) << term->screen_text();
  term->send("\x1b");   // the Tables submenu
  ASSERT_TRUE(term->wait_for_text_gone(" Interface")) << term->screen_text();

  // A customer: the terms and tax codes added with F8 where they are typed.
  ASSERT_NO_FATAL_FAILURE(open_entry("c", "Customer number :"));
  term->send("C100\rAcme Retail\r");
  for (int i = 0; i < 11; ++i) term->send("\r");     // to the terms
  term->send("NET30");
  term->send(kF8);
  ASSERT_TRUE(term->wait_for_text("Discount days")) << term->screen_text();
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone("Discount days")) << term->screen_text();
  term->send("\r");                                  // the code is in the field: on to the tax
  term->send("T1");
  term->send(kF8);
  ASSERT_TRUE(term->wait_for_text("Tax account 1")) << term->screen_text();
  term->send("\r\r5000\r5000");
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone("Tax account 1")) << term->screen_text();
  // Shift-F5 saves the customer and opens its contacts: two, the second
  // the default one.
  term->send(kShiftF5);
  ASSERT_TRUE(term->wait_for_text("Contacts")) << term->screen_text();
  for (const char* contact : {"Ann Able", "Bob Baker"}) {
    term->send(kF8);
    ASSERT_TRUE(term->wait_for_text("Postal code   :")) << term->screen_text();
    term->send(std::string(contact) + "\r\rSpringfield");
    for (int i = 0; i < 8; ++i) term->send("\r");
    if (std::string(contact) == "Bob Baker") term->send("Y");
    term->send(kF10);
    ASSERT_TRUE(term->wait_for_text_gone("Postal code   :")) << term->screen_text();
    ASSERT_TRUE(term->wait_for_text(contact)) << term->screen_text();
  }
  leave("Bob Baker");
  // F7: an opening invoice of 250.00.
  term->send(kF7);
  ASSERT_TRUE(term->wait_for_text("Document    T  Date")) << term->screen_text();
  term->send("INV1\r\r\r250\r\r\r\r");
  ASSERT_TRUE(term->wait_for_text("250.00")) << term->screen_text();
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone("Document    T  Date")) << term->screen_text();
  EXPECT_TRUE(row_shows("Balance       :", "250.00")) << term->screen_text();
  ASSERT_NO_FATAL_FAILURE(leave("Customer number :"));

  // Products: a stock set up as 3 packs and 5 units of 12, and an
  // assembly of two components.
  ASSERT_NO_FATAL_FAILURE(open_entry("p", "Item number     :"));
  ASSERT_NO_FATAL_FAILURE(add_product("PAPER", "Copy paper", "12"));
  ASSERT_NO_FATAL_FAILURE(add_product("STAPLER", "Stapler", "1"));
  ASSERT_NO_FATAL_FAILURE(add_product("KIT", "Office kit", "1"));
  term->send("PAPER\r");
  ASSERT_TRUE(term->wait_for_text("Copy paper")) << term->screen_text();
  term->send(kF7);
  ASSERT_TRUE(term->wait_for_text("Quantity    :")) << term->screen_text();
  term->send("3.5\r120");
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone("Quantity    :")) << term->screen_text();
  EXPECT_TRUE(row_shows("On hand       :", "3.5")) << term->screen_text();
  EXPECT_TRUE(row_shows("Stock value     :", "120.00")) << term->screen_text();
  term->send(kCtrlBackspace);
  term->send("KIT\r");
  ASSERT_TRUE(term->wait_for_text("Office kit")) << term->screen_text();
  term->send(kShiftF5);
  ASSERT_TRUE(term->wait_for_text("Item number     Description")) << term->screen_text();
  term->send("PAPER\r1.0\rSTAPLER\r1\r");
  ASSERT_TRUE(term->wait_until([&] { return row_shows("STAPLER", "Stapler"); })) << term->screen_text();
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text_gone("Item number     Description")) << term->screen_text();
  ASSERT_NO_FATAL_FAILURE(leave("Item number     :"));

  // PerioDic > Inventory > Assembly Adjustment: a second stapler in every
  // assembly (the kit holds one: the confirmation, Yes).
  term->send("\x1b" "d");
  ASSERT_TRUE(term->wait_for_text(" Inventory")) << term->screen_text();
  term->send("i");
  ASSERT_TRUE(term->wait_for_text(" Assembly Adjustment")) << term->screen_text();
  term->send("a");
  ASSERT_TRUE(term->wait_for_text("Replacement :")) << term->screen_text();
  term->send("STAPLER\r\r\r\r2");
  term->send(kF10);
  ASSERT_TRUE(term->wait_for_text("with another quantity")) << term->screen_text();
  term->send("y");
  ASSERT_TRUE(term->wait_for_text_gone("with another quantity")) << term->screen_text();
  ASSERT_NO_FATAL_FAILURE(leave("Replacement :"));
  term->send("\x1b");
  ASSERT_TRUE(term->wait_for_text_gone(" Assembly Adjustment")) << term->screen_text();

  // The kit's components: the paper in packs and units, two staplers.
  ASSERT_NO_FATAL_FAILURE(open_entry("p", "Item number     :"));
  term->send("KIT\r");
  ASSERT_TRUE(term->wait_for_text("Office kit")) << term->screen_text();
  term->send(kShiftF5);
  ASSERT_TRUE(term->wait_for_text("Item number     Description")) << term->screen_text();
  EXPECT_TRUE(row_shows("PAPER", "1.0")) << term->screen_text();
  EXPECT_TRUE(row_shows("STAPLER", " 2")) << term->screen_text();
  ASSERT_NO_FATAL_FAILURE(leave("Item number     Description"));
  ASSERT_NO_FATAL_FAILURE(leave("Item number     :"));
  ASSERT_NO_FATAL_FAILURE(exit_shell());
}

}  // namespace
