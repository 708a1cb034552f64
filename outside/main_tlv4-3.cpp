// tlv4-3: stand-in for the transaction module of journals, posting, the
// standard reports and periodic processing.
#include "lib/resnum.h"
#include "outside/standin.h"

int main(int argc, char** argv) { return run_standin(argc, argv, Res(1900)); }
