#include "modules/files/company.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lib/dates.h"
#include "lib/file_messages.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/general.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screens.h"
#include "platform/dosfs.h"
#include "platform/process.h"
#include "platform/video.h"

namespace {

using Cid = rec::CompanyEntry;

constexpr int kTemplateFiles[] = {kFileGnrl, kFileAcct, kFileBank, kFileTxTb,
                                  kFileMsgs, kFilePOCd, kFileBICd};

int64_t g_free_space_for_tests = -1;

// A typed company name is stored blank-padded, as the sample name is.
constexpr int kSampleNameWidth = 24;

bool same_directory(std::string_view a, std::string_view b) {
  return normalise_company_directory(a) == normalise_company_directory(b);
}

// The company directory while something runs in another one; put back at
// the end.
struct CompanyDirectoryScope {
  std::string saved;
  explicit CompanyDirectoryScope(std::string_view dir) : saved(company_directory()) {
    set_company_directory(dir);
  }
  ~CompanyDirectoryScope() { set_company_directory(saved); }
};

int open_company_list(RecordFile& list) { return list.open(kFileCID, kCidRecordSize); }

}  // namespace

int insert_company_entry(CompanyEntry& entry) {
  int status = add_company_entry(entry);
  if (status != 0) show_file_status(status);
  return status;
}

namespace {

// Positions the list file on the entry with the directory: 0, 4 when none.
int find_entry_by_directory(RecordFile& list, std::string_view directory, Cid::Bytes& record) {
  uint8_t key[kCidRecordSize] = {};
  int status = list.read(kOpGetFirst, record, key);
  while (status == 0) {
    if (same_directory(Cid::caDirectory.raw(record), directory)) return 0;
    status = list.read(kOpGetNext, record, key);
  }
  return status == kStatusEndOfFile ? kStatusKeyNotFound : status;
}

// The directory becomes the module's company: its passwords are loaded
// and the proved level starts again from 0.
void use_company(const std::string& directory) {
  g_module.company_dir = directory;
  set_company_directory(directory);
  load_passwords();
  g_module.password_level = 0;
}

}  // namespace

// ---- Entries -----------------------------------------------------------------

int add_company_entry(CompanyEntry& entry) {
  if (!company_list_present()) {
    if (int status = create_company_list_file(); status != 0) return status;
    entry.flag = 'D';
  } else {
    entry.flag = 'N';
  }
  RecordFile list;
  int status = open_company_list(list);
  if (status == 0) {
    Cid::Bytes record;
    encode_company_entry(entry, record);
    uint8_t key[kCidRecordSize] = {};
    status = list.write(kOpInsert, record, key);
  }
  return status;
}

void encode_company_entry(const CompanyEntry& entry, rec::MutableBytes<kCidRecordSize> record) {
  std::fill(record.begin(), record.end(), 0);
  Cid::caName.set(record, entry.name);
  Cid::cFlag.set(record, entry.flag == 'D' ? 'D' : 'N');
  Cid::caDirectory.set(record, entry.directory);
  Cid::caDate.set(record, entry.date);
}

CompanyEntry decode_company_entry(rec::Bytes<kCidRecordSize> record) {
  CompanyEntry e;
  e.name = Cid::caName.raw(record);
  e.flag = static_cast<char>(Cid::cFlag.get(record));
  e.directory = Cid::caDirectory.raw(record);
  e.date = Cid::caDate.raw(record);
  return e;
}

std::string company_list_line(const CompanyEntry& entry) {
  char line[100];
  std::snprintf(line, sizeof line, " %-18.18s %-35.35s %-8.8s %3.3s", entry.name.c_str(),
                entry.directory.c_str(), entry.date.c_str(), entry.flag == 'D' ? "Y" : "N");
  return line;
}

int read_company_list(std::vector<CompanyEntry>& entries) {
  entries.clear();
  RecordFile list;
  int status = open_company_list(list);
  if (status != 0) return status;
  Cid::Bytes record{};
  uint8_t key[kCidRecordSize] = {};
  status = list.read(kOpGetFirst, record, key);
  while (status == 0) {
    entries.push_back(decode_company_entry(record));
    status = list.read(kOpGetNext, record, key);
  }
  return status == kStatusEndOfFile || status == kStatusKeyNotFound ? 0 : status;
}

bool default_company_entry(CompanyEntry& entry) {
  RecordFile list;
  if (open_company_list(list) != 0) return false;
  select_key(list.handle(), kCidDefaultKey, -1);
  Cid::Bytes record{};
  uint8_t key[kCidRecordSize] = {'D'};
  if (list.read(kOpGetEqual, record, key) != 0) return false;
  entry = decode_company_entry(record);
  return true;
}

std::string default_company_directory() {
  CompanyEntry entry;
  return default_company_entry(entry) ? entry.directory : "";
}

// ---- Directory rules ------------------------------------------------------------

std::string normalise_company_directory(std::string_view typed) {
  std::string dir = upper_case(trim(typed, 3));
  for (char& c : dir)
    if (c == ' ' || c == '.') c = '_';
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') &&
         !(dir.size() == 3 && dir[1] == ':'))
    dir.pop_back();
  return dir;
}

int check_company_directory(std::string_view dir) {
  bool drive = dir.size() >= 2 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':';
  bool rooted = !dir.empty() && dir[0] == '\\';
  if (!drive && !rooted) return Res(741);
  if (drive && (dir[0] == 'A' || dir[0] == 'B')) return Res(838);
  if (!directory_exists(dir, 1)) return Res(838);
  return 0;
}

bool company_files_in(std::string_view directory) {
  CompanyDirectoryScope scope(directory);
  return company_files_present() == 1;
}

bool template_files_present() {
  for (int n : kTemplateFiles) {
    std::string path = std::string(base_directory());
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    if (!file_exists(path + file_name(n))) return false;
  }
  return true;
}

void set_free_space_for_tests(int64_t bytes) { g_free_space_for_tests = bytes; }

int copy_file_whole(std::string_view from, std::string_view to) {
  plat::DosFile in;
  int rc = in.open(from, plat::OpenMode::kRead);
  if (rc != 0) return rc;
  std::string temp = std::string(to) + "~";
  plat::DosFile out;
  rc = out.create(temp);
  if (rc != 0) return rc;
  std::vector<uint8_t> buffer(32768);
  for (;;) {
    size_t got = 0;
    rc = in.read(buffer, got);
    if (rc != 0 || got == 0) break;
    size_t done = 0;
    rc = out.write(std::span<const uint8_t>(buffer.data(), got), done);
    if (rc == 0 && done != got) rc = plat::kErrDiskFull;
    if (rc != 0) break;
  }
  if (rc == 0) rc = out.commit();
  int closed = out.close();
  if (rc == 0) rc = closed;
  if (rc == 0 && plat::file_exists(to)) rc = plat::delete_file(to);
  if (rc == 0) rc = plat::rename_file(temp, to);
  if (rc != 0) plat::delete_file(temp);
  return rc;
}

// ---- Creating ----------------------------------------------------------------------

namespace {

// The company files (1-45) not in the company directory.
std::vector<int> missing_company_files() {
  std::vector<int> missing;
  for (int n = 1; n <= kLastCompanyFile; ++n)
    if (!plat::file_exists(file_path(n))) missing.push_back(n);
  return missing;
}

// The new company's settings records, its name the one typed.
NewCompanyRecords new_company_records(std::string_view name) {
  NewCompanyRecords records;
  build_new_company_records(records, g_working_date);
  if (!trim(name, 3).empty())
    rec::Company::caName.set(records.company, pad_to(trim(name, 3), kSampleNameWidth));
  return records;
}

// Inserts the settings records into the company directory's General file;
// with `keep_present` those it holds already stay. 0 or the status (shown).
int insert_settings_records(std::string_view name, bool keep_present) {
  RecordFile general;
  int status = general.open(kFileGnrl, 0, kOpenExclusive);
  if (status == 0)
    status = insert_new_company_records(general.handle(), new_company_records(name), keep_present);
  if (status != 0) show_file_status(status);
  return status;
}

// offer_company_completion, with the entry's directory as the company
// directory.
bool offer_completion(const CompanyEntry& entry) {
  std::vector<int> missing = missing_company_files();
  if (missing.empty()) return true;
  if (!general_file_present(nullptr)) return false;
  std::string count = std::to_string(missing.size());
  if (ask_question(Res(1939), -1, {count, entry.directory}) != 0) return false;
  std::string definition = file_path(kFileDefinition);
  for (int n : missing) {
    int status = create_file_from_definition(entry.directory, file_name(n), definition);
    if (status != 0) {
      show_file_status(status);
      return false;
    }
  }
  return insert_settings_records(entry.name, true) == 0;
}

// Registers a directory that already holds a General file; one that lacks
// some of its files is offered their completion first.
int register_existing(CompanyEntry& entry) {
  if (company_list_present()) {
    std::vector<CompanyEntry> entries;
    if (read_company_list(entries) == 0) {
      for (const CompanyEntry& e : entries)
        if (same_directory(e.directory, entry.directory)) {
          show_message(Res(877));
          return kCompanyStay;
        }
    }
  }
  entry.directory = normalise_company_directory(entry.directory);
  if (company_files_present() == 1) {
    if (ask_question(Res(227)) != 0) return kCompanyStay;
  } else if (!offer_completion(entry)) {
    return kCompanyStay;
  }
  return insert_company_entry(entry) == 0 ? kCompanyCreated : kCompanyStay;
}

int64_t free_bytes(std::string_view directory) {
  if (g_free_space_for_tests >= 0) return g_free_space_for_tests;
  std::string parent(directory);
  size_t cut = parent.find_last_of("\\/");
  if (cut != std::string::npos) parent.erase(cut == 2 && parent[1] == ':' ? 3 : cut);
  if (parent.empty()) parent = directory;
  plat::DiskSpace space;
  if (plat::path_free_space(parent, space) != 0) return 0;
  return space.free_bytes();
}

// The disk-space window: true to continue.
constexpr int kSpaceTop = 8, kSpaceLeft = 18, kSpaceBottom = 13, kSpaceBottomShort = 18,
              kSpaceRight = 60;
constexpr int kButtonRow = 3, kContinueColumn = 9, kAbortColumn = 21;

void draw_space_buttons(Window& w, int chosen) {
  uint8_t interior, frame;
  window_attributes(0, interior, frame);
  uint8_t highlight = g_colour_set[7];
  write_in_window(w, "  ontinue ", kButtonRow, kContinueColumn, chosen == 0 ? highlight : interior);
  write_in_window(w, "  bort ", kButtonRow, kAbortColumn, chosen == 1 ? highlight : interior);
  write_in_window(w, "C", kButtonRow, kContinueColumn + 1, g_colour_set[12]);
  write_in_window(w, "A", kButtonRow, kAbortColumn + 1, g_colour_set[12]);
}

}  // namespace

bool disk_space_window(std::string_view directory, int64_t needed, const SpaceFigures& figures) {
  int64_t available = free_bytes(directory);
  bool enough = available >= needed;
  ScopedWindow window;
  if (window.open(0, kSpaceTop, kSpaceLeft, enough ? kSpaceBottom : kSpaceBottomShort,
                  kSpaceRight) != 0)
    return false;
  Window& w = *window;
  paint_resource(w, enough ? Res(306) : Res(307), 0);
  uint8_t interior, frame;
  window_attributes(0, interior, frame);
  auto figure = [&](int64_t bytes, int row) {
    std::string text = figures.commas ? with_thousands(bytes) : std::to_string(bytes);
    write_in_window(w, text, row, figures.last_column + 1 - static_cast<int>(text.size()), interior);
  };
  figure(needed, 1);
  figure(available, 2);
  int chosen = 0;
  if (enough) {
    draw_space_buttons(w, chosen);
  } else {
    write_in_window(w, "\x11\xC4\xD9 Continue ", 8, 13, g_colour_set[7]);
  }
  if (show_window(w) != 0) return false;
  HiddenCursor no_cursor;
  bool go_on = false;
  for (;;) {
    int key = get_key(false, true);
    if (!enough) {
      if (key == kKeyEnter || key == 'c' || key == 'C' || key == 'a' || key == 'A' ||
          key == kKeyEsc)
        break;
      if (key == kKeyMouse && g_mouse.buttons == kButtonLeft && g_mouse.row == w.top + 8 &&
          g_mouse.column >= w.left + 13 && g_mouse.column <= w.left + 25)
        break;
      continue;
    }
    if (key == 'c' || key == 'C') {
      go_on = true;
      break;
    }
    if (key == 'a' || key == 'A' || key == kKeyEsc) break;
    if (key == kKeyEnter) {
      go_on = chosen == 0;
      break;
    }
    if (key == kKeyTab || key == kKeyRight || key == kKeyDown || key == kKeyShiftTab ||
        key == kKeyLeft || key == kKeyUp) {
      chosen = 1 - chosen;
      draw_space_buttons(w, chosen);
      continue;
    }
    if (key == kKeyMouse && g_mouse.buttons == kButtonLeft && g_mouse.row == w.top + kButtonRow) {
      int c = g_mouse.column - w.left;
      if (c >= kContinueColumn && c < kContinueColumn + 10) {
        go_on = true;
        break;
      }
      if (c >= kAbortColumn && c < kAbortColumn + 7) break;
    }
  }
  return go_on;
}

void show_directory_not_made(std::string_view directory, int rc, const plat::HostReason& why) {
  std::string host = plat::host_path(directory);
  if (rc == plat::kErrNotReady || rc == plat::kErrInvalidDrive) {
    show_message(Res(1934), {directory, why.path.empty() ? std::string_view("-") : why.path});
    return;
  }
  if (host.empty()) host = why.path;
  switch (why.error) {
    case EACCES: case EPERM: show_message(Res(1930), {directory, host}); return;
    case EROFS: show_message(Res(1931), {directory, host}); return;
    case ENOSPC: case EDQUOT: show_message(Res(1932), {directory, host}); return;
    case ENAMETOOLONG: show_message(Res(1933), {directory, host}); return;
    case ENOENT: case ENOTDIR: show_message(Res(844)); return;   // the form saw it there
    case EEXIST: show_message(Res(1935), {directory, host}); return;
    default: show_message(Res(1936), {std::strerror(why.error), directory, host}); return;
  }
}

namespace {

// ---- Building a company beside its directory --------------------------------------
//
// A new company's files are made in a staging directory beside its own
// (the directory's name and ".NEW"; typed directories never hold a full
// stop) and put in place only when every one of them is there with its
// records: a directory that did not exist is renamed into place in one
// step; into one that exists (holding no General file) the files are
// moved with the General file last, since a General file is what makes a
// directory a company. A program killed while it builds leaves at most the
// staging directory, which the next creation of that company clears; the
// claim on it keeps two stations from building the same company at once.

std::string staging_directory(std::string_view directory) {
  std::string staging(directory);
  if (!staging.empty() && (staging.back() == '\\' || staging.back() == '/')) staging += "COMPANY";
  return staging + ".NEW";
}

std::string in_directory(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + std::string(name);
}

// A staging directory made (or left by an earlier attempt), claimed and
// empty: 0, or the result to end the creation with (the message shown).
int prepare_staging(std::string_view directory, std::string_view staging,
                    plat::DirectoryClaim& claim) {
  plat::HostReason why;
  int rc = plat::make_directory(staging, why);
  if (rc != 0 && !(why.error == EEXIST && plat::directory_exists(staging))) {
    show_directory_not_made(directory, rc, why);
    return kCompanyCancelled;
  }
  if (claim.claim(staging) != 0) {
    show_message(Res(1937));
    return kCompanyStay;
  }
  if (int erased = plat::erase_directory_contents(staging); erased != 0) {
    show_message(Res(1936), {plat::dos_error_text(erased), staging, plat::host_path(staging)});
    return kCompanyStay;
  }
  return 0;
}

// The company files missing from `directory`, made in `staging` with the
// settings records (when the General file is among them) and, with
// `templates`, the template files copied over them. 0, or kCompanyStay
// after the error was shown.
int build_in_staging(const CompanyEntry& entry, std::string_view staging,
                     const std::vector<int>& missing, bool templates) {
  std::string definition = file_path(kFileDefinition);
  CompanyDirectoryScope scope(staging);
  for (int n : missing) {
    int status = create_file_from_definition(staging, file_name(n), definition);
    if (status != 0) {
      show_file_status(status);
      return kCompanyStay;
    }
  }
  bool general = std::find(missing.begin(), missing.end(), kFileGnrl) != missing.end();
  if (general && insert_settings_records(entry.name, false) != 0) return kCompanyStay;
  if (templates) {
    std::string base = base_directory();
    for (int n : kTemplateFiles) {
      if (std::find(missing.begin(), missing.end(), n) == missing.end()) continue;
      if (copy_file_whole(in_directory(base, file_name(n)), file_path(n)) != 0) {
        show_message(Res(845));
        return kCompanyStay;
      }
    }
  }
  return 0;
}

// Puts the staged files in place: 0 or the DOS error.
int put_in_place(std::string_view directory, std::string_view staging,
                 const std::vector<int>& missing) {
  if (!plat::directory_exists(directory)) return plat::rename_file(staging, directory);
  std::vector<int> order = missing;
  std::stable_partition(order.begin(), order.end(), [](int n) { return n != kFileGnrl; });
  for (int n : order) {
    int rc = plat::rename_file(in_directory(staging, file_name(n)),
                               in_directory(directory, file_name(n)));
    if (rc != 0) return rc;
  }
  return plat::remove_directory(staging);
}

// Files 1-45 (those not there already), the settings records and the
// templates, built beside the company directory and put in place; then the
// list entry. The wait notice is up and is closed here.
int create_company_files(CompanyEntry& entry, bool templates) {
  // A company file already in the directory (one left without its General
  // file) is kept: creating it anew would throw its records away.
  std::vector<int> missing = missing_company_files();
  std::string staging = staging_directory(entry.directory);
  plat::DirectoryClaim claim;
  int result = prepare_staging(entry.directory, staging, claim);
  if (result == 0) result = build_in_staging(entry, staging, missing, templates);
  if (result == 0) {
    if (int rc = put_in_place(entry.directory, staging, missing); rc != 0) {
      show_message(Res(1938), {plat::dos_error_text(rc), entry.directory,
                               plat::host_path(entry.directory)});
      result = kCompanyStay;
    }
  }
  if (result != 0) {
    // Nothing half-made stays behind.
    if (claim.held()) {
      plat::erase_directory_contents(staging);
      plat::remove_directory(staging);
    }
    close_message_box();
    return result;
  }
  claim.release();
  close_message_box();
  return insert_company_entry(entry) == 0 ? kCompanyCreated : kCompanyStay;
}

}  // namespace

int create_company(CompanyEntry& entry, bool templates) {
  entry.directory = normalise_company_directory(entry.directory);
  CompanyDirectoryScope scope(entry.directory);
  if (general_file_present(nullptr)) return register_existing(entry);
  if (!disk_space_window(entry.directory, templates ? kSpaceNeededWithTemplates : kSpaceNeeded, {}))
    return kCompanyCancelled;
  if (plat::file_exists(entry.directory)) {
    plat::HostReason in_the_way{EEXIST, plat::host_path(entry.directory)};
    show_directory_not_made(entry.directory, plat::kErrAccessDenied, in_the_way);
    return kCompanyCancelled;
  }
  message_box(1, 255, 255, 0, 1, Res(177), nullptr);
  plat::video_flush();
  return create_company_files(entry, templates);
}

bool offer_company_completion(const CompanyEntry& entry) {
  CompanyDirectoryScope scope(entry.directory);
  return offer_completion(entry);
}

// ---- The new-company screen ----------------------------------------------------------

std::string proposed_company_directory() {
  std::string dir = plat::current_directory();
  // A current directory outside every drive has no DOS name to propose.
  if (dir.size() < 2 || dir[1] != ':') return std::string();
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  dir += company_list_present() ? "\\" : "\\FILES";
  return dir.size() <= 35 ? dir : std::string();
}

namespace {

constexpr int kFormTop = 5, kFormLeft = 5, kFormBottom = 9, kFormRight = 75;
constexpr int kNameRow = 1, kDirRow = 2, kFieldColumn = 17;


// Whether to copy the template files, or back to the form (Esc).
enum class TemplateChoice { kCopy, kSkip, kBackToForm };

TemplateChoice template_choice(const std::string& directory) {
  if (company_files_in(directory) || !template_files_present()) return TemplateChoice::kSkip;
  // The third button, or Escape, goes back to the form.
  constexpr int kBackToForm = 2;
  switch (ask_question(Res(225), kBackToForm)) {
    case 0: return TemplateChoice::kCopy;
    case 1: return TemplateChoice::kSkip;
    default: return TemplateChoice::kBackToForm;
  }
}

// The new-company form: name and directory; F10 checks them and creates
// the company.
class NewCompanyScreen : public FormScreen {
 public:
  // With `create` false F10 only checks the name and directory (company
  // copy asks for them so).
  explicit NewCompanyScreen(bool first_run, bool create = true) : create_(create) {
    entry_.flag = first_run ? 'D' : 'N';
    entry_.date = date_text(g_working_date);
    form_.clear_values = 0;
  }

  // 29002 when a company was created (entry() is its list entry), 29004
  // when the user left.
  int run() {
    if (open(kFormTop, kFormLeft, kFormBottom, kFormRight, Res(316)) != 0) return kCompanyCancelled;
    load_keys(Res(1927));
    on_key(kKeyF10, [this](const KeyContext& c) { return create(*c.form); });
    edit(fields_, '1');
    return result_;
  }
  const CompanyEntry& entry() const { return entry_; }

 private:
  // F10: the checks, the template question and the creation.
  int create(Form& form) {
    entry_.name = trim(text('1'), 3);
    if (entry_.name.empty()) return refuse(form, Res(621), '1');
    std::string typed = trim(text('2'), 3);
    if (typed.empty()) return refuse(form, Res(620), '2');
    entry_.directory = normalise_company_directory(typed);
    set_text('2', entry_.directory);
    show_form_values(&form);
    if (int message = check_company_directory(entry_.directory); message != 0)
      return refuse(form, message, '2');
    if (!create_) {
      result_ = kCompanyCreated;
      return kFormLeave;
    }
    TemplateChoice templates = template_choice(entry_.directory);
    if (templates == TemplateChoice::kBackToForm) return kFormStay;
    int r = create_company(entry_, templates == TemplateChoice::kCopy);
    if (r == kCompanyStay || r == kCompanyCancelled) return kFormStay;
    result_ = r;
    return kFormLeave;
  }

  // The message, and the cursor back on the field.
  int refuse(Form& form, int message, char field) {
    show_message(message, form.keys);
    set_current_field(&form, field);
    return kFormStay;
  }

  const bool create_;
  CompanyEntry entry_;
  int result_ = kCompanyCancelled;
  const std::string proposed_ = proposed_company_directory();
  const FieldDef fields_[3] = {
      {.id = '1', .order = 1, .format = "%-18s", .row = kNameRow, .column = kFieldColumn},
      {.id = '2', .order = 2, .format = "%-35sC", .value = proposed_.c_str(), .row = kDirRow,
       .column = kFieldColumn},
      {},
  };
};

}  // namespace

int new_company_screen(bool first_run, CompanyEntry& created) {
  NewCompanyScreen screen(first_run);
  int result = screen.run();
  if (result == kCompanyCreated) created = screen.entry();
  return result;
}

int ask_new_company(CompanyEntry& entry) {
  NewCompanyScreen screen(false, false);
  int result = screen.run();
  if (result == kCompanyCreated) entry = screen.entry();
  return result;
}

int company_create_first_run() {
  CompanyEntry created;
  int result = new_company_screen(true, created);
  if (result == kCompanyCreated) {
    if (company_files_in(created.directory)) use_company(created.directory);
    else result = kCompanyCancelled;
  }
  refill_background();
  return result;
}

// ---- File > Open -----------------------------------------------------------------------

namespace {

void remove_entry(const CompanyEntry& entry) {
  if (entry.flag == 'D') {
    show_message(Res(661));
    return;
  }
  if (ask_question(Res(228)) != 0) return;
  RecordFile list;
  int status = open_company_list(list);
  if (status == 0) {
    Cid::Bytes record{};
    status = find_entry_by_directory(list, entry.directory, record);
    if (status == 0) status = list.write(kOpDelete, record);
  }
  if (status != 0) show_file_status(status);
}

void make_default(const CompanyEntry& entry) {
  if (!company_files_in(entry.directory)) {
    show_message(Res(878));
    return;
  }
  RecordFile list;
  int status = open_company_list(list);
  if (status != 0) {
    show_file_status(status);
    return;
  }
  Cid::Bytes record{};
  uint8_t key[kCidRecordSize] = {'D'};
  select_key(list.handle(), kCidDefaultKey, -1);
  status = list.read(kOpGetEqual, record, key);
  if (status == 0) {
    Cid::cFlag.set(record, 'N');
    status = list.write(kOpUpdate, record);
  } else if (status == kStatusKeyNotFound) {
    status = 0;
  }
  if (status == 0) {
    select_key(list.handle(), 0, -1);
    status = find_entry_by_directory(list, entry.directory, record);
    if (status == 0) {
      Cid::cFlag.set(record, 'D');
      status = list.write(kOpUpdate, record);
    }
  }
  list.close();
  if (status != 0) show_file_status(status);
}

constexpr int kListTop = 3, kListLeft = 4, kListFirstRow = 3;

// The company list: Enter opens the company under the bar, F6 removes its
// entry, F8 adds a company, Shift-F8 makes it the default; the list is
// read again after every change.
class CompanyListScreen {
 public:
  CompanyListScreen() {
    start_key_table(keys_);
    load_key_entries(Res(1924), keys_);
    register_key_handler(keys_, kKeyF6, [this](const KeyContext&) { return end_with(Action::kRemove); });
    register_key_handler(keys_, kKeyF8, [this](const KeyContext&) { return end_with(Action::kAdd); });
    register_key_handler(keys_, kKeyShiftF8,
                         [this](const KeyContext&) { return end_with(Action::kMakeDefault); });
    resource_text(Res(1923), heading_);
    resource_text(Res(1925), title_);
    resource_text(Res(1926), empty_);
  }

  // 29003 when a company was opened, 29004 when the user left, 27 when
  // the list cannot be read or shown.
  int run() {
    int result = kPickCancelled;
    for (bool done = false; !done;) {
      std::vector<CompanyEntry> entries;
      int status = read_company_list(entries);
      if (status != 0) {
        show_file_status(status);
        result = kCompanyListUnreadable;
        break;
      }
      int index = -1;
      int r = pick(entries, index);
      if (r == kCompanyListUnreadable) {
        result = r;
        break;
      }
      const CompanyEntry* entry = index >= 0 ? &entries[size_t(index)] : nullptr;
      if (r == kPickCancelled) {
        done = true;
      } else if (r == kPickChosen) {
        if (entry && open_entry(*entry)) {
          result = kPickChosen;
          done = true;
        } else if (!entry) {
          plat::beep();
        }
      } else if (r == kPickEnded) {
        act(entry);
      }
    }
    refill_background();
    return result;
  }

 private:
  enum class Action { kNone, kRemove, kAdd, kMakeDefault };

  int end_with(Action action) {
    action_ = action;
    return kPickEnded;
  }

  // One showing of the list: the pick answer (27 when the window cannot
  // be shown); `index` the entry under the bar, -1 for none.
  int pick(const std::vector<CompanyEntry>& entries, int& index) {
    PickList list;
    for (size_t i = 0; i < entries.size(); ++i)
      pick_list_add(list, company_list_line(entries[i]), static_cast<int>(i));
    if (entries.empty()) pick_list_add(list, " " + empty_, -1);
    ScopedWindow window;
    if (open_pick_window_with_heading(*window, kListTop, kListLeft, 1, kListFirstRow, list,
                                      title_.c_str(), heading_) != 0 ||
        show_window(*window) != 0) {
      show_message(Res(574));
      return kCompanyListUnreadable;
    }
    ScopedKeyLine key_line(&keys_);
    int shown = std::min(list.count, kPickShownMax);
    action_ = Action::kNone;
    uint8_t interior, frame;
    window_attributes(window->type, interior, frame);
    int r = pick_with_keys(*window, list, nullptr, interior, 0, &keys_, nullptr, kListFirstRow,
                           kListFirstRow + shown - 1);
    index = list.current ? list.current->value : -1;
    return r;
  }

  // Enter: true when the company was opened. One whose General file is
  // there but not all of its other files is offered their completion.
  bool open_entry(const CompanyEntry& entry) {
    if (!offer_company_completion(entry)) {
      if (!general_file_present(entry.directory.c_str())) show_message(Res(879));
      return false;
    }
    use_company(entry.directory);
    return true;
  }

  void act(const CompanyEntry* entry) {
    switch (action_) {
      case Action::kRemove:
        if (entry) remove_entry(*entry);
        break;
      case Action::kMakeDefault:
        if (entry) make_default(*entry);
        break;
      case Action::kAdd: {
        CompanyEntry created;
        new_company_screen(false, created);
        break;
      }
      case Action::kNone: break;
    }
  }

  KeyTable keys_;
  Action action_ = Action::kNone;
  std::string heading_, title_, empty_;
};

}  // namespace

int company_open() { return CompanyListScreen().run(); }
