#pragma once
// What netplay asks of the layers above it: the state blob's capture into a
// snapshot ring, its loader and its section walk (save states, in the host),
// and the title's netplay profile (the mod runtime). The host fills the
// table at bring-up; until then every entry answers as if the service were
// absent: nothing is captured or loaded, rollback is allowed and the title
// offers no state digest.

#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

struct RbeSnapRing;

// One section of a state blob as the checked walk hands it out: its id,
// its compression flag and its payload as stored.
typedef void (*PsxNetplayBlobSectionFn)(void *user, uint32_t id, uint32_t compressed, const uint8_t *data,
                                        uint64_t length);

typedef struct PsxNetplayHostServices {
    // Captures the machine as a raw state blob into the ring under the
    // tick; 1 when stored.
    int (*psx_capture_ring_save)(struct RbeSnapRing *ring, uint32_t tick, const CPUState *cpu,
                                 uint32_t bios_word, uint32_t entry_word);
    // Restores the machine from a blob after checking every section; 1 when
    // restored.
    int (*boot_state_load_buffer)(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word,
                                  CPUState *cpu);
    // The last capture's VRAM dirty rows and whether it stored VRAM
    // incrementally.
    uint32_t (*boot_state_last_vram_dirty_rows)(void);
    int (*boot_state_last_vram_incremental)(void);
    // Walks a blob's sections with every head checked against the blob;
    // the number of sections when the walk covers the whole blob, else 0.
    uint32_t (*boot_state_walk_sections)(const uint8_t *data, size_t len, PsxNetplayBlobSectionFn fn,
                                         void *user);
    // The title's netplay profile: registered but not committed to this
    // session (its mods did not take), whether it allows rollback.
    int (*psx_mod_netplay_profile_uncommitted)(void);
    int (*psx_mod_netplay_rollback_supported)(void);
    int (*psx_mod_netplay_has_state_digest)(void);
    uint32_t (*psx_mod_netplay_state_digest)(void);
    // Save-state folders (the host's slots): the root before scoping and
    // the scoped folder (empty when not configured), the identity words,
    // the BIOS token and OpenBIOS word-sum, and configuring a new root.
    const char *(*savestate_root_dir)(void);
    const char *(*savestate_dir)(void);
    void (*savestate_get_integrity)(uint32_t *bios_word, uint32_t *entry_word);
    const char *(*savestate_bios_token)(void);
    uint32_t (*savestate_openbios_wordsum)(void);
    void (*savestate_configure)(const char *root, uint32_t bios_checksum, uint32_t entry_pc,
                                const char *bios_token, uint32_t openbios_wordsum);
    // Slot files and the protocol requests the shared save and load use:
    // reading (a new buffer the caller frees) and writing a slot's file,
    // whether it loads with this build, queued saves and loads of a slot or
    // of a blob, what is pending, the outcome flags (each read clears it),
    // the last save's resume PC and whether the title blocks save states.
    int (*savestate_read_slot)(int slot, uint8_t **data, size_t *len);
    int (*savestate_write_slot)(int slot, const uint8_t *data, size_t len);
    int (*savestate_slot_compatible)(int slot, char *reason, size_t reason_size);
    int (*savestate_request_save_protocol)(int slot);
    int (*savestate_request_load_protocol)(int slot);
    int (*savestate_request_load_blob_protocol)(const uint8_t *data, size_t len);
    int (*savestate_pending)(void);
    int (*savestate_take_load_completed)(void);
    int (*savestate_take_load_failed)(void);
    int (*savestate_take_save_failed)(void);
    uint32_t (*savestate_last_save_pc)(void);
    int (*savestate_title_blocked)(void);
    // Checks a state blob against the identity words without restoring it;
    // 1 when it would load, else 0 with the reason.
    int (*boot_state_check_buffer)(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word,
                                   char *reason, size_t reason_size);
    // Forgets the state blob's VRAM mirror: the next capture stores every
    // VRAM row.
    void (*boot_state_vram_mirror_reset)(void);
    // Forgets the overlay loader's record of addresses that had no module:
    // a cold reset of netplay starts the loader's lookups afresh.
    void (*overlay_loader_clear_lazy_miss)(void);
    // The registered title netplay profile's version text, or fallback when
    // no profile is registered.
    const char *(*psx_mod_netplay_version)(const char *fallback);
} PsxNetplayHostServices;

// The table in force; every member set.
extern PsxNetplayHostServices g_netplay_host_services;

// Installs the services: each non-null member replaces the absent answer;
// null puts every absent answer back.
void netplay_set_host_services(const PsxNetplayHostServices *services);

#ifdef __cplusplus
}
#endif
