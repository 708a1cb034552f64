// File > ConVert: the converters (convert.h).
#include "modules/files/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "generated/records.h"
#include "lib/dictionary.h"
#include "lib/format.h"
#include "lib/recmgr.h"
#include "lib/record.h"
#include "modules/files/company.h"
#include "modules/masters/chart.h"
#include "modules/masters/ledger.h"
#include "platform/dosfs.h"

namespace convert {

namespace {

using A = rec::Acct;

std::string cut(std::string_view s, size_t n) { return std::string(s.substr(0, std::min(n, s.size()))); }
std::string trim_both(std::string_view s) { return trim(s, 3); }
double cents(double x) { return round_to(x, 2); }
// In the old ledger a negative date marks a posted entry. convert_ledger() reads the sign;
// comparing and storing dates needs the plain day.
Date positive(Date d) { return d < 0 ? -d : d; }

int insert(RecordFile& f, std::span<uint8_t> r) {
  uint8_t key[kKeyBufferLength] = {};
  return f.write(kOpInsert, r, key);
}

// Writes into the new company in record-manager transactions of a few
// thousand records each: one write alone is a commit of its own. A batch
// cut short by a failure leaves nothing (the new company goes anyway).
class Batch {
 public:
  int start() { return txn_.begin(); }
  // Called after each successful insert. The 2000th write commits and at once begins the next
  // transaction, so a nonzero return may come from either step and must be handled like a failed
  // write. start() has to come before the first insert, and end() commits the remainder that did
  // not fill a batch.
  int count() {
    if (++written_ < kSize) return 0;
    written_ = 0;
    int status = txn_.commit();
    return status != 0 ? status : txn_.begin();
  }
  int end() { return txn_.commit(); }

 private:
  static constexpr int kSize = 2000;
  Transaction txn_;
  int written_ = 0;
};

int insert(Batch& batch, RecordFile& f, std::span<uint8_t> r) {
  int status = insert(f, r);
  return status != 0 ? status : batch.count();
}

// The account type of an old type letter (0 for any other letter).
int account_type(char letter) {
  switch (letter) {
    case 'A': return chart::kAsset;
    case 'L': return chart::kLiability;
    case 'C': return chart::kCapital;
    case 'R': return chart::kRevenue;
    case 'E': return chart::kExpense;
    case 'O': return chart::kOtherDr;
    default: return 0;
  }
}

// "(aaa) nnnnnnnn" in at most 14 characters; "" when both parts are blank.
std::string telephone(const std::string& area, const std::string& number) {
  if (trim_both(area).empty() && trim_both(number).empty()) return "";
  // Area 416 and number 555-1234 give "(416) 555-1234", exactly 14 characters; anything longer
  // loses its end.
  return cut("(" + trim_both(area) + ") " + trim_both(number), 14);
}

// A whole number of an old double (the decoders checked its range).
int32_t whole(double x) {
  // Values that count as zero are settled first; others round to the nearest whole number, halves
  // away from zero, so 2.5 becomes 3.
  if (counts_as_zero(x)) return 0;
  return int32_t(std::lround(x));
}

// The new open item's type of an old type code; any other code is kept.
char item_type(uint8_t code, bool payables) {
  switch (code) {
    case 1: return 'I';
    // Codes 2 and 5 mirror each other: 2 is 'D' for receivables and 'C' for payables, 5 the
    // reverse.
    case 2: return payables ? 'C' : 'D';
    case 3: return payables ? 'P' : 'F';
    case 4: return 'P';
    case 5: return payables ? 'D' : 'C';
    case 6: return 'K';
    default: return char(code);
  }
}

// An old listing's table: the new primary file and the dictionary columns
// of the old field numbers.
struct ListingTable {
  // Compared with the table number stored in the old report.
  int old_table;
  int file;
  const char* table_name;
  // The position in this list is the old field number: field 2 of table 0 is caTypeDesc. Inserting
  // or reordering names would silently change which column a converted report shows.
  std::vector<const char*> columns;
};
// A listing on a table that is not here cannot be converted; convert_reports() then keeps its old
// file.
const ListingTable kListingTables[] = {
    {0, kFileAcct, "Tlv4Acct.db",
     {"caAcctNo", "caName", "caTypeDesc", "cGenDet", "cLevel", "caGenAcctNo", "dCurBal", "dBegBal"}},
    {1, kFileCust, "Tlv4Cust.db",
     {"caCustNo", "caName", "caAddress1", "caAddress2", "caCity", "caState", "caZip", "caPhone",
      "dCreditLimit", "dCurBal"}},
    {2, kFileVend, "Tlv4Vend.db",
     {"caVendNo", "caName", "caAddress1", "caAddress2", "caCity", "caState", "caZip", "caPhone",
      "dCreditLimit", "dCurBal"}},
    {3, kFileProd, "Tlv4Prod.db",
     {"caItemNo", "caDesc", "cType", "caDept", "caVendNo1", "dOnHand", "dStock1", "dAmount21"}},
    {4, kFileAROP, "Tlv4AROP.db", {"caOwner", "caDocNo", "lDocDate", "lDueDate", "cDocType", "dAmount"}},
    {6, kFileAPOP, "Tlv4APOP.db", {"caOwner", "caDocNo", "lDocDate", "lDueDate", "cDocType", "dAmount"}},
};

// A financial statement is rebuilt on these account columns.
const char* const kStatementColumns[] = {"caAcctNo", "caName", "dCurBal"};

// A dictionary column as a report column: its position and display name.
int report_column(int dictionary, const char* table, const char* column, std::string_view title,
                  ReportColumn& out) {
  // The column is read first because record_position() reports on the dictionary record just read;
  // another read on this handle in between would give the wrong position.
  DictColumn c;
  if (int status = read_column(dictionary, table, column, 0, c); status != 0) return status;
  uint32_t position = 0;
  if (int status = record_position(position, dictionary, kPositionTake); status != 0) return status;
  out.cKind = kColumnField;
  out.lPosition = int32_t(position);
  std::string name = trim_both(std::string_view(c.caDisplayName, strnlen(c.caDisplayName, sizeof c.caDisplayName)));
  // The old title wins, and the dictionary's display name stands in when it is blank. The
  // definition always takes the display name. Both are cut to leave room for the closing zero.
  std::string t = trim_both(title).empty() ? name : trim_both(title);
  copy_text(out.caTitle, cut(t, sizeof out.caTitle - 1));
  copy_text(out.caDefinition, cut(name, sizeof out.caDefinition - 1));
  return 0;
}

}  // namespace

std::array<std::string, kPasswordLevels> converted_passwords(const std::array<std::string, 5>& old) {
  // Old passwords "", "A", "", "B", "" first lose the leading blank and become "A", "", "B", "".
  // Level 1 is then A, level 2 takes A again, level 3 is B, and any later level stays B. A level
  // thus ends up without a password only when all the old ones are blank.
  std::vector<std::string> given;
  for (const std::string& p : old) given.push_back(trim_both(p));
  // A blank first password: the later ones move up.
  while (!given.empty() && given.front().empty()) given.erase(given.begin());
  std::array<std::string, kPasswordLevels> levels;
  std::string lower;
  for (size_t k = 0; k < levels.size(); ++k) {
    if (k < given.size() && !given[k].empty()) lower = cut(given[k], kPasswordMaxLength);
    levels[k] = lower;   // a blank level takes the nearest lower one; none when all are blank
  }
  return levels;
}

Conversion::Conversion(Progress progress) : progress_(std::move(progress)) {}

// Until finish() has registered the company, destroying the object removes what was created. The
// company directory is put back last, and only when create_company() had changed it, so the
// program returns to the company that was open.
Conversion::~Conversion() {
  if (!finished_) abandon();
  if (saved_company_) set_company_directory(*saved_company_);
}

void Conversion::abandon() {
  // The terms file may still be open when a converter stops half way, so it is closed before the
  // created files are removed.
  terms_file_.close();
  created_.remove();
}

int Conversion::fail(int message, int status) {
  // Keeps the record-manager status beside the message number. Returning the message lets a caller
  // leave with both in one statement.
  status_ = status;
  return message;
}

void Conversion::line(int text, std::string_view name) const {
  // The callbacks are optional: with none set the conversion runs silently.
  if (progress_.line) progress_.line(text, name);
}

void Conversion::notice(int number) const {
  if (progress_.notice) progress_.notice(number);
}

std::string Conversion::list_name() const {
  std::string name = trim_both(cut(v3::company_name(settings_), 18));
  return name.empty() ? std::string("TVO CONVERT") : name;
}

// ---- The checks -----------------------------------------------------------------------

int Conversion::check_old(std::string_view directory) {
  old_ = std::string(directory);
  if (!plat::directory_exists(old_)) return kMsgDirectoryMissing;
  // The family decides the names of the old tables and how some of their records are decoded, so
  // this check has to run before any old table is read.
  family_ = v3::detect_family(old_);
  if (family_ == v3::Family::kNone) return kMsgNothingToConvert;
  if (family_ == v3::Family::kOtherProduct) return kMsgOtherProduct;
  return 0;
}

int Conversion::check_new(std::string_view directory) {
  new_ = std::string(directory);
  while (new_.size() > 3 && (new_.back() == '\\' || new_.back() == '/')) new_.pop_back();
  // Only the last directory level may be missing, so the parent must exist. "C:\BOOKS\NEW" gives
  // "C:\BOOKS", "C:\NEW" gives "C:\", "C:NEW" gives "C:" and plain "NEW" gives ".". Root
  // separators are kept because "C:" alone means the current directory of the drive.
  size_t slash = new_.find_last_of("\\/");
  std::string parent;
  if (slash == std::string::npos) parent = new_.size() >= 2 && new_[1] == ':' ? new_.substr(0, 2) : ".";
  else if (slash == 0 || (slash == 2 && new_[1] == ':')) parent = new_.substr(0, slash + 1);
  else parent = new_.substr(0, slash);
  return plat::directory_exists(parent) ? 0 : kMsgDirectoryMissing;
}

int Conversion::read_old_settings() {
  // settings_ is filled here and used throughout: the company name, the message lines that
  // customers and vendors refer to, and everything in convert_settings(). It must therefore be
  // read before the converters run.
  std::vector<uint8_t> bytes;
  std::string path = path_in(old_, v3::table_file_name(family_, v3::kSettingsTable, "DAT"));
  if (!v3::read_whole_file(path, bytes) || !v3::decode_settings(family_, bytes, settings_))
    return kMsgSettingsNotOpened;
  return 0;
}

int Conversion::create_company() {
  // An existing directory is accepted when it has no General file and passes the target check.
  // Otherwise a new one is made through created_, which remembers it for removal if the conversion
  // is abandoned.
  if (plat::directory_exists(new_)) {
    if (plat::file_exists(path_in(new_, kFileNames[kFileGnrl])) ||
        check_target_directory(new_, protected_directories(), true) != TargetProblem::kNone)
      return kMsgCompanyThere;
  } else if (created_.make_directory(new_) != 0) {
    return kMsgDirectoryNotMade;
  }
  // The old directory is saved before the switch, for the destructor to restore. From here on
  // file_path() and the opens by file number work in the new company.
  saved_company_ = company_directory();
  set_company_directory(new_);
  std::string definition = file_path(kFileDefinition);
  for (int n = 1; n <= kLastCompanyFile; ++n) {
    int status = create_file_from_definition(new_, file_name(n), definition);
    // Only files created successfully are noted, so abandoning the run removes just those.
    if (status == 0) created_.file(file_path(n));
    if (status != 0) {
      abandon();
      return fail(kMsgCompanyNotCreated, status);
    }
  }
  NewCompanyRecords records;
  build_new_company_records(records, g_working_date);
  RecordFile general;
  int status = general.open(kFileGnrl, kGeneralLongestRecord);
  if (status == 0) status = insert_new_company_records(general.handle(), records);
  if (status != 0) {
    // The General file is closed before abandon() deletes it.
    general.close();
    abandon();
    return fail(kMsgCompanyNotCreated, status);
  }
  return 0;
}

// Needs the General file that create_company() has filled. The number of closed periods is kept
// because convert_accounts() uses it to choose the period that receives the old balance.
int Conversion::close_periods(int closed) {
  RecordFile general;
  if (int status = general.open(kFileGnrl, kGeneralLongestRecord); status != 0)
    return fail(kMsgGeneralNotOpened, status);
  PeriodsRecord periods{};
  if (int status = get_setting_record(kKindPeriods, periods.data(), kPeriodsLength, general.handle());
      status != 0)
    return fail(kMsgGeneralNotOpened, status);
  period_count_ = ::period_count(periods);
  // Nothing has been written yet, so a wrong number can be refused and asked for again.
  if (closed < 0 || closed > period_count_) return kMsgClosedPeriods;
  closed_periods_ = closed;
  for (int slot = 0; slot < closed; ++slot)
    rec::Periods::iSlotStatus[size_t(slot)].set(periods, kPeriodClosed);
  if (int status = put_setting_record(kKindPeriods, periods.data(), kPeriodsLength, general.handle()); status != 0)
    return fail(kMsgGeneralNotOpened, status);
  // With the whole year closed, the amounts still moving belong to the next year, so its periods
  // must be open. After 12 closed periods convert_accounts() puts the change into dPeriod[12].
  if (closed == period_count_) {
    if (int status = open_next_year(general.handle()); status != 0) return fail(kMsgGeneralNotOpened, status);
    next_year_ = true;
  }
  return 0;
}

int Conversion::check_old_entries() {
  // These tables have no converter, so they must be empty: one that holds records or cannot be
  // read stops the conversion, and the progress line names its key file.
  for (int t : {5, 7, 9, 11}) {
    v3::Table table;
    if (v3::read_table(old_, family_, t, table, false) != v3::TableFault::kNone || !table.records.empty()) {
      line(kLineRecord, v3::table_file_name(family_, t, "KEY"));
      return kMsgStopped;
    }
  }
  // The closed periods must be set before this check, since the status read here decides whether
  // an old entry is still allowed.
  ledger::PeriodTable periods;
  if (int status = ledger::read_period_table(periods); status != 0) return fail(kMsgGeneralNotOpened, status);
  v3::Table table;
  if (int m = read(8, table); m != 0) return m;
  for (const v3::Table::Record& r : table.records) {
    v3::LedgerLine l;
    if (!v3::decode_ledger_line(r.key, r.bytes, l)) {
      line(kLineRecord, r.key);
      return kMsgLedgerFailed;
    }
    // The fiscal year itself: its periods, not the next year's.
    Date d = positive(l.date);
    // boundary[0] is the first day of the year and belongs to period 0; each later boundary is the
    // last day of a period. A date equal to boundary[1] is therefore in period 0, and the day
    // after it in period 1. A date outside all of them leaves period at -1.
    int period = -1;
    for (int g = 0; g < periods.count && period < 0; ++g) {
      bool after = g == 0 ? d >= periods.boundary[0] : d > periods.boundary[size_t(g)];
      if (after && d <= periods.boundary[size_t(g) + 1]) period = g;
    }
    if (period < 0) {
      line(kLineRecord, r.key);
      return kMsgEntryOutsideYear;
    }
    if (periods.status[size_t(period) + 1] == kPeriodClosed) {
      line(kLineRecord, r.key);
      return kMsgEntryInClosedPeriod;
    }
  }
  return 0;
}

// ---- The converters -------------------------------------------------------------------

int Conversion::read(int table, v3::Table& t) {
  // One row per table that has a converter: the messages for a key file or data file that cannot
  // be read, and the general failure message used when the record counts disagree.
  struct Messages {
    int table, key_file, data_file, failed;
  };
  static const Messages kMessages[] = {
      {0, Res(861), Res(862), kMsgAccountsFailed},     {1, Res(863), Res(864), kMsgCustomersFailed},
      {2, Res(865), Res(866), kMsgVendorsFailed},      {3, Res(867), Res(868), kMsgProductsFailed},
      {4, kMsgReceivablesFailed, kMsgReceivablesFailed, kMsgReceivablesFailed},
      {6, kMsgPayablesFailed, kMsgPayablesFailed, kMsgPayablesFailed},
      {8, Res(869), Res(870), kMsgLedgerFailed},       {10, Res(863), Res(864), kMsgSettingsFailed},
  };
  // Starts on the first row so that m always points at something; a new converter needs its own
  // row, or it would report the messages for accounts.
  const Messages* m = &kMessages[0];
  for (const Messages& entry : kMessages)
    if (entry.table == table) m = &entry;
  switch (v3::read_table(old_, family_, table, t)) {
    case v3::TableFault::kNone: return 0;
    case v3::TableFault::kKeyFile: return m->key_file;
    case v3::TableFault::kDataFile: return m->data_file;
    case v3::TableFault::kCounts: break;
  }
  line(kLineCounts, v3::table_file_name(family_, table, "DAT"));
  return m->failed;
}

int Conversion::convert_tables() {
  // The order matters in places. Customers come before the settings, because tax_code() collects
  // the rates that convert_settings() writes out. Accounts come before mark_bank_account(), which
  // looks one of them up after the loop.
  struct Step {
    int notice;
    int (Conversion::*run)();
  };
  const Step steps[] = {
      {kNoticeAccounts, &Conversion::convert_accounts},
      {kNoticeCustomers, &Conversion::convert_customers},
      {kNoticeVendors, &Conversion::convert_vendors},
      {kNoticeProducts, &Conversion::convert_products},
      {kNoticeReceivables, &Conversion::convert_receivables},
      {kNoticePayables, &Conversion::convert_payables},
      {kNoticeLedger, &Conversion::convert_ledger},
      {kNoticeSettings, &Conversion::convert_settings},
      {kNoticePurchases, &Conversion::convert_purchases},
  };
  // The terms file is written from three converters: open for all of them.
  if (int status = terms_file_.open(kFileTerm, int(rec::Term::kLength)); status != 0)
    return fail(kMsgCustomersFailed, status);
  for (const Step& step : steps) {
    // Announced before the step runs, so the screen shows what is being worked on; the first step
    // that returns a message ends the conversion.
    notice(step.notice);
    if (int message = (this->*step.run)(); message != 0) return message;
  }
  terms_file_.close();
  // Tables without a converter are added here so that delete_old_files() removes them with the
  // others.
  for (int t : {5, 7, 9, 11, 18}) read_tables_.push_back(t);
  // Runs last because it needs the converted accounts. A missing bank account does not stop the
  // conversion; it only sets bank_missing_.
  mark_bank_account();
  return 0;
}

// The shared loop for tables where one old record becomes one new one. build fills a zeroed record
// from the old bytes and returns false when they cannot be decoded. replace, when given, decides
// whether a duplicate key overwrites the stored record or stops the run.
int Conversion::convert_records(const Target& target, const Build& build, const Replace& replace) {
  v3::Table t;
  if (int m = read(target.table, t); m != 0) return m;
  RecordFile f;
  if (int status = f.open(target.file, target.length, kOpenAccelerated); status != 0)
    return fail(target.not_opened, status);
  Batch batch;
  if (int status = batch.start(); status != 0) return fail(target.failed, status);
  std::vector<uint8_t> r(static_cast<size_t>(target.length), 0);
  for (const v3::Table::Record& record : t.records) {
    // The buffer is reused, so it is cleared each time; otherwise fields that build leaves alone
    // would carry over from the previous record.
    std::fill(r.begin(), r.end(), uint8_t(0));
    if (!build(record, r)) {
      line(kLineRecord, record.key);
      return target.failed;
    }
    int status = insert(batch, f, r);
    // Without a replace function, or when it declines, the duplicate-key status stays set and
    // fails the conversion below.
    if (status == kStatusDuplicateKey && replace && replace(r)) {
      // The record the file holds under the key (key 0 starts the record).
      std::vector<uint8_t> key(r.begin(), r.begin() + std::min<size_t>(r.size(), kKeyBufferLength));
      key.resize(kKeyBufferLength, 0);
      // The stored record is read into a buffer of its own, so r still holds the replacement. The
      // read is what makes the stored record the one that the update then overwrites.
      std::vector<uint8_t> stored(r.size());
      status = f.read(kOpGetEqual, stored, key.data());
      if (status == 0) status = f.write(kOpUpdate, r, key.data());
    }
    if (status != 0) {
      line(kLineInsertFailed, record.key);
      return fail(target.failed, status);
    }
  }
  if (int status = batch.end(); status != 0) return fail(target.failed, status);
  // Noted only after the last commit: delete_old_files() works from this list, so a table that
  // failed part way is not on it.
  read_tables_.push_back(target.table);
  return 0;
}

int Conversion::convert_accounts() {
  auto build = [this](const v3::Table::Record& record, std::span<uint8_t> bytes) {
    v3::Account old;
    if (!v3::decode_account(record.bytes, old)) return false;
    std::span<uint8_t, A::kLength> r(bytes.data(), A::kLength);
    // Starts from the record a new account gets, so that fields with no old counterpart hold their
    // usual defaults.
    chart::AccountRecord fresh = chart::new_account_record();
    std::copy(fresh.begin(), fresh.end(), r.begin());
    A::caAcctNo.set(r, record.key);
    A::caName.set(r, old.name);
    int type = account_type(old.type);
    A::cAcctType.set(r, uint8_t(type));
    A::caTypeDesc.set(r, chart::type_name(type));
    A::cLevel.set(r, uint8_t('0' + old.level));
    A::cGenDet.set(r, uint8_t(old.gen_det));
    A::caGenAcctNo.set(r, old.general);
    A::cBank.set(r, 'N');
    // The old record keeps the balance before the current period and the change within it; their
    // sum is the current balance. With balance 100 and change 20, dCurBal is 120.
    double current = cents(old.balance + old.change);
    A::dCurBal.set(r, current);
    // With 3 closed periods, a balance of 100 and a change of 20, dPeriod[2] gets 100 and
    // dPeriod[3] gets 20, so the whole earlier balance sits in the last closed period. With none
    // closed, 100 becomes the beginning balance and dPeriod[0] gets 20. The guard drops the change
    // when no slot is left.
    int n = closed_periods_;
    if (n >= 1) {
      A::dPeriod[size_t(n - 1)].set(r, cents(old.balance));
      if (n < ledger::kPeriodSlots) A::dPeriod[size_t(n)].set(r, cents(old.change));
    } else {
      A::dBegBal.set(r, cents(old.balance));
      A::dPeriod[0].set(r, cents(old.change));
    }
    // Revenue and Expense accounts get no beginning balance for last year.
    if (type != chart::kRevenue && type != chart::kExpense) A::dLYBegBal.set(r, cents(old.last_year_begin));
    A::dLYTotal.set(r, cents(old.last_year));
    // Only the total of last year is carried over, so it is placed whole in the twelfth period and
    // the periods still add up to it.
    A::dLYPeriod[11].set(r, cents(old.last_year));
    // Debits and credits: an Expense account's balance is its debits, a
    // Revenue account's its credits; the other types carry the balance on
    // their normal side, or on the other side when it is negative.
    if (type == chart::kExpense) {
      A::dDebits.set(r, current);
    } else if (type == chart::kRevenue) {
      A::dCredits.set(r, current);
    } else {
      // True when type and sign agree on the debit side. An asset of -50 goes to credits as 50,
      // and a liability of -50 goes to debits as 50.
      bool debit = chart::is_debit_type(type) == (current >= 0);
      (debit ? A::dDebits : A::dCredits).set(r, std::fabs(current));
    }
    return true;
  };
  // A level-1 account met twice: the later record replaces the first.
  auto replace = [](std::span<const uint8_t> r) { return r[A::cLevel.offset] == '1'; };
  return convert_records({0, kFileAcct, int(A::kLength), kMsgAccountsFailed, kMsgAccountsFailed}, build,
                         replace);
}

std::string Conversion::terms_code(float percent, int discount_days, int due_days) {
  // Terms with nothing in them need no record; the blank code means none.
  if (percent == 0 && discount_days == 0 && due_days == 0) return "";
  // The old files store terms inside each customer, vendor and order. Equal combinations share one
  // new record, found through this triple. The percentages are compared exactly, so two floats
  // that differ at all get separate codes.
  auto wanted = std::make_tuple(percent, discount_days, due_days);
  if (auto it = terms_.find(wanted); it != terms_.end()) return it->second;
  RecordFile& f = terms_file_;
  rec::Term::Bytes r{};
  uint8_t key[kKeyBufferLength] = {};
  // The next free number.
  while (true) {
    // The number moves on whether or not it was free, so the loop passes over codes that the terms
    // file already holds.
    std::string code = std::to_string(next_terms_++);
    // The key is padded with blanks to five characters to match the stored form: code 7 is looked
    // up as "7" and four blanks.
    std::snprintf(reinterpret_cast<char*>(key), 7, "%-5s", code.c_str());
    if (f.read(kOpGetEqual, r, key) == 0) continue;
    r = {};
    rec::Term::caTermNo.set(r, code);
    rec::Term::cKind.set(r, 'N');
    rec::Term::fDiscount.set(r, percent);
    rec::Term::iDiscDays.set(r, int16_t(discount_days));
    rec::Term::iDueDays.set(r, int16_t(due_days));
    if (insert(terms_file_, r) != 0) return "";
    // Remembered only after the insert worked, so later records are not given a code that was not
    // stored.
    terms_[wanted] = code;
    return code;
  }
}

std::string Conversion::tax_code(float rate) {
  if (rate == 0) return "";
  // A rate's place in the list, counted from 1, is its code: the second different rate gets "2".
  // convert_settings() writes the tax table from the same list in the same order, so the list must
  // not be sorted or thinned out in between.
  auto it = std::find(tax_rates_.begin(), tax_rates_.end(), rate);
  size_t place = size_t(it - tax_rates_.begin());
  if (it == tax_rates_.end()) tax_rates_.push_back(rate);
  // Rates past the table's limit stay in the list but get a blank code, just as convert_settings()
  // stops writing at that limit.
  return place < kMaxTaxRates ? std::to_string(place + 1) : std::string();
}

int Conversion::convert_parties(bool vendors) {
  // Customers and vendors share the decoder, the message lookup and the terms; only the target
  // fields differ. The flag chooses the branch in build and, at the end, the tables and record
  // length.
  int failed = vendors ? kMsgVendorsFailed : kMsgCustomersFailed;
  auto build = [this, vendors](const v3::Table::Record& record, std::span<uint8_t> r) {
    v3::Party p;
    if (!v3::decode_party(family_, record.bytes, p)) return false;
    std::string message;
    // atoi() gives 0 for blank or non-numeric text, which the range test then rejects. The number
    // is kept only when that message line has text, because convert_settings() writes no record
    // for a blank line and the reference would lead nowhere.
    int line_number = std::atoi(p.message_line.c_str());
    if (line_number >= 1 && line_number <= 40 && !trim_both(settings_.messages[size_t(line_number - 1)]).empty())
      message = std::to_string(line_number);
    // May insert a terms record while this table is being converted, which is why convert_tables()
    // keeps the terms file open.
    std::string terms = terms_code(p.terms_percent, p.discount_days, p.due_days);
    if (vendors) {
      using V = rec::Vend;
      std::span<uint8_t, V::kLength> v(r.data(), V::kLength);
      V::caVendNo.set(v, record.key);
      V::caName.set(v, cut(p.name, 30));
      V::caAddress1.set(v, cut(p.address1, 30));
      V::caAddress2.set(v, cut(p.address2, 30));
      V::caCity.set(v, cut(p.city, 15));
      V::caState.set(v, cut(p.state, 3));
      V::caZip.set(v, cut(p.postal, 10));
      V::caPhone.set(v, telephone(p.area, p.phone));
      V::caPhone2.set(v, telephone(p.area2, p.phone2));
      V::caEntry18.set(v, p.code);
      V::caEntry19.set(v, p.department);
      V::caTermNo.set(v, terms);
      V::cAcctKind.set(v, p.balance_forward ? 'B' : 'O');
      V::dCreditLimit.set(v, p.credit_limit);
      V::dTotal1.set(v, p.balance);
      V::dCurBal.set(v, p.balance);
      // A balance above zero also goes to dTotal2, one below zero to dTotal3 as a positive figure:
      // -75 gives a dTotal3 of 75. Zero fills neither.
      if (p.balance > 0) V::dTotal2.set(v, p.balance);
      if (p.balance < 0) V::dTotal3.set(v, -p.balance);
      V::lDate1.set(v, p.date1);
      V::lDate2.set(v, p.date2);
      V::caMsgNo.set(v, message);
      for (size_t i = 0; i < 4; ++i) {
        V::lCount1[i].set(v, p.counts[i]);
        V::lCount3[i].set(v, whole(p.row3[i]));
      }
    } else {
      using C = rec::Cust;
      std::span<uint8_t, C::kLength> c(r.data(), C::kLength);
      C::caCustNo.set(c, record.key);
      C::caName.set(c, cut(p.name, 30));
      C::caAddress1.set(c, cut(p.address1, 30));
      C::caAddress2.set(c, cut(p.address2, 30));
      C::caCity.set(c, cut(p.city, 15));
      C::caState.set(c, cut(p.state, 3));
      C::caZip.set(c, cut(p.postal, 10));
      C::caPhone.set(c, telephone(p.area, p.phone));
      C::caPhone2.set(c, telephone(p.area2, p.phone2));
      C::caEntry21.set(c, p.code);
      C::caEntry20.set(c, p.code20);
      C::caDeptNo.set(c, p.department);
      C::caTermNo.set(c, terms);
      // Customers are the only source of tax rates, and this call is what fills the list.
      C::caTaxNo.set(c, tax_code(p.tax_rate));
      C::cAcctKind.set(c, p.balance_forward ? 'B' : 'O');
      C::fRate.set(c, p.rate);
      C::dCreditLimit.set(c, p.credit_limit);
      C::dTotal1.set(c, p.balance);
      C::dCurBal.set(c, p.balance);
      // The same split by sign as for vendors.
      if (p.balance > 0) C::dTotal2.set(c, p.balance);
      if (p.balance < 0) C::dTotal3.set(c, -p.balance);
      C::lDate1.set(c, p.date1);
      C::lDate2.set(c, p.date2);
      C::caMsgNo.set(c, message);
      for (size_t i = 0; i < 4; ++i) {
        C::lCount1[i].set(c, p.counts[i]);
        C::lCount3[i].set(c, whole(p.row3[i]));
        C::lCount4[i].set(c, whole(p.row4[i]));
      }
    }
    return true;
  };
  if (vendors)
    return convert_records({2, kFileVend, int(rec::Vend::kLength), failed, failed}, build);
  return convert_records({1, kFileCust, int(rec::Cust::kLength), failed, failed}, build);
}

int Conversion::convert_customers() { return convert_parties(false); }
int Conversion::convert_vendors() { return convert_parties(true); }

int Conversion::convert_products() {
  using P = rec::Prod;
  // Captures nothing: a product record converts from its own bytes, without settings or terms.
  auto build = [](const v3::Table::Record& record, std::span<uint8_t> bytes) {
    v3::Product p;
    if (!v3::decode_product(record.bytes, p)) return false;
    std::span<uint8_t, P::kLength> r(bytes.data(), P::kLength);
    P::caItemNo.set(r, record.key);
    P::cType.set(r, p.service ? 'S' : 'P');
    P::cAssembly.set(r, 'N');
    P::caDesc.set(r, p.description);
    P::caEntry14.set(r, p.code1);
    P::caEntry18.set(r, p.code1);
    int16_t pack = p.pack_size < 1 ? 1 : p.pack_size;   // a pack size of 0 cannot divide
    P::iPackSize.set(r, pack);
    P::iFactor.set(r, pack);
    P::caDept.set(r, p.department);
    P::caEntry7.set(r, p.code2);
    P::caVendNo1.set(r, p.vendor);
    P::dAmount21.set(r, p.amount21);
    P::cFlag.set(r, uint8_t(p.flag));
    P::lActivity1.set(r, p.date1);
    P::lNumber9.set(r, p.number9);
    P::lNumber10.set(r, p.number10);
    P::lActivity2.set(r, p.date2);
    P::dAmount17.set(r, p.amount17);
    P::dAmount28.set(r, p.amount28);
    P::dAmount29.set(r, p.amount29);
    P::dOnHand.set(r, p.on_hand);
    P::dStock1.set(r, p.stock[0]);
    P::dStock2.set(r, p.stock[1]);
    P::dStock3.set(r, p.stock[2]);
    // Five rows of four history figures, turned from doubles into whole numbers by whole().
    for (size_t i = 0; i < 4; ++i) {
      P::lHist1[i].set(r, whole(p.history[0][i]));
      P::lHist2[i].set(r, whole(p.history[1][i]));
      P::lHist3[i].set(r, whole(p.history[2][i]));
      P::lHist4[i].set(r, whole(p.history[3][i]));
      P::lHist5[i].set(r, whole(p.history[4][i]));
    }
    return true;
  };
  return convert_records({3, kFileProd, int(P::kLength), kMsgProductsFailed, kMsgProductsFailed}, build);
}

int Conversion::convert_open_items(bool payables) {
  using O = rec::AROP;
  using I = rec::OpenItem;
  // Both open-item files are written through the AROP layout. This check stops the build if the
  // two records ever differ in length or in where caText stands.
  static_assert(rec::AROP::kLength == rec::APOP::kLength && O::caText.offset == rec::APOP::caText.offset);
  auto build = [payables](const v3::Table::Record& record, std::span<uint8_t> bytes) {
    v3::OpenItem o;
    if (!v3::decode_open_item(record.bytes, o)) return false;
    std::span<uint8_t, O::kLength> r(bytes.data(), O::kLength);
    O::caOwner.set(r, record.key);
    O::caDocNo.set(r, o.document);
    O::caText.set(r, o.text);
    // The letter depends on the side: old code 3 becomes 'F' in receivables and 'P' in payables.
    I::cItemType.set(r, uint8_t(item_type(o.type_code, payables)));
    I::cOrigin.set(r, uint8_t(o.origin));
    I::lDocDate.set(r, o.document_date);
    I::lDate.set(r, o.date);
    I::lDueDate.set(r, o.due_date);
    I::dAmount.set(r, o.amount);
    // The two doubles at 59 (discount and the amount at 67) as they were.
    std::memcpy(r.data() + I::dDiscount.offset, o.two_doubles.data(), o.two_doubles.size());
    return true;
  };
  int failed = payables ? kMsgPayablesFailed : kMsgReceivablesFailed;
  int not_opened = payables ? kMsgPayablesNotOpened : kMsgReceivablesNotOpened;
  return convert_records({payables ? 6 : 4, payables ? kFileAPOP : kFileAROP, int(O::kLength), failed, not_opened},
                         build);
}

int Conversion::convert_receivables() { return convert_open_items(false); }
int Conversion::convert_payables() { return convert_open_items(true); }

int Conversion::convert_ledger() {
  using H = rec::GLTH;
  using L = rec::GLTD;
  v3::Table t;
  if (int m = read(8, t); m != 0) return m;
  // The old entries, their lines together in file order: each entry is
  // numbered and written whole, never by walking a key while changing it.
  struct Entry {
    std::string source, number;
    Date date = 0;
    std::vector<v3::LedgerLine> lines;
  };
  std::vector<Entry> entries;
  std::map<std::string, size_t> index;
  for (const v3::Table::Record& record : t.records) {
    v3::LedgerLine l;
    if (!v3::decode_ledger_line(record.key, record.bytes, l)) {
      line(kLineRecord, record.key);
      return kMsgLedgerFailed;
    }
    // The source and number are joined by a character that separates them clearly: without it,
    // source "A" with number "B1" and source "AB" with number "1" would both read "AB1" and merge.
    std::string id = l.source + '\x01' + l.number;
    // try_emplace() adds the id only when it is new, so index holds the place of the entry in the
    // vector. The lines of one entry come together even when other entries lie between them, and
    // the entries keep the order of their first line.
    auto [it, fresh] = index.try_emplace(id, entries.size());
    if (fresh) entries.push_back({l.source, l.number, l.date, {}});
    entries[it->second].lines.push_back(std::move(l));
  }
  RecordFile headers, details, journal;
  int status = headers.open(kFileGLTH, int(H::kLength), kOpenAccelerated);
  if (status == 0) status = details.open(kFileGLTD, int(L::kLength), kOpenAccelerated);
  if (status != 0) return fail(kMsgEntryFilesNotOpened, status);
  // The journal is opened because next_entry_number() takes the new numbers from it, source by
  // source.
  if ((status = journal.open(kFileGLJL, int(rec::GLJL::kLength))) != 0) return fail(kMsgEntryNumber, status);
  Batch batch;
  if (int status = batch.start(); status != 0) return fail(kMsgLedgerFailed, status);
  for (const Entry& e : entries) {
    std::string number;
    if (ledger::Outcome o = ledger::next_entry_number(journal.handle(), e.source, number); !o.ok())
      return fail(kMsgEntryNumber, o.status);
    double amount = 0;
    int k = 0;
    for (const v3::LedgerLine& old : e.lines) {
      // ++k numbers the lines from 1 within their entry, in the old order.
      L::Bytes l = ledger::entry_line(e.source, number, ++k, old.account, old.description, old.side,
                                      old.amount, positive(old.date));
      L::dAmount.set(l, old.amount);
      amount += old.amount;
      if ((status = insert(batch, details, l)) != 0) {
        line(kLineInsertFailed, e.source + e.number);
        return fail(kMsgLedgerFailed, status);
      }
    }
    H::Bytes h{};
    H::caSource.set(h, e.source);
    H::caEntryNo.set(h, number);
    H::lEntryDate.set(h, positive(e.date));
    // The entry gets a new number, so the old one is kept as its text and can still be found.
    H::caText.set(h, e.number);
    // The sign on the first line's date decides for the whole entry. A posted entry is marked 'Y'
    // and takes its own date in lDate2 as well; an unposted one has 0 there.
    bool posted = e.date < 0;
    H::cMark1.set(h, posted ? 'Y' : 'N');
    H::cMark2.set(h, 'N');
    H::lDate2.set(h, posted ? positive(e.date) : 0);
    H::dAmount.set(h, amount);
    if ((status = insert(batch, headers, h)) != 0) {
      line(kLineInsertFailed, e.source + e.number);
      return fail(kMsgLedgerFailed, status);
    }
  }
  if (int status = batch.end(); status != 0) return fail(kMsgLedgerFailed, status);
  read_tables_.push_back(8);
  return 0;
}

int Conversion::convert_settings() {
  const v3::Settings& s = settings_;
  RecordFile general;
  if (int status = general.open(kFileGnrl, kGeneralLongestRecord); status != 0)
    return fail(kMsgGeneralNotOpened, status);
  int h = general.handle();

  CompanyRecord company{};
  // The company and interface records are read first and then changed, so fields that are not set
  // here keep the values create_company() gave them.
  if (int status = get_setting_record(kKindCompany, company.data(), kCompanyLength, h); status != 0)
    return fail(kMsgSettingsFailed, status);
  const rec::Text<rec::Company::kLength>* lines[4] = {&rec::Company::caName, &rec::Company::caAddress1,
                                   &rec::Company::caAddress2, &rec::Company::caAddress3};
  for (size_t i = 0; i < 4; ++i) lines[i]->set(company, cut(trim_both(s.company[i]), 30));

  InterfaceRecord interface_record{};
  if (int status = get_setting_record(kKindInterface, interface_record.data(), kInterfaceLength, h); status != 0)
    return fail(kMsgSettingsFailed, status);
  // Old entry -> interface account: 0->1, 1->2, 2->3, 8->4, 10->5, 4->6,
  // 9->7, 7->8, 11->9, 5->10 (3 is the bank account; 6, 12-14 go nowhere).
  const int from[kInterfaceAccounts] = {0, 1, 2, 8, 10, 4, 9, 7, 11, 5};
  for (int k = 1; k <= kInterfaceAccounts; ++k)
    set_interface_account(interface_record, k, s.accounts[size_t(from[k - 1])]);
  // Blank and "AV" both become 'A', "ST" becomes 'S', and any other text becomes 'L'.
  std::string costing = trim_both(s.costing);
  rec::Interface::cCosting.set(interface_record, costing.empty() || costing == "AV" ? 'A'
                                                 : costing == "ST"                  ? 'S'
                                                                                    : 'L');
  // Only 'C' and 'I' are carried over; any other old byte becomes 'N'.
  uint8_t mode = s.department_mode;
  rec::Interface::cDeptMode.set(interface_record, mode == 'C' || mode == 'I' ? mode : 'N');
  for (int j = 1; j <= 6; ++j) set_interface_counter(interface_record, j, s.counters[size_t(j - 1)]);
  rec::Interface::cSalesAnalysis.set(interface_record, 2);

  PasswordsRecord passwords{};
  set_kind_key(passwords, kKindPasswords);
  // The gaps are already filled, so each level can be stored as it comes. A password that
  // set_password() refuses stops the step before any of the five settings is saved.
  std::array<std::string, kPasswordLevels> levels = converted_passwords(s.passwords);
  for (int level = 1; level <= kPasswordLevels; ++level)
    if (set_password(passwords, level, levels[size_t(level - 1)]) != 0) return kMsgSettingsFailed;

  StatementsRecord statements{};
  set_kind_key(statements, kKindStatements);
  using St = rec::Statements;
  // The old statement lines are copied as one block, which relies on both versions laying them out
  // alike.
  std::memcpy(statements.data() + St::caLine[0].offset, s.statements.data(), s.statements.size());
  for (size_t m = 0; m < size_t(kStatementLines); ++m)   // each line ends at its field's end
    statements[St::caLine[m].offset + St::caLine[m].width - 1] = 0;

  ScheduleRecord schedule{};
  set_kind_key(schedule, kKindSchedule);
  // The standard schedule goes in first, so an old table without bounds keeps the standard ranges.
  fill_standard_schedule(schedule);
  using Sc = rec::Schedule;
  const decltype(Sc::iTable1Upper)* uppers[2] = {&Sc::iTable1Upper, &Sc::iTable2Upper};
  const decltype(Sc::iTable1Lower)* lowers[2] = {&Sc::iTable1Lower, &Sc::iTable2Lower};
  for (size_t table = 0; table < 2; ++table) {
    const std::array<int16_t, 7>& bounds = s.aging[table];
    // Seven zeros mean that the old company never filled this table in.
    if (std::all_of(bounds.begin(), bounds.end(), [](int16_t x) { return x == 0; })) continue;
    // The old tables hold the upper bounds; each range ends above the next.
    for (size_t i = 0; i < size_t(kScRanges); ++i) {
      (*uppers[table])[i].set(schedule, bounds[i]);
      // Upper bounds 90, 60 and 30 give ranges 61 to 90 and 31 to 60: each lower bound is one
      // above the next upper bound, which leaves no gap. The last range has no next bound and
      // reaches down to -9999.
      int16_t lower = i + 1 < size_t(kScRanges) ? int16_t(bounds[i + 1] + 1) : int16_t(-9999);
      (*lowers[table])[i].set(schedule, lower);
    }
  }

  struct Setting {
    const char* kind;
    std::span<uint8_t> bytes;
  } const records[] = {{kKindCompany, company}, {kKindInterface, interface_record},
                       {kKindPasswords, passwords}, {kKindStatements, statements},
                       {kKindSchedule, schedule}};
  // All five records are complete before the first one is written.
  for (const Setting& r : records)
    if (int status = put_setting_record(r.kind, r.bytes.data(), int(r.bytes.size()), h); status != 0) return fail(kMsgSettingsFailed, status);
  general.close();

  // The message lines, codes and tax rates.
  RecordFile messages, purchase_codes, billing_codes, taxes;
  int status = messages.open(kFileMsgs, int(rec::Msgs::kLength), kOpenAccelerated);
  if (status == 0) status = purchase_codes.open(kFilePOCd, int(rec::POCd::kLength), kOpenAccelerated);
  if (status == 0) status = billing_codes.open(kFileBICd, int(rec::BICd::kLength), kOpenAccelerated);
  if (status == 0) status = taxes.open(kFileTxTb, int(rec::TxTb::kLength), kOpenAccelerated);
  if (status != 0) return fail(kMsgSettingsFailed, status);
  Batch batch;
  if (int status = batch.start(); status != 0) return fail(kMsgSettingsFailed, status);
  for (size_t n = 0; n < s.messages.size(); ++n) {
    // Blank lines are skipped but still counted, so message 7 keeps its number and the references
    // from customers and vendors stay right.
    if (trim_both(s.messages[n]).empty()) continue;
    rec::Msgs::Bytes m{};
    rec::Msgs::caMsgNo.set(m, std::to_string(n + 1));
    rec::Msgs::caDescription.set(m, s.messages[n]);
    if ((status = insert(batch, messages, m)) != 0) return fail(kMsgSettingsFailed, status);
  }
  using K = rec::POCd;
  // Purchase and billing codes are filled through one layout, so the two must agree in length and
  // in where cOption2 stands.
  static_assert(K::kLength == rec::BICd::kLength && K::cOption2.offset == rec::BICd::cOption2.offset);
  for (bool billing : {false, true}) {
    const std::vector<v3::CodeEntry>& list = billing ? s.billing_codes : s.purchase_codes;
    for (size_t n = 0; n < list.size(); ++n) {
      // An entry counts as unused only when both parts are blank. As with the messages, the number
      // is its old position.
      if (trim_both(list[n].description).empty() && trim_both(list[n].account).empty()) continue;
      K::Bytes c{};
      K::caCodeNo.set(c, std::to_string(n + 1));
      K::caDesc.set(c, list[n].description);
      K::caAcctNo.set(c, list[n].account);
      K::cOption1.set(c, 'N');
      K::cOption2.set(c, 'N');
      if ((status = insert(batch, billing ? billing_codes : purchase_codes, c)) != 0)
        return fail(kMsgSettingsFailed, status);
    }
  }
  // Each rate goes out under the code that tax_code() has already put into the customers.
  for (size_t place = 0; place < tax_rates_.size() && place < kMaxTaxRates; ++place) {
    rec::TxTb::Bytes x{};
    rec::TxTb::caTaxNo.set(x, std::to_string(place + 1));
    rec::TxTb::fRate.set(x, tax_rates_[place]);
    if ((status = insert(batch, taxes, x)) != 0) return fail(kMsgSettingsFailed, status);
  }
  if (int status = batch.end(); status != 0) return fail(kMsgSettingsFailed, status);
  read_tables_.push_back(v3::kSettingsTable);
  return 0;
}

int Conversion::convert_purchases() {
  using D = rec::DocHeader;
  using O = rec::PurchaseOrder;
  using L = rec::PurchaseLine;
  v3::Table t;
  if (int m = read(10, t); m != 0) return m;
  struct Order {
    std::vector<v3::PurchaseLine> lines;
  };
  std::vector<Order> orders;
  std::map<std::string, size_t> index;
  for (const v3::Table::Record& record : t.records) {
    v3::PurchaseLine p;
    if (!v3::decode_purchase_line(record.key, record.bytes, p)) {
      line(kLineRecord, record.key);
      return kMsgSettingsFailed;
    }
    // Groups the lines by order number and keeps the orders as they first appear in the old file.
    auto [it, fresh] = index.try_emplace(p.order, orders.size());
    if (fresh) orders.emplace_back();
    orders[it->second].lines.push_back(std::move(p));
  }
  RecordFile headers, lines;
  int status = headers.open(kFilePOHD, int(D::kLength), kOpenAccelerated);
  if (status == 0) status = lines.open(kFilePODT, int(L::kLength), kOpenAccelerated);
  if (status != 0) return fail(kMsgSettingsFailed, status);
  Batch batch;
  if (int status = batch.start(); status != 0) return fail(kMsgSettingsFailed, status);
  for (const Order& order : orders) {
    // The old file has no order header: vendor, dates, terms and note are repeated on the lines
    // and taken from the first. An order is created together with its first line, so front() is
    // always there.
    const v3::PurchaseLine& first = order.lines.front();
    double amount = 0;
    int k = 0;
    for (const v3::PurchaseLine& p : order.lines) {
      L::Bytes l{};
      L::cKind.set(l, 'P');
      L::caNumber.set(l, p.order);
      L::iLine.set(l, int16_t(++k));
      L::caItemNo.set(l, p.item);
      L::caDesc.set(l, p.description);
      L::dOrdered.set(l, p.ordered);
      L::dReceived.set(l, p.received);
      L::dUnitCost.set(l, p.unit_cost);
      // Rounded per line before adding, so the order's amount equals the sum of the line amounts
      // as stored.
      double line_amount = cents(p.ordered * p.unit_cost);
      L::dAmount.set(l, line_amount);
      L::caCode.set(l, p.code);
      amount += line_amount;
      if ((status = insert(batch, lines, l)) != 0) {
        line(kLineInsertFailed, p.order);
        return fail(kMsgSettingsFailed, status);
      }
    }
    D::Bytes h{};
    D::cKind.set(h, 'P');
    D::caNumber.set(h, first.order);
    D::caOwner.set(h, first.vendor);
    D::cState.set(h, 'P');   // pending: the open-item relinking passes it over
    D::lDate.set(h, first.order_date);
    D::dAmount.set(h, cents(amount));
    // Orders take part in the same shared terms as customers and vendors, so an equal combination
    // reuses the existing code.
    O::caTermNo.set(h, terms_code(first.terms_percent, first.discount_days, first.due_days));
    O::lDueDate.set(h, first.due_date);
    O::caNote.set(h, first.note);
    if ((status = insert(batch, headers, h)) != 0) {
      line(kLineInsertFailed, first.order);
      return fail(kMsgSettingsFailed, status);
    }
  }
  if (int status = batch.end(); status != 0) return fail(kMsgSettingsFailed, status);
  read_tables_.push_back(10);
  return 0;
}

void Conversion::mark_bank_account() {
  // Entry 3 of the old accounts names the bank account; convert_settings() leaves it out of the
  // interface accounts.
  std::string number = trim_both(settings_.accounts[3]);
  if (number.empty()) return;
  RecordFile accounts, banks;
  chart::AccountRecord r{};
  if (accounts.open(kFileAcct, int(A::kLength)) != 0 ||
      chart::read_account(accounts.handle(), number, r) != 0) {
    // The flag is raised instead of a failure, because the other converted data does not depend on
    // the bank record.
    bank_missing_ = true;
    return;
  }
  A::cBank.set(r, 'Y');
  char key[A::caAcctNo.width];
  chart::number_key(number, key);
  chart::BankRecord bank = chart::new_bank_record(number, A::caName.get(r));
  // The account is updated before the bank record is inserted, and any of the three steps failing
  // sets the same flag.
  if (accounts.write(kOpUpdate, r, key) != 0 || banks.open(kFileBank, int(rec::Bank::kLength)) != 0 ||
      insert(banks, bank) != 0)
    bank_missing_ = true;
}

// ---- The end --------------------------------------------------------------------------

int Conversion::finish() {
  CompanyEntry entry;
  entry.name = list_name();
  entry.directory = new_;
  entry.date = date_text(today());
  // Entering the company in the list is the last step that can still undo everything. Up to here
  // the old files are untouched, so a failure loses nothing.
  if (int status = add_company_entry(entry); status != 0) {
    abandon();
    return fail(kMsgCompanyNotCreated, status);
  }
  // From here the new company stays: the destructor no longer abandons it, and keep() releases the
  // files from removal. Reports that fail below are only listed, not a reason to stop.
  finished_ = true;
  created_.keep();
  notice(kNoticeReports);
  convert_reports();
  // Comes after the reports because it also deletes the report files that were converted.
  delete_old_files();
  return 0;
}

void Conversion::convert_reports() {
  plat::FindData found;
  std::vector<std::string> names;
  // The names are collected before any file is opened, so the directory search is finished when
  // the work starts.
  for (int rc = plat::find_first(path_in(old_, "*.REP"), 0, found); rc == 0; rc = plat::find_next(found))
    names.push_back(found.name);
  if (names.empty()) return;
  ReportFiles files;
  int dictionary = 0;
  // A failure here does not end the step: the loop still runs, so each report is named as failed
  // and kept.
  bool open = open_report_files(files) == 0 &&
              open_file(dictionary, file_path(kFileDBCL), kDictRecordLength, kOpenReadOnly, 0) == 0;
  for (const std::string& file : names) {
    // The file name without its extension becomes the report's name: "sales.rep" is stored as
    // "SALES".
    std::string name = upper_case(file.substr(0, file.find('.')));
    std::vector<uint8_t> bytes;
    v3::Report old;
    if (!open || name.size() >= size_t(kReportNameWidth) ||
        !v3::read_whole_file(path_in(old_, file), bytes, 1 << 20) || !v3::decode_report(bytes, old)) {
      line(kLineReportFailed, file);
      kept_reports_.push_back(file);
      continue;
    }
    ReportHeader header;
    bool existing = false;
    // A report name that is already taken is never overwritten; the old file stays so that the
    // user can deal with it. A lookup that fails is treated the same way.
    if (load_report(files, name, header, existing) != 0 || existing) {
      line(kLineReportName, file);   // another company's report has the name
      kept_reports_.push_back(file);
      continue;
    }
    new_report_header(header, name);
    header.cPrintMode = uint8_t(old.print_mode);
    bool ok = true;
    if (old.financial) {
      header.cType = kReportFinancial;
      header.iPrimaryFile = kFileAcct;
      for (int k = 0; k < 3 && ok; ++k)
        ok = report_column(dictionary, "Tlv4Acct.db", kStatementColumns[k], "", header.columns[k]) == 0;
    } else {
      const ListingTable* table = nullptr;
      for (const ListingTable& t : kListingTables)
        if (t.old_table == old.table) table = &t;
      ok = table != nullptr;
      if (ok) header.iPrimaryFile = int16_t(table->file);
      for (size_t k = 0; ok && k < old.columns.size(); ++k) {
        int field = old.columns[k].field;
        // An old field number outside the table's list cannot be translated, and one such column
        // rejects the whole report. The bounds are tested first because the number comes straight
        // from the old file.
        ok = field >= 0 && size_t(field) < table->columns.size() &&
             report_column(dictionary, table->table_name, table->columns[size_t(field)],
                           old.columns[k].title, header.columns[k]) == 0;
      }
    }
    HeadingRecord heading;
    new_heading(heading, name);
    bool own = false;
    for (size_t i = 0; i < 4; ++i) {
      copy_text(heading.caLines[i], cut(old.heading[i], 30));
      own = own || !trim_both(old.heading[i]).empty();
    }
    // A report with at least one heading line of its own gets 2, one with only blank lines gets 1.
    header.cOwnHeading = own ? 2 : 1;
    // The header and its details in one transaction: a report is whole or absent.
    Transaction txn;
    // ok carries any earlier failure forward, so a report that is already rejected begins no
    // transaction and saves nothing.
    ok = ok && txn.begin() == 0 && save_report(files, header, false) == 0;
    std::vector<uint8_t> detail(kReportDetailLength);
    // Encodes one detail into the shared, cleared buffer and writes it. After the first failure
    // the later calls do nothing, so the code below needs no test after each detail and the
    // outcome is decided once at the commit.
    auto write = [&](int length, auto encode) {
      if (!ok) return;
      std::fill(detail.begin(), detail.end(), uint8_t(0));
      encode(std::span<uint8_t>(detail.data(), size_t(length)));
      ok = write_detail(files, detail) == 0;
    };
    write(kHeadingLength, [&](std::span<uint8_t> d) { encode_heading(heading, d); });
    if (old.financial) {
      AccumulatorRecord accumulators;
      new_accumulators(accumulators, name);
      write(kAccumulatorLength, [&](std::span<uint8_t> d) { encode_accumulators(accumulators, d); });
      // The lines are numbered upwards from kFirstStatementLine in their old order, which keeps
      // the order of the statement.
      int sequence = kFirstStatementLine;
      for (const v3::StatementLine& l : old.lines) {
        StatementLine s;
        copy_text(s.caRepName, name);
        s.iSequence = int16_t(sequence++);
        copy_text(s.caAcctNo, upper_case(l.account));
        copy_text(s.caDescription, cut(l.description, 25));
        // Only lines that name an account get a print control; "NO " is padded to the length of
        // "YES".
        if (!trim_both(l.account).empty()) copy_text(s.caPrintControl, l.printed ? "YES" : "NO ");
        s.cStyle = l.style;
        s.cSpacing = uint8_t(l.spacing);
        write(kStatementLineLength, [&](std::span<uint8_t> d) { encode_statement_line(s, d); });
      }
    } else {
      SelectionRecord selection;
      new_selection(selection, name);
      write(kSelectionLength, [&](std::span<uint8_t> d) { encode_selection(selection, d); });
    }
    // A report joins the list of files to delete only once its transaction is committed; otherwise
    // the old file is kept.
    if (ok && txn.commit() == 0) {
      converted_reports_.push_back(file);
    } else {
      txn.abort();
      line(kLineReportFailed, file);
      kept_reports_.push_back(file);
    }
  }
  // The handle is still 0 when the dictionary was not opened.
  if (dictionary != 0) close_file(dictionary);
  close_report_files(files);
}

int Conversion::delete_old_files() {
  int failures = 0;
  auto remove = [&](const std::string& name) {
    std::string path = path_in(old_, name);
    // A file that is not there is no failure; only one that exists and will not go is counted.
    if (plat::file_exists(path) && plat::delete_file(path) != 0) ++failures;
  };
  for (int t : read_tables_) {
    remove(v3::table_file_name(family_, t, "DAT"));
    remove(v3::table_file_name(family_, t, "KEY"));
  }
  // Kept reports are not on this list, so their files stay in the old directory.
  for (const std::string& file : converted_reports_) remove(file);
  return failures;
}

}  // namespace convert
