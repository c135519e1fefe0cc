// The selection side of the mod store: the effective selection that other
// packages' requirements complete, the edits and their constraint checks,
// and the paths feature resources resolve to.
#include "common/temp_dir.h"
#include "mods/mod_effective.h"
#include "mods/mod_package_manager.h"

#include <gtest/gtest.h>

#include <fstream>

// Fixtures name only the members that matter to each case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;

// The name repeats the id, and the "*" target is the same for each fixture, so a case only adds
// features, options, constraints or resources. Lookups such as packages["b"]["1.0.0"] further down
// count on the default version.
ModPackage package(const std::string& id, const std::string& version = "1.0.0") {
    ModPackage p;
    p.id = id;
    p.version = version;
    p.name = id;
    p.target.push_back({.game_id = "*"});
    return p;
}

// Both map keys are taken from the package's own id and version, so key and record cannot
// disagree. Installing the same id and version twice replaces the first entry, while a new version
// of a known id is added beside the old one.
void install(ModPackageManager& store, ModPackage p) {
    const std::string id = p.id;
    const std::string version = p.version;
    store.packages[id][version] = std::move(p);
}

ModFeature feature(const std::string& id, bool on = false) {
    return {.id = id, .name = id, .default_enabled = on};
}

// The first argument is a feature of the package that will hold the requirement; package and
// wanted name the other side. Inside this function the parameter package hides the helper of the
// same name.
ModFeatureRequirement needs(const std::string& feature, const std::string& package, const std::string& wanted,
                            const std::string& version = "*") {
    return {.feature = feature, .package = package, .version = version, .requires_feature = wanted};
}

// Unlike needs(), this has no package argument: both features belong to the package that holds the
// constraint. With option and value left empty, it is enough that the wanted feature is on; with
// "m" and "2" that option must also hold 2.
ModConstraint requires_feature(const std::string& feature, const std::string& wanted,
                               const std::string& option = "", const std::string& value = "") {
    return {.feature = feature,
            .kind = ModConstraintKind::requires_feature,
            .requires_feature = wanted,
            .requires_option = option,
            .requires_value = value};
}

// The range is the same for each option made here and includes both ends, so "10" is accepted and
// "11" refused in the edit tests. Values are passed as text, also for integers.
ModOption integer(const std::string& feature, const std::string& id, const std::string& label,
                  const std::string& value) {
    return {.feature = feature,
            .id = id,
            .label = label,
            .type = ModOptionType::integer,
            .default_value = value,
            .min = 0,
            .max = 10};
}

// a/x (on by default) requires b/y (off by default).
ModPackageManager requirement_store(const std::string& version = "*",
                                    const std::string& b_version = "1.0.0") {
    // version is what a asks for and b_version is what gets installed, so passing "^1.0.0" and
    // "2.0.0" builds a store whose requirement cannot be met. The defaults build one that can.
    ModPackageManager store;
    ModPackage a = package("a");
    a.feature.push_back(feature("x", true));
    a.requirement.push_back(needs("x", "b", "y", version));
    install(store, a);
    ModPackage b = package("b", b_version);
    b.feature.push_back(feature("y"));
    b.feature.push_back(feature("w"));
    // Switching y on from outside therefore has a second effect inside b, which lets a test tell a
    // feature required by another package from one pulled in by a constraint.
    b.constraint.push_back(requires_feature("y", "w"));
    install(store, b);
    return store;
}

TEST(ModEffectiveSelection, RequiredFeatureIsSwitchedOnOnlyInTheEffectiveSelection) {
    ModPackageManager store = requirement_store();
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<std::string> messages;
    // The three out parameters are optional; other calls here pass null or leave them out.
    const auto effective = store.effective_selections(&implicit, nullptr, &messages);

    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(implicit.size(), 1u);
    EXPECT_EQ(implicit[0].package_id, "b");
    EXPECT_EQ(implicit[0].feature_id, "y");
    EXPECT_EQ(implicit[0].required_by_package, "a");
    EXPECT_EQ(implicit[0].required_by_feature, "x");
    // The store holds no selection for b, so at() also proves that the completed map gains the
    // package and feature entries it needs.
    const ModFeatureSelection& y = effective.at("b").features.at("y");
    EXPECT_TRUE(y.enabled && y.enabled_set);
    // y's own constraint pulls w in, but only y is implicit.
    EXPECT_TRUE(effective.at("b").features.at("w").enabled);

    // Completion must not write back to the store. That is why feature_enabled still reports b/y
    // as off below while feature_implicitly_enabled reports it as on.
    EXPECT_TRUE(store.selections.empty());
    EXPECT_TRUE(store.feature_implicitly_enabled("b", "y"));
    EXPECT_FALSE(store.feature_implicitly_enabled("b", "w"));
    EXPECT_FALSE(store.feature_enabled("b", "y"));

    // A user's explicit switch-off is overridden; a feature already on is
    // not implicit.
    store.selections["b"].features["y"] = {.enabled = false, .enabled_set = true};
    // enabled_set is what turns enabled = false into a choice by the user rather than a missing
    // one. Even that choice gives way to the requirement of a/x.
    EXPECT_TRUE(store.effective_selections().at("b").features.at("y").enabled);
    store.selections["b"].features["y"] = {.enabled = true, .enabled_set = true};
    EXPECT_FALSE(store.feature_implicitly_enabled("b", "y"));
    // Emptied by hand, so the check below does not depend on whether the call clears the vector it
    // is given.
    implicit.clear();
    store.effective_selections(&implicit);
    EXPECT_TRUE(implicit.empty());
}

// Settling can take several passes over the same requirement, so the test compares the whole
// message list and the diagnostic count; a message repeated in a later pass would fail it.
TEST(ModEffectiveSelection, UnmetRequirementsAreReportedOnce) {
    struct Case {
        const char* name;
        // Held by value, so changes to one case's store cannot reach another. The cases are const,
        // which also means effective_selections must stay callable on a const store.
        ModPackageManager store;
        std::string message;
    };
    ModPackageManager missing = requirement_store();
    // Removing the id with all its versions gives the catalog message, in contrast to the pinned
    // case, where the package is known but the chosen version is not.
    missing.packages.erase("b");
    ModPackageManager pinned = requirement_store();
    // Version 1.0.0 of b is still installed, yet it is not used as a substitute: a pin to an
    // absent version leaves the requirement unmet.
    pinned.selections["b"].version = "9.9.9";
    ModPackageManager whole = requirement_store();
    // The id y still exists, but only as a whole-package feature. Such a feature cannot satisfy a
    // requirement, so the message is the same as for an absent one.
    whole.packages["b"]["1.0.0"].feature = {{.id = "y", .name = "y", .whole_package = true}};
    const Case cases[] = {
        {"version", requirement_store("^1.0.0", "2.0.0"),
         "a/x requires b/y, but b 2.0.0 does not satisfy ^1.0.0"},
        {"missing", missing, "a/x requires b/y, but package b is not in this build's mod catalog"},
        {"pinned", pinned, "a/x requires b/y, but the selected version of b is not installed"},
        {"whole", whole, "a/x requires b/y, but b 1.0.0 has no feature y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ModResolution::Diagnostic> diagnostics;
        std::vector<std::string> messages;
        std::vector<ModResolution::ImplicitFeature> implicit;
        c.store.effective_selections(&implicit, &diagnostics, &messages);
        ASSERT_EQ(messages, std::vector<std::string>{c.message});
        ASSERT_EQ(diagnostics.size(), 1u);
        // The resource field carries the wanted side behind a "requirement:" prefix, while
        // package_id names the package that asked.
        EXPECT_EQ(diagnostics[0].resource, "requirement:b/y");
        EXPECT_EQ(diagnostics[0].package_id, "a");
        EXPECT_EQ(diagnostics[0].other_feature_id, "y");
        // An unmet requirement is only reported; it must not leave an implicit entry behind.
        EXPECT_TRUE(implicit.empty());
    }
}

TEST(ModEffectiveSelection, ChainAgainstIdOrderSettlesOverSeveralPasses) {
    // c1/x requires b1/y, which requires a1/z: visiting ids in ascending
    // order meets each requirement only after the pass that enabled it.
    ModPackageManager store;
    ModPackage c1 = package("c1");
    c1.feature.push_back(feature("x", true));
    c1.requirement.push_back(needs("x", "b1", "y"));
    ModPackage b1 = package("b1");
    b1.feature.push_back(feature("y"));
    b1.requirement.push_back(needs("y", "a1", "z"));
    ModPackage a1 = package("a1");
    a1.feature.push_back(feature("z"));
    install(store, c1);
    install(store, b1);
    install(store, a1);

    std::vector<ModResolution::ImplicitFeature> implicit;
    const auto effective = store.effective_selections(&implicit);
    // The list follows the order in which features were switched on, not id order: c1 switches on
    // b1/y first, and only then can b1 ask for a1/z.
    ASSERT_EQ(implicit.size(), 2u);
    EXPECT_EQ(implicit[0].package_id + "/" + implicit[0].feature_id, "b1/y");
    EXPECT_EQ(implicit[1].package_id + "/" + implicit[1].feature_id, "a1/z");
    EXPECT_TRUE(effective.at("a1").features.at("z").enabled);
    // The feature that asks for a1/z is itself only implicitly on, so the query has to follow the
    // whole chain and not just stored or default features.
    EXPECT_TRUE(store.feature_implicitly_enabled("a1", "z"));
}

// Being dormant depends on the package id alone. The id "gone" has no entry in packages, whereas b
// has one, whatever version its selection names.
TEST(ModEffectiveSelection, DormantSelectionsAreThoseWithoutAnInstalledPackage) {
    ModPackageManager store = requirement_store();
    store.selections["gone"].enabled = true;
    store.selections["b"].version = "7.0.0";  // pinned to a missing version: not dormant
    EXPECT_EQ(store.dormant_selections(), std::vector<std::string>{"gone"});
}

// p: features lo-hi ordered, q required by p with option m = 2, r requires p.
ModPackageManager edit_store() {
    ModPackageManager store;
    ModPackage p = package("p");
    // The package and one of its features are both called p. In the calls below the package id
    // comes first, so ("p", "p") means feature p of package p.
    for (const char* id : {"f", "p", "q", "r", "bad"}) p.feature.push_back(feature(id));
    // The defaults break the lo-hi order from the start, 5 against 3, so f cannot be switched on
    // until one of them is changed.
    p.option.push_back(integer("f", "lo", "Low", "5"));
    p.option.push_back(integer("f", "hi", "High", "3"));
    p.option.push_back(integer("q", "m", "Mode", "1"));
    // No kind is given, so this relies on the default kind being the ordering one: each listed
    // option must be less than or equal to the next.
    p.constraint.push_back({.feature = "f", .options = {"lo", "hi"}});
    // The default of m is 1, so switching p on has to change a value of q as well as switch q on.
    p.constraint.push_back(requires_feature("p", "q", "m", "2"));
    p.constraint.push_back(requires_feature("r", "p"));
    // No feature has the id "missing", so switching bad on can never succeed.
    p.constraint.push_back(requires_feature("bad", "missing"));
    install(store, p);
    return store;
}

TEST(ModSelectionEdits, ConstraintFailuresStoreNothing) {
    ModPackageManager store = edit_store();
    std::string error;
    // The feature is off and its defaults are 5 and 3; the constraint is tested against the state
    // the edit would produce.
    EXPECT_FALSE(store.set_feature_enabled("p", "f", true, &error));
    EXPECT_EQ(error, "p/f: Low must be less than or equal to High");
    EXPECT_FALSE(store.feature_enabled("p", "f"));
    // The refused edit must not even leave an entry with enabled = false, since that could later
    // pass for a choice. count() is used because indexing would create the entry.
    EXPECT_EQ(store.selections["p"].features.count("f"), 0u);

    // A valid value that breaks the constraint of a switched-on feature.
    ASSERT_TRUE(store.set_feature_option("p", "f", "lo", "2", &error)) << error;
    // With lo at 2 and hi at its default of 3 the order holds, so the same call that failed above
    // now succeeds.
    ASSERT_TRUE(store.set_feature_enabled("p", "f", true, &error)) << error;
    EXPECT_FALSE(store.set_feature_option("p", "f", "hi", "1", &error));
    EXPECT_EQ(error, "p/f: Low must be less than or equal to High");
    // 1 lies within the range of 0 to 10 but below lo, which is 2. After the refusal the value
    // still resolves to the default.
    EXPECT_EQ(store.feature_option_value("p", "f", "hi"), "3");

    EXPECT_FALSE(store.set_feature_enabled("p", "bad", true, &error));
    EXPECT_EQ(error, "bad: has an invalid feature requirement");
    // 11 would break the lo-hi order too, but the range error is the one reported, so a value is
    // checked by itself before the constraints are.
    EXPECT_FALSE(store.set_feature_option("p", "f", "lo", "11", &error));
    EXPECT_EQ(error, "invalid feature option value");
    EXPECT_FALSE(store.set_feature_enabled("p", "nope", true, &error));
    EXPECT_EQ(error, "unknown package feature");
}

TEST(ModSelectionEdits, RequirementsSwitchOnTogetherAndCascadeOff) {
    ModPackageManager store = edit_store();
    std::string error;
    ASSERT_TRUE(store.set_feature_enabled("p", "r", true, &error)) << error;
    // r pulled p in, and p pulled q in with m = 2.
    EXPECT_TRUE(store.feature_enabled("p", "p"));
    EXPECT_TRUE(store.feature_enabled("p", "q"));
    EXPECT_EQ(store.feature_option_value("p", "q", "m"), "2");

    // Switching q off switches p off, and r with it.
    ASSERT_TRUE(store.set_feature_enabled("p", "q", false, &error)) << error;
    for (const char* id : {"p", "r"}) {
        // at() requires that the cascade recorded an entry for each feature, and enabled_set that
        // it recorded a definite off. Within this loop fs names the reference and hides the
        // filesystem alias.
        const ModFeatureSelection& fs = store.selections["p"].features.at(id);
        EXPECT_FALSE(fs.enabled) << id;
        EXPECT_TRUE(fs.enabled_set) << id;
    }

    // Changing the required option value cascades as well.
    ASSERT_TRUE(store.set_feature_enabled("p", "r", true, &error)) << error;
    // 3 is a valid value for m, so the edit goes through. It no longer equals the 2 that p
    // requires, so p goes off, and r follows because it requires p.
    ASSERT_TRUE(store.set_feature_option("p", "q", "m", "3", &error)) << error;
    EXPECT_FALSE(store.feature_enabled("p", "p"));
    EXPECT_FALSE(store.feature_enabled("p", "r"));
}

TEST(ModSelectionEdits, QuickVisibleSavesOrRestores) {
    test_common::TempDir tmp("mod-edits");
    ModPackageManager store = edit_store();
    // The root is where state.toml is written, so it must be set before the first call that saves.
    store.root = tmp.path();
    std::string error;
    EXPECT_FALSE(store.quick_visible("p", "f"));
    ASSERT_TRUE(store.set_quick_visible("p", "f", true, &error)) << error;
    EXPECT_TRUE(store.quick_visible("p", "f"));
    std::ifstream saved(tmp.path() / "state.toml");
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The file is read right after the call, so the save has to be complete when set_quick_visible
    // returns. The key is quoted because a TOML bare key cannot contain a slash.
    EXPECT_NE(text.find("\"p/f\" = true"), std::string::npos) << text;

    // A folder where the temporary file goes stops the write.
    fs::create_directories(tmp.path() / "state.toml.tmp");
    EXPECT_FALSE(store.set_quick_visible("p", "q", true, &error));
    EXPECT_FALSE(error.empty());
    // The whole map is compared: the entry for p/q must be taken back when the save fails, and the
    // earlier p/f must survive.
    EXPECT_EQ(store.quick_mods, (std::map<std::string, bool>{{"p/f", true}}));
    // The blocking folder is still there, so getting this message shows that the feature is looked
    // up before a write is tried.
    EXPECT_FALSE(store.set_quick_visible("p", "zz", true, &error));
    EXPECT_EQ(error, "unknown feature: p/zz");
}

TEST(ModSelectionEdits, WholePackageAndVersionEdits) {
    ModPackageManager store;
    ModPackage classic = package("classic");
    classic.feature.push_back({.id = "legacy", .whole_package = true});
    classic.option.push_back(integer("legacy", "speed", "Speed", "1"));
    install(store, classic);
    // Copied after the first install, so both versions share id, feature and option and differ in
    // version alone.
    ModPackage newer = classic;
    newer.version = "2.0.0";
    install(store, newer);
    // The temporary store lives until the end of this statement, long enough for its package to be
    // copied into the argument.
    install(store, edit_store().packages["p"]["1.0.0"]);

    std::string error;
    // With no version selected, 2.0.0 is preferred over 1.0.0.
    EXPECT_EQ(store.selected_package("classic")->version, "2.0.0");
    ASSERT_TRUE(store.select_version("classic", "1.0.0", &error));
    EXPECT_EQ(store.selected_package("classic")->version, "1.0.0");
    // An empty version is refused like one that is not installed, so this call does not serve to
    // remove a pin.
    EXPECT_FALSE(store.select_version("classic", "", &error));
    EXPECT_EQ(error, "package version is not installed");
    ASSERT_TRUE(store.set_enabled("classic", true, &error));
    // Enabling the package as a whole shows up as its whole-package feature being on.
    EXPECT_TRUE(store.feature_enabled("classic", "legacy"));
    EXPECT_TRUE(store.set_option("classic", "speed", "10", &error));
    EXPECT_FALSE(store.set_option("classic", "speed", "11", &error));
    EXPECT_EQ(error, "invalid option value");
    // Package p has no whole-package feature, so there is no single switch to set.
    EXPECT_FALSE(store.set_enabled("p", true, &error));
    EXPECT_EQ(error, "feature-style packages must be enabled per feature");
    // Written directly because select_version refuses versions that are not installed. The edit
    // below must then fail although two other versions are present.
    store.selections["classic"].version = "5.0.0";
    EXPECT_FALSE(store.set_enabled("classic", true, &error));
    EXPECT_EQ(error, "package/version is not installed");
}

// A package folder with a file resource "data" whose default is data.bin,
// and a folder resource "dir".
ModPackage package_on_disk(const fs::path& folder) {
    ModPackage p = package("disk");
    p.directory = folder;
    p.feature.push_back(feature("f", true));
    p.feature.push_back({.id = "legacy", .whole_package = true});
    p.resource.push_back({.feature = "f", .id = "data", .default_path = "data.bin"});
    // It names the same file as data on purpose: once data.bin exists, it is a valid default for
    // data and the wrong kind for a folder resource.
    p.resource.push_back({.feature = "f", .id = "dir", .format = "folder", .default_path = "data.bin"});
    // Without a default_path, only a generated default or a choice by the user can give this
    // resource a path.
    p.resource.push_back({.feature = "f", .id = "gen"});
    p.resource.push_back({.feature = "legacy", .id = "whole"});
    return p;
}

TEST(ModResourcePaths, ShippedDefaultsMustStayInsideThePackage) {
    test_common::TempDir tmp("mod-paths");
    const fs::path folder = tmp.path() / "installed" / "disk" / "1.0.0";
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // store looks at it. It lies under the root but outside the package folder.
    std::ofstream(tmp.path() / "outside.bin") << "x";
    ModPackageManager store(tmp.path());
    install(store, package_on_disk(folder));

    // Missing default: empty, and it hides a generated default.
    std::string error;
    EXPECT_TRUE(store.feature_resource_path("disk", "f", "data").empty());
    ASSERT_TRUE(store.set_generated_feature_resource_default("disk", "f", "gen", "cache/out.bin", &error))
        << error;
    // The relative path is resolved against the root, and the file is not required to exist:
    // nothing here creates cache/out.bin.
    EXPECT_EQ(store.feature_resource_path("disk", "f", "gen"), fs::absolute(tmp.path() / "cache/out.bin"));

    std::ofstream(folder / "data.bin") << "x";
    EXPECT_EQ(store.feature_resource_path("disk", "f", "data"), folder / "data.bin");
    EXPECT_TRUE(store.feature_resource_path("disk", "f", "dir").empty());  // a file where a folder is due

    // Removed first because create_symlink fails when the name is already taken.
    fs::remove(folder / "data.bin");
    fs::create_symlink(tmp.path() / "outside.bin", folder / "data.bin");
    // The link itself sits inside the package folder, so the check has to follow it to its target
    // and not merely compare the path as written.
    EXPECT_TRUE(store.feature_resource_path("disk", "f", "data").empty());

    // The user's choice wins; the whole-package feature has no paths.
    store.selections["disk"].features["f"].resources["data"] = "/chosen/file";
    store.selections["disk"].features["legacy"].resources["whole"] = "/chosen/file";
    // The test never creates this path, so a stored choice is returned without a check that it
    // exists, and the refused default does not get in its way.
    EXPECT_EQ(store.feature_resource_path("disk", "f", "data"), fs::path("/chosen/file"));
    EXPECT_TRUE(store.feature_resource_path("disk", "legacy", "whole").empty());
}

TEST(ModResourcePaths, GeneratedDefaultsStayRelativeToTheRoot) {
    ModPackageManager store("/mods");
    install(store, package_on_disk(""));
    const struct {
        const char* path;
        const char* error;
    } cases[] = {
        {"../up.bin", "generated resource default must stay relative to mods root"},
        {"a/./b.bin", "generated resource default must stay relative to mods root"},
        {"folder/", "generated resource default must stay relative to mods root"},
        {"/abs.bin", "invalid generated resource default"},
        {"", "invalid generated resource default"},
    };
    // "a/./b.bin" would still end up under the root, but it is not in its simplest form, and
    // "folder/" names no file. Absolute and empty paths are turned away with a different message.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(store.set_generated_feature_resource_default("disk", "f", "gen", c.path, &error))
            << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    EXPECT_TRUE(store.generated_defaults.empty());
}

TEST(ModResourcePaths, SharedSourcesUseTheBindingElseTheFirstDonor) {
    test_common::TempDir tmp("mod-paths");
    std::ofstream(tmp.path() / "one.bin") << "1";
    std::ofstream(tmp.path() / "two.bin") << "2";
    ModPackageManager store(tmp.path());
    for (const char* id : {"m1", "m2", "m3"}) {
        ModPackage p = package(id);
        p.feature.push_back(feature("f"));
        // The common shared_source is what links the three packages; the resource ids need not be
        // what ties them together.
        p.resource.push_back({.feature = "f", .id = "disc", .shared_source = "stock"});
        install(store, p);
    }
    // m3 has no selection: it is served by the first package in id order
    // whose own resource has a path, even when that is another package.
    store.selections["m1"].features["f"].resources["disc"] = (tmp.path() / "one.bin").string();
    store.selections["m2"].features["f"].resources["disc"] = (tmp.path() / "two.bin").string();
    EXPECT_EQ(store.feature_resource_path("m3", "f", "disc"), tmp.path() / "one.bin");
    // m2 has a choice of its own, two.bin, and still gets one.bin, because m1 comes first in id
    // order. Donors are picked per source, not per package.
    EXPECT_EQ(store.feature_resource_path("m2", "f", "disc"), tmp.path() / "one.bin");

    // Choosing a path for a shared-source resource binds the source.
    std::string error;
    ASSERT_TRUE(store.set_feature_resource_path("m3", "f", "disc", tmp.path() / "two.bin", &error)) << error;
    EXPECT_EQ(store.sources.at("stock"), tmp.path() / "two.bin");
    // The binding now outranks m1's own stored choice of one.bin, so all users of the source
    // change together.
    EXPECT_EQ(store.feature_resource_path("m1", "f", "disc"), tmp.path() / "two.bin");
    // The choice is kept in sources alone; storing it under m3 as well would leave a second copy.
    EXPECT_EQ(store.selections.count("m3"), 0u);
    // The path exists but is a folder, and this resource expects a file.
    EXPECT_FALSE(store.set_feature_resource_path("m3", "f", "disc", tmp.path(), &error));
    EXPECT_EQ(error, "selected resource path is not a file");
}

}  // namespace
}  // namespace TessaryV4
