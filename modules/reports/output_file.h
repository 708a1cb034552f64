// The name of a report's text or export file, as the user types it in the
// output dialog, made into a safe DOS path.
//
// The drive and directory default to the company's; the name part is made
// a DOS name (blanks and extra points become "_", at most 8 characters and
// an extension of at most 3) and gets ".PRN" or ".TXT" when it has none.
// A report never writes over the system's own files: names of the file
// table (TLV4ACCT.DB, ...), record-manager files, the program and data base
// directories, device names (PRN, LPT1, CON, ...) and anything that is not
// a plain file are refused, as are drives the system does not know. An
// existing plain file is replaced only when the user agrees (the dialog
// asks) and only at the end of a run that succeeded (output.h).
#pragma once
#include <string>
#include <string_view>

namespace reports {

// Messages of the checks (numbers of resource texts).
constexpr int kNameBlank = 619;
constexpr int kNameStartsWithPoint = 1006;
constexpr int kNameSystemFile = 1700;      // a file of the system or a data file
constexpr int kNameDevice = 1701;          // a device name
constexpr int kNameUnknownDrive = 1702;    // a drive the system does not know
constexpr int kNameNotAFile = 1703;        // a directory or anything but a plain file

struct OutputFileName {
  int message = 0;          // 0, or why the name is refused
  std::string path;         // the DOS path to write
  bool exists = false;      // an existing plain file: ask before replacing
};

// `extension` is "PRN" (Ascii) or "TXT" (Export). program_dir and base_dir
// are refused as targets.
OutputFileName check_output_file(std::string_view typed, std::string_view extension,
                                 std::string_view company_dir, std::string_view program_dir,
                                 std::string_view base_dir);

// The name part made a DOS name ("MY REPORT" -> "MY_REPOR.PRN").
std::string safe_dos_name(std::string_view name, std::string_view extension);

// Whether a base name (extension ignored) is a DOS device.
bool is_device_name(std::string_view name);

}  // namespace reports
