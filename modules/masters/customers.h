// Edit > Customers and Edit > Vendors: one maintenance screen for both
// files (Tlv4Cust.db, Tlv4Vend.db), on the maintenance pattern
// (maintenance.h), told apart by a Party value: the record layout, the
// screen, a few messages and the sign rules of the setup. From the screen:
// the lookups of the terms, tax and statement-message codes, the contacts
// (Shift-F5), the statistics counters (Shift-F3) and the balance setup
// (F7) that brings in the open invoices and memos of a new company
// (opening.h).
#pragma once
#include <cstdint>
#include <span>

#include "generated/records.h"
#include "modules/masters/accounts.h"

enum class Party { kCustomer, kVendor };

using CustomerRecord = rec::Cust::Bytes;
using VendorRecord = rec::Vend::Bytes;

// The menu entries: one record after another until Esc. 29004.
int edit_customers();
int edit_vendors();

// The screen on a caller's record (a lookup's F8 or F9, another screen):
// no delete, setup or statistics; it closes after one save. True when the
// record was saved; it then holds it as stored.
bool customer_maintenance(CustomerRecord& record);
bool vendor_maintenance(VendorRecord& record);

// New records: zero, account kind 'O' (customers also class ' ').
CustomerRecord new_customer_record();
VendorRecord new_vendor_record();

// The lookups over the open file: the number and caName, in name order
// when the Interface record asks for it (byte 200 above 1). With
// add_and_change F8 and F9 open maintenance. True when a record was
// chosen (copied into `chosen`).
bool customer_lookup(CustomerRecord& chosen, int customer_handle, LookupPlace place,
                     bool add_and_change);
bool vendor_lookup(VendorRecord& chosen, int vendor_handle, LookupPlace place,
                   bool add_and_change);
