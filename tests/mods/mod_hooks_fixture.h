#pragma once
// A fixture for the mod hook tests: a booted memory map, the mod runtime
// attached to the machine, and a committed plan made of the test plugins
// (tests/mods/mod_hook_plugins.*) that activate() turns into hook tables.

#include <gtest/gtest.h>

#include <vector>

#include "core/guest_runner.h"
#include "mod_hook_plugins.h"
#include "mods/mod_hooks_detail.h"

namespace mod_hook_test {

using TessaryV4::ModResolution;
namespace detail = TessaryV4::mod_hooks_detail;

struct ModHooksFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(plugins_registered());
        mod_attach_machine_hooks();
        core_test::boot();
        forget();
        reset();
    }
    void TearDown() override {
        forget();
        reset();
    }

    // Drops every trace of the previous plan.
    static void forget() {
        auto& mods = TessaryV4::mod_runtime_detail::state();
        detail::clear_function_entry_hooks();
        detail::disarm_function_overrides();
        psx_mod_clear_function_replacements();
        mods.plan = ModResolution{};
        mods.initialized = false;
        mods.own_features_only = false;
        mods.boot_applied = false;
        mods.boot_address = 0;
        mod_hook_services().local_view_scope = [] { return 0; };
    }

    // Commits a plan of these plugins (ok) and activates it.
    static void activate(const std::vector<ModResolution::Plugin>& plugins, bool own_view = false) {
        auto& mods = TessaryV4::mod_runtime_detail::state();
        detail::clear_function_entry_hooks();
        mods.plan = ModResolution{};
        mods.plan.ok = true;
        mods.plan.fingerprint = "fp";
        mods.plan.plugins = plugins;
        mods.initialized = true;
        mods.own_features_only = own_view;
        mod_runtime_activate_plugins();
    }
};

}  // namespace mod_hook_test
