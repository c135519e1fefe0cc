// Every test of a program-side suite keeps the player's files ("input.ini",
// "keybinds.ini", "config.ini", "disc.cfg", "bios.cfg", "rom.cfg", the
// "mods" folder) in a scratch folder of its own, as the program keeps them
// in its folder, and runs in that folder, where the launcher also leaves
// copies of its one-line files: none lands beside the test executable, and
// none outlives its test to steer the next one. Included once per test
// executable, by a file that only registers it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/host_runtime_files.h"
#include "launcher/launcher_entry.h"

namespace player_files_test {

class PerTestPlayerFilesFolder : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& t) override {
        std::string name = std::string(t.test_suite_name()) + "." + t.name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = std::filesystem::temp_directory_path() /
               ("tessary-player-files-" + std::to_string(getpid()) + "-" + name);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        std::filesystem::create_directories(dir_, ec);
        host_set_player_files_folder(dir_);
        dodero_launcher_set_files_folder(dir_.c_str());
        home_ = std::filesystem::current_path(ec);
        std::filesystem::current_path(dir_, ec);
    }
    void OnTestEnd(const testing::TestInfo&) override {
        host_set_player_files_folder({});
        dodero_launcher_set_files_folder(nullptr);
        std::error_code ec;
        if (!home_.empty()) std::filesystem::current_path(home_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
    std::filesystem::path home_;  // the folder the test program was started in
};

// Appends the listener; call once, before the tests run.
inline bool install_per_test_player_files_folder() {
    testing::UnitTest::GetInstance()->listeners().Append(new PerTestPlayerFilesFolder);
    return true;
}

}  // namespace player_files_test
