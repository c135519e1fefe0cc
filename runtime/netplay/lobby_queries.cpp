// The lobby client's small functions: identity and offer setters, room,
// member and chat queries, spectator slot arithmetic, the match-capability
// text codec, and replaying a launch record in a started game process.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/znet_text_copy.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_json.h"
#include "netplay/lobby_state.h"
#include "netplay/netplay_host_services.h"

// Small functions over the shared client state g_lc. Setters clamp or normalise what they are
// given before storing it. Indexed getters copy one record out and return 1, or return 0 and leave
// the output untouched when the index is out of range or the output is null. String getters such
// as psx_lobby_player_id return pointers into g_lc, so that text changes with the state. The last
// part parses a launch record and feeds its seat, room and launch objects, in that order, to
// handle_server_message; the handoff counts as active once that has left launch_pending set.
int g_handoff_active = 0;

namespace {

using znet_text::copy_text;

// The local member (by player id), or null.
const LobbyMember* local_member() {
    // Without an own id there is nobody to look for; an empty id would otherwise match a member
    // whose id is empty too.
    if (!g_lc.player_id[0]) return nullptr;
    for (int i = 0; i < g_lc.member_count; ++i)
        if (std::strcmp(g_lc.members[i].player_id, g_lc.player_id) == 0) return &g_lc.members[i];
    return nullptr;
}

// Index i counts from head, and the modulo wraps past the end of the array: with head on the last
// element, i = 0 reads that one and i = 1 reads element 0.
int chat_get(const LobbyChatLine* ring, int head, int count, int i, LobbyChatLine* out) {
    if (!out || i < 0 || i >= count) return 0;
    *out = ring[(head + i) % kLobbyChatRing];
    return 1;
}

}  // namespace

// Fields not set here stay zero, valid among them, so the requests treat these defaults as no caps
// until the caller sets valid.
PsxLobbyMatchCaps psx_lobby_default_match_caps() {
    PsxLobbyMatchCaps c{};
    c.aspect_num = 4;
    c.aspect_den = 3;
    c.input_delay = 6;
    c.input_prediction = 10;
    c.guest_memcard = 1;
    return c;
}

void psx_lobby_set_display_name(const char* name) {
    if (!name) return;
    char next[64];
    // The comparison uses the bounded copy, so a long name that shortens to the stored one does
    // not count as a change and sends no new hello.
    copy_text(next, sizeof next, name);
    const bool changed = std::strcmp(next, g_lc.display_name) != 0;
    std::memcpy(g_lc.display_name, next, sizeof next);
    if (changed && psx_lobby_connected()) queue_hello();
}

const char* psx_lobby_display_name() { return g_lc.display_name; }
const char* psx_lobby_player_id() { return g_lc.player_id; }

// A null or empty version stores the default, so the stored version is replaced on each call and
// never kept from an earlier title.
void psx_lobby_set_game_identity(const char* game_name, const char* version) {
    copy_text(g_lc.game_name, sizeof g_lc.game_name, game_name);
    copy_text(g_lc.game_version, sizeof g_lc.game_version,
              version && *version ? version : kLobbyDefaultVersion);
}

// A registered title netplay profile's version is the one the lobby
// speaks; without one the stored version.
const char* psx_lobby_game_version() {
    return g_netplay_host_services.psx_mod_netplay_version(g_lc.game_version[0] ? g_lc.game_version
                                                                                : kLobbyDefaultVersion);
}

// Accepts exactly 64 hex digits and stores them in lower case. The old value is cleared first, so
// after a null, short, long or non-hex text the fingerprint is empty, not stale.
void psx_lobby_set_disc_fp(const char* text) {
    g_lc.disc_fp[0] = '\0';
    if (!text || std::strlen(text) != 64) return;
    // The whole text is checked before a character is stored, so no half-written fingerprint can
    // remain. The cast is needed because the ctype functions are undefined for negative char
    // values.
    for (int i = 0; i < 64; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return;
    for (int i = 0; i < 64; ++i)
        g_lc.disc_fp[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    g_lc.disc_fp[64] = '\0';
}

const char* psx_lobby_disc_fp() { return g_lc.disc_fp; }

// Clamped to 2..8, so 1 becomes 2 and 12 becomes 8.
void psx_lobby_set_max_slots(int n) { g_lobby_max_slots = n < 2 ? 2 : n > 8 ? 8 : n; }

int psx_lobby_set_allow_spectators(int on) { return g_allow_spectators_pref = on != 0; }
int psx_lobby_allow_spectators_pref() { return g_allow_spectators_pref; }

void psx_lobby_set_last_error(const char* text) { copy_text(g_lc.last_error, sizeof g_lc.last_error, text); }
const char* psx_lobby_last_error() { return g_lc.last_error; }

void psx_lobby_set_bios_offer(const LobbyBiosOffer* offer) {
    if (!offer) {
        g_lc.bios_offer = LobbyBiosOffer{};
        return;
    }
    g_lc.bios_offer = *offer;
    // A valid offer that names neither BIOS is stored as offering OpenBIOS, so a valid stored
    // offer names at least one.
    if (offer->valid && !offer->can_openbios && !offer->can_scph1001) g_lc.bios_offer.can_openbios = 1;
}
LobbyBiosOffer psx_lobby_bios_offer() { return g_lc.bios_offer; }

void psx_lobby_set_memcard_offer(const LobbyMemcardOffer* offer) {
    g_lc.memcard_offer = offer ? *offer : LobbyMemcardOffer{};
}
LobbyMemcardOffer psx_lobby_memcard_offer() { return g_lc.memcard_offer; }

void psx_lobby_set_mod_offer(const LobbyModOffer* offer) {
    if (!offer) {
        g_lc.mod_offer = LobbyModOffer{};
        return;
    }
    g_lc.mod_offer = *offer;
    // The count is forced into 0..kLobbyMaxModPkgs, as loops over pkgs rely on it: a count of 20
    // is stored as 12, a negative one as 0.
    if (g_lc.mod_offer.count < 0) g_lc.mod_offer.count = 0;
    if (g_lc.mod_offer.count > kLobbyMaxModPkgs) g_lc.mod_offer.count = kLobbyMaxModPkgs;
}
LobbyModOffer psx_lobby_mod_offer() { return g_lc.mod_offer; }

int psx_lobby_in_lobby() { return g_lc.in_lobby; }
int psx_lobby_is_host() { return g_lc.is_host; }
const char* psx_lobby_host_player_id() { return g_lc.host_player_id; }
LobbyJoinInfo psx_lobby_join_info() { return g_lc.join; }
PsxLobbyMatchCaps psx_lobby_match_caps() { return g_lc.match_caps; }
int psx_lobby_member_count() { return g_lc.member_count; }

int psx_lobby_member_get(int i, LobbyMember* out) {
    if (!out || i < 0 || i >= g_lc.member_count) return 0;
    *out = g_lc.members[i];
    return 1;
}

// Both ids must be non-empty, or a member without an id would pass as host while no host is known.
int psx_lobby_member_is_host(const LobbyMember* member) {
    return member && member->player_id[0] && g_lc.host_player_id[0] &&
           std::strcmp(member->player_id, g_lc.host_player_id) == 0;
}

// Returns -1 for a slot outside both ranges and for the local player's own slot; otherwise the
// stored value, which is also -1 after leaving a room.
int psx_lobby_member_latency_ms(int slot) {
    const int base = lobby_spectator_base();
    if (slot < 0 || (slot > 7 && (slot < base || slot > base + 3))) return -1;
    // Seats 0..7 use their own number, and the four spectator slots follow at 8..11: if the base
    // were 100, slot 102 would read index 10.
    const int index = slot <= 7 ? slot : 8 + slot - base;
    const LobbyMember* me = local_member();
    if (me && me->slot >= 0 && me->slot == slot) return -1;
    return g_lc.seat_rtt_ms[index];
}

int psx_lobby_local_ready() { return g_lc.local_ready; }
// A lone player is never reported as all ready, whatever the stored flag says, because more than
// one player is required.
int psx_lobby_all_ready() { return g_lc.all_ready && g_lc.in_lobby && g_lc.join.player_count > 1; }
int psx_lobby_launch_pending() { return g_lc.launch_pending; }
int psx_lobby_allow_spectators() { return g_lc.join.allow_spectators ? 1 : 0; }
int psx_lobby_max_spectators() { return g_lc.join.max_spectators; }
int psx_lobby_spectator_count() { return g_lc.join.spectator_count; }
int psx_lobby_local_is_spectator() { return g_lc.join.local_is_spectator ? 1 : 0; }
int psx_lobby_spectator_slot_base() { return lobby_spectator_base(); }
int psx_lobby_spectator_slot(int i) { return i >= 0 && i <= 3 ? lobby_spectator_base() + i : -1; }

// Translates the local spectator slot into relay numbering by keeping its offset: with a relay
// base of 16, the third spectator slot (offset 2) gives 18. It is -1 for a player, without a
// positive relay base, or for an offset outside 0..3.
int psx_lobby_local_wire_slot() {
    if (!g_lc.join.local_is_spectator || g_lc.join.spectator_relay_base <= 0) return -1;
    const int k = g_lc.join.local_slot - lobby_spectator_base();
    return k >= 0 && k <= 3 ? g_lc.join.spectator_relay_base + k : -1;
}

// Checks the number range alone; whether somebody sits there is not looked at.
int psx_lobby_seat_valid(int slot) {
    const int base = lobby_spectator_base();
    return (slot >= 0 && slot <= 7) || (slot >= base && slot <= base + 3);
}

int psx_lobby_list_count() { return g_lc.listing_count; }
int psx_lobby_list_get(int i, LobbyRoomListing* out) {
    if (!out || i < 0 || i >= g_lc.listing_count) return 0;
    *out = g_lc.listings[i];
    return 1;
}

int psx_lobby_online_count() { return g_lc.online_count; }
int psx_lobby_online_get(int i, LobbyOnlinePlayer* out) {
    if (!out || i < 0 || i >= g_lc.online_count) return 0;
    *out = g_lc.online[i];
    return 1;
}

int psx_lobby_chat_count() { return g_lc.chat_count; }
int psx_lobby_chat_get(int i, LobbyChatLine* out) {
    return chat_get(g_lc.chat, g_lc.chat_head, g_lc.chat_count, i, out);
}
int psx_lobby_server_chat_count() { return g_lc.server_chat_count; }
int psx_lobby_server_chat_get(int i, LobbyChatLine* out) {
    return chat_get(g_lc.server_chat, g_lc.server_chat_head, g_lc.server_chat_count, i, out);
}
// Empties the room chat by resetting its position and count; the server chat has its own ring and
// stays.
void psx_lobby_chat_clear() { g_lc.chat_head = g_lc.chat_count = 0; }

// Reading the ask does not use it up; psx_lobby_seat_swap_respond clears it. Both outputs are
// optional.
int psx_lobby_seat_swap_incoming(char* name_buf, size_t cap, int* slot_out) {
    if (!g_lc.swap_ask_pending) return 0;
    if (name_buf && cap) copy_text(name_buf, cap, g_lc.swap_asker_name);
    if (slot_out) *slot_out = g_lc.swap_from_slot;
    return 1;
}
int psx_lobby_seat_swap_outgoing() { return g_lc.swap_outgoing; }
void psx_lobby_seat_swap_clear() {
    // The value 1 marks a request still waiting for its answer and is kept, since
    // psx_lobby_seat_swap_request relies on it to refuse a second one.
    if (g_lc.swap_outgoing != 1) g_lc.swap_outgoing = 0;
}

int psx_lobby_need_mods_count() { return g_lc.need_mods_count; }
int psx_lobby_need_mods_get(int i, PsxLobbyModPkg* out) {
    if (!out || i < 0 || i >= g_lc.need_mods_count) return 0;
    *out = g_lc.need_mods[i];
    return 1;
}
// This build transfers no mods between players.
int psx_lobby_need_mods_can_transfer() { return 0; }
int psx_lobby_mod_xfer_start() { return -1; }
int psx_lobby_mod_xfer_progress() { return -1; }
void psx_lobby_mod_xfer_cancel() {}
int psx_lobby_mod_xfer_failed(char* buf, size_t cap) {
    if (buf && cap > 0) buf[0] = '\0';
    return 0;
}

int psx_lobby_signal_count() { return g_lc.signal_count; }

// Takes the signal at the head out of the ring. It is consumed even when the outputs are null, so
// a caller that needs the text must pass a buffer the first time.
int psx_lobby_poll_signal(int* type_out, int* flag_out, char* text, size_t cap) {
    if (g_lc.signal_count <= 0) return 0;
    const LobbySignal& s = g_lc.signals[g_lc.signal_head];
    if (type_out) *type_out = s.type;
    if (flag_out) *flag_out = s.flag;
    if (text && cap > 0) copy_text(text, cap, s.text);
    g_lc.signal_head = (g_lc.signal_head + 1) % kLobbySignalRing;
    --g_lc.signal_count;
    return 1;
}

int psx_lobby_encode_match_caps(char* buf, size_t cap, const PsxLobbyMatchCaps* caps) {
    if (!buf || cap == 0) return 0;
    buf[0] = '\0';
    // Leaves room for the seven bytes copied next and keeps the unsigned cap - 7 from wrapping to
    // a huge size.
    if (cap <= 15) return 0;
    std::strcpy(buf, "{\"v\":1");
    // Writes over the zero after the six-character prefix and holds one byte back for the brace.
    // With cap 100 the helper gets 93 bytes; 92 characters and their zero fill them, then the
    // brace lands at 98 and the final zero at 99.
    const size_t n = append_match_caps_json(buf + 6, cap - 7, caps);
    if (n == 0) {
        buf[0] = '\0';
        return 0;
    }
    buf[6 + n] = '}';
    buf[7 + n] = '\0';
    return 1;
}

// Decodes into a local record first, so a refused text leaves *out as it was.
int psx_lobby_decode_match_caps(const char* text, PsxLobbyMatchCaps* out) {
    if (!text || !out) return 0;
    const LobbyJson doc = lobby_json_parse(text);
    const LobbyJson* object = json_get_object(doc, "match_caps");
    if (!object) return 0;
    PsxLobbyMatchCaps caps;
    if (parse_match_caps_object(*object, &caps) < 0 || !caps.valid) return 0;
    // Caps that list mods must carry a 64-character plan fingerprint: mod_count 2 with an empty
    // fingerprint is refused, mod_count 0 with an empty one passes.
    if (caps.mod_count > 0 && std::strlen(caps.mod_plan_fp) != 64) return 0;
    *out = caps;
    return 1;
}

void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps* caps) {
    g_lc.match_caps = caps ? *caps : psx_lobby_default_match_caps();
}

int psx_lobby_json_str(const char* json, const char* key, char* out, size_t cap) {
    if (!json || !key || !out || cap == 0) return 0;
    out[0] = '\0';
    // The parsed document is a temporary that ends with this statement, so the text has to be
    // copied into out and the returned pointer is just tested for null.
    return json_get_str(lobby_json_parse(json), key, out, cap) != nullptr;
}

namespace {

// Replays the launch record's room into this process: its player, then the
// room's messages as the server sent them.
int replay_room(const LobbyJson& record, char* err, size_t cap) {
    // The identity comes first, so the messages below are handled with the player already set; if
    // it fails, no message is replayed.
    if (handoff_identity(record, err, cap) != 0) return -1;
    const LobbyJson* seat = json_get_object(record, "handoff_seat");
    if (!seat) {
        if (err && cap) copy_text(err, cap, "the launch record has no seat");
        return -1;
    }
    // The seat is required and comes before the room, which may be absent.
    handle_server_message(*seat);
    if (const LobbyJson* room = json_get_object(record, "handoff_room")) handle_server_message(*room);
    return 0;
}

}  // namespace

// Restores the room without launching. A null record gives -1 with an empty err.
int psx_lobby_replay_room(const char* record, char* err, size_t cap) {
    if (err && cap) err[0] = '\0';
    if (!record) return -1;
    return replay_room(lobby_json_parse(record), err, cap);
}

int psx_lobby_ingest_record(const char* record, char* err, size_t cap) {
    if (err && cap) err[0] = '\0';
    if (!record) return -1;
    const LobbyJson doc = lobby_json_parse(record);
    if (replay_room(doc, err, cap) != 0) return -1;
    const LobbyJson* launch = json_get_object(doc, "handoff_launch");
    if (!launch) {
        if (err && cap) copy_text(err, cap, "the launch record has no launch");
        return -1;
    }
    handle_server_message(*launch);
    // The handler's effect on launch_pending decides success; when it is not set, the reason is
    // taken from last_error if there is one.
    if (g_lc.launch_pending) {
        g_handoff_active = 1;
        return 0;
    }
    if (err && cap)
        std::snprintf(err, cap, "the match could not be joined: %s",
                      g_lc.last_error[0] ? g_lc.last_error : "the launch was refused");
    return -1;
}

int psx_lobby_handoff_active() { return g_handoff_active; }
