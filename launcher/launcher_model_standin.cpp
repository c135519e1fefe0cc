// The two launcher model operations the binding editor calls, in their plain form; the launcher
// model's own files replace this one when they land.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_model.h"

void launcher_model_set_source(LauncherModel* model, int player, int kind, std::uint32_t device_id,
                               const char* name, const char* guid) {
    if (model == nullptr) return;
    LauncherPlayer& p = model->players[std::clamp(player, 0, kLauncherMaxPlayers - 1)];
    if (kind < 2) {
        p.source_kind = kind < 0 ? 0 : kind;
        p.pad_device = 0;
        p.pad_label[0] = '\0';
        p.pad_key[0] = '\0';
        return;
    }
    p.source_kind = 2;
    p.pad_device = static_cast<std::int32_t>(device_id);
    std::snprintf(p.pad_label, sizeof p.pad_label, "%.63s", name ? name : "Gamepad");
    std::snprintf(p.pad_key, sizeof p.pad_key, "%.39s", guid ? guid : "");
}

int launcher_model_visible_player_count(const LauncherModel* model) {
    if (model == nullptr) return 1;
    if (std::strcmp(model->system.system_id, "psx") == 0 && !model->multitap) return 2;
    return std::clamp<int>(model->player_count, 1, kLauncherMaxPlayers);
}
