// The Vulkan backend table and its render-state setters.

#include <gtest/gtest.h>

#include <cstring>

#include "gpu/vulkan/vk_backend.h"
#include "gpu/vulkan/vk_renderer.h"
#include "gpu/vulkan/vk_state.h"

namespace {

TEST(VkBackend, TableNamesVulkanAndLeavesTheUnsupportedSlotsEmpty) {
    const GpuBackendOps* ops = vk_backend_get();
    ASSERT_NE(ops, nullptr);
    EXPECT_STREQ(ops->name, "vulkan");
    void* slots[GPU_BACKEND_SLOTS];
    std::memcpy(slots, ops, sizeof slots);
    for (int i = 1; i < GPU_BACKEND_SLOTS; ++i) {
        const bool empty = i == 12 || (i >= 40 && i <= 44);
        EXPECT_EQ(slots[i] == nullptr, empty) << "slot " << i;
    }
    EXPECT_EQ(ops->set_draw_area, vkb_set_draw_area);
    EXPECT_EQ(ops->set_texture_window, vkb_set_texture_window);
}

TEST(VkBackend, ScaleKeepsOnlyOneToFour) {
    vkb_set_scale(3);
    EXPECT_EQ(vkb_scale(), 3);
    vkb_set_scale(5);
    EXPECT_EQ(vkb_scale(), 3);
    vkb_set_scale(0);
    EXPECT_EQ(vkb_scale(), 3);
    vkb_set_scale(1);
    EXPECT_EQ(vkb_scale(), 1);
}

TEST(VkBackend, SettersNormaliseWhatTheyStore) {
    // Bits 0, 5-9 and 15-19: mask x 1, mask y 31, offset x 0, offset y 31.
    vkb_set_texture_window((1u << 0) | (31u << 5) | (31u << 15));
    EXPECT_EQ(s_tw_mask_x, 1);
    EXPECT_EQ(s_tw_mask_y, 31);
    EXPECT_EQ(s_tw_off_x, 0);
    EXPECT_EQ(s_tw_off_y, 31);

    vkb_set_semi_transparency(7, 6);
    EXPECT_EQ(s_semi_en, 1);
    EXPECT_EQ(s_semi_mode, 2);
    vkb_set_mask_bits(2, 0);
    EXPECT_EQ(s_mask_set, 1);
    EXPECT_EQ(s_mask_check, 0);
    vkb_set_texture_filter(9);
    EXPECT_EQ(vkb_texture_filter(), 1);
    // The filter is the player's setting and outlives vkb_init: put it back.
    vkb_set_texture_filter(0);
    EXPECT_EQ(vkb_texture_filter(), 0);

    vkb_set_precise_triangle(5, 98304, 0, -65536, 32768, 0, 0);
    EXPECT_EQ(s_pc_valid, 1);
    EXPECT_FLOAT_EQ(s_pc_x[0], 1.5f);
    EXPECT_FLOAT_EQ(s_pc_x[1], -1.0f);
    EXPECT_FLOAT_EQ(s_pc_y[1], 0.5f);

    vkb_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(s_pq_valid, 0);
    vkb_set_perspective_triangle(1, 1.0f, 0.5f, 2.0f);
    EXPECT_EQ(s_pq_valid, 1);
    vkb_set_perspective_triangle(0, 1.0f, 0.5f, 2.0f);
    EXPECT_EQ(s_pq_valid, 0);
}

// A changed draw area closes both open batches; the same area again does not.
TEST(VkBackend, DrawAreaChangeFlushesBothBatches) {
    vkb_set_draw_area(0, 0, 1023, 511);
    s_vbase = 0;
    s_vcount = 6;
    s_tbase = 0;
    s_tcount = 3;
    vkb_set_draw_area(0, 0, 1023, 511);
    EXPECT_EQ(s_vcount, 6u);
    EXPECT_EQ(s_tcount, 3u);
    vkb_set_draw_area(16, 8, 319, 239);
    EXPECT_EQ(s_vcount, 0u);
    EXPECT_EQ(s_vbase, 6u);
    EXPECT_EQ(s_tcount, 0u);
    EXPECT_EQ(s_tbase, 3u);
    s_vcount = 2;
    vkb_set_draw_area(16, 8, 319, 239);
    EXPECT_EQ(s_vcount, 2u);

    int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    vkb_get_draw_area(&x1, nullptr, &x2, nullptr);
    EXPECT_EQ(x1, 16);
    EXPECT_EQ(x2, 319);
    vkb_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(y1, 8);
    EXPECT_EQ(y2, 239);
    s_vbase = s_vcount = s_tbase = s_tcount = 0;
    vkb_set_draw_area(0, 0, 1023, 511);
}

}  // namespace
