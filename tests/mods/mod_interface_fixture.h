#pragma once
// Plans for the plugin-interface tests: packages put straight into the
// runtime's store (features, options, resources) and a committed plan of
// plugins with their netplay roles and the option values it recorded.

#include <map>
#include <string>
#include <vector>

#include "mod_hooks_fixture.h"
#include "mods/mod_interface.h"

namespace mod_hook_test {

struct OptionDecl {
    std::string feature;
    std::string id;
    std::string default_value;
};

struct PlanFixture : ModHooksFixture {
    void SetUp() override {
        ModHooksFixture::SetUp();
        auto& mods = TessaryV4::mod_runtime_detail::state();
        mods.store.packages.clear();
        mods.store.selections.clear();
        TessaryV4::reset_live_option_overrides();
    }
    void TearDown() override {
        auto& mods = TessaryV4::mod_runtime_detail::state();
        mods.store.packages.clear();
        mods.store.selections.clear();
        TessaryV4::reset_live_option_overrides();
        ModHooksFixture::TearDown();
    }

    // Installs package `id` 1.0.0 with these options (their features are
    // declared from them) into the store.
    static void add_package(const std::string& id, const std::vector<OptionDecl>& options,
                            bool host_only_feature = false) {
        TessaryV4::ModPackage p;
        p.id = id;
        p.version = "1.0.0";
        for (const OptionDecl& o : options) {
            bool known = false;
            for (const auto& f : p.feature) known = known || f.id == o.feature;
            if (!known) {
                TessaryV4::ModFeature f;
                f.id = o.feature;
                f.host_only = host_only_feature;
                p.feature.push_back(f);
            }
            TessaryV4::ModOption opt;
            opt.feature = o.feature;
            opt.id = o.id;
            opt.default_value = o.default_value;
            p.option.push_back(opt);
        }
        TessaryV4::mod_runtime_detail::state().store.packages[id]["1.0.0"] = p;
    }

    static ModResolution::Plugin plugin(const std::string& id, const std::string& package,
                                        const std::string& feature) {
        ModResolution::Plugin p;
        p.id = id;
        p.package_id = package;
        p.feature_id = feature;
        return p;
    }

    // Commits a plan of these plugins, recording `values` for each
    // (package, feature), without activating it.
    static void commit(const std::vector<ModResolution::Plugin>& plugins,
                       const std::map<std::pair<std::string, std::string>,
                                      std::map<std::string, std::string>>& values = {}) {
        auto& mods = TessaryV4::mod_runtime_detail::state();
        mods.plan = ModResolution{};
        mods.plan.ok = true;
        mods.plan.plugins = plugins;
        for (const auto& [key, v] : values) {
            auto& feature = mods.plan.selections[key.first].features[key.second];
            feature.enabled = true;
            feature.values = v;
        }
        mods.initialized = true;
    }
};

}  // namespace mod_hook_test
