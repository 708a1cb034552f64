// Relinking after the rebuild of an open-item file: every transaction,
// check line and invoice or purchase order that owns an open item gets the
// position of its item in the new file (the rebuild gave every record a new
// position), and an item that is missing is added. The caller runs the
// passes inside one transaction (modules/files/utilities.cpp).
//
// Two records that build equal items never take the same open item: an
// item matched once in a rebuild is not matched again.
#pragma once
#include <cstdint>
#include <set>

#include "generated/records.h"

class UtilityDialog;

struct RelinkFiles {
  bool payables = false;
  int items = 0;         // the new open-item file
  int headers = 0;       // transaction headers (20 / 23)
  int lines = 0;         // their detail lines (21 / 24)
  int checks = 0;        // check headers (26)
  int check_lines = 0;   // check detail lines (27)
  int documents = 0;     // invoice headers (40) / purchase-order headers (35)
};

// The three passes: transactions, checks, invoices or purchase orders.
// 0, or the status of the first failure (shown).
int relink_open_items(const RelinkFiles& files, UtilityDialog& dialog);

// How an item built from a source record must match one of the file.
enum class MatchMode {
  kOriginAndDate = 0,   // check lines
  kOrigin = 1,          // transactions
  kAmountAndType = 2,   // invoices and purchase orders
};
// Finds the item among those of the same owner and document number, or
// adds it (after the missing-item line); `position` receives its position
// and it is claimed. 0 or the status (shown).
int find_or_add_open_item(MatchMode mode, int items, const rec::OpenItem::Bytes& item, uint32_t& position,
                          std::set<uint32_t>& claimed, UtilityDialog& dialog);
