// A company's files made directly through the record-manager layer (no
// screen): the 45 files of the definition file and the settings records of
// a new company, for tests that work on whole companies.
#pragma once
#include <string>

namespace tlv4test {

// Creates files 1-45 in the DOS directory `directory` (which must exist)
// from the data base directory's definition file, and inserts the
// settings records of a new company dated 03/14/26 into its General file.
// 0, or the first failing status.
int make_company_files(const std::string& directory);

}  // namespace tlv4test
