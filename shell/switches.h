// Record-manager start switches of the shell: the memory and buffer
// switches chosen by free memory and overridden from the command line, and
// the full argument list for starting the record manager.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct RmSwitches {
  std::string memory;   // "/M:40" .. "/M:64"
  std::string buffer;   // "/B:5" .. "/B:32"
};

// Free memory of 500000 bytes or more gives "/M:48" and "/B:16", less gives
// "/M:40" and "/B:5".
RmSwitches default_rm_switches(long free_bytes);

// Reads the "/M:" and "/B:" arguments (prefix compared without regard to
// case) from the first to the last; a later one overrides an earlier one.
// The value is a digit 1-9, followed by a second digit when there is one;
// anything after is dropped. Values outside 40-64 (memory) or 5-32
// (buffer) leave the switch as it was.
void apply_switch_args(RmSwitches& sw, std::span<const std::string> args);

// The transaction-file switch: "/T:" + the program directory without its
// drive + "\BTRIEVE.TRN".
std::string transaction_switch(std::string_view program_dir);

// The arguments the record manager is started with, in this order: memory
// switch, "/P:4096", transaction-file switch, buffer switch, "/F:100", "/E".
std::vector<std::string> rm_start_args(const RmSwitches& sw, std::string_view program_dir);
