// Per-frame motor output: JogCon force commands turned into constant-force
// and spring effects, DualShock motors and mod requests turned into
// gamepad rumble renewed every frame with a 100 ms duration, so the motors
// stop by themselves when frames stop coming.

#include "host/host_rumble.h"

#include <algorithm>
#include <cstdlib>

#include "base/messages.h"
#include "gpu/present/present_globals.h"
#include "host/host_input_config.h"
#include "netplay/netplay_session.h"

namespace {

// `last` only serves the trace's change test. `active` means a force was played and not stopped
// since. `open_attempted` limits haptic_open to one try until the slot is cleared by
// host_rumble_device_closed or host_rumble_reset.
struct SlotFfb {
    PsxJogconFfb last{0, 0};
    bool active = false;
    bool open_attempted = false;
};
// A request is never cleared by age: `pending` stays set, and rumble_slot ignores the request once
// `stamp` is too old.
struct ModRumble {
    bool on = false, pending = false;
    std::uint8_t strength = 0;
    std::uint32_t stamp = 0;
};

bool g_jogcon_ffb = false;
bool g_jogcon_ffb_invert = false;
// Counts updates, not time; it is the clock that ModRumble stamps are measured against.
std::uint32_t g_rumble_vblank = 0;
SlotFfb s_ffb[2];
ModRumble g_mod_rumble[2];
// PSX_RUMBLE_TRACE, read once: -1 not yet read, 0 absent, 1 present but
// off ("" or "0"), 2 on.
int s_trace = -1;

// Only the first character decides, so "01" counts as off just like "0". The answer is kept for
// the whole process, and host_rumble_reset does not clear it.
int trace_state() {
    if (s_trace < 0) {
        const char* v = std::getenv("PSX_RUMBLE_TRACE");
        s_trace = !v ? 0 : *v && *v != '0' ? 2 : 1;
    }
    return s_trace;
}

bool trace_on() { return trace_state() == 2; }

// Guarded by `active`, so an idle slot does not call ffb_stop on every update.
void stop_slot(const HostRumbleOps& ops, int i) {
    if (s_ffb[i].active) ops.ffb_stop(i);
    s_ffb[i].active = false;
}

void ffb_slot(const HostRumbleOps& ops, int i, bool trace) {
    bool jog = false;
    std::uint8_t command = 0, strength = 0;
    if (g_jogcon_ffb && ops.port_type(i) == 2) {
        ops.jogcon_motor(i, &command, &strength);
        // The attempt waits for a gamepad, and the flag is set before the call, so a failed open
        // is not repeated every frame.
        if (!s_ffb[i].open_attempted && ops.has_gamepad(i)) {
            s_ffb[i].open_attempted = true;
            int constant = 0, spring = 0;
            if (ops.haptic_open(i, &constant, &spring))
                psx_line_out(
                    "tessary runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)",
                    i + 1, constant ? "yes" : "no", spring ? "yes" : "no");
        }
        jog = true;
    }
    const PsxJogconFfb before = s_ffb[i].last;
    PsxJogconFfb f{0, 0};
    if (jog) {
        // The low four bits of strength scale to 0..32767: 15 gives 32767, 8 gives 17475.
        const int magnitude = (strength & 0x0F) * 32767 / 15;
        // Low four bits of the command: 0 stops, 1 pushes positive, 2 pushes negative, and 3 to 15
        // ask for the spring.
        const int c = command & 0x0F;
        if (c == 0 || magnitude == 0) {
            stop_slot(ops, i);
        } else if (c <= 2) {
            int level = c == 1 ? magnitude : -magnitude;
            if (g_jogcon_ffb_invert) level = -level;
            f.constant = static_cast<std::int16_t>(level);
            // Played again on every update even when unchanged, because each play is given a
            // length of only 120 ms.
            ops.ffb_play(i, f, 120);
            s_ffb[i].active = true;
        } else {
            f.spring = static_cast<std::uint16_t>(magnitude);
            ops.ffb_play(i, f, 120);
            s_ffb[i].active = true;
        }
    } else {
        stop_slot(ops, i);
    }
    s_ffb[i].last = f;
    if (trace && (f.constant != before.constant || f.spring != before.spring))
        psx_line_out("tessary ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s", i + 1,
                     command, strength, f.constant, f.spring, ops.haptic_is_open(i) ? "wheel" : "none");
}

void rumble_slot(const HostRumbleOps& ops, int i, bool trace) {
    PlayerInput& p = g_players[i];
    std::uint8_t small = 0, large = 0;
    // An unconnected port counts as motors at rest; a mod's request can still raise them below.
    if (!ops.pad_rumble(i, &small, &large)) small = large = 0;
    const ModRumble& m = g_mod_rumble[i];
    // The counter is raised before this test, so a request stamped at 100 acts on updates 101 to
    // 107, seven in all. Unsigned subtraction keeps the age right when the counter wraps.
    if (m.pending && g_rumble_vblank - m.stamp <= 7) {
        // A mod can only add to the game's own rumble: the small motor is switched on if it was
        // off, and the large one takes the stronger value.
        if (m.on && small == 0) small = 0xFF;
        large = std::max(large, m.strength);
    }
    // Must be worked out before the sent values are overwritten at the end; the first update of a
    // player counts as a change.
    const bool changed = !p.rumble_begun || small != p.rumble_small_sent || large != p.rumble_large_sent;
    if (!ops.has_gamepad(i)) {
        if (trace && changed)
            psx_line_out("tessary rumble: slot=%d small=%u large=%u host=none", i + 1, small, large);
    } else {
        bool send = true;
        std::uint16_t low = 0, high = 0;
        std::uint32_t ms = 100;
        if (small != 0) {
            // Multiplying by 257 spreads 0..255 over 0..65535: 255 becomes 65535 and 128 becomes
            // 32896. The small motor has no levels here, so any nonzero value means full strength.
            low = static_cast<std::uint16_t>(large * 257), high = 0xFFFF;
        } else if (large != 0) {
            low = static_cast<std::uint16_t>(large * 257);
        } else {
            // Both motors are zero here, so a change means the previous update had one running.
            // The stop goes out once, and later idle updates send nothing.
            send = p.rumble_begun && changed;  // the motors were running: stop them
            ms = 0;
        }
        if (send) {
            // A rejection is logged once per player, but the rumble is still tried on later
            // updates.
            if (ops.rumble(i, low, high, ms) != 0 && !p.rumble_error_logged) {
                psx_line_err("tessary runtime: controller for slot %d rejected rumble: %s", i + 1,
                             ops.error());
                p.rumble_error_logged = 1;
            }
        }
        if (trace && changed) psx_line_out("tessary rumble: slot=%d small=%u large=%u", i + 1, small, large);
    }
    // Recorded without a gamepad too. A pad that appears while a motor is on is still driven,
    // since nonzero values are sent whether or not they changed.
    p.rumble_small_sent = small;
    p.rumble_large_sent = large;
    p.rumble_begun = 1;
}

}  // namespace

void host_rumble_update(const HostRumbleOps& ops) {
    const bool trace = trace_on();
    ++g_rumble_vblank;
    for (int i = 0; i < 2; ++i) {
        ffb_slot(ops, i, trace);
        rumble_slot(ops, i, trace);
    }
}

void update_controller_rumble() {
    // A headless run drives the motors only for the trace, and asking for
    // the trace at all (whatever its value) is enough.
    if (g_headless && trace_state() == 0) return;
    host_rumble_update(host_rumble_sdl_ops());
}

void psx_jogcon_ffb_set_title_default(bool on) { g_jogcon_ffb = on; }

void psx_jogcon_ffb_set_invert(bool on) { g_jogcon_ffb_invert = on; }

bool psx_jogcon_ffb_inverted() { return g_jogcon_ffb_invert; }

// Leaves the feature switch alone, so the next update plays the force again if the pad still
// commands one.
void host_rumble_stop_ffb(const HostRumbleOps& ops) {
    for (int i = 0; i < 2; ++i) {
        stop_slot(ops, i);
        s_ffb[i].last = PsxJogconFfb{0, 0};
    }
}

void psx_jogcon_ffb_set_player_enabled(std::int32_t enabled) {
    const bool was = g_jogcon_ffb;
    g_jogcon_ffb = enabled != 0;
    if (was == g_jogcon_ffb) return;
    // Stops the wheel at once instead of leaving it to the next update.
    if (was) host_rumble_stop_ffb(host_rumble_sdl_ops());
    psx_message_out("EXPERIMENTAL JogCon wheel force feedback %s (player setting)",
                    g_jogcon_ffb ? "on" : "off");
}

std::int32_t psx_jogcon_ffb_player_enabled() { return g_jogcon_ffb ? 1 : 0; }

// Clears `active` without calling ffb_stop, as the device is already gone.
void host_rumble_device_closed(int slot) {
    if (slot < 0 || slot > 1) return;
    s_ffb[slot] = SlotFfb{};
}

void host_rumble_reset() {
    g_jogcon_ffb = g_jogcon_ffb_invert = false;
    g_rumble_vblank = 0;
    for (int i = 0; i < 2; ++i) {
        s_ffb[i] = SlotFfb{};
        g_mod_rumble[i] = ModRumble{};
    }
}

void host_rumble_mod_session_reset() {
    for (ModRumble& m : g_mod_rumble) m = ModRumble{};
}

extern "C" int psx_mod_set_host_rumble(unsigned port, int on, unsigned strength) {
    if (port > 1) return 0;
    unsigned slot = port;
    // Under netplay only the local port's request counts, and it goes to the slot of the local
    // input player: with local port 1 and input player 0, port 1 rumbles slot 0. Frames being
    // simulated again are accepted but ignored, so they do not repeat a request.
    if (psx_netplay_active()) {
        if (psx_netplay_is_resimulating() || static_cast<int>(port) != psx_netplay_local_port()) return 1;
        slot = psx_netplay_input_player() == 1 ? 1 : 0;
    }
    ModRumble& m = g_mod_rumble[slot];
    m.on = on != 0;
    m.pending = true;
    // Clamped before narrowing: 300 becomes 255, where a bare cast would give 44.
    m.strength = static_cast<std::uint8_t>(std::min(strength, 255u));
    m.stamp = g_rumble_vblank;
    return 1;
}
