// The answers of the netplay part this build does not hold yet: no
// determinism self-check (it neither records nor holds input).

#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

extern "C" {

int psx_selfcheck_mash_override(uint16_t *) { return 0; }
void psx_selfcheck_note_pad(int, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
int psx_selfcheck_input_locked(void) { return 0; }
}
