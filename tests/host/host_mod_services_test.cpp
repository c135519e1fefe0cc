// Host services for mods (argument checks, what they store, the session
// reset), the frame hooks, and the save-state notices: the on-screen text
// and the input guard a load arms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/present/present_globals.h"
#include "host/host_globals.h"
#include "host/host_loops.h"
#include "host/host_mod_services.h"
#include "host/host_netplay_gpu.h"
#include "host/host_osd.h"
#include "host/host_state_notices.h"
#include "host/savestate_notices.h"

namespace {

class ModServices : public ::testing::Test {
protected:
    void SetUp() override { host_mod_services_session_reset(); }
    void TearDown() override { host_mod_services_session_reset(); }
};

TEST_F(ModServices, DiscSpeedForms) {
    const struct {
        unsigned divisor, budget;
        int ok, want_divisor, want_rate;
    } cases[] = {
        {0, 0, 0, -1, -1},   {0, 257, 0, -1, -1},    {5, 999, 1, 5, -1},   {0, 1, 1, 0, 1},
        {0, 256, 1, 0, 256}, {1024, 0, 1, 1024, -1}, {1025, 5, 0, -1, -1},
    };
    for (const auto& c : cases) {
        host_mod_services_session_reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_disc_speed(c.divisor, c.budget), c.ok) << c.divisor << "," << c.budget;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_mod_disc_speed_divisor, c.want_divisor);
        EXPECT_EQ(g_mod_disc_instant_rate, c.want_rate);
        if (!c.ok)
            EXPECT_NE(err.find("tessary: mod rejected disc speed (divisor " + std::to_string(c.divisor) +
                               ", instant budget " + std::to_string(c.budget) + ")"),
                      std::string::npos);
    }
    // A refusal keeps the earlier choice.
    psx_mod_set_disc_speed(3, 0);
    testing::internal::CaptureStderr();
    psx_mod_set_disc_speed(0, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_mod_disc_speed_divisor, 3);
}

TEST_F(ModServices, LoadAccelerationAndItsBringUpLine) {
    char line[96];
    EXPECT_STREQ(host_mod_load_acceleration_line(line, sizeof line), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_load_acceleration(1025, 0), 0);
    EXPECT_EQ(psx_mod_set_load_acceleration(4, 61), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
    ASSERT_EQ(psx_mod_set_load_acceleration(0, 60), 1);
    EXPECT_STREQ(host_mod_load_acceleration_line(line, sizeof line),
                 "mod selected uncapped load acceleration (60 release frames)");
    ASSERT_EQ(psx_mod_set_load_acceleration(8, 2), 1);
    EXPECT_STREQ(host_mod_load_acceleration_line(line, sizeof line),
                 "mod selected 8x load acceleration (2 release frames)");
}

TEST_F(ModServices, DirectShortcutsAccumulateAndTheSessionClearsEverything) {
    EXPECT_EQ(psx_mod_allow_direct_shortcut(4), 0);
    EXPECT_EQ(g_direct_shortcut_allowed, 0u);
    EXPECT_EQ(psx_mod_allow_direct_shortcut(1), 1);
    EXPECT_EQ(psx_mod_allow_direct_shortcut(3), 1);
    EXPECT_EQ(g_direct_shortcut_allowed, 0xAu);

    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_controller_mode_override(2, 1), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(0, 3), 0);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, nullptr, 1, 1), 0);
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(2), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tessary: mod rejected controller-mode override (player 2, mode 1)"),
              std::string::npos);
    EXPECT_NE(err.find("tessary: mod rejected invalid auto-skip-FMV value 2"), std::string::npos);

    const std::int32_t player_fmv = g_auto_skip_fmv;
    EXPECT_EQ(psx_mod_set_controller_mode_override(1, 2), 1);
    auto policy = [](const PSXModControllerPolicyQuery*) -> std::uint32_t { return 1; };
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(1, policy, 2, 7), 1);
    EXPECT_EQ(g_mod_controller_policy[1].config_capable, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(player_fmv ? 0 : 1), 1);
    testing::internal::GetCapturedStdout();
    psx_mod_set_load_acceleration(2, 2);

    host_mod_services_session_reset();
    EXPECT_EQ(g_direct_shortcut_allowed, 0u);
    EXPECT_EQ(g_mod_controller_mode_override[1], -1);
    EXPECT_EQ(g_mod_controller_policy[1].policy, nullptr);
    EXPECT_EQ(g_mod_controller_policy[1].initial_mode, 1);
    EXPECT_EQ(g_auto_skip_fmv, player_fmv);
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
}

std::vector<int> g_hook_calls;
TEST_F(ModServices, FrameHooksRunInOrderAndOutliveTheSession) {
    g_hook_calls.clear();
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook([] { g_hook_calls.push_back(1); });
    mod_register_frame_hook([] { g_hook_calls.push_back(2); });
    host_mod_services_session_reset();
    mod_frame_hooks_run();
    EXPECT_EQ(g_hook_calls, (std::vector<int>{1, 2}));
}

std::uint32_t g_now = 5000;
int g_mouse_resets;

TEST(StateNotices, LoadShowsTheSlotAndArmsTheGuardButARewindLoadDoesNot) {
    host_state_notices_set_clock([] { return g_now; });
    host_state_notices_set_mouse_reset([] { ++g_mouse_resets; });
    host_osd_set_clock([] { return g_now; });
    host_osd_reset();
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;

    psx_frontend_on_savestate_loaded();  // what a rewind load calls
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);

    g_mouse_resets = 0;
    psx_frontend_on_savestate_notify(1, 0, 1);
    EXPECT_STREQ(host_osd_message(), "Loaded slot 1");
    EXPECT_EQ(g_savestate_input_guard_min_until, 5090u);
    EXPECT_EQ(g_savestate_input_guard_max_until, 5700u);
    EXPECT_EQ(g_mouse_resets, 1);

    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    const struct {
        int kind, slot, ok;
        const char* text;
    } cases[] = {{1, 2, 0, "Load failed slot 3"}, {0, 0, 1, "Saved slot 1"}, {0, 4, 0, "Save failed slot 5"}};
    for (const auto& c : cases) {
        psx_frontend_on_savestate_notify(c.kind, c.slot, c.ok);
        EXPECT_STREQ(host_osd_message(), c.text);
    }
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);

    psx_frontend_on_savestate_refused(1, 0, "Cannot load now");
    EXPECT_STREQ(host_osd_message(), "Cannot load now");
    g_now += 2999;
    EXPECT_STREQ(host_osd_message(), "Cannot load now");
    g_now += 2;
    EXPECT_STREQ(host_osd_message(), "");

    host_state_notices_set_clock(nullptr);
    host_state_notices_set_mouse_reset(nullptr);
    host_osd_set_clock(nullptr);
    host_osd_reset();
}

}  // namespace

namespace {

struct GpuFake {
    int gl = 0, vk = 0, present_rc = 0, retired = 0, selected = 0;
};
GpuFake* gf;

NetplayGpuOps gpu_ops() {
    return NetplayGpuOps{[] { return gf->gl; },
                         [] { return gf->vk; },
                         [] {
                             ++gf->retired;
                             gf->vk = 0;
                         },
                         [] {},
                         [] { ++gf->selected; },
                         [] { return gf->present_rc; }};
}

TEST(NetplayGpu, VulkanIsRetiredForTheSoftwarePresenterAndAFailedPresentRetries) {
    GpuFake fake;
    gf = &fake;
    netplay_sw_gpu_reset();
    fake.vk = 1;
    testing::internal::CaptureStderr();
    netplay_force_sw_gpu_with(gpu_ops());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tessary: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    EXPECT_EQ(fake.retired, 1);
    EXPECT_EQ(fake.selected, 1);
    EXPECT_EQ(netplay_sw_gpu_locked(), 1);

    netplay_sw_gpu_reset();
    fake.present_rc = 1;
    testing::internal::CaptureStderr();
    netplay_force_sw_gpu_with(gpu_ops());
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tessary: netplay SW GPU forced but present path failed"), std::string::npos);
    EXPECT_EQ(netplay_sw_gpu_locked(), 0);
    fake.present_rc = 0;
    testing::internal::CaptureStderr();
    netplay_force_sw_gpu_with(gpu_ops());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(netplay_sw_gpu_locked(), 1);
    netplay_sw_gpu_reset();
}

}  // namespace
