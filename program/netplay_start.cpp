// The host's start request (LAN and online), the launch record every
// machine of a started room builds, and the launch-query answer.

#include "program/netplay_start.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "netplay/lan_lobby.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_identity.h"
#include "netplay/lobby_options.h"
#include "netplay/lobby_prefs.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_seat_plan.h"
#include "netplay/lobby_session_bios.h"
#include "netplay/netplay_bios.h"
#include "netplay/netplay_session.h"
#include "program/launcher_media_checks.h"
#include "program/netplay_rooms.h"
#include "program/netplay_table_internal.h"

namespace {

// Starts a LAN match as the host in a fixed order: check the mod plan and the seats, settle one
// BIOS for all seats, decide the guest card, encode the match caps, then mark the room started and
// send the start text to the known peers. The refusals come before the room is written as started,
// so a refused start is not announced.
int lan_start(const DoderoLauncherCSettings* settings) {
    ae_np_push_match_caps(settings);
    if (!g_lnch_mod_plan_error.empty()) return -1;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return -1;
    int seated = 0;
    for (int i = 0; i < room.max_seats && i < kLanMaxSeats; ++i)
        if (!room.slot_names[i].empty()) ++seated;
    if (seated < 2) return -1;

    ae_np_refresh_bios_offer(settings && settings->bios_path[0] ? settings->bios_path : nullptr);
    std::string token = "openbios";
    std::uint32_t crc = 0;
    // The state is read again after the offer refresh, so that the BIOS offers are matched to the
    // seats as they are now. If this read fails, settling is skipped and the session keeps the
    // defaults set above, openbios with crc 0.
    if (ae_np_read_lan_state(&room)) {
        ae_np_lan_sync_local_slot_bios();
        NetplayBiosOffer offers[kLanMaxSeats];
        int n = 0;
        for (int i = 0; i < room.max_seats && i < kLanMaxSeats; ++i) {
            // Empty seats are dropped, so offers[] is packed and its index is not a seat number:
            // with seats 0 and 2 taken, seat 2 becomes offers[1] and n is 2. The last field marks
            // the host's offer while the seat is still known.
            if (room.slot_names[i].empty()) continue;
            const LanSlotBios& b = g_lnch_lan_slot_bios[i];
            offers[n++] = NetplayBiosOffer{b.present,         b.can_openbios, b.can_scph1001,
                                           b.prefer_openbios, b.retail_crc,   i == room.host_seat ? 1 : 0};
        }
        NetplayBiosVerdict verdict{};
        netplay_bios_settle(&verdict, offers, n);
        if (verdict.kind == kBiosVerdictRefused) {
            char why[192] = {};
            netplay_bios_describe_refusal(&verdict, offers, n, why, sizeof why);
            std::printf("tessary: LAN start refused: %s\n", why);
            psx_lobby_set_last_error(why);
            ae_np_set_session_bios_token("", 0);
            return -1;
        }
        token = std::string(netplay_bios_token(verdict.kind)).substr(0, 15);
        crc = verdict.retail_crc;
    }
    ae_np_set_session_bios_token(token.empty() ? "openbios" : token.c_str(), crc);
    ae_np_log_settled_bios("LAN");

    // Seat 2 is index 1. Its card becomes slot 2 only if the host allows it, the room has that
    // seat, someone sits there by name or id, and the offer is present, has a card and is shared.
    ae_np_lan_sync_local_slot_memcard();
    const LanSlotMemcard& p2 = g_lnch_lan_slot_memcard[1];
    g_lnch_lan_guest_memcard_active = g_lnch_guest_memcard && room.max_seats > 1 &&
                                              (!room.slot_names[1].empty() || !room.slot_ids[1].empty()) &&
                                              p2.present && p2.has_card && p2.share
                                          ? 1
                                          : 0;
    std::string caps_text;
    if (g_netplay_content_negotiation) {
        // Encoded only after the BIOS and the guest card are settled, because the text is a frozen
        // copy carried by both the room state and the start message.
        PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
        std::snprintf(caps.session_bios, sizeof caps.session_bios, "%.15s", g_lnch_session_bios);
        caps.guest_memcard_active = g_lnch_lan_guest_memcard_active;
        caps.session_bios_crc = g_lnch_session_bios_crc;
        std::vector<char> text(8192);
        if (!g_lnch_mod_plan_error.empty() || !psx_lobby_encode_match_caps(text.data(), text.size(), &caps))
            return -1;
        caps_text = text.data();
        room.match_caps_text = caps_text;
        psx_lobby_set_local_match_caps(&caps);
    }
    room.started = true;
    // Each start takes the next id: 7 becomes 8, and 4294967295 becomes 1 instead of wrapping to
    // 0. Zero is kept out because ae_np_launch_pending reads a 0 as 1.
    room.session_id = room.session_id == 4294967295u ? 1u : room.session_id + 1u;
    g_lnch_lan_session_id = room.session_id;
    if (!ae_np_write_lan_state(room)) return -1;
    ae_np_lan_send_update_to_peers(room);
    std::printf("tessary: LAN guest memcard (P2 card as slot 2) = %s\n",
                g_lnch_lan_guest_memcard_active ? "on" : "off");

    const char* tok = g_lnch_session_bios[0] ? g_lnch_session_bios : "openbios";
    std::vector<char> msg(8448);
    const int delay = lnch_clamp_input_delay(g_lnch_lobby_input_delay);
    const int prediction = lnch_clamp_input_prediction(g_lnch_lobby_input_prediction);
    if (g_netplay_content_negotiation) {
        // The line order is the message format: session id, delay, prediction, rollback, BIOS
        // token, guest card. This form ends with the caps text, which also carries the BIOS crc;
        // the other ends with the crc as text and a newline.
        std::snprintf(msg.data(), msg.size(), "VESK6 START\n%u\n%d\n%d\n%d\n%s\n%d\n%s", room.session_id,
                      delay, prediction, g_lnch_rollback ? 1 : 0, tok,
                      g_lnch_lan_guest_memcard_active ? 1 : 0, caps_text.c_str());
    } else {
        char crc_text[16] = {};
        netplay_bios_format_crc(g_lnch_session_bios_crc, crc_text, sizeof crc_text);
        std::snprintf(msg.data(), msg.size(), "VESK1 START\n%u\n%d\n%d\n%d\n%s\n%d\n%s\n", room.session_id,
                      delay, prediction, g_lnch_rollback ? 1 : 0, tok,
                      g_lnch_lan_guest_memcard_active ? 1 : 0, crc_text);
    }
    // Kept as well as sent, so that a guest who joins again after this loop can still get the
    // start with its next JOIN.
    g_lnch_lan_start_text = msg.data();
    for (int i = 0; i < kLanMaxSeats; ++i)
        if (g_lnch_lan_peer_ok[i]) ae_np_lan_udp_sendto(&g_lnch_lan_peers[i], msg.data());
    return 0;
}

// The guest's memory card plays as slot 2 only when the host allows it and
// the member in seat 2 offers a card to share.
void choose_guest_memcard(PsxLobbyMatchCaps* caps) {
    bool guest_card = false;
    if (g_lnch_guest_memcard) {
        for (int i = 0; i < psx_lobby_member_count(); ++i) {
            LobbyMember m{};
            if (psx_lobby_member_get(i, &m) && m.slot == 1 && m.has_memcard_offer && m.has_card && m.share)
                guest_card = true;
        }
    }
    caps->guest_memcard_active = guest_card ? 1 : 0;
    std::printf("tessary: lobby guest memcard (P2 card as slot 2) = %s\n", guest_card ? "on" : "off");
}

// Starts an online match as the host. The local offers are refreshed and the host is marked ready
// first; then the caps are built from the settings, completed with the guest card and the settled
// BIOS, and handed to the lobby client, whose result is returned unchanged.
int online_start(const DoderoLauncherCSettings* settings) {
    ae_np_refresh_bios_offer(settings && settings->bios_path[0] ? settings->bios_path : nullptr);
    ae_np_refresh_mod_offer();
    psx_lobby_set_ready(1);
    PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
    choose_guest_memcard(&caps);
    char why[192] = {};
    if (psx_lobby_settle_session_bios(caps.session_bios, sizeof caps.session_bios, &caps.session_bios_crc,
                                      why, sizeof why) != 0) {
        std::printf("tessary: lobby start refused: %s\n", why);
        psx_lobby_set_last_error(why);
        ae_np_set_session_bios_token("", 0);
        return -1;
    }
    if (!g_lnch_mod_plan_error.empty()) return -1;
    ae_np_set_session_bios_token(caps.session_bios[0] ? caps.session_bios : "openbios",
                                 caps.session_bios_crc);
    ae_np_log_settled_bios("lobby");
    return psx_lobby_request_start(&caps);
}

bool lan_launch_waiting() { return g_lnch_pending_direct_launch.valid != 0; }

int launch_pending_outside_lan() { return lan_launch_waiting() || psx_lobby_launch_pending() ? 1 : 0; }

}  // namespace

// The LAN flags are asked first: a guest in a LAN room is refused even if the online client counts
// this machine as a host.
int ae_np_request_start(const DoderoLauncherCSettings* settings) {
    if (g_lnch_hosting_lan) return lan_start(settings);
    if (!g_lnch_joined_lan && psx_lobby_is_host()) return online_start(settings);
    return -1;
}

void ae_np_log_settled_bios(const char* tag) {
    if (std::strcmp(g_lnch_session_bios, "scph1001") == 0 && g_lnch_session_bios_crc != 0) {
        char name[32] = {};
        netplay_bios_describe_crc(g_lnch_session_bios_crc, name, sizeof name);
        std::printf("tessary: %s settled session BIOS = %s (retail %s, crc %08x)\n", tag, g_lnch_session_bios,
                    name, g_lnch_session_bios_crc);
    } else {
        std::printf("tessary: %s settled session BIOS = %s\n", tag,
                    g_lnch_session_bios[0] ? g_lnch_session_bios : "openbios");
    }
}

// More than a query: the first call that finds the LAN room started and ready closes the room's
// socket and builds the pending launch record. Later calls see that record and return 1 without
// building it again. Outside a LAN room it only reports whether a record or an online launch
// waits.
int ae_np_launch_pending() {
    const int outside = launch_pending_outside_lan();
    if (!np_in_lan_room()) return outside;
    if (lan_launch_waiting()) return 1;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room) || !room.started) return outside;
    // A guest launches only once the start message settled the BIOS.
    if (g_lnch_joined_lan && !g_lnch_session_bios[0]) return outside;
    // The host leaves for the match only once its start could reach every
    // guest: one back from the last match that has not joined again yet
    // gets the start with its next JOIN.
    if (g_lnch_hosting_lan && ae_np_lan_start_awaits_guest(room)) return outside;
    if (g_netplay_content_negotiation) {
        // A remote LAN guest holds back until its start plan belongs to this session. If the room
        // says session 8 and the plan is still from 7, the answer is 0 and a later call tries
        // again.
        if (g_lnch_joined_lan && g_lnch_remote_lan && g_lnch_lan_start_plan_session != room.session_id)
            return 0;
        if (!room.match_caps_text.empty()) {
            PsxLobbyMatchCaps caps{};
            if (!psx_lobby_decode_match_caps(room.match_caps_text.c_str(), &caps)) return 0;
            psx_lobby_set_local_match_caps(&caps);
        }
    }
    ae_np_lan_udp_close();
    g_lnch_pending_direct_launch = DoderoLauncherCNetplayLaunch{};
    g_lnch_lan_session_id = room.session_id ? room.session_id : 1u;
    int seats[kLanMaxSeats];
    int n = 0;
    for (int i = 0; i < room.max_seats && i < kLanMaxSeats; ++i)
        if (!room.slot_names[i].empty() || !room.slot_ids[i].empty()) seats[n++] = i;
    const int local = g_lnch_hosting_lan ? room.host_seat : (g_lnch_lan_my_slot < 0 ? 1 : g_lnch_lan_my_slot);
    AeSlotPlan plan{};
    ae_np_plan_session_slots(seats, n, room.host_seat, local, g_lnch_hosting_lan, &plan);
    DoderoLauncherCNetplayLaunch& l = g_lnch_pending_direct_launch;
    l.valid = 1;
    // The launch slot is the index in the plan, not the room seat. If the plan does not list this
    // machine, the host takes 0 and a guest takes 1.
    l.slot = plan.local_index >= 0 ? plan.local_index : (g_lnch_hosting_lan ? 0 : 1);
    l.input_player = -1;
    l.session_id = g_lnch_lan_session_id;
    l.input_delay = g_lnch_lobby_input_delay;
    l.input_prediction = g_lnch_lobby_input_prediction;
    l.slots = 2;
    l.participants = plan.count;
    l.participant_mask = plan.mask;
    l.rollback = g_lnch_rollback ? 1 : 0;
    l.guest_memcard = g_lnch_lan_guest_memcard_active ? 1 : 0;
    l.seats_valid = 1;
    std::memcpy(l.seats, plan.seats, sizeof l.seats);
    if (g_lnch_hosting_lan) {
        // The last colon splits off the port: "host:7001" gives 7001, and an endpoint without a
        // colon gives 7777. The host binds that port and has no peer address; a guest binds port
        // 0, which lets the system pick one, and aims at the room's endpoint.
        const std::size_t colon = room.endpoint.rfind(':');
        const std::string port = colon == std::string::npos ? "7777" : room.endpoint.substr(colon + 1);
        std::snprintf(l.bind, sizeof l.bind, "0.0.0.0:%s", port.c_str());
        l.peer[0] = '\0';
    } else {
        std::snprintf(l.bind, sizeof l.bind, "0.0.0.0:0");
        std::snprintf(l.peer, sizeof l.peer, "%s", room.endpoint.c_str());
    }
    return 1;
}

void ae_np_clear_launch_pending() {
    // The stash comes first because its test reads the lobby's pending launch, which the last line
    // clears. While a LAN record waits, nothing is stashed.
    if (!lan_launch_waiting() && psx_lobby_launch_pending()) psx_netplay_ice_stash_from_lobby();
    g_lnch_pending_direct_launch = DoderoLauncherCNetplayLaunch{};
    psx_lobby_clear_launch_pending();
}

// A waiting LAN record is copied as it is; otherwise the record is assembled from the lobby's join
// info and match caps, both of which must be valid. The work is done in a local copy, so a refusal
// returns 0 and leaves *out untouched.
int ae_np_fill_launch(DoderoLauncherCNetplayLaunch* out) {
    if (!out) return 0;
    if (lan_launch_waiting()) {
        *out = g_lnch_pending_direct_launch;
        return 1;
    }
    const LobbyJoinInfo j = psx_lobby_join_info();
    const PsxLobbyMatchCaps caps = psx_lobby_match_caps();
    if (!j.valid || !caps.valid) return 0;
    DoderoLauncherCNetplayLaunch l{};
    l.valid = 1;
    l.slot = j.local_slot;
    l.spectator = j.local_is_spectator;
    // With a spectating host the record starts at three slots. The host itself is entered as a
    // player, so it skips the relay slot test below and must appear in the seat plan.
    if (j.host_spectates) {
        l.host_spectates = 1;
        l.slots = 3;
        if (psx_lobby_is_host()) {
            l.slot = 0;
            l.spectator = 0;
        }
    } else {
        l.slots = 2;
    }
    if (l.spectator) {
        const int wire = psx_lobby_local_wire_slot();
        if (wire <= 0) {
            std::fprintf(
                stderr,
                "netplay: refusing to launch as a spectator - the host published no spectator relay slot "
                "(lobby seat %d)\n",
                j.local_slot);
            return 0;
        }
        l.spectator_wire_slot = wire;
    }
    l.input_player = -1;
    std::snprintf(l.bind, sizeof l.bind, "%s", j.peer_bind);
    std::snprintf(l.peer, sizeof l.peer, "%s", j.peer_endpoint);
    l.session_id = static_cast<std::uint32_t>(j.session_id);
    l.input_delay = caps.input_delay;
    l.input_prediction = lnch_clamp_input_prediction(caps.input_prediction);
    int seats[8];
    int n = 0;
    int host_seat = -1;
    int local_seat = l.spectator ? -1 : j.local_slot;
    const char* host_id = psx_lobby_host_player_id();
    const char* self = psx_lobby_player_id();
    // One pass finds the host's seat, this machine's seat and the playing seats. Empty ids are not
    // compared, so two blank ids cannot match. Only seats 0 to 7 of members who do not spectate
    // are listed, and the test on n keeps within seats[8].
    for (int i = 0; i < psx_lobby_member_count(); ++i) {
        LobbyMember m{};
        if (!psx_lobby_member_get(i, &m)) continue;
        if (host_id && *host_id && std::strcmp(m.player_id, host_id) == 0) host_seat = m.slot;
        if (self && *self && std::strcmp(m.player_id, self) == 0) local_seat = m.slot;
        if (!m.spectator && m.slot >= 0 && m.slot < 8 && n < 8) seats[n++] = m.slot;
    }
    AeSlotPlan plan{};
    ae_np_plan_session_slots(seats, n, host_seat, local_seat, psx_lobby_is_host() != 0, &plan);
    // A player must be in the plan, and the plan's index replaces the slot set earlier. A
    // spectator keeps its lobby slot.
    if (!l.spectator) {
        if (plan.local_index < 0) {
            std::fprintf(
                stderr,
                "netplay: this peer (seat %d) is not in the start's seat table - refusing to launch\n",
                j.local_slot);
            return 0;
        }
        l.slot = plan.local_index;
    }
    l.participants = plan.count;
    l.participant_mask = plan.mask;
    // Raised, never lowered: 2 slots with 4 participants become 4, while 3 slots with 2
    // participants stay 3.
    if (l.slots < l.participants) l.slots = l.participants;
    l.seats_valid = 1;
    std::memcpy(l.seats, plan.seats, sizeof l.seats);
    l.host_relay = j.transport_host_relay ? 1 : 0;
    const bool lan = np_in_lan_room();
    // The input relay is forced only when the match uses neither the host relay nor ICE. The caps
    // decide first; failing that, equal host and guest endpoints do, and the test for a non-empty
    // one keeps two blank endpoints from counting as equal.
    if (!lan && !j.transport_host_relay && !j.transport_ice) {
        if (caps.force_input_relay) {
            l.force_input_relay = 1;
        } else if (j.host_endpoint[0] && std::strcmp(j.host_endpoint, j.guest_endpoint) == 0) {
            // Both ends behind one address cannot reach each other directly.
            l.force_input_relay = 1;
            std::fprintf(stderr,
                         "tessary: launch force_input_relay inferred (host_endpoint==guest_endpoint=%s)\n",
                         j.host_endpoint);
        }
    }
    l.force_turn = caps.force_turn;
    l.rollback = caps.rollback;
    l.guest_memcard = caps.guest_memcard_active;
    // Stored only after the last refusal, so a launch turned down above leaves the session BIOS as
    // it was.
    if (caps.session_bios[0]) ae_np_set_session_bios_token(caps.session_bios, caps.session_bios_crc);
    *out = l;
    return 1;
}

int ae_np_launch_is_ice_hub(const DoderoLauncherCNetplayLaunch* launch) {
    if (!launch || !launch->host_relay || np_in_lan_room()) return 0;
    const LobbyJoinInfo join = psx_lobby_join_info();
    return join.valid && join.ice_launch ? 1 : 0;
}

// Answers one query file with one JSON object. An identity query reports the disc check and this
// machine's ready and start messages; a settle query replays the room found in the query and
// settles its match. The object is built by hand: each part adds its own leading comma, and
// ae_np_json_escaped supplies the quotes around a string.
int ae_np_answer_query(const char* query_path, const DoderoLauncherCSettings* settings,
                       const char* default_disc) {
    if (!query_path) return 1;
    // The query comes from another process: only a regular file of modest
    // size is read; anything else reads as empty and is answered as unknown.
    std::string query_text;
    if (!psx::read_regular_file(query_path, 64 * 1024, query_text)) query_text.clear();
    char query[32] = {};
    psx_lobby_json_str(query_text.c_str(), "handoff_query", query, sizeof query);
    char disc[1024] = {};
    psx_lobby_json_str(query_text.c_str(), "handoff_disc", disc, sizeof disc);
    std::string answer = "{\"v\":1,\"engine\":\"tessary\",\"handoff\":1";
    ae_np_refresh_bios_offer(settings && settings->bios_path[0] ? settings->bios_path : nullptr);
    static char message[9647];
    if (std::strcmp(query, "identity") == 0) {
        const char* path = disc[0] ? disc : (default_disc ? default_disc : "");
        DoderoLauncherCDiscVerify verify{};
        if (path[0]) ae_disc_verify(path, &verify);
        answer += ",\"join_fields\":{\"disc_fp\":";
        ae_np_json_escaped(&answer, verify.fingerprint);
        answer += "}";
        answer += verify.netplay_ok ? ",\"disc_ok\":true" : ",\"disc_ok\":false";
        answer += ",\"disc_detail\":";
        ae_np_json_escaped(&answer, verify.message);
        if (psx_lobby_ready_message(1, message, sizeof message) == 0) {
            answer += ",\"ready\":";
            answer += message;
        }
        const PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
        if (psx_lobby_start_message(&caps, message, sizeof message) == 0) {
            answer += ",\"start\":";
            answer += message;
        }
    } else if (std::strcmp(query, "settle") == 0) {
        char err[256] = {};
        // The replay has to come first: it puts the query's room into the lobby client, where the
        // guest card choice and the BIOS settling look for the members.
        bool settled = psx_lobby_replay_room(query_text.c_str(), err, sizeof err) == 0;
        PsxLobbyMatchCaps caps{};
        if (settled) {
            caps = ae_netplay_caps_from_settings(settings);
            choose_guest_memcard(&caps);
            settled = psx_lobby_settle_session_bios(caps.session_bios, sizeof caps.session_bios,
                                                    &caps.session_bios_crc, err, sizeof err) == 0;
        }
        if (!settled) {
            answer += ",\"error\":";
            ae_np_json_escaped(&answer, err[0] ? err : "the match cannot be settled");
        } else if (psx_lobby_start_message(&caps, message, sizeof message) == 0) {
            answer += ",\"start\":";
            answer += message;
        }
    } else {
        answer += ",\"error\":";
        ae_np_json_escaped(&answer, "unknown query");
    }
    answer += "}\n";
    // A 0 tells only that the answer file was written: a refused match or an unknown query also
    // ends in 0, with an error field in the answer.
    const std::string path = std::string(query_path) + ".answer";
    // Published whole: the asking process never reads half an answer.
    return psx::atomic_write_file(path, answer) ? 0 : 1;
}
