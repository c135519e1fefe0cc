// Inside the port opener: its record and the non-blocking HTTP/1.1
// exchange that fetches a router's description and posts SOAP requests.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "net/znet_host_port.h"

struct ZNetHttpExchange {
    int state = 0;  // 0 idle, 1 connecting, 2 sending, 3 receiving, 4 complete, 5 failed
    int fd = -1;
    char* request = nullptr;
    size_t request_len = 0;
    size_t sent = 0;
    char* response = nullptr;  // 65,536 bytes, kept until the opener is freed
    size_t received = 0;
    size_t content_length = 0;
    bool content_length_known = false;
    size_t body_offset = 0;  // 0 until the header end is found
    uint64_t deadline = 0;
    int status = 0;
};

inline constexpr size_t kZNetHttpResponseBytes = 65536;

// Splits an "http://host[:port]/path" URL; false for another scheme, an
// empty host, port 0 or parts too long.
bool znet_http_split_url(const char* url, char (&host)[128], uint16_t* port, char (&path)[512]);
// Starts a GET (action null) or a SOAP POST; 0, or -1 with everything closed.
int znet_http_begin(ZNetHttpExchange* x, const char* url, const char* soap_action, const char* body,
                    uint64_t timeout_ms, uint64_t now);
// Advances the exchange without blocking.
void znet_http_drive(ZNetHttpExchange* x, uint64_t now);
// Closes the socket, frees the request and resets the exchange (the
// response buffer stays).
void znet_http_reset(ZNetHttpExchange* x);
void znet_http_free(ZNetHttpExchange* x);

struct ZNetHostPort {
    int64_t game_sock;
    int64_t ssdp_sock;
    int64_t natpmp_sock;
    ZNetHttpExchange http;
    int step;  // 0 SSDP, 1 description, 2 AddPortMapping, 3 GetExternalIPAddress, 4-5 NAT-PMP, 6 STUN, 7 done
    int routers_allowed;
    uint64_t step_deadline;
    uint64_t stun_next_send;
    int32_t stun_sent;
    uint8_t stun_txid[12];
    sockaddr_in stun_server;
    char stun_text[128];
    char location[512];
    char control_url[512];
    char service_type[96];
    char local_ipv4[48];
    char gateway_ipv4[48];
    char natpmp_external[48];
    sockaddr_in gateway;
    uint16_t mapped_port;
    int32_t mapped_by_natpmp;
    ZNetHostPortStatus status;
};
