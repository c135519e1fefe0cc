// The netplay frame admission gate: waits for the next frame in lockstep
// with the peers, staging the local pad on every iteration the session asks
// for one, with the link, load and admit-stall time-outs and the progress
// and desync lines a stalled match prints.

#include "host/host_netplay_admit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "host/host_pad_delivery.h"
#include "host/mod_pad_transform.h"
#include "host/pad_external_input.h"

namespace {

// The link and shared-load time-outs count from the start of admission.
constexpr std::uint64_t kStartStallMs = 90000;
// Counted from last_log, which begins at the start of admission, so a frame admitted within two
// seconds prints no progress line.
constexpr std::uint64_t kProgressEveryMs = 2000;

// Reads text[0] without a null check, so callers must pass a real buffer; wait_text below empties
// it before each fill.
const char* or_unknown(const char* text) { return text[0] ? text : "?"; }

// The hold before differing boot-state digests end the match.
constexpr std::uint32_t kBootMismatchHoldMs = 3000;

// The input-desync notice was printed in the current stall.
bool s_desync_logged = false;

}  // namespace

// The whole string has to be a number: "5000" gives 5000, while "5000ms", "1999" and "abc" all
// give 20000. A number too large for long is clamped by strtol to its limit and then fails the
// range check.
int netplay_admit_stall_ms_from(const char* text) {
    if (!text || !*text) return 20000;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 2000 || v > 600000) return 20000;
    return static_cast<int>(v);
}

int netplay_admit_stall_ms() {
    static int ms = 0;
    // Zero marks the value as not read yet. The parser returns 2000 or more in every case, so the
    // environment is consulted once and later changes to it are ignored.
    if (ms == 0) ms = netplay_admit_stall_ms_from(std::getenv("PSX_NET_ADMIT_STALL_MS"));
    return ms;
}

int netplay_boot_mismatch_final(std::uint32_t since_ms, std::uint32_t now_ms, std::uint32_t hold_ms) {
    if (since_ms == 0) return 0;
    // The unsigned subtraction wraps and the signed reading tells earlier from later. With since
    // 0xFFFFFF00 and now 0x00000AB8 the difference is 256 + 2744 = 3000, which meets a 3000 ms
    // hold; a now slightly before since comes out negative and does not count.
    const std::int32_t held = static_cast<std::int32_t>(now_ms - since_ms);
    return held >= 0 && static_cast<std::uint32_t>(held) >= hold_ms ? 1 : 0;
}

// The pad is changed in place, and only when the transform reports a result; otherwise it is
// staged as captured.
void netplay_admit_transform_pad(int slot, PsxNetPad* pad, std::uint32_t flags, std::uint32_t l2,
                                 std::uint32_t r2) {
    if (!pad || slot < 0 || slot > 1) return;
    // The initialisers are positional, so their order must follow the fields of PSXModPadFrame,
    // with the record size first.
    const PSXModPadFrame frame{kModPadFrameSize,
                               static_cast<std::uint32_t>(slot),
                               pad->buttons,
                               pad->lx,
                               pad->ly,
                               pad->rx,
                               pad->ry,
                               pad->type,
                               flags,
                               l2,
                               r2};
    PSXModPadOutput out{};
    if (mod_pad_transform_run(slot, &frame, nullptr, &out)) pad_ext_apply_output(&out, pad);
}

// Button bits are active low: 0xFFFF is nothing pressed, where a zeroed word would mean every
// button held.
PsxNetPad netplay_neutral_pad() {
    PsxNetPad pad{};
    pad.buttons = 0xFFFF;
    pad.lx = pad.ly = pad.rx = pad.ry = 0x80;
    pad.type = 1;
    pad.valid = 1;
    return pad;
}

// Each pass pumps the session, checks the reasons to end the match, then stages and tries to
// admit, and sleeps briefly if that failed. stall_ms applies only while the session runs outside a
// load barrier; linking and loading use kStartStallMs.
void netplay_barrier_admit_with(const NetplayAdmitOps& ops, int override_word, int stall_ms) {
    if (!ops.active()) return;
    if (ops.drop_queued_close) ops.drop_queued_close();
    NetplayAdmitTiming* timing = ops.timing ? ops.timing() : nullptr;
    const std::uint64_t entry_ticks = timing ? ops.perf_now() : 0;
    // A counter reading of 0 means there is no counter, so timing is dropped for this whole call.
    if (entry_ticks == 0) timing = nullptr;
    // Guest time is the gap between the last admission and this entry. The first call has no
    // earlier end and counts no frame; the comparison keeps the unsigned subtraction from
    // wrapping.
    if (timing && timing->last_admit_end && timing->last_admit_end <= entry_ticks) {
        ++timing->frames;
        timing->guest_ticks += entry_ticks - timing->last_admit_end;
    }
    ops.heartbeat_paused(1);
    // Releases the watchdog pause on each return path below, so no early return has to do it.
    struct Resume {
        const NetplayAdmitOps& ops;
        ~Resume() { ops.heartbeat_paused(0); }
    } resume{ops};

    const std::uint64_t start = ops.now_ms();
    std::uint64_t last_log = start, stall_since = 0;
    int best_lead = 0;
    bool seen_running = false;
    const bool have_override = override_word >= 0;
    const std::uint16_t word = have_override ? static_cast<std::uint16_t>(override_word) : 0xFFFF;

    for (bool first = true;; first = false) {
        const std::uint64_t now = ops.now_ms();
        char text[96] = {0};
        int sim = 0, lead = 0;
        int timeout = 0;
        const bool running = ops.is_running() != 0;
        if (running) {
            // The admit-stall clock starts at the first pass that finds the session running, so
            // time spent linking is not charged to it.
            if (stall_since == 0) stall_since = now;
            ops.wait_info(text, 8, &sim, &lead);
            // A rising lead is progress: the stall clock starts again.
            if (seen_running && lead > best_lead) stall_since = now;
            // The first lead seen becomes the baseline, even a negative one. Only a new maximum
            // restarts the clock: with leads 3, 2, 3, 4 it restarts at the 4 alone, so a lead that
            // swings back and forth still times out.
            if (!seen_running || lead > best_lead) best_lead = lead;
            ops.pump();
            if (first) ops.touch_peer_liveness();
            // Stays 0 while linking or in a load barrier, where the kStartStallMs checks below
            // bound the wait.
            timeout = ops.in_load_barrier() ? 0 : ops.running_liveness_timeout_ms();
            seen_running = true;
        } else {
            ops.pump();
            if (first) ops.touch_peer_liveness();
        }
        // The pump may end the match; its players then leave for their room.
        if (ops.return_to_lobby_requested()) return;

        // soft_exit can come back when a return to the lobby was requested, so each use of leave
        // is followed by a return.
        auto leave = [&](const char* reason) { ops.soft_exit(reason); };
        // Refreshes sim and lead along with the text, so the messages show the state after the
        // pump. size must not exceed the 96 bytes of text.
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
                // An override word wins over everything, headless or not. Without one, word is
                // 0xFFFF, so a negotiating headless run stages the override shape with nothing
                // pressed.
                if (have_override || (ops.headless && ops.content_negotiation())) {
                    pad = override_word_pad(word);
                } else if (ops.headless) {
                    pad = netplay_neutral_pad();
                } else {
                    ops.capture_local(&pad);
                }
                const int slot = ops.local_slot();
                if (ops.mod_input_active() && !ops.is_spectator() && (slot == 0 || slot == 1)) {
                    std::uint32_t flags = 0, l2 = 0, r2 = 0;
                    // An override replaces the devices, so the real triggers must not leak into
                    // the transform; the extras stay zero.
                    if (!have_override) ops.trigger_extras(&flags, &l2, &r2);
                    netplay_admit_transform_pad(slot, &pad, flags, l2, r2);
                }
                ops.stage_local(&pad);
            }
            if (!ops.poll_admit()) return false;
            // An admitted frame ends the stall, so a later desync is announced again.
            s_desync_logged = false;
            if (timing) {
                const std::uint64_t end = ops.perf_now();
                timing->admit_ticks += end - entry_ticks;
                timing->last_admit_end = end;
            }
            return true;
        };
        if (ops.peer_disconnected(timeout)) {
            // What ended the wait is said as it was found: the attempt
            // below reads the socket again.
            const bool left = ops.peer_left() != 0;
            const int silence = ops.peer_silence_ms();
            // A peer that left after its last frame sent the inputs of the
            // frames up to it: this side still plays those before the match
            // ends.
            if (running && !in_load && stage_and_admit()) return;
            // A silent peer heard from meanwhile is there after all.
            if (left || ops.peer_disconnected(timeout)) {
                if (left)
                    psx_message("netplay peer left the match");
                else
                    psx_message("netplay peer silent for %d ms (limit %d ms)", silence, timeout);
                leave("netplay_peer_disconnect");
                return;
            }
        }
        if (netplay_boot_mismatch_final(ops.boot_mismatch_since_ms(), ops.boot_clock_ms(),
                                        kBootMismatchHoldMs)) {
            psx_message("netplay boot digest mismatch held %u ms \xE2\x80\x94 returning to lobby",
                        kBootMismatchHoldMs);
            leave("netplay_boot_mismatch");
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
        // If running is first seen at 5000 ms and the lead never rises, a stall_ms of 20000 ends
        // the match at 25000 ms.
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
        // While inputs disagree nothing is staged or admitted in this part of the pass. The loop
        // goes back through the pump and the time-outs above, which can still end the match.
        if (ops.input_desync(&tick, &local, &remote)) {
            if (!s_desync_logged) {
                psx_message_out("netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled",
                                tick, local, remote);
                s_desync_logged = true;
            }
            ops.sleep_ms(16);
            continue;
        }

        if (stage_and_admit()) return;

        // The rollback driver may resume the guest at its safe point from
        // here; the watchdog may watch that.
        ops.heartbeat_paused(0);
        // May leave this function without running Resume's destructor, which is why the pause is
        // lifted by hand beforehand.
        ops.flush_resume();
        ops.heartbeat_paused(1);

        if (!ops.headless) {
            const int ev = ops.drain_events();
            if (ev == 2) ops.soft_exit("sdl_window_close");
            if (ev == 1) ops.soft_exit("netplay_barrier_escape");
            if (ev && ops.return_to_lobby_requested()) return;
        }
        // Also covers headless runs and a request raised by lobby_pump or flush_resume, before
        // anything more is presented.
        if (ops.return_to_lobby_requested()) return;
        if (ops.hold_present()) ops.present_held();
        ops.wait_recv(1);
        ops.watchdog_heartbeat();
    }
}
