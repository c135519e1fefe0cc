// The Hashes.ini pack's decode cache: queuing, the background decode, the
// byte budget with least-recently-used eviction, counted references and
// files that fail to decode.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "common/temp_dir.h"
#include "textures/hd_png_fixture.h"
#include "textures/hd_texture_pack.h"
#include "textures/hd_texture_pack_internal.h"

namespace {

namespace fx = hd_png_fixture;

class HdTextureDecodeCache : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& dir = tmp_.path();
        fx::write_png(dir / "a-1.png", 8, 8, 0xA);
        fx::write_png(dir / "b-1.png", 8, 8, 0xB);
        fx::write_png(dir / "c-1.png", 8, 8, 0xC);
        fx::write_png(dir / "d-1.png", 16, 16, 0xD);
        std::string broken = fx::png_bytes(8, 8, 0xE);
        for (size_t i = 40; i < broken.size(); ++i) broken[i] = char(0x5A);
        fx::write_file(dir / "e-1.png", broken);
        fx::write_file(dir / "f-1.png", "not an image at all");
        char err[128];
        ASSERT_TRUE(hd_texture_pack_create(dir.c_str(), &pack_, err, sizeof err)) << err;
    }
    void TearDown() override { hd_texture_pack_destroy(pack_); }

    // Requests until the decode settles: 1 ready or -1 failed.
    int settle(uint32_t tex) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int r = 0;
        while ((r = hd_texture_pack_request_decode(pack_, tex, 1)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return r;
    }
    bool has_item(uint32_t tex) {
        std::lock_guard<std::mutex> lock(pack_->decode.lock);
        return pack_->decode.items.count(hd_texture::make_key(tex, 1)) != 0;
    }
    // Keeps requests queued: the cache believes its worker runs.
    void hold_worker() { pack_->decode.worker_started = true; }
    void start_worker() { pack_->decode.worker = std::thread(hd_texture::decode_worker, &pack_->decode); }

    test_common::TempDir tmp_{"hddecode"};
    HdTexturePack* pack_ = nullptr;
};

TEST_F(HdTextureDecodeCache, RefusalsAndZeroBudget) {
    EXPECT_EQ(hd_texture_pack_request_decode(nullptr, 0xA, 1), -1);
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, 0x99, 1), -1);  // no entry
    hd_texture_pack_set_decode_budget(pack_, 0);
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, 0xA, 1), -1);
    EXPECT_FALSE(pack_->decode.worker_started);
    EXPECT_FALSE(pack_->decode.worker.joinable());

    HdTexturePixels px;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack_, 0xA, 1, &px), 0);  // never requested
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack_, 0xA, 1, nullptr), -1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(nullptr, 0xA, 1, &px), -1);
    hd_texture_pixels_release(nullptr);
    hd_texture_pixels_release(&px);
}

TEST_F(HdTextureDecodeCache, RepeatedRequestQueuesOnceAndDecodes) {
    hold_worker();
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, 0xA, 1), 0);
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, 0xA, 1), 0);
    ASSERT_EQ(pack_->decode.queue.size(), 1u);
    HdTexturePixels px;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack_, 0xA, 1, &px), 0);  // still queued

    start_worker();
    ASSERT_EQ(settle(0xA), 1);
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack_, 0xA, 1, &px), 1);
    EXPECT_EQ(px.width, 8u);
    EXPECT_EQ(px.height, 8u);
    EXPECT_EQ(px.row_bytes, 32u);
    EXPECT_EQ(0, std::memcmp(px.pixels, fx::pattern(8, 8, 0xA).data(), 256));
    hd_texture_pixels_release(&px);
    EXPECT_EQ(px.pixels, nullptr);
    EXPECT_EQ(px.handle, nullptr);
    EXPECT_EQ(pack_->decode.used, 256u);
}

TEST_F(HdTextureDecodeCache, QueueLimit) {
    hold_worker();
    // Only six keys exist, so fill the queue with stand-in keys directly.
    for (uint64_t k = 0; k < 32; ++k) pack_->decode.queue.push_back(0x1000 + k);
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, 0xA, 1), 0);
    EXPECT_FALSE(has_item(0xA));
}

TEST_F(HdTextureDecodeCache, LeastRecentlyUsedGoesFirst) {
    hd_texture_pack_set_decode_budget(pack_, 512);  // two 8x8 images
    ASSERT_EQ(settle(0xA), 1);
    ASSERT_EQ(settle(0xB), 1);
    ASSERT_EQ(hd_texture_pack_request_decode(pack_, 0xA, 1), 1);  // A is now the newer use
    ASSERT_EQ(settle(0xC), 1);
    EXPECT_TRUE(has_item(0xA));
    EXPECT_FALSE(has_item(0xB));
    EXPECT_EQ(pack_->decode.used, 512u);

    // Lowering the budget evicts at once, oldest use first.
    hd_texture_pack_set_decode_budget(pack_, 256);
    EXPECT_FALSE(has_item(0xA));
    EXPECT_TRUE(has_item(0xC));
    // An evicted key can be asked for again.
    hd_texture_pack_set_decode_budget(pack_, 512);
    EXPECT_EQ(settle(0xA), 1);
}

TEST_F(HdTextureDecodeCache, EvictionSparesPinnedQueuedAndDecoding) {
    auto& c = pack_->decode;
    auto add = [&](uint64_t key, int state, uint64_t last_use, bool pinned) {
        hd_texture::DecodeItem item;
        item.state = state;
        item.bytes = state == 2 ? 100 : 0;
        item.last_use = last_use;
        item.pinned = pinned;
        c.items[key] = item;
    };
    add(1, 2, 1, true);   // pinned, oldest use
    add(2, 0, 0, false);  // queued
    add(3, 1, 0, false);  // decoding
    add(4, 2, 5, false);
    add(5, 2, 3, false);
    c.used = 200;  // the two unpinned ready items
    c.budget = 250;
    hd_texture::evict_decode_cache(&c, 100);
    EXPECT_EQ(c.items.count(5), 0u);
    EXPECT_EQ(c.items.count(4), 1u);
    EXPECT_EQ(c.used, 100u);
    hd_texture::evict_decode_cache(&c, 1000);
    EXPECT_EQ(c.used, 0u);
    EXPECT_EQ(c.items.size(), 3u);
    EXPECT_EQ(c.items.count(1) + c.items.count(2) + c.items.count(3), 3u);
}

TEST_F(HdTextureDecodeCache, AcquiredImageOutlivesEvictionAndPack) {
    ASSERT_EQ(settle(0xA), 1);
    HdTexturePixels px;
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack_, 0xA, 1, &px), 1);
    hd_texture_pack_set_decode_budget(pack_, 0);
    EXPECT_FALSE(has_item(0xA));
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack_, 0xA, 1, nullptr), -1);
    hd_texture_pack_destroy(pack_);
    pack_ = nullptr;
    EXPECT_EQ(0, std::memcmp(px.pixels, fx::pattern(8, 8, 0xA).data(), 256));
    hd_texture_pixels_release(&px);
}

TEST_F(HdTextureDecodeCache, BadFilesAndOversizedImagesFailAlone) {
    hd_texture_pack_set_decode_budget(pack_, 600);
    ASSERT_EQ(settle(0xA), 1);
    EXPECT_EQ(settle(0xE), -1);                                    // corrupt image data
    EXPECT_EQ(settle(0xF), -1);                                    // no image at all
    EXPECT_EQ(settle(0xD), -1);                                    // 16x16 needs 1024 bytes, over the budget
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, 0xE, 1), -1);  // failures stay failed
    HdTexturePixels px;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack_, 0xE, 1, &px), -1);
    EXPECT_EQ(px.pixels, nullptr);
    // The good image was neither touched nor evicted.
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, 0xA, 1), 1);
    EXPECT_EQ(pack_->decode.used, 256u);
}

TEST_F(HdTextureDecodeCache, DestroyWithWorkPending) {
    for (uint32_t t : {0xAu, 0xBu, 0xCu, 0xDu, 0xEu}) hd_texture_pack_request_decode(pack_, t, 1);
    hd_texture_pack_destroy(pack_);
    pack_ = nullptr;
}

TEST(HdTextureImageDecoder, HeaderIsCheckedBeforeDecoding) {
    const std::string png = fx::png_bytes(300, 2, 1);
    const auto* data = reinterpret_cast<const uint8_t*>(png.data());
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(hd_texture::probe_image(data, png.size(), &w, &h));
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 2u);
    EXPECT_NE(hd_texture::decode_image(data, png.size(), 2400), nullptr);
    EXPECT_EQ(hd_texture::decode_image(data, png.size(), 2399), nullptr);
    // A header claiming a huge image is refused without decoding: patch the
    // width field of the IHDR chunk (bytes 16..19) to 0x7FFFFFFF.
    std::string huge = png;
    huge[16] = 0x7F;
    huge[17] = huge[18] = huge[19] = char(0xFF);
    EXPECT_EQ(
        hd_texture::decode_image(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), UINT64_MAX),
        nullptr);
    // Formats other than PNG and JPEG are not decoded (a BMP header here).
    static const char kBmp[] =
        "BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0"
        "\0\0\0\0\x04\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\0";
    const std::string bmp(kBmp, sizeof kBmp - 1);
    EXPECT_FALSE(hd_texture::probe_image(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size(), &w, &h));
    EXPECT_FALSE(hd_texture::probe_image(data, 0, &w, &h));
}

TEST(HdTextureImageDecoder, HostileStreamsAreRefusedBeforeTheDecoder) {
    uint32_t w = 0, h = 0;
    // A JPEG Huffman table whose code counts sum to 510 (at most 256 codes
    // exist), with its 510 symbols and a frame header after it, so the
    // header query would otherwise report a 1x1 image; also behind a fill
    // byte before the start marker.
    std::string dht = std::string("\xFF\xD8\xFF\xC4\x02\x11\x00\xFF\xFF", 9) + std::string(14 + 510, '\0') +
                      std::string("\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00\xFF\xD9", 15);
    for (const std::string& jpeg : {dht, "\xFF" + dht})
        EXPECT_FALSE(
            hd_texture::probe_image(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &w, &h));

    // A PNG whose image data chunk declares 1 GiB that the file does not hold.
    std::string png = fx::png_bytes(4, 4, 1);
    const size_t idat = png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    std::string huge = png;
    huge[idat - 4] = 0x40;
    huge[idat - 3] = huge[idat - 2] = huge[idat - 1] = 0;
    EXPECT_EQ(
        hd_texture::decode_image(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), UINT64_MAX),
        nullptr);
    // The untouched file still decodes.
    EXPECT_NE(hd_texture::decode_image(reinterpret_cast<const uint8_t*>(png.data()), png.size(), UINT64_MAX),
              nullptr);
}

}  // namespace
