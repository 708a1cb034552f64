// The setup of a product's stock (product_setup.h).
#include "modules/masters/product_setup.h"

#include <cmath>

#include "lib/recmgr.h"
#include "modules/masters/components.h"

// Books a product's opening stock value in the ledger and adds the quantity and value to the
// product record, all in one transaction. The ledger entry comes first, then the product is read
// under a lock and rewritten; any failure returns before the commit.
ledger::Outcome post_product_setup(ledger::SetupFiles& files, int product_handle, std::string_view item,
                                   std::string_view stock_account, double quantity, double value,
                                   Date date, int period) {
  using P = rec::Prod;
  Transaction txn;
  if (int status = txn.begin(); status != 0) return ledger::failed(status);
  // The entry carries the sign as its side: a value of -250 is posted as 'C' 250, zero or more as
  // 'D'.
  if (ledger::Outcome o = ledger::post_setup_pair(files, stock_account, value >= 0 ? 'D' : 'C',
                                                  std::fabs(value), ledger::kProductSetup, date, period);
      !o.ok())
    return o;
  bom::ProductRecord r{};
  int status = bom::read_product(product_handle, item, r,
                                 kOpGetEqual + lock_bias_for(product_handle, kBiasSingleNoWait));
  if (status != 0) return ledger::failed(status);
  // Added with their signs to the figures just read under the lock: 10 on hand and a quantity of
  // -3 give 7.
  P::dOnHand.set(r, P::dOnHand.get(r) + quantity);
  P::dStock1.set(r, P::dStock1.get(r) + value);
  char key[P::caItemNo.width];
  bom::item_key(item, key);
  if ((status = write_record(int(r.size()), r.data(), key, product_handle, kOpUpdate)) != 0)
    return ledger::failed(status);
  if ((status = txn.commit()) != 0) return ledger::failed(status);
  return {};
}
