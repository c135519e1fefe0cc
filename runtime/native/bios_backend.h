#pragma once
// The BIOS backend registry: every BIOS image the program can run through
// (the built-in OpenBIOS translation and natively built modules for retail
// images), which one is active, and the copies of the active image's
// descriptor and kernel tables that the core reads.
//
// All of it belongs to the main thread; there is no lock.

#include <stdint.h>

#include "core/bios_image.h"
#include "core/core_native_hooks.h"
#include "psx_dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

// One backend: an image and the entries of the code translated from it.
typedef struct PsxBiosBackend {
    const PsxBiosImage *image;               // required
    PsxBackendDispatchFn dispatch;           // enter guest code at an address
    PsxBackendDispatchCallFn dispatch_call;  // run a guest function until it returns
    const PsxBiosKernelBody *kernel_bodies;  // ascending by entry
    uint32_t kernel_body_count;
    const PsxKernelPatchRange *kernel_patch_ranges;  // ascending
    uint32_t kernel_patch_range_count;
} PsxBiosBackend;

#define PSX_BIOS_REGISTRY_MAX 8u

// The built-in backends, emitted with the translated BIOS.
extern PsxBiosBackend *const psx_bios_builtin_registry[];
extern const uint32_t psx_bios_builtin_registry_count;
extern PsxBiosBackend OpenBIOS_psx_bios_backend;
extern const PsxBiosImage OpenBIOS_psx_bios_image;

// Registry state, read directly (by index) by BIOS resolution and the
// launcher's BIOS check.
extern PsxBiosBackend *psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
extern uint32_t psx_bios_registry_count;
extern PsxBiosBackend *psx_bios_active;
// Copy of the active backend's descriptor (zero before any activation).
extern PsxBiosImage psx_bios_active_image;

int psx_bios_register(PsxBiosBackend *backend);
uint32_t psx_bios_registry_seeded_count(void);
PsxBiosBackend *psx_bios_find(const char *image_id);
PsxBiosBackend *psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(PsxBiosBackend *backend);

// Switches BIOS call emulation and boot skip on or off (core).
void psx_bios_hle_configure(int call_hle, int boot_skip);

// Tests only: forget every registration and the active backend; the next
// query seeds again.
void psx_bios_registry_reset_for_tests(void);

#ifdef __cplusplus
}
#endif
