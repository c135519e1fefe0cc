// Preloading replacement images: the shared runner (thread counts, every
// index exactly once, thrown calls counted) and both pack kinds' preloads
// within a byte cap (over-cap images, a cap below what is pinned, repeated
// preloads and images already decoded on demand).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "textures/duck_fixture.h"
#include "textures/duck_texture_internal.h"
#include "textures/hd_png_fixture.h"
#include "textures/hd_texture_pack.h"
#include "textures/hd_texture_pack_internal.h"
#include "textures/texture_preload_runner.h"

namespace {

namespace fx = hd_png_fixture;

// extra is the number of threads expected besides the caller, which works through the items as
// well.
TEST(TexturePreloadRunner, ThreadCountsAndEveryIndexOnce) {
    struct Case {
        uint64_t count;
        uint32_t threads, hardware, extra;
    };
    // The smallest of the requested threads, the hardware's and the item count decides, less one
    // for the caller: 16 wanted, 4 present and 100 items give 3 extra threads.
    const Case cases[] = {
        {10, 0, 8, 0},    // 0 threads behaves as 1
        {100, 16, 4, 3},  // capped by the hardware, the caller counted
        {100, 4, 0, 0},   // no hardware concurrency reported: the caller alone
        {1, 4, 8, 0},     // one item never starts extra threads
        {2, 4, 8, 1},     // extra threads only while below the count
        {0, 4, 8, 0},
    };
    for (const Case& c : cases) {
        // One counter for each index, atomic because the calls may come from several threads at
        // once.
        std::vector<std::atomic<int>> calls(c.count);
        // No case expects 99, so the runner has to set the number itself, also when there are no
        // items.
        uint32_t started = 99;
        const uint64_t errors = psx_texpreload::run_with(
            c.count, c.threads, c.hardware, [&](uint64_t i) { calls[i].fetch_add(1); }, &started);
        EXPECT_EQ(errors, 0u);
        EXPECT_EQ(started, c.extra) << c.count << " " << c.threads << " " << c.hardware;
        for (auto& n : calls) EXPECT_EQ(n.load(), 1);
    }
}

// An exception leaving a thread's function would end the program, so the runner has to catch it
// around each call and go on with the next index.
TEST(TexturePreloadRunner, ThrownCallsAreCountedAndTheRestStillRuns) {
    std::atomic<uint64_t> done{0};
    const uint64_t errors = psx_texpreload::run_with(50, 4, 4, [&](uint64_t i) {
        if (i % 5 == 0) throw std::runtime_error("bad image");
        done.fetch_add(1);
    });
    // The indices 0, 5, up to 45 throw, 10 of 50.
    EXPECT_EQ(errors, 10u);
    EXPECT_EQ(done.load(), 40u);
}

// Three 8 x 8 images (256 bytes of RGBA each) and one broken file.
class HashesPreload : public ::testing::Test {
protected:
    // The names are hex keys: a-1.png is texture 0xA with palette 1. Each image decodes to 8 * 8 *
    // 4 = 256 bytes, the unit for the caps below.
    void SetUp() override {
        fx::write_png(tmp_.path() / "a-1.png", 8, 8, 0xA);
        fx::write_png(tmp_.path() / "b-1.png", 8, 8, 0xB);
        fx::write_png(tmp_.path() / "c-1.png", 8, 8, 0xC);
        char err[128];
        ASSERT_TRUE(hd_texture_pack_create(tmp_.path().c_str(), &pack_, err, sizeof err)) << err;
    }
    void TearDown() override { hd_texture_pack_destroy(pack_); }
    // State 2 means the image is decoded. Being pinned alone is not enough, the pixels must be
    // there too.
    bool pinned(uint32_t tex) {
        auto it = pack_->decode.items.find(hd_texture::make_key(tex, 1));
        return it != pack_->decode.items.end() && it->second.pinned && it->second.state == 2;
    }
    test_common::TempDir tmp_{"hdpreload"};
    HdTexturePack* pack_ = nullptr;
};

// 255 is one byte less than a single image. Images over the cap are not failures, and they leave
// no entry behind in the decode cache.
TEST_F(HashesPreload, CapBelowEveryImageMarksAllOverCap) {
    HdTexturePreloadStats st;
    EXPECT_EQ(hd_texture_pack_preload(pack_, 255, 4, &st), 0);
    EXPECT_EQ(st.total, 3u);
    EXPECT_EQ(st.preloaded, 0u);
    EXPECT_EQ(st.over_cap, 3u);
    EXPECT_EQ(st.failed, 0u);
    EXPECT_EQ(st.pinned_bytes, 0u);
    EXPECT_TRUE(pack_->decode.items.empty());
}

TEST_F(HashesPreload, PinsWithinTheCapThenAddsTheRestAndRefusesACapBelowThePinned) {
    HdTexturePreloadStats st;
    // Two images of 256 bytes fill the cap of 512 exactly, so a total equal to the cap is still
    // allowed. The result 0 says that not everything is pinned.
    EXPECT_EQ(hd_texture_pack_preload(pack_, 512, 4, &st), 0);
    EXPECT_EQ(st.preloaded, 2u);
    EXPECT_EQ(st.over_cap, 1u);
    EXPECT_EQ(st.pinned_bytes, 512u);
    EXPECT_EQ(pack_->decode.used, 0u);  // pinned bytes are not on-demand bytes

    // The cap is below the 512 bytes already pinned. Nothing is unpinned to meet it: the call
    // returns -1, keeps both images and counts the third as failed rather than over the cap.
    EXPECT_EQ(hd_texture_pack_preload(pack_, 255, 4, &st), -1);
    EXPECT_EQ(st.total, 3u);
    EXPECT_EQ(st.preloaded, 2u);
    EXPECT_EQ(st.over_cap, 0u);
    EXPECT_EQ(st.failed, 1u);
    EXPECT_EQ(st.pinned_bytes, 512u);

    // Now all fit, 3 * 256 = 768 bytes, and the result becomes 1. preloaded counts the two images
    // pinned earlier as well.
    EXPECT_EQ(hd_texture_pack_preload(pack_, 1024, 4, &st), 1);
    EXPECT_EQ(st.preloaded, 3u);
    EXPECT_EQ(st.pinned_bytes, 768u);
    EXPECT_TRUE(pinned(0xA) && pinned(0xB) && pinned(0xC));
    EXPECT_EQ(hd_texture_pack_preload(nullptr, 1024, 4, &st), -1);
}

TEST_F(HashesPreload, AnImageDecodedOnDemandBecomesPinnedAndLeavesTheBudget) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The decode runs in the background, so the request is repeated until it reports 1. The
    // deadline turns a decode that never finishes into a failed check instead of a hanging test.
    while (hd_texture_pack_request_decode(pack_, 0xA, 1) != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(pack_->decode.used, 256u);
    HdTexturePreloadStats st;
    EXPECT_EQ(hd_texture_pack_preload(pack_, 1 << 20, 1, &st), 1);
    EXPECT_EQ(st.preloaded, 3u);
    // The 256 bytes move from the on-demand budget to the pinned ones instead of being counted in
    // both.
    EXPECT_EQ(pack_->decode.used, 0u);
    EXPECT_TRUE(pinned(0xA));
}

TEST(DuckPreload, PinsEntriesWithinItsCapAndSkipsUnreadableOnes) {
    test_common::TempDir tmp{"duckpreload"};
    const auto repl = tmp.path() / "replacements";
    fx::write_png(repl / duck_fixture::p4_name("0000000000000001"), 16, 16, 1);  // 1024 bytes
    fx::write_png(repl / duck_fixture::p4_name("0000000000000002"), 16, 16, 2);
    fx::write_png(repl / duck_fixture::p4_name("0000000000000003"), 32, 32, 3);  // 4096 bytes
    fx::write_file(repl / duck_fixture::p4_name("0000000000000004"), "not a picture");
    char err[256] = "";
    DuckTexturePack* pack = nullptr;
    ASSERT_EQ(duck_texture_pack_create(tmp.path().c_str(), &pack, err, sizeof err), 1) << err;
    HdTexturePreloadStats st;
    // The two small images take 2048 bytes; adding 4096 would give 6144, above 3000. The text file
    // counts as failed, not as over the cap.
    EXPECT_EQ(duck_texture_pack_preload(pack, 3000, 4, &st), 0);
    EXPECT_EQ(st.total, 4u);
    EXPECT_EQ(st.preloaded, 2u);
    EXPECT_EQ(st.over_cap, 1u);
    EXPECT_EQ(st.failed, 1u);
    EXPECT_EQ(st.pinned_bytes, 2048u);
    {
        // The decode map belongs to state shared with the worker thread and is read under its
        // lock. The block ends before the next preload, which stores its images in the same map.
        std::lock_guard<std::mutex> lock(pack->worker.lock);
        size_t pinned = 0;
        for (const auto& [id, d] : pack->worker.decodes) pinned += d.pinned && d.state == 2 ? 1 : 0;
        EXPECT_EQ(pinned, 2u);
        EXPECT_EQ(pack->worker.decoded_bytes, 0u);
        EXPECT_FALSE(pack->worker.started);  // the preload never starts the worker
    }
    // 1000 is below the 2048 bytes already pinned.
    EXPECT_EQ(duck_texture_pack_preload(pack, 1000, 4, &st), -1);
    // All three pictures fit into 8192, yet the result stays 0 because the fourth file cannot be
    // read.
    EXPECT_EQ(duck_texture_pack_preload(pack, 8192, 2, &st), 0);
    EXPECT_EQ(st.preloaded, 3u);
    EXPECT_EQ(st.pinned_bytes, 6144u);
    DuckTexturePixels px{};
    // Ids count from 1, so 3 is the third entry, the 32 x 32 picture pinned by the last preload.
    ASSERT_EQ(duck_texture_pack_acquire_decoded(pack, 3, &px), 1);
    EXPECT_EQ(px.width, 32u);
    duck_texture_pixels_release(&px);
    duck_texture_pack_destroy(pack);
}

// The cache states a preload meets when it stores its images: an entry
// decoded on demand is taken over (its bytes leave the on-demand budget), one
// whose on-demand decode is queued keeps it and counts as failed, and a name
// found twice is neither counted nor read.
TEST(DuckPreload, TakesOverReadyEntriesLeavesQueuedOnesAndSkipsAmbiguousNames) {
    test_common::TempDir tmp{"duckpreloadstates"};
    const auto repl = tmp.path() / "replacements";
    fx::write_png(repl / duck_fixture::p4_name("0000000000000001"), 16, 16, 1);
    fx::write_png(repl / duck_fixture::p4_name("0000000000000002"), 16, 16, 2);
    fx::write_png(repl / duck_fixture::p4_name("0000000000000003"), 16, 16, 3);
    fx::write_png(repl / duck_fixture::p4_name("0000000000000003", ".webp"), 16, 16, 3);
    char err[256] = "";
    DuckTexturePack* pack = nullptr;
    ASSERT_EQ(duck_texture_pack_create(tmp.path().c_str(), &pack, err, sizeof err), 1) << err;
    // Finds an entry by the hash in its path and gives its position plus one, the id the decode
    // map uses. 0 means not found.
    auto id_of = [&](const char* hash) -> uint64_t {
        for (size_t i = 0; i < pack->entries.size(); ++i)
            if (pack->entries[i].path.find(hash) != std::string::npos) return i + 1;
        return 0;
    };
    const uint64_t ready = id_of("0000000000000001"), queued = id_of("0000000000000002");
    ASSERT_NE(ready, 0u);
    ASSERT_NE(queued, 0u);
    ASSERT_TRUE(pack->entries[id_of("0000000000000003") - 1].ambiguous);
    {
        // The states are set by hand instead of by requests, so the outcome does not depend on how
        // far a worker has come.
        std::lock_guard<std::mutex> lock(pack->worker.lock);
        auto old = std::make_shared<duck_texture::Image>();
        // 8 x 8 where the file holds 16 x 16, so the width tells afterwards which image the entry
        // holds.
        old->width = old->height = 8;
        old->pixels.assign(256, 0);
        duck_texture::Decode& r = pack->worker.decodes[ready];
        r.state = 2;
        r.image = old;
        // Matches the 256 bytes of the image above, as if an on-demand decode had counted them.
        pack->worker.decoded_bytes = 256;
        pack->worker.decodes[queued].state = 0;
    }
    HdTexturePreloadStats st;
    EXPECT_EQ(duck_texture_pack_preload(pack, 1 << 20, 2, &st), 0);
    // Only the files of hashes 1 and 2 count; the name that exists as .png and .webp is left out.
    EXPECT_EQ(st.total, 2u);
    EXPECT_EQ(st.preloaded, 1u);
    EXPECT_EQ(st.over_cap, 0u);
    EXPECT_EQ(st.failed, 1u);
    // 16 * 16 * 4 bytes from the file, not the 256 of the old image.
    EXPECT_EQ(st.pinned_bytes, 1024u);
    {
        std::lock_guard<std::mutex> lock(pack->worker.lock);
        const duck_texture::Decode& r = pack->worker.decodes[ready];
        EXPECT_TRUE(r.pinned);
        EXPECT_EQ(r.state, 2);
        ASSERT_TRUE(r.image);
        EXPECT_EQ(r.image->width, 16u);
        EXPECT_EQ(pack->worker.decoded_bytes, 0u);
        const duck_texture::Decode& q = pack->worker.decodes[queued];
        // The queued entry is untouched: not pinned, still in state 0 and without pixels, so its
        // pending decode can go ahead.
        EXPECT_FALSE(q.pinned);
        EXPECT_EQ(q.state, 0);
        EXPECT_FALSE(q.image);
    }
    duck_texture_pack_destroy(pack);
}

}  // namespace
