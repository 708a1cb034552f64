// tlv4-4: placeholder until the report generator and graphics land; it
// answers every entry with a box that says so.
#include "lib/resnum.h"
#include "outside/standin.h"

int main(int argc, char** argv) { return run_standin(argc, argv, Res(1901)); }
