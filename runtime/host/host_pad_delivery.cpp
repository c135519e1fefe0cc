// Pad delivery: port profiles, the mode decision with a mod's policy, local and netplay
// capture, the per-frame offline delivery (early and late), the synthetic word, the players'
// bring-up and the gamepad shortcut claims.

#include "host/host_pad_delivery.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/messages.h"
#include "config/keybinds.h"
#include "devices/sio.h"
#include "gpu/present/present_globals.h"
#include "host/host_chord_claims.h"
#include "host/host_globals.h"
#include "host/host_loops.h"
#include "host/host_overlay.h"
#include "host/host_pad_debug.h"
#include "host/host_pad_ext.h"
#include "host/host_pad_hold.h"
#include "host/host_player_devices.h"
#include "host/local_mouse_sdl.h"
#include "host/mod_controller_source.h"
#include "host/rewind.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_selfcheck.h"
#include "netplay/netplay_session.h"

// Turns what players hold on keyboards, gamepads and wheels into one pad value per port, and
// writes it to the serial port or hands it to netplay. Pad words are active low: a clear bit is a
// held button, 0xFFFF is none. The claimed-button masks are the reverse, with a set bit for a
// button. Mode 1 is analog and 2 digital, and a mod's policy may replace the player's mode.
// host_input_players_setup fills g_players, host_input_front_end_start completes the dead zones
// and opens devices, then host_pads_vblank drives each frame: claims, sampling, holds, debug
// overrides, present, perhaps a second sampling.
ModControllerPolicySlot g_mod_controller_policy[2];

namespace {

// Up is 0x10, right 0x20, down 0x40 and left 0x80. A word has a direction held when masking it
// does not give all four bits: 0xFFEF & 0x00F0 is 0x00E0, so up is held.
constexpr std::uint32_t kDpadBits = 0x00F0;

// Nothing held, sticks centred, and a final 0 that marks the pad as not valid; the capture
// functions leave this behind when they return 0.
PsxNetPad neutral_pad() { return PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0}; }

bool on_digital_multitap(int port) {
    return sio_get_multitap() && sio_get_multitap_port() == port && !sio_get_multitap_analog();
}

// Keys that completed a host chord read as released.
const bool* keys() { return host_pad_keyboard_state(); }

std::uint32_t keyboard_word(int player_number) {
    return std::uint32_t(psx_keybinds_pad_word(keys(), player_number)) & 0xFFFFu;
}

// Compares squared lengths of the left stick, so a diagonal counts by its distance from the
// centre: with threshold 3277, x = y = 2400 gives 11520000 > 10738729 and is beyond it, though
// neither axis is. The sums need 64 bits, since two axes at -32768 add up to 2147483648, one more
// than a 32-bit int holds.
bool stick_beyond(SDL_GameController* pad, std::int32_t threshold) {
    const std::int64_t x = host_sdl_gamepad_axis(pad, 0), y = host_sdl_gamepad_axis(pad, 1);
    const std::int64_t t = threshold;
    return x * x + y * y > t * t;
}

// Reports a policy answer other than 1 or 2 and gives back the caller's mode as the fallback.
std::uint32_t invalid_policy(std::uint32_t result, int player_number, std::uint32_t mode) {
    psx_message("mod controller policy returned invalid mode %u (player %u)", result,
                unsigned(player_number));
    return mode;
}

// The word a gamepad gives in the any-device mode, through its own map.
std::uint32_t any_gamepad_word(int position, SDL_GameController* pad, bool analog) {
    // A scratch player stands in, so reading another gamepad through its own map leaves g_players
    // untouched.
    PlayerInput scratch = dev_any_scratch_player(position);
    scratch.gamepad = pad;
    scratch.deadzone = controller_deadzone;
    // Player number 2: no claimed buttons.
    return pad_buttons_for(scratch, 2, analog);
}

// The word the mode query looks at, and the sticks read beforehand.
std::uint32_t query_word(int slot, const PlayerInput& p) {
    // Player 1's claimed buttons are left out here too, so the policy does not see a press that
    // went to a host shortcut. With no usable source the word is 0xFFFF.
    if (p.source == 1) return keyboard_word(slot + 1);
    if (p.source == 2 && p.gamepad)
        return controller_pad_buttons(controller_map_for(p), p.gamepad, p.deadzone,
                                      slot == 0 ? g_p1_claimed_buttons : 0);
    return 0xFFFF;
}

// Leaves the bytes as they are when the player has no source or no open gamepad, so callers fill
// them with 0x80 first.
void read_sticks(int slot, const PlayerInput& p, std::uint8_t sticks[4]) {
    if (p.source == 1) {
        psx_keybinds_sticks(keys(), slot + 1, sticks);
    } else if (p.source == 2 && p.gamepad) {
        pad_sticks_for(p, sticks);
    }
}

std::int32_t clamp_deadzone(int v) { return std::clamp(v, 0, 32767); }

// A player's input source from its configuration text; a device text
// (anything else) is kept as the device key.
void set_source(PlayerInput& p, const std::string& text) {
    // Keywords are matched trimmed and in lower case, so " Keyboard " gives source 1, while a
    // device key keeps its own case.
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    const std::string trimmed = text.substr(b, e - b);
    std::string low = trimmed;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Cleared first, so "auto" or "keyboard" does not keep the key of a device chosen earlier.
    p.device_key[0] = '\0';
    if (low.empty() || low == "none") {
        p.source = 0;
    } else if (low == "keyboard") {
        p.source = 1;
    } else {
        p.source = 2;
        if (low != "auto" && low != "gamepad" && low != "controller") {
            // strncpy writes no terminator when the text fills the buffer, so the last byte is set
            // separately; a longer key is cut.
            std::strncpy(p.device_key, trimmed.c_str(), sizeof p.device_key - 1);
            p.device_key[sizeof p.device_key - 1] = '\0';
        }
    }
}

// Claimed buttons still held since they were claimed, kept between calls of
// host_update_claimed_buttons.
std::uint32_t s_p1_claim_latched;
std::uint64_t s_late_deliveries;

}  // namespace

// A digital multitap on the port forces mode 2 whatever the player chose.
int effective_player_mode_for_sio(const PlayerInput& player, int port) {
    return on_digital_multitap(port) ? 2 : player.pad_mode;
}

// Sets the port's connection and configuration ability, and returns the mode for the caller to
// apply; a port outside 0..1 touches nothing and gives 2. With a policy, the mod's initial mode
// and ability replace the player's. Without one, a digital pad cannot enter configuration mode
// unless it is a wheel.
int assert_sio_pad_profile(int port, bool force_connected) {
    if (port < 0 || port > 1) return 2;
    const PlayerInput& p = g_players[port];
    const ModControllerPolicySlot& slot = g_mod_controller_policy[port];
    const int mode = effective_player_mode_for_sio(p, port);
    const int result = slot.policy ? slot.initial_mode : mode;
    sio_set_pad_connected(port, p.source != 0 || force_connected ? 1 : 0);
    const bool capable = slot.policy ? slot.config_capable != 0 : (mode != 2 || p.is_wheel);
    sio_set_pad_config_capable(port, capable ? 1 : 0);
    return result;
}

// Without a policy the mode passes through unchanged. Otherwise the mod is told the proposed mode,
// the word, the sticks, and whether a stick or the d-pad is in use, so it can switch between
// analog and digital by what the player touches.
std::uint32_t controller_policy_resolve_mode(int port, int player_number, std::uint32_t mode,
                                             const PadSources& sources, const PlayerInput& player,
                                             std::uint32_t buttons, const std::uint8_t sticks[4]) {
    if (port < 0 || port > 1 || !g_mod_controller_policy[port].policy) return mode;
    PSXModControllerPolicyQuery q{};
    q.size = sizeof q;
    q.player = std::uint32_t(player_number);
    q.port = std::uint32_t(port);
    // The policy is offered only 1 or 2: any mode other than 2 is put to it as 1.
    q.current_mode = q.proposed_mode = mode == 2 ? 2 : 1;
    q.buttons = buttons & 0xFFFFu;
    q.lx = sticks[0];
    q.ly = sticks[1];
    q.rx = sticks[2];
    q.ry = sticks[3];

    // The player's own gamepad is tested with its own dead zone, or the global one when that is
    // below 1. The other gamepads use the global one, and the search ends at the first stick found
    // moved.
    const bool own = sources.own_gamepad && player.source == 2 && player.gamepad;
    if (own && stick_beyond(player.gamepad, player.deadzone >= 1 ? player.deadzone : controller_deadzone))
        q.stick_moved = 1;
    const int count = sources.any_gamepad ? host_sdl_joystick_count() : 0;
    for (int i = 0; !q.stick_moved && i < count; ++i) {
        SDL_GameController* pad = dev_any_gamepad(i);
        if (pad && stick_beyond(pad, controller_deadzone)) q.stick_moved = 1;
    }

    // Just one kind of source answers for the d-pad: the player's own gamepad, else any gamepad,
    // else the keyboard. The maps are read with no claimed buttons, so a direction claimed by a
    // shortcut still counts as pressed.
    if (own) {
        q.dpad_pressed =
            (controller_pad_buttons(controller_map_for(player), player.gamepad, player.deadzone, 0) &
             kDpadBits) != kDpadBits;
    } else if (sources.any_gamepad) {
        for (int i = 0; !q.dpad_pressed && i < count; ++i) {
            SDL_GameController* pad = dev_any_gamepad(i);
            if (!pad) continue;
            PlayerInput scratch = dev_any_scratch_player(i);
            scratch.gamepad = pad;
            q.dpad_pressed =
                (controller_pad_buttons(controller_map_for(scratch), pad, controller_deadzone, 0) &
                 kDpadBits) != kDpadBits;
        }
    } else if (sources.keyboard) {
        q.dpad_pressed = psx_keybinds_dpad_active(keys(), player_number) != 0;
    }

    const std::uint32_t r = g_mod_controller_policy[port].policy(&q);
    if (r == 1 || r == 2) return r;
    return invalid_policy(r, player_number, mode);
}

// Gives 0 with an invalid neutral pad when the slot has no input, else 1. In the any-device mode,
// slot 0 merges the player's source, the keyboard and every gamepad found. keep_raw keeps stick
// values even when the mode comes out digital.
int capture_pad_slot_view(int slot, PsxNetPad* pad, bool neutral, bool keep_raw) {
    if (!pad || slot < 0 || slot > 1) return 0;
    const bool ui_capture = psx_host_ui_capture_active() != 0;
    *pad = neutral_pad();
    const bool any = slot == 0 && dev_any_input_enabled();
    const PlayerInput& p = g_players[slot];
    if (!any && p.source == 0) return 0;
    const PadSources sources{p.source != 0, true, any};
    neutral = neutral || ui_capture;

    const std::uint32_t mode = std::uint32_t(effective_player_mode_for_sio(p, slot));
    std::uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    // Sticks are also read for a digital pad when a policy is set, since the policy judges by
    // them; they are centred again further down if the result stays digital.
    if (mode == 1 || p.is_wheel || g_mod_controller_policy[slot].policy || keep_raw)
        read_sticks(slot, p, sticks);
    const std::uint32_t word = query_word(slot, p);
    const std::uint32_t m = controller_policy_resolve_mode(slot, slot + 1, mode, sources, p, word, sticks);

    std::uint8_t type = 0;
    bool analog = false, keep_sticks = false;
    if (m == 1) {
        type = p.is_wheel ? 2 : 1;
        analog = true;
        keep_sticks = true;
    } else {
        type = p.is_wheel ? 2 : 0;
        analog = p.is_wheel || keep_raw;
        keep_sticks = keep_raw;
    }
    // Done after the mode is resolved, so a neutral pad keeps its type and stays valid: the game
    // sees an idle pad, not a different or unplugged one.
    if (neutral) {
        *pad = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, type, 1};
        return 1;
    }

    // As words are active low, ANDing them merges presses: up on one device (0xFFEF) and Start on
    // another (0xFFF7) give 0xFFE7, both held.
    std::uint32_t buttons = p.source != 0 ? pad_buttons_for(p, slot + 1, analog) : 0xFFFF;
    buttons &= keyboard_word(slot + 1);
    const int count = any ? host_sdl_joystick_count() : 0;
    for (int i = 0; i < count; ++i) {
        if (SDL_GameController* g = dev_any_gamepad(i)) buttons &= any_gamepad_word(i, g, analog);
    }

    if (keep_sticks) {
        psx_keybinds_sticks(keys(), slot + 1, sticks);
        if (any) dev_any_controller_sticks(sticks);
    } else if (!p.is_wheel) {
        std::memset(sticks, 0x80, sizeof sticks);
    }

    // Asked again because the policy and the device reads have run since the first check; capture
    // switched on meanwhile still blanks this pad.
    if (psx_host_ui_capture_active()) {
        buttons = 0xFFFF;
        std::memset(sticks, 0x80, sizeof sticks);
    }
    *pad =
        PsxNetPad{static_cast<std::uint16_t>(buttons), sticks[0], sticks[1], sticks[2], sticks[3], type, 1};
    return 1;
}

// Reads only the slot's own source, without merging the keyboard or other gamepads. slot picks the
// player's card and its policy, while port is where the pad will sit and decides whether a digital
// multitap forces mode 2; in netplay the two can differ.
int capture_pad_slot_exclusive(int slot, PsxNetPad* pad, int port) {
    if (!pad || slot < 0 || slot > 1) return 0;
    *pad = neutral_pad();
    const PlayerInput& p = g_players[slot];
    if (p.source == 0) return 0;
    const PadSources sources{true, true, false};
    const std::uint32_t mode = on_digital_multitap(port) ? 2u : std::uint32_t(p.pad_mode);
    std::uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    if (mode == 1 || p.is_wheel || g_mod_controller_policy[slot].policy) read_sticks(slot, p, sticks);
    const std::uint32_t word = query_word(slot, p);
    const std::uint32_t m = controller_policy_resolve_mode(slot, slot + 1, mode, sources, p, word, sticks);
    std::uint32_t buttons = 0xFFFF;
    std::uint8_t type = 0;
    // A wheel is read as analog and keeps its sticks whatever the mode, and always reports type 2.
    if (m == 1 || p.is_wheel) {
        buttons = pad_buttons_for(p, slot + 1, true);
        type = p.is_wheel ? 2 : 1;
    } else {
        buttons = pad_buttons_for(p, slot + 1, false);
        std::memset(sticks, 0x80, sizeof sticks);
    }
    *pad =
        PsxNetPad{static_cast<std::uint16_t>(buttons), sticks[0], sticks[1], sticks[2], sticks[3], type, 1};
    return 1;
}

// Whether a slot's player holds Start at the device: the gamepad's Start
// button (6), or Start in the keyboard's word; -1 for neither source.
static int device_start(int slot) {
    const PlayerInput& p = g_players[slot];
    if (p.source == 2 && p.gamepad) return host_sdl_gamepad_button(p.gamepad, 6) ? 1 : 0;
    if (p.source == 1) return (keyboard_word(slot + 1) & 8u) == 0 ? 1 : 0;
    return -1;
}

// The local player's pad for netplay. The preferred card is tried first, then the other one, so a
// player set up on either card can play. With no source on either, an idle analog pad is sent. The
// result is always valid.
void capture_local_human_pad(PsxNetPad* pad) {
    if (!pad) return;
    const int first = psx_netplay_input_player() == 1 ? 1 : 0;
    int port = psx_netplay_local_slot();
    // Without a local netplay slot, the preferred card's number serves as the port.
    if (port < 0) port = first;
    int card = first;
    if (!capture_pad_slot_exclusive(first, pad, port)) {
        card = 1 - first;
        if (!capture_pad_slot_exclusive(card, pad, port)) {
            *pad = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
            card = -1;
        }
    }
    pad->valid = 1;
    // Normalized before the traces below, so they record the word that is handed on rather than
    // the raw capture.
    psx_netplay_normalize_pad(pad);
    const PlayerInput& p1 = g_players[0];
    const int sdl_start = p1.source == 2 && p1.gamepad && host_sdl_gamepad_button(p1.gamepad, 6) ? 1 : 0;
    psx_netplay_pad_trace_dev(card, card != first ? 1 : 0, sdl_start, pad->buttons);
    if (psx_start_bisect_enabled())
        psx_start_bisect_log("cap", psx_netplay_sim_tick(), device_start(first),
                             (pad->buttons & 8u) == 0 ? 1 : 0, -1, -1, 0,
                             psx_netplay_rb_tip_holding() ? 1 : 0, psx_netplay_is_resimulating());
}

// Offline sampling: resolves each port's pad and writes it to the serial port. It can run twice in
// a frame, early and late, and the later call replaces what the earlier one wrote.
void sample_pad_into_sio() {
    std::uint16_t mash = 0xFFFF;
    if (psx_selfcheck_mash_override(&mash)) {
        // The mashed word stands for the whole pad: a mod's mouse lets go.
        psx_local_mouse_reset();
        apply_input_override_to_sio(mash);
        return;
    }
    // At least port 0 is sampled and never more than the two that exist, whatever the count says.
    const int n = std::clamp<int>(g_offline_pad_count, 1, 2);
    const std::uint32_t frame = psx_start_consumer_offline_frame();
    for (int port = 0; port < n; ++port) {
        PsxNetPad pad;
        // A port that resolves to no pad is skipped and keeps what it held.
        if (!pad_ext_resolve(&host_pad_ext_ops(), port, &pad)) continue;
        psx_pad_apply_to_sio(unsigned(port), &pad);
        psx_selfcheck_note_pad(port, pad.buttons, pad.lx, pad.ly, pad.rx, pad.ry, pad.type);
        if (psx_start_consumer_enabled()) psx_start_consumer_note(port, frame, pad.buttons);
        if (psx_start_bisect_enabled() && port % 2 == 0) {
            // Read back from the port after the write, so the log line can set Start at the
            // device, in the pad and in the port side by side. A negative word means the port has
            // none, logged as -1.
            const std::int32_t word = port == 0 ? sio_get_pad_buttons_slot(0) : -1;
            const int sio = word < 0 ? -1 : (word & 8) == 0 ? 1 : 0;
            psx_start_bisect_log("offline", frame, device_start(port), (pad.buttons & 8u) == 0 ? 1 : 0, -1,
                                 sio, 0, 0, 0);
        }
    }
}

// Builds a whole pad from a bare button word. An analog pad also gets its left stick pushed the
// way the d-pad points, so a synthetic press moves in games that read only the stick.
PsxNetPad override_word_pad(std::uint16_t buttons) {
    const PlayerInput& p = g_players[0];
    const bool any_mode = p.source == 0 && dev_any_input_enabled();
    // Digital only if player 1 chose mode 2 and is not sourceless in the any-device mode, which
    // counts as analog.
    bool analog = any_mode || p.pad_mode != 2;
    if (const PSXModControllerPolicyFn policy = g_mod_controller_policy[0].policy) {
        PSXModControllerPolicyQuery q{};
        q.size = sizeof q;
        q.player = 1;
        q.port = 0;
        q.current_mode = q.proposed_mode = analog ? 1 : 2;
        q.dpad_pressed = (buttons & kDpadBits) != kDpadBits;
        q.buttons = buttons;
        q.lx = q.ly = q.rx = q.ry = 0x80;
        const std::uint32_t r = policy(&q);
        if (r == 1 || r == 2) {
            analog = r == 1;
        } else {
            // Only the report matters here: the returned mode is dropped and analog keeps the
            // value decided above.
            invalid_policy(r, 1, 0);
        }
    }
    PsxNetPad pad{buttons, 0x80, 0x80, 0x80, 0x80, 0, 1};
    if (analog) {
        // Down (0xFFBF) gives ly 0xFF and up (0xFFEF) gives 0x00. When opposites are held
        // together, down wins over up and right over left.
        pad.ly = !(buttons & 0x0040) ? 0xFF : !(buttons & 0x0010) ? 0x00 : 0x80;
        pad.lx = !(buttons & 0x0020) ? 0xFF : !(buttons & 0x0080) ? 0x00 : 0x80;
        pad.type = 1;
    }
    if (p.is_wheel) pad.type = 2;
    return pad;
}

// Acts on port 0 alone, with the right stick centred.
void apply_input_override_to_sio(std::uint16_t buttons) {
    sio_set_pad_state_slot(0, buttons);
    const PsxNetPad pad = override_word_pad(buttons);
    sio_set_pad_sticks(0, pad.lx, pad.ly, 0x80, 0x80);
    sio_request_pad_type(0, pad.type);
    psx_selfcheck_note_pad(0, buttons, pad.lx, pad.ly, 0x80, 0x80, pad.type);
}

// Resets the input state for a new session and copies the configuration into g_players.
// launcher_devices holds an instance id plus one: 3 means gamepad 2, while 0 or less means no
// preference.
void host_input_players_setup(const std::array<std::string, 2>& sources, const std::array<int, 2>& pad_modes,
                              const std::array<int, 2>& deadzones, bool netplay,
                              const std::array<int, 2>& launcher_devices) {
    dev_any_input_reload();
    env_pad_hold_reload();
    host_input_guard_clear();
    for (int p = 0; p < 2; ++p) {
        PlayerInput& pl = g_players[p];
        pl.pad_mode = pad_modes[p];
        set_source(pl, sources[p]);
        // The gamepad the launcher chose, else none preferred.
        pl.preferred_instance_id =
            launcher_devices[p] > 0 ? static_cast<std::uint32_t>(launcher_devices[p] - 1) : 0xFFFFFFFFu;
        // Stored unchecked: a negative value means none was given, and host_input_front_end_start
        // replaces it. That call therefore has to come after this one.
        pl.deadzone = deadzones[p];
    }
    // What a mod set for the previous session is gone.
    g_direct_shortcut_allowed = 0;
    g_p1_claimed_buttons = 0;
    s_p1_claim_latched = 0;
    // Netplay puts the ports into its own common starting state, so the local players' modes and
    // sources must not shape them here.
    if (netplay) {
        sio_netplay_canonicalize_session_pads();
        return;
    }
    for (int port = 0; port < 2; ++port) {
        const PlayerInput& pl = g_players[port];
        // In the any-device mode, port 0 counts as connected even without a configured source.
        const bool connected = pl.source != 0 || (port == 0 && dev_any_input_enabled());
        sio_set_pad_connected(port, connected ? 1 : 0);
        const int mode = effective_player_mode_for_sio(pl, port);
        sio_set_pad_analog(port, mode == 1 ? 1 : 0, 128, 128, 128, 128);
        sio_set_pad_config_capable(port, mode != 2 ? 1 : 0);
    }
}

void host_input_front_end_start(const char* argv0, int global_deadzone) {
    load_input_config(argv0);
    // A player without a dead zone of its own takes the global one, which
    // then follows player 1's.
    const std::int32_t global = global_deadzone < 0 ? 3277 : clamp_deadzone(global_deadzone);
    // With a global dead zone of 5000, players holding -1 and 40000 get 5000 and 32767;
    // controller_deadzone then becomes player 1's 5000.
    for (PlayerInput& pl : g_players) pl.deadzone = pl.deadzone < 0 ? global : clamp_deadzone(pl.deadzone);
    controller_deadzone = g_players[0].deadzone;
    refresh_player_devices();
}

// SDL passes a device index when a gamepad is added but an instance id when one is removed, so
// which is compared with the players only on removal.
void host_input_gamepad_event(bool added, std::int32_t which) {
    if (added) {
        refresh_player_devices();
        return;
    }
    const std::uint32_t id = static_cast<std::uint32_t>(which);
    // A gamepad neither player uses can go without disturbing the open ones. Otherwise both
    // players are closed and the devices shared out afresh.
    if (g_players[0].instance_id != id && g_players[1].instance_id != id) return;
    close_player(g_players[0]);
    close_player(g_players[1]);
    refresh_player_devices();
}

// Works out which of player 1's gamepad buttons belong to host shortcuts and must stay out of the
// pad word. Codes above 1000 are gamepad shortcuts, 1000 plus a button mask, and bit kind of
// g_direct_shortcut_allowed permits the entry at that index.
void host_update_claimed_buttons() {
    const std::int32_t codes[4] = {g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu,
                                   g_hotkey_pad_fast_forward, g_hotkey_pad_fast_forward_toggle};
    std::uint32_t direct = 0;
    // The rewind shortcut is direct only while rewind runs for this title.
    const bool rewind_live = psx_rewind_enabled() && !psx_rewind_title_blocked();
    for (int kind = 0; kind < 4; ++kind) {
        if (!((g_direct_shortcut_allowed >> kind) & 1u) || codes[kind] <= 1000) continue;
        if (kind == 0 && !rewind_live) continue;
        const std::uint32_t mask = std::uint32_t(codes[kind] - 1000);
        // Only single-button shortcuts are claimed: 1064 gives mask 64, one bit, so button 6 is
        // claimed; 1003 gives mask 3, two buttons, and 3 & 2 is not 0, so it is left to the game.
        if ((mask & (mask - 1)) == 0 && mask < (1u << kHostGamepadButtons)) direct |= mask;
    }
    std::uint32_t held = 0;
    if (SDL_GameController* pad = g_players[0].gamepad) {
        for (int b = 0; b < kHostGamepadButtons; ++b) {
            if (host_sdl_gamepad_button(pad, b)) held |= 1u << b;
        }
    }
    // A claimed button stays claimed until released, even if its shortcut stops being direct
    // meanwhile; otherwise the game would see a press begin in the middle of a hold. With direct
    // 0x40 and button 6 held the latch is 0x40; it survives direct falling to 0 and clears on
    // release. With no gamepad open, held is 0 and the latch empties.
    s_p1_claim_latched = held & (s_p1_claim_latched | direct);
    g_p1_claimed_buttons = direct | s_p1_claim_latched;
}

// The early delivery. Claims are updated before the netplay test because netplay captures use them
// too. False means netplay is active and the ports were not touched, so the caller applies no
// debug overrides.
bool host_pads_frame_begin(bool headless) {
    host_update_claimed_buttons();
    if (psx_netplay_active()) return false;
    mod_controller_source_begin_frame();
    // While the self-check replays what it recorded, the pads are its own:
    // nothing sampled here may reach the replayed frames.
    if (psx_selfcheck_replay_input()) {
        // (the replay's own pads stay in the ports)
    } else if (headless) {
        std::uint16_t mash = 0xFFFF;
        if (psx_selfcheck_mash_override(&mash)) {
            apply_input_override_to_sio(mash);
        } else {
            // Without a window there is no player, so both ports are released each frame unless a
            // mash word is set.
            sio_set_pad_state_slot(0, 0xFFFF);
            sio_set_pad_state_slot(1, 0xFFFF);
        }
    } else {
        sample_pad_into_sio();
    }
    // Applied after sampling, which would otherwise overwrite the held buttons.
    env_pad_hold_apply();
    return true;
}

// The low-latency second delivery; true only when the ports were written again. It is left out
// wherever a second sample would disturb fixed input: netplay, resimulation, or a self-check that
// has locked it. The mod source's frame is not begun again, so that happens once per frame.
bool host_pads_frame_late(bool headless) {
    if (headless || !g_low_latency_input || psx_netplay_active() || psx_netplay_is_resimulating() ||
        psx_selfcheck_input_locked())
        return false;
    // Device state has to be refreshed first, or the second sample would repeat the first.
    host_sdl_refresh_input();
    sample_pad_into_sio();
    env_pad_hold_apply();
    ++s_late_deliveries;
    return true;
}

std::uint64_t host_pads_late_deliveries() { return s_late_deliveries; }

// Debug overrides follow each delivery because sampling writes the same port state and would undo
// them. present may be null.
void host_pads_vblank(bool headless, void (*present)()) {
    if (host_pads_frame_begin(headless)) host_pads_apply_debug_overrides();
    if (present) present();
    // Input sampled as late as possible: once more after the frame is shown.
    if (host_pads_frame_late(headless)) host_pads_reapply_debug_overrides();
}
