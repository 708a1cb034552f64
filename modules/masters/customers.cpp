// Edit > Customers and Edit > Vendors (customers.h): the screen of both
// files, the statistics window, the lookups.
#include "modules/masters/customers.h"

#include <algorithm>
#include <array>
#include <cstdlib>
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
#include "modules/masters/contacts.h"
#include "modules/masters/ledger.h"
#include "modules/masters/maintenance.h"
#include "modules/masters/master_lookup.h"
#include "modules/masters/opening.h"
#include "modules/masters/tables.h"
#include "platform/video.h"

namespace {

using Cu = rec::Cust;
using Ve = rec::Vend;

// Runs the maintenance screen for customers and vendors from one set of templates: Traits supplies
// what differs, and `if constexpr` picks the fields found in one layout alone. run_party_screen
// opens the files and puts a PartyScreen on the caller's record. Data goes from record to fields
// in show_record and back in fields_to_record, which also checks the codes. The keys for contacts,
// statistics and balance setup save first, work from the stored record and read it again through
// reopen. The lookups can open the same screen to add or change a record.
constexpr int kKeys = Res(271), kChoiceWords = Res(1586), kStatisticsKeys = Res(1587);
constexpr int kMemoryNeeded = 8000, kSetupMemoryNeeded = 5000;
constexpr LookupPlace kFieldLookup{4, 10, 16, 62};
// With 5 characters a telephone "(212) 5550100" leaves "(212)" for the next new record.
constexpr size_t kPhonePrefix = 5;   // the telephone's first characters kept for the next record

// Field n of the screen: '1'..'9', then 'A' for 10, 'B' for 11, ...
constexpr char fid(int n) { return n < 10 ? char('0' + n) : char('A' + (n - 10)); }

// What tells the two files apart.
template <typename R>
struct Traits;

// The customer side. Both specializations must offer the same names, since the templates below use
// them without asking which file they serve; what exists for customers alone stands behind
// kCustomer.
template <>
struct Traits<Cu> {
  static constexpr Party kParty = Party::kCustomer;
  static constexpr auto kNumber = Cu::caCustNo;
  static constexpr int kFile = kFileCust, kOpenItems = kFileAROP, kContacts = kFileCusA;
  static constexpr ContactOwner kContactOwner = ContactOwner::kCustomer;
  static constexpr int kScreen = Res(327), kScreenCalled = Res(329), kStatistics = Res(331);
  static constexpr int kNumberMissing = Res(625), kDeleteQuestion = Res(242), kAmounts = Res(668),
                       kOpenItemsThere = Res(986);
  static constexpr int kSetupAccount = 2;
  // run_party_screen passes the bare pointer of this array, without a length, so the closing 0 is
  // what marks the end.
  static constexpr std::array<int, 6> kInterfaceAccounts = {2, 6, 7, 9, 8, 0};   // ends with 0
  // The 21 entries are the fields that can be typed on the customer screen: 1 to 17 and 20 to 23.
  // Totals, balances and dates that the screen just displays are left out. A new entry field needs
  // its place here as well as in build_fields, show_record and fields_to_record.
  static constexpr std::array<EditedField, 21> kEdited = {
      edited(Cu::caCustNo),  edited(Cu::caName),   edited(Cu::caAddress1), edited(Cu::caAddress2),
      edited(Cu::caCity),    edited(Cu::caState),  edited(Cu::caZip),      edited(Cu::caPhone),
      edited(Cu::caPhone2),  edited(Cu::caEntry11), edited(Cu::caEntry8),  edited(Cu::cAcctKind),
      edited(Cu::caDeptNo),  edited(Cu::caEntry21), edited(Cu::caTermNo),  edited(Cu::caTaxNo),
      edited(Cu::caEntry20), edited(Cu::fRate),    edited(Cu::dCreditLimit), edited(Cu::cClass),
      edited(Cu::caMsgNo),
  };
};

// The vendor side, with the same names as for customers. Its open items are in another file, yet
// the screen reads them with the same record layout.
template <>
struct Traits<Ve> {
  static constexpr Party kParty = Party::kVendor;
  static constexpr auto kNumber = Ve::caVendNo;
  static constexpr int kFile = kFileVend, kOpenItems = kFileAPOP, kContacts = kFileVenA;
  static constexpr ContactOwner kContactOwner = ContactOwner::kVendor;
  static constexpr int kScreen = Res(328), kScreenCalled = Res(330), kStatistics = Res(332);
  static constexpr int kNumberMissing = Res(626), kDeleteQuestion = Res(243), kAmounts = Res(669),
                       kOpenItemsThere = Res(987);
  static constexpr int kSetupAccount = 3;
  static constexpr std::array<int, 3> kInterfaceAccounts = {3, 10, 0};
  // The 18 entry fields of the vendor screen: 1 to 12, 14 to 16, 18, 19 and 23.
  static constexpr std::array<EditedField, 18> kEdited = {
      edited(Ve::caVendNo),  edited(Ve::caName),   edited(Ve::caAddress1), edited(Ve::caAddress2),
      edited(Ve::caCity),    edited(Ve::caState),  edited(Ve::caZip),      edited(Ve::caPhone),
      edited(Ve::caPhone2),  edited(Ve::caEntry11), edited(Ve::caEntry8),  edited(Ve::cAcctKind),
      edited(Ve::caEntry18), edited(Ve::caEntry19), edited(Ve::caTermNo),  edited(Ve::caTaxNo),
      edited(Ve::dCreditLimit), edited(Ve::caMsgNo),
  };
};

// Used with `if constexpr`, so that a branch naming a field such as Cu::cClass or Ve::caEntry18 is
// not compiled for the other layout.
template <typename R>
constexpr bool kCustomer = Traits<R>::kParty == Party::kCustomer;

// Item 0 holds the words for the account kind, item 1 those for the customer class. A list that is
// too short gives a single blank instead of reading past its end.
std::string choice_words(int item) {
  std::vector<std::string> list;
  load_text_list(kChoiceWords, list);
  return " " + (size_t(item) < list.size() ? list[size_t(item)] : std::string());
}

// Whether a code of a code table exists: 0 (with the answer) or the status.
int code_exists(int handle, int length, std::string_view code, bool& exists) {
  // The buffer has the length of the table's own record, which the caller passes, because terms,
  // taxes and messages differ in length while their codes are looked up the same way.
  std::vector<uint8_t> r(static_cast<size_t>(length), 0);
  uint8_t key[kKeyBufferLength] = {};
  put_text(key, 6, code);
  int status = read_record(length, r.data(), key, handle, kOpGetEqual + kKeepPosition);
  exists = status == 0;
  // A code that is not found is a valid answer with exists false; other failures go back as a
  // status, so that a read error is not mistaken for an unknown code.
  return status == 0 || status == kStatusKeyNotFound ? 0 : status;
}

// An amount shown blank when it counts as zero.
std::string amount_or_blank(double x) { return chart::amount_counts(x) ? number_text(x, 2) : ""; }

// ---- The statistics window --------------------------------------------------------------

// Screen 331 or 332: for each row (elements 0 to 3: period, quarter,
// year, last year) the four counters, the third less the fourth, and that
// difference as a share of the third. F10 writes the counters that were
// changed onto the record as stored.
template <typename R>
class StatisticsWindow : public FormScreen {
 public:
  static constexpr int kRows = 4, kCounters = 4, kFirstRow = 3;
  static constexpr int kColumns[kCounters + 2] = {14, 24, 34, 44, 54, 66};

  // Lays out 4 rows of 6 fields: the counters get 'A' to 'P', the differences 'a' to 'd', the
  // shares 'e' to 'h'. Row 2, counter 1 is 'A' + 2 * 4 + 1 = 'J'. The order numbers 1 to 16 lead
  // through the counters row by row, and the display fields come after them from 100 and 110.
  StatisticsWindow(int handle, const typename R::Bytes& record) : handle_(handle), record_(record) {
    size_t n = 0;
    for (int i = 0; i < kRows; ++i) {
      for (int c = 0; c < kCounters; ++c)
        fields_[n++] = {.id = cell(i, c), .order = uint8_t(1 + i * kCounters + c), .format = "%8ld",
                        .row = uint8_t(kFirstRow + i), .column = uint8_t(kColumns[c]), .help = HelpTopic(1607),
                        .key_handler = [this](Form* f) { return derived(*f); }};
      fields_[n++] = {.id = char('a' + i), .order = uint8_t(100 + i), .format = "%9ld", .row = uint8_t(kFirstRow + i),
                      .column = uint8_t(kColumns[4]), .display_only = 1};
      fields_[n++] = {.id = char('e' + i), .order = uint8_t(110 + i), .format = "%7.2f", .row = uint8_t(kFirstRow + i),
                      .column = uint8_t(kColumns[5]), .display_only = 1};
    }
    form_.clear_values = 0;
    form_.show_values = 1;
    // The counters are put in as text first, because derived computes from the fields and not from
    // the record.
    form_.setup = [this](Form*) {
      for (int i = 0; i < kRows; ++i)
        for (int c = 0; c < kCounters; ++c) set_text(cell(i, c), std::to_string(counter(record_, i, c)));
      return derived(form_);
    };
  }

  void run() {
    if (open(5, 2, 13, 77, Traits<R>::kStatistics) != 0) return;
    write_in_window(*window_, Traits<R>::kNumber.get(record_) + "  " + R::caName.get(record_), 1, 2,
                    window_->interior_attr);
    load_keys(kStatisticsKeys);
    on_key(kKeyF10, [this](const KeyContext&) { return save(); });
    edit(fields_.data(), cell(0, 0));
  }

 private:
  static char cell(int row, int counter) { return char('A' + row * kCounters + counter); }
  // The return type is deduced, so the four counter arrays must have the same type. The array is
  // chosen by the column, its element by the row.
  static auto row_of(int c) {
    switch (c) {
      case 0: return R::lCount1;
      case 1: return R::lCount2;
      case 2: return R::lCount3;
      default: return R::lCount4;
    }
  }
  static int32_t counter(const typename R::Bytes& r, int row, int c) { return row_of(c)[size_t(row)].get(r); }
  // An empty field gives 0, since strtol returns 0 when it finds no digits.
  int32_t typed(int row, int c) { return int32_t(std::strtol(text(cell(row, c)).c_str(), nullptr, 10)); }

  // Works out both display columns from the typed counters. With 200 in the third and 150 in the
  // fourth, the difference is 50 and the share 50 * 100 / 200 = 25.00. The third counter may be 0,
  // hence safe_divide. As a field's key handler it returns kFormNotHandled, so that the key still
  // has its normal effect.
  int derived(Form& form) {
    for (int i = 0; i < kRows; ++i) {
      double third = typed(i, 2), difference = third - typed(i, 3);
      set_text(char('a' + i), std::to_string(int64_t(difference)));
      set_text(char('e' + i), number_text(safe_divide(difference * 100.0, third), 2));
    }
    // Without a field list in the form there is nothing to redraw.
    if (form.head) show_all_fields(&form);
    return kFormNotHandled;
  }

  // Reads the record again with a lock and changes just the counters that differ from those first
  // shown. If a counter was shown as 5 and left alone while another station made it 6, the 6
  // stays; if the user typed 7, the 7 is written. On a failure the window stays open with the
  // typed values.
  int save() {
    typename R::Bytes r{};
    uint8_t key[kKeyBufferLength] = {};
    put_text(key, Traits<R>::kNumber.width, Traits<R>::kNumber.get(record_));
    int status = read_record(int(r.size()), r.data(), key, handle_, kOpGetEqual + lock_bias_for(handle_, kBiasSingleNoWait));
    if (status == 0) {
      for (int i = 0; i < kRows; ++i)
        for (int c = 0; c < kCounters; ++c)
          if (typed(i, c) != counter(record_, i, c)) row_of(c)[size_t(i)].set(r, typed(i, c));
      status = write_record(int(r.size()), r.data(), key, handle_, kOpUpdate);
      if (status != 0) unlock(nullptr, handle_, kUnlockSingle);
    }
    if (status != 0) {
      show_file_status(status);
      return kFormStay;
    }
    return kFormLeave;
  }

  int handle_;
  // A copy of the record as shown, kept unchanged as the basis for finding out which counters were
  // typed over.
  typename R::Bytes record_;
  // 4 * (4 + 2) + 1 = 25 entries; the last stays empty and ends the table.
  std::array<FieldDef, kRows * (kCounters + 2) + 1> fields_{};
};

// ---- The customer and vendor screen ---------------------------------------------------------

// The files the screen works on, open while it runs.
struct PartyFiles {
  // Plain handles without ownership: the RecordFile objects in run_party_screen hold the files
  // open and must outlive the screen.
  int party = 0, terms = 0, accounts = 0, taxes = 0, messages = 0, open_items = 0, contacts = 0;
};

// One screen for both files and both ways in. Called from the menu it also shows totals and offers
// balance setup and statistics; called from a lookup it leaves these out. The caller's record is
// edited in place, so it holds the result when run returns.
template <typename R>
class PartyScreen : public MaintenanceScreen {
  using T = Traits<R>;

 public:
  // The body runs after the members are initialized, which build_fields relies on: it takes
  // pointers into kinds_ and classes_.
  PartyScreen(const PartyFiles& files, typename R::Bytes& record, bool from_menu)
      : MaintenanceScreen(record, spec(files.party), from_menu), record_(record), files_(files) {
    build_fields();
  }

  int run() {
    if (open(1, 0, 21, 79, from_menu_ ? T::kScreen : T::kScreenCalled) != 0) return kFormEscape;
    load_keys(kKeys);
    use_maintenance_keys();
    on_key(kKeyF10, [this](const KeyContext& c) { return save_key(*c.form); });
    on_key(kKeyF5, [this](const KeyContext& c) { return lookup_key(*c.form); });
    on_key(kKeyF8, [this](const KeyContext& c) { return add_code_key(*c.form); });
    on_key(kKeyShiftF5, [this](const KeyContext& c) { return contacts_key(*c.form); });
    if (from_menu_) {
      on_key(kKeyF7, [this](const KeyContext& c) { return setup_key(*c.form); });
      on_key(kKeyShiftF3, [this](const KeyContext& c) { return statistics_key(*c.form); });
    } else {
      // The called screen switches these two keys off, so balance_setup and the statistics window
      // are reached from the menu's screen alone.
      set_key_state(keys_, kKeyF7, 0);
      set_key_state(keys_, kKeyShiftF3, 0);
    }
    return edit(fields_.data(), '1');
  }

 private:
  // Static, because the base class is constructed with it before the members of this class exist.
  static MaintenanceSpec spec(int handle) {
    return {.handle = handle, .number = edited(T::kNumber), .number_missing_message = T::kNumberMissing,
            .delete_question = T::kDeleteQuestion, .edited = T::kEdited};
  }

  void clear_record() override {
    if constexpr (kCustomer<R>) record_ = new_customer_record();
    else record_ = new_vendor_record();
  }

  // A new record starts from the last one saved on this screen: its
  // city, state, postal code, entry 11, the start of its telephone, and
  // (customers) department, entry 20, terms, tax, message, rate and credit
  // limit, (vendors) entries 18 and 19, terms, tax, message and credit
  // limit.
  void new_record(std::string_view number) override {
    // The copy works on raw bytes at the same offsets of two records of one type. Until the first
    // save template_ is all zeros, so the first new record starts with these fields empty. Account
    // kind and class are not carried over and keep the defaults from clear_record. The number is
    // set last, on the finished record.
    clear_record();
    const typename R::Bytes& t = template_;
    auto copy = [&](EditedField f) { std::copy_n(t.begin() + f.offset, f.width, record_.begin() + f.offset); };
    for (EditedField f : {edited(R::caCity), edited(R::caState), edited(R::caZip), edited(R::caEntry11),
                          edited(R::caTermNo), edited(R::caTaxNo), edited(R::caMsgNo), edited(R::dCreditLimit)})
      copy(f);
    R::caPhone.set(record_, R::caPhone.get(t).substr(0, kPhonePrefix));
    if constexpr (kCustomer<R>) {
      for (EditedField f : {edited(Cu::caDeptNo), edited(Cu::caEntry20), edited(Cu::fRate)}) copy(f);
    } else {
      for (EditedField f : {edited(Ve::caEntry18), edited(Ve::caEntry19)}) copy(f);
    }
    T::kNumber.set(record_, number);
  }

  void show_record(Form&) override {
    const typename R::Bytes& r = record_;
    set_text(fid(1), T::kNumber.get(r));
    set_text(fid(2), R::caName.get(r));
    set_text(fid(3), R::caAddress1.get(r));
    set_text(fid(4), R::caAddress2.get(r));
    set_text(fid(5), R::caCity.get(r));
    set_text(fid(6), R::caState.get(r));
    set_text(fid(7), R::caZip.get(r));
    set_text(fid(8), R::caEntry8.get(r));
    set_text(fid(9), R::caPhone.get(r));
    set_text(fid(10), R::caPhone2.get(r));
    set_text(fid(11), R::caEntry11.get(r));
    char kind = char(R::cAcctKind.get(r));
    // A kind other than 'B' or 'C' is shown as choice 1 and goes back as 'O' when the record is
    // saved. The class works likewise: choice 1 stands for a blank.
    set_choice(fid(12), kind == 'B' ? 2 : kind == 'C' ? 3 : 1);
    set_text(fid(14), R::caTermNo.get(r));
    set_text(fid(15), R::caTaxNo.get(r));
    set_text(fid(16), R::caMsgNo.get(r));
    set_text(fid(23), amount_or_blank(R::dCreditLimit.get(r)));
    if constexpr (kCustomer<R>) {
      char c = char(Cu::cClass.get(r));
      set_choice(fid(13), c == 'A' ? 2 : c == 'B' ? 3 : c == 'C' ? 4 : 1);
      set_text(fid(17), Cu::caDeptNo.get(r));
      set_text(fid(20), Cu::caEntry20.get(r));
      set_text(fid(21), Cu::caEntry21.get(r));
      double rate = Cu::fRate.get(r);
      set_text(fid(22), chart::amount_counts(rate) ? number_text(rate, 2) : "");
    } else {
      set_text(fid(18), Ve::caEntry18.get(r));
      set_text(fid(19), Ve::caEntry19.get(r));
    }
    // The fields from 24 on are created by build_fields for the menu's screen alone, so the called
    // screen stops here.
    if (!from_menu_) return;
    set_text(fid(24), number_text(R::dTotal1.get(r), 2));
    set_text(fid(25), number_text(R::dCurBal.get(r), 2));
    set_text(fid(26), number_text(R::dTotal2.get(r) - R::dTotal3.get(r), 2));
    double limit = R::dCreditLimit.get(r);
    // What is left of the credit limit: with a limit of 5000 and a balance of 1200 it shows
    // 3800.00. Without a limit the field is blank, so that it does not read as a debt of the whole
    // balance.
    set_text(fid(27), chart::amount_counts(limit) ? number_text(limit - R::dCurBal.get(r), 2) : "");
    set_text(fid(28), R::lDate1.get(r) ? date_text(R::lDate1.get(r)) : "");
    set_text(fid(kAmountOne), number_text(R::dAmount1.get(r), 2));
    set_text(fid(32), R::lDate2.get(r) ? date_text(R::lDate2.get(r)) : "");
    set_text(fid(33), number_text(R::dAmount2.get(r), 2));
  }

  // ---- Saving
  bool fields_to_record(Form& form) override {
    // The fields go into the record before the checks run, because some checks read the record's
    // cleaned values. After a false return the record therefore already holds what was typed,
    // including the refused code.
    typename R::Bytes& r = record_;
    T::kNumber.set(r, trim(text(fid(1)), 3));
    R::caName.set(r, text(fid(2)));
    R::caAddress1.set(r, text(fid(3)));
    R::caAddress2.set(r, text(fid(4)));
    R::caCity.set(r, text(fid(5)));
    R::caState.set(r, text(fid(6)));
    R::caZip.set(r, text(fid(7)));
    R::caEntry8.set(r, text(fid(8)));
    R::caPhone.set(r, text(fid(9)));
    R::caPhone2.set(r, text(fid(10)));
    R::caEntry11.set(r, text(fid(11)));
    int kind = choice(fid(12));
    R::cAcctKind.set(r, kind == 2 ? 'B' : kind == 3 ? 'C' : 'O');
    R::caTermNo.set(r, trim(text(fid(14)), 3));
    R::caTaxNo.set(r, trim(text(fid(15)), 3));
    R::caMsgNo.set(r, trim(text(fid(16)), 3));
    R::dCreditLimit.set(r, number_value(fid(23)));
    if constexpr (kCustomer<R>) {
      int c = choice(fid(13));
      Cu::cClass.set(r, c == 2 ? 'A' : c == 3 ? 'B' : c == 4 ? 'C' : ' ');
      Cu::caDeptNo.set(r, trim(text(fid(17)), 3));   // five blanks when empty
      Cu::caEntry20.set(r, text(fid(20)));
      Cu::caEntry21.set(r, text(fid(21)));
      Cu::fRate.set(r, float(number_value(fid(22))));
      // In department mode 'C' a customer needs a department, and department_check must accept it.
      // In other modes the code is taken as typed.
      if (department_mode() == 'C') {
        std::string code = Cu::caDeptNo.get(r);
        if (code.empty()) return reject(form, Res(624), fid(17));
        if (!department_check(files_.accounts, code, form.keys)) {
          set_current_field(&form, fid(17));
          return false;
        }
      }
    } else {
      Ve::caEntry18.set(r, text(fid(18)));
      Ve::caEntry19.set(r, text(fid(19)));
    }
    // Account kind 'C', choice 3, goes without checked tax and terms codes. For the other kinds a
    // blank code is looked up like any other and refused when the table has no such record.
    if (kind != 3) {
      if (!code_rule(form, files_.taxes, int(rec::TxTb::kLength), fid(15), Res(651))) return false;
      if (!code_rule(form, files_.terms, int(rec::Term::kLength), fid(14), Res(650))) return false;
    }
    // The message code may stay blank; once given, it must exist.
    if (!R::caMsgNo.get(r).empty()) return code_rule(form, files_.messages, int(rec::Msgs::kLength), fid(16), Res(652));
    return true;
  }

  // Tells a failed read from a missing code: the first is refused with the text for the file
  // status, the second with the caller's message. Both name the field for the refusal.
  bool code_rule(Form& form, int handle, int length, char field, int message) {
    bool exists = false;
    if (int status = code_exists(handle, length, trim(text(field), 3), exists); status != 0)
      return reject(form, file_status_message(status), field);
    return exists || reject(form, message, field);
  }

  // F10: after a save, the template takes the record's values.
  int save_key(Form& form) {
    // Both results count as a successful save. The template lives as long as this screen, so a
    // screen opened anew starts without one.
    int result = save(form);
    if (result == kFormDefault || result == kFormLeave) template_ = record_;
    return result;
  }

  // ---- Deleting
  int delete_refusal(std::span<const uint8_t> stored) override {
    // Judges the record as stored, not the fields on the screen. The first of the four amounts
    // that does not count as zero refuses the deletion, even when they would cancel out together.
    // After that one open item is enough to refuse.
    typename R::Bytes r{};
    std::copy(stored.begin(), stored.end(), r.begin());
    for (double v : {R::dTotal1.get(r), R::dTotal2.get(r), R::dTotal3.get(r), R::dCurBal.get(r)})
      if (chart::amount_counts(v)) return T::kAmounts;
    rec::AROP::Bytes item{};
    uint8_t key[kKeyBufferLength] = {};
    // The raw number keeps its padding, so the key matches the stored bytes. Followed by zeros it
    // sorts before the owner's items, and the read lands on the first of them. If there are none
    // it lands on another owner's item, which the comparison tells apart, or at the end of the
    // file.
    std::string owner = T::kNumber.raw(r);
    std::copy(owner.begin(), owner.end(), key);
    int status = read_record(int(item.size()), item.data(), key, files_.open_items, kOpGetGreaterOrEqual);
    if (status == 0) return std::equal(owner.begin(), owner.end(), item.begin()) ? T::kOpenItemsThere : 0;
    return status == kStatusEndOfFile || status == kStatusKeyNotFound ? 0 : file_status_message(status);
  }

  // The contacts go with the customer or vendor.
  ledger::Outcome delete_related() override {
    // Looks up the owner's first contact from the start in each round and deletes it, so the next
    // one becomes the first. The loop ends when the read meets another owner or the end of the
    // file. A contact locked by another station makes the read fail, and that status is handed
    // back as the outcome.
    std::string owner = number();
    for (;;) {
      ContactRecord c{};
      uint8_t key[kKeyBufferLength] = {};
      new_contact(c, owner);
      std::copy_n(c.begin(), rec::GnrA::caId.width, key);
      int status = read_record(int(c.size()), c.data(), key, files_.contacts,
                               kOpGetGreaterOrEqual + lock_bias_for(files_.contacts, kBiasSingleNoWait));
      if (status == kStatusEndOfFile || (status == 0 && rec::GnrA::caId.get(c) != owner)) return {};
      if (status != 0) return ledger::failed(status);
      if ((status = write_record(int(c.size()), c.data(), nullptr, files_.contacts, kOpDelete)) != 0)
        return ledger::failed(status);
    }
  }

  // ---- Lookups
  int lookup_key(Form& form) {
    // F5 depends on the field: the number opens another record in this screen, a code field or the
    // department takes over the chosen code, and elsewhere it beeps. When the lookup is left
    // without a choice the field keeps its text.
    char field = current_field_id(&form);
    if (field == fid(1)) {
      typename R::Bytes chosen{};
      bool picked = false;
      if constexpr (kCustomer<R>) picked = customer_lookup(chosen, files_.party, kFieldLookup, false);
      else picked = vendor_lookup(chosen, files_.party, kFieldLookup, false);
      if (!picked) return kFormStay;
      open_existing(form, chosen);
      return kFormSetupAgain;
    }
    // code_field both tests the field and sets `table`, which is why the variable is declared in
    // the condition.
    if (CodeTable table; code_field(field, table)) {
      std::string code;
      if (!pick_code(table, code_handle(table), code)) return kFormStay;
      set_text(field, code);
      return kFormSetupAgain;
    }
    if constexpr (kCustomer<R>) {
      if (field == fid(17)) {
        std::string code;
        if (!department_lookup(files_.accounts, code, form.keys)) return kFormStay;
        set_text(field, code);
        return kFormSetupAgain;
      }
    }
    plat::beep();
    return kFormStay;
  }

  // F8 on a code field: a new code of that table.
  int add_code_key(Form& form) {
    char field = current_field_id(&form);
    CodeTable table;
    if (!code_field(field, table)) {
      plat::beep();
      return kFormStay;
    }
    std::string code;
    // What is already typed in the field is handed over as the code to start from, and the field
    // then takes the code that add_code returns.
    if (!add_code(table, trim(text(field), 3), code)) return kFormStay;
    set_text(field, code);
    return kFormSetupAgain;
  }

  // Fields 14, 15 and 16 hold codes of the terms, tax and message tables.
  static bool code_field(char field, CodeTable& table) {
    // When the answer is false `table` has not been set, so callers must test the result before
    // using it.
    if (field == fid(14)) table = CodeTable::kTerms;
    else if (field == fid(15)) table = CodeTable::kTax;
    else if (field == fid(16)) table = CodeTable::kMessages;
    else return false;
    return true;
  }
  int code_handle(CodeTable table) const {
    return table == CodeTable::kTerms ? files_.terms : table == CodeTable::kTax ? files_.taxes : files_.messages;
  }

  // ---- Shift-F5: saved, then the contacts
  int contacts_key(Form& form) {
    // Saving first makes sure that the contacts belong to a stored record. This key also works on
    // the called screen, where a save may answer kFormLeave, so both results are accepted here,
    // unlike in statistics_key and setup_key.
    int saved = save_key(form);
    if (saved != kFormDefault && saved != kFormLeave) return saved;
    contacts_window(T::kContactOwner, number());
    return reopen(form);
  }

  // The record as stored, shown again.
  int reopen(Form& form) {
    // The statistics window writes to the file and not to record_, so the screen would go on with
    // old values without this read. If the read fails, the fields stay as they are.
    typename R::Bytes r{};
    uint8_t key[kKeyBufferLength] = {};
    put_text(key, T::kNumber.width, number());
    if (read_record(int(r.size()), r.data(), key, files_.party, kOpGetEqual) == 0) open_existing(form, r);
    set_current_field(&form, fid(1));
    return kFormSetupAgain;
  }

  // ---- Shift-F3: saved, then the statistics
  int statistics_key(Form& form) {
    // A save that did not succeed returns its own result, and the statistics do not open over
    // unsaved fields. The window gets a fresh read, which it keeps as the basis for its
    // comparison.
    int saved = save_key(form);
    if (saved != kFormDefault) return saved;
    typename R::Bytes r{};
    uint8_t key[kKeyBufferLength] = {};
    put_text(key, T::kNumber.width, number());
    if (int status = read_record(int(r.size()), r.data(), key, files_.party, kOpGetEqual); status != 0)
      show_file_status(status);
    else
      StatisticsWindow<R>(files_.party, r).run();
    return reopen(form);
  }

  // ---- F7: saved, then the balance setup
  int setup_key(Form& form) {
    // Kind 'C' is refused before the save, so pressing the key on such a record writes nothing.
    if (choice(fid(12)) == 3) return refuse(form, Res(677), fid(1));
    int saved = save_key(form);
    if (saved != kFormDefault) return saved;
    balance_setup();
    return reopen(form);
  }

  void balance_setup() {
    if (memory_check(kSetupMemoryNeeded) != 0) return;
    // The record held with a lock while the setup is typed.
    typename R::Bytes held{};
    // The number comes from the screen after its save, and the lock does not wait, so a record in
    // use elsewhere ends the setup here with its status.
    uint8_t key[kKeyBufferLength] = {};
    put_text(key, T::kNumber.width, number());
    int status = read_record(int(held.size()), held.data(), key, files_.party,
                             kOpGetEqual + lock_bias_for(files_.party, kBiasSingleNoWait));
    if (status != 0) {
      show_file_status(status);
      return;
    }
    // Declared right after the successful read, so that the returns below and the normal end give
    // the lock back, while a failed read has none to release. `setup` is declared later and so is
    // destroyed before the unlock.
    struct Unlock {
      int handle;
      ~Unlock() { unlock(nullptr, handle, kUnlockSingle); }
    } release{files_.party};
    int period = 0;
    // The period is settled before the setup files are opened; a date that yields none ends the
    // setup with the reason shown.
    if (int result = ledger::period_of_date(ledger::kCheckAll, period, &status); result != 0) {
      ledger::show_period_result(result, status);
      return;
    }
    // The Interface record, and the SysStats record readable (a company
    // whose stations never counted themselves in has none yet).
    InterfaceRecord interface_record{};
    SysStatsRecord stats{};
    // The second read is tried when the first one succeeded, so status belongs to the read that
    // failed.
    if ((status = get_setting_record(kKindInterface, interface_record.data(), kInterfaceLength)) != 0 ||
        ((status = get_setting_record(kKindSysStats, stats.data(), kSysStatsLength)) != 0 &&
         status != kStatusKeyNotFound)) {
      show_file_status(status);
      return;
    }
    ledger::SetupFiles setup;
    if (ledger::Outcome o = setup.open(files_.accounts); !o.ok()) {
      ledger::show_outcome(o);
      return;
    }
    // Holds a pointer to `setup`, which must therefore stay alive until setup_window returns.
    opening::Files files{.party = files_.party, .open_items = files_.open_items, .setup = &setup};
    std::vector<opening::Line> lines;
    // Name and terms come from the locked record. The proposed account is the entry of the
    // Interface record numbered kSetupAccount: 2 for customers, 3 for vendors.
    opening::setup_window(T::kParty, files, number(), R::caName.get(held), R::caTermNo.get(held),
                          trimmed(interface_account(interface_record, T::kSetupAccount)), period, lines);
  }

  // ---- The fields
  static constexpr int kAmountOne = kCustomer<R> ? 30 : 31;

  // Fills the field table in the order in which the cursor moves: `add` numbers a field by its
  // place in the vector, not by n. That is why 9 comes before 8, as it stands one row higher. The
  // ids follow fid, so 17 is 'A' + 7 = 'H' and 33 is 'A' + 23 = 'X'.
  void build_fields() {
    auto add = [&](int n, const char* format, int row, int column, int help, FormHandler key = {},
                   const char* value = nullptr, uint8_t display = 0) {
      // The blocked keys match lookup_key and add_code_key: code fields 14 to 16 take F5 and F8,
      // the number and the department F5 alone, the rest neither.
      fields_.push_back({.id = fid(n), .order = uint8_t(fields_.size() + 1), .format = format, .value = value,
                         .row = uint8_t(row), .column = uint8_t(column), .help = int16_t(help),
                         .blocked_keys = n >= 14 && n <= 16 ? nullptr : n == 1 || n == 17 ? "F8" : "F5 F8",
                         .key_handler = std::move(key), .display_only = display});
    };
    add(1, "%-10sC", 1, 20, HelpTopic(1597), [this](Form* f) { return number_key(*f); });
    add(2, "%-30s", 2, 20, HelpTopic(1598));
    add(3, "%-30s", 3, 20, HelpTopic(1598));
    add(4, "%-30s", 4, 20, HelpTopic(1598));
    add(5, "%-15s", 5, 20, HelpTopic(1598));
    add(6, "%-3sC", 5, 56, HelpTopic(1598));
    add(7, "%-10s", 6, 20, HelpTopic(1598));
    add(9, "%-14s", 6, 56, HelpTopic(1599));
    add(8, "%-13s", 7, 20, HelpTopic(1599));
    add(10, "%-14s", 7, 56, HelpTopic(1599));
    add(11, "%-13s", 8, 20, HelpTopic(1599));
    // The field keeps just the pointer to the words, so kinds_ must live as long as the table; the
    // same holds for classes_.
    add(12, "%-17sm", 9, 20, HelpTopic(1601), {}, kinds_.c_str());
    if constexpr (kCustomer<R>) add(13, "%-5sm", 9, 56, HelpTopic(1602), {}, classes_.c_str());
    add(14, "%-5sC", 10, 20, HelpTopic(1603));
    add(15, "%-6sC", 10, 56, HelpTopic(1603));
    add(16, "%-5sC", 11, 20, HelpTopic(1603));
    if constexpr (kCustomer<R>) {
      add(17, "%-5sC", 11, 56, HelpTopic(1604));
      add(20, "%-5s", 12, 20, HelpTopic(1599));
      add(21, "%-5s", 12, 56, HelpTopic(1599));
      add(22, "%5.2uf", 13, 20, HelpTopic(1605));
    } else {
      add(18, "%-5s", 12, 20, HelpTopic(1599));
      add(19, "%-5s", 12, 56, HelpTopic(1599));
    }
    add(23, "%11.2f", 13, 56, HelpTopic(1606));
    if (from_menu_) {
      // Field number, row and column. Fields 28 and 32 are dates; the others are amounts.
      const int display[][3] = {{24, 15, 20}, {25, 15, 56}, {26, 16, 20}, {27, 16, 56},
                                {28, 17, 20}, {kAmountOne, 17, 56}, {32, 18, 20}, {33, 18, 56}};
      for (const auto& d : display)
        add(d[0], d[0] == 28 || d[0] == 32 ? "nn/nn/nn" : "%11.2f", d[1], d[2], 0, {}, nullptr, 1);
    }
    // The empty entry ends the table. Nothing may be added after run has passed fields_.data() to
    // edit, since a growing vector can move its entries.
    fields_.push_back({});
  }

  typename R::Bytes& record_;
  const PartyFiles& files_;
  // The last record saved on this screen, from which new_record copies.
  typename R::Bytes template_{};
  const std::string kinds_ = choice_words(0);
  const std::string classes_ = choice_words(1);
  std::vector<FieldDef> fields_;
};

// Checks come before files: memory, then the password when the screen is called from elsewhere,
// then the Interface accounts. A refusal at one of them returns false with nothing opened. True
// means that a record was saved, however the screen was left.
template <typename R>
bool run_party_screen(typename R::Bytes& record, bool from_menu) {
  using T = Traits<R>;
  if (memory_check(kMemoryNeeded) != 0) return false;
  if (!from_menu && !password_pre_check(3)) return false;
  if (!check_interface_accounts(false, T::kInterfaceAccounts.data())) return false;
  RecordFile terms, accounts, taxes, messages, open_items, party, contacts;
  // Each open is tried only while status is still 0, so the message shown belongs to the first
  // file that failed.
  int status = terms.open(kFileTerm, int(rec::Term::kLength));
  if (status == 0) status = accounts.open(kFileAcct, int(rec::Acct::kLength));
  if (status == 0) status = taxes.open(kFileTxTb, int(rec::TxTb::kLength));
  if (status == 0) status = messages.open(kFileMsgs, int(rec::Msgs::kLength));
  if (status == 0) status = open_items.open(T::kOpenItems, int(rec::AROP::kLength));
  if (status == 0) status = party.open(T::kFile, int(R::kLength));
  if (status == 0) status = contacts.open(T::kContacts, kContactLength);
  if (status != 0) {
    show_file_status(status);
    return false;
  }
  // Filled by position and all of type int: the order must follow the members of PartyFiles, as
  // the compiler would not notice two handles exchanged.
  PartyFiles files{party.handle(), terms.handle(), accounts.handle(), taxes.handle(),
                   messages.handle(), open_items.handle(), contacts.handle()};
  PartyScreen<R> screen(files, record, from_menu);
  screen.run();
  return screen.saved();
}

// Adapts a typed record to master_lookup, whose callbacks work on plain bytes. Without
// add_and_change both callbacks stay empty.
template <typename Record>
bool party_lookup(Record& chosen, int handle, LookupPlace place, bool add_and_change, int file,
                  int title, const char* number_column, Record (*fresh)(), bool (*maintain)(Record&)) {
  MasterLookup spec{.file_number = file, .handle = handle, .record = chosen, .title = title,
                    .help = HelpTopic(1580), .by_name = lookup_by_name(rec::Interface::cLookupCustVend),
                    .maintain = {}, .clear = {}};
  if (add_and_change) {
    // The bytes are copied into a typed record for the screen. What the user saves goes to the
    // file; the lookup's own bytes are not updated here. The span must not be longer than the
    // record.
    spec.maintain = [maintain](std::span<uint8_t> r) {
      Record record{};
      std::copy(r.begin(), r.end(), record.begin());
      maintain(record);
    };
    spec.clear = [fresh](std::span<uint8_t> r) {
      Record record = fresh();
      std::copy(record.begin(), record.end(), r.begin());
    };
  }
  return master_lookup(spec, place, {number_column, "caName"});
}

}  // namespace

// Apart from these two values the record is zeros. They match choice 1 of both choice fields, so a
// new record shows and saves the same defaults.
CustomerRecord new_customer_record() {
  CustomerRecord r{};
  Cu::cAcctKind.set(r, 'O');
  Cu::cClass.set(r, ' ');
  return r;
}

VendorRecord new_vendor_record() {
  VendorRecord r{};
  Ve::cAcctKind.set(r, 'O');
  return r;
}

// The menu's way in. The record is a local work area, and the result is the same whether or not
// something was saved.
int edit_customers() {
  CustomerRecord record = new_customer_record();
  run_party_screen<Cu>(record, true);
  return kFormEscape;
}

int edit_vendors() {
  VendorRecord record = new_vendor_record();
  run_party_screen<Ve>(record, true);
  return kFormEscape;
}

// The way in for other screens and lookups: the caller's record is edited in place, the password
// is asked for first, and totals, statistics and balance setup are left out.
bool customer_maintenance(CustomerRecord& record) { return run_party_screen<Cu>(record, false); }
bool vendor_maintenance(VendorRecord& record) { return run_party_screen<Ve>(record, false); }

// With add_and_change the lookup can open customer_maintenance, which opens its files itself and
// does not work on customer_handle.
bool customer_lookup(CustomerRecord& chosen, int customer_handle, LookupPlace place, bool add_and_change) {
  return party_lookup(chosen, customer_handle, place, add_and_change, kFileCust, Res(1581), "caCustNo",
                      new_customer_record, customer_maintenance);
}

bool vendor_lookup(VendorRecord& chosen, int vendor_handle, LookupPlace place, bool add_and_change) {
  return party_lookup(chosen, vendor_handle, place, add_and_change, kFileVend, Res(1582), "caVendNo",
                      new_vendor_record, vendor_maintenance);
}
