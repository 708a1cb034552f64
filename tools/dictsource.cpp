/*
 * Reads a directory of .dict text files into one DictSources with tables, keys and columns, and
 * refuses input that does not fit together. read_dict_sources takes the files in name order and
 * gives each its own Parser, which sends every line to the handler for a table, key or column and
 * appends to the shared sources. A @table or @record line must come before the columns and keys
 * that belong to it. Once all files are in, check_sources looks for duplicates, tables that are
 * too wide and keys on unknown columns. The first error ends the work with a message and the
 * result 1, and what was read until then stays in the sources.
 */
#include "tools/dictsource.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "lib/format.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxColumnsPerTable = 100;   // the report generator's field list

std::string trimmed(std::string_view s) { return trim(s, 3); }

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, sep)) out.push_back(trimmed(part));
  // getline yields no empty part after a final separator, so it is added here: "a|b|" gives three
  // parts, the last one empty. The number of parts decides whether a column line is accepted.
  if (!line.empty() && line.back() == sep) out.emplace_back();
  return out;
}

bool to_int(const std::string& s, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // The whole string has to be a number: "12x" is refused and out keeps its old value.
  if (*end) return false;
  out = int(v);
  return true;
}

// The pointer leads into the vector and is valid only until the next table is added.
SourceTable* find_table(DictSources& src, const std::string& name) {
  for (SourceTable& t : src.tables)
    if (t.name == name) return &t;
  return nullptr;
}

// One Parser serves one file. The sources are shared, but current starts as null, so each file has
// to name a table before its first column, even one that an earlier file has already defined.
struct Parser {
  DictSources& src;
  std::string file;
  int line_number = 0;
  std::string error;
  SourceTable* current = nullptr;

  std::string where() const { return file + ":" + std::to_string(line_number); }

  // Returns false so that a handler can report an error and give up in one statement.
  bool fail(const std::string& what) {
    error = where() + ": " + what;
    return false;
  }

  // @table <file name> <length>, or @record <name> <length> <file name> [zero-padded]
  bool table_line(const std::vector<std::string>& words) {
    bool shipped = words[0] == "@table";
    if (shipped && words.size() != 3) return fail("write: @table <file name> <record length>");
    if (!shipped && (words.size() < 4 || words.size() > 5 ||
                     (words.size() == 5 && words[4] != "zero-padded")))
      return fail("write: @record <name> <record length> <file name> [zero-padded]");
    int length = 0;
    if (!to_int(words[2], length) || length <= 0 || length > 4096)
      return fail("bad record length \"" + words[2] + "\"");
    if (words[1].size() > 18) return fail("table name longer than 18 characters");
    SourceTable* t = find_table(src, words[1]);
    // A table may be named again to add more columns to it, in the same file or a later one,
    // provided that the length and the kind of line agree.
    if (t && t->record_length != length)
      return fail(words[1] + " was given the record length " + std::to_string(t->record_length) + " before");
    if (t && t->shipped != shipped) return fail(words[1] + " is both a @table and a @record");
    if (!t) {
      SourceTable table;
      table.name = words[1];
      table.file = shipped ? words[1] : words[3];
      table.record_length = length;
      table.shipped = shipped;
      table.pad = words.size() == 5 ? Pad::kZeros : Pad::kBlanks;
      src.tables.push_back(table);
      // push_back may move the tables, so the pointer is taken from the vector afterwards; current
      // is then set anew from it.
      t = &src.tables.back();
    }
    current = t;
    return true;
  }

  bool key_line(const std::vector<std::string>& words) {
    if (words.size() < 4) return fail("write: @key <file name> <key number> <column>...");
    SourceKey k;
    k.table = words[1];
    if (!find_table(src, k.table)) return fail("@key for a table not yet given by @table");
    if (!to_int(words[2], k.number) || k.number < 0 || k.number > 23) return fail("bad key number");
    // The column names are stored unchecked, because the columns may follow later. check_sources
    // looks them up at the end.
    k.columns.assign(words.begin() + 3, words.end());
    src.keys.push_back(k);
    return true;
  }

  bool column_line(const std::string& line) {
    if (!current) return fail("a column before any @table line");
    std::vector<std::string> f = split(line, '|');
    if (f.size() < 6 || f.size() > 8)
      return fail("write: column | occurrence | width | offset | format | display name [| computed [| attribute]]");
    SourceColumn c;
    c.table = current->name;
    c.name = f[0];
    // Kept for check_sources, which runs when the line counter is gone and still has to name the
    // place.
    c.where = where();
    // "0..11" means the occurrences 0 to 11, both included; a single number makes first and last
    // equal.
    size_t dots = f[1].find("..");
    if (dots != std::string::npos) {
      if (!to_int(f[1].substr(0, dots), c.first) || !to_int(f[1].substr(dots + 2), c.last) ||
          c.last < c.first)
        return fail("bad occurrence range \"" + f[1] + "\"");
    } else if (!to_int(f[1], c.first)) {
      return fail("bad occurrence \"" + f[1] + "\"");
    } else {
      c.last = c.first;
    }
    if (!to_int(f[2], c.width) || c.width <= 0) return fail("bad width \"" + f[2] + "\"");
    // "40+8" puts the first occurrence at offset 40 and each further one 8 bytes on. Without a
    // step, the occurrences lie side by side, one width apart.
    size_t plus = f[3].find('+');
    if (plus != std::string::npos) {
      if (!to_int(f[3].substr(0, plus), c.offset) || !to_int(f[3].substr(plus + 1), c.stride) ||
          c.stride <= 0)
        return fail("bad offset \"" + f[3] + "\"");
    } else if (!to_int(f[3], c.offset)) {
      return fail("bad offset \"" + f[3] + "\"");
    }
    if (c.last > c.first && c.stride == 0) c.stride = c.width;
    c.format = f[4];
    FieldFormat parsed;
    if (c.format.empty() ||
        (c.format.find('%') != std::string::npos && parse_format(c.format, parsed) != 0))
      return fail("unreadable format \"" + c.format + "\"");
    if (format_is_numeric(c.format) && c.width != 1 && c.width != 2 && c.width != 4 && c.width != 8)
      return fail("a numeric format needs a width of 1, 2, 4 or 8");
    c.display = f[5];
    c.computed = f.size() > 6 ? f[6] : "";
    if (f.size() > 7 && !to_int(f[7], c.attribute)) return fail("bad attribute \"" + f[7] + "\"");
    // Offset -1 marks a column that takes no room in the record, so its value has to come from the
    // computed-field spec.
    if (c.offset == -1 && c.computed.empty())
      return fail("a column without storage needs a computed-field spec");
    if (c.offset < -1) return fail("bad offset \"" + f[3] + "\"");
    // Tests the end of the last occurrence: for 0..11 with offset 40+8 and width 8 that is 40 + 11
    // * 8 + 8 = 136, so the record needs at least 136 bytes.
    if (c.offset >= 0 && c.offset + (c.last - c.first) * c.stride + c.width > current->record_length)
      return fail(c.name + " does not fit in the record of " + std::to_string(current->record_length) +
                  " bytes");
    src.columns.push_back(c);
    return true;
  }

  bool parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      ++line_number;
      // The files are read in binary mode, so a line ending of CR and LF leaves the CR here.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Tested before trimming and before comments are skipped, so a tab is refused there as well.
      if (line.find('\t') != std::string::npos) return fail("tabs are not allowed");
      std::string t = trimmed(line);
      if (t.empty() || t[0] == '#') continue;
      if (t[0] == '@') {
        std::istringstream words_in(t);
        std::vector<std::string> words;
        std::string w;
        while (words_in >> w) words.push_back(w);
        if (words[0] == "@table" || words[0] == "@record") {
          if (!table_line(words)) return false;
        } else if (words[0] == "@key") {
          if (!key_line(words)) return false;
        } else {
          return fail("unknown line " + words[0]);
        }
        continue;
      }
      if (!column_line(t)) return false;
    }
    return true;
  }
};

int check_sources(const DictSources& src, std::string& error) {
  std::set<std::string> seen;   // table, column, occurrence
  std::map<std::string, int> per_table;
  // A line break cannot occur in a name, since the input was split at line breaks. Joined with it,
  // table "ab" with column "c" stays distinct from "a" with "bc".
  auto id = [](const std::string& table, const std::string& column, int occurrence) {
    return table + "\n" + column + "\n" + std::to_string(occurrence);
  };
  for (const SourceColumn& c : src.columns) {
    for (int occurrence = c.first; occurrence <= c.last; ++occurrence)
      if (!seen.insert(id(c.table, c.name, occurrence)).second) {
        error = c.where + ": column " + c.name + "[" + std::to_string(occurrence) + "] of " +
                c.table + " is defined twice";
        return 1;
      }
    // Each occurrence counts as a column of its own, so 0..11 adds 12. The limit applies to @table
    // tables, not to @record ones.
    per_table[c.table] += c.last - c.first + 1;
    if (find_source_table(src, c.table)->shipped && per_table[c.table] > kMaxColumnsPerTable) {
      error = c.where + ": " + c.table + " has more than " + std::to_string(kMaxColumnsPerTable) +
              " columns";
      return 1;
    }
  }
  // Runs after the column loop, because it needs the complete set of names.
  for (const SourceKey& k : src.keys)
    for (const std::string& column : k.columns) {
      // "Amt[3]" is looked up as occurrence 3 of Amt and a plain "Amt" as occurrence 0; atoi stops
      // at the closing bracket.
      std::string base = column;
      int occurrence = 0;
      size_t open = column.find('[');
      if (open != std::string::npos) {
        base = column.substr(0, open);
        occurrence = std::atoi(column.c_str() + open + 1);
      }
      if (!seen.count(id(k.table, base, occurrence))) {
        error = "@key " + k.table + " " + std::to_string(k.number) + " names the unknown column " + column;
        return 1;
      }
    }
  return 0;
}

}  // namespace

const SourceTable* find_source_table(const DictSources& sources, const std::string& name) {
  for (const SourceTable& t : sources.tables)
    if (t.name == name) return &t;
  return nullptr;
}

// Fills in the placeholders of a display name: {n} counts from 1 and {i} from 0, so occurrence 2
// turns "Month {n}" into "Month 3" and "Month {i}" into "Month 2". The loop repeats until neither
// is left.
std::string display_for(std::string name, int occurrence) {
  for (;;) {
    size_t at = name.find("{n}");
    if (at != std::string::npos) {
      name.replace(at, 3, std::to_string(occurrence + 1));
      continue;
    }
    at = name.find("{i}");
    if (at == std::string::npos) break;
    name.replace(at, 3, std::to_string(occurrence));
  }
  return name;
}

int read_dict_sources(const std::string& directory, DictSources& src, std::string& error) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With ec passed in, a directory that cannot be opened gives an empty loop instead of an
  // exception, and the error is reported below.
  for (const auto& entry : fs::directory_iterator(directory, ec))
    if (entry.path().extension() == ".dict") files.push_back(entry.path());
  if (ec) {
    error = directory + ": " + ec.message();
    return 1;
  }
  if (files.empty()) {
    error = directory + ": no .dict files";
    return 1;
  }
  // The directory lists its entries in no fixed order. Sorting makes the order of tables and of
  // the collected text repeatable, and it decides which file may build on the tables of another.
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Parser p{src, path.filename().string(), 0, {}, nullptr};
    if (!p.parse(text.str())) {
      error = p.error;
      return 1;
    }
    src.text += path.filename().string() + "\n" + text.str();
  }
  return check_sources(src, error);
}
