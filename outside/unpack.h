// The archive reader of pkunzip: unpacks a ZIP archive (read with libzip)
// into a host directory.
//
// Nothing an archive holds may reach outside the destination: every entry
// name is checked before anything is written, and the whole archive is
// refused when one is absolute, names a drive, has a ".." component, a
// control character or a device name (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, CLOCK$, with or without an extension), or is a link or any
// other entry that is neither a file nor a directory. Directories are
// entered one component at a time without following links, so a link
// already in the destination leads nowhere. Names are matched without
// regard to case against what exists, as on the DOS drives.
//
// Each file is written into a temporary file beside its place and renamed
// over it only when its data is complete and its CRC checked: a damaged
// entry or a full disk never leaves a half-written file. The file keeps the
// archive's modification time and, for archives made on a Unix host, its
// permission bits (programs stay executable).
#pragma once
#include <cstdint>
#include <string>

enum class UnpackResult {
  kDone,
  kArchiveMissing,    // the archive cannot be opened
  kArchiveDamaged,    // not a ZIP archive, or its directory is damaged
  kNameRefused,       // an entry would leave the destination (see above)
  kEntryDamaged,      // an entry's data cannot be read or fails its CRC
  kNoSpace,           // the destination is full
  kCannotWrite,       // the destination or a file in it cannot be written
};

struct UnpackOptions {
  bool overwrite = false;     // replace existing files (otherwise they are kept)
  int64_t space_bytes = -1;   // room left on the destination, -1: whatever the host has
};

struct UnpackReport {
  int files = 0;              // files written
  int kept = 0;               // existing files kept (no overwrite)
  std::string message;        // what went wrong, naming the entry
};

// Unpacks the archive `archive` (host path) into the existing directory
// `destination` (host path).
UnpackResult unpack_archive(const std::string& archive, const std::string& destination,
                            const UnpackOptions& options, UnpackReport& report);

// True when `name` (an entry name, "/" or "\" between components) may be
// unpacked: not absolute, no drive, no "..", no control character, no
// device name, no empty name.
bool entry_name_allowed(const std::string& name);
