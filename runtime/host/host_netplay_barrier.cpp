// The host's side of a netplay match: the start from the command line's
// record with the disc's fingerprint, and the frame barrier that stages the
// local pad and waits, pumping and sleeping, until the next frame is
// admitted, or ends the run with the match's exit reason.

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/messages.h"
#include "base/psx_sha256.h"
#include "debug/crash_trace.h"
#include "debug/freeze_watchdog.h"
#include "debug/starvation_hooks.h"
#include "disc/disc_identity.h"
#include "gpu/present/display_controls.h"
#include "gpu/present/host_time.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_ring.h"
#include "gpu/present/sw_present.h"
#include "host/host_globals.h"
#include "host/host_netplay_admit.h"
#include "host/host_netplay_gpu.h"
#include "host/host_netplay_link.h"
#include "host/host_pad_delivery.h"
#include "host/host_pad_ext.h"
#include "host/host_pad_hold.h"
#include "host/host_pause.h"
#include "host/host_shutdown.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_resolution.h"
#include "mods/mod_runtime.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_host_values.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_messages.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_session.h"
#include "psx_scheduler.h"

namespace {

void (*s_frame_hook)() = nullptr;

void end_match(const char* tag) { host_netplay_soft_exit(tag); }

// The admission gate's view of the live session and host.
int live_peer_disconnected(int) {
    if (!psx_netplay_is_running()) return 0;
    for (int seat = 0; seat < psx_netplay_seat_count(); ++seat) {
        if (seat != psx_netplay_local_slot() && (psx_netplay_peer_seats() & (1u << seat)) &&
            psx_netplay_peer_disconnected(seat))
            return 1;
    }
    return 0;
}

void live_pump() {
    psx_netplay_pump();
    if (const char* tag = psx_netplay_exit_tag()) end_match(tag);
}

int live_drain_events() {
    int result = 0;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        // An overlay that takes input sees each event first.
        if (psx_host_input_sink_dispatch(&ev)) continue;
        if (ev.type == SDL_CONTROLLERDEVICEADDED || ev.type == SDL_CONTROLLERDEVICEREMOVED) {
            host_input_gamepad_event(ev.type == SDL_CONTROLLERDEVICEADDED, ev.cdevice.which);
            continue;
        }
        if (ev.type == SDL_QUIT || (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE))
            result = 2;
        else if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE && result == 0)
            result = 1;
    }
    SDL_GameControllerUpdate();
    return result;
}

// A plugin of the installed mod plan takes part in netplay input: the
// local seat's pad then passes through the mod's transform before every
// peer receives it.
int live_mod_netplay_input() {
    std::lock_guard<std::recursive_mutex> lock(TessaryV4::mod_runtime_mutex());
    return TessaryV4::mod_runtime_netplay_input_active() ? 1 : 0;
}

const NetplayAdmitOps& live_admit_ops() {
    static const NetplayAdmitOps ops = [] {
        NetplayAdmitOps o{};
        o.active = psx_netplay_active;
        o.is_running = psx_netplay_is_running;
        o.pump = live_pump;
        o.touch_peer_liveness = psx_netplay_touch_peer_liveness;
        o.in_load_barrier = psx_netplay_in_load_barrier;
        o.running_liveness_timeout_ms = psx_netplay_running_liveness_timeout_ms;
        o.peer_disconnected = live_peer_disconnected;
        o.peer_left = psx_netplay_peer_left;
        o.peer_silence_ms = psx_netplay_peer_silence_ms;
        o.consume_load_apply_failed = psx_netplay_consume_load_apply_failed;
        o.wait_info = psx_netplay_admit_wait_info;
        o.link_diag = psx_netplay_link_diag;
        o.input_desync = psx_netplay_input_desync;
        o.needs_local_sample = psx_netplay_needs_local_sample;
        o.tip_holding = [] { return psx_netplay_rb_tip_holding() ? 1 : 0; };
        o.capture_local = capture_local_human_pad;
        o.stage_local = psx_netplay_stage_local;
        o.poll_admit = psx_netplay_poll_admit;
        o.drain_events = live_drain_events;
        o.lobby_pump = psx_lobby_pump;
        o.soft_exit = [](const char* reason) { end_match(reason); };
        o.return_to_lobby_requested = psx_return_to_lobby_requested;
        o.heartbeat_paused = [](int paused) {
            freeze_heartbeat_set_paused(paused ? 1 : (psx_host_pause_depth() > 0 ? 1 : 0));
        };
        o.wait_recv = [](int ms) { psx_netplay_wait_recv(ms); };
        o.sleep_ms = [](int ms) { SDL_Delay(static_cast<Uint32>(ms)); };
        o.now_ms = psx_host_mono_ms;
        o.headless = g_headless;
        o.boot_mismatch_since_ms = psx_netplay_rb_boot_dig0_mismatch_since_ms;
        o.boot_clock_ms = [] { return static_cast<std::uint32_t>(psx_host_mono_ms()); };
        o.content_negotiation = [] { return g_netplay_content_negotiation ? 1 : 0; };
        o.mod_input_active = live_mod_netplay_input;
        o.local_slot = psx_netplay_local_slot;
        o.is_spectator = psx_netplay_is_spectator;
        o.trigger_extras = [](std::uint32_t* flags, std::uint32_t* l2, std::uint32_t* r2) {
            pad_ext_host_extras(nullptr, psx_netplay_input_player() == 1 ? 1 : 0, flags, l2, r2);
        };
        o.flush_resume = psx_netplay_rb_flush_resume;
        // The window keeps drawing while the driver holds at its tip, a
        // media keyframe is on its way, or a rollback match shows a movie.
        o.hold_present = [] {
            const bool movie = psx_netplay_rb_controller() && psx_netplay_rb_fmv_media_active() &&
                               !psx_netplay_is_resimulating();
            return psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() || movie ? 1 : 0;
        };
        o.present_held = [] { netplay_hold_last_present_tick(); };
        o.watchdog_heartbeat = starvation_watchdog_heartbeat;
        o.timing = netplay_admit_timing;
        o.perf_now = psx_host_counter;
        o.drop_queued_close = [] {
            if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
            SDL_PumpEvents();
            SDL_FlushEvent(SDL_QUIT);
        };
        return o;
    }();
    return ops;
}

}  // namespace

int host_netplay_soft_exit(const char* reason, int exit_code) {
    if (psx_return_to_lobby_requested()) return 1;
    // A peer that leaves while the machines disagree left over the
    // divergence (it ends the match on its side for that reason).
    const char* tag = reason ? reason : "netplay_unknown";
    if (std::strcmp(tag, "netplay_peer_disconnect") == 0 && psx_netplay_divergence_open())
        tag = "netplay_desync";
    const char* text = netplay_exit_reason_text(tag);
    g_netplay_exit_reason_text = text ? text : "";
    psx_crash_trace_set_exit_origin(tag);
    if (g_netplay_from_lobby) {
        psx_netplay_shutdown();
        psx_line_out("tessary: netplay ended (%s) \xE2\x80\x94 returning to lobby", tag);
        std::fflush(stdout);
        psx_request_return_to_lobby();
        return 1;
    }
    if (text)
        psx_message("netplay ended (%s): %s", tag, text);
    else
        psx_message("netplay ended (%s)", tag);
    std::fflush(nullptr);
    shutdown_runtime();
    std::fflush(nullptr);
    std::exit(exit_code);
}

void host_netplay_fold_plan(char disc_fp[65], const std::string& plan_fp, bool negotiated, bool lan,
                            bool lobby_caps_valid) {
    if (!negotiated || (!lan && lobby_caps_valid) || plan_fp.size() != 64 || std::strlen(disc_fp) != 64)
        return;
    const std::string both = std::string(disc_fp) + plan_fp;
    std::uint8_t digest[32];
    psx_sha256_compute(both.data(), both.size(), digest);
    std::snprintf(disc_fp, 65, "%s", psx_sha256_hex(digest).c_str());
}

int host_netplay_begin(const char* disc_path, PsxNetplayConfig& net) {
    if (!disc_path) {
        psx_message(
            "netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported .cue dump)");
        return 1;
    }
    if (net.bind[0] == '\0') {
        psx_message("netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' session=%u)", net.bind,
                    net.peer, net.session_id);
        return 1;
    }
    if (net.disc_fp[0] == '\0') {
        const TessaryV4::DiscIdentity id = TessaryV4::identify_disc(disc_path, "", 0, false, false, nullptr);
        std::snprintf(net.disc_fp, sizeof net.disc_fp, "%s", id.toc_fingerprint.c_str());
    }
    host_netplay_fold_plan(net.disc_fp, TessaryV4::mod_runtime_session_plan_fp(),
                           g_netplay_content_negotiation != 0, net.transport == 2,
                           psx_lobby_match_caps().valid != 0);
    // The title's netplay profile folds its identity into the session id
    // and the content identity the peers compare.
    net.session_id = psx_mod_netplay_session_id(net.session_id ? net.session_id : 1u);
    char identity[65];
    if (psx_mod_netplay_content_identity(net.disc_fp, identity)) std::memcpy(net.disc_fp, identity, 65);
    const int rc = psx_netplay_start(&net);
    if (rc == 0) {
        if (!g_headless) psx_frontend_netplay_force_sw_gpu();
        // A split-screen title shows this seat its own half, at its aspect.
        apply_netplay_local_viewport_aspect(1);
        return 0;
    }
    int type = 0, err = 0;
    psx_netplay_last_start_failure(&type, &err);
    char text[320];
    netplay_start_failure_text(rc, 1, net.bind, net.peer, type, err, err ? std::strerror(err) : nullptr, text,
                               sizeof text);
    psx_message("netplay start failed (%d) \xE2\x80\x94 %s (slot=%d bind=%s peer=%s)", rc, text,
                net.local_slot, net.bind, net.peer);
    return 1;
}

void host_netplay_set_frame_hook_for_tests(void (*hook)()) { s_frame_hook = hook; }

void host_netplay_frame_barrier() {
    if (!psx_netplay_active()) return;
    if (s_frame_hook) s_frame_hook();
    unsigned held = 0;
    const int override_word = env_pad_hold_word(&held) ? static_cast<int>(held & 0xFFFF) : -1;
    netplay_barrier_admit_with(live_admit_ops(), override_word, netplay_admit_stall_ms());
}
