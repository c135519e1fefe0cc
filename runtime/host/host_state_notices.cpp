// The host's answers to save-state and rewind events: the outcome shown on
// the on-screen display, the input guard a successful load arms, and the
// re-synchronisation of presentation, audio and renderers after a state or
// rewind snapshot has replaced the machine.

#include <SDL.h>

#include <cstdio>

#include "debug/debug_server.h"
#include "devices/audio_ring.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/gl/gl_depth24.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/present/projection_capture.h"
#include "gpu/present/vblank_present.h"
#include "gpu/vulkan/vk_renderer_sync.h"
#include "host/host_loops.h"
#include "host/host_osd.h"
#include "host/host_sdl_clock.h"
#include "host/host_state_notices.h"
#include "host/local_mouse_sdl.h"
#include "host/savestate_menu_overlay.h"
#include "host/savestate_notices.h"
#include "host/savestate_requests.h"
#include "netplay/netplay_session.h"

namespace {

using host_sdl_clock::sdl_now;
std::uint32_t (*s_notice_now)() = sdl_now;
void (*s_mouse_reset)() = psx_local_mouse_reset;

}  // namespace

void host_state_notices_set_clock(std::uint32_t (*now)()) { s_notice_now = now ? now : sdl_now; }
void host_state_notices_set_mouse_reset(void (*reset)()) {
    s_mouse_reset = reset ? reset : psx_local_mouse_reset;
}

extern "C" {

void psx_frontend_on_savestate_loaded(void) {
    if (s_mouse_reset) s_mouse_reset();
    // Frame pacing, the movie and 24-bit display trackers and any deferred
    // present start over; the next frame is shown whatever it holds.
    present_session_reset();
    present_after_state_load();
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    // Captured projections belong to the replaced frames.
    psx_projection_reset_session();
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    debug_server_note_savestate_loaded();
}

void psx_frontend_on_rb_snap_loaded(void) {
    // Rollback loads are frequent: the mouse, pacing and the mod plan stay;
    // only a movie on screen forces the next present.
    present_after_rollback_load();
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    psx_netplay_on_rb_snap_loaded();
}

void psx_frontend_on_savestate_notify(int kind, int slot, int ok) {
    char text[64];
    int ms = 2000;
    if (kind == 0) {
        if (ok) psx_savestate_menu_note_slots_changed();
        std::snprintf(text, sizeof text, ok ? "Saved slot %d" : "Save failed slot %d", slot + 1);
    } else if (ok) {
        if (s_mouse_reset) s_mouse_reset();
        host_input_guard_arm(s_notice_now());
        std::snprintf(text, sizeof text, "Loaded slot %d", slot + 1);
    } else {
        // The reason the state was refused, long enough to be read.
        const char* why = savestate_last_load_refusal();
        if (why && *why) {
            std::snprintf(text, sizeof text, "Load failed slot %d: %s", slot + 1, why);
            ms = 4000;
        } else {
            std::snprintf(text, sizeof text, "Load failed slot %d", slot + 1);
        }
    }
    host_osd_push(text, ms);
}

void psx_frontend_on_savestate_refused(int, int, const char* text) { host_osd_push(text ? text : "", 3000); }
}
