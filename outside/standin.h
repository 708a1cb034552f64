// Stand-ins for programs that this installation does not include: the
// transaction modules, and the payroll sibling's program.
//
// The module stand-ins are started by the shell like any module program:
// they take the hand-over block from the last argument, show in a message
// box that the chosen entry belongs to a module that is not there, write
// the block back and end with 0.
#pragma once
#include <cstdint>

// The whole run of a stand-in program. Returns the exit code: 0, or 1 when
// the program was not started by the shell (no hand-over block) or the
// terminal cannot be used.
// text_resource: the resource of the box (data/resources/standin.res).
int run_standin(int argc, char** argv, int text_resource);

// The box on the console that is open (tests use the headless one): the
// resource text, the menu entry and the working date; waits for a key.
void show_standin_box(int text_resource, int table, int command, int32_t working_date);

// The whole run of the payroll program's stand-in, started by the user
// from the payroll directory (no hand-over block): the resource text from
// the resource file of its data base directory (`base_subdirectory`
// beside the program) in a box, until a key. Returns the exit code: 0, or
// 1 when the terminal cannot be used or the resource file is missing.
int run_program_standin(const char* program, const char* base_subdirectory, int text_resource);
