// The table of services netplay reaches above it, with the answers it gives
// while a service is absent.

#include "netplay/netplay_host_services.h"

#include <stdio.h>

namespace {

// Each function down to no_check is the answer netplay gets when the host has installed nothing
// for that service. They share the signatures of the table's members and mostly report failure or
// zero, so a caller takes its ordinary "did not work" path and needs no null test. kAbsent lists
// them in member order, the global table starts as a copy of it, and netplay_set_host_services
// swaps in host functions member by member.
int no_capture(RbeSnapRing *, uint32_t, const CPUState *, uint32_t, uint32_t) { return 0; }
int no_load(const uint8_t *, size_t, uint32_t, uint32_t, CPUState *) { return 0; }
// Claims that all 512 VRAM rows changed; together with not_incremental this reads as a full,
// non-incremental capture.
uint32_t all_rows(void) { return 512; }
int not_incremental(void) { return 0; }
// Returns 0 without calling the section callback, which a caller must read as a walk that did not
// cover the blob.
uint32_t no_walk(const uint8_t *, size_t, PsxNetplayBlobSectionFn, void *) { return 0; }
int rollback_allowed(void) { return 1; }
int no_profile(void) { return 0; }
// With 0 here netplay_core_digest_parts leaves the title out altogether: it combines five words,
// not six with a zero at the end, so zero_digest is not even asked.
int no_title_digest(void) { return 0; }
uint32_t zero_digest(void) { return 0; }
// Serves the root folder, the scoped folder and the BIOS token; the pointer is to static storage
// and not null.
const char *no_dir(void) { return ""; }
// Either pointer may be null; those given are set to 0, so the caller does not go on with
// uninitialised words.
void no_integrity(uint32_t *bios_word, uint32_t *entry_word) {
    if (bios_word) *bios_word = 0;
    if (entry_word) *entry_word = 0;
}
void no_configure(const char *, uint32_t, uint32_t, const char *, uint32_t) {}
// Leaves the buffer pointer and the length untouched, so the caller must test the result before
// using or freeing them.
int no_read(int, uint8_t **, size_t *) { return 0; }
int no_write(int, const uint8_t *, size_t) { return 0; }
// The reason is optional and is cut to the buffer: with n = 8 the caller gets "not_con" and the
// terminator.
int not_compatible(int, char *reason, size_t n) {
    if (reason && n) snprintf(reason, n, "%s", "not_configured");
    return 0;
}
int refuse_slot(int) { return 0; }
int refuse_blob(const uint8_t *, size_t) { return 0; }
// Shared by savestate_pending and the three outcome flags: nothing is queued, so nothing completes
// or fails.
int nothing(void) { return 0; }
uint32_t no_pc(void) { return 0; }
// Without save states every title counts as blocked.
int blocked(void) { return 1; }
void no_mirror(void) {}
void no_overlay_cache(void) {}
// Hands back the caller's own pointer, null included, so its lifetime stays the caller's concern.
const char *no_title_version(const char *fallback) { return fallback; }
int no_check(const uint8_t *, size_t, uint32_t, uint32_t, char *reason, size_t n) {
    if (reason && n) snprintf(reason, n, "%s", "no state checker");
    return 0;
}

// Filled by position, so the order must match the struct's. Neighbours with the same signature,
// such as no_profile and rollback_allowed, would compile when swapped and give each other's
// answer.
constexpr PsxNetplayHostServices kAbsent = {
    no_capture,       no_load,         all_rows,     not_incremental, no_walk,   no_profile,
    rollback_allowed, no_title_digest, zero_digest,  no_dir,          no_dir,    no_integrity,
    no_dir,           zero_digest,     no_configure, no_read,         no_write,  not_compatible,
    refuse_slot,      refuse_slot,     refuse_blob,  nothing,         nothing,   nothing,
    nothing,          no_pc,           blocked,      no_check,        no_mirror, no_overlay_cache,
    no_title_version,
};

// One Fn is deduced from all three arguments, so pairing members of different signatures does not
// compile.
template <typename Fn>
void take(Fn &dst, Fn src, Fn absent) {
    dst = src ? src : absent;
}

}  // namespace

extern "C" {

// A copy of a constexpr table, so its entries are set before any dynamic initialiser runs and can
// be called without a null test.
PsxNetplayHostServices g_netplay_host_services = kAbsent;

// Every call sets the whole table. A member left null goes back to its absent answer, not to what
// an earlier call installed: installing only savestate_dir after a full table drops the other
// services.
void netplay_set_host_services(const PsxNetplayHostServices *s) {
    PsxNetplayHostServices &t = g_netplay_host_services;
    if (!s) {
        t = kAbsent;
        return;
    }
    // One line for each member; a new member also needs its line here, or the host's function for
    // it would be ignored.
    take(t.psx_capture_ring_save, s->psx_capture_ring_save, kAbsent.psx_capture_ring_save);
    take(t.boot_state_load_buffer, s->boot_state_load_buffer, kAbsent.boot_state_load_buffer);
    take(t.boot_state_last_vram_dirty_rows, s->boot_state_last_vram_dirty_rows,
         kAbsent.boot_state_last_vram_dirty_rows);
    take(t.boot_state_last_vram_incremental, s->boot_state_last_vram_incremental,
         kAbsent.boot_state_last_vram_incremental);
    take(t.boot_state_walk_sections, s->boot_state_walk_sections, kAbsent.boot_state_walk_sections);
    take(t.psx_mod_netplay_profile_uncommitted, s->psx_mod_netplay_profile_uncommitted,
         kAbsent.psx_mod_netplay_profile_uncommitted);
    take(t.psx_mod_netplay_rollback_supported, s->psx_mod_netplay_rollback_supported,
         kAbsent.psx_mod_netplay_rollback_supported);
    take(t.psx_mod_netplay_has_state_digest, s->psx_mod_netplay_has_state_digest,
         kAbsent.psx_mod_netplay_has_state_digest);
    take(t.psx_mod_netplay_state_digest, s->psx_mod_netplay_state_digest,
         kAbsent.psx_mod_netplay_state_digest);
    take(t.savestate_root_dir, s->savestate_root_dir, kAbsent.savestate_root_dir);
    take(t.savestate_dir, s->savestate_dir, kAbsent.savestate_dir);
    take(t.savestate_get_integrity, s->savestate_get_integrity, kAbsent.savestate_get_integrity);
    take(t.savestate_bios_token, s->savestate_bios_token, kAbsent.savestate_bios_token);
    take(t.savestate_openbios_wordsum, s->savestate_openbios_wordsum, kAbsent.savestate_openbios_wordsum);
    take(t.savestate_configure, s->savestate_configure, kAbsent.savestate_configure);
    take(t.savestate_read_slot, s->savestate_read_slot, kAbsent.savestate_read_slot);
    take(t.savestate_write_slot, s->savestate_write_slot, kAbsent.savestate_write_slot);
    take(t.savestate_slot_compatible, s->savestate_slot_compatible, kAbsent.savestate_slot_compatible);
    take(t.savestate_request_save_protocol, s->savestate_request_save_protocol,
         kAbsent.savestate_request_save_protocol);
    take(t.savestate_request_load_protocol, s->savestate_request_load_protocol,
         kAbsent.savestate_request_load_protocol);
    take(t.savestate_request_load_blob_protocol, s->savestate_request_load_blob_protocol,
         kAbsent.savestate_request_load_blob_protocol);
    take(t.savestate_pending, s->savestate_pending, kAbsent.savestate_pending);
    take(t.savestate_take_load_completed, s->savestate_take_load_completed,
         kAbsent.savestate_take_load_completed);
    take(t.savestate_take_load_failed, s->savestate_take_load_failed, kAbsent.savestate_take_load_failed);
    take(t.savestate_take_save_failed, s->savestate_take_save_failed, kAbsent.savestate_take_save_failed);
    take(t.savestate_last_save_pc, s->savestate_last_save_pc, kAbsent.savestate_last_save_pc);
    take(t.savestate_title_blocked, s->savestate_title_blocked, kAbsent.savestate_title_blocked);
    take(t.boot_state_check_buffer, s->boot_state_check_buffer, kAbsent.boot_state_check_buffer);
    take(t.boot_state_vram_mirror_reset, s->boot_state_vram_mirror_reset,
         kAbsent.boot_state_vram_mirror_reset);
    take(t.overlay_loader_clear_lazy_miss, s->overlay_loader_clear_lazy_miss,
         kAbsent.overlay_loader_clear_lazy_miss);
    take(t.psx_mod_netplay_version, s->psx_mod_netplay_version, kAbsent.psx_mod_netplay_version);
}

}  // extern "C"
