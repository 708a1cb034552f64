// mkbase: builds the empty shipped files of the data base directory.
//
//   mkbase --definition data/Tlv4File.dat --out build/progdir/TLV4BASE [--stamp FILE]
//
// Copies the definition file into the directory (as Tlv4File.dat) and
// creates the empty record-manager files of the data dictionary, the
// printer definitions and the report definitions (files 52 to 57) there
// from it, through the record manager's engine in this process (no server
// is needed at build time). The company list and the station file (58, 59)
// are not shipped: the first run creates them. With --stamp, the stamp
// file is written last, so that a later step can depend on a finished run.
// Exit code 0, or 1 with a message on standard error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/recmgr.h"
#include "recman/engine.h"

namespace {

namespace fs = std::filesystem;

constexpr int kShippedFiles[] = {kFileDBCL, kFileDBTB, kFileDBIX, kFilePRNT, kFileREPH, kFileREPD};

int usage() {
  std::fprintf(stderr, "usage: mkbase --definition FILE --out DIR [--stamp FILE]\n");
  return 1;
}

bool copy_definition(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::path temporary = to;
  temporary += ".new";
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temporary, to, ec);
  if (ec) {
    std::fprintf(stderr, "mkbase: cannot copy %s to %s: %s\n", from.c_str(), to.c_str(),
                 ec.message().c_str());
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string definition, out, stamp;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--definition") definition = argv[++i];
    else if (arg == "--out") out = argv[++i];
    else if (arg == "--stamp") stamp = argv[++i];
    else return usage();
  }
  if (definition.empty() || out.empty()) return usage();

  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "mkbase: cannot make %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  fs::path base = fs::absolute(out);
  fs::path shipped = base / kFileNames[kFileDefinition];
  if (!copy_definition(definition, shipped)) return 1;

  rm::Engine engine;
  use_engine_in_process(&engine);
  for (int file : kShippedFiles) {
    int status = create_file_from_definition(base.string(), kFileNames[file], shipped.string());
    if (status != 0) {
      std::fprintf(stderr, "mkbase: creating %s from %s failed with status %d\n",
                   kFileNames[file], shipped.c_str(), status);
      return 1;
    }
  }
  engine.close_all();
  use_engine_in_process(nullptr);

  if (!stamp.empty()) {
    std::ofstream(stamp) << "base files built\n";
    if (!fs::exists(stamp)) {
      std::fprintf(stderr, "mkbase: cannot write %s\n", stamp.c_str());
      return 1;
    }
  }
  return 0;
}
