// The setup of a product's stock: the quantity and value on hand that a
// new company brings in, booked as a setup entry of the value on the
// inventory account against "D" (ledger.h) and added to the product's
// quantity on hand and first stock value, all in one transaction.
//
// Data layer only: nothing here shows a screen.
#pragma once
#include <string_view>

#include "lib/dates.h"
#include "modules/masters/ledger.h"

// The entry (side 'D' on `stock_account` for a value at or above zero,
// 'C' below) and the product read again with a lock, only its quantity on
// hand and first stock value raised, in one record-manager transaction:
// all of it or nothing. The caller checked the period (`period`) and
// opened `files`.
ledger::Outcome post_product_setup(ledger::SetupFiles& files, int product_handle, std::string_view item,
                                   std::string_view stock_account, double quantity, double value,
                                   Date date, int period);
