// A project beside the program for the code-generation host's tests: a
// scratch project root (game description and the stand-in translator
// command line), a private home and toolchain cache, toolchain packs that
// run Debian's cmake, clang and lld, zips of packs, and a progress recorder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native/codegen_detail.h"
#include "platform/process.h"

namespace codegen_test {

namespace fs = std::filesystem;

inline const CodegenHostConfig kConfig = {"Skyrend: Ironveil",
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          "generated/SLUS_907.31_dispatch.c",
                                          "build-release",
                                          "psx-runtime",
                                          "SkyrendIronveil",
                                          nullptr,
                                          nullptr,
                                          nullptr};

inline void write_text(const fs::path& p, const std::string& text, unsigned mode = 0644) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    ::chmod(p.c_str(), mode);
}

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A toolchain pack at `root`: bin/cmake, bin/clang and bin/ld.lld run
// Debian's programs (clang as given: a stub that fails when asked), and
// the version file names `version` (none when empty).
inline void make_pack(const fs::path& root, const std::string& version, bool clang_works = true) {
    for (const char* tool : {"cmake", "ld.lld"})
        write_text(root / "bin" / tool, std::string("#!/bin/sh\nexec /usr/bin/") + tool + " \"$@\"\n", 0755);
    write_text(root / "bin/clang",
               clang_works ? "#!/bin/sh\nexec /usr/bin/clang \"$@\"\n" : "#!/bin/sh\nexit 1\n", 0755);
    if (!version.empty()) write_text(root / "orvane-toolchain.json", "{\"version\": \"" + version + "\"}\n");
}

inline bool run_python(const std::string& code, const std::vector<std::string>& args,
                       std::string* out = nullptr) {
    PlatProcessOptions o;
    o.argv = {"python3", "-c", code};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.timeout_ms = 60000;
    PlatProcessResult r;
    const bool ok = plat_process_run(o, &r);
    if (out) *out = r.output;
    return ok;
}

// Zips the contents of `dir` (names relative to it, Unix modes kept).
inline bool make_zip(const fs::path& zip, const fs::path& dir) {
    return run_python(
        "import os,sys,zipfile\n"
        "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
        "  for b,ds,fs in os.walk(sys.argv[2]):\n"
        "    for f in fs:\n"
        "      p=os.path.join(b,f); z.write(p,os.path.relpath(p,sys.argv[2]))\n",
        {zip.string(), dir.string()});
}

// The tests' archive reader: Python's zipfile, which keeps each entry's
// Unix mode bits.
inline bool python_extract(const std::string& zip, const std::string& folder, std::string* error) {
    std::string out;
    const bool ok = run_python(
        "import os,sys,zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "  for i in z.infolist():\n"
        "    p=z.extract(i,sys.argv[2])\n"
        "    m=(i.external_attr>>16)&0o7777\n"
        "    if m and not i.is_dir(): os.chmod(p,m)\n",
        {zip, folder}, &out);
    if (!ok && error) *error = out;
    return ok;
}

struct Progress {
    std::vector<std::pair<float, std::string>> calls;
    static void fn(void* ctx, float fraction, const char* text) {
        static_cast<Progress*>(ctx)->calls.emplace_back(fraction, text ? text : "(null)");
    }
};

// A scratch project: its root lies under the build folder (not the
// temporary folder, which the generate job refuses); HOME and the toolchain
// cache are private to the test, and the project-root variables name the root.
class Project {
public:
    explicit Project(const std::string& suffix = "") {
        base_ = fs::path(TESSARY_BINARY_DIR) / "codegen_tests" /
                (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix + "-" +
                 std::to_string(::getpid()));
        fs::remove_all(base_);
        root_ = base_ / "project";
        // Every variable these tests change is put back afterwards, so the
        // suite also runs in one process.
        for (const char* v : {"HOME",
                              "PATH",
                              "TMPDIR",
                              "ORVANE_TOOLCHAIN_CACHE",
                              "XDG_DATA_HOME",
                              "ORVANE_DATA_HOME",
                              "ORVANE_TOOLCHAIN_DIR",
                              "TESSARY_TOOLCHAIN_DIR",
                              "TOOLCHAIN_DIR",
                              "KRO_TOOLCHAIN_DIR",
                              "ORVANE_PYTHON",
                              "PYTHON",
                              "CMAKE",
                              "TESSARY_BUILD_DIR",
                              "TESSARY_FORCE_SETUP",
                              "TESSARY_PROJECT_ROOT",
                              "SKYRENDIRONVEILDODERO_BUILD_DIR",
                              "SKYRENDIRONVEILDODERO_FORCE_SETUP",
                              "SKYRENDIRONVEILDODERO_PROJECT_ROOT",
                              "ORVANE_TOOLCHAIN_REPO",
                              "ORVANE_TOOLCHAIN_WEB_HOST",
                              "ORVANE_TOOLCHAIN_API_HOST",
                              "ORVANE_TOOLCHAIN_SHA256",
                              "ORVANE_TOOLCHAIN_MIN_VERSION",
                              "FAKE_CLI_MODE",
                              "FAKE_CLI_REBUILD",
                              "FAKE_CLI_TRANSLATOR",
                              "FAKE_CLI_ELF",
                              "ORVANE_TOOLCHAIN_SKIP_UPDATE"}) {
            const char* value = std::getenv(v);
            saved_env_.emplace_back(v, value ? std::optional<std::string>(value) : std::nullopt);
        }
        fs::create_directories(base_ / "home");
        // Sidecars also go to the current folder: keep it private.
        old_cwd_ = fs::current_path();
        fs::create_directories(base_ / "cwd");
        fs::current_path(base_ / "cwd");
        ::setenv("HOME", (base_ / "home").c_str(), 1);
        // The host refuses a project inside the temporary folder; the build
        // folder itself may lie under /tmp, so the tests get their own, one
        // plain path beside the projects (never above one).
        const fs::path tmp = fs::path(TESSARY_BINARY_DIR) / "codegen_tests" / "tmp";
        fs::create_directories(tmp);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ::setenv("ORVANE_TOOLCHAIN_CACHE", cache().c_str(), 1);
        for (const char* v :
             {"XDG_DATA_HOME", "ORVANE_DATA_HOME", "ORVANE_TOOLCHAIN_DIR", "TESSARY_TOOLCHAIN_DIR",
              "TOOLCHAIN_DIR", "KRO_TOOLCHAIN_DIR", "ORVANE_PYTHON", "PYTHON", "CMAKE", "TESSARY_BUILD_DIR",
              "TESSARY_FORCE_SETUP", "ORVANE_TOOLCHAIN_REPO", "ORVANE_TOOLCHAIN_WEB_HOST",
              "ORVANE_TOOLCHAIN_API_HOST", "ORVANE_TOOLCHAIN_SHA256", "ORVANE_TOOLCHAIN_MIN_VERSION",
              "SKYRENDIRONVEILDODERO_BUILD_DIR", "SKYRENDIRONVEILDODERO_FORCE_SETUP"})
            ::unsetenv(v);
        write_text(root_ / "game.toml", "[game]\nname = \"Skyrend\"\n");
        fs::create_directories(root_ / "tessary");
        fs::copy_file(fs::path(TESSARY_SOURCE_DIR) / "tests/native/fixtures/codegen/tessary_cli.py",
                      root_ / "tessary/tessary_cli.py");
        // The tests' configuration reads the default variable, the
        // program's own configuration its game's variable.
        ::setenv("TESSARY_PROJECT_ROOT", root_.c_str(), 1);
        ::setenv("SKYRENDIRONVEILDODERO_PROJECT_ROOT", root_.c_str(), 1);
        codegen_set_zip_extractor(python_extract);
    }
    ~Project() {
        std::error_code ec;
        fs::current_path(old_cwd_, ec);
        for (const auto& [name, value] : saved_env_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        fs::remove_all(base_, ec);
    }
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    const fs::path& root() const { return root_; }
    const fs::path& base() const { return base_; }
    fs::path cache() const { return base_ / "orvane-cache"; }

    // The generated sources a complete project holds.
    void write_generated() const {
        write_text(root_ / "generated/SLUS_907.31_dispatch.c", "/* dispatch */\n");
        write_text(root_ / "tessary/generated/OpenBIOS_full.c", "/* bios */\n");
        write_text(root_ / "tessary/generated/OpenBIOS_dispatch.c",
                   "const void *OpenBIOS_psx_bios_backend;\n");
    }

    // Runs apply for the test configuration and returns its offer.
    CodegenLauncherOffer apply() const {
        CodegenLauncherOffer offer{};
        tessary_codegen_host_apply(&offer, &kConfig);
        return offer;
    }

private:
    fs::path base_, root_, old_cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

}  // namespace codegen_test
