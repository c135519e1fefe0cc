// The host pause stack (named reasons for holding the game still, with a
// refusal probe), the overlay and HUD drawing hooks the presenters call,
// and the input sink that lets the in-game menu take SDL events first.
#pragma once

// Pushes a reason (null stands for "host"; the text is not copied and must
// outlive the entry). 0 when the probe refuses it or eight are held.
int psx_host_pause_push(const char* name);
// Removes the top reason; nothing on an empty stack.
void psx_host_pause_pop();
int psx_host_pause_depth();
// The top reason, or null when the stack is empty.
const char* psx_host_pause_reason();
// Installs (or, with null, removes) the probe that may refuse every push.
void psx_host_pause_set_refuse_probe(int (*probe)(const char* name));

using PsxHostDrawFn = void (*)(int width, int height, void* user);

// Installs, replaces or (fn null) removes the overlay draw hook. Returns
// once no call of the old hook runs anywhere, except when called from
// inside the hook itself, which returns at once.
void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* user);
int psx_host_overlay_has_draw();
// Calls the overlay hook with the drawable size; nothing when either is 0.
void psx_host_overlay_draw(int width, int height);

// The same for the HUD hook that mods install.
void psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* user);
void psx_host_hud_draw(int width, int height);

using PsxHostInputSinkFn = int (*)(const void* sdl_event, const void* user);
void psx_host_set_input_sink(PsxHostInputSinkFn fn, const void* user);
// 1 when the sink took the SDL event (0 for a null event or no sink).
int psx_host_input_sink_dispatch(const void* sdl_event);
