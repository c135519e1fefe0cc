// Words and packets the GPU core tests feed the GP0 port: vertex and VRAM
// position words, a VRAM pixel, and command packets in guest RAM sent as
// the DMA would.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "gpu/core/gpu.h"
#include "psx_memory.h"

namespace gpu_words {

// A vertex word: 11-bit x and y.
inline uint32_t v(int x, int y) { return (uint32_t(x) & 0x7FF) | ((uint32_t(y) & 0x7FF) << 16); }

// A VRAM position or size word: x in the low half, y above it.
inline uint32_t pos(int x, int y) { return (uint32_t(x) & 0xFFFF) | (uint32_t(y) << 16); }

// The VRAM pixel at (x, y), wrapped into VRAM.
inline uint16_t px(int x, int y) { return vram[(y & 511) * 1024 + (x & 1023)]; }

// Writes a packet at header: its header word (word count and end marker)
// and its command words.
inline void packet(uint32_t header, std::initializer_list<uint32_t> words) {
    psx_write_word(header, (uint32_t(words.size()) << 24) | 0xFFFFFF);
    uint32_t a = header + 4;
    for (uint32_t w : words) psx_write_word(a, w), a += 4;
}

// Sends the command of the packet at header through the GP0 port, each
// word with its guest address as the DMA would.
inline void send_packet(uint32_t header) {
    const uint32_t n = psx_read_word(header) >> 24;
    for (uint32_t i = 0; i < n; ++i) {
        gpu_set_gp0_source(header + 4 + 4 * i);
        gpu_write_gp0(psx_read_word(header + 4 + 4 * i));
    }
}

}  // namespace gpu_words
