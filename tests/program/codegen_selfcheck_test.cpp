// The program's `--setup-selfcheck` answer, run as the real executable: it
// answers before anything else starts, on a project found through
// SKYRENDIRONVEILDODERO_PROJECT_ROOT, and says so when there is no project.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/host_test_util.h"

namespace fs = std::filesystem;
using host_test::ScratchDir;
using host_test::write_file;

namespace {

// Three runs share one scratch install and differ only in the project's files or the variable, so
// the exit codes 2, 0 and 1 can be traced to those changes.
TEST(ProgramSelfcheck, ReportsTheProjectAndExitsWithTheSourcesVerdict) {
    ScratchDir dir;
    host_test::install_program(dir.path());
    const fs::path root = dir / "project";
    write_file(root / "game.toml", "[game]\n");
    write_file(root / "tessary/tessary_cli.py", "");
    host_test::RunResult r = host_test::run_program(dir.path(), {"--setup-selfcheck"},
                                                    {{"SKYRENDIRONVEILDODERO_PROJECT_ROOT", root.string()}});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 2) << r.output;
    // Searching backwards from position 0 can match only at index 0, so this is a starts-with
    // check: a line printed before the brace would give npos. The root is inserted without JSON
    // escaping.
    EXPECT_EQ(r.output.rfind("{\n  \"display_name\": \"Skyrend: Ironveil\",\n  \"project_root\": \"" +
                                 root.string() + "\",\n",
                             0),
              0u)
        << r.output;
    EXPECT_NE(r.output.find("  \"game_dispatch\": \"generated/SLUS_907.31_dispatch.c\",\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("  \"sources_missing\": true,\n"), std::string::npos);
    EXPECT_EQ(r.output.find("tessary runtime:"), std::string::npos) << "nothing else starts";

    // These writes must follow the first run, which needs the sources absent to get 2; adding them
    // turns the verdict to 0.
    write_file(root / "generated/SLUS_907.31_dispatch.c", "");
    write_file(root / "tessary/generated/OpenBIOS_full.c", "");
    write_file(root / "tessary/generated/OpenBIOS_dispatch.c", "int OpenBIOS_psx_bios_backend;\n");
    r = host_test::run_program(dir.path(), {"--setup-selfcheck"},
                               {{"SKYRENDIRONVEILDODERO_PROJECT_ROOT", root.string()}});
    EXPECT_EQ(r.exit_code, 0) << r.output;

    // The project folder is still complete here, so the changed variable alone accounts for the
    // new answer.
    r = host_test::run_program(dir.path(), {"--setup-selfcheck"},
                               {{"SKYRENDIRONVEILDODERO_PROJECT_ROOT", ""}});
    EXPECT_EQ(r.exit_code, 1);
    // Compared whole, so any extra output fails.
    EXPECT_EQ(r.output, "{\"error\": \"project root not found\"}\n");
}

}  // namespace
