// The host port opener: binds the game's UDP port, then makes it reachable
// from outside and finds the public endpoint through a UPnP IGD router
// (SSDP, description, SOAP), NAT-PMP, or at last a STUN binding from the
// game socket; meanwhile it answers the guests' reachability probes.
// Non-blocking, driven by a pump. Also the pure text helpers it uses.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ZNetHostPort;
struct ZNetHostRelay;

struct ZNetHostPortStatus {
    uint32_t done;
    char endpoint[64];  // "address:port", empty when nothing was found
    char method[12];    // "upnp", "nat-pmp", "stun", "env" or empty
    char phase[32];     // "upnp", "nat-pmp", "stun" while working, "done" at the end
    char message[200];  // sentence for the player
    uint16_t game_port;
    int32_t probe_answers;
};

// 0 with a new opener (searching at once); -1 for a null out or no memory;
// -2 when no port could be bound. Port 0 tries 7777 to 7808. A null or empty
// STUN server text means the built-in one, which is empty (no STUN).
int znet_host_port_open(ZNetHostPort** out, uint16_t game_port, const char* stun_server, int routers_allowed);
void znet_host_port_pump(ZNetHostPort* opener);
void znet_host_port_status(const ZNetHostPort* opener, ZNetHostPortStatus* out);
// Closes every socket and frees the opener; the router mapping stays.
void znet_host_port_release(ZNetHostPort** opener);
// Removes the router mapping of the relay's opener (waiting at most about
// 600 ms for UPnP), then frees the opener and clears the relay's pointer.
void znet_host_port_unmap_release(ZNetHostRelay* relay);
// The same on an opener pointer (the relay's form calls this).
void znet_host_port_unmap_release_opener(ZNetHostPort** opener);

// ---- Text and buffer helpers ----

// 1 with the value of the first "location:" header (any case), trimmed.
int znet_hr_ssdp_location(const char* answer, char* out, size_t capacity);
// 1 with the text of the first <name> or <prefix:name> element.
int znet_hr_xml_text(const char* xml, const char* name, char* out, size_t capacity);
// The URL made absolute against the base URL's origin and folder; 1, or 0
// for a null URL or output.
int znet_hr_absolute_url(const char* url, const char* base, char* out, size_t capacity);
// 1 with the control URL and service type of the preferred WAN connection
// service (WANIPConnection:2, then :1, then WANPPPConnection:1).
int znet_hr_igd_control_url(const char* description, const char* base, char* control, size_t control_capacity,
                            char* service_type, size_t service_capacity);
struct ZNetSoapArg {
    const char* name;
    const char* value;
};
// 1 when the whole SOAP envelope fits.
int znet_hr_soap_body(const char* service_type, const char* action, const ZNetSoapArg* args, int count,
                      char* out, size_t capacity);
void znet_hr_natpmp_mapping_request(uint8_t out[12], uint16_t internal_port, uint16_t external_port,
                                    uint32_t lifetime);
// 1 for a successful UDP mapping answer; *result is stored whenever length,
// version and opcode matched.
int znet_hr_natpmp_parse_mapping(const void* datagram, size_t length, uint16_t* mapped_port,
                                 uint16_t* result);
// 1 for a successful external address answer, written "%u.%u.%u.%u".
int znet_hr_natpmp_parse_address(const void* datagram, size_t length, char* out, size_t capacity);
// 1 with the default gateway of the IPv4 routing table (/proc/net/route).
int znet_hr_default_gateway(char* out, size_t capacity);
// The same from a text in the layout of /proc/net/route.
int znet_hr_gateway_from_route(const char* table, char* out, size_t capacity);
// 1 for a response that starts "HTTP/" with its status and body.
int znet_hr_http_split(const char* response, size_t length, int* status, const char** body,
                       size_t* body_length);
