// mkrecords: writes the record accessors (generated/records.h) from the
// data dictionary's sources and the definition file:
//
//   mkrecords --definition <Tlv4File.dat> --out <header> <source directory>
//
// Every table (@table) and record layout (@record) of data/dictionary/*.dict
// becomes a struct in namespace rec, named after its file without "Tlv4"
// and ".db" (Tlv4Cust.db: rec::Cust) or as the @record line names it, with
// its length, its file name, the byte array type of one record and one
// typed field (lib/record.h) per stored column. The record length in the
// definition file goes in beside it, and a static_assert holds the two
// together: a dictionary table and its file agree exactly, a General file
// kind is at least the file's fixed part.
//
// The header is written only when its text changes, so that a build that
// changes no source compiles nothing again.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lib/format.h"
#include "tools/dictsource.h"

namespace {

struct Definition {
  int record_length = 0;
  bool variable = false;   // file flag 1: records may be longer
};

// The definitions by name from the text of Tlv4File.dat: a marker word
// "#name" is followed by the record length, page size, keys, record
// count and file flags.
std::map<std::string, Definition> read_definitions(const std::string& text) {
  std::map<std::string, Definition> out;
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  for (size_t i = 0; i + 5 < words.size(); ++i) {
    if (words[i].size() < 2 || words[i][0] != '#') continue;
    Definition d;
    d.record_length = std::atoi(words[i + 1].c_str());
    d.variable = (std::strtol(words[i + 5].c_str(), nullptr, 0) & 1) != 0;
    out[words[i].substr(1)] = d;
  }
  return out;
}

bool is_identifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string struct_name(const SourceTable& t) {
  if (!t.shipped) return t.name;
  std::string n = t.name;
  if (n.rfind("Tlv4", 0) == 0) n.erase(0, 4);
  if (n.size() > 3 && n.compare(n.size() - 3, 3, ".db") == 0) n.erase(n.size() - 3);
  return n;
}

// The field type of a stored column (lib/record.h), from its format and width.
std::string field_type(const SourceColumn& c) {
  if (c.format == "raw") return "Block";
  if (format_is_numeric(c.format)) {
    FieldFormat f;
    parse_format(c.format, f);
    switch (c.width) {
      case 1: return "Byte";
      case 2: return f.is_signed ? "Short" : "UShort";
      case 4: return f.value_type == 'f' ? "Float" : "Long";
      default: return "Double";
    }
  }
  if (format_is_date(c.format) && c.width == 4) return "Date";
  if (c.width == 1) return "Byte";
  return "Text";
}

std::string field_value(const SourceColumn& c, const std::string& type, const SourceTable& t,
                        int offset) {
  std::string v = "{" + std::to_string(offset);
  if (type == "Text" || type == "Block") v += ", " + std::to_string(c.width);
  if (type == "Text" && t.pad == Pad::kZeros) v += ", Pad::kZeros";
  return v + "}";
}

int write_header(const DictSources& src, const std::map<std::string, Definition>& defs,
                 std::string& text, std::string& error) {
  std::ostringstream o;
  o << "// Record accessors, written by mkrecords (tools/main_mkrecords.cpp) from\n"
       "// data/dictionary/*.dict and data/Tlv4File.dat: do not edit. Fields by\n"
       "// name at the dictionary's offsets (lib/record.h); how to add a table:\n"
       "// data/dictionary/README.md.\n"
       "#pragma once\n"
       "#include \"lib/record.h\"\n\n"
       "namespace rec {\n";
  std::map<std::string, std::string> seen_structs;
  for (const SourceTable& t : src.tables) {
    std::string name = struct_name(t);
    if (!is_identifier(name)) {
      error = t.name + ": no C++ name can be made of it";
      return 1;
    }
    if (!seen_structs.emplace(name, t.name).second) {
      error = t.name + " and " + seen_structs[name] + " would both be rec::" + name;
      return 1;
    }
    auto def = defs.find(t.file);
    if (def == defs.end()) {
      error = t.name + ": the definition file does not define " + t.file;
      return 1;
    }
    o << "\n// " << (t.shipped ? t.name : t.name + " record of " + t.file) << ": " << t.record_length
      << " bytes.\nstruct " << name << " {\n"
      << "  static constexpr size_t kLength = " << t.record_length << ";\n"
      << "  static constexpr size_t kDefinedLength = " << def->second.record_length
      << ";   // Tlv4File.dat\n"
      << "  static constexpr const char* kFileName = \"" << t.file << "\";\n"
      << "  using Bytes = std::array<uint8_t, kLength>;\n";
    std::map<std::string, int> members;
    for (const SourceColumn& c : src.columns) {
      if (c.table != t.name || c.offset < 0) continue;
      if (!is_identifier(c.name) || ++members[c.name] > 1) {
        error = c.where + ": " + c.name + " cannot be a member of rec::" + name +
                " (not a C++ name, or given on two lines)";
        return 1;
      }
      std::string type = field_type(c);
      std::string field = type + "<kLength>";
      if (c.last > c.first) {
        o << "  static constexpr Repeated<" << field << ", " << (c.last - c.first + 1) << "> " << c.name
          << "{" << field_value(c, type, t, c.offset) << ", " << c.stride << "};\n";
      } else {
        o << "  static constexpr " << field << " " << c.name << field_value(c, type, t, c.offset)
          << ";\n";
      }
    }
    o << "};\n";
    if (t.shipped || !def->second.variable)
      o << "static_assert(" << name << "::kLength == " << name << "::kDefinedLength,\n"
        << "              \"" << t.name << ": the dictionary's record length is not the definition file's\");\n";
    else
      o << "static_assert(" << name << "::kLength >= " << name << "::kDefinedLength,\n"
        << "              \"" << t.name << ": shorter than the fixed part of " << t.file << "\");\n";
  }
  o << "\n}  // namespace rec\n";
  text = o.str();
  return 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int usage() {
  std::fprintf(stderr, "usage: mkrecords --definition <Tlv4File.dat> --out <header> <sources>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, definition, sources;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--definition" && i + 1 < argc) definition = argv[++i];
    else if (!a.empty() && a[0] != '-' && sources.empty()) sources = a;
    else return usage();
  }
  if (out.empty() || definition.empty() || sources.empty()) return usage();
  DictSources src;
  std::string error, text;
  if (read_dict_sources(sources, src, error) != 0 ||
      write_header(src, read_definitions(read_file(definition)), text, error) != 0) {
    std::fprintf(stderr, "mkrecords: %s\n", error.c_str());
    return 1;
  }
  if (read_file(out) == text) return 0;
  std::ofstream o(out + "~", std::ios::binary);
  o << text;
  o.close();
  if (!o || std::rename((out + "~").c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "mkrecords: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
