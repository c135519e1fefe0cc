// Program entry: the launcher joins start-up through the host's launcher
// link, then the host library runs everything (so tests can drive it).

#include "host/host_session.h"
#include "program/codegen_link.h"
#include "program/launcher_handoff.h"

int main(int argc, char** argv) {
    psx_game_codegen_forward_if_built(argc, argv);
    program_attach_launcher();
    return host_main(argc, argv);
}
