/*
 * Builds the sequence of archives and diskette prompts for one installation from fixed tables.
 * archive_list picks a product's table by the capacity of the source drive, filters it for an
 * update and returns a copy; required_bytes reads the byte count from the first entry of such a
 * copy. Entries are views of literals and of the prompt arrays in texts.cpp, so a copied list owns
 * no text. host_file_name works apart from the lists, on one name at a time.
 */
#include "install/lists.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "install/texts.h"
#include "platform/process.h"

namespace {

using install_text::kInsertDisk2;
using install_text::kInsertDisk3;
using install_text::kInsertDisk4;
using install_text::kInsertPayrollDisk1;

// The prompts are defined in texts.cpp, so their lengths are unknown when this file is compiled:
// the four lists are filled at program start, and another file's static initializer must not read
// them.
const ListEntry kAccountingSmall[] = {
    {"3825000"}, {kNoDiskChange}, {"exe1.zip"}, {"base1.zip", true},
    {kNextDisk}, {kInsertDisk2}, {"exe2.zip"}, {"base2.zip", true},
    {kNextDisk}, {kInsertDisk3}, {"exe3.zip"}, {"base3.zip", true},
    {kNextDisk}, {kInsertDisk4}, {"exe4.zip"}, {"base4.zip", true}, {"base4rep.zip", true},
};

// The same nine archives as in the small list, grouped on two diskettes, so one prompt is enough.
// An archive added to one list belongs in the other too.
const ListEntry kAccountingLarge[] = {
    {"3825000"}, {kNoDiskChange}, {"exe1.zip"}, {"exe2.zip"}, {"base1.zip", true},
    {"base2.zip", true},
    {kNextDisk}, {kInsertDisk2}, {"exe3.zip"}, {"exe4.zip"}, {"base3.zip", true},
    {"base4.zip", true}, {"base4rep.zip", true},
};

const ListEntry kPayrollSmall[] = {
    {"1500000"}, {kNextDisk}, {kInsertPayrollDisk1}, {"exe1.zip"},
    {kNextDisk}, {kInsertDisk2}, {"base1.zip", true}, {"baserep.zip", true},
};

const ListEntry kPayrollLarge[] = {
    {"1500000"}, {kNextDisk}, {kInsertPayrollDisk1}, {"exe1.zip"}, {"base1.zip", true},
    {"baserep.zip", true},
};

constexpr const char* kAccountingProtected[] = {
    "btrieve.exe", "plx.exe", "tl4.exe", "tlv4-1.exe", "tlv4-2.exe", "tlv4-3.exe",
    "tlv4-4.exe", "tlv4-5.exe", "tlv4base\\tlv4file.dat", "tlv4.bat",
};
constexpr const char* kPayrollProtected[] = {
    "btrieve.exe", "tp4.exe", "tlp4base\\tlv4file.dat", "tlp4.bat",
};

constexpr const char* kAccountingFirstTimeOnly[] = {"base4rep.zip"};
constexpr const char* kPayrollFirstTimeOnly[] = {"base1.zip", "baserep.zip"};

constexpr const char* kTemporaryFiles[] = {"tlv4.exe", "tlv4-5.exe", "pkunzip.exe"};

// The two lists share one type, as do the two name arrays, so swapping either pair here would
// still compile.
const ProductFiles kAccounting = {"C:\\TLV4", "\\TLV4BASE", kAccountingSmall, kAccountingLarge,
                                  kAccountingProtected, kAccountingFirstTimeOnly};
const ProductFiles kPayroll = {"C:\\TLP4", "\\TLP4BASE", kPayrollSmall, kPayrollLarge,
                               kPayrollProtected, kPayrollFirstTimeOnly};

bool ends_with_ignoring_case(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - tail.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

const ProductFiles& product_files(Product product) {
  return product == Product::kAccounting ? kAccounting : kPayroll;
}

std::span<const char* const> temporary_files() { return kTemporaryFiles; }

// A 360 KB diskette (368,640 bytes) takes the small list, a 720 KB one (737,280) the large.
// Updating Payroll from small diskettes drops base1.zip and baserep.zip, which leaves NX and the
// disk 2 prompt last; the closing loop cuts that pair, and the list ends with exe1.zip.
std::vector<ListEntry> archive_list(Product product, int64_t source_capacity, bool first_time) {
  const ProductFiles& files = product_files(product);
  auto full = source_capacity < kSmallDisketteLimit ? files.small_list : files.large_list;
  std::vector<ListEntry> list;
  for (size_t i = 0; i < full.size(); ++i) {
    const ListEntry& entry = full[i];
    // A prompt is an entry, not an archive: it is never left out by name.
    bool prompt = i > 0 && full[i - 1].text == kNextDisk;
    // Entry 0 is the byte count and has to stay in front for required_bytes.
    if (!first_time && !prompt && i > 0 &&
        std::any_of(files.first_time_only.begin(), files.first_time_only.end(),
                    [&](const char* name) { return entry.text == name; }))
      continue;
    list.push_back(entry);
  }
  // A diskette prompt with no archive after it would ask for a diskette
  // that nothing is read from.
  while (list.size() >= 3 && list[list.size() - 2].text == kNextDisk) list.resize(list.size() - 2);
  return list;
}

// Gives 0 for an empty list, and also when the first entry does not start with a number, since
// from_chars then leaves bytes untouched.
int64_t required_bytes(const std::vector<ListEntry>& list) {
  int64_t bytes = 0;
  if (list.empty()) return 0;
  std::string_view text = list.front().text;
  std::from_chars(text.data(), text.data() + text.size(), bytes);
  return bytes;
}

// Only the part after the last separator is tested, so a dot in a directory name has no effect:
// "tlv4.bat" becomes "tlv4.sh", while "tlp4base\tlv4file.dat" comes back unchanged.
std::string host_file_name(std::string_view dos_name) {
  size_t cut = dos_name.find_last_of("\\/");
  std::string directory(cut == std::string_view::npos ? "" : dos_name.substr(0, cut + 1));
  std::string_view name = cut == std::string_view::npos ? dos_name : dos_name.substr(cut + 1);
  if (ends_with_ignoring_case(name, ".exe") || ends_with_ignoring_case(name, ".com"))
    return directory + plat::host_program_name(name);
  if (ends_with_ignoring_case(name, ".bat"))
    return directory + std::string(name.substr(0, name.size() - 4)) + ".sh";
  return std::string(dos_name);
}
