// Mods' pad transforms as the rest of the host asks about them.
#pragma once

// The controller type an active transform presents when devices are
// (re)opened (0 digital, 1 analog, 2 JogCon, 3 NeGcon), or -1 without one.
int mod_pad_transform_initial_type(int port);
