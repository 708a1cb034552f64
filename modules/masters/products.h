// Edit > Products and Edit > Services: the products and services of
// Tlv4Prod.db (one file, told apart by the type byte: 'P' stock product,
// 'N' non-stock product, 'S' service), on the maintenance pattern
// (maintenance.h). The product screen also brings in the quantity and
// value on hand (a setup entry against "D", ledger.h), keeps the history
// counters and edits the components of an assembly (components.h).
// Quantities are shown and typed in packs and units (quantity.h).
#pragma once
#include "modules/masters/accounts.h"
#include "modules/masters/components.h"

// The menu entries: one product (service) after another until Esc. 29004.
int edit_products();
int edit_services();

// The screens on a caller's record (a lookup's F8 or F9): they close after
// one save. True when the record was saved; it then holds it as stored.
bool product_maintenance(bom::ProductRecord& record);
bool service_maintenance(bom::ProductRecord& record);

// A new product record: zero with type 'P', assembly 'N' and flag 'Y'.
bom::ProductRecord new_product_record();

// The product lookup over the open product file: the columns caItemNo,
// caDesc and cType, in description order when the Interface record asks
// for it. With add_and_change F8 and F9 open product maintenance. True
// when a record was chosen (copied into `chosen`).
bool product_lookup(bom::ProductRecord& chosen, int product_handle, LookupPlace place,
                    bool add_and_change);
// The same for the services screen (F8 and F9 open service maintenance).
bool service_lookup(bom::ProductRecord& chosen, int product_handle, LookupPlace place,
                    bool add_and_change);
