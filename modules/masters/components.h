// Bills of materials: the component records of Tlv4Assm.db (key 0 the
// assembly's item number and the sequence number, an integer segment, so
// that an assembly's components are read in sequence order; key 1 the
// component's item number) and the product records they name.
//
// Data layer only: nothing here shows a screen. The components window of
// Edit > Products and PerioDic > Inventory > Assembly Adjustment stand on
// it.
//
// Invariants:
// 1. No bill of materials holds a cycle: a product is never a component of
//    itself, directly or through the assemblies below it.
// 2. A product's assembly mark is 'Y' exactly when it has component
//    records; the components and the mark change in one transaction.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "generated/records.h"
#include "modules/masters/ledger.h"

namespace bom {

using ProductRecord = rec::Prod::Bytes;
using ComponentRecord = rec::Assm::Bytes;

constexpr int kComponentKey = 0;        // assembly + sequence
constexpr int kUsedInKey = 1;           // component

// Messages of the rules.
constexpr int kMsgOwnComponent = Res(709);   // an assembly in its own bill of materials
constexpr int kMsgNotFound = Res(648);
constexpr int kMsgNotStock = Res(1020);

// An item number as key 0 of Tlv4Prod.db and key 1 of Tlv4Assm.db hold it:
// blank-padded to 14 characters and the zero. False when it is longer.
bool item_key(std::string_view item, char key[rec::Prod::caItemNo.width]);
// Key 0 of Tlv4Assm.db: the assembly's item and a sequence number.
void component_key(std::string_view assembly, int sequence, uint8_t key[17]);

// A product read with Get Equal (op, with any lock bias): the status.
int read_product(int product_handle, std::string_view item, ProductRecord& product,
                 int op = kOpGetEqual);
// The pack size a product's quantities are shown with (1 when below 1).
int pack_size(const ProductRecord& product);
// Whether the type byte says a stock product ('P').
bool is_stock_product(const ProductRecord& product);

// The component records of an assembly in sequence order: 0 or the status
// of a failed read.
int read_components(int component_handle, std::string_view assembly,
                    std::vector<ComponentRecord>& components);
// Whether the item has component records (is an assembly) or is named as a
// component of another product: 0 (with the answer) or the read's status.
int has_components(int component_handle, std::string_view item, bool& has);
int used_as_component(int component_handle, std::string_view item, bool& used);

// Whether making `component` a component of `assembly` would close a
// cycle: `component` is `assembly`, or `assembly` is found below
// `component` in the bills of materials. 0 (with the answer) or a status.
int closes_cycle(int component_handle, std::string_view assembly, std::string_view component,
                 bool& cycle);

// One line of a bill of materials to save.
struct Line {
  std::string item;
  double quantity = 0;
};

// Replaces the bill of materials of `assembly` in one transaction (when
// the company's switch is on): the product read again with a lock, every
// component record of it deleted, one inserted for each line in order
// (sequence numbers 0, 1, 2, ...), the assembly mark 'Y' (or 'N' for no
// lines) written on the fresh product. Each line is checked again inside
// the transaction (no cycle: kMsgOwnComponent; the component still a stock
// product). On any failure nothing changes; `failed_line` receives the
// index of the line that failed a check, else -1.
ledger::Outcome save_components(int product_handle, int component_handle, std::string_view assembly,
                                const std::vector<Line>& lines, int* failed_line = nullptr);

}  // namespace bom
