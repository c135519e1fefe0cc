// The embedded GPU programs: nine SPIR-V 1.3 modules that pass the SPIR-V
// validator for the Vulkan 1.1 environment.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/temp_dir.h"
#include "gpu/vulkan/vk_programs.h"

namespace {

// Checks each embedded module's name, size and first two header words in memory, then writes it to
// a temporary file and runs the external spirv-val on it. The tool is looked up in three fixed
// directories, not through PATH, and not finding it fails the test instead of skipping it.
std::string spirv_val() {
    for (const char* d : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string p = std::string(d) + "/spirv-val";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

TEST(VkPrograms, NineModulesOfSpirv13PassTheValidator) {
    const std::string val = spirv_val();
    ASSERT_FALSE(val.empty()) << "spirv-val (spirv-tools) is not installed";
    test_common::TempDir dir("vk-programs");
    const char* names[VK_PROGRAM_COUNT] = {"geometry.vert", "geometry.frag", "textured.vert",
                                           "textured.frag", "blit.vert",     "blit.frag",
                                           "pack.comp",     "present.vert",  "present.frag"};
    for (int i = 0; i < VK_PROGRAM_COUNT; ++i) {
        const VkProgramCode& p = VK_PROGRAMS[i];
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(p.name, names[i]);
        // A SPIR-V header is five words, 20 bytes; stopping here keeps the reads of words[0] and
        // words[1] in bounds.
        ASSERT_GE(p.size_bytes, 20u);
        EXPECT_EQ(p.size_bytes % 4, 0u);
        EXPECT_EQ(p.words[0], 0x07230203u);  // SPIR-V magic
        EXPECT_EQ(p.words[1], 0x00010300u);  // version 1.3
        const std::string file = (dir.path() / (std::string(names[i]) + ".spv")).string();
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(p.words, 1, p.size_bytes, f), p.size_bytes);
        // Closing flushes the module to disk before the validator opens it.
        std::fclose(f);
        // Standard error joins the pipe so the validator's messages appear in the failure text.
        const std::string cmd = val + " --target-env vulkan1.1 '" + file + "' 2>&1";
        FILE* pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buf[256];
        while (std::fgets(buf, sizeof buf, pipe)) out += buf;
        // The output has been read to its end, so the validator can't be stuck on a full pipe.
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    }
}

}  // namespace
