// The installation: the welcome, the product questions, the drives and
// paths, copying the unpacker, unpacking each product's archives from the
// diskettes, the CONFIG.SYS check and the clean-up.
//
// Exit codes: 0 when the installation succeeded or the user left it
// (Escape, no product wanted, declining a protected CONFIG.SYS); 1 when it
// failed (the unpacker cannot be copied or started, an archive cannot be
// unpacked, not enough room on the hard disk). Whatever the ending, the
// protected files whose attributes were cleared are read-only again and
// the temporary files are gone from the target directories.
#pragma once
#include <string>

struct InstallOutcome {
  int exit_code = 0;
  std::string message;   // the ending in one line ("" when the user left)
};

// Runs the installation on the console that is open.
InstallOutcome run_install();
