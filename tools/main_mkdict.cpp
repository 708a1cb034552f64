// mkdict: builds the data dictionary of the data base directory from its
// text sources (data/dictionary/*.dict, format in data/dictionary/README.md):
// Tlv4DBCL.db (one column record per column), Tlv4DBTB.db (one record per
// table) and Tlv4DBIX.db (one record per key segment).
//
//   mkdict --out <base directory> [--definition <Tlv4File.dat>] [--stamp <file>] <source directory>
//   mkdict --check <source directory>
//
// The files are written through the record manager's engine in this
// process, created afresh on every run, so that the column records get the
// positions 1, 2, 3, ... in the order of the sources: report definitions
// keep those positions, and appending to the sources never moves them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/dictionary.h"
#include "lib/format.h"
#include "lib/recmgr.h"
#include "recman/engine.h"

namespace {

namespace fs = std::filesystem;

// ---- Sources ---------------------------------------------------------------------

struct Table {
  std::string name;
  int record_length = 0;
  int file_number = -1;
};

struct KeyDef {
  std::string table;
  int number = 0;
  std::vector<std::string> columns;   // "name" or "name[occurrence]"
};

struct Sources {
  std::vector<DictColumn> columns;     // in source order
  std::vector<Table> tables;           // in order of first appearance
  std::vector<KeyDef> keys;
  std::string text;                    // all sources, for the stamp
};

std::string trimmed(std::string_view s) { return trim(s, 3); }

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, sep)) out.push_back(trimmed(part));
  if (!line.empty() && line.back() == sep) out.emplace_back();
  return out;
}

bool to_int(const std::string& s, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end) return false;
  out = int(v);
  return true;
}

Table* find_table(Sources& src, const std::string& name) {
  for (Table& t : src.tables)
    if (t.name == name) return &t;
  return nullptr;
}

int file_number_of(const std::string& name) {
  for (int n = 1; n < kFileCount; ++n)
    if (name == kFileNames[n]) return n;
  return -1;
}

// Replaces {n} by occurrence + 1 and {i} by the occurrence.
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

struct Parser {
  Sources& src;
  std::string file;
  int line_number = 0;
  std::string error;
  Table* current = nullptr;

  bool fail(const std::string& what) {
    error = file + ":" + std::to_string(line_number) + ": " + what;
    return false;
  }

  bool table_line(const std::vector<std::string>& words) {
    if (words.size() != 3) return fail("write: @table <file name> <record length>");
    int length = 0;
    if (!to_int(words[2], length) || length <= 0 || length > 4096)
      return fail("bad record length \"" + words[2] + "\"");
    if (words[1].size() > 18) return fail("table name longer than 18 characters");
    Table* t = find_table(src, words[1]);
    if (t && t->record_length != length)
      return fail(words[1] + " was given the record length " + std::to_string(t->record_length) + " before");
    if (!t) {
      src.tables.push_back({words[1], length, file_number_of(words[1])});
      t = &src.tables.back();
    }
    current = t;
    return true;
  }

  bool key_line(const std::vector<std::string>& words) {
    if (words.size() < 4) return fail("write: @key <file name> <key number> <column>...");
    KeyDef k;
    k.table = words[1];
    if (!find_table(src, k.table)) return fail("@key for a table not yet given by @table");
    if (!to_int(words[2], k.number) || k.number < 0 || k.number > 23) return fail("bad key number");
    k.columns.assign(words.begin() + 3, words.end());
    src.keys.push_back(k);
    return true;
  }

  bool column_line(const std::string& line) {
    if (!current) return fail("a column before any @table line");
    std::vector<std::string> f = split(line, '|');
    if (f.size() < 6 || f.size() > 8)
      return fail("write: column | occurrence | width | offset | format | display name [| computed [| attribute]]");
    const std::string& name = f[0];
    int first = 0, last = 0;
    size_t dots = f[1].find("..");
    if (dots != std::string::npos) {
      if (!to_int(f[1].substr(0, dots), first) || !to_int(f[1].substr(dots + 2), last) || last < first)
        return fail("bad occurrence range \"" + f[1] + "\"");
    } else if (!to_int(f[1], first)) {
      return fail("bad occurrence \"" + f[1] + "\"");
    } else {
      last = first;
    }
    int width = 0, offset = 0, stride = 0;
    if (!to_int(f[2], width) || width <= 0) return fail("bad width \"" + f[2] + "\"");
    size_t plus = f[3].find('+');
    if (plus != std::string::npos) {
      if (!to_int(f[3].substr(0, plus), offset) || !to_int(f[3].substr(plus + 1), stride) || stride <= 0)
        return fail("bad offset \"" + f[3] + "\"");
    } else if (!to_int(f[3], offset)) {
      return fail("bad offset \"" + f[3] + "\"");
    }
    if (last > first && stride == 0) stride = width;
    const std::string& format = f[4];
    FieldFormat parsed;
    if (format.empty() || (format.find('%') != std::string::npos && parse_format(format, parsed) != 0))
      return fail("unreadable format \"" + format + "\"");
    if (format_is_numeric(format) && width != 1 && width != 2 && width != 4 && width != 8)
      return fail("a numeric format needs a width of 1, 2, 4 or 8");
    std::string computed = f.size() > 6 ? f[6] : "";
    int attribute = 0;
    if (f.size() > 7 && !to_int(f[7], attribute)) return fail("bad attribute \"" + f[7] + "\"");
    if (offset == -1 && computed.empty()) return fail("a column without storage needs a computed-field spec");
    for (int occurrence = first; occurrence <= last; ++occurrence) {
      int at = offset < 0 ? -1 : offset + (occurrence - first) * stride;
      if (at >= 0 && at + width > current->record_length)
        return fail(name + " does not fit in the record of " + std::to_string(current->record_length) + " bytes");
      DictColumn c;
      if (make_dict_column(c, current->name, name, occurrence, attribute, width, at,
                           display_for(f[5], occurrence), format, computed) != 0)
        return fail("a text is longer than its field (column 18, display name 19, format 18, computed 17 characters)");
      src.columns.push_back(c);
    }
    return true;
  }

  bool parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      ++line_number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find('\t') != std::string::npos) return fail("tabs are not allowed");
      std::string t = trimmed(line);
      if (t.empty() || t[0] == '#') continue;
      if (t[0] == '@') {
        std::istringstream words_in(t);
        std::vector<std::string> words;
        std::string w;
        while (words_in >> w) words.push_back(w);
        if (words[0] == "@table") {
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

std::string key_of(const DictColumn& c) {
  return std::string(c.caTable, 18) + std::string(c.caColumn, 18) + std::to_string(c.iOccurrence);
}

int check_sources(Sources& src, std::string& error) {
  std::set<std::string> seen;
  std::map<std::string, int> per_table;
  for (const DictColumn& c : src.columns) {
    if (!seen.insert(key_of(c)).second) {
      error = "column " + trimmed(c.caColumn) + "[" + std::to_string(c.iOccurrence) + "] of " +
              trimmed(c.caTable) + " is defined twice";
      return 1;
    }
    if (++per_table[trimmed(c.caTable)] > kFieldListSize) {
      error = trimmed(c.caTable) + " has more than " + std::to_string(kFieldListSize) + " columns";
      return 1;
    }
  }
  for (const KeyDef& k : src.keys)
    for (const std::string& column : k.columns) {
      std::string base = column;
      int occurrence = 0;
      size_t open = column.find('[');
      if (open != std::string::npos) {
        base = column.substr(0, open);
        occurrence = std::atoi(column.c_str() + open + 1);
      }
      DictColumn probe;
      make_dict_column(probe, k.table, base, occurrence, 0, 1, 0, "", "%1s", "");
      if (!seen.count(key_of(probe))) {
        error = "@key " + k.table + " " + std::to_string(k.number) + " names the unknown column " + column;
        return 1;
      }
    }
  return 0;
}

int read_sources(const std::string& directory, Sources& src, std::string& error) {
  std::vector<fs::path> files;
  std::error_code ec;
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

// ---- Writing through the engine in this process ------------------------------------------

rm::Engine* g_engine = nullptr;

int engine_call(int op, uint8_t* pos_block, void* data, uint16_t& data_len, void* key, int key_num) {
  static uint8_t none[8];
  rm::Call c;
  c.op = int16_t(op);
  c.key_num = int8_t(key_num);
  c.pos_block = pos_block;
  c.key = static_cast<uint8_t*>(key);
  c.data = data ? static_cast<uint8_t*>(data) : none;
  c.capacity = data ? data_len : 0;
  c.data_len = data_len;
  int status = g_engine->call(1, c);
  data_len = c.data_len;
  return status;
}

void put16(std::vector<uint8_t>& d, size_t at, int v) {
  d[at] = uint8_t(v & 0xFF);
  d[at + 1] = uint8_t((v >> 8) & 0xFF);
}

struct Seg {
  int position, length, flags, type;
};

int create_plain(const std::string& path, int record_length, int page_size, const std::vector<Seg>& segs,
                 int keys) {
  std::vector<uint8_t> d(16 + 16 * segs.size(), 0);
  put16(d, 0, record_length);
  put16(d, 2, page_size);
  put16(d, 4, keys);
  for (size_t i = 0; i < segs.size(); ++i) {
    size_t at = 16 + 16 * i;
    put16(d, at, segs[i].position);
    put16(d, at + 2, segs[i].length);
    put16(d, at + 4, segs[i].flags);
    d[at + 10] = uint8_t(segs[i].type);
  }
  uint8_t key[kKeyBufferLength] = {};
  std::memcpy(key, path.data(), std::min<size_t>(path.size(), kKeyBufferLength - 1));
  uint8_t pos[kPositionBlockSize] = {};
  uint16_t length = uint16_t(d.size());
  return record_manager_call(kOpCreate, pos, d.data(), length, key, 0);
}

void remove_file(const std::string& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, ec);
}

// Creates one of the three files afresh: from the definition file when it
// defines it, else from our own definition.
int create_fresh(const std::string& base, const char* name, const std::string& definition,
                 int record_length, const std::vector<Seg>& segs, int keys) {
  std::string path = base + "/" + name;
  remove_file(path);
  if (!definition.empty() && create_file_from_definition(base, name, definition) == 0) return 0;
  return create_plain(path, record_length, 1024, segs, keys);
}

constexpr int kTableRecordLength = 64;   // Tlv4DBTB.db
constexpr int kIndexRecordLength = 64;   // Tlv4DBIX.db

int insert_all(const std::string& path, int length, const std::vector<std::vector<uint8_t>>& records,
               std::string& error) {
  int handle = 0;
  int status = open_file(handle, path, length, kOpenNormal, 0);
  if (status != 0) {
    error = path + ": open answered status " + std::to_string(status);
    return 1;
  }
  // The definition file may give a record longer than ours: pad to it.
  int stored = std::max(length, record_length(handle));
  for (const auto& r : records) {
    std::vector<uint8_t> data(r);
    data.resize(std::max(data.size(), size_t(stored)), 0);
    uint8_t key[kKeyBufferLength] = {};
    status = write_record(int(data.size()), data.data(), key, handle, kOpInsert);
    if (status != 0) {
      error = path + ": insert of " + std::to_string(data.size()) + " bytes (record length " +
              std::to_string(record_length(handle)) + ") answered status " + std::to_string(status);
      close_file(handle);
      return 1;
    }
  }
  close_file(handle);
  return 0;
}

void put_text(std::vector<uint8_t>& r, size_t at, size_t width, const std::string& text) {
  size_t n = std::min(text.size(), width - 1);
  std::memcpy(&r[at], text.data(), n);
  std::memset(&r[at + n], ' ', width - 1 - n);
  r[at + width - 1] = 0;
}

int build(const std::string& base, const std::string& definition, const Sources& src, std::string& error) {
  rm::Engine engine;
  g_engine = &engine;
  set_record_manager_call_for_tests(engine_call);
  start_record_manager(kScratchSize, base, base);

  // Column dictionary: key 0 table, column, occurrence (an integer).
  std::vector<Seg> dbcl = {{1, 19, kKeySegmented, 0}, {20, 19, kKeySegmented, 0},
                           {39, 2, kKeyExtendedType, 1}};
  // Tables: key 0 the name.
  std::vector<Seg> dbtb = {{1, 19, 0, 0}};
  // Key segments: key 0 table, key number, segment number.
  std::vector<Seg> dbix = {{1, 19, kKeySegmented, 0}, {20, 2, kKeySegmented | kKeyExtendedType, 1},
                           {22, 2, kKeyExtendedType, 1}};
  struct Out {
    const char* name;
    int length;
    const std::vector<Seg>* segs;
  } outs[] = {{"Tlv4DBCL.db", kDictRecordLength, &dbcl},
              {"Tlv4DBTB.db", kTableRecordLength, &dbtb},
              {"Tlv4DBIX.db", kIndexRecordLength, &dbix}};
  for (const Out& o : outs) {
    int status = create_fresh(base, o.name, definition, o.length, *o.segs, 1);
    if (status != 0) {
      error = std::string(o.name) + ": create answered status " + std::to_string(status);
      return 1;
    }
  }

  std::vector<std::vector<uint8_t>> columns, tables, indexes;
  std::map<std::string, int> counts;
  for (const DictColumn& c : src.columns) {
    std::vector<uint8_t> r(kDictRecordLength);
    encode_dict_column(c, r);
    columns.push_back(r);
    ++counts[trimmed(c.caTable)];
  }
  for (const Table& t : src.tables) {
    std::vector<uint8_t> r(kTableRecordLength, 0);
    put_text(r, 0, 19, t.name);
    put16(r, 19, t.record_length);
    put16(r, 21, counts[t.name]);
    put16(r, 23, t.file_number);
    tables.push_back(r);
  }
  for (const KeyDef& k : src.keys)
    for (size_t i = 0; i < k.columns.size(); ++i) {
      std::vector<uint8_t> r(kIndexRecordLength, 0);
      put_text(r, 0, 19, k.table);
      put16(r, 19, k.number);
      put16(r, 21, int(i));
      put_text(r, 23, 25, k.columns[i]);
      indexes.push_back(r);
    }
  if (insert_all(base + "/Tlv4DBCL.db", kDictRecordLength, columns, error) != 0) return 1;
  if (insert_all(base + "/Tlv4DBTB.db", kTableRecordLength, tables, error) != 0) return 1;
  if (insert_all(base + "/Tlv4DBIX.db", kIndexRecordLength, indexes, error) != 0) return 1;
  close_all_files();
  engine.close_all();
  set_record_manager_call_for_tests(nullptr);
  g_engine = nullptr;
  return 0;
}

// The stamp: the sources' hash and the sizes and times of the three files,
// so that a build that changes nothing leaves the files alone.
std::string stamp_text(const std::string& base, const Sources& src) {
  std::string text = std::to_string(std::hash<std::string>{}(src.text));
  for (const char* name : {"Tlv4DBCL.db", "Tlv4DBTB.db", "Tlv4DBIX.db"}) {
    std::error_code ec;
    fs::path p = fs::path(base) / name;
    auto size = fs::file_size(p, ec);
    if (ec) return "";
    auto time = fs::last_write_time(p, ec);
    if (ec) return "";
    text += " " + std::to_string(size) + ":" + std::to_string(time.time_since_epoch().count());
  }
  return text;
}

int usage() {
  std::fprintf(stderr,
               "usage: mkdict --out <base directory> [--definition <Tlv4File.dat>] [--stamp <file>] <sources>\n"
               "       mkdict --check <sources>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, definition, stamp, sources;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--definition" && i + 1 < argc) definition = argv[++i];
    else if (a == "--stamp" && i + 1 < argc) stamp = argv[++i];
    else if (a == "--check") check = true;
    else if (!a.empty() && a[0] != '-' && sources.empty()) sources = a;
    else return usage();
  }
  if (sources.empty() || (out.empty() && !check)) return usage();
  Sources src;
  std::string error;
  if (read_sources(sources, src, error) != 0) {
    std::fprintf(stderr, "mkdict: %s\n", error.c_str());
    return 1;
  }
  if (check) {
    std::printf("mkdict: %zu columns of %zu tables\n", src.columns.size(), src.tables.size());
    return 0;
  }
  if (!definition.empty() && !fs::exists(definition)) definition.clear();
  if (!stamp.empty()) {
    std::ifstream in(stamp);
    std::string old;
    std::getline(in, old);
    std::string now = stamp_text(out, src);
    if (!now.empty() && old == now + (definition.empty() ? "" : " d")) return 0;
  }
  if (build(out, definition, src, error) != 0) {
    std::fprintf(stderr, "mkdict: %s\n", error.c_str());
    return 1;
  }
  if (!stamp.empty()) {
    std::ofstream o(stamp);
    o << stamp_text(out, src) << (definition.empty() ? "" : " d") << "\n";
  }
  std::printf("mkdict: %zu columns of %zu tables written to %s\n", src.columns.size(), src.tables.size(),
              out.c_str());
  return 0;
}
