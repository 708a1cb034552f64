// Help: the topic of the field or list under the cursor (F1) and the Help
// Index (Shift-F1), read from two record-manager files of the data base
// directory: Tlv4Dtl.dat (file 50) holds the topics reached with F1,
// Tlv4Ndx.dat (file 51) the index list (topic -1) and the topics it leads
// to (entry n shows topic n of the same file).
//
// Help record, 84 bytes, key 0 = topic and line (signed 16-bit each):
//   0  int16  topic number
//   2  int16  line: 0 for the header record, 1 upwards for the text lines
//   4  uint16 header record: the width of the text in characters
//   6  78     header: the number of text lines in decimal digits;
//             lines: the text of the line, zero-terminated (code page 437)
//
// Every help number written in code goes through HelpTopic(N) (lib/resnum.h).
// The sources of the two files are data/help/*.hlp (format in
// data/help/README.md), compiled by the tool helpc at build time
// (tools/helpfile.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/resnum.h"

struct KeyTable;   // lib/keys.h

// ---- The stored record ----------------------------------------------------
constexpr int kHelpRecordLength = 84;
constexpr int kHelpTopicOffset = 0;
constexpr int kHelpLineOffset = 2;
constexpr int kHelpWidthOffset = 4;
constexpr int kHelpTextOffset = 6;
constexpr int kHelpTextSize = 78;        // zero included
constexpr int kHelpIndexTopic = -1;      // the index list in Tlv4Ndx.dat

// File choice of show_help_topic.
constexpr int kHelpFromIndexFile = 1;    // Tlv4Ndx.dat
constexpr int kHelpFromTopicFile = 2;    // Tlv4Dtl.dat

// Window limits: a topic is at most this wide (the window then spans
// columns 0..78), and at most this many lines are shown without scrolling.
constexpr int kHelpMaxWidth = 72;
constexpr int kHelpMaxUnscrolled = 20;
// The Help Index list's width; an entry's title is at most one less.
constexpr int kHelpIndexWidth = 38;

// ---- Showing help -------------------------------------------------------------

// F1 (1083) shows topic help_number of Tlv4Dtl.dat; Shift-F1 (1108) the
// Help Index. The key table's labels are drawn again on the key line
// before and after (a null table leaves the key line alone). Returns 27.
int help_key(int key, int help_number, KeyTable* key_table);

// Shows a topic in a window of type 4 with the title " Help ": centred
// when it has 20 lines or fewer, otherwise on rows 1..23 with a scroll bar
// (Home, End, PgUp, PgDn, Up, Down and the mouse on the bar). Esc or a
// right click closes it. Message 604 when the file cannot be opened, 644
// when the topic has no header record.
void show_help_topic(int topic, int file_choice);

// The index list of Tlv4Ndx.dat in a pick window titled " Help Index ";
// Enter shows the chosen topic and comes back to the list, Esc closes it.
void help_index();

// Installs the calculator as the default Shift-F2 handler of every key
// table (lib/keys.h). F1 and Shift-F1 keep no handler: the forms engine and
// the lists answer them with help_key and their own help number. Done once
// when the program starts (also done by a static initializer of this file,
// so that any program that links help has it).
void install_help_keys();

// ---- The stored record ----------------------------------------------------
// One stored record, 84 bytes.
struct HelpRecord {
  uint8_t bytes[kHelpRecordLength] = {};
};
HelpRecord help_header_record(int topic, int width, int line_count);
HelpRecord help_line_record(int topic, int line, std::string_view text);
int16_t help_record_topic(const HelpRecord& record);
int16_t help_record_line(const HelpRecord& record);
int help_record_width(const HelpRecord& record);
std::string help_record_text(const HelpRecord& record);   // up to the zero
