// NCLIP branch sites: back-face branches a mod registers, re-decided from
// the precise NCLIP sign the GTE keeps, while precise NCLIP is on and the
// view is widened. Zero sites only rescue an exact zero; exact sites take
// the precise sign of the latest (or previous) NCLIP.

#include "base/messages.h"
#include "devices/gte_nclip.h"
#include "gpu/core/gpu_ws_sites.h"
#include "gpu/core/gpu_ws_sites_internal.h"
#include "gpu/core/gpu_ws_state.h"

namespace {

using ws_sites_detail::kSiteMask;
constexpr int kNclipSiteCap = 256;

struct NclipSite {
    uint32_t address, word;
};
// The first *_count entries of each table are live. Addresses are stored masked with kSiteMask, so
// lookups must mask the program counter the same way.
NclipSite ws_nclip_zero_sites[kNclipSiteCap];
int32_t ws_nclip_zero_site_count = 0;
NclipSite ws_nclip_sites[kNclipSiteCap];
int32_t ws_nclip_site_count = 0;
uint8_t ws_nclip_previous[kNclipSiteCap];
uint64_t ws_nclip_rescues = 0;

// Accepts opcode 6 with a zero rt field and a nonzero rs: a BLEZ on register zero is always taken
// and tests no NCLIP result.
bool zero_site_word(uint32_t w) { return (w & 0xFC1F0000u) == 0x18000000u && (w & 0x03E00000u) != 0; }

bool exact_site_word(uint32_t w) {
    const uint32_t op = w >> 26;
    // For opcode 1 the rt field may only be 0 (BLTZ) or 1 (BGEZ), which shuts out the linking
    // forms.
    if (op == 1) return (w & 0x001E0000u) == 0;
    return (op == 6 || op == 7) && (w & 0x001F0000u) == 0;
}

// The outcome of the exact site's branch for a precise sign s.
int exact_outcome(uint32_t w, int32_t s) {
    switch (w >> 26) {
        case 6:
            return s <= 0;
        case 7:
            return s > 0;
        default:
            // Stored words have passed exact_site_word, so this case is opcode 1, where bit 16
            // tells BGEZ from BLTZ.
            return (w & 0x00010000u) ? s >= 0 : s < 0;
    }
}

int refuse(const char *what, int count) {
    psx_message("refused NCLIP branch site table (%s, %d sites); those branches stay the game's own", what,
                count);
    return -1;
}

}  // namespace

namespace ws_sites_detail {

// Returns the outcome the branch should have; taken is the game's own and comes back unchanged
// whenever no site or precise sign applies. Zero sites are searched first, so an entry in both
// tables follows the zero rule.
int nclip_branch(uint32_t pc, uint32_t insn, uint32_t value, int taken) {
    if ((ws_nclip_zero_site_count | ws_nclip_site_count) == 0) return taken;
    if (ws_x_margin() <= 0 || ws_precise_nclip_cfg == 0) return taken;
    const uint32_t key = pc & kSiteMask;
    for (int32_t i = 0; i < ws_nclip_zero_site_count; ++i) {
        // The instruction word must match as well as the address, so other code loaded at the same
        // place keeps its own branches.
        if (ws_nclip_zero_sites[i].address != key || ws_nclip_zero_sites[i].word != insn) continue;
        // BLEZ is taken on 0, which would drop the face. When the precise result is positive, the
        // branch is not taken instead.
        if (value == 0 && gte_nclip_zero_positive(0, pc)) {
            ++ws_nclip_rescues;
            return 0;
        }
        return taken;
    }
    for (int32_t i = 0; i < ws_nclip_site_count; ++i) {
        if (ws_nclip_sites[i].address != key || ws_nclip_sites[i].word != insn) continue;
        int32_t s = 0;
        const int32_t ok = ws_nclip_previous[i] ? gte_nclip_native_wide_previous_sign(int32_t(value), &s)
                                                : gte_nclip_native_wide_sign(int32_t(value), &s);
        if (!ok) return taken;
        const int outcome = exact_outcome(insn, s) ? 1 : 0;
        // Only decisions that differ from the game's are counted, not every lookup.
        if (outcome != (taken ? 1 : 0)) ++ws_nclip_rescues;
        return outcome;
    }
    return taken;
}

bool nclip_present() { return ws_nclip_zero_site_count > 0 || ws_nclip_site_count > 0; }

// Adds the addresses of both tables, so a site of either kind passes the filter.
void nclip_filter(uint64_t *filter) {
    for (int32_t i = 0; i < ws_nclip_zero_site_count; ++i) filter_add(filter, ws_nclip_zero_sites[i].address);
    for (int32_t i = 0; i < ws_nclip_site_count; ++i) filter_add(filter, ws_nclip_sites[i].address);
}

}  // namespace ws_sites_detail

extern "C" {

int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t *addresses, const uint32_t *words, int count) {
    // The old table is emptied before validation, so a refused call leaves no zero sites rather
    // than the former ones. A count of 0 clears the table and needs no arrays.
    ws_nclip_zero_site_count = 0;
    int result = 0;
    if (count < 0 || count > kNclipSiteCap) {
        result = refuse("count out of range", count);
    } else if (count > 0 && (!addresses || !words)) {
        result = refuse("missing array", count);
    } else {
        for (int i = 0; i < count && result == 0; ++i) {
            if (addresses[i] % 4 != 0)
                result = refuse("misaligned address", count);
            else if (!zero_site_word(words[i]))
                result = refuse("not a BLEZ on a register", count);
        }
        if (result == 0) {
            // Copying starts only after every entry has passed, so a table is never installed in
            // part.
            for (int i = 0; i < count; ++i) ws_nclip_zero_sites[i] = {addresses[i] & kSiteMask, words[i]};
            ws_nclip_zero_site_count = count;
        }
    }
    // Runs on refusal too, because the table was emptied in either case.
    gpu_ws_sites_refresh();
    return result;
}

int psx_mod_set_native_wide_nclip_sites(const uint32_t *addresses, const uint32_t *words, int count) {
    ws_nclip_site_count = 0;
    ws_nclip_rescues = 0;
    // The marks belong to table positions, so they are cleared with the table; otherwise a new
    // site could inherit one. psx_mod_set_native_wide_nclip_previous_site must therefore be called
    // after this function.
    for (uint8_t &p : ws_nclip_previous) p = 0;
    int result = 0;
    if (count < 0 || count > kNclipSiteCap) {
        result = refuse("count out of range", count);
    } else if (count > 0 && (!addresses || !words)) {
        result = refuse("missing array", count);
    } else {
        for (int i = 0; i < count && result == 0; ++i)
            if (!exact_site_word(words[i])) result = refuse("not a BLTZ, BGEZ, BLEZ or BGTZ", count);
        if (result == 0) {
            for (int i = 0; i < count; ++i) ws_nclip_sites[i] = {addresses[i] & kSiteMask, words[i]};
            ws_nclip_site_count = count;
        }
    }
    gpu_ws_sites_refresh();
    return result;
}

// Marks the first entry that matches both address and word, which is also the one nclip_branch
// would find. Returns -1 and changes nothing when there is none.
int psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word) {
    const uint32_t key = address & kSiteMask;
    for (int32_t i = 0; i < ws_nclip_site_count; ++i) {
        if (ws_nclip_sites[i].address == key && ws_nclip_sites[i].word == word) {
            ws_nclip_previous[i] = 1;
            return 0;
        }
    }
    psx_message("no NCLIP branch site 0x%08X with word 0x%08X to mark as using the previous NCLIP", address,
                word);
    return -1;
}

// Counts changed decisions at both kinds of site. Installing exact sites resets it, installing
// zero sites does not.
uint64_t gpu_ws_native_wide_nclip_rescues(void) { return ws_nclip_rescues; }

}  // extern "C"
