// Regional releases in one package: where the catalog is found, the
// catalogs refused, matching a disc by serial, size and digest, the
// selection record, the launcher's pick and hand-off, the Windows quoting
// of an argument list, and the program's regional start (probe, hand-off to
// another release's executable, its own disc, the route probe).

#include "host/host_regional.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <toml.hpp>

#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
namespace regional = TessaryV4::regional;
using host_test::read_file;
using host_test::ScratchDir;
using host_test::write_file;

// SHA-256 of a file as coreutils' sha256sum prints it.
std::string sha256sum(const fs::path& file) {
    PlatProcessOptions o;
    o.argv = {"sha256sum", file.string()};
    PlatProcessResult r;
    EXPECT_TRUE(plat_process_run(o, &r)) << r.output;
    return r.output.substr(0, 64);
}

std::string profile_toml(const std::string& id, const std::string& sha, std::uintmax_t size,
                         const std::string& backend) {
    return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + sha + "\"\nsize = " + std::to_string(size) +
           "\nbackend = \"" + backend + "\"\n";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Waits (bounded, only against a hang) until `file` exists.
bool wait_for_file(const fs::path& file) {
    for (int i = 0; i < 600; ++i) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A disc of each release: the American one boots SLUS_123.45, the European
// one SCES_000.01; both are raw images with a cue sheet.
struct Disc {
    fs::path cue, bin;
    std::string sha;
    std::uintmax_t size = 0;
};

Disc make_disc(const fs::path& dir, const std::string& stem, const std::string& boot) {
    Disc d;
    d.cue = host_test::make_quick_disc(dir, stem, boot);
    d.bin = dir / (stem + ".bin");
    d.sha = sha256sum(d.bin);
    d.size = fs::file_size(d.bin);
    return d;
}

// A package: pkg/us/game (this executable's stand-in) and pkg/eu/recorder
// (another release's executable, which records how it was started), the two
// discs in discs/.
struct Regional : testing::Test {
    void SetUp() override {
        regional::reset();
        fs::create_directories(pkg / "discs");
        us = make_disc(pkg / "discs", "us", "SLUS_123.45");
        eu = make_disc(pkg / "discs", "eu", "SCES_000.01");
        write_file(pkg / "us" / "game", "");
        fs::create_directories(pkg / "eu");
        fs::create_hard_link(fs::path(TESSARY_BINARY_DIR) / "tests" / "argv_recorder",
                             pkg / "eu" / "recorder");
    }
    void TearDown() override { regional::reset(); }

    std::string two_profiles() const {
        return profile_toml("SLUS-12345", us.sha, us.size, "us/game") +
               profile_toml("SCES-00001", eu.sha, eu.size, "eu/recorder");
    }
    void write_catalog(const std::string& text) { write_file(pkg / "regional-launch.toml", text); }
    std::string record_text() { return read_file(pkg / "europe-selection.toml"); }

    ScratchDir dir;
    fs::path pkg = dir / "pkg";
    Disc us, eu;
};

TEST_F(Regional, CatalogIsLookedForInTheExecutablesFolderAndThreeAbove) {
    // Four folders up from the executable is the last place searched.
    write_file(pkg / "a" / "b" / "c" / "game", "");
    write_catalog(profile_toml("SLUS-12345", us.sha, us.size, "a/b/c/game"));
    regional::load_for(pkg / "a" / "b" / "c" / "game");
    ASSERT_EQ(regional::profiles.size(), 1u);
    EXPECT_EQ(regional::root, fs::weakly_canonical(pkg));
    EXPECT_EQ(regional::profiles[0].backend, fs::weakly_canonical(pkg / "a" / "b" / "c" / "game"));

    // One folder further, the same (valid) catalog is not found: nothing is
    // read and every entry point lets the executable carry on.
    write_file(pkg / "a" / "b" / "c" / "d" / "game", "");
    write_catalog(profile_toml("SLUS-12345", us.sha, us.size, "a/b/c/d/game"));
    regional::load_for(pkg / "a" / "b" / "c" / "d" / "game");
    EXPECT_TRUE(regional::profiles.empty());
    EXPECT_TRUE(regional::root.empty());
    EXPECT_EQ(regional::picked(us.cue.c_str()), 0);
    EXPECT_FALSE(fs::exists(pkg / "europe-selection.toml"));
    EXPECT_EQ(regional::handoff(), 1);
}

TEST_F(Regional, CatalogsBreakingARuleAreRefusedWithTheirReason) {
    fs::create_directories(dir / "outside");
    write_file(dir / "outside" / "elsewhere", "");
    fs::create_symlink(dir / "outside" / "elsewhere", pkg / "eu" / "link");
    fs::create_directory_symlink(dir / "outside", pkg / "eu" / "folder");
    const std::string ok_us = profile_toml("SLUS-12345", us.sha, us.size, "us/game");
    const struct {
        const char* what;
        std::string catalog;
        const char* reason;
    } cases[] = {
        {"self missing", profile_toml("SCES-00001", eu.sha, eu.size, "eu/recorder"),
         "Executable not declared in regional catalog"},
        {"no profiles", "profile = []\n", "Executable not declared in regional catalog"},
        {"parent", ok_us + profile_toml("SCES-00001", eu.sha, eu.size, "../other"),
         "Profile backend escapes package"},
        {"through ..", ok_us + profile_toml("SCES-00001", eu.sha, eu.size, "eu/../../other"),
         "Profile backend escapes package"},
        {"file link", ok_us + profile_toml("SCES-00001", eu.sha, eu.size, "eu/link"),
         "Profile backend escapes package"},
        {"folder link", ok_us + profile_toml("SCES-00001", eu.sha, eu.size, "eu/folder/elsewhere"),
         "Profile backend escapes package"},
        {"package root", ok_us + profile_toml("SCES-00001", eu.sha, eu.size, "."),
         "Profile backend escapes package"},
        {"absolute", ok_us + profile_toml("SCES-00001", eu.sha, eu.size, (pkg / "eu" / "recorder").string()),
         "Profile backend must be relative"},
        {"empty", ok_us + profile_toml("SCES-00001", eu.sha, eu.size, ""),
         "Profile backend must be relative"},
        {"same id", ok_us + profile_toml("SLUS-12345", eu.sha, eu.size, "eu/recorder"),
         "Duplicate regional profile"},
        {"same backend", ok_us + profile_toml("SCES-00001", eu.sha, eu.size, "eu/../us/./game"),
         "Duplicate regional profile"},
        {"short digest", ok_us + profile_toml("SCES-00001", eu.sha.substr(1), eu.size, "eu/recorder"),
         "Invalid regional identity"},
        {"empty id", ok_us + profile_toml("", eu.sha, eu.size, "eu/recorder"), "Invalid regional identity"},
        {"size 0", ok_us + profile_toml("SCES-00001", eu.sha, 0, "eu/recorder"), "Invalid regional identity"},
    };
    for (const auto& c : cases) {
        write_catalog(c.catalog);
        try {
            regional::load_for(pkg / "us" / "game");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.reason) << c.what;
        }
        EXPECT_TRUE(regional::profiles.empty()) << c.what;
    }
    // A missing key is the TOML reader's error; a catalog is never half used.
    write_catalog(ok_us + "[[profile]]\nid = \"SCES-00001\"\n");
    EXPECT_ANY_THROW(regional::load_for(pkg / "us" / "game"));
    EXPECT_TRUE(regional::profiles.empty());
}

TEST_F(Regional, DiscsMatchBySerialSizeAndDigestOnly) {
    write_catalog("disc_selection_locked = true\n" + two_profiles());
    regional::load_for(pkg / "us" / "game");
    ASSERT_EQ(regional::profiles.size(), 2u);
    EXPECT_TRUE(regional::disc_selection_locked);
    EXPECT_EQ(regional::identify(us.cue, true), &regional::profiles[0]);
    EXPECT_EQ(regional::identify(eu.bin, true), &regional::profiles[1]);

    // Same serial and size, one byte of the system area changed.
    fs::copy_file(us.bin, pkg / "discs" / "altered.bin");
    {
        std::fstream f(pkg / "discs" / "altered.bin", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(24 + 100);
        f.put('\x5A');
    }
    EXPECT_EQ(regional::identify(pkg / "discs" / "altered.bin", false), nullptr);

    // An unusable cue sheet whose single image beside it is the right disc.
    fs::copy_file(us.bin, pkg / "discs" / "broken.bin");
    write_file(pkg / "discs" / "broken.cue",
               "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    EXPECT_EQ(regional::identify(pkg / "discs" / "broken.cue", false), nullptr);
    EXPECT_EQ(regional::identify(pkg / "discs" / "broken.bin", false), &regional::profiles[0]);

    // A backend that is missing matches only when it is not required.
    fs::remove(pkg / "eu" / "recorder");
    EXPECT_EQ(regional::identify(eu.cue, true), nullptr);
    EXPECT_EQ(regional::identify(eu.cue, false), &regional::profiles[1]);

    // Entries with one serial are tried in turn until the digest agrees.
    regional::profiles = {
        {"SLUS-12345", sha256sum(pkg / "discs" / "altered.bin"), std::int64_t(us.size), "/x"},
        {"SLUS-12345", us.sha, std::int64_t(us.size) + 1, "/y"},
        {"SLUS-12345", us.sha, std::int64_t(us.size), "/z"}};
    const regional::Profile* p = regional::identify(us.cue, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->backend, "/z");
    // The altered copy still reads as an SLUS-12345 disc: only its digest
    // kept it from matching above.
    p = regional::identify(pkg / "discs" / "altered.bin", false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->backend, "/x");
}

TEST_F(Regional, SelectionRecordIsReplacedWholeOrNotAtAll) {
    write_catalog(two_profiles());
    regional::load_for(pkg / "us" / "game");
    regional::remember(regional::profiles[1], "/discs/first.cue");
    regional::remember(regional::profiles[0], "/discs/with \"quote\".cue");
    const toml::value record = toml::parse(pkg / "europe-selection.toml");
    EXPECT_EQ(toml::find<std::string>(record, "profile"), "SLUS-12345");
    EXPECT_EQ(toml::find<std::string>(record, "disc"), "/discs/with \"quote\".cue");

    const std::string before = record_text();
    const fs::path temp = pkg / ("europe-selection-" + std::to_string(getpid()) + ".tmp");
    fs::create_directory(temp);
    try {
        regional::remember(regional::profiles[1], "/discs/x.cue");
        ADD_FAILURE() << "blocked temporary file accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot save regional selection");
    }
    EXPECT_EQ(record_text(), before);
    fs::remove(temp);

    fs::remove(pkg / "europe-selection.toml");
    fs::create_directories(pkg / "europe-selection.toml" / "inside");
    try {
        regional::remember(regional::profiles[1], "/discs/x.cue");
        ADD_FAILURE() << "blocked record accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot commit regional selection");
    }
    EXPECT_FALSE(fs::exists(temp));
}

// The launcher's pick: this release's disc is remembered, another's is
// handed over on the launcher's hand-off result, anything else refused.
TEST_F(Regional, PickedDiscIsRememberedOrHandedToItsRelease) {
    write_catalog(two_profiles());
    regional::load_for(pkg / "us" / "game");
    regional::launch_flags = {"--headless", "two words"};

    EXPECT_EQ(regional::picked(us.cue.c_str()), 0);
    EXPECT_EQ(regional::pending, nullptr);
    EXPECT_NE(record_text().find("SLUS-12345"), std::string::npos);

    testing::internal::CaptureStderr();
    EXPECT_EQ(regional::picked((pkg / "discs" / "missing.cue").c_str()), -1);
    EXPECT_EQ(regional::picked(nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "regional selection: no disc given\n");

    // A relative path is made absolute and normal before anything else.
    const fs::path old_cwd = fs::current_path();
    fs::current_path(pkg / "us");
    EXPECT_EQ(regional::picked("../discs/./eu.cue"), 1);
    fs::current_path(old_cwd);
    ASSERT_EQ(regional::pending, &regional::profiles[1]);
    EXPECT_EQ(regional::pending_disc, eu.cue.string());
    EXPECT_EQ(regional::handoff(), 0);
    const fs::path args = pkg / "eu" / "recorder.args";
    ASSERT_TRUE(wait_for_file(args));
    EXPECT_EQ(lines_of(read_file(args)),
              (std::vector<std::string>{regional::profiles[1].backend.string(), "--disc", eu.cue.string(),
                                        "--headless", "two words"}));
    EXPECT_NE(record_text().find("SCES-00001"), std::string::npos);

    // An executable that cannot be started: exit code 1 and the record
    // stays as it was.
    fs::remove(pkg / "eu" / "recorder");
    write_file(pkg / "eu" / "recorder", "not a program");
    fs::permissions(pkg / "eu" / "recorder", fs::perms::owner_all);
    write_file(pkg / "europe-selection.toml", "kept\n");
    EXPECT_EQ(regional::handoff(), 1);
    EXPECT_EQ(record_text(), "kept\n");
}

// The Windows C runtime's rules: backslashes are literal unless a double
// quote follows them; before the closing quote they are doubled.
TEST(RegionalQuoting, ArgumentsSurviveTheWindowsCommandLineParser) {
    const struct {
        std::string arg, quoted;
    } cases[] = {
        {"C:\\Games\\ABC\\", "\"C:\\Games\\ABC\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"a\\\\b", "\"a\\\\b\""},
        {"", "\"\""},
        {"plain", "\"plain\""},
    };
    for (const auto& c : cases) EXPECT_EQ(regional::quote_argument(c.arg), c.quoted) << c.arg;
    EXPECT_EQ(regional::command_line({"C:\\x y\\tessary.exe", "--disc", ""}),
              "\"C:\\x y\\tessary.exe\" \"--disc\" \"\"");
}

// ---- The program's regional start ----

struct RegionalProgram : Regional {
    void SetUp() override {
        Regional::SetUp();
        if (HasFatalFailure()) return;
        fs::remove(pkg / "us" / "game");
        fs::create_hard_link(fs::path(TESSARY_BINARY_DIR) / "tessary", pkg / "us" / "tessary");
    }
    std::string catalog() const {
        return profile_toml("SLUS-12345", us.sha, us.size, "us/tessary") +
               profile_toml("SCES-00001", eu.sha, eu.size, "eu/recorder");
    }
    host_test::RunResult run(const std::vector<std::string>& args) {
        return host_test::run_program(pkg / "us", args);
    }
    // Runs us/tessary with its output in `out` and waits for it alone: what
    // it starts keeps running (a watched run would end its whole process
    // group). Returns the exit status, -1 when it did not exit normally.
    int run_unwatched(const std::vector<std::string>& args, const fs::path& out) {
        const std::string exe = (pkg / "us" / "tessary").string();
        std::vector<std::string> all = {exe};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        int status = -1;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(RegionalProgram, ProbeNamesTheProfileAndSelectOnlyRemembersIt) {
    write_catalog(catalog());
    host_test::RunResult r = run({"--regional-probe", "--disc", eu.cue.string()});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "regional profile=SCES-00001 backend=recorder\n");
    EXPECT_FALSE(fs::exists(pkg / "europe-selection.toml"));

    r = run({"--regional-select-only", "--disc", eu.cue.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "regional profile=SCES-00001 backend=recorder\n");
    EXPECT_NE(record_text().find(eu.cue.string()), std::string::npos);
    EXPECT_FALSE(fs::exists(pkg / "eu" / "recorder.args"));

    // The record's disc answers a probe without --disc.
    r = run({"--regional-probe"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "regional profile=SCES-00001 backend=recorder\n");

    write_file(pkg / "europe-selection.toml", "disc = [\n");
    r = run({"--regional-probe"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output, "Ignoring unreadable European selection record\n");

    r = run({"--regional-probe", "--disc", (pkg / "discs" / "none.cue").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output, "Unsupported European disc or missing backend\n");
}

TEST_F(RegionalProgram, AnotherReleasesDiscStartsItsExecutable) {
    write_catalog(catalog());
    const fs::path out = dir / "start.out";
    EXPECT_EQ(run_unwatched({"--headless", "--game", "x.toml", "--disc", eu.cue.string(), "--window-title",
                             "T", "--disc"},
                            out),
              0)
        << read_file(out);
    const fs::path args = pkg / "eu" / "recorder.args";
    ASSERT_TRUE(wait_for_file(args));
    EXPECT_EQ(lines_of(read_file(args)),
              (std::vector<std::string>{fs::weakly_canonical(pkg / "eu" / "recorder").string(), "--disc",
                                        eu.cue.string(), "--headless", "--window-title", "T", "--disc"}));
    const toml::value record = toml::parse(pkg / "europe-selection.toml");
    EXPECT_EQ(toml::find<std::string>(record, "profile"), "SCES-00001");
    EXPECT_EQ(toml::find<std::string>(record, "disc"), eu.cue.string());
}

TEST_F(RegionalProgram, RefusedCatalogOrUnknownNamedDiscEndsTheRun) {
    write_catalog(profile_toml("SCES-00001", eu.sha, eu.size, "eu/recorder"));
    host_test::RunResult r = run({"--headless"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output, "regional launcher: Executable not declared in regional catalog\n");

    write_catalog(catalog());
    r = run({"--headless", "--disc", (pkg / "discs" / "none.cue").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output, "Unsupported European disc or missing backend\n");

    // This release's own disc carries on into start-up, which wants the
    // release's game description beside it.
    r = run({"--headless", "--disc", us.cue.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Missing regional backend game.toml\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("tessary: main() entered"), std::string::npos) << r.output;
    EXPECT_NE(record_text().find("SLUS-12345"), std::string::npos);
}

// The route probe goes the launcher's way (pick, then hand-off) to the
// other release's executable, which recognises its own disc. That one is a
// second program built on the host's entry (the bring-up child).
TEST_F(RegionalProgram, RouteProbeReachesTheOtherRelease) {
    fs::remove(pkg / "eu" / "recorder");
    fs::create_hard_link(fs::path(TESSARY_BINARY_DIR) / "tests" / "bringup_child", pkg / "eu" / "tessary");
    write_catalog(profile_toml("SLUS-12345", us.sha, us.size, "us/tessary") +
                  profile_toml("SCES-00001", eu.sha, eu.size, "eu/tessary"));

    // Both processes write to one file; the first one ends before the
    // second is done, so the file is read once the second's line is in.
    const fs::path out = dir / "route.out";
    EXPECT_EQ(run_unwatched({"--regional-ui-route-probe", "--disc", eu.cue.string()}, out), 0)
        << read_file(out);

    bool entered = false;
    for (int i = 0; i < 600 && !entered; ++i) {
        entered = read_file(out).find("regional entered=SCES-00001\n") != std::string::npos;
        if (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(entered) << read_file(out);
    EXPECT_NE(record_text().find("SCES-00001"), std::string::npos);
}

}  // namespace
