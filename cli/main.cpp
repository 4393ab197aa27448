// veltorw: drive the QD5140 adapter board (or its emulator) from the command line.
#include "cli/app.h"

int main(int argc, char** argv) { return velto::cli::Main(argc, argv); }
