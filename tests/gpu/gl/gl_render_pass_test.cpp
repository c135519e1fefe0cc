// Render passes on the OpenGL side: the begin's refusals, the generation
// image pools and the phase order of a generation's images, the VRAM guard
// that journals writes outside the target and the restore that undoes them
// (checked by the verification and by reading VRAM back), refused writes
// past the journal, local views that keep their drawing, and the dump
// folder rule.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl_parity.h"
#include "gpu/gl/gl_pass_clip.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_wide_slots.h"

namespace {

using namespace gl_detail;
using gl_parity::Image;

class GlRenderPass : public gl_parity::GlParity {
protected:
    void SetUp() override {
        gl_parity::GlParity::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
        s_pass_verify = -1;
        s_pass_force_refuse = 0;
        ASSERT_NO_FATAL_FAILURE(up(2));
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        start = gl_parity::noise(7);
        std::memcpy(vram, start.data(), sizeof vram);
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
        s_stencil_valid = 1;
        for (auto &g : s_pgen) g = RenderPassGeneration{};
        s_pgen_write = 0, s_pgen_cur = -1;
    }
    void TearDown() override {
        if (s_pass_active) transaction_restore_ex(0);
        unsetenv("PSX_RENDER_PASS_VERIFY");
        s_pass_verify = -1;
        gl_parity::GlParity::TearDown();
    }
    // A capture of the whole target at the internal scale.
    static GlPassCaptureInfo capture(int w, int h) {
        GlPassCaptureInfo c{};
        c.capture_w = w * s_hr_scale, c.capture_h = h * s_hr_scale;
        return c;
    }
    int begin_pass(int x, int y, int w, int h, int open_gen) {
        const GlPassCaptureInfo c = capture(w, h);
        return transaction_begin(0, 0, x, y, w, h, open_gen, 1, 0, &c);
    }
    Image start;
};

TEST_F(GlRenderPass, BeginRefusalsNameTheirReason) {
    GlPassBeginDiag d{};
    const GlPassCaptureInfo c = capture(64, 32);
    EXPECT_EQ(transaction_begin(0, 1, 0, 0, 64, 32, 1, 1, 0, &c), 0);
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "gl_status");
    EXPECT_EQ(d.status, 1u);

    EXPECT_EQ(begin_pass(1000, 0, 32, 16, 1), 0);
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "rect_range");

    // A later pass of a plan without a generation to join.
    EXPECT_EQ(begin_pass(0, 0, 64, 32, 0), 0);
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "generation_state");

    ASSERT_EQ(begin_pass(0, 0, 64, 32, 1), 1);
    EXPECT_EQ(begin_pass(0, 0, 64, 32, 0), 0);
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "gl_active");
    pass_end(30000, 1);
    EXPECT_EQ(s_pass_active, 0);

    // The same plan with another target.
    EXPECT_EQ(begin_pass(64, 0, 64, 32, 0), 0);
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "generation_state");
    // A capture of another size than the interpolation's.
    const GlPassCaptureInfo other = capture(32, 32);
    EXPECT_EQ(transaction_begin(0, 0, 0, 0, 64, 32, 1, 1, 0, &other), 0);
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "capture_size");
}

TEST_F(GlRenderPass, GenerationPoolsAreCappedAndImagesSortByPhase) {
    // 1024 x 512: 2^28 / 6291456 = 42 images by budget, capped at 17.
    EXPECT_EQ(pass_gen_image_cap(1024, 512), 17);
    EXPECT_EQ(pass_gen_reserve(1, 17, 1024, 512), 1);
    EXPECT_EQ(pass_gen_reserve(1, 18, 1024, 512), 0);
    GlPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.resource, "generation_slot_cap");
    uint64_t bytes = 0;
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 17u);
    EXPECT_EQ(bytes, 17ull * 1024 * 512 * 4);

    ASSERT_EQ(begin_pass(0, 0, 64, 32, 1), 1);
    const int slot = s_pgen_write;
    pass_end(40000, 1);
    ASSERT_EQ(begin_pass(0, 0, 64, 32, 0), 1);
    pass_end(20000, 1);
    ASSERT_EQ(begin_pass(0, 0, 64, 32, 0), 1);
    pass_end(20000, 0);  // a failed pass adds nothing
    const RenderPassGeneration &g = s_pgen[slot];
    ASSERT_EQ(g.image_count, 3u);
    EXPECT_EQ(g.phases[0], 0u);
    EXPECT_EQ(g.phases[1], 20000u);
    EXPECT_EQ(g.phases[2], 40000u);
    EXPECT_EQ(g.capture_w, 128);

    // A dump writes every image under its index and phase.
    const std::filesystem::path dir = std::filesystem::current_path() / "pass_dump_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    ASSERT_EQ(gl_renderer_pass_dump_arm("pass_dump_test", 1), 1);
    const uint64_t n = s_pdump_gen;
    pass_dump_generation(slot);
    EXPECT_EQ(s_pdump_left, 0);
    for (const auto &[index, phase] : {std::pair{0, 0}, {1, 20000}, {2, 40000}}) {
        char name[64];
        std::snprintf(name, sizeof name, "g%03llu_%02d_a%05d.png", static_cast<unsigned long long>(n), index,
                      phase);
        std::ifstream in(dir / name, std::ios::binary);
        char sig[8] = {};
        in.read(sig, 8);
        EXPECT_EQ(std::string(sig + 1, 3), "PNG") << name;
    }
    pass_dump_generation(slot);  // disarmed: nothing more
    EXPECT_EQ(s_pdump_gen, n + 1);
    std::filesystem::remove_all(dir);
}

TEST_F(GlRenderPass, WritesOutsideTheTargetAreJournaledAndRolledBack) {
    ASSERT_EQ(gl_renderer_local_view_unavailable(), 2) << "local views need the CPU-authority dual mode";
    const int leaks = gl_renderer_pass_leaks();  // counted for the whole process
    ASSERT_EQ(begin_pass(0, 0, 64, 64, 1), 1);
    const uint64_t journaled = gl_renderer_pass_journaled();
    glb_fill_rect(10, 10, 20, 20, 0x1234);    // inside
    glb_fill_rect(200, 100, 30, 10, 0x7C00);  // outside: journaled
    const uint16_t pixels[4] = {1, 2, 3, 4};
    glb_vram_transfer_in(500, 300, 2, 2, pixels);  // outside: journaled
    EXPECT_EQ(gl_renderer_pass_journaled(), journaled + 2);
    EXPECT_EQ(gl_renderer_pass_leaks(), leaks);
    pass_end(1000, 1);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    EXPECT_EQ(Image(vram, vram + 1024 * 512), start) << "CPU copy";
    const gl_parity::Diff d = gl_parity::diff(gl_parity::read_gl_vram(), start);
    EXPECT_EQ(d.count, 0) << gl_parity::describe(d);

    // A change outside the target that the guard never saw shows in the
    // verification.
    ASSERT_EQ(begin_pass(0, 0, 64, 64, 0), 1);
    vram[300 * 1024 + 700] ^= 1;
    pass_end(0, 0);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 0);
}

TEST_F(GlRenderPass, WritesPastTheJournalAreRefusedAndOnlyEightPrinted) {
    ASSERT_EQ(begin_pass(0, 0, 16, 16, 1), 1);
    const int leaks = gl_renderer_pass_leaks();
    for (int i = 0; i < 63; ++i) glb_fill_rect(100 + i * 4, 200, 2, 2, 0x1F);
    EXPECT_EQ(s_pj_cpu.count, 63);
    glb_fill_rect(600, 300, 2, 2, 0x3E0);
    ASSERT_EQ(s_pj_cpu.count, 64);
    EXPECT_EQ(s_pj_cpu.width[63], 1024) << "the 64th entry saves all of VRAM";
    EXPECT_EQ(gl_renderer_pass_leaks(), leaks);
    pass_end(0, 0);
    EXPECT_EQ(Image(vram, vram + 1024 * 512), start);

    // A full journal that does not cover the write (its entries made
    // empty here) refuses it.
    ASSERT_EQ(begin_pass(0, 0, 16, 16, 0), 1);
    s_pj_cpu.count = kRenderPassJournalEntries;
    for (int i = 0; i < kRenderPassJournalEntries; ++i) s_pj_cpu.width[i] = s_pj_cpu.height[i] = 0;
    testing::internal::CaptureStderr();
    glb_vram_write(700, 400, 0x7FFF);
    for (int i = 0; i < 9; ++i) glb_fill_rect(600, 300, 2, 2, 0x3E0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gl_renderer_pass_leaks(), leaks + 10);
    EXPECT_EQ(vram[400 * 1024 + 700], start[400 * 1024 + 700]) << "a refused pixel write changes nothing";
    EXPECT_NE(err.find("tessary: render pass refused poke 700,400 1x1 outside 0,0 16x16"), std::string::npos)
        << err;
    size_t lines = 0;
    for (size_t at = 0; (at = err.find("tessary: render pass refused ", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 8u) << "only the first eight refusals are printed\n" << err;
    s_pj_cpu.count = 0;
    pass_end(0, 0);
    EXPECT_EQ(Image(vram, vram + 1024 * 512), start);
}

TEST_F(GlRenderPass, LocalViewsKeepTheirDrawingOnlyWhenTheySucceed) {
    s_cpu_auth_dual = 1;
    ASSERT_EQ(gl_renderer_local_view_unavailable(), 0);
    ASSERT_EQ(gl_renderer_local_view_begin(100, 100, 32, 32), 1);
    glb_fill_rect(100, 100, 32, 32, 0x7FFF);
    EXPECT_EQ(gl_renderer_local_view_end(0), 1);
    Image back = gl_parity::read_gl_vram();
    EXPECT_EQ(back[110 * 1024 + 110], start[110 * 1024 + 110]) << "a failed view leaves VRAM as before";

    ASSERT_EQ(gl_renderer_local_view_begin(100, 100, 32, 32), 1);
    // Drawing is narrowed to the view's rectangle while it runs.
    int x1 = 0, y1 = 0, x2 = 1023, y2 = 511;
    pass_clip_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{100, 100, 131, 131}));
    glb_fill_rect(100, 100, 32, 32, 0x7FFF);
    flush_batches(kFlushReadback);
    EXPECT_EQ(gl_renderer_local_view_end(1), 1);
    x1 = 0, y1 = 0, x2 = 1023, y2 = 511;
    pass_clip_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{0, 0, 1023, 511}))
        << "no narrowing after the end";
    EXPECT_EQ(gl_renderer_local_view_end(1), 0) << "nothing left to end";
    // The drawn colour stays on the scaled surface; the CPU copy is the
    // machine's and goes back.
    std::vector<uint8_t> rgba(4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glReadPixels(2 * 110, 2 * 110, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(rgba[0], 248);  // 31 in five bits
    EXPECT_EQ(rgba[1], 248);
    EXPECT_EQ(vram[110 * 1024 + 110], start[110 * 1024 + 110]);
    s_cpu_auth_dual = 0;
}

// The colour of one surface pixel.
uint32_t pixel(GLuint fbo, int x, int y) {
    uint32_t rgba = 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &rgba);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return rgba;
}

uint32_t texel(GLuint tex, int w, int h, int x, int y) {
    std::vector<uint32_t> img(size_t(w) * h);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return img[size_t(y) * w + x];
}

TEST_F(GlRenderPass, AWidescreenTargetIsCapturedAndRestoredFromItsWideSurface) {
    gr_wide_configure(432, 56);
    gr_wide_set_target(0);
    const int slot = wide_slot_for_key(0);
    ASSERT_GE(slot, 0);
    const GLuint wide = s_wide_slots[slot].fbo;
    GlPassCaptureInfo c{};
    c.source_path = 1;
    c.capture_w = 432 * 2, c.capture_h = 240 * 2;
    ASSERT_EQ(transaction_begin(0, 0, 0, 0, 320, 240, 1, 1, 0, &c), 1);
    GlPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    EXPECT_EQ(d.wide, 1);
    const int gen = s_pgen_write;
    const uint32_t before = pixel(wide, 10, 20);
    // The pass draws into the margin of the wide surface.
    p_glBindFramebuffer(GL_FRAMEBUFFER, wide);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 40, 40);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ASSERT_NE(pixel(wide, 10, 20), before);
    pass_end(40000, 1);
    EXPECT_EQ(pixel(wide, 10, 20), before) << "the wide surface is rolled back";
    const RenderPassGeneration &g = s_pgen[gen];
    ASSERT_EQ(g.image_count, 2u);
    EXPECT_EQ(g.source_path, 1);
    EXPECT_EQ(texel(s_pgen_tex[gen][1], 864, 480, 10, 20), 0xFF0000FFu) << "the pass's picture";
    EXPECT_EQ(texel(s_pgen_tex[gen][0], 864, 480, 10, 20), before) << "the frame before the passes";
    gr_wide_configure(0, 0);
}

// A rectangle in the left margin of the wide surface reaches that surface
// only through its queue; the pass's base image is taken after the queue
// is drawn, so it shows the rectangle.
TEST_F(GlRenderPass, AWideCaptureTakesTheBatchesStillQueuedForItsSurface) {
    gr_wide_configure(432, 56);
    gr_wide_set_target(0);
    ASSERT_GE(wide_slot_for_key(0), 0);
    glb_draw_flat_rect(-40, 10, 20, 20, 0x001F);  // wide columns 16..35, pure red
    GlPassCaptureInfo c{};
    c.source_path = 1;
    c.capture_w = 432 * 2, c.capture_h = 240 * 2;
    ASSERT_EQ(transaction_begin(0, 0, 0, 0, 320, 240, 1, 1, 0, &c), 1);
    const int gen = s_pgen_write;
    // Wide column 26, row 20, at scale 2; red 31 is 248 in 8 bits.
    EXPECT_EQ(texel(s_pgen_tex[gen][0], 864, 480, 52, 40) & 0x00FFFFFFu, 0x000000F8u);
    transaction_restore_ex(0);
    gr_wide_configure(0, 0);
}

TEST(GlRenderPassDumps, FoldersMustBeRelativeAndShort) {
    const std::string long_name(400, 'a');
    struct Case {
        const char *folder;
        int count, armed;
    } cases[] = {
        {"dumps/passes", 3, 1}, {"dumps", 0, 0}, {"", 2, 0},    {"/tmp/x", 1, 0},          {"../x", 1, 0},
        {"a/../b", 1, 0},       {"a//b", 1, 0},  {"./a", 1, 0}, {long_name.c_str(), 1, 0},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(gl_renderer_pass_dump_arm(c.folder, c.count), c.armed) << c.folder;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(s_pdump_left, c.armed ? c.count : 0) << c.folder;
    }
    EXPECT_EQ(gl_renderer_pass_dump_arm(std::string(399, 'b').c_str(), 1), 1);
    gl_renderer_pass_dump_arm(nullptr, 0);
}

}  // namespace
