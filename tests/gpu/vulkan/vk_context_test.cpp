// Bring-up and teardown of the Vulkan context on lavapipe under the
// validation layer, the GPU resources it makes (staging cache, vertex
// arenas, work submission), and the failure with no usable driver.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/text_count.h"
#include "gpu/vulkan/vk_backend.h"
#include "gpu/vulkan/vk_programs.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"
#include "vk_test_window.h"

namespace {

using vk_test::VkWindow;

using test_common::count_of;

TEST_F(VkWindow, BringsUpOnLavapipeAndShutsDownTwice) {
    vkb_set_scale(2);
    std::string out;
    ASSERT_EQ(bring_up(&out), 1) << out;
    EXPECT_NE(out.find("tessary: vulkan: device = llvmpipe"), std::string::npos) << out;
    EXPECT_NE(out.find("tessary: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
    EXPECT_EQ(s_ctx_ok, 1);
    EXPECT_EQ(s_ready, 1);
    EXPECT_EQ(s_img_scale, 2);
    EXPECT_GE(s_sc_count, 1u);
    EXPECT_LE(s_sc_count, 8u);
    EXPECT_EQ(s_sc_extent.width, 64u);
    EXPECT_TRUE(s_ds_format == VK_FORMAT_D24_UNORM_S8_UINT || s_ds_format == VK_FORMAT_D32_SFLOAT_S8_UINT);
    EXPECT_NE(s_pipe_pack, VK_NULL_HANDLE);
    EXPECT_NE(s_vmap, nullptr);
    EXPECT_NE(s_tmap, nullptr);
    EXPECT_EQ(s_work_pending, 0);

    capture_begin();
    vk_renderer_shutdown();
    vk_renderer_shutdown();
    out = capture_end();
    EXPECT_EQ(out.find("Validation Error"), std::string::npos) << out;
    EXPECT_EQ(s_ctx_ok, 0);
    EXPECT_EQ(s_ready, 0);
    EXPECT_EQ(s_dev, VK_NULL_HANDLE);
    EXPECT_EQ(s_instance, VK_NULL_HANDLE);
    EXPECT_EQ(s_vram_img, VK_NULL_HANDLE);
    EXPECT_EQ(s_vmap, nullptr);
    vkb_set_scale(1);
}

TEST_F(VkWindow, StagingCacheTakesTheBestFitAndDropsTheSeventeenth) {
    std::string out;
    ASSERT_EQ(bring_up(&out), 1) << out;
    struct Pair {
        VkBuffer b = VK_NULL_HANDLE;
        VkDeviceMemory m = VK_NULL_HANDLE;
        void *p = nullptr;
    };
    Pair big, small;
    ASSERT_EQ(vk_make_staging(1 << 20, &big.b, &big.m, &big.p), 1);
    ASSERT_EQ(vk_make_staging(8 << 10, &small.b, &small.m, &small.p), 1);
    vk_staging_release(big.b, big.m);
    vk_staging_release(small.b, small.m);
    const uint64_t allocs = s_counters.alloc;
    Pair got;
    ASSERT_EQ(vk_make_staging(4 << 10, &got.b, &got.m, &got.p), 1);
    EXPECT_EQ(got.b, small.b);
    EXPECT_EQ(got.p, small.p);
    EXPECT_EQ(s_counters.alloc, allocs);
    vk_staging_release(got.b, got.m);
    vk_staging_destroy(big.b, big.m);
    vk_staging_destroy(small.b, small.m);

    // With the cache empty, sixteen held at once fill the cache; a seventeenth works but is freed
    // on release, so asking again makes a new buffer.
    Pair held[17];
    for (Pair &h : held) ASSERT_EQ(vk_make_staging(64 << 10, &h.b, &h.m, &h.p), 1);
    std::memset(held[16].p, 0xAB, 64 << 10);
    for (Pair &h : held) vk_staging_release(h.b, h.m);
    const uint64_t before = s_counters.alloc;
    Pair all[17];
    for (Pair &h : all) ASSERT_EQ(vk_make_staging(64 << 10, &h.b, &h.m, &h.p), 1);
    EXPECT_EQ(s_counters.alloc, before + 1);
    for (Pair &h : all) vk_staging_release(h.b, h.m);
}

TEST_F(VkWindow, SynchronisationSubmitsWorkAndCompactsTheArenas) {
    std::string out;
    ASSERT_EQ(bring_up(&out), 1) << out;
    auto *geo = static_cast<VkGeoVertex *>(s_vmap);
    for (uint32_t i = 0; i < 100; ++i) geo[60000 + i] = VkGeoVertex{float(i), 1.0f, 0, 0, 0, 0};
    s_vbase = 60000;
    s_vcount = 100;
    auto *tex = static_cast<VkTexVertex *>(s_tmap);
    tex[20000] = VkTexVertex{};
    tex[20000].u = 42.0f;
    s_tbase = 20000;
    s_tcount = 1;

    // Recorded work is submitted and waited for.
    VkCommandBuffer cb = vk_work_cb();
    ASSERT_NE(cb, VK_NULL_HANDLE);
    EXPECT_EQ(vk_work_cb(), cb);
    vk_img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkImageLayout tracked = s_up_layout;
    vk_img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(s_up_layout, tracked);
    const uint64_t submits = s_counters.submit;
    vk_gpu_sync_internal();
    EXPECT_EQ(s_counters.submit, submits + 1);
    EXPECT_EQ(s_work_cb, VK_NULL_HANDLE);
    EXPECT_EQ(s_work_pending, 0);

    EXPECT_EQ(s_vbase, 0u);
    EXPECT_EQ(s_vcount, 100u);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(geo[i].x, float(i)) << i;
    EXPECT_EQ(s_tbase, 0u);
    EXPECT_EQ(tex[0].u, 42.0f);
    s_vcount = s_tcount = 0;
}

VkResult VKAPI_CALL refuse_memory(VkDevice, const VkMemoryAllocateInfo *, const VkAllocationCallbacks *,
                                  VkDeviceMemory *out) {
    *out = VK_NULL_HANDLE;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// Vertex arenas whose memory cannot be allocated fail with their own line,
// and the buffer made for them is not kept.
TEST_F(VkWindow, VertexArenasWithoutMemoryFailWithTheirLine) {
    std::string out;
    ASSERT_EQ(bring_up(&out), 1) << out;
    const VkBuffer vbuf = s_vbuf, tbuf = s_tbuf;
    const PFN_vkAllocateMemory real = p_vkAllocateMemory;
    p_vkAllocateMemory = refuse_memory;
    capture_begin();
    const int made = vk_make_vertex_arenas();
    out = capture_end();
    p_vkAllocateMemory = real;
    EXPECT_EQ(made, 0);
    EXPECT_EQ(out, "tessary: vulkan: vertex buffer memory failed\n");
    EXPECT_EQ(s_vbuf, vbuf);
    EXPECT_EQ(s_tbuf, tbuf);
}

// No usable driver: one "tessary: vulkan: " line and 0; shutdown after the
// failed bring-up releases only what exists.
TEST_F(VkWindow, MissingDriverFailsWithOneLine) {
    test_common::use_missing_vulkan_driver();
    std::string out;
    EXPECT_EQ(bring_up(&out), 0);
    EXPECT_EQ(count_of(out, "tessary: vulkan: "), 1u) << out;
    EXPECT_EQ(s_ctx_ok, 0);
    EXPECT_EQ(s_dev, VK_NULL_HANDLE);
}

}  // namespace
