#pragma once
// The debug server's pad overrides applied to the serial port's pads once
// per emulated frame, after the host's own pad delivery: the host-layer pad
// and then the port overrides (buttons, sticks, pad type, connection) replace
// what the player's input set. When an override ends, the pad gets back the
// buttons, connection and pad type it had before the override began.

// Once per emulated frame, after the host has delivered its pad input: asks
// the debug server (which counts timed overrides down) and applies.
void host_pads_apply_debug_overrides();
// After a second delivery in the same frame: the overrides asked for this
// frame again, without asking the server, so a one-frame press lasts one
// frame.
void host_pads_reapply_debug_overrides();
