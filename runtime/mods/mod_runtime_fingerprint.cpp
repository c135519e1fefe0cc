// Netplay plan fingerprints: the session fingerprint the host announced,
// this machine's portable fingerprint of the selection, and the check that
// both sides resolve the same mods.

#include "mods/mod_netplay.h"
#include "mods/mod_netplay_detail.h"
#include "mods/mod_runtime_detail.h"

namespace TessaryV4 {

using namespace mod_runtime_detail;

void mod_runtime_set_session_plan_fp(const std::string& fingerprint) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    RuntimeMods& mods = state();
    mods.ticket_valid = false;
    ++mods.generation;
    session_plan_fp() = fingerprint;
}

const std::string& mod_runtime_session_plan_fp() { return session_plan_fp(); }

// A copy of the whole selection resolved with the digests of the last
// commit; under a title profile with a loading plugin, only the title's
// loading features, with the disc measured anew.
std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path& disc, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    RuntimeMods& mods = state();
    if (!mods.initialized) return "";
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    const bool loading = profile && profile->loading_plugin;
    if (loading) {
        mods.stock_disc_path = disc;
        mods.disc_sha256.clear();
        if (!measured_disc_digest(disc, mods.disc_sha256, error)) return "";
    }
    const ModPackageManager copy = loading ? title_loading_selection(mods.store) : mods.store;
    const ModResolution r = copy.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256, false);
    if (!r.ok) return "";
    for (const ModResolution::Resource& res : r.resources)
        if (!res.data || res.sha256.size() != 64) return "";
    return r.fingerprint;
}

std::string mod_runtime_plan_fingerprint_portable() {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    return mod_runtime_plan_fingerprint_portable(state().stock_disc_path, nullptr);
}

bool mod_runtime_verify_session_plan_fp(std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
    const std::string& host = session_plan_fp();
    if (host.empty()) return true;
    const std::string here = mod_runtime_plan_fingerprint_portable();
    if (!here.empty() && here == host) return true;
    if (error) {
        *error = "this machine resolves the session's mods differently from the host";
        if (!here.empty()) *error += " (host " + host.substr(0, 16) + ", here " + here.substr(0, 16) + ")";
    }
    return false;
}

}  // namespace TessaryV4
