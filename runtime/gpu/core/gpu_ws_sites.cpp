// The widened-culling site tables: the sorted address lists with their
// bisection lookups, the record lists matched on address and instruction
// word, and the replacements the interpreter asks for at each (packed x,
// keep, scale, masked reject, SXY fold, signed x bound).

#include <algorithm>
#include <iterator>

#include "base/messages.h"
#include "core/interp_ws_sites.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_sites.h"
#include "gpu/core/gpu_ws_sites_internal.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/gpu_ws_state.h"

namespace {

using ws_sites_detail::kSiteMask;
constexpr int kListCap = 256;
constexpr int kSignedBoundCap = 64;
constexpr int kSxyCap = 64;

// Lookups bisect sites[0..n), so that range must stay sorted and hold addresses already masked
// with kSiteMask. Static storage starts zeroed, which makes an unset list empty.
struct AddressList {
    uint32_t sites[kListCap];
    int32_t n;
};

AddressList ws_explicit_screen_x, ws_explicit_bias, ws_explicit_bias_lower, ws_explicit_slti,
    ws_explicit_slti_lower, ws_explicit_range, ws_explicit_negsub, ws_explicit_vxrange, ws_explicit_depth,
    ws_explicit_plane_nx, ws_explicit_xclip_load, ws_explicit_bltz, ws_explicit_bgez, ws_explicit_branch_keep,
    ws_explicit_clip_edge_x_load;

// Drives both the filter rebuild and the presence test. A list missing here would still answer
// list_has, but its addresses would not enter the filter.
AddressList *const kAllLists[] = {
    &ws_explicit_screen_x,   &ws_explicit_bias,        &ws_explicit_bias_lower,      &ws_explicit_slti,
    &ws_explicit_slti_lower, &ws_explicit_range,       &ws_explicit_negsub,          &ws_explicit_vxrange,
    &ws_explicit_depth,      &ws_explicit_plane_nx,    &ws_explicit_xclip_load,      &ws_explicit_bltz,
    &ws_explicit_bgez,       &ws_explicit_branch_keep, &ws_explicit_clip_edge_x_load};

// Both address and word must match at lookup, so a record stays inert when different code occupies
// the same address.
struct MaskedRejectSite {
    uint32_t address, word, mask;
};
struct PackedXSite {
    uint32_t address, word;
};
struct KeepSite {
    uint32_t address, word, result;
};
// operand is 0 when rs of the compare is scaled and 1 when rt is. half_extent is the unwidened
// half size that the margin is added to.
struct ScaleSite {
    uint32_t address, word, operand;
    int32_t half_extent;
};
// One polygon test: three or four AND folds over its vertices and the instruction that consumes
// the result. Slot j of the three arrays describes one fold; slots from vertex_count up stay zero.
struct SxySite {
    uint32_t vertex_count;
    uint32_t fold_address[4], fold_word[4], vertex_reg[4];
    uint32_t consumer_address, consumer_word;
};

// These record tables keep the caller's order and are scanned linearly, so the first matching
// record wins. The part past the count may hold entries of an earlier, longer table.
MaskedRejectSite ws_masked_reject_sites[kListCap];
int32_t ws_masked_reject_n = 0;
PackedXSite ws_packed_x_sites[kListCap];
int32_t ws_packed_x_n = 0;
KeepSite ws_cull_keep_sites[kListCap];
int32_t ws_cull_keep_n = 0;
ScaleSite ws_cull_scale_sites[kListCap];
int32_t ws_cull_scale_n = 0;
uint32_t ws_signed_bound_addr[kSignedBoundCap];
uint32_t ws_signed_bound_expected[kSignedBoundCap];
int32_t ws_signed_bound_count = 0;
// The number of valid records is g_psx_ws_sxy_cull_n, a global that is not local to this namespace
// like the other counts.
SxySite ws_sxy_cull_sites[kSxyCap];

// The interpreter's site filter over every address above (see
// PsxWsEngine::site_filter), rebuilt whenever a table changes.
uint64_t ws_site_filter[64];

int32_t ws_clip_edge_width = 320;
int32_t ws_auto_cull_on_cfg = 0, ws_auto_backdrop_on_cfg = 0;
// Immediates that mark a compare as a screen width or height test. They apply until
// gpu_ws_set_cull_imms replaces them; both arrays hold at most 8 entries.
int32_t ws_cull_w_imms[8] = {320, 321};
int32_t ws_cull_w_n = 2;
int32_t ws_cull_h_imms[8] = {224, 241};
int32_t ws_cull_h_n = 2;

int clamp_count(int count, int cap) { return count < 0 ? 0 : (count > cap ? cap : count); }

// Algorithms of the list store: cap with one message, mask, sort, dedupe.
int list_store(AddressList &list, const char *label, const uint32_t *addresses, int count) {
    // A null array or a negative count becomes an empty table, which is how a caller clears a
    // list.
    if (!addresses || count < 0) count = 0;
    if (count > kListCap) {
        psx_line_err(
            "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay "
            "vanilla in interpreted code",
            label, count, kListCap);
        // The cut happens before sorting, so the survivors are the first 256 in the caller's
        // order, not the 256 lowest addresses.
        count = kListCap;
    }
    // Masking comes before sort and unique, so addresses that differ only in bits outside
    // kSiteMask collapse into one entry.
    for (int i = 0; i < count; ++i) list.sites[i] = addresses[i] & kSiteMask;
    std::sort(list.sites, list.sites + count);
    // The stored and returned count can be lower than the count passed in, because duplicates are
    // dropped.
    list.n = int32_t(std::unique(list.sites, list.sites + count) - list.sites);
    gpu_ws_sites_refresh();
    return list.n;
}

// The pc gets the same mask as the stored addresses. On an empty list lower_bound returns the end
// pointer, which is tested before it is read.
int list_has(const AddressList &list, uint32_t pc) {
    const uint32_t key = pc & kSiteMask;
    const int32_t n = list.n;
    const uint32_t *it = std::lower_bound(list.sites, list.sites + n, key);
    return it != list.sites + n && *it == key ? 1 : 0;
}

inline int margin() { return ws_x_margin(); }
using ws_sites_detail::s16;
// Primary opcode of a MIPS instruction: its top six bits.
inline uint32_t op_of(uint32_t w) { return w >> 26; }

int32_t saturate_i32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v));
}

// 0x0A is slti and 0x0B is sltiu, the two MIPS compares against an immediate.
bool is_slti_or_sltiu(uint32_t w) { return op_of(w) == 0x0A || op_of(w) == 0x0B; }

// Callers pass the raw 16-bit immediate field, zero-extended, so a table entry has to be in that
// form to match.
bool in_imms(uint32_t imm, const int32_t *imms, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (uint32_t(imms[i]) == imm) return true;
    return false;
}

bool width_imm_word(uint32_t w) {
    return is_slti_or_sltiu(w) && in_imms(w & 0xFFFFu, ws_cull_w_imms, ws_cull_w_n);
}

// ---- lookups the engine record points at -----------------------------------

int is_screen_x(uint32_t pc) { return list_has(ws_explicit_screen_x, pc); }
int is_bias(uint32_t pc) { return list_has(ws_explicit_bias, pc); }
int is_bias_lower(uint32_t pc) { return list_has(ws_explicit_bias_lower, pc); }
int is_slti(uint32_t pc) { return list_has(ws_explicit_slti, pc); }
int is_slti_lower(uint32_t pc) { return list_has(ws_explicit_slti_lower, pc); }
int is_range(uint32_t pc) { return list_has(ws_explicit_range, pc); }
int is_negsub(uint32_t pc) { return list_has(ws_explicit_negsub, pc); }
int is_vxrange(uint32_t pc) { return list_has(ws_explicit_vxrange, pc); }
int is_depth(uint32_t pc) { return list_has(ws_explicit_depth, pc); }
int is_plane_nx(uint32_t pc) { return list_has(ws_explicit_plane_nx, pc); }
int is_xclip_load(uint32_t pc) { return list_has(ws_explicit_xclip_load, pc); }
int is_bltz(uint32_t pc) { return list_has(ws_explicit_bltz, pc); }
int is_bgez(uint32_t pc) { return list_has(ws_explicit_bgez, pc); }
int is_branch_keep(uint32_t pc) { return list_has(ws_explicit_branch_keep, pc); }
int is_clip_edge_x_load(uint32_t pc) { return list_has(ws_explicit_clip_edge_x_load, pc); }

int is_signed_x_bound(uint32_t pc, uint32_t word) {
    const uint32_t key = pc & kSiteMask;
    for (int32_t i = 0; i < ws_signed_bound_count; ++i)
        if (ws_signed_bound_addr[i] == key && ws_signed_bound_expected[i] == word) return 1;
    return 0;
}

// The branch outcome passes through unchanged without a margin or a matching record. On a match
// the outcome is recomputed from the masked bits alone: value 0x10 with mask 0x0F gives 0, so the
// branch is not taken.
int masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, int taken) {
    if (ws_masked_reject_n == 0 || margin() <= 0) return taken;
    const uint32_t key = pc & kSiteMask;
    for (int32_t i = 0; i < ws_masked_reject_n; ++i) {
        const MaskedRejectSite &s = ws_masked_reject_sites[i];
        if (s.address == key && s.word == word) return (value & s.mask) != 0 ? 1 : 0;
    }
    return taken;
}

// Replaces an unsigned compare of two values that carry x in their upper half. The return value
// says whether pc and word form a site; a null out makes the call a pure query, and otherwise out
// receives the compare result.
int packed_x_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, int *out) {
    const uint32_t key = pc & kSiteMask;
    for (int32_t i = 0; i < ws_packed_x_n; ++i) {
        if (ws_packed_x_sites[i].address != key || ws_packed_x_sites[i].word != word) continue;
        if (!out) return 1;
        const int64_t m = margin();
        // The plain unsigned result stands when there is no margin, when either low half is
        // nonzero, or when the bound is above the accepted range.
        int result = rs < rt ? 1 : 0;
        if (m > 0 && (rs & 0xFFFFu) == 0 && (rt & 0xFFFFu) == 0) {
            if (rt == 0) {
                // A zero bound is an empty range and must stay so; widening it would accept x from
                // -m to m - 1.
                result = 0;
            } else if (rt <= 0x0400FFFFu) {
                // Widths up to 1024 get here. x is sign-extended, since a position left of the
                // screen is stored as a large unsigned half.
                const int64_t x = s16(rs >> 16), w = int64_t(rt >> 16);
                // One unsigned compare checks both ends of -m <= x < w + m. With m = 53 and w =
                // 320, x = -32 gives 21 < 426 and passes, while x = -60 gives -7, which wraps to a
                // huge value and fails.
                result = uint64_t(m + x) < uint64_t(w + 2 * m) ? 1 : 0;
            }
        }
        *out = result;
        return 1;
    }
    return 0;
}

// Returns whether this is a keep site. The recorded result replaces the game's own only while a
// margin exists; a null out skips that step.
int keep_site(uint32_t pc, uint32_t word, int result, int *out) {
    const uint32_t key = pc & kSiteMask;
    for (int32_t i = 0; i < ws_cull_keep_n; ++i) {
        if (ws_cull_keep_sites[i].address != key || ws_cull_keep_sites[i].word != word) continue;
        if (out) *out = psx_ws_cull_keep_result(result, int(ws_cull_keep_sites[i].result));
        return 1;
    }
    return 0;
}

int scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, int *out) {
    const uint32_t key = pc & kSiteMask;
    for (int32_t i = 0; i < ws_cull_scale_n; ++i) {
        const ScaleSite &s = ws_cull_scale_sites[i];
        if (s.address != key || s.word != word) continue;
        if (!out) return 1;
        // One side alone is scaled, then the original compare is repeated: function code 0x2A is
        // slt and compares signed, anything else compares unsigned.
        if (s.operand == 0)
            rs = psx_ws_cull_scale(rs, s.half_extent);
        else
            rt = psx_ws_cull_scale(rt, s.half_extent);
        *out = (word & 0x3Fu) == 0x2Au ? (int32_t(rs) < int32_t(rt) ? 1 : 0) : (rs < rt ? 1 : 0);
        return 1;
    }
    return 0;
}

// Returns the register holding the vertex folded at pc, or 0 for no match. Register 0 therefore
// cannot be told apart from "not a site".
int sxy_vertex_reg(uint32_t pc, uint32_t word, PsxWsWordReader read_word) {
    const uint32_t key = pc & kSiteMask;
    for (int32_t i = 0; i < g_psx_ws_sxy_cull_n; ++i) {
        const SxySite &s = ws_sxy_cull_sites[i];
        int k = -1;
        for (uint32_t j = 0; j < s.vertex_count; ++j) {
            if (s.fold_address[j] == key && s.fold_word[j] == word) {
                k = int(j);
                break;
            }
        }
        // Not a fold of this record; a later record may still hold this address and word.
        if (k < 0) continue;
        // The consumer and the other folds are read back from memory and must equal their recorded
        // words, so a record does not fire on code that has since been replaced. Fold k needs no
        // read, as its word was already compared.
        bool intact = read_word(s.consumer_address) == s.consumer_word;
        for (uint32_t j = 0; intact && j < s.vertex_count; ++j)
            if (int(j) != k && read_word(s.fold_address[j]) != s.fold_word[j]) intact = false;
        if (intact) return int(s.vertex_reg[k]);
    }
    return 0;
}

// ---- value predicates ------------------------------------------------------

int auto_cull_on() { return ws_auto_cull_on_cfg; }
int is_cull_w_imm(uint32_t imm) { return in_imms(imm, ws_cull_w_imms, ws_cull_w_n) ? 1 : 0; }
int clip_edge_width() { return ws_clip_edge_width; }

// The sum is formed in 64 bits so a bound near INT32_MAX cannot wrap. With a margin of 53, x = 360
// against 320 still passes, since 360 < 373.
int cull_slti(uint32_t x, uint32_t bound) { return int64_t(int32_t(x)) < int64_t(int32_t(bound)) + margin(); }

// Moves a left-hand bound outward: with immediate 0 and a margin of 53, x = -30 is no longer below
// the bound, but x = -60 is.
int cull_slti_lower(uint32_t x, uint32_t imm) { return int64_t(int32_t(x)) < int64_t(s16(imm)) - margin(); }

// Range test done as one unsigned compare, with x taken from its low 16 bits. For bound 320 and a
// margin of 53, x = -40 becomes 13 < 426 and passes.
int cull_sltiu(uint32_t x, uint32_t bound) {
    const int32_t m = margin();
    return uint32_t(s16(x) + m) < bound + 2u * uint32_t(m) ? 1 : 0;
}

// Like cull_sltiu, but the sum wraps at 16 bits and the bound is a signed immediate. x = 0xFFE0
// with a margin of 53 wraps to 21, which is below 426 for immediate 320.
int cull_vxrange(uint32_t x, uint32_t imm) {
    const int32_t m = margin();
    if (m > 0) return ((x + uint32_t(m)) & 0xFFFFu) < uint32_t(2 * m + s16(imm)) ? 1 : 0;
    return (x & 0xFFFFu) < uint32_t(s16(imm)) ? 1 : 0;
}

// Only the lower end widens, by four margins; the upper bound stays put. With a margin of 53, x =
// -200 is accepted because -212 <= -200. Without a margin it is the plain unsigned compare.
int cull_sltu_band(uint32_t x, uint32_t bound) {
    const int32_t m = margin();
    if (m > 0) return -4 * m <= s16(x) && s16(x) < int32_t(bound) ? 1 : 0;
    return x < bound ? 1 : 0;
}

// The sign test becomes x < -margin; cull_bgez is its complement, so a pair of opposite branches
// on one value stays consistent.
int cull_bltz(uint32_t x) { return int64_t(int32_t(x)) < -int64_t(margin()) ? 1 : 0; }

int cull_bgez(uint32_t x) { return int32_t(x) >= -std::max(margin(), 0) ? 1 : 0; }

// The same test for a value with x in its upper half, hence the margin times 65536. It multiplies
// in 64 bits, which avoids shifting a negative number.
int cull_bltz_hi(uint32_t x) { return int64_t(int32_t(x)) < -int64_t(std::max(margin(), 0)) * 65536 ? 1 : 0; }

// Builds the lui result with the bound pushed away from zero. With a margin of 53, immediate 320
// gives 373 << 16 and -64 gives -117 << 16; zero has no side to move to and stays zero.
uint32_t cull_lui_hi(uint32_t imm) {
    const int32_t m = margin(), b = s16(imm);
    if (m <= 0 || b == 0) return uint32_t(b) << 16;
    return uint32_t(b > 0 ? b + m : b - m) << 16;
}

// Full-word counterpart of cull_lui_hi: 320 becomes 373 and -1 becomes -54 at a margin of 53, and
// zero is left alone.
uint32_t screen_x_bound(uint32_t v) {
    const int32_t m = margin();
    if (m <= 0 || v == 0) return v;
    return int32_t(v) < 0 ? v - uint32_t(m) : v + uint32_t(m);
}

// Scales rather than shifts, using the margin in 320-wide units: at 53 a bound of 160 becomes 160
// * 426 / 320 = 213.
uint32_t player_x_bound(uint32_t v) {
    const int64_t m = psx_ws_x_margin_320();
    if (m <= 0) return v;
    return uint32_t(int64_t(int32_t(v)) * (320 + 2 * m) / 320);
}

// Multiplies by the configured aspect over 4:3. At 16:9 the factor is 48 / 36, so 300 becomes 400.
int depth_bound(int v) {
    if (margin() <= 0) return v;
    const int64_t num = ws_cfg_num.load(std::memory_order_relaxed);
    const int64_t den = ws_cfg_den.load(std::memory_order_relaxed);
    return int(ws_sites_detail::div_round_away(int64_t(v) * 3 * num, 4 * den));
}

// Shrinks the x part of a plane normal, which widens the volume the plane bounds. It is the
// inverse of the depth_bound ratio: at 16:9, 4096 becomes 4096 * 36 / 48 = 3072.
uint32_t plane_nx(uint32_t v) {
    if (margin() <= 0) return v;
    const int64_t p = int64_t(int32_t(v));
    int W, h, wide;
    if (ws_local_split_view(&W, &h, &wide)) {
        // In a split view the ratio comes from the view itself. The extra width beyond half of W
        // is rounded down to even: W = 160 and wide = 107 give half = 80, e = 27 and o = 106. A
        // wide value below half leaves the normal unscaled.
        const int64_t half = W / 2, e = std::max<int64_t>(wide, half) - half, o = half + (e / 2) * 2;
        // Keeps the division below from a zero or negative divisor.
        if (o <= 0) return v;
        return uint32_t(ws_sites_detail::div_round_away(p * half, o));
    }
    const int64_t num = ws_cfg_num.load(std::memory_order_relaxed);
    const int64_t den = ws_cfg_den.load(std::memory_order_relaxed);
    return uint32_t(ws_sites_detail::div_round_away(p * 4 * den, 3 * num));
}

// The largest signed value replaces the loaded limit, so a signed "x beyond the limit" test cannot
// succeed.
uint32_t xclip_bound(uint32_t v) { return margin() > 0 ? 0x7FFFFFFFu : v; }

// Only the exact edges move: at a margin of 53 and width 320, 0 becomes -53 and 320 becomes 373.
// Other values pass through, so a clip window inside the screen keeps its edges.
uint32_t clip_edge_x(uint32_t v, int width) {
    const int32_t m = margin();
    if (m <= 0) return v;
    if (v == 0) return uint32_t(-m);
    if (int32_t(v) == width) return uint32_t(width + m);
    return v;
}

// Bit 15 survives the AND chain only if every vertex has negative x, which means the polygon lies
// left of the screen. A vertex at or right of -margin clears it, and later ANDs cannot set it
// again. With a margin of 53, x = -32 clears it and x = -60 does not. The other bits are
// untouched.
uint32_t cull_sxy_and(uint32_t other, uint32_t vertex) {
    uint32_t a = other & vertex;
    const int32_t m = margin();
    if (m > 0 && (a & 0x8000u) && s16(vertex) >= -m) a &= ~0x8000u;
    return a;
}

// Needs two separate compares, one with a width and one with a height immediate, in any order.
// Width is looked up first, so an immediate present in both tables counts as width.
int func_has_screen_cull(const uint32_t *words, int n) {
    bool width = false, height = false;
    for (int i = 0; i < n; ++i) {
        const uint32_t w = words[i];
        if (!is_slti_or_sltiu(w)) continue;
        const uint32_t imm = w & 0xFFFFu;
        if (in_imms(imm, ws_cull_w_imms, ws_cull_w_n))
            width = true;
        else if (in_imms(imm, ws_cull_h_imms, ws_cull_h_n))
            height = true;
        if (width && height) return 1;
    }
    return 0;
}

int cull_bltz_at(const uint32_t *words, int n, int i) {
    // The mask selects bltz: opcode 1 with a zero rt field. The branch offset and the tested
    // register are ignored.
    if (i < 0 || i >= n || (words[i] & 0xFC1F0000u) != 0x04000000u) return 0;
    // First pattern: a width compare directly after the branch, in its delay slot.
    if (i + 1 < n && width_imm_word(words[i + 1])) return 1;
    if (i == 0) return 0;
    // Second pattern: the word before the branch is an addu that writes the tested register, so
    // the branch tests a sum such as x + r for being left of the screen.
    const uint32_t addu = words[i - 1];
    const uint32_t rs = (words[i] >> 21) & 31u;
    if ((addu & 0xFC00003Fu) != 0x21u || ((addu >> 11) & 31u) != rs) return 0;
    // Within the next four words, look for a subu with the same rs and rt as that addu, the
    // matching x - r. A width compare must then follow within two words; otherwise the search goes
    // on.
    for (int j = i + 1; j <= i + 4 && j < n; ++j) {
        const uint32_t w = words[j];
        if ((w & 0xFC00003Fu) != 0x23u || ((w ^ addu) & 0x03FF0000u) != 0) continue;
        for (int k = j + 1; k <= j + 2 && k < n; ++k)
            if (width_imm_word(words[k])) return 1;
    }
    return 0;
}

int activation_margin() { return ws_activation_margin(); }

// The backdrop hooks in the interpreter's argument forms.
uint16_t backdrop_x(uint16_t v) { return uint16_t(gpu_ws_backdrop_x(int16_t(v))); }
uint32_t backdrop_value(uint32_t source, int add, int16_t coefficient) {
    return gpu_ws_backdrop_value(source, add, coefficient);
}
void backdrop_ring_note(uint32_t pc, int kind, int coefficient, uint32_t value, uint32_t result, int16_t cnt,
                        int16_t cam, uint8_t ext, uint32_t table, uint32_t base) {
    // The argument order changes here: ext, cam and cnt go in that order. cam and cnt pass through
    // int32_t so that negative values keep their sign in the 32-bit fields.
    gpu_ws_backdrop_ring_note(pc, uint32_t(kind), uint32_t(coefficient), value, result, ext,
                              uint32_t(int32_t(cam)), uint32_t(int32_t(cnt)), table, base);
}

// Starts from a zeroed record, so a hook not assigned below stays null. The setters change the
// tables behind these functions, not the record itself.
const PsxWsEngine kEngine = [] {
    PsxWsEngine e{};
    e.x_margin = ws_x_margin;
    e.activation_margin = activation_margin;
    e.auto_cull_on = auto_cull_on;
    e.is_cull_bgez_site = is_bgez;
    e.is_cull_bias_lower_site = is_bias_lower;
    e.is_cull_bias_site = is_bias;
    e.is_cull_bltz_site = is_bltz;
    e.is_cull_branch_keep_site = is_branch_keep;
    e.is_cull_clip_edge_x_load_site = is_clip_edge_x_load;
    e.is_cull_depth_site = is_depth;
    e.is_cull_negsub_site = is_negsub;
    e.is_cull_plane_nx_site = is_plane_nx;
    e.is_cull_range_site = is_range;
    e.is_cull_screen_x_site = is_screen_x;
    e.is_cull_slti_lower_site = is_slti_lower;
    e.is_cull_slti_site = is_slti;
    e.is_cull_vxrange_site = is_vxrange;
    e.is_cull_w_imm = is_cull_w_imm;
    e.is_cull_xclip_load_site = is_xclip_load;
    e.is_signed_x_bound_site = is_signed_x_bound;
    e.angle_site = ws_sites_detail::angle_site;
    e.aspect_cone_site = ws_sites_detail::aspect_cone_site;
    e.cull_keep_site = keep_site;
    e.cull_packed_x_site = packed_x_site;
    e.cull_scale_site = scale_site;
    e.masked_reject_site = masked_reject_site;
    e.nclip_branch = ws_sites_detail::nclip_branch;
    e.sxy_cull_vertex_reg = sxy_vertex_reg;
    e.cull_bgez = cull_bgez;
    e.cull_bltz = cull_bltz;
    e.cull_bltz_hi = cull_bltz_hi;
    e.cull_lui_hi = cull_lui_hi;
    e.cull_slti = cull_slti;
    e.cull_slti_lower = cull_slti_lower;
    e.cull_sltiu = cull_sltiu;
    e.cull_sltu_band = cull_sltu_band;
    e.cull_sxy_and = cull_sxy_and;
    e.cull_vxrange = cull_vxrange;
    e.depth_bound = depth_bound;
    e.screen_x_bound = screen_x_bound;
    e.player_x_bound = player_x_bound;
    e.plane_nx = plane_nx;
    e.xclip_bound = xclip_bound;
    e.clip_edge_width = clip_edge_width;
    e.clip_edge_x = clip_edge_x;
    e.func_has_screen_cull = func_has_screen_cull;
    e.cull_bltz_at = cull_bltz_at;
    e.is_local_viewport_width_site = gpu_ws_is_local_viewport_width_site;
    e.local_viewport_width = gpu_ws_local_viewport_width;
    e.is_backdrop_site = gpu_ws_is_backdrop_site;
    e.backdrop_preload = gpu_ws_backdrop_preload;
    e.backdrop_x = backdrop_x;
    e.backdrop_value = backdrop_value;
    e.backdrop_ring_note = backdrop_ring_note;
    // Points at the live array, so a rebuild shows through this pointer without a new record.
    e.site_filter = ws_site_filter;
    return e;
}();

}  // namespace

extern "C" {

int gpu_ws_set_cull_screen_x_sites(const uint32_t *addresses, int count) {
    return list_store(ws_explicit_screen_x, "screen_x_sites", addresses, count);
}

void gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int bias_n, const uint32_t *slti, int slti_n,
                                    const uint32_t *range, int range_n) {
    list_store(ws_explicit_bias, "bias_sites", bias, bias_n);
    list_store(ws_explicit_slti, "slti_sites", slti, slti_n);
    list_store(ws_explicit_range, "range_sites", range, range_n);
}

// Sorts as list_has requires but keeps duplicates, which do not disturb the bisection. Entries
// past the cap are dropped without a message.
void gpu_ws_set_bias_lower_cull_sites(const uint32_t *addresses, int count) {
    AddressList &l = ws_explicit_bias_lower;
    const int n = addresses ? clamp_count(count, kListCap) : 0;
    for (int i = 0; i < n; ++i) l.sites[i] = addresses[i] & kSiteMask;
    std::sort(l.sites, l.sites + n);
    l.n = n;
    gpu_ws_sites_refresh();
}

int gpu_ws_set_slti_lower_cull_sites(const uint32_t *addresses, int count) {
    return list_store(ws_explicit_slti_lower, "slti_lower_sites", addresses, count);
}
int gpu_ws_set_negsub_cull_sites(const uint32_t *addresses, int count) {
    return list_store(ws_explicit_negsub, "negsub_sites", addresses, count);
}
int gpu_ws_set_vxrange_cull_sites(const uint32_t *addresses, int count) {
    return list_store(ws_explicit_vxrange, "vxrange_sites", addresses, count);
}
int gpu_ws_set_depth_cull_sites(const uint32_t *addresses, int count) {
    return list_store(ws_explicit_depth, "depth_sites", addresses, count);
}
int gpu_ws_set_plane_nx_sites(const uint32_t *addresses, int count) {
    return list_store(ws_explicit_plane_nx, "plane_nx_sites", addresses, count);
}
int gpu_ws_set_xclip_load_sites(const uint32_t *addresses, int count) {
    return list_store(ws_explicit_xclip_load, "xclip_load_sites", addresses, count);
}

void gpu_ws_set_branch_cull_sites(const uint32_t *bltz, int bltz_n, const uint32_t *bgez, int bgez_n,
                                  const uint32_t *keep, int keep_n) {
    list_store(ws_explicit_bltz, "bltz_sites", bltz, bltz_n);
    list_store(ws_explicit_bgez, "bgez_sites", bgez, bgez_n);
    list_store(ws_explicit_branch_keep, "branch_keep_sites", keep, keep_n);
}

int gpu_ws_set_clip_edge_x_load_sites(const uint32_t *addresses, int count, int width) {
    // A width of 0 selects the default of 320.
    ws_clip_edge_width = width != 0 ? width : 320;
    return list_store(ws_explicit_clip_edge_x_load, "clip_edge_x_load_sites", addresses, count);
}

// Unlike the other tables, one above the cap is refused whole with -1 instead of being cut. Null
// arrays or a count of zero or less clear the table and return 0.
int gpu_ws_set_masked_reject_sites(const uint32_t *addresses, const uint32_t *words, const uint32_t *masks,
                                   int count) {
    // Emptied first, so the refused and cleared paths both leave no active record.
    ws_masked_reject_n = 0;
    int result = 0;
    if (count > kListCap) {
        // A table the game description's own checks would have refused: run
        // on without it rather than end the process.
        psx_message("invalid masked reject site count %d", count);
        result = -1;
    } else if (addresses && words && masks && count > 0) {
        for (int i = 0; i < count; ++i)
            ws_masked_reject_sites[i] = {addresses[i] & kSiteMask, words[i], masks[i]};
        ws_masked_reject_n = count;
        result = count;
    }
    gpu_ws_sites_refresh();
    return result;
}

void gpu_ws_set_packed_x_sites(const uint32_t *addresses, const uint32_t *words, int count) {
    const int n = addresses && words ? clamp_count(count, kListCap) : 0;
    for (int i = 0; i < n; ++i) ws_packed_x_sites[i] = {addresses[i] & kSiteMask, words[i]};
    ws_packed_x_n = n;
    gpu_ws_sites_refresh();
}

// Null arrays clear the table and excess records are cut. Results are reduced to 0 or 1, the
// forced compare outcome.
void gpu_ws_set_cull_keep_sites(const uint32_t *addresses, const uint32_t *words, const uint32_t *results,
                                int count) {
    const int n = addresses && words && results ? clamp_count(count, kListCap) : 0;
    for (int i = 0; i < n; ++i)
        ws_cull_keep_sites[i] = {addresses[i] & kSiteMask, words[i], results[i] != 0 ? 1u : 0u};
    ws_cull_keep_n = n;
    gpu_ws_sites_refresh();
}

// Any nonzero operand selects rt. half_extents are stored as given; psx_ws_cull_scale leaves the
// value unscaled when one is zero or negative.
void gpu_ws_set_cull_scale_sites(const uint32_t *addresses, const uint32_t *words, const uint32_t *operands,
                                 const int32_t *half_extents, int count) {
    const int n = addresses && words && operands && half_extents ? clamp_count(count, kListCap) : 0;
    for (int i = 0; i < n; ++i)
        ws_cull_scale_sites[i] = {addresses[i] & kSiteMask, words[i], operands[i] != 0 ? 1u : 0u,
                                  half_extents[i]};
    ws_cull_scale_n = n;
    gpu_ws_sites_refresh();
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t *addresses, const uint32_t *words, int count) {
    const int n = addresses && words ? clamp_count(count, kSignedBoundCap) : 0;
    for (int i = 0; i < n; ++i) {
        ws_signed_bound_addr[i] = addresses[i] & kSiteMask;
        ws_signed_bound_expected[i] = words[i];
    }
    ws_signed_bound_count = n;
    gpu_ws_sites_refresh();
}

// The fold arrays have a stride of four even for triangles, so record 2 starts at index 8. Records
// with a vertex count other than 3 or 4 are skipped and the rest are packed together.
void gpu_ws_set_sxy_cull_sites(const uint32_t *vertex_counts, const uint32_t *fold_addresses,
                               const uint32_t *fold_words, const uint32_t *vertex_regs,
                               const uint32_t *consumer_addresses, const uint32_t *consumer_words,
                               int count) {
    int kept = 0;
    const bool given =
        vertex_counts && fold_addresses && fold_words && vertex_regs && consumer_addresses && consumer_words;
    const int n = given ? clamp_count(count, kSxyCap) : 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t vc = vertex_counts[i];
        if (vc != 3 && vc != 4) continue;
        SxySite &s = ws_sxy_cull_sites[kept++];
        // Clears what an earlier table left in this slot, so the fourth fold of a triangle reads
        // as zero.
        s = SxySite{};
        s.vertex_count = vc;
        for (uint32_t j = 0; j < vc; ++j) {
            s.fold_address[j] = fold_addresses[4 * i + int(j)] & kSiteMask;
            s.fold_word[j] = fold_words[4 * i + int(j)];
            s.vertex_reg[j] = vertex_regs[4 * i + int(j)] & 31u;
        }
        s.consumer_address = consumer_addresses[i] & kSiteMask;
        s.consumer_word = consumer_words[i];
    }
    g_psx_ws_sxy_cull_n = kept;
    gpu_ws_sites_refresh();
}

// A null array or a count below 1 leaves that set as it was, so width and height can be changed
// independently. Entries past the eighth are ignored.
void gpu_ws_set_cull_imms(const uint32_t *width_imms, int width_n, const uint32_t *height_imms,
                          int height_n) {
    if (width_imms && width_n > 0) {
        ws_cull_w_n = std::min(width_n, 8);
        for (int i = 0; i < ws_cull_w_n; ++i) ws_cull_w_imms[i] = int32_t(width_imms[i]);
    }
    if (height_imms && height_n > 0) {
        ws_cull_h_n = std::min(height_n, 8);
        for (int i = 0; i < ws_cull_h_n; ++i) ws_cull_h_imms[i] = int32_t(height_imms[i]);
    }
    gpu_ws_sites_refresh();
}

void gpu_ws_set_auto_hooks(int cull, int backdrop) {
    ws_auto_cull_on_cfg = cull != 0;
    ws_auto_backdrop_on_cfg = backdrop != 0;
    gpu_ws_sites_refresh();
}

int gpu_ws_auto_backdrop_configured(void) { return ws_auto_backdrop_on_cfg; }

int psx_ws_x_margin_320(void) { return ws_x_margin_320(); }

// With a margin the recorded outcome wins; without one the game's result is returned untouched.
int psx_ws_cull_keep_result(int game_result, int keep) { return margin() > 0 ? (keep != 0) : game_result; }

// Without a margin the whole value decides, as in an unmodified test for nonzero; with one, only
// the masked bits count.
int psx_ws_masked_reject(uint32_t value, uint32_t mask) {
    return margin() > 0 ? (value & mask) != 0 : value != 0;
}

// Scales by (half_extent + m) / half_extent, with m in 320-wide units: for 160 and 53, a value of
// 100 becomes 133. The product is 64-bit and the quotient saturates, so a large value cannot wrap
// to the opposite sign.
uint32_t psx_ws_cull_scale(uint32_t value, int32_t half_extent) {
    const int64_t m = psx_ws_x_margin_320();
    if (m <= 0 || half_extent <= 0) return value;
    return uint32_t(saturate_i32(int64_t(int32_t(value)) * (half_extent + m) / half_extent));
}

const PsxWsEngine *gpu_ws_sites_engine(void) { return &kEngine; }

// Automatic culling counts as present even with every table empty, because it works from
// immediates and code patterns instead of listed addresses.
int gpu_ws_sites_present(void) {
    for (const AddressList *l : kAllLists)
        if (l->n > 0) return 1;
    return ws_masked_reject_n > 0 || ws_packed_x_n > 0 || ws_cull_keep_n > 0 || ws_cull_scale_n > 0 ||
           ws_signed_bound_count > 0 || g_psx_ws_sxy_cull_n > 0 || ws_auto_cull_on_cfg != 0 ||
           ws_sites_detail::angle_cone_present() || ws_sites_detail::nclip_present() ||
           gpu_ws_local_width_sites(nullptr) > 0 || gpu_ws_backdrop_sites_present();
}

// Must run after any table change. The filter is rebuilt from zero so that addresses of a replaced
// table do not linger, and the engine is then handed to the interpreter again.
void gpu_ws_sites_refresh(void) {
    using ws_sites_detail::filter_add;
    std::fill(std::begin(ws_site_filter), std::end(ws_site_filter), 0);
    for (const AddressList *l : kAllLists)
        for (int32_t i = 0; i < l->n; ++i) filter_add(ws_site_filter, l->sites[i]);
    for (int32_t i = 0; i < ws_masked_reject_n; ++i)
        filter_add(ws_site_filter, ws_masked_reject_sites[i].address);
    for (int32_t i = 0; i < ws_packed_x_n; ++i) filter_add(ws_site_filter, ws_packed_x_sites[i].address);
    for (int32_t i = 0; i < ws_cull_keep_n; ++i) filter_add(ws_site_filter, ws_cull_keep_sites[i].address);
    for (int32_t i = 0; i < ws_cull_scale_n; ++i) filter_add(ws_site_filter, ws_cull_scale_sites[i].address);
    for (int32_t i = 0; i < ws_signed_bound_count; ++i) filter_add(ws_site_filter, ws_signed_bound_addr[i]);
    // Only fold addresses are added: sxy_vertex_reg matches the pc against folds, while the
    // consumer is just read from memory.
    for (int32_t i = 0; i < g_psx_ws_sxy_cull_n; ++i)
        for (uint32_t j = 0; j < ws_sxy_cull_sites[i].vertex_count; ++j)
            filter_add(ws_site_filter, ws_sxy_cull_sites[i].fold_address[j]);
    const uint32_t *width_sites = nullptr;
    for (int i = 0, n = gpu_ws_local_width_sites(&width_sites); i < n; ++i)
        filter_add(ws_site_filter, width_sites[i]);
    ws_sites_detail::angle_cone_filter(ws_site_filter);
    ws_sites_detail::nclip_filter(ws_site_filter);
    // The mode is sampled here, so a mode change takes effect in the interpreter at the next
    // refresh. In mode 0 it gets a null engine and no sites, while the tables keep their contents.
    const bool on = ws_mode_now() != 0;
    interp_ws_set_sites(on ? &kEngine : nullptr, on && gpu_ws_sites_present());
}

}  // extern "C"
