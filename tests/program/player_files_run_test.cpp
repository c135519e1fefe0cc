// The one rule the program replaces the player's files by, through real
// runs that open the launcher and close it (which saves the settings): a
// linked settings file is written where the link leads and stays a link, a
// read-only one is never replaced, a broken one goes aside under a name no
// earlier copy holds, a copy kept aside before a rewrite never replaces the
// player's own, an unreadable one is left as it is and not saved over, and
// a key-binding link that leads nowhere is not written. What is refused is
// told once.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_text.h"
#include "common/precondition.h"
#include "common/text_count.h"
#include "host/host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::read_file;
using host_test::ScratchDir;
using host_test::write_file;
using test_common::count_of;
using test_common::file_mode;

struct FileCase {
    const char* name;
    // Lays the case's files out in the program's folder.
    std::function<void(const fs::path& dir)> setup;
    // Checks the folder after the run; `out` is what the run printed.
    std::function<void(const fs::path& dir, const std::string& out)> check;
    // Runs as a user without root's rights (the folder is made theirs).
    bool unprivileged = false;
};

TEST(PlayerFilesRun, EachKindOfFileIsReplacedByTheOneRule) {
    const std::string kBroken = "[video\nrenderer = \n";
    const FileCase cases[] = {
        {"settings.toml that is a link",
         [](const fs::path& dir) {
             write_file(dir / "kept" / "real.toml", "# mine\n[video]\nwindow_width = 1000\n");
             fs::create_symlink("kept/real.toml", dir / "settings.toml");
         },
         [](const fs::path& dir, const std::string& out) {
             EXPECT_TRUE(fs::is_symlink(dir / "settings.toml"));
             const std::string real = read_file(dir / "kept" / "real.toml");
             EXPECT_NE(real.find("# mine\n"), std::string::npos) << real;
             EXPECT_NE(real.find("renderer"), std::string::npos) << real;
             EXPECT_EQ(out.find("settings " + (dir / "kept" / "real.toml").string()), std::string::npos) << out;
         }},
        {"settings.toml made read-only",
         [](const fs::path& dir) {
             write_file(dir / "settings.toml", "[video]\nwindow_width = 1000\n");
             ::chmod((dir / "settings.toml").c_str(), 0444);
         },
         [](const fs::path& dir, const std::string& out) {
             EXPECT_EQ(read_file(dir / "settings.toml"), "[video]\nwindow_width = 1000\n");
             EXPECT_EQ(file_mode(dir / "settings.toml"), 0444u);
             EXPECT_EQ(count_of(out, "tessary: settings " + (dir / "settings.toml").string() +
                                         " is read-only, so the settings are not saved; make the file "
                                         "writable to keep your changes"),
                       1u)
                 << out;
             ::chmod((dir / "settings.toml").c_str(), 0644);
         }},
        {"settings.toml shared with a group (mode 664)",
         [](const fs::path& dir) {
             write_file(dir / "settings.toml", "[video]\nwindow_width = 1000\n");
             ::chmod((dir / "settings.toml").c_str(), 0664);
         },
         [](const fs::path& dir, const std::string& out) {
             EXPECT_NE(read_file(dir / "settings.toml").find("renderer"), std::string::npos) << out;
             EXPECT_EQ(file_mode(dir / "settings.toml"), 0664u);
         }},
        {"a broken settings.toml beside an older broken copy",
         [&](const fs::path& dir) {
             write_file(dir / "settings.toml", kBroken);
             write_file(dir / "settings.toml.bad", "older broken copy\n");
         },
         [&](const fs::path& dir, const std::string& out) {
             EXPECT_EQ(read_file(dir / "settings.toml.bad"), "older broken copy\n");
             EXPECT_EQ(read_file(dir / "settings.toml.bad.2"), kBroken);
             EXPECT_EQ(count_of(out, "The broken file was preserved as:\n" + (dir / "settings.toml.bad.2").string()),
                       1u)
                 << out;
         }},
        {"a settings.toml rewritten whole beside the player's own .bak",
         [](const fs::path& dir) {
             // A [video] written inline has no place for the launcher's keys.
             write_file(dir / "settings.toml", "video = { renderer = \"opengl\" }\n");
             write_file(dir / "settings.toml.bak", "my own backup\n");
         },
         [](const fs::path& dir, const std::string& out) {
             EXPECT_EQ(read_file(dir / "settings.toml.bak"), "my own backup\n");
             EXPECT_EQ(read_file(dir / "settings.toml.bak.2"), "video = { renderer = \"opengl\" }\n");
             EXPECT_EQ(count_of(out, "the old one is kept as " + (dir / "settings.toml.bak.2").string()), 1u)
                 << out;
         }},
        {"a settings.toml that cannot be read",
         [](const fs::path& dir) {
             write_file(dir / "settings.toml", "[video]\nwindow_width = 1000\n");
             ::chmod((dir / "settings.toml").c_str(), 0);
         },
         [](const fs::path& dir, const std::string& out) {
             EXPECT_EQ(file_mode(dir / "settings.toml"), 0u);
             ::chmod((dir / "settings.toml").c_str(), 0644);
             EXPECT_EQ(read_file(dir / "settings.toml"), "[video]\nwindow_width = 1000\n");
             EXPECT_EQ(count_of(out, "tessary: " + (dir / "settings.toml").string() +
                                         ": Permission denied, so the settings in it are not used and nothing "
                                         "is saved over it"),
                       1u)
                 << out;
             EXPECT_EQ(count_of(out, "settings.toml"), 1u) << out;
         },
         true},
        {"keybinds.ini that is a link leading nowhere",
         [](const fs::path& dir) { fs::create_symlink("gone/keys.ini", dir / "keybinds.ini"); },
         [](const fs::path& dir, const std::string& out) {
             EXPECT_TRUE(fs::is_symlink(dir / "keybinds.ini"));
             EXPECT_FALSE(fs::exists(dir / "gone"));
             EXPECT_EQ(count_of(out, "tessary: key bindings " + (dir / "keybinds.ini").string() +
                                         " is a symbolic link to gone/keys.ini, which does not exist, so the key "
                                         "bindings are not saved"),
                       1u)
                 << out;
             EXPECT_EQ(count_of(out, "keybinds.ini"), 1u) << out;
         }},
        {"settings.toml that is a link loop",
         [](const fs::path& dir) {
             fs::create_symlink("settings.toml", dir / "settings.toml");
         },
         [](const fs::path& dir, const std::string& out) {
             EXPECT_TRUE(fs::is_symlink(dir / "settings.toml"));
             EXPECT_EQ(count_of(out, "tessary: " + (dir / "settings.toml").string() +
                                         ": Too many levels of symbolic links, so the settings in it are not "
                                         "used and nothing is saved over it"),
                       1u)
                 << out;
             EXPECT_EQ(count_of(out, "settings.toml"), 1u) << out;
         }},
        {"a settings.toml temporary left by a save that was killed",
         [](const fs::path& dir) {
             write_file(dir / "settings.toml", "[video]\nwindow_width = 1000\n");
             // No process has this number: its writer is gone.
             write_file(dir / "settings.toml.2147483646.tmp", "[video]\nwindow_wid");
         },
         [](const fs::path& dir, const std::string& out) {
             EXPECT_FALSE(fs::exists(dir / "settings.toml.2147483646.tmp")) << out;
             EXPECT_NE(read_file(dir / "settings.toml").find("window_width = 1000"), std::string::npos);
         }},
    };
    if (::access("/usr/bin/setpriv", X_OK) != 0) TESSARY_MISSING("setpriv is not installed");
    const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
    // The usual umask, which clears the group's write bit of a file made anew.
    const mode_t mask = ::umask(022);
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An ordinary user reaches the folder only where every folder above
        // it lets them through, which a build tree need not.
        ScratchDir dir(c.unprivileged);
        host_test::install_program(dir.path());
        host_test::install_boot_rom(dir / "bios" / "openbios.bin");
        c.setup(dir.path());
        if (c.unprivileged) {
            ::chmod(dir.path().c_str(), 0777);
            for (const auto& e : fs::recursive_directory_iterator(dir.path()))
                if (e.path().filename() != "tessary") ::lchown(e.path().c_str(), 65534, 65534);
        }
        host_test::Xvfb x("1280x720x24");
        ASSERT_TRUE(x.ok());
        // The launcher's script closes its window, which saves the settings.
        const host_test::RunResult r = host_test::run_program(
            dir.path(), {"--renderer", "software"},
            {{"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
             {"LNG_SCRIPT", "wait:5;quit"}, {"HOME", dir.path().string()}},
            c.unprivileged ? nobody : std::vector<std::string>{});
        ASSERT_TRUE(r.ran) << r.output;
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(count_of(r.output, "tessary: launcher closed; exiting."), 1u) << r.output;
        c.check(dir.path(), r.output);
    }
    ::umask(mask);
}

}  // namespace
