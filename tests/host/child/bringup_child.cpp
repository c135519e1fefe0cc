// The program's entry with a report of what bring-up applied: runs the
// host's entry and, when the run ends, writes the device and host state that
// the game description and the settings set to the file named by
// TESSARY_BRINGUP_STATE, one "key=value" line each. The bring-up test links
// this program into a folder of its own, where it finds its settings.toml.

#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/bios_hle.h"
#include "core/core_debug_hooks.h"
#include "core/core_native_hooks.h"
#include "core/core_render_pass_hooks.h"
#include "core/core_session_hooks.h"
#include "core/cycle_scale.h"
#include "core/fntrace.h"
#include "core/idle_skip.h"
#include "core/interp_ws_sites.h"
#include "debug/debug_host_services.h"
#include "debug/device_trace.h"
#include "debug/frame_trace.h"
#include "debug/freeze_watchdog.h"
#include "debug/guest_cycle_profile.h"
#include "debug/host_span_ring.h"
#include "debug/io_trace_store.h"
#include "debug/parity_trace.h"
#include "debug/write_trace_store.h"
#include "devices/audio_ring.h"
#include "devices/device_hooks.h"
#include "devices/gte_hooks.h"
#include "devices/gte_precision.h"
#include "devices/gte_projection_state.h"
#include "devices/memcard.h"
#include "devices/pgxp.h"
#include "devices/sio.h"
#include "devices/spu_shadow.h"
#include "disc/cdrom.h"
#include "disc/cdrom_diagnostics.h"
#include "disc/disc_hooks.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_bg2d.h"
#include "gpu/core/gpu_ws_native_wide.h"
#include "gpu/core/gpu_ws_sites.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_ui.h"
#include "gpu/core/gpu_ws_view.h"
#include "gpu/core/render_pass_plan.h"
#include "gpu/gl/gl_hd_cache.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/render_thread.h"
#include "gpu/present/display_controls.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_gen_state.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/gl_render_pass_plan.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/render_transaction.h"
#include "gpu/present/stereo_pair.h"
#include "gpu/vulkan/vk_present.h"
#include "host/host_bezel.h"
#include "host/host_disc_tray.h"
#include "host/host_display_shot.h"
#include "host/host_fast_forward.h"
#include "host/host_globals.h"
#include "host/host_input_config.h"
#include "host/host_keymap.h"
#include "host/host_mod_services.h"
#include "host/host_netplay_admit.h"
#include "host/host_netplay_link.h"
#include "host/host_osd.h"
#include "host/host_pad_delivery.h"
#include "host/host_pause.h"
#include "host/host_rumble.h"
#include "host/host_session.h"
#include "host/host_video_look.h"
#include "host/psx_host_menu.h"
#include "host/psx_menu_host.h"
#include "host/rewind.h"
#include "mods/host_enhancements.h"
#include "mods/ironveil_plugins.h"
#include "mods/mod_disc.h"
#include "mods/mod_hooks.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_runtime_seams.h"
#include "mods/mod_texture_banks.h"
#include "native/autocompile.h"
#include "native/overlay_autocapture.h"
#include "native/overlay_capture.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_status.h"
#include "native/overlay_shadow.h"
#include "native/vsync_query_hle.h"
#include "netplay/lan_lobby.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_identity.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_selfcheck.h"
#include "platform/paths.h"
#include "program/launcher_game_info.h"
#include "program/launcher_handoff.h"
#include "psx_memory.h"
#include "psx_scheduler.h"
#include "text/text_xlate_detail.h"
#include "textures/hd_texture_config.h"

namespace {

// The pointer returned by getenv, kept without a copy, so the variable must not be changed or
// removed before the exit report opens the file. Null means no report was asked for, and then
// neither write_state is registered nor the watcher thread started.
const char* s_state_path;
// Guest address of the first of eight 32-bit words to append to the report as result0 to result7.
// Zero means that none were asked for, so address 0 itself can't be reported.
uint32_t s_result_addr;

// Wall time from the first compile request of autocapture to the first
// native overlay dispatch after it, watched every millisecond (counters read
// without locks: a late read only delays the stamp by a poll).
std::thread s_overlay_watch;
// Ends the watcher when no native dispatch ever comes. write_state sets it before the join, which
// would otherwise wait forever in such a run.
std::atomic<bool> s_overlay_watch_stop{false};
// Milliseconds measured by the watcher, or -1 while there is no measurement. Zero is a real
// result, because the cast to whole milliseconds cuts 0.6 ms down to 0, so tests for "not
// measured" must look for a negative value.
std::atomic<long long> s_trigger_to_native_ms{-1};
// Runs on its own thread in two phases: it waits for the first compile request and notes the time
// and the native dispatch count, then waits for that count to grow. It ends after one measurement
// or when write_state raises the stop flag, and touches no state of this file except the two
// atomics.
void overlay_watch() {
    using clock = std::chrono::steady_clock;
    // These three belong to the watcher alone and need no lock. The time and the count mean
    // something only once triggered is true.
    clock::time_point trigger{};
    bool triggered = false;
    uint64_t native_at_trigger = 0;
    while (!s_overlay_watch_stop.load() && s_trigger_to_native_ms.load() < 0) {
        uint32_t triggers = 0;
        overlay_autocapture_get_status(nullptr, &triggers, nullptr);
        OverlayDispatchCounters c;
        overlay_loader_dispatch_counters(&c);
        // The poll that first sees a request only takes the baseline, and a later poll can stamp
        // the time. If the count is 40 when the request is seen, native dispatches up to then
        // don't count, and the first poll that reads 41 or more ends the measurement. Comparing
        // with zero instead would be wrong in a run that had already dispatched native overlays
        // before the request.
        if (!triggered && triggers > 0) {
            triggered = true;
            trigger = clock::now();
            native_at_trigger = c.native;
        } else if (triggered && c.native > native_at_trigger) {
            // Storing a value of zero or more also ends the loop, since the loop condition tests
            // this same variable.
            s_trigger_to_native_ms.store(
                std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - trigger).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Exit handler that writes the whole report. It first stops the watcher, then reads each module's
// state through its globals or query functions and prints it as text. The modules have to be still
// readable at exit, after the host's entry has finished. Few calls here change anything: the pause
// push and the tracking switch further down do, and each is undone at once.
void write_state() {
    // Stop, then join, and both before the file is opened: the early return on a failed open must
    // not leave the thread running, because destroying a std::thread that is still joinable
    // terminates the process. After the join the measured time can no longer change.
    s_overlay_watch_stop.store(true);
    if (s_overlay_watch.joinable()) s_overlay_watch.join();
    // Mode "w" empties an existing file, so lines of an earlier run can't be mistaken for this
    // one's. If the file can't be opened, the run ends without a report and its exit code stays as
    // it was.
    std::FILE* f = std::fopen(s_state_path, "w");
    if (!f) return;
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    // Starts as an empty string, so the line below still has valid text to print if the call
    // writes nothing.
    char routes[512] = "";
    cdrom_warm_route_stats_json(routes, sizeof routes);
    std::fprintf(f, "cd.divisor=%d\ncd.instant_rate=%d\ncd.warm_routes=%s\n", cd.disc_speed_divisor,
                 cdrom_get_instant_rate(), routes);
    std::fprintf(f, "game.started=%d\n", fntrace_is_game_started());
    std::fprintf(f, "bios.call_hle=%d\nbios.boot_skip=%d\nscheduler.hle=%d\n", psx_bios_hle_enabled(),
                 psx_bios_hle_boot_skip_enabled(), psx_hle_scheduler_enabled());
    std::fprintf(f, "idle_skip=%d\ncycle_scale=%u\n", psx_idle_skip_is_enabled(),
                 psx_guest_cycle_scale_config());
    std::fprintf(f, "video.renderer=%d\nvideo.window_width=%d\nvideo.vsync=%d\nvideo.post_aa=%d\n",
                 g_video_renderer, g_video_win_w, g_video_vsync, g_video_post_aa);
    std::fprintf(f, "video.render_thread=%d\nvideo.present_thread=%d\nvideo.frame_generation=%d\n",
                 g_render_thread, g_present_thread, g_frame_generation);
    std::fprintf(f, "video.fmv_chroma=%d\n", gl_renderer_fmv_chroma_smoothing());
    // The configured global stands next to the renderer's own answer, for the method as well as
    // for the switch. A setting that was read but didn't reach the renderer shows up as two
    // different values.
    std::fprintf(f, "video.frame_generation_method=%d\nfg.enabled=%d\nfg.forced=%d\nfg.method=%d\n",
                 g_frame_generation_method, gl_renderer_frame_generation(), g_fg.force.load(),
                 gl_renderer_frame_generation_method());
    std::fprintf(f, "fg.max_unplaced=%g\nfg.rp_debug=%d\nfg.rp_noprev=%d\n", g_fg.max_unplaced.load(),
                 g_fg.rp_debug.load(), g_fg.rp_noprev.load());
    std::fprintf(f,
                 "video.fov_scale=%g\nvideo.fullscreen=%d\nvideo.aa=%d\nvideo.scale=%d\nvideo.ss_milli=%d\n",
                 g_fov_scale, g_fullscreen, g_video_aa, g_title_scale, g_video_ss_milli);
    std::fprintf(f, "video.ref_lines=%d\nvideo.match_max_lines=%d\nvideo.ss_disable_at_lines=%d\n",
                 g_video_ref_lines, g_video_match_max_lines, g_video_ss_disable_at_lines);
    std::fprintf(f, "gl.hd_cache_mib=%d\n", gl_detail::s_hd_gl_cache_mib);
    std::fprintf(f, "audio.device=%s\n", psx_audio_output_device());
    std::fprintf(f, "gl.pgxp_seam=%d\n", gl_renderer_pgxp_seam());
    std::fprintf(f, "gl.post_aa=%d\n", gl_renderer_post_aa());
    std::fprintf(f, "gl.bloom=%g\ngl.post_shader_loaded=%d\n", gl_renderer_get_bloom(),
                 gl_renderer_post_shader_loaded());
    GpuHdTextureDiag hd{};
    gpu_hd_textures_get_diag(&hd);
    std::fprintf(f, "hd.root=%s\nhd.format=%d\nhd.replacements=%d\n", hd.root, hd.format, hd.replacements);
    // The OpenGL present: its swaps, and the routes its events record (bit
    // per kind).
    unsigned kinds = 0;
    // Folds the recorded events into one mask: kinds 0 and 3 give 0x9, however often each
    // occurred. An index whose event can't be fetched is skipped, so the mask covers only the
    // events that could still be read. The shift needs kinds from 0 to 31, the width of the mask.
    for (uint64_t i = 0; i < gl_renderer_pres_total(); ++i) {
        GlPresentEvent pe{};
        if (!gl_renderer_pres_get(i, &pe)) continue;
        kinds |= 1u << pe.kind;
    }
    std::fprintf(f, "gl.present_swaps=%llu\ngl.present_kinds=0x%X\n",
                 (unsigned long long)gl_present_counters().swaps_total, kinds);
    RtStats rt{};
    rt_get_stats(&rt);
    std::fprintf(f, "gl.rt_frames=%llu\ngl.rt_records=%llu\n", (unsigned long long)rt.frames_produced,
                 (unsigned long long)rt.records);
    std::fprintf(f, "video.internal_res=%d\nvideo.dynres=%d\nvideo.aspect=%d:%d\n", g_video_internal_res,
                 g_video_dynres, g_video_aspect_num, g_video_aspect_den);
    std::fprintf(f,
                 "video.auto_skip_fmv=%d\nvideo.frame_interpolation=%d\nvideo.frame_interpolation_fps=%d\n",
                 g_auto_skip_fmv, g_frame_interpolation, g_frame_interpolation_fps);
    // Both start at zero so that the report has defined values if the query leaves them alone. The
    // null arguments are outputs that the report doesn't use.
    int interp_on = 0;
    double interp_target = 0;
    gl_renderer_interpolation_diag(&interp_on, nullptr, nullptr, nullptr, &interp_target, nullptr);
    std::fprintf(f, "gl.interp=%d\ngl.interp_target=%.1f\n", interp_on, interp_target);
    std::fprintf(f, "pads.offline=%d\nshortcut.kind=%d\nshortcut.button=%d\n", g_offline_pad_count,
                 g_title_direct_shortcut, g_title_direct_button);
    // Ports count from 0 in the code and from 1 in the report, so port 0 appears as pad1. The card
    // loop below numbers its slots the same way.
    for (int p = 0; p < 2; ++p)
        std::fprintf(f, "pad%d.connected=%d\npad%d.analog=%d\n", p + 1, sio_get_pad_connected(p), p + 1,
                     sio_get_pad_analog(p));
    std::fprintf(f, "input.deadzone=%d\ninput.anti_deadzone=%d\ninput.p1_deadzone=%d\ninput.p2_deadzone=%d\n",
                 controller_deadzone, controller_anti_deadzone, g_players[0].deadzone, g_players[1].deadzone);
    std::fprintf(f, "pads.late=%llu\n", static_cast<unsigned long long>(host_pads_late_deliveries()));
    std::fprintf(f, "sio.multitap_port=%d\nsio.multitap_analog=%d\nsio.legacy_cfg=%d\n",
                 sio_get_multitap_port(), sio_get_multitap_analog(), sio_get_legacy_cfg());
    std::fprintf(f, "xlate.lang=%s\n", text_xlate_detail::g_lang.c_str());
    // The query also returns two header bytes and the dirty flag, which aren't reported. A null
    // path is printed as an empty value, since passing null for %s is undefined.
    for (int slot = 0; slot < 2; ++slot) {
        const char* path = nullptr;
        uint8_t head[2] = {0, 0};
        int present = 0, dirty = 0;
        memcard_debug_info(slot, &path, head, &present, &dirty);
        std::fprintf(f, "card%d.present=%d\ncard%d.path=%s\n", slot + 1, present, slot + 1, path ? path : "");
    }
    // The hotkey map: every action's menu label.
    for (std::uint32_t a = 0; a < kHostKeymapActions; ++a) {
        char label[64];
        std::fprintf(f, "keymap.%s=%s\n", host_keymap_action_name(a),
                     host_keymap_label(a, label, sizeof label));
    }
    std::fprintf(f, "hk.pads=%d,%d,%d,%d\n", g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu,
                 g_hotkey_pad_fast_forward, g_hotkey_pad_fast_forward_toggle);
    std::fprintf(f, "ff.preference=%.1f\nff.multiplier=%.1f\nff.toggle_mode=%d\n", g_fast_forward_preference,
                 manual_fast_forward_multiplier(), g_fast_forward_toggle_mode ? 1 : 0);
    // A hook is checked by comparing its pointer with the function that should be installed,
    // without calling it. The same pattern recurs below for the mod, disc, render pass, netplay
    // and GTE hooks: a 1 means that the seam leads to exactly that function, and says nothing
    // about whether it was ever called.
    std::fprintf(f, "volume.hook=%s\n", g_device_hooks.host_volume_get == host_volume_get ? "host" : "other");
    std::fprintf(f, "mods.stage_timing=%d\n", TessaryV4::mod_runtime_seams().stage_begin != nullptr);
    // The first value is 1 only if the launcher holds the very object that the mod runtime hands
    // out. The second is read from the mod runtime's object, whichever provider the launcher
    // holds.
    std::fprintf(f, "mods.launcher_provider=%d\nmods.hide_hidden=%d\n",
                 g_lnch_mod_provider == TessaryV4::mod_runtime_launcher_provider(),
                 TessaryV4::mod_runtime_launcher_provider()->conceal_hidden);
    std::fprintf(f, "mods.entry_hooks=%d\nmods.vblanks=%llu\n",
                 g_core_mod_hooks.psx_mod_function_entry == psx_mod_function_entry,
                 static_cast<unsigned long long>(mod_runtime_vblank_count()));
    std::fprintf(f, "mods.disc_hooks=%d\n",
                 g_disc_hooks.mod_runtime_patch_disc_sector == mod_runtime_patch_disc_sector);
    std::fprintf(f, "mods.mounted_disc=%d\n", psx_mod_mounted_disc());
    {
        // Zeroed first so that the lines below print defined numbers if a query leaves an output
        // alone. The range is printed as low..high+arm, so 10, 20 and 5 become "10..20+5".
        int diag_on = 0;
        uint32_t diag_ms = 0, cd_lo = 0, cd_hi = 0, cd_arm = 0;
        np_diag_file_settings(&diag_on, &diag_ms);
        np_cd_bisect_range(&cd_lo, &cd_hi, &cd_arm);
        std::fprintf(f, "netdiag.file=%d\nnetdiag.interval_ms=%u\nnetdiag.cd_bisect=%u..%u+%u\n", diag_on,
                     diag_ms, cd_lo, cd_hi, cd_arm);
        std::fprintf(f, "netdiag.delay_sync=%d\nnetdiag.pad=%d\n", np_delay_sync_diag_enabled(),
                     np_pad_diag_enabled());
    }
    {
        SelfcheckStatus sc{};
        selfcheck_status(&sc);
        std::fprintf(f, "selfcheck.enabled=%d\nselfcheck.span=%u\nselfcheck.interval=%u\n",
                     psx_selfcheck_enabled(), sc.span, sc.interval);
        std::fprintf(f, "netmedia.kf=%d\nnetmedia.snap_interval=%u\n", netplay_media_kf_enabled(),
                     netplay_media_snap_interval());
    }
    // One flag for two hooks: it is 1 only when both lead to the expected functions, so a 0
    // doesn't tell which of them differs. The other joined comparisons in this report work the
    // same way.
    std::fprintf(f, "render_pass.hooks=%d\n",
                 g_core_render_pass_hooks.render_pass_mmio_read_allowed == render_pass_mmio_read_allowed &&
                     g_core_render_pass_hooks.render_pass_store_to == render_pass_store_to);
    {
        const StereoShedPolicy* shed = render_pass_stereo_shed_policy();
        std::fprintf(f,
                     "stereo_shed.enabled=%d\nstereo_shed.probe_ms=%.1f\nstereo_shed.max_streak=%u\n"
                     "stereo_shed.hysteresis=%.2f\n",
                     shed->enabled, shed->probe_ms, shed->max_streak, shed->hysteresis);
        std::fprintf(f, "stereo_shed.budget_ms=%.1f\n", render_stereo_env_budget_ms());
        std::fprintf(f, "stereo.baseline=%d\n", render_pass_stereo_baseline_enabled());
    }
    std::fprintf(f, "render_pass.watchdog=%llu\nrender_pass.budget=%d\nrender_pass.verify=%d\n",
                 (unsigned long long)render_pass_watchdog_limit(), gl_render_pass_budget_percent(),
                 render_pass_verification_enabled());
    // The service table is tested for null before its member is read, so a run without Vulkan
    // present services reports 0 instead of crashing.
    std::fprintf(f, "vk.present_services=%d\n",
                 vk_present_services() && vk_present_services()->osd_image == host_osd_image ? 1 : 0);
    std::fprintf(
        f, "mods.netplay_profile_services=%d\nmods.netplay_negotiation=%d\n",
        g_netplay_host_services.psx_mod_netplay_rollback_supported == psx_mod_netplay_rollback_supported &&
            g_netplay_host_services.psx_mod_netplay_state_digest == psx_mod_netplay_state_digest,
        TessaryV4::mod_runtime_netplay_content_negotiation() ? 1 : 0);
    std::fprintf(f, "mods.texture_packets=%d\n",
                 g_gpu_service_hooks.mod_texture_packet_bank == mod_texture_packet_bank &&
                     g_gpu_service_hooks.mod_texture_packet_precision == mod_texture_packet_precision);
    std::fprintf(f, "mods.builtin_setters=%d\nmods.builtins=%d\n",
                 mod_builtin_setters().set_load_acceleration == psx_mod_set_load_acceleration &&
                     mod_builtin_setters().set_disc_speed == psx_mod_set_disc_speed &&
                     mod_builtin_setters().set_bezel_artwork == psx_mod_set_bezel_artwork,
                 psx_builtin_plugins_registered());
    std::fprintf(f, "mods.aspect_setters=%d\nmods.ironveil=%d\n",
                 mod_builtin_setters().set_fixed_display_aspect == psx_mod_set_fixed_display_aspect &&
                     mod_builtin_setters().set_adaptive_display_aspect == psx_mod_set_adaptive_display_aspect,
                 psx_ironveil_plugins_registered());
    // Tries a pause to see whether the host accepts one at this point. It is popped only if the
    // push was accepted, which keeps pushes and pops balanced. The result is kept in a variable
    // because it is printed after the pop.
    const int pushed = psx_host_pause_push("report");
    if (pushed) psx_host_pause_pop();
    std::fprintf(f, "pause.push=%d\n", pushed);
    std::fprintf(f, "gte.fov=%d/%d\n", Tessary::GTE::s_h_scale_num, Tessary::GTE::s_h_scale_den);
    // A reference to the live hook table, not a copy. The tracking test further down depends on
    // this, because it expects to see a pointer change in the table after a call.
    const Tessary::GTE::GteHooks& gte = Tessary::GTE::g_gte_hooks;
    // Pairs the machine's own frame counter and last store address with what the GTE gets through
    // its hooks, so the two can be compared. A hook that isn't installed prints 0. The frame
    // counter is printed with 64 bits and the hook's answer with 32.
    std::fprintf(f, "frames=%llu\ngte.frame_count=%u\nlast_store_pc=0x%08X\ngte.last_store_pc=0x%08X\n",
                 static_cast<unsigned long long>(s_frame_count), gte.frame_count ? gte.frame_count() : 0u,
                 g_debug_last_store_pc, gte.last_store_pc ? gte.last_store_pc() : 0u);
    {
        int active = 0;
        overlay_loader_get_status(&active, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                  nullptr, nullptr);
        // Zeroed so that block0 reads 0x00000000 when the list is empty. There is room for four
        // addresses, but only the first is reported, next to the returned count.
        uint32_t block[4] = {};
        const int blocked = overlay_loader_native_block_list(block, 4);
        std::fprintf(f, "overlay.active=%d\noverlay.blocked=%d\noverlay.block0=0x%08X\n", active, blocked,
                     block[0]);
        OverlayDispatchCounters c;
        overlay_loader_dispatch_counters(&c);
        std::fprintf(f, "overlay.native=%llu\n", static_cast<unsigned long long>(c.native));
        std::fprintf(f, "overlay.diff=%d\noverlay.diff_addr=0x%08X\noverlay.capture_hooks=%d\n",
                     overlay_loader_get_diff_mode(), overlay_loader_get_diff_addr(),
                     g_device_hooks.overlay_capture_before_dma == overlay_capture_before_dma ? 1 : 0);
        uint32_t triggers = 0, backoff = 0;
        int capture_enabled = 0;
        overlay_autocapture_get_status(&capture_enabled, &triggers, nullptr);
        overlay_autocapture_get_futility(&backoff, nullptr);
        std::fprintf(f, "autocapture.enabled=%d\nautocapture.triggers=%u\nautocapture.backoff=%u\n",
                     capture_enabled, triggers, backoff);
        // The status text goes into the report whole, as the value of a single key. The time
        // beside it is final, since the watcher was joined at the top, and it is -1 if the watcher
        // wasn't started or saw no native dispatch after a request.
        char status[4096];
        autocompile_status_json(status, sizeof status);
        std::fprintf(f, "autocompile.status=%s\noverlay.trigger_to_native_ms=%lld\n", status,
                     s_trigger_to_native_ms.load());
    }
    const PsxNetplayConfig& net = host_netplay_config();
    std::fprintf(f,
                 "net.enabled=%d\nnet.slot=%d\nnet.seats=%d\nnet.delay=%d\nnet.mode=%d\nnet.transport=%d\n",
                 net.enabled, net.local_slot, net.seat_count, net.delay, net.mode, net.transport);
    std::fprintf(f, "net.session_id=%u\nnet.bind=%s\nnet.peer=%s\n", net.session_id, net.bind, net.peer);
    std::fprintf(f, "net.admit_stall_ms=%d\nnet.timing=%d\nnet.content_negotiation=%d\n",
                 netplay_admit_stall_ms(), netplay_admit_timing() != nullptr, g_netplay_content_negotiation);
    std::fprintf(f, "net.hc_silent=%d\n", net.hc_silent);
    std::fprintf(f, "net.spu_parts=%d\n", net.spu_parts);
    // The vertical-blank query shortcut as the game description armed it.
    char vsq[512];
    psx_vsync_query_hle_stats_json(vsq, sizeof vsq);
    // Picks one number out of the JSON text without a parser. The key is passed with its quotes
    // and colon, so it can't match the tail of a longer name, and atoi reads the digits right
    // after it: in {"horizon_any":3,"horizon_sites":2} the first key gives 3, with atoi stopping
    // at the comma. A missing key gives -1, which keeps it apart from a reported 0. The number has
    // to follow the colon directly, with at most white space between.
    auto vsq_field = [&](const char* key) {
        const char* p = std::strstr(vsq, key);
        return p ? std::atoi(p + std::strlen(key)) : -1;
    };
    std::fprintf(f, "vsq.horizon_any=%d\nvsq.horizon_sites=%d\n", vsq_field("\"horizon_any\":"),
                 vsq_field("\"horizon_sites\":"));
    // The native BIOS disc read routine is in the core's seam.
    std::fprintf(
        f, "native.bios_cd_read=%d\n",
        g_core_native_hooks.psx_bios_native_routine != kCoreNativeHookDefaults.psx_bios_native_routine);
    // The LAN room file lies beside the executable.
    std::fprintf(f, "lobby.room_file_beside_exe=%d\n",
                 std::filesystem::path(ae_np_lan_file()).parent_path() ==
                     std::filesystem::path(plat_executable_dir()));
    // Paths are compared by their parts as written, without asking the file system. The same file
    // spelled another way, for example through a "." or a link, would report 0.
    std::fprintf(f, "lobby.settings_beside_exe=%d\n",
                 std::filesystem::path(g_lnch_settings_path) ==
                     std::filesystem::path(plat_executable_dir()) / "settings.toml");
    std::fprintf(f, "lobby.address_echo=%s\n", np_address_echo().c_str());
    std::fprintf(f, "lobby.display_name=%s\n", psx_lobby_display_name());
    std::fprintf(f, "net.rb_hooks=%d\n",
                 g_core_netplay_hooks.psx_netplay_poll_snap == psx_netplay_poll_snap &&
                     g_core_netplay_hooks.psx_netplay_rb_recover_null_pc == psx_netplay_rb_recover_null_pc);
    // The self-check freezes overlay loading through the loader itself.
    std::fprintf(f, "net.rb_overlay_freeze=%d\n",
                 g_rb_host.overlay_loader_set_load_freeze == overlay_loader_set_load_freeze &&
                     g_rb_host.overlay_loader_load_frozen == overlay_loader_load_frozen);
    // The widescreen engine as the [widescreen] block left it, and the GTE's
    // hooks into it.
    std::fprintf(f, "ws.mode=%d\nws.anchor=0x%08X\nws.hud_sprt=%d\nws.full_2d=%d\nws.gte_game_mode=%d\n",
                 ws_mode_now(), ws_anchor_addr, ws_hud_sprt, ws_full_2d, ws_gte_game_mode_cfg);
    // precise_nclip prints the configured value only while the GTE's hook leads to the widescreen
    // engine, and -1 otherwise, so a setting without its hook can't pass for a working one. The
    // line is left open on purpose: the loop below appends the gate's values to it.
    std::fprintf(f, "ws.precise_nclip=%d\nws.guard=%d\nws.activation_guard=%d\nws.gate=0x%08X",
                 gte.precise_nclip_enabled == gpu_ws_precise_nclip_enabled ? ws_precise_nclip_cfg : -1,
                 ws_cull_guard_pixels, ws_activation_guard_pixels, ws_gameplay_state_addr);
    // Appends the values after the gate address, with a colon before the first and commas between
    // the rest: values 1, 2 and 5 give ":1,2,5". With no values the line ends after the address.
    // The newline comes with the next print, so nothing else may be written to the file before
    // that.
    for (int i = 0; i < ws_gameplay_state_value_count; ++i)
        std::fprintf(f, "%c%u", i ? ',' : ':', ws_gameplay_state_values[i]);
    // The projected-vertex note is attached: a mod's tracking switch fills
    // it (nothing tracks at bring-up, so it is switched off again).
    gpu_ws_set_gte_sxy_tracking(1);
    // Has to be read while tracking is on, before the next call switches it off again. The result
    // is kept for the ws.gte_hooks line.
    const bool sxy_note = gte.note_sxy == gpu_ws_note_gte_sxy;
    gpu_ws_set_gte_sxy_tracking(0);
    // The leading newline closes the ws.gate line left open above. Removing it would run
    // ws.game_mode into the gate's values.
    std::fprintf(f, "\nws.game_mode=%d\nws.gte_hooks=%d\n", ws_game_mode(),
                 gte.note_project == psx_ws_note_gte_project &&
                     gte.present_native_43 == gpu_ws_present_native_43 && sxy_note);
    std::fprintf(f, "ws.auto_ui_squash=%d\nws.auto_ui_in_place=%d\nws.auto_ui_proportional=%d\n",
                 ws_auto_ui_squash, ws_auto_ui_in_place, ws_auto_ui_proportional);
    std::fprintf(f, "ws.clear_reveal=%d\nws.native_wide=%d\n", ws_clear_reveal, g_ws_native_wide);
    // The backdrop question is asked for one fixed guest address, and the answer concerns that
    // address alone. The width site and screen x site lines below ask about fixed addresses of
    // their own in the same way.
    std::fprintf(f, "ws.backdrop_site=%d\nws.nw_backdrop=%d,%d,%d\nws.textured_edges=%d:%d\n",
                 gpu_ws_is_backdrop_site(0x80031000u), ws_nw_backdrop, ws_nw_flat_backdrop,
                 ws_nw_phase_backdrop, ws_nw_textured_edges, g_ws_tex_edge_pct);
    // Prints the number of call sites and only the first of them. With a count of 0 the address is
    // just what the first slot of the table holds.
    std::fprintf(f, "ws.dome_sites=%d:0x%08X\n", Tessary::GTE::s_ws_dome_call_sites_n,
                 Tessary::GTE::s_ws_dome_call_sites[0]);
    std::fprintf(f, "ws.bg2d=0x%08X:%d:%d:%d:%d\n", g_bg2d_ring_base, g_bg2d_ring_cols, g_bg2d_layer_count,
                 g_bg2d_layer_struct_stride, g_bg2d_packet_cap);
    std::fprintf(f, "ws.nw_hud=%d:0x%08X-0x%08X\n", ws_nw_hud_corners, ws_nw_left_hud_packet_lo,
                 ws_nw_left_hud_packet_hi);
    std::fprintf(f,
                 "ws.own_view=%d:%d\nws.local_native=%d\nws.local_width_site=%d\nws.local_gate=0x%08X:%d\n",
                 g_netplay_local_viewport, g_netplay_local_viewport_projection, ws_local_viewport_native,
                 gpu_ws_is_local_viewport_width_site(0x80012340u), ws_local_viewport_state_addr,
                 ws_local_viewport_state_value_count);
    std::fprintf(f, "ws.own_view_aspect=%d\n", g_netplay_local_viewport_aspect);
    // Precise geometry as session arming left it, and the GTE's entries into it.
    std::fprintf(f, "pgxp.enabled=%u\npgxp.cpu_mode=%d\npgxp.culling=%d\npgxp.tolerance=%g\n", pgxp_enabled(),
                 pgxp_cpu_mode(), pgxp_culling(), double(pgxp_tolerance()));
    std::fprintf(f, "pgxp.position_fallback=%d\npgxp.preserve_projection=%d\npgxp.gte_hooks=%d\n",
                 pgxp_position_fallback(), pgxp_preserve_projection(), gte.pgxp_op_end == pgxp_gte_op_end);
    std::fprintf(f, "pgxp.geometry_correction=%d\ngl.pgxp_depth=%d\ngl.pgxp_color_perspective=%d\n",
                 gte_geometry_correction_enabled(), gl_detail::s_pgxp_depth, gl_detail::s_pgxp_cpersp);
    std::fprintf(f, "gl.pgxp_depth_threshold=%g\n", double(gl_detail::s_pgxp_depth_threshold));
    std::fprintf(f, "ws.sites=%d\nws.sites_live=%d\nws.screen_x_site=%d\n", gpu_ws_sites_present(),
                 g_interp_ws_sites_live, gpu_ws_sites_engine()->is_cull_screen_x_site(0x80012000u));
    // The diagnostics armed from the environment, the guest cycle profile and
    // the freeze watchdog (joined by the shutdown before this report).
    std::fprintf(f, "parity.armed=%d\nparity.watches=%d\ndevtrace.armed=%d\ndevtrace.total=%llu\n",
                 parity_trace_is_armed(), parity_trace_watch_count(), device_trace_is_armed(),
                 static_cast<unsigned long long>(device_trace_total()));
    std::fprintf(f, "gcp.period=%u\ngcp.total=%llu\nwatchdog.running=%d\n", guest_cycle_profile_period(),
                 static_cast<unsigned long long>(guest_cycle_profile_total()), freeze_heartbeat_running());
    // The debug server's boot write-trace ranges taken from the environment.
    std::fprintf(f, "wtrace.env_ranges=%d\nwtrace.boot_ranges=%d\n", g_wtrace.env_ranges,
                 g_wtrace.boot_range_count);
    // The server's traces on the machine's seams: guest stores observed and
    // recorded, I/O register writes recorded.
    std::fprintf(f, "debug.stores_observed=%d\nwtrace.all_total=%llu\nmmio.write_total=%llu\n",
                 int(g_ram_store_observed), static_cast<unsigned long long>(g_wtrace.all_seq),
                 static_cast<unsigned long long>(g_mmio_trace.seq));
    // The frame trace as the environment configured it, and the present
    // path's frame stamps (one per vblank).
    std::fprintf(f, "frametrace.enabled=%d\nframetrace.capacity=%u\nframestamps=%llu\n",
                 psx_frame_trace_enabled(), psx_frame_trace_capacity(),
                 static_cast<unsigned long long>(host_frame_stamp_total()));
    // The CD-ROM flight recorder (trace entries, timing records) and the
    // host's disc tray reached from the debug server.
    std::fprintf(f, "cdtrace.total=%llu\ncdtiming.total=%llu\ndebug.tray=%d\n",
                 static_cast<unsigned long long>(cdrom_debug_get_trace(nullptr)),
                 static_cast<unsigned long long>(cdrom_timing_total()),
                 debug_host_services()->psx_disc_tray_cycle == psx_disc_tray_cycle);
    // The disc set the drive's roster holds and the runtime disc menu made for it.
    std::fprintf(f, "tray.discs=%d\nruntime_menu=%d\n", psx_disc_tray_disc_count(),
                 psx_runtime_menu_model() != nullptr);
    // The look, the renderer options and the threads as bring-up and the
    // environment left them.
    std::fprintf(f, "video.screen=%d\nvideo.scanlines=%d\nvideo.scanline_strength=%g\nvideo.texfilter=%d\n",
                 g_video_screen, g_video_scanlines, double(g_video_scanline_strength), g_video_texfilter);
    std::fprintf(f, "video.fmv_filter=%d\nspu.shadow=%d\n", g_video_fmv_filter, spu_shadow_enabled() ? 1 : 0);
    std::fprintf(f, "gl.dithering=%d\ngl.accurate_blending=%d\ngl.texture_lod=%d\ngl.aniso=%d\n",
                 gl_renderer_dithering(), gl_renderer_accurate_blending(), gl_renderer_texture_lod(),
                 gl_renderer_anisotropy());
    std::fprintf(f, "gl.texwin_batching=%d\nvideo.present_thread_slots=%d\nvideo.render_thread_frames=%d\n",
                 gl_renderer_get_texture_window_batching(), g_present_thread_slots, g_render_thread_frames);
    std::fprintf(
        f, "video.depth24_margin=%d\nvideo.dynres_min=%d\nvideo.smooth_60fps=%d\nvideo.gl_fbo_present=%d\n",
        g_video_depth24_trailing_margin, g_video_dynres_min, g_smooth_60fps, g_gl_fbo_present);
    std::fprintf(
        f, "fmv.no_xa=%d\nfmv.no_xa_hold=%d\nfmv.total_table=0x%08X\nfmv.movie_id=0x%08X\nfmv.end_total=%u\n",
        g_fmv_skip_no_xa, g_fmv_skip_no_xa_hold, g_fmv_skip_total_table, g_fmv_skip_movie_id,
        g_fmv_skip_end_total);
    // This is g_video_scale, while the video.scale line near the top prints g_title_scale. The two
    // are separate variables and can differ.
    std::fprintf(f, "video.applied_scale=%d\ngr.texture_filter=%d\n", g_video_scale, gr_texture_filter());
    std::fprintf(f, "ws.adaptive_view=%d\njogcon.ffb=%d\njogcon.invert=%d\n", g_ws_adaptive_view,
                 psx_jogcon_ffb_player_enabled(), psx_jogcon_ffb_inverted() ? 1 : 0);
    {
        // The query fills four values, of which the fmv one isn't reported.
        int on = 0, interval = 0, fmv = 0, depth = 0;
        psx_rewind_settings(&on, &interval, &fmv, &depth);
        std::fprintf(f, "rewind.enabled=%d\nrewind.interval=%d\nrewind.depth=%d\n", on, interval, depth);
    }
    // The result words are read straight from guest memory at exit, so they show what the guest
    // program left there last.
    const uint8_t* ram = memory_get_ram_ptr();
    // Without a RAM pointer or a result address the loop doesn't run, and the report simply has no
    // result lines.
    for (int i = 0; i < 8 && ram && s_result_addr; ++i) {
        uint32_t w;
        // The mask turns a guest address into an offset within 2 MiB: 0x80012340 becomes 0x12340,
        // and result2 is then read from 0x12348. The word's offset is added after the mask and
        // doesn't wrap, so the masked start must be at most 0x1FFFE0 for all eight words to lie
        // within that range. memcpy reads the bytes without any demand on alignment, in the host's
        // byte order.
        std::memcpy(&w, ram + ((s_result_addr & 0x1FFFFFu) + 4u * i), 4);
        std::fprintf(f, "result%d=0x%08X\n", i, w);
    }
    std::fclose(f);
}

// A menu of the player's own (as a plug-in provides one): each press of
// F12 asks the host for the next mod option change of
// TESSARY_BRINGUP_MOD_POSTS ("package|feature|option|value" steps joined
// by ';'), the way an in-game menu changes an option while the game runs.
struct ModPostMenu {
    // Null until the host attaches the menu. The pointer is kept, not the table behind it, so the
    // table has to live as long as events arrive.
    const PsxMenuHost* host = nullptr;
    // Package, feature, option and value of each change, in the order in which they will be
    // posted. Filled before the host starts and not altered afterwards.
    std::vector<std::array<std::string, 4>> steps;
    // Index of the step for the next key press. It only moves forward, so each step is posted at
    // most once in a run.
    std::size_t next = 0;
};
ModPostMenu s_mod_post_menu;

// Takes only the host table out of its arguments. Until this has run, key presses are accepted but
// post nothing and use up no step.
int mod_post_attach(void*, void*, void*, const PsxMenuHost* host) {
    s_mod_post_menu.host = host;
    return 1;
}

// Returns 1 for every fresh press of F12, even when no host is attached or no step is left, and 0
// for all other events.
int mod_post_event(void*, const void* event) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    // The type is tested first because SDL_Event is a union and its key fields are valid only for
    // keyboard events. Auto-repeat is left out, otherwise holding the key down would run through
    // several steps.
    if (e.type != SDL_KEYDOWN || e.key.repeat || e.key.keysym.scancode != SDL_SCANCODE_F12) return 0;
    ModPostMenu& m = s_mod_post_menu;
    if (!m.host || m.next >= m.steps.size()) return 1;
    // The index moves on before the host is asked, so a step is spent whatever the host answers,
    // and the next press goes on to the following one.
    const auto& st = m.steps[m.next++];
    const int live = m.host->mod_set(st[0].c_str(), st[1].c_str(), st[2].c_str(), st[3].c_str());
    std::printf("bringup menu: %s/%s %s=%s posted (live %d)\n", st[0].c_str(), st[1].c_str(), st[2].c_str(),
                st[3].c_str(), live);
    // Flushed at once, because output to a pipe is usually buffered in blocks and a test that
    // waits for this line would otherwise see it late.
    std::fflush(stdout);
    return 1;
}

// These stubs fill the places in the table that this menu has no use for. It keeps no open state
// and draws nothing, and the first stub serves two of the places.
int mod_post_zero(void*) { return 0; }
int mod_post_set_open(void*, int) { return 0; }
int mod_post_draw(void*, int, int) { return 0; }

// Filled by position, so the entries must follow the order of the fields in PsxMenuProvider. Two
// callbacks with the same signature could be swapped without a compile error. It is a static
// object because its address is handed to the menu code and used after the registering function
// has returned.
const PsxMenuProvider kModPostMenu = {1,
                                      "bringup-mod-posts",
                                      nullptr,
                                      mod_post_attach,
                                      mod_post_event,
                                      mod_post_zero,
                                      mod_post_set_open,
                                      mod_post_draw,
                                      mod_post_zero};

// Splits the text at ';' into steps and each step at '|' into four parts, then makes this menu the
// provider. No part is checked here: names go to the host as they were written.
void register_mod_post_menu(const char* spec) {
    std::string text = spec;
    std::size_t at = 0;
    // For "a|b|c|d;e|f|g|h", 15 characters long, the first step ends at 7 and the second starts at
    // 8. No ';' follows, so min turns the "not found" value into 15, and at becomes 16, which ends
    // the loop. An empty text runs through once and yields one empty step.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find(';', at), text.size());
        const std::string step = text.substr(at, end - at);
        std::array<std::string, 4> parts;
        std::size_t p = 0;
        for (int i = 0; i < 4; ++i) {
            // Only the first three parts look for a bar, so the fourth takes the rest of the step
            // and a value may itself contain '|': "p|f|o|x|y" gives the value "x|y".
            const std::size_t bar = i < 3 ? step.find('|', p) : std::string::npos;
            parts[i] = step.substr(p, bar == std::string::npos ? std::string::npos : bar - p);
            // Once no bar is left, p moves to the end of the step, where substr still gives an
            // empty string; one position further it would throw. "p|f" therefore becomes "p", "f"
            // and two empty parts.
            p = bar == std::string::npos ? step.size() : bar + 1;
        }
        // Empty steps, as from a trailing ';' or from ";;", are dropped, so they don't use up a
        // key press.
        if (!step.empty()) s_mod_post_menu.steps.push_back(parts);
        at = end + 1;
    }
    psx_menu_set_provider(&kModPostMenu);
}

}  // namespace

int main(int argc, char** argv) {
    // All the variables are read and the handlers registered before the host's entry is called,
    // since the run may also end through exit() without coming back here.
    s_state_path = std::getenv("TESSARY_BRINGUP_STATE");
    // Base 0 lets the address be written in hexadecimal with 0x or in decimal, while a leading 0
    // alone means octal. Text that isn't a number gives 0, the same as no address.
    if (const char* a = std::getenv("TESSARY_BRINGUP_RESULT"))
        s_result_addr = uint32_t(std::strtoul(a, nullptr, 0));
    // Exit handlers run in the reverse of their order of registration. The picture's handler is
    // registered after this one and therefore runs before the report, and handlers that the host's
    // entry registers during the run come before both.
    if (s_state_path) std::atexit(write_state);
    // The picture on display when the run ends, as a PNG file.
    if (std::getenv("TESSARY_BRINGUP_SHOT"))
        std::atexit([] { host_write_display_png(std::getenv("TESSARY_BRINGUP_SHOT")); });
    // Needs the state path as well, because write_state is the only place that joins the thread.
    // Without that handler the thread object would be destroyed while still joinable, which
    // terminates the process. The thread starts before the host, so it is already polling while
    // the host comes up.
    if (s_state_path && std::getenv("TESSARY_BRINGUP_OVERLAY_WATCH"))
        s_overlay_watch = std::thread(overlay_watch);
    // The launcher joins start-up as in the program itself.
    program_attach_launcher();
    // Done before the host's entry is called, so the menu and its steps are in place for the whole
    // run. If the variable is set but empty, the menu is still installed and just has no steps to
    // post.
    if (const char* posts = std::getenv("TESSARY_BRINGUP_MOD_POSTS")) register_mod_post_menu(posts);
    // Returning from main runs the exit handlers, and the host's result remains the process's exit
    // code. A run that ends by abort or _exit skips them and leaves no report.
    return host_main(argc, argv);
}
