// tlv4-2: stand-in for the transaction module of entry and recurring work.
#include "lib/resnum.h"
#include "outside/standin.h"

int main(int argc, char** argv) { return run_standin(argc, argv, Res(1900)); }
