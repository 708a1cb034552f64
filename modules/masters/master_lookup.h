// The lookup window over a master file of customers, vendors or products
// (lib/lookup.h): key 0 (the number) or key 1 (the name or description),
// as the Interface record's lookup order says; with add and change, F8
// and F9 open the file's maintenance screen on a new or the highlighted
// record, and the page is read again.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>

#include "generated/records.h"
#include "modules/masters/accounts.h"
#include "modules/masters/tables.h"

struct KeyTable;   // lib/keys.h

struct MasterLookup {
  int file_number = 0;
  int handle = 0;                  // the open master file (key 0 on return)
  std::span<uint8_t> record;       // receives the chosen record
  int title = 0;                   // text resource of the window's title
  int help = 0;                    // help topic
  bool by_name = false;            // key 1 instead of key 0
  // Maintenance on a record (F8: an empty one, F9: the highlighted one);
  // empty: no add and change.
  std::function<void(std::span<uint8_t> record)> maintain;
  std::function<void(std::span<uint8_t> record)> clear;   // F8's new-record state
};

// True when a record was chosen (it is in `record`, the file positioned on
// it); false leaves the file's position as it was.
bool master_lookup(const MasterLookup& spec, LookupPlace place,
                   std::initializer_list<const char*> columns);

// Whether the Interface record asks for name (description) order: its
// lookup byte (cLookupCustVend, cLookupProducts) above 1.
bool lookup_by_name(rec::Byte<rec::Interface::kLength> order);

// F5 on a department field: the account lookup (with add and change); the
// chosen account must be a department account (tables.h), whose
// department part, at most five characters (969 otherwise), is the code.
// True with the code; false when nothing was chosen or the message said
// why.
bool department_lookup(int account_handle, std::string& code, KeyTable* keys);

// F5 on a code field (terms, tax, statement message, price book): the
// table's lookup with add and change; true with the chosen code.
bool pick_code(CodeTable table, int handle, std::string& code);
// F8 on a code field: the table's maintenance on a new record carrying
// `typed` as its code; true with the code saved there.
bool add_code(CodeTable table, std::string_view typed, std::string& code);
