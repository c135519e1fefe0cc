// The native-provider table with its defaults (no data shard recorded, no
// overlay loaded, nothing native, no vsync emulation), the state the
// providers set and the core reads, and the active BIOS's tables. The
// data-shard recorder, the overlay loader and the BIOS vsync emulation
// replace their entries when they are built.

#include "core/core_native_hooks.h"

#include <cstring>

#include "core/neighbour_services.h"
#include "psx_bios_native.h"
#include "psx_memory.h"

namespace {

void no_note(uint32_t, int) {}
void nothing(void) {}
void no_write_check(uint32_t, uint32_t) {}
int not_native(CPUState *, uint32_t) { return 0; }
int not_candidate(uint32_t) { return 0; }
void no_fixup(uint64_t) {}
int none(void) { return 0; }
void no_fp_log(uint32_t, const OverlayRegsSnap *, CPUState *, int) {}
void regs_snap(OverlayRegsSnap *dst, const CPUState *src) {
    std::memcpy(dst->r, src->gpr, sizeof dst->r);
    dst->hi = src->hi;
    dst->lo = src->lo;
}

uint32_t no_resident_crc(uint32_t, uint32_t *out) {
    if (out) *out = 0;
    return 0;
}

void run_translated(CPUState *cpu, uint32_t, void (*translated)(CPUState *)) { translated(cpu); }

}  // namespace

extern "C" {

extern constexpr CoreNativeHooks kCoreNativeHookDefaults = {
    .ds_note_read = no_note,
    .ds_note_write = no_note,
    .ds_note_dma_write = nothing,
    .ds_note_thread_switch = nothing,
    .overlay_loader_note_code_write = nothing,
    .overlay_loader_active_write_check = no_write_check,
    .overlay_loader_resync_validation_after_restore = nothing,
    .overlay_loader_dispatch = not_native,
    .overlay_loader_call_native = not_native,
    .overlay_loader_is_candidate = not_candidate,
    .overlay_loader_shadow_escape_fixup = no_fixup,
    .overlay_loader_shadow_native_thread_switch_bail = none,
    .overlay_loader_shadow_scheduler_escape_fixup = nothing,
    .overlay_fp_enabled = none,
    .overlay_fp_log = no_fp_log,
    .overlay_regs_snap = regs_snap,
    .psx_overlay_resident_crc_at = no_resident_crc,
    .psx_vsync_query_hle_try = not_native,
    .psx_bios_native_routine = run_translated,
};
CoreNativeHooks g_core_native_hooks = kCoreNativeHookDefaults;
uint32_t g_core_native_candidates_gen;

void psx_bios_native_routine(CPUState *cpu, uint32_t key, void (*translated)(CPUState *cpu)) {
    g_core_native_hooks.psx_bios_native_routine(cpu, key, translated);
}

int32_t g_ds_recording;
void (*g_overlay_flush_pending_cycles)(void);
uint32_t g_call_unit_depth;

const PsxBiosImage *psx_bios_image;
const PsxBiosKernelBody *psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;
const PsxKernelPatchRange *psx_bios_kernel_patch_ranges;
uint32_t psx_bios_kernel_patch_range_count;

}  // extern "C"
