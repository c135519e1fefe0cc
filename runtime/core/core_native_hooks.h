#pragma once
// Where guest execution meets the native code providers built above the
// machine: data-shard recording, the overlay loader and its shadow, and the
// BIOS's vsync-query emulation. The defaults record nothing and run nothing
// natively; each provider replaces its entries when it attaches. Also the
// active BIOS's kernel tables, which the BIOS backend registry publishes
// and the core reads.

#include <stdint.h>

#include "core/ram_geometry.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Kernel body table of the active BIOS and its patch ranges (physical RAM
// addresses, sorted); null/0 when the BIOS has none.
typedef struct PsxBiosKernelBody {
    uint32_t entry;
    uint32_t start;
    uint32_t end;
} PsxBiosKernelBody;
extern const PsxBiosKernelBody *psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxKernelPatchRange *psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

typedef struct OverlayRegsSnap {
    uint32_t r[32];
    uint32_t hi, lo;
} OverlayRegsSnap;

typedef struct CoreNativeHooks {
    // Data shards: guest reads and writes noted while recording
    // (g_ds_recording, tested inline first).
    void (*ds_note_read)(uint32_t address, int width);
    void (*ds_note_write)(uint32_t address, int width);
    void (*ds_note_dma_write)(void);
    void (*ds_note_thread_switch)(void);

    // The overlay loader.
    void (*overlay_loader_note_code_write)(void);
    void (*overlay_loader_active_write_check)(uint32_t phys, uint32_t width);
    void (*overlay_loader_resync_validation_after_restore)(void);
    int (*overlay_loader_dispatch)(CPUState *cpu, uint32_t address);
    int (*overlay_loader_call_native)(CPUState *cpu, uint32_t target);
    int (*overlay_loader_is_candidate)(uint32_t phys);
    void (*overlay_loader_shadow_escape_fixup)(uint64_t epoch);
    int (*overlay_loader_shadow_native_thread_switch_bail)(void);
    void (*overlay_loader_shadow_scheduler_escape_fixup)(void);
    int (*overlay_fp_enabled)(void);
    void (*overlay_fp_log)(uint32_t address, const OverlayRegsSnap *before, CPUState *cpu, int native);
    void (*overlay_regs_snap)(OverlayRegsSnap *dst, const CPUState *src);
    // The overlay loader's last code checksum for the PC table's resident
    // column; *out receives the resident flag.
    uint32_t (*psx_overlay_resident_crc_at)(uint32_t address, uint32_t *out);

    // BIOS emulation: answers a vsync query without running the guest.
    int (*psx_vsync_query_hle_try)(CPUState *cpu, uint32_t address);
    // BIOS routines with native versions (psx_bios_native_routine); the
    // default runs the translated body.
    void (*psx_bios_native_routine)(CPUState *cpu, uint32_t key, void (*translated)(CPUState *cpu));
} CoreNativeHooks;

// Never holds a null entry.
extern CoreNativeHooks g_core_native_hooks;
// The defaults the table starts with: hot paths call an entry only when it
// no longer holds its default (a seam that is off costs one comparison).
extern const CoreNativeHooks kCoreNativeHookDefaults;
// Moved on by the native provider whenever the answer of
// overlay_loader_is_candidate may change for some address (candidates
// added, the index rebuilt, the loader switched on or off), so the
// interpreter may remember answers between moves.
extern uint32_t g_core_native_candidates_gen;

// Nesting depth of native call units (0 outside them).
extern uint32_t g_call_unit_depth;
// g_ds_recording and g_overlay_flush_pending_cycles are declared with the
// memory interface (psx_memory.h) and defined beside this table.

#ifdef __cplusplus
}
#endif
