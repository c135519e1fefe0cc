// The OpenGL renderer's VRAM coherence and operations: the upload queue's
// merging and collapsing, the present-dirty cells of coherence events, the
// row bands of overlapping copies, fills, copies and transfers drawn on the
// GL surfaces compared word for word with the software backend (read back
// both packed from the surface and through the VRAM-to-CPU transfer), and
// the coherence services: read-back, restage, peeks, the VRAM difference,
// the authority switches, netplay and a cancelled upload; the mask stencil
// rebuild; the 24-bit display policy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gl_parity.h"
#include "gpu/core/gpu_display.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_depth24.h"
#include "gpu/gl/gl_hd_session_services.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_texture_banks.h"
#include "gpu/gl/gl_vram_ops.h"
#include "gpu/gl/gl_vram_utils.h"
#include "netplay/netplay_session.h"

namespace {

using namespace gl_detail;
using gl_parity::GlParity;
using gl_parity::Image;

struct Box {
    int x0, y0, x1, y1;
    bool operator==(const Box &o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

std::vector<Box> queued() {
    std::vector<Box> out;
    for (int i = 0; i < s_up_nrects; ++i)
        out.push_back(Box{s_up_rects[i].x0, s_up_rects[i].y0, s_up_rects[i].x1, s_up_rects[i].y1});
    return out;
}

// Without a context nothing is uploaded, so the queue can be watched.
class UploadQueue : public testing::Test {
protected:
    void SetUp() override {
        keep_ok = s_raster_ok;
        s_raster_ok = 0;
        up_clear();
    }
    void TearDown() override {
        up_clear();
        s_raster_ok = keep_ok;
    }
    int keep_ok = 0;
};

TEST_F(UploadQueue, EmptyAndOversizedRectangles) {
    up_add(5, 5, 4, 5);
    EXPECT_TRUE(queued().empty());
    up_add(0, 0, 2000, 600);
    EXPECT_EQ(queued(), (std::vector<Box>{{0, 0, 1023, 511}}));
}

TEST_F(UploadQueue, MergesOnlyWhatFormsARectangle) {
    up_add(0, 0, 9, 9);
    up_add(10, 0, 19, 9);  // same rows, touching columns
    EXPECT_EQ(queued(), (std::vector<Box>{{0, 0, 19, 9}}));
    up_add(0, 10, 19, 19);  // same columns, touching rows
    EXPECT_EQ(queued(), (std::vector<Box>{{0, 0, 19, 19}}));
    up_add(5, 5, 6, 6);    // inside
    up_add(30, 5, 40, 6);  // same rows would not make a rectangle with the box
    EXPECT_EQ(queued(), (std::vector<Box>{{0, 0, 19, 19}, {30, 5, 40, 6}}));
    up_add(25, 0, 45, 30);  // contains the second one
    EXPECT_EQ(queued(), (std::vector<Box>{{0, 0, 19, 19}, {25, 0, 45, 30}}));
}

TEST_F(UploadQueue, SeventeenthWithoutAContextCollapsesToTheBoundingBox) {
    for (int i = 0; i < 16; ++i) up_add(40 * i, 3 * i, 40 * i + 10, 3 * i + 1);
    ASSERT_EQ(s_up_nrects, 16);
    up_add(900, 400, 901, 401);
    EXPECT_EQ(queued(), (std::vector<Box>{{0, 0, 901, 401}}));
}

TEST_F(UploadQueue, TransferWrapsIntoFourPieces) {
    up_add_transfer(1000, 500, 100, 20);
    EXPECT_EQ(queued(), (std::vector<Box>{
                            {1000, 500, 1023, 511}, {0, 500, 75, 511}, {1000, 0, 1023, 7}, {0, 0, 75, 7}}));
}

TEST(GlCoherence, EventsMarkTheirPresentCells) {
    std::fill(std::begin(s_present_dirty), std::end(s_present_dirty), 0);
    coh_record(kCohDraw, 1020, 508, 1030, 520);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(s_present_dirty[r], r == 31 ? uint64_t(1) << 63 : 0u) << r;
    std::fill(std::begin(s_present_dirty), std::end(s_present_dirty), 0);
    coh_record(kCohPack, 0, 0, 1023, 511);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(s_present_dirty[r], 0u) << r;
    const GlCohEvent &e = s_coh_ring[(s_coh_seq - 1) % kCohRing];
    EXPECT_EQ(e.kind, kCohPack);
}

// A copy reads each band of rows whole before writing it; a copy moving down
// over itself reads, further down, the rows it has already written.
TEST(GlCopyBands, BandHeightByOverlap) {
    struct Case {
        int sy, dy, h, band;
    } cases[] = {
        {0, 0, 100, 100},    // onto itself
        {0, 10, 100, 10},    // down over itself
        {10, 0, 100, 100},   // up over itself: every row is read before it is written
        {0, 200, 100, 100},  // apart
        {500, 4, 30, 16},    // down over itself across the bottom edge
        {0, 511, 100, 100},  // the destination wraps to above the source
    };
    for (const Case &c : cases) EXPECT_EQ(copy_band_rows(c.sy, c.dy, c.h), c.band) << c.sy << " " << c.dy;
}

using gl_parity::noise;

// GL VRAM through the VRAM-to-CPU transfer (read-back into the CPU copy).
Image gl_through_transfer_out() {
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    Image out(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    return out;
}

TEST_F(GlParity, FillsCopiesAndTransfersEqualTheSoftwareBackend) {
    const Image start = noise(0xC0FFEEu);
    std::vector<uint16_t> block(300 * 40);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint16_t(i * 2654435761u >> 7);
    struct Case {
        const char *name;
        std::function<void()> stream;
    } cases[] = {
        {"fills wrapping at both edges",
         [] {
             gr_fill_rect(1000, 500, 100, 20, 0x1234);
             gr_fill_rect(3, 7, 50, 9, 0x7FFF);
             gr_fill_rect(2000, 1000, 2000, 1000, 0x0421);  // wraps to (976, 488), clipped to all of VRAM
         }},
        {"copies: apart, overlapping both ways, wrapping",
         [] {
             gr_copy_rect(10, 10, 300, 200, 64, 48);
             gr_copy_rect(100, 100, 104, 108, 50, 60);  // down and right over itself
             gr_copy_rect(200, 300, 195, 290, 50, 60);  // up and left over itself
             gr_copy_rect(1000, 0, 0, 0, 100, 10);      // the source wraps
             gr_copy_rect(20, 500, 990, 505, 60, 30);   // the destination wraps both ways
             gr_copy_rect(0, 480, 0, 490, 1024, 40);    // full rows down over themselves across the edge
         }},
        {"copies with mask set and check",
         [] {
             gr_set_mask_bits(1, 0);
             gr_copy_rect(0, 0, 400, 0, 64, 64);
             gr_set_mask_bits(0, 1);
             gr_copy_rect(64, 0, 400, 32, 64, 64);  // half onto pixels just given the mask bit
             gr_set_mask_bits(1, 1);
             gr_copy_rect(128, 0, 440, 16, 64, 64);
             gr_set_mask_bits(0, 0);
         }},
        {"transfers and fills mixed with copies",
         [&block] {
             gr_vram_transfer_in(900, 490, 300, 40, block.data());
             gr_copy_rect(900, 490, 100, 100, 200, 30);
             gr_fill_rect(120, 110, 20, 5, 0x03E0);
             gr_vram_write(1023, 511, 0x8001);
             gr_copy_rect(1020, 508, 600, 300, 8, 8);
         }},
    };
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        up(scale);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const Image sw = gl_parity::run_software(start, c.stream);
            const Image packed = gl_parity::run_gl(start, c.stream);
            EXPECT_EQ(gl_parity::diff(packed, sw).count, 0)
                << gl_parity::describe(gl_parity::diff(packed, sw));
            const Image back = gl_through_transfer_out();
            EXPECT_EQ(gl_parity::diff(back, sw).count, 0) << gl_parity::describe(gl_parity::diff(back, sw));
        }
        gl_renderer_shutdown();
    }
}

// The display scan-out after GL drawing shows what GL drew: the same
// pixels as the software scan-out of the software backend's VRAM after the
// same stream, at 1x and 2x and with the VRAM surfaces at 1x in window mode.
TEST_F(GlParity, DisplayScanOutAfterGlDrawingEqualsTheSoftwareScanOut) {
    const Image start = noise(0x5CA7u);
    const auto stream = [] {
        gr_fill_rect(0, 0, 320, 240, 0x1234);
        gr_draw_flat_rect(10, 10, 100, 50, 0x7C00);
        gr_set_semi_transparency(1, 1);
        gr_draw_flat_rect(50, 30, 100, 100, 0x03E0);
        gr_set_semi_transparency(0, 0);
        gr_copy_rect(0, 0, 200, 100, 40, 40);
    };
    gl_parity::run_software(start, stream);
    std::vector<uint32_t> want(320 * 240), got(320 * 240);
    ASSERT_EQ(sw_render_display(want.data(), 320 * 4, 0, 0, 320, 240), 320 * 240);
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        if (mode == 2) setenv("PSX_GL_HIRES_WINDOW", "1", 1);
        if (mode < 2) {
            up(mode + 1);
        } else {
            glb_init(vram);
            glb_set_scale(2);
            std::string text;
            ASSERT_NE(bring_up(&text), 0) << text;
            ASSERT_EQ(s_hiw, 1);
            ASSERT_EQ(s_hr_scale, 1);
        }
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        std::memcpy(vram, start.data(), sizeof vram);
        gpu_reset_state(0);
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
        s_stencil_valid = 1;
        stream();
        // GL alone drew: the CPU copy still holds the start image.
        ASSERT_EQ(vram[20 * 1024 + 20], start[20 * 1024 + 20]);
        std::fill(got.begin(), got.end(), 0u);
        EXPECT_EQ(glb_render_display(got.data(), 320 * 4, 0, 0, 320, 240), 320 * 240);
        int differ = 0;
        for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
        EXPECT_EQ(differ, 0);
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        gl_renderer_shutdown();
        unsetenv("PSX_GL_HIRES_WINDOW");
    }
}

// A fill at the corner is cleared as four segments, and its event keeps the
// unwrapped end.
TEST_F(GlParity, FillAtTheCornerRecordsItsEvent) {
    up(1);
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gl_parity::reset_gl_side();
    s_pack_dirty.valid = 0;
    gr_fill_rect(1000, 500, 100, 20, 0x1F);
    const GlCohEvent &e = s_coh_ring[(s_coh_seq - 1) % kCohRing];
    EXPECT_EQ(e.kind, kCohFill);
    EXPECT_EQ((Box{e.x0, e.y0, e.x1, e.y1}), (Box{1000, 500, 1099, 519}));
    EXPECT_EQ(s_gpu_dirty, 1);
    ASSERT_TRUE(s_pack_dirty.valid);
    EXPECT_EQ((Box{s_pack_dirty.x0, s_pack_dirty.y0, s_pack_dirty.x1, s_pack_dirty.y1}),
              (Box{0, 0, 1023, 511}));
    const Image v = gl_parity::read_gl_vram();
    for (const Box b :
         {Box{1000, 500, 1023, 511}, Box{0, 500, 75, 511}, Box{1000, 0, 1023, 7}, Box{0, 0, 75, 7}})
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x)
                ASSERT_EQ(v[size_t(y) * 1024 + size_t(x)], 0x1F) << x << "," << y;
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
}

// The rectangle tests only the cells it covers after clipping.
TEST(GlPresentCells, RectangleTestsItsClippedCells) {
    const int keep = s_raster_ok;
    s_raster_ok = 1;
    std::fill(std::begin(s_present_dirty), std::end(s_present_dirty), 0);
    s_present_dirty[0] = uint64_t(1) << 62;
    EXPECT_EQ(gl_renderer_present_rect_dirty(1016, 0, 20, 8), 0);  // column 63 only
    s_present_dirty[0] = uint64_t(1) << 63;
    EXPECT_EQ(gl_renderer_present_rect_dirty(1016, 0, 20, 8), 1);
    EXPECT_EQ(gl_renderer_present_rect_dirty(1016, 0, 0, 8), 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(1024, 0, 8, 8), 0);
    s_raster_ok = 0;
    EXPECT_EQ(gl_renderer_present_rect_dirty(1016, 0, 20, 8), 0);
    s_raster_ok = keep;
}

// GL with drawing of its own, the CPU copy behind it.
class GlCoherenceGl : public GlParity {
protected:
    void SetUp() override {
        GlParity::SetUp();
        if (IsSkipped()) return;
        up(2);
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        std::memcpy(vram, noise(0xBEEFu).data(), sizeof vram);
        gpu_reset_state(0);
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
    }
    void TearDown() override {
        s_netplay_active = psx_netplay_active;
        gl_renderer_set_cpu_auth_dual(0);
        gl_renderer_set_hd_texture_mode(0);
        GlParity::TearDown();
    }
    static uint32_t diff_count(int *result = nullptr, int box[4] = nullptr) {
        uint32_t n = 99;
        int b[4];
        const int r = gl_renderer_vram_diff(&n, b, nullptr, nullptr);
        if (result) *result = r;
        if (box) std::copy(b, b + 4, box);
        return n;
    }
    static void draw_some() {
        gr_fill_rect(40, 30, 64, 16, 0x1111);
        gr_draw_flat_triangle(200, 100, 260, 100, 200, 180, 0x7C00);
        gr_copy_rect(40, 30, 500, 400, 64, 16);
    }
};

TEST_F(GlCoherenceGl, SyncBringsTheCpuCopyToGlAndTheDifferenceIsEmpty) {
    draw_some();
    int result = 0, box[4];
    uint32_t xy_samples[8];
    int xy[8][2];
    uint32_t n = 0;
    EXPECT_GT(gl_renderer_vram_diff(&n, box, xy, xy_samples), 1);  // samples of the difference
    EXPECT_GT(n, 0u);
    gl_renderer_sync_cpu();
    EXPECT_EQ(diff_count(&result, box), 0u);
    EXPECT_EQ(result, 1);
    EXPECT_EQ((Box{box[0], box[1], box[2], box[3]}), (Box{1024, 512, -1, -1}));
    // A peek reads what GL drew; one past the right edge is refused.
    uint16_t words[8] = {};
    EXPECT_EQ(gl_renderer_fbo_peek(40, 30, 8, 1, words), 1);
    for (uint16_t w : words) EXPECT_EQ(w, 0x1111);
    EXPECT_EQ(gl_renderer_fbo_peek(1020, 0, 8, 1, words), 0);
    EXPECT_EQ(gl_renderer_fbo_peek(-1, 0, 8, 1, words), 0);
    // The deferred form has filled the buffer when it returns.
    uint16_t later[4] = {};
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(500, 400, 4, 1, later), 1);
    for (uint16_t w : later) EXPECT_EQ(w, 0x1111);
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(1020, 0, 8, 1, later), 0);
}

TEST_F(GlCoherenceGl, ReadBackWithoutABoxReadsAllOfVram) {
    draw_some();
    gl_renderer_sync_cpu();
    const Image gl(vram, vram + 1024 * 512);
    std::memcpy(vram, noise(0x1234u).data(), sizeof vram);  // the CPU copy goes wrong everywhere
    s_gpu_dirty = 1;
    s_cpu_dirty.valid = 0;
    gl_renderer_sync_cpu();
    EXPECT_EQ(gl_parity::diff(Image(vram, vram + 1024 * 512), gl).count, 0);
    const GlCohEvent &e = s_coh_ring[(s_coh_seq - 1) % kCohRing];
    EXPECT_EQ(e.kind, kCohEnsure);
    EXPECT_EQ((Box{e.x0, e.y0, e.x1, e.y1}), (Box{0, 0, 1023, 511}));
}

TEST_F(GlCoherenceGl, RestageAfterAStateLoadPutsTheCpuCopyOnGl) {
    draw_some();
    std::memcpy(vram, noise(0x5A5Au).data(), sizeof vram);  // the loaded state's VRAM
    gl_renderer_restage_vram_after_savestate();
    EXPECT_EQ(diff_count(), 0u);
}

TEST_F(GlCoherenceGl, HdAuthorityAskedForDuringAnUploadWaitsForItsEnd) {
    rtb_vram_upload_open(1);
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(s_hd_native_authority, 0);
    rtb_vram_upload_open(0);
    EXPECT_EQ(s_hd_native_authority, 1);
    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(s_hd_native_authority, 0);
    // Switching on reads GL drawing back first.
    draw_some();
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(s_gpu_dirty, 0);
    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(diff_count(), 0u);
}

// In HD texture mode a pack re-uploads the box from the CPU copy into the
// native texture, straight or (PSX_GL_PBO_UPLOAD) through a staging
// buffer, with the same words either way.
TEST_F(GlCoherenceGl, HdModePacksTheCpuCopyStraightOrThroughAStagingBuffer) {
    const struct {
        const char *env;
        bool staged;
    } cases[] = {{"0", false}, {"1", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.env);
        gl_renderer_set_hd_texture_mode(0);
        gl_renderer_shutdown();
        setenv("PSX_GL_PBO_UPLOAD", c.env, 1);
        std::string text;
        ASSERT_NE(bring_up(&text), 0) << text;
        unsetenv("PSX_GL_PBO_UPLOAD");
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        const Image start = noise(0x77u);
        std::memcpy(vram, start.data(), sizeof vram);
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
        gl_renderer_set_hd_texture_mode(1);
        gr_fill_rect(40, 30, 64, 16, 0x1111);  // both copies; the box to pack
        vram[35 * 1024 + 50] = 0x2222;         // the CPU copy alone
        ASSERT_TRUE(s_pack_dirty.valid);
        // A draw sampling the 15-bit page at (0, 0) packs first.
        gr_set_draw_area(0, 0, 1023, 511);
        const uint64_t seq = s_coh_seq;
        gr_draw_textured_rect(600, 300, 8, 8, 0, 0, 0, 0, 2 << 7);
        std::vector<Box> packs;
        for (uint64_t n = seq; n < s_coh_seq; ++n) {
            const GlCohEvent &e = s_coh_ring[n % kCohRing];
            if (e.kind == kCohPack) packs.push_back(Box{e.x0, e.y0, e.x1, e.y1});
        }
        EXPECT_EQ(packs, (std::vector<Box>{{40, 30, 103, 45}}));
        EXPECT_EQ(s_raw_pbo != 0, c.staged);
        uint16_t px[4] = {};
        gl_vram_read_raw(49, 35, 3, 1, px);
        EXPECT_EQ(px[0], 0x1111);
        EXPECT_EQ(px[1], 0x2222);
        EXPECT_EQ(px[2], 0x1111);
        gl_vram_read_raw(40, 30, 1, 1, px);
        gl_vram_read_raw(103, 45, 2, 1, px + 1);
        EXPECT_EQ(px[0], 0x1111);
        EXPECT_EQ(px[1], 0x1111);                  // the box's last word
        EXPECT_EQ(px[2], start[45 * 1024 + 104]);  // past it: untouched
    }
}

uint64_t site_count(int flat, int site) {
    for (const GlBatchSite &e : s_batch_sites[flat]) if (e.cause == site) return e.count;
    return 0;
}

// The read-back counts its batch flushes under its own sites, one per batch.
TEST_F(GlCoherenceGl, ReadBackCountsItsFlushesUnderItsSites) {
    const uint64_t flat = site_count(1, 3258), tex = site_count(0, 3259);
    gr_draw_flat_triangle(200, 100, 260, 100, 200, 180, 0x7C00);  // stays batched
    gl_renderer_sync_cpu();
    EXPECT_EQ(site_count(1, 3258), flat + 1);
    EXPECT_EQ(site_count(0, 3259), tex) << "the empty textured batch is not flushed";
    EXPECT_EQ(vram[120 * 1024 + 210], 0x7C00);
}

// Clearing the HD texture cache draws what is queued first, under its own
// site, and leaves the textured batch no HD texture bound.
TEST_F(GlCoherenceGl, ClearingTheHdCacheDrawsTheQueueFirst) {
    const uint64_t flat = site_count(1, 3616);
    gr_draw_flat_triangle(200, 100, 260, 100, 200, 180, 0x7C00);  // stays batched
    s_tb_hd_tex = 9;
    gl_renderer_clear_hd_texture_cache();
    EXPECT_EQ(site_count(1, 3616), flat + 1);
    EXPECT_EQ(s_fb_n, 0);
    EXPECT_EQ(s_tb_hd_tex, 0u);
}

int s_stale = 0;
void note_stale() { ++s_stale; }

// Either way the switch goes, what was drawn under the old authority does not
// carry over: frame generation's captures are stale, the queued window work
// is drawn first, and switching on deselects a mod's texture bank.
TEST_F(GlCoherenceGl, HdAuthoritySwitchLeavesNothingOfTheOldAuthority) {
    GlRthFrameGenHooks hooks{};
    hooks.frames_stale = note_stale;
    gl_rth_set_frame_gen_hooks(&hooks);
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        s_stale = 0;
        s_selected_bank_tex = 7;
        const uint32_t words[6] = {};
        ASSERT_NE(hiw_enqueue(2, words, 3, 2), nullptr);
        const uint64_t flushes = s_hq_flushes;
        gl_renderer_set_hd_texture_mode(on);
        EXPECT_EQ(s_hd_native_authority, on);
        EXPECT_EQ(s_stale, 1);
        EXPECT_EQ(s_hq_n, 0);
        EXPECT_EQ(s_hq_flushes, flushes + 1);
        EXPECT_EQ(s_selected_bank_tex, on ? 0u : 7u);
    }
    // Without a usable rasteriser only the flags change, the same way.
    s_raster_ok = 0;
    s_selected_bank_tex = 7;
    s_stale = 0;
    gl_renderer_set_hd_texture_mode(1);
    s_raster_ok = 1;
    EXPECT_EQ(s_hd_native_authority, 1);
    EXPECT_EQ(s_stale, 1);
    EXPECT_EQ(s_selected_bank_tex, 0u);
    gl_rth_set_frame_gen_hooks(nullptr);
    s_selected_bank_tex = 0;
}

int netplay_on() { return 1; }

// Under netplay the CPU copy stays current: the first read brings GL drawing
// in, and from then on the software rasteriser draws everything too.
TEST_F(GlCoherenceGl, NetplayKeepsTheCpuCopyAuthoritative) {
    s_netplay_active = netplay_on;
    gr_fill_rect(10, 10, 16, 16, 0x0155);
    EXPECT_EQ(gr_vram_read(12, 12), 0x0155);
    EXPECT_EQ(gl_renderer_cpu_auth_dual(), 1);
    gr_draw_flat_rect(300, 300, 8, 8, 0x2AAA);
    EXPECT_EQ(vram[300 * 1024 + 303], 0x2AAA);  // no read needed
    EXPECT_EQ(diff_count(), 0u);
}

// GP1(01h) part-way through a CPU-to-VRAM transfer: the rows already
// written reach GL too.
TEST_F(GlCoherenceGl, CancelledUploadKeepsItsWrittenRowsOnGl) {
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0((100u << 16) | 100u);                                                     // y 100, x 100
    gpu_write_gp0((4u << 16) | 16u);                                                        // 16 x 4
    for (uint32_t i = 0; i < 20; ++i) gpu_write_gp0(0x7FFF0000u | (i * 0x0421u & 0x7FFF));  // 2.5 rows
    gpu_write_gp1(0x01000000u);
    EXPECT_EQ(vram[101 * 1024 + 111], 0x7FFF);  // the high half of a word
    EXPECT_EQ(diff_count(), 0u);
}

// The stencil rebuilt from the mask bits over a rectangle of a target, in
// tiles of at most 2048 x 2048.
TEST_F(GlParity, StencilRebuildTilesAndClipsToTheTarget) {
    up(4);
    EXPECT_EQ(gl_vram_stencil_from_mask_rect(s_hr_fbo, 4096, 2048, 0, 0, 4096, 2048), 2);
    EXPECT_EQ(gl_vram_stencil_from_mask_rect(s_hr_fbo, 4096, 2048, 4096, 0, 10, 10), 0);
    gl_renderer_shutdown();

    // Every word carries the mask bit, the stencil is then cleared and only
    // (-10, -10, 30, 30) rebuilt: a mask-checked rectangle over it keeps
    // exactly the 20 x 20 pixels at (0, 0).
    up(1);
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gl_parity::reset_gl_side();
    for (auto &w : vram) w = 0x8000 | 0x0123;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(gl_vram_stencil_from_mask_rect(s_hr_fbo, 1024, 512, -10, -10, 30, 30), 1);
    s_stencil_valid = 1;
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(0, 0, 40, 40, 0x7C00);
    gr_set_mask_bits(0, 0);
    const Image v = gl_parity::read_gl_vram();
    int wrong = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (v[size_t(y) * 1024 + size_t(x)] != ((x < 20 && y < 20) ? 0x8123 : 0x7C00)) ++wrong;
    EXPECT_EQ(wrong, 0);
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
}

// Mask-checked drawing after drawing that left the stencil stale, at
// scales 1 and 2: the rebuild when checking is switched on makes GL equal
// the software backend.
TEST_F(GlParity, MaskCheckedDrawsAfterAStaleStencilEqualSoftware) {
    const Image start = noise(0x77u);
    const auto stream = [] {
        gr_set_mask_bits(1, 0);
        gr_draw_flat_rect(10, 10, 100, 60, 0x0210);
        gr_set_mask_bits(0, 0);
        gr_draw_textured_rect(50, 40, 64, 64, 0, 0, 0, 480, 2 << 7);  // opaque texels without the set flag
        gr_set_mask_bits(0, 1);
        gr_draw_flat_rect(0, 0, 200, 150, 0x7FE0);
        gr_set_mask_bits(0, 0);
    };
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        up(scale);
        const gl_parity::Diff d = compare(start, stream);
        EXPECT_EQ(d.count, 0) << gl_parity::describe(d);
        gl_renderer_shutdown();
    }
}

// Copies without the mask settings carry the source's mask bits onto pixels
// whose bits differ (both ways, at scales 1 and 2); a mask-checked draw
// after them spares exactly the pixels the software backend spares.
TEST_F(GlParity, MaskCheckedDrawsAfterPlainCopiesEqualSoftware) {
    const Image start = noise(0x5A5Au);
    const auto stream = [] {
        gr_set_mask_bits(1, 0);
        gr_draw_flat_rect(10, 10, 100, 60, 0x0210);
        gr_set_mask_bits(0, 0);
        gr_copy_rect(10, 10, 300, 200, 100, 60);  // set bits onto mixed ones
        gr_fill_rect(600, 300, 40, 20, 0x0421);   // no bits
        gr_copy_rect(600, 300, 20, 20, 40, 20);   // cleared bits onto set ones
        gr_set_mask_bits(0, 1);
        gr_draw_flat_rect(0, 0, 700, 400, 0x7FE0);
        gr_set_mask_bits(0, 0);
    };
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        up(scale);
        const gl_parity::Diff d = compare(start, stream);
        EXPECT_EQ(d.count, 0) << gl_parity::describe(d);
        gl_renderer_shutdown();
    }
}

// The internal scale changed while the game runs: the context is rebuilt at
// the new scale, GL drawing is read back into the CPU copy first and comes
// back onto the new surface with its mask bits, so mask-checked drawing
// after the change equals the software backend.
TEST_F(GlParity, MaskCheckedDrawsAfterAScaleChangeEqualSoftware) {
    const Image start = noise(0x3131u);
    const auto before = [] {
        gr_set_mask_bits(1, 0);
        gr_draw_flat_rect(10, 10, 100, 60, 0x0210);
        gr_fill_rect(300, 20, 40, 40, 0x0421);
        gr_set_mask_bits(0, 0);
        gr_draw_textured_rect(50, 40, 64, 64, 0, 0, 0, 480, 2 << 7);
        gr_copy_rect(10, 10, 500, 300, 120, 80);  // mask bits travel with the copy
    };
    const auto after = [] {
        gr_set_mask_bits(0, 1);
        gr_draw_flat_rect(0, 0, 400, 150, 0x7FE0);
        gr_draw_flat_triangle(480, 280, 640, 280, 480, 400, 0x001F);
        gr_set_mask_bits(0, 0);
    };
    const Image sw = gl_parity::run_software(start, [&] {
        before();
        after();
    });
    const struct { int from, to; } changes[] = {{1, 2}, {2, 1}};
    for (const auto &c : changes) {
        SCOPED_TRACE(testing::Message() << c.from << "x to " << c.to << "x");
        up(c.from);
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        std::memcpy(vram, start.data(), sizeof vram);
        gpu_reset_state(0);
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
        s_stencil_valid = 1;
        before();
        glb_set_scale(c.to);
        gl_renderer_shutdown();
        std::string out;
        ASSERT_NE(bring_up(&out), 0) << out;
        ASSERT_EQ(s_hr_scale, c.to);
        gl_parity::reset_gl_side();
        after();
        const gl_parity::Diff d = gl_parity::diff(gl_parity::read_gl_vram(), sw);
        EXPECT_EQ(d.count, 0) << gl_parity::describe(d);
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        gl_renderer_shutdown();
    }
}

// A display 320 pixels wide and 240 lines high at (x, y), 24-bit or 15-bit.
void set_display(int x, int y, bool depth24) {
    gpu_write_gp1(0x06000000u | (uint32_t(0x260 + 320 * 8) << 12) | 0x260u);
    gpu_write_gp1(0x07000000u | (uint32_t(16 + 240) << 10) | 16u);
    gpu_write_gp1(0x05000000u | (uint32_t(y) << 10) | uint32_t(x));
    gpu_write_gp1(0x08000000u | (depth24 ? 0x11u : 0x01u));
}

class GlDepth24 : public GlCoherenceGl {
protected:
    void TearDown() override {
        set_display(0, 0, false);
        // The renderer leaves the mode at its next use, as after a movie;
        // the next test starts outside it.
        depth24_upload_policy();
        GlCoherenceGl::TearDown();
    }
};

TEST_F(GlDepth24, ScanOutBandIsOneAndAHalfWordsPerPixel) {
    set_display(0, 0, true);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320);
    ASSERT_EQ(info.height, 240);
    s_d24_skip_fb.valid = 0;
    depth24_mark_scanout_band();
    EXPECT_EQ((Box{s_d24_skip_fb.x0, s_d24_skip_fb.y0, s_d24_skip_fb.x1, s_d24_skip_fb.y1}),
              (Box{0, 0, 479, 239}));
    set_display(1000, 0, true);
    s_d24_skip_fb.valid = 0;
    depth24_mark_scanout_band();
    EXPECT_EQ((Box{s_d24_skip_fb.x0, s_d24_skip_fb.y0, s_d24_skip_fb.x1, s_d24_skip_fb.y1}),
              (Box{1000, 0, 1023, 239}));
}

// Movie frames stay in the CPU copy while a 24-bit display shows them;
// smaller transfers, and any transfer on a 15-bit display, go to GL.
TEST_F(GlDepth24, MovieFramesAreNotUploaded) {
    std::vector<uint16_t> frame(480 * 240, 0x1234);
    gr_vram_transfer_in(0, 0, 480, 240, frame.data());  // 15-bit display
    EXPECT_GT(s_up_nrects, 0);
    gl_renderer_flush_cpu_uploads();
    set_display(0, 0, true);
    gr_vram_write(600, 300, 0x0042);  // the mode is entered first
    EXPECT_EQ(s_depth24_skip_up, 1);
    gl_renderer_flush_cpu_uploads();
    s_d24_skip_fb.valid = 0;
    std::fill(frame.begin(), frame.end(), 0x2345);
    gr_vram_transfer_in(0, 0, 480, 240, frame.data());
    EXPECT_EQ(s_up_nrects, 0);
    ASSERT_TRUE(s_d24_skip_fb.valid);
    EXPECT_EQ((Box{s_d24_skip_fb.x0, s_d24_skip_fb.y0, s_d24_skip_fb.x1, s_d24_skip_fb.y1}),
              (Box{0, 0, 479, 239}));
    gr_vram_transfer_in(0, 0, 24, 240, frame.data());  // one macroblock column
    EXPECT_EQ(queued(), (std::vector<Box>{{0, 0, 23, 239}}));
}

// Entering empties the upload queue (onto GL, so that nothing written
// before the movie is missing there after it); leaving brings the band the
// movie played in back onto GL from the CPU copy, keeps the CPU copy as the
// guest wrote it, and forgets the presented pictures.
TEST_F(GlDepth24, EnteringDropsUploadsAndLeavingRestoresTheBand) {
    gr_vram_write(700, 400, 0x0777);
    EXPECT_EQ(s_up_nrects, 1);
    set_display(0, 0, true);
    gr_draw_flat_rect(600, 300, 4, 4, 0x001F);
    EXPECT_EQ(s_up_nrects, 0);
    EXPECT_EQ(vram[400 * 1024 + 700], 0x0777);
    std::vector<uint16_t> frame(480 * 240, 0x2345);
    gr_vram_transfer_in(0, 0, 480, 240, frame.data());
    EXPECT_GT(diff_count(), 0u);  // GL has not seen the movie
    std::fill(std::begin(s_present_dirty), std::end(s_present_dirty), 0);
    set_display(0, 0, false);
    gr_draw_flat_rect(900, 400, 4, 4, 0x03E0);  // the mode is left first
    EXPECT_EQ(s_depth24_skip_up, 0);
    for (uint64_t row : s_present_dirty) EXPECT_EQ(row, ~uint64_t(0));
    EXPECT_EQ(vram[100 * 1024 + 100], 0x2345);
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram[100 * 1024 + 100], 0x2345);  // not cleared by the read-back
    EXPECT_EQ(diff_count(), 0u);
}

}  // namespace
