#pragma once
// Native BIOS modules: backends for retail BIOS images, compiled on this
// machine from the player's own image with the toolchain beside the
// executable, kept in a cache there and registered like the built-in ones.

#include <stddef.h>
#include <stdint.h>

#include "native/bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

// Module ABI version of BIOS modules: "psx_bios_module_abi" must return it.
#define PSX_BIOS_MODULE_ABI 2

// The second runtime table a BIOS module's init export receives (the first
// is the overlay modules' OverlayCallbacks). Function entries are stored
// untyped; the module casts them to the services' own signatures.
typedef void (*BiosModuleFn)(void);
typedef struct BiosModuleCallbacks {
    uint32_t size;  // sizeof the table: 192
    uint32_t reserved;
    // psx_arith_overflow, psx_break, psx_unaligned_access, psx_rfe_escape_check,
    // dirty_ram_dispatch, dirty_ram_is_dirty, dirty_ram_text_native_ok,
    // psx_kernel_bless_dispatchable, psx_game_address_in_text,
    // fntrace_is_game_started, fntrace_record, debug_server_trace_dispatch,
    // debug_server_log_probe, psx_segment_miss_record_kind
    BiosModuleFn fns[14];
    // g_psx_bios_hle_hook, g_psx_dispatch_depth, g_dispatch_static_hits,
    // g_debug_current_func_addr, g_psx_bail_flattened, g_psx_ram_mask,
    // s_frame_count, g_psx_mod_guest_functions
    void *data[8];
    BiosModuleFn mod_dispatch_guest_function;
} BiosModuleCallbacks;

// Progress of a build: fraction 0..1, or -1 for a line without a new one.
typedef void (*BiosModuleProgressFn)(void *context, float fraction, const char *text);

// Non-zero when modules can be built beside `exe_dir` (a built-in backend
// exists and the toolchain is there); 0 for a null or empty folder.
int psx_bios_module_supported(const char *exe_dir);

// The retail model ("SCPH-1001", "SCPH-5500", "SCPH-5501", "SCPH-5552") of a
// 524288-byte image with a known CRC-32; null otherwise.
const char *psx_bios_module_known_id(uint32_t crc32, uint32_t size);

// Non-zero when the module for that image is already in the cache.
int psx_bios_module_is_cached(const char *bios_path, const char *exe_dir);

// The module's backend, taken from the cache or (with `build` set) built,
// loaded and registered; blocks until a build ends. Null on failure, with a
// NUL-terminated reason in `error`.
PsxBiosBackend *psx_bios_module_acquire(const char *bios_path, const char *exe_dir, int build, char *error,
                                        size_t error_size);

// Formats cache/bios/<arch>/bm2_<codegen>_f0/<stem>_<CRC>.dll under exe_dir;
// 1 when it fit, 0 for a null argument, a zero size or truncation.
int psx_bios_module_cache_path(const char *exe_dir, const char *stem, uint32_t crc32, char *out,
                               size_t out_size);

// Loads a module file, checks its ABI and codegen hash, hands it the
// runtime tables and registers its backend. Null with the reason in err.
PsxBiosBackend *psx_bios_module_load(const char *module_path, char *err, size_t err_len);

// Installs the build progress callback (null, null removes it).
void psx_bios_module_set_progress(BiosModuleProgressFn fn, void *context);

// Longest a build may run before its whole process group is killed, in
// seconds (0 or less restores the default of one hour).
void psx_bios_module_set_build_timeout(int seconds);

void psx_bios_module_fill_callbacks(BiosModuleCallbacks *out);

// The most recent log line of the module builder (without its prefix).
const char *psx_bios_module_last_message(void);

#ifdef __cplusplus
}
#endif
