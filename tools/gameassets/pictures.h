// The game's pictures, drawn procedurally: the intro movie's frames, the
// title backdrop, the textures of the 3D scene and the HUD, the font
// texture and the fixed label the title writes straight into VRAM.
#pragma once

#include <cstdint>
#include <vector>

#include "mdec_encoder.h"

namespace gameassets {

constexpr int kMovieWidth = 320;
constexpr int kMovieHeight = 240;

RgbImage movie_frame(int index, int count);
RgbImage title_picture();

// A picture in VRAM's 16-bit form (red in bits 0-4, green 5-9, blue 10-14;
// 0 is transparent), w x h halfwords.
struct VramPicture {
    const char* name;
    int x, y, w, h;  // where it goes in VRAM
    std::vector<uint16_t> pixels;
};

// Textures and colour tables for VRAM, at the places the game draws from.
std::vector<VramPicture> game_textures();

// The fixed label ("スタートボタン" and "PUSH START") as 15-bit pixels.
VramPicture title_label();

}  // namespace gameassets
