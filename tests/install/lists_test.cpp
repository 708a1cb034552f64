// The archive lists the installer walks: the diskette-size rule, what an
// update leaves out, and the host names of the DOS files the lists name.
#include <gtest/gtest.h>

#include <string>

#include "install/lists.h"

namespace {

// The list as words: archives by name ("*" for the base subdirectory), a
// diskette prompt as "P".
std::string words(const std::vector<ListEntry>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    bool prompt = i > 0 && list[i - 1].text == kNextDisk;
    out += (out.empty() ? "" : " ") + (prompt ? std::string("P") : std::string(list[i].text));
    if (list[i].base) out += "*";
  }
  return out;
}

TEST(ArchiveLists, TheDisketteSizeChoosesTheListAndAnUpdateLeavesTheReportsAlone) {
  struct Case {
    Product product;
    int64_t capacity;
    bool first_time;
    const char* list;
  };
  const Case cases[] = {
      {Product::kAccounting, 368640, true,
       "3825000 NOD exe1.zip base1.zip* NX P exe2.zip base2.zip* NX P exe3.zip base3.zip* "
       "NX P exe4.zip base4.zip* base4rep.zip*"},
      {Product::kAccounting, 369999, false,
       "3825000 NOD exe1.zip base1.zip* NX P exe2.zip base2.zip* NX P exe3.zip base3.zip* "
       "NX P exe4.zip base4.zip*"},
      {Product::kAccounting, 370000, true,
       "3825000 NOD exe1.zip exe2.zip base1.zip* base2.zip* NX P exe3.zip exe4.zip base3.zip* "
       "base4.zip* base4rep.zip*"},
      {Product::kAccounting, 1228800, false,
       "3825000 NOD exe1.zip exe2.zip base1.zip* base2.zip* NX P exe3.zip exe4.zip base3.zip* "
       "base4.zip*"},
      {Product::kPayroll, 368640, true, "1500000 NX P exe1.zip NX P base1.zip* baserep.zip*"},
      // Only the program archive: no prompt for a diskette nothing is read from.
      {Product::kPayroll, 368640, false, "1500000 NX P exe1.zip"},
      {Product::kPayroll, 1228800, true, "1500000 NX P exe1.zip base1.zip* baserep.zip*"},
      {Product::kPayroll, 1228800, false, "1500000 NX P exe1.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<ListEntry> list = archive_list(c.product, c.capacity, c.first_time);
    EXPECT_EQ(words(list), c.list);
  }
  EXPECT_EQ(required_bytes(archive_list(Product::kAccounting, 368640, true)), 3825000);
  EXPECT_EQ(required_bytes(archive_list(Product::kPayroll, 1228800, true)), 1500000);
  // The prompts are the texts the user reads.
  EXPECT_EQ(archive_list(Product::kPayroll, 1228800, true)[2].text,
            "Insert the Payroll Install/Program Disk #1");
}

TEST(ArchiveLists, DosNamesMapToTheHostNamesOfProgramsAndScripts) {
  const std::pair<const char*, const char*> names[] = {
      {"pkunzip.exe", "pkunzip"},
      {"TLV4-1.EXE", "tlv4-1"},
      {"command.com", "command"},
      {"tlv4.exe", "tlv4"},
      {"tlv4.bat", "tlv4.sh"},   // the start script: never the same name as tlv4.exe's
      {"tlv4base\\tlv4file.dat", "tlv4base\\tlv4file.dat"},
      {"tlp4base\\x.exe", "tlp4base\\x"},
  };
  for (const auto& [dos, host] : names) EXPECT_EQ(host_file_name(dos), host) << dos;
  for (Product p : {Product::kAccounting, Product::kPayroll}) {
    for (const char* file : product_files(p).protected_files) {
      for (const char* temporary : temporary_files()) {
        if (std::string(file) != temporary) {
          EXPECT_NE(host_file_name(file), host_file_name(temporary)) << file;
        }
      }
    }
  }
}

}  // namespace
