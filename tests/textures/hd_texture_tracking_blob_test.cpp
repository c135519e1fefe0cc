// The upload tracking blob "HDT1": its exact layout for a fresh pack and for
// an upload split at the VRAM edge, the round trip into another pack, and
// the blobs the reader must refuse as a whole.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "textures/hd_png_fixture.h"
#include "textures/hd_texture_pack.h"
#include "textures/hd_texture_pack_internal.h"

namespace {

// Little-endian blob writer for hand-made blobs.
struct Blob {
    // The finished bytes, open to the tests so they can compare them or append to them.
    std::vector<uint8_t> b;
    // Keeps the low 16 bits, low byte first, and returns the blob itself so that calls can be
    // chained in the order of the layout.
    Blob& u16(uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    // The low half goes first: 0x12345678 becomes 78 56 34 12.
    Blob& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Blob& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    // Writes 24 bytes: the four letters, the word 1, the next serial, the number of uploads and a
    // zero word.
    Blob& header(uint64_t next, uint32_t count) {
        b.insert(b.end(), {'H', 'D', 'T', '1'});
        return u32(1).u64(next).u32(count).u32(0);
    }
    // Writes the 20 bytes in front of an upload's fragments, with a fixed hash. The fragment count
    // is written as given and not compared with what follows, which lets a test promise more than
    // it delivers.
    Blob& upload(uint64_t serial, uint16_t w, uint16_t h, uint32_t fragments) {
        return u64(serial).u32(0x1234).u16(w).u16(h).u32(fragments);
    }
    // Writes 12 bytes: the rectangle in VRAM, then the position of its first word within the
    // upload.
    Blob& fragment(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint16_t sx, uint16_t sy) {
        return u16(x).u16(y).u16(w).u16(h).u16(sx).u16(sy);
    }
};

// Two packs over the same folder: a_ is mostly the one saved from, b_ the one loaded into, so a
// round trip cannot succeed on state that was there already.
class TrackingBlob : public ::testing::Test {
protected:
    void SetUp() override {
        hd_png_fixture::write_png(tmp_.path() / "1-2.png", 2, 2);
        char err[128];
        ASSERT_TRUE(hd_texture_pack_create(tmp_.path().c_str(), &a_, err, sizeof err)) << err;
        ASSERT_TRUE(hd_texture_pack_create(tmp_.path().c_str(), &b_, err, sizeof err)) << err;
    }
    void TearDown() override {
        hd_texture_pack_destroy(a_);
        hd_texture_pack_destroy(b_);
    }
    // The saved buffer belongs to the caller and comes from malloc. It is copied into a vector and
    // freed here, so the tests need not release it.
    std::vector<uint8_t> save(const HdTexturePack* pack) {
        uint8_t* data = nullptr;
        size_t size = 0;
        EXPECT_TRUE(hd_texture_pack_tracking_state_save(pack, &data, &size));
        std::vector<uint8_t> out(data, data + size);
        std::free(data);
        return out;
    }
    test_common::TempDir tmp_{"hdt1"};
    HdTexturePack* a_ = nullptr;
    HdTexturePack* b_ = nullptr;
};

TEST_F(TrackingBlob, FreshPackIsTheEmptyHeader) {
    const std::vector<uint8_t> blob = save(a_);
    const Blob expected = Blob{}.header(1, 0);
    EXPECT_EQ(blob, expected.b);
    // Saving without a pack gives the same empty header instead of an error.
    EXPECT_EQ(save(nullptr), expected.b);
    // A fresh pack already has next serial 1, the value in the blob. Setting 9 first makes it
    // visible that loading writes it.
    b_->next_upload_serial = 9;
    EXPECT_TRUE(hd_texture_pack_tracking_state_load(b_, blob.data(), blob.size()));
    EXPECT_EQ(b_->next_upload_serial, 1u);
    EXPECT_TRUE(b_->uploads.empty());
}

TEST_F(TrackingBlob, UploadAcrossTheRightEdgeRoundTrips) {
    std::vector<uint16_t> words(64 * 16, 0x7777);
    uint32_t hash = 0;
    // Pixel values do not matter here; the returned hash is needed to build the expected record.
    ASSERT_TRUE(hd_texture_pack_track_upload(a_, 1000, 0, 64, 16, words.data(), words.size(), &hash));
    const std::vector<uint8_t> blob = save(a_);
    // 24 bytes of header, 20 of the upload and two fragments of 12 bytes.
    ASSERT_EQ(blob.size(), 68u);
    // The record and its two pieces: 24 words at x 1000, 40 wrapped to x 0.
    const Blob expected = Blob{}
                              .header(2, 1)
                              .u64(1)
                              .u32(hash)
                              .u16(64)
                              .u16(16)
                              .u32(2)
                              .fragment(1000, 0, 24, 16, 0, 0)
                              .fragment(0, 0, 40, 16, 24, 0);
    EXPECT_EQ(blob, expected.b);

    ASSERT_TRUE(hd_texture_pack_tracking_state_load(b_, blob.data(), blob.size()));
    ASSERT_EQ(b_->uploads.size(), 1u);
    const hd_texture::Upload& u = b_->uploads[0];
    const hd_texture::Upload& o = a_->uploads[0];
    EXPECT_EQ(u.serial, 1u);
    EXPECT_EQ(u.hash, hash);
    ASSERT_EQ(u.fragments.size(), 2u);
    // The second piece starts 24 words into the upload's rows, because the first piece used up 24
    // words before the edge.
    EXPECT_EQ(u.fragments[1].src_x, 24u);
    // The blob has no bounds, so the loader works them out from the fragments. They have to agree
    // with those the tracking made.
    EXPECT_EQ((std::vector<int>{u.bounds_x, u.bounds_y, u.bounds_w, u.bounds_h}),
              (std::vector<int>{o.bounds_x, o.bounds_y, o.bounds_w, o.bounds_h}));
    EXPECT_EQ(b_->next_upload_serial, 2u);
    // The restored upload is findable through the index again: a write over
    // the wrapped piece cuts it.
    hd_texture_pack_invalidate(b_, 0, 0, 40, 16);
    ASSERT_EQ(b_->uploads.size(), 1u);
    EXPECT_EQ(b_->uploads[0].fragments.size(), 1u);
    // Only the piece at x 1000 is left: 24 + 20 + 12 bytes.
    EXPECT_EQ(save(b_).size(), 56u);
}

TEST_F(TrackingBlob, RefusedBlobsChangeNothing) {
    // The valid base the bad blobs are measured against: serial 3 is below the next serial 5, and
    // one fragment covers the whole 16 x 16 upload.
    const Blob good = Blob{}.header(5, 1).upload(3, 16, 16, 1).fragment(0, 0, 16, 16, 0, 0);
    ASSERT_TRUE(hd_texture_pack_tracking_state_check(good.b.data(), good.b.size()));

    Blob trailing = good;
    trailing.b.push_back(0);
    // One upload more than the 8192 allowed. The serials 1 to 8193 differ and lie below 9000, so
    // they give no other reason to refuse.
    Blob many = Blob{}.header(9000, 8193);
    for (uint32_t i = 1; i <= 8193; ++i) many.upload(i, 1, 1, 1).fragment(uint16_t(i % 1024), 0, 1, 1, 0, 0);
    // The other cases each break one rule. The overlapping fragments share columns 8 to 15, the
    // source range reaches 1 + 16 = 17 in an upload 16 wide, and the short blob announces a
    // fragment but ends before it.
    struct Case {
        const char* what;
        Blob blob;
    } cases[] = {
        {"trailing byte", trailing},
        {"serial equal to next", Blob{}.header(3, 1).upload(3, 16, 16, 1).fragment(0, 0, 16, 16, 0, 0)},
        {"repeated serial", Blob{}
                                .header(5, 2)
                                .upload(2, 16, 16, 1)
                                .fragment(0, 0, 16, 16, 0, 0)
                                .upload(2, 16, 16, 1)
                                .fragment(100, 0, 16, 16, 0, 0)},
        {"overlapping fragments",
         Blob{}.header(5, 1).upload(1, 32, 16, 2).fragment(0, 0, 16, 16, 0, 0).fragment(8, 0, 16, 16, 16, 0)},
        {"src_x + w beyond width", Blob{}.header(5, 1).upload(1, 16, 16, 1).fragment(0, 0, 16, 16, 1, 0)},
        {"8193 uploads", many},
        {"short", Blob{}.header(5, 1).upload(1, 16, 16, 1)},
        {"next serial 0", Blob{}.header(0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(hd_texture_pack_tracking_state_check(c.blob.b.data(), c.blob.b.size())) << c.what;
        // All cases load into the same a_, which is still as created. A blob taken over even in
        // part would show as an upload or as a next serial other than 1.
        EXPECT_FALSE(hd_texture_pack_tracking_state_load(a_, c.blob.b.data(), c.blob.b.size())) << c.what;
        EXPECT_TRUE(a_->uploads.empty()) << c.what;
        EXPECT_EQ(a_->next_upload_serial, 1u) << c.what;
    }
    // A valid blob into no pack: accepted, nothing to change.
    EXPECT_TRUE(hd_texture_pack_tracking_state_load(nullptr, good.b.data(), good.b.size()));
}

// Uploads listed out of serial order still load into a list that the
// tracking can search by serial: a write over both cuts both.
TEST_F(TrackingBlob, UploadsOutOfSerialOrderAreFoundAfterLoading) {
    const Blob blob = Blob{}
                          .header(9, 2)
                          .upload(7, 16, 16, 1)
                          .fragment(0, 0, 16, 16, 0, 0)
                          .upload(2, 16, 16, 1)
                          .fragment(100, 0, 16, 16, 0, 0);
    ASSERT_TRUE(hd_texture_pack_tracking_state_load(a_, blob.b.data(), blob.b.size()));
    ASSERT_EQ(a_->uploads.size(), 2u);
    EXPECT_EQ(a_->uploads[0].serial, 2u);
    EXPECT_EQ(a_->uploads[1].serial, 7u);
    // Columns 0 to 127 cover both fragments, at 0 to 15 and 100 to 115, so neither upload has
    // anything left.
    hd_texture_pack_invalidate(a_, 0, 0, 128, 16);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(a_), 0u);
}

TEST_F(TrackingBlob, SavingMoreThan8192UploadsFails) {
    std::vector<uint16_t> word(1, 1);
    // Each upload gets a word of its own, 1024 to a row in rows 0 to 7. Overlapping uploads would
    // replace each other and the count would stay short of 8192.
    for (uint32_t i = 0; i < 8192; ++i)
        ASSERT_TRUE(hd_texture_pack_track_upload(a_, i % 1024, i / 1024, 1, 1, word.data(), 1, nullptr));
    uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(hd_texture_pack_tracking_state_save(a_, &data, &size));
    ASSERT_TRUE(hd_texture_pack_tracking_state_load(b_, data, size));
    EXPECT_EQ(b_->uploads.size(), 8192u);
    std::free(data);
    // The first word of row 8 is still free, so this one adds to the others and makes 8193.
    ASSERT_TRUE(hd_texture_pack_track_upload(a_, 0, 8, 1, 1, word.data(), 1, nullptr));
    EXPECT_FALSE(hd_texture_pack_tracking_state_save(a_, &data, &size));
    // data still held the address freed above. A failed save has to overwrite it, or a caller that
    // frees the result would free it twice.
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

// The writer refuses what the reader would: more than 262144 fragments in
// all, however small the blob stays.
TEST_F(TrackingBlob, SavingMoreThan262144FragmentsFails) {
    // 8192 uploads of 32 one-pixel fragments each: 262144 in all.
    for (uint32_t i = 0; i < 8192; ++i) {
        // Put straight into the list, without a place in the index, which saving does not need.
        // Tracking itself splits an upload only at the VRAM edges, so 32 pieces would take many
        // invalidations.
        hd_texture::Upload u;
        u.serial = i + 1;
        u.width = 32;
        u.height = 1;
        // 32 uploads share a row, each 32 words wide, so the fragments fill rows 0 to 255 without
        // overlapping: upload 33 starts at x 32 of row 1.
        for (uint32_t k = 0; k < 32; ++k) u.fragments.push_back({(i % 32) * 32 + k, i / 32, 1, 1, k, 0});
        a_->uploads.push_back(std::move(u));
    }
    // Must lie above the last serial, 8192, for the reader's check below to accept the blob.
    a_->next_upload_serial = 8193;
    uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(hd_texture_pack_tracking_state_save(a_, &data, &size));
    EXPECT_TRUE(hd_texture_pack_tracking_state_check(data, size));
    std::free(data);
    // Fragment 262145, in row 300 and so clear of all the others. The number of uploads is still
    // the allowed 8192, so only the fragment total can cause the refusal.
    a_->uploads.back().fragments.push_back({0, 300, 1, 1, 0, 0});
    EXPECT_FALSE(hd_texture_pack_tracking_state_save(a_, &data, &size));
    EXPECT_EQ(data, nullptr);
    a_->uploads.clear();
}

}  // namespace
