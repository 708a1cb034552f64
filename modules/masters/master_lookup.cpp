// The lookup window over a master file (master_lookup.h).
#include "modules/masters/master_lookup.h"

#include <algorithm>
#include <string>
#include <vector>

#include "lib/general.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/record.h"
#include "lib/recmgr.h"
#include "lib/resnum.h"
#include "lib/resource.h"
#include "modules/masters/tables.h"

namespace {
// Runs a lookup window on a buffer of its own and hands the record to the caller once one is
// chosen. The file is switched to key 1 for a lookup by name and back to key 0 afterwards. F8 and
// F9 give the caller's maintenance function a separate buffer. Department and code fields go
// through other lookups and get back a code, which stays unchanged when the function answers
// false.
constexpr int kAddChangeKeys = Res(1410);   // F8 Add, F9 Change
}

// An Interface record that cannot be read means number order; so does a lookup byte of 0 or 1,
// while 2 gives name order.
bool lookup_by_name(rec::Byte<rec::Interface::kLength> order) {
  InterfaceRecord r{};
  if (get_setting_record(kKindInterface, r.data(), kInterfaceLength) != 0) return false;
  return order.get(r) > 1;
}

bool master_lookup(const MasterLookup& spec, LookupPlace place,
                   std::initializer_list<const char*> columns) {
  std::vector<uint8_t> shown(spec.record.size());
  LookupDescriptor d;
  d.key_count = 2;
  d.file_number = spec.file_number;
  d.record_length = int(shown.size());
  d.handle = spec.handle;
  d.record = shown.data();
  d.current_key = spec.by_name ? 1 : 0;
  KeyTable keys;
  start_key_table(keys);
  if (spec.maintain) {
    load_key_entries(kAddChangeKeys, keys);
    register_key_handler(keys, kKeyF8, [&spec](const KeyContext&) {
      std::vector<uint8_t> fresh(spec.record.size());
      // Without a clear function, F8 starts from a record of zero bytes.
      if (spec.clear) spec.clear(fresh);
      spec.maintain(fresh);
      return 1;   // the page is read again
    });
    register_key_handler(keys, kKeyF9, [&spec](const KeyContext& c) {
      std::vector<uint8_t> highlighted(c.lookup->descriptor->record,
                                       c.lookup->descriptor->record + spec.record.size());
      spec.maintain(highlighted);
      return 1;
    });
  }
  std::string title;
  resource_text(spec.title, title);
  select_key(spec.handle, d.current_key, -1);
  int chosen = lookup(&keys, spec.help, place.top, place.left, place.height, place.width, false,
                      title.c_str(), d, nullptr, columns);
  // Done before the result is looked at, so key 0 is selected again whether or not a record was
  // chosen.
  select_key(spec.handle, 0, -1);
  if (chosen != 1) return false;
  std::copy(shown.begin(), shown.end(), spec.record.begin());
  return true;
}

bool department_lookup(int account_handle, std::string& code, KeyTable* keys) {
  chart::AccountRecord chosen{};
  if (!account_lookup(chosen, account_handle, {}, true)) return false;
  if (!department_account(chosen, keys)) return false;
  std::string part = chart::account_number(chosen);
  // "12345" passes; "123456" is refused and the caller's code is kept.
  if (part.size() > 5) {
    show_message(Res(969), keys);
    return false;
  }
  code = part;
  return true;
}

namespace {
constexpr LookupPlace kCodeLookupPlace{5, 13, 13, 54};
// Every code table begins with its five-character code.
std::string code_of(std::span<const uint8_t> record) { return without_trailing_blanks(text_at(record, 0, 6)); }
}  // namespace

bool pick_code(CodeTable table, int handle, std::string& code) {
  std::vector<uint8_t> chosen(size_t(code_record_length(table)));
  if (!code_lookup(table, chosen, handle, kCodeLookupPlace, true)) return false;
  code = code_of(chosen);
  return true;
}

bool add_code(CodeTable table, std::string_view typed, std::string& code) {
  std::vector<uint8_t> fresh(size_t(code_record_length(table)));
  new_code_record(table, fresh);
  // The new-record state is set first, since the typed code has to lie over it; the sixth byte is
  // left out of the typed text.
  put_text(fresh, 0, 6, typed.substr(0, 5));
  if (code_maintenance(table, fresh) != kKeyF10) return false;
  code = code_of(fresh);
  return true;
}
