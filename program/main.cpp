// Program entry: everything lives in the host library so tests can drive it.

#include "host/host_session.h"

int main(int argc, char** argv) { return host_main(argc, argv); }
