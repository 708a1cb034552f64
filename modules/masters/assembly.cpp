// PerioDic > Inventory > Assembly Adjustment (assembly.h): the form, the
// run over a range of assemblies and the confirmation window.
#include "modules/masters/assembly.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "lib/screens.h"
#include "modules/masters/components.h"
#include "modules/masters/products.h"
#include "modules/masters/quantity.h"
#include "platform/video.h"

namespace {

using P = rec::Prod;
using C = rec::Assm;

constexpr int kScreen = Res(343), kKeys = Res(268), kConfirmScreen = Res(344), kRangeWords = Res(1600);
constexpr int kChanging = Res(128), kRemoving = Res(129);
constexpr LookupPlace kLookupPlace{11, 13, 18, 53};

// The values are the positions exchanged with choice field '3' through set_choice and choice, so
// their order has to match the words shown there.
enum class Action { kInsert = 1, kDelete = 2, kReplace = 3 };

// ---- The confirmation window ------------------------------------------------------------

// Screen 344: the component and the assembly, "Yes" and "No". True for Yes.
bool confirm_change(std::string_view component, std::string_view assembly) {
  ScopedWindow w;
  // A window that cannot open counts as No, so a quantity is never changed without the question
  // having been put.
  if (w.open(0, 8, 16, 16, 62) != 0) return false;
  paint_resource(*w, kConfirmScreen, 0);
  write_in_window(*w, component, 1, 31, w->interior_attr);
  write_in_window(*w, assembly, 2, 31, w->interior_attr);
  struct Button {
    const char* text;
    int column;
  };
  // The blanks inside the texts belong to the buttons: they are drawn in the button's colour, and
  // the mouse test below takes the text length as the clickable width.
  const Button buttons[2] = {{" Yes ", 18}, {" No ", 27}};
  // "Yes" is highlighted first, so Enter pressed at once confirms.
  int current = 0;
  auto draw = [&] {
    for (int b = 0; b < 2; ++b)
      write_in_window(*w, buttons[b].text, 6, buttons[b].column,
                      b == current ? g_colour_set[kSlotEditField] : w->interior_attr);
  };
  draw();
  show_window(*w);
  for (;;) {
    int key = get_key();
    switch (key) {
      case kKeyTab:
      case kKeyRight:
      case kKeyDown:
      case kKeyShiftTab:
      case kKeyLeft:
      case kKeyUp:
        current = 1 - current;   // two buttons: forward and backward both wrap to the other
        draw();
        continue;
      case kKeyEnter: return current == 0;
      case 'Y':
      case 'y': return true;
      case 'N':
      case 'n': return false;
      case kKeyMouse:
        // A click counts only on the button row and within the text. With the window's left edge
        // at 16, " Yes " answers for columns 34 to 38.
        if (g_mouse.buttons == kButtonLeft || g_mouse.buttons == kButtonLeftDouble)
          for (int b = 0; b < 2; ++b) {
            int column = w->left + buttons[b].column;
            if (g_mouse.row == w->top + 6 && g_mouse.column >= column &&
                g_mouse.column < column + int(std::string_view(buttons[b].text).size()))
              return b == 0;
          }
        break;
      default: break;
    }
    // Reached by a key without a meaning here and by a click that hits neither button; the arrow
    // and Tab keys skip it with their continue.
    plat::beep();
  }
}

// ---- The run -------------------------------------------------------------------------------

struct Request {
  Action action = Action::kInsert;
  std::string component, replacement;   // item numbers
  double quantity = 0;                  // single units
  std::string first, last;              // the range; blank: from the first, to the last
};

// The tolerance is half a unit of the fourth decimal: 2.00004 counts as equal to 2, 2.0001 does
// not.
bool same_quantity(double a, double b) { return std::fabs(a - b) < 0.00005; }

// Walks the product range and applies the one request to each product it can lock. Problems with a
// single product are shown or remembered and the walk goes on. The request is held by reference
// and must outlive the object.
class Run {
 public:
  Run(int products, int components, const Request& request)
      : products_(products), components_(components), r_(request) {}

  // Each product is read twice: first along the key without a lock, then again by its position
  // with a lock that does not wait. The second read brings the current contents under the lock,
  // and apply() works on those. Every continue runs the loop's own step, which reads the next
  // product.
  void go() {
    std::vector<uint8_t> key(kKeyBufferLength, 0);
    put_text(key.data(), P::caItemNo.width, r_.first);   // 14 blanks when blank
    int status = read_record(int(product_.size()), product_.data(), key.data(), products_, kOpGetGreaterOrEqual);
    bool first_read = true;
    for (;; status = read_record(int(product_.size()), product_.data(), key.data(), products_, kOpGetNext),
            first_read = false) {
      // The last item itself is included, since only a greater number ends the walk; a blank last
      // runs to the end of the file. With first "B" and last "A" the very first product is already
      // past the end, which gives the message for an empty range.
      if (status == kStatusEndOfFile || (status == 0 && !r_.last.empty() &&
                                         P::caItemNo.get(product_) > without_trailing_blanks(r_.last))) {
        if (first_read) show_message(Res(717));
        break;
      }
      if (status != 0) {
        show_file_status(status);
        break;
      }
      uint32_t position = 0;
      if ((status = record_position(position, products_, kPositionTake)) != 0) {
        show_file_status(status);
        break;
      }
      uint8_t direct[kKeyBufferLength] = {};
      put_u32(direct, position);
      status = read_record(int(product_.size()), product_.data(), direct, products_,
                           kOpGetDirect + lock_bias_for(products_, kBiasSingleNoWait));
      // A product in use elsewhere is passed over rather than waited for. It is only noted here,
      // so that one message after the run covers however many there were.
      if (status == kStatusRecordInUse || status == kStatusFileInUse) {
        locked_passed_ = true;
        continue;
      }
      if (status != 0) {
        show_file_status(status);
        continue;
      }
      apply(P::caItemNo.get(product_));
    }
    // The last product read may still be locked when the loop ends.
    unlock(nullptr, products_, kUnlockSingle);
    if (locked_passed_) show_message(Res(1007));
    if (cycle_passed_) show_message(Res(709));
  }

 private:
  // kSkip covers three cases: the item is the assembly itself, it is already there with the same
  // quantity, or the operator answered No.
  enum class Found { kSkip, kNotFound, kConfirmed };

  // The component records of `assembly` in sequence order (empty when it
  // has none or they cannot be read: shown).
  std::vector<bom::ComponentRecord> components_of(std::string_view assembly) {
    std::vector<bom::ComponentRecord> list;
    // Clearing after a failure drops any records already read, so apply() cannot take a partial
    // list for the whole one and derive a wrong next sequence number from it.
    if (int status = bom::read_components(components_, assembly, list); status != 0) {
      show_file_status(status);
      list.clear();
    }
    return list;
  }

  // X among P's components: found with another quantity and confirmed
  // (its index in `list`), not there, or skip P.
  Found search(std::string_view p, const std::vector<bom::ComponentRecord>& list, std::string_view x,
               size_t& index) {
    if (without_trailing_blanks(x) == without_trailing_blanks(p)) return Found::kSkip;
    // The first record with the item decides. `index` is meaningful to the caller only with
    // kConfirmed; after kNotFound it equals the list size.
    for (index = 0; index < list.size(); ++index) {
      if (C::caCompNo.get(list[index]) != without_trailing_blanks(x)) continue;
      if (same_quantity(C::dQty.get(list[index]), r_.quantity)) return Found::kSkip;
      return confirm_change(x, p) ? Found::kConfirmed : Found::kSkip;
    }
    return Found::kNotFound;
  }

  // Whether X may go into P: no cycle through the assemblies below X.
  bool may_hold(std::string_view p, std::string_view x) {
    bool cycle = false;
    // A failed check refuses the item too, but leaves cycle_passed_ alone, so the closing message
    // about cycles stands only for cycles really found.
    if (int status = bom::closes_cycle(components_, p, x, cycle); status != 0) {
      show_file_status(status);
      return false;
    }
    if (cycle) cycle_passed_ = true;
    return !cycle;
  }

  // Writes a component record (its key is the assembly and the sequence).
  void write(bom::ComponentRecord& record, int op) {
    uint8_t key[kKeyBufferLength] = {};
    bom::component_key(C::caAssmNo.get(record), C::iSeqNo.get(record), key);
    int status = 0;
    // An update or delete acts on the file's current record, so the record is first found by its
    // key. It is read into a separate buffer because `record` already carries the new values. If
    // it is not found, nothing is written and the status is shown.
    if (op != kOpInsert) {
      bom::ComponentRecord stored{};
      status = read_record(int(stored.size()), stored.data(), key, components_, kOpGetEqual);
    }
    if (status == 0) status = write_record(int(record.size()), record.data(), key, components_, op);
    if (status != 0) show_file_status(status);
  }

  // Changes one assembly. The component list is read once at the start, and each action touches at
  // most one component record.
  void apply(std::string_view p) {
    std::vector<bom::ComponentRecord> list = components_of(p);
    if (list.empty()) return;   // not an assembly: left as it is
    size_t at = 0;
    switch (r_.action) {
      case Action::kInsert: {
        Found f = search(p, list, r_.component, at);
        if (f == Found::kSkip) return;
        if (f == Found::kConfirmed) {
          C::dQty.set(list[at], r_.quantity);
          write(list[at], kOpUpdate);
          return;
        }
        if (!may_hold(p, r_.component)) return;
        // The list is in sequence order, so its last record has the highest number: after 1, 2 and
        // 7 the new component gets 8, and gaps are not filled. At 32767 the next number would not
        // fit the 16-bit field, so the insert is refused with the duplicate key status.
        int last = C::iSeqNo.get(list.back());
        if (last >= INT16_MAX) {
          show_file_status(kStatusDuplicateKey);
          return;
        }
        bom::ComponentRecord added{};
        C::caAssmNo.set(added, without_trailing_blanks(p));
        C::iSeqNo.set(added, int16_t(last + 1));
        C::caCompNo.set(added, without_trailing_blanks(r_.component));
        C::dQty.set(added, r_.quantity);
        write(added, kOpInsert);
        return;
      }
      case Action::kDelete:
        // Only the first matching record goes, without a confirmation. The list was read before
        // the delete, so a size of 1 means the matching record was the only one.
        for (bom::ComponentRecord& c : list)
          if (C::caCompNo.get(c) == without_trailing_blanks(r_.component)) {
            write(c, kOpDelete);
            if (list.size() == 1) mark_no_longer_assembly();
            return;
          }
        return;
      case Action::kReplace: {
        // The replacement is looked for before the component. Where the assembly already holds it,
        // at most its quantity changes and the old component's record stays.
        Found f = search(p, list, r_.replacement, at);
        if (f == Found::kSkip) return;
        if (f == Found::kConfirmed) {
          C::dQty.set(list[at], r_.quantity);
          write(list[at], kOpUpdate);
          return;
        }
        // The record keeps its assembly and sequence number, so write() finds it under the same
        // key and the replacement takes the old component's place in the order. The cycle check
        // runs only once the component has been found.
        for (bom::ComponentRecord& c : list)
          if (C::caCompNo.get(c) == without_trailing_blanks(r_.component)) {
            if (!may_hold(p, r_.replacement)) return;
            C::caCompNo.set(c, without_trailing_blanks(r_.replacement));
            C::dQty.set(c, r_.quantity);
            write(c, kOpUpdate);
            return;
          }
        return;
      }
    }
  }

  // The locked product whose last component went: no longer an assembly.
  void mark_no_longer_assembly() {
    // product_ still holds the record go() read under the lock. Up to here apply() has used only
    // the components file, so this product is still the current record of the products file when
    // the update is made.
    P::cAssembly.set(product_, 'N');
    char key[P::caItemNo.width];
    bom::item_key(P::caItemNo.get(product_), key);
    if (int status = write_record(int(product_.size()), product_.data(), key, products_, kOpUpdate))
      show_file_status(status);
  }

  // Handles of files the caller has opened and keeps open; they are not closed here.
  int products_, components_;
  const Request& r_;
  bom::ProductRecord product_{};
  bool locked_passed_ = false, cycle_passed_ = false;
};

// ---- The form --------------------------------------------------------------------------------

class AdjustmentScreen : public FormScreen {
 public:
  // The fallback words keep the range fields usable when the text list cannot supply them. The
  // words are more than decoration: range_entry() and range_value() compare the field texts with
  // them.
  AdjustmentScreen(int products, int components) : products_(products), components_(components) {
    std::vector<std::string> words;
    load_text_list(kRangeWords, words);
    first_word_ = words.size() > 0 ? words[0] : "First";
    last_word_ = words.size() > 1 ? words[1] : "Last";
    form_.clear_values = 0;
    form_.show_values = 1;
    form_.setup = [this](Form* f) { return set_up(*f); };
  }

  void run() {
    if (open(4, 3, 14, 76, kScreen) != 0) return;
    load_keys(kKeys);   // the common form keys: F6, F8 and F9 are not answered here
    for (int unused : {kKeyF6, kKeyF8, kKeyF9}) set_key_state(keys_, unused, 0);
    on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(*c.form); });
    on_key(kKeyF10, [this](const KeyContext& c) { return run_key(*c.form); });
    edit(fields_, '1');
  }

 private:
  // At the start: "Insert", the replacement off, the range words shown.
  int set_up(Form& form) {
    // Setup may be called again while the form is open; started_ keeps a later call from resetting
    // the action and wiping what was entered.
    if (started_) return kFormDefault;
    started_ = true;
    set_choice('3', int(Action::kInsert));
    action_rule(form);
    for (char id : {'4', '5'}) range_key(form, id);
    redraw(form);
    return kFormDefault;
  }

  // The clamp keeps the cast within the enumeration: a choice of 0 becomes Insert.
  Action action() { return Action(std::clamp(choice('3'), 1, 3)); }

  // Fields 6 and 8 as the action needs them; a field switched off is
  // blanked (with the replacement's description), one switched on
  // starts blank.
  void action_rule(Form& form) {
    // Insert has field 6 off and 8 on, Delete has both off, Replace has both on.
    Action a = action();
    bool six = a == Action::kReplace, eight = a != Action::kDelete;
    auto rule = [&](char id, bool on) {
      // A field already in the wanted state is left alone, so its entry survives. Going from
      // Insert to Replace keeps the quantity typed in field 8 and only opens field 6.
      if (field_is_on(&form, id) == on) return;
      set_text(id, "");
      if (id == '6') set_text('7', "");
      lock(form, id, !on);
    };
    rule('6', six);
    rule('8', eight);
    redraw(form);
  }

  // The range fields: blank shows the word, which the cursor wipes.
  int range_key(Form& form, char id) {
    if (trim(text(id), 3).empty()) set_text(id, id == '4' ? first_word_ : last_word_);
    redraw(form);
    return kFormNotHandled;
  }
  int range_entry(char id) {
    // The word is a placeholder, not an item number, so it is removed before the operator types.
    if (text(id) == (id == '4' ? first_word_ : last_word_)) set_text(id, "");
    return kFormDefault;
  }
  std::string range_value(char id) {
    // The word stands for an open end and becomes an empty string, which Run takes as no limit. An
    // item whose number is exactly that word therefore cannot be given as a limit in that field.
    std::string t = text(id);
    return t == (id == '4' ? first_word_ : last_word_) ? std::string() : trim(t, 3);
  }

  // The item of field 1 or 6: a stock product, whose description goes
  // beside it and whose pack size is remembered. The message, or 0.
  int item_check(char id) {
    // The description and pack size are set only after every test has passed, so a refused item
    // leaves those of the previous one in place. That is why run_key() checks again before using a
    // pack size.
    std::string item = trim(text(id), 3);
    if (item.empty()) return Res(627);
    bom::ProductRecord r{};
    int status = bom::read_product(products_, item, r);
    if (status == kStatusKeyNotFound) return bom::kMsgNotFound;
    if (status != 0) return file_status_message(status);
    if (!bom::is_stock_product(r)) return bom::kMsgNotStock;
    set_text(id == '1' ? '2' : '7', P::caDesc.get(r));
    (id == '1' ? component_pack_ : replacement_pack_) = bom::pack_size(r);
    return 0;
  }

  int item_key(Form& form, char id) {
    int key = form.event_key;
    // Moving backward is allowed without a check, so the operator is not held in a field with a
    // blank or unknown item.
    if (key == kKeyUp || key == kKeyShiftTab || key == kKeyHome) return kFormNotHandled;
    if (int message = item_check(id); message != 0) return refuse(form, message, id);
    redraw(form);
    return kFormNotHandled;
  }

  int lookup_key(Form& form) {
    char id = current_field_id(&form);
    bom::ProductRecord chosen{};
    if (!product_lookup(chosen, products_, kLookupPlace, false)) return kFormStay;
    // This test also covers the range fields, which have no item_check() of their own.
    if (P::cType.get(chosen) == 'S') return refuse(form, bom::kMsgNotStock, id);
    set_text(id, P::caItemNo.get(chosen));
    // Only these two fields have a description and a pack size to fill in.
    if (id == '1' || id == '6')
      if (int message = item_check(id); message != 0) return refuse(form, message, id);
    redraw(form);
    return kFormSetupAgain;
  }

  // F10: the items checked again (the pack sizes are those of the items
  // shown), the quantity read with the pack size of the item it belongs
  // to, then the run. The form stays as it is afterwards.
  int run_key(Form& form) {
    Request r;
    r.action = action();
    if (int message = item_check('1'); message != 0) return refuse(form, message, '1');
    r.component = trim(text('1'), 3);
    if (r.action == Action::kReplace) {
      // A blank replacement is caught here to give its own message; item_check() would answer with
      // the general one for a blank item.
      if (trim(text('6'), 3).empty()) return refuse(form, Res(619), '6');
      if (int message = item_check('6'); message != 0) return refuse(form, message, '6');
      r.replacement = trim(text('6'), 3);
    }
    // Delete matches by item alone, so the quantity stays 0 and field 8, switched off for it, is
    // not read.
    if (r.action != Action::kDelete) {
      int pack = r.action == Action::kInsert ? component_pack_ : replacement_pack_;
      std::optional<double> q = qty::text_to_quantity(pack, text('8'));
      if (!q) return refuse(form, Res(1557), '8');
      r.quantity = *q;
      if (!chart::amount_counts(r.quantity)) return refuse(form, Res(981), '8');
    }
    r.first = range_value('4');
    r.last = range_value('5');
    {
      // The inner block ends the notice's life before the form is redrawn. The request is declared
      // outside it and so outlives the Run that refers to it.
      WaitNotice notice(r.action == Action::kDelete ? kRemoving : kChanging, 6);
      Run(products_, components_, r).go();
    }
    redraw(form);
    return kFormStay;
  }

  int products_, components_;
  int component_pack_ = 1, replacement_pack_ = 1;
  bool started_ = false;
  std::string first_word_, last_word_;
  // Must stay declared before fields_: members are initialised in declaration order, and field '3'
  // takes a pointer into this string. Being const, the string cannot change and leave that pointer
  // stale.
  const std::string actions_ = " " + [] {
    std::vector<std::string> words;
    load_text_list(kRangeWords, words);
    return words.size() > 2 ? words[2] : std::string("Insert Delete Replace");
  }();
  // Fields '2' and '7' are filled by item_check(). F5 is blocked on '3' and '8' because
  // lookup_key() writes the chosen item number into the current field, which must be an item
  // field.
  const FieldDef fields_[9] = {
      {.id = '1', .order = 1, .format = "%-14sC", .row = 1, .column = 15, .help = HelpTopic(428),
       .key_handler = [this](Form* f) { return item_key(*f, '1'); }},
      {.id = '2', .order = 2, .format = "%-30s", .row = 1, .column = 42, .display_only = 1},
      {.id = '3', .order = 3, .format = "%-30sm", .value = actions_.c_str(), .row = 3, .column = 15,
       .help = HelpTopic(429), .blocked_keys = "F5",
       .key_handler = [this](Form* f) {
         action_rule(*f);
         return kFormNotHandled;
       }},
      {.id = '4', .order = 4, .format = "%-14sC", .row = 4, .column = 15, .help = HelpTopic(430),
       .key_handler = [this](Form* f) { return range_key(*f, '4'); },
       .entry_handler = [this](Form*) { return range_entry('4'); }},
      {.id = '5', .order = 5, .format = "%-14sC", .row = 5, .column = 15, .help = HelpTopic(430),
       .key_handler = [this](Form* f) { return range_key(*f, '5'); },
       .entry_handler = [this](Form*) { return range_entry('5'); }},
      {.id = '6', .order = 6, .format = "%-14sC", .row = 7, .column = 15, .help = HelpTopic(431),
       .key_handler = [this](Form* f) { return item_key(*f, '6'); }},
      {.id = '7', .order = 7, .format = "%-30s", .row = 7, .column = 42, .display_only = 1},
      {.id = '8', .order = 8, .format = qty::kQuantityField, .row = 8, .column = 15, .help = HelpTopic(432),
       .blocked_keys = "F5"},
      {},
  };
};

}  // namespace

// Opens the files and lets the form run only when the transaction file is empty. The three file
// objects live until the form has closed, since the form and the run work on their handles. Every
// path returns kFormEscape.
int assembly_adjustment() {
  RecordFile components, products, transactions;
  // The first failure stops the later opens and is the status shown.
  int status = components.open(kFileAssm, int(C::kLength));
  if (status == 0) status = products.open(kFileProd, int(P::kLength));
  if (status == 0) status = transactions.open(kFileAsTD, 64);
  if (status != 0) {
    show_file_status(status);
    return kFormEscape;
  }
  std::vector<uint8_t> waiting(64);
  uint8_t key[kKeyBufferLength] = {};
  status = transactions.read(kOpGetFirst, waiting, key);
  if (status == 0) {
    show_message(Res(713));
    return kFormEscape;
  }
  // End of file and key not found both mean there is no record waiting; any other status is a real
  // read error and keeps the form from opening.
  if (status != kStatusEndOfFile && status != kStatusKeyNotFound) {
    show_file_status(status);
    return kFormEscape;
  }
  AdjustmentScreen(products.handle(), components.handle()).run();
  return kFormEscape;
}
