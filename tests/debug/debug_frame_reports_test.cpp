// The frame report commands and the remaining widescreen and render-pass
// commands over real loopback connections, with the test polling as the
// emulation thread: the fingerprint ring filled by the per-frame recorder
// and emptied by an armed reset at a state load, the dispatch tail's
// window, the renderer switches' clamps, the backdrop stretch settings as
// the GPU core and the OpenGL renderer hold them afterwards, and the
// replies of the owners this build leaves idle.

#include <gtest/gtest.h>

#include <string>

#include "core/fntrace.h"
#include "debug/debug_server.h"
#include "debug_server_once.h"
#include "debug_test_util.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_bg2d.h"
#include "gpu/core/gpu_ws_native_wide.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/present/video_settings.h"
#include "gpu/vulkan/vk_perf.h"
#include "json_check.h"
#include "psx_cycles.h"

namespace {

CPUState s_reports_cpu;
int s_reports_port;

class DebugFrameReports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const debug_test::SharedServer &server = debug_test::shared_server();
        ASSERT_TRUE(server.ok);
        s_reports_port = server.port;
        psx_cpu_state_reset(&s_reports_cpu);
        debug_server_set_cpu(&s_reports_cpu);
    }
    static std::string ask(const std::string &line) {
        return debug_test::ask_one_json_line(s_reports_port, line);
    }
};

using debug_test::count_of;
using debug_test::field;
using debug_test::num;

TEST_F(DebugFrameReports, FingerprintRingFillsPerFrameAndEmptiesAtAnArmedLoad) {
    // Start from an empty ring: arm, then a state load carries the reset out.
    EXPECT_EQ(ask(R"({"id":1,"cmd":"frame_fingerprint","reset_on_load":1})"),
              R"({"id":1,"ok":true,"armed":1})");
    debug_server_note_savestate_loaded();
    EXPECT_EQ(num(ask(R"({"id":2,"cmd":"frame_fingerprint"})"), "total"), 0);

    const uint64_t first = s_frame_count;
    const uint64_t cycles = psx_cycle_count;
    for (int i = 0; i < 4; ++i) {
        psx_cycle_count = 1000u * uint64_t(i + 1);
        debug_server_record_frame();
    }
    psx_cycle_count = cycles;
    std::string r = ask(R"({"id":3,"cmd":"frame_fingerprint"})");
    EXPECT_EQ(num(r, "total"), 4);
    EXPECT_EQ(num(r, "available"), 4);
    EXPECT_EQ(count_of(r, "\"frame\":"), 4u);
    EXPECT_TRUE(debug_test::well_formed(r)) << r;
    // With no folds the hashes keep the accumulator's starting value.
    EXPECT_NE(r.find("{\"frame\":" + std::to_string(first) +
                     ",\"wr\":\"0x14650fb0739d0383\",\"pc\":\"0x14650fb0739d0383\",\"wc\":0,"
                     "\"ws\":\"0x0000000000000000\",\"mmio\":\"0x14650fb0739d0383\",\"mc\":0,"
                     "\"sp\":\"0x14650fb0739d0383\",\"sc\":0,\"qc\":0,\"cyc\":1000}"),
              std::string::npos)
        << r;

    // Frame windows: from a frame on, up to a frame, and both with a count.
    struct Case {
        std::string req;
        size_t entries;
        uint64_t first_frame;
    } cases[] = {
        {R"({"id":4,"cmd":"frame_fingerprint","frame_lo":)" + std::to_string(first + 2) + "}", 2, first + 2},
        {R"({"id":5,"cmd":"frame_fingerprint","frame_hi":)" + std::to_string(first + 1) + "}", 2, first},
        {R"({"id":6,"cmd":"frame_fingerprint","count":1,"frame_lo":)" + std::to_string(first + 1) +
             ",\"frame_hi\":" + std::to_string(first + 3) + "}",
         1, first + 1},
    };
    for (const Case &c : cases) {
        r = ask(c.req);
        EXPECT_EQ(count_of(r, "\"frame\":"), c.entries) << r;
        EXPECT_NE(r.find("\"entries\":[{\"frame\":" + std::to_string(c.first_frame) + ","), std::string::npos)
            << r;
    }

    // A load without an armed reset keeps the ring.
    debug_server_note_savestate_loaded();
    EXPECT_EQ(num(ask(R"({"id":7,"cmd":"frame_fingerprint"})"), "total"), 4);
}

TEST_F(DebugFrameReports, DispatchTailListsTheNewestOldestFirst) {
    const uint64_t saved = g_disp_tail_seq;
    for (uint32_t i = 0; i < 130; ++i) {
        g_disp_tail[i % PSX_DISP_TAIL_LEN] =
            DispatchTailRecord{100u + i, 0x80010000u + 4 * i, 0x80020000u, 0x801FFF00u};
    }
    g_disp_tail_seq = 130;
    std::string r = ask(R"({"id":1,"cmd":"disp_ring","count":2})");
    EXPECT_EQ(num(r, "total"), 130);
    EXPECT_NE(r.find("\"entries\":[{\"seq\":128,\"cycle\":228,\"target\":\"0x80010200\","
                     "\"ra\":\"0x80020000\",\"sp\":\"0x801FFF00\"},{\"seq\":129,"),
              std::string::npos)
        << r;
    // count clamps to 1..128.
    EXPECT_EQ(count_of(ask(R"({"id":2,"cmd":"disp_ring","count":0})"), "\"seq\""), 1u);
    r = ask(R"({"id":3,"cmd":"disp_ring","count":500})");
    EXPECT_EQ(count_of(r, "\"seq\""), 128u);
    EXPECT_TRUE(debug_test::well_formed(r)) << r;
    g_disp_tail_seq = 0;
    EXPECT_NE(ask(R"({"id":4,"cmd":"disp_ring"})").find("\"total\":0,\"entries\":[]}"), std::string::npos);
    g_disp_tail_seq = saved;
}

TEST_F(DebugFrameReports, RendererSwitchesClampAndReachTheirOwners) {
    struct Case {
        const char *req, *key;
        long long want;
    } cases[] = {
        {R"({"id":1,"cmd":"gl_ws_ablate","mode":2})", "mode", 2},
        {R"({"id":2,"cmd":"gl_ws_ablate"})", "mode", 2},
        {R"({"id":3,"cmd":"gl_ws_ablate","mode":4})", "mode", 0},
        {R"({"id":4,"cmd":"gl_wide_fast","on":5})", "on", 1},
        {R"({"id":5,"cmd":"fmv_chroma","on":1})", "on", 1},
        {R"({"id":6,"cmd":"fmv_chroma","on":0})", "on", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(num(ask(c.req), c.key), c.want) << c.req;
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);
    ask(R"({"id":7,"cmd":"gl_wide_fast","on":0})");
    EXPECT_EQ(gl_renderer_get_wide_fast(), 0);
}

// The Vulkan timing records come back as the list vk_perf_json writes:
// the newest `count` (60 by default), oldest first.
TEST_F(DebugFrameReports, VkPerfListsTheNewestFrameRecords) {
    vk_perf_reset();
    EXPECT_NE(ask(R"({"id":1,"cmd":"vk_perf"})").find("\"vk_perf\":[]}"), std::string::npos);
    for (int i = 0; i < 70; ++i) vk_perf_close();
    const auto records = [](const std::string &r) {
        int n = 0;
        for (size_t at = 0; (at = r.find("{\"f\":", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    std::string r = ask(R"({"id":2,"cmd":"vk_perf"})");
    EXPECT_EQ(records(r), 60);
    EXPECT_NE(r.find("\"vk_perf\":[{\"f\":10,"), std::string::npos) << r.substr(0, 80);
    EXPECT_TRUE(debug_test::well_formed(r));
    r = ask(R"({"id":3,"cmd":"vk_perf","count":3})");
    EXPECT_EQ(records(r), 3);
    EXPECT_NE(r.find("\"vk_perf\":[{\"f\":67,"), std::string::npos) << r.substr(0, 80);
    vk_perf_reset();
}

TEST_F(DebugFrameReports, IdleOwnersAnswerTheirEmptyForms) {
    EXPECT_EQ(field(ask(R"({"id":1,"cmd":"frame_perf"})"), "error"),
              "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    std::string r = ask(R"({"id":2,"cmd":"render_pass_stats"})");
    EXPECT_NE(r.find("\"last_failure\":null"), std::string::npos) << r;
    EXPECT_EQ(num(r, "passes"), 0);
    EXPECT_TRUE(debug_test::well_formed(r)) << r;
    r = ask(R"({"id":3,"cmd":"stereo_stats"})");
    EXPECT_NE(r.find("\"captures\":[]}"), std::string::npos) << r;
    EXPECT_TRUE(debug_test::well_formed(r)) << r;
    r = ask(R"({"id":4,"cmd":"video_info"})");
    EXPECT_EQ(field(r, "backend"), "software");
    EXPECT_EQ(num(r, "gl"), 0);
    EXPECT_TRUE(debug_test::well_formed(r)) << r;
    for (const char *cmd : {"gl_interp", "frame_gen", "render_thread", "vk_perf", "fmv_hd", "hd_uploads"}) {
        r = ask(std::string(R"({"id":5,"cmd":")") + cmd + "\"}");
        EXPECT_EQ(field(r, "ok"), "true") << r;
        EXPECT_TRUE(debug_test::well_formed(r)) << r;
    }
    EXPECT_EQ(num(ask(R"({"id":6,"cmd":"render_thread"})"), "active"), 0);
    // Frame generation answers with its whole statistics fragment.
    r = ask(R"({"id":6,"cmd":"frame_gen"})");
    EXPECT_EQ(num(r, "enabled"), 0);
    EXPECT_EQ(num(r, "active"), 0);
    EXPECT_NE(r.find("\"rp_ms\":["), std::string::npos) << r;
    EXPECT_EQ(num(ask(R"({"id":7,"cmd":"hd_uploads","x":3,"y":4})"), "count"), 0);

    // The trace export is embedded unchanged and the format echoed.
    r = ask(R"({"id":8,"cmd":"frame_trace","format":"chrome","max":-5})");
    EXPECT_EQ(field(r, "format"), "chrome");
    EXPECT_EQ(num(r, "max"), 0);
    EXPECT_TRUE(debug_test::well_formed(r)) << r;
}

TEST_F(DebugFrameReports, WidescreenBackdropSettingsReachTheEngine) {
    EXPECT_EQ(field(ask(R"({"id":1,"cmd":"ws_hud_mode"})"), "error"), "missing tag_rects (0|1)");
    EXPECT_EQ(num(ask(R"({"id":2,"cmd":"ws_hud_mode","tag_rects":5})"), "tag_rects"), 1);
    EXPECT_EQ(ws_nw_hud_tag_rects, 1);
    EXPECT_EQ(num(ask(R"({"id":2,"cmd":"ws_hud_mode","tag_rects":0})"), "tag_rects"), 0);
    EXPECT_EQ(ws_nw_hud_tag_rects, 0);

    std::string r = ask(R"({"id":3,"cmd":"ws_backdrop_stretch","on":0,"pct":30,"thresh":12,"mode":2})");
    EXPECT_EQ(gl_detail::g_ws_bd_stretch_on, 0);
    EXPECT_EQ(gl_detail::g_ws_bd_stretch_pct, 30);
    EXPECT_EQ(gl_detail::g_ws_bd_phase_thresh, 12);
    EXPECT_EQ(gl_detail::g_ws_bd_phase_mode, 2);
    EXPECT_TRUE(debug_test::well_formed(r)) << r;

    // A debug filter mode switches the stretch and its phase mode on; the
    // range is folded into physical addresses and the CLUT kept to 16 bits.
    r = ask(
        R"({"id":4,"cmd":"ws_dbg_stretch","mode":1,"pct":45,"lo":"0x80010000","hi":"A0020000","clut":"0x17FC0"})");
    EXPECT_EQ(g_dbg_mode, 1);
    EXPECT_EQ(g_dbg_lo, 0x00010000u);
    EXPECT_EQ(g_dbg_hi, 0x00020000u);
    EXPECT_EQ(g_dbg_clut, 0x7FC0u);
    EXPECT_EQ(field(r, "lo"), "00010000");
    EXPECT_EQ(field(r, "clut"), "7fc0");
    EXPECT_EQ(num(r, "on"), 1);
    EXPECT_EQ(num(r, "pct"), 45);
    EXPECT_EQ(gl_detail::g_ws_bd_phase_mode, 1);
    // Without fields nothing changes.
    EXPECT_EQ(field(ask(R"({"id":5,"cmd":"ws_dbg_stretch"})"), "hi"), "00020000");
    ask(R"({"id":6,"cmd":"ws_dbg_stretch","mode":0})");

    // The backgrounds' refill correction is on unless switched off; without
    // a check asked for, none is reported; with no background layers the
    // check compares nothing and finds nothing wrong.
    EXPECT_EQ(gpu_ws_qvd6_freshfix_get(), 1);
    r = ask(R"({"id":7,"cmd":"qvd6_freshfix"})");
    EXPECT_EQ(num(r, "freshfix"), 1);
    EXPECT_EQ(num(r, "validate_total"), 0);
    EXPECT_EQ(num(r, "validate_bad"), -1);
    EXPECT_TRUE(debug_test::well_formed(r)) << r;
    EXPECT_EQ(num(ask(R"({"id":8,"cmd":"qvd6_freshfix","on":0})"), "freshfix"), 0);
    EXPECT_EQ(gpu_ws_qvd6_freshfix_get(), 0);
    EXPECT_EQ(num(ask(R"({"id":8,"cmd":"qvd6_freshfix","on":3})"), "freshfix"), 1);
    EXPECT_EQ(gpu_ws_qvd6_freshfix_get(), 1);
    r = ask(R"({"id":8,"cmd":"qvd6_freshfix","validate":1})");
    EXPECT_EQ(num(r, "validate_total"), 0);
    EXPECT_EQ(num(r, "validate_bad"), 0);

    const int nw = psx_ws_get_native_wide();
    EXPECT_EQ(num(ask(R"({"id":9,"cmd":"ws_nw","on":0})"), "native_wide"), 0);
    EXPECT_EQ(psx_ws_get_native_wide(), 0);
    EXPECT_EQ(num(ask(R"({"id":10,"cmd":"ws_nw","projection_correction":1})"), "projection_correction"), 1);
    ask(R"({"id":11,"cmd":"ws_nw","projection_correction":0,"on":)" + std::to_string(nw) + "}");
}

}  // namespace
