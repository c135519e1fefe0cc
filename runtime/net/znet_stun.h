// A minimal STUN client (binding requests, IPv4 only): how the outside world
// sees one of our UDP ports, and the parser of binding responses that the
// host port opener shares.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

// Caller-owned settings. A null or empty host means the built-in server,
// which is empty: no public server is contacted unless one is configured.
struct ZNetStunConfig {
    const char* server_host;
    uint16_t server_port;  // 0 means 19302
    int32_t timeout_ms;    // 0 or less means 750; above 1000 counts as 1000
};

inline constexpr const char* kZNetStunBuiltinHost = "";
inline constexpr uint16_t kZNetStunDefaultPort = 19302;
inline constexpr uint32_t kZNetStunMagicCookie = 0x2112A442u;

// Discovery error codes.
enum : int {
    kZNetStunOk = 0,
    kZNetStunBadBind = -1,      // bind text not host:port, or port 0
    kZNetStunNoResolve = -2,    // server or bind host has no IPv4 address
    kZNetStunSocketError = -3,  // socket, send, poll or receive failed
    kZNetStunTimeout = -4,      // no usable response in time
    kZNetStunMalformed = -5,    // time-out after at least one malformed response
    kZNetStunNoRandom = -6,     // the transaction id could not be drawn
    kZNetStunBindFailed = -7,   // the local bind failed
};

// The built-in server, port 19302, time-out 750 ms. Null: nothing.
void znet_external_ipv4_config_init(ZNetStunConfig* config);

// Discovers from an unbound socket and writes "%u.%u.%u.%u". 0, a discovery
// error code, or -1 for a null buffer, zero capacity or a text that does not
// fit. The buffer is emptied first.
int znet_external_ipv4_discover(const ZNetStunConfig* config, char* out, size_t capacity);

// Discovers from a socket bound to bind_text (host:port; address reuse lets
// it share the game's port) and writes "address:port". 0, a discovery error
// code, or -1 for an empty bind text, a null buffer, zero capacity or a text
// that does not fit (the buffer is then empty).
int znet_external_udp_endpoint_discover(const ZNetStunConfig* config, const char* bind_text, char* out,
                                        size_t capacity);

// 0 with the mapped address (host order) and port; 1 for a well-formed
// response to another transaction; -1 otherwise.
int znet_stun_parse_binding_response_ex(const void* datagram, size_t length, const uint8_t* txid,
                                        uint32_t* address, uint16_t* port);
int znet_stun_parse_binding_response(const void* datagram, size_t length, const uint8_t* txid,
                                     uint32_t* address);

// The 20-byte binding request for a transaction id.
void znet_stun_binding_request(uint8_t out[20], const uint8_t txid[12]);
