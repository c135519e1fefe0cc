// The DuckStation-layout pack's worker: decodes into the budgeted cache and
// their hand-out, eviction, dumps before decodes, shutdown, and the dump
// PNG writer's files checked byte by byte and with Python's zlib.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/png_stored.h"
#include "common/temp_dir.h"
#include "textures/duck_fixture.h"
#include "textures/duck_texture_internal.h"
#include "textures/duck_texture_pack.h"

namespace fs = std::filesystem;
using duck_fixture::p4_name;
using duck_fixture::read_file;
using hd_png_fixture::write_file;
using hd_png_fixture::write_png;

namespace {

using duck_fixture::Pack;

// Asks until the decode is settled (1 ready or -1 failed).
int settle(DuckTexturePack* pack, uint64_t id) {
    for (int i = 0; i < 2000; ++i) {
        const int r = duck_texture_pack_request_decode(pack, id);
        if (r != 0) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

std::shared_ptr<const duck_texture::Image> image_of(uint32_t w, uint32_t h, uint8_t seed) {
    auto image = std::make_shared<duck_texture::Image>();
    image->width = w;
    image->height = h;
    image->pixels = hd_png_fixture::pattern(w, h, seed);
    return image;
}

TEST(DuckTextureWorker, DecodeCacheAndEviction) {
    test_common::TempDir tmp("duck-decode-cache");
    const fs::path rep = tmp.path() / "replacements";
    write_png(rep / p4_name("1111111111111111"), 16, 16, 1);
    write_png(rep / p4_name("2222222222222222"), 16, 16, 2);
    write_file(rep / p4_name("3333333333333333"), "");  // empty file
    // 64 MiB + 1 byte, sparse: refused before it is read.
    {
        const fs::path big = rep / p4_name("4444444444444444");
        write_file(big, "");
        fs::resize_file(big, (64u << 20) + 1);
    }
    write_png(rep / p4_name("5555555555555555"), 8, 8, 5);
    Pack p(tmp.path());
    DuckTexturePack* pack = p.pack;
    ASSERT_EQ(pack->entries.size(), 5u);

    DuckTexturePixels px;
    EXPECT_EQ(duck_texture_pack_acquire_decoded(pack, 1, &px), 0);  // never requested
    EXPECT_EQ(duck_texture_pack_request_decode(pack, 0), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(pack, 6), -1);
    EXPECT_EQ(duck_texture_pack_request_decode(nullptr, 1), -1);
    EXPECT_EQ(duck_texture_pack_acquire_decoded(pack, 1, nullptr), -1);

    EXPECT_EQ(settle(pack, 3), -1);
    EXPECT_EQ(settle(pack, 4), -1);
    EXPECT_EQ(duck_texture_pack_acquire_decoded(pack, 4, &px), -1);

    // Room for one 16 x 16 image only.
    duck_texture_pack_set_decode_budget(pack, 16 * 16 * 4);
    ASSERT_EQ(settle(pack, 1), 1);
    ASSERT_EQ(duck_texture_pack_acquire_decoded(pack, 1, &px), 1);
    EXPECT_EQ(px.width, 16u);
    EXPECT_EQ(px.row_bytes, 64u);
    EXPECT_EQ(std::vector<uint8_t>(px.pixels, px.pixels + 1024), hd_png_fixture::pattern(16, 16, 1));
    ASSERT_EQ(settle(pack, 2), 1);
    // Entry 1 made room and is gone from the cache; its handed-out pixels
    // stay valid until released.
    DuckTexturePixels again;
    EXPECT_EQ(duck_texture_pack_acquire_decoded(pack, 1, &again), 0);
    EXPECT_EQ(std::vector<uint8_t>(px.pixels, px.pixels + 1024), hd_png_fixture::pattern(16, 16, 1));
    duck_texture_pixels_release(&px);
    EXPECT_EQ(px.handle, nullptr);
    duck_texture_pixels_release(&px);
    duck_texture_pixels_release(nullptr);

    DuckTexturePackInfo info;
    duck_texture_pack_get_info(pack, &info);
    EXPECT_EQ(info.decoded_images, 2u);
    EXPECT_EQ(info.decode_evictions, 1u);
    EXPECT_EQ(info.decoded_bytes, 1024u);

    // An image larger than the whole budget fails rather than evicting.
    duck_texture_pack_set_decode_budget(pack, 100);
    EXPECT_EQ(settle(pack, 5), -1);
    duck_texture_pack_set_decode_budget(pack, 0);
    duck_texture_pack_get_info(pack, &info);
    EXPECT_EQ(info.decoded_bytes, 0u);
    EXPECT_EQ(info.decode_evictions, 2u);
}

TEST(DuckTextureWorker, DumpsGoFirstAndOutliveQueuedDecodes) {
    test_common::TempDir tmp("duck-order");
    write_png(tmp.path() / "replacements" / p4_name("1111111111111111"), 4, 4, 1);
    Pack p(tmp.path());
    DuckTexturePack* pack = p.pack;
    duck_texture::Worker& w = pack->worker;
    const fs::path target = tmp.path() / "dumps" / "first.png";
    {
        // Queue a decode of the file the dump creates, then the dump, before
        // the thread runs: the decode succeeds only when the dump went first.
        std::lock_guard<std::mutex> hold(w.lock);
        duck_texture::Decode& d = w.decodes[1];
        d.path = target.string();
        w.decode_queue.push_back(1);
        w.dump_queue.push_back(duck_texture::Dump{target, image_of(3, 2, 9)});
        w.pending_dump_bytes += 24;
        w.thread = std::thread(duck_texture::worker_main, &w);
        w.started = true;
        w.wake.notify_one();
    }
    ASSERT_EQ(settle(pack, 1), 1);
    DuckTexturePixels px;
    ASSERT_EQ(duck_texture_pack_acquire_decoded(pack, 1, &px), 1);
    EXPECT_EQ(std::vector<uint8_t>(px.pixels, px.pixels + 24), hd_png_fixture::pattern(3, 2, 9));
    duck_texture_pixels_release(&px);

    // With the stop flag set, the worker writes the queued dumps and leaves
    // the queued decode alone.
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.decodes.erase(1);
        w.decodes[1].path = target.string();
        w.decode_queue.push_back(1);
        for (int i = 0; i < 3; ++i) {
            w.dump_queue.push_back(duck_texture::Dump{
                tmp.path() / "dumps" / ("late" + std::to_string(i) + ".png"), image_of(2, 2, 1)});
            w.pending_dump_bytes += 16;
        }
        w.stop = true;
        w.wake.notify_all();
    }
    w.thread.join();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fs::exists(tmp.path() / "dumps" / ("late" + std::to_string(i) + ".png")));
    EXPECT_EQ(w.decodes[1].state, 0);
    EXPECT_EQ(w.decode_queue.size(), 1u);
    EXPECT_EQ(w.pending_dump_bytes, 0u);
}

TEST(DuckTextureWorker, DestroyWritesQueuedDumps) {
    test_common::TempDir tmp("duck-destroy");
    DuckTexturePack* pack = nullptr;
    char err[256];
    ASSERT_EQ(duck_texture_pack_create(tmp.path().c_str(), &pack, err, sizeof err), 1);
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(duck_texture::queue_dump(*pack, pack->dumps_dir / ("d" + std::to_string(i) + ".png"),
                                           image_of(64, 64, uint8_t(i)), err, sizeof err),
                  1);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(pack, &info);
    EXPECT_EQ(info.dumped_textures, 12u);
    duck_texture_pack_destroy(pack);
    for (int i = 0; i < 12; ++i) {
        const fs::path file = tmp.path() / "dumps" / ("d" + std::to_string(i) + ".png");
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(fs::file_size(file), 8u + 25 + 12 + 2 + 5 + 64 * (64 * 4 + 1) + 4 + 12);
    }
    for (const auto& e : fs::directory_iterator(tmp.path() / "dumps"))
        EXPECT_EQ(e.path().extension(), ".png") << "temporary left: " << e.path();
}

// Writes one dump through the worker and returns the file's bytes.
std::string dump_bytes(DuckTexturePack* pack, const fs::path& target,
                       std::shared_ptr<const duck_texture::Image> im) {
    char err[256] = "";
    EXPECT_EQ(duck_texture::queue_dump(*pack, target, std::move(im), err, sizeof err), 1);
    EXPECT_EQ(duck_texture_pack_flush_dumps(pack, err, sizeof err), 1) << err;
    return read_file(target);
}

using duck_fixture::python_accepts;

TEST(DuckTextureDumpPng, FileLayout) {
    test_common::TempDir tmp("duck-png");
    Pack p(tmp.path());
    const fs::path dumps = tmp.path() / "dumps";

    auto one = std::make_shared<duck_texture::Image>();
    one->width = one->height = 1;
    one->pixels = {0x11, 0x22, 0x33, 0x44};
    const std::string png = dump_bytes(p.pack, dumps / "one.png", one);
    ASSERT_EQ(png.size(), 73u);
    const std::string idat_data = png.substr(33 + 8, 2 + 5 + 5 + 4);
    EXPECT_EQ(idat_data.substr(0, 12), std::string("\x78\x01\x01\x05\x00\xFA\xFF\x00\x11\x22\x33\x44", 12));
    EXPECT_TRUE(python_accepts(dumps / "one.png", one->pixels, tmp.path()));

    // 255 rows of 64 pixels: exactly 65535 bytes of image data, one block.
    auto full = image_of(64, 255, 3);
    const std::string block = dump_bytes(p.pack, dumps / "full.png", full);
    ASSERT_EQ(block.size(), 8u + 25 + 12 + 2 + 5 + 65535 + 4 + 12);
    EXPECT_EQ(block.substr(33 + 8, 7), std::string("\x78\x01\x01\xFF\xFF\x00\x00", 7));
    EXPECT_TRUE(python_accepts(dumps / "full.png", full->pixels, tmp.path()));

    // Over 65535 bytes: a full first block that is not the last, then the rest.
    auto wide = image_of(16384, 1, 4);  // 65537 bytes
    const std::string two = dump_bytes(p.pack, dumps / "wide.png", wide);
    ASSERT_EQ(two.size(), 8u + 25 + 12 + 2 + 5 + 65535 + 5 + 2 + 4 + 12);
    EXPECT_EQ(two.substr(33 + 8, 7), std::string("\x78\x01\x00\xFF\xFF\x00\x00", 7));
    EXPECT_EQ(two.substr(33 + 8 + 7 + 65535, 5), std::string("\x01\x02\x00\xFD\xFF", 5));
    EXPECT_TRUE(python_accepts(dumps / "wide.png", wide->pixels, tmp.path()));

    // The shared encoder with 65536 bytes of RGB data: the second block holds
    // the last byte.
    std::vector<uint8_t> rgb(16384 * 3, 7);
    std::string rgb_png;
    ASSERT_TRUE(png_encode_stored(rgb.data(), 1, 16384, 3, &rgb_png));
    EXPECT_EQ(rgb_png.substr(33 + 8 + 7 + 65535, 6), std::string("\x01\x01\x00\xFE\xFF\x07", 6));

    // An existing target is never replaced, and the job still succeeds.
    write_file(dumps / "kept.png", "keep");
    EXPECT_EQ(dump_bytes(p.pack, dumps / "kept.png", one), "keep");
    for (const auto& e : fs::directory_iterator(dumps))
        EXPECT_EQ(e.path().string().find(".partial-"), std::string::npos) << e.path();
}

TEST(DuckTextureDumpPng, FailuresStopLaterDumps) {
    test_common::TempDir tmp("duck-png-fail");
    Pack p(tmp.path());
    // A file where the dump folder should be: the folder cannot be made.
    write_file(tmp.path() / "dumps", "in the way");
    char err[256] = "";
    ASSERT_EQ(
        duck_texture::queue_dump(*p.pack, tmp.path() / "dumps" / "a.png", image_of(2, 2, 0), err, sizeof err),
        1);
    EXPECT_EQ(duck_texture_pack_flush_dumps(p.pack, err, sizeof err), -1);
    const std::string expected =
        "cannot create texture dump directory: " + std::make_error_code(std::errc::not_a_directory).message();
    EXPECT_EQ(std::string(err), expected);
    EXPECT_EQ(duck_texture::queue_dump(*p.pack, tmp.path() / "b.png", image_of(2, 2, 0), err, sizeof err),
              -1);
    EXPECT_EQ(std::string(err), expected);
    EXPECT_FALSE(fs::exists(tmp.path() / "b.png"));
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(p.pack, &info);
    EXPECT_EQ(std::string(info.diagnostic), expected + "; " + expected);
    EXPECT_EQ(duck_texture_pack_flush_dumps(nullptr, err, sizeof err), -1);
}

}  // namespace
