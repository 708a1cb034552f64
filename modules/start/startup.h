// Module start-up: what a module program (tlv4-1, tlv4-4) does before and
// after the handler of the chosen menu entry. It takes its settings over
// from the hand-over block, prepares the screen, the resource file and the
// record-manager layer, loads the company's passwords and checks the level
// the entry needs, runs the handler and writes its settings back.
//
// tlv4-1 also performs the first run (menu table number and command code
// -1 / -1): it finds the data base directory, the work station and the
// company, and fills the hand-over block for the shell.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "generated/records.h"
#include "lib/module.h"

// ---- Exit codes of the first run ------------------------------------------
constexpr int kFirstRunDone = 0;
constexpr int kFirstRunNoCompany = 10;   // the user declined to go on without company data
constexpr int kFirstRunGiveUp = 27;

// Handler results the start-up looks at.
constexpr int kResultCancelled = 29004;

// ---- Switches ---------------------------------------------------------------
// A switch is "/" or "-" anywhere in an argument followed by the switch
// name, compared in capitals. The arguments are searched from the last but
// one (the last is the hand-over address) back to the first; the first match
// wins. `args` is the whole command line (args[0] the program).

struct SwitchMatch {
  bool found = false;
  std::string value;   // as typed (case kept)
};

// Whether `name` is present in `text` (one argument or the TLV4 variable).
// The value: for "DB" and "FILES" the text after the name and one more
// character (normally ":") up to the next "/" or the end; for "ID" the
// text after the letters ID (and a ":" or "=" there) to the end, at most
// 14 characters.
SwitchMatch find_switch_in(std::string_view text, std::string_view name);
// The same over the arguments, searched as described above.
SwitchMatch find_switch(const std::vector<std::string>& args, std::string_view name);
// Arguments first, then the environment variable TLV4 (null or empty: none;
// for "ID" only its first 14 characters).
SwitchMatch find_switch_or_env(const std::vector<std::string>& args, std::string_view name,
                               const char* tlv4);

// The data base directory: "DB" in the arguments, then in TLV4, else the
// program directory followed by "\TLV4BASE".
std::string data_base_directory(const std::vector<std::string>& args, const char* tlv4,
                                std::string_view program_dir);

// ---- The programs -----------------------------------------------------------------
// The whole run of tlv4-1 and tlv4-4; the return value is the exit code.
int run_tlv4_1(int argc, char** argv);
int run_tlv4_4(int argc, char** argv);

// The first run of tlv4-1 on an open console with a mapped block; the exit
// code (0, 10 or 27). `company_opened` tells whether a company is open.
int first_run(const std::vector<std::string>& args, uint8_t* block, bool& company_opened);

// The dispatch of tlv4-1, from the entry's row in the registry of menu
// entries (lib/menu_entries.h): the required level of an entry (0: none)
// and whether a handler runs for it.
struct DispatchEntry {
  int level = 0;
  bool has_handler = false;
};
DispatchEntry dispatch_entry(int table, int command);
// Runs the handler of an entry; its result (29004 when cancelled).
int run_entry_handler(int table, int command);
// The handler of the entries whose screens are still to come (kToCome):
// message 1920, then 29004.
int screen_to_come();
// What a module run does for its entry: loads the passwords (not for a run
// let through the gate, table -1), checks the entry's level (none for File
// > Open; PassWords/Control with the level set to 0 first) and runs the
// handler.
// The handler's result, 0 when none ran.
int run_module_entry(int table, int command);

// ---- Station records ------------------------------------------------------------
// The layout is rec::Station (data/dictionary/records.dict); the key is the
// name, blank-padded to 14 characters.
constexpr int kStationRecordSize = int(rec::Station::kLength);
using StationBytes = rec::MutableBytes<rec::Station::kLength>;
using ConstStationBytes = rec::Bytes<rec::Station::kLength>;
constexpr const char* kSingleUser = "SINGLE-USER   ";

// Applies a station record: its colours unless `bw`, the 43-line mode when
// the adapter allows and the record asks for it, its printer settings; into
// the module and the block.
void apply_station_record(ConstStationBytes record, bool bw, uint8_t* block);
// A new station record with the current colours and display codes.
void new_station_record(StationBytes record, std::string_view name, bool colour_defaults);
