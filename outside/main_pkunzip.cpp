// pkunzip: the unpacker the installer runs for each archive.
//
//   pkunzip -x -o A:EXE1.ZIP C:\TLV4\   (the installer's arguments)
//
// -x unpacks (the only action, also when it is not given); -o replaces
// files that exist already, which are otherwise kept. The archive and the
// destination are DOS paths on the drives of the drive map; the
// destination directory must exist. Quiet on success; on any failure a
// message on standard error and exit code 1 (2 for a wrong command line).
#include <cstdio>
#include <string>
#include <vector>

#include "outside/unpack.h"
#include "platform/dosfs.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: pkunzip [-x] [-o] <drive:archive> <destination>\n");
  return 2;
}

int failed(const std::string& message) {
  std::fprintf(stderr, "pkunzip: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  UnpackOptions options;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-') {
      for (char c : arg.substr(1)) {
        if (c == 'o' || c == 'O') options.overwrite = true;
        else if (c != 'x' && c != 'X') return usage();
      }
    } else {
      names.push_back(arg);
    }
  }
  if (names.size() != 2) return usage();
  const std::string& archive_name = names[0];
  const std::string& destination_name = names[1];

  std::string archive;
  if (plat::resolve_path(archive_name, archive) != plat::kDosOk)
    return failed(archive_name + ": archive not found");
  std::string destination;
  if (plat::resolve_path(destination_name, destination) != plat::kDosOk ||
      !plat::directory_exists(destination_name))
    return failed(destination_name + ": destination directory not found");
  // A diskette holds what its capacity allows, whatever room the host has.
  char drive = plat::path_drive(destination_name);
  if (plat::is_diskette_drive(drive)) {
    plat::DiskSpace space;
    if (plat::disk_free_space(drive, space) == plat::kDosOk) options.space_bytes = space.free_bytes();
  }

  UnpackReport report;
  UnpackResult result = unpack_archive(archive, destination, options, report);
  if (result != UnpackResult::kDone) return failed(archive_name + ": " + report.message);
  if (report.kept > 0)
    std::printf("pkunzip: %d existing file%s kept (-o replaces them)\n", report.kept,
                report.kept == 1 ? "" : "s");
  return 0;
}
