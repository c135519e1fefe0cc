// The GPU, GTE and PGXP commands over real loopback connections, with the
// test polling as the emulation thread: VRAM peeks against pixels written
// into the CPU copy, the refusals of the OpenGL readers while the software
// rasteriser draws, the GPU timeline's frame window, PGXP shadow lists and
// the NCLIP statistics that a reset reports once more before clearing;
// then the video setters' validation and clamps and the present ring, and
// the widescreen settings as the GTE holds them afterwards; the dump
// folders and the OpenXR refusals of a build without a runtime.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "core/core_debug_hooks.h"
#include "debug/debug_host_services.h"
#include "debug/debug_server.h"
#include "debug/gpu_timeline.h"
#include "debug_server_once.h"
#include "debug_test_util.h"
#include "devices/gte_nclip.h"
#include "devices/gte_projection.h"
#include "devices/gte_projection_state.h"
#include "devices/pgxp.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_ring.h"
#include "host/host_debug_link.h"
#include "host/mod_controller_source.h"
#include "json_check.h"

namespace {

// The server is bound to this state once, by address, so a test can write registers here and read
// them back over the connection. Static storage keeps the address valid after the suite has
// finished.
CPUState s_gpu_cpu;
int s_gpu_port;
std::filesystem::path s_gpu_dir;

// Every test talks to the one server shared by the whole program, and much of what the commands
// change is process state. That is why many tests compare with a value read beforehand, or put
// settings back at their end.
class DebugGpu : public ::testing::Test {
protected:
    // Runs once before the first test. The port and folder are copied out of the shared server,
    // and the CPU state is reset before it is bound, so no command can read it half set up.
    static void SetUpTestSuite() {
        const debug_test::SharedServer &server = debug_test::shared_server();
        ASSERT_TRUE(server.ok);
        s_gpu_port = server.port;
        s_gpu_dir = server.dir;
        psx_cpu_state_reset(&s_gpu_cpu);
        debug_server_set_cpu(&s_gpu_cpu);
    }
    // The software renderer draws into the GPU's own VRAM, as at power-on
    // (other tests of this program bind renderers to surfaces of their own).
    void SetUp() override {
        // The backend is installed first, since the init call that follows goes to whichever
        // backend is current. Doing this before each test also undoes a renderer left bound by
        // another suite.
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        gr_init(gpu_get_vram());
    }

    // Every line the server wrote for one request.
    static std::string ask_lines(const std::string &line) {
        // Used where a reply spans several lines, as with openxr_views. The other helper expects
        // exactly one JSON line.
        return debug_test::ask_polling(s_gpu_port, line);
    }

    static std::string ask(const std::string &line) {
        return debug_test::ask_one_json_line(s_gpu_port, line);
    }
};

using debug_test::count_of;
using debug_test::field;
using debug_test::num;

TEST_F(DebugGpu, VramPeekReadsPixelsAndZerosPastTheRightEdge) {
    uint16_t *vram = gpu_get_vram();
    const uint16_t row[4] = {0x1234, 0xABCD, 0x0001, 0x7FFF};
    // Row 7 starts at pixel 7 * 1024, and columns 1020 to 1023 are its last four. A peek of 8 from
    // x 1020 therefore asks for four columns that do not exist, which in linear memory would be
    // the start of row 8.
    for (int i = 0; i < 4; ++i) vram[7 * 1024 + 1020 + i] = row[i];
    const std::string r = ask(R"({"id":1,"cmd":"vram_peek","x":1020,"y":7,"w":8})");
    // Four hex digits per pixel: 16 digits for the written pixels, then 16 zeros for columns 1024
    // to 1027.
    EXPECT_EQ(field(r, "hex"), "1234abcd00017fff0000000000000000");
    EXPECT_EQ(num(r, "w"), 8);
    // The request gave no height, so this also pins the default of one row.
    EXPECT_EQ(num(r, "h"), 1);

    // Width and height clamp to 1..128.
    struct Case {
        const char *req;
        long long w, h;
    } cases[] = {{R"({"id":2,"cmd":"vram_peek","w":0})", 1, 1},
                 {R"({"id":3,"cmd":"vram_peek","w":500,"h":2})", 128, 2},
                 {R"({"id":4,"cmd":"vram_peek","w":4,"h":999})", 4, 128}};
    for (const Case &c : cases) {
        const std::string rc = ask(c.req);
        EXPECT_EQ(num(rc, "w"), c.w) << c.req;
        EXPECT_EQ(num(rc, "h"), c.h) << c.req;
        // The text length must follow the clamped size, not the asked one: 500 by 2 becomes 128 by
        // 2, which is 128 * 2 * 4 = 1024 digits.
        EXPECT_EQ(field(rc, "hex").size(), size_t(c.w * c.h * 4)) << c.req;
    }
    // Rows below VRAM read zero rather than wrapping to the top.
    vram[0] = 0x5555;
    // Two rows from y 511 reach row 512, one past the end. Skipping four digits drops the real
    // pixel of row 511, whose content this test does not set; a wrap to row 0 would show 5555
    // here.
    EXPECT_EQ(field(ask(R"({"id":5,"cmd":"vram_peek","x":0,"y":511,"w":1,"h":2})"), "hex").substr(4), "0000");
}

TEST_F(DebugGpu, OpenGlReadersRefuseWhileTheSoftwareRasteriserDraws) {
    // The first rectangle lies inside VRAM and the second runs to column 1028. Both get the same
    // text, so a client cannot tell from it which of the two conditions failed.
    for (const char *req : {R"({"id":1,"cmd":"gl_fbo_peek","x":0,"y":0,"w":8})",
                            R"({"id":2,"cmd":"gl_fbo_peek","x":1020,"w":8})"}) {
        const std::string r = ask(req);
        EXPECT_EQ(field(r, "ok"), "false");
        EXPECT_EQ(field(r, "error"), "GL pipeline inactive or rect out of range");
    }
    EXPECT_EQ(field(ask(R"({"id":3,"cmd":"gl_vram_diff"})"), "error"), "GL pipeline inactive");
}

TEST_F(DebugGpu, TimelineKeepsToTheAskedFrames) {
    // The checks below expect a total of 0 and event indices that start at 0, so events noted by
    // earlier tests must go first.
    gpu_timeline_reset();
    // A reversed window is refused even when the timeline holds nothing.
    EXPECT_EQ(field(ask(R"({"id":1,"cmd":"gpu_timeline","to":3,"from":5})"), "error"), "to < from");

    std::string r = ask(R"({"id":2,"cmd":"gpu_timeline"})");
    EXPECT_EQ(num(r, "total"), 0);
    EXPECT_NE(r.find("\"frames\":[0,0],\"events\":[]"), std::string::npos) << r;
    EXPECT_EQ(field(r, "truncated"), "false");

    // The frame counter is shared by the process and stamps each noted event. It is moved by hand
    // to place events in chosen frames and put back before the next request.
    const uint64_t saved = s_frame_count;
    for (uint64_t f = 10; f < 20; ++f) {
        s_frame_count = f;
        gpu_timeline_note(1, uint32_t(f), 0);  // vblank
        gpu_timeline_note(9, 0, 0);            // fill
    }
    s_frame_count = saved;
    // Without a window: the newest frame and the seven before it.
    r = ask(R"({"id":3,"cmd":"gpu_timeline"})");
    // The reported range covers all frames held, 10 to 19, while the events are limited to the
    // default window of 12 to 19. That gives 8 of the 10 vblanks, with frame 11 the first one left
    // out.
    EXPECT_NE(r.find("\"frames\":[10,19]"), std::string::npos) << r;
    EXPECT_EQ(count_of(r, "\"vblank\""), 8u);
    EXPECT_EQ(r.find(",11,\"vblank\""), std::string::npos) << r;
    // A negative start is accepted and reaches back to the oldest frame. With the end at 10, only
    // the two events of frame 10 remain.
    r = ask(R"({"id":4,"cmd":"gpu_timeline","from":-4,"to":10})");
    EXPECT_EQ(count_of(r, "\"vblank\""), 1u);
    EXPECT_EQ(count_of(r, "\"fill\""), 1u);
    EXPECT_NE(r.find("[0,"), std::string::npos) << r;  // index of the first event
    gpu_timeline_reset();
}

// The GP0 ring keeps each command the processor runs under the frame it
// came in, with its words; the GP1 trace keeps each word the I/O write
// path hands the server for the GPU's control port.
TEST_F(DebugGpu, CommandRingsKeepWhatTheGpuWasSent) {
    // The frame has no default: leaving it out is an error, while a frame with no commands is a
    // normal reply with a count of 0, as the request for 7002 shows.
    EXPECT_EQ(field(ask(R"({"id":1,"cmd":"gpu_frame_dump"})"), "error"), "missing frame");
    std::string r = ask(R"({"id":2,"cmd":"gpu_ring_stats"})");
    EXPECT_EQ(num(r, "capacity"), 65536);
    EXPECT_EQ(num(r, "max_words"), 12);
    // The total keeps running across tests, so only its growth is checked.
    const long long before = num(r, "total");

    const uint64_t saved = s_frame_count;
    s_frame_count = 7001;
    // A fill: command and colour, top-left, size.
    gpu_write_gp0(0x02102030u);
    // The high half is y and the low half is x: the corner is (32, 16), and the next word gives a
    // size of 16 by 8. The command is complete only with that third word.
    gpu_write_gp0(0x00100020u);
    gpu_write_gp0(0x00080010u);
    // The counter is back at its old value before the dump is asked for, so a reply naming 7001
    // proves that the frame was stored when the command arrived.
    s_frame_count = saved;
    r = ask(R"({"id":3,"cmd":"gpu_ring_stats"})");
    // Three words were written but the total grows by one, because the ring counts commands; the
    // words are counted by n in the entry.
    EXPECT_EQ(num(r, "total"), before + 1);
    EXPECT_EQ(num(r, "newest_frame"), 7001);
    r = ask(R"({"id":4,"cmd":"gpu_frame_dump","frame":7001})");
    EXPECT_EQ(num(r, "count"), 1) << r;
    EXPECT_NE(r.find("\"op\":\"0x02\",\"n\":3,"), std::string::npos) << r;
    EXPECT_NE(r.find("\"w\":[\"0x02102030\",\"0x00100020\",\"0x00080010\"]"), std::string::npos) << r;
    EXPECT_TRUE(debug_test::well_formed(r)) << r;
    EXPECT_EQ(num(ask(R"({"id":5,"cmd":"gpu_frame_dump","frame":7002})"), "count"), 0);

    const long long gp1_before = num(ask(R"({"id":6,"cmd":"gp1_dump","count":1})"), "total");
    s_frame_count = 7003;
    // 0x1F801814 is the GPU control port, and a 4-byte write to it is what the trace accepts. The
    // hook is called directly, so this adds to the trace without a guest store being run.
    g_core_debug_hooks.debug_server_trace_mmio_write(0x1F801814u, 0x08000001u, 4);
    // Other ports and widths are not GP1 words.
    g_core_debug_hooks.debug_server_trace_mmio_write(0x1F801810u, 0xE1000000u, 4);
    g_core_debug_hooks.debug_server_trace_mmio_write(0x1F801814u, 0x0001u, 2);
    s_frame_count = saved;
    r = ask(R"({"id":7,"cmd":"gp1_dump","count":1,"newest":1})");
    // Three writes went in and one was kept. The 0xE1000000 word went to the GP0 port, and the
    // last write was only 2 bytes wide.
    EXPECT_EQ(num(r, "total"), gp1_before + 1);
    EXPECT_NE(r.find("\"val\":\"0x08000001\""), std::string::npos) << r;
    EXPECT_EQ(num(r, "frame"), 7003);
    // The newest word was stamped 7003, so a lower bound of 7004 filters out everything.
    EXPECT_EQ(num(ask(R"({"id":8,"cmd":"gp1_dump","frame_lo":7004})"), "emitted"), 0);
    r = ask(R"({"id":9,"cmd":"pgxp_miss_ring","count":-1})");
    EXPECT_NE(r.find("\"entries\":[]"), std::string::npos) << r;
}

TEST_F(DebugGpu, GteStateShowsTheBoundRegisters) {
    // The last control register and the first data register are set because they meet in the
    // reply: control registers come first, so the two checks below fix both the order and the ends
    // of the lists.
    s_gpu_cpu.gte_ctrl[31] = 0x80001000u;
    s_gpu_cpu.gte_data[0] = 0x00FF00FFu;
    const std::string r = ask(R"({"id":1,"cmd":"gte_state"})");
    // 32 control and 32 data registers, each printed as a quoted hex string.
    EXPECT_EQ(count_of(r, "\"0x"), 64u);
    EXPECT_NE(r.find("\"gte_data\":[\"0x00FF00FF\""), std::string::npos) << r;
    EXPECT_NE(r.find("\"0x80001000\"],\"gte_data\""), std::string::npos) << r;
}

TEST_F(DebugGpu, PgxpShadowStopsAtTheLastRegister) {
    std::string r = ask(R"({"id":1,"cmd":"pgxp_shadow","space":"gpr","index":32,"count":5})");
    // Five slots were asked for from index 32 and two came back, 32 and 33, so the gpr space ends
    // at 33 and the count is cut there.
    EXPECT_EQ(count_of(r, "\"key\""), 2u) << r;
    EXPECT_NE(r.find("\"key\":\"0x00000020\""), std::string::npos);
    EXPECT_NE(r.find("\"key\":\"0x00000021\""), std::string::npos);
    // GTE data registers end at 31; an address in no shadow area gives none.
    r = ask(R"({"id":2,"cmd":"pgxp_shadow","space":"gte","index":30,"count":9})");
    // Nine slots from index 30 are cut to 30 and 31.
    EXPECT_EQ(count_of(r, "\"key\""), 2u) << r;
    r = ask(R"({"id":3,"cmd":"pgxp_shadow","addr":"0x1F801000","count":4})");
    EXPECT_NE(r.find("\"slots\":[]"), std::string::npos) << r;
}

TEST_F(DebugGpu, PgxpToleranceNeedsANumber) {
    // The three requests depend on each other. The first stores 2.5, the second is not a number
    // and must leave that value alone, and the third shows that a quoted number is read and that a
    // negative one is taken.
    std::string r = ask(R"({"id":1,"cmd":"pgxp","tolerance":2.5})");
    EXPECT_EQ(field(r, "tolerance"), "2.500");
    r = ask(R"({"id":2,"cmd":"pgxp","tolerance":"abc"})");
    EXPECT_EQ(field(r, "tolerance"), "2.500");
    r = ask(R"({"id":3,"cmd":"pgxp","tolerance":"-1"})");
    EXPECT_EQ(field(r, "tolerance"), "-1.000");
}

TEST_F(DebugGpu, NclipResetReportsTheOldCountersOnce) {
    // Clears sites recorded by other tests, so that the list in the reply starts with the address
    // used here.
    gte_nclip_stats_reset();
    gte_nclip_exact_set_enabled(1);
    // A non-zero value is never eligible for the precise sign: a fallback.
    gte_nclip_zero_positive(5, 0x80012340u);
    // The same address again: both calls must be gathered in one site row with a count of 2.
    gte_nclip_zero_positive(7, 0x80012340u);
    // The request clears the counters and switches exact off, yet its reply must still hold the
    // old counters and the old setting of 1. The next request shows that both changes took effect.
    std::string r = ask(R"({"id":1,"cmd":"nclip_stats","reset":1,"exact":0})");
    EXPECT_NE(r.find("\"sites\":[[\"0x80012340\",2,0,2,"), std::string::npos) << r;
    EXPECT_EQ(num(r, "exact"), 1);
    r = ask(R"({"id":2,"cmd":"nclip_stats"})");
    EXPECT_NE(r.find("\"sites\":[]"), std::string::npos) << r;
    EXPECT_EQ(num(r, "exact"), 0);
    // The exact switch is process state, so it is turned on again for whatever runs next.
    gte_nclip_exact_set_enabled(1);
}

TEST_F(DebugGpu, QuadCaptureWithoutArmingIsEmpty) {
    std::string r = ask(R"({"id":1,"cmd":"get_quads"})");
    EXPECT_EQ(num(r, "count"), 0);
    EXPECT_NE(r.find("\"quads\":[]"), std::string::npos) << r;
    // Arming succeeds at once, but nothing is drawn between this request and the next, so the list
    // stays empty.
    r = ask(R"({"id":2,"cmd":"capture_quads"})");
    EXPECT_EQ(field(r, "ok"), "true");
    EXPECT_EQ(num(ask(R"({"id":3,"cmd":"get_quads"})"), "count"), 0);
}

TEST_F(DebugGpu, VideoSetChecksBothFieldsBeforeChangingAnything) {
    // The rows sit at the edges of the ranges: 0, -3 and 8641 for the resolution, 999 and 4001 for
    // the supersample. The last row pairs a valid resolution with a bad supersample, and the whole
    // request must be refused.
    struct Case {
        const char *req;
        const char *error;  // null: accepted
    } cases[] = {
        {R"({"id":1,"cmd":"video_set"})", "video_set needs internal_resolution and/or supersample"},
        {R"({"id":2,"cmd":"video_set","internal_resolution":0})",
         "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
        {R"({"id":3,"cmd":"video_set","internal_resolution":-3})",
         "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
        {R"({"id":4,"cmd":"video_set","internal_resolution":8641})",
         "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
        {R"({"id":5,"cmd":"video_set","supersample":999})", "invalid supersample (1000..4000 thousandths)"},
        {R"({"id":6,"cmd":"video_set","internal_resolution":2,"supersample":4001})",
         "invalid supersample (1000..4000 thousandths)"},
    };
    const int ss_before = g_video_ss_milli;
    for (const Case &c : cases) EXPECT_EQ(field(ask(c.req), "error"), c.error) << c.req;
    EXPECT_EQ(g_video_ss_milli, ss_before);

    // With only one field given, the other keeps its value and is still reported.
    const std::string r = ask(R"({"id":7,"cmd":"video_set","internal_resolution":-2})");
    EXPECT_EQ(field(r, "ok"), "true") << r;
    EXPECT_EQ(num(r, "internal_resolution"), -2);
    EXPECT_EQ(num(r, "supersample"), ss_before);
}

TEST_F(DebugGpu, RendererSwitchesClampToTheirRanges) {
    // The rows run in order and build on each other. Row 5 reads the mode stored by row 3, row 8
    // must keep the 40 stored by row 7, and row 9 reads the switch turned off by row 8.
    struct Case {
        const char *req, *key;
        long long want;
    } cases[] = {
        {R"({"id":1,"cmd":"dithering","mode":2})", "mode", 2},
        {R"({"id":2,"cmd":"dithering","mode":3})", "mode", 0},
        {R"({"id":3,"cmd":"texture_lod","mode":1,"aniso":40})", "aniso", 16},
        {R"({"id":4,"cmd":"texture_lod","aniso":0})", "aniso", 1},
        {R"({"id":5,"cmd":"texture_lod"})", "mode", 1},
        {R"({"id":6,"cmd":"post_aa","mode":7})", "mode", 0},
        {R"({"id":7,"cmd":"scanline","on":1,"pct":40})", "strength_pct", 40},
        {R"({"id":8,"cmd":"scanline","on":0,"pct":150})", "strength_pct", 40},
        {R"({"id":9,"cmd":"scanline"})", "scanlines", 0},
    };
    // Out-of-range values are treated in three ways: an unknown mode becomes 0 (3 and 7), aniso is
    // pulled to the nearest limit (40 to 16, 0 to 1), and a strength of 150 is ignored so the old
    // 40 stays.
    for (const Case &c : cases) EXPECT_EQ(num(ask(c.req), c.key), c.want) << c.req;
}

TEST_F(DebugGpu, HdTexturesAndDynresRefuseWithoutTheirOwners) {
    EXPECT_EQ(field(ask(R"({"id":1,"cmd":"hd_textures","replacements":2})"), "error"),
              "replacements and dump must be 0 or 1");
    EXPECT_EQ(field(ask(R"({"id":2,"cmd":"hd_textures","dump":1})"), "error"),
              "no texture pack is configured; enable the mod and click Play");
    EXPECT_EQ(field(ask(R"({"id":3,"cmd":"hd_textures"})"), "ok"), "true");
    EXPECT_EQ(field(ask(R"({"id":4,"cmd":"dynres_check"})"), "error"), "need seq");
    EXPECT_EQ(field(ask(R"({"id":5,"cmd":"dynres_check","seq":"2,1"})"), "error"),
              "runtime scale steps are not available");
    // Zero is a real request here, to release the scale, so a missing value has to be an error and
    // cannot be read as 0.
    EXPECT_EQ(field(ask(R"({"id":6,"cmd":"dynres_force"})"), "error"), "need scale (0 releases)");
}

TEST_F(DebugGpu, PresentRingListsTheNewestEntries) {
    // The three entries differ in width, 1 to 3, and in the last argument, 101 to 103, so each can
    // be told apart. In the listing the last argument comes before the width and height.
    for (uint16_t w = 1; w <= 3; ++w) present_ring_commit(PRESENT_MODE_WIDE, w, 240, uint16_t(w + 100));
    const uint64_t total = present_ring_total();
    std::string r = ask(R"({"id":1,"cmd":"present_ring","n":0})");
    // Asking for 0 entries still gives one, the newest, whose index is the total minus one.
    EXPECT_EQ(count_of(r, "\"wide\""), 1u) << r;
    EXPECT_NE(r.find("[" + std::to_string(total - 1) + ","), std::string::npos) << r;
    EXPECT_NE(r.find("\"wide\",103,3,240,"), std::string::npos) << r;
    r = ask(R"({"id":2,"cmd":"present_ring","n":2})");
    EXPECT_EQ(count_of(r, "\"wide\""), 2u) << r;
    // Entries are listed from older to newer.
    EXPECT_LT(r.find("\"wide\",102,"), r.find("\"wide\",103,"));
}

TEST_F(DebugGpu, WidescreenAspectAndDomeReachTheGte) {
    using Tessary::GTE::s_ws_xden;
    using Tessary::GTE::s_ws_xnum;
    std::string r = ask(R"({"id":1,"cmd":"ws_aspect","num":16,"den":9})");
    EXPECT_EQ(num(r, "num"), 16);
    EXPECT_EQ(num(r, "den"), 9);
    // 16:9 shown where 4:3 was drawn: x shrinks by 3/4.
    EXPECT_EQ(s_ws_xnum, 3);
    EXPECT_EQ(s_ws_xden, 4);
    EXPECT_EQ(field(ask(R"({"id":2,"cmd":"ws_aspect","num":16,"den":0})"), "error"),
              "need num>0 den>0 (4 3 = squash off)");
    EXPECT_EQ(s_ws_xnum, 3);  // a refused request changes nothing
    ask(R"({"id":3,"cmd":"ws_aspect","num":4,"den":3})");
    // At 4:3 the two terms are equal, so x is left as it was. This also removes the squash before
    // the test ends.
    EXPECT_EQ(s_ws_xnum, s_ws_xden);

    using Tessary::GTE::s_ws_dome_den;
    using Tessary::GTE::s_ws_dome_num;
    r = ask(R"({"id":4,"cmd":"ws_dome","num":16,"den":9})");
    EXPECT_EQ(num(r, "on"), 1);
    // The dome factor is the inverse of the squash and is not reduced: 16 * 3 = 48 over 9 * 4 =
    // 36.
    EXPECT_EQ(s_ws_dome_num, 48);
    EXPECT_EQ(s_ws_dome_den, 36);
    ask(R"({"id":5,"cmd":"ws_dome","on":0,"num":4,"den":3})");
    EXPECT_EQ(s_ws_dome_num, s_ws_dome_den);
}

TEST_F(DebugGpu, WidescreenSettersAnswerTheirRefusalsAndModes) {
    EXPECT_EQ(field(ask(R"({"id":1,"cmd":"ws_margin"})"), "error"),
              "missing value (>=0 to force, -1 to clear)");
    // -1 is a valid value that clears the override, so it is answered and not refused like a
    // missing one.
    EXPECT_EQ(num(ask(R"({"id":2,"cmd":"ws_margin","value":-1})"), "override"), -1);
    // A start without an end is as incomplete as neither.
    EXPECT_EQ(field(ask(R"({"id":3,"cmd":"ws_census","start":1})"), "error"),
              "missing start/end (or action on|off)");
    EXPECT_EQ(field(ask(R"({"id":4,"cmd":"ws_aspect_cone_site"})"), "error"), "missing address");
    // The address itself is well formed; it is refused because no site has been configured.
    EXPECT_EQ(field(ask(R"({"id":5,"cmd":"ws_aspect_cone_site","address":"0x80010000"})"), "error"),
              "aspect-cone site not configured");
    struct Case {
        int m;
        const char *mode;
    } cases[] = {{-2, "adaptive"}, {-7, "whole-row"}, {0, "off"}, {12, "widen-cols"}};
    for (const Case &c : cases) {
        // The raw string stops after the m key, and the number and closing brace are added to it,
        // giving for example "m":-7} at the end.
        const std::string r = ask(R"({"id":6,"cmd":"ws_backdrop_margin","m":)" + std::to_string(c.m) + "}");
        EXPECT_EQ(field(r, "mode"), c.mode) << c.m;
        EXPECT_EQ(num(r, "margin"), c.m);
    }
    // Without m the command only reports. It shows the last value set in the loop, 12, so that row
    // has to stay last.
    EXPECT_EQ(field(ask(R"({"id":7,"cmd":"ws_backdrop_margin"})"), "mode"), "widen-cols");
    // The read resets the depth statistics: a second call sees no samples.
    ask(R"({"id":8,"cmd":"ws_far_threshold","t":3000})");
    // The threshold set by the call before survives, while the sample count is 0. With no samples
    // the minimum is printed as 0.
    const std::string r = ask(R"({"id":9,"cmd":"ws_far_threshold"})");
    EXPECT_EQ(num(r, "threshold"), 3000);
    EXPECT_EQ(num(r, "sz_n"), 0);
    EXPECT_EQ(num(r, "sz_min"), 0);
    EXPECT_EQ(count_of(ask(R"({"id":10,"cmd":"ws_tag_stats"})"), "\"tag_calls\""), 4u);
}

TEST_F(DebugGpu, DumpFoldersAreMadeInsideTheOutputFolder) {
    for (const char *req : {R"({"id":1,"cmd":"stereo_dump","path":"pairs","count":0})",
                            R"({"id":2,"cmd":"stereo_dump","path":"pairs","count":101})"})
        EXPECT_EQ(field(ask(req), "error"), "count must be 1..100") << req;
    // The count is checked before the folder is made, so a refused request leaves nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(s_gpu_dir / "pairs"));
    EXPECT_EQ(field(ask(R"({"id":3,"cmd":"stereo_dump","count":5})"), "error"), "missing path");
    // The renderer writes pair dumps relative to the working folder, so it
    // must be the output folder.
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is saved above and put back below.
    // The temporary folder stands for any place other than the output folder.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    EXPECT_EQ(field(ask(R"({"id":4,"cmd":"stereo_dump","path":"pairs","count":100})"), "error"),
              "working folder is not the debug output folder");
    std::filesystem::current_path(s_gpu_dir);
    // The same request as the one just refused; only the working folder differs. 100 is the
    // highest count allowed.
    EXPECT_EQ(num(ask(R"({"id":4,"cmd":"stereo_dump","path":"pairs","count":100})"), "count"), 100);
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(std::filesystem::is_directory(s_gpu_dir / "pairs"));
    EXPECT_EQ(gl_detail::s_stereo_dump_left, 100) << "the renderer is armed";
    // Takes back the 100 pairs armed above, which would otherwise stay pending in the renderer's
    // state.
    gl_renderer_stereo_dump_arm("", 0);
    // One path climbs out of the folder and the other is absolute. Both commands must refuse, and
    // the check below looks beside the output folder for a stray result.
    for (const char *req : {R"({"id":5,"cmd":"stereo_dump","path":"../escaped"})",
                            R"({"id":6,"cmd":"render_pass_dump","path":"/tmp/escaped"})"})
        EXPECT_EQ(field(ask(req), "ok"), "false") << req;
    EXPECT_FALSE(std::filesystem::exists(s_gpu_dir.parent_path() / "escaped"));
    EXPECT_EQ(field(ask(R"({"id":7,"cmd":"render_pass_dump"})"), "error"), "missing path");
    // A count of 0 is accepted here, unlike in stereo_dump.
    EXPECT_EQ(num(ask(R"({"id":8,"cmd":"render_pass_dump","path":"passes","count":0})"), "count"), 0);
    // Leaving out "on" means 1.
    EXPECT_EQ(num(ask(R"({"id":9,"cmd":"render_pass_refuse"})"), "on"), 1);
    // The refusal is process state: later suites expect the renderer willing.
    EXPECT_EQ(num(ask(R"({"id":10,"cmd":"render_pass_refuse","on":0})"), "on"), 0);
}

// The capture records of dumped pairs as the renderer keeps them, listed
// with their eyes (left 0, right 1) and view offsets.
TEST_F(DebugGpu, StereoStatsListsTheCapturedPairs) {
    // The records are placed straight in the renderer's store, so no pair has to be rendered. The
    // fields are pair id, guest cycle, width, height and one offset per eye.
    gl_detail::s_stereo_captures[0] = StereoCaptureRecord{7, 1234, 320, 240, {{-3, 0, 0}, {3, 0, 0}}};
    gl_detail::s_stereo_captures[1] = StereoCaptureRecord{8, 5678, 320, 240, {{-2, 1, 0}, {2, 1, 0}}};
    gl_detail::s_stereo_capture_count = 2;
    const std::string r = ask(R"({"id":1,"cmd":"stereo_stats"})");
    // The count goes back to 0 as soon as the reply is in hand, so later requests do not list
    // these made-up pairs.
    gl_detail::s_stereo_capture_count = 0;
    EXPECT_NE(
        r.find(R"("captures":[{"pair_id":7,"guest_cycle":1234,"width":320,"height":240,"left_eye":0,)"
               R"("right_eye":1,"view_offset":[[-3,0,0],[3,0,0]]},{"pair_id":8,"guest_cycle":5678,)"
               R"("width":320,"height":240,"left_eye":0,"right_eye":1,"view_offset":[[-2,1,0],[2,1,0]]}]})"),
        std::string::npos)
        << r;
    EXPECT_TRUE(debug_test::well_formed(r)) << r;
}

TEST_F(DebugGpu, OpenxrRefusesEnableWithoutARuntime) {
    EXPECT_EQ(field(ask(R"({"id":1,"cmd":"openxr_control","enable":1})"), "error"),
              "OpenXR enable refused (not compiled or rendering)");
    std::string r = ask(R"({"id":2,"cmd":"openxr_control","enable":0})");
    EXPECT_EQ(field(r, "stage"), "not_compiled");
    EXPECT_EQ(num(r, "compiled"), 0);

    // The sequence number keeps counting over the life of the process, so only the difference is
    // meaningful.
    const long long before = num(ask(R"({"id":3,"cmd":"openxr_hands"})"), "sequence");
    // The recenter resets the hand record, and so does the refused
    // enable, which shuts the bridge down first.
    ask(R"({"id":4,"cmd":"openxr_control","recenter":1,"enable":1})");
    r = ask(R"({"id":5,"cmd":"openxr_hands"})");
    // One request, two steps: one reset from the recenter and one from the enable that is then
    // refused.
    EXPECT_EQ(num(r, "sequence"), before + 2);
    EXPECT_EQ(count_of(r, "\"active\":0"), 4u);

    const std::string views = ask_lines(R"({"id":6,"cmd":"openxr_views"})");
    // This reply is split over four lines. A single line need not be valid JSON, so the newlines
    // are taken out before the text is checked as one object.
    EXPECT_EQ(std::count(views.begin(), views.end(), '\n'), 4) << views;
    std::string joined;
    for (char c : views)
        if (c != '\n') joined += c;
    EXPECT_TRUE(debug_test::well_formed(joined)) << joined;
    EXPECT_EQ(count_of(joined, "{\"eye\":"), 2u);
}

// The OpenXR input report says whether player 1's pad is a mod's controller
// source: only a source on port 0 counts, and removing it ends the report.
TEST_F(DebugGpu, OpenxrInputReportsPlayerOnesModControllerSource) {
    // Links the host's services to the debug server, which the input report needs to learn about
    // controller sources. The link is removed on the last line of the test.
    host_debug_link_install();
    // The plus sign turns the lambda, which captures nothing, into a plain function pointer.
    const auto source = +[](PSXModControllerState *) { return 1; };
    const auto p1_source = [] { return num(ask(R"({"id":1,"cmd":"openxr_input"})"), "p1_source"); };
    EXPECT_EQ(p1_source(), 0);
    // Ports count from 0, so port 1 is player 2.
    ASSERT_EQ(psx_mod_set_controller_source(1, source), 1);
    EXPECT_EQ(p1_source(), 0) << "player 2's source is not player 1's";
    ASSERT_EQ(psx_mod_set_controller_source(0, source), 1);
    EXPECT_EQ(p1_source(), 1);
    psx_mod_set_controller_source(0, nullptr);
    psx_mod_set_controller_source(1, nullptr);
    EXPECT_EQ(p1_source(), 0);
    // Both the source table and the host link are process state, and both are cleared so that
    // later tests start without them.
    mod_controller_source_reset();
    debug_set_host_services(nullptr);
}

TEST_F(DebugGpu, PostShaderTakesOnlyPresetNames) {
    // Four of the names try to leave the presets folder, and the last is a plain name with no file
    // behind it. All get the same message, so the reply does not reveal whether a path exists.
    for (const char *path :
         {"/etc/passwd", "../../etc/passwd", "presets/../x.slangp", "..", "no_such_preset.slangp"}) {
        const std::string r = ask(std::string(R"({"id":1,"cmd":"post_shader","path":")") + path + "\"}");
        EXPECT_EQ(field(r, "error"), "post_shader takes the name of a preset in the presets folder") << path;
    }
    EXPECT_EQ(field(ask(R"({"id":2,"cmd":"post_shader","path":""})"), "ok"), "true");
    // None of the refused names may have left a shader loaded.
    EXPECT_EQ(num(ask(R"({"id":3,"cmd":"post_shader"})"), "loaded"), 0);
}

TEST_F(DebugGpu, BloomKeepsValuesOutsideTheirRanges) {
    const std::string before = ask(R"({"id":1,"cmd":"bloom","strength":0.5,"threshold":0.25})");
    EXPECT_EQ(field(before, "strength"), "0.500");
    EXPECT_EQ(field(before, "threshold"), "0.250");
    const std::string after = ask(R"({"id":2,"cmd":"bloom","strength":3,"threshold":0})");
    // Values outside the range are dropped, not clamped: a clamp would have moved both fields away
    // from 0.5 and 0.25.
    EXPECT_EQ(field(after, "strength"), "0.500");
    EXPECT_EQ(field(after, "threshold"), "0.250");
    ask(R"({"id":3,"cmd":"bloom","strength":0})");
}

TEST_F(DebugGpu, CoherenceRingFiltersByFrame) {
    // The bound is far above the frame numbers stamped in these tests and still fits a signed
    // 32-bit integer, so the list is empty whatever the ring holds.
    const std::string r = ask(R"({"id":1,"cmd":"gl_coh_ring","frame_min":2000000000})");
    EXPECT_NE(r.find("\"events\":[]"), std::string::npos) << r;
    EXPECT_EQ(field(ask(R"({"id":2,"cmd":"gl_present_ring","n":0})"), "ok"), "true");
}

}  // namespace
