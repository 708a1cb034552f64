// Whole-file work on company directories, shared by the File menu's
// programs that write whole files into a directory (copy, backup and
// restore, import, consolidation, conversion):
//
//  1. Names that come from outside (a backup set, an archive, a transfer
//     file) are bare file names: check_bare_name.
//  2. A target directory is never the program directory, the data base
//     directory or one that already holds system files, and a directory
//     that is to be emptied is never one of those nor above them:
//     check_target_directory, directory_within.
//  3. New contents are written under temporary names, created exclusively
//     (never another station's file), and put in place all at once at the
//     end; a failure, an Escape or a crash before that leaves the
//     directory as it was: StagedFiles.
//  4. What a run created is removed again on failure, and nothing else:
//     CreatedFiles.
//
// Directories are compared as the host sees them (each path mapped
// through the drive map and resolved), so "C:\TLV4\..\TLV4\TLV4BASE" and
// the data base directory are the same.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs.h"

// ---- Names from outside -----------------------------------------------------------

enum class NameProblem {
  kNone,
  kEmpty,          // "" (or longer than a name can be)
  kSeparator,      // "\" or "/" anywhere
  kDrive,          // "C:X"
  kParent,         // "." or ".."
  kDevice,         // CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CLOCK$, with or without extension
  kCharacter,      // a control character or one of < > | " * ?
};
// Whether a name read from a file may name a file of the target directory.
NameProblem check_bare_name(std::string_view name);

// ---- Directories -------------------------------------------------------------------

// The host path of a DOS or host directory with every link and "." / ".."
// resolved; "" when it does not exist.
std::string canonical_directory(std::string_view dos_path);
// Whether two paths name the same existing directory.
bool same_directory(std::string_view a, std::string_view b);
// Whether `inner` is `outer` or lies below it (both existing).
bool directory_within(std::string_view inner, std::string_view outer);
// The first file of the file table (numbers 1..60) present in the
// directory, or 0 when it holds none.
int first_system_file_in(std::string_view directory);

enum class TargetProblem {
  kNone,
  kProgramDirectory,
  kBaseDirectory,
  kHoldsSystemFile,
};
// The directories a whole-file run must never write into or empty: the
// program directory and the data base directory of this run.
struct ProtectedDirectories {
  std::string program;
  std::string base;
  std::string company;   // the open company's directory ("" when none)
};
// The directories of this module run (the module settings and the
// record-manager layer).
ProtectedDirectories protected_directories();
// A directory that receives whole files: never the program or data base
// directory; with `must_hold_no_system_file`, also none that already holds
// a file of the file table (a new company's directory).
TargetProblem check_target_directory(std::string_view directory, const ProtectedDirectories& protect,
                                     bool must_hold_no_system_file);

// ---- Files held exclusively ------------------------------------------------------------

// Record-manager files opened exclusively and held while a run works on
// them as whole files (no other station or program can open them
// meanwhile), closed when the object goes. Not through the library's
// twenty slots: a run may hold every file of a company.
class HeldFiles {
 public:
  HeldFiles() = default;
  ~HeldFiles() { release(); }
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;

  // Opens the file exclusively, trying as often as the library tries a
  // file in use (or `tries` times): 0 or the record manager's status.
  int hold(std::string_view path, int tries = 10);
  void release();
  size_t size() const { return blocks_.size(); }

 private:
  std::vector<std::array<uint8_t, 128>> blocks_;
};

// ---- Temporary files ---------------------------------------------------------------

// Creates a file of a fresh name in `directory` ("~" and seven letters and
// digits, then `extension`, e.g. ".TMP"), exclusively: a name that exists
// is never taken, so another station's temporary file is never touched.
// `file` is open for writing; `path` receives the DOS path. 0 or the DOS
// error.
int create_temporary(std::string_view directory, std::string_view extension, plat::DosFile& file,
                     std::string& path);

// Files written under temporary names in one directory in place of final
// names, put in place all at once by place(); every temporary that was not
// placed is deleted when the object goes (or by discard()).
class StagedFiles {
 public:
  explicit StagedFiles(std::string directory) : directory_(std::move(directory)) {}
  ~StagedFiles() { discard(); }
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  struct Entry {
    std::string final_name;   // bare name in the directory
    std::string temporary;    // DOS path of the temporary file
  };
  // A new temporary for final_name, open for writing in `file`. 0 or the
  // DOS error. A name staged twice keeps its last temporary.
  int stage(std::string_view final_name, plat::DosFile& file);
  // Flushes every temporary to the device (before they are put in place,
  // so that a crash after it never leaves a file that is not whole): 0 or
  // the DOS error, at_fault naming the entry.
  int commit(size_t* at_fault = nullptr);
  // Puts every temporary in place of its final name, all or none, through
  // the record manager (no station may have any of the files open). The
  // record-manager status; at_fault names the entry a failure concerns.
  int place(size_t* at_fault = nullptr);
  void discard();
  const std::vector<Entry>& entries() const { return entries_; }
  std::string final_path(const Entry& entry) const;
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
  std::vector<Entry> entries_;
};

// Files and directories one run made, removed again in the reverse order
// when the object goes unless the run kept them; nothing that was there
// before the run is ever in it.
class CreatedFiles {
 public:
  CreatedFiles() = default;
  ~CreatedFiles() { remove(); }
  CreatedFiles(const CreatedFiles&) = delete;
  CreatedFiles& operator=(const CreatedFiles&) = delete;

  void file(std::string dos_path) { made_.push_back({std::move(dos_path), false}); }
  void directory(std::string dos_path) { made_.push_back({std::move(dos_path), true}); }
  // Makes a directory that does not exist yet and remembers it: 0, or the
  // DOS error (5 when it exists already).
  int make_directory(const std::string& dos_path);
  // The same, with the host's reason when it fails.
  int make_directory(const std::string& dos_path, plat::HostReason& why);
  // The run succeeded: everything stays.
  void keep() { made_.clear(); }
  // Removes what was made (a directory only when it is empty again).
  void remove();

 private:
  struct Made {
    std::string path;
    bool is_directory;
  };
  std::vector<Made> made_;
};

// A DOS path of a file in a directory ("C:\ACME" + "Tlv4Acct.db").
std::string path_in(std::string_view directory, std::string_view name);
