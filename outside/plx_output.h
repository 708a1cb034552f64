// Where plx puts a chart: the SVG copy it always leaves, and the printer a
// chart's printer id names.
//
// The copy: a new file chart-YYYYMMDD-HHMMSS.svg (-2, -3, ... when the
// name is taken) in the chart directory: the setting TLV4CHARTS, else
// $XDG_DATA_HOME/tlv4/charts, else ~/.local/share/tlv4/charts (made with
// mode 0700 when missing).
//
// A printer id other than 0 is found in the printer file (Tlv4PRNT.db in
// the data base directory: the setting TLV4BASEDIR, which tlv4-4 sets for
// plx, else TLV4BASE beside plx): the first printer definition in name
// order whose word at offset 65 holds the id in its bits 0..12. Bits 13..14
// of that word are the port number and bit 15 says COM rather than LPT, so
// a definition with only the id names LPT1. The port's setting
// (TLV4LPT1 .. TLV4COM3, as for every printer) then decides:
// - a program: it gets the chart as a PDF on its input (lp prints it); but
//   a port that prints through tlv4-pdf gets the PDF in tlv4-pdf's
//   directory (its argument, or the directory of the file it names);
// - a file ending in .pdf, .png or .svg: the chart in that form, replacing it;
// - a directory: a new chart-YYYYMMDD-HHMMSS.pdf in it;
// - another file (a print file such as LPT1.PRN): a new chart PDF in its
//   directory;
// - no setting for LPT1 and no lp: a new chart PDF in the chart directory.
// No definition with the id, or a port with no printer: there is no printer.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printer.h"

namespace plx {

std::string chart_directory();
// The chart directory, made when missing: 0, or the errno.
int make_chart_directory(std::string& directory);

// A new file `stem`-YYYYMMDD-HHMMSS`extension` in `directory` made from
// `bytes` (never replacing a file): 0 and its path, or the errno.
int write_new_file(const std::string& directory, const std::string& stem, const std::string& extension,
                   std::string_view bytes, std::string& path);
// `path` replaced by `bytes` as a whole (written beside it, then renamed):
// 0, or the errno.
int replace_file(const std::string& path, std::string_view bytes);

enum class Format { kPdf, kPng, kSvg };
struct Destination {
  enum Kind { kNone, kFile, kNewFileIn, kProgram } kind = kNone;
  Format format = Format::kPdf;
  std::string path;                  // kFile: the file; kNewFileIn: the directory
  std::vector<std::string> argv;     // kProgram
};

// The format a file name asks for (.pdf, .png, .svg, any case); false for
// any other name.
bool format_of(std::string_view path, Format& format);

// The port a port word names (bits 13..14 the number, bit 15 COM).
plat::Port port_of_word(int port_word);

// A port's printer as a chart's destination (the rules above); `fallback`
// is the directory for LPT1 with neither a setting nor lp.
Destination destination_of_port(int port_word, const std::string& fallback);

// The port word of the first definition with that id in the printer file
// of `base_dir`: 0 and the word, 1 when there is none, or a record-manager
// status (the file cannot be read).
int find_printer_port(int printer_id, const std::string& base_dir, int& port_word);

// The data base directory plx reads the printer file from.
std::string printer_base_directory();

}  // namespace plx
