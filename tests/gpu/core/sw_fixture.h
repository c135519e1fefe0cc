#pragma once
// A private 1024 x 512 VRAM bound to the software rasteriser with every
// drawing setting at its reset value, scale 1, filtering and faithful mode
// off. The rasteriser is re-bound to the GPU's own VRAM afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpu/core/gpu.h"
#include "gpu/core/sw_renderer.h"

namespace swtest {

class SwRaster : public ::testing::Test {
protected:
    std::vector<uint16_t> v = std::vector<uint16_t>(1024 * 512, 0);
    // The texture filter is the player's and outlives the renderer's
    // reset: each test starts and ends without it.
    void SetUp() override {
        sw_renderer_set_scale(1);
        sw_set_faithful_authority(0);
        sw_set_texture_filter(0);
        sw_renderer_init(v.data());
    }
    void TearDown() override {
        sw_renderer_set_scale(1);
        sw_set_faithful_authority(0);
        sw_set_texture_filter(0);
        sw_renderer_init(vram);
    }
    uint16_t &at(int x, int y) { return v[size_t(y) * 1024 + size_t(x)]; }
    // Coordinates of the non-zero pixels, as (x, y) pairs in row order.
    std::vector<std::pair<int, int>> written() const {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 1024; ++x)
                if (v[size_t(y) * 1024 + size_t(x)]) out.push_back({x, y});
        return out;
    }
};

inline uint16_t rgb15(int r, int g, int b) { return uint16_t(r | (g << 5) | (b << 10)); }

}  // namespace swtest
