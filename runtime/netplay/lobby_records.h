// The online lobby client's plain records: a room's shared match settings
// and mod packages, the room list, players, seats, chat lines, the local
// offers and the TURN credentials. Texts are zero-terminated in fixed
// buffers; a text of up to N characters has N + 1 bytes.
#pragma once

#include <cstdint>

// Records without pointers, so plain assignment copies one whole and nothing has to be freed. A
// value-initialised record has empty texts, and where it has a valid field it reads as not given.
// The match caps and the mod offer embed arrays of mod packages, with a count beside them telling
// how many entries are in use.
struct PsxLobbyModPkg {
    char id[96];
    char ver[32];
    char name[64];
    char feats[384];
    int builtin;
    std::uint32_t size;
};

// Sizes the arrays inside two records. At 584 bytes a package, 12 take 7008 bytes in each; raising
// it also means checking the fixed text buffers in lobby_requests.cpp.
constexpr int kLobbyMaxModPkgs = 12;

struct PsxLobbyMatchCaps {
    int valid;
    int aspect_num;
    int aspect_den;
    int turbo_loads;
    int bios_hle;
    int fast_boot;
    int auto_skip_fmv;
    int input_delay;
    int input_prediction;
    int force_input_relay;
    int relay_host;
    // Overwritten in psx_lobby_request_start, so a caller's value does not survive a start.
    int relay_via_ice;
    int force_turn;
    int rollback;
    int multitap_analog;
    int guest_memcard;
    int guest_memcard_active;
    char language[16];
    // When empty at start, it is settled together with session_bios_crc.
    char session_bios[16];
    std::uint32_t session_bios_crc;
    // Must hold 64 characters when mod_count is above 0, or decoding refuses the caps.
    char mod_plan_fp[72];
    int mod_count;
    PsxLobbyModPkg mods[kLobbyMaxModPkgs];
};

struct LobbyRoomListing {
    char lobby_id[40];
    char name[64];
    char game_name[64];
    char game_version[64];
    int player_count;
    int max_slots;
    int has_password;
    char host_endpoint[64];
    char lan_endpoints[4][64];
    int lan_endpoint_count;
    int rtt_ms;
    char host_country[4];
    int allow_spectators;
    int max_spectators;
    int spectator_count;
};

struct LobbyOnlinePlayer {
    char player_id[40];
    char display_name[64];
    char country[4];
    char lobby_id[40];
    char lobby_name[64];
    int hosting;
    char tag[12];
    char game_name[64];
    char account[40];
};

struct LobbyJoinInfo {
    int valid;
    char lobby_id[40];
    int session_id;
    // A seat 0..7, or the spectator base plus 0..3.
    int local_slot;
    char host_endpoint[64];
    char guest_endpoint[64];
    char peer_bind[64];
    char peer_endpoint[64];
    int player_count;
    int max_slots;
    int local_is_spectator;
    int allow_spectators;
    int max_spectators;
    int spectator_count;
    int spectator_slot_base;
    // Zero or less means there is no wire slot for spectators.
    int spectator_relay_base;
    int host_spectates;
    int transport_host_relay;
    int transport_ice;
    int ice_launch;
};

struct LobbyMember {
    int slot;
    char player_id[40];
    char display_name[64];
    int ready;
    int spectator;
    int has_bios_offer;
    int can_openbios;
    int can_scph1001;
    int prefer_openbios;
    std::uint32_t retail_crc;
    int has_memcard_offer;
    int has_card;
    int share;
    char country[4];
    char account[40];
    char path[8];
    int path_fresh;
};

struct LobbyChatLine {
    char from_player_id[40];
    char from_name[64];
    char text[256];
    char mid[40];
    char from_account[40];
    int is_self;
    int system;
    int seq;
};

struct LobbyBiosOffer {
    int valid;
    int can_openbios;
    int can_scph1001;
    int prefer_openbios;
    // Sent only when can_scph1001 is set.
    std::uint32_t retail_crc;
};

struct LobbyMemcardOffer {
    int valid;
    int has_card;
    int share;
};

struct LobbyModOffer {
    int valid;
    int count;
    PsxLobbyModPkg pkgs[kLobbyMaxModPkgs];
};

struct LobbyTurnCredentials {
    int valid;
    char stun_host[128];
    int stun_port;
    char turn_host[128];
    int turn_port;
    char username[192];
    char password[128];
    // Read as unsigned; 0 turns the expiry check off.
    int ttl_secs;
    // Seconds on the std::time clock, compared with the current time to get the age.
    std::int64_t fetched_at;
};
