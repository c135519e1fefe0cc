// texpack: test driver of the DuckStation-layout pack. Both commands read a
// whole VRAM image (1024 x 512 little-endian 16-bit words, 1 MiB), track one
// upload rectangle of it and then handle one textured draw.
//
//   texpack dump  PACK VRAM X Y W H PAGE_X PAGE_Y MODE U0 U1 V0 V1 CLUT_X CLUT_Y [semi]
//   texpack match PACK VRAM X Y W H PAGE_X PAGE_Y MODE U0 U1 V0 V1 CLUT_X CLUT_Y [semi]
//
// dump records the draw and flushes, writing PACK/dumps/*.png. match prints
// the result code on one line, then one line per match: the replacement's
// path, covered u, v, width and height. Exit status 0 unless a step failed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/regular_file.h"
#include "textures/duck_texture_pack.h"

namespace {

constexpr size_t kVramWords = 1024 * 512;

int usage() {
    std::fprintf(stderr,
                 "usage: texpack dump|match PACK VRAM X Y W H PAGE_X PAGE_Y MODE U0 U1 V0 V1 CLUT_X CLUT_Y "
                 "[semi]\n");
    return 2;
}

bool number(const char* text, unsigned max, unsigned& out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > max) return false;
    out = unsigned(v);
    return true;
}

bool read_vram(const char* path, std::vector<uint16_t>& vram) {
    psx::RegularFile file;
    if (!file.open(path, kVramWords * 2) || file.size() != kVramWords * 2) return false;
    std::vector<uint8_t> bytes(kVramWords * 2);
    if (!file.read_at(0, bytes.data(), bytes.size())) return false;
    vram.resize(kVramWords);
    for (size_t i = 0; i < kVramWords; ++i) vram[i] = uint16_t(bytes[i * 2] | bytes[i * 2 + 1] << 8);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 17 && argc != 18) return usage();
    const std::string command = argv[1];
    if (command != "dump" && command != "match") return usage();
    unsigned v[13];
    const unsigned max[13] = {1023, 511, 1024, 512, 1023, 511, 2, 255, 255, 255, 255, 1023, 511};
    for (int i = 0; i < 13; ++i)
        if (!number(argv[4 + i], max[i], v[i])) return usage();
    const int semi = argc == 18 && std::strcmp(argv[17], "semi") == 0 ? 1 : 0;
    if (argc == 18 && !semi) return usage();

    std::vector<uint16_t> vram;
    if (!read_vram(argv[3], vram)) {
        std::fprintf(stderr, "tessary: cannot read a 1 MiB VRAM image from %s\n", argv[3]);
        return 1;
    }
    DuckTexturePack* pack = nullptr;
    char err[512] = "";
    if (duck_texture_pack_create(argv[2], &pack, err, sizeof err) != 1) {
        std::fprintf(stderr, "tessary: %s\n", err);
        return 1;
    }
    int status = 0;
    if (duck_texture_pack_track_upload(pack, uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[3]),
                                       vram.data(), vram.size()) != 1) {
        std::fprintf(stderr, "tessary: the upload rectangle was not tracked\n");
        status = 1;
    }
    const HdTextureDrawQuery q{uint16_t(v[4]),  uint16_t(v[5]), uint8_t(v[6]),  uint8_t(v[7]),
                               uint8_t(v[8]),   uint8_t(v[9]),  uint8_t(v[10]), uint16_t(v[11]),
                               uint16_t(v[12]), vram.data(),    vram.size()};
    if (status == 0 && command == "dump") {
        if (duck_texture_pack_dump_draw(pack, &q, semi, err, sizeof err) < 0 ||
            duck_texture_pack_flush_dumps(pack, err, sizeof err) != 1) {
            std::fprintf(stderr, "tessary: %s\n", err);
            status = 1;
        }
    } else if (status == 0) {
        DuckTextureMatch matches[64];
        size_t count = 0;
        const int code = duck_texture_pack_match_parts(pack, &q, semi, matches, 64, &count);
        std::printf("%d\n", code);
        for (size_t i = 0; i < count; ++i)
            std::printf("%s %d %d %u %u\n", matches[i].path, matches[i].covered_u, matches[i].covered_v,
                        unsigned(matches[i].covered_width), unsigned(matches[i].covered_height));
    }
    duck_texture_pack_destroy(pack);
    return status;
}
