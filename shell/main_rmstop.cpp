// rmstop: unloads this work station's resident record manager (the one
// tl4 uses from this terminal, or the one TLV4RM names). Sends Stop when a
// server answers, does nothing otherwise; prints nothing and always ends
// with exit code 0.
//
//   rmstop --list   the user's resident record managers (socket, process,
//                   clients, shells, open files)
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "recman/rmcall.h"
#include "shell/residents.h"

namespace {

constexpr const char kUsage[] =
    "Usage: rmstop           stop this terminal's record manager (TLV4RM names another)\n"
    "       rmstop --list    list your resident record managers\n"
    "       rmstop --help    this text\n";

void stop_station() {
  uint8_t pos[rm::kPositionBlockSize] = {};
  uint8_t key[rm::kKeyBufferLength] = {};
  uint8_t data[16] = {};
  uint16_t len = sizeof data;
  if (rm::record_manager_call(rm::kOpVersion, pos, data, len, key, 0) == 0) {
    len = 0;
    rm::record_manager_call(rm::kOpStop, pos, data, len, key, 0);
  }
}

void list_record_managers() {
  std::string station;
  if (!rm::station_socket_path(station, false)) station.clear();
  std::string text = describe_record_managers(resident_record_managers(), station);
  std::fputs(text.c_str(), stdout);
  if (text.rfind("No ", 0) != 0) std::fputs("Stop one with: TLV4RM=<socket> rmstop\n", stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::string_view option = argv[1];
    if (option == "--list" && argc == 2) {
      list_record_managers();
      return 0;
    }
    if (option == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "rmstop: unknown argument %s\n%s", argv[1], kUsage);
    return 2;
  }
  stop_station();
  return 0;
}
