// helpc: compiles the help sources (data/help/*.hlp) into the help files
// Tlv4Dtl.dat (topics reached with F1) and Tlv4Ndx.dat (the Help Index and
// its topics), record-manager files written directly through the engine.
//
//   helpc --out <base directory> <source directory>
//   helpc --check <source directory>
//   helpc --dump <help file>          (prints every record in key order)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/help.h"
#include "lib/sourcefiles.h"
#include "platform/console.h"
#include "tools/helpfile.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: helpc --out <base directory> <source directory>\n"
               "       helpc --check <source directory>\n"
               "       helpc --dump <help file>\n");
  return 2;
}

// Prints what went wrong; the tool's answer for it.
int failed(const std::string& error) {
  std::fprintf(stderr, "helpc: %s\n", error.c_str());
  return 1;
}

int compile(const std::string& base, const std::string& sources) {
  std::vector<HelpTopicSource> topics;
  std::string error;
  if (parse_help_directory(sources, topics, error) != 0) return failed(error);
  std::string dir = directory_with_slash(base);
  struct Output {
    const char* name;
    int file_choice;
  };
  for (Output out : {Output{"Tlv4Dtl.dat", kHelpFromTopicFile},
                     Output{"Tlv4Ndx.dat", kHelpFromIndexFile}}) {
    std::vector<HelpRecord> records = help_file_records(topics, out.file_choice);
    if (write_help_file(dir + out.name, records, error) != 0) return failed(error);
    std::printf("helpc: %s, %zu records\n", out.name, records.size());
  }
  return 0;
}

int check(const std::string& sources) {
  std::vector<HelpTopicSource> topics;
  std::string error;
  if (parse_help_directory(sources, topics, error) != 0) return failed(error);
  return 0;
}

int dump(const std::string& path) {
  std::vector<HelpRecord> records;
  std::string error;
  if (read_help_file(path, records, error) != 0) return failed(error);
  for (const HelpRecord& r : records) {
    int line = help_record_line(r);
    if (line == 0)
      std::printf("%6d %5d  width %d, %s lines\n", help_record_topic(r), line,
                  help_record_width(r), help_record_text(r).c_str());
    else
      std::printf("%6d %5d |%s\n", help_record_topic(r), line,
                  plat::cp437_to_utf8(help_record_text(r)).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--out") == 0) return compile(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return check(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) return dump(argv[2]);
  return usage();
}
