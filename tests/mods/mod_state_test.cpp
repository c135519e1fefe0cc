// state.toml: the exact text a save writes, values that need escaping read
// back unchanged, the loads that fail and leave nothing half-read, and a
// save that cannot publish leaving the old file as it was.
#include "mods/mod_package_manager.h"

#include "common/command_output.h"
#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The version is fixed at 1.0.0, so dir has to end in the id and 1.0.0 or a scan will not keep the
// package. extra lands after the [[target]] table, so it must open a table of its own; a bare key
// there would become part of the target.
void write_state_manifest(const fs::path& dir, const std::string& id, const std::string& extra) {
    fs::create_directories(dir);
    std::ofstream(dir / "manifest.toml") << "format_version = 11\nid = \"" << id
                                         << "\"\nversion = \"1.0.0\"\nname = \"N\"\n\n[[target]]\ngame_id = "
                                            "\"SKYR-00001\"\n"
                                         << extra;
}

// Nothing chosen and no mods folder yet is what a missing file reads as:
// the save writes nothing and makes no folder (a program in a folder it
// cannot write plays without mods). A selection cleared to nothing is written as
// the format line alone, and a save that would write what the file already
// says leaves the file as it is.
TEST(ModState, EmptySelectionWritesOnlyTheFormatLine) {
    test_common::TempDir tmp("mod-state");
    const fs::path root = tmp.path() / "mods" / "deeper";
    ModPackageManager store(root);
    std::string error;
    ASSERT_TRUE(store.save_state(&error)) << error;
    EXPECT_FALSE(fs::exists(tmp.path() / "mods"));

    // This save has to come before the clearing. An empty store with no file is skipped, as just
    // seen, so without it state.toml would not exist when cmp runs.
    store.selections["pkg"].enabled = true;
    ASSERT_TRUE(store.save_state(&error)) << error;
    store.selections.clear();
    ASSERT_TRUE(store.save_state(&error)) << error;
    std::ofstream(tmp.path() / "expected", std::ios::binary) << "format_version = 2\n";
    // cmp compares byte for byte, so a blank line or a missing final newline fails too. The paths
    // stand in single quotes for the shell and must not contain one.
    EXPECT_EQ(std::system(("cmp -s '" + (root / "state.toml").string() + "' '" +
                           (tmp.path() / "expected").string() + "'")
                              .c_str()),
              0);
    EXPECT_FALSE(fs::exists(root / "state.toml.tmp"));

    // Tells a rewritten file from an untouched one. A save goes through state.toml.tmp, and a new
    // file put in the old one's place would carry another inode number even with identical text,
    // which comparing contents could not show.
    const auto inode = [&] {
        struct stat st {};
        ::stat((root / "state.toml").c_str(), &st);
        return st.st_ino;
    };
    const auto before = inode();
    ASSERT_TRUE(store.save_state(&error)) << error;
    EXPECT_EQ(inode(), before);
}

// Copies started from one installation save the shared state at once:
// every save succeeds and the file left is one whole document.
TEST(ModState, CopiesSavingAtOnceAllSucceed) {
    test_common::TempDir tmp("mod-state");
    const fs::path root = tmp.path() / "mods";
    std::vector<pid_t> copies;
    // Four processes do 200 saves each against one root. A save that matches the file is skipped,
    // so a copy writes again once another copy's document has replaced its own.
    for (int c = 0; c < 4; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            ModPackageManager store(root);
            store.quick_mods["pkg/feature" + std::to_string(c)] = true;
            int failed = 0;
            for (int i = 0; i < 200; ++i) failed += store.save_state() ? 0 : 1;
            // The child must not return from the test body, or it would carry on with the parent's
            // test run. _exit also skips exit handlers and the flushing of buffers inherited from
            // the parent. The result travels in the status, since a gtest failure recorded in the
            // child would not reach the parent.
            _exit(failed == 0 ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        copies.push_back(pid);
    }
    for (pid_t pid : copies) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    ModPackageManager loaded(root);
    std::string error;
    ASSERT_TRUE(loaded.load_state(&error)) << error;
    // Saves do not merge. Each store knows one quick mod under a key of its own, and the last
    // document published replaces the whole file, so two or more entries would mean mixed
    // documents.
    EXPECT_EQ(loaded.quick_mods.size(), 1u);
    EXPECT_FALSE(fs::exists(root / "state.toml.tmp"));
}

TEST(ModState, ValuesNeedingEscapesRoundTrip) {
    test_common::TempDir tmp("mod-state");
    ModPackageManager store(tmp.path());
    // The control bytes, the tab and the word after them are searched for in the saved text at the
    // end of the test, so a change here has to be made there too. The last two bytes are one UTF-8
    // character.
    const std::string awkward = "line\nfeed\rreturn \\back\\ \"quote\" \x01\x1f\x7f\ttab \xc3\xa9";
    ModSelection& pinned = store.selections["absent-pkg"];
    pinned.version = "1.2.3-beta.1";
    ModFeatureSelection& feature = pinned.features["main.part"];
    feature.enabled = true;
    feature.enabled_set = true;
    // Unquoted, this key would be read as nested TOML tables (opt, then with, then dots), so the
    // save has to quote it.
    feature.values["opt.with.dots"] = awkward;
    feature.values["plain"] = "7";
    feature.resources["rom"] = "/data/" + awkward;
    // enabled stays false while enabled_set is true: a deliberate off. It has to reach the file as
    // a record, or the at() lookup after loading would throw.
    store.selections["second"].features["off"].enabled_set = true;
    store.quick_mods["absent-pkg/main.part"] = true;
    store.quick_mods["x/y"] = false;
    store.sources["donor"] = fs::path("/srv/disc \"one\"\n.bin");
    ASSERT_TRUE(store.save_state());

    ModPackageManager loaded(tmp.path());
    // Shows that a load replaces the selections instead of adding to them: a merge would make the
    // count below 3, not 2.
    loaded.selections["stale"].enabled = true;
    std::string error;
    ASSERT_TRUE(loaded.load_state(&error)) << error;
    EXPECT_EQ(loaded.quick_mods, store.quick_mods);
    EXPECT_EQ(loaded.sources, store.sources);
    ASSERT_EQ(loaded.selections.size(), 2u);
    const ModSelection& back = loaded.selections.at("absent-pkg");
    EXPECT_EQ(back.version, "1.2.3-beta.1");
    const ModFeatureSelection& f = back.features.at("main.part");
    EXPECT_TRUE(f.enabled);
    EXPECT_TRUE(f.enabled_set);
    EXPECT_EQ(f.values, feature.values);
    EXPECT_EQ(f.resources, feature.resources);
    EXPECT_FALSE(loaded.selections.at("second").features.at("off").enabled);
    // Control bytes are written as escapes, never raw.
    const std::string text = read_text(tmp.path() / "state.toml");
    // Escapes use four upper-case hex digits. The tab is the exception and is expected as a raw
    // byte after them.
    EXPECT_NE(text.find("\\u0001\\u001F\\u007F\ttab"), std::string::npos) << text;
}

TEST(ModState, PackageSwitchAndDefaultsFollowTheInstalledPackage) {
    test_common::TempDir tmp("mod-state");
    const fs::path root = tmp.path();
    write_state_manifest(root / "installed" / "whole" / "1.0.0", "whole",
                         "\n[[option]]\nid = \"fast\"\nlabel = \"F\"\ntype = \"boolean\"\n");
    write_state_manifest(root / "installed" / "parts" / "1.0.0", "parts",
                         "\n[[feature]]\nid = \"a\"\nname = \"A\"\ndefault_enabled = true\n");
    ModPackageManager store(root);
    // The scan has to precede the save. The save goes by the installed manifests to decide which
    // package switches and values to keep and which feature defaults to fill in; without them,
    // whole would fare like gone.
    ASSERT_TRUE(store.scan());
    store.selections["whole"].enabled = true;
    store.selections["whole"].values["fast"] = "true";
    store.selections["parts"].enabled = true;  // not a whole package: dropped
    store.selections["parts"].features["a"];   // untouched: the manifest default is written
    store.selections["gone"].enabled = true;   // not installed: dropped
    store.selections["gone"].values["x"] = "1";
    ASSERT_TRUE(store.save_state());

    ModPackageManager loaded(root);
    ASSERT_TRUE(loaded.load_state());
    EXPECT_TRUE(loaded.selections.at("whole").enabled);
    EXPECT_EQ(loaded.selections.at("whole").values.at("fast"), "true");
    EXPECT_FALSE(loaded.selections.at("parts").enabled);
    EXPECT_TRUE(loaded.selections.at("parts").features.at("a").enabled);
    // Once written, the default counts as a set choice: enabled_set was false before the save and
    // is true after the load.
    EXPECT_TRUE(loaded.selections.at("parts").features.at("a").enabled_set);
    EXPECT_FALSE(loaded.selections.at("gone").enabled);
    EXPECT_TRUE(loaded.selections.at("gone").values.empty());
}

TEST(ModState, LoadsThatFailLeaveNothingBehind) {
    // Each text breaks one rule. Several open with a valid package, so a load that filled the
    // store as it read would leave that package behind. Ids are refused for an upper-case letter
    // or a leading dot, and a float is refused as an option value.
    const struct {
        const char* text;
        const char* reason;  // null: the load succeeds
    } cases[] = {
        {"format_version = 3\n[[package]]\nid = \"a\"\n", "unsupported state format_version"},
        {"format_version = 2\n[[package]]\nid = \"ok\"\n\n[sources]\nbad = 5\n",
         "invalid shared source binding"},
        {"format_version = 2\n[[package]]\nid = \"ok\"\n[[package]]\nid = \"Bad\"\n",
         "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \"a\"\n[package.values]\nx = 1.5\n",
         "state option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \".b\"\nenabled = true\n",
         "invalid state feature identity"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n"
         "[feature.resources]\nr = 1\n",
         "state feature resource paths must be strings"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n"
         "[feature.resources]\nR = \"/x\"\n",
         "invalid state feature resource id"},
    };
    test_common::TempDir tmp("mod-state");
    for (const auto& c : cases) {
        std::ofstream(tmp.path() / "state.toml", std::ios::binary | std::ios::trunc) << c.text;
        ModPackageManager store(tmp.path());
        // Present before the load and, despite its key, expected to be gone afterwards: a failed
        // load also clears what the store held.
        store.quick_mods["kept/before"] = true;
        std::string error;
        EXPECT_FALSE(store.load_state(&error)) << c.text;
        EXPECT_EQ(error, (tmp.path() / "state.toml").string() + ": " + c.reason);
        EXPECT_TRUE(store.selections.empty()) << c.text;
        EXPECT_TRUE(store.quick_mods.empty()) << c.text;
        EXPECT_TRUE(store.sources.empty()) << c.text;
    }

    // A missing file, skipped quick-mods entries, later package records
    // winning, and a version-1 file whose feature records are ignored.
    ModPackageManager store(tmp.path() / "none");
    EXPECT_TRUE(store.load_state());
    std::ofstream(tmp.path() / "state.toml", std::ios::binary | std::ios::trunc)
        << "format_version = 1\n[quick_mods]\n\"a/b\" = \"yes\"\n\"c/d\" = true\n"
           "[[package]]\nid = \"p\"\nversion = \"1.0.0\"\n[[package]]\nid = \"p\"\nenabled = true\n"
           "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n";
    ModPackageManager v1(tmp.path());
    std::string error;
    ASSERT_TRUE(v1.load_state(&error)) << error;
    EXPECT_EQ(v1.quick_mods, (std::map<std::string, bool>{{"c/d", true}}));
    EXPECT_TRUE(v1.selections.at("p").enabled);
    // The second record for p replaces the first whole. Merging the two would have kept version
    // 1.0.0; the version is empty because the winning record names none.
    EXPECT_EQ(v1.selections.at("p").version, "");
    EXPECT_TRUE(v1.selections.at("p").features.empty());
}

// Keys nothing reads are named in one line, with their record, and the
// load goes on; a file with none says nothing.
TEST(ModState, UnknownKeysAreNamedInOneLine) {
    test_common::TempDir tmp("mod-state");
    const fs::path path = tmp.path() / "state.toml";
    const std::string head = "tessary: " + path.string() + ": ";
    struct Case {
        std::string text;
        std::string line;  // empty: nothing printed
    };
    const std::string feature = "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n";
    std::string many = "format_version = 2\n";
    // Ten unknown keys against a limit of eight named ones: extra0 to extra7 are listed and the
    // other two are counted.
    for (int i = 0; i < 10; ++i) many += "extra" + std::to_string(i) + " = 1\n";
    // Keys under quick_mods, sources, values and resources are free names and are not reported.
    // Records are counted from zero, so package[1] is the second package, and the wording changes
    // between one key and several.
    const Case cases[] = {
        {"format_version = 2\n[quick_mods]\n\"any/key\" = true\n[sources]\nsrc = \"/x\"\n"
         "[[package]]\nid = \"p\"\nversion = \"1.0.0\"\nenabled = false\n[package.values]\nanything = "
         "\"1\"\n" +
             feature + "[feature.values]\nopt = \"1\"\n[feature.resources]\nres = \"/r\"\n",
         ""},
        {"format_version = 2\ncolour = \"red\"\n", head + "key unknown and ignored: colour\n"},
        {"format_version = 2\n[[package]]\nid = \"p\"\n[[package]]\nid = \"q\"\nsize = 3\n" + feature +
             "note = \"x\"\n",
         head + "keys unknown and ignored: package[1].size, feature[0].note\n"},
        {many, head + "keys unknown and ignored: extra0, extra1, extra2, extra3, extra4, extra5, extra6, "
                      "extra7 and 2 more\n"},
        // A version-1 file's feature records are not read at all.
        {"format_version = 1\n" + feature + "note = \"x\"\n", ""},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        ModPackageManager store(tmp.path());
        std::string error;
        testing::internal::CaptureStderr();
        const bool loaded = store.load_state(&error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.text;
        EXPECT_TRUE(loaded) << error;
    }
}

TEST(ModState, FailedSaveKeepsTheOldFile) {
    test_common::TempDir tmp("mod-state");
    ModPackageManager store(tmp.path());
    store.selections["first"].features["f"].enabled_set = true;
    ASSERT_TRUE(store.save_state());
    const std::string state = (tmp.path() / "state.toml").string();
    const std::string before = test_common::command_output("sha256sum < '" + state + "'");
    // 64 hex digits, two spaces, a dash for standard input and a newline make 68. Without this
    // check, two empty or equally failed outputs would pass for an unchanged file.
    ASSERT_EQ(before.size(), 68u) << before;

    // A folder where the temporary goes stops the write.
    fs::create_directory(tmp.path() / "state.toml.tmp");
    // The state has to change here, because a save equal to the file is skipped and would succeed
    // without touching the blocked name.
    store.selections["second"].features["g"].enabled_set = true;
    std::string error;
    EXPECT_FALSE(store.save_state(&error));
    EXPECT_EQ(error, "cannot write " + (tmp.path() / "state.toml.tmp").string());
    EXPECT_EQ(test_common::command_output("sha256sum < '" + state + "'"), before);
    fs::remove(tmp.path() / "state.toml.tmp");

    // Text that is not UTF-8 cannot be stored in TOML: refused, old file kept.
    store.selections["second"].features["g"].resources["r"] = "/bad/\xff\xfe";
    EXPECT_FALSE(store.save_state(&error));
    EXPECT_EQ(error, "cannot save state: a resource path of second/g is not valid UTF-8");
    EXPECT_EQ(test_common::command_output("sha256sum < '" + state + "'"), before);

    // A file where the mods folder should be.
    ModPackageManager blocked(tmp.path() / "state.toml" / "mods");
    // blocked has nothing selected, yet this is not the quiet success of an absent folder:
    // state.toml is a regular file, so no folder can be made beneath it.
    EXPECT_FALSE(blocked.save_state(&error));
    EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
}

}  // namespace
}  // namespace TessaryV4
