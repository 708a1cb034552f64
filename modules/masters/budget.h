// PerioDic > General Ledger > Budget: the chart of accounts with each
// account's budget of every period, and the budget window that changes a
// Detail account's budgets period by period. A change is carried, as a
// difference, to every General account above the account, in one
// transaction with the account itself, on the accounts as stored then.
#pragma once

// The menu entry: the budget lookup until Esc. 29004.
int gl_budget();
