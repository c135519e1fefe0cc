// The render-pass, stereo and OpenXR family of debug commands. The
// render-pass commands answer from their owners: the transaction core's
// statistics, the OpenGL renderer's pass counters, diagnostics and
// admission record, its dump arming and its forced refusal. The stereo
// commands answer from the pair driver and the renderer's pair slots, and
// arm the renderer's pair dumps into a folder inside the debug output
// folder; the OpenXR commands answer from the bridge, which has no runtime
// ("not_compiled" once an enable was asked for) and refuses every enable.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/dirty_ram_dispatch.h"
#include "debug/debug_commands.h"
#include "debug/debug_host_services.h"
#include "debug/debug_json.h"
#include "debug/debug_out_dir.h"
#include "debug/debug_server.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/present/gl_render_pass_plan.h"
#include "gpu/present/openxr_mod.h"
#include "gpu/present/render_transaction.h"
#include "gpu/present/stereo_pair.h"

namespace {

// The folder of a dump request: required, relative and inside the output
// folder, created there. Returns false after answering the error.
bool dump_folder(int id, const char *line, char *path, size_t size) {
    // The path is read into the caller's buffer, which the caller then hands to the renderer, so
    // both use the same text. An absent path and an empty one get the same answer.
    if (!json_get_str(line, "path", path, size) || !*path) {
        debug_reply_error(id, "missing path");
        return false;
    }
    // Creating the folder is also the check: a path that the output folder's rules refuse is not
    // created and ends the command here.
    if (!debug_out_mkdir(path)) {
        debug_reply_error(id, "path must be a folder inside the debug output folder");
        return false;
    }
    return true;
}

// An empty path or a count of 0 or less disarms the renderer's dump and
// creates nothing. Otherwise the folder must be a plain relative folder,
// created inside the debug output folder before the renderer is armed to
// write the next count generations there; a refused request leaves the
// dump disarmed.
void cmd_render_pass_dump(int id, const char *line) {
    char path[400];
    if (!json_get_str(line, "path", path, sizeof path) || !*path) {
        // The dump is disarmed before the error is sent, so a request without a path still works
        // as a stop command although the reply is an error.
        gl_renderer_pass_dump_arm("", 0);
        return debug_reply_error(id, "missing path");
    }
    // A missing count asks for one generation.
    const int count = json_get_int(line, "count", 1);
    if (count <= 0) {
        // Stopping by count is a success, unlike stopping by an empty path, and the reply echoes
        // the count as it was given, for example -3.
        gl_renderer_pass_dump_arm(path, 0);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
        return;
    }
    // The renderer writes relative to the working folder, so it has to be
    // the folder the dump folder was made in.
    if (!debug_out_is_working_folder()) {
        // An earlier request may still be armed, so each refusal from here on has to disarm
        // explicitly before returning.
        gl_renderer_pass_dump_arm("", 0);
        return debug_reply_error(id, "working folder is not the debug output folder");
    }
    // Reads the path from the request again into the same buffer and sends its own error, so this
    // branch must not reply a second time.
    if (!dump_folder(id, line, path, sizeof path)) {
        gl_renderer_pass_dump_arm("", 0);
        return;
    }
    // The renderer has the last word on the path; success is reported only after it has accepted
    // both path and count.
    if (!gl_renderer_pass_dump_arm(path, count))
        return debug_reply_error(id, "path must be a folder inside the debug output folder");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void cmd_render_pass_refuse(int id, const char *line) {
    // A missing "on" means refuse. The reply carries the state that the renderer returns, not the
    // one asked for. The call is a statement of its own so that the status below is read after the
    // change; within one argument list the order would be unspecified.
    const int on = gl_renderer_pass_force_refuse(json_get_int(line, "on", 1) != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%d}", id, on,
                          psx_mod_render_pass_status());
}

// The last failed attempt as an object, or null when none was recorded.
void last_failure_text(const RenderPassAttempt &a, char *out, size_t size) {
    if (!a.reason) {
        std::snprintf(out, size, "null");
        return;
    }
    char reason[128], gl_reason[128], gl_resource[128];
    json_escape_string(reason, sizeof reason, a.reason);
    // The inner texts may be null even when the attempt has a reason, and then read as empty
    // strings. All three are escaped because they are placed between quotes.
    json_escape_string(gl_reason, sizeof gl_reason, a.gl.reason ? a.gl.reason : "");
    json_escape_string(gl_resource, sizeof gl_resource, a.gl.resource ? a.gl.resource : "");
    const GlPassBeginDiag &g = a.gl;
    // Some keys differ from the field names: alpha_q16 prints phase and struct_size prints
    // request_size. Arguments follow the order of the keys, so a new member has to be added at the
    // same place in both lists.
    std::snprintf(out, size,
                  "{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,"
                  "\"alpha_q16\":%u,\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},"
                  "\"gl\":{\"reason\":\"%s\",\"resource\":\"%s\",\"status\":%u,\"active\":%d,\"open_gen\":%d,"
                  "\"generation\":%d,\"valid\":%d,\"promoted\":%d,\"hr_scale\":%d,\"out_scale\":%d,"
                  "\"source_path\":%d,\"wide\":%d,\"requested_w\":%d,\"requested_h\":%d,\"capture_w\":%d,"
                  "\"capture_h\":%d,\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d},"
                  "\"fbo_status\":%u,\"gl_error_before\":%u,\"gl_error\":%u}}",
                  reason, (unsigned long long)a.attempt, (unsigned long long)a.plan,
                  (unsigned long long)a.guest_cycle, a.status, a.phase, a.request_size, a.rect[0], a.rect[1],
                  a.rect[2], a.rect[3], gl_reason, gl_resource, g.status, g.active, g.open_gen, g.generation,
                  g.valid, g.promoted, g.hr_scale, g.out_scale, g.source_path, g.wide, g.requested_w,
                  g.requested_h, g.capture_w, g.capture_h, g.generation_rect[0], g.generation_rect[1],
                  g.generation_rect[2], g.generation_rect[3], g.fbo_status, g.gl_error_before, g.gl_error);
}

// Every figure comes from its owner: the transaction core's statistics,
// the OpenGL renderer's pass diagnostics, admission record and pass
// getters, the two statuses, and the interpreter's last dirty-RAM span
// failure.
void cmd_render_pass_stats(int id, const char *) {
    // The structures start zeroed, so a figure that its owner does not fill in reads 0. Each one
    // is fetched by a separate call, so the reply is a collection of snapshots rather than one
    // common moment.
    RenderPassStats st{};
    render_pass_get_stats(&st);
    GlPassDiag gd{};
    gl_renderer_pass_diag(&gd);
    GlPassPlanDiag pd{};
    gl_renderer_pass_plan_diag(&pd);
    uint64_t image_bytes = 0;
    // Returns the number of textures and writes their size through the pointer. It runs before the
    // reply is formatted because the order in which arguments are evaluated is unspecified, and
    // the size could otherwise be read too early.
    const uint32_t image_textures = gl_renderer_pass_image_textures(&image_bytes);
    const unsigned long long journaled = gl_renderer_pass_journaled();
    const unsigned long long backups_reused = gl_renderer_pass_backups_reused();
    const unsigned status = unsigned(psx_mod_render_pass_status());
    const unsigned local_status = unsigned(psx_mod_render_local_view_status());
    DirtyRamSpanFailure f{};
    dirty_ram_span_last_failure(&f);

    char failure[2048];
    // This text and the admission object are built first, as finished JSON values, and inserted
    // into the reply without quotes.
    last_failure_text(st.last_failure, failure, sizeof failure);
    char admission[768];
    std::snprintf(admission, sizeof admission,
                  "{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,"
                  "\"present_ms\":%.3f,\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,"
                  "\"frame_ms\":%.3f,\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u}",
                  (unsigned long long)pd.plans, (unsigned long long)pd.frame,
                  (unsigned long long)pd.zero_credit_refusals, pd.idle_ms, pd.present_ms, pd.prior_pass_ms,
                  pd.present_reserve_ms, pd.spare_ms, pd.frame_ms, pd.cost_ms, pd.budget_ms, pd.wanted,
                  pd.planned);
    char detail[1153];
    // The abort detail goes between quotes in the reply, so unlike the two objects above it is
    // escaped.
    json_escape_string(detail, sizeof detail, st.last_abort_detail);

    using ull = unsigned long long;
    // The format and the arguments are matched by position alone. The six dropped counters are
    // spu, cd, timer, dma, gpu and other for indexes 0 to 5. In span_fail, start and stop print
    // the lo and hi fields, and after prints the opcode field. A member added to one list without
    // the other shifts everything behind it.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,"
        "\"passes\":%llu,\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,"
        "\"nesting_repairs\":%llu,"
        "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,"
        "\"verify_checks\":%llu,\"verify_mismatch\":%llu,"
        "\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,\"other\":%llu},"
        "\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,"
        "\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,"
        "\"promotions\":%llu,\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,"
        "\"late_presents\":%llu,\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,"
        "\"cost_rewarms\":%llu,\"frame_images\":%llu,"
        "\"journaled\":%llu,\"image_textures\":%u,\"image_bytes\":%llu,\"status\":%u,\"backups_reused\":%llu,"
        "\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,\"begin_refused\":%llu,"
        "\"checkpoint_refused\":%llu,\"spans\":%llu,\"span_failures\":%llu,\"local_views\":%llu,"
        "\"local_attempts\":%llu,\"local_status\":%u,\"admission\":%s,\"last_failure\":%s,"
        "\"last_abort_detail\":\"%s\","
        "\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\",\"stop\":\"0x%08X\","
        "\"ra\":\"0x%08X\",\"after\":\"0x%08X\",\"insns\":%llu}}",
        id, (ull)st.plans, (ull)st.planned, (ull)st.wanted, (ull)st.refused, (ull)st.passes, (ull)st.aborted,
        (ull)st.discarded, (ull)st.watchdog, (ull)st.vram_leaks, (ull)st.nesting_repairs,
        (ull)st.device_reads, st.last_device_read, st.last_device_read_width, (ull)st.verify_checks,
        (ull)st.verify_mismatch, (ull)st.dropped[0], (ull)st.dropped[1], (ull)st.dropped[2],
        (ull)st.dropped[3], (ull)st.dropped[4], (ull)st.dropped[5], st.last_pass_ms, st.avg_pass_ms,
        st.avg_begin_ms, st.avg_guest_ms, st.avg_end_ms, st.avg_restore_ms, (ull)st.guest_cycles_last,
        int(st.disabled), (ull)gd.promotions, (ull)gd.pass_presents, (ull)gd.blended_presents,
        (ull)gd.expired, (ull)gd.late_presents, (ull)gd.unmatched_flips, (ull)gd.early_presents,
        (ull)gd.cost_us, (ull)gd.cost_rewarms, (ull)gd.frame_images, journaled, image_textures,
        (ull)image_bytes, status, backups_reused, (ull)st.pass_attempts, (ull)st.argument_refused,
        (ull)st.status_refused, (ull)st.begin_refused, (ull)st.checkpoint_refused, (ull)st.spans,
        (ull)st.span_failures, (ull)st.local_views, (ull)st.local_attempts, local_status, admission, failure,
        detail, f.reason, f.pc, f.lo, f.hi, f.ra, f.opcode, (ull)f.insns);
}

// The pair driver's statistics, the published slot and the capture
// records of dumped pairs.
void cmd_stereo_stats(int id, const char *) {
    RenderStereoStats st{};
    render_stereo_get_stats(&st);
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    // Room for 100 records, the same as the largest count cmd_stereo_dump accepts; the limit is
    // passed along with the array. Raising one calls for raising the other.
    StereoCaptureRecord recs[100];
    const uint32_t n = gl_renderer_stereo_capture_records(recs, 100);
    // The capture list first, in a fixed buffer: a record that does not fit
    // fails the command rather than cutting the list.
    static char captures[32768];
    size_t len = 0;
    captures[len++] = '[';
    for (uint32_t i = 0; i < n; ++i) {
        const StereoCaptureRecord &r = recs[i];
        // The return value is the length the record needs, even when it was cut, which is what the
        // test below relies on.
        const int w = std::snprintf(
            captures + len, sizeof captures - len,
            "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,"
            "\"right_eye\":1,\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
            i ? "," : "", (unsigned long long)r.pair_id, (unsigned long long)r.guest_cycle, r.width, r.height,
            r.view_offsets[0][0], r.view_offsets[0][1], r.view_offsets[0][2], r.view_offsets[1][0],
            r.view_offsets[1][1], r.view_offsets[1][2]);
        // Two bytes stay reserved for the closing bracket and the terminator. The text may reach a
        // length of 32765 at most: the bracket then goes to index 32765 and the terminator to
        // 32766. Nothing has been sent at this point, so the error is the only reply.
        if (w < 0 || len + size_t(w) >= sizeof captures - 2)
            return debug_reply_error(id, "capture metadata response overflow");
        // The length moves on only after the check, so the next record overwrites this one's
        // terminator.
        len += size_t(w);
    }
    captures[len++] = ']';
    captures[len] = '\0';
    using ull = unsigned long long;
    char body[4096];
    // The object is left open after the captures key; the list and the closing brace are joined on
    // below. The eye hashes are sent as hexadecimal strings because many JSON readers keep numbers
    // as doubles, which are exact only up to 2^53. Null failure texts become empty strings.
    std::snprintf(
        body, sizeof body,
        "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,"
        "\"shed\":%llu,\"status\":%d,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_cycles\":[%llu,%"
        "llu],"
        "\"eye_hashes\":[\"%016llx\",\"%016llx\"],\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],"
        "\"last_eye\":%d,\"last_failure\":\"%s\",\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,"
        "\"last_failed_reason\":\"%s\",\"retained_pair_id\":%llu,\"shedding\":%d,\"shed_streak\":%llu,"
        "\"shed_streak_ms\":%u,\"shed_streak_max\":%llu,\"stale_frames\":%llu,\"budget_resets\":%llu,"
        "\"budget_ms\":%.3f,\"budget_source\":%u,\"checkpoint_saves\":%llu,\"checkpoint_reuses\":%llu,"
        "\"checkpoint_ram_bytes\":%llu,\"last_pair_age_ms\":%llu,\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,"
        "\"published\":{\"valid\":%u,\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,"
        "\"staged_mask\":%u,\"mode\":%u,\"presents\":%llu},\"captures\":",
        id, (ull)st.attempts, (ull)st.pairs, (ull)st.refused, (ull)st.failed, (ull)st.shed,
        psx_mod_render_stereo_status(), (ull)st.last_pair_id, (ull)st.last_guest_cycle, (ull)st.eye_cycles[0],
        (ull)st.eye_cycles[1], (ull)st.eye_hashes[0], (ull)st.eye_hashes[1], st.eye_view[0][0],
        st.eye_view[0][1], st.eye_view[0][2], st.eye_view[1][0], st.eye_view[1][1], st.eye_view[1][2],
        st.last_eye, st.last_failure ? st.last_failure : "", (ull)st.last_failed_attempt, st.last_failed_eye,
        st.last_failed_reason ? st.last_failed_reason : "", (ull)st.retained_pair_id, st.shedding,
        (ull)st.shed_streak, st.shed_streak_ms, (ull)st.shed_streak_max, (ull)st.stale_frames,
        (ull)st.budget_resets, st.budget_ms, st.budget_source, (ull)st.checkpoint_saves,
        (ull)st.checkpoint_reuses, (ull)st.checkpoint_ram_bytes, (ull)st.last_pair_age_ms, st.last_pair_ms,
        st.avg_pair_ms, d.valid, (ull)d.pair_id, (ull)d.guest_cycle, d.width, d.height, d.staged_mask, d.mode,
        (ull)d.presents);
    // Joined as a string and sent as one finished line, so the capture list is not limited by the
    // size of body.
    debug_server_send_line((std::string(body) + captures + "}").c_str());
}

// Arms the renderer's dumps of the next count published pairs into a
// folder made inside the output folder, which must be the working folder
// (the renderer writes relative to it).
void cmd_stereo_dump(int id, const char *line) {
    char path[400];
    if (!json_get_str(line, "path", path, sizeof path) || !*path)
        return debug_reply_error(id, "missing path");
    const int count = json_get_int(line, "count", 1);
    // Unlike cmd_render_pass_dump, a count of 0 is an error here and does not disarm. A request
    // refused before the arm call leaves any earlier arming as it was.
    if (count < 1 || count > 100) return debug_reply_error(id, "count must be 1..100");
    // Tested before the folder is made, so a refusal for this reason leaves nothing behind on
    // disk.
    if (!debug_out_is_working_folder())
        return debug_reply_error(id, "working folder is not the debug output folder");
    if (!dump_folder(id, line, path, sizeof path)) return;
    // Arming comes last, once the folder exists. The path is the one that dump_folder has just
    // read and created.
    if (!gl_renderer_stereo_dump_arm(path, count))
        return debug_reply_error(id, "path must be a folder inside the debug output folder");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

// The common reply of cmd_openxr_stats and of a successful cmd_openxr_control, so both give the
// same members.
void send_openxr_stats(int id) {
    PsxOpenxrStats s;
    // The structure is not cleared beforehand, so every value below depends on this call having
    // filled it.
    psx_openxr_stats(&s);
    char runtime[260], failure[260];
    // The runtime name and the last failure are escaped for use between quotes, and a null failure
    // reads as an empty string. A null stage is printed as "off".
    json_escape_string(runtime, sizeof runtime, s.runtime);
    json_escape_string(failure, sizeof failure, s.last_failure ? s.last_failure : "");
    using ull = unsigned long long;
    // Counters are unsigned 64-bit, but the swapchain format is signed and needs %lld, and the two
    // result codes are signed as well. Floats are passed as doubles, which is what %f takes.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%"
        "u,"
        "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\",\"runtime\":\"%s\",\"last_"
        "failure\":"
        "\"%s\",\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%"
        "llu,"
        "\"failures\":%llu,\"session_generation\":%llu,\"submitted_session_generation\":%llu,"
        "\"predicted_time\":%llu,\"ipd_m\":%f,\"origin_up_dot\":%f,\"origin_inversion_streak\":%u,"
        "\"origin_ambiguous\":%u,\"units_per_meter\":%f,\"gl_version\":%llu,\"min_gl_version\":%llu,"
        "\"max_gl_version\":%llu,\"swapchain_format\":%lld,\"submitted_layer\":%u,\"quad_submitted\":%llu,"
        "\"submitted_source\":%u,\"native_submitted\":%llu,\"submitted_native_frame\":%llu,"
        "\"quad_distance_m\":%f,\"quad_width_m\":%f,\"quad_height_m\":%f,\"losses\":%llu,"
        "\"submitted_surfaces\":%u,\"surface_uploads\":%llu,\"surface_failures\":%llu}",
        id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result,
        s.stage ? s.stage : "off", runtime, failure, s.last_failure_result, (ull)s.view_flags, (ull)s.waits,
        (ull)s.submitted, (ull)s.empty, (ull)s.failures, (ull)s.session_generation,
        (ull)s.submitted_session_generation, (ull)s.predicted_time, double(s.ipd_m), double(s.origin_up_dot),
        s.origin_inversion_streak, s.origin_ambiguous, s.units_per_meter, (ull)s.gl_version,
        (ull)s.min_gl_version, (ull)s.max_gl_version, (long long)s.swapchain_format, s.submitted_layer,
        (ull)s.quad_submitted, s.submitted_source, (ull)s.native_submitted, (ull)s.submitted_native_frame,
        s.quad_distance_m, s.quad_width_m, s.quad_height_m, (ull)s.losses, s.submitted_surfaces,
        (ull)s.surface_uploads, (ull)s.surface_failures);
}

void cmd_openxr_stats(int id, const char *) { send_openxr_stats(id); }

// The two eyes as the bridge holds them; the reply is four lines that
// read together as one object.
void cmd_openxr_views(int id, const char *) {
    PsxOpenxrStats s;
    // One copy serves all four lines, so both eyes and the times in the first line come from the
    // same moment.
    psx_openxr_stats(&s);
    // Opens the object and the eyes array without closing them. A client has to go on reading:
    // this line, one line for each eye, then the closing line. An error reply is not possible
    // after this point.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,\"submitted_guest_cycle\":"
        "%llu,"
        "\"submitted_predicted_time\":%llu,\"eyes\":[",
        id, (unsigned long long)s.predicted_time, (unsigned long long)s.submitted_pair_id,
        (unsigned long long)s.submitted_guest_cycle, (unsigned long long)s.submitted_predicted_time);
    for (int eye = 0; eye < 2; ++eye) {
        const GteRenderPose &v = s.eye_view[eye];
        // An eye without a pose reads as the identity rotation.
        const bool posed = v.enabled != 0;
        int32_t r[9];
        // In a 3 by 3 matrix stored by rows, indexes 0, 4 and 8 are the diagonal, hence the test
        // on i % 4. The value 4096 is 1.0 in the 12-bit fixed point that the rotation_q12 key
        // names.
        for (int i = 0; i < 9; ++i) r[i] = posed ? v.rotation[i] : (i % 4 == 0 ? 4096 : 0);
        const float *p = s.eye_pose[eye].position, *q = s.eye_pose[eye].orientation, *f = s.eye_fov[eye];
        // For an eye without a pose the last quaternion component is sent as 1, which together
        // with zeros in the other three is the identity rotation. The remaining values are sent as
        // the bridge holds them, posed or not.
        debug_server_send_fmt(
            "%s{\"eye\":%d,\"position_m\":[%f,%f,%f],\"orientation_xyzw\":[%f,%f,%f,%f],"
            "\"fov_lrud\":[%f,%f,%f,%f],\"rotation_q12\":[%d,%d,%d,%d,%d,%d,%d,%d,%d],"
            "\"translation\":[%d,%d,%d],\"projection_q16\":[%d,%d,%d,%d]}",
            eye ? "," : "", eye, double(p[0]), double(p[1]), double(p[2]), double(q[0]), double(q[1]),
            double(q[2]), posed ? double(q[3]) : 1.0, double(f[0]), double(f[1]), double(f[2]), double(f[3]),
            r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], v.view_offset[0], v.view_offset[1],
            v.view_offset[2], v.focal_x, v.focal_y, v.screen_offset_x, v.screen_offset_y);
    }
    // Closes the array and the object opened by the first line.
    debug_server_send_line("]}");
}

void cmd_openxr_input(int id, const char *) {
    PsxOpenxrInput in{};
    psx_openxr_input_snapshot(&in);
    // Only the sequence is taken from the snapshot. The other input members are fixed zeros,
    // present so that the reply keeps its full shape for a client that reads them. p1_source comes
    // from the host services and tells whether a controller source is present for port 0.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":0,\"focused\":0,\"active\":[0,0],"
        "\"stick\":[[0.000000,0.000000],[0.000000,0.000000]],\"trigger\":[0.000000,0.000000],"
        "\"squeeze\":[0.000000,0.000000],\"trigger_active\":[0,0],\"squeeze_active\":[0,0],\"buttons\":[0,0],"
        "\"buttons_active\":[0,0],\"p1_source\":%d}",
        id, (unsigned long long)in.sequence, debug_host_services()->mod_controller_source_present(0) ? 1 : 0);
}

void cmd_openxr_hands(int id, const char *) {
    PsxOpenxrHands hands{};
    // Set before the call so that the callee is told how large the caller's structure is; clearing
    // the structure alone would leave it at 0.
    hands.size = sizeof hands;
    // The call can fail, and the reply is then an error instead of a set of zero poses.
    if (!psx_openxr_hands(&hands)) return debug_reply_error(id, "hand snapshot unavailable");
    char buf[4096];
    // The running length is the write position for each later piece. The opening and four poses of
    // about 140 characters each stay below 1000, well within 4096, so the remaining size does not
    // wrap; check this again before adding members.
    int len = std::snprintf(
        buf, sizeof buf,
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":0,\"focused\":0,\"origin_valid\":0,"
        "\"predicted_time\":0,\"age_ms\":0,\"origin_position_m\":[0.000000000,0.000000000,0.000000000],"
        "\"origin_orientation_xyzw\":[0.000000000,0.000000000,0.000000000,0.000000000],\"pose\":[",
        id, (unsigned long long)hands.sequence);
    // The pose array is indexed by hand first and then by pose, two of each. As in
    // cmd_openxr_input, only the sequence is live and the poses are fixed zeros that keep the
    // layout complete.
    for (int hand = 0; hand < 2; ++hand) {
        len += std::snprintf(buf + len, sizeof buf - size_t(len), "%s[", hand ? "," : "");
        for (int p = 0; p < 2; ++p)
            len += std::snprintf(
                buf + len, sizeof buf - size_t(len),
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
    if (json_get_int(line, "recenter", 0) != 0) psx_mod_openxr_recenter();
    // A missing or negative enable leaves the state alone, so the command can be used just to
    // recenter or to read the statistics.
    const int enable = json_get_int(line, "enable", -1);
    // The call is made for 0 as well as for positive values, but its result matters only for the
    // latter. With enable 0 the statistics follow whatever it returned; with enable 1 and a result
    // of 0 the client gets the error and no statistics.
    if (enable >= 0 && !psx_mod_openxr_enable(enable) && enable != 0)
        return debug_reply_error(id, "OpenXR enable refused (not compiled or rendering)");
    // Read after the changes above, so the reply shows the state they left.
    send_openxr_stats(id);
}

}  // namespace

// Maps the names clients send to the handlers above. The array carries no length, so the null pair
// is its end mark and has to stay last.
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
