// Resolving a selection into a plan: the fixture mods root against a
// hand-written canonical text and coreutils' SHA-256, the conflict rules
// between packages, and the messages of each phase.
#include "common/command_output.h"
#include "common/temp_dir.h"
#include "mods/mod_fingerprint.h"
#include "mods/mod_package_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

// Fixtures name only the members that matter to each case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;

const std::string kGame = "SKYR-00001";
// The library calls and the command line tool get this same text, so both resolve identical input.
const std::string kResolveDisc = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const fs::path kFixture = fs::path(TESSARY_FIXTURE_DIR) / "mods" / "resolve";

// Keeps spaces in a path from splitting the shell command. The path itself must not contain a
// single quote, which would end the quoting early.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Keeps the order of the plan, so comparing the result checks the order of packages as well as
// their presence.
std::vector<std::string> package_ids(const ModResolution& plan) {
    std::vector<std::string> ids;
    for (const ModPackage* p : plan.packages) ids.push_back(p->id);
    return ids;
}

// A plan with errors must offer nothing that could be applied by mistake, including the parts that
// resolved without trouble. The error texts differ from case to case and are checked by the
// caller.
void expect_failed_and_empty(const ModResolution& plan) {
    EXPECT_FALSE(plan.ok);
    EXPECT_TRUE(plan.packages.empty());
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_TRUE(plan.overlays.empty());
    EXPECT_TRUE(plan.plugins.empty());
    EXPECT_TRUE(plan.resources.empty());
    EXPECT_TRUE(plan.fingerprint.empty());
}

TEST(ModResolve, FixtureRootMatchesTheExpectedTextAndFingerprint) {
    ModPackageManager store(kFixture);
    std::string error;
    ASSERT_TRUE(store.scan(&error)) << error;
    // A manifest that was skipped would only make the plan smaller, so this is checked before the
    // plan is compared.
    ASSERT_TRUE(store.ignored_manifests.empty()) << store.ignored_manifests.front();
    const ModResolution plan = store.resolve(kGame, "", kResolveDisc, false);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    // The order is part of the result: c comes before b, so it is not simply sorted by id.
    EXPECT_EQ(package_ids(plan), (std::vector<std::string>{"a", "c", "b"}));
    ASSERT_EQ(plan.implicit_features.size(), 1u);
    EXPECT_EQ(plan.implicit_features[0].package_id + "/" + plan.implicit_features[0].feature_id, "c/extra");

    // Two copies in different places give the expected text and the same
    // fingerprint, which is coreutils' digest of that text.
    const fs::path expected = kFixture / "expected_plan.txt";
    // sha256sum prints 64 hex digits followed by the file name, which is cut off here. Had the
    // command failed, the text would be shorter and the length check would stop the test.
    const std::string outside = test_common::command_output("sha256sum " + quoted(expected)).substr(0, 64);
    ASSERT_EQ(outside.size(), 64u);
    EXPECT_EQ(plan.fingerprint, outside);
    test_common::TempDir tmp("mod-resolve");
    // The two roots differ in name and depth, so a path that found its way into the text or the
    // fingerprint would show as a difference.
    for (const char* copy : {"one", "two/deeper"}) {
        const fs::path root = tmp.path() / copy;
        fs::create_directories(root);
        // Only the installed packages are copied. The expected text stays outside the new root, so
        // it cannot influence the result.
        fs::copy(kFixture / "installed", root / "installed", fs::copy_options::recursive);
        // The command is used twice, once to write the full text to a file and once with
        // --fingerprint added.
        const std::string tool =
            std::string("'") + MODPLAN_EXE + "' --root " + quoted(root) + " " + kGame + " x " + kResolveDisc;
        EXPECT_EQ(std::system((tool + " > " + quoted(root / "plan.txt")).c_str()), 0);
        // cmp exits with 0 only if both files are equal byte for byte, so differences in line ends
        // or spacing count as well.
        EXPECT_EQ(std::system(("cmp -s " + quoted(root / "plan.txt") + " " + quoted(expected)).c_str()), 0)
            << copy;
        EXPECT_EQ(test_common::command_output(tool + " --fingerprint"), outside + "\n") << copy;
    }
}

TEST(ModResolve, DifferentNewBytesCollideAndIdenticalWritesCollapse) {
    ModPackageManager store(kFixture / "collide");
    ASSERT_TRUE(store.scan());
    const ModResolution plan = store.resolve(kGame, "", kResolveDisc, false);
    // The identical writes at 0x80010100 add nothing; only the one byte
    // that p and q change differently is reported.
    ASSERT_EQ(plan.errors,
              std::vector<std::string>{"q/main collides at main_exe:0x80010000-0x80010001 with p/main"});
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    EXPECT_EQ(plan.diagnostics[0].resource, "main_exe:0x80010000-0x80010001");
    EXPECT_EQ(plan.diagnostics[0].other_package_id, "p");
    // A single conflicting byte voids the whole plan, including the identical writes on which both
    // packages agree.
    expect_failed_and_empty(plan);
}

// Builds the least that resolves without any selection: the target "*" accepts kGame, and the
// feature is on by default, so whatever a test attaches to "main" is active at once.
ModPackage main_package(const std::string& id, const std::string& version = "1.0.0") {
    ModPackage p;
    p.id = id;
    p.version = version;
    p.name = id;
    p.target.push_back({.game_id = "*"});
    p.feature.push_back({.id = "main", .name = "Main", .default_enabled = true});
    return p;
}

// Names no target, so the patch uses the default one, which the messages call main_exe. The offset
// is then an address such as 0x80010000.
ModPatch literal(std::uint64_t address, ModBytes expected, ModBytes replace) {
    return {
        .feature = "main", .offset = address, .expected = std::move(expected), .replace = std::move(replace)};
}

void add_package(ModPackageManager& store, const ModPackage& p) { store.packages[p.id][p.version] = p; }

TEST(ModResolve, WritesFromTwoPackages) {
    {
        ModPackageManager store;
        ModPackage p = main_package("p");
        ModPackage q = main_package("q");
        p.patch.push_back(literal(0x80010000, {0x00, 0x11}, {0x01, 0x11}));
        // Both patches guard and replace the same two bytes in the same way, so they collapse into
        // one write, which belongs to the package that came first.
        q.patch.push_back(literal(0x80010000, {0x00, 0x11}, {0x01, 0x11}));
        add_package(store, p);
        add_package(store, q);
        const ModResolution plan = store.resolve(kGame, "", kResolveDisc, false);
        ASSERT_TRUE(plan.ok);
        ASSERT_EQ(plan.writes.size(), 1u);
        EXPECT_EQ(plan.writes[0].package_id, "p");
    }
    {
        // q's guard of 0x80010001 disagrees with p's, though neither
        // changes that byte.
        ModPackageManager store;
        ModPackage p = main_package("p");
        ModPackage q = main_package("q");
        p.patch.push_back(literal(0x80010000, {0x00, 0x11}, {0x01, 0x11}));
        // The guard covers 0x80010001 and 0x80010002, but the field at offset 1 changes only the
        // second of them. That byte lies outside p's patch, so the writes do not collide. The
        // dispute is about 0x80010001 alone, where p expects 0x11 and q expects 0x22.
        q.patch.push_back({.feature = "main",
                           .offset = 0x80010001,
                           .expected = {0x22, 0x00},
                           .fields = {{.offset = 1, .replace = {0x05}}}});
        add_package(store, p);
        add_package(store, q);
        const ModResolution plan = store.resolve(kGame, "", kResolveDisc, false);
        EXPECT_EQ(plan.errors,
                  std::vector<std::string>{
                      "q/main has an incompatible guard at main_exe:0x80010001-0x80010002 with p/main"});
        expect_failed_and_empty(plan);
    }
}

TEST(ModResolve, OverlaysMustAgreeWithWritesAndEachOther) {
    test_common::TempDir tmp("mod-resolve");
    // Writes the file and derives size and digest from the same bytes, so the overlay always
    // describes its file correctly. The bytes must not contain a zero, which would end the literal
    // early. The files live in tmp, which therefore has to outlast both calls of resolve.
    const auto overlay = [&](const std::string& name, const std::string& bytes, std::uint64_t offset) {
        std::ofstream(tmp.path() / name, std::ios::binary) << bytes;
        return ModOverlay{.feature = "main",
                          .target = ModPatchTarget::disc_user,
                          .offset = offset,
                          .file = tmp.path() / name,
                          .sha256 = fingerprint_text(bytes),
                          .size = bytes.size()};
    };
    ModPackageManager store;
    ModPackage p = main_package("p");
    // This write puts 01 02 at 0x10 and 0x11, the bytes that the overlays below must agree with.
    p.patch.push_back({.feature = "main",
                       .target = ModPatchTarget::disc_user,
                       .offset = 0x10,
                       .expected = {0x00, 0x00},
                       .replace = {0x01, 0x02}});
    p.overlay.push_back(overlay("same.bin", "\x01\x02\x03", 0x10));  // agrees with the write
    ModPackage q = main_package("q");
    // Its first byte falls on 0x12, where p's overlay also has 03. The second lies at 0x13, past
    // the end of p's data.
    q.overlay.push_back(overlay("tail.bin", "\x03\x04", 0x12));  // meets p's overlay on equal bytes
    // The 01 at 0x10 agrees, but at 0x11 the 09 meets 02. That gives the range 0x11-0x12. Both p's
    // write and p's overlay hold that byte, yet one message is expected.
    q.overlay.push_back(overlay("clash.bin", "\x01\x09", 0x10));
    q.overlay.push_back(overlay("later.bin", "\x07", 0x30));
    add_package(store, p);
    add_package(store, q);
    const ModResolution plan = store.resolve(kGame, "", kResolveDisc, false);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"q/main collides at disc_user:0x11-0x12 with p/main"});
    expect_failed_and_empty(plan);

    // Index 1 is clash.bin. With it gone, same.bin, tail.bin and later.bin remain, which makes the
    // three overlays expected below.
    store.packages["q"]["1.0.0"].overlay.erase(store.packages["q"]["1.0.0"].overlay.begin() + 1);
    const ModResolution fine = store.resolve(kGame, "", kResolveDisc, false);
    ASSERT_TRUE(fine.ok) << fine.errors.front();
    EXPECT_EQ(fine.overlays.size(), 3u);
}

// The first patch adds 5 to the option's 250 and writes one byte. The other two produce nothing at
// the default value: one is left out on purpose, and the other would write FA 01 over a guard that
// already reads FA 01.
TEST(ModResolve, PatchFormsExpandIntoWrites) {
    ModPackageManager store;
    ModPackage p = main_package("p");
    // The range goes up to 1000 so that 256 is still a valid choice later on. The failure then
    // comes from encoding the value into one byte, not from the option's limits.
    p.option.push_back({.feature = "main",
                        .id = "v",
                        .type = ModOptionType::integer,
                        .default_value = "250",
                        .min = 0,
                        .max = 1000});
    // u8 of 250 + 5 at offset 1.
    p.patch.push_back({.feature = "main",
                       .offset = 0x100,
                       .expected = {0xAA, 0xBB, 0xCC},
                       .replace_from_option = "v",
                       .replace_from_offset = 1,
                       .addend = 5});
    // At its default with omit_when_default: nothing.
    p.patch.push_back({.feature = "main",
                       .offset = 0x200,
                       .expected = {0x00},
                       .replace_from_option = "v",
                       .omit_when_default = true});
    // Every field equals the guard: nothing.
    p.patch.push_back({.feature = "main",
                       .offset = 0x300,
                       .expected = {0xFA, 0x01},
                       .fields = {{.offset = 0, .option = "v"}, {.offset = 1, .replace = {0x01}}}});
    add_package(store, p);
    ModResolution plan = store.resolve(kGame, "", kResolveDisc, false);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    ASSERT_EQ(plan.writes.size(), 1u);
    // The write covers the whole guard, not just the changed byte: AA and CC are carried over
    // around 250 + 5 = 255, which is FF.
    EXPECT_EQ(plan.writes[0].replace, (ModBytes{0xAA, 0xFF, 0xCC}));

    // 256 + 5 does not fit a byte.
    store.selections["p"].features["main"].values["v"] = "256";
    plan = store.resolve(kGame, "", kResolveDisc, false);
    // All three patches report, so resolving does not stop at the first failure. The second one
    // joins in because 256 is no longer the default and omit_when_default does not apply.
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"p/main: could not encode replace_from option v",
                                                     "p/main: could not encode replace_from option v",
                                                     "p/main: could not encode sparse field option v"}));
    expect_failed_and_empty(plan);
}

// Every case fills a store of its own and compares the full list of errors, so a failure in one
// phase must not bring further messages from another.
TEST(ModResolve, PhaseMessages) {
    struct Case {
        const char* name;
        std::function<void(ModPackageManager&)> setup;
        std::string error;
    };
    const Case cases[] = {
        {"self dependency",
         [](ModPackageManager& s) {
             ModPackage x = main_package("x");
             x.dependency.push_back({.id = "x"});
             add_package(s, x);
         },
         "dependency cycle includes x"},
        {"pinned to an absent version",
         [](ModPackageManager& s) {
             add_package(s, main_package("x"));
             // Only 1.0.0 is installed. The pinned version is not replaced by the one that is
             // there.
             s.selections["x"].version = "3.0.0";
         },
         "selected package/version is not installed: x"},
        {"unregistered plugin",
         [](ModPackageManager& s) {
             ModPackage x = main_package("x");
             x.plugin.push_back({.feature = "main", .id = "no-such-plugin"});
             add_package(s, x);
         },
         "x/main: trusted plugin is unavailable: no-such-plugin"},
        {"wrong game",
         [](ModPackageManager& s) {
             ModPackage x = main_package("x");
             // The assignment replaces the "*" target from main_package. Adding to the list would
             // have left the package matching every game.
             x.target = {{.game_id = "OTHER-1"}};
             add_package(s, x);
         },
         "package does not target this game/image: x"},
        {"dependency version",
         [](ModPackageManager& s) {
             ModPackage x = main_package("x");
             x.dependency.push_back({.id = "y", .version = ">=2.0.0"});
             add_package(s, x);
             // Installed at the helper's default version 1.0.0, which is below the 2.0.0 that x
             // asks for. The dependency is thus present but unsuitable.
             add_package(s, main_package("y"));
         },
         "x requires y >=2.0.0"},
    };
    for (const Case& c : cases) {
        // All cases share the same checks, so the name is needed to tell which one failed.
        SCOPED_TRACE(c.name);
        ModPackageManager store;
        c.setup(store);
        const ModResolution plan = store.resolve(kGame, "", kResolveDisc, false);
        EXPECT_EQ(plan.errors, std::vector<std::string>{c.error});
        expect_failed_and_empty(plan);
    }
    // A registered plugin is taken, with its owner.
    ModPackageManager store;
    ModPackage x = main_package("x");
    // Needs a plugin registered under this id in the test program.
    x.plugin.push_back({.feature = "main", .id = "test-linked-plugin"});
    add_package(store, x);
    const ModResolution plan = store.resolve(kGame, "", kResolveDisc, false);
    ASSERT_TRUE(plan.ok);
    ASSERT_EQ(plan.plugins.size(), 1u);
    EXPECT_EQ(plan.plugins[0].package_id, "x");
}

// The last argument of resolve selects the preview. The same store resolves there although the
// required resource has not been chosen, because the package names a prepare step, while the real
// resolution reports it as missing.
TEST(ModResolve, PreviewLeavesOutPreparedResources) {
    ModPackageManager store;
    ModPackage x = main_package("x");
    x.prepare = "donor-prep";
    x.resource.push_back({.feature = "main", .id = "donor", .required = true});
    add_package(store, x);
    EXPECT_TRUE(store.resolve(kGame, "", kResolveDisc, true).ok);
    EXPECT_EQ(store.resolve(kGame, "", kResolveDisc, false).errors,
              std::vector<std::string>{"x/main: required resource not selected: donor"});
}

TEST(ModResolve, VerifiedResourceFeedsAnOverlay) {
    test_common::TempDir tmp("mod-resolve");
    ModBytes table(100);
    // Values wrap at 256, as in 37 * 7 = 259, which is stored as 3. Since 7 is odd, no value
    // repeats within the 100 bytes, so a slice taken from a wrong offset cannot look right.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 7);
    std::ofstream(tmp.path() / "table.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    // Bytes 40 to 99, which are 60 bytes. Offset and size in the overlay add up to 100, so the
    // slice ends exactly at the end of the resource.
    const ModBytes slice(table.begin() + 40, table.end());

    ModPackageManager store;
    ModPackage x = main_package("x");
    // Size and digest here describe the whole file of 100 bytes, while the overlay has its own
    // digest for the slice. Both have to hold for the plan to succeed.
    x.resource.push_back({.feature = "main",
                          .id = "table",
                          .size = 100,
                          .sha256 = fingerprint_text(table.data(), table.size())});
    x.overlay.push_back({.feature = "main",
                         .target = ModPatchTarget::disc_user,
                         .offset = 0x1000,
                         .resource = "table",
                         .resource_offset = 40,
                         .sha256 = fingerprint_text(slice.data(), 60),
                         .size = 60});
    add_package(store, x);
    // The package only declares what the resource must look like. Which file supplies it comes
    // from the selection.
    store.selections["x"].features["main"].resources["table"] = (tmp.path() / "table.bin").string();
    const ModResolution plan = store.resolve(kGame, "", kResolveDisc, false);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    ASSERT_EQ(plan.overlays.size(), 1u);
    // The plan carries the bytes of the slice themselves, not just a reference to the file.
    EXPECT_EQ(plan.overlays[0].payload, slice);
    ASSERT_EQ(plan.resources.size(), 1u);
    ASSERT_TRUE(plan.resources[0].data);
    EXPECT_EQ(*plan.resources[0].data, table);

    // A slice that runs past the resource's end.
    store.packages["x"]["1.0.0"].overlay[0].resource_offset = 41;
    EXPECT_EQ(store.resolve(kGame, "", kResolveDisc, false).errors,
              std::vector<std::string>{"x/main: overlay resource is unavailable or out of bounds"});
}

}  // namespace
}  // namespace TessaryV4
