// The balance setup of a customer or vendor (opening.h): the rules of the
// lines, the posting, and the setup window.
#include "modules/masters/opening.h"

#include <cmath>
#include <cstring>
#include <set>

#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/general.h"
#include "lib/keys.h"
#include "lib/lineform.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/masters/tables.h"
#include "platform/video.h"

namespace opening {

namespace {

using O = rec::AROP;   // the vendors' open items (rec::APOP) have the same layout
// Checks and posts the open items a customer or vendor starts with. The window keeps the lines in
// a list and copies them back to the caller's vector when it closes. F10 checks the dates and
// document numbers first, then post writes the items, the ledger pair and the party's totals in
// one transaction. Customers and vendors share this code through O, so their item layouts must
// agree, and the document types D and C swap their effect between the two.
static_assert(O::kLength == rec::APOP::kLength && O::dDiscount.offset == rec::APOP::dDiscount.offset &&
              O::caTermNo.offset == rec::APOP::caTermNo.offset);

constexpr int kMsgAfterWorkingPeriod = Res(1583), kMsgDuplicate = Res(1584);
constexpr int kTextAt = 30, kTextWidth = 11;   // ten blanks and the zero

// Key 0 of an open item: owner, document (these 22 bytes), due date.
constexpr size_t kDocumentKeyLength = 22;
// Customer and vendor numbers: key 0 of their files and an open item's owner.
constexpr size_t kOwnerWidth = rec::Cust::caCustNo.width;
static_assert(kOwnerWidth == rec::Vend::caVendNo.width && kOwnerWidth == O::caOwner.width);

// The party's record read again with a lock, the setup's total and its
// counts added.
template <typename R>
int raise_party(int handle, std::string_view owner, double total, int invoices, int element) {
  // The caller must have a transaction running. The totals are added to the record as the file
  // holds it now, so amounts posted by other stations since the screen was opened are kept. A lock
  // that cannot be had at once comes back as a status.
  typename R::Bytes r{};
  uint8_t key[kKeyBufferLength] = {};
  put_text(key, kOwnerWidth, owner);
  int status = read_record(int(r.size()), r.data(), key, handle,
                           kOpGetEqual + lock_bias_for(handle, kBiasSingleNoWait));
  if (status != 0) return status;
  // The total carries its sign: a setup of -20.00 lowers both balances by 20.00.
  R::dTotal2.set(r, R::dTotal2.get(r) + total);
  R::dCurBal.set(r, R::dCurBal.get(r) + total);
  R::lCount1[size_t(element)].set(r, R::lCount1[size_t(element)].get(r) + invoices);
  // This field holds whole numbers, so the total is rounded: 1234.56 adds 1235, and -12.50 adds
  // -13.
  R::lCount3[size_t(element)].set(r, R::lCount3[size_t(element)].get(r) + int32_t(std::llround(total)));
  return write_record(int(r.size()), r.data(), key, handle, kOpUpdate);
}

}  // namespace

bool adds_to_total(Party party, char type) {
  return type == 'I' || type == (party == Party::kCustomer ? 'D' : 'C');
}

bool without_discount(Party party, char type) { return type == (party == Party::kCustomer ? 'C' : 'D'); }

// Lines I 100.00, C 30.00 and D 5.00 give 75.00 for a customer (100 - 30 + 5) and 125.00 for a
// vendor (100 + 30 - 5), with one invoice counted in both cases. An empty list gives 0, and
// invoices may be null.
double lines_total(Party party, const std::vector<Line>& lines, int* invoices) {
  double total = 0;
  int count = 0;
  for (const Line& l : lines) {
    char type = char(O::cDocType.get(l));
    total += adds_to_total(party, type) ? O::dAmount.get(l) : -O::dAmount.get(l);
    if (type == 'I') ++count;
  }
  if (invoices) *invoices = count;
  return total;
}

// For checking a single date: the period table is read on each call, and a failed read is answered
// as a message too. A caller with many dates reads the table once and uses the other overload.
int document_date_refusal(Date date) {
  ledger::PeriodTable table;
  if (int status = ledger::read_period_table(table); status != 0) return file_status_message(status);
  return document_date_refusal(table, date);
}

// Returns the message that refuses the date, or 0. Of the results for the document's date only an
// invalid one refuses it here, while any failure to place the working date does.
int document_date_refusal(const ledger::PeriodTable& table, Date date) {
  if (date <= 0) return Res(614);
  int placed = 0, working = 0;
  if (ledger::place_date(table, date, ledger::kCheckNothing, placed) == ledger::kDateInvalid) return Res(614);
  if (int result = ledger::place_date(table, working_date(), ledger::kCheckNothing, working); result != 0)
    return ledger::period_message(result);
  // The boundary after the working period's index is the last date allowed: with working at 3 the
  // limit is boundary[4], and a document of exactly that date is accepted.
  return full_date(date) > table.boundary[size_t(working + 1)] ? kMsgAfterWorkingPeriod : 0;
}

// Returns the index of the first line at fault, or -1. With an index, status 0 means a duplicate
// and any other status means the read for that line failed, so callers must look at both.
int duplicate_document(int open_items, std::string_view owner, const std::vector<Line>& lines, int& status) {
  status = 0;
  std::set<std::string> seen;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string document = O::caDocNo.get(lines[i]);
    // Catches a number repeated within the list, which the file cannot show yet: A1, B2, A1
    // returns 2.
    if (!seen.insert(document).second) return int(i);
    O::Bytes item{};
    uint8_t key[kKeyBufferLength] = {};
    put_text(key, O::caOwner.width, owner);
    put_text(key + O::caDocNo.offset, O::caDocNo.width, document);
    // The due date part of the key stays zero, so an equal read would miss the document. The read
    // takes the next item at or after owner and document, and the comparison below tells whether
    // it is that document or a later one.
    status = read_record(int(item.size()), item.data(), key, open_items, kOpGetGreaterOrEqual + kKeepPosition);
    if (status == 0) {
      O::Bytes wanted{};
      O::caOwner.set(wanted, owner);
      O::caDocNo.set(wanted, document);
      if (std::memcmp(item.data(), wanted.data(), kDocumentKeyLength) == 0) return int(i);
    } else if (status != kStatusEndOfFile && status != kStatusKeyNotFound) {
      return int(i);
    }
    // Finding nothing is the good case, so its status must not reach the caller as a failure.
    status = 0;
  }
  return -1;
}

// Takes the lines by value because it fills in their owner, type and dates; the caller's list
// stays as typed and can be posted again. Each failure returns before the commit.
ledger::Outcome post(Party party, Files& files, std::string_view owner, std::string_view account,
                     std::vector<Line> lines, Date setup_date, int period) {
  int invoices = 0;
  double total = lines_total(party, lines, &invoices);
  Transaction txn;
  if (int status = txn.begin(); status != 0) return ledger::failed(status);
  for (Line& l : lines) {
    O::caOwner.set(l, owner);
    put_text(l, kTextAt, kTextWidth, "");
    O::cItemType.set(l, 'P');
    // A setup date already in the line is kept; only a zero one is filled in.
    if (O::lSetupDate.get(l) == 0) O::lSetupDate.set(l, setup_date);
    // The window shows such a discount as blank, but the record may still hold an amount, so it is
    // cleared before it is stored.
    if (without_discount(party, char(O::cDocType.get(l)))) O::dDiscount.set(l, 0);
    uint8_t key[kKeyBufferLength] = {};
    if (int status = write_record(int(l.size()), l.data(), key, files.open_items, kOpInsert))
      return ledger::failed(status);
  }
  // Lines that cancel out, such as I 100.00 and C 100.00 for a customer, post nothing to the
  // ledger, but their items are stored and the invoice is still counted.
  if (chart::amount_counts(total)) {
    bool positive = total >= 0;
    // The side carries the sign and the amount goes over as positive: a customer's 75.00 is D
    // 75.00, a customer's -20.00 is C 20.00, and a vendor's 125.00 is C 125.00.
    char side = party == Party::kCustomer ? (positive ? 'D' : 'C') : (positive ? 'C' : 'D');
    if (ledger::Outcome o = ledger::post_setup_pair(
            *files.setup, account, side, std::fabs(total),
            party == Party::kCustomer ? ledger::kCustomerSetup : ledger::kVendorSetup, setup_date, period);
        !o.ok())
      return o;
  }
  // Index into the party's lCount1 and lCount3 arrays; an answer other than a plain yes is counted
  // under 2.
  int element = ledger::in_next_year(setup_date) == ledger::NextYear::kYes ? 4 : 2;
  int status = party == Party::kCustomer
                   ? raise_party<rec::Cust>(files.party, owner, total, invoices, element)
                   : raise_party<rec::Vend>(files.party, owner, total, invoices, element);
  if (status != 0) return ledger::failed(status);
  if ((status = txn.commit()) != 0) return ledger::failed(status);
  return {};
}

// ---- The window -----------------------------------------------------------------------

namespace {

constexpr int kLineList = Res(335), kKeys = Res(1585);
constexpr int kFirstLineRow = 4, kVisibleLines = 14;
constexpr const char* kAmount = "%11.2f";
constexpr const char* kDiscount = "%9.2f";

// The header form holds the line area and the total; each line is edited through line_fields_, and
// line_handler moves it between fields, record and screen. Files and lines are held by reference
// and must outlive the window.
class SetupWindow : public FormScreen {
 public:
  SetupWindow(Party party, Files& files, std::string_view owner, std::string_view name, std::string_view terms,
              std::string_view account, int period, std::vector<Line>& lines)
      : party_(party), files_(files), owner_(owner), name_(name), terms_(terms), account_(account),
        period_(period), kept_(lines) {}

  bool run() {
    if (open(2, 0, 22, 79, party_ == Party::kCustomer ? Res(333) : Res(334)) != 0) return false;
    paint_resource(*window_, kLineList, 0);
    write_in_window(*window_, owner_ + "  " + name_, 1, 14, window_->interior_attr);
    load_keys(kKeys);
    on_key(kKeyShiftF6, [this](const KeyContext& c) { return remove_line_key(c.form); });
    on_key(kKeyF10, [this](const KeyContext&) { return post_key(); });
    form_.setup = [this](Form*) {
      // The flag keeps the caller's lines from being appended a second time if the set-up runs
      // again.
      if (!loaded_)
        for (const Line& l : kept_) append_line(&lines_, l.data());
      loaded_ = true;
      show_total();
      return kFormDefault;
    };
    use_lines(line_fields_, kFirstLineRow, kVisibleLines, int(O::kLength));
    lines_.line_handler = [this](Form* l, std::span<uint8_t> r, int m, int c) { return line_handler(l, r, m, c); };
    lines_.line_entry = [this](Form* l) { return line_entry(*l); };
    lines_.line_exit = [this](Form* l) { return line_exit(*l); };
    edit(header_, 'S');
    // Copied back whether or not the lines were posted, so a window left early can be opened again
    // with the same lines.
    kept_ = list();
    return posted_;
  }

 private:
  // Keeps the order of the list, so an index into this vector is also the index go_to_line counts
  // to.
  std::vector<Line> list() {
    std::vector<Line> out;
    for (LineNode* n = first_line(&lines_); n; n = n->next) {
      Line l{};
      std::copy(n->record.begin(), n->record.begin() + l.size(), l.begin());
      out.push_back(l);
    }
    return out;
  }

  // Adds up the records in the list; what is typed in a line counts once line_handler has stored
  // it. Before the form is up only the value is set.
  void show_total() {
    set_text('T', number_text(lines_total(party_, list()), 2));
    if (form_.head) show_display_fields(&form_);
  }

  std::string field(Form* line, char id) { return trim(GetFldValue(line, id), 3); }

  // The discount as shown: blank for a type without discount or a zero.
  std::string discount_text(char type, double discount) {
    return without_discount(party_, type) || !chart::amount_counts(discount) ? "" : number_text(discount, 2);
  }

  // Does three jobs: stores the fields into the record, loads the record into the fields, or, for
  // any other call, draws the record on a row. Only in the drawing case is mode_or_row a row.
  int line_handler(Form* line, std::span<uint8_t> bytes, int mode_or_row, int code) {
    auto r = rec::view<O::kLength>(bytes);
    if (code == kLineRecordCode && mode_or_row == kLineStore) {
      O::caDocNo.set(r, field(line, 'n'));
      std::string type = field(line, 't');
      O::cDocType.set(r, uint8_t(type.empty() ? 'I' : type[0]));
      O::lDocDate.set(r, full_date(parse_date(field(line, 'd'))));
      O::dAmount.set(r, std::strtod(field(line, 'a').c_str(), nullptr));
      O::caTermNo.set(r, field(line, 'r'));
      O::lDueDate.set(r, full_date(parse_date(field(line, 'u'))));
      O::dDiscount.set(r, std::strtod(field(line, 'c').c_str(), nullptr));
      return 0;
    }
    if (code == kLineRecordCode && mode_or_row == kLineLoad) {
      SetFldValue(line, 'n', O::caDocNo.get(r).c_str());
      SetFldValue(line, 't', std::string(1, char(O::cDocType.get(r))).c_str());
      SetFldValue(line, 'd', date_text(O::lDocDate.get(r)).c_str());
      SetFldValue(line, 'a', number_text(O::dAmount.get(r), 2).c_str());
      SetFldValue(line, 'r', O::caTermNo.get(r).c_str());
      SetFldValue(line, 'u', date_text(O::lDueDate.get(r)).c_str());
      SetFldValue(line, 'c', discount_text(char(O::cDocType.get(r)), O::dDiscount.get(r)).c_str());
      // Marks the loaded values as already worked out, so a due date or discount typed by hand is
      // not overwritten when the line is merely passed through.
      remember_calculation(line);
      return 0;
    }
    uint8_t attr = g_colour_set[kSlotDataField];
    auto draw = [&](std::string_view value, char id, const char* format) {
      display_field(line->window, value, mode_or_row, field_column(line, id), attr, format, kEmptyBlank);
    };
    draw(O::caDocNo.get(r), 'n', "%-10sC");
    draw(std::string(1, char(O::cDocType.get(r))), 't', "%-1sC");
    draw(date_text(O::lDocDate.get(r)), 'd', "nn/nn/nn");
    draw(number_text(O::dAmount.get(r), 2), 'a', kAmount);
    draw(O::caTermNo.get(r), 'r', "%-5sC");
    draw(date_text(O::lDueDate.get(r)), 'u', "nn/nn/nn");
    draw(discount_text(char(O::cDocType.get(r)), O::dDiscount.get(r)), 'c', kDiscount);
    return 0;
  }

  // A new line starts as an invoice of the working date, of 0.00, on the
  // owner's terms, with its due date from them.
  int line_entry(Form& line) {
    lines_.no_new_lines = int16_t(line_count(&lines_) >= kMaxLines ? 1 : 0);
    show_total();
    // An existing line already has its values; the defaults below are for a new one.
    if (current_line(&line)) return kFormDefault;
    SetFldValue(&line, 't', "I");
    SetFldValue(&line, 'd', date_text(working_date()).c_str());
    SetFldValue(&line, 'a', "0.00");
    SetFldValue(&line, 'r', terms_.c_str());
    // The previous line may have had the same date, amount and terms; without clearing, calculate
    // would return early and the new line would get no due date.
    calculation_.clear();
    calculate(line);
    show_form_values(&line);
    return kFormDefault;
  }

  // The date, amount and terms the due date and discount were worked out
  // from; when one changes they are worked out again.
  std::string calculation_key(Form* line) { return field(line, 'd') + "|" + field(line, 'a') + "|" + field(line, 'r'); }
  void remember_calculation(Form* line) { calculation_ = calculation_key(line); }

  // The terms record of a code: 0 or the read's status.
  int read_terms(std::string_view code, rec::Term::Bytes& terms) {
    RecordFile file;
    if (int status = file.open(kFileTerm, int(terms.size())); status != 0) return status;
    char key[rec::Term::caTermNo.width];
    // A code that does not go into the key is treated like an unknown one, so terms_key answers
    // with its message 650.
    if (!put_text(reinterpret_cast<uint8_t*>(key), sizeof key, code)) return kStatusKeyNotFound;
    return file.read(kOpGetEqual, terms, key);
  }

  void calculate(Form& line) {
    std::string key = calculation_key(&line);
    if (key == calculation_) return;
    // Noted before the terms are read: if they cannot be read, the due date and discount stay as
    // they are, and the next try waits until the date, amount or terms change.
    calculation_ = key;
    rec::Term::Bytes terms{};
    if (read_terms(field(&line, 'r'), terms) != 0) return;
    Date date = full_date(parse_date(field(&line, 'd')));
    TermsResult t = terms_calculation(terms, date, std::strtod(field(&line, 'a').c_str(), nullptr));
    SetFldValue(&line, 'u', date_text(t.due).c_str());
    std::string type = field(&line, 't');
    SetFldValue(&line, 'c', discount_text(type.empty() ? 'I' : type[0], t.discount).c_str());
    show_form_values(&line);
  }

  int refuse_field(Form& line, int message, char id) {
    show_message(message, line.keys);
    set_current_field(&line, id);
    return kFormRestart;
  }

  int type_key(Form& line) {
    std::string type = field(&line, 't');
    if (type != "I" && type != "D" && type != "C") return refuse_field(line, Res(743), 't');
    calculation_.clear();
    calculate(line);
    return kFormNotHandled;
  }

  int date_key(Form& line) {
    if (int message = document_date_refusal(full_date(parse_date(field(&line, 'd')))); message != 0)
      return refuse_field(line, message, 'd');
    calculate(line);
    return kFormNotHandled;
  }

  int terms_key(Form& line) {
    rec::Term::Bytes terms{};
    int status = read_terms(field(&line, 'r'), terms);
    if (status == kStatusKeyNotFound) return refuse_field(line, Res(650), 'r');
    if (status != 0) return refuse_field(line, file_status_message(status), 'r');
    calculate(line);
    return kFormNotHandled;
  }

  int amount_key(Form& line) {
    calculate(line);
    show_total();
    return kFormNotHandled;
  }

  // A changed line needs a document number; the list holds at most 200.
  int line_exit(Form& line) {
    // An unchanged line may be left even without a document number.
    if (line.line_compare != kLineChanged) return kFormDefault;
    if (field(&line, 'n').empty()) {
      show_message(Res(619), line.keys);
      set_current_field(&line, 'n');
      return kFormStay;
    }
    // The limit stops new lines only; with 200 lines in the list an existing one can still be
    // changed.
    if (!current_line(&line) && line_count(&line) >= kMaxLines) {
      show_message(Res(636), line.keys);
      return kFormStay;
    }
    return kFormDefault;
  }

  int remove_line_key(Form* form) {
    // The key also works while the header form is active, where there is no line to delete.
    if (form != &lines_ || delete_line(form) != kFormDefault) {
      plat::beep();
      return kFormStay;
    }
    show_total();
    return kFormLineSetup;
  }

  // Makes a line the current one for the next run of the line area.
  void go_to_line(size_t index) {
    ScrollHead* s = scroll_head(&lines_);
    LineNode* n = first_line(&lines_);
    for (size_t i = 0; n && i < index; ++i) n = n->next;
    if (!s || !n) return;
    // The line becomes the top row of the area, hence index 0. An index past the end has already
    // returned above and moves nothing.
    s->first_visible = n;
    s->index = 0;
    s->state = kLineOnExisting;
    show_lines(&lines_);
  }

  // F10: each line checked again, no document number twice, then the
  // posting (begun again while another transaction holds the files and
  // question 304 says so). A failure keeps the window and the lines.
  int post_key() {
    std::vector<Line> lines = list();
    // With nothing to post the window closes and run answers false.
    if (lines.empty()) return kFormLeave;
    ledger::PeriodTable periods;
    if (int status = ledger::read_period_table(periods); status != 0) {
      show_file_status(status);
      return kFormStay;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      int message = document_date_refusal(periods, O::lDocDate.get(lines[i]));
      // Lines handed in by the caller may never have passed through line_exit, so the number is
      // checked here again.
      if (message == 0 && O::caDocNo.get(lines[i]).empty()) message = Res(619);
      if (message != 0) {
        go_to_line(i);
        show_message(message, &keys_);
        return kFormStay;
      }
    }
    int status = 0;
    int twice = duplicate_document(files_.open_items, owner_, lines, status);
    if (twice >= 0) {
      go_to_line(size_t(twice));
      if (status != 0) show_file_status(status);
      else show_message(kMsgDuplicate, &keys_);
      return kFormStay;
    }
    for (;;) {
      ledger::Outcome o = post(party_, files_, owner_, account_, lines, working_date(), period_);
      if (o.ok()) {
        posted_ = true;
        return kFormLeave;
      }
      // Only a status without a message of its own leads to the question; answer 1 starts the
      // whole posting again with the same lines.
      if (o.message == 0 && o.status == kStatusTransactionActive) {
        if (question_box(255, 255, 0, 1, Res(304), &keys_) == 1) continue;   // wait and try again
        return kFormStay;                                                    // given up
      }
      ledger::show_outcome(o);
      return kFormStay;
    }
  }

  Party party_;
  Files& files_;
  std::string owner_, name_, terms_, account_;
  int period_;
  std::vector<Line>& kept_;
  // One value for the whole window, not one per line, so it must be cleared or set anew whenever
  // another line is entered.
  std::string calculation_;
  bool loaded_ = false, posted_ = false;
  const FieldDef header_[3] = {
      {.id = 'S', .order = 1, .format = "", .kind = kKindLineArea},
      {.id = 'T', .order = 2, .format = kAmount, .row = 19, .column = 27, .display_only = 1},
      {},
  };
  // The ids must match those line_handler uses. Due date and discount have no key handler: what is
  // typed there stands until the type, date, amount or terms cause a new calculation. The empty
  // entry ends the table.
  const FieldDef line_fields_[8] = {
      {.id = 'n', .order = 1, .format = "%-10sC", .column = 2, .help = HelpTopic(1590)},
      {.id = 't', .order = 2, .format = "%-1sC", .column = 14, .help = HelpTopic(1591),
       .key_handler = [this](Form* f) { return type_key(*f); }},
      {.id = 'd', .order = 3, .format = "nn/nn/nn", .column = 17, .help = HelpTopic(1592),
       .key_handler = [this](Form* f) { return date_key(*f); }},
      {.id = 'a', .order = 4, .format = kAmount, .column = 27, .help = HelpTopic(1593),
       .key_handler = [this](Form* f) { return amount_key(*f); }},
      {.id = 'r', .order = 5, .format = "%-5sC", .column = 41, .help = HelpTopic(1594),
       .key_handler = [this](Form* f) { return terms_key(*f); }},
      {.id = 'u', .order = 6, .format = "nn/nn/nn", .column = 48, .help = HelpTopic(1595)},
      {.id = 'c', .order = 7, .format = kDiscount, .column = 58, .help = HelpTopic(1596)},
      {},
  };
};

}  // namespace

// True only after a successful posting; in either case lines comes back as the window left it,
// except when the window could not be opened, which leaves it untouched.
bool setup_window(Party party, Files& files, std::string_view owner, std::string_view name,
                  std::string_view terms, std::string_view account, int period, std::vector<Line>& lines) {
  return SetupWindow(party, files, owner, name, terms, account, period, lines).run();
}

}  // namespace opening
