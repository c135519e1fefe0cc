// The online lobby client's connection: the state record, the lobby URL,
// the connect worker and its hand-over, the WebSocket upgrade, the outgoing
// queue with the bytes the socket has not taken yet, hello, and cutting
// received bytes into server messages.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/znet_os.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_json.h"
#include "netplay/lobby_state.h"
#include "netplay/znet_account.h"
#include "netplay/znet_ws.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/thread.h"

LobbyClientState g_lc = [] {
    LobbyClientState s{};
    s.sock = -1;
    std::strcpy(s.game_version, kLobbyDefaultVersion);
    for (int& r : s.seat_rtt_ms) r = -1;
    return s;
}();
IceLaunchHandoff g_il;
int g_relay_host_pref = 1;
int g_relay_via_ice_pref = 1;
int g_lobby_max_slots = 2;
int g_allow_spectators_pref = 0;
int g_host_adv_state = 0;
std::int64_t g_host_adv_deadline_ms = 0;

namespace {

// The built-in lobby endpoint; PSX_NET_LOBBY_URL replaces it.
constexpr const char* kDefaultLobbyUrl = "ws://lobby.tessary.net:8765/";

// Connect worker statics. The worker publishes fd, rc, generation and the
// key it sent, then sets done with release; the owner reads done with
// acquire before the rest.
PlatThread* g_connect_thread = nullptr;
std::atomic<std::uint32_t> g_connect_gen{0};
std::atomic<int> g_connect_cancel{0};
int g_lc_tcp_connecting = 0;
std::atomic<std::int64_t> g_connect_worker_fd{-1};
std::atomic<int> g_connect_worker_rc{-1};
std::atomic<std::uint32_t> g_connect_worker_gen{0};
std::atomic<int> g_connect_worker_done{0};
// The worker's own copy of the URL, written only while no worker runs, so a
// disconnect clearing g_lc never races with it.
LobbyUrl s_worker_url;
char s_worker_key[32];
// The key of the adopted connection's upgrade request.
char s_sent_key[32];

// Bytes of written frames the socket has not taken yet.
constexpr size_t kTxBytes = 2 * (kLobbyOutSlots * (kLobbyOutSlotBytes + 8));
unsigned char s_tx[kTxBytes];
size_t s_tx_off = 0;
size_t s_tx_len = 0;

char s_message[kLobbyOutSlotBytes];  // a message being written

void close_fd(std::int64_t fd) {
    if (fd >= 0) ::close(static_cast<int>(fd));
}

int set_blocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return -1;
    return ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

bool attempt_current(std::uint32_t gen) {
    return !g_connect_cancel.load(std::memory_order_acquire) &&
           g_connect_gen.load(std::memory_order_acquire) == gen;
}

// Sends the upgrade request; the key goes to s_worker_key. 0 or -1.
int send_ws_upgrade(int fd, const LobbyUrl& url) {
    std::uint8_t raw[16];
    if (!plat_random_bytes(raw, sizeof raw)) return -1;
    znet_base64_encode(raw, sizeof raw, s_worker_key);
    char request[512];
    const int n =
        std::snprintf(request, sizeof request,
                      "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n",
                      url.path[0] ? url.path : "/", url.host, url.port, s_worker_key);
    if (n <= 0 || n >= static_cast<int>(sizeof request)) return -1;
    return ::send(fd, request, static_cast<size_t>(n), MSG_NOSIGNAL) < 0 ? -1 : 0;
}

void publish(std::uint32_t gen, std::int64_t fd, int rc) {
    g_connect_worker_fd.store(fd, std::memory_order_relaxed);
    g_connect_worker_rc.store(rc, std::memory_order_relaxed);
    g_connect_worker_gen.store(gen, std::memory_order_relaxed);
    g_connect_worker_done.store(1, std::memory_order_release);
}

void lobby_connect_worker(void* arg) {
    const auto gen = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arg));
    char service[16];
    std::snprintf(service, sizeof service, "%d", s_worker_url.port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(s_worker_url.host, service, &hints, &list) != 0 || !list) {
        publish(gen, -1, attempt_current(gen) ? -2 : -1);
        return;
    }
    int fd = -1;
    for (addrinfo* a = list; a && !g_connect_cancel.load(std::memory_order_acquire); a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) continue;
        set_blocking(s, false);
        if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS && errno != EWOULDBLOCK) {
                ::close(s);
                continue;
            }
            pollfd p{s, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            if (::poll(&p, 1, 3000) <= 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 ||
                err != 0) {
                ::close(s);
                continue;
            }
        }
        fd = s;
        break;
    }
    ::freeaddrinfo(list);
    if (fd < 0) {
        publish(gen, -1, attempt_current(gen) ? -3 : -1);
        return;
    }
    set_blocking(fd, true);
    if (!attempt_current(gen)) {
        ::close(fd);
        publish(gen, -1, -1);
        return;
    }
    if (send_ws_upgrade(fd, s_worker_url) != 0) {
        ::close(fd);
        publish(gen, -1, -4);
        return;
    }
    if (!attempt_current(gen)) {
        ::close(fd);
        publish(gen, -1, -1);
        return;
    }
    publish(gen, fd, 0);
}

void advance_gen() {
    std::uint32_t g = g_connect_gen.load(std::memory_order_relaxed) + 1;
    if (g == 0) g = 1;
    g_connect_gen.store(g, std::memory_order_release);
}

// Closes what belongs to the previous connection: the latency probes, the
// room-list round, both LAN beacon handles and the host advertisement.
void stop_previous_connection() {
    g_lc.match_launched = 0;
    lobby_ice_rtt_close();
    lobby_rtt_close();
    lobby_list_rtt_stop();
    lobby_lan_beacon_publish_close();
    lobby_lan_listener_close();
    lobby_list_rtt_take_on_next_list();
    g_host_adv_state = 0;
    g_host_adv_deadline_ms = 0;
    close_fd(g_lc.sock);
    g_lc.sock = -1;
    s_tx_off = s_tx_len = 0;
}

// Writes waiting bytes until the socket would block. -1 after a hard error
// (the client has disconnected).
int write_pending() {
    while (s_tx_len > s_tx_off && g_lc.sock >= 0) {
        const ssize_t n = ::send(static_cast<int>(g_lc.sock), s_tx + s_tx_off, s_tx_len - s_tx_off,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n <= 0) {
            std::fprintf(stderr, "psx_lobby: send to the lobby server failed; disconnecting\n");
            psx_lobby_disconnect();
            return -1;
        }
        s_tx_off += static_cast<size_t>(n);
    }
    if (s_tx_off == s_tx_len) s_tx_off = s_tx_len = 0;
    return 0;
}

// The value of a response header (name matched without regard to case),
// trimmed, into out; false when absent.
bool header_value(const char* head, const char* name, char* out, size_t cap) {
    const size_t nl = std::strlen(name);
    for (const char* line = std::strstr(head, "\r\n"); line; line = std::strstr(line + 2, "\r\n")) {
        const char* p = line + 2;
        if (::strncasecmp(p, name, nl) != 0 || p[nl] != ':') continue;
        p += nl + 1;
        while (*p == ' ' || *p == '\t') ++p;
        size_t n = 0;
        while (p[n] && p[n] != '\r' && p[n] != ' ' && p[n] != '\t' && n + 1 < cap) {
            out[n] = p[n];
            ++n;
        }
        out[n] = '\0';
        return true;
    }
    return false;
}

// The upgrade is accepted only for a 101 status line whose accept value
// answers the key this connection sent.
bool upgrade_accepted(const char* head) {
    if (std::strncmp(head, "HTTP/1.1 101", 12) != 0 || (head[12] != ' ' && head[12] != '\r')) return false;
    char want[29], got[64];
    if (znet_ws_accept_key(s_sent_key, want) != 0) return false;
    return header_value(head, "Sec-WebSocket-Accept", got, sizeof got) && std::strcmp(got, want) == 0;
}

// Taking server frames apart: a message's text is gathered from its text
// frame and the continuation frames after it into s_msg, each frame's
// payload copied as it arrives; ping, pong and binary frames pass unread.
struct WsReader {
    enum Message { kNone, kText, kSkipped };
    std::uint64_t frame_left = 0;  // payload bytes of the current frame still to come
    int frame_opcode = 0;
    bool frame_fin = false;
    Message message = kNone;  // the data message the frames belong to
    std::uint64_t msg_len = 0;
    std::int64_t since_ms = 0;  // when the last bytes of the frame or message in progress came
};
WsReader s_reader;
char s_msg[kLobbyMessageCap + 1];

// The frame whose header was just read: where its payload goes.
void begin_frame(std::uint64_t len) {
    WsReader& r = s_reader;
    if (r.frame_opcode >= 8) return;  // ping, pong: passed over
    if (r.frame_opcode == 1 || r.frame_opcode == 2) {
        // A new data message (one still open is given up).
        r.message = r.frame_opcode == 1 ? WsReader::kText : WsReader::kSkipped;
        r.msg_len = 0;
    } else if (r.frame_opcode != 0 || r.message == WsReader::kNone) {
        // An unknown opcode, or a continuation of no message: passed over.
        r.frame_opcode = 3;
        return;
    }
    if (r.message == WsReader::kText && len > kLobbyMessageCap - r.msg_len) {
        std::fprintf(stderr, "psx_lobby: skipped a server message longer than %zu bytes\n", kLobbyMessageCap);
        r.message = WsReader::kSkipped;
    }
}

// A frame's payload has all arrived; a final text frame hands its message
// on. A frame outside any message, or the last frame of one, ends what was
// being timed: the next frame is timed from its own start. False when
// handling it ended the connection.
bool finish_frame() {
    WsReader& r = s_reader;
    if (r.frame_opcode > 2 || !r.frame_fin) {
        if (r.message == WsReader::kNone) r.since_ms = 0;
        return true;
    }
    const bool text = r.message == WsReader::kText;
    r.message = WsReader::kNone;
    r.since_ms = 0;
    if (!text) return true;
    s_msg[r.msg_len] = '\0';
    handle_server_json(s_msg);
    return g_lc.sock >= 0;
}

// When a server that took the connection must have answered the upgrade,
// and when one that upgraded it must have sent its welcome.
std::int64_t s_handshake_deadline_ms = 0;
std::int64_t s_welcome_deadline_ms = 0;

// Reads the upgrade response; true once upgraded and the loop may go on.
void pump_handshake() {
    const size_t room = kLobbyHandshakeBytes - 1 - g_lc.handshake_len;
    const ssize_t n =
        ::recv(static_cast<int>(g_lc.sock), g_lc.handshake_buf + g_lc.handshake_len, room, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        psx_lobby_disconnect();
        return;
    }
    g_lc.handshake_len += static_cast<std::uint64_t>(n);
    g_lc.handshake_buf[g_lc.handshake_len] = '\0';
    const char* end = std::strstr(g_lc.handshake_buf, "\r\n\r\n");
    if (!end) {
        if (g_lc.handshake_len >= kLobbyHandshakeBytes - 1) {
            std::fprintf(stderr, "psx_lobby: the lobby server's upgrade response is too long\n");
            psx_lobby_disconnect();
        }
        return;
    }
    const size_t head_len = static_cast<size_t>(end - g_lc.handshake_buf) + 4;
    g_lc.handshake_buf[head_len - 2] = '\0';
    if (!upgrade_accepted(g_lc.handshake_buf)) {
        std::fprintf(stderr, "psx_lobby: the lobby server refused the WebSocket upgrade\n");
        psx_lobby_disconnect();
        return;
    }
    g_lc.upgraded = 1;
    s_welcome_deadline_ms = lobby_now_ms() + kLobbyHandshakeTimeoutMs;
    const size_t rest = g_lc.handshake_len - head_len;
    if (rest >= 1 && rest <= kLobbyFrameBytes) {
        std::memcpy(g_lc.frame_buf, g_lc.handshake_buf + head_len, rest);
        g_lc.frame_len = rest;
    }
    g_lc.handshake_len = 0;
    flush_out_queue();
    if (g_lc.sock >= 0) drain_ws_pending();
}

void pump_frames() {
    flush_out_queue();
    if (g_lc.sock < 0) return;
    drain_ws_pending();
    // One call reads a bounded amount, so a server that never stops sending
    // cannot hold the caller's thread (the launcher's window or the frame).
    std::uint64_t taken = 0;
    while (g_lc.sock >= 0 && g_lc.upgraded && taken < kLobbyPumpReadBudget) {
        const ssize_t n = ::recv(static_cast<int>(g_lc.sock), g_lc.frame_buf + g_lc.frame_len,
                                 kLobbyFrameBytes - g_lc.frame_len, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            psx_lobby_disconnect();
            return;
        }
        g_lc.frame_len += static_cast<std::uint64_t>(n);
        taken += static_cast<std::uint64_t>(n);
        // Bytes came: a message still in progress is waited for afresh.
        s_reader.since_ms = 0;
        drain_ws_pending();
    }
    // A server that begins a frame and then sends nothing more would keep
    // the client waiting on it for ever. A slow link that keeps bytes
    // coming is waited for however long its message takes.
    if (g_lc.sock >= 0 && s_reader.since_ms != 0 &&
        lobby_now_ms() - s_reader.since_ms >= kLobbyFrameTimeoutMs) {
        std::fprintf(stderr, "psx_lobby: a server message stopped arriving: nothing came for %d s\n",
                     static_cast<int>(kLobbyFrameTimeoutMs / 1000));
        psx_lobby_disconnect();
    }
}

}  // namespace

std::int64_t g_turn_retry_at_ms = 0;
int g_turn_refusals = 0;
std::int64_t g_lobby_clock_shift_ms = 0;
std::int64_t g_lobby_clock_stopped_ms = 0;

std::int64_t lobby_now_ms() {
    const std::int64_t base = g_lobby_clock_stopped_ms != 0
                                  ? g_lobby_clock_stopped_ms
                                  : static_cast<std::int64_t>(plat_clock_now_ns() / 1000000u);
    return base + g_lobby_clock_shift_ms;
}

const char* psx_lobby_default_url() {
    const char* env = std::getenv("PSX_NET_LOBBY_URL");
    return env && *env ? env : kDefaultLobbyUrl;
}

int parse_ws_url(const char* url, LobbyUrl* out) {
    *out = LobbyUrl{};
    if (!url) return 0;
    if (std::strncmp(url, "wss://", 6) == 0) return 0;
    if (std::strncmp(url, "ws://", 5) == 0) url += 5;
    const char* slash = std::strchr(url, '/');
    const size_t auth_len = slash ? static_cast<size_t>(slash - url) : std::strlen(url);
    char authority[192];
    const size_t keep = auth_len < sizeof authority - 1 ? auth_len : sizeof authority - 1;
    std::memcpy(authority, url, keep);
    authority[keep] = '\0';
    std::snprintf(out->path, sizeof out->path, "%s", slash ? slash : "/");
    const char* colon = std::strrchr(authority, ':');
    if (!colon || std::strchr(authority, ']')) {
        std::snprintf(out->host, sizeof out->host, "%.127s", authority);
        out->port = kLobbyDefaultPort;
    } else {
        const size_t hl = static_cast<size_t>(colon - authority);
        std::snprintf(out->host, sizeof out->host, "%.*s", static_cast<int>(hl), authority);
        out->port = std::atoi(colon + 1);
    }
    return 1;
}

void lobby_client_reset_keep_identity() {
    char name[64], game[64], version[64], fp[65];
    std::memcpy(name, g_lc.display_name, sizeof name);
    std::memcpy(game, g_lc.game_name, sizeof game);
    std::memcpy(version, g_lc.game_version, sizeof version);
    std::memcpy(fp, g_lc.disc_fp, sizeof fp);
    std::memset(&g_lc, 0, sizeof g_lc);
    g_lc.sock = -1;
    g_turn_retry_at_ms = 0;
    g_turn_refusals = 0;
    s_handshake_deadline_ms = 0;
    s_welcome_deadline_ms = 0;
    s_reader = WsReader{};
    std::memcpy(g_lc.display_name, name, sizeof name);
    std::memcpy(g_lc.game_name, game, sizeof game);
    std::memcpy(g_lc.game_version, version, sizeof version);
    std::memcpy(g_lc.disc_fp, fp, sizeof fp);
    if (!g_lc.game_version[0]) std::strcpy(g_lc.game_version, kLobbyDefaultVersion);
    for (int& r : g_lc.seat_rtt_ms) r = -1;
    lobby_reset_match_caps();
}

void lobby_finish_connect_worker() {
    if (g_connect_thread) {
        plat_thread_join(g_connect_thread);
        g_connect_thread = nullptr;
    }
    if (!g_connect_worker_done.load(std::memory_order_acquire)) return;
    const int rc = g_connect_worker_rc.load(std::memory_order_relaxed);
    const std::uint32_t gen = g_connect_worker_gen.load(std::memory_order_relaxed);
    const std::int64_t fd = g_connect_worker_fd.load(std::memory_order_relaxed);
    g_lc_tcp_connecting = 0;
    g_connect_worker_done.store(0, std::memory_order_relaxed);
    g_connect_worker_fd.store(-1, std::memory_order_relaxed);
    if (gen != g_connect_gen.load(std::memory_order_relaxed) || rc != 0) {
        close_fd(fd);
        return;
    }
    close_fd(g_lc.sock);
    g_lc.sock = fd;
    set_blocking(static_cast<int>(fd), false);
    std::memcpy(s_sent_key, s_worker_key, sizeof s_sent_key);
    s_tx_off = s_tx_len = 0;
    g_lc.server_ip[0] = '\0';
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
        if (peer.ss_family == AF_INET)
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, g_lc.server_ip,
                        sizeof g_lc.server_ip);
        else if (peer.ss_family == AF_INET6)
            ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, g_lc.server_ip,
                        sizeof g_lc.server_ip);
    }
    if (g_lc.server_ip[0] && std::strcmp(g_lc.server_ip, g_lc.url_host) != 0)
        std::fprintf(stderr, "psx_lobby: WS connected peer %s (url host %s)\n", g_lc.server_ip,
                     g_lc.url_host);
    g_lc.connected = 1;
    g_lc.upgraded = 0;
    g_lc.handshake_len = 0;
    s_handshake_deadline_ms = lobby_now_ms() + kLobbyHandshakeTimeoutMs;
}

int psx_lobby_connect(const char* url) {
    if ((g_lc.connected && g_lc.sock >= 0) || g_lc_tcp_connecting) return 0;
    if (g_connect_thread) {
        g_connect_cancel.store(1, std::memory_order_release);
        plat_thread_join(g_connect_thread);
        g_connect_thread = nullptr;
    }
    lobby_finish_connect_worker();
    stop_previous_connection();
    lobby_client_reset_keep_identity();
    znet_os_startup();
    LobbyUrl parsed;
    if (!parse_ws_url(url ? url : psx_lobby_default_url(), &parsed)) {
        std::fprintf(stderr, "psx_lobby: wss:// lobby URLs are not supported (no TLS)\n");
        return -1;
    }
    std::memcpy(g_lc.url_host, parsed.host, sizeof g_lc.url_host);
    std::memcpy(g_lc.url_path, parsed.path, sizeof g_lc.url_path);
    g_lc.url_port = parsed.port;
    s_worker_url = parsed;
    g_connect_cancel.store(0, std::memory_order_relaxed);
    g_connect_worker_done.store(0, std::memory_order_relaxed);
    g_connect_worker_fd.store(-1, std::memory_order_relaxed);
    g_connect_worker_rc.store(-1, std::memory_order_relaxed);
    advance_gen();
    g_lc_tcp_connecting = 1;
    g_connect_thread = plat_thread_start(
        "lobby-connect", lobby_connect_worker,
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(g_connect_gen.load(std::memory_order_relaxed))));
    if (!g_connect_thread) {
        g_lc_tcp_connecting = 0;
        return -3;
    }
    return 0;
}

void psx_lobby_disconnect() {
    // The host relay gives its router mapping back and the room's ICE
    // connections close now: a disconnect may be the last thing this
    // process does with the lobby.
    lobby_relay_leave();
    ice_launch_discard();
    g_il.error[0] = '\0';
    lobby_hub_destroy();
    automatch_reset_all();
    advance_gen();
    g_connect_cancel.store(1, std::memory_order_release);
    g_lc_tcp_connecting = 0;
    if (g_connect_worker_done.load(std::memory_order_acquire)) lobby_finish_connect_worker();
    stop_previous_connection();
    lobby_client_reset_keep_identity();
}

int psx_lobby_connected() { return g_lc.connected && g_lc.sock >= 0; }

int psx_lobby_upgraded() { return psx_lobby_connected() && g_lc.upgraded; }

int psx_lobby_connecting() {
    return g_lc_tcp_connecting || g_connect_thread || g_connect_worker_done.load(std::memory_order_acquire);
}

bool lobby_pump_connection() {
    if (g_connect_worker_done.load(std::memory_order_acquire)) lobby_finish_connect_worker();
    if (g_lc.sock < 0 || !g_lc.connected) return false;
    if (write_pending() != 0) return false;
    if (!g_lc.upgraded) {
        if (s_handshake_deadline_ms == 0) s_handshake_deadline_ms = lobby_now_ms() + kLobbyHandshakeTimeoutMs;
        pump_handshake();
        if (g_lc.sock >= 0 && !g_lc.upgraded && lobby_now_ms() >= s_handshake_deadline_ms) {
            std::fprintf(stderr, "psx_lobby: the lobby server did not answer within %d s\n",
                         static_cast<int>(kLobbyHandshakeTimeoutMs / 1000));
            psx_lobby_disconnect();
        }
        return false;
    }
    pump_frames();
    // The server speaks first; one that upgraded the connection and then
    // says nothing would leave the client waiting for ever.
    if (g_lc.sock >= 0 && !g_lc.player_id[0] && s_welcome_deadline_ms != 0 &&
        lobby_now_ms() >= s_welcome_deadline_ms) {
        std::fprintf(stderr, "psx_lobby: the lobby server sent no welcome within %d s\n",
                     static_cast<int>(kLobbyHandshakeTimeoutMs / 1000));
        psx_lobby_disconnect();
    }
    return g_lc.sock >= 0 && g_lc.connected;
}

int lobby_send_frame(const char* text) {
    if (g_lc.sock < 0) return -1;
    if (s_tx_off > 0) {
        std::memmove(s_tx, s_tx + s_tx_off, s_tx_len - s_tx_off);
        s_tx_len -= s_tx_off;
        s_tx_off = 0;
    }
    const long n = znet_ws_frame_text(text, 1, s_tx + s_tx_len, kTxBytes - s_tx_len);
    if (n < 0) return -1;
    s_tx_len += static_cast<size_t>(n);
    return write_pending();
}

int queue_send(const char* text) {
    if (!text || g_lc.out_count >= kLobbyOutSlots || std::strlen(text) >= kLobbyOutSlotBytes) return 0;
    std::memcpy(g_lc.out_queue[g_lc.out_count++], text, std::strlen(text) + 1);
    return 1;
}

void flush_out_queue() {
    if (!g_lc.upgraded || g_lc.sock < 0) return;
    int sent = 0;
    while (sent < g_lc.out_count) {
        if (lobby_send_frame(g_lc.out_queue[sent]) != 0) break;
        ++sent;
    }
    if (g_lc.sock < 0) return;  // disconnected: the queue was reset
    // Messages the byte buffer could not take yet stay queued, in order.
    for (int i = sent; i < g_lc.out_count; ++i)
        std::memcpy(g_lc.out_queue[i - sent], g_lc.out_queue[i], std::strlen(g_lc.out_queue[i]) + 1);
    g_lc.out_count -= sent;
}

int queue_and_flush(const char* text) {
    const int queued = queue_send(text);
    flush_out_queue();
    return queued ? 0 : -1;
}

void queue_hello() {
    char name[136], game[136];
    json_escape(g_lc.display_name, name, sizeof name);
    json_escape(g_lc.game_name, game, sizeof game);
    const char* session = znet_account_session();
    if (session && *session) {
        static char token[2048];
        json_escape(session, token, sizeof token);
        std::snprintf(s_message, sizeof s_message,
                      "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\",\"session\":\"%s\"}",
                      name, game, token);
    } else {
        std::snprintf(s_message, sizeof s_message,
                      "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\"}", name, game);
    }
    queue_and_flush(s_message);
}

void queue_list_request() {
    char game[136], version[136];
    json_escape(g_lc.game_name, game, sizeof game);
    const char* v = psx_lobby_game_version();
    char text[320];
    if (!v[0] || std::strcmp(v, "dev") == 0) {
        if (game[0])
            std::snprintf(text, sizeof text, "{\"op\":\"list\",\"game_name\":\"%s\"}", game);
        else
            std::snprintf(text, sizeof text, "{\"op\":\"list\"}");
    } else {
        json_escape(v, version, sizeof version);
        std::snprintf(text, sizeof text, "{\"op\":\"list\",\"game_name\":\"%s\",\"game_version\":\"%s\"}",
                      game, version);
    }
    queue_send(text);
}

void drain_ws_pending() {
    WsReader& r = s_reader;
    std::uint64_t used = 0;
    const unsigned char* const buf = g_lc.frame_buf;
    while (g_lc.sock >= 0) {
        const std::uint64_t have = g_lc.frame_len - used;
        if (r.frame_left > 0) {
            // A frame's payload, as much of it as has arrived.
            const std::uint64_t take = have < r.frame_left ? have : r.frame_left;
            if (take == 0) break;
            if (r.frame_opcode <= 1 && r.message == WsReader::kText) {
                std::memcpy(s_msg + r.msg_len, buf + used, take);
                r.msg_len += take;
            }
            used += take;
            r.frame_left -= take;
            if (r.frame_left > 0) break;
            if (!finish_frame()) return;
            continue;
        }
        if (have < 2) break;
        const unsigned char* f = buf + used;
        if (f[1] & 0x80) {
            // The server must not mask: nothing after this can be trusted to
            // start a frame.
            g_lc.frame_len = 0;
            r = WsReader{};
            return;
        }
        std::uint64_t len = f[1] & 0x7F;
        std::uint64_t header = 2;
        if (len == 126) {
            if (have < 4) break;
            len = (std::uint64_t(f[2]) << 8) | f[3];
            header = 4;
        } else if (len == 127) {
            if (have < 10) break;
            len = 0;
            for (int i = 0; i < 8; ++i) len = (len << 8) | f[2 + i];
            header = 10;
        }
        used += header;
        r.frame_opcode = f[0] & 0x0F;
        r.frame_fin = (f[0] & 0x80) != 0;
        r.frame_left = len;
        if (r.frame_opcode == 8) {
            // Close: the connection ends whatever the frame says.
            psx_lobby_disconnect();
            return;
        }
        begin_frame(len);
        if (r.frame_left == 0 && !finish_frame()) return;
    }
    // What was taken apart leaves the buffer; the rest waits for more bytes.
    if (g_lc.sock >= 0 && used > 0) {
        std::memmove(g_lc.frame_buf, g_lc.frame_buf + used, g_lc.frame_len - used);
        g_lc.frame_len -= used;
    }
    // A frame or message begun is timed from the last bytes that came,
    // until it is whole.
    const bool partial = g_lc.frame_len > 0 || r.frame_left > 0 || r.message != WsReader::kNone;
    if (!partial)
        r.since_ms = 0;
    else if (r.since_ms == 0)
        r.since_ms = lobby_now_ms();
}
