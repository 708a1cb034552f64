// The installer's target directories: what a typed drive and path may be,
// and its final form.
#pragma once
#include <string>

// Checks a typed directory and puts it in its final form, making it where
// it is missing: "C:\TLV4" (no trailing backslash; "C:" for the root).
// Only the emulated DOS drives are accepted: the path starts with a drive
// letter that is ready. Three characters or fewer name a drive ("C",
// "C:", "C:\"); fewer than three stand for the drive's current directory.
// "C:TLV4" lies below the drive's current directory. A colon after the
// drive, or a directory that cannot be made, is refused (false).
bool accept_directory(std::string& path);
