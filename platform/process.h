// Programs: running a child program and waiting for its exit code (DOS
// interrupt 21h function 4Bh), and the environment.
//
// A program is started from an argument vector, never through a shell.
// A DOS program name resolves to the host executable of that name in lower
// case without ".EXE" or ".COM": "TLV4-1.EXE" -> "tlv4-1", "C:\TLV4\PLX.EXE"
// -> "<C: root>/tlv4/plx" (directories resolved as dosfs.h resolves them).
// A bare name (no directory) is looked for in the program directory (the
// directory of the running executable), then along PATH.
#pragma once
#include <spawn.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The host executable a DOS program name or path names, or "" when no
// executable file of that name exists.
std::string resolve_program(std::string_view dos_program);

// The host file name of a DOS program name: lower case, without ".EXE" or
// ".COM" ("PKUNZIP.EXE" -> "pkunzip"); other names only in lower case.
std::string host_program_name(std::string_view dos_name);

// Makes a program file copied onto a drive one the host can start: it
// gets execute permission wherever it has read permission (DOS needs none,
// an .EXE is a program by its name). 0, 2, 3, 5, 15/21.
int mark_executable(std::string_view dos_path);

// Whether a file of that program name exists, executable or not (a file
// that exists but cannot be run is not "missing").
bool program_file_exists(std::string_view dos_program);

// Directory of the running executable (host path, no trailing "/").
std::string program_directory();

// The directories of PATH in order (a plain default when PATH is not set).
// Empty entries are left out: the working directory is never searched.
std::vector<std::string> path_directories();

// Runs `dos_program` with `args` (argv[1..]; argv[0] is the program's own
// path) and waits for it. Returns 0 and the child's exit code (0-255; a
// child ended by signal n gives 128 + n), or the DOS error that stops it
// from starting: 2 not found, 5 not executable, 8 no memory (no process
// could be made), 11 not an executable format. The child inherits the
// environment, the working directory and every descriptor not marked
// close-on-exec (shared blocks rely on that).
int run_program(std::string_view dos_program, std::span<const std::string> args,
                int& exit_code);
// The same, with the child's standard output and standard error going to
// `output` (their last 4096 bytes) instead of the terminal, for a program
// whose messages the caller shows in its own way.
int run_program_captured(std::string_view dos_program, std::span<const std::string> args,
                         int& exit_code, std::string& output);

// For the layer's own children (programs, printer commands): starts
// `path` with `argv` (ending in nullptr) and the descriptor actions
// `actions` (may be null), with no signal blocked and SIGPIPE at its
// default, and the environment `envp` (null: this process's). 0 and the
// child's id, or the errno of the failure.
int spawn_child(const char* path, char* const* argv,
                const posix_spawn_file_actions_t* actions, int& pid,
                char* const* envp = nullptr);
// Waits for a child to end: 0 and its wait status, or -1 when it is gone
// (someone ignores SIGCHLD).
int wait_child(int pid, int& status);

// A program that run_program started ends with the program that started
// it: the system gives it SIGTERM when that program ends. When that program
// has ended already (before this call), this one ends at once with exit
// code 1, writing nothing: the terminal it would touch is no longer its
// own. A program not started by run_program is left alone.
void end_with_parent();

// Ends the program that run_program is waiting for, if any: SIGTERM, and
// SIGKILL when it has not ended a moment later; returns once it has ended.
// Async-signal-safe, for a program's own handling of SIGTERM and SIGHUP.
void end_running_program();

// Called around every run_program, so that the console can hand the
// terminal to the child and take it back afterwards. nullptr clears.
void set_program_run_hooks(void (*before)(), void (*after)());

// The text of a DOS error as the system reports it ("File not found", ...).
const char* dos_error_text(int dos_error);

// Environment. get_env gives "" when the variable is not set.
std::string get_env(std::string_view name);
bool env_is_set(std::string_view name);
// Sets (or, with an empty value and `remove`, removes) a variable of this
// process; children started afterwards inherit it.
void set_env(std::string_view name, std::string_view value, bool remove = false);

}  // namespace plat
