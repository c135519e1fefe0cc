// The GTE's diagnostic traces: nothing is kept while they are off; on,
// every command counts, projected vertices are kept with the vertex that
// went in and the screen position and depth that came out (RTPT's three in
// FIFO order), colour interpolations with their inputs, a projection
// set-up only when it changed, and per-frame command statistics once a
// frame is over. Projections worked by hand from the documented formulas
// (identity rotation, q = H / SZ3 with its table-driven division).

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core_debug_hooks.h"
#include "cpu_state.h"
#include "devices/gte.h"
#include "devices/gte_trace.h"
#include "gte_command_words.h"

namespace {

using gte_test::kRtps;
using gte_test::kRtpt;
constexpr uint32_t kNclip = 0x00000006u;
constexpr uint32_t kIntpl = 0x00080011u;

CPUState camera(int32_t tz, uint32_t h) {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 2, 0x1000);
    gte_write_ctrl(&cpu, 4, 0x1000);
    gte_write_ctrl(&cpu, 7, uint32_t(tz));
    gte_write_ctrl(&cpu, 26, h);
    return cpu;
}

void vertex(CPUState &cpu, int slot, int16_t x, int16_t y, int16_t z) {
    gte_write_data(&cpu, uint32_t(2 * slot), uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
    gte_write_data(&cpu, uint32_t(2 * slot + 1), uint32_t(uint16_t(z)));
}

struct GteTrace : ::testing::Test {
    uint64_t saved_frame = 0;
    void SetUp() override {
        saved_frame = s_frame_count;
        gte_trace_reset();
    }
    void TearDown() override {
        gte_trace_set_enabled(0);
        gte_trace_reset();
        s_frame_count = saved_frame;
    }
    static std::string rtp_json(int max, int newest, int frame = -1, int offset = 0) {
        char buf[8192];
        const int n = gte_rtp_ring_dump_json(buf, sizeof buf, max, newest, frame, offset, -1);
        return std::to_string(n) + ":" + buf;
    }
};

TEST_F(GteTrace, OffKeepsNothing) {
    CPUState cpu = camera(0, 256);
    vertex(cpu, 0, 64, 32, 256);
    psx_hle_gte_execute(&cpu, kRtps);
    gte_execute(&cpu, kNclip);
    EXPECT_EQ(gte_get_exec_count(), 0u);
    EXPECT_EQ(gte_rtp_ring_total(), 0u);
    EXPECT_EQ(gte_latch_total(), 0u);
}

TEST_F(GteTrace, ProjectedVerticesKeepWhatWentInAndCameOut) {
    gte_trace_set_enabled(1);
    s_frame_count = 40;
    // z = 256 with H = 256: q = 1, so the screen position is the vertex.
    CPUState cpu = camera(0, 256);
    vertex(cpu, 0, 64, 32, 256);
    psx_hle_gte_execute(&cpu, kRtps);
    EXPECT_EQ(gte_get_exec_count(), 1u);
    ASSERT_EQ(gte_rtp_ring_total(), 1u);
    std::string j = rtp_json(4, 1);
    EXPECT_NE(j.find("1:{\"seq\":0,\"frame\":40,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"vertex\":0,\"v\":[64,32,256],\"sxy\":[64,32],\"sz\":256,"), std::string::npos) << j;

    // RTPT: three vertices at depth 512 (q = 1/2), pushed in order.
    vertex(cpu, 0, 100, -40, 512);
    vertex(cpu, 1, -60, 20, 512);
    vertex(cpu, 2, 8, 8, 512);
    gte_execute(&cpu, kRtpt);
    EXPECT_EQ(gte_get_exec_count(), 2u);
    ASSERT_EQ(gte_rtp_ring_total(), 4u);
    j = rtp_json(3, 0, 40, 1);  // oldest first, past the RTPS vertex
    EXPECT_EQ(j.find("3:{\"seq\":1,"), 0u) << j;
    EXPECT_NE(j.find("\"vertex\":0,\"v\":[100,-40,512],\"sxy\":[50,-20],\"sz\":512,"), std::string::npos)
        << j;
    EXPECT_NE(j.find("\"vertex\":1,\"v\":[-60,20,512],\"sxy\":[-30,10],\"sz\":512,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"vertex\":2,\"v\":[8,8,512],\"sxy\":[4,4],\"sz\":512,"), std::string::npos) << j;
    // The newest first, one of them; another frame has none.
    EXPECT_EQ(rtp_json(1, 1).find("1:{\"seq\":3,"), 0u);
    EXPECT_EQ(rtp_json(4, 1, 41), "0:");
}

TEST_F(GteTrace, ProjectionSetUpIsLatchedOnlyWhenItChanges) {
    gte_trace_set_enabled(1);
    CPUState cpu = camera(0, 256);
    vertex(cpu, 0, 1, 1, 256);
    for (int i = 0; i < 3; ++i) psx_hle_gte_execute(&cpu, kRtps);
    EXPECT_EQ(gte_latch_total(), 1u);
    gte_write_ctrl(&cpu, 26, 300);  // another projection distance
    psx_hle_gte_execute(&cpu, kRtps);
    psx_hle_gte_execute(&cpu, kRtps);
    EXPECT_EQ(gte_latch_total(), 2u);
    char buf[4096];
    EXPECT_EQ(gte_latch_dump_json(buf, sizeof buf, 8), 2);
    EXPECT_NE(std::string(buf).find("{\"seq\":1,"), std::string::npos) << buf;
    EXPECT_NE(std::string(buf).find("\"h\":300,"), std::string::npos) << buf;
}

TEST_F(GteTrace, InterpolationsKeepTheirInputs) {
    gte_trace_set_enabled(1);
    CPUState cpu = camera(0, 256);
    gte_write_data(&cpu, 8, 0x800);  // IR0: half way
    gte_write_data(&cpu, 9, 0x100);
    gte_write_data(&cpu, 10, 0x200);
    gte_write_data(&cpu, 11, 0x300);
    gte_write_data(&cpu, 6, 0x20406080u);  // RGBC
    psx_hle_gte_execute(&cpu, kIntpl);
    ASSERT_EQ(gte_intpl_ring_total(), 1u);
    char buf[2048];
    EXPECT_EQ(gte_intpl_ring_dump_json(buf, sizeof buf, 4, 1, -1, 0), 1);
    EXPECT_NE(std::string(buf).find("\"ir0\":2048,\"ir_in\":[256,512,768],\"rgbc\":\"0x20406080\""),
              std::string::npos)
        << buf;
    EXPECT_EQ(gte_intpl_ring_dump_json(buf, sizeof buf, 4, 1, -1, 1), 0);
}

TEST_F(GteTrace, FrameStatisticsCloseWithTheirFrame) {
    gte_trace_set_enabled(1);
    CPUState cpu = camera(0, 256);
    vertex(cpu, 0, 1, 1, 256);
    s_frame_count = 10;
    psx_hle_gte_execute(&cpu, kRtpt);
    psx_hle_gte_execute(&cpu, kNclip);
    char buf[2048];
    EXPECT_EQ(gte_fstat_dump_json(buf, sizeof buf, 4), 0) << "the frame is still open";
    s_frame_count = 11;
    psx_hle_gte_execute(&cpu, kNclip);
    EXPECT_EQ(gte_fstat_dump_json(buf, sizeof buf, 4), 1);
    EXPECT_EQ(
        std::string(buf),
        "{\"frame\":10,\"cmds\":2,\"verts\":3,\"nclip\":1,\"avsz\":0,\"intpl\":0,\"light\":0,\"other\":0}");
    // A buffer too small for a whole entry holds none of it.
    EXPECT_EQ(gte_fstat_dump_json(buf, 20, 4), 0);
    EXPECT_STREQ(buf, "");
}

}  // namespace
