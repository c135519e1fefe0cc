// The HD texture session's notes: without a session nothing happens; the
// flags and the renderer's mode; uploads copied out of VRAM with wrapping,
// resets on whole-VRAM and out-of-range rectangles, the remembered uploads
// and a restage, copies, the texture window, and dumping switched off while
// the dump writer fails. Upload keys come from zlib's CRC-32.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/core/gpu_hooks.h"
#include "hd_session_fixture.h"

namespace fs = std::filesystem;

namespace {

using hd_session::pack_resident;

using hd_png_fixture::crc_words;

// Writes a 2 x 2 replacement whose file name is the upload key and the palette key in eight hex
// digits each. The longest name, 8 + 1 + 8 + 4 characters and the terminator, takes 22 of the 32
// bytes.
void entry(const fs::path& dir, uint32_t texture, uint32_t palette = 0) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x-%08x.png", texture, palette);
    hd_png_fixture::write_png(dir / name, 2, 2);
}

// Adds to the shared session fixture a recognisable VRAM content, a way to read rectangles out of
// it, and a folder of its own for the replacements.
class HdTextureSession : public hd_session_fixture::Session {
protected:
    // Neighbouring words differ by 13, so rectangles at different x in the same rows get different
    // keys. The values repeat after 65536 words, which is 64 rows: rectangles 64 rows apart would
    // hash alike.
    void fill_pattern() {
        for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 13 + 1);
    }
    // Reads a rectangle row by row, wrapping both coordinates by masking: with x 1000, column 24
    // comes from x 0 of the same row. The order matters, because the CRC of this list has to equal
    // the key of the upload.
    std::vector<uint16_t> words(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
        std::vector<uint16_t> out;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) out.push_back(vram[((y + r) & 511) * 1024 + ((x + c) & 1023)]);
        return out;
    }
    // Counts the uploads the pack follows at the moment. The session's own list, resident_uploads,
    // is separate: a reset empties the first and leaves the second.
    uint64_t tracked() { return hd_texture_pack_tracking_upload_count(session().pack); }

    test_common::TempDir tmp_{"hdsession"};
};

// Calls each entry once with arguments that would do something in a session, then checks that the
// renderer was not cleared, given a mode or synced.
TEST_F(HdTextureSession, WithoutASessionEveryEntryIsInert) {
    const uint64_t generation = hd_session::state().generation;
    EXPECT_EQ(gpu_hd_textures_active(), 0);
    EXPECT_EQ(gpu_hd_textures_replacements_enabled(), 0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0);
    // The order is first u, first v, last u, last v, so this is a 16 x 16 texel area.
    const int uv[4] = {0, 0, 15, 15};
    gpu_hd_textures_set_vram(vram.data());
    gpu_hd_textures_begin_upload(0, 0, 16, 16);
    gpu_hd_textures_track_upload(0, 0, 16, 16);
    // A width of 2000 is out of range and makes a running session reset and clear the renderer.
    // Here the clear count has to stay 0.
    gpu_hd_textures_invalidate(0, 0, 2000, 1);
    gpu_hd_textures_begin_copy(0, 0, 64, 0, 16, 16);
    gpu_hd_textures_end_copy();
    gpu_hd_textures_restage();
    gpu_hd_textures_observe_draw(2 << 7, 0, 0, uv, 0, 0);
    gpu_hd_textures_set_dump_enabled(1);
    GpuHdTextureImage image;
    // Filled with junk first, so the zero and null fields below prove that a failed acquire clears
    // the image itself.
    std::memset(&image, 0xAB, sizeof image);
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(2 << 7, 0, 0, uv, 0, 0, &image), 0);
    EXPECT_EQ(image.source, 0u);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.handle, nullptr);
    EXPECT_EQ(hd_session_fixture::renderer_log().clears, 0);
    EXPECT_TRUE(hd_session_fixture::renderer_log().modes.empty());
    EXPECT_TRUE(hd_session_fixture::renderer_log().syncs.empty());
    // Shutting down without a session still moves the generation on.
    gpu_hd_textures_shutdown();
    EXPECT_EQ(hd_session::state().generation, generation + 1);
}

TEST_F(HdTextureSession, FlagsDecideActivityAndTheRendererMode) {
    struct Case {
        bool replacements, dump;
        int active, mode;
    };
    // One flag is enough for the session to be active and the renderer to be in mode 1. Only with
    // both off are activity and mode 0.
    const Case cases[] = {{false, false, 0, 0}, {false, true, 1, 1}, {true, false, 1, 1}, {true, true, 1, 1}};
    for (const Case& c : cases) {
        // The checks below expect exactly one mode and one clear, so each case needs a log without
        // the entries of the case before.
        hd_session_fixture::record_renderer();
        const uint64_t generation = hd_session::state().generation;
        // Each install counts as a change of session: it clears the renderer once and moves the
        // generation on by one, even with both flags off.
        install_duck(tmp_.path(), c.replacements, c.dump);
        EXPECT_EQ(gpu_hd_textures_active(), c.active) << c.replacements << c.dump;
        EXPECT_EQ(gpu_hd_textures_replacements_enabled(), c.replacements ? 1 : 0);
        EXPECT_EQ(gpu_hd_textures_dump_enabled(), c.dump ? 1 : 0);
        EXPECT_EQ(hd_session_fixture::renderer_log().modes, std::vector<int>{c.mode});
        EXPECT_EQ(hd_session_fixture::renderer_log().clears, 1);
        EXPECT_EQ(hd_session::state().generation, generation + 1);
    }
    // Attached to the GPU core, the front door sees the same answers.
    const GpuHdTextureHooks saved = g_gpu_hd_texture_hooks;
    // The hook table is global, so it is saved before and put back after; otherwise later tests
    // would run with these hooks. The session is still the one of the last case, with both flags
    // on.
    hd_textures_attach_machine_hooks();
    EXPECT_EQ(g_gpu_hd_texture_hooks.gpu_hd_textures_active(), 1);
    EXPECT_EQ(g_gpu_hd_texture_hooks.gpu_hd_textures_dump_enabled(), 1);
    g_gpu_hd_texture_hooks = saved;
}

TEST_F(HdTextureSession, UploadAcrossTheRightEdgeIsReadWithWrapping) {
    fill_pattern();
    // Columns 1000..1023, then 0..39, of rows 10..73, row by row.
    std::vector<uint16_t> expected;
    // Built with two plain loops instead of words(), so the wrapping is checked against something
    // that does not mask coordinates. Each row gives 24 words up to the edge and 40 from x 0, 64
    // in all.
    for (uint32_t r = 10; r < 74; ++r) {
        for (uint32_t c = 1000; c < 1024; ++c) expected.push_back(vram[r * 1024 + c]);
        for (uint32_t c = 0; c < 40; ++c) expected.push_back(vram[r * 1024 + c]);
    }
    // The file carries the key of the wrapped pixels. Only an upload with a replacement is
    // remembered, so an entry in resident_uploads shows that exactly these words were hashed.
    entry(tmp_.path(), crc_words(expected));
    install_hashes(tmp_.path(), true, false);
    gpu_hd_textures_track_upload(1000, 10, 64, 64);
    EXPECT_EQ(tracked(), 1u);
    EXPECT_EQ(session().resident_uploads, std::vector<uint64_t>{pack_resident(1000, 10, 64, 64)});
    // The pixels given with the front door's note are not what is read.
    const GpuHdTextureHooks saved = g_gpu_hd_texture_hooks;
    hd_textures_attach_machine_hooks();
    // None of these words agree with the file's key by design: had the hook hashed them instead of
    // VRAM, the list cleared below would stay empty.
    const std::vector<uint16_t> other(64 * 64, 0x7FFF);
    session().resident_uploads.clear();
    g_gpu_hd_texture_hooks.gpu_hd_textures_track_upload(1000, 10, 64, 64, other.data());
    EXPECT_EQ(session().resident_uploads, std::vector<uint64_t>{pack_resident(1000, 10, 64, 64)});
    g_gpu_hd_texture_hooks = saved;
}

TEST_F(HdTextureSession, WholeVramAndOutOfRangeRectanglesResetTheTracking) {
    // The notes are lambdas without captures, which convert to plain function pointers; they reach
    // the session through the global entries alone.
    struct Case {
        const char* what;
        void (*note)();
        bool resets;
    };
    // The whole-VRAM upload is within range and still resets, while a width of 0 is ignored. The
    // copy's destination is row 256, far from the upload at rows 0 to 15, so only its width of
    // 1025 can explain the lost upload.
    const Case cases[] = {
        {"whole-VRAM upload", [] { gpu_hd_textures_track_upload(0, 0, 1024, 512); }, true},
        {"invalidate w 0", [] { gpu_hd_textures_invalidate(0, 0, 0, 16); }, false},
        {"invalidate w 2000", [] { gpu_hd_textures_invalidate(0, 0, 2000, 16); }, true},
        {"begin upload h 513", [] { gpu_hd_textures_begin_upload(0, 0, 16, 513); }, true},
        {"copy 1025 wide", [] { gpu_hd_textures_begin_copy(0, 0, 0, 256, 1025, 1); }, true},
        {"end copy alone", [] { gpu_hd_textures_end_copy(); }, false},
        {"invalidate elsewhere", [] { gpu_hd_textures_invalidate(500, 500, 8, 8); }, false},
    };
    fill_pattern();
    entry(tmp_.path(), crc_words(words(0, 0, 16, 16)));
    install_hashes(tmp_.path(), true, false);
    for (const Case& c : cases) {
        // Tracks the same rectangle again for each case. After a case without a reset it takes the
        // place of the earlier upload, so the count is 1 either way.
        gpu_hd_textures_track_upload(0, 0, 16, 16);
        ASSERT_EQ(tracked(), 1u) << c.what;
        // The log runs on through all cases, so the clears are compared with the count just before
        // the note.
        const int clears = hd_session_fixture::renderer_log().clears;
        c.note();
        EXPECT_EQ(tracked(), c.resets ? 0u : 1u) << c.what;
        EXPECT_EQ(hd_session_fixture::renderer_log().clears, clears + (c.resets ? 1 : 0)) << c.what;
        // The remembered upload survives every reset.
        EXPECT_EQ(session().resident_uploads, std::vector<uint64_t>{pack_resident(0, 0, 16, 16)}) << c.what;
    }
}

TEST_F(HdTextureSession, RememberedUploadsKeepTheNewest) {
    // All-zero VRAM: every 1 x 1 upload has one key, every 512 x 512 another.
    entry(tmp_.path(), crc_words(std::vector<uint16_t>(1, 0)));
    entry(tmp_.path(), crc_words(std::vector<uint16_t>(512 * 512, 0)));
    install_hashes(tmp_.path(), true, false);
    std::vector<uint64_t>& list = session().resident_uploads;

    // The repeated upload at (0, 0) adds no second record and does not move to the end: the list
    // stays in the order of first appearance.
    gpu_hd_textures_track_upload(0, 0, 1, 1);
    gpu_hd_textures_track_upload(1, 0, 1, 1);
    gpu_hd_textures_track_upload(0, 0, 1, 1);
    EXPECT_EQ(list, (std::vector<uint64_t>{pack_resident(0, 0, 1, 1), pack_resident(1, 0, 1, 1)}));
    // An upload without a replacement is not remembered.
    gpu_hd_textures_track_upload(2, 0, 2, 1);
    EXPECT_EQ(list.size(), 2u);

    list.clear();
    // 257 uploads with one key but different x are 257 different records. The list holds 256, so
    // the one at x 0 drops out and x 1 becomes the oldest.
    for (uint32_t x = 0; x < 257; ++x) gpu_hd_textures_track_upload(int(x), 0, 1, 1);
    ASSERT_EQ(list.size(), 256u);
    EXPECT_EQ(list.front(), pack_resident(1, 0, 1, 1));
    EXPECT_EQ(list.back(), pack_resident(256, 0, 1, 1));

    list.clear();
    // The three rectangles come to 262144 + 262144 + 1 = 524289 words, one more than VRAM has. The
    // oldest is gone although the list is far below 256 records, so the area counts as well.
    gpu_hd_textures_track_upload(0, 0, 512, 512);
    gpu_hd_textures_track_upload(512, 0, 512, 512);
    gpu_hd_textures_track_upload(0, 0, 1, 1);
    EXPECT_EQ(list, (std::vector<uint64_t>{pack_resident(512, 0, 512, 512), pack_resident(0, 0, 1, 1)}));
}

// A remembered record is built from the rectangle alone and cannot tell which pixels were there. A
// restage therefore has to go by what VRAM holds now.
TEST_F(HdTextureSession, RestageTracksAgainOnlyUnchangedUploads) {
    fill_pattern();
    entry(tmp_.path(), crc_words(words(0, 0, 16, 16)));
    entry(tmp_.path(), crc_words(words(64, 0, 16, 16)));
    install_hashes(tmp_.path(), true, false);
    gpu_hd_textures_track_upload(0, 0, 16, 16);
    gpu_hd_textures_track_upload(64, 0, 16, 16);
    ASSERT_EQ(session().resident_uploads.size(), 2u);
    // A state load brings back VRAM where the second texture differs.
    vram[5 * 1024 + 70] ^= 0x0101;
    const int clears = hd_session_fixture::renderer_log().clears;
    gpu_hd_textures_restage();
    EXPECT_EQ(hd_session_fixture::renderer_log().clears, clears + 1);
    ASSERT_EQ(tracked(), 1u);
    HdTexturePackMatch m;
    // Both queries ask for texels 0 to 15 in u and v in mode 2; they differ only in the page's x,
    // 0 against 64.
    const HdTextureDrawQuery first{0, 0, 2, 0, 15, 0, 15, 0, 0, vram.data(), vram.size()};
    EXPECT_EQ(hd_texture_pack_match(session().pack, &first, &m), 1);
    const HdTextureDrawQuery second{64, 0, 2, 0, 15, 0, 15, 0, 0, vram.data(), vram.size()};
    EXPECT_EQ(hd_texture_pack_match(session().pack, &second, &m), 0);
    // The changed rectangle stays remembered even though it is not tracked.
    EXPECT_EQ(session().resident_uploads.size(), 2u);
}

TEST_F(HdTextureSession, CopiesDropTheDestinationAndAreFollowedByTheLayoutPack) {
    fill_pattern();
    entry(tmp_.path(), crc_words(words(64, 0, 16, 16)));
    install_hashes(tmp_.path(), true, false, tmp_.path() / "layout");
    gpu_hd_textures_track_upload(64, 0, 16, 16);
    ASSERT_EQ(tracked(), 1u);
    // The source is (0, 0) and the destination (64, 0). The tracked upload at the destination is
    // dropped when the copy begins, not when it ends.
    gpu_hd_textures_begin_copy(0, 0, 64, 0, 16, 16);
    EXPECT_EQ(tracked(), 0u);
    EXPECT_TRUE(session().copy_pending);
    gpu_hd_textures_end_copy();
    EXPECT_FALSE(session().copy_pending);
    // A copy that wraps is not followed.
    gpu_hd_textures_begin_copy(1000, 0, 64, 0, 64, 16);
    EXPECT_FALSE(session().copy_pending);
}

TEST_F(HdTextureSession, TexelBoundsUnderTheTextureWindow) {
    struct Case {
        uint16_t texpage;
        int uv[4];
        uint32_t window;
        bool ok;
        int u_min, u_max, v_min, v_max;
    };
    // Packs four five-bit fields: the masks for u and v, then the offsets for u and v. Each unit
    // stands for 8 texels.
    const auto win = [](uint32_t mx, uint32_t my, uint32_t ox, uint32_t oy) {
        return mx | my << 5 | ox << 10 | oy << 15;
    };
    // The masked bits are replaced by those of the offset. Mask 1 and offset 1 force bit 3 of u,
    // so 0..15 becomes 8..15. Mask 2 with offset 3 keeps only the offset's bit 1, which forces bit
    // 4 of v: 0..15 becomes 16..31. Refused are a bound above 255, a negative one, a first u
    // behind the last, and mode 3.
    const Case cases[] = {
        {0, {0, 0, 15, 15}, win(1, 0, 1, 0), true, 8, 15, 0, 15},
        {0, {0, 0, 15, 15}, win(0, 2, 0, 3), true, 0, 15, 16, 31},
        {0, {3, 4, 200, 255}, 0, true, 3, 200, 4, 255},
        // Mask 1 with offset 0 folds u 0..15 onto 0..7.
        {0, {0, 0, 15, 15}, win(1, 0, 0, 0), true, 0, 7, 0, 15},
        {0, {0, 0, 256, 15}, 0, false, 0, 0, 0, 0},
        {0, {-1, 0, 15, 15}, 0, false, 0, 0, 0, 0},
        {0, {9, 0, 8, 15}, 0, false, 0, 0, 0, 0},
        {3 << 7, {0, 0, 15, 15}, 0, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        HdTextureDrawQuery q{};
        ASSERT_EQ(hd_session::build_query(c.texpage, 5, 6, c.uv, c.window, q), c.ok)
            << c.uv[0] << "," << c.uv[2];
        // After a refusal the query's fields are not looked at; only the return value counts.
        if (!c.ok) continue;
        EXPECT_EQ(q.u_min, c.u_min);
        EXPECT_EQ(q.u_max, c.u_max);
        EXPECT_EQ(q.v_min, c.v_min);
        EXPECT_EQ(q.v_max, c.v_max);
        EXPECT_EQ(q.clut_x, 5);
        EXPECT_EQ(q.vram, vram.data());
        EXPECT_EQ(q.vram_words, 524288u);
    }
    // Page word 0x1F: x bits 15 and the y bit; bits 7-8 the mode.
    HdTextureDrawQuery q{};
    const int uv[4] = {0, 0, 1, 1};
    // The low four bits, 15, select x 15 * 64 = 960 and bit 4 selects y 256.
    ASSERT_TRUE(hd_session::build_query(0x1F | 1 << 7, 0, 0, uv, 0, q));
    EXPECT_EQ(q.page_x, 960);
    EXPECT_EQ(q.page_y, 256);
    EXPECT_EQ(q.mode, 1);
    // The same uv passed just before, so the refusal comes from the missing VRAM pointer alone.
    gpu_hd_textures_bind_vram(nullptr);
    EXPECT_FALSE(hd_session::build_query(0, 0, 0, uv, 0, q));
}

TEST_F(HdTextureSession, DumpingOffWhileTheWriterFailsStaysOn) {
    // A 4-bit texture of 8 x 32 words at (64, 0) with its palette at (0, 256).
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t c = 0; c < 8; ++c) vram[r * 1024 + 64 + c] = uint16_t(0x1230 + r + c);
    // 1057 is 1 + 32 + 1024, which puts i into all three five-bit colour channels: 16 different
    // greys, each with the top bit set.
    for (uint32_t i = 0; i < 16; ++i) vram[256 * 1024 + i] = uint16_t(0x8000 | i * 1057);
    const fs::path root = tmp_.path() / "layout";
    install_duck(root, false, false);
    // A plain file takes the name of the dump folder, so the folder cannot be created and writing
    // fails.
    hd_png_fixture::write_file(root / "dumps", "not a folder");

    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    EXPECT_EQ(hd_session_fixture::renderer_log().modes.back(), 1);
    EXPECT_EQ(hd_session_fixture::renderer_log().syncs, std::vector<std::string>{"hd_set_dump"});
    gpu_hd_textures_track_upload(64, 0, 8, 32);
    // 8 words of four 4-bit texels make 32 columns, so u and v both run from 0 to 31.
    const int uv[4] = {0, 0, 31, 31};
    gpu_hd_textures_observe_draw(1, 0, 256, uv, 0, 0);
    EXPECT_EQ(session().counters.draw_queries, 1u);

    // Switching off has to write out what the draw left waiting. That fails, so dumping stays on,
    // with the reason kept in the session's error.
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    EXPECT_TRUE(session().dump_failed);
    EXPECT_NE(session().error.find("dump directory"), std::string::npos) << session().error;
    // Latched: no further draw is offered; switching off again tries again.
    gpu_hd_textures_observe_draw(1, 0, 256, uv, 0, 0);
    EXPECT_EQ(session().counters.draw_queries, 1u);
    const size_t modes = hd_session_fixture::renderer_log().modes.size();
    gpu_hd_textures_set_dump_enabled(0);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    // The renderer's mode did not change, so none is sent. The sync is noted for each of the three
    // switch calls, failed ones included.
    EXPECT_EQ(hd_session_fixture::renderer_log().modes.size(), modes);
    EXPECT_EQ(hd_session_fixture::renderer_log().syncs.size(), 3u);
}

}  // namespace
