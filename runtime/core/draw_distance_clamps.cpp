// Draw-distance clamp sites and the mod switch.
#include "core/draw_distance_clamps.h"

#include "base/messages.h"
#include "base/physical_address.h"
#include "psx_dispatch.h"

#include <algorithm>
#include <cstdio>

int32_t g_psx_draw_distance_clamp = 0;
int32_t g_psx_draw_distance_clamp_live = 0;

namespace {

constexpr int kMaxClampSites = 256;

DrawDistanceClampSite s_sites[kMaxClampSites];
int32_t s_site_count = 0;

void recompute_clamp_live() {
    g_psx_draw_distance_clamp_live = g_psx_draw_distance_clamp && s_site_count > 0 ? 1 : 0;
}

}  // namespace

extern "C" int32_t psx_draw_distance_set_clamp_sites(const DrawDistanceClampSite *sites, int32_t count) {
    if (sites == nullptr || count < 0) count = 0;
    if (count > kMaxClampSites) {
        psx_message("[[draw_distance.clamp]] lists %d sites; keeping the first %d", count, kMaxClampSites);
        count = kMaxClampSites;
    }
    for (int32_t i = 0; i < count; ++i) {
        s_sites[i] = sites[i];
        s_sites[i].address &= kPhysicalMask;
    }
    std::stable_sort(
        s_sites, s_sites + count,
        [](const DrawDistanceClampSite &a, const DrawDistanceClampSite &b) { return a.address < b.address; });
    s_site_count = count;
    recompute_clamp_live();
    return count;
}

extern "C" int32_t psx_draw_distance_clamp_site_count(void) { return s_site_count; }

extern "C" const DrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
    const uint32_t p = pc & kPhysicalMask;
    int32_t lo = 0, hi = s_site_count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (s_sites[mid].address < p)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < s_site_count && s_sites[lo].address == p && s_sites[lo].expected == word) return &s_sites[lo];
    return nullptr;
}

extern "C" int32_t psx_mod_set_draw_distance_clamp(int32_t on) {
    g_psx_draw_distance_clamp = on != 0 ? 1 : 0;
    recompute_clamp_live();
    return s_site_count > 0 ? 1 : 0;
}

extern "C" int32_t psx_mod_draw_distance_clamp_enabled(void) { return g_psx_draw_distance_clamp; }

extern "C" int32_t psx_draw_distance_apply(CPUState *cpu, uint32_t pc, uint32_t word) {
    if (!g_psx_draw_distance_clamp_live) return 0;
    const DrawDistanceClampSite *site = psx_draw_distance_clamp_find(pc, word);
    if (site == nullptr || !psx_game_address_in_text(pc)) return 0;
    uint32_t &r = cpu->gpr[site->reg & 31u];
    if (int32_t(r) > site->max) r = uint32_t(site->max);
    cpu->gpr[0] = 0;
    return 1;
}
