// The order of the DuckStation-layout pack's matches for one draw, which
// the session paints in sequence: texture pages before uploads whatever
// their size, then the larger area, the earlier file, the smaller cover_v
// and the smaller cover_u. Names are hashed with xxHash directly.

#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "textures/duck_fixture.h"
#include "textures/duck_texture_pack.h"

namespace {

// XXH3-64 of n zero words.
uint64_t zeros_hash(size_t n) {
    const std::vector<uint8_t> bytes(n * 2);
    return XXH3_64bits(bytes.data(), bytes.size());
}

void name_file(const std::filesystem::path& dir, DuckTextureKey k) {
    k.mode = 2;
    char name[192];
    ASSERT_EQ(duck_texture_format_name(&k, name, sizeof name), 1);
    hd_png_fixture::write_file(dir / "replacements" / (std::string(name) + ".png"), "");
}

TEST(DuckTextureMatchOrder, PagesFirstThenAreaEntryCoverVAndCoverU) {
    test_common::TempDir tmp("duck-order");
    // Two texture-page regions of all-zero VRAM, 8 x 8 and 32 x 32 texels,
    // and one 16 x 16 upload of zeros.
    for (uint16_t side : {8, 32}) {
        DuckTextureKey k{};
        k.texture_hash = zeros_hash(size_t(side) * side);
        k.source_width = 256;
        k.source_height = 256;
        k.width = k.height = side;
        k.kind = 1;
        name_file(tmp.path(), k);
    }
    DuckTextureKey up{};
    up.texture_hash = zeros_hash(16 * 16);
    up.source_width = up.source_height = 16;
    up.width = up.height = 16;
    up.kind = 0;
    name_file(tmp.path(), up);

    char err[256] = "";
    DuckTexturePack* pack = nullptr;
    ASSERT_EQ(duck_texture_pack_create(tmp.path().c_str(), &pack, err, sizeof err), 1) << err;
    const std::vector<uint16_t> vram(524288);
    // The same zeros uploaded three times: one entry, three covers.
    for (const auto& [x, y] : {std::pair{0, 16}, std::pair{16, 0}, std::pair{0, 0}})
        ASSERT_EQ(
            duck_texture_pack_track_upload(pack, uint16_t(x), uint16_t(y), 16, 16, vram.data(), vram.size()),
            1);

    const HdTextureDrawQuery q{0, 0, 2, 0, 31, 0, 31, 0, 0, vram.data(), vram.size()};
    DuckTextureMatch m[8];
    size_t count = 0;
    ASSERT_EQ(duck_texture_pack_match_parts(pack, &q, 0, m, 8, &count), 1);
    ASSERT_EQ(count, 5u);
    struct Want {
        uint8_t kind;
        uint16_t width;
        int32_t cover_u, cover_v;
    };
    const Want want[5] = {{1, 32, 0, 0}, {1, 8, 0, 0}, {0, 16, 0, 0}, {0, 16, 16, 0}, {0, 16, 0, 16}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m[i].key.kind, want[i].kind) << i;
        EXPECT_EQ(m[i].region_width, want[i].width) << i;
        EXPECT_EQ(m[i].covered_u, want[i].cover_u) << i;
        EXPECT_EQ(m[i].covered_v, want[i].cover_v) << i;
    }
    EXPECT_EQ(m[2].entry_number, m[4].entry_number);
    duck_texture_pack_destroy(pack);
}

}  // namespace
