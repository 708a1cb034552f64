// The account record, the bank record and the tree's reads (chart.h).
#include "modules/masters/chart.h"

#include <cmath>
#include <cstring>

#include "lib/recmgr.h"

namespace chart {

namespace {

using A = rec::Acct;

// Index 0 is an empty filler, so a stored type of 1 to 7 indexes the table directly.
constexpr std::string_view kTypeNames[kTypeCount + 1] = {
    "", "Asset", "Liability", "Capital", "Revenue", "Expense", "Other Cr", "Other Dr",
};

}  // namespace

std::string_view type_name(int type) {
  // The range is tested before the index is used, so a damaged type byte such as 200 gives an
  // empty name and no read past the table.
  return type >= 1 && type <= kTypeCount ? kTypeNames[type] : std::string_view();
}

bool is_debit_type(int type) { return type == kAsset || type == kExpense || type == kOtherDr; }

char normal_side(int type) { return is_debit_type(type) ? 'D' : 'C'; }

// ---- Numbers ----------------------------------------------------------------

bool number_key(std::string_view number, char key[A::caAcctNo.width]) {
  // A refused number leaves `key` as it was, so a caller must test the answer before using the
  // buffer. "1200" becomes "1200", six blanks and the zero.
  if (number.size() > size_t(kNumberLength)) return false;
  std::memset(key, ' ', kNumberLength);
  std::memcpy(key, number.data(), number.size());
  key[kNumberLength] = 0;
  return true;
}

std::string trimmed_number(std::string_view number) {
  size_t first = number.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = number.find_last_not_of(' ');
  return std::string(number.substr(first, last - first + 1));
}

bool is_difference_account(std::string_view number) {
  return trimmed_number(number) == kDifferenceNumber;
}

// ---- Records ----------------------------------------------------------------

AccountRecord new_account_record() {
  AccountRecord r{};
  A::caAcctNo.set(r, "");
  A::caGenAcctNo.set(r, "");
  A::caName.set(r, "");
  A::caAcctRef.set(r, "");
  set_account_type(r, kAsset);
  // The level is stored as a digit character, not as the number 1; account_level turns it back by
  // subtracting '0'.
  A::cLevel.set(r, '1');
  A::cGenDet.set(r, 'G');
  A::cBank.set(r, 'N');
  return r;
}

AccountRecord difference_account_record() {
  AccountRecord r = new_account_record();
  A::caAcctNo.set(r, kDifferenceNumber);
  A::caName.set(r, "Difference");
  set_account_type(r, kOtherDr);
  A::cGenDet.set(r, 'D');
  return r;
}

std::string account_number(const AccountRecord& r) { return A::caAcctNo.get(r); }
std::string general_account(const AccountRecord& r) { return trimmed_number(A::caGenAcctNo.get(r)); }

int account_level(const AccountRecord& r) {
  uint8_t c = A::cLevel.get(r);
  return c >= '1' && c <= '9' ? c - '0' : 0;
}

bool is_general(const AccountRecord& r) { return A::cGenDet.get(r) == 'G'; }

void set_account_type(AccountRecord& r, int type) {
  A::cAcctType.set(r, uint8_t(type));
  A::caTypeDesc.set(r, type_name(type));
}

bool amount_counts(double x) { return std::fabs(x) >= 0.001; }

Amounts account_amounts(const AccountRecord& r) {
  // The groups are tested in order of precedence: balances, then postings, then budgets. An
  // account with zero balances, debits of 20 and a budget of 500 therefore answers kPostings, not
  // kBudgetOnly.
  bool balances = amount_counts(A::dBegBal.get(r)) || amount_counts(A::dCurBal.get(r)) ||
                  amount_counts(A::dLYBegBal.get(r)) || amount_counts(A::dLYTotal.get(r));
  for (size_t p = 0; p < A::dPeriod.size() && !balances; ++p)
    balances = amount_counts(A::dPeriod[p].get(r));
  for (size_t p = 0; p < A::dLYPeriod.size() && !balances; ++p)
    balances = amount_counts(A::dLYPeriod[p].get(r));
  if (balances) return Amounts::kBalances;
  if (amount_counts(A::dDebits.get(r)) || amount_counts(A::dCredits.get(r))) return Amounts::kPostings;
  for (size_t p = 0; p < A::dBudget.size(); ++p)
    if (amount_counts(A::dBudget[p].get(r))) return Amounts::kBudgetOnly;
  return Amounts::kNone;
}

// ---- Reading ----------------------------------------------------------------

int read_account(int handle, std::string_view number, AccountRecord& r, int op_extra) {
  char key[A::caAcctNo.width];
  // A number too long for the key cannot be stored, so it is answered as not found without a read.
  if (!number_key(number, key)) return kStatusKeyNotFound;
  return read_record(int(r.size()), r.data(), key, handle, kOpGetEqual + op_extra);
}

int has_sub_accounts(int handle, std::string_view number, bool& has) {
  has = false;
  char key[A::caGenAcctNo.width];
  if (!number_key(number, key)) return 0;
  AccountRecord found{};
  // The read needs the general-account key, while read_account expects key 0 to be current on the
  // same handle. The handle is therefore switched back below whether or not the read succeeded.
  int status = select_key(handle, kGeneralAccountKey, -1);
  if (status == 0)
    status = read_record(int(found.size()), found.data(), key, handle, kOpGetEqual + kKeepPosition);
  select_key(handle, kAccountKey, -1);
  if (status == 0) has = true;
  // "Not found" means no sub-account and is turned into 0. Any other status goes back to the
  // caller, which must not take `has` being false for an answer then.
  return status == kStatusKeyNotFound ? 0 : status;
}

// ---- Bank record ----------------------------------------------------------------

BankRecord new_bank_record(std::string_view number, std::string_view name) {
  using B = rec::Bank;
  BankRecord r{};
  char key[A::caAcctNo.width];
  // The key is copied with its closing zero. A number longer than 10 characters leaves the field
  // as zero bytes, and nothing reports it.
  if (number_key(number, key)) std::memcpy(r.data() + B::caAcctNo.offset, key, sizeof key);
  B::cBankFlag.set(r, 'N');
  // The name is cut to one character less than the field's width; a shorter name passes through
  // whole.
  B::caName.set(r, name.substr(0, B::caName.width - 1));
  static constexpr int16_t kCounters[4] = {1, 0, 1, 0};
  for (size_t i = 0; i < B::iBankCounter.size(); ++i) B::iBankCounter[i].set(r, kCounters[i]);
  return r;
}

}  // namespace chart
