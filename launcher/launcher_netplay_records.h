// The netplay records the host fills for the room, chat, online-list and
// mod pages: fixed layouts with inline texts, written with truncation.
#pragma once

#include <cstdint>

// One seat or spectator of the room (the launcher clears it first).
struct DoderoLauncherCNetplayMember {
    std::int32_t seat;
    char name[64];
    char account[40];
    std::int32_t ready;
    std::int32_t is_host;
    std::int32_t latency_ms;  // -1 unknown
    std::int32_t is_local;
    std::int32_t bios_present;
    std::int32_t can_scph1001;
    std::int32_t prefer_openbios;
    std::int32_t spectator;
    std::int32_t memcard_present;
    std::int32_t has_card;
    std::int32_t share;
    char country[4];
    // Content needs the member reports: when needs_reported is set, the
    // mod packages it lacks, the mod files it still has to choose and
    // those files as ";"-separated package/feature tokens.
    std::int32_t needs_reported;
    std::int32_t mods_missing;
    std::int32_t files_needed;
    char files_list[248];
};

// One line of the room chat or the server chat.
struct DoderoLauncherCNetplayChatMessage {
    char name[64];
    char message_id[40];
    char account[40];
    char text[256];
    std::int32_t is_mine;
    std::int32_t system;
    std::int32_t seq;
};

// One player of the server's online list.
struct DoderoLauncherCNetplayOnlinePlayer {
    char name[64];
    char account[40];
    char country[4];
    char lobby_name[64];
    std::int32_t in_lobby;
    std::int32_t hosting;
    std::int32_t is_self;
};

// One mod package the server says this machine lacks.
struct DoderoLauncherCNetplayNeedMod {
    char id[96];
    char version[32];
    char name[64];
    std::int32_t builtin;
    std::uint32_t size;
};

// One mod package of the room's match settings with its state here.
struct DoderoLauncherCNetplayLobbyMod {
    char id[96];
    char version[32];
    char name[64];
    std::int32_t installed;
    char status[96];
    std::int32_t builtin;
    std::uint32_t size;
    // What the host runs of the package: one feature name a line.
    char host_runs[192];
    char features[384];
};
