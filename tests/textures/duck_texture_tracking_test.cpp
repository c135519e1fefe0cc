// VRAM tracking of the DuckStation-layout pack: uploads split, dropped or
// kept by VRAM writes (with wrap-around), coalesced strips, copies that
// re-capture an upload, and tracking handed to a pack created on reload.

#include <gtest/gtest.h>
#include <xxhash.h>

#include <filesystem>
#include <vector>

#include "common/temp_dir.h"
#include "textures/duck_fixture.h"
#include "textures/duck_texture_internal.h"
#include "textures/duck_texture_pack.h"

namespace fs = std::filesystem;

namespace {

using duck_fixture::Pack;

struct Vram {
    std::vector<uint16_t> words = std::vector<uint16_t>(524288);
    // Fills a rectangle with a pattern that differs per word.
    void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed) {
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) words[(y + r) * 1024 + x + c] = uint16_t(seed + r * 37 + c * 3);
    }
    // XXH3-64 of a rectangle's words as little-endian bytes, by the library.
    uint64_t hash(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
        std::vector<uint8_t> bytes;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) {
                const uint16_t v = words[(y + r) * 1024 + x + c];
                bytes.push_back(uint8_t(v));
                bytes.push_back(uint8_t(v >> 8));
            }
        return XXH3_64bits(bytes.data(), bytes.size());
    }
    int track(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
        return duck_texture_pack_track_upload(pack, x, y, w, h, words.data(), words.size());
    }
};

struct R {
    uint32_t x, y, w, h;
};

std::vector<std::vector<uint32_t>> rects(const DuckTexturePack* pack) {
    std::vector<std::vector<uint32_t>> out;
    for (const auto& u : pack->uploads) out.push_back({u.rect.x, u.rect.y, u.rect.w, u.rect.h, u.splits});
    return out;
}

TEST(DuckTextureTracking, WritesWrapAroundVramAndTouchingEdgesChangeNothing) {
    test_common::TempDir tmp("duck-invalidate");
    Pack p(tmp.path());
    Vram v;
    // One upload inside each of the four wrapped parts of a 16 x 16 write at
    // (1016, 508), and two that only share an edge with them.
    const R inside[] = {{1020, 510, 4, 2}, {4, 510, 4, 2}, {1016, 8, 8, 4}, {0, 0, 4, 4}};
    const R beside[] = {{8, 0, 4, 4}, {1012, 508, 4, 4}};
    for (const R& r : inside) ASSERT_EQ(v.track(p.pack, r.x, r.y, r.w, r.h), 1);
    for (const R& r : beside) ASSERT_EQ(v.track(p.pack, r.x, r.y, r.w, r.h), 1);
    const uint64_t revision = duck_texture_pack_revision(p.pack);
    duck_texture_pack_invalidate(p.pack, 8, 4, 4, 4);  // below (8, 0, 4, 4): shares its bottom edge
    EXPECT_EQ(duck_texture_pack_revision(p.pack), revision);
    EXPECT_EQ(p->uploads.size(), 6u);

    duck_texture_pack_invalidate(p.pack, 1016, 508, 16, 16);
    EXPECT_EQ(duck_texture_pack_revision(p.pack), revision + 1);
    EXPECT_EQ(rects(p.pack), (std::vector<std::vector<uint32_t>>{{8, 0, 4, 4, 0}, {1012, 508, 4, 4, 0}}));
    // The dropped uploads' snapshots are retired.
    EXPECT_EQ(p->sources.size(), 2u);
    EXPECT_EQ(p->source_bytes, 2u * 16 * 2);

    // Too wide for VRAM: everything is forgotten.
    duck_texture_pack_invalidate(p.pack, 0, 0, 1025, 1);
    EXPECT_TRUE(p->uploads.empty());
    EXPECT_EQ(p->source_bytes, 0u);
    // Out-of-range uploads are invalidated but never tracked.
    EXPECT_EQ(v.track(p.pack, 1000, 0, 30, 4), 0);
    EXPECT_EQ(v.track(p.pack, 0, 0, 0, 4), 0);
}

TEST(DuckTextureTracking, SplitsKeepTheOldSnapshotUpToTheLimit) {
    test_common::TempDir tmp("duck-split");
    Pack p(tmp.path());
    p->config.MaxVRAMWriteSplits = 1;
    Vram v;
    v.fill(0, 0, 64, 64, 5);
    ASSERT_EQ(v.track(p.pack, 0, 0, 64, 64), 1);
    const uint64_t hash = v.hash(0, 0, 64, 64);
    duck_texture_pack_invalidate(p.pack, 30, 30, 4, 4);
    EXPECT_EQ(rects(p.pack),
              (std::vector<std::vector<uint32_t>>{
                  {0, 0, 64, 30, 1}, {0, 34, 64, 30, 1}, {0, 30, 30, 4, 1}, {34, 30, 30, 4, 1}}));
    for (const auto& u : p->uploads) {
        EXPECT_EQ(u.source, p->uploads[0].source);
        EXPECT_EQ(u.source->hash, hash);
    }
    // A piece already split once is dropped by the next write into it.
    duck_texture_pack_invalidate(p.pack, 0, 0, 2, 2);
    EXPECT_EQ(p->uploads.size(), 3u);
    EXPECT_EQ(p->uploads[0].rect.y, 34u);
}

TEST(DuckTextureTracking, AdjacentStripsCoalesceWithinTheConfiguredWidth) {
    for (uint16_t width : {uint16_t(16), uint16_t(15)}) {
        test_common::TempDir tmp("duck-coalesce");
        Pack p(tmp.path());
        p->config.MaxVRAMWriteCoalesceWidth = width;
        Vram v;
        v.fill(0, 0, 16, 64, 1);
        ASSERT_EQ(v.track(p.pack, 0, 0, 16, 64), 1);
        v.fill(16, 0, 16, 64, 900);
        ASSERT_EQ(v.track(p.pack, 16, 0, 16, 64), 1);
        if (width == 16) {
            ASSERT_EQ(rects(p.pack), (std::vector<std::vector<uint32_t>>{{0, 0, 32, 64, 0}}));
            EXPECT_EQ(p->uploads[0].source->hash, v.hash(0, 0, 32, 64));
            EXPECT_EQ(p->sources.size(), 1u);
        } else {
            EXPECT_EQ(rects(p.pack),
                      (std::vector<std::vector<uint32_t>>{{0, 0, 16, 64, 0}, {16, 0, 16, 64, 0}}));
        }
    }
}

TEST(DuckTextureTracking, SnapshotBudgetBoundsCaptures) {
    test_common::TempDir tmp("duck-budget");
    Pack p(tmp.path());
    Vram v;
    p->tracked_bytes_limit = 1048576;  // exactly one whole-VRAM snapshot
    EXPECT_EQ(v.track(p.pack, 0, 0, 1024, 512), 1);
    // The next capture evicts the oldest snapshot to make room.
    EXPECT_EQ(v.track(p.pack, 0, 0, 8, 8), 1);
    EXPECT_EQ(rects(p.pack), (std::vector<std::vector<uint32_t>>{{0, 0, 8, 8, 0}}));
    p->tracked_bytes_limit = 0;
    EXPECT_EQ(v.track(p.pack, 0, 0, 8, 8), 0);
    EXPECT_EQ(p->dump_error, "upload snapshot exceeds bounded authoring budget");
}

TEST(DuckTextureCopy, CopyIntoAnUploadRecapturesItAfterwards) {
    test_common::TempDir tmp("duck-copy");
    Pack p(tmp.path());
    Vram v;
    const uint16_t* w = v.words.data();
    const size_t n = v.words.size();

    // Without a begin there is nothing to end.
    const uint64_t before = duck_texture_pack_revision(p.pack);
    EXPECT_EQ(duck_texture_pack_end_copy(p.pack, w, n), 0);
    EXPECT_EQ(duck_texture_pack_revision(p.pack), before);
    EXPECT_EQ(duck_texture_pack_begin_copy(p.pack, 0, 0, 0, 0, 16, 16, w, 1000), 0);

    p->config.ConvertCopiesToWrites = true;
    v.fill(0, 0, 16, 16, 4000);
    v.fill(512, 0, 256, 256, 7);
    ASSERT_EQ(v.track(p.pack, 512, 0, 256, 256), 1);
    const uint64_t old_hash = p->uploads[0].source->hash;
    ASSERT_EQ(duck_texture_pack_begin_copy(p.pack, 0, 0, 520, 8, 16, 16, w, n), 1);
    EXPECT_TRUE(p->uploads.empty());
    for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t c = 0; c < 16; ++c) v.words[(8 + r) * 1024 + 520 + c] = v.words[r * 1024 + c];
    const uint64_t mid = duck_texture_pack_revision(p.pack);
    ASSERT_EQ(duck_texture_pack_end_copy(p.pack, w, n), 1);
    EXPECT_EQ(duck_texture_pack_revision(p.pack), mid + 1);
    ASSERT_EQ(rects(p.pack), (std::vector<std::vector<uint32_t>>{{512, 0, 256, 256, 0}}));
    EXPECT_EQ(p->uploads[0].source->hash, v.hash(512, 0, 256, 256));
    EXPECT_NE(p->uploads[0].source->hash, old_hash);
    EXPECT_EQ(duck_texture_pack_end_copy(p.pack, w, n), 0);

    // An upload that only overlaps the destination is dropped, not re-captured.
    ASSERT_EQ(v.track(p.pack, 100, 100, 8, 8), 1);
    ASSERT_EQ(duck_texture_pack_begin_copy(p.pack, 0, 0, 96, 96, 8, 8, w, n), 1);
    ASSERT_EQ(duck_texture_pack_end_copy(p.pack, w, n), 1);
    EXPECT_EQ(rects(p.pack), (std::vector<std::vector<uint32_t>>{{512, 0, 256, 256, 0}}));
    // Out of range: the destination is invalidated and the copy not tracked.
    EXPECT_EQ(duck_texture_pack_begin_copy(p.pack, 0, 0, 600, 500, 16, 16, w, n), 0);
    EXPECT_TRUE(p->uploads.empty());
}

TEST(DuckTextureCopy, TrackingHandOverClonesSnapshots) {
    test_common::TempDir tmp("duck-handover");
    Pack old_pack(tmp.path() / "a");
    Pack same(tmp.path() / "a");
    Pack other(tmp.path() / "b");
    Vram v;
    v.fill(0, 0, 32, 32, 3);
    ASSERT_EQ(v.track(old_pack.pack, 0, 0, 32, 32), 1);
    EXPECT_EQ(duck_texture_pack_copy_tracking(old_pack.pack, old_pack.pack), 1);
    EXPECT_EQ(duck_texture_pack_copy_tracking(nullptr, old_pack.pack), 0);

    ASSERT_EQ(duck_texture_pack_copy_tracking(same.pack, old_pack.pack), 1);
    ASSERT_EQ(rects(same.pack), rects(old_pack.pack));
    EXPECT_NE(same->uploads[0].source, old_pack->uploads[0].source);
    EXPECT_EQ(same->uploads[0].source->pack, same.pack);
    EXPECT_EQ(same->uploads[0].source->hash, v.hash(0, 0, 32, 32));
    EXPECT_EQ(same->source_bytes, 2048u);
    EXPECT_EQ(same->dump_history, old_pack->dump_history);

    ASSERT_EQ(duck_texture_pack_copy_tracking(other.pack, old_pack.pack), 1);
    EXPECT_NE(other->dump_history, old_pack->dump_history);
    // Above the new pack's snapshot budget nothing is transferred.
    Pack small(tmp.path() / "c");
    small->tracked_bytes_limit = 1024;
    EXPECT_EQ(duck_texture_pack_copy_tracking(small.pack, old_pack.pack), 0);
    EXPECT_TRUE(small->uploads.empty());
}

// A source shared by two upload records is cloned once; a new root marks
// for a fresh dump only the sources that draws have sampled.
TEST(DuckTextureCopy, HandOverSharesClonesAndMarksSampledSourcesForANewRoot) {
    test_common::TempDir tmp("duck-handover-flags");
    Pack old_pack(tmp.path() / "a");
    Vram v;
    v.fill(0, 0, 32, 32, 5);
    v.fill(64, 0, 16, 16, 9);
    ASSERT_EQ(v.track(old_pack.pack, 0, 0, 32, 32), 1);
    ASSERT_EQ(v.track(old_pack.pack, 64, 0, 16, 16), 1);
    ASSERT_EQ(old_pack->uploads.size(), 2u);
    duck_texture::SourceRef sampled = old_pack->uploads[0].source;
    duck_texture::SourceRef unsampled = old_pack->uploads[1].source;
    ASSERT_NE(sampled, unsampled);
    // The first source also backs a second, smaller upload record.
    old_pack->uploads.push_back(duck_texture::Upload{sampled, duck_texture::Rect{0, 0, 16, 16}, 0});
    sampled->records.push_back(duck_texture::PaletteRecord{});
    sampled->pending = false;
    sampled->used = true;
    unsampled->records.clear();
    unsampled->pending = false;

    struct Case {
        const char* root;
        bool sampled_pending;
    };
    for (const Case c : {Case{"a", false}, Case{"b", true}}) {
        SCOPED_TRACE(c.root);
        Pack fresh(tmp.path() / c.root);
        ASSERT_EQ(duck_texture_pack_copy_tracking(fresh.pack, old_pack.pack), 1);
        ASSERT_EQ(fresh->uploads.size(), 3u);
        const duck_texture::SourceRef& clone = fresh->uploads[0].source;
        EXPECT_NE(clone, sampled);
        EXPECT_EQ(fresh->uploads[2].source, clone);
        EXPECT_NE(fresh->uploads[1].source, clone);
        EXPECT_EQ(fresh->sources.size(), 2u);
        EXPECT_EQ(fresh->source_bytes, (32u * 32 + 16 * 16) * 2);
        EXPECT_EQ(fresh->palette_records, 1u);
        EXPECT_EQ(clone->pending, c.sampled_pending);
        EXPECT_TRUE(clone->used);
        EXPECT_EQ(clone->records.size(), 1u);
        EXPECT_FALSE(fresh->uploads[1].source->pending);
        EXPECT_EQ(clone->pack, fresh.pack);
        // The old pack's sources are left as they were.
        EXPECT_FALSE(sampled->pending);
    }
}

}  // namespace
