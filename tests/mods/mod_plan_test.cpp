// Resolved plans: the canonical text line by line, its fingerprint against
// an outside SHA-256 (coreutils through the modplan driver), and the rules
// a plan keeps, checked on one table of malformed plans.
#include "mods/mod_fingerprint.h"
#include "mods/mod_resolution.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "common/command_output.h"

// Fixtures name only the members that matter to each case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace TessaryV4 {
namespace {

const std::string kDisc = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(ModPlanText, HexBytes) {
    EXPECT_EQ(hex_bytes({0x00, 0x0a, 0xff}), "000aff");
    EXPECT_EQ(hex_bytes({}), "");
}

TEST(ModPlanText, EmptyPlanFingerprintMatchesSha256sum) {
    const std::string exe = MODPLAN_EXE;
    EXPECT_EQ(test_common::command_output("'" + exe + "' " + kDisc), "source_disc=" + kDisc + "\n");
    const std::string outside = test_common::command_output("printf 'source_disc=%s\\n' " + kDisc + " | sha256sum");
    ASSERT_GE(outside.size(), 64u);
    EXPECT_EQ(test_common::command_output("'" + exe + "' --fingerprint " + kDisc), outside.substr(0, 64) + "\n");
    EXPECT_EQ(test_common::command_output("'" + exe + "' " + kDisc + " | sha256sum"), outside);
    // The library's own digest of the same text agrees.
    EXPECT_EQ(fingerprint_text("source_disc=" + kDisc + "\n"), outside.substr(0, 64));
    EXPECT_EQ(canonical_resolution({}, {}, {}, {}, {}, {}, {}, ""), "source_disc=\n");
}

TEST(ModPlanText, EveryLineForm) {
    ModPackage whole;
    whole.id = "legacy-pack";
    whole.version = "1.0.0";
    whole.feature.push_back({.id = "legacy", .whole_package = true});
    whole.option.push_back({.feature = "legacy", .id = "speed", .default_value = "1"});

    ModPackage parts;
    parts.id = "parts";
    parts.version = "2.0.0-rc.1";
    parts.feature.push_back({.id = "on", .default_enabled = true});
    parts.feature.push_back({.id = "off"});
    parts.feature.push_back({.id = "relay", .host_only = true});
    parts.option.push_back({.feature = "off", .id = "mode", .default_value = "a"});
    parts.option.push_back({.feature = "on", .id = "level", .default_value = "3"});
    parts.option.push_back({.feature = "off", .id = "count", .default_value = "0"});

    ModPackage host_only;
    host_only.id = "host";
    host_only.version = "1.0.0";
    host_only.feature.push_back({.id = "relay", .host_only = true});

    std::map<std::string, ModSelection> selections;
    selections["legacy-pack"].enabled = true;
    selections["legacy-pack"].values["speed"] = "4";
    selections["parts"].features["off"].values["mode"] = "b";  // state not chosen: the default stays
    selections["parts"].features["on"].enabled_set = true;     // chosen off

    using W = ModResolution::Write;
    std::vector<W> writes = {
        {.target = ModPatchTarget::main_exe,
         .address = 0x80010000,
         .expected = {0x00, 0x01},
         .replace = {0xab, 0xcd},
         .package_id = "parts",
         .feature_id = "on"},
        {.target = ModPatchTarget::disc_user,
         .address = 0,
         .expected = std::vector<std::uint8_t>(20, 0),
         .fields = {{0, {0x11}}, {16, {0x22}}},
         .package_id = "parts",
         .feature_id = "off"},
    };
    std::vector<ModResolution::Overlay> overlays = {
        {.target = ModPatchTarget::disc_raw,
         .offset = 0x930,
         .payload = {1},
         .sha256 = "s1",
         .package_id = "parts",
         .feature_id = "on"},
        {.target = ModPatchTarget::disc_user,
         .offset = 0,
         .payload = {2},
         .sha256 = "s2",
         .expected_sha256 = "e2",
         .package_id = "parts",
         .feature_id = "on"},
    };
    std::vector<ModResolution::DerivedDisc> discs = {{.patch = "/pkg/x.vcdiff",
                                                      .patch_sha256 = "p",
                                                      .output_size = 1234,
                                                      .output_sha256 = "o",
                                                      .package_id = "legacy-pack"}};
    std::vector<ModResolution::Plugin> plugins = {
        {.id = "hud", .package_id = "parts", .feature_id = "on"},
        {.id = "relay", .package_id = "host", .feature_id = "relay", .netplay_host_only = true},
    };
    std::vector<ModResolution::Resource> resources = {
        {.package_id = "parts",
         .feature_id = "on",
         .id = "rom",
         .path = "/home/a/rom.bin",
         .format = "file",
         .sha256 = "d",
         .data = std::make_shared<const ModBytes>(ModBytes(300, 7))},
        {.package_id = "parts",
         .feature_id = "on",
         .id = "dir",
         .path = "relative/Folder\\x",
         .format = "directory"},
    };

    const std::string text = canonical_resolution({&whole, &parts, &host_only}, selections, writes, overlays,
                                                  discs, plugins, resources, kDisc);
    EXPECT_EQ(
        text,
        "source_disc=" + kDisc +
            "\n"
            "legacy-pack@1.0.0\n"
            "feature:legacy=enabled\n"
            "feature:legacy:speed=4\n"
            "parts@2.0.0-rc.1\n"
            "feature:on=disabled\n"
            "feature:on:level=3\n"
            "feature:off=disabled\n"
            "feature:off:mode=b\n"
            "feature:off:count=0\n"
            "main_exe@80010000:0001>abcd:parts:on\n"
            "sparse_disc_user@0:guard=0000000000000000000000000000000000000000:owned=0=11,10=22,:parts:off\n"
            "disc_raw_overlay@930:s1::parts:on\n"
            "disc_user_overlay@0:s2:e2:parts:on\n"
            "derived_disc:vcdiff:p:1234:o:legacy-pack\n"
            "plugin:hud:parts:on\n"
            "resource:parts:on:rom=file:300:d\n"
            "resource:parts:on:dir=relative/Folder\\x\n");

    // A host-only plugin changes nothing; a different resource path does.
    plugins.pop_back();
    EXPECT_EQ(canonical_resolution({&whole, &parts, &host_only}, selections, writes, overlays, discs, plugins,
                                   resources, kDisc),
              text);
    resources[1].path = "elsewhere";
    EXPECT_NE(canonical_resolution({&whole, &parts}, selections, writes, overlays, discs, plugins, resources,
                                   kDisc),
              text);
}

// A plan that succeeded with one of everything, all in agreement.
ModResolution good_plan() {
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, 'a');
    plan.writes.push_back({.target = ModPatchTarget::main_exe,
                           .address = 0x100,
                           .expected = {1, 2, 3, 4},
                           .replace = {9, 9, 3, 7},
                           .package_id = "a",
                           .feature_id = "f"});
    plan.writes.push_back({.target = ModPatchTarget::main_exe,
                           .address = 0x102,
                           .expected = {3, 4, 5, 6},
                           .fields = {{0, {3}}, {1, {7}}, {3, {8}}},
                           .package_id = "b",
                           .feature_id = "g"});
    plan.overlays.push_back({.target = ModPatchTarget::disc_user,
                             .offset = 0x10,
                             .payload = {5, 6},
                             .sha256 = std::string(64, 'b'),
                             .package_id = "a",
                             .feature_id = "f"});
    plan.writes.push_back({.target = ModPatchTarget::disc_user,
                           .address = 0x11,
                           .expected = {0, 0},
                           .replace = {6, 1},
                           .package_id = "a",
                           .feature_id = "f"});
    plan.plugins.push_back({.id = "p1", .package_id = "a", .feature_id = "f"});
    plan.derived_discs.push_back({.output_size = 1, .package_id = "a"});
    return plan;
}

TEST(ModPlanRecords, MalformedPlansAreCaught) {
    std::string why;
    ASSERT_TRUE(mod_resolution_well_formed(good_plan(), &why)) << why;

    ModResolution failed;
    failed.errors.push_back("no disc");
    failed.diagnostics.push_back({.message = "no disc"});
    EXPECT_TRUE(mod_resolution_well_formed(failed, &why)) << why;

    const struct {
        const char* name;
        std::function<void(ModResolution&)> spoil;
    } cases[] = {
        {"errors in a success", [](ModResolution& p) { p.errors.push_back("x"); }},
        {"fingerprint upper case", [](ModResolution& p) { p.fingerprint = std::string(64, 'A'); }},
        {"empty guard",
         [](ModResolution& p) {
             p.writes[0].expected.clear();
             p.writes[0].replace.clear();
         }},
        {"whole length", [](ModResolution& p) { p.writes[0].replace.push_back(0); }},
        {"sparse with replace",
         [](ModResolution& p) {
             p.writes[1].replace = {1, 2, 3, 4};
         }},
        {"empty field", [](ModResolution& p) { p.writes[1].fields[1].replace.clear(); }},
        {"field past guard",
         [](ModResolution& p) {
             p.writes[1].fields[2].replace = {8, 8};
         }},
        {"fields out of order",
         [](ModResolution& p) { std::swap(p.writes[1].fields[0], p.writes[1].fields[2]); }},
        {"fields overlap",
         [](ModResolution& p) {
             p.writes[1].fields[1].replace = {7, 7, 8};
         }},
        {"guard disagrees", [](ModResolution& p) { p.writes[1].expected[0] = 0; }},
        {"new bytes disagree", [](ModResolution& p) { p.writes[1].fields[0].replace = {4}; }},
        {"same write twice",
         [](ModResolution& p) {
             p.writes.push_back(p.writes[0]);
             p.writes.back().package_id = "other";
         }},
        {"write past 64 bits", [](ModResolution& p) { p.writes[2].address = UINT64_MAX; }},
        {"overlay twice", [](ModResolution& p) { p.overlays.push_back(p.overlays[0]); }},
        {"overlays disagree",
         [](ModResolution& p) {
             p.overlays.push_back(p.overlays[0]);
             p.overlays.back().offset = 0x11;
         }},
        {"overlay against write",
         [](ModResolution& p) {
             p.overlays[0].payload = {5, 7};
         }},
        {"plugin twice", [](ModResolution& p) { p.plugins.push_back(p.plugins[0]); }},
        {"two derived discs", [](ModResolution& p) { p.derived_discs.push_back(p.derived_discs[0]); }},
        {"failed without errors", [](ModResolution& p) { p = ModResolution{}; }},
        {"failed with writes",
         [](ModResolution& p) {
             p.ok = false;
             p.fingerprint.clear();
             p.plugins.clear();
             p.derived_discs.clear();
             p.overlays.clear();
             p.errors.push_back("x");
         }},
        {"failed with fingerprint",
         [](ModResolution& p) {
             p = ModResolution{};
             p.errors.push_back("x");
             p.fingerprint = std::string(64, 'a');
         }},
    };
    for (const auto& c : cases) {
        ModResolution plan = good_plan();
        c.spoil(plan);
        EXPECT_FALSE(mod_resolution_well_formed(plan, &why)) << c.name;
    }
    // Writes on different targets may differ over the same addresses.
    ModResolution plan = good_plan();
    plan.writes[2].target = ModPatchTarget::main_exe;
    plan.writes[2].address = 0x200;
    plan.writes.push_back(plan.writes[0]);
    plan.writes.back().target = ModPatchTarget::disc_raw;
    plan.writes.back().replace = {0, 0, 0, 0};
    EXPECT_TRUE(mod_resolution_well_formed(plan, &why)) << why;
}

}  // namespace
}  // namespace TessaryV4
