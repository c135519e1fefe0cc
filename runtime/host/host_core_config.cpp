// Idle skipping, precise slicing and the guest cycle scale with its RAM gates, each applied from
// the runtime configuration and its environment override.

#include "host/host_core_config.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/messages.h"
#include "core/cycle_scale.h"
#include "core/dirty_ram.h"
#include "core/idle_skip.h"
#include "core/precise_slices.h"
#include "host/host_options.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_memory.h"

namespace {

// An environment switch: -1 when unset, else 1 when it starts with '1'.
int env_switch(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return -1;
    return v[0] == '1' ? 1 : 0;
}

// Reads a RAM gate's word from guest main RAM (little-endian); 0 before
// guest memory exists.
std::uint32_t read_gate_word(std::uint32_t address, std::uint32_t width, const PsxGcsRamGate*,
                             std::uint32_t) {
    if (!g_psx_ram) return 0;
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < width; ++i) {
        v |= std::uint32_t(g_psx_ram[(address + i) & g_psx_ram_mask]) << (8 * i);
    }
    return v;
}

}  // namespace

void host_apply_idle_skip(const TessaryV4::RuntimeConfig& rc) {
    const int env = env_switch("PSX_IDLE_SKIP");
    const int env_ext = env_switch("PSX_IDLE_SKIP_EXT");
    const bool on = env >= 0 ? env == 1 : rc.idle_skip;
    const bool ext = env_ext >= 0 ? env_ext == 1 : rc.idle_skip_store_counters;
    psx_idle_skip_set_enabled(on ? 1 : 0);
    psx_idle_skip_set_ext(ext ? 1 : 0);
    // A store-counter loop is skipped by counting its counter down with the
    // host's own store, once the memory map's last-store tracker has shown
    // the loop's one store.
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(reinterpret_cast<std::uint32_t*>(&g_psx_track_last_store),
                                    &g_guest_last_store_addr, &g_guest_last_store_val);
    const std::vector<std::uint32_t>& sites = rc.idle_skip_store_counter_sites;
    psx_idle_skip_set_store_counter_sites(sites.data(), static_cast<int>(sites.size()));
    // With store-counter loops on, only the audited sites are watched.
    psx_idle_skip_set_audited_only(on && ext ? 1 : 0);
    // A build may choose the idle-wait family itself; this one leaves the
    // choice to the description and the environment.
    const bool build_family = psx_build_idle_wait_configure() >= 0;
    std::printf("tessary: idle_skip %s%s\n", on ? "enabled" : "disabled",
                build_family ? " (build-selected wait family)"
                : env >= 0   ? " (environment override)"
                             : "");
    if (on && ext) {
        std::printf("tessary: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                    env_ext >= 0 ? " (environment override)" : "", sites.size(),
                    sites.empty() ? " -- none listed, so nothing is skipped" : "");
    }
}

void host_apply_precise_slicing() { psx_precise_slice_init_from_env(); }

void host_apply_guest_cycle_scale(const TessaryV4::RuntimeConfig& rc) {
    psx_guest_cycle_scale_set_gated(rc.guest_cycle_scale_gated ? 1 : 0);
    const int batch_env = env_switch("PSX_GCS_BATCH");
    g_psx_gcs_batch = (batch_env >= 0 ? batch_env == 1 : rc.guest_cycle_scale_batch) ? 1 : 0;
    psx_guest_cycle_scale_ram_gate_clear();
    for (const GuestCycleScaleGate& g : rc.guest_cycle_scale_gates) {
        psx_guest_cycle_scale_ram_gate_add(g.addr, g.size, g.mask, g.value);
    }
    psx_guest_cycle_scale_set_ram_reader(read_gate_word);
    std::uint32_t scale = rc.guest_cycle_scale;
    if (const char* v = std::getenv("PSX_GUEST_CYCLE_SCALE"); v && *v) {
        const long n = std::strtol(v, nullptr, 0);
        if (n >= 1) scale = static_cast<std::uint32_t>(std::min<long>(n, PSX_GCS_MAX));
    }
    psx_guest_cycle_scale_set(scale);
    if (scale != 1) {
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest "
                     "cycles; VBlank/timers/CD/SPU/DMA unchanged)\n",
                     scale, rc.guest_cycle_scale_gates.empty() ? "" : ", RAM gate",
                     rc.guest_cycle_scale_gated ? ", mod gate" : "", scale);
    }
}

HostTextLayout host_text_layout(std::uint32_t load_address, std::uint32_t text_size,
                                std::uint32_t described_floor, std::uint32_t env_floor) {
    constexpr std::uint32_t kPhysical = 0x1FFFFFFFu;
    // Bits 16 to 28: a floor with none of them set lies in the kernel area.
    constexpr std::uint32_t kFloorBits = 0x1FFF0000u;
    HostTextLayout layout{PSX_TEXT_IMAGE_LO_DEFAULT, PSX_OVERLAY_REGION_FLOOR_DEFAULT};
    const std::uint32_t end = (load_address + text_size) & kPhysical;
    if (end > 0x10000u) layout.overlay_floor = end;
    const std::uint32_t start = load_address & kPhysical;
    if (start > 0x10000u && start < layout.overlay_floor) layout.text_lo = start;
    for (const std::uint32_t floor : {described_floor, env_floor}) {
        if (floor & kFloorBits) layout.overlay_floor = floor & kPhysical;
    }
    return layout;
}

void host_apply_text_layout(const TessaryV4::GameConfig& gc) {
    const TessaryV4::RuntimeConfig& rc = gc.runtime;
    const HostTextLayout layout = host_text_layout(gc.load_address, gc.text_size,
                                                   rc.has_overlay_region_floor ? rc.overlay_region_floor : 0,
                                                   env_uint_or_default("PSX_OVERLAY_REGION_FLOOR", 0));
    g_overlay_region_floor = layout.overlay_floor;
    g_text_image_lo = layout.text_lo;
    psx_message_out("overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X",
                    layout.overlay_floor, layout.text_lo);
}

void host_reset_text_layout() {
    g_overlay_region_floor = PSX_OVERLAY_REGION_FLOOR_DEFAULT;
    g_text_image_lo = PSX_TEXT_IMAGE_LO_DEFAULT;
}
