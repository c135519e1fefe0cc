// Plugin debug commands and counters and the vsync-forced record: table
// limits, replies that always end in a NUL, names copied at first use and
// the overflow sum that keeps every increment; a plugin's native-wide view
// anchor.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_view.h"
#include "mod_interface_fixture.h"
#include "mods/ironveil_widescreen.h"
#include "mods/mod_commands.h"

namespace mod_hook_test {
namespace {

int echo(const char* args, char* reply, int size) {
    snprintf(reply, size_t(size), "echo:%s", args);
    return 7;
}
int fill(const char*, char* reply, int size) {
    std::memset(reply, 'z', size_t(size));  // no terminator
    return 3;
}
int other(const char*, char* reply, int size) {
    snprintf(reply, size_t(size), "other");
    return 9;
}

TEST(ModCommands, TableOfSixteenRefusesNewNamesButStillReplaces) {
    // Both tests register "fill", so the table is the same whichever ran first.
    ASSERT_EQ(psx_mod_register_command("fill", fill), 1);
    const std::string longest(63, 'n');
    EXPECT_EQ(psx_mod_register_command(longest.c_str(), echo), 1);
    EXPECT_EQ(psx_mod_register_command(std::string(64, 'n').c_str(), echo), 0);
    EXPECT_EQ(psx_mod_register_command("", echo), 0);
    EXPECT_EQ(psx_mod_register_command("x", nullptr), 0);
    for (int i = 2; i < PSX_MOD_COMMANDS_MAX; ++i)
        ASSERT_EQ(psx_mod_register_command(("cmd" + std::to_string(i)).c_str(), echo), 1) << i;
    EXPECT_EQ(psx_mod_register_command("seventeenth", echo), 0);
    EXPECT_EQ(psx_mod_register_command("cmd3", other), 1) << "an existing name is replaced";

    char reply[16] = "stale";
    EXPECT_EQ(psx_mod_run_command("cmd3", "a", reply, sizeof reply), 9);
    EXPECT_STREQ(reply, "other");
    EXPECT_EQ(psx_mod_run_command(longest.c_str(), nullptr, reply, sizeof reply), 7);
    EXPECT_STREQ(reply, "echo:") << "a null argument arrives as empty text";
    std::strcpy(reply, "stale");
    EXPECT_EQ(psx_mod_run_command("seventeenth", "a", reply, sizeof reply), -1);
    EXPECT_STREQ(reply, "");
    std::strcpy(reply, "stale");
    EXPECT_EQ(psx_mod_run_command(nullptr, "a", reply, sizeof reply), -1);
    EXPECT_STREQ(reply, "");
    EXPECT_EQ(psx_mod_run_command("cmd3", "a", reply, 0), -1);
}

TEST(ModCommands, ReplyIsAlwaysTerminated) {
    ASSERT_EQ(psx_mod_register_command("fill", fill), 1);
    char reply[8];
    EXPECT_EQ(psx_mod_run_command("fill", "", reply, sizeof reply), 3);
    EXPECT_EQ(std::string(reply), std::string(7, 'z'));
}

struct Snapshot {
    std::vector<const char*> names = std::vector<const char*>(PSX_MOD_COUNTERS_MAX);
    std::vector<uint64_t> counts = std::vector<uint64_t>(PSX_MOD_COUNTERS_MAX);
    std::vector<uint64_t> lasts = std::vector<uint64_t>(PSX_MOD_COUNTERS_MAX);
    uint64_t overflow = 0;
    uint64_t used = 0;
    Snapshot() {
        used = psx_mod_counters_snapshot(names.data(), counts.data(), lasts.data(), names.size(), &overflow);
    }
    uint64_t count_of(const std::string& name) const {
        for (uint64_t i = 0; i < used && i < names.size(); ++i)
            if (name == names[i]) return counts[i];
        return 0;
    }
};

// Each case starts from an empty table and leaves one behind, so that a
// full table cannot reach the other tests of the process.
struct ModCounters : ::testing::Test {
    void SetUp() override { mod_runtime_reset_counters(); }
    void TearDown() override { mod_runtime_reset_counters(); }
};

TEST_F(ModCounters, NamesAreCopiedAndEqualTextsShareOneEntry) {
    const uint64_t before = Snapshot().used;
    {
        std::string transient = "test.copied";
        psx_mod_counter_add(transient.c_str(), 2);
        transient.assign("garbage!!!!");  // the caller's text changes afterwards
    }
    const std::string again = "test.copied";
    psx_mod_counter_add(again.c_str(), 5);
    mod_runtime_on_vblank();
    const uint64_t vblank = mod_runtime_vblank_count();
    psx_mod_counter_add("test.copied", 1);
    psx_mod_counter_add("", 100);
    psx_mod_counter_add(nullptr, 100);
    // A name longer than 63 bytes is kept cut and still matches itself.
    const std::string long_name(100, 'L');
    psx_mod_counter_add(long_name.c_str(), 1);
    psx_mod_counter_add(long_name.c_str(), 1);

    const Snapshot s;
    EXPECT_EQ(s.used, before + 2);
    EXPECT_EQ(s.count_of("test.copied"), 8u);
    EXPECT_EQ(s.count_of(std::string(63, 'L')), 2u);
    for (uint64_t i = 0; i < s.used; ++i) {
        if (std::string(s.names[i]) == "test.copied") {
            EXPECT_EQ(s.lasts[i], vblank);
        }
    }
}

TEST_F(ModCounters, NamesPastTheTableGoToTheOverflowSum) {
    uint64_t used = Snapshot().used;
    for (uint64_t i = used; i < PSX_MOD_COUNTERS_MAX; ++i)
        psx_mod_counter_add(("fill." + std::to_string(i)).c_str(), 1);
    const uint64_t overflow_before = Snapshot().overflow;
    psx_mod_counter_add("one.too.many", 5);
    psx_mod_counter_add("two.too.many", 6);
    psx_mod_counter_add("fill.127", 1);  // an entry already in the table still counts
    const Snapshot s;
    EXPECT_EQ(s.used, uint64_t(PSX_MOD_COUNTERS_MAX));
    EXPECT_EQ(s.overflow, overflow_before + 11);
    EXPECT_EQ(s.count_of("one.too.many"), 0u);
    EXPECT_EQ(s.count_of("fill.127"), 2u);
    // A smaller capacity still reports how many are in use.
    const char* names[2];
    EXPECT_EQ(psx_mod_counters_snapshot(names, nullptr, nullptr, 2, nullptr), uint64_t(PSX_MOD_COUNTERS_MAX));
}

using ModCounterSession = ModHooksFixture;

TEST_F(ModCounterSession, CountersAccumulateAcrossSessionStarts) {
    const Snapshot before;
    psx_mod_counter_add("test.across.sessions", 2);
    activate({});
    psx_mod_counter_add("test.across.sessions", 3);
    activate({});
    const Snapshot s;
    EXPECT_EQ(s.count_of("test.across.sessions"), before.count_of("test.across.sessions") + 5);
    EXPECT_GE(s.used, before.used) << "a session start removes no counter";
    EXPECT_EQ(s.overflow, before.overflow);
}

struct VsyncRecord : PlanFixture {};

TEST_F(VsyncRecord, UndeclaredVsyncOffIsReportedOncePerFeature) {
    add_package("vs", {{"declared", "o", "x"}, {"silent", "o", "x"}});
    auto& features = TessaryV4::mod_runtime_detail::state().store.packages["vs"]["1.0.0"].feature;
    features[0].vsync_off = true;
    auto p_declared = plugin("if-act", "vs", "declared");
    auto p_silent = plugin("if-act", "vs", "silent");

    const auto note_as = [](const ModResolution::Plugin* p) {
        detail::PluginCall call(p, nullptr);
        mod_runtime_note_vsync_forced_off();
        call.restore();
    };
    testing::internal::CaptureStdout();
    note_as(&p_declared);
    note_as(&p_silent);
    note_as(&p_silent);
    mod_runtime_note_vsync_forced_off();  // outside a plugin: nothing
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "tessary: mod vs/silent forces vsync off but its manifest does not declare [[feature]] vsync = "
              "\"off\"; the launcher can show that only from now on, not before the first session\n");
    EXPECT_TRUE(TessaryV4::mod_runtime_vsync_forced("vs", "declared"));
    EXPECT_TRUE(TessaryV4::mod_runtime_vsync_forced("vs", "silent"));
    EXPECT_FALSE(TessaryV4::mod_runtime_vsync_forced("vs", "other"));
}

TEST(ModPresentation, ViewAnchorPlacesTheNativeWideWindow) {
    gpu_init();
    gpu_write_gp1(0x08000001u);  // 320 wide: 53 extra pixels a side at 16:9
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_mod_set_widescreen_view_anchor(1, 80);
    EXPECT_EQ(ws_view_manual, 1);
    EXPECT_EQ(ws_view.left, 106);
    EXPECT_EQ(ws_view.right, 0);
    EXPECT_EQ(ws_view.shift, 53);
    psx_mod_set_widescreen_view_anchor(0, 0);
    EXPECT_EQ(ws_view_manual, 0);
    EXPECT_EQ(ws_view_frame, 0xFFFFFFFFu);
    gpu_ws_configure(4, 3, 0, 0, 0);
}

// The per-side reveal mods read: 53 at 16:9 on a 320-wide display in
// native-wide mode, 0 in the squeezed mode and at 4:3. The title's own
// widescreen walk gates on this reveal, not on the squeezed mode's margin.
TEST(ModPresentation, ViewMarginIsTheConfiguredRevealPerSide) {
    gpu_init();
    gpu_write_gp1(0x08000001u);
    struct Case {
        int num, den, mode, margin;
    } cases[] = {{16, 9, 2, 53}, {16, 9, 1, 0}, {4, 3, 2, 0}, {4, 3, 0, 0}};
    const ironveil::widescreen::Services walk = ironveil::widescreen::services_defaults();
    for (const Case& c : cases) {
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(psx_mod_widescreen_view_x_margin(), c.margin)
            << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(walk.view_x_margin(), c.margin) << c.num << ":" << c.den << " mode " << c.mode;
    }
    // A margin set outside native-wide mode leaves the walk off.
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_margin_override(24);
    EXPECT_EQ(psx_mod_widescreen_x_margin(), 24);
    EXPECT_EQ(walk.view_x_margin(), 0);
    gpu_ws_set_margin_override(-1);
    gpu_ws_configure(4, 3, 0, 0, 0);
}

}  // namespace
}  // namespace mod_hook_test
