// Mods' pad transforms, one per port: registration, the one neutral frame
// owed after a removal, and the run that validates what the mod returns.
#pragma once

#include "host/mod_pad_records.h"

extern "C" {
// 1 when installed (or, for null, removed); 0 for a bad port or record.
int psx_mod_set_pad_transform(unsigned port, const PSXModPadTransform* t);
}

// The controller type an active transform presents when devices are
// (re)opened (0 digital, 1 analog, 2 JogCon, 3 NeGcon), or -1 without one.
int mod_pad_transform_initial_type(int port);
// 1 when out was written, 0 when the port has no transform and no pending
// release, or an argument is bad. current may be null.
int mod_pad_transform_run(int port, const PSXModPadFrame* frame, const PSXModPadOutput* current,
                          PSXModPadOutput* out);
// Session start: every active transform removed, its release owed.
void mod_pad_transform_reset();
