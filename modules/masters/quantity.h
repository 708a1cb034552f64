// Quantities in packs and units. A product's quantities are stored in
// single units; the screens show and take them as whole packs, a point and
// the single units left over, with the product's pack size:
//
//   pack size 12:  46 units <-> "3.10"   41 <-> "3.5"   -7 <-> "-0.7"
//   pack size 1:   an ordinary decimal number, "2.5"
//
// The units after the point are a whole number written in full ("3.10" is
// ten units, never the same as "3.1"); only a pack size of 1 has fractional
// units. A stored pack size below 1 counts as 1, so neither way divides by
// zero.
//
// A quantity field is a right-aligned text field (kQuantityField): a
// decimal-number field would take "3.10" for 3.1 and drop the zero.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qty {

// The display format of quantities (dictionary and screens): its width
// and decimals bound the text.
inline constexpr const char* kQuantityFormat = "%11.4fF";
// The field format of a quantity on a form.
inline constexpr const char* kQuantityField = "%12s";

// The pack size the notation uses: the stored one, or 1 when below 1.
int pack_size_in_use(int stored);

// The quantity as the notation writes it, right-aligned to the format's
// display width ('*' in every place when it does not fit).
std::string quantity_to_text(double quantity, int pack_size, std::string_view format = kQuantityFormat);
// The same without the alignment blanks.
std::string quantity_text(double quantity, int pack_size, std::string_view format = kQuantityFormat);

// A typed quantity: an optional sign, the packs, and after a point the
// single units (blanks around it allowed; an empty text is 0). Nothing
// when the text is not a quantity: other characters, more integer digits
// than the format allows, or (pack size 1) more decimals than it allows.
std::optional<double> text_to_quantity(int pack_size, std::string_view text,
                                       std::string_view format = kQuantityFormat);

}  // namespace qty
