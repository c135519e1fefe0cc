// HD movie frames: a synthetic movie whose index is written by an
// independent script from the same source frames; matching a picture to
// its frame, the image within a frame by elapsed guest time, a missing HD
// image, the .jpg-first rule, the folder list rules, switching the feature
// off, the tracking reset and the decode threads' lifetime.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "textures/duck_fixture.h"
#include "textures/fmv_hd.h"
#include "textures/hd_png_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace fx = hd_png_fixture;

constexpr int kW = 64, kH = 48;

uint8_t grey(int f, int x, int y) { return uint8_t(f * 50 + (x / 16) * 10 + (y / 12) * 5); }

// Source frame f as the presenter hands it over.
std::vector<uint32_t> picture(int f) {
    std::vector<uint32_t> px(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t g = grey(f, x, y);
            px[size_t(y) * kW + x] = g << 16 | g << 8 | g;
        }
    return px;
}

int threads_named(const char* name) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string text;
        std::getline(comm, text);
        n += text == name ? 1 : 0;
    }
    return n;
}

// The decode threads run when the machine lets them: a wait for their work
// ends when it is done, and its limit only keeps a hang from lasting.
constexpr auto kDecoderHangLimit = std::chrono::seconds(60);

// The count once it reaches `want` (threads name themselves when they
// start), or the last count seen before the hang limit.
int decode_threads(int want) {
    int n = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDecoderHangLimit;
    while ((n = threads_named("psx-fmv-hd")) != want && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return n;
}

class FmvHd : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PSX_FMV_HD_DIR", tmp_.path().c_str(), 1);
        unsetenv("PSX_FMV_HD_LEGACY");
        gpu_fmv_hd_shutdown();
    }
    void TearDown() override {
        gpu_fmv_hd_shutdown();
        unsetenv("PSX_FMV_HD_DIR");
        unsetenv("PSX_FMV_HD_LEGACY");
    }
    // A movie of 4 source frames (sectors 100, 110, 120, 130 of a stream
    // 100-200) with k HD images per frame: image n is pattern(8, 8, n).
    fs::path movie(const std::string& name, int k = 1, int num = 0, int den = 1, bool v2 = false) {
        const fs::path dir = tmp_.path() / name;
        fs::create_directories(dir / "frames");
        std::string args;
        for (int f = 0; f < 4; ++f) {
            std::string raw;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) raw.append(3, char(grey(f, x, y)));
            const fs::path file = dir / ("src" + std::to_string(f) + ".rgb");
            fx::write_file(file, raw);
            args += " '" + file.string() + "'";
        }
        const std::string cmd = "python3 '" TESSARY_SOURCE_DIR "/tests/textures/make_fmv_index.py' " +
                                std::string(v2 ? "--v2 " : "") + "'" + (dir / "index.bin").string() + "' " +
                                std::to_string(kW) + " " + std::to_string(kH) + " 8 6 " + std::to_string(k) +
                                " " + std::to_string(num) + " " + std::to_string(den) +
                                " 100 200 100,110,120,130" + args;
        EXPECT_EQ(duck_fixture::run(cmd), 0);
        for (int n = 0; n < 4 * k; ++n) {
            char file[32];
            std::snprintf(file, sizeof file, "%06d.png", n);
            fx::write_png(dir / "frames" / file, 8, 8, uint8_t(n));
        }
        return dir;
    }
    void list(const std::string& text) { fx::write_file(tmp_.path() / "liste.txt", text); }

    FmvHdQuery query(int f, uint64_t cycle = 1000) {
        FmvHdQuery q{};
        q.guest_cycle = cycle;
        q.frame = ++frame_;
        q.epoch = 1;
        q.stream_generation = 7;
        q.stream_lba = 100;
        q.delivered_lba = 100 + 10 * f;
        q.decode_serial = 1;
        return q;
    }
    // Looks up picture f until an image comes (or the hang limit passes);
    // with `want`, until that image comes, since the images of a frame are
    // decoded one after another on the loader's thread.
    int wait_image(int f, uint64_t cycle, FmvHdFrame& out, int want = -1) {
        const std::vector<uint32_t> px = picture(f);
        const auto deadline = std::chrono::steady_clock::now() + kDecoderHangLimit;
        int seen = -1;
        while (std::chrono::steady_clock::now() < deadline) {
            const FmvHdQuery q = query(f, cycle);
            if (gpu_fmv_hd_lookup(px.data(), kW, kH, 0, &q, &out) == 1) {
                seen = out.pixels[2];  // seed = image
                if (want < 0 || seen == want) return seen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return seen;
    }
    std::string debug() {
        char buf[1024];
        gpu_fmv_hd_debug_json(buf, sizeof buf);
        return buf;
    }
    test_common::TempDir tmp_{"fmvhd"};
    uint64_t frame_ = 0;
};

TEST_F(FmvHd, PictureOfSourceFrameGivesItsHdImage) {
    movie("m1");
    list("m1\n");
    FmvHdFrame out{};
    EXPECT_EQ(wait_image(2, 1000, out), 2);
    EXPECT_EQ(out.width, 8u);
    EXPECT_EQ(out.height, 8u);
    EXPECT_EQ(fx::pattern(8, 8, 2), std::vector<uint8_t>(out.pixels, out.pixels + 8 * 8 * 4));
    const uint64_t serial = out.serial;
    EXPECT_EQ(wait_image(1, 2000, out), 1);
    EXPECT_NE(out.serial, serial);

    // A picture of none of the frames is no match.
    std::vector<uint32_t> black(size_t(kW) * kH, 0x00FFFFFF);
    uint64_t misses_before = 0, misses_after = 0;
    gpu_fmv_hd_stats(nullptr, nullptr, &misses_before);
    const FmvHdQuery q = query(1, 3000);
    EXPECT_EQ(gpu_fmv_hd_lookup(black.data(), kW, kH, 0, &q, &out), 0);
    gpu_fmv_hd_stats(nullptr, nullptr, &misses_after);
    EXPECT_EQ(misses_after, misses_before + 1);
}

TEST_F(FmvHd, SecondImageOfAFrameAfterOneThirtiethSecondAndNeverTheNextFrames) {
    movie("m1", 2, 15, 1);
    list("m1\n");
    FmvHdFrame out{};
    ASSERT_EQ(wait_image(1, 1000, out), 2);  // frame 1, first of its two images
    EXPECT_EQ(wait_image(1, 1000 + 1128959, out), 2);
    EXPECT_EQ(wait_image(1, 1000 + 1128960, out, 3), 3);
    EXPECT_EQ(wait_image(1, 1000 + 20 * 1128960, out, 3), 3);
}

TEST_F(FmvHd, MissingImageLeavesTheEmulatedPictureAndJpegComesFirst) {
    const fs::path dir = movie("m1");
    fs::remove(dir / "frames" / "000003.png");
    fx::write_file(dir / "frames" / "000000.jpg", duck_fixture::jpeg_bytes(tmp_.path(), 16, 16, 128));
    list("m1\n");
    FmvHdFrame out{};
    const std::vector<uint32_t> px = picture(3);
    for (int i = 0; i < 100; ++i) {
        const FmvHdQuery q = query(3);
        EXPECT_EQ(gpu_fmv_hd_lookup(px.data(), kW, kH, 0, &q, &out), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_NE(debug().find("\"cur_src\":3"), std::string::npos) << debug();  // matched, nothing to show
    gpu_fmv_hd_shutdown();
    ASSERT_GE(wait_image(0, 1000, out), 0);
    EXPECT_EQ(out.width, 16u);  // the .jpg, not the 8 x 8 .png
}

TEST_F(FmvHd, ListRulesAndSwitches) {
    for (const char* bad : {"a/b", "c\\d", "e:f", "#m", "."}) movie(bad);
    movie("good");
    list("a/b\r\nc\\d\ne:f\n#m\n.\n..\n\ngood\n");
    FmvHdFrame out{};
    std::vector<uint32_t> px = picture(0);
    FmvHdQuery q = query(0);
    gpu_fmv_hd_lookup(px.data(), kW, kH, 0, &q, &out);
    EXPECT_NE(debug().find("\"enabled\":1,\"movies\":1,"), std::string::npos) << debug();
    EXPECT_EQ(decode_threads(6), 6);
    gpu_fmv_hd_shutdown();
    EXPECT_EQ(threads_named("psx-fmv-hd"), 0);  // joined: gone at once
    EXPECT_NE(debug().find("\"init\":0,\"enabled\":0,\"movies\":0,"), std::string::npos) << debug();

    std::string seventeen;
    for (int i = 0; i < 17; ++i) {
        const std::string name = "n" + std::to_string(i);
        fs::create_directories(tmp_.path() / name);
        fs::copy_file(tmp_.path() / "good" / "index.bin", tmp_.path() / name / "index.bin");
        seventeen += name + "\n";
    }
    list(seventeen);
    gpu_fmv_hd_lookup(px.data(), kW, kH, 0, &q, &out);
    EXPECT_NE(debug().find("\"movies\":16,"), std::string::npos) << debug();
    gpu_fmv_hd_shutdown();

    movie("old", 1, 0, 1, true);
    list("old\n");
    gpu_fmv_hd_lookup(px.data(), kW, kH, 0, &q, &out);
    EXPECT_NE(debug().find("\"enabled\":0,\"movies\":0,"), std::string::npos) << debug();
    gpu_fmv_hd_shutdown();
    setenv("PSX_FMV_HD_LEGACY", "1", 1);
    gpu_fmv_hd_lookup(px.data(), kW, kH, 0, &q, &out);
    EXPECT_NE(debug().find("\"enabled\":1,\"movies\":1,"), std::string::npos) << debug();
    gpu_fmv_hd_shutdown();

    list("good\n");
    setenv("PSX_FMV_HD_DIR", "0", 1);
    EXPECT_EQ(gpu_fmv_hd_lookup(px.data(), kW, kH, 0, &q, &out), 0);
    EXPECT_NE(debug().find("\"init\":1,\"enabled\":0,\"movies\":0,"), std::string::npos) << debug();
    EXPECT_EQ(threads_named("psx-fmv-hd"), 0);
}

TEST_F(FmvHd, ResetFromAnotherThreadIsAppliedByTheNextLookup) {
    movie("m1");
    list("m1\n");
    FmvHdFrame out{};
    ASSERT_EQ(wait_image(2, 1000, out), 2);
    const uint64_t serial = out.serial;
    EXPECT_EQ(wait_image(2, 1001, out), 2);
    EXPECT_EQ(out.serial, serial);  // same image: no new copy
    std::thread([] { gpu_fmv_hd_reset_tracking(); }).join();
    EXPECT_EQ(wait_image(2, 1002, out), 2);
    EXPECT_EQ(out.serial, serial + 1);  // the shown image was forgotten
}

}  // namespace
