// Debug commands of the load accelerators: data-shard memoisation, the
// vsync-wait shortcut, the warm CD route, turbo loading frames with their
// audio sink, and the history of loading transitions. Each switch takes 0 or
// 1 and answers with the accelerator's statistics.

#include <cstdio>

#include "core/fntrace.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server.h"
#include "devices/audio_ring.h"
#include "disc/cdrom.h"
#include "gpu/present/present_ring.h"
#include "gpu/present/present_settings.h"
#include "native/data_shards.h"
#include "native/vsync_query_hle.h"

namespace {

// The switch handlers read an optional integer from the request line, with -1 as the result for a
// missing key, and pass it on when it is 0 or 1. They then build the reply from state read after
// that step, so the same command without its argument serves as a plain query. The transition
// handler changes nothing and copies the newest entries of a history into one JSON array. The
// table at the end ties the command names to the handlers.
void cmd_data_shards(int id, const char *line) {
    const int enable = json_get_int(line, "enable", -1);
    if (enable == 0 || enable == 1) ds_set_enabled(enable);
    char stats[1024];
    ds_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

bool is_switch(int v) { return v == 0 || v == 1; }

// The three switches are tested independently, so one request may set any subset of them and leave
// the others as they were.
void cmd_vsync_query_hle(int id, const char *line) {
    const int enable = json_get_int(line, "enable", -1);
    const int horizon = json_get_int(line, "horizon", -1);
    const int extra = json_get_int(line, "extra", -1);
    if (is_switch(enable)) psx_vsync_query_hle_set_enabled(enable);
    if (is_switch(horizon)) psx_vsync_query_hle_set_horizon_enabled(horizon);
    if (is_switch(extra)) psx_vsync_query_hle_set_extra_horizon_enabled(extra);
    char stats[512];
    // An empty string is put in place first, so the %s below has a terminated text even if the
    // writer stores nothing.
    stats[0] = '\0';
    psx_vsync_query_hle_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void cmd_warm_cd_route(int id, const char *line) {
    const int enable = json_get_int(line, "enable", -1);
    if (is_switch(enable)) cdrom_warm_route_set_enabled(enable);
    char stats[512];
    stats[0] = '\0';
    cdrom_warm_route_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void cmd_load_transitions(int id, const char *line) {
    int count = json_get_int(line, "count", 128);
    // A count of zero or less becomes 1, and a larger one is cut to the history's size, which is
    // also what the block below is sized for.
    if (count <= 0) count = 1;
    if (count > int(kLoadTransitionSize)) count = int(kLoadTransitionSize);
    const uint64_t total = load_transition_total();
    // The block allows 160 bytes for an entry and 256 for the head and tail. Being static, it
    // stays off the stack but is shared between calls, so this handler must not run twice at once.
    static char block[kLoadTransitionSize * 160 + 256];
    DebugReplyText out;
    out.use(block, sizeof block);
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, (unsigned long long)total);
    bool first = true;
    // Starts count entries before the end: with total 1000 and count 128 it walks 872 to 999. With
    // total 50 it starts at 0, because the unsigned subtraction would wrap.
    for (uint64_t seq = total > uint64_t(count) ? total - uint64_t(count) : 0; seq < total; ++seq) {
        LoadTransitionEntry e{};
        // An entry that can't be fetched is left out. The comma therefore depends on first and not
        // on seq, or a skipped opening entry would leave a stray comma.
        if (!load_transition_get(seq, &e)) continue;
        out.appendf(
            "%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,"
            "\"load_run\":%u}",
            first ? "" : ",", (unsigned long long)seq, e.frame, e.ticks_ms, unsigned(e.cd_read),
            unsigned(e.loading), unsigned(e.turbo), unsigned(e.load_run));
        first = false;
    }
    out.append("]}");
    out.send();
}

void cmd_turbo_loads(int id, const char *line) {
    const int n = json_get_int(line, "n", -1);
    if (is_switch(n)) g_turbo_loads_enabled = n;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,"
        "\"turbo_frames\":%llu}",
        id, g_turbo_loads_enabled, cdrom_load_in_progress(), fntrace_is_game_started(),
        (unsigned long long)g_turbo_loads_frames);
}

void cmd_turbo_audio_sink(int id, const char *line) {
    const int n = json_get_int(line, "n", -1);
    if (is_switch(n)) g_turbo_audio_sink_enabled = n;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}", id,
        g_turbo_audio_sink_enabled, int(g_turbo_audio_sink_active),
        (unsigned long long)g_turbo_audio_sink_frames);
}

}  // namespace

// The null pair ends the table, so new commands go above it.
const DebugCommand debug_cmds_load_accel[] = {
    {"data_shards", cmd_data_shards},
    {"vsync_query_hle", cmd_vsync_query_hle},
    {"warm_cd_route", cmd_warm_cd_route},
    {"load_transitions", cmd_load_transitions},
    {"turbo_loads", cmd_turbo_loads},
    {"turbo_audio_sink", cmd_turbo_audio_sink},
    {nullptr, nullptr},
};
