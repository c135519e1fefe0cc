// Immediate patch sites and the 64 selector groups.
#include "core/imm_patch_sites.h"

#include <algorithm>
#include <cstdio>

#include "base/messages.h"
#include "base/physical_address.h"

int32_t g_psx_mod_immediate_live = 0;

namespace {

constexpr int kMaxSites = 4096;

PSXModImmediateSite s_imm_sites[kMaxSites];
int32_t s_imm_site_count = 0;
uint8_t s_selector[64];
int32_t s_online = 0;
int32_t s_rejected_online = 0;
int32_t s_activating = 0;

void recompute_live() {
    bool any = false;
    for (uint8_t s : s_selector) any = any || s != 0;
    g_psx_mod_immediate_live = any && s_imm_site_count > 0 ? 1 : 0;
}

void clear_selections() {
    for (uint8_t &s : s_selector) s = 0;
}

}  // namespace

extern "C" int32_t psx_mod_immediate_set_sites(const PSXModImmediateSite *sites, int32_t count) {
    if (sites == nullptr || count < 0) count = 0;
    if (count > kMaxSites) {
        psx_message("[[mod_immediate.sites]] lists %d sites; keeping the first %d", count, kMaxSites);
        count = kMaxSites;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const PSXModImmediateSite &s = sites[i];
        if (s.group > 63 || s.count < 1 || s.count > 15) continue;
        s_imm_sites[kept] = s;
        s_imm_sites[kept].address = s.address & kPhysicalMask;
        ++kept;
    }
    std::stable_sort(s_imm_sites, s_imm_sites + kept,
                     [](const PSXModImmediateSite &a, const PSXModImmediateSite &b) {
                         return a.address != b.address ? a.address < b.address : a.expected < b.expected;
                     });
    s_imm_site_count = kept;
    recompute_live();
    return kept;
}

extern "C" int32_t psx_mod_immediate_site_count(void) { return s_imm_site_count; }

extern "C" int32_t psx_mod_immediate_select(uint32_t group) { return group > 63 ? 0 : s_selector[group]; }

extern "C" int32_t psx_mod_immediate_selector(uint32_t group) { return psx_mod_immediate_select(group); }

extern "C" int32_t psx_mod_set_immediate_selector(uint32_t group, uint32_t selection) {
    if (group > 63 || selection > 15 || !s_activating) return 0;
    if (s_online && selection != 0) {
        s_rejected_online = 1;
        return 0;
    }
    s_selector[group] = uint8_t(selection);
    recompute_live();
    return s_imm_site_count > 0 ? 1 : 0;
}

extern "C" void psx_mod_immediate_reset(void) {
    clear_selections();
    s_online = 0;
    s_rejected_online = 0;
    s_activating = 0;
    g_psx_mod_immediate_live = 0;
}

extern "C" int32_t psx_mod_immediate_begin_session(int32_t online) {
    clear_selections();
    s_rejected_online = 0;
    s_activating = 0;
    g_psx_mod_immediate_live = 0;
    s_online = online != 0 ? 1 : 0;
    return s_online;
}

extern "C" void psx_mod_immediate_begin_activation(void) { s_activating = 1; }
extern "C" void psx_mod_immediate_end_activation(void) { s_activating = 0; }

extern "C" int32_t psx_mod_immediate_session_valid(void) { return s_online && s_rejected_online ? 0 : 1; }

extern "C" uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word) {
    const uint32_t p = pc & kPhysicalMask;
    int32_t lo = 0, hi = s_imm_site_count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (s_imm_sites[mid].address < p)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int32_t i = lo; i < s_imm_site_count && s_imm_sites[i].address == p; ++i) {
        const PSXModImmediateSite &site = s_imm_sites[i];
        if (site.expected != word) continue;
        const uint32_t sel = s_selector[site.group];
        if (sel == 0 || sel > site.count) return word;
        return (word & 0xFFFF0000u) | site.values[sel - 1];
    }
    return word;
}
