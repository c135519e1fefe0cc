// The LAN room pump: the host's beacons and its handling of guests'
// requests (join, seat moves and swaps, chat, memory cards, leave), and a
// remote guest's JOIN pulse and mirroring of the host's room, start and
// chat. Also the two seat operations the launcher shares: swapping seats
// and settling a swap request.

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/znet_os.h"
#include "netplay/lan_lobby.h"
#include "netplay/lan_text.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_prefs.h"
#include "netplay/lobby_session_bios.h"
#include "netplay/netplay_bios.h"

namespace {

// The receive buffer is one byte longer than this, for the terminator the pump writes behind the
// datagram.
constexpr int kRecvMax = 8447;

// Most tags are tested with their "\n", so a longer word with the same beginning does not match.
// PING and BROWSE are tested without it and may arrive as a bare tag.
bool starts(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void send_text(const sockaddr_in& to, const char* text) { ae_np_lan_udp_sendto(&to, text); }

// Whether a request about a seat's player came from the address that
// player joined from.
bool from_seat(int seat, const sockaddr_in& from) {
    // Seat -1 gives false, so a failed lookup can be passed in directly. After the socket has been
    // closed no seat matches until its player joins again.
    return seat >= 0 && seat < kLanMaxSeats && g_lnch_lan_peer_ok[seat] &&
           znet_os_sockaddr_equal(&g_lnch_lan_peers[seat], &from);
}

// Accepts an optional minus and at least one digit; an empty text or a lone "-" fails. The JOIN
// tail uses it to tell card flags from other text.
bool is_decimal(const char* s) {
    if (!s) return false;
    if (*s == '-') ++s;
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// ---- Host requests ----

// The password check and seating shared by both JOIN versions: the seat,
// or -1 after the refusal was sent.
int seat_joiner(AeLanLobbyState* room, const char* id, const char* name, const char* password,
                const sockaddr_in& from, bool* seated_before) {
    // Checked on every JOIN, including the repeated ones of a guest already seated, and before any
    // seat is looked at. A missing password counts as an empty one.
    if (!ae_np_lan_password_matches(room->password, password ? password : "")) {
        send_text(from, "VESK1 ERR\nbad_password\n");
        return -1;
    }
    const int sitting = ae_np_lan_find_slot_by_id(*room, id);
    *seated_before = sitting >= 0;
    // A seat belongs to the address that joined it: the id and the room
    // password travel in clear, so knowing them must not be enough to take
    // someone else's seat from another address.
    if (sitting >= 0 && sitting != room->host_seat && sitting < kLanMaxSeats && g_lnch_lan_peer_ok[sitting] &&
        !from_seat(sitting, from)) {
        std::fprintf(stderr, "psx_lobby: LAN JOIN for a seat bound to another address refused\n");
        send_text(from, "VESK1 ERR\nseat_taken\n");
        return -1;
    }
    // The seat is given in the caller's copy of the room; finish_join is what stores it.
    const int seat = ae_np_lan_seat_guest(room, id, name);
    if (seat < 0) send_text(from, "VESK1 ERR\nfull\n");
    return seat;
}

// The end of an accepted JOIN: the room is written, the sender becomes the
// seat's peer, everyone gets the room and a new player is announced. A
// join ends the room's start, except that a seated player joining again
// while the host still waits to leave for the match gets the start again:
// its earlier start went to an address it no longer has, or crossed its
// JOIN on the way.
void finish_join(AeLanLobbyState* room, int seat, bool seated_before, const sockaddr_in& from) {
    // Without this exception the JOIN that a guest repeats about every 400 ms would cancel a start
    // the host is still carrying out.
    const bool restart = seated_before && room->started && !g_lnch_lan_start_text.empty();
    if (!restart) room->started = false;
    ae_np_lan_sync_legacy_names(room);
    // If the room cannot be stored, the sender is not made a peer and hears nothing; its next JOIN
    // tries again.
    if (!ae_np_write_lan_state(*room)) return;
    // Taken anew from each accepted JOIN, so updates and the later address checks follow the
    // address the player uses now. The player id stays behind when the socket closes and the flag
    // is cleared.
    g_lnch_lan_peers[seat] = from;
    g_lnch_lan_peer_ok[seat] = true;
    g_lnch_lan_peer_player[seat] = room->slot_ids[seat];
    // A returning player keeps its measured latency; a new one must not inherit that of the seat's
    // last occupant.
    if (!seated_before) g_lnch_lan_seat_rtt_ms[seat] = -1;
    // The room goes out ahead of the repeated start, so the start's settings land on a room the
    // guest has just mirrored.
    ae_np_lan_send_update_to_peers(*room);
    if (restart) send_text(from, g_lnch_lan_start_text.c_str());
    // A seated guest keeps sending JOINs, so without this test each of them would announce it
    // again.
    if (!seated_before && !room->slot_names[seat].empty())
        ae_np_lan_chat_announce(room->slot_names[seat].c_str(), "has joined.");
}

// The body is id, name, password and an optional offer tail. A JOIN without id or name is dropped
// unanswered, while a missing tail just means that no offers are known.
void handle_join_v3(char* body, const sockaddr_in& from) {
    char* p = body;
    char* id = lan_cut_line(&p);
    char* name = id ? lan_cut_line(&p) : nullptr;
    if (!name) return;
    char* password = lan_cut_line(&p);
    if (!password) {
        password = p;  // the last field may end the datagram
        p += std::strlen(p);
    }
    // The offer tail: up to six lines, remembering which ended with "\n".
    char* tail[6] = {};
    bool ended[6] = {};
    int lines = 0;
    // For "openbios\n1\n0\n1\n0\n\n" this finds six lines, the last one empty. A final piece
    // without "\n" counts as a line, but its ended flag stays false.
    while (lines < 6 && *p) {
        char* line = lan_cut_line(&p);
        if (line) {
            tail[lines] = line;
            ended[lines] = true;
        } else {
            tail[lines] = p;
            p += std::strlen(p);
        }
        ++lines;
    }

    // Held from the read to the write in finish_join, so a change made by another process in
    // between is not overwritten. If it cannot be had, the JOIN is dropped and the guest's next
    // one serves instead.
    LanStateLock lock;
    if (!lock.held()) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    bool seated_before = false;
    const int seat = seat_joiner(&room, id, name, password, from, &seated_before);
    if (seat < 0) return;
    LanSlotMemcard card{0, 0, 0};
    // The card record counts when both flags are numbers and the first is a complete line. The
    // second may end the datagram. Flags 1 and 0 mean a card that is not shared; anything else
    // leaves the record absent.
    if (lines >= 5 && ended[3] && is_decimal(tail[3]) && is_decimal(tail[4]))
        card = LanSlotMemcard{1, lan_number(tail[3]) != 0, lan_number(tail[4]) != 0};
    std::uint32_t crc = 0;
    if (lines >= 6) {
        char text[16];
        std::snprintf(text, sizeof text, "%.15s", tail[5]);
        crc = netplay_bios_parse_crc(text);
    }
    // The offer needs three non-empty lines, the first two complete, and one of the two known BIOS
    // words. A CRC is stored just as part of such an offer.
    const bool bios_ok = lines >= 3 && ended[0] && ended[1] && *tail[0] && *tail[1] && *tail[2] &&
                         (std::strcmp(tail[0], "openbios") == 0 || std::strcmp(tail[0], "scph1001") == 0);
    // Done after the seat was granted, so a refused JOIN leaves the seat tables alone. A JOIN
    // without a usable offer clears the row instead of leaving an earlier one in place.
    if (bios_ok)
        ae_np_lan_store_slot_bios(seat, std::strcmp(tail[0], "openbios") == 0, lan_number(tail[1]) != 0,
                                  lan_number(tail[2]) != 0, crc);
    else
        ae_np_lan_clear_slot_bios(seat);
    g_lnch_lan_slot_memcard[seat] = card;
    finish_join(&room, seat, seated_before, from);
}

void handle_join_v1(char* body, const sockaddr_in& from) {
    char* p = body;
    char* name = lan_cut_line(&p);
    if (!name) return;
    char* password = lan_cut_last_field(&p);
    LanStateLock lock;
    if (!lock.held()) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    char id[40];
    std::snprintf(id, sizeof id, "vesk1-%08x-%04x", ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
    bool seated_before = false;
    const int seat = seat_joiner(&room, id, name, password, from, &seated_before);
    if (seat < 0) return;
    // This JOIN has no offer tail, so what an earlier occupant offered must not remain in the
    // seat.
    ae_np_lan_clear_slot_bios(seat);
    finish_join(&room, seat, seated_before, from);
}

// A free seat is taken at once, the host's seat raises a question on this machine, and another
// guest's seat passes the question on to that guest. If that guest's address is unknown, nothing
// happens.
void handle_seatmove(char* body, const sockaddr_in& from) {
    char* p = body;
    char* id = lan_cut_line(&p);
    char* wanted_text = id ? lan_cut_last_field(&p) : nullptr;
    if (!wanted_text) return;
    // Read without the lock: ae_np_lan_swap_seats takes it itself and reads the room again before
    // changing it.
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    const int asker = ae_np_lan_find_slot_by_id(room, id);
    const long wanted = lan_number(wanted_text);
    // The range is checked while the number is still a long, so the cast to int below cannot turn
    // a huge value into a valid seat.
    if (asker < 0 || wanted < 0 || wanted >= room.max_seats || wanted == asker) return;
    // The id merely says which seat is meant; the sender's address has to confirm it.
    if (!from_seat(asker, from)) return;
    const int seat = static_cast<int>(wanted);
    if (room.slot_names[seat].empty()) {
        // Swapping with an empty seat is a move: the asker's name, id, address and offers go over,
        // and the old seat becomes the empty one.
        ae_np_lan_swap_seats(asker, seat);
    } else if (seat == room.host_seat) {
        // There is one record for a pending question, so a later request replaces an earlier one
        // that is still unanswered.
        g_lnch_lan_swap.pending = true;
        std::snprintf(g_lnch_lan_swap.requester_id, sizeof g_lnch_lan_swap.requester_id, "%.47s", id);
        std::snprintf(g_lnch_lan_swap.requester_name, sizeof g_lnch_lan_swap.requester_name, "%.63s",
                      room.slot_names[asker].c_str());
        g_lnch_lan_swap.requester_slot = asker;
    } else if (g_lnch_lan_peer_ok[seat]) {
        // The asker's id goes along because the answer, a SWAPANS, names both players by id.
        const std::string text = "VESK5 SWAPASK\n" + std::string(id) + "\n" + room.slot_names[asker] + "\n" +
                                 std::to_string(asker) + "\n";
        send_text(g_lnch_lan_peers[seat], text.c_str());
    }
}

void handle_swapans(char* body, const sockaddr_in& from) {
    char* p = body;
    char* responder = lan_cut_line(&p);
    char* requester = responder ? lan_cut_line(&p) : nullptr;
    char* accept = requester ? lan_cut_last_field(&p) : nullptr;
    if (!accept) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    // An unknown responder gives seat -1, which from_seat refuses as well.
    if (!from_seat(ae_np_lan_find_slot_by_id(room, responder), from)) return;
    ae_np_lan_host_seat_answer(responder, requester, lan_number(accept) != 0);
}

// The host is the hub of the chat: it filters a guest's line, adds it to its own list and relays
// it to the guests.
void handle_chatreq(char* body, const sockaddr_in& from) {
    char* p = body;
    char* id = lan_cut_line(&p);
    char* raw = id ? lan_cut_last_field(&p) : nullptr;
    if (!raw) return;
    char text[256];
    size_t n = 0;
    // Bytes are read unsigned so that those of UTF-8 letters, 128 and up, pass the test for 32. A
    // carriage return becomes a space and other control bytes vanish: "hi\r\tyou" becomes "hi
    // you". At most 255 bytes are kept.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(raw); *c && n < 255; ++c) {
        if (*c == '\r')
            text[n++] = ' ';
        else if (*c >= 32)
            text[n++] = static_cast<char>(*c);
    }
    text[n] = '\0';
    if (n == 0) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    const int seat = ae_np_lan_find_slot_by_id(room, id);
    if (seat < 0 || !from_seat(seat, from)) return;
    // The name comes from the room, not from the datagram, so a guest speaks under the name of its
    // seat.
    ae_np_lan_chat_push(id, room.slot_names[seat].c_str(), text, 0);
    const std::string relay =
        "VESK5 CHAT\n" + std::string(id) + "\n" + room.slot_names[seat] + "\n" + text + "\n";
    // The sender gets the relay too.
    for (int i = 0; i < kLanMaxSeats; ++i)
        if (g_lnch_lan_peer_ok[i]) send_text(g_lnch_lan_peers[i], relay.c_str());
}

void handle_memcard(char* body, const sockaddr_in& from) {
    char* p = body;
    char* id = lan_cut_line(&p);
    char* has = id ? lan_cut_line(&p) : nullptr;
    char* share = has ? lan_cut_last_field(&p) : nullptr;
    if (!share) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    const int seat = ae_np_lan_find_slot_by_id(room, id);
    // The host's seat is left out because its record comes from this machine's own offer.
    if (seat < 0 || seat == room.host_seat || !from_seat(seat, from)) return;
    g_lnch_lan_slot_memcard[seat] = LanSlotMemcard{1, lan_number(has) != 0, lan_number(share) != 0};
    // Nothing is written to the state file: card records live in memory and reach the guests in
    // the version 5 update. Seeing its offer in there, the guest stops repeating it.
    ae_np_lan_send_update_to_peers(room);
}

// Whether the sender is a seated guest: the address some seat joined from.
bool from_any_seat(const sockaddr_in& from) {
    for (int seat = 0; seat < kLanMaxSeats; ++seat)
        if (from_seat(seat, from)) return true;
    return false;
}

// Version 3 names the leaver by id, version 1 by display name. Either way the seat found must be
// the sender's own, or the request is ignored.
void handle_leave(char* body, const sockaddr_in& from, bool by_id) {
    // Only a seated guest leaves: anyone else's LEAVE would end the room's
    // start and make the host write and send the room on a stranger's word.
    if (!from_any_seat(from)) return;
    char* p = body;
    char* first = lan_cut_last_field(&p);
    LanStateLock lock;
    if (!lock.held()) return;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    int seat = -1;
    // An empty first line names nobody: no one is removed on its word.
    if (first && *first) {
        if (by_id) {
            seat = ae_np_lan_find_slot_by_id(room, first);
            // The host's seat cannot be given up this way; the request is then handled like one
            // that names nobody.
            if (seat == room.host_seat) seat = -1;
        } else {
            seat = ae_np_lan_find_guest_slot_by_name(room, first);
        }
        if (seat >= 0 && !from_seat(seat, from)) return;
    }
    // A seated guest that names no removable seat still ends the room's start, but every seat
    // stays taken.
    if (seat < 0) {
        room.started = false;
        ae_np_lan_sync_legacy_names(&room);
        if (ae_np_write_lan_state(room)) ae_np_lan_send_update_to_peers(room);
        return;
    }
    // Copied now because the announcement at the end needs the name after the seat has been
    // cleared.
    const std::string name = room.slot_names[seat];
    room.slot_names[seat].clear();
    room.slot_ids[seat].clear();
    ae_np_lan_clear_slot_bios(seat);
    room.started = false;
    ae_np_lan_sync_legacy_names(&room);
    if (!ae_np_write_lan_state(room)) return;
    // Cleared before the update goes out, so the player that left is no longer among those it is
    // sent to.
    g_lnch_lan_peer_ok[seat] = false;
    g_lnch_lan_peer_player[seat].clear();
    g_lnch_lan_seat_rtt_ms[seat] = -1;
    ae_np_lan_send_update_to_peers(room);
    if (!name.empty()) ae_np_lan_chat_announce(name.c_str(), "has left.");
}

// The number added to text is the length of the tag with its "\n", 11 for "VESK3 JOIN\n", and has
// to change with the tag. Unknown texts are ignored without a reply.
void handle_host(char* text, const sockaddr_in& from) {
    if (starts(text, "VESK1 PING")) {
        send_text(from, "VESK1 PONG\n");
    } else if (starts(text, "VESK1 BROWSE")) {
        AeLanLobbyState room;
        // A started room does not answer, just as the pump stops its beacons, so it no longer
        // offers itself to scans.
        if (ae_np_read_lan_state(&room) && !room.started) {
            char beacon[768];
            ae_np_lan_format_beacon(beacon, room);
            send_text(from, beacon);
        }
    } else if (starts(text, "VESK3 JOIN\n")) {
        handle_join_v3(text + 11, from);
    } else if (starts(text, "VESK1 JOIN\n")) {
        handle_join_v1(text + 11, from);
    } else if (starts(text, "VESK5 SEATMOVE\n")) {
        handle_seatmove(text + 15, from);
    } else if (starts(text, "VESK5 SWAPANS\n")) {
        handle_swapans(text + 14, from);
    } else if (starts(text, "VESK5 CHATREQ\n")) {
        handle_chatreq(text + 14, from);
    } else if (starts(text, "VESK5 MEMCARD\n")) {
        handle_memcard(text + 14, from);
    } else if (starts(text, "VESK3 LEAVE\n")) {
        handle_leave(text + 12, from, true);
    } else if (starts(text, "VESK1 LEAVE\n")) {
        handle_leave(text + 12, from, false);
    }
}

// ---- Guest messages ----

// Dropped from the room by an update: the remote room keeps the last one.
void leave_dropped() {
    g_lnch_joined_lan = false;
    g_lnch_remote_lan = false;
    g_lnch_lan_endpoint.clear();
    g_lnch_lan_my_slot = -1;
    // Closing the socket also ends the pump's receive loop, which tests it before each datagram.
    ae_np_lan_udp_close();
}

// Sent away by the host (KICK or ERR).
void leave_refused() {
    g_lnch_lan_endpoint.clear();
    g_lnch_joined_lan = false;
    g_lnch_remote_lan = false;
    // The whole record goes, including the typed password that the JOIN pulse would send.
    g_lnch_remote_lan_state = AeLanLobbyState();
    ae_np_lan_udp_close();
}

// Uses the same "Player" fallback as the JOIN, so the lookups by name compare with what this
// machine sent.
const char* own_display_name() {
    const char* name = psx_lobby_display_name();
    return name && *name ? name : "Player";
}

// Updates of versions 4 and 5: seats with BIOS flags, and with version 5
// the memory-card records and the host's guest-card permission.
void handle_update_v45(char* body, bool v5) {
    char* p = body;
    // Fields that an update does not carry, such as room name, game name, password and
    // capabilities, come over from the current room. A message cut short returns before the copy
    // replaces it.
    AeLanLobbyState copy = g_lnch_remote_lan_state;
    char* head[5] = {};
    const int fields = v5 ? 5 : 4;
    for (int i = 0; i < fields; ++i) {
        head[i] = lan_cut_line(&p);
        if (!head[i]) return;
    }
    copy.max_seats = lan_clamp(lan_number(head[0]), 2, kLanMaxSeats);
    copy.host_seat = lan_seat_in_range(head[1], copy.max_seats);
    copy.started = lan_number(head[2]) != 0;
    const std::uint32_t session = static_cast<std::uint32_t>(std::strtoul(head[3], nullptr, 10));
    copy.session_id = session ? session : 1u;
    for (int i = 0; i < kLanMaxSeats; ++i) {
        copy.slot_names[i].clear();
        copy.slot_ids[i].clear();
        // The values for a seat without a record: not present, OpenBIOS preferred and possible, no
        // SCPH1001. A JOIN without a valid offer says the same.
        g_lnch_lan_slot_bios[i] = LanSlotBios{0, 1, 1, 0, 0};
        if (v5) g_lnch_lan_slot_memcard[i] = LanSlotMemcard{0, 0, 0};
    }
    // Each seat has id, name and four BIOS numbers; version 5 adds three for the memory card. With
    // v5 set, v[0] to v[3] are the BIOS and v[4] to v[6] the card.
    const int numbers = v5 ? 7 : 4;
    for (int seat = 0; seat < copy.max_seats; ++seat) {
        char* id = lan_cut_line(&p);
        char* name = id ? lan_cut_line(&p) : nullptr;
        if (!name) return;
        long v[7] = {};
        for (int k = 0; k < numbers; ++k) {
            // The very last number may end the datagram without "\n", so it is cut more leniently
            // than the id and name.
            char* f = lan_cut_last_field(&p);
            if (!f) return;
            v[k] = lan_number(f);
        }
        copy.slot_ids[seat] = id;
        copy.slot_names[seat] = name;
        // The CRC is 0 because updates do not carry it.
        if (v[0]) ae_np_lan_store_slot_bios(seat, v[1] != 0, v[2] != 0, v[3] != 0, 0);
        if (v5 && v[4]) g_lnch_lan_slot_memcard[seat] = LanSlotMemcard{1, v[5] != 0, v[6] != 0};
    }
    if (v5) g_lnch_lan_guest_memcard_allow = lan_number(head[4]) != 0;
    ae_np_lan_sync_legacy_names(&copy);
    // The update does not name the endpoint; it has to stay the address joined, as a room without
    // one does not exist.
    copy.endpoint = g_lnch_lan_endpoint;
    g_lnch_remote_lan_state = std::move(copy);
    const int mine = ae_np_lan_find_slot_by_id(g_lnch_remote_lan_state, ae_np_lan_local_player_id());
    // An update that lacks the own id means the host no longer seats this player.
    if (mine < 0) {
        leave_dropped();
        return;
    }
    g_lnch_lan_my_slot = mine;
    // Copied before the local sync below, because the comparison needs what the host believes
    // about this seat.
    const LanSlotMemcard received = g_lnch_lan_slot_memcard[mine];
    ae_np_lan_sync_local_slot_bios();
    if (!v5) return;
    ae_np_lan_sync_local_slot_memcard();
    const LnchMemcardOffer& own = g_lnch_memcard_offer;
    // If the host reports no card and this machine has one, the offer is sent again; the host's
    // next update then agrees and the exchange stops. The tests against 0 make any two non-zero
    // values equal.
    if (own.present && (!received.present || (received.has_card != 0) != (own.has_card != 0) ||
                        (received.share != 0) != (own.share != 0)))
        ae_np_lan_send_memcard_offer_to_host();
}

// Parses into a copy, so a malformed update leaves the mirrored room as it was. The BIOS and card
// tables stay untouched, since version 3 says nothing about them.
void handle_update_v3(char* body) {
    AeLanLobbyState copy = g_lnch_remote_lan_state;
    if (ae_np_lan_parse_vesk3_update(body, &copy) != 0) return;
    copy.endpoint = g_lnch_lan_endpoint;
    g_lnch_remote_lan_state = std::move(copy);
    const int mine = ae_np_lan_find_slot_by_id(g_lnch_remote_lan_state, ae_np_lan_local_player_id());
    if (mine < 0)
        leave_dropped();
    else
        g_lnch_lan_my_slot = mine;
}

void handle_update_v2(char* body) {
    AeLanLobbyState copy = g_lnch_remote_lan_state;
    if (ae_np_lan_parse_vesk2_update(body, &copy) != 0) return;
    copy.endpoint = g_lnch_lan_endpoint;
    g_lnch_remote_lan_state = std::move(copy);
    const AeLanLobbyState& room = g_lnch_remote_lan_state;
    // Without ids the guest trusts the seat number it already has for as long as that seat is
    // occupied, and searches by name when it is not.
    if (g_lnch_lan_my_slot >= 0 && g_lnch_lan_my_slot < room.max_seats &&
        !room.slot_names[g_lnch_lan_my_slot].empty())
        return;
    const int mine = ae_np_lan_find_guest_slot_by_name(room, own_display_name());
    if (mine < 0)
        leave_dropped();
    else
        g_lnch_lan_my_slot = mine;
}

// Version 1 knows two seats. With host seat 1 the host's name goes to seat 1 and the guest's to 1
// - 1 = 0; any other number counts as host seat 0.
void handle_update_v1(char* body) {
    char* p = body;
    char* host = lan_cut_line(&p);
    char* guest = host ? lan_cut_line(&p) : nullptr;
    char* seat = guest ? lan_cut_line(&p) : nullptr;
    char* started = seat ? lan_cut_last_field(&p) : nullptr;
    // All four fields must be there before the room is changed, because this handler writes to it
    // directly.
    if (!started) return;
    AeLanLobbyState& room = g_lnch_remote_lan_state;
    room.host_name = host;
    room.guest_name = guest;
    room.host_seat = lan_number(seat) == 1 ? 1 : 0;
    room.max_seats = 2;
    room.slot_names[0].clear();
    room.slot_names[1].clear();
    room.started = lan_number(started) != 0;
    room.slot_names[room.host_seat] = room.host_name;
    room.slot_names[1 - room.host_seat] = room.guest_name;
    if (room.guest_name == own_display_name())
        g_lnch_lan_my_slot = 1 - room.host_seat;
    else
        leave_dropped();
}

// The settled BIOS from the room's capabilities when the last start that
// carried them is this session's.
void settle_bios_from_caps() {
    const AeLanLobbyState& room = g_lnch_remote_lan_state;
    // Capabilities left from another session must not choose the BIOS. With no BIOS named in them,
    // the one set by the start's plain fields stands.
    if (g_lnch_lan_start_plan_session != room.session_id || room.match_caps_text.empty()) return;
    PsxLobbyMatchCaps caps{};
    if (!psx_lobby_decode_match_caps(room.match_caps_text.c_str(), &caps)) return;
    if (caps.session_bios[0]) ae_np_set_session_bios_token(caps.session_bios, caps.session_bios_crc);
}

// The fields of a start after its session line; with_crc for version 1.
void apply_start(char* p, bool with_crc) {
    AeLanLobbyState& room = g_lnch_remote_lan_state;
    room.started = true;
    // Reset first, so a start without the guest-card field does not keep the setting of an earlier
    // match.
    g_lnch_lan_guest_memcard_active = 0;
    char* session = lan_cut_line(&p);
    const bool more = session != nullptr;
    // A start may end right after its session number. It still counts, but delay, prediction,
    // rollback and BIOS then keep their values.
    if (!session) session = lan_cut_last_field(&p);
    const std::uint32_t sid = session ? static_cast<std::uint32_t>(std::strtoul(session, nullptr, 10)) : 0u;
    if (sid) {
        g_lnch_lan_session_id = sid;
        room.session_id = sid;
    }
    if (more) {
        // The order is delay, prediction, rollback, BIOS, guest cards and, in version 1, the BIOS
        // CRC. After session 7, "3\n8\n1\nopenbios\n0\n" means delay 3, prediction 8, rollback on
        // and guest cards off.
        char* f[6] = {};
        const int count = with_crc ? 6 : 5;
        for (int i = 0; i < count; ++i) {
            f[i] = lan_cut_last_field(&p);
            if (!f[i]) break;
        }
        // An empty or missing number keeps the current setting, and others are limited, so a delay
        // of 40 becomes 20. The BIOS differs: when it is missing, OpenBIOS is set.
        if (f[0] && *f[0]) g_lnch_lobby_input_delay = lan_clamp(lan_number(f[0]), 2, 20);
        if (f[1] && *f[1]) g_lnch_lobby_input_prediction = lan_clamp(lan_number(f[1]), 2, 16);
        if (f[2] && *f[2]) g_lnch_rollback = lan_number(f[2]) != 0;
        if (f[4] && *f[4]) g_lnch_lan_guest_memcard_active = lan_number(f[4]) != 0;
        if (f[3] && *f[3])
            ae_np_set_session_bios_token(f[3], with_crc && f[5] ? netplay_bios_parse_crc(f[5]) : 0u);
        else
            ae_np_set_session_bios_token("openbios", 0);
    }
    // Has to come last, so that the BIOS named in the capabilities replaces the one from the plain
    // fields. This also holds when a version 1 start follows a version 6 start of the same
    // session.
    settle_bios_from_caps();
}

void handle_start_v6(char* body) {
    if (!g_netplay_content_negotiation) return;
    // The capabilities begin after the sixth field's "\n".
    char* caps_text = body;
    // The six fields are session, delay, prediction, rollback, BIOS and guest cards. If one of
    // their line ends is missing, the whole start is ignored.
    for (int i = 0; i < 6; ++i) {
        char* nl = std::strchr(caps_text, '\n');
        if (!nl) return;
        caps_text = nl + 1;
    }
    PsxLobbyMatchCaps caps{};
    // Checked before anything is stored: a start whose capabilities cannot be decoded does not
    // start the match here.
    if (!psx_lobby_decode_match_caps(caps_text, &caps)) return;
    g_lnch_remote_lan_state.match_caps_text = caps_text;
    psx_lobby_set_local_match_caps(&caps);
    // Overwrites the "\n" just before the capabilities, so that apply_start cannot read on into
    // them.
    caps_text[-1] = '\0';  // the six fields end here
    // Set before apply_start, whose last step compares it with the room's session.
    g_lnch_lan_start_plan_session = static_cast<std::uint32_t>(std::strtoul(body, nullptr, 10));
    apply_start(body, false);
}

void handle_mods(char* body) {
    if (!g_netplay_content_negotiation) return;
    char* p = body;
    // The session line has to be present but is not compared with anything; the capabilities are
    // all the text behind it.
    if (!lan_cut_line(&p)) return;
    PsxLobbyMatchCaps caps{};
    if (!psx_lobby_decode_match_caps(p, &caps)) return;
    g_lnch_remote_lan_state.match_caps_text = p;
    psx_lobby_set_local_match_caps(&caps);
}

// Updates are applied in the order they arrive, whatever their version. The pump has already made
// sure that the text came from the host.
void handle_guest(char* text) {
    if (starts(text, "VESK6 MODS\n")) {
        handle_mods(text + 11);
    } else if (starts(text, "VESK5 SWAPASK\n")) {
        char* p = text + 14;
        char* id = lan_cut_line(&p);
        char* name = id ? lan_cut_line(&p) : nullptr;
        char* seat = name ? lan_cut_last_field(&p) : nullptr;
        if (!seat) return;
        g_lnch_lan_swap.pending = true;
        std::snprintf(g_lnch_lan_swap.requester_id, sizeof g_lnch_lan_swap.requester_id, "%.47s", id);
        std::snprintf(g_lnch_lan_swap.requester_name, sizeof g_lnch_lan_swap.requester_name, "%.63s", name);
        g_lnch_lan_swap.requester_slot = static_cast<int>(lan_number(seat));
    } else if (starts(text, "VESK5 SWAPRES\n")) {
        char* p = text + 14;
        char* ok = lan_cut_last_field(&p);
        if (ok) g_lnch_lan_swap.outgoing = lan_number(ok) != 0 ? 2 : -1;
    } else if (starts(text, "VESK5 CHAT\n")) {
        char* p = text + 11;
        char* id = lan_cut_line(&p);
        char* name = id ? lan_cut_line(&p) : nullptr;
        char* line = name ? lan_cut_last_field(&p) : nullptr;
        // No name means an announcement by the lobby. An empty line is not added.
        if (line && *line) ae_np_lan_chat_push(id, name, line, *name ? 0 : 1);
    } else if (starts(text, "VESK5 UPDATE\n")) {
        handle_update_v45(text + 13, true);
    } else if (starts(text, "VESK4 UPDATE\n")) {
        handle_update_v45(text + 13, false);
    } else if (starts(text, "VESK3 UPDATE\n")) {
        handle_update_v3(text + 13);
    } else if (starts(text, "VESK2 UPDATE\n")) {
        handle_update_v2(text + 13);
    } else if (starts(text, "VESK1 UPDATE\n")) {
        handle_update_v1(text + 13);
    } else if (starts(text, "VESK6 START\n")) {
        handle_start_v6(text + 12);
    } else if (starts(text, "VESK1 START\n")) {
        apply_start(text + 12, true);
    } else if (starts(text, "VESK1 KICK\n") || starts(text, "VESK1 ERR\n")) {
        // The reason behind ERR is not read: a wrong password, a taken seat and a full room all
        // end the same way.
        leave_refused();
    }
}

// Address and port must both match. The endpoint is parsed again for each datagram, since handling
// an earlier one may have cleared it.
bool from_host(const sockaddr_in& from) {
    char host[64];
    if (!ae_np_lan_endpoint_host(g_lnch_lan_endpoint.c_str(), host)) return false;
    in_addr a{};
    if (inet_pton(AF_INET, host, &a) != 1) return false;
    return from.sin_addr.s_addr == a.s_addr &&
           ntohs(from.sin_port) == ae_np_lan_endpoint_port(g_lnch_lan_endpoint.c_str());
}

void broadcast_beacon(const AeLanLobbyState& room, int port) {
    // Without this option the system refuses a send to the broadcast address. It belongs to the
    // socket, so a reopened one needs it again.
    znet_os_setsockopt_broadcast(g_lnch_lan_udp, 1);
    char beacon[768];
    ae_np_lan_format_beacon(beacon, room);
    sockaddr_in all{};
    all.sin_family = AF_INET;
    all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    all.sin_port = htons(static_cast<uint16_t>(port));
    ae_np_lan_udp_sendto(&all, beacon);
}

}  // namespace

// Serves one of three roles: the host, a guest of a room on another machine, or neither. A guest
// on the host's own machine belongs to the last, as it shares the state file and needs no
// messages.
void ae_np_lan_udp_pump() {
    const std::uint32_t now = ae_np_lan_now_ms();
    const bool hosting = g_lnch_hosting_lan;
    bool started = false;
    if (hosting) {
        AeLanLobbyState room;
        // Read afresh on each call because another process on this machine may have rewritten the
        // file.
        if (!ae_np_read_lan_state(&room)) return;
        started = room.started;
        const int port = ae_np_lan_endpoint_port(room.endpoint.c_str());
        if (!znet_os_socket_valid(g_lnch_lan_udp)) ae_np_lan_udp_ensure(true, port);
        if (!znet_os_socket_valid(g_lnch_lan_udp)) return;
        // The unsigned difference stays right when the tick wraps: from 4294967000 to 1704 it is
        // 296 + 1704 = 2000, which is due.
        if (!room.started &&
            (g_lnch_lan_beacon_announce_ms == 0 || now - g_lnch_lan_beacon_announce_ms > 1999)) {
            g_lnch_lan_beacon_announce_ms = now;
            broadcast_beacon(room, port);
        }
    } else if (g_lnch_joined_lan && g_lnch_remote_lan) {
        started = g_lnch_remote_lan_state.started;
        if (!znet_os_socket_valid(g_lnch_lan_udp)) ae_np_lan_udp_ensure(false, 0);
        if (!znet_os_socket_valid(g_lnch_lan_udp)) return;
        // The JOIN is repeated after seating too. It makes up for lost datagrams, tells the host
        // the current address, and each accepted one is answered with the whole room.
        if (now - g_lnch_lan_join_pulse_ms > 399) {
            g_lnch_lan_join_pulse_ms = now;
            char join[448];
            if (ae_np_lan_build_join(join, g_lnch_remote_lan_state.password.c_str()) > 0)
                ae_np_lan_send_to_host(join);
        }
    } else {
        // Passing true closes the latency probe, as there is no room here to measure.
        ae_np_lan_rtt_pump(true);
        return;
    }

    // Static to keep it off the stack, which relies on the pump running on one thread and never
    // from within itself.
    static char buf[kRecvMax + 1];
    // The budget bounds the work of one call, so a flood cannot hold up the launcher. The socket
    // is tested each time because a handler may have closed it.
    for (ZNetPumpBudget budget; znet_os_socket_valid(g_lnch_lan_udp) && budget.more();) {
        sockaddr_in from{};
        int would_block = 0;
        const int n = znet_os_recvfrom(g_lnch_lan_udp, buf, kRecvMax, &from, &would_block);
        // Covers both an empty queue and an error; either way the rest waits for the next call.
        if (n < 0) break;
        buf[n] = '\0';
        if (ae_np_lan_trace_on()) {
            const char* nl = std::strchr(buf, '\n');
            const int first = nl ? static_cast<int>(nl - buf) : static_cast<int>(std::strlen(buf));
            std::fprintf(stderr, "LAN trace: receive %.*s from %08x:%u\n", first, buf,
                         ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        }
        // Latency pings share this socket in both roles and are taken out before the room's
        // messages are told apart.
        if (ae_np_lan_rtt_answer(buf, from)) continue;
        if (hosting) {
            handle_host(buf, from);
        } else if (g_lnch_joined_lan && g_lnch_remote_lan) {
            if (!from_host(from)) continue;
            handle_guest(buf);
        }
    }
    ae_np_lan_rtt_pump(started);
}

// Seats are exchanged whole, so one of them may be empty. Returns true once the swapped room is
// stored and has been sent out.
bool ae_np_lan_swap_seats(int a, int b) {
    LanStateLock lock;
    if (!lock.held()) return false;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return false;
    if (a < 0 || b < 0 || a >= room.max_seats || b >= room.max_seats || a == b) return false;
    std::swap(room.slot_names[a], room.slot_names[b]);
    std::swap(room.slot_ids[a], room.slot_ids[b]);
    // The host seat follows the host's player, whichever of the two seats that was.
    if (room.host_seat == a)
        room.host_seat = b;
    else if (room.host_seat == b)
        room.host_seat = a;
    // These tables are indexed by seat like the names, so they have to move together; any further
    // per-seat table belongs here as well. Otherwise updates, address checks and offers would
    // refer to the wrong player.
    std::swap(g_lnch_lan_peers[a], g_lnch_lan_peers[b]);
    std::swap(g_lnch_lan_peer_ok[a], g_lnch_lan_peer_ok[b]);
    std::swap(g_lnch_lan_peer_player[a], g_lnch_lan_peer_player[b]);
    ae_np_lan_rtt_swap(a, b);
    std::swap(g_lnch_lan_slot_bios[a], g_lnch_lan_slot_bios[b]);
    std::swap(g_lnch_lan_slot_memcard[a], g_lnch_lan_slot_memcard[b]);
    // A start was made for the old seating, so it does not outlast a swap.
    room.started = false;
    ae_np_lan_sync_legacy_names(&room);
    if (!ae_np_write_lan_state(room)) return false;
    ae_np_lan_send_update_to_peers(room);
    return true;
}

void ae_np_lan_host_seat_answer(const char* responder_id, const char* requester_id, bool accept) {
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    const int responder = responder_id && *responder_id ? ae_np_lan_find_slot_by_id(room, responder_id) : -1;
    const int requester = ae_np_lan_find_slot_by_id(room, requester_id);
    // A refusal, a player no longer seated and a swap that failed all reach the requester as a
    // refusal.
    const bool swapped =
        accept && responder >= 0 && requester >= 0 && ae_np_lan_swap_seats(responder, requester);
    const char* self = ae_np_lan_local_player_id();
    if (!requester_id || std::strcmp(requester_id, self) != 0) {
        // Read again because the swap moves the requester: if it sat in seat 2 and the responder
        // in seat 1, its address is now in row 1.
        if (!ae_np_read_lan_state(&room)) return;
        const int now_at = ae_np_lan_find_slot_by_id(room, requester_id);
        if (now_at >= 0 && now_at < kLanMaxSeats && g_lnch_lan_peer_ok[now_at]) {
            char text[32];
            std::snprintf(text, sizeof text, "VESK5 SWAPRES\n%d\n", swapped ? 1 : 0);
            send_text(g_lnch_lan_peers[now_at], text);
        }
    } else {
        // The requester is this machine's own player, so the result goes straight into the record
        // that a guest fills from SWAPRES.
        g_lnch_lan_swap.outgoing = swapped ? 2 : -1;
    }
}
