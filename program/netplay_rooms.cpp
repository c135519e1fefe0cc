// Rooms for the launcher: creating, joining and leaving a LAN room (the
// same machine's state file or a host elsewhere) or an online room, the
// members and seats, kicks and moves, readiness, the room chat and the
// combined room list. At most one room exists: making one of either kind
// first leaves the other.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "disc/disc_choice.h"
#include "net/znet_os.h"
#include "netplay/chat_filter.h"
#include "netplay/lan_discovery.h"
#include "netplay/lan_lobby.h"
#include "netplay/lan_text.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_options.h"
#include "netplay/lobby_prefs.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_session_bios.h"
#include "netplay/lobby_state.h"
#include "netplay/znet_account.h"
#include "program/field_text.h"
#include "program/launcher_game_info.h"
#include "program/netplay_rooms.h"
#include "program/netplay_table_internal.h"

// Runs the launcher's rooms over two back ends, the LAN room record and the online lobby client.
// Most calls choose by g_lnch_hosting_lan and g_lnch_joined_lan and fall through to the lobby
// client when neither is set; g_lnch_remote_lan tells a guest of another machine from one using
// this machine's room file. LAN changes read the room record, edit a copy, write it back and then
// tell the peers. A LAN join is kept in s_join and advanced by lan_join_step, either in
// ae_np_join's loop or from ae_np_pump. Leaving a room must send its farewell before the shared
// LAN socket is closed.
std::string g_lnch_netplay_game_name;
int g_lnch_host_max_slots = 2;
int g_lnch_list_scope = 0;
DoderoLauncherCNetplayLaunch g_lnch_pending_direct_launch{};

namespace {

using program_field_text::copy_shown;
using program_field_text::copy_text;

std::uint32_t now_ms() { return ae_np_lan_now_ms(); }

// An empty name counts as no name.
const char* display_name_or(const char* fallback) {
    const char* n = psx_lobby_display_name();
    return n && *n ? n : fallback;
}

// Whether a UDP socket can be bound to the port on any address.
bool udp_port_free(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // The probe must give the port back before returning, or the LAN socket opened next could not
    // bind it.
    close(fd);
    return ok;
}

void leave_online_room() {
    if (np_in_online_room()) psx_lobby_leave();
}

// The flag and the copied room are dropped together, so no later read can pair the flag with an
// old room.
void reset_remote_room() {
    g_lnch_remote_lan = false;
    g_lnch_remote_lan_state = AeLanLobbyState{};
}

// Takes a dotted IPv4 address; a host name does not parse and gives false.
bool ipv4(const char* host, int port, sockaddr_in* out) {
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<std::uint16_t>(port));
    return inet_pton(AF_INET, host, &out->sin_addr) == 1;
}

// Tries to take a seat through this machine's room file. Returns 1 when the target is not that
// room, so the caller goes on over the network; otherwise 0 seated, -1 no seat or failed write, -2
// wrong password.
int join_same_machine(const char* rest, const char* password) {
    const bool remote = g_lnch_remote_lan;
    // The remote flag is down for the read, so that it looks at this machine's file and not at a
    // remote room's copy, and is then put back because the join may yet fail.
    g_lnch_remote_lan = false;
    AeLanLobbyState room;
    const bool read = ae_np_read_lan_state(&room);
    g_lnch_remote_lan = remote;
    if (!read || g_lnch_hosting_lan || room.endpoint != rest) return 1;  // not this machine's room
    if (!ae_np_lan_password_matches(room.password, password)) return -2;
    // Seats the player in the local copy; others see it when the file is written.
    const int seat = ae_np_lan_seat_guest(&room, ae_np_lan_local_player_id(), display_name_or("Player"));
    if (seat < 0) return -1;
    room.started = false;
    ae_np_lan_sync_legacy_names(&room);
    reset_remote_room();
    // The joined flags are set after the write succeeds, so a failed write does not leave the
    // launcher believing it has a seat.
    if (!ae_np_write_lan_state(room)) return -1;
    g_lnch_hosting_lan = false;
    g_lnch_joined_lan = true;
    g_lnch_lan_my_slot = seat;
    g_lnch_lan_endpoint = room.endpoint;
    return 0;
}

// A LAN join in two waits, each stepped without blocking: the host must
// answer a ping within 750 ms, then (unless the room is this machine's own
// state file) answer the join request within a second. The blocking join
// steps it in a loop; the launcher's start and poll step it from the pump.
// Each wait says its datagram again every little while: a host that a
// neighbour floods has its socket full most of the time, and one datagram
// alone is most likely lost.
constexpr auto kPingAgain = std::chrono::milliseconds(25);
// The 1000 ms wait allows at most 20 requests at this spacing, the first included; the 750 ms ping
// wait allows at most 30 pings.
constexpr auto kJoinAgain = std::chrono::milliseconds(50);

// ping_fd belongs to this record and is open during phase 1. Phase 2 uses the shared LAN socket
// instead. The request text is kept, so each repeat sends the same bytes.
struct LanJoin {
    int phase = 0;  // 0 none, 1 ping sent, 2 join request sent
    int ping_fd = -1;
    std::chrono::steady_clock::time_point until, again;
    sockaddr_in host{};
    char join[448] = {};
    std::string rest;
    std::string password;
    int result = -1;  // the last finished join's answer
};
LanJoin s_join;

// Common end of a join. It closes the ping socket if it is still open and stores the result, which
// stays readable until the next join replaces it. That matters because ae_np_pump may finish a
// join before the launcher polls for it.
int join_finish(int rc) {
    if (s_join.ping_fd >= 0) close(s_join.ping_fd);
    s_join.ping_fd = -1;
    s_join.phase = 0;
    s_join.result = rc;
    return rc;
}

// Sends the ping; 1 while the answer is awaited, else the result.
int lan_ping_send() {
    const char* rest = s_join.rest.c_str();
    char host[64];
    sockaddr_in to;
    if (!ae_np_lan_endpoint_host(rest, host) || !ipv4(host, ae_np_lan_endpoint_port(rest), &to))
        return join_finish(-3);
    // Non-blocking, so lan_join_step's reads return at once when nothing has arrived.
    s_join.ping_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (s_join.ping_fd < 0) return join_finish(-3);
    // A short or failed send ends the join here, and join_finish closes the socket just opened.
    if (sendto(s_join.ping_fd, "VESK1 PING\n", 11, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != 11)
        return join_finish(-3);
    s_join.phase = 1;
    s_join.host = to;
    const auto now = std::chrono::steady_clock::now();
    s_join.until = now + std::chrono::milliseconds(750);
    s_join.again = now + kPingAgain;
    return 1;
}

// Sends the join request to a host elsewhere; 1 while its answer is awaited.
int lan_join_request_send() {
    const char* rest = s_join.rest.c_str();
    // Any socket from an earlier room is closed first, so that the join starts on a new one.
    ae_np_lan_udp_close();
    char host[64];
    if (!ae_np_lan_endpoint_host(rest, host) || !host[0]) return join_finish(-3);
    sockaddr_in to;
    if (!ae_np_lan_udp_ensure(false, 0) || !ipv4(host, ae_np_lan_endpoint_port(rest), &to)) {
        ae_np_lan_udp_close();
        return join_finish(-3);
    }
    ae_np_lan_build_join(s_join.join, s_join.password.c_str());
    // This send's result is not checked; the repeats and the one-second limit cover a lost
    // request.
    ae_np_lan_udp_sendto(&to, s_join.join);
    s_join.phase = 2;
    s_join.host = to;
    const auto now = std::chrono::steady_clock::now();
    s_join.until = now + std::chrono::milliseconds(1000);
    s_join.again = now + kJoinAgain;
    return 1;
}

// Whether the wait's datagram is due again; moves the next time on.
bool say_again() {
    const auto now = std::chrono::steady_clock::now();
    if (now < s_join.again) return false;
    // Counts from now rather than from the missed time: a ping due at 25 ms but stepped at 100 ms
    // is next due at 125 ms, so a slow caller causes no burst.
    s_join.again = now + (s_join.phase == 1 ? kPingAgain : kJoinAgain);
    return true;
}

// The host's answer to the join request: 1 none yet (or not one for us),
// else the result.
int lan_join_answer(char* buf) {
    // A wrong password has its own result, -2; every other error text is a plain refusal, -1.
    if (std::strncmp(buf, "VESK1 ERR\n", 10) == 0)
        return std::strncmp(buf + 10, "bad_password", 12) == 0 ? -2 : -1;
    AeLanLobbyState update;
    // Room and game names are preset, so an update without them still gives a room that can be
    // shown.
    update.room_name = "Direct";
    update.game_name = g_lnch_netplay_game_name.empty() ? "PSX" : g_lnch_netplay_game_name;
    int seat = -1;
    if (std::strncmp(buf, "VESK3 UPDATE\n", 13) == 0) {
        // An update that does not parse counts as no answer, and the wait goes on.
        if (ae_np_lan_parse_vesk3_update(buf + 13, &update) != 0) return 1;
        // The seat is found by player id; an update that doesn't list this player ends as a
        // refusal below.
        seat = ae_np_lan_find_slot_by_id(update, ae_np_lan_local_player_id());
    } else if (std::strncmp(buf, "VESK2 UPDATE\n", 13) == 0) {
        // An older host seats players by name: this player's seat is the
        // guest seat named as it is, else one whose name begins so.
        if (ae_np_lan_parse_vesk2_update(buf + 13, &update) != 0) return 1;
        const std::string me = display_name_or("Player");
        // The exact pass runs over all seats first: for "Ann" in a room with "Anna" and then
        // "Ann", it picks the second. The prefix pass follows only if no seat matched, and finds a
        // name the host has lengthened, such as "Ann2".
        for (int pass = 0; pass < 2 && seat < 0; ++pass)
            for (int i = 0; i < update.max_seats && i < kLanMaxSeats && seat < 0; ++i) {
                const std::string& name = update.slot_names[i];
                if (i != update.host_seat && (pass == 0 ? name == me : name.rfind(me, 0) == 0)) seat = i;
            }
    } else if (std::strncmp(buf, "VESK1 UPDATE\n", 13) == 0) {
        // The oldest hosts: a two-seat room of a host name and a guest name.
        char* p = buf + 13;
        // Each cut depends on the one before, so a message with too few fields leaves `started`
        // null and is ignored.
        char* host_name = lan_cut_line(&p);
        char* guest_name = host_name ? lan_cut_line(&p) : nullptr;
        char* host_seat = guest_name ? lan_cut_line(&p) : nullptr;
        char* started = host_seat ? lan_cut_last_field(&p) : nullptr;
        if (!started) return 1;
        update.max_seats = 2;
        // Anything but 1 means seat 0, which keeps the index inside the two seats; the guest is
        // then the other one, 1 - host_seat.
        update.host_seat = lan_number(host_seat) == 1 ? 1 : 0;
        update.started = lan_number(started) != 0;
        update.host_name = host_name;
        update.guest_name = guest_name;
        update.slot_names[update.host_seat] = host_name;
        update.slot_names[1 - update.host_seat] = guest_name;
        // This format carries no player ids, so a guest seat under another name means someone else
        // has it.
        if (update.guest_name != display_name_or("Player")) return -1;
        seat = 1 - update.host_seat;
    } else {
        return 1;
    }
    // All checks are done before the globals below change, so a refused answer leaves them alone.
    if (seat < 0) return -1;
    ae_np_lan_sync_legacy_names(&update);
    update.endpoint = s_join.rest;
    update.password = s_join.password;
    g_lnch_remote_lan_state = update;
    g_lnch_remote_lan = true;
    g_lnch_joined_lan = true;
    g_lnch_hosting_lan = false;
    g_lnch_lan_my_slot = seat;
    g_lnch_lan_endpoint = s_join.rest;
    g_lnch_lan_join_pulse_ms = now_ms();
    return 0;
}

// One step of a waiting LAN join, never blocking: 1 while it still waits,
// else its result (0 joined, -1 refused, -2 wrong password, -3 no answer).
int lan_join_step() {
    if (s_join.phase == 1) {
        bool pong = false;
        char buf[64];
        ssize_t n;
        // Reads past unrelated datagrams until a pong or an empty queue. One byte is kept back for
        // the terminator.
        while (!pong && (n = recv(s_join.ping_fd, buf, sizeof buf - 1, 0)) > 0) {
            buf[n] = '\0';
            pong = std::strncmp(buf, "VESK1 PONG", 10) == 0;
        }
        if (!pong) {
            // The deadline is tested after the queue is read, so a pong that is already waiting
            // counts even when the step itself comes late.
            if (std::chrono::steady_clock::now() >= s_join.until) return join_finish(-3);
            if (say_again())
                (void)!sendto(s_join.ping_fd, "VESK1 PING\n", 11, 0, reinterpret_cast<sockaddr*>(&s_join.host),
                              sizeof s_join.host);
            return 1;
        }
        close(s_join.ping_fd);
        s_join.ping_fd = -1;
        const int same = join_same_machine(s_join.rest.c_str(), s_join.password.c_str());
        // 1 means the room is not in this machine's file, and the join request then goes out over
        // the network. Anything else settles the join here.
        if (same <= 0) return join_finish(same);
        return lan_join_request_send();
    }
    // With no join waiting this returns the last result, so the pump can call it on each pass and
    // a poll can fetch a result the pump produced.
    if (s_join.phase != 2) return s_join.result;
    int rc = 1;
    static char buf[2560];
    // Keeps reading while the answers are malformed or meant for something else; the first real
    // result ends the loop.
    while (rc == 1 && znet_os_socket_valid(g_lnch_lan_udp)) {
        const ssize_t n = recv(static_cast<int>(g_lnch_lan_udp), buf, sizeof buf - 1, 0);
        if (n <= 0) break;
        buf[n] = '\0';
        rc = lan_join_answer(buf);
    }
    // Success leaves the shared socket open, since the room goes on using it.
    if (rc == 0) return join_finish(0);
    if (rc == 1 && std::chrono::steady_clock::now() < s_join.until) {
        if (say_again()) ae_np_lan_udp_sendto(&s_join.host, s_join.join);
        return 1;
    }
    // A refused or unanswered join leaves no guest state behind.
    ae_np_lan_udp_close();
    reset_remote_room();
    // Still 1 here means the time ran out, reported as -3; a refusal keeps its own code.
    return join_finish(rc == 1 ? -3 : rc);
}

// Drops a join that still waits (leaving or making a room takes over).
void lan_join_abandon() {
    if (s_join.phase == 0) return;
    // In phase 2 the shared socket and remote state belong to the join and have to be undone; in
    // phase 1 there is just the ping socket, which join_finish closes.
    if (s_join.phase == 2) {
        ae_np_lan_udp_close();
        reset_remote_room();
    }
    join_finish(-1);
}

// Everything of a join up to its waits: 1 when a LAN join now waits, else
// the join's result.
int join_begin(const char* target, const char* password, char* endpoint, std::uint64_t endpoint_size) {
    lan_join_abandon();
    std::string guest = "0.0.0.0:7778";
    if (endpoint) {
        const char* colon = std::strrchr(endpoint, ':');
        if (!*endpoint || !colon || !colon[1] || ae_np_lan_endpoint_port(endpoint) == 0) {
            if (endpoint_size)
                std::snprintf(endpoint, static_cast<std::size_t>(endpoint_size), "%s", guest.c_str());
        } else {
            guest = endpoint;
        }
    }
    ae_np_refresh_mod_offer();
    if (!password) password = "";
    if (!target) return join_finish(-1);
    if (std::strncmp(target, "lan:", 4) == 0) {
        // The part after "lan:" is the host's endpoint, the same id ae_np_list_get gives its LAN
        // rows.
        const char* rest = target + 4;
        if (!*rest) return join_finish(-1);
        // The online room is left before the LAN host has answered, so a failed LAN join does not
        // return the player to it.
        leave_online_room();
        for (int i = 0; i < g_lnch_lan_discovered_n; ++i) {
            const LanDiscoveredRoom& d = g_lnch_lan_discovered[i];
            // When the target was found by discovery, its input delay, prediction and rollback
            // replace this player's current values; a typed endpoint that was not discovered
            // leaves them as they are.
            if (std::strcmp(d.endpoint, rest) != 0) continue;
            g_lnch_lobby_input_delay = d.input_delay;
            g_lnch_lobby_input_prediction = d.input_prediction;
            g_lnch_rollback = d.rollback;
        }
        s_join.rest = rest;
        s_join.password = password;
        return lan_ping_send();
    }
    // LAN rooms are left before the online join, to keep at most one room.
    if (g_lnch_hosting_lan || g_lnch_joined_lan) ae_np_leave();
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    // The result goes through join_finish too, so ae_np_join_poll reports an online join the same
    // way as a LAN one.
    return join_finish(psx_lobby_join(target, password, guest.c_str()));
}

void fill_lan_member(const AeLanLobbyState& room, int seat, DoderoLauncherCNetplayMember* out) {
    // The local seat's BIOS and memory-card entries are refreshed right before they are copied out
    // below.
    if (seat == g_lnch_lan_my_slot) {
        ae_np_lan_sync_local_slot_bios();
        ae_np_lan_sync_local_slot_memcard();
    }
    out->seat = seat;
    copy_shown(out->name, room.slot_names[seat].c_str());
    out->account[0] = '\0';
    // LAN members are reported as ready in every case; no readiness is read from the room record.
    out->ready = 1;
    out->is_host = seat == room.host_seat ? 1 : 0;
    // The local player has no round trip to measure, so it gets -1.
    out->latency_ms = seat == g_lnch_lan_my_slot ? -1 : g_lnch_lan_seat_rtt_ms[seat];
    out->is_local = seat == g_lnch_lan_my_slot ? 1 : 0;
    const LanSlotBios& b = g_lnch_lan_slot_bios[seat];
    out->bios_present = b.present;
    out->can_scph1001 = b.can_scph1001;
    out->prefer_openbios = b.prefer_openbios;
    out->spectator = 0;
    const LanSlotMemcard& m = g_lnch_lan_slot_memcard[seat];
    out->memcard_present = m.present;
    out->has_card = m.has_card;
    out->share = m.share;
    out->country[0] = '\0';
}

// A seat is taken when its name is not empty; ids are not consulted.
int occupied_seats(const AeLanLobbyState& room) {
    int n = 0;
    for (int i = 0; i < room.max_seats && i < kLanMaxSeats; ++i)
        if (!room.slot_names[i].empty()) ++n;
    return n;
}

// Control bytes dropped, line breaks made spaces, at most 255 bytes.
std::string clean_chat(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p && out.size() < 255; ++p) {
        // Unsigned, so that bytes of 128 and above in UTF-8 text pass the test below; as signed
        // char they could be negative and be dropped. A tab, 9, is dropped, and "\r\n" becomes two
        // spaces.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\r' || c == '\n')
            out.push_back(' ');
        else if (c >= 32)
            out.push_back(static_cast<char>(c));
    }
    return out;
}

bool g_chat_was_seated = false;

// Empties the LAN chat log when the player goes from having no room to having one, or back. It
// notices the change when a chat call runs it, which is why sending and counting both start with
// it.
void seated_check() {
    const bool seated = g_lnch_hosting_lan || g_lnch_joined_lan || psx_lobby_in_lobby();
    if (seated == g_chat_was_seated) return;
    g_chat_was_seated = seated;
    g_lnch_lan_chat_seq_base = g_lnch_lan_chat_seq + 1;
    g_lnch_lan_chat_head = 0;
    g_lnch_lan_chat_count = 0;
}

// A line of the online room chat or server chat (read by `get`) as the
// launcher's message record; 0 when there is no such line.
int online_chat_get(int (*get)(int, LobbyChatLine*), int index, DoderoLauncherCNetplayChatMessage* out) {
    LobbyChatLine l;
    std::memset(&l, 0, sizeof l);
    if (!get(index, &l)) return 0;
    znet_chat_display_copy(l.from_name, out->name, sizeof out->name);
    znet_chat_display_copy(l.text, out->text, sizeof out->text);
    copy_text(out->message_id, l.mid);
    copy_text(out->account, l.from_account);
    out->is_mine = l.is_self;
    out->system = l.system;
    out->seq = l.seq;
    return 1;
}

}  // namespace

// Returns 0 for a LAN room made, -1 for a failed mod plan, -4 for an unusable endpoint, port or
// room file, and otherwise the lobby client's answer. A nonempty endpoint buffer is updated with
// the endpoint really used, which may differ from the one asked for.
int ae_np_create(const char* name, char* endpoint, std::uint64_t endpoint_size, const char* password,
                 const DoderoLauncherCSettings* settings, int lan) {
    lan_join_abandon();
    g_lnch_host_max_slots = 2;
    // Built before anything is left or opened, because it also sets g_lnch_mod_plan_error, which
    // both branches test.
    const PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
    std::string ep = endpoint && *endpoint ? std::string(endpoint).substr(0, 95) : "0.0.0.0:7777";
    const int port = ae_np_lan_endpoint_port(ep.c_str());
    auto write_back = [&] {
        if (endpoint && endpoint_size)
            std::snprintf(endpoint, static_cast<std::size_t>(endpoint_size), "%s", ep.c_str());
    };
    if (lan) {
        // Refused before the online room is left, so a bad plan costs the player nothing.
        if (!g_lnch_mod_plan_error.empty()) return -1;
        leave_online_room();
        // Our own socket must be closed before the port is probed, or it would make the port look
        // taken.
        ae_np_lan_udp_close();
        AeLanLobbyState room;
        room.room_name = name && *name ? name : "LAN Lobby";
        room.game_name = g_lnch_netplay_game_name.empty() ? "PSX" : g_lnch_netplay_game_name;
        room.endpoint = ep;
        room.host_name = display_name_or("Host");
        // The room keeps a digest of the password; an empty one means an open room, which the list
        // shows as unlocked.
        room.password = password && *password ? ae_np_lan_password_digest(password) : std::string();
        room.slot_names[0] = room.host_name;
        room.slot_ids[0] = ae_np_lan_local_player_id();
        g_lnch_lan_my_slot = 0;
        reset_remote_room();
        // Runs left to right and stops at the first failure: probe the port, bind it as host, then
        // write the room file. The file therefore does not appear unless the host socket is open.
        const bool ok =
            udp_port_free(port) && ae_np_lan_udp_ensure(true, port) && ae_np_write_lan_state(room);
        if (!ok) {
            ae_np_lan_udp_close();
            return -4;
        }
        g_lnch_hosting_lan = true;
        g_lnch_joined_lan = false;
        g_lnch_lan_endpoint = ep;
        for (std::string& id : g_lnch_lan_peer_player) id.clear();
        g_lnch_lan_start_text.clear();
        // All seats are cleared first and the local seat is filled in again afterwards; the other
        // order would wipe this player's own offer.
        for (int i = 0; i < kLanMaxSeats; ++i) ae_np_lan_clear_slot_bios(i);
        ae_np_set_session_bios_token("", 0);
        ae_np_lan_sync_local_slot_bios();
        static bool s_cleanup = false;
        // Registers the exit clean-up once per process, however many rooms are made.
        if (!s_cleanup) {
            s_cleanup = true;
            std::atexit(ae_np_lan_atexit_cleanup);
        }
        // Comes after the hosting flag is set, since the publisher uses that flag to choose the
        // LAN path.
        ae_np_push_match_caps(settings);
        write_back();
        return 0;
    }
    int free_port = -1;
    for (int p = port; p < port + 32 && p < 65536; ++p) {
        if (p > 0 && udp_port_free(p)) {
            free_port = p;
            break;
        }
    }
    if (free_port < 0) return -4;
    if (free_port != port) {
        char host[64];
        std::string address;
        // An endpoint with just a port, like ":7777", gets the any-address; one whose host part
        // can't be read is refused.
        if (ae_np_lan_endpoint_host(ep.c_str(), host) && host[0])
            address = host;
        else if (ep.empty() || ep[0] == ':')
            address = "0.0.0.0";
        else
            return -4;
        const std::string rewritten = address + ":" + std::to_string(free_port);
        // Holds the rewritten endpoint to the same 95 characters the input was cut to.
        if (rewritten.size() > 95) return -4;
        ep = rewritten;
    }
    // Done before the plan check, so the caller sees the chosen port even if the room is then
    // refused.
    write_back();
    if (!g_lnch_mod_plan_error.empty()) {
        std::fprintf(stderr, "tessary: cannot create modded lobby: %s\n", g_lnch_mod_plan_error.c_str());
        return -1;
    }
    if (g_lnch_hosting_lan) {
        // The old LAN room's file is removed, so it no longer stands for a room this machine
        // hosts.
        std::error_code ec;
        std::filesystem::remove(ae_np_lan_file(), ec);
    }
    ae_np_lan_udp_close();
    g_lnch_hosting_lan = g_lnch_joined_lan = false;
    reset_remote_room();
    g_lnch_lan_endpoint.clear();
    psx_lobby_set_max_slots(2);
    ae_np_refresh_mod_offer();
    // The disc fingerprint and mod offer are handed to the lobby client before it creates the
    // room.
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    return psx_lobby_create(name && *name ? name : "Netplay Lobby", g_lnch_netplay_game_name.c_str(), nullptr,
                            password ? password : "", ep.c_str(), &caps);
}

int ae_np_join(const char* target, const char* password, char* endpoint, std::uint64_t endpoint_size) {
    int rc = join_begin(target, password, endpoint, endpoint_size);
    while (rc == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rc = lan_join_step();
    }
    return rc;
}

// Returns 1 when a LAN join is now waiting; ae_np_pump or ae_np_join_poll moves it on. Any other
// value is already the final result.
int ae_np_join_start(const char* target, const char* password, char* endpoint, std::uint64_t endpoint_size) {
    return join_begin(target, password, endpoint, endpoint_size);
}

int ae_np_join_poll() { return lan_join_step(); }

// Can be called in any state, with or without a room, and always returns 0. Each kind of LAN room
// says goodbye in its own way before the common reset.
int ae_np_leave() {
    lan_join_abandon();
    // Has to run while the LAN flags still stand, because np_in_lan_room is asked first.
    if (g_netplay_content_negotiation && np_in_lan_room()) psx_lobby_set_local_match_caps(nullptr);
    if (g_lnch_hosting_lan) {
        // The kick messages need the shared socket, which is closed further down.
        for (int i = 0; i < kLanMaxSeats; ++i)
            if (g_lnch_lan_peer_ok[i]) ae_np_lan_udp_sendto(&g_lnch_lan_peers[i], "VESK1 KICK\n");
        std::error_code ec;
        std::filesystem::remove(ae_np_lan_file(), ec);
        g_lnch_hosting_lan = false;
    } else if (g_lnch_joined_lan && g_lnch_remote_lan) {
        char host[64];
        sockaddr_in to;
        // The leave message is sent once without waiting for an answer; with no socket or a bad
        // address it is skipped and the player leaves all the same.
        if (znet_os_socket_valid(g_lnch_lan_udp) &&
            ae_np_lan_endpoint_host(g_lnch_lan_endpoint.c_str(), host) &&
            ipv4(host, ae_np_lan_endpoint_port(g_lnch_lan_endpoint.c_str()), &to)) {
            char text[96];
            std::snprintf(text, sizeof text, "VESK3 LEAVE\n%s\n", ae_np_lan_local_player_id());
            ae_np_lan_udp_sendto(&to, text);
        }
    } else if (g_lnch_joined_lan) {
        // Guest and host share one file here, so the lock covers the whole read, edit and write.
        LanStateLock lock;
        AeLanLobbyState room;
        if (ae_np_read_lan_state(&room)) {
            // Finds the player's own seat by id, then by the remembered seat unless that is the
            // host's, then by name. If none fits, no seat is cleared.
            int seat = ae_np_lan_find_slot_by_id(room, ae_np_lan_local_player_id());
            if (seat < 0 && g_lnch_lan_my_slot >= 0 && g_lnch_lan_my_slot < room.max_seats &&
                g_lnch_lan_my_slot != room.host_seat)
                seat = g_lnch_lan_my_slot;
            if (seat < 0) seat = ae_np_lan_find_guest_slot_by_name(room, display_name_or("Player"));
            if (seat >= 0 && seat < kLanMaxSeats) {
                room.slot_names[seat].clear();
                room.slot_ids[seat].clear();
            }
            room.started = false;
            ae_np_lan_sync_legacy_names(&room);
            ae_np_write_lan_state(room);
        }
    }
    ae_np_lan_udp_close();
    g_lnch_joined_lan = false;
    reset_remote_room();
    g_lnch_lan_endpoint.clear();
    g_lnch_lan_my_slot = -1;
    g_lnch_pending_direct_launch = DoderoLauncherCNetplayLaunch{};
    if (psx_lobby_in_lobby()) psx_lobby_leave();
    return 0;
}

// More than a query: for a guest using this machine's room file it looks the seat up again on each
// call, follows a move, and drops the joined state when the seat is gone.
int ae_np_in_lobby() {
    if (g_lnch_joined_lan && !g_lnch_remote_lan) {
        AeLanLobbyState room;
        int seat = -1;
        if (ae_np_read_lan_state(&room)) {
            const int by_id = ae_np_lan_find_slot_by_id(room, ae_np_lan_local_player_id());
            if (by_id >= 0 && by_id != room.host_seat) {
                seat = by_id;
            } else if (g_lnch_lan_my_slot >= 0 && g_lnch_lan_my_slot < room.max_seats &&
                       g_lnch_lan_my_slot != room.host_seat && !room.slot_names[g_lnch_lan_my_slot].empty()) {
                seat = g_lnch_lan_my_slot;
            } else {
                const std::string me = display_name_or("Player");
                for (int i = 0; i < room.max_seats && i < kLanMaxSeats; ++i)
                    if (i != room.host_seat && room.slot_names[i] == me) {
                        seat = i;
                        break;
                    }
            }
        }
        if (seat < 0) {
            // The host kicked this player or closed the room.
            g_lnch_joined_lan = false;
            g_lnch_lan_endpoint.clear();
            g_lnch_lan_my_slot = -1;
            return 0;
        }
        // The host may have moved the player, so the seat found now replaces the remembered one.
        g_lnch_lan_my_slot = seat;
    }
    if (g_lnch_hosting_lan) {
        AeLanLobbyState room;
        // A host is in its room for as long as the room record can be read.
        return ae_np_read_lan_state(&room) ? 1 : 0;
    }
    if (g_lnch_joined_lan) return 1;
    return psx_lobby_in_lobby();
}

int ae_np_is_host() {
    if (g_lnch_hosting_lan) return 1;
    if (g_lnch_joined_lan) return 0;
    return psx_lobby_is_host();
}

int ae_np_member_count() {
    if (np_in_lan_room()) {
        AeLanLobbyState room;
        // The player is in a room, so the count is at least 1 even when the record can't be read.
        if (!ae_np_read_lan_state(&room)) return 1;
        const int n = occupied_seats(room);
        return n < 1 ? 1 : n;
    }
    if (!psx_lobby_in_lobby()) return psx_lobby_member_count();
    const int n = psx_lobby_member_count();
    return n < 1 ? 1 : n;
}

int ae_np_member_get(int index, DoderoLauncherCNetplayMember* out) {
    if (!out || index < 0) return 0;
    if (np_in_lan_room()) {
        AeLanLobbyState room;
        if (!ae_np_read_lan_state(&room)) return 0;
        int k = 0;
        for (int i = 0; i < room.max_seats && i < kLanMaxSeats; ++i) {
            if (room.slot_names[i].empty()) continue;
            // The index counts taken seats, not seat numbers: with seats 0 and 2 taken, index 1
            // skips the empty seat 1 and returns seat 2.
            if (k++ != index) continue;
            fill_lan_member(room, i, out);
            return 1;
        }
        return 0;
    }
    LobbyMember m;
    std::memset(&m, 0, sizeof m);
    if (!psx_lobby_member_get(index, &m)) return 0;
    out->seat = m.slot;
    copy_shown(out->name, m.display_name);
    copy_text(out->account, m.account);
    out->ready = m.ready;
    const char* host = psx_lobby_host_player_id();
    const char* self = psx_lobby_player_id();
    // The host is matched by player id when both ids are known; otherwise the member in slot 0 is
    // taken for the host.
    out->is_host = m.player_id[0] && host && *host ? std::strcmp(m.player_id, host) == 0 : m.slot == 0;
    out->latency_ms = psx_lobby_member_latency_ms(m.slot);
    out->is_local = m.player_id[0] && self && *self && std::strcmp(m.player_id, self) == 0 ? 1 : 0;
    out->bios_present = m.has_bios_offer;
    out->can_scph1001 = m.can_scph1001;
    out->prefer_openbios = m.prefer_openbios;
    out->spectator = m.spectator;
    out->memcard_present = m.has_memcard_offer;
    out->has_card = m.has_card;
    out->share = m.share;
    copy_text(out->country, m.country);
    return 1;
}

// Returns 0 when no room size is known. If the room itself gives none, the stored host setting is
// used, provided it is at least 2.
int ae_np_lobby_max_slots() {
    if (np_in_lan_room()) {
        AeLanLobbyState room;
        if (ae_np_read_lan_state(&room) && room.max_seats >= 2) return room.max_seats;
        return g_lnch_host_max_slots < 2 ? 0 : g_lnch_host_max_slots;
    }
    if (!psx_lobby_in_lobby()) return 0;
    const LobbyJoinInfo j = psx_lobby_join_info();
    if (j.max_slots > 1) return j.max_slots;
    return g_lnch_host_max_slots <= 1 ? 0 : g_lnch_host_max_slots;
}

// Returns 0 when a LAN player was removed, -1 when refused; online the lobby client answers. The
// host's own seat and empty seats can't be kicked.
int ae_np_kick_member(int seat) {
    if (g_lnch_hosting_lan) {
        LanStateLock lock;
        AeLanLobbyState room;
        if (!ae_np_read_lan_state(&room) || seat < 0 || seat >= room.max_seats || seat >= kLanMaxSeats ||
            seat == room.host_seat || room.slot_names[seat].empty())
            return -1;
        // Kept before the seat is cleared, since the chat notice at the end still needs the name.
        const std::string name = room.slot_names[seat];
        room.slot_names[seat].clear();
        room.slot_ids[seat].clear();
        ae_np_lan_clear_slot_bios(seat);
        room.started = false;
        ae_np_lan_sync_legacy_names(&room);
        // The player is told after the write succeeds, so a failed write does not send someone
        // away who still has a seat.
        if (!ae_np_write_lan_state(room)) return -1;
        if (g_lnch_lan_peer_ok[seat]) {
            // Sent while the peer's address is still marked valid; the mark is dropped right
            // after.
            ae_np_lan_udp_sendto(&g_lnch_lan_peers[seat], "VESK1 KICK\n");
            g_lnch_lan_peer_ok[seat] = false;
        }
        g_lnch_lan_peer_player[seat].clear();
        ae_np_lan_send_update_to_peers(room);
        if (!name.empty()) ae_np_lan_chat_announce(name.c_str(), "was kicked.");
        return 0;
    }
    if (!g_lnch_joined_lan && psx_lobby_in_lobby() && psx_lobby_is_host()) return psx_lobby_kick(seat);
    return -1;
}

int ae_np_move_member(int from_seat, int to_seat) {
    if (from_seat < 0 || to_seat < 0 || from_seat == to_seat) return -1;
    if (g_lnch_hosting_lan) {
        // The seat swap carries the seats' BIOS and memory-card offers
        // with their players.
        return ae_np_lan_swap_seats(from_seat, to_seat) ? 0 : -1;
    }
    if (!g_lnch_joined_lan && psx_lobby_in_lobby() && psx_lobby_is_host())
        return psx_lobby_move_member(from_seat, to_seat);
    return -1;
}

int ae_np_set_ready(int ready) {
    // The offers travel with readiness, so they are refreshed before it is set. Taking readiness
    // back needs no refresh.
    if (ready) {
        ae_np_refresh_bios_offer(nullptr);
        ae_np_refresh_mod_offer();
    }
    return psx_lobby_set_ready(ready);
}

// Gives null rather than an empty string when there is no error.
const char* ae_np_last_error() {
    const char* e = psx_lobby_last_error();
    return e && *e ? e : nullptr;
}

void ae_np_clear_last_error() { psx_lobby_set_last_error(""); }

// Stored for the list calls: 1 shows LAN rooms alone, 2 online rooms alone, and other values show
// both.
int ae_np_list_scope_set(int scope) {
    g_lnch_list_scope = scope;
    return 0;
}

int ae_np_list_count() {
    int n = g_lnch_list_scope == 1 ? 0 : psx_lobby_list_count();
    if (g_lnch_list_scope == 2) return n;
    ae_np_lan_discovered_prune(now_ms());
    // Discovered rooms take the place of the room-file row; that single row shows when discovery
    // found nothing.
    if (g_lnch_lan_discovered_n > 0) return n + g_lnch_lan_discovered_n;
    return n + (ae_np_lan_list_visible() ? 1 : 0);
}

int ae_np_list_get(int index, DoderoLauncherCNetplayLobby* out) {
    // Online rows come first, then LAN rows: with 3 online rooms, index 4 becomes LAN row 1. The
    // order has to match ae_np_list_count.
    if (!out || index < 0) return 0;
    const int online = g_lnch_list_scope == 1 ? 0 : psx_lobby_list_count();
    if (index < online) {
        LobbyRoomListing l;
        std::memset(&l, 0, sizeof l);
        if (!psx_lobby_list_get(index, &l)) return 0;
        copy_text(out->id, l.lobby_id);
        copy_shown(out->name, l.name);
        copy_text(out->game, l.game_name);
        copy_text(out->host, l.game_version);
        out->players = l.player_count;
        out->max_players = l.max_slots;
        out->locked = l.has_password;
        out->latency_ms = l.rtt_ms;
        copy_text(out->country, l.host_country);
        out->allow_spectators = l.allow_spectators;
        out->max_spectators = l.max_spectators;
        out->spectators = l.spectator_count;
        return 1;
    }
    if (g_lnch_list_scope == 2) return 0;
    index -= online;
    ae_np_lan_discovered_prune(now_ms());
    if (g_lnch_lan_discovered_n > 0) {
        // Tested again after pruning, because a room counted a moment ago may have expired since.
        if (index >= g_lnch_lan_discovered_n) return 0;
        const LanDiscoveredRoom& d = g_lnch_lan_discovered[index];
        std::snprintf(out->id, sizeof out->id, "lan:%s", d.endpoint);
        copy_shown(out->name, ("LAN - " + std::string(d.name[0] ? d.name : "Lobby")).c_str());
        copy_text(out->game, d.game[0] ? d.game : "PSX");
        out->host[0] = '\0';
        out->players = d.players;
        out->max_players = d.max_players;
        out->locked = d.has_password;
        out->latency_ms = d.latency_ms;
        return 1;
    }
    AeLanLobbyState room;
    if (index != 0 || !ae_np_lan_list_visible() || !ae_np_read_lan_state(&room)) return 0;
    std::snprintf(out->id, sizeof out->id, "lan:%s", room.endpoint.c_str());
    copy_shown(out->name, ("LAN - " + (room.room_name.empty() ? std::string("Lobby") : room.room_name)).c_str());
    copy_text(out->game, room.game_name.empty() ? "PSX" : room.game_name.c_str());
    out->players = occupied_seats(room);
    // The room's real seat count (the row once always claimed two).
    out->max_players = room.max_seats;
    out->locked = room.password.empty() ? 0 : 1;
    out->latency_ms = g_lnch_hosting_lan ? 0 : g_lnch_lan_latency_ms;
    return 1;
}

int ae_np_chat_send(const char* text) {
    seated_check();
    const std::string line = clean_chat(text);
    if (line.empty()) return -1;
    if (g_lnch_hosting_lan) {
        AeLanLobbyState room;
        if (!ae_np_read_lan_state(&room)) return -1;
        const bool named =
            room.host_seat >= 0 && room.host_seat < kLanMaxSeats && !room.slot_names[room.host_seat].empty();
        const std::string name = named ? room.slot_names[room.host_seat] : display_name_or("");
        // The host adds its line to its own log and then sends it to each connected peer.
        ae_np_lan_chat_push(ae_np_lan_local_player_id(), name.c_str(), line.c_str(), 0);
        char msg[448];
        std::snprintf(msg, sizeof msg, "VESK5 CHAT\n%s\n%s\n%s\n", ae_np_lan_local_player_id(), name.c_str(),
                      line.c_str());
        for (int i = 0; i < kLanMaxSeats; ++i)
            if (g_lnch_lan_peer_ok[i]) ae_np_lan_udp_sendto(&g_lnch_lan_peers[i], msg);
        return 0;
    }
    // A remote guest hands the line to the host and does not add it to its own log here; 0 means
    // that the request was sent.
    if (g_lnch_joined_lan && g_lnch_remote_lan && znet_os_socket_valid(g_lnch_lan_udp)) {
        char msg[400];
        std::snprintf(msg, sizeof msg, "VESK5 CHATREQ\n%s\n%s\n", ae_np_lan_local_player_id(), line.c_str());
        return ae_np_lan_send_to_host(msg) ? 0 : -1;
    }
    if (!np_in_lan_room()) return psx_lobby_send_chat(line.c_str());
    // A guest seated through this machine's room file has no chat route and gets -1.
    return -1;
}

int ae_np_chat_count() {
    seated_check();
    return np_in_lan_room() ? g_lnch_lan_chat_count : psx_lobby_chat_count();
}

int ae_np_chat_get(int index, DoderoLauncherCNetplayChatMessage* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (np_in_lan_room()) {
        if (index < 0 || index >= g_lnch_lan_chat_count) return 0;
        // The log is a ring with its oldest line at the head. With the head in the last slot,
        // index 1 wraps round to slot 0.
        const LanChatEntry& e = g_lnch_lan_chat[(g_lnch_lan_chat_head + index) % kLanChatRing];
        znet_chat_display_copy(e.from_name, out->name, sizeof out->name);
        znet_chat_display_copy(e.text, out->text, sizeof out->text);
        out->system = e.system;
        out->is_mine = std::strcmp(e.from_id, ae_np_lan_local_player_id()) == 0 ? 1 : 0;
        out->seq = index + g_lnch_lan_chat_seq_base;
        return 1;
    }
    return online_chat_get(psx_lobby_chat_get, index, out);
}

int ae_np_server_chat_get(int index, DoderoLauncherCNetplayChatMessage* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    return online_chat_get(psx_lobby_server_chat_get, index, out);
}

int ae_np_connect() {
    // Identity, disc, slot count and mod offer are set before connecting and again after it, so a
    // change to one block belongs in the other too.
    psx_lobby_set_game_identity(g_lnch_netplay_game_name.c_str(), psx_lobby_game_version());
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    psx_lobby_set_max_slots(g_lnch_game_players);
    ae_np_refresh_mod_offer();
    const int rc = psx_lobby_connect(ae_np_default_url());
    psx_lobby_set_game_identity(g_lnch_netplay_game_name.c_str(), psx_lobby_game_version());
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    psx_lobby_set_max_slots(g_lnch_game_players);
    ae_np_refresh_mod_offer();
    return rc;
}

void ae_np_pump() {
    // A waiting join reads the shared LAN socket before the general LAN pump below gets its turn.
    lan_join_step();
    vizuza_dorplay_account_sync(ae_np_default_url());
    znet_account_pump();
    if (znet_account_state() == 2) {
        const char* handle = znet_account_handle();
        const char* shown = psx_lobby_display_name();
        // The name is set when it differs from the account's handle, so a steady name isn't set
        // again on each pass.
        if (handle && *handle && (!shown || std::strcmp(handle, shown) != 0))
            psx_lobby_set_display_name(handle);
    }
    psx_lobby_pump();
    if (znet_os_socket_valid(g_lan_browse_sock)) {
        ae_np_lan_browse_pump();
    } else if (g_lan_browse_file_pending) {
        // Cleared first, so the room file is promoted once per request and not on each pump.
        g_lan_browse_file_pending = 0;
        if (!g_lnch_hosting_lan && !g_lnch_joined_lan) ae_np_lan_file_promote_without_rtt();
    }
    ae_np_lan_udp_pump();
    // The rest is upkeep of an online room; LAN rooms and players without a room stop here.
    if (!np_in_online_room()) return;
    ae_np_refresh_bios_offer(nullptr);
    ae_np_refresh_mod_offer();
    np_online_ready_upkeep(now_ms());
}

// LAN rooms are searched again in every scope; the online list is requested unless the scope is
// LAN alone.
void ae_np_request_list() {
    ae_np_lan_rescan();
    if (g_lnch_list_scope != 1) psx_lobby_request_list();
}

int ae_np_seat_move_self(int seat) {
    if (g_lnch_hosting_lan) {
        AeLanLobbyState room;
        if (!ae_np_read_lan_state(&room) || seat < 0 || seat >= room.max_seats || seat >= kLanMaxSeats ||
            seat == room.host_seat || !room.slot_names[seat].empty())
            return -1;
        // Moving to a free seat is a swap with that empty seat, done at once since nobody has to
        // agree.
        return ae_np_lan_swap_seats(room.host_seat, seat) ? 0 : -1;
    }
    if (g_lnch_joined_lan) {
        char msg[128];
        // A guest can just ask. 0 means the message went out, not that the seat was changed.
        std::snprintf(msg, sizeof msg, "VESK5 SEATMOVE\n%s\n%d\n", ae_np_lan_local_player_id(), seat);
        return ae_np_lan_send_to_host(msg) ? 0 : -1;
    }
    return psx_lobby_seat_move_self(seat);
}

int ae_np_seat_swap_request(int seat) {
    if (g_lnch_joined_lan) {
        if (g_lnch_lan_swap.outgoing == 1) return -1;
        char msg[128];
        // The guest sends the same message as for a plain move.
        std::snprintf(msg, sizeof msg, "VESK5 SEATMOVE\n%s\n%d\n", ae_np_lan_local_player_id(), seat);
        if (!ae_np_lan_send_to_host(msg)) return -1;
        // Set after the send worked, so a failed send does not block the next request.
        g_lnch_lan_swap.outgoing = 1;
        return 0;
    }
    if (g_lnch_hosting_lan) {
        AeLanLobbyState room;
        // The seat must hold a guest whose address is known, and no earlier request may still be
        // open.
        if (!ae_np_read_lan_state(&room) || seat < 0 || seat >= room.max_seats || seat >= kLanMaxSeats ||
            seat == room.host_seat || room.slot_names[seat].empty() || !g_lnch_lan_peer_ok[seat] ||
            g_lnch_lan_swap.outgoing == 1)
            return -1;
        const int hs = room.host_seat;
        const std::string host_name = hs >= 0 && hs < kLanMaxSeats ? room.slot_names[hs] : std::string();
        char msg[256];
        std::snprintf(msg, sizeof msg, "VESK5 SWAPASK\n%s\n%s\n%d\n", ae_np_lan_local_player_id(),
                      host_name.c_str(), hs);
        ae_np_lan_udp_sendto(&g_lnch_lan_peers[seat], msg);
        g_lnch_lan_swap.outgoing = 1;
        return 0;
    }
    return psx_lobby_seat_swap_request(seat);
}

// Returns 1 when someone asks for this player's seat. Name buffer and seat pointer may both be
// null, so a caller can simply test for a request.
int ae_np_seat_swap_incoming(char* name, std::uint64_t cap, int* seat_out) {
    char asker[64] = "";
    if (!np_in_lan_room()) {
        if (!psx_lobby_seat_swap_incoming(asker, sizeof asker, seat_out)) return 0;
    } else {
        if (!g_lnch_lan_swap.pending) return 0;
        copy_text(asker, g_lnch_lan_swap.requester_name);
        if (seat_out) *seat_out = g_lnch_lan_swap.requester_slot;
    }
    if (name && cap) znet_chat_display_copy(asker, name, static_cast<std::size_t>(cap));
    return 1;
}

int ae_np_seat_swap_respond(int accept) {
    if (g_lnch_hosting_lan && g_lnch_lan_swap.pending) {
        // Cleared before the answer goes out, so one request is answered once even if the send
        // fails.
        g_lnch_lan_swap.pending = false;
        ae_np_lan_host_seat_answer(ae_np_lan_local_player_id(), g_lnch_lan_swap.requester_id, accept != 0);
        return 0;
    }
    if (g_lnch_joined_lan && g_lnch_lan_swap.pending) {
        g_lnch_lan_swap.pending = false;
        char msg[160];
        std::snprintf(msg, sizeof msg, "VESK5 SWAPANS\n%s\n%s\n%d\n", ae_np_lan_local_player_id(),
                      g_lnch_lan_swap.requester_id, accept ? 1 : 0);
        return ae_np_lan_send_to_host(msg) ? 0 : -1;
    }
    if (np_in_lan_room()) return -1;
    return psx_lobby_seat_swap_respond(accept);
}

int ae_np_seat_swap_outgoing() {
    return np_in_lan_room() ? g_lnch_lan_swap.outgoing : psx_lobby_seat_swap_outgoing();
}

void ae_np_seat_swap_clear() {
    if (!np_in_lan_room()) {
        psx_lobby_seat_swap_clear();
        return;
    }
    // A request still waiting for its answer, state 1, is kept; a finished one is reset to 0.
    if (g_lnch_lan_swap.outgoing != 1) g_lnch_lan_swap.outgoing = 0;
}

int ae_np_server_chat_send(const char* text) {
    // Server chat is refused in a LAN room and while there is no lobby connection.
    if (np_in_lan_room() || !psx_lobby_connected()) return -1;
    const std::string line = clean_chat(text);
    if (line.empty()) return -1;
    return psx_lobby_send_server_chat(line.c_str());
}

// Takes the room from a finished match back to waiting. The launch data, session BIOS token and
// readiness are cleared first, so the last match can't be started again from leftovers.
void ae_np_prepare_lobby_rematch() {
    g_lnch_pending_direct_launch = DoderoLauncherCNetplayLaunch{};
    ae_np_set_session_bios_token("", 0);
    psx_lobby_set_ready(0);
    psx_lobby_clear_launch_pending();
    // Back in the waiting room: the match's signals are gone, none are taken
    // until the next launch, and the room's latency probes start again.
    psx_lobby_clear_signals();
    psx_lobby_set_ice_signal_accept(0);
    psx_lobby_resume_waiting_room_rtt();
    if (!np_in_lan_room()) return;
    g_lnch_lan_start_text.clear();
    AeLanLobbyState room;
    if (ae_np_read_lan_state(&room)) {
        // The room is marked as waiting before the host sends it to its peers below, so the update
        // doesn't announce a running match.
        room.started = false;
        ae_np_write_lan_state(room);
    }
    if (g_lnch_hosting_lan && !g_lnch_lan_endpoint.empty()) {
        // The host reopens its socket on the room's own port, which keeps the endpoint the guests
        // already know valid.
        ae_np_lan_udp_close();
        ae_np_lan_udp_ensure(true, ae_np_lan_endpoint_port(g_lnch_lan_endpoint.c_str()));
        if (ae_np_read_lan_state(&room)) ae_np_lan_send_update_to_peers(room);
    } else if (g_lnch_joined_lan && g_lnch_remote_lan) {
        ae_np_lan_udp_ensure(false, 0);
        g_lnch_lan_join_pulse_ms = 0;
    }
}
