// The offers this machine sends with readiness: the BIOS it can run (the
// built-in open BIOS, a retail image it has) and the mod packages it has
// installed, recomputed from scratch on every refresh.

#include <cstdio>
#include <cstring>

#include "host/host_bios_choice.h"
#include "host/host_runtime_files.h"
#include "native/bios_backend.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_host_values.h"
#include "program/launcher_game_info.h"
#include "program/netplay_table_internal.h"

namespace {

// The retail image's CRC when the path names a file whose image the
// registry knows and that is not built into the program; else 0.
std::uint32_t retail_crc_of(const std::filesystem::path& p) {
    std::error_code ec;
    if (p.empty() || !std::filesystem::is_regular_file(p, ec)) return 0;
    const PsxBiosBackend* b = bios_backend_for_file(p, nullptr, nullptr);
    if (!b || !b->image || b->image->bundled) return 0;
    return b->image->crc32;
}

}  // namespace

void ae_np_refresh_bios_offer(const char* bios_path) {
    LobbyBiosOffer offer{};
    offer.valid = 1;
    offer.can_openbios = s_openbios_allowed && psx_bios_bundled() ? 1 : 0;
    const bool selectable = psx_bios_has_selectable() != 0;
    std::uint32_t chosen = 0;
    if (bios_path && *bios_path) chosen = retail_crc_of(resolve_bios_path(bios_path, g_lnch_argv0));
    if (chosen) {
        offer.can_scph1001 = selectable ? 1 : 0;
        offer.retail_crc = selectable ? chosen : 0;
    } else {
        const std::uint32_t cached = retail_crc_of(read_cached_path(g_lnch_argv0, "bios.cfg"));
        const std::uint32_t crc = cached ? cached : retail_crc_of(discover_retail_bios_near(g_lnch_argv0));
        offer.can_scph1001 = crc && selectable ? 1 : 0;
        offer.retail_crc = offer.can_scph1001 ? crc : 0;
        // Without a path of its own the remembered BIOS is the choice.
        if (!(bios_path && *bios_path)) chosen = cached;
    }
    offer.prefer_openbios = chosen ? 0 : 1;
    if (!offer.can_openbios && offer.can_scph1001) offer.prefer_openbios = 0;
    psx_lobby_set_bios_offer(&offer);
}

void ae_np_refresh_mod_offer() {
    if (!g_netplay_content_negotiation) return;
    const DoderoLauncherCModProvider* p = g_lnch_mod_provider;
    if (!p || !p->package_count || !p->package_get) {
        psx_lobby_set_mod_offer(nullptr);
        return;
    }
    LobbyModOffer offer;
    std::memset(&offer, 0, sizeof offer);
    offer.valid = 1;
    const int n = p->package_count(p->user_data);
    for (int i = 0; i < n && offer.count < kLobbyMaxModPkgs; ++i) {
        DoderoLauncherCModPackage pkg;
        std::memset(&pkg, 0, sizeof pkg);
        if (!p->package_get(p->user_data, i, &pkg) || !pkg.id[0]) continue;
        pkg.id[sizeof pkg.id - 1] = '\0';
        if (p->version_count && p->version_get) {
            const int versions = p->version_count(p->user_data, pkg.id);
            for (int v = 0; v < versions && offer.count < kLobbyMaxModPkgs; ++v) {
                DoderoLauncherCModVersion ver;
                std::memset(&ver, 0, sizeof ver);
                if (!p->version_get(p->user_data, pkg.id, v, &ver) || !ver.version[0]) continue;
                PsxLobbyModPkg& e = offer.pkgs[offer.count++];
                ae_fill_lobby_mod_pkg_from_package(&e, &pkg);
                std::snprintf(e.ver, sizeof e.ver, "%.31s", ver.version);
                e.builtin = ver.user_installed_idle ? 0 : 1;
            }
        } else {
            ae_fill_lobby_mod_pkg_from_package(&offer.pkgs[offer.count++], &pkg);
        }
    }
    psx_lobby_set_mod_offer(&offer);
}
