// What the installer installs: for each product its archive lists (one for
// 360 KB diskettes, one for larger ones), its protected files, its default
// directories; and the files removed from each target directory at the
// end. The lists name DOS files; host_file_name gives the host's name.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class Product { kAccounting, kPayroll };

// One entry of an archive list. The first entry of a list holds the bytes
// the product needs on the hard disk; "NOD" says the archive after it is on
// the diskette already in the drive; "NX" says the entry after it is a
// diskette prompt to show before the archive that follows the prompt. Any
// other entry is an archive, unpacked into the base subdirectory (`base`)
// or into the program directory.
struct ListEntry {
  std::string_view text;
  bool base = false;
};

inline constexpr std::string_view kNoDiskChange = "NOD";
inline constexpr std::string_view kNextDisk = "NX";

// A drive smaller than this holds 360 KB diskettes.
constexpr int64_t kSmallDisketteLimit = 370000;

struct ProductFiles {
  const char* default_path;        // "C:\TLV4"
  const char* base_subdirectory;   // "\TLV4BASE"
  std::span<const ListEntry> small_list;
  std::span<const ListEntry> large_list;
  std::span<const char* const> protected_files;
  // Archives left out on an update (not the first installation).
  std::span<const char* const> first_time_only;
};

const ProductFiles& product_files(Product product);

// Files removed from each target directory at the end.
std::span<const char* const> temporary_files();

// The list the installer walks: the one for the source drive's diskettes
// (`source_capacity` bytes), without the first-time archives on an update,
// and without a diskette prompt that no archive follows.
std::vector<ListEntry> archive_list(Product product, int64_t source_capacity, bool first_time);

// The bytes the list's first entry requires.
int64_t required_bytes(const std::vector<ListEntry>& list);

// The host name of a DOS file name (a directory part is kept): programs
// ("PKUNZIP.EXE") lose ".EXE" or ".COM", as the platform runs them; a
// start script ("TLV4.BAT") is a shell script ".sh", so that removing
// "TLV4.EXE" can never touch it. Other names stay as they are.
std::string host_file_name(std::string_view dos_name);
