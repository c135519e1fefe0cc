// Stereo pair slots on the OpenGL side: eyes captured at the end of their
// transactions while VRAM goes back, publication only of a complete pair of
// equal eyes, the read-back of a staged pair, the presentation modes, and
// dumps of published pairs (count cap, folder rule, files never replaced).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl_parity.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_stereo.h"

namespace {

using namespace gl_detail;
using gl_parity::Image;
namespace fs = std::filesystem;

constexpr uint16_t kRed = 0x001F, kBlue = 0x7C00;

class GlStereo : public gl_parity::GlParity {
protected:
    void SetUp() override {
        gl_parity::GlParity::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        s_pass_force_refuse = 0;
        ASSERT_NO_FATAL_FAILURE(up(2));
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        start = gl_parity::noise(11);
        std::memcpy(vram, start.data(), sizeof vram);
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
        s_stencil_valid = 1;
        gl_renderer_stereo_reset();
        stereo_free_all();
    }
    void TearDown() override {
        if (s_pass_active) transaction_restore_ex(0);
        gl_parity::GlParity::TearDown();
    }
    // One eye over (x, y, w, h) filled with colour; the end's result.
    int eye(int e, int x, int y, int w, int h, uint16_t colour, int ok = 1) {
        if (!gl_renderer_stereo_begin(x, y, w, h, 0)) return -1;
        glb_fill_rect(x, y, w, h, colour);
        return gl_renderer_stereo_end(e, ok);
    }
    int pair(uint64_t id, int w = 8, int h = 8) {
        gl_renderer_stereo_stage_reset();
        if (eye(0, 0, 0, w, h, kRed) != 1 || eye(1, 0, 0, w, h, kBlue) != 1) return -1;
        const int32_t views[6] = {-3, 0, 0, 3, 0, 0};
        return gl_renderer_stereo_publish(id, 1000 + id, views);
    }
    Image start;
};

TEST_F(GlStereo, EyesAreCapturedWhileVramGoesBackAndPublishNeedsAMatchedPair) {
    ASSERT_EQ(gl_renderer_stereo_unavailable(), 0);
    ASSERT_EQ(eye(0, 16, 8, 32, 16, kRed), 1);
    EXPECT_EQ(gl_parity::diff(gl_parity::read_gl_vram(), start).count, 0) << "the eye's drawing is undone";
    EXPECT_EQ(gl_renderer_stereo_publish(1, 0, nullptr), 0) << "left eye only";

    // A right eye of another size cannot complete the pair.
    ASSERT_EQ(eye(1, 16, 8, 16, 16, kBlue), 1);
    EXPECT_EQ(gl_renderer_stereo_publish(1, 0, nullptr), 0);

    ASSERT_EQ(eye(1, 16, 8, 32, 16, kBlue), 1);
    const int before = s_stereo_current;
    const int32_t views[6] = {-5, 0, 1, 5, 0, 1};
    ASSERT_EQ(gl_renderer_stereo_publish(7, 1234, views), 1);
    EXPECT_NE(s_stereo_current, before);
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.pair_id, 7u);
    EXPECT_EQ(d.guest_cycle, 1234u);
    EXPECT_EQ(d.valid, 1u);
    EXPECT_EQ(d.width, 64u) << "pass width at the internal scale";
    EXPECT_EQ(d.height, 32u);
    uint64_t id = 0, cycle = 0;
    EXPECT_EQ(gl_renderer_stereo_published(&id, &cycle), 1);
    EXPECT_EQ(id, 7u);

    // A failed or out-of-range eye only restores.
    ASSERT_TRUE(gl_renderer_stereo_begin(0, 0, 8, 8, 0));
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
    ASSERT_TRUE(gl_renderer_stereo_begin(0, 0, 8, 8, 0));
    EXPECT_EQ(gl_renderer_stereo_end(2, 1), 0);
    EXPECT_EQ(s_pass_active, 0);
    EXPECT_EQ(gl_renderer_stereo_end(0, 1), 0) << "no transaction";
}

// A local pair's first eye reads GL's drawing back into the CPU copy
// before its backup takes the target's CPU pixels.
TEST_F(GlStereo, ALocalPairBeginsFromACurrentCpuCopy) {
    glb_fill_rect(0, 0, 16, 8, kBlue);  // GL only
    ASSERT_EQ(s_gpu_dirty, 1);
    ASSERT_NE(vram[4 * 1024 + 4], kBlue);
    ASSERT_EQ(gl_renderer_local_pair_begin(0, 0, 16, 8, 0), 1);
    EXPECT_EQ(s_gpu_dirty, 0);
    EXPECT_EQ(vram[4 * 1024 + 4], kBlue);
    glb_fill_rect(0, 0, 16, 8, kRed);
    ASSERT_EQ(gl_renderer_stereo_end(0, 1), 1);
    // The eye went back to the picture before it: GL's, on both sides.
    EXPECT_EQ(gl_parity::read_gl_vram()[4 * 1024 + 4], kBlue);
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram[4 * 1024 + 4], kBlue);
}

TEST_F(GlStereo, ReadBackStacksTheStagedEyes) {
    std::vector<uint8_t> px(16 * 2 * 8 * 4, 0xAA);
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(16, 8, px.data()), 0) << "nothing staged";
    ASSERT_EQ(eye(0, 0, 0, 8, 4, kRed), 1);
    ASSERT_EQ(eye(1, 0, 0, 8, 4, kBlue), 1);
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(1025, 8, px.data()), 0);
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(16, 513, px.data()), 0);
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(16, 8, nullptr), 0);
    ASSERT_NE(gl_renderer_stereo_stage_readback_pair(16, 8, px.data()), 0);
    for (int row : {0, 7, 8, 15}) {
        const uint8_t *p = &px[size_t(row) * 16 * 4 + 5 * 4];
        if (row < 8) {
            EXPECT_GT(p[0], 200) << row;  // left: red
            EXPECT_LT(p[2], 16) << row;
        } else {
            EXPECT_LT(p[0], 16) << row;  // right: blue
            EXPECT_GT(p[2], 200) << row;
        }
    }
}

TEST_F(GlStereo, PresentationModes) {
    EXPECT_EQ(gl_renderer_stereo_set_presentation(2), 0);
    EXPECT_EQ(gl_renderer_stereo_presentation(), 0);
    EXPECT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    ASSERT_EQ(pair(1), 1);
    ASSERT_EQ(gl_renderer_local_pair_set_presentation(1), 1);
    EXPECT_EQ(gl_renderer_stereo_presentation(), 2);
    EXPECT_EQ(s_stereo_valid, 0) << "leaving stereo mode drops the pair";
    ASSERT_EQ(pair(2), 1);
    ASSERT_EQ(gl_renderer_local_pair_set_presentation(1), 1);
    EXPECT_EQ(s_stereo_valid, 1) << "no change of mode keeps it";
    ASSERT_EQ(gl_renderer_local_pair_set_presentation(0), 1);
    EXPECT_EQ(gl_renderer_stereo_presentation(), 0);
    EXPECT_EQ(s_stereo_valid, 0);
}

TEST_F(GlStereo, DumpsStopAtAHundredPairsAndNeverReplaceFiles) {
    const fs::path dir = fs::current_path() / "stereo_dump_test";
    fs::remove_all(dir);
    fs::create_directory(dir);
    for (const char *bad : {"../stereo_dump_test", "/tmp", "a/./b", ""})
        EXPECT_EQ(gl_renderer_stereo_dump_arm(bad, 5), 0) << bad;
    EXPECT_EQ(s_stereo_dump_left, 0);

    // An existing name stays as it was; the rest of that pair is written.
    { std::ofstream(dir / "p000001_left.png") << "keep"; }
    ASSERT_EQ(gl_renderer_stereo_dump_arm("stereo_dump_test", 500), 1);
    EXPECT_EQ(s_stereo_dump_left, 100);
    for (uint64_t id = 1; id <= 101; ++id) ASSERT_EQ(pair(id, 4, 4), 1) << id;
    EXPECT_EQ(s_stereo_dump_left, 0);
    int files = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        ++files;
        EXPECT_EQ(e.path().extension(), ".png") << e.path() << " (no temporaries left)";
    }
    EXPECT_EQ(files, 300);
    EXPECT_FALSE(fs::exists(dir / "p000101_sbs.png"));
    std::ifstream kept(dir / "p000001_left.png");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
    std::ifstream sbs(dir / "p000100_sbs.png", std::ios::binary);
    char sig[8] = {};
    sbs.read(sig, 8);
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");

    StereoCaptureRecord recs[120];
    ASSERT_EQ(gl_renderer_stereo_capture_records(recs, 120), 100u);
    EXPECT_EQ(recs[99].pair_id, 100u);
    EXPECT_EQ(recs[99].guest_cycle, 1100u);
    EXPECT_EQ(recs[99].width, 8u);
    EXPECT_EQ(recs[99].view_offsets[1][0], 3);
    EXPECT_EQ(gl_renderer_stereo_capture_records(nullptr, 4), 0u);
    fs::remove_all(dir);
}

}  // namespace
