/*
 * Raises the FILES and BUFFERS statements of a CONFIG.SYS to the wanted values. update_config_sys
 * reads the whole file and splits it into lines and, in a parallel list, their line ends;
 * fix_config_lines judges the lines through config_statement and edits them in place. Only when it
 * reports a change is the text joined again, written to a temporary file and put in place by
 * renaming. The two lists must stay in step, so lines may be altered or appended but not removed
 * or inserted.
 */
#include "install/configsys.h"

#include <cctype>
#include <cstdint>
#include <span>

#include "platform/dosfs.h"

namespace {

// 1,048,576 bytes. A larger file is refused before memory is taken for it, and the update ends as
// kFailed.
constexpr int64_t kLargestConfig = 1 << 20;
constexpr char kEndOfFile = 0x1A;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string statement(std::string_view keyword, int value) {
  return std::string(keyword) + "=" + std::to_string(value);
}

// CONFIG.SYS -> CONFIG.BAK, CONFIG.$$$ (the same directory).
std::string sibling(const std::string& dos_path, std::string_view extension) {
  // A dot counts only behind the last separator: "C:\A.B\CONFIG" has its dot in the directory and
  // becomes "C:\A.B\CONFIG.BAK".
  size_t dot = dos_path.find_last_of('.');
  size_t sep = dos_path.find_last_of("\\/:");
  std::string stem = dot != std::string::npos && (sep == std::string::npos || dot > sep)
                         ? dos_path.substr(0, dot)
                         : dos_path;
  return stem + "." + std::string(extension);
}

bool read_whole(const std::string& dos_path, std::string& text) {
  plat::DosFile file;
  if (file.open(dos_path, plat::OpenMode::kRead) != plat::kDosOk) return false;
  int64_t size = file.size();
  if (size < 0 || size > kLargestConfig) return false;
  text.assign(size_t(size), '\0');
  size_t done = 0;
  auto bytes = std::span(reinterpret_cast<uint8_t*>(text.data()), text.size());
  // A short read is a failure too: text rebuilt from part of the file would lose the rest.
  return file.read(bytes, done) == plat::kDosOk && done == text.size();
}

bool write_whole(const std::string& dos_path, const std::string& text) {
  plat::DosFile file;
  if (file.create(dos_path) != plat::kDosOk) return false;
  size_t done = 0;
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  bool ok = file.write(bytes, done) == plat::kDosOk && done == text.size();
  // commit and close stand to the left of && so that they run even after a failed write, and an
  // error that shows only there still counts.
  ok = file.commit() == plat::kDosOk && ok;
  return file.close() == plat::kDosOk && ok;
}

// Replaces `target` by the complete `temp`, keeping `target` as `backup`.
bool replace_keeping_backup(const std::string& target, const std::string& temp,
                            const std::string& backup) {
  // The old backup has to go first, since a DOS rename does not replace an existing file; its
  // attributes are cleared because a read-only file cannot be deleted.
  if (plat::file_exists(backup)) {
    plat::set_attributes(backup, plat::kAttrNormal);
    if (plat::delete_file(backup) != plat::kDosOk) return false;
  }
  if (plat::rename_file(target, backup) != plat::kDosOk) return false;
  if (plat::rename_file(temp, target) == plat::kDosOk) return true;
  // The new file did not take the name, so the first rename is undone; otherwise there would be no
  // file at target.
  plat::rename_file(backup, target);
  return false;
}

}  // namespace

bool config_statement(std::string_view line, std::string_view keyword, int& value) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (!same_letters(line.substr(i, keyword.size()), keyword)) return false;
  i += keyword.size();
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  while (i < line.size() && is_blank(line[i])) ++i;
  value = 0;
  // Digits are taken only while value is below 100000, so it ends at 999,999 at most and cannot
  // overflow.
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && value < 100000)
    value = value * 10 + (line[i++] - '0');
  return true;
}

bool fix_config_lines(std::vector<std::string>& lines) {
  bool files_ok = false, buffers_ok = false;
  bool has_files = false, has_buffers = false;
  for (const std::string& line : lines) {
    int value = 0;
    if (config_statement(line, "FILES", value)) {
      has_files = true;
      files_ok = files_ok || value >= kFilesWanted;
    } else if (config_statement(line, "BUFFERS", value)) {
      has_buffers = true;
      buffers_ok = buffers_ok || value >= kBuffersWanted;
    }
  }
  // One sufficient statement of each kind is enough, and lower duplicates then stay: FILES=60,
  // FILES=20, BUFFERS=20 is left alone. With BUFFERS=10 instead, the second pass runs and raises
  // FILES=20 as well.
  if (files_ok && buffers_ok) return false;
  bool changed = false;
  for (std::string& line : lines) {
    int value = 0;
    if (config_statement(line, "FILES", value) && value < kFilesWanted) {
      line = statement("FILES", kFilesWanted);
      changed = true;
    } else if (config_statement(line, "BUFFERS", value) && value < kBuffersWanted) {
      line = statement("BUFFERS", kBuffersWanted);
      changed = true;
    }
  }
  if (!has_files) lines.push_back(statement("FILES", kFilesWanted));
  if (!has_buffers) lines.push_back(statement("BUFFERS", kBuffersWanted));
  return changed || !has_files || !has_buffers;
}

ConfigOutcome update_config_sys(const std::string& dos_path) {
  std::string temp = sibling(dos_path, "$$$");
  if (!plat::file_exists(dos_path)) {
    std::string text = statement("FILES", kFilesWanted) + "\r\n" +
                       statement("BUFFERS", kBuffersWanted) + "\r\n";
    if (!write_whole(temp, text) || plat::rename_file(temp, dos_path) != plat::kDosOk) {
      plat::delete_file(temp);
      return ConfigOutcome::kFailed;
    }
    return ConfigOutcome::kCreated;
  }

  std::string text;
  if (!read_whole(dos_path, text)) return ConfigOutcome::kFailed;
  // The mark is taken off before the split and put back last; a statement appended behind it would
  // lie past the end of the text for DOS.
  bool end_mark = !text.empty() && text.back() == kEndOfFile;
  if (end_mark) text.pop_back();
  // The file's own line end, for the lines written anew.
  size_t first_end = text.find('\n');
  std::string eol = first_end != std::string::npos && first_end > 0 && text[first_end - 1] != '\r'
                        ? "\n"
                        : "\r\n";
  std::vector<std::string> lines, ends;
  // "A\r\nB" gives the lines "A" and "B" with the ends "\r\n" and "". Keeping each line's own end
  // lets a file with mixed ends come out as it was.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    size_t stop = end == std::string::npos ? text.size() : end;
    size_t body = stop > start && text[stop - 1] == '\r' ? stop - 1 : stop;
    lines.push_back(text.substr(start, body - start));
    ends.push_back(end == std::string::npos ? "" : text.substr(body, end + 1 - body));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  if (!fix_config_lines(lines)) return ConfigOutcome::kUnchanged;

  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // An index past ends belongs to a line that fix_config_lines appended.
    std::string end = i < ends.size() ? ends[i] : eol;
    // The old last line had no end; a line now follows it.
    if (end.empty()) end = eol;
    out += lines[i] + end;
  }
  if (end_mark) out += kEndOfFile;
  if (!write_whole(temp, out) || !replace_keeping_backup(dos_path, temp, sibling(dos_path, "BAK"))) {
    plat::delete_file(temp);
    return ConfigOutcome::kFailed;
  }
  return ConfigOutcome::kChanged;
}
