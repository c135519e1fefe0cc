// Lighting, colour and depth-cue commands, composed from five steps: light
// transform, light colour, colour multiply, depth cue and the colour FIFO
// push.

#include "devices/gte_arith.h"
#include "devices/gte_commands.h"

namespace Tessary::GTE {

namespace {

inline uint32_t color_byte(uint32_t word, int i) { return (word >> (8 * (i - 1))) & 0xFFu; }

// MACi = light matrix row i times the vector; cannot leave the 44-bit range.
void light_transform(GTEState &s, int vector, uint32_t sh, bool lm) {
    const int64_t vx = s.v[3 * vector], vy = s.v[3 * vector + 1], vz = s.v[3 * vector + 2];
    for (int i = 1; i <= 3; ++i) {
        const int64_t sum = mat(s.llm, 3 * (i - 1)) * vx + mat(s.llm, 3 * (i - 1) + 1) * vy +
                            mat(s.llm, 3 * (i - 1) + 2) * vz;
        set_mac_ir(s, i, sum, sh, lm);
    }
}

// Background colour plus light colour matrix times IR.
void light_color(GTEState &s, uint32_t sh, bool lm) {
    const int64_t ir1 = s.ir[1], ir2 = s.ir[2], ir3 = s.ir[3];
    int64_t out[3];
    for (int i = 1; i <= 3; ++i) {
        int64_t acc = int64_t(s.bk[i - 1]) * 4096 + mat(s.lcm, 3 * (i - 1)) * ir1;
        acc = mac_wrap(s, i, acc);
        acc += mat(s.lcm, 3 * (i - 1) + 1) * ir2;
        acc = mac_wrap(s, i, acc);
        acc += mat(s.lcm, 3 * (i - 1) + 2) * ir3;
        out[i - 1] = mac_wrap(s, i, acc);
    }
    for (int i = 1; i <= 3; ++i) set_mac_ir(s, i, out[i - 1], sh, lm);
}

void color_multiply(GTEState &s, uint32_t sh, bool lm) {
    for (int i = 1; i <= 3; ++i) set_mac_ir(s, i, int64_t(color_byte(s.rgbc, i)) * s.ir[i] * 16, sh, lm);
}

// Interpolates three 64-bit colour terms toward the far colour by IR0.
void depth_cue_from_mac(GTEState &s, const int64_t m[3], uint32_t sh, bool lm) {
    for (int i = 1; i <= 3; ++i) {
        const int64_t t = mac_wrap(s, i, int64_t(s.fc[i - 1]) * 4096 - m[i - 1]);
        s.mac[i] = int32_t(t >> sh);
        s.ir[i] = ir_sat(s, i, s.mac[i], false);
    }
    for (int i = 1; i <= 3; ++i) set_mac_ir(s, i, m[i - 1] + int64_t(s.ir[i]) * s.ir[0], sh, lm);
}

// Colour terms (byte i of word) x IRi x 16.
void color_times_ir(const GTEState &s, uint32_t word, int64_t m[3]) {
    for (int i = 1; i <= 3; ++i) m[i - 1] = int64_t(color_byte(word, i)) * s.ir[i] * 16;
}

void color_shifted(uint32_t word, int64_t m[3]) {
    for (int i = 1; i <= 3; ++i) m[i - 1] = int64_t(color_byte(word, i)) << 16;
}

}  // namespace

void gte_ncs_internal(GTEState &s, int vector, uint32_t command) {
    const uint32_t sh = cmd_shift(command);
    const bool lm = cmd_lm(command);
    light_transform(s, vector, sh, lm);
    light_color(s, sh, lm);
    push_rgb_from_mac(s);
}

void gte_nccs_internal(GTEState &s, int vector, uint32_t command) {
    const uint32_t sh = cmd_shift(command);
    const bool lm = cmd_lm(command);
    light_transform(s, vector, sh, lm);
    light_color(s, sh, lm);
    color_multiply(s, sh, lm);
    push_rgb_from_mac(s);
}

void gte_ncds_internal(GTEState &s, int vector, uint32_t command) {
    const uint32_t sh = cmd_shift(command);
    const bool lm = cmd_lm(command);
    light_transform(s, vector, sh, lm);
    light_color(s, sh, lm);
    int64_t m[3];
    color_times_ir(s, s.rgbc, m);
    depth_cue_from_mac(s, m, sh, lm);
    push_rgb_from_mac(s);
}

namespace {
// One lighting command over `count` vertices (1 for the single forms, 3 for
// the triple forms), with FLAG cleared first and summarised last.
void run_vertices(GTEState &s, uint32_t command, int count, void (*per_vertex)(GTEState &, int, uint32_t)) {
    s.flag = 0;
    for (int v = 0; v < count; ++v) per_vertex(s, v, command);
    flag_summary(s);
}
}  // namespace

void gte_ncs(GTEState &s, uint32_t command) { run_vertices(s, command, 1, gte_ncs_internal); }
void gte_nct(GTEState &s, uint32_t command) { run_vertices(s, command, 3, gte_ncs_internal); }
void gte_nccs(GTEState &s, uint32_t command) { run_vertices(s, command, 1, gte_nccs_internal); }
void gte_ncct(GTEState &s, uint32_t command) { run_vertices(s, command, 3, gte_nccs_internal); }
void gte_ncds(GTEState &s, uint32_t command) { run_vertices(s, command, 1, gte_ncds_internal); }
void gte_ncdt(GTEState &s, uint32_t command) { run_vertices(s, command, 3, gte_ncds_internal); }

void gte_cc(GTEState &s, uint32_t command) {
    const uint32_t sh = cmd_shift(command);
    const bool lm = cmd_lm(command);
    s.flag = 0;
    light_color(s, sh, lm);
    color_multiply(s, sh, lm);
    push_rgb_from_mac(s);
    flag_summary(s);
}

void gte_cdp(GTEState &s, uint32_t command) {
    const uint32_t sh = cmd_shift(command);
    const bool lm = cmd_lm(command);
    s.flag = 0;
    light_color(s, sh, lm);
    int64_t m[3];
    color_times_ir(s, s.rgbc, m);
    depth_cue_from_mac(s, m, sh, lm);
    push_rgb_from_mac(s);
    flag_summary(s);
}

void gte_dpcs(GTEState &s, uint32_t command) {
    s.flag = 0;
    int64_t m[3];
    color_shifted(s.rgbc, m);
    depth_cue_from_mac(s, m, cmd_shift(command), cmd_lm(command));
    push_rgb_from_mac(s);
    flag_summary(s);
}

void gte_dpct(GTEState &s, uint32_t command) {
    s.flag = 0;
    for (int pass = 0; pass < 3; ++pass) {
        int64_t m[3];
        color_shifted(s.rgb[0], m);
        depth_cue_from_mac(s, m, cmd_shift(command), cmd_lm(command));
        push_rgb_from_mac(s);
    }
    flag_summary(s);
}

void gte_dpcl(GTEState &s, uint32_t command) {
    s.flag = 0;
    int64_t m[3];
    color_times_ir(s, s.rgbc, m);
    depth_cue_from_mac(s, m, cmd_shift(command), cmd_lm(command));
    push_rgb_from_mac(s);
    flag_summary(s);
}

void gte_intpl(GTEState &s, uint32_t command) {
    s.flag = 0;
    const int64_t m[3] = {int64_t(s.ir[1]) * 4096, int64_t(s.ir[2]) * 4096, int64_t(s.ir[3]) * 4096};
    depth_cue_from_mac(s, m, cmd_shift(command), cmd_lm(command));
    push_rgb_from_mac(s);
    flag_summary(s);
}

}  // namespace Tessary::GTE
