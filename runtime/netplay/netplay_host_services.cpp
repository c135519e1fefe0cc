// The table of services netplay reaches above it, with the answers it gives
// while a service is absent.

#include "netplay/netplay_host_services.h"

namespace {

int no_capture(RbeSnapRing *, uint32_t, const CPUState *, uint32_t, uint32_t) { return 0; }
int no_load(const uint8_t *, size_t, uint32_t, uint32_t, CPUState *) { return 0; }
uint32_t all_rows(void) { return 512; }
int not_incremental(void) { return 0; }
uint32_t no_walk(const uint8_t *, size_t, PsxNetplayBlobSectionFn, void *) { return 0; }
int rollback_allowed(void) { return 1; }
int no_title_digest(void) { return 0; }
uint32_t zero_digest(void) { return 0; }

constexpr PsxNetplayHostServices kAbsent = {
    no_capture, no_load, all_rows, not_incremental, no_walk, rollback_allowed, no_title_digest, zero_digest,
};

template <typename Fn>
void take(Fn &dst, Fn src, Fn absent) {
    dst = src ? src : absent;
}

}  // namespace

extern "C" {

PsxNetplayHostServices g_netplay_host_services = kAbsent;

void netplay_set_host_services(const PsxNetplayHostServices *s) {
    PsxNetplayHostServices &t = g_netplay_host_services;
    if (!s) {
        t = kAbsent;
        return;
    }
    take(t.psx_capture_ring_save, s->psx_capture_ring_save, kAbsent.psx_capture_ring_save);
    take(t.boot_state_load_buffer, s->boot_state_load_buffer, kAbsent.boot_state_load_buffer);
    take(t.boot_state_last_vram_dirty_rows, s->boot_state_last_vram_dirty_rows,
         kAbsent.boot_state_last_vram_dirty_rows);
    take(t.boot_state_last_vram_incremental, s->boot_state_last_vram_incremental,
         kAbsent.boot_state_last_vram_incremental);
    take(t.boot_state_walk_sections, s->boot_state_walk_sections, kAbsent.boot_state_walk_sections);
    take(t.psx_mod_netplay_rollback_supported, s->psx_mod_netplay_rollback_supported,
         kAbsent.psx_mod_netplay_rollback_supported);
    take(t.psx_mod_netplay_has_state_digest, s->psx_mod_netplay_has_state_digest,
         kAbsent.psx_mod_netplay_has_state_digest);
    take(t.psx_mod_netplay_state_digest, s->psx_mod_netplay_state_digest,
         kAbsent.psx_mod_netplay_state_digest);
}

}  // extern "C"
