// The requests the online lobby client sends for the player: each checks
// its preconditions against the client state, escapes what it inserts,
// formats one JSON text, changes the local state it owns and queues the
// text (sent at once when the WebSocket is upgraded). Also the cached TURN
// credentials and their expiry.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "net/znet_text_copy.h"
#include "netplay/chat_filter.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_client_helpers.h"
#include "netplay/lobby_json.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_state.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_bios.h"
#include "netplay/znet_ws.h"

namespace {

// Requests return 0 when accepted and -1 when refused, but 0 does not prove delivery, since short
// requests ignore a full queue. Larger ones build their text in the static s_text and s_caps, so
// these functions must not run on two threads at once. Caps are encoded into s_caps first and then
// pasted before the closing brace. Create, join, caps and start test the queue before queueing, so
// they can report a refusal; state such as match_caps is stored after the text is queued.
constexpr size_t kMessageMax = 17806;  // characters of a create, join or caps message
constexpr size_t kStartMax = 9646;
constexpr size_t kCapsOut = 9615;

char s_text[kLobbyOutSlotBytes + 1];
char s_caps[kCapsOut];

using znet_text::copy_text;

using lobby_client_helpers::tf;

using lobby_client_helpers::connected;
// Tested by the requests that must return -1 instead of losing their text unnoticed.
bool queue_full() { return g_lc.out_count >= kLobbyOutSlots; }

// Queues text and flushes when upgraded; a full queue drops it silently.
void send_request(const char* text) {
    queue_send(text);
    if (g_lc.upgraded) flush_out_queue();
}

bool is_seat(int slot) { return slot >= 0 && slot <= 7; }
bool is_spectator_slot(int slot) {
    const int base = lobby_spectator_base();
    // Four spectator slots follow the base, the same range the query functions use.
    return slot >= base && slot <= base + 3;
}
bool seat_or_spectator(int slot) { return is_seat(slot) || is_spectator_slot(slot); }

bool in_room_as_host() { return connected() && g_lc.in_lobby && g_lc.is_host; }

// The caps text for a request, empty without caps; false when they do not
// encode.
bool caps_text(const PsxLobbyMatchCaps* caps, bool* given) {
    // Emptied first, so a request without caps pastes nothing and no text from an earlier call
    // slips in.
    s_caps[0] = '\0';
    *given = caps && caps->valid;
    if (!*given) return true;
    return append_match_caps_json(s_caps, sizeof s_caps, caps) != 0;
}

// snprintf returns the length the full text would have had, so an overlong text is caught even
// though the buffer holds a cut one: with kMessageMax, 17806 passes and 17807 is refused. A
// negative n is a formatting error.
bool formatted_within(int n, size_t limit) { return n >= 0 && static_cast<size_t>(n) <= limit; }

}  // namespace

// A given game_name also replaces the stored title and version; without one the stored title is
// used, or "Game" if that is empty. The title, version and bind address are stored before the text
// is built, match_caps only once it is queued.
int psx_lobby_create(const char* name, const char* game_name, const char* game_version, const char* password,
                     const char* host_bind, const PsxLobbyMatchCaps* caps) {
    if (!connected()) return -1;
    const char* game = g_lc.game_name[0] ? g_lc.game_name : "Game";
    if (game_name && *game_name) {
        // A registered title netplay profile's version wins over the one
        // passed, which wins over the stored one.
        const char* profile = g_netplay_host_services.psx_mod_netplay_version(nullptr);
        const char* version = profile                        ? profile
                              : game_version && *game_version ? game_version
                                                              : psx_lobby_game_version();
        // version may point into g_lc.game_version itself, so it goes through a local copy;
        // copying straight across would read and write the same buffer.
        char v[64];
        copy_text(v, sizeof v, version);
        copy_text(g_lc.game_name, sizeof g_lc.game_name, game_name);
        copy_text(g_lc.game_version, sizeof g_lc.game_version, v[0] ? v : kLobbyDefaultVersion);
        game = g_lc.game_name;
    }
    copy_text(g_lc.local_bind, sizeof g_lc.local_bind, host_bind && *host_bind ? host_bind : "0.0.0.0:7777");
    g_lc.last_error[0] = '\0';
    g_lc.need_mods_count = 0;
    bool with_caps = false;
    if (!caps_text(caps, &with_caps)) return -1;
    // Sized for escaping that doubles a text: 63 characters of a game title become at most 126
    // plus the zero, which fits 136, and a 64-digit fingerprint needs 129 of its 152.
    char room[264], game_e[136], version[136], pass[264], bind[136], display[136], fp[152];
    json_escape(name && *name ? name : "Lobby", room, sizeof room);
    json_escape(game, game_e, sizeof game_e);
    // Asked for again instead of using v, so a registered profile's version is also sent when no
    // game_name was passed.
    json_escape(psx_lobby_game_version(), version, sizeof version);
    json_escape(password ? password : "", pass, sizeof pass);
    json_escape(g_lc.local_bind, bind, sizeof bind);
    json_escape(g_lc.display_name[0] ? g_lc.display_name : "Host", display, sizeof display);
    json_escape(g_lc.disc_fp, fp, sizeof fp);
    const int n = std::snprintf(
        s_text, sizeof s_text,
        "{\"op\":\"create\",\"name\":\"%s\",\"game_name\":\"%s\",\"game_version\":\"%s\",\"password\":\"%s\","
        "\"max_slots\":%d,\"allow_spectators\":%s,\"host_bind\":\"%s\",\"display_name\":\"%s\","
        "\"disc_fp\":\"%s\"%s}",
        room, game_e, version, pass, g_lobby_max_slots, tf(g_allow_spectators_pref), bind, display, fp, s_caps);
    // The last point of refusal, before anything is queued or the caps are stored.
    if (!formatted_within(n, kMessageMax) || queue_full()) return -1;
    queue_send(s_text);
    if (with_caps) g_lc.match_caps = *caps;
    if (g_lc.upgraded) flush_out_queue();
    return 0;
}

int psx_lobby_join(const char* lobby_id, const char* password, const char* guest_bind) {
    if (!connected() || !lobby_id) return -1;
    copy_text(g_lc.local_bind, sizeof g_lc.local_bind, guest_bind && *guest_bind ? guest_bind : "0.0.0.0:7778");
    g_lc.last_error[0] = '\0';
    g_lc.need_mods_count = 0;
    static char offer[8911];
    // The buffer is static and still holds the previous join's text, which would be sent again if
    // this join has no offer.
    offer[0] = '\0';
    const LobbyModOffer& mo = g_lc.mod_offer;
    // An offer that is not valid, or valid with no packages, is left out of the text altogether; a
    // negative count refuses the join.
    if (mo.valid) {
        if (mo.count < 0) return -1;
        if (mo.count > 0) {
            static char pkgs[kModPkgArrayCap + 1];
            if (!append_mod_pkg_array(pkgs, mo.pkgs, mo.count)) return -1;
            const int n = std::snprintf(offer, sizeof offer, ",\"mod_offer\":{\"pkgs\":%s}", pkgs);
            // 8910 is the longest text the buffer holds beside its zero, so a cut offer refuses
            // the join instead of sending broken JSON.
            if (!formatted_within(n, 8910)) return -1;
        }
    }
    char id[88], pass[264], bind[136], display[136], game[136], version[136], fp[152];
    json_escape(lobby_id, id, sizeof id);
    json_escape(password ? password : "", pass, sizeof pass);
    json_escape(g_lc.local_bind, bind, sizeof bind);
    json_escape(g_lc.display_name[0] ? g_lc.display_name : "Guest", display, sizeof display);
    // There is no fallback title here as in create; an unset title is sent as an empty text.
    json_escape(g_lc.game_name, game, sizeof game);
    json_escape(psx_lobby_game_version(), version, sizeof version);
    json_escape(g_lc.disc_fp, fp, sizeof fp);
    const int n = std::snprintf(
        s_text, sizeof s_text,
        "{\"op\":\"join\",\"lobby_id\":\"%s\",\"password\":\"%s\",\"guest_bind\":\"%s\",\"display_name\":\"%s\","
        "\"game_name\":\"%s\",\"game_version\":\"%s\",\"disc_fp\":\"%s\"%s}",
        id, pass, bind, display, game, version, fp, offer);
    if (!formatted_within(n, kMessageMax) || queue_full()) return -1;
    queue_send(s_text);
    if (g_lc.upgraded) flush_out_queue();
    return 0;
}

// Leaves locally whether or not a connection exists and returns 0 in either case. The relay and
// ICE sides are shut down before the leave text is queued, and the room state is reset after it.
int psx_lobby_leave() {
    lobby_relay_leave();
    psx_lobby_ice_discard();
    queue_send("{\"op\":\"leave\"}");
    if (g_lc.upgraded) flush_out_queue();
    g_lc.match_launched = 0;
    lobby_ice_rtt_close();
    lobby_rtt_close();
    lobby_reset_match_caps();
    g_lc.member_count = g_lc.local_ready = g_lc.all_ready = g_lc.launch_pending = 0;
    // Signals still waiting belong to the room just left, so the ring is emptied and its positions
    // go back to the start together.
    g_lc.signal_head = g_lc.signal_tail = g_lc.signal_count = g_lc.signal_accept = 0;
    g_host_adv_state = 0;
    g_host_adv_deadline_ms = 0;
    g_lc.in_lobby = g_lc.is_host = 0;
    g_lc.host_player_id[0] = '\0';
    g_lc.next_rtt_ping_ms = 0;
    // -1 is what the latency query reports when there is no value; 0 would read as an instant
    // connection.
    for (int& r : g_lc.seat_rtt_ms) r = -1;
    lobby_rtt_report_reset();
    return 0;
}

int psx_lobby_kick(int slot) {
    if (!in_room_as_host() || !seat_or_spectator(slot)) return -1;
    std::snprintf(s_text, sizeof s_text, "{\"op\":\"kick\",\"slot\":%d}", slot);
    send_request(s_text);
    return 0;
}

// The host may move between seats and spectator slots in either direction, but not onto the same
// slot: 3 to 3 is refused, 3 to 5 or to a spectator slot is sent.
int psx_lobby_move_member(int from_slot, int to_slot) {
    if (!in_room_as_host()) return -1;
    bool ok = false;
    if (is_seat(from_slot))
        ok = (is_seat(to_slot) && to_slot != from_slot) || is_spectator_slot(to_slot);
    else if (is_spectator_slot(from_slot))
        ok = is_seat(to_slot) || (is_spectator_slot(to_slot) && to_slot != from_slot);
    if (!ok) return -1;
    std::snprintf(s_text, sizeof s_text, "{\"op\":\"move\",\"from_slot\":%d,\"to_slot\":%d}", from_slot, to_slot);
    send_request(s_text);
    return 0;
}

// Open to members who are not the host. The local slot is not changed here, so callers should not
// read it as moved when this returns 0.
int psx_lobby_seat_move_self(int to_slot) {
    if (!connected() || !g_lc.in_lobby || !seat_or_spectator(to_slot)) return -1;
    std::snprintf(s_text, sizeof s_text, "{\"op\":\"seat_move\",\"to_slot\":%d}", to_slot);
    send_request(s_text);
    return 0;
}

int psx_lobby_seat_swap_request(int target_slot) {
    // One request at a time: while swap_outgoing is 1, another is refused.
    if (!connected() || !g_lc.in_lobby || !seat_or_spectator(target_slot) || g_lc.swap_outgoing == 1)
        return -1;
    std::snprintf(s_text, sizeof s_text, "{\"op\":\"seat_swap_request\",\"target_slot\":%d}", target_slot);
    // The request waits for its answer only when it actually went into the
    // queue; a dropped one leaves the player free to ask again.
    if (queue_send(s_text)) g_lc.swap_outgoing = 1;
    if (g_lc.upgraded) flush_out_queue();
    return 0;
}

int psx_lobby_seat_swap_respond(int accept) {
    if (!g_lc.swap_ask_pending) return -1;
    // Cleared before the connection is checked, so the ask is used up even if the answer cannot be
    // sent, and a second call returns -1.
    g_lc.swap_ask_pending = 0;
    if (!connected() || !g_lc.in_lobby) return -1;
    char asker[88];
    // The answer names the asker by player id, not by slot.
    json_escape(g_lc.swap_asker_player_id, asker, sizeof asker);
    std::snprintf(s_text, sizeof s_text,
                  "{\"op\":\"seat_swap_answer\",\"accept\":%s,\"asker_player_id\":\"%s\"}", tf(accept), asker);
    send_request(s_text);
    return 0;
}

int psx_lobby_ready_message(int ready, char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    // Stays empty without a valid memory card offer, which drops the field from the message. The
    // longest form, with false twice, is 55 characters.
    char card[96] = "";
    if (g_lc.memcard_offer.valid)
        std::snprintf(card, sizeof card, ",\"memcard_offer\":{\"v\":1,\"has_card\":%s,\"share\":%s}",
                      tf(g_lc.memcard_offer.has_card), tf(g_lc.memcard_offer.share));
    int n;
    const LobbyBiosOffer& b = g_lc.bios_offer;
    if (b.valid) {
        char crc[16] = "";
        // The checksum is filled in only when the SCPH1001 BIOS is offered; otherwise the field is
        // sent as an empty text.
        if (b.can_scph1001) netplay_bios_format_crc(b.retail_crc, crc, sizeof crc);
        n = std::snprintf(buf, size,
                          "{\"op\":\"set_ready\",\"ready\":%s,\"bios_offer\":{\"v\":1,\"prefer\":\"%s\","
                          "\"can_openbios\":%s,\"can_scph1001\":%s,\"retail_crc\":\"%s\"}%s}",
                          tf(ready), b.prefer_openbios ? "openbios" : "scph1001", tf(b.can_openbios),
                          tf(b.can_scph1001), crc, card);
    } else {
        n = std::snprintf(buf, size, "{\"op\":\"set_ready\",\"ready\":%s%s}", tf(ready), card);
    }
    // A cut text would be broken JSON, so the buffer is emptied and the call fails. n equal to
    // size is already too long, as the zero needs a byte.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return -1;
    }
    return 0;
}

// Sends the wish only; g_lc.local_ready is not changed here.
int psx_lobby_set_ready(int ready) {
    if (!connected() || !g_lc.in_lobby) return -1;
    char text[512];
    if (psx_lobby_ready_message(ready, text, sizeof text) != 0) return -1;
    send_request(text);
    return 0;
}

// Null or not valid caps are refused here, while create and start accept them and leave the field
// out.
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps) {
    if (!in_room_as_host() || !caps || !caps->valid) return -1;
    bool given = false;
    if (!caps_text(caps, &given)) return -1;
    // s_caps follows the op value directly, so the encoded caps have to bring their own leading
    // comma.
    const int n = std::snprintf(s_text, sizeof s_text, "{\"op\":\"set_match_caps\"%s}", s_caps);
    if (!formatted_within(n, kMessageMax) || queue_full()) return -1;
    queue_send(s_text);
    g_lc.match_caps = *caps;
    if (g_lc.upgraded) flush_out_queue();
    return 0;
}

// Formats a start text without sending it or changing client state. Unlike psx_lobby_request_start
// it takes the caps as they are: no session BIOS is settled and relay_via_ice is not derived.
int psx_lobby_start_message(const PsxLobbyMatchCaps* caps, char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    bool given = false;
    if (!caps_text(caps, &given)) {
        buf[0] = '\0';
        return -1;
    }
    const int n = std::snprintf(buf, size, "{\"op\":\"start\"%s}", s_caps);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return -1;
    }
    return 0;
}

int psx_lobby_request_start(const PsxLobbyMatchCaps* caps) {
    if (!in_room_as_host()) return -1;
    PsxLobbyMatchCaps copy{};
    const bool given = caps && caps->valid;
    s_caps[0] = '\0';
    if (given) {
        // The changes below go into a copy, so the caller's caps stay as passed.
        copy = *caps;
        // A session BIOS already named is kept; an empty one is settled now with its checksum. If
        // that fails, nothing is sent and the reason can be read through psx_lobby_last_error.
        if (!copy.session_bios[0]) {
            char err[192] = "";
            if (psx_lobby_settle_session_bios(copy.session_bios, sizeof copy.session_bios, &copy.session_bios_crc,
                                              err, sizeof err) != 0) {
                copy_text(g_lc.last_error, sizeof g_lc.last_error, err);
                return -1;
            }
        }
        // Set only when the host relays, the preference is on and ICE is available; with
        // relay_host 0 it becomes 0 whatever was passed.
        copy.relay_via_ice = copy.relay_host && psx_lobby_relay_via_ice_pref() && psx_lobby_ice_available();
        if (!append_match_caps_json(s_caps, sizeof s_caps, &copy)) return -1;
    }
    const int n = std::snprintf(s_text, sizeof s_text, "{\"op\":\"start\"%s}", s_caps);
    if (!formatted_within(n, kStartMax) || queue_full()) return -1;
    queue_send(s_text);
    // Stores the completed copy, so the local caps match what was sent, settled BIOS included.
    if (given) g_lc.match_caps = copy;
    if (g_lc.upgraded) flush_out_queue();
    return 0;
}

int psx_lobby_send_chat(const char* text) {
    if (!connected() || !g_lc.in_lobby || !text || !*text) return -1;
    char escaped[520];
    json_escape(text, escaped, sizeof escaped);
    // Escaped text is at most 519 characters and the JSON around it 23, so 542 plus the zero fit.
    char message[576];
    std::snprintf(message, sizeof message, "{\"op\":\"chat\",\"text\":\"%s\"}", escaped);
    send_request(message);
    return 0;
}

// Needs a connection but no room. The title goes along with the text, and both together with the
// JSON around them stay under 700 characters.
int psx_lobby_send_server_chat(const char* text) {
    if (!connected() || !text || !*text) return -1;
    char escaped[520], game[136];
    json_escape(text, escaped, sizeof escaped);
    json_escape(g_lc.game_name, game, sizeof game);
    char message[768];
    std::snprintf(message, sizeof message, "{\"op\":\"server_chat\",\"game_name\":\"%s\",\"text\":\"%s\"}", game,
                  escaped);
    send_request(message);
    return 0;
}

int psx_lobby_report_chat(const char* const* mids, int mid_count, const char* reason, const char* note) {
    if (!connected()) return -1;
    // The order is fixed, as the builder receives bare strings: title, version, platform, server
    // host, room id and where the chat took place. Outside a room the id is empty and the last
    // entry is "server".
    const char* context[6] = {g_lc.game_name, psx_lobby_game_version(), "psx", g_lc.url_host,
                              g_lc.in_lobby ? g_lc.join.lobby_id : "", g_lc.in_lobby ? "lobby" : "server"};
    char report[2048];
    // 0 means no report was built, so nothing is sent.
    if (znet_chat_report_build(report, sizeof report, mids, mid_count, reason, note, context) == 0) return -1;
    send_request(report);
    return 0;
}

// The recipient id is sent empty. When the socket is ready, a failed write returns -1 and the
// signal is not queued for another try.
int psx_lobby_send_signal(int type, int flag, const char* text) {
    if (!connected() || !g_lc.in_lobby) return -1;
    static char escaped[4096];
    // 512 bytes more than the escaped text; the JSON, room id and two numbers need at most 182 of
    // them.
    static char message[4608];
    char lobby[88];
    json_escape(text ? text : "", escaped, sizeof escaped);
    json_escape(g_lc.join.lobby_id, lobby, sizeof lobby);
    std::snprintf(message, sizeof message,
                  "{\"op\":\"signal\",\"lobby_id\":\"%s\",\"to_player_id\":\"\",\"type\":%d,\"flag\":%d,"
                  "\"text\":\"%s\"}",
                  lobby, type, flag, escaped);
    // Written at once when possible, else it waits behind what is queued.
    if (g_lc.upgraded && g_lc.sock >= 0) return lobby_send_frame(message) == 0 ? 0 : -1;
    queue_send(message);
    return 0;
}

// Takes account ids separated by semicolons and sends them as one JSON list: "a;;b" becomes
// "a","b". Null or empty input sends an empty list.
int psx_lobby_set_blocks(const char* accounts) {
    if (!g_lc.connected) return -1;
    static char list[10496];
    static char message[10560];
    size_t len = 0;
    list[0] = '\0';
    for (const char* p = accounts; p && *p;) {
        const char* end = std::strchr(p, ';');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // Empty entries are skipped, and so are those over 39 characters, because id needs its
        // last byte for the zero.
        if (n >= 1 && n <= 39 && len + n + 8 <= 10495) {
            char id[40], escaped[88];
            std::memcpy(id, p, n);
            id[n] = '\0';
            json_escape(id, escaped, sizeof escaped);
            len += static_cast<size_t>(
                std::snprintf(list + len, sizeof list - len, "%s\"%s\"", len ? "," : "", escaped));
        }
        if (!end) break;
        p = end + 1;
    }
    std::snprintf(message, sizeof message, "{\"op\":\"set_blocks\",\"accounts\":[%s]}", list);
    send_request(message);
    return 0;
}

int psx_lobby_request_list() {
    // Called before the request is queued, so it is already in force when the list arrives.
    lobby_list_rtt_on_next_list();
    queue_list_request();
    if (g_lc.upgraded) flush_out_queue();
    return 0;
}

int psx_lobby_request_turn_credentials() {
    if (!connected()) return -1;
    const LobbyTurnCredentials& t = g_lc.turn;
    // With a lifetime of 0 the cached credentials are not reused here, and new ones are asked for.
    if (t.valid && t.fetched_at > 0 && t.ttl_secs != 0) {
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        // Reuses the cache while more than 60 seconds of life remain. With a lifetime of 3600, age
        // 3539 gives 3599 and is reused, age 3540 gives 3600 and asks again. A clock set back
        // before the fetch also asks again.
        if (now >= t.fetched_at &&
            static_cast<std::uint32_t>(now - t.fetched_at + 60) < static_cast<std::uint32_t>(t.ttl_secs))
            return 0;
    }
    queue_send("{\"op\":\"get_turn_credentials\"}");
    g_lc.turn_request_pending = 1;
    return 0;
}

LobbyTurnCredentials psx_lobby_turn_credentials() {
    LobbyTurnCredentials& t = g_lc.turn;
    if (t.valid && t.fetched_at > 0 && t.ttl_secs != 0) {
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        // Expires at the full lifetime, without the 60 seconds the request holds back, so in that
        // last minute the old credentials are still returned while new ones are on their way.
        if (now < t.fetched_at || now - t.fetched_at >= static_cast<std::int64_t>(static_cast<std::uint32_t>(t.ttl_secs))) {
            // Wiped as a whole, so the caller gets a record with valid 0 and no leftover password.
            t = LobbyTurnCredentials{};
            g_lc.turn_request_pending = 0;
        }
    }
    return t;
}

// Forwards an ICE signal to the room. The send result is dropped, so a signal raised outside a
// room is lost without notice; the second parameter is unused.
void lobby_ice_rtt_emit(const ZNetSignal* signal, void*) {
    if (!signal) return;
    psx_lobby_send_signal(static_cast<int>(signal->type), signal->flag, signal->text);
}
