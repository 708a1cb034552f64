// tp4: stand-in for the payroll sibling's program, which is not part of
// this system; the payroll diskettes ship it so that installing the
// payroll can be tried end to end.
#include "lib/resnum.h"
#include "outside/standin.h"

int main() { return run_program_standin("tp4", "TLP4BASE", Res(1901)); }
