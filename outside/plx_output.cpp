// Where plx puts a chart (see plx_output.h).
#include "outside/plx_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "lib/recmgr.h"
#include "lib/record.h"
#include "platform/printer.h"
#include "platform/process.h"

namespace plx {

namespace {

// The port word is the last two bytes of a definition: offsets 65 and 66 of a record of 67 bytes.
constexpr int kPrinterRecordLength = 67;
constexpr int kPortWordOffset = 65;

// Returns 0 or the errno. A write may take only part of the bytes, so the loop drops what was
// taken and goes on with the rest; a call interrupted by a signal is simply repeated. Empty input
// writes nothing and succeeds.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(size_t(n));
  }
  return 0;
}

// The directory part of a path ("." when it has none).
std::string directory_of(const std::string& path) {
  // "out/a.pdf" gives "out", and "/a.pdf" gives "/" rather than an empty string.
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only `s` is folded to lower case, so `tail` must be passed in lower case already.
bool ends_with_icase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = s[s.size() - tail.size() + i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != tail[i]) return false;
  }
  return true;
}

// Where a file (or directory) target of a port puts a chart.
Destination file_destination(const std::string& path) {
  Destination d;
  if (format_of(path, d.format)) {
    d.kind = Destination::kFile;
    d.path = path;
  } else {
    // The name says nothing about a form, so the chart becomes a PDF beside the named file:
    // "/prn/LPT1.PRN" gives the directory "/prn".
    d.kind = Destination::kNewFileIn;
    d.format = Format::kPdf;
    d.path = is_directory(path) ? path : directory_of(path);
  }
  return d;
}

}  // namespace

std::string chart_directory() {
  std::string set = plat::get_env("TLV4CHARTS");
  if (!set.empty()) return set;
  std::string data = plat::get_env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over, since it would make the place depend on the current
  // directory.
  if (!data.empty() && data[0] == '/') return data + "/tlv4/charts";
  std::string home = plat::get_env("HOME");
  if (!home.empty()) return home + "/.local/share/tlv4/charts";
  // The user id in the name keeps the directories of different users apart in the shared /tmp.
  return "/tmp/tlv4-charts-" + std::to_string(::getuid());
}

int make_chart_directory(std::string& directory) {
  directory = chart_directory();
  // Each missing level, the last ones private.
  for (size_t at = 1; at <= directory.size(); ++at) {
    // Cuts the path at each slash and once more at its end: "a/b" makes "a", then "a/b". Starting
    // at 1 skips the empty part before a leading slash.
    if (at < directory.size() && directory[at] != '/') continue;
    std::string part = directory.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  // EEXIST was let through above, and it also comes when a plain file has the name, so the last
  // level is checked once more.
  return is_directory(directory) ? 0 : ENOTDIR;
}

int write_new_file(const std::string& directory, const std::string& stem, const std::string& extension,
                   std::string_view bytes, std::string& path) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // Tries the plain stamp first, then -2 up to -999. When those are taken too, the result is
  // EEXIST.
  for (int n = 1; n < 1000; ++n) {
    path = directory + "/" + stem + "-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + extension;
    // O_EXCL makes the test for a free name and the creation one step, so two programs writing in
    // the same second cannot get the same file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int status = write_all(fd, bytes);
    // Closing can report a write error that came late. An earlier error from write_all is kept in
    // preference to it.
    if (::close(fd) != 0 && status == 0) status = errno;
    if (status != 0) ::unlink(path.c_str());
    return status;
  }
  return EEXIST;
}

int replace_file(const std::string& path, std::string_view bytes) {
  // The temporary file lies in the same directory because a rename works only within one file
  // system. The process id keeps two running programs from sharing it.
  std::string temporary = path + ".part" + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
  if (fd < 0) return errno;
  int status = write_all(fd, bytes);
  if (::close(fd) != 0 && status == 0) status = errno;
  // The rename comes after a successful close, so a failed write leaves the old file at `path` as
  // it was.
  if (status == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) status = errno;
  if (status != 0) ::unlink(temporary.c_str());
  return status;
}

bool format_of(std::string_view path, Format& format) {
  if (ends_with_icase(path, ".pdf")) format = Format::kPdf;
  else if (ends_with_icase(path, ".png")) format = Format::kPng;
  else if (ends_with_icase(path, ".svg")) format = Format::kSvg;
  else return false;
  return true;
}

plat::Port port_of_word(int port_word) {
  // Two bits can hold 3, but there are three ports of each sort, so 3 is taken as 2. For 0xA000
  // the number is 1 and bit 15 adds 3, which gives port value 4.
  int number = std::min((port_word >> 13) & 3, 2);
  return plat::Port((port_word & 0x8000 ? 3 : 0) + number);
}

Destination destination_of_port(int port_word, const std::string& fallback) {
  plat::PrinterTarget target = plat::printer_target(port_of_word(port_word), fallback);
  switch (target.kind) {
    case plat::PrinterTarget::kNone: return {};
    case plat::PrinterTarget::kFile: return file_destination(target.file);
    case plat::PrinterTarget::kProgram: break;
  }
  // A program target must have at least one argument here, the program itself.
  const std::string& program = target.argv[0];
  // For a name without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
  // name is kept.
  std::string name = program.substr(program.find_last_of('/') + 1);
  if (name == "tlv4-pdf" && target.argv.size() >= 2) {
    const std::string& where = target.argv[1];
    // Writing straight into the directory spares a run of tlv4-pdf, which would take the finished
    // PDF for printer text.
    return {Destination::kNewFileIn, Format::kPdf, is_directory(where) ? where : directory_of(where), {}};
  }
  Destination d;
  d.kind = Destination::kProgram;
  d.argv = target.argv;
  return d;
}

int find_printer_port(int printer_id, const std::string& base_dir, int& port_word) {
  // The record manager has to be started before the printer file can be opened.
  if (int status = start_record_manager(kScratchSize, base_dir, base_dir); status != 0) return status;
  RecordFile printers;
  if (int status = printers.open(kFilePRNT, kPrinterRecordLength, kOpenReadOnly); status != 0) return status;
  uint8_t record[kPrinterRecordLength];
  uint8_t key[kKeyBufferLength] = {};
  // Reads the first record, then one after another until the id matches. The end of the file is
  // not an error but the answer 1, "no such printer".
  for (int op = kOpGetFirst;; op = kOpGetNext) {
    int status = printers.read(op, record, key);
    if (status == kStatusEndOfFile) return 1;
    if (status != 0) return status;
    int word = get_u16(record + kPortWordOffset);
    // The mask removes the port bits: word 0x2005 is id 5 on port number 1. An id above 8191
    // cannot match.
    if ((word & 0x1FFF) == printer_id) {
      port_word = word;
      return 0;
    }
  }
}

std::string printer_base_directory() {
  std::string set = plat::get_env("TLV4BASEDIR");
  if (!set.empty()) return set;
  return plat::program_directory() + "/TLV4BASE";
}

}  // namespace plx
