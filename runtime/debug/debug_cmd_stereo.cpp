// The render-pass, stereo and OpenXR family of debug commands. This build
// has no OpenXR runtime, runs no render passes and renders no stereo pairs:
// the statistics read as nothing done, the dump
// commands check their requests and prepare their folders inside the debug
// output folder, the refusal switch is kept here, and the OpenXR commands
// answer from a bridge record that stays at its initial state ("off", then
// "not_compiled" once an enable was asked for), refusing every enable.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/dirty_ram_dispatch.h"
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

// The render-pass core of this build runs no passes, so every counter,
// timing and admission figure reads 0 and no failure is recorded; the
// dirty-RAM span failure comes from the interpreter.
void cmd_render_pass_stats(int id, const char *) {
    DirtyRamSpanFailure f{};
    dirty_ram_span_last_failure(&f);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"plans\":0,\"planned\":0,\"wanted\":0,\"refused\":0,\"passes\":0,"
        "\"aborted\":0,\"discarded\":0,\"watchdog\":0,\"vram_leaks\":0,\"nesting_repairs\":0,"
        "\"device_reads\":0,\"last_device_read\":\"0x00000000\",\"last_device_read_width\":0,"
        "\"verify_checks\":0,\"verify_mismatch\":0,"
        "\"dropped\":{\"spu\":0,\"cd\":0,\"timer\":0,\"dma\":0,\"gpu\":0,\"other\":0},"
        "\"last_pass_ms\":0.000,\"avg_pass_ms\":0.000,\"avg_begin_ms\":0.000,\"avg_guest_ms\":0.000,"
        "\"avg_end_ms\":0.000,\"avg_restore_ms\":0.000,\"guest_cycles_last\":0,\"disabled\":0,"
        "\"promotions\":0,\"pass_presents\":0,\"blended_presents\":0,\"expired\":0,\"late_presents\":0,"
        "\"unmatched_flips\":0,\"early_presents\":0,\"cost_us\":0,\"cost_rewarms\":0,\"frame_images\":0,"
        "\"journaled\":0,\"image_textures\":0,\"image_bytes\":0,\"status\":0,\"backups_reused\":0,"
        "\"pass_attempts\":0,\"argument_refused\":0,\"status_refused\":0,\"begin_refused\":0,"
        "\"checkpoint_refused\":0,\"spans\":0,\"span_failures\":0,\"local_views\":0,\"local_attempts\":0,"
        "\"local_status\":0,\"admission\":{\"plans\":0,\"frame\":0,\"zero_credit_refusals\":0,"
        "\"idle_ms\":0.000,\"present_ms\":0.000,\"prior_pass_ms\":0.000,\"present_reserve_ms\":0.000,"
        "\"spare_ms\":0.000,\"frame_ms\":0.000,\"cost_ms\":0.000,\"budget_ms\":0.000,\"wanted\":0,"
        "\"planned\":0},\"last_failure\":null,\"last_abort_detail\":\"\","
        "\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\",\"stop\":\"0x%08X\","
        "\"ra\":\"0x%08X\",\"after\":\"0x%08X\",\"insns\":%llu}}",
        id, f.reason, f.pc, f.lo, f.hi, f.ra, f.opcode, (unsigned long long)f.insns);
}

// No stereo pair renderer exists in this build: nothing was attempted,
// published or captured.
void cmd_stereo_stats(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"attempts\":0,\"pairs\":0,\"refused\":0,\"failed\":0,\"shed\":0,"
        "\"status\":0,\"last_pair_id\":0,\"last_guest_cycle\":0,\"eye_cycles\":[0,0],"
        "\"eye_hashes\":[\"0000000000000000\",\"0000000000000000\"],\"eye_view\":[[0,0,0],[0,0,0]],"
        "\"last_eye\":0,\"last_failure\":\"\",\"last_failed_attempt\":0,\"last_failed_eye\":0,"
        "\"last_failed_reason\":\"\",\"retained_pair_id\":0,\"shedding\":0,\"shed_streak\":0,"
        "\"shed_streak_ms\":0,\"shed_streak_max\":0,\"stale_frames\":0,\"budget_resets\":0,"
        "\"budget_ms\":0.000,\"budget_source\":0,\"checkpoint_saves\":0,\"checkpoint_reuses\":0,"
        "\"checkpoint_ram_bytes\":0,\"last_pair_age_ms\":0,\"last_pair_ms\":0.000,\"avg_pair_ms\":0.000,"
        "\"published\":{\"valid\":0,\"pair_id\":0,\"guest_cycle\":0,\"width\":0,\"height\":0,"
        "\"staged_mask\":0,\"mode\":0,\"presents\":0},\"captures\":[]}",
        id);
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
    {"render_pass_stats", cmd_render_pass_stats},
    {"stereo_stats", cmd_stereo_stats},
    {"stereo_dump", cmd_stereo_dump},
    {"openxr_stats", cmd_openxr_stats},
    {"openxr_views", cmd_openxr_views},
    {"openxr_input", cmd_openxr_input},
    {"openxr_hands", cmd_openxr_hands},
    {"openxr_control", cmd_openxr_control},
    {nullptr, nullptr},
};
