// The host's side of a netplay match: the start from the command line's
// record with the disc's fingerprint, and the frame barrier that stages the
// local pad and waits, pumping and sleeping, until the next frame is
// admitted, or ends the run with the match's exit reason.

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/messages.h"
#include "base/psx_sha256.h"
#include "core/cycle_scale.h"
#include "core/idle_skip.h"
#include "debug/crash_trace.h"
#include "debug/freeze_watchdog.h"
#include "debug/starvation_hooks.h"
#include "disc/disc_choice.h"
#include "disc/disc_identity.h"
#include "gpu/present/display_controls.h"
#include "gpu/present/frame_pacing.h"
#include "gpu/present/host_time.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_ring.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/sw_present.h"
#include "host/host_globals.h"
#include "host/host_input_config.h"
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
#include "native/overlay_loader.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_host_values.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_messages.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_session.h"
#include "psx_cycles.h"
#include "psx_scheduler.h"

namespace {

void (*s_frame_hook)() = nullptr;
// Idle skipping was on when the match began; it is on again after it.
bool s_idle_skip_restore = false;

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
    // A peer that leaves while the boot states disagree left over that.
    if (std::strcmp(tag, "netplay_peer_disconnect") == 0 && psx_netplay_rb_boot_dig0_mismatch_since_ms() != 0)
        tag = "netplay_boot_mismatch";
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

void host_netplay_mix_cycle_scale(char fp[65], std::uint32_t scale, int batch) {
    // Any fixed text serves, so long as every copy uses the same one.
    static const char kDefaultFingerprint[] =
        "5e55104ca7e0f1d6c0de5ca1e000000000000000000000000000000000000001";
    static_assert(sizeof kDefaultFingerprint == 65, "64 hex digits");
    if (std::strlen(fp) != 64) std::memcpy(fp, kDefaultFingerprint, 65);
    // The tag: a marker byte over the batch profile and the scale; scales
    // below 2 do not change the fingerprint.
    const std::uint32_t tag =
        scale < 2 ? 0u : 0xC5000000u | (batch ? 0x00800000u : 0u) | (scale & 0x007FFFFFu);
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        char& c = fp[56 + i];
        const int v = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : 0;
        c = kHex[(v ^ int(tag >> (28 - 4 * i))) & 0xF];
    }
}

void host_netplay_settle_seats(PsxNetplayConfig& net, int game_players) {
    if (net.input_player != 0 && net.input_player != 1)
        net.input_player = g_players[0].source != 0 ? 0 : g_players[1].source != 0 ? 1 : 0;
    if (net.seat_count < 2) net.seat_count = game_players > 2 ? game_players : 2;
    if (net.seat_count > 2 && !net.host_spectates) net.seat_count = 2;
}

int host_netplay_begin(const char* disc_path, PsxNetplayConfig& net, int game_players) {
    // The disc every copy plays must be one fit for online play: it opens,
    // netplay's expectation of it holds, and its track table gives the
    // fingerprint the copies compare.
    if (disc_path && *disc_path) {
        const std::filesystem::path disc(disc_path);
        const TessaryV4::NetplayDiscExpect expect = netplay_expect_for_disc(disc);
        const TessaryV4::DiscIdentity id =
            TessaryV4::identify_disc(disc, expected_serial_for_disc(disc, ""), 0, false, false, &expect);
        g_session_disc_fp = id.toc_fingerprint;
        psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
        g_session_netplay_disc_ok =
            id.opened && id.iso_header && id.netplay_ok && !id.toc_fingerprint.empty();
        if (!g_session_netplay_disc_ok) {
            const std::string& why =
                !id.netplay_ok && !id.netplay_message.empty() ? id.netplay_message : id.error;
            psx_message("netplay refused \xE2\x80\x94 disc mount not valid for online (%s)",
                        why.empty() ? "TOC fingerprint missing or policy failed" : why.c_str());
            return 1;
        }
    } else if (!g_session_netplay_disc_ok || g_session_disc_fp.empty()) {
        psx_message(
            "netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported .cue dump)");
        return 1;
    }
    if (net.bind[0] == '\0') {
        psx_message("netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' session=%u)", net.bind,
                    net.peer, net.session_id);
        return 1;
    }
    host_netplay_settle_seats(net, game_players);
    if (net.disc_fp[0] == '\0')
        std::snprintf(net.disc_fp, sizeof net.disc_fp, "%s", g_session_disc_fp.c_str());
    host_netplay_fold_plan(net.disc_fp, TessaryV4::mod_runtime_session_plan_fp(),
                           g_netplay_content_negotiation != 0, net.transport == 2,
                           psx_lobby_match_caps().valid != 0);
    // Copies that charge guest cycles differently drift apart: the scale
    // and the batch profile join what the peers must agree on.
    if (const std::uint32_t scale = psx_guest_cycle_scale_config(); scale != 1) {
        host_netplay_mix_cycle_scale(net.disc_fp, scale, g_psx_gcs_batch);
        psx_message_out("netplay requires guest_cycle_scale %u, batch profile %d on every peer", scale,
                        g_psx_gcs_batch ? 1 : 0);
    }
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
        const char* transport = psx_netplay_transport_name();
        psx_message_out(
            "netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s session=%u",
            transport, net.local_slot, net.input_player, net.delay, net.force_turn, net.bind,
            std::strncmp(transport, "ice", 3) == 0 ? "(ice)" : net.peer, net.session_id);
        std::fflush(stdout);
        return 0;
    }
    int type = 0, err = 0;
    psx_netplay_last_start_failure(&type, &err);
    // The system's own words for a socket that could not be opened.
    std::string system;
    if (rc == -3 && err != 0) {
        system = std::strerror(err);
        while (!system.empty() && std::strchr("\r\n .", system.back())) system.pop_back();
    }
    char text[320];
    netplay_start_failure_text(rc, 1, net.bind, net.peer, type, err, err ? std::strerror(err) : nullptr, text,
                               sizeof text);
    psx_message("netplay start failed (%d) \xE2\x80\x94 %s%s%s%s (slot=%d bind=%s peer=%s)", rc, text,
                system.empty() ? "" : " [system: ", system.c_str(), system.empty() ? "" : "]", net.local_slot,
                net.bind, net.peer);
    // A match started from a lobby goes back to it, saying why.
    if (g_netplay_from_lobby) {
        host_netplay_soft_exit("netplay_start_failed", 1);
        g_netplay_exit_reason_text = text;
    }
    return 1;
}

void host_netplay_set_frame_hook_for_tests(void (*hook)()) { s_frame_hook = hook; }

bool host_netplay_enter_guest(bool rematch) {
    if (!psx_netplay_active()) return true;
    // A close asked for before the peers met is not taken as leaving.
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_PumpEvents();
        SDL_FlushEvent(SDL_QUIT);
    }
    psx_message_out("netplay waiting for peer START + tick-0 admit\xE2\x80\xA6");
    std::fflush(stdout);
    host_netplay_frame_barrier();
    if (psx_return_to_lobby_requested()) return false;
    // Every copy advances one frame per admitted tick: the display's vsync
    // no longer paces it, idle skipping and movie skipping are off.
    g_netplay_vsync_forced_off = 1;
    apply_present_cadence();
    if (psx_idle_skip_decided_on()) {
        psx_idle_skip_set_enabled(0);
        s_idle_skip_restore = true;
        psx_message_out("netplay \xE2\x80\x94 idle_skip forced off");
    }
    g_auto_skip_fmv = 0;
    psx_message_out("netplay lockstep armed (sim_tick=%u, vsync off)", psx_netplay_sim_tick());
    std::fflush(stdout);
    if (rematch) {
        char stall[96] = "";
        int sim = 0, lead = 0;
        psx_netplay_admit_wait_info(stall, sizeof stall, &sim, &lead);
        psx_message("rematch enter-guest sim=%u stall=%s lead=%d device_svc=%d call_unit=%d cyc=%llu",
                    static_cast<unsigned>(sim), stall[0] ? stall : "none", lead, int(psx_in_device_service),
                    int(overlay_loader_call_unit_depth()),
                    static_cast<unsigned long long>(psx_get_cycle_count()));
    }
    return true;
}

void host_netplay_after_match() {
    g_netplay_vsync_forced_off = 0;
    if (s_idle_skip_restore) psx_idle_skip_set_enabled(1);
    s_idle_skip_restore = false;
    netplay_sw_gpu_reset();
}

void host_netplay_frame_barrier() {
    if (!psx_netplay_active()) return;
    if (s_frame_hook) s_frame_hook();
    unsigned held = 0;
    const int override_word = env_pad_hold_word(&held) ? static_cast<int>(held & 0xFFFF) : -1;
    netplay_barrier_admit_with(live_admit_ops(), override_word, netplay_admit_stall_ms());
}
