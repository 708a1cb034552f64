// Quantities in packs and units (quantity.h).
#include "modules/masters/quantity.h"

#include <cmath>
#include <cstdlib>

#include "lib/format.h"

namespace qty {

namespace {

// An empty string passes, so "5.", ".5" and "" go on to the conversion with the missing part
// counting as 0.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int format_decimals(std::string_view format) {
  FieldFormat f;
  parse_format(format, f);
  return f.decimals;
}

}  // namespace

int pack_size_in_use(int stored) { return stored < 1 ? 1 : stored; }

std::string quantity_text(double quantity, int pack_size, std::string_view format) {
  int k = pack_size_in_use(pack_size);
  if (k == 1) {
    std::string text = number_text(quantity, format_decimals(format));
    // Trailing zeros go, and the point too when nothing is left behind it: "2.5000" becomes "2.5",
    // "3.0000" becomes "3".
    if (size_t point = text.find('.'); point != std::string::npos) {
      size_t last = text.find_last_not_of('0');
      text.erase(last == point ? point : last + 1);
    }
    // A tiny negative quantity can round to "-0", which is shown without its sign.
    return text == "-0" ? "0" : text;
  }
  // Single units are whole with a pack size above 1.
  long long units = std::llround(std::fabs(quantity));
  std::string text = std::to_string(units / k) + "." + std::to_string(units % k);
  // The sign goes in front of the whole text, so with pack size 12 a quantity of -30 reads "-2.6".
  // One that rounds to 0 units gets none.
  return quantity < 0 && units != 0 ? "-" + text : text;
}

std::string quantity_to_text(double quantity, int pack_size, std::string_view format) {
  std::string text = quantity_text(quantity, pack_size, format);
  size_t width = size_t(display_width(format));
  // Stars instead of a cut text, because a number with digits missing would be read as another
  // quantity.
  if (text.size() > width) return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

std::optional<double> text_to_quantity(int pack_size, std::string_view text, std::string_view format) {
  int k = pack_size_in_use(pack_size);
  std::string s = trim(text, 3);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
    // A sign alone is refused, although an empty text counts as 0.
    if (s.empty()) return std::nullopt;
  }
  size_t point = s.find('.');
  std::string packs = s.substr(0, point);
  std::string units = point == std::string::npos ? "" : s.substr(point + 1);
  if (!all_digits(packs) || !all_digits(units)) return std::nullopt;
  if (integer_digits(packs) > format_integer_digits(format)) return std::nullopt;
  double quantity = 0;
  if (k == 1) {
    if (int(units.size()) > format_decimals(format)) return std::nullopt;
    quantity = std::strtod((packs + "." + units).c_str(), nullptr);
  } else {
    if (integer_digits(units) > display_width(format)) return std::nullopt;
    // The units may exceed the pack size: with 12 to a pack "1.15" gives 27, which is shown again
    // as "2.3".
    quantity = std::strtod(("0" + packs).c_str(), nullptr) * k + std::strtod(("0" + units).c_str(), nullptr);
  }
  return negative && quantity != 0 ? -quantity : quantity;
}

}  // namespace qty
