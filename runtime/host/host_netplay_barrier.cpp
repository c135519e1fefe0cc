// The host's side of a netplay match: the start from the command line's
// record with the disc's fingerprint, and the frame barrier that stages the
// local pad and waits, pumping and sleeping, until the next frame is
// admitted, or ends the run with the match's exit reason.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "debug/freeze_watchdog.h"
#include "disc/disc_identity.h"
#include "gpu/present/host_time.h"
#include "host/host_netplay_link.h"
#include "host/host_pause.h"
#include "host/host_pad_delivery.h"
#include "host/host_pad_hold.h"
#include "host/host_shutdown.h"
#include "netplay/netplay_messages.h"
#include "netplay/netplay_session.h"

namespace {

// How long the barrier waits for the handshake, and for one frame's pads
// once the match runs, before it gives up.
constexpr std::uint64_t kLinkStallMs = 30000;
constexpr std::uint64_t kAdmitStallMs = 20000;

std::uint64_t now_ms() { return psx_host_mono_ms(); }

void (*s_frame_hook)() = nullptr;

[[noreturn]] void end_match(const char* tag) {
    const char* text = netplay_exit_reason_text(tag);
    psx_message("netplay ended (%s): %s", tag, text ? text : tag);
    std::fflush(nullptr);
    shutdown_runtime();
    std::fflush(nullptr);
    std::exit(1);
}

}  // namespace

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
    const int rc = psx_netplay_start(&net);
    if (rc == 0) return 0;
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
    const std::uint64_t start = now_ms();
    // Waiting on the peers is no wedge: once the first poll is refused the
    // freeze watchdog holds its window until the barrier is passed.
    bool held = false;
    struct Resume {
        const bool &held;
        ~Resume() {
            if (held) freeze_heartbeat_set_paused(psx_host_pause_depth() > 0 ? 1 : 0);
        }
    } resume{held};
    for (;;) {
        PsxNetPad pad;
        capture_local_human_pad(&pad);
        unsigned held = 0;
        if (env_pad_hold_word(&held)) pad.buttons = static_cast<std::uint16_t>(held);
        psx_netplay_stage_local(&pad);
        if (psx_netplay_poll_admit()) return;
        if (!held) {
            freeze_heartbeat_set_paused(1);
            held = true;
        }
        if (const char* tag = psx_netplay_exit_tag()) end_match(tag);
        if (psx_netplay_consume_load_apply_failed()) end_match("netplay_load_failed");
        const std::uint64_t waited = now_ms() - start;
        if (!psx_netplay_is_running()) {
            if (waited > kLinkStallMs) end_match("netplay_link_stall");
        } else {
            for (int seat = 0; seat < psx_netplay_seat_count(); ++seat) {
                if (seat != psx_netplay_local_slot() && (psx_netplay_peer_seats() & (1u << seat)) &&
                    psx_netplay_peer_disconnected(seat))
                    end_match("netplay_peer_disconnect");
            }
            if (waited > kAdmitStallMs)
                end_match(psx_netplay_in_load_barrier() ? "netplay_load_stall" : "netplay_admit_stall");
        }
        // Sleep until traffic arrives or a millisecond passes: the spin
        // never burns a core.
        psx_netplay_wait_recv(1);
    }
}
