// The PGXP shadow store: the tables beside guest RAM, the mod arenas, the
// scratchpad and the registers, the address map, validation, invalidation by
// generation, the enable and suppression switches and the settings.

#include <sys/mman.h>

#include <cstring>

#include "base/messages.h"
#include "devices/pgxp_detail.h"
#include "psx_memory.h"

// Caches "enabled and not suppressed" so the hooks test a single word. Whatever changes either
// input has to refresh it.
uint32_t g_pgxp_active = 0;

namespace pgxp_detail {

PGXPValue *s_ram = nullptr;
PGXPValue s_scratch[kScratchEntries];
PGXPValue s_gpr[34], s_gte[32], s_gtc[32];
PGXPScalar s_gpr_s[34], s_gte_s[32], s_gtc_s[32];

// The generation starts at 1 so that zero-filled entries, stamped 0, count as stale from the
// outset.
uint32_t s_enabled = 0, s_suppress = 0, s_deferred_invalidate = 0, s_gen = 1;
int s_cpu_mode = 0, s_projection_tracking = 0, s_preserve_projection = 0, s_culling = 0,
    s_position_fallback = 1;
float s_tolerance = 0.5f;
PgxpStats s_stats;

namespace {

constexpr size_t kRamBytes = size_t(kRamEntries) * sizeof(PGXPValue);
bool s_ram_failed_reported = false;

}  // namespace

// A failure leaves s_ram null, so a later call tries again, but the message appears once. The
// mapping is kept when PGXP is disabled.
bool ram_alloc() {
    if (s_ram) return true;
    // Anonymous pages read as zero and are committed only when written, so
    // arming costs nothing until shadows are actually stored.
    void *p =
        mmap(nullptr, kRamBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        if (!s_ram_failed_reported) {
            s_ram_failed_reported = true;
            psx_message("cannot reserve %zu MB for precise vertex shadows; precise geometry stays off",
                        kRamBytes / 1000000);
        }
        return false;
    }
    s_ram = static_cast<PGXPValue *>(p);
    return true;
}

// One entry covers four bytes, and the top three address bits are ignored so that mirrors share
// it: 0x80010004 gives index 0x4001. The three regions start at 0, 0x200000 and 0x400000 and
// together fill kRamEntries exactly, so changing one means changing that constant.
PGXPValue *pgxp_ptr(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    if ((address & 0x1F800000u) == 0) return s_ram ? &s_ram[(phys & g_psx_ram_mask) >> 2] : nullptr;
    if (phys >= 0x00800000u && phys <= 0x00FFFFFFu)
        return s_ram ? &s_ram[0x200000u + ((phys - 0x00800000u) >> 2)] : nullptr;
    if (phys >= 0x1F000000u && phys <= 0x1F0FFFFFu)
        return s_ram ? &s_ram[0x400000u + ((phys - 0x1F000000u) >> 2)] : nullptr;
    if ((address & 0x1FFFFC00u) == 0x1F800000u) return &s_scratch[(address >> 2) & 0xFFu];
    return nullptr;
}

// Stale or matching entries are left alone. Otherwise each half is judged separately and the new
// word becomes the key. Going from 0x00100020 to 0x00100021 gives a diff of 1, so the Y test,
// which needs a diff above 0xFFFF, does not fire.
void pv_validate(PGXPValue &v, uint32_t word) {
    if (v.gen != s_gen || v.value == word) return;
    const uint32_t diff = v.value ^ word;
    const uint16_t incoming = v.flags;
    uint16_t f = uint16_t(incoming & ~(PGXP_HAS_PROJECTION | PGXP_UNCLAMPED));
    if ((incoming & PGXP_X_VALID) && (diff & 0xFFFFu)) f = uint16_t(incoming & 0xFFA2u);
    if ((f & PGXP_Y_VALID) && diff > 0xFFFFu) f &= 0xFFD9u;
    v.flags = f;
    v.value = word;
}

}  // namespace pgxp_detail

using namespace pgxp_detail;

// Raising the generation makes every stamped entry stale without touching the tables. Under
// suppression the request is only remembered, and several requests become one.
void pgxp_invalidate_all() {
    if (s_suppress != 0) {
        s_deferred_invalidate = 1;
        return;
    }
    if (++s_gen != 0) return;
    // Generation wrap: every stamp could be current again, so clear them.
    if (ck_open()) ck_mark_lossy();
    // Dropping private anonymous pages makes them read as zero again while the address range stays
    // reserved.
    if (s_ram) madvise(s_ram, size_t(kRamEntries) * sizeof(PGXPValue), MADV_DONTNEED);
    std::memset(s_scratch, 0, sizeof s_scratch);
    std::memset(s_gpr, 0, sizeof s_gpr);
    std::memset(s_gte, 0, sizeof s_gte);
    std::memset(s_gtc, 0, sizeof s_gtc);
    std::memset(s_gpr_s, 0, sizeof s_gpr_s);
    std::memset(s_gte_s, 0, sizeof s_gte_s);
    std::memset(s_gtc_s, 0, sizeof s_gtc_s);
    // Restarts at 1, not 0, because the entries just cleared carry 0.
    s_gen = 1;
}

extern "C" void pgxp_invalidate_word(uint32_t address) {
    if (!g_pgxp_active) return;
    PGXPValue *e = pgxp_ptr(address);
    if (!e) return;
    ck_note(e);
    // The stamp alone makes the entry stale; its other fields stay as they were.
    e->gen = 0;
}

// If the RAM table cannot be had, a request to switch on falls through and acts as a request to
// switch off.
void pgxp_set_enabled(int on) {
    if (on) store_ring_alloc();  // without it stores are simply not recorded
    if (on && ram_alloc()) {
        if (s_enabled) return;
        s_enabled = 1;
        // Invalidates before the hooks are let in, so shadows from an earlier enabled period
        // cannot pass as current.
        pgxp_invalidate_all();
        recompute_active();
        return;
    }
    if (s_enabled) {
        s_enabled = 0;
        pgxp_invalidate_all();
        g_pgxp_active = 0;
    }
}

uint32_t pgxp_enabled() { return s_enabled; }
int pgxp_active() { return int(g_pgxp_active); }

void pgxp_set_projection_tracking(int on) {
    const int v = on ? 1 : 0;
    if (v == s_projection_tracking) return;
    s_projection_tracking = v;
    // Existing entries were built under the other setting, so they are discarded. Setting the same
    // value again keeps them.
    pgxp_invalidate_all();
}
int pgxp_projection_tracking() { return s_projection_tracking; }

void pgxp_set_tolerance(float pixels) { s_tolerance = pixels; }
float pgxp_tolerance() { return s_tolerance; }

// These setters return the stored 0 or 1 and leave existing shadows current.
int pgxp_set_position_fallback(int on) { return s_position_fallback = on ? 1 : 0; }
int pgxp_set_preserve_projection(int on) { return s_preserve_projection = on ? 1 : 0; }
int pgxp_set_culling(int on) { return s_culling = on ? 1 : 0; }
int pgxp_set_cpu_mode(int on) { return s_cpu_mode = on ? 1 : 0; }
int pgxp_position_fallback() { return s_position_fallback; }
int pgxp_preserve_projection() { return s_preserve_projection; }
int pgxp_culling() { return s_culling; }
int pgxp_cpu_mode() { return s_cpu_mode; }

// Calls nest: the first one turns the hooks off and only the matching last end turns them on.
void pgxp_suppress_begin() {
    ++s_suppress;
    recompute_active();
}

void pgxp_suppress_end() {
    if (s_suppress == 0) return;
    // The depth is already 0 here, otherwise pgxp_invalidate_all would defer itself again. It runs
    // before the active flag returns, so the hooks resume in the new generation.
    if (--s_suppress == 0 && s_deferred_invalidate) {
        s_deferred_invalidate = 0;
        pgxp_invalidate_all();
    }
    recompute_active();
}

void pgxp_get_stats(PgxpStats *out) {
    if (out) *out = s_stats;
}

uint32_t pgxp_test_generation() { return s_gen; }
// Setting 0xFFFFFFFF makes the next pgxp_invalidate_all take the wrap path.
void pgxp_test_set_generation(uint32_t gen) { s_gen = gen; }
uint32_t pgxp_test_suppress_depth() { return s_suppress; }
uint32_t pgxp_test_active() { return g_pgxp_active; }
