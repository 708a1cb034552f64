// The components window of the product screen (Shift-F5): the bill of
// materials of one assembly as a scrolling list of lines (component item,
// its description, the quantity in packs and units of the component).
// F10 saves the list, F6 removes the whole bill of materials, Esc leaves
// without changes; the product stays locked while the window is open.
#pragma once
#include <string_view>

// Runs the window for the product `assembly` (the product file and
// Tlv4Assm.db open). Nothing opens when the product cannot be locked or
// has assembly transactions that are not marked deleted (message 711).
void components_window(int product_handle, int component_handle, std::string_view assembly);
