// The launcher's match options: room-decided values, preference setters
// that republish to a hosted room, and the memory-card offer.

#include "netplay/lobby_options.h"

#include <cstring>

#include "netplay/lan_lobby.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_prefs.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_state.h"
#include "netplay/netplay_host_services.h"

// Answers each launcher option from one of two sources: the online room's match settings while
// they are valid, or the preference stored on this machine. A setter changes the stored preference
// and then asks for it to be published, so while room settings are valid the getter keeps showing
// the room's value, not the one just stored. A LAN room yields no match settings, so its getters
// fall back to preferences or to a fixed or LAN-specific answer. The last part keeps an online
// member's readiness current by comparing the present offers with a snapshot of those last sent.
void (*g_np_push_match_caps)() = nullptr;
int g_force_digital_pads = 0;

namespace {

// np_room_caps hands out a pointer to this single copy, so a pointer kept across a second call
// sees the newer values.
PsxLobbyMatchCaps s_match_caps;

bool rollback_supported() { return g_netplay_host_services.psx_mod_netplay_rollback_supported() != 0; }

}  // namespace

bool np_in_lan_room() { return g_lnch_hosting_lan || g_lnch_joined_lan; }

// A LAN room takes precedence: while one is hosted or joined, this is false whatever the online
// client reports.
bool np_in_online_room() { return !np_in_lan_room() && psx_lobby_in_lobby() == 1; }

const PsxLobbyMatchCaps* np_room_caps() {
    if (np_in_lan_room()) return nullptr;
    s_match_caps = psx_lobby_match_caps();
    return s_match_caps.valid ? &s_match_caps : nullptr;
}

void np_push_match_caps() {
    if (g_np_push_match_caps) g_np_push_match_caps();
}

int ae_np_input_delay_get() {
    const PsxLobbyMatchCaps* c = np_room_caps();
    // The room's value is clamped on reading because it did not pass through the setter here; a
    // room delay of 0 reads as 2.
    return c ? lnch_clamp_input_delay(c->input_delay) : g_lnch_lobby_input_delay;
}

void ae_np_input_delay_set(int frames) {
    // Clamped before storing, so a request for 1 is kept as 2 and one for 25 as 20.
    g_lnch_lobby_input_delay = lnch_clamp_input_delay(frames);
    np_push_match_caps();
}

int ae_np_input_prediction_get() {
    const PsxLobbyMatchCaps* c = np_room_caps();
    return c ? lnch_clamp_input_prediction(c->input_prediction) : g_lnch_lobby_input_prediction;
}

void ae_np_input_prediction_set(int frames) {
    g_lnch_lobby_input_prediction = lnch_clamp_input_prediction(frames);
    np_push_match_caps();
}

int ae_np_rollback_get() {
    // Support is checked before the room, so a machine without rollback reads 0 even when the room
    // has it on.
    if (!rollback_supported()) return 0;
    if (np_in_lan_room()) return g_lnch_rollback;
    const PsxLobbyMatchCaps* c = np_room_caps();
    return c ? c->rollback : g_lnch_rollback;
}

void ae_np_rollback_set(int on) {
    // Turning it on without support stores 0, and that 0 is what gets published.
    g_lnch_rollback = on && rollback_supported() ? 1 : 0;
    np_push_match_caps();
}

int ae_np_force_turn_get() {
    const PsxLobbyMatchCaps* c = np_room_caps();
    return c ? c->force_turn : g_lnch_force_turn;
}

void ae_np_force_turn_set(int on) {
    // LAN rooms never relay through a TURN server.
    if (np_in_lan_room()) return;
    g_lnch_force_turn = on ? 1 : 0;
    np_push_match_caps();
}

int ae_np_force_input_relay_get() {
    const PsxLobbyMatchCaps* c = np_room_caps();
    return c ? c->force_input_relay : g_lnch_force_input_relay;
}

void ae_np_force_input_relay_set(int on) {
    g_lnch_force_input_relay = on ? 1 : 0;
    np_push_match_caps();
}

int ae_np_multitap_analog_get() {
    // Forced digital pads outrank the room's setting as well as the preference.
    if (g_force_digital_pads) return 0;
    const PsxLobbyMatchCaps* c = np_room_caps();
    return c ? c->multitap_analog : g_lnch_multitap_analog;
}

void ae_np_multitap_analog_set(int on) {
    g_lnch_multitap_analog = on && !g_force_digital_pads ? 1 : 0;
    np_push_match_caps();
}

int ae_np_relay_host_get() {
    if (np_in_lan_room()) return 0;
    if (psx_lobby_in_lobby()) {
        const PsxLobbyMatchCaps* c = np_room_caps();
        if (c) return c->relay_host;
    }
    return g_lnch_relay_host;
}

void ae_np_relay_host_set(int on) {
    g_lnch_relay_host = on ? 1 : 0;
    // The online client keeps this preference separately, so it is told even in a LAN room, where
    // only the publishing is skipped.
    psx_lobby_set_relay_host_pref(g_lnch_relay_host);
    if (!np_in_lan_room()) np_push_match_caps();
}

int ae_np_relay_via_ice_get() {
    if (np_in_lan_room() || !psx_lobby_ice_available()) return 0;
    if (psx_lobby_in_lobby()) {
        const PsxLobbyMatchCaps* c = np_room_caps();
        // Relaying over ICE counts only when the host relays at all: relay_host 0 with
        // relay_via_ice 1 reads as 0.
        if (c) return c->relay_host && c->relay_via_ice ? 1 : 0;
    }
    return g_lnch_relay_via_ice;
}

void ae_np_relay_via_ice_set(int on) {
    g_lnch_relay_via_ice = on ? 1 : 0;
    psx_lobby_set_relay_via_ice_pref(g_lnch_relay_via_ice);
    if (!np_in_lan_room()) np_push_match_caps();
}

int ae_np_guest_memcard_get() {
    // A LAN guest reads the LAN-specific permission, not its own preference, which applies when it
    // hosts.
    if (g_lnch_joined_lan) return g_lnch_lan_guest_memcard_allow;
    if (g_lnch_hosting_lan) return g_lnch_guest_memcard;
    const PsxLobbyMatchCaps* c = np_room_caps();
    return c ? c->guest_memcard : g_lnch_guest_memcard;
}

int ae_np_guest_memcard_set(int on) {
    if (g_lnch_joined_lan) return -1;
    if (g_lnch_hosting_lan) {
        g_lnch_guest_memcard = on ? 1 : 0;
        // The permission travels in the room update.
        AeLanLobbyState room;
        if (ae_np_read_lan_state(&room)) ae_np_lan_send_update_to_peers(room);
        return 0;
    }
    // Only a guest inside an online room is refused; outside a room the preference can still be
    // changed.
    if (psx_lobby_in_lobby() && !psx_lobby_is_host()) return -1;
    g_lnch_guest_memcard = on ? 1 : 0;
    np_push_match_caps();
    return 0;
}

void ae_np_memcard_offer_set(int has_card, int share) {
    // With a stored share of 1, a call with has_card 1 and share -1 gives {1, 1, 1}.
    LnchMemcardOffer next{1, has_card ? 1 : 0, share < 0 ? g_lnch_memcard_offer.share : (share ? 1 : 0)};
    // Compared before the stored offer is overwritten. The first call never counts as the same,
    // because present starts at 0.
    const bool same = g_lnch_memcard_offer.present && g_lnch_memcard_offer.has_card == next.has_card &&
                      g_lnch_memcard_offer.share == next.share;
    g_lnch_memcard_offer = next;
    // The client gets the offer even when nothing changed, and before readiness is sent below,
    // which would otherwise carry the old one.
    const LobbyMemcardOffer online{1, next.has_card, next.share};
    psx_lobby_set_memcard_offer(&online);
    if (same) return;
    if (g_lnch_hosting_lan) {
        // The local slot is synced before the room is read, so the update to peers is built after
        // the new offer was applied.
        ae_np_lan_sync_local_slot_memcard();
        AeLanLobbyState room;
        if (ae_np_read_lan_state(&room)) ae_np_lan_send_update_to_peers(room);
    } else if (g_lnch_joined_lan) {
        ae_np_lan_sync_local_slot_memcard();
        ae_np_lan_send_memcard_offer_to_host();
    } else if (psx_lobby_in_lobby()) {
        // Readiness carries the offer to the room.
        psx_lobby_set_ready(1);
    }
}

namespace {

struct ReadySent {
    bool any = false;
    std::uint32_t at_ms = 0;
    LobbyBiosOffer bios{};
    LobbyMemcardOffer memcard{};
    LobbyModOffer mods{};
};
ReadySent s_ready;

}  // namespace

// Clearing the snapshot makes the next upkeep call send at once, since nothing counts as sent.
void np_online_ready_reset() { s_ready = ReadySent{}; }

void np_online_ready_upkeep(std::uint32_t now_ms) {
    const LobbyBiosOffer bios = psx_lobby_bios_offer();
    const LobbyMemcardOffer mc = psx_lobby_memcard_offer();
    const LobbyModOffer mods = psx_lobby_mod_offer();
    const LobbyBiosOffer& b = s_ready.bios;
    // A changed retail BIOS (a new CRC with the same flags) must reach the
    // room too, or the host settles on a BIOS this machine no longer has.
    const bool bios_changed = !s_ready.any || !b.valid || b.can_openbios != bios.can_openbios ||
                              b.can_scph1001 != bios.can_scph1001 ||
                              b.prefer_openbios != bios.prefer_openbios || b.retail_crc != bios.retail_crc;
    const bool mc_changed = mc.valid && (!s_ready.memcard.valid || s_ready.memcard.has_card != mc.has_card ||
                                         s_ready.memcard.share != mc.share);
    const bool mods_changed = g_netplay_content_negotiation &&
                              (!s_ready.mods.valid || std::memcmp(&s_ready.mods, &mods, sizeof mods) != 0);
    // Unsigned subtraction keeps the interval right when the tick wraps: from 0xFFFFFF00 to
    // 0x00000300 is 1024 ms, so a retry is due.
    const bool retry = !psx_lobby_local_ready() && now_ms - s_ready.at_ms >= 1000u;
    if (!bios_changed && !mc_changed && !mods_changed && !retry) return;
    // A refused request (not in a room yet) is not a sent offer.
    if (psx_lobby_set_ready(1) != 0) return;
    // The snapshot is taken only after the request was accepted, so a refused change still differs
    // on the next call and is tried again.
    s_ready.any = true;
    s_ready.at_ms = now_ms;
    s_ready.bios = bios;
    s_ready.memcard = LobbyMemcardOffer{mc.valid, mc.has_card, mc.share};
    s_ready.mods = mods;
}
