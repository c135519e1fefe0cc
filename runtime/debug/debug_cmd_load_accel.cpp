// Debug commands of the load accelerator: "data_shards" switches data-shard
// memoisation on or off and answers with its statistics.

#include <cstdio>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "native/data_shards.h"

namespace {

void cmd_data_shards(int id, const char *line) {
    const int enable = json_get_int(line, "enable", -1);
    if (enable == 0 || enable == 1) ds_set_enabled(enable);
    char stats[1024];
    ds_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

}  // namespace

const DebugCommand debug_cmds_load_accel[] = {
    {"data_shards", cmd_data_shards},
    {nullptr, nullptr},
};
