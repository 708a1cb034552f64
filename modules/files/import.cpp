// File > Import (import.h).
#include "modules/files/import.h"

#include <cstring>
#include <map>

#include "generated/records.h"
#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/files/wholefile.h"
#include "modules/masters/chart.h"
#include "modules/masters/ledger.h"

namespace {

using H = rec::GLTH;

// Without a file number the problem is shown by its status alone; with one, show_import_problem
// can name the file in use.
ImportProblem status_problem(int status, int file = 0, int flags = 0) {
  return ImportProblem{.status = status, .file = file, .open_flags = flags};
}
ImportProblem message_problem(int message) { return ImportProblem{.message = message}; }
// A message takes precedence and the status is then dropped, so at most one of the two is set.
ImportProblem outcome_problem(const ledger::Outcome& o) {
  return ImportProblem{.message = o.message, .status = o.message != 0 ? 0 : o.status};
}

}  // namespace

int transfer_fault_message(transfer::Fault fault) {
  using transfer::Fault;
  switch (fault) {
    case Fault::kNone: return 0;
    case Fault::kReadFailed: return kMsgReadFailed;
    case Fault::kFieldMissing: return kMsgFieldsMissing;
    case Fault::kTooManyFields: return kMsgTooManyFields;
    case Fault::kLineTooLong: return kMsgLineTooLong;
    case Fault::kQuoteNotClosed: return kMsgQuoteNotClosed;
    case Fault::kBadNumber: return kMsgBadNumber;
    case Fault::kBadDate: return kMsgBadDate;
    case Fault::kBadSource: return kMsgBadSource;
    case Fault::kBadAccount: return kMsgBadAccount;
    case Fault::kAlreadyImported: return kMsgAlreadyImported;
    case Fault::kNoLines: return kMsgNoLines;
    case Fault::kShortFile: return kMsgShortFile;
  }
  // Reached only by a value outside the enumerators, since the switch handles each of them.
  return kMsgFieldsMissing;
}

// The message comes first, then the file in use, then the bare status. A problem with all of them
// zero shows nothing.
void show_import_problem(const ImportProblem& p) {
  if (p.message != 0) {
    show_message(p.message);
  } else if (p.file != 0 && (p.status == kStatusFileInUse || p.status == kStatusPermission)) {
    show_file_in_use(p.file, p.open_flags);
  } else if (p.status != 0) {
    show_file_status(p.status);
  }
}

// `normalised` is set before the first test, so the caller can show it even when the path is
// refused. For example, c:\my data\x.txt becomes C:\MY_DATA\X.TXT.
int check_transfer_path(std::string_view typed, std::string& normalised) {
  std::string path = upper_case(trim(typed, 3));
  for (char& c : path)
    if (c == ' ') c = '_';
  normalised = path;
  if (path.empty()) return kMsgPathBlank;
  bool drive = path.size() >= 2 && path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':';
  // The path must start with a drive or a backslash: C:X.TXT passes, a bare X.TXT does not.
  if (!drive && path[0] != '\\') return kMsgPathForm;
  size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path.substr(2) : path.substr(slash + 1);
  if (name.empty()) return kMsgPathForm;
  if (check_bare_name(name) == NameProblem::kDevice) return kMsgDeviceName;
  std::string directory;
  if (slash == std::string::npos) directory = path.substr(0, 2);          // "C:"
  else if (slash == 0 || (drive && slash == 2)) directory = path.substr(0, slash + 1);
  else directory = path.substr(0, slash);
  if (!plat::directory_exists(directory)) return kMsgDirectoryMissing;
  return 0;
}

// ---- The steps --------------------------------------------------------------------

ImportProblem TransferImport::open(std::string_view path) {
  // Closing first lets the same object open another file, and clears any earlier check.
  close();
  struct Open {
    RecordFile& file;
    int number, length, flags, bias;
  };
  const Open opens[] = {
      {accounts_, kFileAcct, int(rec::Acct::kLength), kOpenNormal, 0},
      {headers_, kFileGLTH, int(H::kLength), kOpenExclusive, 0},
      {details_, kFileGLTD, int(rec::GLTD::kLength), kOpenExclusive, 0},
      {journal_, kFileGLJL, int(rec::GLJL::kLength), kOpenNormal, kBiasSingleNoWait},
  };
  for (const Open& o : opens) {
    // The first failure closes what was already opened and reports the file's number and open
    // flags, which the file-in-use message needs.
    if (int status = o.file.open(o.number, o.length, o.flags, o.bias); status != 0) {
      close();
      return status_problem(status, o.number, o.flags);
    }
  }
  // Opened for writing because mark() writes into the file after posting. Denying writes to others
  // keeps the contents the same between check() and post().
  if (file_.open(path, plat::OpenMode::kReadWrite, plat::Share::kDenyWrite) != 0) {
    close();
    return message_problem(kMsgTransferNotOpened);
  }
  // The reader asks for bytes by absolute offset, and a seek that lands elsewhere counts as a
  // failed read. The function captures `this`, so the object must stay in place while the reader
  // is in use.
  reader_ = transfer::Reader([this](int64_t offset, std::span<uint8_t> buffer, size_t& got) {
    int64_t at = 0;
    got = 0;
    if (file_.seek(offset, plat::SeekFrom::kStart, at) != 0 || at != offset) return false;
    return file_.read(buffer, got) == 0;
  });
  return {};
}

void TransferImport::close() {
  file_.close();
  journal_.close();
  details_.close();
  headers_.close();
  accounts_.close();
  // After a close, post() refuses until check() has passed again.
  checked_ = false;
}

ImportProblem TransferImport::fault(transfer::Fault f) const {
  return message_problem(transfer_fault_message(f));
}

ImportProblem TransferImport::read_header() {
  outside_active_ = false;
  if (transfer::Fault f = reader_.read_header(header_); f != transfer::Fault::kNone) return fault(f);
  int period = 0, status = 0;
  int result = ledger::period_of_date(header_.date, ledger::kCheckActiveOnly, period, &status);
  // An invalid date with a status means a failed read, so the status is reported instead of a bad
  // date.
  if (result == ledger::kDateInvalid && status != 0) return status_problem(status);
  if (result == ledger::kDateInvalid) return message_problem(kMsgBadDate);
  if (result == ledger::kDateOutsidePeriods) return message_problem(kMsgOutsidePeriods);
  // Not a failure: the caller may warn and go on.
  outside_active_ = result == ledger::kDateNotInActivePeriod;
  return {};
}

// Reads the whole file once without writing any record, and stops at the first fault. Only a
// complete pass sets checked_, which post() requires.
ImportProblem TransferImport::check() {
  checked_ = false;
  names_difference_ = false;
  lines_ = 0;
  debits_ = credits_ = 0;
  // What each account number read says: its read's status and whether it
  // is a Detail account (a file names few accounts many times).
  struct Known {
    int status;
    bool detail;
  };
  // A file with 500 lines on 10 accounts costs 10 account reads, not 500.
  std::map<std::string, Known> known;
  reader_.rewind();
  while (true) {
    transfer::Line line;
    bool at_end = false;
    if (transfer::Fault f = reader_.next_line(line, at_end); f != transfer::Fault::kNone)
      return fault(f);
    if (at_end) break;
    // try_emplace inserts the placeholder only for an account not met before; `fresh` then
    // triggers the one read that fills it.
    auto [it, fresh] = known.try_emplace(line.account, Known{0, false});
    if (fresh) {
      chart::AccountRecord account{};
      it->second.status = chart::read_account(accounts_.handle(), line.account, account);
      it->second.detail = it->second.status == 0 && rec::Acct::cGenDet.get(account) == 'D';
    }
    const Known& k = it->second;
    bool difference = chart::is_difference_account(line.account);
    // The difference account may be absent, since post() makes sure of it before writing lines. If
    // it does exist, it must be a Detail account like the others.
    if (k.status == kStatusKeyNotFound && !difference) return message_problem(kMsgAccountNotFound);
    if (k.status != 0 && k.status != kStatusKeyNotFound) return status_problem(k.status);
    if (line.side != 'D' && line.side != 'C') return message_problem(kMsgBadSide);
    if (k.status == 0 && !k.detail) return message_problem(kMsgNotDetail);
    names_difference_ = names_difference_ || difference;
    (line.side == 'D' ? debits_ : credits_) += line.amount;
    ++lines_;
  }
  // Tested before the balance, because an empty file would balance at 0 = 0.
  if (lines_ == 0) return message_problem(kMsgNoLines);
  // Sums of doubles can differ in their last bits, as 0.1 + 0.2 does from 0.3, hence amounts_equal
  // and not ==.
  if (!amounts_equal(debits_, credits_)) return message_problem(kMsgNotBalanced);
  checked_ = true;
  return {};
}

// Reads the file a second time and writes the entry in one transaction: the difference account if
// named, the entry number, the detail lines, then the header. Each failure returns before the
// commit.
ImportProblem TransferImport::post() {
  if (!checked_) return message_problem(kMsgFieldsMissing);
  Transaction txn;
  if (int status = txn.begin(); status != 0) return status_problem(status);
  if (names_difference_) {
    ledger::Outcome o = ledger::ensure_difference_account(kBiasMultipleNoWait, accounts_.handle());
    if (!o.ok()) return outcome_problem(o);
  }
  std::string number;
  if (ledger::Outcome o = ledger::next_entry_number(journal_.handle(), header_.source, number); !o.ok())
    return outcome_problem(o);
  // check() left the reader at the end of the file.
  reader_.rewind();
  int line_number = 0;
  double debits = 0;
  while (true) {
    transfer::Line line;
    bool at_end = false;
    if (transfer::Fault f = reader_.next_line(line, at_end); f != transfer::Fault::kNone)
      return fault(f);
    if (at_end) break;
    rec::GLTD::Bytes l = ledger::entry_line(header_.source, number, ++line_number, line.account,
                                            line.description, line.side, line.amount, header_.date);
    rec::GLTD::dAmount.set(l, line.amount);
    if (line.side == 'D') debits += line.amount;
    uint8_t key[kKeyBufferLength] = {};
    if (int status = details_.write(kOpInsert, l, key); status != 0) return status_problem(status);
  }
  // The file is held deny-write: what was checked is what was written.
  if (line_number != lines_) return message_problem(kMsgReadFailed);
  H::Bytes h{};
  H::caSource.set(h, header_.source);
  H::caEntryNo.set(h, number);
  H::lEntryDate.set(h, header_.date);
  H::caText.set(h, header_.description);
  H::cMark1.set(h, 'N');
  H::cMark2.set(h, 'N');
  // The debit side alone is the entry's amount; check() found the credits equal to it.
  H::dAmount.set(h, debits);
  uint8_t key[kKeyBufferLength] = {};
  if (int status = headers_.write(kOpInsert, h, key); status != 0) {
    // A duplicate key here means a header with this number is already on file, which the user is
    // told in words.
    if (status == kStatusDuplicateKey) return message_problem(ledger::kMsgEntryExists);
    return status_problem(status);
  }
  if (int status = txn.commit(); status != 0) return status_problem(status);
  // Set only once the commit has succeeded. Clearing checked_ stops a second post() of the same
  // file without a new check().
  entry_number_ = number;
  checked_ = false;
  return {};
}

// Runs after the commit, so a failure here cannot undo the entry; its message says posted but not
// marked. Other formats are left untouched and report success.
ImportProblem TransferImport::mark() {
  if (header_.format != transfer::Format::kFixedRecord) return {};
  int64_t at = 0;
  size_t done = 0;
  std::span<const uint8_t> count(reinterpret_cast<const uint8_t*>(transfer::kImportedCount),
                                 transfer::kCountWidth);
  if (file_.seek(transfer::kCountOffset, plat::SeekFrom::kStart, at) != 0 ||
      file_.write(count, done) != 0 || done != count.size() || file_.commit() != 0)
    return message_problem(kMsgPostedNotMarked);
  return {};
}

// ---- With the screens -------------------------------------------------------------

int import_file(std::string_view path) {
  TransferImport import;
  // The files are closed before the message appears, so the two opened exclusively are not held
  // while the user reads it.
  auto fail = [&](const ImportProblem& p) {
    import.close();
    show_import_problem(p);
    return kImportFailed;
  };
  if (ImportProblem p = import.open(path); !p.ok()) return fail(p);
  if (ImportProblem p = import.read_header(); !p.ok()) return fail(p);
  // Only a warning; the import goes on afterwards.
  if (import.outside_active_period()) show_message(kMsgNotActivePeriod);
  WaitNotice notice(kMsgImportWait);
  if (ImportProblem p = import.check(); !p.ok()) {
    notice.close();
    return fail(p);
  }
  if (ImportProblem p = import.post(); !p.ok()) {
    notice.close();
    return fail(p);
  }
  // The result is kept until the files and the notice are closed. Even if marking failed, the
  // function returns kImportPosted, because the entry is already committed.
  ImportProblem marked = import.mark();
  import.close();
  notice.close();
  if (!marked.ok()) show_import_problem(marked);
  else message_box(2, 255, 255, 0, 1, kMsgImportPosted, nullptr);
  return kImportPosted;
}

namespace {

constexpr int kFormImport = Res(310);
constexpr int kKeysImport = Res(2720);

// Form 310: the path of the transfer file; F10 imports it.
class ImportScreen : public FormScreen {
 public:
  // Returns 27 whether the form was used, left or could not be opened.
  int run() {
    if (open(6, 12, 9, 68, kFormImport) != 0) return 27;
    load_keys(kKeysImport);
    on_key(kKeyF10, [this](const KeyContext& c) { return import(*c.form); });
    edit(fields_, '1');
    return 27;
  }

 private:
  int import(Form& form) {
    std::string path;
    // A refused path is shown in its normalised form and keeps the user on the field to correct
    // it.
    if (int message = check_transfer_path(text('1'), path); message != 0) {
      set_text('1', path);
      show_form_values(&form);
      show_message(message, form.keys);
      set_current_field(&form, '1');
      return kFormStay;
    }
    set_text('1', path);
    show_form_values(&form);
    // The result is not needed: import_file has shown its own outcome, and the form is left after
    // a failure too.
    import_file(path);
    return kFormLeave;
  }

  const FieldDef fields_[2] = {
      {.id = '1', .order = 1, .format = "%-35sC", .row = 1, .column = 18, .help = 15},
      {},
  };
};

}  // namespace

int file_import() { return ImportScreen().run(); }
