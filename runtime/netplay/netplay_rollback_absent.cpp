// The answers of the netplay parts this build does not hold yet: no
// diagnostics file (the architecture reads "off") and no determinism
// self-check (it neither records nor holds input). Each is replaced when
// its part lands.

#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

extern "C" {

int psx_netplay_diag_snapshot(char *arch, size_t n, int *max_players, int *players) {
    if (arch && n > 3) arch[0] = 'o', arch[1] = 'f', arch[2] = 'f', arch[3] = '\0';
    if (max_players) *max_players = 0;
    if (players) *players = 0;
    return 0;
}

int psx_selfcheck_mash_override(uint16_t *) { return 0; }
void psx_selfcheck_note_pad(int, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
int psx_selfcheck_input_locked(void) { return 0; }
}
