#include "modules/files/company.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "lib/dates.h"
#include "lib/format.h"
#include "lib/forms.h"
#include "lib/keys.h"
#include "lib/lookup.h"
#include "lib/recmgr.h"
#include "lib/resource.h"
#include "lib/screen.h"
#include "modules/start/general.h"
#include "modules/start/startup.h"
#include "platform/dosfs.h"
#include "platform/video.h"

namespace {

constexpr int kTemplateFiles[] = {kFileGnrl, kFileAcct, kFileBank, kFileTxTb,
                                  kFileMsgs, kFilePOCd, kFileBICd};

int64_t g_free_space_for_tests = -1;

std::string field_text(const uint8_t* record, int offset, int width) {
  const char* p = reinterpret_cast<const char*>(record + offset);
  return std::string(p, strnlen(p, static_cast<size_t>(width)));
}

void put_text(uint8_t* record, int offset, int width, std::string_view text) {
  std::memset(record + offset, 0, static_cast<size_t>(width));
  std::memcpy(record + offset, text.data(), std::min<size_t>(text.size(), width - 1));
}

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

int open_company_list(int& h) {
  return open_file(h, file_path(kFileCID), kCidRecordSize, kOpenNormal, 0);
}

// Inserts an entry into the company list, creating the list first when it
// is not there (the entry is then the default). 0 or the status (shown).
int insert_company_entry(CompanyEntry& entry) {
  if (!company_list_present()) {
    int status = create_company_list_file();
    if (status != 0) {
      show_file_status(status);
      return status;
    }
    entry.flag = 'D';
  } else {
    entry.flag = 'N';
  }
  int h = 0;
  int status = open_company_list(h);
  if (status == 0) {
    uint8_t record[kCidRecordSize];
    encode_company_entry(entry, record);
    uint8_t key[kCidRecordSize] = {};
    status = write_record(kCidRecordSize, record, key, h, kOpInsert);
    close_file(h);
  }
  if (status != 0) show_file_status(status);
  return status;
}

// Positions the list file on the entry with the directory: 0, 4 when none.
int find_entry_by_directory(int h, std::string_view directory, uint8_t* record) {
  uint8_t key[kCidRecordSize] = {};
  int status = read_record(kCidRecordSize, record, key, h, kOpGetFirst);
  while (status == 0) {
    if (same_directory(field_text(record, kCidDirectory, kCidDirectorySize), directory)) return 0;
    status = read_record(kCidRecordSize, record, key, h, kOpGetNext);
  }
  return status == kStatusEndOfFile ? kStatusKeyNotFound : status;
}

}  // namespace

// ---- Entries -----------------------------------------------------------------

void encode_company_entry(const CompanyEntry& entry, uint8_t* record) {
  std::memset(record, 0, kCidRecordSize);
  put_text(record, kCidName, kCidNameSize, entry.name);
  record[kCidFlag] = static_cast<uint8_t>(entry.flag == 'D' ? 'D' : 'N');
  put_text(record, kCidDirectory, kCidDirectorySize, entry.directory);
  put_text(record, kCidDate, kCidDateSize, entry.date);
}

CompanyEntry decode_company_entry(const uint8_t* record) {
  CompanyEntry e;
  e.name = field_text(record, kCidName, kCidNameSize);
  e.flag = static_cast<char>(record[kCidFlag]);
  e.directory = field_text(record, kCidDirectory, kCidDirectorySize);
  e.date = field_text(record, kCidDate, kCidDateSize);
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
  int h = 0;
  int status = open_company_list(h);
  if (status != 0) return status;
  uint8_t record[kCidRecordSize] = {};
  uint8_t key[kCidRecordSize] = {};
  status = read_record(kCidRecordSize, record, key, h, kOpGetFirst);
  while (status == 0) {
    entries.push_back(decode_company_entry(record));
    status = read_record(kCidRecordSize, record, key, h, kOpGetNext);
  }
  close_file(h);
  return status == kStatusEndOfFile || status == kStatusKeyNotFound ? 0 : status;
}

std::string default_company_directory() {
  int h = 0;
  if (open_company_list(h) != 0) return "";
  select_key(h, kCidDefaultKey, -1);
  uint8_t record[kCidRecordSize] = {};
  uint8_t key[kCidRecordSize] = {'D'};
  int status = read_record(kCidRecordSize, record, key, h, kOpGetEqual);
  close_file(h);
  if (status != 0) return "";
  return field_text(record, kCidDirectory, kCidDirectorySize);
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

// Registers a directory that already holds a General file.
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
  if (ask_question(Res(227)) != 0) return kCompanyStay;
  entry.directory = normalise_company_directory(entry.directory);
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

bool disk_space_window(std::string_view directory, bool templates) {
  int64_t needed = templates ? kSpaceNeededWithTemplates : kSpaceNeeded;
  int64_t available = free_bytes(directory);
  bool enough = available >= needed;
  Window w;
  if (open_window(w, 0, kSpaceTop, kSpaceLeft, enough ? kSpaceBottom : kSpaceBottomShort,
                  kSpaceRight, kBoxSingle, 1, ' ', nullptr) != 0)
    return false;
  paint_resource(w, enough ? Res(306) : Res(307), 0);
  uint8_t interior, frame;
  window_attributes(0, interior, frame);
  char number[32];
  std::snprintf(number, sizeof number, "%lld", static_cast<long long>(needed));
  write_in_window(w, number, 1, 36 - static_cast<int>(std::strlen(number)), interior);
  std::snprintf(number, sizeof number, "%lld", static_cast<long long>(available));
  write_in_window(w, number, 2, 36 - static_cast<int>(std::strlen(number)), interior);
  int chosen = 0;
  if (enough) {
    draw_space_buttons(w, chosen);
  } else {
    write_in_window(w, "\x11\xC4\xD9 Continue ", 8, 13, g_colour_set[7]);
  }
  if (show_window(w) != 0) {
    close_window(w);
    return false;
  }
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
  close_window(w);
  return go_on;
}

// Files 1-45, the settings records, the list entry and the templates.
int create_company_files(CompanyEntry& entry, bool templates) {
  std::string definition = file_path(kFileDefinition);
  // A company file already in the directory (one left without its General
  // file) is kept: creating it anew would throw its records away.
  bool kept[kLastCompanyFile + 1] = {};
  for (int n = 1; n <= kLastCompanyFile; ++n) {
    kept[n] = plat::file_exists(file_path(n));
    if (kept[n]) continue;
    int status = create_file_from_definition(entry.directory, file_name(n), definition);
    if (status != 0) {
      show_file_status(status);
      return kCompanyStay;
    }
  }
  NewCompanyRecords records;
  build_new_company_records(records, g_working_date);
  int h = 0;
  int status = open_file(h, file_path(kFileGnrl), 0, kOpenExclusive, 0);
  if (status == 0) {
    status = insert_new_company_records(h, records);
    close_file(h);
  }
  if (status != 0) {
    show_file_status(status);
    return kCompanyStay;
  }
  if (insert_company_entry(entry) != 0) return kCompanyStay;
  if (templates) {
    std::string base = base_directory();
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    for (int n : kTemplateFiles) {
      if (kept[n]) continue;
      std::string from = base + file_name(n);
      std::string to = file_path(n);
      if (copy_file_whole(from, to) != 0) {
        // The company stands, but not with the starting data it was meant
        // to have: an error, not a success.
        show_message(Res(845));
        return kCompanyStay;
      }
    }
  }
  return kCompanyCreated;
}

}  // namespace

int create_company(CompanyEntry& entry, bool templates) {
  entry.directory = normalise_company_directory(entry.directory);
  CompanyDirectoryScope scope(entry.directory);
  int result = kCompanyStay;
  if (general_file_present(nullptr)) {
    return register_existing(entry);
  }
  if (!disk_space_window(entry.directory, templates)) return kCompanyCancelled;
  message_box(1, 255, 255, 0, 1, Res(177), nullptr);
  plat::video_flush();
  int rc = plat::make_directory(entry.directory);
  if (rc == 0 || (rc == plat::kErrAccessDenied && plat::directory_exists(entry.directory))) {
    if (rc != 0 && general_file_present(nullptr)) {
      close_message_box();
      result = register_existing(entry);
    } else {
      result = create_company_files(entry, templates);
      close_message_box();
    }
  } else {
    close_message_box();
    show_message(Res(844));
    result = kCompanyCancelled;
  }
  return result;
}

// ---- The new-company screen ----------------------------------------------------------

namespace {

constexpr int kFormTop = 5, kFormLeft = 5, kFormBottom = 9, kFormRight = 75;
constexpr int kNameRow = 1, kDirRow = 2, kFieldColumn = 17;

std::string proposed_directory() {
  std::string dir = plat::current_directory();
  // A current directory outside every drive has no DOS name to propose.
  if (dir.size() < 2 || dir[1] != ':') return std::string();
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  dir += company_list_present() ? "\\" : "\\FILES";
  return dir.size() <= 35 ? dir : std::string();
}

// Whether to copy the template files: 1 yes, 0 no, -1 back to the form.
int template_choice(const std::string& directory) {
  if (company_files_in(directory)) return 0;
  if (!template_files_present()) return 0;
  int answer = ask_question(Res(225));
  if (answer == 0) return 1;
  if (answer == 1) return 0;
  return -1;
}

// The form's state while it runs.
struct NewCompanyRun {
  CompanyEntry entry;
  int result = kCompanyCancelled;
};
NewCompanyRun* g_new_company = nullptr;
char g_proposed[40] = {};

FieldDef g_company_fields[] = {
    {.id = '1', .order = 1, .format = "%-18s", .row = kNameRow, .column = kFieldColumn},
    {.id = '2', .order = 2, .format = "%-35sC", .value = g_proposed, .row = kDirRow,
     .column = kFieldColumn},
    {},
};

std::string field_value(Form* form, char id) {
  const char* v = GetFldValue(form, id);
  return v ? trim(v, 3) : std::string();
}

// F10: the checks, the template question and the creation.
int create_key(void* context) {
  Form* form = static_cast<Form*>(context);
  NewCompanyRun& run = *g_new_company;
  run.entry.name = field_value(form, '1');
  if (run.entry.name.empty()) {
    show_message(Res(621), form->keys);
    set_current_field(form, '1');
    return kFormStay;
  }
  std::string typed = field_value(form, '2');
  if (typed.empty()) {
    show_message(Res(620), form->keys);
    set_current_field(form, '2');
    return kFormStay;
  }
  run.entry.directory = normalise_company_directory(typed);
  SetFldValue(form, '2', run.entry.directory.c_str());
  show_form_values(form);
  if (int message = check_company_directory(run.entry.directory); message != 0) {
    show_message(message, form->keys);
    set_current_field(form, '2');
    return kFormStay;
  }
  int templates = template_choice(run.entry.directory);
  if (templates < 0) return kFormStay;
  int r = create_company(run.entry, templates == 1);
  if (r == kCompanyStay || r == kCompanyCancelled) return kFormStay;
  run.result = r;
  return kFormLeave;
}

}  // namespace

int new_company_screen(bool first_run, CompanyEntry& created) {
  NewCompanyRun run;
  run.entry.flag = first_run ? 'D' : 'N';
  run.entry.date = date_text(g_working_date);
  std::snprintf(g_proposed, sizeof g_proposed, "%s", proposed_directory().c_str());
  Window w;
  if (open_window(w, 0, kFormTop, kFormLeft, kFormBottom, kFormRight, kBoxSingle, 1, ' ',
                  nullptr) != 0)
    return kCompanyCancelled;
  paint_resource(w, Res(316), 0);
  KeyTable keys;
  start_key_table(keys);
  load_key_entries(Res(1927), keys);
  register_key_handler(keys, kKeyF10, create_key);
  Form form;
  init_form(&form);
  form.window = &w;
  form.keys = &keys;
  form.fields = g_company_fields;
  form.clear_values = 0;
  NewCompanyRun* outer = g_new_company;
  g_new_company = &run;
  run_form(&form, '1');
  g_new_company = outer;
  free_form(&form);
  cursor_shape(kCursorHidden);
  close_window(w);
  if (run.result == kCompanyCreated) created = run.entry;
  return run.result;
}

int company_create_first_run() {
  CompanyEntry created;
  int result = new_company_screen(true, created);
  if (result == kCompanyCreated) {
    if (company_files_in(created.directory)) {
      g_module.company_dir = created.directory;
      set_company_directory(created.directory);
      load_passwords();
      g_module.password_level = 0;
    } else {
      result = kCompanyCancelled;
    }
  }
  refill_background();
  return result;
}

// ---- File > Open -----------------------------------------------------------------------

namespace {

enum class ListAction { kNone, kRemove, kAdd, kMakeDefault };
ListAction g_list_action = ListAction::kNone;

int remove_key(void*) {
  g_list_action = ListAction::kRemove;
  return kPickEnded;
}
int add_key(void*) {
  g_list_action = ListAction::kAdd;
  return kPickEnded;
}
int default_key(void*) {
  g_list_action = ListAction::kMakeDefault;
  return kPickEnded;
}

void remove_entry(const CompanyEntry& entry) {
  if (entry.flag == 'D') {
    show_message(Res(661));
    return;
  }
  if (ask_question(Res(228)) != 0) return;
  int h = 0;
  int status = open_company_list(h);
  if (status == 0) {
    uint8_t record[kCidRecordSize] = {};
    status = find_entry_by_directory(h, entry.directory, record);
    if (status == 0) status = write_record(kCidRecordSize, record, nullptr, h, kOpDelete);
    close_file(h);
  }
  if (status != 0) show_file_status(status);
}

void make_default(const CompanyEntry& entry) {
  if (!company_files_in(entry.directory)) {
    show_message(Res(878));
    return;
  }
  int h = 0;
  int status = open_company_list(h);
  if (status != 0) {
    show_file_status(status);
    return;
  }
  uint8_t record[kCidRecordSize] = {};
  uint8_t key[kCidRecordSize] = {'D'};
  select_key(h, kCidDefaultKey, -1);
  status = read_record(kCidRecordSize, record, key, h, kOpGetEqual);
  if (status == 0) {
    record[kCidFlag] = 'N';
    status = write_record(kCidRecordSize, record, nullptr, h, kOpUpdate);
  } else if (status == kStatusKeyNotFound) {
    status = 0;
  }
  if (status == 0) {
    select_key(h, 0, -1);
    status = find_entry_by_directory(h, entry.directory, record);
    if (status == 0) {
      record[kCidFlag] = 'D';
      status = write_record(kCidRecordSize, record, nullptr, h, kOpUpdate);
    }
  }
  close_file(h);
  if (status != 0) show_file_status(status);
}

// Enter: true when the company was opened.
bool open_entry(const CompanyEntry& entry) {
  if (!company_files_in(entry.directory)) {
    show_message(Res(879));
    return false;
  }
  g_module.company_dir = entry.directory;
  set_company_directory(entry.directory);
  load_passwords();
  g_module.password_level = 0;
  return true;
}

constexpr int kListTop = 3, kListLeft = 4, kListFirstRow = 3;

}  // namespace

int company_open() {
  int result = kPickCancelled;
  KeyTable keys;
  start_key_table(keys);
  load_key_entries(Res(1924), keys);
  register_key_handler(keys, kKeyF6, remove_key);
  register_key_handler(keys, kKeyF8, add_key);
  register_key_handler(keys, kKeyShiftF8, default_key);
  std::string heading, title, empty;
  resource_text(Res(1923), heading);
  resource_text(Res(1925), title);
  resource_text(Res(1926), empty);
  for (bool done = false; !done;) {
    std::vector<CompanyEntry> entries;
    int status = read_company_list(entries);
    if (status != 0) {
      show_file_status(status);
      result = kCompanyListUnreadable;
      break;
    }
    PickList list;
    for (size_t i = 0; i < entries.size(); ++i)
      pick_list_add(list, company_list_line(entries[i]), static_cast<int>(i));
    if (entries.empty()) pick_list_add(list, " " + empty, -1);
    Window w;
    if (open_pick_window_with_heading(w, kListTop, kListLeft, 1, kListFirstRow, list,
                                      title.c_str(), heading) != 0 ||
        show_window(w) != 0) {
      show_message(Res(574));
      result = kCompanyListUnreadable;
      break;
    }
    show_key_line(keys);
    int shown = std::min(list.count, kPickShownMax);
    g_list_action = ListAction::kNone;
    uint8_t interior, frame;
    window_attributes(w.type, interior, frame);
    int r = pick_with_keys(w, list, nullptr, interior, 0, &keys, nullptr, kListFirstRow,
                           kListFirstRow + shown - 1);
    int index = list.current ? list.current->value : -1;
    hide_key_line();
    close_window(w);
    const CompanyEntry* entry = index >= 0 ? &entries[static_cast<size_t>(index)] : nullptr;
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
      switch (g_list_action) {
        case ListAction::kRemove:
          if (entry) remove_entry(*entry);
          break;
        case ListAction::kMakeDefault:
          if (entry) make_default(*entry);
          break;
        case ListAction::kAdd: {
          CompanyEntry created;
          new_company_screen(false, created);
          break;
        }
        case ListAction::kNone: break;
      }
    }
  }
  refill_background();
  return result;
}
