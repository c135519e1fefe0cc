// The Vulkan renderer's VRAM coherence: how CPU-side writes merge into
// upload rectangles, the restage of a loaded state at every scale, copies
// on the CPU copy against the GPU's, the read-back held back during
// netplay, and the frame-sized transfers of a 24-bit display.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpu/core/gpu_display.h"
#include "gpu/vulkan/vk_resources.h"
#include "netplay/netplay_session.h"
#include "vk_parity.h"

namespace {

using vk_parity::Image;
using vk_parity::VkParity;

struct R {
    int x1, y1, x2, y2;
    bool operator==(const R &o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};

std::vector<R> queued() {
    std::vector<R> out;
    for (int i = 0; i < s_up_nrects; ++i)
        out.push_back(R{s_up_rects[i].x1, s_up_rects[i].y1, s_up_rects[i].x2, s_up_rects[i].y2});
    return out;
}

// Without a device nothing is uploaded, so the queue shows the merging.
TEST(VkUploadQueue, RectanglesMergeSplitAndCollapse) {
    ASSERT_EQ(s_ready, 0);
    s_up_nrects = 0;
    for (int x = 10; x < 20; ++x) vk_up_add(x, 7, x, 7);
    EXPECT_EQ(queued(), (std::vector<R>{{10, 7, 19, 7}}));
    vk_up_add(10, 8, 19, 8);  // same columns, the next row
    EXPECT_EQ(queued(), (std::vector<R>{{10, 7, 19, 8}}));
    vk_up_add(12, 7, 13, 8);  // inside
    vk_up_add(100, 100, 110, 110);
    vk_up_add(90, 90, 120, 120);  // contains the previous one
    EXPECT_EQ(queued(), (std::vector<R>{{10, 7, 19, 8}, {90, 90, 120, 120}}));
    vk_up_add(30, 30, 20, 40);        // empty
    vk_up_add(1000, 500, 1100, 600);  // clamped to VRAM
    EXPECT_EQ(queued().back(), (R{1000, 500, 1023, 511}));

    s_up_nrects = 0;
    vk_up_add_transfer(1000, 40, 100, 8);
    EXPECT_EQ(queued(), (std::vector<R>{{1000, 40, 1023, 47}, {0, 40, 75, 47}}));
    s_up_nrects = 0;
    vk_up_add_transfer(1020, 510, 8, 4);
    EXPECT_EQ(queued(),
              (std::vector<R>{{1020, 510, 1023, 511}, {0, 510, 3, 511}, {1020, 0, 1023, 1}, {0, 0, 3, 1}}));
    s_up_nrects = 0;
    vk_up_add_transfer(5, 5, 0, 10);
    EXPECT_TRUE(queued().empty());

    // Sixty-four scattered pixels, then a sixty-fifth: one bounding box.
    for (int i = 0; i < 64; ++i) vk_up_add(i * 3, i * 2, i * 3, i * 2);
    ASSERT_EQ(s_up_nrects, 64);
    vk_up_add(500, 300, 500, 300);
    EXPECT_EQ(queued(), (std::vector<R>{{0, 0, 500, 300}}));
    s_up_nrects = 0;
}

// A loaded state reaches the GPU images whole and comes back word for word.
TEST_F(VkParity, RestageAfterAStateLoadReadsBackExactlyAtEveryScale) {
    for (int scale = 1; scale <= 4; ++scale) {
        SCOPED_TRACE(scale);
        up(scale);
        vk_parity::start_vulkan(Image(1024 * 512, 0));
        gr_draw_flat_rect(0, 0, 1024, 512, 0x1234);  // GPU drawing the load replaces
        const Image state = vk_parity::noise(0xC0FFEEu + uint32_t(scale));
        std::memcpy(::vram, state.data(), sizeof ::vram);
        vk_renderer_restage_vram_after_savestate();
        const vk_parity::Diff d = vk_parity::diff(vk_parity::read_back(), state);
        EXPECT_EQ(d.count, 0) << vk_parity::describe(d);
        down();
    }
}

int g_netplay = 0;
int netplay_stub() { return g_netplay; }

class VkCoherence : public VkParity {
protected:
    void SetUp() override {
        VkParity::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        up(2);
    }
    void TearDown() override {
        s_vk_netplay_active = psx_netplay_active;
        s_vk_upload_staging = vk_make_staging;
        g_netplay = 0;
        VkParity::TearDown();
    }
};

// During netplay a read returns the CPU copy and leaves the GPU's drawing
// owed; once netplay ends the next read brings it in.
TEST_F(VkCoherence, NetplayHoldsTheReadBackUntilItEnds) {
    vk_parity::start_vulkan(Image(1024 * 512, 0x0005));
    s_vk_netplay_active = netplay_stub;
    gr_draw_flat_rect(10, 10, 4, 4, 0x7C00);
    g_netplay = 1;
    EXPECT_EQ(gr_vram_read(11, 11), 0x0005);
    EXPECT_EQ(s_gpu_dirty, 1);
    g_netplay = 0;
    EXPECT_EQ(gr_vram_read(11, 11), 0x7C00);
    EXPECT_EQ(s_gpu_dirty, 0);
}

int no_staging(VkDeviceSize, VkBuffer *, VkDeviceMemory *, void **) { return 0; }

// Uploads that find no staging memory stay queued (one line says so) and
// reach the GPU at the next flush that has it.
TEST_F(VkCoherence, UploadsWithoutStagingStayQueued) {
    vk_parity::start_vulkan(Image(1024 * 512, 0));
    s_vk_upload_staging = no_staging;
    gr_vram_write(7, 9, 0x1234);
    gr_fill_rect(100, 100, 8, 8, 0x0042);
    capture_begin();
    vk_flush_cpu_upload();
    vk_flush_cpu_upload();
    const std::string text = capture_end();
    s_vk_upload_staging = vk_make_staging;
    EXPECT_EQ(text, "tessary: vulkan: no staging memory for a VRAM upload; the upload stays queued\n");
    EXPECT_EQ(queued(), (std::vector<R>{{7, 9, 7, 9}, {100, 100, 107, 107}}));
    const Image img = vk_parity::read_back();
    EXPECT_EQ(img[9 * 1024 + 7], 0x1234);
    EXPECT_EQ(img[107 * 1024 + 107], 0x0042);
}

// The CPU copy applies a copy as the GPU does: the mask bits, and an
// overlapping copy that reads the source before it is overwritten.
TEST_F(VkCoherence, CopiesOnTheCpuCopyMatchTheGpu) {
    Image start = vk_parity::noise(99);
    vk_parity::start_vulkan(start);
    s_vk_netplay_active = netplay_stub;
    g_netplay = 1;                             // keeps the CPU copy as the copies left it
    gr_copy_rect(100, 100, 103, 104, 40, 30);  // overlapping, downwards
    gr_copy_rect(300, 300, 298, 296, 40, 30);  // overlapping, upwards
    gr_set_mask_bits(1, 1);
    gr_copy_rect(0, 0, 500, 0, 64, 64);
    gr_set_mask_bits(0, 0);
    gr_copy_rect(1000, 0, 600, 0, 100, 4);  // wraps at the right edge, as the software renderer does
    const Image cpu(::vram, ::vram + 1024 * 512);
    g_netplay = 0;
    const vk_parity::Diff d = vk_parity::diff(vk_parity::read_back(), cpu);
    EXPECT_EQ(d.count, 0) << vk_parity::describe(d);

    // Expected values from the start image.
    const auto at = [&](int x, int y) { return start[size_t(y) * 1024 + size_t(x)]; };
    EXPECT_EQ(cpu[(104 + 29) * 1024 + 103 + 39], at(139, 129));
    EXPECT_EQ(cpu[296 * 1024 + 298], at(300, 300));
    for (int x = 500; x < 564; ++x) {
        const uint16_t before = at(x, 10), src = at(x - 500, 10);
        EXPECT_EQ(cpu[10 * 1024 + x], (before & 0x8000) ? before : uint16_t(src | 0x8000)) << x;
    }
    EXPECT_EQ(cpu[623], at(1023, 0));
    EXPECT_EQ(cpu[624], at(0, 0));
    EXPECT_EQ(cpu[699], at(75, 0));
    EXPECT_EQ(cpu[700], at(700, 0));
}

// A display 320 pixels wide and 240 lines high at (x, y), 24-bit or 15-bit.
void set_display(int x, int y, bool depth24) {
    gpu_write_gp1(0x06000000u | (uint32_t(0x260 + 320 * 8) << 12) | 0x260u);
    gpu_write_gp1(0x07000000u | (uint32_t(16 + 240) << 10) | 16u);
    gpu_write_gp1(0x05000000u | (uint32_t(y) << 10) | uint32_t(x));
    gpu_write_gp1(0x08000000u | (depth24 ? 0x11u : 0x01u));
}

TEST_F(VkCoherence, TwentyFourBitFramesStayOnTheCpu) {
    vk_parity::start_vulkan(Image(1024 * 512, 0));
    std::vector<uint16_t> frame(480 * 240, 0x1234);
    set_display(0, 0, true);
    ASSERT_EQ(gpu_display_is_depth24(), 1);
    gr_vram_write(600, 300, 0x0042);  // enters the mode
    EXPECT_EQ(s_depth24_skip_up, 1);
    vk_flush_cpu_upload();
    gr_vram_transfer_in(0, 0, 320, 240, frame.data());
    EXPECT_EQ(s_up_nrects, 0);
    gr_vram_transfer_in(0, 0, 16, 16, frame.data());
    EXPECT_EQ(s_up_nrects, 1);
    gr_vram_transfer_in(512, 256, 320, 240, frame.data());  // outside the shown band
    EXPECT_EQ(s_up_nrects, 2);
    // Leaving the mode keeps what was queued (textures a game uploads
    // around its movie must reach the GPU images): the 16 x 16 upload
    // merges into the new frame's rectangle, the other stays.
    set_display(0, 0, false);
    gr_vram_transfer_in(0, 0, 320, 240, frame.data());
    EXPECT_EQ(s_depth24_skip_up, 0);
    EXPECT_EQ(queued(), (std::vector<R>{{0, 0, 319, 239}, {512, 256, 831, 495}}));
    // Entering it again keeps the queue too.
    set_display(0, 0, true);
    gr_vram_transfer_in(700, 0, 8, 8, frame.data());
    EXPECT_EQ(s_depth24_skip_up, 1);
    EXPECT_EQ(queued(), (std::vector<R>{{0, 0, 319, 239}, {512, 256, 831, 495}, {700, 0, 707, 7}}));
}

}  // namespace
