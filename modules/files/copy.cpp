#include "modules/files/copy.h"

#include <algorithm>
#include <array>

#include "lib/dates.h"
#include "lib/file_messages.h"
#include "lib/general.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "modules/files/company.h"
#include "modules/files/wholefile.h"
#include "platform/dosfs.h"
#include "platform/video.h"

// ---- Kinds and rules --------------------------------------------------------------------

std::vector<int> copy_kind_files(CopyKind kind) {
  switch (kind) {
    case CopyKind::kMasterFiles:
      return {kFileAcct, kFileCust, kFileVend, kFileProd, kFileBank, kFileGnrl, kFileCusA, kFileVenA,
              kFileTerm, kFileTxTb, kFileMsgs, kFilePrBk, kFileAssm, kFilePOCd, kFileBICd};
    case CopyKind::kChartOfAccounts: return {kFileAcct, kFileBank, kFileGnrl};
    case CopyKind::kExactCopy: break;
  }
  std::vector<int> all;
  for (int n = 1; n <= kLastCompanyFile; ++n) all.push_back(n);
  return all;
}

int64_t copy_space_needed(std::string_view source) {
  int64_t total = 25000;
  for (int n = 1; n <= kLastCompanyFile; ++n) {
    plat::FileStatus st;
    if (plat::file_status(path_in(source, kFileNames[n]), st) == 0) total += st.size;
  }
  return total;
}

namespace {

// The byte ranges [from, to) a copy clears in a master record: amounts
// (doubles whose zero bytes are 0.0), dates and statistics.
struct ClearRule {
  int file;
  size_t length;
  std::vector<std::pair<size_t, size_t>> zero;
};
const ClearRule kClearRules[] = {
    // Every amount from the beginning balance to the last budget.
    {kFileAcct, 487, {{79, 487}}},
    // Totals, balance, dates, amounts; the statistics rows.
    {kFileCust, 380, {{237, 293}, {300, 380}}},
    {kFileVend, 369, {{227, 283}, {289, 369}}},
    // The doubles at 234 and 258-298, the eight bytes at 242, the history
    // rows; 226 and 250 keep their values.
    {kFileProd, 406, {{234, 250}, {258, 406}}},
};
constexpr size_t kBankLength = 128;
constexpr int kBankFirst = 38, kBankSecond = 42;

const ClearRule* rule_of(int file_number) {
  for (const ClearRule& r : kClearRules)
    if (r.file == file_number) return &r;
  return nullptr;
}

}  // namespace

bool clear_copied_record(int file_number, std::span<uint8_t> record) {
  if (file_number == kFileBank) {
    if (record.size() < kBankLength) return false;
    // As in a new bank record: the words 38, 40, 42, 44 are 1, 0, 1, 0.
    put_i32(record, kBankFirst, 1);
    put_i32(record, kBankSecond, 1);
    return true;
  }
  const ClearRule* rule = rule_of(file_number);
  if (!rule || record.size() < rule->length) return false;
  for (auto [from, to] : rule->zero) std::fill(record.begin() + long(from), record.begin() + long(to), 0);
  return true;
}

// ---- The copy ----------------------------------------------------------------------------

namespace {

// The record-manager layer's company directory while a copy works in the
// new one; put back at the end.
struct CompanyDirectoryScope {
  std::string saved;
  explicit CompanyDirectoryScope(std::string_view dir) : saved(company_directory()) { set_company_directory(dir); }
  ~CompanyDirectoryScope() { set_company_directory(saved); }
  CompanyDirectoryScope(const CompanyDirectoryScope&) = delete;
  CompanyDirectoryScope& operator=(const CompanyDirectoryScope&) = delete;
};

bool report(int status, int file_number, CopyDialog& dialog) {
  if (status == kStatusFileInUse || status == kStatusPermission) dialog.file_in_use(file_number);
  else dialog.status(status);
  return false;
}

// Every record of a copied master file through its rule, in one
// transaction (one commit for the file).
bool clear_file(int file_number, CopyDialog& dialog) {
  RecordFile file;
  int status = file.open(file_number, 0, kOpenAccelerated);
  if (status != 0) return report(status, file_number, dialog);
  std::vector<uint8_t> record(static_cast<size_t>(std::max(record_length(file.handle()), 1)));
  uint8_t key[kKeyBufferLength] = {};
  if ((status = transaction(kOpBeginTransaction, file.handle(), 1)) != 0) return report(status, file_number, dialog);
  status = file.read(kOpGetFirst, record, key);
  while (status == 0) {
    clear_copied_record(file_number, record);
    if ((status = file.write(kOpUpdate, record, key)) != 0) break;
    status = file.read(kOpGetNext, record, key);
  }
  if (status != kStatusEndOfFile) {
    transaction(kOpAbortTransaction, file.handle(), 1);
    return report(status, file_number, dialog);
  }
  if ((status = transaction(kOpEndTransaction, file.handle(), 1)) != 0) return report(status, file_number, dialog);
  return true;
}

// The General file of the copy, opened exclusively: the copy's resets.
bool reset_general(bool fresh, CopyDialog& dialog) {
  RecordFile general;
  int status = general.open(kFileGnrl, kInterfaceLength, kOpenExclusive);
  if (status != 0) return report(status, kFileGnrl, dialog);
  if (fresh) return reset_copied_company(general.handle()) == 0;   // shown
  if ((status = clear_supp_index_counts(general.handle())) != 0) return report(status, kFileGnrl, dialog);
  return true;
}

bool snapshot(const std::vector<int>& files, std::string_view source, std::string_view target, bool replace,
              CopyDialog& dialog, CreatedFiles& made) {
  // Each source file opens as any program would open it: one held
  // exclusively elsewhere (a restore, a rebuild) stops the copy.
  for (int n : files) {
    RecordFile f;
    if (int status = f.open(path_in(source, kFileNames[n]), 0, kOpenNormal); status != 0)
      return report(status, n, dialog);
  }
  FilePairs pairs;
  for (int n : files) {
    pairs.emplace_back(path_in(source, kFileNames[n]), path_in(target, kFileNames[n]));
    if (!replace) made.file(pairs.back().second);
  }
  size_t at = 0;
  int status = snapshot_files(pairs, replace, &at);
  if (status != 0) return report(status, files[std::min(at, files.size() - 1)], dialog);
  return true;
}

}  // namespace

int prepare_copy_target(std::string_view target, CreatedFiles& made, TargetNotMade* not_made) {
  std::string dir(target);
  plat::HostReason why;
  int rc = made.make_directory(dir, why);
  if (rc != 0 && !plat::directory_exists(dir)) {
    if (not_made) *not_made = {rc, why};
    return Res(844);
  }
  switch (check_target_directory(dir, protected_directories(), true)) {
    case TargetProblem::kNone: return 0;
    case TargetProblem::kHoldsSystemFile: return Res(843);
    default: return kMsgCopyProtectedDirectory;
  }
}

bool copy_company_files(CopyKind kind, std::string_view source, std::string_view target, CopyDialog& dialog,
                        CreatedFiles& made) {
  CompanyDirectoryScope scope(target);
  std::vector<int> files = copy_kind_files(kind);
  if (kind == CopyKind::kExactCopy)
    return snapshot(files, source, target, false, dialog, made) && reset_general(false, dialog);

  // A new company's files and settings records, then the kind's files over
  // them, cleared.
  std::string definition = file_path(kFileDefinition);
  for (int n = 1; n <= kLastCompanyFile; ++n) {
    made.file(path_in(target, kFileNames[n]));
    if (int status = create_file_from_definition(target, kFileNames[n], definition); status != 0)
      return report(status, n, dialog);
  }
  {
    NewCompanyRecords records;
    build_new_company_records(records, g_working_date);
    RecordFile general;
    int status = general.open(kFileGnrl, 0, kOpenExclusive);
    if (status == 0) status = insert_new_company_records(general.handle(), records);
    if (status != 0) return report(status, kFileGnrl, dialog);
  }
  if (!snapshot(files, source, target, true, dialog, made)) return false;
  for (int n : files) {
    bool ok = n == kFileGnrl ? reset_general(true, dialog) : (rule_of(n) || n == kFileBank) ? clear_file(n, dialog) : true;
    if (!ok) return false;
  }
  return true;
}

// ---- File > Copy ---------------------------------------------------------------------------

namespace {

constexpr int kListTop = 3, kListLeft = 4, kListFirstRow = 3;

class CopyMessages : public CopyDialog {
 public:
  void file_in_use(int file_number) override { show_file_in_use(file_number, kOpenNormal); }
  void status(int status) override { show_file_status(status); }
};

// The screens of File > Copy: the source from the company list, the new
// company's name and directory, the kind, the space, the copy.
class CompanyCopyScreen {
 public:
  CompanyCopyScreen() {
    start_key_table(keys_);
    load_key_entries(Res(268), keys_);
    for (int key : {kKeyF5, kKeyF6, kKeyF7, kKeyF8, kKeyF9, kKeyF10})
      if (KeyEntry* e = find_key_entry(keys_, key)) e->enabled = 0;
    resource_text(Res(3), title_);
    resource_text(Res(4), heading_);
  }

  int run() {
    ScopedKeyLine key_line(&keys_);
    for (;;) {
      std::vector<CompanyEntry> entries;
      if (int status = read_company_list(entries); status != 0) {
        show_file_status(status);
        break;
      }
      int index = pick_source(entries);
      if (index < 0) break;
      CompanyEntry created;
      if (ask_new_company(created) != kCompanyCreated) break;
      const CompanyEntry& source = entries[size_t(index)];
      int answer = ask_question(Res(226));
      if (answer < 0 || answer > 2) continue;
      CopyKind kind = CopyKind(answer);
      if (!may_copy(source, kind)) continue;
      if (!disk_space_window(created.directory, copy_space_needed(source.directory), {true, 34})) continue;
      if (copy(source, kind, created)) break;
    }
    refill_background();
    return kCompanyListUnreadable;
  }

 private:
  // The entry under the bar, or -1 when the user left.
  int pick_source(const std::vector<CompanyEntry>& entries) {
    PickList list;
    for (size_t i = 0; i < entries.size(); ++i) pick_list_add(list, company_list_line(entries[i]), int(i));
    if (entries.empty()) return -1;
    ScopedWindow window;
    if (open_pick_window_with_heading(*window, kListTop, kListLeft, 1, kListFirstRow, list, title_.c_str(),
                                      heading_) != 0 ||
        show_window(*window) != 0)
      return -1;
    uint8_t interior, frame;
    window_attributes(window->type, interior, frame);
    int shown = std::min(list.count, kPickShownMax);
    int r = pick_with_keys(*window, list, nullptr, interior, 0, &keys_, nullptr, kListFirstRow,
                           kListFirstRow + shown - 1);
    return r == kPickChosen && list.current ? list.current->value : -1;
  }

  // The two fresh kinds drop the source's passwords: whoever copies must
  // be able to change them there (level 4), unless that was proved for
  // the source already in this run.
  static bool may_copy(const CompanyEntry& source, CopyKind kind) {
    if (!copy_clears_passwords(kind)) return true;
    bool open_company = same_directory(source.directory, g_module.company_dir);
    if (open_company && g_module.password_level >= 4) return true;
    CompanyDirectoryScope scope(source.directory);
    PasswordsRecord passwords{};
    RecordFile general;
    if (general.open(kFileGnrl, kPasswordsLength, kOpenReadOnly) != 0) return true;
    uint8_t key[kGeneralKeyLength] = {};
    std::copy_n(kKindPasswords, kGeneralKeyLength - 1, key);
    if (general.read(kOpGetEqual, passwords, key) != 0) return true;
    general.close();
    return prove_password(passwords, 4);
  }

  // Prepares the target, copies the files under the wait notice and adds
  // the new company to the list: true when the command ends, false back to
  // the list (a target that cannot be prepared).
  bool copy(const CompanyEntry& source, CopyKind kind, CompanyEntry& created) {
    WaitNotice notice(Res(178));
    CreatedFiles made;
    TargetNotMade not_made;
    if (int message = prepare_copy_target(created.directory, made, &not_made); message != 0) {
      notice.close();
      if (message == Res(844)) show_directory_not_made(created.directory, not_made.status, not_made.why);
      else show_message(message, &keys_);
      return false;
    }
    CopyMessages dialog;
    bool done = copy_company_files(kind, source.directory, created.directory, dialog, made);
    notice.close();
    if (!done) {
      show_message(Res(842), &keys_);
      return true;
    }
    made.keep();
    created.date = date_text(g_today);
    created.flag = 'N';
    // A failed insert is shown as such; the copied company stays (File >
    // Open can add its directory to the list).
    if (insert_company_entry(created) == 0) show_message(Res(17), &keys_);
    return true;
  }

  KeyTable keys_;
  std::string title_, heading_;
};

}  // namespace

int company_copy() { return CompanyCopyScreen().run(); }
