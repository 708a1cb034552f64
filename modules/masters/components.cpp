// Bills of materials (components.h).
#include "modules/masters/components.h"

#include <cstring>
#include <set>

#include "lib/general.h"
#include "lib/recmgr.h"

namespace bom {

namespace {

using P = rec::Prod;
using C = rec::Assm;

// Reads on a handle with a key other than the current one: the key is
// selected for the read and put back afterwards.
class KeyChoice {
 public:
  // Saves the handle's current key before selecting the new one; in the opposite order before_
  // would hold the new key and the destructor would restore nothing.
  KeyChoice(int handle, int key) : handle_(handle) {
    int bias = 0;
    key_and_bias(handle, before_, bias);
    select_key(handle, key, -1);
  }
  ~KeyChoice() { select_key(handle_, before_, -1); }
  // A copy would put the key back a second time, possibly in the middle of another read.
  KeyChoice(const KeyChoice&) = delete;
  KeyChoice& operator=(const KeyChoice&) = delete;

 private:
  int handle_;
  int before_ = 0;
};

// Ignores trailing blanks on both sides, so a padded field matches an unpadded argument: "A1   "
// equals "A1".
bool same_item(std::string_view stored, std::string_view item) {
  return without_trailing_blanks(stored) == without_trailing_blanks(item);
}

}  // namespace

bool item_key(std::string_view item, char key[P::caItemNo.width]) {
  return put_text(reinterpret_cast<uint8_t*>(key), P::caItemNo.width, without_trailing_blanks(item));
}

// Lays out the assembly number at its full field width, followed directly by the 16-bit sequence
// number.
void component_key(std::string_view assembly, int sequence, uint8_t key[17]) {
  put_text(key, C::caAssmNo.width, without_trailing_blanks(assembly));
  put_i16(key + C::caAssmNo.width, int16_t(sequence));
}

// An item that cannot be put into the key gives kStatusKeyNotFound without a read. The caller's op
// goes through unchanged, so it may carry a lock or position bias.
int read_product(int product_handle, std::string_view item, ProductRecord& product, int op) {
  char key[P::caItemNo.width];
  if (!item_key(item, key)) return kStatusKeyNotFound;
  return read_record(int(product.size()), product.data(), key, product_handle, op);
}

// Never returns less than 1, so callers can divide by it: a stored 0 or -3 gives 1, a stored 12
// gives 12.
int pack_size(const ProductRecord& product) {
  int k = P::iPackSize.get(product);
  return k < 1 ? 1 : k;
}

bool is_stock_product(const ProductRecord& product) { return P::cType.get(product) == 'P'; }

// Starts at the first key not below (assembly, 0) and reads on until another assembly's record or
// the end of the file, so lines arrive in sequence order. An assembly without lines gives an empty
// vector and status 0. On another error the vector keeps what was read so far.
int read_components(int component_handle, std::string_view assembly,
                    std::vector<ComponentRecord>& components) {
  components.clear();
  KeyChoice choice(component_handle, kComponentKey);
  uint8_t key[kKeyBufferLength] = {};
  component_key(assembly, 0, key);
  ComponentRecord r{};
  int status = read_record(int(r.size()), r.data(), key, component_handle, kOpGetGreaterOrEqual);
  for (; status == 0 && same_item(C::caAssmNo.get(r), assembly);
       status = read_record(int(r.size()), r.data(), key, component_handle, kOpGetNext))
    components.push_back(r);
  return status == 0 || status == kStatusEndOfFile || status == kStatusKeyNotFound ? 0 : status;
}

int has_components(int component_handle, std::string_view item, bool& has) {
  has = false;
  KeyChoice choice(component_handle, kComponentKey);
  uint8_t key[kKeyBufferLength] = {};
  component_key(item, 0, key);   // sequence numbers start at 0
  ComponentRecord r{};
  int status = read_record(int(r.size()), r.data(), key, component_handle, kOpGetGreaterOrEqual);
  // The read may land on the next assembly's first line: with no lines for "A", it can return one
  // of "B", so the number has to be compared.
  if (status == 0) has = same_item(C::caAssmNo.get(r), item);
  return status == 0 || status == kStatusEndOfFile || status == kStatusKeyNotFound ? 0 : status;
}

// One matching record answers the question, so nothing is read beyond the first. An item that does
// not fit the key counts as unused, with status 0.
int used_as_component(int component_handle, std::string_view item, bool& used) {
  used = false;
  KeyChoice choice(component_handle, kUsedInKey);
  char key[kKeyBufferLength] = {};
  if (!item_key(item, key)) return 0;
  ComponentRecord r{};
  int status = read_record(int(r.size()), r.data(), key, component_handle, kOpGetEqual);
  used = status == 0;
  return status == 0 || status == kStatusKeyNotFound || status == kStatusEndOfFile ? 0 : status;
}

int closes_cycle(int component_handle, std::string_view assembly, std::string_view component,
                 bool& cycle) {
  cycle = false;
  std::string target = without_trailing_blanks(assembly);
  // Down from the component through every assembly below it; each product
  // is looked at once, so a damaged file that holds a cycle still ends.
  std::vector<std::string> pending{without_trailing_blanks(component)};
  std::set<std::string> seen;
  std::vector<ComponentRecord> below;
  while (!pending.empty()) {
    std::string item = pending.back();
    pending.pop_back();
    // Tested before anything is read, so an assembly listed as its own component is caught in the
    // first round. If A is to get B, and B contains C, which contains A, the walk goes B, C, A and
    // reports a cycle.
    if (item == target) {
      cycle = true;
      return 0;
    }
    if (!seen.insert(item).second) continue;
    if (int status = read_components(component_handle, item, below); status != 0) return status;
    for (const ComponentRecord& r : below) pending.push_back(C::caCompNo.get(r));
  }
  return 0;
}

// Replaces the whole bill of the assembly in one transaction. failed_line gets an index only when
// a line itself is refused; file errors leave it at -1, even inside the loop over the lines.
ledger::Outcome save_components(int product_handle, int component_handle, std::string_view assembly,
                                const std::vector<Line>& lines, int* failed_line) {
  if (failed_line) *failed_line = -1;
  auto line_failed = [&](size_t index, int message) {
    if (failed_line) *failed_line = int(index);
    return ledger::failed(0, message);
  };
  Transaction txn(company_uses_transactions());
  if (int status = txn.begin(); status != 0) return ledger::failed(status);
  ProductRecord product{};
  int status = read_product(product_handle, assembly, product,
                            kOpGetEqual + lock_bias_for(product_handle, kBiasSingleNoWait));
  if (status != 0) return ledger::failed(status);

  std::vector<ComponentRecord> old;
  if ((status = read_components(component_handle, assembly, old)) != 0) return ledger::failed(status);
  // The old lines go first because the new ones are numbered from 0 again and would reuse their
  // keys.
  for (ComponentRecord& r : old) {
    uint8_t key[kKeyBufferLength] = {};
    component_key(assembly, C::iSeqNo.get(r), key);
    // The delete works on the record just read, so each line is fetched again by its full key;
    // read_components has already moved past them all.
    if ((status = read_record(int(r.size()), r.data(), key, component_handle, kOpGetEqual)) != 0 ||
        (status = write_record(int(r.size()), r.data(), key, component_handle, kOpDelete)) != 0)
      return ledger::failed(status);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    ProductRecord part{};
    // kKeepPosition is there so that looking up the parts leaves the assembly's product as the
    // current record for the update at the end.
    status = read_product(product_handle, lines[i].item, part, kOpGetEqual + kKeepPosition);
    if (status == kStatusKeyNotFound) return line_failed(i, kMsgNotFound);
    if (status != 0) return ledger::failed(status);
    if (!is_stock_product(part)) return line_failed(i, kMsgNotStock);
    bool cycle = false;
    // Runs for each line before its insert, so the walk also sees the lines already inserted in
    // this transaction.
    if ((status = closes_cycle(component_handle, assembly, lines[i].item, cycle)) != 0)
      return ledger::failed(status);
    if (cycle) return line_failed(i, kMsgOwnComponent);
    ComponentRecord r{};
    C::caAssmNo.set(r, without_trailing_blanks(assembly));
    // The sequence number is the index in lines: three lines get 0, 1 and 2, which is the start
    // value the reads count on.
    C::iSeqNo.set(r, int16_t(i));
    C::caCompNo.set(r, without_trailing_blanks(lines[i].item));
    C::dQty.set(r, lines[i].quantity);
    uint8_t key[kKeyBufferLength] = {};
    if ((status = write_record(int(r.size()), r.data(), key, component_handle, kOpInsert)) != 0)
      return ledger::failed(status);
  }
  // Saving an empty list removes the bill and clears the flag, so it follows the stored lines.
  P::cAssembly.set(product, lines.empty() ? 'N' : 'Y');
  char key[P::caItemNo.width];
  item_key(assembly, key);
  if ((status = write_record(int(product.size()), product.data(), key, product_handle, kOpUpdate)) != 0)
    return ledger::failed(status);
  // Every failure above returns before this commit.
  if ((status = txn.commit()) != 0) return ledger::failed(status);
  return {};
}

}  // namespace bom
