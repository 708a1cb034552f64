// The General file's reads and writes for a screen: a failure shows its
// record-manager status; the interface-account check shows message 612.
#include <initializer_list>

#include "lib/file_messages.h"
#include "lib/general.h"
#include "lib/resource.h"

namespace {

// The status, shown when it is a failure.
int shown(int status) {
  // Status 0 stays silent; any other value is shown once here and handed back unchanged, so a
  // caller must not show it again.
  if (status != 0) show_file_status(status);
  return status;
}

}  // namespace

bool read_setting_record(const char* kind, uint8_t* buffer, int length, int handle, int* status) {
  int result = shown(get_setting_record(kind, buffer, length, handle));
  if (status) *status = result;
  return result == 0;
}

int write_setting_record(const char* kind, uint8_t* buffer, int length, int handle) {
  return shown(put_setting_record(kind, buffer, length, handle));
}

int reset_copied_company(int handle) { return shown(reset_copy_records(handle)); }

int rebuild_in_po_periods(int handle) { return shown(restore_in_po_periods(handle)); }

int count_users(int handle, int mode, uint8_t* buffer, bool lock_bias) {
  return shown(tally_users(handle, mode, buffer, lock_bias));
}

bool read_interface_record(uint8_t* buffer) {
  return read_setting_record(kKindInterface, buffer, kInterfaceLength, 0);
}

bool check_interface_accounts(bool first_required, const int* list) {
  InterfaceRecord r{};
  // A failed read has already shown its status, so the check ends here without adding message 612.
  if (!read_interface_record(r.data())) return false;
  // The account comes back with its trailing blanks, so a field of blanks only counts as not set
  // after trimming.
  auto blank = [&](int k) { return trimmed(interface_account(r, k)).empty(); };
  bool ok = !(first_required && blank(1));
  // A null list is accepted and checks nothing more. Numbers outside 1..10 are skipped, and the
  // loop stops at the first blank account, so message 612 appears once however many are blank.
  for (const int* k = list; ok && k && *k != 0; ++k)
    if (*k >= 1 && *k <= kInterfaceAccounts && blank(*k)) ok = false;
  if (!ok) show_message(Res(612));
  return ok;
}

bool check_interface_accounts(bool first_required, std::initializer_list<int> accounts) {
  // One element more than the ten accounts, all zero, so the copy keeps its closing 0. Zeros in
  // the input are dropped because they would end the list early: {3, 0, 5} becomes 3, 5, 0.
  int list[kInterfaceAccounts + 1] = {};
  int n = 0;
  for (int k : accounts)
    if (n < kInterfaceAccounts && k != 0) list[n++] = k;
  return check_interface_accounts(first_required, list);
}

int department_mode() {
  InterfaceRecord r{};
  if (!read_interface_record(r.data())) return 0;
  return rec::Interface::cDeptMode.get(r);
}
