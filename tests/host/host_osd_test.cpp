// The on-screen display: message timing and length, the composed image,
// the volume bar's fill, the present protocol and the placement scale.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/host_osd.h"

namespace {

std::uint32_t g_osd_now = 1000;
std::uint32_t test_now() { return g_osd_now; }

struct OsdTest : testing::Test {
    void SetUp() override {
        g_osd_now = 1000;
        host_osd_set_clock(test_now);
        host_osd_reset();
        host_osd_present_done();
    }
    void TearDown() override {
        host_osd_reset();
        host_osd_set_clock(nullptr);
    }
};

TEST_F(OsdTest, MessageDefaultsToTwoSecondsAndKeeps63Characters) {
    host_osd_push("x", 0);
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_image(nullptr, &w, &h), 1);
    EXPECT_EQ(w, 16 + 8);
    EXPECT_EQ(h, 24);
    g_osd_now += 1999;
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1);
    g_osd_now += 1;
    EXPECT_EQ(host_osd_image(nullptr, &w, &h), 0);
    EXPECT_EQ(w, 0);

    host_osd_push("", 500);
    host_osd_push(nullptr, 500);
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);

    host_osd_push(std::string(70, 'a').c_str(), 1000);
    ASSERT_EQ(host_osd_image(nullptr, &w, &h), 1);
    EXPECT_EQ(w, 16 * 63 + 8);
}

TEST_F(OsdTest, ThreeLinesAndTheStatusReturnsAfterTheMessage) {
    EXPECT_EQ(host_osd_set_status("status"), 6);
    EXPECT_EQ(host_osd_set_diagnostics("d1", "diag two"), 1);
    EXPECT_EQ(host_osd_set_diagnostics("d1", "diag two"), 0);
    host_osd_push("message!!", 100);
    int w = 0, h = 0;
    std::uint32_t* px = nullptr;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(h, 16 * 3 + 8);
    EXPECT_EQ(w, 16 * 9 + 8);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 0xFF202020u);
    g_osd_now += 100;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 16 * 8 + 8);  // "diag two" is now the longest line; the head is "status"
    EXPECT_EQ(host_osd_set_status(nullptr), 1);
    host_osd_set_diagnostics(nullptr, nullptr);
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(OsdTest, VolumeBarFill) {
    struct Case {
        int start, delta, volume, rows;
    };
    for (const Case c :
         {Case{95, 5, 100, 232}, Case{55, -5, 50, 116}, Case{3, -5, 0, 0}, Case{100, 5, 100, 232}}) {
        SCOPED_TRACE(c.volume);
        host_volume_set(c.start);
        EXPECT_EQ(host_volume_adjust(c.delta), c.volume);
        EXPECT_EQ(host_volume_get(), c.volume);
        std::uint32_t* px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
        ASSERT_EQ(w, 32);
        ASSERT_EQ(h, 240);
        int filled = 0;
        for (int y = 4; y < 236; ++y) filled += px[y * 32 + 16] == 0xFFFFFFFFu;
        EXPECT_EQ(filled, c.rows);
        EXPECT_EQ(px[0], 0xFFE0E0E0u);
        if (c.rows) EXPECT_EQ(px[235 * 32 + 4], 0xFFFFFFFFu);
    }
}

TEST_F(OsdTest, NeedsPresentUntilTheFrameThatWipesIt) {
    EXPECT_EQ(host_osd_needs_present(), 0);
    host_osd_push("hi", 50);
    host_osd_show_volume(40, 50);
    EXPECT_EQ(host_osd_needs_present(), 1);
    g_osd_now += 60;
    EXPECT_EQ(host_osd_needs_present(), 1);  // the volume bar ends here
    EXPECT_EQ(host_osd_needs_present(), 1);  // and one present must wipe it
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST(OsdPlacement, ScaleAndMargin) {
    struct Case {
        int h, s, m;
    };
    for (const Case c : {Case{1080, 2, 16}, Case{360, 1, 8}, Case{5000, 8, 64}, Case{480, 1, 8},
                         Case{4319, 8, 64}, Case{4320, 8, 64}, Case{959, 1, 8}}) {
        int s = 0, m = 0;
        host_osd_scale_margin(c.h, &s, &m);
        EXPECT_EQ(s, c.s) << c.h;
        EXPECT_EQ(m, c.m) << c.h;
    }
}

}  // namespace
