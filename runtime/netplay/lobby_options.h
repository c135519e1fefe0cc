// The match options the launcher's netplay page edits, read from the room
// where one decides them: an online room's match settings while they are
// valid, else this machine's preferences. Also the routing facts every
// table member shares (in a LAN room, in an online room) and this
// machine's memory-card offer with its announcement to the room.
#pragma once

#include <cstdint>

#include "netplay/lobby_records.h"

// In a LAN room: hosting one or joined to one.
bool np_in_lan_room();
// In an online room: no LAN room and the online client reports a room.
bool np_in_online_room();
// The online room's match settings when they decide the options (no LAN
// room and the settings are valid); null otherwise. Points into a copy
// refreshed on every call.
const PsxLobbyMatchCaps* np_room_caps();

// Publishes the current options to a room this machine hosts. The host
// application installs the routine that builds the settings from the
// launcher's choices; null publishes nothing.
extern void (*g_np_push_match_caps)();
void np_push_match_caps();

// Digital pads forced by the host (analog multitap is then off).
extern int g_force_digital_pads;

int ae_np_input_delay_get();
void ae_np_input_delay_set(int frames);
int ae_np_input_prediction_get();
void ae_np_input_prediction_set(int frames);
int ae_np_rollback_get();
void ae_np_rollback_set(int on);
int ae_np_force_turn_get();
void ae_np_force_turn_set(int on);
int ae_np_force_input_relay_get();
void ae_np_force_input_relay_set(int on);
int ae_np_multitap_analog_get();
void ae_np_multitap_analog_set(int on);
int ae_np_relay_host_get();
void ae_np_relay_host_set(int on);
int ae_np_relay_via_ice_get();
void ae_np_relay_via_ice_set(int on);
int ae_np_guest_memcard_get();
// -1 for a guest (LAN or online); 0 when stored and announced.
int ae_np_guest_memcard_set(int on);
// Stores {1, has_card, share} (a negative share keeps the stored one),
// hands it to the online client and, when it changed, tells the room.
void ae_np_memcard_offer_set(int has_card, int share);

// Keeps an online room member ready: re-sends readiness (which carries the
// offers) when the BIOS offer (its flags or its retail CRC), the
// memory-card offer or, with content negotiation, the mod offer changed
// since the last send, and once a second while the server has not yet
// reported the player ready. `now_ms` is the launcher's millisecond tick.
void np_online_ready_upkeep(std::uint32_t now_ms);
// Forgets what the upkeep last sent (a new room).
void np_online_ready_reset();
