#pragma once
// A private overlay cache in a temporary folder for the native tests: the
// running build's tag directories, modules copied from the shared libraries
// the test build makes, and manifests written beside them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/temp_dir.h"
#include "core/core_harness.h"
#include "native/overlay_cache_index.h"
#include "native/overlay_cache_names.h"

namespace overlay_test {

namespace fs = std::filesystem;

inline const std::string kModuleDir = TESSARY_TEST_MODULE_DIR;

inline std::string module_lib(int abi) {
    return kModuleDir + "/libtest_overlay_module_abi" + std::to_string(abi) + ".so";
}

inline constexpr uint32_t kConfigHash = 0x00C0FFEEu;

struct CacheTest : ::testing::Test {
    test_common::TempDir tmp{"tessary-ovlcache"};
    std::string root;

    void SetUp() override {
        core_test::boot();
        root = (tmp.path() / "cache").string();
        make_private_dirs(root);
        overlay_cache_configure(root.c_str(), "GAME", kConfigHash);
        overlay_loaded_paths_reset();
        overlay_cache_reset();
    }
    void TearDown() override {
        overlay_cache_reset();
        overlay_loaded_paths_reset();
        unsetenv("PSX_OVERLAY_CACHE_INVENTORY");
    }

    // Every folder from the cache root down, mode 0700 whatever the umask.
    void make_private_dirs(const std::string &dir) {
        fs::create_directories(dir);
        for (fs::path p = dir; p.string().size() >= tmp.path().string().size(); p = p.parent_path()) {
            chmod(p.c_str(), 0700);
            if (p == tmp.path()) break;
        }
    }

    std::string tag_dir(const char *tier = "gcc", const char *seg = "") {
        char dir[768];
        overlay_cache_tag_dir(dir, sizeof dir, root.c_str(), "GAME", tier, kConfigHash);
        std::string d = std::string(dir) + seg;
        make_private_dirs(d);
        return d;
    }

    static void write_text(const std::string &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Places a module built for the given ABI with its manifest.
    static std::string place(const std::string &dir, const std::string &name, int abi,
                             const std::string &manifest) {
        return place_lib(dir, name, module_lib(abi), manifest);
    }
    static std::string place_lib(const std::string &dir, const std::string &name, const std::string &lib,
                                 const std::string &manifest) {
        std::string path = dir + "/" + name + ".dll";
        fs::remove(path);
        fs::copy_file(lib, path);
        chmod(path.c_str(), 0644);
        write_text(dir + "/" + name + ".ranges", manifest);
        return path;
    }

    // Function records 0x40 apart, each with its one range (written, as
    // ranges always are, as a KSEG0 address).
    static std::string functions(uint32_t first, int count, uint32_t crc = 0) {
        std::string s;
        for (int i = 0; i < count; ++i) {
            char line[80];
            uint32_t a = first + 0x40u * uint32_t(i);
            snprintf(line, sizeof line, "F %08X %08X\nR %08X 40\n", a, crc, 0x80000000u | (a & 0x1FFFFFFFu));
            s += line;
        }
        return s;
    }
};

}  // namespace overlay_test
