// The texture-pack install check of a feature's texture-pack resources,
// with its verdicts kept per game id and path (validation walks folders and
// decodes images).

#include "mods/mod_texture_install.h"

#include "textures/hd_texture_install_check.h"

#include <map>
#include <utility>

namespace TessaryV4 {

std::map<std::string, std::pair<bool, std::string>>& texture_install_status() {
    static std::map<std::string, std::pair<bool, std::string>> status;
    return status;
}

bool texture_install_check(const ModPackageManager& store, const ModPackage& package,
                           const std::string& feature, std::string& error, bool force) {
    if (store.feature_option_value(package.id, feature, "replacements") == "false") return true;
    auto& status = texture_install_status();
    for (const ModResource& r : package.resource) {
        if (r.feature != feature || r.texture_game_id.empty()) continue;
        const std::string path = store.feature_resource_path(package.id, feature, r.id).string();
        const std::string key = r.texture_game_id + "\n" + path;
        auto it = status.find(key);
        if (force || it == status.end()) {
            char root[4096] = "";
            char message[1024] = "";
            const bool valid = gpu_hd_textures_validate_install(path.c_str(), r.texture_game_id.c_str(), root,
                                                                sizeof root, message, sizeof message) != 0;
            it = status.insert_or_assign(key, std::make_pair(valid, std::string(message))).first;
        }
        if (!it->second.first) {
            error = it->second.second;
            return false;
        }
    }
    return true;
}

}  // namespace TessaryV4
