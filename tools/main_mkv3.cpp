// mkv3: writes the data of a version-3 company, for trying File > ConVert
// and for the conversion's tests and benchmark.
//
//   mkv3 [--tl3] [--large] [--year YYYY] DIRECTORY
//
// DIRECTORY (a host path, made when missing) receives the key and data
// files of family "tlv" (or "tl3" with --tl3), the settings file and two
// report files. The small company holds a few records of every kind, the
// large one more than 50,000; ledger entries are dated in YYYY (default:
// this year) from its third month on. The same arguments always give the
// same files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tools/v3gen.h"

int main(int argc, char** argv) {
  bool tl3 = false, large = false;
  std::time_t now = std::time(nullptr);
  int year = std::localtime(&now)->tm_year + 1900;
  std::string directory;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tl3") == 0) {
      tl3 = true;
    } else if (std::strcmp(argv[i], "--large") == 0) {
      large = true;
    } else if (std::strcmp(argv[i], "--year") == 0 && i + 1 < argc) {
      year = std::atoi(argv[++i]);
    } else if (argv[i][0] != '-' && directory.empty()) {
      directory = argv[i];
    } else {
      directory.clear();
      break;
    }
  }
  if (directory.empty() || year < 1980 || year > 2079) {
    std::fprintf(stderr, "usage: mkv3 [--tl3] [--large] [--year YYYY] DIRECTORY\n");
    return 2;
  }
  v3gen::Family family = tl3 ? v3gen::Family::kTl3 : v3gen::Family::kTlv;
  v3gen::Company c = large ? v3gen::large_company(family, year) : v3gen::small_company(family, year);
  if (!v3gen::write_company(c, directory)) {
    std::fprintf(stderr, "mkv3: the files cannot be written in %s\n", directory.c_str());
    return 1;
  }
  std::printf("mkv3: %d records of family %s written in %s\n", c.record_count(), tl3 ? "tl3" : "tlv",
              directory.c_str());
  return 0;
}
