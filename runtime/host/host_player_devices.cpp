// Player devices: the device scan and its recovery, closing a player, wheel names, the map
// choice, button and stick sampling, and the any-device mode.

#include "host/host_player_devices.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/messages.h"
#include "config/keybinds.h"
#include "devices/sio.h"
#include "host/host_chord_claims.h"
#include "host/host_pad_delivery.h"
#include "host/host_rumble.h"
#include "host/mod_pad_transform.h"
#include "host/psx_stick.h"
#include "netplay/netplay_session.h"

// Keeps an SDL gamepad open for each of the two player slots and turns gamepad or keyboard input
// into active-low pad words and stick bytes. The recovery calls refresh_player_devices(), which
// walks the slots in order, closes what no longer fits, picks a joystick through choose_position()
// and opens it. Reads go from the player's record to a map chosen by device key and end in
// source_active(), the test of one button or axis. Slot state lives in g_players; the any-device
// functions work beside it, by joystick position.
std::uint32_t g_p1_claimed_buttons;

namespace {

constexpr std::uint32_t kNoInstance = 0xFFFFFFFFu;

// Shared by both slots, so two players without a gamepad do not each cause a rescan.
std::uint64_t s_last_rescan_ms;

std::int32_t threshold_of(const PlayerInput& p) { return p.deadzone >= 1 ? p.deadzone : controller_deadzone; }

// One source through a gamepad. Stick axes count only when `sticks`.
bool source_active(SDL_GameController* pad, const GamepadSource& s, std::int32_t threshold,
                   std::uint32_t claimed, bool sticks) {
    if (s.kind == kSourceButton) {
        // The range test comes first because a shift by a negative count, or by 32 and more, is
        // undefined. With claimed 0x10, button 4 reads as released whatever the pad says.
        if (claimed != 0 && s.index >= 0 && s.index < 32 && ((claimed >> s.index) & 1u)) return false;
        return host_sdl_gamepad_button(pad, s.index);
    }
    // SDL's axes 4 and 5 are the triggers, which act as buttons even when the stick axes 0 to 3
    // are left out.
    if (!sticks && s.index != 4 && s.index != 5) return false;
    const std::int32_t t = threshold >= 1 ? threshold : controller_deadzone;
    const std::int32_t v = host_sdl_gamepad_axis(pad, s.index);
    // Reaching the threshold is not enough: with t = 8000, a reading of 8000 is released and 8001
    // pressed, or -8001 for a negative source.
    return s.kind == kSourceAxisPos ? v > t : s.kind == kSourceAxisNeg && v < -t;
}

bool entry_active(SDL_GameController* pad, const PsxButtonMap& e, std::int32_t threshold,
                  std::uint32_t claimed, bool sticks) {
    for (const GamepadSource& s : e.sources) {
        if (source_active(pad, s, threshold, claimed, sticks)) return true;
    }
    return false;
}

// A second source beside the stick's own axis makes this false, and stick_bytes() then reads the
// whole stick digitally.
bool exactly(const PsxButtonMap& e, std::int32_t kind, std::int32_t axis) {
    return e.sources.size() == 1 && e.sources[0].kind == kind && e.sources[0].index == axis;
}

// One stick's two bytes: analog when its four controls are exactly its own
// axes, else four digital directions (right and down win).
void stick_bytes(const ControllerMap& map, SDL_GameController* pad, std::int32_t threshold, int up,
                 int axis_x, std::uint8_t* out_x, std::uint8_t* out_y) {
    const int axis_y = axis_x + 1;
    // Relies on the map holding a stick's four controls side by side in the order up, down, left,
    // right.
    const PsxButtonMap &u = map[up], &d = map[up + 1], &l = map[up + 2], &r = map[up + 3];
    if (exactly(u, kSourceAxisNeg, axis_y) && exactly(d, kSourceAxisPos, axis_y) &&
        exactly(l, kSourceAxisNeg, axis_x) && exactly(r, kSourceAxisPos, axis_x)) {
        psx_stick_to_dualshock(host_sdl_gamepad_axis(pad, axis_x), host_sdl_gamepad_axis(pad, axis_y),
                               threshold, controller_anti_deadzone, out_x, out_y);
        return;
    }
    *out_x = *out_y = 0x80;
    // Opposite directions do not cancel: with left and right active, out_x goes 0x80, 0x00, 0xFF.
    // Claims are passed as 0, so a claimed button mapped to a direction still moves the stick.
    if (entry_active(pad, l, threshold, 0, true)) *out_x = 0x00;
    if (entry_active(pad, r, threshold, 0, true)) *out_x = 0xFF;
    if (entry_active(pad, u, threshold, 0, true)) *out_y = 0x00;
    if (entry_active(pad, d, threshold, 0, true)) *out_y = 0xFF;
}

bool key_empty(const PlayerInput& p) { return p.device_key[0] == '\0'; }

void copy_key(PlayerInput& p, const char* text) {
    const std::size_t n = strnlen(text, sizeof p.device_key - 1);
    std::memcpy(p.device_key, text, n);
    p.device_key[n] = '\0';
}

// The walk over SDL's joysticks for player p; the position to open, or -1.
int choose_position(int p) {
    const PlayerInput& me = g_players[p];
    // Works for exactly two slots: 1 - p turns 0 into 1 and 1 into 0.
    const PlayerInput& other = g_players[1 - p];
    const int count = host_sdl_joystick_count();
    int chosen = -1, fallback = -1;
    for (int i = 0; i < count; ++i) {
        // Devices come and go between calls: the list is read again.
        const std::int32_t id = host_sdl_joystick_id(i);
        if (id < 0 || !host_sdl_joystick_is_gamepad(i)) continue;
        const std::uint32_t uid = static_cast<std::uint32_t>(id);
        char guid[40];
        host_sdl_joystick_guid(i, guid);
        if (other.gamepad && other.instance_id == uid) continue;
        // A gamepad the other slot prefers but has not opened yet is left for it, unless this slot
        // prefers the same instance.
        if (other.source == 2 && other.preferred_instance_id == uid && me.preferred_instance_id != uid)
            continue;
        const bool key_matches = std::strcmp(me.device_key, guid) == 0;
        // The preferred instance ends the walk, but only if its GUID fits the key; otherwise it is
        // no more than a fallback. A key match on another instance does not end it, since the
        // preferred one may come at a later position.
        if (me.preferred_instance_id == uid) {
            if (key_empty(me) || key_matches) {
                chosen = i;
                break;
            }
        } else if (chosen < 0 && !key_empty(me) && key_matches) {
            chosen = i;
        }
        if (fallback < 0) fallback = i;
    }
    return chosen >= 0 ? chosen : fallback;
}

void open_for_player(int p, int position) {
    PlayerInput& me = g_players[p];
    if (host_sdl_joystick_id(position) < 0) return;
    SDL_GameController* pad = host_sdl_gamepad_open(position);
    if (!pad) return;
    me.gamepad = pad;
    const std::int32_t id = host_sdl_gamepad_id(pad);
    // Whatever was opened becomes the preference, a fallback included, and its GUID the key. A
    // replugged device gets a new instance id from SDL, and the key is then what finds it again.
    me.instance_id = me.preferred_instance_id = id < 0 ? kNoInstance : static_cast<std::uint32_t>(id);
    char guid[40];
    host_sdl_joystick_guid(position, guid);
    copy_key(me, guid);
    const char* name = host_sdl_gamepad_name(pad);
    me.is_wheel = name && *name && psx_controller_name_is_wheel(name) ? 1 : 0;
    psx_line_out("tessary runtime: opened controller for slot %d (instance %d): %s", p + 1,
                 static_cast<int>(me.instance_id), name ? name : "(unnamed)");
    if (me.is_wheel)
        psx_line_out("tessary runtime: steering wheel detected for slot %d; using JogCon SIO input", p + 1);
    me.rumble_begun = 0;
    me.rumble_error_logged = 0;
}

void set_port_type(int p) {
    // The first that applies sets the type: a mod's type of 0 or more, a wheel, SIO profile 1,
    // else type 0. Types 1 and 2 also mark the port config-capable; type 0 leaves that setting as
    // it is.
    const int profile = assert_sio_pad_profile(p, false);
    const int t = mod_pad_transform_initial_type(p);
    int type = 0;
    if (t >= 0) {
        type = t;
        if (t == 1 || t == 2) sio_set_pad_config_capable(p, 1);
    } else if (g_players[p].is_wheel) {
        type = 2;
        sio_set_pad_config_capable(p, 1);
    } else if (profile == 1) {
        type = 1;
        sio_set_pad_config_capable(p, 1);
    }
    sio_set_pad_type(p, type, 0x80, 0x80, 0x80, 0x80);
}

}  // namespace

bool psx_controller_name_is_wheel(const char* name) {
    if (!name) return false;
    std::string low(name);
    // tolower() is undefined for negative values, so bytes from 0x80 up pass through unsigned char
    // first.
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kTokens[] = {"wheel", "g29",           "g920",         "g923",    "g27",
                                          "g25",   "driving force", "t150",         "t300",    "t500",
                                          "t248",  "tx racing",     "thrustmaster", "fanatec", "moza"};
    for (const char* t : kTokens) {
        if (low.find(t) != std::string::npos) return true;
    }
    return false;
}

// `player` must be an element of g_players, because the slot number is its distance from the start
// of that array. A record from dev_any_scratch_player() must not come here.
void close_player(PlayerInput& player) {
    host_jogcon_haptic_close(static_cast<int>(&player - g_players));
    if (player.gamepad) {
        // Rumble has to stop while the handle is still open.
        if (player.rumble_small_sent || player.rumble_large_sent)
            host_sdl_gamepad_rumble(player.gamepad, 0, 0, 0);
        host_sdl_gamepad_close(player.gamepad);
        player.gamepad = nullptr;
        player.instance_id = kNoInstance;
    }
    player.rumble_small_sent = player.rumble_large_sent = 0;
    player.rumble_begun = player.rumble_error_logged = 0;
    player.is_wheel = 0;
}

void refresh_player_devices() {
    const bool netplay = psx_netplay_active() != 0;
    for (int p = 0; p < 2; ++p) {
        PlayerInput& me = g_players[p];
        bool search = false;
        if (me.gamepad) {
            const bool connected = host_sdl_gamepad_connected(me.gamepad);
            char guid[40];
            host_sdl_gamepad_guid(me.gamepad, guid);
            // A missing GUID on either side counts as a match, so an open gamepad is not dropped
            // for want of one. A different key closes it and starts a new search.
            const bool same = key_empty(me) || guid[0] == '\0' || std::strcmp(me.device_key, guid) == 0;
            if (!(me.source == 2 && connected && same)) {
                close_player(me);
                search = me.source == 2;
            }
        } else if (me.source != 2) {
            close_player(me);
        } else {
            search = true;
        }
        if (search) {
            const int position = choose_position(p);
            if (position >= 0) open_for_player(p, position);
        }
        if (!netplay) set_port_type(p);
    }
}

void recover_disconnected_controllers_at(std::uint64_t now_ms) {
    for (int p = 0; p < 2; ++p) {
        const PlayerInput& me = g_players[p];
        if (me.source != 2) continue;
        if (me.gamepad && !host_sdl_gamepad_connected(me.gamepad)) {
            psx_line_err("tessary input: detached controller slot=%d instance=%d; recovering", p + 1,
                         static_cast<int>(me.instance_id));
            // Stamped here too, so when this rescan finds nothing the next one waits its turn.
            s_last_rescan_ms = now_ms;
            refresh_player_devices();
            // One refresh covers both slots.
            return;
        }
        // After a rescan at 1000, a call at 1499 is too early and one at 1500 rescans.
        if (!me.gamepad && now_ms - s_last_rescan_ms > 499) {
            s_last_rescan_ms = now_ms;
            refresh_player_devices();
            return;
        }
    }
}

void recover_disconnected_controllers() { recover_disconnected_controllers_at(host_sdl_ticks_ms()); }

// The result refers into the shared maps, so it must not be held across a change to them.
const ControllerMap& controller_map_for(const PlayerInput& player) {
    if (!key_empty(player)) {
        const auto it = controller_maps_by_guid.find(std::string_view(player.device_key));
        if (it != controller_maps_by_guid.end()) return it->second;
    }
    return controller_map;
}

std::uint32_t controller_pad_buttons(const ControllerMap& map, SDL_GameController* gamepad,
                                     std::int32_t threshold, std::uint32_t claimed) {
    // Pad words are active low: 0xFFFF is nothing pressed and each active entry clears its bits.
    // Entries with bits 0x4000 and 0x0008 together give 0xBFF7.
    std::uint32_t word = 0xFFFF;
    if (!gamepad) return word;
    for (const PsxButtonMap& e : map) {
        if (e.psx_bits != 0 && entry_active(gamepad, e, threshold, claimed, false))
            word &= ~std::uint32_t(e.psx_bits);
    }
    return word;
}

std::uint32_t pad_buttons_for(const PlayerInput& player, int player_number, bool analog) {
    if (player.source == 1)
        return std::uint32_t(psx_keybinds_pad_word(host_pad_keyboard_state(), player_number)) & 0xFFFFu;
    if (player.source != 2 || !player.gamepad) return 0xFFFF;
    const ControllerMap& map = controller_map_for(player);
    const std::int32_t threshold = threshold_of(player);
    // player_number counts from 1, unlike the slot index elsewhere.
    const std::uint32_t claimed = player_number == 1 ? g_p1_claimed_buttons : 0;
    if (analog) return controller_pad_buttons(map, player.gamepad, threshold, claimed);
    std::uint32_t word = 0xFFFF;
    for (const PsxButtonMap& e : map) {
        // An entry with psx_bits 0 and fold_bits 0x10 is passed over by the analog read but clears
        // 0x10 here, so a stick can press buttons when no stick bytes are in use.
        const std::uint32_t bits = std::uint32_t(e.psx_bits) | e.fold_bits;
        if (bits != 0 && entry_active(player.gamepad, e, threshold, claimed, true)) word &= ~bits;
    }
    return word;
}

void pad_sticks_for(const PlayerInput& player, std::uint8_t sticks[4]) {
    const ControllerMap& map = controller_map_for(player);
    const std::int32_t threshold = threshold_of(player);
    // SDL's left stick is axes 0 and 1, the right one 2 and 3; the bytes come out as left x, left
    // y, right x, right y.
    stick_bytes(map, player.gamepad, threshold, kCtlLsUp, 0, &sticks[0], &sticks[1]);
    stick_bytes(map, player.gamepad, threshold, kCtlRsUp, 2, &sticks[2], &sticks[3]);
}

namespace {
int g_dev_any_input = -1;  // -1: PSX_DEV_INPUT not read yet
}  // namespace

void dev_any_input_reload() {
    std::string v;
    if (const char* e = std::getenv("PSX_DEV_INPUT")) v = e;
    std::size_t b = 0, n = v.size();
    while (b < n && std::isspace(static_cast<unsigned char>(v[b]))) ++b;
    while (n > b && std::isspace(static_cast<unsigned char>(v[n - 1]))) --n;
    v = v.substr(b, n - b);
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // " Yes " has become "yes" by now and gives 1. An unset variable gives 0, which also ends the
    // -1 state, so later calls do not read it again.
    g_dev_any_input = (v == "1" || v == "true" || v == "yes" || v == "on") ? 1 : 0;
}

bool dev_any_input_enabled() {
    if (g_dev_any_input < 0) dev_any_input_reload();
    return g_dev_any_input == 1;
}

SDL_GameController* dev_any_gamepad(int position) {
    const std::int32_t id = host_sdl_joystick_id(position);
    if (id < 0 || !host_sdl_joystick_is_gamepad(position)) return nullptr;
    // The handle may be one a player slot holds, so callers must not close what they get.
    if (SDL_GameController* open = host_sdl_gamepad_from_id(id)) return open;
    return host_sdl_gamepad_open(position);
}

// A record to read with, not a slot. Its GUID leads controller_map_for() to the device's map; the
// gamepad handle is not set here.
PlayerInput dev_any_scratch_player(int position) {
    PlayerInput p;
    p.source = 2;
    host_sdl_joystick_guid(position, p.device_key);
    p.pad_mode = 1;
    p.deadzone = 3277;
    return p;
}

void dev_any_controller_sticks(std::uint8_t sticks[4]) {
    const int count = host_sdl_joystick_count();
    for (int i = 0; i < count; ++i) {
        SDL_GameController* pad = dev_any_gamepad(i);
        if (!pad) continue;
        for (int s = 0; s < 2; ++s) {
            std::uint8_t x = 0x80, y = 0x80;
            psx_stick_to_dualshock(host_sdl_gamepad_axis(pad, 2 * s), host_sdl_gamepad_axis(pad, 2 * s + 1),
                                   controller_deadzone, controller_anti_deadzone, &x, &y);
            // Resting sticks leave the bytes already there; of several deflected ones, the one at
            // the highest position wins.
            if (x != 0x80 || y != 0x80) {
                sticks[2 * s] = x;
                sticks[2 * s + 1] = y;
            }
        }
    }
}

std::int32_t psx_sdl_joystick_id_for_index(int index) { return host_sdl_joystick_id(index); }

std::int32_t p1_host_axis_value(void*, int axis) {
    SDL_GameController* pad = g_players[0].gamepad;
    if (!pad || axis < 0 || axis > 5) return 0;
    return host_sdl_gamepad_axis(pad, axis);
}
