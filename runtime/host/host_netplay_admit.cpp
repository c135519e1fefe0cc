// The netplay frame admission gate: waits for the next frame in lockstep
// with the peers, staging the local pad on every iteration the session asks
// for one, with the link, load and admit-stall time-outs and the progress
// and desync lines a stalled match prints.

#include "host/host_netplay_admit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "host/host_input_config.h"

namespace {

// The link and shared-load time-outs count from the start of admission.
constexpr std::uint64_t kStartStallMs = 90000;
constexpr std::uint64_t kProgressEveryMs = 2000;

const char* or_unknown(const char* text) { return text[0] ? text : "?"; }

// The override word as a pad shaped like player 1's controller: analog
// modes steer the left stick with the d-pad, digital centres it.
PsxNetPad override_pad(std::uint16_t word) {
    const PlayerInput& p = g_players[0];
    PsxNetPad pad{};
    pad.buttons = word;
    pad.lx = pad.ly = pad.rx = pad.ry = 0x80;
    pad.valid = 1;
    if (p.pad_mode == 2) {
        pad.type = static_cast<std::uint8_t>(p.is_wheel * 2);
        return pad;
    }
    auto pressed = [word](unsigned bit) { return (word & bit) == 0; };
    if (pressed(0x0020))
        pad.lx = 0xFF;
    else if (pressed(0x0080))
        pad.lx = 0x00;
    if (pressed(0x0040))
        pad.ly = 0xFF;
    else if (pressed(0x0010))
        pad.ly = 0x00;
    pad.type = static_cast<std::uint8_t>(p.is_wheel + 1);
    return pad;
}

}  // namespace

int netplay_admit_stall_ms_from(const char* text) {
    if (!text || !*text) return 20000;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 2000 || v > 600000) return 20000;
    return static_cast<int>(v);
}

int netplay_admit_stall_ms() {
    static int ms = 0;
    if (ms == 0) ms = netplay_admit_stall_ms_from(std::getenv("PSX_NET_ADMIT_STALL_MS"));
    return ms;
}

PsxNetPad netplay_neutral_pad() {
    PsxNetPad pad{};
    pad.buttons = 0xFFFF;
    pad.lx = pad.ly = pad.rx = pad.ry = 0x80;
    pad.type = 1;
    pad.valid = 1;
    return pad;
}

void netplay_barrier_admit_with(const NetplayAdmitOps& ops, int override_word, int stall_ms) {
    if (!ops.active()) return;
    ops.heartbeat_paused(1);
    struct Resume {
        const NetplayAdmitOps& ops;
        ~Resume() { ops.heartbeat_paused(0); }
    } resume{ops};

    const std::uint64_t start = ops.now_ms();
    std::uint64_t last_log = start, stall_since = 0;
    int best_lead = 0;
    bool seen_running = false, desync_logged = false;
    const bool have_override = override_word >= 0;
    const std::uint16_t word = have_override ? static_cast<std::uint16_t>(override_word) : 0xFFFF;

    for (bool first = true;; first = false) {
        const std::uint64_t now = ops.now_ms();
        char text[96] = {0};
        int sim = 0, lead = 0;
        int timeout = 0;
        const bool running = ops.is_running() != 0;
        if (running) {
            if (stall_since == 0) stall_since = now;
            ops.wait_info(text, 8, &sim, &lead);
            // A rising lead is progress: the stall clock starts again.
            if (seen_running && lead > best_lead) stall_since = now;
            if (!seen_running || lead > best_lead) best_lead = lead;
            ops.pump();
            if (first) ops.touch_peer_liveness();
            timeout = ops.in_load_barrier() ? 0 : ops.running_liveness_timeout_ms();
            seen_running = true;
        } else {
            ops.pump();
            if (first) ops.touch_peer_liveness();
        }

        auto leave = [&](const char* reason) { ops.soft_exit(reason); };
        auto wait_text = [&](std::size_t size) {
            text[0] = '\0';
            ops.wait_info(text, size, &sim, &lead);
        };
        const bool in_load = ops.in_load_barrier() != 0;
        // Stages this side's sample when the session asks for one, then
        // tries to admit the frame.
        auto stage_and_admit = [&]() {
            if (ops.needs_local_sample() || ops.tip_holding()) {
                PsxNetPad pad;
                if (have_override) {
                    pad = override_pad(word);
                } else if (ops.headless) {
                    pad = netplay_neutral_pad();
                } else {
                    ops.capture_local(&pad);
                }
                ops.stage_local(&pad);
            }
            return ops.poll_admit() != 0;
        };
        if (ops.peer_disconnected(timeout)) {
            // A peer that left after its last frame sent the inputs of the
            // frames up to it: this side still plays those before the match
            // ends.
            if (running && !in_load && stage_and_admit()) return;
            leave("netplay_peer_disconnect");
            return;
        }
        if (ops.consume_load_apply_failed()) {
            leave("netplay_load_failed");
            return;
        }
        if (in_load && now - start >= kStartStallMs) {
            wait_text(96);
            psx_message(
                "netplay state barrier timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby",
                static_cast<unsigned>(sim), or_unknown(text), lead);
            leave("netplay_load_stall");
            return;
        }
        if (running && !in_load && stall_since && now - stall_since >= static_cast<std::uint64_t>(stall_ms)) {
            wait_text(64);
            psx_message("netplay admit stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby",
                        static_cast<unsigned>(sim), or_unknown(text), lead);
            leave("netplay_admit_stall");
            return;
        }
        if (!running && now - start >= kStartStallMs) {
            wait_text(64);
            psx_message("netplay link stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby",
                        static_cast<unsigned>(sim), or_unknown(text), lead);
            leave("netplay_link_stall");
            return;
        }

        if (now - last_log >= kProgressEveryMs) {
            wait_text(96);
            const std::uint64_t since = (running && stall_since) ? stall_since : start;
            psx_message("netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)",
                        static_cast<unsigned>(sim), or_unknown(text), lead,
                        static_cast<unsigned long long>(now - since), running ? "" : ", linking");
            if (!running) {
                char diag[320] = {0};
                ops.link_diag(diag, sizeof diag);
                psx_message("netplay link not up: %s", diag);
            }
            last_log = now;
        }
        ops.lobby_pump();

        std::uint32_t tick = 0, local = 0, remote = 0;
        if (ops.input_desync(&tick, &local, &remote)) {
            if (!desync_logged) {
                psx_message_out("netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled",
                                tick, local, remote);
                desync_logged = true;
            }
            ops.sleep_ms(16);
            continue;
        }

        if (stage_and_admit()) return;

        if (!ops.headless) {
            const int ev = ops.drain_events();
            if (ev == 2) ops.soft_exit("sdl_window_close");
            if (ev == 1) ops.soft_exit("netplay_barrier_escape");
            if (ev && ops.return_to_lobby_requested()) return;
        }
        if (ops.return_to_lobby_requested()) return;
        ops.wait_recv(1);
    }
}
