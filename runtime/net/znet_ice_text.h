// Texts of the ICE agent: the relay-only copy of a session description, the
// candidate type found in a candidate line, the classification of a
// selected pair and of a remote candidate's address.
#pragma once

#include <stddef.h>

inline constexpr size_t kZNetIceSdpMax = 4096;

// Copies the description keeping, of the candidate lines, only relay
// candidates; every kept line ends with one LF. 0, or -1 when the copy does
// not fit in cap bytes (with its terminator).
int znet_ice_sdp_strip_non_relay(const char* sdp, char* out, size_t cap);

// "relay", "srflx", "prflx" or "host" as the candidate text says; null when
// it names none of them.
const char* znet_ice_candidate_type(const char* candidate);

// The pair's classification: "relay" when either side is a relay candidate,
// else the remote side's type, else the local side's, else "unknown".
const char* znet_ice_pair_kind(const char* local, const char* remote);

// The connection address of a candidate line: 1 public IPv4, 0 private IPv4,
// -1 neither (a name, IPv6, or no fifth token).
int znet_ice_candidate_is_public(const char* candidate);
