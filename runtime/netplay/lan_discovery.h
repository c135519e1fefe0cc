// Finding LAN rooms: a short scan (a BROWSE broadcast to the ports hosts
// use, then a listening window for their BEACON answers) feeding a list of
// up to 16 discovered rooms that outlive the scan for 8 seconds, plus the
// host's own room and a room held by another process's state file.
// Launcher thread only; the scan socket is non-blocking.
#pragma once

#include <cstdint>

constexpr int kLanDiscoveredMax = 16;
constexpr std::uint32_t kLanDiscoveredKeepMs = 8000;

struct LanDiscoveredRoom {
    char endpoint[64];  // address, colon, port: the list's key
    char name[64];
    char game[64];
    int players;
    int max_players;  // 2..8
    int has_password;
    int latency_ms;  // 0 for the host's own room, -1 unknown
    int input_delay;
    int input_prediction;
    int rollback;
    std::uint32_t session_id;  // never 0
    std::uint32_t last_seen_ms;
};

extern LanDiscoveredRoom g_lnch_lan_discovered[kLanDiscoveredMax];
extern int g_lnch_lan_discovered_n;
extern std::int64_t g_lan_browse_sock;
extern std::uint32_t g_lan_browse_t0;
extern std::uint32_t g_lan_browse_deadline;
extern int g_lan_browse_file_pending;
extern int g_lnch_lan_latency_ms;

void ae_np_lan_browse_start(int window_ms);
void ae_np_lan_browse_pump();
void ae_np_lan_rescan();
void ae_np_lan_file_promote_without_rtt();
bool ae_np_lan_list_visible();
// Stores an entry under its endpoint (in place, appended, or over the least
// recently seen entry of a full list); an empty endpoint is never stored.
void ae_np_lan_discovered_upsert(const LanDiscoveredRoom& room);
// Drops the entries last seen more than 8000 ms before now.
void ae_np_lan_discovered_prune(std::uint32_t now);
