// The upload history, the read ring and the shaded-quad capture, filled by
// driving the GP0 port and GPUREAD with a guest CPU bound to diagnostics.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/core_debug_hooks.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_xfer_history.h"
#include "psx_memory.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

uint32_t masked_xy(int x, int y) { return (uint32_t(x) & 0xFFFF) | ((uint32_t(y) & 0xFFFF) << 16); }

// A guest CPU and a 2 MiB RAM bound for the test, the previous ones put
// back afterwards.
class XferHistory : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cpu_ = debug_cpu_ptr;
        saved_ram_ = g_psx_ram;
        saved_mask_ = g_psx_ram_mask;
        saved_size_ = g_psx_ram_size;
        ram_.assign(0x200000, 0);
        g_psx_ram = ram_.data();
        g_psx_ram_mask = 0x1FFFFF;
        g_psx_ram_size = 0x200000;
        std::memset(&cpu_, 0, sizeof cpu_);
        debug_cpu_ptr = &cpu_;
        reset_with_recorder();
    }
    void TearDown() override {
        debug_cpu_ptr = saved_cpu_;
        g_psx_ram = saved_ram_;
        g_psx_ram_mask = saved_mask_;
        g_psx_ram_size = saved_size_;
    }
    void put_ram_word(uint32_t off, uint32_t v) { std::memcpy(&ram_[off], &v, 4); }

    CPUState cpu_;
    std::vector<uint8_t> ram_;

private:
    CPUState *saved_cpu_;
    uint8_t *saved_ram_;
    uint32_t saved_mask_, saved_size_;
};

TEST_F(XferHistory, UploadsRecordContextDataAndStopAt128) {
    // The GPU's power-on (SetUp) empties the history.
    const int start = gpu_get_a0_count();
    ASSERT_EQ(start, 0);

    // First upload: 4 x 3 pixels (six data words), with a guest context; the
    // stack pointer lies 8 bytes below the end of RAM (two words inside).
    cpu_.gpr[29] = 0x801FFFF8u;
    cpu_.gpr[31] = 0x80012344u;
    cpu_.gpr[17] = 17, cpu_.gpr[18] = 18, cpu_.gpr[4] = 4, cpu_.gpr[5] = 5;
    put_ram_word(0x1FFFF8, 0xAAAA0001u);
    put_ram_word(0x1FFFFC, 0xAAAA0002u);
    put_ram_word(0x000000, 0xBBBBBBBBu);  // where a wrapped read would land
    g_debug_current_func_addr = 0x80045678u;
    const uint64_t saved_frame = s_frame_count;
    s_frame_count = 77;
    gp0({0xA0000000u, masked_xy(100, 200), masked_xy(4, 3), 0x11u, 0x22u, 0x33u, 0x44u, 0x55u, 0x66u});
    s_frame_count = saved_frame;
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));

    uint16_t x, y, w, h;
    uint32_t first, second, count;
    ASSERT_EQ(gpu_get_a0_history(start, &x, &y, &w, &h, &first, &second, &count), 1);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(first, 0x11u);
    EXPECT_EQ(second, 0x22u);
    EXPECT_EQ(count, 6u);
    uint32_t func, r29, r31, r17, stack[10];
    std::memset(stack, 0xEE, sizeof stack);
    ASSERT_EQ(gpu_get_a0_extra(start, &func, &r29, &r31, &r17, stack), 1);
    EXPECT_EQ(func, 0x80045678u);
    EXPECT_EQ(r29, 0x801FFFF8u);
    EXPECT_EQ(r31, 0x80012344u);
    EXPECT_EQ(r17, 17u);
    const uint32_t want_stack[10] = {0xAAAA0001u, 0xAAAA0002u};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(stack[k], want_stack[k]) << k;
    uint32_t r18, r4, r5, frame;
    ASSERT_EQ(gpu_get_a0_src(start, &r18, &r4, &r5, &frame), 1);
    EXPECT_EQ(r18, 18u);
    EXPECT_EQ(r4, 4u);
    EXPECT_EQ(r5, 5u);
    EXPECT_EQ(frame, 77u);

    // Without a bound CPU the register and stack fields stay 0.
    debug_cpu_ptr = nullptr;
    gp0({0xA0000000u, masked_xy(1, 2), masked_xy(2, 1), 0x99u});
    ASSERT_EQ(gpu_get_a0_extra(start + 1, &func, &r29, &r31, &r17, stack), 1);
    EXPECT_EQ(r29, 0u);
    EXPECT_EQ(r31, 0u);
    EXPECT_EQ(stack[0], 0u);
    debug_cpu_ptr = &cpu_;

    // 200 uploads in all: the history keeps the first 128 and never wraps.
    for (int i = start + 2; i < 200; ++i) gp0({0xA0000000u, masked_xy(i, 0), masked_xy(2, 1), uint32_t(i)});
    EXPECT_EQ(gpu_get_a0_count(), 128);
    ASSERT_EQ(gpu_get_a0_history(127, &x, &y, &w, &h, &first, &second, &count), 1);
    EXPECT_EQ(x, 127);
    EXPECT_EQ(first, 127u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(gpu_get_a0_history(128, &x, &y, &w, &h, &first, &second, &count), 0);
    EXPECT_EQ(gpu_get_a0_history(-1, &x, &y, &w, &h, &first, &second, &count), 0);
    EXPECT_EQ(gpu_get_a0_extra(128, &func, &r29, &r31, &r17, stack), 0);
    EXPECT_EQ(gpu_get_a0_src(-1, &r18, &r4, &r5, &frame), 0);
}

TEST_F(XferHistory, ReadsKeepResultsUntilTheTransferEnds) {
    vram[5 * 1024 + 10] = 0x0101;
    vram[5 * 1024 + 11] = 0x0202;
    vram[5 * 1024 + 12] = 0x0303;
    cpu_.gpr[29] = 0x801F0000u;
    cpu_.gpr[17] = 0x1717u;
    g_debug_current_func_addr = 0x80099990u;
    // 3 x 1: two GPUREAD words, the second with only its low half; a third
    // read after the end repeats the latch and is not counted.
    gp0({0xC0000000u, masked_xy(10, 5), masked_xy(3, 1)});
    EXPECT_EQ(gpu_read_gpuread(), 0x02020101u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00000303u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00000303u);

    const int n = gpu_get_c0_count();
    ASSERT_GE(n, 1);
    uint16_t x, y, w, h;
    uint32_t func, r29, r17, res0, res1, count;
    ASSERT_EQ(gpu_get_c0_history(n - 1, &x, &y, &w, &h, &func, &r29, &r17, &res0, &res1, &count), 1);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 5);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(func, 0x80099990u);
    EXPECT_EQ(r29, 0x801F0000u);
    EXPECT_EQ(r17, 0x1717u);
    EXPECT_EQ(res0, 0x02020101u);
    EXPECT_EQ(res1, 0x00000303u);
    EXPECT_EQ(count, 2u);
}

TEST_F(XferHistory, ReadRingKeepsTheLatest256OldestFirst) {
    const uint64_t before = gpu_get_c0_total();
    for (int i = 0; i < 300; ++i) {
        s_frame_count = uint64_t(1000 + i);
        gp0({0xC0000000u, masked_xy(i, 1), masked_xy(1, 1)});
    }
    EXPECT_EQ(gpu_get_c0_total(), before + 300);
    EXPECT_EQ(gpu_get_c0_count(), 256);
    uint16_t x, y, w, h;
    uint32_t func, r29, r17, res0, res1, count;
    // Index 0 is the 45th of the 300 reads, index 255 the last.
    ASSERT_EQ(gpu_get_c0_history(0, &x, &y, &w, &h, &func, &r29, &r17, &res0, &res1, &count), 1);
    EXPECT_EQ(x, 44);
    EXPECT_EQ(gpu_get_c0_frame(0), 1044u);
    ASSERT_EQ(gpu_get_c0_history(255, &x, &y, &w, &h, &func, &r29, &r17, &res0, &res1, &count), 1);
    EXPECT_EQ(x, 299);
    EXPECT_EQ(gpu_get_c0_frame(255), 1299u);
    EXPECT_EQ(gpu_get_c0_history(256, &x, &y, &w, &h, &func, &r29, &r17, &res0, &res1, &count), 0);
    EXPECT_EQ(gpu_get_c0_history(-1, &x, &y, &w, &h, &func, &r29, &r17, &res0, &res1, &count), 0);
    EXPECT_EQ(gpu_get_c0_frame(256), 0u);
    s_frame_count = 0;
    // A new session's power-on starts the records afresh.
    gp0({0xA0000000u, masked_xy(0, 0), masked_xy(2, 1), 0x1u});
    ASSERT_GT(gpu_get_a0_count(), 0);
    gpu_init();
    EXPECT_EQ(gpu_get_c0_total(), 0u);
    EXPECT_EQ(gpu_get_c0_count(), 0);
    EXPECT_EQ(gpu_get_a0_count(), 0);
}

// A Gouraud quad at x0 + (0, 8) by y0 + (0, 8) with colours c, c+1, c+2, c+3.
void gouraud_quad(int x0, int y0, uint32_t c) {
    gp0({0x38000000u | c, masked_xy(x0, y0), c + 1, masked_xy(x0 + 8, y0), c + 2, masked_xy(x0, y0 + 8),
         c + 3, masked_xy(x0 + 8, y0 + 8)});
}

TEST_F(XferHistory, ShadedQuadCaptureTakesTheFirst32Drawn) {
    gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u | 4u | (2u << 11)});
    gouraud_quad(0, 0, 0x100);  // before arming: not captured
    gpu_arm_shaded_quad_capture();
    gouraud_quad(2000, 0, 0x200);  // x wraps to -48: lies outside the drawing area, culled
    for (int i = 0; i < 40; ++i) gouraud_quad(i, 10, 0xAB0000u + uint32_t(i) * 16);
    const GpuShadedQuad *buf = nullptr;
    ASSERT_EQ(gpu_get_shaded_quad_capture(&buf), 32);
    ASSERT_NE(buf, nullptr);
    // Coordinates as drawn (offset (4, 2) added), 24-bit colours.
    EXPECT_EQ(buf[0].x[0], 4);
    EXPECT_EQ(buf[0].x[3], 12);
    EXPECT_EQ(buf[0].y[0], 12);
    EXPECT_EQ(buf[0].y[3], 20);
    EXPECT_EQ(buf[0].colour[0], 0xAB0000);
    EXPECT_EQ(buf[0].colour[3], 0xAB0003);
    EXPECT_EQ(buf[31].x[0], 31 + 4);
    // Reading the capture disarms it; arming again empties it.
    gouraud_quad(0, 0, 0);
    EXPECT_EQ(gpu_get_shaded_quad_capture(&buf), 32);
    gpu_arm_shaded_quad_capture();
    EXPECT_EQ(gpu_get_shaded_quad_capture(&buf), 0);
}

}  // namespace
