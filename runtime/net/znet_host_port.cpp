// The host port opener's steps: the game socket and its probe answers,
// SSDP discovery, the UPnP description and SOAP requests, NAT-PMP, a STUN
// binding from the game socket, and the removal of the mapping at the end.

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/znet_host_port_detail.h"
#include "net/znet_nat_clock.h"
#include "net/znet_os.h"
#include "net/znet_stun.h"
#include "net/znet_text_copy.h"

namespace {

// Opens the game's UDP socket and looks for an address at which players can reach it, moved on by
// znet_host_port_pump. h->step holds the place: 0 SSDP search, 1 description, 2 UPnP mapping, 3
// external address, 4 and 5 NAT-PMP address and mapping, 6 STUN, 7 done. A method that fails or
// runs out of time starts the next in the order UPnP, NAT-PMP, STUN. finish ends the search with
// or without an endpoint, and later pumps still answer probes. Removing a router mapping is the
// work of znet_host_port_unmap_release_opener, not of a plain release.
constexpr char kProbe[] = "VORNA_HOSTPROBE1 ";
constexpr size_t kProbeLen = sizeof kProbe - 1;  // 17
constexpr char kProbeAck[] = "VORNA_HOSTPROBE1_ACK ";
constexpr char kNoAddress[] =
    "Could not find a public address for this machine: the lobby server will relay the match.";
constexpr uint32_t kLeaseSeconds = 7200;

using znet_text::set_text;

bool is_private(uint32_t a) {
    // The middle test covers second octets 16 to 31, whose upper four bits are 1: 172 followed by
    // 20 matches because 20 >> 4 is 1, while 172 followed by 32 gives 2 and fails.
    return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) || (a >> 16) == ((192u << 8) | 168);
}

// The IPv4 address (host order) of a URL's host when it is a dotted quad.
bool url_ipv4(const char* url, uint32_t* out) {
    char host[128], path[512];
    uint16_t port = 0;
    in_addr a{};
    // A host name fails here and is not resolved, so callers compare literal addresses.
    if (!znet_http_split_url(url, host, &port, path) || inet_pton(AF_INET, host, &a) != 1) return false;
    *out = ntohl(a.s_addr);
    return true;
}

void close_side_sockets(ZNetHostPort* h) {
    znet_os_socket_destroy(&h->ssdp_sock);
    znet_os_socket_destroy(&h->natpmp_sock);
    znet_http_reset(&h->http);
}

// Sets done for failure as well as success; an empty endpoint tells the two apart. Step 7 matches
// no step in the pump, so the search does not start again.
void finish(ZNetHostPort* h, const char* endpoint, const char* method, const char* message) {
    set_text(h->status.endpoint, sizeof h->status.endpoint, endpoint);
    set_text(h->status.method, sizeof h->status.method, method);
    set_text(h->status.message, sizeof h->status.message, message);
    set_text(h->status.phase, sizeof h->status.phase, "done");
    h->status.done = 1;
    h->step = 7;
    close_side_sockets(h);
}

// The last method. The random transaction id is made once and used for all sends, so an answer to
// an earlier send still counts. Without a usable server address, or when the random bytes cannot
// be had, the search ends here at once.
void start_stun(ZNetHostPort* h) {
    close_side_sockets(h);
    h->step = 6;
    set_text(h->status.phase, sizeof h->status.phase, "stun");
    h->stun_sent = 0;
    h->stun_next_send = 0;
    char host[128];
    uint16_t port = 0;
    if (!h->stun_text[0] || znet_os_parse_hostport(h->stun_text, host, sizeof host, &port) != 0 ||
        port == 0 || std::strcmp(host, "0.0.0.0") == 0 ||
        znet_os_resolve_sockaddr(host, port, &h->stun_server) != 0 ||
        znet_os_random_bytes(h->stun_txid, sizeof h->stun_txid) != 0) {
        finish(h, "", "", kNoAddress);
    }
}

// Asks the default gateway for its public address; the mapping follows in step_natpmp. Every
// failure in setting up goes on to STUN. The gateway's address stays in h because the mapping
// request, the check of the sender and the later unmapping use it.
void start_natpmp(ZNetHostPort* h, uint64_t now) {
    close_side_sockets(h);
    if (!h->routers_allowed) {
        start_stun(h);
        return;
    }
    const uint8_t request[2] = {0, 0};
    if (!znet_hr_default_gateway(h->gateway_ipv4, sizeof h->gateway_ipv4) ||
        znet_os_resolve_sockaddr(h->gateway_ipv4, 5351, &h->gateway) != 0) {
        start_stun(h);
        return;
    }
    h->natpmp_sock = znet_os_socket_create_dgram();
    sockaddr_in any{};
    znet_os_resolve_sockaddr(nullptr, 0, &any);
    if (!znet_os_socket_valid(h->natpmp_sock) || znet_os_set_nonblocking(h->natpmp_sock) != 0 ||
        znet_os_bind(h->natpmp_sock, &any) != 0 ||
        znet_os_sendto(h->natpmp_sock, request, sizeof request, &h->gateway) !=
            static_cast<int>(sizeof request)) {
        start_stun(h);
        return;
    }
    h->step = 4;
    set_text(h->status.phase, sizeof h->status.phase, "nat-pmp");
    h->step_deadline = now + 800;
}

void start_upnp(ZNetHostPort* h, uint64_t now) {
    if (!h->routers_allowed) {
        start_stun(h);
        return;
    }
    sockaddr_in group{};
    h->ssdp_sock = znet_os_socket_create_dgram();
    sockaddr_in any{};
    znet_os_resolve_sockaddr(nullptr, 0, &any);
    if (!znet_os_socket_valid(h->ssdp_sock) || znet_os_set_nonblocking(h->ssdp_sock) != 0 ||
        znet_os_bind(h->ssdp_sock, &any) != 0 ||
        znet_os_resolve_sockaddr("239.255.255.250", 1900, &group) != 0) {
        znet_os_socket_destroy(&h->ssdp_sock);
        start_natpmp(h, now);
        return;
    }
    static const char* const kTargets[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                           "urn:schemas-upnp-org:service:WANIPConnection:1"};
    for (const char* st : kTargets) {
        char search[320];
        const int n =
            std::snprintf(search, sizeof search,
                          "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                          "MX: 2\r\nST: %s\r\n\r\n",
                          st);
        if (n > 0 && n < static_cast<int>(sizeof search)) znet_os_sendto(h->ssdp_sock, search, n, &group);
    }
    h->step = 0;
    set_text(h->status.phase, sizeof h->status.phase, "upnp");
    // MX lets devices delay their answer by up to 2 seconds, so the wait is half a second longer.
    h->step_deadline = now + 2500;
}

// The three actions the opener asks of the router's WAN connection service.
enum class SoapAction { kAddPortMapping, kGetExternalIPAddress, kDeletePortMapping };

// Posts one SOAP action to the control URL; its SOAPAction header names the
// service type and the action.
int post_soap(ZNetHostPort* h, SoapAction what, const ZNetSoapArg* args, int count, size_t body_cap,
              uint64_t timeout, uint64_t now) {
    char body[2048];
    char soap_action[160];
    const char* action;
    int n;
    switch (what) {
        case SoapAction::kAddPortMapping:
            action = "AddPortMapping";
            n = std::snprintf(soap_action, sizeof soap_action, "%s#AddPortMapping", h->service_type);
            break;
        case SoapAction::kGetExternalIPAddress:
            action = "GetExternalIPAddress";
            n = std::snprintf(soap_action, sizeof soap_action, "%s#GetExternalIPAddress", h->service_type);
            break;
        default:
            action = "DeletePortMapping";
            n = std::snprintf(soap_action, sizeof soap_action, "%s#DeletePortMapping", h->service_type);
            break;
    }
    // A header or body that does not fit is refused, not sent cut short. A result of 0 means that
    // the exchange has begun, not that the router agreed; the outcome shows when the exchange is
    // driven.
    if (n < 0 || n >= static_cast<int>(sizeof soap_action)) return -1;
    if (body_cap > sizeof body) body_cap = sizeof body;
    if (!znet_hr_soap_body(h->service_type, action, args, count, body, body_cap)) return -1;
    return znet_http_begin(&h->http, h->control_url, soap_action, body, timeout, now);
}

// Asks for the same port outside and inside, such as 7777 to 7777 on local_ipv4, so on_description
// has to fill local_ipv4 before this call.
int post_add_mapping(ZNetHostPort* h, uint64_t now) {
    char port[8];
    std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(h->status.game_port));
    char lease[12];
    std::snprintf(lease, sizeof lease, "%u", kLeaseSeconds);
    const ZNetSoapArg args[] = {{"NewRemoteHost", ""},
                                {"NewExternalPort", port},
                                {"NewProtocol", "UDP"},
                                {"NewInternalPort", port},
                                {"NewInternalClient", h->local_ipv4},
                                {"NewEnabled", "1"},
                                {"NewPortMappingDescription", "Vorna netplay host"},
                                {"NewLeaseDuration", lease}};
    return post_soap(h, SoapAction::kAddPortMapping, args, 8, 2048, 4000, now);
}

// The local address the machine uses towards the control URL's host (a
// connected UDP socket only picks a route; nothing is sent).
bool local_address_towards(const char* url, char* out, size_t capacity) {
    char host[128], path[512];
    uint16_t port = 0;
    sockaddr_in to{};
    if (!znet_http_split_url(url, host, &port, path) || znet_os_resolve_sockaddr(host, 9, &to) != 0)
        return false;
    int64_t s = znet_os_socket_create_dgram();
    if (!znet_os_socket_valid(s)) return false;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    const int fd = static_cast<int>(s);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
                    inet_ntop(AF_INET, &local.sin_addr, out, static_cast<socklen_t>(capacity)) != nullptr;
    znet_os_socket_destroy(&s);
    return ok;
}

// The description arrived: pick the WAN connection service and ask for the
// mapping. False when the UPnP path cannot go on.
bool on_description(ZNetHostPort* h, uint64_t now) {
    // This points into h->http, the exchange that post_add_mapping starts anew, so the control URL
    // and service type are copied into h before that call.
    const char* body = h->http.response + h->http.body_offset;
    char base[512];
    char url_base[512];
    set_text(base, sizeof base, h->location);
    if (znet_hr_xml_text(body, "URLBase", url_base, sizeof url_base) && url_base[0])
        set_text(base, sizeof base, url_base);
    if (!znet_hr_igd_control_url(body, base, h->control_url, sizeof h->control_url, h->service_type,
                                 sizeof h->service_type))
        return false;
    // SOAP goes only to the router that answered discovery: a description
    // pointing its control URL at another host is not followed.
    uint32_t ctl = 0, loc = 0;
    if (!url_ipv4(h->control_url, &ctl) || !url_ipv4(h->location, &loc) || ctl != loc) return false;
    if (!local_address_towards(h->control_url, h->local_ipv4, sizeof h->local_ipv4)) return false;
    if (post_add_mapping(h, now) != 0) return false;
    h->step = 2;
    h->step_deadline = now + 4500;
    return true;
}

// Steps 1 to 3 share one exchange. States 1 to 3 mean it is still running; state 4 with status 200
// is the one outcome that goes on, and anything else moves to NAT-PMP.
void step_http(ZNetHostPort* h, uint64_t now) {
    znet_http_drive(&h->http, now);
    const int st = h->http.state;
    if (st >= 1 && st <= 3) {
        if (now >= h->step_deadline) start_natpmp(h, now);
        return;
    }
    if (st != 4 || h->http.status != 200) {
        start_natpmp(h, now);
        return;
    }
    if (h->step == 1) {
        if (!on_description(h, now)) start_natpmp(h, now);
    } else if (h->step == 2) {
        // Noted before the address is asked for: the router has already accepted the mapping, and
        // if the search then ends with STUN, the unmapping at the end can still delete it.
        h->mapped_port = h->status.game_port;
        if (post_soap(h, SoapAction::kGetExternalIPAddress, nullptr, 0, 1024, 4000, now) != 0) {
            start_natpmp(h, now);
            return;
        }
        h->step = 3;
        h->step_deadline = now + 4500;
    } else {
        // A mapping is of no use without an address to advertise, so an empty or all-zero one
        // sends the search on to NAT-PMP.
        char ip[64];
        if (!znet_hr_xml_text(h->http.response + h->http.body_offset, "NewExternalIPAddress", ip,
                              sizeof ip) ||
            !ip[0] || std::strcmp(ip, "0.0.0.0") == 0) {
            start_natpmp(h, now);
            return;
        }
        char endpoint[96], message[96];
        std::snprintf(endpoint, sizeof endpoint, "%s:%u", ip, static_cast<unsigned>(h->status.game_port));
        std::snprintf(message, sizeof message, "Your router forwards UDP port %u (UPnP).",
                      static_cast<unsigned>(h->status.game_port));
        finish(h, endpoint, "upnp", message);
    }
}

// Reads the waiting answers and follows the first that passes the checks; the rest are lost with
// the socket. Rejected datagrams do not end the search, which runs until the deadline.
void step_discovery(ZNetHostPort* h, uint64_t now) {
    for (;;) {
        char buf[2048];
        sockaddr_in from{};
        const int n = znet_os_recvfrom(h->ssdp_sock, buf, sizeof buf - 1, &from, nullptr);
        if (n < 0) break;
        buf[n] = '\0';
        char location[512];
        if (!znet_hr_ssdp_location(buf, location, sizeof location)) continue;
        // Only a description on the answering machine itself, in a private
        // network, is fetched.
        uint32_t host = 0;
        if (!url_ipv4(location, &host) || host != ntohl(from.sin_addr.s_addr) || !is_private(host)) continue;
        set_text(h->location, sizeof h->location, location);
        znet_os_socket_destroy(&h->ssdp_sock);
        if (znet_http_begin(&h->http, h->location, nullptr, nullptr, 4000, now) != 0) {
            start_natpmp(h, now);
            return;
        }
        h->step = 1;
        set_text(h->status.phase, sizeof h->status.phase, "upnp");
        h->step_deadline = now + 4500;
        return;
    }
    if (now >= h->step_deadline) start_natpmp(h, now);
}

// Runs steps 4 and 5 in one loop, so a quick mapping answer can be taken in the same pump as the
// address. Each step has its own 800 ms. In step 4 an answer that cannot be parsed is passed over,
// while in step 5 such an answer, or a granted port of 0, leads to STUN.
void step_natpmp(ZNetHostPort* h, uint64_t now) {
    for (;;) {
        uint8_t buf[64];
        sockaddr_in from{};
        const int n = znet_os_recvfrom(h->natpmp_sock, buf, sizeof buf, &from, nullptr);
        if (n < 0) break;
        if (!znet_os_sockaddr_equal(&from, &h->gateway)) continue;  // only the gateway's port 5351 speaks
        if (h->step == 4) {
            if (!znet_hr_natpmp_parse_address(buf, static_cast<size_t>(n), h->natpmp_external,
                                              sizeof h->natpmp_external))
                continue;
            uint8_t req[12];
            znet_hr_natpmp_mapping_request(req, h->status.game_port, h->status.game_port, kLeaseSeconds);
            znet_os_sendto(h->natpmp_sock, req, sizeof req, &h->gateway);
            h->step = 5;
            h->step_deadline = now + 800;
            continue;
        }
        uint16_t port = 0, rc = 0;
        if (znet_hr_natpmp_parse_mapping(buf, static_cast<size_t>(n), &port, &rc) && port != 0) {
            // The router may grant another port than the one asked for, so the endpoint uses the
            // granted one: a request for 7777 answered with 40000 is advertised as 40000.
            h->mapped_port = port;
            h->mapped_by_natpmp = 1;
            char endpoint[96], message[96];
            std::snprintf(endpoint, sizeof endpoint, "%s:%u", h->natpmp_external,
                          static_cast<unsigned>(port));
            std::snprintf(message, sizeof message, "Your router forwards UDP port %u (NAT-PMP).",
                          static_cast<unsigned>(port));
            finish(h, endpoint, "nat-pmp", message);
        } else {
            start_stun(h);
        }
        return;
    }
    if (now >= h->step_deadline) start_stun(h);
}

// Sends up to three requests half a second apart and gives up half a second after the last: sends
// at 0, 500 and 1000 ms, end at 1500. Answers are read in drain_game_socket, which the pump calls
// first, so one that has arrived is taken before the search gives up.
void step_stun(ZNetHostPort* h, uint64_t now) {
    if (now < h->stun_next_send) return;
    if (h->stun_sent >= 3) {
        finish(h, "", "", kNoAddress);
        return;
    }
    uint8_t req[20];
    znet_stun_binding_request(req, h->stun_txid);
    // Sent from the game socket because STUN reports the public address and port of the socket
    // that asked; another socket could be given another port.
    znet_os_sendto(h->game_sock, req, sizeof req, &h->stun_server);
    ++h->stun_sent;
    h->stun_next_send = now + 500;
}

// Answers probes and, while STUN runs, takes the server's answer.
void drain_game_socket(ZNetHostPort* h) {
    for (;;) {
        uint8_t buf[1500];
        sockaddr_in from{};
        const int n = znet_os_recvfrom(h->game_sock, buf, sizeof buf, &from, nullptr);
        if (n < 0) return;
        const size_t len = static_cast<size_t>(n);
        if (len > kProbeLen && std::memcmp(buf, kProbe, kProbeLen) == 0) {
            // The acknowledgement prefix is 21 bytes against 17, so the answer is 4 bytes longer:
            // a 25-byte probe gives 29. The largest probe answered has 251 bytes; longer ones are
            // dropped, and a bare prefix without a payload does not count as a probe.
            if (len + 4 < 256) {
                uint8_t ack[256];
                std::memcpy(ack, kProbeAck, sizeof kProbeAck - 1);
                std::memcpy(ack + sizeof kProbeAck - 1, buf + kProbeLen, len - kProbeLen);
                znet_os_sendto(h->game_sock, ack, static_cast<int>(len + 4), &from);
                ++h->status.probe_answers;
            }
            continue;
        }
        if (h->step != 6 || !znet_os_sockaddr_equal(&from, &h->stun_server)) continue;
        uint32_t a = 0;
        uint16_t p = 0;
        if (znet_stun_parse_binding_response_ex(buf, len, h->stun_txid, &a, &p) == 0 && p != 0) {
            char endpoint[32], message[200];
            std::snprintf(endpoint, sizeof endpoint, "%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 255,
                          (a >> 8) & 255, a & 255, static_cast<unsigned>(p));
            std::snprintf(
                message, sizeof message,
                "No UPnP or NAT-PMP router answered. Players reach you only if UDP port %u is forwarded "
                "to this machine; otherwise the lobby server relays the match.",
                static_cast<unsigned>(h->status.game_port));
            finish(h, endpoint, "stun", message);
        }
    }
}

// Binds to the given port without an address of its own. After a failed bind the result relies on
// znet_os_socket_destroy leaving s invalid, which is what the callers test.
int64_t bind_game_socket(uint16_t port) {
    int64_t s = znet_os_socket_create_dgram();
    if (!znet_os_socket_valid(s)) return kZNetInvalidSocket;
    sockaddr_in a{};
    znet_os_resolve_sockaddr(nullptr, port, &a);
    if (znet_os_bind(s, &a) != 0 || znet_os_set_nonblocking(s) != 0) znet_os_socket_destroy(&s);
    return s;
}

}  // namespace

// Returns 0 once the game socket is bound, even if no public address is found later; that outcome
// is read from the status. -1 means no out pointer or no memory, and -2 that no port could be
// bound.
int znet_host_port_open(ZNetHostPort** out, uint16_t game_port, const char* stun_server,
                        int routers_allowed) {
    if (!out) return -1;
    *out = nullptr;
    znet_os_startup();
    auto* h = static_cast<ZNetHostPort*>(std::calloc(1, sizeof(ZNetHostPort)));
    if (!h) return -1;
    new (&h->http) ZNetHttpExchange;
    // 0 is a valid descriptor, so the zeroed fields cannot stand for closed sockets.
    h->ssdp_sock = h->natpmp_sock = h->game_sock = kZNetInvalidSocket;
    if (game_port) {
        h->game_sock = bind_game_socket(game_port);
        h->status.game_port = game_port;
    } else {
        // Tries 32 ports and stops at the first that binds. game_port keeps the number last tried,
        // so 7777 taken and 7778 free gives 7778.
        for (uint32_t p = 7777; p <= 7808 && !znet_os_socket_valid(h->game_sock); ++p) {
            h->game_sock = bind_game_socket(static_cast<uint16_t>(p));
            h->status.game_port = static_cast<uint16_t>(p);
        }
    }
    if (!znet_os_socket_valid(h->game_sock)) {
        std::free(h);
        return -2;
    }
    const char* no_router = std::getenv("ZNET_HOST_RELAY_NO_ROUTER");
    // The environment can forbid the router methods but cannot allow them against the caller.
    // Without them the search starts at STUN.
    h->routers_allowed = routers_allowed && !(no_router && no_router[0] == '1');
    const char* stun = stun_server && stun_server[0] ? stun_server : kZNetStunBuiltinHost;
    set_text(h->stun_text, sizeof h->stun_text, stun);
    std::snprintf(h->status.message, sizeof h->status.message, "Opening UDP port %u...",
                  static_cast<unsigned>(h->status.game_port));
    *out = h;
    const char* fixed = std::getenv("ZNET_HOST_RELAY_ENDPOINT");
    if (fixed && fixed[0]) {
        finish(h, fixed, "env", "Advertising ZNET_HOST_RELAY_ENDPOINT (test override).");
        return 0;
    }
    start_upnp(h, znet_nat_now_ms());
    return 0;
}

void znet_host_port_pump(ZNetHostPort* h) {
    if (!h) return;
    drain_game_socket(h);
    const uint64_t now = znet_nat_now_ms();
    switch (h->step) {
        case 0:
            step_discovery(h, now);
            break;
        case 1:
        case 2:
        case 3:
            step_http(h, now);
            break;
        case 4:
        case 5:
            step_natpmp(h, now);
            break;
        case 6:
            step_stun(h, now);
            break;
        default:
            break;
    }
}

void znet_host_port_status(const ZNetHostPort* h, ZNetHostPortStatus* out) {
    if (!out) return;
    if (!h) {
        std::memset(out, 0, sizeof *out);
        return;
    }
    *out = h->status;
}

// Frees the opener and its sockets but sends nothing to the router, so a mapping made there stays
// behind.
void znet_host_port_release(ZNetHostPort** opener) {
    if (!opener || !*opener) return;
    ZNetHostPort* h = *opener;
    close_side_sockets(h);
    znet_http_free(&h->http);
    znet_os_socket_destroy(&h->game_sock);
    std::free(h);
    *opener = nullptr;
}

// Deletes the router's mapping by the method that made it, then releases the opener. The UPnP
// request can hold the caller up for about 600 ms; the NAT-PMP one is sent without waiting for an
// answer.
void znet_host_port_unmap_release_opener(ZNetHostPort** opener) {
    if (!opener || !*opener) return;
    ZNetHostPort* h = *opener;
    if (h->mapped_port && h->control_url[0] && !h->mapped_by_natpmp) {
        char port[8];
        std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(h->mapped_port));
        const ZNetSoapArg args[] = {{"NewRemoteHost", ""}, {"NewExternalPort", port}, {"NewProtocol", "UDP"}};
        // Real time here: this is the one wait of the opener.
        const uint64_t start = znet_os_monotonic_ms();
        if (post_soap(h, SoapAction::kDeletePortMapping, args, 3, 2048, 600, start) == 0) {
            for (;;) {
                const uint64_t now = znet_os_monotonic_ms();
                znet_http_drive(&h->http, now);
                // Ends on a finished or failed exchange or after 600 ms, looking about every 10
                // ms. The result is not examined, as the opener is released either way.
                if (h->http.state == 4 || h->http.state == 5 || now - start >= 600) break;
                znet_os_sleep_micros(10000);
            }
        }
    } else if (h->mapped_port && h->mapped_by_natpmp && h->gateway_ipv4[0]) {
        // finish has closed natpmp_sock by now, so the request needs a socket of its own.
        int64_t s = znet_os_socket_create_dgram();
        if (znet_os_socket_valid(s)) {
            uint8_t req[12];
            // A lifetime of 0 asks for removal. NAT-PMP names the mapping by its internal port, so
            // status.game_port is used here and not the granted mapped_port.
            znet_hr_natpmp_mapping_request(req, h->status.game_port, 0, 0);
            znet_os_sendto(s, req, sizeof req, &h->gateway);
            znet_os_socket_destroy(&s);
        }
    }
    znet_host_port_release(opener);
}
