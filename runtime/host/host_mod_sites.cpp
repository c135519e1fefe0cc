// Hands the game description's draw-distance clamp sites and immediate patch sites to the core.

#include "host/host_mod_sites.h"

#include <algorithm>
#include <vector>

#include "core/draw_distance_clamps.h"
#include "core/imm_patch_sites.h"

void host_install_mod_code_sites(const TessaryV4::GameConfig& gc) {
    psx_draw_distance_set_clamp_sites(gc.draw_distance_clamps.data(),
                                      static_cast<std::int32_t>(gc.draw_distance_clamps.size()));
    std::vector<PSXModImmediateSite> imm;
    imm.reserve(gc.mod_immediate_sites.size());
    for (const TessaryV4::ModImmediateSite& s : gc.mod_immediate_sites) {
        PSXModImmediateSite r{};
        r.address = s.address;
        r.expected = s.expected;
        r.group = s.group;
        r.count = static_cast<std::uint32_t>(std::min<std::size_t>(s.values.size(), 15));
        std::copy_n(s.values.begin(), r.count, r.values);
        imm.push_back(r);
    }
    psx_mod_immediate_set_sites(imm.data(), static_cast<std::int32_t>(imm.size()));
}
