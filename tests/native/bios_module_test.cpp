// Native BIOS modules: recognising retail images, building a module once
// through a fake build script, loading it from the cache afterwards (also
// in a new process), the build's failure reports, rejection of modules of
// another build or from a folder others can write, and the output splitter.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/crc32.h"
#include "common/temp_dir.h"
#include "native/bios_module.h"
#include "native/bios_module_detail.h"
#include "native/overlay_cache_names.h"

namespace {

namespace fs = std::filesystem;

// Ends in a slash because file names are appended directly.
const std::string kFixtures = std::string(TESSARY_SOURCE_DIR) + "/tests/native/fixtures/";

// An image of `size` bytes whose last four bytes are chosen so that its
// CRC-32 is `target`: walking the CRC register back four steps from the
// wanted final value gives the register the four bytes must produce.
std::string forged_image(uint32_t target, size_t size) {
    // Table of the reflected CRC-32, plus its inverse by top byte. The 256 entries all have
    // different top bytes, so top_index has exactly one answer for each.
    uint32_t table[256];
    uint8_t top_index[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
        top_index[c >> 24] = uint8_t(i);
    }
    // The last four bytes stay zero until the patch is known, so size must be at least 4.
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 4 < size; ++i) bytes[i] = char((i * 7 + 3) & 0xFF);
    // Runs the CRC forward over everything except the four patch bytes.
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i + 4 < size; ++i) reg = (reg >> 8) ^ table[(reg ^ uint8_t(bytes[i])) & 0xFF];
    // Undoes the final inversion: for target 0x37157331 the register must end as 0xC8EA8CCE.
    uint32_t want = ~target;
    // A forward step shifts zeros into the top byte, so the result's top byte comes from the table
    // entry alone and names the index used. Here the first step back looks up 0xC8. XORing that
    // entry out and shifting left restores the older bits, and the index fills the low byte.
    for (int step = 0; step < 4; ++step) {
        const uint8_t idx = top_index[want >> 24];
        want = ((want ^ table[idx]) << 8) | idx;
    }
    // The register takes input by XOR, lowest byte first, so the difference between the two
    // registers is the patch itself, stored in little-endian order.
    const uint32_t patch = want ^ reg;
    for (int b = 0; b < 4; ++b) bytes[size - 4 + b] = char((patch >> (8 * b)) & 0xFF);
    return bytes;
}

// Global because the tests register the callback with a null context. The text is copied, so an
// entry outlives the call that reported it.
std::vector<std::pair<float, std::string>> g_progress;
void record_progress(void *, float fraction, const char *text) { g_progress.emplace_back(fraction, text); }

struct BiosModuleTest : ::testing::Test {
    test_common::TempDir tmp{"tessary-biosmod"};
    std::string exe, toolchain;
    char err[256] = {};

    void SetUp() override {
        psx_bios_registry_reset_for_tests();
        // The blank in the folder name makes every test also cover paths that need quoting.
        exe = (tmp.path() / "game dir").string();
        toolchain = exe + "/overlay_toolchain";
        fs::create_directories(toolchain);
        fs::copy_file(kFixtures + "bios_module_build.py", toolchain + "/bios_module_build.py");
        fs::copy_file(kFixtures + "bios_stub_module.c", toolchain + "/bios_stub_module.c");
        write(toolchain + "/tessary-bios", "");
        // The hash in codegen.txt is the one the built module will report; by default it matches
        // the host.
        set_codegen(overlay_loader_codegen_hash());
        g_progress.clear();
        psx_bios_module_set_progress(record_progress, nullptr);
    }
    // The callback, the time limit and the registry outlive the fixture, so a 1 s limit or a
    // recorder left set would reach later tests.
    void TearDown() override {
        psx_bios_module_set_progress(nullptr, nullptr);
        psx_bios_module_set_build_timeout(0);
        psx_bios_registry_reset_for_tests();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // build can read it.
    static void write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }
    void set_codegen(uint32_t hash) {
        char hex[16];
        snprintf(hex, sizeof hex, "%08x", hash);
        write(toolchain + "/codegen.txt", hex);
    }
    void set_mode(const char *mode) { write(toolchain + "/mode.txt", mode); }
    // Gives 0 when runs.txt does not exist, that is, when the script has never run.
    int runs() const {
        std::ifstream in(toolchain + "/runs.txt");
        int n = 0;
        in >> n;
        return n;
    }
    std::string image(uint32_t crc, size_t size = 524288, const char *name = "bios.bin") {
        const std::string path = (tmp.path() / name).string();
        write(path, forged_image(crc, size));
        return path;
    }
    // The folder name carries the host's hash, whatever codegen.txt says, so a module built with
    // another hash lands at this same path. The file name has the image id without its hyphen,
    // then the CRC.
    std::string expected_module() const {
        char hash[16];
        snprintf(hash, sizeof hash, "%08x", overlay_loader_codegen_hash());
        return exe + "/cache/bios/linux-x64/bm2_" + hash + "_f0/SCPH1001_37157331.dll";
    }
};

TEST_F(BiosModuleTest, RecognisesOnlyListedImagesOfRetailSize) {
    const std::string listed = image(0x37157331u);
    std::ifstream in(listed, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(crc32_compute(bytes.data(), bytes.size()), 0x37157331u);  // the forged fixture itself
    EXPECT_STREQ(psx_bios_module_known_id(0x37157331u, 524288), "SCPH-1001");
    EXPECT_STREQ(psx_bios_module_known_id(0xD786F0B9u, 524288), "SCPH-5552");
    // Size and CRC must both match: one byte more and a listed CRC is no longer known.
    EXPECT_EQ(psx_bios_module_known_id(0x37157331u, 524289), nullptr);

    // One image has the right size and an unlisted CRC, the other a listed CRC and four bytes too
    // many.
    const std::string refused[] = {image(0x12345678u, 524288, "other.bin"), image(0x37157331u, 524292, "big.bin")};
    for (const std::string &path : refused) {
        EXPECT_EQ(psx_bios_module_acquire(path.c_str(), exe.c_str(), 1, err, sizeof err), nullptr);
        EXPECT_STREQ(err, "no shipped profile matches this image (size/CRC)");
        EXPECT_EQ(psx_bios_module_is_cached(path.c_str(), exe.c_str()), 0);
    }
    EXPECT_EQ(runs(), 0);
    // With 0 as the third argument a missing module is reported instead of built.
    EXPECT_EQ(psx_bios_module_acquire(listed.c_str(), exe.c_str(), 0, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "not built yet");
    EXPECT_EQ(psx_bios_module_acquire((tmp.path() / "none.bin").c_str(), exe.c_str(), 1, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "cannot read the BIOS file");
}

TEST_F(BiosModuleTest, BuildsOnceThenLoadsFromTheCache) {
    // A quote and a blank in the BIOS path reach the script as one argument.
    const std::string bios = image(0x37157331u, 524288, "my \"retail\" bios.bin");
    ASSERT_EQ(psx_bios_module_supported(exe.c_str()), 1);
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), exe.c_str()), 0);

    PsxBiosBackend *first = psx_bios_module_acquire(bios.c_str(), exe.c_str(), 1, err, sizeof err);
    ASSERT_NE(first, nullptr) << err;
    EXPECT_EQ(first->image->crc32, 0x37157331u);
    EXPECT_TRUE(fs::is_regular_file(expected_module()));
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), exe.c_str()), 1);
    EXPECT_EQ(runs(), 1);

    // The script writes one argument per line, so a path split at its blank would show up as extra
    // lines.
    std::ifstream args_in(toolchain + "/args.txt");
    std::vector<std::string> args;
    for (std::string line; std::getline(args_in, line);) args.push_back(line);
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[0], "--dump");
    EXPECT_EQ(args[1], bios);

    std::vector<float> fractions;
    for (const auto &p : g_progress) fractions.push_back(p.first);
    // Compared exactly, so the same float values have to be reported in this order.
    EXPECT_EQ(fractions, (std::vector<float>{0.02f, 0.05f, 0.15f, 0.30f, 0.90f, 1.0f}));
    ASSERT_EQ(g_progress.size(), 6u);
    EXPECT_EQ(g_progress[2].second, "Doderoiling your BIOS image\u2026");
    EXPECT_EQ(g_progress[5].second, "BIOS backend ready.");

    // The same pointer comes back and the run count stays at 1.
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), exe.c_str(), 1, err, sizeof err), first);
    EXPECT_EQ(runs(), 1);

    // A new process finds the module in the cache and never runs the script.
    const pid_t pid = fork();
    if (pid == 0) {
        // Drops the registry inherited through fork, so the backend has to come from the cache;
        // the 0 below forbids a build.
        psx_bios_registry_reset_for_tests();
        char e[256];
        PsxBiosBackend *b = psx_bios_module_acquire(bios.c_str(), exe.c_str(), 0, e, sizeof e);
        // The result travels in the exit status, since a failed expectation in the child would not
        // reach the parent. _exit skips destructors and exit handlers, leaving the fixture's
        // folder to the parent.
        _exit(b && b->image->crc32 == 0x37157331u ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(runs(), 1);

    // A cache folder others can write is not loaded from, nor rebuilt into.
    psx_bios_registry_reset_for_tests();
    // The registry was reset first so that the call gets as far as the folder check instead of
    // returning the backend it already holds.
    chmod(fs::path(expected_module()).parent_path().c_str(), 0777);
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), exe.c_str(), 1, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "cached BIOS module is not private to this user");
    EXPECT_EQ(runs(), 1);
}

TEST_F(BiosModuleTest, ModuleOfAnotherBuildIsRejectedDeletedAndRebuilt) {
    const std::string bios = image(0x37157331u);
    // Flipping the lowest bit gives a hash that is sure to differ from the host's.
    set_codegen(overlay_loader_codegen_hash() ^ 1u);
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), exe.c_str(), 1, err, sizeof err), nullptr);
    char want[160];
    // The module's hash comes first, the host's second.
    snprintf(want, sizeof want, "freshly built module rejected: codegen hash %08x != host %08x",
             overlay_loader_codegen_hash() ^ 1u, overlay_loader_codegen_hash());
    EXPECT_STREQ(err, want);
    ASSERT_TRUE(fs::exists(expected_module()));  // the stale module now sits in the cache

    set_codegen(overlay_loader_codegen_hash());
    PsxBiosBackend *b = psx_bios_module_acquire(bios.c_str(), exe.c_str(), 1, err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    // One run made the rejected module and one its replacement; the stale file did not count as a
    // cache hit.
    EXPECT_EQ(runs(), 2);
}

TEST_F(BiosModuleTest, BuildFailuresAreReported) {
    const std::string bios = image(0x37157331u);
    // Only the sleeping builder gets the short limit: the others must not
    // lose a race against the interpreter's start-up on a busy machine.
    struct Case {
        const char *mode;
        int timeout_s;
        const char *error;
    };
    // In order: success without a file, a failing exit code, and a run past its limit. The
    // expected texts repeat the exit code and the limit, so they change with the case.
    const Case cases[] = {
        {"nowrite", 120, "builder reported success but wrote no module"},
        {"exit3", 120, "bios_module_build.py exited 3 (see log above)"},
        {"sleep", 1, "bios_module_build.py ran longer than 1 s and was stopped"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        psx_bios_module_set_build_timeout(c.timeout_s);
        set_mode(c.mode);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), exe.c_str(), 1, err, sizeof err), nullptr);
        EXPECT_STREQ(err, c.error);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        // A module left behind here could also serve the next case from the cache and hide its
        // error.
        EXPECT_FALSE(fs::exists(expected_module()));
    }
}

TEST_F(BiosModuleTest, ACommandPastItsLengthLimitIsNotRun) {
    // A program folder whose module path still fits and a BIOS path deep
    // enough that the command line passes 6143 characters.
    std::string deep_exe = tmp.path().string(), deep_bios = tmp.path().string();
    while (deep_exe.size() < 1250) deep_exe += "/" + std::string(120, 'e');
    while (deep_bios.size() < 3800) deep_bios += "/" + std::string(200, 'b');
    // The loops add 121 and 201 characters at a time, so the folders end below 1371 and 4001
    // characters. Even with the file name, the BIOS path stays under Linux's 4096-byte path limit
    // and can really be created.
    const std::string deep_toolchain = deep_exe + "/overlay_toolchain";
    fs::create_directories(deep_toolchain);
    fs::create_directories(deep_bios);
    for (const char *f : {"bios_module_build.py", "bios_stub_module.c", "tessary-bios", "codegen.txt"})
        fs::copy_file(toolchain + "/" + f, deep_toolchain + "/" + f);
    const std::string bios = deep_bios + "/bios.bin";
    write(bios, forged_image(0x37157331u, 524288));
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), deep_exe.c_str(), 1, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "build command too long");
    // Checked by path because runs() looks in the fixture's own toolchain folder, not this one.
    EXPECT_FALSE(fs::exists(deep_toolchain + "/runs.txt")) << "the build script never ran";
    // The length is checked before the first progress report.
    EXPECT_TRUE(g_progress.empty());
}

TEST_F(BiosModuleTest, LongOutputIsSplitIntoLinesOfAtMost1023Bytes) {
    bios_module::LineSplitter splitter;
    std::vector<size_t> lengths;
    const std::string output(3000, 'x');
    auto emit = [&](const std::string &line) { lengths.push_back(line.size()); };
    // The break at 700 falls inside the first line, so the splitter has to carry a partial line
    // from one call to the next.
    splitter.feed(output.data(), 700, emit);  // arrives in pieces, as from a pipe
    splitter.feed(output.data() + 700, output.size() - 700, emit);
    // The output has no newline at its end, so the last piece comes out only here.
    splitter.finish(emit);
    EXPECT_EQ(lengths, (std::vector<size_t>{1023, 1023, 952}));

    // Through a real build: each reaches the callback without a fraction,
    // cut to 199 characters.
    set_mode("longline");
    const std::string bios = image(0x37157331u);
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), exe.c_str(), 1, err, sizeof err), nullptr);
    // One report comes before the script's output, then one for each of the three pieces; the loop
    // starts at 1 to pass over the first.
    ASSERT_EQ(g_progress.size(), 4u);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(g_progress[i].first, -1.0f);
        EXPECT_EQ(g_progress[i].second, std::string(199, 'x'));
    }
}

}  // namespace
