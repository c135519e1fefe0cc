// Interpreter-side widescreen sites: the replacement order per instruction
// kind, the code windows and the per-address caches of the two analyses.
#include "core/interp_ws_sites.h"

#include <cstring>

#include "core/dirty_ram.h"
#include "core/insn_fields.h"
#include "core/interp_ws_engine.h"
#include "psx_memory.h"

namespace {

constexpr int kCacheSize = 8192;
constexpr int kCullWindowWords = 257;
constexpr int kBackdropWindowWords = 258;

struct CacheEntry {
    uint32_t pc;
    uint32_t gen;
    uint32_t word;
    uint8_t result;
    int16_t value;
};

CacheEntry s_cull_cache[kCacheSize];
CacheEntry s_bltz_cache[kCacheSize];
CacheEntry s_backdrop_cache[kCacheSize];
uint32_t s_cull_window[kCullWindowWords];
uint32_t s_backdrop_window[kBackdropWindowWords];

uint32_t code_word(uint32_t offset) {
    const uint8_t *p = g_psx_ram + (offset & g_psx_ram_mask & ~3u);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t code_offset_of(uint32_t pc) { return pc & 0x1FFFFFFFu & g_psx_ram_mask & ~3u; }

CacheEntry *probe(CacheEntry *cache, uint32_t pc, uint32_t word) {
    CacheEntry &e = cache[(pc >> 2) & (kCacheSize - 1)];
    return e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word ? &e : nullptr;
}

void fill(CacheEntry *cache, uint32_t pc, uint32_t word, uint8_t result, int16_t value) {
    CacheEntry &e = cache[(pc >> 2) & (kCacheSize - 1)];
    e.pc = pc;
    e.gen = g_dirty_ram_code_gen;
    e.word = word;
    e.result = result;
    e.value = value;
}

// Words from max(p, 512) - 512 up to min(RAM size, p + span), end exclusive.
// The screen-cull window reaches 512 bytes on both sides of its site, the
// word 512 bytes after it included (257 words away from the RAM edges).
int read_window(uint32_t pc, uint32_t span, uint32_t *out, int cap, uint32_t *base) {
    const uint32_t p = code_offset_of(pc);
    const uint32_t start = (p < 512 ? 512 : p) - 512;
    uint32_t end = p + span;
    if (end > g_psx_ram_size) end = g_psx_ram_size;
    int n = 0;
    for (uint32_t a = start; a < end && n < cap; a += 4) out[n++] = code_word(a);
    if (base) *base = start;
    return n;
}

inline uint32_t uimm_of(uint32_t w) { return w & 0xFFFFu; }

// False when the engine's site filter rules out every site at pc.
inline bool may_be_site(uint32_t pc) {
    const uint64_t *f = g_psx_ws_site_filter;
    if (!f) return true;
    const uint32_t k = (pc >> 2) & 4095u;
    return (f[k >> 6] >> (k & 63u)) & 1u;
}

// A true branch condition at a branch-keep site is dropped while the
// widescreen margin is above 0.
int branch_keep(uint32_t pc, int condition) {
    if (condition && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0) return 0;
    return condition;
}

}  // namespace

extern "C" {

int g_interp_ws_sites_live = 0;

void interp_ws_set_sites(const PsxWsEngine *engine, int widescreen_on) {
    // Verdicts of the analyses came from the engine's tables (its width and
    // height immediates): a new installation starts without them.
    std::memset(s_cull_cache, 0, sizeof s_cull_cache);
    std::memset(s_bltz_cache, 0, sizeof s_bltz_cache);
    std::memset(s_backdrop_cache, 0, sizeof s_backdrop_cache);
    psx_ws_engine_install(engine);
    g_interp_ws_sites_live = engine != nullptr && widescreen_on != 0 ? 1 : 0;
}

uint32_t sxy_fold_word(uint32_t phys) {
    if (phys > 0x7FFFFFu) return 0xFFFFFFFFu;
    return code_word(phys);
}

int ws_cull_site(uint32_t pc) {
    const uint32_t word = code_word(code_offset_of(pc));
    if (const CacheEntry *e = probe(s_cull_cache, pc, word)) return e->result;
    const int n = read_window(pc, 516, s_cull_window, kCullWindowWords, nullptr);
    const int result = psx_ws_func_has_screen_cull(s_cull_window, n) ? 1 : 0;
    fill(s_cull_cache, pc, word, uint8_t(result), 0);
    return result;
}

int ws_auto_bltz_site(uint32_t pc) {
    const uint32_t word = code_word(code_offset_of(pc));
    if (const CacheEntry *e = probe(s_bltz_cache, pc, word)) return e->result;
    uint32_t base = 0;
    const int n = read_window(pc, 516, s_cull_window, kCullWindowWords, &base);
    int result = 0;
    if (psx_ws_func_has_screen_cull(s_cull_window, n)) {
        const int index = int((code_offset_of(pc) - base) >> 2);
        result = psx_ws_cull_bltz_at(s_cull_window, n, index) ? 1 : 0;
    }
    fill(s_bltz_cache, pc, word, uint8_t(result), 0);
    return result;
}

int ws_backdrop_window_read(uint32_t pc, uint32_t *base) {
    return read_window(pc, 516, s_backdrop_window, kBackdropWindowWords, base);
}

const uint32_t *ws_backdrop_window_words(void) { return s_backdrop_window; }

int ws_backdrop_site(uint32_t pc, int16_t *value) {
    const uint32_t word = code_word(code_offset_of(pc));
    if (const CacheEntry *e = probe(s_backdrop_cache, pc, word)) {
        *value = e->value;
        return e->result;
    }
    uint32_t base = 0;
    const int n = ws_backdrop_window_read(pc, &base);
    int v = 0;
    const int kind = psx_ws_backdrop_kind_at(n, base, pc, &v);
    *value = int16_t(v);
    fill(s_backdrop_cache, pc, word, uint8_t(kind), *value);
    return kind;
}

uint32_t interp_ws_sub_site(uint32_t pc, uint32_t insn, const uint32_t *r, uint32_t plain) {
    if (rs_of(insn) != 0 || !may_be_site(pc) || !psx_ws_is_cull_negsub_site(pc)) return plain;
    return uint32_t(-psx_ws_x_margin()) - r[rt_of(insn)];
}

uint32_t interp_ws_and_site(uint32_t pc, uint32_t insn, const uint32_t *r, uint32_t plain) {
    if (g_psx_ws_sxy_cull_n == 0 || !may_be_site(pc)) return plain;
    const int v = psx_ws_sxy_cull_vertex_reg(pc, insn, sxy_fold_word);
    if (v <= 0 || v > 31) return plain;
    const uint32_t mask = uint32_t(v) == rs_of(insn) ? r[rt_of(insn)] : r[rs_of(insn)];
    return psx_ws_cull_sxy_and(mask, r[v]);
}

uint32_t interp_ws_slt_site(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t plain) {
    if (!may_be_site(pc)) return plain;
    const uint32_t *r = cpu->gpr;
    int result = int(plain);
    if (psx_ws_cull_scale_site(pc, insn, r[rs_of(insn)], r[rt_of(insn)], &result)) return uint32_t(result);
    if (psx_ws_aspect_cone_site(cpu, pc, insn, result, &result)) return uint32_t(result);
    if (psx_ws_cull_keep_site(pc, insn, result, &result)) return uint32_t(result);
    return plain;
}

uint32_t interp_ws_sltu_site(uint32_t pc, uint32_t insn, const uint32_t *r, uint32_t plain) {
    if (!may_be_site(pc)) return plain;
    const uint32_t a = r[rs_of(insn)], b = r[rt_of(insn)];
    int result = int(plain);
    if (psx_ws_cull_packed_x_site(pc, insn, a, b, &result)) return uint32_t(result);
    if (psx_ws_cull_scale_site(pc, insn, a, b, &result)) return uint32_t(result);
    if (psx_ws_cull_keep_site(pc, insn, result, &result)) return uint32_t(result);
    if (psx_ws_is_cull_screen_x_site(pc)) return uint32_t(psx_ws_cull_sltu_band(a, b));
    return plain;
}

int interp_ws_regimm(uint32_t pc, uint32_t insn, const uint32_t *r) {
    const uint32_t x = r[rs_of(insn)];
    const uint32_t kind = rt_of(insn);
    const bool site = may_be_site(pc);
    int condition;
    if (kind == 0x00) {  // BLTZ
        if (site && psx_ws_is_cull_bltz_site(pc))
            condition = psx_ws_cull_bltz(x);
        else if (site && psx_ws_is_cull_screen_x_site(pc))
            condition = psx_ws_cull_bltz_hi(x);
        else if (psx_ws_auto_cull_on() && ws_auto_bltz_site(pc))
            condition = psx_ws_cull_bltz(x);
        else
            condition = int32_t(x) < 0;
    } else if (kind == 0x01) {  // BGEZ
        condition = site && psx_ws_is_cull_bgez_site(pc) ? psx_ws_cull_bgez(x) : int32_t(x) >= 0;
    } else if (kind == 0x10) {  // BLTZAL
        condition = int32_t(x) < 0;
    } else if (kind == 0x11) {  // BGEZAL
        condition = int32_t(x) >= 0;
    } else {
        condition = (kind & 1u) ? int32_t(x) >= 0 : int32_t(x) < 0;
        return condition;
    }
    if (!site) return condition;
    condition = branch_keep(pc, condition ? 1 : 0);
    condition = psx_ws_masked_reject_site(pc, insn, x, condition);
    return psx_ws_nclip_branch(pc, insn, x, condition);
}

int interp_ws_beq_site(uint32_t pc, int condition) {
    if (!may_be_site(pc)) return condition;
    return branch_keep(pc, condition ? 1 : 0);
}

int interp_ws_bne_site(uint32_t pc, uint32_t insn, const uint32_t *r, int condition) {
    if (!may_be_site(pc)) return condition;
    condition = branch_keep(pc, condition ? 1 : 0);
    return psx_ws_masked_reject_site(pc, insn, r[rs_of(insn)], condition);
}

int interp_ws_blez_bgtz_site(uint32_t pc, uint32_t insn, const uint32_t *r, int condition) {
    if (!may_be_site(pc)) return condition;
    condition = branch_keep(pc, condition ? 1 : 0);
    return psx_ws_nclip_branch(pc, insn, r[rs_of(insn)], condition);
}

uint32_t interp_ws_addi_site(uint32_t pc, uint32_t insn, const uint32_t *r) {
    if (!may_be_site(pc)) return r[rs_of(insn)] + uint32_t(simm_of(insn));
    int angle = 0;
    if (psx_ws_angle_site(pc, insn, &angle)) return uint32_t(angle);
    const uint32_t rs = rs_of(insn), rt = rt_of(insn);
    if (op_of(insn) == 0x09 && rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, insn)) {
        return psx_ws_screen_x_bound(uint32_t(simm_of(insn)));
    }
    uint32_t result = r[rs] + uint32_t(simm_of(insn));
    if (psx_ws_is_cull_bias_lower_site(pc))
        result -= uint32_t(psx_ws_activation_margin());
    else if (psx_ws_is_cull_bias_site(pc))
        result += uint32_t(psx_ws_activation_margin());
    return result;
}

uint32_t interp_ws_slti(CPUState *cpu, uint32_t pc, uint32_t insn) {
    const uint32_t x = cpu->gpr[rs_of(insn)];
    const int32_t imm = simm_of(insn);
    const uint32_t uimm = uimm_of(insn);
    int result = int32_t(x) < imm ? 1 : 0;
    if (!may_be_site(pc)) {
        if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && ws_cull_site(pc))
            return uint32_t(psx_ws_cull_slti(x, uimm));
        return uint32_t(result);
    }
    if (psx_ws_aspect_cone_site(cpu, pc, insn, result, &result)) return uint32_t(result);
    if (psx_ws_cull_keep_site(pc, insn, result, &result)) return uint32_t(result);
    if (psx_ws_is_cull_depth_site(pc)) return int32_t(x) < psx_ws_depth_bound(imm) ? 1u : 0u;
    if (imm == 0 && psx_ws_is_cull_screen_x_site(pc)) return uint32_t(psx_ws_cull_bltz_hi(x));
    if (psx_ws_is_cull_slti_lower_site(pc)) return uint32_t(psx_ws_cull_slti_lower(x, uimm));
    if (psx_ws_is_cull_slti_site(pc)) return uint32_t(psx_ws_cull_slti(x, uimm));
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && ws_cull_site(pc)) {
        return uint32_t(psx_ws_cull_slti(x, uimm));
    }
    return uint32_t(result);
}

uint32_t interp_ws_sltiu(uint32_t pc, uint32_t insn, const uint32_t *r) {
    const uint32_t x = r[rs_of(insn)];
    const uint32_t imm = uint32_t(simm_of(insn));
    const uint32_t uimm = uimm_of(insn);
    int result = x < imm ? 1 : 0;
    if (!may_be_site(pc)) {
        if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && ws_cull_site(pc))
            return uint32_t(psx_ws_cull_sltiu(x, uimm));
        return uint32_t(result);
    }
    if (psx_ws_cull_keep_site(pc, insn, result, &result)) return uint32_t(result);
    if (psx_ws_is_cull_depth_site(pc)) return x < uint32_t(psx_ws_depth_bound(simm_of(insn))) ? 1u : 0u;
    if (psx_ws_is_cull_vxrange_site(pc)) return uint32_t(psx_ws_cull_vxrange(x, uimm));
    if (psx_ws_is_cull_range_site(pc)) return x < imm + 2u * uint32_t(psx_ws_activation_margin()) ? 1u : 0u;
    if (psx_ws_is_cull_screen_x_site(pc) ||
        (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && ws_cull_site(pc))) {
        return uint32_t(psx_ws_cull_sltiu(x, uimm));
    }
    return uint32_t(result);
}

uint32_t interp_ws_ori_site(uint32_t pc, uint32_t insn, uint32_t plain) {
    if (rs_of(insn) != 0 || rt_of(insn) == 0 || !may_be_site(pc) || !psx_ws_is_signed_x_bound_site(pc, insn))
        return plain;
    return psx_ws_screen_x_bound(uimm_of(insn));
}

uint32_t interp_ws_lui_site(uint32_t pc, uint32_t insn) {
    const uint32_t imm = uimm_of(insn);
    if (!may_be_site(pc)) return imm << 16;
    if (psx_ws_is_signed_x_bound_site(pc, insn)) return psx_ws_player_x_bound(imm << 16);
    if (psx_ws_is_cull_screen_x_site(pc)) return psx_ws_cull_lui_hi(imm);
    return imm << 16;
}

uint32_t interp_ws_load_site(uint32_t pc, int is_word, uint32_t value) {
    if (!may_be_site(pc)) return value;
    if (is_word) {
        if (psx_ws_is_local_viewport_width_site(pc)) return psx_ws_local_viewport_width(value);
        if (psx_ws_is_cull_plane_nx_site(pc)) return psx_ws_plane_nx(value);
        if (psx_ws_is_cull_xclip_load_site(pc)) return psx_ws_xclip_bound(value);
    }
    if (psx_ws_is_cull_clip_edge_x_load_site(pc)) return psx_ws_clip_edge_x(value, psx_ws_clip_edge_width());
    return value;
}

uint16_t interp_ws_sh(uint32_t pc, uint16_t value) {
    return psx_ws_is_backdrop_site(pc) ? psx_ws_backdrop_x(value) : value;
}

int interp_ws_backdrop_preload_site(CPUState *cpu, uint32_t pc, uint32_t insn) {
    const uint32_t op = op_of(insn), funct = insn & 0x3Fu;
    const bool imm_form = op == 0x08 || op == 0x09;
    if (!imm_form && !(op == 0 && (funct == 0x21 || funct == 0x25))) return 0;
    if (!psx_ws_backdrop_preload()) return 0;

    int16_t value = 0;
    const int kind = ws_backdrop_site(pc, &value);
    if (kind == 0) return 0;

    uint32_t *r = cpu->gpr;
    uint32_t source;
    uint32_t dest;
    if (imm_form) {
        source = r[rs_of(insn)] + uint32_t(simm_of(insn));
        dest = rt_of(insn);
    } else {
        source = rt_of(insn) != 0 ? r[rt_of(insn)] : r[rs_of(insn)];
        dest = (insn >> 11) & 31u;
    }
    g_ws_bd_from_interp = 1;
    const uint32_t result = psx_ws_backdrop_value(source, kind == 2, value);
    r[dest] = result;
    r[0] = 0;

    const int16_t count = int16_t(r[23] & 0xFFFFu);
    const int16_t camera = int16_t(cpu->read32(0x1F800174u) >> 16);
    const uint32_t byte_addr = r[16] + 3u;
    const uint8_t byte = uint8_t(cpu->read32(byte_addr & ~3u) >> ((byte_addr & 3u) * 8u));
    psx_ws_backdrop_ring_note(pc, kind, value, source, result, count, camera, byte, r[20], r[16]);
    if (count >= 1 && count <= 256) {
        g_ws_backdrop_lo = r[20];
        g_ws_backdrop_hi = r[20] + cpu->read32(r[20] + 4u * uint32_t(count)) + 1024u;
    }
    return 1;
}

}  // extern "C"
