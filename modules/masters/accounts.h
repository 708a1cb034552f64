// Edit > Accounts: the chart of accounts (Tlv4Acct.db) one account at a
// time, on the maintenance pattern (maintenance.h), with its bank record
// (Tlv4Bank.db), the balance entry that posts an opening balance as a
// setup entry against "D" (ledger.h), and the history window of last
// year's figures. Also here: the account lookup that every screen asking
// for an account uses.
#pragma once
#include "modules/masters/chart.h"

// The menu entry: one account after another until Esc. 29004.
int edit_accounts();

// The screen on a caller's record (from a lookup's F8 or F9, or a screen
// that needs a new account on the spot): only F5 and F10 are answered and
// the screen closes after one save. True when the account was saved; the
// record then holds it as stored.
bool account_maintenance(chart::AccountRecord& record);

// Where a lookup window goes (lib/lookup.h: rows clipped to 23, columns
// to 79).
struct LookupPlace {
  int top = 4, left = 10, height = 16, width = 62;
};

// The account lookup over the open accounts file (key 0 on return, the
// file's position restored unless an account was chosen): the columns
// caAcctNo, caName, caTypeDesc, cGenDet, cLevel, caGenAcctNo. With
// add_and_change, F8 opens account maintenance on a new record and F9 on
// the highlighted one. True when an account was chosen; it is copied into
// `chosen`.
//
//   chart::AccountRecord chosen{};
//   if (account_lookup(chosen, accounts.handle(), {5, 13, 13, 54}, true))
//     set_text('3', chart::account_number(chosen));
bool account_lookup(chart::AccountRecord& chosen, int account_handle, LookupPlace place,
                    bool add_and_change);
