// Inside the HD movie frames: the movie records read from the HD movie
// folder and the readers of "liste.txt" and "index.bin".
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace fmv_hd {

inline constexpr int kMaxMovies = 16;
inline constexpr size_t kMaxPath = 1023;
inline constexpr uint64_t kMaxFileBytes = 64ull << 20;
// Signatures and timelines of all movies together.
inline constexpr uint64_t kMaxIndexData = 64ull << 20;

// The index header's fields, in file order (version 2 files leave the
// sector range at 0).
struct Header {
    uint32_t frames;  // N
    uint32_t grid_w, grid_h;
    uint32_t images_per_frame;  // K
    uint32_t rate_num, rate_den;
    uint32_t pic_w, pic_h;
    uint32_t ref_w, ref_h;
    int32_t x_off, y_off;  // -1: centred
    int32_t first_lba, last_lba;
};

struct Movie {
    std::string dir;
    Header h{};
    std::vector<uint8_t> signatures;  // frames x grid_h x grid_w
    std::vector<uint32_t> timeline;   // first sector of each frame (version 3)
    bool has_timeline = false;
    int dy = 0;
};

// The movie folder names of a "liste.txt" text, in order, without the
// lines that are ignored (comments, '/', '\', ':', "." and "..").
std::vector<std::string> parse_list(std::string_view text);
// Reads one movie's index from its bytes. legacy: accept version 2.
// data_left: what the shared signature budget still allows; reduced on
// success. False rejects the movie.
bool parse_index(std::string_view bytes, bool legacy, uint64_t& data_left, Movie& out);
// The HD movie root from the environment and the program folder; empty
// when the feature is off.
std::string resolve_root(const char* env_dir, const std::string& program_dir);

}  // namespace fmv_hd
