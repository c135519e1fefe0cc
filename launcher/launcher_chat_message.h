// One line of the room chat or the server chat as the host fills it (the
// launcher zeroes it first); texts are NUL-terminated and cut to fit. The
// netplay records header holds the record once the tree has it.
#pragma once

#if __has_include("launcher_netplay_records.h")
#include "launcher_netplay_records.h"
#else
#include <cstdint>

struct DoderoLauncherCNetplayChatMessage {
    char name[64];
    char message_id[40];
    char account[40];
    char text[256];
    std::int32_t is_mine;
    std::int32_t system;
    std::int32_t seq;  // grows with every message
};
#endif
