// The widescreen family of debug commands: the draw census, switched on and
// off and dumped as CSV into the debug output folder.

#include <cstdlib>
#include <cstring>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "gpu/core/gpu_ws.h"

namespace {

// A frame number field: absent or not a number gives false.
bool frame_field(const char *line, const char *key, uint32_t *out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text) || !*text) return false;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (end == text || *end != '\0' || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

// {"cmd":"ws_census","action":"on"|"off"} switches recording;
// {"cmd":"ws_census","start":F,"end":L,"out":"name.csv"} writes frames
// F..L of the ring ("psx_census.csv" without "out").
void cmd_ws_census(int id, const char *line) {
    char action[16];
    if (json_get_str(line, "action", action, sizeof action) &&
        (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0)) {
        const int on = gpu_ws_census_set(action[1] == 'n');
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                              static_cast<unsigned long long>(gpu_ws_census_seq()));
        return;
    }
    uint32_t first = 0, last = 0;
    if (!frame_field(line, "start", &first) || !frame_field(line, "end", &last))
        return debug_reply_error(id, "missing start/end (or action on|off)");
    char path[256];
    if (!json_get_str(line, "out", path, sizeof path) || !*path) std::strcpy(path, "psx_census.csv");
    const uint32_t rows = gpu_ws_census_dump(first, last, path);
    if (rows == 0xFFFFFFFFu) return debug_reply_error(id, "census dump: cannot open file");
    char esc[600];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%u,\"path\":\"%s\",\"seq\":%llu}", id, rows, esc,
                          static_cast<unsigned long long>(gpu_ws_census_seq()));
}

}  // namespace

const DebugCommand debug_cmds_widescreen[] = {
    {"ws_census", cmd_ws_census},
    {nullptr, nullptr},
};
