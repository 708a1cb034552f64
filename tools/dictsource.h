// The sources of the data dictionary (data/dictionary/*.dict, format in
// data/dictionary/README.md), as the two tools that read them see them:
// mkdict builds the dictionary files of the data base directory from the
// shipped tables (@table), mkrecords the C++ record accessors from every
// table and record layout (@table and @record).
#pragma once
#include <string>
#include <vector>

#include "lib/record.h"

struct SourceTable {
  std::string name;         // @table: the file name ("Tlv4Acct.db"); @record: the layout's name
  std::string file;         // the data file ("Tlv4Gnrl.db" for a General file kind)
  int record_length = 0;
  bool shipped = true;      // @table: in the dictionary; @record: accessors only
  Pad pad = Pad::kBlanks;   // how its text fields are filled
};

// One column line; an array column (occurrences first..last) stays one line.
struct SourceColumn {
  std::string table;        // SourceTable::name
  std::string name;
  int first = 0, last = 0;  // occurrences
  int width = 0;
  int offset = 0;           // -1: computed
  int stride = 0;           // between occurrences
  std::string format, display, computed;
  int attribute = 0;
  std::string where;        // "file:line", for messages
};

struct SourceKey {
  std::string table;
  int number = 0;
  std::vector<std::string> columns;   // "name" or "name[occurrence]"
};

struct DictSources {
  std::vector<SourceColumn> columns;  // in source order
  std::vector<SourceTable> tables;    // in order of first appearance
  std::vector<SourceKey> keys;
  std::string text;                   // all sources, for a stamp
};

// Reads every *.dict file of the directory in name order and checks them:
// the syntax, columns that fit their records, numeric formats of a stored
// width, no column defined twice, keys of known columns. 0, or 1 with
// `error` set ("file:line: what").
int read_dict_sources(const std::string& directory, DictSources& sources, std::string& error);

const SourceTable* find_source_table(const DictSources& sources, const std::string& name);
// The display name of one occurrence: {n} is occurrence + 1, {i} the occurrence.
std::string display_for(std::string name, int occurrence);
