// The chart of accounts: the account record of Tlv4Acct.db (file 3), the
// bank record of Tlv4Bank.db (file 4) and the rules of the account tree.
// Data layer only: every function answers a status or a value and shows
// nothing; the screens turn statuses into messages.
//
// The tree: a level-1 account has a blank general account and its own
// type; an account of level k > 1 names a General account of level k - 1
// and has that account's type; chains are at most kMaxLevels long. Every
// walk up a chain stops after kMaxLevels accounts (a longer or circular
// chain is damaged data, never a loop).
//
// Fields are read and written through rec::Acct and rec::Bank
// (generated/records.h, from data/dictionary/columns.dict).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "generated/records.h"

namespace chart {

using AccountRecord = rec::Acct::Bytes;   // 487 bytes
using BankRecord = rec::Bank::Bytes;      // 128 bytes

constexpr int kNumberLength = 10;         // account numbers, blank-padded to 10
constexpr int kMaxLevels = 9;
constexpr int kAccountKey = 0;            // caAcctNo
constexpr int kGeneralAccountKey = 1;     // caGenAcctNo (duplicates)

// Account types, as stored (1..7).
enum AccountType : uint8_t {
  kAsset = 1, kLiability = 2, kCapital = 3, kRevenue = 4, kExpense = 5, kOtherCr = 6, kOtherDr = 7,
};
constexpr int kTypeCount = 7;
// "Asset" .. "Other Dr" for types 1..7; "" for anything else.
std::string_view type_name(int type);
// Types 1, 5 and 7 are debit accounts; the others credit accounts.
bool is_debit_type(int type);
char normal_side(int type);               // 'D' or 'C'
constexpr char other_side(char side) { return side == 'D' ? 'C' : 'D'; }

// ---- Numbers ----------------------------------------------------------------
// The number as the key holds it: blank-padded to 10 characters and the
// zero (11 bytes). false when it is longer than 10 characters.
bool number_key(std::string_view number, char key[rec::Acct::caAcctNo.width]);
// The number without blanks on either side.
std::string trimmed_number(std::string_view number);
// The Difference account "D" (compared without blanks on either side).
bool is_difference_account(std::string_view number);
inline constexpr char kDifferenceNumber[] = "D";

// ---- Records ----------------------------------------------------------------
// 487 zero bytes with type 1 ("Asset"), General, bank flag 'N', and
// blank-padded texts.
AccountRecord new_account_record();
// The Difference account: level 1, Detail, type 7 "Other Dr", named
// "Difference", bank flag 'N'.
AccountRecord difference_account_record();
std::string account_number(const AccountRecord& r);     // without trailing blanks
std::string general_account(const AccountRecord& r);    // "" for a level-1 account
int account_level(const AccountRecord& r);              // 1..9, 0 when not a digit 1..9
bool is_general(const AccountRecord& r);                // cGenDet 'G'
// The type and its name together (caTypeDesc follows cAcctType).
void set_account_type(AccountRecord& r, int type);

// What an account holds that keeps it from being deleted or its place in
// the tree from changing. An amount counts when it is at least 0.001 in
// magnitude.
enum class Amounts {
  kNone,
  kBalances,     // beginning or current balance, a period, last year's figures
  kBudgetOnly,   // only budget amounts
  kPostings,     // no balance left, but debits or credits were posted
};
Amounts account_amounts(const AccountRecord& r);
bool amount_counts(double x);             // |x| >= 0.001

// ---- Reading ----------------------------------------------------------------
// Get Equal on key 0 (the handle's current key must be 0) with `op_extra`
// added to the operation (a lock bias, kKeepPosition). 0, 4 when there is
// no such account (or the number is longer than 10), or the status.
int read_account(int handle, std::string_view number, AccountRecord& r, int op_extra = 0);
// Whether some account names `number` as its general account: key 1 for
// the read, key 0 and the file's position as they were afterwards. 0 (with
// `has` set) or the read's status (4 is not an error: `has` is false).
int has_sub_accounts(int handle, std::string_view number, bool& has);

// ---- Bank record ----------------------------------------------------------------
// A new bank record of an account: the number, 'N', the name, the four
// counters 1, 0, 1, 0; the rest zero.
BankRecord new_bank_record(std::string_view number, std::string_view name);

}  // namespace chart
