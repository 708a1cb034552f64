// Edit > Customers and Edit > Vendors (customers.h): the records and the
// lookups.
#include "modules/masters/customers.h"

#include <algorithm>

#include "lib/general.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "modules/masters/master_lookup.h"

CustomerRecord new_customer_record() {
  CustomerRecord r{};
  rec::Cust::cAcctKind.set(r, 'O');
  rec::Cust::cClass.set(r, ' ');
  return r;
}

VendorRecord new_vendor_record() {
  VendorRecord r{};
  rec::Vend::cAcctKind.set(r, 'O');
  return r;
}

namespace {

template <typename Record>
bool party_lookup(Record& chosen, int handle, LookupPlace place, bool add_and_change, int file,
                  int title, const char* number_column, Record (*fresh)(), bool (*maintain)(Record&)) {
  MasterLookup spec{.file_number = file, .handle = handle, .record = chosen, .title = title,
                    .help = HelpTopic(1580), .by_name = lookup_by_name(rec::Interface::cLookupCustVend),
                    .maintain = {}, .clear = {}};
  if (add_and_change && maintain) {
    spec.maintain = [maintain](std::span<uint8_t> r) {
      Record record{};
      std::copy(r.begin(), r.end(), record.begin());
      maintain(record);
    };
    spec.clear = [fresh](std::span<uint8_t> r) {
      Record record = fresh();
      std::copy(record.begin(), record.end(), r.begin());
    };
  }
  return master_lookup(spec, place, {number_column, "caName"});
}

}  // namespace

bool customer_lookup(CustomerRecord& chosen, int customer_handle, LookupPlace place, bool add_and_change) {
  return party_lookup(chosen, customer_handle, place, add_and_change, kFileCust, Res(1581), "caCustNo",
                      new_customer_record, static_cast<bool (*)(CustomerRecord&)>(nullptr));
}

bool vendor_lookup(VendorRecord& chosen, int vendor_handle, LookupPlace place, bool add_and_change) {
  return party_lookup(chosen, vendor_handle, place, add_and_change, kFileVend, Res(1582), "caVendNo",
                      new_vendor_record, static_cast<bool (*)(VendorRecord&)>(nullptr));
}
