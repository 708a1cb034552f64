// The tables the master files refer to (Edit > Tables, Edit > Billing
// Codes, Edit > PurcHase Codes) and what other master screens use of them:
//   - the code tables (statement messages, price books, terms, tax codes,
//     billing codes, purchase codes): their records' new state, the lookup
//     of each, and the maintenance screen on a caller's record;
//   - the terms calculation: due date, discount date and discount of a
//     document;
//   - the department check: department codes tied to the interface
//     accounts 5, 6 and 7 (the department prefixes).
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "generated/records.h"
#include "lib/dates.h"
#include "modules/masters/chart.h"

#include "modules/masters/accounts.h"

struct KeyTable;   // lib/keys.h

// ---- Code tables -------------------------------------------------------------------------

// The tables of codes, each a file keyed by its five-character code:
// Tlv4Msgs.db, Tlv4PrBk.db, Tlv4Term.db, Tlv4TxTb.db, Tlv4BICd.db, Tlv4POCd.db.
enum class CodeTable { kMessages, kPrice, kTerms, kTax, kBilling, kPurchase };

// The table's record length (rec::Msgs::kLength, ...) and file number.
int code_record_length(CodeTable table);
int code_file(CodeTable table);
// A record in its new state: zeros, terms of kind 'N', price books
// rounded to the penny, billing and purchase codes with the first option
// 'Y' and the second 'N'.
void new_code_record(CodeTable table, std::span<uint8_t> record);

// The table's lookup over its open file (key 0): two columns, the code and
// the rate, discount or description. With add_and_change, F8 opens the
// maintenance screen on a new record and F9 on the highlighted one. True
// when a code was chosen; its record is copied into `chosen` (the table's
// record length).
//
//   rec::Term::Bytes terms{};
//   if (code_lookup(CodeTable::kTerms, terms, terms_file.handle(), {5, 13, 13, 54}, true))
//     set_text('E', rec::Term::caTermNo.get(terms));
bool code_lookup(CodeTable table, std::span<uint8_t> chosen, int handle, LookupPlace place,
                 bool add_and_change);

// The maintenance screen on a caller's record (a lookup's F8 or F9,
// another screen's F8): after the access check for level 3 it edits the
// record and closes after the first save. kKeyF10 when the record was
// saved (the record then holds it as stored), kKeyEsc otherwise.
//
//   rec::Term::Bytes fresh{};
//   new_code_record(CodeTable::kTerms, fresh);
//   if (code_maintenance(CodeTable::kTerms, fresh) == kKeyF10) set_text('E', rec::Term::caTermNo.get(fresh));
int code_maintenance(CodeTable table, std::span<uint8_t> record);

// The menu entries: one code after another until Esc; 29004.
int tables_interface();     // Edit > Tables > Interface (one record)
int tables_messages();      // Edit > Tables > Messages
int tables_price();         // Edit > Tables > Price
int tables_terms();         // Edit > Tables > Terms
int tables_tax();           // Edit > Tables > TaX
int edit_billing_codes();   // Edit > Billing Codes
int edit_purchase_codes();  // Edit > PurcHase Codes

// ---- Terms calculation ---------------------------------------------------------------

struct TermsResult {
  Date due = 0;
  Date discount_date = 0;
  double discount = 0;   // rounded to cents
};

// The due date, last discount date and discount of a document under a
// terms record (a document date of 0 is the working date):
//   kind 'N': the due days and the discount days after the document date;
//   kind 'D': the discount day of the first month whose day is later than
//     the document date (the document date itself for discount day 0);
//     the due day of the discount date's month, or of the month after
//     when that is not later than the document date. A day is clamped to
//     its month's real length, 99 meaning its last day (February 29 in a
//     leap year).
// The discount is amount x discount percent / 100, 0 when the discount
// date lies before the document date.
TermsResult terms_calculation(rec::Term::Bytes terms, Date document, double amount);

// ---- Department check -----------------------------------------------------------------

// A department code: the accounts prefix + code of the department prefixes
// (interface accounts 6, 5 and 7, trailing blanks removed) must each exist
// and be Detail accounts. The first failing one shows its message (too
// long for an account number: 698; missing: 691, 693, 692; General: 694,
// 696, 695) and answers false. `accounts`: Tlv4Acct.db open on key 0.
bool department_check(int accounts, std::string_view code, KeyTable* keys = nullptr);

// An account chosen for a department (a lookup's choice): its number must
// begin with one of the department prefixes 6, 7, 5 (an empty prefix
// matches any number; message 697 otherwise) and it must be a Detail
// account (689). On success the account's number is replaced by its
// department part: what follows the prefix that matched.
bool department_account(chart::AccountRecord& account, KeyTable* keys = nullptr);
