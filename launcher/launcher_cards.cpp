// Memory-card slots with their used-block summaries, the multitap and the
// number of players it shows, netplay room sizes and the virtual stylus.

#include <algorithm>
#include <cstring>

#include "launcher_cards.h"
#include "launcher_model_internal.h"
#include "launcher_netplay_table.h"
#include "loomkit_digest.h"

namespace {

bool psx_system(const LauncherModel* m) { return std::strcmp(m->system.system_id, "psx") == 0; }

}  // namespace

// Reads the card of a slot through the host's inspector and stores its summary. On an empty path,
// a missing inspector or a failed read it returns without touching the stored state, so the caller
// has to reset that state first. The slot is not checked here and must already be 0 or 1.
void lm_inspect_memcard(LauncherModel* m, int slot) {
    const char* path = m->settings.memcard_path[slot];
    if (m->memcard_inspect == nullptr || path[0] == '\0') return;
    DoderoLauncherCMemcard card{};
    if (m->memcard_inspect(path, &card) == 0) return;
    // Bit b stands for block_used[b], so a card with entries 0 and 2 in use gives 0x0005.
    std::uint16_t mask = 0;
    for (int b = 0; b < 15; ++b)
        if (card.block_used[b] != 0) mask |= static_cast<std::uint16_t>(1u << b);
    m->memcard_used_mask[slot] = mask;
    // Inspected means that the read worked, even for a card that is not valid; validity is kept
    // apart in memcard_formatted.
    m->memcard_inspected[slot] = true;
    m->memcard_formatted[slot] = card.valid != 0;
}

void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path) {
    if (model == nullptr || slot < 0 || slot > 1) return;
    lm_copy(model->settings.memcard_path[slot], path);
    // The old summary has to be cleared before the inspection, which may return early; otherwise
    // the previous card's blocks would be shown under the new path.
    model->memcard_inspected[slot] = false;
    model->memcard_used_mask[slot] = 0;
    model->memcard_formatted[slot] = false;
    model->memcard_fresh[slot] = false;
    lm_inspect_memcard(model, slot);
}

void launcher_model_new_memcard(LauncherModel* model, int slot, const char* path) {
    if (model == nullptr || slot < 0 || slot > 1 || lm_empty(path)) return;
    // When the file cannot be formatted the slot keeps its present card and summary.
    if (loomkit_memcard_format_file(path) != 0) return;
    launcher_model_set_memcard_path(model, slot, path);
    // Must come after the path is set, because launcher_model_set_memcard_path clears this flag.
    model->memcard_fresh[slot] = true;
}

void launcher_model_toggle_memcard(LauncherModel* model, int slot) {
    if (model == nullptr || slot < 0 || slot > 1) return;
    model->settings.memcard_enabled[slot] = model->settings.memcard_enabled[slot] != 0 ? 0 : 1;
}

// Tries its sources in order: the inspected mask, then 0 for a fresh card or one the inspector
// could not read, then the profile's probe, and last a fixed preview.
std::uint16_t launcher_model_memcard_blocks_used(const LauncherModel* model, int slot) {
    if (model == nullptr || slot < 0 || slot > 1) return 0;
    if (model->memcard_inspected[slot]) return model->memcard_used_mask[slot];
    // A card the host's inspector could not read shows no used blocks.
    if (model->memcard_fresh[slot] || model->memcard_inspect != nullptr) return 0;
    if (model->profile != nullptr && model->profile->memcard_probe != nullptr) {
        // The probe's mask is used only when the probe reports success; otherwise the preview
        // below is returned.
        unsigned short mask = 0;
        if (model->profile->memcard_probe(model->settings.memcard_path[slot], &mask)) return mask;
    }
    // Without any way to read the card the slots show a preview.
    return slot == 0 ? 0x0025 : 0x0009;
}

bool launcher_model_multitap_available(const LauncherModel* model) {
    return model != nullptr && model->player_count > 2 && psx_system(model);
}

bool launcher_model_multitap_enabled(const LauncherModel* model) {
    return launcher_model_multitap_available(model) && model->settings.multitap != 0;
}

void launcher_model_toggle_multitap(LauncherModel* model) {
    if (!launcher_model_multitap_available(model)) return;
    model->settings.multitap = model->settings.multitap != 0 ? 0 : 1;
    // config_player counts from zero, so it must stay below the number of players shown. With
    // index 4 selected, switching the multitap off gives a limit of 2 and moves the selection to
    // index 1.
    const int limit = model->settings.multitap != 0 ? std::min<int>(model->player_count, 8) : 2;
    if (model->config_player >= limit) model->config_player = limit - 1;
}

// Hidden only when the host does not offer the choice and its default is 2; an offer, or another
// default, is enough to show it. The multitap itself must be available too.
bool launcher_model_multitap_analog_available(const LauncherModel* model) {
    return launcher_model_multitap_available(model) &&
           !(!model->multitap_analog_offered && model->multitap_analog_default == 2);
}

bool launcher_model_multitap_analog_enabled(const LauncherModel* model) {
    // The stored setting counts only while the option is available; it is not cleared when the
    // option goes away.
    return launcher_model_multitap_analog_available(model) && model->settings.multitap_analog != 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel* model) {
    if (launcher_model_multitap_analog_available(model))
        model->settings.multitap_analog = model->settings.multitap_analog != 0 ? 0 : 1;
}

int launcher_model_netplay_room_max_players(const LauncherModel* model, int online) {
    if (model == nullptr) return 2;
    const DoderoLauncherCNetplayCallbacks* np = model->netplay;
    // netplay is dereferenced only behind netplay_available, so that flag must not be set while
    // the pointer is null.
    if (model->netplay_available && np->room_max_players != nullptr) {
        const int answer = np->room_max_players(np->user_data, online != 0 ? 1 : 0);
        // A host answer of 0 or 1 is no usable room size and falls back to the player count; an
        // answer of 12 is cut to 8.
        if (answer > 1) return std::min(answer, 8);
    }
    // A player count of 1 or less also ends at 2, since a room needs a second player.
    if (model->player_count > 0 && model->player_count != 1) return std::min<int>(model->player_count, 8);
    return 2;
}

bool launcher_model_virtual_stylus_available(const LauncherModel* model) {
    return model != nullptr && model->virtual_stylus_offered;
}

bool launcher_model_virtual_stylus_enabled(const LauncherModel* model) {
    // Only negative values mean off, so a setting of 0 counts as on. The toggle agrees with that:
    // 0 becomes -1, and -1 becomes 1.
    return launcher_model_virtual_stylus_available(model) && model->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* model) {
    if (!launcher_model_virtual_stylus_available(model)) return;
    model->settings.virtual_stylus = model->settings.virtual_stylus == -1 ? 1 : -1;
}
