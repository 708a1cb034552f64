// The help source compiler and the help-file writer, for the tool helpc and
// the tests: data/help/*.hlp (format in data/help/README.md) into the
// records of Tlv4Dtl.dat and Tlv4Ndx.dat (lib/help.h), written through the
// record manager's engine in the tool's own process.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "lib/help.h"

// A topic as written in data/help. file_choice: kHelpFromTopicFile for
// "@topic N", kHelpFromIndexFile for "@index N" (N >= 1, an entry of the
// Help Index whose text is the title).
struct HelpTopicSource {
  int number = 0;
  int file_choice = kHelpFromTopicFile;
  std::string title;                   // code page 437
  std::vector<std::string> lines;      // code page 437, blanks at the end removed
  std::string file;                    // where it was defined
  int line = 0;
};

// Parses one source text (UTF-8), appending to `out`. 0, or 1 with `error`
// set to "file:line: what is wrong".
int parse_help_source(std::string_view text, const std::string& file_name,
                      std::vector<HelpTopicSource>& out, std::string& error);
// Parses every *.hlp file of a directory (sorted by name) and checks the
// set: no topic defined twice, index entries numbered 1..n without gaps.
int parse_help_directory(const std::string& host_directory,
                         std::vector<HelpTopicSource>& out, std::string& error);

// The records of one file (file_choice 1 or 2): for each topic of that file
// a header (width = the longest line, at least 1) and its lines; for the
// index file also topic -1, the index list, from the entries' titles.
std::vector<HelpRecord> help_file_records(const std::vector<HelpTopicSource>& topics,
                                          int file_choice);

// Writes a record-manager file at a host path with the help file's
// definition (record length 84, key 0 of two signed integer segments)
// and the records, directly through the record manager's engine (no server:
// build time). The file is built beside the target and renamed over it, so
// a failed run leaves no half-written file. 0, or 1 with `error` set.
int write_help_file(const std::string& host_path, const std::vector<HelpRecord>& records,
                    std::string& error);
// Reads every record of such a file back in key order: 0, or 1 with `error`.
int read_help_file(const std::string& host_path, std::vector<HelpRecord>& records,
                   std::string& error);
