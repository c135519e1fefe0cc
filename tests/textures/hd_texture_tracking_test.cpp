// VRAM upload tracking of the Hashes.ini pack: fragments at the VRAM edges,
// what invalidations leave of an upload, serials, and the debug listing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "textures/hd_png_fixture.h"
#include "textures/hd_texture_pack.h"
#include "textures/hd_texture_pack_internal.h"

namespace {

using hd_texture::Fragment;

bool same(const Fragment& f, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t sx, uint32_t sy) {
    return f.x == x && f.y == y && f.w == w && f.h == h && f.src_x == sx && f.src_y == sy;
}

class HdTextureTracking : public ::testing::Test {
protected:
    void SetUp() override {
        hd_png_fixture::write_png(tmp_.path() / "1-2.png", 2, 2);
        char err[128];
        ASSERT_TRUE(hd_texture_pack_create(tmp_.path().c_str(), &pack_, err, sizeof err)) << err;
        words_.assign(1024 * 512, 0x1234);
    }
    void TearDown() override { hd_texture_pack_destroy(pack_); }

    uint64_t track(uint32_t x, uint32_t y, uint16_t w, uint16_t h) {
        uint32_t hash = 0;
        EXPECT_TRUE(hd_texture_pack_track_upload(pack_, x, y, w, h, words_.data(), size_t(w) * h, &hash));
        return pack_->uploads.back().serial;
    }
    const hd_texture::Upload& upload(size_t i) const { return pack_->uploads.at(i); }

    // The index holds exactly the listed uploads, each in every cell its
    // bounds touch, and the tracked bounds hold them all.
    void check_index() const {
        size_t registered = 0;
        for (const auto& list : pack_->cells) registered += list.size();
        size_t expected = 0;
        for (const auto& u : pack_->uploads) {
            ASSERT_FALSE(u.fragments.empty());
            const uint32_t cols =
                std::min(31u, uint32_t(u.bounds_x + u.bounds_w - 1) / 32) - uint32_t(u.bounds_x) / 32 + 1;
            const uint32_t rows =
                std::min(15u, uint32_t(u.bounds_y + u.bounds_h - 1) / 32) - uint32_t(u.bounds_y) / 32 + 1;
            EXPECT_EQ(u.cells.size(), size_t(cols) * rows);
            expected += u.cells.size();
            for (uint16_t cell : u.cells) {
                const auto& list = pack_->cells[cell];
                EXPECT_NE(std::find(list.begin(), list.end(), u.serial), list.end());
            }
            const auto& tb = pack_->tracked_bounds;
            EXPECT_LE(tb.x, uint32_t(u.bounds_x));
            EXPECT_GE(tb.x + tb.w, uint32_t(u.bounds_x + u.bounds_w));
        }
        EXPECT_EQ(registered, expected);
    }

    test_common::TempDir tmp_{"hdtrack"};
    HdTexturePack* pack_ = nullptr;
    std::vector<uint16_t> words_;
};

TEST_F(HdTextureTracking, UploadAcrossTheRightEdgeSplits) {
    track(1000, 40, 64, 16);
    const auto& u = upload(0);
    ASSERT_EQ(u.fragments.size(), 2u);
    EXPECT_TRUE(same(u.fragments[0], 1000, 40, 24, 16, 0, 0));
    EXPECT_TRUE(same(u.fragments[1], 0, 40, 40, 16, 24, 0));
    // Bounds span both pieces, so the upload sits in cells of both edges.
    EXPECT_EQ(u.bounds_x, 0);
    EXPECT_EQ(u.bounds_w, 1024);
    check_index();

    // Both edges at once: four pieces.
    Fragment f[4];
    ASSERT_EQ(hd_texture::physical_fragments(1020, 510, 8, 4, f), 4);
    EXPECT_TRUE(same(f[0], 1020, 510, 4, 2, 0, 0));
    EXPECT_TRUE(same(f[1], 0, 510, 4, 2, 4, 0));
    EXPECT_TRUE(same(f[2], 1020, 0, 4, 2, 0, 2));
    EXPECT_TRUE(same(f[3], 0, 0, 4, 2, 4, 2));
    // Positions outside VRAM wrap like the hardware's coordinates.
    ASSERT_EQ(hd_texture::physical_fragments(1024 + 5, 512 + 6, 2, 2, f), 1);
    EXPECT_TRUE(same(f[0], 5, 6, 2, 2, 0, 0));
}

TEST_F(HdTextureTracking, PixelWriteInsideLeavesFourPieces) {
    const uint64_t serial = track(100, 200, 16, 16);
    const uint32_t hash = upload(0).hash;
    hd_texture_pack_invalidate(pack_, 107, 207, 2, 2);
    const auto& u = upload(0);
    ASSERT_EQ(u.fragments.size(), 4u);
    EXPECT_TRUE(same(u.fragments[0], 100, 200, 16, 7, 0, 0));  // above
    EXPECT_TRUE(same(u.fragments[1], 100, 209, 16, 7, 0, 9));  // below
    EXPECT_TRUE(same(u.fragments[2], 100, 207, 7, 2, 0, 7));   // left
    EXPECT_TRUE(same(u.fragments[3], 109, 207, 7, 2, 9, 7));   // right
    EXPECT_EQ(u.serial, serial);
    EXPECT_EQ(u.hash, hash);
    check_index();

    // The same write again touches only the hole: nothing changes.
    hd_texture_pack_invalidate(pack_, 107, 207, 2, 2);
    EXPECT_EQ(upload(0).fragments.size(), 4u);
}

TEST_F(HdTextureTracking, FillsCopiesAndRepeatsRemoveWhatTheyCover) {
    const uint64_t first = track(0, 0, 64, 64);
    track(0, 0, 64, 64);
    ASSERT_EQ(hd_texture_pack_tracking_upload_count(pack_), 1u);
    EXPECT_EQ(upload(0).serial, first + 1);

    track(128, 0, 32, 32);
    track(256, 0, 32, 32);
    // A fill over the whole first upload and half of the second.
    hd_texture_pack_invalidate(pack_, 0, 0, 144, 64);
    ASSERT_EQ(hd_texture_pack_tracking_upload_count(pack_), 2u);
    EXPECT_TRUE(same(upload(0).fragments.at(0), 144, 0, 16, 32, 16, 0));
    // A copy destination that wraps past the right edge onto the last one.
    hd_texture_pack_invalidate(pack_, 1000, 0, 1024, 512);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack_), 0u);
    EXPECT_EQ(pack_->tracked_bounds.w, 0u);
    check_index();

    // Outside every upload: nothing to do.
    track(512, 256, 8, 8);
    hd_texture_pack_invalidate(pack_, 0, 0, 8, 8);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack_), 1u);
}

TEST_F(HdTextureTracking, RejectedCallsChangeNothingAndResetKeepsSerials) {
    const uint64_t last = track(0, 0, 4, 4);
    struct Case {
        uint16_t w, h;
        size_t words;
    };
    const Case cases[] = {{0, 4, 16}, {1025, 1, 1025}, {4, 513, 4 * 513}, {4, 4, 15}};
    for (const Case& c : cases) {
        uint32_t hash = 7;
        EXPECT_FALSE(hd_texture_pack_track_upload(pack_, 0, 0, c.w, c.h, words_.data(), c.words, &hash));
        EXPECT_EQ(hash, 0u);
    }
    uint32_t hash = 7;
    EXPECT_FALSE(hd_texture_pack_track_upload(pack_, 0, 0, 4, 4, nullptr, 16, &hash));
    EXPECT_FALSE(hd_texture_pack_track_upload(nullptr, 0, 0, 4, 4, words_.data(), 16, &hash));
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack_), 1u);
    EXPECT_EQ(pack_->next_upload_serial, last + 1);

    hd_texture_pack_reset_tracking(pack_);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(pack_), 0u);
    EXPECT_EQ(track(0, 0, 4, 4), last + 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(nullptr), 0u);
}

TEST_F(HdTextureTracking, HashIsTheCrcOfTheUploadedWords) {
    std::vector<uint16_t> words(64);
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(i);
    uint32_t hash = 0;
    ASSERT_TRUE(hd_texture_pack_track_upload(pack_, 0, 0, 8, 8, words.data(), words.size(), &hash));
    EXPECT_EQ(hash, 0x428d69dfu);  // zlib.crc32 of words 0..63, little-endian
}

TEST_F(HdTextureTracking, DebugListingNewestFirst) {
    const uint16_t two[4] = {0x1234, 0x1234, 0x1234, 0x1234};
    track(1000, 10, 64, 16);  // hash of 0x1234 words
    uint32_t hash = 0;
    ASSERT_TRUE(hd_texture_pack_track_upload(pack_, 2, 12, 2, 2, two, 4, &hash));
    char out[512];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(pack_, 500, 500, out, sizeof out), 0);
    EXPECT_STREQ(out, "");

    ASSERT_EQ(hd_texture_pack_debug_uploads_at(pack_, 1, 10, out, sizeof out), 1);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "{\"serial\":1,\"hash\":\"%08x\",\"w\":64,\"h\":16,\"rect\":[0,10,40,2],\"src\":[24,0],"
                  "\"in_pack\":0}",
                  upload(0).hash);
    EXPECT_STREQ(out, expected);
    // The word the 2x2 upload covers belongs to it alone now.
    ASSERT_EQ(hd_texture_pack_debug_uploads_at(pack_, 2, 12, out, sizeof out), 1);
    EXPECT_NE(std::string(out).find("\"serial\":2"), std::string::npos);

    // A buffer too small for the object keeps its cut text and counts none.
    char tiny[20];
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(pack_, 1, 10, tiny, sizeof tiny), 0);
    EXPECT_EQ(std::string(tiny), std::string(expected).substr(0, 19));
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(nullptr, 1, 10, out, sizeof out), 0);
}

}  // namespace
