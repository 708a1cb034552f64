/*
 * Makes a company in a fixed order: its files first, then the General file is opened exclusively
 * and filled; a status other than 0 ends the work at once.
 */
#include "tests/support/company_files.h"

#include "lib/general.h"
#include "lib/recmgr.h"

namespace tlv4test {

int make_company_files(const std::string& directory) {
  if (int status = create_files_from_definition(directory, file_path(kFileDefinition)); status != 0) return status;
  NewCompanyRecords records;
  build_new_company_records(records, 20260314);
  RecordFile general;
  std::string path = directory + "\\" + kFileNames[kFileGnrl];
  if (int status = general.open(path, 0, kOpenExclusive); status != 0) return status;
  return insert_new_company_records(general.handle(), records);
}

}  // namespace tlv4test
