// The record manager's file layer under SQLite: the host's own, with two
// additions.
//  1. A write that the host refuses for the file-size limit (EFBIG; the
//     server ignores SIGXFSZ) is a full disk, as ENOSPC already is.
//  2. A fault hook for tests: the Nth write or sync from the moment it is
//     set fails (an I/O error, a full disk, a failing sync), once.
// Every SQLite connection of the process uses it once installed.
#pragma once

namespace rm {

enum class IoFault { kNone, kWrite, kFull, kSync };

// Makes SQLite's default file layer the record manager's (idempotent).
void install_file_layer();

// Arms the fault hook: the nth write (kWrite, kFull) or sync (kSync) from
// now fails; kNone disarms it.
void set_io_fault(IoFault kind, long nth);

// Arms it from the setting TLV4RM_FAULT ("write:N", "full:N", "sync:N"),
// for tests that start a server; nothing without the setting.
void io_fault_from_environment();

}  // namespace rm
