// Reading the LAN lobby's text messages: lines cut off in place and the
// clamps their numbers go through.
#pragma once

#include <cstdlib>
#include <cstring>

// Cuts the next line off *p: its start, NUL-terminated in place, or null
// when no "\n" ends it (then *p is left alone).
inline char* lan_cut_line(char** p) {
    char* nl = std::strchr(*p, '\n');
    if (!nl) return nullptr;
    *nl = '\0';
    char* line = *p;
    *p = nl + 1;
    return line;
}

// A line that must end with "\n", or else may be the last field and end
// the datagram: the field, or null when it is absent (nothing left).
inline char* lan_cut_last_field(char** p) {
    if (char* line = lan_cut_line(p)) return line;
    if (!**p) return nullptr;
    char* rest = *p;
    *p += std::strlen(*p);
    return rest;
}

inline long lan_number(const char* text) { return text ? std::strtol(text, nullptr, 10) : 0; }

inline int lan_clamp(long v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : static_cast<int>(v); }

// A seat number kept when, taken as unsigned, it is below the seat count;
// else 0.
inline int lan_seat_in_range(const char* text, int seats) {
    const long v = lan_number(text);
    return v >= 0 && v < seats ? static_cast<int>(v) : 0;
}
