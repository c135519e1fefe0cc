#pragma once
// Shared set-up of the PGXP tests: PGXP on with its default settings and
// every shadow dead, and a way to put a precise shadow beside a memory word
// the way the game does (a projected vertex stored with SWC2).

#include <cstring>

#include "cpu_state.h"
#include "devices/pgxp.h"
#include "devices/pgxp_detail.h"
#include "psx_gte.h"
#include "psx_memory.h"

namespace pgxp_test {

inline void reset(int enabled = 1) {
    while (pgxp_test_suppress_depth() != 0) pgxp_suppress_end();
    g_psx_ram_mask = 0x1FFFFFu;
    pgxp_set_enabled(enabled);
    pgxp_invalidate_all();
    pgxp_set_tolerance(0.5f);
    pgxp_set_position_fallback(1);
    pgxp_set_preserve_projection(0);
    pgxp_set_culling(0);
    pgxp_set_cpu_mode(0);
    pgxp_set_projection_tracking(0);
    g_pgxp_grid_hooks = PgxpGridHooks{nullptr, nullptr};
}

// SXY2 gets the precise position and SWC2 carries it to `address`.
inline void store_shadow(uint32_t address, uint32_t word, int32_t x16, int32_t y16, uint16_t z) {
    pgxp_test_seed_gte_sxy(2, word, x16, y16, z, 1);
    pgxp_store_gte_reg(address, 14);
}

// Identity rotation, no translation, H 1000, screen centre (160, 120), and
// vertex 0 at (101, 51, 2000): the screen position is 101 × 1000 / 2000 +
// 160 = 210.5 by 51 × 0.5 + 120 = 145.5, with SZ3 2000.
inline CPUState scene() {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    gte_write_ctrl(&cpu, 0, 0x00001000u);
    gte_write_ctrl(&cpu, 2, 0x00001000u);
    gte_write_ctrl(&cpu, 4, 0x00001000u);
    gte_write_ctrl(&cpu, 24, 160u << 16);
    gte_write_ctrl(&cpu, 25, 120u << 16);
    gte_write_ctrl(&cpu, 26, 1000);
    gte_write_data(&cpu, 0, (51u << 16) | 101u);
    gte_write_data(&cpu, 1, 2000);
    return cpu;
}

inline uint32_t word_of(int x, int y) { return (uint32_t(uint16_t(y)) << 16) | uint16_t(x); }
inline int32_t fx(double pixels) { return int32_t(pixels * 65536.0); }

}  // namespace pgxp_test
