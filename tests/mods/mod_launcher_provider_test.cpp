// The launcher's mod provider over a real mods folder: the checks written in
// C against the bare table (versions, a missing pinned version, a refused
// edit, a cancelled commit, an install), the records its getters fill, the
// texture-pack checks of its edits, and getters racing a commit.
#include "mods/mod_launcher_provider.h"

#include "common/temp_dir.h"
#include "disc/disc_content_digest.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_detail.h"
#include "mods/mod_texture_install.h"
#include "mods/mod_zip_fixture.h"
#include "textures/hd_png_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

extern "C" {
// Each check returns null when it passes and otherwise a text saying what failed, so the C code
// needs no test framework. They are declared with C linkage because C++ name mangling would keep
// them from linking.
const char* provider_c_versions_newest_first_selected(const DoderoLauncherCModProvider* p,
                                                      const char* package);
const char* provider_c_pinned_missing(const DoderoLauncherCModProvider* p);
const char* provider_c_refused_edit(const DoderoLauncherCModProvider* p);
const char* provider_c_cancelled_commit(const DoderoLauncherCModProvider* p);
const char* provider_c_install(const DoderoLauncherCModProvider* p, const char* archive);
}

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;

// Builds the same package for any version. Tests index into it by the order written here: "turbo"
// and "factor" are options 0 and 1 of "main", "replacements" is option 0 of "tex". "main" is on by
// default and "tex" is not, and "factor" names "turbo" as the option that disables it.
std::string manifest(const std::string& version) {
    return "format_version = 11\nid = \"pkg\"\nversion = \"" + version +
           "\"\nname = \"Package\"\nauthor = \"Pat\"\ndescription = \"A test package\"\n"
           "[[author_link]]\nname = \"Site\"\nurl = \"https://example.org\"\n"
           "[[target]]\ngame_id = \"SKYR-00001\"\n"
           "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
           "[[feature]]\nid = \"tex\"\nname = \"Textures\"\nauthor = \"Tex Artist\"\nquick = true\n"
           "[[option]]\nfeature = \"main\"\nid = \"turbo\"\nlabel = \"Turbo\"\ntype = \"boolean\"\ndefault = "
           "true\n"
           "[[option]]\nfeature = \"main\"\nid = \"factor\"\nlabel = \"Factor\"\ntype = \"integer\"\nmin = "
           "0\n"
           "max = 9\ndefault = 1\ndisabled_by = \"turbo\"\n"
           "[[option]]\nfeature = \"tex\"\nid = \"replacements\"\nlabel = \"Replace\"\ntype = \"boolean\"\n"
           "default = true\n"
           "[[resource]]\nfeature = \"tex\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n"
           "texture_game_id = \"ABC_12345\"\n";
}

struct Provider : ::testing::Test {
    // Members are initialized in the order they are declared, so dir has to stand before root,
    // which is built from it.
    test_common::TempDir dir{"mod-provider"};
    fs::path root = dir.path() / "mods";
    const DoderoLauncherCModProvider* p = mod_runtime_launcher_provider();

    void SetUp() override {
        // These versions sort differently as text and as numbers: "1.10.0" comes before "1.9.0" as
        // text but is the newer one. A plain string comparison would therefore select the wrong
        // version.
        for (const char* v : {"1.9.0", "1.10.0"}) {
            fs::create_directories(root / "installed" / "pkg" / v);
            std::ofstream(root / "installed" / "pkg" / v / "manifest.toml") << manifest(v);
        }
        std::string error;
        // The game id has to match the manifest's [[target]] entry for the package to apply. The
        // manifests must already be on disk at this point.
        ASSERT_TRUE(mod_runtime_initialize(root, "SKYR-00001", 0x80010000u, {}, &error)) << error;
        // The stored verdicts outlive a single test, so they are emptied here to have every test
        // validate its own pack.
        texture_install_status().clear();
    }
};

TEST_F(Provider, CChecksThroughTheBareTable) {
    EXPECT_EQ(provider_c_versions_newest_first_selected(p, "pkg"), nullptr);
    {
        // The selection is edited behind the provider's back, so the runtime's mutex is held for
        // it. The inner block releases the lock before the C check calls the provider.
        std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
        // Pins a version that is not installed; only 1.9.0 and 1.10.0 are.
        mod_runtime_detail::state().store.selections["pkg"].version = "3.0.0";
    }
    EXPECT_EQ(provider_c_pinned_missing(p), nullptr);
    {
        std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
        // Takes the pin away again, so the edit, commit and install checks do not start from a
        // missing version.
        mod_runtime_detail::state().store.selections["pkg"].version.clear();
    }
    EXPECT_EQ(provider_c_refused_edit(p), nullptr);
    EXPECT_EQ(provider_c_cancelled_commit(p), nullptr);

    const fs::path archive = dir.path() / "pkg-2.zip";
    ASSERT_TRUE(zip_fixture::write_zip(archive, {{"manifest.toml", manifest("2.0.0"), true}}));
    const char* failure = provider_c_install(p, archive.c_str());
    EXPECT_EQ(failure, nullptr) << failure;
    // Installing the same archive again is refused with the store's words, naming the file.
    EXPECT_EQ(p->install(p->user_data, archive.c_str()), 0);
    EXPECT_STREQ(p->error(p->user_data), "Cannot install pkg-2.zip: package version is already installed");
}

// The lobby's commit admits only a disc the game description accepts.
TEST_F(Provider, NetplayCommitRefusesADiscTheGameDoesNotAccept) {
    const fs::path disc = dir.path() / "other.bin";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the commit reads it. The digest in the expected message is the SHA-256 of these three
    // bytes.
    std::ofstream(disc, std::ios::binary) << "abc";
    // The list is shared by the whole process. Emptying it in a destructor also covers an early
    // exit, so later tests do not inherit the disc requirement.
    struct ClearLists {
        ~ClearLists() { required_disc_sha256().clear(); }
    } clear_lists;
    required_disc_sha256() = {std::string(64, '0')};
    EXPECT_EQ(p->commit_netplay(p->user_data, disc.c_str()), 0);
    EXPECT_STREQ(p->error(p->user_data),
                 "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc "
                 "SHA-256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A file that is not a mod package the launcher can install is refused with
// one line naming the file and the reason, on standard error and as the
// launcher's message; nothing is installed.
TEST_F(Provider, ABogusPackageIsRefusedWithOneLineNamingIt) {
    // This archive is never installed itself; it only supplies valid bytes for the truncated row.
    const fs::path good = dir.path() / "good.psxmod";
    ASSERT_TRUE(zip_fixture::write_zip(good, {{"manifest.toml", manifest("2.0.0"), true}}));
    const std::vector<std::uint8_t> whole = zip_fixture::read_bytes(good);
    std::string future = manifest("2.0.0");
    // "format_version = 11" is 19 characters long, so exactly that text is swapped and the rest of
    // the manifest stays valid. The version is then the one thing left to refuse.
    future.replace(future.find("format_version = 11"), 19, "format_version = 99");
    // Each row gets one step further than the one before: no ZIP at all, a ZIP cut in half, which
    // loses the end record that stands last in the format, and a sound ZIP whose manifest is
    // refused. The last row has no bytes because its archive is built in the loop.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } rows[] = {
        {"text.psxmod", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', '\n'}, "not a ZIP archive"},
        {"cut.psxmod", std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2),
         "ZIP end record is missing"},
        {"future.psxmod", {}, "unsupported format_version"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = dir.path() / row.name;
        if (row.bytes.empty())
            ASSERT_TRUE(zip_fixture::write_zip(file, {{"manifest.toml", future, true}}));
        else
            zip_fixture::write_bytes(file, row.bytes);
        // Capturing has to begin before the install, since the line is printed during that call.
        testing::internal::CaptureStderr();
        EXPECT_EQ(p->install(p->user_data, file.c_str()), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string shown = p->error(p->user_data);
        // rfind with position 0 can only match at the very start, so this is a test for the
        // prefix.
        EXPECT_EQ(shown.rfind(std::string("Cannot install ") + row.name + ": ", 0), 0u) << shown;
        EXPECT_NE(shown.find(row.reason), std::string::npos) << shown;
        // Comparing the whole captured text also rules out any second line on standard error.
        EXPECT_EQ(err, "tessary: " + shown + "\n");
    }
    std::size_t installed = 0;
    // Adds 1 for each version folder. The archives with a manifest claim the id "pkg", so a
    // wrongly accepted one would show up in this folder.
    for (const auto& e : fs::directory_iterator(root / "installed" / "pkg")) installed += e.is_directory();
    EXPECT_EQ(installed, 2u);  // the two versions it began with
}

TEST_F(Provider, GettersFillTheLauncherRecords) {
    DoderoLauncherCModPackage pkg;
    // The two installed versions make up one package, which is why index 1 is already out of range
    // further down.
    ASSERT_EQ(p->package_get(p->user_data, 0, &pkg), 1);
    EXPECT_STREQ(pkg.name, "Package");
    EXPECT_STREQ(pkg.author, "Pat");
    EXPECT_EQ(pkg.author_link_count, 1);
    EXPECT_STREQ(pkg.author_links[0].url, "https://example.org");
    EXPECT_EQ(pkg.enabled, 1);  // main is on by default
    // Counts across features: "turbo" and "factor" of "main" plus "replacements" of "tex".
    EXPECT_EQ(pkg.option_count, 3);
    EXPECT_EQ(pkg.user_installed_idle, 0);  // something is on

    ASSERT_EQ(p->feature_count(p->user_data), 2);
    DoderoLauncherCModFeature f;
    ASSERT_EQ(p->feature_get(p->user_data, 1, &f), 1);
    EXPECT_STREQ(f.id, "tex");
    // Nothing is pinned, so the newest installed version is the one described.
    EXPECT_STREQ(f.package_version, "1.10.0");
    EXPECT_STREQ(f.author, "Tex Artist");
    EXPECT_EQ(f.quick_visible, 1);
    EXPECT_EQ(f.enabled, 0);
    EXPECT_EQ(f.option_count, 1);
    ASSERT_EQ(p->feature_get(p->user_data, 0, &f), 1);
    EXPECT_STREQ(f.author, "Pat");  // the package's when the feature has none
    EXPECT_EQ(f.has_diagnostic, 0);

    // "factor" is disabled while "turbo" reads "true" in the same view.
    DoderoLauncherCModOption o;
    // The index counts within the feature: "turbo" is 0 and "factor" is 1.
    ASSERT_EQ(p->feature_option_get(p->user_data, "pkg", "main", 1, &o), 1);
    EXPECT_STREQ(o.id, "factor");
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.maximum, 9);
    EXPECT_EQ(o.disabled, 1);
    ASSERT_EQ(p->feature_set_option(p->user_data, "pkg", "main", "turbo", "false"), 1)
        << p->error(p->user_data);
    // The record is the caller's own and was filled by the earlier call, so it has to be fetched
    // again to show the edit.
    ASSERT_EQ(p->feature_option_get(p->user_data, "pkg", "main", 1, &o), 1);
    EXPECT_EQ(o.disabled, 0);

    DoderoLauncherCModResource r;
    ASSERT_EQ(p->feature_resource_count(p->user_data, "pkg", "tex"), 1);
    ASSERT_EQ(p->feature_resource_get(p->user_data, "pkg", "tex", 0, &r), 1);
    EXPECT_STREQ(r.id, "pack");
    // A texture resource shows the validator's verdict, also with no path.
    EXPECT_STREQ(r.status, "No texture pack installed");
    EXPECT_EQ(r.ready, 0);

    // Unusable arguments leave the record untouched.
    std::memset(&pkg, 0x5A, sizeof pkg);
    EXPECT_EQ(p->package_get(p->user_data, 1, &pkg), 0);
    EXPECT_EQ(p->package_get(p->user_data, -1, &pkg), 0);
    EXPECT_EQ(p->feature_option_get(p->user_data, nullptr, "main", 0, &o), 0);
    // One past the end: the package has three options, 0 to 2.
    EXPECT_EQ(p->option_get(p->user_data, "pkg", 3, &o), 0);
    EXPECT_EQ(static_cast<unsigned char>(pkg.id[0]), 0x5Au);
    const std::uint64_t before = p->revision(p->user_data);
    EXPECT_EQ(p->enable(p->user_data, nullptr, 1), 0);
    EXPECT_EQ(p->revision(p->user_data), before);  // a null argument changes nothing
}

TEST_F(Provider, TexturePackChecksOfEnablingAndChoosingAPath) {
    // No pack chosen: the feature cannot be switched on.
    EXPECT_EQ(p->feature_enable(p->user_data, "pkg", "tex", 1), 0);
    EXPECT_STREQ(p->error(p->user_data), "No texture pack installed");
    // Switching off needs no valid pack, so a user can always leave a feature whose pack is
    // missing.
    EXPECT_EQ(p->feature_enable(p->user_data, "pkg", "tex", 0), 1);

    // A folder above the pack is stored as the pack's own folder.
    const fs::path pack = dir.path() / "packs" / "ABC-123.45";
    hd_png_fixture::write_png(
        pack / "replacements" / "texupload-P4-0123456789abcdef-00000000000000AA-32x64-0-0-128x64-P0-15.png",
        256, 128, 1);
    // The chosen folder holds no replacements itself; the pack lies one level below it. Storing
    // the pack's own folder means later lookups need no search.
    const std::string above = (dir.path() / "packs").string();
    ASSERT_EQ(p->feature_resource_set_path(p->user_data, "pkg", "tex", "pack", above.c_str()), 1)
        << p->error(p->user_data);
    DoderoLauncherCModResource r;
    ASSERT_EQ(p->feature_resource_get(p->user_data, "pkg", "tex", 0, &r), 1);
    EXPECT_EQ(fs::path(r.path), fs::absolute(pack));
    EXPECT_EQ(r.ready, 1);
    ASSERT_EQ(p->feature_enable(p->user_data, "pkg", "tex", 1), 1) << p->error(p->user_data);

    // The verdict is kept per (game id, path): a pack broken on disk still
    // reads as installed until a path is chosen again.
    fs::remove_all(pack / "replacements");
    ASSERT_EQ(p->feature_resource_get(p->user_data, "pkg", "tex", 0, &r), 1);
    EXPECT_EQ(r.ready, 1);
    // The key is the game id, a newline and the absolute path. It must be built the same way
    // wherever a verdict is looked up or dropped.
    EXPECT_EQ(texture_install_status().count("ABC_12345\n" + fs::absolute(pack).string()), 1u);
    // Choosing a path validates it anew even when it is the one already stored. The refusal also
    // drops the kept verdict, so the stale "installed" does not survive.
    EXPECT_EQ(p->feature_resource_set_path(p->user_data, "pkg", "tex", "pack", pack.c_str()), 0);
    EXPECT_EQ(std::string(p->error(p->user_data)).rfind("Not installed - ", 0), 0u) << p->error(p->user_data);
    EXPECT_TRUE(texture_install_status().empty());

    // Switching replacements on validates; switching them off never does.
    EXPECT_EQ(p->feature_set_option(p->user_data, "pkg", "tex", "replacements", "false"), 1);
    EXPECT_EQ(p->feature_set_option(p->user_data, "pkg", "tex", "replacements", "true"), 0);
    // The text is not "No texture pack installed", which is the answer without a path, so the
    // feature still has its path after the refused choice.
    EXPECT_EQ(std::string(p->error(p->user_data)).rfind("Not installed - ", 0), 0u) << p->error(p->user_data);
}

// What the reader gets is not compared. The test is about the calls running side by side without a
// crash or a deadlock while each commit and edit still succeeds.
TEST_F(Provider, GettersDuringACommitOnAnotherThread) {
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        // These records belong to the reader thread alone, so the only state the two threads share
        // is the provider's own and the stop flag.
        DoderoLauncherCModFeature f;
        DoderoLauncherCModPackage pkg;
        while (!stop.load()) {
            for (int i = 0; i < p->feature_count(p->user_data); ++i) p->feature_get(p->user_data, i, &f);
            p->package_get(p->user_data, 0, &pkg);
            p->revision(p->user_data);
            p->plan_ready(p->user_data, nullptr);
        }
    });
    // Answering 1 to every progress report lets the commit run to its end.
    const auto go = [](void*, float, const char*) { return 1; };
    for (int i = 0; i < 20; ++i) {
        // EXPECT and not ASSERT: an early return would destroy a thread that was not joined, and
        // that ends the whole program.
        EXPECT_EQ(p->commit_with_progress(p->user_data, nullptr, go, nullptr), 1) << p->error(p->user_data);
        // Turns "main" off on even rounds and on again on odd ones, so the reader races real
        // changes and not only repeated commits.
        EXPECT_EQ(p->feature_enable(p->user_data, "pkg", "main", i % 2), 1);
    }
    // The flag has to be set before the join, or the reader would loop forever. The join keeps the
    // captured locals alive until the thread is done.
    stop.store(true);
    reader.join();
}

}  // namespace
}  // namespace TessaryV4
