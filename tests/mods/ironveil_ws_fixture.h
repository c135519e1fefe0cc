#pragma once
// A synthetic guest for the title's widescreen walk: 2 MiB of guest RAM
// the walk reads through its service table, the game code and state words
// the walk checks, packet writers, and recorders of every tag and counter.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mods/ironveil_widescreen.h"

namespace ironveil_ws_test {

struct Guest {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(2u << 20, 0);
    int margin = 64;
    int width = 512;
    std::vector<std::pair<std::uint32_t, int>> hud;
    std::vector<std::uint32_t> background;
    std::map<std::string, std::uint64_t> counters;

    static Guest*& current() {
        static Guest* g = nullptr;
        return g;
    }

    void w32(std::uint32_t a, std::uint32_t v) { std::memcpy(&ram[a & 0x1FFFFF], &v, 4); }
    void w16(std::uint32_t a, std::uint16_t v) { std::memcpy(&ram[a & 0x1FFFFF], &v, 2); }
    void w8(std::uint32_t a, std::uint8_t v) { ram[a & 0x1FFFFF] = v; }
    std::uint32_t r32(std::uint32_t a) const {
        std::uint32_t v;
        std::memcpy(&v, &ram[a & 0x1FFFFF], 4);
        return v;
    }

    // The submit routine's code words the walk checks first.
    void install_walk_code() {
        w32(0x80053FC0u, 0x26102A14u);
        w32(0x80054020u, 0x2606030Cu);
        w32(0x8006A538u, 0x27BDFFC8u);
        w32(0x8006AC1Cu, 0x8C42868Cu);
    }
    void set_background(std::uint8_t m) { w8(0x8003BC7Bu, m); }

    ironveil::widescreen::Services table() {
        current() = this;
        return ironveil::widescreen::Services{
            [](std::uint32_t a) { return current()->r32(a); },
            [](std::uint32_t a) {
                std::uint16_t v;
                std::memcpy(&v, &current()->ram[a & 0x1FFFFF], 2);
                return v;
            },
            [] { return current()->margin; },
            [] { return current()->width; },
            [](std::uint32_t p, int side) { current()->hud.emplace_back(p, side); },
            [](std::uint32_t p) { current()->background.push_back(p); },
            [](const char* name, std::uint32_t amount) { current()->counters[name] += amount; }};
    }

    void clear_records() {
        hud.clear();
        background.clear();
        counters.clear();
    }
};

inline std::uint32_t xy(int x, int y) {
    return std::uint32_t(std::uint16_t(x)) | (std::uint32_t(std::uint16_t(y)) << 16);
}

}  // namespace ironveil_ws_test
