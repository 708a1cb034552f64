// tlv4-1: company open and create, the File menu, master-file maintenance,
// and the first run that the shell starts before its menus.
#include "modules/start/startup.h"

int main(int argc, char** argv) { return run_tlv4_1(argc, argv); }
