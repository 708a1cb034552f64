// mkdisks: makes the distribution diskettes from what the build built.
//
//   mkdisks --programs <dir> --base <dir> --scripts <dir> --out <dir>
//
// --programs holds the programs as shipped, --base the data base directory
// (TLV4BASE), --scripts the start scripts tlv4.sh and tlp4.sh. The archives
// (ZIP, made with libzip) hold the programs and the data base as the
// tables below divide them; the diskettes are directories below --out:
// 360k/disk1..disk4 and 360k/payroll1..payroll2 for 360 KB diskettes,
// 1200k/disk1..disk2 and 1200k/payroll1 for 1.2 MB ones. A diskette whose
// files do not fit a real diskette of its size is made as large as it
// needs, and mkdisks says so. Nothing is done when every diskette is newer
// than everything it is made from.
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- What goes where ----------------------------------------------------

// Programs that go on the diskettes as they are, or into the payroll's
// archive, rather than into an accounting archive.
constexpr const char* kLoosePrograms[] = {"install", "pkunzip"};
constexpr const char* kPayrollProgram = "tp4";
constexpr const char* kAccountingScript = "tlv4.sh";
constexpr const char* kPayrollScript = "tlp4.sh";

struct Placement {
  const char* file;
  const char* archive;
};

// A program not named here goes into the last program archive.
constexpr Placement kProgramArchives[] = {
    {"tl4", "exe1.zip"}, {"btrieve", "exe1.zip"}, {"rmstop", "exe1.zip"},
    {"tlv4-1", "exe2.zip"}, {"tlv4-2", "exe3.zip"}, {"tlv4-3", "exe3.zip"},
    {"tlv4-4", "exe4.zip"},
};
constexpr const char* kOtherPrograms = "exe4.zip";

// A data base file not named here goes into base4.zip; the report files
// are an archive of their own, left out when a system is updated.
constexpr Placement kBaseArchives[] = {
    {"Tlv4File.dat", "base1.zip"}, {"Tlv4Scr.dat", "base1.zip"}, {"Tlv4Scr.ndx", "base1.zip"},
    {"Tlv4Dtl.dat", "base2.zip"}, {"Tlv4Ndx.dat", "base2.zip"},
    {"Tlv4DBCL.db", "base3.zip"}, {"Tlv4DBTB.db", "base3.zip"}, {"Tlv4DBIX.db", "base3.zip"},
    {"Tlv4REPH.db", "base4rep.zip"}, {"Tlv4REPD.db", "base4rep.zip"},
};
constexpr const char* kOtherBaseFiles = "base4.zip";
// Made by the first run on the installed system, never shipped.
constexpr const char* kFirstRunFiles[] = {"Tlv4CID.db", "Tlv4STN.db"};

// The payroll stand-in's data base: the definition file, the resource
// pair that holds its text, and the report files.
constexpr Placement kPayrollBaseArchives[] = {
    {"Tlv4File.dat", "base1.zip"}, {"Tlv4Scr.dat", "base1.zip"}, {"Tlv4Scr.ndx", "base1.zip"},
    {"Tlv4REPH.db", "baserep.zip"}, {"Tlv4REPD.db", "baserep.zip"},
};

struct Diskette {
  const char* directory;   // below --out
  bool payroll;            // its archives are the payroll's
  std::vector<const char*> files;
};

// What a formatted diskette holds.
constexpr int64_t k360Bytes = 362496;
constexpr int64_t k1200Bytes = 1213952;

const Diskette kDiskettes[] = {
    {"360k/disk1", false, {"install", "pkunzip", "exe1.zip", "base1.zip"}},
    {"360k/disk2", false, {"exe2.zip", "base2.zip"}},
    {"360k/disk3", false, {"exe3.zip", "base3.zip"}},
    {"360k/disk4", false, {"exe4.zip", "base4.zip", "base4rep.zip"}},
    {"360k/payroll1", true, {"exe1.zip"}},
    {"360k/payroll2", true, {"base1.zip", "baserep.zip"}},
    {"1200k/disk1", false, {"install", "pkunzip", "exe1.zip", "exe2.zip", "base1.zip", "base2.zip"}},
    {"1200k/disk2", false, {"exe3.zip", "exe4.zip", "base3.zip", "base4.zip", "base4rep.zip"}},
    {"1200k/payroll1", true, {"exe1.zip", "base1.zip", "baserep.zip"}},
};

// ---- Making them ---------------------------------------------------------

struct Member {
  fs::path source;
  std::string name;
  bool script = false;   // a start script: executable whatever its source's mode
};
using Archives = std::map<std::string, std::vector<Member>>;

int failed(const std::string& message) {
  std::fprintf(stderr, "mkdisks: %s\n", message.c_str());
  return 1;
}

const char* placed(const Placement* begin, const Placement* end, const std::string& file,
                   const char* otherwise) {
  auto it = std::find_if(begin, end, [&](const Placement& p) { return file == p.file; });
  return it == end ? otherwise : it->archive;
}

template <size_t N>
bool named_in(const char* const (&names)[N], const std::string& file) {
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return file == n; });
}

std::vector<std::string> regular_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool write_archive(const fs::path& path, const std::vector<Member>& members, std::string& error) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) {
    error = path.string() + ": cannot be created";
    return false;
  }
  for (const Member& m : members) {
    struct stat st;
    zip_source_t* src = ::stat(m.source.c_str(), &st) == 0 ? zip_source_file(za, m.source.c_str(), 0, -1)
                                                           : nullptr;
    zip_int64_t index = src ? zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (src) zip_source_free(src);
      error = m.source.string() + ": " + zip_strerror(za);
      zip_discard(za);
      return false;
    }
    mode_t mode = (st.st_mode & 0777) | (m.script ? 0755 : 0);
    zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                     zip_uint32_t(S_IFREG | mode) << 16);
    zip_file_set_mtime(za, zip_uint64_t(index), st.st_mtime, 0);
  }
  if (zip_close(za) != 0) {
    error = path.string() + ": " + zip_strerror(za);
    zip_discard(za);
    return false;
  }
  return true;
}

fs::file_time_type newest_input(const std::vector<fs::path>& dirs) {
  fs::file_time_type newest = fs::file_time_type::min();
  for (const fs::path& dir : dirs) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file()) newest = std::max(newest, e.last_write_time());
    }
  }
  return newest;
}

std::string with_commas(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

int make_diskettes(int argc, char** argv) {
  std::map<std::string, fs::path> opt;
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  for (const char* o : {"--programs", "--base", "--scripts", "--out"}) {
    if (!opt.count(o))
      return failed("usage: mkdisks --programs <dir> --base <dir> --scripts <dir> --out <dir>");
  }
  const fs::path programs = opt["--programs"], base = opt["--base"], scripts = opt["--scripts"],
                 out = opt["--out"];
  const fs::path stamp = out / "diskettes.stamp";
  std::error_code ec;
  // mkdisks itself is an input too: a new layout makes new diskettes.
  fs::file_time_type newest = std::max(newest_input({programs, base, scripts}),
                                       fs::last_write_time("/proc/self/exe", ec));
  if (fs::exists(stamp, ec) && fs::last_write_time(stamp, ec) > newest) return 0;

  Archives accounting, payroll;
  std::set<std::string> loose;
  for (const std::string& name : regular_files(programs)) {
    if (named_in(kLoosePrograms, name)) loose.insert(name);
    else if (name == kPayrollProgram) payroll["exe1.zip"].push_back({programs / name, name});
    else
      accounting[placed(std::begin(kProgramArchives), std::end(kProgramArchives), name, kOtherPrograms)]
          .push_back({programs / name, name});
  }
  accounting["exe1.zip"].push_back({scripts / kAccountingScript, kAccountingScript, true});
  payroll["exe1.zip"].push_back({scripts / kPayrollScript, kPayrollScript, true});
  for (const std::string& name : regular_files(base)) {
    if (named_in(kFirstRunFiles, name)) continue;
    accounting[placed(std::begin(kBaseArchives), std::end(kBaseArchives), name, kOtherBaseFiles)]
        .push_back({base / name, name});
    if (const char* a = placed(std::begin(kPayrollBaseArchives), std::end(kPayrollBaseArchives), name, nullptr))
      payroll[a].push_back({base / name, name});
  }

  // Each archive is made once and copied onto every diskette that holds it.
  const fs::path work = out / "archives";
  for (const char* made : {"360k", "1200k", "archives"}) fs::remove_all(out / made, ec);
  fs::create_directories(work / "payroll", ec);
  if (ec) return failed(work.string() + ": " + ec.message());
  std::string error;
  for (const auto& [name, members] : accounting) {
    if (!write_archive(work / name, members, error)) return failed(error);
  }
  for (const auto& [name, members] : payroll) {
    if (!write_archive(work / "payroll" / name, members, error)) return failed(error);
  }

  for (const Diskette& d : kDiskettes) {
    fs::path dir = out / d.directory;
    fs::create_directories(dir, ec);
    int64_t bytes = 0;
    for (const char* file : d.files) {
      std::string name = file;
      fs::path from = loose.count(name) ? programs / name : (d.payroll ? work / "payroll" : work) / name;
      if (!fs::exists(from)) return failed(from.string() + ": missing (was it built?)");
      fs::copy_file(from, dir / name, fs::copy_options::overwrite_existing, ec);
      if (ec) return failed((dir / name).string() + ": " + ec.message());
      bytes += (int64_t(fs::file_size(from)) + 511) / 512 * 512;
    }
    bool small = std::strncmp(d.directory, "360k/", 5) == 0;
    int64_t capacity = small ? k360Bytes : k1200Bytes;
    if (bytes > capacity)
      std::printf("mkdisks: %s holds %s bytes, more than the %s of a %s diskette: its directory is as "
                  "large as it needs\n",
                  d.directory, with_commas(bytes).c_str(), with_commas(capacity).c_str(),
                  small ? "360 KB" : "1.2 MB");
  }
  fs::remove_all(work, ec);
  if (FILE* f = std::fopen(stamp.c_str(), "w")) std::fclose(f);
  return 0;
}

int main(int argc, char** argv) {
  try {
    return make_diskettes(argc, argv);
  } catch (const fs::filesystem_error& e) {
    return failed(e.what());
  }
}
