/*
 * Checks names and directories, holds record-manager files, and looks after temporary and newly
 * made files for runs that write whole files into a directory. Directory comparisons go through
 * canonical_directory(), whose empty result stands for a directory that cannot be resolved and so
 * matches nothing. HeldFiles, StagedFiles and CreatedFiles each keep a list of what they are
 * responsible for and empty it once that work is done, so a later call or the destructor does not
 * repeat it. Staged files are meant to go through stage(), the caller's writing, commit() and then
 * place().
 */
#include "modules/files/wholefile.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "lib/format.h"
#include "lib/module.h"
#include "lib/recmgr.h"
#include "platform/clock.h"

// ---- Names ----------------------------------------------------------------------------

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The part before the first dot decides, in capitals and without blanks at its end: "con.txt" and
// "COM1 .DAT" are devices, "COM0" and "COM10" are not.
bool device_name(std::string_view name) {
  std::string base = upper(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static constexpr std::array<std::string_view, 5> kDevices = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (std::string_view d : kDevices)
    if (base == d) return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
         base[3] <= '9';
}

}  // namespace

// The first test that fails names the problem, so "A:\X" is kSeparator and not kDrive. A name of
// more than 54 characters is reported as kEmpty.
NameProblem check_bare_name(std::string_view name) {
  if (name.empty() || name.size() > 54) return NameProblem::kEmpty;
  if (name.find_first_of("\\/") != std::string_view::npos) return NameProblem::kSeparator;
  if (name.find(':') != std::string_view::npos) return NameProblem::kDrive;
  if (name == "." || name == "..") return NameProblem::kParent;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>|\"*?").find(c) != std::string_view::npos)
      return NameProblem::kCharacter;
  if (device_name(name)) return NameProblem::kDevice;
  return NameProblem::kNone;
}

// ---- Directories -------------------------------------------------------------------------

std::string canonical_directory(std::string_view dos_path) {
  if (dos_path.empty()) return "";
  std::string host;
  if (plat::resolve_path(dos_path, host) != 0) return "";
  char resolved[PATH_MAX];
  // realpath() fails for a path that does not exist, so a directory still to be made gives "" as
  // well.
  if (realpath(host.c_str(), resolved) == nullptr) return "";
  struct stat st;
  if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return resolved;
}

bool same_directory(std::string_view a, std::string_view b) {
  std::string ca = canonical_directory(a);
  // Two directories that cannot be resolved both give "", which must not count as a match.
  return !ca.empty() && ca == canonical_directory(b);
}

bool directory_within(std::string_view inner, std::string_view outer) {
  std::string in = canonical_directory(inner), out = canonical_directory(outer);
  if (in.empty() || out.empty()) return false;
  if (in == out) return true;
  // The root's path already ends in its slash, so the test below, which wants a slash right after
  // the outer path, would miss what lies under it.
  if (out == "/") return true;
  // The slash is required so that /data/acme2 is not taken to lie within /data/acme.
  return in.size() > out.size() && in.compare(0, out.size(), out) == 0 && in[out.size()] == '/';
}

int first_system_file_in(std::string_view directory) {
  // The search starts at 1 because 0 is the answer for "none found".
  for (int n = 1; n < kFileCount; ++n)
    if (plat::file_exists(path_in(directory, kFileNames[n]))) return n;
  return 0;
}

ProtectedDirectories protected_directories() {
  return {g_module.program_dir, base_directory(), company_directory()};
}

// An empty entry in protect matches nothing. protect.company is not compared here, so a caller
// that must spare the open company's directory has to test it separately.
TargetProblem check_target_directory(std::string_view directory, const ProtectedDirectories& protect,
                                     bool must_hold_no_system_file) {
  if (same_directory(directory, protect.program)) return TargetProblem::kProgramDirectory;
  if (same_directory(directory, protect.base)) return TargetProblem::kBaseDirectory;
  if (must_hold_no_system_file && first_system_file_in(directory) != 0) return TargetProblem::kHoldsSystemFile;
  return TargetProblem::kNone;
}

std::string path_in(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  return path;
}

// ---- Files held exclusively -------------------------------------------------------------------

int HeldFiles::hold(std::string_view path, int tries) {
  constexpr int kRetryTicks = 3;
  // The path must leave room in the key buffer for a closing zero, which the cleared buffer below
  // supplies.
  if (path.size() >= size_t(kKeyBufferLength)) return kStatusInvalidFileName;
  std::array<uint8_t, 128> block{};
  int status = 0;
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) plat::wait_ticks(kRetryTicks);
    uint8_t key[kKeyBufferLength] = {};
    std::memcpy(key, path.data(), path.size());
    uint8_t data[1] = {};
    uint16_t length = 0;
    // Each attempt starts from cleared buffers, so nothing a failed open left behind is carried
    // into the next.
    block.fill(0);
    status = record_manager_call(kOpOpen, block.data(), data, length, key, kModeExclusive);
    // Waiting can help only while a record or the file is in use; any other status, success
    // included, ends the attempts.
    if (status != kStatusRecordInUse && status != kStatusFileInUse) break;
  }
  if (status == 0) blocks_.push_back(block);
  return status;
}

void HeldFiles::release() {
  for (auto& block : blocks_) {
    uint8_t data[1] = {};
    uint8_t key[kKeyBufferLength] = {};
    uint16_t length = 0;
    record_manager_call(kOpClose, block.data(), data, length, key, 0);
  }
  blocks_.clear();
}

// ---- Temporary files ------------------------------------------------------------------------

int create_temporary(std::string_view directory, std::string_view extension, plat::DosFile& file,
                     std::string& path) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  int status = plat::kErrFileExists;
  // Only a name that is already taken leads to another try; any other error ends the loop and is
  // returned.
  for (int tries = 0; tries < 100 && status == plat::kErrFileExists; ++tries) {
    std::string name = "~";
    for (int i = 0; i < 7; ++i) name += kChars[random() % (sizeof kChars - 1)];
    name += extension;
    path = path_in(directory, name);
    status = file.create_new(path);
  }
  // With the path emptied, a caller cannot go on to delete a file that this call did not create.
  if (status != 0) path.clear();
  return status;
}

int StagedFiles::stage(std::string_view final_name, plat::DosFile& file) {
  std::string temporary;
  // The new temporary is made before an earlier one for the same name is deleted, so a failure
  // here leaves the earlier one staged.
  if (int status = create_temporary(directory_, ".TMP", file, temporary); status != 0) return status;
  for (Entry& e : entries_) {
    if (same_text_ignoring_case(e.final_name, final_name)) {
      plat::delete_file(e.temporary);
      e.temporary = temporary;
      return 0;
    }
  }
  entries_.push_back({std::string(final_name), temporary});
  return 0;
}

std::string StagedFiles::final_path(const Entry& entry) const { return path_in(directory_, entry.final_name); }

int StagedFiles::commit(size_t* at_fault) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Each temporary is opened again by its path, because the file object stage() filled belongs
    // to the caller. The caller's writing must be finished by then.
    plat::DosFile f;
    int status = f.open(entries_[i].temporary, plat::OpenMode::kRead);
    if (status == 0) status = f.commit();
    if (status != 0) {
      if (at_fault) *at_fault = i;
      return status;
    }
  }
  return 0;
}

int StagedFiles::place(size_t* at_fault) {
  FilePairs pairs;
  // The pairs keep the order of entries_, so the index swap_files() reports also fits entries().
  for (const Entry& e : entries_) pairs.emplace_back(e.temporary, final_path(e));
  if (pairs.empty()) return 0;
  int status = swap_files(pairs, at_fault);
  // After a failure the entries stay, and discard() still deletes their temporaries.
  if (status == 0) entries_.clear();
  return status;
}

void StagedFiles::discard() {
  for (const Entry& e : entries_) plat::delete_file(e.temporary);
  entries_.clear();
}

// ---- What a run made -------------------------------------------------------------------------

int CreatedFiles::make_directory(const std::string& dos_path) {
  plat::HostReason why;
  return make_directory(dos_path, why);
}

int CreatedFiles::make_directory(const std::string& dos_path, plat::HostReason& why) {
  int status = plat::make_directory(dos_path, why);
  // A directory that was already there makes the call fail, so it is not recorded and remove()
  // cannot touch it.
  if (status == 0) directory(dos_path);
  return status;
}

void CreatedFiles::remove() {
  // Going backwards removes the contents recorded after a directory before the directory itself,
  // which must be empty to be removed.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    if (it->is_directory) {
      plat::remove_directory(it->path);
    } else {
      // A read-only file cannot be deleted under DOS, so its attributes are reset first.
      plat::set_attributes(it->path, plat::kAttrNormal);
      plat::delete_file(it->path);
    }
  }
  made_.clear();
}
