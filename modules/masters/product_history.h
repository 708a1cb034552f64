// The history window of the product and service screens (Shift-F3): the
// five counter rows of a product, five elements each (quantities in packs
// and units, amounts and counts), and a margin worked out from them. F10
// writes the counters that were changed back onto the record as stored.
#pragma once
#include <string_view>

void product_history_window(int product_handle, std::string_view item, bool service);
