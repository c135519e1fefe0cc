// PGXP checkpoints: memory shadows are journaled copy-on-write (one pre-image
// per entry, marked in a bit set), register shadows are copied whole, and a
// rollback puts everything back, generation included. Also the capture and
// restore of single word shadows, and the debug server's shadow reader.

#include <cstdlib>
#include <cstring>

#include "core/mod_arenas.h"
#include "devices/pgxp_detail.h"
#include "psx_memory.h"

namespace pgxp_detail {
namespace {

// The bit index is stored beside the pointer so that rollback can clear the mark without working
// it out again from a RAM base that may have moved.
struct CkRecord {
    PGXPValue *entry;
    uint32_t bit;
    PGXPValue before;
};

// Counts nested begins. The outermost begin takes the copies and its matching rollback puts them
// back.
uint32_t s_ck_depth = 0;
// Set once a pre-image could not be saved. From then on the journal is incomplete, and rollback
// ends by invalidating everything.
bool s_ck_lossy = false;
uint8_t *s_ck_bits = nullptr;
PGXPValue *s_ck_ram = nullptr;
CkRecord *s_ck_log = nullptr;
size_t s_ck_n = 0, s_ck_cap = 0;
uint32_t s_ck_gen = 0, s_ck_suppress = 0, s_ck_deferred = 0;
PGXPValue s_ck_gpr[34], s_ck_gte[32], s_ck_gtc[32];
PGXPScalar s_ck_gpr_s[34], s_ck_gte_s[32], s_ck_gtc_s[32];

// RAM entries take the bits from 0 up and scratchpad entries follow them, so scratchpad entry 3
// gets bit kRamEntries + 3.
uint32_t entry_bit(const PGXPValue *e) {
    if (e >= s_scratch && e < s_scratch + kScratchEntries) return kRamEntries + uint32_t(e - s_scratch);
    return uint32_t(e - s_ram);
}

// The canonical physical address of a word that has a shadow home (main RAM,
// scratchpad or the used GPU-DMA arena); false for any other.
bool canonical(uint32_t address, uint32_t *out) {
    if ((address & 3u) != 0 || address > 0xBFFFFFFFu) return false;
    const uint32_t phys = address & 0x1FFFFFFFu;
    // Bits 23 to 28 are clear for the RAM window in each segment, and the mask then folds its
    // mirrors. With a mask of 0x1FFFFF, 0x80200010 becomes 0x10.
    if ((address & 0x1F800000u) == 0) {
        *out = phys & g_psx_ram_mask;
        return true;
    }
    if ((address & 0x1FFFFC00u) == 0x1F800000u || psx_mod_gpu_dma_memory_contains(address, 4)) {
        *out = phys;
        return true;
    }
    return false;
}

// Returns 1 when the target ends up as the record describes, 0 when the record is refused. It
// works only inside an open, complete checkpoint, because the write must be undoable.
int restore_at(uint32_t target, uint32_t word, const PgxpWordShadow *r, bool relocated) {
    if (!r || s_ck_depth == 0 || s_ck_lossy) return 0;
    uint32_t canon = 0, rec_canon = 0;
    if (!canonical(target, &canon)) return 0;
    // The record's own address must already be in canonical form; a segment address such as
    // 0x80001000 is refused.
    if (!canonical(r->addr, &rec_canon) || rec_canon != r->addr) return 0;
    if (!relocated && canon != r->addr) return 0;
    // The record must come from the generation that was current when the checkpoint began, which
    // can differ from the running one.
    if (word != r->value || r->valid > 1 || r->gen != s_ck_gen) return 0;
    if (r->valid == 1 && !s_enabled) return 0;
    PGXPValue *e = pgxp_ptr(target);
    // Without a shadow entry, a record saying "no shadow" is already satisfied, while one with
    // data has nowhere to go.
    if (!e) return r->valid == 0 ? 1 : 0;
    ck_note(e);
    // ck_note may have just failed to save the pre-image, so the flag is tested again before the
    // entry is touched.
    if (s_ck_lossy) return 0;
    if (r->valid == 0) {
        std::memset(e, 0, sizeof *e);
        return 1;
    }
    e->x16 = r->x16;
    e->y16 = r->y16;
    e->z = r->z;
    e->flags = r->flags;
    e->value = word;
    // Stamped with the running generation, not the record's, so that the entry belongs to the
    // current state.
    e->gen = s_gen;
    std::memcpy(e->proj, r->proj, sizeof e->proj);
    return 1;
}

}  // namespace

bool ck_open() { return s_ck_depth != 0; }
void ck_mark_lossy() { s_ck_lossy = true; }

// Must run before the caller changes the entry, since the pre-image is copied from it here. Later
// calls for the same entry find its bit set and do nothing.
void ck_note(PGXPValue *e) {
    if (s_ck_depth == 0 || !e || s_ck_lossy) return;
    if (!s_ck_bits || s_ram != s_ck_ram) {
        s_ck_lossy = true;
        return;
    }
    const uint32_t bit = entry_bit(e);
    uint8_t &byte = s_ck_bits[bit >> 3];
    const uint8_t mask = uint8_t(1u << (bit & 7));
    if (byte & mask) return;
    if (s_ck_n == s_ck_cap) {
        const size_t cap = s_ck_cap ? s_ck_cap * 2 : 0x10000;
        // If realloc fails, the old block and its records stay in place, so rollback can still
        // replay them.
        void *grown = std::realloc(s_ck_log, cap * sizeof(CkRecord));
        if (!grown) {
            s_ck_lossy = true;
            return;
        }
        s_ck_log = static_cast<CkRecord *>(grown);
        s_ck_cap = cap;
    }
    // The mark is set after room is secured; set earlier, a failed growth would leave a marked
    // entry with no record.
    byte |= mask;
    s_ck_log[s_ck_n++] = CkRecord{e, bit, *e};
}

}  // namespace pgxp_detail

using namespace pgxp_detail;

void pgxp_checkpoint_begin() {
    if (s_ck_depth++ != 0) return;
    if (!s_ck_bits) {
        // The bit set is kept between checkpoints. It needs no clearing here because rollback
        // removes each mark it finds in the log.
        s_ck_bits = static_cast<uint8_t *>(std::calloc(kCheckpointBits / 8, 1));
        if (!s_ck_bits) s_ck_lossy = true;
    }
    std::memcpy(s_ck_gpr, s_gpr, sizeof s_gpr);
    std::memcpy(s_ck_gte, s_gte, sizeof s_gte);
    std::memcpy(s_ck_gtc, s_gtc, sizeof s_gtc);
    std::memcpy(s_ck_gpr_s, s_gpr_s, sizeof s_gpr_s);
    std::memcpy(s_ck_gte_s, s_gte_s, sizeof s_gte_s);
    std::memcpy(s_ck_gtc_s, s_gtc_s, sizeof s_gtc_s);
    s_ck_ram = s_ram;
    s_ck_n = 0;
    s_ck_gen = s_gen;
    s_ck_suppress = s_suppress;
    s_ck_deferred = s_deferred_invalidate;
}

void pgxp_checkpoint_rollback() {
    if (s_ck_depth == 0) return;
    // An inner rollback only lowers the depth; its changes stay until the outermost one undoes
    // them.
    if (--s_ck_depth != 0) return;
    for (size_t i = s_ck_n; i-- > 0;) {
        const CkRecord &r = s_ck_log[i];
        *r.entry = r.before;
        s_ck_bits[r.bit >> 3] &= uint8_t(~(1u << (r.bit & 7)));
    }
    s_ck_n = 0;
    std::memcpy(s_gpr, s_ck_gpr, sizeof s_gpr);
    std::memcpy(s_gte, s_ck_gte, sizeof s_gte);
    std::memcpy(s_gtc, s_ck_gtc, sizeof s_gtc);
    std::memcpy(s_gpr_s, s_ck_gpr_s, sizeof s_gpr_s);
    std::memcpy(s_gte_s, s_ck_gte_s, sizeof s_gte_s);
    std::memcpy(s_gtc_s, s_ck_gtc_s, sizeof s_gtc_s);
    s_deferred_invalidate = s_ck_deferred;
    s_gen = s_ck_gen;
    s_suppress = s_ck_suppress;
    recompute_active();
    if (s_ck_lossy) {
        s_ck_lossy = false;
        pgxp_invalidate_all();
    } else if (s_ram != s_ck_ram) {
        pgxp_invalidate_all();
    }
}

// Returns 1 for any address with a shadow home, even when nothing usable is there. The record then
// keeps valid at 0, and restoring it clears the target.
int pgxp_capture_word_shadow(uint32_t address, uint32_t word, PgxpWordShadow *out) {
    if (!out) return 0;
    uint32_t canon = 0;
    if (!canonical(address, &canon)) return 0;
    std::memset(out, 0, sizeof *out);
    out->addr = canon;
    out->value = word;
    out->gen = s_gen;
    const PGXPValue *e = s_enabled ? pgxp_ptr(address) : nullptr;
    if (e && live(*e) && e->value == word) {
        out->valid = 1;
        out->x16 = e->x16;
        out->y16 = e->y16;
        out->z = e->z;
        out->flags = e->flags;
        std::memcpy(out->proj, e->proj, sizeof out->proj);
    }
    return 1;
}

int pgxp_restore_word_shadow(uint32_t address, uint32_t word, const PgxpWordShadow *record) {
    return restore_at(address, word, record, false);
}

int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t word, const PgxpWordShadow *record) {
    return restore_at(address, word, record, true);
}

// Space 0 takes an address, 1 a CPU register (32 and 33 are HI and LO), 2 a GTE data register. Any
// output pointer may be null, and fields are reported even when the shadow is not live.
int pgxp_debug_shadow(int space, uint32_t key, int32_t *live_out, int32_t *value, int32_t *flags,
                      int32_t *x16, int32_t *y16, int16_t *z) {
    const PGXPValue *e = nullptr;
    if (space == 0)
        e = pgxp_ptr(key);
    else if (space == 1 && key < 34)
        e = &s_gpr[key];
    else if (space == 2 && key < 32)
        e = &s_gte[key];
    if (!e) return 0;
    if (live_out) *live_out = live(*e) ? 1 : 0;
    if (value) *value = int32_t(e->value);
    if (flags) *flags = e->flags;
    if (x16) *x16 = e->x16;
    if (y16) *y16 = e->y16;
    if (z) *z = int16_t(e->z);
    return 1;
}
