// The save-state scope of the committed plan: plans with an "isolated"
// package keep their save slots apart under their verified fingerprint,
// and live fixed-immediate selectors give a scope of their own.

#include "base/psx_sha256.h"
#include "core/imm_patch_sites.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_runtime_detail.h"

namespace TessaryV4 {

using namespace mod_runtime_detail;

namespace {

bool lowercase_hex64(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A resource without loaded data, or with a hash text that is not 64 characters long, fails the
// whole plan, so a fingerprint becomes a scope only while its resources are there to back it.
bool verified_plan(const ModResolution& plan) {
    if (!plan.ok || !lowercase_hex64(plan.fingerprint)) return false;
    for (const ModResolution::Resource& r : plan.resources)
        if (!r.data || r.sha256.size() != 64) return false;
    return true;
}

}  // namespace

bool mod_runtime_savestate_scope(std::string& scope, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    scope.clear();
    if (error) error->clear();
    const RuntimeMods& mods = state();
    if (!mods.initialized) {
        // Without an initialised catalog, an empty store root counts as having no mods: the call
        // succeeds and the scope stays empty. A root that is set turns the same state into an
        // error.
        if (mods.store.root.empty()) return true;
        if (error) *error = "Save-state mod catalog is unavailable";
        return false;
    }
    if (!mods.plan_installed) {
        if (error) *error = "Save-state content plan has not been committed";
        return false;
    }
    bool isolated = false;
    for (const ModPackage* p : mods.plan.packages) isolated = isolated || (p && p->save_compatibility == "isolated");
    if (isolated) {
        if (!verified_plan(mods.plan)) {
            if (error && error->empty()) *error = "Isolated save states require a verified content plan";
            return false;
        }
        scope = mods.plan.fingerprint;
    }
    if (g_psx_mod_immediate_live) {
        // The scope so far, empty or a fingerprint, goes into the hashed text, so the same
        // selectors under another isolated plan give another scope. The comma after each number
        // keeps neighbours apart: 1 then 12 gives "1,12,", while 11 then 2 gives "11,2,".
        std::string text = "tessary/fixed-immediates/v1\n" + scope + "\n";
        for (std::uint32_t slot = 0; slot < 64; ++slot)
            text += std::to_string(static_cast<std::uint32_t>(psx_mod_immediate_select(slot))) + ",";
        std::uint8_t digest[32];
        psx_sha256_compute(text.data(), text.size(), digest);
        scope = psx_sha256_hex(digest);
    }
    return true;
}

}  // namespace TessaryV4
