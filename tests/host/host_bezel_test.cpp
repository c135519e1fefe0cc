// Bezel artwork: a mod's choice (refused when empty, OpenGL selected when
// given, forgotten at the next session start) and the loading step with its
// lines for a missing, oversized or undecodable file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <zlib.h>

#include "common/temp_dir.h"
#include "gpu/present/present_globals.h"
#include "host/host_bezel.h"
#include "host/host_mod_services.h"

namespace {

// A w x h RGBA PNG of one colour, written with zlib.
void write_png(const std::filesystem::path& path, unsigned w, unsigned h) {
    auto be32 = [](std::string& s, unsigned v) {
        for (int i = 3; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, unsigned(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, unsigned(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    std::string raw;
    for (unsigned y = 0; y < h; ++y) {
        raw.push_back('\0');
        for (unsigned x = 0; x < w; ++x) raw += std::string("\x20\x40\x80\xFF", 4);
    }
    uLongf n = compressBound(uLong(raw.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(n);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    std::ofstream(path, std::ios::binary) << png;
}

struct Bezel : testing::Test {
    void SetUp() override {
        keep_renderer = g_video_renderer;
        keep_gl = g_gl_active;
        g_bezel_path.clear();
        g_bezel_root.clear();
    }
    void TearDown() override {
        g_video_renderer = keep_renderer;
        g_gl_active = keep_gl;
        g_bezel_path.clear();
        g_bezel_root.clear();
    }
    std::int32_t keep_renderer = 0, keep_gl = 0;
    test_common::TempDir dir{"host-bezel"};
};

TEST_F(Bezel, AModsChoiceSelectsOpenGlForTheSessionOnly) {
    g_video_renderer = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_bezel_artwork(nullptr), 0);
    EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: mod rejected empty bezel artwork path\ntessary: mod rejected empty bezel artwork path\n");
    EXPECT_EQ(g_video_renderer, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_set_bezel_artwork("art/frame.png"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tessary: mod selected bezel artwork art/frame.png\n");
    EXPECT_EQ(g_bezel_path, "art/frame.png");
    EXPECT_EQ(g_video_renderer, 1);
    host_mod_services_session_reset();
    EXPECT_EQ(g_bezel_path, "");
}

// A mod names its artwork inside its own folder: absolute paths and paths
// that climb out with ".." are refused and leave the choice as it was.
TEST_F(Bezel, PathsOutsideTheModsFolderAreRefused) {
    ASSERT_EQ(psx_mod_set_bezel_artwork("art/frame.png"), 1);
    g_video_renderer = 0;
    for (const char* bad : {"/etc/passwd", "../frame.png", "art/../../frame.png", "art/.."}) {
        SCOPED_TRACE(bad);
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_bezel_artwork(bad), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("tessary: mod rejected bezel artwork path ") + bad +
                      " (absolute or outside the mod's folder)\n");
        EXPECT_EQ(g_bezel_path, "art/frame.png");
        EXPECT_EQ(g_video_renderer, 0);
    }
    // Outside a mod's plugin there is no package folder: the program's
    // folder stands in.
    EXPECT_EQ(g_bezel_root, "");
}

// Loading resolves the path inside the package folder; a link that leads
// out of it is not followed.
TEST_F(Bezel, LoadingStaysInsideThePackageFolder) {
    const std::filesystem::path pkg = dir.path() / "pkg", outside = dir.path() / "outside.png";
    std::filesystem::create_directories(pkg / "art");
    std::ofstream(outside) << "not an image";
    std::ofstream(pkg / "art" / "junk.png") << "not an image";
    std::filesystem::create_symlink(outside, pkg / "art" / "link.png");
    g_gl_active = 1;
    g_bezel_root = pkg.string();
    g_bezel_path = "art/junk.png";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(host_bezel_apply("/nonexistent"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find((pkg / "art" / "junk.png").string() +
                                                          ": not a PNG or JPEG image"),
              std::string::npos);
    g_bezel_path = "art/link.png";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(host_bezel_apply("/nonexistent"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tessary: bezel artwork not loaded: " + (pkg / "art" / "link.png").string() +
                  ": outside the mod's folder\n");
}

TEST_F(Bezel, LoadingNeedsOpenGlAndSaysWhyAFileIsNotUsed) {
    write_png(dir.path() / "ok.png", 4, 2);
    write_png(dir.path() / "huge.png", 8193, 1);
    std::ofstream(dir.path() / "junk.png") << "not an image";
    g_bezel_path = "ok.png";
    g_gl_active = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(host_bezel_apply(dir.path()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    g_gl_active = 1;
    struct Case {
        const char* file;
        std::string line;
    } cases[] = {
        {"missing.png", "tessary: bezel artwork not loaded: " + (dir.path() / "missing.png").string() + ": "},
        {"huge.png", "tessary: bezel artwork not loaded: " + (dir.path() / "huge.png").string() +
                         ": image larger than 8192 pixels a side\n"},
        {"junk.png", "tessary: bezel artwork not loaded: " + (dir.path() / "junk.png").string() +
                         ": not a PNG or JPEG image\n"},
        // Decoded, but no OpenGL present is up in this process.
        {"ok.png", "tessary: bezel artwork not loaded: the renderer could not take the image\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        g_bezel_path = c.file;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(host_bezel_apply(dir.path()));
        EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(c.line, 0), 0u);
    }
    // An absolute path is taken as it is.
    g_bezel_path = (dir.path() / "junk.png").string();
    testing::internal::CaptureStdout();
    host_bezel_apply("/nonexistent");
    EXPECT_NE(testing::internal::GetCapturedStdout().find(": not a PNG or JPEG image"), std::string::npos);
}

}  // namespace
