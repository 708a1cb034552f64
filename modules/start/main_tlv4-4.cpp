// tlv4-4: the report generator and business graphics.
#include "modules/start/startup.h"

int main(int argc, char** argv) { return run_tlv4_4(argc, argv); }
