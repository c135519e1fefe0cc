// The launcher's setup jobs joined to the real code-generation host: the
// game description filled by start-up offers the host's jobs, and the
// launcher's generate job regenerates the sources with the stand-in
// translator command line, chains the rebuild and ends asking for the
// relaunch into the rebuild script; toolchain zips are read with the mod
// installer's archive reader, which keeps the pack's programs executable.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"
#include "native/codegen_detail.h"
#include "native/codegen_fixture.h"
#include "program/codegen_link.h"

using namespace codegen_test;
namespace cd = codegen_detail;

namespace {

TEST(CodegenLauncher, TheWizardsGenerateJobRegeneratesAndSchedulesTheRebuild) {
    Project p;
    fs::copy(fs::path(TESSARY_SOURCE_DIR) / "tests/native/fixtures/codegen/app", p.root() / "app");
    make_pack(p.root() / "toolchain", "1.0.15");
    fs::create_directories(p.root() / "build-release");
    write_text(p.base() / "disc.cue", "FILE \"disc.bin\" BINARY\n");
    ::setenv("FAKE_CLI_TRANSLATOR", (fs::path(TESSARY_BINARY_DIR) / "tools/translate/psx-translate").c_str(),
             1);
    ::setenv("FAKE_CLI_ELF", (fs::path(TESSARY_GUEST_DIR) / "xlate_fixture.elf").c_str(), 1);

    DoderoLauncherCGameInfo info{};
    info.title = "Skyrend";
    psx_game_codegen_setup_apply(&info);
    EXPECT_EQ(info.codegen_host_present, 1);
    EXPECT_EQ(info.setup_required, 1);
    EXPECT_EQ(info.sources_missing, 1);
    ASSERT_NE(info.prepare_generate, nullptr);
    ASSERT_NE(info.rebuild_game, nullptr);
    EXPECT_EQ(info.rebuild_offered, 1);
    EXPECT_EQ(info.toolchain_offered, 1);
    EXPECT_NE(info.toolchain_is_ready, nullptr);

    g_launcher_exe_dir = (p.base() / "cwd").string();
    DoderoLauncherCSettings settings{};
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &settings, &info, nullptr);
    launcher_model_start_prepare_disc(model.get(), (p.base() / "disc.cue").c_str());
    for (int i = 0; i < 6000 && model->exit_request == 0 && model->prep_error[0] == '\0'; ++i) {
        launcher_model_poll_prepare_disc(model.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    launcher_model_finish_prep_job(model.get());
    g_launcher_exe_dir.clear();
    EXPECT_STREQ(model->prep_error, "");
    EXPECT_EQ(model->exit_request, 3) << "the launcher ends with its relaunch";
    EXPECT_EQ(std::string(model->relaunch_path),
              (p.root() / "build-release/dodero_deferred_rebuild.sh").string());
    EXPECT_TRUE(fs::exists(p.root() / "generated/SLUS_907.31_dispatch.c"));
    EXPECT_TRUE(fs::exists(p.root() / ".tessary_last_generate"));
}

TEST(CodegenLauncher, ToolchainZipsAreReadWithTheModArchiveReader) {
    Project p;
    DoderoLauncherCGameInfo info{};
    psx_game_codegen_setup_apply(&info);
    make_pack(p.base() / "src/cmake-clang-v1", "1.0.15");
    const fs::path zip = p.base() / "pack.zip";
    ASSERT_TRUE(make_zip(zip, p.base() / "src"));
    char err[256] = "untouched";
    ASSERT_EQ(cd::host_ensure_toolchain_with_progress(2, zip.c_str(), err, sizeof err, nullptr, nullptr), 1) << err;
    const fs::perms mode = fs::status(p.cache() / "1.0.15/bin/cmake").permissions();
    EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none) << "the pack's programs stay executable";
    EXPECT_EQ(cd::host_toolchain_is_ready(), 1);

    // A file that is no archive gets the reader's own message.
    write_text(p.base() / "broken.zip", "not a zip at all, just text");
    std::string why;
    EXPECT_FALSE(cd::host_install_toolchain_from_zip((p.base() / "broken.zip").string(), nullptr, nullptr, &why));
    EXPECT_EQ(why, "Failed to extract toolchain zip (ZIP end record is missing).");
}

}  // namespace
