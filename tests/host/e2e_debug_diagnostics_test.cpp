// The debug server's diagnostics on a real run of the demo game: with the
// server started, pad 2 held and pad 1 pressing Cross on the title and
// then holding Right (the game goes from its title to its first level,
// whose code it loads from the disc), the [BENCH] window counts the
// instructions run from modified RAM, every command of the server's table
// is answered (none as unknown), and the rings and counters the running
// game feeds hold records. Commands that clear or change state come after
// the readings; quit ends the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "e2e_util.h"
#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::install_program;
using host_test::ScratchDir;

using e2e::kGameCue;

// Every command word of the server's table.
const char *const kCommands =
    "a0_history accurate_blending audio_events audio_stats audio_wav autocompile_run "
    "autocompile_status batch_sites bios_info bioscall_dump bloom c0_history call_focus_dump "
    "call_focus_reset call_focus_stats callret_watch capture_freeze capture_mark capture_quads "
    "card_buffer_dump card_data_writes card_data_writes_reset card_handoff card_mgr_clear "
    "card_mgr_trace card_read_summary card_read_summary_reset card_trace_dump card_txn_dump "
    "cd_overwrite cd_read_log cd_reinsert cdrom_bursts cdrom_command_history "
    "cdrom_command_history_clear cdrom_instant_rate cdrom_sector_dump cdrom_sector_history "
    "cdrom_sector_history_clear cdrom_state cdrom_timing cdrom_timing_dump cdrom_trace_clear "
    "cdrom_trace_dump ce_profile chain_trace clear_input continue cyc_watch cyc_watch_clear "
    "cyc_watch_dump cycles_to_next_event d44_ring data_shards debug_key devtrace_ctl devtrace_dump "
    "dirty_block_dump_file dirty_block_log dirty_break_clear dirty_break_range dirty_break_state "
    "dirty_flow_log dirty_insn_dump_file dirty_insn_gate dirty_insn_log dirty_ram_stats "
    "dirty_ram_unsupported disc_select disc_tray_log disp_ring dispatch_check dispatch_stats "
    "dispatch_tail display_aspect display_ring_aux display_ring_get display_ring_stats display_timing "
    "dithering dma_cdrom_history dma_hold_ring dma_hold_stats dma_state dma_trace_clear "
    "dma_trace_dump dump_buffer dump_ram dynres dynres_check dynres_force evcb_snapshot "
    "evcb_walk_dump evcb_walk_stats event_ring_clear event_ring_dump event_ring_tail first_failure "
    "fmv_chroma fmv_hd fmv_state fn_clear fn_disable fn_entry_dump fn_entry_tail fn_exit_dump "
    "fn_filter fn_stats fntrace_arm fntrace_arm_clear fntrace_armed fntrace_clear fntrace_dump frame "
    "frame_fingerprint frame_gen frame_perf frame_range frame_timeseries frame_trace frame_wall_ring "
    "freeze_check func_override game_options gcp_ring geom_correction get_frame get_quads "
    "get_registers get_snapshots gl_coh_ring gl_fbo_peek gl_interp gl_present_ring gl_texwin_batch "
    "gl_vram_diff gl_wide_fast gl_ws_ablate gp1_dump gpu_frame_dump gpu_opcodes gpu_ring_stats "
    "gpu_state gpu_timeline gte_frame_stats gte_intpl_dump gte_latch_dump gte_ring_dump gte_state "
    "guest_tty_dump hd_textures hd_uploads history hle_dump host_button host_key host_launch_timings "
    "host_mouse host_osd_shot host_pause host_profile host_span_ring idle_skip imask_trace "
    "input_route_append input_route_clear input_route_start input_route_status input_route_stop "
    "insn_freeze insn_freeze_snapshot insn_freeze_status insn_freeze_target irq_exc_stats irq_state "
    "irqctx_ring kernel_bless latency load_transitions lockstep lockstep_func mc_status mdec_state "
    "mdec_trace mdec_trace_clear mem_words menu_host mmio_clear mmio_dump mod_cmd mod_counters "
    "nclip_stats netplay_status openxr_control openxr_hands openxr_input openxr_stats openxr_views "
    "overlay_candidates overlay_capture_dump overlay_cps_probe overlay_diff_off overlay_diff_on "
    "overlay_dump overlay_fp_dump overlay_image overlay_irq_ratelimit overlay_irq_suppress_off "
    "overlay_irq_suppress_on overlay_loader_status overlay_native_block "
    "overlay_native_event_granularity overlay_native_off overlay_native_on overlay_native_ring "
    "overlay_rescan overlay_shadow_detail overlay_shadow_dump overlay_static_entries overlay_status "
    "pace_state pad_status parity_ctl parity_dump pause pc_probe_arm pc_probe_clear pc_probe_dump "
    "perf pgxp pgxp_miss_ring pgxp_shadow pgxp_store_ring pgxp_tri_ring phase_hot phase_profile ping "
    "post_aa post_shader present_image_ring_get present_image_ring_stats present_ring present_shot "
    "present_shot_seq press probe_clear probe_trace quit qvd6_freshfix ra_load_watch read_frame_ram "
    "read_ram record_frame record_frame_dump record_reads_dump render_pass_dump render_pass_refuse "
    "render_pass_stats render_thread resident_events resident_status restore_trace "
    "restore_trace_clear restore_trace_window rewind_status rtrace_arm rtrace_clear rtrace_dump "
    "rtrace_ranges rtrace_stats run_to_frame runtime_menu s3_smear_watch savestate savestate_status "
    "scanline screenshot screenshot_file screenshot_hires screenshot_wide_hires segment_misses "
    "set_input set_snapshot sio_arm_audit sio_burst_stats sio_ctrl_reg_clear sio_ctrl_reg_trace "
    "sio_ctrl_reg_window sio_irq_dump sio_irq_window sio_pc_trace sio_pc_window sio_state sio_trace "
    "sio_trace_window snapshot_status sp_ring spu_events spu_events_reset spu_ram spu_status "
    "spu_voices sreg_trace_clear sreg_trace_dump sreg_trace_find sreg_trace_stats stack_profile "
    "starv_ring step stereo_dump stereo_stats synth_recurse texture_filter texture_lod "
    "thread_ctx_ring thread_trace thread_trace_clear timers_state turbo turbo_audio_sink turbo_loads "
    "turbo_state unknown_dispatch_log unwatch vblank_rate video_info video_set vk_perf vram_peek "
    "vsync_query_hle warm_cd_route watch wide_full wide_shot window_size write_ram ws_aspect "
    "ws_aspect_cone_site ws_backdrop_margin ws_backdrop_ring ws_backdrop_stretch ws_census "
    "ws_dbg_stretch ws_dome ws_dome_probe ws_far_threshold ws_hud_mode ws_margin ws_nw ws_tag_stats "
    "ws_ui_groups wtrace_add wtrace_all_dump wtrace_all_reset wtrace_all_stats wtrace_arm "
    "wtrace_boot_dump wtrace_boot_reset wtrace_boot_stats wtrace_boot_summary wtrace_clear wtrace_del "
    "wtrace_disarm wtrace_disarm_all wtrace_dump wtrace_range wtrace_ranges wtrace_reset wtrace_stats "
    "wtrace_trans_dump wtrace_trans_reset wtrace_trans_stats xlate xprobe xprobe_arm xprobe_watch ";

std::vector<std::string> command_words() {
    std::vector<std::string> out;
    std::istringstream in(kCommands);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The number after the first "key": of a reply, or -1 when the key is not
// there (a quoted number counts; hexadecimal text is read as such).
long long reply_num(const std::string &reply, const std::string &key) {
    const std::string pat = "\"" + key + "\":";
    const size_t at = reply.find(pat);
    if (at == std::string::npos) return -1;
    const char *p = reply.c_str() + at + pat.size();
    if (*p == '"') ++p;
    return std::strtoll(p, nullptr, 0);
}

// The number after the first "key": (of `within`'s object when given), as
// a floating-point value; -1 when absent.
double reply_real(const std::string &reply, const std::string &key, const std::string &within = "") {
    size_t from = 0;
    if (!within.empty()) {
        from = reply.find("\"" + within + "\":{");
        if (from == std::string::npos) return -1;
    }
    const std::string pat = "\"" + key + "\":";
    const size_t at = reply.find(pat, from);
    if (at == std::string::npos) return -1;
    return std::strtod(reply.c_str() + at + pat.size(), nullptr);
}

// Starts the program on the demo game with `args` after the disc and the
// debug server on a free loopback port (a port taken by someone else
// between the pick and the bind is tried again with another). Returns the
// port, 0 when the server did not start; `child` holds the run.
int start_game(std::unique_ptr<e2e::Child> &child, const fs::path &program, const fs::path &cwd,
               const std::vector<std::string> &args,
               const std::vector<std::pair<std::string, std::string>> &env) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int port = e2e::free_loopback_port();
        if (port <= 0) return 0;
        std::vector<std::string> argv = {program.string(), "--bios", e2e::kBootRom.string(), "--disc",
                                         kGameCue.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("--debug-port");
        argv.push_back(std::to_string(port));
        child = std::make_unique<e2e::Child>();
        if (!child->start(argv, cwd, env)) return 0;
        if (child->wait_for("tessary: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n"))
            return port;
    }
    return 0;
}

struct Reading {
    std::string request;  // the request line (without id)
    const char *field;
    long long at_least;  // the value must be at least this
};

TEST(E2eDebugDiagnostics, RunningDemoGameFeedsEveryRingAndEveryCommandAnswers) {
    if (!fs::exists(kGameCue) || !fs::exists(e2e::kBootRom))
        GTEST_SKIP() << "demo game or boot ROM not built";
    ScratchDir dir;
    const fs::path program = install_program(dir.path());
    const fs::path work = dir / "work";
    fs::create_directories(work);
    std::unique_ptr<e2e::Child> child;
    const int port = start_game(
        child, program, work, {"--headless", "--memcard-dir", (dir / "cards").string()},
        {{"PSX_FRAME_TRACE", "1"}, {"PSX_RUNTIME_PERF_DIAG", "1"}, {"PSX_BENCH_WINDOW", "60:500"}});
    ASSERT_TRUE(child);
    e2e::Child &run = *child;
    ASSERT_GT(port, 0) << run.output();
    int id = 0;
    auto ask = [&](const std::string &body) {
        const std::string line = "{\"id\":" + std::to_string(++id) + "," + body + "}";
        bool ok = false;
        const std::string reply = e2e::request(port, line, &ok);
        EXPECT_TRUE(ok) << line;
        return reply;
    };
    // Watch every RAM store and every dispatched function from the start.
    ASSERT_NE(ask(R"("cmd":"wtrace_range","lo":"0","hi":"0x200000")").find("\"ok\":true"), std::string::npos);
    ASSERT_NE(ask(R"("cmd":"fn_filter","lo":"0","hi":"0xFFFFFFFF")").find("\"active\":1"), std::string::npos);
    // Pad 2 held on Up; pad 1 presses Cross on the title (from frame 320),
    // then holds Right in the level.
    ASSERT_NE(ask(R"("cmd":"set_input","port":2,"connected":1,"buttons":"0xFFEF")").find("\"ok\":true"),
              std::string::npos);
    for (const char *step : {R"("cmd":"input_route_append","frames":3,"buttons":48127)",
                             R"("cmd":"input_route_append","frames":40,"buttons":65535)",
                             R"("cmd":"input_route_append","frames":5000,"buttons":65503)"})
        ASSERT_NE(ask(step).find("\"ok\":true"), std::string::npos) << step;
    ASSERT_NE(ask(R"("cmd":"input_route_start","port":1,"at_frame":320)").find("\"start_frame\":320,"),
              std::string::npos);

    // The bench window closes well after the first level was loaded: code
    // run from RAM was counted.
    ASSERT_TRUE(run.wait_for("[BENCH] window=60:500 ")) << run.output();
    ASSERT_TRUE(run.wait_for("capture_last_dispatch_delta=")) << run.output();
    const std::string out = run.output();
    ASSERT_NE(out.find("tty: game: level 1 loaded"), std::string::npos) << out;
    const size_t bench = out.find("[BENCH] window=60:500 ");
    const size_t insns = out.find("dirty_insns=+", bench);
    ASSERT_NE(insns, std::string::npos) << out.substr(bench);
    EXPECT_GT(std::strtoll(out.c_str() + insns + 13, nullptr, 10), 0) << out.substr(bench, 400);
    const size_t dispatches = out.find("dirty_dispatches=+", bench);
    ASSERT_NE(dispatches, std::string::npos);
    EXPECT_GT(std::strtoll(out.c_str() + dispatches + 18, nullptr, 10), 0) << out.substr(bench, 400);

    const long long frame = reply_num(ask(R"("cmd":"frame")"), "frame");
    ASSERT_GE(frame, 500);
    const std::string recent = std::to_string(frame - 2);

    // What the running game fills: each reading names a request, a field
    // of its reply and the least value the field may hold.
    const std::vector<Reading> readings = {
        {R"("cmd":"history")", "count", 500},
        {R"("cmd":"freeze_check")", "psx_cycle_count", 1},
        {R"("cmd":"freeze_check")", "fn_entry_total", 1},
        {R"("cmd":"freeze_check","window":64)", "recent_total", 64},
        {R"("cmd":"freeze_check")", "sio_byte_seq", 1},
        {R"("cmd":"freeze_check")", "tx_writes", 1},
        {R"("cmd":"freeze_check")", "dirty_ram_insns", 1},
        {R"("cmd":"fn_stats")", "entry_total", 1},
        {R"("cmd":"fn_entry_tail","count":1)", "emitted", 1},
        {R"("cmd":"wtrace_stats")", "total", 1},
        {R"("cmd":"wtrace_dump","count":1,"newest":1)", "emitted", 1},
        {R"("cmd":"wtrace_boot_stats")", "stored", 1},
        {R"("cmd":"wtrace_all_stats")", "total", 1},
        {R"("cmd":"wtrace_trans_stats")", "total", 1},
        {R"("cmd":"rtrace_stats")", "total", 1},
        {R"("cmd":"mmio_dump","count":1,"newest":1)", "emitted", 1},
        {R"("cmd":"gp1_dump","count":1)", "total", 1},
        {R"("cmd":"gpu_ring_stats")", "total", 1},
        {R"("cmd":"gpu_ring_stats")", "capacity", 1},
        {std::string(R"("cmd":"gpu_frame_dump","count":4,"frame":)") + recent, "count", 1},
        {R"("cmd":"gte_state")", "gte_exec", 1},
        {R"("cmd":"gte_ring_dump","count":1)", "total", 1},
        {R"("cmd":"gte_latch_dump","count":1)", "latch_total", 1},
        {R"("cmd":"gte_frame_stats","frames":2)", "emitted", 1},
        {R"("cmd":"mdec_state")", "trace_total", 1},
        {R"("cmd":"mdec_trace","count":1)", "emitted", 1},
        {R"("cmd":"fmv_state")", "mdec_decode_count", 1},
        {R"("cmd":"fmv_state")", "cd_dataready_fires", 1},
        {R"("cmd":"sio_ctrl_reg_trace","count":1)", "total", 1},
        {R"("cmd":"card_mgr_trace","count":1)", "total", 1},
        {R"("cmd":"sio_arm_audit")", "tx_total", 1},
        {R"("cmd":"frame_fingerprint","count":1,"frame_lo":200)", "total", 1},
        {R"("cmd":"frame_fingerprint","count":1,"frame_lo":200)", "wc", 1},
        {R"("cmd":"frame_fingerprint","count":1,"frame_lo":200)", "sc", 1},
        {R"("cmd":"frame_fingerprint","count":1,"frame_lo":200)", "mc", 1},
        {R"("cmd":"frame_fingerprint","count":1,"frame_lo":200)", "qc", 1},
        {R"("cmd":"frame_trace","max":2)", "count", 1},
        {R"("cmd":"disp_ring","count":1)", "total", 1},
    };
    for (const Reading &r : readings) {
        const std::string reply = ask(r.request);
        EXPECT_GE(reply_num(reply, r.field), r.at_least) << r.request << " " << r.field << "\n"
                                                         << reply.substr(0, 600);
    }
    // Frames of the history carry their records.
    EXPECT_NE(ask(R"("cmd":"get_frame","frame":100)").find("\"ok\":true,\"frame\":100,"), std::string::npos);
    EXPECT_EQ(ask(R"("cmd":"frame_range","start":100,"end":110)").find("\"available\":false"),
              std::string::npos);

    // Every command of the table answers as a command (the one that ends
    // the run comes last).
    const std::vector<std::string> words = command_words();
    ASSERT_EQ(words.size(), 376u);
    for (const std::string &w : words) {
        if (w == "quit") continue;
        const std::string reply = ask("\"cmd\":\"" + w + "\"");
        EXPECT_EQ(reply.find("unknown command"), std::string::npos) << w << ": " << reply.substr(0, 300);
    }
    const std::string quit = ask(R"("cmd":"quit")");
    EXPECT_EQ(quit, "{\"id\":" + std::to_string(id) + ",\"ok\":true}\n");
    ASSERT_TRUE(run.wait_exit()) << run.output();
    EXPECT_EQ(run.exit_code(), 0) << run.output();
}

// With the OpenGL renderer on a (virtual) screen, every presented frame is
// timed: frame_perf reports samples with the GPU time of the scene and of
// the present measured by the driver's timer queries, all of them 4:3
// frames of a game that draws.
TEST(E2eDebugDiagnostics, OpenGlFramesGiveFramePerfItsSamples) {
    if (!fs::exists(kGameCue) || !fs::exists(e2e::kBootRom))
        GTEST_SKIP() << "demo game or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    const fs::path program = install_program(dir.path());
    std::unique_ptr<e2e::Child> child;
    const int port =
        start_game(child, program, dir.path(),
                   {"--no-launcher", "--renderer", "opengl", "--memcard-dir", (dir / "cards").string()},
                   {{"DISPLAY", x.display()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_TRUE(child);
    e2e::Child &run = *child;
    ASSERT_GT(port, 0) << run.output();
    ASSERT_TRUE(run.wait_for("tessary: renderer = opengl (opengl)\n")) << run.output();
    long long frame = 0;
    for (const int64_t end = e2e::now_ms() + e2e::kWaitMs; e2e::now_ms() < end && frame < 320;)
        frame = reply_num(e2e::request(port, R"({"id":1,"cmd":"frame"})"), "frame");
    ASSERT_GE(frame, 320) << run.output();
    const std::string r = e2e::request(port, R"({"id":2,"cmd":"frame_perf"})");
    ASSERT_NE(r.find("\"ok\":true"), std::string::npos) << r;
    const long long samples = reply_num(r, "samples");
    EXPECT_GT(samples, 100) << r;
    EXPECT_EQ(reply_num(r, "frames_4_3"), samples) << r;
    EXPECT_EQ(reply_num(r, "wide_frames"), 0) << r;
    EXPECT_GT(reply_real(r, "scene_gpu_ms_avg", "all"), 0.0) << r;
    EXPECT_GT(reply_real(r, "present_gpu_ms_avg", "all"), 0.0) << r;
    EXPECT_GT(reply_real(r, "total_ms_avg", "all"), 0.0) << r;
    EXPECT_GT(reply_real(r, "prims_avg", "all"), 0.0) << r;
    EXPECT_EQ(e2e::request(port, R"({"id":3,"cmd":"quit"})"), "{\"id\":3,\"ok\":true}\n");
    ASSERT_TRUE(run.wait_exit()) << run.output();
    EXPECT_EQ(run.exit_code(), 0) << run.output();
}

}  // namespace
