// The look of the picture and sound (screen-colour model, scanlines,
// anti-aliasing, texture and movie filters, enhanced audio), the internal
// resolution and rewind as the session starts them: the title's defaults,
// the player's rewind choice, and the requests of the built-in enhancement
// mods over both; and the live appliers that apply a changed request while
// the game runs.
#pragma once

#include <cstdint>

#include "mods/host_enhancements.h"

// The game description's look defaults (strength in percent).
struct HostTitleLook {
    std::int32_t screen = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
    std::int32_t scanlines = 0;
    std::int32_t strength_pct = 50;
    std::int32_t aa = 1;
    std::int32_t texfilter = 0;
    std::int32_t fmv_filter = 0;
    std::int32_t enhanced_audio = 0;
};
extern HostTitleLook g_title_look;

// The game description's internal resolution and dynamic-resolution choice.
struct HostTitleResolution {
    std::int32_t code = 0;
    std::int32_t dynres = 0;
};
extern HostTitleResolution g_title_resolution;

// The player's rewind choice (settings and launcher): off, 50 snapshots,
// one every 15 frames unless chosen.
extern std::int32_t g_rewind_enabled;
extern std::int32_t g_rewind_depth;
extern std::int32_t g_rewind_interval;

// The title's look with the requests laid over it: a CRT request sets the
// screen model (unless -1) and the scanlines (-1 keeps the title's flag and
// strength, 0 switches them off, else on at the request's strength); an
// image request sets anti-aliasing, texture and movie filter (each unless
// -1); an audio request switches enhanced audio on.
HostTitleLook host_look_resolve(const HostTitleLook& title, const PsxHostEnhRequests& requests);

// The internal resolution of the session: a requested one (other than 0)
// with its line, else the title's.
void host_enh_take_resolution();

// The look, enhanced audio and rewind of the session from the title, the
// player's choice and the requests, with the "host enhancements" line;
// then installs the two live appliers.
void host_enh_apply_at_bring_up();

// The appliers the mod runtime calls when a request changes while the game
// runs: the look again from the current requests, and the internal
// resolution (0 when it cannot change live).
void host_look_apply_live();
int host_resolution_apply_live();

// The environment's video overrides, each read once at bring-up.
void host_video_env_overrides();

// The game description's renderer options handed to the renderers (before
// the environment's overrides).
struct HostConfig;
void host_apply_title_renderer_options(const HostConfig& cfg);

// Once the presenting renderer is known: the OpenGL-only options in force
// that it cannot honour, named in one line (nothing with OpenGL).
void host_note_renderer_limits();
