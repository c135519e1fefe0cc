// The JSON-lines diagnostics file saves/netplay/net_diag.jsonl
// (PSX_NET_DIAG): one summary line per session, then a tick line at the
// PSX_NET_DIAG_HZ rate. The file holds addresses and the lobby id, so it is
// written only when asked for, only by this user (mode 0600, never through a
// symbolic link) and never holds TURN credentials; it stops growing at its
// size limit.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "net/znet_ice.h"
#include "netplay/lobby_state.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

namespace {

// 64 MiB, that is 67,108,864 bytes; np_diag_set_file_limit goes back to it when given 0.
constexpr uint64_t kDefaultFileLimit = 64ull << 20;

// State of the diagnostics file. np_diag_set_root resets all of it, while np_diag_note_shutdown
// only closes the handle and leaves the flags for the next successful open to reset.
struct DiagFile {
    FILE *file = nullptr;
    // The s_arch.session_counter value the file was opened under; when the two differ,
    // psx_netplay_diag_tick closes the file and opens it afresh.
    uint32_t file_session = 0;
    bool summary_written = false, mkdir_done = false, limit_noted = false;
    uint64_t last_write_ms = 0, bytes = 0;
    bool have_write = false;
} s_df;

// What the latest np_diag_note_start recorded. Neither shutdown nor a new root clears it, so the
// snapshot keeps reporting the last start.
struct DiagArch {
    char arch[24] = "off";
    int max_players = 0, player_count = 0;
    bool configured = false;
    uint32_t session_counter = 0;
} s_arch;

std::string s_root;
uint64_t s_limit = kDefaultFileLimit;
// Here and in s_interval, -1 means the environment has not been read yet; np_diag_set_root puts
// both back to -1.
int s_enabled = -1;
int s_interval = -1;

bool diag_enabled() {
    if (s_enabled < 0) {
        const char *v = getenv("PSX_NET_DIAG");
        s_enabled = v && v[0] && v[0] != '0' ? 1 : 0;
    }
    return s_enabled != 0;
}

// np_diag_interval_ms returns 33 to 1000, so the value fits an int and cannot be mistaken for the
// -1 marker.
uint32_t interval_ms() {
    if (s_interval < 0) s_interval = int(np_diag_interval_ms(getenv("PSX_NET_DIAG_HZ")));
    return uint32_t(s_interval);
}

// With no root set, the path stays relative to the working directory.
std::string path_of(const char *rel) { return s_root.empty() ? std::string(rel) : s_root + "/" + rel; }

void close_file() {
    if (s_df.file) fclose(s_df.file);
    s_df.file = nullptr;
}

// Returns null on any failure. The descriptor belongs to this function until fdopen succeeds, so
// each earlier exit has to close it; afterwards fclose on the stream closes both.
FILE *open_file(const std::string &path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    // The check looks at the opened descriptor, not at the path again, so it describes the very
    // object that will be written; a FIFO or device is refused.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        return nullptr;
    }
    // Line buffering pushes a record out at its newline, so the file can be followed while the
    // session runs.
    setvbuf(f, nullptr, _IOLBF, 0);
    return f;
}

// Writes one whole line or nothing once the file would pass its limit.
void write_line(const char *line, int len) {
    if (len <= 0) return;
    // A line that ends exactly on the limit still fits: with a limit of 1000 and 900 bytes
    // written, 100 more are accepted and 101 are dropped whole.
    if (s_df.bytes + uint64_t(len) > s_limit) {
        if (!s_df.limit_noted)
            fprintf(stderr,
                    "tessary: netplay diagnostics file reached its size limit; further lines dropped\n");
        s_df.limit_noted = true;
        return;
    }
    if (fwrite(line, 1, size_t(len), s_df.file) == size_t(len)) s_df.bytes += uint64_t(len);
}

// Used as a temporary inside the snprintf argument list: it lives until the end of that full
// expression, so its text pointer stays valid for the call. The field size counts the terminator,
// so 80 leaves room for 79 bytes.
struct Esc {
    char text[280];
    Esc(const char *in, size_t field) {
        np_diag_json_escape(text, field < sizeof text ? field : sizeof text, in);
    }
};

// Failure wins over a path kind that is still filled in. With ICE state 3 and an empty path_kind
// the result is "unknown", with state 1 it is "pending". The pointer may lead into st, so st must
// outlive it.
const char *ice_path_of(const ZNetSessionStats &st, bool ice) {
    if (!ice) return "lan";
    if (st.ice_state == 5) return "failed";
    if (st.path_kind[0] && strcmp(st.path_kind, "pending") != 0) return st.path_kind;
    return st.ice_state == 3 || st.ice_state == 4 ? "unknown" : "pending";
}

void write_summary(uint32_t t_ms, const ZNetSessionStats &st, bool ice) {
    // The lobby and room the match came from, as its start recorded them.
    const bool hosted = g_np.connection_kind && strcmp(g_np.connection_kind, "hosted_lobby") == 0;
    const int is_host = hosted ? (g_np.lobby_host ? 1 : 0) : psx_netplay_is_host();
    const char *path = ice_path_of(st, ice);
    char line[4096];
    // Free-form strings pass through Esc, because a bare quote or backslash in one of them would
    // break the JSON line.
    const int n = snprintf(
        line, sizeof line,
        "{\"type\":\"summary\",\"t_ms\":%u,\"match\":\"%s\",\"lobby_server\":\"%s\",\"lobby_id\":\"%s\","
        "\"is_host\":%d,\"slot\":%d,\"session_id\":%u,\"input_delay\":%d,\"force_input_relay\":%d,"
        "\"transport\":\"%s\",\"bind\":\"%s\",\"peer\":\"%s\",\"turn_configured\":%d,\"stun_host\":\"%s\","
        "\"stun_port\":%u,\"turn_host\":\"%s\",\"turn_port\":%u,\"ice_state\":\"%s\",\"ice_path\":\"%s\","
        "\"ice_nat\":\"%s\",\"ice_local\":\"%s\",\"ice_remote\":\"%s\"}\n",
        t_ms, Esc(g_lc.game_name[0] ? g_lc.game_name : "unknown", 80).text, Esc(g_np.lobby_server, 160).text,
        Esc(g_np.lobby_id, 80).text, is_host, g_np.local_seat, g_np.session_id, g_np.delay, g_np.force_relay,
        ice ? "ice" : "lan", Esc(g_np.bind, 80).text, Esc(g_np.peer, 80).text, g_np.turn_host[0] ? 1 : 0,
        Esc(g_np.stun_host, 140).text, unsigned(g_np.stun_port), Esc(g_np.turn_host, 140).text,
        unsigned(g_np.turn_port), ice ? znet_ice_state_name(st.ice_state) : "idle", Esc(path, 80).text,
        np_diag_ice_nat(path, ice), Esc(st.local_address, 100).text, Esc(st.remote_address, 100).text);
    // snprintf returns the length it wanted, which can exceed the buffer; clamping to 4095 keeps
    // fwrite from reading past the array. A negative result is dropped by write_line.
    write_line(line, n < int(sizeof line) ? n : int(sizeof line) - 1);
}

void write_tick(uint32_t t_ms, const ZNetSessionStats &st, bool ice) {
    const char *path = ice_path_of(st, ice);
    const uint32_t finished = uint32_t(g_np.frames);
    char line[4096];
    const int n = snprintf(
        line, sizeof line,
        "{\"t_ms\":%u,\"slot\":%d,\"transport\":\"%s\",\"ice_state\":\"%s\",\"ice_path\":\"%s\","
        "\"ice_nat\":\"%s\",\"turn\":%d,\"ice_local\":\"%s\",\"ice_remote\":\"%s\",\"running\":%d,"
        "\"sim_tick\":%u,\"frames_finished\":%u,\"delay\":%u,\"stall\":\"%s\",\"stall_ms\":%u,"
        "\"stall_max_ms\":%u,\"stall_streaks\":%u,\"consec_stalls\":%u,\"admit_ok\":%u,\"remote_lead\":%d,"
        "\"remote_wire\":%u,\"peer_rx_age_ms\":%llu,\"peer_gone\":%d,\"desync\":%d,\"desync_tick\":%u,"
        "\"state_busy\":%d,\"state_op\":%u,\"pkts_rx\":%u,\"input_sends\":%u}\n",
        t_ms, g_np.local_seat, psx_netplay_transport_name(), ice ? znet_ice_state_name(st.ice_state) : "idle",
        Esc(path, 80).text, np_diag_ice_nat(path, ice), strcmp(st.path_kind, "relay") == 0 ? 1 : 0,
        Esc(st.local_address, 100).text, Esc(st.remote_address, 100).text, st.running ? 1 : 0, st.sim_tick,
        finished, unsigned(st.input_delay), znet_admit_stall_name(st.admit_status), st.current_stall_ms,
        st.longest_stall_ms, st.stall_episodes, st.consecutive_stalls, st.admitted_ticks, st.remote_lead,
        st.highest_remote_tip, (unsigned long long)st.ms_since_last_recv, st.bye_received ? 1 : 0,
        st.desync ? 1 : 0, st.desync_tick, st.state_busy ? 1 : 0, unsigned(st.transfer_operation),
        st.datagrams_accepted, st.bundles_sent);
    write_line(line, n < int(sizeof line) ? n : int(sizeof line) - 1);
}

}  // namespace

extern "C" {

// Always terminates out when cap is not 0, and treats a null in as empty. Control bytes are left
// out, not escaped.
void np_diag_json_escape(char *out, size_t cap, const char *in) {
    if (!out || !cap) return;
    size_t o = 0;
    for (const char *p = in ? in : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20) continue;
        const bool esc = c == '"' || c == '\\';
        // Room for the terminator is kept, and an escape pair is never split: for a"b, cap 4
        // yields a\" while cap 3 yields just a.
        if (o + (esc ? 2 : 1) >= cap) break;
        if (esc) out[o++] = '\\';
        out[o++] = char(c);
    }
    out[o] = '\0';
}

// Unset or empty means 500 ms. Otherwise the rate is held to 1..30 Hz: "4" gives 250 ms, "60"
// gives 33 ms, and "0" or text without a number gives 1000 ms.
uint32_t np_diag_interval_ms(const char *hz) {
    if (!hz || !hz[0]) return 500;
    unsigned long v = strtoul(hz, nullptr, 10);
    if (v == 0) v = 1;
    if (v > 30) v = 30;
    return uint32_t(1000 / v);
}

void np_diag_set_root(const char *root) {
    s_root = root ? root : "";
    // Must come before the reset below, which would otherwise overwrite the only pointer to the
    // open stream.
    close_file();
    s_df = DiagFile{};
    s_enabled = -1;
    s_interval = -1;
}

void np_diag_file_settings(int *on, uint32_t *ms) {
    const bool enabled = diag_enabled();
    const uint32_t interval = interval_ms();
    if (on) *on = enabled ? 1 : 0;
    if (ms) *ms = interval;
}

// write_line reads the limit for each line, so a change also applies to a file already open.
void np_diag_set_file_limit(uint64_t bytes) { s_limit = bytes ? bytes : kDefaultFileLimit; }

// cfg must not be null. If several relay flags are set, the first in this chain names the
// arrangement.
void np_diag_note_start(const PsxNetplayConfig *cfg, int seats) {
    const char *arch = cfg->host_relay_ice ? "ice_host_relay"
                       : cfg->server_relay ? "server_relay"
                       : cfg->host_relay   ? "host_relay"
                                           : "p2p";
    snprintf(s_arch.arch, sizeof s_arch.arch, "%s", arch);
    s_arch.max_players = seats;
    s_arch.player_count = cfg->player_count > 0 ? cfg->player_count : seats;
    s_arch.configured = true;
    // The new count is what makes the next tick start a new file with its own summary.
    ++s_arch.session_counter;
}

void np_diag_note_shutdown(void) { close_file(); }

int psx_netplay_diag_snapshot(char *arch, size_t n, int *max_players, int *players) {
    if (arch && n) snprintf(arch, n, "%s", s_arch.arch);
    if (max_players) *max_players = s_arch.max_players;
    if (players) *players = s_arch.player_count;
    return s_arch.configured ? 1 : 0;
}

void psx_netplay_diag_tick(void) {
    if (!diag_enabled() || !psx_netplay_active()) return;
    // The pump calls this often: a written summary and a young last write
    // end here before the statistics are gathered.
    const uint64_t now = np_now_ms();
    // At a 500 ms interval and a last write at 10000, a call at 10499 stops here and one at 10500
    // goes on.
    if (s_df.summary_written && s_df.have_write && now - s_df.last_write_ms < interval_ms()) return;
    ZNetSessionStats st{};
    znet_session_get_stats(g_np.session, &st);
    const bool ice = g_np.ice || g_np.adopted;
    // Holds the first summary back until ICE reaches state 3, 4 or 5 or names a usable path, so
    // that it does not record an undecided one. No write time is set here, so the next call checks
    // again.
    if (ice && !s_df.summary_written && st.ice_state != 5 && st.ice_state != 3 && st.ice_state != 4 &&
        (!st.path_kind[0] || strcmp(st.path_kind, "pending") == 0 || strcmp(st.path_kind, "unknown") == 0))
        return;
    s_df.last_write_ms = now;
    s_df.have_write = true;
    // The parent directory has to come first. Results are ignored because the directories usually
    // exist already; a real failure shows up when the file is opened.
    if (!s_df.mkdir_done) {
        mkdir(path_of("saves").c_str(), 0755);
        mkdir(path_of("saves/netplay").c_str(), 0700);
        s_df.mkdir_done = true;
    }
    if (s_df.file && s_df.file_session != s_arch.session_counter) close_file();
    if (!s_df.file) {
        const std::string path = path_of("saves/netplay/net_diag.jsonl");
        s_df.file = open_file(path);
        if (!s_df.file) return;
        s_df.file_session = s_arch.session_counter;
        // The file was just emptied, so it needs its own summary and a size count from zero.
        s_df.summary_written = false;
        s_df.bytes = 0;
        s_df.limit_noted = false;
        fprintf(stderr, "psx_netplay: diag writing %s (PSX_NET_DIAG_HZ interval %ums)\n", path.c_str(),
                interval_ms());
    }
    // The logged time wraps after 2^32 ms, about 49.7 days; the interval check above works on the
    // 64-bit value.
    const uint32_t t_ms = uint32_t(now);
    if (!s_df.summary_written) {
        write_summary(t_ms, st, ice);
        s_df.summary_written = true;
    }
    write_tick(t_ms, st, ice);
}

}  // extern "C"
