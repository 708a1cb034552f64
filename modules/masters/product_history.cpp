// The history window of the product and service screens (product_history.h).
#include "modules/masters/product_history.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/masters/components.h"
#include "modules/masters/quantity.h"

namespace {

using P = rec::Prod;

constexpr int kProductScreen = Res(339), kServiceScreen = Res(340), kKeys = Res(1555);
constexpr int kRows = 5, kElements = 5;
constexpr int kFirstRow = 3, kFirstColumn = 16, kColumnWidth = 12;
constexpr rec::Repeated<rec::Long<P::kLength>, kElements> kCounterRows[kRows] = {
    P::lHist1, P::lHist2, P::lHist3, P::lHist4, P::lHist5};
// Rows 1 and 2 count quantities (in packs and units), 3 and 4 amounts in
// whole units, 5 transactions.
constexpr const char* kRowFormats[kRows] = {qty::kQuantityField, qty::kQuantityField, "%8ld", "%8ld", "%7ld"};
constexpr int kMarginRow = kFirstRow + kRows;

// The 25 cells take 'A' to 'Y' row by row, so row 1, element 2 is 'A' + 7 = 'H'. The margins use
// 'a' to 'e' and can't collide with them.
char cell_id(int row, int element) { return char('A' + row * kElements + element); }
// Cells end at the right edge of their column, under its heading.
uint8_t cell_column(int element, const char* format) {
  // With a format 8 wide, element 0 starts at 16 + 12 - 8 = 20 and a 7-wide one at 21, so both end
  // at the same edge.
  return uint8_t(kFirstColumn + (element + 1) * kColumnWidth - display_width(format));
}
char margin_id(int element) { return char('a' + element); }

// Shows the counters of one product record as editable cells over a row of computed margins.
// fill() writes the record's values into the cells, cell_key() recomputes the margins as cells are
// edited, and save() compares the cells with the record to find what to write. The record is held
// by reference and never changed here, since it is the baseline of that comparison; the caller
// must keep it alive while the window runs.
class HistoryWindow : public FormScreen {
 public:
  HistoryWindow(int products, const bom::ProductRecord& product, bool service)
      : products_(products), product_(product), service_(service), pack_(bom::pack_size(product)) {
    // Counts on through both loops: 25 cells, then 5 margins. The array has one element more,
    // which stays zeroed; edit() gets only the pointer, no length.
    size_t n = 0;
    for (int row = 0; row < kRows; ++row)
      for (int e = 0; e < kElements; ++e)
        fields_[n++] = {.id = cell_id(row, e), .order = uint8_t(1 + row * kElements + e),
                        .format = kRowFormats[row], .row = uint8_t(kFirstRow + row),
                        .column = cell_column(e, kRowFormats[row]), .help = HelpTopic(1579),
                        .key_handler = [this, row](Form* f) { return cell_key(*f, row); }};
    for (int e = 0; e < kElements; ++e)
      fields_[n++] = {.id = margin_id(e), .order = uint8_t(100 + e), .format = "%7.2f",
                      .row = uint8_t(kMarginRow), .column = cell_column(e, "%7.2f"),
                      .display_only = 1};
    form_.clear_values = 0;
    form_.show_values = 1;
    form_.setup = [this](Form*) { return fill(); };
  }

  void run() {
    if (open(3, 0, 16, 79, service_ ? kServiceScreen : kProductScreen) != 0) return;
    write_in_window(*window_, P::caItemNo.get(product_) + "  " + P::caDesc.get(product_), 1, 2,
                    window_->interior_attr);
    load_keys(kKeys);
    on_key(kKeyF10, [this](const KeyContext& c) { return save(*c.form); });
    edit(fields_.data(), cell_id(0, 0));
  }

 private:
  // Also the yardstick of save(): a cell counts as changed when its text differs from this one, so
  // display and comparison must go on using the same formatting.
  std::string shown(int row, int element) const {
    int32_t v = kCounterRows[row][size_t(element)].get(product_);
    return row < 2 ? qty::quantity_text(v, pack_) : std::to_string(v);
  }

  // A cell's typed value, or nothing when it is not a number of its row.
  std::optional<int32_t> typed(int row, int element) {
    std::string t = text(cell_id(row, element));
    if (row < 2) {
      std::optional<double> q = qty::text_to_quantity(pack_, t);
      // Checked before the rounding, so that the result fits the 32-bit counter.
      if (!q || std::fabs(*q) > INT32_MAX) return std::nullopt;
      return int32_t(std::llround(*q));
    }
    return int32_t(std::strtol(t.c_str(), nullptr, 10));
  }

  // The margin is the share of row 3 left after row 4, in percent: 200 and 150 give (200 - 150) *
  // 100 / 200 = 25.00. It works from the typed cells, so it follows edits not yet saved.
  void show_margins() {
    for (int e = 0; e < kElements; ++e) {
      double sales = typed(2, e).value_or(0), cost = typed(3, e).value_or(0);
      set_text(margin_id(e), number_text(safe_divide((sales - cost) * 100.0, sales), 2));
    }
  }

  int fill() {
    for (int row = 0; row < kRows; ++row)
      for (int e = 0; e < kElements; ++e) set_text(cell_id(row, e), shown(row, e));
    show_margins();
    if (form_.head) show_all_fields(&form_);
    return kFormDefault;
  }

  int cell_key(Form& form, int row) {
    // Only the two quantity rows can be refused here; a refused cell leaves the margins as they
    // were.
    if (row < 2 && !qty::text_to_quantity(pack_, text(current_field_id(&form)))) {
      show_message(Res(1557), form.keys);
      return kFormRestart;
    }
    show_margins();
    show_display_fields(&form);
    return kFormNotHandled;
  }

  // F10: the cells that differ from what was shown, written onto the record
  // as stored now (another station's counts of the other cells stay).
  int save(Form& form) {
    // Every cell is converted before the record is locked, so a refused one returns with no lock
    // held and nothing written.
    std::array<std::optional<int32_t>, kRows * kElements> values;
    for (int row = 0; row < kRows; ++row)
      for (int e = 0; e < kElements; ++e) {
        values[size_t(row * kElements + e)] = typed(row, e);
        if (!values[size_t(row * kElements + e)]) {
          show_message(Res(1557), form.keys);
          set_current_field(&form, cell_id(row, e));
          return kFormStay;
        }
      }
    bom::ProductRecord r{};
    std::string item = P::caItemNo.get(product_);
    int status = bom::read_product(products_, item, r, kOpGetEqual + lock_bias_for(products_, kBiasSingleNoWait));
    if (status == 0) {
      // The fresh record r takes only the edited cells. If a counter shown as 10 has meanwhile
      // become 12, an untouched cell leaves 12, while a typed 15 replaces it.
      for (int row = 0; row < kRows; ++row)
        for (int e = 0; e < kElements; ++e)
          if (text(cell_id(row, e)) != shown(row, e))
            kCounterRows[row][size_t(e)].set(r, *values[size_t(row * kElements + e)]);
      char key[P::caItemNo.width];
      bom::item_key(item, key);
      status = write_record(int(r.size()), r.data(), key, products_, kOpUpdate);
      // Reached only when the read took the lock but the update failed; a failed read skips this
      // block.
      if (status != 0) unlock(nullptr, products_, kUnlockSingle);
    }
    if (status != 0) {
      show_file_status(status);
      return kFormStay;
    }
    return kFormLeave;
  }

  int products_;
  const bom::ProductRecord& product_;
  bool service_;
  int pack_;
  std::array<FieldDef, kRows * kElements + kElements + 1> fields_{};
};

}  // namespace

void product_history_window(int product_handle, std::string_view item, bool service) {
  // Lives until run() returns, as the window refers to it instead of copying it.
  bom::ProductRecord product{};
  if (int status = bom::read_product(product_handle, item, product); status != 0) {
    show_file_status(status);
    return;
  }
  HistoryWindow(product_handle, product, service).run();
}
