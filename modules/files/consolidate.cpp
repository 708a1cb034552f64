// File > Consolidate (consolidate.h).
#include "modules/files/consolidate.h"

#include <cmath>
#include <cstdlib>

#include "generated/records.h"
#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/files/import.h"
#include "modules/files/transfer.h"
#include "modules/masters/ledger.h"
#include "modules/reports/output.h"
#include "platform/dosfs.h"
#include "platform/printer.h"

namespace {

using A = rec::Acct;

// The transfer file of one run: deleted when the run did not finish.
class CreatedTransferFile {
 public:
  // The file is closed first, so the delete does not meet this run's own open handle. created_
  // protects a file that was there before: when create() fails, nothing is deleted. Only finish()
  // sets kept_, so any return from write_transfer_file() between create() and a successful
  // finish() removes the partial file.
  ~CreatedTransferFile() {
    file_.close();
    if (created_ && !kept_) plat::delete_file(path_);
  }
  int create(std::string_view path) {
    path_ = std::string(path);
    int rc = file_.create_new(path);
    created_ = rc == 0;
    return rc;
  }
  // Success needs both a zero return code and the full byte count. DOS can report a write to a
  // full disk as successful with a short count, so the code alone would let a cut line pass.
  bool write(const std::string& text) {
    size_t done = 0;
    return file_.write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), done) == 0 &&
           done == text.size();
  }
  // When the commit fails, the close is skipped here; kept_ stays false and the destructor closes
  // and deletes the file.
  bool finish() {
    kept_ = file_.commit() == 0 && file_.close() == 0;
    return kept_;
  }

 private:
  plat::DosFile file_;
  std::string path_;
  bool created_ = false, kept_ = false;
};

}  // namespace

bool account_amount(const chart::AccountRecord& account, const ConsolidateChoices& choices,
                    std::string& reference, double& amount) {
  // After a false return the caller must not use the outputs: reference may already be
  // overwritten, while amount is set only on success.
  if (A::cGenDet.get(account) != 'D') return false;
  double x = 0;
  if (choices.current_balances) {
    x = A::dCurBal.get(account);
  } else {
    // Period numbers start at 1, so period 3 is dPeriod[2]. Clamping keeps the index inside the
    // slots whatever range is passed, and a range with last below first adds nothing and counts as
    // zero.
    int first = std::max(choices.first_period, 1);
    int last = std::min(choices.last_period, ledger::kPeriodSlots);
    for (int n = first; n <= last; ++n) x += A::dPeriod[n - 1].get(account);
  }
  // The test is on the sum, not on the single periods: 50 in period 1 and -50 in period 2 leave
  // the account out of a range 1 to 2.
  if (counts_as_zero(x)) return false;
  reference = choices.select ? A::caAcctRef.get(account) : A::caAcctNo.get(account);
  reference = trim(reference, 3);
  if (reference.empty()) return false;
  amount = x;
  return true;
}

int consolidation_period_limit() {
  ledger::PeriodTable table;
  // A limit of 0 refuses any range, because the last period must be at least 1 and not above the
  // limit.
  if (ledger::read_period_table(table) != 0) return 0;
  return table.periods;
}

ConsolidateOutcome write_transfer_file(std::string_view path, const ConsolidateChoices& c) {
  ConsolidateOutcome out;
  // The screen makes the same checks, but this function also works without it. Both checks come
  // before anything is opened or created, so a refusal leaves no trace on disk.
  if (!transfer::source_code_writable(c.source)) {
    out.message = kMsgSourceNotWritable;
    return out;
  }
  if (!c.current_balances) {
    int limit = consolidation_period_limit();
    if (c.first_period < 1 || c.last_period < c.first_period || c.last_period > limit) {
      out.message = c.last_period < c.first_period ? kMsgLastBeforeFirst : kMsgPeriodRange;
      return out;
    }
  }
  RecordFile accounts;
  // Opened before the transfer file is created, so an account file held elsewhere stops the run
  // with no file made. The file number and open flags let the screen say which file is in use.
  if (int status = accounts.open(kFileAcct, int(A::kLength), kOpenExclusive); status != 0) {
    out.status = status;
    out.file = kFileAcct;
    out.open_flags = kOpenExclusive;
    return out;
  }
  CreatedTransferFile file;
  if (int rc = file.create(path); rc != 0) {
    out.message = rc == plat::kErrFileExists ? kMsgFileExists : kMsgTransferNotOpened;
    return out;
  }
  if (!file.write(transfer::header_line(c.source, c.description, c.date))) {
    out.message = kMsgWriteFailed;
    return out;
  }
  double factor = c.percentage / 100.0;
  chart::AccountRecord r{};
  uint8_t key[kKeyBufferLength] = {};
  int status = accounts.read(kOpGetFirst, r, key);
  for (; status == 0; status = accounts.read(kOpGetNext, r, key)) {
    std::string reference;
    double amount = 0;
    if (!account_amount(r, c, reference, amount)) continue;
    // Each amount is rounded before it is added. Three debit accounts of 0.10 at 33 percent are
    // written as 0.03 each and total 0.09; rounding the sum 0.099 instead would give 0.10, which
    // the lines do not add up to.
    double written = round_to(amount * factor, 2);
    // The side follows the account type, not the sign. A negative amount stays on its normal side
    // and lowers that side's total.
    char side = chart::is_debit_type(A::cAcctType.get(r)) ? 'D' : 'C';
    if (!file.write(transfer::entry_line(reference, A::caName.get(r), side, written))) {
      out.message = kMsgWriteFailed;
      return out;
    }
    (side == 'D' ? out.debits : out.credits) += written;
    ++out.lines;
  }
  // The loop stops at any nonzero status, and only end of file means that all accounts were read.
  // Anything else must not leave a file that looks complete.
  if (status != kStatusEndOfFile) {
    out.status = status;
    return out;
  }
  if (out.lines == 0) {
    out.message = kMsgNoAccountExported;
    return out;
  }
  // Adding many two-decimal doubles leaves small binary remainders, so the totals are rounded
  // again before they are compared. Debits of 150.00 against credits of 120.00 give a 'C' line of
  // 30.00.
  double debits = round_to(out.debits, 2), credits = round_to(out.credits, 2);
  if (!amounts_equal(debits, credits)) {
    char side = debits > credits ? 'C' : 'D';
    double amount = std::fabs(debits - credits);
    if (!file.write(transfer::entry_line(chart::kDifferenceNumber, "Difference", side, amount))) {
      out.message = kMsgWriteFailed;
      return out;
    }
    out.difference_line = true;
  }
  if (!file.finish()) out.message = kMsgWriteFailed;
  return out;
}

bool print_transfer_file(std::string_view path) {
  const std::string directory = company_directory();
  // Bit 0x80 set counts as ready. The status is read again after each answer 0; any other answer
  // gives up.
  while (!(plat::printer_status(plat::Port::kLpt1, directory) & 0x80)) {
    if (ask_question(kQuestionPrinterNotReady) != 0) return false;
  }
  plat::DosFile file;
  if (file.open(path, plat::OpenMode::kRead) != 0) return false;
  plat::PrinterSink printer;
  if (printer.open(plat::Port::kLpt1, directory) != 0) return false;
  // The first printer slot's codes put the printer into its normal print.
  reports::PrinterEntry slot =
      reports::decode_printer_entry(std::span(g_module.printer).first(reports::kPrinterEntrySize));
  std::vector<uint8_t> codes;
  // Only the low byte of each code goes to the printer, and a code whose low byte is zero is
  // skipped. A slot without a name sends no codes at all.
  if (!slot.name.empty())
    for (uint16_t code : slot.normal_codes)
      if (code & 0xFF) codes.push_back(uint8_t(code & 0xFF));
  bool ok = codes.empty() || printer.write(codes) == 0;
  uint8_t block[132];
  size_t got = 0;
  while (ok && file.read(block, got) == 0 && got > 0) ok = printer.write(std::span(block, got)) == 0;
  const uint8_t form_feed = 0x0C;
  ok = ok && printer.write(std::span(&form_feed, 1)) == 0;
  // close() stands first in the condition so that it runs even after a failed write.
  return printer.close() == 0 && ok;
}

// ---- The screen --------------------------------------------------------------------

namespace {

constexpr int kFormConsolidate = Res(309);
constexpr int kKeysConsolidate = Res(2721);
constexpr int kColumn = 19;

// Field checks run on these keys only. On any other key the user is still typing, and a
// half-entered value would be judged too early.
bool leaves_field(int key) {
  switch (key) {
    case kKeyEnter: case kKeyTab: case kKeyShiftTab: case kKeyUp: case kKeyDown:
    case kKeyHome: case kKeyEnd: case kKeyPgUp: case kKeyPgDn: case 0: return true;
    default: return false;
  }
}

// The number (from 1) of the period that holds today's date; 1 when none does.
int todays_period() {
  int period = 0;
  // period_of_date() counts from 0, the screen from 1.
  if (ledger::period_of_date(today(), ledger::kCheckNothing, period) != 0) return 1;
  return period + 1;
}

class ConsolidateScreen : public FormScreen {
 public:
  ConsolidateScreen() { form_.clear_values = 0; }

  int run() {
    if (open(6, 8, 19, 71, kFormConsolidate) != 0) return 27;
    load_keys(kKeysConsolidate);
    on_key(kKeyF10, [this](const KeyContext& c) { return finish(*c.form); });
    form_.setup = [this](Form* f) {
      periods_shown(f, false);
      return kFormDefault;
    };
    edit(fields_, '1');
    return 27;
  }

 private:
  // The choices read "Yes No" and are counted from 1, so 2 is No.
  bool current_balances() { return choice_current(GetFldValue(&form_, '7')) != 2; }

  // Fields 8 and 9 follow field 7: blank and off with Yes, on with No.
  void periods_shown(Form* f, bool propose) {
    if (current_balances()) {
      set_text('8', "");
      set_text('9', "");
      SetFldOff(f, '8', 0);
      SetFldOff(f, '9', 0);
    } else {
      SetFldOn(f, '8');
      SetFldOn(f, '9');
      if (propose) {
        std::string p = std::to_string(todays_period());
        set_text('8', p);
        set_text('9', p);
      }
    }
    show_form_values(f);
  }

  int percentage_key(Form* f) {
    if (!leaves_field(f->event_key)) return kFormDefault;
    double p = 0;
    if (!transfer::parse_amount(text('5'), p) || p < 0 || p > 100) {
      set_text('5', "100.00");
      show_form_values(f);
      return kFormRestart;
    }
    return kFormDefault;
  }

  int balances_key(Form* f) {
    if (!leaves_field(f->event_key)) return kFormDefault;
    bool current = current_balances();
    // Acts on a change only: leaving field 7 with the same answer keeps the periods the user has
    // typed.
    if (current != was_current_) {
      was_current_ = current;
      periods_shown(f, !current);
    }
    return kFormDefault;
  }

  int refuse(Form& f, int message, char field) {
    show_message(message, f.keys);
    set_current_field(&f, field);
    return kFormStay;
  }

  int finish(Form& f) {
    ConsolidateChoices c;
    c.source = trim(text('1'), 3);
    if (c.source.empty()) return refuse(f, kMsgSourceBlank, '1');
    if (!transfer::source_code_writable(c.source)) return refuse(f, kMsgSourceNotWritable, '1');
    c.date = parse_date(text('2'));
    if (c.date <= 0) return refuse(f, kMsgBadDate, '2');
    c.description = trim(text('3'), 3);
    std::string path;
    int message = check_transfer_path(text('4'), path);
    // The checked path is put back on the form before any refusal, so the user sees the name the
    // message is about.
    set_text('4', path);
    show_form_values(&f);
    if (message != 0) return refuse(f, message, '4');
    if (plat::file_exists(path)) return refuse(f, kMsgFileExists, '4');
    if (!transfer::parse_amount(text('5'), c.percentage)) c.percentage = 100;
    c.select = choice_current(GetFldValue(&f, '6')) == 2;
    c.current_balances = current_balances();
    if (!c.current_balances) {
      c.first_period = std::atoi(text('8').c_str());
      c.last_period = std::atoi(text('9').c_str());
      if (c.last_period < c.first_period) return refuse(f, kMsgLastBeforeFirst, '9');
      if (c.first_period < 1 || c.last_period > consolidation_period_limit())
        return refuse(f, kMsgPeriodRange, '8');
    }
    ConsolidateOutcome out;
    {
      // The inner block ends the wait notice before a result message or question appears; out is
      // declared outside it to survive.
      WaitNotice notice(kMsgConsolidateWait);
      out = write_transfer_file(path, c);
    }
    if (!out.ok()) {
      if (out.message != 0) show_message(out.message, f.keys);
      else if (out.file != 0 && (out.status == kStatusFileInUse || out.status == kStatusPermission))
        show_file_in_use(out.file, out.open_flags);
      else show_file_status(out.status);
      return kFormStay;
    }
    if (!out.difference_line) {
      message_box(2, 255, 255, 0, 1, kMsgConsolidateBalanced, f.keys);
    } else if (question_box(255, 255, 0, 1, kQuestionPrintTransfer, nullptr) == 0) {
      print_transfer_file(path);
    }
    return kFormLeave;
  }

  // Must agree with the Yes that balances_value_ starts on, or the first pass through field 7
  // would look like a change.
  bool was_current_ = true;
  // fields_ keeps a pointer into this string, so it must be a member declared before fields_ and
  // live as long as the screen.
  const std::string today_ = date_text(today());
  char accounts_value_[16] = "\x01" "All Select";
  char balances_value_[16] = "\x01" "Yes No";
  const FieldDef fields_[10] = {
      {.id = '1', .order = 1, .format = "%-6sC", .row = 1, .column = kColumn, .help = 7},
      {.id = '2', .order = 2, .format = "nn/nn/nn", .value = today_.c_str(), .row = 2, .column = kColumn,
       .help = 8},
      {.id = '3', .order = 3, .format = "%-10s", .row = 3, .column = kColumn, .help = 9},
      {.id = '4', .order = 4, .format = "%-35sC", .row = 4, .column = kColumn, .help = 10},
      {.id = '5', .order = 5, .format = "%-6.2uf", .value = "100.00", .row = 7, .column = kColumn,
       .help = 11, .key_handler = [this](Form* f) { return percentage_key(f); }},
      {.id = '6', .order = 6, .format = "%-15sm", .value = accounts_value_, .row = 8, .column = kColumn,
       .help = 12},
      {.id = '7', .order = 7, .format = "%-9sm", .value = balances_value_, .row = 9, .column = kColumn,
       .help = 13, .key_handler = [this](Form* f) { return balances_key(f); }},
      {.id = '8', .order = 8, .format = "%-2ud", .row = 10, .column = kColumn, .help = 14},
      {.id = '9', .order = 9, .format = "%-2ud", .row = 11, .column = kColumn, .help = 14},
      {},
  };
};

}  // namespace

int file_consolidate() { return ConsolidateScreen().run(); }
