// A plugin's own state travels in the state blob: saved with a slot file,
// disturbed, and restored byte for byte by the load; a state saved under a
// different set of providers is refused by the layout cookie.

#include "savestate_test_util.h"

#include "mods/mod_runtime_detail.h"
#include "mods/mod_snapshot.h"

using namespace savestate_test;

namespace {

uint8_t g_plugin_state[64];

uint32_t state_size() { return sizeof g_plugin_state; }
int state_capture(void *d, uint32_t n) { return std::memcpy(d, g_plugin_state, n), 1; }
int state_validate(const void *, uint32_t n) { return n == sizeof g_plugin_state; }
void state_read(const void *p, uint32_t n) { std::memcpy(g_plugin_state, p, n); }

struct ModSnapshotSlot : ::testing::Test {
    Machine m;
    TessaryV4::ModPackage package;
    void SetUp() override {
        m.boot_all();
        TessaryV4::mod_snapshot_reset_for_tests();
        package.id = "np-state";
        auto &mods = TessaryV4::mod_runtime_detail::state();
        mods.plan = TessaryV4::ModResolution{};
        mods.plan.ok = true;
        mods.plan.packages = {&package};
        mods.initialized = true;
        static const PSXModSnapshotProvider provider{0x5354u, state_size, state_capture, state_validate, state_read,
                                                     nullptr};
        ASSERT_EQ(psx_mod_register_snapshot_provider("np-state", &provider), 1);
    }
    void TearDown() override {
        TessaryV4::mod_snapshot_reset_for_tests();
        auto &mods = TessaryV4::mod_runtime_detail::state();
        mods.plan = TessaryV4::ModResolution{};
        mods.initialized = false;
    }
};

TEST_F(ModSnapshotSlot, SaveAndLoadRestoreThePluginStateByteForByte) {
    for (size_t i = 0; i < sizeof g_plugin_state; ++i) g_plugin_state[i] = uint8_t(i * 7 + 3);
    uint8_t want[64];
    std::memcpy(want, g_plugin_state, sizeof want);
    m.cpu.pc = 0x80010000u;
    const auto path = (scratch("mod-snapshot") / "slot1.pst").string();
    ASSERT_EQ(boot_state_save(&m.cpu, kBios, kEntry, path.c_str()), 1);

    std::memset(g_plugin_state, 0xA5, sizeof g_plugin_state);
    ASSERT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &m.cpu), 1);
    EXPECT_EQ(0, std::memcmp(g_plugin_state, want, sizeof want));

    // Without the package in the plan the provider is not active: the
    // cookie differs and the state is refused, the plugin untouched.
    TessaryV4::mod_runtime_detail::state().plan.packages.clear();
    std::memset(g_plugin_state, 0x5A, sizeof g_plugin_state);
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &m.cpu), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_plugin_state[0], 0x5A);
}

}  // namespace
