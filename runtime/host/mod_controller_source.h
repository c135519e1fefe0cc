// Mods' controller sources, one per port: a callback that supplies a whole
// pad state every frame, sampled at most once per frame, validated, and
// followed by one released state when it is removed.
#pragma once

#include "host/mod_pad_records.h"

extern "C" {
// Installs or (null) removes the port's source; 0 for a port above 1.
int psx_mod_set_controller_source(unsigned port, PSXModControllerSourceFn callback);
// Plugs or unplugs an installed source's virtual controller.
int psx_mod_set_controller_source_connected(unsigned port, unsigned connected);
}

// The neutral state: nothing pressed, sticks centred, analog.
PSXModControllerState mod_controller_neutral_state();
// 1 when a state was produced (released says whether it is the one-time
// released state), 0 when the port has nothing to report.
int mod_controller_source_sample(int port, PSXModControllerState* state, int* released);
int mod_controller_source_connected(int port);
int mod_controller_source_present(int port);
// Once per frame before the pads are sampled: forgets the cached states.
void mod_controller_source_begin_frame();
// Session start: every installed source removed with its release owed.
void mod_controller_source_reset();
