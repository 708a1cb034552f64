// The help source compiler and the help-file writer (tools/helpfile.h).
#include "tools/helpfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "lib/recmgr.h"
#include "lib/record.h"
#include "lib/sourcefiles.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "recman/engine.h"
#include "recman/keys.h"

// ---- The source compiler ----------------------------------------------------------------

namespace {

// UTF-8 to code page 437; false (with the column) when a character has no code.
bool to_cp437(std::string_view text, std::string& out, int& bad_column) {
  // bad_column counts characters from 0, not bytes, so an accented letter before the bad one moves
  // it by one; the callers add 1 or 2 before printing it. On failure `out` keeps what was
  // converted up to that point.
  out.clear();
  int column = 0;
  while (!text.empty()) {
    size_t used = 0;
    char32_t ch = plat::decode_utf8(text, used);
    // A step that consumed nothing would leave the text unchanged and the loop endless, so the
    // whole remainder counts as used.
    if (used == 0) used = text.size();
    int code = plat::unicode_to_cp437(ch);
    // Code 0 is refused along with negative ones, so no zero byte gets into a title or text line.
    // U+FFFD is the Unicode replacement character and counts as unreadable input.
    if (code <= 0 || ch == 0xFFFD) {
      bad_column = column;
      return false;
    }
    out.push_back(char(code));
    text.remove_prefix(used);
    ++column;
  }
  return true;
}

// Carriage returns go too, because getline splits at the line feed and leaves them behind in files
// with CR LF line ends. The result is a view into the caller's text.
std::string_view trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return trim_right(s);
}

// Takes digits alone, so a sign or an inner blank fails. Six digits at most keep the value at
// 999999 or less, which cannot overflow an int. After a failure `value` may hold a partial number:
// "12a" leaves 12.
bool parse_number(std::string_view text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

constexpr int kIndexEntryMax = kHelpIndexWidth - 1;
// The line number is a signed 16-bit segment of the file's key (see help_file_spec) and text lines
// count from 1, so this is the largest number that fits.
constexpr int kMaxTopicLines = 32767;

// Closes a topic when the next "@" line or the end of the text is reached; a null topic means that
// none was open yet. Empty lines at the end are dropped first, so a topic made of bare "|" lines
// counts as having no text.
int finish_topic(HelpTopicSource* topic, std::string& error) {
  if (!topic) return 0;
  while (!topic->lines.empty() && topic->lines.back().empty()) topic->lines.pop_back();
  if (topic->lines.empty()) {
    error = source_place(topic->file, topic->line) + "topic " + std::to_string(topic->number) +
            " has no text";
    return 1;
  }
  return 0;
}

}  // namespace

// Keeps one topic open at a time: an "@" line closes the last one and opens the next, a "|" line
// adds to it. On failure `out` is cut back to its length on entry, so topics from earlier sources
// stay and none of this source's remain.
int parse_help_source(std::string_view text, const std::string& file_name,
                      std::vector<HelpTopicSource>& out, std::string& error) {
  std::istringstream in{std::string(text)};
  std::string raw;
  int line_number = 0;
  size_t first_new = out.size();
  // Points into `out`, whose push_back may move the elements; it is therefore set again after each
  // push_back and not used in between.
  HelpTopicSource* current = nullptr;
  auto fail = [&](const std::string& what) {
    error = source_place(file_name, line_number) + what;
    out.resize(first_new);
    return 1;
  };
  while (std::getline(in, raw)) {
    ++line_number;
    // Trimming before the tests means that a "|" line loses its blanks at the end and that a line
    // of blanks becomes empty. The view refers to `raw` and ends with this round of the loop; what
    // is kept is a converted copy.
    std::string_view line = trim_right(raw);
    // Tested before comments are skipped, so a tab is refused in a "#" line as well.
    if (line.find('\t') != std::string_view::npos) return fail("tab character (use blanks)");
    if (!line.empty() && line.front() == '#') continue;
    if (!line.empty() && line.front() == '@') {
      // finish_topic has already set an error that names the place where the topic began, so
      // `fail`, which would put the current line there, is not used.
      if (finish_topic(current, error) != 0) {
        out.resize(first_new);
        return 1;
      }
      // "@topic 12  Opening files" has its first blank at 6, which gives the kind "topic" and the
      // rest "12  Opening files"; the blank at 2 in the rest splits off "12", and trimming leaves
      // the title "Opening files".
      size_t space = line.find(' ');
      std::string_view kind = line.substr(1, space == std::string_view::npos ? line.npos : space - 1);
      std::string_view rest = space == std::string_view::npos ? "" : trim(line.substr(space));
      size_t end = rest.find(' ');
      std::string_view number_text = rest.substr(0, end);
      std::string_view title = end == std::string_view::npos ? "" : trim(rest.substr(end));
      HelpTopicSource topic;
      if (kind == "topic") topic.file_choice = kHelpFromTopicFile;
      else if (kind == "index") topic.file_choice = kHelpFromIndexFile;
      else return fail("unknown block \"@" + std::string(kind) + "\" (use @topic or @index)");
      // parse_number lets through up to 999999, so the upper bound is checked here: the topic is a
      // signed 16-bit key segment. Numbers below 1 stay free for the index list, which is stored
      // under topic -1.
      if (!parse_number(number_text, topic.number) || topic.number < 1 || topic.number > 32767)
        return fail("topic number must be 1..32767");
      int bad = 0;
      if (title.empty()) return fail("topic " + std::to_string(topic.number) + " needs a title");
      if (!to_cp437(title, topic.title, bad))
        return fail("title: character " + std::to_string(bad + 1) + " has no code page 437 form");
      // Measured after conversion, when each character is one byte; the UTF-8 length would count
      // accented letters twice.
      if (topic.file_choice == kHelpFromIndexFile && int(topic.title.size()) > kIndexEntryMax)
        return fail("index title longer than " + std::to_string(kIndexEntryMax) + " characters");
      topic.file = file_name;
      topic.line = line_number;
      out.push_back(std::move(topic));
      current = &out.back();
      continue;
    }
    if (!line.empty() && line.front() == '|') {
      if (!current) return fail("text line outside a topic");
      std::string converted;
      int bad = 0;
      // The column counts from 0 behind the bar, so adding 2 gives the position in the source
      // line: in "|aX" with a bad X the column is 1 and the message says 3.
      if (!to_cp437(line.substr(1), converted, bad))
        return fail("character " + std::to_string(bad + 2) + " has no code page 437 form");
      if (int(converted.size()) > kHelpMaxWidth)
        return fail("line longer than " + std::to_string(kHelpMaxWidth) + " characters");
      if (int(current->lines.size()) >= kMaxTopicLines) return fail("topic has too many lines");
      current->lines.push_back(std::move(converted));
      continue;
    }
    // Blank lines between blocks are let through but add nothing to the topic; an empty line of
    // text needs a bare "|".
    if (!trim(line).empty())
      return fail("text lines begin with \"|\", comments with \"#\"");
  }
  // No "@" line follows the last topic, so it is closed here. A source without topics passes and
  // adds nothing.
  if (finish_topic(current, error) != 0) {
    out.resize(first_new);
    return 1;
  }
  return 0;
}

int parse_help_directory(const std::string& host_directory, std::vector<HelpTopicSource>& out,
                         std::string& error) {
  out.clear();
  int status = for_each_source_file(
      host_directory, "*.hlp", "help sources", error,
      [&](const std::string& name, const std::string&, const std::string& text) {
        return parse_help_source(text, name, out, error);
      });
  if (status != 0) return 1;
  // The key pairs the file with the number, so "@topic 5" and "@index 5" can both exist. The
  // pointers into `out` stay good because nothing is added to it from here on.
  std::map<std::pair<int, int>, const HelpTopicSource*> seen;
  std::set<int> entries;
  for (const HelpTopicSource& t : out) {
    auto [it, fresh] = seen.emplace(std::make_pair(t.file_choice, t.number), &t);
    if (!fresh) {
      error = source_place(t.file, t.line) + (t.file_choice == kHelpFromIndexFile ? "index " : "topic ") +
              std::to_string(t.number) + " is already defined at " + it->second->file + ":" +
              std::to_string(it->second->line);
      return 1;
    }
    if (t.file_choice == kHelpFromIndexFile) entries.insert(t.number);
  }
  // The set runs in ascending order, so the first mismatch is the lowest missing number: entries
  // 1, 2 and 4 stop at 4 with 3 expected. A set without index entries passes.
  int expected = 1;
  for (int n : entries) {
    if (n != expected) {
      error = "index entries must be numbered 1.." + std::to_string(entries.size()) +
              " without gaps: entry " + std::to_string(expected) + " is missing";
      return 1;
    }
    ++expected;
  }
  return 0;
}

// Sorting by number puts the records in key order whatever source each topic came from: the index
// list under -1 first, then each topic's header followed by its lines from 1 up.
std::vector<HelpRecord> help_file_records(const std::vector<HelpTopicSource>& topics,
                                          int file_choice) {
  std::vector<const HelpTopicSource*> chosen;
  for (const HelpTopicSource& t : topics)
    if (t.file_choice == file_choice) chosen.push_back(&t);
  std::sort(chosen.begin(), chosen.end(),
            [](const HelpTopicSource* a, const HelpTopicSource* b) { return a->number < b->number; });
  std::vector<HelpRecord> records;
  // The line number in the list equals the entry's number, because parse_help_directory has made
  // sure that entries run from 1 without gaps.
  if (file_choice == kHelpFromIndexFile && !chosen.empty()) {
    int width = 1;
    for (const HelpTopicSource* t : chosen) width = std::max(width, int(t->title.size()));
    records.push_back(help_header_record(kHelpIndexTopic, width, int(chosen.size())));
    int line = 0;
    for (const HelpTopicSource* t : chosen)
      records.push_back(help_line_record(kHelpIndexTopic, ++line, t->title));
  }
  for (const HelpTopicSource* t : chosen) {
    int width = 1;
    for (const std::string& l : t->lines) width = std::max(width, int(l.size()));
    records.push_back(help_header_record(t->number, width, int(t->lines.size())));
    int line = 0;
    for (const std::string& l : t->lines) records.push_back(help_line_record(t->number, ++line, l));
  }
  return records;
}

// ---- Writing through the engine -------------------------------------------------------------

namespace {

constexpr int kClient = 1;

// The buffers of one open file. Calls from Open to Close must share the same position block, so
// one object serves one file, and the engine has to outlive it.
struct EngineFile {
  rm::Engine& engine;
  uint8_t pos[kPositionBlockSize] = {};
  uint8_t key[kKeyBufferLength] = {};
  uint8_t data[1024] = {};

  int call(int op, int key_num, uint16_t length) {
    rm::Call c;
    c.op = int16_t(op);
    c.key_num = int8_t(key_num);
    c.pos_block = pos;
    c.key = key;
    c.data = data;
    c.capacity = sizeof data;
    c.data_len = length;
    int status = engine.call(kClient, c);
    last_length = c.data_len;
    return status;
  }
  // Copying stops one byte short of the buffer, so the zero fill ends the text.
  void set_key_text(const std::string& text) {
    std::memset(key, 0, sizeof key);
    std::memcpy(key, text.data(), std::min(text.size(), sizeof key - 1));
  }
  int last_length = 0;
};

// The Create data: record length 84, page 1024, one key of two signed
// 16-bit integer segments (topic, line).
uint16_t help_file_spec(uint8_t* d) {
  // 48 bytes are 16 for the file and 16 for each key segment. Segment positions count from 1: the
  // topic is at 1 and the line at 3, two bytes each. The segmented flag on the first one joins the
  // second to the same key, which is why the key count is 1.
  std::memset(d, 0, 48);
  put_i16(d + 0, kHelpRecordLength);
  put_i16(d + 2, 1024);
  put_i16(d + 4, 1);
  uint8_t* s = d + 16;
  put_i16(s + 0, 1);
  put_i16(s + 2, 2);
  put_i16(s + 4, rm::kKeySegmented | rm::kKeyExtendedType);
  s[10] = rm::kTypeInteger;
  s = d + 32;
  put_i16(s + 0, 3);
  put_i16(s + 2, 2);
  put_i16(s + 4, rm::kKeyExtendedType);
  s[10] = rm::kTypeInteger;
  return 48;
}

std::string status_text(const char* what, int status) {
  return std::string(what) + " failed with record-manager status " + std::to_string(status);
}

}  // namespace

int write_help_file(const std::string& host_path, const std::vector<HelpRecord>& records,
                    std::string& error) {
  const std::string& path = host_path;
  std::string temporary = path + ".new";
  if (plat::file_exists(temporary)) plat::delete_file(temporary);
  rm::Engine engine;
  EngineFile file{engine};
  file.set_key_text(temporary);
  int status = file.call(kOpCreate, 0, help_file_spec(file.data));
  if (status != 0) {
    error = path + ": " + status_text("Create", status);
    return 1;
  }
  // Create was handed the same key buffer, so the path is put there afresh for Open.
  file.set_key_text(temporary);
  status = file.call(kOpOpen, 0, 0);
  if (status != 0) {
    error = path + ": " + status_text("Open", status);
    plat::delete_file(temporary);
    return 1;
  }
  for (const HelpRecord& r : records) {
    std::memcpy(file.data, r.bytes, kHelpRecordLength);
    std::memset(file.key, 0, sizeof file.key);
    status = file.call(kOpInsert, 0, kHelpRecordLength);
    if (status != 0) {
      error = path + ": topic " + std::to_string(help_record_topic(r)) + " line " +
              std::to_string(help_record_line(r)) + ": " + status_text("Insert", status);
      // Leaves the loop instead of the function, so that the file is still closed before the
      // temporary is deleted.
      break;
    }
  }
  int closed = file.call(kOpClose, 0, 0);
  engine.close_all();
  // A failed Close counts as a failed run, but it does not replace the message of an earlier
  // Insert error.
  if (status == 0 && closed != 0) {
    error = path + ": " + status_text("Close", closed);
    status = closed;
  }
  if (status == 0) {
    // Reached when every insert and the Close succeeded, so an incomplete file does not take the
    // target's place.
    int dos = replace_host_file(temporary, path);
    if (dos != 0) {
      error = path + ": cannot replace the file (DOS error " + std::to_string(dos) + ")";
      status = 1;
    }
  }
  if (status != 0) {
    plat::delete_file(temporary);
    return 1;
  }
  return 0;
}

int read_help_file(const std::string& host_path, std::vector<HelpRecord>& records,
                   std::string& error) {
  records.clear();
  const std::string& path = host_path;
  rm::Engine engine;
  EngineFile file{engine};
  file.set_key_text(path);
  int status = file.call(kOpOpen, -2, 0);
  if (status != 0) {
    error = path + ": " + status_text("Open", status);
    return 1;
  }
  status = file.call(kOpGetFirst, 0, kHelpRecordLength);
  while (status == 0) {
    HelpRecord r;
    std::memcpy(r.bytes, file.data, kHelpRecordLength);
    records.push_back(r);
    status = file.call(kOpGetNext, 0, kHelpRecordLength);
  }
  file.call(kOpClose, 0, 0);
  engine.close_all();
  // The loop ends on any status but 0, and end of file is the one that means all records were
  // read. After another status `records` holds those read so far.
  if (status != kStatusEndOfFile) {
    error = path + ": " + status_text("Get", status);
    return 1;
  }
  return 0;
}
