// The machine's IPv4 addresses, ranked for advertising and address pickers;
// a free UDP port search; and the rewrite of the port of an endpoint text.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ZNetIpv4Entry {
    char address[16];  // "%u.%u.%u.%u"
    char ifname[128];  // interface name, "Unnamed interface" when it has none
};

// An address found on an interface, before ranking (address in host order).
struct ZNetIpv4Candidate {
    uint32_t address;
    char ifname[128];
};

// The machine's usable IPv4 addresses, best first: the number of distinct
// addresses (which may exceed len; only the first len are written), or -1.
int znet_ipv4_enumerate(ZNetIpv4Entry* out, size_t len);

// Drops unusable addresses, ranks (default route first, then private, shared,
// other unicast, link-local, the rest), sorts and removes repeats. The
// default-route address is in host order, 0 when not known. Returns the
// number of distinct addresses or -1.
int znet_ipv4_normalize_candidates(const ZNetIpv4Candidate* in, size_t count, uint32_t default_route,
                                   ZNetIpv4Entry* out, size_t len);

// 1 when a UDP socket can be bound to 0.0.0.0 at the port, else 0.
int znet_udp_port_available(int port);
// The first of count ports from first upward that can be bound, or -1
// (first outside 1..65535 means 7777, a count of 0 or less means 32).
int znet_udp_find_free_port(int first, int count);
// Rewrites the endpoint text as "host:port" with the new port: 0, or -1 when
// the arguments are bad or the result does not fit.
int znet_endpoint_set_port(char* text, size_t capacity, int port);
