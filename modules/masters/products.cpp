// Edit > Products and Edit > Services (products.h): the product and service
// screens, the product setup, the history window and the lookups.
#include "modules/masters/products.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lib/dates.h"
#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/general.h"
#include "lib/keys.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/masters/components_window.h"
#include "modules/masters/customers.h"
#include "modules/masters/ledger.h"
#include "modules/masters/maintenance.h"
#include "modules/masters/master_lookup.h"
#include "modules/masters/product_history.h"
#include "modules/masters/product_setup.h"
#include "modules/masters/quantity.h"
#include "modules/masters/tables.h"
#include "platform/video.h"

namespace {

using P = rec::Prod;

// Screen 336 is opened from the menu and 338 when the product screen is called from elsewhere; the
// service screen has one layout for both.
constexpr int kProductScreen = Res(336), kProductScreenCalled = Res(338), kServiceScreen = Res(337);
constexpr int kProductKeys = Res(272), kServiceKeys = Res(1553), kSetupKeys = Res(1554);
constexpr int kSetupScreen = Res(341);
constexpr int kProductTitle = Res(1550), kServiceTitle = Res(1551), kChoiceWords = Res(1552);
// Figures handed to memory_check: the first before a screen's files are opened, the second again
// before the setup window.
constexpr int kMemoryNeeded = 8000, kSetupMemoryNeeded = 5000;
constexpr LookupPlace kFieldLookup{4, 10, 16, 62};

// Field n of the screens: '1'..'9', then 'A' for 10, 'B' for 11, ...
constexpr char fid(int n) { return n < 10 ? char('0' + n) : char('A' + (n - 10)); }

// The words of one choice field, taken from a text list and led by a space. Item 0 holds the
// product types, item 1 the no/yes pair; an item past the end of the list gives the single space.
std::string choice_words(int item) {
  std::vector<std::string> list;
  load_text_list(kChoiceWords, list);
  // The cast also covers a negative item: it turns into a huge unsigned number and fails the size
  // test.
  return " " + (size_t(item) < list.size() ? list[size_t(item)] : std::string());
}

// Looks at the three stock values and the quantity on hand one by one instead of adding them up,
// so 50 in one and -50 in another still count as stock.
bool has_stock(const bom::ProductRecord& r) {
  for (double v : {P::dStock1.get(r), P::dStock2.get(r), P::dStock3.get(r), P::dOnHand.get(r)})
    if (chart::amount_counts(v)) return true;
  return false;
}

// The message that refuses taking a product out of the bills of materials
// (an assembly or a component: 671), or a read status's message; 0 when it
// is in none.
int bill_of_materials_refusal(int assemblies, std::string_view item) {
  // Both reads are made even when the first already finds components, so a failure of the second
  // read is reported in place of message 671. A failed read counts as a refusal: the caller gets a
  // nonzero message either way.
  bool has = false, used = false;
  if (int status = bom::has_components(assemblies, item, has); status != 0)
    return file_status_message(status);
  if (int status = bom::used_as_component(assemblies, item, used); status != 0)
    return file_status_message(status);
  return has || used ? Res(671) : 0;
}

// A whole number of a short field: false when it is not one or does not fit.
bool short_value(std::string_view text, int& value) {
  // Digits must run to the end of the trimmed text: "12a" stops at the "a" and is refused, and
  // "40000" is refused because it is above 32767. On false, value keeps what the caller put in it.
  std::string t = trim(text, 3);
  if (t.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  // The limits are those of the 16-bit record fields, so callers can cast the result to int16_t
  // without losing anything.
  if (*end != '\0' || v < INT16_MIN || v > INT16_MAX) return false;
  value = int(v);
  return true;
}

// ---- The product setup window ------------------------------------------------------

// Screen 341: the product, a quantity in packs and units and a value. The
// quantity and value typed, or nothing when the user left.
class SetupWindow : public FormScreen {
 public:
  // Keeps a reference to the product, not a copy, so the record must outlive the window.
  explicit SetupWindow(const bom::ProductRecord& product) : product_(product) {}

  // The output arguments are written only on the path that returns true, after post_key has
  // accepted both fields and stored them in quantity_ and value_. An unopened window and a user
  // who left look the same to the caller.
  bool run(double& quantity, double& value) {
    if (open(8, 12, 15, 68, kSetupScreen) != 0) return false;
    write_in_window(*window_, P::caItemNo.get(product_), 1, 16, window_->interior_attr);
    write_in_window(*window_, P::caDesc.get(product_), 2, 16, window_->interior_attr);
    load_keys(kSetupKeys);
    on_key(kKeyF10, [this](const KeyContext& c) { return post_key(*c.form); });
    int end = edit(fields_, '1');
    // post_key ends the form with kFormLeave when the entry is good; an end code other than that
    // or F10 means the user gave up.
    if (end != kKeyF10 && end != kFormLeave) return false;
    quantity = quantity_;
    value = value_;
    return true;
  }

 private:
  // Checks the quantity as soon as it is typed, with the product's pack size, and restarts the
  // field when it can't be read. post_key repeats the test because F10 can be pressed before this
  // handler has run.
  int quantity_key(Form& form) {
    if (qty::text_to_quantity(bom::pack_size(product_), text('1'))) return kFormNotHandled;
    show_message(Res(1557), form.keys);
    return kFormRestart;
  }

  // F10: a readable quantity whose sign agrees with the value's.
  int post_key(Form& form) {
    // Read again here, since the value kept for run has to match what stands in the field at the
    // moment F10 is pressed.
    std::optional<double> q = qty::text_to_quantity(bom::pack_size(product_), text('1'));
    if (!q) {
      show_message(Res(1557), form.keys);
      set_current_field(&form, '1');
      return kFormStay;
    }
    quantity_ = *q;
    // An empty or unreadable value becomes 0 here and is dealt with by the caller, product_setup.
    value_ = std::strtod(text('2').c_str(), nullptr);
    // A positive value needs a positive quantity, and a positive quantity a positive value.
    // Quantity 0 with value 50 gives 990 on field 1; quantity 10 with value -5 gives 992 on field
    // 2; quantity -3 with value -20 passes. A value that does not count skips both tests.
    if (chart::amount_counts(value_)) {
      if (quantity_ <= 0 && value_ > 0) return refuse(form, Res(990), '1');
      if (quantity_ > 0 && value_ <= 0) return refuse(form, Res(992), '2');
    }
    return kFormLeave;
  }

  // Returns kFormStay so that a key handler can refuse in one statement: message, cursor on the
  // field to correct, form still open.
  int refuse(Form& form, int message, char field) {
    show_message(message, form.keys);
    set_current_field(&form, field);
    return kFormStay;
  }

  // The record also supplies the pack size that turns the typed text into a quantity.
  const bom::ProductRecord& product_;
  double quantity_ = 0, value_ = 0;
  // Two fields and an empty entry that ends the list. The key handler captures this, so it is tied
  // to this very object.
  const FieldDef fields_[3] = {
      {.id = '1', .order = 1, .format = qty::kQuantityField, .row = 4, .column = 16,
       .help = HelpTopic(1562), .key_handler = [this](Form* f) { return quantity_key(*f); }},
      {.id = '2', .order = 2, .format = "%11.2f", .value = "0.00", .row = 5, .column = 16,
       .help = HelpTopic(1563)},
      {},
  };
};

// ---- What the product and service screens share -----------------------------------

// The files the screens work on, open while they run.
struct ItemFiles {
  // Plain handles. The RecordFile objects in run_item_screen own the files, so a copy of these
  // numbers is useless once that function returns.
  int products = 0, accounts = 0, vendors = 0, books = 0, assemblies = 0;
};

// The layer between the general maintenance screen and the two item screens. It keeps products and
// services apart, tests for locks before opening a record, and supplies the department and
// deletion rules. Derived screens add their fields, keys and the move between fields and record.
class ItemScreen : public MaintenanceScreen {
 protected:
  // The base class and item_ refer to the same caller's record, so what one changes the other
  // sees. files is kept by reference and must outlive the screen.
  ItemScreen(const ItemFiles& files, bom::ProductRecord& record, MaintenanceSpec spec,
             bool from_menu, bool services)
      : MaintenanceScreen(record, spec, from_menu),
        item_(record), files_(files), products_(files.products), services_(services) {}

  // Assigns through the reference, so the caller's record is overwritten too.
  void clear_record() override { item_ = new_product_record(); }

  // The message that keeps a stored record off this screen (a service on
  // the product screen, a product on the service screen), or 0.
  int open_refusal(const bom::ProductRecord& stored) const {
    // Type 'S' is the one type that belongs on the service screen; 'P' and 'N' both belong on the
    // product screen.
    bool service = P::cType.get(stored) == 'S';
    if (services_ && !service) return Res(708);
    if (!services_ && service) return Res(707);
    return 0;
  }

  // A stored record about to be opened: on this screen, and not held by
  // another station (read with a multiple no-wait lock, every lock let go
  // at once). False: the message or status was shown.
  bool may_open(Form& form, const bom::ProductRecord& stored) {
    // The type is tested first because it needs no file access.
    if (int message = open_refusal(stored); message != 0) {
      show_message(message, form.keys);
      return false;
    }
    // The probe's contents are thrown away. The read serves to learn from its status whether the
    // record can be locked now.
    bom::ProductRecord probe{};
    int status = bom::read_product(products_, P::caItemNo.get(stored), probe,
                                   kOpGetEqual + lock_bias_for(products_, kBiasMultipleNoWait));
    // Unlocks before the status is looked at, so the failing path lets go as well and no lock is
    // held while a message waits for the user.
    unlock(nullptr, products_, kUnlockAllMultiple);
    if (status != 0) {
      show_file_status(status);
      return false;
    }
    return true;
  }

  // Field 1: a stored record passes may_open before the pattern opens it;
  // one that does not clears the field.
  int item_number_key(Form& form) {
    // Compares the typed number with the one already on screen. When they match and the record is
    // new or opened, the check is skipped, so passing through the field again does not probe the
    // lock a second time.
    std::string typed = trim(text('1'), 3);
    bool open_already = typed == number() && (is_new() || !opened_.empty());
    if (!typed.empty() && !open_already) {
      bom::ProductRecord stored{};
      int status = bom::read_product(products_, typed, stored);
      // A nonzero status is not handled here: a number that is not on file, or a failed read, goes
      // on to number_key like an empty field.
      if (status == 0 && !may_open(form, stored)) {
        set_text('1', "");
        return kFormRestart;
      }
    }
    return number_key(form);
  }

  // A record chosen in a lookup.
  int open_chosen(Form& form, const bom::ProductRecord& chosen) {
    // A refused choice leaves the record on screen as it was; the form is set up again in both
    // cases.
    if (may_open(form, chosen)) open_existing(form, chosen);
    return kFormSetupAgain;
  }

  // The department field in department mode 'I': filled in, and a code
  // whose department accounts exist.
  bool department_rule(Form& form, char field) {
    // In a department mode other than 'I' the field is accepted as typed, even when empty.
    if (department_mode() != 'I') return true;
    std::string code = trim(text(field), 3);
    if (code.empty()) return reject(form, Res(624), field);
    // When the check fails, this method shows no message of its own and just puts the cursor back
    // on the field.
    if (!department_check(files_.accounts, code, form.keys)) {
      set_current_field(&form, field);
      return false;
    }
    return true;
  }

  // F5 on the department field: the code of a department account.
  int department_key(Form& form, char field) {
    // The code is held in a local until the lookup succeeds, so leaving the list keeps what was
    // typed in the field.
    std::string code;
    if (!department_lookup(files_.accounts, code, form.keys)) return kFormStay;
    set_text(field, code);
    return kFormSetupAgain;
  }

  // Judges the record as stored, not the fields on screen. Stock is tested first, then the bills
  // of materials; a nonzero result stops the deletion.
  int delete_refusal(std::span<const uint8_t> stored) override {
    bom::ProductRecord r{};
    // The bytes are copied into a record so that the field accessors can read them. stored must
    // not be longer than a product record, as the copy does not check.
    std::copy(stored.begin(), stored.end(), r.begin());
    if (has_stock(r)) return Res(670);
    return bill_of_materials_refusal(files_.assemblies, P::caItemNo.get(r));
  }

  // The caller's own record, edited in place; this is how product_maintenance and
  // service_maintenance hand back their result.
  bom::ProductRecord& item_;
  const ItemFiles& files_;
  int products_;
  bool services_;
  // Has to live as long as the screen because the field tables keep its c_str(). Being a base
  // member, it is built before fields_ in the derived classes.
  const std::string no_yes_ = choice_words(1);
};

// ---- The product screen --------------------------------------------------------------

const EditedField kProductFields[] = {
    edited(P::caItemNo),  edited(P::caDesc),     edited(P::cType),      edited(P::caEntry7),
    edited(P::caEntry14), edited(P::caEntry18),  edited(P::caDept),     edited(P::cFlag),
    edited(P::iPackSize), edited(P::iFactor),    edited(P::lNumber9),   edited(P::lNumber10),
    edited(P::caVendNo1), edited(P::caVendRef1), edited(P::caVendNo2),  edited(P::caVendRef2),
    edited(P::caVendNo3), edited(P::caVendRef3), edited(P::caRelated1), edited(P::caRelated2),
    edited(P::caPBNo1),   edited(P::caPBNo2),    edited(P::caPBNo3),    edited(P::dAmount21),
    edited(P::dAmount17), edited(P::dAmount28),  edited(P::dAmount29),
};

// The product screen for types 'P' and 'N'. show_record and fields_to_record are mirror images and
// must be changed together with fields_. Keys that open another window save first and then read
// the product back, so that window and screen both start from what the file holds.
class ProductScreen : public ItemScreen {
 public:
  // spec must stay static: it is called here before any part of the object has been built.
  ProductScreen(const ItemFiles& files, bom::ProductRecord& record, bool from_menu)
      : ItemScreen(files, record, spec(files.products), from_menu, false) {}

  // Opens the layout that fits the way the screen was reached, attaches the keys and runs the form
  // from field 1. A window that can't be opened ends like Escape.
  int run() {
    if (open(1, 0, 21, 79, from_menu_ ? kProductScreen : kProductScreenCalled) != 0) return kFormEscape;
    load_keys(kProductKeys);
    use_maintenance_keys();
    on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(*c.form); });
    on_key(kKeyShiftF5, [this](const KeyContext& c) { return components_key(*c.form); });
    on_key(kKeyF8, [this](const KeyContext& c) { return add_price_book_key(*c.form); });
    if (from_menu_) {
      on_key(kKeyF7, [this](const KeyContext& c) { return setup_key(*c.form); });
      on_key(kKeyShiftF3, [this](const KeyContext& c) { return history_key(*c.form); });
    } else {
      // When the screen is called from elsewhere, setup and history get no handler and their state
      // in the key table is set to 0.
      set_key_state(keys_, kKeyF7, 0);
      set_key_state(keys_, kKeyShiftF3, 0);
    }
    return edit(fields_, '1');
  }

 private:
  // The .edited list names the record fields this screen works on. A field added to the screen
  // belongs in kProductFields as well as in show_record and fields_to_record.
  static MaintenanceSpec spec(int products) {
    return {.handle = products, .number = edited(P::caItemNo), .number_missing_message = Res(627),
            .delete_question = Res(244), .edited = kProductFields};
  }

  // Field ids follow fid, so 10 is 'A' and 32 is 'W'. Numbers 16, 20 and 31 are not used on this
  // screen.
  void show_record(Form& form) override {
    const bom::ProductRecord& r = item_;
    set_text(fid(1), P::caItemNo.get(r));
    set_text(fid(2), P::caRelated1.get(r));
    set_text(fid(3), P::caRelated2.get(r));
    set_text(fid(4), P::caDesc.get(r));
    set_text(fid(5), P::caDept.get(r));
    // 'N' picks the second choice and any other letter the first. On saving, the first choice is
    // written as 'Y', so an odd letter in the record does not survive a save.
    set_choice(fid(6), P::cFlag.get(r) == 'N' ? 2 : 1);
    set_text(fid(7), P::caEntry7.get(r));
    set_choice(fid(8), P::cType.get(r) == 'N' ? 2 : 1);
    set_text(fid(9), std::to_string(P::lNumber9.get(r)));
    set_text(fid(10), std::to_string(P::lNumber10.get(r)));
    set_text(fid(11), P::caPBNo1.get(r));
    set_text(fid(12), P::caPBNo2.get(r));
    set_text(fid(13), P::caPBNo3.get(r));
    set_text(fid(14), P::caEntry14.get(r));
    set_text(fid(15), std::to_string(P::iPackSize.get(r)));
    set_number(fid(17), P::dAmount17.get(r), 2);
    set_text(fid(18), P::caEntry18.get(r));
    set_text(fid(19), std::to_string(P::iFactor.get(r)));
    set_number(fid(21), P::dAmount21.get(r), 2);
    set_text(fid(22), P::caVendNo1.get(r));
    set_text(fid(23), P::caVendNo2.get(r));
    set_text(fid(24), P::caVendNo3.get(r));
    set_text(fid(25), P::caVendRef1.get(r));
    set_text(fid(26), P::caVendRef2.get(r));
    set_text(fid(27), P::caVendRef3.get(r));
    set_number(fid(28), P::dAmount28.get(r), 2);
    set_number(fid(29), P::dAmount29.get(r), 2);
    set_number(fid(30), P::dStock1.get(r), 2);
    // The quantity is written with the record's pack size, so the same stock reads differently
    // when the pack size changes.
    set_text(fid(32), qty::quantity_text(P::dOnHand.get(r), bom::pack_size(r)));
    // Locks are set again here because they depend on setup_ran_, which can have changed since the
    // last record was shown.
    apply_locks(form);
  }

  // After a setup in this screen the pack size and the second factor stay
  // as they were when it ran.
  void apply_locks(Form& form) override {
    // The setup quantity was read with the pack size of that moment. With packs of 12, 12 units
    // are 1 pack; changed to 10, the same stock would be 1 pack and 2 units.
    lock(form, fid(15), setup_ran_);
    lock(form, fid(19), setup_ran_);
  }

  // Field 8 left on "Non-stock": refused while the product holds stock or
  // is in a bill of materials.
  int type_key(Form& form) {
    // Acts when a stored stock product is being switched to non-stock. A new record has no stock
    // or components yet, and a product that is already 'N' has nothing to lose. check_stored
    // repeats the test on the file's own record at save time.
    if (choice(fid(8)) != 2 || is_new() || P::cType.get(item_) != 'P') return kFormNotHandled;
    int message = chart::amount_counts(P::dOnHand.get(item_)) ? Res(680)
                                                               : bill_of_materials_refusal(files_.assemblies, number());
    if (message == 0) return kFormNotHandled;
    // The choice is put back and redrawn before the message appears, so the screen already shows
    // the type that stays in force.
    set_choice(fid(8), 1);
    redraw(form);
    return refuse(form, message, fid(8));
  }

  // F5: the lookups of the field the cursor is on.
  int lookup_key(Form& form) {
    // In field 1 the chosen product is opened in place of the current one; in the related-product
    // fields just its number is filled in. The lookups are called with false for add_and_change,
    // so a list opened here cannot open another maintenance screen on top.
    char field = current_field_id(&form);
    if (field == fid(1) || field == fid(2) || field == fid(3)) {
      bom::ProductRecord chosen{};
      if (!product_lookup(chosen, products_, kFieldLookup, false)) return kFormStay;
      if (field == fid(1)) return open_chosen(form, chosen);
      set_text(field, P::caItemNo.get(chosen));
      return kFormSetupAgain;
    }
    if (field == fid(5)) return department_key(form, field);
    if (field == fid(11) || field == fid(12) || field == fid(13)) {
      std::string code;
      if (!pick_code(CodeTable::kPrice, files_.books, code)) return kFormStay;
      set_text(field, code);
      return kFormSetupAgain;
    }
    // The vendor number fields; the references beside them are typed by hand and have no list.
    if (field == fid(22) || field == fid(23) || field == fid(24)) {
      VendorRecord chosen{};
      if (!vendor_lookup(chosen, files_.vendors, kFieldLookup, false)) return kFormStay;
      set_text(field, rec::Vend::caVendNo.get(chosen));
      return kFormSetupAgain;
    }
    plat::beep();
    return kFormStay;
  }

  // F8 on a price-book field: a new price book with the code typed there.
  int add_price_book_key(Form& form) {
    // The typed code is a starting value. The field gets the code that add_code hands back, and
    // keeps its text if nothing was added.
    char field = current_field_id(&form);
    std::string code;
    if (field != fid(11) && field != fid(12) && field != fid(13)) {
      plat::beep();
      return kFormStay;
    }
    if (!add_code(CodeTable::kPrice, trim(text(field), 3), code)) return kFormStay;
    set_text(field, code);
    return kFormSetupAgain;
  }

  // A related product must exist and not be a service.
  bool related_rule(Form& form, char field) {
    // An empty field is fine, and so is a non-stock product; a missing product, a failed read or a
    // service is refused with the cursor on the field.
    std::string item = trim(text(field), 3);
    if (item.empty()) return true;
    bom::ProductRecord r{};
    // This reads the same file the screen is working in, so it asks to keep the file position;
    // otherwise a mere check would move it. price_book_rule reads a different file and does
    // without.
    int status = bom::read_product(products_, item, r, kOpGetEqual + kKeepPosition);
    if (status == kStatusKeyNotFound) return reject(form, Res(648), field);
    if (status != 0) return reject(form, file_status_message(status), field);
    if (P::cType.get(r) == 'S') return reject(form, Res(707), field);
    return true;
  }

  // The code is looked up in the price-book file when the screen was started from the menu. Called
  // from elsewhere, the screen accepts it unchecked.
  bool price_book_rule(Form& form, char field) {
    std::string code = trim(text(field), 3);
    if (code.empty() || !from_menu_) return true;
    rec::PrBk::Bytes r{};
    // As wide as the key field itself, with no room for a terminator when the code fills it: treat
    // it as bytes, not as a C string.
    char key[rec::PrBk::caPBNo.width];
    put_text(reinterpret_cast<uint8_t*>(key), sizeof key, code);
    int status = read_record(int(r.size()), r.data(), key, files_.books, kOpGetEqual);
    if (status == kStatusKeyNotFound) return reject(form, Res(653), field);
    if (status != 0) return reject(form, file_status_message(status), field);
    return true;
  }

  // Runs all the checks before the first set, so a refused entry leaves item_ exactly as it was.
  // Keep new checks above the assignments, or a rejected save would leave a half-changed record
  // behind.
  bool fields_to_record(Form& form) override {
    bom::ProductRecord& r = item_;
    if (!department_rule(form, fid(5))) return false;
    // Both start from the record's own values. After a setup the two fields are locked and these
    // values are written back unchanged.
    int pack = bom::pack_size(r), factor = P::iFactor.get(r);
    if (!setup_ran_) {
      // The pack size must be 1 or more, whereas the factor may be negative but not zero: pack "0"
      // is refused, factor "-2" is accepted, factor "0" is refused.
      if (!short_value(text(fid(15)), pack) || pack < 1) return reject(form, Res(640), fid(15));
      if (!short_value(text(fid(19)), factor) || factor == 0) return reject(form, Res(640), fid(19));
    }
    // Related products are checked before price books, and the first failure ends the save with
    // the cursor on that field.
    for (int f : {2, 3})
      if (!related_rule(form, fid(f))) return false;
    for (int f : {11, 12, 13})
      if (!price_book_rule(form, fid(f))) return false;
    // Trimmed like the number in item_number_key, so that both work with the same key.
    P::caItemNo.set(r, trim(text(fid(1)), 3));
    P::caRelated1.set(r, text(fid(2)));
    P::caRelated2.set(r, text(fid(3)));
    P::caDesc.set(r, text(fid(4)));
    P::caDept.set(r, text(fid(5)));
    P::cFlag.set(r, choice(fid(6)) == 2 ? 'N' : 'Y');
    P::caEntry7.set(r, text(fid(7)));
    // Writes 'N' or 'P' and nothing else, so this screen cannot turn a product into a service.
    P::cType.set(r, choice(fid(8)) == 2 ? 'N' : 'P');
    // Text that is not a number is stored as 0, without a message.
    P::lNumber9.set(r, int32_t(std::strtol(text(fid(9)).c_str(), nullptr, 10)));
    P::lNumber10.set(r, int32_t(std::strtol(text(fid(10)).c_str(), nullptr, 10)));
    P::caPBNo1.set(r, text(fid(11)));
    P::caPBNo2.set(r, text(fid(12)));
    P::caPBNo3.set(r, text(fid(13)));
    P::caEntry14.set(r, text(fid(14)));
    P::iPackSize.set(r, int16_t(pack));
    P::dAmount17.set(r, number_value(fid(17)));
    P::caEntry18.set(r, text(fid(18)));
    P::iFactor.set(r, int16_t(factor));
    P::dAmount21.set(r, number_value(fid(21)));
    P::caVendNo1.set(r, text(fid(22)));
    P::caVendNo2.set(r, text(fid(23)));
    P::caVendNo3.set(r, text(fid(24)));
    P::caVendRef1.set(r, text(fid(25)));
    P::caVendRef2.set(r, text(fid(26)));
    P::caVendRef3.set(r, text(fid(27)));
    P::dAmount28.set(r, number_value(fid(28)));
    P::dAmount29.set(r, number_value(fid(29)));
    return true;
  }

  // Inside the save: a stock product becomes non-stock only without stock
  // and outside every bill of materials, as the file holds it now.
  ledger::Outcome check_stored(std::span<const uint8_t> stored) override {
    // Nothing is stored yet for a new record, so there is no change of type to judge. An empty
    // outcome lets the save go on.
    if (stored.empty() || P::cType.get(item_) != 'N') return {};
    bom::ProductRecord before{};
    std::copy(stored.begin(), stored.end(), before.begin());
    if (P::cType.get(before) != 'P') return {};
    // type_key looked at the copy on screen; stock may have been booked by another station since
    // then, and this test sees it.
    if (chart::amount_counts(P::dOnHand.get(before))) return ledger::failed(0, Res(680));
    if (int message = bill_of_materials_refusal(files_.assemblies, number()); message != 0)
      return ledger::failed(0, message);
    return {};
  }

  // ---- F7: save, then the quantity and value on hand
  int setup_key(Form& form) {
    // A non-stock product is turned away before anything is saved.
    if (choice(fid(8)) == 2) return refuse(form, Res(679), fid(1));
    // The product has to be in the file first, because post_product_setup reads it again by
    // number. A save that ends in anything but kFormDefault is passed on and no setup is started.
    int saved = save(form);
    if (saved != kFormDefault) return saved;
    if (product_setup()) setup_ran_ = true;
    // Posting raises the quantity in the file, not in item_. Without this read the screen would go
    // on showing the old stock. It is also done when the setup was not posted; if the read fails,
    // the screen keeps what it has.
    bom::ProductRecord r{};
    if (bom::read_product(products_, number(), r) == 0) open_existing(form, r);
    set_current_field(&form, fid(1));
    return kFormSetupAgain;
  }

  // The setup: true when it was posted.
  bool product_setup() {
    // Memory, period, settings and files are all checked before the window opens, so the user does
    // not type figures that could not be posted. Each failure shows its message and returns false.
    if (memory_check(kSetupMemoryNeeded) != 0) return false;
    int period = 0, status = 0;
    if (int result = ledger::period_of_date(ledger::kCheckAll, period, &status); result != 0) {
      ledger::show_period_result(result, status);
      return false;
    }
    InterfaceRecord interface_record{};
    if ((status = get_setting_record(kKindInterface, interface_record.data(), kInterfaceLength)) != 0) {
      show_file_status(status);
      return false;
    }
    ledger::SetupFiles files;
    // Builds on the account file the screen already has open.
    if (ledger::Outcome o = files.open(files_.accounts); !o.ok()) {
      ledger::show_outcome(o);
      return false;
    }
    double quantity = 0, value = 0;
    // Leaving the window is not an error: no message, nothing posted.
    if (!SetupWindow(item_).run(quantity, value)) return false;
    // post_key lets a quantity through whose value does not count; it stops here with a message,
    // because the posting is an entry of a value.
    if (!chart::amount_counts(value)) {
      show_message(Res(159));
      return false;
    }
    // Entry 4 of the interface accounts is the stock account. run_item_screen had entries 4 and 5
    // checked before the screen opened.
    ledger::Outcome o = post_product_setup(files, products_, number(),
                                           trimmed(interface_account(interface_record, 4)), quantity,
                                           value, working_date(), period);
    if (!o.ok()) ledger::show_outcome(o);
    return o.ok();
  }

  // ---- Shift-F5: save, then the components
  int components_key(Form& form) {
    // Works like setup_key with one difference: a save that ends in kFormLeave still shows the
    // components, and the form is left afterwards.
    if (choice(fid(8)) == 2) return refuse(form, Res(678), fid(1));
    int saved = save(form);
    if (saved != kFormDefault && saved != kFormLeave) return saved;
    components_window(products_, files_.assemblies, number());
    if (saved == kFormLeave) return kFormLeave;
    // The components window is given the file and the number, not item_, so the record is fetched
    // again to pick up what may have changed there.
    bom::ProductRecord r{};
    if (bom::read_product(products_, number(), r) == 0) open_existing(form, r);
    set_current_field(&form, fid(1));
    return kFormSetupAgain;
  }

  // ---- Shift-F3: the history window
  int history_key(Form& form) {
    // Saves first, since the history window finds the product by its number in the file. The last
    // argument is false for products; the service screen passes true.
    int saved = save(form);
    if (saved != kFormDefault) return saved;
    product_history_window(products_, number(), false);
    bom::ProductRecord r{};
    if (bom::read_product(products_, number(), r) == 0) open_existing(form, r);
    set_current_field(&form, fid(1));
    return kFormSetupAgain;
  }

  // Becomes true with the first posted setup and stays so until the screen closes. It drives
  // apply_locks and makes fields_to_record skip the two locked fields.
  bool setup_ran_ = false;
  // Must stay above fields_: members are built in the order they are declared, and the table takes
  // this string's c_str().
  const std::string types_ = choice_words(0);
  // 29 fields and the empty entry that ends the list, so a new field needs a larger array. order,
  // not id, sets the path: vendor 22 is followed by its reference 25, then 23 and 26, then 24 and
  // 27. Editable fields without a lookup block F5.
  const FieldDef fields_[30] = {
      {.id = fid(1), .order = 1, .format = "%-14sC", .row = 1, .column = 20, .help = HelpTopic(1560),
       .key_handler = [this](Form* f) { return item_number_key(*f); }},
      {.id = fid(2), .order = 2, .format = "%-14sC", .row = 2, .column = 20, .help = HelpTopic(1564)},
      {.id = fid(3), .order = 3, .format = "%-14sC", .row = 2, .column = 56, .help = HelpTopic(1564)},
      {.id = fid(4), .order = 4, .format = "%-30s", .row = 3, .column = 20, .help = HelpTopic(1561),
       .blocked_keys = "F5"},
      {.id = fid(5), .order = 5, .format = "%-5sC", .row = 4, .column = 20, .help = HelpTopic(1565)},
      {.id = fid(6), .order = 6, .format = "%-5sm", .value = no_yes_.c_str(), .row = 4, .column = 56,
       .help = HelpTopic(1566), .blocked_keys = "F5"},
      {.id = fid(7), .order = 7, .format = "%-8s", .row = 5, .column = 20, .help = HelpTopic(1567),
       .blocked_keys = "F5"},
      {.id = fid(8), .order = 8, .format = "%-11sm", .value = types_.c_str(), .row = 5, .column = 56,
       .help = HelpTopic(1568), .blocked_keys = "F5",
       .key_handler = [this](Form* f) { return type_key(*f); }},
      {.id = fid(9), .order = 9, .format = "%8ld", .row = 6, .column = 20, .help = HelpTopic(1569),
       .blocked_keys = "F5"},
      {.id = fid(10), .order = 10, .format = "%8ld", .row = 6, .column = 56, .help = HelpTopic(1569),
       .blocked_keys = "F5"},
      {.id = fid(11), .order = 11, .format = "%-5sC", .row = 7, .column = 20, .help = HelpTopic(1570)},
      {.id = fid(12), .order = 12, .format = "%-5sC", .row = 7, .column = 27, .help = HelpTopic(1570)},
      {.id = fid(13), .order = 13, .format = "%-5sC", .row = 7, .column = 34, .help = HelpTopic(1570)},
      {.id = fid(14), .order = 14, .format = "%-8s", .row = 8, .column = 20, .help = HelpTopic(1567),
       .blocked_keys = "F5"},
      {.id = fid(15), .order = 15, .format = "%5d", .row = 8, .column = 56, .help = HelpTopic(1571),
       .blocked_keys = "F5"},
      {.id = fid(17), .order = 17, .format = "%11.2f", .row = 9, .column = 20, .help = HelpTopic(1572),
       .blocked_keys = "F5"},
      {.id = fid(18), .order = 18, .format = "%-8s", .row = 9, .column = 56, .help = HelpTopic(1567),
       .blocked_keys = "F5"},
      {.id = fid(19), .order = 19, .format = "%5d", .row = 10, .column = 20, .help = HelpTopic(1573),
       .blocked_keys = "F5"},
      {.id = fid(21), .order = 21, .format = "%11.2f", .row = 10, .column = 56, .help = HelpTopic(1572),
       .blocked_keys = "F5"},
      {.id = fid(22), .order = 22, .format = "%-10sC", .row = 12, .column = 20, .help = HelpTopic(1574)},
      {.id = fid(25), .order = 23, .format = "%-14s", .row = 12, .column = 56, .help = HelpTopic(1575),
       .blocked_keys = "F5"},
      {.id = fid(23), .order = 24, .format = "%-10sC", .row = 13, .column = 20, .help = HelpTopic(1574)},
      {.id = fid(26), .order = 25, .format = "%-14s", .row = 13, .column = 56, .help = HelpTopic(1575),
       .blocked_keys = "F5"},
      {.id = fid(24), .order = 26, .format = "%-10sC", .row = 14, .column = 20, .help = HelpTopic(1574)},
      {.id = fid(27), .order = 27, .format = "%-14s", .row = 14, .column = 56, .help = HelpTopic(1575),
       .blocked_keys = "F5"},
      {.id = fid(28), .order = 28, .format = "%11.2f", .row = 16, .column = 20, .help = HelpTopic(1572),
       .blocked_keys = "F5"},
      {.id = fid(29), .order = 29, .format = "%11.2f", .row = 16, .column = 56, .help = HelpTopic(1572),
       .blocked_keys = "F5"},
      {.id = fid(30), .order = 30, .format = "%11.2f", .row = 18, .column = 20, .display_only = 1},
      {.id = fid(32), .order = 32, .format = qty::kQuantityField, .row = 18, .column = 56,
       .display_only = 1},
      {},
  };
};

// ---- The service screen ---------------------------------------------------------------

const EditedField kServiceFields[] = {
    edited(P::caItemNo), edited(P::caDesc),    edited(P::cType),   edited(P::caDept),
    edited(P::cFlag),    edited(P::caEntry18), edited(P::iFactor), edited(P::dAmount21),
};

// The service screen: a smaller set of fields, no setup, components or price books, and type 'S'
// written on each save. The number check, lock test, department rules and deletion rules come from
// ItemScreen.
class ServiceScreen : public ItemScreen {
 public:
  ServiceScreen(const ItemFiles& files, bom::ProductRecord& record, bool from_menu)
      : ItemScreen(files, record, spec(files.products), from_menu, true) {}

  int run() {
    if (open(4, 8, 14, 72, kServiceScreen) != 0) return kFormEscape;
    load_keys(kServiceKeys);
    use_maintenance_keys();
    on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(*c.form); });
    // History is offered from the menu alone; otherwise the key gets no handler and its state is
    // set to 0.
    if (from_menu_) on_key(kKeyShiftF3, [this](const KeyContext& c) { return history_key(*c.form); });
    else set_key_state(keys_, kKeyShiftF3, 0);
    return edit(fields_, '1');
  }

 private:
  static MaintenanceSpec spec(int products) {
    return {.handle = products, .number = edited(P::caItemNo), .number_missing_message = Res(627),
            .delete_question = Res(244), .edited = kServiceFields};
  }

  // The shared blank record is of type 'P', so the type is changed here; a cleared service screen
  // would otherwise hold a product.
  void clear_record() override {
    item_ = new_product_record();
    P::cType.set(item_, 'S');
  }

  // The ids are written as plain characters here, and '7' is not used. Changes must be matched in
  // fields_to_record and fields_.
  void show_record(Form&) override {
    const bom::ProductRecord& r = item_;
    set_text('1', P::caItemNo.get(r));
    set_text('2', P::caDesc.get(r));
    set_text('3', P::caDept.get(r));
    set_choice('4', P::cFlag.get(r) == 'N' ? 2 : 1);
    set_text('5', P::caEntry18.get(r));
    set_text('6', std::to_string(P::iFactor.get(r)));
    set_number('8', P::dAmount21.get(r), 2);
  }

  // The department and the service number have lists. A chosen service passes through may_open
  // like a typed one.
  int lookup_key(Form& form) {
    if (current_field_id(&form) == '3') return department_key(form, '3');
    if (current_field_id(&form) != '1') {
      plat::beep();
      return kFormStay;
    }
    bom::ProductRecord chosen{};
    if (!service_lookup(chosen, products_, kFieldLookup, false)) return kFormStay;
    return open_chosen(form, chosen);
  }

  // As on the product screen, the checks come before the first set, so a refusal leaves the record
  // untouched.
  bool fields_to_record(Form& form) override {
    bom::ProductRecord& r = item_;
    if (!department_rule(form, '3')) return false;
    int factor = 0;
    // short_value fills factor before it is compared, so the 0 it starts with is never stored.
    if (!short_value(text('6'), factor) || factor == 0) return reject(form, Res(640), '6');
    P::caItemNo.set(r, trim(text('1'), 3));
    P::caDesc.set(r, text('2'));
    P::cType.set(r, 'S');
    P::caDept.set(r, text('3'));
    P::cFlag.set(r, choice('4') == 2 ? 'N' : 'Y');
    P::caEntry18.set(r, text('5'));
    P::iFactor.set(r, int16_t(factor));
    P::dAmount21.set(r, number_value('8'));
    return true;
  }

  // Saves, shows the history and reads the service back, in the same order as the product screen's
  // handler.
  int history_key(Form& form) {
    int saved = save(form);
    if (saved != kFormDefault) return saved;
    product_history_window(products_, number(), true);
    bom::ProductRecord r{};
    if (bom::read_product(products_, number(), r) == 0) open_existing(form, r);
    set_current_field(&form, '1');
    return kFormSetupAgain;
  }

  // Seven fields and the empty entry that ends the list.
  const FieldDef fields_[8] = {
      {.id = '1', .order = 1, .format = "%-14sC", .row = 1, .column = 20, .help = HelpTopic(1560),
       .key_handler = [this](Form* f) { return item_number_key(*f); }},
      {.id = '2', .order = 2, .format = "%-30s", .row = 2, .column = 20, .help = HelpTopic(1561),
       .blocked_keys = "F5"},
      {.id = '3', .order = 3, .format = "%-5sC", .row = 3, .column = 20, .help = HelpTopic(1565)},
      {.id = '4', .order = 4, .format = "%-5sm", .value = no_yes_.c_str(), .row = 4, .column = 20,
       .help = HelpTopic(1566), .blocked_keys = "F5"},
      {.id = '5', .order = 5, .format = "%-8s", .row = 5, .column = 20, .help = HelpTopic(1567),
       .blocked_keys = "F5"},
      {.id = '6', .order = 6, .format = "%5d", .value = "1", .row = 6, .column = 20,
       .help = HelpTopic(1573), .blocked_keys = "F5"},
      {.id = '8', .order = 8, .format = "%11.2f", .row = 7, .column = 20, .help = HelpTopic(1572),
       .blocked_keys = "F5"},
      {},
  };
};

// The files, then the screen.
template <typename Screen>
bool run_item_screen(bom::ProductRecord& record, bool from_menu) {
  // The cheap refusals come first, before a file is opened. The password check applies when the
  // screen is called from elsewhere; a false result here looks to the caller like a screen left
  // without saving.
  if (memory_check(kMemoryNeeded) != 0) return false;
  if (!from_menu && !password_pre_check(3)) return false;
  if (!check_interface_accounts(false, {4, 5})) return false;
  // Declared ahead of the screen, so they are destroyed after it and the handles stay good while
  // it runs.
  RecordFile products, accounts, vendors, books, assemblies;
  // Each later open is tried only while status is still 0, so the message names the first failure.
  int status = products.open(kFileProd, int(P::kLength));
  if (status == 0) status = accounts.open(kFileAcct, int(rec::Acct::kLength));
  if (status == 0) status = vendors.open(kFileVend, int(rec::Vend::kLength));
  if (status == 0) status = books.open(kFilePrBk, int(rec::PrBk::kLength));
  if (status == 0) status = assemblies.open(kFileAssm, int(rec::Assm::kLength));
  if (status != 0) {
    show_file_status(status);
    return false;
  }
  // The order must match the members of ItemFiles. All are ints, so two swapped handles would
  // compile and send reads to the wrong file.
  ItemFiles files{products.handle(), accounts.handle(), vendors.handle(), books.handle(),
                  assemblies.handle()};
  Screen screen(files, record, from_menu);
  // The end code of the form is dropped; whether something was saved is asked of the screen
  // itself.
  screen.run();
  return screen.saved();
}

// One list for both kinds: the services flag picks the title, the maintenance screen and the type
// of a blank record. The callbacks stay empty unless add_and_change is set.
bool item_lookup(bom::ProductRecord& chosen, int product_handle, LookupPlace place,
                 bool add_and_change, bool services) {
  MasterLookup spec{.file_number = kFileProd, .handle = product_handle, .record = chosen,
                    .title = services ? kServiceTitle : kProductTitle, .help = HelpTopic(1576),
                    .by_name = lookup_by_name(rec::Interface::cLookupProducts),
                    .maintain = {}, .clear = {}};
  if (add_and_change) {
    // The list deals in raw bytes, so the row is copied into a product record for the screen.
    // Edits stay in that copy; r itself is not changed here.
    spec.maintain = [services](std::span<uint8_t> r) {
      bom::ProductRecord record{};
      std::copy(r.begin(), r.end(), record.begin());
      services ? service_maintenance(record) : product_maintenance(record);
    };
    // A blank service must carry type 'S' from the start, because new_product_record gives 'P'.
    spec.clear = [services](std::span<uint8_t> r) {
      bom::ProductRecord fresh = new_product_record();
      if (services) P::cType.set(fresh, 'S');
      std::copy(fresh.begin(), fresh.end(), r.begin());
    };
  }
  return master_lookup(spec, place, {"caItemNo", "caDesc", "cType"});
}

}  // namespace

// Zeroed bytes with three letters set: a stock product, not an assembly, with the flag on. Numbers
// start at 0 and texts empty; code that wants a service has to change the type afterwards.
bom::ProductRecord new_product_record() {
  bom::ProductRecord r{};
  P::cType.set(r, 'P');
  P::cAssembly.set(r, 'N');
  P::cFlag.set(r, 'Y');
  return r;
}

// The record is scratch space for the screen, and the result is the same whether or not anything
// was saved.
int edit_products() {
  bom::ProductRecord record = new_product_record();
  run_item_screen<ProductScreen>(record, true);
  return kFormEscape;
}

// The record starts as type 'P'; ServiceScreen puts in 'S' when it clears or saves.
int edit_services() {
  bom::ProductRecord record = new_product_record();
  run_item_screen<ServiceScreen>(record, true);
  return kFormEscape;
}

// Edits the caller's record in place. True means something was saved; false also covers a refused
// password, low memory or a file that did not open.
bool product_maintenance(bom::ProductRecord& record) {
  return run_item_screen<ProductScreen>(record, false);
}

// The same contract as product_maintenance, on the service screen.
bool service_maintenance(bom::ProductRecord& record) {
  return run_item_screen<ServiceScreen>(record, false);
}

// With add_and_change the list can open product_maintenance on a row; without it the list is for
// choosing alone.
bool product_lookup(bom::ProductRecord& chosen, int product_handle, LookupPlace place,
                    bool add_and_change) {
  return item_lookup(chosen, product_handle, place, add_and_change, false);
}

// The service counterpart of product_lookup, going through the same item_lookup with the flag set.
bool service_lookup(bom::ProductRecord& chosen, int product_handle, LookupPlace place,
                    bool add_and_change) {
  return item_lookup(chosen, product_handle, place, add_and_change, true);
}
