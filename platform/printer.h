// Printers: the ports LPT1-LPT3 and COM1-COM3 and where their output goes.
//
// Each port maps to a setting, TLV4LPT1 ... TLV4LPT3, TLV4COM1 ... TLV4COM3:
// - a program with arguments that receives the output on its standard
//   input, split into words ("lp -d office"; double or single quotes group
//   a word) and started without a shell, its own output discarded; a value
//   beginning with "|" is always a program, otherwise the value is a program
//   when its first word names an executable (directly or along PATH);
// - otherwise, when it looks like a path (holds "/", "\", ":" or "."), a
//   file path (DOS or host form, resolved as dosfs.h does), to which each
//   print job is appended; anything else (a program that is not installed)
//   is no printer.
// LPT1 without a setting: "lp" when it is on PATH, otherwise the file
// LPT1.PRN in the directory given to the call (the company directory).
// Other ports without a setting have no printer: they are not ready.
// A port is ready when its sink can be opened (the file can be written or
// created, the program exists and can be run).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace plat {

enum class Port { kLpt1 = 0, kLpt2, kLpt3, kCom1, kCom2, kCom3 };
constexpr int kPortCount = 6;

// "LPT1".."COM3" (any case, an optional trailing ":") -> 0 and the port,
// 1 for any other name.
int port_from_name(std::string_view name, Port& port);
const char* port_name(Port port);

// Where a port's output goes, as the settings say.
struct PrinterTarget {
  enum Kind { kNone, kFile, kProgram } kind = kNone;
  std::string file;                  // host path, for kFile
  std::vector<std::string> argv;     // program and arguments, for kProgram
};
PrinterTarget printer_target(Port port, std::string_view default_dir);

// Splits a setting into words without a shell: blanks separate, quotes group.
std::vector<std::string> split_words(std::string_view text);

// True when the port's sink can be opened.
bool printer_ready(Port port, std::string_view default_dir);
// Interrupt 17h function 2 status byte of a parallel port: 0x90 (not busy,
// selected) when ready, 0x08 (I/O error) otherwise; bit 7 is "ready".
uint8_t printer_status(Port port, std::string_view default_dir);

// An open printer port. Closed (the program waited for) when it goes out
// of scope.
class PrinterSink {
 public:
  PrinterSink() = default;
  ~PrinterSink();
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  // 0, or 21 (not ready: no sink configured, the file cannot be opened,
  // the program cannot be started).
  int open(Port port, std::string_view default_dir);
  // 0, or 29 (write fault: the program ended early, the disk is full).
  int write(std::span<const uint8_t> bytes);
  int write(std::string_view text);
  // Flushes and closes; for a program, waits for it: 0 when it ended with
  // exit code 0, otherwise 29. 0 when nothing is open.
  int close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  pid_t child_ = -1;
  bool failed_ = false;
};

}  // namespace plat
