// The launcher's hotkey table, the labels read from config.ini's KeyMap section and the writing
// of a captured hotkey through the INI key writer.

#include "launcher_hotkeys.h"
#include "launcher_file_limits.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "base/regular_file.h"
#include "config/keymap_ini.h"
#include "launcher_binds.h"
#include "launcher_ini.h"
#include "launcher_model_queries.h"

namespace {

static_assert(kLauncherHotkeys == kKeymapLauncherHotkeys,
              "the launcher's hotkeys are the shared table's first");

// A configuration file is a few kilobytes; anything far larger is not one.
using launcher_file_limits::kMaxFileBytes;

const char* config_file(const char* path) { return path && *path ? path : "config.ini"; }

// The launcher's index of a KeyMap name; -1 for a key it does not show.
int hotkey_of(std::string_view name) {
    const int index = keymap_hotkey_index(name);
    return index < kLauncherHotkeys ? index : -1;
}

void set_label(LauncherModel* model, int index, std::string_view value) {
    char* label = model->hotkey_label[index];
    if (keymap_value_unbound(value)) value = "(unbound)";
    std::snprintf(label, sizeof model->hotkey_label[index], "%.*s", static_cast<int>(value.size()),
                  value.data());
}

}  // namespace

const char* launcher_binds_hotkey_key(int index) {
    return index >= 0 && index < kLauncherHotkeys ? kKeymapHotkeys[index].name : "";
}

void launcher_hotkeys_load_labels(LauncherModel* model, const char* config_path) {
    if (model == nullptr) return;
    for (int i = 0; i < kLauncherHotkeys; ++i)
        std::snprintf(model->hotkey_label[i], sizeof model->hotkey_label[i], "%s",
                      kKeymapHotkeys[i].launcher_label);
    std::string text;
    if (!psx::read_regular_file(config_file(config_path), kMaxFileBytes, text)) return;
    keymap_ini_entries(
        text,
        [](std::string_view name, std::string_view value, void* user) {
            const int index = hotkey_of(name);
            if (index >= 0) set_label(static_cast<LauncherModel*>(user), index, value);
        },
        model);
}

int launcher_shortcut_hotkey(const LauncherModel* model, int shortcut) {
    // Rewind, SaveStateMenu, Turbo and TurboToggle.
    static constexpr int kPsxShortcutHotkeys[4] = {14, 15, 4, 17};
    if (model == nullptr || !launcher_model_queries::psx_profile(model) || model->shortcut_count != 4)
        return -1;
    return shortcut >= 0 && shortcut < 4 ? kPsxShortcutHotkeys[shortcut] : -1;
}

void launcher_hotkeys_set(LauncherModel* model, const char* config_path, int index, std::int32_t keycode,
                          std::uint32_t modifiers) {
    if (model == nullptr || index < 0 || index >= kLauncherHotkeys) return;
    char value[64];
    keymap_chord_text(keycode, modifiers, value, sizeof value);
    launcher_ini_kv_write(config_file(config_path), "KeyMap", kKeymapHotkeys[index].name, value);
    set_label(model, index, value);
}
