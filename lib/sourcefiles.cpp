// Files of the build-time compilers.
#include "lib/sourcefiles.h"

#include <algorithm>
#include <span>

#include "platform/dosfs.h"

std::string source_place(const std::string& file, int line) {
  return file + ":" + std::to_string(line) + ": ";
}

std::string directory_with_slash(const std::string& directory) {
  std::string with = directory;
  // An empty directory stays empty, so that a pattern or name added to it remains relative instead
  // of starting at the root: "src" gives "src/", "" gives "".
  if (!with.empty() && with.back() != '/') with.push_back('/');
  return with;
}

int list_source_files(const std::string& directory, const char* pattern,
                      std::vector<std::string>& names) {
  names.clear();
  plat::FindData found;
  int status = plat::find_first(directory_with_slash(directory) + pattern, 0, found);
  // Having no match is not a failure: kErrNoMoreFiles passes this test, skips the loop as a
  // nonzero status and ends in 0 with an empty list.
  if (status != 0 && status != plat::kErrNoMoreFiles) return status;
  while (status == 0) {
    if ((found.attributes & plat::kAttrDirectory) == 0) names.push_back(found.name);
    status = plat::find_next(found);
  }
  // Sorting by byte value makes the order independent of the directory's own; capitals come before
  // small letters, so "B.res" precedes "a.res".
  std::sort(names.begin(), names.end());
  return 0;
}

int for_each_source_file(
    const std::string& directory, const char* pattern, const char* what, std::string& error,
    const std::function<int(const std::string& name, const std::string& path,
                            const std::string& text)>& use) {
  std::string prefix = directory_with_slash(directory);
  std::vector<std::string> names;
  int status = list_source_files(prefix, pattern, names);
  if (status != 0) {
    error = directory + ": cannot list the " + what + " (DOS error " + std::to_string(status) +
            ")";
    return 1;
  }
  // The list is complete before the first call of `use`, so files that `use` creates in the
  // directory are not visited.
  for (const std::string& name : names) {
    std::string path = prefix + name, text;
    int e = read_host_file(path, text);
    if (e != 0) {
      error = path + ": cannot be read (DOS error " + std::to_string(e) + ")";
      return 1;
    }
    // `error` is not filled in for a status from `use`, and a 1 from it looks the same as a
    // listing or reading failure, so `use` has to report its own errors.
    status = use(name, path, text);
    if (status != 0) return status;
  }
  return 0;
}

namespace {

template <typename Buffer>
int read_whole_file(const std::string& path, Buffer& buffer) {
  plat::DosFile file;
  int error = file.open(path, plat::OpenMode::kRead);
  if (error != 0) return error;
  // A negative size counts as 0. The buffer gets its full length first because the read fills it
  // in place.
  buffer.assign(static_cast<size_t>(std::max<int64_t>(file.size(), 0)), 0);
  size_t done = 0;
  error = file.read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()),
                    done);
  // Cuts the buffer to the bytes that arrived: if 60 of 100 were read, the 40 filler zeros go.
  buffer.resize(done);
  return error;
}

}  // namespace

int read_host_file(const std::string& path, std::string& text) {
  return read_whole_file(path, text);
}

int read_host_file(const std::string& path, std::vector<uint8_t>& bytes) {
  return read_whole_file(path, bytes);
}

int replace_host_file(const std::string& temporary, const std::string& path) {
  int error = plat::file_exists(path) ? plat::delete_file(path) : 0;
  // The rename is tried only once the old name is free; a failed delete returns its error with
  // `temporary` still there.
  if (error == 0) error = plat::rename_file(temporary, path);
  return error;
}

int write_host_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temporary = path + ".new";
  plat::DosFile file;
  int error = file.create(temporary);
  if (error != 0) return error;
  size_t done = 0;
  error = file.write(bytes, done);
  // A write can report success yet store fewer bytes than asked, which counts as a full disk here.
  if (error == 0 && done != bytes.size()) error = plat::kErrDiskFull;
  // Closed even after a failed write, and before the file is renamed or deleted by name; the
  // earlier error takes precedence over the one from closing.
  int closed = file.close();
  if (error == 0) error = closed;
  if (error == 0) error = replace_host_file(temporary, path);
  if (error != 0) plat::delete_file(temporary);
  return error;
}
