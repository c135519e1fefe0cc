// The shared image decoder takes only the formats its caller accepts: TGA,
// which has no signature, must not slip through a PNG/JPEG-only caller,
// even when its first byte looks like the start of a JPEG marker.

#include "base/image_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// An uncompressed true-colour TGA, 2x1, top row first, with id_length bytes
// of image id after the header.
std::vector<std::uint8_t> tga_2x1(std::uint8_t id_length) {
    std::vector<std::uint8_t> t = {id_length, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20};
    t.insert(t.end(), id_length, 0xAB);
    for (std::uint8_t b : {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}) t.push_back(b);  // BGR BGR
    return t;
}

TEST(ImageDecode, TgaOnlyWhereAccepted) {
    struct Case {
        std::uint8_t id_length;
        unsigned formats;
        bool decodes;
    };
    const Case cases[] = {
        {0, psx::kImageTga, true},
        {0, psx::kImagePng | psx::kImageJpeg | psx::kImageTga, true},
        {0, psx::kImagePng | psx::kImageJpeg, false},
        // First byte FF: not a JPEG (no SOI follows), still a TGA.
        {255, psx::kImagePng | psx::kImageJpeg, false},
        {255, psx::kImageTga, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id_length " << int(c.id_length) << " formats " << c.formats);
        const std::vector<std::uint8_t> file = tga_2x1(c.id_length);
        std::uint32_t w = 0, h = 0;
        EXPECT_EQ(psx::image_probe(file.data(), file.size(), c.formats, &w, &h), c.decodes);
        std::uint8_t* px = psx::image_load_rgba(file.data(), file.size(), c.formats, &w, &h);
        ASSERT_EQ(px != nullptr, c.decodes);
        if (!px) continue;
        EXPECT_EQ(w, 2u);
        EXPECT_EQ(h, 1u);
        const std::uint8_t want[8] = {0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0xFF};
        EXPECT_EQ(std::vector<std::uint8_t>(px, px + 8), std::vector<std::uint8_t>(want, want + 8));
        psx::image_free(px);
    }
}

TEST(ImageDecode, EmptyAndNullDataAreRefused) {
    const std::uint8_t one = 0;
    std::uint32_t w = 0, h = 0;
    EXPECT_FALSE(psx::image_probe(nullptr, 10, psx::kImageTga, &w, &h));
    EXPECT_FALSE(psx::image_probe(&one, 0, psx::kImageTga, &w, &h));
    EXPECT_EQ(psx::image_load_rgba(&one, 1, psx::kImageTga, &w, &h), nullptr);
}

}  // namespace
