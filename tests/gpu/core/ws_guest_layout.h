// Where the wide-screen tests put the game's camera, its limits, the
// active flag, the packet arena and the layer records in guest RAM.
#pragma once

#include <cstdint>

namespace ws_layout {

constexpr uint32_t kCam = 0x80010000u, kMin = 0x80010002u, kMax = 0x80010004u, kActive = 0x80010006u;
constexpr uint32_t kArena = 0x80140000u;
constexpr uint32_t kLayerBase = 0x80020000u;

}  // namespace ws_layout
