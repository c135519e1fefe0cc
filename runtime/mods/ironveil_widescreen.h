// The title's compiled-in widescreen plugins: the two aspect choosers and
// the hook that walks the game's GPU packet list each time it is handed to
// the GPU, tagging HUD primitives, background gradients and the tiled sky
// for the widescreen engine. The walk reads guest memory only.
#pragma once

#include "cpu_state.h"

#include <cstdint>

namespace ironveil::widescreen {

constexpr std::uint32_t kSubmitListEntry = 0x80028D80u;
constexpr std::uint32_t kWalkLimit = 16384;

// What the walk calls outside itself. The defaults are the mod runtime's
// guest reads, counters and forwarders; tests and the benchmark put a
// synthetic guest RAM and recorders here.
struct Services {
    std::uint32_t (*read_word)(std::uint32_t address);
    std::uint16_t (*read_half)(std::uint32_t address);
    int (*view_x_margin)();
    int (*display_width)();
    void (*anchor_hud)(std::uint32_t packet, int side);
    void (*tag_background)(std::uint32_t packet);
    void (*counter_add)(const char* name, std::uint32_t amount);
};
Services& services();
Services services_defaults();

void fixed_activate();
void adaptive_activate();
// The function-entry hook at kSubmitListEntry; a0 holds the first packet.
void tag_list(CPUState* cpu, std::uint32_t pc);
// A full-width opaque Gouraud band whose colour changes only downwards.
bool gradient_shape_matches(std::uint32_t packet, std::uint32_t words, std::uint32_t command);
void tag_sky_composite(std::uint32_t packet);

}  // namespace ironveil::widescreen

// Registers the three plugins; 1 when all were stored.
extern "C" int iron_veil_register_widescreen(void);
