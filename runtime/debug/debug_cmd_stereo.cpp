// The render-pass, stereo and OpenXR family of debug commands. This build
// has no OpenXR runtime and no stereo or pass image writers: the dump
// commands check their requests and prepare their folders inside the debug
// output folder, the refusal switch is kept here, and the OpenXR commands
// answer from a bridge record that stays at its initial state ("off", then
// "not_compiled" once an enable was asked for), refusing every enable.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_out_dir.h"
#include "debug/debug_server.h"

namespace {

// What the bridge holds without a runtime.
struct OpenxrBridge {
    const char *stage = "off";
    uint64_t hand_sequence = 0;
};
OpenxrBridge s_xr;

int s_pass_refuse = 0;

// The folder of a dump request: required, relative and inside the output
// folder, created there. Returns false after answering the error.
bool dump_folder(int id, const char *line, char *path, size_t size) {
    if (!json_get_str(line, "path", path, size) || !*path) {
        debug_reply_error(id, "missing path");
        return false;
    }
    if (!debug_out_mkdir(path)) {
        debug_reply_error(id, "path must be a folder inside the debug output folder");
        return false;
    }
    return true;
}

void cmd_render_pass_dump(int id, const char *line) {
    char path[400];
    const int count = json_get_int(line, "count", 1);
    if (count <= 0) {
        // An empty request path or a count of 0 disarms; nothing is created.
        if (!json_get_str(line, "path", path, sizeof path) || !*path) return debug_reply_error(id, "missing path");
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
        return;
    }
    if (!dump_folder(id, line, path, sizeof path)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void cmd_render_pass_refuse(int id, const char *line) {
    s_pass_refuse = json_get_int(line, "on", 1) != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":0}", id, s_pass_refuse);
}

void cmd_stereo_dump(int id, const char *line) {
    char path[400];
    if (!json_get_str(line, "path", path, sizeof path) || !*path) return debug_reply_error(id, "missing path");
    const int count = json_get_int(line, "count", 1);
    if (count < 1 || count > 100) return debug_reply_error(id, "count must be 1..100");
    if (!dump_folder(id, line, path, sizeof path)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void send_openxr_stats(int id) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"compiled\":0,\"enabled\":0,\"initialized\":0,\"running\":0,\"state\":0,"
        "\"tracking\":0,\"frame_open\":0,\"result\":0,\"stage\":\"%s\",\"runtime\":\"\",\"last_failure\":\"\","
        "\"last_failure_result\":0,\"view_flags\":0,\"waits\":0,\"submitted\":0,\"empty\":0,\"failures\":0,"
        "\"session_generation\":0,\"submitted_session_generation\":0,\"predicted_time\":0,\"ipd_m\":0.000000,"
        "\"origin_up_dot\":0.000000,\"origin_inversion_streak\":0,\"origin_ambiguous\":0,"
        "\"units_per_meter\":0.000000,\"gl_version\":0,\"min_gl_version\":0,\"max_gl_version\":0,"
        "\"swapchain_format\":0,\"submitted_layer\":0,\"quad_submitted\":0,\"submitted_source\":0,"
        "\"native_submitted\":0,\"submitted_native_frame\":0,\"quad_distance_m\":0.000000,"
        "\"quad_width_m\":0.000000,\"quad_height_m\":0.000000,\"losses\":0,\"submitted_surfaces\":0,"
        "\"surface_uploads\":0,\"surface_failures\":0}",
        id, s_xr.stage);
}

void cmd_openxr_stats(int id, const char *) { send_openxr_stats(id); }

// Two eyes at the origin with an identity pose; the reply is four lines
// that read together as one object.
void cmd_openxr_views(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"predicted_time\":0,\"submitted_pair_id\":0,\"submitted_guest_cycle\":0,"
        "\"submitted_predicted_time\":0,\"eyes\":[",
        id);
    for (int eye = 0; eye < 2; ++eye)
        debug_server_send_fmt(
            "%s{\"eye\":%d,\"position_m\":[0.000000,0.000000,0.000000],"
            "\"orientation_xyzw\":[0.000000,0.000000,0.000000,1.000000],"
            "\"fov_lrud\":[0.000000,0.000000,0.000000,0.000000],\"rotation_q12\":[4096,0,0,0,4096,0,0,0,4096],"
            "\"translation\":[0,0,0],\"projection_q16\":[0,0,0,0]}",
            eye ? "," : "", eye);
    debug_server_send_line("]}");
}

void cmd_openxr_input(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sequence\":0,\"synthetic\":0,\"focused\":0,\"active\":[0,0],"
        "\"stick\":[[0.000000,0.000000],[0.000000,0.000000]],\"trigger\":[0.000000,0.000000],"
        "\"squeeze\":[0.000000,0.000000],\"trigger_active\":[0,0],\"squeeze_active\":[0,0],\"buttons\":[0,0],"
        "\"buttons_active\":[0,0],\"p1_source\":0}",
        id);
}

void cmd_openxr_hands(int id, const char *) {
    char buf[4096];
    int len = std::snprintf(
        buf, sizeof buf,
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":0,\"focused\":0,\"origin_valid\":0,"
        "\"predicted_time\":0,\"age_ms\":0,\"origin_position_m\":[0.000000000,0.000000000,0.000000000],"
        "\"origin_orientation_xyzw\":[0.000000000,0.000000000,0.000000000,0.000000000],\"pose\":[",
        id, (unsigned long long)s_xr.hand_sequence);
    for (int hand = 0; hand < 2; ++hand) {
        len += std::snprintf(buf + len, sizeof buf - size_t(len), "%s[", hand ? "," : "");
        for (int p = 0; p < 2; ++p)
            len += std::snprintf(buf + len, sizeof buf - size_t(len),
                                 "%s{\"active\":0,\"flags\":0,\"position_m\":[0.000000000,0.000000000,0.000000000],"
                                 "\"orientation_xyzw\":[0.000000000,0.000000000,0.000000000,0.000000000]}",
                                 p ? "," : "");
        len += std::snprintf(buf + len, sizeof buf - size_t(len), "]");
    }
    std::snprintf(buf + len, sizeof buf - size_t(len), "]}");
    debug_server_send_line(buf);
}

void cmd_openxr_control(int id, const char *line) {
    // A recenter clears the hand snapshot and moves its sequence on, even
    // when the enable that comes with it is refused.
    if (json_get_int(line, "recenter", 0) != 0) s_xr.hand_sequence += 1;
    const int enable = json_get_int(line, "enable", -1);
    if (enable >= 0) {
        s_xr.stage = "not_compiled";
        if (enable != 0) return debug_reply_error(id, "OpenXR enable refused (not compiled or rendering)");
    }
    send_openxr_stats(id);
}

}  // namespace

const DebugCommand debug_cmds_stereo[] = {
    {"render_pass_dump", cmd_render_pass_dump},
    {"render_pass_refuse", cmd_render_pass_refuse},
    {"stereo_dump", cmd_stereo_dump},
    {"openxr_stats", cmd_openxr_stats},
    {"openxr_views", cmd_openxr_views},
    {"openxr_input", cmd_openxr_input},
    {"openxr_hands", cmd_openxr_hands},
    {"openxr_control", cmd_openxr_control},
    {nullptr, nullptr},
};
