// The Vulkan presenter on lavapipe under a virtual X server: where the
// picture lands in the window for each source and aspect, the host's
// overlays, a resized window, and the aspect rectangles themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gpu/vulkan/vk_draw_entry.h"
#include "gpu/vulkan/vk_perf.h"
#include "gpu/vulkan/vk_present.h"
#include "gpu/vulkan/vk_state.h"
#include "gpu/vulkan/vk_wide.h"
#include "vk_test_window.h"

// Last: Xlib defines macros such as None and Status.
#include "vk_grab.h"

namespace {

using vk_test::VkWindow;

using vk_test::grab;
using vk_test::Grab;
using vk_test::grab_when;
using vk_test::shows;

constexpr uint32_t kBlack = 0x000000u, kWhite = 0xFFFFFFu, kRed = 0xFF0000u, kGreen = 0x00FF00u;

class VkPresent : public VkWindow {
protected:
    // A 1920x1080 screen of its own (the shared one is smaller).
    test_common::Xvfb *x_server() override {
        vk_test::server();  // sets up the environment for SDL first
        static test_common::Xvfb wide("1920x1080x24");
        return &wide;
    }
    // A shown window of w x h, the renderer brought up on it.
    void open(int w, int h) {
        SDL_SetWindowSize(window_, w, h);
        SDL_ShowWindow(window_);
        SDL_PumpEvents();
        std::string out;
        ASSERT_EQ(bring_up(&out), 1) << out;
        ASSERT_EQ(s_sc_extent.width, uint32_t(w));
        ASSERT_EQ(s_sc_extent.height, uint32_t(h));
    }
    void TearDown() override {
        vk_present_set_services(nullptr);
        vk_renderer_set_display_aspect(4, 3);
        vkb_wide_configure(0, 0);
        VkWindow::TearDown();
        std::fill(vram().begin(), vram().end(), uint16_t(0));
    }
    // Columns [x0, x1) of row y all show `want`.
    static void expect_row(const Grab &g, int y, int x0, int x1, uint32_t want) {
        for (int x = x0; x < x1; ++x)
            ASSERT_TRUE(shows(g.at(x, y), want))
                << std::hex << g.at(x, y) << " at " << std::dec << x << "," << y;
    }
    static void expect_column(const Grab &g, int x, int y0, int y1, uint32_t want) {
        for (int y = y0; y < y1; ++y)
            ASSERT_TRUE(shows(g.at(x, y), want))
                << std::hex << g.at(x, y) << " at " << std::dec << x << "," << y;
    }
};

TEST(VkPresentRects, AspectRectanglesPillarboxOrLetterbox) {
    struct Case {
        int W, H, num, den;
        VkPresentRect want;
    };
    const Case cases[] = {
        {1920, 1080, 4, 3, {240, 0, 1440, 1080}},
        {1920, 1080, 16, 9, {0, 0, 1920, 1080}},
        {1000, 1000, 4, 3, {0, 125, 1000, 750}},
        {1920, 1080, 0, 9, {240, 0, 1440, 1080}},  // a non-positive part means 4:3
        {1920, 1080, 2, 1, {0, 60, 1920, 960}},
    };
    for (const Case &c : cases) {
        const VkPresentRect r = vk_present_aspect_rect(c.W, c.H, c.num, c.den);
        EXPECT_EQ(r.x, c.want.x) << c.W << "x" << c.H << " " << c.num << ":" << c.den;
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
}

TEST(VkPresentRects, ShortCpuFramesKeepTheLineScaleOfTwoHundredFortyLines) {
    const VkPresentRect full{0, 0, 1440, 1080};
    struct Case {
        int h;
        VkPresentRect want;
    };
    const Case cases[] = {{224, {0, 36, 1440, 1008}}, {240, full}, {480, full}, {1, {0, 538, 1440, 4}}};
    for (const Case &c : cases) {
        const VkPresentRect r = vk_present_cpu_rect(full, c.h);
        EXPECT_EQ(r.y, c.want.y) << c.h;
        EXPECT_EQ(r.h, c.want.h) << c.h;
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.w, 1440);
    }
}

TEST_F(VkPresent, VramAtFourThreeLeavesBlackSideBarsOnAWideScreen) {
    std::fill(vram().begin(), vram().end(), uint16_t(0x7FFF));
    open(1920, 1080);
    const uint64_t frames = s_perf_head;
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    EXPECT_EQ(s_perf_head, frames + 1);
    Grab g = grab_when(window_, 960, 540, kWhite);
    ASSERT_EQ(g.w, 1920);
    for (int y : {0, 540, 1079}) {
        expect_row(g, y, 0, 240, kBlack);
        expect_row(g, y, 240, 1680, kWhite);
        expect_row(g, y, 1680, 1920, kBlack);
    }
    // The display aspect applies without force_4_3; 16:9 fills the window.
    vk_renderer_set_display_aspect(16, 9);
    vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    g = grab_when(window_, 100, 540, kWhite);
    expect_row(g, 540, 0, 1920, kWhite);
    vk_renderer_set_display_aspect(0, 9);
    vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    g = grab_when(window_, 100, 540, kBlack);
    expect_row(g, 540, 0, 240, kBlack);
    expect_row(g, 540, 240, 1680, kWhite);
}

// A frame the game only wrote from the CPU side (a fill, an uploaded
// picture) with nothing drawn after it is what the next present shows.
TEST_F(VkPresent, CpuSideWritesShowOnTheNextVramPresent) {
    std::fill(vram().begin(), vram().end(), uint16_t(0x7FFF));
    open(1920, 1080);
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    grab_when(window_, 960, 540, kWhite);
    vkb_fill_rect(0, 0, 320, 240, 0x001F);
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    const Grab g = grab_when(window_, 960, 540, kRed);
    for (int y : {0, 540, 1079}) expect_row(g, y, 240, 1680, kRed);
}

TEST_F(VkPresent, ShortCpuFrameIsCentredAtTheLineScaleOfTwoHundredFortyLines) {
    open(1440, 1080);
    const std::vector<uint32_t> white(320 * 224, 0xFFFFFFFFu);
    vk_renderer_present_cpu(white.data(), 320, 224, 0, 1);
    const Grab g = grab_when(window_, 720, 540, kWhite);
    ASSERT_EQ(g.h, 1080);
    for (int x : {0, 720, 1439}) {
        expect_column(g, x, 0, 36, kBlack);
        expect_column(g, x, 36, 1044, kWhite);
        expect_column(g, x, 1044, 1080, kBlack);
    }
    // No pixels: a black frame instead.
    vk_renderer_present_cpu(nullptr, 320, 224, 0, 1);
    expect_row(grab_when(window_, 720, 540, kBlack), 540, 0, 1440, kBlack);
}

TEST_F(VkPresent, WideTargetIsShownAtItsOwnAspect) {
    open(1920, 1080);
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 0);  // widescreen off
    vkb_wide_configure(480, 80);
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 0);  // no target for the base
    vkb_wide_clear(0, 0, 512, 0x001F);
    // 480 wide around a 320 native picture: (4 * 480):(3 * 320) = 2:1.
    ASSERT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 1);
    const Grab g = grab_when(window_, 960, 540, kRed);
    for (int x : {0, 960, 1919}) {
        expect_column(g, x, 0, 60, kBlack);
        expect_column(g, x, 60, 1020, kRed);
        expect_column(g, x, 1020, 1080, kBlack);
    }
}

// Host overlay doubles: a message image and a volume bar.
std::vector<uint32_t> s_msg(16 * 8, 0xFFFF0000u), s_vol;
int s_vol_w = 0, s_done = 0, s_composed_w = 0, s_present_ok = -1;
int msg_image(uint32_t **px, int *w, int *h) {
    *px = s_msg.data();
    *w = 16;
    *h = 8;
    return 1;
}
int vol_image(uint32_t **px, int *w, int *h) {
    s_vol.assign(size_t(s_vol_w) * 10, 0xFF00FF00u);
    *px = s_vol.data();
    *w = s_vol_w;
    *h = 10;
    return 1;
}
int present_done() { return ++s_done; }
void compose(int32_t kind, int32_t, int32_t, int32_t, int32_t w, int32_t, int32_t, int32_t) {
    if (kind == 3) s_composed_w = w;
}
void presented(uint32_t ok) { s_present_ok = int(ok); }

TEST_F(VkPresent, HostOverlaysAreCopiedOverTheFrame) {
    open(640, 480);
    const VkPresentServices services = {msg_image, vol_image,    nullptr, nullptr,
                                        nullptr,   present_done, compose, presented};
    vk_present_set_services(&services);
    s_vol_w = 30;
    s_done = 0;
    vk_renderer_present_blank();
    Grab g = grab_when(window_, 10, 10, kRed);
    expect_row(g, 8, 8, 24, kRed);
    expect_row(g, 15, 8, 24, kRed);
    EXPECT_EQ(g.at(24, 8), kBlack);
    EXPECT_EQ(g.at(8, 16), kBlack);
    // The volume bar at the right edge less 8, centred vertically.
    expect_row(g, 235, 602, 632, kGreen);
    EXPECT_EQ(g.at(601, 235), kBlack);
    EXPECT_EQ(g.at(632, 235), kBlack);
    EXPECT_EQ(g.at(610, 234), kBlack);
    EXPECT_EQ(s_done, 1);
    EXPECT_EQ(s_composed_w, 640);
    EXPECT_EQ(s_present_ok, 1);
    // A bar wider than the window less 8 starts at x 8 and is clipped.
    s_vol_w = 700;
    vk_renderer_present_blank();
    g = grab_when(window_, 600, 235, kGreen);
    expect_row(g, 235, 8, 640, kGreen);
    EXPECT_EQ(g.at(7, 235), kBlack);
}

// A 640 x 480 menu image: blue, with a white top band 46 lines high and a
// red pixel at its bottom-right corner.
std::vector<uint32_t> s_menu;
int menu_image(uint32_t **px, int *w, int *h) {
    s_menu.assign(640 * 480, 0xFF0000FFu);
    std::fill(s_menu.begin(), s_menu.begin() + 640 * 46, 0xFFFFFFFFu);
    s_menu.back() = 0xFFFF0000u;
    *px = s_menu.data();
    *w = 640;
    *h = 480;
    return 1;
}

// In a window twice 640 x 480 the message and the bar are twice as large
// with twice the margin, and the menu image covers the whole window.
TEST_F(VkPresent, HostOverlaysAreScaledForTheWindow) {
    open(1280, 960);
    VkPresentServices services = {msg_image, vol_image,    nullptr, nullptr,
                                  nullptr,   present_done, compose, presented};
    vk_present_set_services(&services);
    s_vol_w = 30;
    vk_renderer_present_blank();
    Grab g = grab_when(window_, 20, 20, kRed);
    expect_row(g, 16, 16, 48, kRed);
    expect_row(g, 31, 16, 48, kRed);
    EXPECT_EQ(g.at(48, 16), kBlack);
    EXPECT_EQ(g.at(16, 32), kBlack);
    EXPECT_EQ(g.at(15, 16), kBlack);
    // The bar: 60 x 20 at x 1280 - 60 - 16, rows 470..489.
    expect_row(g, 470, 1204, 1264, kGreen);
    expect_row(g, 489, 1204, 1264, kGreen);
    EXPECT_EQ(g.at(1203, 480), kBlack);
    EXPECT_EQ(g.at(1264, 480), kBlack);
    EXPECT_EQ(g.at(1230, 469), kBlack);

    services.menu_overlay_image = menu_image;
    vk_renderer_present_blank();
    g = grab_when(window_, 640, 480, 0x0000FFu);
    expect_row(g, 0, 0, 1280, kWhite);
    expect_row(g, 91, 0, 1280, kWhite);
    expect_row(g, 92, 0, 1280, 0x0000FFu);
    expect_column(g, 0, 92, 958, 0x0000FFu);
    expect_column(g, 1279, 92, 958, 0x0000FFu);
    for (int y : {958, 959})
        for (int x : {1278, 1279}) EXPECT_TRUE(shows(g.at(x, y), kRed)) << x << "," << y;
    EXPECT_TRUE(shows(g.at(1277, 959), 0x0000FFu));
}

TEST_F(VkPresent, AResizeDropsExactlyOneFrame) {
    open(640, 480);
    vk_renderer_present_blank();
    const uint64_t frames = s_perf_head, dropped = vk_present_dropped();
    SDL_SetWindowSize(window_, 800, 600);
    SDL_PumpEvents();
    grab(window_);  // the server has the new size
    for (int i = 0; i < 3; ++i) vk_renderer_present_blank();
    EXPECT_EQ(vk_present_dropped(), dropped + 1);
    EXPECT_EQ(s_perf_head, frames + 2);
    EXPECT_EQ(s_sc_extent.width, 800u);
    EXPECT_EQ(s_sc_extent.height, 600u);
}

VkResult VKAPI_CALL refuse_pipelines(VkDevice, VkPipelineCache, uint32_t count,
                                     const VkGraphicsPipelineCreateInfo *, const VkAllocationCallbacks *,
                                     VkPipeline *out) {
    for (uint32_t i = 0; i < count; ++i) out[i] = VK_NULL_HANDLE;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// A present pass whose pipeline cannot be made gives way to the blit for
// good: one line, and every frame still reaches the window.
TEST_F(VkPresent, WithoutThePresentPassTheBlitShowsTheFrames) {
    std::fill(vram().begin(), vram().end(), uint16_t(0x7FFF));
    open(640, 480);
    const PFN_vkCreateGraphicsPipelines real = p_vkCreateGraphicsPipelines;
    p_vkCreateGraphicsPipelines = refuse_pipelines;
    capture_begin();
    const int first = vk_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const int second = vk_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const std::string out = capture_end();
    p_vkCreateGraphicsPipelines = real;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(out, "tessary: vulkan: present pass unavailable, using blit\n");
    Grab g = grab_when(window_, 320, 240, kWhite);
    for (int y : {0, 240, 479}) expect_row(g, y, 0, 640, kWhite);
}

TEST_F(VkPresent, ThreeHundredPresentsLeaveTheLastTenInTheTimingList) {
    open(64, 64);
    vk_perf_reset();
    for (int i = 0; i < 300; ++i) vk_renderer_present_blank();
    ASSERT_EQ(s_perf_head, 300u);
    char buf[8192];
    const std::string json(buf, size_t(vk_perf_json(buf, sizeof buf, 10)));
    size_t at = 0;
    for (int f = 290; f < 300; ++f) {
        const std::string key = "{\"f\":" + std::to_string(f) + ",";
        at = json.find(key, at);
        ASSERT_NE(at, std::string::npos) << key << " in " << json;
    }
    EXPECT_EQ(json.find("{\"f\":289,"), std::string::npos);
    // Each black frame synchronised once and had no work to submit.
    size_t records = 0;
    for (size_t p = 0; (p = json.find("\"submit\":0,\"sync\":1,", p)) != std::string::npos; ++p) ++records;
    EXPECT_EQ(records, 10u) << json;
}

}  // namespace
