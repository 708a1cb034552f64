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
#include "tools/dictsource.h"

namespace {

namespace fs = std::filesystem;

// ---- Sources ---------------------------------------------------------------------

struct Table {
  std::string name;
  int record_length = 0;
  int file_number = -1;
};

// The shipped part of the sources: one column record per occurrence.
struct Sources {
  std::vector<DictColumn> columns;     // in source order
  std::vector<Table> tables;           // in order of first appearance
  std::vector<SourceKey> keys;
  std::string text;                    // all sources, for the stamp
};

std::string trimmed(std::string_view s) { return trim(s, 3); }

int file_number_of(const std::string& name) {
  for (int n = 1; n < kFileCount; ++n)
    if (name == kFileNames[n]) return n;
  return -1;
}

int read_sources(const std::string& directory, Sources& src, std::string& error) {
  DictSources all;
  if (read_dict_sources(directory, all, error) != 0) return 1;
  src.text = all.text;
  for (const SourceTable& t : all.tables)
    if (t.shipped) src.tables.push_back({t.name, t.record_length, file_number_of(t.name)});
  for (const SourceColumn& c : all.columns) {
    if (!find_source_table(all, c.table)->shipped) continue;
    for (int occurrence = c.first; occurrence <= c.last; ++occurrence) {
      int at = c.offset < 0 ? -1 : c.offset + (occurrence - c.first) * c.stride;
      DictColumn column;
      if (make_dict_column(column, c.table, c.name, occurrence, c.attribute, c.width, at,
                           display_for(c.display, occurrence), c.format, c.computed) != 0) {
        error = c.where + ": a text is longer than its field (column 18, display name 19, format 18, "
                          "computed 17 characters)";
        return 1;
      }
      src.columns.push_back(column);
    }
  }
  for (const SourceKey& k : all.keys)
    if (find_source_table(all, k.table)->shipped) src.keys.push_back(k);
  return 0;
}

// ---- Writing through the engine in this process ------------------------------------------

struct Seg {
  int position, length, flags, type;
};

int create_plain(const std::string& path, int record_length, int page_size, const std::vector<Seg>& segs,
                 int keys) {
  std::vector<uint8_t> d(16 + 16 * segs.size(), 0);
  put_u16(&d[0], uint32_t(record_length));
  put_u16(&d[2], uint32_t(page_size));
  put_u16(&d[4], uint32_t(keys));
  for (size_t i = 0; i < segs.size(); ++i) {
    size_t at = 16 + 16 * i;
    put_u16(&d[at], uint32_t(segs[i].position));
    put_u16(&d[at + 2], uint32_t(segs[i].length));
    put_u16(&d[at + 4], uint32_t(segs[i].flags));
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


int build(const std::string& base, const std::string& definition, const Sources& src, std::string& error) {
  rm::Engine engine;
  use_engine_in_process(&engine);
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
    put_u16(&r[19], uint32_t(t.record_length));
    put_u16(&r[21], uint32_t(counts[t.name]));
    put_u16(&r[23], uint32_t(t.file_number));
    tables.push_back(r);
  }
  for (const SourceKey& k : src.keys)
    for (size_t i = 0; i < k.columns.size(); ++i) {
      std::vector<uint8_t> r(kIndexRecordLength, 0);
      put_text(r, 0, 19, k.table);
      put_u16(&r[19], uint32_t(k.number));
      put_u16(&r[21], uint32_t(int(i)));
      put_text(r, 23, 25, k.columns[i]);
      indexes.push_back(r);
    }
  if (insert_all(base + "/Tlv4DBCL.db", kDictRecordLength, columns, error) != 0) return 1;
  if (insert_all(base + "/Tlv4DBTB.db", kTableRecordLength, tables, error) != 0) return 1;
  if (insert_all(base + "/Tlv4DBIX.db", kIndexRecordLength, indexes, error) != 0) return 1;
  close_all_files();
  engine.close_all();
  use_engine_in_process(nullptr);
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
