#pragma once
// The GTE's 22 commands on an unpacked register file. Each clears FLAG on
// entry and sets the summary bit on exit; the *_internal forms do one
// vector without touching FLAG's clearing or summary.

#include <stdint.h>

#include <array>

#include "devices/gte_state.h"

namespace Tessary::GTE {

// Perspective transformation.
void gte_rtps_internal(GTEState &s, int vector, bool last, uint32_t command);
void gte_rtps(GTEState &s, uint32_t command);
void gte_rtpt(GTEState &s, uint32_t command);
// Reciprocal seed table of the division, fixed at compile time.
extern const std::array<uint8_t, 257> s_gte_div_table;
// Unsigned Newton-Raphson division of H by SZ3 (h < 2 * sz3), 0..0x1FFFF.
inline uint32_t gte_divide(uint32_t h, uint32_t sz3) {
    const int k = __builtin_clz(sz3) - 16;  // leading zeros of SZ3 as 16 bits
    const int64_t n = int64_t(h) << k;
    int32_t d = int32_t(sz3 << k);
    const int32_t u = int32_t(s_gte_div_table[(d - 0x7FC0) >> 7]) + 0x101;
    d = (0x2000080 - d * u) >> 8;
    d = (0x80 + d * u) >> 8;
    const int64_t q = (n * d + 0x8000) >> 16;
    return uint32_t(q > 0x1FFFF ? 0x1FFFF : q);
}

// Lighting, colour and depth cue.
void gte_ncs_internal(GTEState &s, int vector, uint32_t command);
void gte_nccs_internal(GTEState &s, int vector, uint32_t command);
void gte_ncds_internal(GTEState &s, int vector, uint32_t command);
void gte_ncs(GTEState &s, uint32_t command);
void gte_nct(GTEState &s, uint32_t command);
void gte_nccs(GTEState &s, uint32_t command);
void gte_ncct(GTEState &s, uint32_t command);
void gte_ncds(GTEState &s, uint32_t command);
void gte_ncdt(GTEState &s, uint32_t command);
void gte_cc(GTEState &s, uint32_t command);
void gte_cdp(GTEState &s, uint32_t command);
void gte_dpcs(GTEState &s, uint32_t command);
void gte_dpct(GTEState &s, uint32_t command);
void gte_dpcl(GTEState &s, uint32_t command);
void gte_intpl(GTEState &s, uint32_t command);

// Matrix, vector and averaging.
void gte_mvmva(GTEState &s, uint32_t command);
void gte_op(GTEState &s, uint32_t command);
void gte_sqr(GTEState &s, uint32_t command);
void gte_gpf(GTEState &s, uint32_t command);
void gte_gpl(GTEState &s, uint32_t command);
void gte_avsz3(GTEState &s, uint32_t command);
void gte_avsz4(GTEState &s, uint32_t command);

// Winding of SXY0..SXY2 into MAC0.
void gte_nclip(GTEState &s, uint32_t command);

// Runs one command on an unpacked file; false for an op outside the table
// (the file is then unchanged).
bool gte_run_command(GTEState &s, uint32_t command);

}  // namespace Tessary::GTE
