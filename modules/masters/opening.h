// The balance setup of a customer or vendor (F7 of their screen, "Summ.
// Customer Setup" / "Summ. Vendor Setup"): the open invoices and memos a
// new company brings in, typed as lines (document, type, date, amount,
// terms, due date, discount), inserted as open items of Tlv4AROP.db or
// Tlv4APOP.db and booked as one setup entry of their total against "D"
// (ledger.h).
//
// Invariants:
// 1. A setup is written whole or not at all: the open items, the entry,
//    both account chains, the counters and the customer or vendor change
//    in one record-manager transaction.
// 2. A document number is used once per owner: the lines are checked
//    among themselves and against the owner's open items before anything
//    is written.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "generated/records.h"
#include "lib/dates.h"
#include "modules/masters/customers.h"
#include "modules/masters/ledger.h"

namespace opening {

// One line of a setup, as it becomes an open item (the customer and the
// vendor open items share the layout).
using Line = rec::AROP::Bytes;
constexpr int kMaxLines = 200;

// What the sign rules of a party say of a line: the amount adds to the
// total (invoices, and debit memos of customers or credit memos of
// vendors) or is taken from it.
bool adds_to_total(Party party, char type);
// Whether a line's type carries no discount (credit memos of customers,
// debit memos of vendors).
bool without_discount(Party party, char type);

// The total of the lines under the party's sign rules, and the number of
// invoices among them.
double lines_total(Party party, const std::vector<Line>& lines, int* invoices = nullptr);

// Whether a line's document date is one an opening document may have: a
// date before the fiscal year, or one up to the end of the period of the
// working date (the periods' statuses do not matter: the documents are
// history). The message that refuses it, 0 when accepted; the second form
// reads the period table itself.
int document_date_refusal(const ledger::PeriodTable& periods, Date date);
int document_date_refusal(Date date);

// The first line whose document number is there twice (among the lines,
// or as an open item of the owner already): its index and the message;
// -1 when none. A read error answers its status in `status`.
int duplicate_document(int open_items, std::string_view owner, const std::vector<Line>& lines,
                       int& status);

// The files of a setup: the party's file, its open items, and the
// accounts with the ledger's entry files (ledger::SetupFiles, opened by
// the caller).
struct Files {
  int party = 0;
  int open_items = 0;
  ledger::SetupFiles* setup = nullptr;
};

// In one transaction: each line completed (ten blanks at offset 30, 'P'
// at 46, the setup date at 26 when zero, no discount where the type
// carries none) and inserted; a total other than zero booked as a setup
// entry on the party's interface account (2 customers, 3 vendors) and
// "D"; the party read again with a lock, its total 2 and current balance
// raised by the total, the invoices added to counter row 1 and the total
// (whole units) to counter row 3, element 4 for a next-year date and 2
// otherwise. The caller checked the lines and the period (`period`).
ledger::Outcome post(Party party, Files& files, std::string_view owner, std::string_view account,
                     std::vector<Line> lines, Date setup_date, int period);

// ---- The window -------------------------------------------------------------------

// The setup window (screens 333 or 334, the line list of 335) for the
// owner, whose terms code new lines start with. The lines typed stay in
// `lines` (a failed F10 keeps them). True when the setup was posted.
bool setup_window(Party party, Files& files, std::string_view owner, std::string_view name,
                  std::string_view terms, std::string_view account, int period,
                  std::vector<Line>& lines);

}  // namespace opening
