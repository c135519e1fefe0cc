// Bounded copies of texts into the fixed-size character fields of the
// records the program hands to the launcher: cut to fit, always terminated.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "netplay/chat_filter.h"

namespace program_field_text {

template <std::size_t N>
void put_text(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// A null src copies as an empty text.
template <std::size_t N>
void copy_text(char (&dst)[N], const char* src) {
    std::snprintf(dst, N, "%s", src ? src : "");
}

// A name another player or a server chose (a player's, a room's), as the
// launcher shows it: cleaned as chat lines are, so it cannot break the
// line, ring the bell, start a terminal sequence or turn the text round.
// The record it came from keeps it as sent.
template <std::size_t N>
void copy_shown(char (&dst)[N], const char* src) {
    znet_chat_display_copy(src, dst, N);
}

}  // namespace program_field_text
