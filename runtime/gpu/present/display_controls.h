// The display controls that mods, the debug server and the netplay start
// set: fixed and adaptive display aspects, the netplay own-view aspect,
// the widescreen HUD size, native guest vblank pacing, presentation-only
// frame interpolation (rate, blend, source) and the texture filter. Each
// setter checks its input, stores the setting, prints one line saying what
// was chosen ("tessary: mod selected ...", standard output) or why it was
// refused ("tessary: mod rejected ...", standard error) and returns 1 or
// 0; a refusal leaves the previous setting. Emulation thread only.
#pragma once

#include <cstdint>

// Interpolation blend (0 linear, 1 change-adaptive, 2 hold) and source (0
// every guest vblank, 1 guest frame flips) [0, 0].
extern int g_frame_interpolation_blend;
extern int g_frame_interpolation_source;
// The netplay own-view aspect choice: 0 none, 1 16:9, 2 21:9, 3 16:9 then
// adaptive up to 21:9, 4 21:9 when the aspect already is 21:9, else 16:9.
extern int g_netplay_local_viewport_aspect;
// A mod's texture filter (0 nearest, 1 bilinear, 2 xbr), -1 none.
extern int g_mod_texfilter;

// Numerator and denominator in 1..99 and no narrower than 4:3.
bool display_aspect_valid(unsigned num, unsigned den);

extern "C" {
int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den);
// 0:0 fits the window with no upper limit.
int psx_mod_set_adaptive_display_aspect(unsigned max_num, unsigned max_den);
void apply_netplay_local_viewport_aspect(int on);
int psx_mod_set_widescreen_hud_size(unsigned size);
// 0 uncapped, else 60..1000 frames a second.
int psx_mod_set_native_vblank_rate(unsigned rate);
// 0 the display's refresh, else 60..1000 presents a second.
int psx_mod_set_frame_interpolation(unsigned fps);
int psx_mod_set_frame_interpolation_blend(unsigned mode);
int psx_mod_set_frame_interpolation_source(unsigned source);
// 0..2; other values are ignored.
void psx_mod_set_texture_filter(unsigned filter);
// 1 while this vblank is presented fast-forwarded.
int psx_presentation_fast_forward(void);
}
