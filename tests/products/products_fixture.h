// The company of the product tests: the master-file company with an
// inventory account (interface account 4), a cost account (5), and helpers
// that put products and components straight into the files.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "modules/masters/components.h"
#include "modules/masters/products.h"
#include "platform/keys_bios.h"
#include "tests/support/master_company.h"

namespace producttest {

using P = rec::Prod;
namespace key = plat::key;

class Company : public mastertest::Company {
 protected:
  void SetUp() override {
    mastertest::Company::SetUp();
    if (HasFatalFailure()) return;
    add_account("1200", 1, "", chart::kAsset);
    add_account("5000", 1, "", chart::kExpense);
    RecordFile general;
    ASSERT_EQ(general.open(kFileGnrl, kGeneralLongestRecord), 0);
    InterfaceRecord r{};
    ASSERT_EQ(get_setting_record(kKindInterface, r.data(), kInterfaceLength, general.handle()), 0);
    set_interface_account(r, 4, "1200");
    set_interface_account(r, 5, "5000");
    ASSERT_EQ(write_setting_record(kKindInterface, r.data(), kInterfaceLength, general.handle()), 0);
    ASSERT_EQ(products_.open(kFileProd, int(P::kLength)), 0);
    ASSERT_EQ(components_.open(kFileAssm, int(rec::Assm::kLength)), 0);
  }
  void TearDown() override {
    products_.close();
    components_.close();
    mastertest::Company::TearDown();
  }

  // A product straight into the file.
  void add_product(std::string_view item, int pack = 1, char type = 'P', double on_hand = 0) {
    bom::ProductRecord r = new_product_record();
    P::caItemNo.set(r, item);
    P::caDesc.set(r, "Item " + std::string(item));
    P::cType.set(r, uint8_t(type));
    P::iPackSize.set(r, int16_t(pack));
    P::iFactor.set(r, 1);
    P::dOnHand.set(r, on_hand);
    char k[15];
    bom::item_key(item, k);
    ASSERT_EQ(products_.write(kOpInsert, r, k), 0) << item;
  }
  bom::ProductRecord product(std::string_view item) {
    bom::ProductRecord r{};
    EXPECT_EQ(bom::read_product(products_.handle(), item, r), 0) << item;
    return r;
  }
  bool product_exists(std::string_view item) {
    bom::ProductRecord r{};
    return bom::read_product(products_.handle(), item, r) == 0;
  }
  // A bill of materials straight into the file (mark included).
  void add_components(std::string_view assembly, std::vector<bom::Line> lines) {
    ASSERT_TRUE(bom::save_components(products_.handle(), components_.handle(), assembly, lines).ok())
        << assembly;
  }
  // "item quantity" of every component record of the assembly, in order,
  // with the sequence numbers checked to rise (a save numbers them 0, 1,
  // 2, ...; an assembly adjustment may leave gaps).
  std::vector<std::string> components(std::string_view assembly) {
    std::vector<bom::ComponentRecord> records;
    EXPECT_EQ(bom::read_components(components_.handle(), assembly, records), 0);
    std::vector<std::string> out;
    for (size_t i = 0; i < records.size(); ++i) {
      if (i > 0) EXPECT_GT(rec::Assm::iSeqNo.get(records[i]), rec::Assm::iSeqNo.get(records[i - 1]));
      char q[32];
      std::snprintf(q, sizeof q, "%g", rec::Assm::dQty.get(records[i]));
      out.push_back(rec::Assm::caCompNo.get(records[i]) + " " + q);
    }
    return out;
  }

  // ---- The screens
  static void open_number(std::string_view number) {
    type(number);
    keys({key::kEnter});
  }
  // Enter over `count` fields.
  static void skip(int count) {
    for (int i = 0; i < count; ++i) keys({key::kEnter});
  }
  static void clear_field() { keys({key::kCtrlBackspace}); }

  RecordFile products_, components_;
};

}  // namespace producttest
