// mkhandlers: writes the module programs' table of entry handlers
// (generated/entry_handlers.cpp) from the registry of menu entries
// (lib/menu_entries.cpp), which names each entry's handler:
//
//   mkhandlers --out <file>
//
// The table declares each named function (`int name()`, at namespace
// scope) and defines entry_handler (lib/menu_entries.h). Entries of the
// module programs (TLV4-1, TLV4-4) must name a handler; the other entries
// must name none. The file is written only when its text changes.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "lib/menu_entries.h"

namespace {

bool is_identifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

int collect(std::set<std::string>& names, std::string& error) {
  for (int t = 1; t <= kMenuTableCount; ++t)
    for (const MenuLine& e : menu_table_lines(t)) {
      if (!e.is_entry()) continue;
      std::string where = "table " + std::to_string(t) + " entry " + std::to_string(e.value) + " (" +
                          e.text + ")";
      bool runs_ours = e.program == kTlv41 || e.program == kTlv44;
      if (runs_ours != (e.handler != nullptr)) {
        error = where + (runs_ours ? " names no handler" : " is not run by a program of ours but names a handler");
        return 1;
      }
      if (!e.handler) continue;
      if (!is_identifier(e.handler)) {
        error = where + ": \"" + e.handler + "\" is not a function name";
        return 1;
      }
      names.insert(e.handler);
    }
  return 0;
}

std::string table_text(const std::set<std::string>& names) {
  std::ostringstream o;
  o << "// The module programs' entry handlers, written by mkhandlers\n"
       "// (tools/main_mkhandlers.cpp) from lib/menu_entries.cpp: do not edit.\n"
       "#include <cstring>\n\n"
       "#include \"lib/menu_entries.h\"\n\n";
  for (const std::string& n : names) o << "int " << n << "();\n";
  o << "\nnamespace {\n\nstruct NamedHandler {\n  const char* name;\n  EntryHandler handler;\n};\n\n"
       "constexpr NamedHandler kHandlers[] = {\n";
  for (const std::string& n : names) o << "    {\"" << n << "\", &" << n << "},\n";
  o << "};\n\n}  // namespace\n\n"
       "EntryHandler entry_handler(const MenuLine& entry) {\n"
       "  if (!entry.handler) return nullptr;\n"
       "  for (const NamedHandler& h : kHandlers)\n"
       "    if (std::strcmp(h.name, entry.handler) == 0) return h.handler;\n"
       "  return nullptr;\n"
       "}\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--out") != 0) {
    std::fprintf(stderr, "usage: mkhandlers --out <file>\n");
    return 2;
  }
  std::string out = argv[2];
  std::set<std::string> names;
  std::string error;
  if (collect(names, error) != 0) {
    std::fprintf(stderr, "mkhandlers: lib/menu_entries.cpp: %s\n", error.c_str());
    return 1;
  }
  std::string text = table_text(names);
  std::ifstream old_in(out, std::ios::binary);
  std::stringstream old;
  old << old_in.rdbuf();
  if (old.str() == text) return 0;
  std::ofstream o(out + "~", std::ios::binary);
  o << text;
  o.close();
  if (!o || std::rename((out + "~").c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "mkhandlers: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
