// list_companies: a batch program on the data layer alone, with no screen:
// the entries of the company list of a data base directory, one a line
// (name, directory, date and the default flag, separated by tabs), read
// through the station's record manager.
//
//   list_companies <data base directory>
//
// Exit code 0, or 1 with the record manager's status on standard error.
#include <cstdio>

#include "generated/records.h"
#include "lib/recmgr.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list_companies <data base directory>\n");
    return 2;
  }
  using Entry = rec::CompanyEntry;
  start_record_manager(kScratchSize, argv[1], "");
  RecordFile list;
  int status = list.open(kFileCID, Entry::kLength, kOpenReadOnly);
  Entry::Bytes entry{};
  uint8_t key[Entry::kLength] = {};
  if (status == 0) status = list.read(kOpGetFirst, entry, key);
  for (; status == 0; status = list.read(kOpGetNext, entry, key))
    std::printf("%s\t%s\t%s\t%c\n", Entry::caName.get(entry).c_str(), Entry::caDirectory.get(entry).c_str(),
                Entry::caDate.get(entry).c_str(), Entry::cFlag.get(entry));
  if (status == kStatusEndOfFile) return 0;
  std::fprintf(stderr, "list_companies: the company list answered status %d\n", status);
  return 1;
}
