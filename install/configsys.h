// The CONFIG.SYS check: the system wants FILES of 55 or more and BUFFERS
// of 20 or more. A statement is a line whose first word (after blanks,
// without regard to case) is the keyword, followed by "=" (blanks
// allowed); its value is the number after "=" (0 when there is none).
// A line that merely contains the word ("DEVICE=C:\FILES\X.SYS",
// "REM BUFFERS=5") is no statement.
#pragma once
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kFilesWanted = 55;
inline constexpr int kBuffersWanted = 20;

// True and the value when `line` is a statement of `keyword`.
bool config_statement(std::string_view line, std::string_view keyword, int& value);

// The lines (without their line ends) as they should be: unchanged when a
// FILES statement above 54 and a BUFFERS statement of 20 or more are there;
// otherwise each FILES statement of 54 or less becomes "FILES=55", each
// BUFFERS statement below 20 "BUFFERS=20", and a missing statement is
// appended. Returns true when anything changed.
bool fix_config_lines(std::vector<std::string>& lines);

enum class ConfigOutcome {
  kUnchanged,   // the statements were there
  kCreated,     // there was no CONFIG.SYS: made with the two statements
  kChanged,     // rewritten; the file as it was is CONFIG.BAK
  kFailed,      // could not be read or written; CONFIG.SYS is as it was
};

// Checks and, where needed, rewrites the CONFIG.SYS at `dos_path` (which
// must be writable: the caller clears its attributes). The new text goes
// into a temporary file beside it, which replaces CONFIG.SYS only when
// complete; the old file becomes CONFIG.BAK (an old CONFIG.BAK is
// replaced). Line ends and an end-of-file mark (Ctrl-Z) are kept.
ConfigOutcome update_config_sys(const std::string& dos_path);
