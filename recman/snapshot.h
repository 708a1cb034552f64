// Whole-file work of the record manager: a consistent copy of files that
// other stations keep using (Snapshot, operation 90), and the path lists
// that Snapshot and Swap Files (91) take in the data buffer.
//
// The copy is as of one committed state of all the files of a request:
//  1. every source is opened with a read transaction of its own (SQLite's
//     shared lock: no station commits to it until its copy is done), and
//     so is every coordinator its unsettled multi-file transactions name;
//  2. with all of those held, the marks of the coordinators say which of
//     those transactions count as committed at that moment;
//  3. each source is copied page by page into a temporary file beside its
//     target and its read transaction ended; every copy is then settled on
//     its own (committed transactions forgotten, the others undone from
//     their before-images, no marks kept), so a copy never refers to
//     another file;
//  4. the engine renames the copies into place (see Engine).
// A writer of a source waits for the copy of that file at most; the copy
// never waits for the engine's lock (it touches no engine state).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rm {

using FilePair = std::pair<std::string, std::string>;

// The data of Snapshot and Swap Files: the two paths of each pair, each
// ended by a NUL. decode_file_pairs answers false for an odd count, an
// empty path or a missing last NUL.
std::vector<uint8_t> encode_file_pairs(const std::vector<FilePair>& pairs);
bool decode_file_pairs(const uint8_t* data, size_t length, std::vector<FilePair>& pairs);

struct Snapshot {
  struct Item {
    std::string source;   // host paths
    std::string target;
    std::string temp;     // the copy until it is renamed to target
  };
  std::vector<Item> items;
  bool replace = false;   // an existing target may be replaced
  size_t at_fault = 0;    // the item a failure concerns
};

// Record-manager files are made without access for others (before the
// umask): the stations of one group may share a company.
constexpr unsigned kDataFileMode = 0660;

// Creates an empty file with a fresh temporary name in directory dir
// (exclusively: never another's file). Status 0, 25 or 94.
int16_t make_temp_file(const std::string& dir, std::string& temp);

// Copies every item's source into its temp (made by the caller) as of one
// committed state (see above). Status 0, or the failing item's status in
// at_fault: 12 source missing, 11 not a regular file, 30 not a
// record-manager file, 85 kept busy by a writer beyond the wait, 18 disk
// full, 94 permission, 2 another I/O error.
int16_t copy_snapshot(Snapshot& s);

// Removes the temporary files that were not renamed into place.
void discard_snapshot(Snapshot& s);

// Renames each `from` to its `to`, all or none: an existing `to` is
// exchanged with its `from` and the old file then removed, so that at no
// moment a `to` is missing. The callers hold the files' open locks (no
// station uses them). Status 0, or the failing pair's status in at_fault.
struct Placement {
  std::string from, to;
};
int16_t place_files(const std::vector<Placement>& files, size_t& at_fault);

// Removes what SQLite left of a file's last write transaction (its hot
// journal is rolled back) so that the file stands alone. For a file nobody
// else has open; false when a journal stays.
bool settle_journal(const std::string& path);

}  // namespace rm
