// Host services a mod calls to steer the running session (direct
// shortcuts, blocked save states and rewind, FMV skipping, load and disc
// speed, controller modes and policies), the mods' frame hooks, and the
// reset at each game-session start so that nothing a mod chose outlives its
// session.
#pragma once

#include <cstdint>

#include "host/host_pad_delivery.h"

extern std::int32_t g_mod_load_wall_multiplier;         // -1 not set, 0 uncapped, 1..1024
extern std::int32_t g_mod_load_release_frames;          // -1 not set, 0..60
extern std::int32_t g_mod_disc_speed_divisor;           // -1 not set, 0 instant, 1..1024
extern std::int32_t g_mod_disc_instant_rate;            // -1 not set, 1..256
extern std::int32_t g_mod_controller_mode_override[2];  // -1 none, 1 analog, 2 digital

extern "C" {
int psx_mod_allow_direct_shortcut(unsigned n);
int psx_mod_set_rewind_blocked(int blocked);
int psx_mod_set_savestate_blocked(int blocked);
int psx_mod_set_auto_skip_fmv(unsigned value);
int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames);
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget);
int psx_mod_set_controller_mode_override(unsigned player, unsigned mode);
int psx_mod_set_controller_presentation_policy(unsigned player, PSXModControllerPolicyFn callback,
                                               unsigned initial_mode, int config_capable);
void mod_register_frame_hook(void (*hook)(void));
}

// Every registered frame hook, in registration order.
void mod_frame_hooks_run();
// Hands the setters above to the mod runtime's built-in plugins.
void host_mod_services_attach();
// Game-session start, before the plugins activate: the enhancement
// requests, the mod's internal resolution, the draw-distance clamp, the
// immediate selectors, the PGXP request and the key bindings imposed on
// player slots are cleared, and every value a
// mod can set goes back to its default: the player's vsync, frame
// interpolation and its rate, FMV skip and (after a mod's own vblank
// pacing) frame periods as the first session found them, the configured
// texture filter and HUD size (`hud_size_proportional`), the player's
// adaptive view, no scene predicates, projection correction, backdrop preload or open
// cycle-scale gate; frame hooks are kept. The enhancement resources begin their
// session and the immediate selectors theirs (online for netplay). False,
// after one line, when the resources cannot be reset.
bool host_mod_services_session_reset(bool netplay = false, bool hud_size_proportional = false);
// After the plugins have activated: false, after one line, when a plugin
// chose immediate-selector enhancements for a netplay session, which only
// run offline.
bool host_mod_immediate_selectors_allowed();
// The load-acceleration choice as the bring-up announces it, or "" when no
// mod chose one.
const char* host_mod_load_acceleration_line(char* text, unsigned size);
// After the plugins have activated: a mod's load acceleration turns turbo
// loads on with its multiplier and release frames (and the turbo audio sink
// above 1x) and announces it; nothing when no mod chose one.
void host_mod_apply_load_acceleration();
