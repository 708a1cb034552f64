// Report file names: the DOS name rules and the refusals (output_file.h).
#include "modules/reports/output_file.h"

#include <array>
#include <cstring>
#include <filesystem>

#include "lib/format.h"
#include "lib/recmgr.h"
#include "platform/dosfs.h"

namespace reports {

namespace {

namespace fs = std::filesystem;

// Turns the name typed for a report file into a full DOS path, or into the number of the message
// that refuses it. check_output_file splits the text into drive, directory and name, fills what is
// missing from the company directory, has safe_dos_name rebuild the name and then tests the
// result. The tests run on the rebuilt name, because cutting it to length can turn an ordinary
// name into a reserved one. Directories are compared as resolved host paths, so that two spellings
// of one place count as the same.
bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string canonical_host(std::string_view dos_path) {
  // An empty host path stays empty, which same_directory takes as no match. When the path cannot
  // be resolved, the unresolved host path is used instead.
  std::string host = plat::host_path(dos_path);
  if (host.empty()) return {};
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(host), ec);
  return ec ? host : p.lexically_normal().string();
}

bool same_directory(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  // Trailing slashes come off before the comparison, since the directory under test ends in a
  // separator. A lone "/" is kept.
  std::string ha = canonical_host(a), hb = canonical_host(b);
  while (ha.size() > 1 && ha.back() == '/') ha.pop_back();
  while (hb.size() > 1 && hb.back() == '/') hb.pop_back();
  return !ha.empty() && ha == hb;
}

// A record-manager file begins with the storage engine's header.
bool is_record_manager_file(std::string_view dos_path) {
  plat::DosFile file;
  if (file.open(dos_path, plat::OpenMode::kRead) != 0) return false;
  std::array<uint8_t, 16> head{};
  size_t done = 0;
  if (file.read(head, done) != 0 || done < head.size()) return false;
  // The text has 15 characters, so the 16 bytes compared take in its closing zero byte.
  return std::memcmp(head.data(), "SQLite format 3", 16) == 0;
}

bool is_file_table_name(std::string_view name) {
  // Entry 0 of the table is left out of the search.
  for (int n = 1; n < kFileCount; ++n)
    if (same_text_ignoring_case(name, kFileNames[n])) return true;
  return false;
}

}  // namespace

bool is_device_name(std::string_view name) {
  // "LPT1.PRN" gives the base "LPT1", so an extension does not hide a device name.
  std::string base = upper_case(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ':') base.pop_back();
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (const char* d : kDevices)
    if (base == d) return true;
  if (base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
      base[3] >= '0' && base[3] <= '9')
    return true;
  return false;
}

std::string safe_dos_name(std::string_view name, std::string_view extension) {
  // The first point splits the name and later ones become "_": "MY REPORT.V1.2" ends as
  // "MY_REPOR.V1_".
  size_t point = name.find('.');
  std::string base(name.substr(0, point));
  std::string ext = point == std::string_view::npos ? std::string() : std::string(name.substr(point + 1));
  auto clean = [](std::string& part, size_t room) {
    for (char& c : part)
      if (c == ' ' || c == '.' || std::strchr("*?<>|\"+=,;[]", c) != nullptr || static_cast<unsigned char>(c) < 32)
        c = '_';
    if (part.size() > room) part.resize(room);
  };
  clean(base, 8);
  clean(ext, 3);
  // Reached for a name without a point and for one that ends in its only point.
  if (ext.empty()) ext = std::string(extension);
  return base + "." + ext;
}

OutputFileName check_output_file(std::string_view typed_in, std::string_view extension,
                                 std::string_view company_dir, std::string_view program_dir,
                                 std::string_view base_dir) {
  OutputFileName out;
  std::string typed = trim(typed_in, 3);
  if (typed.empty()) {
    out.message = kNameBlank;
    return out;
  }
  // Drive, directory and name as typed.
  std::string drive, directory, name;
  std::string rest = typed;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = rest.substr(0, 2);
    rest = rest.substr(2);
  }
  size_t cut = rest.find_last_of("\\/");
  if (cut != std::string::npos) {
    directory = rest.substr(0, cut + 1);
    name = rest.substr(cut + 1);
  } else {
    name = rest;
  }
  // Tested before the name is rebuilt, since ".PRN" has nothing ahead of the point to make a base
  // from.
  if (!name.empty() && name[0] == '.') {
    out.message = kNameStartsWithPoint;
    return out;
  }
  // The text was a drive alone, or ended in a separator.
  if (name.empty()) {
    out.message = kNameBlank;
    return out;
  }
  std::string company(company_dir);
  while (!company.empty() && is_separator(company.back())) company.pop_back();
  char company_drive = plat::path_drive(company);
  if (drive.empty()) drive = company_drive ? std::string(1, company_drive) + ":" : std::string("C:");
  bool on_company_drive = company_drive && std::toupper(static_cast<unsigned char>(drive[0])) == company_drive;
  std::string company_rest = company.size() >= 2 && company[1] == ':' ? company.substr(2) : company;
  // With the company in D:\ACCT\ONE and the extension PRN, "X" goes to D:\ACCT\ONE\X.PRN and "E:X"
  // to E:\X.PRN.
  if (directory.empty()) {
    directory = on_company_drive ? company_rest + "\\" : std::string("\\");
  } else if (!is_separator(directory[0])) {
    // Relative to the company directory on its drive, to the root elsewhere.
    directory = (on_company_drive ? company_rest + "\\" : std::string("\\")) + directory;
  }
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
  if (letter < 'A' || letter > 'Z' || plat::drive_ready(letter) != 0 || plat::drive_root(letter).empty()) {
    out.message = kNameUnknownDrive;
    return out;
  }
  // "TLV4ACCTS.DB" is cut to "TLV4ACCT.DB" here, which the file table test below then refuses.
  std::string safe = safe_dos_name(name, extension);
  // The path is filled in before the remaining tests, so a refused name can carry one too; callers
  // must go by the message.
  out.path = std::string(1, letter) + ":" + directory + safe;
  if (is_device_name(safe)) {
    out.message = kNameDevice;
    return out;
  }
  std::string dir_path = std::string(1, letter) + ":" + directory;
  if (is_file_table_name(safe) || same_directory(dir_path, program_dir) ||
      same_directory(dir_path, base_dir)) {
    out.message = kNameSystemFile;
    return out;
  }
  if (plat::directory_exists(out.path)) {
    out.message = kNameNotAFile;
    return out;
  }
  if (plat::file_exists(out.path)) {
    plat::FileStatus st;
    // 0x8000 in the top four mode bits marks a regular file. A status that cannot be read is
    // refused as well.
    if (plat::file_status(out.path, st) != 0 || (st.mode & 0xF000) != 0x8000) {
      out.message = kNameNotAFile;
      return out;
    }
    if (is_record_manager_file(out.path)) {
      out.message = kNameSystemFile;
      return out;
    }
    out.exists = true;
  }
  return out;
}

}  // namespace reports
