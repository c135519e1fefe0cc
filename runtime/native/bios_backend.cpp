// The BIOS backend registry: seeding from the built-in list, registration,
// lookups and activation. Backends are kept by pointer and never copied or
// freed here: built-in records live in the program image and module records
// in modules that stay loaded for the rest of the process.

#include "native/bios_backend.h"

#include <cstring>

extern "C" {

PsxBiosBackend *psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
uint32_t psx_bios_registry_count;
PsxBiosBackend *psx_bios_active;
PsxBiosImage psx_bios_active_image;

}  // extern "C"

namespace {

bool s_registry_seeded = false;

void seed_if_needed() {
    if (s_registry_seeded) return;
    s_registry_seeded = true;
    uint32_t n = psx_bios_builtin_registry_count;
    if (n > PSX_BIOS_REGISTRY_MAX) n = PSX_BIOS_REGISTRY_MAX;
    for (uint32_t i = 0; i < n; ++i) {
        PsxBiosBackend *b = psx_bios_builtin_registry[i];
        if (b && psx_bios_registry_count < PSX_BIOS_REGISTRY_MAX)
            psx_bios_registry[psx_bios_registry_count++] = b;
    }
}

// Seeds before main() runs, so the launcher and BIOS resolution find the
// built-in backends without asking first.
__attribute__((constructor)) void psx_bios_registry_ctor() { seed_if_needed(); }

}  // namespace

extern "C" {

int psx_bios_register(PsxBiosBackend *backend) {
    seed_if_needed();
    if (!backend || !backend->image) return 0;
    for (uint32_t i = 0; i < psx_bios_registry_count && i < PSX_BIOS_REGISTRY_MAX; ++i)
        if (psx_bios_registry[i] == backend) return 1;
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_MAX) return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

uint32_t psx_bios_registry_seeded_count(void) {
    seed_if_needed();
    return psx_bios_registry_count;
}

PsxBiosBackend *psx_bios_find(const char *image_id) {
    seed_if_needed();
    if (!image_id) return nullptr;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        PsxBiosBackend *b = psx_bios_registry[i];
        if (b && b->image && b->image->image_id && std::strcmp(b->image->image_id, image_id) == 0) return b;
    }
    return nullptr;
}

PsxBiosBackend *psx_bios_bundled(void) {
    seed_if_needed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        PsxBiosBackend *b = psx_bios_registry[i];
        if (b && b->image && b->image->bundled) return b;
    }
    return nullptr;
}

int psx_bios_has_selectable(void) {
    seed_if_needed();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        PsxBiosBackend *b = psx_bios_registry[i];
        if (b && b->image && !b->image->bundled) return 1;
    }
    return 0;
}

int psx_bios_activate(PsxBiosBackend *backend) {
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    psx_bios_active_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
    psx_bios_image = &psx_bios_active_image;
    // psx_dispatch / psx_dispatch_call forward to these from now on; a null
    // entry makes them do nothing.
    psx_dispatch_set_backend(backend->dispatch, backend->dispatch_call);
    // Call emulation and boot skip start off; the run's choice comes after.
    psx_bios_hle_configure(0, 0);
    return 1;
}

void psx_bios_registry_reset_for_tests(void) {
    std::memset(psx_bios_registry, 0, sizeof psx_bios_registry);
    psx_bios_registry_count = 0;
    s_registry_seeded = false;
    psx_bios_active = nullptr;
    std::memset(&psx_bios_active_image, 0, sizeof psx_bios_active_image);
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
    psx_bios_kernel_patch_ranges = nullptr;
    psx_bios_kernel_patch_range_count = 0;
    psx_bios_image = nullptr;
    psx_dispatch_set_backend(OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call);
}

}  // extern "C"
