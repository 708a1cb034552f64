// The components window (components_window.h).
#include "modules/masters/components_window.h"

#include <string>
#include <vector>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/lineform.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/masters/components.h"
#include "modules/masters/products.h"
#include "modules/masters/quantity.h"
#include "platform/video.h"

namespace {

using P = rec::Prod;

// Edits the bill of materials of one assembly as a list of lines and writes it back as a whole.
// components_window locks the product and turns away one with open assembly transactions, then
// runs ComponentsWindow, whose setup turns the stored component records into list lines. From
// there the work is done in memory: the field handlers check item and quantity, and line_handler
// moves values between a line's bytes and its fields. The file changes through
// bom::save_components, called from F10 and F6. The handlers share pack_, because quantity text is
// read and shown in the current component's pack size.
constexpr int kScreen = Res(342), kKeys = Res(274);
constexpr int kSaving = Res(128), kRemoving = Res(129);
constexpr int kFirstLineRow = 3, kVisibleLines = 10;
constexpr LookupPlace kLookupPlace{10, 26, 13, 52};

// One line of the list: the component, its description and pack size (as
// read when it was chosen) and the quantity in single units.
struct ComponentLine {
  // The fields follow one another without gaps: 0 + 15 = 15, 15 + 31 = 46, 46 + 8 = 54, 54 + 2 =
  // 56. Widening one moves the offsets after it and the length. This layout is for the list in
  // memory; list() converts it to bom::Line for saving.
  static constexpr size_t kLength = 56;
  using Bytes = std::array<uint8_t, kLength>;
  static constexpr rec::Text<kLength> caItem{0, 15};
  static constexpr rec::Text<kLength> caDesc{15, 31};
  static constexpr rec::Double<kLength> dQty{46};
  static constexpr rec::Short<kLength> iPack{54};
};
using L = ComponentLine;

// Whether the product has assembly transactions that are not marked
// deleted: 0 (with the answer) or a status.
int pending_assembly_transactions(std::string_view item, bool& pending) {
  pending = false;
  RecordFile headers;
  constexpr int kLength = 64, kItemAt = 6, kStatusAt = 21, kStatusWidth = 8;
  if (int status = headers.open(kFileAsTH, kLength); status != 0) return status;
  std::vector<uint8_t> r(kLength);
  char key[kKeyBufferLength] = {};
  bom::item_key(item, key);
  // Get Equal finds a header with this item number and Get Next goes on from it in key order, so
  // the headers of one item are met one after another.
  int status = headers.read(kOpGetEqual, r, key);
  for (; status == 0; status = headers.read(kOpGetNext, r, key)) {
    // The first header of another item ends the run. Both sides lose their trailing blanks because
    // the stored number is padded and the caller's need not be.
    if (without_trailing_blanks(text_at(r, kItemAt, P::caItemNo.width)) != without_trailing_blanks(item)) break;
    if (without_trailing_blanks(text_at(r, kStatusAt, kStatusWidth)) != "DELETED") {
      pending = true;
      return 0;
    }
  }
  // The break above leaves status 0. No header for the item, or the end of the file, is an answer
  // too, with pending still false.
  return status == 0 || status == kStatusKeyNotFound || status == kStatusEndOfFile ? 0 : status;
}

// The handlers capture `this` and assembly_ refers to the caller's record, so both must stay in
// place until run returns.
class ComponentsWindow : public FormScreen {
 public:
  ComponentsWindow(int products, int components, const bom::ProductRecord& assembly)
      : products_(products), components_(components), assembly_(assembly),
        number_(P::caItemNo.get(assembly)) {}

  void run() {
    if (open(7, 9, 21, 71, kScreen, 3) != 0) return;
    write_in_window(*window_, number_ + "  " + P::caDesc.get(assembly_), 1, 2, window_->interior_attr);
    load_keys(kKeys);
    on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(c.form); });
    on_key(kKeyShiftF6, [this](const KeyContext& c) { return remove_line_key(c.form); });
    on_key(kKeyF6, [this](const KeyContext&) { return remove_all_key(); });
    mark_key_entry(keys_, kKeyF6);
    on_key(kKeyF10, [this](const KeyContext&) { return save_key(); });
    form_.setup = [this](Form*) { return load(); };
    use_lines(line_fields_, kFirstLineRow, kVisibleLines, int(L::kLength));
    lines_.line_handler = [this](Form* l, std::span<uint8_t> r, int m, int c) { return line_handler(l, r, m, c); };
    // Entering a line takes over the pack size of its record. A new line has no node yet and
    // counts with 1 until item_key accepts a component.
    lines_.line_entry = [this](Form* l) {
      LineNode* n = current_line(l);
      pack_ = n ? qty::pack_size_in_use(L::iPack.get(rec::view<L::kLength>(n->record))) : 1;
      return kFormDefault;
    };
    lines_.line_exit = [this](Form* l) { return line_exit(*l); };
    edit(header_, 'S');
  }

 private:
  // The component records, read once when the form is built.
  int load() {
    // Should setup run again, a second pass would append the stored lines once more behind the
    // edited ones.
    if (loaded_) return kFormDefault;
    loaded_ = true;
    std::vector<bom::ComponentRecord> records;
    if (int status = bom::read_components(components_, number_, records); status != 0) show_file_status(status);
    for (const bom::ComponentRecord& c : records) {
      L::Bytes line{};
      std::string item = rec::Assm::caCompNo.get(c);
      bom::ProductRecord part{};
      int pack = 1;
      // A component whose product cannot be read still gets its line, with an empty description
      // and pack size 1, so that the user sees it and can remove it.
      if (bom::read_product(products_, item, part, kOpGetEqual + kKeepPosition) == 0) {
        L::caDesc.set(line, P::caDesc.get(part));
        pack = bom::pack_size(part);
      }
      L::caItem.set(line, item);
      L::dQty.set(line, rec::Assm::dQty.get(c));
      L::iPack.set(line, int16_t(pack));
      append_line(&lines_, line.data());
    }
    return kFormDefault;
  }

  int line_handler(Form* line, std::span<uint8_t> bytes, int mode_or_row, int code) {
    // One handler serves three calls: store the fields in the record, load the record into the
    // fields, and otherwise paint the record, with mode_or_row then being the window row.
    auto record = rec::view<L::kLength>(bytes);
    if (code == kLineRecordCode && mode_or_row == kLineStore) {
      L::caItem.set(record, trim(GetFldValue(line, 'i'), 3));
      L::caDesc.set(record, trim(GetFldValue(line, 'd'), 2));
      L::iPack.set(record, int16_t(pack_));
      // Text that does not convert is stored as 0, a quantity that save_key refuses.
      L::dQty.set(record, qty::text_to_quantity(pack_, GetFldValue(line, 'q')).value_or(0));
      return 0;
    }
    if (code == kLineRecordCode && mode_or_row == kLineLoad) {
      pack_ = qty::pack_size_in_use(L::iPack.get(record));
      SetFldValue(line, 'i', L::caItem.get(record).c_str());
      SetFldValue(line, 'd', L::caDesc.get(record).c_str());
      SetFldValue(line, 'q', qty::quantity_text(L::dQty.get(record), pack_).c_str());
      return 0;
    }
    // Painting takes the pack size from the record and not from pack_, because the painted row
    // need not be the current line.
    uint8_t attr = g_colour_set[kSlotDataField];
    display_field(line->window, L::caItem.get(record), mode_or_row, field_column(line, 'i'), attr, "%-14sC",
                  kEmptyBlank);
    display_field(line->window, L::caDesc.get(record), mode_or_row, field_column(line, 'd'), attr, "%-30s",
                  kEmptyBlank);
    display_field(line->window, qty::quantity_text(L::dQty.get(record), L::iPack.get(record)), mode_or_row,
                  field_column(line, 'q'), attr, qty::kQuantityField, kEmptyBlank);
    return 0;
  }

  // The message of the component rules for an item on the current line, or
  // 0 (the product is then in `part`).
  int item_refusal(std::string_view item, bom::ProductRecord& part) {
    // The rules run in this order: blank, cycle, product not found, not a stock product, already
    // on another line. The assembly's own number is therefore refused as a cycle before its
    // product is read. The cycle check sees the stored bills of materials, not the unsaved lines.
    if (item.empty()) return Res(627);
    bool cycle = false;
    if (int status = bom::closes_cycle(components_, number_, item, cycle); status != 0)
      return file_status_message(status);
    if (cycle) return bom::kMsgOwnComponent;
    int status = bom::read_product(products_, item, part, kOpGetEqual + kKeepPosition);
    if (status == kStatusKeyNotFound) return bom::kMsgNotFound;
    if (status != 0) return file_status_message(status);
    if (!bom::is_stock_product(part)) return bom::kMsgNotStock;
    // The current line is left out, or entering its own item again would count as a duplicate. On
    // a new line `here` is null and the item is compared with the whole list.
    LineNode* here = current_line(&lines_);
    for (LineNode* n = first_line(&lines_); n; n = n->next)
      if (n != here && L::caItem.get(rec::view<L::kLength>(n->record)) == item) return Res(710);
    return 0;
  }

  // The item field of a line, whatever key ends it: the rules, then the
  // description. A blank item ends an empty new line with PgUp, Home, Up,
  // Shift-Tab or F10.
  int item_key(Form& line) {
    std::string item = trim(GetFldValue(&line, 'i'), 3);
    int key = line.event_key;
    // A blank item on an existing line, or beside a typed quantity, does not get out this way;
    // item_refusal answers it with its message for a missing item.
    if (item.empty() && !current_line(&line) && is_blank(GetFldValue(&line, 'q')) &&
        (key == kKeyPgUp || key == kKeyHome || key == kKeyUp || key == kKeyShiftTab || key == kKeyF10))
      return kFormNotHandled;
    bom::ProductRecord part{};
    if (int message = item_refusal(item, part); message != 0) {
      show_message(message, line.keys);
      SetFldValue(&line, 'i', "");
      SetFldValue(&line, 'd', "");
      show_form_values(&line);
      show_display_fields(&line);
      return kFormRestart;
    }
    // Set as soon as the item is accepted, because quantity_key, line_exit and the store in
    // line_handler convert the quantity text with it.
    pack_ = bom::pack_size(part);
    SetFldValue(&line, 'd', P::caDesc.get(part).c_str());
    show_display_fields(&line);
    return kFormNotHandled;
  }

  int quantity_key(Form& line) {
    // Tests whether the text converts at all. A converted 0 passes here, since the optional then
    // holds a value, and is left to line_exit.
    if (qty::text_to_quantity(pack_, GetFldValue(&line, 'q'))) return kFormNotHandled;
    show_message(Res(1557), line.keys);
    return kFormRestart;
  }

  // A changed line needs an item and a quantity other than zero.
  int line_exit(Form& line) {
    // An unchanged line passes unchecked, so a loaded line with quantity 0 can be stepped over
    // here and is caught by save_key.
    if (line.line_compare != kLineChanged) return kFormDefault;
    if (is_blank(GetFldValue(&line, 'i'))) return line_refused(line, Res(627), 'i');
    double q = qty::text_to_quantity(pack_, GetFldValue(&line, 'q')).value_or(0);
    if (!chart::amount_counts(q)) return line_refused(line, Res(981), 'q');
    return kFormDefault;
  }

  int line_refused(Form& line, int message, char field) {
    show_message(message, line.keys);
    set_current_field(&line, field);
    return kFormStay;
  }

  // F5 on a line's item: the product lookup; the chosen item goes through
  // the same rules.
  int lookup_key(Form* form) {
    if (form != &lines_ || current_field_id(form) != 'i') {
      plat::beep();
      return kFormStay;
    }
    bom::ProductRecord chosen{};
    if (!product_lookup(chosen, products_, kLookupPlace, false)) return kFormStay;
    SetFldValue(form, 'i', P::caItemNo.get(chosen).c_str());
    // The result can be dropped: after a refusal item_key has already emptied the item and
    // description, and the redraw shows whichever outcome there was.
    item_key(*form);
    show_form_values(form);
    return kFormSetupAgain;
  }

  int remove_line_key(Form* form) {
    // The form is tested first, so delete_line runs just for the line form.
    if (form != &lines_ || delete_line(form) != kFormDefault) {
      plat::beep();
      return kFormStay;
    }
    return kFormLineSetup;
  }

  std::vector<bom::Line> list() {
    std::vector<bom::Line> lines;
    // The order of the nodes becomes the order of the sequence numbers that save_components gives.
    for (LineNode* n = first_line(&lines_); n; n = n->next) {
      auto r = rec::view<L::kLength>(n->record);
      lines.push_back({L::caItem.get(r), L::dQty.get(r)});
    }
    return lines;
  }

  // F10: the list replaces the stored one (an empty list: no longer an
  // assembly). A failure keeps the window and the lines.
  int save_key() {
    std::vector<bom::Line> lines = list();
    // Loaded lines that were not changed have not passed the quantity test in line_exit, so the
    // whole list is tested here before the transaction starts.
    for (const bom::Line& l : lines)
      if (!chart::amount_counts(l.quantity)) {
        show_message(Res(981), &keys_);
        return kFormStay;
      }
    ledger::Outcome o;
    {
      // The inner block ends the notice's life before an outcome can be shown.
      WaitNotice notice(kSaving);
      o = bom::save_components(products_, components_, number_, lines);
    }
    if (!o.ok()) {
      ledger::show_outcome(o);
      return kFormStay;
    }
    return kFormLeave;
  }

  // F6: after question 245, no bill of materials at all.
  int remove_all_key() {
    if (question_box(255, 255, 0, 1, Res(245), &keys_) != 0) return kFormStay;
    ledger::Outcome o;
    {
      WaitNotice notice(kRemoving);
      // An empty list deletes the stored components and sets the assembly mark to 'N'. The lines
      // on the screen play no part.
      o = bom::save_components(products_, components_, number_, {});
    }
    if (!o.ok()) {
      ledger::show_outcome(o);
      return kFormStay;
    }
    return kFormLeave;
  }

  int products_, components_;
  const bom::ProductRecord& assembly_;
  const std::string number_;
  int pack_ = 1;          // the pack size of the current line's component
  bool loaded_ = false;
  const FieldDef header_[2] = {
      {.id = 'S', .order = 1, .format = "", .kind = kKindLineArea},
      {},
  };
  // The description is filled by item_key and cannot be entered. F5 is blocked on the quantity
  // because lookup_key serves the item alone. The empty entry ends the table.
  const FieldDef line_fields_[4] = {
      {.id = 'i', .order = 1, .format = "%-14sC", .column = 2, .help = HelpTopic(1577),
       .key_handler = [this](Form* f) { return item_key(*f); }},
      {.id = 'd', .order = 2, .format = "%-30s", .column = 18, .display_only = 1},
      {.id = 'q', .order = 3, .format = qty::kQuantityField, .column = 49, .help = HelpTopic(1578),
       .blocked_keys = "F5", .key_handler = [this](Form* f) { return quantity_key(*f); }},
      {},
  };
};

}  // namespace

void components_window(int product_handle, int component_handle, std::string_view assembly) {
  bom::ProductRecord product{};
  // The lock does not wait: when the read fails nothing is held, so the early return needs no
  // unlock.
  int status = bom::read_product(product_handle, assembly, product,
                                 kOpGetEqual + lock_bias_for(product_handle, kBiasSingleNoWait));
  if (status != 0) {
    show_file_status(status);
    return;
  }
  bool pending = false;
  // The transactions are looked up while the product is locked. All three branches come out at the
  // unlock below, the window's own end included.
  if ((status = pending_assembly_transactions(assembly, pending)) != 0) show_file_status(status);
  else if (pending) show_message(Res(711));
  else ComponentsWindow(product_handle, component_handle, product).run();
  unlock(nullptr, product_handle, kUnlockSingle);
}
