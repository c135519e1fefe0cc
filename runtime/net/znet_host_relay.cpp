// The host relay's updates for the host and guest roles, its lobby messages
// ("set_host_endpoint", "path_report"), and the reachability probe that
// sends "VORNA_HOSTPROBE1 <nonce>" and waits for the matching answer.

#include "net/znet_host_relay.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "net/znet_nat_clock.h"
#include "net/znet_os.h"
#include "net/znet_text_copy.h"

struct ZNetHostProbe {
    int64_t sock = kZNetInvalidSocket;
    sockaddr_in target{};
    char request[96] = "";
    char expected[112] = "";
    int request_len = 0;
    int expected_len = 0;
    uint32_t tries = 0;
    int32_t sent = 0;
    uint64_t next_send = 0;
};

struct ZNetHostRelay {
    ZNetHostPort* opener = nullptr;
    ZNetHostProbe* probe = nullptr;
    uint64_t port_retry = 0;
    uint64_t probe_due = 0;
    uint32_t role = 0;
    ZNetHostPortStatus mirror{};
    char advertised[64] = "";
    uint32_t probe_active = 0;
    char probe_target[64] = "";
    char path[8] = "";
    int32_t path_reports = 0;
};

namespace {

constexpr uint64_t kPortRetryMs = 5000;
constexpr uint64_t kDirectAgainMs = 45000;
constexpr uint64_t kFailAgainMs = 20000;

using znet_text::set_text;

void clear_probe_fields(ZNetHostRelay* r) {
    znet_host_probe_close(&r->probe);
    r->probe_active = 0;
    r->probe_target[0] = '\0';
    r->path[0] = '\0';
    r->probe_due = 0;
}

void open_probe(ZNetHostRelay* r, uint64_t now) {
    if (znet_host_probe_open(&r->probe, r->probe_target, 6) != 0)
        r->probe_due = now + kFailAgainMs;
    else
        r->probe_active = 1;
}

void update_host(ZNetHostRelay* r, const ZNetHostRelayUpdate* in, uint64_t now) {
    r->role = 1;
    clear_probe_fields(r);
    if (!r->opener) {
        if (now < r->port_retry) return;
        if (znet_host_port_open(&r->opener, in->game_port, in->stun_server, 1) != 0) {
            r->mirror = ZNetHostPortStatus{};
            std::snprintf(r->mirror.message, sizeof r->mirror.message, "UDP port %u is in use; retrying.",
                          static_cast<unsigned>(in->game_port));
            r->port_retry = now + kPortRetryMs;
            return;
        }
    }
    znet_host_port_pump(r->opener);
    znet_host_port_status(r->opener, &r->mirror);
    if (r->mirror.done && r->mirror.endpoint[0] && std::strcmp(r->mirror.endpoint, r->advertised) != 0 &&
        in->send_text) {
        char json[160];
        const int n = std::snprintf(
            json, sizeof json, "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"%s\"}", r->mirror.endpoint);
        if (n > 0 && n < static_cast<int>(sizeof json) && in->send_text(json, in->user) == 0)
            set_text(r->advertised, sizeof r->advertised, r->mirror.endpoint);
    }
}

void update_guest(ZNetHostRelay* r, const ZNetHostRelayUpdate* in, uint64_t now) {
    r->role = 2;
    znet_host_port_release(&r->opener);
    r->advertised[0] = '\0';
    const char* target = in->probe_target;
    if (!target || !target[0]) {
        clear_probe_fields(r);
        return;
    }
    char cut[64];
    set_text(cut, sizeof cut, target);
    if (std::strcmp(cut, r->probe_target) != 0) {
        znet_host_probe_close(&r->probe);
        r->probe_active = 0;
        r->path[0] = '\0';
        set_text(r->probe_target, sizeof r->probe_target, cut);
        r->probe_due = 0;
        open_probe(r, now);
        return;
    }
    if (!r->probe) {
        if (now < r->probe_due) return;
        open_probe(r, now);
        return;
    }
    const int rc = znet_host_probe_pump(r->probe);
    if (rc == 0) return;
    znet_host_probe_close(&r->probe);
    r->probe_active = 0;
    const char* path = rc == 1 ? "direct" : "fail";
    const uint64_t again = now + (rc == 1 ? kDirectAgainMs : kFailAgainMs);
    char json[64];
    const int n = std::snprintf(json, sizeof json, "{\"op\":\"path_report\",\"path\":\"%s\"}", path);
    if (in->send_text && n > 0 && n < static_cast<int>(sizeof json) && in->send_text(json, in->user) == 0) {
        set_text(r->path, sizeof r->path, path);
        ++r->path_reports;
    }
    r->probe_due = again;
}

}  // namespace

ZNetHostRelay* znet_host_relay_create() { return new (std::nothrow) ZNetHostRelay; }

void znet_host_relay_update(ZNetHostRelay* r, const ZNetHostRelayUpdate* in) {
    if (!r || !in) return;
    const uint64_t now = znet_nat_now_ms();
    if (!in->enabled) {
        znet_host_port_release(&r->opener);
        clear_probe_fields(r);
        r->role = 0;
        return;
    }
    if (in->is_host)
        update_host(r, in, now);
    else
        update_guest(r, in, now);
}

void znet_host_relay_status(const ZNetHostRelay* r, ZNetHostRelayStatus* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!r) return;
    out->role = r->role;
    std::memcpy(out->endpoint, r->mirror.endpoint, sizeof out->endpoint);
    std::memcpy(out->method, r->mirror.method, sizeof out->method);
    std::memcpy(out->phase, r->mirror.phase, sizeof out->phase);
    std::memcpy(out->message, r->mirror.message, sizeof out->message);
    out->game_port = r->mirror.game_port;
    out->probe_answers = r->mirror.probe_answers;
    std::memcpy(out->advertised, r->advertised, sizeof out->advertised);
    out->probe_active = r->probe_active;
    std::memcpy(out->probe_target, r->probe_target, sizeof out->probe_target);
    std::memcpy(out->path, r->path, sizeof out->path);
    out->path_reports = r->path_reports;
}

void znet_host_relay_release_port(ZNetHostRelay* r) {
    if (!r) return;
    znet_host_port_release(&r->opener);
    znet_host_probe_close(&r->probe);
    r->probe_active = 0;
}

void znet_host_port_unmap_release(ZNetHostRelay* r) {
    if (!r) return;
    znet_host_port_unmap_release_opener(&r->opener);
}

void znet_host_relay_leave(ZNetHostRelay* r) {
    if (!r) return;
    znet_host_port_unmap_release(r);
    znet_host_probe_close(&r->probe);
    *r = ZNetHostRelay{};
}

void znet_host_relay_destroy(ZNetHostRelay** r) {
    if (!r || !*r) return;
    znet_host_relay_leave(*r);
    delete *r;
    *r = nullptr;
}

void znet_host_relay_path_cleared(ZNetHostRelay* r) {
    if (!r || r->role != 2 || r->probe || !r->path[0]) return;
    r->path[0] = '\0';
    r->probe_due = 0;
}

int znet_host_probe_open(ZNetHostProbe** out, const char* target, int tries) {
    if (!out) return -1;
    *out = nullptr;
    char host[128];
    uint16_t port = 0;
    sockaddr_in to{};
    if (!target || target[0] == ':' || znet_os_parse_hostport(target, host, sizeof host, &port) != 0 ||
        port == 0 || znet_os_resolve_sockaddr(host, port, &to) != 0)
        return -1;
    // A probe without a secret nonce could be answered by anyone.
    uint8_t nonce_bytes[4];
    if (znet_os_random_bytes(nonce_bytes, sizeof nonce_bytes) != 0) return -1;
    uint32_t nonce = 0;
    std::memcpy(&nonce, nonce_bytes, sizeof nonce);
    int64_t sock = znet_os_socket_create_dgram();
    sockaddr_in any{};
    znet_os_resolve_sockaddr(nullptr, 0, &any);
    if (!znet_os_socket_valid(sock) || znet_os_set_nonblocking(sock) != 0 || znet_os_bind(sock, &any) != 0) {
        znet_os_socket_destroy(&sock);
        return -1;
    }
    auto* p = new (std::nothrow) ZNetHostProbe;
    if (!p) {
        znet_os_socket_destroy(&sock);
        return -1;
    }
    p->sock = sock;
    p->target = to;
    p->request_len = std::snprintf(p->request, sizeof p->request, "%s%u", "VORNA_HOSTPROBE1 ", nonce);
    p->expected_len = std::snprintf(p->expected, sizeof p->expected, "%s%u", "VORNA_HOSTPROBE1_ACK ", nonce);
    p->tries = tries <= 0 ? 6u : static_cast<uint32_t>(tries);
    *out = p;
    return 0;
}

int znet_host_probe_pump(ZNetHostProbe* p) {
    if (!p) return -1;
    for (;;) {
        char buf[256];
        const int n = znet_os_recvfrom(p->sock, buf, sizeof buf, nullptr, nullptr);
        if (n < 0) break;
        if (n == p->expected_len && std::memcmp(buf, p->expected, static_cast<size_t>(n)) == 0) return 1;
    }
    const uint64_t now = znet_nat_now_ms();
    if (now < p->next_send) return 0;
    if (static_cast<uint32_t>(p->sent) >= p->tries) return -1;
    znet_os_sendto(p->sock, p->request, p->request_len, &p->target);
    ++p->sent;
    p->next_send = now + 400;
    return 0;
}

void znet_host_probe_close(ZNetHostProbe** probe) {
    if (!probe || !*probe) return;
    znet_os_socket_destroy(&(*probe)->sock);
    delete *probe;
    *probe = nullptr;
}
